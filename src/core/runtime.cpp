/*
 * Builds the runtime errors that carry French messages, and the rounding conversion to 16 bits.
 */
#include "core/runtime.h"

#include <cfenv>
#include <cmath>

namespace quivel {

RuntimeError::RuntimeError(const QString& frenchMessage)
    : std::runtime_error(frenchMessage.toStdString()) {}

OverflowError::OverflowError() : RuntimeError(QStringLiteral("Dépassement de capacité")) {}

std::int16_t toInt16(double value) {
    if (!std::isfinite(value))
        throw OverflowError();
    // nearbyint follows the rounding mode, which is round-to-nearest-even unless someone changed
    // it.
    const int saved = std::fegetround();
    // The rounding mode is forced and then put back, so 2.5 gives 2 and 3.5 gives 4; any result
    // outside the 16-bit range throws before the cast.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(saved);
    if (rounded < -32768.0 || rounded > 32767.0)
        throw OverflowError();
    return static_cast<std::int16_t>(rounded);
}

} // namespace quivel
