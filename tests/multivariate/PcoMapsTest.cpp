// The correspondence maps without a window: the gradient colours, the 3D map's points and view,
// the turn by mouse and the animation, the depth rule of label spreading, and the chart options.

#include "multivariate/maps/PCOopt.h"
#include "multivariate/maps/Pco.h"
#include "multivariate/maps/PcoColors.h"
#include "multivariate/maps/PcoMap3D.h"

#include "platform/runtime/IniFiles.h"
#include "statistics/Pmat3.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace pco_maps_test {

namespace {

using namespace Pco;
using KMisc::RGBColor;

VMatrix FiveByFour() {
    const double cells[5][4] = {{10, 2, 1, 4}, {1, 9, 3, 2}, {2, 3, 12, 1}, {5, 1, 2, 9}, {3, 4, 4, 3}};
    VMatrix m(5, 4);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) m.Store(i + 1, j + 1, cells[i][j]);
    return m;
}
const QStringList kCodes{"Fear", "Joy", "Anger", "Hope", "Calm"};
const QStringList kGroups{"Alice", "Bruno", "Chen", "Dana"};

TEST(CorrespondenceGradient, ColorBetweenTruncatesEachChannelTowardZero) {
    struct Case {
        TColor a, b;
        int p;
        TColor expected;
    } cases[] = {
        {RGBColor(10, 20, 30), RGBColor(110, 220, 130), 0, RGBColor(10, 20, 30)},
        {RGBColor(10, 20, 30), RGBColor(110, 220, 130), 100, RGBColor(110, 220, 130)},
        {RGBColor(10, 20, 30), RGBColor(110, 220, 130), 50, RGBColor(60, 120, 80)},
        // 255 + 1 * (0 - 255) / 100: -2.55 truncates to -2, not -3.
        {RGBColor(255, 255, 255), RGBColor(0, 0, 0), 1, RGBColor(253, 253, 253)},
        // 0 + 1 * 255 / 100: 2.55 truncates to 2.
        {RGBColor(0, 0, 0), RGBColor(255, 255, 255), 1, RGBColor(2, 2, 2)},
        // Channels stay apart: red falls while blue rises.
        {RGBColor(200, 0, 0), RGBColor(0, 0, 200), 95, RGBColor(10, 0, 190)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorBetween(c.a, c.b, c.p), c.expected)
            << std::hex << c.a << " " << c.b << " " << std::dec << c.p;
}

TEST(CorrespondenceGradient, ThirdCoordinateColoursFrontAndBackUpToNinetyFivePercent) {
    const FourColors f;
    // The largest absolute value is 2: the span is 2.1, so 2 gives round(95.24) = 95.
    const std::vector<TColor> c = Color3DPoints({-2, 0, 1, 2, -0.5}, f);
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0], ColorBetween(f.frontTo, f.frontFrom, 95));
    EXPECT_EQ(c[1], f.backTo) << "0 is the back-to colour exactly";
    EXPECT_EQ(c[2], ColorBetween(f.backTo, f.backFrom, 48));
    EXPECT_EQ(c[3], ColorBetween(f.backTo, f.backFrom, 95));
    EXPECT_EQ(c[4], ColorBetween(f.frontTo, f.frontFrom, 24));
    EXPECT_NE(c[3], f.backFrom) << "the margin keeps the extreme short of the from-colour";
    // All on the plane: no span, every label the back-to colour (no division by zero).
    const std::vector<TColor> flat = Color3DPoints({0, 0}, f);
    EXPECT_EQ(flat, std::vector<TColor>({f.backTo, f.backTo}));
    EXPECT_TRUE(Color3DPoints({}, f).empty());
    // Only negative values: the span is the absolute value of the smallest.
    EXPECT_EQ(Color3DPoints({-4, -1}, f)[0], ColorBetween(f.frontTo, f.frontFrom, 95));
}

TEST(CorrespondenceGradient, TwoDLabelsTakeTheSignedPercentOfTheirThreeDNamesake) {
    const FourColors f{RGBColor(0, 0, 100), RGBColor(0, 0, 200), RGBColor(100, 0, 0), RGBColor(200, 0, 0)};
    const auto colors =
        ColorPoints({"Joy", "Fear", "Nobody", "Hope"}, {"Fear", "Hope", "Joy"}, {-20, 10, 0}, f);
    ASSERT_EQ(colors.size(), 4u);
    ASSERT_TRUE(colors[0]);
    EXPECT_EQ(*colors[0], f.backTo);
    ASSERT_TRUE(colors[1]);
    EXPECT_EQ(*colors[1], ColorBetween(f.frontTo, f.frontFrom, 95));
    EXPECT_FALSE(colors[2]) << "a label missing from the 3D map keeps its colour";
    ASSERT_TRUE(colors[3]);
    EXPECT_EQ(*colors[3], ColorBetween(f.backTo, f.backFrom, 48));
    // The axis each choice hides.
    EXPECT_EQ(HiddenAxis(0), 3);
    EXPECT_EQ(HiddenAxis(1), 2);
    EXPECT_EQ(HiddenAxis(2), 1);
}

TEST(CorrespondenceMap3D, PointsOriginAndGroupOrder) {
    const VMatrix m = FiveByFour();
    const Analysis a = Compute(m, kCodes, kGroups, {}, {});
    ASSERT_EQ(a.axes, 3);
    Map3DInput in;
    const Map3D map = Build3D(a, in);
    ASSERT_EQ(map.codes.size(), 5u);
    ASSERT_EQ(map.groups.size(), 4u);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(map.codes[std::size_t(c)].label, kCodes[c]);
        EXPECT_EQ(map.codes[std::size_t(c)].x, std::nearbyint(100 * a.code(c, 1)));
        EXPECT_EQ(map.codes[std::size_t(c)].z, std::nearbyint(100 * a.code(c, 3)));
    }
    // Groups from the back (largest third coordinate) to the front, scaled by the 3D ratio.
    for (std::size_t g = 1; g < map.groups.size(); ++g) EXPECT_GE(map.groups[g - 1].z, map.groups[g].z);
    const int dana = int(kGroups.indexOf("Dana"));
    for (const Point3D& p : map.groups) {
        if (p.label == "Dana") {
            EXPECT_EQ(p.y, std::nearbyint(100 * a.group(dana, 2) * a.ratio3D));
        }
    }
    // The origin cross spans the ranges, which start at 0.
    ASSERT_EQ(map.origin.size(), 8u);
    EXPECT_EQ(map.origin[0][0], std::nearbyint(100 * map.xmin));
    EXPECT_EQ(map.origin[1][0], std::nearbyint(100 * map.xmax));
    EXPECT_EQ(map.origin[4][1], std::nearbyint(100 * map.ymax));
    EXPECT_EQ(map.origin[6][2], std::nearbyint(100 * map.zmin));
    EXPECT_LE(map.xmin, 0);
    EXPECT_GE(map.zmax, 0);
    for (const std::size_t i : {2u, 5u}) EXPECT_EQ(map.origin[i], (std::array<double, 3>{0, 0, 0}));

    // "Codes" unchecked labels them with a blank; the slider at 100 collapses the groups.
    in.codesLabelled = false;
    in.slider = 100;
    const Map3D bare = Build3D(a, in);
    EXPECT_EQ(bare.codes[0].label, QStringLiteral(" "));
    for (const Point3D& p : bare.groups) EXPECT_EQ(std::abs(p.x) + std::abs(p.y) + std::abs(p.z), 0);
    // With jitter a code moves up and back by the steps given.
    Map3DInput jitter;
    jitter.jitter = true;
    jitter.verticalStep = 10;
    jitter.depthStep = 0.5;
    jitter.random = [] { return 0.5; };
    const Map3D moved = Build3D(a, jitter);
    EXPECT_EQ(moved.codes[0].y, std::nearbyint(100 * (a.code(0, 2) + 0.05)));
    EXPECT_EQ(moved.codes[0].z, std::nearbyint(100 * (a.code(0, 3) + 0.25)));
    // Fewer than three axes: no 3D map.
    EXPECT_TRUE(Build3D(Compute(m, kCodes, kGroups, {}, {"Dana"}), in).codes.empty());
}

TEST(CorrespondenceMap3D, ProjectionFacesTheViewerAndInvertsRows) {
    const Box3D box{-100, 100, -100, 100, -100, 100};
    View3D front;
    front.rotation = 360;
    front.elevation = 360;
    front.perspective = 0;
    front.verticalOffset = 0;
    const Projector p(front, box, QSizeF(400, 300));
    const QPointF centre = p.project(0, 0, 0);
    EXPECT_NEAR(centre.x(), 200, 1e-9);
    EXPECT_NEAR(centre.y(), 150, 1e-9);
    EXPECT_GT(p.project(100, 0, 0).x(), centre.x()) << "x grows to the right";
    EXPECT_LT(p.project(0, 100, 0).y(), centre.y()) << "y grows upward";
    EXPECT_NEAR(p.project(0, 0, 100).x(), centre.x(), 1e-9)
        << "seen from the front, depth does not move a point";

    // The designed view: turned and tilted, with perspective.
    const Projector turned(View3D(), box, QSizeF(400, 300));
    EXPECT_NE(turned.project(0, 0, 100).x(), turned.project(0, 0, -100).x());
    EXPECT_NE(turned.depth(0, 0, 100), turned.depth(0, 0, -100));
    // The row of a point gives back its y.
    for (const double y : {-80.0, 0.0, 35.0, 100.0}) {
        const double row = turned.project(40, y, -60).y();
        EXPECT_NEAR(turned.yAtRow(40, -60, row), y, 1e-6);
    }
    // The box of a single point is widened, not empty.
    const Box3D b = BoxOf({{5, 5, 5}});
    EXPECT_LT(b.xmin, b.xmax);
}

TEST(CorrespondenceMap3D, DragTurnsByHundredthsOfTheChart) {
    struct Case {
        int base, moved, size, expected;
    } cases[] = {
        {336, 0, 400, 336},
        {336, 200, 400, 26},
        {336, -100, 400, 311},
        {343, 30, 300, 353},
        {10, -200, 100, 170},
        // Half a step rounds to even: 100 * 2 / 400 = 0.5 -> 0, 100 * 6 / 400 = 1.5 -> 2.
        {100, 2, 400, 100},
        {100, 6, 400, 102},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragRotation(c.base, c.moved, c.size), c.expected) << c.base << " " << c.moved;
    EXPECT_EQ(DragElevation(343, 150, 300), 33) << "moving up by half the height lifts by 50";
    EXPECT_EQ(DragElevation(343, -30, 300), 333);
}

TEST(CorrespondenceMap3D, AnimationSwingsWithinItsLimits) {
    Animation3D::rotationDirection = -1;
    Animation3D::elevationDirection = -1;
    Animation3D anim;
    anim.start();
    const auto heads = [] { return true; };
    std::vector<int> rotation, elevation;
    for (int i = 0; i < 120; ++i) {
        anim.tick(heads);
        rotation.push_back(anim.rotationOffset());
        elevation.push_back(anim.elevationOffset());
    }
    // Down to -13 first, then the limit widens to 25.
    EXPECT_EQ(rotation[12], -13);
    EXPECT_EQ(rotation[13], -12);
    EXPECT_EQ(anim.rotationLimit(), 25);
    EXPECT_EQ(rotation[25], 0);
    EXPECT_EQ(rotation[26], 1) << "back at 0 the coin picked increasing";
    EXPECT_EQ(*std::max_element(rotation.begin(), rotation.end()), 25);
    EXPECT_EQ(*std::min_element(rotation.begin(), rotation.end()), -13);
    EXPECT_EQ(elevation[24], -25);
    EXPECT_EQ(elevation[25], -24);
    for (const int e : elevation) EXPECT_LE(std::abs(e), 25);
    for (std::size_t i = 1; i < rotation.size(); ++i) EXPECT_EQ(std::abs(rotation[i] - rotation[i - 1]), 1);
    // The directions carry over to the next animation.
    const int direction = Animation3D::rotationDirection;
    anim.start();
    EXPECT_EQ(anim.rotationOffset(), 0);
    EXPECT_EQ(anim.rotationLimit(), 13);
    EXPECT_EQ(Animation3D::rotationDirection, direction);
}

TEST(CorrespondenceMap3D, LabelsFarApartInDepthDoNotPushEachOther) {
    // Two labels on the same pixel: in 2D (or close in depth) one moves; far apart in depth, neither.
    const std::vector<MapLabel> far{{100, 100, 10, 0.0}, {100, 100, 20, 40.0}};
    EXPECT_EQ(SpreadLabels(far, 12, false, 400, {}, 35.0), std::vector<int>({100, 100}));
    const std::vector<MapLabel> near{{100, 100, 10, 0.0}, {100, 100, 20, 10.0}};
    EXPECT_NE(SpreadLabels(near, 12, false, 400, {}, 35.0), std::vector<int>({100, 100}));
    EXPECT_NE(SpreadLabels(far, 12, false, 400), std::vector<int>({100, 100})) << "2D ignores depth";
}

TEST(CorrespondenceChartOptions, WallsFollowVisibleAndTransparent) {
    struct Case {
        bool visible, transparent;
        bool backClear;
        int size;
        bool transparentEnabled, dark3DEnabled;
    } cases[] = {
        {true, false, false, 2, true, true},
        {true, true, true, 0, true, false},
        // Hidden walls leave the back clear whatever "Transparent" says.
        {false, false, true, 2, false, false},
        {false, true, true, 0, false, false},
    };
    for (const Case& c : cases) {
        PCOopt::Controls ctl;
        ctl.wallVisible = c.visible;
        ctl.wallTransparent = c.transparent;
        ctl.wallDark3D = false;
        PCOopt::ChartLook look;
        PCOopt::SaveChartSetting(ctl, look);
        EXPECT_EQ(look.back.clear, c.backClear) << c.visible << c.transparent;
        for (const PCOopt::Wall& w : {look.back, look.left, look.bottom}) {
            EXPECT_EQ(w.size, c.size);
            EXPECT_EQ(w.clear, look.back.clear);
            EXPECT_FALSE(w.dark3D);
        }
        EXPECT_EQ(look.backWallBorder, c.visible);
        EXPECT_EQ(look.clipLabels, c.visible);
        const PCOopt::Enabled e = PCOopt::CheckButtons(ctl);
        EXPECT_EQ(e.wallTransparent, c.transparentEnabled);
        EXPECT_EQ(e.wallDark3D, c.dark3DEnabled);
    }
    PCOopt::Controls ctl;
    ctl.marksTransparent = true;
    EXPECT_FALSE(PCOopt::CheckButtons(ctl).marksFrame);
    EXPECT_FALSE(PCOopt::CheckButtons(ctl).marksBack);
    EXPECT_TRUE(PCOopt::CheckButtons(ctl).groupBack);
    // The chart's labels back into the controls.
    PCOopt::ChartLook look;
    look.groups.back = 0x123456;
    look.title = QStringLiteral("Mine");
    PCOopt::Controls back;
    PCOopt::LoadChartSetting(look, back);
    EXPECT_EQ(back.groupBack, 0x123456);
    EXPECT_EQ(back.titleText, QStringLiteral("Mine"));
}

TEST(CorrespondenceChartOptions, SettingsPerChartAndTheFourColours) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("kv.ini"));
    // A fresh file gives the built-in colours.
    EXPECT_EQ(PCOopt::ReadFourColors(ini), FourColors());
    EXPECT_EQ(FourColors().backFrom, 183);
    PCOopt::Controls one;
    one.marksTransparent = true;
    one.marksBack = 0x00FF00;
    one.titleText = QStringLiteral("Carte à l'œil");
    one.titleFont.bold = true;
    one.titleFont.size = 14;
    one.wallVisible = false;
    PCOopt::SaveSettings(ini, QStringLiteral("Chart1"), one);
    const FourColors mine{1, 2, 3, 4};
    PCOopt::WriteFourColors(ini, mine);
    {
        kv::rt::TIniFile file(ini);
        EXPECT_EQ(file.ReadInteger(QStringLiteral("PCOChart1"), QStringLiteral("Mark background"), -1),
                  0x00FF00);
        EXPECT_EQ(file.ReadInteger(QStringLiteral("PCO"), QStringLiteral("To 3D Back"), -1), 4);
        EXPECT_FALSE(file.SectionExists(QStringLiteral("PCOChart2")));
    }
    PCOopt::Controls read;
    PCOopt::ReadSettings(ini, QStringLiteral("Chart1"), read);
    EXPECT_TRUE(read.marksTransparent);
    EXPECT_EQ(read.marksBack, 0x00FF00);
    EXPECT_EQ(read.titleText, one.titleText);
    EXPECT_TRUE(read.titleFont.bold);
    EXPECT_EQ(read.titleFont.size, 14);
    EXPECT_FALSE(read.wallVisible);
    EXPECT_EQ(read.colors, mine);
    // The other chart keeps the controls' values as defaults.
    PCOopt::Controls other;
    other.marksBack = 0x0000FF;
    PCOopt::ReadSettings(ini, QStringLiteral("Chart2"), other);
    EXPECT_EQ(other.marksBack, 0x0000FF);
    EXPECT_FALSE(other.marksTransparent);
}

TEST(CorrespondenceChartOptions, MapSettingsReadWallsInEachMapsOrder) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("kv.ini"));
    {
        kv::rt::TIniFile file(ini);
        for (const char* section : {"COR2", "COR3"}) {
            file.WriteBool(QString::fromLatin1(section), QStringLiteral("Wall transparent"), true);
            file.WriteInteger(QString::fromLatin1(section), QStringLiteral("Wall size"), 7);
        }
        file.WriteInteger(QStringLiteral("COR3"), QStringLiteral("Point size"), 6);
    }
    PCOopt::ChartLook flat, deep;
    int points = 4;
    PCOopt::ReadMapSettings(ini, false, flat, points);
    EXPECT_EQ(points, 4) << "the point size is the 3D map's";
    PCOopt::ReadMapSettings(ini, true, deep, points);
    // 2D: the transparency first, then the size for all three walls.
    EXPECT_EQ(flat.back.size, 7);
    EXPECT_TRUE(flat.back.clear);
    // 3D: the size first, then the transparency empties the back wall.
    EXPECT_EQ(deep.back.size, 0);
    EXPECT_EQ(deep.left.size, 7);
    EXPECT_EQ(points, 6);
    // Absent keys keep the map's look; what is written reads back.
    EXPECT_EQ(flat.codes.font, PCOopt::ChartLook().codes.font);
    deep.groups.back = 0x00FFFF;
    deep.groups.font.bold = true;
    deep.groups.font.height = 0;
    deep.groups.font.size = 18;
    deep.color = 0x112233;
    PCOopt::WriteMapSettings(ini, true, deep, points);
    PCOopt::ChartLook back;
    int size = 4;
    PCOopt::ReadMapSettings(ini, true, back, size);
    EXPECT_EQ(back.groups.back, 0x00FFFF);
    EXPECT_TRUE(back.groups.font.bold);
    EXPECT_EQ(back.groups.font.size, 18);
    EXPECT_EQ(back.color, 0x112233);
    EXPECT_EQ(size, 6);
}

// Two rows of the same profile have the same place on the map: their labels are moved apart
// until each one's centre is free; labels that only touch stay where they are.
TEST(PcoLabels, CoincidentLabelsAreMovedApartAndOthersStay) {
    const QRectF paris(100, 50, 40, 10), madrid(98, 50, 44, 10), rome(100, 50, 36, 10);
    const QRectF apart(300, 50, 40, 10), touching(130, 57, 40, 10);
    const struct {
        const char* what;
        std::vector<QRectF> in, out;
    } cases[] = {
        {"two on one place", {paris, madrid}, {paris, madrid.translated(0, 10)}},
        {"three on one place", {paris, madrid, rome}, {paris, madrid.translated(0, 10), rome.translated(0, -10)}},
        {"apart", {paris, apart}, {paris, apart}},
        {"touching at a corner", {paris, touching}, {paris, touching}},
        {"one", {paris}, {paris}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Pco::SeparateCoincidentLabels(c.in), c.out) << c.what;
    // However many share a place, each ends with a free centre.
    const std::vector<QRectF> many = Pco::SeparateCoincidentLabels(std::vector<QRectF>(12, paris));
    for (size_t i = 0; i < many.size(); ++i)
        for (size_t j = 0; j < i; ++j) EXPECT_FALSE(many[j].contains(many[i].center())) << i << " " << j;
}

}  // namespace

}  // namespace pco_maps_test
