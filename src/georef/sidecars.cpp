#include "georef/sidecars.h"

#include "georef/coordinate_systems.h"

#include <QByteArrayList>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <charconv>
#include <vector>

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

// GDAL writes each term with 17 significant digits, enough to read back the same double.
QByteArray geoTransformElement(const GeoTransform& gt) {
    QByteArrayList terms;
    for (double term : gt) {
        char buffer[32];
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, term, std::chars_format::scientific, 16)
                .ptr;
        terms << QByteArray(buffer, end - buffer).rightJustified(24);
    }
    return "<GeoTransform>" + terms.join(',') + "</GeoTransform>";
}

// One element or comment right under <PAMDataset>.
struct AuxXmlChild {
    QString name;      // empty for a comment
    QByteArray source; // as it stands in the file
    QByteArray text;   // the element's own text, entities resolved
};

std::vector<AuxXmlChild> childrenOf(const QByteArray& existing) {
    std::vector<AuxXmlChild> children;
    if (existing.trimmed().isEmpty())
        return children;
    // Offsets count characters of this text, so the children are cut from it unchanged.
    const QString source = QString::fromUtf8(existing);
    QXmlStreamReader xml(source);
    int depth = 0;
    qint64 childStart = 0;
    AuxXmlChild child;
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
                child = {xml.name().toString(), {}, {}};
            }
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (depth == 1) {
                child.source = source.mid(childStart, end - childStart).toUtf8();
                children.push_back(child);
            }
        } else if (depth == 2 && token == QXmlStreamReader::Characters) {
            child.text += xml.text().toUtf8();
        } else if (depth == 1 && token == QXmlStreamReader::Comment) {
            const qint64 start = source.lastIndexOf(QLatin1String("<!--"), end - 1);
            children.push_back({{}, source.mid(start, end - start).toUtf8(), {}});
        }
    }
    if (xml.hasError())
        refuseSidecar(QStringLiteral("ligne %1 : %2").arg(xml.lineNumber()).arg(xml.errorString()));
    return children;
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

GeoTransform geoTransformOf(const WorldFileTerms& t) {
    return {t.C - t.A / 2 - t.B / 2, t.A, t.B, t.F - t.D / 2 - t.E / 2, t.D, t.E};
}

MergedAuxXml mergeAuxXml(const QByteArray& existing, const QByteArray& wkt) {
    return mergeAuxXml(existing,
                       AuxXmlPlacement{.wkt = wkt, .keepSrs = false, .geoTransform = std::nullopt});
}

MergedAuxXml mergeAuxXml(const QByteArray& existing, const AuxXmlPlacement& placement) {
    MergedAuxXml merged;
    const bool keepSrs = placement.wkt.isEmpty() && placement.keepSrs;
    QByteArray kept;
    for (const AuxXmlChild& child : childrenOf(existing)) {
        if (child.name == QLatin1String("GeoTransform")) {
            merged.removedGeoTransform = !placement.geoTransform;
            continue;
        }
        if (child.name == QLatin1String("SRS") && !keepSrs) {
            merged.removedSrs = placement.wkt.isEmpty();
            continue;
        }
        kept += "  " + child.source + '\n';
    }
    QByteArray written;
    if (!placement.wkt.isEmpty())
        written += "  " + srsElement(placement.wkt) + '\n';
    if (placement.geoTransform)
        written += "  " + geoTransformElement(*placement.geoTransform) + '\n';
    merged.empty = written.isEmpty() && kept.isEmpty();
    merged.text = "<PAMDataset>\n" + written + kept + "</PAMDataset>\n";
    return merged;
}

QByteArray declaredSrs(const QByteArray& existing) {
    for (const AuxXmlChild& child : childrenOf(existing))
        if (child.name == QLatin1String("SRS") && !child.text.trimmed().isEmpty())
            return child.text.trimmed();
    return {};
}

QString describeWkt(const QByteArray& wkt) {
    const QString text = QString::fromUtf8(wkt);
    const auto name = QRegularExpression(QStringLiteral(R"re(^\w+\["([^"]*)")re")).match(text);
    // The system's own code closes its WKT, after those of its parts.
    const auto code =
        QRegularExpression(
            QStringLiteral(R"re((?:AUTHORITY\["EPSG","(\d+)"\]|ID\["EPSG",(\d+)\])\]\s*$)re"))
            .match(text);
    const int epsg = code.hasMatch() ? (code.captured(1) + code.captured(2)).toInt() : 0;
    return describeDeclaredSystem(epsg, name.hasMatch() ? name.captured(1) : QString());
}

} // namespace quivel
