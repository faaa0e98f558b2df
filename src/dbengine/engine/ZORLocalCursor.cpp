#include "dbengine/engine/ZORLocalCursor.h"

#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORDiskDatabaseData.h"
#include "dbengine/engine/ZORDiskTableData.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "dbengine/engine/ZORRecordBitmap.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/engine/ZORTemporaryEngine.h"
#include "dbengine/engine/ZORTemporaryRecordManager.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExpression.h"
#include "platform/runtime/CriticalSection.h"

#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace {

const QString InvalidFieldNoMsg = QStringLiteral("Invalid field number - FieldNo = %d, FieldCount = %d");
const QString NilPointerMsg = QStringLiteral("Nil pointer occured");

// Holds a database data's lock for a scope.
class TDataLock {
public:
    explicit TDataLock(TZORDatabaseData* Data) : FData(Data) { FData->Lock(); }
    ~TDataLock() { FData->Unlock(); }
    TDataLock(const TDataLock&) = delete;
    TDataLock& operator=(const TDataLock&) = delete;

private:
    TZORDatabaseData* FData;
};

// Holds the cursor's table data lock for a scope.
class TTableDataLock {
public:
    explicit TTableDataLock(TZORCursor* Cursor) : FCursor(Cursor) { FCursor->LockTableData(); }
    ~TTableDataLock() { FCursor->UnlockTableData(); }
    TTableDataLock(const TTableDataLock&) = delete;
    TTableDataLock& operator=(const TTableDataLock&) = delete;

private:
    TZORCursor* FCursor;
};

void Sleep(qint32 DelayMS) {
    if (DelayMS > 0) std::this_thread::sleep_for(std::chrono::milliseconds(DelayMS));
}

// A table LASTAUTOINC reads: a cursor of the session open on it for as long as the node lives.
class TAutoIncTable : public TZORExprAutoIncTable {
public:
    TAutoIncTable(TZORBaseSession* Session, const QString& TableName) {
        FCursor.SetSession(Session);
        FCursor.SetTableName(TableName);
        FCursor.SetReadOnly(true);
        FCursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        FCursor.InternalInitFieldDefs();
    }
    TZORAdvancedFieldType ColumnType(const QString& ColumnName) override {
        const TZORFieldDef* def = FCursor.FieldDefs().GetFieldDefByName(ColumnName);
        return def ? def->AdvancedFieldType() : aftUnknown;
    }
    qint64 LastAutoIncValue(const QString& ColumnName) override {
        const qint32 no = FCursor.FieldDefs().GetDefNumberByName(ColumnName);
        if (no < 0) throw EZORException(30337, QStringLiteral("Field '%s' not found"), {ColumnName});
        return FCursor.LastAutoincValue(no);
    }

private:
    TZORLocalCursor FCursor;
};

}  // namespace

std::unique_ptr<TZORExprAutoIncTable> TZORLocalTableOpener::OpenAutoIncTable(const QString& /*DatabaseName*/,
                                                                            const QString& /*SessionName*/,
                                                                            const QString& TableName, bool InMemory) {
    // The in-memory database is another session's; a filter reaches only its own.
    if (InMemory) throw EZORException(10028, QStringLiteral("Table not found, table name = %s"), {TableName});
    return std::make_unique<TAutoIncTable>(FSession, TableName);
}

TZORLocalCursor::TZORLocalCursor() = default;

TZORLocalCursor::~TZORLocalCursor() {
    try {
        // A cursor its data set closed before letting it go has nothing of its table left: what
        // closing would clear goes with the object, all but the filter it owns.
        if (FTableData)
            CloseTable();
        else
            FreeFilter();
    } catch (...) {
        // A destructor has nobody to report to; the table data stays consistent either way.
    }
}

// ---- helpers ------------------------------------------------------------------------------------

TZORDatabaseData* TZORLocalCursor::SessionDatabaseData() {
    auto* session = dynamic_cast<TZORLocalSession*>(FSession);
    if (!session) throw EZORException(20151, QStringLiteral("Pointer is nil"));
    TZORDatabaseData* data = session->DatabaseData();
    if (!data) data = session->FindOrCreateDatabaseData();
    if (!data) throw EZORException(20151, QStringLiteral("Pointer is nil"));
    FDatabaseData = data;
    return data;
}

TZORDiskTableData* TZORLocalCursor::DiskTable() const {
    return FTableData ? FTableData->AsDiskTableData() : nullptr;
}

bool TZORLocalCursor::IsDiskDatabase() const { return dynamic_cast<TZORDiskDatabaseData*>(FDatabaseData) != nullptr; }

bool TZORLocalCursor::IsTemporaryTable() const {
    return FTableData && FTableData->DatabaseData() &&
           FTableData->DatabaseData()->DatabaseName().compare(QStringLiteral("TEMP"), Qt::CaseInsensitive) == 0;
}

bool TZORLocalCursor::MultiUser() const { return FSession && FSession->MultiUser(); }

bool TZORLocalCursor::InTransaction() const { return FSession && FSession->InTransaction(); }

void TZORLocalCursor::CheckOpen(int Code) const {
    if (!FTableData) throw EZORException(Code, NilPointerMsg);
}

void TZORLocalCursor::ReleaseIfUnused(TZORTableData* Table) {
    if (auto* disk = dynamic_cast<TZORDiskTableData*>(Table)) TZORDiskTableData::FreeIfNoCursorsConnected(disk);
}

void TZORLocalCursor::FreeFilter() {
    delete FFilterExpression;
    FFilterExpression = nullptr;
}

QStringList TZORLocalCursor::PhysicalFieldNames(const QStringList& FieldNamesList) const {
    QStringList names = FieldNamesList;
    for (QString& name : names) {
        if (FFieldDefs.GetDefNumberByName(name) >= 0) continue;
        const TZORFieldDef* visible = FVisibleFieldDefs.GetFieldDefByName(name);
        if (visible && visible->FieldNoReference() >= 0 && visible->FieldNoReference() < FFieldDefs.GetCount())
            name = FFieldDefs.GetDef(visible->FieldNoReference())->Name();
    }
    return names;
}

void TZORLocalCursor::RefreshDefs() {
    if (!FTableData) return;
    if (FTableData->IndexManager()) FIndexDefs.Assign(&FTableData->IndexManager()->IndexDefs());
    if (FTableData->ConstraintManager()) FConstraintDefs.Assign(&FTableData->ConstraintManager()->ConstraintDefs());
}

TZORPageItemID TZORLocalCursor::BookmarkRecordID(const char* RecordBuffer) const {
    TZORPageItemID id;
    std::memcpy(&id.PageNo, RecordBuffer + FBookmarkOffset, sizeof(id.PageNo));
    std::memcpy(&id.PageItemNo, RecordBuffer + FBookmarkOffset + 4, sizeof(id.PageItemNo));
    return id;
}

bool TZORLocalCursor::ReadStoredRecord() {
    const quint8 flag = quint8(FCurrentRecordBuffer[FBookmarkOffset + 6]);
    const TZORPageItemID id = CurrentRecordID;
    if (FTableData->GetRecordBuffer(this, grmCurrent) != grrOK) return false;
    // The stored record is the one asked for; its bookmark stays what the caller's buffer said.
    CurrentRecordID = id;
    SetBookmark(FCurrentRecordBuffer, id, flag);
    return true;
}

// ---- table operations ---------------------------------------------------------------------------

void TZORLocalCursor::RunAndRelease(TZORTableData* Table, const std::function<void()>& Operation) {
    // Deleting a table of the in-memory or temporary database frees its table data, so what
    // kind it was is asked before the operation runs.
    auto* disk = dynamic_cast<TZORDiskTableData*>(Table);
    {
        const auto cleanUp = ZORFinally([&] {
            CloseTable();
            if (disk) TZORDiskTableData::FreeIfNoCursorsConnected(disk);
        });
        Operation();
    }
}

void TZORLocalCursor::CreateTable(TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                                  TZORConstraintDefs* ConstraintDefs) {
    TZORDatabaseData* data = SessionDatabaseData();
    TDataLock lock(data);
    CloseTable();
    if (data->TableExists(FTableName)) DeleteTable();
    TZORTableData* table = data->FindOrCreateTableData(this);
    if (!table) throw EZORException(20151, QStringLiteral("Pointer is nil"));
    RunAndRelease(table, [&] {
        table->CreateTable(this, FieldDefs, IndexDefs, ConstraintDefs);
    });
}

void TZORLocalCursor::CreateAndOpenTable(TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                                          TZORConstraintDefs* ConstraintDefs) {
    TZORDatabaseData* data = SessionDatabaseData();
    TDataLock lock(data);
    CloseTable();
    // A disk table, or a name already taken, goes the general way: creating, then opening.
    if (IsDiskDatabase() || data->FindTableData(this)) {
        CreateTable(FieldDefs, IndexDefs, ConstraintDefs);
        OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        return;
    }
    TZORTableData* table = data->CreateTableData(this);
    if (!table) throw EZORException(20151, QStringLiteral("Pointer is nil"));
    {
        const auto cleanUp = ZOROnThrow([&] {
            table->CloseTable(this);
            FTableData = nullptr;
            table->DeleteTable(this, true);
        });
        table->CreateTable(this, FieldDefs, IndexDefs, ConstraintDefs);
        FTableData = table;
        FTableData->SetIsRepairing(FIsRepairing);
        FTableData->OpenTable(this);
    }
    FinishOpening(false);
}

void TZORLocalCursor::DeleteTable() {
    TZORDatabaseData* data = SessionDatabaseData();
    TDataLock lock(data);
    CloseTable();
    if (!data->TableExists(FTableName))
        throw EZORException(20132, QStringLiteral("Table '%s' not found"), {FTableName});
    TZORTableData* table = data->FindOrCreateTableData(this);
    if (!table) throw EZORException(10027, QStringLiteral("Table not found, table name = %s"), {FTableName});
    RunAndRelease(table, [&] {
        // The session forgets the last autoincrement values of the table's fields. A disk table
        // knows its fields only while it is open.
        std::vector<qint32> fieldIDs;
        auto* disk = dynamic_cast<TZORDiskTableData*>(table);
        const bool openHere = disk && !disk->IsOpen();
        if (openHere) disk->OpenTable(this);
        for (qint32 i = 0; i < table->FieldDefs().GetCount(); ++i)
            fieldIDs.push_back(table->FieldDefs().ReadDef(i)->ObjectID());
        if (openHere) disk->CloseTable(this);
        FTableLockedByCursor = false;
        for (qint32 id : fieldIDs) FSession->DeleteObject(id);
        table->DeleteTable(this, false);
    });
}

void TZORLocalCursor::EmptyTable() {
    TZORDatabaseData* data = SessionDatabaseData();
    TDataLock lock(data);
    CloseTable();
    if (!data->TableExists(FTableName))
        throw EZORException(20133, QStringLiteral("Table '%s' not found"), {FTableName});
    TZORTableData* table = data->FindOrCreateTableData(this);
    if (!table) throw EZORException(10073, QStringLiteral("Table not found, table name = %s"), {FTableName});
    RunAndRelease(table, [&] {
        table->EmptyTable(this);
    });
}

void TZORLocalCursor::RenameTable(const QString& NewTableName) {
    TZORDatabaseData* data = SessionDatabaseData();
    TDataLock lock(data);
    CloseTable();
    if (!data->TableExists(FTableName))
        throw EZORException(20134, QStringLiteral("Table '%s' not found"), {FTableName});
    if (WideUpperCase(NewTableName) != WideUpperCase(FTableName) && data->TableExists(NewTableName))
        throw EZORException(30451, QStringLiteral("Table %s already exists"), {NewTableName});
    if (NewTableName == FTableName)
        throw EZORException(30452, QStringLiteral("Cannot rename table '%s' into itself"), {FTableName});
    TZORTableData* table = data->FindOrCreateTableData(this);
    if (!table) throw EZORException(10151, QStringLiteral("Table not found, table name = %s"), {FTableName});
    RunAndRelease(table, [&] {
        table->RenameTable(NewTableName, this);
    });
    FTableName = NewTableName;
}

void TZORLocalCursor::ReplaceTable(TZORLocalCursor& Replaced, const QString& AsideName) {
    TZORDatabaseData* data = SessionDatabaseData();
    if (Replaced.SessionDatabaseData() != data) throw EZORException(10151, QStringLiteral("Pointer is nil"));
    TDataLock lock(data);
    CloseTable();
    Replaced.CloseTable();
    const QString name = Replaced.FTableName;
    for (const QString& table : {FTableName, name})
        if (!data->TableExists(table))
            throw EZORException(20134, QStringLiteral("Table '%s' not found"), {table});
    if (WideUpperCase(FTableName) == WideUpperCase(name))
        throw EZORException(30452, QStringLiteral("Cannot rename table '%s' into itself"), {FTableName});
    if (data->TableExists(AsideName))
        throw EZORException(30451, QStringLiteral("Table %s already exists"), {AsideName});
    TZORTableData* table = data->FindOrCreateTableData(this);
    if (!table) throw EZORException(10151, QStringLiteral("Table not found, table name = %s"), {FTableName});
    RunAndRelease(table, [&] {
        TZORTableData* replaced = data->FindOrCreateTableData(&Replaced);
        if (!replaced) throw EZORException(10151, QStringLiteral("Table not found, table name = %s"), {name});
        Replaced.RunAndRelease(replaced, [&] { table->ReplaceTable(replaced, AsideName, this, &Replaced); });
    });
    Replaced.FTableName = AsideName;
    FTableName = name;
}

void TZORLocalCursor::InternalInitFieldDefs() {
    CheckOpen(20151);
    FFieldDefs.Assign(&FTableData->FieldDefs());
    FFieldDefs.RecalcFieldOffsets();
    if (!FSettingProjection) {
        FVisibleFieldDefs.Assign(&FFieldDefs);
        // A table's own list numbers its fields already, so the visible list most often stays shared.
        for (qint32 i = 0; i < FVisibleFieldDefs.GetCount(); ++i)
            if (FVisibleFieldDefs.ReadDef(i)->FieldNoReference() != i) FVisibleFieldDefs.GetDef(i)->SetFieldNoReference(i);
    }
    const qint32 count = FFieldDefs.GetCount();
    if (count > 0) {
        const TZORFieldDef* last = FFieldDefs.ReadDef(count - 1);
        FFieldValuesOffset = FFieldDefs.ReadDef(0)->MemoryOffset();
        FBookmarkOffset = last->MemoryOffset() + last->MemoryDataSize();
    } else {
        FFieldValuesOffset = 0;
        FBookmarkOffset = 0;
    }
    FKeyOffset = FBookmarkOffset;
    FKeyBufferSize = FBookmarkOffset + 6;
    FRecordSize = FBookmarkOffset + 7;
    FRecordBufferSize = FRecordSize;
    FCalculatedFieldsOffset = FRecordSize;
    if (FTableData->ConstraintManager()) FConstraintDefs.Assign(&FTableData->ConstraintManager()->ConstraintDefs());
}

void TZORLocalCursor::OpenTableByFieldDefs(TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                                           TZORConstraintDefs* ConstraintDefs) {
    if (FIsOpen) return;
    TZORDatabaseData* data = SessionDatabaseData();
    TDataLock lock(data);
    FTableData = data->FindTableData(this);
    bool created = false;
    if (!FTableData) {
        if (IsDiskDatabase()) {
            FTableData = data->CreateTableData(this);
        } else if (FIsDesignMode) {
            FTableData = data->CreateTableData(this);
            created = true;
        } else {
            throw EZORException(10028, QStringLiteral("Table not found, table name = %s"), {FTableName});
        }
    }
    {
        const auto cleanUp = ZOROnThrow([&] {
            TZORTableData* table = FTableData;
            FTableData = nullptr;
            ReleaseIfUnused(table);
        });
        if (created) FTableData->CreateTable(this, FieldDefs, IndexDefs, ConstraintDefs);
        FTableData->SetIsRepairing(FIsRepairing);
        FTableData->OpenTable(this);
    }
    FinishOpening(false);
}

void TZORLocalCursor::OpenTable(TZORTableData* aTableData) {
    TDataLock lock(aTableData->DatabaseData());
    FDatabaseData = aTableData->DatabaseData();
    FTableData = aTableData;
    {
        const auto cleanUp = ZOROnThrow([&] { FTableData = nullptr; });
        FTableData->OpenTable(this);
    }
    FinishOpening(true);
}

void TZORLocalCursor::FinishOpening(bool InitFieldDefs) {
    FirstPosition = true;
    LastPosition = false;
    RefreshDefs();
    FBLOBStreams.clear();
    FBLOBStreamInfo.clear();
    if (InitFieldDefs) InternalInitFieldDefs();
    FRecordBitmap = std::make_unique<TZORRecordBitmap>(FTableData);
    ResetReadAhead();
    FIsOpen = true;
}

void TZORLocalCursor::CloseTable() {
    TZORDatabaseData* data = FTableData ? FTableData->DatabaseData() : FDatabaseData;
    std::optional<TDataLock> lock;
    if (data) lock.emplace(data);
    if (FTableData) {
        // Streams write into the table's buffers, so they go before the table does.
        ClearBLOBStreams(false);
        TZORTableData* table = FTableData;
        table->CloseTable(this);
        FTableData = nullptr;
        ResetReadAhead();
        if ((FIsDesignMode || FDeleteTableOnClose) && !dynamic_cast<TZORDiskTableData*>(table))
            table->DeleteTable(this, true);
        else
            ReleaseIfUnused(table);
    }
    FRecordBitmap.reset();
    FreeFilter();
    FFieldDefs.Clear();
    if (!FSettingProjection) FVisibleFieldDefs.Clear();
    FIndexDefs.Clear();
    FBLOBStreams.clear();
    FBLOBStreamInfo.clear();
    FConstraintDefs.Clear();
    FIsOpen = false;
    FDeleteTableOnClose = false;
}

void TZORLocalCursor::LockTableData() {
    if (!FTableData) throw EZORException(10260, NilPointerMsg);
    FTableData->Lock();
}

void TZORLocalCursor::UnlockTableData() {
    if (!FTableData) throw EZORException(10261, NilPointerMsg);
    FTableData->Unlock();
}

bool TZORLocalCursor::LockTable(TZORLockType LockType, qint32 TryCount, qint32 Delay, bool AllowXIRWAfterSIRW) {
    if (!FTableData) throw EZORException(20221, QStringLiteral("Pointer is nil"));
    TZORDiskTableData* disk = DiskTable();
    if (!disk) return true;
    return disk->LockTable(FSession->SessionID(), LockType, TryCount, Delay, AllowXIRWAfterSIRW);
}

bool TZORLocalCursor::UnlockTable(TZORLockType LockType, bool IgnoreIfNoLock) {
    if (!FTableData) throw EZORException(20222, QStringLiteral("Pointer is nil"));
    TZORDiskTableData* disk = DiskTable();
    if (!disk) return true;
    return disk->UnlockTable(FSession->SessionID(), LockType, IgnoreIfNoLock);
}

void TZORLocalCursor::RenameField(const QString& FieldName, const QString& NewFieldName) {
    CheckOpen(20151);
    if (TZORDiskTableData* disk = DiskTable()) {
        disk->RenameField(FieldName, NewFieldName);
    } else {
        TZORFieldDefs& fields = FTableData->EditFieldDefs();
        const qint32 no = fields.GetDefNumberByName(FieldName);
        if (no < 0) throw EZORException(20018, QStringLiteral("Field '%s' not found"), {FieldName});
        fields.EditDef(no)->SetName(NewFieldName);
        if (FTableData->IndexManager()) FTableData->IndexManager()->RenameField(FieldName, NewFieldName);
    }
    TZORCursor::RenameField(FieldName, NewFieldName);
}

TZORIndexDefs* TZORLocalCursor::GetIndexDefs() {
    RefreshDefs();
    return &FIndexDefs;
}

void TZORLocalCursor::AddIndex(TZORIndexDef* IndexDef) {
    CheckOpen(20151);
    if (FIndexDefs.GetIndexDefByName(IndexDef->Name()))
        throw EZORException(20022, QStringLiteral("Cannot create index '%s'. Index already exists"),
                            {IndexDef->Name()});
    FTableData->AddIndex(IndexDef, this);
    RefreshDefs();
}

void TZORLocalCursor::DeleteIndex(const QString& Name) {
    CheckOpen(20151);
    const TZORIndexDef* def = FIndexDefs.GetIndexDefByName(Name);
    if (!def) throw EZORException(20021, QStringLiteral("Cannot delete index '%s'. Index not found"), {Name});
    const qint32 id = def->ObjectID();
    if (id == FIndexID) SetIndexName(QString());
    FTableData->DeleteIndex(id, this);
    RefreshDefs();
}

void TZORLocalCursor::DeleteAllIndexes() {
    CheckOpen(20151);
    RefreshDefs();
    SetIndexName(QString());
    std::vector<qint32> ids;
    for (qint32 i = 0; i < FIndexDefs.GetCount(); ++i) ids.push_back(FIndexDefs.ReadIndexDef(i)->ObjectID());
    for (qint32 id : ids) FTableData->DeleteIndex(id, this);
    RefreshDefs();
}

QString TZORLocalCursor::FindOrCreateIndex(const QStringList& FieldNamesList, const QStringList& AscDescList,
                                           const QStringList& CaseSensitivityList, bool& IsCreated) {
    CheckOpen(20151);
    const qint32 id = FTableData->IndexManager()->FindOrCreateIndex(this, PhysicalFieldNames(FieldNamesList),
                                                                   AscDescList, CaseSensitivityList, IsCreated);
    RefreshDefs();
    const TZORMetaObjectDef* def = std::as_const(FIndexDefs).GetDefByObjectId(id);
    return def ? def->Name() : QString();
}

bool TZORLocalCursor::IndexExists(const QStringList& FieldNamesList, const QStringList& AscDescList,
                                  const QStringList& CaseSensitivityList) {
    CheckOpen(20151);
    return FTableData->IndexManager()->IsIndexExists(PhysicalFieldNames(FieldNamesList), AscDescList,
                                                    CaseSensitivityList, FSession->SessionID(),
                                                    &FTableData->FieldDefs());
}

void TZORLocalCursor::CopyFieldValue(qint32 SrcFieldNo, bool DirectAccess, qint32 DestFieldNo,
                                     TZORCursor* DestCursor) {
    const TZORFieldDefs& source = DirectAccess ? FFieldDefs : FVisibleFieldDefs;
    if (SrcFieldNo < 0 || SrcFieldNo >= source.GetCount())
        throw EZORException(10501, InvalidFieldNoMsg, {SrcFieldNo, source.GetCount()});
    if (DestFieldNo < 0 || DestFieldNo >= DestCursor->VisibleFieldDefs().GetCount())
        throw EZORException(10502, InvalidFieldNoMsg, {DestFieldNo, DestCursor->VisibleFieldDefs().GetCount()});
    const TZORFieldDef* src = source.ReadDef(SrcFieldNo);
    const qint32 physical = DirectAccess ? SrcFieldNo : src->FieldNoReference();
    const TZORFieldDef* srcPhysical = FFieldDefs.ReadDef(physical);
    const TZORFieldDef* dest = DestCursor->VisibleFieldDefs().ReadDef(DestFieldNo);
    const qint32 destPhysical = dest->FieldNoReference();
    const TZORFieldDef* destDef = DestCursor->FieldDefs().ReadDef(destPhysical);
    if (CheckNullFlag(physical, FCurrentRecordBuffer)) {
        SetNullFlag(true, destPhysical, DestCursor->FCurrentRecordBuffer);
        return;
    }
    const bool blob = IsBLOBFieldType(srcPhysical->AdvancedFieldType());
    if (!blob && srcPhysical->AdvancedFieldType() == destDef->AdvancedFieldType() &&
        srcPhysical->MemoryDataSize() == destDef->MemoryDataSize()) {
        SetNullFlag(false, destPhysical, DestCursor->FCurrentRecordBuffer);
        std::memcpy(DestCursor->FCurrentRecordBuffer + destDef->MemoryOffset(),
                    FCurrentRecordBuffer + srcPhysical->MemoryOffset(), size_t(srcPhysical->MemoryDataSize()));
        return;
    }
    if (blob) {
        auto* destLocal = dynamic_cast<TZORLocalCursor*>(DestCursor);
        if (!destLocal || !destLocal->FTableData) throw EZORException(10503, NilPointerMsg);
        TZORPartialTemporaryBLOBDescriptor descriptor;
        char* data = nullptr;
        FTableData->GetDirectBlobData(this, physical, FCurrentRecordBuffer, descriptor, data);
        {
            const auto cleanUp = ZORFinally([&] {
                FTableData->FreeDirectBlobData(this, physical, FCurrentRecordBuffer, descriptor, data);
            });
            destLocal->FTableData->SetDirectBlobData(DestCursor, DestFieldNo, DestCursor->FCurrentRecordBuffer,
                                                     descriptor, data);
        }
        return;
    }
    TZORVariant value;
    GetFieldValue(&value, SrcFieldNo, DirectAccess);
    DestCursor->SetFieldValue(&value, DestFieldNo, false);
}

// ---- reading ------------------------------------------------------------------------------------

void TZORLocalCursor::InternalInitRecord(char* RecordBuffer, bool InsertMode) {
    const qint32 nullBytes = TZORFieldDefs::NullFlagsSize(FFieldDefs.GetCount());
    std::memset(RecordBuffer, 0xFF, size_t(nullBytes));
    if (FBookmarkOffset > nullBytes) std::memset(RecordBuffer + nullBytes, 0, size_t(FBookmarkOffset - nullBytes));
    if (InsertMode && !FTemporary && FTableData && FTableData->FieldManager())
        FTableData->FieldManager()->ApplyDefaultValuesToRecordBuffer(FSession, RecordBuffer);
}

void TZORLocalCursor::FreeRecordBuffer(char*& Buffer) {
    if (Buffer && FTableData) FTableData->ClearBlobsCacheInRecordBuffer(Buffer);
    TZORCursor::FreeRecordBuffer(Buffer);
}

qint64 TZORLocalCursor::GetRecordCount() {
    CheckOpen(20151);
    return FTableData->GetRecordCount(this);
}

void TZORLocalCursor::ResetReadAhead() {
    FReadAhead = TReadAhead();
    FReadAhead.Table = dynamic_cast<TZORTemporaryTableData*>(FTableData);
}

bool TZORLocalCursor::ReadAheadStep(TZORGetRecordMode GetRecordMode) {
    // Only the plain walk in stored order: an index, a range, a filter or a distinct view each
    // decide themselves which record comes next.
    if (!FReadAhead.Table || GetRecordMode == grmCurrent || FIndexID != -1 || IsViewRestricted() ||
        DistinctRecordBuffer() || !FCurrentRecordBuffer || LastPosition)
        return false;
    const bool forward = GetRecordMode == grmNext;
    qint64 target = 0;
    if (FirstPosition) {
        if (!forward) return false;
    } else {
        target = qint64(ZORTemporaryRecNo(CurrentRecordID)) + (forward ? 1 : -1);
        if (target < 0) return false;
    }
    TReadAhead& ahead = FReadAhead;
    if (ahead.Count == 0 || target < ahead.First || target >= ahead.First + ahead.Count ||
        ahead.Generation != ahead.Table->RecordsGeneration()) {
        // A walk that runs on past the copied records takes more at a time; one that jumps
        // elsewhere (a bookmark, a record number) starts again with few.
        const bool runsOn = ahead.Count > 0 && target == (forward ? ahead.First + ahead.Count : ahead.First - 1);
        if (!runsOn) ahead.Want = 0;
        ahead.Count = 0;
        TTableDataLock lock(this);
        TZORTemporaryRecordManager* records = ahead.Table->Records();
        // Whatever the table's own read would refuse or fail at, it reports itself.
        if (!records || !ahead.Table->IndexManager() || target >= records->RecordCount()) return false;
        constexpr qint64 FirstWant = 16;
        constexpr qint64 MostBytes = 64 * 1024;
        const qint32 size = records->RecordBufferSize();
        const qint64 most = std::max<qint64>(MostBytes / size, 1);
        const qint64 want = std::clamp<qint64>(ahead.Want, std::min(FirstWant, most), most);
        qint64 first = forward ? target : std::max<qint64>(target - want + 1, 0);
        if (ahead.Records.size() < size_t(want * size)) ahead.Records.resize(size_t(want * size));
        qint64 got = records->ReadRecords(ahead.Records.data(), first, forward ? want : target - first + 1);
        // Backwards, a run that begins in memory and reaches into the file stops at the file.
        if (!forward && got > 0 && got <= target - first) {
            first += got;
            got = records->ReadRecords(ahead.Records.data(), first, target - first + 1);
        }
        if (got <= target - first) return false;
        ahead.First = first;
        ahead.Count = got;
        ahead.RecordSize = size;
        ahead.Want = std::min(want * 2, most);
        ahead.Generation = ahead.Table->RecordsGeneration();
    }
    std::memcpy(FCurrentRecordBuffer, ahead.Records.data() + (target - ahead.First) * ahead.RecordSize,
                size_t(ahead.RecordSize));
    CurrentRecordID = ZORTemporaryRecordID(quint64(target));
    FirstPosition = false;
    if (FRecordBufferSize >= FBookmarkOffset + 7) SetBookmark(FCurrentRecordBuffer, CurrentRecordID, 0);
    return true;
}

TZORGetRecordResult TZORLocalCursor::GetRecordBuffer(TZORGetRecordMode GetRecordMode) {
    CheckOpen(20151);
    if (ReadAheadStep(GetRecordMode)) return grrOK;
    // A disk table holds the same lock around the whole read itself; taking it here too would
    // cost a second lock for every record read. What follows the read touches only this cursor.
    std::optional<TTableDataLock> lock;
    if (!DiskTable()) lock.emplace(this);
    const TZORGetRecordResult result = FTableData->GetRecordBuffer(this, GetRecordMode);
    // The bookmark tells later edits and deletions which stored record the buffer shows.
    if (result == grrOK && FCurrentRecordBuffer && FRecordBufferSize >= FBookmarkOffset + 7)
        SetBookmark(FCurrentRecordBuffer, CurrentRecordID, 0);
    return result;
}

void TZORLocalCursor::SetRecNo(qint64 Value) {
    CheckOpen(20151);
    FTableData->SetRecNo(this, Value);
}

qint64 TZORLocalCursor::GetRecNo() {
    CheckOpen(20151);
    return FTableData->GetRecNo(this);
}

qint32 TZORLocalCursor::CompareRecordsOrder(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) {
    if (FIndexID != -1 && FTableData) {
        char* position = SavePosition();
        char* saved = FCurrentRecordBuffer;
        char* first = AllocateRecordBuffer();
        char* second = AllocateRecordBuffer();
        qint32 result = 0;
        bool decided = false;
        {
            const auto cleanUp = ZORFinally([&] {
                FCurrentRecordBuffer = saved;
                RestorePosition(position);
                FreePosition(position);
                FreeRecordBuffer(first);
                FreeRecordBuffer(second);
            });
            FCurrentRecordBuffer = first;
            CurrentRecordID = RecordID1;
            if (FTableData->GetRecordBuffer(this, grmCurrent) != grrOK) {
                result = -1;
                decided = true;
            } else {
                FCurrentRecordBuffer = second;
                CurrentRecordID = RecordID2;
                if (FTableData->GetRecordBuffer(this, grmCurrent) != grrOK) {
                    result = 1;
                    decided = true;
                } else {
                    TZORIndex* index = FTableData->IndexManager()->OpenIndex(FIndexID);
                    result = index->CompareRecordBuffersByIndex(first, second,
                                                                index->IndexDef()->GetColumnCount());
                    decided = result != 0;
                }
            }
        }
        if (decided) return result < 0 ? -1 : 1;
    }
    if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
    if (RecordID1.PageItemNo != RecordID2.PageItemNo) return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
    return 0;
}

void TZORLocalCursor::InternalFirst() {
    FirstPosition = true;
    LastPosition = false;
}

void TZORLocalCursor::InternalLast() {
    FirstPosition = false;
    LastPosition = true;
}

// ---- editing ------------------------------------------------------------------------------------

bool TZORLocalCursor::LockTableReleasingData(TZORLockType LockType, qint32 Tries, qint32 DelayMS) {
    TZORDiskTableData* disk = DiskTable();
    for (qint32 attempt = 0; attempt < Tries; ++attempt) {
        if (disk->LockTable(FSession->SessionID(), LockType, 1, 0, true)) return true;
        if (attempt + 1 == Tries) break;
        UnlockTableData();
        Sleep(DelayMS);
        LockTableData();
    }
    return false;
}

void TZORLocalCursor::InternalEdit() {
    CheckOpen(10260);
    TTableDataLock lock(this);
    FErrorCode = 0;
    if (IsTemporaryTable()) {
        FErrorCode = -9;
        return;
    }
    TZORDiskTableData* disk = DiskTable();
    if (!disk || !MultiUser()) return;
    const qint32 session = FSession->SessionID();
    const TZORLockType type = InTransaction() ? ltXIRW : ltSIRW;
    if (!disk->LockTable(session, type, FLockWaits.EditTableTries, FLockWaits.EditTableDelayMS, true)) {
        FErrorCode = -13;
        return;
    }
    CurrentRecordID = BookmarkRecordID(FCurrentRecordBuffer);
    if (!disk->LockRecord(session, CurrentRecordID, FLockWaits.RecordTries, FLockWaits.RecordDelayMS)) {
        disk->UnlockTable(session, type, true);
        FErrorCode = -12;
        return;
    }
    QByteArray shown(FCurrentRecordBuffer, FRecordBufferSize);
    {
        const auto cleanUp = ZOROnThrow([&] {
            std::memcpy(FCurrentRecordBuffer, shown.constData(), size_t(FRecordBufferSize));
            disk->UnlockRecord(session, CurrentRecordID);
            disk->UnlockTable(session, type, true);
        });
        if (!ReadStoredRecord())
            FErrorCode = -6;
        else if (!FTableData->FieldManager()->CompareRecordBuffers(FCurrentRecordBuffer, shown.constData()))
            FErrorCode = -4;
    }
    if (FErrorCode != 0) {
        std::memcpy(FCurrentRecordBuffer, shown.constData(), size_t(FRecordBufferSize));
        disk->UnlockRecord(session, CurrentRecordID);
        disk->UnlockTable(session, type, true);
    }
}

void TZORLocalCursor::InternalPost(bool ToInsert) {
    CheckOpen(10260);
    if (FBLOBWriteFailure) std::rethrow_exception(std::exchange(FBLOBWriteFailure, nullptr));
    TTableDataLock lock(this);
    FErrorCode = 0;
    FErrorMessage.clear();
    TZORDiskTableData* disk = DiskTable();
    const bool multiUser = MultiUser();
    const qint32 session = FSession->SessionID();
    const TZORLockType type = InTransaction() ? ltXIRW : ltRW;
    if (multiUser && disk &&
        !LockTableReleasingData(type, FLockWaits.PostTableTries, FLockWaits.PostTableDelayMS)) {
        FErrorCode = -13;
        return;
    }
    auto releaseLocks = [&]() {
        if (!multiUser || !disk) return;
        if (!ToInsert && FErrorCode != -8) {
            disk->UnlockRecord(session, CurrentRecordID);
            disk->UnlockTable(session, ltSIRW, true);
        }
        if (!InTransaction()) disk->UnlockTable(session, ltRW, true);
    };
    {
        const auto cleanUp = ZOROnThrow([&] {
            // A BLOB value the post could not write is reported here, by this very exception.
            FBLOBWriteFailure = nullptr;
            releaseLocks();
        });
        try {
            if (ToInsert) {
                if (disk) disk->LoadMostUpdated(session);
                FTableData->FieldManager()->ApplyAutoincsToRecordBuffer(FSession, FCurrentRecordBuffer);
            }
            if (!IsTemporaryTable())
                FTableData->ConstraintManager()->CheckConstraints(session, FCurrentRecordBuffer,
                                                                 ToInsert ? nullptr : FEditRecordBuffer, ToInsert,
                                                                 BookmarkRecordID(FCurrentRecordBuffer), true, true);
        } catch (const EZORException& e) {
            FErrorCode = -8;
            FErrorMessage = e.Message();
        }
        if (FErrorCode == 0) {
            ClearBLOBStreams(true);
            if (ToInsert) {
                FErrorCode = FTableData->InsertRecord(this) ? 0 : -1;
                SetBookmark(FCurrentRecordBuffer, CurrentRecordID, ZORInsertedBookmarkFlag);
            } else {
                CurrentRecordID = BookmarkRecordID(FCurrentRecordBuffer);
                QByteArray typed(FCurrentRecordBuffer, FRecordBufferSize);
                if (!ReadStoredRecord()) {
                    FErrorCode = -6;
                } else if (FTableData->FieldManager()->CompareRecordBuffers(FCurrentRecordBuffer,
                                                                           FEditRecordBuffer)) {
                    std::memcpy(FCurrentRecordBuffer, typed.constData(), size_t(FRecordBufferSize));
                    FErrorCode = FTableData->UpdateRecord(this) ? 0 : -2;
                } else {
                    FErrorCode = -4;
                }
                // What the user typed stays on show whatever the outcome.
                if (FErrorCode != 0) std::memcpy(FCurrentRecordBuffer, typed.constData(), size_t(FRecordBufferSize));
            }
        }
    }
    releaseLocks();
}

// A temporary table of the process: no other session sees it, nothing locks it on disk, it
// checks no constraints and its new records take no default values.
bool TZORLocalCursor::InsertsInBatches() const {
    return FTemporary && FTableData && !DiskTable() && IsTemporaryTable();
}

qint32 TZORLocalCursor::InsertRecords(char* Records, qint32 Count, qint32 Stride) {
    if (!InsertsInBatches()) return TZORCursor::InsertRecords(Records, Count, Stride);
    // As InternalPost(true) for each record in turn, with what cannot change from one record to
    // the next of a temporary table done once: the lock, the BLOB streams (none is opened between
    // them) and the search for autoincrement fields.
    CheckOpen(10260);
    if (FBLOBWriteFailure) std::rethrow_exception(std::exchange(FBLOBWriteFailure, nullptr));
    TTableDataLock lock(this);
    FErrorCode = 0;
    FErrorMessage.clear();
    TZORBaseFieldManager* fields = FTableData->FieldManager();
    bool autoincs = false;
    for (qint32 i = 0; i < fields->FieldDefs().GetCount() && !autoincs; ++i)
        autoincs = IsAutoincFieldType(fields->FieldDefs().ReadDef(i)->AdvancedFieldType());
    const auto cleanUp = ZOROnThrow([&] { FBLOBWriteFailure = nullptr; });
    ClearBLOBStreams(true);
    char* const saved = FCurrentRecordBuffer;
    const auto restore = ZORFinally([&] { FCurrentRecordBuffer = saved; });
    qint32 done = 0;
    for (; done < Count; ++done) {
        FCurrentRecordBuffer = Records + qsizetype(done) * Stride;
        if (autoincs) {
            try {
                fields->ApplyAutoincsToRecordBuffer(FSession, FCurrentRecordBuffer);
            } catch (const EZORException& e) {
                FErrorCode = -8;
                FErrorMessage = e.Message();
                break;
            }
        }
        if (!FTableData->InsertRecord(this)) {
            SetBookmark(FCurrentRecordBuffer, CurrentRecordID, ZORInsertedBookmarkFlag);
            FErrorCode = -1;
            break;
        }
        SetBookmark(FCurrentRecordBuffer, CurrentRecordID, ZORInsertedBookmarkFlag);
    }
    return done;
}

void TZORLocalCursor::InternalCancel(bool ToInsert) {
    CheckOpen(10260);
    TTableDataLock lock(this);
    FErrorCode = 0;
    ClearBLOBStreams(true);
    FBLOBWriteFailure = nullptr;
    TZORDiskTableData* disk = DiskTable();
    if (disk) disk->ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    if (disk && MultiUser() && !ToInsert) {
        const qint32 session = FSession->SessionID();
        disk->UnlockRecord(session, BookmarkRecordID(FCurrentRecordBuffer));
        if (!InTransaction()) disk->UnlockTable(session, ltSIRW, true);
    }
}

void TZORLocalCursor::InternalDelete() {
    CheckOpen(10260);
    TTableDataLock lock(this);
    FErrorCode = 0;
    TZORDiskTableData* disk = DiskTable();
    const bool locking = MultiUser() && disk;
    const qint32 session = FSession->SessionID();
    const TZORLockType type = InTransaction() ? ltXIRW : ltRW;
    CurrentRecordID = BookmarkRecordID(FCurrentRecordBuffer);
    if (locking) {
        if (!LockTableReleasingData(type, FLockWaits.DeleteTableTries, FLockWaits.DeleteTableDelayMS)) {
            FErrorCode = -13;
            return;
        }
        if (!disk->LockRecord(session, CurrentRecordID, FLockWaits.RecordTries, FLockWaits.RecordDelayMS)) {
            if (!InTransaction()) disk->UnlockTable(session, type, true);
            FErrorCode = -12;
            return;
        }
    }
    auto releaseLocks = [&]() {
        if (!locking) return;
        disk->UnlockRecord(session, CurrentRecordID);
        if (!InTransaction()) disk->UnlockTable(session, ltRW, true);
    };
    {
        const auto cleanUp = ZORFinally([&] { releaseLocks(); });
        if (IsTemporaryTable()) {
            FErrorCode = -10;
        } else {
            QByteArray shown(FCurrentRecordBuffer, FRecordSize);
            if (!ReadStoredRecord()) {
                FErrorCode = -7;
            } else if (CompareRecordBuffers(FCurrentRecordBuffer, shown.constData(), FRecordSize)) {
                std::memcpy(FCurrentRecordBuffer, shown.constData(), size_t(FRecordSize));
                FErrorCode = FTableData->DeleteRecord(this) ? 0 : -3;
            } else {
                FErrorCode = -5;
            }
            if (FErrorCode == -7 || FErrorCode == -5)
                std::memcpy(FCurrentRecordBuffer, shown.constData(), size_t(FRecordSize));
        }
    }
}

bool TZORLocalCursor::IsRecordLocked() {
    CheckOpen(10260);
    TTableDataLock lock(this);
    CurrentRecordID = BookmarkRecordID(FCurrentRecordBuffer);
    TZORDiskTableData* disk = DiskTable();
    return disk ? disk->IsRecordLocked(FSession->SessionID(), CurrentRecordID) : false;
}

// ---- views and searches -------------------------------------------------------------------------

void TZORLocalCursor::ApplyDistinct(const QStringList& FieldNamesList, const QStringList& AscDescList,
                                    const QStringList& CaseSensitivityList) {
    CheckOpen(10260);
    TTableDataLock lock(this);
    bool created = false;
    const QString name = FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, created);
    SetIndexName(name);
    FDistinctFieldCount = qint32(FieldNamesList.size());
    DisableRecordBitmap();
}

void TZORLocalCursor::ActivateFilters(const QString& FilterText, bool CaseInsensitive, bool PartialKey) {
    FreeFilter();
    auto filter = std::make_unique<TZORExpression>();
    if (!FTableOpener) FTableOpener = std::make_unique<TZORLocalTableOpener>(FSession);
    filter->SetLTableOpener(FTableOpener.get());
    filter->ParseForFilter(this, FilterText, CaseInsensitive, PartialKey);
    FFilterExpression = filter.release();
    DisableRecordBitmap();
}

void TZORLocalCursor::DeactivateFilters() {
    FreeFilter();
    DisableRecordBitmap();
}

bool TZORLocalCursor::Locate(QStringList& KeyFields, std::vector<TZORVariant*>& KeyValues, bool CaseInsensitive,
                             bool PartialKey) {
    CheckOpen(20151);
    QVariant values;
    if (KeyValues.size() == 1) {
        values = KeyValues[0]->GetIsNull() ? QVariant() : KeyValues[0]->GetDataAsVariant();
    } else {
        QVariantList list;
        for (TZORVariant* v : KeyValues) list << (v->GetIsNull() ? QVariant() : v->GetDataAsVariant());
        values = list;
    }
    TZORExpression expression;
    expression.ParseForLocate(this, KeyFields.join(QLatin1Char(';')), values, CaseInsensitive, PartialKey);
    return FTableData->Locate(this, &expression);
}

bool TZORLocalCursor::FindKey(TZORSearchCondition SearchCondition) {
    CheckOpen(20151);
    return FTableData->FindKey(this, SearchCondition);
}

bool TZORLocalCursor::PrepareSearch() {
    CheckOpen(20151);
    std::optional<TTableDataLock> lock;
    if (!DiskTable()) lock.emplace(this);
    return FTableData->PrepareSearch(this);
}

bool TZORLocalCursor::IsAnyRecordMatchCondition(QString& FieldName, TZORDataOperator& Operator, TZORVariant& Value) {
    CheckOpen(20151);
    TZORExpression expression;
    expression.ParseForIsAnyRecordMatchCondition(this, FieldName, Operator, &Value);
    return FTableData->Locate(this, &expression);
}

// ---- BLOB streams -------------------------------------------------------------------------------

TZORStream* TZORLocalCursor::InternalCreateBlobStream(bool ToInsert, bool ToEdit, qint32 FieldNo,
                                                      TZORBLOBOpenMode OpenMode, bool CanDoGetRecordBuffer) {
    CheckOpen(10260);
    TTableDataLock lock(this);
    TZORDiskTableData* disk = DiskTable();
    const bool locking = disk && FTableData->DatabaseData()->MultiUser();
    const qint32 session = FSession->SessionID();
    if (locking && !disk->LockTable(session, ltS, FLockWaits.BlobTableTries, FLockWaits.BlobTableDelayMS, true))
        return nullptr;
    TZORStream* result = nullptr;
    {
        const auto cleanUp = ZOROnThrow([&] { if (locking) disk->UnlockTable(session, ltS, true); });
        if (locking && !ToInsert && !ToEdit && CanDoGetRecordBuffer && FBLOBStreams.empty()) {
            // The stream starts from what is stored now, not from what the buffer cached.
            char* position = SavePosition();
            const bool readable = ReadStoredRecord();
            RestorePosition(position);
            FreePosition(position);
            if (!readable) {
                disk->UnlockTable(session, ltS, true);
                return nullptr;
            }
        }
        if (FieldNo < 0 || FieldNo >= FVisibleFieldDefs.GetCount())
            throw EZORException(10110, InvalidFieldNoMsg, {FieldNo, FVisibleFieldDefs.GetCount()});
        const qint32 physical = FVisibleFieldDefs.ReadDef(FieldNo)->FieldNoReference();
        if (OpenMode == bomWrite || OpenMode == bomReadWrite) {
            for (TZORStream* s : FBLOBStreams) {
                const TBLOBStreamInfo* open = StreamInfo(s);
                if (!open) throw EZORException(10114, NilPointerMsg);
                if (open->FieldNo == physical && open->OpenMode != bomRead)
                    throw EZORException(10115, QStringLiteral("BLOB field already opened. FieldNo = %d, FieldName = %s"),
                                        {physical, FFieldDefs.ReadDef(physical)->Name()});
            }
        }
        result = FTableData->InternalCreateBlobStream(this, ToInsert, physical, OpenMode);
        if (result) {
            FBLOBStreams.push_back(result);
            FBLOBStreamInfo.push_back({result, OpenMode, physical});
        }
    }
    if (locking) disk->UnlockTable(session, ltS, true);
    return result;
}

const TZORLocalCursor::TBLOBStreamInfo* TZORLocalCursor::StreamInfo(TZORStream* Stream) const {
    for (const TBLOBStreamInfo& info : FBLOBStreamInfo)
        if (Stream && info.Stream == Stream) return &info;
    return nullptr;
}

void TZORLocalCursor::CloseBLOBField(qint32 PhysicalFieldNo) {
    for (size_t i = 0; i < FBLOBStreams.size();) {
        const TBLOBStreamInfo* info = StreamInfo(FBLOBStreams[i]);
        if (!info) throw EZORException(10120, NilPointerMsg);
        if (info->FieldNo != PhysicalFieldNo) {
            ++i;
            continue;
        }
        const TZORBLOBOpenMode mode = info->OpenMode;
        std::unique_ptr<TZORStream> stream(FBLOBStreams[i]);
        FBLOBStreams.erase(FBLOBStreams.begin() + qsizetype(i));
        FBLOBStreamInfo.erase(FBLOBStreamInfo.begin() + (info - FBLOBStreamInfo.data()));
        // The component stream that owned this one lets go of it.
        if (auto* local = dynamic_cast<TZORLocalBLOBStream*>(stream.get())) local->SetUserBLOBStream(nullptr);
        if (mode != bomRead) {
            try {
                FTableData->WriteBLOBFieldToRecordBuffer(this, PhysicalFieldNo, stream.get());
            } catch (...) {
                FBLOBWriteFailure = std::current_exception();
                throw;
            }
        } else
            ReleaseReadBlob(FCurrentRecordBuffer, PhysicalFieldNo);
    }
}

void TZORLocalCursor::InternalCloseBLOB(qint32 FieldNo) {
    if (FieldNo < 0 || FieldNo >= FVisibleFieldDefs.GetCount())
        throw EZORException(10118, InvalidFieldNoMsg, {FieldNo, FVisibleFieldDefs.GetCount()});
    CheckOpen(10119);
    CloseBLOBField(FVisibleFieldDefs.ReadDef(FieldNo)->FieldNoReference());
}

void TZORLocalCursor::ClearBLOBStreams(bool WriteOnly) {
    for (size_t i = 0; i < FBLOBStreams.size();) {
        const TBLOBStreamInfo* info = StreamInfo(FBLOBStreams[i]);
        if (!info) throw EZORException(10121, NilPointerMsg);
        if (WriteOnly && info->OpenMode == bomRead) {
            ++i;
            continue;
        }
        // Closing a field removes all its streams, so the walk goes on at the same place.
        CloseBLOBField(info->FieldNo);
    }
}

// Reading a disk table's value leaves its read buffer with the record; a memory table's record
// holds the value itself, which a read must leave alone (an unposted value would be lost).
void TZORLocalCursor::ReleaseReadBlob(char* RecordBuffer, qint32 FieldNo) {
    if (DiskTable()) FTableData->ClearBLOBFieldInRecordBuffer(RecordBuffer, FieldNo);
}

QByteArray TZORLocalCursor::ReadWholeBlob(qint32 FieldNo, char* RecordBuffer) {
    QByteArray out;
    const auto copy = [&out](const char* Data, qint64 Size) {
        if (Size > 0) out = QByteArray(Data, qsizetype(Size));
    };
    ReadWholeBlobInto(FieldNo, RecordBuffer, copy);
    return out;
}

void TZORLocalCursor::ReadWholeBlobInto(qint32 FieldNo, char* RecordBuffer, TZORBytesSink Sink) {
    CheckOpen(20151);
    char* saved = FCurrentRecordBuffer;
    FCurrentRecordBuffer = RecordBuffer;
    QByteArray out;
    // The undo is written out rather than held by a scope guard: this read is made for each memo
    // of each row a scan reads, and a guard asks the runtime twice whether the stack unwinds.
    try {
        // A plain read lets go of what it read itself, under the lock it read with.
        if (FTableData->ReadPlainBlob(this, FieldNo, Sink)) {
            FCurrentRecordBuffer = saved;
            return;
        }
        std::unique_ptr<TZORStream> stream(FTableData->InternalCreateBlobStream(this, false, FieldNo, bomRead));
        if (stream) {
            out.resize(qsizetype(stream->GetSize()));
            stream->SetPosition(0);
            qint64 at = 0;
            while (at < out.size()) {
                const qint64 got = stream->Read(out.data() + at, out.size() - at);
                if (got <= 0) break;
                at += got;
            }
            out.truncate(qsizetype(at));
        }
    } catch (...) {
        try {
            ReleaseReadBlob(RecordBuffer, FieldNo);
            FCurrentRecordBuffer = saved;
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
        throw;
    }
    ReleaseReadBlob(RecordBuffer, FieldNo);
    FCurrentRecordBuffer = saved;
    Sink(out.isEmpty() ? nullptr : out.constData(), out.size());
}

// ---- the rest -----------------------------------------------------------------------------------

qint64 TZORLocalCursor::LastAutoincValue(qint32 FieldNo) {
    CheckOpen(20151);
    return FTableData->LastAutoincValue(FieldNo, FSession);
}

void TZORLocalCursor::BeginBatchUpdate() {
    if (!InTransaction()) FBatchUpdate = true;
}

void TZORLocalCursor::EndBatchUpdate() {
    if (!InTransaction() && FBatchUpdate && DiskTable()) FTableData->ApplyChanges(FSession->SessionID(), false);
    FBatchUpdate = false;
}

void TZORLocalCursor::CancelBatchUpdate() {
    if (!InTransaction() && FBatchUpdate && DiskTable()) FTableData->CancelChanges(FSession->SessionID(), false);
    FBatchUpdate = false;
}

bool TZORLocalCursor::CheckConstraints(bool ToInsert) {
    CheckOpen(20151);
    return FTableData->ConstraintManager()->CheckConstraints(FSession->SessionID(), FCurrentRecordBuffer,
                                                            ToInsert ? nullptr : FEditRecordBuffer, ToInsert,
                                                            BookmarkRecordID(FCurrentRecordBuffer), false, true);
}
