// The code tree side of deleting, merging, splitting and recovering codes.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "codebook/CodeMerge.h"
#include "CodebookTestSupport.h"

namespace code_merge_test {

using namespace codebook;

namespace {

// Top
//   C         (category, description "cat")
//     A       red 10, "first" , keywords "ka"
//     B       20, no description, keywords "kb"
//     Sub     (category)
//       D     30
//   E         40
class TreeTest : public ::testing::Test {
protected:
    // Runs before each test, so each one starts from a fresh tree and may change it freely.
    void SetUp() override {
        top = add(tree.Root(), "Top", true, 1);
        c = add(top, "C", true, 2, {"cat"});
        add(c, "A", false, 10, {"first", "0-1", "ka", "", "", "ka"});
        // The blank lines after "kb" are there on purpose: merging has to drop them. The keywords
        // stand in columns 2 and 5, and both have to follow a merge.
        add(c, "B", false, 20, {"", "0-2", "kb\r\n\r\n", "", "", "kb\r\n\r\n"});
        CodeItem* sub = add(c, "Sub", true, 3);
        add(sub, "D", false, 30, {"", "0-3"});
        add(top, "E", false, 40, {"", "0-4"});
    }
    CodeItem* add(CodeItem* parent, const char* name, bool category, qint32 color, QStringList columns = {}) {
        CodeItemData d;
        d.name = QString::fromLatin1(name);
        d.category = category;
        d.state = category ? kCategoryNormal : kCodeNormal;
        d.color = color;
        // Without given columns the item still gets one empty column.
        d.columns = columns.isEmpty() ? QStringList{QString()} : columns;
        return tree.AddItem(parent, d);
    }
    CodeTreeModel tree;
    CodeItem* top = nullptr;
    CodeItem* c = nullptr;
};

TEST_F(TreeTest, DeleteNamesItsItemsAndTheListCoversSubCategories) {
    // The count takes in all levels below C: A, B, Sub and D.
    EXPECT_EQ(DeleteDescription(c), "the category C and its 4 item(s)");
    EXPECT_EQ(DeleteDescription(tree.FindItem("a")), "the code A and all related codings");
    // Names come in tree order with a bar on both sides of each, so a search for "|A|" cannot hit
    // part of a longer name.
    EXPECT_EQ(CodeListArgument(ItemsUnder(c)), "|A|B|Sub|D|");
    EXPECT_EQ(DescendantCount(tree.FindItem("Sub")), 1);
}

TEST_F(TreeTest, MergingACategoryTurnsItIntoACodeNamingItsItemsInReverse) {
    CodeItem* merged = MergeCategoryIntoCode(tree, c);
    ASSERT_NE(merged, nullptr);
    // The new code takes its colour 10 from A in place of the category's 2. Its description keeps
    // "cat" and adds the item names from last to first, with A's own description in brackets. The
    // keywords are joined in the same reverse order, kb before ka, and the items below C are gone
    // from the tree.
    EXPECT_EQ(cbtest::dump(tree), "C Top s0 #1 []\n"
                                  "  K C s2 #10 [cat|\"D\" \"Sub\" \"B\" \"A\" (first)|kb<CRLF>ka|||kb<CRLF>ka]\n"
                                  "  K E s2 #40 [|0-4||||]");
    // A category at the top level cannot become a code: nothing changes.
    const QString before = cbtest::dump(tree);
    // Top sits directly under the root, where a code may not stand. The refusal is a null result.
    EXPECT_EQ(MergeCategoryIntoCode(tree, top), nullptr);
    EXPECT_EQ(cbtest::dump(tree), before);
}

TEST_F(TreeTest, MergingACodeJoinsTheKeywordsAndRemovesTheSource) {
    // The first item is merged into the second and then removed. The second one's keywords come
    // first, so the result is ka, then kb, without B's trailing blank lines.
    MergeCodeIntoCode(tree, tree.FindItem("B"), tree.FindItem("A"));
    EXPECT_EQ(tree.FindItem("B"), nullptr);
    EXPECT_EQ(tree.FindItem("A")->Column(2), "ka\r\nkb");
    EXPECT_EQ(tree.FindItem("A")->Column(5), "ka\r\nkb");
}

TEST_F(TreeTest, SplitNamesAreCheckedInOrder) {
    struct Case {
        QStringList typed;
        bool underCurrent;
        QString message;
        QStringList cleaned;
    };
    // The typed names are trimmed and blank ones dropped even when a message comes back. In the
    // first row that leaves "Joy" and "joy", which clash because case is ignored. The messages
    // show the name in capitals.
    const std::vector<Case> cases = {
        {{"  Joy ", "", "joy"}, true, "Duplicate item: JOY", {"Joy", "joy"}},
        {{"sub"}, true, "Code name SUB already exists", {"sub"}},
        {{"e", "F"}, true, "", {"e", "F"}},            // the code's own name is free under it
        {{"E", "F"}, false, "Code name E already exists", {"E", "F"}},
        {{" ", ""}, true, "", {}},
        {{"a{b"}, true, "Invalid code name: A{B", {"a{b"}},
    };
    for (const Case& k : cases) {
        QStringList names = k.typed;
        EXPECT_EQ(CheckSplitNames(tree, tree.FindItem("E"), k.underCurrent, names), k.message) << k.typed.join(',').toStdString();
        EXPECT_EQ(names, k.cleaned);
    }
}

TEST_F(TreeTest, SplittingUnderTheCodeOrBesideIt) {
    ApplySplit(tree, tree.FindItem("E"), {"E", "F"}, true, "0-957");
    // The first six lines of the dump (Top, C, A, B, Sub, D) are unchanged and cut off. E has
    // become a category with a new code of its own name below it, and both new codes inherit its
    // colour 40.
    EXPECT_EQ(cbtest::dump(tree).split('\n').mid(6).join('\n'),
              "  C E s0 #40 []\n"
              "    K E s2 #40 [|0-957||||]\n"
              "    K F s2 #40 [|0-957||||]");
    // Beside the code, D itself stays and G becomes its sibling under Sub. G gets the colour of
    // Sub, 3, and not D's 30.
    ApplySplit(tree, tree.FindItem("D"), {"G"}, false, "0-1");
    EXPECT_NE(tree.FindItem("D"), nullptr);
    EXPECT_EQ(tree.FindItem("G")->Parent()->Name(), "Sub");
    EXPECT_EQ(tree.FindItem("G")->Color(), 3);
}

TEST_F(TreeTest, RecoveredCodesGoUnderOneCategoryOnce) {
    EXPECT_EQ(AddRecoveredCodes(tree, {"Q", "R"}, "0-5"), 2);
    // The result counts the codes really added. Q exists already and case is ignored, so nothing
    // is added here.
    EXPECT_EQ(AddRecoveredCodes(tree, {"q"}, "0-6"), 0);
    const CodeItem* q = tree.FindItem("Q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Parent()->Name(), "Recovered");
    EXPECT_EQ(q->Parent()->Parent(), tree.Root());
    EXPECT_EQ(q->Column(0), "Recovered code");
    EXPECT_EQ(q->Color(), kDefaultColor);
    // The second successful call must reuse the Recovered category and not create another one
    // beside it.
    EXPECT_EQ(AddRecoveredCodes(tree, {"S"}, "0-7"), 1);
    EXPECT_EQ(tree.FindItem("S")->Parent(), q->Parent());
}

TEST(ReplacementSummaryTest, CountsEachPairInOrderOfFirstAppearance) {
    // The second and third parts of each path are the old and the new code. K1 and K3 share the
    // pair A, B and make 2, although their remaining parts differ.
    EXPECT_EQ(ReplacementSummary({"K1/A/B/1/TEXT", "K2/C/B/1/TEXT", "K3/A/B/2/PIC"}),
              "<B>A -> B: </B> 2\r\n<B>C -> B: </B> 1");
    EXPECT_EQ(ReplacementSummary({}), "");
}

}  // namespace

}  // namespace code_merge_test
