#pragma once

// The rows of a disk table, kept in record pages of fixed-size slots.
//
// Record page (page type 10), data area, offsets from its start:
//   0                   occupancy bitmap, RecordDataOffset bytes: bit n (byte n / 8, bit n % 8, least
//                       significant first) set while slot n holds a record;
//                       RecordDataOffset = ceil(MaxRecordsOnPage / 8)
//   RecordDataOffset    MaxRecordsOnPage slots of DiskRecordBufferSize bytes, slot n at
//                       RecordDataOffset + n * DiskRecordBufferSize, each a disk record buffer
//   the rest            unused
// Page header: PageType 10, ObjectID the owning table's id.
// MaxRecordsOnPage = trunc((PageDataSize - 1) / (DiskRecordBufferSize + 0.125)).
//
// Metadata contribution: i32 root page of the record page index. Most-updated contribution:
// i32 table state, u32 record count.

#include "dbengine/engine/ZORBaseEngine.h"

#include <QtGlobal>

#include <memory>
#include <vector>

class TZORBaseFieldManager;
class TZORBTreePageManagerStore;
class TZORBTreeRecordPageIndex;
class TZORDiskPageManager;
class TZORPage;
class TZORPageManager;
class TZORStream;

// Slots per page for a disk record size; 0 when not even one record fits.
qint32 ZORMaxRecordsOnPage(qint32 PageDataSize, qint32 DiskRecordBufferSize);

// A short-lived view over one pinned record page.
class TZORSmallRecordPage {
public:
    // Raises 20140 when the slots do not fit the data area.
    TZORSmallRecordPage(TZORPage* Page, qint32 RecordBufferSize, qint32 MaxRecordsOnPage);

    bool FindUnusedRecordSlot(qint32& Slot) const;
    qint64 GetRecordCount() const;
    void AddRecord(const char* RecordBuffer, TZORPageItemID& RecordID);
    bool UpdateRecord(const char* RecordBuffer, const TZORPageItemID& RecordID);
    bool DeleteRecord(const TZORPageItemID& RecordID);
    bool GetRecordBuffer(const TZORPageItemID& RecordID, char* RecordBuffer) const;
    // The slot of a record in use, read in place; nil when the slot is not in use.
    const char* RecordSlot(const TZORPageItemID& RecordID) const {
        return IsUsed(RecordID.PageItemNo) ? Slot(RecordID.PageItemNo) : nullptr;
    }
    void GetFirstRecordID(TZORPageItemID& RecordID) const;
    void GetLastRecordID(TZORPageItemID& RecordID) const;
    bool GetNextRecordID(TZORPageItemID& RecordID) const;
    bool GetPriorRecordID(TZORPageItemID& RecordID) const;
    void GetRecordID(qint32 RecNoOnPage, TZORPageItemID& RecordID) const;
    void GetRecNoOnPage(const TZORPageItemID& RecordID, qint32& RecNoOnPage) const;

private:
    // Slot numbers from outside are checked against the page's slot count before any bit is read.
    bool IsUsed(qint32 Slot) const {
        if (Slot < 0 || Slot >= FMaxRecordsOnPage) return false;
        return (quint8(FData[Slot / 8]) >> (Slot % 8)) & 1;
    }
    void SetUsed(qint32 Slot, bool Used);
    char* Slot(qint32 n) const { return FData + FRecordDataOffset + qint64(n) * FRecordBufferSize; }

    TZORPage* LPage;
    // The page's data area, found once: the page stays pinned, and its buffer with it, while the
    // view lives.
    char* FData;
    qint32 FRecordBufferSize;
    qint32 FMaxRecordsOnPage;
    qint32 FRecordDataOffset;
};

class TZORDiskRecordManager : public TZORBaseRecordManager {
public:
    // TableID: the owning table's object id, written into every record page it adds.
    TZORDiskRecordManager(TZORPageManager* PageManager, TZORBaseFieldManager* FieldManager, qint32 TableID);
    ~TZORDiskRecordManager() override;

    void Init(qint32 RecordBufferSize, qint32 DiskRecordBufferSize, qint32 FieldCount);
    void CreateRecordPageIndex(qint32 SessionID);
    void LoadMetadata(TZORStream* Stream);
    void SaveMetadata(TZORStream* Stream) const;
    void LoadMostUpdated(const char* Buf, qint32 BufSize, qint32& Offset);
    void SaveMostUpdated(char* Buf, qint32 BufSize, qint32& Offset) const;

    void Empty(qint32 SessionID) override;
    bool AddRecord(qint32 SessionID, const char* RecordBuffer, TZORPageItemID& RecordID) override;
    bool UpdateRecord(qint32 SessionID, const char* RecordBuffer, const TZORPageItemID& RecordID) override;
    bool DeleteRecord(qint32 SessionID, const TZORPageItemID& RecordID) override;
    void GetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo) override;
    // A page at a time: each record page stays pinned while its records are visited, and a record
    // the stored test refuses is never converted.
    void WalkRecords(qint32 SessionID, TZORNavigationInfo& NavigationInfo, TZORRecordWalkTest& Test) override;
    qint32 CompareRecordID(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) override;
    qint64 GetApproximateRecNo(qint32 SessionID, const TZORPageItemID& RecordID) override;

    void Delete(qint32 SessionID);
    void SetRecNo(qint32 SessionID, qint64 RecNo, TZORPageItemID& RecordID);
    void GetRecNo(qint32 SessionID, const TZORPageItemID& RecordID, qint64& RecNo);
    void RebuildRecordPageIndex(qint32 SessionID);
    void ValidateRecordPageIndex(qint32 SessionID);
    bool IsRecordPageValid(TZORPage* Page) const;

    // How many leading bytes of a memory record buffer every read of a record writes, each one of
    // them: a copy of that many bytes of a record read is the record read again.
    qint32 ReadRecordSize() const;
    qint32 MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
    qint32 DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
    qint32 TableID() const { return FTableID; }
    TZORBTreeRecordPageIndex& RecordPageIndex() const { return *FRecordPageIndex; }
    // The last error AddRecord turned into a false result, for the caller to report.
    const QString& LastAddError() const { return FLastAddError; }

private:
    TZORPage* PinRecordPage(qint32 SessionID, qint32 PageNo, bool CheckType);
    TZORSmallRecordPage View(TZORPage* Page) const;
    // Converts the slot in place into the caller's memory record.
    bool ReadRecord(const TZORSmallRecordPage& Page, const TZORPageItemID& RecordID, char* RecordBuffer);
    // The layouts as copies of byte runs, made once from the field definitions at Init.
    void BuildLayoutPlan();
    bool LayoutPlanFits() const;
    void DiskToMemory(const char* Disk, char* Memory) const;
    void MemoryToDisk(const char* Memory, char* Disk) const;
    // Where a byte range of a memory record lies in the stored record; -1 when it is not copied
    // there as it is.
    qint32 StoredOffset(qint32 MemoryOffset, qint32 Size) const;
    void Found(TZORNavigationInfo& Info, const TZORPageItemID& RecordID);
    // The page a step stands on, kept pinned for the next step of a walk.
    struct THeldPage;
    TZORPage* Hold(qint32 SessionID, THeldPage& Held, qint32 PageNo, bool CheckType);
    const TZORSmallRecordPage& HeldView(THeldPage& Held) const;
    // One step of GetRecordBuffer other than to the current record: the stored record it finds,
    // unconverted, or nil with the step's result in Info.
    const char* Step(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held);
    const char* StepFirst(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held);
    const char* StepLast(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held);
    const char* StepNext(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held);
    const char* StepPrior(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held);
    // The step next or prior within the page the walk holds, as StepNext or StepPrior would take
    // it there; nil when the step must leave the page (or the walk holds none).
    const char* StepOnHeldPage(TZORNavigationInfo& Info, THeldPage& Held, bool Forward);
    void GetCurrentRecord(qint32 SessionID, TZORNavigationInfo& Info);

    std::unique_ptr<TZORBTreePageManagerStore> FIndexStore;
    std::unique_ptr<TZORBTreeRecordPageIndex> FRecordPageIndex;
    TZORPageManager* LPageManager;
    // The same manager when it is a disk one, found once instead of for every page read.
    TZORDiskPageManager* LDiskPageManager;
    TZORBaseFieldManager* LFieldManager;
    qint32 FMaxRecordsOnPage = 0;
    std::vector<qint64> FLastAutoIncValues;
    qint32 FDiskRecordBufferSize = 0;
    std::vector<char> FTempDiskRecordBuffer;
    qint32 FTableID;
    QString FLastAddError;

    struct TByteRun {
        qint32 MemoryOffset;
        qint32 DiskOffset;
        qint32 Size;
    };
    // The null flags and every field, adjacent runs joined; and the parts of a memory record no
    // run fills, which are zero.
    std::vector<TByteRun> FCopyRuns;
    std::vector<TByteRun> FMemoryGaps;
    std::vector<TByteRun> FDiskGaps;
    qint32 FPlanFieldCount = -1;
    qint32 FPlanMemorySize = 0;
    qint32 FPlanDiskSize = 0;
    // Moves to a value no plan of any table had whenever the plan is made again, so that a walk
    // test that placed its byte tests by this plan knows they still stand.
    quint64 FPlanSerial = 0;
};
