#include "georef/number_input.h"

#include <charconv>
#include <cmath>
#include <string>

namespace quivel {
namespace {

bool isGroupBlank(QChar c) {
    return c == u' ' || c == u'\u00A0' || c == u'\u202F';
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

TypedNumber readTypedNumber(const QString& text) {
    // Qt's blanks include the no-break ones a French keyboard layout types.
    const QString trimmed = text.trimmed();
    std::string plain; // the number with "." as its separator, for a locale-free conversion
    qsizetype i = 0;
    bool negative = false;
    const bool signed_ = !trimmed.isEmpty() && (trimmed[0] == u'+' || trimmed[0] == u'-');
    if (signed_) {
        negative = trimmed[0] == u'-';
        ++i;
    }
    int digits = 0;
    int groupDigits = 0; // digits since the start or the last group blank
    bool grouped = false;
    bool separatorSeen = false;
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (isDigit(c)) {
            plain.push_back(static_cast<char>(c.unicode()));
            ++digits;
            ++groupDigits;
            // A group after a blank holds three digits; the first at most three.
            if (!separatorSeen && grouped && groupDigits > 3)
                return {};
        } else if (isGroupBlank(c) && !separatorSeen) {
            const bool firstGroupFits = !grouped && groupDigits >= 1 && groupDigits <= 3;
            const bool groupComplete = grouped && groupDigits == 3;
            if (!firstGroupFits && !groupComplete)
                return {};
            grouped = true;
            groupDigits = 0;
        } else if ((c == u'.' || c == u',') && !separatorSeen) {
            if (grouped && groupDigits != 3)
                return {};
            separatorSeen = true;
            plain.push_back('.');
        } else {
            return {};
        }
    }
    if (digits == 0) {
        // Only a sign, perhaps with its separator, is a number being started.
        const bool started = signed_ && trimmed.size() - 1 == (separatorSeen ? 1 : 0);
        return {started, std::nullopt};
    }
    if (plain.front() == '.')
        plain.insert(plain.begin(), '0');
    if (plain.back() == '.')
        plain.pop_back();
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return {};
    return {true, negative ? -value : value};
}

} // namespace quivel
