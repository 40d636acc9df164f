#pragma once
// The capture's markers on the picture: the first stored points and the point just clicked,
// placed for the view as it is (its zoom, its size, the bars' values).

#include "app/view_state.h"
#include "georef/variables.h"

#include <QPointF>
#include <optional>

class QScrollBar;

namespace quivel {

class ImageControl;
class PictureBox;

class PointMarkers {
  public:
    // What the markers show, kept so that an open that fails puts them back.
    struct Shown {
        int stored = 0;
        std::optional<QPointF> clicked;
    };

    PointMarkers(const ViewState& view, const Variables& vars, const ImageControl& image,
                 PictureBox& viewport, const QScrollBar& hBar, const QScrollBar& vBar);

    // The first `count` stored points.
    void showStored(int count);
    void showClicked(QPointF pixel);
    void forgetClicked();
    Shown shown() const { return shown_; }
    void show(const Shown& shown);
    // Places them again after the view moved or changed.
    void refresh();

  private:
    const ViewState& view_;
    const Variables& vars_;
    const ImageControl& image_;
    PictureBox& viewport_;
    const QScrollBar& hBar_;
    const QScrollBar& vBar_;
    Shown shown_;
};

} // namespace quivel
