#include "picture/planar.h"

#include "picture/picture.h"
#include "support/coded_jpeg.h"
#include "support/forced_jpeg_bands.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace quivel::testing {
namespace {

// A colour JPEG is kept as its coded planes; every pixel read from them, and every reduction built
// from them as the rows arrive, is what libjpeg-turbo's RGB decode gives, edges and bands included.
TEST(PlanarPicture, AColourJpegKeptAsPlanesGivesLibjpegsRgbDecode) {
    QTemporaryDir dir;
    for (const JpegLayout& layout : jpegLayouts()) {
        SCOPED_TRACE(layout.name);
        const QString path = writeJpeg(QDir(dir.path()), layout);
        if (layout.bands > 1) {
            const ForcedJpegBands forced(layout.bands);
            EXPECT_EQ(decodingBands(path), layout.bands);
        }
        const std::shared_ptr<const Picture> picture = layoutPicture(path, layout);
        ASSERT_TRUE(picture->planes);
        EXPECT_TRUE(picture->image.isNull());
        const auto reference = rgbPicture(path);
        ASSERT_EQ(picture->size(), layout.size);
        ASSERT_EQ(reference->image.size(), layout.size);

        const QImage whole = regionOf(*picture, picture->rect());
        EXPECT_EQ(whole.format(), QImage::Format_RGB32);
        EXPECT_TRUE(whole == reference->image);
        const int w = layout.size.width();
        const int h = layout.size.height();
        // From odd columns and rows, and reaching past the picture on every side: clipped.
        for (const QRect rect : {QRect(1, 1, 5, 3), QRect(w / 2 + 1, h / 3, w / 3 + 2, h / 2 + 1),
                                 QRect(w - 3, h - 2, 10, 10), QRect(-4, -4, 6, 7)}) {
            SCOPED_TRACE(::testing::Message() << "rect " << rect.x() << "," << rect.y());
            const QRect inside = rect & picture->rect();
            EXPECT_TRUE(regionOf(*picture, rect) ==
                        (inside.isEmpty() ? QImage() : reference->image.copy(inside)));
        }
        EXPECT_TRUE(regionOf(*picture, QRect(w, 0, 3, 3)).isNull());
        EXPECT_TRUE(regionOf(*reference, QRect(w, 0, 3, 3)).isNull());

        EXPECT_EQ(picture->reductions, reference->reductions);
        qint64 held = picture->sizeInBytes();
        for (const QImage& level : picture->reductions)
            held += level.sizeInBytes();
        EXPECT_GE(estimatedLoadBytes(path), held);
    }
}

// What a 4:2:0 picture costs: a byte of luma a pixel and a quarter byte each of Cb and Cr, the
// padding to whole 16-pixel blocks apart; the load's count is that, not 4 bytes a pixel.
TEST(PlanarPicture, A420PictureHoldsOneAndAHalfBytesAPixel) {
    struct Case {
        QSize size;
        int shiftX;
        int shiftY;
        qint64 bytes;
    };
    const Case cases[] = {
        {{16000, 12000}, 1, 1, qint64(16000) * 12000 * 3 / 2},
        {{24000, 17000}, 1, 1, qint64(24000) * 17008 * 3 / 2},
        {{17, 9}, 1, 1, 32 * 16 + 2 * 16 * 8},
        {{17, 9}, 1, 0, 32 * 16 + 2 * 16 * 16},
        {{17, 9}, 0, 0, 3 * 24 * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width() << " x " << c.size.height());
        EXPECT_EQ(planarBytes(c.size, c.shiftX, c.shiftY), c.bytes);
        if (c.bytes < (1 << 20)) {
            EXPECT_EQ(allocatePlanes(c.size, c.shiftX, c.shiftY)->sizeInBytes(), c.bytes);
        }
    }
}

// Every vector width converts a row to the same pixels as the plain scalar code: planes of random
// samples (so that the colour arithmetic saturates often), every subsampling, short runs from every
// column near the planes' edges and runs longer than the conversion's working chunk.
TEST(PlanarPicture, EveryVectorWidthConvertsARowAsTheScalarCodeDoes) {
    struct Case {
        QSize size;
        int shiftX;
        int shiftY;
    };
    const Case cases[] = {
        {{77, 9}, 1, 1},  {{76, 8}, 1, 1}, {{61, 5}, 1, 0}, {{43, 4}, 0, 0},
        {{600, 3}, 1, 1}, {{3, 3}, 1, 1},  {{2, 2}, 1, 0},  {{1, 1}, 1, 1},
    };
    struct Restore {
        VectorWidth width = conversionVectors();
        ~Restore() { setConversionVectors(width); }
    } restore;
    std::mt19937 random(19);
    std::uniform_int_distribution<int> sample(0, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.size.width() << " x " << c.size.height() << ", " << c.shiftX << c.shiftY);
        const auto planes = allocatePlanes(c.size, c.shiftX, c.shiftY);
        for (qint64 i = 0; i < planes->sizeInBytes(); ++i)
            planes->storage[std::size_t(i)] = uchar(sample(random));
        const int w = c.size.width();
        // Runs of 1 to 40 pixels from the first columns and ending at the last ones, and whole
        // rows.
        std::vector<std::pair<int, int>> runs;
        for (int count = 1; count <= std::min(40, w); ++count)
            for (const int x : {0, 1, 2, 3, w / 2 - 1, w - count - 1, w - count})
                if (x >= 0 && x + count <= w)
                    runs.emplace_back(x, count);
        runs.emplace_back(0, w);
        runs.emplace_back(std::min(1, w - 1), w - std::min(1, w - 1));
        for (int y = 0; y < c.size.height(); ++y)
            for (const auto& [x, count] : runs) {
                std::vector<QRgb> scalar(std::size_t(count) + 1, 0u);
                ASSERT_EQ(setConversionVectors(VectorWidth::None), VectorWidth::None);
                planarRowToRgb32(*planes, y, x, count, scalar.data());
                EXPECT_EQ(scalar.back(), 0u);
                for (const VectorWidth width : {VectorWidth::Sse2, VectorWidth::Avx2}) {
                    if (setConversionVectors(width) != width)
                        continue;
                    std::vector<QRgb> vector(std::size_t(count) + 1, 0u);
                    planarRowToRgb32(*planes, y, x, count, vector.data());
                    ASSERT_EQ(vector, scalar) << "row " << y << ", columns " << x << " + " << count
                                              << ", width " << int(width);
                }
            }
    }
}

} // namespace
} // namespace quivel::testing
