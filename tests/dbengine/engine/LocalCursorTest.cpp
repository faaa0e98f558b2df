// The engine's own cursor over disk tables: creating, replacing, renaming, emptying and deleting
// tables, reading with filters, Locate, FindKey and DISTINCT, and editing with the outcome codes a
// data set turns into engine errors.

#include "dbengine/engine/ZORLocalCursor.h"

#include "LocalTableSupport.h"
#include "ProcessSupport.h"
#include "support/TempDir.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORDiskTableData.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORLocalSession.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace local_cursor_test {

using enginetest::NativeError;
using localtest::AddField;
using localtest::AddIndex;
using localtest::NewSession;

namespace {

// A cursor open on one table with the record buffers a data set would give it.
class TOpenCursor {
public:
    // The order matters: the table has to be open and its field definitions initialised before the
    // buffers are allocated, because their sizes follow from the record layout.
    TOpenCursor(TZORLocalSession* Session, const QString& Table) {
        FCursor.SetSession(Session);
        FCursor.SetTableName(Table);
        FCursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        FCursor.InternalInitFieldDefs();
        FCursor.FCurrentRecordBuffer = FCursor.AllocateRecordBuffer();
        FCursor.FEditRecordBuffer = FCursor.AllocateRecordBuffer();
        FCursor.SetKeyBuffer(FCursor.AllocateKeyRecordBuffer());
        // Tests wait milliseconds, not minutes.
        TZORCursorLockWaits w = FCursor.LockWaits();
        // Table locks are given up after 3 tries and record locks after 15, each 1 ms apart, so
        // the tests that expect a refused lock end quickly.
        w.EditTableTries = w.PostTableTries = w.DeleteTableTries = w.BlobTableTries = 3;
        w.RecordTries = 15;
        w.EditTableDelayMS = w.PostTableDelayMS = w.DeleteTableDelayMS = w.BlobTableDelayMS = 1;
        w.RecordDelayMS = 1;
        FCursor.SetLockWaits(w);
    }
    ~TOpenCursor() {
        // The pointer is kept across CloseTable and put back, so the buffer freed is the one the
        // constructor allocated, whatever closing does to the field. The key buffer is detached
        // before it is freed, so the cursor holds no pointer to released memory.
        char* current = FCursor.FCurrentRecordBuffer;
        FCursor.CloseTable();
        FCursor.FCurrentRecordBuffer = current;
        FCursor.FreeRecordBuffer(FCursor.FCurrentRecordBuffer);
        FCursor.FreeRecordBuffer(FCursor.FEditRecordBuffer);
        char* key = FCursor.KeyBuffer();
        FCursor.SetKeyBuffer(nullptr);
        FCursor.FreeRecordBuffer(key);
    }
    TZORLocalCursor* operator->() { return &FCursor; }
    TZORLocalCursor& operator*() { return FCursor; }

    // Numbers count among the visible fields, so after a projection they differ from the numbers
    // in the table. In the second cursor of CursorsOnOneTableKeepTheirOwnDefinitions, Years is 0
    // though Age is field 2 of the table.
    qint32 No(const QString& Field) const { return FCursor.VisibleFieldDefs().GetDefNumberByName(Field); }
    // An invalid QVariant stores a null. Rows use this for the autoincrement field, which then
    // gets its number from the engine.
    void Set(const QString& Field, const QVariant& Value) {
        TZORVariant v;
        if (Value.isNull())
            v.SetNull();
        else
            v.SetDataAsVariant(Value);
        FCursor.SetFieldValue(&v, No(Field), false);
    }
    // A null comes back as an invalid QVariant, so toString gives an empty string and toInt gives
    // 0; compare with isNull where the difference matters.
    QVariant Get(const QString& Field) const {
        TZORVariant v;
        FCursor.GetFieldValue(&v, No(Field), false);
        return v.GetIsNull() ? QVariant() : v.GetDataAsVariant();
    }
    // Inserts a record; the outcome code is returned.
    int Insert(const QVariantList& Values) {
        // Values are matched to the visible fields by position, and the list may be shorter than
        // the record: People rows leave out Note. InternalPost(true) stores a new record, while
        // false stores an edit. A refusal arrives as a code in ErrorCode, not as an exception.
        FCursor.InternalInitRecord(FCursor.FCurrentRecordBuffer, true);
        for (qsizetype i = 0; i < Values.size(); ++i)
            Set(FCursor.VisibleFieldDefs().GetDef(qint32(i))->Name(), Values[i]);
        FCursor.InternalPost(true);
        return FCursor.ErrorCode();
    }
    // InternalFirst places the cursor ahead of the first record and the read then steps onto it.
    // False means there is no record to show, either in an empty table or under a filter that
    // matches none.
    bool First() {
        FCursor.InternalFirst();
        return FCursor.GetRecordBuffer(grmNext) == grrOK;
    }
    bool Next() { return FCursor.GetRecordBuffer(grmNext) == grrOK; }
    // One field of every record the cursor shows, in its order.
    QStringList Column(const QString& Field) {
        // Reading starts from the beginning and runs off the end, so the cursor's former position
        // is lost. Call First or Locate again before working on a record.
        QStringList out;
        for (bool ok = First(); ok; ok = Next()) out << Get(Field).toString();
        return out;
    }
    // The copy keeps the record as it was read, for comparison when the edit is posted, so it has
    // to be taken before any field is set. Whether the edit was granted is found in ErrorCode
    // afterwards.
    void BeginEdit() {
        std::memcpy(FCursor.FEditRecordBuffer, FCursor.FCurrentRecordBuffer, size_t(FCursor.RecordBufferSize()));
        FCursor.InternalEdit();
    }

private:
    TZORLocalCursor FCursor;
};

class LocalCursorTest : public kvtest::TempDirTest {
protected:
    // The default session outlives a single test, so it is reset both before and after. In
    // TearDown the test's own session goes first.
    void SetUp() override {
        TempDirTest::SetUp();
        ResetZORLocalSession();
    }
    void TearDown() override {
        session.reset();
        ResetZORLocalSession();
    }
    QString db() const { return path(QStringLiteral("c.sup")); }
    // The database is created just once per test, so a second Connect finds the tables made
    // before. LocksOfAnotherProcess depends on this.
    void Connect(bool MultiUser = false) {
        if (!QFile::exists(db())) localtest::CreateDatabase(db());
        session = NewSession(db(), MultiUser);
        session->SetConnected(true);
    }
    // People: ID (autoincrement), Name, Age; an index on Name and a unique one on ID.
    void CreatePeople(const QString& Name = QStringLiteral("People"), bool WithCheck = false) {
        TZORFieldDefs fields;
        AddField(fields, QStringLiteral("ID"), aftAutoIncInteger);
        AddField(fields, QStringLiteral("Name"), aftString, 30);
        AddField(fields, QStringLiteral("Age"), aftInteger);
        // The memo is the fourth field and FillPeople leaves it unset; the BLOB tests write to it.
        // The order of the fields gives the numbers the tests rely on, such as 2 for Age.
        AddField(fields, QStringLiteral("Note"), aftMemo);
        TZORIndexDefs indexes;
        AddIndex(indexes, QStringLiteral("ByName"), {QStringLiteral("Name")});
        AddIndex(indexes, QStringLiteral("ByID"), {QStringLiteral("ID")}, true);
        TZORConstraintDefs constraints;
        // Ages from 18 to 150 pass. The tests use 9 and 5 to have a post refused with -8.
        if (WithCheck) {
            TZORConstraintDefCheck* check = constraints.AddCheck();
            check->SetTableName(Name);
            check->SetColumnName(QStringLiteral("Age"));
            TZORVariant low, high;
            low.SetDataAsSignedInt32(18);
            high.SetDataAsSignedInt32(150);
            check->SetMinValue(low);
            check->SetMaxValue(high);
        }
        TZORLocalCursor cursor;
        cursor.SetSession(session.get());
        cursor.SetTableName(Name);
        cursor.CreateTable(&fields, &indexes, &constraints);
    }
    // The rows get the IDs 1 to 5. Abe appears twice, and so does the age 30, so that indexes,
    // DISTINCT and the order of equal keys have duplicates to deal with. The expected lists in the
    // tests below follow from these five rows.
    void FillPeople(TOpenCursor& c) {
        const QVariantList rows[] = {{QVariant(), "Cleo", 40}, {QVariant(), "Abe", 30}, {QVariant(), "Bea", 30},
                                     {QVariant(), "Dan", 50}, {QVariant(), "Abe", 60}};
        for (const QVariantList& row : rows) ASSERT_EQ(c.Insert(row), 0);
    }

    std::unique_ptr<TZORLocalSession> session;
};

TEST_F(LocalCursorTest, CreateOverAnExistingTableReplacesIt) {
    Connect();
    CreatePeople();
    {
        TOpenCursor c(session.get(), QStringLiteral("People"));
        FillPeople(c);
        EXPECT_EQ(c->GetRecordCount(), 5);
    }
    // The name differs in letter case alone and must still mean the existing table. The cursor on
    // it was closed by the end of the block above.
    CreatePeople(QStringLiteral("PEOPLE"));
    TOpenCursor c(session.get(), QStringLiteral("People"));
    EXPECT_EQ(c->GetRecordCount(), 0);
    QStringList tables;
    session->GetTablesList(tables);
    EXPECT_EQ(tables.size(), 1);
}

TEST_F(LocalCursorTest, RenameRules) {
    Connect();
    CreatePeople();
    CreatePeople(QStringLiteral("Other"));
    TZORLocalCursor cursor;
    cursor.SetSession(session.get());
    cursor.SetTableName(QStringLiteral("People"));
    struct Case {
        QString to;
        int code;
    };
    // The cases build on each other: refused ones leave the name as it is, and after a success the
    // cursor carries the new name. The last case therefore renames PEOPLE, not People.
    const Case cases[] = {
        {QStringLiteral("People"), 30452},   // into itself
        {QStringLiteral("Other"), 30451},    // onto another table
        {QStringLiteral("OTHER"), 30451},    // whatever its letter case
        {QStringLiteral("PEOPLE"), 0},       // letter case alone
        {QStringLiteral("Persons"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.toStdString());
        EXPECT_EQ(NativeError([&] { cursor.RenameTable(c.to); }), c.code);
        if (c.code == 0) {
            EXPECT_EQ(cursor.TableName(), c.to);
        }
    }
    QStringList tables;
    session->GetTablesList(tables);
    // Sorted, so the test does not depend on the order in which the tables are listed.
    tables.sort();
    EXPECT_EQ(tables, (QStringList{QStringLiteral("Other"), QStringLiteral("Persons")}));
    TOpenCursor renamed(session.get(), QStringLiteral("Persons"));
    EXPECT_EQ(renamed->FieldDefs().GetCount(), 4);
}

TEST_F(LocalCursorTest, MissingTablesAreReportedByOperation) {
    Connect();
    TZORLocalCursor cursor;
    cursor.SetSession(session.get());
    cursor.SetTableName(QStringLiteral("Nope"));
    // Each operation reports a missing table with a code of its own, so the caller can tell which
    // one failed.
    EXPECT_EQ(NativeError([&] { cursor.DeleteTable(); }), 20132);
    EXPECT_EQ(NativeError([&] { cursor.EmptyTable(); }), 20133);
    EXPECT_EQ(NativeError([&] { cursor.RenameTable(QStringLiteral("Yes")); }), 20134);
    EXPECT_FALSE(cursor.IsOpen());
}

TEST_F(LocalCursorTest, EmptyAndDeleteTable) {
    Connect();
    CreatePeople();
    {
        TOpenCursor c(session.get(), QStringLiteral("People"));
        FillPeople(c);
        // The session remembers the autoincrement value it handed out last.
        EXPECT_EQ(c->LastAutoincValue(0), 5);
        EXPECT_GT(session->NamedObjectCount(), 0);
        // An open table cannot go away under its cursor.
        TZORLocalCursor other;
        other.SetSession(session.get());
        other.SetTableName(QStringLiteral("People"));
        // Any error will do here; what matters is that the deletion is refused while c is open.
        EXPECT_NE(NativeError([&] { other.DeleteTable(); }), 0);
    }
    TZORLocalCursor cursor;
    cursor.SetSession(session.get());
    cursor.SetTableName(QStringLiteral("People"));
    // The cursor c was closed by the end of its block; emptying and deleting come after that.
    cursor.EmptyTable();
    {
        TOpenCursor c(session.get(), QStringLiteral("People"));
        EXPECT_EQ(c->GetRecordCount(), 0);
        // Numbering starts again after emptying.
        ASSERT_EQ(c.Insert({QVariant(), "Eve", 20}), 0);
        EXPECT_EQ(c.Get(QStringLiteral("ID")).toInt(), 1);
    }
    cursor.DeleteTable();
    EXPECT_FALSE(session->TableExists(QStringLiteral("People")));
    // The remembered autoincrement values go with the table. Otherwise a new table of the same
    // name could show a value from the old one.
    EXPECT_EQ(session->NamedObjectCount(), 0);
}

TEST_F(LocalCursorTest, RecordLayoutAndInitialisedRecords) {
    Connect();
    CreatePeople();
    TOpenCursor c(session.get(), QStringLiteral("People"));
    const TZORFieldDef* last = c->FieldDefs().GetDef(c->FieldDefs().GetCount() - 1);
    // The bookmark follows straight after the last field. The key buffer reaches 6 bytes past that
    // offset and the record buffer 7: with the bookmark at 100 they are 106 and 107 bytes long.
    EXPECT_EQ(c->BookmarkOffset(), last->MemoryOffset() + last->MemoryDataSize());
    EXPECT_EQ(c->KeyBufferSize(), c->BookmarkOffset() + 6);
    EXPECT_EQ(c->RecordBufferSize(), c->BookmarkOffset() + 7);
    // With false, every field starts as null, even the autoincrement ID.
    c->InternalInitRecord(c->FCurrentRecordBuffer, false);
    for (qint32 i = 0; i < c->FieldDefs().GetCount(); ++i) EXPECT_TRUE(CheckNullFlag(i, c->FCurrentRecordBuffer));
}

TEST_F(LocalCursorTest, FiltersLocateFindKeyAndDistinct) {
    Connect();
    CreatePeople();
    TOpenCursor c(session.get(), QStringLiteral("People"));
    FillPeople(c);
    EXPECT_EQ(c.Column(QStringLiteral("Name")),
              (QStringList{"Cleo", "Abe", "Bea", "Dan", "Abe"}));

    // Ages 40, 50 and 60 remain, in the order of insertion since no index is chosen yet. The
    // record count follows the filter, 3 instead of 5, and returns once the filter is off.
    c->ActivateFilters(QStringLiteral("Age >= 40"), false, false);
    EXPECT_EQ(c.Column(QStringLiteral("Name")), (QStringList{"Cleo", "Dan", "Abe"}));
    EXPECT_EQ(c->GetRecordCount(), 3);
    c->DeactivateFilters();
    EXPECT_EQ(c->GetRecordCount(), 5);

    // Locate finds the first match and stays put when there is none.
    QStringList fields{QStringLiteral("Name")};
    TZORVariant bea;
    bea.SetDataAsVariant(QStringLiteral("bea"));
    // The list holds plain pointers, so the variant must live until Locate returns. The value
    // "bea" finds "Bea" because the third argument is true, which makes the comparison ignore
    // letter case.
    std::vector<TZORVariant*> values{&bea};
    ASSERT_TRUE(c->Locate(fields, values, true, false));
    EXPECT_EQ(c.Get(QStringLiteral("Age")).toInt(), 30);
    TZORVariant nobody;
    nobody.SetDataAsVariant(QStringLiteral("Zed"));
    std::vector<TZORVariant*> missing{&nobody};
    EXPECT_FALSE(c->Locate(fields, missing, false, false));
    EXPECT_EQ(c.Get(QStringLiteral("Name")).toString(), QStringLiteral("Bea"));

    // FindKey on the name index with the key in the key buffer.
    c->SetIndexName(QStringLiteral("ByName"));
    EXPECT_EQ(c.Column(QStringLiteral("Name")), (QStringList{"Abe", "Abe", "Bea", "Cleo", "Dan"}));
    // The key buffer is initialised before the value goes in, so nothing from an earlier search
    // remains. The fourth argument of SetFieldValue sends the value there and leaves the current
    // record alone. The field count of 1 tells FindKey how much of the key to compare.
    c->InternalInitKeyBuffer(c->KeyBuffer());
    TZORVariant key;
    key.SetDataAsVariant(QStringLiteral("Cleo"));
    c->SetFieldValue(&key, c.No(QStringLiteral("Name")), false, c->KeyBuffer());
    c->SetKeyFieldCount(1);
    ASSERT_TRUE(c->FindKey(scEqual));
    // FindKey positions; the data set reads the record.
    ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(c.Get(QStringLiteral("Age")).toInt(), 40);

    // DISTINCT on Age: one record per age, in the order of the index made for it.
    c->ApplyDistinct({QStringLiteral("Age")}, {QStringLiteral("ASC")}, {QStringLiteral("CASE")});
    // Five records have four different ages, as 30 belongs to both Abe and Bea.
    EXPECT_TRUE(c->IsDistinctApplied());
    EXPECT_EQ(c.Column(QStringLiteral("Age")), (QStringList{"30", "40", "50", "60"}));
}

TEST_F(LocalCursorTest, FiltersReadLastAutoincOfTheSession) {
    Connect();
    CreatePeople();
    TOpenCursor c(session.get(), QStringLiteral("People"));
    FillPeople(c);
    // FillPeople was given the numbers 1 to 5, so the filter means ID = 5, the Abe of age 60. An
    // unknown field in the call is refused when the filter is activated, before any record is
    // read.
    c->ActivateFilters(QStringLiteral("ID = LASTAUTOINC(People, ID)"), false, false);
    EXPECT_EQ(c.Column(QStringLiteral("Age")), (QStringList{"60"}));
    EXPECT_EQ(NativeError([&] { c->ActivateFilters(QStringLiteral("ID = LASTAUTOINC(People, Nope)"), false, false); }),
              30337);
}

TEST_F(LocalCursorTest, IndexesThroughTheCursor) {
    Connect();
    CreatePeople();
    TOpenCursor c(session.get(), QStringLiteral("People"));
    FillPeople(c);
    TZORIndexDefs extra;
    TZORIndexDef* byAge = AddIndex(extra, QStringLiteral("ByAge"), {QStringLiteral("Age")});
    c->AddIndex(byAge);
    // The definition was already used once, so its name is taken.
    EXPECT_EQ(NativeError([&] { c->AddIndex(byAge); }), 20022);
    // The lookup goes by fields and their options, not by the name of the index.
    EXPECT_TRUE(c->IndexExists({QStringLiteral("Age")}, {QStringLiteral("ASC")}, {QStringLiteral("CASE")}));
    c->SetIndexName(QStringLiteral("ByAge"));
    EXPECT_EQ(c.Column(QStringLiteral("Age")), (QStringList{"30", "30", "40", "50", "60"}));
    // Equal keys fall back to the record ids.
    TZORPageItemID abe, bea;
    // The first two records in age order are Abe and Bea, both 30. Abe was inserted earlier and
    // has the lower record id, so comparing them gives -1 one way and 1 the other.
    ASSERT_TRUE(c.First());
    abe = c->CurrentRecordID;
    ASSERT_TRUE(c.Next());
    bea = c->CurrentRecordID;
    EXPECT_EQ(c->CompareRecordsOrder(abe, bea), -1);
    EXPECT_EQ(c->CompareRecordsOrder(bea, abe), 1);
    // The cursor is ordered by the very index being deleted, so it must drop that choice along
    // with it.
    c->DeleteIndex(QStringLiteral("ByAge"));
    EXPECT_EQ(c->IndexName(), QString());
    EXPECT_EQ(NativeError([&] { c->DeleteIndex(QStringLiteral("ByAge")); }), 20021);
}

// Cursors on one table start from the table's definitions; whatever one cursor does to its own
// lists (a projection, its index list, closing) leaves the other cursor's and the table's as they
// were, and a cursor opened after a change of the table's definitions sees the change.
TEST_F(LocalCursorTest, CursorsOnOneTableKeepTheirOwnDefinitions) {
    Connect();
    CreatePeople();
    // Each field becomes one line of text with its name, type, size, offset and referenced field
    // number. Two definition lists can then be compared whole, and a difference is readable in the
    // failure message.
    const auto describe = [](const TZORFieldDefs& Defs) {
        QStringList out;
        for (qint32 i = 0; i < Defs.GetCount(); ++i) {
            const TZORFieldDef* d = Defs.GetDef(i);
            out << QStringLiteral("%1 %2 %3 @%4 #%5")
                       .arg(d->Name())
                       .arg(int(d->AdvancedFieldType()))
                       .arg(d->FieldSize())
                       .arg(d->MemoryOffset())
                       .arg(d->FieldNoReference());
        }
        return out;
    };
    const auto indexNames = [](TZORLocalCursor& C) {
        QStringList out;
        const TZORIndexDefs* defs = C.GetIndexDefs();
        for (qint32 i = 0; i < defs->GetCount(); ++i) out << defs->GetIndexDef(i)->Name();
        return out;
    };
    // Held by pointer so that this cursor can be closed and opened again while the second one
    // stays open.
    auto first = std::make_unique<TOpenCursor>(session.get(), QStringLiteral("People"));
    FillPeople(*first);
    const QStringList fields = describe((*first)->FieldDefs());
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(describe((*first)->VisibleFieldDefs()), fields);
    {
        TOpenCursor second(session.get(), QStringLiteral("People"));
        EXPECT_EQ(describe(second->FieldDefs()), fields);
        // A projection renames and reorders only the projecting cursor's visible fields.
        second->ApplyProjection({QStringLiteral("Age"), QStringLiteral("Name")},
                                {QStringLiteral("Years"), QString()});
        // The projection puts Age first under its new name. The "#2" at the end still refers to
        // Age in the table's own list, where ID is 0 and Name is 1.
        EXPECT_EQ(describe(second->VisibleFieldDefs()).value(0).section(u' ', 0, 0), QStringLiteral("Years"));
        EXPECT_TRUE(describe(second->VisibleFieldDefs()).value(0).endsWith(QStringLiteral("#2")));
        EXPECT_EQ(describe((*first)->VisibleFieldDefs()), fields);
        EXPECT_EQ(describe(second->FieldDefs()), fields);
        EXPECT_EQ(second.Column(QStringLiteral("Years")), (QStringList{"40", "30", "30", "50", "60"}));

        // Inserting through one cursor and reading indexes through both.
        ASSERT_EQ(second.Insert({70, QStringLiteral("Eve")}), 0);
        // The values of the insert above follow the projected order, age first and then name. The
        // new row appears as 70 in the lists further down.
        EXPECT_EQ(indexNames(**first), (QStringList{"ByName", "ByID"}));
        TZORIndexDefs extra;
        second->AddIndex(AddIndex(extra, QStringLiteral("ByAge"), {QStringLiteral("Age")}));
        EXPECT_EQ(indexNames(*second), (QStringList{"ByName", "ByID", "ByAge"}));
        // An index belongs to the table, so the first cursor lists it too, although the second one
        // added it. The projection, in contrast, stayed with its own cursor.
        EXPECT_EQ(indexNames(**first), (QStringList{"ByName", "ByID", "ByAge"}));
        // The first cursor closes while the second stays open, and opens again.
        first.reset();
        EXPECT_EQ(describe(second->FieldDefs()), fields);
        first = std::make_unique<TOpenCursor>(session.get(), QStringLiteral("People"));
        EXPECT_EQ(describe((*first)->VisibleFieldDefs()), fields);
        EXPECT_EQ(first->Column(QStringLiteral("Age")), (QStringList{"40", "30", "30", "50", "60", "70"}));
        (*first)->SetIndexName(QStringLiteral("ByAge"));
        // In age order the names belong to 30, 30, 40, 50, 60 and 70; the two of age 30 follow
        // their record ids.
        EXPECT_EQ(first->Column(QStringLiteral("Name")), (QStringList{"Abe", "Bea", "Cleo", "Dan", "Abe", "Eve"}));
        (*first)->SetIndexName(QString());
        // The first cursor has just been switched away from ByAge, so no cursor is ordered by the
        // index when it goes.
        second->DeleteIndex(QStringLiteral("ByAge"));
    }
    // A field renamed through one cursor is the new name for the cursors opened after.
    (*first)->RenameField(QStringLiteral("Age"), QStringLiteral("Years"));
    TOpenCursor third(session.get(), QStringLiteral("People"));
    // The renamed field keeps its place, and the old name is no longer found, which gives -1.
    EXPECT_EQ(third->FieldDefs().GetDefNumberByName(QStringLiteral("Years")), 2);
    EXPECT_EQ(third->FieldDefs().GetDefNumberByName(QStringLiteral("Age")), -1);
    EXPECT_EQ(third.Column(QStringLiteral("Years")), (QStringList{"40", "30", "30", "50", "60", "70"}));
    EXPECT_EQ(indexNames(*third), (QStringList{"ByName", "ByID"}));
}

// ---- editing ------------------------------------------------------------------------------------

TEST_F(LocalCursorTest, EditPostDeleteInOneSession) {
    Connect();
    CreatePeople();
    TOpenCursor c(session.get(), QStringLiteral("People"));
    FillPeople(c);
    // The first record in stored order is Cleo, 40.
    ASSERT_TRUE(c.First());
    c.BeginEdit();
    ASSERT_EQ(c->ErrorCode(), 0);
    c.Set(QStringLiteral("Age"), 41);
    c->InternalPost(false);
    ASSERT_EQ(c->ErrorCode(), 0);
    // The record is read again, so the 41 compared below comes from the table and not from what
    // Set left in the buffer.
    ASSERT_TRUE(c.First());
    EXPECT_EQ(c.Get(QStringLiteral("Age")).toInt(), 41);
    c->InternalDelete();
    EXPECT_EQ(c->ErrorCode(), 0);
    EXPECT_EQ(c->GetRecordCount(), 4);
    // Neither the posted edit nor the deletion may leave a record lock behind.
    EXPECT_FALSE(c->IsRecordLocked());
}

// Two cursors of one session stand for two users: each sees what the other stored.
TEST_F(LocalCursorTest, ChangesByAnotherCursorAreReported) {
    Connect();
    CreatePeople();
    TOpenCursor a(session.get(), QStringLiteral("People"));
    TOpenCursor b(session.get(), QStringLiteral("People"));
    FillPeople(a);

    // b changes the record a shows, then a posts its own edit: -4, a keeps its typing.
    ASSERT_TRUE(a.First());
    ASSERT_TRUE(b.First());
    // The old record is copied by hand instead of through BeginEdit. That way a has what a post
    // compares against but starts no edit in the engine, and b can change the same record first.
    std::memcpy(a->FEditRecordBuffer, a->FCurrentRecordBuffer, size_t(a->RecordBufferSize()));
    a.Set(QStringLiteral("Age"), 99);
    b.BeginEdit();
    b.Set(QStringLiteral("Age"), 77);
    b->InternalPost(false);
    ASSERT_EQ(b->ErrorCode(), 0);
    a->InternalPost(false);
    EXPECT_EQ(a->ErrorCode(), -4);
    // A refused post must not overwrite the buffer, or the user's input would be lost.
    EXPECT_EQ(a.Get(QStringLiteral("Age")).toInt(), 99);
    // Deleting the stale record: -5.
    ASSERT_TRUE(a.First());
    ASSERT_TRUE(b.First());
    b.BeginEdit();
    b.Set(QStringLiteral("Age"), 78);
    b->InternalPost(false);
    // a still holds the record as it was before b stored 78, so the deletion is refused and the
    // newer version is kept.
    a->InternalDelete();
    EXPECT_EQ(a->ErrorCode(), -5);

    // b deletes the record a shows: a's post gives -6 and its delete -7.
    ASSERT_TRUE(a.First());
    ASSERT_TRUE(b.First());
    b->InternalDelete();
    ASSERT_EQ(b->ErrorCode(), 0);
    // a has not read again since b's deletion, so its buffer still shows the vanished record. The
    // failed post leaves it there for the deletion tried next.
    std::memcpy(a->FEditRecordBuffer, a->FCurrentRecordBuffer, size_t(a->RecordBufferSize()));
    a->InternalPost(false);
    EXPECT_EQ(a->ErrorCode(), -6);
    a->InternalDelete();
    EXPECT_EQ(a->ErrorCode(), -7);
}

TEST_F(LocalCursorTest, ConstraintFailureCarriesItsText) {
    Connect();
    CreatePeople(QStringLiteral("People"), true);
    TOpenCursor c(session.get(), QStringLiteral("People"));
    // 9 is below the minimum of 18. Insert returns -8 for a broken constraint, and the text of the
    // violation is kept in ErrorMessage.
    EXPECT_EQ(c.Insert({QVariant(), "Kid", 9}), -8);
    EXPECT_TRUE(c->ErrorMessage().startsWith(QStringLiteral("Constraint '$C_Check$People$Age' violated")))
        << c->ErrorMessage().toStdString();
    EXPECT_EQ(c->GetRecordCount(), 0);
    // The refused insert is still pending, so it is cancelled before the next record is begun.
    c->InternalCancel(true);
    EXPECT_EQ(c.Insert({QVariant(), "Ada", 36}), 0);
    EXPECT_EQ(c->GetRecordCount(), 1);
}

TEST_F(LocalCursorTest, OneWriterPerBlobField) {
    Connect();
    CreatePeople();
    TOpenCursor c(session.get(), QStringLiteral("People"));
    c->InternalInitRecord(c->FCurrentRecordBuffer, true);
    c.Set(QStringLiteral("Name"), QStringLiteral("Memo"));
    const qint32 note = c.No(QStringLiteral("Note"));
    TZORStream* writer = c->InternalCreateBlobStream(true, false, note, bomWrite, true);
    ASSERT_NE(writer, nullptr);
    // Read-write counts as writing, so it is refused while the first writer is open. A reader is
    // allowed beside it, which makes two streams; the refused one is not among them.
    EXPECT_EQ(NativeError([&] { c->InternalCreateBlobStream(true, false, note, bomReadWrite, true); }), 10115);
    EXPECT_NE(c->InternalCreateBlobStream(true, false, note, bomRead, true), nullptr);
    EXPECT_EQ(c->BLOBStreams().size(), 2u);
    // The length is given without the terminating zero: "a long note" has 11 characters.
    writer->Write("a long note", 11);
    c->InternalPost(true);
    ASSERT_EQ(c->ErrorCode(), 0);
    // Posting closed the writer, and closing a field closes every stream on it.
    EXPECT_TRUE(c->BLOBStreams().empty());
    ASSERT_TRUE(c.First());
    EXPECT_EQ(c->ReadWholeBlob(note, c->FCurrentRecordBuffer), QByteArray("a long note"));
    // There is no field 99, so closing its streams is an error and not a silent success.
    EXPECT_EQ(NativeError([&] { c->InternalCloseBLOB(99); }), 10118);
}

// A whole BLOB value read for a record keeps nothing cached for it afterwards, whichever way it was
// read: a small value from its page, a large one over its pages, none at all.
TEST_F(LocalCursorTest, ReadingAWholeBlobKeepsNothingCached) {
    Connect();
    CreatePeople();
    TOpenCursor c(session.get(), QStringLiteral("People"));
    const qint32 note = c.No(QStringLiteral("Note"));
    const QByteArray large(20000, 'x');
    const QByteArray notes[] = {QByteArray("a short note"), large, QByteArray()};
    for (const QByteArray& text : notes) {
        c->InternalInitRecord(c->FCurrentRecordBuffer, true);
        c.Set(QStringLiteral("Name"), QStringLiteral("N"));
        // An empty text opens no stream at all, so its record covers the case of a field without a
        // BLOB.
        if (!text.isEmpty()) {
            TZORStream* writer = c->InternalCreateBlobStream(true, false, note, bomWrite, true);
            ASSERT_NE(writer, nullptr);
            writer->Write(text.constData(), text.size());
        }
        c->InternalPost(true);
        ASSERT_EQ(c->ErrorCode(), 0);
    }
    // The cache count belongs to the BLOB manager, which is reached through the disk table's own
    // class.
    auto* disk = dynamic_cast<TZORDiskTableData*>(c->TableData());
    ASSERT_NE(disk, nullptr);
    ASSERT_TRUE(c.First());
    // Without an index the records come in the order they were inserted, so the n-th record has
    // the n-th text.
    for (const QByteArray& text : notes) {
        // Twice: a second read finds the field as the first left it.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(c->ReadWholeBlob(note, c->FCurrentRecordBuffer), text) << text.size() << " bytes";
            EXPECT_EQ(disk->BlobManager()->CacheCount(), 0) << text.size() << " bytes";
        }
        // The result is ignored: after the third record there is nothing left to step to, and the
        // loop ends as well.
        c.Next();
    }
}

// Another process holds an edit on the first record (and, after a failed post, keeps it); this one
// meets the record and table locks.
TEST_F(LocalCursorTest, LocksOfAnotherProcess) {
    Connect(true);
    CreatePeople(QStringLiteral("People"), true);
    {
        TOpenCursor c(session.get(), QStringLiteral("People"));
        FillPeople(c);
    }
    // The parent closes its session before the child is started, so no open database is carried
    // into the new process. Each side then connects for itself.
    session.reset();
    ResetZORLocalSession();
    // Made before Spawn, as both processes need the same channel. The letters keep them in step:
    // 'e' says the edit is held, 'c' asks for the cancel and confirms it, 't' does the same for
    // the transaction, and 'q' ends it.
    proctest::TChannel channel;
    // The child reports through its exit code. Each step returns a different number, so a failure
    // names its place, and 0 means it got to the end.
    pid_t child = proctest::Spawn([&] {
        auto own = NewSession(db(), true);
        own->SetConnected(true);
        TOpenCursor c(own.get(), QStringLiteral("People"));
        if (!c.First()) return 2;
        c.BeginEdit();
        if (c->ErrorCode() != 0) return 3;
        // A post that breaks the check keeps the edit's locks.
        c.Set(QStringLiteral("Age"), 5);
        // 5 is below the minimum age of 18, so this post must give -8; the edit goes on with its
        // locks held.
        c->InternalPost(false);
        if (c->ErrorCode() != -8) return 4;
        channel.ToParent('e');
        if (channel.FromParent() != 'c') return 5;
        c->InternalCancel(false);
        channel.ToParent('c');
        // Inside a transaction an edit's table lock excludes the others' edits until it ends.
        if (channel.FromParent() != 't') return 6;
        own->StartTransaction();
        // The child moves to the second record while the parent will try the first. What stops the
        // parent is then the table lock, not a record lock.
        if (!c.Next()) return 7;
        c.BeginEdit();
        if (c->ErrorCode() != 0) return 8;
        channel.ToParent('t');
        if (channel.FromParent() != 'q') return 9;
        own->Rollback();
        return 0;
    });
    proctest::TChildGuard guard(child);
    // Waiting here makes sure that the child holds its locks before the parent looks for them.
    ASSERT_EQ(channel.FromChild(), 'e');

    Connect(true);
    TOpenCursor c(session.get(), QStringLiteral("People"));
    ASSERT_TRUE(c.First());
    EXPECT_TRUE(c->IsRecordLocked());
    c.BeginEdit();
    // -12 is the outcome for a record locked elsewhere, both when editing and when deleting.
    EXPECT_EQ(c->ErrorCode(), -12);
    c->InternalDelete();
    EXPECT_EQ(c->ErrorCode(), -12);
    EXPECT_EQ(c->GetRecordCount(), 5);
    // Another record is free.
    ASSERT_TRUE(c.Next());
    EXPECT_FALSE(c->IsRecordLocked());
    // The child's lock covers one record, so an edit of the second goes through and can be posted
    // meanwhile.
    c.BeginEdit();
    EXPECT_EQ(c->ErrorCode(), 0);
    c.Set(QStringLiteral("Age"), 31);
    c->InternalPost(false);
    EXPECT_EQ(c->ErrorCode(), 0);

    channel.ToChild('c');
    // The child answers after its cancel has returned; without this wait the parent might still
    // find the lock.
    ASSERT_EQ(channel.FromChild(), 'c');
    ASSERT_TRUE(c.First());
    EXPECT_FALSE(c->IsRecordLocked());
    c.BeginEdit();
    ASSERT_EQ(c->ErrorCode(), 0);
    c.Set(QStringLiteral("Age"), 44);
    c->InternalPost(false);
    EXPECT_EQ(c->ErrorCode(), 0);

    channel.ToChild('t');
    ASSERT_EQ(channel.FromChild(), 't');
    ASSERT_TRUE(c.First());
    c.BeginEdit();
    // The record itself is free this time, so the code is -13 for the table and not -12 for the
    // record.
    EXPECT_EQ(c->ErrorCode(), -13);
    channel.ToChild('q');
    // The child has rolled back and passed all its steps if it ends with 0.
    EXPECT_EQ(proctest::Wait(child), 0);
}

// The engine's own databases, reached by sessions of their names.
class EngineDatabasesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetZORLocalSession(); }
    // The engine is stopped before the default session is reset, so the next test starts with
    // neither.
    void TearDown() override {
        ZORStopEngine();
        ResetZORLocalSession();
    }
    // The database is chosen by its name alone, with no file path involved.
    static std::unique_ptr<TZORLocalSession> Named(const QString& Name) {
        auto s = std::make_unique<TZORLocalSession>();
        s->SetDatabaseName(Name);
        s->SetSessionName(QStringLiteral("Default"));
        s->SetConnected(true);
        return s;
    }
    static void CreateScores(TZORLocalSession* Session) {
        TZORFieldDefs fields;
        AddField(fields, QStringLiteral("ID"), aftAutoIncInteger);
        AddField(fields, QStringLiteral("Score"), aftInteger);
        TZORLocalCursor cursor;
        cursor.SetSession(Session);
        cursor.SetTableName(QStringLiteral("Scores"));
        cursor.CreateTable(&fields, nullptr, nullptr);
    }
};

TEST_F(EngineDatabasesTest, StartUpRegistersMemoryAndTemp) {
    ZORStartEngine();
    QStringList names;
    {
        // The list is shared, so its mutex is held for the whole walk and released at the end of
        // the block, before the comparisons.
        std::lock_guard<std::recursive_mutex> hold(DBDataList().Mutex());
        for (const auto& data : DBDataList().Items()) names << data->DatabaseName();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("MEMORY"), QStringLiteral("TEMP")}));
    EXPECT_EQ(ZORDefaultSession()->SessionName(), QStringLiteral("Default"));
}

TEST_F(EngineDatabasesTest, MemoryTablesThroughTheCursor) {
    auto memory = Named(QStringLiteral("MEMORY"));
    ASSERT_NE(memory->DatabaseData(), nullptr);
    EXPECT_EQ(memory->DatabaseData()->DatabaseName(), QStringLiteral("MEMORY"));
    {
        TZORLocalCursor missing;
        missing.SetSession(memory.get());
        missing.SetTableName(QStringLiteral("Scores"));
        // Opening does not create a missing table, not even in memory.
        EXPECT_EQ(NativeError([&] { missing.OpenTableByFieldDefs(nullptr, nullptr, nullptr); }), 10028);
    }
    CreateScores(memory.get());
    TOpenCursor c(memory.get(), QStringLiteral("Scores"));
    // The scores are 0 to 50 in slots 0 to 5.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(c.Insert({QVariant(), i * 10}), 0);
    // Slots 3 and 4 go (record numbers count from 1, so both are record 4 when deleted); record
    // number 4 is then the record in slot 5.
    for (int pass = 0; pass < 2; ++pass) {
        // SetRecNo just places the cursor; the read of the current record fills the buffer that
        // InternalDelete works from. The first pass removes score 30 and the second 40, which has
        // moved up to number 4.
        c->SetRecNo(4);
        ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
        c->InternalDelete();
        ASSERT_EQ(c->ErrorCode(), 0);
    }
    EXPECT_EQ(c->GetRecordCount(), 4);
    c->SetRecNo(4);
    ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(c.Get(QStringLiteral("Score")).toInt(), 50);
    c->ActivateFilters(QStringLiteral("Score >= 20"), false, false);
    // The scores left are 0, 10, 20 and 50, and the filter keeps the last two. Removed slots must
    // not reappear under a filter.
    EXPECT_EQ(c.Column(QStringLiteral("Score")), (QStringList{"20", "50"}));
    EXPECT_EQ(c->GetRecordCount(), 2);
}

TEST_F(EngineDatabasesTest, TemporaryTablesOnlyGrow) {
    auto temp = Named(QStringLiteral("TEMP"));
    CreateScores(temp.get());
    TOpenCursor c(temp.get(), QStringLiteral("Scores"));
    ASSERT_EQ(c.Insert({QVariant(), 7}), 0);
    ASSERT_TRUE(c.First());
    c.BeginEdit();
    // Records can be added to a temporary table but not changed: an edit gives -9 and a deletion
    // -10, and the record stays.
    EXPECT_EQ(c->ErrorCode(), -9);
    c->InternalDelete();
    EXPECT_EQ(c->ErrorCode(), -10);
    EXPECT_EQ(c->GetRecordCount(), 1);
}

// A cursor that makes a temporary table stays open on it, and a cursor asked to delete its table
// on closing deletes it then: not while another cursor still reads the table, never when closed
// without being asked. A making that fails leaves no table; a name already taken is made anew.
TEST_F(EngineDatabasesTest, ACursorMakesItsTemporaryTableAndDeletesItWhenClosing) {
    auto temp = Named(QStringLiteral("TEMP"));
    // Asks the database for its tables afresh on each call, so the checks see the state at that
    // moment. Sorting removes any dependence on the list's order.
    const auto tables = [&] {
        QStringList names;
        temp->DatabaseData()->GetTablesList(names);
        names.sort();
        return names;
    };
    TZORFieldDefs fields;
    AddField(fields, QStringLiteral("ID"), aftInteger);
    AddField(fields, QStringLiteral("Score"), aftInteger);
    // Leaves Cursor open on the new table, unlike CreateTable in CreateScores, after which a
    // separate cursor is opened. It raises an error when the table cannot be made.
    const auto make = [&](TZORLocalCursor& Cursor, const QString& Name, TZORFieldDefs* Fields) {
        Cursor.SetSession(temp.get());
        Cursor.SetTableName(Name);
        Cursor.CreateAndOpenTable(Fields, nullptr, nullptr);
    };
    {
        TZORLocalCursor maker;
        make(maker, QStringLiteral("Made"), &fields);
        EXPECT_TRUE(maker.IsOpen());
        EXPECT_EQ(tables(), QStringList{QStringLiteral("Made")});
        maker.InternalInitFieldDefs();
        EXPECT_EQ(maker.FieldDefs().GetCount(), 2);
        {
            TOpenCursor reader(temp.get(), QStringLiteral("Made"));
            ASSERT_EQ(reader.Insert({1, 10}), 0);
            maker.SetDeleteTableOnClose(true);
            maker.CloseTable();
            // The reader still has it: it stays, as a deletion would be refused now.
            EXPECT_EQ(tables(), QStringList{QStringLiteral("Made")});
            ASSERT_TRUE(reader.First());
            EXPECT_EQ(reader.Get(QStringLiteral("Score")).toInt(), 10);
        }
        // Closing the reader deletes nothing either: the wish belonged to the maker, and it is not
        // passed on to the last cursor.
        EXPECT_EQ(tables(), QStringList{QStringLiteral("Made")});
        // Opened again, the cursor no longer deletes the table when it closes.
        maker.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        // The request was used up by the earlier close, even though the table survived it.
        maker.CloseTable();
        EXPECT_EQ(tables(), QStringList{QStringLiteral("Made")});
        maker.DeleteTable();
        EXPECT_TRUE(tables().isEmpty());
    }
    {
        TZORLocalCursor alone;
        make(alone, QStringLiteral("Alone"), &fields);
        alone.SetDeleteTableOnClose(true);
        alone.CloseTable();
        EXPECT_TRUE(tables().isEmpty());
    }
    {
        TZORLocalCursor alone;
        make(alone, QStringLiteral("Dropped"), &fields);
        // No CloseTable follows, so the cursor's destructor at the end of the block has to close
        // the table and delete it.
        alone.SetDeleteTableOnClose(true);
    }
    EXPECT_TRUE(tables().isEmpty()) << "deleted by the cursor's destruction";
    {
        TZORFieldDefs none;
        TZORLocalCursor failing;
        // A table without fields is refused, and neither an open cursor nor a table name may
        // remain from the attempt.
        EXPECT_EQ(NativeError([&] { make(failing, QStringLiteral("NoFields"), &none); }), 10132);
        EXPECT_FALSE(failing.IsOpen());
        EXPECT_TRUE(tables().isEmpty());
    }
    CreateScores(temp.get());
    {
        TOpenCursor old(temp.get(), QStringLiteral("Scores"));
        ASSERT_EQ(old.Insert({QVariant(), 5}), 0);
    }
    TZORLocalCursor again;
    // Scores exists with one record and an autoincrement ID. Making it again must put the new
    // definitions and an empty table in its place, hence the count of 0 below.
    make(again, QStringLiteral("Scores"), &fields);
    EXPECT_TRUE(again.IsOpen());
    again.InternalInitFieldDefs();
    EXPECT_EQ(again.GetRecordCount(), 0);
    EXPECT_EQ(again.FieldDefs().GetDefNumberByName(QStringLiteral("ID")), 0);
    again.SetDeleteTableOnClose(true);
    again.CloseTable();
    EXPECT_TRUE(tables().isEmpty());
}

TEST_F(EngineDatabasesTest, AnEmptiedTemporaryTableTakesBlobsAgain) {
    auto temp = Named(QStringLiteral("TEMP"));
    TZORFieldDefs fields;
    AddField(fields, QStringLiteral("Note"), aftMemo);
    TZORLocalCursor maker;
    maker.SetSession(temp.get());
    maker.SetTableName(QStringLiteral("Notes"));
    maker.CreateTable(&fields, nullptr, nullptr);
    // Opens a cursor of its own for each call and closes it on return, so none is in the way when
    // the table is emptied. The lambda returns a value, so failures come back as texts that cannot
    // match the expected note.
    const auto addNote = [&](const QByteArray& Text) {
        TOpenCursor c(temp.get(), QStringLiteral("Notes"));
        c->InternalInitRecord(c->FCurrentRecordBuffer, true);
        TZORStream* stream = c->InternalCreateBlobStream(true, false, 0, bomWrite, true);
        if (!stream) return QByteArray("no stream");
        stream->Write(Text.constData(), Text.size());
        c->InternalPost(true);
        if (c->ErrorCode() != 0) return QByteArray("not posted");
        // The table holds a single record here, as it is emptied between the two calls, so the
        // first record is the one just posted.
        c.First();
        return c->ReadWholeBlob(0, c->FCurrentRecordBuffer);
    };
    EXPECT_EQ(addNote("first"), QByteArray("first"));
    // Emptying must leave the BLOB storage ready for use, so that the second note can be written
    // and read back like the first.
    maker.EmptyTable();
    EXPECT_EQ(addNote("second"), QByteArray("second"));
}

}  // namespace

}  // namespace local_cursor_test
