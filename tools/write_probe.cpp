// Writes a world file as whichever user runs it, so that tests run as root can show what an
// ordinary user meets. Usage: quivel_write_probe <path> <text>
// Prints the failure message and exits 1 when the file was not written.

#include "georef/worldfile.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: quivel_write_probe <path> <text>\n", stderr);
        return 2;
    }
    try {
        quivel::writeWorldFile(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]));
    } catch (const quivel::RuntimeError& e) {
        std::puts(e.what());
        return 1;
    }
    return 0;
}
