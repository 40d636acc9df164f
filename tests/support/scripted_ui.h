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
    int style; // for a question, its icon
    // A question's own buttons, and the ones Return and Esc press; none for a message box.
    QStringList buttons;
    int defaultButton = -1;
    int escapeButton = -1;
};

// Choices that press Esc or Return in a question.
inline const QString PressEscape = QStringLiteral("<Échap>");
inline const QString PressReturn = QStringLiteral("<Entrée>");

class ScriptedUi : public ModalUi {
  public:
    ScriptedUi();
    ~ScriptedUi() override;

    // Answers for the next message boxes, in order; without one a box answers OK, or Yes when it
    // asks.
    std::deque<int> answers;
    // Labels of the buttons pressed in the next questions, in order (or PressEscape, PressReturn);
    // without one a question is answered with Return, its default button.
    std::deque<QString> choices;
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
    int ask(const QString& title, const Question& question) override;
    QString openFileName(const QString& filter, int flags) override;

  private:
    ModalUi* previous_;
    int unscriptedInARow_ = 0; // answers with Return to the same question, one after the other
    QString lastUnscripted_;
};

} // namespace quivel::testing
