#include "picture/planar.h"

#include <algorithm>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quivel {
namespace {

qsizetype roundUp(qsizetype value, qsizetype multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Output pixels converted at a time: the buffers stay on the stack and in the first-level cache.
constexpr int Chunk = 256;

// Chroma columns [first - 1, first + count] of a row, the ones outside the plane repeating its
// edge sample as the upsampler does: the row's samples alone, or, with a neighbour row, three
// times the row's sample plus the neighbour's.
void edgeExtended(const uchar* __restrict row, const uchar* __restrict neighbour, int width,
                  int first, int count, qint16* __restrict out) {
    if (neighbour)
        for (int i = 0; i < count; ++i)
            out[i + 1] = qint16(3 * row[first + i] + neighbour[first + i]);
    else
        for (int i = 0; i < count; ++i)
            out[i + 1] = row[first + i];
    const auto at = [&](int c) { return qint16(neighbour ? 3 * row[c] + neighbour[c] : row[c]); };
    out[0] = first > 0 ? at(first - 1) : out[1];
    const int after = first + count;
    out[count + 1] = after < width ? at(after) : out[count];
}

// Two outputs for each of columns samples s[k + 1]: (3 s[k + 1] + s[k] + EvenBias) >> Shift,
// then the same with s[k + 2] and OddBias.
template <int Shift, int EvenBias, int OddBias>
void interleavedPairs(const qint16* __restrict sums, int columns, uchar* __restrict pairs) {
    int k = 0;
#ifdef __SSE2__
    const __m128i evenBias = _mm_set1_epi16(EvenBias);
    const __m128i oddBias = _mm_set1_epi16(OddBias);
    for (; k + 8 <= columns; k += 8) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k));
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k + 1));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k + 2));
        const __m128i three = _mm_add_epi16(here, _mm_add_epi16(here, here));
        const __m128i even =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(three, left), evenBias), Shift);
        const __m128i odd =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(three, right), oddBias), Shift);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(pairs + 2 * k),
            _mm_packus_epi16(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd)));
    }
#endif
    for (; k < columns; ++k) {
        pairs[2 * k] = uchar((3 * sums[k + 1] + sums[k] + EvenBias) >> Shift);
        pairs[2 * k + 1] = uchar((3 * sums[k + 1] + sums[k + 2] + OddBias) >> Shift);
    }
}

// libjpeg-turbo's h2v1 and h2v2 "fancy" upsampling: each output sample is 3/4 of its nearer input
// sample and 1/4 of the next one out (on both axes for h2v2), with its own rounding biases.
void upsampleRow(const PlanarYCbCr& planes, const uchar* plane, int y, int x, int count,
                 uchar* __restrict out) {
    const int width = planes.chromaWidth();
    const int row = y >> planes.chromaShiftY;
    const uchar* line = plane + row * planes.chromaStride;
    if (planes.chromaShiftX == 0) {
        std::copy(line + x, line + x + count, out);
        return;
    }
    const int first = x >> 1;
    const int columns = ((x + count - 1) >> 1) - first + 1;
    if (width <= 2) {
        // Too narrow for the triangle filter: libjpeg-turbo repeats each sample.
        for (int i = 0; i < count; ++i)
            out[i] = line[(x + i) >> 1];
        return;
    }
    qint16 sums[Chunk / 2 + 4];
    uchar pairs[Chunk + 2];
    if (planes.chromaShiftY == 0) {
        edgeExtended(line, nullptr, width, first, columns, sums);
        interleavedPairs<2, 1, 2>(sums, columns, pairs);
    } else {
        // An even row leans on the row above, an odd one on the row below; the picture's first and
        // last chroma rows stand in for the missing ones.
        const int other = std::clamp(y & 1 ? row + 1 : row - 1, 0, planes.chromaHeight() - 1);
        edgeExtended(line, plane + other * planes.chromaStride, width, first, columns, sums);
        interleavedPairs<4, 8, 7>(sums, columns, pairs);
    }
    std::copy(pairs + (x & 1), pairs + (x & 1) + count, out);
}

// jdcolor.c's tables, as the products they hold: FIX(c) = round(c * 2^16).
constexpr int CrToR = 91881;  // 1.40200
constexpr int CbToB = 116130; // 1.77200
constexpr int CrToG = 46802;  // 0.71414
constexpr int CbToG = 22554;  // 0.34414
constexpr int Half = 1 << 15;

void toRgb32(const uchar* __restrict luma, const uchar* __restrict cb, const uchar* __restrict cr,
             int count, QRgb* __restrict out) {
    int i = 0;
#ifdef __SSE2__
    // Eight pixels at a time in 16-bit lanes. Each factor above 2^15 is split into a multiple of
    // 2^16, which passes whole through the shift, and a remainder that fits a 16-bit multiplier:
    // 91881 = 2^16 + 26345, 116130 = 2 * 2^16 - 14942, -46802 = -2^16 + 18734. The products and
    // the rounding half then come from one multiply-add each, exactly as the scalar sums.
    const __m128i zero = _mm_setzero_si128();
    const __m128i centre = _mm_set1_epi16(128);
    const __m128i rFactors = _mm_set_epi16(16384, 26345, 16384, 26345, 16384, 26345, 16384, 26345);
    const __m128i bFactors =
        _mm_set_epi16(16384, -14942, 16384, -14942, 16384, -14942, 16384, -14942);
    const __m128i gFactors =
        _mm_set_epi16(18734, -22554, 18734, -22554, 18734, -22554, 18734, -22554);
    const __m128i two = _mm_set1_epi16(2);
    const __m128i half = _mm_set1_epi32(Half);
    const __m128i opaque = _mm_set1_epi8(char(0xff));
    // (a[k] * f0 + b[k] * f1 [+ bias]) >> 16 for the eight lanes, back in 16 bits.
    const auto products = [&](__m128i a, __m128i b, __m128i factors, __m128i bias) {
        const __m128i low = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), factors), bias), 16);
        const __m128i high = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), factors), bias), 16);
        return _mm_packs_epi32(low, high);
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i y =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + i)), zero);
        const __m128i u = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i)), zero),
            centre);
        const __m128i v = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i)), zero),
            centre);
        const __m128i r = _mm_add_epi16(_mm_add_epi16(y, v), products(v, two, rFactors, zero));
        const __m128i b =
            _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(u, u)), products(u, two, bFactors, zero));
        const __m128i g = _mm_add_epi16(_mm_sub_epi16(y, v), products(u, v, gFactors, half));
        // Saturating packs clamp to 0…255; then B, G, R, A in memory order.
        const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
        const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(bg, ra));
    }
#endif
    for (; i < count; ++i) {
        const int y = luma[i];
        const int u = cb[i] - 128;
        const int v = cr[i] - 128;
        const int r = std::clamp(y + ((CrToR * v + Half) >> 16), 0, 255);
        const int g = std::clamp(y + ((Half - CbToG * u - CrToG * v) >> 16), 0, 255);
        const int b = std::clamp(y + ((CbToB * u + Half) >> 16), 0, 255);
        out[i] = 0xff000000u | QRgb(r << 16) | QRgb(g << 8) | QRgb(b);
    }
}

} // namespace

qint64 PlanarYCbCr::sizeInBytes() const {
    return qint64(lumaStride) * lumaRows + 2 * qint64(chromaStride) * chromaRows;
}

qint64 planarBytes(QSize size, int chromaShiftX, int chromaShiftY) {
    const qint64 lumaStride = roundUp(size.width(), 8 << chromaShiftX);
    const qint64 lumaRows = roundUp(size.height(), 8 << chromaShiftY);
    return lumaStride * lumaRows + 2 * (lumaStride >> chromaShiftX) * (lumaRows >> chromaShiftY);
}

std::shared_ptr<PlanarYCbCr> allocatePlanes(QSize size, int chromaShiftX, int chromaShiftY) {
    auto planes = std::make_shared<PlanarYCbCr>();
    planes->size = size;
    planes->chromaShiftX = chromaShiftX;
    planes->chromaShiftY = chromaShiftY;
    planes->lumaStride = roundUp(size.width(), 8 << chromaShiftX);
    planes->lumaRows = int(roundUp(size.height(), 8 << chromaShiftY));
    planes->chromaStride = planes->lumaStride >> chromaShiftX;
    planes->chromaRows = planes->lumaRows >> chromaShiftY;
    planes->storage.reset(new uchar[std::size_t(planes->sizeInBytes())]);
    planes->luma = planes->storage.get();
    planes->cb = planes->luma + planes->lumaStride * planes->lumaRows;
    planes->cr = planes->cb + planes->chromaStride * planes->chromaRows;
    return planes;
}

void planarRowToRgb32(const PlanarYCbCr& planes, int y, int x, int count, QRgb* out) {
    const uchar* luma = planes.luma + y * planes.lumaStride;
    uchar cb[Chunk];
    uchar cr[Chunk];
    for (int done = 0; done < count; done += Chunk) {
        const int n = std::min(Chunk, count - done);
        upsampleRow(planes, planes.cb, y, x + done, n, cb);
        upsampleRow(planes, planes.cr, y, x + done, n, cr);
        toRgb32(luma + x + done, cb, cr, n, out + done);
    }
}

} // namespace quivel
