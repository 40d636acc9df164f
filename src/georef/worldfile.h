#pragma once
// The world file of a north-up picture: six terms from three control points, written as six lines
// of fixed-point text beside the picture.

#include "core/runtime.h"
#include "georef/variables.h"

#include <QByteArray>
#include <QString>

namespace quivel {

// Terms in the order of the file. D and B, the rotation terms, are 0 for a north-up picture.
struct WorldFileTerms {
    double A; // ground units per pixel column
    double D;
    double B;
    double E; // ground units per pixel row; negative when ground Y grows upwards
    double C; // ground X of pixel column 0
    double F; // ground Y of pixel row 0
};

// The world file was not written; the message names the file and says why.
class WorldFileError : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};

// The picture's path with the file name's extension replaced by "wld" (".wld" appended when the
// name has none): the name GIS software looks for.
QString worldFileNameFor(const QString& picturePath);

// "Le fichier « path » n'a pas été écrit : " followed by reason.
QString notWritten(const QString& path, const QString& reason);

// Why terms that overflow cannot be written, in French, to be put after the name of the file.
QString overflowReason();

// Reads point 1, the X pair of point 2 and the Y pair of point 3, and the displayed image size.
// Throws WorldFileError when a step divides by zero, overflows or meets a value that is not finite.
WorldFileTerms computeWorldFileTerms(const Variables& v);

// Six lines in the order A, D, B, E, C, F joined by CR LF, none after the last; eight decimals and
// "." whatever the locale.
QByteArray formatWorldFile(const WorldFileTerms& terms);

// Replaces the file at path only once the whole text is on disk; a failed write leaves any
// previous file as it was. Throws WorldFileError.
void writeWorldFile(const QString& path, const QByteArray& text);

} // namespace quivel
