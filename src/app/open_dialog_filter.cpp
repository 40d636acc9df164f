/*
 * Builds the open dialog's filter text from the decoder's format names. The usual scan suffixes
 * come first in a fixed order, then every other readable suffix sorted, all inside one "Images"
 * entry, followed by fixed bitmap, JPEG and all-files entries.
 */
#include "app/open_dialog_filter.h"

#include <QStringList>

namespace quivel {

QString openDialogFilter(const QList<QByteArray>& readableFormats) {
    // The usual scan formats lead the list; the rest follow in alphabetical order. ".jpe" is a JPEG
    // name no decoder lists.
    QList<QByteArray> readable = readableFormats;
    if (readable.contains("jpeg"))
        readable << "jpe";
    QStringList suffixes;
    for (const char* usual : {"bmp", "jpg", "jpeg", "jpe", "png", "gif", "tif", "tiff"})
        if (readable.contains(usual))
            suffixes << QString::fromLatin1(usual);
    QStringList others;
    for (const QByteArray& format : readable) {
        const QString suffix = QString::fromLatin1(format).toLower();
        // Lower-casing and the two checks keep a suffix from appearing twice: with formats "jpg"
        // and "JPG", the usual list takes jpg and "JPG" lowers to jpg, which is skipped.
        if (!suffixes.contains(suffix) && !others.contains(suffix))
            others << suffix;
    }
    others.sort();
    suffixes << others;

    QStringList patterns;
    for (const QString& suffix : suffixes)
        patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Images (%1)|%2|").arg(patterns.join(u' '), patterns.join(u';')) +
           QStringLiteral("Fichiers Bitmap (*.bmp)|*.bmp|") +
           QStringLiteral("Fichiers JPEG (*.jpg *.jpeg *.jpe)|*.jpg;*.jpeg;*.jpe|") +
           QStringLiteral("Tous les fichiers (*)|*");
}

} // namespace quivel
