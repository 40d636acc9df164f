#pragma once
// The run's shared state: what the viewer and the capture hand each other, and the world-file
// writer.

#include "core/runtime.h"
#include "georef/geotiff.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace quivel {

class WholeSheetCheck;
struct WorldFileTerms;

// What the end of a capture asks for besides its files.
struct CaptureStep {
    enum Kind { Done, CorrectPoint, ChooseSystem } kind = Done;
    int point = 0; // for CorrectPoint: the point (0 to 2) whose coordinates are typed again
};

struct Variables {
    QString ImageFileName; // empty: no picture chosen
    QString WorldFileName;
    std::int16_t ImageWidth = 0; // displayed size of Image1 at its last measurement
    std::int16_t ImageHeight = 0;
    double PointerScaleX = 0; // twips per displayed pixel, set by the layout
    double PointerScaleY = 0;
    std::int16_t PickX = 0; // picture pixel under the pointer or of the last accepted click
    std::int16_t PickY = 0;
    VbBoolean PickingActive = VbFalse; // a capture waits for clicks
    std::int16_t PointCount = 0;       // points stored in the running capture
    std::array<double, 3> GroundX{};   // point n at index n - 1
    std::array<double, 3> GroundY{};
    std::array<double, 3> PixelX{};
    std::array<double, 3> PixelY{};
    // The point's pixel is the crossing of two printed lines, to a fraction, not a pixel's centre.
    std::array<bool, 3> PixelOnCrossing{};
    // EPSG code of the system the ground coordinates are typed in, 0 for none; chosen in the
    // instruction window and declared beside the world file.
    int CoordinateSystemEpsg = 27572;
    // What a TIFF declares in its own tags, which GDAL reads before any world file; read when
    // the picture is opened.
    std::optional<EmbeddedGeoreferencing> PictureGeoreferencing;
    // A stored point (0 to 2) whose coordinate dialog is open again to correct it; -1 for none.
    std::int16_t CorrectedPoint = -1;
    // The instruction window is open again to change the system of a capture whose points are
    // all stored.
    VbBoolean ChoosingSystemAgain = VbFalse;

    // Computes the six terms from the three stored points, checks them with the user and writes
    // them to WorldFileName, with the GIS sidecars; tells the user "Fichier Traité", or in French
    // why nothing was written. Returns what the user chose to correct instead of writing.
    // With a check, the crossings of the printed grid are looked for first, and the user may
    // write the terms they give instead.
    CaptureStep WriteWorldFile(WholeSheetCheck* check = nullptr);
    // Writes given terms (a refit on the crossings of a world file already there) the same way,
    // with the same questions about the files beside the picture.
    void WriteGivenTerms(const WorldFileTerms& terms);
};

} // namespace quivel
