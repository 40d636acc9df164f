#include "support/running_app.h"
#include "viewer/readout.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

// One pixel a character: the fitting itself, apart from any font.
TEST(ReadoutFit, LeavesOutTheLastFieldsFirstAndNeverCutsOne) {
    const QStringList fields = {"aaaa", "bb", "cccccc"}; // joined by three blanks
    struct Case {
        int width;
        const char* shown;
        QStringList dropped;
    };
    const Case cases[] = {
        {100, "aaaa   bb   cccccc", {}},   {18, "aaaa   bb   cccccc", {}},
        {17, "aaaa   bb", {"cccccc"}},     {9, "aaaa   bb", {"cccccc"}},
        {8, "aaaa", {"bb", "cccccc"}},     {4, "aaaa", {"bb", "cccccc"}},
        {3, "", {"aaaa", "bb", "cccccc"}}, {0, "", {"aaaa", "bb", "cccccc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const FittedReadout fitted =
            fitReadout(fields, c.width, [](const QString& text) { return int(text.size()); });
        EXPECT_EQ(fitted.shown, c.shown);
        EXPECT_EQ(fitted.dropped, c.dropped);
    }
}

// The status line of a window of each width, over a georeferenced picture: its fields in order of
// use, each whole or not at all, what is left out in the tooltip.
TEST(ReadoutLine, KeepsItsOrderAndWholeNumbersAtEveryWidth) {
    RunningApp run;
    const QString picture = run.makePicture("carte.bmp", {2000, 1500});
    {
        QFile world(run.dir.filePath("carte.wld"));
        ASSERT_TRUE(world.open(QIODevice::WriteOnly));
        world.write("0.5\n0\n0\n-0.5\n652230.93\n6812345.10\n");
    }
    run.openPicture(picture);
    run.movePointer({333, 222});
    auto* readout = run.main().findChild<Readout*>();
    const QStringList fields = readoutFields(readout->state());
    // Pixel, ground, zoom and world file, in that order of use.
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0], "Pixel : colonne 333, ligne 222");
    const QLocale french(QLocale::French, QLocale::France);
    EXPECT_EQ(fields[1], QString("X = %1  Y = %2")
                             .arg(french.toString(652230.93 + 0.5 * 333, 'f', 2),
                                  french.toString(6812345.10 - 0.5 * 222, 'f', 2)));
    EXPECT_EQ(fields[2], "Zoom : 100 %");
    EXPECT_EQ(fields[3], "Calage (carte.wld)");

    auto* label = readout->findChild<QLabel*>();
    int shownBefore = int(fields.size());
    for (int width : {1400, 900, 700, 560, 416, 330, 260, 200, 150}) {
        SCOPED_TRACE(width);
        run.main().resize(width, run.main().height());
        RunningApp::settle();
        const QString shown = readout->shownText();
        // The first fields, whole: the order kept, nothing cut inside a number.
        int count = -1;
        for (int n = 0; n <= fields.size(); ++n)
            if (fields.first(n).join("   ") == shown)
                count = n;
        ASSERT_GE(count, 0) << "not whole fields in order: " << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        EXPECT_EQ(label->toolTip(), fields.mid(count).join('\n'));
        // A narrower window never shows more.
        EXPECT_LE(count, shownBefore);
        shownBefore = count;
        if (width >= 900) {
            EXPECT_EQ(count, fields.size());
        }
        // The window keeps the width it was given: the line never widens it.
        EXPECT_EQ(run.main().width(), std::max(width, run.main().minimumSizeHint().width()));
    }
    EXPECT_LT(shownBefore, 2); // at the narrowest, the ground went too
}

} // namespace
} // namespace quivel::testing
