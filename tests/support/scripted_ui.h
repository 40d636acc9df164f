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
    // When set, a wait for work is cancelled as soon as it starts.
    bool cancelWork = false;
    // Runs while work is under way, before any scripted cancel: the user quitting, say.
    std::function<void()> duringWork;
    // The wait returns without waiting for the work, as it does when the program ends.
    bool leaveWorkRunning = false;
    // Called while a message box is "open", before it is answered.
    std::function<void(const ShownMessage&)> onMessage;

    std::vector<ShownMessage> messages;
    QStringList filters;
    int waits = 0;

    QStringList texts() const;
    // Each text up to its first line break: what a message says, without its details.
    QStringList headlines() const;

    int messageBox(const QString& title, const QString& text, int style) override;
    QString openFileName(const QString& filter, int flags) override;
    bool waitForWork(const QString& label, QFuture<void> work,
                     const std::function<void()>& cancel) override;

  private:
    ModalUi* previous_;
};

} // namespace quivel::testing
