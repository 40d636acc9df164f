#pragma once
// The picture at its displayed size. Reports the pointer in twips from its own corner and paints
// only the part of the picture that the viewport shows.

#include <QWidget>
#include <memory>

namespace quivel {

struct Picture;

class ImageControl : public QWidget {
    Q_OBJECT
  public:
    explicit ImageControl(QWidget* parent = nullptr);

    void setPicture(std::shared_ptr<const Picture> picture);
    const std::shared_ptr<const Picture>& picture() const { return picture_; }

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

    std::shared_ptr<const Picture> picture_;
};

} // namespace quivel
