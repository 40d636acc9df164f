#pragma once
// A read-only registry with the contract of advapi32's RegOpenKeyExA, RegQueryValueExA and
// RegCloseKey, over keys read from a file in the ".reg" text format. This platform has no registry
// of its own; the program ships the few values it looks up.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

namespace quivel::registry {

enum class HKEY : quint32 {};

constexpr HKEY HKEY_CLASSES_ROOT{0x80000000};
constexpr HKEY HKEY_CURRENT_USER{0x80000001};
constexpr HKEY HKEY_LOCAL_MACHINE{0x80000002};
constexpr HKEY HKEY_USERS{0x80000003};
constexpr HKEY HKEY_CURRENT_CONFIG{0x80000005};

constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_MORE_DATA = 234;

constexpr quint32 REG_NONE = 0;
constexpr quint32 REG_SZ = 1;
constexpr quint32 REG_BINARY = 3;
constexpr quint32 REG_DWORD = 4;

constexpr quint32 KEY_QUERY_VALUE = 0x0001;
constexpr quint32 KEY_SET_VALUE = 0x0002;
constexpr quint32 KEY_CREATE_SUB_KEY = 0x0004;
constexpr quint32 KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr quint32 KEY_NOTIFY = 0x0010;
constexpr quint32 KEY_CREATE_LINK = 0x0020;
constexpr quint32 READ_CONTROL = 0x00020000;
constexpr quint32 KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;

struct Value {
    quint32 type = REG_NONE;
    QByteArray data;
};

// Keys and values as a ".reg" file gives them. Key paths and value names are compared without
// regard to case, as Windows does; texts are taken as the file's bytes (Latin-1 / ANSI).
class Hive {
  public:
    Hive() = default;
    // A missing file, or one without the "Windows Registry Editor Version 5.00" first line, gives
    // an empty hive. Lines that cannot be read are passed over, as regedit does.
    static Hive fromFile(const QString& path);

    // fullPath starts with the root's name: "HKEY_LOCAL_MACHINE\SOFTWARE\...".
    bool hasKey(const QByteArray& fullPath) const;
    const Value* value(const QByteArray& fullPath, const QByteArray& name) const;

  private:
    static Hive fromText(const QByteArray& text);
    void addKey(const QByteArray& fullPath);

    // Folded key path -> folded value name -> value. Every key's parents are keys too.
    QHash<QString, QHash<QString, Value>> keys_;
};

class Registry {
  public:
    explicit Registry(Hive hive);

    // options is reserved (0). Opening for any write right is refused: this registry is read-only.
    long RegOpenKeyExA(HKEY root, const QByteArray& subKey, quint32 options, quint32 samDesired,
                       HKEY* result);
    // Copies the value's bytes into data and sets *cbData to their count. With data null only the
    // size is told; with a buffer too small, ERROR_MORE_DATA and *cbData the size needed.
    long RegQueryValueExA(HKEY key, const QByteArray& valueName, quint32* reserved, quint32* type,
                          char* data, quint32* cbData);
    long RegCloseKey(HKEY key);

    // Keys opened and not yet closed; a caller that forgets to close shows up here.
    int openKeyCount() const { return int(openKeys_.size()); }

  private:
    // The full path of a predefined root or an open key; empty for anything else.
    QByteArray pathOf(HKEY key) const;

    Hive hive_;
    QHash<quint32, QByteArray> openKeys_;
    quint32 nextHandle_ = 0x100;
};

// The hive shipped with the program: beside an installed program first, else in the source tree.
QString defaultHivePath();

} // namespace quivel::registry
