#include "support/scripted_ui.h"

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

int ScriptedUi::messageBox(const QString& title, const QString& text, int style) {
    messages.push_back({title, text, style});
    if (onMessage)
        onMessage(messages.back());
    if (answers.empty())
        return (style & 7) == vbYesNo || (style & 7) == vbYesNoCancel ? vbYes : vbOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

QString ScriptedUi::openFileName(const QString& filter, int /*flags*/) {
    filters << filter;
    if (fileNames.empty())
        throw std::logic_error("the test did not script a file name for the open dialog");
    QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

} // namespace quivel::testing
