#pragma once
// The map user's ways of moving about the picture: the wheel scrolls (with Ctrl it zooms at the
// pointer), the middle button (or the left one when it picks nothing) drags the picture, and the
// arrow, page and Home/End keys scroll it. Everything moves the view through the bars' values
// only, so the bars stay the one record of where the picture stands.

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <functional>

class QKeyEvent;
class QScrollBar;
class QWheelEvent;
class QWidget;

namespace quivel {

class ImageControl;

class Navigator : public QObject {
    Q_OBJECT
  public:
    // window: the main window, whose keys move the picture wherever its focus is, the bars
    // included (they would otherwise step by a pixel).
    Navigator(QWidget* window, QWidget* viewport, ImageControl* image, QScrollBar* horizontal,
              QScrollBar* vertical);

    // Ctrl+wheel: steps of the zoom (+1 enlarges), at a pointer position in displayed pixels.
    std::function<void(int steps, QPointF pointer)> zoomAtPointer;
    // Whether a left-button drag moves the picture (it does not while a click would pick a point).
    std::function<bool()> leftButtonPans;

    // The part of the viewport that shows picture, in the viewport's own coordinates: its inside,
    // less what the window's edge and the bars cover.
    QRect visibleArea() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool wheel(QObject* watched, QWheelEvent* event);
    bool key(QKeyEvent* event);
    QSize viewSize() const { return visibleArea().size().expandedTo(QSize(0, 0)); }
    void scrollBy(QScrollBar* bar, int pixels);

    QWidget* viewport_;
    ImageControl* image_;
    QScrollBar* horizontal_;
    QScrollBar* vertical_;
    bool dragging_ = false;
    QPointF dragStart_;
    QPoint scrollAtStart_;
    double wheelRemainder_ = 0;
};

} // namespace quivel
