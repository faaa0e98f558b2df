/*
 * Checks what the engine's base classes do by themselves: cursors, sessions, scan conditions,
 * table and database data, and index definitions. Thin subclasses fill in the virtual operations
 * with empty bodies, fixed answers or Unused(), so the results come from the base code. The cursor
 * tests share a fixture that lays out four fields, projects them and allocates one record; values
 * then go in and out of that record by physical or visible field number. The table tests reach
 * tables through a database object that creates them on demand and owns them, and they reset the
 * engine afterwards. Refused calls are compared by error number through NativeError.
 */
#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/expr/ZORScanConditions.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/storage/ZORPageManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace engine_contracts_test {

namespace {

using enginetest::NativeError;
using enginetest::Unused;

// A cursor whose table operations are out of reach: only the base's own work can run, and
// InternalInitRecord marks every field null as an implementation would.
class TTestCursor : public enginetest::TStubCursor {
public:
    // Only the null flags are written. The value bytes keep what they held, so a test that needs
    // zeroes relies on the allocation or writes them itself.
    void InternalInitRecord(char* RecordBuffer, bool) override {
        for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) SetNullFlag(true, i, RecordBuffer);
    }
};

// Size counts characters without the terminator: a varchar(10) takes 11 bytes in the record and a
// wide varchar(4) takes 10. No offset is worked out here, so RecalcFieldOffsets must follow the
// last field added, and no object id is set either.
TZORFieldDef* AddField(TZORFieldDefs& Defs, const char* Name, TZORAdvancedFieldType Type, qint32 Size) {
    TZORFieldDef* def = Defs.AddCreated();
    def->SetName(QString::fromLatin1(Name));
    def->SetFieldDefDataType(Type, Size);
    return def;
}

// ID integer, NAME varchar(10), WNAME wide varchar(4), CODE varchar(3), with every field visible
// and a zeroed current record whose fields are all null.
class CursorTest : public ::testing::Test {
protected:
    // The order matters: the offsets come from the complete field list, the buffer size from the
    // offsets, and the allocation from the buffer size. A field added after this would not fit the
    // record already allocated.
    void SetUp() override {
        AddField(cursor.FFieldDefs, "ID", aftInteger, 0);
        AddField(cursor.FFieldDefs, "NAME", aftString, 10);
        AddField(cursor.FFieldDefs, "WNAME", aftWideString, 4);
        AddField(cursor.FFieldDefs, "CODE", aftString, 3);
        cursor.FFieldDefs.RecalcFieldOffsets();
        cursor.FRecordBufferSize = cursor.FieldDefs().GetMemoryRecordBufferSize();
        cursor.FKeyBufferSize = cursor.RecordBufferSize();
        // An empty alias shows a field under its own name. With all four fields projected in
        // order, visible and physical numbers are equal until a test applies another projection.
        cursor.ApplyProjection({"ID", "NAME", "WNAME", "CODE"}, {"", "", "", ""});
        cursor.FCurrentRecordBuffer = cursor.AllocateRecordBuffer();
        cursor.InternalInitRecord(cursor.FCurrentRecordBuffer, false);
    }
    void TearDown() override { cursor.FreeRecordBuffer(cursor.FCurrentRecordBuffer); }

    // Takes a physical field number, not a visible one, and points straight into the current
    // record. It looks at no null flag, so tests can see the bytes left behind in a null field.
    char* Field(int No) { return cursor.FCurrentRecordBuffer + cursor.FieldDefs().GetDef(No)->MemoryOffset(); }

    // The test framework builds a new fixture for each test, so projections, renames and indexes
    // made on this cursor do not carry over to the next one.
    TTestCursor cursor;
};

QStringList VisibleNames(const TZORCursor& Cursor) {
    QStringList names;
    for (qint32 i = 0; i < Cursor.VisibleFieldDefs().GetCount(); ++i)
        names << Cursor.VisibleFieldDefs().GetDef(i)->Name();
    return names;
}

// A taken alias gets an underscore and a number, and names are compared without regard to case.
// For the aliases X, x, X the first stays X, the second becomes x_1 in its own case, and the third
// becomes X_2 because 1 is used up. An empty alias shows the name as the field defines it, so
// asking for Name gives NAME. The references are physical numbers: code, id, name are 3, 0, 1.
TEST_F(CursorTest, ProjectionNamesAliasesUniquely) {
    struct Case {
        QStringList names, aliases, expected;
        QList<qint32> references;
    } cases[] = {
        {{"Name", "Name"}, {"N", "N"}, {"N", "N_1"}, {1, 1}},
        {{"Name"}, {""}, {"NAME"}, {1}},
        {{"code", "id", "name"}, {"X", "x", "X"}, {"X", "x_1", "X_2"}, {3, 0, 1}},
        // An alias may not take the name a field already shows.
        {{"ID", "NAME"}, {"", "id"}, {"ID", "id_1"}, {0, 1}},
    };
    // The same cursor serves all cases, which works because each projection replaces the one
    // before instead of adding to it.
    for (const Case& c : cases) {
        cursor.ApplyProjection(c.names, c.aliases);
        EXPECT_EQ(VisibleNames(cursor), c.expected) << c.names.join(',').toStdString();
        for (qint32 i = 0; i < c.references.size(); ++i)
            EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(i)->FieldNoReference(), c.references[i]);
    }
    // The copies carry the layout of their physical fields.
    EXPECT_EQ(cursor.VisibleFieldDefs().GetDef(1)->MemoryOffset(), cursor.FieldDefs().GetDef(1)->MemoryOffset());
}

// The three refusals are a different number of names and aliases, an empty list, and an unknown
// field. In the last call ID is appended before NOPE fails and NAME is never reached, so a failed
// projection leaves neither the old four fields nor the requested three, but just ID. A caller
// that catches the error must project again.
TEST_F(CursorTest, ProjectionErrorsKeepWhatWasAppended) {
    EXPECT_EQ(NativeError([&] { cursor.ApplyProjection({"ID"}, {}); }), 10321);
    EXPECT_EQ(NativeError([&] { cursor.ApplyProjection({}, {}); }), 10322);
    EXPECT_EQ(NativeError([&] { cursor.ApplyProjection({"ID", "NOPE", "NAME"}, {"", "", ""}); }), 10323);
    EXPECT_EQ(VisibleNames(cursor), QStringList{"ID"});
}

TEST_F(CursorTest, FieldValuesTravelThroughTheRecordBuffer) {
    TZORVariant value;
    value.SetDataAsAnsiString("abc");
    // The last argument tells how the number is read: false takes it as a visible field, true as a
    // physical one. Storing also clears the null flag and changes the type of the caller's own
    // variant to that of the field.
    cursor.SetFieldValue(&value, 1, false);
    EXPECT_EQ(value.DataType(), bftVarchar);
    EXPECT_FALSE(CheckNullFlag(1, cursor.FCurrentRecordBuffer));
    EXPECT_STREQ(Field(1), "abc");

    // The value itself is cast to the field's type.
    TZORVariant number;
    number.SetDataAsAnsiString("42");
    // The text 42 becomes a 32-bit integer in the variant that was passed in, so a caller that
    // still needs the original text has to keep a copy.
    cursor.SetFieldValue(&number, 0, true);
    EXPECT_EQ(number.DataType(), bftSignedInt32);
    TZORVariant read;
    cursor.GetFieldValue(&read, 0, false);
    EXPECT_EQ(read.GetDataAsSignedInt32(), 42);

    // Through an alias, the visible number maps to its physical field.
    cursor.ApplyProjection({"NAME"}, {"N"});
    TZORVariant viaAlias;
    // Visible number 0 now leads to NAME, physical number 1, and finds the text stored earlier: a
    // projection changes the numbering, not the record.
    cursor.GetFieldValue(&viaAlias, 0, false);
    EXPECT_EQ(viaAlias.GetDataAsAnsiString(), QByteArray("abc"));
}

TEST_F(CursorTest, NullsAndOverlongValues) {
    TZORVariant value;
    value.SetDataAsAnsiString("ab");
    cursor.SetFieldValue(&value, 3, true);
    // A null value sets the flag and leaves the bytes alone.
    TZORVariant null;
    cursor.SetFieldValue(&null, 3, true);
    EXPECT_TRUE(CheckNullFlag(3, cursor.FCurrentRecordBuffer));
    EXPECT_STREQ(Field(3), "ab");
    // Reading a null field gives null without looking at its bytes.
    TZORVariant read;
    // The variant starts with a value so that the check proves the read made it null, rather than
    // finding it null from the start.
    read.SetDataAsSignedInt32(7);
    cursor.GetFieldValue(&read, 3, true);
    EXPECT_TRUE(read.GetIsNull());

    // An empty text is stored as null.
    cursor.SetFieldValue(&value, 3, true);
    // The field was filled again just before this, so the null flag seen below can come only from
    // storing the empty text.
    TZORVariant empty;
    empty.SetDataAsAnsiString("");
    cursor.SetFieldValue(&empty, 3, true);
    EXPECT_TRUE(CheckNullFlag(3, cursor.FCurrentRecordBuffer));

    // CODE holds three characters and its terminator.
    TZORVariant tooLong;
    tooLong.SetDataAsAnsiString("abcdef");
    // The field is made null first so that a failed store can be told from a partial one: after
    // the error the flag must still be set, which shows that the length is checked before the flag
    // is cleared.
    cursor.SetFieldValue(&null, 3, true);
    EXPECT_EQ(NativeError([&] { cursor.SetFieldValue(&tooLong, 3, true); }), 20056);
    EXPECT_TRUE(CheckNullFlag(3, cursor.FCurrentRecordBuffer));
}

// With only ID projected, physical numbers run from 0 to 3 and the only visible number is 0.
// Number 1 is therefore refused as a visible field though it would pass as a physical one. Reading
// and writing, and the two kinds of number, each report their own error, so the four codes must
// stay apart.
TEST_F(CursorTest, FieldNumbersAreChecked) {
    cursor.ApplyProjection({"ID"}, {""});
    TZORVariant v;
    v.SetDataAsSignedInt32(1);
    struct Case {
        std::function<void()> call;
        int code;
    } cases[] = {
        {[&] { cursor.GetFieldValue(&v, 4, true); }, 20191},
        {[&] { cursor.GetFieldValue(&v, 1, false); }, 10317},
        {[&] { cursor.GetFieldValue(&v, -1, false); }, 10317},
        {[&] { cursor.SetFieldValue(&v, 4, true); }, 20192},
        {[&] { cursor.SetFieldValue(&v, 1, false); }, 20193},
    };
    for (const Case& c : cases) EXPECT_EQ(NativeError(c.call), c.code);
}

TEST_F(CursorTest, StringGarbageIsCleared) {
    // Fill every byte, then store short values over it.
    std::memset(cursor.FCurrentRecordBuffer + 1, 'x', size_t(cursor.RecordBufferSize() - 1));
    // The fill began at the second byte because the first holds the null flags of the four fields,
    // all still set by the fixture. Clearing three of them leaves CODE as the one null field.
    SetNullFlag(false, 0, cursor.FCurrentRecordBuffer);
    SetNullFlag(false, 1, cursor.FCurrentRecordBuffer);
    SetNullFlag(false, 2, cursor.FCurrentRecordBuffer);
    std::memcpy(Field(1), "abc", 4);
    const char16_t wide[] = u"hi";
    // Six bytes are two wide characters and the wide terminator. Without the terminator the end of
    // the text would be lost in the filler.
    std::memcpy(Field(2), wide, 6);
    // CODE stays null.
    cursor.ClearStringFieldsGarbage(cursor.FCurrentRecordBuffer);

    EXPECT_EQ(QByteArray(Field(0), 4), QByteArray(4, 'x'));  // numbers are not touched
    // The field takes 11 bytes, ten characters and a terminator: three stay and the eight after
    // them are zeroed.
    EXPECT_EQ(QByteArray(Field(1), 11), QByteArray("abc", 3) + QByteArray(8, '\0'));
    // Four wide characters and a terminator make 10 bytes: four hold the text and the other six
    // are zeroed.
    EXPECT_EQ(QByteArray(Field(2), 10),
              QByteArray(reinterpret_cast<const char*>(wide), 4) + QByteArray(6, '\0'));
    // A null text field has no content worth keeping, so all of its 4 bytes are cleared.
    EXPECT_EQ(QByteArray(Field(3), 4), QByteArray(4, '\0'));
}

TEST_F(CursorTest, IndexNameRenameAndPositions) {
    TZORIndexDef* idx = cursor.FIndexDefs.AddCreated();
    idx->SetName("BY_NAME");
    idx->SetObjectID(17);
    // The lookup ignores case, and the index found supplies its object id, 17, as the cursor's
    // index id.
    cursor.SetIndexName("by_name");
    EXPECT_EQ(cursor.IndexID(), 17);
    EXPECT_TRUE(cursor.IsIndexApplied());
    // An unknown name raises no error. The cursor keeps the name but its id becomes -1, so callers
    // must ask IsIndexApplied rather than look for a name.
    cursor.SetIndexName("MISSING");
    EXPECT_EQ(cursor.IndexName(), "MISSING");
    EXPECT_EQ(cursor.IndexID(), -1);
    EXPECT_FALSE(cursor.IsIndexApplied());

    EXPECT_EQ(NativeError([&] { cursor.RenameField("NOPE", "X"); }), 30345);
    // The new name clashes with the field ID although the case differs. The next rename passes
    // because the only field of that name is the one being renamed.
    EXPECT_EQ(NativeError([&] { cursor.RenameField("name", "id"); }), 30346);
    cursor.RenameField("name", "Name");  // a change of case only
    EXPECT_EQ(cursor.FieldDefs().GetDef(1)->Name(), "Name");
    // A name longer than 255 characters is cut to that length without an error.
    cursor.RenameField("Name", QString(300, 'z'));
    EXPECT_EQ(cursor.FieldDefs().GetDef(1)->Name().size(), 255);

    cursor.CurrentRecordID = {123456, 65535};
    cursor.LastPosition = true;
    char* pos = cursor.SavePosition();
    EXPECT_EQ(MemoryManager().GetMemoryBufferSize(pos), 8);
    // Every saved value is changed before the restore, both flags included, so a restore that left
    // one out would show.
    cursor.CurrentRecordID = {1, 1};
    cursor.LastPosition = false;
    cursor.FirstPosition = true;
    cursor.RestorePosition(pos);
    // Freeing takes the pointer by reference and sets it to null, so a saved position cannot be
    // used again by mistake.
    cursor.FreePosition(pos);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(cursor.CurrentRecordID.PageNo, 123456);
    EXPECT_EQ(cursor.CurrentRecordID.PageItemNo, 65535);
    EXPECT_FALSE(cursor.FirstPosition);
    EXPECT_TRUE(cursor.LastPosition);
}

TEST_F(CursorTest, RangesFiltersAndBuffers) {
    EXPECT_FALSE(cursor.IsViewRestricted());
    char start[4] = {}, end[4] = {};
    // The range compares one field at the start and two at the end, and leaves out the start key
    // itself. The buffers are local arrays, so the cursor must not free them.
    cursor.ApplyRange(start, end, 1, 2, true, false);
    EXPECT_TRUE(cursor.IsRangeApplied());
    EXPECT_TRUE(cursor.IsViewRestricted());
    EXPECT_EQ(cursor.RangeEndKeyFieldCount(), 2);
    EXPECT_TRUE(cursor.RangeStartExclusive());
    cursor.ResetRange();
    EXPECT_FALSE(cursor.IsRangeApplied());

    cursor.FFilterRecord = [](TZORCursor*) { return true; };
    EXPECT_TRUE(cursor.IsFilterApplied());
    // The range is already reset and the filter is removed here, so the restricted view below is
    // due to the distinct field count alone.
    cursor.SetFilterRecord(nullptr);
    cursor.SetDistinctFieldCount(1);
    EXPECT_TRUE(cursor.IsViewRestricted());

    char* key = cursor.AllocateKeyRecordBuffer();
    // The filler makes the initialisation visible: afterwards the flag of the last field must be
    // set and the last byte of the buffer must be zero.
    std::memset(key, 0x5A, size_t(cursor.KeyBufferSize()));
    cursor.InternalInitKeyBuffer(key);
    EXPECT_TRUE(CheckNullFlag(3, key));
    EXPECT_EQ(key[cursor.KeyBufferSize() - 1], 0);
    cursor.FreeRecordBuffer(key);
    EXPECT_EQ(key, nullptr);
}

// ---- session ------------------------------------------------------------------------------------

class TTestSession : public TZORBaseSession {
public:
    bool GetConnected() override { return false; }
    void SetConnected(bool) override {}
    bool GetSuppressDBHeaderErrors() override { return false; }
    void SetSuppressDBHeaderErrors(bool) override {}
    void CreateDatabase() override {}
    void DeleteDatabase() override {}
    void RenameDatabase(const QString&) override {}
    void GetTablesList(QStringList&) override {}
    bool TableExists(const QString&) override { return false; }
    void StartTransaction() override {}
    void Commit(bool) override {}
    void Rollback() override {}
    void FlushBuffers() override {}
};

// The session takes over the objects it is given, so the test deletes none of them. An object with
// an id replaces the one with the same id: after 5, 6 and 5 again there are two, and 5 holds the
// later value 11.
TEST(SessionTest, NamedObjectsReplaceByIdentity) {
    TTestSession session;
    EXPECT_EQ(session.SessionID(), -1);
    EXPECT_FALSE(session.InTransaction());

    session.SetObject(new TZORSessionNamedObjectSequenceValue(5, 10));
    session.SetObject(new TZORSessionNamedObjectSequenceValue(6, 20));
    session.SetObject(new TZORSessionNamedObjectSequenceValue(5, 11));  // same id replaces
    ASSERT_EQ(session.NamedObjectCount(), 2);
    auto* seq = dynamic_cast<TZORSessionNamedObjectSequenceValue*>(session.GetObjectByID(5));
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->Value(), 11);

    // Without an id, the name is the identity, compared without regard to case.
    auto* named = new TZORSessionNamedObject(-1);
    // The id -1 means that the object has none. After the object named COUNTER is stored this
    // pointer must not be used, since the session has replaced its object.
    named->SetName("Counter");
    session.SetObject(named);
    auto* renamed = new TZORSessionNamedObject(-1);
    renamed->SetName("COUNTER");
    session.SetObject(renamed);
    EXPECT_EQ(session.NamedObjectCount(), 3);
    EXPECT_EQ(session.GetObjectByName("counter"), renamed);

    // Storing an object already held keeps it alive.
    session.SetObject(renamed);
    EXPECT_EQ(session.GetObjectByName("Counter"), renamed);

    session.DeleteObject(6);
    // Deleting an id that is not there does nothing, so the count falls from three to two, not to
    // one.
    session.DeleteObject(99);
    EXPECT_EQ(session.GetObjectByID(6), nullptr);
    EXPECT_EQ(session.NamedObjectCount(), 2);
}

// ---- scan conditions ----------------------------------------------------------------------------

TEST(ScanConditionTest, AssignOwnsACopyOfTheKey) {
    char external[4] = {1, 2, 3, 4};
    auto source = std::make_unique<TZORScanSearchCondition>(true);
    source->LendKeyRecordBuffer(external, 4);
    source->AddKeyColumn(nullptr, nullptr);
    source->SetIndexID(3);
    source->SetCondition(scGreaterEqual);
    source->SetPartialCompare(true);

    TZORScanSearchConditionArray array;
    // The array stores a copy and returns it. Although the source only borrowed its key, the copy
    // has a buffer of its own with the same bytes, so it does not depend on how long the lender's
    // buffer lives.
    TZORScanSearchCondition* copy = array.AddCondition(source.get());
    EXPECT_FALSE(copy->ExternalKeyRecordBuffer());
    ASSERT_NE(copy->KeyRecordBuffer(), external);
    EXPECT_EQ(QByteArray(copy->KeyRecordBuffer(), 4), QByteArray(external, 4));
    EXPECT_EQ(copy->Condition(), scGreaterEqual);
    EXPECT_TRUE(copy->PartialCompare());
    EXPECT_EQ(copy->ParentExpressions().size(), 1u);
    array.Delete(0);  // frees the copy only
    source.reset();   // the external buffer is not the condition's to free
    EXPECT_EQ(external[3], 4);

    // A condition for which no index was set is refused. The array was emptied above and must
    // still be empty after the refusal, so deleting item 0 fails as well.
    TZORScanSearchCondition none;
    EXPECT_EQ(NativeError([&] { array.AddCondition(&none); }), 10388);
    EXPECT_EQ(NativeError([&] { array.Delete(0); }), 10413);
}

TEST(ScanConditionTest, RemovingUnusedDerivedConditionsKeepsTheChosenOnes) {
    TZORScanSearchConditionArray array;
    // 0 expression, 1 derived, 2 derived (chosen start), 3 index, 4 derived, 5 derived (chosen end)
    for (int i = 0; i < 6; ++i) {
        // The condition lives for one round of the loop only, which is enough because the array
        // copies it. The index ids 100 to 105 let the survivors be recognised after they move.
        TZORScanSearchCondition c;
        c.SetIndexID(100 + i);
        c.SetCreatedFromExpression(i == 1 || i == 2 || i == 4 || i == 5);
        array.AddCondition(&c);
    }
    qint32 start = 2, end = 5;
    // Items 1 and 4 are derived but not chosen, so they go, leaving 100, 102, 103 and 105. Both
    // positions are passed by reference and follow their conditions: start moves from 2 to 1 and
    // end from 5 to 3.
    array.RemoveUnusedConditionsCreatedFromExpressions(start, end);
    ASSERT_EQ(array.Count(), 4);
    EXPECT_EQ(array.Items()[start]->IndexID(), 102);
    EXPECT_EQ(array.Items()[end]->IndexID(), 105);

    // Position 1 now holds 102. The derived 105 is no longer named by either argument and is
    // removed, while 100 and 103 stay because they are not derived. Nothing before 102 goes, so
    // its position remains 1.
    qint32 none = -1, only = 1;  // -1 names no condition
    array.RemoveUnusedConditionsCreatedFromExpressions(none, only);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(array.Count(), 3);
    EXPECT_EQ(array.Items()[only]->IndexID(), 102);
}

// ---- table and database data --------------------------------------------------------------------

class TTestTableData : public enginetest::TStubTableData {
public:
    using TStubTableData::TStubTableData;
};

class TTestDatabaseData : public TZORDatabaseData {
public:
    // The database takes ownership of the new table and the caller gets a plain pointer. The
    // counter lets a test tell a table that was found from one that was made.
    TZORTableData* CreateTableData(TZORCursor* Cursor) override {
        auto table = std::make_unique<TTestTableData>(this);
        table->FTableName = Cursor->TableName();
        ++Created;
        return AddTableData(std::move(table));
    }
    // Ids start at 1 and rise by one in each database object, so tests can state the ids they
    // expect.
    qint32 GetNewObjectId() override { return ++LastId; }

    int Created = 0;
    qint32 LastId = 0;
};

class TableDataTest : public ::testing::Test {
protected:
    // Runs after the test's own databases and cursors are destroyed, so engine-wide state is reset
    // only when they no longer use it.
    void TearDown() override { ResetZORBaseEngine(); }
};

TEST_F(TableDataTest, TablesAreFoundWithoutRegardToCase) {
    TTestDatabaseData db;
    TTestCursor a, b;
    a.SetTableName("Customers");
    b.SetTableName("CUSTOMERS");
    TZORTableData* table = db.FindOrCreateTableData(&a);
    EXPECT_EQ(db.FindOrCreateTableData(&b), table);
    EXPECT_EQ(db.Created, 1);
    EXPECT_TRUE(db.TableExists("customers"));
    EXPECT_FALSE(db.TableExists("orders"));

    // A table data leaving on its own is taken off the list.
    b.SetTableName("Orders");
    // The table is deleted directly, not through the database, and must still leave the list;
    // otherwise the database would hold a dangling pointer.
    delete db.FindOrCreateTableData(&b);
    EXPECT_EQ(db.TableDataCount(), 1);
}

TEST_F(TableDataTest, ADatabaseFreesOnlyTheTablesItHolds) {
    TTestDatabaseData db, other;
    TTestCursor a, b;
    a.SetTableName("A");
    b.SetTableName("B");
    TZORTableData* first = db.FindOrCreateTableData(&a);
    db.FindOrCreateTableData(&b);
    // This table has the same name as one in the first database. The free request below must go by
    // the object and not by its name, or the wrong table A would be lost.
    TZORTableData* foreign = other.FindOrCreateTableData(&a);

    db.FreeTableData(foreign);
    db.FreeTableData(nullptr);
    EXPECT_EQ(other.TableDataCount(), 1);
    EXPECT_EQ(db.TableDataCount(), 2);

    db.FreeTableData(first);
    EXPECT_EQ(db.TableDataCount(), 1);
    EXPECT_FALSE(db.TableExists("A"));
    EXPECT_TRUE(db.TableExists("B"));
    EXPECT_EQ(db.FindOrCreateTableData(&b)->TableName(), "B");
}

TEST_F(TableDataTest, OpenTablesCannotBeDeletedOrRenamed) {
    TTestDatabaseData db;
    TTestCursor first, second;
    first.SetTableName("T");
    TZORTableData* table = db.FindOrCreateTableData(&first);
    // It is the second cursor that has the table open, while the first one asks for the changes:
    // what blocks them is any open cursor, not just the caller's.
    table->OpenTable(&second);
    EXPECT_EQ(NativeError([&] { table->DeleteTable(&first, false); }), 20017);
    EXPECT_EQ(NativeError([&] { table->RenameTable("U", &first); }), 10150);
    EXPECT_EQ(table->TableName(), "T");
    table->DeleteTable(&first, true);  // design mode does not ask

    table->CloseTable(&second);
    table->DeleteTable(&first, false);
    // With the last cursor closed, both operations pass. Deleting the table here does not destroy
    // the table data object, which is why it can still be renamed.
    table->RenameTable("U", &first);
    EXPECT_EQ(table->TableName(), "U");
}

TEST_F(TableDataTest, RecordSizeNeedsFieldsOutsideDesignMode) {
    TTestDatabaseData db;
    TTestTableData table(&db);
    EXPECT_EQ(NativeError([&] { table.GetRecordBufferSize(); }), 10131);
    // This switch is global, so it is set back right after the check; the rest of the test needs
    // the normal mode. In design mode a table without fields has size 0 instead of raising an
    // error.
    IsDesignMode = true;
    EXPECT_EQ(table.GetRecordBufferSize(), 0);
    IsDesignMode = false;

    AddField(table.FFieldDefs, "A", aftInteger, 0);
    AddField(table.FFieldDefs, "B", aftMemo, 0);
    table.FFieldDefs.RecalcFieldOffsets();
    TTestCursor cursor;
    table.InitCursor(&cursor);
    // The field values start after the null flags, and the flags of two fields fit in one byte.
    EXPECT_EQ(cursor.FieldValuesOffset(), 1);
    EXPECT_EQ(cursor.RecordSize(), 15);
    EXPECT_EQ(table.LastAutoincValue(0, nullptr), 0);

    // The fields were added without object ids. They get them here in field order from the
    // database's counter, which gives 1 and 2.
    table.FillDefsByObjectId(&table.FFieldDefs);
    EXPECT_EQ(table.FFieldDefs.GetDef(0)->ObjectID(), 1);
    EXPECT_EQ(table.FFieldDefs.GetDef(1)->ObjectID(), 2);
}

TEST_F(TableDataTest, SessionsConnectAndTheLastOneFreesTheDatabase) {
    std::unique_ptr<TZORDatabaseData> owner = std::make_unique<TTestDatabaseData>();
    // Ownership stays with the smart pointer; this one only gives access to the object and dangles
    // once the database is freed below.
    auto* db = static_cast<TTestDatabaseData*>(owner.get());
    TTestSession session;
    db->ConnectSession(&session);
    // Connecting gives the session its id, starting from 0, where an unconnected session has -1.
    EXPECT_EQ(session.SessionID(), 0);
    EXPECT_FALSE(TZORDatabaseData::FreeIfNoSessionsConnected(owner));
    EXPECT_EQ(owner.get(), db);
    db->DisconnectSession(&session);
    EXPECT_EQ(db->SessionCount(), 0);
    // The owner is passed by reference, so freeing the database also empties it. A second call
    // finds no owner and returns false, so asking again does no harm.
    EXPECT_TRUE(TZORDatabaseData::FreeIfNoSessionsConnected(owner));
    EXPECT_EQ(owner, nullptr);
    EXPECT_FALSE(TZORDatabaseData::FreeIfNoSessionsConnected(owner));
}

// Records which sessions' changes it was asked to apply or cancel, as "apply 3" or "cancel 3".
class TRecordingPageManager : public TZORPageManager {
public:
    void ApplyChanges(qint32 SessionID) override { Calls << QString("apply %1").arg(SessionID); }
    void CancelChanges(qint32 SessionID) override { Calls << QString("cancel %1").arg(SessionID); }
    // Page operations are out of reach: applying or cancelling changes must arrive as one call and
    // touch no page in this test.
    void InternalAddPage(TZORPage*) override { Unused(); }
    void InternalRemovePage(qint32) override { Unused(); }
    bool InternalReadPage(TZORPage*) override { Unused(); }
    void InternalWritePage(TZORPage*) override { Unused(); }

    QStringList Calls;
};

TEST_F(TableDataTest, ChangesReachTheirOwnPageManagerOnlyOutsideTransactions) {
    TTestDatabaseData db;
    TTestTableData table(&db);
    db.Commit(3, false);  // no page manager yet: nothing to do
    // A database and a table of another database, each with its own pages: neither may receive
    // the other's commits, whichever page manager was made last.
    TRecordingPageManager databasePages, tablePages;
    db.SetPageManager(&databasePages);
    table.FPageManager = &tablePages;
    db.Commit(3, true);
    db.Rollback(4);
    // The true argument stands for a change inside a transaction, so session 5 must appear in
    // neither list. Sessions 6 and 7 pass false and are forwarded at once. Each call uses a
    // different session id, apart from the empty first commit, so that a misdirected call can be
    // traced.
    table.ApplyChanges(5, true);
    table.CancelChanges(5, true);
    table.ApplyChanges(6, false);
    table.CancelChanges(7, false);
    EXPECT_EQ(databasePages.Calls, (QStringList{"apply 3", "cancel 4"}));
    EXPECT_EQ(tablePages.Calls, (QStringList{"apply 6", "cancel 7"}));
}

// All the index operations end in Unused(), which leaves only the base's handling of its
// definition to run.
class TTestIndex : public TZORIndex {
public:
    using TZORIndex::TZORIndex;
    void DropIndex(qint32) override { Unused(); }
    void EmptyIndex(qint32) override { Unused(); }
    void RebuildTemporaryIndex(TZORCursor*) override { Unused(); }
    void GetRecordBuffer(qint32, TZORNavigationInfo&, TZORIndexPositionCache*, qint32) override { Unused(); }
    void GetClosestRecordBuffer(qint32, TZORNavigationInfo&, TZORIndexPositionCache*, qint32) override {
        Unused();
    }
    TZORIndexPosition* CreateIndexPosition() override { Unused(); }
    void FreeIndexPosition(TZORIndexPosition*) override { Unused(); }
    bool GetIndexPosition(qint32, const TZORPageItemID&, const char*, TZORIndexPosition*) override {
        Unused();
    }
    qint32 CompareRecordPositionsInIndex(TZORIndexPosition*, TZORIndexPosition*) override { Unused(); }
    qint64 GetRecNoByRecordID(qint32, const TZORPageItemID&, const char*) override { Unused(); }
    TZORPageItemID GetRecordIDByRecNo(qint32, qint64) override { Unused(); }
    void ApplyDistinctToRecordBitmap(qint32, TZORBitsArray*, qint32) override { Unused(); }
    std::unique_ptr<TZORSearchInfo> CreateSearchInfo() override { Unused(); }
    bool FindRecord(qint32, bool, bool, TZORScanSearchCondition*, TZORScanSearchCondition*, char*,
                    TZORPageItemID&, TZORSearchInfo*) override {
        Unused();
    }
    qint32 CompareRecordBuffersByIndex(const char*, const char*, qint32) override { Unused(); }
    qint32 CompareConditions(TZORScanSearchCondition*, TZORScanSearchCondition*) override { Unused(); }
    qint64 GetApproxRangeRecordCount(qint32, qint64, TZORScanSearchCondition*,
                                     TZORScanSearchCondition*) override {
        Unused();
    }
    bool CanInsertRecord(qint32, const char*) override { Unused(); }
    bool CanUpdateRecord(qint32, const char*, const char*) override { Unused(); }
    void InsertRecord(TZORCursor*) override { Unused(); }
    void DeleteRecord(TZORCursor*) override { Unused(); }
    void UpdateRecord(TZORCursor*, bool) override { Unused(); }
    qint32 GetMaxEntriesPerPage() override { Unused(); }
    void GetRecordIDByIndexPosition(qint32, TZORIndexPosition*, TZORPageItemID&) override { Unused(); }
};

TEST(IndexContractTest, IndexesKeepTheirOwnCopyOfTheDefinition) {
    TTestIndex index(nullptr);
    EXPECT_EQ(index.IndexDef(), nullptr);
    TZORIndexDef def;
    def.SetName("IDX");
    def.AssignByNames({"A"}, {"DESC"}, {""});
    // The index copies the definition, so the caller may change or drop its own afterwards: the
    // later name CHANGED does not reach the index.
    index.CreateIndex(nullptr, &def);
    ASSERT_NE(index.IndexDef(), &def);
    def.SetName("CHANGED");
    EXPECT_EQ(index.IndexDef()->Name(), "IDX");
    EXPECT_TRUE(index.IndexDef()->GetIndexColumn(0)->Descending());

    TZORIndexDef* own = index.IndexDef();
    // Here the source and the target are the same object. Copying it onto itself or freeing it
    // first would destroy the definition, so the pointer must stay the same.
    index.CreateIndex(nullptr, own);  // its own definition stays as it is
    EXPECT_EQ(index.IndexDef(), own);
    // Unlike CreateIndex, this replaces the definition even when given its own. The old pointer
    // must not be used after this call.
    index.OpenIndex(own);  // a fresh copy, made before the old one goes
    EXPECT_EQ(index.IndexDef()->Name(), "IDX");
    index.OpenIndex(&def);
    EXPECT_EQ(index.IndexDef()->Name(), "CHANGED");
}

}  // namespace

}  // namespace engine_contracts_test
