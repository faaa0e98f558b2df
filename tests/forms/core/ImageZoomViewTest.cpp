#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "forms/core/ImageZoom.h"

namespace image_zoom_view_test {

using namespace ImageZoom;

namespace {

QImage picture(int w, int h, QColor colour = Qt::darkGreen) {
    QImage p(w, h, QImage::Format_RGB32);
    p.fill(colour);
    return p;
}

// The control's own drawing, as the screen gets it.
QImage rendered(const TImageZoom& view) {
    QImage screen(view.viewport()->size(), QImage::Format_RGB32);
    screen.fill(Qt::black);
    QPainter p(&screen);
    view.Render(p);
    return screen;
}

TEST(ImageZoomView, AWidePictureShowsAtTheTopWithWhiteBelowAndOneBar) {
    TImageZoom view;
    view.resize(100, 100);
    view.show();  // the viewport takes its size only once the control is shown
    view.SetPicture(picture(200, 50));
    view.SetScrollBar(tsBoth);
    EXPECT_EQ(view.NeededBars(), tsHorz);
    const QImage screen = rendered(view);
    EXPECT_EQ(screen.pixelColor(50, 25), QColor(Qt::darkGreen));
    EXPECT_EQ(screen.pixelColor(50, 80), QColor(Qt::white));
    EXPECT_EQ(view.XSrc2Pict(50), 50);
    // Scrolling the horizontal bar moves the view; its end is the picture's edge.
    ASSERT_GT(view.horizontalScrollBar()->maximum(), 0);
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    EXPECT_EQ(view.ZoomOffset().x(), 200 - view.ScaleInfo().SrcSize.width());
    EXPECT_EQ(view.XSrc2Pict(0), view.ZoomOffset().x());
}

TEST(ImageZoomView, ZoomAndFitFollowEachOther) {
    TImageZoom view;
    view.resize(200, 200);
    view.show();
    view.SetPicture(picture(400, 200));
    view.SetAutoFit(true);
    EXPECT_EQ(view.Zoom(), 50);
    EXPECT_EQ(view.ZoomOffset(), QPoint(0, 0));
    // Setting a zoom switches fitting off; a later resize keeps the zoom.
    view.SetZoom(200);
    EXPECT_FALSE(view.AutoFit());
    view.resize(300, 300);
    EXPECT_EQ(view.Zoom(), 200);
    // An offset beyond the picture is pulled back once bars are on.
    view.SetScrollBar(tsBoth);
    view.SetZoomOffset({10000, 10000});
    const TScaleInfo s = view.ScaleInfo();
    EXPECT_EQ(view.ZoomOffset(), QPoint(400 - s.SrcSize.width(), 200 - s.SrcSize.height()));
    // An empty picture keeps the zoom and draws white.
    view.SetPicture(QImage());
    view.SetAutoFit(false);
    view.SetAutoFit(true);
    EXPECT_EQ(view.Zoom(), 200);
    EXPECT_EQ(rendered(view).pixelColor(5, 5), QColor(Qt::white));
}

TEST(ImageZoomView, HalvingsDrawTheSamePictureAtEveryZoom) {
    // Halves of different colours: each zoom must show the left half left and the right right.
    QImage p(2000, 1000, QImage::Format_RGB32);
    p.fill(Qt::red);
    for (int y = 0; y < 1000; ++y)
        for (int x = 1000; x < 2000; ++x) p.setPixelColor(x, y, Qt::blue);
    TZoomCache cache;
    cache.setPicture(p);
    EXPECT_GT(cache.levels(), 2);
    TImageZoom view;
    view.resize(400, 300);
    view.SetPicture(p);
    for (int zoom : {5, 10, 20, 50, 100}) {
        view.SetZoom(zoom);
        const QImage screen = rendered(view);
        const TScaleInfo s = view.ScaleInfo();
        const int mid = s.DstSize.width() / 2;
        if (s.SrcSize.width() < 2000) continue;  // only the whole-width views have both halves
        EXPECT_EQ(screen.pixelColor(mid / 2, 5), QColor(Qt::red)) << zoom;
        EXPECT_EQ(screen.pixelColor(mid + mid / 2, 5), QColor(Qt::blue)) << zoom;
    }
}

}  // namespace

}  // namespace image_zoom_view_test
