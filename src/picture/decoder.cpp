/*
 * Raises the load errors with their French messages, sizes rasters without overflow, allocates
 * pictures, reads ranges of a file and picks a decoder by content. Every fail function ends in
 * failLoad, which throws LoadError, so none of them returns. decoderFor tries the JPEG, PNG and
 * GIF signatures in that order, then the TIFF decoder, and falls back on the Qt decoder.
 */
#include "picture/decoder.h"

#include "picture/gif_decoder.h"
#include "picture/jpeg_decoder.h"
#include "picture/png_decoder.h"
#include "picture/qt_decoder.h"
#include "picture/tiff_decoder.h"

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <new>
#include <unistd.h>

namespace quivel {

void failLoad(LoadError::Kind kind, const QString& reason) {
    throw LoadError(kind, reason);
}

void failDamaged(const QString& detail) {
    // The detail is trimmed and loses one trailing period, so the message ends with its own single
    // period.
    failLoad(LoadError::Damaged, QStringLiteral("Image endommagée ou incomplète : %1.")
                                     .arg(detail.trimmed().remove(QRegularExpression("\\.$"))));
}

void failUnsupported(const QString& kind) {
    failLoad(LoadError::Unsupported,
             QStringLiteral("Fichier illisible : format non pris en charge (%1).").arg(kind));
}

void failChanged() {
    failLoad(LoadError::Changed,
             QStringLiteral("Fichier illisible : l'image a changé pendant son ouverture."));
}

void failCancelled() {
    failLoad(LoadError::Cancelled, QStringLiteral("Ouverture annulée"));
}

qint64 rasterBytes(QSize size, int bitsPerPixel) {
    constexpr qint64 BeyondAnyFile = qint64(1) << 60;
    // Rows round up to 32 bits: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes.
    const qint64 rowBytes = (qint64(std::max(size.width(), 0)) * bitsPerPixel + 31) / 32 * 4;
    const qint64 rows = std::max(size.height(), 0);
    // Comparing rows with 2^60 / rowBytes tests for overflow without multiplying; a zero width or
    // height gives 0.
    return rowBytes > 0 && rows > BeyondAnyFile / rowBytes ? BeyondAnyFile : rowBytes * rows;
}

QImage allocatePixels(QSize size, QImage::Format format) {
    QImage image(size, format);
    // A QImage that could not get its pixels is null, and that becomes std::bad_alloc.
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

qint64 readFileAt(int fd, char* into, qint64 offset, qint64 count) {
    qint64 done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, into + done, std::size_t(count - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // A read of 0 is the end of the file: the bytes read so far are returned, possibly fewer
        // than count.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

std::unique_ptr<PictureDecoder> decoderFor(const PictureFile& file,
                                           const std::atomic<bool>& cancel) {
    if (isJpeg(file.head))
        return jpegDecoder(file);
    if (isPng(file.head))
        return pngDecoder(file);
    if (isGif(file.head))
        return gifDecoder(file, cancel);
    // A null decoder means the file is not TIFF, and the search goes on.
    if (std::unique_ptr<PictureDecoder> tiff = tiffDecoder(file))
        return tiff;
    return qtDecoder(file);
}

} // namespace quivel
