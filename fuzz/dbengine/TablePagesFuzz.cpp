// Opens arbitrary bytes as a database holding one table and walks what the table keeps on pages:
// its records in physical order and their BLOB values, the record and BLOB page indexes (trees),
// and every record, BLOB and tree page of the file on its own. A damaged
// page must end in an engine error, never in a crash, an out-of-bounds access or an endless loop.
//
// Input that starts with the database signature is taken as the whole file. Any other input
// patches a small valid database (pairs of a 16-bit position and a byte), so that the mutations
// reach the record, BLOB and tree pages.

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORDiskBlobManager.h"
#include "dbengine/engine/ZORDiskRecordManager.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/index/ZORBTreePageIndex.h"
#include "dbengine/index/ZORBTreePageManagerStore.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "platform/runtime/Exceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The template and the walk both build their TTable with this number, so the record manager that
// reads the pages is created for the same table as the one that wrote them.
constexpr qint32 TableID = 77;

// Only what the managers ask of a table: its fields and its record manager.
class TFuzzTable : public TZORTableData {
public:
    // The order of the Add calls fixes the field numbers used further down: 0 is the integer, 1
    // the string, 2 the BLOB. Offsets are computed once all the fields are in, because Template
    // copies values to FMemoryOffset and TTable sizes its buffers from these definitions.
    explicit TFuzzTable(TZORDatabaseData* Database) : TZORTableData(Database) {
        Add("ID", aftInteger, 0);
        Add("NAME", aftString, 12);
        Add("DATA", aftBlob, 0);
        FFieldDefs.RecalcFieldOffsets();
    }
    void Add(const char* Name, TZORAdvancedFieldType Type, qint32 Size) {
        TZORFieldDef* def = FFieldDefs.AddCreated();
        def->FName = QString::fromLatin1(Name);
        def->SetFieldDefDataType(Type, Size);
    }
    // Throws a type that Try does not catch, so an override reached during the walk ends the run
    // instead of passing for page damage. Being noreturn, it lets overrides with a result omit a
    // return statement.
    [[noreturn]] static void No() { throw std::logic_error("not used"); }
    void CreateRecordManager() override { No(); }
    void CreateTable(TZORCursor*, TZORFieldDefs*, TZORIndexDefs*, TZORConstraintDefs*) override { No(); }
    qint64 GetBitmapRecordCount(qint32) override { No(); }
    qint64 GetBitmapRecNoByRecordID(const TZORPageItemID&) override { No(); }
    TZORPageItemID GetRecordIDByBitmapRecNo(qint64) override { No(); }
    void WriteBLOBFieldToRecordBuffer(TZORCursor*, qint32, TZORStream*) override { No(); }
    TZORStream* InternalCreateBlobStream(TZORCursor*, bool, qint32, TZORBLOBOpenMode) override { No(); }
    void GetDirectBlobData(TZORCursor*, qint32, char*, TZORPartialTemporaryBLOBDescriptor&, char*&) override { No(); }
    void SetDirectBlobData(TZORCursor*, qint32, char*, TZORPartialTemporaryBLOBDescriptor&, char*&) override { No(); }
    void FreeDirectBlobData(TZORCursor*, qint32, char*, TZORPartialTemporaryBLOBDescriptor&, char*&) override { No(); }
    bool InsertRecord(TZORCursor*) override { No(); }
    bool DeleteRecord(TZORCursor*) override { No(); }
    bool UpdateRecord(TZORCursor*) override { No(); }
    void InternalSetRecNo(TZORCursor*, qint64) override { No(); }
    qint64 InternalGetRecNo(TZORCursor*) override { No(); }
    qint64 InternalGetRecordCount(TZORCursor*) override { No(); }
};

class TFuzzDatabase : public TZORDatabaseData {
public:
    TZORTableData* CreateTableData(TZORCursor*) override { throw std::logic_error("not used"); }
    qint32 GetNewObjectId() override { return 1; }
};

// The table's parts over one page manager.
struct TTable {
    // The page manager is only borrowed: Template and Walk declare theirs before the TTable, so it
    // outlives everything here. The table owns the record manager, and Records is a plain pointer
    // to it, taken before the move.
    explicit TTable(TZORDiskPageManager* PageManager) : Fields(&Table), Store(PageManager) {
        Database.FPageManager = PageManager;
        Table.FPageManager = PageManager;
        auto records = std::make_unique<TZORDiskRecordManager>(PageManager, &Fields, TableID);
        records->Init(Table.FFieldDefs.GetMemoryRecordBufferSize(), Table.FFieldDefs.GetDiskRecordBufferSize(),
                      Table.FFieldDefs.GetCount());
        Records = records.get();
        Table.FRecordManager = std::move(records);
        Blobs = std::make_unique<TZORDiskBlobManager>(PageManager, &Fields, Records);
    }
    // The record manager was given the address of Fields, which is declared after Table and so
    // destroyed before it. Resetting here ends the record manager while Fields still exists.
    ~TTable() { Table.FRecordManager.reset(); }

    TFuzzDatabase Database;
    TFuzzTable Table{&Database};
    TZORBaseFieldManager Fields;
    TZORDiskRecordManager* Records = nullptr;
    std::unique_ptr<TZORDiskBlobManager> Blobs;
    TZORBTreePageManagerStore Store;
};

// Filled in by Template and used by Walk for every input, even one that is a whole file, so
// Template must have run first.
struct TRoots {
    qint32 RecordPages = -1, BlobPages = -1;
    qint64 RecordCount = 0;
};
TRoots Roots;

// Builds the database once and keeps its bytes for later inputs. The inner block destroys the
// table parts and then the page manager before the file is read back. If the read fails, the
// result is empty and the next call builds again.
QByteArray Template(const QString& path) {
    static QByteArray bytes;
    if (!bytes.isEmpty()) return bytes;
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(path, {}, 256, 4);
        TTable t(&m);
        t.Records->CreateRecordPageIndex(0);
        t.Blobs->CreateBlobPageIndex(0);
        const TZORFieldDefs& defs = t.Table.FFieldDefs;
        std::vector<char> record(size_t(defs.GetMemoryRecordBufferSize()));
        for (qint32 i = 0; i < 40; ++i) {
            std::memset(record.data(), 0, record.size());
            std::memcpy(record.data() + defs.GetDef(0)->FMemoryOffset, &i, 4);
            // Gives distinct names of at most three digits in scattered order: 0, 919, 838, 757
            // and so on. They fit the 12-character field, and the zeroed buffer leaves a
            // terminator behind them.
            const QByteArray name = QByteArray::number(i * 7919 % 1000);
            std::memcpy(record.data() + defs.GetDef(1)->FMemoryOffset, name.constData(), size_t(name.size()));
            // Small values share pages, every fourth is large with a page list of its own.
            std::vector<char> value(size_t(i % 4 == 0 ? 700 + i : 20 + i), char(i));
            TZORPartialTemporaryBLOBDescriptor d;
            d.NumBlocks = 1;
            // Both sizes are the same because the value is handed over as plain bytes: 704 for
            // record 4, 25 for record 5.
            d.UncompressedSize = d.CompressedSize = qint64(value.size());
            // The value is attached to field 2 of the buffer, its BLOB is written, and only then
            // is the record added from that same buffer.
            t.Blobs->SetDirectBlobInfoFromRecordBuffer(0, record.data(), 2, d, value.data());
            t.Blobs->WriteBlobs(0, record.data());
            TZORPageItemID id;
            t.Records->AddRecord(0, record.data(), id);
        }
        Roots.RecordCount = t.Records->FRecordCount;
        Roots.RecordPages = t.Records->RecordPageIndex().RootPageNo();
        Roots.BlobPages = t.Blobs->BlobPageIndex()->RootPageNo();
        m.ApplyChanges(0);
    }
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    return bytes;
}

// Each part is walked on its own, so that damage to one still lets the others be reached.
template <class F>
void Try(F f) {
    // Only these error types count as an accepted end for a damaged page. Anything else escapes
    // and is reported by the fuzzer.
    try {
        f();
    } catch (const EZORException&) {
    } catch (const kv::rt::EIntOverflow&) {
    } catch (const std::overflow_error&) {
    }
}

void Walk(const QString& path) {
    TZORDiskPageManager m;
    m.FLockRetryCount = 1;
    bool readOnly = false, repair = false, multi = false;
    m.OpenDatabase(path, {}, readOnly, repair, false, multi);
    TTable t(&m);
    t.Records->RecordPageIndex().OpenIndex(Roots.RecordPages);
    t.Records->FRecordCount = Roots.RecordCount;
    t.Blobs->BlobPageIndex()->OpenIndex(Roots.BlobPages);
    std::vector<char> record(size_t(t.Table.FFieldDefs.GetMemoryRecordBufferSize()));

    Try([&] {
        TZORNavigationInfo info;
        info.FirstPosition = true;
        info.GetRecordMode = grmNext;
        info.RecordBuffer = record.data();
        // The template holds 40 records; the cap of 200 stops a damaged file that keeps on
        // yielding them.
        for (int n = 0; n < 200; ++n) {
            t.Records->GetRecordBuffer(0, info);
            if (info.GetRecordResult != grrOK) break;
            // Has its own Try so that one unreadable BLOB does not end the record walk. The
            // clearing below therefore also runs after a caught failure, before the buffer is
            // filled again.
            Try([&] { t.Blobs->ReadBlob(0, record.data(), 2); });
            t.Blobs->ClearBlobInRecordBuffer(record.data(), 2, true);
        }
    });
    Try([&] { t.Records->RecordPageIndex().CheckIntegrity(0); });
    Try([&] { t.Blobs->BlobPageIndex()->CheckIntegrity(0); });
    Try([&] { t.Records->ValidateRecordPageIndex(0); });
    Try([&] {
        qint32 free = -1;
        t.Blobs->BlobPageIndex()->FindPageForNewBlob(0, 40, free);
    });
    const qint32 total = m.GetPageCount();
    // Visits at most pages 1 to 299, whatever page count the file leads to.
    for (qint32 n = 1; n < total && n < 300; ++n) {
        if (m.FreeSpaceManager()->IsMapPage(n)) continue;
        Try([&] {
            // Fetched as any type, since the header of a damaged page may name a different kind
            // than the indexes expect. The type found there picks the view.
            TZORPageHolder page(m.GetPage(0, n, ZORAnyPageType));
            const quint16 type = page->GetPageHeader()->PageType;
            if (type == pgtTableRecord) {
                TZORSmallRecordPage view(page.get(), t.Records->DiskRecordBufferSize(), t.Records->MaxRecordsOnPage());
                TZORPageItemID id;
                if (view.GetRecordCount() > 0) view.GetFirstRecordID(id);
            } else if (type == pgtTableBlob) {
                TZORSmallBlobPage view(page.get());
                view.BlobHeader(view.GetBlobCount());
                TZORDiskBLOBCache cache;
                // Starts from the page itself, not from a record's reference, so BLOB pages that
                // no record points to are read too.
                Try([&] { t.Blobs->InternalReadBlob(0, cache, TZORPageItemID{n, ZORUncertainBlobItemNo}); });
            } else if (type == pgtTableIndex) {
                // Lets go of this hold before the same page is fetched again through the tree's
                // store; the type was already copied.
                page.Reset();
                TZORPageKeyRef keyRef;
                TZORIndexPageHolder tree(TZORBTreePage::GetIndexPage(&t.Store, &keyRef, 0, n));
            }
        });
    }
    m.CancelChanges(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QString path = dir.filePath(QStringLiteral("input.db"));
    QByteArray file;
    try {
        file = Template(dir.filePath(QStringLiteral("template.db")));
    } catch (...) {
        return 0;
    }
    // The length test comes first so that the comparison never reads past a short input.
    if (size >= 16 && std::memcmp(data, ZORDatabaseSignature, 16) == 0) {
        file = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    } else {
        if (file.isEmpty()) return 0;
        // Bytes 05 01 7F give position 5 + 1 * 256 = 261, taken modulo the file size, and put 7F
        // there. Later triples can overwrite earlier ones, and one or two leftover bytes are
        // ignored. Writing detaches this copy, so the cached template stays unchanged.
        for (size_t i = 0; i + 3 <= size; i += 3) {
            const size_t at = (size_t(data[i]) | size_t(data[i + 1]) << 8) % size_t(file.size());
            file[qsizetype(at)] = char(data[i + 2]);
        }
    }
    {
        // The block closes the file, which flushes it, before Walk opens the same path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(file);
    }
    // Catches what Walk does outside its own Try calls, such as a refused open or a bad index
    // root.
    Try([&] { Walk(path); });
    return 0;
}
