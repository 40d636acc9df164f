#include "picture/picture_load.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>

namespace quivel {

// What the worker and the window share. The worker may outlive the window's side (a program that
// ends mid-load does not wait for it), so it owns its half.
struct PictureLoad::Shared {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    PictureLoad* listener = nullptr; // cleared, under the mutex, when the window's side goes
    bool newsPosted = false;
    std::shared_ptr<const Picture> filling; // shares the decoder's pixels
    int rows = 0;
    int coarseRows = 0;
    int coarsePass = 0;
    bool done = false;
    std::shared_ptr<const Picture> picture;
    std::exception_ptr failure;

    // Called with the mutex held.
    void tell() {
        // The end is told at once, even while an earlier news waits for its turn.
        if (!listener || (newsPosted && !done))
            return;
        newsPosted = true;
        PictureLoad* to = listener;
        QMetaObject::invokeMethod(
            to, [to] { to->takeNews(); }, Qt::QueuedConnection);
    }
};

PictureLoad::PictureLoad(const QString& path, const PictureLoader& loader, QObject* parent)
    : QObject(parent), path_(path), shared_(std::make_shared<Shared>()) {
    shared_->listener = this;
    (void)QtConcurrent::run([shared = shared_, path, loader] {
        std::shared_ptr<const Picture> picture;
        std::exception_ptr failure;
        try {
            const auto fill = [&shared](const Picture& filling) {
                if (!shared->filling)
                    shared->filling = std::make_shared<Picture>(filling);
            };
            picture = loader(
                path, shared->cancel,
                [&](const Picture& filling, int rows) {
                    const std::lock_guard lock(shared->mutex);
                    fill(filling);
                    shared->rows = rows;
                    shared->tell();
                },
                [&](const Picture& filling, int rows, int pass) {
                    const std::lock_guard lock(shared->mutex);
                    fill(filling);
                    shared->coarseRows = rows;
                    shared->coarsePass = pass;
                    shared->tell();
                });
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(shared->mutex);
        shared->filling.reset();
        shared->picture = std::move(picture);
        shared->failure = failure;
        shared->done = true;
        shared->tell();
    });
}

PictureLoad::~PictureLoad() {
    const std::lock_guard lock(shared_->mutex);
    shared_->listener = nullptr;
    shared_->cancel = true;
}

void PictureLoad::cancel() {
    shared_->cancel = true;
}

bool PictureLoad::cancelling() const {
    return shared_->cancel.load();
}

std::shared_ptr<const Picture> PictureLoad::result() const {
    if (failure_)
        std::rethrow_exception(failure_);
    return picture_;
}

void PictureLoad::takeNews() {
    if (finished_)
        return; // the end was told twice
    // The view and the progress follow at the screen's pace, not at every batch of rows: each
    // pass here costs the decoder a share of the cores.
    constexpr qint64 NewsIntervalMs = 16;
    if (sinceNews_.isValid() && sinceNews_.elapsed() < NewsIntervalMs) {
        const std::lock_guard lock(shared_->mutex);
        if (!shared_->done) {
            QTimer::singleShot(NewsIntervalMs - sinceNews_.elapsed(), this, [this] { takeNews(); });
            return; // the worker still counts this news as posted, and posts no other meanwhile
        }
    }
    sinceNews_.start();
    bool grew = false;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->newsPosted = false;
        if (!partial_ && shared_->filling) {
            partial_ = shared_->filling;
            grew = true;
        }
        if (shared_->rows > rowsDone_) {
            rowsDone_ = shared_->rows;
            grew = true;
        }
        if (shared_->coarseRows != coarseRows_ || shared_->coarsePass != coarsePass_) {
            coarseRows_ = shared_->coarseRows;
            coarsePass_ = shared_->coarsePass;
            grew = true;
        }
        if (shared_->done) {
            finished_ = true;
            picture_ = shared_->picture;
            failure_ = shared_->failure;
            shared_->picture.reset();
        }
    }
    if (finished_) {
        // The picture being filled is let go with the load, whatever its end.
        partial_.reset();
        emit ended();
    } else if (grew) {
        emit progressed();
    }
}

} // namespace quivel
