// Outlook stores into the working files of a new project: the ticked folders and fields of a
// store (an in-memory store stands in for a personal-folders file), the messages of the import
// window, and files that are no personal-folders file.

#include <QDir>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "import/email/PstImport.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"
#include "PstTestStore.h"

namespace pst_import_test {

using kv::mail::StoreFolder;
using pst_test_store::FakeStore;

// The test framework builds a new fixture object for each test, so a test may change its store, as
// with failAfter, without touching the others. run() imports into the work folder and leaves the
// opened table in dbf; f() and text() read from there and need a successful run() first.
class PstImportTest : public kvtest::TempDirTest {
protected:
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
    // By default the twelve field flags are all set. The result is that of the import, and on
    // failure the reason is in error.
    bool run(const std::vector<const StoreFolder*>& folders, std::vector<bool> fields = std::vector<bool>(12, true)) {
        // Cleared so that a message left from an earlier run in the same test cannot satisfy a
        // later check.
        error.clear();
        const bool ok = importer.Import(store, folders, fields, out, &error);
        // Opened after success alone; a failed run leaves dbf as it was, which is null when
        // nothing was imported before.
        if (ok) dbf = kv::dbf::DbfFile::open(out + QStringLiteral("/KVDProj.DBF"), true);
        return ok;
    }
    // An unknown name has the index -1. The expectation records the failure with the name, and
    // std::max falls back to field 0 so that the lookup stays in range and the test can go on.
    const kv::dbf::DbfField& f(const char* name) {
        const int i = dbf->fieldIndex(QString::fromLatin1(name));
        EXPECT_GE(i, 0) << name;
        return dbf->fields()[size_t(std::max(i, 0))];
    }
    QString text(quint32 rec, const char* name) { return dbf->text(dbf->record(rec), f(name)); }

    ScriptedUi ui;
    QString savedTemp, out, error;
    FakeStore store = pst_test_store::SampleStore();
    PstImport::TPstImport importer;
    std::unique_ptr<kv::dbf::DbfFile> dbf;
};

TEST_F(PstImportTest, TheTickedFoldersGiveOneCasePerMessageWithTheTwelveFields) {
    const StoreFolder& inbox = store.Root().folders[0];
    const StoreFolder& sent = store.Root().folders[1];
    ASSERT_TRUE(run({&inbox, &sent})) << error.toStdString();
    // Two messages of the Inbox and one of the Sent Items.
    ASSERT_EQ(dbf->recordCount(), 3u);
    QStringList names;
    // The twelve chosen fields follow the record's own R3C_N0, which makes thirteen names;
    // comparing the whole list also fixes their order.
    for (int i : dbf->visible()) names << dbf->fields()[size_t(i)].name;
    EXPECT_EQ(names, QStringList({"R3C_N0", "FOLDER", "FROM_NAME", "FROM_EMAIL", "SENT_TO", "CC", "BCC", "SUBJECT",
                                  "RECEIVED", "SENT_ON", "BODY", "IMPORTANCE", "FROM_IP"}));
    EXPECT_EQ(text(1, "FOLDER"), QStringLiteral("Inbox"));
    EXPECT_EQ(text(1, "FROM_NAME"), QStringLiteral("Alice"));
    EXPECT_EQ(text(1, "FROM_EMAIL"), QStringLiteral("alice@example.org"));
    EXPECT_EQ(text(1, "SENT_TO"), QStringLiteral("Bob; Carol"));
    EXPECT_EQ(text(1, "BCC"), QStringLiteral("Hidden"));
    EXPECT_EQ(text(1, "SUBJECT"), QStringLiteral("Harbour"));
    EXPECT_EQ(dbf->integer(dbf->record(1), f("IMPORTANCE")), 2);
    // The sample headers hold two Received lines. The address of the second is expected, not the
    // private-range one of the first.
    EXPECT_EQ(text(1, "FROM_IP"), QStringLiteral("203.0.113.7"));
    // The sample time is given in UTC and converted here, so the check holds in whatever time zone
    // the test runs.
    EXPECT_EQ(dbf->dateTime(dbf->record(1), f("RECEIVED")), QDateTime(QDate(2026, 12, 15), QTime(9, 30), Qt::UTC).toLocalTime());
    EXPECT_EQ(dbf->bytes(dbf->record(1), f("BODY")), QByteArray("{\\rtf1 Nets were torn.}"));
    // A message kept without RTF keeps its HTML text.
    richtext::RichText editor;
    // The editor turns the stored body back into plain text, so the check does not depend on the
    // markup around the words; trimmed() removes a closing paragraph break.
    editor.LoadFromBytes(dbf->bytes(dbf->record(2), f("BODY")));
    EXPECT_EQ(editor.Text().trimmed(), QStringLiteral("Fish sold well."));
    EXPECT_EQ(text(3, "FOLDER"), QStringLiteral("Sent Items"));
    EXPECT_EQ(f("CC").length, 2);  // empty everywhere: one character wide
    EXPECT_TRUE(readFile(out + QStringLiteral("/KVDProj.lpj")).contains("Group=FOLDER\t<none>"));
    EXPECT_EQ(importer.CountRecord(), 3);
}

TEST_F(PstImportTest, UntickedFieldsAreLeftOutAndTheValuesStillLineUp) {
    std::vector<bool> fields(12, false);
    fields[6] = fields[11] = true;  // Subject and Sender IP Address, not Folder
    ASSERT_TRUE(run({&store.Root().folders[0]}, fields)) << error.toStdString();
    QStringList names;
    for (int i : dbf->visible()) names << dbf->fields()[size_t(i)].name;
    EXPECT_EQ(names, QStringList({"R3C_N0", "SUBJECT", "FROM_IP"}));
    // Two columns and two records are checked because a value shifted by one column or one row
    // would show up in one of these three lines.
    EXPECT_EQ(text(1, "SUBJECT"), QStringLiteral("Harbour"));
    EXPECT_EQ(text(1, "FROM_IP"), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(text(2, "SUBJECT"), QStringLiteral("Market"));
}

// Three ways to end with nothing: no folder given, a folder without messages, and a folder whose
// message has no value in the ticked field. Each must fail with its own text.
TEST_F(PstImportTest, NothingToReadGivesTheMessageOfItsCase) {
    struct Case {
        std::vector<const StoreFolder*> folders;
        std::vector<bool> fields;
        const char* message;
    } cases[] = {
        {{}, std::vector<bool>(12, true), "No Folder selected."},
        {{&store.Root().folders[2]}, std::vector<bool>(12, true), "No Emails."},  // a folder of 0 messages
        // Only the BCC field, empty in every message of the folder: nothing stored.
        {{&store.Root().folders[1]}, [] { std::vector<bool> v(12, false); v[4] = true; return v; }(),
         "Unable to retrieve emails."},
    };
    // The cases share one importer, so this also shows that a refusal leaves nothing behind that
    // changes the next message.
    for (const Case& c : cases) {
        EXPECT_FALSE(run(c.folders, c.fields)) << c.message;
        EXPECT_EQ(error, QString::fromLatin1(c.message));
    }
}

TEST_F(PstImportTest, AMessageThatCannotBeReadEndsItsFolderOnly) {
    // The store hands out one Inbox message and then reports failure. Its Sent Items are
    // unaffected, so 1 + 1 records are expected and the import as a whole still succeeds.
    store.failAfter = 1;
    ASSERT_TRUE(run({&store.Root().folders[0], &store.Root().folders[1]})) << error.toStdString();
    EXPECT_EQ(dbf->recordCount(), 2u);  // one of the Inbox, then the Sent Items
    // An assertion rather than an expectation, since the next line reads element 0.
    ASSERT_EQ(importer.FolderErrors().size(), 1);
    EXPECT_TRUE(importer.FolderErrors()[0].startsWith(QStringLiteral("Inbox")));
}

// Two kinds of refusal are told apart: a missing file or one with another extension is "Invalid
// File.", while a .pst file with unusable content gets the longer "Cannot open" text. In each case
// the result is null and why holds the reason.
TEST_F(PstImportTest, FilesThatAreNoPersonalFoldersFileAreRefusedClearly) {
    QString why;
    EXPECT_EQ(PstImport::OpenPst(path(QStringLiteral("missing.pst")), &why), nullptr);
    EXPECT_EQ(why, QStringLiteral("Invalid File."));
    EXPECT_EQ(PstImport::OpenPst(writeFile(QStringLiteral("mail.mbox"), "From x"), &why), nullptr);
    EXPECT_EQ(why, QStringLiteral("Invalid File."));
    EXPECT_EQ(PstImport::OpenPst(writeFile(QStringLiteral("damaged.pst"), QByteArray(4096, 'x')), &why), nullptr);
    EXPECT_TRUE(why.startsWith(QStringLiteral("Cannot open \"Personal Information Store\""))) << why.toStdString();
    // The capital extension must lead to the same kind of message as "damaged.pst", and an empty
    // file must be refused like a damaged one.
    EXPECT_EQ(PstImport::OpenPst(writeFile(QStringLiteral("empty.PST"), QByteArray()), &why), nullptr);
    EXPECT_TRUE(why.startsWith(QStringLiteral("Cannot open"))) << why.toStdString();
}

}  // namespace pst_import_test
