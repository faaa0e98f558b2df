/*
 * Gives process-local tables their engine managers and wraps the base table operations with what
 * such tables need besides. Each Create method installs an empty manager and then lets the base
 * class work from the definitions passed in, so the manager must be in place before that call.
 * Index creation and the freeing of direct BLOB data hold the database's lock. The BLOB helpers
 * move an 8-byte value in and out of a record buffer and rely on the caller having checked the
 * field number.
 */
#include "dbengine/engine/ZORProcessTableData.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/storage/ZORPageManager.h"
#include "platform/runtime/CriticalSection.h"

#include <cstring>

const QString& TZORProcessTableData::NilMsg() {
    static const QString message = QStringLiteral("Nil pointer occured");
    return message;
}

qint32 TZORProcessTableData::SessionIDOf(TZORCursor* Cursor) {
    return Cursor && Cursor->Session() ? Cursor->Session()->SessionID() : ZORDatabaseSessionID;
}

// The record manager goes last, after the field, index and constraint managers.
void TZORProcessTableData::FreeManagers() {
    FFieldManager.reset();
    FIndexManager.reset();
    FConstraintManager.reset();
    FRecordManager.reset();
}

// The old manager is destroyed before the new one is constructed, so the two never exist side by
// side; the deleter stored with the pointer frees it.
void TZORProcessTableData::CreateFieldManager(const TZORFieldDefs* FieldDefs) {
    FFieldManager.reset();
    FFieldManager = TZOROwned<TZORBaseFieldManager>(new TZORBaseFieldManager(this),
                                                    [](TZORBaseFieldManager* p) { delete p; });
    TZORTableData::CreateFieldManager(FieldDefs);
}

void TZORProcessTableData::CreateIndexManager(const TZORIndexDefs* IndexDefs) {
    FIndexManager.reset();
    FIndexManager = TZOROwned<TZORBaseIndexManager>(new TZORBaseIndexManager(this, nullptr),
                                                    [](TZORBaseIndexManager* p) { delete p; });
    TZORTableData::CreateIndexManager(IndexDefs);
}

void TZORProcessTableData::NewConstraintManager() {
    FConstraintManager.reset();
    FConstraintManager = TZOROwned<TZORBaseConstraintManager>(new TZORBaseConstraintManager(this),
                                                              [](TZORBaseConstraintManager* p) { delete p; });
}

void TZORProcessTableData::CreateConstraintManager(const TZORConstraintDefs* ConstraintDefs) {
    NewConstraintManager();
    TZORTableData::CreateConstraintManager(ConstraintDefs);
}

void TZORProcessTableData::DeleteTable(TZORCursor* Cursor, bool DesignMode) {
    TZORTableData::DeleteTable(Cursor, DesignMode);
    // In design mode a table that still has cursors stays with its database; without design mode
    // open cursors do not stop the release.
    if (DesignMode && !FCursorList.empty()) return;
    FDatabaseData->FreeTableData(this);
}

void TZORProcessTableData::OpenTable(TZORCursor* Cursor) {
    FTableName = Cursor->TableName();
    TZORTableData::OpenTable(Cursor);
}

// The lock is held over the build and its apply or cancel. Inside a transaction, or without a
// cursor session, neither is done here and the page changes stay pending.
void TZORProcessTableData::AddIndex(TZORIndexDef* IndexDef, TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    const bool apply = Cursor && Cursor->Session() && !Cursor->Session()->InTransaction();
    {
        // Page numbers the failed build took go back to the store.
        const auto cancel = ZOROnThrow([&] {
            if (apply) FPageManager->CancelChanges(Cursor->Session()->SessionID());
        });
        // If this throws, the changes are cancelled while the lock is still held, and the
        // exception goes on to the caller. The inner scope ends before the apply, so a failing
        // apply does not trigger the cancel.
        TZORTableData::AddIndex(IndexDef, Cursor);
    }
    if (apply) FPageManager->ApplyChanges(Cursor->Session()->SessionID());
}

// The session makes no difference here. Without a record manager the answer is 0, where
// RecordCountOrRaise throws.
qint64 TZORProcessTableData::GetBitmapRecordCount(qint32) {
    return FRecordManager ? FRecordManager->RecordCount() : 0;
}

void TZORProcessTableData::FreeDirectBlobData(TZORCursor*, qint32, char*, TZORPartialTemporaryBLOBDescriptor&,
                                              char*& pBlobData) {
    // The pointer is a reference, so the caller's own copy becomes null and a second call frees
    // nothing.
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (pBlobData) MemoryManager().FreeAndNillMem(pBlobData);
    pBlobData = nullptr;
}

void TZORProcessTableData::CheckBlobField(qint32 FieldNo, int Code) const {
    // The range test comes first because GetDef may only be asked for numbers from 0 to GetCount()
    // - 1.
    if (FieldNo < 0 || FieldNo >= FFieldDefs.GetCount() ||
        !IsBLOBFieldType(FFieldDefs.GetDef(FieldNo)->BaseFieldType()))
        throw EZORException(Code, NilMsg());
}

quint64 TZORProcessTableData::GetBlobSlot(const char* RecordBuffer, qint32 FieldNo) const {
    quint64 value = 0;
    // Copied bytewise, since a field's offset in the record need not be aligned for a 64-bit read.
    std::memcpy(&value, RecordBuffer + FFieldDefs.GetDef(FieldNo)->MemoryOffset(), sizeof(value));
    return value;
}

void TZORProcessTableData::SetBlobSlot(char* RecordBuffer, qint32 FieldNo, quint64 Value) const {
    std::memcpy(RecordBuffer + FFieldDefs.GetDef(FieldNo)->MemoryOffset(), &Value, sizeof(Value));
}

qint64 TZORProcessTableData::RecordCountOrRaise(int Code) const {
    if (!FRecordManager) throw EZORException(Code, NilMsg());
    return FRecordManager->RecordCount();
}
