// Which pictures carry a georeferencing of their own, read from TIFFs that GDAL itself wrote.

#include "georef/geotiff.h"
#include "support/gdal.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

TEST(EmbeddedGeoreferencing, IsFoundInTheTagsGdalWritesWithTheSystemTheyDeclare) {
    struct Case {
        const char* what;
        QStringList translate; // gdal_translate's options on a plain TIFF; none: the plain TIFF
        bool georeferenced;
        int epsg;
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
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString plain = folder.filePath("plain.tif");
    ASSERT_TRUE(picture.save(plain));
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString path = plain;
        if (!c.translate.isEmpty()) {
            path = folder.filePath(QStringLiteral("geo%1.tif").arg(++made));
            runGdal("gdal_translate", QStringList{"-q"} + c.translate + QStringList{plain, path});
        }
        const auto found = readEmbeddedGeoreferencing(path);
        ASSERT_EQ(found.has_value(), c.georeferenced);
        if (!found)
            continue;
        EXPECT_EQ(found->epsg, c.epsg);
        EXPECT_EQ(describeEmbedded(*found), QString::fromUtf8(c.described));
    }
}

TEST(EmbeddedGeoreferencing, IsNothingForOtherFiles) {
    QTemporaryDir folder;
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(folder.filePath("plan.png")));
    for (const char* name : {"plan.png", "absent.tif"})
        EXPECT_FALSE(readEmbeddedGeoreferencing(folder.filePath(name))) << name;
}

TEST(EmbeddedGeoreferencing, TheNoteNamesTheSystemAndTheSidecar) {
    EXPECT_EQ(georeferencedPictureNote({27572, "NTF (Paris) / Lambert zone II"}, "plan.tif"),
              "Cette image porte déjà un géoréférencement : Lambert II étendu (EPSG:27572). "
              "Celui que vous allez saisir sera aussi écrit dans « plan.tif.aux.xml », que les "
              "SIG lisent avant les données de l'image ; le fichier de l'image ne sera pas "
              "modifié.");
}

} // namespace
} // namespace quivel::testing
