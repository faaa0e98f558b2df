// The concept maps without a window: the wheel's turn, the points, bubbles and links of both maps,
// the seed history, the knob's angles and keys, the map chart's layout and hit test, and the map
// options with their stored settings.

#include "multivariate/maps/ConceptMap.h"
#include "multivariate/maps/KnobGeometry.h"
#include "multivariate/maps/MapChart.h"
#include "multivariate/maps/MapChartOptions.h"
#include "multivariate/numeric/MDS.h"
#include "platform/runtime/IniFiles.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace concept_map_test {

namespace {

// Builds a matrix from literal rows. SetVal counts from 1, hence the i + 1 and k + 1. The column
// count comes from the first row alone, so there must be at least one row and no later row may be
// longer than the first.
Ordixdyn::T2dMatrix Configuration(const std::vector<std::vector<double>>& rows) {
    Ordixdyn::T2dMatrix m(int(rows.size()), int(rows[0].size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t k = 0; k < rows[i].size(); ++k) m.SetVal(int(i + 1), int(k + 1), rows[i][k]);
    return m;
}

// The frequencies are chosen for bubbles sized by the square root of the share of the largest: 4,
// 1 and 0 give factors 1, 0.5 and 0. Cluster 1 is red and any other cluster blue, so the colour of
// a built point tells which cluster number it was given.
ConceptMap::Items ThreeItems() {
    ConceptMap::Items items;
    items.labels = {"Fear", "Joy", "Calm"};
    items.frequency = {4, 1, 0};
    items.cluster = {1, 2, 1};
    items.color = [](int cluster) {
        return cluster == 1 ? kv::chart::RGBColor(255, 0, 0) : kv::chart::RGBColor(0, 0, 255);
    };
    return items;
}

// The rows fit a clockwise turn, X = x cos w + y sin w and Y = y cos w - x sin w: at 90 the point
// (1, 0) goes to (0, -1) and (0, 1) goes to (1, 0). Two different points are tried at 90 because
// one alone could not tell a turn from a mirroring.
TEST(ConceptMapTurn, WheelPositionsTurnThePlane) {
    struct Case {
        int wheel;
        double x, y, X, Y;
    } cases[] = {
        {0, 0.3, -0.4, 0.3, -0.4}, {180, 0.3, -0.4, -0.3, 0.4},  // the start position shows the half turn
        {90, 1, 0, 0, -1},         {270, 1, 0, 0, 1},           {90, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        const QPointF t = ConceptMap::Turn(c.x, c.y, c.wheel);
        EXPECT_NEAR(t.x(), c.X, 1e-12) << c.wheel;
        EXPECT_NEAR(t.y(), c.Y, 1e-12) << c.wheel;
    }
}

TEST(ConceptMapPoints, PlaneMapTurnsColoursAndSizesEachItem) {
    // The three items lie at distances 1, 1 and 0.5 from the origin, so the largest radius is 1.
    // The wheel at 180 negates both coordinates, which is why (0.6, 0.8) is expected at (-0.6,
    // -0.8).
    const auto config = Configuration({{0.6, 0.8}, {-1, 0}, {0, 0.5}});
    const ConceptMap::Plane plane = ConceptMap::Build2D(config, ThreeItems(), 180, 0.2);
    ASSERT_EQ(plane.points.size(), 3u);
    EXPECT_NEAR(plane.maxRadius, 1.0, 1e-12) << "the largest distance before the turn";
    EXPECT_EQ(plane.points[0].label, "Fear");
    EXPECT_NEAR(plane.points[0].x, -0.6, 1e-12);
    EXPECT_NEAR(plane.points[0].y, -0.8, 1e-12);
    EXPECT_EQ(plane.points[1].color, kv::chart::RGBColor(0, 0, 255));
    EXPECT_NEAR(plane.points[0].radius, 0.2, 1e-12) << "the most frequent item gets the full factor";
    // Frequency 1 against the largest, 4, gives sqrt(0.25) = 0.5 and so a radius of 0.1. With the
    // root it is the bubble's area, not its radius, that is proportional to the frequency.
    EXPECT_NEAR(plane.points[1].radius, 0.2 * std::sqrt(0.25), 1e-12);
    EXPECT_DOUBLE_EQ(plane.points[2].radius, 0.0);
}

TEST(ConceptMapPoints, BoxMapRoundsTheFirstAndThirdCoordinatesOnly) {
    // Coordinates are multiplied by 100. 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are
    // true ties and show the rounding to even; a decimal such as 0.565 would not be a reliable
    // tie. The second coordinate has extra digits to show that it stays unrounded.
    const auto config = Configuration({{0.125, 0.56789, 0.375}, {1, 0, 0.5}, {0, 0, 0}});
    const std::vector<MapChart::Point> pts = ConceptMap::Build3D(config, ThreeItems(), 0, 0.2);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_DOUBLE_EQ(pts[0].x, 12) << "12.5 rounds to the even neighbour";
    EXPECT_NEAR(pts[0].y, 56.789, 1e-9);
    EXPECT_DOUBLE_EQ(pts[0].z, 38) << "37.5 rounds to the even neighbour";
    EXPECT_DOUBLE_EQ(pts[1].z, 50);
    // The box map's bubble radius is the size factor times 60 for the most frequent item, here 12,
    // where the plane map uses the factor itself.
    EXPECT_NEAR(pts[0].radius, 0.2 * 60, 1e-12);
    // A plane configuration has no box map.
    EXPECT_TRUE(ConceptMap::Build3D(Configuration({{1, 2}}), ThreeItems(), 0, 0.2).empty());
}

// The rows fit width = 1 + round((v - p) / ((100 - p) / 5)) for v above p, and 0 otherwise. With p
// = 50 one step is 10 wide, so v = 75 gives 1 + round(2.5) = 3 and v = 100 gives 6. At p = 100 the
// step would be zero, so the comparison has to come before the division. A thin link has width 1
// whatever its strength.
TEST(ConceptMapLinks, WidthFollowsStrengthAboveTheTrackBar) {
    struct Case {
        double v;
        int p;
        bool thin;
        int width;
    } cases[] = {
        {100, 100, false, 0},                      // track bar at 100: never a link
        {50, 50, false, 0},                        // equal is not above
        {51, 50, false, 1},   {60, 50, false, 2},  // (10 / 10) rounds to 1
        {75, 50, false, 3},                        // 2.5 rounds to the even 2, plus one
        {100, 50, false, 6},  {100, 0, false, 6}, {100, 0, true, 1}, {10, 0, true, 1}, {0, 0, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConceptMap::LinkWidth(c.v, c.p, c.thin), c.width) << c.v << " over " << c.p;
}

TEST(ConceptMapLinks, PairsAreScaledBetweenTheSmallestAndLargestSimilarity) {
    // Similarities 0.2 (0-1), 0.6 (0-2), 1.0 (1-2) over the range 0.2 to 1.0.
    const double s[3][3] = {{1, 0.2, 0.6}, {0.2, 1, 1.0}, {0.6, 1.0, 1}};
    // The callback hands the similarity back through v and says by its result whether v may be
    // used. A caller must look at the result first, since a false return leaves v untouched.
    auto sim = [&](int i, int j, double& v) {
        v = s[i][j];
        return true;
    };
    // Scaled to 0..100 over the range 0.2 to 1.0, the similarities become 0, 50 and 100. The track
    // bar at 40 drops the first pair, and the other two come out in the order of the pairs, 0-2
    // before 1-2.
    const auto links = ConceptMap::Links(3, sim, 0.2, 1.0, 40, false);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].a, 0);
    EXPECT_EQ(links[0].b, 2);
    EXPECT_EQ(links[0].width, 1 + 1) << "v = 50: round(10 / 12) = 1";
    EXPECT_EQ(links[1].width, 6);
    EXPECT_EQ(links[1].color, kv::chart::RGBColor(0x55, 0x55, 0x55));
    EXPECT_TRUE(ConceptMap::Links(3, sim, 0.2, 1.0, 100, false).empty());
    // An unreadable pair is skipped; equal ends give no strength at all.
    auto unreadable = [](int, int, double&) { return false; };
    EXPECT_TRUE(ConceptMap::Links(3, unreadable, 0, 1, 0, false).empty());
    // With both ends at 0.5 the range is zero and the scaling would divide by it, so no link may
    // come out even with the track bar at 0.
    EXPECT_TRUE(ConceptMap::Links(3, sim, 0.5, 0.5, 0, false).empty());
}

TEST(ConceptMapTexts, ResultProgressAndSeedLines) {
    // The decimal sign may be a comma or a point, so commas are replaced before comparing. The
    // second argument is the correlation itself and is squared for the text: 0.5 shows as 0.2500.
    EXPECT_EQ(ConceptMap::StressText(0.123456, 0.5).replace(u',', u'.'),
              QStringLiteral("Stress = 0.12346    R\u00B2 = 0.2500"));
    EXPECT_EQ(ConceptMap::SeedLine(2, 0.1, 1234).replace(u',', u'.'),
              QStringLiteral("2D - Stress: 0.10000000  Seed: 1234"));
    EXPECT_EQ(ConceptMap::ProgressText(0.5, 3, 20).replace(u',', u'.'),
              QStringLiteral(" Stress = 0.500     Iteration = 20"));
    // The seed is read with its sign, and a line that holds no seed gives 0 instead of failing.
    EXPECT_EQ(ConceptMap::SeedOfLine(QStringLiteral("3D - Stress: 0.1  Seed: -77")), -77);
    EXPECT_EQ(ConceptMap::SeedOfLine(QStringLiteral("nothing")), 0);
    // A set flag makes a redraw due at once, even at 0. Without it the value must reach 260, and
    // the limit itself counts.
    EXPECT_TRUE(ConceptMap::RedrawDue(true, 0));
    EXPECT_FALSE(ConceptMap::RedrawDue(false, 259));
    EXPECT_TRUE(ConceptMap::RedrawDue(false, 260));
}

TEST(ConceptMapSeeds, HistoryKeepsRandomRunsOnceAndSorted) {
    QStringList history;
    EXPECT_FALSE(ConceptMap::AddSeedHistory(history, QStringLiteral("2D - Stress: 0.2  Seed: 5"), false))
        << "a classical run leaves no line";
    EXPECT_TRUE(ConceptMap::AddSeedHistory(history, QStringLiteral("2D - Stress: 0.2  Seed: 5"), true));
    EXPECT_FALSE(ConceptMap::AddSeedHistory(history, QStringLiteral("2D - Stress: 0.2  Seed: 5"), true));
    EXPECT_TRUE(ConceptMap::AddSeedHistory(history, QStringLiteral("2D - Stress: 0.1  Seed: 9"), true));
    // The line added last stands first because the list is sorted, not kept in order of arrival.
    // With the same leading text, the line with the lower stress sorts ahead. The repeated line
    // was refused, so it appears once.
    EXPECT_EQ(history, QStringList({"2D - Stress: 0.1  Seed: 9", "2D - Stress: 0.2  Seed: 5"}));
}

TEST(ConceptMapSeeds, TheSeedOfAHistoryLineReproducesTheMap) {
    // Four items on a line with a fifth aside: a random start, whose seed is shown, reproduces
    // the same configuration when given again.
    const int n = 5;
    const double pos[n][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1.5, 1}};
    // Builds the full symmetric matrix of straight-line distances, anew for each run, so that
    // nothing the first run might do to its input can reach the second.
    auto proximities = [&] {
        Ordixdyn::T2dMatrix d(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                d.SetVal(i + 1, j + 1, std::hypot(pos[i][0] - pos[j][0], pos[i][1] - pos[j][1]));
        return d;
    };
    TMDS first;
    // The seed is left unset here. The run reports the one it took in UsedSeed, and that is what
    // goes into the history line.
    first.Scale = 1;
    auto d1 = proximities();
    first.ComputeMDS(d1, 2, 1e-6, 50);
    QStringList history;
    ConceptMap::AddSeedHistory(history, ConceptMap::SeedLine(2, first.Stress, first.UsedSeed), true);
    TMDS again;
    again.Scale = 1;
    // The seed makes the whole round trip through text: UsedSeed, SeedLine, the history,
    // SeedOfLine and back into Seed. Both runs must also share the scale, dimensions, tolerance
    // and iteration limit, or equal seeds would not give equal maps.
    again.Seed = ConceptMap::SeedOfLine(history.value(0));
    auto d2 = proximities();
    again.ComputeMDS(d2, 2, 1e-6, 50);
    // Both configurations are dereferenced below, so the assertion has to stop the test if either
    // is empty.
    ASSERT_TRUE(first.Configuration && again.Configuration);
    for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= 2; ++k)
            EXPECT_DOUBLE_EQ(first.Configuration->GetVal(i, k), again.Configuration->GetVal(i, k));
}

TEST(ConceptMapFlip, AxesTurnOverAfterTheWheel) {
    auto c = Configuration({{1, 2, 3}});
    // The matrix is changed in place. At wheel 0 only the cyclic shift of the columns remains: the
    // second moves to first, the third to second and the first to third.
    ConceptMap::FlipAxes(c, 0);
    EXPECT_DOUBLE_EQ(c.GetVal(1, 1), 2);
    EXPECT_DOUBLE_EQ(c.GetVal(1, 2), 3);
    EXPECT_DOUBLE_EQ(c.GetVal(1, 3), 1);
    auto d = Configuration({{1, 2, 3}});
    // The order of the two steps shows here: the wheel first turns (1, 2, 3) into (-1, -2, 3),
    // then the shift gives (-2, 3, -1). Shifting first would have turned 2 and 3 instead and left
    // 1 positive.
    ConceptMap::FlipAxes(d, 180);
    EXPECT_NEAR(d.GetVal(1, 1), -2, 1e-12);
    EXPECT_NEAR(d.GetVal(1, 3), -1, 1e-12);
}

TEST(KnobAngles, TheSweepRunsFromLowerLeftToLowerRight) {
    KnobGeometry::Knob k;
    // The arguments are position, minimum and maximum. The sweep covers 300 degrees, from 240 down
    // to -60, so angle 90 is half way: 150 / 300 * 359 = 179.5, rounded to 180.
    k.setParams(180, 0, 359);
    EXPECT_EQ(k.positionForAngle(240), 0);
    EXPECT_EQ(k.positionForAngle(-60), 359);
    EXPECT_EQ(k.positionForAngle(90), 180);
    k.setPosition(0);
    EXPECT_EQ(k.indicatorAngle(), 240);
    k.setPosition(359);
    EXPECT_EQ(k.indicatorAngle(), -60);
    // Min = Max stays at Min whatever the mouse does.
    KnobGeometry::Knob flat;
    // An empty range makes the step per position zero, and dividing by it would give no usable
    // position, so the knob must answer with its minimum.
    flat.setParams(5, 5, 5);
    EXPECT_DOUBLE_EQ(flat.angleStep(), 0);
    EXPECT_EQ(flat.positionForAngle(-60), 5);
    EXPECT_EQ(flat.positionForAngle(100), 5);
}

TEST(KnobAngles, MouseAnglesAroundTheCentreWithTheDeadZone) {
    // Screen y grows downwards, so y = 0 lies above the centre (10, 10). The 60 degrees around
    // straight below belong to no position, and an angle there goes to the nearer end: (11, 20)
    // lies at about -84 and becomes -60, (9, 20) at about 264 becomes 240. Straight below itself
    // goes to 240.
    struct Case {
        double x, y;
        int angle;
    } cases[] = {
        {20, 10, 0},                  // right
        {10, 0, 90},                  // straight above
        {10, 20, 240},                // straight below
        {0, 10, 180},                 // left
        {0, 0, 135},                  // upper left
        {0, 20, 225},                 // lower left
        {11, 20, -60},                // just right of straight below: the dead zone's edge
        {20, 20, -45}, {9, 20, 240},  // just left of straight below
    };
    for (const Case& c : cases)
        EXPECT_EQ(KnobGeometry::MouseAngle(10, 10, c.x, c.y), c.angle) << c.x << "," << c.y;
}

TEST(KnobParameters, PositionsClampAndKeysStep) {
    KnobGeometry::Knob k;
    k.setParams(500, 0, 359);
    EXPECT_EQ(k.position(), 359);
    // The result of key tells whether the position changed, which is why Down at the minimum
    // returns false.
    EXPECT_TRUE(k.key(KnobGeometry::Knob::Key::Home));
    EXPECT_EQ(k.position(), 0);
    EXPECT_FALSE(k.key(KnobGeometry::Knob::Key::Down)) << "already at Min";
    k.key(KnobGeometry::Knob::Key::PageUp);
    EXPECT_EQ(k.position(), 10);
    k.key(KnobGeometry::Knob::Key::End);
    EXPECT_EQ(k.position(), 359);
    // With Min above Max a position above Min becomes Max, one below Max becomes Min.
    KnobGeometry::Knob crossed;
    crossed.setParams(50, 40, 20);
    EXPECT_EQ(crossed.position(), 20);
    crossed.setParams(10, 40, 20);
    EXPECT_EQ(crossed.position(), 40);
}

MapChart::Model ThreePointModel(bool threeD) {
    MapChart::Model m;
    m.threeD = threeD;
    // Colours hold red in the low byte, so A is red, B green and C blue. C sits at the origin,
    // which is the centre of the range as well as the point a turned box leaves in place; the
    // layout and drawing tests rely on both.
    m.points = {{"A", -1, -1, -1, 0xFF, 0.1}, {"B", 1, 1, 1, 0xFF00, 0.2}, {"C", 0, 0, 0, 0xFF0000, 0.05}};
    m.range = QRectF(QPointF(-2, -2), QPointF(2, 2));
    return m;
}

TEST(MapChartLayout, PlanePointsLandWhereTheRangeSaysAndHitsFindThem) {
    MapChart::Model m = ThreePointModel(false);
    const MapChart::Layout l = MapChart::ComputeLayout(m, QSizeF(416, 416));
    EXPECT_EQ(l.plot, QRectF(8, 8, 400, 400));
    // The plot is 400 pixels for 4 units, so a unit is 100 pixels. A at (-1, -1) lies one unit
    // from the left and bottom edges: x = 8 + 100 = 108 and y = 408 - 100 = 308.
    EXPECT_NEAR(l.at[0].x(), 108, 1e-9);
    EXPECT_NEAR(l.at[0].y(), 308, 1e-9) << "y grows upwards";
    EXPECT_NEAR(l.at[2].x(), 208, 1e-9);
    EXPECT_EQ(l.HitTest(QPointF(109, 307)), 0);
    EXPECT_EQ(l.HitTest(l.labels[1].center()), 1) << "the label is part of its point";
    EXPECT_EQ(l.HitTest(QPointF(10, 400)), -1);
    const QPointF back = MapChart::ScreenToPlane(m.range, l.plot, l.at[1]);
    EXPECT_NEAR(back.x(), 1, 1e-12);
    EXPECT_NEAR(back.y(), 1, 1e-12);
    // Bubbles take their radius in units of the vertical axis: 0.2 of a 4-unit range on 400 pixels.
    m.bubbles = true;
    const MapChart::Layout b = MapChart::ComputeLayout(m, QSizeF(416, 416));
    EXPECT_NEAR(b.radiusPx[1], 20, 1e-9);
    // A point outside a zoomed range is clipped and cannot be hit.
    m.range = QRectF(QPointF(-0.5, -0.5), QPointF(0.5, 0.5));
    const MapChart::Layout z = MapChart::ComputeLayout(m, QSizeF(416, 416));
    // The point keeps its computed position while being marked as not shown, so the hit test must
    // check the mark: asking at that very position has to find nothing.
    EXPECT_FALSE(z.shown[0]);
    EXPECT_TRUE(z.shown[2]);
    EXPECT_EQ(z.HitTest(z.at[0]), -1);
}

TEST(MapChartLayout, BoxPointsAreDrawnFarFirstAndFollowTheView) {
    MapChart::Model m = ThreePointModel(true);
    const MapChart::Layout l = MapChart::ComputeLayout(m, QSizeF(400, 400));
    ASSERT_EQ(l.order.size(), 3u);
    // The order holds point indices, and depth is looked up through it. A greater depth is farther
    // away and is drawn earlier, so nearer points cover farther ones; equal depths are allowed.
    for (std::size_t i = 1; i < l.order.size(); ++i)
        EXPECT_GE(l.depth[std::size_t(l.order[i - 1])], l.depth[std::size_t(l.order[i])]);
    m.view.rotation += 90;
    const MapChart::Layout turned = MapChart::ComputeLayout(m, QSizeF(400, 400));
    EXPECT_GT(std::abs(turned.at[0].x() - l.at[0].x()) + std::abs(turned.at[0].y() - l.at[0].y()), 1.0);
    EXPECT_NEAR(turned.at[2].x(), l.at[2].x(), 1e-9) << "the centre stays";
}

TEST(MapChartRender, ImagesShowPointsLinksAndWalls) {
    MapChart::Model m = ThreePointModel(false);
    // Labels are turned off so that their text and boxes cannot cover the pixels sampled below.
    m.pointLook.marks.visible = false;
    m.pointLook.style = MapChart::Marker::Square;
    m.pointLook.size = 10;
    m.links = {{0, 1, 3, kv::chart::RGBColor(0x55, 0x55, 0x55)}};
    MapChart::Layout l;
    const QImage image = MapChart::Render(m, QSize(416, 416), &l);
    EXPECT_EQ(image.size(), QSize(416, 416));
    EXPECT_EQ(image.pixelColor(l.at[2].toPoint()), QColor(0, 0, 255)) << "C is blue (red in the high byte)";
    // The middle of the link is (208, 208), exactly where C is drawn. A step of (20, -20) runs
    // along the link from A to B, so the sample stays on the line but clears C's marker of size
    // 10.
    const QPointF mid = (l.at[0] + l.at[1]) / 2 + QPointF(20, -20);
    const QColor onLink = image.pixelColor(mid.toPoint());
    // The limit lies well above 0x55 to leave room for a line pixel blended with the white
    // background. Equal red and blue then shows that the pixel is grey and not part of a coloured
    // marker.
    EXPECT_LT(onLink.red(), 0xC0) << "the link is drawn in dark grey";
    EXPECT_EQ(onLink.red(), onLink.blue());
    EXPECT_EQ(image.pixelColor(400, 20), QColor(Qt::white));
    MapChart::Model box = ThreePointModel(true);
    box.frame.wallsVisible = true;
    // The two renderings differ only in the wall setting, so any difference between the images
    // comes from the walls.
    const QImage withWalls = MapChart::Render(box, QSize(300, 300));
    box.frame.wallsVisible = false;
    const QImage without = MapChart::Render(box, QSize(300, 300));
    EXPECT_NE(withWalls, without);
}

TEST(MapChartOptionsRules, ControlsApplyToTheSeriesShown) {
    MapChart::Model m;
    MapChartOptions::Controls c;
    MapChartOptions::LoadChartSetting(m, false, c);
    EXPECT_EQ(c.style, int(MapChart::Marker::DownTriangle));
    c.style = 4;
    c.size = 12;
    c.transparency = 55;
    c.shadow = true;
    c.wallsVisible = false;
    c.wallsTransparent = false;
    // The last argument picks the series: false writes to pointLook, true to bubbleLook. Which of
    // the controls are taken also depends on the map: the plane map takes the transparency and
    // ignores the shadow, the box map does the reverse.
    MapChartOptions::SaveChartSetting(c, m, false);
    EXPECT_EQ(m.pointLook.style, MapChart::Marker::Diamond);
    EXPECT_EQ(m.pointLook.size, 12);
    EXPECT_EQ(m.pointLook.transparency, 55) << "the plane map takes the transparency";
    EXPECT_FALSE(m.pointLook.shadow) << "shadows belong to the box map";
    EXPECT_TRUE(m.frame.wallsClear) << "hidden walls are clear even when not transparent";
    EXPECT_FALSE(m.frame.clipPoints);
    MapChart::Model box;
    box.threeD = true;
    // A value other than the 55 in the controls, so that an overwritten transparency would be
    // noticed.
    box.bubbleLook.transparency = 20;
    MapChartOptions::SaveChartSetting(c, box, true);
    EXPECT_TRUE(box.bubbleLook.shadow);
    EXPECT_EQ(box.bubbleLook.transparency, 20);
    EXPECT_EQ(box.pointLook.size, 6) << "the other series keeps its look";
    // A marker value outside the list falls back to the first entry, so a bad value still selects
    // something.
    EXPECT_EQ(MapChartOptions::StyleEntry(MapChart::Marker(42)), 0);
}

TEST(MapChartOptionsRules, StoredSettingsRoundTripPerChartAndSeries) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    MapChartOptions::Controls fresh;
    // Both fields start with values that are not the defaults, so the checks show that reading
    // replaces them when the settings file holds nothing, instead of leaving them as they were.
    fresh.transparency = 7;
    fresh.bubbleSize = 3;
    MapChartOptions::ReadStoredSettings(ini, QStringLiteral("Chart1"), 0, fresh);
    EXPECT_EQ(fresh.transparency, 30) << "the default when nothing is stored";
    EXPECT_EQ(fresh.bubbleSize, 20);
    MapChartOptions::Controls c;
    c.style = 7;
    c.size = 9;
    c.title = QStringLiteral("Carte é");
    c.showTitle = true;
    c.bubbleSize = 35;
    c.marksFont.name = QStringLiteral("Serif");
    c.marksFont.bold = true;
    ASSERT_TRUE(MapChartOptions::WriteStoredSettings(ini, QStringLiteral("Chart2"), 1, c));
    MapChartOptions::Controls back;
    MapChartOptions::ReadStoredSettings(ini, QStringLiteral("Chart2"), 1, back);
    EXPECT_EQ(back.style, 7);
    EXPECT_EQ(back.size, 9);
    EXPECT_EQ(back.title, QStringLiteral("Carte é"));
    EXPECT_TRUE(back.showTitle);
    EXPECT_EQ(back.bubbleSize, 35);
    EXPECT_EQ(back.marksFont.name, QStringLiteral("Serif"));
    EXPECT_TRUE(back.marksFont.bold);
    // Reads the file directly to pin down where things are stored. The look of a series goes into
    // a section named after the chart and the series number, while the bubble size goes into the
    // chart's own section. The fallback 0 differs from both expected values, so a missing key
    // cannot pass.
    kv::rt::TIniFile raw(ini);
    EXPECT_EQ(raw.ReadInteger(QStringLiteral("Chart2_1"), QStringLiteral("Point size"), 0), 9);
    EXPECT_EQ(raw.ReadInteger(QStringLiteral("Chart2"), QStringLiteral("Bubble size"), 0), 35);
    // The other series of that chart reads its own section.
    MapChartOptions::Controls other;
    MapChartOptions::ReadStoredSettings(ini, QStringLiteral("Chart2"), 0, other);
    EXPECT_EQ(other.style, 0);
}

}  // namespace

}  // namespace concept_map_test

// "Keep cluster structure" on the maps: the plane map is scaled from the distances as the option
// leaves them. Six items on a line, two clusters {1,2,3} and {4,5,6}: kept together, the spread of
// a cluster shrinks against the gap between the clusters; with one cluster, or the option off,
// the map is the one of the plain distances.
TEST(ConceptMapKeepClusters, TheOptionDrawsClustersCloserOnThePlaneMap) {
    const int n = 6;
    const double x[n] = {0, 1, 2, 3, 4, 5};
    std::vector<double> distance;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) distance.push_back(std::abs(x[i] - x[j]));
    // The cluster list is counted from 1 like the matrices, so entry 0 is only a filler and the
    // list has n + 1 entries. The distances above are a plain row-by-row list counted from 0.
    const std::vector<int> twoClusters = {0, 1, 1, 1, 2, 2, 2};
    const std::vector<int> oneCluster = {0, 1, 1, 1, 1, 1, 1};
    // Mean distance on the map within a cluster, over the mean distance between the clusters.
    auto spreadOverGap = [&](const std::vector<int>& colors, int clusters, bool keep) {
        Ordixdyn::T2dMatrix d = ConceptMap::MapDistances(distance, n, colors, clusters, keep);
        TMDS mds;
        mds.Scale = 1;
        // A classical start takes no random seed, so the ratios of separate runs can be compared
        // to within 1e-6.
        mds.ClassicalStart = true;
        mds.ComputeMDS(d, 2, 1e-6, 100);
        // ASSERT_TRUE returns without a value and so cannot be used in a lambda that returns a
        // number. The check is therefore an EXPECT followed by an early return.
        EXPECT_TRUE(mds.Configuration);
        if (!mds.Configuration) return 0.0;
        double within = 0, between = 0;
        int nw = 0, nb = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j) {
                const double dx = mds.Configuration->GetVal(i, 1) - mds.Configuration->GetVal(j, 1);
                const double dy = mds.Configuration->GetVal(i, 2) - mds.Configuration->GetVal(j, 2);
                const double dist = std::hypot(dx, dy);
                // Pairs are sorted by the two-cluster list whichever list the run was given.
                // Sorted by the single cluster, no pair would lie between clusters and the
                // division by nb below would fail. This way there are always 6 pairs within and 9
                // between.
                if (twoClusters[std::size_t(i)] == twoClusters[std::size_t(j)]) {
                    within += dist;
                    ++nw;
                } else {
                    between += dist;
                    ++nb;
                }
            }
        // Dividing one mean by the other removes the overall size of the map, so only its shape is
        // compared. On the plain line it would be (8 / 6) / 3, about 0.44.
        return (within / nw) / (between / nb);
    };
    const double plain = spreadOverGap(twoClusters, 2, false);
    const struct {
        const char* name;
        std::vector<int> colors;
        int clusters;
        bool keep;
        bool closer;  // the clusters end up tighter than on the plain map
    } rows[] = {
        {"option off", twoClusters, 2, false, false},
        {"two clusters kept", twoClusters, 2, true, true},
        {"one cluster: nothing to keep", oneCluster, 1, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const double ratio = spreadOverGap(row.colors, row.clusters, row.keep);
        if (row.closer)
            EXPECT_LT(ratio, plain * 0.95);
        else
            EXPECT_NEAR(ratio, plain, 1e-6);
    }
    // The distances themselves: within a cluster times 0.9, capped at 0.9 times the mean distance
    // between clusters (here 3); between clusters times 1.1.
    const Ordixdyn::T2dMatrix kept = ConceptMap::MapDistances(distance, n, twoClusters, 2, true);
    // The pairs 1-2 and 1-3 lie 1 and 2 apart, giving 0.9 and 1.8, both below the cap of 0.9 * 3 =
    // 2.7, so the cap does not come into play. Across the gap, 3-4 grows from 1 to 1.1 and 1-6
    // from 5 to 5.5.
    EXPECT_DOUBLE_EQ(kept.GetVal(1, 2), 0.9);
    EXPECT_DOUBLE_EQ(kept.GetVal(1, 3), 1.8);
    EXPECT_DOUBLE_EQ(kept.GetVal(3, 4), 1.1);
    EXPECT_DOUBLE_EQ(kept.GetVal(1, 6), 5.5);
}
