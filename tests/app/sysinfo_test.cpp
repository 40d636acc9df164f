/*
 * Checks GetKeyValue, which reads one registry value into a string, and StartSysInfo, which looks
 * up the system information program in the registry and starts it or shows a message.
 * GetKeyValueTest builds one hive of values around a 1024-byte limit and of every type, then reads
 * each through GetKeyValue. StartSysInfoTest writes marker programs into a temporary folder,
 * builds a hive naming them, runs StartSysInfo, and judges what was started by the markers each
 * program leaves and the messages ScriptedUi records.
 */
#include "app/sysinfo.h"

#include "support/program_fixtures.h"
#include "support/scripted_ui.h"
#include "ui/platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace quivel {
namespace {

using registry::Hive;
using registry::HKEY_LOCAL_MACHINE;
using registry::Registry;

// The exact text StartSysInfo shows whenever it starts nothing.
const QString Unavailable =
    QStringLiteral("Les informations système ne sont pas disponibles actuellement");

// How the registry spells a path of this platform.
QString windowsPath(QString path) {
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

class GetKeyValueTest : public ::testing::Test {
  protected:
    GetKeyValueTest() {
        // 1024 entries of 41, the comma after the last one chopped off: 1024 bytes of A with no
        // terminating zero.
        QByteArray wholeBuffer = QByteArray("41,").repeated(1024);
        wholeBuffer.chop(1);
        QByteArray body = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quivel]\r\n";
        body += "\"WithZero\"=\"" + testing::regText(QStringLiteral("C:\\Outils\\Données.exe")) +
                "\"\r\n";
        // Fits is 1023 bytes plus its zero, exactly 1024; TooLong is 1025 and so past the limit.
        body += "\"Fits\"=\"" + QByteArray(1023, 'a') + "\"\r\n";
        body += "\"TooLong\"=\"" + QByteArray(1024, 'a') + "\"\r\n";
        body += "\"WholeBuffer\"=hex(1):" + wholeBuffer + "\r\n";
        body += "\"WithoutZero\"=hex(1):41,42\r\n"
                "\"EmptyText\"=\"\"\r\n"
                "\"Number\"=dword:0000002a\r\n"
                "\"Zero\"=dword:00000000\r\n"
                "\"Top\"=dword:ffffffff\r\n"
                "\"Binary\"=hex:01,02\r\n"
                "\"Expand\"=hex(2):25,00\r\n"
                "\"ZeroLength\"=hex(1):\r\n";
        reg.emplace(Hive::fromFile(testing::writeHive(dir.filePath("hive.reg"), body)));
    }

    VbBoolean read(const QString& key, const QString& name, QString& text) {
        return GetKeyValue(*reg, HKEY_LOCAL_MACHINE, key, name, text);
    }

    QTemporaryDir dir;
    std::optional<Registry> reg;
};

TEST_F(GetKeyValueTest, ReadsTextAndNumbersAndFailsQuietlyOtherwise) {
    const QString key = QStringLiteral("SOFTWARE\\Quivel");
    const QString before = QStringLiteral("avant");
    struct Case {
        QString key;
        QString name;
        VbBoolean result;
        QString text;
    };
    // Text and dwords succeed, a dword in unsigned decimal, so ffffffff gives 4294967295. Binary
    // and expandable values also return VbTrue but leave text as it was. A missing value or key,
    // or text past 1024 bytes, returns VbFalse and empties text.
    const Case cases[] = {
        {key, "WithZero", VbTrue, QStringLiteral("C:\\Outils\\Données.exe")},
        {key, "WithoutZero", VbTrue, "AB"},
        {key, "EmptyText", VbTrue, ""},
        {key, "Fits", VbTrue, QString(1023, 'a')},
        {key, "TooLong", VbFalse, ""},
        {key, "WholeBuffer", VbTrue, QString(1024, 'A')},
        {key, "Number", VbTrue, "42"},
        {key, "Zero", VbTrue, "0"},
        {key, "Top", VbTrue, "4294967295"},
        {key, "Binary", VbTrue, before},
        {key, "Expand", VbTrue, before},
        {key, "Absent", VbFalse, ""},
        {key + "\\Absent", "WithZero", VbFalse, ""},
    };
    for (const auto& c : cases) {
        QString text = before;
        EXPECT_EQ(read(c.key, c.name, text), c.result) << c.name.toStdString();
        EXPECT_EQ(text, c.text) << c.name.toStdString();
        // Every outcome, failures included, closes the key it opened.
        EXPECT_EQ(reg->openKeyCount(), 0) << c.name.toStdString();
    }
}

TEST_F(GetKeyValueTest, AZeroLengthValueRaisesToTheCallerAndTheKeyIsClosed) {
    QString text = QStringLiteral("avant");
    // The exception still leaves the key closed.
    EXPECT_THROW(read(QStringLiteral("SOFTWARE\\Quivel"), QStringLiteral("ZeroLength"), text),
                 RuntimeError);
    EXPECT_EQ(reg->openKeyCount(), 0);
}

TEST(ShippedHive, NamesTheSystemInformationProgramOfThisPlatform) {
    // Reads the hive shipped with the program, so this test depends on that file and its MSINFO
    // entry.
    Registry reg(Hive::fromFile(registry::defaultHivePath()));
    QString path;
    EXPECT_EQ(GetKeyValue(reg, HKEY_LOCAL_MACHINE,
                          QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                          QStringLiteral("PATH"), path),
              VbTrue);
    EXPECT_EQ(path, QStringLiteral("/usr/bin/hardinfo"));
}

// Three programs wait in the folder: "tool", named by a full path; "folder/MSINFO32.EXE", found
// through a folder; and "bare/msinfo32.exe", whose name differs in case only.
class StartSysInfoTest : public ::testing::Test {
  protected:
    StartSysInfoTest() {
        QDir(dir.path()).mkpath("folder");
        QDir(dir.path()).mkpath("bare");
        testing::writeMarkerProgram(tool);
        testing::writeMarkerProgram(folderTool);
        testing::writeMarkerProgram(bareTool);
        // false makes this the file the case for a program that cannot run expects not to start.
        testing::writeMarkerProgram(dir.filePath("plain"), false);
    }

    // In body, "$DIR" stands for the folder as a quoted registry text would hold it.
    void run(QByteArray body) {
        // Runs StartSysInfo against a fresh hive and checks it closed each key.
        body.replace("$DIR", testing::regText(windowsPath(dir.path())));
        Registry reg(Hive::fromFile(testing::writeHive(dir.filePath("hive.reg"), body)));
        StartSysInfo(reg);
        EXPECT_EQ(reg.openKeyCount(), 0);
    }

    QTemporaryDir dir;
    // These initializers read dir, so dir must stay declared above them.
    const QString tool = dir.filePath("tool");
    const QString folderTool = dir.filePath("folder/MSINFO32.EXE");
    const QString bareTool = dir.filePath("bare/msinfo32.exe");
    testing::ScriptedUi ui;
};

const QByteArray PathKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\n";
const QByteArray FolderKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location]\r\n";

TEST_F(StartSysInfoTest, StartsWhatTheRegistryNamesOrTellsTheUser) {
    enum Started { Nothing, Tool, FolderTool };
    struct Case {
        const char* what;
        QByteArray body;
        Started started;
    };
    // PATH comes first: any text it yields is started as is, and MSINFO is never tried, even when
    // PATH names a missing or unrunnable file. MSINFO is used only when PATH cannot be read, as
    // when it is over 1024 bytes. The folder must hold MSINFO32.EXE in that exact case. A
    // zero-length PATH, an empty path or a number each end in the single message.
    const Case cases[] = {
        {"PATH names a program", PathKey + "\"PATH\"=\"$DIR\\\\tool\"\r\n", Tool},
        {"PATH wins over MSINFO",
         PathKey + "\"PATH\"=\"$DIR\\\\tool\"\r\n" + FolderKey +
             "\"MSINFO\"=\"$DIR\\\\folder\"\r\n",
         Tool},
        {"MSINFO folder holds MSINFO32.EXE", FolderKey + "\"MSINFO\"=\"$DIR\\\\folder\"\r\n",
         FolderTool},
        {"PATH over 1024 bytes falls through to MSINFO",
         PathKey + "\"PATH\"=\"" + QByteArray(1100, 'x') + "\"\r\n" + FolderKey +
             "\"MSINFO\"=\"$DIR\\\\folder\"\r\n",
         FolderTool},
        {"PATH names a missing file, MSINFO is not tried",
         PathKey + "\"PATH\"=\"$DIR\\\\absent\"\r\n" + FolderKey +
             "\"MSINFO\"=\"$DIR\\\\folder\"\r\n",
         Nothing},
        {"PATH names a file that cannot run", PathKey + "\"PATH\"=\"$DIR\\\\plain\"\r\n", Nothing},
        {"PATH zero-length raises before MSINFO",
         PathKey + "\"PATH\"=hex(1):\r\n" + FolderKey + "\"MSINFO\"=\"$DIR\\\\folder\"\r\n",
         Nothing},
        {"PATH binary leaves an empty path",
         PathKey + "\"PATH\"=hex:01\r\n" + FolderKey + "\"MSINFO\"=\"$DIR\\\\folder\"\r\n",
         Nothing},
        {"PATH a number", PathKey + "\"PATH\"=dword:0000002a\r\n", Nothing},
        {"MSINFO folder without MSINFO32.EXE", FolderKey + "\"MSINFO\"=\"$DIR\\\\bare\"\r\n",
         Nothing},
        {"both missing", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft]\r\n", Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.messages.clear();
        // Markers from the previous case are removed so each case is judged only by what it
        // started.
        for (const QString& program : {tool, folderTool, bareTool})
            QFile::remove(testing::markerOf(program));

        run(c.body);

        if (c.started == Nothing) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].text, Unavailable);
            EXPECT_EQ(ui.messages[0].style, vbOKOnly);
            EXPECT_EQ(ui.messages[0].title, QStringLiteral("Quivel"));
        } else {
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_TRUE(testing::waitForMarker(c.started == Tool ? tool : folderTool));
        }
        // Anything wrongly started has had the time to leave its mark.
        testing::waitForMarker(bareTool, 300);
        EXPECT_EQ(QFile::exists(testing::markerOf(tool)), c.started == Tool);
        EXPECT_EQ(QFile::exists(testing::markerOf(folderTool)), c.started == FolderTool);
        EXPECT_FALSE(QFile::exists(testing::markerOf(bareTool)));
    }
}

TEST_F(StartSysInfoTest, StartsThePathValueWithoutLookingForTheFileFirst) {
    // A bare program name is no file here, yet the program search finds it.
    ASSERT_FALSE(fileExists(QStringLiteral("msinfo32.exe")));
    // The bare name exists only through the program search on PATH; PATH is restored right after
    // the run, before any expectation can stop the test.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.filePath("bare")) + ':' + savedPath);

    run(PathKey + "\"PATH\"=\"msinfo32.exe\"\r\n");
    qputenv("PATH", savedPath);

    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(testing::waitForMarker(bareTool));
}

} // namespace
} // namespace quivel
