#pragma once
// The committed files of damaged, hostile and special pictures (scripts/make-corpus makes them).

#include <QString>

namespace quivel::testing {

// Path of a corpus file; the test run names the data folder in QUIVEL_TEST_DATA.
inline QString corpusFile(const char* name) {
    return qEnvironmentVariable("QUIVEL_TEST_DATA") + QStringLiteral("/corpus/") +
           QString::fromLatin1(name);
}

} // namespace quivel::testing
