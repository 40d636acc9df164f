#pragma once
// GIF files written at test time: Qt reads GIF but does not write it. A real LZW encoder, with
// the code size growing as a decoder's table does and a clear code when the table is full.

#include <QByteArray>
#include <QPoint>
#include <QRgb>
#include <QSize>
#include <vector>

namespace quivel::testing {

struct GifLayout {
    QSize frame;
    // One palette index a pixel, row after row from the top, whatever the order in the file.
    std::vector<unsigned char> indices;
    int globalBits = 8;           // the global table holds 2^globalBits colours; 0 for none
    int localBits = 0;            // the frame's own table, likewise
    QSize screen = QSize(-1, -1); // invalid: the frame's size
    QPoint frameAt;
    int background = 0;
    int transparent = -1; // an index a graphic control extension makes transparent
    bool interlaced = false;
    int codeBits = 0; // the LZW roots' size; 0 for the table's, at least 2
    // Bytes between the frame's data and the trailer, and whether the trailer follows.
    QByteArray afterFrame;
    bool trailer = true;
};

// The colours of the tables gifFile writes.
QRgb globalGifColour(int index);
QRgb localGifColour(int index);

// Indices different in every row and column, below count.
std::vector<unsigned char> gifIndices(QSize size, int count);

// The LZW code size byte, then the codes of indices in sub-blocks, then the empty one.
QByteArray gifImageData(const std::vector<unsigned char>& indices, int codeBits);

// Bytes of the raw codes, each of the width given, packed as GIF packs them.
QByteArray gifCodes(const std::vector<std::pair<int, int>>& codesAndWidths);

QByteArray gifFile(const GifLayout& layout);

} // namespace quivel::testing
