/*
 * Checks the rest of a GIF file, reading it through FileReader's 64 KiB window and counting each
 * later frame's LZW output without making pixels. FileReader::take copies out of the window and
 * calls refill when it runs dry. refill looks at the cancel flag before each read.
 * checkGifBlocksToTrailer walks the blocks to the trailer byte, hands each image's sub-blocks to
 * an LzwCounter, and fails as Damaged when the codes are invalid or give too few pixels.
 */
#include "picture/file_structure.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace quivel {
namespace {

// Sub-blocks are a length byte then that many bytes; a zero length ends them.
void skipSubBlocks(FileReader& file, const char* what) {
    for (quint8 size = file.byte(what); size != 0; size = file.byte(what))
        file.pass(size, what, [](const char*, qint64) {});
}

// Counts the pixels an LZW stream gives, from the length of each code's string, without
// producing them.
class LzwCounter {
  public:
    explicit LzwCounter(int minimumCodeSize) : rootSize_(minimumCodeSize) { reset(); }

    // Bits are packed from the low end: with a root size of 2, each 3-bit code is taken as soon as
    // 3 bits are held.
    void feed(const char* data, qint64 count) {
        for (qint64 i = 0; i < count && !ended_; ++i) {
            bits_ |= quint32(quint8(data[i])) << bitCount_;
            bitCount_ += 8;
            while (bitCount_ >= codeSize_ && !ended_) {
                const int code = int(bits_ & ((1u << codeSize_) - 1));
                bits_ >>= codeSize_;
                bitCount_ -= codeSize_;
                take(code);
            }
        }
    }
    qint64 pixels() const { return pixels_; }
    bool corrupt() const { return corrupt_; }

  private:
    void reset() {
        codeSize_ = rootSize_ + 1;
        next_ = (1 << rootSize_) + 2;
        previous_ = -1;
    }
    void take(int code) {
        const int clear = 1 << rootSize_;
        if (code == clear) {
            reset();
            return;
        }
        // After the clear code, clear + 1 is the end of the data; bytes after it are ignored.
        if (code == clear + 1) {
            ended_ = true;
            return;
        }
        qint64 length;
        // A root gives 1 pixel, a known code its stored length, and the code being made its
        // predecessor's length plus one. Anything else, or any non-root code right after a clear,
        // is corrupt.
        if (code < clear)
            length = 1;
        else if (code < next_ && previous_ >= 0)
            length = lengths_[std::size_t(code)];
        else if (code == next_ && previous_ >= 0)
            length = lengthOf(previous_) + 1;
        else {
            corrupt_ = true;
            ended_ = true;
            return;
        }
        pixels_ += length;
        // An entry is added only after a previous code and while the table holds fewer than 4096;
        // the code width grows when next_ reaches 2^codeSize, up to 12 bits.
        if (previous_ >= 0 && next_ < 4096) {
            lengths_[std::size_t(next_)] = lengthOf(previous_) + 1;
            ++next_;
            if (next_ == (1 << codeSize_) && codeSize_ < 12)
                ++codeSize_;
        }
        previous_ = code;
        if (code < clear)
            lengths_[std::size_t(code)] = 1;
    }
    qint64 lengthOf(int code) const {
        return code < (1 << rootSize_) ? 1 : lengths_[std::size_t(code)];
    }

    int rootSize_;
    int codeSize_ = 0;
    int next_ = 0;
    int previous_ = -1;
    quint32 bits_ = 0;
    int bitCount_ = 0;
    qint64 pixels_ = 0;
    bool ended_ = false;
    bool corrupt_ = false;
    std::array<qint64, 4096> lengths_{};
};

} // namespace

void FileReader::take(char* into, qint64 count, const char* what) {
    // The length is checked before any copy, so a cut file fails naming the part that was being
    // read.
    if (count > left())
        failDamaged(
            QStringLiteral("le fichier s'arrête avant la fin %1").arg(QString::fromUtf8(what)));
    while (count > 0) {
        if (buffered_ == used_)
            refill();
        const qint64 part = std::min(count, buffered_ - used_);
        std::memcpy(into, buffer_.data() + used_, std::size_t(part));
        into += part;
        count -= part;
        used_ += part;
        position_ += part;
    }
}

void FileReader::refill() {
    if (cancel_->load(std::memory_order_relaxed))
        failCancelled();
    buffer_.resize(1 << 16);
    // The window is filled from the current position, so used_ starts again at 0.
    const qint64 got = readFileAt(fd_, buffer_.data(), position_, qint64(buffer_.size()));
    // take has already checked the size, so getting nothing here means a read error or a file that
    // shrank.
    if (got <= 0)
        failDamaged(QStringLiteral("le fichier n'a pas pu être lu jusqu'au bout"));
    buffered_ = got;
    used_ = 0;
}

void checkGifBlocksToTrailer(FileReader& file) {
    for (;;) {
        const quint8 introducer = file.byte("d'un bloc GIF");
        if (introducer == 0x3B)
            return;
        if (introducer == 0x21) {
            // The extension's label byte is not looked at: every extension is skipped the same
            // way.
            file.byte("d'une extension GIF");
            skipSubBlocks(file, "d'une extension GIF");
            continue;
        }
        if (introducer != 0x2C)
            failDamaged(QStringLiteral("bloc GIF inconnu à l'octet %1").arg(file.position() - 1));
        char descriptor[9];
        file.take(descriptor, 9, "d'une image GIF");
        const qint64 width = qFromLittleEndian<quint16>(descriptor + 4);
        const qint64 height = qFromLittleEndian<quint16>(descriptor + 6);
        const quint8 flags = quint8(descriptor[8]);
        // Bit 0x80 announces a local table of 2 << (flags & 7) entries, 3 bytes each: flags & 7 =
        // 7 gives 768 bytes.
        file.pass((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0, "de la palette GIF",
                  [](const char*, qint64) {});
        const int codeSize = file.byte("d'une image GIF");
        if (codeSize < 2 || codeSize > 11)
            failDamaged(QStringLiteral("image GIF aux codes invalides"));
        LzwCounter counter(codeSize);
        for (quint8 size = file.byte("d'une image GIF"); size != 0;
             size = file.byte("d'une image GIF"))
            file.pass(size, "d'une image GIF",
                      [&](const char* piece, qint64 count) { counter.feed(piece, count); });
        if (counter.corrupt())
            failDamaged(QStringLiteral("les données de l'image GIF sont altérées"));
        // Width and height are 16-bit, so their product cannot overflow; more pixels than the
        // frame needs are accepted.
        if (counter.pixels() < width * height)
            failDamaged(QStringLiteral("l'image GIF s'arrête avant son dernier pixel"));
    }
}

} // namespace quivel
