/*
 * Builds a one-frame GIF89a file byte by byte from a GifLayout: the screen descriptor, the
 * optional global table, an optional graphic control extension, the image descriptor, the optional
 * local table, then LZW data and any extra bytes. inFileOrder puts the rows in interlaced order
 * when asked. gifImageData runs an LZW encoder whose code width follows a decoder's table, and
 * gifCodes packs the variable-width codes from the least significant bit up. Palette colours come
 * from two fixed formulas, so tests can compute the pixels they expect.
 */
#include "support/gif_file.h"

#include <QtEndian>
#include <algorithm>
#include <stdexcept>

namespace quivel::testing {
namespace {

// Little-endian, as GIF stores 16-bit fields: 300 is written as 0x2c, then 0x01.
void appendShort(QByteArray& bytes, int value) {
    bytes.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}

// No table for 0 bits.
void appendTable(QByteArray& bytes, int bits, QRgb (*colour)(int)) {
    // Writes three bytes per entry and 2^bits entries, so 2 bits give 12 bytes.
    for (int i = 0; bits > 0 && i < (1 << bits); ++i)
        bytes.append(char(qRed(colour(i))))
            .append(char(qGreen(colour(i))))
            .append(char(qBlue(colour(i))));
}

// The flag bits that declare a table of 2^bits colours.
int tableFlags(int bits) {
    // Bit 7 says a table is present and the low three bits hold its size minus one: 8 bits give
    // 0x87.
    return bits > 0 ? 0x80 | (bits - 1) : 0;
}

// Rows in the order an interlaced file stores them.
std::vector<unsigned char> inFileOrder(const GifLayout& layout) {
    if (!layout.interlaced)
        return layout.indices;
    const int width = layout.frame.width();
    const int height = layout.frame.height();
    std::vector<unsigned char> ordered;
    // The interlace passes as (first row, step): rows 0, 8, 16…, then 4, 12…, then 2, 6…, then
    // every odd row.
    const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& [first, step] : passes)
        for (int y = first; y < height; y += step)
            ordered.insert(ordered.end(), layout.indices.begin() + qsizetype(y) * width,
                           layout.indices.begin() + qsizetype(y + 1) * width);
    return ordered;
}

} // namespace

QRgb globalGifColour(int index) {
    return qRgb((index * 37 + 11) & 0xff, (255 - index * 11) & 0xff, (index * 73 + 5) & 0xff);
}

QRgb localGifColour(int index) {
    return qRgb((255 - index * 3) & 0xff, (index * 5) & 0xff, (index * 17 + 100) & 0xff);
}

std::vector<unsigned char> gifIndices(QSize size, int count) {
    std::vector<unsigned char> indices;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            indices.push_back((unsigned char)(((x / 3) * 7 + y * 5 + ((x * y) >> 4)) % count));
    return indices;
}

QByteArray gifCodes(const std::vector<std::pair<int, int>>& codesAndWidths) {
    QByteArray bytes;
    quint32 bits = 0;
    int count = 0;
    for (const auto& [code, width] : codesAndWidths) {
        // New bits go above those still pending, and whole bytes leave from the low end. A 3-bit
        // code 5 followed by a 6-bit code 1 gives bits 13 and count 9; byte 0x0d goes out and 1
        // bit stays pending.
        bits |= quint32(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8)
            bytes.append(char(bits & 0xff));
    }
    // The last partial byte is padded with zero bits.
    if (count > 0)
        bytes.append(char(bits & 0xff));
    return bytes;
}

QByteArray gifImageData(const std::vector<unsigned char>& indices, int codeBits) {
    // The clear code is 2^codeBits, the end code is clear+1 and the first free code is clear+2.
    // With 2 bits these are 4, 5 and 6.
    const int clear = 1 << codeBits;
    std::vector<std::pair<int, int>> codes;
    // The encoder's table: the code of each string extended by one index, valid when made since
    // the last clear code.
    std::vector<int> extended(std::size_t(4096) << codeBits, -1);
    // Each entry is stamped with the clear count it was made under, so a clear makes old entries
    // stale without wiping the tables.
    std::vector<int> madeAfterClear(extended.size(), -1);
    int clears = 0;
    int next = clear + 2;
    // The decoder's table is one entry behind the encoder's, and its code size follows it.
    int decoderNext = clear + 2;
    int width = codeBits + 1;
    bool first = true;
    const auto put = [&](int code) {
        codes.emplace_back(code, width);
        // The first code after a clear adds no decoder entry; every later code adds one. When
        // decoderNext reaches 2^width, the width grows, up to 12 bits. With 2-bit roots the width
        // starts at 3 and becomes 4 when decoderNext hits 8.
        if (!first && decoderNext < 4096 && ++decoderNext >= (1 << width) && width < 12)
            ++width;
        first = false;
    };
    const auto clearTables = [&] {
        codes.emplace_back(clear, width);
        ++clears;
        next = decoderNext = clear + 2;
        width = codeBits + 1;
        first = true;
    };
    clearTables();
    int string = -1;
    for (const unsigned char index : indices) {
        if (index >= clear)
            throw std::invalid_argument("an index the LZW roots do not hold");
        if (string < 0) {
            string = index;
            continue;
        }
        const std::size_t slot = (std::size_t(string) << codeBits) + index;
        // The string extended by this index is already coded, so the encoder keeps extending it.
        if (madeAfterClear[slot] == clears) {
            string = extended[slot];
            continue;
        }
        put(string);
        extended[slot] = next++;
        madeAfterClear[slot] = clears;
        string = index;
        // Once the encoder has used code 4095, the pending string is sent and a clear code resets
        // both tables and the width.
        if (next == 4096) {
            put(string);
            string = -1;
            clearTables();
        }
    }
    if (string >= 0)
        put(string);
    codes.emplace_back(clear + 1, width);
    const QByteArray packed = gifCodes(codes);
    QByteArray data(1, char(codeBits));
    // Data goes in sub-blocks of at most 255 bytes, each led by its length; the appended zero byte
    // is the empty block that ends the data.
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        data.append(char(block.size())).append(block);
    }
    return data.append('\0');
}

QByteArray gifFile(const GifLayout& layout) {
    const QSize screen = layout.screen.isValid() ? layout.screen : layout.frame;
    QByteArray gif("GIF89a");
    appendShort(gif, screen.width());
    appendShort(gif, screen.height());
    gif.append(char(tableFlags(layout.globalBits))).append(char(layout.background)).append('\0');
    appendTable(gif, layout.globalBits, &globalGifColour);
    // A graphic control extension with only the transparency flag set, no delay, and the given
    // index.
    if (layout.transparent >= 0)
        gif.append(QByteArray("!\xf9\x04\x01\0\0", 6))
            .append(char(layout.transparent))
            .append('\0');
    gif.append(',');
    appendShort(gif, layout.frameAt.x());
    appendShort(gif, layout.frameAt.y());
    appendShort(gif, layout.frame.width());
    appendShort(gif, layout.frame.height());
    // 0x40 is the descriptor's interlace flag.
    gif.append(char(tableFlags(layout.localBits) | (layout.interlaced ? 0x40 : 0)));
    appendTable(gif, layout.localBits, &localGifColour);
    const int tableBits = layout.localBits > 0 ? layout.localBits : layout.globalBits;
    // GIF's minimum code size is 2, so a 1-bit table still uses 2-bit roots.
    const int codeBits = layout.codeBits > 0 ? layout.codeBits : std::max(2, tableBits);
    gif.append(gifImageData(inFileOrder(layout), codeBits));
    gif.append(layout.afterFrame);
    if (layout.trailer)
        gif.append(';');
    return gif;
}

} // namespace quivel::testing
