#include "app/application.h"
#include "app/command_line.h"
#include "app/french_qt.h"
#include "app/registry.h"
#include "core/version.h"

#include <QApplication>
#include <QTextStream>

namespace {

void nameTheProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("Quivel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIVEL_VERSION));
}

int tellOnTheTerminal(const quivel::CommandLineRequest& request) {
    QTextStream(stdout) << request.standardOutput;
    QTextStream(stderr) << request.standardError;
    return request.exitStatus;
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    // The help and the version need no display: "quivel --help" works over ssh too.
    if (quivel::asksOnlyForText(argumentsOf(argc, argv))) {
        QCoreApplication terminal(argc, argv);
        nameTheProgram();
        quivel::speakFrenchInQt(terminal);
        return tellOnTheTerminal(quivel::readCommandLine(QCoreApplication::arguments()));
    }
    quivel::dateInFrenchInQt();
    QApplication app(argc, argv);
    nameTheProgram();
    quivel::speakFrenchInQt(app);
    // QApplication has taken its own options (-platform, -style...) out of the arguments already.
    const quivel::CommandLineRequest request = quivel::readCommandLine(QApplication::arguments());
    if (request.endsAtOnce())
        return tellOnTheTerminal(request);
    quivel::Application quivel(quivel::registry::defaultHivePath());
    // "quivel carte.jpg", as the desktop starts it for "Ouvrir avec".
    quivel.fileToOpen = request.picture;
    quivel.noticeAtStart = quivel::leftOutNotice(request);
    quivel.start();
    return QApplication::exec();
}
