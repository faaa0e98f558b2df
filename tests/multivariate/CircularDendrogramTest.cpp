#include "multivariate/clusterviews/CircularDendrogram.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <set>

namespace circular_dendrogram_test {

namespace {

using namespace CircularDendrogram;

// Text measures that do not depend on the installed fonts: "Hg" is s + 2 high, a character
// s / 2 wide.
Measure fixedMeasure() {
    Measure m;
    m.lineHeight = [](int s) { return s + 2; };
    m.textWidth = [](const QString& t, int s, bool bold) { return int(t.size()) * s / 2 + (bold ? 1 : 0); };
    m.labelWidth = [](const QString& t, int px, bool bold) { return int(t.size()) * px / 2 + (bold ? 1 : 0); };
    return m;
}

KMisc::TColor paletteColor(int cluster) {
    static const KMisc::TColor colors[] = {KMisc::RGBColor(255, 0, 0), KMisc::RGBColor(0, 128, 0),
                                           KMisc::RGBColor(0, 0, 255)};
    return colors[(cluster - 1 + 3) % 3];
}

// Four items in leaf order: A and B join first, then C and D, then both pairs.
const QStringList kMap{"4", "A", "B", "C", "D", "1 2", "3 4", "1 3"};
const QStringList kOrder{"A\tB\t0.900", "C\tD\t0.800", "A\tC\t0.300"};

QStringList manyItems(int n) {
    QStringList map{QString::number(n)};
    for (int i = 1; i <= n; ++i) map << QStringLiteral("item%1").arg(i);
    return map;
}

int expectedSearchSize(int n, int D, int L, int longest) {
    for (int s = 4; s <= 50; ++s)
        if (double(n) * (s + 2) > 1.3 * L || longest * s / 2 > D / 4) return s;
    return 51;
}

}  // namespace

TEST(CircularLoading, ClustersAreRunsOfTheReplayedMerges) {
    struct Case {
        int clusters;
        std::vector<int> expected;
    };
    for (const Case& c : std::vector<Case>{{1, {1, 1, 1, 1}}, {2, {1, 1, 2, 2}}, {3, {1, 1, 2, 3}}, {4, {1, 2, 3, 4}}}) {
        const Clustering cl = Load(kMap, 1, c.clusters, kOrder);
        EXPECT_EQ(cl.items, (QStringList{"A", "B", "C", "D"}));
        EXPECT_EQ(cl.cluster, c.expected) << c.clusters << " clusters";
        EXPECT_EQ(cl.highlight, NoHighlight());
        EXPECT_EQ(cl.agglomeration, kOrder);
    }
    // Runs shorter than the minimum are left out.
    const Clustering two = Load(kMap, 2, 3, kOrder);
    EXPECT_EQ(two.items, (QStringList{"A", "B"}));
}

TEST(CircularLoading, BadInputIsToldAndSkipped) {
    QStringList messages;
    const Clustering none = Load({"four", "A"}, 1, 1, kOrder, &messages);
    EXPECT_EQ(none.n(), 0);
    EXPECT_EQ(messages, QStringList{"four\nA"});
    messages.clear();
    const Clustering skipped = Load(kMap, 1, 1, {"A\tZed\t0.500", "A\tB\t0.900", "C\tD\t0.800", "A\tC\t0.2"}, &messages);
    EXPECT_EQ(messages, QStringList{"A\tZed\t0.500"});
    EXPECT_EQ(skipped.cluster, (std::vector<int>{1, 1, 1, 1}));
    // The map list is cut to n names.
    EXPECT_EQ(Load({"2", "A", "B", "C"}, 1, 1, {}).items, (QStringList{"A", "B"}));
}

TEST(CircularHighlight, TextsUseTheUnitSeparator) {
    const QString text = HighlightOf({"A;x", "B"});
    EXPECT_EQ(text, QStringLiteral("\x1F" "A;x\x1F" "B\x1F"));
    EXPECT_EQ(HighlightedNames(text), (QStringList{"A;x", "B"}));
    EXPECT_TRUE(HighlightedNames(NoHighlight()).isEmpty());
    Clustering c = Load(kMap, 1, 2, kOrder);
    c.highlight = HighlightOf({"A", "B"});
    EXPECT_TRUE(c.highlighted(0));
    EXPECT_FALSE(c.highlighted(2));
}

TEST(CircularLayout, GeometryFontSearchAndLabels) {
    const Clustering c = Load(kMap, 1, 1, kOrder);
    const Layout lay = LayoutCircle(c, {}, 600, 400, fixedMeasure(), paletteColor);
    EXPECT_EQ(lay.D, 380);
    EXPECT_EQ(lay.cx, 300);
    EXPECT_EQ(lay.cy, 200);
    EXPECT_EQ(lay.R0, int(std::nearbyint(380 / 2.7)));
    EXPECT_EQ(lay.L, int(std::nearbyint(lay.R0 * 2 * 3.14159265359 * 2)));
    const int s = expectedSearchSize(4, lay.D, lay.L, 1);
    EXPECT_EQ(lay.fontSize, s);
    EXPECT_EQ(lay.R, int(std::nearbyint((lay.D - lay.labelWidth) / 2.1)));
    ASSERT_EQ(lay.labels.size(), 4);
    // Leaves at 0, 90, 180 and 270 degrees; the one at 180 reads left to right (turned back).
    EXPECT_EQ(lay.labels[0].escapement, 0);
    EXPECT_EQ(lay.labels[1].escapement, 900);
    EXPECT_EQ(lay.labels[2].escapement, 0);
    EXPECT_EQ(lay.labels[3].escapement, 2700);
    EXPECT_EQ(lay.labels[0].pos, PointAt(lay.cx, lay.cy, lay.R, 0));
    EXPECT_EQ(lay.labels[2].pos, PointAt(lay.cx, lay.cy, 1 * s / 2 + lay.R, 180 - lay.labelOffset));
    EXPECT_EQ(lay.labels[0].color, DeepColor(paletteColor(1)));
}

TEST(CircularLayout, MoreThanAHundredItemsTakeAFontOneSmaller) {
    for (int n : {100, 101}) {
        const Clustering c = Load(manyItems(n), 1, 1, {});
        const Layout lay = LayoutCircle(c, {}, 2000, 2000, fixedMeasure(), paletteColor);
        const int search = expectedSearchSize(n, lay.D, lay.L, 7);
        EXPECT_EQ(lay.fontSize, n > 100 ? search - 1 : search) << n;
    }
    // A font adjustment below -s leaves a cell of one pixel.
    Options o;
    o.fontAdjust = -10;
    const Layout small = LayoutCircle(Load(kMap, 1, 1, kOrder), o, 60, 60, fixedMeasure(), paletteColor);
    ASSERT_FALSE(small.labels.isEmpty());
    EXPECT_GE(small.labels[0].pixelSize, 1);
}

TEST(CircularLayout, BarsAreTheSameAtEveryDrawing) {
    Options o;
    o.bars = true;
    const Clustering c = Load(manyItems(30), 1, 3, {});
    const Layout first = LayoutCircle(c, o, 800, 800, fixedMeasure(), paletteColor);
    const Layout second = LayoutCircle(c, o, 800, 800, fixedMeasure(), paletteColor);
    ASSERT_EQ(first.bars.size(), 30);
    EXPECT_EQ(first.barMax, first.D / 15);
    std::set<int> lengths;
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(first.bars[i].length, second.bars[i].length);
        EXPECT_EQ(first.bars[i].corners[1], second.bars[i].corners[1]);
        EXPECT_GE(first.bars[i].length, 10);
        EXPECT_LT(first.bars[i].length, first.barMax);
        lengths.insert(first.bars[i].length);
    }
    EXPECT_GT(lengths.size(), 5u);
    // With bars the font is three quarters of the search's and the labels stand beyond the bars.
    const Layout plain = LayoutCircle(c, {}, 800, 800, fixedMeasure(), paletteColor);
    EXPECT_EQ(first.fontSize, int(std::nearbyint(0.75 * plain.fontSize)));
    EXPECT_EQ(first.labels[0].pos,
              PointAt(first.cx, first.cy, first.R + first.bars[0].length + first.barGap, 0));
    // The outline is the deeper colour, the fill the plain one.
    EXPECT_EQ(first.bars[0].fill, QColor(255, 0, 0));
    EXPECT_EQ(first.bars[0].outline, DeepColor(paletteColor(1)));
}

TEST(CircularLayout, JoinsStayInsideTheirCluster) {
    struct Case {
        int clusters;
        int joins;
    };
    for (const Case& k : std::vector<Case>{{1, 3}, {2, 2}, {4, 0}}) {
        const Layout lay =
            LayoutCircle(Load(kMap, 1, k.clusters, kOrder), {}, 500, 500, fixedMeasure(), paletteColor);
        EXPECT_EQ(lay.joinsDrawn, k.joins) << k.clusters;
        EXPECT_EQ(lay.arcs.size(), k.joins);
        EXPECT_EQ(lay.lines.size(), 2 * k.joins) << "straight: two radial segments per join";
        EXPECT_EQ(lay.labels.size(), 4);
    }
    // Straight style, m = 50: join k at round(m R / 100 + (100 - m) round((n - k) / n R) / 100) - 2.
    const Layout lay = LayoutCircle(Load(kMap, 1, 1, kOrder), {}, 500, 500, fixedMeasure(), paletteColor);
    for (int k = 1; k <= 3; ++k) {
        const int o = int(std::nearbyint(double(4 - k) / 4 * lay.R));
        EXPECT_EQ(lay.arcs[k - 1].radius, int(std::nearbyint(50 * lay.R / 100.0 + 50 * o / 100.0)) - 2);
    }
    // The first join runs counter-clockwise from A (moved back by the join offset) to B.
    EXPECT_NEAR(lay.arcs[0].start, 0 - lay.joinOffset + 360 * 0, 1e-9);
    EXPECT_NEAR(lay.arcs[0].span, 90.0, 1e-9);
    // An unreadable level ends the drawing with its message.
    const Layout bad =
        LayoutCircle(Load(kMap, 1, 1, {"A\tB\tnine"}), {}, 500, 500, fixedMeasure(), paletteColor);
    EXPECT_EQ(bad.error, QStringLiteral("DrawCircular"));
    EXPECT_EQ(bad.labels.size(), 4) << "what was drawn before stays";
}

TEST(CircularLayout, CurvedStyleHasNoCurveForALeafAlone) {
    Options o;
    o.linkStyle = 2;
    o.curved = true;
    o.toCenter = true;
    const Layout lay = LayoutCircle(Load(kMap, 1, 3, kOrder), o, 500, 500, fixedMeasure(), paletteColor);
    ASSERT_EQ(lay.curves.size(), 4);
    EXPECT_TRUE(lay.curves[0].drawn);
    EXPECT_TRUE(lay.curves[1].drawn);
    EXPECT_FALSE(lay.curves[2].drawn) << "C is alone in its cluster";
    EXPECT_FALSE(lay.curves[3].drawn);
    EXPECT_TRUE(lay.curves[2].toCenter);
    EXPECT_EQ(lay.arcs.size(), 1);
    EXPECT_EQ(lay.arcs[0].radius, int(std::nearbyint(0.98 * lay.R)) - 2);
    EXPECT_TRUE(lay.lines.isEmpty());
    // A tree as long as the radius: no curves, the pen only moves.
    o.margin = 99;
    const Layout flat = LayoutCircle(Load(kMap, 1, 1, kOrder), o, 500, 500, fixedMeasure(), paletteColor);
    for (const auto& curve : flat.curves) EXPECT_FALSE(curve.drawn);
    // The pen moves to 0.98 R on the cluster's middle angle (leaves at 0 and 270: 135).
    EXPECT_EQ(flat.curves[0].end, PointAt(flat.cx, flat.cy, int(std::nearbyint(0.98 * flat.R)),
                                          135 - 0.6 * flat.joinOffset));
}

TEST(CircularSelection, ClicksPickTheClusterOrClear) {
    Clustering c = Load(kMap, 1, 2, kOrder);
    const Layout lay = LayoutCircle(c, {}, 500, 500, fixedMeasure(), paletteColor);
    // Exactly right of the centre: angle 0 before the quadrant rule, then 360, which is leaf 0.
    EXPECT_EQ(ClickAngle(10, 0, false, false), 360.0);
    EXPECT_EQ(ClickAngle(0, 10, true, false), 90.0);
    EXPECT_EQ(ClickAngle(0, 10, false, false), 270.0);
    EXPECT_NEAR(ClickAngle(10, 10, true, true), 135.0, 1e-9);
    EXPECT_NEAR(ClickAngle(10, 10, false, true), 225.0, 1e-9);
    EXPECT_EQ(LeafAtAngle(360, lay), 0);
    const int rim = lay.R - 10;
    EXPECT_EQ(SelectCluster(c, lay, lay.cx + rim, lay.cy), HighlightOf({"A", "B"}));
    EXPECT_EQ(SelectCluster(c, lay, lay.cx, lay.cy + rim), HighlightOf({"C", "D"}));  // 270 degrees: D
    // Inside the inner circle of radius m R / 100, and outside the diameter: cleared.
    EXPECT_EQ(SelectCluster(c, lay, lay.cx + lay.R / 4, lay.cy), NoHighlight());
    EXPECT_EQ(SelectCluster(c, lay, lay.cx + lay.D / 2 + 2, lay.cy), NoHighlight());
    // The highlighted leaves are drawn bold and black.
    c.highlight = HighlightOf({"C", "D"});
    const Layout lit = LayoutCircle(c, {}, 500, 500, fixedMeasure(), paletteColor);
    EXPECT_TRUE(lit.labels[2].bold);
    EXPECT_EQ(lit.labels[2].color, QColor(Qt::black));
    EXPECT_FALSE(lit.labels[0].bold);
}

TEST(CircularColours, DeeperColoursAndAPicture) {
    EXPECT_EQ(DeepColor(KMisc::RGBColor(255, 0, 0)), QColor(204, 0, 0));
    const Clustering c = Load(kMap, 1, 1, kOrder);
    const Layout lay = LayoutCircle(c, {}, 300, 200, FontMeasure(), paletteColor);
    const QImage image = PaintCircle(lay);
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_TRUE(lay.error.isEmpty());
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x) inked = image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(inked);
    // An empty clustering draws a blank picture without failing.
    const Layout empty = LayoutCircle(Clustering{}, {}, 100, 100, FontMeasure(), paletteColor);
    EXPECT_EQ(PaintCircle(empty).size(), QSize(100, 100));
}

}  // namespace circular_dendrogram_test
