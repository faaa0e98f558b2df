/*
 * Draws a zoomed part of a picture from a chain of ever smaller copies and keeps the scroll bars
 * in step with the view. Zoom and offset are the state; the rectangles to draw are worked out from
 * them and the viewport size each time they are needed. Setters change the state, let
 * UpdateScrollBar correct offset and bars, and request a repaint. Changes flow the other way
 * through scrollContentsBy, when the user moves a bar. Two flags, drawing_ and syncing_, keep
 * these paths from feeding into each other.
 */
#include "forms/core/ImageZoom.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

using namespace ImageZoom;

void TZoomCache::setPicture(const QImage& picture) {
    // A null picture leaves the chain empty, and draw then paints nothing.
    levels_.clear();
    if (picture.isNull()) return;
    // Converts once to a format QPainter draws fast, so that not every repaint has to pay for it;
    // the halved copies are made from the converted picture.
    levels_.push_back(picture.format() == QImage::Format_ARGB32_Premultiplied || picture.format() == QImage::Format_RGB32
                          ? picture
                          : picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                              : QImage::Format_RGB32));
    // Each level halves the one before until the picture is small enough to draw whole.
    while (levels_.back().width() > 256 && levels_.back().height() > 256) {
        const QImage& last = levels_.back();
        // The copy is finished before push_back, which may move the vector's storage and leave the
        // reference last dangling. A 1000 x 600 picture gets levels of 500 x 300 and 250 x 150 and
        // stops there, since one side has reached 256 or less.
        QImage half = last.scaled(last.width() / 2, last.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        levels_.push_back(std::move(half));
    }
}

void TZoomCache::draw(QPainter& painter, const QRectF& target, const QRectF& source) const {
    if (levels_.empty() || target.isEmpty() || source.isEmpty()) return;
    // The smallest level that still has at least as many pixels as the target.
    const double scale = std::min(target.width() / source.width(), target.height() / source.height());
    // Level n is the picture divided by 2 to the power n. At a scale of 0.2 the products are 0.4
    // and 0.8 for levels 1 and 2 but 1.6 for level 3, so level 2 is drawn, shrunk by a further
    // 0.8.
    size_t level = 0;
    while (level + 1 < levels_.size() && scale * double(1u << (level + 1)) <= 1.0) ++level;
    // Taken from the real sizes because halving drops odd pixels: a width of 1001 becomes 500,
    // which is not exactly a half.
    const double fx = double(levels_[level].width()) / levels_.front().width();
    const double fy = double(levels_[level].height()) / levels_.front().height();
    const QRectF from(source.x() * fx, source.y() * fy, source.width() * fx, source.height() * fy);
    painter.save();
    // Smooths only when shrinking; an enlarged picture keeps its hard pixel edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1.0);
    painter.drawImage(target, levels_[level], from);
    painter.restore();
}

TImageZoom::TImageZoom(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("ImageZoom"));
    resize(105, 105);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Promises Qt that painting covers the whole viewport, so it is not erased first. Render keeps
    // the promise with its white fill, and the attribute must be off while the control is
    // transparent.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageZoom::SetPicture(const QImage& picture) {
    cache_.setPicture(picture);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, !transparent_);
    // Fit comes first because the bars depend on the zoom it chooses. Without auto fit the former
    // zoom stays in use for the new picture.
    if (autoFit_) Fit();
    UpdateScrollBar();
}

void TImageZoom::SetZoom(int zoom) {
    // Asking for the zoom already in use changes nothing and so leaves auto fit on; a real change
    // ends it.
    if (zoom == zoom_ || zoom <= 0) return;
    autoFit_ = false;
    zoom_ = zoom;
    UpdateScrollBar();
    viewport()->update();
}

void TImageZoom::SetZoomOffset(QPoint offset) {
    if (offset == offset_) return;
    offset_ = offset;
    UpdateScrollBar();
    viewport()->update();
}

void TImageZoom::SetScrollBar(TTypeScrollbar bars) {
    if (bars == scrollBar_) return;
    scrollBar_ = bars;
    UpdateScrollBar();
    viewport()->update();
}

void TImageZoom::SetAutoFit(bool on) {
    if (on == autoFit_) return;
    autoFit_ = on;
    if (on)
        Fit();
    else
        UpdateScrollBar();
}

void TImageZoom::SetTransparent(bool on) {
    if (on == transparent_) return;
    transparent_ = on;
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, !on);
    viewport()->update();
}

TScaleInfo TImageZoom::ScaleInfo() const {
    return ImageZoom::ScaleInfo(viewport()->size(), cache_.picture().size(), zoom_, offset_);
}

TTypeScrollbar TImageZoom::NeededBars() const {
    TTypeScrollbar needed = tsNone;
    ImageZoom::ScaleInfo(viewport()->size(), cache_.picture().size(), zoom_, offset_, &needed);
    return needed;
}

void TImageZoom::Render(QPainter& painter) const {
    const TScaleInfo s = ScaleInfo();
    const QRect shown(QPoint(0, 0), s.DstSize);
    if (!transparent_) painter.fillRect(QRect(QPoint(0, 0), viewport()->size()).adjusted(0, 0, 0, 0), Qt::white);
    cache_.draw(painter, QRectF(shown), QRectF(QPointF(s.SrcOffset), QSizeF(s.SrcSize)));
}

void TImageZoom::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // UpdateScrollBar does nothing while this is set, so the view cannot change in the middle of a
    // paint. OnPaint is called after it is cleared.
    drawing_ = true;
    Render(painter);
    drawing_ = false;
    if (OnPaint) OnPaint();
}

void TImageZoom::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
    if (OnResize) OnResize();
}

void TImageZoom::UpdateScrollBar() {
    if (drawing_) return;
    // Setting a bar's range or value calls scrollContentsBy, which would copy a half-updated
    // position into offset_ if this flag did not stop it.
    syncing_ = true;
    if (scrollBar_ == tsNone) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        // Showing a bar narrows the view, which may change what the view needs: once more then.
        for (int pass = 0; pass < 2; ++pass) {
            const QSize before = viewport()->size();
            TTypeScrollbar needed = tsNone;
            const QSize picture = cache_.picture().size();
            const TScaleInfo s = ImageZoom::ScaleInfo(before, picture, zoom_, offset_, &needed);
            // The offset is brought into range before the bars receive it, so bar and view agree.
            offset_ = ClampOffset(s.SrcOffset, picture, s.SrcSize);
            const bool horz = needed == tsHorz || needed == tsBoth;
            const bool vert = needed == tsVert || needed == tsBoth;
            const int maxX = horz ? MaxScroll(picture.width(), s.SrcSize.width()) : 0;
            const int maxY = vert ? MaxScroll(picture.height(), s.SrcSize.height()) : 0;
            horizontalScrollBar()->setRange(0, maxX);
            verticalScrollBar()->setRange(0, maxY);
            // Bars count in picture pixels, not screen pixels; a page is the part of the picture
            // in view, and at least 1.
            horizontalScrollBar()->setPageStep(std::max(1, s.SrcSize.width()));
            verticalScrollBar()->setPageStep(std::max(1, s.SrcSize.height()));
            horizontalScrollBar()->setValue(offset_.x());
            verticalScrollBar()->setValue(offset_.y());
            setHorizontalScrollBarPolicy(maxX > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            setVerticalScrollBarPolicy(maxY > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            // The same viewport size would give the same result, so the second pass is needed only
            // when a bar came or went.
            if (viewport()->size() == before) break;
        }
    }
    syncing_ = false;
    viewport()->update();
}

void TImageZoom::scrollContentsBy(int, int) {
    if (syncing_) return;
    // The deltas are not used, as the bar values are themselves the new offset in the picture.
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (offset != offset_) {
        offset_ = offset;
        viewport()->update();
    }
}

void TImageZoom::Fit() {
    // Bars go first so that the zoom is fitted to the viewport without them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    offset_ = QPoint(0, 0);
    autoFit_ = true;
    zoom_ = FitZoom(viewport()->size(), cache_.picture().size(), zoom_);
    viewport()->update();
}
