/*
 * Drives the real Qt windows behind the program's modal calls, which block in their own event loop
 * until the window closes. Before each call a parentless timer is armed that polls every 20 ms for
 * the active modal widget, then clicks a button, presses a key or works the file dialog. The timer
 * deletes itself once it has acted. The tests check the French buttons, the title, the icons and
 * the codes returned, and the file dialog's entries, listings and the folder and entry it
 * remembers. They also check that guarded turns every kind of failure into a critical message and
 * lets later calls run.
 */
#include "app/open_dialog_filter.h"
#include "core/runtime.h"
#include "support/scripted_ui.h"
#include "ui/modal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

namespace quivel {
namespace {

// Presses a button of the modal window that will open next, as a user would.
void pressWhenShown(const QString& buttonText, QString* title = nullptr,
                    QStringList* buttons = nullptr, QMessageBox::Icon* icon = nullptr) {
    // The lambda captures the out-pointers by value. This works only because the caller's locals
    // outlive the box: the caller stays blocked in the modal call until the click.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (title)
            *title = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && icon)
            *icon = box->icon();
        // A box may be seen on several ticks before the wanted text matches, so buttons can be
        // appended more than once. The caller removes the duplicates.
        const auto all = modal->findChildren<QPushButton*>();
        if (buttons)
            for (auto* button : all)
                *buttons << button->text();
        for (auto* button : all) {
            if (button->text() == buttonText) {
                // deleteLater rather than delete, because the timer's own slot is still running.
                poll->deleteLater();
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
    });
    poll->start(20);
}

TEST(RealMessageBox, IsTitledQuivelAndSpeaksFrench) {
    struct Case {
        int style;
        const char* press;
        int answer;
        QStringList buttons;
        QMessageBox::Icon icon;
    };
    const QStringList yesNo = {"Oui", "Non"}, yesNoCancel = {"Oui", "Non", "Annuler"};
    const Case cases[] = {
        {vbYesNo, "Non", vbNo, yesNo, QMessageBox::NoIcon},
        {vbYesNo, "Oui", vbYes, yesNo, QMessageBox::NoIcon},
        {vbCritical, "OK", vbOK, {"OK"}, QMessageBox::Critical},
        {vbInformation, "OK", vbOK, {"OK"}, QMessageBox::Information},
        {vbOKOnly, "OK", vbOK, {"OK"}, QMessageBox::NoIcon},
        {vbYesNoCancel, "Oui", vbYes, yesNoCancel, QMessageBox::NoIcon},
        {vbYesNoCancel | vbQuestion, "Non", vbNo, yesNoCancel, QMessageBox::Question},
        {vbYesNoCancel | vbQuestion, "Annuler", vbCancel, yesNoCancel, QMessageBox::Question},
        {vbExclamation, "OK", vbOK, {"OK"}, QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        QString title;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Armed before MsgBox, which blocks until the timer's click closes the box and returns the
        // code of the pressed button.
        pressWhenShown(QString::fromUtf8(c.press), &title, &buttons, &icon);
        EXPECT_EQ(MsgBox(QStringLiteral("Commencer le traitement ?"), c.style), c.answer);
        EXPECT_EQ(title, "Quivel");
        // Collapses the repeats that several polling ticks may have added.
        buttons.removeDuplicates();
        EXPECT_EQ(buttons, c.buttons) << c.style;
        EXPECT_EQ(icon, c.icon) << c.style;
    }
}

// Presses a key in the message box that will open next; records its buttons, left to right.
void keyWhenShown(Qt::Key key, QStringList* buttons) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        // Acts once, on the first tick that finds a visible box. It records the buttons, then
        // sends the key to the box itself rather than to a button.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        auto all = box->findChildren<QPushButton*>();
        // Sorting by x gives the order on screen, whatever order the buttons were created in.
        std::sort(all.begin(), all.end(),
                  [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        for (auto* button : all)
            *buttons << button->text();
        poll->deleteLater();
        QTest::keyClick(box, key);
    });
    poll->start(20);
}

// The buttons say what each answer does; Return and Esc press the ones the question names, which
// need not be the first or the last.
TEST(RealQuestion, ReturnAndEscPressTheButtonsTheQuestionNames) {
    // Return should answer 1, the middle button, and Esc should answer 2. A clicked button answers
    // with its index, as the cases below expect.
    const Question question = {QStringLiteral("Les pixels de l'image seraient de 8,2 m en largeur"),
                               vbExclamation,
                               {"Corriger le point 2", "Écrire quand même", "Ne rien écrire"},
                               1,
                               2};
    struct Case {
        const char* press; // a button, or nullptr for a key
        Qt::Key key;
        int answer;
    };
    const Case cases[] = {
        {nullptr, Qt::Key_Return, 1},
        {nullptr, Qt::Key_Escape, 2},
        {"Corriger le point 2", Qt::Key_unknown, 0},
        {"Ne rien écrire", Qt::Key_unknown, 2},
    };
    for (const auto& c : cases) {
        QString title;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Clicks are checked by title and icon, keys by the buttons' order on screen. Each case
        // covers one or the other.
        if (c.press)
            pressWhenShown(QString::fromUtf8(c.press), &title, &buttons, &icon);
        else
            keyWhenShown(c.key, &buttons);
        EXPECT_EQ(Ask(question), c.answer) << (c.press ? c.press : "a key");
        if (c.press) {
            EXPECT_EQ(title, "Quivel");
            EXPECT_EQ(icon, QMessageBox::Warning);
        } else {
            EXPECT_EQ(buttons, question.buttons);
        }
    }
}

// Calls step with the open dialog, once it shows, until step says it is done with it.
void whileOpenDialogShows(std::function<bool(QFileDialog&)> step) {
    // Unlike the helpers above, this timer goes on firing while step returns false. Step can then
    // act over several ticks while the dialog's listing fills in.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            if (step(*dialog))
                poll->deleteLater();
    });
    poll->start(20);
}

QStringList listedNames(QFileDialog& dialog) {
    QStringList names;
    // With no such view or model the list is empty, and callers that wait for names simply poll
    // again.
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model())
        return names;
    // Rows under rootIndex are the shown folder's entries. They are sorted so the comparison does
    // not depend on listing order.
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

TEST(RealOpenDialog, OffersEveryPictureFirstAndRemembersFolderAndEntry) {
    QTemporaryDir dir;
    // Two pictures, a file with no extension and a text file. Only the first two should show under
    // the picture entry, and all four under "Tous les fichiers".
    for (const char* name : {"plan.bmp", "scan.jpe", "carte", "notes.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString filter = openDialogFilter({"bmp", "jpeg", "jpg"});
    const QString all = QStringLiteral("Tous les fichiers (*)");
    QStringList entries, pictures, everything;
    QString firstSelected;
    // The first tick reads the entries and moves to the temporary folder. Later ticks wait for
    // pictures to list, switch to all files, wait for all four names, then type "carte" and press
    // Return to accept.
    whileOpenDialogShows([&](QFileDialog& dialog) {
        if (entries.isEmpty()) {
            entries = dialog.nameFilters();
            firstSelected = dialog.selectedNameFilter();
            dialog.setDirectory(dir.path());
        }
        if (pictures.isEmpty()) {
            pictures = listedNames(dialog);
            if (!pictures.isEmpty())
                dialog.selectNameFilter(all);
            return false;
        }
        everything = listedNames(dialog);
        // The listing for the new entry may still be partial. Fewer than four names means poll
        // again.
        if (everything.size() < 4)
            return false;
        QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(QStringLiteral("carte"));
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    });
    EXPECT_EQ(modalUi().openFileName(filter, 0), dir.filePath(QStringLiteral("carte")));
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(firstSelected, entries[0]);
    // The expected entry lists *.jpe although only bmp, jpeg and jpg were asked for, which is why
    // scan.jpe shows as a picture.
    EXPECT_TRUE(entries[0].startsWith("Images (*.bmp *.jpg *.jpeg *.jpe"));
    EXPECT_EQ(entries[3], all);
    EXPECT_EQ(pictures, (QStringList{"plan.bmp", "scan.jpe"}));
    EXPECT_EQ(everything, (QStringList{"carte", "notes.txt", "plan.bmp", "scan.jpe"}));

    // The next open, as in a later run, starts where the last one ended.
    QString folder, selected;
    // The second call passes the same filter and checks that the folder and the chosen entry
    // carried over from the first dialog.
    whileOpenDialogShows([&](QFileDialog& dialog) {
        folder = dialog.directory().absolutePath();
        selected = dialog.selectedNameFilter();
        dialog.reject();
        return true;
    });
    // Rejecting the dialog makes openFileName return an empty string.
    EXPECT_EQ(modalUi().openFileName(filter, 0), QString()); // cancelled
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(selected, all);
}

TEST(Guard, TellsTheFailureInFrenchAndGoesOn) {
    testing::ScriptedUi ui;
    int stepsDone = 0;
    // 40000 is above the 16-bit maximum of 32767, so the conversion fails and the second increment
    // never runs.
    guarded([&] {
        ++stepsDone;
        (void)toInt16(40000.0);
        ++stepsDone;
    });
    // A standard exception and a thrown int must each also end in a message rather than leave
    // guarded.
    guarded([] { throw std::bad_alloc(); });
    guarded([] { throw 42; });
    EXPECT_EQ(stepsDone, 1); // stops at the failing step, keeps what came before
    // One message for each guarded call. Each must be critical and titled Quivel, whatever was
    // thrown.
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[0].text, "Dépassement de capacité");
    EXPECT_TRUE(ui.messages[1].text.startsWith("Mémoire insuffisante"));
    for (const auto& m : ui.messages) {
        EXPECT_EQ(m.style, vbCritical);
        EXPECT_EQ(m.title, "Quivel");
    }
}

} // namespace
} // namespace quivel
