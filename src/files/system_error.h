#pragma once
// What the system said when a file could not be opened, read or written, in French whatever the
// locale: strerror() follows the locale only when the program sets it, and then only where the
// system's own French messages are installed.

#include <QString>

namespace quivel {

// The reason for errno value `error`, as a lower-case French phrase without a final point
// ("aucun fichier ou dossier de ce nom"). A value not listed gives a general phrase with its
// number.
QString systemErrorText(int error);

} // namespace quivel
