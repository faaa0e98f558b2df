// A researcher reorganises a coded project from the Codes menu and the code tree's popup: one
// code merged into another, the result split into two new codes, one of them deleted, a code
// whose definition went missing recovered from its codings, and finally every coding cleared.
// Each step reaches the documents of every case, and what it did is found again after saving
// and reopening.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "core/CaseTableHost.h"
#include "document/DocumentEditing.h"
#include "forms/codebook/CodeOperations.h"
#include "forms/codebook/CodeSplitterFrm.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/codebook/CombineFrm.h"
#include "forms/codebook/SearchCodeFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/CasesPane.h"
#include "platform/dbf/AdsTable.h"

namespace code_operations_journey_test {
namespace {

using codingtest::CodingWindow;

class CodeOperationsJourney : public CodingWindow {
protected:
    // The codes of the codings of each case's document, as stored in the case table.
    QStringList storedCodes() {
        main->casesPane().SaveModifications();
        TAdsTable* table = CaseHost().Table1();
        const quint32 record = table->AdsGetRecordNum();
        QStringList out;
        richtext::RichText rt;
        table->DisableControls();
        for (table->First(); !table->Eof(); table->Next()) {
            MainUnit::LoadDocument(*table, QStringLiteral("TEXT"), rt);
            QStringList codes;
            for (const QString& name : rt.BookmarkList()) codes << name.section(u':', 0, 0);
            out << codes.join(u',');
        }
        table->AdsGotoRecord(record);
        table->EnableControls();
        return out;
    }
    void codeText(const QString& text, const QString& code) {
        selectByText(text);
        chooseCode(code);
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    }
    // Runs a command of the code tree's popup on an item.
    void popupOn(const QString& name, const char* action) {
        TCodebookCommands& commands = main->codebookCommands();
        commands.SelectItem(name);
        commands.popupMenu = [action](QMenu* menu, const QPoint&) {
            QAction* a = menu->findChild<QAction*>(QString::fromLatin1(action));
            ASSERT_NE(a, nullptr) << action;
            ASSERT_TRUE(a->isEnabled()) << action;
            a->trigger();
        };
        QTreeWidget* tree = coding().codeList();
        QTreeWidgetItem* item = treeItem(name);
        ASSERT_NE(item, nullptr);
        emit tree->customContextMenuRequested(tree->visualItemRect(item).center());
        commands.popupMenu = nullptr;
    }
};

TEST_F(CodeOperationsJourney, MergeSplitDeleteRecoverAndClearReachEveryCase) {
    openWithCodes();
    codebook::CodeTreeModel& tree = coding().codebook().Tree();
    TCodeOperations& operations = main->codeOperations();

    // Alice: "harbour" Joy, "storm" Fear; Bruno: "storm" Joy.
    codeText(QStringLiteral("harbour"), QStringLiteral("Joy"));
    codeText(QStringLiteral("storm"), QStringLiteral("Fear"));
    main->casesPane().MoveToRecord(2);
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    codeText(QStringLiteral("storm"), QStringLiteral("Joy"));
    main->casesPane().MoveToRecord(1);
    ASSERT_EQ(storedCodes(), (QStringList{"Joy,Fear", "Joy"}));

    // Codes > Merge into...: Joy into Fear, chosen in the code-selection tree.
    operations.execDialog = [](QDialog* d) {
        auto* form = qobject_cast<TSelectTreeForm*>(d);
        if (!form) return int(QDialog::Rejected);
        const auto found = form->tree()->findItems(QStringLiteral("Fear"), Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty()) return int(QDialog::Rejected);
        form->tree()->setCurrentItem(found.first());
        return int(QDialog::Accepted);
    };
    main->codebookCommands().SelectItem(QStringLiteral("Joy"));
    item("Mergeinto1")->trigger();
    EXPECT_EQ(tree.FindItem(QStringLiteral("Joy")), nullptr);
    EXPECT_EQ(storedCodes(), (QStringList{"Fear,Fear", "Fear"}));
    EXPECT_EQ(codings().size(), 2u) << "the shown document is read again";
    EXPECT_TRUE(logged().contains(QStringLiteral("CMG")));

    // The popup's "Split Code...": Fear into Calm and Rough under Fear, all to Calm.
    operations.execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TCodeSplitterDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        EXPECT_TRUE(dialog->UnderCurrent()->isChecked());
        dialog->NewCodeList()->setPlainText(QStringLiteral(" Calm:\n\nRough"));
        EXPECT_TRUE(dialog->SearchAndAsk()->isChecked()) << "stepping through is the default";
        dialog->isAllFirst()->setChecked(true);
        QTest::mouseClick(dialog->OKBtn(), Qt::LeftButton);
        return dialog->result();
    };
    popupOn(QStringLiteral("Fear"), "Splitcode2");
    ASSERT_NE(tree.FindItem(QStringLiteral("Fear")), nullptr);
    EXPECT_TRUE(tree.FindItem(QStringLiteral("Fear"))->IsCategory());
    ASSERT_NE(tree.FindItem(QStringLiteral("Rough")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Rough"))->Parent()->Name(), QStringLiteral("Fear"));
    EXPECT_EQ(storedCodes(), (QStringList{"Calm,Calm", "Calm"}));

    // Codes > Delete... on Calm, with Ctrl held and the text kept.
    ui.modifiers = Qt::ControlModifier;
    ui.answers = {UiServices::mrYes, UiServices::mrNo};
    main->codebookCommands().SelectItem(QStringLiteral("Calm"));
    item("Delete3")->trigger();
    ui.modifiers = Qt::NoModifier;
    EXPECT_EQ(tree.FindItem(QStringLiteral("Calm")), nullptr);
    EXPECT_EQ(storedCodes(), (QStringList{"", ""}));
    EXPECT_TRUE(doc().Text().contains(QStringLiteral("harbour")));
    EXPECT_TRUE(logged().contains(QStringLiteral("CDE")));

    // A coding of Rough whose code then leaves the codebook without its codings is recovered
    // by File > Maintenance > "Retrieve Misplaced Codes...".
    codeText(QStringLiteral("calm"), QStringLiteral("Rough"));
    tree.RemoveItem(tree.FindItem(QStringLiteral("Rough")));
    coding().codebook().SaveCodebook();
    item("Findlostcodings1")->trigger();
    ASSERT_NE(tree.FindItem(QStringLiteral("Rough")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Rough"))->Parent()->Name(), QStringLiteral("Recovered"));
    EXPECT_EQ(tree.FindItem(QStringLiteral("Rough"))->Column(0), QStringLiteral("Recovered code"));
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("1 codes have been retrieved"));
    item("Findlostcodings1")->trigger();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No lost code had been found!"));

    save();
    reopen();
    EXPECT_EQ(storedCodes(), (QStringList{"Rough", ""}));
    EXPECT_EQ(tree.FindItem(QStringLiteral("Rough"))->Parent()->Name(), QStringLiteral("Recovered"));
    EXPECT_EQ(tree.FindItem(QStringLiteral("Joy")), nullptr);

    // File > Maintenance > "Clear all Codings...": "Y" is not enough, "yes" is.
    operations.askText = [](const QString&, const QString&, QString& text) {
        text = QStringLiteral("Y");
        return true;
    };
    ui.answers = {UiServices::mrYes};
    item("Clearcodings1")->trigger();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Aborted!"));
    EXPECT_EQ(storedCodes(), (QStringList{"Rough", ""}));
    operations.askText = [](const QString&, const QString&, QString& text) {
        text = QStringLiteral("yes");
        return true;
    };
    ui.answers = {UiServices::mrYes};
    item("Clearcodings1")->trigger();
    EXPECT_EQ(storedCodes(), (QStringList{"", ""}));
    EXPECT_TRUE(logged().contains(QStringLiteral("PCC")));
    save();
    reopen();
    EXPECT_EQ(storedCodes(), (QStringList{"", ""}));
    EXPECT_NE(tree.FindItem(QStringLiteral("Rough")), nullptr) << "the codebook keeps its codes";
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Alice talked about the harbour.")));
}

// "Combine..." from the code tree's popup: Fear BY Joy makes the code "Fear x Joy" under
// "Combinations" and codes it where Joy covers a coding of Fear, in every case.
TEST_F(CodeOperationsJourney, CombineCodesWhereTheyOverlap) {
    openWithCodes();
    codebook::CodeTreeModel& tree = coding().codebook().Tree();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("the storm"), QStringLiteral("Joy"));
    main->casesPane().MoveToRecord(2);
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("Bruno"), QStringLiteral("Joy"));
    main->casesPane().MoveToRecord(1);

    main->codeOperations().execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TCombineDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        auto add = [dialog](const QString& code) {
            const auto found = dialog->CodeList->findItems(code, Qt::MatchExactly | Qt::MatchRecursive);
            if (found.isEmpty()) return;
            dialog->CodeList->clearSelection();
            found.first()->setSelected(true);
            QTest::mouseClick(dialog->InBtn, Qt::LeftButton);
        };
        add(QStringLiteral("Fear"));
        EXPECT_TRUE(dialog->CodeList->findItems(QStringLiteral("Fear"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty())
            << "a listed code leaves the tree";
        EXPECT_FALSE(dialog->OkBtn->isEnabled());
        QTest::mouseClick(dialog->ByBtn, Qt::LeftButton);
        EXPECT_FALSE(dialog->ByBtn->isEnabled()) << "no two separators in a row";
        add(QStringLiteral("Joy"));
        EXPECT_EQ(dialog->CombLabel->text(), QStringLiteral("1 x 1 = 1"));
        EXPECT_TRUE(dialog->OkBtn->isEnabled());
        return int(QDialog::Accepted);
    };
    ui.answers = {UiServices::mrYes};
    popupOn(QStringLiteral("Fear"), "Combine2");
    main->codeOperations().execDialog = nullptr;
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("1 coding added!"));
    const codebook::CodeItem* combined = tree.FindItem(QStringLiteral("Fear x Joy"));
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->Parent()->Name(), QStringLiteral("Combinations"));

    save();
    reopen();
    ASSERT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Fear x Joy")), nullptr);
    QStringList alice = storedCodes().value(0).split(u',');
    alice.sort();
    EXPECT_EQ(alice, (QStringList{"Fear", "Fear x Joy", "Joy"}));
    EXPECT_FALSE(storedCodes().value(1).contains(QStringLiteral(" x "))) << "Bruno's Joy does not cover his Fear";
}

// Codes > "Search && Replace...": the codings of Fear are found one by one across the cases;
// the first is replaced by Joy on its own, the rest all at once, and one "KSR" entry sums up.
TEST_F(CodeOperationsJourney, SearchAndReplaceCodingsOfACode) {
    openWithCodes();
    codeText(QStringLiteral("harbour"), QStringLiteral("Fear"));
    codeText(QStringLiteral("storm"), QStringLiteral("Fear"));
    main->casesPane().MoveToRecord(2);
    codeText(QStringLiteral("storm"), QStringLiteral("Fear"));
    main->casesPane().MoveToRecord(1);
    ASSERT_EQ(storedCodes(), (QStringList{"Fear,Fear", "Fear"}));

    main->codeOperations().execDialog = [this](QDialog* d) {
        auto* dialog = qobject_cast<TReplaceCodeDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        EXPECT_FALSE(dialog->FindNextBtn->isEnabled());
        // Choosing the category stands for its first code.
        const int emotions = dialog->SearchCode->findData(QStringLiteral("Emotions"));
        EXPECT_GE(emotions, 0);
        emit dialog->SearchCode->activated(emotions);
        EXPECT_EQ(dialog->SearchCode->currentData().toString(), QStringLiteral("Joy"));
        emit dialog->SearchCode->activated(dialog->SearchCode->findData(QStringLiteral("Fear")));
        emit dialog->ReplaceCode->activated(dialog->ReplaceCode->findData(QStringLiteral("Joy")));
        QTest::mouseClick(dialog->FindNextBtn, Qt::LeftButton);
        EXPECT_TRUE(dialog->HasCurrentCoding());
        EXPECT_EQ(doc().SelText(), QStringLiteral("harbour")) << "the coding is shown in the document view";
        QTest::mouseClick(dialog->ReplaceBtn, Qt::LeftButton);
        EXPECT_EQ(doc().SelText(), QStringLiteral("storm")) << "Replace goes on to the next coding";
        QTest::mouseClick(dialog->ReplaceAllBtn, Qt::LeftButton);
        EXPECT_FALSE(dialog->HasCurrentCoding());
        QTest::mouseClick(dialog->CloseBtn, Qt::LeftButton);
        return dialog->result();
    };
    ui.messages.clear();
    item("Replace1")->trigger();
    main->codeOperations().execDialog = nullptr;
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("3 replacements!"));
    EXPECT_EQ(storedCodes(), (QStringList{"Joy,Joy", "Joy"}));
    EXPECT_TRUE(logged().contains(QStringLiteral("KSR")));
    save();
    reopen();
    EXPECT_EQ(storedCodes(), (QStringList{"Joy,Joy", "Joy"}));
}

// "Split Code..." stepping through the codings: each coding of Fear is shown in turn and given
// the new code chosen for it, then "Replace All" gives the rest the chosen one.
TEST_F(CodeOperationsJourney, SplitStepsThroughTheCodingsOfTheOldCode) {
    openWithCodes();
    codeText(QStringLiteral("harbour"), QStringLiteral("Fear"));
    codeText(QStringLiteral("calm"), QStringLiteral("Fear"));
    main->casesPane().MoveToRecord(2);
    codeText(QStringLiteral("storm"), QStringLiteral("Fear"));
    main->casesPane().MoveToRecord(1);

    QStringList shown;
    main->codeOperations().execDialog = [&](QDialog* d) {
        if (auto* dialog = qobject_cast<TCodeSplitterDlg*>(d)) {
            dialog->NewCodeList()->setPlainText(QStringLiteral("Calm\nRough"));
            QTest::mouseClick(dialog->OKBtn(), Qt::LeftButton);
            return dialog->result();
        }
        auto* steps = qobject_cast<TSearchReplaceDlg*>(d);
        if (!steps) return int(QDialog::Rejected);
        EXPECT_EQ(steps->CodeRList->currentText(), QStringLiteral("Calm"));
        shown << doc().SelText();
        steps->CodeRList->setCurrentText(QStringLiteral("Rough"));
        QTest::mouseClick(steps->ApplyBtn, Qt::LeftButton);
        shown << doc().SelText();
        steps->CodeRList->setCurrentText(QStringLiteral("Calm"));
        QTest::mouseClick(steps->ApplyAll, Qt::LeftButton);
        return steps->result();
    };
    ui.messages.clear();
    popupOn(QStringLiteral("Fear"), "Splitcode2");
    main->codeOperations().execDialog = nullptr;
    EXPECT_EQ(shown, (QStringList{"harbour", "calm"}));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("3 replacements!"));
    EXPECT_EQ(storedCodes(), (QStringList{"Rough,Calm", "Calm"}));
    save();
    reopen();
    EXPECT_EQ(storedCodes(), (QStringList{"Rough,Calm", "Calm"}));
}

}  // namespace
}  // namespace code_operations_journey_test
