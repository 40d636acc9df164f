#pragma once
// Qt's own texts (the open dialog, the standard buttons, the command line's help) in French, like
// the rest of the program, whatever the user's locale.

class QCoreApplication;

namespace quivel {

// French dates in Qt's open dialog, which dates files in the system's locale: call before the
// application object is made, which reads the locale from the environment.
void dateInFrenchInQt();
// Installs Qt's French translations, and French file types in the open dialog. Call before any
// window is made.
void speakFrenchInQt(QCoreApplication& application);

} // namespace quivel
