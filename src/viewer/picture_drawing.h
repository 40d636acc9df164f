#pragma once
// Drawing the part of a picture a view shows, at any displayed size.

#include "picture/picture.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <functional>

class QPainter;

namespace quivel {

// Picture column (or row) that displayed column x shows when natural columns are displayed on
// displayed ones (displayed > 0): floor(x * natural / displayed).
int sourceIndex(int x, int natural, int displayed);

// The part region of the picture scaled to displayed, nearest-neighbour, in the pixel format of the
// picture (a grey picture in Format_RGB32). Reduced views sample the smallest reduction still at
// least as large as the view.
QImage renderRegion(const Picture& picture, QSize displayed, const QRect& region);

// The part of a view last drawn, kept so that painting it again (an expose, a marker or the loupe
// moving over it, the window coming back to the front) costs a plain copy.
class DrawnView {
  public:
    // Nothing drawn before is used again (its pixels are, as the next drawing's buffer).
    void clear() { picture_ = nullptr; }

  private:
    friend void drawPictureRegion(QPainter&, const Picture&, QSize, const QRect&, DrawnView*);
    // Samples what visible, no larger than the image, adds to what was drawn, into the pixels of
    // what it leaves.
    void scrollTo(const Picture& picture, QSize displayed, const QRect& visible);
    // The parts of rect (no larger than the image) that lie unbroken in the image, each with
    // where it starts there.
    void forEachPiece(const QRect& rect, const std::function<void(const QRect&, QPoint)>& f) const;

    const Picture* picture_ = nullptr;
    qint64 imageKey_ = 0;
    QSize displayed_;
    QRect rect_;
    // The image wraps around on both axes: displayed pixel p lies at (p - phase_) modulo its
    // sides, so that a scroll leaves every kept pixel where it is.
    QImage image_;
    QPoint phase_;
};

// Draws renderRegion(picture, displayed, region) 1:1 at region.topLeft(); the cost follows the
// region's area, never the picture's size. With a DrawnView, a region inside the one drawn last
// at the same displayed size is copied from it, and one overlapping it (a scroll) samples only
// what it adds.
void drawPictureRegion(QPainter& painter, const Picture& picture, QSize displayed,
                       const QRect& region, DrawnView* drawn = nullptr);

} // namespace quivel
