#pragma once
// GDAL's own programs (Debian gdal-bin), the judge of what GIS make of the files beside a picture.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quivel::testing {

// Runs program with arguments and returns its standard output; a test failure, with GDAL's
// message, and nothing when it cannot run or fails.
QByteArray runGdal(const QString& program, const QStringList& arguments);

} // namespace quivel::testing
