// The data module over the engine's own support database: the file it creates, what survives
// closing and reopening, and a table missing from an existing file.

#include "DataModuleFixture.h"
#include "core/SupportSchemaZOR.h"
#include "core/ZORSupportDatabase.h"
#include "dbengine/components/ZORDataSet.h"
#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/components/ZORUiServices.h"
#include "dbengine/engine/ZORLocalSession.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <memory>
#include <vector>

namespace kvtest::zor_support_database_test {
namespace {

// Runs the data module on the engine's own database in a temporary directory, so the checks reach
// what is really written to disk and read back. A test works with a pair of objects, the
// connection and the module built on it. Calling open() again replaces both while the file stays,
// which plays closing a project and opening it later. The file paths are shared values in KMisc,
// set before the module is built and cleared after it is gone. Rows are compared as variant lists,
// so the column numbers in the expectations follow the order of the table's fields.
class EngineDataModuleTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ResetZORLocalSession();
        ResetDataModuleUnits();
        KMisc::DbfFile = path(QStringLiteral("KVDProj.DBF"));
        KMisc::LpjFile = path(QStringLiteral("KVDProj.LPJ"));
        open();
    }
    void TearDown() override {
        // The module holds on to the database it was built with, so it goes first. The engine
        // session is reset last, when no connection of this test is left.
        dm.reset();
        db.reset();
        ResetDataModuleUnits();
        KMisc::DbfFile.clear();
        KMisc::LpjFile.clear();
        ResetZORLocalSession();
    }
    // A fresh module over a fresh engine connection, as when a project is opened again.
    void open() {
        // Assigning db first would destroy the old database under a module that still refers to
        // it.
        dm.reset();
        db = std::make_unique<ZORSupportDatabase>();
        dm = std::make_unique<TDM>(*db);
        // Each new module has to be given the window again, since the setting went with the old
        // one.
        dm->SetWindow(&win);
    }
    QString sup() const { return path(QStringLiteral("KVDProj.SUP")); }

    // Moves the table's own cursor and leaves it at the end. Rows hidden by an active filter are
    // not returned; allRows below lifts the filter first.
    static std::vector<QVariantList> rowsOf(TDataSet* table) {
        std::vector<QVariantList> out;
        for (table->First(); !table->Eof(); table->Next()) {
            QVariantList row;
            for (int i = 0; i < table->Fields().Count(); ++i) row << table->Fields()[i]->AsVariant();
            out.push_back(row);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the module goes before the database, and both go
    // before the window and the scripted answers declared ahead of them.
    ScriptedUi ui;
    RecordingWindow win;
    std::unique_ptr<ZORSupportDatabase> db;
    std::unique_ptr<TDM> dm;
};

TEST_F(EngineDataModuleTest, AMissingFileIsCreatedWithTheExactTablesAndTheTwoReportPages) {
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_TRUE(QFile::exists(sup()));
    // Walking the schema instead of a list kept here means a table added to the schema is checked
    // without a change to this test.
    for (const Sup::TableSchema& schema : Sup::Schema()) {
        SCOPED_TRACE(schema.name.toStdString());
        EXPECT_TRUE(db->tableExists(schema.name));
        // The advanced field definitions belong to the engine's table class, hence the cast, which
        // gives null for another kind of table.
        auto* table = dynamic_cast<TZORTable*>(db->table(schema.name));
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->Active());
        TZORAdvFieldDefs expected;
        Sup::ToAdvFieldDefs(schema, expected);
        // Both lists are read with the same index below, so a difference in length has to end the
        // test here.
        ASSERT_EQ(table->AdvFieldDefs().Count(), expected.Count());
        for (qint32 i = 0; i < expected.Count(); ++i) {
            const TZORAdvFieldDef* got = table->AdvFieldDefs()[i];
            const TZORAdvFieldDef* want = expected[i];
            SCOPED_TRACE(want->Name().toStdString());
            EXPECT_EQ(got->Name(), want->Name());
            EXPECT_EQ(got->DataType(), want->DataType());
            // Compared with a fixed false and not with the schema's value: no support field may be
            // created as required.
            EXPECT_EQ(got->Required(), false);
            if (want->DataType() == aftChar || want->DataType() == aftWideChar) {
                EXPECT_EQ(got->Size(), want->Size());
            }
            if (want->DataType() == aftBlob || want->DataType() == aftWideMemo) {
                EXPECT_EQ(got->BLOBCompressionAlgorithm(), want->BLOBCompressionAlgorithm());
                EXPECT_EQ(got->BLOBCompressionMode(), want->BLOBCompressionMode());
            }
        }
    }
    // The report table is the one that starts with content. The last part of the first page's text
    // equals the base name of the project files set in SetUp.
    const auto pages = rowsOf(dm->OutTable);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0][2].toString(), QStringLiteral("Q\tAdmin\tKVDProj"));
    EXPECT_EQ(pages[1][2].toString(), QStringLiteral("Q\tAdmin\tSample note"));
    for (const auto& p : pages) EXPECT_EQ(p[3].toInt(), 10);
    // The log is in this list too, so opening the database must not write a log entry by itself.
    for (TDataSet* t : {dm->MMTable, dm->LogTable, dm->LinkTable, dm->MiscTable}) EXPECT_TRUE(rowsOf(t).empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(EngineDataModuleTest, LogLinksAndMiscDataSurviveClosingAndReopening) {
    ASSERT_TRUE(dm->OpenSupDB());
    dm->StoreMiscData(8, QStringLiteral("first"));
    // The same number is stored twice with different text, so the second call must replace the
    // first. The accented letters take text outside ASCII through the file.
    dm->StoreMiscData(8, QStringLiteral("monitor \u00e9t\u00e9"));
    dm->AppendLink(QStringLiteral("CASE000001"), QStringLiteral("LINK000001"), QStringLiteral("file.txt"));
    dm->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
    dm->CloseSUP();
    // A new connection and module make sure the values below come from the file and not from
    // objects still in memory.
    open();
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(dm->GetMiscData(8), QStringLiteral("monitor \u00e9t\u00e9"));
    int type8 = 0;
    // Adds one for each row whose first column is 8; rows of other types may exist and are not
    // counted.
    for (const auto& r : rowsOf(dm->MiscTable)) type8 += r[0].toInt() == 8;
    EXPECT_EQ(type8, 1);  // an upsert, not a second row
    const auto links = rowsOf(dm->LinkTable);
    ASSERT_EQ(links.size(), 1u);
    // Trimmed so that padding of a short key in its character field does not matter to the
    // comparison.
    EXPECT_EQ(links[0][0].toString().trimmed(), QStringLiteral("CASE000001"));
    EXPECT_EQ(links[0][1].toString().trimmed(), QStringLiteral("LINK000001"));
    const auto log = rowsOf(dm->LogTable);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()[2].toString().trimmed(), QStringLiteral("OP"));
    // Reopening must not add the two starting pages a second time, which would give four.
    EXPECT_EQ(rowsOf(dm->OutTable).size(), 2u);
}

TEST_F(EngineDataModuleTest, ATableMissingFromAnExistingFileIsAddedAndTheOthersKeepTheirRows) {
    ASSERT_TRUE(dm->OpenSupDB());
    dm->AppendLink(QStringLiteral("CASE000001"), QStringLiteral("LINK000001"), QStringLiteral("file.txt"));
    dm->MMTable->Append();
    // This row tells a recreated table from a surviving one: if 77 were still there at the end,
    // the table was not really removed.
    dm->MMTable->FieldByName(QStringLiteral("MMRandomKey"))->SetAsInteger(77);
    dm->MMTable->Post();
    dm->CloseSUP();
    open();
    // Opened on the database object directly, because the module's OpenSupDB would put the missing
    // table back.
    ASSERT_EQ(db->openDatabase(sup(), QString()), Sup::OpenResult::Ok);
    db->deleteTable(Sup::kMM);
    EXPECT_FALSE(db->tableExists(Sup::kMM));
    db->closeDatabase();
    open();
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_TRUE(db->tableExists(Sup::kMM));
    // The table is back but the row with key 77 is not, while the link and the two pages stored
    // beside it are untouched.
    EXPECT_TRUE(rowsOf(dm->MMTable).empty());
    EXPECT_EQ(rowsOf(dm->LinkTable).size(), 1u);
    EXPECT_EQ(rowsOf(dm->OutTable).size(), 2u);
}

TEST_F(EngineDataModuleTest, OpenFailuresAreToldApartAndTheFileIsLeftAlone) {
    QFile junk(sup());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A file of plain x characters exists but is no database, so the answer must be Damaged and
    // not the result for a missing file.
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    EXPECT_EQ(db->openDatabase(sup(), QString()), Sup::OpenResult::Damaged);
    EXPECT_FALSE(db->openError().isEmpty());
    EXPECT_FALSE(db->connected());
    // A failed open must neither truncate the file nor write a new database over it.
    EXPECT_EQ(QFileInfo(sup()).size(), 8192);
}

// The engine's password question, answered from a list; an empty list is a cancelled prompt.
class PasswordAnswers : public ZORUiServices {
public:
    // Tying the registration to the object's life keeps the engine from holding a pointer to a
    // destroyed object. A second instance would take the place of the first.
    PasswordAnswers() { InstallZORUiServices(this); }
    ~PasswordAnswers() override { InstallZORUiServices(nullptr); }
    // The call is counted before the list is looked at, so a cancelled prompt counts as well. Each
    // answer is used once, from the front.
    bool askPassword(const QString&, QString& password) override {
        ++asked;
        if (answers.empty()) return false;
        password = answers.front();
        answers.pop_front();
        return true;
    }
    bool confirm(const QString&) override { return false; }
    void information(const QString&) override {}
    void warning(const QString&) override {}
    std::unique_ptr<ZORWaitWindow> showWait(const QString&) override { return nullptr; }

    std::deque<QString> answers;
    int asked = 0;
};

TEST_F(EngineDataModuleTest, AnEncipheredFileIsOpenedWithThePasswordTheUserGives) {
    {
        // The creator lives in its own block so that its connection is gone before the bytes are
        // read and the module opens the file.
        TZORDatabase creator;
        creator.SetDatabaseName(QStringLiteral("creator"));
        creator.SetDatabaseFileName(sup());
        creator.SetPassword(QStringLiteral("s3cret"));
        creator.CreateDatabase();
    }
    // Yields an empty array when the file cannot be read, which the assertion below turns into a
    // failure.
    const QByteArray before = [&] {
        QFile f(sup());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());
    PasswordAnswers prompt;

    // A cancelled prompt leaves the file unopened and whole, and says why.
    EXPECT_FALSE(dm->OpenSupDB());
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_FALSE(db->connected());
    QFile same(sup());
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), before);
    same.close();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.contains(QStringLiteral("password"))) << ui.messages.back().message.toStdString();

    // A wrong answer asks again; the right one opens it and adds the missing tables.
    open();
    // The cancelled prompt above already counted one. Starting from zero makes the expected two
    // stand for the wrong and the right answer.
    prompt.asked = 0;
    prompt.answers = {QStringLiteral("wrong"), QStringLiteral("s3cret")};
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(prompt.asked, 2);
    EXPECT_TRUE(db->tableExists(Sup::kLog));
    dm->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
    EXPECT_EQ(rowsOf(dm->LogTable).size(), 1u);
    // A wrong password must not be taken for damage, so no file with this suffix may appear.
    EXPECT_FALSE(QFile::exists(sup() + QStringLiteral(".damaged")));
}

// --- The data module's own uses of the support tables, on the engine ---------------------------
// Filters, searches and wide memos are the engine's here, not the in-memory stand-in's.

class EngineDataModuleUseTest : public EngineDataModuleTest {
protected:
    // A failed assertion in SetUp keeps the test body from running, so the tests below can rely on
    // an open database.
    void SetUp() override {
        EngineDataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
    }
    // Every row of a support table, whatever filter the module left on it.
    static std::vector<QVariantList> allRows(TDataSet* table) {
        // The filter state is put back afterwards because the module goes on using the same table
        // object.
        const bool filtered = table->Filtered();
        table->SetFiltered(false);
        auto out = rowsOf(table);
        table->SetFiltered(filtered);
        return out;
    }
    std::vector<QStringList> links() {
        std::vector<QStringList> out;
        for (const QVariantList& r : allRows(dm->LinkTable))
            out.push_back({r[0].toString().trimmed(), r[1].toString().trimmed(), r[2].toString()});
        return out;
    }
    // The case table with its record keys, made through the table layer, open in the module.
    void makeCases(const QString& fieldList, const std::vector<QVariantList>& values) {
        AdsCreateTable(KMisc::DbfFile, fieldList);
        {
            // The table object is confined to this block, so it is gone before the module opens
            // the same file.
            TAdsTable t;
            t.TableName = KMisc::DbfFile;
            t.Open();
            for (const QVariantList& r : values) {
                t.Append();
                // An invalid variant leaves its field unset, which is how a case without a
                // document is made.
                for (int i = 0; i < r.size(); ++i)
                    if (r[i].isValid()) t.Fields()[i]->SetAsVariant(r[i]);
                t.Post();
            }
        }
        ASSERT_TRUE(dm->openCaseTable());
        // The current record decides which case the link calls work for, so tests start on the
        // first one given.
        dm->Table1.First();
        KMisc::ReadStructure(dm->Table1);
    }
};

TEST_F(EngineDataModuleUseTest, LinksAreFoundChangedAndRemovedByTheirKey) {
    makeCases(QStringLiteral("R3C_N0,CHAR,10;"), {{QStringLiteral("CASEAAAAAA")}, {QStringLiteral("CASEBBBBBB")}});
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("ABCDEFGHIJ"), QStringLiteral("one"));
    dm->AppendLink(QStringLiteral("CASEBBBBBB"), QStringLiteral("L2"), QStringLiteral("other case"));
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("L3"), QStringLiteral("second \u00e9"));
    EXPECT_EQ(dm->GetLink(QStringLiteral("ABCDEFGHIJ")), QStringLiteral("one"));
    // A row stored under ten characters of a twelve-character key is changed by the whole key.
    dm->ModifyLink(QStringLiteral("ABCDEFGHIJKL"), QStringLiteral("changed"));
    EXPECT_EQ(dm->GetLink(QStringLiteral("ABCDEFGHIJ")), QStringLiteral("changed"));
    EXPECT_EQ(dm->GetLink(QStringLiteral("NOSUCHLINK")), QString());

    // The old entry must vanish, which shows that the list is replaced and not appended to.
    QStringList list{"stale"};
    dm->RetrieveCaseLinks(list, false);
    EXPECT_EQ(list, (QStringList{"ABCDEFGHIJ\tchanged", "L3\tsecond \u00e9"}));
    // Moving to the second case is enough to change the answer; the links of the first must no
    // longer appear.
    dm->Table1.Next();
    dm->RetrieveCaseLinks(list, false);
    EXPECT_EQ(list, QStringList{"L2\tother case"});
    // While fast browsing nothing is fetched unless forced.
    DataM::FastBrowsing = true;
    list = {"untouched"};
    dm->RetrieveCaseLinks(list, false);
    EXPECT_EQ(list, QStringList{"untouched"});
    // The flag is shared, so leaving it set would stop the fetching in later tests.
    DataM::FastBrowsing = false;

    // The twelve-character key removes the row stored under its first ten characters, and the
    // unknown key after it removes nothing.
    dm->RemoveLink(QStringLiteral("ABCDEFGHIJKL"));
    dm->RemoveLink(QStringLiteral("ZZZZZZZZZZZZ"));
    EXPECT_EQ(links(), (std::vector<QStringList>{{"CASEBBBBBB", "L2", "other case"},
                                                 {"CASEAAAAAA", "L3", "second \u00e9"}}));
}

TEST_F(EngineDataModuleUseTest, ACaseKeyCannotWidenTheEnginesLinkFilter) {
    // The eight characters of this key include quotes and an OR. Pasted unchanged into a quoted
    // filter value, they would end the value early and change the condition, so the other case's
    // row could appear.
    makeCases(QStringLiteral("R3C_N0,CHAR,10;"), {{QStringLiteral("X\" OR \"1")}});
    dm->AppendLink(QStringLiteral("OTHERCASE1"), QStringLiteral("L1"), QStringLiteral("not mine"));
    dm->AppendLink(QStringLiteral("X\" OR \"1"), QStringLiteral("L2"), QStringLiteral("mine"));
    QStringList list;
    dm->RetrieveCaseLinks(list, false);
    EXPECT_EQ(list, QStringList{"L2\tmine"});
}

TEST_F(EngineDataModuleUseTest, MissingLinksOfACopiedDocumentAreAttachedToTheCurrentCase) {
    makeCases(QStringLiteral("R3C_N0,CHAR,10;"), {{QStringLiteral("CASEAAAAAA")}, {QStringLiteral("CASEBBBBBB")}});
    const QString cut = QString(QChar(0x00A6));
    // A link bookmark here is LINK%, the key and a closing broken bar. The first key belongs to
    // the other case, the second is already attached to the current one, so one link is recovered.
    win.bookmarks = {QStringLiteral("LINK%KEYONE000001") + cut, QStringLiteral("LINK%KEYHERE0004") + cut};
    dm->AppendLink(QStringLiteral("CASEBBBBBB"), QStringLiteral("KEYONE000001"), QStringLiteral("one"));
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("KEYHERE0004"), QStringLiteral("here"));
    EXPECT_EQ(dm->RecoverMissingLinks(), 1);
    EXPECT_EQ(links().back(), (QStringList{"CASEAAAAAA", "KEYONE000001", "one"}));
    // A second run finds both keys under the current case and adds no duplicate.
    EXPECT_EQ(dm->RecoverMissingLinks(), 0);
}

TEST_F(EngineDataModuleUseTest, LogEntriesKeepTheirNullsAndSessionsThroughTheEngine) {
    dm->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
    const int session = DataM::SessionNo;
    dm->KeepLog(QStringLiteral("VTR"), QStringLiteral("<B>Variable: </B>AGE"), QStringLiteral("a\tb"), 3);
    dm->CloseSUP();
    open();
    ASSERT_TRUE(dm->OpenSupDB());
    const auto log = rowsOf(dm->LogTable);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1][0].toInt(), session);
    EXPECT_EQ(log[1][2].toString().trimmed(), QStringLiteral("VTR"));
    // Tabs separate the parts of an entry, so the tab inside the last text is stored as a null
    // character. The text must come back whole past that character and not be cut at it.
    EXPECT_EQ(log[1][3].toString(), QStringLiteral("Admin\t\t<B>Variable: </B>AGE\ta") + QChar(u'\0') + QStringLiteral("b"));
}

TEST_F(EngineDataModuleUseTest, DeletingACaseDeletesItsImagesFirst) {
    for (int key : {111, 222, 333}) {
        dm->MMTable->Append();
        dm->MMTable->FieldByName(QStringLiteral("MMRandomKey"))->SetAsInteger(key);
        dm->MMTable->Post();
    }
    // The first case names image 111 in its picture field, while its document contains 333 as
    // plain text. The second names image 222 and has no document.
    makeCases(QStringLiteral("R3C_N0,CHAR,10;PIC,IMAGE,10;DOC,BINARY,10,NULL;"),
              {{QStringLiteral("A000000001"), QByteArray("IMG=111\t640\t480"), QByteArray("{\\rtf1 333}")},
               {QStringLiteral("A000000002"), QByteArray("IMG=222\t10\t10"), QVariant()}});
    dm->Table1.First();
    // Deleting the record on the table is the one step taken here, so removing the images has to
    // follow from it.
    dm->Table1.Delete();
    std::vector<int> images;
    for (const QVariantList& r : allRows(dm->MMTable)) images.push_back(r[4].toInt());
    // Only 111 went with its case. The number 333 in the document text was not taken for an image
    // reference.
    EXPECT_EQ(images, (std::vector<int>{222, 333}));
    // References that name no image delete nothing.
    for (const char* reference : {"IMG=", "IMG=abc", "IMG=6", "", "5x"}) dm->DeleteMMFile(QString::fromLatin1(reference));
    EXPECT_EQ(allRows(dm->MMTable).size(), 2u);
}

}  // namespace
}  // namespace kvtest::zor_support_database_test
