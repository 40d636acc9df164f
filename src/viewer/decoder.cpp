/*
 * Raises LoadError for failed loads and picks a decoder: JPEG heads go to the JPEG decoder, every
 * other file to the Qt one, which alone gets the cancel flag.
 */
#include "viewer/decoder.h"

#include "viewer/jpeg_decoder.h"
#include "viewer/qt_decoder.h"

#include <QRegularExpression>

namespace quivel {

void failLoad(LoadError::Kind kind, const QString& reason) {
    throw LoadError(kind, reason);
}

void failDamaged(const QString& detail) {
    // Trims the text and drops one final period, so "file truncated. " ends the message as "file
    // truncated.".
    failLoad(LoadError::Damaged, QStringLiteral("Image endommagée ou incomplète : %1.")
                                     .arg(detail.trimmed().remove(QRegularExpression("\\.$"))));
}

void failCancelled() {
    failLoad(LoadError::Cancelled, QStringLiteral("Ouverture annulée"));
}

std::unique_ptr<PictureDecoder> decoderFor(const PictureFile& file,
                                           const std::atomic<bool>& cancel) {
    if (isJpeg(file.head))
        return jpegDecoder(file);
    return qtDecoder(file, cancel);
}

} // namespace quivel
