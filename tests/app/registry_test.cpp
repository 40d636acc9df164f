/*
 * Checks Registry, which answers RegOpenKeyExA, RegQueryValueExA and RegCloseKey from a hive read
 * out of a .reg text file. Each test writes a hive body into a temporary folder, builds a Registry
 * from it, and uses only those three calls: open a key under a root, query values through the
 * handle, then close it. The tests cover each value syntax, skipped lines, files refused whole,
 * access masks, and the buffer and handle rules. Most tests end with openKeyCount at zero, so
 * every opened handle must be closed.
 */
#include "app/registry.h"

#include "support/program_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace quivel::registry {
namespace {

// A text value's bytes as the hive stores them, with the terminating zero.
QByteArray text(const QByteArray& bytes) {
    return bytes + '\0';
}

// result is the status of the last call made; type and data are filled only when the query
// succeeded.
struct Read {
    long result = -1;
    quint32 type = REG_NONE;
    QByteArray data;
};

// Opens key under HKEY_LOCAL_MACHINE, queries name into a 64-byte buffer and closes the handle
// only if it was opened, so openKeyCount stays zero either way. A value over 64 bytes comes back
// with ERROR_MORE_DATA and empty data.
Read readValue(Registry& reg, const QByteArray& key, const QByteArray& name) {
    Read read;
    HKEY handle{};
    read.result = reg.RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle);
    if (read.result != ERROR_SUCCESS)
        return read;
    char buffer[64];
    quint32 size = sizeof buffer;
    read.result = reg.RegQueryValueExA(handle, name, nullptr, &read.type, buffer, &size);
    if (read.result == ERROR_SUCCESS)
        read.data = QByteArray(buffer, size);
    reg.RegCloseKey(handle);
    return read;
}

class RegistryTest : public ::testing::Test {
  protected:
    Registry registryOf(const QByteArray& body) {
        return Registry(Hive::fromFile(testing::writeHive(dir.filePath("hive.reg"), body)));
    }

    QTemporaryDir dir;
};

TEST_F(RegistryTest, ReadsEveryValueFormOfTheRegFile) {
    // Two layers of escaping: the source text \\\\\\\" becomes \\\" in the file, which the parser
    // reads as a backslash then a quote.
    Registry reg = registryOf("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quivel]\r\n"
                              "\"Text\"=\"C:\\\\Program Files\\\\\\\"Q\\\"\"\r\n"
                              "\"EmptyText\"=\"\"\r\n"
                              "\"Number\"=dword:0000002a\r\n"
                              "\"Top\"=dword:FFFFFFFF\r\n"
                              "\"Short\"=dword:7\r\n"
                              "\"Raw\"=hex:00,ff,10\r\n"
                              "\"TextWithoutZero\"=hex(1):41,42\r\n"
                              "\"ZeroLength\"=hex(1):\r\n"
                              "\"Expand\"=hex(2):25,00\r\n"
                              "\"Continued\"=hex:01,02,\\\r\n"
                              "  03,04\r\n"
                              "@=\"d\xe9"
                              "faut\"\r\n");
    struct Case {
        QByteArray name;
        quint32 type;
        QByteArray data;
    };
    // A dword is stored little-endian and padded, so dword:7 reads as 07 00 00 00. hex(n) gives
    // type n with the listed bytes and no added zero, so hex(1):41,42 is REG_SZ "AB". "number" and
    // "RAW" show that value names match in any case, and the empty name reads the "@" value. The
    // continued line joins into four bytes.
    const Case cases[] = {
        {"Text", REG_SZ, text("C:\\Program Files\\\"Q\"")},
        {"EmptyText", REG_SZ, text("")},
        {"number", REG_DWORD, QByteArray("\x2a\0\0\0", 4)},
        {"Top", REG_DWORD, QByteArray("\xff\xff\xff\xff", 4)},
        {"Short", REG_DWORD, QByteArray("\x07\0\0\0", 4)},
        {"RAW", REG_BINARY, QByteArray("\0\xff\x10", 3)},
        {"TextWithoutZero", REG_SZ, "AB"},
        {"ZeroLength", REG_SZ, ""},
        {"Expand", 2, QByteArray("%\0", 2)},
        {"Continued", REG_BINARY, "\x01\x02\x03\x04"},
        {"", REG_SZ,
         text("d\xe9"
              "faut")},
    };
    for (const auto& c : cases) {
        const Read read = readValue(reg, "software\\QUIVEL", c.name);
        EXPECT_EQ(read.result, ERROR_SUCCESS) << c.name.toStdString();
        EXPECT_EQ(read.type, c.type) << c.name.toStdString();
        EXPECT_EQ(read.data, c.data) << c.name.toStdString();
    }
    EXPECT_EQ(reg.openKeyCount(), 0);
}

TEST_F(RegistryTest, KeysIgnoreCaseAndTheirParentsExist) {
    Registry reg = registryOf("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quivel\\Outils]\r\n"
                              "[hkey_current_user\\Software\\Autre]\r\n");
    struct Case {
        HKEY root;
        QByteArray subKey;
        long result;
    };
    // A section creates its key and every ancestor, and an empty sub-key opens the root itself; a
    // prefix such as Quiv matches nothing. Autre, declared under a lower-case root header, exists
    // only under HKEY_CURRENT_USER.
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Quivel\\Outils", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "software\\quivel\\OUTILS", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Quivel", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Quivel\\Outils\\Absent", ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Quiv", ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, "Software\\Autre", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, "SOFTWARE\\AUTRE", ERROR_SUCCESS},
        {HKEY{0x1234}, "SOFTWARE", ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        // Seeded non-null, so the failing cases prove the call resets the out handle to null.
        HKEY key{0xdead};
        EXPECT_EQ(reg.RegOpenKeyExA(c.root, c.subKey, 0, KEY_READ, &key), c.result)
            << c.subKey.toStdString();
        if (c.result == ERROR_SUCCESS)
            EXPECT_EQ(reg.RegCloseKey(key), ERROR_SUCCESS);
        else
            EXPECT_EQ(key, HKEY{});
    }
    EXPECT_EQ(reg.openKeyCount(), 0);
}

TEST_F(RegistryTest, PassesOverLinesItCannotReadAndKeepsTheRest) {
    // Each unreadable line is skipped alone: Before and After, on either side of them, both land
    // in Good, and a value before any section is dropped.
    Registry reg = registryOf("\"Orphan\"=\"before any key\"\r\n"
                              "[HKEY_LOCAL_MACHINE\\Good]\r\n"
                              "\"Before\"=\"1\"\r\n"
                              "this is not a value\r\n"
                              "; a comment\r\n"
                              "\"Unterminated=\"x\"\r\n"
                              "\"BadEscape\"=\"a\\nb\"\r\n"
                              "\"Trailing\"=\"x\" y\r\n"
                              "\"NoEquals\" \"x\"\r\n"
                              "\"NoData\"=\r\n"
                              "\"ShortDword\"=dword:\r\n"
                              "\"LongDword\"=dword:123456789\r\n"
                              "\"SignedDword\"=dword:-1\r\n"
                              "\"BadHex\"=hex:1g\r\n"
                              "\"WideHex\"=hex:123\r\n"
                              "\"EmptyByte\"=hex:01,,02\r\n"
                              "\"BadHexType\"=hex(zz):41\r\n"
                              "\"OpenHexType\"=hex(1\r\n"
                              "\"NoColon\"=hex(1)41\r\n"
                              "\"Deleted\"=-\r\n"
                              "\"\r\n"
                              "=\r\n"
                              "\\\r\n"
                              "\xff\xfe\x01\r\n"
                              "\"After\"=\"2\"\r\n"
                              "[HKEY_LOCAL_MACHINE\\Unclosed\r\n"
                              "\"Lost1\"=\"x\"\r\n"
                              "[HKEY_NOWHERE\\Key]\r\n"
                              "\"Lost2\"=\"x\"\r\n"
                              "[HKEY_LOCAL_MACHINE\\Good\\\\Twice]\r\n"
                              "\"Lost3\"=\"x\"\r\n"
                              "[\r\n"
                              "\"Lost4\"=\"x\"\r\n");
    EXPECT_EQ(readValue(reg, "Good", "Before").data, text("1"));
    EXPECT_EQ(readValue(reg, "Good", "After").data, text("2"));
    // No bad line stored a value under either reading of the unterminated name. Lost1 to Lost4
    // follow refused headers and are not added to Good, so a refused header does not leave the
    // previous section open.
    for (const char* name :
         {"Orphan",    "Unterminated", "Unterminated=", "BadEscape",   "Trailing", "NoEquals",
          "NoData",    "ShortDword",   "LongDword",     "SignedDword", "BadHex",   "WideHex",
          "EmptyByte", "BadHexType",   "OpenHexType",   "NoColon",     "Deleted",  "",
          "Lost1",     "Lost2",        "Lost3",         "Lost4"})
        EXPECT_EQ(readValue(reg, "Good", name).result, ERROR_FILE_NOT_FOUND) << name;
    for (const char* key : {"Unclosed", "Good\\\\Twice", "Good\\Twice", "Key"})
        EXPECT_EQ(readValue(reg, key, "").result, ERROR_FILE_NOT_FOUND) << key;
}

TEST_F(RegistryTest, AnUnreadableFileGivesAnEmptyHive) {
    const QByteArray section = "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\"A\"=\"1\"\r\n";
    struct Case {
        const char* what;
        std::optional<QByteArray> content;
    };
    // A missing or empty file, the REGEDIT4 header, the header on a later line and binary bytes
    // each refuse the file whole. Even the root with an empty sub-key is then not found, though it
    // opens for any readable hive.
    const Case cases[] = {
        {"missing file", std::nullopt},
        {"empty file", QByteArray()},
        {"older header", "REGEDIT4\r\n\r\n" + section},
        {"header not first", section + "Windows Registry Editor Version 5.00\r\n"},
        {"binary", QByteArray("\0\xff\x01[\n\"", 6)},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.what));
        if (c.content) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        Registry reg(Hive::fromFile(path));
        HKEY key{};
        EXPECT_EQ(reg.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND)
            << c.what;
        EXPECT_EQ(reg.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND)
            << c.what;
    }
}

TEST_F(RegistryTest, OpensForReadingOnly) {
    // Pins KEY_READ so the masks below, written as numbers, are compared against the same bits.
    EXPECT_EQ(KEY_READ, 0x20019u);
    Registry reg =
        registryOf("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\n");
    struct Case {
        quint32 mask;
        long result;
    };
    // Only masks within KEY_READ are granted; any extra right fails with ERROR_ACCESS_DENIED
    // although the key exists.
    const Case cases[] = {
        {KEY_READ, ERROR_SUCCESS},
        {KEY_QUERY_VALUE, ERROR_SUCCESS},
        {0x2003F,
         ERROR_ACCESS_DENIED}, // read control with query, set, create, enumerate, notify, link
        {KEY_READ | KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {KEY_READ | KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
        {KEY_READ | KEY_CREATE_LINK, ERROR_ACCESS_DENIED},
        {0xF003F, ERROR_ACCESS_DENIED}, // KEY_ALL_ACCESS
        {0x20006, ERROR_ACCESS_DENIED}, // KEY_WRITE
        {0x10000, ERROR_ACCESS_DENIED}, // DELETE
    };
    for (const auto& c : cases) {
        HKEY key{};
        EXPECT_EQ(reg.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO",
                                    0, c.mask, &key),
                  c.result)
            << std::hex << c.mask;
        if (c.result == ERROR_SUCCESS)
            reg.RegCloseKey(key);
    }
    EXPECT_EQ(reg.openKeyCount(), 0);
}

TEST_F(RegistryTest, QueryAndCloseFollowTheAdvapiContract) {
    Registry reg = registryOf("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quivel]\r\n\"Name\"=\"abc\"\r\n");
    HKEY parent{}, key{};
    ASSERT_EQ(reg.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &parent),
              ERROR_SUCCESS);
    ASSERT_EQ(reg.RegOpenKeyExA(parent, "Quivel", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_NE(key, parent);

    // Filled with x so any byte written beyond what the call reports stands out.
    char buffer[8] = "xxxxxxx";
    quint32 type = REG_NONE;
    quint32 size = 3;
    // Three bytes cannot hold "abc" and its zero: ERROR_MORE_DATA, size set to the 4 needed, type
    // reported, buffer untouched.
    EXPECT_EQ(reg.RegQueryValueExA(key, "name", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(QByteArray(buffer), "xxxxxxx");

    size = 0;
    // With no data buffer the call only reports the size, even from a size of 0.
    EXPECT_EQ(reg.RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);

    size = 4;
    EXPECT_EQ(reg.RegQueryValueExA(key, "Name", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    // Exactly 4 bytes are written, so the fifth x survives.
    EXPECT_EQ(QByteArray(buffer, 5), QByteArray("abc\0x", 5));

    quint32 reserved = 0;
    EXPECT_EQ(reg.RegQueryValueExA(key, "Name", &reserved, nullptr, buffer, &size),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.RegQueryValueExA(key, "Name", nullptr, nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.RegQueryValueExA(key, "Absent", nullptr, nullptr, buffer, &size),
              ERROR_FILE_NOT_FOUND);
    // Names are C strings: what follows a zero is not part of them.
    EXPECT_EQ(reg.RegQueryValueExA(key, QByteArray("Name\0x", 6), nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);

    // A closed handle is dead: closing, querying or opening through it again gives
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(reg.RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(reg.RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.RegOpenKeyExA(key, "", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.RegCloseKey(parent), ERROR_SUCCESS);
    // Closing a root succeeds and does not touch the count.
    EXPECT_EQ(reg.RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(reg.openKeyCount(), 0);
}

} // namespace
} // namespace quivel::registry
