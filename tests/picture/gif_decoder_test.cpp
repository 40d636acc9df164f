#include "picture/gif_decoder.h"

#include "core/runtime.h"
#include "picture/picture.h"
#include "support/gif_file.h"
#include "support/load_failure.h"
#include "support/rows_told.h"
#include "support/test_files.h"

#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quivel {
namespace {

using testing::expectRowsToldFromTheTopAndACancelStopsThem;
using testing::gifCodes;
using testing::gifFile;
using testing::gifIndices;
using testing::GifLayout;
using testing::globalGifColour;
using testing::localGifColour;

// Qt's reader's picture in the program's pixel model: transparency premultiplied.
QImage qtsPicture(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (!image.isNull())
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                : QImage::Format_RGB32);
    return image;
}

// The screen as a GIF viewer draws the frame on it: the background colour of the global table,
// or nothing when the frame has a transparent index, around the frame.
QImage drawnScreen(const GifLayout& layout) {
    // A screen side of 0 reaches as far as the frame does.
    const QRect frame(layout.frameAt, layout.frame);
    const QSize screen =
        !layout.screen.isValid()
            ? layout.frame
            : QSize(layout.screen.width() > 0 ? layout.screen.width() : frame.right() + 1,
                    layout.screen.height() > 0 ? layout.screen.height() : frame.bottom() + 1);
    const bool transparency = layout.transparent >= 0;
    QImage image(screen, QImage::Format_ARGB32);
    image.fill(transparency ? qRgba(0, 0, 0, 0) : globalGifColour(layout.background));
    for (int y = 0; y < layout.frame.height(); ++y)
        for (int x = 0; x < layout.frame.width(); ++x) {
            const QPoint at = layout.frameAt + QPoint(x, y);
            const int index = layout.indices[std::size_t(y * layout.frame.width() + x)];
            if (image.rect().contains(at))
                image.setPixel(at, index == layout.transparent ? qRgba(0, 0, 0, 0)
                                   : layout.localBits > 0      ? localGifColour(index)
                                                               : globalGifColour(index));
        }
    return image.convertToFormat(transparency ? QImage::Format_ARGB32_Premultiplied
                                              : QImage::Format_RGB32);
}

GifLayout frameOf(QSize size, int tableBits = 8) {
    GifLayout layout;
    layout.frame = size;
    layout.globalBits = tableBits;
    layout.indices = gifIndices(size, 1 << tableBits);
    return layout;
}

GifLayout with(GifLayout layout, const std::function<void(GifLayout&)>& change) {
    change(layout);
    return layout;
}

// The frame's blocks of the file the layout makes, from its descriptor to the end of its data:
// another frame for a file.
QByteArray frameBlocks(const GifLayout& layout) {
    const int start = 13 + (layout.globalBits > 0 ? 3 << layout.globalBits : 0) +
                      (layout.transparent >= 0 ? 8 : 0);
    const QByteArray file = gifFile(layout);
    return file.mid(start, file.size() - start - 1);
}

class GifFiles : public ::testing::Test {
  protected:
    QString write(const QByteArray& content, const char* name = "picture.gif") {
        const QString path = dir.filePath(QLatin1String(name));
        testing::putFile(path, content);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(GifFiles, EveryKindOpensToQtsPicture) {
    const QSize odd(37, 23);
    const std::vector<unsigned char> fourIndices = gifIndices(odd, 4);
    const std::vector<unsigned char> eightIndices = gifIndices(odd, 8);
    struct Case {
        const char* name;
        GifLayout layout;
        // Qt's picture is also the screen drawn from the indices; not where Qt's reader has its
        // own rule (an index past the table, no table at all).
        bool drawnAlike = true;
    };
    const Case cases[] = {
        {"8-bit table", frameOf(odd)},
        {"4-bit table", frameOf(odd, 4)},
        {"2-bit table", frameOf(odd, 2)},
        {"1-bit table", frameOf(odd, 1)},
        {"8-bit codes for a 2-bit table",
         with(frameOf(odd, 2), [](GifLayout& s) { s.codeBits = 8; })},
        {"local table", with(frameOf(odd, 5), [](GifLayout& s) { s.localBits = 5; })},
        {"local table only", with(frameOf(odd, 3),
                                  [](GifLayout& s) {
                                      s.globalBits = 0;
                                      s.localBits = 3;
                                  })},
        {"transparent index", with(frameOf(odd), [](GifLayout& s) { s.transparent = 7; })},
        {"transparent index, local table", with(frameOf(odd, 4),
                                                [](GifLayout& s) {
                                                    s.localBits = 4;
                                                    s.transparent = 3;
                                                })},
        {"interlaced", with(frameOf(odd), [](GifLayout& s) { s.interlaced = true; })},
        {"interlaced, transparent index", with(frameOf(odd),
                                               [](GifLayout& s) {
                                                   s.interlaced = true;
                                                   s.transparent = 2;
                                               })},
        {"interlaced, 5 rows", with(frameOf({9, 5}), [](GifLayout& s) { s.interlaced = true; })},
        {"interlaced 1 × 301", with(frameOf({1, 301}), [](GifLayout& s) { s.interlaced = true; })},
        {"frame on a larger screen", with(frameOf(odd, 7),
                                          [](GifLayout& s) {
                                              s.screen = {60, 50};
                                              s.frameAt = {10, 7};
                                              s.background = 100;
                                          })},
        {"frame on a larger screen, transparent", with(frameOf(odd, 7),
                                                       [](GifLayout& s) {
                                                           s.screen = {60, 50};
                                                           s.frameAt = {10, 7};
                                                           s.background = 200;
                                                           s.transparent = 5;
                                                       })},
        {"interlaced frame on a larger screen", with(frameOf(odd, 7),
                                                     [](GifLayout& s) {
                                                         s.screen = {60, 50};
                                                         s.frameAt = {0, 20};
                                                         s.background = 120;
                                                         s.interlaced = true;
                                                     })},
        {"frame past the screen's right side", with(frameOf(odd),
                                                    [](GifLayout& s) {
                                                        s.screen = {20, 40};
                                                        s.frameAt = {5, 3};
                                                    })},
        {"screen of 0 × 0", with(frameOf(odd),
                                 [](GifLayout& s) {
                                     s.screen = {0, 0};
                                     s.frameAt = {5, 3};
                                     s.background = 9;
                                 })},
        {"1 × 1", frameOf({1, 1})},
        {"1 × 301", frameOf({1, 301})},
        {"517 × 1", frameOf({517, 1})},
        {"full code tables, cleared", frameOf({401, 307})},
        {"a second frame after the first",
         with(frameOf(odd),
              [](GifLayout& s) {
                  s.afterFrame =
                      frameBlocks(with(frameOf({5, 4}, 2), [](GifLayout& t) { t.localBits = 2; }));
              })},
        {"indices past a 2-bit table",
         with(frameOf(odd, 2),
              [&](GifLayout& s) {
                  s.codeBits = 3;
                  s.indices = eightIndices;
              }),
         false},
        {"indices past a 2-bit table, transparent index",
         with(frameOf(odd, 2),
              [&](GifLayout& s) {
                  s.codeBits = 3;
                  s.indices = eightIndices;
                  s.transparent = 1;
              }),
         false},
        {"no colour table", with(frameOf(odd, 2), [](GifLayout& s) { s.globalBits = 0; }), false},
        {"no colour table, transparent index",
         with(frameOf(odd, 2),
              [](GifLayout& s) {
                  s.globalBits = 0;
                  s.transparent = 1;
              }),
         false},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(gifFile(c.layout));
        const QImage expected = qtsPicture(path);
        ASSERT_FALSE(expected.isNull());
        if (c.drawnAlike) {
            EXPECT_TRUE(expected == drawnScreen(c.layout)) << "Qt draws otherwise";
        }
        const std::shared_ptr<const Picture> picture = loadPicture(path, cancel);
        EXPECT_EQ(picture->image.format(), expected.format());
        EXPECT_TRUE(picture->image == expected);
        EXPECT_EQ(readHeaderSize(path), expected.size());
    }
}

// Qt's reader puts the third row of a three- or four-row interlaced frame over the second:
// the rows go where the format says, as GDAL puts them.
TEST_F(GifFiles, ShortInterlacedFramesKeepTheirRowOrder) {
    const std::atomic<bool> cancel{false};
    for (const int rows : {2, 3, 4}) {
        SCOPED_TRACE(rows);
        const GifLayout plain = frameOf({11, rows});
        const GifLayout interlaced = with(plain, [](GifLayout& s) { s.interlaced = true; });
        const auto picture = loadPicture(write(gifFile(interlaced)), cancel);
        EXPECT_TRUE(picture->image == drawnScreen(plain));
        EXPECT_TRUE(picture->image == loadPicture(write(gifFile(plain)), cancel)->image);
    }
}

// Qt's reader takes the colour from the frame's table before reading it; the background index
// is the global table's, as the format says.
TEST_F(GifFiles, TheScreenAroundAFrameWithItsOwnTableTakesTheGlobalBackground) {
    const GifLayout layout = with(frameOf({37, 23}, 4), [](GifLayout& s) {
        s.globalBits = 8;
        s.localBits = 4;
        s.screen = {50, 40};
        s.frameAt = {6, 9};
        s.background = 77;
    });
    const std::atomic<bool> cancel{false};
    const auto picture = loadPicture(write(gifFile(layout)), cancel);
    EXPECT_TRUE(picture->image == drawnScreen(layout));
    EXPECT_EQ(picture->image.pixel(0, 0), globalGifColour(77));
}

// Qt's reader refuses screens of 16384 x 16384 pixels or more; ours reads any the program can
// show, and refuses the others as it refuses any picture: by its sides, or by the memory free.
TEST_F(GifFiles, ScreensPastQtsLimitOpenUpToTheProgramsOwn) {
    const GifLayout wide = frameOf({16400, 2});
    EXPECT_TRUE(loadPicture(write(gifFile(wide)), std::atomic<bool>{false})->image ==
                drawnScreen(wide));

    const GifLayout pastQt = with(frameOf({3, 2}), [](GifLayout& s) {
        s.screen = {16400, 16400};
        s.frameAt = {16000, 16390};
        s.background = 9;
    });
    const auto picture = loadPicture(write(gifFile(pastQt)), std::atomic<bool>{false});
    ASSERT_EQ(picture->image.size(), QSize(16400, 16400));
    EXPECT_EQ(picture->image.pixel(0, 0), globalGifColour(9));
    EXPECT_EQ(picture->image.pixel(16399, 16399), globalGifColour(9));
    EXPECT_EQ(picture->image.pixel(16002, 16391), globalGifColour(pastQt.indices[5]));

    const GifLayout tall = with(frameOf({3, 2}), [](GifLayout& s) {
        s.screen = {5, 20000};
        s.frameAt = {1, 19997};
    });
    EXPECT_TRUE(loadPicture(write(gifFile(tall)), std::atomic<bool>{false})->image ==
                drawnScreen(tall));

    const GifLayout tooWide = with(frameOf({3, 2}), [](GifLayout& s) { s.screen = {40000, 2}; });
    EXPECT_EQ(loadFailure(write(gifFile(tooWide))).toStdString(),
              "Image trop grande : 40000 × 2 pixels, au plus 32767 de côté.");

    const GifLayout large = with(frameOf({3, 2}), [](GifLayout& s) { s.screen = {20000, 20000}; });
    limitAvailableMemory(qint64(1) << 30);
    const QString failure = loadFailure(write(gifFile(large)));
    limitAvailableMemory(std::nullopt);
    EXPECT_TRUE(failure.startsWith("Mémoire insuffisante : l'image demande "))
        << failure.toStdString();
}

// Each time rows are told, all of them are the file's; an interlaced frame's rows below the
// first are final only in its last pass. A cancel set while rows are told ends the decode there.
TEST_F(GifFiles, RowsAreToldFromTheTopAndACancelStopsThem) {
    struct Case {
        const char* name;
        GifLayout layout;
    };
    const Case cases[] = {
        {"plain", frameOf({700, 600})},
        {"interlaced", with(frameOf({640, 480}), [](GifLayout& s) { s.interlaced = true; })},
        {"frame lower on the screen", with(frameOf({300, 400}),
                                           [](GifLayout& s) {
                                               s.screen = {400, 700};
                                               s.frameAt = {50, 100};
                                               s.transparent = 4;
                                           })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(gifFile(c.layout));
        const QImage expected = drawnScreen(c.layout);
        expectRowsToldFromTheTopAndACancelStopsThem(path, expected, c.layout.interlaced);
    }
}

// A 120 × 90 frame, 8-bit codes: the start of its image data, for codes written by hand.
struct HandCoded {
    QByteArray head; // up to the LZW code size
    static constexpr int Clear = 256;
    static constexpr int End = 257;
};

HandCoded handCoded() {
    const QByteArray file = gifFile(frameOf({120, 90}));
    return {file.left(13 + 3 * 256 + 10)};
}

// Codes of 9 bits: the table never grows to 512 entries in these few codes.
QByteArray imageData(const std::vector<int>& codes) {
    std::vector<std::pair<int, int>> sized;
    for (int code : codes)
        sized.emplace_back(code, 9);
    const QByteArray packed = gifCodes(sized);
    QByteArray data(1, char(8));
    for (qsizetype at = 0; at < packed.size(); at += 255)
        data.append(char(packed.mid(at, 255).size())).append(packed.mid(at, 255));
    return data.append('\0');
}

// One index a code after each clear code, so that no code of the table is needed: count pixels.
std::vector<int> rootCodes(int count) {
    std::vector<int> codes;
    for (int i = 0; i < count; ++i) {
        if (i % 200 == 0)
            codes.push_back(HandCoded::Clear);
        codes.push_back(i % 256);
    }
    return codes;
}

struct Damaged {
    const char* name;
    QByteArray content;
    QString reason;
    bool gdalRefuses; // GDAL's reader refuses it too
};

std::vector<Damaged> damagedFiles() {
    const QByteArray valid = gifFile(frameOf({120, 90}));
    const QByteArray head = handCoded().head;
    const std::vector<int> pixels = rootCodes(120 * 90);
    std::vector<int> pastTheTable = pixels;
    // After a clear and two roots the table holds one entry more: 259 is the next, 260 is not.
    pastTheTable.insert(pastTheTable.begin() + 3, 260);
    std::vector<int> notARoot = pixels;
    notARoot.insert(notARoot.begin() + 1, 258);
    std::vector<int> endedEarly(pixels.begin(), pixels.end() - 1);
    endedEarly.push_back(HandCoded::End);
    const std::vector<int> cutShort(pixels.begin(), pixels.end() - 1);
    const QByteArray secondFrame = frameBlocks(frameOf({120, 90}));
    const QByteArray screenOnly = valid.left(13 + 3 * 256);
    QByteArray codeSize12 = valid;
    codeSize12[13 + 3 * 256 + 10] = char(12);
    QByteArray codeSize0 = valid;
    codeSize0[13 + 3 * 256 + 10] = char(0);
    const GifLayout oneBit = with(frameOf({37, 23}, 1), [](GifLayout& s) { s.codeBits = 1; });

    return {
        {"cut in the image data", valid.left(valid.size() / 2),
         "le fichier s'arrête avant la fin d'une image GIF.", true},
        {"no trailer", valid.chopped(1), "le fichier s'arrête avant la fin d'un bloc GIF.", true},
        {"a second frame cut", valid.chopped(1) + secondFrame.left(secondFrame.size() / 2),
         "le fichier s'arrête avant la fin d'une image GIF.", true},
        {"a second frame short of pixels",
         valid.chopped(1) + secondFrame.left(10) + imageData(endedEarly) + ";",
         "l'image GIF s'arrête avant son dernier pixel.", true},
        {"an unknown block after the frame", valid.chopped(1) + "\x01;",
         QStringLiteral("bloc GIF inconnu à l'octet %1.").arg(valid.size() - 1), true},
        {"no frame", screenOnly + ";", "le fichier GIF ne contient aucune image.", true},
        // GDAL's reader and Qt's accept it, each with pixels of its own.
        {"a code past the table", head + imageData(pastTheTable) + ";",
         "les données de l'image GIF sont altérées.", false},
        {"a code of the table right after a clear code", head + imageData(notARoot) + ";",
         "les données de l'image GIF sont altérées.", true},
        {"the end code before the last pixel", head + imageData(endedEarly) + ";",
         "l'image GIF s'arrête avant son dernier pixel.", true},
        {"the data ends before the last pixel", head + imageData(cutShort) + ";",
         "l'image GIF s'arrête avant son dernier pixel.", true},
        {"codes of 13 bits", codeSize12, "image GIF aux codes invalides.", true},
        {"codes of 1 bit for no index", codeSize0, "image GIF aux codes invalides.", true},
        // The format's least is 2 bits; GDAL's reader and Qt's read 1-bit roots with codes of
        // different sizes, and no two readers give the same picture.
        {"codes of 2 bits for 1-bit roots", gifFile(oneBit), "image GIF aux codes invalides.",
         true},
    };
}

TEST_F(GifFiles, DamageFailsWithItsReason) {
    // The codes written by hand make the picture when nothing is wrong with them.
    const std::atomic<bool> cancel{false};
    const QString whole =
        write(handCoded().head + imageData(rootCodes(120 * 90)) + ";", "whole.gif");
    const auto picture = loadPicture(whole, cancel);
    EXPECT_EQ(picture->image.pixel(1, 0), globalGifColour(1));
    EXPECT_EQ(picture->image.pixel(119, 89), globalGifColour((120 * 90 - 1) % 256));

    for (const Damaged& c : damagedFiles()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadFailure(write(c.content)).toStdString(),
                  (QStringLiteral("Image endommagée ou incomplète : ") + c.reason).toStdString());
    }
}

// GDAL's reader is the judge of what GIS open: it refuses the damaged files too, and reads the
// files the format allows that Qt's reader has a rule of its own for.
TEST_F(GifFiles, GdalReadsWhatOpensAndRefusesWhatFails) {
    const QString gdalinfo = QStandardPaths::findExecutable("gdalinfo");
    ASSERT_FALSE(gdalinfo.isEmpty()) << "gdalinfo is missing: install gdal-bin (scripts/deps does)";
    const auto gdalReads = [&](const QString& path) {
        QProcess run;
        run.start(gdalinfo, {"-checksum", path});
        return run.waitForFinished(60000) && run.exitCode() == 0 &&
               run.readAllStandardOutput().contains("Checksum=");
    };
    const QSize odd(37, 23);
    const GifLayout valid = frameOf(odd);
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case opening[] = {
        {"indices past the table", gifFile(with(frameOf(odd, 2),
                                                [&](GifLayout& s) {
                                                    s.codeBits = 3;
                                                    s.indices = gifIndices(odd, 8);
                                                }))},
        {"more pixels than the frame",
         gifFile(with(valid, [](GifLayout& s) { s.indices.resize(s.indices.size() + 100, 3); }))},
        {"bytes after the trailer", gifFile(valid) + "tail"},
    };
    for (const Case& c : opening) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.content);
        EXPECT_TRUE(gdalReads(path));
        EXPECT_EQ(loadFailure(path), QString());
    }
    for (const Damaged& c : damagedFiles()) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.content);
        EXPECT_EQ(gdalReads(path), !c.gdalRefuses);
        EXPECT_NE(loadFailure(path), QString());
    }
}

} // namespace
} // namespace quivel
