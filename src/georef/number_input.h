#pragma once
// How a typed coordinate is read: one rule for testing the field and for storing its value.

#include <QString>
#include <optional>

namespace quivel {

// A field's text as the user types it.
struct TypedNumber {
    bool legal = false;          // a number, or a step on the way to one
    std::optional<double> value; // the number the text shows; none for a lone sign
};

// The same in every locale: blanks around; an optional sign; digits, which may be grouped by threes
// with a space, a no-break space or a narrow no-break space; at most one decimal separator, "," or
// "."; no exponent. "12,", ",5", "600 00" and a lone "-" or "+" are steps on the way to a number; a
// lone separator, an empty text and anything else are not.
TypedNumber readTypedNumber(const QString& text);

} // namespace quivel
