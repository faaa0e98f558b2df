/*
 * Checks the lists and look-ups that Codebook derives from its code tree, along with the small
 * text and style functions around them. Most tests load the same lines into a Codebook of their
 * own and then read the lists, or change an item through Tree() and look again. Loading fills the
 * colour, hidden and group lists, and SaveCodebook refreshes them after an item has changed. Names
 * are compared without regard to case in some look-ups and with case in others, and the expected
 * values pin down which is which.
 */
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "CodebookTestSupport.h"
#include "codebook/Codebook.h"
#include "core/KMiscOptions.h"

namespace code_lists_test {

namespace {

using codebook::Codebook;
using codebook::CodeItem;

// Feelings (virtual group) > Positive > Love (grouped), Joy (hidden);
// Feelings > Sad (grouped); Topics > Work (grouped), Play (shortcut 7).
const QStringList kLines = {
    "Feelings\t6\t\t1",
    "\tPositive\t0\t\t2",
    "\\\\Love\t\t\t\t255\t3\tL",
    "\\\\Joy\t\t\t\t65280\t4",
    "\\Sad\t\t\t\t16711680\t3",
    "Topics\t0\t\t3",
    "\\Work\t\t\t\t-1\t3",
    "\\Play\t\t\t\t128\t2\t7",
    "\\hidden too\t\t\t\t0\tT",
};

TEST(CodeLists, BuiltFromTheTreeAfterEveryLoad) {
    Codebook book;
    book.LoadCode(kLines, false);
    // Nine lines are loaded, but the three categories Feelings, Positive and Topics do not count:
    // the list holds codes only.
    ASSERT_EQ(book.ColorList.Count(), 6);
    QStringList names;
    for (int i = 0; i < book.ColorList.Count(); ++i) names << book.ColorList.Name(i);
    // Compared with case, "hidden too" would come last, because lower case letters sort after
    // capitals.
    EXPECT_EQ(names, QStringList({"hidden too", "Joy", "Love", "Play", "Sad", "Work"})) << "sorted without regard to case";
    EXPECT_EQ(book.ColorList.ColorOf("JOY"), 65280);
    EXPECT_EQ(book.ColorList.ColorOf("Work"), -1);
    // Love really has colour 255, so getting 255 does not tell whether a name is known.
    EXPECT_EQ(book.ColorList.ColorOf("Nobody"), 255) << "unknown names are red";

    // The order is by name: Joy comes first in the tree but second here.
    EXPECT_EQ(book.InvisibleList, QStringList({"hidden too", "Joy"}));
    // The group is the nearest virtual-group ancestor, else the top-level category.
    EXPECT_EQ(book.VirtualMergeList, QStringList({"Love\tFeelings", "Sad\tFeelings", "Work\tTopics"}));

    codebook::NamedColorList coders;
    coders.Add("Bob", 5);
    coders.Add("ann", 7);
    // Passing a list replaces the six code colours with its two entries; nothing is added to them.
    book.GetColorList(&coders);
    EXPECT_EQ(book.ColorList.Count(), 2);
    EXPECT_EQ(book.ColorList.Name(0), "ann");
    EXPECT_EQ(book.ColorList.ColorOf("ANN"), 7);
}

TEST(CodeLists, SavingRebuildsTheListsAndRaisesTheFlags) {
    Codebook book;
    book.LoadCode(kLines, false);
    int told = 0;
    book.OnCodebookSaved = [&] { ++told; };
    CodeItem* play = book.Tree().FindItem("Play");
    book.Tree().SetChecked(play, true);
    // Play was checked just before, and checked together with hidden gives a hidden state, so the
    // code is due in InvisibleList at the next rebuild.
    codebook::SetCodeStyle(book.Tree(), play, true);
    // LpjFile is global; a path left over from another test would count as an open project.
    KMisc::LpjFile.clear();
    book.SaveCodebook();  // no project open: nothing is written, the rest happens
    EXPECT_TRUE(book.CodebookChanged);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(book.InvisibleList.contains("Play"));
}

TEST(CodeLists, VirtualCodesTakeTheGroupName) {
    Codebook book;
    book.LoadCode(kLines, false);
    QStringList names = {QString::fromUtf8("Love:45000&Ann%K1-000\xc2\xa6"), "Joy:45000&Ann%K2", "Lovely:1&A%K3",
                         QString::fromUtf8("Work:1&A%K4\xc2\xa6memo mentions work: twice")};
    // Rewrites the strings in place. Love and Work are grouped, so their names become Feelings and
    // Topics; Joy belongs to no group and stays. Lovely stays too, because the name has to be
    // followed directly by the colon. The same rule changes "work:" inside the memo.
    book.GetVirtualCodes(names);
    EXPECT_EQ(names, QStringList({QString::fromUtf8("Feelings:45000&Ann%K1-000\xc2\xa6"), "Joy:45000&Ann%K2", "Lovely:1&A%K3",
                                  QString::fromUtf8("Topics:1&A%K4\xc2\xa6memo mentions Topics: twice")}))
        << "every occurrence is replaced, without regard to case";
}

TEST(CodeLists, LookUps) {
    Codebook book;
    book.LoadCode(kLines, false);
    // The ancestors are joined from the top down by a single backslash.
    EXPECT_EQ(book.FindCategory("Love"), "Feelings\\Positive");
    EXPECT_EQ(book.FindCategory("Work"), "Topics");
    EXPECT_EQ(book.FindCategory("love"), "") << "compared with case";
    EXPECT_EQ(book.ShortCutToCodeName(u'7'), "Play");
    EXPECT_EQ(book.ShortCutToCodeName(u'L'), "Love");
    EXPECT_EQ(book.ShortCutToCodeName(u'Q'), "");
    EXPECT_TRUE(book.CodeNameExists("SAD"));
    EXPECT_FALSE(book.CodeNameExists("Topics")) << "categories are no codes";

    const auto& tree = book.Tree();
    // Items are numbered from 0 in tree order, categories and codes together: Feelings 0, Positive
    // 1, Love 2, Joy 3. Only the name is compared, so the wrong number of leading tabs and the
    // other columns do not matter.
    EXPECT_EQ(Codebook::GetItemNo(tree, "\t\tPOSITIVE\t0\t\t1"), 1);
    EXPECT_EQ(Codebook::GetItemNo(tree, "\\\\joy\tdesc"), 3);
    EXPECT_EQ(Codebook::GetItemNo(tree, "Nothing\t0"), -1);
    // The suffix goes between the name and the first tab; the level marks in front and the columns
    // behind are kept.
    EXPECT_EQ(Codebook::GetNewCodeName(tree, "\\\\Love\tdesc\t1"), "\\\\Love_2\tdesc\t1");
    EXPECT_EQ(Codebook::GetNewCodeName(tree, "\tNew\t0"), "\tNew\t0");
    EXPECT_EQ(Codebook::GetNewCodeName(tree, "love"), "love") << "the free-name test compares with case";
}

TEST(CodeLists, GroupsAndTheStyleRule) {
    Codebook book;
    book.LoadCode(kLines, false);
    auto& tree = book.Tree();
    CodeItem* positive = tree.FindItem("Positive");
    CodeItem* love = tree.FindItem("Love");
    CodeItem* work = tree.FindItem("Work");
    // Positive lies under the virtual group Feelings and so cannot be a group itself. Work lies
    // under Topics, which is not virtual, so it falls to the top-level category.
    EXPECT_TRUE(codebook::AnyVirtualParent(positive));
    EXPECT_FALSE(codebook::ParentNotMerged(positive));
    EXPECT_TRUE(codebook::ParentNotMerged(love)) << "codes always";
    EXPECT_FALSE(codebook::AnyVirtualParent(work));
    EXPECT_EQ(codebook::MergeToParent(work), "Topics");

    // The state follows from the check mark, the hidden flag, the kind of item and its ancestors.
    // Checked and visible gives Topics 6 but Positive 0, because a virtual group stands above
    // Positive.
    const struct {
        const char* name;
        bool checked;
        bool hidden;
        int state;
    } cases[] = {
        {"Positive", true, false, 0},  // under a virtual group
        {"Positive", true, true, 7},   {"Positive", false, true, 0}, {"Topics", true, false, 6},
        {"Love", true, false, 3},      {"Love", true, true, 4},      {"Love", false, true, 2},
    };
    for (const auto& c : cases) {
        CodeItem* item = tree.FindItem(c.name);
        // The rows share one tree, so each one sets the check mark first; SetCodeStyle works out
        // the state from it.
        tree.SetChecked(item, c.checked);
        codebook::SetCodeStyle(tree, item, c.hidden);
        EXPECT_EQ(item->State(), c.state) << c.name << c.checked << c.hidden;
        EXPECT_EQ(item->ParentStyle(), !c.checked);
    }
}

TEST(CodeLists, SmallTextHelpers) {
    // Both CRLF and a bare line feed end a line on input. Lines that are empty or hold only spaces
    // go, and the rest is joined by CRLF with none at the end.
    EXPECT_EQ(codebook::NoEmptyLine("a\r\n\r\n  \r\nb\nc\r\n"), "a\r\nb\r\nc");
    EXPECT_EQ(codebook::Copies(u'\\', 3), "\\\\\\");
    EXPECT_EQ(codebook::Copies(u'\t', 0), "");
    // Counts the marks in front of the name; the tab behind the name does not add to the level.
    EXPECT_EQ(codebook::LevelN(u'\t', "\t\tName\t0"), 2);
    EXPECT_EQ(codebook::LevelN(u'\\', "Name"), 0);
}

}  // namespace

}  // namespace code_lists_test
