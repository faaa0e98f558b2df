// The windows of the document import driven through their widgets: the file types of the import
// dialog and its chosen list, the options' enabling and picture warning, the folder search's
// answers and the variable selection's refusal of one variable for two uses.

#include "forms/import/ImportDocFrm.h"
#include "forms/import/ImportFoldersFrm.h"
#include "forms/import/ImportOptionsFrm.h"
#include "forms/import/SelectVarFrm.h"

#include "core/KMiscFolders.h"
#include "core/ScriptedUi.h"
#include "import/documents/DocumentProject.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace document_import_dlg_test {

// Redirects the settings file, because the dialogs store their ticks there, and drops the shared
// document project after each test. Questions are answered from a queue in ui, and each message is
// recorded.
class DocumentImportDlgTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        savedIni_ = KMisc::Inifilename;
        KMisc::Inifilename = path("korvadel.ini");
    }
    void TearDown() override {
        ImportDocFrm::ResetDocumentProject();
        KMisc::Inifilename = savedIni_;
    }
    // Returns the texts of a list from top to bottom, so that content and order are compared in
    // one step.
    static QStringList items(QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    ScriptedUi ui;
    QString savedIni_;
};

TEST_F(DocumentImportDlgTest, TheFileTypeFiltersTheFolderAndAddedFilesLeaveIt) {
    for (const char* name : {"a.htm", "b.html", "c.txt", "d.HTML", "noext"}) writeFile(QString::fromLatin1(name), "x");
    // The mode is a static member and must be set before the dialog is built; it decides whether
    // Create or Append is offered.
    ImportDocFrm::CreateMode = true;
    TImportDocDlg dlg;
    dlg.show();
    EXPECT_TRUE(dlg.CreateBtn->isVisible());
    EXPECT_FALSE(dlg.AppendBtn->isVisible());
    dlg.SetFocusedFolder(path());
    // The first file type leaves out the file without an extension but shows the four others.
    EXPECT_EQ(items(dlg.FileList), QStringList({"a.htm", "b.html", "c.txt", "d.HTML"}));
    dlg.FileTypes->setCurrentIndex(4);  // "HTML files (*.htm;*.html)"
    // The filter ignores case, so d.HTML stays.
    EXPECT_EQ(items(dlg.FileList), QStringList({"a.htm", "b.html", "d.HTML"}));
    EXPECT_FALSE(dlg.CreateBtn->isEnabled());
    EXPECT_FALSE(dlg.AddBtn->isEnabled());

    // Selected in reverse order on purpose: the files still arrive in the order of the list.
    dlg.FileList->item(2)->setSelected(true);
    dlg.FileList->item(0)->setSelected(true);
    QTest::mouseClick(dlg.AddBtn, Qt::LeftButton);
    // The chosen list holds full paths, while the folder list shows bare names. A file is in one
    // of them at a time.
    EXPECT_EQ(items(dlg.FileList2), QStringList({path("a.htm"), path("d.HTML")}));
    EXPECT_EQ(items(dlg.FileList), QStringList({"b.html"}));
    EXPECT_TRUE(dlg.CreateBtn->isEnabled());

    dlg.FileList2->item(0)->setSelected(true);
    QTest::mouseClick(dlg.RemoveBtn, Qt::LeftButton);
    EXPECT_EQ(items(dlg.FileList2), QStringList({path("d.HTML")}));
    // A removed file returns to its sorted place in the folder list, provided it passes the
    // current filter.
    EXPECT_EQ(items(dlg.FileList), QStringList({"a.htm", "b.html"}));
    dlg.AddFiles({path("d.HTML"), path("c.txt")});  // a name already chosen is not added twice
    // c.txt is accepted although the HTML filter is active, because files handed over directly are
    // not filtered. It is sorted in before d.HTML.
    EXPECT_EQ(items(dlg.FileList2), QStringList({path("c.txt"), path("d.HTML")}));
    EXPECT_EQ(TImportDocDlg::FileTypeItems().size(), 17);
}

TEST_F(DocumentImportDlgTest, OptionsFollowTheFilesAndWarnAboutPictures) {
    TImportOptionsDlg dlg;
    // A plain text file has neither formatting nor pictures to remove, so those options are
    // disabled.
    dlg.SetFiles({"/d/a.txt"});
    dlg.show();
    EXPECT_TRUE(dlg.gbDocument->isEnabled());
    EXPECT_FALSE(dlg.IsRemoveFormat->isEnabled());
    EXPECT_FALSE(dlg.isRemoveImage->isEnabled());
    EXPECT_FALSE(dlg.gbImage->isEnabled());
    dlg.hide();

    // A mixed selection enables both groups: the RTF file brings the document options, the PNG the
    // picture options.
    dlg.SetFiles({"/d/a.rtf", "/d/b.png"});
    dlg.show();
    EXPECT_TRUE(dlg.gbImage->isEnabled());
    EXPECT_FALSE(dlg.cbImageTitle->isEnabled());  // a PNG carries no metadata here
    ASSERT_TRUE(dlg.isRemoveImage->isEnabled());
    dlg.IsRemoveFormat->click();
    // Removing all formatting makes the picture option pointless, so it is disabled while that is
    // ticked.
    EXPECT_FALSE(dlg.isRemoveImage->isEnabled());
    EXPECT_TRUE(dlg.isRemoveImage->isChecked());  // enabling leaves the tick alone
    dlg.IsRemoveFormat->click();
    // The option was ticked, so this click clears it and brings up the warning. The next click
    // ticks it again and must stay silent, which is why the count remains 1.
    dlg.isRemoveImage->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.startsWith(QStringLiteral("WARNING! Importing PDF files with image")));
    dlg.isRemoveImage->click();
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(dlg.Choices().removeImages);
}

TEST_F(DocumentImportDlgTest, TheFolderSearchAsksBeforeItHandsTheFilesBack) {
    // The subfolder and the capital extension are deliberate: both text files must be found, which
    // gives the 2 in the question.
    writeFile(QStringLiteral("docs/one.txt"), "x");
    writeFile(QStringLiteral("docs/sub/two.TXT"), "x");
    writeFile(QStringLiteral("docs/three.pdf"), "x");
    TImportFoldersDlg dlg;
    dlg.show();
    // The folder is typed, as well as chosen.
    EXPECT_FALSE(dlg.FolderName->isReadOnly());
    dlg.FolderName->clear();
    QTest::keyClicks(dlg.FolderName, path("docs"));
    EXPECT_EQ(dlg.FolderName->text(), path("docs"));
    // Every kind of document is looked for at first; pictures only when asked.
    for (QCheckBox* b : {dlg.isTextFile, dlg.isRTFFile, dlg.isPDFfile, dlg.isWordFile, dlg.isHTMLFile, dlg.isPowerpoint,
                         dlg.isEbook, dlg.isOpenOffice}) {
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
        b->setChecked(false);
    }
    EXPECT_FALSE(dlg.isPictureFile->isChecked());
    EXPECT_FALSE(dlg.OkBtn->isEnabled());
    dlg.isTextFile->setChecked(true);
    ASSERT_TRUE(dlg.OkBtn->isEnabled());

    // The answer is queued before the click, because the question is asked while the click is
    // being handled.
    ui.answers.push_back(UiServices::mrNo);
    QTest::mouseClick(dlg.OkBtn, Qt::LeftButton);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Do you want to import 2 document files?"));
    EXPECT_TRUE(dlg.isVisible());
    // No keeps the dialog open without a result, so the user can change the search and try again.
    EXPECT_EQ(dlg.result(), 0);

    dlg.CheckBox1->setChecked(false);
    dlg.isTextFile->setChecked(false);
    dlg.isOpenOffice->setChecked(true);
    // No answer is queued for this click: with nothing found there is a message but no question.
    QTest::mouseClick(dlg.OkBtn, Qt::LeftButton);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No document found!"));

    // OpenOffice stays ticked as well; it adds no file, so only the PDF is returned.
    dlg.isPDFfile->setChecked(true);
    ui.answers.push_back(UiServices::mrYes);
    QTest::mouseClick(dlg.OkBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.ExtractedList(), QStringList({path("docs/three.pdf")}));
}

TEST_F(DocumentImportDlgTest, TheFolderSearchFindsPictures) {
    writeFile(QStringLiteral("pics/a.JPG"), "x");
    writeFile(QStringLiteral("pics/b.png"), "x");
    writeFile(QStringLiteral("pics/c.txt"), "x");
    TImportFoldersDlg dlg;
    dlg.show();
    dlg.FolderName->setText(path("pics"));
    for (QCheckBox* b : {dlg.isTextFile, dlg.isRTFFile, dlg.isPDFfile, dlg.isWordFile, dlg.isHTMLFile, dlg.isPowerpoint,
                         dlg.isEbook, dlg.isOpenOffice})
        b->setChecked(false);
    dlg.isPictureFile->setChecked(true);
    ASSERT_TRUE(dlg.OkBtn->isEnabled());
    ui.answers.push_back(UiServices::mrYes);
    QTest::mouseClick(dlg.OkBtn, Qt::LeftButton);
    QStringList found = dlg.ExtractedList();
    // Sorted here so that the comparison does not depend on the order in which the folder is read.
    found.sort();
    EXPECT_EQ(found, QStringList({path("pics/a.JPG"), path("pics/b.png")}));
}

// The stored ticks are read when the dialog is first shown, not when it is built, and a later
// showing does not read them again.
TEST_F(DocumentImportDlgTest, TheFolderSearchKeepsItsTicksForTheNextRun) {
    {
        // The block ends the first dialog before the second is built, so the ticks can pass
        // between them only through what was stored.
        TImportFoldersDlg dlg;
        dlg.show();
        dlg.CheckBox1->setChecked(false);
        dlg.isTextFile->setChecked(false);
        dlg.isWordFile->setChecked(false);
        dlg.isPDFfile->setChecked(true);
        dlg.isOpenOffice->setChecked(true);
        dlg.isPictureFile->setChecked(true);
    }
    TImportFoldersDlg next;
    EXPECT_TRUE(next.isTextFile->isChecked());  // the defaults until it is shown
    next.show();
    EXPECT_FALSE(next.CheckBox1->isChecked());
    EXPECT_FALSE(next.isTextFile->isChecked());
    EXPECT_TRUE(next.isPDFfile->isChecked());
    EXPECT_TRUE(next.isOpenOffice->isChecked());
    EXPECT_FALSE(next.isWordFile->isChecked());
    EXPECT_TRUE(next.isPictureFile->isChecked());
    EXPECT_TRUE(next.OkBtn->isEnabled());
    // Later showings in the same run keep what was ticked since.
    next.isWordFile->setChecked(true);
    next.hide();
    // If this showing read the stored ticks once more, the Word tick set just before would be
    // lost.
    next.show();
    EXPECT_TRUE(next.isWordFile->isChecked());
}

TEST_F(DocumentImportDlgTest, OneVariableCannotHoldBothTheNameAndTheLocation) {
    TSelectVarDlg dlg;
    // The test fills both boxes itself: entry 0 means no variable, 1 is FILE and 2 is PLACE.
    for (QComboBox* list : {dlg.VarList1, dlg.VarList4}) list->addItems({"<none>", "FILE", "PLACE"});
    dlg.show();
    dlg.VarList1->setCurrentIndex(1);
    dlg.VarList4->setCurrentIndex(1);
    // Called with the box that changed, since the box last changed is the one that gives way in a
    // conflict.
    dlg.VarList4Change(dlg.VarList4);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Locations and file names cannot be stored in the same variable!"));
    // The second choice falls back to no variable, while the first keeps FILE.
    EXPECT_EQ(dlg.VarList4->currentIndex(), 0);
    dlg.VarList4->setCurrentIndex(2);
    dlg.VarList4Change(dlg.VarList4);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(TSelectVarDlg::Chosen(dlg.VarList4), QStringLiteral("PLACE"));
    dlg.VarList1->setCurrentIndex(0);
    // The entry for no variable is returned as an empty name, never as its display text.
    EXPECT_EQ(TSelectVarDlg::Chosen(dlg.VarList1), QString());
}

}  // namespace document_import_dlg_test
