#include "picture/planar.h"

#include <algorithm>
#include <atomic>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUIVEL_X86 1
#endif

namespace quivel {
namespace {

qsizetype roundUp(qsizetype value, qsizetype multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Output pixels converted at a time: the buffers stay on the stack and in the first-level cache.
constexpr int Chunk = 256;

// Each stage below is a scalar loop that the vector bodies run ahead of: a body converts what
// fits its width from index i on and returns where it stopped, and the scalar loop ends the
// row, so every width gives the scalar code's bytes.

// out[i] for i in [0, count): with a neighbour row, three times the row's sample plus the
// neighbour's (the vertical half of the triangle filter), else the row's sample.
#ifdef __SSE2__
int columnSumsSse2(const uchar* row, const uchar* neighbour, int count, qint16* out, int i) {
    const __m128i zero = _mm_setzero_si128();
    const auto widened = [&](const uchar* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    for (; i + 8 <= count; i += 8) {
        __m128i sums = widened(row + i);
        if (neighbour)
            sums = _mm_add_epi16(_mm_add_epi16(sums, _mm_add_epi16(sums, sums)),
                                 widened(neighbour + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sums);
    }
    return i;
}
#endif

#ifdef QUIVEL_X86
#define QUIVEL_AVX2 __attribute__((target("avx2")))

// Sixteen bytes from p widened to 16-bit lanes.
QUIVEL_AVX2 __m256i widenedAvx2(const uchar* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

QUIVEL_AVX2 int columnSumsAvx2(const uchar* row, const uchar* neighbour, int count, qint16* out,
                               int i) {
    for (; i + 16 <= count; i += 16) {
        __m256i sums = widenedAvx2(row + i);
        if (neighbour)
            sums = _mm256_add_epi16(_mm256_add_epi16(sums, _mm256_add_epi16(sums, sums)),
                                    widenedAvx2(neighbour + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sums);
    }
    return i;
}
#endif

template <VectorWidth V>
void columnSums(const uchar* row, const uchar* neighbour, int count, qint16* out) {
    int i = 0;
#ifdef QUIVEL_X86
    if constexpr (V == VectorWidth::Avx2)
        i = columnSumsAvx2(row, neighbour, count, out, i);
#endif
#ifdef __SSE2__
    if constexpr (V != VectorWidth::None)
        i = columnSumsSse2(row, neighbour, count, out, i);
#endif
    for (; i < count; ++i)
        out[i] = qint16(neighbour ? 3 * row[i] + neighbour[i] : row[i]);
}

// Chroma columns [first - 1, first + count] of a row (count >= 1), the ones outside the plane
// repeating its edge sample as the upsampler does.
template <VectorWidth V>
void edgeExtended(const uchar* row, const uchar* neighbour, int width, int first, int count,
                  qint16* out) {
    columnSums<V>(row + first, neighbour ? neighbour + first : nullptr, count, out + 1);
    const auto at = [&](int c) { return qint16(neighbour ? 3 * row[c] + neighbour[c] : row[c]); };
    out[0] = at(std::max(first - 1, 0));
    out[count + 1] = at(std::min(first + count, width - 1));
}

// The triangle filter's horizontal half, as rounding parameters: the even output of each pair
// leans on the sample to its left, the odd one on the sample to its right.
struct Rounding {
    int shift;
    int evenBias;
    int oddBias;
};

// Two outputs for each of columns samples s[k + 1]: (3 s[k + 1] + s[k] + evenBias) >> shift,
// then the same with s[k + 2] and oddBias.
#ifdef __SSE2__
int interleavedPairsSse2(const qint16* sums, int columns, Rounding rounding, uchar* pairs, int k) {
    const __m128i evenBias = _mm_set1_epi16(qint16(rounding.evenBias));
    const __m128i oddBias = _mm_set1_epi16(qint16(rounding.oddBias));
    const __m128i shift = _mm_cvtsi32_si128(rounding.shift);
    for (; k + 8 <= columns; k += 8) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k));
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k + 1));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k + 2));
        const __m128i three = _mm_add_epi16(here, _mm_add_epi16(here, here));
        const __m128i even =
            _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(three, left), evenBias), shift);
        const __m128i odd =
            _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(three, right), oddBias), shift);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(pairs + 2 * k),
            _mm_packus_epi16(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd)));
    }
    return k;
}
#endif

#ifdef QUIVEL_X86
QUIVEL_AVX2 int interleavedPairsAvx2(const qint16* sums, int columns, Rounding rounding,
                                     uchar* pairs, int k) {
    const __m256i evenBias = _mm256_set1_epi16(qint16(rounding.evenBias));
    const __m256i oddBias = _mm256_set1_epi16(qint16(rounding.oddBias));
    const __m128i shift = _mm_cvtsi32_si128(rounding.shift);
    for (; k + 16 <= columns; k += 16) {
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k));
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k + 1));
        const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k + 2));
        const __m256i three = _mm256_add_epi16(here, _mm256_add_epi16(here, here));
        const __m256i even =
            _mm256_srl_epi16(_mm256_add_epi16(_mm256_add_epi16(three, left), evenBias), shift);
        const __m256i odd =
            _mm256_srl_epi16(_mm256_add_epi16(_mm256_add_epi16(three, right), oddBias), shift);
        // The unpacks and the pack work within each 128-bit half, which keeps the order: the
        // first half holds the pairs of columns 0 to 7, the second those of 8 to 15.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + 2 * k),
                            _mm256_packus_epi16(_mm256_unpacklo_epi16(even, odd),
                                                _mm256_unpackhi_epi16(even, odd)));
    }
    return k;
}
#endif

template <VectorWidth V>
void interleavedPairs(const qint16* sums, int columns, Rounding rounding, uchar* pairs) {
    int k = 0;
#ifdef QUIVEL_X86
    if constexpr (V == VectorWidth::Avx2)
        k = interleavedPairsAvx2(sums, columns, rounding, pairs, k);
#endif
#ifdef __SSE2__
    if constexpr (V != VectorWidth::None)
        k = interleavedPairsSse2(sums, columns, rounding, pairs, k);
#endif
    for (; k < columns; ++k) {
        pairs[2 * k] = uchar((3 * sums[k + 1] + sums[k] + rounding.evenBias) >> rounding.shift);
        pairs[2 * k + 1] =
            uchar((3 * sums[k + 1] + sums[k + 2] + rounding.oddBias) >> rounding.shift);
    }
}

// libjpeg-turbo's h2v1 and h2v2 "fancy" upsampling: each output sample is 3/4 of its nearer input
// sample and 1/4 of the next one out (on both axes for h2v2), with its own rounding biases.
template <VectorWidth V>
void upsampleRow(const PlanarYCbCr& planes, const uchar* plane, int y, int x, int count,
                 uchar* out) {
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
        edgeExtended<V>(line, nullptr, width, first, columns, sums);
        interleavedPairs<V>(sums, columns, {2, 1, 2}, pairs);
    } else {
        // An even row leans on the row above, an odd one on the row below; the picture's first and
        // last chroma rows stand in for the missing ones.
        const int other = std::clamp(y & 1 ? row + 1 : row - 1, 0, planes.chromaHeight() - 1);
        edgeExtended<V>(line, plane + other * planes.chromaStride, width, first, columns, sums);
        interleavedPairs<V>(sums, columns, {4, 8, 7}, pairs);
    }
    std::copy(pairs + (x & 1), pairs + (x & 1) + count, out);
}

// jdcolor.c's tables, as the products they hold: FIX(c) = round(c * 2^16).
constexpr int CrToR = 91881;  // 1.40200
constexpr int CbToB = 116130; // 1.77200
constexpr int CrToG = 46802;  // 0.71414
constexpr int CbToG = 22554;  // 0.34414
constexpr int Half = 1 << 15;

// The vector bodies work on 16-bit lanes. Each factor above 2^15 is split into a multiple of
// 2^16, which passes whole through the shift, and a remainder that fits a 16-bit multiplier:
// 91881 = 2^16 + 26345, 116130 = 2 * 2^16 - 14942, -46802 = -2^16 + 18734. The products and the
// rounding half then come from one multiply-add each, exactly as the scalar sums: the red and blue
// remainders are paired with 2 * 16384 = Half.
constexpr qint16 CrToRRest = 26345;
constexpr qint16 CbToBRest = -14942;
constexpr qint16 CrToGRest = 18734;
constexpr qint16 HalfOfTwo = 16384;

#ifdef __SSE2__
int toRgb32Sse2(const uchar* luma, const uchar* cb, const uchar* cr, int count, QRgb* out, int i) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i centre = _mm_set1_epi16(128);
    const auto pairOf = [](qint16 low, qint16 high) {
        return _mm_set1_epi32(int(quint32(quint16(high)) << 16 | quint16(low)));
    };
    const __m128i rFactors = pairOf(CrToRRest, HalfOfTwo);
    const __m128i bFactors = pairOf(CbToBRest, HalfOfTwo);
    const __m128i gFactors = pairOf(-CbToG, CrToGRest);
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
    const auto widened = [&](const uchar* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i y = widened(luma + i);
        const __m128i u = _mm_sub_epi16(widened(cb + i), centre);
        const __m128i v = _mm_sub_epi16(widened(cr + i), centre);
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
    return i;
}
#endif

#ifdef QUIVEL_X86
QUIVEL_AVX2 __m256i pairOfAvx2(qint16 low, qint16 high) {
    return _mm256_set1_epi32(int(quint32(quint16(high)) << 16 | quint16(low)));
}

// As in the SSE2 body; the unpacks and packs work within each 128-bit half, so lanes 0 to 7 stay
// in the first half and 8 to 15 in the second.
QUIVEL_AVX2 __m256i productsAvx2(__m256i a, __m256i b, __m256i factors, __m256i bias) {
    const __m256i low = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), factors), bias), 16);
    const __m256i high = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), factors), bias), 16);
    return _mm256_packs_epi32(low, high);
}

QUIVEL_AVX2 int toRgb32Avx2(const uchar* luma, const uchar* cb, const uchar* cr, int count,
                            QRgb* out, int i) {
    const __m256i centre = _mm256_set1_epi16(128);
    const __m256i rFactors = pairOfAvx2(CrToRRest, HalfOfTwo);
    const __m256i bFactors = pairOfAvx2(CbToBRest, HalfOfTwo);
    const __m256i gFactors = pairOfAvx2(-CbToG, CrToGRest);
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(Half);
    const __m256i opaque = _mm256_set1_epi8(char(0xff));
    for (; i + 16 <= count; i += 16) {
        const __m256i y = widenedAvx2(luma + i);
        const __m256i u = _mm256_sub_epi16(widenedAvx2(cb + i), centre);
        const __m256i v = _mm256_sub_epi16(widenedAvx2(cr + i), centre);
        const __m256i r =
            _mm256_add_epi16(_mm256_add_epi16(y, v), productsAvx2(v, two, rFactors, zero));
        const __m256i b = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(u, u)),
                                           productsAvx2(u, two, bFactors, zero));
        const __m256i g =
            _mm256_add_epi16(_mm256_sub_epi16(y, v), productsAvx2(u, v, gFactors, half));
        const __m256i bg =
            _mm256_unpacklo_epi8(_mm256_packus_epi16(b, b), _mm256_packus_epi16(g, g));
        const __m256i ra = _mm256_unpacklo_epi8(_mm256_packus_epi16(r, r), opaque);
        // Pixels 0-3 | 8-11 and 4-7 | 12-15: their halves put back in order.
        const __m256i first = _mm256_unpacklo_epi16(bg, ra);
        const __m256i second = _mm256_unpackhi_epi16(bg, ra);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    return i;
}
#endif

template <VectorWidth V>
void toRgb32(const uchar* luma, const uchar* cb, const uchar* cr, int count, QRgb* out) {
    int i = 0;
#ifdef QUIVEL_X86
    if constexpr (V == VectorWidth::Avx2)
        i = toRgb32Avx2(luma, cb, cr, count, out, i);
#endif
#ifdef __SSE2__
    if constexpr (V != VectorWidth::None)
        i = toRgb32Sse2(luma, cb, cr, count, out, i);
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

template <VectorWidth V>
void rowToRgb32(const PlanarYCbCr& planes, int y, int x, int count, QRgb* out) {
    const uchar* luma = planes.luma + y * planes.lumaStride;
    uchar cb[Chunk];
    uchar cr[Chunk];
    for (int done = 0; done < count; done += Chunk) {
        const int n = std::min(Chunk, count - done);
        upsampleRow<V>(planes, planes.cb, y, x + done, n, cb);
        upsampleRow<V>(planes, planes.cr, y, x + done, n, cr);
        toRgb32<V>(luma + x + done, cb, cr, n, out + done);
    }
}

VectorWidth widestVectors() {
#ifdef QUIVEL_X86
    if (__builtin_cpu_supports("avx2"))
        return VectorWidth::Avx2;
#endif
#ifdef __SSE2__
    return VectorWidth::Sse2;
#else
    return VectorWidth::None;
#endif
}

std::atomic<VectorWidth> vectorsInUse{widestVectors()};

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
    switch (vectorsInUse.load(std::memory_order_relaxed)) {
    case VectorWidth::Avx2:
        rowToRgb32<VectorWidth::Avx2>(planes, y, x, count, out);
        break;
    case VectorWidth::Sse2:
        rowToRgb32<VectorWidth::Sse2>(planes, y, x, count, out);
        break;
    case VectorWidth::None:
        rowToRgb32<VectorWidth::None>(planes, y, x, count, out);
        break;
    }
}

void prefetchPlanarRow(const PlanarYCbCr& planes, int y, int x, int count) {
#ifdef __SSE2__
    constexpr int Line = 64;
    const auto fetch = [](const uchar* first, qsizetype bytes) {
        for (qsizetype i = 0; i < bytes + Line; i += Line)
            _mm_prefetch(reinterpret_cast<const char*>(first + std::min(i, bytes)), _MM_HINT_T0);
    };
    fetch(planes.luma + y * planes.lumaStride + x, count);
    const int row = y >> planes.chromaShiftY;
    const int other = std::clamp(y & 1 ? row + 1 : row - 1, 0, planes.chromaHeight() - 1);
    const int first = std::max((x >> planes.chromaShiftX) - 1, 0);
    const int last =
        std::min(((x + count - 1) >> planes.chromaShiftX) + 1, planes.chromaWidth() - 1);
    for (const uchar* plane : {planes.cb, planes.cr})
        for (const int r : {row, other})
            fetch(plane + r * planes.chromaStride + first, last - first);
#else
    Q_UNUSED(planes);
    Q_UNUSED(y);
    Q_UNUSED(x);
    Q_UNUSED(count);
#endif
}

VectorWidth conversionVectors() {
    return vectorsInUse.load();
}

VectorWidth setConversionVectors(VectorWidth widest) {
    const VectorWidth chosen = std::min(widest, widestVectors());
    vectorsInUse.store(chosen);
    return chosen;
}

} // namespace quivel
