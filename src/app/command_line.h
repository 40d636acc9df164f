#pragma once
// What the command line asks of a run: help or the version on the terminal (and nothing else), a
// mistake told with the usage, or the picture to open once the main window shows.

#include <QString>
#include <QStringList>

namespace quivel {

struct CommandLineRequest {
    // The run ends here with this status after printing the two texts; -1: the program starts.
    int exitStatus = -1;
    QString standardOutput;
    QString standardError;
    QString picture;     // absolute path of the picture to open; empty for none
    QStringList leftOut; // further pictures named, which are not opened
    bool endsAtOnce() const { return exitStatus >= 0; }
};

// arguments as QCoreApplication::arguments() gives them, the program first, the toolkit's own
// options already taken out. The help and the mistakes are in the language of the translations
// installed.
CommandLineRequest readCommandLine(const QStringList& arguments);
// True when the arguments ask for the help or the version alone, which need no display.
bool asksOnlyForText(const QStringList& arguments);
// What the user is told when more than one picture was named; empty when none was left out.
QString leftOutNotice(const CommandLineRequest& request);

} // namespace quivel
