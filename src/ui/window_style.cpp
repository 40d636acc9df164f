#include "ui/window_style.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <optional>

namespace quivel {
namespace {

QPointer<QWidget> secondaryInFront;

QRect availableArea(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins& knownFrame(const QWidget& window) {
    static std::map<int, QMargins> frames;
    return frames[int(window.windowType())];
}

// A request for a window's place, and where the window stood when it was made.
struct PlaceAsked {
    QPoint inside;
    QPoint from;
};

// Places the window; `asked` is the request made last, if any: the same one is not made again
// while the window has not moved since (a platform that keeps the window elsewhere would be asked
// for ever), but is once something else has moved it.
void placeNow(QWidget& window, const Placement& where, std::optional<PlaceAsked>* asked = nullptr) {
    const QRect area = availableArea(window);
    QWindow* handle = window.windowHandle();
    if (area.isEmpty() || !handle)
        return;
    // Asked of the native window: the widget's own idea of its frame lags behind the window
    // manager. Until the manager has framed the window, the frame a window of its kind had last is
    // the best guess, which saves the window a jump.
    QMargins& known = knownFrame(window);
    QMargins margins = handle->frameMargins();
    if (!margins.isNull())
        known = margins;
    else if (!(window.windowFlags() & Qt::FramelessWindowHint))
        margins = known;
    const QPoint target = where(window.size().grownBy(margins), area);
    // The window is moved by its inside, where its frame's place puts it. Asked to put a frame
    // where the window's inside already stands, the window manager leaves the window as it is,
    // title bar above the screen.
    const QPoint inside = target + QPoint(margins.left(), margins.top());
    if (handle->position() == inside)
        return;
    if (asked && *asked && (*asked)->inside == inside && (*asked)->from == handle->position())
        return;
    if (asked)
        *asked = PlaceAsked{inside, handle->position()};
    // Once shown, only the native window knows where it is; before, the widget keeps the position.
    if (window.isVisible())
        handle->setPosition(inside);
    else
        window.move(inside);
}

// A window without a title bar has no frame to wait for; another waits for the window manager's.
bool framed(const QWidget& window) {
    return (window.windowFlags() & Qt::FramelessWindowHint) ||
           window.windowHandle()->frameMargins().top() > 0;
}

// Asks for the keyboard for window until it has it, for a moment at most, as long as it is nowhere
// else in the program than in `previous`: under load the window manager may refuse a new window the
// focus, or settle it only after a window has gone and then leave none.
void insistOnActivation(QPointer<QWidget> window, QPointer<QWidget> previous, int attempts = 20) {
    QTimer::singleShot(attempts == 20 ? 0 : 50, [window, previous, attempts] {
        if (!window || !window->isVisible() || window->isActiveWindow() || attempts == 0)
            return;
        QWidget* active = QApplication::activeWindow();
        if (active && active != previous)
            return; // the user is elsewhere in the program: leave it there
        activate(*window);
        insistOnActivation(window, previous, attempts - 1);
    });
}

// Runs the placement again once the window manager has framed the window. A busy window manager
// may still apply its own first placement after that, so the placement is kept for a moment.
class PlaceWhenFramed : public QObject {
  public:
    PlaceWhenFramed(QWidget& window, Placement where)
        : QObject(window.windowHandle()), window_(&window), where_(std::move(where)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool placed = event->type() == QEvent::Expose || event->type() == QEvent::Move;
        if (placed && !placing_ && window_ && window_->windowHandle() == watched &&
            framed(*window_)) {
            // Moving the window may expose it again at once.
            placing_ = true;
            placeNow(*window_, where_, &asked_);
            placing_ = false;
            if (!settling_) {
                settling_ = true;
                QTimer::singleShot(SettlingMs, this, [this, watched] {
                    watched->removeEventFilter(this);
                    deleteLater();
                });
            }
        }
        return false;
    }

  private:
    static constexpr int SettlingMs = 1000;
    QPointer<QWidget> window_;
    Placement where_;
    std::optional<PlaceAsked> asked_;
    bool placing_ = false;
    bool settling_ = false;
};

// Keeps the keyboard in a secondary window while it is open over its disabled owner: a click on the
// owner activates the owner, which passes the activation on; when the window goes, the owner has it
// again.
class KeyboardKeeper : public QObject {
  public:
    KeyboardKeeper(QWidget& window, QWidget& owner)
        : QObject(&window), window_(&window), owner_(&owner) {
        window.installEventFilter(this);
        owner.installEventFilter(this);
    }
    ~KeyboardKeeper() override {
        if (owner_)
            owner_->removeEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Hide && owner_ && owner_->isVisible()) {
            insistOnActivation(owner_, window_);
            owner_->removeEventFilter(this);
        } else if (watched == owner_ && event->type() == QEvent::WindowActivate && window_ &&
                   window_->isVisible() && !owner_->isEnabled()) {
            activate(*window_);
        }
        return false;
    }

  private:
    QPointer<QWidget> window_;
    QPointer<QWidget> owner_;
};

} // namespace

void makeFixedToolWindow(QWidget& window) {
    window.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    window.setFixedSize(window.size());
}

void makePlainFixedFrame(QWidget& window) {
    window.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // No window manager draws the border of a window without a title bar: it is drawn here, one
    // pixel around the design size.
    const QSize design = window.size();
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->move(child->pos() + QPoint(1, 1));
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window.setFixedSize(design + QSize(2, 2));
    auto* border = new QFrame(&window);
    border->setObjectName(QStringLiteral("border"));
    border->setFrameStyle(QFrame::Box | QFrame::Plain);
    border->setLineWidth(1);
    border->setAttribute(Qt::WA_TransparentForMouseEvents);
    border->setGeometry(window.rect());
    border->lower();
}

// The background picture darkens from its top-left corner to its bottom-right one: repeated as it
// is, a window larger than the picture would show a seam where a dark edge meets a light one. Its
// mirror images, side by side and below, carry each edge's tone across.
static QPixmap seamlessBackground() {
    const QImage picture =
        QImage(QStringLiteral(":/pictures/background.gif")).convertToFormat(QImage::Format_RGB32);
    QImage tile(picture.width() * 2, picture.height() * 2, QImage::Format_RGB32);
    QPainter painter(&tile);
    painter.drawImage(0, 0, picture);
    painter.drawImage(picture.width(), 0, picture.mirrored(true, false));
    painter.drawImage(0, picture.height(), picture.mirrored(false, true));
    painter.drawImage(picture.width(), picture.height(), picture.mirrored(true, true));
    painter.end();
    return QPixmap::fromImage(tile);
}

void applyBackground(QWidget& widget) {
    static const QPixmap background = seamlessBackground();
    QPalette palette = widget.palette();
    palette.setBrush(QPalette::Window, QBrush(background));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

QPoint centredIn(QSize frame, QRect area) {
    return area.topLeft() +
           QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2);
}

QPoint keptInside(QRect frame, QRect area) {
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

void placeOnScreen(QWidget& window, Placement where) {
    window.winId(); // the native window, whose exposure tells when the frame is known
    placeNow(window, where);
    window.windowHandle()->installEventFilter(new PlaceWhenFramed(window, std::move(where)));
}

void centreOnScreen(QWidget& window) {
    placeOnScreen(window, &centredIn);
}

void showOwned(QWidget& window, QWidget& owner) {
    // Owned through the native window only: a Qt child of the owner would be disabled with it.
    window.winId();
    owner.winId();
    window.windowHandle()->setTransientParent(owner.windowHandle());
    new KeyboardKeeper(window, owner);
    secondaryInFront = &window;
    window.show();
    activate(window);
    insistOnActivation(&window, &owner);
}

QWidget* windowInUse() {
    if (secondaryInFront && secondaryInFront->isVisible())
        return secondaryInFront;
    // A box owned by a disabled window would be disabled with it.
    QWidget* active = QApplication::activeWindow();
    return active && active->isEnabled() ? active : nullptr;
}

void activate(QWidget& window) {
    window.raise();
    window.activateWindow();
}

} // namespace quivel
