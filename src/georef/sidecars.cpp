#include "georef/sidecars.h"

#include <QFileInfo>
#include <QXmlStreamReader>

namespace quivel {
namespace {

QByteArray escapedText(const QByteArray& text) {
    QByteArray escaped = text;
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    return escaped;
}

QByteArray srsElement(const QByteArray& wkt) {
    return "<SRS dataAxisToSRSAxisMapping=\"1,2\">" + escapedText(wkt) + "</SRS>";
}

[[noreturn]] void refuseSidecar(const QString& why) {
    throw SidecarError(
        QStringLiteral("le fichier .aux.xml existant n'est pas celui que GDAL écrit (%1) ; il "
                       "est laissé tel quel.")
            .arg(why));
}

} // namespace

QStringList competingWorldFiles(const QString& pictureName, const QString& worldFileName,
                                const QStringList& namesInFolder) {
    const QFileInfo picture(pictureName);
    const QString base = picture.completeBaseName() + QLatin1Char('.');
    const QString extension = picture.suffix().toLower();
    // GDAL's BMP reader asks the file system for each name in lower, then upper case; the others
    // look the names up in the folder's listing whatever their case.
    const bool anyCase = extension != QLatin1String("bmp");
    QStringList extensions;
    if (extension.size() >= 2) {
        extensions << QString(extension.front()) + extension.back() + QLatin1Char('w');
        extensions << extension + QLatin1Char('w');
        if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
            extensions << QStringLiteral("jpw");
    }
    // Each name GDAL reads, as it spells it; for the BMP reader also in capitals.
    QList<QStringList> candidates;
    for (const QString& ext : extensions)
        candidates << (anyCase ? QStringList{base + ext}
                               : QStringList{base + ext, base + ext.toUpper()});
    // Our own name in other letters: which of the two GDAL takes depends on the folder's order.
    if (anyCase)
        candidates << QStringList{worldFileName};

    const Qt::CaseSensitivity sensitivity = anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QStringList competing;
    for (const QStringList& spellings : candidates)
        for (const QString& name : namesInFolder)
            if (spellings.contains(name, sensitivity) && name != worldFileName &&
                !competing.contains(name))
                competing << name;
    return competing;
}

QString auxXmlPathFor(const QString& picturePath) {
    return picturePath + QStringLiteral(".aux.xml");
}

MergedAuxXml mergeAuxXml(const QByteArray& existing, const QByteArray& wkt) {
    MergedAuxXml merged;
    QByteArray kept;
    if (!existing.trimmed().isEmpty()) {
        // Offsets count characters of this text, so the kept elements are cut from it unchanged.
        const QString source = QString::fromUtf8(existing);
        QXmlStreamReader xml(source);
        int depth = 0;
        qint64 childStart = 0;
        bool dropChild = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            const qint64 end = xml.characterOffset();
            if (token == QXmlStreamReader::StartElement) {
                if (depth == 0 && xml.name() != QLatin1String("PAMDataset"))
                    refuseSidecar(QStringLiteral("il ne commence pas par <PAMDataset>"));
                if (depth == 1) {
                    // The reader looks one character ahead, so the offset before a token may
                    // already be past its "<"; a start tag holds no other "<".
                    childStart = source.lastIndexOf(QLatin1Char('<'), end - 1);
                    dropChild = xml.name() == QLatin1String("SRS") ||
                                xml.name() == QLatin1String("GeoTransform");
                    merged.removedGeoTransform |= xml.name() == QLatin1String("GeoTransform");
                }
                ++depth;
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
                if (depth == 1 && !dropChild)
                    kept += "  " + source.mid(childStart, end - childStart).toUtf8() + '\n';
            } else if (depth == 1 && token == QXmlStreamReader::Comment) {
                const qint64 start = source.lastIndexOf(QLatin1String("<!--"), end - 1);
                kept += "  " + source.mid(start, end - start).toUtf8() + '\n';
            }
        }
        if (xml.hasError())
            refuseSidecar(
                QStringLiteral("ligne %1 : %2").arg(xml.lineNumber()).arg(xml.errorString()));
    }
    merged.text = "<PAMDataset>\n  " + srsElement(wkt) + '\n' + kept + "</PAMDataset>\n";
    return merged;
}

} // namespace quivel
