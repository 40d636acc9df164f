#pragma once
// The one seam for everything modal: message boxes and the file-open dialog. Tests install a
// scripted stand-in; nothing in a test waits for a person.

#include <QString>
#include <QStringList>
#include <functional>

namespace quivel {

enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64
};
enum MsgBoxAnswer : int { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

inline const QString AppTitle = QStringLiteral("Quivel");

// A question whose buttons say what each answer does. Return presses defaultButton; Esc, or
// closing the box, presses escapeButton. Both are indexes into buttons.
struct Question {
    QString text;
    int icon = vbQuestion; // vbCritical, vbQuestion, vbExclamation or vbInformation
    QStringList buttons;
    int defaultButton = 0;
    int escapeButton = 0;
};

class ModalUi {
  public:
    virtual ~ModalUi() = default;
    // Application-modal, no owner. Returns vbOK, vbCancel, vbYes or vbNo.
    virtual int messageBox(const QString& title, const QString& text, int style) = 0;
    // Application-modal, no owner. Returns the index of the button pressed.
    virtual int ask(const QString& title, const Question& question) = 0;
    // filter uses the "description|pattern|description|pattern" form. Empty result: cancelled.
    virtual QString openFileName(const QString& filter, int flags) = 0;
};

ModalUi& modalUi();
// Installs a stand-in (nullptr restores the real dialogs); returns the one it replaces.
ModalUi* setModalUi(ModalUi* ui);

// Every message box of the program carries the title "Quivel".
int MsgBox(const QString& text, int style = vbOKOnly);
// The same for a question with buttons of its own; returns the index of the button pressed.
int Ask(const Question& question);

// The guard at the event boundary: a failure stops the handler at the failing step, keeps what
// earlier steps did, is told to the user in French, and the program goes on.
void guarded(const std::function<void()>& handler) noexcept;

} // namespace quivel
