#include "app/application.h"
#include "app/registry.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quivel"));
    QApplication::setApplicationVersion(QStringLiteral("2.0"));
    // Qt's own dialogs (file chooser, progress) speak French like the rest of the program.
    QTranslator qtFrench;
    if (qtFrench.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtFrench);
    quivel::Application quivel(quivel::registry::defaultHivePath());
    // "quivel carte.jpg", as the desktop starts it for "Ouvrir avec".
    // QApplication has taken its own options out of argv already.
    if (argc > 1)
        quivel.fileToOpen = QFileInfo(QFile::decodeName(argv[1])).absoluteFilePath();
    quivel.start();
    return QApplication::exec();
}
