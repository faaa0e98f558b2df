// A researcher edits the cases and variables of a project from the main window: adds a case with
// a typed name and a written document, puts the variables in a new order from the variables
// grid's pop-up, deletes a case and a variable, saves, reopens and finds every change kept.

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QComboBox>
#include <QRadioButton>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "forms/codebook/CodebookCommands.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/import/NewFileFrm.h"
#include "forms/mainwindow/DelMultipleFrm.h"
#include "forms/mainwindow/DelVarFrm.h"
#include "forms/mainwindow/DuplicateListFrm.h"
#include "forms/mainwindow/FindDuplicatesFrm.h"
#include "forms/mainwindow/NewDocVarFrm.h"
#include "forms/mainwindow/NewRecordFrm.h"
#include "platform/richtext/RichText.h"
#include "forms/mainwindow/SpreadSheetFrm.h"
#include "forms/mainwindow/VarPropertiesFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/VarStatisticsFrm.h"
#include "core/fastdb.h"
#include "mainwindow/GridIOUnit.h"
#include "mainwindow/VariableCommands.h"
#include "statistics/CodeFreq.h"
#include "support/ModalSteps.h"
#include "mainwindow/SpreadsheetModel.h"
#include "forms/mainwindow/Varorder.h"
#include "core/KMisc.h"
#include "mainwindow/CaseFilter.h"
#include "core/hvRTFUtils2.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

namespace variables_journey_test {

using codingtest::CodingWindow;

class VariablesJourney : public CodingWindow {
protected:
    TAdsTable& table() { return parts->dataModule().Table1; }
    QStringList names(const QString& field = QStringLiteral("NAME")) {
        QStringList out;
        for (table().First(); !table().Eof(); table().Next()) out << table().FieldByName(field)->AsString().trimmed();
        return out;
    }
    QAction* popupItem(QMenu* menu, const char* name) {
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(name)) return a;
        return nullptr;
    }
};

TEST_F(VariablesJourney, AddReorderDeleteSaveAndReopen) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_TRUE(item("Add1")->isEnabled());

    // Cases > Add...: a name typed, a document written in its text window.
    main->execDialog = [](QDialog* d) {
        if (auto* dlg = qobject_cast<TNewRecordDlg*>(d)) {
            QTableWidget* grid = dlg->NewGrid;
            for (int r = 0; r < grid->rowCount(); ++r) {
                const QString name = grid->item(r, 0)->text();
                if (name == QStringLiteral("NAME")) grid->item(r, 1)->setText(QStringLiteral("Carla"));
                if (name == QStringLiteral("TEXT")) {
                    EXPECT_EQ(grid->item(r, 1)->text(), QStringLiteral(" [F2 or double-click to edit]"));
                    dlg->EditRow(r);
                    EXPECT_EQ(grid->item(r, 1)->text(), QStringLiteral(" [F2 OR DOUBLE-CLICK TO EDIT]"));
                }
            }
            QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
            return int(QDialog::Accepted);
        }
        // The document's text window.
        if (auto* edit = d->findChild<QPlainTextEdit*>(QStringLiteral("Editor"))) {
            edit->setPlainText(QStringLiteral("Carla spoke of the lighthouse."));
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    };
    item("Add1")->trigger();
    EXPECT_EQ(names(), (QStringList{"Alice", "Bruno", "Carla"}));
    EXPECT_TRUE(logged().contains(QStringLiteral("RAD")));
    EXPECT_EQ(main->casesPane().nodes().size(), 3u);

    // The variables grid's pop-up: Reorder... puts TEXT before NAME.
    QMenu* popup = main->varPopup();
    ASSERT_TRUE(popup);
    emit popup->aboutToShow();
    QAction* reorder = popupItem(popup, "Reorder2");
    ASSERT_TRUE(reorder && reorder->isEnabled());
    main->execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TVarOrderDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        EXPECT_EQ(dlg->names(), (QStringList{"NAME", "TEXT"}));
        dlg->ListOfCharts->setCurrentRow(1);
        QTest::mouseClick(dlg->UpBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    reorder->trigger();
    EXPECT_EQ(table().GetFieldNames(), (QStringList{"R3C_N0", "TEXT", "NAME"}));
    EXPECT_TRUE(logged().contains(QStringLiteral("VRE")));

    // Variables > Spreadsheet Editor...: Alice's name changed and applied.
    main->execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TSpreadsheetEditor*>(d);
        if (!dlg) return int(QDialog::Rejected);
        MainUnit::SpreadsheetModel& m = dlg->model();
        EXPECT_EQ(m.rowCount(), 3);
        for (int c = 1; c < m.columnCount(); ++c)
            if (m.variableOf(c) == QStringLiteral("NAME")) m.setData(m.index(0, c), QStringLiteral("Alicia"));
        QTest::mouseClick(dlg->ApplyBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->CloseBtn, Qt::LeftButton);  // nothing pending: no question
        return int(QDialog::Accepted);
    };
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    ASSERT_TRUE(item("Spreadsheet1")->isEnabled());
    item("Spreadsheet1")->trigger();
    EXPECT_EQ(names(), (QStringList{"Alicia", "Bruno", "Carla"}));

    // Variables > Properties... on NAME: renamed PERSON.
    QTableWidget* grid = main->casesPane().dataGrid();
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text().trimmed() == QStringLiteral("NAME")) grid->setCurrentCell(r, 0);
    ASSERT_EQ(main->currentVariable(), QStringLiteral("NAME"));
    main->execDialog = [](QDialog* d) {
        if (auto* set = qobject_cast<TSetNameDlg*>(d)) {
            set->VarName->setText(QStringLiteral("PERSON"));
            return int(QDialog::Accepted);
        }
        auto* dlg = qobject_cast<TVarPropertiesDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        EXPECT_EQ(dlg->CurrentVarS, QStringLiteral("NAME"));
        dlg->ShortDescS->setText(QStringLiteral("Who spoke"));
        QTest::mouseClick(dlg->RenameBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->CloseBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    item("Editlabels1")->trigger();
    EXPECT_EQ(table().GetFieldNames(), (QStringList{"R3C_N0", "TEXT", "PERSON"}));
    EXPECT_TRUE(logged().contains(QStringLiteral("VRN")));

    // Cases > Delete Cases...: Bruno's case checked in the list.
    main->execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TDelMultipleDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->SelectAll(false);
        EXPECT_FALSE(dlg->OkBtn->isEnabled());
        QTreeWidgetItemIterator it(dlg->RecordList);
        for (; *it; ++it)
            if ((*it)->text(0).contains(QStringLiteral("2"))) (*it)->setCheckState(0, Qt::Checked);
        EXPECT_EQ(dlg->checkedRecords(), std::vector<quint32>{2});
        QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    item("Deletemultiple1")->trigger();
    EXPECT_EQ(names(QStringLiteral("PERSON")), (QStringList{"Alicia", "Carla"}));

    // Variables > Delete...: moving every variable out is refused.
    main->execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TDelVarDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->SrcList->selectAll();
        QTest::mouseClick(dlg->AddBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->SrcList->count(), 0);
        QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    ui.messages.clear();
    item("Delete2")->trigger();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Cannot delete all variables!"));
    EXPECT_EQ(table().GetFieldNames().size(), 3);

    // Deleting PERSON alone, confirmed.
    main->execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TDelVarDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->SrcList->setCurrentRow(dlg->remaining().indexOf(QStringLiteral("PERSON")));
        QTest::mouseClick(dlg->AddBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    ui.answers = {UiServices::mrYes};
    item("Delete2")->trigger();
    EXPECT_EQ(table().GetFieldNames(), (QStringList{"R3C_N0", "TEXT"}));
    EXPECT_TRUE(logged().contains(QStringLiteral("VDE")));
    EXPECT_EQ(main->casesPane().shownVariable(), QStringLiteral("TEXT"));

    save();
    reopen();
    EXPECT_EQ(table().GetFieldNames(), (QStringList{"R3C_N0", "TEXT"}));
    ASSERT_EQ(table().AdsGetRecordCount(false), 2u);
    table().AdsGotoRecord(2);
    QString text;
    hvRTFToText(table().FieldByName(QStringLiteral("TEXT"))->AsVariant().toByteArray(), text);
    EXPECT_TRUE(text.contains(QStringLiteral("lighthouse")));
    EXPECT_FALSE(table().FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed().isEmpty());
    const QStringList codes = logged();
    for (const char* code : {"RAD", "VRE", "VRN", "RDE", "VDE"}) EXPECT_TRUE(codes.contains(QString::fromLatin1(code))) << code;
}

// The variable editor's type actions and the spreadsheet editor's tools, from the main window: NAME
// is resized to 3 characters, a plain-text memo NOTE becomes a document (copies of the old files
// kept), and in the spreadsheet editor a name is copied and pasted, cells are cut, the table is
// printed and saved, the variable editor and the statistics open for a column, and the main
// window follows the rows. Everything applied survives a save and reopen.
// A project without users opens with its first administrator's rights, whatever rights were
// current before: the Variables menu is there and Reorder... runs from it; the rights string
// then decides, Modify variables taking Reorder... and Properties... away.
TEST_F(VariablesJourney, WithoutUsersTheAdministratorsRightsApplyAndReorderRunsFromTheMenu) {
    KMisc::UserRights = QString(20, QLatin1Char('0'));
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(KMisc::UserRights, QString(20, QLatin1Char('1')));
    main->ResetView();
    EXPECT_TRUE(main->menu(QStringLiteral("VariableMenu"))->menuAction()->isVisible());
    EXPECT_TRUE(item("Add1")->isVisible());
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    ASSERT_TRUE(item("Reorder1")->isEnabled());
    main->execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TVarOrderDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->ListOfCharts->setCurrentRow(1);
        QTest::mouseClick(dlg->UpBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    item("Reorder1")->trigger();
    EXPECT_EQ(table().GetFieldNames(), (QStringList{"R3C_N0", "TEXT", "NAME"}));
    save();
    reopen();
    EXPECT_EQ(table().GetFieldNames(), (QStringList{"R3C_N0", "TEXT", "NAME"}));

    KMisc::UserRights[14] = QLatin1Char('0');  // no "Modify variables"
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    EXPECT_FALSE(item("Reorder1")->isEnabled());
    EXPECT_FALSE(item("Editlabels1")->isEnabled());
    EXPECT_FALSE(item("Spreadsheet1")->isEnabled());
    KMisc::UserRights = QString(20, QLatin1Char('1'));
}

TEST_F(VariablesJourney, EditorTypeActionsAndSpreadsheetTools) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    // A memo variable, as projects of older versions and some imports have.
    fastdb::AddDbaseField(QString(), QStringLiteral("NOTE"), QStringLiteral("M"), 10, 0);
    table().First();
    table().Edit();
    table().FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("met at the pier"));
    table().Post();
    KMisc::ReadStructure(table());
    KMisc::ReadValueLabels();
    main->casesPane().StructureChanged(1);
    auto selectRow = [&](const QString& name) {
        QTableWidget* grid = main->casesPane().dataGrid();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0) && grid->item(r, 0)->text().trimmed() == name) grid->setCurrentCell(r, 0);
        ASSERT_EQ(main->currentVariable(), name);
    };

    // Variables > Properties... on NAME: "Resize" to 3 characters.
    selectRow(QStringLiteral("NAME"));
    main->execDialog = [](QDialog* d) {
        if (auto* size = qobject_cast<TResizeStringDlg*>(d)) {
            EXPECT_EQ(size->windowTitle(), QStringLiteral("Resize string variable"));
            EXPECT_EQ(size->SizeVar->value(), 30);
            size->SizeVar->setValue(3);
            return int(QDialog::Accepted);
        }
        auto* dlg = qobject_cast<TVarPropertiesDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        EXPECT_FALSE(dlg->ChangeToRTF->isVisibleTo(dlg));
        EXPECT_TRUE(dlg->ResizeBtn->isVisibleTo(dlg));
        QTest::mouseClick(dlg->ResizeBtn, Qt::LeftButton);
        EXPECT_TRUE(dlg->TypeLabel->text().endsWith(QStringLiteral("(3)"))) << dlg->TypeLabel->text().toStdString();
        QTest::mouseClick(dlg->CloseBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    item("Editlabels1")->trigger();
    EXPECT_EQ(names(), (QStringList{"Ali", "Bru"}));

    // Properties... on NOTE: "Change to RTF", confirmed.
    selectRow(QStringLiteral("NOTE"));
    main->execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TVarPropertiesDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        EXPECT_EQ(dlg->TypeLabel->text(), QStringLiteral("Plain text"));
        EXPECT_FALSE(dlg->ResizeBtn->isVisibleTo(dlg));
        QTest::mouseClick(dlg->ChangeToRTF, Qt::LeftButton);
        EXPECT_EQ(dlg->TypeLabel->text(), QStringLiteral("Document"));
        QTest::mouseClick(dlg->CloseBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    ui.answers = {UiServices::mrYes};
    item("Editlabels1")->trigger();
    EXPECT_TRUE(QFile::exists(KMisc::CompanionFile(KMisc::DbfFile, QStringLiteral(".~DBF"))));
    EXPECT_TRUE(QFile::exists(KMisc::CompanionFile(KMisc::DbfFile, QStringLiteral(".~FPT"))));
    EXPECT_EQ(MainUnit::VariableTypeText(table(), QStringLiteral("NOTE")), QStringLiteral("Document"));

    // Variables > Spreadsheet Editor...
    GridIOUnit::TExportGrid printed;
    main->printGrid = [&printed](const GridIOUnit::TExportGrid& g, const QString&) { printed = g; };
    main->askPrintTitle = [](QString& title) { return title == QStringLiteral("Data table"); };
    const QString saved = path("data table.csv");
    QString savedTitle;
    main->chooseTableFile = [&](const QString& title) {
        savedTitle = title;
        return std::pair<QString, int>{saved, int(GridIOUnit::teCsv)};
    };
    QStringList followed, statisticsFor;
    main->execDialog = [&](QDialog* d) {
        if (auto* props = qobject_cast<TVarPropertiesDlg*>(d)) {
            followed << props->CurrentVarS;
            return int(QDialog::Accepted);
        }
        auto* dlg = qobject_cast<TSpreadsheetEditor*>(d);
        if (!dlg) return int(QDialog::Rejected);
        MainUnit::SpreadsheetModel& m = dlg->model();
        int name = -1;
        for (int c = 1; c < m.columnCount(); ++c)
            if (m.variableOf(c) == QStringLiteral("NAME")) name = c;
        EXPECT_GT(name, 0);
        QTableView* grid = dlg->AGrid;
        // Copy Alice's name, paste it over Bruno's.
        grid->setCurrentIndex(grid->model()->index(0, name));
        EXPECT_TRUE(dlg->CopyBtn->isEnabled());
        QTest::mouseClick(dlg->CopyBtn, Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ali"));
        grid->setCurrentIndex(grid->model()->index(1, name));
        EXPECT_TRUE(dlg->PasteBtn->isEnabled());
        QTest::mouseClick(dlg->PasteBtn, Qt::LeftButton);
        EXPECT_EQ(m.data(m.index(1, name)).toString(), QStringLiteral("Ali"));
        EXPECT_TRUE(m.modified(1, name));
        // The case-number column is read-only: nothing there may be cut.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        EXPECT_FALSE(dlg->CutBtn->isEnabled());
        // Statistics with a change pending warns that it is not counted yet.
        grid->setCurrentIndex(grid->model()->index(1, name));
        {
            kvtest::ModalSteps steps;
            steps.then<TVarStatisticsDlg>([&](TVarStatisticsDlg* s) {
                statisticsFor << VarStatisticsFrm::CurrentVarName;
                s->reject();
            });
            QTest::mouseClick(dlg->StatisticsBtn, Qt::LeftButton);
            EXPECT_TRUE(steps.done());
        }
        QTest::mouseClick(dlg->ApplyBtn, Qt::LeftButton);
        // Properties... opens the variable editor on the column's variable.
        QTest::mouseClick(dlg->PropertiesBtn, Qt::LeftButton);
        dlg->AGrid->setCurrentIndex(dlg->AGrid->model()->index(0, name));
        QTest::mouseClick(dlg->PrintBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->SaveBtn, Qt::LeftButton);
        // Synchronize: the main window follows the row.
        dlg->AGrid->setCurrentIndex(dlg->AGrid->model()->index(1, name));
        QTest::mouseClick(dlg->SyncBtn, Qt::LeftButton);
        EXPECT_EQ(table().AdsGetRecordNum(), m.recordOf(1));
        QTest::mouseClick(dlg->CloseBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    ui.messages.clear();
    item("Spreadsheet1")->trigger();
    EXPECT_EQ(statisticsFor, QStringList{QStringLiteral("NAME")});
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.front().message,
              QStringLiteral("Please note that the statistics will not reflect changes that have not been saved!"));
    EXPECT_EQ(followed, QStringList{QStringLiteral("NAME")});
    ASSERT_EQ(printed.rowCount(), 3);  // the header and two cases
    EXPECT_EQ(savedTitle, QStringLiteral("Data table"));
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(readFile(saved).contains("Ali"));
    EXPECT_EQ(names(), (QStringList{"Ali", "Ali"}));

    save();
    reopen();
    EXPECT_EQ(names(), (QStringList{"Ali", "Ali"}));
    EXPECT_EQ(table().FieldByName(QStringLiteral("NAME"))->Size(), 3);
    EXPECT_EQ(MainUnit::VariableTypeText(table(), QStringLiteral("NOTE")), QStringLiteral("Document"));
    table().First();
    EXPECT_EQ(table().FieldByName(QStringLiteral("NOTE"))->AsVariant().toByteArray(), QByteArray("met at the pier"));
}

// Variables > Add...: the researcher defines AGE in the "Variable Definition" form (a name that is
// already a variable is refused), types a value for the first case in the variables grid, saves
// and reopens. Cancelling the form from the grid's pop-up changes nothing.
TEST_F(VariablesJourney, AddVariableTypeValueSaveAndReopen) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    ASSERT_TRUE(item("Add2")->isEnabled());

    QString title;
    ui.messages.clear();
    main->execDialog = [&title](QDialog* d) {
        auto* form = qobject_cast<TNewFileForm*>(d);
        if (!form) return int(QDialog::Rejected);
        title = form->windowTitle();
        EXPECT_FALSE(NewFile::CreationMode);
        // A name the case table already has is refused.
        QTest::keyClicks(form->varName, QStringLiteral("name"));
        form->DataType->setCurrentText(QStringLiteral("Numeric"));
        QTest::mouseClick(form->AddVarBtn, Qt::LeftButton);
        EXPECT_TRUE(form->grid().names().isEmpty());
        form->varName->clear();
        QTest::keyClicks(form->varName, QStringLiteral("age"));
        form->DataType->setCurrentText(QStringLiteral("Numeric"));
        form->varDesc->setText(QStringLiteral("Age in years"));
        EXPECT_TRUE(form->AddVarBtn->isEnabled());
        QTest::mouseClick(form->AddVarBtn, Qt::LeftButton);
        EXPECT_EQ(form->grid().names(), QStringList{QStringLiteral("AGE")});
        EXPECT_TRUE(form->CreateBtn->isEnabled());
        QTest::mouseClick(form->CreateBtn, Qt::LeftButton);
        return form->result();
    };
    item("Add2")->trigger();
    EXPECT_EQ(title, QStringLiteral("Variable Definition"));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.front().message, QStringLiteral("Variable name already exists"));
    EXPECT_EQ(table().GetFieldNames(), (QStringList{"R3C_N0", "NAME", "TEXT", "AGE"}));
    EXPECT_TRUE(logged().contains(QStringLiteral("VAD")));

    // The new variable is in the grid: a value is typed for the current case.
    QTableWidget* grid = main->casesPane().dataGrid();
    int age = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text().trimmed() == QStringLiteral("AGE")) age = r;
    ASSERT_GE(age, 0);
    const quint32 record = table().AdsGetRecordNum();
    grid->setCurrentCell(age, 1);
    grid->editItem(grid->item(age, 1));
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("41"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();

    // The pop-up's "Add Variables..." opens the same form; cancelling it adds nothing.
    QMenu* popup = main->varPopup();
    emit popup->aboutToShow();
    QAction* addVar = popupItem(popup, "AddVar");
    ASSERT_TRUE(addVar && addVar->isVisible() && addVar->isEnabled());
    int shown = 0;
    main->execDialog = [&shown](QDialog* d) {
        auto* form = qobject_cast<TNewFileForm*>(d);
        if (!form) return int(QDialog::Rejected);
        ++shown;
        QTest::keyClicks(form->varName, QStringLiteral("HEIGHT"));
        form->DataType->setCurrentText(QStringLiteral("Numeric"));
        QTest::mouseClick(form->AddVarBtn, Qt::LeftButton);
        QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
        return form->result();
    };
    addVar->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(table().GetFieldNames(), (QStringList{"R3C_N0", "NAME", "TEXT", "AGE"}));

    save();
    reopen();
    EXPECT_EQ(table().GetFieldNames(), (QStringList{"R3C_N0", "NAME", "TEXT", "AGE"}));
    table().AdsGotoRecord(record);
    EXPECT_EQ(table().FieldByName(QStringLiteral("AGE"))->AsString().trimmed(), QStringLiteral("41"));
    const KMisc::VariableInfo* info = KMisc::GetVar(QStringLiteral("AGE"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Description, QStringLiteral("Age in years"));
}

// The variables grid's pop-up hides the variables pane, the code tree's pop-up the codes pane; the
// cases pane stays, and the caption bars open them again.
TEST_F(VariablesJourney, PopupsHideTheVariableAndCodingPanels) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_TRUE(item("Variable2")->isChecked());
    ASSERT_TRUE(item("Code2")->isChecked());
    const bool casesOpen = item("Record1")->isChecked();
    QAction* hideVariables = popupItem(main->varPopup(), "Hidepanel1");
    ASSERT_TRUE(hideVariables);
    EXPECT_EQ(hideVariables->text(), QStringLiteral("Hide Variable Panel"));
    hideVariables->trigger();
    EXPECT_FALSE(item("Variable2")->isChecked());
    EXPECT_TRUE(item("Code2")->isChecked());
    QAction* hideCodes = popupItem(main->codebookCommands().CodePopup(), "Hidecode1");
    ASSERT_TRUE(hideCodes);
    EXPECT_EQ(hideCodes->text(), QStringLiteral("Hide Coding Panel"));
    hideCodes->trigger();
    EXPECT_FALSE(item("Code2")->isChecked());
    EXPECT_EQ(item("Record1")->isChecked(), casesOpen) << "the cases pane stays as it was";
}

// Cases > Find Duplicates...: a second "Alice" is typed in; the finder first marks the cases in
// an indicator variable with a group index and filters to the duplicate groups, then deletes the
// duplicate after the review, and the project keeps both outcomes when reopened.
TEST_F(VariablesJourney, FindDuplicatesMarksThenDeletesThem) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    main->execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TNewRecordDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        for (int r = 0; r < dlg->NewGrid->rowCount(); ++r)
            if (dlg->NewGrid->item(r, 0)->text() == QStringLiteral("NAME")) dlg->NewGrid->item(r, 1)->setText(QStringLiteral("Alice"));
        QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    item("Add1")->trigger();
    ASSERT_EQ(names(), (QStringList{"Alice", "Bruno", "Alice"}));

    auto checkOnly = [](TFindDuplicatesDlg* dlg, const QString& variable) {
        for (int i = 0; i < dlg->VarList->count(); ++i)
            dlg->VarList->item(i)->setCheckState(dlg->VarList->item(i)->text() == variable ? Qt::Checked : Qt::Unchecked);
    };
    QStringList offered;
    main->execDialog = [&](QDialog* d) {
        auto* dlg = qobject_cast<TFindDuplicatesDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->FormActivate();
        for (int i = 0; i < dlg->VarList->count(); ++i) offered << dlg->VarList->item(i)->text();
        EXPECT_FALSE(dlg->OkBtn->isEnabled()) << "nothing to match on yet";
        checkOnly(dlg, QStringLiteral("NAME"));
        dlg->IndicatorAction->setChecked(true);
        dlg->CreateIndex->setChecked(true);
        dlg->FilterData->setChecked(true);
        dlg->FilterChoice->setCurrentIndex(0);
        EXPECT_EQ(dlg->IndicatorName->text(), QStringLiteral("DUPLICATE"));
        QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
        return dlg->result();
    };
    item("FindDuplicatesCmd")->trigger();
    EXPECT_EQ(offered, (QStringList{"NAME", "TEXT"}));
    EXPECT_EQ(FilterEx::CaseFilterExpression, QStringLiteral("(DUPLICATE>1)"));
    EXPECT_EQ(main->casesPane().nodes().size(), 2u) << "the filter shows the two Alices";
    EXPECT_EQ(names(QStringLiteral("DUPLICATE")), (QStringList{"2", "3"}));
    FilterEx::CaseFilterExpression.clear();
    main->casesPane().LoadRecordList(0);
    EXPECT_EQ(names(QStringLiteral("DUPLICATE")), (QStringList{"2", "1", "3"}));
    const QStringList groups = names(QStringLiteral("SEQUENCE"));
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0], groups[2]);
    EXPECT_NE(groups[0], groups[1]);

    // Run again to delete: the review shows the group, OK, and the question is answered Yes.
    QStringList reviewed;
    main->execDialog = [&](QDialog* d) {
        if (auto* list = qobject_cast<TDuplicateListDlg*>(d)) {
            for (int r = 0; r < list->DupGrid->rowCount(); ++r) reviewed << list->DupGrid->item(r, 0)->text();
            QTest::mouseClick(list->OkBtn, Qt::LeftButton);
            return list->result();
        }
        auto* dlg = qobject_cast<TFindDuplicatesDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->FormActivate();
        checkOnly(dlg, QStringLiteral("NAME"));
        dlg->DeleteAction->setChecked(true);
        dlg->Review->setChecked(true);
        QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
        return dlg->result();
    };
    ui.messages.clear();
    ui.answers = {UiServices::mrYes};
    item("FindDuplicatesCmd")->trigger();
    EXPECT_EQ(reviewed, (QStringList{"1", "3"}));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("One duplicate case has been found! Do you want to delete it?"));
    EXPECT_EQ(names(), (QStringList{"Alice", "Bruno"}));

    save();
    reopen();
    EXPECT_EQ(names(), (QStringList{"Alice", "Bruno"}));
    EXPECT_EQ(names(QStringLiteral("DUPLICATE")), (QStringList{"2", "1"}));
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("DUPLICATE"))->ValueLabel,
              (QStringList{"1 = 'Unique'", "2 = 'Primary'", "3 = 'Duplicate'"}));
}

// A project with a labelled SITE variable (Alice 1 = Harbour, Bruno 2 = Village): the labels are
// put in a new order from the variable editor, then the codes are tabulated by NAME and SITE
// combined, and the new order and the recoded values survive a save and reopen.
class LabelledSiteJourney : public VariablesJourney {
protected:
    LabelledSiteJourney() {
        NewFile::NewVariable site;
        site.name = QStringLiteral("SITE");
        site.dataType = QStringLiteral("Nominal/Ordinal");
        site.values = {QStringLiteral("Harbour"), QStringLiteral("Village")};
        extraVariables = {site};
    }
    // The cases' SITE values; the table stays on the case the window shows.
    QStringList sites() {
        const quint32 at = table().AdsGetRecordNum();
        QStringList out;
        for (table().First(); !table().Eof(); table().Next())
            out << table().FieldByName(QStringLiteral("SITE"))->AsString().trimmed();
        table().AdsGotoRecord(at);
        return out;
    }
};

TEST_F(LabelledSiteJourney, ReorderLabelsThenCombineTwoVariables) {
    CodeFreqFrm::ResetCodeFreqFrm();
    openWithCodes();
    ASSERT_EQ(sites(), (QStringList{"1", "2"}));

    // Variables > Properties... on SITE, Reorder...: Village moved above Harbour.
    QTableWidget* grid = main->casesPane().dataGrid();
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text().trimmed() == QStringLiteral("SITE")) grid->setCurrentCell(r, 0);
    ASSERT_EQ(main->currentVariable(), QStringLiteral("SITE"));
    QStringList offered;
    main->execDialog = [&offered](QDialog* d) {
        if (auto* order = qobject_cast<TLabelOrderDlg*>(d)) {
            for (int i = 0; i < order->ListBox1->count(); ++i) offered << order->ListBox1->item(i)->text();
            order->ListBox1->setCurrentRow(1);
            QTest::mouseClick(order->UpBtn, Qt::LeftButton);
            QTest::mouseClick(order->OkBtn, Qt::LeftButton);
            return d->result();
        }
        auto* dlg = qobject_cast<TVarPropertiesDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        EXPECT_TRUE(dlg->ReorderBtn->isEnabled());
        QTest::mouseClick(dlg->ReorderBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->CloseBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    item("Editlabels1")->trigger();
    EXPECT_EQ(offered, (QStringList{"Harbour", "Village"}));
    // Every value has a label, so the codes follow the new order and the cases are recoded.
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("SITE"))->ValueLabel, (QStringList{"1 = 'Village'", "2 = 'Harbour'"}));
    EXPECT_EQ(sites(), (QStringList{"2", "1"}));
    main->execDialog = nullptr;

    // Analyze > Coding by Variables...: "the storm" coded Fear in both cases, tabulated by the
    // combination of NAME and SITE.
    selectByText(QStringLiteral("the storm"));
    chooseCode(QStringLiteral("Fear"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    main->casesPane().NextCaseBtnClick();
    selectByText(QStringLiteral("the storm"));
    chooseCode(QStringLiteral("Fear"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);

    QStringList choosable, columns;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            dlg->VarList->setCurrentIndex(dlg->VarList->findText(QStringLiteral("<combine...>")));
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            for (int c = 0; c < dlg->CrossGrid->columnCount(); ++c)
                if (QTableWidgetItem* h = dlg->CrossGrid->horizontalHeaderItem(c)) columns << h->text();
            dlg->accept();
        });
        steps.then<TCombineVarDlg>([&](TCombineVarDlg* c) {
            for (int i = 0; i < c->Var1->count(); ++i) choosable << c->Var1->itemText(i);
            c->Var1->setCurrentIndex(c->Var1->findText(QStringLiteral("NAME")));
            c->Var2->setCurrentIndex(c->Var2->findText(QStringLiteral("SITE")));
            QTest::mouseClick(c->OkBtn, Qt::LeftButton);
        });
        main->menuItem(QStringLiteral("Codestatistics1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_TRUE(choosable.contains(QStringLiteral("NAME")) && choosable.contains(QStringLiteral("SITE"))) << choosable.join(',').toStdString();
    // One column per pair met, headed by the labels of the new order.
    EXPECT_EQ(columns, (QStringList{"", "Bruno" + CodeFreq::kCombineSep + "Village", "Alice" + CodeFreq::kCombineSep + "Harbour"}));

    save();
    reopen();
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("SITE"))->ValueLabel, (QStringList{"1 = 'Village'", "2 = 'Harbour'"}));
    EXPECT_EQ(sites(), (QStringList{"2", "1"}));
}


// Variables > Transform > "Filename -> Document": a string variable naming each case's file fills
// a document variable asked for by name; a case whose file is missing keeps an empty document,
// and the new variable survives a save and reopen.
class FileNameJourney : public VariablesJourney {
protected:
    FileNameJourney() {
        NewFile::NewVariable file;
        file.name = QStringLiteral("FILE");
        file.dataType = QStringLiteral("Short String");
        file.stringLength = 20;
        NewFile::NewVariable age;
        age.name = QStringLiteral("AGE");
        age.dataType = QStringLiteral("Numeric");
        extraVariables = {file, age};
    }
    QString documentText(const QString& field) {
        richtext::RichText back;
        auto* blob = dynamic_cast<TBlobField*>(table().FieldByName(field));
        if (!blob) return QStringLiteral("(not a document field)");
        const QByteArray bytes = blob->AsBytes();
        if (bytes.isEmpty()) return QString();
        back.LoadFromBytes(bytes);
        return back.Text().trimmed();
    }
};

TEST_F(FileNameJourney, FileNamesBecomeDocumentsOfANamedVariable) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    // Alice's file lies beside the project; Bruno's names a file that does not exist.
    writeFile(QStringLiteral("projects/alice.txt"), "Alice wrote this at home.");
    const QStringList files = {QStringLiteral("alice.txt"), QStringLiteral("bruno.docx")};
    int i = 0;
    for (table().First(); !table().Eof(); table().Next(), ++i) {
        table().Edit();
        table().FieldByName(QStringLiteral("FILE"))->SetAsString(files[i]);
        table().Post();
    }
    table().First();
    QTableWidget* grid = main->casesPane().dataGrid();
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text().trimmed() == QStringLiteral("FILE")) grid->setCurrentCell(r, 0);
    ASSERT_EQ(main->currentVariable(), QStringLiteral("FILE"));
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    ASSERT_TRUE(item("FilenameDocument1")->isVisible()) << "Alice's file is found";
    ASSERT_TRUE(item("FilenameDocument1")->isEnabled());

    QStringList refusedWith;
    main->execDialog = [&](QDialog* d) {
        auto* dlg = qobject_cast<TNewDocVarDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        EXPECT_FALSE(dlg->OKBtn->isEnabled());
        QTest::keyClicks(dlg->NewVarName, QStringLiteral("12ab"));
        EXPECT_EQ(dlg->NewVarName->text(), QStringLiteral("AB")) << "a name cannot begin with a digit";
        // Refused names keep the dialog open: a numeric variable, an unanswered overwrite of the
        // existing document variable, and a name not beginning with a letter.
        for (const char* refused : {"AGE", "TEXT", "_X"}) {
            dlg->NewVarName->setText(QString::fromLatin1(refused));
            QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
            EXPECT_NE(dlg->result(), int(QDialog::Accepted)) << refused;
        }
        for (const auto& m : ui.messages) refusedWith << m.message;
        dlg->NewVarName->setText(QStringLiteral("homedoc"));
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
        return dlg->result();
    };
    item("FilenameDocument1")->trigger();
    EXPECT_EQ(refusedWith, (QStringList{"Cannot store documents in variable AGE", "Do you want to overwrite TEXT",
                                        "Invalid variable name"}));

    auto check = [&] {
        ASSERT_TRUE(table().FindField(QStringLiteral("HOMEDOC")));
        table().First();
        EXPECT_EQ(documentText(QStringLiteral("HOMEDOC")), QStringLiteral("Alice wrote this at home."));
        table().Next();
        EXPECT_EQ(documentText(QStringLiteral("HOMEDOC")), QString()) << "Bruno's file is missing";
        EXPECT_TRUE(documentText(QStringLiteral("TEXT")).contains(QStringLiteral("Bruno remembered"))) << "TEXT untouched";
    };
    check();
    save();
    reopen();
    check();
}

}  // namespace variables_journey_test
