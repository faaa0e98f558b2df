#include "multivariate/clusterviews/HeatMap.h"

#include "platform/runtime/FormatSettings.h"
#include "statistics/Pmat3.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <set>

namespace heat_map_test {

namespace {

using namespace HeatMap;

kv::rt::TFormatSettings dot() {
    kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
    fs.DecimalSeparator = u'.';
    return fs;
}

VMatrix Table(const std::vector<std::vector<double>>& cells) {
    VMatrix m(int(cells.size()), int(cells[0].size()));
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = 0; j < cells[i].size(); ++j) m.Store(int(i) + 1, int(j) + 1, cells[i][j]);
    return m;
}

// Codes A..E over four groups: A and B share a profile, C and D another; E has no codings.
VMatrix Codes() {
    return Table({{10, 9, 0, 1}, {20, 17, 1, 2}, {0, 1, 8, 9}, {1, 0, 4, 5}, {0, 0, 0, 0}});
}

const QStringList kCodes{"Echo", "Bravo", "Delta", "Alpha", "Charlie"};

TEST(HeatMapClustering, CosineSimilaritiesOfRowsAndColumns) {
    const VMatrix m = Codes();
    const AxisClustering rows = ClusterAxis(m, axRows, kCodes, {}, dot());
    ASSERT_EQ(rows.size(), 5);
    // Rows 1 and 2: (10,9,0,1).(20,17,1,2) / (|a| |b|).
    const double dot12 = 10 * 20 + 9 * 17 + 0 + 1 * 2;
    const double expected = dot12 / std::sqrt((100 + 81 + 1) * (400 + 289 + 1 + 4.0));
    EXPECT_NEAR(rows.similarityOf(1, 2), expected, 1e-6);
    EXPECT_FLOAT_EQ(rows.similarityOf(2, 1), rows.similarityOf(1, 2));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(rows.similarityOf(i, i), 1.0f);
    // A zero vector has similarity 0 with everything else and joins last.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(rows.similarityOf(5, i), 0.0f);
    EXPECT_TRUE(rows.zeroVector[4]);
    ASSERT_EQ(rows.agglomeration.size(), 4);
    EXPECT_TRUE(rows.agglomeration[3].endsWith(QStringLiteral("\t0.000")))
        << rows.agglomeration[3].toStdString();
    EXPECT_TRUE(rows.agglomeration[3].contains(QStringLiteral("Charlie")));

    const AxisClustering cols = ClusterAxis(m, axColumns, {"g1", "g2", "g3", "g4"}, {}, dot());
    ASSERT_EQ(cols.size(), 4);
    const double c34 =
        (0 * 1 + 1 * 2 + 8 * 9 + 4 * 5 + 0.0) / std::sqrt((0 + 1 + 64 + 16.0) * (1 + 4 + 81 + 25.0));
    EXPECT_NEAR(cols.similarityOf(3, 4), c34, 1e-6);
}

TEST(HeatMapClustering, ListsFollowTheMergesAndLevelsAreNotCapped) {
    const AxisClustering rows = ClusterAxis(Codes(), axRows, kCodes, {}, dot());
    // Levels fall step by step and the lines carry them with three decimals.
    ASSERT_EQ(rows.levels.size(), 4u);
    for (std::size_t k = 1; k < rows.levels.size(); ++k) EXPECT_LE(rows.levels[k], rows.levels[k - 1] + 1e-6);
    EXPECT_EQ(rows.agglomeration[0],
              QStringLiteral("Echo\tBravo\t") + QString::number(rows.levels[0], 'f', 3));
    // The leaf file: n, the names in leaf order, the numbered pairs of representatives.
    ASSERT_EQ(rows.leafFile.size(), 1 + 5 + 4);
    EXPECT_EQ(rows.leafFile[0], QStringLiteral("5"));
    EXPECT_EQ(rows.leafFile[6], QStringLiteral("1 2"));
    QSet<QString> leaves(rows.leafFile.begin() + 1, rows.leafFile.begin() + 6);
    EXPECT_EQ(leaves, QSet<QString>(kCodes.begin(), kCodes.end()));
    // Every cluster is one block of the leaf order: Echo next to Bravo, Delta next to Alpha.
    const std::vector<int> pos = LeafPositions(rows);
    EXPECT_EQ(std::abs(pos[0] - pos[1]), 1);
    EXPECT_EQ(std::abs(pos[2] - pos[3]), 1);
    EXPECT_EQ(pos[4], 5) << "the empty code joins last and stays at the end";

    // Identical vectors reach a similarity just above 1 in single precision at most: not capped.
    const AxisClustering same = ClusterAxis(Table({{1, 2}, {2, 4}}), axRows, {"a", "b"}, {}, dot());
    EXPECT_NEAR(same.levels[0], 1.0, 1e-6);
}

TEST(HeatMapClustering, EqualMaximaMergeTheLaterPairFirst) {
    // Rows 1-2 and 3-4 are each identical: both pairs at similarity 1; the later (3, 4) goes first.
    const AxisClustering rows = ClusterAxis(Table({{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}}),
                                            axRows, {"a", "b", "c", "d", "e"}, {}, dot());
    ASSERT_GE(rows.joins.Left.size(), 2u);
    EXPECT_EQ(rows.joins.Left[0], 3);
    EXPECT_EQ(rows.joins.Right[0], 4);
    EXPECT_EQ(rows.joins.Left[1], 1);
    EXPECT_EQ(rows.joins.Right[1], 2);
}

TEST(HeatMapClustering, ProgressReachesEachAxisSpans) {
    std::vector<int> rowSteps, colSteps;
    VMatrix m(8, 8);
    for (int i = 1; i <= 8; ++i)
        for (int j = 1; j <= 8; ++j) m.Store(i, j, (i * 7 + j * 3) % 5);
    QStringList names;
    for (int i = 1; i <= 8; ++i) names << QString::number(i);
    ClusterAxis(m, axRows, names, [&](int p) { rowSteps.push_back(p); });
    ClusterAxis(m, axColumns, names, [&](int p) { colSteps.push_back(p); });
    EXPECT_EQ(rowSteps.front(), 12) << "item 4 of 8 in the 0-25 span";
    EXPECT_TRUE(std::find(rowSteps.begin(), rowSteps.end(), 25) != rowSteps.end());
    EXPECT_EQ(colSteps.front(), 25) << "item 4 of 8 in the 0-50 span";
    EXPECT_EQ(rowSteps.back(), 100);
    EXPECT_EQ(colSteps.back(), 100);
    EXPECT_TRUE(std::is_sorted(rowSteps.begin(), rowSteps.end()));
}

// Against SciPy: cosine similarities of both axes and the merge levels of average linkage (on
// the distance 1 - cosine) of generated crosstabs.
TEST(HeatMapClustering, MatchesScipyOnGeneratedCrosstabs) {
    const std::vector<QStringList> lines = kvtest::RunFolderReferenceScript(
        QStringLiteral("multivariate"), QStringLiteral("reference_heatmap.py"));
    auto numbers = [](const QString& field) {
        std::vector<double> out;
        for (const QString& t : field.split(u' ', Qt::SkipEmptyParts)) out.push_back(t.toDouble());
        return out;
    };
    auto field = [&](const QString& kind, const QString& id, const QString& axis) {
        for (const QStringList& l : lines)
            if (l.size() > 3 && l[0] == kind && l[1] == id && l[2] == axis) return numbers(l[3]);
        ADD_FAILURE() << kind.toStdString() << " " << id.toStdString() << " " << axis.toStdString();
        return std::vector<double>{};
    };
    int tables = 0;
    for (const QStringList& l : lines) {
        if (l.value(0) != QStringLiteral("TABLE")) continue;
        ++tables;
        const int r = l[2].toInt(), m = l[3].toInt();
        const std::vector<double> cells = numbers(l[4]);
        ASSERT_EQ(int(cells.size()), r * m);
        VMatrix table(r, m);
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < m; ++j) table.Store(i + 1, j + 1, cells[std::size_t(i * m + j)]);
        for (const Axis axis : {axRows, axColumns}) {
            const QString name = axis == axRows ? QStringLiteral("rows") : QStringLiteral("columns");
            const int n = axis == axRows ? r : m;
            QStringList names;
            for (int i = 1; i <= n; ++i) names << QStringLiteral("item%1").arg(i);
            const AxisClustering a = ClusterAxis(table, axis, names, {}, dot());
            const std::vector<double> cosine = field(QStringLiteral("COSINE"), l[1], name);
            ASSERT_EQ(int(cosine.size()), n * n);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j)
                    EXPECT_NEAR(a.similarityOf(i, j), cosine[std::size_t((i - 1) * n + j - 1)], 1e-6)
                        << l[1].toStdString() << " " << name.toStdString() << " " << i << "," << j;
            std::vector<double> levels = field(QStringLiteral("LEVELS"), l[1], name);
            std::vector<double> ours = a.levels;
            std::sort(levels.rbegin(), levels.rend());
            std::sort(ours.rbegin(), ours.rend());
            ASSERT_EQ(ours.size(), levels.size());
            for (std::size_t k = 0; k < ours.size(); ++k)
                EXPECT_NEAR(ours[k], levels[k], 1e-5)
                    << l[1].toStdString() << " " << name.toStdString() << " step " << k;
        }
    }
    EXPECT_EQ(tables, 6);
}

TEST(HeatMapClusterLabels, ReplayTheFirstMergesAndKeepTheSmallestAlphabeticalPosition) {
    const AxisClustering rows = ClusterAxis(Codes(), axRows, kCodes, {}, dot());
    // Alphabetical: Alpha(4) Bravo(2) Charlie(5) Delta(3) Echo(1).
    EXPECT_EQ(ClusterLabels(rows, 1), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(ClusterLabels(rows, 5), (std::vector<int>{5, 2, 4, 1, 3}));
    EXPECT_EQ(ClusterLabels(rows, 9), (std::vector<int>{5, 2, 4, 1, 3})) << "more clusters than items";
    // Three clusters: {Echo, Bravo} takes Bravo's 2, {Delta, Alpha} Alpha's 1, Charlie keeps 3.
    EXPECT_EQ(ClusterLabels(rows, 3), (std::vector<int>{2, 2, 1, 1, 3}));
    for (int c = 1; c <= 5; ++c) {
        const std::vector<int> l = ClusterLabels(rows, c);
        EXPECT_EQ(int(std::set<int>(l.begin(), l.end()).size()), c) << c;
    }
}

TEST(HeatMapOrders, SelectionSortSwapsWholeColumnsAndPrefersTheFirstOfEqualKeys) {
    EXPECT_EQ(SelectionSortOrder({3, 1, 2}), (std::vector<int>{1, 2, 0}));
    // Equal keys: the first stays in front only until a swap moves it; selection sort is not stable.
    EXPECT_EQ(SelectionSortOrder({2, 1, 1}), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(SelectionSortOrder({0, 0, 1}), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(SelectionSortOrder({}).empty());
}

TEST(HeatMapOrders, UnclusteredRowsByNameFrequencyOrCodebook) {
    const QStringList names{"beta", "Alpha", "gamma"};
    const std::vector<double> sums{5, 2, 9};
    struct Case {
        TSortOrder order;
        std::vector<int> expected;
    } cases[] = {
        {soCodeName, {1, 0, 2}},
        {soFrequency, {2, 0, 1}},
        // gamma is missing from the code list: first.
        {soCodebook, {2, 0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SortedRows(c.order, names, sums, {"BETA", "alpha", "other"}), c.expected) << int(c.order);
}

TEST(HeatMapScale, MaximumIsRaisedToAWholeNumberAboveFive) {
    EXPECT_EQ(RaisedMaxHeat(7.3), 8);
    EXPECT_EQ(RaisedMaxHeat(4.2), 4.2);
    EXPECT_EQ(RaisedMaxHeat(7), 7);
    EXPECT_EQ(RaisedMaxHeat(5), 5);
}

TEST(HeatMapScale, SchemeColoursAtTheirBreakPoints) {
    struct Case {
        int scheme;
        double x;
        QColor expected;
    } cases[] = {
        {0, 0, {0, 0, 0}},        {0, 100, {255, 255, 0}},   {0, 50, {128, 128, 0}},  // 127.5 to even
        {1, 50, {255, 255, 0}},   {1, 100, {255, 255, 255}}, {1, 75, {255, 255, 128}}, {2, 25, {0, 0, 255}},
        {2, 50, {255, 255, 255}}, {2, 75, {255, 255, 0}},    {2, 100, {255, 0, 0}},    {3, 0, {0, 0, 255}},
        {3, 50, {255, 255, 0}},   {3, 100, {255, 0, 0}},     {4, 0, {0, 255, 0}},      {4, 50, {0, 0, 0}},
        {4, 100, {255, 0, 0}},    {5, 100, {255, 255, 255}}, {5, 10, {26, 26, 26}},    {5, 30, {76, 76, 76}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QColor(SchemeColor(c.scheme, c.x)), c.expected) << c.scheme << " at " << c.x;
}

TEST(HeatMapScale, LegendLabelsDecimalsAndClampedIntensity) {
    const Legend five = MakeLegend(5, 0, 0, 100, 0, dot());
    EXPECT_EQ(five.decimals, 2) << "5 x 10 / 100 = 0.5 < 0.6";
    ASSERT_EQ(five.labels.size(), 11);
    EXPECT_EQ(five.labels[0], QStringLiteral("0.00%"));
    EXPECT_EQ(five.labels[10], QStringLiteral("5.00%"));
    EXPECT_EQ(MakeLegend(6, 0, 0, 100, 0, dot()).decimals, 1);

    // A window of 20 to 60 percent of 0..50: display low 10, high 30.
    const Legend part = MakeLegend(50, 0, 20, 60, 5, dot());
    EXPECT_DOUBLE_EQ(part.low, 10);
    EXPECT_DOUBLE_EQ(part.high, 30);
    EXPECT_EQ(part.labels[0], QStringLiteral("10.0%"));
    EXPECT_EQ(part.labels[10], QStringLiteral("30.0%"));
    EXPECT_EQ(part.swatches[10], SchemeColor(5, 100));
    EXPECT_DOUBLE_EQ(Intensity(20, part), 50);
    EXPECT_DOUBLE_EQ(Intensity(5, part), 0) << "below display low";
    EXPECT_DOUBLE_EQ(Intensity(45, part), 100) << "above display high";

    // A minimum set through the limits dialog moves the bottom of the range.
    const Legend limited = MakeLegend(50, 10, 0, 100, 0, dot());
    EXPECT_EQ(limited.labels[0], QStringLiteral("10.0%"));
    EXPECT_DOUBLE_EQ(Intensity(30, limited), 50);

    // A table of zeros: no range to spread colours over, nothing divides by zero.
    const Legend empty = MakeLegend(0, 0, 0, 100, 0, dot());
    EXPECT_TRUE(empty.empty);
    EXPECT_DOUBLE_EQ(Intensity(0, empty), 0);
    EXPECT_DOUBLE_EQ(Intensity(1, empty), 100);
}

TEST(HeatMapStatistics, MergeTablesNameEarlierNodesOnlyForExactNames) {
    const QStringList rows{"Ann\tAnna\t0.900", "Bob\tAnn\t0.500", "Anna\tCid\t0.200"};
    const QStringList cols{"g1\tg2\t0.700"};
    const QVector<QStringList> t = StatLines(rows, cols);
    ASSERT_EQ(t.size(), 3 + 1 + 7);
    EXPECT_EQ(t[0][0], QStringLiteral("Clustering progress of rows"));
    EXPECT_EQ(t[2], (QStringList{"Node", "Group 1", "Group 2", "Similarity"}));
    EXPECT_EQ(t[3], (QStringList{"1", " Ann", " Anna", "0.900"})) << "step 1 names both items";
    EXPECT_EQ(t[4], (QStringList{"2", " Bob", " Node 1", "0.500"}));
    // "Ann" is the start of "Anna" but not its name: Anna's latest node is step 1, not step 2.
    EXPECT_EQ(t[5], (QStringList{"3", " Node 1", " Cid", "0.200"}));
    EXPECT_EQ(t[3 + 4][0], QStringLiteral("Clustering progress of columns"));
    EXPECT_EQ(t[3 + 6], (QStringList{"Node", "Group 1", "Group 2", "Similarity"}));
    EXPECT_EQ(t[3 + 7], (QStringList{"1", " g1", " g2", "0.700"}));
}

TEST(HeatMapCells, CellTextsAsNumbers) {
    double v = -1;
    EXPECT_TRUE(CellValue(QStringLiteral(" 12.5 "), v));
    EXPECT_DOUBLE_EQ(v, 12.5);
    EXPECT_TRUE(CellValue(QStringLiteral("3,25"), v));
    EXPECT_DOUBLE_EQ(v, 3.25);
    EXPECT_TRUE(CellValue(QString(), v));
    EXPECT_DOUBLE_EQ(v, 0);
    EXPECT_FALSE(CellValue(QStringLiteral("n/a"), v));
}

// A dendrogram's lines are one pixel wide: shrunk to its panel, every line must still be there
// and joined, whatever pixels plain scaling would have dropped.
TEST(HeatMapDendrogramPanel, ShrinkingKeepsEveryOnePixelLine) {
    QImage tree(400, 120, QImage::Format_RGB32);
    tree.fill(Qt::white);
    const QRgb ink = qRgb(200, 0, 0);
    // Two leaves at rows 20 and 100, joined at x = 257 by a vertical line.
    for (int x = 0; x <= 257; ++x) tree.setPixel(x, 20, ink), tree.setPixel(x, 100, ink);
    for (int y = 20; y <= 100; ++y) tree.setPixel(257, y, ink);
    const struct {
        int width, height;
    } sizes[] = {{40, 12}, {37, 11}, {100, 30}, {400, 120}, {800, 240}, {7, 5}};
    for (const auto& size : sizes) {
        const QImage small = ShrinkKeepingLines(tree, size.width, size.height);
        ASSERT_EQ(small.size(), QSize(size.width, size.height));
        // The joining line's column holds ink from the first leaf's row down to the second's.
        const int column = int(257LL * size.width / 400);
        const int first = int(20LL * size.height / 120), last = int(100LL * size.height / 120);
        for (int y = first; y <= last; ++y)
            EXPECT_EQ(small.pixel(column, y), ink) << size.width << "x" << size.height << " at y " << y;
        // Both leaves' lines reach it.
        for (int x = 0; x <= column; ++x) {
            EXPECT_EQ(small.pixel(x, first), ink) << size.width << "x" << size.height << " at x " << x;
            EXPECT_EQ(small.pixel(x, last), ink) << size.width << "x" << size.height << " at x " << x;
        }
        // Nothing appears where the picture has no line.
        EXPECT_EQ(small.pixel(size.width - 1, size.height / 2), qRgb(255, 255, 255)) << size.width;
    }
    EXPECT_TRUE(ShrinkKeepingLines(QImage(), 10, 10).isNull());
    EXPECT_TRUE(ShrinkKeepingLines(tree, 0, 10).isNull());
}

}  // namespace

}  // namespace heat_map_test
