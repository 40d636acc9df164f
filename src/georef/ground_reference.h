#pragma once
// Reading a world file back: the ground point of any picture pixel, for the pointer's readout.

#include "georef/worldfile.h"

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <optional>

namespace quivel {

// Six numbers, one a line in the file's order, "." as decimal separator; blanks around them and
// blank lines at the end are allowed. Anything else is no world file.
std::optional<WorldFileTerms> parseWorldFile(const QByteArray& text);

// The world file at path, or nothing when it is missing, unreadable or malformed.
std::optional<WorldFileTerms> readWorldFileTerms(const QString& path);

// The ground point of the centre of pixel (column, row): the terms place the centre of pixel
// (0, 0) at (C, F), and B and D turn the grid when the file has them.
QPointF groundOfPixel(const WorldFileTerms& terms, QPoint pixel);

// Decimals that show a ground coordinate to about a tenth of a pixel, between 2 and 8.
int groundDecimals(const WorldFileTerms& terms);

} // namespace quivel
