#pragma once

// A table's fields at work: the two record layouts converted into each other, default values and
// autoincrement values of new records, and the routines the cursor reads and writes one field of a
// memory record with. Every back end uses this class as it is.
//
// Most-updated block of the field manager (little-endian): i32 count, then count i64 last
// autoincrement values in field order.

#include "dbengine/core/ZORMetadata.h"

#include <QtGlobal>

#include <vector>

class TZORBaseSession;
class TZORStream;
class TZORTableData;

class TZORBaseFieldManager {
public:
    // The definitions are the table data's own list (the one its cursors and indexes read), so
    // that the layouts can never disagree between them.
    explicit TZORBaseFieldManager(TZORTableData* TableData);
    virtual ~TZORBaseFieldManager() = default;
    TZORBaseFieldManager(const TZORBaseFieldManager&) = delete;
    TZORBaseFieldManager& operator=(const TZORBaseFieldManager&) = delete;

    virtual qint64 GetNextAutoincVal(qint32 FieldNo);
    virtual void ApplyDefaultValuesToRecordBuffer(TZORBaseSession* Session, char* RecordBuffer);
    virtual void ApplyAutoincsToRecordBuffer(TZORBaseSession* Session, char* RecordBuffer);
    virtual qint64 GetNextAutoinc(TZORBaseSession* Session, qint32 FieldNo);
    virtual qint64 GetLastAutoinc(TZORBaseSession* Session, qint32 FieldNo);

    void LoadMetadata(TZORStream* Stream);
    void SaveMetadata(TZORStream* Stream) const;
    // Buf holds BufSize bytes; a count that does not fit them is a damaged file.
    void LoadMostUpdated(const char* Buf, qint32 BufSize, qint32& Offset);
    void SaveMostUpdated(char* Buf, qint32 BufSize, qint32& Offset) const;
    // Bytes SaveMostUpdated writes.
    qint32 MostUpdatedSize() const;
    void RecalcFieldOffsets();
    void InitLastAutoIncValues();

    void DiskRecordBufferToMemRecordBuffer(const char* DiskRecordBuffer, char* MemRecordBuffer) const;
    void MemRecordBufferToDiskRecordBuffer(const char* MemRecordBuffer, char* DiskRecordBuffer) const;
    // The stored parts of two memory records are equal.
    bool CompareRecordBuffers(const char* RecordBuffer1, const char* RecordBuffer2) const;
    bool BlobFieldsPresent() const;
    void UpdateLastAutoinc(TZORBaseSession* Session, qint32 FieldNo, qint64 InsertedValue);
    // Counters read back from the stored table still cover the automatic values of a record
    // drawn before that read.
    void KeepAutoincsOf(const char* RecordBuffer);

    TZORFieldDefs& FieldDefs() const { return FFieldDefs; }
    qint32 MemoryRecordBufferSize() const { return FFieldDefs.GetMemoryRecordBufferSize(); }
    qint32 DiskRecordBufferSize() const { return FFieldDefs.GetDiskRecordBufferSize(); }
    qint64 LastAutoIncValue(qint32 FieldNo) const;

private:
    void StoreSequenceValue(TZORBaseSession* Session, qint32 FieldNo, qint64 Value);
    static qint64 StoredAutoinc(const TZORFieldDef* Def, const char* RecordBuffer);

    TZORFieldDefs& FFieldDefs;
    TZORTableData* FTableData;
    std::vector<qint64> FLastAutoIncValues;
};

// One field of a memory record for the data-set layer; false when the field is null.
bool GetFieldData(qint32 FieldNo, const TZORFieldDefs& FieldDefs, void* Buffer, const char* RecordBuffer);
void SetFieldData(qint32 FieldNo, const TZORFieldDefs& FieldDefs, const void* Buffer, char* RecordBuffer);
bool CompareRecordBuffers(const void* Buffer1, const void* Buffer2, qint32 Size);
