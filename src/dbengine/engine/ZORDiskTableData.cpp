/*
 * Runs one table kept in a database file: creating, opening and closing it, changing its schema,
 * storing its records and serving the reads of its cursors. Opening loads the field, index,
 * constraint, record and BLOB managers from a metadata file and a small file of counters, and the
 * last close either frees them or keeps them for the next open. Cursor reads go through one helper
 * that takes a shared table lock, reloads the counters and then runs the base class logic. Inserts
 * and updates write BLOB values before the record that refers to them, and save the counters after
 * the indexes are done. Changed pages belong to a session until they are applied or cancelled, and
 * work on the list of tables is done for the system session under the table list lock.
 */
#include "dbengine/engine/ZORDiskTableData.h"

#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORDiskBlobManager.h"
#include "dbengine/engine/ZORDiskDatabaseData.h"
#include "dbengine/engine/ZORDiskRecordManager.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "dbengine/engine/ZORRecordBitmap.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/index/ZORBTreePageIndex.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORInternalFiles.h"
#include "dbengine/storage/ZORTableLocks.h"
#include "dbengine/storage/ZORTablePagesCache.h"

#include <QByteArray>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

namespace {

template <class T>
TZOROwned<T> Own(T* Object) {
    // The deleter travels with the pointer, so the holder destroys the object as the very type it
    // was created as.
    return TZOROwned<T>(Object, [](T* p) { delete p; });
}

// Structure work is done for the database as a whole: the pages the managers touch on the
// cursor's behalf belong to the system session while this lives.
class TSystemSessionScope {
public:
    // A null cursor, or one without a session, leaves FSession null, and both the switch and the
    // restore are then skipped.
    explicit TSystemSessionScope(TZORCursor* Cursor)
        : FSession(Cursor ? Cursor->Session() : nullptr), FOld(FSession ? FSession->SessionID() : 0) {
        if (FSession) FSession->SetSessionID(ZORSystemSessionID);
    }
    ~TSystemSessionScope() {
        if (FSession) FSession->SetSessionID(FOld);
    }
    TSystemSessionScope(const TSystemSessionScope&) = delete;
    TSystemSessionScope& operator=(const TSystemSessionScope&) = delete;

private:
    // Must stay declared before FOld: members are initialised in declaration order, and FOld is
    // read through this pointer.
    TZORBaseSession* FSession;
    qint32 FOld;
};

// Lends a list kept between calls to one call, and takes it back with its memory on every exit.
class TBorrowedBlobWrites {
public:
    explicit TBorrowedBlobWrites(std::vector<TZORBlobWrite>& Home) : FHome(Home) {
        // The swap moves the whole buffer without copying an element, and clear() drops the
        // elements but keeps the capacity, so a run of inserts need not allocate anew each time.
        // While the list is lent, FHome is an ordinary empty vector.
        List.swap(FHome);
        List.clear();
    }
    ~TBorrowedBlobWrites() {
        List.clear();
        FHome.swap(List);
    }
    TBorrowedBlobWrites(const TBorrowedBlobWrites&) = delete;
    TBorrowedBlobWrites& operator=(const TBorrowedBlobWrites&) = delete;

    std::vector<TZORBlobWrite> List;

private:
    std::vector<TZORBlobWrite>& FHome;
};

}  // namespace

// Marks a cursor as exclusive for one scope and then puts back what it had before. OpenTable and
// CloseTable both read that flag to choose between ltX and ltIS, so this object must outlive the
// close: declare it before any guard that calls CloseTable, because guards are destroyed in
// reverse order.
class TZORDiskTableData::TExclusiveCursor {
public:
    explicit TExclusiveCursor(TZORCursor* Cursor) : FCursor(Cursor), FOld(Cursor->Exclusive()) {
        Cursor->SetExclusive(true);
    }
    ~TExclusiveCursor() { FCursor->SetExclusive(FOld); }
    TExclusiveCursor(const TExclusiveCursor&) = delete;
    TExclusiveCursor& operator=(const TExclusiveCursor&) = delete;

private:
    TZORCursor* FCursor;
    bool FOld;
};

TZORDiskTableData::TZORDiskTableData(TZORDiskDatabaseData* DatabaseData) : TZORTableData(DatabaseData) {
    FPageManager = DatabaseData->PageManager();
}

// A table kept loaded after its last close still owns its managers and files with no cursor left
// to release them, so they are released here.
TZORDiskTableData::~TZORDiskTableData() { FreeManagers(); }

TZORDiskDatabaseData* TZORDiskTableData::DiskDatabase() const {
    // The constructor accepts only a TZORDiskDatabaseData, which is what makes this unchecked
    // downcast valid.
    return static_cast<TZORDiskDatabaseData*>(FDatabaseData);
}

TZORDiskPageManager* TZORDiskTableData::DiskPageManager() const { return DiskDatabase()->DiskPageManager(); }

bool TZORDiskTableData::MultiUser() const { return FDatabaseData->MultiUser(); }

// Yields ZORNoSession for a null cursor or one without a session. DeleteIndex wants the system
// session for a null cursor instead and makes that choice itself.
qint32 TZORDiskTableData::SessionOf(TZORCursor* Cursor) const {
    return Cursor && Cursor->Session() ? Cursor->Session()->SessionID() : ZORNoSession;
}

bool TZORDiskTableData::InTransaction(TZORCursor* Cursor) const {
    return Cursor && Cursor->Session() && Cursor->Session()->InTransaction();
}

// Both places that fill FRecordManager, CreateRecordManager and OpenTable, make the disk type, so
// the cast holds. The result is null while the managers are not loaded.
TZORDiskRecordManager* TZORDiskTableData::DiskRecordManager() const {
    return static_cast<TZORDiskRecordManager*>(FRecordManager.get());
}

void TZORDiskTableData::CheckBlobManager() const {
    if (!FBlobManager) throw EZORException(20161, QStringLiteral("Pointer is nil"));
}

// ---- managers -----------------------------------------------------------------------------------

qint32 TZORDiskTableData::GetDiskRecordBufferSize() const {
    // Checked before the size is asked for, so a table without fields stops here, whether it is
    // being created or has just been read from its metadata.
    if (FFieldDefs.GetCount() == 0)
        throw EZORException(20142, QStringLiteral("Error creating table - no fields were specified"));
    return FFieldDefs.GetDiskRecordBufferSize();
}

// Needs the field manager and the field definitions in place, since it passes on a raw pointer to
// the one and takes both buffer sizes from the other. The new manager is stored only after Init
// has succeeded, so an exception leaves FRecordManager null rather than half set up.
void TZORDiskTableData::CreateRecordManager() {
    FRecordManager.reset();
    FPageManager = DiskPageManager();
    auto records = std::make_unique<TZORDiskRecordManager>(FPageManager, FFieldManager.get(), FTableID);
    records->Init(FFieldDefs.GetMemoryRecordBufferSize(), GetDiskRecordBufferSize(), FFieldDefs.GetCount());
    FRecordManager = std::move(records);
}

void TZORDiskTableData::CreateFieldManager(const TZORFieldDefs* FieldDefs) {
    FFieldManager.reset();
    // Null keeps the definitions already held, and the second test avoids assigning the list to
    // itself when the caller passes this table's own.
    if (FieldDefs && FieldDefs != &FFieldDefs) FFieldDefs.Assign(FieldDefs);
    // Only definitions without a positive id draw a new one, so fields that come with an id keep
    // it.
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i)
        if (FFieldDefs.ReadDef(i)->ObjectID() <= 0) FFieldDefs.EditDef(i)->SetObjectID(FDatabaseData->GetNewObjectId());
    auto* fields = new TZORBaseFieldManager(this);
    FFieldManager = Own(fields);
    fields->RecalcFieldOffsets();
    fields->InitLastAutoIncValues();
}

void TZORDiskTableData::CreateIndexManager(const TZORIndexDefs* IndexDefs) {
    FIndexManager.reset();
    // Temporary indexes are kept in memory by the index manager itself until a temporary page
    // manager takes them over.
    auto* indexes = new TZORBaseIndexManager(this, nullptr);
    FIndexManager = Own(indexes);
    // Without definitions the table still gets a manager, only an empty one, so callers need no
    // null test for a table without indexes.
    if (!IndexDefs) return;
    indexes->CreateIndexDefs(IndexDefs);
    TZORIndexDefs& defs = indexes->IndexDefs();
    for (qint32 i = 0; i < defs.GetCount(); ++i)
        if (defs.ReadIndexDef(i)->ObjectID() <= 0) defs.GetIndexDef(i)->SetObjectID(FDatabaseData->GetNewObjectId());
}

void TZORDiskTableData::CreateConstraintManager(const TZORConstraintDefs* ConstraintDefs) {
    FConstraintManager.reset();
    auto* constraints = new TZORBaseConstraintManager(this);
    FConstraintManager = Own(constraints);
    if (!ConstraintDefs) return;
    // The kinds are checked before anything is copied, so a refused list leaves the new manager
    // empty instead of partly filled.
    for (qint32 i = 0; i < ConstraintDefs->GetCount(); ++i) {
        const TZORConstraintType kind = ConstraintDefs->ReadDef(i)->ConstraintType();
        if (kind != ctPK && kind != ctUnique && kind != ctNotNull && kind != ctCheck)
            throw EZORException(30040, QStringLiteral("Not implemented yet"));
    }
    constraints->ConstraintDefs().Assign(ConstraintDefs);
    for (qint32 i = 0; i < constraints->ConstraintDefs().GetCount(); ++i) {
        TZORConstraintDef* def = constraints->ConstraintDefs().GetDef(i);
        // The loop above let through four kinds only, so the else branch sees just primary key and
        // unique constraints, and one cast serves both.
        if (def->ConstraintType() == ctNotNull || def->ConstraintType() == ctCheck)
            static_cast<TZORConstraintDefNotNull*>(def)->SetTableName(FTableName);
        else
            static_cast<TZORConstraintDefUnique*>(def)->SetTableName(FTableName);
    }
    constraints->LinkObjectIds();
    constraints->FillConstraintAutoNames();
}

// The BLOB manager is given raw pointers to the field and record managers. It must be made after
// both, and made again whenever either of them is replaced.
void TZORDiskTableData::CreateBlobManager() {
    FBlobManager = std::make_unique<TZORDiskBlobManager>(DiskPageManager(), FFieldManager.get(), FRecordManager.get());
}

// Resetting an empty pointer does nothing, so this also works on a half-built set of managers,
// which is how CreateTable and OpenTable use it after an exception. The field manager goes after
// the record and BLOB managers because both were given its pointer. With FLoadedMetadata cleared,
// nothing left here can pass for a loaded table.
void TZORDiskTableData::FreeManagers() {
    FRecordManager.reset();
    FConstraintManager.reset();
    FIndexManager.reset();
    FBlobManager.reset();
    FFieldManager.reset();
    FreeTableFiles();
    FLoadedMetadata.clear();
    FKeptLoaded = false;
}

bool TZORDiskTableData::MayStayLoaded() const {
    // CloseTable asks this before it clears FExclusive, so a table that was open exclusively is
    // not kept. An empty FLoadedMetadata means the definitions in memory may differ from the
    // stored ones: saving the metadata, adding or deleting an index and renaming a field all clear
    // it.
    if (FExclusive || FIsChangingTableList || FIsRepairing || FLoadedMetadata.isEmpty() || !FTableMetadataFile ||
        !FRecordManager || !FIndexManager || !FFieldManager || !FBlobManager || !FConstraintManager)
        return false;
    // Temporary indexes follow the records of their cursors; they are not kept without them.
    const TZORIndexDefs& defs = FIndexManager->IndexDefs();
    for (qint32 i = 0; i < defs.GetCount(); ++i)
        if (defs.ReadIndexDef(i)->Temporary()) return false;
    return true;
}

bool TZORDiskTableData::KeptManagersMatch(qint32 SessionID, qint32 TableID, qint32 LocksPageNo,
                                          qint32 MostUpdatedPageNo, qint32 MetadataPageNo) {
    // The cheap tests come first: the table id and the three start pages show whether the name
    // still leads to the same table. A table deleted and made again under the same name has drawn
    // a new id and fails here, before any file is read.
    if (FLoadedMetadata.isEmpty() || !FTableMetadataFile || !FTableMostUpdatedFile || !FTableLocksFile ||
        !FRecordManager || TableID != FTableID || LocksPageNo != FTableLocksFile->GetStartPageNo() ||
        MostUpdatedPageNo != FTableMostUpdatedFile->GetStartPageNo() ||
        MetadataPageNo != FTableMetadataFile->GetStartPageNo())
        return false;
    // Every change of a definition rewrites the metadata file, in this process or another; the
    // stored bytes are compared as they lie, so an unchanged file costs no decompression.
    if (!FTableMetadataFile->StoredEquals(SessionID, FLoadedMetadata, FLoadedMetadataSize, FLoadedMetadataAlgorithm))
        return false;
    // Records changed since (an emptied table, a repair, another session's rows) may have left
    // the managers' own caches behind; the table state moves with each such change.
    const qint32 state = FRecordManager->TableState();
    // This overwrites the state in the record manager, so the old one had to be noted first. If
    // the kept state is 41 and the file holds 42, the answer is false and OpenTable loads
    // everything anew. If both are 41, the counters are now current, and OpenTable does not read
    // them a second time.
    LoadMostUpdated(SessionID);
    return FRecordManager->TableState() == state;
}

void TZORDiskTableData::ApplyChanges(qint32 SessionID, bool InTransaction) {
    TZORTableData::ApplyChanges(SessionID, InTransaction);
}

void TZORDiskTableData::CancelChanges(qint32 SessionID, bool InTransaction) {
    TZORTableData::CancelChanges(SessionID, InTransaction);
}

// ---- table files --------------------------------------------------------------------------------

void TZORDiskTableData::CreateTableFiles() {
    TZORDiskPageManager* pm = DiskPageManager();
    FTableLocksFile = std::make_unique<TZORTableLocksFile>(pm);
    // The locks file is laid out from the database's session limit and takes no session id. The
    // two transacted files below are created for the system session, so their pages stay pending
    // until CreateTable applies them or its guard cancels them.
    FTableLocksFile->CreateFile(DiskDatabase()->MaxSessionCount());
    FTableMetadataFile = std::make_unique<TZORInternalDBTransactedAccessFile>(pm, pgtTableMetaData);
    FTableMetadataFile->CreateFile(ZORSystemSessionID);
    FTableMostUpdatedFile = std::make_unique<TZORInternalDBTransactedAccessFile>(pm, pgtTableMostUpdated);
    FTableMostUpdatedFile->CreateFile(ZORSystemSessionID);
}

// Takes the pages in the order metadata, counters, locks, while the database hands them out as
// locks, counters, metadata. All three are plain integers, so the compiler does not notice when
// two of them are swapped.
void TZORDiskTableData::OpenTableFiles(qint32 MetadataPageNo, qint32 MostUpdatedPageNo, qint32 LocksPageNo) {
    TZORDiskPageManager* pm = DiskPageManager();
    FTableLocksFile = std::make_unique<TZORTableLocksFile>(pm);
    FTableLocksFile->OpenFile(LocksPageNo);
    FTableMetadataFile = std::make_unique<TZORInternalDBTransactedAccessFile>(pm, pgtTableMetaData);
    FTableMetadataFile->OpenFile(MetadataPageNo);
    FTableMostUpdatedFile = std::make_unique<TZORInternalDBTransactedAccessFile>(pm, pgtTableMostUpdated);
    FTableMostUpdatedFile->OpenFile(MostUpdatedPageNo);
}

void TZORDiskTableData::FreeTableFiles() {
    FTableLocksFile.reset();
    FTableMetadataFile.reset();
    FTableMostUpdatedFile.reset();
}

// Deletes the stored files but keeps the objects that stand for them; FreeTableFiles drops those
// later. The locks file must no longer be needed for an unlock when this runs, which is why
// DeleteTable unlocks first.
void TZORDiskTableData::DeleteTableFiles() {
    if (FTableLocksFile) FTableLocksFile->DeleteFile();
    if (FTableMetadataFile) FTableMetadataFile->DeleteFile(ZORSystemSessionID);
    if (FTableMostUpdatedFile) FTableMostUpdatedFile->DeleteFile(ZORSystemSessionID);
}

void TZORDiskTableData::SaveMetadataFile(qint32 SessionID) {
    if (!FTableMetadataFile) throw EZORException(20176, QStringLiteral("Pointer is nil"));
    // The managers now hold what this writes, whether or not it reaches the file.
    FLoadedMetadata.clear();
    TZORMemoryStream stream;
    // The five parts follow one another in a single stream, and nothing is written here to mark
    // where one ends. LoadMetadataFile must therefore read them in this same order, and a change
    // to one order needs the same change to the other.
    FFieldManager->SaveMetadata(&stream);
    FIndexManager->SaveMetadata(&stream);
    FConstraintManager->SaveMetadata(&stream);
    DiskRecordManager()->SaveMetadata(&stream);
    FBlobManager->SaveMetadata(&stream);
    FTableMetadataFile->WriteFile(SessionID, stream.Buffer(), qint32(stream.GetSize()), acaZLIB, 1);
}

void TZORDiskTableData::LoadMetadataFile(qint32 SessionID) {
    if (!FTableMetadataFile) throw EZORException(20176, QStringLiteral("Pointer is nil"));
    FLoadedMetadata.clear();
    qint32 size = 0;
    quint8 algorithm = 0;
    // The bytes are kept packed, as they lie in the file, because KeptManagersMatch later compares
    // them in that form. The managers read from the unpacked copy made next.
    QByteArray stored = FTableMetadataFile->ReadStored(SessionID, size, algorithm);
    const QByteArray content = TZORInternalDBTransactedAccessFile::Unpacked(stored, size, algorithm);
    TZORMemoryStream stream;
    if (!content.isEmpty()) stream.Write(content.constData(), content.size());
    // Writing left the position at the end; without this the managers would start reading behind
    // the data.
    stream.SetPosition(0);
    FFieldManager->LoadMetadata(&stream);
    FIndexManager->LoadMetadata(&stream);
    FConstraintManager->LoadMetadata(&stream);
    DiskRecordManager()->LoadMetadata(&stream);
    FBlobManager->LoadMetadata(&stream);
    // Remembered only once all five managers have loaded. If one of them throws, FLoadedMetadata
    // stays empty and the partly loaded managers cannot be taken for a match.
    FLoadedMetadata = std::move(stored);
    FLoadedMetadataSize = size;
    FLoadedMetadataAlgorithm = algorithm;
}

// Starts the counters file afresh for the repair, which fills it again through SaveMostUpdated
// straight afterwards.
void TZORDiskTableData::CleanMostUpdated(qint32 SessionID) {
    if (!FTableMostUpdatedFile) throw EZORException(20176, QStringLiteral("Pointer is nil"));
    FTableMostUpdatedFile->InitFileHeader(SessionID);
}

void TZORDiskTableData::SaveMostUpdated(qint32 SessionID) {
    if (!FTableMostUpdatedFile) throw EZORException(20176, QStringLiteral("Pointer is nil"));
    // The limit depends on the number of fields: five of them give (8 * 5 + 8) * 4 = 192 bytes.
    // LoadMostUpdated computes the same limit and reports anything larger as damage, so both
    // formulas must change together. The 8 bytes added to the size below make room for the record
    // manager's part.
    const qint32 capacity = (8 * FFieldDefs.GetCount() + 8) * 4;
    const qint32 size = FFieldManager->MostUpdatedSize() + 8;
    if (size > capacity) throw EZORException(20164, QStringLiteral("Invalid table header data"));
    // Written for every record stored: the buffer comes from the stack for the usual field counts.
    QVarLengthArray<char, 1024> content(size);
    std::memset(content.data(), 0, size_t(size));
    // One offset runs through both calls, so the record manager's part begins where the field
    // manager's part ended. LoadMostUpdated relies on the same sequence.
    qint32 offset = 0;
    FFieldManager->SaveMostUpdated(content.data(), size, offset);
    DiskRecordManager()->SaveMostUpdated(content.data(), size, offset);
    FTableMostUpdatedFile->WriteFile(SessionID, content.constData(), size);
    FLastUsedTableState = FRecordManager->TableState();
}

void TZORDiskTableData::LoadMostUpdated(qint32 SessionID) {
    if (!FTableMostUpdatedFile) throw EZORException(20176, QStringLiteral("Pointer is nil"));
    TZORDiskTablePagesCacheManager* cache = DiskPageManager()->TablePagesCacheManager();
    // Tells whether this session already holds the counters under its present lock, as far as the
    // pages cache knows. Without a cache the answer is no, and the file is read as if for the
    // first time.
    const bool loaded = cache && cache->GetIsMostUpdatedLoaded(SessionID, FTableID);
    qint32 size = 0, decompressed = 0;
    quint8 algorithm = 0;
    bool reloaded = false;
    // Nothing a healthy table writes is larger than its buffer; a larger size is damage.
    const qint32 capacity = (8 * FFieldDefs.GetCount() + 8) * 4;
    // Read for every table opened: the usual field counts take it from the stack, and the
    // counters, which fit in the file's first page, come with its header.
    QVarLengthArray<char, 1024> content(capacity);
    bool read = false;
    FTableMostUpdatedFile->GetFileSizeAndContent(SessionID, size, decompressed, algorithm, reloaded, !loaded,
                                                 content.data(), capacity, read);
    // The stored size is checked before it is used as a length for the buffer, which holds only
    // capacity bytes. For a table of five fields sizes from 12 to 192 pass, and anything else
    // raises the corrupt database error.
    if (decompressed < 12 || decompressed > capacity) ZORRaiseCorruptDatabase();
    // A page this session had loaded but found read anew is read once more, synchronised.
    if (!read || (reloaded && loaded))
        FTableMostUpdatedFile->ReadFile(SessionID, content.data(), decompressed, reloaded || !loaded);
    qint32 offset = 0;
    FFieldManager->LoadMostUpdated(content.constData(), decompressed, offset);
    DiskRecordManager()->LoadMostUpdated(content.constData(), decompressed, offset);
    FLastUsedTableState = FRecordManager->TableState();
    // The cache notes which table state this session has seen, so that a later call can find the
    // counters loaded.
    if (cache) cache->SetIsMostUpdatedLoaded(SessionID, FTableID, FLastUsedTableState);
}

void TZORDiskTableData::RebuildRecordPageIndex(qint32 SessionID) {
    // Rebuilding is possible only while a whole record is smaller than the data part of a page. A
    // record of exactly that size, or a larger one, is refused with an error that names the table.
    if (GetDiskRecordBufferSize() < DiskPageManager()->PageDataSize()) {
        DiskRecordManager()->RebuildRecordPageIndex(SessionID);
        return;
    }
    throw EZORException(10512, QStringLiteral("Cannot repair page index for large table. Table name: \"%s\""),
                        {FTableName});
}

void TZORDiskTableData::ValidateRecordPageIndex(TZORCursor* Cursor) {
    DiskRecordManager()->ValidateRecordPageIndex(SessionOf(Cursor));
}

void TZORDiskTableData::ValidateAndRepairMostUpdatedAndRecordPageIndex(TZORCursor* Cursor) {
    const qint32 session = SessionOf(Cursor);
    try {
        // Both steps report damage by throwing, so a healthy table is only read and nothing is
        // written. Only EZORException starts the repair; other exceptions pass through to the
        // caller.
        LoadMostUpdated(session);
        ValidateRecordPageIndex(Cursor);
    } catch (const EZORException&) {
        RebuildRecordPageIndex(session);
        // Readers that cached the old state must not trust it.
        FRecordManager->IncrementTableState();
        SaveMetadataFile(session);
        // The load above may have failed on this very file, so its header is set up again before
        // the counters are written into it.
        CleanMostUpdated(session);
        SaveMostUpdated(session);
        // Passing false applies the repair at once, even if the session has a transaction open.
        ApplyChanges(session, false);
    }
}

// ---- lifecycle ----------------------------------------------------------------------------------

void TZORDiskTableData::CreateTable(TZORCursor* Cursor, TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                                    TZORConstraintDefs* ConstraintDefs) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    // Refused before an object id is drawn or the table list is locked, so a bad call leaves no
    // trace.
    if (!FieldDefs || FieldDefs->GetCount() == 0)
        throw EZORException(20128, QStringLiteral("Error creating table - no fields were specified"));
    FTableName = Cursor->TableName();
    FDisableTempFiles = Cursor->DisableTempFiles();
    // A table made anew under a name whose old table was kept loaded starts from nothing.
    if (FKeptLoaded) FreeManagers();
    TZORDiskDatabaseData* db = DiskDatabase();
    TZORDiskPageManager* pm = DiskPageManager();
    FPageManager = pm;
    FTableID = db->GetNewObjectId();
    db->LockTables();
    const auto unlock = ZORFinally([db] { db->UnlockTables(); });
    // Declared after the unlock guard and therefore run before it: the pending pages are dropped
    // while the table list is still locked. The guard also covers the final ApplyChanges.
    const auto cancel = ZOROnThrow([pm] { pm->CancelChanges(ZORSystemSessionID); });
    {
        // The managers are needed here only to write the first contents of the table, so they are
        // freed on success as well. A cursor that wants the table then loads it through OpenTable.
        const auto free = ZORFinally([this] { FreeManagers(); });
        // CreateIndexesByIndexDefs gets the cursor and no session id, so the cursor's session must
        // itself stand for the system session. Otherwise the index pages would belong to the
        // user's session, and the ApplyChanges below would miss them.
        TSystemSessionScope system(Cursor);
        CreateTableFiles();
        // From here each manager builds on those before it: the record manager takes its sizes
        // from the fields, and the BLOB manager points to both the field and the record manager.
        CreateFieldManager(FieldDefs);
        CreateIndexManager(IndexDefs);
        CreateConstraintManager(ConstraintDefs);
        CreateRecordManager();
        CreateBlobManager();
        SaveMostUpdated(ZORSystemSessionID);
        DiskRecordManager()->CreateRecordPageIndex(ZORSystemSessionID);
        // Tables without BLOB fields get no BLOB page index, which is why EmptyTable and
        // DeleteTable test BlobPageIndex() first.
        if (FFieldManager->BlobFieldsPresent()) FBlobManager->CreateBlobPageIndex(ZORSystemSessionID);
        FIndexManager->CreateIndexesByIndexDefs(Cursor);
        // Saved after the indexes and page indexes have been created, so that the managers write
        // out their final content and not the state before it.
        SaveMetadataFile(ZORSystemSessionID);
        // The table list stores these three start pages, and OpenTable gets them back by name.
        // They must be read inside this block, as the guard frees the file objects at its end.
        db->AddTable(FTableID, FTableName, FTableLocksFile->GetStartPageNo(),
                     FTableMostUpdatedFile->GetStartPageNo(), FTableMetadataFile->GetStartPageNo());
    }
    pm->ApplyChanges(ZORSystemSessionID);
}

void TZORDiskTableData::OpenTable(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    TZORDiskDatabaseData* db = DiskDatabase();
    // DeleteTable, RenameTable and ReplaceTable hold the table list lock already while they open
    // the table, and the flag says so. In that case the lock is neither taken nor released here.
    const bool takeTablesLock = !FIsChangingTableList;
    if (takeTablesLock) db->LockTables();
    const auto unlock = ZORFinally([db, takeTablesLock] {
        if (takeTablesLock) db->UnlockTables();
    });
    // This covers cursors on the same table data: an exclusive cursor cannot join a table that is
    // open in shared mode. Other sessions are kept out by the table lock further down.
    if (!FCursorList.empty() && Cursor->Exclusive() && !FExclusive)
        throw EZORException(20242,
                            QStringLiteral("Cannot access table '%s' in exclusive mode. Table is open by other "
                                           "cursors"),
                            {FTableName});
    const qint32 session = SessionOf(Cursor);
    // Only the first cursor loads the table; later ones share the managers that are already there.
    if (FCursorList.empty()) {
        FDisableTempFiles = Cursor->DisableTempFiles();
        FPageManager = DiskPageManager();
        qint32 id = -1, locks = -1, mostUpdated = -1, metadata = -1;
        db->OpenTable(FTableName, id, locks, mostUpdated, metadata);
        const auto free = ZOROnThrow([this] { FreeManagers(); });
        const bool repairing = FIsRepairing || Cursor->IsRepairing();
        // The flag is taken over and cleared at once, because the managers are about to be used
        // again or freed, and are in neither case spare any longer.
        const bool kept = FKeptLoaded;
        FKeptLoaded = false;
        // The order of the tests matters: the comparison reads files and runs only for a kept
        // table that is not being repaired. When it succeeds it has already refreshed the
        // counters, so this path skips the whole load. A repair always starts from managers read
        // anew.
        if (!kept || repairing || !KeptManagersMatch(session, id, locks, mostUpdated, metadata)) {
            FreeManagers();
            FTableID = id;
            OpenTableFiles(metadata, mostUpdated, locks);
            FFieldDefs.Clear();
            FFieldManager = Own(new TZORBaseFieldManager(this));
            FIndexManager = Own(new TZORBaseIndexManager(this, nullptr));
            FConstraintManager = Own(new TZORBaseConstraintManager(this));
            FRecordManager = std::make_unique<TZORDiskRecordManager>(FPageManager, FFieldManager.get(), FTableID);
            CreateBlobManager();
            LoadMetadataFile(session);
            // Can run only now, because the buffer sizes follow from the field definitions that
            // LoadMetadataFile has just read. The counters in turn are loaded after this, into a
            // record manager that is set up.
            DiskRecordManager()->Init(FFieldDefs.GetMemoryRecordBufferSize(), GetDiskRecordBufferSize(),
                                      FFieldDefs.GetCount());
            if (repairing)
                ValidateAndRepairMostUpdatedAndRecordPageIndex(Cursor);
            else
                LoadMostUpdated(session);
        }
        FExclusive = Cursor->Exclusive();
    }
    TZORTableData::OpenTable(Cursor);
    // Each open cursor holds a table lock until it closes: ltIS for ordinary use, ltX for
    // exclusive use. The two do not go together, so an exclusive open fails while another session
    // has the table open, and the other way round.
    const TZORLockType lock = Cursor->Exclusive() ? ltX : ltIS;
    if (!LockTable(session, lock, FOpenLockTryCount, FOpenLockDelayMS, true)) {
        // Undoes the base class open only, as no table lock was obtained that would need
        // releasing. If this was the first cursor, the managers just loaded are freed and not
        // kept.
        TZORTableData::CloseTable(Cursor);
        if (FCursorList.empty()) FreeManagers();
        if (Cursor->Exclusive())
            throw EZORException(20208,
                                QStringLiteral("Cannot access table '%s' in exclusive mode. Table is open by "
                                               "another user"),
                                {FTableName});
        throw EZORException(20209, QStringLiteral("Cannot open table '%s'. Table is locked"), {FTableName});
    }
    // Tells CloseTable that there is a lock to give back.
    Cursor->SetTableLockedByCursor(true);
}

void TZORDiskTableData::CloseTable(TZORCursor* Cursor) {
    // DeleteTable, EmptyTable and OpenAndCloseExclusively's callers get here with this section
    // already entered, so it has to allow the same thread in again.
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    const bool listed = std::find(FCursorList.begin(), FCursorList.end(), Cursor) != FCursorList.end();
    if (listed && FTableLocksFile && Cursor->TableLockedByCursor()) {
        // The lock type is worked out again from the cursor and must be the one taken at opening,
        // so the cursor's exclusive flag must not change in between.
        UnlockTable(SessionOf(Cursor), Cursor->Exclusive() ? ltX : ltIS, false);
        Cursor->SetTableLockedByCursor(false);
    }
    TZORTableData::CloseTable(Cursor);
    if (FCursorList.empty()) {
        // The last cursor decides: the managers stay in memory if they still agree with the stored
        // definitions, and the next open then only compares. FExclusive is cleared afterwards
        // because MayStayLoaded reads it.
        if (MayStayLoaded())
            FKeptLoaded = true;
        else
            FreeManagers();
        FExclusive = false;
    }
}

// Answers false, and does nothing, for a null pointer or while a cursor is still connected. After
// true the object has been handed to the database, to be kept or freed, and the caller must not
// use the pointer any more.
bool TZORDiskTableData::FreeIfNoCursorsConnected(TZORDiskTableData* TableData) {
    if (!TableData || !TableData->FCursorList.empty()) return false;
    if (TableData->FKeptLoaded)
        TableData->DiskDatabase()->KeepTableData(TableData);
    else
        TableData->FDatabaseData->FreeTableData(TableData);
    return true;
}

void TZORDiskTableData::DeleteTable(TZORCursor* Cursor, bool DesignMode) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    TZORTableData::DeleteTable(Cursor, DesignMode);
    TZORDiskDatabaseData* db = DiskDatabase();
    TZORDiskPageManager* pm = DiskPageManager();
    db->LockTables();
    const auto unlock = ZORFinally([db] { db->UnlockTables(); });
    // While this is set OpenTable does not take the table list lock again, and MayStayLoaded
    // refuses to keep the managers, so the closing below frees them.
    FIsChangingTableList = true;
    const auto done = ZORFinally([this] { FIsChangingTableList = false; });
    const auto cancel = ZOROnThrow([pm] { pm->CancelChanges(ZORSystemSessionID); });
    TExclusiveCursor exclusive(Cursor);
    OpenTable(Cursor);
    {
        // Declared before the cancel guard that follows, so after an exception the pages are
        // cancelled first and the table is closed second. CloseTable unlocks only if the cursor
        // still counts as locked, which fits a failure before the unlock as well as one after it.
        const auto close = ZORFinally([this, Cursor] { CloseTable(Cursor); });
        // Nothing of a half-deleted table reaches the file, and it stays listed, so that the
        // table can still be opened, repaired or deleted again.
        const auto cancelDeletion = ZOROnThrow([pm] { pm->CancelChanges(ZORSystemSessionID); });
        const qint32 session = SessionOf(Cursor);
        FLoadedMetadata.clear();
        // The ids are copied first, so that dropping an index cannot disturb the list while it is
        // being walked.
        std::vector<qint32> indexes;
        for (qint32 i = 0; i < FIndexManager->IndexDefs().GetCount(); ++i)
            indexes.push_back(FIndexManager->IndexDefs().ReadIndexDef(i)->ObjectID());
        for (qint32 id : indexes) FIndexManager->DropIndex(ZORSystemSessionID, id);
        if (FBlobManager->BlobPageIndex()) FBlobManager->Delete(ZORSystemSessionID);
        DiskRecordManager()->Delete(ZORSystemSessionID);
        // The lock is recorded in the locks file, so it is given back before that file is deleted.
        // Clearing the cursor's flag keeps CloseTable from unlocking a second time.
        UnlockTable(session, ltX, false);
        Cursor->SetTableLockedByCursor(false);
        DeleteTableFiles();
    }
    // Reached only after the pages were deleted and the table closed. The removal from the list
    // and the deleted pages are then applied together, so the file does not end up with one and
    // without the other.
    db->RemoveTable(FTableName);
    pm->ApplyChanges(ZORSystemSessionID);
}

void TZORDiskTableData::EmptyTable(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    // Opening with an exclusive lock makes sure that no other session reads the table while it is
    // being emptied.
    TExclusiveCursor exclusive(Cursor);
    OpenTable(Cursor);
    const auto close = ZORFinally([this, Cursor] { CloseTable(Cursor); });
    const qint32 session = SessionOf(Cursor);
    FFieldManager->InitLastAutoIncValues();
    FIndexManager->EmptyAllIndexes(session);
    if (FBlobManager->BlobPageIndex()) FBlobManager->Empty(session);
    // Read before Empty, which may change the counter itself. A table at state 7 therefore ends at
    // state 8, whatever Empty leaves behind.
    const qint32 state = FRecordManager->TableState();
    FRecordManager->Empty(session);
    // The change counter must move on, or readers would trust pages cached before.
    FRecordManager->SetTableState(state + 1);
    SaveMostUpdated(session);
    ApplyChanges(session, InTransaction(Cursor));
}

// Opening with ltX succeeds only if nobody else has the table open, so the pair of calls serves as
// a test and changes nothing. The caller must hold the table list lock: OpenTable skips it because
// of the flag, and it is what keeps others from opening the table between this test and the
// renaming.
void TZORDiskTableData::OpenAndCloseExclusively(TZORCursor* Cursor) {
    TExclusiveCursor exclusive(Cursor);
    FIsChangingTableList = true;
    const auto done = ZORFinally([this] { FIsChangingTableList = false; });
    OpenTable(Cursor);
    CloseTable(Cursor);
}

void TZORDiskTableData::RenameTable(const QString& NewTableName, TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    RefuseRenameWhileOpen();
    TZORDiskDatabaseData* db = DiskDatabase();
    TZORDiskPageManager* pm = DiskPageManager();
    db->LockTables();
    const auto unlock = ZORFinally([db] { db->UnlockTables(); });
    const auto cancel = ZOROnThrow([pm] { pm->CancelChanges(ZORSystemSessionID); });
    OpenAndCloseExclusively(Cursor);
    db->RenameTable(FTableName, NewTableName);
    pm->ApplyChanges(ZORSystemSessionID);
    // The name in memory changes only after the file has accepted the new one, so a failed rename
    // leaves both with the old name.
    FTableName = NewTableName;
}

void TZORDiskTableData::ReplaceTable(TZORTableData* Replaced, const QString& AsideName, TZORCursor* Cursor,
                                     TZORCursor* ReplacedCursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    // Both tables must belong to the same database, since one table list lock and one page manager
    // cover the whole exchange. A null pointer or another kind of table ends in the same error.
    auto* other = dynamic_cast<TZORDiskTableData*>(Replaced);
    if (!other || other->FDatabaseData != FDatabaseData)
        throw EZORException(10151, QStringLiteral("Pointer is nil"));
    RefuseRenameWhileOpen();
    other->RefuseRenameWhileOpen();
    TZORDiskDatabaseData* db = DiskDatabase();
    TZORDiskPageManager* pm = DiskPageManager();
    db->LockTables();
    const auto unlock = ZORFinally([db] { db->UnlockTables(); });
    const auto cancel = ZOROnThrow([pm] { pm->CancelChanges(ZORSystemSessionID); });
    // Neither table may be open in another process either.
    OpenAndCloseExclusively(Cursor);
    other->OpenAndCloseExclusively(ReplacedCursor);
    // Copied, because the other table's name is overwritten below before this one takes it. If
    // this table is called "New", the other "Main" and AsideName is "Old", then afterwards the
    // other is "Old" and this one is "Main".
    const QString name = other->FTableName;
    db->ReplaceTable(name, AsideName, FTableName);
    pm->ApplyChanges(ZORSystemSessionID);
    other->FTableName = AsideName;
    FTableName = name;
}

void TZORDiskTableData::RenameField(const QString& FieldName, const QString& NewFieldName) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!FFieldManager) throw EZORException(20176, QStringLiteral("Pointer is nil"));
    TZORFieldDef* def = FFieldDefs.GetFieldDefByName(FieldName);
    if (!def) throw EZORException(20018, QStringLiteral("Field '%s' not found"), {FieldName});
    // From here on the stored bytes no longer describe the managers. Should the rename fail and be
    // undone, the only cost is that the table is loaded anew at its next opening.
    FLoadedMetadata.clear();
    // The names are changed in memory first because SaveMetadataFile writes what the managers
    // hold. If writing or applying fails, the guard below drops the pages and renames back with
    // the two names exchanged.
    def->SetName(NewFieldName);
    FIndexManager->RenameField(FieldName, NewFieldName);
    const auto undo = ZOROnThrow([&] {
        DiskPageManager()->CancelChanges(ZORSystemSessionID);
        def->SetName(FieldName);
        FIndexManager->RenameField(NewFieldName, FieldName);
    });
    SaveMetadataFile(ZORSystemSessionID);
    DiskPageManager()->ApplyChanges(ZORSystemSessionID);
}

void TZORDiskTableData::AddIndex(TZORIndexDef* IndexDef, TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    const qint32 session = SessionOf(Cursor);
    // Cleared before the definitions are touched, so that a call that fails halfway cannot leave
    // managers that still count as equal to the file.
    FLoadedMetadata.clear();
    // The base keeps the cursor's place and gives a unique index its constraint, which the
    // metadata then keeps.
    TZORTableData::AddIndex(IndexDef, Cursor);
    SaveMetadataFile(session);
    // Unlike a field rename, which is applied for the system session at once, this belongs to the
    // cursor's session and follows its transaction if one is open.
    ApplyChanges(session, InTransaction(Cursor));
}

void TZORDiskTableData::DeleteIndex(qint32 IndexID, TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    const TZORIndexDefs& defs = FIndexManager->IndexDefs();
    // A negative position means that there is no such index. It then counts as not temporary, and
    // DropIndex is left to deal with the unknown id.
    const qint32 at = defs.GetDefNumberByObjectId(IndexID);
    const bool temporary = at >= 0 && defs.ReadIndexDef(at)->Temporary();
    // Without a cursor the index is dropped for the system session, and neither the metadata nor
    // the pages are written out here: the caller has to do both.
    const qint32 session = Cursor ? SessionOf(Cursor) : ZORSystemSessionID;
    FLoadedMetadata.clear();
    // The constraint that belongs to a stored index goes with it. Temporary indexes and temporary
    // cursors are left out.
    if (Cursor && at >= 0 && !temporary && !Cursor->Temporary() && FConstraintManager)
        FConstraintManager->DeleteConstraintForIndexID(IndexID);
    FIndexManager->DropIndex(session, IndexID);
    if (Cursor) {
        if (!temporary) SaveMetadataFile(session);
        ApplyChanges(session, InTransaction(Cursor));
    }
}

// ---- record access ------------------------------------------------------------------------------

template <class R, class F>
auto TZORDiskTableData::SynchronizedRead(TZORCursor* Cursor, bool WorkWithTable, bool SyncTemporaryIndexes,
                                         R Refused, F Work) -> decltype(Work()) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    // With a single user nobody else can change the file, so the work runs without a lock, without
    // reloading the counters and without the index synchronisation.
    if (!MultiUser()) return Work();
    const qint32 session = SessionOf(Cursor);
    // Each caller decides what a refused lock means: Refused either supplies a return value or
    // throws. Its value must convert to the type that Work returns.
    if (!LockTable(session, ltS, FReadLockTryCount, FReadLockDelayMS, true)) return Refused();
    TZORDiskTablePagesCacheManager* cache = DiskPageManager()->TablePagesCacheManager();
    // Set only once BeginWorkWithTable has returned, so that release() does not end work that was
    // not begun.
    bool working = false;
    const auto release = [&] {
        if (working && cache) cache->EndWorkWithTable(session, FTableID);
        UnlockTable(session, ltS, false);
    };
    {
        const auto cleanUp = ZOROnThrow([&] { release(); });
        // Read under the shared lock, so the counters cannot change between here and the end of
        // the work. The temporary indexes are synchronised after it because they follow the table
        // state found here.
        LoadMostUpdated(session);
        if (WorkWithTable && cache) {
            cache->BeginWorkWithTable(session, FTableID);
            working = true;
        }
        if (SyncTemporaryIndexes) SynchronizeTemporaryIndexes(Cursor);
        // The result is held in a variable so that the locks are released after the work and
        // before the return. This is also why Work may not return void.
        auto result = Work();
        release();
        return result;
    }
}

void TZORDiskTableData::SynchronizeTemporaryIndexes(TZORCursor* Cursor) {
    if (!FIndexManager || !Cursor) return;
    bool changed = false;
    FIndexManager->SynchronizeTemporaryIndexes(Cursor, changed);
}

namespace {
[[noreturn]] void RaiseTableLocked(int Code) { throw EZORException(Code, QStringLiteral("Table is locked")); }
}  // namespace

qint64 TZORDiskTableData::GetBitmapRecordCount(qint32 SessionID) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    TZORDiskRecordManager* records = DiskRecordManager();
    qint32 last = -1;
    // The result is a number of bitmap positions and not a count of records: with page 4 as the
    // last record page and 20 records to a page it is (4 + 1) * 20 = 100, however many of them are
    // in use. A table without record pages gives 1, not 0.
    if (!records || records->RecordPageIndex().RootPageNo() == -1 ||
        !records->RecordPageIndex().GetLastRecordPage(SessionID, last))
        return 1;
    return (qint64(last) + 1) * records->MaxRecordsOnPage();
}

// Numbers the records by their place in the file: item 5 on page 3, with 20 records to a page,
// becomes 3 * 20 + 5 = 65. The page number is widened first so that the product is computed in 64
// bits.
qint64 TZORDiskTableData::GetBitmapRecNoByRecordID(const TZORPageItemID& RecordID) {
    return qint64(RecordID.PageNo) * DiskRecordManager()->MaxRecordsOnPage() + RecordID.PageItemNo;
}

// The inverse of GetBitmapRecNoByRecordID: with 20 records to a page, 65 gives page 65 / 20 = 3
// and item 65 % 20 = 5. Numbers stay meaningful only as long as the records per page do not
// change.
TZORPageItemID TZORDiskTableData::GetRecordIDByBitmapRecNo(qint64 RecNo) {
    const qint32 perPage = DiskRecordManager()->MaxRecordsOnPage();
    TZORPageItemID id;
    id.PageNo = qint32(RecNo / perPage);
    id.PageItemNo = quint16(RecNo % perPage);
    return id;
}

// Takes no critical section itself, as its callers here, ClearBlobsCacheInRecordBuffer and
// DeleteRecord, are already inside it.
void TZORDiskTableData::ClearBLOBFieldsInRecordBuffer(char* RecordBuffer) {
    if (!FBlobManager || !RecordBuffer || !FFieldManager || !FFieldManager->BlobFieldsPresent()) return;
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i)
        if (IsBLOBFieldType(FFieldDefs.ReadDef(i)->AdvancedFieldType()))
            FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, i, false);
}

void TZORDiskTableData::ClearBlobsCacheInRecordBuffer(char* RecordBuffer) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    ClearBLOBFieldsInRecordBuffer(RecordBuffer);
}

void TZORDiskTableData::ClearModifiedBLOBFieldsInRecordBuffer(char* RecordBuffer) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    // A record buffer is cleared before every insert; while no value is held there is nothing it
    // could name.
    if (!FBlobManager || !RecordBuffer || FBlobManager->CacheCount() == 0) return;
    if (!FFieldManager->BlobFieldsPresent()) return;
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i)
        if (IsBLOBFieldType(FFieldDefs.ReadDef(i)->AdvancedFieldType()))
            FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, i, true);
}

bool TZORDiskTableData::WalkStoredRecords(TZORCursor* Cursor, char* RecordBuffer, TZORRecordWalkTest& Test,
                                          const TZORPageItemID* After) {
    // The whole walk runs under one shared lock and one reading of the counters, and Test is
    // called while both the lock and the critical section are held. A refused lock gives false and
    // no exception.
    return SynchronizedRead(
        Cursor, true, true, [] { return false; },
        [&] { return TZORTableData::WalkStoredRecords(Cursor, RecordBuffer, Test, After); });
}

TZORGetRecordResult TZORDiskTableData::GetRecordBuffer(TZORCursor* Cursor, TZORGetRecordMode GetRecordMode) {
    // The base version is named explicitly, as calling the virtual method from here would come
    // straight back. A refused lock is reported as grrError, whereas Locate and FindKey throw.
    return SynchronizedRead(
        Cursor, true, true, [] { return grrError; },
        [&] { return TZORTableData::GetRecordBuffer(Cursor, GetRecordMode); });
}

bool TZORDiskTableData::Locate(TZORCursor* Cursor, TZORExpression* SearchExpression) {
    return SynchronizedRead(
        Cursor, true, true, []() -> bool { RaiseTableLocked(20214); },
        [&] { return TZORTableData::Locate(Cursor, SearchExpression); });
}

bool TZORDiskTableData::FindKey(TZORCursor* Cursor, TZORSearchCondition SearchCondition) {
    return SynchronizedRead(
        Cursor, true, true, []() -> bool { RaiseTableLocked(20215); },
        [&] { return TZORTableData::FindKey(Cursor, SearchCondition); });
}

bool TZORDiskTableData::PrepareSearch(TZORCursor* Cursor) {
    return SynchronizedRead(
        Cursor, true, true, [] { return false; }, [&] { return TZORTableData::PrepareSearch(Cursor); });
}

void TZORDiskTableData::SetRecNo(TZORCursor* Cursor, qint64 RecNo) {
    // The zero is there only because SynchronizedRead needs a result to carry; it is dropped.
    SynchronizedRead(
        Cursor, true, true, []() -> int { RaiseTableLocked(20216); },
        [&] {
            TZORTableData::SetRecNo(Cursor, RecNo);
            return 0;
        });
}

qint64 TZORDiskTableData::GetRecNo(TZORCursor* Cursor) {
    return SynchronizedRead(
        Cursor, true, true, []() -> qint64 { RaiseTableLocked(20217); },
        [&] { return TZORTableData::GetRecNo(Cursor); });
}

qint64 TZORDiskTableData::InternalGetRecordCount(TZORCursor* Cursor) {
    // The count is among the counters that are reloaded under the lock, so neither record pages
    // nor temporary indexes need to be made ready.
    return SynchronizedRead(
        Cursor, false, false, []() -> qint64 { RaiseTableLocked(20218); },
        [&] { return FRecordManager ? FRecordManager->RecordCount() : 0; });
}

void TZORDiskTableData::InternalSetRecNo(TZORCursor* Cursor, qint64 RecNo) {
    // Works on the record manager directly and not through an index, so the temporary indexes are
    // left as they are.
    SynchronizedRead(
        Cursor, true, false, []() -> int { RaiseTableLocked(20219); },
        [&] {
            DiskRecordManager()->SetRecNo(SessionOf(Cursor), RecNo, Cursor->CurrentRecordID);
            return 0;
        });
}

qint64 TZORDiskTableData::InternalGetRecNo(TZORCursor* Cursor) {
    return SynchronizedRead(
        Cursor, true, false, []() -> qint64 { RaiseTableLocked(20220); },
        [&] {
            // Stays -1 if the record manager does not find the cursor's current record.
            qint64 recNo = -1;
            DiskRecordManager()->GetRecNo(SessionOf(Cursor), Cursor->CurrentRecordID, recNo);
            return recNo;
        });
}

qint64 TZORDiskTableData::LastAutoincValue(qint32 FieldNo, TZORBaseSession* Session) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!FFieldManager) throw EZORException(20176, QStringLiteral("Pointer is nil"));
    return FFieldManager->GetLastAutoinc(Session, FieldNo);
}

void TZORDiskTableData::WriteBLOBFieldToRecordBuffer(TZORCursor* Cursor, qint32 FieldNo, TZORStream* BLOBStream) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    CheckBlobManager();
    // Mostly the record's own BLOB stream: an exact type test spares the cast's walk.
    auto* local = BLOBStream && typeid(*BLOBStream) == typeid(TZORLocalBLOBStream)
                      ? static_cast<TZORLocalBLOBStream*>(BLOBStream)
                      : dynamic_cast<TZORLocalBLOBStream*>(BLOBStream);
    // A stream made by InternalCreateBlobStream only wraps a temporary stream, and the BLOB
    // manager is given that inner one. A null stream survives both casts as null and is passed on
    // as such.
    if (local) BLOBStream = local->TemporaryStream();
    FBlobManager->CopyBlobFromStreamToRecordBuffer(Cursor->FCurrentRecordBuffer, FieldNo, BLOBStream);
}

void TZORDiskTableData::ClearBLOBFieldInRecordBuffer(char* RecordBuffer, qint32 FieldNo) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (FBlobManager) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
}

TZORStream* TZORDiskTableData::InternalCreateBlobStream(TZORCursor* Cursor, bool /*ToInsert*/, qint32 FieldNo,
                                                        TZORBLOBOpenMode OpenMode) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    CheckBlobManager();
    if (FieldNo < 0 || FieldNo >= FFieldDefs.GetCount())
        throw EZORException(20248, QStringLiteral("Invalid blob field size"));
    const TZORFieldDef* def = FFieldDefs.ReadDef(FieldNo);
    TZORBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = def->BLOBCompressionAlgorithm();
    descriptor.CompressionMode = def->BLOBCompressionMode();
    descriptor.BlockSize = def->BLOBBlockSize();
    // The value is stored in blocks of this size, so zero could not be worked with and is refused
    // before any stream is made.
    if (descriptor.BlockSize == 0)
        throw EZORException(20149, QStringLiteral("Stream block size = 0 is not allowed"));
    descriptor.StartPosition = 0;
    auto container = std::make_unique<TZORTemporaryStream>(FDisableTempFiles);
    char* record = Cursor->FCurrentRecordBuffer;
    std::unique_ptr<TZORStream> blob;
    // Write mode starts from an empty value, and the old one is not read. The same holds when
    // there is no record buffer or the field is null, where there would be nothing to read.
    if (OpenMode == bomWrite || !record || CheckNullFlag(FieldNo, record)) {
        descriptor.NumBlocks = 0;
        descriptor.UncompressedSize = 0;
        blob = std::make_unique<TZORCompressedBLOBStream>(container.get(), descriptor, true, false);
    } else {
        // Copying may leave an entry for this field in the record buffer; if anything fails from
        // here on, it is cleared before the exception goes on.
        const auto clear = ZOROnThrow([&] { FBlobManager->ClearBlobInRecordBuffer(record, FieldNo, true); });
        TZORPartialTemporaryBLOBDescriptor stored;
        FBlobManager->CopyBlobFromRecordBufferToStream(SessionOf(Cursor), record, FieldNo, stored, container.get());
        if (stored.UncompressedSize < 0) throw EZORException(20248, QStringLiteral("Invalid blob field size"));
        descriptor.NumBlocks = stored.NumBlocks;
        descriptor.UncompressedSize = stored.UncompressedSize;
        // The copy left the container at its end, and the BLOB stream has to read it from the
        // beginning.
        container->SetPosition(0);
        blob = std::make_unique<TZORCompressedBLOBStream>(container.get(), descriptor, false, false);
    }
    // The BLOB stream holds a bare pointer to the container, so both are handed over together and
    // live as long as the returned object. The caller owns that object.
    return new TZORLocalBLOBStream(std::move(container), std::move(blob), Cursor, OpenMode, FieldNo);
}

bool TZORDiskTableData::ReadPlainBlob(TZORCursor* Cursor, qint32 FieldNo, TZORBytesSink Sink) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!FBlobManager || FieldNo < 0 || FieldNo >= FFieldDefs.GetCount()) return false;
    const TZORFieldDef* def = FFieldDefs.ReadDef(FieldNo);
    // False means that the caller should take the ordinary stream instead. Compressed fields go
    // that way because their stored bytes are not the value itself, and a zero block size goes
    // there to get its error.
    if (TZORCompressionAlgorithm(def->BLOBCompressionAlgorithm()) != acaNone || def->BLOBBlockSize() == 0) return false;
    char* record = Cursor->FCurrentRecordBuffer;
    if (!record) return false;
    if (CheckNullFlag(FieldNo, record)) {
        // A null field counts as read: the sink receives an empty value and the answer is true.
        Sink(nullptr, 0);
        FBlobManager->ClearBlobInRecordBuffer(record, FieldNo, false);
        return true;
    }
    // The bytes the read stream would be given, found the same way; a value whose sizes do not
    // agree goes to the stream, which tells what is wrong with it.
    TZORPartialTemporaryBLOBDescriptor stored;
    const char* data = nullptr;
    // The undo is written out rather than held by a scope guard, which would ask the runtime twice
    // whether the stack unwinds: a scan makes this read for each memo of each row.
    try {
        // Most values are small and read once: from their page straight into the value. That
        // read is made only while the field holds no cache entry, and makes none.
        if (FBlobManager->ReadSmallPlainValue(SessionOf(Cursor), record, FieldNo, Sink)) return true;
        // Reached for values that the short way did not serve. The pointer received leads into
        // memory held by the BLOB manager, so it is good only until the field is cleared below.
        FBlobManager->PeekBlobInRecordBuffer(SessionOf(Cursor), record, FieldNo, stored, data);
    } catch (...) {
        try {
            FBlobManager->ClearBlobInRecordBuffer(record, FieldNo, true);
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
        throw;
    }
    // An uncompressed value cannot be longer than its stored bytes. With 100 bytes stored, a
    // claimed size of 120 would make the sink read 20 bytes too many, so such a value is left to
    // the stream.
    if (stored.UncompressedSize < 0 || stored.UncompressedSize > stored.CompressedSize) return false;
    Sink(stored.UncompressedSize > 0 ? data : nullptr, stored.UncompressedSize);
    // Comes after the sink because clearing the field may release the bytes that data points to.
    FBlobManager->ClearBlobInRecordBuffer(record, FieldNo, false);
    return true;
}

void TZORDiskTableData::GetDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                                          TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    CheckBlobManager();
    const char* data = nullptr;
    FBlobManager->GetDirectBlobInfoFromRecordBuffer(SessionOf(Cursor), RecordBuffer, FieldNo, BLOBDescriptor, data);
    // The const is cast away only to fit the signature. The memory stays with the BLOB manager:
    // the caller gives it back through FreeDirectBlobData and does not delete it.
    pBlobData = const_cast<char*>(data);
}

void TZORDiskTableData::SetDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                                          TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    CheckBlobManager();
    FBlobManager->SetDirectBlobInfoFromRecordBuffer(SessionOf(Cursor), RecordBuffer, FieldNo, BLOBDescriptor,
                                                    pBlobData);
}

void TZORDiskTableData::FreeDirectBlobData(TZORCursor* /*Cursor*/, qint32 FieldNo, char* RecordBuffer,
                                           TZORPartialTemporaryBLOBDescriptor& /*BLOBDescriptor*/,
                                           char*& pBlobData) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (FBlobManager) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
    // The bytes were released through the record buffer above, so the caller's pointer is set to
    // null and cannot be used by mistake.
    pBlobData = nullptr;
}

bool TZORDiskTableData::InsertRecord(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!FRecordManager) throw EZORException(20135, QStringLiteral("Nil pointer occured"));
    if (!Cursor->FCurrentRecordBuffer) throw EZORException(20136, QStringLiteral("Nil pointer occured"));
    const qint32 session = SessionOf(Cursor);
    char* record = Cursor->FCurrentRecordBuffer;
    if (MultiUser()) {
        // Another process may have stored records since this one last read the counters; the
        // count saved below must start from the stored one. The record's automatic values were
        // drawn from the counters before this read, which would otherwise forget them and hand
        // the same values out again.
        LoadMostUpdated(session);
        FFieldManager->KeepAutoincsOf(record);
        SynchronizeTemporaryIndexes(Cursor);
    }
    TBorrowedBlobWrites borrowed(FSpareBlobWrites);
    std::vector<TZORBlobWrite>& writes = borrowed.List;
    // The values go first because the record that is stored next refers to them. The list notes
    // what was written, so that it can be taken back if a later step fails.
    FBlobManager->WriteBlobs(session, record, writes);
    bool stored = false;
    {
        const auto cleanUp = ZOROnThrow([&] { FBlobManager->UndoWriteBlobs(session, record, writes); });
        stored = FRecordManager->AddRecord(session, record, Cursor->CurrentRecordID);
    }
    if (!stored) {
        // A refused record leaves no BLOB value behind.
        FBlobManager->UndoWriteBlobs(session, record, writes);
        return false;
    }
    {
        // An index may still refuse the record, for instance over a duplicate key. The record then
        // goes first and its BLOB values second, the reverse of the order in which they were
        // stored.
        const auto cleanUp = ZOROnThrow([&] {
            FRecordManager->DeleteRecord(session, Cursor->CurrentRecordID);
            FBlobManager->UndoWriteBlobs(session, record, writes);
        });
        FIndexManager->InsertRecord(Cursor);
    }
    // Done only when the record and its index entries are in place, since the undo steps above
    // need the list as it was.
    FBlobManager->FinishWriteBlobs(session, writes);
    ShowOrHideInRecordBitmap(Cursor);
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    // The counters are saved for each record, also within a batch; only applying the pages is left
    // to whoever ends the batch.
    SaveMostUpdated(session);
    if (!Cursor->InBatchUpdate()) ApplyChanges(session, InTransaction(Cursor));
    return true;
}

bool TZORDiskTableData::UpdateRecord(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!FRecordManager) throw EZORException(20138, QStringLiteral("Nil pointer occured"));
    if (!Cursor->FCurrentRecordBuffer) throw EZORException(20139, QStringLiteral("Nil pointer occured"));
    const qint32 session = SessionOf(Cursor);
    char* record = Cursor->FCurrentRecordBuffer;
    if (MultiUser()) {
        LoadMostUpdated(session);
        SynchronizeTemporaryIndexes(Cursor);
    }
    // The index manager is called on both sides of the store: with true while the old record is
    // still in the file, with false once the new one has replaced it. If this first call throws,
    // neither BLOB values nor the record have been touched.
    FIndexManager->UpdateRecord(Cursor, true);
    TBorrowedBlobWrites borrowed(FSpareBlobWrites);
    std::vector<TZORBlobWrite>& writes = borrowed.List;
    FBlobManager->WriteBlobs(session, record, writes);
    bool stored = false;
    {
        const auto cleanUp = ZOROnThrow([&] { FBlobManager->UndoWriteBlobs(session, record, writes); });
        stored = FRecordManager->UpdateRecord(session, record, Cursor->CurrentRecordID);
    }
    if (!stored) {
        // The stored record still refers to the old values: they stay, the new ones go.
        FBlobManager->UndoWriteBlobs(session, record, writes);
        return false;
    }
    FIndexManager->UpdateRecord(Cursor, false);
    FBlobManager->FinishWriteBlobs(session, writes);
    ShowOrHideInRecordBitmap(Cursor);
    SaveMostUpdated(session);
    if (!Cursor->InBatchUpdate()) ApplyChanges(session, InTransaction(Cursor));
    return true;
}

bool TZORDiskTableData::DeleteRecord(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!FRecordManager) throw EZORException(20137, QStringLiteral("Nil pointer occured"));
    const qint32 session = SessionOf(Cursor);
    if (MultiUser()) {
        // Refreshes the table state before it is noted further down, so that the comparison with
        // the cursor's bitmap includes what other sessions have done.
        LoadMostUpdated(session);
        SynchronizeTemporaryIndexes(Cursor);
    }

    // Where the cursor goes afterwards: the next record in its order, else the prior one.
    const TZORPageItemID id = Cursor->CurrentRecordID;
    char* record = Cursor->FCurrentRecordBuffer;
    bool hasNeighbour = false;
    TZORPageItemID neighbour;
    {
        // The search for a neighbour reads into a buffer of its own, because the deleted record's
        // contents are still needed to remove its BLOB values and index entries.
        char* scratch = Cursor->AllocateRecordBuffer();
        char* position = Cursor->SavePosition();
        Cursor->FCurrentRecordBuffer = scratch;
        // Restoring the position comes first, and the buffer and the record id are then set
        // explicitly, so they are right whatever the position contained. The scratch buffer's BLOB
        // entries are cleared before it is freed, as they could not be found without it.
        const auto restore = [&] {
            Cursor->RestorePosition(position);
            Cursor->FCurrentRecordBuffer = record;
            Cursor->CurrentRecordID = id;
            Cursor->FreePosition(position);
            ClearBLOBFieldsInRecordBuffer(scratch);
            Cursor->FreeRecordBuffer(scratch);
        };
        {
            const auto cleanUp = ZORFinally([&] { restore(); });
            // The base version is called on purpose: the one in this class would take the shared
            // lock and reload the counters in the middle of the deletion.
            if (TZORTableData::GetRecordBuffer(Cursor, grmNext) == grrOK) {
                hasNeighbour = true;
                neighbour = Cursor->CurrentRecordID;
            } else {
                // The failed step forward may have moved the cursor, so the step back has to start
                // again from the record being deleted.
                Cursor->RestorePosition(position);
                if (TZORTableData::GetRecordBuffer(Cursor, grmPrior) == grrOK) {
                    hasNeighbour = true;
                    neighbour = Cursor->CurrentRecordID;
                }
            }
        }
    }

    ClearBLOBFieldsInRecordBuffer(record);
    // BLOB values and index entries are found through the record's contents, so both are removed
    // while the record itself still exists.
    FBlobManager->DeleteBlobs(session, record);
    FIndexManager->DeleteRecord(Cursor);
    const qint32 state = FRecordManager->TableState();
    if (!FRecordManager->DeleteRecord(session, id)) return false;
    SaveMostUpdated(session);
    if (!Cursor->InBatchUpdate()) ApplyChanges(session, InTransaction(Cursor));
    if (Cursor->RecordBitmap() && Cursor->RecordBitmap()->Active()) {
        Cursor->RecordBitmap()->HideRecord(id);
        // A bitmap that matched the table before the deletion matches it again once the record is
        // hidden: with both at state 12, the table moves on and the bitmap follows without a
        // rebuild. A bitmap that was already behind stays behind. With DISTINCT applied it is left
        // behind too, because removing one row may let an equal one appear.
        if (Cursor->RecordBitmap()->TableState() == state && !Cursor->IsDistinctApplied())
            Cursor->RecordBitmap()->SetTableState(FRecordManager->TableState());
    }
    // With no record left on either side, the cursor is placed before the first position.
    if (!hasNeighbour) {
        Cursor->FirstPosition = true;
        Cursor->LastPosition = false;
    } else {
        Cursor->FirstPosition = false;
        Cursor->LastPosition = false;
        // Only the id moves to the neighbour; the record buffer still holds the deleted record
        // until the next read fills it.
        Cursor->CurrentRecordID = neighbour;
    }
    return true;
}

void TZORDiskTableData::Rollback(qint32 SessionID) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    // Without loaded managers there are no counters in memory to put back. A table kept loaded
    // without cursors does have them and is refreshed as well.
    if (!FTableMostUpdatedFile || !FRecordManager) return;
    // The counters go back to what the file holds; the session's own changed pages are gone by now.
    // The state read back may equal the one the dropped changes had reached, over other contents.
    LoadMostUpdated(SessionID);
    FRecordManager->ResetTableState(FRecordManager->TableState());
}

// ---- locks --------------------------------------------------------------------------------------

bool TZORDiskTableData::LockTable(qint32 SessionID, TZORLockType LockType, qint32 TryCount, qint32 Delay,
                                  bool AllowXIRWAfterSIRW) {
    if (!MultiUser()) return true;
    TZORDatabaseTableLockManager* locks = DiskDatabase()->TableLockManager();
    if (!locks || !FTableLocksFile) throw EZORException(20176, QStringLiteral("Pointer is nil"));
    const bool ok = locks->LockTable(SessionID, LockType, *FTableLocksFile, TryCount, Delay, false, AllowXIRWAfterSIRW);
    TZORDiskTablePagesCacheManager* cache = DiskPageManager()->TablePagesCacheManager();
    if (ok && cache) {
        // The pages cache hears only about granted ltS and ltRW locks. The locks that cursors hold
        // from opening to closing, ltIS and ltX, pass without a notice, and UnlockTable mirrors
        // the same two cases.
        if (LockType == ltS) cache->TableIsSLocked(SessionID, FTableID);
        if (LockType == ltRW) cache->TableIsRWLocked(SessionID, FTableID);
    }
    return ok;
}

bool TZORDiskTableData::UnlockTable(qint32 SessionID, TZORLockType LockType, bool IgnoreIfNoLock) {
    if (!MultiUser()) return true;
    TZORDatabaseTableLockManager* locks = DiskDatabase()->TableLockManager();
    if (!locks || !FTableLocksFile) throw EZORException(20176, QStringLiteral("Pointer is nil"));
    const bool ok = locks->UnlockTable(SessionID, LockType, *FTableLocksFile, IgnoreIfNoLock, false);
    TZORDiskTablePagesCacheManager* cache = DiskPageManager()->TablePagesCacheManager();
    // The cache is told only after the unlock has succeeded, so it does not treat a lock as gone
    // while it is still held.
    if (ok && cache) {
        if (LockType == ltS) cache->TableIsSUnlocked(SessionID, FTableID);
        if (LockType == ltRW) cache->TableIsRWUnlocked(SessionID, FTableID);
    }
    return ok;
}

bool TZORDiskTableData::LockRecord(qint32 SessionID, const TZORPageItemID& RecordID, qint32 TryCount, qint32 Delay) {
    if (!MultiUser()) return true;
    // In multi-user mode the table must be open, because the locks file is used directly here and
    // in the two methods below.
    return DiskDatabase()->TableLockManager()->LockRecord(SessionID, *FTableLocksFile, RecordID, TryCount, Delay);
}

bool TZORDiskTableData::UnlockRecord(qint32 SessionID, const TZORPageItemID& RecordID) {
    if (!MultiUser()) return true;
    return DiskDatabase()->TableLockManager()->UnlockRecord(SessionID, *FTableLocksFile, RecordID);
}

bool TZORDiskTableData::IsRecordLocked(qint32 SessionID, const TZORPageItemID& RecordID) {
    // Whether another session holds the record: in single-user use there is none.
    if (!MultiUser()) return false;
    return DiskDatabase()->TableLockManager()->IsRecordLocked(SessionID, *FTableLocksFile, RecordID);
}
