#include "georef/world_file_steps.h"

#include "georef/ground_reference.h"
#include "georef/sidecars.h"
#include "ui/modal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

namespace quivel {
namespace {

// Numbers in messages read the French way, rounded to what the user can act on.
QString number(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return QLocale(QLocale::French, QLocale::France)
        .toString(std::round(value * scale) / scale, 'g', QLocale::FloatingPointShortest);
}

QString nameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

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

// With "aucun", a sidecar that declares a system would have GIS place the picture in it: the
// user says whether it stays. True when it does.
bool keepDeclaredSystem(const QString& aux, const QByteArray& declared, WritePlan& plan) {
    const QString system = describeWkt(declared);
    if (MsgBox(QStringLiteral("Le fichier « %1 » déclare l'image en %2 : les SIG la placeront "
                              "dans ce système, alors qu'aucun n'est choisi.\nRetirer ce système "
                              "du fichier ?")
                   .arg(nameOf(aux), system),
               vbYesNo | vbQuestion) == vbYes)
        return false;
    MsgBox(QStringLiteral("Les SIG placeront l'image en %1, le système que déclare « %2 ».")
               .arg(system, nameOf(aux)),
           vbExclamation);
    plan.keptSrsFrom = aux;
    plan.keptSystem = system;
    return true;
}

// The sidecar declares the chosen system, and for a picture with its own georeferencing the
// placement too; what else it holds stays.
void planSidecar(WritePlan& plan, const QString& picture, const QByteArray& text,
                 const CoordinateSystem& system,
                 const std::optional<EmbeddedGeoreferencing>& embedded) {
    const QString aux = auxXmlPathFor(picture);
    try {
        const QByteArray existing = readExisting(aux);
        AuxXmlPlacement placement{.wkt = wktOf(system), .keepSrs = false, .geoTransform = {}};
        const QByteArray declared =
            system.epsg == NoCoordinateSystem ? declaredSrs(existing) : QByteArray();
        if (!declared.isEmpty())
            placement.keepSrs = keepDeclaredSystem(aux, declared, plan);
        if (embedded) {
            // The terms as the world file gives them, so that both files place the picture alike.
            placement.geoTransform = geoTransformOf(parseWorldFile(text).value());
            plan.placedInSidecar = picture;
            // Without a system in the sidecar, GDAL takes the one the picture's tags declare.
            const bool declaresOne = embedded->epsg != 0 || !embedded->name.isEmpty();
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
        if (merged.empty && !existing.isNull())
            plan.files.push_back({aux, {}, true});
        else if (changes && !merged.empty)
            plan.files.push_back({aux, merged.text});
    } catch (const SidecarError& e) {
        // GDAL cannot read it either: with nothing to declare it may stay as it is.
        if (system.epsg == NoCoordinateSystem && !embedded)
            return;
        throw WorldFileError(notWritten(aux, e.message()));
    }
}

} // namespace

void warnIfOutsideSystem(const CoordinateSystem& system, const ControlPoints& points) {
    if (system.epsg == NoCoordinateSystem || holdsAll(system, points))
        return;
    QStringList fitting;
    for (const auto& other : systemsHolding(points))
        fitting << describeSystem(other);
    QString text = QStringLiteral("Les coordonnées saisies ne peuvent pas être en %1 : elles sont "
                                  "hors de la zone de ce système.")
                       .arg(describeSystem(system));
    if (!fitting.isEmpty())
        text +=
            QStringLiteral("\nElles conviennent à : %1.").arg(fitting.join(QStringLiteral(", ")));
    text +=
        QStringLiteral("\nLes SIG placeront la carte au mauvais endroit si le système n'est pas "
                       "le bon ; il se choisit dans la fenêtre d'instructions.");
    MsgBox(text, vbExclamation);
}

std::optional<WorldFileTerms> chooseTerms(const ControlPoints& points,
                                          const WorldFileTerms& northUp, const QString& worldFile) {
    const NorthUpFit fit = checkNorthUpFit(points, northUp);
    QStringList lines;
    if (exceedsTolerance(fit.point2MisfitPixels))
        lines << misfitLine(2, "Y", fit.point2MisfitGround, fit.point2MisfitPixels,
                            fit.point2RotationDegrees);
    if (exceedsTolerance(fit.point3MisfitPixels))
        lines << misfitLine(3, "X", fit.point3MisfitGround, fit.point3MisfitPixels,
                            fit.point3RotationDegrees);
    if (lines.isEmpty()) {
        if (fit.southUpOrMirrored)
            MsgBox(MirroredWarning, vbExclamation);
        return northUp;
    }
    if (fit.southUpOrMirrored)
        lines << MirroredWarning;
    lines << QStringLiteral("Oui : écrire un fichier avec rotation, qui passe exactement par les "
                            "trois points.\nNon : écrire le fichier orienté nord en haut.\n"
                            "Annuler : ne rien écrire.");
    switch (MsgBox(lines.join(QLatin1Char('\n')), vbYesNoCancel | vbQuestion)) {
    case vbYes:
        try {
            return affineThrough(points);
        } catch (const AffineError& e) {
            throw WorldFileError(notWritten(worldFile, e.message()));
        }
    case vbNo:
        return northUp;
    default:
        return std::nullopt;
    }
}

WritePlan planFiles(const QString& picture, const QString& worldFile, const QByteArray& text,
                    const CoordinateSystem& system,
                    const std::optional<EmbeddedGeoreferencing>& embedded) {
    WritePlan plan;
    plan.files.push_back({worldFile, text});
    if (picture.isEmpty())
        return plan;

    const QDir folder = QFileInfo(picture).absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : competingWorldFiles(nameOf(picture), nameOf(worldFile), names)) {
        const QString path = folder.filePath(name);
        const int answer =
            MsgBox(QStringLiteral("Le fichier « %1 » est à côté de l'image : les SIG le lisent à "
                                  "la place de « %2 ».\nY écrire aussi les mêmes lignes ?")
                       .arg(name, nameOf(worldFile)),
                   vbYesNo | vbQuestion);
        if (answer == vbNo)
            MsgBox(QStringLiteral("Les SIG placeront l'image d'après « %1 », pas d'après « %2 ».")
                       .arg(name, nameOf(worldFile)),
                   vbExclamation);
        else
            plan.files.push_back({path, text});
    }

    planSidecar(plan, picture, text, system, embedded);
    return plan;
}

void carryOut(const PlannedFile& file) {
    if (!file.remove) {
        writeWorldFile(file.path, file.text);
        return;
    }
    QFile old(file.path);
    if (old.exists() && !old.remove())
        throw WorldFileError(QStringLiteral("Le fichier « %1 » n'a pas été supprimé : %2")
                                 .arg(QDir::toNativeSeparators(file.path), old.errorString()));
}

QString doneMessage(const WritePlan& plan, const WorldFileTerms& terms,
                    const CoordinateSystem& system) {
    QStringList written;
    for (const auto& file : plan.files)
        if (!file.remove)
            written << nameOf(file.path);
    const double width = std::hypot(terms.A, terms.D);
    const double height = std::hypot(terms.B, terms.E);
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
    if (!plan.embeddedSystem.isEmpty())
        text += QStringLiteral("\nLe système que les SIG prendront est celui que déclare « %1 » "
                               ": %2.")
                    .arg(nameOf(plan.placedInSidecar), plan.embeddedSystem);
    return text;
}

} // namespace quivel
