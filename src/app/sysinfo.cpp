#include "app/sysinfo.h"

#include "ui/modal.h"
#include "ui/platform.h"

#include <QByteArray>

namespace quivel {
namespace {

const QString SysInfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString SysInfoValue = QStringLiteral("PATH");
const QString SysInfoLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString SysInfoLocationValue = QStringLiteral("MSINFO");
const QString SysInfoProgram = QStringLiteral("\\MSINFO32.EXE");

constexpr int ValueBufferSize = 1024;

// The runtime's formatting without a pattern reads an "&h" text as the number it spells.
QString formatWithoutPattern(const QString& text) {
    if (text.startsWith(QLatin1String("&h"), Qt::CaseInsensitive)) {
        bool ok = false;
        const quint32 number = text.mid(2).toUInt(&ok, 16);
        if (ok)
            return QString::number(number);
    }
    return text;
}

quint32 littleEndianNumber(const QByteArray& bytes) {
    quint32 number = 0;
    for (qsizetype i = qMin<qsizetype>(bytes.size(), 4) - 1; i >= 0; --i)
        number = number << 8 | uchar(bytes[i]);
    return number;
}

class KeyCloser {
  public:
    KeyCloser(registry::Registry& reg, registry::HKEY key) : reg_(reg), key_(key) {}
    ~KeyCloser() { reg_.RegCloseKey(key_); }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

  private:
    registry::Registry& reg_;
    registry::HKEY key_;
};

} // namespace

VbBoolean GetKeyValue(registry::Registry& reg, registry::HKEY KeyRoot, const QString& KeyName,
                      const QString& SubKeyRef, QString& KeyVal) {
    using namespace registry;

    HKEY key{};
    if (reg.RegOpenKeyExA(KeyRoot, KeyName.toLatin1(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        KeyVal.clear();
        return VbFalse;
    }
    // Closed on every way out, the raised error of a zero-length value included.
    const KeyCloser closer(reg, key);

    QByteArray buffer(ValueBufferSize, '\0');
    quint32 size = ValueBufferSize;
    quint32 type = REG_NONE;
    if (reg.RegQueryValueExA(key, SubKeyRef.toLatin1(), nullptr, &type, buffer.data(), &size) !=
        ERROR_SUCCESS) {
        KeyVal.clear();
        return VbFalse;
    }

    // The n-th character decides whether a terminating zero is dropped; there is no 0-th one.
    const qsizetype n = size;
    if (n == 0 || n > buffer.size())
        throw RuntimeError(QStringLiteral("Argument ou appel de procédure incorrect"));
    const QByteArray kept = buffer.left(buffer.at(n - 1) == '\0' ? n - 1 : n);

    switch (type) {
    case REG_SZ:
        KeyVal = QString::fromLatin1(kept);
        break;
    case REG_DWORD:
        KeyVal = formatWithoutPattern(QStringLiteral("&h") +
                                      QString::number(littleEndianNumber(kept), 16).toUpper());
        break;
    default:
        break;
    }
    return VbTrue;
}

void StartSysInfo(registry::Registry& reg) {
    const auto started = [&] {
        QString path;
        if (!GetKeyValue(reg, registry::HKEY_LOCAL_MACHINE, SysInfoKey, SysInfoValue, path)) {
            if (!GetKeyValue(reg, registry::HKEY_LOCAL_MACHINE, SysInfoLocationKey,
                             SysInfoLocationValue, path))
                return false;
            // Only a folder is checked before the attempt; a full PATH value is tried as it stands.
            if (!fileExists(path + SysInfoProgram))
                return false;
            path += SysInfoProgram;
        }
        startProgram(path);
        return true;
    };
    try {
        if (started())
            return;
    } catch (...) {
        // Every error on the way ends in the one message below, as a missing value does.
    }
    MsgBox(QStringLiteral("Les informations système ne sont pas disponibles actuellement"),
           vbOKOnly);
}

} // namespace quivel
