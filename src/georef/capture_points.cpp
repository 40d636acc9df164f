/*
 * Builds the French window titles and point prompts for the three control points, each taken by
 * index from a fixed list of three.
 */
#include "georef/capture_points.h"

#include <QStringList>
#include <algorithm>

namespace quivel {
namespace {

// Indexes outside 0 to 2 are clamped, not refused: 3 reads as the third point and -1 as the first.
int clampIndex(int index) {
    return std::clamp(index, 0, 2);
}

} // namespace

QString pictureTitle(const QString& path) {
    return MainTitle + QStringLiteral(": ") + path;
}

QString pointPrompt(int index) {
    static const QStringList prompts = {
        QStringLiteral("Prise du 1er Point en haut à gauche de l'image"),
        QStringLiteral("Prise du 2è Point en haut à droite de l'image"),
        QStringLiteral("Prise du 3è Point en bas à gauche de l'image"),
    };
    return prompts[clampIndex(index)];
}

QString promptTitle(int index) {
    return MainTitle + QStringLiteral(": ") + pointPrompt(index);
}

QString pointName(int index) {
    static const QStringList places = {QStringLiteral("en haut à gauche"),
                                       QStringLiteral("en haut à droite"),
                                       QStringLiteral("en bas à gauche")};
    // Both placeholders use the clamped index, so index 5 gives "Point 3 : en bas à gauche".
    return QStringLiteral("Point %1 : %2")
        .arg(clampIndex(index) + 1)
        .arg(places[clampIndex(index)]);
}

} // namespace quivel
