#include "app/picture_opening.h"

#include "app/application.h"
#include "app/load_progress.h"
#include "picture/decoder.h"
#include "picture/picture.h"
#include "ui/modal.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <utility>

namespace quivel {
namespace {

// How far the decode is, in rows of the picture: each pass of an interlaced picture holds about
// twice the data of the one before, so that the passes before the last hold half of it, and the
// last pass, whose rows are the final ones, the other half.
int rowsForProgress(int rowsDone, int coarsePass, int height) {
    if (coarsePass == 0)
        return rowsDone;
    const double passesBefore = std::ldexp(1.0, std::min(coarsePass, 6) - 7);
    return int(height * passesBefore + (1 - passesBefore) * rowsDone);
}

} // namespace

PictureOpening::PictureOpening(Application& app, LoadProgress& progress, Snapshot snapshot,
                               QObject* parent)
    : QObject(parent), app_(app), progress_(progress), snapshot_(std::move(snapshot)) {}

PictureOpening::~PictureOpening() = default;

void PictureOpening::start(const QString& path, const PictureLoader& loader) {
    if (path.isEmpty()) {
        MsgBox(QStringLiteral("Ouverture annulée"), vbInformation);
        return;
    }
    // The picture given at start has been loading since the splash showed: its open goes on from
    // where that load stands.
    load_ = app_.takeLoadStartedFor(path);
    if (!load_)
        load_ = std::make_unique<PictureLoad>(path, loader);
    connect(load_.get(), &PictureLoad::progressed, this,
            [this] { guarded([this] { progressed(); }); });
    connect(load_.get(), &PictureLoad::ended, this, [this] { guarded([this] { ended(); }); });
    progress_.start(QFileInfo(path).fileName());
    // What a load taken over told before anyone listened is told again now.
    if (load_->finished())
        ended();
    else if (load_->partial())
        progressed();
}

void PictureOpening::cancel() {
    if (!load_ || load_->cancelling())
        return;
    load_->cancel();
    progress_.cancelling();
}

void PictureOpening::abandon() {
    if (load_)
        load_->cancel();
}

void PictureOpening::progressed() {
    const std::shared_ptr<const Picture> partial = load_->partial();
    if (!partial)
        return;
    if (!giveBack_) {
        // Until the load ends well, everything the open changes can come back as it was.
        giveBack_ = snapshot_();
        emit firstRows(load_->path(), partial, load_->rowsDone());
    } else {
        emit moreRows(load_->rowsDone());
    }
    if (load_->coarsePass() > 0)
        emit coarseRows(load_->coarseRows(), load_->coarsePass());
    const int height = partial->size().height();
    progress_.setRows(rowsForProgress(load_->rowsDone(), load_->coarsePass(), height), height);
}

void PictureOpening::ended() {
    // The load is the sender of the signal being handled: it goes once the signal is through.
    PictureLoad* const load = load_.release();
    load->deleteLater();
    const std::function<void()> giveBack = std::exchange(giveBack_, nullptr);
    emit settled();
    progress_.stop();
    std::shared_ptr<const Picture> picture;
    try {
        picture = load->result();
        if (!picture)
            failCancelled();
    } catch (const LoadError& failure) {
        // All or nothing: the picture shown while it loaded goes, the one before comes back.
        if (giveBack)
            giveBack();
        if (app_.ending())
            return;
        // The user's own cancel needs no reason; any other failure is an error, and says why and
        // of which file on a second line.
        if (failure.kind() == LoadError::Cancelled)
            MsgBox(QStringLiteral("Ouverture annulée"), vbInformation);
        else
            MsgBox(QStringLiteral("Ouverture annulée\n%1 (%2)")
                       .arg(failure.message(), QDir::toNativeSeparators(load->path())),
                   vbCritical);
        return;
    }
    emit opened(load->path(), picture, giveBack != nullptr);
}

} // namespace quivel
