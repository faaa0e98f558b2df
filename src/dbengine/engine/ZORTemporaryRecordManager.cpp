#include "dbengine/engine/ZORTemporaryRecordManager.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"

#include <QString>

#include <algorithm>
#include <cstring>

TZORTemporaryRecordManager::TZORTemporaryRecordManager(qint32 RecordBufferSize, qint32 RecordsPerPage,
                                                       qint32 AllocRecordsBy, bool DisableTempFiles,
                                                       qint64 MaxCachedRecordCount)
    : FDisableTempFiles(DisableTempFiles) {
    if (RecordBufferSize <= 0)
        throw EZORException(10124, QStringLiteral("Invalid record size = %d"), {RecordBufferSize});
    FRecordBufferSize = RecordBufferSize;
    FRecordsPerPage = std::max(RecordsPerPage, 1);
    FPageSize = qint64(FRecordsPerPage) * FRecordBufferSize;
    FAllocRecordsBy = std::max(AllocRecordsBy, 1);
    if (MaxCachedRecordCount < 0) MaxCachedRecordCount = MemoryManager().GetFreeMemorySize() / 10 / FRecordBufferSize;
    FMaxCachedRecordCount = std::max<qint64>(MaxCachedRecordCount, 0);
    FTempPage = static_cast<char*>(MemoryManager().AllocMem(FPageSize));
}

TZORTemporaryRecordManager::~TZORTemporaryRecordManager() {
    try {
        Empty(ZORDatabaseSessionID);
        MemoryManager().FreeAndNillMem(FTempPage);
    } catch (...) {
    }
}

void TZORTemporaryRecordManager::Empty(qint32) {
    FRecordCount = 0;
    FTempPageRecordCount = 0;
    MemoryManager().FreeAndNillMem(FCache);
    FCachedRecordCount = 0;
    FAllocatedRecordCount = 0;
    FTempPageFile.reset();
}

void TZORTemporaryRecordManager::SaveTempPage() {
    if (FTempPageRecordCount == 0) return;
    if (FTempPageRecordCount > FRecordsPerPage)
        throw EZORException(10126, QStringLiteral("Invalid record count = %d. Limit is %d"),
                            {FTempPageRecordCount, FRecordsPerPage});
    const qint64 position = (FRecordCount - FMaxCachedRecordCount - FTempPageRecordCount) * FRecordBufferSize;
    SetStreamPosition(FTempPageFile.get(), 10128, position);
    const qint64 bytes = qint64(FTempPageRecordCount) * FRecordBufferSize;
    if (FTempPageFile->Write(FTempPage, bytes) != bytes)
        throw EZORException(10125, QStringLiteral("Error writing to stream"));
    FTempPageRecordCount = 0;
}

bool TZORTemporaryRecordManager::AddRecord(qint32, const char* RecordBuffer, TZORPageItemID& RecordID) {
    try {
        bool inMemory = true;
        if (FCachedRecordCount < FAllocatedRecordCount) {
            ++FCachedRecordCount;
        } else if (FDisableTempFiles || FAllocatedRecordCount < FMaxCachedRecordCount) {
            // At least the step, and a quarter more of what is held: a block grown by a fixed
            // step alone is copied again and again as a large result fills it. Below the step the
            // block doubles from a few kilobytes: most results are a few rows, and taking and
            // releasing a block of a whole step costs such a statement more than its rows do.
            qint64 step = std::max<qint64>(FAllocRecordsBy, FAllocatedRecordCount / 4);
            if (FAllocatedRecordCount < FAllocRecordsBy)
                step = std::min<qint64>(FAllocRecordsBy - FAllocatedRecordCount,
                                        std::max<qint64>(FAllocatedRecordCount, FirstBlockBytes / FRecordBufferSize));
            qint64 grown = FAllocatedRecordCount + std::max<qint64>(step, 1);
            if (!FDisableTempFiles) grown = std::min(grown, FMaxCachedRecordCount);
            if (FCache)
                MemoryManager().ReallocMem(FCache, grown * FRecordBufferSize, false);
            else
                FCache = static_cast<char*>(MemoryManager().GetMem(grown * FRecordBufferSize));
            FAllocatedRecordCount = grown;
            ++FCachedRecordCount;
        } else {
            inMemory = false;
            if (!FTempPageFile) FTempPageFile = std::make_unique<TZORFileStream>(GetTempFileName(), 0xFF00, true);
            // Writes out the records waiting before this one, so the buffer holds the newest only.
            SaveTempPage();
            std::memcpy(FTempPage + qint64(FTempPageRecordCount) * FRecordBufferSize, RecordBuffer,
                        size_t(FRecordBufferSize));
            ++FTempPageRecordCount;
        }
        if (inMemory) std::memcpy(FCache + FRecordCount * FRecordBufferSize, RecordBuffer, size_t(FRecordBufferSize));
        RecordID = ZORTemporaryRecordID(quint64(FRecordCount));
        ++FRecordCount;
        ++FTableState;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TZORTemporaryRecordManager::UpdateRecord(qint32, const char*, const TZORPageItemID&) {
    return false;
}

bool TZORTemporaryRecordManager::DeleteRecord(qint32, const TZORPageItemID&) {
    return false;
}

bool TZORTemporaryRecordManager::ReadRecord(char* Buffer, qint64 RecNo) {
    if (FDisableTempFiles || RecNo < FMaxCachedRecordCount) {
        if (!FCache || RecNo < 0 || RecNo >= FCachedRecordCount)
            throw EZORException(10127, QStringLiteral("Error retrieving record"));
        std::memcpy(Buffer, FCache + RecNo * FRecordBufferSize, size_t(FRecordBufferSize));
        return true;
    }
    if (!FTempPageFile) throw EZORException(10127, QStringLiteral("Error retrieving record"));
    SaveTempPage();
    SetStreamPosition(FTempPageFile.get(), 10129, (RecNo - FMaxCachedRecordCount) * FRecordBufferSize);
    const qint64 position = FTempPageFile->GetPosition();
    const qint64 got = FTempPageFile->Read(Buffer, FRecordBufferSize);
    if (got != FRecordBufferSize)
        throw EZORException(
            10130,
            QStringLiteral("Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"),
            {position, FTempPageFile->GetSize(), FRecordBufferSize, got});
    return true;
}

qint64 TZORTemporaryRecordManager::ReadRecords(char* Into, qint64 RecNo, qint64 MaxCount) {
    if (RecNo < 0 || RecNo >= FRecordCount || MaxCount <= 0) return 0;
    qint64 count = std::min(MaxCount, FRecordCount - RecNo);
    // A run comes from the memory block or from the file, never from both: its first record
    // meets the checks and failures that reading it alone would.
    if (FDisableTempFiles || RecNo < FMaxCachedRecordCount) {
        if (!FDisableTempFiles) count = std::min(count, FMaxCachedRecordCount - RecNo);
        if (!FCache || RecNo >= FCachedRecordCount)
            throw EZORException(10127, QStringLiteral("Error retrieving record"));
        count = std::min(count, FCachedRecordCount - RecNo);
        std::memcpy(Into, FCache + RecNo * FRecordBufferSize, size_t(count * FRecordBufferSize));
        return count;
    }
    if (!FTempPageFile) throw EZORException(10127, QStringLiteral("Error retrieving record"));
    SaveTempPage();
    SetStreamPosition(FTempPageFile.get(), 10129, (RecNo - FMaxCachedRecordCount) * FRecordBufferSize);
    const qint64 got = FTempPageFile->Read(Into, count * FRecordBufferSize);
    return std::max<qint64>(got, 0) / FRecordBufferSize;
}

void TZORTemporaryRecordManager::GetRecordBuffer(qint32, TZORNavigationInfo& NavigationInfo) {
    qint64 recNo = qint64(ZORTemporaryRecNo(NavigationInfo.RecordID));
    TZORGetRecordResult result = grrOK;
    const TZORGetRecordMode mode = NavigationInfo.GetRecordMode;
    if (FRecordCount == 0) {
        result = grrEOF;
    } else if (NavigationInfo.FirstPosition) {
        if (mode == grmNext) {
            recNo = 0;
            NavigationInfo.FirstPosition = false;
        } else {
            result = mode == grmPrior ? grrBOF : grrError;
        }
    } else if (NavigationInfo.LastPosition) {
        if (mode == grmPrior) {
            recNo = FRecordCount - 1;
            NavigationInfo.LastPosition = false;
        } else {
            result = mode == grmNext ? grrEOF : grrError;
        }
    } else if (mode == grmCurrent) {
        if (recNo >= FRecordCount) result = grrError;
    } else if (mode == grmNext) {
        if (recNo >= FRecordCount - 1)
            result = grrEOF;
        else
            ++recNo;
    } else {
        if (recNo == 0)
            result = grrBOF;
        else
            --recNo;
    }
    if (result == grrOK) ReadRecord(NavigationInfo.RecordBuffer, recNo);
    NavigationInfo.GetRecordResult = result;
    NavigationInfo.RecordID = ZORTemporaryRecordID(quint64(recNo));
}

qint32 TZORTemporaryRecordManager::CompareRecordID(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) {
    const quint64 a = ZORTemporaryRecNo(RecordID1), b = ZORTemporaryRecNo(RecordID2);
    return a < b ? -1 : a > b ? 1 : 0;
}

qint64 TZORTemporaryRecordManager::GetApproximateRecNo(qint32, const TZORPageItemID& RecordID) {
    const qint64 recNo = qint64(ZORTemporaryRecNo(RecordID));
    return recNo < FRecordCount ? recNo + 1 : -1;
}
