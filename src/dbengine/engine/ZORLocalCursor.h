#pragma once

// The cursor the engine's components use for every table of a local session. It holds no records
// of its own: table operations, reading, searching and editing go to the shared table data of its
// table and to the database data of its session, under that database's lock.
//
// Record buffer layout (fixed by InternalInitFieldDefs from the memory layout of the fields):
//   0 .. FBookmarkOffset-1   the memory record: null bits, then the field values
//   FBookmarkOffset          6 bytes: the record id (page number i32, item number u16)
//   FBookmarkOffset + 6      1 byte: the bookmark flag (3 marks a record this cursor inserted)

#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORBaseTypes.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/expr/ZORScanConditions.h"
#include "dbengine/expr/ZORExprServices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TZORDatabaseData;
class TZORDiskTableData;
class TZORStream;
class TZORTableData;
class TZORTemporaryTableData;
class TZORVariant;

// How long editing waits for the locks of a multi-user table. Each wait is a number of attempts
// and a pause between them; the defaults give other users minutes to finish their work.
struct TZORCursorLockWaits {
    qint32 EditTableTries = 900;
    qint32 EditTableDelayMS = 100;
    qint32 RecordTries = 15;
    qint32 RecordDelayMS = 100;
    qint32 PostTableTries = 2250;
    qint32 PostTableDelayMS = 40;
    qint32 DeleteTableTries = 900;
    qint32 DeleteTableDelayMS = 100;
    qint32 BlobTableTries = 2250;
    qint32 BlobTableDelayMS = 40;
};

// The flag a record this cursor has just inserted carries after its bookmark.
constexpr quint8 ZORInsertedBookmarkFlag = 3;

// Opens the tables LASTAUTOINC reads in filters of a cursor: tables of the cursor's own session.
class TZORLocalTableOpener : public TZORExprTableOpener {
public:
    explicit TZORLocalTableOpener(TZORBaseSession* Session) : FSession(Session) {}
    std::unique_ptr<TZORExprAutoIncTable> OpenAutoIncTable(const QString& DatabaseName, const QString& SessionName,
                                                           const QString& TableName, bool InMemory) override;

private:
    TZORBaseSession* FSession;
};

class TZORLocalCursor : public TZORCursor {
public:
    TZORLocalCursor();
    ~TZORLocalCursor() override;

    // ---- table operations ----
    // Creating a table replaces one of the same name.
    void CreateTable(TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs, TZORConstraintDefs* ConstraintDefs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    // A change of letter case alone is a rename; the identical name is refused.
    void RenameTable(const QString& NewTableName) override;
    // This cursor's table takes the name of Replaced's table, which moves to AsideName, in one
    // step; both cursors then name their tables' new names.
    void ReplaceTable(TZORLocalCursor& Replaced, const QString& AsideName);
    void InternalInitFieldDefs() override;
    void OpenTableByFieldDefs(TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                              TZORConstraintDefs* ConstraintDefs) override;
    // CreateTable, then the cursor opened on the new table, as OpenTableByFieldDefs opens it.
    // A table of the temporary or in-memory database is made and opened in one pass under the
    // database's lock, by this cursor alone; when its making fails, nothing of it is left behind.
    void CreateAndOpenTable(TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs, TZORConstraintDefs* ConstraintDefs);
    // Set on a cursor open on a table that lives only as long as the cursor (a statement's result
    // in the temporary database): closing the cursor then deletes the table, unless another
    // cursor still has it open. The table's fields hold no automatic values, so the session keeps
    // nothing of them that a deletion would have to forget.
    void SetDeleteTableOnClose(bool Value) { FDeleteTableOnClose = Value; }
    void CloseTable() override;
    // Opens the cursor directly on a table data object.
    void OpenTable(TZORTableData* aTableData);
    void LockTableData() override;
    void UnlockTableData() override;
    bool LockTable(TZORLockType LockType, qint32 TryCount, qint32 Delay, bool AllowXIRWAfterSIRW) override;
    bool UnlockTable(TZORLockType LockType, bool IgnoreIfNoLock) override;
    void RenameField(const QString& FieldName, const QString& NewFieldName) override;
    TZORIndexDefs* GetIndexDefs() override;
    void AddIndex(TZORIndexDef* IndexDef) override;
    void DeleteIndex(const QString& Name) override;
    void DeleteAllIndexes() override;
    QString FindOrCreateIndex(const QStringList& FieldNamesList, const QStringList& AscDescList,
                              const QStringList& CaseSensitivityList, bool& IsCreated) override;
    bool IndexExists(const QStringList& FieldNamesList, const QStringList& AscDescList,
                     const QStringList& CaseSensitivityList) override;
    void CopyFieldValue(qint32 SrcFieldNo, bool DirectAccess, qint32 DestFieldNo, TZORCursor* DestCursor) override;

    // ---- reading ----
    void InternalInitRecord(char* RecordBuffer, bool InsertMode) override;
    void FreeRecordBuffer(char*& Buffer) override;
    qint64 GetRecordCount() override;
    TZORGetRecordResult GetRecordBuffer(TZORGetRecordMode GetRecordMode) override;
    void SetRecNo(qint64 Value) override;
    qint64 GetRecNo() override;
    qint32 CompareRecordsOrder(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalInsert() override {}

    // ---- editing ----
    void InternalEdit() override;
    void InternalCancel(bool ToInsert) override;
    void InternalPost(bool ToInsert) override;
    bool InsertsInBatches() const override;
    qint32 InsertRecords(char* Records, qint32 Count, qint32 Stride) override;
    void InternalDelete() override;
    // Whether another session holds a lock on the current record.
    bool IsRecordLocked() override;

    // ---- views and searches ----
    void ApplyDistinct(const QStringList& FieldNamesList, const QStringList& AscDescList,
                       const QStringList& CaseSensitivityList) override;
    void ActivateFilters(const QString& FilterText, bool CaseInsensitive, bool PartialKey) override;
    void DeactivateFilters() override;
    bool Locate(QStringList& KeyFields, std::vector<TZORVariant*>& KeyValues, bool CaseInsensitive,
                bool PartialKey) override;
    bool FindKey(TZORSearchCondition SearchCondition) override;
    // The table's PrepareSearch for this cursor, under the lock a read takes.
    bool PrepareSearch();
    bool IsAnyRecordMatchCondition(QString& FieldName, TZORDataOperator& Operator, TZORVariant& Value) override;

    // ---- BLOB streams ----
    TZORStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, qint32 FieldNo, TZORBLOBOpenMode OpenMode,
                                         bool CanDoGetRecordBuffer) override;
    void InternalCloseBLOB(qint32 FieldNo) override;
    void ClearBLOBStreams(bool WriteOnly) override;
    QByteArray ReadWholeBlob(qint32 FieldNo, char* RecordBuffer) override;
    void ReadWholeBlobInto(qint32 FieldNo, char* RecordBuffer, TZORBytesSink Sink) override;

    qint64 LastAutoincValue(qint32 FieldNo) override;
    void BeginBatchUpdate() override;
    void EndBatchUpdate() override;
    void CancelBatchUpdate() override;
    bool CheckConstraints(bool ToInsert) override;

    TZORTableData* TableData() const { return FTableData; }
    TZORDatabaseData* DatabaseData() const { return FDatabaseData; }

    const TZORCursorLockWaits& LockWaits() const { return FLockWaits; }
    void SetLockWaits(const TZORCursorLockWaits& Value) { FLockWaits = Value; }
private:
    TZORCursorLockWaits FLockWaits;

private:
    // The session's database data, which every table operation runs under.
    TZORDatabaseData* SessionDatabaseData();
    TZORDiskTableData* DiskTable() const;
    void ReleaseReadBlob(char* RecordBuffer, qint32 FieldNo);
    bool IsDiskDatabase() const;
    bool IsTemporaryTable() const;
    bool MultiUser() const;
    bool InTransaction() const;
    void CheckOpen(int Code) const;
    // Frees a disk table data that no cursor uses any more.
    static void ReleaseIfUnused(TZORTableData* Table);
    // Runs a table operation, then closes the cursor and releases the table data, also when it fails.
    void RunAndRelease(TZORTableData* Table, const std::function<void()>& Operation);
    // Visible field names become the physical names they refer to.
    QStringList PhysicalFieldNames(const QStringList& FieldNamesList) const;
    void RefreshDefs();
    // What every way of opening the cursor on its table data ends with.
    void FinishOpening(bool InitFieldDefs);
    TZORPageItemID BookmarkRecordID(const char* RecordBuffer) const;
    void SetBookmark(char* RecordBuffer, const TZORPageItemID& RecordID, quint8 Flag) const {
        std::memcpy(RecordBuffer + FBookmarkOffset, &RecordID.PageNo, sizeof(RecordID.PageNo));
        std::memcpy(RecordBuffer + FBookmarkOffset + 4, &RecordID.PageItemNo, sizeof(RecordID.PageItemNo));
        RecordBuffer[FBookmarkOffset + 6] = char(Flag);
    }
    // Reads the stored current record into the current buffer; false when it is gone.
    bool ReadStoredRecord();
    // Tries the table lock once per attempt, leaving the database lock between attempts so that
    // other threads of the process can finish their work.
    bool LockTableReleasingData(TZORLockType LockType, qint32 Tries, qint32 DelayMS);
    // Closes every stream of one physical field, storing written data into the current buffer.
    void CloseBLOBField(qint32 PhysicalFieldNo);
    void FreeFilter();
    // Begins or ends reading ahead as the cursor opens on a table or closes.
    void ResetReadAhead();
    // One step forwards or backwards in the stored order of a temporary table, served from the
    // records read ahead; false leaves the step to the table's own read, with nothing changed.
    bool ReadAheadStep(TZORGetRecordMode GetRecordMode);

    bool FDeleteTableOnClose = false;
    TZORTableData* FTableData = nullptr;        // not owned
    TZORDatabaseData* FDatabaseData = nullptr;  // not owned
    std::unique_ptr<TZORLocalTableOpener> FTableOpener;
    // What each stream of FBLOBStreams was opened for: the back ends' streams do not all say.
    struct TBLOBStreamInfo {
        TZORStream* Stream;
        TZORBLOBOpenMode OpenMode;
        qint32 FieldNo;  // physical
    };
    std::vector<TBLOBStreamInfo> FBLOBStreamInfo;
    // A BLOB value that could not be written into the record when its stream closed: the post of
    // the record reports it instead of storing the record without it.
    std::exception_ptr FBLOBWriteFailure;
    const TBLOBStreamInfo* StreamInfo(TZORStream* Stream) const;
    // Records of a temporary table copied under one lock for the steps that follow: a table
    // only this process sees, whose records never change once added. Each step would otherwise
    // take the database's lock and go down through the table's layers for one record.
    struct TReadAhead {
        TZORTemporaryTableData* Table = nullptr;  // not owned; set while open on a temporary table
        std::vector<char> Records;
        qint64 First = 0;  // record number of Records' first
        qint64 Count = 0;
        qint32 RecordSize = 0;
        qint64 Want = 0;  // records the next copy takes: few at first, more as the reading goes on
        quint64 Generation = 0;  // the table's records generation when copied
    };
    TReadAhead FReadAhead;
};
