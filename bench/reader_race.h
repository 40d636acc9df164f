#pragma once
// A picture opened by Quivel against Qt's reader of the same file, which Quivel used before: how
// soon its first rows are there, and how long the whole open takes.

#include <QString>

namespace quivel::bench {

// The first rows and the whole open of path against Qt's reader of the same file, under the two
// names given; the file is read once first, so that it is in the page cache.
void registerOpenAgainstQtsReader(const QString& path, const char* firstRows, const char* whole);

} // namespace quivel::bench
