#pragma once
// A test picture whose pixels say where they lie, so that a drawing shows which pixel it took.

#include <QImage>

namespace quivel {

// Each pixel names its place: red and green hold the column, blue the row.
inline QImage codedPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xff, x >> 8, y & 0xff));
    return image;
}
inline int codedColumn(QRgb pixel) {
    return qRed(pixel) | qGreen(pixel) << 8;
}
inline int codedRow(QRgb pixel) {
    return qBlue(pixel);
}

} // namespace quivel
