/*
 * Checks terms, plans files and words the messages around writing a world file. outsideSystem,
 * misfit, mirrored and pixelsNotScanned each turn one doubt into a French Problem naming the point
 * to correct, 0 to 2, or -1 for none. findFilesBeside gathers what in the picture's folder the
 * user should be asked about. planFiles then lists the files to write or remove: the world file
 * first, then the rewritten copies and the .aux.xml sidecar. writePlannedFiles checks every
 * planned path for writing before changing any, and doneMessage reports the plan once written.
 */
#include "georef/world_file_steps.h"

#include "files/file_write.h"
#include "georef/ground_reference.h"
#include "georef/pixel_check.h"
#include "georef/sidecars.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

namespace quivel {
namespace {

// Numbers in messages read the French way, rounded to what the user can act on.
QString number(double value, int decimals) {
    // Rounds first so the shortest form drops trailing zeros: 2.50 with 2 decimals reads "2,5".
    const double scale = std::pow(10.0, decimals);
    return QLocale(QLocale::French, QLocale::France)
        .toString(std::round(value * scale) / scale, 'g', QLocale::FloatingPointShortest);
}

QString nameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// The ground gap is shown without its sign; coordinate names the axis the gap lies along.
QString misfitLine(int point, const char* coordinate, double ground, double pixels,
                   double rotation) {
    return QStringLiteral("Le point %1 est à %2 m (%3 pixels) de la place que lui donne une carte "
                          "orientée nord en haut (écart en %4) : la carte semble tournée de "
                          "%5°.")
        .arg(point)
        .arg(number(std::abs(ground), 2), number(pixels, 1), QLatin1String(coordinate),
             number(rotation, 2));
}

const QString MirroredWarning = QStringLiteral(
    "L'image serait placée retournée ou en miroir : vérifiez l'ordre des points (1 en haut à "
    "gauche, 2 en haut à droite, 3 en bas à gauche).");

// Nothing when the file does not exist; an existing file that cannot be opened stops the whole
// write with a WorldFileError naming it.
QByteArray readExisting(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw WorldFileError(
            notWritten(path, QStringLiteral("le fichier existant ne peut pas être lu (%1).")
                                 .arg(file.errorString())));
    return file.readAll();
}

// The sidecar declares the chosen system, and for a picture with its own georeferencing the
// placement too; what else it holds stays.
void planSidecar(WritePlan& plan, const QString& picture, const QByteArray& text,
                 const CoordinateSystem& system,
                 const std::optional<EmbeddedGeoreferencing>& embedded, bool keepDeclaredSystem) {
    const QString aux = auxXmlPathFor(picture);
    try {
        const QByteArray existing = readExisting(aux);
        AuxXmlPlacement placement{.wkt = wktOf(system), .keepSrs = false, .geoTransform = {}};
        // An existing declaration is only looked for when no system was chosen; a chosen system
        // replaces whatever the sidecar declared, since keepSrs then stays false.
        const QByteArray declared =
            system.epsg == NoCoordinateSystem ? declaredSrs(existing) : QByteArray();
        // Without the user's answer to keep it, mergeAuxXml drops the declared system.
        if (!declared.isEmpty() && keepDeclaredSystem) {
            placement.keepSrs = true;
            plan.keptSrsFrom = aux;
            plan.keptSystem = describeWkt(declared);
        }
        if (embedded) {
            // The terms as the world file gives them, so that both files place the picture alike.
            placement.geoTransform = geoTransformOf(parseWorldFile(text).value());
            plan.placedInSidecar = picture;
            // Without a system in the sidecar, GDAL takes the one the picture's tags declare.
            const bool declaresOne = embedded->epsg != 0 || !embedded->name.isEmpty();
            // The picture's own system is told only when nothing else names one: none chosen and
            // none kept from the sidecar.
            if (system.epsg == NoCoordinateSystem && !placement.keepSrs && declaresOne)
                plan.embeddedSystem = describeEmbedded(*embedded);
        }
        const MergedAuxXml merged = mergeAuxXml(existing, placement);
        if (merged.removedGeoTransform)
            plan.removedGeoTransformFrom = aux;
        if (merged.removedSrs)
            plan.removedSrsFrom = aux;
        // Without a system or a placement to declare, a sidecar changes only to lose what would
        // override the world file or the choice of none.
        const bool changes = !placement.wkt.isEmpty() || placement.geoTransform ||
                             merged.removedGeoTransform || merged.removedSrs;
        // An existing sidecar left with nothing is removed; with no sidecar there and nothing to
        // write, no file is planned.
        if (merged.empty && !existing.isNull())
            plan.files.push_back({aux, {}, true});
        else if (changes && !merged.empty)
            plan.files.push_back({aux, merged.text});
    } catch (const SidecarError& e) {
        // GDAL cannot read it either: with nothing to declare it may stay as it is.
        if (system.epsg == NoCoordinateSystem && !embedded)
            return;
        // With a system or a placement to declare, the sidecar would have to be replaced, so the
        // whole write stops.
        throw WorldFileError(notWritten(aux, e.message()));
    }
}

} // namespace

// No system chosen, or all points inside the chosen system's zone, raises nothing. Otherwise the
// message lists the systems that hold all points and names no point, since the system rather than
// a coordinate is in doubt.
std::optional<Problem> outsideSystem(const CoordinateSystem& system, const ControlPoints& points) {
    if (system.epsg == NoCoordinateSystem || holdsAll(system, points))
        return std::nullopt;
    QStringList fitting;
    for (const auto& other : systemsHolding(points))
        fitting << describeSystem(other);
    QString text = QStringLiteral("Les coordonnées saisies ne peuvent pas être en %1 : elles sont "
                                  "hors de la zone de ce système.")
                       .arg(describeSystem(system));
    if (!fitting.isEmpty())
        text +=
            QStringLiteral("\nElles conviennent à : %1.").arg(fitting.join(QStringLiteral(", ")));
    text += QStringLiteral("\nLes SIG placeront la carte au mauvais endroit si le système n'est "
                           "pas le bon.");
    return Problem{text, -1};
}

// On a north-up map point 2 shares point 1's row and point 3 its column, so point 2 is judged on
// its Y and point 3 on its X. The point to correct is the first out of tolerance, as an index: 1
// for point 2, otherwise 2 for point 3.
std::optional<Problem> misfit(const ControlPoints& points, const WorldFileTerms& northUp) {
    const NorthUpFit fit = checkNorthUpFit(points, northUp);
    QStringList lines;
    int point = -1;
    if (exceedsTolerance(fit.point2MisfitPixels)) {
        lines << misfitLine(2, "Y", fit.point2MisfitGround, fit.point2MisfitPixels,
                            fit.point2RotationDegrees);
        point = 1;
    }
    if (exceedsTolerance(fit.point3MisfitPixels)) {
        lines << misfitLine(3, "X", fit.point3MisfitGround, fit.point3MisfitPixels,
                            fit.point3RotationDegrees);
        if (point < 0)
            point = 2;
    }
    if (lines.isEmpty())
        return std::nullopt;
    // The mirror warning only joins a misfit already found.
    if (fit.southUpOrMirrored)
        lines << MirroredWarning;
    lines << QStringLiteral("« Écrire avec rotation » fait passer le fichier exactement par les "
                            "trois points ; « Écrire nord en haut » garde la carte droite.");
    return Problem{lines.join(QLatin1Char('\n')), point};
}

// North up, each sign is checked on its own, so the point named is the one out of place: A < 0
// blames point 2, then E > 0 blames point 3.
std::optional<Problem> mirrored(const WorldFileTerms& t, bool northUp) {
    if (northUp) {
        if (t.A < 0)
            return Problem{MirroredWarning, 1}; // point 2 left of point 1
        if (t.E > 0)
            return Problem{MirroredWarning, 2}; // point 3 above point 1
        return std::nullopt;
    }
    // A turned map keeps its handedness; only a mirror changes the sign of the determinant.
    if (t.A * t.E - t.B * t.D > 0)
        return Problem{MirroredWarning, 1};
    return std::nullopt;
}

// The message gives both ground sizes, then the axes' angle only when it is off by more than
// AxesToleranceDegrees, then the coordinate likelyMistyped blames.
std::optional<Problem> pixelsNotScanned(const ControlPoints& points, const WorldFileTerms& terms) {
    const PixelShape shape = pixelShapeOf(terms);
    if (looksScanned(shape))
        return std::nullopt;
    QString text = QStringLiteral("Les pixels de l'image seraient de %1 m en largeur et %2 m en "
                                  "hauteur")
                       .arg(number(shape.width, 3), number(shape.height, 3));
    if (std::abs(shape.axesDegrees - 90) > AxesToleranceDegrees)
        text += QStringLiteral(", sur des axes à %1° l'un de l'autre")
                    .arg(number(shape.axesDegrees, 1));
    text += QStringLiteral(" : une carte scannée a des pixels carrés.");
    // Index 1, point 2, stays when likelyMistyped throws.
    int point = 1;
    try {
        const MistypedCoordinate suspect = likelyMistyped(points);
        const QString name =
            QStringLiteral("%1 du point %2")
                .arg(suspect.coordinate.isY ? QLatin1String("le Y") : QLatin1String("le X"))
                .arg(suspect.coordinate.point + 1);
        if (suspect.restoresSquare)
            text += QStringLiteral("\n%1 semble mal saisi : avec %2 au lieu de %3, les pixels "
                                   "seraient carrés.")
                        .arg(name.at(0).toUpper() + name.mid(1), number(suspect.squaring, 2),
                             number(suspect.typed, 2));
        else
            text += QStringLiteral("\nAucune coordonnée seule ne les rend carrés ; la plus "
                                   "suspecte est %1 (%2 au lieu de %3).")
                        .arg(name, number(suspect.squaring, 2), number(suspect.typed, 2));
        point = suspect.coordinate.point;
    } catch (const AffineError&) {
        // Three pixels in a line name no coordinate; the sizes alone are told.
    }
    return Problem{text, point};
}

FilesFound findFilesBeside(const QString& picture, const QString& worldFile,
                           const CoordinateSystem& system) {
    FilesFound found;
    if (picture.isEmpty())
        return found;
    const QDir folder = QFileInfo(picture).absoluteDir();
    // Hidden and system files are listed too, so that a competing world file among them is found.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : competingWorldFiles(nameOf(picture), nameOf(worldFile), names))
        found.competing << folder.filePath(name);
    // The sidecar's own system is asked about only when none was chosen; a chosen one replaces it
    // in planSidecar.
    if (system.epsg != NoCoordinateSystem)
        return found;
    const QString aux = auxXmlPathFor(picture);
    try {
        const QByteArray declared = declaredSrs(readExisting(aux));
        if (!declared.isEmpty()) {
            found.declaringSrs = aux;
            found.declaredSystem = describeWkt(declared);
        }
    } catch (const RuntimeError&) {
        // Unreadable or not GDAL's: there is nothing to ask, and planFiles says what it means.
    }
    return found;
}

// The world file comes first, so it is written before anything else. With no picture there is
// neither a copy nor a sidecar.
WritePlan planFiles(const QString& picture, const QString& worldFile, const QByteArray& text,
                    const CoordinateSystem& system,
                    const std::optional<EmbeddedGeoreferencing>& embedded,
                    const FileAnswers& answers) {
    WritePlan plan;
    plan.files.push_back({worldFile, text});
    if (picture.isEmpty())
        return plan;
    // Each path the answers name as rewritten gets the same text as the world file.
    for (const QString& path : answers.rewritten)
        plan.files.push_back({path, text});
    planSidecar(plan, picture, text, system, embedded, answers.keepDeclaredSystem);
    return plan;
}

namespace {

// A sidecar left with nothing GDAL needs goes; one already gone is what was asked.
void removeFile(const QString& path) {
    QFile old(path);
    if (old.exists() && !old.remove())
        throw FileWriteError(old.errorString());
}

} // namespace

// Every path is checked before any is touched, so a refusal changes nothing. A failure midway
// throws a message saying which files were already done and which were not, the failing one among
// the latter.
void writePlannedFiles(const std::vector<PlannedFile>& files) {
    QStringList refused;
    for (const auto& file : files) {
        try {
            checkWritable(file.path);
        } catch (const FileWriteError& e) {
            refused << notWritten(file.path, e.message());
        }
    }
    if (!refused.isEmpty()) {
        refused << QStringLiteral("Aucun fichier n'a été modifié.");
        throw WorldFileError(refused.join(QLatin1Char('\n')));
    }
    QStringList written;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            if (files[i].remove)
                removeFile(files[i].path);
            else
                writeFileWhole(files[i].path, files[i].text);
        } catch (const FileWriteError& e) {
            QStringList lines = {notWritten(files[i].path, e.message())};
            if (written.isEmpty()) {
                lines << QStringLiteral("Aucun fichier n'a été modifié.");
            } else {
                QStringList left;
                for (std::size_t j = i; j < files.size(); ++j)
                    left << nameOf(files[j].path);
                lines << QStringLiteral("Déjà écrit : %1.").arg(written.join(QStringLiteral(", ")))
                      << QStringLiteral("Non écrit : %1.").arg(left.join(QStringLiteral(", ")));
            }
            throw WorldFileError(lines.join(QLatin1Char('\n')));
        }
        // Removed files count among those already done.
        written << nameOf(files[i].path);
    }
}

QString doneMessage(const WritePlan& plan, const WorldFileTerms& terms,
                    const CoordinateSystem& system) {
    QStringList written;
    // Removed files are left out of the written list.
    for (const auto& file : plan.files)
        if (!file.remove)
            written << nameOf(file.path);
    const double width = std::hypot(terms.A, terms.D);
    const double height = std::hypot(terms.B, terms.E);
    // Sizes are compared as rounded text, so 0.2501 and 0.2504 both read "0,25" and one number is
    // shown.
    const QString size = number(width, 3) == number(height, 3)
                             ? number(width, 3)
                             : number(width, 3) + QStringLiteral(" × ") + number(height, 3);
    QString text =
        QStringLiteral("Fichier Traité\nÉcrit : %1 ; pixel de %2 %3 ; %4.")
            .arg(written.join(QStringLiteral(", ")), size, unitOf(system), describeSystem(system));
    if (!plan.removedGeoTransformFrom.isEmpty())
        text += QStringLiteral("\nLa position enregistrée dans « %1 » (<GeoTransform>) a été "
                               "retirée : elle aurait remplacé celle du fichier de "
                               "géoréférencement.")
                    .arg(nameOf(plan.removedGeoTransformFrom));
    if (!plan.placedInSidecar.isEmpty())
        text += QStringLiteral("\n« %1 » porte son propre géoréférencement : la position est "
                               "aussi écrite dans « %2 » (<GeoTransform>), que les SIG lisent "
                               "avant lui ; « %1 » n'a pas été modifié.")
                    .arg(nameOf(plan.placedInSidecar), nameOf(auxXmlPathFor(plan.placedInSidecar)));
    if (!plan.removedSrsFrom.isEmpty())
        text += QStringLiteral("\nLe système que déclarait « %1 » a été retiré%2.")
                    .arg(nameOf(plan.removedSrsFrom),
                         written.contains(nameOf(plan.removedSrsFrom))
                             ? QString()
                             : QStringLiteral(", avec le fichier, qui ne contenait rien d'autre"));
    if (!plan.keptSrsFrom.isEmpty())
        text += QStringLiteral("\nLes SIG placeront l'image en %1, le système que déclare « %2 ».")
                    .arg(plan.keptSystem, nameOf(plan.keptSrsFrom));
    // embeddedSystem is only set along with placedInSidecar, so the file named is the picture
    // whose tags declare the system.
    if (!plan.embeddedSystem.isEmpty())
        text += QStringLiteral("\nLe système que les SIG prendront est celui que déclare « %1 » "
                               ": %2.")
                    .arg(nameOf(plan.placedInSidecar), plan.embeddedSystem);
    return text;
}

} // namespace quivel
