#pragma once
// The viewport frame that holds the picture and, above it, the markers.

#include <QFrame>

namespace quivel {

class MarkerOverlay;

class PictureBox : public QFrame {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);
    MarkerOverlay* overlay() const { return overlay_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

  private:
    MarkerOverlay* overlay_;
};

} // namespace quivel
