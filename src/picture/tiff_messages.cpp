/*
 * Formats libtiff's printf-style messages as "module : text" and judges them by keywords of read,
 * codec and truncation failures.
 */
#include "picture/tiff_messages.h"

#include <QRegularExpression>
#include <cstdio>

namespace quivel {

QString tiffMessageText(const char* module, const char* format, va_list arguments) {
    char text[1024];
    // Text beyond 1023 bytes is cut off, and vsnprintf still ends it with a null.
    std::vsnprintf(text, sizeof text, format, arguments);
    // A null module is named "libtiff".
    return QString::fromLocal8Bit(module ? module : "libtiff") + QStringLiteral(" : ") +
           QString::fromLocal8Bit(text);
}

bool tiffMessageSpeaksOfDamage(const QString& message) {
    // Static, so the pattern is built once.
    static const QRegularExpression damage(
        QStringLiteral("read error|eof|colou?r ?map|strip|tile|corrupt|not enough|premature|"
                       "i/o|io error|seek|truncat|bogus|incorrect count|can ?not read|decod|"
                       "lzw|deflate|zip|packbits|fax|jpeg|incomplete|missing"),
        QRegularExpression::CaseInsensitiveOption);
    return damage.match(message).hasMatch();
}

} // namespace quivel
