/*
 * Checks the text openDialogFilter builds from a list of format names against a full
 * pipe-separated filter string.
 */
#include "app/open_dialog_filter.h"

#include <gtest/gtest.h>

namespace quivel {
namespace {

TEST(OpenDialogFilter, ListsEveryReadableFormatFirstThenTheThreeUsualEntries) {
    struct Case {
        QList<QByteArray> formats;
        const char* pictures; // the first entry
    };
    // The cases show a fixed order whatever the input order ({"jpeg", "bmp"} gives bmp first),
    // *.jpe added beside jpeg, and names differing only in case merged ("bmp" and "BMP" give one
    // *.bmp).
    const Case cases[] = {
        {{"bmp", "gif", "jpeg", "jpg", "png", "tif", "tiff", "webp", "ico"},
         "Images (*.bmp *.jpg *.jpeg *.jpe *.png *.gif *.tif *.tiff *.ico *.webp)|"
         "*.bmp;*.jpg;*.jpeg;*.jpe;*.png;*.gif;*.tif;*.tiff;*.ico;*.webp|"},
        {{"jpeg", "bmp"}, "Images (*.bmp *.jpeg *.jpe)|*.bmp;*.jpeg;*.jpe|"},
        {{"bmp", "BMP", "xpm"}, "Images (*.bmp *.xpm)|*.bmp;*.xpm|"},
    };
    // Whatever the formats, the three fixed entries always follow the pictures entry.
    for (const auto& c : cases)
        EXPECT_EQ(openDialogFilter(c.formats),
                  QString::fromUtf8(c.pictures) +
                      "Fichiers Bitmap (*.bmp)|*.bmp|"
                      "Fichiers JPEG (*.jpg *.jpeg *.jpe)|*.jpg;*.jpeg;*.jpe|"
                      "Tous les fichiers (*)|*");
}

} // namespace
} // namespace quivel
