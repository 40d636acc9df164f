#include "ui/window_style.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace quivel {

void makeFixedToolWindow(QWidget& window) {
    window.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    window.setFixedSize(window.size());
}

void makePlainFixedFrame(QWidget& window) {
    window.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    window.setFixedSize(window.size());
}

void applyBackground(QWidget& widget) {
    static const QPixmap background(QStringLiteral(":/pictures/background.gif"));
    QPalette palette = widget.palette();
    palette.setBrush(QPalette::Window, QBrush(background));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frame = window.frameGeometry().size().expandedTo(window.size());
    window.move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

} // namespace quivel
