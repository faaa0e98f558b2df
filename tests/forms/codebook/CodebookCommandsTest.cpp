// The codebook's commands in the main window: the Codes menu and the code tree's popup, the code
// dialog, the category editor, the code-selection tree, drag and drop inside the tree, the
// search bar, and codebook files, driven as a user drives them.

#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "codebook/CodeTreeModel.h"
#include "forms/codebook/CategoryEditFrm.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/codebook/EditCode.h"
#include "forms/codebook/SubCatFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/CodeRetrievalFrm.h"

namespace codebook_window_test {
namespace {

using codingtest::CodingWindow;

// Drives the main window through its own widgets. Modal dialogs and menus are answered by hooks on
// the commands object, questions by the answers queued in ui, and results are read from the code
// tree, the codings, the log and the recorded messages.
class CodebookWindow : public CodingWindow {
protected:
    // The code dialog keeps state on the class, beyond any one dialog, so it is cleared before the
    // window goes down.
    void TearDown() override {
        TEditCodeDlg::ResetEditCode();
        CodingWindow::TearDown();
    }
    TCodebookCommands& commands() { return main->codebookCommands(); }
    codebook::CodeTreeModel& tree() { return coding().codebook().Tree(); }
    // Finds codes and categories alike and gives null when there is none. Case is ignored: after
    // the rename to "JOY", code("Joy") still finds the item.
    codebook::CodeItem* code(const char* name) { return tree().FindItem(QString::fromUtf8(name)); }
    void select(const char* name) { commands().SelectItem(QString::fromUtf8(name)); }
    // Types into a line edit as the user does.
    static void type(QLineEdit* edit, const QString& text) {
        // Real key events are sent instead of setText so that the field's filtering of keys takes
        // part. Selecting all and pressing Delete first makes the text replace the old one.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Right click on a tree item, picking a popup item by name.
    void popup(const char* itemName, const char* action) {
        QTreeWidgetItem* it = treeItem(QString::fromUtf8(itemName));
        ASSERT_NE(it, nullptr);
        // Takes the place of showing the menu, which would block. It runs while the signal below
        // is being emitted, so the action is finished when popup returns.
        commands().popupMenu = [action](QMenu* menu, const QPoint&) {
            QAction* a = menu->findChild<QAction*>(QString::fromLatin1(action));
            ASSERT_NE(a, nullptr);
            // A hidden or disabled action could still be found by name, so the helper insists that
            // a user could really pick it.
            ASSERT_TRUE(a->isVisible() && a->isEnabled()) << action;
            a->trigger();
        };
        QTreeWidget* list = coding().codeList();
        // The item's rectangle and the signal's position both use the coordinates of the list's
        // viewport, so the centre needs no conversion.
        const QPoint at = list->visualItemRect(it).center();
        emit list->customContextMenuRequested(at);
        commands().popupMenu = nullptr;
    }
    // Errors are kept as plain texts, while messages are records whose text is in their message
    // field; hence the two different searches.
    bool errorShown(const QString& text) const {
        return std::find(ui.errors.begin(), ui.errors.end(), text) != ui.errors.end();
    }
    bool messageShown(const QString& text) const {
        return std::any_of(ui.messages.begin(), ui.messages.end(), [&](const auto& m) { return m.message == text; });
    }
};

TEST_F(CodebookWindow, AddingCodesFromTheMenuCreatesTheirCategoriesAndKeepsThemInTheProject) {
    openWithCodes();
    select("Joy");
    // Runs in place of the modal loop, and its return value serves as the dialog's result. EXPECT
    // with an early return is used here because the ASSERT macros return nothing and so cannot
    // stand in a lambda that returns int.
    commands().execDialog = [this](QDialog* d) {
        auto* dlg = qobject_cast<TEditCodeDlg*>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return int(QDialog::Rejected);
        EXPECT_EQ(dlg->OKBtn->text(), QStringLiteral("Add"));
        EXPECT_EQ(dlg->CategoryName->text(), QStringLiteral("Emotions")) << "the selected code's category";
        // Characters that would break coding names are not taken.
        type(dlg->CodeName, QStringLiteral("Ca:lm;"));
        EXPECT_EQ(dlg->CodeName->text(), QStringLiteral("Calm"));
        // The backslash separates category levels. The blanks around the names are trimmed and the
        // empty part after the last backslash is dropped, which leaves Quiet inside Emotions.
        type(dlg->CategoryName, QStringLiteral(" Emotions \\ Quiet\\"));
        // Keywords are changed while typing: letters become capitals and the space becomes an
        // underscore.
        QTest::keyClicks(dlg->CodeKeywords, QStringLiteral("still water"));
        EXPECT_EQ(dlg->CodeKeywords->toPlainText(), QStringLiteral("STILL_WATER"));
        dlg->CodeShortCut->setFocus();
        // An exclamation mark is not accepted as a shortcut and the field stays empty; the letter
        // q is taken and shown as a capital.
        QTest::keyClick(dlg->CodeShortCut, Qt::Key_Exclam, Qt::ShiftModifier, 0);
        EXPECT_EQ(dlg->CodeShortCut->text(), QString());
        QTest::keyClicks(dlg->CodeShortCut, QStringLiteral("q"));
        EXPECT_EQ(dlg->CodeShortCut->text(), QStringLiteral("Q"));
        dlg->OKBtn->click();
        // The dialog stays open for the next code; a taken name is refused.
        EXPECT_EQ(dlg->CodeName->text(), QString());
        // Differs from the existing Joy only in case, which is enough for the name to count as
        // taken.
        type(dlg->CodeName, QStringLiteral("joy"));
        dlg->OKBtn->click();
        EXPECT_TRUE(errorShown(QStringLiteral("Code name already exists!")));
        type(dlg->CodeName, QStringLiteral("Deep"));
        // Five category names with the code below them would make six levels, one more than
        // allowed.
        type(dlg->CategoryName, QStringLiteral("A\\B\\C\\D\\E"));
        dlg->OKBtn->click();
        EXPECT_TRUE(messageShown(QStringLiteral("No more than 5 levels are allowed!")));
        // J already belongs to Joy. The category is put right as well, so that the level check
        // passes and the shortcut is what stops the code.
        type(dlg->CodeShortCut, QStringLiteral("J"));
        type(dlg->CategoryName, QStringLiteral("Emotions"));
        dlg->OKBtn->click();
        EXPECT_TRUE(messageShown(QStringLiteral("Code shortcut already used for Joy!")));
        // Rejecting the dialog does not take Calm back: a code is added when its OK is clicked,
        // not when the dialog closes.
        return int(QDialog::Rejected);
    };
    item("Add3")->trigger();
    commands().execDialog = nullptr;

    const codebook::CodeItem* calm = code("Calm");
    ASSERT_NE(calm, nullptr);
    EXPECT_EQ(calm->Parent(), code("Quiet"));
    EXPECT_EQ(code("Quiet")->Parent(), code("Emotions"));
    // Column 3 holds the shortcut and column 5 the keywords.
    EXPECT_EQ(calm->Column(3), QStringLiteral("Q"));
    EXPECT_EQ(calm->Column(5), QStringLiteral("STILL_WATER"));
    // Both attempts to add Deep were refused, so nothing of it may be left in the tree.
    EXPECT_EQ(code("Deep"), nullptr);
    ASSERT_NE(treeItem(QStringLiteral("Calm")), nullptr) << "the tree shows it";
    EXPECT_EQ(coding().codeList()->currentItem()->text(0), QStringLiteral("Calm"));
    EXPECT_TRUE(logged().contains(QStringLiteral("CAC")));
    EXPECT_TRUE(logged().contains(QStringLiteral("CAD")));

    // Reading the project again shows that the new code and its category reached the file and not
    // just the tree in memory.
    save();
    reopen();
    ASSERT_NE(code("Calm"), nullptr);
    EXPECT_EQ(code("Calm")->Parent()->Name(), QStringLiteral("Quiet"));
}

TEST_F(CodebookWindow, EditingACodeOrACategoryFromThePopup) {
    openWithCodes();
    commands().execDialog = [this](QDialog* d) {
        auto* dlg = qobject_cast<TEditCodeDlg*>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return int(QDialog::Rejected);
        EXPECT_EQ(dlg->OKBtn->text(), QStringLiteral("OK"));
        EXPECT_EQ(dlg->CodeName->text(), QStringLiteral("Fear"));
        dlg->CodeDescription->setPlainText(QStringLiteral("Being afraid\nof storms"));
        type(dlg->CategoryName, QStringLiteral("Weather"));
        // When editing, OK closes the dialog, so its own result can be handed back; when adding,
        // the dialog stays open for another code.
        dlg->OKBtn->click();
        return dlg->result();
    };
    popup("Fear", "EditCode1");
    EXPECT_EQ(code("Fear")->Column(0), QStringLiteral("Being afraid\nof storms"));
    // Weather did not exist before: naming an unknown category in the dialog creates it and moves
    // the code there.
    EXPECT_EQ(code("Fear")->Parent(), code("Weather"));
    EXPECT_TRUE(logged().contains(QStringLiteral("CMV")));

    // The same popup action opens a different dialog for a category than for a code, so the hook
    // expects the other type now.
    commands().execDialog = [this](QDialog* d) {
        auto* dlg = qobject_cast<TCategoryEditDlg*>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return int(QDialog::Rejected);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Modify category \"Emotions\""));
        // The literal holds a single backslash. Since that character separates levels in a
        // category path, it cannot be part of a name.
        dlg->CatName->setText(QStringLiteral("Wea\\ther"));
        dlg->OKBtn->click();
        EXPECT_TRUE(errorShown(QStringLiteral("A category cannot contain '\\'")));
        // Clashes with the Weather category made in the first half of this test, again without
        // regard to case.
        dlg->CatName->setText(QStringLiteral("weather"));
        dlg->OKBtn->click();
        EXPECT_TRUE(errorShown(QStringLiteral("Name already used!")));
        // Must be queued before OK is clicked, because the question comes up during that click.
        // The answer yes lets the new colour reach the codes in the category.
        ui.answers = {UiServices::mrYes};
        dlg->ColorChanged(0x123456);
        dlg->CatName->setText(QStringLiteral("Feelings"));
        dlg->OKBtn->click();
        return dlg->result();
    };
    popup("Emotions", "EditCode1");
    commands().execDialog = nullptr;
    ASSERT_NE(code("Feelings"), nullptr);
    EXPECT_EQ(code("Joy")->Color(), 0x123456) << "the colour went down to its codes";
    save();
    reopen();
    EXPECT_NE(code("Feelings"), nullptr);
}

TEST_F(CodebookWindow, RenamingACodeOnlyInCaseRenamesItsCodings) {
    openWithCodes();
    selectByKeys(0, 5);
    chooseCode(QStringLiteral("Joy"));
    coding().codeBtn()->click();
    selectByKeys(8, 5);
    chooseCode(QStringLiteral("Fear"));
    coding().codeBtn()->click();
    // A coding is a string that begins with its code's name; this copy is taken before the rename
    // to compare the rest of it later.
    const QString joy = codings().first();
    select("Joy");
    commands().execDialog = [this](QDialog* d) {
        auto* dlg = qobject_cast<TEditCodeDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        type(dlg->CodeName, QStringLiteral("JOY"));
        dlg->OKBtn->click();
        return dlg->result();
    };
    item("Edit1")->trigger();
    commands().execDialog = nullptr;
    // The lookup ignores case, so only the stored name can tell whether the rename took place.
    ASSERT_EQ(code("Joy")->Name(), QStringLiteral("JOY"));
    EXPECT_TRUE(logged().contains(QStringLiteral("CRE")));
    ASSERT_EQ(codings().size(), 2);
    // Skipping the three letters of "Joy" leaves the rest of the coding, which must follow the new
    // name unchanged.
    EXPECT_TRUE(codings().contains(QStringLiteral("JOY") + joy.mid(3)));
    // The coding of the other code keeps both its name and its place in the list.
    EXPECT_EQ(MainUnit::CodeOfName(codings().at(1)), QStringLiteral("Fear"));
    save();
    reopen();
    EXPECT_TRUE(codings().contains(QStringLiteral("JOY") + joy.mid(3)));
}

TEST_F(CodebookWindow, GroupingHidingSortingAndTheSearchBar) {
    openWithCodes();
    popup("Emotions", "VirtualMerge2");
    EXPECT_EQ(code("Emotions")->State(), codebook::kCategoryVirtual);
    EXPECT_EQ(code("Joy")->State(), codebook::kCodeGrouped);
    // Each entry pairs a code with the category it is grouped under, separated by a tab.
    EXPECT_EQ(coding().codebook().VirtualMergeList,
              QStringList({QStringLiteral("Joy\tEmotions"), QStringLiteral("Fear\tEmotions")}));
    // The same action works as a switch: a second use ungroups the category and gives its codes
    // their normal state back.
    popup("Emotions", "VirtualMerge2");
    EXPECT_EQ(code("Joy")->State(), codebook::kCodeNormal);

    popup("Fear", "Hide1");
    EXPECT_EQ(code("Fear")->State(), codebook::kCodeHidden);
    // The hidden code is also entered by name in the codebook's list, so the item's state and that
    // list must agree.
    EXPECT_EQ(coding().codebook().InvisibleList, QStringList({QStringLiteral("Fear")}));

    ui.answers = {UiServices::mrNo};
    popup("Joy", "SortCodebook2");
    // Joy came first before sorting. The model and the visible tree are checked separately, since
    // each has its own order of children.
    EXPECT_EQ(code("Emotions")->Child(0)->Name(), QStringLiteral("Fear"));
    EXPECT_EQ(treeItem(QStringLiteral("Emotions"))->child(0)->text(0), QStringLiteral("Fear"));

    auto* search = main->findChild<QLineEdit*>(QStringLiteral("SearchCode"));
    ASSERT_NE(search, nullptr);
    // The search works as the text is typed: "jo" is enough to make Joy the current item.
    QTest::keyClicks(search, QStringLiteral("jo"));
    EXPECT_EQ(coding().codeList()->currentItem()->text(0), QStringLiteral("Joy"));
    // With the filter on, items that do not match are hidden, but Emotions stays visible because
    // it holds the matching Joy.
    main->findChild<QAction*>(QStringLiteral("FilterMode"))->trigger();
    EXPECT_TRUE(treeItem(QStringLiteral("Fear"))->isHidden());
    EXPECT_FALSE(treeItem(QStringLiteral("Emotions"))->isHidden());
    // The key is added to what is already there, so the search text is now "jox", which matches
    // nothing and is shown in red.
    QTest::keyClicks(search, QStringLiteral("x"));
    EXPECT_EQ(search->palette().color(QPalette::Text), QColor(255, 0, 0));
    // An empty search text matches no less than everything: the items hidden by the filter come
    // back.
    search->clear();
    EXPECT_FALSE(treeItem(QStringLiteral("Fear"))->isHidden());

    item("Listshortcuts1")->trigger();
    EXPECT_TRUE(messageShown(QStringLiteral("Ctrl+Shift+J\tJoy")));
}

TEST_F(CodebookWindow, DraggingInsideTheTreeMovesAndLogs) {
    openWithCodes();
    tree().AddItem(tree().Root(), {QStringLiteral("Weather"), true, 0, 0, false, {}});
    // Gives Weather a first child, so that a code dropped there must arrive at index 1.
    tree().AddItem(code("Weather"), {QStringLiteral("Storm"), false, 0, 2, false, {"", "", "", "", "", ""}});
    coding().codebook().SaveCodebook();
    QTreeWidget* list = coding().codeList();
    // Plays a drag from start to finish: the mime data carries just the item's name, the enter
    // event comes before the drop as in a real drag, and both go to the viewport, where an item
    // view receives them. The result tells whether the drop was accepted.
    auto drop = [&](const char* dragged, const char* onto) {
        QMimeData data;
        data.setData(TDocumentCoding::CodeMimeType(), QByteArray(dragged));
        const QPoint at = list->visualItemRect(treeItem(QString::fromUtf8(onto))).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        // sendEvent handles the event before it returns, so the local mime data lives long enough
        // and the accepted flag can be read straight away.
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &dropped);
        return dropped.isAccepted();
    };
    EXPECT_TRUE(drop("Fear", "Weather"));
    EXPECT_EQ(code("Fear")->Parent(), code("Weather"));
    EXPECT_EQ(treeItem(QStringLiteral("Weather"))->child(1)->text(0), QStringLiteral("Fear"));
    EXPECT_TRUE(logged().contains(QStringLiteral("CMV")));
    // A category is never taken into its own subtree.
    EXPECT_FALSE(drop("Emotions", "Joy"));
    // After the refused drop the tree must be as it was, with Joy still directly under Emotions.
    EXPECT_EQ(code("Joy")->Parent(), code("Emotions"));
    save();
    reopen();
    ASSERT_NE(code("Fear"), nullptr);
    EXPECT_EQ(code("Fear")->Parent()->Name(), QStringLiteral("Weather"));
}

TEST_F(CodebookWindow, ExportAndReimportTheCodebook) {
    openWithCodes();
    const QString file = path("exported");
    commands().chooseSaveFile = [&](const QString& filter) {
        EXPECT_EQ(filter, QStringLiteral("Korvadel codebook (*.kcb);;REFI-QDA codebook (*.qdc)"));
        // The name is given without an extension; the export adds the one that belongs to the
        // codebook format.
        return file;
    };
    item("Export3")->trigger();
    ASSERT_TRUE(QFile::exists(file + QStringLiteral(".kcb")));

    // Rename a code, then merge the file back: only the missing code returns.
    tree().RenameItem(code("Fear"), QStringLiteral("Dread"));
    // Puts the rename into the codebook before the merge compares it with the file.
    coding().codebook().SaveCodebook();
    // An extension in capitals is read the same.
    ASSERT_TRUE(QFile::rename(file + QStringLiteral(".kcb"), file + QStringLiteral(".KCB")));
    commands().chooseOpenFile = [&](const QString&) { return file + QStringLiteral(".KCB"); };
    ui.answers = {UiServices::mrYes};
    item("Codesystem1")->trigger();
    // Emotions and Joy are still there under their names, so the merge counts no category and just
    // one code, Fear.
    EXPECT_TRUE(messageShown(QStringLiteral("Merge resulted in 0 new categorie(s) and 1 new code(s).")));
    EXPECT_NE(code("Fear"), nullptr);
    // Merging adds what is missing but removes nothing, so the renamed code stays beside the one
    // that returned.
    EXPECT_NE(code("Dread"), nullptr);
    EXPECT_TRUE(logged().contains(QStringLiteral("CIM")));
    save();
    reopen();
    EXPECT_NE(code("Fear"), nullptr);
}

TEST_F(CodebookWindow, CreateCodeAndApplyItCodesTheSelection) {
    openWithCodes();
    // The text must be selected before the button is clicked, since the new code is applied to
    // that selection.
    selectByText(QStringLiteral("harbour"));
    commands().execDialog = [this](QDialog* d) {
        auto* dlg = qobject_cast<TEditCodeDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        type(dlg->CodeName, QStringLiteral("Place"));
        type(dlg->CategoryName, QStringLiteral("Setting"));
        dlg->OKBtn->click();
        return dlg->result();
    };
    commands().CodePlusBtn()->click();
    commands().execDialog = nullptr;
    // A single click on the button both created the code and applied it, giving exactly one
    // coding.
    ASSERT_EQ(codings().size(), 1);
    EXPECT_EQ(MainUnit::CodeOfName(codings().first()), QStringLiteral("Place"));
    EXPECT_NE(code("Setting"), nullptr);
}

TEST_F(CodebookWindow, ASinglePickTakesOnlyAnotherCode) {
    openWithCodes();
    // Given a source code, the form works as a single pick and accepts neither that code nor a
    // category as the target.
    TSelectTreeForm form(tree(), QStringLiteral("Joy"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Change from JOY to..."));
    EXPECT_FALSE(form.OkBtn()->isEnabled()) << "the source itself";
    form.tree()->setCurrentItem(form.tree()->topLevelItem(0));
    EXPECT_FALSE(form.OkBtn()->isEnabled()) << "a category";
    // Typing the start of a name moves the choice to the matching code; Fear differs from the
    // source, so OK becomes available.
    QTest::keyClicks(form.Edit1(), QStringLiteral("fe"));
    EXPECT_EQ(form.SelectedCode(), QStringLiteral("Fear"));
    EXPECT_TRUE(form.OkBtn()->isEnabled());

    // Reloads the same form for a merge, now with Fear as the source, so Joy becomes a valid
    // target.
    form.ReadTree(code("Fear"), true);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Merge FEAR into..."));
    // Codes are children of categories, so the search has to be recursive to reach them.
    form.tree()->setCurrentItem(form.tree()->findItems(QStringLiteral("Joy"), Qt::MatchRecursive).first());
    // Answering no to the question keeps OK from accepting the form.
    ui.answers = {UiServices::mrNo};
    form.OkBtn()->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(messageShown(QStringLiteral("Are you sure you want to merge FEAR into JOY")));

    // Multi-selection over a check list: the category is ticked when all its codes are.
    QListWidget list;
    for (const char* name : {"Joy", "Fear"}) {
        // Passing the list to the constructor adds the item to it and makes the list its owner.
        auto* i = new QListWidgetItem(QString::fromLatin1(name), &list);
        i->setCheckState(Qt::Checked);
    }
    TSelectTreeForm multi(tree());
    multi.LoadItems(&list);
    EXPECT_EQ(multi.tree()->topLevelItem(0)->checkState(0), Qt::Checked);
    multi.tree()->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
    // Writes the marks back to the check list: Joy was unticked in the tree and Fear was left
    // alone.
    multi.SaveItems(&list);
    EXPECT_EQ(list.item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list.item(1)->checkState(), Qt::Checked);
}

TEST_F(CodebookWindow, TheCodingRetrievalPicksItsCodesInTheCodeTree) {
    openWithCodes();
    item("CodeRetrieval")->trigger();
    TCodeRetrieveDlg& dlg = main->codeRetrieveDlg();
    // One hook serves two dialogs. Clicking the define button inside the tree form opens the code
    // dialog, which calls this same hook again while the first call is still running, so the
    // dialog's type decides what to do.
    dlg.execDialog = [this](QDialog* d) {
        if (auto* define = qobject_cast<TEditCodeDlg*>(d)) {
            EXPECT_EQ(define->OKBtn->text(), QStringLiteral("OK"));
            type(define->CodeName, QStringLiteral("Hope"));
            type(define->CategoryName, QStringLiteral("Emotions"));
            define->OKBtn->click();
            return define->result();
        }
        auto* form = qobject_cast<TSelectTreeForm*>(d);
        EXPECT_NE(form, nullptr);
        if (!form) return int(QDialog::Rejected);
        EXPECT_EQ(form->tree()->topLevelItem(0)->checkState(0), Qt::Unchecked);
        form->DefineBtn()->click();
        // Looked up after the new code is defined, so that the item belongs to the tree that
        // already contains Hope.
        QTreeWidgetItem* emotions = form->tree()->topLevelItem(0);
        EXPECT_EQ(emotions->childCount(), 3) << "the new code is in the tree";
        emotions->setCheckState(0, Qt::Checked);
        EXPECT_EQ(emotions->child(2)->checkState(0), Qt::Checked) << "a category ticks its codes";
        // The category has just ticked Joy, Fear and Hope; taking the mark off the middle one
        // leaves Joy and Hope for the list.
        emotions->child(1)->setCheckState(0, Qt::Unchecked);
        return int(QDialog::Accepted);
    };
    dlg.CodeTreeBtn->click();
    dlg.execDialog = nullptr;
    QStringList ticked;
    for (int i = 0; i < dlg.CodeList1->count(); ++i)
        if (dlg.CodeList1->item(i)->checkState() == Qt::Checked) ticked << dlg.CodeList1->item(i)->text();
    EXPECT_EQ(ticked, QStringList({QStringLiteral("Joy"), QStringLiteral("Hope")}));
    EXPECT_NE(code("Hope"), nullptr);
}

TEST_F(CodebookWindow, RetrieveSegmentsFromThePopupOpensCodingRetrieval) {
    openWithCodes();
    selectByKeys(0, 5);
    chooseCode(QStringLiteral("Fear"));
    coding().codeBtn()->click();
    // The coding is saved before the retrieval is opened, which then finds it as its one hit.
    save();
    popup("Fear", "Retrieve1");
    EXPECT_TRUE(main->codeRetrieveDlg().isVisible());
    EXPECT_EQ(main->codeRetrieveDlg().HitGrid->rowCount(), 1);
}

}  // namespace
}  // namespace codebook_window_test
