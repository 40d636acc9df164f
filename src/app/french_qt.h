#pragma once
// Qt's own texts (the open dialog, the standard buttons, the command line's help) in French, like
// the rest of the program, whatever the user's locale.

class QCoreApplication;

namespace quivel {

// Installs Qt's French translations, and French dates and file types in the open dialog. Call
// before any window is made.
void speakFrenchInQt(QCoreApplication& application);

} // namespace quivel
