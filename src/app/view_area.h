#pragma once
// The main window's client area: the viewport with the picture at its displayed size, the two
// scroll bars and the square between them. The picture's offset is exactly minus each bar's value.

#include "app/view_state.h"
#include "georef/variables.h"

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QScrollBar;
class QWidget;

namespace quivel {

class ImageControl;
class PictureBox;
struct Picture;

class ViewArea {
  public:
    ViewArea(ViewState& view, Variables& vars, QWidget& client, PictureBox& viewport,
             ImageControl& image, QScrollBar& hBar, QScrollBar& vBar);

    // What the area shows, kept so that an open that fails puts it back.
    struct Saved {
        ViewState view;
        std::shared_ptr<const Picture> picture;
        QSize displayed;
        QPoint scroll;
    };
    Saved saved() const;
    void restore(const Saved& saved);
    // A picture just opened, at its natural size from its top-left corner; readyRows of it are
    // decoded.
    void showOpened(std::shared_ptr<const Picture> picture, int readyRows);

    // Lays out the viewport, the bars and their ranges for the picture's displayed size.
    void arrange();
    void moveImage();
    QPoint scroll() const;
    // The part of the client area the picture shows in at a displayed size, without the bars that
    // size needs.
    QSize viewFor(QSize displayed) const;
    // The picture shown at a new displayed size, scrolled to target.
    void showAt(QSize displayed, QPoint target);
    // Zooms to zoom keeping the picture pixel under pointer (a place in the view) where it is, or
    // without one the view's centre. Returns why a zoom the picture cannot be drawn at is refused.
    std::optional<QString> zoomTo(double zoom, std::optional<QPointF> pointer);
    // The zoom at which the whole picture shows without bars.
    double fittingZoom() const;

  private:
    ViewState& view_;
    Variables& vars_;
    QWidget& client_;
    PictureBox& viewport_;
    ImageControl& image_;
    QScrollBar& hBar_;
    QScrollBar& vBar_;
    QWidget* corner_;
};

} // namespace quivel
