// The windows of the variable and case commands, driven as a user would: moving variables
// between the delete lists, ordering, checking cases by groups, choosing pictures and new labels
// for a new case, and editing labels and names in the variable editor.

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "forms/mainwindow/DelMultipleFrm.h"
#include "forms/mainwindow/DelVarFrm.h"
#include "forms/mainwindow/NewRecordFrm.h"
#include "forms/mainwindow/SpreadSheetFrm.h"
#include "forms/mainwindow/VarPropertiesFrm.h"
#include "forms/mainwindow/Varorder.h"
#include "mainwindow/SpreadsheetModel.h"

namespace variable_dialogs_test {

namespace {

QStringList items(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

// Rows 1, 2 and 4 are B, C and E, so A and D stay behind. The selection itself has to enable the
// Add button, because a disabled button ignores the simulated click.
TEST(VariableDialogs, MovingVariablesBetweenTheDeleteLists) {
    TDelVarDlg dlg;
    dlg.setVariables({"A", "B", "C", "D", "E"});
    EXPECT_FALSE(dlg.AddBtn->isEnabled());
    for (int r : {1, 2, 4}) dlg.SrcList->item(r)->setSelected(true);
    QTest::mouseClick(dlg.AddBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.remaining(), (QStringList{"A", "D"}));
    // The expected order is the reverse of the source list, so this check fixes the order of
    // arrival as well as the set of names.
    EXPECT_EQ(dlg.toDelete(), (QStringList{"E", "C", "B"}));
    // The first selected place is past the end now: the last item is selected.
    EXPECT_EQ(dlg.SrcList->currentRow(), 1);
    dlg.DstList->selectAll();
    QTest::mouseClick(dlg.RemoveBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.toDelete(), QStringList{});
    QStringList both = dlg.remaining();
    // Sorted before comparing, so the test demands that all five names come back but leaves their
    // order in the list open.
    both.sort();
    EXPECT_EQ(both, (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_TRUE(dlg.DstList->selectedItems().isEmpty());
}

TEST(VariableDialogs, VariableOrderUpAndDown) {
    TVarOrderDlg dlg;
    dlg.setNames({"A", "B", "C"});
    dlg.ListOfCharts->setCurrentRow(0);
    QTest::mouseClick(dlg.UpBtn, Qt::LeftButton);  // the first one up: nothing
    EXPECT_EQ(dlg.names(), (QStringList{"A", "B", "C"}));
    // A moves from row 0 to 1 and then to 2; the third click finds it last and changes nothing.
    // The current row travels with the moved name, which is why repeated clicks keep moving A.
    QTest::mouseClick(dlg.DownBtn, Qt::LeftButton);
    QTest::mouseClick(dlg.DownBtn, Qt::LeftButton);
    QTest::mouseClick(dlg.DownBtn, Qt::LeftButton);  // at the end: nothing
    EXPECT_EQ(dlg.names(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(dlg.ListOfCharts->currentRow(), 2);
}

TEST(VariableDialogs, CheckingAGroupChecksItsCases) {
    TDelMultipleDlg dlg;
    // Groups carry 0 and false, the cases under them 1, true and their record number. The closing
    // argument 3 is the record that starts out checked, here Case 3.
    dlg.setCases({{"Group 1", 0, false, 0}, {"Case 1", 1, true, 1}, {"Case 2", 1, true, 2}, {"Group 2", 0, false, 0},
                  {"Case 3", 1, true, 3}},
                 3);
    EXPECT_EQ(dlg.checkedRecords(), std::vector<quint32>{3});
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Delete 1 case(s)"));
    // Checking Group 1 adds its records 1 and 2 to record 3, which was already checked in the
    // other group.
    dlg.RecordList->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dlg.checkedRecords(), (std::vector<quint32>{1, 2, 3}));
    dlg.SelectAll(false);
    EXPECT_FALSE(dlg.OkBtn->isEnabled());
}

class NewCaseDialogTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        makeTable("R3C_N0,C,10;NAME,C,20;SEX,INTEGER,4,NULL;PIC,BINARY,10;PIC2,BINARY,10;DOC,BINARY,10",
                  {{"K1", "Alice", 2, QVariant(), QVariant(), QByteArray("{\\rtf1 x}")}});
        // The asterisk inside the quotes marks label 3 as deleted while its code remains in the
        // list. Both tests below rely on this entry being present but hidden.
        KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Male'", "2 = 'Female'", "3 = '*Retired'"};
        // All three fields are declared BINARY, so these calls are what separates pictures from
        // the document; EditRow asks for a file for the first two and opens a text window for DOC.
        KMisc::SetAsImage("PIC", QString());
        KMisc::SetAsImage("PIC2", QString());
        KMisc::SetAsDocument("DOC", QString());
    }
    // Returns -1 for a name without a row. The tests pass the result straight to item() and
    // cellWidget(), so the name must be one given to the dialog's constructor.
    int rowOf(TNewRecordDlg& dlg, const char* name) {
        for (int r = 0; r < dlg.NewGrid->rowCount(); ++r)
            if (dlg.NewGrid->item(r, 0)->text() == QLatin1String(name)) return r;
        return -1;
    }
};

TEST_F(NewCaseDialogTest, PicturesLabelsAndTexts) {
    TNewRecordDlg dlg(host.table, {"NAME", "SEX", "PIC", "PIC2", "DOC"}, path());
    QStringList pictures{"/a.png", "/b.png", "/c.png"};
    // Each call uses up one path, so the list must hold as many as there are picture edits: PIC
    // takes /a.png, PIC2 takes /b.png and then /c.png.
    dlg.choosePicture = [&] { return pictures.takeFirst(); };
    dlg.EditRow(rowOf(dlg, "PIC"));
    dlg.EditRow(rowOf(dlg, "PIC2"));
    dlg.EditRow(rowOf(dlg, "PIC2"));
    // One entry per variable, name and path separated by a tab. The second choice for PIC2
    // replaces /b.png instead of adding a line.
    EXPECT_EQ(dlg.GraphicList, (QStringList{"PIC\t/a.png", "PIC2\t/c.png"}));
    // The hint turns to capitals once a picture has been chosen; DOC, not edited yet, still shows
    // it in lower case.
    EXPECT_EQ(dlg.NewGrid->item(rowOf(dlg, "PIC2"), 1)->text(), QStringLiteral(" [F2 OR DOUBLE-CLICK TO EDIT]"));
    EXPECT_EQ(dlg.NewGrid->item(rowOf(dlg, "DOC"), 1)->text(), QStringLiteral(" [F2 or double-click to edit]"));

    // The deleted label is not offered; a new one gets a code and is saved at once.
    auto* combo = qobject_cast<QComboBox*>(dlg.NewGrid->cellWidget(rowOf(dlg, "SEX"), 1));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->findText("*Retired"), -1);
    EXPECT_EQ(combo->itemText(combo->count() - 1), QStringLiteral("<new value>"));
    QString answer = "Other";
    // The answer is captured by reference, so assigning a new text to it later changes what the
    // next prompt receives without replacing this handler.
    dlg.execDialog = [&](QDialog* d) {
        auto* prompt = qobject_cast<QInputDialog*>(d);
        if (!prompt) return int(QDialog::Rejected);
        EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Please enter value"));
        prompt->setTextValue(answer);
        return int(QDialog::Accepted);
    };
    dlg.ComboChanged(rowOf(dlg, "SEX"), "<new value>");
    EXPECT_EQ(combo->currentText(), QStringLiteral("Other"));
    // The new label is placed before the "<new value>" entry, which has to stay last, hence count
    // - 2.
    EXPECT_EQ(combo->itemText(combo->count() - 2), QStringLiteral("Other"));
    EXPECT_TRUE(QFile::exists(file(".VLB")));
    // Differs from the existing "Male" in case alone. It must count as a duplicate: a message
    // appears and the box selects the existing label.
    answer = "male";
    dlg.ComboChanged(rowOf(dlg, "SEX"), "<new value>");
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Label already exists!"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Male"));

    // A cancelled text window leaves no file; a written one is kept for the add command.
    dlg.execDialog = [](QDialog*) { return int(QDialog::Rejected); };
    dlg.EditRow(rowOf(dlg, "DOC"));
    EXPECT_FALSE(QFile::exists(path("DOC.rtf")));
    dlg.execDialog = [](QDialog* d) {
        // The text box is looked up by its object name, so renaming "Editor" in the window would
        // make this pointer null.
        d->findChild<QPlainTextEdit*>("Editor")->setPlainText("Some words");
        return int(QDialog::Accepted);
    };
    dlg.EditRow(rowOf(dlg, "DOC"));
    EXPECT_TRUE(QFile::exists(path("DOC.rtf")));
    const auto entries = dlg.entries();
    // Index 1 is SEX, the second name given to the constructor. The entry holds the label shown in
    // the box, not its code 1.
    EXPECT_EQ(entries[1].text, QStringLiteral("Male"));
}

TEST_F(NewCaseDialogTest, VariableEditorLabelsAndRename) {
    // This is global state that outlives the test, so it is cleared again on the last line to keep
    // the path from reaching other tests.
    KMisc::LpjFile = path("KVDProj.LPJ");
    TVarPropertiesDlg dlg(host.table);
    dlg.LoadLabels("SEX");
    EXPECT_EQ(items(dlg.LabelList), (QStringList{"Male", "Female"}));
    EXPECT_EQ(dlg.TypeLabel->text(), QStringLiteral("Nominal/Ordinal"));
    dlg.LabelList->item(0)->setSelected(true);
    QTest::mouseClick(dlg.RemoveBtn, Qt::LeftButton);
    dlg.TheLabel->setText("  Other ");
    QTest::mouseClick(dlg.AddBtn, Qt::LeftButton);
    dlg.SaveModifications();
    // Removing a label keeps its line and code and puts an asterisk before the text, so stored
    // values keep their meaning. The new label is trimmed and gets 0, a code none of the other
    // three uses.
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel,
              (QStringList{"1 = '*Male'", "2 = 'Female'", "3 = '*Retired'", "0 = 'Other'"}));

    dlg.LoadLabels("NAME");
    EXPECT_FALSE(dlg.PrevBtn->isEnabled());  // the record key before it is never reached
    EXPECT_EQ(dlg.OvcNotebook1->count(), 2);  // no values tab for a variable without labels
    QString tmpl = "{NAME} {name}";
    // The dialog receives a pointer to this local string and rewrites it in place on renaming;
    // both {NAME} and {name} are replaced, so the match ignores case.
    dlg.descriptionTemplate = &tmpl;
    dlg.execDialog = [](QDialog* d) {
        auto* set = qobject_cast<TSetNameDlg*>(d);
        if (!set) return int(QDialog::Rejected);
        // Emptied first, since typed keys would otherwise be added to the text already in the
        // field.
        set->VarName->clear();
        QTest::keyClicks(set->VarName, "1_person");  // a digit or "_" cannot begin the name
        EXPECT_EQ(set->VarName->text(), QStringLiteral("PERSON"));
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(dlg.RenameBtn, Qt::LeftButton);
    EXPECT_EQ(tmpl, QStringLiteral("{PERSON} {PERSON}"));
    EXPECT_TRUE(host.table.FindField("PERSON"));
    EXPECT_EQ(dlg.CurrentVarS, QStringLiteral("PERSON"));
    KMisc::LpjFile.clear();
}

// The spreadsheet editor's clipboard tools on a grid of twelve cases: one row of three cells
// copied and pasted into ten selected rows fills all thirty cells; a selection that starts in
// another column cannot take the block; cut is refused where a read-only column is selected.
class SpreadsheetToolsTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        std::vector<QVariantList> data;
        // Names and ages follow the row number, so row 1 holds n1 and 1. An untouched row can
        // therefore be told from a pasted one.
        for (int i = 0; i < 12; ++i) data.push_back({QStringLiteral("K%1").arg(i + 1), QStringLiteral("n%1").arg(i), 1, i, "fixed"});
        makeTable("R3C_N0,C,10;NAME,C,10;SEX,INTEGER,4,NULL;AGE,INTEGER,4,NULL;LOCKED,C,10", data);
        KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Male'", "2 = 'Female'"};
        KMisc::GetVar("LOCKED")->ReadOnly = true;
    }
    void select(TSpreadsheetEditor& e, int top, int left, int bottom, int right) {
        QAbstractItemModel* m = e.AGrid->model();
        e.AGrid->selectionModel()->select(QItemSelection(m->index(top, left), m->index(bottom, right)),
                                          QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves the current cell to the top left corner without disturbing the selection
        // made just before.
        e.AGrid->selectionModel()->setCurrentIndex(m->index(top, left), QItemSelectionModel::NoUpdate);
    }
};

TEST_F(SpreadsheetToolsTest, OneRowPastedIntoTenRowsAndTheEnablingRules) {
    TSpreadsheetEditor e(host.table);
    e.Loaddata();
    MainUnit::SpreadsheetModel& m = e.model();
    // The checks below address cells by column number, so the test stops here if NAME and AGE are
    // not at 1 and 3.
    ASSERT_EQ(m.variableOf(1), "NAME");
    ASSERT_EQ(m.variableOf(3), "AGE");
    m.setData(m.index(0, 1), "zed");
    m.setData(m.index(0, 2), "Female");
    m.setData(m.index(0, 3), "42");

    select(e, 0, 1, 0, 3);
    QTest::mouseClick(e.CopyBtn, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "zed\tFemale\t42");
    select(e, 2, 2, 11, 2);  // another first column: the block does not fit
    EXPECT_FALSE(e.PasteBtn->isEnabled());
    select(e, 2, 1, 11, 1);  // ten rows of the block's first column
    EXPECT_TRUE(e.PasteBtn->isEnabled());
    // The three edits above may already be pending, so the paste is measured as a difference: 10
    // rows by 3 columns give 30. No target cell held zed, Female or 42 before, so each one really
    // changes.
    const int before = m.pendingChanges();
    QTest::mouseClick(e.PasteBtn, Qt::LeftButton);
    EXPECT_EQ(m.pendingChanges(), before + 30);
    for (int r = 2; r < 12; ++r) {
        EXPECT_EQ(m.data(m.index(r, 1)).toString(), "zed");
        EXPECT_EQ(m.data(m.index(r, 2)).toString(), "Female");
        EXPECT_EQ(m.data(m.index(r, 3)).toString(), "42");
    }
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), "n1");  // not selected: untouched

    select(e, 1, 3, 1, 4);  // AGE and the read-only LOCKED
    EXPECT_TRUE(e.CopyBtn->isEnabled());
    EXPECT_FALSE(e.CutBtn->isEnabled());
    select(e, 1, 3, 1, 3);
    EXPECT_TRUE(e.CutBtn->isEnabled());
    QTest::mouseClick(e.CutBtn, Qt::LeftButton);
    EXPECT_EQ(m.data(m.index(1, 3)).toString(), "");
    EXPECT_TRUE(m.modified(1, 3));

    // The grid's own clipboard keys run the same commands.
    select(e, 0, 1, 0, 1);
    QTest::keyClick(e.AGrid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "zed");
    select(e, 1, 1, 1, 1);
    QTest::keyClick(e.AGrid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), "zed");

    e.ApplyBtnClick();
    // Closing and reopening makes the checks read what was stored in the table, not what the
    // editor still holds.
    host.table.Close();
    host.table.Open();
    const std::vector<kvtest::Row> all = rows();
    EXPECT_EQ(all[11].at("NAME").toString().trimmed(), "zed");
    EXPECT_EQ(all[1].at("NAME").toString().trimmed(), "zed");
    // The grid shows and pastes the label Female, but the table stores its code, 2.
    EXPECT_EQ(all[11].at("SEX").toInt(), 2);
    EXPECT_EQ(all[11].at("AGE").toInt(), 42);
    // A cut number is stored as null, not as 0, which would be a valid age.
    EXPECT_TRUE(all[1].at("AGE").isNull());
    EXPECT_EQ(all[1].at("LOCKED").toString().trimmed(), "fixed");
}

}  // namespace
}  // namespace variable_dialogs_test
