/*
 * Checks dendrograms at two levels: DrawDendrogram by reading pixels of the picture, and
 * LayoutDendrogram by reading the computed coordinates. Both take a DendrogramInput, whose leaf
 * file gives the order of the rows and whose schedule gives the joins, one tab-separated line
 * each. Row r stands at height r x lineHeight; the tree starts 5 pixels right of the label column
 * and leaves 25 pixels free at the right. The last test feeds in a real clustering, in the order
 * CLUSV, PRETRE, NEWTREE, and follows its joins step by step.
 */
#include "multivariate/cooccurrence/KMiscDendrogram.h"

#include "core/KMiscColors.h"
#include "multivariate/MultivariateReference.h"
#include "multivariate/cooccurrence/AverageLinkage.h"
#include "multivariate/numeric/PMATS.h"
#include "platform/runtime/FormatSettings.h"
#include "statistics/Pmat3.h"

#include <QColor>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

namespace kmisc_dendrogram_test {

namespace {

using KMisc::DendrogramInput;
using KMisc::DrawDendrogram;

// n items named I1..In in leaf order, joined one after another to the first.
DendrogramInput chain(int n, const QVector<double>& similarities = {}) {
    // For chain(3, {1.0, 0.0}) the leaf file is 3, I1, I2, I3, "1 2", "1 3", and the schedule
    // joins I1 to I2 at 1.000 and I1 to I3 at 0.000. Similarities that are not given become 0.5,
    // and all items start in cluster 1.
    DendrogramInput in;
    in.leafFile << QString::number(n);
    for (int i = 1; i <= n; ++i) in.leafFile << QStringLiteral("I%1").arg(i);
    for (int k = 1; k < n; ++k) {
        in.leafFile << QStringLiteral("1 %1").arg(k + 1);
        in.schedule << QStringLiteral("I1\tI%1\t%2").arg(k + 1).arg(similarities.value(k - 1, 0.5), 0, 'f', 3);
    }
    for (int i = 1; i <= n; ++i) in.itemColors.insert(QStringLiteral("I%1").arg(i), 1);
    in.width = 400;
    return in;
}

// Plain RGB without the alpha byte, so pixels must be masked with 0xFFFFFF before they are
// compared with these.
const QRgb kBlack = 0x000000, kGrey = 0xC0C0C0;

// The colours met going down a column of the picture between two heights; the picture's 16 bits
// per pixel keep light grey only near 192.
QSet<QRgb> columnColours(const QImage& image, int x, int y1, int y2) {
    // Both heights are included. A pixel whose three channels all lie from 185 to 199 is reported
    // as exactly kGrey, so callers can test for one value.
    QSet<QRgb> out;
    for (int y = y1; y <= y2; ++y) {
        const QColor c = image.pixelColor(x, y);
        const bool grey = std::abs(c.red() - 192) < 8 && std::abs(c.green() - 192) < 8 && std::abs(c.blue() - 192) < 8;
        out.insert(grey ? kGrey : image.pixel(x, y) & 0xFFFFFF);
    }
    return out;
}

TEST(DrawDendrogram, JoinsAboveTheNumberOfClustersAreDottedGrey) {
    struct Case {
        int clusters;
        bool grey;
    };
    // With two items, asking for two clusters leaves the only join undone, so it is grey. One
    // cluster accepts it, and 0 means that no number is chosen; both leave it solid black.
    for (const Case c : {Case{2, true}, Case{1, false}, Case{0, false}}) {
        DendrogramInput in = chain(2);
        in.numClusters = c.clusters;
        const auto out = DrawDendrogram(in);
        ASSERT_TRUE(out.errors.isEmpty());
        const int h = out.lineHeight;
        // Equally spaced: the only join stands at the right end of the tree.
        const int W = out.labelWidth + 5;
        const int x = W + (in.width - (W + 25));
        // Rows 1 and 2 stand at h and 2h. Starting and ending 2 pixels inside them leaves out the
        // horizontal arms, so only the bracket's vertical line can supply the colour.
        const QSet<QRgb> colours = columnColours(out.image, x, h + 2, 2 * h - 2);
        EXPECT_EQ(colours.contains(kGrey), c.grey) << c.clusters;
        EXPECT_EQ(colours.contains(kBlack), !c.grey) << c.clusters;
    }
}

TEST(DrawDendrogram, BySimilarityAJoinOfOneStandsAtTheLabelsAndOfZeroNearTheEnd) {
    DendrogramInput in = chain(3, {1.0, 0.0});
    in.bySimilarity = true;
    const auto out = DrawDendrogram(in);
    const int h = out.lineHeight;
    const int W = out.labelWidth + 5;
    const int R = in.width - (W + 25);
    // Join 1 (rows 1 and 2) at W + 5; join 2 (rows 1.5 and 3) at W + R * (1 - 0.02 / 1.02) + 5.
    EXPECT_TRUE(columnColours(out.image, W + 5, h + 2, 2 * h - 2).contains(kBlack));
    // A similarity s stands at W + R x (1 - (s + 0.02) / 1.02) + 5. The added 0.02 keeps a
    // similarity of 0 short of the full width: with R = 300 it falls about 294 + 5 pixels from W.
    const int x2 = int(std::lround(W + R * (1 - 0.02 / 1.02) + 5));
    // Join 2 runs from row 1.5 to row 3. The scan starts at row 2 so that the horizontal arm at
    // row 1.5 cannot be mistaken for the vertical line, also when looking 3 pixels to the left.
    EXPECT_TRUE(columnColours(out.image, x2, 2 * h, 3 * h - 2).contains(kBlack));
    EXPECT_FALSE(columnColours(out.image, x2 - 3, 2 * h, 3 * h - 2).contains(kBlack));
    // The axis line under the rows runs from W to W + R.
    EXPECT_EQ(out.image.pixel(W + R / 2, 4 * h) & 0xFFFFFF, kBlack);
}

TEST(DrawDendrogram, BarsAreAsLongAsTheCountsAllow) {
    DendrogramInput in = chain(2);
    in.bars = true;
    in.itemCounts = {{QStringLiteral("I1"), 10}, {QStringLiteral("I2"), 5}};
    const auto out = DrawDendrogram(in);
    const int h = out.lineHeight;
    // Bars end at x = 202 and grow to the left, so an offset back from 202 tests their length.
    // Counts of 10 and 5 give 200 and 100 pixels: the second bar covers 202 - 99 but not 202 -
    // 150.
    auto filled = [&](int x, int row) { return (out.image.pixel(x, row * h) & 0xFFFFFF) != 0xFFFFFF; };
    EXPECT_TRUE(filled(202 - 199, 1)) << "the most coded item: 200 pixels";
    EXPECT_TRUE(filled(202 - 99, 2)) << "half as many: 100 pixels";
    EXPECT_FALSE(filled(202 - 150, 2));
    EXPECT_GE(out.labelWidth, 202) << "the names stand right of the bars";
}

TEST(DrawDendrogram, ManyItemsShrinkTheFontUnderTheHeightLimit) {
    DendrogramInput in = chain(5000);
    in.width = 120;
    in.fontSize = 9;
    const auto out = DrawDendrogram(in);
    EXPECT_LT(out.fontSize, 9);
    // 5000 rows have 4999 gaps between them, and it is this distance that must stay under the
    // limit. The picture itself is n + 4 lines high.
    EXPECT_LT(4999 * out.lineHeight, KMisc::kMaxDendrogramHeight);
    EXPECT_EQ(out.image.height(), 5004 * out.lineHeight);
}

TEST(DrawDendrogram, AJoinNamingNoLeafStopsWithTheNameAndTheLeaves) {
    DendrogramInput in = chain(2);
    in.schedule = {QStringLiteral("I1\tGhost\t0.5")};
    const auto out = DrawDendrogram(in);
    // Fatal, because both entries are read next: first the name that was not found, then the names
    // of the leaves, one to a line.
    ASSERT_EQ(out.errors.size(), 2);
    EXPECT_EQ(out.errors[0], QStringLiteral("Ghost"));
    EXPECT_EQ(out.errors[1], QStringLiteral("I1\r\nI2"));
}

TEST(DrawDendrogram, HighlightOfAClickedRow) {
    // Items in matrix order with cluster numbers 1, 2, 1 (entry 0 unused).
    const QStringList items = {"A", "B", "C"};
    // Item i of the list has its cluster at colors[i + 1], as entry 0 is unused. C is in cluster 1
    // together with A, so both come back. The semicolons around each name keep I1 distinct from
    // I10.
    const std::vector<int> colors = {0, 1, 2, 1};
    EXPECT_EQ(KMisc::ClusterHighlight(QStringLiteral("C"), items, colors), QStringLiteral(";A;C;"));
    EXPECT_EQ(KMisc::ClusterHighlight(QStringLiteral("B"), items, colors), QStringLiteral(";B;"));
    EXPECT_TRUE(KMisc::ClusterHighlight(QStringLiteral("Z"), items, colors).isEmpty());
    // A row reaches from half a line above its height to half a line below. With lines of 14, row
    // 2 stands at 28 and begins at 21, so 21 gives row 2 and 20 still gives row 1.
    EXPECT_EQ(KMisc::DendrogramRowAt(2 * 14 - 7, 14), 2);
    EXPECT_EQ(KMisc::DendrogramRowAt(2 * 14 - 8, 14), 1);
}

TEST(DrawDendrogram, HighlightedNamesAndTheirJoinsAreBlackAndBold) {
    DendrogramInput in = chain(3);
    in.itemColors = {{QStringLiteral("I1"), 1}, {QStringLiteral("I2"), 1}, {QStringLiteral("I3"), 2}};
    in.numClusters = 1;
    const auto plain = DrawDendrogram(in);
    in.highlight = QStringLiteral(";I1;I2;");
    const auto bold = DrawDendrogram(in);
    const int h = plain.lineHeight;
    const int W = plain.labelWidth + 5;
    // Three items make two equally spaced joins, so the first stands halfway along the tree. The
    // place is worked out from the plain picture and used for both, which relies on the highlight
    // not shifting the tree.
    const int x = int(std::lround(W + 1.0 * (in.width - (W + 25)) / 2));
    // The first join's vertical line is two pixels wide when its left name is highlighted.
    EXPECT_FALSE(columnColours(plain.image, x + 1, h + 2, 2 * h - 2).contains(kBlack) &&
                 columnColours(plain.image, x - 1, h + 2, 2 * h - 2).contains(kBlack));
    // A line two pixels wide covers x and one neighbour. Which side it takes is left open here, so
    // black on either side is accepted; the plain line must not have it on both.
    EXPECT_TRUE(columnColours(bold.image, x - 1, h + 2, 2 * h - 2).contains(kBlack) ||
                columnColours(bold.image, x + 1, h + 2, 2 * h - 2).contains(kBlack));
}

// --- The computed layout ------------------------------------------------------------------------

using KMisc::DendrogramLayout;
using KMisc::LayoutDendrogram;

TEST(DendrogramLayout, TheLastJoinsAboveTheNumberOfClustersAreDotted) {
    struct Case {
        const char* what;
        int n, clusters;
        QVector<bool> dotted;  // per join
    };
    // With c clusters the last c - 1 joins are dotted, as they are the ones not carried out when
    // the merging stops at c. Four items in three clusters need one merge, so joins 2 and 3 are
    // dotted; 0 clusters dots none.
    const Case cases[] = {
        {"two items, two clusters: the only bracket is dotted", 2, 2, {true}},
        {"two items, one cluster: solid", 2, 1, {false}},
        {"four items, three clusters: the last two joins", 4, 3, {false, true, true}},
        {"four items, no number chosen yet", 4, 0, {false, false, false}},
        {"four items, as many clusters as items", 4, 4, {true, true, true}},
    };
    for (const Case& c : cases) {
        DendrogramInput in = chain(c.n);
        in.numClusters = c.clusters;
        const DendrogramLayout l = LayoutDendrogram(in);
        ASSERT_EQ(l.joins.size(), c.n - 1) << c.what;
        for (int k = 0; k < l.joins.size(); ++k) {
            EXPECT_EQ(l.joins[k].dotted, c.dotted[k]) << c.what << ", join " << k + 1;
            // Grey and dotted always go together here, and without a highlight every pen stays one
            // pixel wide.
            EXPECT_EQ(l.joins[k].color, c.dotted[k] ? QColor(192, 192, 192) : QColor(Qt::black)) << c.what;
            EXPECT_EQ(l.joins[k].penWidth, 1) << c.what;
        }
    }
}

TEST(DendrogramLayout, EquallySpacedJoinsAndTheirBrackets) {
    DendrogramInput in = chain(4);
    in.width = 500;
    const DendrogramLayout l = LayoutDendrogram(in);
    const int h = l.lineHeight, W = l.treeLeft, R = l.treeWidth;
    EXPECT_EQ(W, l.labelWidth + 5);
    EXPECT_EQ(R, in.width - (W + 25));
    EXPECT_EQ(l.height, 8 * h) << "n + 4 lines";
    ASSERT_EQ(l.joins.size(), 3);
    // Equal spacing ignores the similarities: join k of n - 1 stands at k / (n - 1) of the tree's
    // width, so the last one reaches the right end.
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(l.joins[k - 1].x(), int(std::lround(W + k * R / 3.0))) << k;
    // Join 1 brackets rows 1 and 2 from the names; join 2 starts at join 1 and its middle.
    const DendrogramLayout::Join& j1 = l.joins[0];
    // The points go round the bracket, from the left end of one arm to the left end of the other.
    // An arm for a single item starts at W, where the names end.
    EXPECT_EQ(j1.points[0], QPoint(W, h));
    EXPECT_EQ(j1.points[3], QPoint(W, 2 * h));
    const DendrogramLayout::Join& j2 = l.joins[1];
    // A joined group is represented by the middle of its bracket: rows 1 and 2 give (1 + 2) / 2 =
    // 1.5 lines. The next join's arm starts there, at the x of the earlier join.
    const int mid = int(std::lround(1.5 * h));
    EXPECT_EQ(j2.points[0], QPoint(j1.x(), mid));
    EXPECT_EQ(j2.points[1], QPoint(j2.x(), mid));
    EXPECT_EQ(j2.points[3], QPoint(W, 3 * h));
    EXPECT_EQ(l.joins[2].points[0].x(), j2.x());
    // Without a similarity scale the title stands under the rows and there is no axis.
    EXPECT_FALSE(l.axis);
    EXPECT_TRUE(l.ticks.isEmpty());
    EXPECT_EQ(l.titlePos.y(), 5 * h);
}

TEST(DendrogramLayout, TheSimilarityAxisRunsFromOneToZero) {
    DendrogramInput in = chain(3, {1.0, 0.0});
    in.bySimilarity = true;
    in.title = QStringLiteral("SIMILARITY INDEX: JACCARD");
    const DendrogramLayout l = LayoutDendrogram(in);
    const int h = l.lineHeight, W = l.treeLeft, R = l.treeWidth;
    ASSERT_EQ(l.joins.size(), 2);
    EXPECT_EQ(l.joins[0].x(), W + 5) << "similarity 1";
    // For similarity 0 the formula leaves 0.02 / 1.02, about 2 percent of the width, and then adds
    // the same 5 pixels as for similarity 1.
    EXPECT_EQ(l.joins[1].x(), int(std::lround(W + R * (1 - 0.02 / 1.02) + 5))) << "similarity 0, near the right end";
    EXPECT_DOUBLE_EQ(l.joins[0].similarity, 1.0);
    ASSERT_TRUE(l.axis);
    EXPECT_EQ(l.axisY, 4 * h);
    QStringList labels;
    QVector<int> xs;
    for (const DendrogramLayout::Tick& t : l.ticks) {
        labels << t.label;
        xs << t.x;
    }
    EXPECT_EQ(labels, QStringList({"1.0", "0.8", "0.6", "0.4", "0.2", "0.0"}));
    // The ticks run from W to W + R in fifths, without the 5 pixels that are added to the joins,
    // so a join at similarity 1 stands just right of the tick marked 1.0.
    EXPECT_EQ(xs.first(), W);
    EXPECT_EQ(xs.last(), W + R);
    EXPECT_EQ(xs[2], int(std::lround(W + R * 2 / 5.0)));
    EXPECT_EQ(l.titlePos.y(), 6 * h) << "n + 3 lines down, under the axis";

    // Either decimal mark reads.
    in.schedule = {QStringLiteral("I1\tI2\t0,500"), QStringLiteral("I1\tI3\t0.500")};
    const DendrogramLayout comma = LayoutDendrogram(in);
    EXPECT_DOUBLE_EQ(comma.joins[0].similarity, 0.5);
    EXPECT_EQ(comma.joins[0].x(), comma.joins[1].x()) << "equal similarities stand at one place";
}

TEST(DendrogramLayout, BarsNamesAndColours) {
    DendrogramInput in = chain(3);
    in.bars = true;
    in.palette = 13;
    // I3 is no item: no colour of its own and no bar.
    in.itemColors = {{QStringLiteral("I1"), 1}, {QStringLiteral("I2"), 2}};
    in.itemCounts = {{QStringLiteral("I1"), 10}, {QStringLiteral("I2"), 5}};
    const DendrogramLayout l = LayoutDendrogram(in);
    ASSERT_EQ(l.barRects.size(), 3);
    EXPECT_EQ(l.barRects[0].length, 200) << "the most coded item";
    EXPECT_EQ(l.barRects[1].length, 100) << "half as many";
    EXPECT_EQ(l.barRects[2].length, 0);
    EXPECT_EQ(l.barRects[0].rect.left(), 2);
    // QRect counts its right edge as left + width - 1, so edges of 2 and 202 span 201 pixel
    // columns although the bar's length is given as 200.
    EXPECT_EQ(l.barRects[0].rect.right(), 202);
    // The expected colours are taken from the palette function itself, with the cluster number as
    // index, so the test checks which colour is chosen and not its value.
    const QColor first = [] {
        const KMisc::TColor c = KMisc::TheColor(1, 13);
        return QColor(KMisc::RedOf(c), KMisc::GreenOf(c), KMisc::BlueOf(c));
    }();
    const QColor second = [] {
        const KMisc::TColor c = KMisc::TheColor(2, 13);
        return QColor(KMisc::RedOf(c), KMisc::GreenOf(c), KMisc::BlueOf(c));
    }();
    EXPECT_EQ(l.barRects[0].fill, first);
    ASSERT_EQ(l.names.size(), 3);
    EXPECT_EQ(l.names[0].color, first);
    EXPECT_EQ(l.names[1].color, second);
    // I3 has no entry in itemColors, so it takes over the colour of the name in the row before it.
    // The result therefore depends on names being handled in row order.
    EXPECT_EQ(l.names[2].color, second) << "a name that is no item keeps the colour in force";
    for (const DendrogramLayout::Name& name : l.names) {
        EXPECT_EQ(name.right, l.labelWidth) << "names end at the label column";
        // The bars end at 202 and the names keep 5 pixels away from them.
        EXPECT_GE(name.left, 207) << "right of the bars";
        EXPECT_EQ(name.top, name.row * l.lineHeight - l.textHeight / 2);
    }
    // One cluster: every name in the palette's first colour.
    in.itemColors = {{QStringLiteral("I1"), 1}, {QStringLiteral("I2"), 1}, {QStringLiteral("I3"), 1}};
    for (const DendrogramLayout::Name& name : LayoutDendrogram(in).names) EXPECT_EQ(name.color, first) << name.text.toStdString();
}

TEST(DendrogramLayout, AHighlightedClusterIsBoldAndBlackWithThickBrackets) {
    DendrogramInput in = chain(3);
    in.itemColors = {{QStringLiteral("I1"), 1}, {QStringLiteral("I2"), 1}, {QStringLiteral("I3"), 2}};
    in.numClusters = 2;
    // The second join names I3 first, and I3 is outside the highlighted cluster. Three items in
    // two clusters leave that join undone, so it must stay dotted although its right name, I1, is
    // highlighted.
    in.schedule = {QStringLiteral("I1\tI2\t0.8"), QStringLiteral("I3\tI1\t0.2")};
    in.highlight = KMisc::ClusterHighlight(QStringLiteral("I2"), {"I1", "I2", "I3"}, {0, 1, 1, 2});
    ASSERT_EQ(in.highlight, QStringLiteral(";I1;I2;"));
    const DendrogramLayout l = LayoutDendrogram(in);
    EXPECT_TRUE(l.names[0].bold);
    EXPECT_TRUE(l.names[1].bold);
    EXPECT_FALSE(l.names[2].bold);
    EXPECT_EQ(l.names[0].color, QColor(Qt::black));
    EXPECT_EQ(l.joins[0].penWidth, 2) << "its left name is highlighted";
    EXPECT_TRUE(l.joins[1].dotted) << "above the number of clusters, whatever the highlight";
}

TEST(DendrogramLayout, FiveThousandItemsShrinkTheFont) {
    DendrogramInput in = chain(5000);
    in.width = 120;
    const DendrogramLayout l = LayoutDendrogram(in);
    EXPECT_LT(l.fontSize, 9);
    EXPECT_LT(4999 * l.lineHeight, KMisc::kMaxDendrogramHeight);
    DendrogramInput bigger = chain(5000);
    bigger.width = 120;
    // Starting just one point above the size found must lead back to that size. This shows that
    // the first run stopped at the largest size that fits and did not shrink past it.
    bigger.fontSize = l.fontSize + 1;
    EXPECT_EQ(LayoutDendrogram(bigger).fontSize, l.fontSize) << "one point more is too high: the font shrinks no further";
}

// The clustering of SciPy's average linkage, drawn: the brackets join the same groups in the
// same order, at the heights SciPy gives, and every group is one block of rows.
TEST(DendrogramLayout, JoinsFollowScipyAverageLinkage) {
    const auto linkLines = kvtest::ReferenceLines(QStringLiteral("LINK"));
    ASSERT_FALSE(linkLines.empty());
    QTemporaryDir dir;
    kv::rt::TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    for (const QStringList& line : linkLines) {
        const QString id = line[1];
        const int n = line[2].toInt();
        const std::vector<double> sim = kvtest::Numbers(line[3]);
        sMatrix m(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) m.Store(i + 1, j + 1, sim[std::size_t(i * n + j)]);
        // CLUSV fills this with the levels of the joins, and NEWTREE reads them afterwards to
        // write the schedule, so the same matrix must be passed to both.
        VMatrix schedule(1, n);
        const AverageLinkage::TJoinList joins = AverageLinkage::CLUSV(m, n, schedule);
        const std::vector<int> leaves = AverageLinkage::PRETRE(n, joins);
        QStringList names;
        for (int i = 1; i <= n; ++i) names << QStringLiteral("I%1").arg(i);
        int k = 3;
        DendrogramInput in;
        in.schedule = AverageLinkage::NEWTREE(n, joins, schedule, names, k, dir.filePath(QStringLiteral("s.cl3")), fs);
        in.leafFile << QString::number(n);
        // PRETRE returns item numbers from 1, hence the - 1. Only the count and the names go into
        // the leaf file here, without the numbered pairs that chain adds; the joins are taken from
        // the schedule.
        for (int item : leaves) in.leafFile << names[item - 1];
        in.bySimilarity = true;
        in.width = 900;
        const DendrogramLayout l = LayoutDendrogram(in);
        ASSERT_TRUE(l.errors.isEmpty());
        ASSERT_EQ(l.joins.size(), n - 1);

        const std::vector<double> levels = kvtest::Numbers(kvtest::ReferenceLine(QStringLiteral("LINKLEVELS"), id).value(2));
        const QStringList sets = kvtest::ReferenceLine(QStringLiteral("LINKSETS"), id).value(2).split(u' ');
        ASSERT_EQ(sets.size(), n - 1);
        // The group each item is in, as the brackets join them.
        QMap<QString, std::set<int>> group;
        // Groups are tracked by following names: each item starts as its own group, and top leads
        // from a name to the one that now stands for it. After I1 joins I2, looking up I2 gives
        // I1, so a later join naming I2 extends the group {1, 2}.
        for (int i = 0; i < n; ++i) group[names[i]] = {i};
        QMap<QString, QString> top;  // item -> the name standing for its group
        for (const QString& name : names) top[name] = name;
        auto find = [&](QString name) {
            while (top[name] != name) name = top[name];
            return name;
        };
        for (int step = 0; step < n - 1; ++step) {
            const DendrogramLayout::Join& j = l.joins[step];
            const QString a = find(j.left), b = find(j.right);
            // Equal names would mean that the bracket joins a group to itself, and the comparisons
            // after it would make no sense.
            ASSERT_NE(a, b) << "set " << id.toStdString() << " step " << step + 1;
            std::set<int> merged = group[a];
            merged.insert(group[b].begin(), group[b].end());
            top[b] = a;
            group[a] = merged;
            std::set<int> expected;
            // The reference gives one set for each step, separated by spaces, with the item
            // numbers of the merged group separated by commas.
            for (const QString& item : sets[step].split(u',')) expected.insert(item.toInt());
            EXPECT_EQ(merged, expected) << "set " << id.toStdString() << " step " << step + 1;
            // The height: three decimals in the schedule, then rounded to a pixel.
            EXPECT_NEAR(j.similarity, levels[std::size_t(step)], 5.1e-4) << "set " << id.toStdString();
            const double x = l.treeLeft + l.treeWidth * (1 - (levels[std::size_t(step)] + 0.02) / 1.02) + 5;
            // One pixel covers both roundings. Three decimals shift the similarity by at most
            // 0.0005, which on a tree narrower than 875 pixels is under 0.43 pixel, and rounding
            // to a whole pixel adds at most 0.5.
            EXPECT_NEAR(j.x(), x, 1.0) << "set " << id.toStdString() << " step " << step + 1;
            // The merged group is one block of rows, and the bracket spans inside it.
            std::set<int> rows;
            // Entry 0 of the leaf file is the count, so the index of a name in it is its row
            // number, counted from 1.
            for (int item : merged) rows.insert(int(in.leafFile.indexOf(names[item])));
            // Rows without a gap satisfy last - first + 1 = number of rows. Rows 2, 3, 4 give 3
            // for three items; rows 2, 3, 5 would give 4 and fail.
            EXPECT_EQ(*rows.rbegin() - *rows.begin() + 1, int(rows.size())) << "set " << id.toStdString();
            EXPECT_GE(std::min(j.rowA, j.rowB), *rows.begin());
            EXPECT_LE(std::max(j.rowA, j.rowB), *rows.rbegin());
        }
    }
}

}  // namespace
}  // namespace kmisc_dendrogram_test
