#pragma once
// Files the About box tests build for themselves: registry hives and small programs that leave a
// mark when they run.

#include <QByteArray>
#include <QString>

namespace quivel::testing {

// Writes a ".reg" file made of the editor's header line and body; returns its path.
QString writeHive(const QString& path, const QByteArray& body);

// A text as it stands between the quotes of a ".reg" file: Latin-1, "\" and '"' escaped.
QByteArray regText(const QString& text);

// Writes a "#!/bin/sh" script that, when run, leaves markerOf(path) beside itself.
void writeMarkerProgram(const QString& path, bool executable = true);
QString markerOf(const QString& programPath);

// Lets events run until the program's marker appears or timeoutMs has passed.
bool waitForMarker(const QString& programPath, int timeoutMs = 5000);

} // namespace quivel::testing
