/*
 * Reads a .reg text export into an in-memory hive and answers a small read-only part of the
 * Windows registry API from it. fromText walks the lines after the header: each section becomes
 * the current key, and the values that follow are stored under it, with keys and value names
 * case-folded so lookups ignore case. Registry hands out numbers for keys it opens and maps them
 * back to paths. Predefined root handles resolve by name and need no closing.
 */
#include "app/registry.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cstring>
#include <optional>
#include <utility>

namespace quivel::registry {
namespace {

constexpr QByteArrayView Header = "Windows Registry Editor Version 5.00";

constexpr quint32 KEY_WOW64_64KEY = 0x0100;
constexpr quint32 KEY_WOW64_32KEY = 0x0200;
constexpr quint32 GENERIC_READ = 0x80000000;
// All a read-only registry can grant; the view flags choose where to read, not what to do.
constexpr quint32 ReadRights = KEY_READ | KEY_WOW64_64KEY | KEY_WOW64_32KEY | GENERIC_READ;

struct Root {
    QByteArrayView name;
    HKEY handle;
};
// These spellings are what readSection writes into paths and what pathOf returns for a predefined
// handle.
constexpr Root Roots[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                          {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                          {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                          {"HKEY_USERS", HKEY_USERS},
                          {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}};

std::optional<QByteArrayView> rootName(HKEY key) {
    for (const Root& root : Roots) {
        if (root.handle == key)
            return root.name;
    }
    return std::nullopt;
}

// Latin-1 keeps each byte one character; folding makes "Software" and "SOFTWARE" the same key.
QString fold(QByteArrayView text) {
    return QString::fromLatin1(text).toCaseFolded();
}

// The "A" functions see C strings: a name ends at its first zero.
QByteArray cString(const QByteArray& text) {
    const qsizetype end = text.indexOf('\0');
    return end < 0 ? text : text.left(end);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Rejects an empty string, more than maxDigits digits or any non-hex character; with maxDigits 8
// the result fits 32 bits, for example "0000001f" gives 31.
std::optional<quint32> readHexNumber(QByteArrayView digits, qsizetype maxDigits) {
    if (digits.isEmpty() || digits.size() > maxDigits)
        return std::nullopt;
    quint32 number = 0;
    for (char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        number = number << 4 | quint32(digit);
    }
    return number;
}

// "aa,bb,..." as bytes; nothing at all is no bytes.
std::optional<QByteArray> readHexBytes(QByteArrayView list) {
    QByteArray bytes;
    // An empty item, as after the trailing comma in "01,02,", makes the whole list fail.
    if (list.trimmed().isEmpty())
        return bytes;
    for (const QByteArray& item : list.toByteArray().split(',')) {
        const auto byte = readHexNumber(item.trimmed(), 2);
        if (!byte)
            return std::nullopt;
        bytes.append(char(*byte));
    }
    return bytes;
}

// The text between the quotes at the start of text, with \\ and \" undone; *rest gets what follows.
std::optional<QByteArray> readQuoted(QByteArrayView text, QByteArrayView* rest) {
    if (!text.startsWith('"'))
        return std::nullopt;
    QByteArray out;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            *rest = text.sliced(i + 1);
            return out;
        }
        if (c == '\\') {
            if (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                return std::nullopt;
            ++i;
        }
        out.append(text[i]);
    }
    return std::nullopt;
}

std::optional<Value> readData(QByteArrayView data) {
    if (data.startsWith('"')) {
        QByteArrayView rest;
        const auto text = readQuoted(data, &rest);
        if (!text || !rest.trimmed().isEmpty())
            return std::nullopt;
        // A string value keeps its terminating zero, so "ab" is stored as 3 bytes and queries
        // report size 3.
        return Value{REG_SZ, *text + '\0'};
    }
    if (data.startsWith("dword:")) {
        const auto number = readHexNumber(data.sliced(6), 8);
        if (!number)
            return std::nullopt;
        QByteArray bytes(4, '\0');
        // The number is stored low byte first: dword:00000102 gives the bytes 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(*number >> (8 * i));
        return Value{REG_DWORD, bytes};
    }
    if (data.startsWith("hex:")) {
        const auto bytes = readHexBytes(data.sliced(4));
        return bytes ? std::optional(Value{REG_BINARY, *bytes}) : std::nullopt;
    }
    if (data.startsWith("hex(")) {
        const qsizetype close = data.indexOf("):");
        if (close < 0)
            return std::nullopt;
        // hex(N): carries the type N in hex, so hex(7): gives type 7 with the bytes read as after
        // hex:.
        const auto type = readHexNumber(data.sliced(4, close - 4), 8);
        const auto bytes = readHexBytes(data.sliced(close + 2));
        if (!type || !bytes)
            return std::nullopt;
        return Value{*type, *bytes};
    }
    return std::nullopt;
}

// `"name"=data` or `@=data` (the key's default value) at lines[i]. A hex list runs on over the
// following lines while each ends in "\"; i is left on the last line used.
std::optional<std::pair<QByteArray, Value>> readValue(const QList<QByteArray>& lines,
                                                      qsizetype& i) {
    QByteArrayView line = lines[i];
    QByteArray name;
    QByteArrayView rest;
    if (line.startsWith('@')) {
        rest = line.sliced(1);
    } else {
        const auto quoted = readQuoted(line, &rest);
        if (!quoted)
            return std::nullopt;
        name = *quoted;
    }
    rest = rest.trimmed();
    if (!rest.startsWith('='))
        return std::nullopt;
    QByteArray data = rest.sliced(1).trimmed().toByteArray();
    // Only hex data may go on over later lines: the trailing backslash is dropped and the next
    // line, already trimmed by fromText, is appended, with i moving along so the caller resumes
    // after it.
    if (data.startsWith("hex")) {
        while (data.endsWith('\\') && i + 1 < lines.size()) {
            data.chop(1);
            data += lines[++i];
        }
    }
    const auto value = readData(data);
    if (!value)
        return std::nullopt;
    return std::pair(name, *value);
}

// "[ROOT\path]" as the key's full path with the root's name spelled as Windows spells it. A
// deletion ("[-...]"), an unknown root or an empty path part gives nothing.
std::optional<QByteArray> readSection(QByteArrayView line) {
    if (!line.startsWith('[') || !line.endsWith(']'))
        return std::nullopt;
    const QList<QByteArray> parts = line.sliced(1, line.size() - 2).toByteArray().split('\\');
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            return std::nullopt;
    }
    for (const Root& root : Roots) {
        // Root matching ignores case, so "[hkey_current_user\Software]" is stored as
        // "HKEY_CURRENT_USER\Software".
        if (fold(root.name) == fold(parts.first())) {
            QByteArray path = root.name.toByteArray();
            for (qsizetype p = 1; p < parts.size(); ++p)
                path += '\\' + parts[p];
            return path;
        }
    }
    return std::nullopt;
}

} // namespace

Hive Hive::fromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Hive();
    return fromText(file.readAll());
}

Hive Hive::fromText(const QByteArray& text) {
    Hive hive;
    // Trimming each line also drops the \r of CRLF line endings.
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed();
    // Unless the first line is exactly the header, the hive stays empty.
    if (lines.first() != Header)
        return hive;

    // Values go to the last section read; after one that cannot be used they go nowhere.
    std::optional<QByteArray> key;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            key = readSection(line);
            if (key)
                hive.addKey(*key);
            continue;
        }
        // readValue may move i past continuation lines; a line that is neither a section nor a
        // readable value is skipped.
        if (const auto value = readValue(lines, i); value && key)
            hive.keys_[fold(*key)].insert(fold(value->first), value->second);
    }
    return hive;
}

void Hive::addKey(const QByteArray& fullPath) {
    // Every prefix before a backslash becomes a key too: "HKEY_CURRENT_USER\A\B" adds the root,
    // "HKEY_CURRENT_USER\A" and the full path, so each level can be opened.
    for (qsizetype end = fullPath.indexOf('\\'); end >= 0; end = fullPath.indexOf('\\', end + 1))
        keys_[fold(fullPath.left(end))];
    keys_[fold(fullPath)];
}

bool Hive::hasKey(const QByteArray& fullPath) const {
    return keys_.contains(fold(fullPath));
}

const Value* Hive::value(const QByteArray& fullPath, const QByteArray& name) const {
    const auto key = keys_.constFind(fold(fullPath));
    if (key == keys_.cend())
        return nullptr;
    const auto value = key->constFind(fold(name));
    return value == key->cend() ? nullptr : &*value;
}

Registry::Registry(Hive hive) : hive_(std::move(hive)) {}

QByteArray Registry::pathOf(HKEY key) const {
    if (const auto root = rootName(key))
        return root->toByteArray();
    // Any other handle is looked up among the opened ones; an unknown handle gives an empty path,
    // which callers report as ERROR_INVALID_HANDLE.
    return openKeys_.value(quint32(key));
}

// Opens subKey under a root or under an earlier handle, provided the hive has that key and only
// read rights are asked. The checks run in this order: null result, bad handle, missing key,
// rights. So a missing key reports not found even for a write request.
long Registry::RegOpenKeyExA(HKEY root, const QByteArray& subKey, quint32 /*options*/,
                             quint32 samDesired, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = HKEY{};
    const QByteArray base = pathOf(root);
    if (base.isEmpty())
        return ERROR_INVALID_HANDLE;
    const QByteArray name = cString(subKey);
    const QByteArray path = name.isEmpty() ? base : base + '\\' + name;
    if (!hive_.hasKey(path))
        return ERROR_FILE_NOT_FOUND;
    if (samDesired & ~ReadRights)
        return ERROR_ACCESS_DENIED;
    const quint32 handle = nextHandle_;
    // Each open takes a number 4 above the last one, so two opens of the same key get distinct
    // handles.
    nextHandle_ += 4;
    openKeys_.insert(handle, path);
    *result = HKEY{handle};
    return ERROR_SUCCESS;
}

// With no data buffer, only the size goes to *cbData. A buffer smaller than the value gets
// ERROR_MORE_DATA, and *cbData is set to the needed size: a 3-byte string asked into 2 bytes
// reports 3.
long Registry::RegQueryValueExA(HKEY key, const QByteArray& valueName, quint32* reserved,
                                quint32* type, char* data, quint32* cbData) {
    if (reserved || (data && !cbData))
        return ERROR_INVALID_PARAMETER;
    const QByteArray path = pathOf(key);
    if (path.isEmpty())
        return ERROR_INVALID_HANDLE;
    // cString cuts the name at its first zero, so "Name\0x" looks up "Name".
    const Value* value = hive_.value(path, cString(valueName));
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->type;
    if (!cbData)
        return ERROR_SUCCESS;
    const auto size = quint32(value->data.size());
    if (data && *cbData < size) {
        *cbData = size;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, value->data.constData(), size);
    *cbData = size;
    return ERROR_SUCCESS;
}

long Registry::RegCloseKey(HKEY key) {
    if (rootName(key))
        return ERROR_SUCCESS;
    // Closing a root does nothing and succeeds; closing an unknown or already closed handle fails.
    return openKeys_.remove(quint32(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

QString defaultHivePath() {
    // The file installed beside the executable comes first; otherwise the path in the source
    // tree's data folder is returned, whether or not that file exists.
    const QString installed = QCoreApplication::applicationDirPath() +
                              QStringLiteral("/" QUIVEL_DATA_DIR_RELATIVE "/registry.reg");
    if (QFileInfo::exists(installed))
        return installed;
    return QStringLiteral(QUIVEL_SOURCE_DATA_DIR "/registry.reg");
}

} // namespace quivel::registry
