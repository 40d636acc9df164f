/*
 * Checks for and starts files named by paths that may use backslashes, turning each into a slash
 * path first.
 */
#include "ui/platform.h"

#include "core/runtime.h"

#include <QFileInfo>
#include <QProcess>

namespace quivel {
namespace {

QString localPath(const QString& path) {
    QString local = path;
    // Every backslash becomes a slash: "dir\app" reads "dir/app".
    return local.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

bool fileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(localPath(path)).isFile();
}

void startProgram(const QString& path) {
    if (path.isEmpty())
        throw RuntimeError(QStringLiteral("Aucun programme à lancer : le chemin est vide."));
    // Passes no arguments; the call reports only whether the process started.
    if (!QProcess::startDetached(localPath(path), {}))
        throw RuntimeError(QStringLiteral("Impossible de lancer le programme « %1 ».").arg(path));
}

} // namespace quivel
