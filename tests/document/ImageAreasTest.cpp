/*
 * Checks rectangle arithmetic and the reading of an image's area lines, from parsed text through
 * area sums to bare coding names, with values small enough to recompute by hand.
 */
#include <gtest/gtest.h>

#include "document/ImageAreas.h"

namespace image_areas_test {

using namespace MMEdit;

namespace {

TEST(ImageAreas, GeometryOfAreaCodings) {
    const AreaRect a{0, 0, 100, 100}, b{50, 50, 150, 150}, small{0, 0, 50, 50};
    EXPECT_EQ(PctRectOverlap(a, b), 25);
    EXPECT_EQ(PctRectOverlap(a, small), 25) << "a share of the larger rectangle";
    EXPECT_EQ(PctRectOverlap({0, 40, 100, 60}, {40, 0, 60, 100}), 0) << "a cross has no corner inside";
    EXPECT_TRUE(IsRectNear({0, 0, 10, 10}, {15, 0, 25, 10}, 5));
    EXPECT_FALSE(IsRectNear({0, 0, 10, 10}, {15, 0, 25, 10}, 4));
    EXPECT_TRUE(IsRectIncluded(small, a));
    EXPECT_FALSE(IsRectIncluded(a, small));
    EXPECT_TRUE(IsRectOverlap({0, 0, 10, 10}, {10, 10, 20, 20})) << "borders count";
}

TEST(ImageAreas, AreaLinesNamesAndPixels) {
    QStringList lines = AreaLines(QStringLiteral("KEY\t200\t100\r\n[0,0,100,100] A:1&u%k1\r\n[50,50,150,150] A:1&u%k2\r\n"));
    EXPECT_DOUBLE_EQ(ImageAreaK(lines), 20.0);
    // Sizes are in thousands of pixels, and areas are not cut to the 200 by 100 picture: (10000 +
    // 10000 - 2500) / 1000 = 17.5.
    EXPECT_DOUBLE_EQ(GetCodePixels(QStringLiteral("A"), lines), 17.5) << "the shared part counts once";
    EXPECT_DOUBLE_EQ(GetCodePixels(QStringLiteral("A:1&u%k2"), lines), 10.0);
    EXPECT_EQ(GetCodeRect(QStringLiteral("A:1&u%k2"), lines), (AreaRect{50, 50, 150, 150}));
    EXPECT_EQ(GetRectangle(QStringLiteral("[1,x,3] N")), (AreaRect{1, -1, 3, -1}));
    // Works in place and drops the header and the rectangles, so it has to follow the lookups that
    // still need them.
    GBookmarkGetList(lines);
    EXPECT_EQ(lines, QStringList({"A:1&u%k1", "A:1&u%k2"}));
    EXPECT_DOUBLE_EQ(ImageAreaK(AreaLines(QStringLiteral("KEY\tbroken"))), 0.0);
}

}  // namespace

}  // namespace image_areas_test
