#include "dbengine/engine/ZORRecordWalkCursor.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORSession.h"

TZORRecordWalkCursor::TZORRecordWalkCursor(TZORTableData* TableData, TZORBaseSession* Session)
    : FTableData(TableData) {
    FSession = Session;
    FTableName = TableData->TableName();
    FFieldDefs.Assign(&TableData->FieldDefs());
    FRecordBufferSize = TableData->FieldDefs().GetMemoryRecordBufferSize();
    TableData->InitCursor(this);
    FirstPosition = true;
    FCurrentRecordBuffer = AllocateRecordBuffer();
}

TZORRecordWalkCursor::~TZORRecordWalkCursor() { FreeRecordBuffer(FCurrentRecordBuffer); }

void TZORRecordWalkCursor::Refuse() {
    throw EZORException(20170, QStringLiteral("Cannot retrieve record for index"));
}

TZORGetRecordResult TZORRecordWalkCursor::GetRecordBuffer(TZORGetRecordMode GetRecordMode) {
    if (!FTableData->RecordManager() || !FCurrentRecordBuffer) Refuse();
    TZORNavigationInfo info;
    info.GetRecordMode = GetRecordMode;
    info.RecordID = CurrentRecordID;
    info.FirstPosition = FirstPosition;
    info.LastPosition = LastPosition;
    info.RecordBuffer = FCurrentRecordBuffer;
    FTableData->RecordManager()->GetRecordBuffer(FSession ? FSession->SessionID() : ZORDatabaseSessionID, info);
    if (info.GetRecordResult == grrOK) {
        CurrentRecordID = info.RecordID;
        FirstPosition = LastPosition = false;
    }
    return info.GetRecordResult;
}

void TZORRecordWalkCursor::InternalFirst() {
    FirstPosition = true;
    LastPosition = false;
}

void TZORRecordWalkCursor::InternalLast() {
    FirstPosition = false;
    LastPosition = true;
}

qint64 TZORRecordWalkCursor::GetRecordCount() {
    return FTableData->RecordManager() ? FTableData->RecordManager()->RecordCount() : 0;
}

qint32 TZORRecordWalkCursor::CompareRecordsOrder(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) {
    if (!FTableData->RecordManager()) Refuse();
    return FTableData->RecordManager()->CompareRecordID(RecordID1, RecordID2);
}

void TZORRecordWalkCursor::CreateTable(TZORFieldDefs*, TZORIndexDefs*, TZORConstraintDefs*) { Refuse(); }
void TZORRecordWalkCursor::DeleteTable() { Refuse(); }
void TZORRecordWalkCursor::EmptyTable() { Refuse(); }
void TZORRecordWalkCursor::RenameTable(const QString&) { Refuse(); }
void TZORRecordWalkCursor::InternalInitFieldDefs() { Refuse(); }
void TZORRecordWalkCursor::OpenTableByFieldDefs(TZORFieldDefs*, TZORIndexDefs*, TZORConstraintDefs*) { Refuse(); }
void TZORRecordWalkCursor::CloseTable() { Refuse(); }
void TZORRecordWalkCursor::LockTableData() { FTableData->Lock(); }
void TZORRecordWalkCursor::UnlockTableData() { FTableData->Unlock(); }
bool TZORRecordWalkCursor::LockTable(TZORLockType, qint32, qint32, bool) { Refuse(); }
bool TZORRecordWalkCursor::UnlockTable(TZORLockType, bool) { Refuse(); }
void TZORRecordWalkCursor::AddIndex(TZORIndexDef*) { Refuse(); }
void TZORRecordWalkCursor::DeleteIndex(const QString&) { Refuse(); }
void TZORRecordWalkCursor::DeleteAllIndexes() { Refuse(); }
QString TZORRecordWalkCursor::FindOrCreateIndex(const QStringList&, const QStringList&, const QStringList&, bool&) {
    Refuse();
}
bool TZORRecordWalkCursor::IndexExists(const QStringList&, const QStringList&, const QStringList&) { Refuse(); }
void TZORRecordWalkCursor::CopyFieldValue(qint32, bool, qint32, TZORCursor*) { Refuse(); }
void TZORRecordWalkCursor::InternalInitRecord(char*, bool) { Refuse(); }
void TZORRecordWalkCursor::SetRecNo(qint64) { Refuse(); }
qint64 TZORRecordWalkCursor::GetRecNo() { Refuse(); }
void TZORRecordWalkCursor::InternalInsert() { Refuse(); }
void TZORRecordWalkCursor::InternalEdit() { Refuse(); }
void TZORRecordWalkCursor::InternalCancel(bool) { Refuse(); }
void TZORRecordWalkCursor::InternalPost(bool) { Refuse(); }
void TZORRecordWalkCursor::InternalDelete() { Refuse(); }
bool TZORRecordWalkCursor::IsRecordLocked() { Refuse(); }
void TZORRecordWalkCursor::ApplyDistinct(const QStringList&, const QStringList&, const QStringList&) { Refuse(); }
void TZORRecordWalkCursor::ActivateFilters(const QString&, bool, bool) { Refuse(); }
void TZORRecordWalkCursor::DeactivateFilters() { Refuse(); }
bool TZORRecordWalkCursor::Locate(QStringList&, std::vector<TZORVariant*>&, bool, bool) { Refuse(); }
bool TZORRecordWalkCursor::FindKey(TZORSearchCondition) { Refuse(); }
bool TZORRecordWalkCursor::IsAnyRecordMatchCondition(QString&, TZORDataOperator&, TZORVariant&) { Refuse(); }
TZORStream* TZORRecordWalkCursor::InternalCreateBlobStream(bool, bool, qint32, TZORBLOBOpenMode, bool) { Refuse(); }
void TZORRecordWalkCursor::InternalCloseBLOB(qint32) { Refuse(); }
void TZORRecordWalkCursor::ClearBLOBStreams(bool) { Refuse(); }
qint64 TZORRecordWalkCursor::LastAutoincValue(qint32) { Refuse(); }
void TZORRecordWalkCursor::BeginBatchUpdate() { Refuse(); }
void TZORRecordWalkCursor::EndBatchUpdate() { Refuse(); }
void TZORRecordWalkCursor::CancelBatchUpdate() { Refuse(); }
bool TZORRecordWalkCursor::CheckConstraints(bool) { Refuse(); }
QByteArray TZORRecordWalkCursor::ReadWholeBlob(qint32, char*) { Refuse(); }
