// Tables of a disk database end to end: their files as stored, their lifecycle, records with
// BLOB values of every compression read back after reopening, cursor positions after deletes,
// BLOB streams, repair of a damaged record page index, and a sample database kept for inspection.

#include "dbengine/engine/ZORDiskTableData.h"

#include "LocalTableSupport.h"
#include "support/TempDir.h"

#include "dbengine/engine/ZORDiskRecordManager.h"
#include "dbengine/index/ZORBTreePageIndex.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORInternalFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace disk_table_data_test {

using enginetest::NativeError;
using localtest::AddField;
using localtest::AddIndex;
using localtest::Dump;
using localtest::NewSession;
using localtest::TTableCursor;

namespace {

// The numeric value of each entry becomes the suffix of a field name in CreateMemoTable, so tests
// that name B0 to B3 depend on these four having the values 0 to 3.
const TZORCompressionAlgorithm kCompressions[] = {acaNone, acaZLIB, acaBZIP, acaPPM};

// Gives the same bytes for the same Size and Seed, so tests recompute an expected value instead of
// keeping it. The generator's sequence is fixed by the C++ standard, and plain modulo avoids
// distributions, whose results differ between libraries. A Size of 0 gives an empty array.
QByteArray Text(int Size, int Seed) {
    QByteArray out;
    std::mt19937 random{quint32(Seed)};
    while (out.size() < Size) out += "memo " + QByteArray::number(int(random() % 500)) + " of the sample\n";
    // Whole lines of 21 to 23 bytes are appended, so the text usually overshoots. For Size 60,
    // three lines make 63 to 69 bytes and the tail is cut off.
    out.truncate(Size);
    return out;
}

// Keeps one session on one database file per test. Tests write through cursors on that session,
// then call Reconnect so that what they check next comes through a new session on the same file.
class DiskTableDataTest : public localtest::TLocalEngineTest {
protected:
    // The session has to go before the base class tears down. Left to the member's destructor, it
    // would still be connected at that point, because the fixture object is destroyed only after
    // TearDown.
    void TearDown() override {
        session.reset();
        TLocalEngineTest::TearDown();
    }

    QString db() const { return path(QStringLiteral("t.sup")); }

    // Creates the file only when it is missing. A second call within a test therefore opens the
    // existing database with its tables and does not start over.
    void Connect(bool MultiUser = false) {
        if (!QFile::exists(db())) localtest::CreateDatabase(db());
        session = NewSession(db(), MultiUser);
        session->SetConnected(true);
    }
    // The old session is destroyed before Connect builds the next one. Relying on the assignment
    // in Connect alone would create the new session while the old one still existed. The mode is
    // read first because it is lost with the session.
    void Reconnect() {
        const bool multi = session->MultiUser();
        session.reset();
        Connect(multi);
    }

    // Memo: a BLOB field per compression, then ID (autoincrement) and Name.
    void CreateMemoTable(const QString& Name = QStringLiteral("Memo")) {
        // The fields are numbered from 0 in the order they are added: ID is 0, Name is 1, and the
        // BLOB fields follow. Tests rely on this order for the autoincrement slot of ID and for
        // the position of Name after a rename.
        TZORFieldDefs fields;
        AddField(fields, QStringLiteral("ID"), aftAutoIncInteger);
        AddField(fields, QStringLiteral("Name"), aftString, 30);
        for (TZORCompressionAlgorithm c : kCompressions)
            AddField(fields, QStringLiteral("B%1").arg(int(c)), aftBlob, 0, c);
        TZORIndexDefs indexes;
        AddIndex(indexes, QStringLiteral("PK"), {QStringLiteral("ID")}, true);
        AddIndex(indexes, QStringLiteral("ByName"), {QStringLiteral("Name")});
        TTableCursor cursor(session.get(), Name);
        cursor.Create(&fields, &indexes);
    }

    // Cursors receive this as a raw pointer. An opened cursor is therefore closed, or has left its
    // scope, before the session is reset. Cursors local to a test body are destroyed before
    // TearDown runs.
    std::unique_ptr<TZORLocalSession> session;
};

// Checks the stored bytes against the values the open table reports. The metadata file must be
// ZLIB compressed and smaller than its decompressed size, and the most updated file must follow a
// fixed little-endian layout.
TEST_F(DiskTableDataTest, TableFilesAreLaidOutAsStored) {
    Connect();
    CreateMemoTable();
    TTableCursor cursor(session.get(), QStringLiteral("Memo"));
    cursor.Open();
    TZORDiskTableData* table = cursor.TableData();
    qint32 size = 0, decompressed = 0;
    quint8 algorithm = 0;
    bool changed = false;
    // Size, decompressed size, algorithm and the changed flag are all output arguments; the call
    // fills them for the metadata file.
    table->MetadataFile()->GetFileSize(0, size, decompressed, algorithm, changed);
    EXPECT_EQ(algorithm, acaZLIB);
    EXPECT_LT(size, decompressed);

    for (int i = 0; i < 3; ++i) {
        cursor.StartInsert();
        cursor.Set(QStringLiteral("Name"), QStringLiteral("n%1").arg(i));
        cursor.PostInsert();
    }
    const QByteArray mostUpdated = table->MostUpdatedFile()->ReadAll(0);
    const qint32 n = cursor.FieldDefs().GetCount();
    // The layout is a 4-byte field count, 8 bytes per field for its last autoincrement value, then
    // two 4-byte numbers. With the six fields of Memo that makes 12 + 48 = 60 bytes.
    ASSERT_EQ(mostUpdated.size(), 12 + 8 * n);
    EXPECT_EQ(qFromLittleEndian<qint32>(mostUpdated.constData()), n);
    ASSERT_TRUE(cursor.Find(QStringLiteral("Name"), QStringLiteral("n2")));
    const qint64 lastID = cursor.Get(QStringLiteral("ID")).toLongLong();
    EXPECT_EQ(lastID, 3);
    // ID is field 0, so its slot comes directly after the field count, at offset 4.
    EXPECT_EQ(qFromLittleEndian<qint64>(mostUpdated.constData() + 4), lastID);
    // The table state follows the autoincrement slots, at offset 52 for six fields. The last
    // number, at offset 56, is 3 after three inserts.
    EXPECT_EQ(qFromLittleEndian<qint32>(mostUpdated.constData() + 4 + 8 * n), table->RecordManager()->TableState());
    EXPECT_EQ(qFromLittleEndian<quint32>(mostUpdated.constData() + 8 + 8 * n), 3u);
    EXPECT_EQ(table->LastUsedTableState(), table->RecordManager()->TableState());
    // This cursor stays in scope until the test ends, so it must be closed by hand before
    // Reconnect destroys its session.
    cursor.Close();

    // The autoincrement goes on from the stored value after reopening.
    Reconnect();
    TTableCursor again(session.get(), QStringLiteral("Memo"));
    again.Open();
    again.StartInsert();
    again.Set(QStringLiteral("Name"), QStringLiteral("n3"));
    again.PostInsert();
    ASSERT_TRUE(again.Find(QStringLiteral("Name"), QStringLiteral("n3")));
    EXPECT_EQ(again.Get(QStringLiteral("ID")).toLongLong(), 4);
    EXPECT_EQ(again.GetRecordCount(), 4);
}

// A refused creation must leave nothing behind: no entry in the table list and no table data
// object in the database.
TEST_F(DiskTableDataTest, ATableWithoutFieldsIsRefused) {
    Connect();
    TZORFieldDefs none;
    TTableCursor cursor(session.get(), QStringLiteral("Empty"));
    EXPECT_EQ(NativeError([&] { cursor.Create(&none); }), 20128);
    QStringList tables;
    session->GetTablesList(tables);
    EXPECT_TRUE(tables.isEmpty());
    EXPECT_TRUE(session->DatabaseData()->TableDataCount() == 0);
}

// Deleting and renaming are refused with their own error codes while another cursor has the table
// open, and both succeed once it is closed. The same database is then used to check a name clash,
// the freeing of pages and the state after reopening.
TEST_F(DiskTableDataTest, AnOpenTableIsNeitherDeletedNorRenamed) {
    Connect();
    CreateMemoTable();
    CreateMemoTable(QStringLiteral("Other"));
    TTableCursor open(session.get(), QStringLiteral("Memo"));
    open.Open();
    TTableCursor other(session.get(), QStringLiteral("Memo"));
    // This cursor is not open, so the table data is fetched by name. The cursor named open is
    // still connected to Memo, which is what makes the next calls fail.
    auto* table = static_cast<TZORDiskTableData*>(open.Database()->FindOrCreateTableData(&other));
    EXPECT_EQ(NativeError([&] { table->DeleteTable(&other, false); }), 20017);
    EXPECT_EQ(NativeError([&] { table->RenameTable(QStringLiteral("Renamed"), &other); }), 10150);
    // An exclusive cursor cannot join cursors that are not.
    EXPECT_EQ(NativeError([&] { other.Open(true); }), 20242);
    QStringList tables;
    session->GetTablesList(tables);
    EXPECT_EQ(tables, (QStringList{QStringLiteral("Memo"), QStringLiteral("Other")}));
    open.Close();

    TTableCursor renamer(session.get(), QStringLiteral("Memo"));
    auto* closed = static_cast<TZORDiskTableData*>(renamer.Database()->FindOrCreateTableData(&renamer));
    closed->RenameTable(QStringLiteral("Renamed"), &renamer);
    EXPECT_EQ(closed->TableName(), QStringLiteral("Renamed"));
    // No cursor was opened on this table data, so closing one will not release it. It is released
    // by hand after the last use of the pointer, as with the other objects fetched this way below.
    TZORDiskTableData::FreeIfNoCursorsConnected(closed);
    // A name that is taken is refused and changes nothing.
    TTableCursor clash(session.get(), QStringLiteral("Renamed"));
    auto* clashing = static_cast<TZORDiskTableData*>(clash.Database()->FindOrCreateTableData(&clash));
    // The existing table is called Other. Asking for the name in lower case shows that the clash
    // check ignores case.
    EXPECT_EQ(NativeError([&] { clashing->RenameTable(QStringLiteral("other"), &clash); }), 30395);
    TZORDiskTableData::FreeIfNoCursorsConnected(clashing);
    tables.clear();
    session->GetTablesList(tables);
    // The renamed table keeps the first place that Memo had in the list.
    EXPECT_EQ(tables, (QStringList{QStringLiteral("Renamed"), QStringLiteral("Other")}));

    // Records which pages are in use before the deletion, one flag per page number. Map pages are
    // entered as unused, so the count after the deletion cannot include them.
    const std::vector<bool> before = [&] {
        std::vector<bool> used;
        TZORDiskPageManager* pm = localtest::DiskData(*session)->DiskPageManager();
        for (qint32 p = 0; p < pm->GetPageCount(); ++p)
            used.push_back(!pm->FreeSpaceManager()->IsMapPage(p) && pm->FreeSpaceManager()->GetPageUsageFromPFS(p));
        return used;
    }();
    TTableCursor deleter(session.get(), QStringLiteral("Renamed"));
    auto* doomed = static_cast<TZORDiskTableData*>(deleter.Database()->FindOrCreateTableData(&deleter));
    doomed->DeleteTable(&deleter, false);
    TZORDiskTableData::FreeIfNoCursorsConnected(doomed);
    tables.clear();
    session->GetTablesList(tables);
    EXPECT_EQ(tables, QStringList{QStringLiteral("Other")});
    // The deleted table's pages went back to the maps.
    TZORDiskPageManager* pm = localtest::DiskData(*session)->DiskPageManager();
    int freed = 0;
    // Only pages that existed before the deletion are looked at. The saved flag is tested first,
    // so the usage of a map page is never asked for.
    for (qint32 p = 0; p < qint32(before.size()); ++p)
        if (before[size_t(p)] && !pm->FreeSpaceManager()->GetPageUsageFromPFS(p)) ++freed;
    EXPECT_GT(freed, 3);
    Reconnect();
    tables.clear();
    session->GetTablesList(tables);
    EXPECT_EQ(tables, QStringList{QStringLiteral("Other")});
    TTableCursor gone(session.get(), QStringLiteral("Renamed"));
    // Any error number other than 0 is accepted here; the test only requires that the deleted
    // table cannot be opened.
    EXPECT_NE(NativeError([&] { gone.Open(); }), 0);
}

// Damages the root page of the BLOB page index so that the deletion fails with an error, then
// checks that the table is still listed and its records can still be walked.
TEST_F(DiskTableDataTest, AFailedDeletionLeavesTheTableListed) {
    Connect();
    CreateMemoTable();
    // Stays at -1 unless the block below fills it, and the assertion after the block stops the
    // test before a wrong offset could be computed.
    qint32 blobRoot = -1;
    QStringList before;
    {
        TTableCursor cursor(session.get(), QStringLiteral("Memo"));
        cursor.Open();
        for (int i = 0; i < 5; ++i) {
            cursor.StartInsert();
            cursor.Set(QStringLiteral("Name"), QStringLiteral("r%1").arg(i));
            cursor.SetBlob(QStringLiteral("B1"), Text(300, i));
            cursor.PostInsert();
        }
        before = Dump(cursor);
        blobRoot = cursor.TableData()->BlobManager()->BlobPageIndex()->RootPageNo();
    }
    ASSERT_GT(blobRoot, 0);
    // The offset must be taken while the session is alive, because the page manager belongs to its
    // database.
    const qint64 at = localtest::DiskData(*session)->DiskPageManager()->GetPageOffset(blobRoot);
    // The file is edited from outside, so the sessions are dropped first. Reconnect would not do,
    // as the damage has to happen between closing and opening.
    session.reset();
    ResetZORLocalSession();
    {
        QFile f(db());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // ReadWrite opens the file without truncating it, so only the first 16 bytes of the root
        // page change and the file keeps its length.
        f.seek(at);
        f.write(QByteArray(16, '\x66'));
    }
    Connect();
    TTableCursor deleter(session.get(), QStringLiteral("Memo"));
    auto* table = static_cast<TZORDiskTableData*>(deleter.Database()->FindOrCreateTableData(&deleter));
    EXPECT_NE(NativeError([&] { table->DeleteTable(&deleter, false); }), 0);
    TZORDiskTableData::FreeIfNoCursorsConnected(table);
    QStringList tables;
    session->GetTablesList(tables);
    EXPECT_EQ(tables, QStringList{QStringLiteral("Memo")});
    // Its records are still there, also after reopening.
    Reconnect();
    TTableCursor cursor(session.get(), QStringLiteral("Memo"));
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 5);
    QStringList names;
    // Reads only Name, so the walk does not ask for a value from the BLOB field whose index was
    // damaged.
    for (bool ok = cursor.First(); ok; ok = cursor.Next()) names << cursor.Get(QStringLiteral("Name")).toString();
    EXPECT_EQ(names.size(), 5);
}

// Inserts, updates and deletes with small, large and null values in every compression; what is
// read back after reopening is what was read before closing.
TEST_F(DiskTableDataTest, RecordsWithBlobsSurviveReopening) {
    Connect();
    CreateMemoTable();
    QStringList before;
    {
        TTableCursor cursor(session.get(), QStringLiteral("Memo"));
        cursor.Open();
        for (int i = 0; i < 12; ++i) {
            cursor.StartInsert();
            cursor.Set(QStringLiteral("Name"), QStringLiteral("row %1").arg(i));
            for (TZORCompressionAlgorithm c : kCompressions) {
                // The row number picks the kind of value: multiples of 3 leave the fields null,
                // the next rows get about 200 bytes, and the rest get 150000 bytes or more. Row 5
                // gets 150000 + 5000 = 155000 bytes.
                const int size = i % 3 == 0 ? 0 : i % 3 == 1 ? 200 + i : 150000 + 1000 * i;
                // The seed i * 10 + c is different for each row and field. B2 of row 5 uses seed
                // 52, which is how the checks below recompute it.
                if (size > 0) cursor.SetBlob(QStringLiteral("B%1").arg(int(c)), Text(size, i * 10 + int(c)));
            }
            cursor.PostInsert();
        }
        // Read back the same value through the stream, before and after an update.
        ASSERT_TRUE(cursor.Find(QStringLiteral("Name"), QStringLiteral("row 5")));
        EXPECT_EQ(cursor.GetBlob(QStringLiteral("B2")), Text(155000, 52));
        cursor.StartEdit();
        // Shrinks a 155000-byte value to 999 bytes in place of the old one.
        cursor.SetBlob(QStringLiteral("B2"), Text(999, 7));
        // Storing an empty array makes the field null, as the null flag confirms after the update.
        cursor.SetBlob(QStringLiteral("B3"), QByteArray());
        cursor.Set(QStringLiteral("Name"), QStringLiteral("row 5 edited"));
        cursor.PostUpdate();
        ASSERT_TRUE(cursor.Find(QStringLiteral("Name"), QStringLiteral("row 5 edited")));
        EXPECT_EQ(cursor.GetBlob(QStringLiteral("B2")), Text(999, 7));
        EXPECT_TRUE(CheckNullFlag(cursor.FieldNo(QStringLiteral("B3")), cursor.FCurrentRecordBuffer));
        // Row 1 holds small values and row 8 holds large ones, so both kinds are deleted. Twelve
        // rows less two leaves ten.
        for (const QString& name : {QStringLiteral("row 1"), QStringLiteral("row 8")}) {
            ASSERT_TRUE(cursor.Find(QStringLiteral("Name"), name));
            cursor.Delete();
        }
        EXPECT_EQ(cursor.GetRecordCount(), 10);
        before = Dump(cursor);
    }
    ASSERT_EQ(before.size(), 10);
    Reconnect();
    TTableCursor cursor(session.get(), QStringLiteral("Memo"));
    cursor.Open();
    EXPECT_EQ(Dump(cursor), before);
    EXPECT_EQ(cursor.GetRecordCount(), 10);
    ASSERT_TRUE(cursor.Find(QStringLiteral("Name"), QStringLiteral("row 7")));
    // Row 7 has 200 + 7 = 207 bytes per field, with seeds 70 for B0 and 73 for B3.
    EXPECT_EQ(cursor.GetBlob(QStringLiteral("B0")), Text(207, 70));
    EXPECT_EQ(cursor.GetBlob(QStringLiteral("B3")), Text(207, 73));
}

// A value written through the stream is taken from the stream's memory while it fits there and
// from its temporary file once it grew past it: both ways store the same bytes.
TEST_F(DiskTableDataTest, StreamedValuesInMemoryAndInTemporaryFilesAreStoredWhole) {
    Connect();
    CreateMemoTable();
    // The first three sizes are far below 1 MiB and the last two lie just above 1 MiB and 2 MiB.
    const int sizes[] = {1, 60, 5000, 1048576 + 100, 2 * 1048576 + 3};
    {
        TTableCursor cursor(session.get(), QStringLiteral("Memo"));
        cursor.Open();
        for (int size : sizes) {
            cursor.StartInsert();
            // The size doubles as the name of the record, so the second loop can find the record
            // and rebuild both values from the size alone.
            cursor.Set(QStringLiteral("Name"), QString::number(size));
            // B0 stores uncompressed and B1 through ZLIB. The two seeds differ so that mixed-up
            // values would show in the longer texts; at size 1 both are the single letter m.
            cursor.SetBlob(QStringLiteral("B0"), Text(size, size));
            cursor.SetBlob(QStringLiteral("B1"), Text(size, size + 1));
            cursor.PostInsert();
        }
    }
    Reconnect();
    TTableCursor cursor(session.get(), QStringLiteral("Memo"));
    cursor.Open();
    for (int size : sizes) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(cursor.Find(QStringLiteral("Name"), QString::number(size)));
        EXPECT_EQ(cursor.GetBlob(QStringLiteral("B0")), Text(size, size));
        EXPECT_EQ(cursor.GetBlob(QStringLiteral("B1")), Text(size, size + 1));
    }
}

TEST_F(DiskTableDataTest, DeletingMovesTheCursorToANeighbour) {
    Connect();
    CreateMemoTable();
    TTableCursor cursor(session.get(), QStringLiteral("Memo"));
    cursor.Open();
    cursor.StartInsert();
    cursor.Set(QStringLiteral("Name"), QStringLiteral("only"));
    cursor.PostInsert();
    ASSERT_TRUE(cursor.First());
    cursor.Delete();
    // With its only record gone the cursor has no neighbour to move to, so it stands at the first
    // position and First finds nothing.
    EXPECT_TRUE(cursor.FirstPosition);
    EXPECT_FALSE(cursor.First());

    for (const char* name : {"a", "b", "c"}) {
        cursor.StartInsert();
        cursor.Set(QStringLiteral("Name"), QString::fromLatin1(name));
        cursor.PostInsert();
    }
    ASSERT_TRUE(cursor.Find(QStringLiteral("Name"), QStringLiteral("c")));
    cursor.Delete();
    // Deleting the last record moves the cursor back to b. Deleting a further down moves it
    // forward to b, so both directions are covered.
    EXPECT_FALSE(cursor.FirstPosition);
    // The current record is loaded into the buffer before Get reads from it.
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor.Get(QStringLiteral("Name")).toString(), QStringLiteral("b"));
    ASSERT_TRUE(cursor.Find(QStringLiteral("Name"), QStringLiteral("a")));
    cursor.Delete();
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor.Get(QStringLiteral("Name")).toString(), QStringLiteral("b"));
    EXPECT_EQ(cursor.GetRecordCount(), 1);
}

TEST_F(DiskTableDataTest, BlobStreamsHonourTheirModes) {
    Connect();
    CreateMemoTable();
    TTableCursor cursor(session.get(), QStringLiteral("Memo"));
    cursor.Open();
    cursor.StartInsert();
    // The value is 12 bytes long, which the reader below must report. B2 is left unset to serve as
    // the null field.
    cursor.SetBlob(QStringLiteral("B1"), "stored value");
    cursor.PostInsert();
    ASSERT_TRUE(cursor.First());
    TZORDiskTableData* table = cursor.TableData();
    const qint32 field = cursor.FieldNo(QStringLiteral("B1"));
    {
        std::unique_ptr<TZORStream> reader(table->InternalCreateBlobStream(&cursor, false, field, bomRead));
        EXPECT_EQ(reader->GetSize(), 12);
        // A read stream refuses writing and resizing, each with its own error.
        EXPECT_EQ(NativeError([&] { reader->Write("x", 1); }), 10115);
        EXPECT_EQ(NativeError([&] { reader->SetSize(0); }), 10116);
    }
    {
        // Writing starts from nothing, whatever the field holds.
        std::unique_ptr<TZORStream> writer(table->InternalCreateBlobStream(&cursor, false, field, bomWrite));
        EXPECT_EQ(writer->GetSize(), 0);
    }
    {
        // Reading a null field gives an empty stream.
        std::unique_ptr<TZORStream> empty(
            table->InternalCreateBlobStream(&cursor, false, cursor.FieldNo(QStringLiteral("B2")), bomRead));
        EXPECT_EQ(empty->GetSize(), 0);
    }
    table->ClearModifiedBLOBFieldsInRecordBuffer(cursor.FCurrentRecordBuffer);
    // A field whose block size is 0 cannot be streamed.
    table->EditFieldDefs().EditDef(field)->SetBLOBBlockSize(0);
    // The delete matters only if the call returns a stream after all, which would otherwise leak.
    // When the call throws as expected, the delete is never reached.
    EXPECT_EQ(NativeError([&] { delete table->InternalCreateBlobStream(&cursor, false, field, bomRead); }), 20149);
}

TEST_F(DiskTableDataTest, SingleUserLocksAreAlwaysGranted) {
    Connect();
    CreateMemoTable();
    TTableCursor cursor(session.get(), QStringLiteral("Memo"));
    cursor.Open();
    TZORDiskTableData* table = cursor.TableData();
    // The table is empty, so this item refers to no stored record. The lock is granted all the
    // same.
    TZORPageItemID id;
    id.PageNo = 12345;
    EXPECT_TRUE(table->LockRecord(0, id, 1, 0));
    // Nobody else can hold a record of a single-user table.
    EXPECT_FALSE(table->IsRecordLocked(0, id));
    EXPECT_TRUE(table->LockTable(0, ltX, 1, 0, true));
    // Gives 1 although nothing was inserted, so for a single-user table this is not the number of
    // stored records.
    EXPECT_EQ(table->GetBitmapRecordCount(0), 1);
}

// Index, field and content changes of an open table reach its metadata and survive reopening.
TEST_F(DiskTableDataTest, StructureChangesAreStored) {
    Connect();
    CreateMemoTable();
    {
        TTableCursor cursor(session.get(), QStringLiteral("Memo"));
        cursor.Open();
        for (int i = 0; i < 50; ++i) {
            cursor.StartInsert();
            // Names are inserted from n49 down to n0, which is not the descending string order:
            // there n9 comes first and n5 is followed by n49. A walk in insertion order would
            // therefore fail the check after reopening.
            cursor.Set(QStringLiteral("Name"), QStringLiteral("n%1").arg(49 - i));
            cursor.PostInsert();
        }
        TZORDiskTableData* table = cursor.TableData();
        // An index added to a filled table lists its records.
        TZORIndexDef byNameDesc;
        byNameDesc.SetName(QStringLiteral("ByNameDesc"));
        byNameDesc.AssignByNames({QStringLiteral("Name")}, {QStringLiteral("DESC")}, {QStringLiteral("CASE")});
        table->AddIndex(&byNameDesc, &cursor);
        // A temporary index is never stored: dropping it leaves the metadata as it was.
        const QByteArray metadata = table->MetadataFile()->ReadAll(0);
        TZORIndexDef temporary;
        temporary.SetName(QStringLiteral("Scratch"));
        temporary.SetTemporary(true);
        temporary.AssignByNames({QStringLiteral("ID")}, {QStringLiteral("ASC")}, {QStringLiteral("CASE")});
        // The returned number identifies the index and is what DeleteIndex expects, not a position
        // in the list of definitions.
        const qint32 scratch = table->IndexManager()->CreateIndex(&cursor, &temporary);
        table->DeleteIndex(scratch, &cursor);
        EXPECT_EQ(table->MetadataFile()->ReadAll(0), metadata);
        table->RenameField(QStringLiteral("Name"), QStringLiteral("Title"));
        // Dropping a stored index rewrites the metadata.
        table->DeleteIndex(table->IndexManager()->IndexDefs().GetIndexDef(
                               table->IndexManager()->IndexDefs().GetDefNumberByName(QStringLiteral("PK")))->ObjectID(),
                           &cursor);
        EXPECT_NE(table->MetadataFile()->ReadAll(0), metadata);
    }
    Reconnect();
    {
        TTableCursor cursor(session.get(), QStringLiteral("Memo"));
        cursor.Open();
        // The renamed field keeps its number, and the index on it still works under the new field
        // name.
        EXPECT_EQ(cursor.FieldNo(QStringLiteral("Title")), 1);
        EXPECT_EQ(cursor.IndexDefs().GetDefNumberByName(QStringLiteral("PK")), -1);
        cursor.SetIndexName(QStringLiteral("ByNameDesc"));
        // Makes sure an index is really active; without one the order checked below would say
        // nothing about ByNameDesc.
        ASSERT_NE(cursor.IndexID(), -1);
        QStringList titles;
        for (bool ok = cursor.First(); ok; ok = cursor.Next()) titles << cursor.Get(QStringLiteral("Title")).toString();
        ASSERT_EQ(titles.size(), 50);
        QStringList sorted = titles;
        std::sort(sorted.begin(), sorted.end(), std::greater<QString>());
        EXPECT_EQ(titles, sorted);
        cursor.SetIndexName(QString());
        // Closed first so that no open cursor is connected to the table when it is emptied.
        cursor.Close();

        // Emptying removes every record and starts the autoincrement again.
        TTableCursor emptier(session.get(), QStringLiteral("Memo"));
        auto* table = static_cast<TZORDiskTableData*>(emptier.Database()->FindOrCreateTableData(&emptier));
        table->EmptyTable(&emptier);
        TZORDiskTableData::FreeIfNoCursorsConnected(table);
    }
    Reconnect();
    TTableCursor cursor(session.get(), QStringLiteral("Memo"));
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    EXPECT_FALSE(cursor.First());
    cursor.StartInsert();
    cursor.Set(QStringLiteral("Title"), QStringLiteral("again"));
    cursor.PostInsert();
    ASSERT_TRUE(cursor.First());
    EXPECT_EQ(cursor.Get(QStringLiteral("ID")).toInt(), 1);
    cursor.SetIndexName(QStringLiteral("ByNameDesc"));
    ASSERT_TRUE(cursor.First());
    // The index must hold just the new record. An entry left over from the 50 earlier ones would
    // give a second step.
    EXPECT_FALSE(cursor.Next());
}

// Repair rebuilds a damaged record page index from the record pages; every record is read back.
TEST_F(DiskTableDataTest, RepairRebuildsADamagedRecordPageIndex) {
    Connect();
    CreateMemoTable();
    QStringList before;
    qint32 root = -1;
    {
        TTableCursor cursor(session.get(), QStringLiteral("Memo"));
        cursor.Open();
        for (int i = 0; i < 400; ++i) {
            cursor.StartInsert();
            cursor.Set(QStringLiteral("Name"), QStringLiteral("record %1").arg(i));
            // Every seventh record gets a value, 58 of the 400, with sizes from 100 to 499 bytes.
            // The others keep a null field.
            if (i % 7 == 0) cursor.SetBlob(QStringLiteral("B1"), Text(100 + i, i));
            cursor.PostInsert();
        }
        before = Dump(cursor);
        root = cursor.TableData()->DiskRecordManager()->RecordPageIndex().RootPageNo();
    }
    const qint64 at = localtest::DiskData(*session)->DiskPageManager()->GetPageOffset(root);
    session.reset();
    ResetZORLocalSession();
    {
        QFile f(db());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Leaves the first 40 bytes of the root page alone and overwrites the next 200.
        f.seek(at + 40);
        f.write(QByteArray(200, '\x13'));
    }
    Connect();
    {
        TTableCursor broken(session.get(), QStringLiteral("Memo"));
        // The damage may surface on opening or only on reading, so both steps are inside the
        // guarded call.
        EXPECT_NE(NativeError([&] {
                      broken.Open();
                      Dump(broken);
                  }),
                  0);
    }
    {
        TTableCursor repairing(session.get(), QStringLiteral("Memo"));
        // The flag must be set before Open, since the record count and the dump are expected to be
        // right as soon as the table is open.
        repairing.SetIsRepairing(true);
        repairing.Open();
        EXPECT_EQ(repairing.GetRecordCount(), 400);
        // Compares the order of the rows as well as their contents with the dump made before the
        // damage.
        EXPECT_EQ(Dump(repairing), before);
        // A value stored while repairing goes beside the values already on the BLOB pages.
        repairing.StartInsert();
        repairing.Set(QStringLiteral("Name"), QStringLiteral("while repairing"));
        repairing.SetBlob(QStringLiteral("B1"), Text(150, 1000));
        repairing.PostInsert();
    }
    Reconnect();
    TTableCursor cursor(session.get(), QStringLiteral("Memo"));
    cursor.Open();
    QStringList stored = Dump(cursor);
    ASSERT_EQ(stored.size(), 401);
    // Each old row is taken out of the new dump once, so a lost or altered row fails here even
    // though the dump holds one row more.
    for (const QString& row : before) EXPECT_TRUE(stored.removeOne(row)) << row.toStdString();
    cursor.StartInsert();
    cursor.Set(QStringLiteral("Name"), QStringLiteral("after repair"));
    cursor.SetBlob(QStringLiteral("B1"), Text(120, 1001));
    cursor.PostInsert();
    EXPECT_EQ(cursor.GetRecordCount(), 402);
    // Every value reads back, those stored before the damage and those stored since.
    int checked = 0;
    for (bool ok = cursor.First(); ok; ok = cursor.Next()) {
        const QString name = cursor.Get(QStringLiteral("Name")).toString();
        QByteArray expected;
        // The two special names must be tested before the number is parsed. Their text after
        // position 7 is no number, so toInt would give 0 and the value of record 0 would be
        // expected. For "record 14" the parsed number is 14, a multiple of 7, so Text(114, 14) is
        // expected.
        if (name == QStringLiteral("while repairing"))
            expected = Text(150, 1000);
        else if (name == QStringLiteral("after repair"))
            expected = Text(120, 1001);
        else if (const int i = name.mid(7).toInt(); i % 7 == 0)
            expected = Text(100 + i, i);
        // For records without a value the expected array stays empty, which is what reading a null
        // field gives.
        EXPECT_EQ(cursor.GetBlob(QStringLiteral("B1")), expected) << name.toStdString();
        ++checked;
    }
    // Guards against a walk that stops early, which would otherwise pass with records unread: 400
    // + 1 + 1 = 402.
    EXPECT_EQ(checked, 402);
}

}  // namespace

}  // namespace disk_table_data_test
