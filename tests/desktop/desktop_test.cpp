// Quivel on a real desktop: an X server managed by openbox (tests/desktop/under-openbox), driven by
// real X input through the XTEST extension, real message boxes included. The test's steps run on a
// thread of their own, as the user would, so that a message box waiting for its answer holds only
// the program, never the test; the program's state is read on its own thread.

#include "app/application.h"
#include "app/frmAbout.h"
#include "app/navy.h"
#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"
#include "support/held_load.h"
#include "ui/modal.h"
#include "viewer/image_control.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <optional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quivel::testing {
namespace {

// Runs f on the program's thread and gives back its result.
template <class F> auto onProgram(F f) {
    using Result = decltype(f());
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Polls a condition on the program's thread until it holds or the generous bound has passed.
template <class F> bool eventually(F condition, int boundMs = 10000) {
    for (int waited = 0; waited < boundMs; waited += 20) {
        if (onProgram(condition))
            return true;
        QThread::msleep(20);
    }
    return onProgram(condition);
}

// The keyboard and the mouse as the X server sees them.
class XInput {
  public:
    XInput() : display_(XOpenDisplay(nullptr)) {}
    ~XInput() {
        if (display_)
            XCloseDisplay(display_);
    }
    bool usable() const {
        int event, error, major, minor;
        return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }

    void key(KeySym symbol, KeySym modifier = NoSymbol) {
        if (modifier != NoSymbol)
            press(modifier, true);
        press(symbol, true);
        press(symbol, false);
        if (modifier != NoSymbol)
            press(modifier, false);
        XSync(display_, False);
    }
    // Plain characters of a US keyboard: digits, letters, "-", ",", ".", space.
    void type(const char* text) {
        for (const char* c = text; *c; ++c) {
            const char name[2] = {*c, 0};
            KeySym symbol = XStringToKeysym(name);
            if (*c == '-')
                symbol = XK_minus;
            else if (*c == ',')
                symbol = XK_comma;
            else if (*c == '.')
                symbol = XK_period;
            else if (*c == ' ')
                symbol = XK_space;
            key(symbol);
        }
    }
    void click(QPoint global) {
        XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
        XSync(display_, False);
        QThread::msleep(30); // a press right on top of a motion can reach the old position's window
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    // The window the X server sends the keys to.
    unsigned long focus() {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display_, &window, &revert);
        return window;
    }
    void moveTo(QPoint device) {
        XTestFakeMotionEvent(display_, -1, device.x(), device.y(), CurrentTime);
        XSync(display_, False);
    }
    // The colour the screen shows at a device pixel.
    QRgb colourAt(QPoint device) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), device.x(), device.y(), 1,
                                  1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return QRgb(pixel & 0xffffff);
    }

    // Where the window manager has put a window's frame, in device pixels: the window's own place
    // on the root window, grown by the frame extents the manager announces for it. None until the
    // manager has framed the window.
    std::optional<QRect> frameOnScreen(unsigned long window) {
        const std::optional<std::vector<long>> extents = cardinals(window, "_NET_FRAME_EXTENTS", 4);
        XWindowAttributes attributes;
        int x = 0, y = 0;
        Window child = 0;
        if (!extents || !XGetWindowAttributes(display_, window, &attributes) ||
            !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y,
                                   &child))
            return std::nullopt;
        const long left = (*extents)[0], right = (*extents)[1], top = (*extents)[2],
                   bottom = (*extents)[3];
        return QRect(int(x - left), int(y - top), int(attributes.width + left + right),
                     int(attributes.height + top + bottom));
    }
    // The part of the screen windows may take, as the window manager announces it.
    QRect workArea() {
        const std::optional<std::vector<long>> area =
            cardinals(DefaultRootWindow(display_), "_NET_WORKAREA", 4);
        if (!area)
            return QRect(0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                         DisplayHeight(display_, DefaultScreen(display_)));
        return QRect(int((*area)[0]), int((*area)[1]), int((*area)[2]), int((*area)[3]));
    }

  private:
    std::optional<std::vector<long>> cardinals(Window window, const char* name, long count) {
        const Atom property = XInternAtom(display_, name, True);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (property == None ||
            XGetWindowProperty(display_, window, property, 0, count, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) != Success ||
            !data || format != 32 || items < (unsigned long)count) {
            if (data)
                XFree(data);
            return std::nullopt;
        }
        const long* values = reinterpret_cast<const long*>(data);
        std::vector<long> result(values, values + count);
        XFree(data);
        return result;
    }
    void press(KeySym symbol, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down, CurrentTime);
    }
    Display* display_;
};

// Real message boxes, a scripted open dialog (its own widgets are Qt's, not ours).
class DesktopUi : public ModalUi {
  public:
    DesktopUi() : real_(modalUi()) { setModalUi(this); }
    ~DesktopUi() override { setModalUi(nullptr); }
    QString nextFile;

    int messageBox(const QString& title, const QString& text, int style) override {
        return real_.messageBox(title, text, style);
    }
    int ask(const QString& title, const Question& question) override {
        return real_.ask(title, question);
    }
    QString openFileName(const QString&, int) override { return nextFile; }

  private:
    ModalUi& real_;
};

// A one-colour JPEG: cheap to write and small on disk however large it is.
QString writeUniformJpeg(const QString& path, int width, int height) {
    FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!file)
        return {};
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width), 200);
    JSAMPROW rows[1] = {row.data()};
    while (info.next_scanline < info.image_height)
        jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return path;
}

class Desktop : public ::testing::Test {
  protected:
    DesktopUi ui;
    XInput x;
    Application app{QString()};

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb")
            << "run under tests/desktop/under-openbox";
        ASSERT_TRUE(x.usable()) << "the X server has no XTEST extension";
        app.endProgram = [] {};
        app.navy().showCentred();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app.navy(), 10000));
        // The window manager has framed the main window and it stands where it will stay.
        ASSERT_TRUE(QTest::qWaitFor([&] { return mainCentred(); }, 10000));
        QTest::qWait(1200); // the window keeps its place for a moment after it is framed
        ASSERT_TRUE(mainCentred());
    }
    bool mainCentred() {
        QWindow* window = app.navy().windowHandle();
        const QPoint off =
            window->frameGeometry().center() - window->screen()->availableGeometry().center();
        return window->frameMargins().top() > 0 && std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->reject();
    }

    // The user's steps, on their own thread, while the program runs its events here. They start
    // in the main window: a user whose keys go elsewhere clicks it first (the window manager may
    // still be settling the focus after the previous test's windows went).
    void asUser(const std::function<void()>& steps) {
        std::atomic<bool> done{false};
        std::thread user([&] {
            navy& main = app.navy();
            if (!mainHasTheKeys(2000))
                x.click(onProgram([&] { return main.mapToGlobal(QPoint(main.width() - 10, 8)); }));
            if (!mainHasTheKeys()) {
                ADD_FAILURE() << "the main window never got the keyboard: " << where();
                done = true;
                return;
            }
            steps();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        user.join();
    }

    // The main window is active for the program and has the keys for the X server too (the
    // window manager may move the focus once more after a window has gone).
    bool mainHasTheKeys(int boundMs = 10000) {
        const unsigned long id = onProgram([&] { return (unsigned long)app.navy().winId(); });
        for (int waited = 0; waited <= boundMs; waited += 20) {
            if (onProgram([&] { return QApplication::activeWindow() == &app.navy(); }) &&
                x.focus() == id)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    static QString activeTitle() {
        QWidget* w = QApplication::activeWindow();
        return w ? w->windowTitle() : QStringLiteral("(none)");
    }
    static QString focusName() {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
    // The active window is `window` and its focus is on the widget of that name.
    bool keyboardIn(const std::function<QWidget*()>& window, const char* focus) {
        return eventually([&] {
            QWidget* w = window();
            return w && QApplication::activeWindow() == w && focusName() == focus;
        });
    }
    // The active window, its focus and the windows shown, for a failure's message.
    std::string where() {
        return onProgram([] {
            QStringList shown;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    shown << w->windowTitle() + (w->isEnabled() ? "" : " (disabled)");
            return (activeTitle() + " / " + focusName() + " among " + shown.join(", "))
                .toStdString();
        });
    }
    bool messageBoxActive(const QString& text) {
        return eventually([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeWindow());
            return box && box->text() == text;
        });
    }
    QLineEdit* field(const char* name) {
        return app.FrmTraitement.ifLoaded()
                   ? app.FrmTraitement.ifLoaded()->findChild<QLineEdit*>(name)
                   : nullptr;
    }
};

TEST_F(Desktop, AboutOpensWithTheKeyboardAndEnterOrEscClosesIt) {
    for (KeySym closing : {XK_Return, XK_Escape}) {
        asUser([&] {
            ASSERT_TRUE(mainHasTheKeys()) << where();
            x.key(XK_a, XK_Alt_L); // "&About"
            ASSERT_TRUE(keyboardIn([&] { return app.frmAbout.ifLoaded(); }, "cmdOK"))
                << (closing == XK_Return ? "first" : "second") << " opening: " << where();
            x.key(closing);
            ASSERT_TRUE(eventually([&] { return !app.frmAbout.isLoaded(); })) << where();
            EXPECT_TRUE(eventually([&] {
                return app.navy().isEnabled() && QApplication::activeWindow() == &app.navy();
            })) << where();
        });
    }
}

// While a picture loads, the keys stay with the view: the arrows scroll the half-loaded picture
// and Esc cancels the load, which gives the empty window back.
TEST_F(Desktop, DuringALoadTheViewKeepsTheKeysAndEscCancels) {
    QTemporaryDir dir;
    ui.nextFile = writeUniformJpeg(dir.filePath("longue.jpg"), 3000, 2000);
    ASSERT_FALSE(ui.nextFile.isEmpty());
    HeldLoad held(1);
    navy& main = app.navy();
    main.pictureLoader = held.loader();
    auto* hBar = main.findChild<QScrollBar*>(QStringLiteral("HScroll1"));

    asUser([&] {
        x.key(XK_o, XK_Control_L);
        ASSERT_TRUE(eventually([&] {
            return main.loading() && app.vars.ImageFileName == ui.nextFile && hBar->isVisible();
        })) << where();
        ASSERT_TRUE(mainHasTheKeys()) << where(); // the progress took nothing
        x.key(XK_Right);
        ASSERT_TRUE(eventually([&] { return hBar->value() > 0; })) << where();
        x.key(XK_Escape);
        ASSERT_TRUE(messageBoxActive("Ouverture annulée")) << where();
        x.key(XK_Return);
        ASSERT_TRUE(mainHasTheKeys()) << where();
        EXPECT_TRUE(onProgram([&] {
            return !main.loading() && !main.ImageOpen && app.vars.ImageFileName.isEmpty();
        })) << where();
    });
}

// The capture on a 24000 x 17000 scan: every window and message box has the keyboard as it opens
// and again after each message, a click on the main window does not bury the dialog, and the
// dialog lies on screen wherever the picture was clicked.
TEST_F(Desktop, CaptureKeepsTheKeyboardAndTheDialogOnScreen) {
    QTemporaryDir dir;
    ui.nextFile = writeUniformJpeg(dir.filePath("grande.jpg"), 24000, 17000);
    ASSERT_FALSE(ui.nextFile.isEmpty());
    navy& main = app.navy();
    auto* image = main.findChild<ImageControl*>(QStringLiteral("Image1"));
    auto* hBar = main.findChild<QScrollBar*>(QStringLiteral("HScroll1"));
    auto* vBar = main.findChild<QScrollBar*>(QStringLiteral("VScroll1"));
    const auto dialog = [&]() -> QWidget* { return app.FrmTraitement.ifLoaded(); };

    asUser([&] {
        x.key(XK_o, XK_Control_L);
        ASSERT_TRUE(eventually([&] { return main.ImageOpen != 0 && !main.loading(); }, 60000))
            << where();
        ASSERT_EQ(onProgram([&] { return image->size(); }), QSize(24000, 17000));

        ASSERT_TRUE(mainHasTheKeys()) << where(); // the progress window has gone
        x.key(XK_t, XK_Control_L);
        ASSERT_TRUE(messageBoxActive("Commencer le traitement ?")) << where();
        x.key(XK_Return); // "Oui"
        ASSERT_TRUE(keyboardIn([&] { return app.cmdInfo.ifLoaded(); }, "Picture1")) << where();
        x.key(XK_Tab); // past the coordinate system's list
        x.key(XK_Tab);
        ASSERT_TRUE(keyboardIn([&] { return app.cmdInfo.ifLoaded(); }, "cmdSuivant")) << where();
        x.key(XK_space); // "Suivant >>"
        ASSERT_TRUE(eventually([&] {
            return app.vars.PickingActive && QApplication::activeWindow() == &main;
        })) << where();

        struct Corner {
            const char* name;
            bool right, bottom;
        };
        const Corner corners[] = {{"top left", false, false},
                                  {"top right", true, false},
                                  {"bottom left", false, true},
                                  {"bottom right", true, true}};
        for (const auto& c : corners) {
            // Scroll to the corner and click the picture's last pixel there.
            const QPoint global = onProgram([&] {
                hBar->setValue(c.right ? hBar->maximum() : 0);
                vBar->setValue(c.bottom ? vBar->maximum() : 0);
                const QRect shown = image->visibleRegion().boundingRect();
                return image->mapToGlobal(QPoint(c.right ? shown.right() : shown.left(),
                                                 c.bottom ? shown.bottom() : shown.top()));
            });
            x.click(global);
            ASSERT_TRUE(keyboardIn(dialog, "cmdValider")) << c.name << ": " << where();
            EXPECT_EQ(onProgram([&] { return app.vars.PickX; }), c.right ? 23999 : 0) << c.name;
            EXPECT_EQ(onProgram([&] { return app.vars.PickY; }), c.bottom ? 16999 : 0) << c.name;
            EXPECT_TRUE(eventually([&] {
                QWindow* w = dialog()->windowHandle();
                const QRect frame = w->frameGeometry();
                return w->isExposed() && frame.height() > dialog()->height() &&
                       w->screen()->availableGeometry().contains(frame);
            })) << c.name
                << ": the dialog's frame is at " << onProgram([&] {
                       const QRect f = dialog()->windowHandle()->frameGeometry();
                       return QStringLiteral("%1,%2 %3x%4")
                           .arg(f.x())
                           .arg(f.y())
                           .arg(f.width())
                           .arg(f.height())
                           .toStdString();
                   });
            if (c.right && c.bottom)
                break; // the last corner goes on to the typing below
            onProgram([&] { dialog()->close(); });
            ASSERT_TRUE(eventually([&] {
                return !app.FrmTraitement.isLoaded() && QApplication::activeWindow() == &main;
            })) << where();
        }

        // A click on the disabled main window leaves the dialog above it, with the keyboard.
        x.click(onProgram([&] { return main.mapToGlobal(QPoint(main.width() / 2, 5)); }));
        QThread::msleep(200);
        ASSERT_TRUE(keyboardIn(dialog, "cmdValider")) << where();

        x.key(XK_Tab);
        x.type("12");
        EXPECT_TRUE(eventually([&] { return field("Text3")->text() == "12"; })) << where();
        x.type("a");
        ASSERT_TRUE(messageBoxActive("Caractère illégal !")) << where();
        x.key(XK_Return);
        ASSERT_TRUE(keyboardIn(dialog, "Text3")) << where();
        x.type("-600 000,5");
        EXPECT_TRUE(eventually([&] { return field("Text3")->text() == "-600 000,5"; }))
            << onProgram([&] { return field("Text3")->text().toStdString(); });

        x.key(XK_Tab);
        x.key(XK_Return); // Enter in the empty Y field presses "Valider"
        ASSERT_TRUE(messageBoxActive("Tous les champs doivent être remplis !")) << where();
        x.key(XK_Return);
        ASSERT_TRUE(keyboardIn(dialog, "Text4")) << where();
        x.type("2400000.25");
        EXPECT_TRUE(eventually([&] { return field("Text4")->text() == "2400000.25"; }));
        x.key(XK_Return);
        ASSERT_TRUE(messageBoxActive("Point 1 mis en mémoire !!!")) << where();
        x.key(XK_Return);
        // Outside Lambert II étendu, which the capture keeps on Esc.
        ASSERT_TRUE(eventually([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeWindow());
            return box && box->text().startsWith("Les coordonnées saisies ne peuvent pas être en "
                                                 "Lambert II étendu");
        })) << where();
        x.key(XK_Escape);
        ASSERT_TRUE(eventually([&] {
            return !app.FrmTraitement.isLoaded() && QApplication::activeWindow() == &main;
        })) << where();
        EXPECT_EQ(onProgram([&] { return app.vars.GroundX[0]; }), -600000.5);
        EXPECT_EQ(onProgram([&] { return app.vars.GroundY[0]; }), 2400000.25);
        EXPECT_EQ(onProgram([&] { return app.vars.PixelX[0]; }), 23999);
    });
}

// The coordinate dialog's whole frame, title bar and close box included, lies on the screen
// wherever the picture was clicked, as the X server and the window manager place it (not as Qt
// believes it placed it); where the place the click asks for fits, the frame stands there. The
// capture starts with Enter in the instruction window, and Esc drops each click.
TEST_F(Desktop, TheCoordinateDialogsFrameLiesOnTheScreenWhereverTheClick) {
    QTemporaryDir dir;
    ui.nextFile = writeUniformJpeg(dir.filePath("grande.jpg"), 24000, 17000);
    ASSERT_FALSE(ui.nextFile.isEmpty());
    navy& main = app.navy();
    auto* image = main.findChild<ImageControl*>(QStringLiteral("Image1"));
    auto* hBar = main.findChild<QScrollBar*>(QStringLiteral("HScroll1"));
    auto* vBar = main.findChild<QScrollBar*>(QStringLiteral("VScroll1"));
    const auto dialog = [&]() -> QWidget* { return app.FrmTraitement.ifLoaded(); };
    const double scale = main.devicePixelRatioF();
    const QRect work = x.workArea();

    asUser([&] {
        x.key(XK_o, XK_Control_L);
        ASSERT_TRUE(eventually([&] { return main.ImageOpen != 0 && !main.loading(); }, 60000))
            << where();
        ASSERT_TRUE(mainHasTheKeys()) << where();
        x.key(XK_t, XK_Control_L);
        ASSERT_TRUE(messageBoxActive("Commencer le traitement ?")) << where();
        x.key(XK_Return); // "Oui"
        ASSERT_TRUE(keyboardIn([&] { return app.cmdInfo.ifLoaded(); }, "Picture1")) << where();
        x.key(XK_Return); // "Suivant >>", from where the focus is
        ASSERT_TRUE(eventually([&] {
            return app.vars.PickingActive && !app.cmdInfo.isLoaded() &&
                   QApplication::activeWindow() == &main;
        })) << where();

        struct Spot {
            const char* name;
            double across, down; // where on the picture, as a share of its sides
        };
        const Spot spots[] = {
            {"top left", 0, 0}, {"row 150", 0.3, 150.0 / 17000},
            {"top", 0.5, 0},    {"top right", 1, 0},
            {"left", 0, 0.5},   {"centre", 0.5, 0.5},
            {"right", 1, 0.5},  {"bottom left", 0, 1},
            {"bottom", 0.5, 1}, {"bottom right", 1, 1},
        };
        for (const Spot& spot : spots) {
            SCOPED_TRACE(spot.name);
            const QPoint global = onProgram([&] {
                hBar->setValue(int(spot.across * hBar->maximum()));
                vBar->setValue(int(spot.down * vBar->maximum()));
                const QRect shown = image->visibleRegion().boundingRect();
                const QPoint wanted(int(spot.across * (image->width() - 1)),
                                    int(spot.down * (image->height() - 1)));
                return image->mapToGlobal(
                    QPoint(std::clamp(wanted.x(), shown.left(), shown.right()),
                           std::clamp(wanted.y(), shown.top(), shown.bottom())));
            });
            // The middle of that pixel, in the X server's own pixels.
            x.click(QPoint(int((global.x() + 0.5) * scale), int((global.y() + 0.5) * scale)));
            ASSERT_TRUE(keyboardIn(dialog, "cmdValider")) << where();
            const unsigned long id = onProgram([&] { return (unsigned long)dialog()->winId(); });
            const QSize inside = onProgram([&] { return dialog()->size(); }) * scale;
            // The frame as the window manager has it, once it has framed the dialog.
            std::optional<QRect> frame;
            const bool onScreen = eventually([&] {
                frame = x.frameOnScreen(id);
                return frame && frame->height() > inside.height() && work.contains(*frame);
            });
            ASSERT_TRUE(frame) << "the window manager never framed the dialog";
            EXPECT_TRUE(onScreen) << "frame " << frame->x() << "," << frame->y() << " "
                                  << frame->width() << "x" << frame->height() << " off "
                                  << work.width() << "x" << work.height();
            // The place the click asks for, in the program's pixels: kept when the frame fits.
            const QPoint asked = onProgram([&] {
                return QPoint(qRound(app.vars.PickX / 15.0), qRound(app.vars.PickY / 15.0));
            });
            const QRect askedFrame(asked * scale, frame->size());
            if (work.contains(askedFrame)) {
                EXPECT_LE((frame->topLeft() - askedFrame.topLeft()).manhattanLength(), 3)
                    << "asked " << askedFrame.x() << "," << askedFrame.y() << ", framed at "
                    << frame->x() << "," << frame->y();
            }
            // Esc drops the click as the close box does: no point, the main window back.
            x.key(XK_Escape);
            ASSERT_TRUE(eventually([&] {
                return !app.FrmTraitement.isLoaded() && QApplication::activeWindow() == &main;
            })) << where();
            EXPECT_EQ(onProgram([&] { return int(app.vars.PointCount); }), 0);
            EXPECT_TRUE(onProgram([&] { return bool(app.vars.PickingActive); }));
        }
    });
}

// At any display scale (QT_SCALE_FACTOR), the pixel the pointer picks is the one the screen shows
// under it, device column after device column, at natural size and after "Zoom +".
TEST_F(Desktop, ThePointerPicksThePixelDrawnUnderIt) {
    QTemporaryDir dir;
    QImage picture(300, 200, QImage::Format_RGB32);
    for (int column = 0; column < picture.width(); ++column)
        for (int row = 0; row < picture.height(); ++row)
            picture.setPixel(column, row, qRgb(column % 256, column / 256, 128));
    ui.nextFile = dir.filePath(QStringLiteral("colonnes.png"));
    ASSERT_TRUE(picture.save(ui.nextFile));
    navy& main = app.navy();
    auto* image = main.findChild<ImageControl*>(QStringLiteral("Image1"));
    std::atomic<int> moves{0};
    QObject::connect(image, &ImageControl::mouseMove, [&] { ++moves; });
    const double scale = main.devicePixelRatioF();
    std::printf("display scale %g\n", scale);

    asUser([&] {
        x.key(XK_o, XK_Control_L);
        ASSERT_TRUE(eventually([&] { return main.ImageOpen != 0 && !main.loading(); })) << where();
        for (bool zoomed : {false, true}) {
            if (zoomed)
                onProgram([&] { main.mnuZoomp_Click(); });
            const QPoint corner = onProgram([&] { return image->mapToGlobal(QPoint(0, 0)); });
            const int row = int((corner.y() + 50) * scale);
            const int first = int(std::ceil(corner.x() * scale));
            for (int device = first; device < first + 90; ++device) {
                const int before = moves;
                x.moveTo({device, row});
                ASSERT_TRUE(eventually([&] { return moves > before; }))
                    << "no pointer movement reached the picture at device column " << device;
                const QRgb shown = x.colourAt({device, row});
                ASSERT_EQ(qBlue(shown), 128) << "device column " << device << " is not the picture";
                EXPECT_EQ(onProgram([&] { return int(app.vars.PickX); }),
                          qRed(shown) + 256 * qGreen(shown))
                    << "device column " << device << (zoomed ? " after Zoom +" : "");
            }
        }
    });
}

} // namespace
} // namespace quivel::testing

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
