#pragma once
// The committed files of damaged, hostile and special pictures (scripts/make-corpus makes them).

#include <QFileInfo>
#include <QString>
#include <stdexcept>

namespace quivel::testing {

// Path of a corpus file; the test run names the data folder in QUIVEL_TEST_DATA. A missing file
// throws, so that no test passes for want of its fixture.
inline QString corpusFile(const char* name) {
    const QString path = qEnvironmentVariable("QUIVEL_TEST_DATA") + QStringLiteral("/corpus/") +
                         QString::fromLatin1(name);
    if (!QFileInfo(path).isFile())
        throw std::runtime_error("missing corpus file " + path.toStdString() +
                                 " (is QUIVEL_TEST_DATA set?)");
    return path;
}

} // namespace quivel::testing
