#include "georef/worldfile.h"

#include "georef/capture_questions.h"
#include "georef/world_file_steps.h"

#include "files/file_write.h"
#include "ui/modal.h"

#include <QByteArrayList>
#include <QDir>
#include <charconv>
#include <cmath>
#include <initializer_list>

namespace quivel {
namespace {

// The inputs are checked first, so a step whose result is not finite has either divided by zero,
// for a cause the caller names, or overflowed.
void requireFinite(double result, const QString& path, bool divisorIsZero = false,
                   const QString& divisionByZeroReason = {}) {
    if (std::isfinite(result))
        return;
    throw WorldFileError(notWritten(path, divisorIsZero ? divisionByZeroReason : overflowReason()));
}

void requireFiniteInputs(std::initializer_list<double> values, const QString& path) {
    for (double value : values)
        if (!std::isfinite(value))
            throw WorldFileError(notWritten(
                path, QStringLiteral("une coordonnée ou une position de point n'est pas un "
                                     "nombre fini.")));
}

QByteArray fixedPoint(double value) {
    // Enough for the longest finite double in fixed notation with eight decimals.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 8);
    QByteArray text(buffer, result.ptr - buffer);
    // A negative value that rounds to zero would otherwise read "-0.00000000".
    if (text == "-0.00000000")
        text.remove(0, 1);
    return text;
}

} // namespace

QString worldFileNameFor(const QString& picturePath) {
    const qsizetype nameStart = picturePath.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = picturePath.lastIndexOf(QLatin1Char('.'));
    if (dot < nameStart)
        return picturePath + QStringLiteral(".wld");
    return picturePath.left(dot) + QStringLiteral(".wld");
}

QString notWritten(const QString& path, const QString& reason) {
    return QStringLiteral("Le fichier « %1 » n'a pas été écrit : %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString overflowReason() {
    return QStringLiteral(
        "les coordonnées saisies sont trop grandes, le calcul dépasse la capacité "
        "des nombres.");
}

WorldFileTerms computeWorldFileTerms(const Variables& v) {
    const QString& path = v.WorldFileName;
    requireFiniteInputs({v.GroundX[0], v.GroundX[1], v.GroundY[0], v.GroundY[2], v.PixelX[0],
                         v.PixelX[1], v.PixelY[0], v.PixelY[2]},
                        path);

    // Each step is its own statement and is tested before the next one runs: the last bit of A
    // and E follows this order, and a zero width or height must fail at steps 4 and 5.
    const double W = v.ImageWidth;
    const double H = v.ImageHeight;

    const double SX = ((v.GroundX[1] - v.GroundX[0]) * W) / (v.PixelX[1] - v.PixelX[0]);
    requireFinite(SX, path, v.PixelX[1] == v.PixelX[0],
                  QStringLiteral("les points 1 et 2 sont dans la même colonne de pixels (le point "
                                 "2 doit être à droite du point 1)."));

    const double SY = ((v.GroundY[2] - v.GroundY[0]) * H) / (v.PixelY[2] - v.PixelY[0]);
    requireFinite(SY, path, v.PixelY[2] == v.PixelY[0],
                  QStringLiteral("les points 1 et 3 sont sur la même ligne de pixels (le point 3 "
                                 "doit être sous le point 1)."));

    const double A = SX / W;
    requireFinite(A, path, W == 0,
                  QStringLiteral("la largeur de l'image affichée est nulle, l'échelle en X ne peut "
                                 "pas être calculée."));

    const double E = SY / H;
    requireFinite(E, path, H == 0,
                  QStringLiteral("la hauteur de l'image affichée est nulle, l'échelle en Y ne peut "
                                 "pas être calculée."));

    const double C = v.GroundX[0] - A * v.PixelX[0];
    requireFinite(C, path);

    const double F = v.GroundY[0] - E * v.PixelY[0];
    requireFinite(F, path);

    return {A, 0.0, 0.0, E, C, F};
}

QByteArray formatWorldFile(const WorldFileTerms& terms) {
    const QByteArrayList lines = {fixedPoint(terms.A), fixedPoint(terms.D), fixedPoint(terms.B),
                                  fixedPoint(terms.E), fixedPoint(terms.C), fixedPoint(terms.F)};
    return lines.join("\r\n");
}

void writeWorldFile(const QString& path, const QByteArray& text) {
    try {
        writeFileWhole(path, text);
    } catch (const FileWriteError& e) {
        throw WorldFileError(notWritten(path, e.message()));
    }
}

namespace {

// What lies beside the picture settled by the user, every file prepared before the first one
// changes, then each written whole or not at all; after a failure the points stay for another try.
void writeSettled(const Variables& v, const WorldFileTerms& terms, const CoordinateSystem& system) {
    const FileAnswers answers = askAboutFilesFound(
        findFilesBeside(v.ImageFileName, v.WorldFileName, system), v.WorldFileName);
    const WritePlan plan = planFiles(v.ImageFileName, v.WorldFileName, formatWorldFile(terms),
                                     system, v.PictureGeoreferencing, answers);
    if (!writeKeepingThePoints(plan))
        return;
    MsgBox(doneMessage(plan, terms, system), vbInformation);
}

} // namespace

CaptureStep Variables::WriteWorldFile(WholeSheetCheck* check) {
    CaptureStep next;
    guarded([&] {
        // 1. The north-up terms, computed and tested before anything is asked or opened.
        const WorldFileTerms northUp = computeWorldFileTerms(*this);
        const ControlPoints points = controlPointsOf(*this);
        const CoordinateSystem& system = coordinateSystem(CoordinateSystemEpsg);
        // 2. Whatever is wrong with them is the user's to settle: correct, write anyway or not.
        std::optional<WorldFileTerms> terms =
            settleProblems(points, northUp, system, WorldFileName, next);
        // 3. The printed grid's crossings over the whole sheet: the user may write the terms
        // they give, or correct the point they show wrong.
        if (terms && check)
            terms = settleCrossings(*check, points, *terms, system, next);
        if (!terms)
            return;
        // 4. The files beside the picture, written.
        writeSettled(*this, *terms, system);
    });
    return next;
}

void Variables::WriteGivenTerms(const WorldFileTerms& terms) {
    guarded([&] { writeSettled(*this, terms, coordinateSystem(CoordinateSystemEpsg)); });
}

} // namespace quivel
