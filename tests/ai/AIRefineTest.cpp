// The refinement of a preview code without its window: the number of subtypes asked, the reply
// readers, and the change of the tree, the rows and the store.

#include "ai/AIRefine.h"

#include "ai/AIScripts.h"
#include "ai/CodingPreview.h"
#include "codebook/CodeTreeModel.h"

#include <gtest/gtest.h>

using namespace AIRefine;

// The helpers take plain numbers and strings, so no preview is needed here. ParseSubtypes compares
// names with the tree ignoring letter case, while CatExists respects it.
TEST(Refine, SubtypeLimitsAndReplyReaders)
{
    // The pairs sit on both sides of each step: 10 answers allow 3 subtypes and 11 allow 4, then
    // the limit rises at 20, 40 and 60. At 500 it is still 7.
    const struct {
        int m, k;
    } limits[] = {{1, 3}, {10, 3}, {11, 4}, {19, 4}, {20, 5}, {39, 5}, {40, 6}, {59, 6}, {60, 7}, {500, 7}};
    for (const auto& l : limits) EXPECT_EQ(MaxSubtypes(l.m), l.k) << l.m;

    // A line with a tab gives three entries: the trimmed number in angle brackets, the text and an
    // empty string. A line without a tab gives none.
    EXPECT_EQ(FixList({"12\tthe price", "no tab", " 3 \tslow"}), (QStringList{"<12>", "the price", "", "<3>", "slow", ""}));
    // The input holds a backslash and a "t" as two characters, which WithTabs turns into a real
    // tab.
    EXPECT_EQ(WithTabs({"1\\tcheap"}), QStringList{"1\tcheap"});

    // A subtype named like an item of the tree is renamed after the code; "**" goes.
    const Subtypes s = ParseSubtypes({"**Cheap**\\tlow prices", "Staff\\tpeople", "a line without a separator"},
                                     {"ANSWER", "Price", "staff"}, "Price");
    // "Staff" meets "staff" in the tree and becomes "Price - Staff"; the line without a separator
    // is dropped.
    EXPECT_FALSE(s.none);
    EXPECT_EQ(s.lines, (QStringList{"Cheap\tlow prices", "Price - Staff\tpeople"}));
    EXPECT_TRUE(ParseSubtypes({"NO SUBTYPE"}, {}, "Price").none);
    EXPECT_TRUE(CatExists(s.lines, "Cheap"));
    EXPECT_FALSE(CatExists(s.lines, "cheap")) << "letter case counts";
    EXPECT_EQ(SubtypeRequestLines("Price", "", 3, false, {}).value(1).left(40),
              QStringLiteral("Please identify a list between 2 and 3 d"));
    EXPECT_TRUE(SubtypeRequestLines("Other", "", 4, true, {"Price", "Staff"}).contains("  Staff"));
}

TEST(Refine, TheCodeBecomesACategoryAndItsAnswersMoveToTheSubtypes)
{
    AIOpenEnded::TCodingPreview preview;
    AIScripts::FillCodeList(QStringLiteral("ANSWER"), preview.Tree(), {"Price\tthe cost", "Staff\t"},
                            {"ANSWER", "\tPrice", "\tStaff"});
    // The codes are given twice, in the rows and in the store keyed by answer number, so the
    // checks below can tell whether both change.
    preview.SetContent({{1, "cheap", {"Price"}}, {2, "dear", {"Price", "Staff"}}, {3, "odd", {"Price"}}, {4, "kind", {"Staff"}}},
                       {{1, {"Price"}}, {2, {"Price", "Staff"}}, {3, {"Price"}}, {4, {"Staff"}}});
    int m = 0;
    const QStringList data = RefinementData(preview, "Price", &m);
    // Answers 1, 2 and 3 carry "Price"; answer 4 has "Staff" alone and is not counted.
    EXPECT_EQ(m, 3);
    EXPECT_EQ(data.mid(0, 3), (QStringList{"<1>", "cheap", ""}));

    Subtypes s;
    s.lines = {"Low\tlow prices", "High\thigh prices"};
    // Answer 3 names only something outside the subtypes; 9 has no row.
    const int changed = ApplyRefinement(preview, "Price", s, {"<1> Low", "<2> High; Low", "<3> Cheapish", "<9> Low"});
    EXPECT_EQ(changed, 3);
    const codebook::CodeItem* price = preview.Tree().FindItem("Price");
    ASSERT_NE(price, nullptr);
    EXPECT_TRUE(price->IsCategory());
    // Two subtypes were passed in, but answer 3 fits neither, so a third child is added to hold
    // it.
    ASSERT_EQ(price->ChildCount(), 3);
    EXPECT_EQ(price->Child(0)->Name(), "Low");
    EXPECT_EQ(price->Child(0)->Column(0), "low prices");
    EXPECT_EQ(price->Child(2)->Name(), "Price - Other");
    EXPECT_EQ(price->Child(2)->Column(0), "Not specified");
    EXPECT_EQ(preview.Rows()[0].codes, QStringList{"Low"});
    // Answer 2 loses "Price", keeps "Staff", and gains its subtypes in the order of the reply.
    EXPECT_EQ(preview.Rows()[1].codes, (QStringList{"Staff", "High", "Low"}));
    EXPECT_EQ(preview.Rows()[2].codes, QStringList{"Price - Other"});
    EXPECT_EQ(preview.Store().value(3), QStringList{"Price - Other"}) << "the store changes with the rows";
    EXPECT_EQ(preview.Rows()[3].codes, QStringList{"Staff"});
}
