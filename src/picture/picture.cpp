#include "picture/picture.h"

#include "core/runtime.h"
#include "files/system_error.h"
#include "picture/jpeg_decoder.h"
#include "picture/tiff_decoder.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quivel {
namespace {

std::atomic<qint64> memoryLimit{-1};

// The picture and its reductions in the picture's own pixel model: planes when it is held so.
qint64 pictureBytes(QSize size, bool grey, qint64 planeBytes) {
    const int bytesPerPixel = grey ? 1 : 4;
    qint64 bytes =
        planeBytes > 0 ? planeBytes : qint64(size.width()) * size.height() * bytesPerPixel;
    for (QSize level : reductionSizes(size))
        bytes += qint64(level.width()) * level.height() * bytesPerPixel;
    return bytes;
}

// Refuses what the free memory cannot hold: the kernel would rather kill the program later than
// refuse the allocation now.
void reserveMemory(qint64 bytes) {
    const std::optional<qint64> available = availableMemory();
    if (available && bytes > *available)
        failLoad(LoadError::OutOfMemory,
                 QStringLiteral("Mémoire insuffisante : l'image demande %1 Mo, %2 Mo sont libres.")
                     .arg((bytes >> 20) + 1)
                     .arg(*available >> 20));
}

void checkSides(QSize size) {
    if (size.width() > MaxPictureSide || size.height() > MaxPictureSide)
        failLoad(LoadError::TooLarge,
                 QStringLiteral("Image trop grande : %1 × %2 pixels, au plus %3 de côté.")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(MaxPictureSide));
    if (size.width() <= 0 || size.height() <= 0)
        failLoad(LoadError::NotAPicture,
                 QStringLiteral("Fichier illisible : l'image annonce une taille nulle."));
}

// The file, if it is one: a named pipe or a device would block the reader or never end, so only a
// regular file is opened, and without waiting for a writer.
class OpenedFile {
  public:
    explicit OpenedFile(const QString& path) {
        file_.path = path;
        file_.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (file_.fd < 0)
            failLoad(LoadError::Unreadable,
                     QStringLiteral("Fichier illisible : %1.").arg(systemErrorText(errno)));
        struct stat status {};
        if (::fstat(file_.fd, &status) != 0 || !S_ISREG(status.st_mode))
            failLoad(LoadError::Unreadable,
                     QStringLiteral("Fichier illisible : ce n'est pas un fichier ordinaire."));
        ::fcntl(file_.fd, F_SETFL, ::fcntl(file_.fd, F_GETFL) & ~O_NONBLOCK);
        file_.size = status.st_size;
        opened_ = status;
        file_.head.resize(64);
        file_.head.resize(std::max<qint64>(readFileAt(file_.fd, file_.head.data(), 0, 64), 0));
        if (file_.head.isEmpty())
            failLoad(LoadError::NotAPicture, QStringLiteral("Fichier illisible : il est vide."));
    }
    ~OpenedFile() {
        if (file_.fd >= 0)
            ::close(file_.fd);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    const PictureFile& get() const { return file_; }

    // Decoders read the file more than once, from more than one thread: a file written over
    // meanwhile (a scanner or an editor saving under the same name) gives them pieces of two
    // pictures. Its size or time changes, or its name leads to another file.
    void checkUnchanged() const {
        struct stat now {};
        struct stat named {};
        const bool same = ::fstat(file_.fd, &now) == 0 && now.st_size == opened_.st_size &&
                          now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
                          now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec &&
                          ::stat(QFile::encodeName(file_.path).constData(), &named) == 0 &&
                          named.st_dev == opened_.st_dev && named.st_ino == opened_.st_ino;
        if (!same)
            failChanged();
    }

  private:
    PictureFile file_;
    struct stat opened_ {};
};

qint64 loadBytes(const PictureHeader& header) {
    return pictureBytes(header.size, header.grey, header.planeBytes) + header.workingBytes;
}

} // namespace

QImage regionOf(const Picture& picture, const QRect& rect) {
    const QRect inside = rect & picture.rect();
    if (inside.isEmpty())
        return QImage();
    if (!picture.planes)
        return picture.image.copy(inside);
    QImage region = allocatePixels(inside.size(), QImage::Format_RGB32);
    for (int y = 0; y < inside.height(); ++y)
        planarRowToRgb32(*picture.planes, inside.y() + y, inside.x(), inside.width(),
                         reinterpret_cast<QRgb*>(region.scanLine(y)));
    return region;
}

std::optional<qint64> availableMemoryIn(const QByteArray& meminfo) {
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> words = line.mid(13).simplified().split(' '); // "123456 kB"
        bool ok = false;
        const qint64 kib = words.value(0).toLongLong(&ok);
        if (!ok || kib < 0 || words.value(1) != "kB")
            return std::nullopt;
        constexpr qint64 Most = std::numeric_limits<qint64>::max() / 1024;
        return std::min(kib, Most) * 1024;
    }
    return std::nullopt;
}

std::optional<qint64> availableMemory() {
    std::optional<qint64> available;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        // Its size is 0 and atEnd() is true from the start: only reading to the end of the data
        // finds its lines.
        QByteArray text;
        for (QByteArray piece = meminfo.read(4096); !piece.isEmpty(); piece = meminfo.read(4096))
            text += piece;
        available = availableMemoryIn(text);
    }
    const qint64 limit = memoryLimit.load();
    if (limit >= 0)
        available = std::min(available.value_or(limit), limit);
    return available;
}

void limitAvailableMemory(std::optional<qint64> bytes) {
    memoryLimit = bytes.value_or(-1);
}

QSize readHeaderSize(const QString& path) {
    const OpenedFile file(path);
    const std::atomic<bool> never{false};
    return decoderFor(file.get(), never)->header().size;
}

int decodingBands(const QString& path) {
    const OpenedFile file(path);
    if (isJpeg(file.get().head))
        return jpegBandCount(file.get());
    return isTiff(file.get().head) ? tiffThreadCount(file.get()) : 1;
}

qint64 estimatedLoadBytes(const QString& path) {
    const OpenedFile file(path);
    const std::atomic<bool> never{false};
    const PictureHeader header = decoderFor(file.get(), never)->header();
    checkSides(header.size);
    return loadBytes(header);
}

std::shared_ptr<const Picture> loadPicture(const QString& path, const std::atomic<bool>& cancel,
                                           const PictureRowsDecoded& told,
                                           const PictureCoarseRows& coarseRows) {
    std::optional<OpenedFile> file;
    try {
        file.emplace(path);
        const std::unique_ptr<PictureDecoder> decoder = decoderFor(file->get(), cancel);
        const PictureHeader header = decoder->header();
        checkSides(header.size);
        reserveMemory(loadBytes(header));
        // The reductions grow on another core while the decoder gives its rows from the top.
        std::optional<ReductionBuilder> reductions;
        const auto reduce = [&reductions](const Picture& from) {
            if (from.planes)
                reductions.emplace(from.planes);
            else
                reductions.emplace(from.image);
        };
        Picture filling;
        const auto rowsDecoded = [&](int rows) {
            if (told)
                told(filling, rows);
            if (rows <= 0)
                return;
            if (!reductions)
                reduce(filling);
            reductions->rowsDecoded(rows);
        };
        auto picture = std::make_shared<Picture>();
        if (header.planeBytes > 0) {
            picture->planes = decoder->decodePlanes(
                cancel, [&](const std::shared_ptr<const PlanarYCbCr>& planes, int rows) {
                    filling.planes = planes;
                    rowsDecoded(rows);
                });
        } else {
            // Rows shown before they are final are for the eye alone: the reductions wait for the
            // final ones.
            if (coarseRows)
                decoder->tellCoarseRows([&](const QImage& image, int rows, int pass) {
                    if (filling.image.isNull())
                        filling.image = image;
                    coarseRows(filling, rows, pass);
                });
            picture->image = decoder->decode(cancel, [&](const QImage& image, int rows) {
                if (filling.image.isNull())
                    filling.image = image;
                rowsDecoded(rows);
            });
        }
        if (cancel.load())
            failCancelled();
        if (!reductions)
            reduce(*picture);
        picture->reductions = reductions->finish(cancel);
        file->checkUnchanged();
        return picture;
    } catch (const std::bad_alloc&) {
        failLoad(LoadError::OutOfMemory,
                 QStringLiteral("Mémoire insuffisante : l'image n'a pas pu être chargée."));
    } catch (const LoadError& error) {
        // Pieces of two pictures look damaged, or too large: the change is the reason.
        if (file && error.kind() != LoadError::Cancelled)
            file->checkUnchanged();
        throw;
    }
}

} // namespace quivel
