// The reference import windows: the RIS fields ticked as last time and the options they allow,
// a table that cannot be made told without closing the window; the library window's group tree,
// where "All References" and the groups exclude each other and a set ticks its groups.

#include "forms/import/ImportRISFrm.h"
#include "forms/import/hvEndNoteFrm.h"
#include "forms/import/hvEndNoteX8frm.h"

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "core/hvSystemUtils.h"
#include "import/references/EndNoteTableFiles.h"
#include "support/ModalSteps.h"
#include "support/TempDir.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace reference_dialogs_test {

class ReferenceDialogsTest : public kvtest::TempDirTest {
protected:
    // The option file and the private folder are placed in the test's own folder, so saved choices
    // neither come from nor reach the user's settings.
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::Inifilename = path(QStringLiteral("korvadel.ini"));
        hvSystemUtils::gvTempDir = path(QStringLiteral("private/"));
        QDir().mkpath(hvSystemUtils::gvTempDir);
    }
    void TearDown() override { hvSystemUtils::ResetSystemVariables(); }
    // Returns the labels in list order, whatever order they were ticked in.
    static QStringList ticked(const QListWidget* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) items << list->item(i)->text();
        return items;
    }
    ScriptedUi ui;
};

TEST_F(ReferenceDialogsTest, RisFieldsAreTickedAsLastTimeAndATableThatCannotBeMadeIsTold) {
    // One article with a title, a year and both page fields, so each option tested below has its
    // fields in the list.
    const QString ris = writeFile(QStringLiteral("refs.ris"),
                                  "TY  - JOUR\nTI  - A\nPY  - 2001\nSP  - 1\nEP  - 2\nER  - \n");
    // The saved choice is a list of field names with a semicolon before, between and after them.
    // It must be stored before the dialog reads it.
    KMisc::SetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("RIS"), QStringLiteral(";Title;Type;"));
    TImportRISDlg dialog;
    // Points the table at a folder that does not exist, so that making it fails after the window
    // has accepted the choices.
    dialog.Remaining = path(QStringLiteral("no/such/folder/KVDProj"));
    kvtest::ModalSteps steps;
    steps.then<TImportRISDlg>([this](TImportRISDlg* d) {
        EXPECT_EQ(ticked(d->FieldsAvailable), QStringList({"Title", "Type"}));
        EXPECT_TRUE(d->OkBtn->isEnabled());
        // Publication Year is not in the saved choice, so the option that depends on it starts
        // greyed.
        EXPECT_FALSE(d->IsPubyearDate->isEnabled());
        EXPECT_FALSE(d->IsPages->isEnabled());
        d->FieldsAvailable->item(3)->setCheckState(Qt::Checked);  // Publication Year
        EXPECT_TRUE(d->IsPubyearDate->isEnabled());
        d->FieldsAvailable->item(1)->setCheckState(Qt::Checked);  // Start page
        // The page option needs both ends of the range: the start page alone is not enough, and it
        // is enabled once the end page is ticked too.
        EXPECT_FALSE(d->IsPages->isEnabled());
        d->FieldsAvailable->item(2)->setCheckState(Qt::Checked);  // End page
        EXPECT_TRUE(d->IsPages->isEnabled());
        for (int i = 0; i < d->FieldsAvailable->count(); ++i) d->FieldsAvailable->item(i)->setCheckState(Qt::Unchecked);
        EXPECT_FALSE(d->OkBtn->isEnabled());
        // Item 0 is Title, as the saved choice checked after the window closes shows.
        d->FieldsAvailable->item(0)->setCheckState(Qt::Checked);
        // The working folder is missing: the table cannot be made, and the window stays.
        QTest::mouseClick(d->OkBtn, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_TRUE(ui.messages[0].message.startsWith(QStringLiteral("Not successful")));
        // The window stayed open after the failure, so it has to be cancelled for Execute to
        // return.
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    });
    EXPECT_FALSE(dialog.Execute(ris));
    EXPECT_TRUE(steps.done());
    // The choice changed from ";Title;Type;" to ";Title;" although no table was made and the
    // window was cancelled: pressing OK saves the fields before the table is tried.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("RIS"), QString()),
              QStringLiteral(";Title;"));

    // A file that cannot be read is told before any window shows.
    ui.messages.clear();
    TImportRISDlg other;
    EXPECT_FALSE(other.Execute(path(QStringLiteral("gone.ris"))));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.contains(QStringLiteral("gone.ris")));
}

TEST_F(ReferenceDialogsTest, AllReferencesAndTheGroupsExcludeEachOther) {
    using namespace endnote_files;
    // The library file itself is empty; what the dialog reads comes from the tables in the
    // Fishing.Data folder beside it.
    const QString library = writeFile(QStringLiteral("lib/Fishing.enl"), QByteArray());
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/refs.frm"), frm({{"id", kLong}}));
    // A single reference with id 1 is enough, since this test never imports it.
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/refs.myd"), block1(flags({}, 1) + le32(1)));
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/misc.frm"),
              frm({{"code", kLong}, {"subid", kLong}, {"a", kTinyBlob}, {"b", kTinyBlob}, {"data", kMediumBlob}}));
    MydBuilder misc;
    auto add = [&misc](int code, int subId, const QByteArray& data) {
        // Columns 2 and 3, a and b, are flagged as null, so no bytes are written for them and data
        // follows straight after subid. Writing the values in another order than the table
        // definition would shift all that follow.
        misc.block1(flags({2, 3}, 1) + le32(code) + le32(subId) + medium(data));
    };
    // The set names its groups by id: members 1 and 2 are the groups added below under code 15.
    add(17, 0, "<s><ids><id>S</id><name>Set</name></ids><members><member>1</member><member>2</member></members></s>");
    add(15, 1, "<g><ids><id>1</id><Name>One</Name></ids></g>");
    add(15, 2, "<g><ids><id>2</id><Name>Two</Name></ids></g>");
    writeFile(QStringLiteral("lib/Fishing.Data/rdb/misc.myd"), misc.bytes);

    TEndNoteImportDlg dialog;
    kvtest::ModalSteps steps;
    steps.then<TEndNoteImportDlg>([](TEndNoteImportDlg* d) {
        // The first top-level node is "All References"; the sets hang below the second, and the
        // groups below their set.
        QTreeWidgetItem* all = d->tvGroups->topLevelItem(0);
        QTreeWidgetItem* set = d->tvGroups->topLevelItem(1)->child(0);
        QTreeWidgetItem* one = set->child(0);
        QTreeWidgetItem* two = set->child(1);
        ASSERT_EQ(two->text(0), QStringLiteral("Two"));
        d->chkListField->item(0)->setCheckState(Qt::Checked);
        // A ticked field alone does not enable OK; something to import must be ticked as well.
        EXPECT_FALSE(d->btnOK->isEnabled());
        one->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(d->btnOK->isEnabled());
        EXPECT_EQ(set->checkState(0), Qt::Unchecked);  // not every group of the set
        two->setCheckState(0, Qt::Checked);
        // With both of its groups ticked the set becomes ticked by itself.
        EXPECT_EQ(set->checkState(0), Qt::Checked);
        all->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(d->AllReferences());
        // Ticking all references clears the groups, and the set follows its groups.
        EXPECT_EQ(one->checkState(0), Qt::Unchecked);
        EXPECT_EQ(set->checkState(0), Qt::Unchecked);
        // The reverse direction: ticking every group takes the tick off "All References".
        d->CheckAll2Click();
        EXPECT_FALSE(d->AllReferences());
        EXPECT_EQ(all->checkState(0), Qt::Unchecked);
        EXPECT_EQ(two->checkState(0), Qt::Checked);
        d->chkPDF->click();
        EXPECT_TRUE(d->chkRemoveImage->isEnabled());
        // Choosing the PDF option forces storage on disk: the box is ticked and locked, so the
        // user cannot take it back while the option is on.
        EXPECT_FALSE(d->chkOnDisk->isEnabled());
        EXPECT_TRUE(d->chkOnDisk->isChecked());
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    // Cancel is reported as false, the same as a failed import.
    EXPECT_FALSE(dialog.ImportEndNote(library, path(QStringLiteral("work/"))));
    EXPECT_TRUE(steps.done());
    // Cancel stores nothing and leaves nothing in the private folder.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("ENDNOTE"), QStringLiteral("SavedFields"), QStringLiteral("none")),
              QStringLiteral("none"));
    EXPECT_TRUE(QDir(hvSystemUtils::gvTempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // A library that is not one is told.
    ui.messages.clear();
    TEndNoteX8Dlg entry;
    entry.WorkFolder = path(QStringLiteral("work/"));
    // An empty .enl with no data folder beside it. The message comes without any window to answer,
    // so no modal steps are queued.
    EXPECT_FALSE(entry.ImportEndNoteX(writeFile(QStringLiteral("x/Other.enl"), QByteArray())));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Cannot read this EndNote file!"));
}

}  // namespace reference_dialogs_test
