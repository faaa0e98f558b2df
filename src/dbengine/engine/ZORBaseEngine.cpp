/*
 * Gives the storage back ends their common behaviour: a database object keeps the connected
 * sessions and owns the table objects, and a table object keeps its open cursors and owns the
 * managers for fields, indexes, constraints and records. Work on the lists of sessions and tables
 * runs under the database's critical section, which one thread enters again in nested calls, so it
 * has to be re-entrant. Commit and rollback go to the page manager under the session's number. A
 * back end has to make a table's managers before the Create...Manager methods here fill them with
 * definitions. Temporary indexes stay out of the constraint list.
 */
#include "dbengine/engine/ZORBaseEngine.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORRecordBitmap.h"
#include "dbengine/engine/ZORRecordWalkCursor.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/storage/ZORPageManager.h"

#include <algorithm>
#include <atomic>

bool IsDesignMode = false;

void ResetZORBaseEngine() {
    IsDesignMode = false;
}

// ---- TZORBaseRecordManager ----------------------------------------------------------------------

namespace {

// Epochs are handed out once each: a record manager made where a freed one stood starts afresh.
std::atomic<quint64> LastTableStateEpoch{0};

// fetch_add returns the value before the addition, so the first epoch is 1 and 0 is not handed out
// at the start. Relaxed order is enough, because callers need distinct numbers and no ordering of
// other memory.
quint64 NewTableStateEpoch() {
    return LastTableStateEpoch.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TZORBaseRecordManager::TZORBaseRecordManager() : FTableStateEpoch(NewTableStateEpoch()) {}

// Takes a new epoch even when the value stays the same: state 5 set again under a new epoch is a
// different pair from the earlier 5, so anything remembered under the old pair no longer matches.
void TZORBaseRecordManager::ResetTableState(qint32 TableState) {
    FTableState = TableState;
    FTableStateEpoch = NewTableStateEpoch();
}

// With 7 held, loading 7 keeps the epoch and whatever was remembered under it, while loading 9
// stores 9 under a new epoch.
void TZORBaseRecordManager::LoadTableState(qint32 TableState) {
    if (TableState != FTableState) ResetTableState(TableState);
}

void TZORBaseRecordManager::WalkRecords(qint32 SessionID, TZORNavigationInfo& Info, TZORRecordWalkTest& Test) {
    for (;;) {
        GetRecordBuffer(SessionID, Info);
        // Any result but grrOK ends the walk, the end of the records as well as a failure, and
        // stays in Info for the caller to read.
        if (Info.GetRecordResult != grrOK) return;
        // The flags describe the starting place only. Cleared after the first step, they let the
        // next one go on from the record just read.
        Info.FirstPosition = Info.LastPosition = false;
        if (Test.Accept(Info.RecordBuffer, Info.RecordID)) return;
    }
}

// The return value does not tell whether Test accepted a record: it is true for an empty table,
// for a walk that ran to its end and for one that Test stopped. The navigation info is local, so a
// caller learns the outcome through Test and RecordBuffer.
bool TZORTableData::WalkStoredRecords(TZORCursor* Cursor, char* RecordBuffer, TZORRecordWalkTest& Test,
                                      const TZORPageItemID* After) {
    if (!FRecordManager) throw EZORException(10015, QStringLiteral("Nil pointer occured"));
    if (!RecordBuffer) throw EZORException(10016, QStringLiteral("Nil pointer occured"));
    // Held for the whole walk, so Test runs under the database's lock, not the table's own FCSect.
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->FCSect);
    if (FRecordManager->RecordCount() == 0) return true;
    TZORNavigationInfo info;
    info.IndexID = -1;
    info.RecordBuffer = RecordBuffer;
    // Without After the walk starts at the first record. With it, RecordID names the place to step
    // from, and grmNext makes the record behind it the first one shown.
    info.FirstPosition = After == nullptr;
    if (After) info.RecordID = *After;
    info.GetRecordMode = grmNext;
    FRecordManager->WalkRecords(Cursor && Cursor->Session() ? Cursor->Session()->SessionID() : ZORNoSession,
                                info, Test);
    return true;
}

// ---- TZORDatabaseData ---------------------------------------------------------------------------

TZORDatabaseData::TZORDatabaseData() = default;

// The list is emptied here and not left to the vector's own destruction, because each table's
// destructor locks FCSect and searches FTableDataList, and both must still be whole then.
TZORDatabaseData::~TZORDatabaseData() {
    // Each table data leaves the list as it goes, as its own destructor expects.
    while (!FTableDataList.empty()) {
        std::unique_ptr<TZORTableData> last = std::move(FTableDataList.back());
        FTableDataList.pop_back();
        last.reset();
    }
}

void TZORDatabaseData::ConnectSession(TZORBaseSession* Session) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    if (std::find(FSessionList.begin(), FSessionList.end(), Session) == FSessionList.end())
        FSessionList.push_back(Session);
    // Runs for a session already on the list too, so connecting again sets its number back to 0.
    Session->SetSessionID(0);
}

// Only takes the session off the list, and does nothing for one that is not there. Freeing the
// database is a separate step, FreeIfNoSessionsConnected.
void TZORDatabaseData::DisconnectSession(TZORBaseSession* Session) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    FSessionList.erase(std::remove(FSessionList.begin(), FSessionList.end(), Session), FSessionList.end());
}

bool TZORDatabaseData::FreeIfNoSessionsConnected(std::unique_ptr<TZORDatabaseData>& Data) {
    if (!Data) return false;
    bool unused = false;
    {
        // The guard has its own block because it unlocks a critical section that lives inside
        // Data: it must be gone before Data.reset() destroys that section.
        kv::rt::TCriticalSectionGuard guard(Data->FCSect);
        unused = Data->FSessionList.empty();
    }
    if (unused) Data.reset();
    return unused;
}

// Appends to List without clearing it, so names the caller already had there stay.
void TZORDatabaseData::GetTablesList(QStringList& List) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    for (const auto& table : FTableDataList) List.append(table->TableName());
}

TZORTableData* TZORDatabaseData::FindTableData(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    // Every opening looks here, most often in a list that is empty: the names are compared in
    // place, with no upper-cased copy of either.
    const QString& name = Cursor->TableName();
    for (const auto& table : FTableDataList)
        if (ZORSameName(table->TableName(), name)) return table.get();
    return nullptr;
}

TZORTableData* TZORDatabaseData::FindOrCreateTableData(TZORCursor* Cursor) {
    // One lock spans the search and the creation, so two threads opening the same table cannot
    // both miss it and make it twice. FindTableData enters the same section again.
    kv::rt::TCriticalSectionGuard guard(FCSect);
    TZORTableData* table = FindTableData(Cursor);
    return table ? table : CreateTableData(Cursor);
}

std::unique_ptr<TZORTableData> TZORDatabaseData::TakeTableData(TZORTableData* TableData) {
    auto it = std::find_if(FTableDataList.begin(), FTableDataList.end(),
                           [TableData](const auto& p) { return p.get() == TableData; });
    if (it == FTableDataList.end()) return nullptr;
    // Ownership moves out before the erase, which would otherwise destroy the table together with
    // its entry.
    std::unique_ptr<TZORTableData> owned = std::move(*it);
    FTableDataList.erase(it);
    return owned;
}

void TZORDatabaseData::FreeTableData(TZORTableData* TableData) {
    // Still held while the table is destroyed. The table's destructor enters it again on this
    // thread and finds no entry of its own left to remove.
    kv::rt::TCriticalSectionGuard guard(FCSect);
    // Off the list first, so that nobody finds the table while it is being destroyed.
    std::unique_ptr<TZORTableData> owned = TakeTableData(TableData);
    owned.reset();
}

TZORTableData* TZORDatabaseData::AddTableData(std::unique_ptr<TZORTableData> TableData) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    FTableDataList.push_back(std::move(TableData));
    // The pointer stays good when the vector grows, since only the owning pointers move and not
    // the table itself. It ends with FreeTableData or with the database.
    return FTableDataList.back().get();
}

void TZORDatabaseData::Commit(qint32 SessionID, bool /*DoFlushBuffers*/) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    if (FPageManager) FPageManager->ApplyChanges(SessionID);
}

void TZORDatabaseData::Rollback(qint32 SessionID) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    // The page changes are dropped first, so that each table then goes back to stored data that no
    // longer holds them.
    if (FPageManager) FPageManager->CancelChanges(SessionID);
    for (const auto& table : FTableDataList) table->Rollback(SessionID);
}

// Asks the virtual GetTablesList, so a back end that overrides it decides which names count. The
// base list holds only tables that have a table data object. Case is ignored.
bool TZORDatabaseData::TableExists(const QString& TableName) {
    QStringList list;
    GetTablesList(list);
    return list.contains(TableName, Qt::CaseInsensitive);
}

// ---- TZORTableData ------------------------------------------------------------------------------

TZORTableData::TZORTableData(TZORDatabaseData* aDatabaseData) : FDatabaseData(aDatabaseData) {}

TZORTableData::~TZORTableData() {
    // This order is set by hand: left to the members' own destruction, the record manager would go
    // first and the field manager last.
    FFieldManager.reset();
    FIndexManager.reset();
    FConstraintManager.reset();
    FRecordManager.reset();
    // Leave the database's list when destroyed from outside it; when the list itself is
    // destroying this object, the entry has already been taken out.
    if (FDatabaseData) {
        kv::rt::TCriticalSectionGuard guard(FDatabaseData->FCSect);
        auto& list = FDatabaseData->FTableDataList;
        auto it = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
        if (it != list.end()) {
            // The entry gives up its pointer without deleting, because this object is already
            // being destroyed and the erase would otherwise delete it a second time.
            it->release();
            list.erase(it);
        }
    }
}

// Takes the first field's memory offset as the start of the field values, or 0 without fields.
// GetRecordBufferSize throws for a table without fields outside design mode.
void TZORTableData::InitCursor(TZORCursor* Cursor) {
    Cursor->SetFieldValuesLayout(FFieldDefs.GetCount() > 0 ? FFieldDefs.ReadDef(0)->MemoryOffset() : 0,
                                 GetRecordBufferSize());
}

void TZORTableData::ShowOrHideInRecordBitmap(TZORCursor* Cursor) {
    TZORRecordBitmap* bitmap = Cursor->RecordBitmap();
    if (!bitmap || !bitmap->Active()) return;
    if (IsRecordVisible(Cursor))
        bitmap->ShowRecord(Cursor->CurrentRecordID);
    else
        bitmap->HideRecord(Cursor->CurrentRecordID);
}

void TZORTableData::ApplyChanges(qint32 SessionID, bool InTransaction) {
    // Inside a transaction the changes wait for its commit.
    if (!InTransaction && FPageManager) FPageManager->ApplyChanges(SessionID);
}

void TZORTableData::CancelChanges(qint32 SessionID, bool InTransaction) {
    if (!InTransaction && FPageManager) FPageManager->CancelChanges(SessionID);
}

// The base only checks and removes nothing. Any listed cursor is enough to refuse, the caller's
// own included, so it has to be closed first.
void TZORTableData::DeleteTable(TZORCursor* /*Cursor*/, bool DesignMode) {
    if (!DesignMode && !FCursorList.empty())
        throw EZORException(20017,
                            QStringLiteral("Cannot delete table '%s'. Table is open by another dataset"),
                            {FTableName});
}

void TZORTableData::RefuseRenameWhileOpen() const {
    if (!FCursorList.empty())
        throw EZORException(10150,
                            QStringLiteral("Cannot rename table '%s'. Table is open by another dataset"),
                            {FTableName});
}

void TZORTableData::RenameTable(const QString& NewTableName, TZORCursor* /*Cursor*/) {
    RefuseRenameWhileOpen();
    FTableName = NewTableName;
}

void TZORTableData::ReplaceTable(TZORTableData* Replaced, const QString& AsideName, TZORCursor* /*Cursor*/,
                                 TZORCursor* /*ReplacedCursor*/) {
    // Both tables are checked before either name changes, so a refusal leaves both as they were.
    // For example, "New" replacing "Orders" with "Old" as the aside name ends with this table as
    // "Orders" and the other as "Old".
    RefuseRenameWhileOpen();
    Replaced->RefuseRenameWhileOpen();
    const QString name = Replaced->FTableName;
    Replaced->FTableName = AsideName;
    FTableName = name;
}

// A cursor is listed once however often it opens the table, so a single CloseTable takes it off.
// Deleting and renaming judge by this list whether the table is in use.
void TZORTableData::OpenTable(TZORCursor* Cursor) {
    if (std::find(FCursorList.begin(), FCursorList.end(), Cursor) == FCursorList.end())
        FCursorList.push_back(Cursor);
}

void TZORTableData::CloseTable(TZORCursor* Cursor) {
    FCursorList.erase(std::remove(FCursorList.begin(), FCursorList.end(), Cursor), FCursorList.end());
}

void TZORTableData::CreateFieldManager(const TZORFieldDefs* FieldDefs) {
    // A null list, or the table's own, leaves FFieldDefs as it already stands; another list
    // replaces it.
    if (FieldDefs && FieldDefs != &FFieldDefs) FFieldDefs.Assign(FieldDefs);
    FillDefsByObjectId(&FFieldDefs);
    FFieldManager->RecalcFieldOffsets();
    FFieldManager->InitLastAutoIncValues();
}

void TZORTableData::CreateIndexManager(const TZORIndexDefs* IndexDefs) {
    // The new ids go into a local copy, so the caller's definitions keep theirs.
    TZORIndexDefs defs;
    if (IndexDefs) defs.Assign(IndexDefs);
    FillDefsByObjectId(&defs);
    FIndexManager->CreateIndexDefs(&defs);
}

void TZORTableData::CreateConstraintManager(const TZORConstraintDefs* ConstraintDefs) {
    TZORConstraintDefs& defs = FConstraintManager->ConstraintDefs();
    defs.Clear();
    if (ConstraintDefs) defs.Assign(ConstraintDefs);
    FillDefsByObjectId(&defs);
    for (qint32 i = 0; i < defs.GetCount(); ++i) {
        TZORConstraintDef* def = defs.EditDef(i);
        // The second test relies on the order of the enum: every constraint type declared after
        // ctCheck is refused along with foreign keys.
        if (def->ConstraintType() == ctFK || def->ConstraintType() > ctCheck)
            throw EZORException(30058, QStringLiteral("Not implemented yet"));
        if (auto* notNull = dynamic_cast<TZORConstraintDefNotNull*>(def))
            notNull->SetTableName(FTableName.left(ZORMaxNameLength));
        else if (auto* unique = dynamic_cast<TZORConstraintDefUnique*>(def))
            unique->SetTableName(FTableName.left(ZORMaxNameLength));
    }
    FConstraintManager->LinkObjectIds();
    FConstraintManager->FillConstraintAutoNames();
}

namespace {

// Without a cursor or session the work runs under the database's own session number, unlike
// WalkStoredRecords, which falls back to ZORNoSession.
qint32 SessionIDOf(TZORCursor* Cursor) {
    return Cursor && Cursor->Session() ? Cursor->Session()->SessionID() : ZORDatabaseSessionID;
}

}  // namespace

void TZORTableData::EmptyTable(TZORCursor* Cursor) {
    if (FFieldManager) FFieldManager->InitLastAutoIncValues();
    EmptyAllIndexes(SessionIDOf(Cursor));
}

void TZORTableData::AddIndex(TZORIndexDef* IndexDef, TZORCursor* Cursor) {
    char* position = Cursor ? Cursor->SavePosition() : nullptr;
    {
        // Runs on leaving the block, normally or by an exception, so the cursor gets its place
        // back and the saved position is freed even when CreateIndex throws. In that case no
        // constraint is added either.
        const auto cleanUp = ZORFinally([&] {
            if (Cursor) {
                Cursor->RestorePosition(position);
                Cursor->FreePosition(position);
            }
        });
        FIndexManager->CreateIndex(Cursor, IndexDef);
        if (!IndexDef->Temporary() && !(Cursor && Cursor->Temporary()))
            FConstraintManager->AddConstraintFromIndex(IndexDef);
    }
}

void TZORTableData::DeleteIndex(qint32 IndexID, TZORCursor* Cursor) {
    // Looked up before DropIndex, while the definition is still in the list, because its Temporary
    // flag decides whether a constraint has to go too.
    const TZORIndexDef* def =
        static_cast<const TZORIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(IndexID));
    if (Cursor && def && !def->Temporary() && !Cursor->Temporary() && FConstraintManager)
        FConstraintManager->DeleteConstraintForIndexID(IndexID);
    FIndexManager->DropIndex(SessionIDOf(Cursor), IndexID);
}

void TZORTableData::DeleteAllIndexes(TZORCursor* Cursor) {
    if (!FIndexManager) return;
    // Takes the first definition again each time, since the list shrinks with every deletion. The
    // loop ends only because DropIndex removes the definition, which a back end's index manager
    // must keep to.
    while (FIndexManager->IndexDefs().GetCount() > 0)
        DeleteIndex(FIndexManager->IndexDefs().ReadIndexDef(0)->ObjectID(), Cursor);
}

void TZORTableData::EmptyAllIndexes(qint32 SessionID) {
    if (FIndexManager) FIndexManager->EmptyAllIndexes(SessionID);
}

void TZORTableData::ClearBLOBFieldsInRecordBuffer(char* RecordBuffer) {
    if (!FFieldManager || !FFieldManager->BlobFieldsPresent()) return;
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i)
        if (IsBLOBFieldType(FFieldDefs.ReadDef(i)->BaseFieldType())) ClearBLOBFieldInRecordBuffer(RecordBuffer, i);
}

// Overwrites whatever ids the definitions had, drawing one new id from the database for each.
void TZORTableData::FillDefsByObjectId(TZORMetaObjectDefs* Defs) {
    for (qint32 i = 0; i < Defs->GetCount(); ++i)
        Defs->EditDef(i)->SetObjectID(FDatabaseData->GetNewObjectId());
}

qint32 TZORTableData::GetRecordBufferSize() const {
    if (FFieldDefs.GetCount() == 0 && !IsDesignMode)
        throw EZORException(10131, QStringLiteral("Error creating table - no fields were specified"));
    return FFieldDefs.GetMemoryRecordBufferSize();
}

std::unique_ptr<TZORCursor> TZORTableData::OpenTableCursor(TZORCursor* Cursor) {
    return std::make_unique<TZORRecordWalkCursor>(this, Cursor ? Cursor->Session() : nullptr);
}

qint64 TZORTableData::LastAutoincValue(qint32 FieldNo, TZORBaseSession* Session) {
    return FFieldManager ? FFieldManager->GetLastAutoinc(Session, FieldNo) : 0;
}

// Turns the index's answer round: true means the record may not be stored. A table without records
// has no key to clash with, so the index is not opened. For an insert OldRecordBuffer is not
// looked at.
bool TZORTableData::IsUniqueConstraintFailed(qint32 SessionID, qint32 IndexID, const char* NewRecordBuffer,
                                             const char* OldRecordBuffer, bool ToInsert,
                                             const TZORPageItemID& /*CurrentRecordID*/) {
    if (!FRecordManager || FRecordManager->RecordCount() <= 0 || !FIndexManager) return false;
    TZORIndex* index = FIndexManager->OpenIndex(IndexID);
    if (ToInsert) return !index->CanInsertRecord(SessionID, NewRecordBuffer);
    return !index->CanUpdateRecord(SessionID, OldRecordBuffer, NewRecordBuffer);
}

// ---- TZORIndex ----------------------------------------------------------------------------------

void TZORIndex::CreateIndex(TZORCursor* /*Cursor*/, TZORIndexDef* aIndexDef) {
    // When handed its own definition there is nothing to copy, and the pointer the caller holds
    // stays valid.
    if (aIndexDef == FIndexDef.get()) return;
    auto copy = std::make_unique<TZORIndexDef>();
    copy->Assign(aIndexDef);
    FIndexDef = std::move(copy);
}

void TZORIndex::OpenIndex(const TZORIndexDef* aIndexDef) {
    // The copy is made before the old definition goes, so passing the index's own works too.
    auto copy = std::make_unique<TZORIndexDef>();
    copy->Assign(aIndexDef);
    FIndexDef = std::move(copy);
}
