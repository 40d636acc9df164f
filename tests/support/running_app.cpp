/*
 * Creates an Application with a scripted UI, shows and activates its main window, and drives it as
 * a user would: menu shortcuts or clicks on the menu bar, mouse events on the picture control, and
 * waits for loads. settle flushes deferred deletions and posted events between steps. The
 * constructor and the destructor both call it, so work posted during setup or a test has its
 * chance to run.
 */
#include "support/running_app.h"

#include "viewer/image_control.h"

#include <QApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>

namespace quivel::testing {

RunningApp::RunningApp(const QString& registryHive) : app(registryHive) {
    // Counts each request to end the program instead of exiting.
    app.endProgram = [this] { ++ends; };
    main().showCentred();
    (void)QTest::qWaitForWindowExposed(&main());
    main().activateWindow();
    (void)QTest::qWaitForWindowActive(&main());
    settle();
}

RunningApp::~RunningApp() {
    settle();
}

void RunningApp::settle() {
    for (int i = 0; i < 3; ++i) {
        // Carries out pending deleteLater calls, then other posted events. Three rounds let work
        // posted by one round run in the next.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

QAction* RunningApp::action(const char* name) {
    // findChild returns null when no child has that object name.
    return main().findChild<QAction*>(QString::fromLatin1(name));
}

QScrollBar* RunningApp::bar(const char* name) {
    return main().findChild<QScrollBar*>(QString::fromLatin1(name));
}

ImageControl* RunningApp::image() {
    return main().findChild<ImageControl*>(QStringLiteral("Image1"));
}

QWidget* RunningApp::client() {
    return main().findChild<QWidget*>(QStringLiteral("client"));
}

QString RunningApp::makePicture(const QString& name, QSize size, const char* format) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256 + y / 256) * 40 % 256));
    const QString path = dir.filePath(name);
    // A null format lets Qt pick the format from the file's suffix; quality 95 applies where the
    // format uses it.
    if (!picture.save(path, format, 95))
        throw std::runtime_error("cannot write the test picture");
    return path;
}

void RunningApp::choose(const char* actionName) {
    // Shortcuts reach the active window only: make ours the one the user is looking at.
    main().activateWindow();
    (void)QTest::qWaitForWindowActive(&main());
    QAction* item = action(actionName);
    const QKeySequence shortcut = item->shortcut();
    if (!shortcut.isEmpty()) {
        // Only the first key combination of the shortcut is pressed.
        const QKeyCombination key = shortcut[0];
        QTest::keyClick(&main(), key.key(), key.keyboardModifiers());
    } else {
        QMenuBar* bar = main().menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
    }
    settle();
}

void RunningApp::openPicture(const QString& path) {
    // Queues the name the scripted open dialog will hand back.
    ui.fileNames.push_back(path);
    choose("mnuOuvrir");
    if (!waitForLoad())
        throw std::logic_error("the picture was still loading after 30 s");
}

bool RunningApp::waitForLoad(int timeoutMs) {
    settle(); // an open that a drop or a menu put off starts here
    const bool ended = QTest::qWaitFor([this] { return !main().loading(); }, timeoutMs);
    settle();
    return ended;
}

void RunningApp::movePointer(QPoint displayed, Qt::KeyboardModifiers keys) {
    // Uses the displayed point as the local position and maps it to the screen for the global one.
    QMouseEvent move(QEvent::MouseMove, QPointF(displayed),
                     QPointF(image()->mapToGlobal(displayed)), Qt::NoButton, Qt::NoButton, keys);
    QApplication::sendEvent(image(), &move);
}

void RunningApp::pressImage(QPoint displayed, Qt::MouseButton button, Qt::KeyboardModifiers keys) {
    // A user can only click what the viewport shows.
    if (!image()->visibleRegion().contains(displayed))
        throw std::logic_error(
            "the test clicks a part of the picture that is scrolled out of view");
    // A press followed by a release at the same point, as a click.
    QTest::mousePress(image(), button, keys, displayed);
    QTest::mouseRelease(image(), button, keys, displayed);
    settle();
}

} // namespace quivel::testing
