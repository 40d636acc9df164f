// Which pictures carry a georeferencing of their own, read from TIFFs that GDAL itself wrote.

#include "georef/geotiff.h"
#include "support/gdal.h"

#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iterator>

namespace quivel::testing {
namespace {

// Each case writes its own TIFF with gdal_translate from one plain TIFF, then checks three things:
// whether a georeferencing is found, which EPSG code it carries (0 when no system is declared),
// and the text describeEmbedded gives. A placement without a system, a system without a placement,
// and control points alone all count as georeferenced.
TEST(EmbeddedGeoreferencing, IsFoundInTheTagsGdalWritesWithTheSystemTheyDeclare) {
    struct Case {
        const char* what;
        QStringList translate; // gdal_translate's options on a plain TIFF; none: the plain TIFF
        bool georeferenced;
        int epsg;
        // Only compared when something is found, so the plain TIFF's empty text is never checked.
        const char* described;
    };
    const Case cases[] = {
        {"placed in Lambert II étendu",
         {"-a_srs", "EPSG:27572", "-a_ullr", "600000", "2400000", "600040", "2399970"},
         true,
         27572,
         "Lambert II étendu (EPSG:27572)"},
        {"placed in a system not offered",
         {"-a_srs", "EPSG:32631", "-a_ullr", "500000", "5400000", "500040", "5399970"},
         true,
         32631,
         "WGS 84 / UTM zone 31N (EPSG:32631)"},
        {"placed in longitude and latitude",
         {"-a_srs", "EPSG:4326", "-a_ullr", "2", "49", "3", "48"},
         true,
         4326,
         "WGS 84 (EPSG:4326)"},
        {"placed without a system",
         {"-a_ullr", "600000", "2400000", "600040", "2399970"},
         true,
         0,
         "système non déclaré"},
        {"a system and no placement",
         {"-a_srs", "EPSG:2154"},
         true,
         2154,
         "Lambert-93 (EPSG:2154)"},
        {"control points alone, in tie points",
         {"-gcp", "0", "0", "600000", "2400000", "-gcp", "40", "0", "600040", "2400000", "-gcp",
          "0", "30", "600000", "2399970"},
         true,
         0,
         "système non déclaré"},
        {"a plain TIFF", {}, false, 0, ""},
    };
    QTemporaryDir folder;
    // 40 x 30 pixels matches the -a_ullr extents, one unit a pixel: 600040 - 600000 = 40 across
    // and 2400000 - 2399970 = 30 down.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString plain = folder.filePath("plain.tif");
    ASSERT_TRUE(picture.save(plain));
    // Numbers the output files geo1.tif, geo2.tif and so on, so each case reads a file of its own;
    // the plain case reads plain.tif itself.
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString path = plain;
        if (!c.translate.isEmpty()) {
            path = folder.filePath(QStringLiteral("geo%1.tif").arg(++made));
            runGdal("gdal_translate", QStringList{"-q"} + c.translate + QStringList{plain, path});
        }
        const auto found = readEmbeddedGeoreferencing(path);
        // An ASSERT here returns from the whole test, so after one mismatch the later cases do not
        // run.
        ASSERT_EQ(found.has_value(), c.georeferenced);
        if (!found)
            continue;
        EXPECT_EQ(found->epsg, c.epsg);
        EXPECT_EQ(describeEmbedded(*found), QString::fromUtf8(c.described));
    }
}

// A one-pixel TIFF written byte by byte, whose GeoKey directory is four bytes where GeoTIFF wants
// shorts: read as shorts, its key count would send the reader past the values libtiff holds.
QByteArray tiffWithByteKeyDirectory() {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    // Offset of the single pixel byte: 8 header bytes, the 2-byte entry count, 10 entries of 12
    // bytes each (2 + 2 + 4 + 4), then the 4-byte next-directory offset, giving 134. This must
    // stay in step with the number of entries.
    const quint32 pixelAt = 8 + 2 + 10 * 12 + 4;
    const Entry entries[] = {
        {256, 3, 1, 1}, {257, 3, 1, 1},
        {258, 3, 1, 8}, {259, 3, 1, 1},
        {262, 3, 1, 1}, {273, 4, 1, pixelAt},
        {277, 3, 1, 1}, {278, 3, 1, 1},
        {279, 4, 1, 1}, {34735, 1, 4, 0x01000101}, // version 1, revision 1.0, 1 key
    };
    // The little-endian mark must agree with setByteOrder above; the quint32 8 that follows points
    // at the directory, which starts right after the header.
    out.writeRawData("II*\0", 4);
    // std::size(entries) is 10, the same 10 used in pixelAt.
    out << quint32(8) << quint16(std::size(entries));
    for (const Entry& e : entries)
        out << e.tag << e.type << e.count << e.value;
    // A next-directory offset of 0 ends the chain; the one pixel byte then lands exactly at
    // pixelAt.
    out << quint32(0) << quint8(0x80);
    return bytes;
}

// A key directory of the wrong type is still taken as a georeferencing, one that declares no
// system, rather than being refused or read out of bounds.
TEST(EmbeddedGeoreferencing, AKeyDirectoryOfAnotherTypeCountsAsTagsWithoutASystem) {
    QTemporaryDir folder;
    QFile file(folder.filePath("octets.tif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(tiffWithByteKeyDirectory());
    file.close();
    const auto found = readEmbeddedGeoreferencing(file.fileName());
    ASSERT_TRUE(found);
    EXPECT_EQ(describeEmbedded(*found), "système non déclaré");
}

// The PNG is a real, readable picture and absent.tif does not exist; neither should yield a
// georeferencing.
TEST(EmbeddedGeoreferencing, IsNothingForOtherFiles) {
    QTemporaryDir folder;
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(folder.filePath("plan.png")));
    for (const char* name : {"plan.png", "absent.tif"})
        EXPECT_FALSE(readEmbeddedGeoreferencing(folder.filePath(name))) << name;
}

TEST(EmbeddedGeoreferencing, TheNoteNamesTheSystemAndTheSidecar) {
    // The note is expected to name the system from its EPSG code as "Lambert II étendu", not from
    // the name passed in. The sidecar it names is the picture's file name with ".aux.xml"
    // appended.
    EXPECT_EQ(georeferencedPictureNote({27572, "NTF (Paris) / Lambert zone II"}, "plan.tif"),
              "Cette image porte déjà un géoréférencement : Lambert II étendu (EPSG:27572). "
              "Celui que vous allez saisir sera aussi écrit dans « plan.tif.aux.xml », que les "
              "SIG lisent avant les données de l'image ; le fichier de l'image ne sera pas "
              "modifié.");
}

} // namespace
} // namespace quivel::testing
