#include "picture/png_decoder.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>
#include <vector>

namespace quivel {
namespace {

constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
constexpr int SignatureBytes = 8;

// Rows converted and told at a time: often enough for the view, seldom enough to cost nothing.
constexpr int BlockRows = 32;

// What libpng reads and says, kept where a longjmp leaves it whole: the functions that call into
// libpng hold no object with a destructor, and report a failure by returning false.
struct PngSession {
    png_structp png = nullptr;
    png_infop info = nullptr;
    int fd = -1;
    qint64 position = SignatureBytes;
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;
    bool cut = false;
    bool readFailed = false;
    char error[256] = {};
    // The warnings libpng gave, one after another, each ending with a zero byte.
    char warnings[2048] = {};
    std::size_t warningsUsed = 0;
    std::size_t buffered = 0;
    std::size_t used = 0;
    unsigned char buffer[1 << 18];

    ~PngSession() { png_destroy_read_struct(&png, &info, nullptr); }
};

void readData(png_structp png, png_bytep into, size_t count) {
    PngSession& session = *static_cast<PngSession*>(png_get_io_ptr(png));
    while (count > 0) {
        if (session.used == session.buffered) {
            if (session.cancel && session.cancel->load(std::memory_order_relaxed)) {
                session.cancelled = true;
                png_error(png, "cancelled");
            }
            const qint64 got = readFileAt(session.fd, reinterpret_cast<char*>(session.buffer),
                                          session.position, qint64(sizeof session.buffer));
            if (got < 0) {
                session.readFailed = true;
                png_error(png, "read failed");
            }
            if (got == 0) {
                session.cut = true;
                png_error(png, "cut short");
            }
            session.position += got;
            session.buffered = std::size_t(got);
            session.used = 0;
        }
        const std::size_t part = std::min(count, session.buffered - session.used);
        std::memcpy(into, session.buffer + session.used, part);
        session.used += part;
        into += part;
        count -= part;
    }
}

void keepError(png_structp png, png_const_charp message) {
    PngSession& session = *static_cast<PngSession*>(png_get_error_ptr(png));
    std::snprintf(session.error, sizeof session.error, "%s", message);
    png_longjmp(png, 1);
}

void keepWarning(png_structp png, png_const_charp message) {
    PngSession& session = *static_cast<PngSession*>(png_get_error_ptr(png));
    const std::size_t room = sizeof session.warnings - session.warningsUsed;
    if (room < 2)
        return;
    const int written = std::snprintf(session.warnings + session.warningsUsed, room, "%s", message);
    session.warningsUsed += std::min<std::size_t>(std::size_t(std::max(written, 0)), room - 1) + 1;
}

// Chunks whose content changes no pixel the picture holds: libpng passes over them, checking
// only their CRC, so that none is decompressed or kept.
const png_byte IgnoredChunks[] = "iCCP\0sRGB\0cHRM\0gAMA\0tEXt\0zTXt\0iTXt\0tIME\0pHYs\0sBIT\0"
                                 "bKGD\0hIST\0sPLT\0eXIf\0oFFs\0pCAL\0sCAL\0sTER\0";

bool startReading(PngSession& session) {
    if (setjmp(png_jmpbuf(session.png)))
        return false;
    png_set_read_fn(session.png, &session, &readData);
    png_set_sig_bytes(session.png, SignatureBytes);
    // A damaged ancillary chunk is a damaged file, as a damaged critical one is.
    png_set_crc_action(session.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_keep_unknown_chunks(session.png, PNG_HANDLE_CHUNK_NEVER, IgnoredChunks,
                                int(sizeof IgnoredChunks / 5));
    // Sides are judged by the loader with its own message; chunks kept are small ones.
    png_set_user_limits(session.png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(session.png, 8 << 20);
    png_read_info(session.png, session.info);
    return true;
}

// coarse: an interlaced picture's rows are given to libpng as its "display" rows, on which each
// pass's pixel fills the block it stands for, so that an earlier pass shows as a coarser picture
// rather than as scattered dots.
bool readRows(PngSession& session, png_bytepp rows, png_uint_32 count, bool coarse) {
    if (setjmp(png_jmpbuf(session.png)))
        return false;
    if (coarse)
        png_read_rows(session.png, nullptr, rows, count);
    else
        png_read_rows(session.png, rows, nullptr, count);
    return true;
}

bool readEnd(PngSession& session) {
    if (setjmp(png_jmpbuf(session.png)))
        return false;
    png_read_end(session.png, nullptr);
    return true;
}

// Sets transforms and updates the row layout; only after startReading succeeded.
template <typename Transforms> bool transform(PngSession& session, Transforms transforms) {
    if (setjmp(png_jmpbuf(session.png)))
        return false;
    transforms(session.png);
    png_read_update_info(session.png, session.info);
    return true;
}

// Chunk types are four letters; anything else is shown as bytes.
QString chunkName(const QByteArray& type) {
    for (char c : type)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return QString::fromLatin1(type.toHex(' '));
    return QString::fromLatin1(type);
}

// Walks the chunk headers up to the first image data, reading nothing of the chunks themselves:
// no chunk may claim more than the file holds, before libpng allocates what one claims.
void checkChunkHeaders(const PictureFile& file) {
    qint64 position = SignatureBytes;
    for (bool first = true;; first = false) {
        char head[8];
        if (readFileAt(file.fd, head, position, 8) != 8)
            failDamaged(QStringLiteral("le fichier s'arrête avant la fin d'un bloc PNG"));
        const quint32 length = qFromBigEndian<quint32>(head);
        const QByteArray type(head + 4, 4);
        position += 8;
        // The format caps a chunk at 2^31 - 1 bytes; the file must hold it and its CRC.
        if (length > 0x7FFFFFFFu || qint64(length) + 4 > file.size - position)
            failDamaged(QStringLiteral("le bloc PNG « %1 » annonce %2 octets, plus que le fichier "
                                       "n'en contient")
                            .arg(chunkName(type))
                            .arg(length));
        if (first && type != "IHDR")
            failDamaged(QStringLiteral("l'en-tête PNG manque"));
        if (type == "IDAT")
            return;
        if (type == "IEND")
            failDamaged(QStringLiteral("le fichier PNG ne contient aucune donnée d'image"));
        position += qint64(length) + 4;
    }
}

// Warnings about a picture's metadata (colour profiles, text) leave the pixels whole; any other
// says they are not all there.
bool speaksOfDamage(const QString& message) {
    static const QRegularExpression metadata(
        QStringLiteral("(iCCP|sRGB|cHRM|gAMA|tEXt|zTXt|iTXt|tIME|pHYs|sBIT|bKGD|hIST|sPLT|"
                       "eXIf|tRNS|oFFs|pCAL|sCAL|Interlace handling)"));
    return !metadata.match(message).hasMatch();
}

[[noreturn]] void failSession(const PngSession& session) {
    if (session.cancelled)
        failCancelled();
    if (session.readFailed)
        failLoad(LoadError::Unreadable,
                 QStringLiteral("Fichier illisible : la lecture du fichier a échoué."));
    if (session.cut)
        failDamaged(QStringLiteral("le fichier s'arrête avant la fin de l'image"));
    const QString message = QString::fromLatin1(session.error);
    if (message.endsWith(QLatin1String("CRC error")))
        failDamaged(QStringLiteral("le bloc PNG « %1 » est altéré (somme de contrôle fausse)")
                        .arg(message.section(QLatin1Char(':'), 0, 0)));
    failDamaged(
        QStringLiteral("les données de l'image PNG sont altérées (%1)")
            .arg(message.startsWith(QLatin1String("IDAT:")) ? message.mid(5).trimmed() : message));
}

void failOnDamageWarnings(const PngSession& session) {
    for (std::size_t at = 0; at < session.warningsUsed;) {
        const QString warning = QString::fromLatin1(session.warnings + at);
        if (speaksOfDamage(warning))
            failDamaged(warning);
        at += std::strlen(session.warnings + at) + 1;
    }
}

// How the rows libpng gives become the picture's.
enum class Staging {
    Direct,      // libpng writes the picture's own rows
    Palette,     // one index a pixel, looked up
    Premultiply, // ARGB32, premultiplied as Qt premultiplies
    Converted,   // 16-bit samples in the format Qt's reader gives, converted by Qt
};

struct Plan {
    QImage::Format target = QImage::Format_RGB32;
    Staging staging = Staging::Direct;
    QImage::Format stagingFormat = QImage::Format_RGB32;
    int stagingBytesPerPixel = 4;
};

class PngDecoder final : public PictureDecoder {
  public:
    explicit PngDecoder(const PictureFile& file) {
        checkChunkHeaders(file);
        session_ = std::make_unique<PngSession>();
        PngSession& session = *session_;
        session.fd = file.fd;
        session.png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, &keepError, &keepWarning);
        if (session.png)
            session.info = png_create_info_struct(session.png);
        if (!session.png || !session.info)
            throw std::bad_alloc();
        if (!startReading(session))
            failSession(session);
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        png_get_IHDR(session.png, session.info, &width, &height, &bitDepth_, &colourType_,
                     &interlace_, nullptr, nullptr);
        // Sides past what a picture may have are refused by the loader from this size.
        header_.size = QSize(int(std::min<png_uint_32>(width, 0x7fffffff)),
                             int(std::min<png_uint_32>(height, 0x7fffffff)));
        // Deflate codes at most 258 bytes in a pair of bits or so: a file below that ratio is
        // cut, or lies about its size.
        constexpr qint64 MostDeflateRatio = 1032;
        const qint64 filteredBytes =
            qint64(height) * (qint64(png_get_rowbytes(session.png, session.info)) + 1);
        const bool sizeRefusedAnyway = width > MaxPictureSide || height > MaxPictureSide;
        if (!sizeRefusedAnyway && filteredBytes / MostDeflateRatio > file.size)
            failDamaged(QStringLiteral("le fichier (%1 octets) est bien trop petit pour une image "
                                       "de %2 × %3 pixels")
                            .arg(file.size)
                            .arg(width)
                            .arg(height));
        plan_ = planFor();
        header_.grey = plan_.target == QImage::Format_Grayscale8;
        if (plan_.staging != Staging::Direct) {
            const int stagedRows =
                interlace_ != PNG_INTERLACE_NONE ? header_.size.height() : BlockRows;
            header_.workingBytes =
                qint64(header_.size.width()) * plan_.stagingBytesPerPixel * stagedRows;
        }
    }

    PictureHeader header() const override { return header_; }

    void tellCoarseRows(CoarseRowsDecoded told) override { coarseRows_ = std::move(told); }

    QImage decode(const std::atomic<bool>& cancel, const RowsDecoded& rowsDecoded) override {
        PngSession& session = *session_;
        session.cancel = &cancel;
        const Plan plan = plan_;
        const bool hasTrns = png_get_valid(session.png, session.info, PNG_INFO_tRNS) != 0;
        const int colourType = colourType_;
        int passes = 1;
        if (!transform(session, [&](png_structp png) {
                setTransforms(png, plan, colourType, hasTrns);
                passes = png_set_interlace_handling(png);
            }))
            failSession(session);

        const int width = header_.size.width();
        const int height = header_.size.height();
        QImage image = allocatePixels(header_.size, plan.target);
        // Written through this pointer alone: the image is shared with the reductions once rows
        // are told, and a write through the image would copy it.
        uchar* const bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();

        const bool direct = plan.staging == Staging::Direct;
        const qsizetype stagingLine = qsizetype(width) * plan.stagingBytesPerPixel;
        const int stagedRows = direct ? 0 : passes > 1 ? height : std::min(BlockRows, height);
        std::vector<uchar> staging(std::size_t(stagingLine) * std::size_t(stagedRows));
        const auto rowAt = [&](int y) -> png_bytep {
            if (direct)
                return bits + qsizetype(y) * bytesPerLine;
            return staging.data() + qsizetype(passes > 1 ? y : y % BlockRows) * stagingLine;
        };
        const std::vector<QRgb> table = paletteTable(plan);

        // The earlier passes are shown only to someone who looks at them.
        const bool coarse = passes > 1 && coarseRows_;
        std::vector<png_bytep> rows(BlockRows);
        int done = 0;
        for (int pass = 0; pass < passes; ++pass) {
            const bool last = pass == passes - 1;
            for (int y = 0; y < height; y += BlockRows) {
                const int count = std::min(BlockRows, height - y);
                for (int i = 0; i < count; ++i)
                    rows[std::size_t(i)] = rowAt(y + i);
                if (!readRows(session, rows.data(), png_uint_32(count), coarse))
                    failSession(session);
                if (cancel.load(std::memory_order_relaxed))
                    failCancelled();
                if (last || coarse)
                    finishRows(plan, table, y, count, rowAt, bits, bytesPerLine, width);
                // Rows are final only once the last pass has been through them. The first pass
                // shows as it comes, as rows do in a file that is not interlaced.
                if (last)
                    done = y + count;
                else if (coarse && pass == 0)
                    coarseRows_(image, y + count, 1);
                if (rowsDecoded)
                    rowsDecoded(image, done);
            }
            if (coarse && pass > 0 && !last)
                coarseRows_(image, height, pass + 1);
        }
        if (!readEnd(session))
            failSession(session);
        failOnDamageWarnings(session);
        return image;
    }

  private:
    Plan planFor() const {
        PngSession& session = *session_;
        const bool hasTrns = png_get_valid(session.png, session.info, PNG_INFO_tRNS) != 0;
        Plan plan;
        if (colourType_ == PNG_COLOR_TYPE_PALETTE) {
            plan.staging = Staging::Palette;
            plan.stagingBytesPerPixel = 1;
            const std::vector<QRgb> colours = paletteColours();
            const bool alpha = std::any_of(colours.begin(), colours.end(),
                                           [](QRgb c) { return qAlpha(c) != 255; });
            const bool grey = !colours.empty() && std::all_of(colours.begin(), colours.end(),
                                                              [](QRgb c) { return qIsGray(c); });
            plan.target = alpha  ? QImage::Format_ARGB32_Premultiplied
                          : grey ? QImage::Format_Grayscale8
                                 : QImage::Format_RGB32;
            return plan;
        }
        const bool alpha = (colourType_ & PNG_COLOR_MASK_ALPHA) || hasTrns;
        const bool grey = !(colourType_ & PNG_COLOR_MASK_COLOR);
        if (bitDepth_ == 16) {
            plan.staging = Staging::Converted;
            plan.stagingBytesPerPixel = grey && !alpha ? 2 : 8;
            plan.stagingFormat = grey && !alpha ? QImage::Format_Grayscale16
                                 : alpha        ? QImage::Format_RGBA64
                                                : QImage::Format_RGBX64;
            plan.target = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
            return plan;
        }
        if (alpha) {
            plan.staging = Staging::Premultiply;
            plan.target = QImage::Format_ARGB32_Premultiplied;
            return plan;
        }
        if (grey) {
            plan.stagingBytesPerPixel = 1;
            plan.target = QImage::Format_Grayscale8;
        }
        return plan;
    }

    static void setTransforms(png_structp png, const Plan& plan, int colourType, bool hasTrns) {
        const bool grey = !(colourType & PNG_COLOR_MASK_COLOR);
        switch (plan.staging) {
        case Staging::Palette:
            png_set_packing(png);
            break;
        case Staging::Direct:
            if (grey) {
                png_set_expand_gray_1_2_4_to_8(png);
            } else {
                png_set_bgr(png);
                png_set_filler(png, 0xff, PNG_FILLER_AFTER);
            }
            break;
        case Staging::Premultiply:
            png_set_expand(png);
            if (grey)
                png_set_gray_to_rgb(png);
            png_set_bgr(png);
            png_set_filler(png, 0xff, PNG_FILLER_AFTER);
            break;
        case Staging::Converted:
            if (hasTrns)
                png_set_tRNS_to_alpha(png);
            if (plan.stagingFormat != QImage::Format_Grayscale16) {
                if (grey)
                    png_set_gray_to_rgb(png);
                png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
            }
            if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
                png_set_swap(png);
            break;
        }
    }

    // The palette's colours with their transparency, as Qt's reader makes its colour table.
    std::vector<QRgb> paletteColours() const {
        PngSession& session = *session_;
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(session.png, session.info, &palette, &count);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_get_tRNS(session.png, session.info, &alphas, &alphaCount, nullptr);
        std::vector<QRgb> colours(std::size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            colours[std::size_t(i)] = qRgba(palette[i].red, palette[i].green, palette[i].blue,
                                            alphas && i < alphaCount ? alphas[i] : 255);
        return colours;
    }

    // Each index's pixel in the picture's format; an index past the palette is black, as Qt's
    // conversion of an indexed picture makes it (libpng also warns of it, which fails the file).
    std::vector<QRgb> paletteTable(const Plan& plan) const {
        if (plan.staging != Staging::Palette)
            return {};
        const std::vector<QRgb> colours = paletteColours();
        std::vector<QRgb> table(256, plan.target == QImage::Format_Grayscale8 ? 0 : qRgb(0, 0, 0));
        for (std::size_t i = 0; i < colours.size() && i < table.size(); ++i)
            table[i] = plan.target == QImage::Format_ARGB32_Premultiplied ? qPremultiply(colours[i])
                       : plan.target == QImage::Format_Grayscale8         ? QRgb(qRed(colours[i]))
                                                                  : colours[i] | 0xff000000u;
        return table;
    }

    template <typename RowAt>
    static void finishRows(const Plan& plan, const std::vector<QRgb>& table, int first, int count,
                           RowAt rowAt, uchar* bits, qsizetype bytesPerLine, int width) {
        switch (plan.staging) {
        case Staging::Direct:
            return;
        case Staging::Palette:
            for (int i = 0; i < count; ++i) {
                const uchar* in = rowAt(first + i);
                uchar* out = bits + qsizetype(first + i) * bytesPerLine;
                if (plan.target == QImage::Format_Grayscale8)
                    for (int x = 0; x < width; ++x)
                        out[x] = uchar(table[in[x]]);
                else
                    for (int x = 0; x < width; ++x)
                        reinterpret_cast<QRgb*>(out)[x] = table[in[x]];
            }
            return;
        case Staging::Premultiply:
        case Staging::Converted: {
            // Qt's own conversion, so that rounding is the same as its reader's picture
            // converted. The block's staged rows follow one another.
            const QImage staged(
                rowAt(first), width, count, qsizetype(width) * plan.stagingBytesPerPixel,
                plan.staging == Staging::Premultiply ? QImage::Format_ARGB32 : plan.stagingFormat);
            const QImage converted = staged.convertToFormat(plan.target);
            if (converted.isNull())
                throw std::bad_alloc();
            for (int i = 0; i < count; ++i)
                std::memcpy(bits + qsizetype(first + i) * bytesPerLine, converted.constScanLine(i),
                            std::size_t(qsizetype(width) * 4));
            return;
        }
        }
    }

    std::unique_ptr<PngSession> session_;
    CoarseRowsDecoded coarseRows_;
    int bitDepth_ = 0;
    int colourType_ = 0;
    int interlace_ = 0;
    Plan plan_;
    PictureHeader header_;
};

} // namespace

bool isPng(const QByteArray& head) {
    return head.startsWith(QByteArray::fromRawData(Signature, SignatureBytes));
}

std::unique_ptr<PictureDecoder> pngDecoder(const PictureFile& file) {
    return std::make_unique<PngDecoder>(file);
}

} // namespace quivel
