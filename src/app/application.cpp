#include "app/application.h"

#include "app/frmAbout.h"
#include "app/frmSplash.h"
#include "app/navy.h"
#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTimer>
#include <utility>

// The pictures live in the core library, whose resources are registered only when asked for.
static void registerResources() {
    Q_INIT_RESOURCE(quivel);
}

namespace quivel {

Application::Application(QString hive)
    : capture(vars, [this]() -> CaptureView& { return navy().captureView(); }),
      registryHive(std::move(hive)), endProgram([] { QCoreApplication::exit(0); }),
      frmSplash([this] { return new quivel::frmSplash(*this); }),
      navy([this] { return new quivel::navy(*this); }),
      frmAbout([this] { return new quivel::frmAbout(*this); }),
      cmdInfo([this] { return new quivel::cmdInfo(*this); }),
      FrmTraitement([this] { return new quivel::FrmTraitement(*this); }) {
    registerResources();
}

Application::~Application() = default;

void Application::start() {
    // Windows come and go (the splash is gone before the main window exists), so the run ends only
    // when the main window or the splash says so.
    QApplication::setQuitOnLastWindowClosed(false);
    frmSplash().showCentred();
    // The picture given at start decodes during the splash's three seconds rather than after them.
    if (!fileToOpen.isEmpty())
        loadAtStart_ = std::make_unique<PictureLoad>(fileToOpen, pictureLoader);
}

std::unique_ptr<PictureLoad> Application::takeLoadStartedFor(const QString& path) {
    if (!loadAtStart_ || loadAtStart_->path() != path)
        return nullptr;
    return std::move(loadAtStart_);
}

void Application::openFileGivenAtStart() {
    if (fileToOpen.isEmpty() && noticeAtStart.isEmpty())
        return;
    const QString path = std::exchange(fileToOpen, QString());
    const QString notice = std::exchange(noticeAtStart, QString());
    // After the first showing has laid the window out, as an open from the menu would find it.
    QTimer::singleShot(0, &navy(), [this, path, notice] {
        // A load the open did not take over (it was refused) stops here.
        const auto dropUntaken = qScopeGuard([this] { loadAtStart_.reset(); });
        if (!navy().isEnabled())
            return;
        guarded([&] {
            if (!notice.isEmpty())
                MsgBox(notice, vbInformation);
            if (!path.isEmpty())
                navy().openPictureFile(path);
        });
    });
}

void Application::end() {
    ending_ = true;
    loadAtStart_.reset();
    endProgram();
}

} // namespace quivel
