#include "picture/planar.h"

#include "picture/picture.h"
#include "support/coded_jpeg.h"
#include "support/forced_jpeg_bands.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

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

} // namespace
} // namespace quivel::testing
