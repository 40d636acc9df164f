#pragma once
// The open of a picture, all or nothing: the window shows the picture as its rows come, and if the
// load fails or is cancelled everything the open changed comes back as it was.

#include "picture/picture_load.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace quivel {

class Application;
class LoadProgress;
struct Picture;

class PictureOpening : public QObject {
    Q_OBJECT
  public:
    // What the window looked like, as a way to put it back.
    using Snapshot = std::function<std::function<void()>()>;

    PictureOpening(Application& app, LoadProgress& progress, Snapshot snapshot,
                   QObject* parent = nullptr);
    ~PictureOpening() override;

    // A picture is being loaded.
    bool busy() const { return load_ != nullptr; }
    // The window goes on while the picture decodes; an empty path is the user's cancel. The load
    // the application began at start for this path, if any, is taken over instead of a new one.
    void start(const QString& path, const PictureLoader& loader);
    // The user's cancel: the load stops and the open is undone.
    void cancel();
    // The application ends: the worker is told to stop, nothing is undone any more.
    void abandon();

  signals:
    // The first rows exist: the window shows the picture as an open does.
    void firstRows(const QString& path, std::shared_ptr<const Picture> picture, int readyRows);
    void moreRows(int readyRows);
    // Rows shown before they are final, as far as a pass of an interlaced picture.
    void coarseRows(int rows, int pass);
    // The load is over, whatever its end; busy() is false from here.
    void settled();
    // The whole picture is there. shownWhileLoading: the window already shows it, with the view
    // the user may have moved meanwhile.
    void opened(const QString& path, std::shared_ptr<const Picture> picture,
                bool shownWhileLoading);

  private:
    void progressed();
    void ended();

    Application& app_;
    LoadProgress& progress_;
    Snapshot snapshot_;
    std::unique_ptr<PictureLoad> load_;
    // What an open that does not end well gives back: set when the load's first rows show.
    std::function<void()> giveBack_;
};

} // namespace quivel
