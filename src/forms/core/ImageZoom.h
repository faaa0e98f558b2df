#pragma once

#include <functional>
#include <vector>

#include <QAbstractScrollArea>
#include <QImage>

#include "core/ImageZoom.h"

class QPainter;

// Halvings of a picture, so that a view at any zoom is drawn from a copy at most twice its own
// size: a zoom step of a large picture costs the pixels on screen, not the picture's.
class TZoomCache {
public:
    void setPicture(const QImage& picture);
    const QImage& picture() const { return levels_.empty() ? empty_ : levels_.front(); }
    bool isNull() const { return levels_.empty(); }
    // Draws the picture's source rectangle into the target rectangle.
    void draw(QPainter& painter, const QRectF& target, const QRectF& source) const;
    int levels() const { return int(levels_.size()); }

private:
    std::vector<QImage> levels_;
    QImage empty_;
};

// A control that shows a picture at a zoom, from an offset, with optional scroll bars and an
// optional fit to the window, and maps control coordinates into the picture.
class TImageZoom : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TImageZoom(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return cache_.picture(); }
    int Zoom() const { return zoom_; }
    void SetZoom(int zoom);
    QPoint ZoomOffset() const { return offset_; }
    void SetZoomOffset(QPoint offset);
    ImageZoom::TTypeScrollbar ScrollBar() const { return scrollBar_; }
    void SetScrollBar(ImageZoom::TTypeScrollbar bars);
    // The bars the current view needs.
    ImageZoom::TTypeScrollbar NeededBars() const;
    bool AutoFit() const { return autoFit_; }
    void SetAutoFit(bool on);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);

    ImageZoom::TScaleInfo ScaleInfo() const;
    int XSrc2Pict(int x) const { return ImageZoom::XSrc2Pict(ScaleInfo(), x); }
    int YSrc2Pict(int y) const { return ImageZoom::YSrc2Pict(ScaleInfo(), y); }
    // Draws the current view as the control shows it (white outside the picture).
    void Render(QPainter& painter) const;

    std::function<void()> OnPaint, OnResize;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBar();
    void Fit();

    TZoomCache cache_;
    int zoom_ = 100;
    QPoint offset_;
    ImageZoom::TTypeScrollbar scrollBar_ = ImageZoom::tsNone;
    bool autoFit_ = false, transparent_ = false, drawing_ = false, syncing_ = false;
};
