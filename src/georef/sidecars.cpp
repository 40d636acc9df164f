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
    const QString base = picture.completeBaseName();
    const QString extension = picture.suffix();
    QStringList candidates;
    if (!extension.isEmpty()) {
        candidates << base + QLatin1Char('.') + extension.front() + extension.back() +
                          QLatin1Char('w');
        candidates << base + QLatin1Char('.') + extension + QLatin1Char('w');
    }
    candidates << worldFileName;

    QStringList competing;
    for (const QString& candidate : candidates)
        for (const QString& name : namesInFolder)
            if (name != worldFileName && !competing.contains(name) &&
                name.compare(candidate, Qt::CaseInsensitive) == 0)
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
