#include "picture/bmp_decoder.h"

#include "picture/qt_decoder.h"

#include <QVector>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <new>

namespace quivel {
namespace {

constexpr qint64 FileHeaderSize = 14;

// Rows read and told at a time.
constexpr int BlockRows = 32;

// Reads the whole range or throws: a BMP's palette and pixels must all be there.
QByteArray readRange(const PictureFile& file, qint64 offset, qint64 count, const char* what) {
    if (offset < 0 || count < 0 || offset + count > file.size)
        failDamaged(
            QStringLiteral("le fichier s'arrête avant la fin %1").arg(QString::fromUtf8(what)));
    QByteArray bytes(count, Qt::Uninitialized);
    if (readFileAt(file.fd, bytes.data(), offset, count) != count)
        failLoad(LoadError::Unreadable,
                 QStringLiteral("Fichier illisible : la lecture %1 a échoué.")
                     .arg(QString::fromUtf8(what)));
    return bytes;
}

class RunLengthBmpDecoder final : public PictureDecoder {
  public:
    RunLengthBmpDecoder(const PictureFile& file, const BmpHeader& header)
        : file_(file), header_(header) {}

    PictureHeader header() const override {
        // The compressed data is read whole beside the picture.
        return {.size = header_.size, .workingBytes = file_.size};
    }

    QImage decode(const std::atomic<bool>& cancel, const RowsDecoded& rowsDecoded) override {
        const QVector<QRgb> palette = readPalette();
        const QByteArray data =
            readRange(file_, header_.dataOffset, file_.size - header_.dataOffset, "de l'image");
        QImage image = allocatePixels(header_.size, QImage::Format_RGB32);
        image.fill(palette.value(0, qRgb(0, 0, 0)));
        expand(data, image, palette, cancel, rowsDecoded);
        if (rowsDecoded)
            rowsDecoded(image, image.height());
        return image;
    }

  private:
    QVector<QRgb> readPalette() const {
        const int entries = header_.paletteEntries;
        const QByteArray bytes = readRange(file_, FileHeaderSize + header_.infoSize,
                                           qint64(entries) * 4, "de la palette");
        QVector<QRgb> palette(entries);
        for (int i = 0; i < entries; ++i)
            palette[i] =
                qRgb(quint8(bytes[4 * i + 2]), quint8(bytes[4 * i + 1]), quint8(bytes[4 * i]));
        return palette;
    }

    // The codes only ever move down the file's rows: in a top-down file, which the format does
    // not allow but some writers make, the rows above the one being filled are final and told. A
    // bottom-up file fills the picture's top rows last: nothing of it is final before its end.
    void expand(const QByteArray& data, QImage& image, const QVector<QRgb>& palette,
                const std::atomic<bool>& cancel, const RowsDecoded& rowsDecoded) const {
        const bool fourBits = header_.compression == 2;
        const int width = header_.size.width();
        const int height = header_.size.height();
        uchar* const bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();
        const auto* in = reinterpret_cast<const quint8*>(data.constData());
        const qsizetype size = data.size();
        const QRgb outside = qRgb(0, 0, 0);

        int x = 0;
        int y = 0; // in the file's order of rows
        int told = 0;
        QRgb* line = nullptr;
        const auto startRow = [&] {
            line = y < height
                       ? reinterpret_cast<QRgb*>(
                             bits + qsizetype(header_.topDown ? y : height - 1 - y) * bytesPerLine)
                       : nullptr;
        };
        const auto put = [&](int index) {
            if (line && x < width)
                line[x] = index < palette.size() ? palette[index] : outside;
            ++x;
        };
        const auto nibbleOrByte = [&](quint8 value, int k) {
            return fourBits ? (k % 2 == 0 ? value >> 4 : value & 0x0F) : value;
        };
        const auto cut = [] {
            failDamaged(QStringLiteral("les données compressées s'arrêtent avant la fin de "
                                       "l'image"));
        };

        startRow();
        qsizetype i = 0;
        while (y < height) {
            if (i + 2 > size)
                cut();
            const quint8 count = in[i];
            const quint8 value = in[i + 1];
            i += 2;
            if (count > 0) {
                for (int k = 0; k < count; ++k)
                    put(fourBits ? nibbleOrByte(value, k) : value);
                continue;
            }
            if (value == 0 || value == 2) {
                int down = 1;
                if (value == 2) { // a move right and up the picture
                    if (i + 2 > size)
                        cut();
                    x += in[i];
                    down = in[i + 1];
                    i += 2;
                } else {
                    x = 0;
                }
                if (down > 0) {
                    y += down;
                    startRow();
                    if (cancel.load(std::memory_order_relaxed))
                        failCancelled();
                    if (header_.topDown && rowsDecoded && y >= told + BlockRows) {
                        told = std::min(y, height);
                        rowsDecoded(image, told);
                    }
                }
                continue;
            }
            if (value == 1)
                break; // the rest keeps the first colour
            const qsizetype bytes = fourBits ? (value + 1) / 2 : value;
            const qsizetype padded = bytes + (bytes & 1);
            if (i + padded > size)
                cut();
            for (int k = 0; k < value; ++k)
                put(fourBits ? nibbleOrByte(in[i + k / 2], k) : in[i + k]);
            i += padded;
        }
    }

    PictureFile file_;
    BmpHeader header_;
};

// Before the pixels of a file whose rows Qt's reader decodes a block at a time, at most this much
// (headers, bit fields, palette, a gap) is copied before each block.
constexpr qint64 MostHeadBytes = 64 << 10;

class UncompressedBmpDecoder final : public PictureDecoder {
  public:
    UncompressedBmpDecoder(const PictureFile& file, const BmpHeader& header)
        : file_(file), header_(header) {
        // 24-bit colour and 8-bit palettes are converted here; the other depths and bit fields by
        // Qt's own reader, a block of rows at a time, so that every pixel is the one it gives.
        byQt_ = header.compression != 0 || (header.bitCount != 24 && header.bitCount != 8);
        if (byQt_) {
            head_ = readRange(file, 0, header.dataOffset, "de l'en-tête BMP");
            format_ = modelFor(
                decodeByQt(readRange(file, header.dataOffset, rowBytes(), "de l'image"), 1, false));
            return;
        }
        if (header.bitCount != 8)
            return;
        const QByteArray bytes = readRange(file, FileHeaderSize + header.infoSize,
                                           qint64(header.paletteEntries) * 4, "de la palette");
        const auto* entries = reinterpret_cast<const uchar*>(bytes.constData());
        QVector<QRgb> colours(header.paletteEntries);
        for (int i = 0; i < header.paletteEntries; ++i)
            colours[i] = qRgb(entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]);
        // A grey palette makes a grey picture, one byte a pixel, as Qt's reader's did.
        if (!colours.isEmpty() &&
            std::all_of(colours.begin(), colours.end(), [](QRgb c) { return qIsGray(c); }))
            format_ = QImage::Format_Grayscale8;
        // An index past the palette is black, as Qt's conversion of an indexed picture makes it.
        table_.fill(qRgb(0, 0, 0), 256);
        std::copy(colours.begin(), colours.end(), table_.begin());
    }

    PictureHeader header() const override {
        // The block as read; with Qt's reader, also its picture and that converted, and the head.
        const qint64 decoded =
            byQt_ ? 2 * rasterBytes(QSize(header_.size.width(), BlockRows), 32) + header_.dataOffset
                  : 0;
        return {.size = header_.size,
                .grey = format_ == QImage::Format_Grayscale8,
                .workingBytes = rowBytes() * BlockRows + decoded};
    }

    QImage decode(const std::atomic<bool>& cancel, const RowsDecoded& rowsDecoded) override {
        if (header_.dataOffset + header_.uncompressedBytes() > file_.size)
            failDamaged(QStringLiteral("le fichier s'arrête avant la fin de l'image"));
        const int width = header_.size.width();
        const int height = header_.size.height();
        const qint64 line = rowBytes();
        QImage image = allocatePixels(header_.size, format_);
        // Written through this pointer alone: once rows are told the image is shared, and a
        // write through it would copy it.
        uchar* const bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();
        QByteArray block(line * BlockRows, Qt::Uninitialized);
        for (int top = 0; top < height; top += BlockRows) {
            if (cancel.load(std::memory_order_relaxed))
                failCancelled();
            const int count = std::min(BlockRows, height - top);
            // The block's rows in the file's order: a bottom-up file holds them last row first.
            const int firstInFile = header_.topDown ? top : height - top - count;
            const qint64 want = line * count;
            if (readFileAt(file_.fd, block.data(), header_.dataOffset + firstInFile * line, want) !=
                want)
                failLoad(LoadError::Unreadable,
                         QStringLiteral("Fichier illisible : la lecture de l'image a échoué."));
            if (byQt_) {
                QImage rows = decodeByQt(QByteArray::fromRawData(block.constData(), want), count,
                                         header_.topDown);
                if (rows.format() != format_)
                    rows.convertTo(format_);
                if (rows.isNull())
                    throw std::bad_alloc();
                for (int i = 0; i < count; ++i)
                    std::memcpy(bits + qsizetype(top + i) * bytesPerLine, rows.constScanLine(i),
                                std::size_t(rows.bytesPerLine()));
            }
            for (int i = 0; i < count && !byQt_; ++i) {
                const int inFile = header_.topDown ? i : count - 1 - i;
                const auto* in = reinterpret_cast<const uchar*>(block.constData()) + inFile * line;
                uchar* const out = bits + qsizetype(top + i) * bytesPerLine;
                if (header_.bitCount == 24) {
                    for (int x = 0; x < width; ++x, in += 3)
                        reinterpret_cast<QRgb*>(out)[x] = qRgb(in[2], in[1], in[0]);
                } else if (format_ == QImage::Format_Grayscale8) {
                    for (int x = 0; x < width; ++x)
                        out[x] = uchar(qRed(table_[in[x]]));
                } else {
                    for (int x = 0; x < width; ++x)
                        reinterpret_cast<QRgb*>(out)[x] = table_[in[x]];
                }
            }
            if (rowsDecoded)
                rowsDecoded(image, top + count);
        }
        return image;
    }

  private:
    qint64 rowBytes() const {
        return rasterBytes(QSize(header_.size.width(), 1), header_.bitCount);
    }

    // Qt's reader's picture of `count` rows of the file, given in the file's order: the file's
    // own head before them, saying they are all its rows, stored bottom-up.
    QImage decodeByQt(const QByteArray& rows, int count, bool topDown) const {
        const qint64 line = rowBytes();
        QByteArray bmp = head_;
        bmp.reserve(head_.size() + line * count);
        if (topDown) {
            for (int i = count; i-- > 0;)
                bmp.append(rows.constData() + i * line, line);
        } else {
            bmp.append(rows);
        }
        char* const at = bmp.data();
        qToLittleEndian<quint32>(quint32(bmp.size()), at + 2);
        qToLittleEndian<qint32>(count, at + 22);
        qToLittleEndian<quint32>(quint32(line * count), at + 34);
        QImage decoded;
        if (!decoded.loadFromData(bmp, "BMP") ||
            decoded.size() != QSize(header_.size.width(), count))
            failDamaged(QStringLiteral("les pixels de l'image BMP sont illisibles"));
        return decoded;
    }

    PictureFile file_;
    BmpHeader header_;
    bool byQt_ = false;
    QImage::Format format_ = QImage::Format_RGB32;
    QVector<QRgb> table_; // for 8 bits a pixel
    QByteArray head_;     // the file up to its pixels, for Qt's reader
};

} // namespace

qint64 BmpHeader::uncompressedBytes() const {
    if (compression != 0 && compression != 3)
        return 0;
    // A negative width, refused later with the sides, counts no bytes.
    return rasterBytes(size, bitCount);
}

std::optional<BmpHeader> readBmpHeader(const QByteArray& head) {
    if (head.size() < FileHeaderSize + 40 || !head.startsWith("BM"))
        return std::nullopt;
    const char* at = head.constData();
    BmpHeader header;
    header.dataOffset = qFromLittleEndian<quint32>(at + 10);
    header.infoSize = qFromLittleEndian<quint32>(at + 14);
    if (header.infoSize < 40)
        return std::nullopt;
    const qint64 width = qFromLittleEndian<qint32>(at + 18);
    const qint64 height = qFromLittleEndian<qint32>(at + 22);
    header.topDown = height < 0;
    header.size = QSize(int(std::min<qint64>(width, INT_MAX)),
                        int(std::min<qint64>(std::abs(height), INT_MAX)));
    header.bitCount = qFromLittleEndian<quint16>(at + 28);
    header.compression = qFromLittleEndian<quint32>(at + 30);
    const quint32 used = qFromLittleEndian<quint32>(at + 46);
    const int possible = header.bitCount <= 8 ? 1 << header.bitCount : 0;
    header.paletteEntries = int(used > 0 && used < quint32(possible) ? used : possible);
    return header;
}

std::unique_ptr<PictureDecoder> runLengthBmpDecoder(const PictureFile& file,
                                                    const BmpHeader& header) {
    if (header.bitCount != (header.compression == 1 ? 8 : 4))
        failDamaged(QStringLiteral("compression BMP incohérente avec %1 bits par pixel")
                        .arg(header.bitCount));
    return std::make_unique<RunLengthBmpDecoder>(file, header);
}

std::unique_ptr<PictureDecoder> uncompressedBmpDecoder(const PictureFile& file,
                                                       const BmpHeader& header) {
    const int bits = header.bitCount;
    const bool depthKnown =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Bit fields are for 16 and 32 bits; a head Qt's reader would be given again before every
    // block must be short, and lie before the pixels.
    const bool plainHead =
        header.dataOffset >= FileHeaderSize + header.infoSize && header.dataOffset <= MostHeadBytes;
    if ((header.compression != 0 && !(header.compression == 3 && (bits == 16 || bits == 32))) ||
        !depthKnown || !plainHead || header.size.width() <= 0 || header.size.height() <= 0 ||
        header.size.width() > MaxPictureSide || header.size.height() > MaxPictureSide ||
        header.dataOffset + header.uncompressedBytes() > file.size)
        return nullptr;
    return std::make_unique<UncompressedBmpDecoder>(file, header);
}

} // namespace quivel
