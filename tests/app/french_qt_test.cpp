#include "app/french_qt.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

// Qt's own open dialog, as the program shows it: its columns, the type of a folder, its buttons
// and its dates in French.
TEST(FrenchQt, TheOpenDialogSpeaksFrench) {
    // The dates were made French as the program does it, before the application object (see
    // tests/support/main.cpp).
    speakFrenchInQt(*qApp);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("cartes"));
    QFile file(dir.filePath("plan.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A day of a month whose French and English names differ whatever the date of the run.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 12, 13), QTime(10, 30)),
                                 QFileDevice::FileModificationTime));
    file.close();

    QFileDialog dialog(nullptr, QString(), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex folder = model->index(dir.filePath("cartes"));
    const QModelIndex picture = model->index(dir.filePath("plan.jpg"));
    QTRY_VERIFY(model->data(folder.siblingAtColumn(2)).toString() != "" &&
                model->data(picture.siblingAtColumn(3)).toString() != "");

    QStringList columns;
    for (int column = 0; column < 4; ++column)
        columns << model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(columns, (QStringList{"Nom", "Taille", "Type", "Dernière modification"}));
    EXPECT_EQ(model->data(folder.siblingAtColumn(2)).toString(), "Dossier");
    EXPECT_TRUE(model->data(picture.siblingAtColumn(2)).toString().contains("JPEG"));
    const QString date = model->data(picture.siblingAtColumn(3)).toString();
    EXPECT_TRUE(date.contains("déc") || date.contains("13/12/2024")) << date.toStdString();
    QStringList buttons;
    for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
        buttons << button->text();
    EXPECT_TRUE(buttons.contains("Annuler")) << buttons.join(", ").toStdString();
    EXPECT_TRUE(buttons.contains("&Ouvrir")) << buttons.join(", ").toStdString();
    dialog.reject();

    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

} // namespace
} // namespace quivel::testing
