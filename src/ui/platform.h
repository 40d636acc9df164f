#pragma once
// Files and programs as the rest of the program sees them. Paths may use "\" as their separator,
// as the registry writes them; here it stands for "/".

#include <QString>

namespace quivel {

// True for a regular file (or a link to one); false for a folder, a missing path or an empty text.
bool fileExists(const QString& path);

// Starts the program in a process of its own, without a shell and without waiting for it.
// Throws RuntimeError when it cannot be started (empty path, missing, not executable).
void startProgram(const QString& path);

} // namespace quivel
