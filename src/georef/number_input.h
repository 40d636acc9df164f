#pragma once
// How a typed coordinate is read: one rule for testing the field and for storing its value.

#include <QChar>
#include <QString>
#include <optional>

namespace quivel {

// Blanks around; an optional sign; digits with at most one decimal separator, which may be the
// locale's or "."; no group separators, no exponent. "12," and ",5" are numbers on the way to being
// typed; a lone sign or separator is not.
std::optional<double> readTypedNumber(const QString& text, QChar localeDecimal);

} // namespace quivel
