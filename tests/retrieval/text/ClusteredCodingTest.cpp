/*
 * Checks the table in which clustered text items are coded, and the way its changes reach the
 * documents. Load fills rows from item lines, ReadExistingCodings adds what the documents already
 * hold, edits change codes, memos and clusters in the table alone, and ApplyChanges writes the
 * difference and leaves nothing to count. A cluster's codes are kept on its first row, so edits
 * that change which row is first must carry them along. Small helpers for relations, messages,
 * highlighting and suggestions are tested first, without a document.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>
#include <memory>

#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"
#include "retrieval/text/ClusteredCoding.h"

namespace clustered_coding_test {
namespace {

using namespace ClusteredCodingFrm;

// --- Relations between a coding and an item's passage ------------------------------------------

struct RelationCase {
    const char* label;
    // The coding runs from a to c and the item's passage from s to e.
    int a, c, s, e;
    Relation expected;
};

// The relation is told from the passage's side: Within means the passage lies inside the coding,
// as with 50 to 250 around 100 to 200, and Includes means the passage holds the coding.
class RelateTest : public ::testing::TestWithParam<RelationCase> {};

TEST_P(RelateTest, ClassifiesTheCoding) {
    const RelationCase& k = GetParam();
    EXPECT_EQ(Relate(k.a, k.c, k.s, k.e), k.expected) << k.label;
}

// The tolerance depends on the length: a shift of 4 breaks a span of 15 characters, while the
// comparison is looser for the spans of 40. Small contacts at either edge, such as a coding from
// 198 to 260 against a passage ending at 200, give None, so neighbouring passages do not fill each
// other's cells.
INSTANTIATE_TEST_SUITE_P(
    Tolerance, RelateTest,
    ::testing::Values(
        // Above 20 characters the ends may differ by up to 4.
        RelationCase{"LongSpanShiftedByThree", 100, 140, 103, 143, Relation::Same},
        RelationCase{"LongSpanShiftedByFive", 100, 140, 105, 145, Relation::Overlaps},
        // Up to 20 characters by up to 3 only.
        RelationCase{"ShortSpanShiftedByFour", 100, 115, 104, 119, Relation::Overlaps},
        RelationCase{"ShortSpanShiftedByThree", 100, 115, 103, 118, Relation::Same},
        // Starting one or two characters early and ending inside is not listed at all.
        RelationCase{"OneEarlyEndingInside", 99, 150, 100, 200, Relation::None},
        RelationCase{"ThreeEarlyEndingInside", 97, 150, 100, 200, Relation::Overlaps},
        RelationCase{"TouchingByTwoAtTheEnd", 198, 260, 100, 200, Relation::None},
        RelationCase{"Apart", 10, 50, 100, 200, Relation::None},
        RelationCase{"PassageInside", 50, 250, 100, 200, Relation::Within},
        RelationCase{"CodingInside", 120, 180, 100, 200, Relation::Includes},
        RelationCase{"CodingAtStartEndingEarly", 100, 150, 100, 200, Relation::Includes}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Messages -----------------------------------------------------------------------------------

struct QuestionCase {
    // The braces fill new codes, removals and memos, in this order.
    Changes changes;
    const char* expected;
};

TEST(ClusteredCodingMessages, ApplyQuestionListsTheNonZeroCounts) {
    // Only the first part that is shown gets a capital, whichever it is, and the parts are joined
    // by semicolons. With nothing to do the text is empty, so there is no question to ask.
    const QuestionCase cases[] = {
        {{2, 1, 0}, "Apply 2 new codes; remove 1 codes?"},
        {{1, 0, 1}, "Apply 1 new codes; modify 1 memos?"},
        {{0, 1, 0}, "Remove 1 codes?"},
        {{0, 3, 2}, "Remove 3 codes; modify 2 memos?"},
        {{0, 0, 1}, "Modify 1 memos?"},
        {{0, 0, 0}, ""},
    };
    for (const QuestionCase& c : cases) EXPECT_EQ(ApplyQuestion(c.changes), QString::fromUtf8(c.expected));
    EXPECT_EQ(LoseChangesQuestion(3), QStringLiteral("Are you sure you want to lose 3 changes?"));
}

TEST(ClusteredCodingMessages, CountTextRoundsHalvesToEven) {
    // 1 of 8 is 12.5%, which goes down to the even 12.
    EXPECT_EQ(CountText(1, 8, 8), QStringLiteral("  1 items coded representing 12% of clustered and 12% of all items"));
    // 3 of 8 is 37.5%, which goes up to the even 38, and 3 of 40 is 7.5%, which becomes 8.
    EXPECT_EQ(CountText(3, 8, 40), QStringLiteral("  3 items coded representing 38% of clustered and 8% of all items"));
    EXPECT_EQ(CountText(0, 0, 0), QStringLiteral("  0 items coded representing 0% of clustered and 0% of all items"));
}

TEST(ClusteredCodingMessages, ColoursAreWrittenRedGreenBlue) {
    // The lowest byte is red: 0x00FF8000 holds red 00, green 80 and blue FF, and HTML wants them
    // in the opposite order.
    EXPECT_EQ(ColorToHtml(0x00FF8000), QStringLiteral("#0080ff"));
    EXPECT_EQ(ColorToHtml(255), QStringLiteral("#ff0000"));
}

// --- Highlighting and suggestions ---------------------------------------------------------------

QStringList wordsOf(const QString& text) {
    // Stands in for the real word splitter that the functions take as an argument. Anything but a
    // letter separates words, digits included, and the words come out in upper case to match the
    // keywords.
    QStringList words;
    for (const QString& w : text.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts))
        words << w.toUpper();
    return words;
}

TEST(ClusteredCodingHighlight, KeywordsAreBoldAndTheTextEscaped) {
    // The match ignores case but needs the whole word, so "Storms" stays unmarked. The item's own
    // markup is escaped, which leaves the bold tags as the only live ones.
    EXPECT_EQ(Highlight(QStringLiteral("A storm <img src=x> & Storms"), QStringLiteral("STORM")),
              QStringLiteral("A <B>STORM</B> &lt;img src=x&gt; &amp; Storms"));
    // A keyword met only inside an escaped entity is no word of the text.
    EXPECT_EQ(Highlight(QStringLiteral("a & b"), QStringLiteral("AMP")), QStringLiteral("a &amp; b"));
}

TEST(ClusteredCodingHighlight, RootsFindOtherFormsInRed) {
    int found = 0;
    const QString shown =
        HighlightSimilar(QStringLiteral("Teachers hire teachers in spring"), QStringLiteral("TEACHING|SPRING|XY"), wordsOf, found);
    // TEACHING is found through its root in two places and SPRING as it stands. The count is of
    // keywords found, not of words marked, so it is 2 although three words are bold. XY is not in
    // the text.
    EXPECT_EQ(found, 2);
    // Red is kept for words met only through a root; an exact match is just bold.
    EXPECT_EQ(shown, QStringLiteral("<FONT COLOR=\"#ff0000\"><B>TEACHERS</B></FONT> hire "
                                    "<FONT COLOR=\"#ff0000\"><B>TEACHERS</B></FONT> in <B>SPRING</B>"));
    // The ending is taken off, so TEACH also begins TEACHERS.
    EXPECT_EQ(Root(QStringLiteral("TEACHING")), QStringLiteral("TEACH"));
    // A long word is cut as well: of thirteen letters the first eight remain.
    EXPECT_EQ(Root(QStringLiteral("ABCDEFGHIJKLM")), QStringLiteral("ABCDEFGH"));
}

TEST(ClusteredCodingSuggestions, KeepsKeywordItemsOrTheSimilarOnes) {
    const QStringList units = {QStringLiteral("1|D|1\tThe storm came"), QStringLiteral("1|D|2\tBread is baked"),
                               QStringLiteral("1|D|3\tCold water"), QStringLiteral("1|D|4\tStorm and storm")};
    // Each pair is a similarity and an item number, which counts from 1 into the units.
    const QVector<QPair<double, int>> similar = {{0.16, 1}, {0.19, 2}, {0.2, 3}, {0.5, 4}};
    const QVector<Suggestion> s = RankSuggestions(similar, units, QStringLiteral("STORM"), wordsOf);
    // Item 2 is dropped: it has no keyword, and 0.19 is too low without one, while 0.2 is enough
    // for item 3.
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0].item, 4);
    // 0.5 for the similarity plus 1 for the keyword. STORM stands twice in this text but adds only
    // one.
    EXPECT_DOUBLE_EQ(s[0].score, 1.5);
    EXPECT_EQ(s[1].item, 1);  // 0.16 + 1 keyword
    EXPECT_DOUBLE_EQ(s[1].score, 1.16);
    EXPECT_EQ(s[2].item, 3);  // no keyword but similar enough
    EXPECT_EQ(s[2].locator, QStringLiteral("1|D|3"));
    EXPECT_EQ(s[2].text, QStringLiteral("Cold water"));
    // All four similarities above exceed this value, so it is not what removed item 2.
    EXPECT_EQ(kSuggestFrom, 0.15f);
}

TEST(ClusteredCodingMarks, CodesStandOutByKeywordsOrTheirNames) {
    const QHash<QString, QString> keywords = {{QStringLiteral("Weather"), QStringLiteral("STORM|RAIN")},
                                              {QStringLiteral("Sea"), QStringLiteral("STORM|HARBOUR")}};
    const QStringList duplicates = DuplicateKeywords(keywords);
    // STORM belongs to both codes and so cannot tell them apart.
    EXPECT_EQ(duplicates, QStringList{QStringLiteral("STORM")});
    // The stop words are in lower case while the texts are in upper case, and "Night" must still
    // be recognised as one.
    const QStringList stop = {QStringLiteral("night")};
    struct Case {
        QString code, keywords, text;
        bool expected;
    } cases[] = {
        // A duplicate keyword marks neither code; the other keyword does, by its root.
        {QStringLiteral("Weather"), keywords[QStringLiteral("Weather")], QStringLiteral("THE STORM CAME"), false},
        {QStringLiteral("Sea"), keywords[QStringLiteral("Sea")], QStringLiteral("IN THE HARBOURS"), true},
        // Only at a word's start.
        {QStringLiteral("Sea"), keywords[QStringLiteral("Sea")], QStringLiteral("XHARBOUR"), false},
        // Without a keyword found, the words of the name are tried; short and stop words never match.
        {QStringLiteral("Weather report"), QString(), QStringLiteral("WEATHERMEN"), true},
        {QStringLiteral("Sea"), QString(), QStringLiteral("SEA"), false},
        {QStringLiteral("Night"), QString(), QStringLiteral("NIGHT"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeywordStandsOut(c.code, c.keywords, c.text, duplicates, stop), c.expected) << c.code.toStdString()
                                                                                              << " " << c.text.toStdString();
}

// --- The table ----------------------------------------------------------------------------------

QString itemLine(int par, const QString& text, int cluster, int item) {
    // The layout is the one of a clustered item: locator, text, cluster number and item number,
    // separated by tabs. The values are filled in one after the other, so a text that itself held
    // %3 or %4 would be altered.
    return QStringLiteral("1|Doc|%1\t%2\t%3\t%4").arg(par).arg(text).arg(cluster).arg(item);
}

// Three clusters: items 1 to 3, items 4 and 5, item 6.
class TableTest : public ::testing::Test {
protected:
    // The second list gives one keyword string for each cluster, in the order of the cluster
    // numbers. Rows count from 0, so item 4 is in row 3.
    void SetUp() override {
        t.Load({itemLine(1, QStringLiteral("storm one"), 1, 1), itemLine(2, QStringLiteral("storm two"), 1, 2),
                itemLine(3, QStringLiteral("storm three"), 1, 3), itemLine(4, QStringLiteral("bread four"), 2, 4),
                itemLine(5, QStringLiteral("bread five"), 2, 5), itemLine(6, QStringLiteral("water six"), 3, 6)},
               {QStringLiteral("STORM"), QStringLiteral("BREAD"), QStringLiteral("WATER")}, wordsOf);
    }
    // Read together with items(), this shows the whole arrangement: which item stands in which
    // row, and where the clusters begin.
    QVector<int> clusters() const {
        QVector<int> c;
        for (const ClusterRow& r : t.rows()) c << r.cluster;
        return c;
    }
    QVector<int> items() const {
        QVector<int> c;
        for (const ClusterRow& r : t.rows()) c << r.item;
        return c;
    }
    ClusterTable t;
};

TEST_F(TableTest, LoadsRowsWithTheirClusterKeywords) {
    EXPECT_EQ(clusters(), (QVector<int>{1, 1, 1, 2, 2, 3}));
    // The bars of the locator become tabs in the table.
    EXPECT_EQ(t.row(0).locator, QStringLiteral("1\tDoc\t1"));
    EXPECT_EQ(t.row(3).shown, QStringLiteral("<B>BREAD</B> four"));
    EXPECT_EQ(t.row(3).keywordCount, 1);
    // first, last and clusterItems take any row of a cluster, not a cluster number: row 1 leads to
    // row 0, row 3 to row 4.
    EXPECT_EQ(t.first(1), 0);
    EXPECT_EQ(t.last(3), 4);
    EXPECT_EQ(t.clusterItems(4), (QVector<int>{4, 5}));
    // A lone item's mean similarity is 1: its column shows the keyword count plus one.
    t.meanSimilarity = [](const QVector<int>& items, int) { return items.size() == 1 ? 1.0 : 0.5; };
    // The similarity function was set after loading, so the rows must be renumbered to take up its
    // values.
    t.Renumber();
    EXPECT_DOUBLE_EQ(t.row(5).similarity, 2.0);
    // Three items share a mean of 0.5, and one keyword adds 1.
    EXPECT_DOUBLE_EQ(t.row(0).similarity, 1.5);
}

TEST_F(TableTest, ClusterCodeIsRefusedWhenEveryItemHasIt) {
    t.AddItemCode(3, QStringLiteral("Food"));
    // Rows 3 and 4 form the cluster. One of them is still without the code, so coding the cluster
    // would add something.
    EXPECT_TRUE(t.ClusterLacks(QStringLiteral("Food"), 3));
    // The passage of item 5 lies within a coding of Food, which counts as having the code.
    t.row(4).lines.append({Relation::Within, QStringLiteral("Food")});
    EXPECT_FALSE(t.ClusterLacks(QStringLiteral("Food"), 4));
    EXPECT_TRUE(t.CodeExists(QStringLiteral("Food"), 4));
    // A code held only as a relation cannot be taken away, and the relation stays.
    EXPECT_FALSE(t.RemoveItemCode(4, QStringLiteral("Food")));
    // The line that remains is the relation, which describes a coding wider than this item.
    EXPECT_EQ(t.row(4).lines.size(), 1);
    EXPECT_TRUE(t.RemoveItemCode(3, QStringLiteral("Food")));
    EXPECT_TRUE(t.ItemCodes(3).isEmpty());
}

TEST_F(TableTest, ClusterCodesLendAndTakeBackKeywords) {
    t.codeKeywords[QStringLiteral("Weather")] = QStringLiteral("RAIN");
    // The code is given through row 1 but is kept on row 0, the first of the cluster.
    EXPECT_TRUE(t.AddClusterCode(1, QStringLiteral("Weather")));
    // Row 2 belongs to the same cluster, which already has the code.
    EXPECT_FALSE(t.AddClusterCode(2, QStringLiteral("Weather")));
    EXPECT_EQ(t.row(0).clusterCodes, QStringList{QStringLiteral("Weather")});
    EXPECT_TRUE(t.row(1).clusterCodes.isEmpty());
    // STORM, the cluster's keyword, stands here twice after the two calls, next to the code's own
    // RAIN.
    EXPECT_EQ(t.codeKeywords[QStringLiteral("Weather")], QStringLiteral("RAIN|STORM|STORM"));
    EXPECT_TRUE(t.DeleteClusterCode(2, QStringLiteral("Weather")));
    // One removal takes away one STORM and leaves the other, and RAIN is untouched.
    EXPECT_EQ(t.codeKeywords[QStringLiteral("Weather")], QStringLiteral("RAIN|STORM"));
    EXPECT_TRUE(t.row(0).clusterCodes.isEmpty());
    EXPECT_EQ(t.CodedCount(), 0);
}

TEST_F(TableTest, MovingAClustersFirstRowLeavesItsCodesBehind) {
    t.AddClusterCode(0, QStringLiteral("Weather"));
    t.AddClusterCode(3, QStringLiteral("Food"));
    // Row 0 moves to the cluster of row 4. It comes from above, so it goes in front of that
    // cluster's rows.
    ASSERT_TRUE(t.MoveItem(0, 4));
    // Item 1 joined the second cluster in front of it and kept none of its old codes.
    EXPECT_EQ(items(), (QVector<int>{2, 3, 1, 4, 5, 6}));
    EXPECT_EQ(clusters(), (QVector<int>{1, 1, 2, 2, 2, 3}));
    // Item 2 is now the first row of its cluster and takes over Weather.
    EXPECT_EQ(t.row(0).clusterCodes, QStringList{QStringLiteral("Weather")});
    // Item 1 now leads the second cluster, so Food has moved up to it from item 4.
    EXPECT_EQ(t.row(2).clusterCodes, QStringList{QStringLiteral("Food")});
    EXPECT_EQ(t.row(2).keywords, QStringLiteral("BREAD"));
    // The text is marked again with the new cluster's keyword, which it does not contain.
    EXPECT_EQ(t.row(2).shown, QStringLiteral("storm one"));
    EXPECT_EQ(t.row(2).keywordCount, 1);
    // From below, an item goes after the target cluster's last row.
    ASSERT_TRUE(t.MoveItem(5, 0));
    EXPECT_EQ(items(), (QVector<int>{2, 3, 6, 1, 4, 5}));
    // Item 6 was alone in its cluster. That cluster is gone, and the numbers close up.
    EXPECT_EQ(clusters(), (QVector<int>{1, 1, 1, 2, 2, 2}));
    // Both rows are in the same cluster, so there is nothing to move.
    EXPECT_FALSE(t.MoveItem(0, 1));
}

TEST_F(TableTest, DroppingAClusterOnAnotherJoinsThem) {
    t.AddClusterCode(5, QStringLiteral("Water"));
    t.AddClusterCode(0, QStringLiteral("Weather"));
    // The result is the first row of the joined cluster, where its codes are now found.
    const int head = t.MoveCluster(5, 1);
    EXPECT_EQ(head, 0);
    EXPECT_EQ(items(), (QVector<int>{1, 2, 3, 6, 4, 5}));
    EXPECT_EQ(clusters(), (QVector<int>{1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(t.row(0).clusterCodes, (QStringList{QStringLiteral("Water"), QStringLiteral("Weather")}));
    // The moved row gets the keywords of both clusters, the target's first.
    EXPECT_EQ(t.row(3).keywords, QStringLiteral("STORM|WATER"));
    // The marking still fits, since WATER is among the joined keywords.
    EXPECT_EQ(t.row(3).shown, QStringLiteral("<B>WATER</B> six"));
    // From above: the block leads the joined cluster and the codes go to its new first row.
    const int head2 = t.MoveCluster(0, 4);
    EXPECT_EQ(head2, 0);
    // Only two clusters were left, so this join makes the table one cluster.
    EXPECT_EQ(t.clusterCount(), 1);
    EXPECT_EQ(t.row(0).clusterCodes, (QStringList{QStringLiteral("Water"), QStringLiteral("Weather")}));
    // With a single cluster, both rows belong to it, and -1 reports that nothing was moved.
    EXPECT_EQ(t.MoveCluster(0, 5), -1);
}

TEST_F(TableTest, SplitsAndMergesAtTheEdges) {
    // Row 0 has nothing of its cluster above it, and row 2 has nothing below it. A split there
    // would leave an empty cluster.
    EXPECT_FALSE(t.CanSplitAbove(0));
    EXPECT_FALSE(t.CanSplitBelow(2));
    // Row 1 is in the first cluster and row 5 in the last, so there is no neighbour to merge with.
    EXPECT_FALSE(t.CanMergePrevious(1));
    EXPECT_FALSE(t.CanMergeNext(5));
    t.AddClusterCode(3, QStringLiteral("Food"));
    // "Below" on the second-to-last row makes the last row a cluster of its own.
    ASSERT_TRUE(t.SplitBelow(3));
    EXPECT_EQ(clusters(), (QVector<int>{1, 1, 1, 2, 3, 4}));
    // The part that is split off takes the keywords with it but not the codes, which stay on the
    // old first row.
    EXPECT_TRUE(t.row(4).clusterCodes.isEmpty());
    EXPECT_EQ(t.row(4).keywords, QStringLiteral("BREAD"));
    // Merging row 3 with the next cluster undoes the split, and the first row is still 3.
    EXPECT_EQ(t.MergeWithNext(3), 3);
    EXPECT_EQ(clusters(), (QVector<int>{1, 1, 1, 2, 2, 3}));
    EXPECT_EQ(t.row(3).clusterCodes, QStringList{QStringLiteral("Food")});
    // "Above" on the last row of a cluster does the same.
    ASSERT_TRUE(t.SplitAbove(2));
    EXPECT_EQ(clusters(), (QVector<int>{1, 1, 2, 3, 3, 4}));
    t.AddClusterCode(2, QStringLiteral("Weather"));
    // The result is row 0, since the joined cluster begins with the earlier one.
    EXPECT_EQ(t.MergeWithPrevious(2), 0);
    EXPECT_EQ(clusters(), (QVector<int>{1, 1, 1, 2, 2, 3}));
    // Weather was on row 2, which no longer starts a cluster, so it has moved to row 0.
    EXPECT_EQ(t.row(0).clusterCodes, QStringList{QStringLiteral("Weather")});
    EXPECT_TRUE(t.row(2).clusterCodes.isEmpty());
}

TEST_F(TableTest, TakingOutReturnsTheItems) {
    t.AddClusterCode(0, QStringLiteral("Weather"));
    // The result is the item number, not the row. Item 2 moves up to row 0 and inherits the
    // cluster's codes.
    EXPECT_EQ(t.TakeOut(0), 1);
    EXPECT_EQ(t.row(0).clusterCodes, QStringList{QStringLiteral("Weather")});
    // The only item of a cluster: the cluster goes.
    EXPECT_EQ(t.TakeOut(4), 6);
    EXPECT_EQ(t.clusterCount(), 2);
    // The rows are given back from the last to the first.
    EXPECT_EQ(t.TakeOutCluster(2), (QVector<int>{5, 4}));
    EXPECT_EQ(items(), (QVector<int>{2, 3}));
}

TEST_F(TableTest, FindLooksFromARowOnwards) {
    // The search ignores case and includes the row it starts from, as the next check shows.
    EXPECT_EQ(FindRow(t, 0, QStringLiteral("BREAD")), 3);
    EXPECT_EQ(FindRow(t, 4, QStringLiteral("bread")), 4);
    // Only rows above: nothing until the search starts again from the top.
    EXPECT_EQ(FindRow(t, 5, QStringLiteral("storm")), -1);
    EXPECT_EQ(FindRow(t, 0, QStringLiteral("storm")), 0);
    // Empty text finds nothing, although it would be contained in any row.
    EXPECT_EQ(FindRow(t, 0, QString()), -1);
}

TEST_F(TableTest, SuggestedItemsJoinAfterTheClustersLastRow) {
    Suggestion s;
    s.item = 9;
    s.text = QStringLiteral("bread nine");
    s.shown = QStringLiteral("<B>BREAD</B> nine");
    s.locator = QStringLiteral("2|Doc|1");
    s.keywordCount = 1;
    // Row 3 only names the cluster. The new row goes after the cluster's last one, row 4, and its
    // own row, 5, is returned.
    EXPECT_EQ(t.InsertSuggestions(3, {s}), 5);
    EXPECT_EQ(items(), (QVector<int>{1, 2, 3, 4, 5, 9, 6}));
    // A suggestion carries no cluster number, so it takes the number of the cluster it joins.
    EXPECT_EQ(t.row(5).cluster, 2);
    EXPECT_EQ(t.row(5).locator, QStringLiteral("2\tDoc\t1"));
    EXPECT_EQ(t.row(5).text, QStringLiteral("bread nine"));
}

TEST_F(TableTest, MemosCountOnlyWhenChanged) {
    // A memo holds its code, whether it was changed, and its text. This one stands for a memo read
    // from a document, so it starts as unchanged.
    t.row(0).memos.append({QStringLiteral("Weather"), false, QStringLiteral("first\u2020line")});
    EXPECT_EQ(t.MemoOf(0, QStringLiteral("Weather")), QStringLiteral("first\u2020line"));
    // The same text again is no change, so opening and closing a memo leaves nothing to apply.
    EXPECT_FALSE(t.SetMemo(0, QStringLiteral("Weather"), QStringLiteral("first\u2020line")));
    // Emptying a memo that does not exist is no change either.
    EXPECT_FALSE(t.SetMemo(1, QStringLiteral("Weather"), QString()));
    EXPECT_EQ(t.CountChanges().memos, 0);
    EXPECT_TRUE(t.SetMemo(0, QStringLiteral("Weather"), QStringLiteral("new")));
    EXPECT_TRUE(t.SetMemo(1, QStringLiteral("Food"), QStringLiteral("x")));
    EXPECT_EQ(t.CountChanges().memos, 2);
    EXPECT_TRUE(t.AnyComment(1, QStringLiteral("Food")));
    // A memo with nothing but separators shows no mark.
    t.SetMemo(2, QStringLiteral("Food"), QStringLiteral("\u001F\u001F"));
    EXPECT_FALSE(t.AnyComment(2, QStringLiteral("Food")));
}

TEST_F(TableTest, CellsEscapeCodeNamesAndMarkMemos) {
    t.AddClusterCode(0, QStringLiteral("A<b>"));
    t.AddItemCode(1, QStringLiteral("Food"));
    t.row(1).lines.append({Relation::Overlaps, QStringLiteral("Rain")});
    t.SetMemo(1, QStringLiteral("Food"), QStringLiteral("note"));
    // Gives the opening tag of a code's colour, or nothing for a code without one. The closing tag
    // is expected only where there was an opening one.
    auto tag = [](const QString& code) {
        return code == QStringLiteral("Food") ? QStringLiteral("<FONT COLOR=\"#00ff00\">") : QString();
    };
    // Asked for row 2, the cell still shows the code kept on row 0.
    EXPECT_EQ(t.ClusterCell(2, tag), QStringLiteral("<p align=\"center\"><B>A&lt;b&gt;</B></p>"));
    // Food is the item's own code and has a memo, hence the mark. Rain is only a relation and is
    // shown in brackets after it.
    EXPECT_EQ(t.ItemCell(1, tag), QStringLiteral("<FONT COLOR=\"#00ff00\"><B>Food</B><B> [!]</B></FONT><br>"
                                                 "(overlaps<B> Rain</B>)"));
}

// --- Existing codings and Apply against documents -----------------------------------------------

// Documents kept in memory, each shown in its own editor.
class MemoryHost : public DocumentHost {
public:
    // The host owns the document, and the reference stays good while other records are added.
    // Adding the same record again destroys the earlier document.
    richtext::RichText& add(quint32 record, const QString& text) {
        auto& doc = docs[record];
        doc = std::make_unique<richtext::RichText>();
        doc->LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8);
        return *doc;
    }
    // Saved from the same object the editor changes, so an edit can be read back at once, whether
    // or not store was called. An unknown record throws here, whereas showDocument gives null.
    QByteArray storedDocument(quint32 record, const QString&) override { return docs.at(record)->SaveToRtf(); }
    richtext::RichText* showDocument(quint32 record, const QString&) override {
        auto it = docs.find(record);
        return it == docs.end() ? nullptr : it->second.get();
    }
    // Only counts the calls, so a test can tell how often storing was asked for.
    void store() override { ++stores; }
    // This name is expected in the codings that ApplyChanges makes.
    QString coder() override { return QStringLiteral("Ann"); }
    // The rule looks at the coder part of the name, so only codings made by "Hidden" are kept from
    // view.
    bool mayView(const QString& name) override { return !name.contains(QStringLiteral("&Hidden%")); }

    std::map<quint32, std::unique_ptr<richtext::RichText>> docs;
    int stores = 0;
};

// ASSERT_TRUE needs a function without a result and leaves only this helper, so a failure here
// does not stop the calling test.
void code(richtext::RichText& doc, int start, int length, const QString& name) {
    doc.SetSelection(start, length);
    ASSERT_TRUE(MainUnit::AddBookmark(doc, name));
}

QStringList codesOf(const richtext::RichText& doc) {
    QStringList codes;
    for (const QString& n : doc.BookmarkList()) codes << MainUnit::CodeOfName(n);
    // Sorted, so that the tests do not depend on where the codings stand in the document.
    codes.sort();
    return codes;
}

QString paragraphItem(int record, int par, const QString& text, int cluster, int item) {
    return QStringLiteral("%1|Doc|%2\t%3\t%4\t%5").arg(record).arg(par).arg(text).arg(cluster).arg(item);
}

class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Five paragraphs: the second carries X on its whole passage, a coding of Y runs over
        // the last three, and the first begins with a coding the coder may not see.
        richtext::RichText& doc = host.add(1, QStringLiteral("storm one\nstorm two\nstorm three\nstorm four\nstorm five"));
        // These starts hold only until the next coding is added, which is why they are read again
        // into q for Y.
        const QVector<int> p = doc.PositionOfAllParagraphs();
        // 9 is the length of "storm two", so the coding fits the passage exactly.
        code(doc, p[1], 9, QStringLiteral("X:46000&Bob%AAAAAAAAAA"));
        const QVector<int> q = doc.PositionOfAllParagraphs();
        // Y runs from the start of the third paragraph to one character before the end of the
        // text.
        code(doc, q[2], doc.CharCount() - 1 - q[2], QStringLiteral("Y:46000&Bob%BBBBBBBBBB"));
        // Coding the very beginning comes last, when no later position is needed any more.
        code(doc, 0, 5, QStringLiteral("Z:46000&Hidden%CCCCCCCCCC"));
        QStringList items;
        const QStringList texts = {QStringLiteral("storm one"), QStringLiteral("storm two"), QStringLiteral("storm three"),
                                   QStringLiteral("storm four"), QStringLiteral("storm five")};
        for (int i = 0; i < 5; ++i) items << paragraphItem(1, i + 1, texts[i], 1, i + 1);
        // The rows must exist before the codings are read, since reading compares each row's
        // passage with the codings of its document.
        table.Load(items, {QStringLiteral("STORM")}, wordsOf);
        ReadExistingCodings(table, host, ParagraphLocators);
    }
    richtext::RichText& doc() { return *host.docs.at(1); }
    MemoryHost host;
    ClusterTable table;
};

TEST_F(ApplyTest, ReadsTheCodingsOfEachPassage) {
    EXPECT_TRUE(table.row(0).lines.isEmpty());
    EXPECT_EQ(table.row(1).lines, (QVector<ItemLine>{{Relation::Same, QStringLiteral("X")}}));
    // The lines show just the code, while codings keeps the full name, which is needed to find the
    // coding in the document again.
    EXPECT_EQ(table.row(1).codings, QStringList{QStringLiteral("X:46000&Bob%AAAAAAAAAA")});
    // Y starts with the third item and ends with the fifth: only the fourth lies within it, the
    // others meet it at an edge and show nothing. The first item shows nothing of Z, which the
    // coder may not see.
    EXPECT_TRUE(table.row(2).lines.isEmpty());
    EXPECT_EQ(table.row(3).lines, (QVector<ItemLine>{{Relation::Within, QStringLiteral("Y")}}));
    EXPECT_TRUE(table.row(4).lines.isEmpty());
}

TEST_F(ApplyTest, ClusterCodeCodesEveryItemOnceAndASecondRunFindsNothing) {
    // One entry on the first row stands for all five items, but it is counted and applied item by
    // item.
    table.AddClusterCode(0, QStringLiteral("X"));
    table.AddClusterCode(0, QStringLiteral("Y"));
    const Changes c = table.CountChanges();
    // X: four new, the second item has it; Y: five new, the codings it lies within do not count.
    EXPECT_EQ(c.newCodes, 9);
    EXPECT_EQ(c.removals, 0);
    const ApplyOutcome out = ApplyChanges(table, host, ParagraphLocators);
    EXPECT_EQ(out.inserted, 9);
    EXPECT_EQ(out.notFound, 0);
    // Applying also updates the rows, so nothing is left to do even before the document is read
    // again.
    EXPECT_EQ(table.CountChanges().total(), 0);
    // The three codings made in SetUp are still there, the hidden one included.
    EXPECT_EQ(doc().BookmarkList().size(), 3 + 9);
    EXPECT_GE(host.stores, 9);
    // Read back from the stored text, every item carries X and Y on its own passage.
    ReadExistingCodings(table, host, ParagraphLocators);
    for (int r = 0; r < 5; ++r) {
        QStringList codes = table.ItemCodes(r);
        codes.sort();
        EXPECT_EQ(codes, (QStringList{QStringLiteral("X"), QStringLiteral("Y")})) << r;
    }
    EXPECT_EQ(table.CountChanges().total(), 0);
    // The new codings cover the paragraphs' text.
    const qsizetype y = table.row(0).codings.indexOf(QRegularExpression(QStringLiteral("Y:.*")));
    ASSERT_GE(y, 0);
    ASSERT_TRUE(doc().BookmarkSelect(table.row(0).codings[y], true));
    EXPECT_EQ(doc().SelText(), QStringLiteral("storm one"));
}

TEST_F(ApplyTest, RemovalsAndMemosReachTheDocument) {
    // X is an existing coding of this item, so this counts as a removal, while W on the first row
    // is new.
    ASSERT_TRUE(table.RemoveItemCode(1, QStringLiteral("X")));
    table.AddItemCode(0, QStringLiteral("W"));
    table.SetMemo(0, QStringLiteral("W"), QStringLiteral("typed\u2020here"));
    EXPECT_EQ(ApplyQuestion(table.CountChanges()), QStringLiteral("Apply 1 new codes; remove 1 codes; modify 1 memos?"));
    const ApplyOutcome out = ApplyChanges(table, host, ParagraphLocators);
    EXPECT_EQ(out.removed, 1);
    EXPECT_EQ(out.inserted, 1);
    EXPECT_EQ(out.renamed, 0);  // the memo went into the new coding's name
    // Z stays although the coder cannot see it, and Y is not touched by the changes to its
    // neighbours.
    EXPECT_EQ(codesOf(doc()), (QStringList{QStringLiteral("W"), QStringLiteral("Y"), QStringLiteral("Z")}));
    // value gives an empty string if there is no coding, so the checks below fail without an
    // invalid access.
    const QString w = table.row(0).codings.value(0);
    EXPECT_TRUE(w.startsWith(QStringLiteral("W:"))) << w.toStdString();
    EXPECT_TRUE(w.contains(QStringLiteral("&Ann%"))) << w.toStdString();
    // The memo is the last part of the name, after the broken bar.
    EXPECT_TRUE(w.endsWith(QStringLiteral("\u00A6typed\u2020here"))) << w.toStdString();
    EXPECT_TRUE(doc().BookmarkExists(w));
    EXPECT_EQ(table.CountChanges().total(), 0);
}

TEST_F(ApplyTest, AMemoForAnExistingCodingRenamesItInPlace) {
    // The coded text is noted first, to compare it with the text under the new name.
    doc().BookmarkSelect(QStringLiteral("X:46000&Bob%AAAAAAAAAA"), true);
    const QString before = doc().SelText();
    ASSERT_TRUE(table.SetMemo(1, QStringLiteral("X"), QStringLiteral("why")));
    EXPECT_EQ(ApplyQuestion(table.CountChanges()), QStringLiteral("Modify 1 memos?"));
    const ApplyOutcome out = ApplyChanges(table, host, ParagraphLocators);
    EXPECT_EQ(out.renamed, 1);
    // Only the bar and the memo are added. The number, the coder Bob and the key stay, so the
    // coding still belongs to the one who made it.
    const QString renamed = QStringLiteral("X:46000&Bob%AAAAAAAAAA\u00A6why");
    EXPECT_EQ(table.row(1).codings, QStringList{renamed});
    ASSERT_TRUE(doc().BookmarkSelect(renamed, true));
    EXPECT_EQ(doc().SelText(), before);
    // The flag must be cleared, or the same memo would be counted again.
    EXPECT_FALSE(table.row(1).memos[0].changed);
}

TEST(ClusteredCodingSentences, DriftedOffsetsStillFindTheSentence) {
    MemoryHost host;
    // Two blanks follow the first sentence and one follows the second. The sentences really start
    // at 0, 17 and 34.
    richtext::RichText& doc = host.add(7, QStringLiteral("First one here.  Second one here. Third one."));
    // Stored offsets leave out the blanks between sentences.
    QStringList items = {QStringLiteral("7|Doc|1|0|15\tFirst one here.\t1\t1"),
                         QStringLiteral("7|Doc|1|15|16\tSecond one here.\t1\t2"),
                         QStringLiteral("7|Doc|1|31|10\tThird one.\t1\t3")};
    ClusterTable table;
    table.Load(items, {QStringLiteral("ONE")}, wordsOf);
    ReadExistingCodings(table, host, SentenceLocators);
    table.AddClusterCode(0, QStringLiteral("S"));
    // The same locator kind must be given here as for reading, since it tells how the fields after
    // the paragraph are understood.
    const ApplyOutcome out = ApplyChanges(table, host, SentenceLocators);
    EXPECT_EQ(out.inserted, 3);
    for (int r = 0; r < 3; ++r) {
        ASSERT_TRUE(doc.BookmarkSelect(table.row(r).codings.value(0), true)) << r;
        // Comparing with the row's text proves that each coding covers its sentence, without the
        // blanks around it.
        EXPECT_EQ(doc.SelText(), table.row(r).text);
    }
    ReadExistingCodings(table, host, SentenceLocators);
    EXPECT_EQ(table.CountChanges().total(), 0);
    // A sentence no longer in its paragraph is left alone rather than coding other text.
    table.Load({QStringLiteral("7|Doc|1|0|10\tGone away.\t1\t4")}, {QStringLiteral("GONE")}, wordsOf);
    table.AddClusterCode(0, QStringLiteral("S"));
    // The count reports the item that could not be placed.
    EXPECT_EQ(ApplyChanges(table, host, SentenceLocators).notFound, 1);
}

}  // namespace
}  // namespace clustered_coding_test
