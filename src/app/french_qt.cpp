#include "app/french_qt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace quivel {
namespace {

// The few texts of the open dialog and of the command line's help that Debian's French catalogue
// of Qt lacks.
class MissingFrench : public QTranslator {
  public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        struct Text {
            const char* context;
            const char* source;
            const char* french;
        };
        static const Text texts[] = {
            {"QAbstractFileIconProvider", "Folder", "Dossier"},
            {"QAbstractFileIconProvider", "File Folder", "Dossier"},
            {"QAbstractFileIconProvider", "Drive", "Lecteur"},
            {"QAbstractFileIconProvider", "Shortcut", "Raccourci"},
            {"QAbstractFileIconProvider", "Alias", "Alias"},
            {"QAbstractFileIconProvider", "Unknown", "Inconnu"},
            {"QCommandLineParser", "Displays help on commandline options.",
             "Affiche l'aide sur les options de la ligne de commande."},
            {"QCommandLineParser", "Displays help including Qt specific options.",
             "Affiche l'aide, options propres à Qt comprises."},
            {"QCommandLineParser", "Displays version information.",
             "Affiche les informations de version."},
        };
        if (!context || !source)
            return {};
        for (const Text& text : texts)
            if (std::strcmp(context, text.context) == 0 && std::strcmp(source, text.source) == 0)
                return QString::fromUtf8(text.french);
        return {};
    }
};

} // namespace

void dateInFrenchInQt() {
    // Only the dates: numbers typed by the user follow rules of their own, and a locale the user
    // forces for everything (LC_ALL) stays theirs.
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_TIME", "fr_FR.UTF-8");
}

void speakFrenchInQt(QCoreApplication& application) {
    const QLocale french(QLocale::French, QLocale::France);
    // File types ("image JPEG") and Qt's own formatting follow the default locale.
    QLocale::setDefault(french);
    auto* catalogue = new QTranslator(&application);
    if (catalogue->load(french, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(catalogue);
    else
        delete catalogue;
    // Installed last, so asked first; it knows only what the catalogue lacks.
    QCoreApplication::installTranslator(new MissingFrench(&application));
}

} // namespace quivel
