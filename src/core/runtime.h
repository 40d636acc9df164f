#pragma once
// Small value rules every window shares: the 16-bit measures, booleans and the fixed twips scale.

#include <QString>
#include <cstdint>
#include <stdexcept>

namespace quivel {

// A failing runtime operation. The message is French and is what the user reads.
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const QString& frenchMessage);
    QString message() const { return QString::fromUtf8(what()); }
};

class OverflowError : public RuntimeError {
public:
    OverflowError();
};

// Booleans are 16-bit integers: true is -1, false is 0.
using VbBoolean = std::int16_t;
constexpr VbBoolean VbTrue = -1;
constexpr VbBoolean VbFalse = 0;

// Nearest integer, halves to even; outside -32768..32767 (or not a number) is an overflow.
std::int16_t toInt16(double value);

// The display is taken as 15 twips per pixel, never asked for its density.
constexpr int TwipsPerPixel = 15;
constexpr double twipsToPixels(double twips) { return twips / TwipsPerPixel; }
constexpr double pixelsToTwips(double pixels) { return pixels * TwipsPerPixel; }
constexpr int twipsToWholePixels(int twips) { return twips / TwipsPerPixel; }

} // namespace quivel
