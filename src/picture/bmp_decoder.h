#pragma once
// What Qt's BMP reader does not do right: the size of a top-down BMP (a negative height),
// run-length compressed BMPs whose codes skip pixels, and uncompressed ones cut short; and what
// it does whole that can be shown row by row.

#include "picture/decoder.h"

#include <QByteArray>
#include <optional>

namespace quivel {

struct BmpHeader {
    QSize size;           // both sides positive
    bool topDown = false; // rows stored from the top
    int bitCount = 0;
    quint32 compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    qint64 infoSize = 0;     // the info header's own length
    qint64 dataOffset = 0;
    int paletteEntries = 0;

    bool isRunLength() const { return compression == 1 || compression == 2; }
    // Bytes the pixels take in an uncompressed file; 0 when compressed.
    qint64 uncompressedBytes() const;
};

// The header of a file that starts with "BM"; nullopt when head is too short to tell or the
// header is one only Qt's reader knows (the old 12-byte one).
std::optional<BmpHeader> readBmpHeader(const QByteArray& head);

// Pixels skipped by the codes (moves, early ends of line or of picture) take the palette's first
// colour, as on Windows.
std::unique_ptr<PictureDecoder> runLengthBmpDecoder(const PictureFile& file,
                                                    const BmpHeader& header);

// Uncompressed files of 24 bits or 8 (a palette) a pixel, read from the picture's top row down
// whichever way the file stores its rows, so that they are told as they are decoded; nullptr for
// the other kinds.
std::unique_ptr<PictureDecoder> uncompressedBmpDecoder(const PictureFile& file,
                                                       const BmpHeader& header);

} // namespace quivel
