#include "forms/import/NewFileFrm.h"
#include "forms/import/NewFrm.h"
#include "forms/import/ValueEditFrm.h"

#include "core/DataModuleLink.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/ProjectPackage.h"
#include "core/ScriptedUi.h"
#include "core/fastdb.h"
#include "import/data/ImportDispatch.h"
#include "import/data/NewFile.h"
#include "import/data/NewProjectSession.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataimport/HV_Data_Interface.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "support/TempDir.h"

#include <QAction>
#include <QMenu>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace new_project_dlg_test {

namespace {

// The new-project windows over the real project session, with the data module's stand-in.
class NewProjectDlgTest : public kvtest::TempDirTest {
protected:
    // Folders come first, then the global paths that point to them, then the resets. The services
    // are installed last, so that the dialogs find a clean state behind them.
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* folder : {"work/KVD_Temp", "projects", "in"}) QDir().mkpath(path(folder));
        KMisc::TempPath = path("work/");
        KMisc::TempPath2 = path("work/KVD_Temp/");
        KMisc::Datapath = path("projects/");
        KMisc::LpjFile.clear();
        MainUnit::ResetMainState();
        NewFrm::ResetImportDispatch();
        NewFile::ResetNewFile();
        hvData::ResetDataImport();
        fastdb::ResetFastdb();
        KMisc::ResetVariables();
        KMisc::ResetValueLabels();
        session.inUseWaitsMs = {10};
        InstallNewProjectServices(&services);
    }
    // The session is closed while its services and paths are still in place; only then are the
    // globals cleared, so that no path into the deleted test folder is left for the next test.
    void TearDown() override {
        session.closeTheFile();
        InstallNewProjectServices(nullptr);
        NewFrm::ResetImportDispatch();
        NewFile::ResetNewFile();
        MainUnit::ResetMainState();
        KMisc::ResetVariables();
        KMisc::ResetValueLabels();
        KMisc::LpjFile.clear();
        KMisc::TempPath.clear();
        KMisc::TempPath2.clear();
        KMisc::Datapath.clear();
    }

    // Sends single key presses, so the form's filtering and upper-casing take part as they would
    // not with setText. The keys are added to any text already there, so callers clear a box that
    // is not empty.
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    // A text that is not in the list gives index -1 and leaves the box without a selection.
    static void choose(QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); }
    // Looks through all recorded messages, not just the last one.
    bool shown(const QString& text) const {
        for (const auto& m : ui.messages)
            if (m.message == text) return true;
        return false;
    }
    // The fields of the case table inside a package.
    QStringList packageFields(const QString& package) {
        // The extracted files stay in check/ after the call, and a test may read the label file
        // from there.
        const QString folder = path("check/");
        ProjectPackage::Extract(package, folder, {});
        TAdsTable table;
        table.DatabaseName = folder;
        table.TableName = QStringLiteral("KVDProj.DBF");
        table.Open();
        QStringList names;
        // Each entry is the field name, a colon and the field type as a number, in table order, so
        // one list comparison covers names, types and order.
        for (int i = 0; i < table.FieldCount(); ++i)
            names << table.Fields()[i]->FieldName() + u':' + QString::number(int(table.Fields()[i]->DataType()));
        return names;
    }

    ScriptedUi ui;
    // The order of declaration matters: the session refers to dm and the services refer to the
    // session, so each must be built after the one it uses and destroyed before it.
    DataModuleLinkStandIn dm;
    MainUnit::ProjectSession session{dm};
    NewProjectSession services{session};
};

TEST_F(NewProjectDlgTest, ABlankProjectWithTwoVariablesIsCreatedSavedAndOpen) {
    TNewDlg dlg;
    bool formRan = false;
    // Stands in for running the form modally. The callback works the form itself and returns its
    // result, which the dialog takes as the user's answer.
    dlg.runVariableForm = [&](TNewFileForm& form) {
        formRan = true;
        form.show();
        // A new form begins with one empty row, which the first variable fills instead of adding a
        // second.
        EXPECT_EQ(form.VarGrid->rowCount(), 1);
        EXPECT_FALSE(form.AddVarBtn->isEnabled());
        type(form.varName, "age");
        EXPECT_EQ(form.varName->text(), "AGE");
        choose(form.DataType, "Numeric");
        type(form.varDesc, "Age in years");
        EXPECT_TRUE(form.AddVarBtn->isEnabled());
        QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
        EXPECT_EQ(form.VarGrid->rowCount(), 1);  // the empty first row took it

        type(form.varName, "sex");
        choose(form.DataType, "Nominal/Ordinal");
        EXPECT_FALSE(form.AddVarBtn->isEnabled());  // no labels yet
        // Must be set before the click on Edit, which calls it to show the value editor.
        form.runValueEditor = [](TValueEditForm& editor) {
            editor.Memo1->setPlainText("Yes\nNo");
            QTest::mouseClick(editor.ElGraphicButton1, Qt::LeftButton);
            return editor.result();
        };
        QTest::mouseClick(form.EditBtn, Qt::LeftButton);
        EXPECT_EQ(form.ValueList->count(), 2);
        QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);

        EXPECT_EQ(form.VarGrid->rowCount(), 2);
        EXPECT_EQ(form.VarGrid->item(0, 0)->text(), "AGE");
        // Numeric without the float option is listed as Integer; with the option and 2 decimals it
        // would read "Float (2)".
        EXPECT_EQ(form.VarGrid->item(0, 1)->text(), "Integer");
        EXPECT_EQ(form.VarGrid->item(0, 2)->text(), "Age in years");
        EXPECT_EQ(form.VarGrid->item(1, 0)->text(), "SEX");
        EXPECT_EQ(form.VarGrid->item(1, 1)->text(), "Nominal/Ordinal");
        // Column 3 carries the bare length of a string variable for the program's own use, so it
        // is kept from view.
        EXPECT_TRUE(form.VarGrid->isColumnHidden(3));
        EXPECT_TRUE(form.CreateBtn->isEnabled());
        // The chooser is offered the project folder and answers with an .lpj name; the project is
        // nevertheless saved under the same base name as Study.hprj.
        form.chooseProjectFile = [&](const QString& folder) {
            EXPECT_EQ(folder, KMisc::Datapath);
            return path("projects/Study.lpj");
        };
        QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
        return form.result();
    };
    dlg.show();
    QTest::mouseClick(dlg.FromBlank, Qt::LeftButton);
    ASSERT_TRUE(formRan);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Starting from a blank project switches creation mode on, so the form did not look for an
    // open case table.
    EXPECT_TRUE(NewFile::CreationMode);

    const QString package = path("projects/Study.hprj");
    ASSERT_TRUE(QFileInfo::exists(package));
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(KMisc::ProjectFile, package);
    EXPECT_EQ(session.packageFile(), package);
    // R3C_N0 is put in front although the user defined only two variables. SEX is stored as an
    // integer because a nominal variable keeps the number of its label, not the text.
    EXPECT_EQ(packageFields(package), QStringList({"R3C_N0:" + QString::number(int(ftString)),
                                                   "AGE:" + QString::number(int(ftInteger)),
                                                   "SEX:" + QString::number(int(ftInteger))}));
    // Relies on packageFields having just extracted the package into check/. Labels are numbered
    // from 1 in the order of their lines, so Yes is 1 and No is 2.
    const QByteArray labels = readFile(path("check/KVDProj.VLB"));
    EXPECT_TRUE(labels.contains("SEX\t2")) << labels.toStdString();
    EXPECT_TRUE(labels.contains("1 = 'Yes'")) << labels.toStdString();
    EXPECT_TRUE(labels.contains("2 = 'No'")) << labels.toStdString();
}

TEST_F(NewProjectDlgTest, NamesAreCheckedAsTheyAreTypedAndAdded) {
    NewFile::CreationMode = true;
    TNewFileForm form;
    form.show();
    type(form.varName, "1_a9");  // a digit cannot begin a name
    // The leading 1 is dropped and the rest is turned to upper case. The underscore may be typed
    // first, but adding the name is then refused, so there are two separate checks.
    EXPECT_EQ(form.varName->text(), "_A9");
    choose(form.DataType, "Boolean");
    QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
    EXPECT_TRUE(shown("Variable name contains illegal characters"));

    form.varName->clear();
    type(form.varName, "date");
    choose(form.DataType, "Date");
    QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
    EXPECT_TRUE(shown("DATE is a reserved word. Please use another name!"));
    // The one row is still the empty starting row: neither refused name has reached the grid.
    EXPECT_EQ(form.VarGrid->rowCount(), 1);
    EXPECT_EQ(form.VarGrid->item(0, 0)->text(), QString());
    EXPECT_EQ(form.varName->text(), "DATE");  // the entry stays as typed
    EXPECT_FALSE(form.CreateBtn->isEnabled());

    form.varName->clear();
    type(form.varName, "when");
    choose(form.DataType, "Short String");
    form.StringLen->setValue(30);
    QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
    // No clear is needed here, because a successful add empties the name box; a refused one does
    // not.
    type(form.varName, "when");
    choose(form.DataType, "Date");
    QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
    // The type differs (Date against Short String), yet the name alone decides that it is a
    // repeat.
    EXPECT_TRUE(shown("Variable name already exists"));
    ASSERT_EQ(form.VarGrid->rowCount(), 1);
    // The visible type shows the length in brackets, while hidden column 3 holds just the number.
    EXPECT_EQ(form.VarGrid->item(0, 1)->text(), "String (30)");
    EXPECT_EQ(form.VarGrid->item(0, 3)->text(), "30");

    // Removing the only variable leaves an empty list; the next one is appended again.
    form.VarGrid->setCurrentCell(0, 0);
    ASSERT_TRUE(form.RemoveBtn->isEnabled());
    QTest::mouseClick(form.RemoveBtn, Qt::LeftButton);
    // Removal does not bring the empty starting row back, so the grid really has no rows and
    // Create is greyed.
    EXPECT_EQ(form.VarGrid->rowCount(), 0);
    EXPECT_FALSE(form.CreateBtn->isEnabled());
    form.varName->clear();
    type(form.varName, "score");
    choose(form.DataType, "Numeric");
    form.isFloat->setChecked(true);
    form.VarNbDec->setValue(2);
    QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
    ASSERT_EQ(form.VarGrid->rowCount(), 1);
    EXPECT_EQ(form.VarGrid->item(0, 0)->text(), "SCORE");
    // Two decimals with the float option give "Float (2)".
    EXPECT_EQ(form.VarGrid->item(0, 1)->text(), "Float (2)");
    EXPECT_TRUE(form.CreateBtn->isEnabled());
}

TEST_F(NewProjectDlgTest, TheValueEditorDropsBlankAndRepeatedLinesAndLinksToAnotherVariable) {
    NewFile::CreationMode = true;
    // The grid is a plain data object, so the editor can be tested on it without the variable
    // form.
    NewFile::VariableGrid grid;
    NewFile::NewVariable v;
    v.name = "LEVEL";
    v.dataType = "Nominal/Ordinal";
    v.values = {"low", "high"};
    ASSERT_TRUE(NewFile::AddVariable(grid, v));

    TValueEditForm editor(grid, {}, QString());
    editor.show();
    ASSERT_EQ(editor.LinkTo->count(), 2);
    EXPECT_EQ(editor.LinkTo->itemText(0), "<none>");
    EXPECT_EQ(editor.LinkTo->itemText(1), "LEVEL");
    editor.Memo1->setPlainText(" a\nA\n\nb");
    QTest::mouseClick(editor.ElGraphicButton1, Qt::LeftButton);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    // The first line is trimmed to "a", "A" is dropped as a repeat regardless of case, the empty
    // line is skipped and "b" stays. The first spelling wins.
    EXPECT_EQ(editor.values(), QStringList({"a", "b"}));
    EXPECT_EQ(editor.linkedVariable(), QString());

    TValueEditForm linked(grid, {}, "LEVEL");
    EXPECT_EQ(linked.LinkTo->currentText(), "LEVEL");
    EXPECT_TRUE(linked.Memo1->isReadOnly());
    EXPECT_EQ(linked.values(), QStringList({"low", "high"}));
    choose(linked.LinkTo, "<none>");
    EXPECT_FALSE(linked.Memo1->isReadOnly());
}

TEST_F(NewProjectDlgTest, AnUnknownExtensionIsReportedAndTheDialogShownAgain) {
    const QString data = writeFile("in/notes.xyz", "NAME\tAGE\r\nAnn\t30\r\n");
    TNewDlg dlg;
    dlg.chooseDataFile = [&](const QString& title, const QString& filter, const QString&) {
        EXPECT_EQ(title, "Import data file");
        EXPECT_EQ(filter, NewFrm::ImportFilter(2));
        return data;
    };
    // The proposed project takes the folder and base name of the data file: in/notes.xyz gives
    // in/notes.hprj.
    dlg.chooseProjectFile = [&](const QString& folder, const QString& proposed) {
        EXPECT_EQ(folder, path("in"));
        EXPECT_EQ(proposed, path("in/notes.hprj"));
        return proposed;
    };
    ASSERT_NE(dlg.SourceItem(2), nullptr);
    dlg.SourceItem(2)->trigger();  // "MS Excel..."
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], "Unknown file extension");
    EXPECT_TRUE(dlg.isVisible());
    // The failure must not close the dialog as accepted, open a session or leave a package behind.
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(session.isOpen());
    EXPECT_FALSE(QFileInfo::exists(path("in/notes.hprj")));
}

TEST_F(NewProjectDlgTest, ATextFileAfterTheTabSourceBecomesAnOpenProject) {
    const QString data = writeFile("in/survey.txt", "NAME\tAGE\r\nAnn\t30\r\nBob\t41\r\n");
    TNewDlg dlg;
    dlg.chooseDataFile = [&](const QString&, const QString&, const QString&) { return data; };
    dlg.chooseProjectFile = [&](const QString&, const QString& proposed) { return proposed; };

    // The same dialog is used for both attempts, which shows that a failed import leaves it fit
    // for another try with the same file.
    dlg.SourceItem(3)->trigger();  // "Comma Separated Value...": a ".txt" is no such file
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], "Unknown file extension");

    dlg.SourceItem(4)->trigger();  // "Tab Separated Value..."
    // The type of the last source chosen is kept, here 4 and no longer 3.
    EXPECT_EQ(dlg.importType(), 4);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QString package = path("in/survey.hprj");
    ASSERT_TRUE(QFileInfo::exists(package));
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(KMisc::ProjectFile, package);
    bool pim = false;
    // The import must be logged with the full path of the data file as its options, so both parts
    // are compared.
    for (const auto& e : dm.log) pim = pim || (e.code == "PIM" && e.options == data);
    EXPECT_TRUE(pim);
    EXPECT_EQ(KMisc::GetLpjOption("MONITOR", "Monitor file", ""), data);
    // The source entry is made of parts separated by tabs, beginning with the kind and the path;
    // the rest is not checked.
    EXPECT_TRUE(KMisc::GetLpjOption("MONITOR", "Source", "").startsWith("File\t" + data + '\t'));
    // The options written after the open are inside the package as well.
    ProjectPackage::Extract(package, path("check/"), {});
    // The checks above read the options of the open project; this one reads the packed copy, which
    // would lack them if the package were not written again after the open.
    EXPECT_TRUE(readFile(path("check/KVDProj.LPJ")).contains("Monitor file="));
}

TEST_F(NewProjectDlgTest, AGivenFileOnlyBecomesTheWorkingTable) {
    // The append commands convert a file without any window and read the working table.
    const QString data = writeFile("in/more.csv", "NAME,AGE\r\nAnn,30\r\n");
    TNewDlg dlg;
    bool asked = false;
    // Both choosers only note that they were called; with a file given, neither may be asked.
    dlg.chooseDataFile = [&](const QString&, const QString&, const QString&) {
        asked = true;
        return QString();
    };
    dlg.chooseProjectFile = [&](const QString&, const QString&) {
        asked = true;
        return QString();
    };
    // The result is false even though the conversion worked, because no project was created.
    // Success shows in the working table instead.
    EXPECT_FALSE(dlg.ImportFile(0, data, false));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(QFileInfo::exists(KMisc::TempPath2 + "KVDProj.DBF"));
    EXPECT_FALSE(session.isOpen());
    EXPECT_FALSE(QFileInfo::exists(path("in/more.hprj")));
    // Without a project there is nothing to log, unlike an import that ends in an open project.
    EXPECT_TRUE(dm.log.empty());
}

TEST_F(NewProjectDlgTest, OnlySourcesThisVersionReadsAreOffered) {
    TNewDlg dlg;
    dlg.show();
    EXPECT_FALSE(dlg.FromDCW->isEnabled());
    EXPECT_TRUE(dlg.CreateFromDocuments->isEnabled());
    EXPECT_TRUE(dlg.FromBlank->isEnabled());
    for (int tag : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 21, 27, 28, 41}) {
        // An assertion that stops the test, because the next line would use a null pointer if no
        // menu item had this tag.
        ASSERT_NE(dlg.SourceItem(tag), nullptr) << tag;
        EXPECT_TRUE(dlg.SourceItem(tag)->isEnabled()) << tag;
    }
    for (int tag : {15, 16, 23, 24, 25, 26, 30, 31, 32, 40, 42, 44}) {
        ASSERT_NE(dlg.SourceItem(tag), nullptr) << tag;
        EXPECT_FALSE(dlg.SourceItem(tag)->isEnabled()) << tag;
    }
    // A submenu with nothing readable is greyed as a whole.
    QStringList greyed, offered;
    // Only entries that open a submenu are sorted into the two lists; plain items are passed over.
    for (QAction* a : dlg.PopupMenu1->actions())
        if (a->menu()) (a->isEnabled() ? offered : greyed) << a->text();
    EXPECT_EQ(offered, QStringList({"Statistical Software", "Survey", "Qualitative Software", "Reference Managers", "E-Mails",
                                    "Others"}));
    EXPECT_EQ(greyed, QStringList({"News"}));
}

TEST_F(NewProjectDlgTest, SourcesThatAreNotAvailableSaySoInOneLine) {
    // Reached all the same (their items are greyed), they say so and change nothing.
    TNewDlg dlg;
    dlg.show();
    // Calls the handler directly because a mouse click on the disabled button would do nothing.
    dlg.FromDCWClick();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message.count('\n'), 0);
    EXPECT_TRUE(ui.messages[0].message.contains("not available"));
    bool pwz = false;
    for (const auto& e : dm.log) pwz = pwz || e.code == "PWZ";
    EXPECT_TRUE(pwz);  // logged even though nothing came of it

    TNewDlg again;
    again.show();
    again.ImportFileClick(24);  // "Qualtrics..."
    // The recorded messages belong to the fixture, not to a dialog, so the count goes on from the
    // first window: 1 + 1 = 2.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_TRUE(ui.messages[1].message.startsWith("Qualtrics"));
    EXPECT_TRUE(again.isVisible());

    // The same source now gives a different message, so the ban on connections is checked before
    // the source is found to be unavailable.
    MainUnit::InternetForbidden = true;
    again.ImportFileClick(24);
    EXPECT_EQ(ui.messages.back().message, "Internet connection forbidden!");
}

}  // namespace

}  // namespace new_project_dlg_test
