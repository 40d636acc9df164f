#include "picture/picture.h"
#include "support/corpus.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

QString resource(const QString& name) {
    return QStringLiteral(QUIVEL_SOURCE_DATA_DIR "/../resources/") + name;
}

QSet<QString> desktopEntryTypes() {
    QFile entry(resource("quivel.desktop"));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n'))
        if (line.startsWith("MimeType=")) {
            const QStringList types = line.mid(9).split(';', Qt::SkipEmptyParts);
            return QSet<QString>(types.begin(), types.end());
        }
    return {};
}

QSet<QString> metainfoTypes() {
    QFile metainfo(resource("fr.quivel.quivel.metainfo.xml"));
    if (!metainfo.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> types;
    static const QRegularExpression mediatype("<mediatype>([^<]+)</mediatype>");
    for (const auto& match : mediatype.globalMatch(QString::fromUtf8(metainfo.readAll())))
        types << match.captured(1);
    return types;
}

// "Ouvrir avec Quivel" is offered for every kind of picture Quivel opens, and the software centre
// says the same: a file of each kind, as the desktop's MIME database names it, is listed in both
// and loads.
TEST(DesktopEntry, OffersEveryKindOfPictureTheLoaderOpens) {
    const QSet<QString> entry = desktopEntryTypes();
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_EQ(metainfoTypes(), entry);

    // The same 37 x 23 picture in every kind, under each usual suffix.
    struct Kind {
        const char* file;
        const char* suffix;
    };
    const Kind kinds[] = {
        {"bmp-24bit-37x23.bmp", "bmp"},
        {"jpeg-baseline-37x23.jpg", "jpg"},
        {"jpeg-baseline-37x23.jpg", "jpeg"},
        {"png-37x23.png", "png"},
        {"gif-37x23.gif", "gif"},
        {"tiff-rgb-37x23.tif", "tif"},
        {"tiff-rgb-37x23.tif", "tiff"},
    };
    QTemporaryDir dir;
    const QMimeDatabase types;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.suffix);
        const QString path = dir.filePath(QStringLiteral("carte.") + kind.suffix);
        ASSERT_TRUE(QFile::copy(corpusFile(kind.file), path));
        const std::atomic<bool> cancel{false};
        EXPECT_EQ(loadPicture(path, cancel)->size(), QSize(37, 23));
        const QMimeType type = types.mimeTypeForFile(path);
        EXPECT_TRUE(entry.contains(type.name())) << type.name().toStdString();
    }
}

} // namespace
} // namespace quivel::testing
