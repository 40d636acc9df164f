#pragma once
// A picture file dropped on a window: the window takes the drop of one local file and hands its
// path on.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace quivel {

// The one local file a drop carries, or nothing (several files, a web address, text).
std::optional<QString> droppedFile(const QMimeData* data);

class FileDrop : public QObject {
    Q_OBJECT
  public:
    FileDrop(QWidget* target, std::function<void(const QString&)> open);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(const QString&)> open_;
};

} // namespace quivel
