/*
 * Checks the layout of the support database and what the data module does when it opens, fills and
 * closes one. The fixture's db stands in for the engine: tests plan its open results, passwords
 * and damage, then read its counters and rows. OpenSupDB must succeed before the module's tables
 * are used, and CloseSUP ends their use. The failure tests first make a file with known rows, then
 * check that these survive, or that a copy does, and what the user is told.
 */
#include "DataModuleFixture.h"

#include <QFile>
#include <QFileInfo>

namespace kvtest::support_database_test {
namespace {

using FT = Sup::FieldType;
using Z = Sup::Compression;

// Sizes are set just for the fixed-length text fields; the others have 0. A level goes with Zlib,
// and None has level 0.
struct ExpectedField {
    const char* name;
    FT type;
    int size;
    Z compression;
    int level;
};
// The order of the fields counts, since they are compared with the schema by position.
struct ExpectedTable {
    const char* name;
    std::vector<ExpectedField> fields;
};

// The five tables field by field, as a new support database must hold them.
const std::vector<ExpectedTable> kExpected{
    {"OUTPUT",
     {{"PageId", FT::AutoInc, 0, Z::None, 0},
      {"PageDate", FT::DateTime, 0, Z::None, 0},
      {"PageInfo", FT::WideMemo, 0, Z::Zlib, 2},
      {"PageType", FT::Integer, 0, Z::None, 0},
      {"PageContent", FT::Blob, 0, Z::Zlib, 2},
      {"PageComment", FT::Blob, 0, Z::Zlib, 2},
      {"PageRandomKey", FT::Integer, 0, Z::Zlib, 2}}},
    {"LogT",
     {{"SessionNo", FT::Integer, 0, Z::None, 0},
      {"LogDate", FT::DateTime, 0, Z::None, 0},
      {"Command", FT::WideFixedChar, 3, Z::None, 0},
      {"Options", FT::WideMemo, 0, Z::Zlib, 9},
      {"Comment", FT::WideMemo, 0, Z::Zlib, 9}}},
    {"MM",
     {{"MMId", FT::AutoInc, 0, Z::None, 0},
      {"MMInfo", FT::WideMemo, 0, Z::Zlib, 9},
      {"MMType", FT::Integer, 0, Z::None, 0},
      {"MMContent", FT::Blob, 0, Z::Zlib, 9},
      {"MMRandomKey", FT::Integer, 0, Z::None, 0}}},
    {"Miscdata",
     {{"Type", FT::Integer, 0, Z::None, 0},
      {"Info", FT::WideMemo, 0, Z::None, 0},
      {"Content", FT::WideMemo, 0, Z::Zlib, 9}}},
    {"Link",
     {{"RecordID", FT::FixedChar, 12, Z::None, 0},
      {"BookmarkID", FT::FixedChar, 12, Z::None, 0},
      {"Context", FT::WideMemo, 0, Z::Zlib, 9}}},
};

TEST(SupportSchema, FiveTablesFieldByFieldInCreationOrder) {
    const auto& schema = Sup::Schema();
    // A differing count must stop the test here, because the loop uses one index for both lists.
    ASSERT_EQ(schema.size(), kExpected.size());
    for (size_t t = 0; t < schema.size(); ++t) {
        SCOPED_TRACE(kExpected[t].name);
        EXPECT_EQ(schema[t].name, QString::fromLatin1(kExpected[t].name));
        EXPECT_TRUE(schema[t].indexes.empty());
        ASSERT_EQ(schema[t].fields.size(), kExpected[t].fields.size());
        for (size_t f = 0; f < schema[t].fields.size(); ++f) {
            const Sup::FieldSchema& got = schema[t].fields[f];
            const ExpectedField& want = kExpected[t].fields[f];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(got.name, QString::fromLatin1(want.name));
            EXPECT_EQ(got.type, want.type);
            EXPECT_EQ(got.size, want.size);
            EXPECT_EQ(got.compression, want.compression);
            EXPECT_EQ(got.level, want.level);
            EXPECT_FALSE(got.required);
        }
    }
    // The lookup ignores case and returns the schema's own entry, not a copy, hence the comparison
    // of addresses.
    EXPECT_EQ(&Sup::SchemaOf(QStringLiteral("logt")), &schema[1]);
    EXPECT_THROW(Sup::SchemaOf(QStringLiteral("OTHER")), std::out_of_range);
}

// Each quote inside the value is doubled and one is put at either end. The four quotes of the
// second value become eight, so the whole text remains a single quoted string and its OR is never
// read as part of the filter.
TEST(SupportSchema, FilterTextCannotBeEndedByTheValue) {
    EXPECT_EQ(SupFilterText(QStringLiteral("AB12")), QStringLiteral("\"AB12\""));
    EXPECT_EQ(SupFilterText(QStringLiteral("x\" OR \"1\"=\"1")), QStringLiteral("\"x\"\" OR \"\"1\"\"=\"\"1\""));
}

TEST_F(DataModuleTest, MissingSupportDatabaseIsCreatedWithItsTwoReportPages) {
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(dm->SupFile, sup());
    EXPECT_TRUE(QFile::exists(sup()));
    ASSERT_EQ(db.schemas.size(), 5u);
    // The database is asked for its tables by upper-case names, whatever the spelling in the
    // schema: LogT is found as LOGT.
    for (const char* name : {"OUTPUT", "MM", "LOGT", "LINK", "MISCDATA"}) EXPECT_TRUE(db.schemas.count(name)) << name;
    for (TDataSet* t : {dm->OutTable, dm->MMTable, dm->LogTable, dm->LinkTable, dm->MiscTable}) {
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->Active());
    }

    const auto pages = rows(QStringLiteral("OUTPUT"));
    ASSERT_EQ(pages.size(), 2u);
    // PageId, PageDate, PageInfo, PageType, PageContent, PageComment, PageRandomKey
    EXPECT_EQ(pages[0][2].toString(), QStringLiteral("Q\tAdmin\tKVDProj"));
    EXPECT_EQ(pages[1][2].toString(), QStringLiteral("Q\tAdmin\tSample note"));
    for (const auto& p : pages) {
        EXPECT_EQ(p[3].toInt(), 10);
        EXPECT_TRUE(p[5].toByteArray().isEmpty());
        // The distance is taken without sign and may reach a minute, so a slow run does not fail.
        EXPECT_LE(qAbs(p[1].toDateTime().secsTo(QDateTime::currentDateTime())), 60);
    }
    // The id is read from the row and not assumed, as PageId is an auto-increment field.
    const QString notesId = pages[1][0].toString();
    // The project page's tree refers to the notes page by its PageId, so the two pages must be
    // created to match.
    EXPECT_EQ(QString::fromUtf8(pages[0][4].toByteArray()),
              QStringLiteral("KVTREE 1\n0\t10\t0\tProject KVDProj\n1\t0\t%1\tNotes\n").arg(notesId));
    EXPECT_TRUE(pages[1][4].toByteArray().isEmpty());
    for (const char* table : {"LogT", "MM", "Link", "Miscdata"}) EXPECT_TRUE(rows(table).empty()) << table;
    EXPECT_TRUE(ui.messages.empty());
}

// Each table in turn is missing from an existing file: opening adds it and keeps the rows of the others.
TEST_F(DataModuleTest, MissingTablesAreAddedOnOpenKeepingTheOthersRows) {
    for (const char* missing : {"OUTPUT", "MM", "LogT", "Link", "Miscdata"}) {
        SCOPED_TRACE(missing);
        // Both the file on disk and the contents held by db must go, or the next open would find
        // the database of the previous round.
        QFile::remove(sup());
        db.files.clear();
        ASSERT_TRUE(dm->OpenSupDB());
        // From here each table other than OUTPUT gets one row, so that a table emptied by mistake
        // shows up in the counts below.
        dm->StoreMiscData(8, QStringLiteral("monitor"));
        dm->AppendLink(QStringLiteral("CASE000001"), QStringLiteral("LINK000001"), QStringLiteral("file.txt"));
        dm->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
        dm->MMTable->Append();
        dm->MMTable->FieldByName(QStringLiteral("MMRandomKey"))->SetAsInteger(77);
        dm->MMTable->Post();
        dm->CloseSUP();
        // Taken out of the stored contents after closing, so the next open meets a file that lacks
        // this one table.
        db.files.at(sup()).tables.erase(QString::fromLatin1(missing).toUpper());

        ASSERT_TRUE(dm->OpenSupDB());
        for (const char* t : {"OUTPUT", "MM", "LogT", "Link", "Miscdata"}) {
            EXPECT_TRUE(db.tableExists(t)) << t;
            // OUTPUT has 2 rows either way: its pages are kept, or made again when it was the
            // missing one. With MM missing, MM has 0 rows and LogT, Link and Miscdata have 1 each.
            const size_t expected = QString::fromLatin1(t) == QString::fromLatin1(missing)
                                        ? (QString::fromLatin1(t) == "OUTPUT" ? 2u : 0u)
                                        : (QString::fromLatin1(t) == "OUTPUT" ? 2u : 1u);
            EXPECT_EQ(rows(t).size(), expected) << t;
        }
        EXPECT_TRUE(ui.messages.empty());
        // Closed so that the next round can remove the file and start afresh.
        dm->CloseSUP();
    }
}

// The stop list has to be written while the database is still connected. Reading it back as entry
// 12 after a second open proves that it reached the file and not just memory.
TEST_F(DataModuleTest, ClosingStoresTheCustomStopListAndClosesEverything) {
    ASSERT_TRUE(dm->OpenSupDB());
    win.stopList = QStringLiteral("the;a;an");
    TDataSet* log = dm->LogTable;
    dm->CloseSUP();
    EXPECT_FALSE(db.connected());
    // Closing clears the module's table pointers, so code must fetch them again after the next
    // open.
    EXPECT_EQ(dm->LogTable, nullptr);
    (void)log;
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(dm->GetMiscData(12), QStringLiteral("the;a;an"));
}

// --- Opening an existing file that fails: nothing is ever thrown away unread ---------------------

class SupOpenFailureTest : public DataModuleTest {
protected:
    // An existing support database with one link and one image document.
    void makeExisting() {
        // The file is made by the module's own creation path, so it has all five tables besides
        // the two rows added here.
        ASSERT_TRUE(dm->OpenSupDB());
        dm->AppendLink(QStringLiteral("CASE000001"), QStringLiteral("LINK000001"), QStringLiteral("file.txt"));
        dm->MMTable->Append();
        dm->MMTable->FieldByName(QStringLiteral("MMRandomKey"))->SetAsInteger(77);
        dm->MMTable->Post();
        dm->CloseSUP();
        // Messages and the open count start from zero again, so each test sees just those of its
        // own OpenSupDB call.
        ui.messages.clear();
        db.opens = 0;
    }
    // Reads the rows through the fixture and not through the module's tables, and so also works
    // after an open that failed.
    bool keptRows() { return rows(QStringLiteral("Link")).size() == 1 && rows(QStringLiteral("MM")).size() == 1; }
    // Gives an empty text when nothing was shown, so a check on the message fails cleanly instead
    // of reading the end of an empty list.
    QString lastMessage() const { return ui.messages.empty() ? QString() : ui.messages.back().message; }
};

TEST_F(SupOpenFailureTest, ALockedFileIsWaitedForAndOpened) {
    makeExisting();
    // Two locked results and then a normal open make the three attempts counted below.
    db.scriptedOpens = {Sup::OpenResult::Locked, Sup::OpenResult::Locked};
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(db.opens, 3);
    EXPECT_TRUE(keptRows());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(db.repairs, 0);
}

TEST_F(SupOpenFailureTest, AFileThatStaysLockedIsLeftAloneAndTheUserTold) {
    makeExisting();
    // More locked results than there are attempts, so the module has to give up by itself.
    db.scriptedOpens.assign(10, Sup::OpenResult::Locked);
    EXPECT_FALSE(dm->OpenSupDB());
    EXPECT_EQ(db.opens, 5);  // the first attempt and one after each wait
    EXPECT_FALSE(db.connected());
    EXPECT_TRUE(QFile::exists(sup()));
    EXPECT_TRUE(keptRows());
    EXPECT_EQ(db.repairs, 0);
    EXPECT_TRUE(lastMessage().contains(QStringLiteral("in use"))) << lastMessage().toStdString();
}

TEST_F(SupOpenFailureTest, AnyOtherErrorLeavesTheFileAloneAndSaysWhy) {
    makeExisting();
    db.scriptedOpens = {Sup::OpenResult::Failed};
    EXPECT_FALSE(dm->OpenSupDB());
    EXPECT_EQ(db.opens, 1);
    EXPECT_EQ(db.repairs, 0);
    // A plain failure is no sign of damage, so neither a copy nor a repair may be made.
    EXPECT_FALSE(QFile::exists(sup() + QStringLiteral(".damaged")));
    EXPECT_TRUE(keptRows());
    EXPECT_EQ(lastMessage(), QStringLiteral("The support database KVDProj.SUP could not be opened: permission denied."));
}

TEST_F(SupOpenFailureTest, AnEncipheredFileAsksForItsPasswordUntilItFits) {
    makeExisting();
    db.password = QStringLiteral("s3cret");
    // A wrong password leads to another question; the second answer fits, which makes two.
    db.passwordAnswers = {QStringLiteral("wrong"), QStringLiteral("s3cret")};
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(db.passwordAsks, 2);
    EXPECT_TRUE(keptRows());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SupOpenFailureTest, ARefusedPasswordLeavesTheFileUnopenedAndWhole) {
    makeExisting();
    db.password = QStringLiteral("s3cret");
    EXPECT_FALSE(dm->OpenSupDB());
    // No answer is planned, which counts as a refusal. Unlike a wrong password it ends the asking
    // at once.
    EXPECT_EQ(db.passwordAsks, 1);
    EXPECT_TRUE(QFile::exists(sup()));
    EXPECT_TRUE(keptRows());
    EXPECT_EQ(db.repairs, 0);
    EXPECT_TRUE(lastMessage().contains(QStringLiteral("password"))) << lastMessage().toStdString();
}

TEST_F(SupOpenFailureTest, ADamagedFileIsCopiedAsideAndRepaired) {
    makeExisting();
    db.damaged << sup();
    db.repairSucceeds = true;
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(db.repairs, 1);
    EXPECT_TRUE(QFile::exists(sup() + QStringLiteral(".damaged")));
    // The copy has the bytes of the file itself, while the rows checked next come from the
    // repaired database.
    EXPECT_EQ(readFile(sup() + QStringLiteral(".damaged")), QByteArray("support database"));
    EXPECT_TRUE(keptRows());
    EXPECT_TRUE(lastMessage().contains(QStringLiteral("repaired"))) << lastMessage().toStdString();
}

TEST_F(SupOpenFailureTest, AnUnrepairableFileIsKeptAsACopyBeforeANewOneIsMade) {
    makeExisting();
    // Takes the first name for a copy, so the module has to find another one instead of writing
    // over it.
    writeFile(QStringLiteral("KVDProj.SUP.damaged"), "an earlier copy");
    db.damaged << sup();
    // The open still succeeds although the repair fails, because a new database takes the place of
    // the old one.
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(db.repairs, 1);
    // The earlier copy stays; this one goes beside it.
    EXPECT_EQ(readFile(sup() + QStringLiteral(".damaged")), QByteArray("an earlier copy"));
    EXPECT_EQ(readFile(sup() + QStringLiteral(".damaged2")), QByteArray("support database"));
    // The user must learn three things from one message: that the repair failed, where the copy is
    // and what was wrong.
    const QString message = lastMessage();
    EXPECT_TRUE(message.contains(QStringLiteral("could not be repaired"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("KVDProj.SUP.damaged2"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("page 3 unreadable"))) << message.toStdString();
    // Only then a new one, with its five tables and two pages.
    EXPECT_TRUE(db.connected());
    EXPECT_EQ(rows(QStringLiteral("OUTPUT")).size(), 2u);
    // The old file had one link, so an empty table shows that this is a new database and not the
    // old one.
    EXPECT_TRUE(rows(QStringLiteral("Link")).empty());
}

}  // namespace
}  // namespace kvtest::support_database_test
