// Drives a real Quivel run on an X server and photographs its five windows: the README's picture of
// the main window with a scan open and a capture's markers, and one picture of each other window.
// Usage: quivel_screenshots <output folder>   (run under Xvfb: scripts/screenshots)

#include "app/application.h"
#include "app/frmAbout.h"
#include "app/frmSplash.h"
#include "app/navy.h"
#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"
#include "support/scripted_ui.h"
#include "viewer/image_control.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <cstdio>

using namespace quivel;

namespace {

// Qt's test wait handles events for the given milliseconds, and the extra processEvents call then
// drains whatever is still queued, so that paints and layouts finish before a window is grabbed.
void settle(int ms = 300) {
    QTest::qWait(ms);
    QApplication::processEvents();
}

// The window with its frame as the X server shows it.
bool shoot(QWidget& window, const QString& file) {
    settle();
    // frameGeometry includes the window decorations, and grabbing window 0 (the whole screen) over
    // that rectangle captures the frame too, which grabbing the widget alone would leave out.
    const QRect frame = window.frameGeometry();
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    // A null grab or a failed save, such as into an unwritable folder, is reported and returns
    // false; the caller folds this into ok, so the remaining shots still run but the exit code
    // becomes 1.
    if (shot.isNull() || !shot.save(file)) {
        std::fprintf(stderr, "cannot photograph %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
    return true;
}

// Paints a 900x700 test plan, saves it as a JPEG at quality 92 and returns its path. The plan has
// a grid every 100 pixels, a river, concentric ellipses, a border and a title.
QString drawScan(const QString& folder) {
    QImage scan(900, 700, QImage::Format_RGB32);
    scan.fill(QColor(238, 232, 210));
    QPainter p(&scan);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 150, 120), 1));
    for (int i = 0; i <= 900; i += 100)
        p.drawLine(i, 0, i, 700);
    for (int i = 0; i <= 700; i += 100)
        p.drawLine(0, i, 900, i);
    QPainterPath river;
    river.moveTo(0, 420);
    river.cubicTo(250, 300, 420, 620, 900, 380);
    p.setPen(QPen(QColor(70, 120, 190), 9));
    p.drawPath(river);
    p.setPen(QPen(QColor(150, 90, 60), 2));
    // The radius r takes the values 40, 70 and so on up to 250, giving eight ellipses. Each is two
    // thirds as tall as it is wide, so r = 250 gives a vertical radius of 166.
    for (int r = 40; r < 260; r += 30)
        p.drawEllipse(QPoint(620, 200), r, r * 2 / 3);
    p.setPen(QPen(Qt::black, 3));
    p.drawRect(60, 60, 780, 580);
    p.setFont(QFont(QStringLiteral("DejaVu Serif"), 26, QFont::Bold));
    p.drawText(QRect(60, 600, 780, 40), Qt::AlignCenter,
               QStringLiteral("Plan de Quivel-sur-Loire"));
    p.end();
    const QString path = folder + QStringLiteral("/plan.jpg");
    scan.save(path, "JPEG", 92);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    // The arguments are checked after QApplication is built, because QApplication removes the Qt
    // options it recognises from argc and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir work;
    testing::ScriptedUi ui;
    Application app{QString()};
    // Replacing endProgram with an empty lambda means any call to it during this run does nothing.
    app.endProgram = [] {};
    bool ok = true;

    app.start();
    ok &= shoot(app.frmSplash(), out + QStringLiteral("/frmSplash.png"));

    navy& main = app.navy();
    main.showCentred();
    ok &= shoot(main, out + QStringLiteral("/navy-empty.png"));

    main.mnuAbout_Click();
    ok &= shoot(app.frmAbout(), out + QStringLiteral("/frmAbout.png"));
    app.frmAbout().cmdOK_Click();

    ui.fileNames.push_back(drawScan(work.path()));
    main.mnuOuvrir_Click();
    main.resize(640, 520);
    settle();

    main.mnuTraitement_Click();
    ok &= shoot(app.cmdInfo(), out + QStringLiteral("/cmdInfo.png"));
    app.cmdInfo().cmdSuivant_Click();

    auto* image = main.findChild<ImageControl*>(QStringLiteral("Image1"));
    // Clicks a pixel on the scan, types its ground x and y into the dialog's Text3 and Text4, and
    // can photograph the filled-in dialog. It then validates the point and waits for the screen to
    // settle.
    const auto take = [&](QPoint pixel, const char* x, const char* y, bool photograph) {
        QTest::mouseClick(image, Qt::LeftButton, {}, pixel);
        settle();
        FrmTraitement& dialog = app.FrmTraitement();
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Text3")),
                         QString::fromUtf8(x));
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Text4")),
                         QString::fromUtf8(y));
        if (photograph)
            ok &= shoot(dialog, out + QStringLiteral("/FrmTraitement.png"));
        dialog.cmdValider_Click();
        settle();
    };
    // Three points span 480 pixels across and 400 pixels down. They map to a 4800 rise in x and a
    // 4000 fall in y, which is 10 ground units per pixel with y falling downwards.
    take({60, 60}, "600000", "2400000", true);
    take({540, 60}, "604800", "2400000", false);
    take({60, 460}, "600000", "2396000", false);
    // The horizontal scroll is moved back to its left edge, and the form is repainted before the
    // final picture is taken.
    main.findChild<QScrollBar*>(QStringLiteral("HScroll1"))->setValue(0);
    main.Form_Paint();
    // The pointer on the map: the status line reads its pixel and, from the world file just
    // written, its ground coordinates.
    QTest::mouseMove(image, QPoint(300, 250));
    settle();
    ok &= shoot(main, out + QStringLiteral("/navy.png"));
    // The program exits with 0 only when every shot was grabbed and saved.
    return ok ? 0 : 1;
}
