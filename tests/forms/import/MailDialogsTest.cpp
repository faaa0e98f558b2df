// The e-mail import windows: the Outlook window over a store's folder tree (its ticks, menus,
// the Import button's enabling and the messages that keep it open) and the Import Mbox window's
// field list.

#include "forms/import/MboxFrm.h"
#include "forms/import/hvFrmImportPST.h"

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "import/email/PstTestStore.h"
#include "platform/dbf/DbfFormat.h"
#include "support/ModalSteps.h"
#include "support/TempDir.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace mail_dialogs_test {

class MailDialogsTest : public kvtest::TempDirTest {
protected:
    // The base set-up runs first because path() needs its folder. The old temp path is kept so
    // that TearDown can put the global back for later tests.
    void SetUp() override {
        TempDirTest::SetUp();
        savedTemp = KMisc::TempPath;
        KMisc::TempPath = path(QStringLiteral("temp/"));
        QDir().mkpath(KMisc::TempPath);
        KMisc::StringFieldType = QStringLiteral("NVARCHAR");
        out = path(QStringLiteral("work"));
        QDir().mkpath(out);
    }
    void TearDown() override { KMisc::TempPath = savedTemp; }
    ScriptedUi ui;
    QString savedTemp, out;
};

TEST_F(MailDialogsTest, TheOutlookWindowImportsTheTickedFoldersAndStaysOpenAfterAFailure) {
    TFrmImportPST dialog;
    // The steps are queued before the window runs, since RunForStore returns only when the window
    // has closed.
    kvtest::ModalSteps steps(30000);
    steps.then<TFrmImportPST>([this](TFrmImportPST* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Import from Outlook"));
        QTreeWidget* tree = d->tvMailBox;
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* store = tree->topLevelItem(0);
        EXPECT_EQ(store->text(0), QStringLiteral("Personal Folders"));
        ASSERT_EQ(store->childCount(), 3);
        EXPECT_EQ(store->child(0)->text(0), QStringLiteral("Inbox (2)"));
        EXPECT_EQ(store->child(2)->text(0), QStringLiteral("Archive (0)"));
        EXPECT_EQ(d->chklFields->count(), 12);
        // The button needs both a ticked folder and a ticked field; the steps below take away one
        // at a time.
        EXPECT_FALSE(d->btnImport->isEnabled());  // no folder ticked
        // Only the store's own node: no messages to read; the window stays.
        store->setCheckState(0, Qt::Checked);
        // The store's own node counts as a ticked folder here, although it holds no messages, so
        // the refusal comes only after the click.
        EXPECT_TRUE(d->btnImport->isEnabled());
        QTest::mouseClick(d->btnImport, Qt::LeftButton);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].message, QStringLiteral("No Emails."));
        EXPECT_TRUE(d->isVisible());
        // Every field unticked: nothing to import.
        d->miUncheckAllFields->trigger();
        EXPECT_FALSE(d->btnImport->isEnabled());
        // Ticks the fields again; without this the import at the end of the step could not be
        // started.
        d->miCheckAllFields->trigger();
        // Check Subfolders on the store ticks every folder below it.
        tree->setCurrentItem(store);
        // The subfolder commands work on the current item, so each is preceded by setCurrentItem.
        d->miCheckSubFolders->trigger();
        EXPECT_EQ(store->child(1)->checkState(0), Qt::Checked);
        tree->setCurrentItem(store->child(1));
        // Called on the second child, it clears that folder's own tick as well, which is why its
        // messages are absent from the table counted at the end.
        d->miUncheckSubFolders->trigger();  // not the Sent Items
        QTest::mouseClick(d->btnImport, Qt::LeftButton);
    });
    // The window takes ownership of the fake store; true means the second import, after the
    // refused one, went through.
    ASSERT_TRUE(dialog.RunForStore(std::make_unique<pst_test_store::FakeStore>(pst_test_store::SampleStore()), out));
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    auto dbf = kv::dbf::DbfFile::open(out + QStringLiteral("/KVDProj.DBF"), true);
    // Inbox (2) and Archive (0) stay ticked, so 2 + 0 records are expected.
    ASSERT_EQ(dbf->recordCount(), 2u);  // the Inbox's two messages
}

TEST_F(MailDialogsTest, TheMboxWindowNeedsATickedField) {
    TfrmMbox dialog;
    kvtest::ModalSteps steps(30000);
    steps.then<TfrmMbox>([](TfrmMbox* d) {
        EXPECT_TRUE(d->btnImport->isEnabled());
        // Unlike the variable list of the XML dialog, this list lets the last tick go and greys
        // the button instead.
        for (int i = 0; i < d->chkVarList->count(); ++i) d->chkVarList->item(i)->setCheckState(Qt::Unchecked);
        EXPECT_FALSE(d->btnImport->isEnabled());
        d->chkVarList->item(3)->setCheckState(Qt::Checked);
        EXPECT_TRUE(d->btnImport->isEnabled());
        QTest::mouseClick(d->btnImport, Qt::LeftButton);
    });
    // A mailbox of one message: the "From " line starts it, and the empty line parts the header
    // from the text. It must give exactly one record.
    const QString mbox = writeFile(QStringLiteral("one.mbox"),
                                   "From a@example.org Tue Dec 15 14:20:00 2026\nSubject: only\n\ntext\n");
    ASSERT_TRUE(dialog.ImportMbox(mbox, out));
    ASSERT_TRUE(steps.done());
    auto dbf = kv::dbf::DbfFile::open(out + QStringLiteral("/KVDProj.DBF"), true);
    ASSERT_EQ(dbf->recordCount(), 1u);
    EXPECT_EQ(dbf->fields().size() >= 2, true);
}

TEST_F(MailDialogsTest, AMailboxThatCannotBeOpenedIsReportedAndTheWindowStays) {
    TfrmMbox dialog;
    kvtest::ModalSteps steps(30000);
    // A failed import leaves the window open, so the step has to reject it itself; otherwise
    // ImportMbox would not return.
    steps.then<TfrmMbox>([this](TfrmMbox* d) {
        QTest::mouseClick(d->btnImport, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    EXPECT_FALSE(dialog.ImportMbox(path(QStringLiteral("gone.mbox")), out));
    ASSERT_TRUE(steps.done());
    // The failure is recorded among the errors, not among the messages as "No Emails." is.
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_TRUE(ui.errors[0].contains(QStringLiteral("gone.mbox")));
}

}  // namespace mail_dialogs_test
