/*
 * Keeps the fixed list of offered systems, built on first use and shared by every lookup. Unknown
 * EPSG codes fall back to the list's first entry. The file also words systems for the dialogs,
 * reads a system's WKT from a compiled-in resource, tests typed points against each system's
 * extent, and stores the user's choice in the application settings.
 */
#include "georef/coordinate_systems.h"

#include "ui/settings.h"

#include <QFile>

namespace quivel {
namespace {

// The conic conformal zones CC42 to CC50: one zone per degree of latitude, each with its false
// northing a million metres above the last.
CoordinateSystem conicZone(int zone) {
    // Zone 42 gives EPSG 3942 with Y from 1,000,000 to 1,400,000. Zone 50 gives EPSG 3950 with Y
    // from 9,000,000 to 9,400,000. X runs from 900,000 to 2,400,000 in every zone.
    const double northing = (zone - 42) * 1'000'000.0;
    return {3900 + zone, QStringLiteral("CC%1").arg(zone),
            900'000,     1'000'000 + northing,
            2'400'000,   1'400'000 + northing};
}

std::vector<CoordinateSystem> makeSystems() {
    // Extents: a grid of longitudes and latitudes over each system's area of use, projected with
    // gdaltransform, then widened by about 100 km and rounded outwards.
    std::vector<CoordinateSystem> all = {
        {LambertIIEtendu, QStringLiteral("Lambert II étendu"), -100'000, 1'500'000, 1'300'000,
         2'800'000},
        {2154, QStringLiteral("Lambert-93"), -400'000, 5'900'000, 1'400'000, 7'300'000},
    };
    // The resulting order is Lambert II étendu, Lambert-93, CC42 to CC50, then "aucun".
    // coordinateSystem's fallback relies on Lambert II étendu staying at the front.
    for (int zone = 42; zone <= 50; ++zone)
        all.push_back(conicZone(zone));
    // Its all-zero box would hold only the point (0, 0), so systemsHolding skips "aucun" by its
    // code rather than by its extent.
    all.push_back({NoCoordinateSystem, QStringLiteral("aucun"), 0, 0, 0, 0});
    return all;
}

const QString SettingKey = QStringLiteral("georef/coordinateSystem");

} // namespace

const std::vector<CoordinateSystem>& coordinateSystems() {
    // A function-local static: makeSystems runs once, on the first call, and every later call
    // returns the same vector.
    static const std::vector<CoordinateSystem> all = makeSystems();
    return all;
}

const CoordinateSystem& coordinateSystem(int epsg) {
    for (const auto& system : coordinateSystems())
        if (system.epsg == epsg)
            return system;
    // A code not offered, such as a stale stored setting, falls back to Lambert II étendu.
    return coordinateSystems().front();
}

QString describeSystem(const CoordinateSystem& system) {
    if (system.epsg == NoCoordinateSystem)
        return QStringLiteral("aucun système de coordonnées");
    return QStringLiteral("%1 (EPSG:%2)").arg(system.name).arg(system.epsg);
}

// A code we offer is worded our way even when the file gives another name. A file with no code but
// a name shows that name alone.
QString describeDeclaredSystem(int epsg, const QString& name) {
    if (epsg != NoCoordinateSystem) {
        for (const auto& system : coordinateSystems())
            if (system.epsg == epsg)
                return describeSystem(system);
        return name.isEmpty() ? QStringLiteral("EPSG:%1").arg(epsg)
                              : QStringLiteral("%1 (EPSG:%2)").arg(name).arg(epsg);
    }
    return name.isEmpty() ? QStringLiteral("système non déclaré") : name;
}

QString unitOf(const CoordinateSystem& system) {
    // Every system offered is projected in metres.
    return system.epsg == NoCoordinateSystem ? QStringLiteral("unités") : QStringLiteral("m");
}

QString instructionText(const CoordinateSystem& system) {
    // With "aucun" the sentence ends at "respectives", naming no system.
    const QString where =
        system.epsg == NoCoordinateSystem ? QString() : QStringLiteral(" en ") + system.name;
    return QStringLiteral(
               "Le Géoréférencement d'une carte se fait à l'aide des coordonnées de trois "
               "points sur la carte. En appuyant sur suivant, vous serez invité à "
               "choisir ces points que vous associerez avec leurs coordonnées "
               "respectives%1. Un message vous indiquera la fin du traitement du "
               "fichier.")
        .arg(where);
}

QByteArray wktOf(const CoordinateSystem& system) {
    if (system.epsg == NoCoordinateSystem)
        return {};
    // Each resource line holds an EPSG code, a tab, then the WKT.
    QFile data(QStringLiteral(":/coordinate_systems.wkt"));
    if (!data.open(QIODevice::ReadOnly))
        throw RuntimeError(QStringLiteral("La définition des systèmes de coordonnées manque au "
                                          "programme."));
    // The tab after the code keeps 2154 from matching a line for a longer code that begins with
    // the same digits.
    const QByteArray code = QByteArray::number(system.epsg) + '\t';
    while (!data.atEnd()) {
        // trimmed drops the line ending, so it is not returned as part of the WKT.
        const QByteArray line = data.readLine().trimmed();
        if (line.startsWith(code))
            return line.mid(code.size());
    }
    throw RuntimeError(QStringLiteral("La définition du système %1 manque au programme.")
                           .arg(describeSystem(system)));
}

bool holdsAll(const CoordinateSystem& system, const ControlPoints& points) {
    for (const auto& p : points)
        if (!(p.groundX >= system.minX && p.groundX <= system.maxX && p.groundY >= system.minY &&
              p.groundY <= system.maxY))
            return false;
    return true;
}

std::vector<CoordinateSystem> systemsHolding(const ControlPoints& points) {
    std::vector<CoordinateSystem> holding;
    for (const auto& system : coordinateSystems())
        if (system.epsg != NoCoordinateSystem && holdsAll(system, points))
            holding.push_back(system);
    return holding;
}

int rememberedCoordinateSystem() {
    const QSettings settings = appSettings();
    // A store that has never been written gives Lambert II étendu. Passing the value through
    // coordinateSystem turns any code no longer offered into that same default.
    const int epsg = settings.value(SettingKey, LambertIIEtendu).toInt();
    return coordinateSystem(epsg).epsg;
}

void rememberCoordinateSystem(int epsg) {
    QSettings settings = appSettings();
    settings.setValue(SettingKey, epsg);
}

} // namespace quivel
