#pragma once
// The status line under the client area: the zoom, the picture pixel under the pointer, its ground
// coordinates when the picture has a world file, and the point a capture waits for.

#include <QPoint>
#include <QPointF>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <functional>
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

// The line's fields in order of use (the pixel under the pointer, its ground X and Y, the zoom,
// the point a capture waits for, the world file's name), French, numbers in the French notation.
QStringList readoutFields(const ReadoutState& state);
// All the fields on one line.
QString readoutText(const ReadoutState& state);

struct FittedReadout {
    QString shown;       // the fields that fit, in order
    QStringList dropped; // the fields left out, in order
};
// The fields that fit in `width` as one line, the least useful (the last) left out first, so that
// nothing is ever cut inside a number. textWidth measures a text as it would be drawn.
FittedReadout fitReadout(const QStringList& fields, int width,
                         const std::function<int(const QString&)>& textWidth);

class Readout : public QStatusBar {
    Q_OBJECT
  public:
    explicit Readout(QWidget* parent = nullptr);

    void display(const ReadoutState& state);
    const ReadoutState& state() const { return state_; }
    // Every field, as the line reads when the window is wide enough.
    QString text() const;
    // What the line shows at the window's width; the rest is in its tooltip.
    QString shownText() const;
    // A notice that stands for a few seconds over the readout: why a command did nothing.
    void tell(const QString& notice);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fit();

    ReadoutState state_;
    QLabel* label_;
};

} // namespace quivel
