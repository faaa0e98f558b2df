#pragma once

// What the engine's tests share: reading the outcome of a call that may raise, and a cursor and a
// table data whose back-end operations are out of reach, for tests that need them but no back end.

#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace enginetest {

// The native code of the engine exception f raised; 0 when it raised none.
template <class F>
int NativeError(F f) {
    try {
        f();
    } catch (const EZORException& e) {
        return e.NativeError;
    }
    return 0;
}

// The message of the engine exception f raised; empty when it raised none.
template <class F>
QString MessageOf(F f) {
    try {
        f();
    } catch (const EZORException& e) {
        return e.Message();
    }
    return {};
}

// Whether a key that compares to the searched one as C (below, at or above zero) answers a search
// with condition Op, as a sorted list would answer it.
inline bool ConditionHolds(TZORSearchCondition Op, int C) {
    switch (Op) {
        case scEqual:
            return C == 0;
        case scLower:
            return C < 0;
        case scGreater:
            return C > 0;
        case scLowerEqual:
            return C <= 0;
        case scGreaterEqual:
            return C >= 0;
        default:
            return true;
    }
}

[[noreturn]] inline void Unused() {
    throw std::logic_error("not part of the base contract");
}

// Every table operation raises; a test overrides the few its code under test reaches.
class TStubCursor : public TZORCursor {
public:
    // A test sets up the state its code under test reads, as an implementation would.
    using TZORCursor::FFieldDefs;
    using TZORCursor::FFilterExpression;
    using TZORCursor::FFilterRecord;
    using TZORCursor::FIndexDefs;
    using TZORCursor::FKeyBufferSize;
    using TZORCursor::FRangeStartExclusive;
    using TZORCursor::FRecordBufferSize;
    void CreateTable(TZORFieldDefs*, TZORIndexDefs*, TZORConstraintDefs*) override { Unused(); }
    void DeleteTable() override { Unused(); }
    void EmptyTable() override { Unused(); }
    void RenameTable(const QString&) override { Unused(); }
    void InternalInitFieldDefs() override { Unused(); }
    void OpenTableByFieldDefs(TZORFieldDefs*, TZORIndexDefs*, TZORConstraintDefs*) override { Unused(); }
    void CloseTable() override { Unused(); }
    void LockTableData() override { Unused(); }
    void UnlockTableData() override { Unused(); }
    bool LockTable(TZORLockType, qint32, qint32, bool) override { Unused(); }
    bool UnlockTable(TZORLockType, bool) override { Unused(); }
    void AddIndex(TZORIndexDef*) override { Unused(); }
    void DeleteIndex(const QString&) override { Unused(); }
    void DeleteAllIndexes() override { Unused(); }
    QString FindOrCreateIndex(const QStringList&, const QStringList&, const QStringList&, bool&) override {
        Unused();
    }
    bool IndexExists(const QStringList&, const QStringList&, const QStringList&) override { Unused(); }
    void CopyFieldValue(qint32, bool, qint32, TZORCursor*) override { Unused(); }
    void InternalInitRecord(char*, bool) override { Unused(); }
    qint64 GetRecordCount() override { Unused(); }
    TZORGetRecordResult GetRecordBuffer(TZORGetRecordMode) override { Unused(); }
    void SetRecNo(qint64) override { Unused(); }
    qint64 GetRecNo() override { Unused(); }
    qint32 CompareRecordsOrder(const TZORPageItemID&, const TZORPageItemID&) override { Unused(); }
    void InternalFirst() override { Unused(); }
    void InternalLast() override { Unused(); }
    void InternalInsert() override { Unused(); }
    void InternalEdit() override { Unused(); }
    void InternalCancel(bool) override { Unused(); }
    void InternalPost(bool) override { Unused(); }
    void InternalDelete() override { Unused(); }
    bool IsRecordLocked() override { Unused(); }
    void ApplyDistinct(const QStringList&, const QStringList&, const QStringList&) override { Unused(); }
    void ActivateFilters(const QString&, bool, bool) override { Unused(); }
    void DeactivateFilters() override { Unused(); }
    bool Locate(QStringList&, std::vector<TZORVariant*>&, bool, bool) override { Unused(); }
    bool FindKey(TZORSearchCondition) override { Unused(); }
    bool IsAnyRecordMatchCondition(QString&, TZORDataOperator&, TZORVariant&) override { Unused(); }
    TZORStream* InternalCreateBlobStream(bool, bool, qint32, TZORBLOBOpenMode, bool) override { Unused(); }
    void InternalCloseBLOB(qint32) override { Unused(); }
    void ClearBLOBStreams(bool) override { Unused(); }
    qint64 LastAutoincValue(qint32) override { Unused(); }
    void BeginBatchUpdate() override { Unused(); }
    void EndBatchUpdate() override { Unused(); }
    void CancelBatchUpdate() override { Unused(); }
    bool CheckConstraints(bool) override { Unused(); }
    QByteArray ReadWholeBlob(qint32, char*) override { Unused(); }
};

// Every back-end operation raises; a test overrides the few its code under test reaches.
class TStubTableData : public TZORTableData {
public:
    using TZORTableData::TZORTableData;
    // A test sets up the parts of the table its code under test reads.
    using TZORTableData::FFieldDefs;
    using TZORTableData::FPageManager;
    using TZORTableData::FRecordManager;
    using TZORTableData::FTableName;
    void CreateRecordManager() override { Unused(); }
    void CreateTable(TZORCursor*, TZORFieldDefs*, TZORIndexDefs*, TZORConstraintDefs*) override { Unused(); }
    qint64 GetBitmapRecordCount(qint32) override { Unused(); }
    qint64 GetBitmapRecNoByRecordID(const TZORPageItemID&) override { Unused(); }
    TZORPageItemID GetRecordIDByBitmapRecNo(qint64) override { Unused(); }
    void WriteBLOBFieldToRecordBuffer(TZORCursor*, qint32, TZORStream*) override { Unused(); }
    TZORStream* InternalCreateBlobStream(TZORCursor*, bool, qint32, TZORBLOBOpenMode) override { Unused(); }
    void GetDirectBlobData(TZORCursor*, qint32, char*, TZORPartialTemporaryBLOBDescriptor&, char*&) override {
        Unused();
    }
    void SetDirectBlobData(TZORCursor*, qint32, char*, TZORPartialTemporaryBLOBDescriptor&, char*&) override {
        Unused();
    }
    void FreeDirectBlobData(TZORCursor*, qint32, char*, TZORPartialTemporaryBLOBDescriptor&,
                            char*&) override {
        Unused();
    }
    bool InsertRecord(TZORCursor*) override { Unused(); }
    bool DeleteRecord(TZORCursor*) override { Unused(); }
    bool UpdateRecord(TZORCursor*) override { Unused(); }
    void InternalSetRecNo(TZORCursor*, qint64) override { Unused(); }
    qint64 InternalGetRecNo(TZORCursor*) override { Unused(); }
    qint64 InternalGetRecordCount(TZORCursor*) override { Unused(); }
};

}  // namespace enginetest
