#pragma once
// What an interlaced PNG looks like part way: Adam7's passes, each pixel of a pass filling the
// block of the picture it stands for until a later pass gives that block its own pixels.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstring>

namespace quivel::testing {

// The picture as its first `passes` passes show it (of 7; 0 leaves every byte 0), in whole's
// format, which must be 8 or 32 bits a pixel.
inline QImage adam7Likeness(const QImage& whole, int passes) {
    struct Pass {
        QPoint first;
        QSize step;
        QSize block;
    };
    const Pass adam7[] = {
        {{0, 0}, {8, 8}, {8, 8}}, {{4, 0}, {8, 8}, {4, 8}}, {{0, 4}, {4, 8}, {4, 4}},
        {{2, 0}, {4, 4}, {2, 4}}, {{0, 2}, {2, 4}, {2, 2}}, {{1, 0}, {2, 2}, {1, 2}},
        {{0, 1}, {1, 2}, {1, 1}},
    };
    QImage likeness(whole.size(), whole.format());
    likeness.fill(0);
    const int bytes = whole.depth() / 8;
    for (int p = 0; p < passes; ++p) {
        const Pass& pass = adam7[p];
        for (int y = pass.first.y(); y < whole.height(); y += pass.step.height())
            for (int x = pass.first.x(); x < whole.width(); x += pass.step.width()) {
                const QRect block = QRect(QPoint(x, y), pass.block) & whole.rect();
                for (int by = block.top(); by <= block.bottom(); ++by)
                    for (int bx = block.left(); bx <= block.right(); ++bx)
                        std::memcpy(likeness.scanLine(by) + bx * bytes,
                                    whole.constScanLine(y) + x * bytes, std::size_t(bytes));
            }
    }
    return likeness;
}

} // namespace quivel::testing
