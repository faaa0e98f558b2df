/*
 * Checks the commands that change or read a codebook tree: dropping, virtual grouping, hiding,
 * sorting, searching, defining codes, the picker helpers, and export and import. The fixtures load
 * one ten-item sample into a Codebook, run commands on it, and compare the tree, the item states
 * and the log entries gathered in a vector. Within a test the commands share that tree, so later
 * expectations rest on the changes made before them and the order of the statements matters. The
 * frequency and drop-down width tests need no tree and check plain calculations.
 */
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

#include "CodebookTestSupport.h"
#include "codebook/CodeDefinition.h"
#include "codebook/CodeTreeCommands.h"
#include "codebook/Codebook.h"
#include "codebook/CodebookFiles.h"
#include "core/Encryp.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "support/TempDir.h"

namespace codebook_commands_test {
namespace {

using namespace codebook;

// Holds one call of the log callback, so that a test can check how many entries a command wrote as
// well as what they say.
struct Logged {
    QString code, text, details;
    int category = 0;
};

// Feelings > Positive > Love, Joy; Feelings > Sad; Topics (virtual group) > Work (grouped);
// Topics > Deep > Deeper > Leaf.
const QStringList kLines = {
    "Feelings\t0\t\t1",
    "\tPositive\t0\t\t2",
    "\\\\Love\tabout love\t0-1234\tKW\t255\t2\tL\tkept\tKW",
    "\\\\Joy\t\t\t\t65280\t2\tJ",
    "\\Sad\t\t\t\t16711680\t2",
    "Topics\t6\tdescribed\t3",
    "\\Work\t\t\t\t-1\t3",
    "\tDeep\t0\t\t0",
    "\t\tDeeper\t0\t\t0",
    "\\\\\\Leaf\t\t\t\t0\t3",
};

// GoogleTest builds a new fixture object for each test, so the tree and the log start fresh and no
// move carries over into another test.
class Commands : public ::testing::Test {
protected:
    // In kLines leading tabs give the level of a category and leading backslashes that of a code,
    // so Love with its two backslashes sits at level 2 under Positive. A category goes on with
    // state, description and colour, a code with description, stamp, a keyword field, colour,
    // state, shortcut and two more columns.
    void SetUp() override { book.LoadCode(kLines, false); }
    // Looks the item up again at each use, so an expectation sees its present parent and state.
    // The name must be in the tree, because the tests use the result without a null check.
    CodeItem* item(const char* name) { return book.Tree().FindItem(QString::fromUtf8(name)); }
    // The callback captures this and appends to the log in call order, so it must not outlive the
    // fixture.
    CodebookLogFn logger() {
        return [this](const QString& code, const QString& text, const QString& details, int category) {
            log.push_back({code, text, details, category});
        };
    }
    // Flattens the tree into one string with a dot per level, so a single comparison covers both
    // order and nesting: Joy at level 2 gives "..Joy".
    QString names() {
        QStringList out;
        for (const CodeItem* it : book.Tree().Items()) out << QString(it->Level(), u'.') + it->Name();
        return out.join(u' ');
    }
    Codebook book;
    std::vector<Logged> log;
};

// The four drops build on each other: Sad lands at row 2 only because Positive already holds Joy
// and Love.
TEST_F(Commands, DropsMoveAsTheTargetKindSaysAndLogOnlyANewParent) {
    EXPECT_EQ(ParentPath(item("Love")), "\\Feelings\\Positive");
    EXPECT_EQ(ParentPath(item("Feelings")), "ROOT");
    // Counts the levels below an item, codes included: Topics has Deep, Deeper and Leaf under it,
    // which makes 3, while a code has 0.
    EXPECT_EQ(DraggedChildLevel(item("Topics")), 3);
    EXPECT_EQ(DraggedChildLevel(item("Joy")), 0);

    // Before a code of the same parent: reordered, nothing logged.
    ASSERT_TRUE(DropOnItem(book.Tree(), item("Joy"), item("Love"), logger()));
    // Joy now stands before Love, so a dropped code takes the place in front of its target.
    EXPECT_EQ(names(), "Feelings .Positive ..Joy ..Love .Sad Topics .Work .Deep ..Deeper ...Leaf");
    EXPECT_TRUE(log.empty());

    // A code onto a category becomes its last child; the move is logged with its old path.
    ASSERT_TRUE(DropOnItem(book.Tree(), item("Sad"), item("Positive"), logger()));
    EXPECT_EQ(item("Sad")->Parent(), item("Positive"));
    EXPECT_EQ(item("Sad")->Row(), 2);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, "CMV");
    EXPECT_EQ(log[0].category, 5);
    // The text gives the old and the new parent path, whereas the details keep just the name and
    // the old path, parted by a tab.
    EXPECT_EQ(log[0].text, "<B>Moved: </B>Sad\r\n<B>From: </B>\\Feelings\r\n<B>To: </B>\\Feelings\\Positive");
    EXPECT_EQ(log[0].details, "Sad\t\\Feelings");

    // A category onto a category goes before it as its sibling.
    ASSERT_TRUE(DropOnItem(book.Tree(), item("Topics"), item("Feelings"), logger()));
    EXPECT_EQ(book.Tree().Root()->Child(0), item("Topics"));
    EXPECT_EQ(log.size(), 1u) << "still at the top";

    // The only child dropped on its parent does not move.
    EXPECT_FALSE(DropOnItem(book.Tree(), item("Leaf"), item("Deeper"), logger()));
}

// A drop must pass two tests: the target may not be the dragged item or lie beneath it, and the
// deepest item of the dragged subtree must still fit the allowed number of levels.
TEST_F(Commands, DropRulesRefuseOwnSubtreesAndTooDeepCategories) {
    EXPECT_FALSE(CanDropOnItem(item("Topics"), item("Deeper"), 9)) << "into its own subtree";
    EXPECT_FALSE(CanDropOnItem(item("Deep"), item("Deep"), 9));
    EXPECT_TRUE(CanDropOnItem(item("Joy"), item("Leaf"), 5));
    // Deep holds two more levels: at level 1 it ends at level 3, within 5 levels (0 to 4).
    EXPECT_TRUE(CanDropOnItem(item("Deep"), item("Positive"), 5));
    EXPECT_FALSE(CanDropOnItem(item("Deep"), item("Positive"), 3));
    // Deep would stand beside Love at level 2 and its Leaf at level 4, but with four levels the
    // last one is 3.
    EXPECT_FALSE(CanDropOnItem(item("Deep"), item("Love"), 4)) << "level 2 + 2 passes 3";
}

// The state of a code follows the group it lies in, so each move has to work it out again, for the
// dragged item as well as for the codes below it.
TEST_F(Commands, MovesIntoAndOutOfAVirtualGroupChangeTheGroupedState) {
    ASSERT_EQ(item("Topics")->State(), kCategoryVirtual);
    // Joy goes in front of Work and so under Topics, which is virtual; that makes it a grouped
    // code.
    DropOnItem(book.Tree(), item("Joy"), item("Work"), logger());
    EXPECT_EQ(item("Joy")->State(), kCodeGrouped);
    // Going the other way, Work lands beside Sad under Feelings, which is no group, and returns to
    // the normal state.
    DropOnItem(book.Tree(), item("Work"), item("Sad"), logger());
    EXPECT_EQ(item("Work")->State(), kCodeNormal);
    // A category moved out ends the grouping of its codes.
    DropOnItem(book.Tree(), item("Deep"), item("Feelings"), logger());
    EXPECT_EQ(item("Leaf")->State(), kCodeNormal);
    // The check mark is tested apart from the state, since a category inside a virtual group can
    // have the normal state and still be checked.
    EXPECT_FALSE(item("Deep")->Checked());
}

// Both commands are toggles, and the last argument stands for Shift. Each part therefore starts
// from the state the part before it left, and the loops over all items confirm that everything is
// back at 0 for categories and 2 for codes.
TEST_F(Commands, VirtualGroupingAndHidingWithAndWithoutShift) {
    VirtualGroup(book.Tree(), item("Positive"), false);
    EXPECT_EQ(item("Positive")->State(), kCategoryVirtual);
    EXPECT_EQ(item("Love")->State(), kCodeGrouped);
    EXPECT_EQ(item("Sad")->State(), kCodeNormal);
    // The same call a second time undoes the group and gives its codes the normal state back.
    VirtualGroup(book.Tree(), item("Positive"), false);
    EXPECT_EQ(item("Positive")->State(), kCategoryNormal);
    EXPECT_EQ(item("Love")->State(), kCodeNormal);

    // With Shift every category of the level is grouped, and everything deeper follows.
    VirtualGroup(book.Tree(), item("Feelings"), true);
    EXPECT_EQ(item("Feelings")->State(), kCategoryVirtual);
    EXPECT_EQ(item("Topics")->State(), kCategoryVirtual);
    // Positive lies inside the group of Feelings, so it is checked but does not become a group of
    // its own.
    EXPECT_EQ(item("Positive")->State(), kCategoryNormal);
    EXPECT_TRUE(item("Positive")->Checked());
    EXPECT_EQ(item("Joy")->State(), kCodeGrouped);
    // Ungrouping with Shift ends every group.
    VirtualGroup(book.Tree(), item("Topics"), true);
    for (const CodeItem* it : book.Tree().Items()) EXPECT_EQ(it->State(), it->IsCategory() ? 0 : 2) << it->Name().toStdString();

    HideStripes(book.Tree(), item("Positive"), false);
    EXPECT_EQ(item("Positive")->State(), kCategoryHidden);
    EXPECT_EQ(item("Love")->State(), kCodeHidden);
    EXPECT_EQ(item("Sad")->State(), kCodeNormal);
    book.GetInvisibleList();
    // The list comes in name order: Joy precedes Love here although Love stands first in the tree.
    EXPECT_EQ(book.InvisibleList, QStringList({"Joy", "Love"}));
    // Sad is at level 1, so with Shift the whole of that level is hidden with all that lies
    // deeper; Leaf at level 3 goes too.
    HideStripes(book.Tree(), item("Sad"), true);
    EXPECT_EQ(item("Sad")->State(), kCodeHidden);
    EXPECT_EQ(item("Leaf")->State(), kCodeHidden);
    EXPECT_EQ(item("Feelings")->State(), kCategoryNormal) << "one level up stays shown";
    // This second call also shows Positive again, which had been hidden on its own earlier.
    HideStripes(book.Tree(), item("Sad"), true);
    for (const CodeItem* it : book.Tree().Items()) EXPECT_EQ(it->State(), it->IsCategory() ? 0 : 2) << it->Name().toStdString();
}

// With false the top level keeps its order, and inside each category the codes are sorted ahead of
// the subcategories. With true, categories and codes are sorted together by name at every level,
// so Asub moves in front of Bee. Case is ignored in both: Bee comes before C, and a before b.
TEST_F(Commands, SortingCodesOnlyPutsCodesBeforeSubcategories) {
    book.LoadCode({"Zeta\t0", "\\b", "\tSub\t0", "\\\\z", "\\a", "Alpha\t0", "\\C", "\\Bee", "\tAsub\t0", "\\\\q"}, false);
    SortCodebook(book.Tree(), false);
    EXPECT_EQ(names(), "Zeta .a .b .Sub ..z Alpha .Bee .C .Asub ..q");
    SortCodebook(book.Tree(), true);
    EXPECT_EQ(names(), "Alpha .Asub ..q .Bee .C Zeta .a .b .Sub ..z");
}

TEST_F(Commands, ShortcutsFindFilterAndSearch) {
    // The lines are ordered by shortcut rather than by place in the tree, where Love comes before
    // Joy.
    EXPECT_EQ(ShortcutListText(book.Tree()), "Ctrl+Shift+J\tJoy\r\nCtrl+Shift+L\tLove");
    Codebook empty;
    EXPECT_EQ(ShortcutListText(empty.Tree()), "No shortcuts");

    // Items: 0 Feelings 1 Positive 2 Love 3 Joy 4 Sad 5 Topics 6 Work 7 Deep 8 Deeper 9 Leaf.
    EXPECT_EQ(FindCodeNext(book.Tree(), "o", 2), 3);
    EXPECT_EQ(FindCodeNext(book.Tree(), "LOVE", 2), -1) << "wrapping stops before the start";
    EXPECT_EQ(FindCodeNext(book.Tree(), "feel", 3), 0) << "wraps from the third item on";
    EXPECT_EQ(FindCodeNext(book.Tree(), "feel", 1), -1) << "no wrap from the second";
    EXPECT_EQ(FindCodeNext(book.Tree(), "nothing", -1), -1);

    const auto shown = FilterTreeItems(book.Tree(), "eep");
    // Three items stay: Deep and Deeper match, and Topics is kept as the parent that leads to
    // them. Leaf is left out, because a match does not bring its children along.
    EXPECT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown.contains(item("Topics")));
    EXPECT_TRUE(shown.contains(item("Deeper")));
    EXPECT_FALSE(shown.contains(item("Leaf")));
    // An empty filter keeps the whole tree.
    EXPECT_EQ(FilterTreeItems(book.Tree(), "").size(), book.Tree().ItemCount());
    // This search matches the beginning of a name, in any case, so "jo" finds Joy but "oy" finds
    // nothing.
    EXPECT_EQ(SearchTreeItem(book.Tree(), "jo"), item("Joy"));
    EXPECT_EQ(SearchTreeItem(book.Tree(), "oy"), nullptr);
}

// --- Code definition ---------------------------------------------------------------------------

class Definition : public Commands {
protected:
    // Runs the dialog's logic for a new code, passing a null item because none exists yet. The max
    // argument is the number of levels allowed, counting the code itself, and the last argument is
    // the creation stamp that ends up in column 1.
    CodeDialogOutcome add(const QString& name, const QString& category, const QString& shortcut = {}, int max = 5) {
        CodeFields f;
        f.name = name;
        f.category = category;
        f.shortcut = shortcut;
        f.description = "desc";
        f.keywords = "ONE\r\nTWO";
        f.color = 77;
        return ApplyCodeDefinition(book, CodeDialogMode::ManyCodes, f, nullptr, max, logger(), "0-123");
    }
    // Passes the present colour of the code back in, so an edit here changes nothing but the
    // fields under test.
    CodeDialogOutcome edit(const char* code, const QString& name, const QString& category, const QString& shortcut = {}) {
        CodeFields f;
        f.name = name;
        f.category = category;
        f.shortcut = shortcut;
        f.color = item(code)->Color();
        return ApplyCodeDefinition(book, CodeDialogMode::Edit, f, item(code), 5, logger(), "x");
    }
};

// Normalising trims each name, drops empty ones and removes the outer separators; the depth is
// judged on what remains.
TEST_F(Definition, PathsAreNormalisedAndDepthIsLimited) {
    EXPECT_EQ(NormalizeCategoryPath(" \\A \\ B\\\\C\\ "), "A\\B\\C");
    EXPECT_EQ(NormalizeCategoryPath("A  \\   B"), "A\\B");

    const CodeDialogOutcome ok = add("New", " One \\Two\\\\Three\\ ");
    ASSERT_TRUE(ok.done) << ok.message.toStdString();
    EXPECT_EQ(CategoryPath(ok.code->Parent()), "One\\Two\\Three");
    // The keywords are stored twice, in columns 2 and 5, and the empty column 3 is the shortcut.
    EXPECT_EQ(ok.code->Columns(), QStringList({"desc", "0-123", "ONE\r\nTWO", "", "", "ONE\r\nTWO"}));
    EXPECT_EQ(ok.code->Color(), 77);
    // Creating the missing path is logged before the code itself is added, with one entry for the
    // whole path.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, "CAC");
    EXPECT_EQ(log[0].text, "One\\Two\\Three");
    EXPECT_EQ(log[1].code, "CAD");
    EXPECT_EQ(log[1].text, "<B>Add: </B>New\r\n<B>In: </B>One\\Two\\Three");

    // Four categories take levels 0 to 3 and the code takes level 4, the last of five. A fifth
    // category name, as in the next call, would push the code to level 5.
    EXPECT_TRUE(add("Four", "a\\b\\c\\d").done) << "four names with 5 levels";
    const CodeDialogOutcome deep = add("Five", "p\\q\\r\\s\\t");
    EXPECT_FALSE(deep.done);
    EXPECT_EQ(deep.message, "No more than 5 levels are allowed!");
    EXPECT_EQ(book.Tree().FindItem("p"), nullptr) << "nothing created";
    // An existing path is never refused for its depth.
    EXPECT_TRUE(add("Deepest", "topics\\DEEP\\Deeper", {}, 2).done);
    EXPECT_EQ(item("Deepest")->Parent(), item("Deeper"));
}

// Goes through the reasons for refusing a new code, and checks for each the message, the kind of
// box and the field that gets the focus.
TEST_F(Definition, NamesAndShortcutsMustBeFree) {
    struct Case {
        const char* name;
        const char* category;
        const char* shortcut;
        const char* message;
        bool error;
        CodeDialogOutcome::Field focus;
    };
    const Case cases[] = {
        {"positive", "Feelings", "", "Code name already exists!", true, CodeDialogOutcome::NameField},
        {"JOY", "Feelings", "", "Code name already exists!", true, CodeDialogOutcome::NameField},
        {"Calm", "Feelings\\Calm", "", "Cannot create a code and a category with identical names!", false,
         CodeDialogOutcome::CategoryField},
        {"Calm", "Feelings\\Love", "", "Name LOVE already exists!", false, CodeDialogOutcome::CategoryField},
        {"Calm", "Feelings", "j", "Code shortcut already used for Joy!", false, CodeDialogOutcome::ShortcutField},
        {"  ", "Feelings", "", "Code name required", true, CodeDialogOutcome::NameField},
        {"Calm", " \\ ", "", "Category name required", true, CodeDialogOutcome::CategoryField},
    };
    // No case may change the tree, or the next one would start from something else; the item count
    // after the loop confirms it.
    for (const Case& c : cases) {
        const CodeDialogOutcome out = add(c.name, c.category, c.shortcut);
        EXPECT_FALSE(out.done) << c.name;
        EXPECT_EQ(out.message, c.message) << c.name;
        EXPECT_EQ(out.errorBox, c.error) << c.name;
        EXPECT_EQ(out.focus, c.focus) << c.name;
    }
    EXPECT_EQ(book.Tree().ItemCount(), 10) << "no refusal added anything";
    const CodeDialogOutcome quoted = add("\"Quoted\"", "Feelings", "k");
    ASSERT_TRUE(quoted.done);
    // A name that starts with a quote gets a no-break space in front, and the shortcut is stored
    // in upper case.
    EXPECT_EQ(quoted.code->Name(), QString(QChar(0xA0)) + "\"Quoted\"");
    EXPECT_EQ(quoted.code->Column(3), "K");
}

// Renaming and moving are logged apart: the first edit keeps the parent and writes just the
// rename, the later one keeps the name and writes just the move.
TEST_F(Definition, EditingRenamesMovesAndLogs) {
    // A rename in case only is no clash.
    CodeDialogOutcome out = edit("Joy", "JOY", "Feelings\\Positive", "J");
    ASSERT_TRUE(out.done) << out.message.toStdString();
    EXPECT_TRUE(out.renamed);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, "CRE");
    EXPECT_EQ(log[0].text, "<B>Rename: </B>Joy\r\n<B>Into: </B>JOY");
    EXPECT_EQ(log[0].details, "Joy\tJOY");

    EXPECT_EQ(edit("Sad", "Love", "Feelings").message, "Code name already exists!");
    EXPECT_EQ(edit("Sad", "Sad", "Feelings", "L").message, "Code shortcut already used for Love!");

    // Cleared so that the size check below counts the entries of the next edit alone.
    log.clear();
    out = edit("Sad", "Sad", "topics\\deep");
    ASSERT_TRUE(out.done);
    EXPECT_FALSE(out.renamed);
    EXPECT_EQ(item("Sad")->Parent(), item("Deep"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, "CMV");
    // The target is logged as typed, in lower case, although the code lands in the existing Deep
    // category.
    EXPECT_EQ(log[0].text, "<B>Move:</B> \"Sad\"\r\n<B>From: </B>\\Feelings\r\n<B>To:</B> \\topics\\deep");
    EXPECT_EQ(log[0].details, "Sad\t\\Feelings");
}

// The editor returns an error text, and an empty string means the change was made. Names are
// trimmed before they are stored, and a category may not take the name of a code either.
TEST_F(Definition, CategoryEditorRefusesSeparatorsAndUsedNames) {
    EXPECT_EQ(ApplyCategoryEdit(book.Tree(), item("Positive"), "A\\B", "", 1), "A category cannot contain '\\'");
    EXPECT_EQ(ApplyCategoryEdit(book.Tree(), item("Positive"), "joy", "", 1), "Name already used!");
    EXPECT_EQ(ApplyCategoryEdit(book.Tree(), item("Positive"), " Good ", "line\r\nnext", 99), "");
    EXPECT_EQ(item("Good")->Column(0), "line\r\nnext");
    EXPECT_EQ(item("Good")->Color(), 99);
    SetColorBelow(book.Tree(), item("Good"), 5);
    EXPECT_EQ(item("Love")->Color(), 5);
    EXPECT_EQ(item("Sad")->Color(), 16711680);
    // Hour, minute and second are joined without padding: 9, 5 and 0 give 950.
    EXPECT_EQ(CreationStamp(QTime(9, 5, 0)), "0-950");
}

// --- Pickers ---------------------------------------------------------------------------------

TEST_F(Commands, MultiSelectionShowsGroupedCodesOnlyFromTheList) {
    // Work and Leaf are grouped; Leaf is in the list, Work is not.
    const QVector<PickerItem> items =
        MultiSelectionItems(book.Tree(), {"Love", "Joy", "Sad", "Leaf"}, {"Love", "Joy", "Leaf"});
    QStringList shown;
    for (const PickerItem& p : items) shown << p.item->Name() + (p.checked ? "+" : "");
    // A category is ticked when all its codes on show are: Positive has Love and Joy ticked, while
    // Feelings stays clear because of Sad. Topics is ticked since Work is not shown and Leaf is.
    EXPECT_EQ(shown.join(' '), "Feelings Positive+ Love+ Joy+ Sad Topics+ Deep+ Deeper+ Leaf+");

    // The first argument is the picked item: it must be a code and differ from the second.
    EXPECT_FALSE(SinglePickAllowed(item("Love"), item("Love")));
    EXPECT_FALSE(SinglePickAllowed(item("Positive"), item("Love")));
    EXPECT_TRUE(SinglePickAllowed(item("Joy"), item("Love")));

    const auto checkList = CodeCheckListItems(book.Tree());
    ASSERT_EQ(checkList.size(), 5);
    // In both pairs checked here the number is one less than the item's index in the tree: Love at
    // 2 gives 1 and Leaf at 9 gives 8.
    EXPECT_EQ(checkList[0], qMakePair(QString("Love"), 1));
    EXPECT_EQ(checkList[4], qMakePair(QString("Leaf"), 8));
    EXPECT_EQ(CheckListTextNames("[Love;Joy]"), QStringList({"Love", "Joy"}));
    EXPECT_TRUE(CheckListTextNames("[]").isEmpty());
}

TEST(CodePickers, FrequencyCountsCasesOrCodings) {
    // A occurs five times but in one case, B once in each of two cases. Counting cases with a
    // minimum of 2 leaves B; counting codings leaves both, as 5 and 2 reach it.
    const QVector<QStringList> perCase = {{"A", "A", "A", "A", "A", "B"}, {"B"}, {}, {"C"}};
    EXPECT_EQ(CodesReachingFrequency(perCase, true, 2), QStringList({"B"}));
    EXPECT_EQ(CodesReachingFrequency(perCase, false, 2), QStringList({"A", "B"}));
    EXPECT_EQ(CodesReachingFrequency(perCase, false, 1), QStringList({"A", "B", "C"}));
}

// Each pair is a text width and a level. The need of an item is its width times 1.2 plus 30 per
// level, so {90, 1} asks for 108 + 30 = 138, and the combo's own width is the lower bound.
TEST(CodePickers, DropDownWideEnoughForTheWidestIndentedName) {
    EXPECT_EQ(DropDownWidth(150, {}), 150) << "no item: the combo's own width";
    EXPECT_EQ(DropDownWidth(150, {{100, 0}, {90, 1}}), 150) << "120 and 138 fit";
    EXPECT_EQ(DropDownWidth(150, {{100, 0}, {110, 2}}), 192) << "132 + 60, the deeper one decides";
    EXPECT_EQ(DropDownWidth(10, {{11, 0}}), 13) << "13.2 to the nearest pixel";
}

// --- Files -----------------------------------------------------------------------------------

class Files : public kvtest::TempDirTest {
protected:
    // The base SetUp runs first because path() needs the temporary folder.
    void SetUp() override {
        TempDirTest::SetUp();
        book.LoadCode(kLines, false);
        QDir().mkpath(path("work2"));
        KMisc::TempPath2 = path("work2") + u'/';
    }
    // These are global settings, so they are emptied to keep one test's folder from reaching the
    // next.
    void TearDown() override {
        KMisc::LpjFile.clear();
        KMisc::TempPath2.clear();
    }
    CodebookLogFn logger() {
        return [this](const QString& code, const QString& text, const QString&, int category) {
            log.push_back({code, text, {}, category});
        };
    }
    // Stands in for the user: questions take their replies from answers in order, and messages
    // records what was shown.
    ScriptedUi ui;
    Codebook book;
    std::vector<Logged> log;
};

TEST_F(Files, ExportAndImportRoundTripLosingWhatTheFileDoesNotKeep) {
    const QString written = ExportCodebookFile(book.Tree(), path("book.txt"));
    // The extension is replaced, so later steps must use the returned path and not the one passed
    // in.
    ASSERT_EQ(written, path("book.kcb"));
    QStringList lines;
    Encryp::LoadCompressList(lines, written);
    EXPECT_EQ(lines.value(0), "Feelings\t0");
    // The exported line stops after column 4, and category lines stop after the state. That is why
    // column 5, descriptions and colours of categories come back empty or as the default 255.
    EXPECT_EQ(lines.value(2), "\\\\Love\tabout love\t0-1234\tKW\t255\t2\tL\tkept");

    Codebook other;
    ASSERT_TRUE(ImportCodebookFile(other, written, logger()));
    EXPECT_TRUE(ui.messages.empty()) << "an empty codebook asks nothing";
    const CodeItem* love = other.Tree().FindItem("Love");
    ASSERT_NE(love, nullptr);
    EXPECT_EQ(love->Columns(), QStringList({"about love", "0-1234", "KW", "L", "kept", ""})) << "column 5 is lost";
    EXPECT_EQ(other.Tree().FindItem("Topics")->Column(0), "") << "categories lose their description";
    EXPECT_EQ(other.Tree().FindItem("Topics")->Color(), 255);
    EXPECT_EQ(other.Tree().FindItem("Topics")->State(), kCategoryVirtual);
    EXPECT_EQ(other.Tree().FindItem("Work")->State(), kCodeGrouped);
    // Compares the number of lines only, as the contents differ in the lost fields.
    EXPECT_EQ(cbtest::dump(other.Tree(), false).count('\n'), cbtest::dump(book.Tree(), false).count('\n'));
}

// An import into a filled codebook first asks whether to merge and, on No, whether to override.
// The three rounds reuse one target tree, so the refused one has to leave it untouched.
TEST_F(Files, ImportAsksToMergeOrOverrideAndSummarisesAMerge) {
    const QString file = ExportCodebookFile(book.Tree(), path("book.KCB"));
    Codebook other;
    other.LoadCode({"Feelings\t0", "\\Sad", "Own\t0", "\\Mine"}, false);

    // No to both questions changes nothing.
    ui.answers = {UiServices::mrNo, UiServices::mrNo};
    EXPECT_FALSE(ImportCodebookFile(other, file, logger()));
    EXPECT_EQ(other.Tree().ItemCount(), 4);
    EXPECT_EQ(ui.messages.at(1).message, "Are you sure you want to override the existing codes?");

    // Merging adds only what is new: Positive, Topics, Deep, Deeper; Love, Joy, Work, Leaf.
    ui.messages.clear();
    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(ImportCodebookFile(other, file, logger()));
    // Feelings and Sad exist already, which leaves four categories and four codes of the ten items
    // to add.
    EXPECT_EQ(ui.messages.back().message, "Merge resulted in 4 new categorie(s) and 4 new code(s).");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().code, "CIM");
    EXPECT_EQ(log.back().category, 6);
    EXPECT_EQ(log.back().text,
              "<B>File: </B>book.kcb\r\n<B>Merge resulted in: </B>4 new categorie(s) and 4 new code(s).");
    EXPECT_NE(other.Tree().FindItem("Mine"), nullptr);

    // Overriding replaces the codebook.
    ui.answers = {UiServices::mrNo, UiServices::mrYes};
    ASSERT_TRUE(ImportCodebookFile(other, file, logger()));
    EXPECT_EQ(other.Tree().FindItem("Mine"), nullptr);
    EXPECT_EQ(other.Tree().ItemCount(), 10);
}

TEST_F(Files, BadSourcesChangeNothing) {
    Codebook other;
    ui.messages.clear();
    EXPECT_FALSE(ImportCodebookFile(other, path("missing.kcb"), logger()));
    EXPECT_EQ(ui.messages.back().message, "File not found: " + path("missing.kcb"));
    const QString damaged = writeFile("damaged.hprj", "not a package");
    EXPECT_FALSE(ImportCodebookFile(other, damaged, logger()));
    // The explicit length is needed because the data starts with null bytes, at which a plain C
    // string would end.
    const QString binary = writeFile("words.cat", QByteArray("\0\0\0\x01", 4));
    EXPECT_FALSE(ImportCodebookFile(other, binary, logger()));
    EXPECT_EQ(other.Tree().ItemCount(), 0);
    // A failed export is reported through an empty path.
    EXPECT_TRUE(ExportCodebookFile(book.Tree(), path("no/such/folder/book.kcb")).isEmpty());
}

}  // namespace
}  // namespace codebook_commands_test
