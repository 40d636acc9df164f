#pragma once
// What a decoder that tells its rows as it reads them must show: rows told from the top, each
// one already the file's, and a cancel set while they are told ending the decode there.

#include "picture/decoder.h"
#include "picture/picture.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

namespace quivel::testing {

// Loads path twice: once to its end, comparing each told row with expected, then cancelling at
// the third telling. An interlaced file has no final row before its last pass, so its first
// rows may come late.
inline void expectRowsToldFromTheTopAndACancelStopsThem(const QString& path, const QImage& expected,
                                                        bool interlaced) {
    const int height = expected.height();
    std::atomic<bool> cancel{false};
    int lastRows = 0;
    int firstRows = 0;
    int tellings = 0;
    int wrongRows = 0;
    bool shrank = false;
    loadPicture(path, cancel, [&](const Picture& filling, int rows) {
        const QImage& image = filling.image; // a raster: never kept as planes
        ++tellings;
        shrank = shrank || rows < lastRows;
        for (int row = lastRows; row < rows; ++row)
            if (std::memcmp(image.constScanLine(row), expected.constScanLine(row),
                            std::size_t(expected.bytesPerLine())) != 0)
                ++wrongRows;
        if (firstRows == 0)
            firstRows = rows;
        lastRows = rows;
    });
    EXPECT_FALSE(shrank);
    EXPECT_EQ(wrongRows, 0);
    EXPECT_EQ(lastRows, height);
    EXPECT_GT(tellings, 5);
    EXPECT_GT(firstRows, 0);
    if (!interlaced) {
        EXPECT_LT(firstRows, height / 4) << "the first rows waited for the rest";
    }

    int checks = 0;
    int checksAtCancel = 0;
    lastRows = 0;
    try {
        loadPicture(path, cancel, [&](const Picture&, int rows) {
            ++checks;
            lastRows = rows;
            if (!cancel && checks >= 3) {
                cancel = true;
                checksAtCancel = checks;
            }
        });
        ADD_FAILURE() << "the load went on to its end";
    } catch (const LoadError& error) {
        EXPECT_EQ(error.kind(), LoadError::Cancelled);
    }
    EXPECT_EQ(checks, checksAtCancel) << "rows were told after the cancel";
    EXPECT_LT(lastRows, height);
}

} // namespace quivel::testing
