/*
 * Writes registry hive text files and shell scripts that touch a marker file when run.
 * waitForMarker polls for that marker while events run, so a test can tell whether the program
 * under test launched a script.
 */
#include "support/program_fixtures.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <stdexcept>

namespace quivel::testing {

QString writeHive(const QString& path, const QByteArray& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the test hive " + path.toStdString());
    // The editor's header line, then a blank line, with CRLF endings.
    file.write("Windows Registry Editor Version 5.00\r\n\r\n" + body);
    return path;
}

QByteArray regText(const QString& text) {
    QByteArray escaped = text.toLatin1();
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslashes just added before quotes.
    return escaped.replace('\\', "\\\\").replace('"', "\\\"");
}

void writeMarkerProgram(const QString& path, bool executable) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the test program " + path.toStdString());
    file.write("#!/bin/sh\ntouch \"$0.started\"\n");
    file.close();
    auto permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    // Without ExeOwner the script exists but cannot be launched, which lets a test cover that
    // case.
    file.setPermissions(permissions);
}

QString markerOf(const QString& programPath) {
    return programPath + QStringLiteral(".started");
}

bool waitForMarker(const QString& programPath, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Polls every 20 ms, letting events run between checks.
    while (!QFile::exists(markerOf(programPath))) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace quivel::testing
