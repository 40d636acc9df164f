#include "georef/coordinate_systems.h"
#include "georef/sidecars.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace quivel {
namespace {

TEST(CompetingWorldFiles, AreThoseGdalTriesBeforeOurs) {
    struct Case {
        const char* picture;
        const char* worldFile;
        QStringList folder;
        QStringList competing;
    };
    const Case cases[] = {
        {"plan.jpg", "plan.wld", {"plan.jpg", "plan.wld"}, {}},
        {"plan.jpg",
         "plan.wld",
         {"plan.jpg", "plan.jpgw", "plan.wld", "plan.jgw"},
         {"plan.jgw", "plan.jpgw"}},
        {"plan.jpg",
         "plan.wld",
         {"PLAN.JGW", "plan.Jpgw", "plan.WLD", "plan.wld"},
         {"PLAN.JGW", "plan.Jpgw", "plan.WLD"}},
        {"carte.bmp",
         "carte.wld",
         {"carte.bmpw", "carte.bpw", "carte.tfw", "carte.jgw"},
         {"carte.bpw", "carte.bmpw"}},
        {"Scan.TIF", "Scan.wld", {"scan.tfw", "Scan.tifw"}, {"scan.tfw", "Scan.tifw"}},
        {"plan.jpg",
         "plan.wld",
         {"plan2.jgw", "plan.jgw.bak", "autre.wld", "plan.jpg.aux.xml"},
         {}},
        {"plan", "plan.wld", {"plan", "plan.wld", "Plan.wld"}, {"Plan.wld"}},
        {"plan.jpg", "plan.wld", {"plan.JPW", "plan.wld"}, {"plan.JPW"}},
        {"plan.jpeg",
         "plan.wld",
         {"plan.jpw", "plan.jpegw", "plan.jgw"},
         {"plan.jgw", "plan.jpegw", "plan.jpw"}},
        {"plan.png", "plan.wld", {"plan.pnw", "plan.pgw", "plan.PNGW"}, {"plan.pgw", "plan.PNGW"}},
        // GDAL's BMP reader looks for two spellings of each name only.
        {"carte.bmp",
         "carte.wld",
         {"carte.Bpw", "CARTE.BPW", "carte.BPW", "carte.WLD", "carte.bmw", "carte.BMPW"},
         {"carte.BPW", "carte.BMPW"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(competingWorldFiles(c.picture, c.worldFile, c.folder), c.competing)
            << c.picture << " among " << c.folder.join(' ').toStdString();
}

TEST(AuxXml, IsNamedAfterThePictureWithItsExtension) {
    EXPECT_EQ(auxXmlPathFor("/cartes/plan.jpg"), "/cartes/plan.jpg.aux.xml");
}

const QByteArray Wkt = R"(PROJCS["x",AUTHORITY["EPSG","1"]])";

TEST(AuxXml, ANewSidecarHoldsOnlyTheSystemAsGdalWritesIt) {
    for (const QByteArray& existing : {QByteArray(), QByteArray("\n  \n")}) {
        const MergedAuxXml merged = mergeAuxXml(existing, Wkt);
        EXPECT_EQ(merged.text, "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + Wkt +
                                   "</SRS>\n</PAMDataset>\n");
        EXPECT_FALSE(merged.removedGeoTransform);
    }
    EXPECT_EQ(mergeAuxXml({}, "A&B<C>").text,
              "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">A&amp;B&lt;C&gt;</SRS>\n"
              "</PAMDataset>\n");
}

TEST(AuxXml, MergingKeepsOtherElementsAndDropsTheOldPlacement) {
    struct Case {
        const char* what;
        QByteArray existing;
        QByteArray kept; // what follows our SRS, as it stood in the old file
        bool removedGeoTransform;
    };
    const QByteArray metadata = "<Metadata domain=\"IMAGE_STRUCTURE\">\n    <MDI "
                                "key=\"COMPRESSION\">JPEG</MDI>\n  </Metadata>";
    const QByteArray band = "<PAMRasterBand band=\"1\"><Description>rouge &amp; "
                            "vert</Description></PAMRasterBand>";
    const Case cases[] = {
        {"GDAL's own sidecar",
         "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"2,1\">GEOGCS[\"old\"]</SRS>\n"
         "  <GeoTransform>  1.0,  2.0,  0.0,  3.0,  0.0, -2.0</GeoTransform>\n  " +
             metadata + "\n  " + band + "\n</PAMDataset>\n",
         "  " + metadata + "\n  " + band + "\n", true},
        {"no placement, a comment kept",
         "<?xml version=\"1.0\"?>\n<PAMDataset><!-- notes --><Metadata/></PAMDataset>",
         "  <!-- notes -->\n  <Metadata/>\n", false},
        {"only a placement", "<PAMDataset><GeoTransform>0,1,0,0,0,-1</GeoTransform></PAMDataset>",
         "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MergedAuxXml merged = mergeAuxXml(c.existing, Wkt);
        EXPECT_EQ(merged.text.toStdString(),
                  ("<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + Wkt + "</SRS>\n" +
                   c.kept + "</PAMDataset>\n")
                      .toStdString());
        EXPECT_EQ(merged.removedGeoTransform, c.removedGeoTransform);
    }
}

TEST(AuxXml, ASidecarThatIsNotGdalsIsRefusedWithAReason) {
    struct Case {
        QByteArray existing;
        const char* reason;
    };
    const Case cases[] = {
        {"<PAMDataset><SRS>", "ligne 1"},
        {"<Carte/>", "il ne commence pas par <PAMDataset>"},
        {"pas du XML", "ligne 1"},
    };
    for (const auto& c : cases) {
        try {
            mergeAuxXml(c.existing, Wkt);
            ADD_FAILURE() << c.existing.toStdString() << " was merged";
        } catch (const SidecarError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("il est laissé tel quel"))
                << e.message().toStdString();
        }
    }
}

TEST(CoordinateSystems, OfferTheFrenchSystemsWithTheirGdalDefinitions) {
    QList<int> codes;
    for (const auto& system : coordinateSystems())
        codes << system.epsg;
    EXPECT_EQ(codes, (QList<int>{27572, 2154, 3942, 3943, 3944, 3945, 3946, 3947, 3948, 3949, 3950,
                                 NoCoordinateSystem}));
    for (const auto& system : coordinateSystems()) {
        const QByteArray wkt = wktOf(system);
        if (system.epsg == NoCoordinateSystem) {
            EXPECT_TRUE(wkt.isEmpty());
            continue;
        }
        EXPECT_TRUE(wkt.startsWith("PROJCS[")) << system.epsg;
        EXPECT_TRUE(
            wkt.endsWith(",AUTHORITY[\"EPSG\",\"" + QByteArray::number(system.epsg) + "\"]]"))
            << system.epsg;
    }
    EXPECT_EQ(coordinateSystem(12345).epsg, LambertIIEtendu);
}

TEST(CoordinateSystems, TheInstructionsNameTheChosenSystem) {
    EXPECT_EQ(instructionText(coordinateSystem(LambertIIEtendu)),
              "Le Géoréférencement d'une carte se fait à l'aide des coordonnées de trois points "
              "sur la carte. En appuyant sur suivant, vous serez invité à choisir ces points que "
              "vous associerez avec leurs coordonnées respectives en Lambert II étendu. Un "
              "message vous indiquera la fin du traitement du fichier.");
    EXPECT_TRUE(instructionText(coordinateSystem(3948)).contains("respectives en CC48."));
    EXPECT_TRUE(instructionText(coordinateSystem(NoCoordinateSystem))
                    .contains("leurs coordonnées respectives. Un message"));
}

TEST(CoordinateSystems, TellWhichSystemsTypedCoordinatesCanBeIn) {
    struct Case {
        const char* what;
        double x, y;
        QList<int> holding;
    };
    const Case cases[] = {
        {"Paris in Lambert II étendu", 600000, 2428000, {27572}},
        {"Paris in Lambert-93", 652000, 6862000, {2154}},
        {"Paris in CC49", 1652000, 8184000, {3949}},
        {"Strasbourg in CC48", 2050000, 7200000, {3948}},
        {"Lambert-93 numbers that CC47's also reach", 1000000, 6300000, {2154, 3947}},
        {"made-up small numbers", 800, 700, {}},
        {"Lambert II étendu typed without its leading 2", 600000, 428000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ControlPoints points = {
            {{0, 0, c.x, c.y}, {100, 0, c.x + 250, c.y}, {0, 100, c.x, c.y - 250}}};
        QList<int> holding;
        for (const auto& system : systemsHolding(points))
            holding << system.epsg;
        EXPECT_EQ(holding, c.holding);
    }
}

} // namespace
} // namespace quivel
