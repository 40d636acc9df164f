/*
 * Runs the questions between a capture's last point and its files: the system check, the north-up
 * misfit with its rotated alternative, mirroring and scanner pixels, the sidecars found, the
 * retried write, and the grid-crossing refit. Each settle function returns the terms to write, or
 * nullopt when nothing is to be written. When the user asks for a correction, the function also
 * leaves a CaptureStep in next for the caller to open. Checks run in a fixed order, and the first
 * problem the user does not write through stops the rest.
 */
#include "georef/capture_questions.h"

#include "georef/pixel_check.h"
#include "georef/sidecars.h"
#include "ui/modal.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

namespace quivel {
namespace {

// A negative point marks a problem of the system rather than of one point, so the button offers
// choosing the system again.
QString correctionLabel(const Problem& problem) {
    return problem.point < 0 ? QStringLiteral("Choisir le système")
                             : QStringLiteral("Corriger le point %1").arg(problem.point + 1);
}

CaptureStep correcting(const Problem& problem) {
    if (problem.point < 0)
        return {CaptureStep::ChooseSystem, 0};
    return {CaptureStep::CorrectPoint, problem.point};
}

// True when the user writes in spite of problem. Return corrects, Esc writes nothing: writing what
// the program judged wrong takes a choice. A correction is left in next.
bool writeAnyway(const Problem& problem, CaptureStep& next) {
    // Ask returns the index of the button pressed. The fourth field (0) is the Return answer and
    // the fifth (2) the Esc answer.
    switch (Ask({problem.text,
                 vbExclamation,
                 {correctionLabel(problem), QStringLiteral("Écrire quand même"),
                  QStringLiteral("Ne rien écrire")},
                 0,
                 2})) {
    case 0:
        next = correcting(problem);
        return false;
    case 1:
        return true;
    default:
        return false;
    }
}

void copyLines(const WritePlan& plan) {
    // The first planned file's text leads. Each .aux.xml file's text follows after a blank line.
    QString text = QString::fromUtf8(plan.files.front().text);
    for (const auto& file : plan.files)
        if (file.path.endsWith(QLatin1String(".aux.xml")))
            text += QStringLiteral("\n\n") + QString::fromUtf8(file.text);
    QGuiApplication::clipboard()->setText(text);
}

} // namespace

std::optional<WorldFileTerms> settleProblems(const ControlPoints& points,
                                             const WorldFileTerms& northUp,
                                             const CoordinateSystem& system,
                                             const QString& worldFile, CaptureStep& next) {
    // 1. Coordinates that cannot be in the chosen system.
    if (const auto problem = outsideSystem(system, points); problem && !writeAnyway(*problem, next))
        return std::nullopt;

    // 2. Points the north-up terms misplace: a turned map, or a point to correct.
    WorldFileTerms terms = northUp;
    bool northUpChosen = true;
    // Set only when the user keeps north-up terms that are mirrored. Step 3 then asks no mirror
    // question again.
    bool mirrorTold = false;
    if (const auto problem = misfit(points, northUp)) {
        std::optional<WorldFileTerms> turned;
        QString whyNotTurned;
        // A failed solve is kept as a reason, not thrown. The user may still write north-up or
        // correct a point, and only the rotation answer needs the turned terms.
        try {
            turned = affineThrough(points);
        } catch (const AffineError& e) {
            whyNotTurned = e.message();
        }
        // Return turns the map only when the turned terms are those of a scan.
        const bool turnedLooksRight =
            turned && !mirrored(*turned, false) && looksScanned(pixelShapeOf(*turned));
        // When the turned terms do not look right, Return falls on the correction button (2). Esc
        // gives 3, which writes nothing.
        const int answer =
            Ask({problem->text,
                 vbQuestion,
                 {QStringLiteral("Écrire avec rotation"), QStringLiteral("Écrire nord en haut"),
                  correctionLabel(*problem), QStringLiteral("Ne rien écrire")},
                 turnedLooksRight ? 0 : 2,
                 3});
        switch (answer) {
        case 0:
            // Rotation can be chosen even when the solve failed. The kept reason is then thrown as
            // a WorldFileError naming the file.
            if (!turned)
                throw WorldFileError(notWritten(worldFile, whyNotTurned));
            terms = *turned;
            northUpChosen = false;
            break;
        case 1:
            mirrorTold = mirrored(northUp, true).has_value();
            break;
        case 2:
            next = correcting(*problem);
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    // 3. A map turned over or mirrored, then pixels no scanner makes.
    std::optional<Problem> problems[] = {mirrorTold ? std::nullopt : mirrored(terms, northUpChosen),
                                         pixelsNotScanned(points, terms)};
    // Mirroring is asked before scanner pixels. The first problem refused returns nullopt, so the
    // one after it is never shown.
    for (const auto& problem : problems)
        if (problem && !writeAnyway(*problem, next))
            return std::nullopt;
    return terms;
}

FileAnswers askAboutFilesFound(const FilesFound& found, const QString& worldFile) {
    FileAnswers answers;
    const QString ours = QFileInfo(worldFile).fileName();
    // Each competing file is asked about separately. Yes adds it to rewritten; No only warns which
    // file GIS will follow.
    for (const QString& path : found.competing) {
        const QString name = QFileInfo(path).fileName();
        const int answer =
            MsgBox(QStringLiteral("Le fichier « %1 » est à côté de l'image : les SIG le lisent à "
                                  "la place de « %2 ».\nY écrire aussi les mêmes lignes ?")
                       .arg(name, ours),
                   vbYesNo | vbQuestion);
        if (answer == vbNo)
            MsgBox(QStringLiteral("Les SIG placeront l'image d'après « %1 », pas d'après « %2 ».")
                       .arg(name, ours),
                   vbExclamation);
        else
            answers.rewritten << path;
    }
    if (found.declaringSrs.isEmpty())
        return answers;
    // With "aucun", a sidecar that declares a system would have GIS place the picture in it.
    const QString aux = QFileInfo(found.declaringSrs).fileName();
    // Yes, removing the system, returns with keepDeclaredSystem as it was. Only No sets it, after
    // a warning that names the system kept.
    if (MsgBox(QStringLiteral("Le fichier « %1 » déclare l'image en %2 : les SIG la placeront "
                              "dans ce système, alors qu'aucun n'est choisi.\nRetirer ce système "
                              "du fichier ?")
                   .arg(aux, found.declaredSystem),
               vbYesNo | vbQuestion) == vbYes)
        return answers;
    MsgBox(QStringLiteral("Les SIG placeront l'image en %1, le système que déclare « %2 ».")
               .arg(found.declaredSystem, aux),
           vbExclamation);
    answers.keepDeclaredSystem = true;
    return answers;
}

bool writeKeepingThePoints(const WritePlan& plan) {
    // Each retry writes all the planned files again. The loop ends only on a successful write or
    // when the user gives up.
    for (;;) {
        try {
            writePlannedFiles(plan.files);
            return true;
        } catch (const WorldFileError& e) {
            QString text = e.message() +
                           QStringLiteral("\nLes points sont gardés : réparez le dossier puis "
                                          "choisissez « Réessayer », ou copiez les lignes pour les "
                                          "écrire vous-même.");
            // Copying keeps the question open with text saying the lines are on the clipboard.
            // Only "Réessayer" leaves for another write, while "Abandonner" or Esc returns false.
            for (bool again = false; !again;) {
                switch (Ask({text,
                             vbCritical,
                             {QStringLiteral("Réessayer"), QStringLiteral("Copier les lignes"),
                              QStringLiteral("Abandonner")},
                             0,
                             2})) {
                case 0:
                    again = true;
                    break;
                case 1:
                    copyLines(plan);
                    text =
                        e.message() + QStringLiteral("\nLes lignes sont dans le presse-papiers.");
                    break;
                default:
                    return false;
                }
            }
        }
    }
}

std::optional<WorldFileTerms> settleCrossings(WholeSheetCheck& check, const ControlPoints& points,
                                              const WorldFileTerms& terms,
                                              const CoordinateSystem& system, CaptureStep& next) {
    // 1. The crossings looked for; without a grid, or when the user cancels, the three points
    // stand alone as they always did.
    const std::optional<double> spacing = gridSpacingFrom(points);
    if (!spacing)
        return terms;
    const std::optional<CrossingCheck> result = check.run(terms, *spacing);
    if (!result || result->cancelled)
        return terms;
    const std::vector<Match> found = result->found();
    const ResidualStats stats = residualStats(terms, found);
    // The three-point terms stand when too few crossings were found or their RMS misfit is within
    // CheckQuestionPixels. The user is asked only when a refit has enough crossings and a misfit
    // to show.
    if (int(found.size()) < FewestCrossingsToRefit || stats.rmsPixels <= CheckQuestionPixels)
        return terms;
    std::optional<AffineFit> fit;
    try {
        fit = leastSquaresAffine(found);
    } catch (const AffineError&) {
        return terms; // the crossings found lie on one line: they fix nothing
    }

    // 2. The user chooses, the summary before him.
    const bool metres = system.epsg != NoCoordinateSystem;
    // The point blamed is found with the terms fitted to the crossings, not with the three-point
    // terms.
    const int point = mostMisplacedPoint(points, fit->terms);
    const QString text =
        QStringLiteral("Les croisements de la grille ne sont pas où les trois points les "
                       "placent.\n") +
        crossingSummary(stats, metres) +
        QStringLiteral("\nCalculé sur les croisements, le calage les place à %1 pixel près en "
                       "moyenne ; le point %2 semble mal saisi.")
            .arg(QLocale(QLocale::French).toString(fit->stats.rmsPixels, 'f', 2))
            .arg(point + 1);
    switch (Ask(
        {text,
         vbQuestion,
         {recomputeLabel(fit->stats.count), QStringLiteral("Écrire avec les trois points"),
          QStringLiteral("Corriger le point %1").arg(point + 1), QStringLiteral("Ne rien écrire")},
         0,
         3})) {
    case 0:
        return fit->terms;
    case 1:
        return terms;
    case 2:
        next = {CaptureStep::CorrectPoint, point};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool settleSystemOfFirstPoint(Variables& v) {
    const ControlPoint first = controlPointsOf(v)[0];
    // Point 1 is repeated three times so that outsideSystem and systemsHolding, which take three
    // points, judge it alone.
    const ControlPoints alone = {first, first, first};
    const CoordinateSystem& system = coordinateSystem(v.CoordinateSystemEpsg);
    const auto problem = outsideSystem(system, alone);
    if (!problem)
        return false;
    const std::vector<CoordinateSystem> fitting = systemsHolding(alone);
    QStringList buttons;
    // The switch button appears only when some system holds the point, and then names the first
    // such system. The last button, keeping the system, is the Esc answer.
    if (!fitting.empty())
        buttons << QStringLiteral("Passer en %1").arg(describeSystem(fitting.front()));
    buttons << QStringLiteral("Corriger le point 1")
            << QStringLiteral("Garder %1").arg(system.name);
    const QString answer =
        buttons.value(Ask({problem->text, vbExclamation, buttons, 0, int(buttons.size()) - 1}));
    // Switching stores and remembers the new EPSG code and returns false, as keeping does. Only
    // "Corriger le point 1" returns true.
    if (answer.startsWith(QLatin1String("Passer"))) {
        v.CoordinateSystemEpsg = fitting.front().epsg;
        rememberCoordinateSystem(v.CoordinateSystemEpsg);
        return false;
    }
    return answer == QLatin1String("Corriger le point 1");
}

} // namespace quivel
