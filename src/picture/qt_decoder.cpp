#include "picture/qt_decoder.h"

#include "picture/bmp_decoder.h"
#include "picture/tiff_messages.h"

#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <tiffio.h>

namespace quivel {
namespace {

// The decoder reads the file through this device, so a cancel makes its next read fail and the
// decoder gives up instead of finishing a picture nobody wants. Unbuffered, so that each read the
// decoder makes is seen here as it was asked.
class CancellableFile : public QIODevice {
  public:
    explicit CancellableFile(QFile& file) : file_(file) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return file_.size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && file_.seek(pos); }

    void watch(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    void forgetShortReads() { readShort_ = false; }
    // Qt's BMP reader stops at the first short row and returns the picture with its missing rows
    // black, as if it were whole.
    bool readShort() const { return readShort_; }
    bool readFailed() const { return readFailed_; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // A cancel ends the data rather than failing the read: libtiff adds a failed read's -1 to
        // its count of bytes read and clears memory from one byte before its buffer. The decode
        // checks the cancel flag once the reader returns.
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
            setErrorString(QStringLiteral("Ouverture annulée"));
            return 0;
        }
        const qint64 count = file_.read(data, maxSize);
        if (count < 0) {
            // Told as the end of the data for the same reason; the decode then says the file
            // could not be read.
            readFailed_ = true;
            return 0;
        }
        if (count < maxSize)
            readShort_ = true;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QFile& file_;
    const std::atomic<bool>* cancel_ = nullptr;
    bool readShort_ = false;
    bool readFailed_ = false;
};

// Qt's image plugins report what their libraries warn about through Qt's message handler, then
// return whatever they decoded. While a decode runs on this thread, its messages are kept here.
class DecoderMessages {
  public:
    DecoderMessages() {
        static std::once_flag installed;
        std::call_once(installed, [] {
            previous() = qInstallMessageHandler(&DecoderMessages::handle);
            // Qt's TIFF plugin leaves libtiff's messages on standard error, where nobody sees
            // that a colour table or a strip could not be read.
            previousTiffWarning() = TIFFSetWarningHandler(&handleTiff<&previousTiffWarning>);
            previousTiffError() = TIFFSetErrorHandler(&handleTiff<&previousTiffError>);
        });
        current() = this;
    }
    ~DecoderMessages() { current() = nullptr; }
    DecoderMessages(const DecoderMessages&) = delete;
    DecoderMessages& operator=(const DecoderMessages&) = delete;

    const QStringList& messages() const { return messages_; }

  private:
    static DecoderMessages*& current() {
        thread_local DecoderMessages* messages = nullptr;
        return messages;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (DecoderMessages* kept = current(); kept && type != QtDebugMsg) {
            kept->messages_ << text;
            return;
        }
        if (previous())
            previous()(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }

    static TIFFErrorHandler& previousTiffWarning() {
        static TIFFErrorHandler handler = nullptr;
        return handler;
    }
    static TIFFErrorHandler& previousTiffError() {
        static TIFFErrorHandler handler = nullptr;
        return handler;
    }
    static bool keepTiff(const char* module, const char* format, va_list arguments) {
        DecoderMessages* kept = current();
        if (!kept)
            return false;
        kept->messages_ << tiffMessageText(module, format, arguments);
        return true;
    }
    // One for warnings, one for errors: each passes on what it does not keep to the handler
    // it replaced.
    template <TIFFErrorHandler& (*Replaced)()>
    static void handleTiff(const char* module, const char* format, va_list arguments) {
        va_list copy;
        va_copy(copy, arguments);
        if (!keepTiff(module, format, copy) && Replaced())
            Replaced()(module, format, arguments);
        va_end(copy);
    }

    QStringList messages_;
};

// Which of a plugin's messages say the pixels are not all there. Messages about a picture's
// metadata (colour profiles, text, unknown tags) leave the pixels whole.
bool speaksOfDamage(const QByteArray& format, const QString& message) {
    if (format == "tif" || format == "tiff")
        return tiffMessageSpeaksOfDamage(message);
    return true;
}

// Counted as grey only when the reader already says so: a 1-bit picture may have a colour
// palette, and counting it as colour errs on the safe side.
bool isGreyModel(QImage::Format decoded) {
    return decoded == QImage::Format_Grayscale8;
}

qint64 bytesOfFormat(QSize size, QImage::Format format) {
    const int depth =
        format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    // A header may claim sides no picture has, refused only later.
    return rasterBytes(size, depth);
}

class QtDecoder final : public PictureDecoder {
  public:
    QtDecoder(const PictureFile& file, std::optional<BmpHeader> bmp) : fileInfo_(file) {
        if (!file_.open(file.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            failLoad(LoadError::Unreadable,
                     QStringLiteral("Fichier illisible : %1.").arg(file_.errorString()));
        device_ = std::make_unique<CancellableFile>(file_);
        reader_.setDevice(device_.get());
        reader_.setAutoTransform(false);
        QSize size;
        QImage::Format decoded = QImage::Format_Invalid;
        {
            // Some readers decode their file's directory here, and say so only now.
            const DecoderMessages kept;
            format_ = reader_.format();
            size = reader_.size();
            decoded = reader_.imageFormat();
            messages_ = kept.messages();
        }
        // Qt reports a top-down BMP's size with its negative height. JPEG files are all read by
        // our own decoder: one that reaches here is not one.
        const bool sizeKnown = size.isValid() || (bmp && format_ == "bmp");
        if (format_.isEmpty() || !sizeKnown || format_ == "jpeg")
            failLoad(LoadError::NotAPicture,
                     QStringLiteral("Fichier illisible : ce n'est pas une image d'un format "
                                    "connu."));
        if (bmp)
            size = bmp->size;
        header_.size = size;
        header_.grey = isGreyModel(decoded);
        // A decoder that gives another format needs its own buffer beside the converted copy.
        const bool sameAsModel = header_.grey ? decoded == QImage::Format_Grayscale8
                                              : decoded == QImage::Format_RGB32 ||
                                                    decoded == QImage::Format_ARGB32_Premultiplied;
        header_.workingBytes = sameAsModel ? 0 : bytesOfFormat(size, decoded);
        if (bmp)
            bmpBytes_ = bmp->dataOffset + bmp->uncompressedBytes();
    }

    PictureHeader header() const override { return header_; }

    QImage decode(const std::atomic<bool>& cancel, const RowsDecoded& rowsDecoded) override {
        if (bmpBytes_ > fileInfo_.size)
            failDamaged(QStringLiteral("le fichier s'arrête avant la fin de l'image"));
        device_->watch(&cancel);
        device_->forgetShortReads(); // telling the format apart peeks past the end of tiny files
        // The reader may allocate what the picture in its decoded format needs, and no more; the
        // limit is the whole process's, so it is given back once this read is over.
        const qint64 decodedBytes =
            std::max(header_.workingBytes, bytesOfFormat(header_.size, QImage::Format_RGB32));
        const int previousLimit = QImageReader::allocationLimit();
        const auto restoreLimit =
            qScopeGuard([previousLimit] { QImageReader::setAllocationLimit(previousLimit); });
        QImageReader::setAllocationLimit(
            int(std::min<qint64>(decodedBytes / (1024 * 1024) + 1, INT_MAX)));
        QImage image;
        bool decoded = false;
        QStringList messages = messages_;
        {
            const DecoderMessages kept;
            decoded = reader_.read(&image);
            messages += kept.messages();
        }
        if (cancel.load())
            failCancelled();
        if (device_->readFailed())
            failLoad(LoadError::Unreadable,
                     QStringLiteral("Fichier illisible : la lecture du fichier a échoué."));
        if (!decoded || image.isNull()) {
            if (reader_.error() == QImageReader::DeviceError)
                failLoad(LoadError::Unreadable,
                         QStringLiteral("Fichier illisible : %1.").arg(reader_.errorString()));
            failDamaged(reader_.errorString());
        }
        if (format_ == "bmp" && device_->readShort())
            failDamaged(QStringLiteral("le fichier s'arrête avant la fin de l'image"));
        for (const QString& message : messages)
            if (speaksOfDamage(format_, message))
                failDamaged(message);
        if (image.size() != header_.size)
            failDamaged(QStringLiteral("l'image décodée n'a pas la taille annoncée"));
        // Converting only when needed: a copy of a picture this size would double the peak memory.
        const QImage::Format target = modelFor(image);
        if (image.format() != target) {
            image.convertTo(target);
            if (image.isNull())
                throw std::bad_alloc();
        }
        if (rowsDecoded)
            rowsDecoded(image, image.height());
        return image;
    }

  private:
    PictureFile fileInfo_;
    QFile file_;
    std::unique_ptr<CancellableFile> device_;
    QImageReader reader_;
    QByteArray format_;
    PictureHeader header_;
    QStringList messages_; // what the reader said while it read the header
    // What an uncompressed BMP needs from its start to its last row.
    qint64 bmpBytes_ = 0;
};

// QImage::isGrayscale() says no for every 1-bit picture.
bool hasGreyPalette(const QImage& image) {
    if (image.depth() > 8)
        return false;
    const QList<QRgb> palette = image.colorTable();
    return !palette.isEmpty() && std::all_of(palette.begin(), palette.end(), [](QRgb colour) {
        return qIsGray(colour) && qAlpha(colour) == 255;
    });
}

} // namespace

QImage::Format modelFor(const QImage& image) {
    if (image.hasAlphaChannel())
        return QImage::Format_ARGB32_Premultiplied;
    if (image.format() == QImage::Format_Grayscale8 || hasGreyPalette(image))
        return QImage::Format_Grayscale8;
    return QImage::Format_RGB32;
}

std::unique_ptr<PictureDecoder> qtDecoder(const PictureFile& file) {
    const std::optional<BmpHeader> bmp = readBmpHeader(file.head);
    if (bmp && bmp->isRunLength())
        return runLengthBmpDecoder(file, *bmp);
    if (std::unique_ptr<PictureDecoder> uncompressed =
            bmp ? uncompressedBmpDecoder(file, *bmp) : nullptr)
        return uncompressed;
    return std::make_unique<QtDecoder>(file, bmp);
}

} // namespace quivel
