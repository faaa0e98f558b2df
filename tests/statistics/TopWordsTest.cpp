#include "statistics/TopWords.h"
#include "statistics/TreeGrid.h"

#include <gtest/gtest.h>

namespace top_words_test {

using namespace TopWords;

namespace {

// Groups A and B; codes with their residuals in A and B.
QVector<QStringList> Source(const QVector<QPair<QString, QStringList>>& rows) {
    QVector<QStringList> g{QStringList{"", "A", "B"}};
    for (const auto& r : rows) g.append(QStringList{r.first} + r.second);
    return g;
}

TEST(DeviationLists, SensitivityThresholdDecidesMostAndLeast) {
    const auto src = Source({{"one", {"1.00", "-1.00"}},
                             {"two", {"1.01", "-1.01"}},
                             {"three", {"0.51", ""}},
                             {"four", {"-3.50", "2.00"}}});
    // Position 150: threshold 1000; 1.00 and -1.00 are not listed.
    Lists l = BuildLists(src, 2, 150);
    ASSERT_EQ(l.most[0].size(), 1);
    EXPECT_EQ(l.most[0][0].row, 2);
    ASSERT_EQ(l.least[0].size(), 1);
    EXPECT_EQ(l.least[0][0].row, 4);
    EXPECT_EQ(l.least[0][0].score, 3500);
    EXPECT_EQ(l.least[1][0].row, 2);
    EXPECT_EQ(l.most[1][0].row, 4);
    EXPECT_EQ(l.maxMost, 1);
    // Position 200: threshold 500; 0.51 is a most entry, the empty cell never is.
    l = BuildLists(src, 2, 200);
    ASSERT_EQ(l.most[0].size(), 3);
    EXPECT_EQ(l.most[0][2].row, 3);
    EXPECT_EQ(l.most[0][2].score, 510);
}

TEST(DeviationLists, OrderTiesByRowTextAndKeepFifty) {
    QVector<QPair<QString, QStringList>> rows;
    for (int i = 1; i <= 70; ++i) rows.append({QStringLiteral("c%1").arg(i), {i == 9 || i == 10 ? "5.00" : "2.00", ""}});
    Lists l = BuildLists(Source(rows), 2, 150);
    ASSERT_EQ(l.most[0].size(), kMaxEntries);
    // Equal scores: row "10" comes before row "9".
    EXPECT_EQ(l.most[0][0].row, 10);
    EXPECT_EQ(l.most[0][1].row, 9);
    EXPECT_EQ(l.most[0][2].row, 1);
    EXPECT_EQ(l.most[0][3].row, 11) << "text order: 1, 11, 12, ...";
}

TEST(DeviationLists, LeastWithoutEntriesAndRemoveAndLayouts) {
    const auto src = Source({{"up", {"2.00", "-2.00"}}, {"flat", {"0.10", "0.20"}}});
    Lists l = BuildLists(src, 2, 150);
    EXPECT_EQ(SpinMaximum(l, dkMost, true), 5);
    EXPECT_EQ(SpinMaximum(l, dkMost, false), 1);

    // Groups as columns, most and least: two header rows, labels merged over each pair.
    Layout both = DisplayWordGrid(src, l, 2, dkBoth, 3, false);
    EXPECT_EQ(both.rows, 5);
    EXPECT_EQ(both.cols, 4);
    EXPECT_EQ(both.fixedRows, 2);
    EXPECT_EQ(both.cells[0][0], QStringLiteral("A"));
    EXPECT_EQ(both.cells[1][1], QStringLiteral("Least"));
    EXPECT_EQ(both.cells[2][0], QStringLiteral("up"));
    EXPECT_EQ(both.cells[2][3], QStringLiteral("up"));
    EXPECT_EQ(both.kinds[2][3], ckLeast);
    ASSERT_EQ(both.spans.size(), 2);
    EXPECT_EQ(both.spans[1].col, 2);
    EXPECT_EQ(both.spans[1].colSpan, 2);
    // Flipped: each group takes two rows, "Most" above "Least".
    Layout flipped = DisplayWordGrid(src, l, 2, dkBoth, 3, true);
    EXPECT_EQ(flipped.rows, 4);
    EXPECT_EQ(flipped.fixedCols, 2);
    EXPECT_EQ(flipped.cells[0][1], QStringLiteral("Most"));
    EXPECT_EQ(flipped.cells[1][1], QStringLiteral("Least"));
    EXPECT_EQ(flipped.spans[0].rowSpan, 2);
    EXPECT_EQ(flipped.groupOf[3][2], 1);

    // "Least" with no least entries in a table without negatives: every data cell empty.
    const auto pos = Source({{"up", {"2.00", "3.00"}}});
    Lists p = BuildLists(pos, 2, 150);
    EXPECT_EQ(SpinMaximum(p, dkLeast, true), 5);
    Layout least = DisplayWordGrid(pos, p, 2, dkLeast, 5, false);
    for (int r = 1; r < least.rows; ++r)
        for (int c = 0; c < least.cols; ++c) EXPECT_TRUE(least.cells[r][c].isEmpty());

    // Remove: gone from every group; an unknown name removes nothing.
    EXPECT_FALSE(RemoveCode(src, l, QStringLiteral("nobody")));
    EXPECT_TRUE(RemoveCode(src, l, QStringLiteral("up")));
    EXPECT_TRUE(l.most[0].isEmpty());
    EXPECT_TRUE(l.least[1].isEmpty());
}

TEST(TreeGridPrune, KeepsCodesWithRowsAndTheCategoriesAboveThem) {
    using TreeGrid::Item;
    const QVector<Item> items{{"Emotions", 0, 0}, {"Joy", 2, 1},     {"Fear", 4, 1},  {"Empty", 7, 0},
                              {"Sub", 0, 1},      {"Gone", 2, 2},    {"Group", 6, 0}, {"Member", 3, 1},
                              {"Hidden", 7, 0},   {"Kept", 3, 1}};
    const QVector<Item> kept = TreeGrid::Prune(items, {"Joy", "Fear", "Group", "Kept"});
    QStringList names;
    QList<int> kinds;
    for (const Item& i : kept) names << i.name, kinds << i.kind;
    // A category whose sub-categories became empty disappears too.
    EXPECT_EQ(names, (QStringList{"Emotions", "Joy", "Fear", "Group", "Hidden", "Kept"}));
    EXPECT_EQ(kinds, (QList<int>{0, 2, 2, 1, 1, 2}));

    const QVector<QStringList> grid{{"", "x"}, {"joy", "1"}, {"Fear", "2"}, {"Other", "3"}};
    EXPECT_EQ(TreeGrid::SelectRows(grid, 0, {"Joy"}), (QVector<bool>{false, true, false, false}));
    EXPECT_EQ(TreeGrid::SelectRows(grid, 0, {}), (QVector<bool>(4, false)));
}

}  // namespace

}  // namespace top_words_test
