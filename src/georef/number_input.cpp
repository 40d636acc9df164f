#include "georef/number_input.h"

#include <charconv>
#include <cmath>
#include <string>

namespace quivel {

std::optional<double> readTypedNumber(const QString& text, QChar localeDecimal) {
    const QString trimmed = text.trimmed();
    std::string plain; // the number with "." as its separator, for a locale-free conversion
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    int digits = 0;
    bool separatorSeen = false;
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (c >= u'0' && c <= u'9') {
            plain.push_back(static_cast<char>(c.unicode()));
            ++digits;
        } else if ((c == u'.' || c == localeDecimal) && !separatorSeen) {
            separatorSeen = true;
            plain.push_back('.');
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (plain.front() == '.')
        plain.insert(plain.begin(), '0');
    if (plain.back() == '.')
        plain.pop_back();
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace quivel
