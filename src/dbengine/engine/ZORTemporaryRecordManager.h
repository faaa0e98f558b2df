#pragma once

// The record store of temporary tables: an append-only sequence of fixed-size memory record buffers
// addressed by record number, kept in one growing memory block up to a limit and beyond it in an
// anonymous temporary file (record n at offset (n - limit) x record size), written through a buffer
// of the newest records. Records are never updated or deleted.
//
// Record id of a temporary record: the 0-based record number as one little-endian 48-bit integer,
// PageNo the low 32 bits and PageItemNo the high 16.

#include "dbengine/engine/ZORBaseEngine.h"

#include <QtGlobal>

#include <memory>

class TZORFileStream;

inline TZORPageItemID ZORTemporaryRecordID(quint64 RecNo) {
    TZORPageItemID id;
    id.PageNo = qint32(quint32(RecNo & 0xFFFFFFFFu));
    id.PageItemNo = quint16((RecNo >> 32) & 0xFFFFu);
    return id;
}

inline quint64 ZORTemporaryRecNo(const TZORPageItemID& RecordID) {
    return quint64(quint32(RecordID.PageNo)) | (quint64(RecordID.PageItemNo) << 32);
}

class TZORTemporaryRecordManager : public TZORBaseRecordManager {
public:
    // MaxCachedRecordCount: records kept in memory before the file is used; below 0, a tenth of
    // the free memory at this moment.
    TZORTemporaryRecordManager(qint32 RecordBufferSize, qint32 RecordsPerPage, qint32 AllocRecordsBy,
                               bool DisableTempFiles, qint64 MaxCachedRecordCount = -1);
    ~TZORTemporaryRecordManager() override;

    void Empty(qint32 SessionID) override;
    bool AddRecord(qint32 SessionID, const char* RecordBuffer, TZORPageItemID& RecordID) override;
    bool UpdateRecord(qint32 SessionID, const char* RecordBuffer, const TZORPageItemID& RecordID) override;
    bool DeleteRecord(qint32 SessionID, const TZORPageItemID& RecordID) override;
    void GetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo) override;
    qint32 CompareRecordID(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) override;
    qint64 GetApproximateRecNo(qint32 SessionID, const TZORPageItemID& RecordID) override;
    // Copies the records from RecNo on, at most MaxCount of them and none past the last, one after
    // another into Into; returns how many it copied. A short read of the file stops the run
    // there: reading the record again one by one reports the failure as a single read does.
    qint64 ReadRecords(char* Into, qint64 RecNo, qint64 MaxCount);

    qint64 MaxCachedRecordCount() const { return FMaxCachedRecordCount; }
    qint64 CachedRecordCount() const { return FCachedRecordCount; }
    bool HasTempFile() const { return FTempPageFile != nullptr; }

private:
    void SaveTempPage();
    bool ReadRecord(char* Buffer, qint64 RecNo);

    qint32 FRecordsPerPage = 1;
    qint64 FPageSize = 0;
    qint64 FCachedRecordCount = 0;
    char* FCache = nullptr;
    qint64 FAllocatedRecordCount = 0;
    char* FTempPage = nullptr;
    qint32 FTempPageRecordCount = 0;
    std::unique_ptr<TZORFileStream> FTempPageFile;
    qint64 FMaxCachedRecordCount = 0;
    qint32 FAllocRecordsBy = 1;
    // The size of the block the first records are kept in.
    static constexpr qint64 FirstBlockBytes = 4096;
    bool FDisableTempFiles = false;
};
