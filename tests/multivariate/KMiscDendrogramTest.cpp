#include "multivariate/cooccurrence/KMiscDendrogram.h"

#include <QColor>
#include <QSet>

#include <cmath>

#include <gtest/gtest.h>

namespace kmisc_dendrogram_test {

namespace {

using KMisc::DendrogramInput;
using KMisc::DrawDendrogram;

// n items named I1..In in leaf order, joined one after another to the first.
DendrogramInput chain(int n, const QVector<double>& similarities = {}) {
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

const QRgb kBlack = 0x000000, kGrey = 0xC0C0C0;

// The colours met going down a column of the picture between two heights; the picture's 16 bits
// per pixel keep light grey only near 192.
QSet<QRgb> columnColours(const QImage& image, int x, int y1, int y2) {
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
    for (const Case c : {Case{2, true}, Case{1, false}, Case{0, false}}) {
        DendrogramInput in = chain(2);
        in.numClusters = c.clusters;
        const auto out = DrawDendrogram(in);
        ASSERT_TRUE(out.errors.isEmpty());
        const int h = out.lineHeight;
        // Equally spaced: the only join stands at the right end of the tree.
        const int W = out.labelWidth + 5;
        const int x = W + (in.width - (W + 25));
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
    const int x2 = int(std::lround(W + R * (1 - 0.02 / 1.02) + 5));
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
    EXPECT_LT(4999 * out.lineHeight, KMisc::kMaxDendrogramHeight);
    EXPECT_EQ(out.image.height(), 5004 * out.lineHeight);
}

TEST(DrawDendrogram, AJoinNamingNoLeafStopsWithTheNameAndTheLeaves) {
    DendrogramInput in = chain(2);
    in.schedule = {QStringLiteral("I1\tGhost\t0.5")};
    const auto out = DrawDendrogram(in);
    ASSERT_EQ(out.errors.size(), 2);
    EXPECT_EQ(out.errors[0], QStringLiteral("Ghost"));
    EXPECT_EQ(out.errors[1], QStringLiteral("I1\r\nI2"));
}

TEST(DrawDendrogram, HighlightOfAClickedRow) {
    // Items in matrix order with cluster numbers 1, 2, 1 (entry 0 unused).
    const QStringList items = {"A", "B", "C"};
    const std::vector<int> colors = {0, 1, 2, 1};
    EXPECT_EQ(KMisc::ClusterHighlight(QStringLiteral("C"), items, colors), QStringLiteral(";A;C;"));
    EXPECT_EQ(KMisc::ClusterHighlight(QStringLiteral("B"), items, colors), QStringLiteral(";B;"));
    EXPECT_TRUE(KMisc::ClusterHighlight(QStringLiteral("Z"), items, colors).isEmpty());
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
    const int x = int(std::lround(W + 1.0 * (in.width - (W + 25)) / 2));
    // The first join's vertical line is two pixels wide when its left name is highlighted.
    EXPECT_FALSE(columnColours(plain.image, x + 1, h + 2, 2 * h - 2).contains(kBlack) &&
                 columnColours(plain.image, x - 1, h + 2, 2 * h - 2).contains(kBlack));
    EXPECT_TRUE(columnColours(bold.image, x - 1, h + 2, 2 * h - 2).contains(kBlack) ||
                columnColours(bold.image, x + 1, h + 2, 2 * h - 2).contains(kBlack));
}

}  // namespace
}  // namespace kmisc_dendrogram_test
