/*
 * Works out the view in integer percent arithmetic built on one rounding division. ScaleInfo turns
 * the control size, zoom and offset into a source and a destination rectangle, and the mapping
 * functions then read that result to carry a control coordinate back into the picture. Nothing is
 * stored between calls, so the caller keeps the zoom and the offset.
 */
#include "core/ImageZoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ImageZoom {

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const qint64 product = qint64(a) * qint64(b);
    const bool negative = (product < 0) != (c < 0);
    // Adding half the divisor before dividing rounds the magnitude, and the sign returns
    // afterwards: -5 × 1 ÷ 2 gives (5 + 1) / 2 = 3, then -3.
    const qint64 q = (std::llabs(product) + std::llabs(qint64(c)) / 2) / std::llabs(qint64(c));
    return int(negative ? -q : q);
}

TScaleInfo ScaleInfo(QSize client, QSize picture, int zoom, QPoint offset, TTypeScrollbar* needed) {
    TTypeScrollbar bars = tsNone;
    TScaleInfo s;
    if (zoom <= 0) zoom = 100;
    s.SrcOffset = offset;
    s.DstOffset = QPoint(0, 0);
    s.SrcSize = QSize(MulDiv(client.width(), 100, zoom), MulDiv(client.height(), 100, zoom));
    const int pw = picture.width(), ph = picture.height();
    // The view lies inside the picture on both axes, so the control is filled: a 200×100 client at
    // zoom 200 shows 100×50 picture pixels.
    if (s.SrcSize.width() <= pw && s.SrcSize.height() <= ph) {
        s.DstSize = client;
        bars = tsBoth;
    } else {
        s.DstSize = QSize(MulDiv(pw, zoom, 100), MulDiv(ph, zoom, 100));
        const int right = std::min(client.width(), s.DstSize.width());
        const int bottom = std::min(client.height(), s.DstSize.height());
        if (s.DstSize.width() <= client.width() && s.DstSize.height() <= client.height()) {
            s.SrcSize = picture;
            s.SrcOffset = QPoint(0, 0);
            bars = tsNone;
        } else {
            // DstSize still holds the whole scaled picture here, and the height step reads the
            // source width just set, so this order matters. A 100×400 client on a 200×100 picture
            // at zoom 100 gets a 100×100 source and a horizontal bar.
            if (s.DstSize.width() == right) {
                s.SrcSize.setWidth(pw);
            } else {
                s.SrcSize.setWidth(s.DstSize.height() ? MulDiv(right, ph, s.DstSize.height()) : 0);
                bars = tsHorz;
                s.SrcOffset.setY(0);
            }
            if (s.DstSize.height() == bottom) {
                s.SrcSize.setHeight(ph);
            } else {
                s.SrcSize.setHeight(s.DstSize.width() ? MulDiv(bottom, s.SrcSize.width(), s.DstSize.width()) : 0);
                bars = tsVert;
                s.SrcOffset.setX(0);
            }
            s.DstSize = QSize(right, bottom);
        }
    }
    if (needed) *needed = bars;
    return s;
}

int XSrc2Pict(const TScaleInfo& s, int x) {
    return MulDiv(x, s.SrcSize.width(), s.DstSize.width()) + s.SrcOffset.x();
}

int YSrc2Pict(const TScaleInfo& s, int y) {
    return MulDiv(y, s.SrcSize.height(), s.DstSize.height()) + s.SrcOffset.y();
}

int FitZoom(QSize client, QSize picture, int current) {
    if (picture.width() <= 0 || picture.height() <= 0) return current;
    // Truncating keeps the scaled picture from outgrowing the control; 200×100 over 300×400 gives
    // 66 and 25, so 25.
    const double zx = std::trunc(client.width() * 100.0 / picture.width());
    const double zy = std::trunc(client.height() * 100.0 / picture.height());
    return std::max(1, int(std::min(zx, zy)));
}

QPoint ClampOffset(QPoint offset, QSize picture, QSize srcSize) {
    if (picture.width() > srcSize.width() && offset.x() > picture.width() - srcSize.width())
        offset.setX(picture.width() - srcSize.width());
    if (picture.height() > srcSize.height() && offset.y() > picture.height() - srcSize.height())
        offset.setY(picture.height() - srcSize.height());
    return offset;
}

int Scrolled(int position, TScrollStep step, int clientHeight, int max) {
    switch (step) {
    case TScrollStep::LineBack: position -= 1; break;
    case TScrollStep::LineForward: position += 1; break;
    case TScrollStep::PageBack: position -= clientHeight / 2; break;
    case TScrollStep::PageForward: position += clientHeight / 2; break;
    case TScrollStep::Top: position = 0; break;
    case TScrollStep::Bottom: position = max; break;
    }
    // The inner maximum keeps the upper bound from falling below 0, which std::clamp requires.
    return std::clamp(position, 0, std::max(0, max));
}

}  // namespace ImageZoom
