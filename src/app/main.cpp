#include "app/application.h"
#include "app/registry.h"

#include <QApplication>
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
    quivel.start();
    return QApplication::exec();
}
