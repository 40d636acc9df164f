#pragma once
// One run of Quivel: its shared state and its five windows, each made when first needed.

#include "georef/capture_flow.h"
#include "georef/variables.h"
#include "picture/picture.h"
#include "picture/picture_load.h"
#include "ui/form.h"

#include <QString>
#include <functional>
#include <memory>

namespace quivel {

class navy;
class frmSplash;
class frmAbout;
class cmdInfo;
class FrmTraitement;

class Application {
  public:
    // registryHive: the file the About window's registry lookups read.
    explicit Application(QString registryHive);
    ~Application();

    // Shows the splash and begins loading fileToOpen, if any; the rest follows from its timer.
    void start();
    // Opens fileToOpen, if any, through the main window's open command.
    void openFileGivenAtStart();
    // The load of fileToOpen begun under the splash, for the open of that same path to take over
    // with whatever it has decoded so far; null once taken, or for any other path.
    std::unique_ptr<PictureLoad> takeLoadStartedFor(const QString& path);
    // Ends the run at once, without asking anything and without any window's unload handling.
    void end();
    // True once end() has been asked: work under way stops instead of finishing.
    bool ending() const { return ending_; }

    Variables vars;
    // The control-point capture, shown in the main window.
    CaptureFlow capture;
    QString registryHive;
    // A picture named on the command line: it loads while the splash shows, and opens once the
    // main window shows.
    QString fileToOpen;
    // What loads fileToOpen; tests and benchmarks replace it before start().
    PictureLoader pictureLoader = loadPicture;
    // Told once the main window shows, before fileToOpen opens: what the command line left out.
    QString noticeAtStart;
    // What ending the program does; tests replace it to watch it happen.
    std::function<void()> endProgram;

    FormSlot<quivel::frmSplash> frmSplash;
    FormSlot<quivel::navy> navy;
    FormSlot<quivel::frmAbout> frmAbout;
    FormSlot<quivel::cmdInfo> cmdInfo;
    FormSlot<quivel::FrmTraitement> FrmTraitement;

  private:
    bool ending_ = false;
    std::unique_ptr<PictureLoad> loadAtStart_;
};

} // namespace quivel
