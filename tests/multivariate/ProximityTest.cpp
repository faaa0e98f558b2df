// The proximity plot without its window: the table read from the work files, the automatic
// choice of items, the bars, the axis step, the explanation and the rules of bar clicks.

#include "multivariate/clusterviews/Proximity.h"
#include "multivariate/cooccurrence/Cooccurrence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace proximity_test {

namespace {

using Proximity::Row;

// Four items; the diagonal holds each item's frequency.
//            Anger Calm Fear Joy
// Anger        5    2    3    0
// Calm              6    1    4
// Fear                   8    2
// Joy                         7
Proximity::WorkData FourItems() {
    Proximity::WorkData d;
    d.items = {"Anger", "Calm", "Fear", "Joy"};
    const int n = 4;
    // Items are numbered from 1 and pair (i, j) sits at (i - 1) * n + j, so slot 0 stays unused
    // and the array needs n * n + 1 cells: pair (4, 4) lands on 16, the last one.
    d.cross.assign(n * n + 1, {});
    auto set = [&](int i, int j, int count, float sim) {
        // Callers pass i <= j only. The mirrored cells keep their zero defaults, so code that
        // looked up (4, 2) directly would find 0 instead of the 4 stored for (2, 4).
        d.cross[std::size_t((i - 1) * n + j)] = {count, sim};
    };
    set(1, 1, 5, 1);
    set(2, 2, 6, 1);
    set(3, 3, 8, 1);
    set(4, 4, 7, 1);
    set(1, 2, 2, 0.25f);
    set(1, 3, 3, 0.30f);
    set(1, 4, 0, 0);
    set(2, 3, 1, 0.08f);
    set(2, 4, 4, 0.45f);
    set(3, 4, 2, 0.15f);
    return d;
}

TEST(ProximityTable, RowsPairEachTargetWithEveryOtherItemAboveZero) {
    const std::vector<Row> rows = Proximity::FillTable(FourItems(), {"Anger"});
    ASSERT_EQ(rows.size(), 2u) << "Joy never goes with Anger";
    // Rows come by falling similarity, which puts Fear (0.30) ahead of Calm (0.25) although Calm
    // is the earlier item.
    EXPECT_EQ(rows[0].item, "Fear");
    EXPECT_EQ(rows[0].together, 3);
    // The counts apart come from the diagonal: Fear occurs 8 times and Anger 5, and the 3 shared
    // occurrences are taken off each.
    EXPECT_EQ(rows[0].itemAlone, 8 - 3);
    EXPECT_EQ(rows[0].targetAlone, 5 - 3);
    // The fixture holds 0.30 as a float, so the comparison is made in float; widened to double it
    // would not equal the literal 0.30.
    EXPECT_FLOAT_EQ(float(rows[0].similarity), 0.30f);
    EXPECT_EQ(rows[1].item, "Calm");
}

TEST(ProximityTable, TargetsAreNeverRowsOfOneAnotherAndRowsSortBySimilarity) {
    const std::vector<Row> rows = Proximity::FillTable(FourItems(), {"Calm", "Joy"});
    QStringList seen;
    for (const Row& r : rows) {
        EXPECT_NE(r.item, "Calm");
        EXPECT_NE(r.item, "Joy");
        seen << r.target + u'-' + r.item;
    }
    // Rows of both targets are merged into one ranking: 0.25, 0.15, 0.08. Calm with Joy would lead
    // at 0.45 if targets could be rows, and Joy with Anger is left out for its similarity of 0.
    EXPECT_EQ(seen, QStringList({"Calm-Anger", "Joy-Fear", "Calm-Fear"}));
    EXPECT_TRUE(Proximity::FillTable(FourItems(), {"Nobody"}).empty());
}

TEST(ProximityTable, HeadersStrengthAndHiddenCounts) {
    struct Case {
        bool cases;
        QString index;
        QString header;
        bool hidden;
    } cases[] = {
        {false, "Jaccard's coefficient (occurrence)", "Jaccard", false},
        {false, "Dice coefficient", "Dice", false},
        {false, "Cosine theta (frequency)", "Cosine", true},
        {true, "Jaccard's coefficient (occurrence)", "Cosine", true},
    };
    // The last case shows that the flag overrides the index: the same Jaccard name that shows its
    // counts in the first case becomes Cosine with hidden counts here.
    for (const Case& c : cases) {
        EXPECT_EQ(Proximity::MeasureHeader(c.cases, c.index), c.header) << c.index.toStdString();
        EXPECT_EQ(Proximity::CountsHidden(c.cases, c.index), c.hidden);
    }
    // One bullet stands for 0.02 of similarity, so 0.1 gives 0.1 / 0.02 = 5 bullets.
    EXPECT_EQ(Proximity::Strength(0.1), QString(5, QChar(0x2022)));
    EXPECT_EQ(Proximity::Strength(0.0), QString());
    EXPECT_EQ(Proximity::Strength(0.03), QString(2, QChar(0x2022))) << "1.5 rounds to the even 2";
}

TEST(ProximityWorkFiles, ReadsWhatTheAnalysisWroteAndRefusesMismatches) {
    QTemporaryDir dir;
    const Proximity::WorkData d = FourItems();
    Cooccurrence::WriteWorkFile(QDir(dir.path()).filePath(Cooccurrence::kCrossDat1),
                                QStringList{"4"} + d.items);
    // The item file written above starts with the item count as text, followed by the names. This
    // one carries 4 * 4 + 1 = 17 cells, and the two sizes must agree for the read to succeed.
    KMisc::WriteCrossArrayToFile(QDir(dir.path()).filePath(Cooccurrence::kCrossDat2), d.cross);
    Proximity::WorkData back;
    ASSERT_TRUE(Proximity::ReadWorkData(dir.path(), back));
    EXPECT_EQ(back.items, d.items);
    EXPECT_EQ(back.pair(4, 2)->count, 4) << "pairs are read from the upper triangle either way";
    // Item numbers start at 1, so 0 is out of range and yields a null pointer, which callers must
    // test before use.
    EXPECT_EQ(back.pair(0, 1), nullptr);
    // An item list longer than the pair file belongs to another analysis.
    Cooccurrence::WriteWorkFile(QDir(dir.path()).filePath(Cooccurrence::kCrossDat1),
                                QStringList{"5"} + d.items + QStringList{"Hope"});
    // Five items would need 5 * 5 + 1 = 26 cells, but the pair file still holds 17.
    EXPECT_FALSE(Proximity::ReadWorkData(dir.path(), back));
    // The same object held four items after the successful read, so this proves that a failed read
    // clears old data instead of leaving it behind.
    EXPECT_TRUE(back.items.isEmpty());
    QFile::remove(QDir(dir.path()).filePath(Cooccurrence::kCrossDat2));
    EXPECT_FALSE(Proximity::ReadWorkData(dir.path(), back));
    EXPECT_FALSE(Proximity::ReadWorkData(dir.filePath(QStringLiteral("missing")), back));
}

TEST(ProximitySelection, TopItemsAcrossAllTargetsOrForEach) {
    const Proximity::WorkData d = FourItems();
    // Calm's rows: Joy 0.45, Anger 0.25; Fear's: Anger 0.30, Joy 0.15 (the targets are no rows).
    const QStringList targets = {"Calm", "Fear"};
    const std::vector<Row> rows = Proximity::FillTable(d, targets);
    // The ranked rows are Calm-Joy 0.45, Fear-Anger 0.30, Calm-Anger 0.25 and Fear-Joy 0.15; a
    // limit of 1 across all targets stops after Joy.
    EXPECT_EQ(Proximity::SelectBest(rows, targets, 1, Proximity::Pick::AcrossAll), QStringList({"Joy"}));
    EXPECT_EQ(Proximity::SelectBest(rows, targets, 2, Proximity::Pick::AcrossAll),
              QStringList({"Joy", "Anger"}));
    // For each target: each target's best one (Calm's Joy, Fear's Anger).
    EXPECT_EQ(Proximity::SelectBest(rows, targets, 1, Proximity::Pick::ForEach),
              QStringList({"Joy", "Anger"}));
    // A limit above what is available returns everything there is, and each name once, though Joy
    // and Anger both occur in two rows.
    EXPECT_EQ(Proximity::SelectBest(rows, targets, 30, Proximity::Pick::AcrossAll),
              QStringList({"Joy", "Anger"}));
    EXPECT_TRUE(Proximity::SelectBest(rows, {}, 30, Proximity::Pick::AcrossAll).isEmpty());
}

TEST(ProximityPlot, OneSeriesPerTargetAndZeroWhereNoRow) {
    const Proximity::WorkData d = FourItems();
    const QStringList targets = {"Anger", "Joy"};
    const std::vector<Row> rows = Proximity::FillTable(d, targets);
    // Anger is checked among the items too, but a target is never a category.
    const Proximity::Plot p = Proximity::BuildPlot(rows, targets, {"Anger", "Calm", "Fear"}, false, false);
    EXPECT_EQ(p.series, targets);
    // A category ranks by its best value over all targets: Calm has 0.25 with Anger and 0.45 with
    // Joy, Fear 0.30 and 0.15.
    EXPECT_EQ(p.categories, QStringList({"Calm", "Fear"})) << "by largest similarity: Calm 0.45, Fear 0.30";
    // Values are indexed by series first, then category, in the order of the two lists above: this
    // is Anger's bar for Calm.
    EXPECT_FLOAT_EQ(float(p.values[0][0]), 0.25f);
    EXPECT_FLOAT_EQ(float(p.values[1][0]), 0.45f);
    EXPECT_FLOAT_EQ(float(p.largest), 0.45f);
    const Proximity::Plot alpha = Proximity::BuildPlot(rows, targets, {"Fear", "Calm"}, true, true);
    // The items were passed as Fear, Calm, so the order in which they are checked does not decide
    // the order of the categories.
    EXPECT_EQ(alpha.categories, QStringList({"Calm", "Fear"}));
    EXPECT_FLOAT_EQ(float(alpha.values[0][1]), -0.30f) << "the dual view turns the first target's bars";
    EXPECT_FLOAT_EQ(float(alpha.values[1][1]), 0.15f);
    // Joy never goes with Anger, yet a plotted Joy shows a bar of 0 for it.
    const Proximity::Plot zero = Proximity::BuildPlot(Proximity::FillTable(d, {"Anger", "Calm"}),
                                                      {"Anger", "Calm"}, {"Joy"}, false, false);
    // Joy stays a category through its row with Calm (0.45). The table has no row for Anger and
    // Joy, so the plot itself must supply that cell; the assertion guards the indexing below.
    ASSERT_EQ(zero.categories, QStringList({"Joy"}));
    EXPECT_DOUBLE_EQ(zero.values[0][0], 0.0);
}

TEST(ProximityPlot, AxisIncrements) {
    // Each threshold belongs to the wider step: below 0.1 the step is 0.01, from 0.1 it is 0.02,
    // from 0.2 it is 0.05, and from 0.5 upward it stays 0.1 however large the range.
    const std::pair<double, double> cases[] = {{0.05, 0.01}, {0.1, 0.02}, {0.19, 0.02}, {0.2, 0.05},
                                               {0.49, 0.05}, {0.5, 0.1},  {3, 0.1}};
    for (const auto& [range, step] : cases) EXPECT_DOUBLE_EQ(Proximity::AxisIncrement(range), step) << range;
}

TEST(ProximityTexts, ExplanationMenuAndClicks) {
    Row r;
    r.target = "Joy";
    r.item = "R&D";
    r.together = 1;
    r.itemAlone = 0;
    r.targetAlone = 5;
    // Only the target is put in capitals. Counts of 0 and 1 both take "time", and 5 takes "times".
    EXPECT_EQ(
        Proximity::Explanation(r),
        QStringLiteral(
            "R&D appears along with JOY 1 time, and without it 0 time.  JOY appears without R&D 5 times."));
    const QStringList menu = Proximity::MenuCaptions("R&D", "Joy");
    // Qt menus read a single ampersand as the mark of a shortcut key, so one that should be
    // visible is doubled, both in item names and in the fixed wording of the captions.
    EXPECT_EQ(menu.value(0), QStringLiteral("Remove R&&D"));
    EXPECT_EQ(menu.value(3), QStringLiteral("Add R&&D to target items && replace JOY"));
    EXPECT_EQ(menu.value(4), QStringLiteral("Retrieve segments with R&&D and JOY"));
    // The limit is inclusive: 300 still counts and 301 does not. Below it, the last flag alone can
    // still refuse the click.
    EXPECT_TRUE(Proximity::IsSingleTargetClick(300, true, true));
    EXPECT_FALSE(Proximity::IsSingleTargetClick(301, true, true));
    EXPECT_FALSE(Proximity::IsSingleTargetClick(100, true, false));
    // All three conditions must hold: first flag set, number above 0, last flag clear. Each of the
    // next three checks breaks just one of them.
    EXPECT_TRUE(Proximity::RetrieveEnabled(true, 1, false));
    EXPECT_FALSE(Proximity::RetrieveEnabled(true, 0, false)) << "within case";
    EXPECT_FALSE(Proximity::RetrieveEnabled(true, 3, true)) << "cases";
    EXPECT_FALSE(Proximity::RetrieveEnabled(false, 3, false));
}

}  // namespace

}  // namespace proximity_test
