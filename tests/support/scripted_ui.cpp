/*
 * Installs itself as the program's modal interface for its own lifetime and answers each message
 * box, question and open dialog from queues the test filled in advance, logging every one in
 * messages. The constructor keeps what setModalUi returns and the destructor hands it back, so
 * nested instances must end in reverse order. Each answer takes the front of its queue. When a
 * queue is empty, boxes and questions get a default answer, but the open dialog throws.
 */
#include "support/scripted_ui.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace quivel::testing {

ScriptedUi::ScriptedUi() : previous_(setModalUi(this)) {}
ScriptedUi::~ScriptedUi() {
    setModalUi(previous_);
}

QStringList ScriptedUi::texts() const {
    QStringList all;
    for (const auto& m : messages)
        all << m.text;
    return all;
}

QStringList ScriptedUi::headlines() const {
    QStringList all;
    for (const auto& m : messages)
        all << m.text.section(QLatin1Char('\n'), 0, 0);
    return all;
}

// Only style & 7 is compared with vbYesNo and vbYesNoCancel to choose the default, so extra flags
// above those bits do not change it.
int ScriptedUi::messageBox(const QString& title, const QString& text, int style) {
    messages.push_back({title, text, style, {}, -1, -1});
    // onMessage sees the entry after it is logged but before answers is read, so it can still
    // queue the answer for this same box.
    if (onMessage)
        onMessage(messages.back());
    if (answers.empty())
        return (style & 7) == vbYesNo || (style & 7) == vbYesNoCancel ? vbYes : vbOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

int ScriptedUi::ask(const QString& title, const Question& question) {
    messages.push_back({title, question.text, question.icon, question.buttons,
                        question.defaultButton, question.escapeButton});
    if (onMessage)
        onMessage(messages.back());
    // Counts unscripted asks of the same text in a row. At the 21st the test fails and Esc is
    // pressed instead, which lets a loop that keeps asking end.
    if (choices.empty()) {
        // A question that comes back after each Return would never let an unscripted test end.
        unscriptedInARow_ = question.text == lastUnscripted_ ? unscriptedInARow_ + 1 : 1;
        lastUnscripted_ = question.text;
        if (unscriptedInARow_ > 20) {
            ADD_FAILURE() << "the question is asked again and again: "
                          << question.text.toStdString();
            return question.escapeButton;
        }
        return question.defaultButton;
    }
    // A scripted choice resets the count, so only unbroken runs of the same unanswered question
    // add up.
    unscriptedInARow_ = 0;
    lastUnscripted_.clear();
    const QString choice = choices.front();
    choices.pop_front();
    if (choice == PressEscape)
        return question.escapeButton;
    if (choice == PressReturn)
        return question.defaultButton;
    // A label answers with its index in question.buttons. A label the question lacks fails the
    // test and answers as Esc.
    const int index = int(question.buttons.indexOf(choice));
    if (index < 0) {
        ADD_FAILURE() << "no button \"" << choice.toStdString()
                      << "\" in: " << question.buttons.join(" | ").toStdString() << "\n"
                      << question.text.toStdString();
        return question.escapeButton;
    }
    return index;
}

QString ScriptedUi::openFileName(const QString& filter, int /*flags*/) {
    // The filter is recorded before the check, so it is logged even when the call throws.
    filters << filter;
    if (fileNames.empty())
        throw std::logic_error("the test did not script a file name for the open dialog");
    QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

} // namespace quivel::testing
