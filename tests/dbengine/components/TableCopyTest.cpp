// Moving whole tables: copying into this database, another file and the in-memory database,
// importing a foreign data set, restructuring with renamed, added and retyped fields, the copy
// loop's log and progress; then key ranges, master-detail links and the provider interface.

#include "ComponentTestSupport.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Fields.h"

#include "platform/dataset/MemDataSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace table_copy_test {

using comptest::FrameworkMessage;
using enginetest::NativeError;

namespace {

// Exercises operations on whole tables and on key ranges against a fresh database file for each
// test. A helper fills a small table with predictable rows, and another turns a table's contents
// into text lines, so that most results are checked by comparing lists from before and after an
// operation. The copy, import and restructure calls report through a log string passed by
// reference and a boolean result, while errors that are not ignored arrive as exceptions; the
// tests check both paths. Table components find their database by name, so the database held by
// the fixture must outlive them.
class TableCopyTest : public comptest::TComponentTest {
protected:
    // The base class goes first and the file is created before a database component is pointed at
    // it.
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        database->SetSilentMode(true);
    }
    // The database is released before the base class tears down its part. Tables local to a test
    // are already gone at this point.
    void TearDown() override {
        database.reset();
        TComponentTest::TearDown();
    }

    // Items: ID (primary), Name, Qty, Note (memo); one row per name with Qty = 10 * (row + 1).
    void CreateItems(const QStringList& Names, const QString& Table = QStringLiteral("Items")) {
        auto table = NewTable(QStringLiteral("MDB"), Table);
        TZORAdvFieldDefs& f = table->AdvFieldDefs();
        // The fourth argument makes ID a required field; the other columns accept null.
        f.Add(QStringLiteral("ID"), aftInteger, 0, true);
        f.Add(QStringLiteral("Name"), aftString, 20);
        f.Add(QStringLiteral("Qty"), aftInteger);
        f.Add(QStringLiteral("Note"), aftMemo, 0, false, caZLIB, 6);
        TZORAdvIndexDef* pk = table->AdvIndexDefs().AddIndexDef();
        pk->SetName(QStringLiteral("PK"));
        pk->SetFields(QStringLiteral("ID"));
        // The primary index PK is what later tests look for in a copy, select as the master's
        // order and expect as the source of the key fields.
        pk->SetOptions(ixPrimary);
        table->CreateTable();
        table->Open();
        // Names {apple, pear} give the lines "1|apple|10|note of apple" and "2|pear|20|note of
        // pear" when read by Rows. The expected lists in the tests are built on this pattern.
        for (int i = 0; i < Names.size(); ++i)
            table->AppendRecord({i + 1, Names[i], 10 * (i + 1), QStringLiteral("note of ") + Names[i]});
    }

    // Joins the fields of a record with '|' and writes nulls as "<null>", so that a null and an
    // empty string stay distinguishable. The open state is put back afterwards, but a table that
    // was already open is left at its end, not on its former record.
    static QStringList Rows(TZORTable& Table) {
        QStringList rows;
        const bool wasActive = Table.Active();
        if (!wasActive) Table.Open();
        for (Table.First(); !Table.Eof(); Table.Next()) {
            QStringList values;
            for (int i = 0; i < Table.FieldCount(); ++i)
                values << (Table.Fields()[i]->IsNull() ? QStringLiteral("<null>") : Table.Fields()[i]->AsString());
            rows << values.join(QLatin1Char('|'));
        }
        if (!wasActive) Table.Close();
        return rows;
    }

    // Reads through a table component of its own, so the position and state of the caller's
    // components are not touched.
    QStringList Rows(const QString& Name, const QString& Database = QStringLiteral("MDB")) {
        auto table = NewTable(Database, Name);
        return Rows(*table);
    }

    // Reset in TearDown rather than left to the destructor, which would run only after the base
    // class has torn down.
    std::unique_ptr<TZORDatabase> database;
};

TEST_F(TableCopyTest, CopyIntoTheSameDatabaseAnotherFileAndMemory) {
    CreateItems({QStringLiteral("apple"), QStringLiteral("pear"), QStringLiteral("plum")});
    // Taken before the first copy, so it also serves as the reference for the later destinations.
    const QStringList expected = Rows(QStringLiteral("Items"));
    ASSERT_EQ(expected.size(), 3);

    auto items = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    QString log;
    bool go = true;
    EXPECT_TRUE(items->CopyTable(QStringLiteral("Copy"), log, go));
    EXPECT_TRUE(log.isEmpty()) << log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("Copy")), expected);
    EXPECT_FALSE(items->Active());  // closed before, closed after

    // Into another file, indexes included.
    const QString other = path(QStringLiteral("other.sup"));
    CreateFile(other);
    // The same table name is accepted here because the destination is another file; within one
    // database it is refused as a copy onto itself.
    EXPECT_TRUE(items->CopyTable(QStringLiteral("Items"), log, go, other));
    {
        // Opened only after the copy and bound to the name "ODB", so the rows are read from the
        // other file and not through the connection of the source.
        auto otherDb = NewDatabase(QStringLiteral("ODB"), other);
        auto copied = NewTable(QStringLiteral("ODB"), QStringLiteral("Items"));
        EXPECT_EQ(Rows(*copied), expected);
        copied->UpdateIndexDefs();
        // An index that is found has a position of 0 or more. The exact position is left open, as
        // only its presence matters.
        EXPECT_GE(copied->IndexDefs().IndexOf(QStringLiteral("PK")), 0);
    }

    // Into the in-memory database.
    EXPECT_TRUE(items->CopyTable(QStringLiteral("MemItems"), log, go, QStringLiteral("MEMORY")));
    EXPECT_TRUE(log.isEmpty()) << log.toStdString();
    // The in-memory engine does not hand memo values to the data set yet; the other columns arrive.
    QStringList memory = Rows(QStringLiteral("MemItems"), QStringLiteral("MEMORY"));
    EXPECT_EQ(memory, expected);

    // An open table comes back to its record.
    items->Open();
    // The middle one of three rows is chosen on purpose: a table left at its first or last record
    // after copying would not pass.
    items->Locate(QStringLiteral("Name"), QStringLiteral("pear"), {});
    EXPECT_TRUE(items->CopyTable(QStringLiteral("Copy2"), log, go));
    EXPECT_TRUE(items->Active());
    EXPECT_EQ(items->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("pear"));
}

TEST_F(TableCopyTest, CopyRefusesAnExistingTableAndItself) {
    CreateItems({QStringLiteral("a"), QStringLiteral("b")});
    // One row against the two of Items, so the row count alone tells whether the target was kept
    // or replaced.
    CreateItems({QStringLiteral("kept")}, QStringLiteral("Target"));
    auto items = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    QString log;
    bool go = true;
    // The two refusals have separate codes: 30448 for a target that exists, 30447 further down for
    // a copy onto the source itself.
    EXPECT_EQ(NativeError([&] { items->CopyTable(QStringLiteral("Target"), log, go); }), 30448);
    EXPECT_EQ(Rows(QStringLiteral("Target")).size(), 1);  // untouched

    // With errors ignored the refusal is a log line and a false result.
    EXPECT_FALSE(items->CopyTable(QStringLiteral("Target"), log, go, QString(), QString(), true));
    EXPECT_TRUE(log.contains(QStringLiteral("Table '%1.Items' already exists").arg(db()))) << log.toStdString();

    // Overwriting replaces it.
    log.clear();
    // The last argument permits overwriting, while errors are again not ignored. Two rows
    // afterwards are those of Items; the single "kept" row is gone.
    EXPECT_TRUE(items->CopyTable(QStringLiteral("Target"), log, go, QString(), QString(), false, true));
    EXPECT_EQ(Rows(QStringLiteral("Target")).size(), 2);

    // The lower-case spelling shows that table names are compared without regard to case when a
    // copy onto itself is detected.
    EXPECT_EQ(NativeError([&] { items->CopyTable(QStringLiteral("items"), log, go); }), 30447);
}

TEST_F(TableCopyTest, RejectedValueIsCopiedAsNullAndLogged) {
    CreateItems({QStringLiteral("short"), QStringLiteral("a value far too long for the target")});
    // The target's Name holds 5 characters at most and must lie within bounds on Qty.
    auto target = NewTable(QStringLiteral("MDB"), QStringLiteral("Narrow"));
    // Only ID and Qty exist in the target. The source's Name and Note have no counterpart there
    // and are left out, so the copied lines have two values.
    target->AdvFieldDefs().Add(QStringLiteral("ID"), aftInteger);
    target->AdvFieldDefs().Add(QStringLiteral("Qty"), aftSmallint);
    target->CreateTable();
    target->Open();
    auto source = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    source->Open();
    source->Last();
    source->Edit();
    // The small integer column ends at 32767, while the source's integer column takes 100000
    // without trouble. The failure therefore arises in the copy and not here.
    source->FieldByName(QStringLiteral("Qty"))->SetAsInteger(100000);  // beyond a small integer
    source->Post();

    QString log;
    bool go = true;
    // The source still stands on its last record, yet both rows arrive: the copy starts from the
    // first record by itself. The result is false because a value was lost, even though no row was
    // dropped.
    EXPECT_FALSE(source->InternalCopyRecords(source.get(), target.get(), log, go, true, false, nullptr, 0, 100));
    // Row 1 keeps its 10; in row 2 only the rejected field turns null and the ID is retained.
    EXPECT_EQ(Rows(*target), QStringList({QStringLiteral("1|10"), QStringLiteral("2|<null>")}));
    EXPECT_EQ(log.count(QStringLiteral("copied with Null value")), 1) << log.toStdString();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Error copying table \"Items\". Record #2, field 'Qty' was copied with "
                                              "Null value due to error: ")))
        << log.toStdString();
    EXPECT_TRUE(log.endsWith(QStringLiteral("\r\n")));

    // Without ignoring errors the first problem propagates and the partial copy stays.
    target->Close();
    target->EmptyTable();
    target->Open();
    log.clear();
    EXPECT_ANY_THROW(source->InternalCopyRecords(source.get(), target.get(), log, go, false, false, nullptr, 0, 100));
    // Record 1 was posted before record 2 failed, and nothing removes it.
    EXPECT_EQ(Rows(*target), QStringList({QStringLiteral("1|10")}));
    // The record being inserted when the error occurred must have been cancelled, or the target
    // would still be in insert state.
    EXPECT_EQ(target->State(), dsBrowse);
}

TEST_F(TableCopyTest, ProgressEveryOtherRecordAndCancel) {
    QStringList names;
    // A hundred records over the span 0 to 100 make the percentage match the number of records,
    // which keeps the expected values below easy to derive.
    for (int i = 0; i < 100; ++i) names << QStringLiteral("n%1").arg(i);
    CreateItems(names);
    auto source = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    source->Open();
    auto target = NewTable(QStringLiteral("MDB"), QStringLiteral("Target"));
    target->AdvFieldDefs().Add(QStringLiteral("ID"), aftInteger);
    target->CreateTable();
    target->Open();

    std::vector<int> reported;
    QString log;
    bool go = true;
    // Leaves the continue flag alone, so this run goes to the end.
    auto record = [&](TDataSet*, qint32 Percent, bool&) { reported.push_back(Percent); };
    EXPECT_TRUE(source->InternalCopyRecords(source.get(), target.get(), log, go, false, false, record, 0, 100));
    // The reports run 1, 3, 5 and so on up to 99, which makes 50 calls for 100 records.
    ASSERT_EQ(reported.size(), 50u);  // every second record
    EXPECT_EQ(reported.front(), 1);
    EXPECT_EQ(reported.back(), 99);
    EXPECT_EQ(target->RecordCount(), 100);

    // Cancelling stops the loop with the log line.
    target->Close();
    target->EmptyTable();
    target->Open();
    reported.clear();
    auto cancelAt = [&](TDataSet*, qint32 Percent, bool& Continue) {
        reported.push_back(Percent);
        // Reports come at odd percentages, so 19 still passes and 21 is the first to reach the
        // limit. That is why 21 records are in the target afterwards, and not 20.
        if (Percent >= 20) Continue = false;
    };
    EXPECT_FALSE(source->InternalCopyRecords(source.get(), target.get(), log, go, false, false, cancelAt, 0, 100));
    // The flag cleared in the callback reaches the caller through go. It would have to be set to
    // true again before another copy.
    EXPECT_FALSE(go);
    // The log was not cleared after the first run, so the exact match also proves that the
    // complete copy logged nothing.
    EXPECT_EQ(log, QStringLiteral("Terminated by User.\r\n"));
    EXPECT_EQ(target->RecordCount(), 21);
}

TEST_F(TableCopyTest, RestructureKeepsRenamedFieldsAndConvertsTypes) {
    CreateItems({QStringLiteral("apple"), QStringLiteral("pear")});
    auto items = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    // The current fields and indexes are loaded first, because the restructure definitions edited
    // below start from them.
    items->InitFieldDefs();
    items->UpdateIndexDefs();
    TZORAdvFieldDefs& f = items->RestructureFieldDefs();
    // The existing definition is renamed instead of being deleted and added anew; that is how the
    // values find their way from Name to Title.
    f.Find(QStringLiteral("Name"))->SetName(QStringLiteral("Title"));  // renamed: keeps values
    f.Find(QStringLiteral("Qty"))->SetDataType(aftString);             // integer to text
    f.Find(QStringLiteral("Qty"))->SetSize(10);
    f.Add(QStringLiteral("Extra"), aftInteger);                      // new: empty
    f.DeleteFieldDef(QStringLiteral("Note"));                         // dropped
    QString log;
    EXPECT_TRUE(items->RestructureTable(log)) << log.toStdString();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(items->TableName(), QStringLiteral("Items"));
    items->Open();
    QStringList names;
    for (int i = 0; i < items->FieldCount(); ++i) names << items->Fields()[i]->FieldName();
    // Title keeps the place of Name, Extra goes to the end and Note has vanished.
    EXPECT_EQ(names, QStringList({QStringLiteral("ID"), QStringLiteral("Title"), QStringLiteral("Qty"),
                                  QStringLiteral("Extra")}));
    // Needed beside the row comparison, because 10 reads the same as a number and as text; only
    // the type shows that the column was converted.
    EXPECT_EQ(items->FieldByName(QStringLiteral("Qty"))->DataType(), ftString);
    items->Close();
    EXPECT_EQ(Rows(*items), QStringList({QStringLiteral("1|apple|10|<null>"), QStringLiteral("2|pear|20|<null>")}));
    // The old table under its temporary name is gone.
    QStringList tables;
    database->GetTablesList(tables);
    tables.sort(Qt::CaseInsensitive);
    EXPECT_EQ(tables, QStringList({QStringLiteral("Items")}));
}

TEST_F(TableCopyTest, FailedRestructureLeavesTheOldTable) {
    CreateItems({QStringLiteral("apple"), QStringLiteral("pear")});
    const QStringList before = Rows(QStringLiteral("Items"));
    auto items = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    items->InitFieldDefs();
    items->UpdateIndexDefs();
    // A string without a size cannot be created.
    items->RestructureFieldDefs().Add(QStringLiteral("Bad"), aftString, 0);
    QString log;
    // A failure while creating the new table gives false and a log entry, whereas a failure while
    // copying the rows, tested below, throws. At this stage the old table has not been touched.
    EXPECT_FALSE(items->RestructureTable(log));
    EXPECT_TRUE(log.startsWith(QStringLiteral("Error restructuring table. Cannot create table due to error: ")))
        << log.toStdString();
    EXPECT_EQ(items->TableName(), QStringLiteral("Items"));
    EXPECT_EQ(Rows(QStringLiteral("Items")), before);

    // A conversion that fails propagates and the old data stays under the old name.
    auto again = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    again->InitFieldDefs();
    again->UpdateIndexDefs();
    // "apple" has no integer value, so the new table is created and the copy fails on the first
    // row.
    again->RestructureFieldDefs().Find(QStringLiteral("Name"))->SetDataType(aftInteger);
    log.clear();
    EXPECT_ANY_THROW(again->RestructureTable(log));
    EXPECT_EQ(again->TableName(), QStringLiteral("Items"));
    EXPECT_EQ(Rows(QStringLiteral("Items")), before);
    QStringList tables;
    database->GetTablesList(tables);
    // The half-built new table must be gone as well, not just the old one preserved.
    EXPECT_EQ(tables, QStringList({QStringLiteral("Items")}));
}

// The old and the new table trade names in one step, which is refused while another data set has
// the table open: the table stays under its name with its rows and the new one is gone. Once the
// other data set is closed the same restructure goes through.
TEST_F(TableCopyTest, RestructureOfATableOpenElsewhereIsRefusedWhenTheNamesAreSwapped) {
    CreateItems({QStringLiteral("apple"), QStringLiteral("pear")});
    const QStringList before = Rows(QStringLiteral("Items"));
    auto reader = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    // This open data set is what blocks the exchange of names; it belongs to the same database as
    // the table being restructured.
    reader->Open();
    auto items = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    items->InitFieldDefs();
    items->UpdateIndexDefs();
    items->RestructureFieldDefs().Add(QStringLiteral("Extra"), aftInteger);
    QString log;
    EXPECT_EQ(NativeError([&] { items->RestructureTable(log); }), 10150);
    EXPECT_EQ(items->TableName(), QStringLiteral("Items"));
    // Closed before the rows are compared and before the second attempt, which would otherwise be
    // refused again.
    reader->Close();
    EXPECT_EQ(Rows(QStringLiteral("Items")), before);
    QStringList tables;
    database->GetTablesList(tables);
    EXPECT_EQ(tables, QStringList({QStringLiteral("Items")}));

    log.clear();
    // The extra field is not added a second time: the definitions edited before the refusal are
    // still held by the component.
    EXPECT_TRUE(items->RestructureTable(log)) << log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("Items")), QStringList({QStringLiteral("1|apple|10|note of apple|<null>"),
                                                          QStringLiteral("2|pear|20|note of pear|<null>")}));
    // The list still holds "Items" from the earlier call, so the match also shows that
    // GetTablesList replaces the contents instead of appending.
    database->GetTablesList(tables);
    EXPECT_EQ(tables, QStringList({QStringLiteral("Items")}));
}

// In the in-memory database the tables trade names in memory alone.
TEST_F(TableCopyTest, RestructureInMemoryKeepsTheNameAndTheRows) {
    // The name "MEMORY" needs neither a file nor a database component created by the test.
    auto items = NewTable(QStringLiteral("MEMORY"), QStringLiteral("MemItems"));
    items->AdvFieldDefs().Add(QStringLiteral("ID"), aftInteger);
    items->AdvFieldDefs().Add(QStringLiteral("Name"), aftString, 20);
    items->CreateTable();
    items->Open();
    for (int i = 1; i <= 3; ++i) items->AppendRecord({i, QStringLiteral("n%1").arg(i)});
    // The table is closed before its definitions are loaded and the restructure runs.
    items->Close();
    items->InitFieldDefs();
    items->UpdateIndexDefs();
    items->RestructureFieldDefs().Find(QStringLiteral("Name"))->SetName(QStringLiteral("Title"));
    QString log;
    EXPECT_TRUE(items->RestructureTable(log)) << log.toStdString();
    EXPECT_EQ(items->TableName(), QStringLiteral("MemItems"));
    items->Open();
    // FindField returns null for an unknown name, so a lost rename fails this check without an
    // exception.
    EXPECT_NE(items->FindField(QStringLiteral("Title")), nullptr);
    items->Close();
    EXPECT_EQ(Rows(QStringLiteral("MemItems"), QStringLiteral("MEMORY")),
              QStringList({QStringLiteral("1|n1"), QStringLiteral("2|n2"), QStringLiteral("3|n3")}));
}

// What a restructure killed part-way leaves: a new table not yet swapped in, or, after the swap, the
// old table under its temporary name. The next restructure of that table removes both and leaves
// another table's leftovers alone.
TEST_F(TableCopyTest, NextRestructureRemovesWhatAKilledOneLeft) {
    // The three leftovers follow the pattern prefix, table name, unique part in braces. The table
    // name in the middle decides which of them belong to Items.
    CreateItems({QStringLiteral("apple")});
    CreateItems({QStringLiteral("stale")}, QStringLiteral("NEW_Items_{00000000-0000-0000-0000-000000000001}"));
    CreateItems({QStringLiteral("old")}, QStringLiteral("OLD_Items_{00000000-0000-0000-0000-000000000002}"));
    CreateItems({QStringLiteral("kept")}, QStringLiteral("OLD_Other_{00000000-0000-0000-0000-000000000003}"));
    auto items = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    items->InitFieldDefs();
    items->UpdateIndexDefs();
    QString log;
    EXPECT_TRUE(items->RestructureTable(log)) << log.toStdString();
    QStringList tables;
    database->GetTablesList(tables);
    // Sorted without regard to case, so the check does not depend on the order in which tables are
    // listed.
    tables.sort(Qt::CaseInsensitive);
    // The leftover of Other stays although no table of that name exists here; only the name within
    // the leftover counts.
    EXPECT_EQ(tables, QStringList({QStringLiteral("Items"), QStringLiteral("OLD_Other_{00000000-0000-0000-0000-000000000003}")}));
    // Neither "stale" nor "old" shows up: leftovers are discarded, and their rows are not merged
    // into the table.
    EXPECT_EQ(Rows(QStringLiteral("Items")), QStringList({QStringLiteral("1|apple|10|note of apple")}));
}

TEST_F(TableCopyTest, ImportFromAForeignDataSetLogsSkippedIndexes) {
    // A data set from outside the engine, so the import has to derive the target's structure from
    // plain field definitions.
    auto mem = std::make_shared<MemTable>();
    TFieldDef id;
    id.Name = QStringLiteral("ID");
    id.DataType = ftInteger;
    TFieldDef name;
    name.Name = QStringLiteral("Name");
    name.DataType = ftString;
    name.Size = 20;
    mem->Defs = {id, name};
    mem->AddRow({1, QStringLiteral("one")});
    mem->AddRow({2, QStringLiteral("two")});
    mem->AddRow({3, QStringLiteral("three")});
    TMemDataSet source(mem);
    source.Open();

    TIndexDefs indexes;
    // A primary index without a name is accepted and receives the name idxPrimaryKey, which is
    // checked below.
    indexes.Add(QString(), QStringLiteral("ID"), ixPrimary);
    // An index that names no fields stands for one that cannot be carried over. It is skipped with
    // a log line and the rows are still imported.
    indexes.Add(QStringLiteral("Expr"), QString());
    auto target = NewTable(QStringLiteral("MDB"), QStringLiteral("Imported"));
    // Filled beforehand to show that the import appends to the log and does not overwrite what the
    // caller has there.
    QString log = QStringLiteral("earlier\r\n");
    // False although all three rows arrive: the result also reflects the skipped index, so a
    // caller cannot read it as "nothing imported".
    EXPECT_FALSE(target->ImportTable(&source, log, &indexes));
    EXPECT_EQ(log, QStringLiteral("earlier\r\nCannot import index 'Expr'. Index type is not supported, index skipped"));
    EXPECT_EQ(Rows(*target), QStringList({QStringLiteral("1|one"), QStringLiteral("2|two"), QStringLiteral("3|three")}));
    target->IndexDefs().Update();
    EXPECT_GE(target->IndexDefs().IndexOf(QStringLiteral("idxPrimaryKey")), 0);

    // From an engine table: its own structure, nothing logged.
    CreateItems({QStringLiteral("x"), QStringLiteral("y")});
    auto items = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    // The source of an import is opened by the caller.
    items->Open();
    auto clone = NewTable(QStringLiteral("MDB"), QStringLiteral("Clone"));
    log.clear();
    EXPECT_TRUE(clone->ImportTable(items.get(), log));
    EXPECT_EQ(Rows(*clone), Rows(*items));
}

TEST_F(TableCopyTest, RangesOnTheCurrentIndex) {
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("Grid"));
    table->AdvFieldDefs().Add(QStringLiteral("A"), aftInteger);
    table->AdvFieldDefs().Add(QStringLiteral("B"), aftInteger);
    TZORAdvIndexDef* ab = table->AdvIndexDefs().AddIndexDef();
    ab->SetName(QStringLiteral("AB"));
    ab->SetFields(QStringLiteral("A;B"));
    table->CreateTable();
    table->Open();
    for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b) table->AppendRecord({a, b});
    // Ranges work on the fields of the selected index, so AB must be current before key values are
    // set. Its fields are numbered 0 and 1, which makes 2 the first invalid index.
    table->SetIndexName(QStringLiteral("AB"));
    EXPECT_EQ(table->IndexFieldCount(), 2);
    EXPECT_EQ(table->IndexFields(1)->FieldName(), QStringLiteral("B"));
    EXPECT_EQ(FrameworkMessage([&] { table->IndexFields(2); }), QStringLiteral("Field index out of range"));
    // The exclusive flag belongs to a key buffer being edited and is refused while the table is
    // merely browsing.
    EXPECT_EQ(FrameworkMessage([&] { table->KeyExclusive(); }), QStringLiteral("Dataset not in edit or insert mode"));

    // A start with one key field and no end: everything from A = 2 on.
    table->SetRangeStart();
    // Only A takes part in the comparison, so B needs no value. Three rows with A = 2 and three
    // with A = 3 give the six expected.
    table->SetKeyFieldCount(1);
    table->FieldByName(QStringLiteral("A"))->SetAsInteger(2);
    table->Post();
    table->ApplyRange();
    EXPECT_EQ(table->RecordCount(), 6);
    EXPECT_EQ(table->FieldByName(QStringLiteral("A"))->AsInteger(), 2);

    // Start and end, the start excluded.
    table->SetRangeStart();
    table->FieldByName(QStringLiteral("A"))->SetAsInteger(1);
    table->FieldByName(QStringLiteral("B"))->SetAsInteger(2);
    // Takes 12 itself out of the range. The end at 22 stays inclusive, which leaves 13, 21 and 22.
    table->SetKeyExclusive(true);
    table->Post();
    table->SetRangeEnd();
    table->FieldByName(QStringLiteral("A"))->SetAsInteger(2);
    table->FieldByName(QStringLiteral("B"))->SetAsInteger(2);
    table->Post();
    table->ApplyRange();
    QStringList seen;
    for (table->First(); !table->Eof(); table->Next())
        seen << table->FieldByName(QStringLiteral("A"))->AsString() + table->FieldByName(QStringLiteral("B"))->AsString();
    EXPECT_EQ(seen, QStringList({QStringLiteral("13"), QStringLiteral("21"), QStringLiteral("22")}));

    // The same keys again do not move the data set.
    table->Last();
    table->ApplyRange();
    EXPECT_EQ(table->FieldByName(QStringLiteral("B"))->AsInteger(), 2);
    EXPECT_EQ(table->FieldByName(QStringLiteral("A"))->AsInteger(), 2);

    // A cancelled key edit puts the buffer back.
    table->SetRangeEnd();
    table->FieldByName(QStringLiteral("A"))->SetAsInteger(3);
    // Discards the 3 just entered, so the end key is 2;2 as before and three rows remain. With A =
    // 3 in force the range would have reached further.
    table->Cancel();
    table->ApplyRange();
    EXPECT_EQ(table->RecordCount(), 3);

    table->CancelRange();
    EXPECT_EQ(table->RecordCount(), 9);
    table->CancelRange();  // nothing set: no error
    EXPECT_EQ(table->RecordCount(), 9);

    // Both bounds as lists of key values: a shorter list compares only its fields, an empty one
    // leaves its side open.
    const auto keys = [&] {
        QStringList rows;
        for (table->First(); !table->Eof(); table->Next())
            rows << table->FieldByName(QStringLiteral("A"))->AsString() + table->FieldByName(QStringLiteral("B"))->AsString();
        return rows;
    };
    // The start 1;3 admits 13, so the exclusive flag of the earlier range no longer applies. The
    // end compares A alone, which lets in 21, 22 and 23.
    table->SetRange({1, 3}, {2});
    EXPECT_EQ(keys(), (QStringList{"13", "21", "22", "23"}));
    EXPECT_EQ(table->State(), dsBrowse);
    // No lower bound: the rows begin at 11 and stop at the inclusive end 12.
    table->SetRange({}, {1, 2});
    EXPECT_EQ(keys(), (QStringList{"11", "12"}));
    table->SetRange({3}, {});
    EXPECT_EQ(keys(), (QStringList{"31", "32", "33"}));
    // More values than the index has fields: refused, the range in force stays.
    EXPECT_EQ(FrameworkMessage([&] { table->SetRange({1, 1, 1}, {}); }), QStringLiteral("Field index out of range"));
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(keys(), (QStringList{"31", "32", "33"}));
    table->CancelRange();
    EXPECT_EQ(table->RecordCount(), 9);
}

TEST_F(TableCopyTest, DetailFollowsItsMaster) {
    CreateItems({QStringLiteral("apple"), QStringLiteral("pear")});
    auto lines = NewTable(QStringLiteral("MDB"), QStringLiteral("Lines"));
    lines->AdvFieldDefs().Add(QStringLiteral("ItemID"), aftInteger);
    lines->AdvFieldDefs().Add(QStringLiteral("Text"), aftString, 20);
    TZORAdvIndexDef* byItem = lines->AdvIndexDefs().AddIndexDef();
    byItem->SetName(QStringLiteral("ByItem"));
    byItem->SetFields(QStringLiteral("ItemID"));
    lines->CreateTable();
    lines->Open();
    // The rows of item 1 are entered on both sides of the row of item 2, so they come out together
    // only through the index and the range.
    lines->AppendRecord({1, QStringLiteral("a1")});
    lines->AppendRecord({2, QStringLiteral("p1")});
    lines->AppendRecord({1, QStringLiteral("a2")});
    lines->Close();

    auto master = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    master->SetIndexName(QStringLiteral("PK"));
    master->Open();
    TDataSource source(master.get());
    // A data source placed on the table itself would make it its own master. The refusal must
    // leave no link behind, because the local data source is destroyed right after.
    EXPECT_EQ(FrameworkMessage([&] {
                  TDataSource own(lines.get());
                  lines->SetMasterSource(&own);
              }),
              QStringLiteral("Circular datalinks are not allowed"));
    // The master's ID is matched against the fields of the detail's current index, so an index on
    // ItemID has to be selected.
    lines->SetIndexName(QStringLiteral("ByItem"));
    lines->SetMasterSource(&source);
    lines->SetMasterFields(QStringLiteral("ID"));
    lines->Open();
    // Walks only the rows within the range set by the master, and reads them anew with each call.
    auto texts = [&] {
        QStringList t;
        for (lines->First(); !lines->Eof(); lines->Next()) t << lines->FieldByName(QStringLiteral("Text"))->AsString();
        return t;
    };
    EXPECT_EQ(texts(), QStringList({QStringLiteral("a1"), QStringLiteral("a2")}));
    // Moving the master from item 1 to item 2 is enough; the detail is neither reopened nor given
    // a new range by hand.
    master->Next();
    EXPECT_EQ(texts(), QStringList({QStringLiteral("p1")}));
    // A new detail record takes the master's key.
    lines->Append();
    lines->FieldByName(QStringLiteral("Text"))->SetAsString(QStringLiteral("p2"));
    lines->Post();
    EXPECT_EQ(texts(), QStringList({QStringLiteral("p1"), QStringLiteral("p2")}));
    // Closing the master cancels the detail's range.
    master->Close();
    // The three original rows and the appended one: closing the master must lift the restriction,
    // not leave the detail empty.
    EXPECT_EQ(lines->RecordCount(), 4);
}

TEST_F(TableCopyTest, ProviderInterface) {
    CreateItems({QStringLiteral("apple"), QStringLiteral("pear")});
    auto items = NewTable(QStringLiteral("MDB"), QStringLiteral("Items"));
    EXPECT_TRUE(items->PSIsSQLBased());
    EXPECT_EQ(items->PSGetQuoteChar(), QStringLiteral("`"));
    EXPECT_EQ(items->PSGetTableName(), QStringLiteral("Items"));
    items->Open();
    EXPECT_EQ(items->PSGetKeyFields(), QStringLiteral("ID"));
    // The caller owns the returned definition. The result is null when the table has no suitable
    // index, so it is checked before use.
    std::unique_ptr<TIndexDef> order = items->PSGetDefaultOrder();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->Name, QStringLiteral("PK"));

    // Without a unique or primary index every field is a key field.
    auto plain = NewTable(QStringLiteral("MDB"), QStringLiteral("Plain"));
    plain->AdvFieldDefs().Add(QStringLiteral("A"), aftInteger);
    plain->AdvFieldDefs().Add(QStringLiteral("B"), aftString, 5);
    plain->CreateTable();
    plain->Open();
    // Field names are joined with semicolons, the same form that SetFields takes for an index.
    EXPECT_EQ(plain->PSGetKeyFields(), QStringLiteral("A;B"));
    EXPECT_FALSE(plain->PSGetDefaultOrder());

    // Transactions hold the database; the update handler decides whether a delta was applied.
    EXPECT_FALSE(items->PSInTransaction());
    items->PSStartTransaction();
    EXPECT_TRUE(items->PSInTransaction());
    items->Edit();
    items->FieldByName(QStringLiteral("Qty"))->SetAsInteger(99);
    items->Post();
    // The argument false rolls the change back instead of committing it, although the record was
    // already posted.
    items->PSEndTransaction(false);
    EXPECT_FALSE(items->PSInTransaction());
    // Reads the rows again, so that the check sees the stored 10 and not the 99 that was posted
    // within the transaction.
    items->Refresh();
    items->First();
    EXPECT_EQ(items->FieldByName(QStringLiteral("Qty"))->AsInteger(), 10);
    // With no handler assigned the update counts as not applied, and the caller has to carry it
    // out itself.
    EXPECT_FALSE(items->PSUpdateRecord(ukModify, items.get()));
    // The handler reports through its reference argument; uaApplied turns the result into true
    // without a change to the record.
    items->OnUpdateRecord = [](TDataSet*, TUpdateKind, TUpdateAction& Action) { Action = uaApplied; };
    EXPECT_TRUE(items->PSUpdateRecord(ukModify, items.get()));
}

}  // namespace

}  // namespace table_copy_test
