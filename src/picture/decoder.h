#pragma once
// One small interface over the picture formats: what the header says before any pixel is
// decoded, then the pixels, whole or not at all.

#include "core/runtime.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace quivel {

struct PlanarYCbCr;

// Larger sides do not fit the 16-bit measures of the view.
constexpr int MaxPictureSide = 32767;

// Why a picture did not open. message() is the reason for the user, in French, without the
// "Ouverture annulée" it follows.
class LoadError : public RuntimeError {
  public:
    enum Kind {
        Cancelled,
        Unreadable,
        NotAPicture,
        Damaged,
        Unsupported,
        Changed,
        TooLarge,
        OutOfMemory
    };
    LoadError(Kind kind, const QString& reason) : RuntimeError(reason), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

[[noreturn]] void failLoad(LoadError::Kind kind, const QString& reason);
[[noreturn]] void failDamaged(const QString& detail);
// A picture of a kind this program does not read, named ("JPEG 12 bits"): not a damaged one.
[[noreturn]] void failUnsupported(const QString& kind);
// The file was written over while it was being read: what was read is no single picture.
[[noreturn]] void failChanged();
[[noreturn]] void failCancelled();

// Told, on the decoding thread, how many rows from the top are decoded, each time the decoder
// looks whether to stop (0 while a progressive file is still being read).
using DecodeProgress = std::function<void(int rowsDone)>;
// The same, with the picture being filled: rows [0, rowsDone) of it are final.
using RowsDecoded = std::function<void(const QImage& picture, int rowsDone)>;
// Told, on the decoding thread, rows shown before they are final: rows [0, rows) of the picture
// hold a coarse likeness of their pixels (an interlaced file's earlier passes, each pixel filling
// the block it stands for), which each later pass refines; pass counts from 1 the passes shown.
using CoarseRowsDecoded = std::function<void(const QImage& picture, int rows, int pass)>;
// The same for a picture decoded to planes.
using PlanesDecoded =
    std::function<void(const std::shared_ptr<const PlanarYCbCr>& planes, int rowsDone)>;

struct PictureHeader {
    QSize size;
    bool grey = false; // held as one byte a pixel
    // Memory the decoder needs beside the finished picture and its reductions: its own buffers,
    // or a picture in another pixel format that is converted afterwards.
    qint64 workingBytes = 0;
    // Held as YCbCr planes of this many bytes (decodePlanes), not as a raster (decode): 0 for the
    // latter.
    qint64 planeBytes = 0;
};

class PictureDecoder {
  public:
    virtual ~PictureDecoder() = default;
    // Read from the header alone; throws LoadError when the header is already refused.
    virtual PictureHeader header() const = 0;
    // The picture as the file holds it: Format_Grayscale8 for a grey picture, otherwise
    // Format_RGB32 or Format_ARGB32_Premultiplied.
    // Throws LoadError::Damaged when the decoder met corrupt or missing data anywhere, and
    // LoadError::Cancelled soon after cancel is set.
    virtual QImage decode(const std::atomic<bool>& cancel, const RowsDecoded& rowsDecoded) = 0;
    // Before decode(): where a decoder that can show rows before they are final tells them during
    // decode(); the others never call it.
    virtual void tellCoarseRows(CoarseRowsDecoded /*told*/) {}
    // In place of decode() when the header counts planeBytes: the picture as its coded planes,
    // with the same errors.
    virtual std::shared_ptr<const PlanarYCbCr>
    decodePlanes(const std::atomic<bool>& /*cancel*/, const PlanesDecoded& /*planesDecoded*/) {
        return nullptr;
    }
};

// The file, opened for reading, with what is known about it.
struct PictureFile {
    QString path;
    int fd = -1; // owned by the caller
    qint64 size = 0;
    QByteArray head; // its first bytes, enough to tell the formats apart
};

// Bytes of a raster of this size, rows padded to 32 bits, as a header claims it: sides no picture
// has (negative ones count nothing) saturate at 2^60, clear of overflow when other counts are
// added.
qint64 rasterBytes(QSize size, int bitsPerPixel);

// A picture of this size and format, its pixels not yet set; throws std::bad_alloc when there is
// no room for it.
QImage allocatePixels(QSize size, QImage::Format format);

// Reads count bytes at offset, fewer only at the end of the file; -1 when the system refuses.
qint64 readFileAt(int fd, char* into, qint64 offset, qint64 count);

// Picks the decoder by the file's content, whatever its extension.
std::unique_ptr<PictureDecoder> decoderFor(const PictureFile& file,
                                           const std::atomic<bool>& cancel);

} // namespace quivel
