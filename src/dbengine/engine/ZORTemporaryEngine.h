#pragma once

// The temporary database "TEMP": tables that exist only inside this process, in memory and, when
// large, in anonymous temporary files. A temporary table is append-only: records are added, read
// and indexed, never updated or deleted. Records live in the temporary record store, index pages in
// the table's own temporary page store.
//
// BLOB file: every value is appended at its end as a 20-byte descriptor (i32 NumBlocks, i64
// UncompressedSize, i64 CompressedSize) followed by CompressedSize bytes of the compressed BLOB
// stream's container. A record's BLOB field holds in the first 8 bytes of its memory slot the i64
// offset of its value's descriptor; the null flag is set for an empty value. Values are never
// overwritten: assigning a new value appends a new copy. Emptying a table starts a new, empty file.

#include "dbengine/engine/ZORProcessTableData.h"

#include <QtGlobal>

#include <atomic>
#include <memory>

class TZORTemporaryPageManager;
class TZORTemporaryRecordManager;

class TZORTemporaryTableData : public TZORProcessTableData {
public:
    TZORTemporaryTableData(TZORDatabaseData* aDatabaseData, qint32 RecordsPerPage, qint32 AllocRecordsBy);
    ~TZORTemporaryTableData() override;

    void CreateRecordManager() override;
    void CreateTable(TZORCursor* Cursor, TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                     TZORConstraintDefs* ConstraintDefs) override;
    void EmptyTable(TZORCursor* Cursor) override;
    void DeleteIndex(qint32 IndexID, TZORCursor* Cursor) override;
    qint64 GetBitmapRecNoByRecordID(const TZORPageItemID& RecordID) override;
    TZORPageItemID GetRecordIDByBitmapRecNo(qint64 RecNo) override;
    void WriteBLOBFieldToRecordBuffer(TZORCursor* Cursor, qint32 FieldNo, TZORStream* BLOBStream) override;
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

    void CreateBLOBFile();
    void DeleteBLOBFile();
    TZORStream* BLOBFile() const { return FBLOBFile.get(); }
    TZORTemporaryRecordManager* Records() const;
    TZORTemporaryPageManager* TemporaryPageManager() const { return FTemporaryPageManager.get(); }
    // Moves whenever stored records go (emptied, made anew). Records once added never change
    // otherwise, so a copy taken at one value is still right while the value stays.
    quint64 RecordsGeneration() const { return FRecordsGeneration.load(std::memory_order_acquire); }

    // Memory limits of the stores a new table makes; below 0, a tenth of the free memory.
    qint64 FMaxCachedRecordCount = -1;
    qint32 FMaxMemoryPageCount = -1;

private:
    void ApplyUnlessInTransaction(TZORCursor* Cursor);
    void EmptyStores();
    // Appends a descriptor and Size bytes read from Data (or from Stream when Data is nil); the
    // offset of the descriptor is returned.
    qint64 AppendValue(const TZORPartialTemporaryBLOBDescriptor& Descriptor, const char* Data, TZORStream* Stream,
                       int SeekCode, int WriteCode);
    // Reads the descriptor stored at Offset and leaves the file just behind it.
    TZORPartialTemporaryBLOBDescriptor ReadDescriptor(qint64 Offset, int SeekCode, int ReadCode);

    std::unique_ptr<TZORStream> FBLOBFile;
    qint32 FRecordsPerPage = 10;
    qint32 FAllocRecordsBy = 1000;
    std::unique_ptr<TZORTemporaryPageManager> FTemporaryPageManager;
    std::atomic<quint64> FRecordsGeneration{0};
};

// The database object engine start-up makes once and registers in the engine's database list.
std::unique_ptr<TZORDatabaseData> CreateTemporaryDatabaseData();

class TZORTemporaryDatabaseData : public TZORDatabaseData {
public:
    TZORTemporaryDatabaseData();
    ~TZORTemporaryDatabaseData() override;

    TZORTableData* CreateTableData(TZORCursor* Cursor) override;
    qint32 GetNewObjectId() override;

private:
    qint32 FLastObjectID = 0;
};
