#include "georef/geotiff.h"

#include "georef/coordinate_systems.h"
#include "georef/sidecars.h"

#include <QFile>
#include <algorithm>
#include <cstdarg>
#include <tiffio.h>

namespace quivel {
namespace {

// GeoTIFF's tags and keys, which libtiff does not know by name.
constexpr ttag_t ModelPixelScale = 33550;
constexpr ttag_t ModelTiepoint = 33922;
constexpr ttag_t ModelTransformation = 34264;
constexpr ttag_t GeoKeyDirectory = 34735;
constexpr ttag_t GeoAsciiParams = 34737;

constexpr uint16_t CitationKey = 1026;
constexpr uint16_t GeographicTypeKey = 2048;
constexpr uint16_t GeographicCitationKey = 2049;
constexpr uint16_t ProjectedTypeKey = 3072;
constexpr uint16_t ProjectedCitationKey = 3073;
constexpr uint16_t UserDefined = 32767;

// Only whether the tags are there matters here; what libtiff says about them (unknown tags
// above all) is nobody's business.
int ignoreMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// libtiff registers tags it does not know as it meets them, with the type the file gives and a
// 32-bit count; a tag of another type than the one asked for is not read, so that its values
// are never taken for wider ones than they are.
template <typename T>
bool readTag(TIFF* tiff, ttag_t tag, TIFFDataType type, uint32_t& count, const T*& values) {
    if (!TIFFFindField(tiff, tag, type))
        return false;
    void* data = nullptr;
    if (TIFFGetField(tiff, tag, &count, &data) != 1 || !data)
        return false;
    values = static_cast<const T*>(data);
    return true;
}

bool hasTag(TIFF* tiff, ttag_t tag) {
    uint32_t count = 0;
    const void* values = nullptr;
    return readTag(tiff, tag, TIFF_ANY, count, values) && count > 0;
}

// The GeoKey directory: a header of four shorts, then four a key (id, tag, count, value). A key
// whose tag is 0 holds its value itself; one in GeoAsciiParams is text ending with "|".
EmbeddedGeoreferencing readGeoKeys(TIFF* tiff) {
    EmbeddedGeoreferencing declared;
    uint32_t count = 0;
    const uint16_t* keys = nullptr;
    if (!readTag(tiff, GeoKeyDirectory, TIFF_SHORT, count, keys) || count < 4)
        return declared;
    uint32_t asciiCount = 0;
    const char* ascii = nullptr;
    readTag(tiff, GeoAsciiParams, TIFF_ASCII, asciiCount, ascii);

    int projected = 0, geographic = 0;
    QString citation, projectedCitation, geographicCitation;
    const uint32_t keyCount = std::min<uint32_t>(keys[3], (count - 4) / 4);
    for (uint32_t i = 0; i < keyCount; ++i) {
        const uint16_t* key = keys + 4 + 4 * i;
        const uint16_t id = key[0], location = key[1], length = key[2], value = key[3];
        if (location == 0) {
            if (id == ProjectedTypeKey)
                projected = value;
            else if (id == GeographicTypeKey)
                geographic = value;
        } else if (location == GeoAsciiParams && ascii && value < asciiCount) {
            const uint32_t size = std::min<uint32_t>(length, asciiCount - value);
            QString text = QString::fromLatin1(ascii + value, size);
            while (text.endsWith(QLatin1Char('|')) || text.endsWith(QChar()))
                text.chop(1);
            if (id == CitationKey)
                citation = text;
            else if (id == ProjectedCitationKey)
                projectedCitation = text;
            else if (id == GeographicCitationKey)
                geographicCitation = text;
        }
    }
    const auto known = [](int code) { return code > 0 && code != UserDefined ? code : 0; };
    if (projected) {
        declared.epsg = known(projected);
        declared.name = !projectedCitation.isEmpty() ? projectedCitation : citation;
    } else if (geographic) {
        declared.epsg = known(geographic);
        declared.name = !geographicCitation.isEmpty() ? geographicCitation : citation;
    }
    return declared;
}

} // namespace

std::optional<EmbeddedGeoreferencing> readEmbeddedGeoreferencing(const QString& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return std::nullopt;
    TIFFOpenOptionsSetErrorHandlerExtR(options, ignoreMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreMessage, nullptr);
    // "O": a scan's strip offsets are not wanted here, so they are not read.
    TIFF* tiff = TIFFOpenExt(QFile::encodeName(path).constData(), "rO", options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return std::nullopt;
    std::optional<EmbeddedGeoreferencing> found;
    if (hasTag(tiff, ModelTiepoint) || hasTag(tiff, ModelPixelScale) ||
        hasTag(tiff, ModelTransformation) || hasTag(tiff, GeoKeyDirectory))
        found = readGeoKeys(tiff);
    TIFFClose(tiff);
    return found;
}

QString describeEmbedded(const EmbeddedGeoreferencing& embedded) {
    return describeDeclaredSystem(embedded.epsg, embedded.name);
}

QString georeferencedPictureNote(const EmbeddedGeoreferencing& embedded,
                                 const QString& pictureName) {
    return QStringLiteral("Cette image porte déjà un géoréférencement : %1. Celui que vous allez "
                          "saisir sera aussi écrit dans « %2 », que les SIG lisent avant les "
                          "données de l'image ; le fichier de l'image ne sera pas modifié.")
        .arg(describeEmbedded(embedded), auxXmlPathFor(pictureName));
}

} // namespace quivel
