#pragma once
// A colour JPEG held as its decoder gives it: the full-size luma plane and the two chroma planes at
// their coded resolution, 1.5 bytes a pixel for the common 4:2:0 instead of 4. Pixels become RGB
// only where they are looked at, through planarRowToRgb32, which gives what libjpeg-turbo's own
// RGB decode gives, to the bit.

#include <QRgb>
#include <QSize>
#include <QtGlobal>
#include <memory>

namespace quivel {

struct PlanarYCbCr {
    QSize size;
    // 1 when the chroma planes hold half the columns (rows) of the picture, else 0.
    int chromaShiftX = 0;
    int chromaShiftY = 0;
    // Each plane is padded to whole blocks of the coded picture (a multiple of 16 luma pixels on a
    // subsampled axis, 8 otherwise), as the decoder writes them.
    qsizetype lumaStride = 0;
    qsizetype chromaStride = 0;
    int lumaRows = 0;
    int chromaRows = 0;
    uchar* luma = nullptr;
    uchar* cb = nullptr;
    uchar* cr = nullptr;
    std::unique_ptr<uchar[]> storage;

    // The chroma planes' meaningful sides: the picture's, halved and rounded up where subsampled.
    int chromaWidth() const { return (size.width() + chromaShiftX) >> chromaShiftX; }
    int chromaHeight() const { return (size.height() + chromaShiftY) >> chromaShiftY; }
    qint64 sizeInBytes() const;
};

// The bytes planes of this picture size and subsampling take, padding included.
qint64 planarBytes(QSize size, int chromaShiftX, int chromaShiftY);

// Planes of this size and subsampling, their samples not yet set; throws std::bad_alloc when there
// is no room for them.
std::shared_ptr<PlanarYCbCr> allocatePlanes(QSize size, int chromaShiftX, int chromaShiftY);

// Columns [x, x + count) of picture row y (all inside the picture) as QImage's 32-bit RGB: the
// chroma upsampled by libjpeg-turbo's "fancy" triangle filter (its plain replication on a chroma
// plane at most 2 samples wide), then its integer YCbCr to RGB arithmetic.
void planarRowToRgb32(const PlanarYCbCr& planes, int y, int x, int count, QRgb* out);

// Starts fetching into the cache what planarRowToRgb32(planes, y, x, count) will read, so that a
// drawing whose rows lie far apart in the planes does not wait on memory at the start of each.
void prefetchPlanarRow(const PlanarYCbCr& planes, int y, int x, int count);

// The widest vector instructions planarRowToRgb32 uses: by default the widest the processor has.
// Every width gives the same pixels; choosing a narrower one lets them be compared.
enum class VectorWidth { None, Sse2, Avx2 };
VectorWidth conversionVectors();
// Uses at most widest from now on, within what the processor has; returns the width chosen.
VectorWidth setConversionVectors(VectorWidth widest);

} // namespace quivel
