#pragma once

// Resizing a picture to a size given in percent or pixels, with a Lanczos (windowed sinc)
// resampling, and moving the edges of the image viewer's selection pixel by pixel with
// auto-repeat. All rounding is to the nearest integer, halves to even.

#include <QImage>
#include <QSize>

#include "document/ImageAreas.h"

namespace hvFrmResizeImage {

// round(percent * w / 100) by round(percent * h / 100).
QSize PercentSize(int percent, int w, int h);
// The other side of a size that keeps the ratio w / h.
int HeightForWidth(int width, double ratio);
int WidthForHeight(int height, double ratio);
// The whole picture resampled to the new size with a three-lobed Lanczos kernel; a null
// picture for an empty source or size. The result is 32-bit.
QImage LanczosResize(const QImage& source, int width, int height);

}  // namespace hvFrmResizeImage

namespace ResizeGFrm {

// One step of an edge button (tags 1 to 8: left out, left in, right in, right out, top out, top
// in, bottom out, bottom in) on the selection, only while its condition holds. The selection is
// taken as it stands, not normalised. False when the edge could not move.
bool MoveEdgeOnce(int tag, MMEdit::AreaRect& r, int pictureWidth, int pictureHeight);
// A button's move: once, or ten times with Ctrl held; returns the steps made.
int MoveEdge(int tag, MMEdit::AreaRect& r, int pictureWidth, int pictureHeight, bool ctrl);

// The auto-repeat of a held button: ticks 1 to 10 do nothing, every later tick moves.
inline constexpr int kRepeatIntervalMs = 30;
inline constexpr int kRepeatDelayTicks = 10;
inline bool TickMoves(int tick) {
    return tick > kRepeatDelayTicks;
}

}  // namespace ResizeGFrm
