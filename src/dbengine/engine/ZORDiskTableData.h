#pragma once

// One table of a disk database as the process shares it between its cursors: the table's own
// internal files, its lifecycle (create, open, close, delete, empty, rename, field and index
// changes) and the record operations cursors perform, with the table and record locks that keep
// processes apart in multi-user use.
//
// Each table has three internal files, whose first pages its entry in the table list names:
//
// Metadata file (page type 8), stored compressed with ZLIB mode 1; its content, one part after
// another with no header:
//   field definitions      as the field manager writes them
//   index definitions      as the index manager writes them
//   constraint definitions as the constraint manager writes them
//   i32                    root page of the record page index
//   i32                    root page of the BLOB page index, -1 for a table without BLOB fields
//
// Most-updated file (page type 9), stored plain, little-endian, 12 + 8N bytes:
//   0        i32      N, the number of last-autoincrement values (one per field)
//   4        N x i64  last autoincrement value of each field, in field order
//   4 + 8N   i32      table state: the change counter of the records
//   8 + 8N   u32      record count, low 32 bits
//
// Locks file: the table and record locks between processes (see the table locks).
//
// Work done for the database as a whole rather than for one session (creation, deletion,
// renames, field renames) is written and applied under the system session.

#include "dbengine/engine/ZORBaseEngine.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORDiskDatabaseData;
class TZORDiskPageManager;
class TZORDiskRecordManager;
class TZORDiskBlobManager;
class TZORInternalDBTransactedAccessFile;
class TZORTableLocksFile;
struct TZORBlobWrite;

class TZORDiskTableData : public TZORTableData {
public:
    explicit TZORDiskTableData(TZORDiskDatabaseData* DatabaseData);
    ~TZORDiskTableData() override;

    TZORDiskTableData* AsDiskTableData() override { return this; }

    // ---- managers ----
    void CreateRecordManager() override;
    void CreateFieldManager(const TZORFieldDefs* FieldDefs) override;
    void CreateIndexManager(const TZORIndexDefs* IndexDefs) override;
    void CreateConstraintManager(const TZORConstraintDefs* ConstraintDefs) override;
    void CreateBlobManager();

    void ApplyChanges(qint32 SessionID, bool InTransaction) override;
    void CancelChanges(qint32 SessionID, bool InTransaction) override;

    // ---- lifecycle ----
    void CreateTable(TZORCursor* Cursor, TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                     TZORConstraintDefs* ConstraintDefs) override;
    // Refused (20017) while any cursor of the process has the table open, outside design mode.
    // A deletion that fails leaves the table in the table list.
    void DeleteTable(TZORCursor* Cursor, bool DesignMode) override;
    void EmptyTable(TZORCursor* Cursor) override;
    // Refused (10150) while any cursor of the process has the table open.
    void RenameTable(const QString& NewTableName, TZORCursor* Cursor) override;
    // One change of the table list, applied in one commit.
    void ReplaceTable(TZORTableData* Replaced, const QString& AsideName, TZORCursor* Cursor,
                      TZORCursor* ReplacedCursor) override;
    void OpenTable(TZORCursor* Cursor) override;
    void CloseTable(TZORCursor* Cursor) override;
    void RenameField(const QString& FieldName, const QString& NewFieldName);
    void AddIndex(TZORIndexDef* IndexDef, TZORCursor* Cursor) override;
    void DeleteIndex(qint32 IndexID, TZORCursor* Cursor) override;
    // Frees the table data through its database when no cursor has it open, or hands it to the
    // database to keep while its definitions stay loaded; true when it left the database's list.
    static bool FreeIfNoCursorsConnected(TZORDiskTableData* TableData);
    bool IsOpen() const { return FTableMetadataFile != nullptr && !FKeptLoaded; }
    // The last cursor has closed the table and its managers stayed loaded for the next open,
    // which uses them only after checking them against the file.
    bool KeptLoaded() const { return FKeptLoaded; }
    // A walk over the records in physical order, for building an index.

    // ---- table files ----
    void CreateTableFiles();
    void DeleteTableFiles();
    void OpenTableFiles(qint32 MetadataPageNo, qint32 MostUpdatedPageNo, qint32 LocksPageNo);
    void FreeTableFiles();
    void LoadMetadataFile(qint32 SessionID);
    void SaveMetadataFile(qint32 SessionID);
    void CleanMostUpdated(qint32 SessionID);
    void SaveMostUpdated(qint32 SessionID);
    void LoadMostUpdated(qint32 SessionID);
    qint32 GetDiskRecordBufferSize() const;
    void RebuildRecordPageIndex(qint32 SessionID);
    void ValidateAndRepairMostUpdatedAndRecordPageIndex(TZORCursor* Cursor);
    void ValidateRecordPageIndex(TZORCursor* Cursor);

    // ---- records ----
    qint64 GetBitmapRecordCount(qint32 SessionID) override;
    qint64 GetBitmapRecNoByRecordID(const TZORPageItemID& RecordID) override;
    TZORPageItemID GetRecordIDByBitmapRecNo(qint64 RecNo) override;
    void ClearBlobsCacheInRecordBuffer(char* RecordBuffer) override;
    // The whole walk reads under one shared table lock, as one read would.
    bool WalkStoredRecords(TZORCursor* Cursor, char* RecordBuffer, TZORRecordWalkTest& Test,
                           const TZORPageItemID* After = nullptr) override;
    TZORGetRecordResult GetRecordBuffer(TZORCursor* Cursor, TZORGetRecordMode GetRecordMode) override;
    // Shared by several processes, a read takes the table's lock and looks for their changes.
    bool ReadingCurrentRecordIsPlain(TZORCursor* /*Cursor*/) override { return !MultiUser(); }
    bool Locate(TZORCursor* Cursor, TZORExpression* SearchExpression) override;
    bool FindKey(TZORCursor* Cursor, TZORSearchCondition SearchCondition) override;
    bool PrepareSearch(TZORCursor* Cursor) override;
    void WriteBLOBFieldToRecordBuffer(TZORCursor* Cursor, qint32 FieldNo, TZORStream* BLOBStream) override;
    void ClearBLOBFieldInRecordBuffer(char* RecordBuffer, qint32 FieldNo) override;
    // Every BLOB field of the buffer, modified values included.
    void ClearModifiedBLOBFieldsInRecordBuffer(char* RecordBuffer);
    // The stream is the caller's: a TZORLocalBLOBStream over the field's content.
    TZORStream* InternalCreateBlobStream(TZORCursor* Cursor, bool ToInsert, qint32 FieldNo,
                                         TZORBLOBOpenMode OpenMode) override;
    // Values of fields without compression: their stored bytes are the value.
    bool ReadPlainBlob(TZORCursor* Cursor, qint32 FieldNo, TZORBytesSink Sink) override;
    void GetDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                           TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) override;
    void SetDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                           TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) override;
    void FreeDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                            TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) override;
    bool InsertRecord(TZORCursor* Cursor) override;
    bool DeleteRecord(TZORCursor* Cursor) override;
    bool UpdateRecord(TZORCursor* Cursor) override;
    void SetRecNo(TZORCursor* Cursor, qint64 RecNo) override;
    qint64 GetRecNo(TZORCursor* Cursor) override;
    void InternalSetRecNo(TZORCursor* Cursor, qint64 RecNo) override;
    qint64 InternalGetRecNo(TZORCursor* Cursor) override;
    qint64 InternalGetRecordCount(TZORCursor* Cursor) override;
    qint64 LastAutoincValue(qint32 FieldNo, TZORBaseSession* Session) override;
    void Rollback(qint32 SessionID) override;

    // ---- locks (single-user: always granted) ----
    bool LockTable(qint32 SessionID, TZORLockType LockType, qint32 TryCount, qint32 Delay, bool AllowXIRWAfterSIRW);
    bool UnlockTable(qint32 SessionID, TZORLockType LockType, bool IgnoreIfNoLock);
    bool LockRecord(qint32 SessionID, const TZORPageItemID& RecordID, qint32 TryCount, qint32 Delay);
    bool UnlockRecord(qint32 SessionID, const TZORPageItemID& RecordID);
    bool IsRecordLocked(qint32 SessionID, const TZORPageItemID& RecordID);

    qint32 TableID() const { return FTableID; }
    qint32 LastUsedTableState() const { return FLastUsedTableState; }
    TZORDiskRecordManager* DiskRecordManager() const;
    TZORDiskBlobManager* BlobManager() const { return FBlobManager.get(); }
    TZORInternalDBTransactedAccessFile* MetadataFile() const { return FTableMetadataFile.get(); }
    TZORInternalDBTransactedAccessFile* MostUpdatedFile() const { return FTableMostUpdatedFile.get(); }
    TZORTableLocksFile* LocksFile() const { return FTableLocksFile.get(); }

    // Waits of the table locks this class takes. Opening: 50 tries 100 ms apart; a read of a
    // multi-user table: 2250 tries 40 ms apart. Tests shorten them.
    qint32 FOpenLockTryCount = 50;
    qint32 FOpenLockDelayMS = 100;
    qint32 FReadLockTryCount = 2250;
    qint32 FReadLockDelayMS = 40;

    qint32 FTableID = -1;
    bool FIsChangingTableList = false;

private:
    bool FExclusive = false;
    TZORDiskDatabaseData* DiskDatabase() const;
    TZORDiskPageManager* DiskPageManager() const;
    bool MultiUser() const;
    qint32 SessionOf(TZORCursor* Cursor) const;
    bool InTransaction(TZORCursor* Cursor) const;
    // Brings the in-memory counters and temporary indexes up to date for a read in multi-user use,
    // runs Work under a shared table lock, and releases it. Refused: what a lock that cannot be
    // had gives (it raises the operation's "Table is locked" or returns its failure result).
    template <class R, class F>
    auto SynchronizedRead(TZORCursor* Cursor, bool WorkWithTable, bool SyncTemporaryIndexes, R Refused, F Work)
        -> decltype(Work());
    void SynchronizeTemporaryIndexes(TZORCursor* Cursor);
    void ClearBLOBFieldsInRecordBuffer(char* RecordBuffer);
    // Frees the managers and file objects of an open table.
    void FreeManagers();
    // Whether the managers may outlive the last cursor: loaded from the file as it stands and not
    // changed here since, no temporary index among them.
    bool MayStayLoaded() const;
    // Whether the managers kept from the last open still describe the table the file holds: the
    // same entry in the table list, the same stored metadata and the same table state. Loads
    // the most-updated file either way.
    bool KeptManagersMatch(qint32 SessionID, qint32 TableID, qint32 LocksPageNo, qint32 MostUpdatedPageNo,
                           qint32 MetadataPageNo);
    void CheckBlobManager() const;
    // Forces Cursor to exclusive access for a structure change and restores it afterwards.
    class TExclusiveCursor;
    // Opens the table for Cursor alone and closes it again: proof that no other process has it
    // open, for a change of the table list.
    void OpenAndCloseExclusively(TZORCursor* Cursor);

    std::unique_ptr<TZORTableLocksFile> FTableLocksFile;
    std::unique_ptr<TZORInternalDBTransactedAccessFile> FTableMetadataFile;
    std::unique_ptr<TZORInternalDBTransactedAccessFile> FTableMostUpdatedFile;
    std::unique_ptr<TZORDiskBlobManager> FBlobManager;
    qint32 FLastUsedTableState = -1;
    // The metadata file as stored when the managers were loaded from it; empty once they were
    // changed here, so that only an unchanged definition is ever used again without reading it.
    QByteArray FLoadedMetadata;
    qint32 FLoadedMetadataSize = 0;
    quint8 FLoadedMetadataAlgorithm = 0;
    bool FKeptLoaded = false;
    // The list of BLOB values one insert or update wrote, lent to each in turn with its memory.
    std::vector<TZORBlobWrite> FSpareBlobWrites;
};
