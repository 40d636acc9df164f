#pragma once
// Where the program keeps what it remembers from one run to the next: one store for everything,
// ~/.config/Quivel/Quivel.conf.

#include <QSettings>

namespace quivel {

inline QSettings appSettings() {
    return QSettings(QStringLiteral("Quivel"), QStringLiteral("Quivel"));
}

// The folder the open dialog starts in.
inline const QString OpenFolderKey = QStringLiteral("ouverture/dossier");

} // namespace quivel
