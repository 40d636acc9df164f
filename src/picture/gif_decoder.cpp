#include "picture/gif_decoder.h"

#include "picture/file_structure.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace quivel {
namespace {

// Rows decoded between two looks at the cancel flag, each told with the rows final so far.
constexpr int BlockRows = 32;

constexpr int MostCodes = 4096;
constexpr int MostCodeBits = 12;

// What Qt's reader stores for an index past the colour table: white, transparent.
constexpr QRgb PastTheTable = 0x00ffffff;

const char ImageData[] = "d'une image GIF";

// The n-th row of a frame's data: an interlaced frame gives every 8th row from row 0, every 8th
// from row 4, every 4th from row 2, then every 2nd from row 1.
int frameRowOf(int n, int height, bool interlaced) {
    if (!interlaced)
        return n;
    const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& [first, step] : passes) {
        const int rows = height > first ? (height - first + step - 1) / step : 0;
        if (n < rows)
            return first + n * step;
        n -= rows;
    }
    return height; // past the frame: never asked for
}

// GIF's variable-length LZW, each code's string handed over whole. A code the table does not
// hold yet (beyond the one being made) makes the data corrupt: the readers that accept it do not
// agree on its pixels.
class LzwDecoder {
  public:
    explicit LzwDecoder(int rootBits) : rootBits_(rootBits), clear_(1 << rootBits) {
        for (int code = 0; code < clear_; ++code) {
            prefix_[std::size_t(code)] = 0;
            suffix_[std::size_t(code)] = uchar(code);
            first_[std::size_t(code)] = uchar(code);
            length_[std::size_t(code)] = 1;
        }
        reset();
    }

    bool ended() const { return ended_; }
    bool corrupt() const { return corrupt_; }

    // Calls give(indices, count) for each code's string, in order.
    template <typename Give> void feed(const uchar* data, int count, Give& give) {
        for (int i = 0; i < count && !ended_; ++i) {
            bits_ |= quint32(data[i]) << bitCount_;
            bitCount_ += 8;
            while (bitCount_ >= codeBits_ && !ended_) {
                const int code = int(bits_ & ((1u << codeBits_) - 1));
                bits_ >>= codeBits_;
                bitCount_ -= codeBits_;
                take(code, give);
            }
        }
    }

  private:
    void reset() {
        codeBits_ = rootBits_ + 1;
        next_ = clear_ + 2;
        previous_ = -1;
    }

    template <typename Give> void take(int code, Give& give) {
        if (code == clear_) {
            reset();
            return;
        }
        if (code == clear_ + 1) {
            ended_ = true;
            return;
        }
        if (previous_ < 0 ? code > clear_ : code > next_) {
            corrupt_ = true;
            ended_ = true;
            return;
        }
        if (previous_ >= 0 && next_ < MostCodes) {
            const auto made = std::size_t(next_);
            const auto before = std::size_t(previous_);
            prefix_[made] = quint16(previous_);
            // The string met before, followed by the first index of this code's string: for
            // the code being made, that is its own first index.
            suffix_[made] = code == next_ ? first_[before] : first_[std::size_t(code)];
            first_[made] = first_[before];
            length_[made] = quint16(length_[before] + 1);
            ++next_;
            if (next_ >= (1 << codeBits_) && codeBits_ < MostCodeBits)
                ++codeBits_;
        }
        previous_ = code;
        // Each entry is one longer than the one it extends, which comes before it: the walk
        // back reaches a root in exactly length steps.
        const int length = length_[std::size_t(code)];
        std::size_t at = std::size_t(code);
        for (int i = length; i-- > 0;) {
            string_[std::size_t(i)] = suffix_[at];
            at = prefix_[at];
        }
        give(string_.data(), length);
    }

    int rootBits_;
    int clear_;
    int codeBits_ = 0;
    int next_ = 0;
    int previous_ = -1;
    quint32 bits_ = 0;
    int bitCount_ = 0;
    bool ended_ = false;
    bool corrupt_ = false;
    std::array<quint16, MostCodes> prefix_{};
    std::array<uchar, MostCodes> suffix_{};
    std::array<uchar, MostCodes> first_{};
    std::array<quint16, MostCodes> length_{};
    std::array<uchar, MostCodes> string_{};
};

struct ColourTable {
    bool present = false;
    int size = 0; // entries the flags declare, even with no table
    std::vector<QRgb> colours;
};

ColourTable readColourTable(FileReader& file, quint8 flags) {
    ColourTable table;
    table.present = (flags & 0x80) != 0;
    table.size = 2 << (flags & 7);
    if (!table.present)
        return table;
    std::vector<char> bytes(std::size_t(3 * table.size));
    file.take(bytes.data(), qint64(bytes.size()), "de la palette GIF");
    for (std::size_t i = 0; i < std::size_t(table.size); ++i)
        table.colours.push_back(
            qRgb(quint8(bytes[3 * i]), quint8(bytes[3 * i + 1]), quint8(bytes[3 * i + 2])));
    return table;
}

// The colour Qt's reader gives an index: past the table white and transparent (the entry just
// past it too, or black and transparent when there is no table at all); the frame's transparent
// index keeps its colour without its alpha.
QRgb colourOf(int index, const ColourTable& table, int transparent) {
    if (index > table.size)
        return PastTheTable;
    const QRgb colour = !table.present       ? 0
                        : index < table.size ? table.colours[std::size_t(index)]
                                             : PastTheTable;
    return index == transparent ? colour & 0x00ffffff : colour;
}

// The first image descriptor and what comes before it.
struct FirstFrame {
    QRect area; // on the screen, as the file places it
    bool interlaced = false;
    ColourTable localTable;
    int codeBits = 0;     // LZW's root code size
    int transparent = -1; // an index the graphic control extension before the frame declares
};

class GifDecoder final : public PictureDecoder {
  public:
    GifDecoder(const PictureFile& file, const std::atomic<bool>& cancel) : file_(file, cancel) {
        char screen[13];
        file_.take(screen, 13, "de l'en-tête GIF");
        const int screenWidth = qFromLittleEndian<quint16>(screen + 6);
        const int screenHeight = qFromLittleEndian<quint16>(screen + 8);
        globalTable_ = readColourTable(file_, quint8(screen[10]));
        background_ = quint8(screen[11]);
        readUpToFirstImageData();
        // A screen side of 0 reaches as far as the frame does.
        const QRect& frame = frame_.area;
        header_.size = QSize(screenWidth > 0 ? screenWidth : frame.x() + frame.width(),
                             screenHeight > 0 ? screenHeight : frame.y() + frame.height());
        // A row of indices, which rows are done, the file's window and the LZW tables.
        header_.workingBytes = frame.width() + frame.height() + (qint64(1) << 17);
    }

    PictureHeader header() const override { return header_; }

    QImage decode(const std::atomic<bool>& cancel, const RowsDecoded& rowsDecoded) override {
        file_.watch(cancel);
        const bool transparency = frame_.transparent >= 0;
        image_ = allocatePixels(header_.size, transparency ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
        // Written through this pointer alone: the image is shared with the reductions once rows
        // are told, and a write through the image would copy it.
        bits_ = image_.bits();
        bytesPerLine_ = image_.bytesPerLine();
        makePixelTable();
        fillScreenAroundFrame(cancel);

        const QRect& frame = frame_.area;
        rowIndices_.assign(std::size_t(frame.width()), 0);
        rowDone_.assign(std::size_t(frame.height()), false);
        int rowsSinceLook = 0;
        const auto rowsFinal = [&] {
            const int screenHeight = header_.size.height();
            if (finalFrameRows_ == frame.height())
                return screenHeight;
            return std::clamp(frame.y() + finalFrameRows_, 0, screenHeight);
        };
        const auto give = [&](const uchar* indices, int count) {
            while (count > 0 && !frameWhole()) {
                const int part = std::min(count, frame.width() - filled_);
                std::memcpy(rowIndices_.data() + filled_, indices, std::size_t(part));
                filled_ += part;
                indices += part;
                count -= part;
                if (filled_ < frame.width())
                    continue;
                finishRow();
                if (++rowsSinceLook == BlockRows) {
                    rowsSinceLook = 0;
                    if (cancel.load(std::memory_order_relaxed))
                        failCancelled();
                    if (rowsDecoded)
                        rowsDecoded(image_, rowsFinal());
                }
            }
        };

        LzwDecoder lzw(frame_.codeBits);
        uchar block[255];
        for (quint8 size = file_.byte(ImageData); size != 0; size = file_.byte(ImageData)) {
            file_.take(reinterpret_cast<char*>(block), size, ImageData);
            if (!lzw.ended())
                lzw.feed(block, size, give);
        }
        if (lzw.corrupt())
            failDamaged(QStringLiteral("les données de l'image GIF sont altérées"));
        if (!frameWhole())
            failDamaged(QStringLiteral("l'image GIF s'arrête avant son dernier pixel"));
        if (cancel.load(std::memory_order_relaxed))
            failCancelled();
        if (rowsDecoded)
            rowsDecoded(image_, header_.size.height());
        // Only the first frame is shown, but a file damaged further on is a damaged file.
        checkGifBlocksToTrailer(file_);
        bits_ = nullptr;
        return std::move(image_);
    }

  private:
    void readUpToFirstImageData() {
        for (;;) {
            const quint8 introducer = file_.byte("d'un bloc GIF");
            if (introducer == 0x3B)
                failDamaged(QStringLiteral("le fichier GIF ne contient aucune image"));
            if (introducer == 0x21) {
                readExtension();
                continue;
            }
            if (introducer != 0x2C)
                failDamaged(
                    QStringLiteral("bloc GIF inconnu à l'octet %1").arg(file_.position() - 1));
            char descriptor[9];
            file_.take(descriptor, 9, ImageData);
            frame_.area = QRect(qFromLittleEndian<quint16>(descriptor),
                                qFromLittleEndian<quint16>(descriptor + 2),
                                qFromLittleEndian<quint16>(descriptor + 4),
                                qFromLittleEndian<quint16>(descriptor + 6));
            const quint8 flags = quint8(descriptor[8]);
            frame_.interlaced = (flags & 0x40) != 0;
            frame_.localTable = readColourTable(file_, flags);
            frame_.codeBits = file_.byte(ImageData);
            // 1-bit roots, which the format leaves out, are read by Qt's reader and GDAL's each
            // with a code size of its own.
            if (frame_.codeBits < 2 || frame_.codeBits > 11)
                failDamaged(QStringLiteral("image GIF aux codes invalides"));
            return;
        }
    }

    // The last graphic control extension before the frame says whether it has a transparent
    // index; one too short to hold the index declares none.
    void readExtension() {
        const char* const what = "d'une extension GIF";
        const quint8 label = file_.byte(what);
        quint8 size = file_.byte(what);
        if (label == 0xF9) {
            char control[255];
            file_.take(control, size, what);
            frame_.transparent = size >= 4 && (control[0] & 1) ? quint8(control[3]) : -1;
            if (size != 0)
                size = file_.byte(what);
        }
        for (; size != 0; size = file_.byte(what))
            file_.pass(size, what, [](const char*, qint64) {});
    }

    QRgb inPictureFormat(QRgb colour) const {
        return frame_.transparent >= 0 ? qPremultiply(colour) : colour | 0xff000000u;
    }

    void makePixelTable() {
        const ColourTable& table = frame_.localTable.present ? frame_.localTable : globalTable_;
        for (int index = 0; index < 256; ++index)
            pixelOf_[std::size_t(index)] =
                inPictureFormat(colourOf(index, table, frame_.transparent));
    }

    // A frame that leaves part of the screen lies on the background colour, or on nothing when
    // it has a transparent index. The background is the global table's colour, also under a
    // frame with its own table (where Qt's reader reads a table it has not filled yet).
    void fillScreenAroundFrame(const std::atomic<bool>& cancel) {
        const QRect screen(QPoint(0, 0), header_.size);
        if (frame_.area.contains(screen))
            return;
        QRgb around = inPictureFormat(0);
        if (frame_.transparent >= 0)
            around = 0;
        else if (globalTable_.present)
            around = inPictureFormat(colourOf(background_, globalTable_, -1));
        for (int y = 0; y < screen.height(); ++y) {
            if (y % 1024 == 0 && cancel.load(std::memory_order_relaxed))
                failCancelled();
            auto* line = reinterpret_cast<QRgb*>(bits_ + qsizetype(y) * bytesPerLine_);
            std::fill(line, line + screen.width(), around);
        }
    }

    bool frameWhole() const { return nextRow_ >= frame_.area.height() || frame_.area.width() == 0; }

    // Draws the row of indices where it lies on the screen, what lies past the screen cut off.
    void finishRow() {
        const QRect& frame = frame_.area;
        const int row = frameRowOf(nextRow_++, frame.height(), frame_.interlaced);
        filled_ = 0;
        const int y = frame.y() + row;
        const int drawn = std::min(frame.width(), header_.size.width() - frame.x());
        if (y < header_.size.height() && drawn > 0) {
            auto* line = reinterpret_cast<QRgb*>(bits_ + qsizetype(y) * bytesPerLine_) + frame.x();
            for (int x = 0; x < drawn; ++x)
                line[x] = pixelOf_[rowIndices_[std::size_t(x)]];
        }
        rowDone_[std::size_t(row)] = true;
        while (finalFrameRows_ < frame.height() && rowDone_[std::size_t(finalFrameRows_)])
            ++finalFrameRows_;
    }

    FileReader file_;
    PictureHeader header_;
    ColourTable globalTable_;
    int background_ = 0;
    FirstFrame frame_;

    QImage image_;
    uchar* bits_ = nullptr;
    qsizetype bytesPerLine_ = 0;
    std::array<QRgb, 256> pixelOf_{};
    std::vector<uchar> rowIndices_;
    std::vector<bool> rowDone_;
    int filled_ = 0;         // indices in the row being made
    int nextRow_ = 0;        // rows of the frame's data made
    int finalFrameRows_ = 0; // rows from the frame's top all made
};

} // namespace

bool isGif(const QByteArray& head) {
    return head.startsWith("GIF87a") || head.startsWith("GIF89a");
}

std::unique_ptr<PictureDecoder> gifDecoder(const PictureFile& file,
                                           const std::atomic<bool>& cancel) {
    return std::make_unique<GifDecoder>(file, cancel);
}

} // namespace quivel
