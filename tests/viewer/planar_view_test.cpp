#include "picture/picture.h"
#include "support/coded_jpeg.h"
#include "viewer/loupe.h"
#include "viewer/picture_drawing.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

// The view of a colour JPEG kept as planes, at natural size, enlarged, reduced, and far reduced
// (through the reductions), drawn with and without the kept view, and the loupe over its corners
// and edges, all show what the same code shows of libjpeg-turbo's RGB decode.
TEST(PlanarView, DrawingsAndTheLoupeShowWhatLibjpegsRgbShows) {
    QTemporaryDir dir;
    const double zooms[] = {1.0, std::pow(1.1, 5), std::pow(1.1, -7), std::pow(1.1, -25)};
    QWidget parent;
    parent.resize(800, 600);
    Loupe planarLoupe(&parent);
    Loupe rgbLoupe(&parent);
    for (const JpegLayout& layout : jpegLayouts()) {
        SCOPED_TRACE(layout.name);
        const QString path = writeJpeg(QDir(dir.path()), layout);
        const std::shared_ptr<const Picture> planar = layoutPicture(path, layout);
        ASSERT_TRUE(planar->planes);
        const auto rgb = rgbPicture(path);
        const QSize natural = layout.size;
        for (const double zoom : zooms) {
            SCOPED_TRACE(::testing::Message() << "zoom " << zoom);
            const QSize displayed(std::max(1, int(std::lround(natural.width() * zoom))),
                                  std::max(1, int(std::lround(natural.height() * zoom))));
            const QRect all(QPoint(0, 0), displayed);
            EXPECT_TRUE(renderRegion(*planar, displayed, all) ==
                        renderRegion(*rgb, displayed, all));
            // A region from odd coordinates, as a scrolled view asks.
            const QRect part(displayed.width() / 3 + 1, displayed.height() / 5 + 1,
                             displayed.width() / 2 + 1, displayed.height() / 2 + 1);
            EXPECT_TRUE(renderRegion(*planar, displayed, part) ==
                        renderRegion(*rgb, displayed, part));

            const auto draw = [&](const Picture& picture) {
                QImage canvas(displayed, QImage::Format_RGB32);
                canvas.fill(Qt::magenta);
                QPainter painter(&canvas);
                DrawnView kept;
                drawPictureRegion(painter, picture, displayed, all);
                drawPictureRegion(painter, picture, displayed, part, &kept);
                drawPictureRegion(painter, picture, displayed, part.adjusted(2, 2, -2, -2), &kept);
                return canvas;
            };
            EXPECT_TRUE(draw(*planar) == draw(*rgb));
        }
        const int w = natural.width();
        const int h = natural.height();
        for (const QPoint pixel : {QPoint(0, 0), QPoint(w - 1, h - 1), QPoint(w / 2, 0),
                                   QPoint(0, h / 2 + 1), QPoint(w / 2 + 1, h / 2)}) {
            SCOPED_TRACE(::testing::Message() << "loupe at " << pixel.x() << "," << pixel.y());
            planarLoupe.showAt(*planar, pixel, QPoint(100, 100), parent.rect());
            rgbLoupe.showAt(*rgb, pixel, QPoint(100, 100), parent.rect());
            EXPECT_TRUE(planarLoupe.patch() == rgbLoupe.patch());
            EXPECT_TRUE(planarLoupe.grab().toImage() == rgbLoupe.grab().toImage());
        }
    }
}

// A view scrolled a few pixels at a time, reduced and at natural size, keeps what it drew and
// samples only what comes into view: every step, and an expose after it, shows what a fresh
// drawing of libjpeg-turbo's RGB decode shows.
TEST(PlanarView, AScrolledViewShowsWhatAFreshDrawingShows) {
    QTemporaryDir dir;
    const double zooms[] = {1.0, std::pow(1.1, -7)};
    // Each step moves the view from where the last left it; the last two change its size.
    const QRect moves[] = {{3, 0, 0, 0},  {0, 5, 0, 0},   {-2, -7, 0, 0},  {7, 4, 0, 0},
                           {-9, 1, 0, 0}, {1, -3, 20, 0}, {0, 2, -35, -11}};
    for (const JpegLayout& layout : jpegLayouts()) {
        if (layout.size.width() < 100 || layout.size.height() < 100)
            continue;
        SCOPED_TRACE(layout.name);
        const QString path = writeJpeg(QDir(dir.path()), layout);
        const std::shared_ptr<const Picture> planar = layoutPicture(path, layout);
        ASSERT_TRUE(planar->planes);
        const auto rgb = rgbPicture(path);
        for (const double zoom : zooms) {
            SCOPED_TRACE(::testing::Message() << "zoom " << zoom);
            const QSize displayed(int(std::lround(layout.size.width() * zoom)),
                                  int(std::lround(layout.size.height() * zoom)));
            QRect view(displayed.width() / 4 + 1, displayed.height() / 4, displayed.width() / 2,
                       displayed.height() / 2 + 1);
            QImage canvas(displayed, QImage::Format_RGB32);
            DrawnView kept;
            QPainter painter(&canvas);
            drawPictureRegion(painter, *planar, displayed, view, &kept);
            for (const QRect& move : moves) {
                view = QRect(view.topLeft() + move.topLeft(), view.size() + move.size());
                SCOPED_TRACE(::testing::Message() << "view at " << view.x() << "," << view.y());
                canvas.fill(Qt::magenta);
                drawPictureRegion(painter, *planar, displayed, view, &kept);
                EXPECT_TRUE(canvas.copy(view) == renderRegion(*rgb, displayed, view));
                EXPECT_EQ(canvas.pixel(view.bottomRight() + QPoint(1, 1)), qRgb(255, 0, 255));
                // Then an expose of part of it, served from what was kept.
                const QRect exposed = view.adjusted(5, 3, -4, -6);
                canvas.fill(Qt::magenta);
                drawPictureRegion(painter, *planar, displayed, exposed, &kept);
                EXPECT_TRUE(canvas.copy(exposed) == renderRegion(*rgb, displayed, exposed));
            }
        }
    }
}

} // namespace
} // namespace quivel::testing
