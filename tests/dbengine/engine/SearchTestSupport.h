#pragma once

// A disk table with the searches of the table data: physical bit numbers from record ids, record
// counts and record numbers of the whole table, and a cursor of one session carrying the record,
// key, range and filter state a search reads. The engine's cursor builds on the same table data
// operations; these stand-ins set that state directly, so that each search is tested alone.

#include "DiskTableSupport.h"

#include "dbengine/engine/ZORRecordBitmap.h"
#include "dbengine/expr/ZORExpression.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace searchtest {

// The walk over the records that a new index makes, into a record buffer of its own.
class TWalkCursor : public enginetest::TStubCursor {
public:
    TWalkCursor(disktest::TDiskTable* Table, TZORBaseSession* Session) : FTable(Table) {
        FSession = Session;
        FFieldDefs.Assign(&Table->FFieldDefs);
        FRecordBufferSize = Table->FFieldDefs.GetMemoryRecordBufferSize();
        FCurrentRecordBuffer = AllocateRecordBuffer();
    }
    ~TWalkCursor() override { FreeRecordBuffer(FCurrentRecordBuffer); }
    void InternalFirst() override {
        FirstPosition = true;
        LastPosition = false;
    }
    TZORGetRecordResult GetRecordBuffer(TZORGetRecordMode Mode) override {
        TZORNavigationInfo info;
        info.GetRecordMode = Mode;
        info.RecordID = CurrentRecordID;
        info.FirstPosition = FirstPosition;
        info.LastPosition = LastPosition;
        info.RecordBuffer = FCurrentRecordBuffer;
        FTable->FRecordManager->GetRecordBuffer(FSession->SessionID(), info);
        if (info.GetRecordResult == grrOK) {
            CurrentRecordID = info.RecordID;
            FirstPosition = LastPosition = false;
        }
        return info.GetRecordResult;
    }

    disktest::TDiskTable* FTable;
};

class TSearchTable : public disktest::TDiskTable {
public:
    using TDiskTable::TDiskTable;

    std::unique_ptr<TZORCursor> OpenTableCursor(TZORCursor* Cursor) override {
        return std::make_unique<TWalkCursor>(this, Cursor->Session());
    }

    qint64 GetBitmapRecordCount(qint32) override { return Records->RecordCount(); }
    qint64 GetBitmapRecNoByRecordID(const TZORPageItemID& RecordID) override {
        return qint64(RecordID.PageNo) * Records->MaxRecordsOnPage() + RecordID.PageItemNo;
    }
    TZORPageItemID GetRecordIDByBitmapRecNo(qint64 RecNo) override {
        TZORPageItemID id;
        id.PageNo = qint32(RecNo / Records->MaxRecordsOnPage());
        id.PageItemNo = quint16(RecNo % Records->MaxRecordsOnPage());
        return id;
    }
    qint64 InternalGetRecordCount(TZORCursor*) override { return Records->RecordCount(); }
    void InternalSetRecNo(TZORCursor* Cursor, qint64 RecNo) override {
        Records->SetRecNo(Cursor->Session()->SessionID(), RecNo, Cursor->CurrentRecordID);
    }
    qint64 InternalGetRecNo(TZORCursor* Cursor) override {
        qint64 recNo = -1;
        Records->GetRecNo(Cursor->Session()->SessionID(), Cursor->CurrentRecordID, recNo);
        return recNo;
    }
};

// A cursor of one session: record, edit and key buffers laid out by the table's fields.
class TSearchCursor : public enginetest::TStubCursor {
public:
    TSearchCursor(TSearchTable* Table, TZORBaseSession* Session) : FTable(Table) {
        FSession = Session;
        FFieldDefs.Assign(&Table->FFieldDefs);
        FRecordBufferSize = Table->FFieldDefs.GetMemoryRecordBufferSize();
        FKeyBufferSize = FRecordBufferSize;
        FCurrentRecordBuffer = AllocateRecordBuffer();
        FEditRecordBuffer = AllocateRecordBuffer();
        FKeyBuffer = AllocateRecordBuffer();
    }
    ~TSearchCursor() override {
        FreeRecordBuffer(FCurrentRecordBuffer);
        FreeRecordBuffer(FEditRecordBuffer);
        FreeRecordBuffer(FKeyBuffer);
        FreeDistinctRecordBuffer();
    }

    // The index of that name, or physical order for an empty name.
    void UseIndex(const QString& Name) {
        FIndexDefs.Assign(&FTable->IndexManager()->IndexDefs());
        SetIndexName(Name);
        DisableRecordBitmap();
    }
    // Parses Text as the cursor's filter; an empty text removes it.
    void SetFilter(const QString& Text, bool CaseInsensitive = false) {
        FFilter.reset();
        FFilterExpression = nullptr;
        DisableRecordBitmap();
        if (Text.isEmpty()) return;
        FFilter = std::make_unique<TZORExpression>();
        FFilter->ParseForFilter(this, Text, CaseInsensitive, false);
        FFilterExpression = FFilter.get();
    }
    void First() {
        FirstPosition = true;
        LastPosition = false;
    }
    void Last() {
        FirstPosition = false;
        LastPosition = true;
    }
    TZORGetRecordResult Step(TZORGetRecordMode Mode) { return FTable->GetRecordBuffer(this, Mode); }
    qint64 GetRecordCount() override { return FTable->GetRecordCount(this); }
    qint64 GetRecNo() override { return FTable->GetRecNo(this); }
    void SetRecNo(qint64 RecNo) override { FTable->SetRecNo(this, RecNo); }

    TSearchTable* FTable;
    std::unique_ptr<TZORExpression> FFilter;
};

}  // namespace searchtest
