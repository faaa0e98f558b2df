// Code combination: groups and their combinations from the list, the question, the new codes,
// and the combined codings a document gains for overlaps above the threshold.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "CodebookTestSupport.h"
#include "codebook/CodeTreeModel.h"
#include "codebook/CombineFrm.h"
#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"

namespace combine_test {

using namespace CombineFrm;
using cbtest::coding;
using cbtest::Span;

namespace {

const QString kBy = kSeparator;

TEST(Combine, GroupsTuplesNamesAndTheLabel) {
    const QStringList list{"B", "a", kBy, "C"};
    const Groups groups = GroupsOf(list);
    ASSERT_EQ(groups, (Groups{{"a", "B"}, {"C"}}));
    EXPECT_EQ(CombinationsLabel(groups), "2 x 1 = 2");
    const QStringList tuples = IndexTuples(groups);
    EXPECT_EQ(tuples, (QStringList{"0\t0", "1\t0"}));
    EXPECT_EQ(CombinationName(groups, tuples[1]), "B x C");
    EXPECT_EQ(RequiredCodes(groups, tuples[1]), QStringList{"C"});

    // Tuples sort as text: 0 TAB 10 before 0 TAB 2.
    Groups wide{{"A"}, {}};
    for (int i = 0; i < 11; ++i) wide[1] << QString("K%1").arg(i, 2, 10, QChar('0'));
    const QStringList wideTuples = IndexTuples(wide);
    EXPECT_EQ(wideTuples.indexOf("0\t10"), 2);
    EXPECT_EQ(CombinationName(GroupsOf({"A", kBy, "B", kBy, "C"}), "0\t0\t0"), "A x B x C");
}

TEST(Combine, WhenOkAndByAreOffered) {
    struct Case {
        QStringList list;
        bool ok, by;
    } cases[] = {
        {{"A", kBy, "C"}, true, true},
        {{"A", "B", kBy}, false, false},      // ends with a separator: the last group is empty
        {{kBy, "A", "B"}, false, true},       // an empty first group
        {{"A", kBy}, false, false},
        {{"A", "B"}, false, true},            // two entries are not enough
        {{}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanCombine(c.list), c.ok) << c.list.join(',').toStdString();
        EXPECT_EQ(CanAddSeparator(c.list), c.by) << c.list.join(',').toStdString();
    }
}

TEST(Combine, TheQuestionCountsNewAndExistingCodes) {
    EXPECT_EQ(ConfirmQuestion(2, 0), "Are you sure you want to create 2 new codes?");
    EXPECT_EQ(ConfirmQuestion(1, 1), "Are you sure you want to create 1 new codes and overwrite 1 existing codes?");
    EXPECT_EQ(ConfirmQuestion(0, 2), "Are you sure you want to overwrite 2 existing codes?");
}

TEST(Combine, NewCodesGoUnderCombinationsAndExistingOnesStay) {
    codebook::CodeTreeModel tree;
    codebook::CodeItemData cat{"Emotions", true, 0, codebook::kCategoryNormal, false, {QString()}};
    codebook::CodeItem* emotions = tree.AddItem(tree.Root(), cat);
    tree.AddItem(emotions, {"A x C", false, 99, codebook::kCodeNormal, false, {"mine"}});
    int next = 1000;
    codebook::CodeItem* home = AddCombinationCodes(tree, {"A x C", "B x C", "D x C"}, 255, [&] { return next++; }, "st");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->Name(), kCategoryName);
    EXPECT_EQ(cbtest::dump(tree), "C Emotions s0 #0 []\n"
                                  "  K A x C s2 #99 [mine|||||]\n"
                                  "C Combinations s0 #255 []\n"
                                  "  K B x C s2 #255 [Combination of B x C|st||||]\n"
                                  "  K D x C s2 #1000 [Combination of D x C|st||||]");
    // A second run finds the category again, whatever its letter case.
    tree.RenameItem(home, "COMBINATIONS");
    EXPECT_EQ(AddCombinationCodes(tree, {"E x C"}, 255, {}, "st"), home);
}

// The text "abcdefghijklmnopqrst" with codings; every new coding's name is its combination.
class CombineDocument : public ::testing::Test {
protected:
    richtext::RichText doc;
    DocumentSettings settings;
    void SetUp() override {
        settings.rights = QStringLiteral("1111111111");
        settings.user = QStringLiteral("Ann");
        settings.codingName = [](const QString& c) { return c + QStringLiteral(":45000&Ann%NEWKEY"); };
    }
    int run(const QStringList& list, int threshold, const std::vector<Span>& spans) {
        cbtest::codeSpans(doc, QStringLiteral("abcdefghijklmnopqrst"), spans);
        settings.groups = GroupsOf(list);
        settings.tuples = IndexTuples(settings.groups);
        settings.threshold = threshold;
        return CombineInDocument(doc, settings);
    }
    // The new codings with the text they cover.
    QStringList combined() {
        QStringList out;
        for (const QString& name : doc.BookmarkList())
            if (name.contains(QLatin1String(" x "))) {
                doc.BookmarkSelect(name, true);
                out << MainUnit::CodeOfName(name) + u'=' + doc.SelText();
            }
        return out;
    }
};

TEST_F(CombineDocument, AnOverlapStrictlyAboveTheThresholdCombines) {
    struct Case {
        int threshold;
        Span a, c;
        bool combined;
    } cases[] = {
        {80, {coding("A", "K1"), 0, 10}, {coding("C", "K2"), 2, 8}, true},    // 9 of 10 characters: 90 %
        {90, {coding("A", "K1"), 0, 20}, {coding("C", "K2"), 3, 17}, false},  // 85 %
        {80, {coding("A", "K1"), 0, 10}, {coding("C", "K2"), 2, 7}, false},   // exactly 80 %
    };
    for (const Case& c : cases) {
        doc.Clear();
        const int added = run({"A", kBy, "C"}, c.threshold, {c.a, c.c});
        EXPECT_EQ(added, c.combined ? 1 : 0) << c.threshold;
        EXPECT_EQ(combined(), c.combined ? QStringList{"A x C=" + QString("abcdefghijklmnopqrst").left(c.a.length)}
                                         : QStringList{})
            << c.threshold;
    }
}

TEST_F(CombineDocument, ALongCodingAroundAShortAnchorIsAFullOverlap) {
    // C is put first so that the spans count without A's markers.
    EXPECT_EQ(run({"A", "B", kBy, "C"}, 100, {{coding("C", "K2"), 0, 20}, {coding("A", "K1"), 5, 3}}), 1);
    EXPECT_EQ(combined(), QStringList{"A x C=fgh"});
}

TEST_F(CombineDocument, EveryOtherGroupMustOverlapAndHiddenCodingsTakeNoPart) {
    // A BY B BY C: A overlapped by B and C combines; by B alone it does not.
    EXPECT_EQ(run({"A", kBy, "B", kBy, "C"}, 80,
                  {{coding("A", "K1"), 0, 10}, {coding("B", "K2"), 0, 10}, {coding("C", "K3"), 10, 5}}),
              0);
    doc.Clear();
    EXPECT_EQ(run({"A", kBy, "B", kBy, "C"}, 80,
                  {{coding("A", "K1"), 0, 10}, {coding("B", "K2"), 0, 10}, {coding("C", "K3"), 0, 10}}),
              1);
    EXPECT_EQ(combined(), QStringList{"A x B x C=abcdefghij"});

    // Bob's coding of C is out of sight for Ann without the right to see others' codings.
    doc.Clear();
    settings.rights = QStringLiteral("1111111011");
    const QString bobs = QStringLiteral("C:45000&Bob%K2") + cbtest::kBar;
    EXPECT_EQ(run({"A", kBy, "C"}, 80, {{coding("A", "K1"), 0, 10}, {bobs, 0, 10}}), 0);
}

}  // namespace

}  // namespace combine_test
