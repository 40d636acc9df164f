#include "ui/modal.h"

#include "core/runtime.h"
#include "ui/settings.h"
#include "ui/window_style.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <algorithm>
#include <new>
#include <vector>

namespace quivel {
namespace {

// Shares its key with OpenFolderKey.
const QString LastFolderKey = OpenFolderKey;
const QString LastEntryKey = QStringLiteral("ouverture/type");

class QtModalUi : public ModalUi {
  public:
    int messageBox(const QString& title, const QString& text, int style) override {
        // The box belongs to the window it speaks for, which has the keyboard again afterwards.
        const QPointer<QWidget> owner = windowInUse();
        const int answer = showMessageBox(owner, title, text, style);
        if (owner && owner->isVisible())
            activate(*owner);
        return answer;
    }

    int ask(const QString& title, const Question& question) override {
        const QPointer<QWidget> owner = windowInUse();
        QMessageBox box(owner);
        box.setWindowTitle(title);
        box.setText(question.text);
        box.setWindowModality(Qt::ApplicationModal);
        box.setIcon(iconFor(question.icon));
        std::vector<QPushButton*> buttons;
        for (const QString& label : question.buttons)
            // One role for all keeps the buttons in the order given, whatever the style's layout.
            buttons.push_back(box.addButton(label, QMessageBox::ActionRole));
        // With no labels the box still gets one OK button, so the clamps below always point at a
        // button and the answer is 0.
        if (buttons.empty())
            buttons.push_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        // An out-of-range index goes to the nearest button: with three buttons, -1 gives the first
        // and 5 the third.
        const auto at = [&](int index) {
            return buttons[std::size_t(std::clamp<int>(index, 0, int(buttons.size()) - 1))];
        };
        box.setDefaultButton(at(question.defaultButton));
        box.setEscapeButton(at(question.escapeButton));
        box.exec();
        if (owner && owner->isVisible())
            activate(*owner);
        // When the clicked button is none of ours, the answer is the escape index, clamped the
        // same way.
        const auto pressed = std::find(buttons.begin(), buttons.end(), box.clickedButton());
        return pressed == buttons.end()
                   ? std::clamp<int>(question.escapeButton, 0, int(buttons.size()) - 1)
                   : int(pressed - buttons.begin());
    }

    static QMessageBox::Icon iconFor(int style) {
        // The icon is one value of bits 4 to 6, not a set of flags: 48 is not 32 plus 16.
        switch (style & 0x70) {
        // A style of 52 (vbExclamation plus vbYesNo) masks to 48 and gives Warning; 80 (64 plus
        // 16) masks to 80, matches no case and gives NoIcon.
        case vbCritical:
            return QMessageBox::Critical;
        case vbQuestion:
            return QMessageBox::Question;
        case vbExclamation:
            return QMessageBox::Warning;
        case vbInformation:
            return QMessageBox::Information;
        }
        return QMessageBox::NoIcon;
    }

    // The low three bits pick the buttons: 3 gives Oui/Non/Annuler, 4 gives Oui/Non, and any other
    // value a lone OK.
    static int showMessageBox(QWidget* owner, const QString& title, const QString& text,
                              int style) {
        QMessageBox box(owner);
        box.setWindowTitle(title);
        box.setText(text);
        box.setWindowModality(Qt::ApplicationModal);
        box.setIcon(iconFor(style));
        if ((style & 7) == vbYesNoCancel) {
            auto* yes = box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
            box.addButton(QStringLiteral("Non"), QMessageBox::NoRole);
            auto* cancel = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
            box.setDefaultButton(yes);
            box.setEscapeButton(cancel);
            box.exec();
            if (box.clickedButton() == yes)
                return vbYes;
            // Esc presses Annuler, the escape button, giving vbCancel; anything else that is not
            // Oui gives vbNo.
            return box.clickedButton() == cancel ? vbCancel : vbNo;
        }
        if ((style & 7) == vbYesNo) {
            auto* yes = box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
            auto* no = box.addButton(QStringLiteral("Non"), QMessageBox::NoRole);
            box.setDefaultButton(yes);
            box.setEscapeButton(no);
            box.exec();
            // Esc presses Non; a box ended with no button recorded counts as vbYes.
            return box.clickedButton() == no ? vbNo : vbYes;
        }
        auto* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        box.exec();
        // Whatever closed it, the lone-OK box answers vbOK.
        return vbOK;
    }

    QString openFileName(const QString& filter, int /*flags*/) override {
        // "desc|pattern|desc|pattern": the descriptions already name their patterns.
        const QStringList parts = filter.split(QLatin1Char('|'));
        QStringList entries;
        // Reads pairs two at a time; a trailing description without a pattern is dropped, so
        // "A|*.a|B" gives only "A".
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            entries << parts[i];
        // The folder and the entry of the last open come back on the next, also in a later run.
        QSettings settings = appSettings();
        const QString folder = settings.value(LastFolderKey).toString();
        QFileDialog dialog(windowInUse(), QString(), folder, entries.join(QStringLiteral(";;")));
        dialog.setObjectName(QStringLiteral("comDialogue"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        const QString entry = settings.value(LastEntryKey).toString();
        // The saved filter is selected again only if the same entry text still exists; otherwise
        // the dialog keeps its first.
        if (entries.contains(entry))
            dialog.selectNameFilter(entry);
        // A cancel saves nothing, so the next dialog opens where the last accepted one did.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        settings.setValue(LastFolderKey, dialog.directory().absolutePath());
        settings.setValue(LastEntryKey, dialog.selectedNameFilter());
        return dialog.selectedFiles().constFirst();
    }
};

// Made on first use and kept for the whole run, so every call reaches the same instance.
QtModalUi& realUi() {
    static QtModalUi ui;
    return ui;
}

ModalUi* current = nullptr;

} // namespace

ModalUi& modalUi() {
    return current ? *current : realUi();
}

ModalUi* setModalUi(ModalUi* ui) {
    ModalUi* previous = current;
    current = ui;
    return previous;
}

int MsgBox(const QString& text, int style) {
    return modalUi().messageBox(AppTitle, text, style);
}

int Ask(const Question& question) {
    return modalUi().ask(AppTitle, question);
}

// Each kind of exception gets its own text: RuntimeError's message, a memory shortage, a standard
// exception's what(), or a generic line.
void guarded(const std::function<void()>& handler) noexcept {
    QString message;
    try {
        handler();
        return;
    } catch (const RuntimeError& e) {
        message = e.message();
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("Mémoire insuffisante : l'opération a été abandonnée.");
    } catch (const std::exception& e) {
        message = QStringLiteral("Erreur inattendue : %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        message = QStringLiteral("Erreur inattendue : l'opération a été abandonnée.");
    }
    // The box is guarded too, because an exception leaving a noexcept function ends the program.
    try {
        MsgBox(message, vbCritical);
    } catch (...) {
        // Nothing more can be told; the program goes on.
    }
}

} // namespace quivel
