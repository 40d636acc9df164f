#pragma once
// A scripted stand-in for every modal piece of the program: records what would have been shown and
// gives the answers the test wrote down in advance.

#include "ui/modal.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace quivel::testing {

struct ShownMessage {
    QString title;
    QString text;
    int style;
};

class ScriptedUi : public ModalUi {
  public:
    ScriptedUi();
    ~ScriptedUi() override;

    // Answers for the next message boxes, in order; without one a box answers OK, or Yes when it
    // asks.
    std::deque<int> answers;
    // File names the open dialog returns, in order; an empty name is a cancel.
    std::deque<QString> fileNames;
    // Called while a message box is "open", before it is answered.
    std::function<void(const ShownMessage&)> onMessage;

    std::vector<ShownMessage> messages;
    QStringList filters;

    QStringList texts() const;
    // Each text up to its first line break: what a message says, without its details.
    QStringList headlines() const;

    int messageBox(const QString& title, const QString& text, int style) override;
    QString openFileName(const QString& filter, int flags) override;

  private:
    ModalUi* previous_;
};

} // namespace quivel::testing
