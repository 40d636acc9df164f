#pragma once
// The one seam for everything modal: message boxes and the file-open dialog. Tests install a
// scripted stand-in; nothing in a test waits for a person.

#include <QString>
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

class ModalUi {
  public:
    virtual ~ModalUi() = default;
    // Application-modal, no owner. Returns vbOK, vbCancel, vbYes or vbNo.
    virtual int messageBox(const QString& title, const QString& text, int style) = 0;
    // filter uses the "description|pattern|description|pattern" form. Empty result: cancelled.
    virtual QString openFileName(const QString& filter, int flags) = 0;
};

ModalUi& modalUi();
// Installs a stand-in (nullptr restores the real dialogs); returns the one it replaces.
ModalUi* setModalUi(ModalUi* ui);

// Every message box of the program carries the title "Quivel".
int MsgBox(const QString& text, int style = vbOKOnly);

// The guard at the event boundary: a failure stops the handler at the failing step, keeps what
// earlier steps did, is told to the user in French, and the program goes on.
void guarded(const std::function<void()>& handler) noexcept;

} // namespace quivel
