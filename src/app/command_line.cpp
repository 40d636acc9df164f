/*
 * Turns the program's arguments into a CommandLineRequest. A Parser registers help, version and
 * one optional picture, then parses at once. readCommandLine checks in order: a failed parse gives
 * status 2 with the error and the help on standard error; help or version give status 0 with their
 * text on standard output; otherwise the first picture named becomes the one to open.
 * leftOutNotice turns the other pictures into the French message shown at start.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quivel {
namespace {

// Status of a command line the program does not understand, as for most Unix tools.
constexpr int UsageStatus = 2;

// parser is declared before help and version, so it exists when their initialisers add options to
// it.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;
    bool understood;

    explicit Parser(const QStringList& arguments)
        : help(parser.addHelpOption()), version(parser.addVersionOption()) {
        parser.setApplicationDescription(
            QStringLiteral("Quivel géoréférence une carte scannée ou une photographie aérienne : "
                           "trois points cliqués et leurs coordonnées au sol donnent son fichier "
                           "de calage (.wld)."));
        parser.addPositionalArgument(
            QStringLiteral("image"),
            QStringLiteral("L'image à ouvrir (BMP, JPEG, PNG, GIF ou TIFF)."),
            QStringLiteral("[image]"));
        understood = parser.parse(arguments);
    }
};

} // namespace

CommandLineRequest readCommandLine(const QStringList& arguments) {
    Parser p(arguments);
    CommandLineRequest request;
    if (!p.understood) {
        request.exitStatus = UsageStatus;
        request.standardError =
            QStringLiteral("quivel : %1\n\n%2").arg(p.parser.errorText(), p.parser.helpText());
        return request;
    }
    if (p.parser.isSet(p.help)) {
        request.exitStatus = 0;
        request.standardOutput = p.parser.helpText();
        return request;
    }
    if (p.parser.isSet(p.version)) {
        request.exitStatus = 0;
        request.standardOutput = QStringLiteral("%1 %2\n").arg(
            QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
        return request;
    }
    const QStringList pictures = p.parser.positionalArguments();
    if (!pictures.isEmpty()) {
        // Relative names are made absolute against the current directory while it is still the one
        // the user typed in.
        request.picture = QFileInfo(pictures.first()).absoluteFilePath();
        // For "a.png b.png c.png", a.png opens and b.png and c.png go to leftOut.
        for (qsizetype i = 1; i < pictures.size(); ++i)
            request.leftOut << QFileInfo(pictures[i]).absoluteFilePath();
    }
    return request;
}

bool asksOnlyForText(const QStringList& arguments) {
    // A toolkit option not yet taken out makes the parse fail; help and version are still seen.
    Parser p(arguments);
    return p.parser.isSet(p.help) || p.parser.isSet(p.version);
}

QString leftOutNotice(const CommandLineRequest& request) {
    if (request.leftOut.isEmpty())
        return {};
    QStringList names;
    for (const QString& path : request.leftOut)
        names << QStringLiteral("« %1 »").arg(QDir::toNativeSeparators(path));
    // %2 makes « Non ouverte » plural for more than one name, so two left out give « Non ouvertes
    // : « b », « c » ».
    return QStringLiteral("Quivel ouvre une image à la fois : seule « %1 » est ouverte.\n"
                          "Non ouverte%2 : %3.")
        .arg(QDir::toNativeSeparators(request.picture),
             names.size() > 1 ? QStringLiteral("s") : QString(), names.join(QStringLiteral(", ")));
}

} // namespace quivel
