/*
 * Names and writes picture files and works out where a picture goes on a printed page. The filter
 * index, counted from 1, ties the dialog's entries, the extensions and the written formats
 * together, so their order must stay the same in all three functions.
 */
#include "document/PictureOutput.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <cmath>

namespace MainUnit {

namespace {

int roundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

}  // namespace

QString PictureSaveFilter() {
    return QStringLiteral("Portable Network Graphic (*.png);;Windows Bitmap (*.bmp);;JPEG (*.jpg)");
}

QString PictureFileName(const QString& fileName, int filterIndex) {
    static const char* const ext[] = {".PNG", ".BMP", ".JPG"};
    if (filterIndex < 1 || filterIndex > 3) return fileName;
    const QFileInfo info(fileName);
    // The suffix is what follows the last dot, and the extra 1 drops the dot: "photo.jpeg" with
    // entry 1 becomes "photo.PNG".
    const QString base = info.suffix().isEmpty() ? fileName : fileName.left(fileName.size() - info.suffix().size() - 1);
    return base + QString::fromLatin1(ext[filterIndex - 1]);
}

bool WritePicture(const QImage& picture, const QString& fileName, int filterIndex) {
    if (picture.isNull() || filterIndex < 1 || filterIndex > 3) return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, filterIndex == 1 ? "png" : filterIndex == 2 ? "bmp" : "jpeg");
    if (filterIndex == 3) {
        writer.setQuality(90);
        writer.setProgressiveScanWrite(true);
    }
    const QImage out = filterIndex == 1 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    if (!writer.write(out)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The cast matters: 600 x 400 gives 1.5, where integer division would give 1 and so portrait. A
// square picture is not landscape.
bool PictureLandscape(const QSize& picture) {
    return picture.height() > 0 && double(picture.width()) / picture.height() > 1;
}

// A 2000 x 3000 page and a 400 x 800 picture give top 120, bottom 2880, left 30 and width 1380.
// QRect corners are inclusive, hence each -1.
QRect PicturePrintRect(const QSize& page, const QSize& picture) {
    if (picture.height() <= 0) return {};
    const double ratio = double(picture.width()) / picture.height();
    const int top = roundEven(page.height() * 0.04);
    const int bottom = page.height() - top;
    const int left = roundEven(page.width() * 0.015);
    const int right = left + roundEven((bottom - top) * ratio);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace MainUnit
