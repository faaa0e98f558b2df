#pragma once

#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/index/ZORBTreeIndex.h"

#include <memory>
#include <vector>

class TZORCursor;

// The state of one range scan: direction and end, fixed by its first successful step, and where
// it stands.
class TZORBTreeSearchInfo : public TZORSearchInfo {
public:
    bool GoForward() const { return FGoForward; }
    bool IsFilled() const { return FIsFilled; }
    // The first successful step fixes the direction; EndPending: the far end is still to be found.
    void MarkFilled(bool GoForward, bool EndPending) {
        FGoForward = GoForward;
        FIsFilled = true;
        FEndPending = EndPending;
    }
    bool EndOnDemand() const { return FEndOnDemand; }
    void SetEndOnDemand(bool Value) { FEndOnDemand = Value; }
    bool EndPending() const { return FEndPending; }
    void SetEndPending(bool Value) { FEndPending = Value; }
    TZORKeyPath* EndKeyPath() const { return FEndKeyPath.get(); }
    void SetEndKeyPath(std::unique_ptr<TZORKeyPath> Value) { FEndKeyPath = std::move(Value); }
    TZORKeyPath* CurrentKeyPath() const { return FCurrentKeyPath.get(); }
    void SetCurrentKeyPath(std::unique_ptr<TZORKeyPath> Value) { FCurrentKeyPath = std::move(Value); }
    // The leaf the scan read its last entry from, held while the index stays put (see
    // FEndOnDemand): the entries that follow mostly lie in it.
    TZORIndexPageHolder& Leaf() { return FLeaf; }

private:
    bool FGoForward = true;
    bool FIsFilled = false;
    // Set by a caller under which the index cannot change while the search runs: the far end of
    // a run of equal keys is then searched for only when the scan steps on from the run's first
    // entry, which lies within the run by being found. A search that stops at its first record
    // makes one key search instead of two.
    bool FEndOnDemand = false;
    bool FEndPending = false;
    std::unique_ptr<TZORKeyPath> FEndKeyPath;  // none: the range has no end
    std::unique_ptr<TZORKeyPath> FCurrentKeyPath;
    TZORIndexPageHolder FLeaf;
};

// An index over a table's records: one tree of short keys with the record ids as references. The
// root page number lives in the definition and stays the same for the index's whole life. Its
// keys see the table through it.
class TZORBTreeRecordIndex : public TZORIndex, private TZORKeyTable {
public:
    // PageManager: the pages the tree lives in (the index manager's temporary page store for a
    // temporary definition).
    TZORBTreeRecordIndex(TZORBaseIndexManager* aIndexManager, TZORTableData* aTableData,
                         TZORIndexPageStore* PageManager);

    void CreateIndex(TZORCursor* Cursor, TZORIndexDef* aIndexDef) override;
    void DropIndex(qint32 SessionID) override;
    void EmptyIndex(qint32 SessionID) override;
    void OpenIndex(const TZORIndexDef* aIndexDef) override;
    void RebuildTemporaryIndex(TZORCursor* Cursor) override;
    void GetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo,
                         TZORIndexPositionCache* IndexPositionCache, qint32 TableState) override;
    void GetClosestRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo,
                                TZORIndexPositionCache* IndexPositionCache, qint32 TableState) override;
    // Leaves Path in Cache as where the cursor stands on RecordID in the index IndexID, so that its
    // next step goes on from there instead of looking the record up again. The path the cache
    // holds already is overwritten: a walk through the index would otherwise allocate one for
    // every record it steps to.
    static void KeepPosition(TZORIndexPositionCache& Cache, const TZORKeyPath& Path, qint32 IndexID,
                             const TZORPageItemID& RecordID, qint32 TableState);
    TZORIndexPosition* CreateIndexPosition() override;
    void FreeIndexPosition(TZORIndexPosition* IndexPosition) override;
    bool GetIndexPosition(qint32 SessionID, const TZORPageItemID& RecordID, const char* RecordBuffer,
                          TZORIndexPosition* IndexPosition) override;
    qint32 CompareRecordPositionsInIndex(TZORIndexPosition* RecordPosition1,
                                         TZORIndexPosition* RecordPosition2) override;
    qint64 GetRecNoByRecordID(qint32 SessionID, const TZORPageItemID& RecordID,
                              const char* RecordBuffer) override;
    TZORPageItemID GetRecordIDByRecNo(qint32 SessionID, qint64 RecNo) override;
    void ApplyDistinctToRecordBitmap(qint32 SessionID, TZORBitsArray* Bitmap,
                                     qint32 DistinctFieldCount) override;
    std::unique_ptr<TZORSearchInfo> CreateSearchInfo() override;
    bool FindRecord(qint32 SessionID, bool Restart, bool GoForward,
                    TZORScanSearchCondition* StartScanCondition, TZORScanSearchCondition* EndScanCondition,
                    char* RecordBuffer, TZORPageItemID& RecordID, TZORSearchInfo* SearchInfo) override;
    qint32 CompareRecordBuffersByIndex(const char* Buffer1, const char* Buffer2,
                                       qint32 IndexFieldCount) override;
    qint32 CompareConditions(TZORScanSearchCondition* Condition1,
                             TZORScanSearchCondition* Condition2) override;
    qint64 GetApproxRangeRecordCount(qint32 SessionID, qint64 TableRecordCount,
                                     TZORScanSearchCondition* RangeCondition1,
                                     TZORScanSearchCondition* RangeCondition2) override;
    bool CanInsertRecord(qint32 SessionID, const char* RecordBuffer) override;
    bool CanUpdateRecord(qint32 SessionID, const char* OldRecordBuffer, const char* NewRecordBuffer) override;
    void InsertRecord(TZORCursor* Cursor) override;
    void DeleteRecord(TZORCursor* Cursor) override;
    void UpdateRecord(TZORCursor* Cursor, bool BeforeNewRecordIsStored) override;
    qint32 GetMaxEntriesPerPage() override;
    void GetRecordIDByIndexPosition(qint32 SessionID, TZORIndexPosition* IndexPos,
                                    TZORPageItemID& RecordID) override;

    // Positions in the tree.
    bool GetFirstPosition(qint32 SessionID, TZORKeyPath& Position);
    bool GetLastPosition(qint32 SessionID, TZORKeyPath& Position);
    bool GetNextPosition(qint32 SessionID, TZORKeyPath& Position);
    bool GetPriorPosition(qint32 SessionID, TZORKeyPath& Position);
    bool GetPosition(qint32 SessionID, bool FirstOrLast, bool Forward, TZORKeyPath& Position);
    void GetRecordID(qint32 SessionID, const TZORKeyPath& Position, TZORPageItemID& RecordID);

    void SetRememberSearches(bool On) override;

    qint32 RootPageNo() const { return FIndexDef ? FIndexDef->RootPageNo() : -1; }
    TZORRecordKeyRef& KeyRef() { return FKeyRef; }
    void CheckIntegrity(qint32 SessionID) { Tree().CheckIntegrity(SessionID); }

protected:
    // Puts every record the table holds into the new index, through a cursor of its own.
    virtual void IndexExistingRecords(TZORCursor* Cursor);

private:
    const TZORFieldDefs& KeyFieldDefs() const override;
    bool ReadKeyRecord(qint32 SessionID, const TZORRecordRef& RecordID, char* RecordBuffer) override;
    TZORBTreeIndexBase& Tree();
    void AssignKeyRef();
    bool GetCurrentPosition(qint32 SessionID, bool Restart, bool GoForward,
                            TZORScanSearchCondition* StartScanCondition, const char* RecordBuffer,
                            const TZORPageItemID& RecordID, TZORBTreeSearchInfo& SearchInfo);
    bool GetEndPosition(qint32 SessionID, bool GoForward, TZORScanSearchCondition* StartScanCondition,
                        TZORScanSearchCondition* EndScanCondition, TZORBTreeSearchInfo& SearchInfo);
    bool SearchKey(qint32 SessionID, bool First, const char* KeyRecordBuffer, TZORSearchCondition Operator,
                   qint32 KeyFieldCount, bool PartialCompare, TZORKeyPath& Position);
    void ReturnRecord(qint32 SessionID, TZORNavigationInfo& NavigationInfo,
                      TZORIndexPositionCache* IndexPositionCache, qint32 TableState, const TZORKeyPath& Path);
    bool FullKeysEqual(const char* Buffer1, const char* Buffer2);

    TZORTableData* LTableData;
    TZORRecordKeyRef FKeyRef;
    TZORBTreeIndexBase FTree;

    // A key search and what it found, while searches are remembered.
    struct TRememberedSearch {
        qint32 SessionID;
        bool First;
        TZORSearchCondition Operator;
        qint32 KeyFieldCount;
        std::vector<char> Key;
        bool Found;
        std::unique_ptr<TZORKeyPath> Position;
    };
    bool FRememberSearches = false;
    std::vector<TRememberedSearch> FRememberedSearches;
    size_t FRememberedCount = 0;  // the entries in use; those after them are spare
};
