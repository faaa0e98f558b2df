#pragma once

#include <QPoint>
#include <QSize>

// The geometry of the zoomable picture viewer, without any window: which part of the picture a
// control of a given size shows at a zoom and offset, which scroll bars that needs, how a
// control coordinate maps into the picture, and the zoom that fits the whole picture.
namespace ImageZoom {

enum TTypeScrollbar { tsNone, tsHorz, tsVert, tsBoth };

// SrcSize and SrcOffset in picture pixels; DstSize in control pixels; DstOffset always (0, 0).
struct TScaleInfo {
    QSize SrcSize;
    QPoint SrcOffset;
    QSize DstSize;
    QPoint DstOffset;
    bool operator==(const TScaleInfo&) const = default;
};

// a × b ÷ c rounded half away from zero in 64 bits; -1 when c is 0.
int MulDiv(int a, int b, int c);

// The part shown and the bars the view needs. zoom in percent (above 0).
TScaleInfo ScaleInfo(QSize client, QSize picture, int zoom, QPoint offset, TTypeScrollbar* needed = nullptr);

// A control coordinate in picture coordinates.
int XSrc2Pict(const TScaleInfo& s, int x);
int YSrc2Pict(const TScaleInfo& s, int y);

// The zoom at which the whole picture fits the control; the current zoom for an empty picture.
int FitZoom(QSize client, QSize picture, int current);

// The offset pulled back so that the view ends at the picture's edge.
QPoint ClampOffset(QPoint offset, QSize picture, QSize srcSize);

// The largest scroll position of a bar over a picture length with a page of srcLength.
inline int MaxScroll(int pictureLength, int srcLength) {
    return pictureLength > srcLength ? pictureLength - srcLength : 0;
}

// A scroll step of a bar: -1/+1 a line, ∓ half the client height a page, clamped to 0..max.
enum class TScrollStep { LineBack, LineForward, PageBack, PageForward, Top, Bottom };
int Scrolled(int position, TScrollStep step, int clientHeight, int max);

}  // namespace ImageZoom
