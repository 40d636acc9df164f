#pragma once
// One picture being loaded on a worker thread while the window goes on: what is decoded so far,
// for the view to show at once, then the whole picture or why there is none.

#include "picture/picture.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

namespace quivel {

using PictureLoader = std::function<std::shared_ptr<const Picture>(
    const QString& path, const std::atomic<bool>& cancel, const PictureRowsDecoded& rowsDecoded,
    const PictureCoarseRows& coarseRows)>;

class PictureLoad : public QObject {
    Q_OBJECT
  public:
    // Starts at once. The loader runs on a worker thread.
    PictureLoad(const QString& path, const PictureLoader& loader, QObject* parent = nullptr);
    // Tells the worker to stop without waiting for it: nothing it does afterwards reaches us.
    ~PictureLoad() override;
    PictureLoad(const PictureLoad&) = delete;
    PictureLoad& operator=(const PictureLoad&) = delete;

    const QString& path() const { return path_; }
    void cancel();
    bool cancelling() const;
    bool finished() const { return finished_; }

    // The picture as far as it is decoded, without reductions; null until the decoder has
    // accepted the header and made the picture. Rows [0, rowsDone()) of it are final.
    std::shared_ptr<const Picture> partial() const { return partial_; }
    int rowsDone() const { return rowsDone_; }
    // Rows [rowsDone(), coarseRows()) show a coarse likeness of their pixels, as far as pass
    // coarsePass() of an interlaced picture (0: none).
    int coarseRows() const { return coarseRows_; }
    int coarsePass() const { return coarsePass_; }

    // Once finished: the whole picture, or the LoadError that stopped it.
    std::shared_ptr<const Picture> result() const;

  signals:
    // The decoder made the picture or gave more rows (at most once per pass of the event loop).
    void progressed();
    void ended();

  private:
    struct Shared;
    void takeNews();

    QString path_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<const Picture> partial_;
    int rowsDone_ = 0;
    int coarseRows_ = 0;
    int coarsePass_ = 0;
    bool finished_ = false;
    QElapsedTimer sinceNews_;
    std::shared_ptr<const Picture> picture_;
    std::exception_ptr failure_;
};

} // namespace quivel
