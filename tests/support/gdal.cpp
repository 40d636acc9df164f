/*
 * Runs one GDAL program as a child process and returns its standard output; when the program
 * fails, the test gets a recorded gtest failure, not an exception.
 */
#include "support/gdal.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace quivel::testing {

QByteArray runGdal(const QString& program, const QStringList& arguments) {
    QProcess gdal;
    gdal.start(program, arguments);
    // Allows 60 s. A timeout, a crash or a nonzero exit code all count as failure, and the caller
    // then gets an empty array.
    if (!gdal.waitForFinished(60000) || gdal.exitStatus() != QProcess::NormalExit ||
        gdal.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                      << " failed: " << gdal.errorString().toStdString() << " "
                      << gdal.readAllStandardError().toStdString();
        return {};
    }
    return gdal.readAllStandardOutput();
}

} // namespace quivel::testing
