#pragma once
// The picture at its displayed size. Reports the pointer in twips from its own corner and paints
// only the part of the picture that the viewport shows.

#include <QWidget>
#include <memory>

class QPainter;

namespace quivel {

class DrawnView;
struct Picture;

class ImageControl : public QWidget {
    Q_OBJECT
  public:
    explicit ImageControl(QWidget* parent = nullptr);
    ~ImageControl() override;

    // readyRows: how many of the picture's rows, from the top, are decoded; the rest shows as a
    // pattern that says "not yet loaded".
    void setPicture(std::shared_ptr<const Picture> picture, int readyRows = AllRows);
    const std::shared_ptr<const Picture>& picture() const { return picture_; }
    // More rows are decoded: only the part of the view that shows them is painted again.
    void setReadyRows(int readyRows);
    int readyRows() const { return readyRows_; }
    // Rows [readyRows(), rows) show a coarse likeness of their pixels, as far as pass `pass` of an
    // interlaced picture: shown, but not yet the picture's own (a new pass shows again).
    void setCoarseRows(int rows, int pass);
    int coarsePass() const { return coarsePass_; }
    // The displayed rows above this one show decoded rows only, coarse ones included.
    int firstPendingRow() const;

    static constexpr int AllRows = 1 << 30;

  signals:
    // button: 1 left, 2 right, 4 middle; shift: 1 Shift, 2 Ctrl, 4 Alt; x, y in twips.
    void mouseDown(int button, int shift, double x, double y);
    void mouseMove(int button, int shift, double x, double y);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // Where the pointer points, in pixels from the control's corner: the centre of its device
    // pixel.
    QPointF pointerAt(const QMouseEvent& event) const;
    // The first displayed row that shows the picture's rows from this one down.
    int displayedRowOf(int pictureRow) const;

    std::shared_ptr<const Picture> picture_;
    int readyRows_ = AllRows;
    int coarseRows_ = 0;
    int coarsePass_ = 0;
    std::unique_ptr<DrawnView> drawn_;
};

// Paints the part of a picture not yet loaded: a neutral hatching that cannot pass for a map,
// anchored to the picture so that it scrolls with it.
void paintNotLoaded(QPainter& painter, const QRect& area);

} // namespace quivel
