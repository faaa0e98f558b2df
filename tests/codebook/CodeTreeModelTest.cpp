/*
 * Checks CodeTreeModel as a Qt item model and as the keeper of the rules for codes: names are
 * unique, codes sit under categories, and an item cannot move into its own subtree. Two tests
 * attach Qt's model tester to the tree, which watches the signals of each change and reports
 * faults as warnings. ModelWarnings collects those warnings, and the tests end by requiring an
 * empty list. It has to be created before the tester so that nothing is missed, and it puts back
 * the previous message handler when it goes out of scope.
 */
#include <QAbstractItemModelTester>
#include <QColor>
#include <QLoggingCategory>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "CodebookTestSupport.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"

namespace code_tree_model_test {

namespace {

using codebook::CodeItem;
using codebook::CodeItemData;
using codebook::CodeTreeModel;

// The model tester reports through warnings; any warning fails the test.
class ModelWarnings {
public:
    ModelWarnings() {
        // The list is static and outlives the object, so messages from an earlier test are dropped
        // here.
        messages().clear();
        previous_ = qInstallMessageHandler(&ModelWarnings::handler);
    }
    ~ModelWarnings() { qInstallMessageHandler(previous_); }
    static QStringList& messages() {
        // The handler is a plain function without an object, so the messages have to live in a
        // static list that it can reach.
        static QStringList list;
        return list;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Warnings and worse are collected and not passed on to the previous handler, so they show
        // up only through the final check.
        if (type != QtDebugMsg && type != QtInfoMsg) messages() << message;
    }
    QtMessageHandler previous_ = nullptr;
};

CodeItemData category(const QString& name) {
    return {name, true, 255, 0, false, {QString()}};
}
CodeItemData code(const QString& name, qint32 color = 255) {
    return {name, false, color, 2, false, {"description", "", "", "", "", ""}};
}

TEST(CodeTreeModel, PassesTheModelTesterWhileCodesChange) {
    ModelWarnings warnings;
    CodeTreeModel tree;
    // Attached while the tree is still empty, the tester sees each insertion, move, removal and
    // reset that follows.
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Warning);

    // A null parent means the top level.
    CodeItem* feelings = tree.AddItem(nullptr, category("Feelings"));
    CodeItem* topics = tree.AddItem(nullptr, category("Topics"));
    CodeItem* positive = tree.AddItem(feelings, category("Positive"));
    CodeItem* love = tree.AddItem(positive, code("Love"));
    // Row 0 puts Joy in front of Love, which was added earlier.
    tree.AddItem(positive, code("Joy"), 0);
    CodeItem* work = tree.AddItem(topics, code("Work"));
    tree.AddItem(topics, code("Play"));
    EXPECT_EQ(cbtest::dump(tree, false), "C Feelings s0 #255\n  C Positive s0 #255\n    K Joy s2 #255\n    K Love s2 #255\n"
                                         "C Topics s0 #255\n  K Work s2 #255\n  K Play s2 #255");

    // Moves within a parent, to another parent, and a category with its subtree.
    const QPersistentModelIndex loveIndex = tree.IndexOf(love);
    EXPECT_TRUE(tree.MoveItem(love, positive, 0));
    // The target row is counted while the item is still in its old place. Work is at row 0 of two
    // children, so row 2 means the end, after Play.
    EXPECT_TRUE(tree.MoveItem(work, topics, 2));
    EXPECT_TRUE(tree.MoveItem(work, feelings, 0));
    // The whole subtree moves along, so Love and Joy arrive under Topics with their order
    // unchanged.
    EXPECT_TRUE(tree.MoveItem(positive, topics, 1));
    EXPECT_EQ(loveIndex.data().toString(), "Love") << "indexes follow moved items";
    EXPECT_EQ(cbtest::dump(tree, false), "C Feelings s0 #255\n  K Work s2 #255\nC Topics s0 #255\n  K Play s2 #255\n"
                                         "  C Positive s0 #255\n    K Love s2 #255\n    K Joy s2 #255");

    EXPECT_TRUE(tree.RenameItem(love, "Affection"));
    // setData is the way in for edits made in a view; it must apply the same naming rules as a
    // rename.
    EXPECT_TRUE(tree.setData(tree.IndexOf(work), "Labour"));
    EXPECT_FALSE(tree.setData(tree.IndexOf(work), ""));
    EXPECT_FALSE(tree.setData(tree.IndexOf(work), "PLAY")) << "names are unique without regard to case";
    EXPECT_TRUE(tree.setData(tree.IndexOf(work), "LABOUR")) << "an item may change the case of its own name";
    EXPECT_TRUE(tree.setData(tree.IndexOf(work), "Labour"));
    EXPECT_EQ(tree.FindItem("AFFECTION"), love);
    EXPECT_EQ(tree.FindItem("Love"), nullptr);
    EXPECT_EQ(loveIndex.data().toString(), "Affection");

    // Love and Joy go with their category. The persistent index turns invalid, and the pointers
    // positive and love must not be used from here on.
    EXPECT_TRUE(tree.RemoveItem(positive));
    EXPECT_FALSE(loveIndex.isValid());
    EXPECT_EQ(tree.FindItem("Joy"), nullptr);
    EXPECT_EQ(tree.ItemCount(), 4);
    EXPECT_EQ(cbtest::dump(tree, false), "C Feelings s0 #255\n  K Labour s2 #255\nC Topics s0 #255\n  K Play s2 #255");

    // A load is a reset.
    codebook::Codebook book;
    // Loading into an existing tree replaces its contents; the four items left over from above are
    // gone.
    book.LoadCode({"A\t0\t\t1", "\\K\t\t\t\t1\t2"}, tree, false);
    EXPECT_EQ(cbtest::dump(tree, false), "C A s0 #1\n  K K s2 #1");
    tree.Clear();
    EXPECT_EQ(tree.rowCount(), 0);

    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST(CodeTreeModel, RandomChangesKeepTheModelSound) {
    ModelWarnings warnings;
    CodeTreeModel tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Warning);
    // A fixed seed gives the same 600 steps on each run, so a failure can be repeated.
    QRandomGenerator rng(6101);
    int serial = 0;
    for (int step = 0; step < 600; ++step) {
        // The items are fetched again at each step, because a removal in the previous step leaves
        // old pointers dangling.
        const QVector<CodeItem*> items = tree.Items();
        CodeItem* any = items.isEmpty() ? nullptr : items[rng.bounded(int(items.size()))];
        switch (rng.bounded(5)) {
            case 0:
                // The serial number keeps names distinct, so additions and renames are not turned
                // down as duplicates.
                tree.AddItem(any && any->IsCategory() ? any : nullptr, category(QStringLiteral("C%1").arg(++serial)));
                break;
            case 1:
                if (any && any->IsCategory()) tree.AddItem(any, code(QStringLiteral("K%1").arg(++serial)), 0);
                break;
            case 2:
                if (any) {
                    CodeItem* target = items[rng.bounded(int(items.size()))];
                    // The target is picked blindly and may be a code, the item itself or something
                    // below it. The result is ignored on purpose: a refused move must leave the
                    // model intact, just as an accepted one must.
                    tree.MoveItem(any, target, rng.bounded(target->ChildCount() + 1));
                }
                break;
            case 3:
                if (any) tree.RenameItem(any, QStringLiteral("R%1").arg(++serial));
                break;
            default:
                // Only one draw in three removes something, since a removal takes a whole subtree
                // and the tree would otherwise stay small.
                if (any && rng.bounded(3) == 0) tree.RemoveItem(any);
                break;
        }
    }
    // Every item is found by its name and sits where its row says.
    for (CodeItem* item : tree.Items()) {
        // Looking up the lower case form shows that the name index kept up with the changes and
        // ignores case.
        EXPECT_EQ(tree.FindItem(item->Name().toLower()), item);
        EXPECT_EQ(tree.ItemOf(tree.IndexOf(item)), item);
        if (item->Parent()) {
            EXPECT_EQ(item->Parent()->Child(item->Row()), item);
        }
        // The random moves must not have put anything under a code, nor a code at the top level.
        EXPECT_FALSE(!item->IsCategory() && item->ChildCount() > 0);
        EXPECT_FALSE(!item->IsCategory() && item->Level() == 0);
    }
    EXPECT_EQ(tree.ItemCount(), tree.Items().size());
    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST(CodeTreeModel, RefusesWhatTheStoredFormCannotHold) {
    CodeTreeModel tree;
    EXPECT_EQ(tree.AddItem(nullptr, code("Top code")), nullptr);
    CodeItem* c = tree.AddItem(nullptr, category("C"));
    CodeItem* k = tree.AddItem(c, code("K"));
    EXPECT_EQ(tree.AddItem(k, code("Under a code")), nullptr);
    // C has one child at this point, so row 5 lies beyond the end; it is refused and not cut down
    // to the last row.
    EXPECT_EQ(tree.AddItem(c, code("Far"), 5), nullptr);
    CodeItem* sub = tree.AddItem(c, category("Sub"));
    EXPECT_FALSE(tree.MoveItem(c, sub)) << "not into its own subtree";
    EXPECT_FALSE(tree.MoveItem(k, nullptr)) << "codes stay under categories";
    EXPECT_FALSE(tree.MoveItem(sub, k));
    // Only C, K and Sub remain: the refused calls left nothing behind.
    EXPECT_EQ(tree.ItemCount(), 3);
}

TEST(CodeTreeModel, NamesThatWouldBreakCodingNamesAreRefused) {
    // The rules differ by kind: a brace is refused in a code name but allowed for a category, and
    // a backslash the other way round. The bytes C2 A6 are the broken bar in UTF-8; the literal is
    // split after them because the b that follows would be read as another hex digit.
    const struct {
        const char* name;
        bool category;
        bool ok;
    } cases[] = {
        {"Plain name", false, true}, {"Été \"quoted\"", false, true}, {"  ", false, false},
        {"a%b", false, false},       {"a&b", true, false},             {"a:b", false, false},
        {"a;b", true, false},        {"a|b", false, false},            {"a\xc2\xa6" "b", false, false},
        {"a\tb", true, false},       {"a\nb", false, false},           {"a{b", false, false},
        {"a{b", true, true},         {"a\\b", true, false},           {"a\\b", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeTreeModel::IsAcceptableName(QString::fromUtf8(c.name), c.category), c.ok) << c.name;
}

TEST(CodeTreeModel, RolesCarryTheItemFields) {
    CodeTreeModel tree;
    CodeItem* c = tree.AddItem(nullptr, {"Cat", true, 0x123456, 6, true, {"about the category"}});
    CodeItem* k = tree.AddItem(c, code("Code", 0x0080FF));
    const QModelIndex ci = tree.IndexOf(c), ki = tree.IndexOf(k);
    EXPECT_EQ(ki.data(Qt::DisplayRole).toString(), "Code");
    // The low byte is red: 0x0080FF splits into blue 00, green 80 and red FF.
    EXPECT_EQ(ki.data(Qt::ForegroundRole).value<QColor>(), QColor(0xFF, 0x80, 0x00)) << "Windows colours are $BBGGRR";
    // The category has a colour of its own, but no text colour is reported for it.
    EXPECT_FALSE(ci.data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(ci.data(Qt::ToolTipRole).toString(), "about the category");
    EXPECT_EQ(ci.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(ci.data(CodeTreeModel::StateRole).toInt(), 6);
    EXPECT_EQ(ki.data(CodeTreeModel::ColorRole).toInt(), 0x0080FF);
    EXPECT_EQ(ki.data(CodeTreeModel::ColumnsRole).toStringList().size(), 6);
    EXPECT_TRUE(ci.data(CodeTreeModel::IsCategoryRole).toBool());

    // The spy starts after the items were added, so it counts only the signal sent by SetColor.
    QSignalSpy changed(&tree, &QAbstractItemModel::dataChanged);
    tree.SetColor(k, -2147483640);  // a system colour: the view's palette draws it
    EXPECT_EQ(changed.count(), 1);
    // The stored number is negative and is no BBGGRR value, so no colour may be made up from its
    // bytes.
    EXPECT_FALSE(ki.data(Qt::ForegroundRole).isValid());
}

}  // namespace

}  // namespace code_tree_model_test
