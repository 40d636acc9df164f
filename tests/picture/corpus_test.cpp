/*
 * Tests the picture loader against a corpus of prepared files. Damaged and hostile files must fail
 * with a message, and where the header alone is enough they must already be refused by the size
 * estimate. Valid files of unusual kinds must open to the same pixels on every load and match a
 * reference file or libjpeg-turbo's djpeg. Each test finds files through corpusFile, loads them
 * through the local load wrapper, which turns a RuntimeError into a failure message, and compares
 * pixels through pixelsOf. Other tests force JPEG band counts, watch progressive PNG passes, check
 * GIF screens and run-length skips, and load paths that are not regular files.
 */
#include "core/runtime.h"
#include "picture/picture.h"
#include "support/corpus.h"
#include "support/forced_jpeg_bands.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quivel::testing {
namespace {

// Takes the whole picture through regionOf over the picture's own rect, so that comparisons with
// QImage equality cover every pixel.
QImage pixelsOf(const Picture& picture) {
    return regionOf(picture, picture.rect());
}

// None of the corpus files that the loader may decode declares more than 160 x 120 pixels: an
// estimate above this counts on far more than the header allows.
constexpr qint64 SmallFileEstimateBound = qint64(16) << 20;

// What one load ends with: either the loader's picture with an empty failure, or a null picture
// with the RuntimeError's message.
struct Outcome {
    std::shared_ptr<const Picture> picture;
    QString failure;
};

// Only RuntimeError is caught, so any other exception still ends the test. Tests can then check a
// refusal's message without writing try blocks of their own.
Outcome load(const QString& path, const std::atomic<bool>& cancel) {
    try {
        return {loadPicture(path, cancel), QString()};
    } catch (const RuntimeError& error) {
        return {nullptr, error.message()};
    }
}

// Fills then frees heap blocks of every size a small picture needs, so that pixels a decoder
// leaves unwritten show this pattern rather than happening to be zero.
void dirtyFreedMemory(unsigned char pattern) {
    std::vector<void*> blocks;
    // Steps of 16 from 16 to 16384 make 1024 blocks, all held at once, so each one gets its own
    // memory before any is freed.
    for (std::size_t size = 16; size <= 16384; size += 16) {
        void* block = std::malloc(size);
        std::memset(block, pattern, size);
        asm volatile("" : : "r"(block) : "memory"); // keep the writes
        blocks.push_back(block);
    }
    // Freeing only after every block is filled hands the patterned memory back to the allocator,
    // where the decoder's next allocations of those sizes may reuse it.
    for (void* block : blocks)
        std::free(block);
}

// libjpeg-turbo's own decoder's picture of the file, in the picture's pixel format; null when it
// refuses the file.
QImage djpegPicture(const QString& path, QImage::Format format) {
    // Throwing makes a machine without djpeg fail the test instead of skipping the comparison.
    const QString djpeg = QStandardPaths::findExecutable("djpeg");
    if (djpeg.isEmpty())
        throw std::runtime_error(
            "djpeg is missing: install libjpeg-turbo-progs (scripts/deps does)");
    // The temporary directory deletes djpeg's output when this function returns, so the image is
    // read from it before then.
    QTemporaryDir dir;
    const QString out = dir.filePath("djpeg.pnm");
    QProcess decode;
    // djpeg reports recoverable damage as warnings on standard error. Any such output therefore
    // counts as a refusal, as do a non-zero exit and a run still going after 60 seconds.
    decode.start(djpeg, {"-pnm", "-outfile", out, path});
    if (!decode.waitForFinished(60000) || decode.exitCode() != 0 ||
        !decode.readAllStandardError().isEmpty())
        return QImage();
    // Converting to the format the loader chose puts both sides of the later comparison in the
    // same format.
    return QImage(out).convertToFormat(format);
}

TEST(Corpus, DamagedAndHostileFilesFailWithAMessageBeforeCostingMemory) {
    struct Case {
        const char* file;
        // The header alone says the picture cannot be loaded: the estimate refuses it.
        bool headerRefused;
    };
    // Cases marked true include the 12-bit and lossless JPEGs, headers claiming sides up to 32767
    // or 40000, a text file named .jpg and an empty file. The others have plausible headers and
    // fail only while decoding.
    const Case cases[] = {
        {"jpeg-cut-mid-scan.jpg", false},
        {"jpeg-cut-mid-scan-with-eoi.jpg", false},
        {"jpeg-bad-entropy-data.jpg", false},
        {"jpeg-progressive-inconsistent-scans.jpg", false},
        {"jpeg-progressive-cut-between-scans.jpg", false},
        {"jpeg-restart-markers-swapped-low.jpg", false},
        {"jpeg-restart-marker-wrong-low.jpg", false},
        {"jpeg-restart-marker-duplicated-low.jpg", false},
        {"jpeg-restart-intervals-swapped-low.jpg", false},
        {"jpeg-12-bit-37x23.jpg", true},
        {"jpeg-lossless-37x23.jpg", true},
        {"jpeg-hostile-32767x32767-header.jpg", true},
        {"jpeg-hostile-32767x32767-header-cut.jpg", true},
        {"jpeg-junk-after-start-then-32767x32767-header.jpg", true},
        {"gif-cut-short.gif", false},
        {"gif-code-past-the-table.gif", false},
        {"gif-end-code-before-last-pixel.gif", false},
        {"gif-no-trailer.gif", false},
        {"gif-second-frame-cut.gif", false},
        {"gif-37x23-frame-on-65535x65535-screen.gif", true},
        {"png-cut-short.png", false},
        {"png-bad-crc.png", false},
        {"png-text-chunk-claims-2gib.png", false},
        {"png-ztxt-chunk-claims-2gib.png", false},
        {"png-cut-inside-image-data.png", false},
        {"png-image-data-bad-zlib.png", false},
        {"png-text-chunk-bad-crc-after-image.png", false},
        {"png-no-end-chunk.png", false},
        {"png-header-claims-40000x40000.png", true},
        {"png-interlaced-cut-in-a-later-pass.png", false},
        {"png-interlaced-bad-zlib-in-a-later-pass.png", false},
        {"tiff-colour-table-count-cut.tif", false},
        {"tiff-colour-table-past-end.tif", false},
        {"tiff-cut-in-strip.tif", false},
        {"tiff-lzw-rows-per-strip-4294967295-cut.tif", false},
        {"tiff-six-tiles-claim-30000x30000.tif", true},
        {"bmp-cut-short.bmp", false},
        {"bmp-16-bit-cut-short.bmp", false},
        {"bmp-33000-wide.bmp", true},
        {"bmp-nonsense-header-claims-2000000000-sides.bmp", true},
        {"bmp-31248-bits-a-pixel-claims-huge-sides.bmp", true},
        {"bmp-negative-width-claims-huge-sides.bmp", true},
        {"text-named.jpg", true},
        {"empty.jpg", true},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = corpusFile(c.file);
        try {
            // A returned estimate means the header passed, so the case must not be marked as
            // header-refused and the estimate must stay under the bound. A throw only needs a
            // message, so a case marked false may still be refused here.
            const qint64 estimate = estimatedLoadBytes(path);
            EXPECT_FALSE(c.headerRefused) << "estimated " << estimate << " bytes";
            EXPECT_LE(estimate, SmallFileEstimateBound);
        } catch (const RuntimeError& error) {
            EXPECT_FALSE(error.message().isEmpty());
        }
        // Whatever the estimate did, the full load must refuse the file and say why.
        const Outcome outcome = load(path, cancel);
        EXPECT_FALSE(outcome.picture) << "opened";
        EXPECT_FALSE(outcome.failure.isEmpty());
    }
}

TEST(Corpus, ValidPicturesOfTrickyKindsOpenTheSameEveryTime) {
    struct Case {
        const char* file;
        // A file of the same pixels that must open to the same picture; null when none.
        const char* sameAs;
    };
    // Cases with a null sameAs (the run-length BMPs, the palette TIFF, the plain GIF and the grey
    // JPEG) are checked only for giving the same pixels on both loads.
    const Case cases[] = {
        {"bmp-24bit-37x23.bmp", "png-37x23.png"},
        {"bmp-top-down-37x23.bmp", "png-37x23.png"},
        {"tiff-rgb-37x23.tif", "png-37x23.png"},
        {"tiff-tiles-37x23.tif", "png-37x23.png"},
        {"tiff-lzw-rows-per-strip-4294967295-37x23.tif", "png-37x23.png"},
        {"bmp-rle8-skips-37x23.bmp", nullptr},
        {"bmp-rle4-skips-37x23.bmp", nullptr},
        {"bmp-rle8-top-down-skips-37x23.bmp", nullptr},
        {"bmp-32-bit-fields-37x23.bmp", "png-37x23.png"},
        {"tiff-palette-37x23.tif", nullptr},
        {"gif-37x23.gif", nullptr},
        {"gif-interlaced-37x23.gif", "gif-37x23.gif"},
        {"png-interlaced-37x23.png", "png-37x23.png"},
        {"png-16-bit-37x23.png", "png-37x23.png"},
        // Metadata that unpacks to far more than the picture is passed over.
        {"png-ztxt-unpacks-to-64mib-37x23.png", "png-37x23.png"},
        {"png-iccp-unpacks-to-64mib-37x23.png", "png-37x23.png"},
        // Restart markers and progressive scans carry the same coefficients as the plain file.
        {"jpeg-restart-every-row-37x23.jpg", "jpeg-baseline-37x23.jpg"},
        {"jpeg-progressive-37x23.jpg", "jpeg-baseline-37x23.jpg"},
        {"jpeg-grey-37x23.jpg", nullptr},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = corpusFile(c.file);
        // Two different patterns before the two loads: a pixel the decoder never writes would take
        // 0x5a bytes in one load and 0xa5 in the other, so the two pictures would differ.
        dirtyFreedMemory(0x5a);
        const Outcome first = load(path, cancel);
        dirtyFreedMemory(0xa5);
        const Outcome second = load(path, cancel);
        if (!first.picture || !second.picture) {
            ADD_FAILURE() << "refused: " << first.failure.toStdString();
            continue;
        }
        // Every case in the list is 37 × 23.
        EXPECT_EQ(first.picture->size(), QSize(37, 23));
        EXPECT_TRUE(pixelsOf(*first.picture) == pixelsOf(*second.picture))
            << "the second load differs";
        // The header's estimate must be at least the bytes the loaded picture takes, so for these
        // kinds it never counts too little.
        EXPECT_GE(estimatedLoadBytes(path), first.picture->sizeInBytes());
        if (c.sameAs) {
            // The reference goes through the same loader, so this checks that two encodings of the
            // same pixels reach identical pictures.
            const Outcome reference = load(corpusFile(c.sameAs), cancel);
            ASSERT_TRUE(reference.picture) << reference.failure.toStdString();
            EXPECT_TRUE(pixelsOf(*first.picture) == pixelsOf(*reference.picture))
                << "differs from " << c.sameAs;
        }
    }
}

// Files djpeg decodes without a word are whole: they open, to djpeg's pixels.
TEST(Corpus, JpegsDjpegDecodesSilentlyOpenToItsPixels) {
    // D_ARITH_CODING_SUPPORTED comes from libjpeg's configuration. When it is absent, the
    // arithmetic file belongs to the refused kinds tested below instead.
    const char* const files[] = {
        // Scans that leave coefficients out on purpose.
        "jpeg-progressive-no-ac-6-to-63.jpg",
        "jpeg-progressive-last-refinement-undone.jpg",
#ifdef D_ARITH_CODING_SUPPORTED
        "jpeg-arithmetic-37x23.jpg",
#endif
        "jpeg-baseline-37x23.jpg",
        "jpeg-grey-37x23.jpg",
    };
    const std::atomic<bool> cancel{false};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const QString path = corpusFile(file);
        const Outcome outcome = load(path, cancel);
        if (!outcome.picture) {
            ADD_FAILURE() << "refused: " << outcome.failure.toStdString();
            continue;
        }
        // djpeg's output is converted to the loader's own format, since for the grey file it
        // writes a grey PNM rather than colour.
        const QImage expected = djpegPicture(path, pixelsOf(*outcome.picture).format());
        ASSERT_FALSE(expected.isNull()) << "djpeg refuses it";
        EXPECT_TRUE(pixelsOf(*outcome.picture) == expected);
    }
}

// A kind of JPEG the library does not read is not a damaged file, and the user is told which.
TEST(Corpus, JpegsOfKindsNotReadAreRefusedByTheirKind) {
    struct Case {
        const char* file;
        const char* kind;
    };
    const Case cases[] = {
        {"jpeg-12-bit-37x23.jpg", "JPEG 12 bits"},
        {"jpeg-lossless-37x23.jpg", "JPEG sans perte"},
#ifndef D_ARITH_CODING_SUPPORTED
        {"jpeg-arithmetic-37x23.jpg", "JPEG à codage arithmétique"},
#endif
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Both the full load and the header estimate must give exactly this French message, naming
        // the kind.
        const QString expected =
            QStringLiteral("Fichier illisible : format non pris en charge (%1).").arg(c.kind);
        const QString path = corpusFile(c.file);
        EXPECT_EQ(load(path, cancel).failure, expected);
        // The estimate must throw. Returning at all means the header check let an unreadable kind
        // through.
        try {
            estimatedLoadBytes(path);
            ADD_FAILURE() << "the header passed";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(error.message(), expected);
        }
    }
}

// Each band renumbers its restart markers from 0: the file's own numbering must be checked
// before, or damage below the top band passes where a whole decode refuses it.
TEST(Corpus, RestartNumberingDamagedBelowTheTopBandIsRefusedInAnyNumberOfBands) {
    const char* const damaged[] = {
        "jpeg-restart-markers-swapped-low.jpg",
        "jpeg-restart-marker-wrong-low.jpg",
        "jpeg-restart-marker-duplicated-low.jpg",
        "jpeg-restart-intervals-swapped-low.jpg",
    };
    // A valid 48 × 256 file with a restart marker every row. djpeg's RGB32 pixels of it are the
    // reference for every band count.
    const QString valid = corpusFile("jpeg-restart-every-row-48x256.jpg");
    const QImage expected = djpegPicture(valid, QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull());
    const std::atomic<bool> cancel{false};
    // With 1, 2 and 4 bands, the valid file must first still decode to djpeg's pixels. Only then
    // must each damaged file be refused with the text libjpeg gives for corrupt data.
    for (const int bands : {1, 2, 4}) {
        SCOPED_TRACE(bands);
        // Constructed anew in each iteration with that iteration's count; decodingBands must then
        // report that count for the valid file, or the rest of the iteration proves nothing.
        const ForcedJpegBands forced(bands);
        ASSERT_EQ(decodingBands(valid), bands);
        const Outcome whole = load(valid, cancel);
        ASSERT_TRUE(whole.picture) << whole.failure.toStdString();
        EXPECT_TRUE(pixelsOf(*whole.picture) == expected);
        for (const char* file : damaged) {
            SCOPED_TRACE(file);
            const Outcome outcome = load(corpusFile(file), cancel);
            EXPECT_FALSE(outcome.picture) << "opened";
            EXPECT_TRUE(outcome.failure.startsWith("Image endommagée ou incomplète : Corrupt JPEG"))
                << outcome.failure.toStdString();
        }
    }
}

// An interlaced PNG damaged after its first passes have shown still opens nothing, and says why.
TEST(Corpus, AnInterlacedPngDamagedInALaterPassFailsAfterShowingItsFirstPasses) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"png-interlaced-cut-in-a-later-pass.png", "le fichier s'arrête avant la fin de l'image"},
        {"png-interlaced-bad-zlib-in-a-later-pass.png", "les données de l'image PNG sont altérées"},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The row callback keeps the largest count of final rows it is told, and the pass callback
        // keeps the last pass number it is told.
        int passesShown = 0;
        int finalRows = 0;
        try {
            loadPicture(
                corpusFile(c.file), cancel,
                [&](const Picture&, int rows) { finalRows = std::max(finalRows, rows); },
                [&](const Picture&, int, int pass) { passesShown = pass; });
            ADD_FAILURE() << "opened";
        } catch (const LoadError& error) {
            EXPECT_EQ(error.kind(), LoadError::Damaged);
            EXPECT_TRUE(
                error.message().startsWith(QStringLiteral("Image endommagée ou incomplète : %1")
                                               .arg(QString::fromUtf8(c.reason))))
                << error.message().toStdString();
        }
        // At least two passes must have been shown before the failure, and no row may ever have
        // been told final.
        EXPECT_GE(passesShown, 2) << "the damage is meant to come after passes have shown";
        EXPECT_EQ(finalRows, 0);
    }
}

// Damage anywhere in a GIF, even after the frame shown, is named.
TEST(Corpus, DamagedGifsAreRefusedWithTheirReason) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"gif-cut-short.gif", "le fichier s'arrête avant la fin d'une image GIF"},
        {"gif-code-past-the-table.gif", "les données de l'image GIF sont altérées"},
        {"gif-end-code-before-last-pixel.gif", "l'image GIF s'arrête avant son dernier pixel"},
        {"gif-no-trailer.gif", "le fichier s'arrête avant la fin d'un bloc GIF"},
        {"gif-second-frame-cut.gif", "le fichier s'arrête avant la fin d'une image GIF"},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The whole message, with its prefix and closing full stop, must match exactly. The
        // second-frame case shows that damage after the frame shown is still refused.
        EXPECT_EQ(load(corpusFile(c.file), cancel).failure.toStdString(),
                  QStringLiteral("Image endommagée ou incomplète : %1.")
                      .arg(QString::fromUtf8(c.reason))
                      .toStdString());
    }
}

// Each reference is the screen as ImageMagick draws the first frame on it (-coalesce).
TEST(Corpus, GifFramesSmallerThanTheirScreenOpenAsImageMagickDrawsThem) {
    struct Case {
        const char* file;
        const char* drawn;
        QSize size;
    };
    const Case cases[] = {
        {"gif-37x23-frame-on-4000x4000-screen.gif",
         "gif-37x23-frame-on-4000x4000-screen.png",
         {4000, 4000}},
        {"gif-37x23-frame-on-60x50-transparent-screen.gif",
         "gif-37x23-frame-on-60x50-transparent-screen.png",
         {60, 50}},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome outcome = load(corpusFile(c.file), cancel);
        // The drawn reference is a PNG loaded by the same loader, so its format and pixels come
        // from the same code path.
        const Outcome reference = load(corpusFile(c.drawn), cancel);
        if (!outcome.picture || !reference.picture) {
            ADD_FAILURE() << "refused: " << outcome.failure.toStdString()
                          << reference.failure.toStdString();
            continue;
        }
        // The picture takes the screen's size, not the frame's 37 × 23.
        EXPECT_EQ(outcome.picture->size(), c.size);
        // Checking the format on its own makes a format mismatch show as such, rather than only as
        // unequal pixels.
        EXPECT_EQ(pixelsOf(*outcome.picture).format(), pixelsOf(*reference.picture).format());
        EXPECT_TRUE(pixelsOf(*outcome.picture) == pixelsOf(*reference.picture));
    }
}

TEST(Corpus, PixelsRunLengthCodesSkipShareOneColour) {
    struct Case {
        const char* file;
        // Pixels no code writes: passed by a delta, after an early end of line, after the end.
        std::vector<QPoint> skipped;
    };
    // The first point of each list gives the colour every other listed point must share.
    const Case cases[] = {
        {"bmp-rle8-skips-37x23.bmp", {{36, 22}, {0, 18}, {0, 17}, {9, 15}, {36, 6}, {0, 0}}},
        {"bmp-rle4-skips-37x23.bmp", {{20, 22}, {0, 20}, {4, 18}, {36, 10}, {0, 0}}},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The pattern keeps memory left over from earlier work from making the skipped pixels
        // agree by chance.
        dirtyFreedMemory(0x3c);
        const Outcome outcome = load(corpusFile(c.file), cancel);
        if (!outcome.picture) {
            ADD_FAILURE() << "refused: " << outcome.failure.toStdString();
            continue;
        }
        const QImage& image = pixelsOf(*outcome.picture);
        // Only agreement among the skipped pixels is checked, not which colour they take.
        const QRgb colour = image.pixel(c.skipped.front());
        for (const QPoint& p : c.skipped)
            EXPECT_EQ(image.pixel(p), colour) << p.x() << ", " << p.y();
    }
}

TEST(Corpus, FilesThatAreNotRegularAreRefusedWithoutWaitingForData) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.jpg");
    // A named pipe with no writer, so a plain open or read of it for reading waits.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        const char* what;
        QString path;
    };
    const Case cases[] = {
        {"named pipe", pipe},
        {"folder", dir.path()},
        {"endless device", QStringLiteral("/dev/zero")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> cancel{false};
        // The load runs on another thread so this thread can time it. The lambda captures c and
        // cancel by reference, which is sound because the future is waited on before either goes
        // out of scope.
        auto result = std::async(std::launch::async, [&] { return load(c.path, cancel); });
        // A bound only so that a load that waits for ever fails this test instead of hanging it.
        const bool ended = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!ended) {
            // Set the stuck load free: cancel its reads, and give a pipe a writer that leaves.
            cancel = true;
            while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                // Opening the path read-write and non-blocking gives a blocked pipe open or read a
                // writer, and closing it at once ends its wait. For the folder the open fails and
                // nothing happens. This repeats every 100 ms until the load returns.
                const int writer =
                    ::open(QFile::encodeName(c.path).constData(), O_RDWR | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
        }
        // Reported only once the load has ended, so that result.get() below cannot block for ever.
        EXPECT_TRUE(ended) << "the load waited for data that never came";
        const Outcome outcome = result.get();
        EXPECT_FALSE(outcome.picture) << "opened";
        EXPECT_FALSE(outcome.failure.isEmpty());
    }
}

} // namespace
} // namespace quivel::testing
