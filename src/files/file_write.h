#pragma once
// Writing a small text file so that readers find either its old content or all of the new one,
// never a mix, an empty file or a file cut short.

#include "core/runtime.h"

#include <QByteArray>
#include <QString>

namespace quivel {

// The file was not written and any previous file is as it was. message() is the French reason
// alone ("le disque est plein."), to be put after the name of the file.
class FileWriteError : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};

// Writes contents beside path in a new file, flushes it to the disk and renames it over path, so
// the switch is atomic. A replaced file keeps its permissions (and, for root, its owner). A file
// that has no write permission for anyone is read-only for every user, root included.
//
// Where the folder takes no new file but the file itself may be written, the file is rewritten in
// place after the space for the new content has been reserved: then only a crash of the system
// during the write could leave a mix of old and new bytes.
//
// Throws FileWriteError.
void writeFileWhole(const QString& path, const QByteArray& contents);

// Throws the FileWriteError that writeFileWhole would throw for path before writing anything: a
// missing folder, a read-only file or disk, a file or folder the user may not write. Only a disk
// that fills up meanwhile can still fail the write.
void checkWritable(const QString& path);

} // namespace quivel
