#pragma once
// The status line under the client area: the zoom, the picture pixel under the pointer, its ground
// coordinates when the picture has a world file, and the point a capture waits for.

#include <QPoint>
#include <QPointF>
#include <QStatusBar>
#include <QString>
#include <optional>

class QLabel;

namespace quivel {

struct ReadoutState {
    double zoom = 1.0;
    std::optional<QPoint> pixel; // column, row
    std::optional<QPointF> ground;
    int groundDecimals = 2;
    QString worldFileName; // the file the ground coordinates come from, without its folder
    QString prompt;        // the point a capture waits for; empty outside a capture
};

// One line of French text; numbers in the French notation.
QString readoutText(const ReadoutState& state);

class Readout : public QStatusBar {
    Q_OBJECT
  public:
    explicit Readout(QWidget* parent = nullptr);

    void display(const ReadoutState& state);
    const ReadoutState& state() const { return state_; }
    QString text() const;
    // A notice that stands for a few seconds over the readout: why a command did nothing.
    void tell(const QString& notice);

  private:
    ReadoutState state_;
    QLabel* label_;
};

} // namespace quivel
