#pragma once
// The open's progress in the status line, beside the readout: the file, how much of it is decoded,
// and a button that cancels. It never blocks the view, which shows the rows as they come.

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quivel {

class LoadProgress : public QWidget {
    Q_OBJECT
  public:
    explicit LoadProgress(QWidget* parent = nullptr);

    void start(const QString& fileName);
    void setRows(int done, int total);
    // The cancel is asked for; the load stops at its next check.
    void cancelling();
    void stop();

  signals:
    void cancelRequested();

  private:
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

} // namespace quivel
