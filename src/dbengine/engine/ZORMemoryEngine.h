#pragma once

// The in-memory database "MEMORY": tables that live only in this process. Each table keeps its
// records in one growable block of fixed-size slots with a delete flag per slot, its BLOB values in
// separate memory blocks, and its indexes in pages of its own memory page store. Record changes
// take effect at once for every session; only index pages go through the per-session changes,
// applied at once outside transactions. All sessions of the database use session id 0.
//
// Record id of an in-memory record: PageNo = slot number, PageItemNo = 0. Slots freed below the
// last used one are not reused while records remain; an emptied table starts again at slot 0.
//
// BLOB field (10 bytes in the memory record): the first 8 bytes hold the handle of the value's
// block in the table's BLOB store, the null flag is set for a NULL or empty value (handle 0). A
// block is: i32 NumBlocks, i64 UncompressedSize, then the compressed BLOB stream's container
// (block headers and compressed blocks). Handles are never reused, so a stale copy of a record
// buffer finds no block instead of another value's.
//
// Bitmaps in physical order number records by their 0-based record number (live slots counted in
// slot order), so that a bitmap over a table with freed slots covers exactly its records.

#include "dbengine/engine/ZORProcessTableData.h"

#include <QtGlobal>

#include <map>
#include <set>
#include <memory>
#include <vector>

class TZORMemoryPageManager;

class TZORMemoryRecordManager : public TZORBaseRecordManager {
public:
    TZORMemoryRecordManager(qint32 RecordBufferSize, qint32 AllocRecordsBy);
    ~TZORMemoryRecordManager() override;

    void Empty(qint32 SessionID) override;
    bool AddRecord(qint32 SessionID, const char* RecordBuffer, TZORPageItemID& RecordID) override;
    bool UpdateRecord(qint32 SessionID, const char* RecordBuffer, const TZORPageItemID& RecordID) override;
    bool DeleteRecord(qint32 SessionID, const TZORPageItemID& RecordID) override;
    void GetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo) override;
    qint32 CompareRecordID(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) override;
    qint64 GetApproximateRecNo(qint32 SessionID, const TZORPageItemID& RecordID) override;

    // The slot of the (RecNo + 1)-th record in slot order; -1 when there is none.
    qint64 FindRecord(qint64 RecNo) const;
    // The 1-based record number of the record in Slot; -1 past the allocated slots.
    qint64 GetTablePositionByRecordID(qint64 Slot) const;

    bool IsSlotDeleted(qint64 Slot) const;
    qint32 FirstRecordID() const { return FFirstRecordID; }
    qint32 LastRecordID() const { return FLastRecordID; }
    qint32 AllocatedRecordCount() const { return FAllocatedRecordCount; }
    bool NoRecordsDeleted() const { return FNoRecordsDeleted; }

private:
    void SetDeleted(qint64 Slot, bool Value);
    // Live records before each run of BlockSlots slots, so that record numbers and slots convert
    // without counting every flag byte from the start. Rebuilt after a deletion.
    void PrepareBlockCounts() const;
    static constexpr qint64 BlockSlots = 4096;
    mutable std::vector<qint64> FLiveBeforeBlock;
    mutable bool FBlockCountsValid = true;
    bool InRange(qint64 Slot) const { return FRecordCount > 0 && Slot >= FFirstRecordID && Slot <= FLastRecordID; }

    char* FRecordBuffer = nullptr;
    // Bit (s mod 8) of byte s div 8 set: slot s holds no record. Slots above the last record
    // are always marked, so counting live slots needs no bound.
    unsigned char* FDeleteFlagBuffer = nullptr;
    qint32 FAllocatedRecordCount = 0;
    qint32 FAllocRecordsBy = 1000;
    qint32 FFirstRecordID = 0;
    qint32 FLastRecordID = 0;
    quint8 FBitsTable[256];  // zero bits of each byte value: live slots among 8 flags
    bool FNoRecordsDeleted = true;
};

class TZORMemoryTableData : public TZORProcessTableData {
public:
    TZORMemoryTableData(TZORDatabaseData* aDatabaseData, qint32 AllocRecordsBy);
    ~TZORMemoryTableData() override;

    void CreateRecordManager() override;
    // Refuses constraints other than primary keys, unique, not-null and check constraints.
    void CreateConstraintManager(const TZORConstraintDefs* ConstraintDefs) override;
    void CreateTable(TZORCursor* Cursor, TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                     TZORConstraintDefs* ConstraintDefs) override;
    void EmptyTable(TZORCursor* Cursor) override;
    void DeleteIndex(qint32 IndexID, TZORCursor* Cursor) override;
    qint64 GetBitmapRecNoByRecordID(const TZORPageItemID& RecordID) override;
    TZORPageItemID GetRecordIDByBitmapRecNo(qint64 RecNo) override;
    void WriteBLOBFieldToRecordBuffer(TZORCursor* Cursor, qint32 FieldNo, TZORStream* BLOBStream) override;
    void ClearBLOBFieldInRecordBuffer(char* RecordBuffer, qint32 FieldNo) override;
    TZORStream* InternalCreateBlobStream(TZORCursor* Cursor, bool ToInsert, qint32 FieldNo,
                                         TZORBLOBOpenMode OpenMode) override;
    void GetDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                           TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) override;
    void SetDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                           TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) override;
    bool InsertRecord(TZORCursor* Cursor) override;
    bool DeleteRecord(TZORCursor* Cursor) override;
    bool UpdateRecord(TZORCursor* Cursor) override;
    void InternalSetRecNo(TZORCursor* Cursor, qint64 RecNo) override;
    qint64 InternalGetRecNo(TZORCursor* Cursor) override;
    qint64 InternalGetRecordCount(TZORCursor* Cursor) override;

    TZORMemoryRecordManager* Records() const;
    TZORMemoryPageManager* MemoryPageManager() const { return FMemoryPageManager.get(); }
    qint32 BlobCount() const { return qint32(FBlobs.size()); }

private:
    void ApplyUnlessInTransaction(TZORCursor* Cursor);
    // The block of a non-NULL field; raises Code when it has none.
    char* BlobBlock(const char* RecordBuffer, qint32 FieldNo, int Code) const;
    // Stores Block (taken over) as the field's value.
    void StoreBlob(char* RecordBuffer, qint32 FieldNo, char* Block);
    void FreeBlobs();
    // Frees a value assigned to a record buffer and not stored in any record since; a stored
    // value stays until the record's new version is stored, so that an abandoned edit loses nothing.
    void ReleasePendingValue(quint64 Handle);
    // The values of a stored record buffer are pending no longer.
    void MarkStored(const char* RecordBuffer);

    qint32 FLoadedRecordCount = 0;
    qint32 FAllocRecordsBy = 1000;
    std::unique_ptr<TZORMemoryPageManager> FMemoryPageManager;
    std::map<quint64, char*> FBlobs;  // engine-memory blocks, owned
    std::set<quint64> FPendingBlobs;  // assigned to a record buffer, in no stored record yet
    quint64 FLastBlobHandle = 0;
};

// The database object engine start-up makes once and registers in the engine's database list.
std::unique_ptr<TZORDatabaseData> CreateMemoryDatabaseData();

class TZORMemoryDatabaseData : public TZORDatabaseData {
public:
    TZORMemoryDatabaseData();
    ~TZORMemoryDatabaseData() override;

    void ConnectSession(TZORBaseSession* Session) override;
    TZORTableData* CreateTableData(TZORCursor* Cursor) override;
    qint32 GetNewObjectId() override;

private:
    qint32 FLastObjectID = 0;
};
