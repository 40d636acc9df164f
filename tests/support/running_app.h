#pragma once
// A whole Quivel run on the offscreen platform, its main window up, message boxes and the open
// dialog scripted, the end of the program recorded instead of done.

#include "app/application.h"
#include "app/navy.h"
#include "support/scripted_ui.h"

#include <QAction>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace quivel {
class ImageControl;
}

namespace quivel::testing {

class RunningApp {
  public:
    explicit RunningApp(const QString& registryHive = QString());
    ~RunningApp();

    ScriptedUi ui;
    QTemporaryDir dir;
    Application app;
    int ends = 0;

    quivel::navy& main() { return app.navy(); }
    QAction* action(const char* name);
    QScrollBar* bar(const char* name);
    ImageControl* image();
    QWidget* client();

    // A picture with a distinct colour per pixel column band, saved in the temporary folder.
    QString makePicture(const QString& name, QSize size, const char* format = nullptr);
    // Chooses the menu item as a user does: its shortcut, or a click on the menu bar.
    void choose(const char* actionName);
    // Chooses "Ouvrir" with the file scripted, then lets the load run to its end.
    void openPicture(const QString& path);
    // Lets events run until no picture is loading; false if one still is after timeoutMs.
    bool waitForLoad(int timeoutMs = 30000);
    // A real pointer move over the picture, at a position in its displayed pixels; sent even when
    // the pointer is already there on the screen (a scroll or a zoom moved the picture under it).
    void movePointer(QPoint displayed, Qt::KeyboardModifiers keys = {});
    // A real mouse press on the picture, at a position in its displayed pixels.
    void pressImage(QPoint displayed, Qt::MouseButton button = Qt::LeftButton,
                    Qt::KeyboardModifiers keys = {});
    // Lets posted work (the deferred repaint pass, deletions) happen.
    static void settle();
};

} // namespace quivel::testing
