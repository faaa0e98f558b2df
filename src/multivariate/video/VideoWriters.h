#pragma once

// The three forms a recorded animation is saved in: an AVI video, an animated GIF and a
// presentation of one picture per slide (".pptx", or a show under ".pps"). All three play the
// frames in the same order (back to the first with "Return to start") at the dialog's delay.

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>

namespace Video {

struct SaveRequest {
    int frameCount = 0;
    std::function<QImage(int)> frame;  // frame k (0-based) in slide order
    QString fileName;
    bool returnToStart = false;
    QString delayItem = QStringLiteral("1/10");
    std::uint32_t fourCC = 0;  // AVI only; 0 writes uncompressed frames
    // Progress: a title ("Saving Video", ...) and a percentage; an empty title hides it.
    std::function<void(const QString&, double)> progress;
};

// Each returns true when the file was written; on failure `error` holds the message and no
// partial file is left behind.
bool CreateAVI(const SaveRequest& r, QString& error);
bool CreateAnimatedGIF(const SaveRequest& r, QString& error);
// show: a presentation that opens as a slide show.
bool CreatePowerPoint(const SaveRequest& r, bool show, QString& error);

// The picture's place on a slide of slideW x slideH points (10 points kept free around it):
// left, top, width, height in points.
struct SlidePlace {
    double left = 0, top = 0, width = 0, height = 0;
};
SlidePlace PlaceOnSlide(int pictureW, int pictureH, double slideW, double slideH);

}  // namespace Video
