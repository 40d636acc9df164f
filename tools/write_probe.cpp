// Writes the files of a capture as whichever user runs it, so that tests run as root can show what
// an ordinary user meets. Usage: quivel_write_probe <path> <text> [<path> <text>]...
// The files are checked and written in order as a capture writes its world file and sidecars.
// Prints the failure message and exits 1 when they were not all written.

#include "georef/world_file_steps.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc % 2 == 0) {
        std::fputs("usage: quivel_write_probe <path> <text> [<path> <text>]...\n", stderr);
        return 2;
    }
    std::vector<quivel::PlannedFile> files;
    for (int i = 1; i + 1 < argc; i += 2)
        files.push_back({QString::fromLocal8Bit(argv[i]), QByteArray(argv[i + 1])});
    try {
        quivel::writePlannedFiles(files);
    } catch (const quivel::RuntimeError& e) {
        std::puts(e.what());
        return 1;
    }
    return 0;
}
