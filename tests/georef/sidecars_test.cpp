/*
 * Checks the files kept beside a picture. It covers which world-file names GDAL would read before
 * ours, and the .aux.xml name and its merge. The merge writes a new SRS and placement first and
 * keeps the other elements. It also covers how world-file terms become a corner-based
 * GeoTransform, reading the system a sidecar declares, and refusing text that is not a PAMDataset
 * with a reason. Finally it checks the offered coordinate systems, the instruction text naming
 * one, and which systems' ranges hold typed coordinates.
 */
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
    // Competitors come out in a fixed order of extensions rather than the folder's order, for
    // example jgw before jpgw. Names matching ours except in letter case compete, like plan.WLD or
    // Plan.wld. Other base names, extra suffixes and .aux.xml never compete.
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
    // The extension is kept and .aux.xml is appended to it.
    EXPECT_EQ(auxXmlPathFor("/cartes/plan.jpg"), "/cartes/plan.jpg.aux.xml");
}

// A minimal WKT text used as the system to write.
const QByteArray Wkt = R"(PROJCS["x",AUTHORITY["EPSG","1"]])";

TEST(AuxXml, ANewSidecarHoldsOnlyTheSystemAsGdalWritesIt) {
    // Empty or whitespace-only existing text counts as no sidecar yet.
    for (const QByteArray& existing : {QByteArray(), QByteArray("\n  \n")}) {
        const MergedAuxXml merged = mergeAuxXml(existing, Wkt);
        EXPECT_EQ(merged.text, "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + Wkt +
                                   "</SRS>\n</PAMDataset>\n");
        EXPECT_FALSE(merged.removedGeoTransform);
    }
    // The WKT is written as XML text, so &, < and > are escaped.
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
    // The old SRS is replaced and any GeoTransform dropped. Each kept element goes on its own line
    // indented by two spaces, comments included. The XML declaration does not appear in the merged
    // text.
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

TEST(AuxXml, GeoTransformPutsThePixelsOuterCornerWhereTheWorldFilePutsItsCentre) {
    struct Case {
        WorldFileTerms terms;
        GeoTransform expected;
    };
    // The corner is the centre less half of each step: 100 − 2/2 − 0.25/2 = 98.875 and 200 − 0.5/2
    // + 2/2 = 200.75. The steps are reordered to A, B then D, E.
    const Case cases[] = {
        {{2.5, 0, 0, -2.5, 599976.25, 2400023.75}, {599975, 2.5, 0, 2400025, 0, -2.5}},
        {{2, 0.5, 0.25, -2, 100, 200}, {98.875, 2, 0.25, 200.75, 0.5, -2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geoTransformOf(c.terms), c.expected);
}

TEST(AuxXml, APlacementAndNoSystemAreWrittenAsAskedAndTheRestKept) {
    const QByteArray srs = "<SRS dataAxisToSRSAxisMapping=\"1,2\">LOCAL_CS[\"ancien\"]</SRS>";
    const QByteArray metadata = "<Metadata>\n    <MDI key=\"auteur\">IGN</MDI>\n  </Metadata>";
    const QByteArray oldPlacement = "<GeoTransform>0,1,0,0,0,-1</GeoTransform>";
    // The placement is written with 16 decimals in exponent form, each comma followed by two
    // spaces.
    const QByteArray placement =
        "<GeoTransform>  5.9997500000000000e+05,  2.5000000000000000e+00,  "
        "0.0000000000000000e+00,  2.4000250000000000e+06,  0.0000000000000000e+00, "
        "-2.5000000000000000e+00</GeoTransform>";
    const GeoTransform gt = {599975, 2.5, 0, 2400025, 0, -2.5};
    struct Case {
        const char* what;
        QByteArray existing;
        AuxXmlPlacement asked;
        QByteArray text; // between <PAMDataset>'s lines
        bool removedGeoTransform, removedSrs, empty;
    };
    // The new SRS comes first, then the placement, then the rest. With no system asked, the old
    // SRS goes, unless the middle flag is set, in which case it stays where it stood. When nothing
    // remains, empty is set and the text is not compared.
    const Case cases[] = {
        {"a system and a placement over an old sidecar",
         "<PAMDataset>" + srs + oldPlacement + metadata + "</PAMDataset>",
         {Wkt, false, gt},
         "  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + Wkt + "</SRS>\n  " + placement + "\n  " +
             metadata + "\n",
         false,
         false,
         false},
        {"a placement alone, no sidecar yet",
         {},
         {{}, false, gt},
         "  " + placement + "\n",
         false,
         false,
         false},
        {"no system: the old one goes",
         "<PAMDataset>\n  " + srs + "\n  " + metadata + "\n</PAMDataset>\n",
         {},
         "  " + metadata + "\n",
         false,
         true,
         false},
        {"no system, the old one kept, its placement gone",
         "<PAMDataset>\n  " + metadata + "\n  " + srs + "\n  " + oldPlacement + "\n</PAMDataset>\n",
         {{}, true, std::nullopt},
         "  " + metadata + "\n  " + srs + "\n",
         true,
         false,
         false},
        {"no system and nothing else: nothing left",
         "<PAMDataset>\n  " + srs + "\n</PAMDataset>\n",
         {},
         "",
         false,
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MergedAuxXml merged = mergeAuxXml(c.existing, c.asked);
        if (!c.empty) {
            EXPECT_EQ(merged.text.toStdString(),
                      ("<PAMDataset>\n" + c.text + "</PAMDataset>\n").toStdString());
        }
        EXPECT_EQ(merged.removedGeoTransform, c.removedGeoTransform);
        EXPECT_EQ(merged.removedSrs, c.removedSrs);
        EXPECT_EQ(merged.empty, c.empty);
    }
}

TEST(AuxXml, TheSystemASidecarDeclaresIsNamedFromItsWkt) {
    struct Case {
        QByteArray sidecar;
        QByteArray srs;
        const char* described;
    };
    const QByteArray lambert93 = wktOf(
        coordinateSystem(2154)); // PROJCS["RGF93 v1 / Lambert-93",...,AUTHORITY["EPSG","2154"]]
    // The described names differ: "RGF93 v1 / …" names keep only the part after the slash, while
    // the UTM name is kept whole. The code comes from AUTHORITY or ID. Surrounding whitespace is
    // trimmed and entities are decoded. A LOCAL_CS with no code gives its name alone.
    const Case cases[] = {
        {"<PAMDataset><SRS>" + lambert93 + "</SRS></PAMDataset>", lambert93,
         "Lambert-93 (EPSG:2154)"},
        {"<PAMDataset><SRS>\n  PROJCS[\"WGS 84 / UTM zone 31N\",GEOGCS[\"WGS 84\",AUTHORITY["
         "\"EPSG\",\"4326\"]],AUTHORITY[\"EPSG\",\"32631\"]]\n</SRS></PAMDataset>",
         "PROJCS[\"WGS 84 / UTM zone 31N\",GEOGCS[\"WGS 84\",AUTHORITY[\"EPSG\",\"4326\"]],"
         "AUTHORITY[\"EPSG\",\"32631\"]]",
         "WGS 84 / UTM zone 31N (EPSG:32631)"},
        {"<PAMDataset><SRS>PROJCRS[\"RGF93 v1 / CC46\",ID[\"EPSG\",3946]]</SRS></PAMDataset>",
         "PROJCRS[\"RGF93 v1 / CC46\",ID[\"EPSG\",3946]]", "CC46 (EPSG:3946)"},
        {"<PAMDataset><SRS>LOCAL_CS[&quot;a &amp; b&quot;]</SRS></PAMDataset>",
         "LOCAL_CS[\"a & b\"]", "a & b"},
        {"<PAMDataset><Metadata/></PAMDataset>", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const QByteArray srs = declaredSrs(c.sidecar);
        EXPECT_EQ(srs, c.srs) << c.sidecar.toStdString();
        // With no SRS element, or no sidecar at all, the result is empty and no description is
        // asked for.
        if (!srs.isEmpty()) {
            EXPECT_EQ(describeWkt(srs), QString::fromUtf8(c.described));
        }
    }
}

TEST(AuxXml, ASidecarThatIsNotGdalsIsRefusedWithAReason) {
    struct Case {
        QByteArray existing;
        const char* reason;
    };
    // An unclosed element and non-XML text both fail with the parser's line. A document with
    // another root fails with its own reason. Every message also says the file is left unchanged.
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
    // The list is Lambert II étendu, Lambert-93, CC42 to CC50, then the choice of no system, which
    // has empty WKT.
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
    // An unknown code falls back to Lambert II étendu.
    EXPECT_EQ(coordinateSystem(12345).epsg, LambertIIEtendu);
}

TEST(CoordinateSystems, TheInstructionsNameTheChosenSystem) {
    EXPECT_EQ(instructionText(coordinateSystem(LambertIIEtendu)),
              "Le Géoréférencement d'une carte se fait à l'aide des coordonnées de trois points "
              "sur la carte. En appuyant sur suivant, vous serez invité à choisir ces points que "
              "vous associerez avec leurs coordonnées respectives en Lambert II étendu. Un "
              "message vous indiquera la fin du traitement du fichier.");
    EXPECT_TRUE(instructionText(coordinateSystem(3948)).contains("respectives en CC48."));
    // With no system, the sentence ends at "respectives" with no system name.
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
        // Three points 100 pixels and 250 units apart around the given coordinates. Every system
        // whose range holds them is returned, in list order, so numbers inside both Lambert-93 and
        // CC47 give both.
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
