#pragma once
// What the open dialog offers to open.

#include <QByteArray>
#include <QList>
#include <QString>

namespace quivel {

// The open dialog's entries, as "description|patterns|description|patterns…": first every picture
// format the decoder reads (readableFormats, as QImageReader names them), then bitmaps, JPEG and
// all files, names without an extension included.
QString openDialogFilter(const QList<QByteArray>& readableFormats);

} // namespace quivel
