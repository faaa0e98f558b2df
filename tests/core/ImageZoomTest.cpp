#include <gtest/gtest.h>

#include "core/ImageZoom.h"

namespace image_zoom_test {

using namespace ImageZoom;

namespace {

struct ViewCase {
    const char* name;
    QSize client, picture;
    int zoom;
    QPoint offset;
    TScaleInfo expected;
    TTypeScrollbar bars;
    int x50;  // control x 50 in the picture
};

TEST(ImageZoomScale, ThePartShownAndTheBarsNeeded) {
    const ViewCase cases[] = {
        // Wider than the control at 100 %: a 100 x 50 part at the top, only the horizontal bar.
        {"200x50 at 100", {100, 100}, {200, 50}, 100, {30, 0}, {{100, 50}, {30, 0}, {100, 50}, {0, 0}}, tsHorz, 80},
        // At 200 % the 50 x 50 source lies inside the picture: both bars, the control filled.
        {"200x50 at 200", {100, 100}, {200, 50}, 200, {30, 0}, {{50, 50}, {30, 0}, {100, 100}, {0, 0}}, tsBoth, 55},
        // A source exactly the picture's height still lies inside it.
        {"200x100 at 100", {100, 100}, {200, 100}, 100, {0, 0}, {{100, 100}, {0, 0}, {100, 100}, {0, 0}}, tsBoth, 50},
        // Smaller than the control: wholly at the top left, the offset reset.
        {"60x40 at 100", {100, 100}, {60, 40}, 100, {7, 9}, {{60, 40}, {0, 0}, {60, 40}, {0, 0}}, tsNone, 50},
        // Taller than the control: only the vertical bar.
        {"50x200 at 100", {100, 100}, {50, 200}, 100, {0, 12}, {{50, 100}, {0, 12}, {50, 100}, {0, 0}}, tsVert, 50},
    };
    for (const ViewCase& c : cases) {
        TTypeScrollbar bars = tsNone;
        const TScaleInfo s = ScaleInfo(c.client, c.picture, c.zoom, c.offset, &bars);
        EXPECT_EQ(s.SrcSize, c.expected.SrcSize) << c.name;
        EXPECT_EQ(s.SrcOffset, c.expected.SrcOffset) << c.name;
        EXPECT_EQ(s.DstSize, c.expected.DstSize) << c.name;
        EXPECT_EQ(s.DstOffset, QPoint(0, 0)) << c.name;
        EXPECT_EQ(bars, c.bars) << c.name;
        EXPECT_EQ(XSrc2Pict(s, 50), c.x50) << c.name;
    }
}

TEST(ImageZoomScale, FittingTakesTheSmallerRatio) {
    EXPECT_EQ(FitZoom({200, 200}, {400, 200}, 100), 50);
    EXPECT_EQ(FitZoom({300, 100}, {100, 100}, 100), 100);
    EXPECT_EQ(FitZoom({199, 199}, {300, 300}, 100), 66);  // truncated, not rounded
    // An empty picture keeps the zoom; a huge one never reaches zero.
    EXPECT_EQ(FitZoom({200, 200}, {0, 50}, 75), 75);
    EXPECT_EQ(FitZoom({10, 10}, {40000, 40000}, 100), 1);
}

TEST(ImageZoomScale, MulDivRoundsLikeThePlatform) {
    EXPECT_EQ(MulDiv(50, 50, 100), 25);
    EXPECT_EQ(MulDiv(1, 1, 2), 1);      // half away from zero
    EXPECT_EQ(MulDiv(-1, 1, 2), -1);
    EXPECT_EQ(MulDiv(7, 1, 0), -1);
    EXPECT_EQ(MulDiv(2000000000, 3, 4), 1500000000);  // no overflow in between
}

TEST(ImageZoomScale, OffsetsAndScrollingStayWithinThePicture) {
    EXPECT_EQ(ClampOffset({500, 3}, {200, 50}, {100, 50}), QPoint(100, 3));
    EXPECT_EQ(ClampOffset({20, 80}, {200, 100}, {100, 50}), QPoint(20, 50));
    EXPECT_EQ(MaxScroll(200, 100), 100);
    EXPECT_EQ(MaxScroll(50, 100), 0);
    // A page is half the control's height, for either bar.
    EXPECT_EQ(Scrolled(10, TScrollStep::PageForward, 100, 100), 60);
    EXPECT_EQ(Scrolled(10, TScrollStep::PageBack, 100, 100), 0);
    EXPECT_EQ(Scrolled(99, TScrollStep::LineForward, 100, 100), 100);
    EXPECT_EQ(Scrolled(100, TScrollStep::LineForward, 100, 100), 100);
    EXPECT_EQ(Scrolled(40, TScrollStep::Bottom, 100, 100), 100);
    EXPECT_EQ(Scrolled(40, TScrollStep::Top, 100, 100), 0);
}

}  // namespace

}  // namespace image_zoom_test
