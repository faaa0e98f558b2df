#pragma once

// Pictures leaving the program: saved as PNG, Windows bitmap or JPEG by the save dialog's
// filter, and placed on one printed page.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace MainUnit {

// The save dialog's filter of pictures (entries 1 PNG, 2 BMP, 3 JPEG).
QString PictureSaveFilter();
// The file name with the extension of the filter entry (".PNG", ".BMP", ".JPG").
QString PictureFileName(const QString& fileName, int filterIndex);
// Writes the picture by the filter entry (JPEG at quality 90, progressive); false when it could
// not be written. The file is replaced whole or not at all.
bool WritePicture(const QImage& picture, const QString& fileName, int filterIndex);

// Where a picture of that size goes on a page: top 4 % of the page height, bottom its mirror,
// left 1.5 % of the width, the width following the picture's ratio. landscape tells the
// orientation to print in (ratio above 1).
bool PictureLandscape(const QSize& picture);
QRect PicturePrintRect(const QSize& page, const QSize& picture);

}  // namespace MainUnit
