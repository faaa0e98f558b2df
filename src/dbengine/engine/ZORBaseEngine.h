#pragma once

// What every storage back end (disk, in-memory, temporary) derives from: one database data object
// per open database, one table data object per table in use, a record store, and the index
// contract. The cursor and the search code talk only to these classes.

#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORBaseTypes.h"
#include "dbengine/expr/ZORScanConditions.h"
#include "platform/runtime/CriticalSection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TZORBaseSession;
class TZORCursor;
class TZORPageManager;
class TZORStream;
class TZORBitsArray;
class TZORTableData;
class TZORDiskTableData;
class TZORBaseFieldManager;
class TZORBaseIndexManager;
class TZORBaseConstraintManager;
class TZORExpression;
class TZORPreparedSearch;
class TZORRecordBitmap;

// Set while the program designs tables rather than uses them: a table without fields may then
// still be sized.
extern bool IsDesignMode;
void ResetZORBaseEngine();

// An owned object of a class the owner does not see whole (a back end's manager): the creator
// supplies the deleter.
template <class T>
using TZOROwned = std::unique_ptr<T, void (*)(T*)>;

template <class T>
TZOROwned<T> ZORNoObject() {
    return TZOROwned<T>(nullptr, [](T*) {});
}

struct TZORPartialTemporaryBLOBDescriptor {
    qint32 NumBlocks = 0;
    qint64 UncompressedSize = 0;
    qint64 CompressedSize = 0;
};

class TZORDatabaseData {
public:
    TZORDatabaseData();
    virtual ~TZORDatabaseData();
    TZORDatabaseData(const TZORDatabaseData&) = delete;
    TZORDatabaseData& operator=(const TZORDatabaseData&) = delete;

    virtual void ConnectSession(TZORBaseSession* Session);
    virtual void DisconnectSession(TZORBaseSession* Session);
    // Frees the database through its owner when no session is connected any more (Data is then
    // empty); true when it did. A null Data is left alone.
    static bool FreeIfNoSessionsConnected(std::unique_ptr<TZORDatabaseData>& Data);
    virtual void GetTablesList(QStringList& List);
    virtual void CreateDatabase() {}
    virtual TZORTableData* CreateTableData(TZORCursor* Cursor) = 0;
    virtual TZORTableData* FindTableData(TZORCursor* Cursor);
    virtual TZORTableData* FindOrCreateTableData(TZORCursor* Cursor);
    // Takes the table data off the list and frees it; one this database does not hold is left alone.
    void FreeTableData(TZORTableData* TableData);
    virtual qint32 GetNewObjectId() = 0;
    virtual void Commit(qint32 SessionID, bool DoFlushBuffers);
    virtual void Rollback(qint32 SessionID);
    virtual void FlushBuffers() {}

    void Lock() { FCSect.Enter(); }
    void Unlock() { FCSect.Leave(); }
    bool TableExists(const QString& TableName);
    qint32 SessionCount() const { return qint32(FSessionList.size()); }
    qint32 TableDataCount() const { return qint32(FTableDataList.size()); }

    kv::rt::TCriticalSection& CSect() { return FCSect; }
    const QString& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString& Value) { FDatabaseName = Value; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool Value) { FMultiUser = Value; }
    TZORPageManager* PageManager() const { return FPageManager; }
    void SetPageManager(TZORPageManager* Value) { FPageManager = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    const QString& SessionName() const { return FSessionName; }
    void SetSessionName(const QString& Value) { FSessionName = Value; }
protected:
    // The field manager edits FFieldDefs in place: the table's definitions are its working list.
    friend class TZORBaseFieldManager;

    kv::rt::TCriticalSection FCSect;
    std::vector<TZORBaseSession*> FSessionList;  // not owned
    QString FDatabaseName;
    TZORPageManager* FPageManager = nullptr;  // set by the back end
    bool FReadOnly = false;
    qint32 FTryCount = 20;
    qint32 FDelayMS = 50;
    bool FMultiUser = false;
    QString FSessionName;

protected:
    friend class TZORTableData;
    // A back end's CreateTableData hands its new object over here.
    TZORTableData* AddTableData(std::unique_ptr<TZORTableData> TableData);
    // Takes the table data off the list of open tables and hands it over; empty when this
    // database does not hold it. The caller holds FCSect.
    std::unique_ptr<TZORTableData> TakeTableData(TZORTableData* TableData);

    std::vector<std::unique_ptr<TZORTableData>> FTableDataList;
};

// Where a search may leave the record it found, as a read of it would: Copied says it did.
struct TZORFoundRecordCopy {
    char* Into = nullptr;
    bool Copied = false;
};

// What a walk over records in physical order asks of each record it meets.
class TZORRecordWalkTest {
public:
    virtual ~TZORRecordWalkTest() = default;
    // Asked once, before the first record, by a walk that can show records as stored: whether
    // TestStored can judge them. Offsets gives where a byte range of the converted record lies in
    // the stored one (-1: not there as it is). Layout names the answers Offsets gives: a walk that
    // passes the same non-zero value again gives every answer as before (0: nothing promised).
    virtual bool PrepareStoredTest(const std::function<qint32(qint32, qint32)>& Offsets, quint64 Layout) {
        (void)Offsets;
        (void)Layout;
        return false;
    }
    // False passes the stored record over: it is neither converted nor shown to Accept.
    virtual bool TestStored(const char* StoredRecord) {
        (void)StoredRecord;
        return true;
    }
    // The test on the converted record; true ends the walk there.
    virtual bool Accept(char* RecordBuffer, const TZORPageItemID& RecordID) = 0;
};

class TZORBaseRecordManager {
public:
    TZORBaseRecordManager();
    virtual ~TZORBaseRecordManager() = default;
    TZORBaseRecordManager(const TZORBaseRecordManager&) = delete;
    TZORBaseRecordManager& operator=(const TZORBaseRecordManager&) = delete;

    virtual void Empty(qint32 SessionID) = 0;
    virtual bool AddRecord(qint32 SessionID, const char* RecordBuffer, TZORPageItemID& RecordID) = 0;
    virtual bool UpdateRecord(qint32 SessionID, const char* RecordBuffer, const TZORPageItemID& RecordID) = 0;
    virtual bool DeleteRecord(qint32 SessionID, const TZORPageItemID& RecordID) = 0;
    virtual void GetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo) = 0;
    virtual qint32 CompareRecordID(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) = 0;
    virtual qint64 GetApproximateRecNo(qint32 SessionID, const TZORPageItemID& RecordID) = 0;
    // Steps from NavigationInfo's place as GetRecordBuffer does, record after record, until Test
    // accepts one or the step fails; NavigationInfo ends as that last step left it. A record the
    // stored test refuses is passed over unconverted and unseen by Accept.
    virtual void WalkRecords(qint32 SessionID, TZORNavigationInfo& NavigationInfo, TZORRecordWalkTest& Test);

    // Set FTableState to a value it may have had before (put back, reset) through this, so that
    // the pair of epoch and state never names two different contents of the table.
    void ResetTableState(qint32 TableState);
    // The stored value read back: the epoch moves when it differs from the one held. Stored
    // values only grow, so an equal one means nobody changed the table since.
    void LoadTableState(qint32 TableState);
    quint64 TableStateEpoch() const { return FTableStateEpoch; }

    qint32 RecordBufferSize() const { return FRecordBufferSize; }
    qint64 RecordCount() const { return FRecordCount; }
    qint32 TableState() const { return FTableState; }
    void IncrementTableState() { ++FTableState; }
    void SetTableState(qint32 Value) { FTableState = Value; }
protected:
    qint64 FRecordCount = 0;
    qint32 FTableState = 0;  // changes with every stored change
    qint32 FRecordBufferSize = 0;

private:
    quint64 FTableStateEpoch = 0;
};

class TZORTableData {
public:
    explicit TZORTableData(TZORDatabaseData* aDatabaseData);
    virtual ~TZORTableData();
    TZORTableData(const TZORTableData&) = delete;
    TZORTableData& operator=(const TZORTableData&) = delete;

    virtual void CreateRecordManager() = 0;
    // This table as a disk table, or null: a cursor asks on every post, where a failed cast
    // would cost a walk of the class tree each time.
    virtual TZORDiskTableData* AsDiskTableData() { return nullptr; }
    // Sets the cursor's record layout from the table's field definitions.
    virtual void InitCursor(TZORCursor* Cursor);
    virtual void ApplyChanges(qint32 SessionID, bool InTransaction);
    virtual void CancelChanges(qint32 SessionID, bool InTransaction);
    virtual void CreateTable(TZORCursor* Cursor, TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                             TZORConstraintDefs* ConstraintDefs) = 0;
    // Refused while another cursor has the table open, outside design mode.
    virtual void DeleteTable(TZORCursor* Cursor, bool DesignMode);
    virtual void RenameTable(const QString& NewTableName, TZORCursor* Cursor);
    // This table takes the name of Replaced, which moves to AsideName, in one step: nobody ever
    // finds neither under the name. Refused (10150) while a cursor of the process has either open.
    virtual void ReplaceTable(TZORTableData* Replaced, const QString& AsideName, TZORCursor* Cursor,
                              TZORCursor* ReplacedCursor);
    // A rename of this table is refused (10150) while a cursor of the process has it open.
    void RefuseRenameWhileOpen() const;
    virtual void OpenTable(TZORCursor* Cursor);
    virtual void CloseTable(TZORCursor* Cursor);
    // The back end makes the manager first; these hand the definitions over and give the
    // manager's copies new object ids. A null list stands for an empty one.
    virtual void CreateFieldManager(const TZORFieldDefs* FieldDefs);
    virtual void CreateIndexManager(const TZORIndexDefs* IndexDefs);
    virtual void CreateConstraintManager(const TZORConstraintDefs* ConstraintDefs);
    // Resets the autoincrement values and empties every index; back ends also empty the records.
    virtual void EmptyTable(TZORCursor* Cursor);
    // The cursor keeps its position, also when the index cannot be made.
    virtual void AddIndex(TZORIndexDef* IndexDef, TZORCursor* Cursor);
    virtual void DeleteIndex(qint32 IndexID, TZORCursor* Cursor);
    void DeleteAllIndexes(TZORCursor* Cursor);
    void EmptyAllIndexes(qint32 SessionID);
    void ClearBLOBFieldsInRecordBuffer(char* RecordBuffer);
    virtual qint64 GetBitmapRecordCount(qint32 SessionID) = 0;
    virtual qint64 GetBitmapRecNoByRecordID(const TZORPageItemID& RecordID) = 0;
    virtual TZORPageItemID GetRecordIDByBitmapRecNo(qint64 RecNo) = 0;
    virtual void ClearBlobsCacheInRecordBuffer(char* /*Buffer*/) {}
    virtual void WriteBLOBFieldToRecordBuffer(TZORCursor* Cursor, qint32 FieldNo, TZORStream* BLOBStream) = 0;
    virtual void ClearBLOBFieldInRecordBuffer(char* /*RecordBuffer*/, qint32 /*FieldNo*/) {}
    virtual TZORStream* InternalCreateBlobStream(TZORCursor* Cursor, bool ToInsert, qint32 FieldNo,
                                                 TZORBLOBOpenMode OpenMode) = 0;
    // The whole value of a BLOB field of the cursor's current record buffer, as a read stream
    // gives it, handed to Sink once where it lies, for back ends that can hand it over without
    // one; false, with nothing read or changed and Sink not called, where the stream has to read
    // it. After true the field's cache is as ClearBLOBFieldInRecordBuffer leaves it.
    virtual bool ReadPlainBlob(TZORCursor* /*Cursor*/, qint32 /*FieldNo*/, TZORBytesSink /*Sink*/) {
        return false;
    }
    virtual void GetDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                                   TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) = 0;
    virtual void SetDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                                   TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) = 0;
    virtual void FreeDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                                    TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) = 0;
    virtual bool InsertRecord(TZORCursor* Cursor) = 0;
    virtual bool DeleteRecord(TZORCursor* Cursor) = 0;
    virtual bool UpdateRecord(TZORCursor* Cursor) = 0;
    virtual void InternalSetRecNo(TZORCursor* Cursor, qint64 RecNo) = 0;
    virtual qint64 InternalGetRecNo(TZORCursor* Cursor) = 0;
    virtual qint64 InternalGetRecordCount(TZORCursor* Cursor) = 0;
    virtual qint64 LastAutoincValue(qint32 FieldNo, TZORBaseSession* Session);
    // The session's transaction was rolled back: in-memory state goes back to what is stored.
    virtual void Rollback(qint32 /*SessionID*/) {}
    // A second cursor of Cursor's session on this table, for the walk over the table's records that
    // a new index makes. The back end that owns the cursors makes it; the caller owns it.
    virtual std::unique_ptr<TZORCursor> OpenTableCursor(TZORCursor* Cursor);

    // ---- searches and navigation of cursors with filters, ranges and DISTINCT ----
    // Every record of Cursor's session in physical order, from the first (or from the one after
    // After), shown to Test as the record store's walk shows them (RecordBuffer receives each
    // converted record), whatever the cursor's index, filter or position, which stay as they were.
    // False, with no record shown, when the table cannot be read now (another process holds it
    // locked).
    virtual bool WalkStoredRecords(TZORCursor* Cursor, char* RecordBuffer, TZORRecordWalkTest& Test,
                                   const TZORPageItemID* After = nullptr);
    virtual TZORGetRecordResult GetRecordBuffer(TZORCursor* Cursor, TZORGetRecordMode GetRecordMode);
    // Whether GetRecordBuffer of the record the cursor stands on only reads it, so that a search
    // which has just read that record whole may hand over its copy instead.
    virtual bool ReadingCurrentRecordIsPlain(TZORCursor* /*Cursor*/) { return true; }
    // Positions on the first record the expression accepts; the position stays when none does.
    virtual bool Locate(TZORCursor* Cursor, TZORExpression* SearchExpression);
    // Positions on the first record whose key matches the cursor's key buffer.
    virtual bool FindKey(TZORCursor* Cursor, TZORSearchCondition SearchCondition);
    // Makes and keeps the search that reading the cursor forwards from its first record would
    // make (the conditions and the scan chosen among them) without running it: nothing is read
    // and the cursor stays where it stands. False when no search is kept; a read then makes its
    // own, as it always may.
    virtual bool PrepareSearch(TZORCursor* Cursor);
    virtual void SetRecNo(TZORCursor* Cursor, qint64 RecNo);
    virtual qint64 GetRecNo(TZORCursor* Cursor);
    qint64 GetRecordCount(TZORCursor* Cursor);
    // The search: runs the cheapest scan over the conditions restricting the cursor (plus the
    // search expression and key condition), filling Bitmap with every match when asked to.
    // FoundCopy, when given, gets the record found copied into its buffer where the search read
    // it whole, and says so.
    bool FindRecord(TZORCursor* Cursor, TZORExpression* SearchExpression, bool GetRecordBitmap,
                    TZORRecordBitmap* Bitmap, TZORPageItemID& FoundRecordID, bool GoForward, bool Restart,
                    TZORScanSearchCondition* SearchCondition, TZORFoundRecordCopy* FoundCopy = nullptr);
    bool IsRecordInRange(TZORCursor* Cursor);
    bool IsRecordVisible(TZORCursor* Cursor);
    // After a record was stored: the cursor's active record bitmap shows the current record when
    // the cursor's filter and range take it, and hides it otherwise.
    void ShowOrHideInRecordBitmap(TZORCursor* Cursor);
    void RefreshCursorRecordBitmap(TZORCursor* Cursor);
    void BuildCursorRecordBitmap(TZORCursor* Cursor);
    TZORGetRecordResult InternalFindOrGetRecordBuffer(TZORCursor* Cursor, TZORGetRecordMode GetRecordMode,
                                                      bool GetRecordBitmap);
    void InternalGetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo, qint32 TableState,
                                 TZORIndexPositionCache* IndexPositionCache);
    bool GetIndexPositionByRecordID(qint32 SessionID, qint32 IndexID, TZORIndexPosition* IndexPos,
                                    const TZORPageItemID& RecordID);
    void GetRecordIDByIndexPosition(qint32 SessionID, qint32 IndexID, TZORPageItemID& RecordID,
                                    TZORIndexPosition* IndexPos);
    // Exact bit numbers of index positions (the key path's digits).
    qint64 GetBitmapRecNoByIndexPosition(qint32 IndexID, TZORIndexPosition* IndexPos);
    void GetIndexPositionByBitmapRecNo(qint32 IndexID, qint64 BitmapRecNo, TZORIndexPosition* IndexPos);

    // ---- preparing and choosing a scan ----
    void InitRecordBitmap(TZORRecordBitmap* Bitmap, qint32 IndexID);
    void PrepareConditions(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions, bool GoForward,
                           TZORExpression* SearchExpression, TZORScanSearchCondition* KeyCondition);
    // Merges the conditions of each index; false when two of them contradict each other, and then
    // no record can match.
    bool OptimizeSearchConditions(TZORScanSearchConditionArray& Conditions);
    // The same by merging the conditions of each index one with another, whatever they are.
    bool MergeSearchConditions(TZORScanSearchConditionArray& Conditions);
    // Merges B into A; false for a contradiction. Absorbed: B is said by A now.
    bool MergeAndCheckSearchConditionsCompatibility(TZORScanSearchCondition* A, TZORScanSearchCondition* B,
                                                    bool& Absorbed);
    bool IsEqualConditions(TZORScanSearchCondition* A, TZORScanSearchCondition* B);
    void RemoveDuplicateConditions(TZORScanSearchConditionArray& Conditions);
    // Start and end condition numbers; both -1 for a scan of the whole table. Plan, when given,
    // learns how a choice by cost was made and keeps what it costed, to make it again without the
    // costing.
    void ChooseScanConditions(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions, bool GoForward,
                              qint32& ScanConditionNo, qint32& ScanEndConditionNo,
                              TZORPreparedSearch* Plan = nullptr);
    bool ChooseScanConditionsByHeuristsics(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions,
                                           qint32& ScanConditionNo, qint32& ScanEndConditionNo);
    void ChooseScanConditionsWithMinScanCost(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions,
                                             qint32& ScanConditionNo, qint32& ScanEndConditionNo,
                                             TZORPreparedSearch* Plan = nullptr);
    // Whether a walk over the whole table costs less than an index scan of that cost, for a choice
    // by cost that found one.
    bool FullScanCostsLess(TZORCursor* Cursor, double IndexScanCost);
    bool IsIndexUnique(qint32 IndexID);
    double GetIndexScanCost(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions, qint32 ScanConditionNo,
                            qint32 ScanEndConditionNo);
    double GetUnconditionalScanCost(TZORCursor* Cursor);

    // Whether storing NewRecordBuffer (a new record, or the new version of OldRecordBuffer) would put
    // a second equal key into the unique index IndexID.
    bool IsUniqueConstraintFailed(qint32 SessionID, qint32 IndexID, const char* NewRecordBuffer,
                                  const char* OldRecordBuffer, bool ToInsert, const TZORPageItemID& CurrentRecordID);

    // All tables of one database share the database's lock.
    void Lock() { FDatabaseData->Lock(); }
    void Unlock() { FDatabaseData->Unlock(); }
    void FillDefsByObjectId(TZORMetaObjectDefs* Defs);
    // The memory record size of the table's fields; a table needs at least one field, except
    // while it is being designed.
    qint32 GetRecordBufferSize() const;
    qint32 CursorCount() const { return qint32(FCursorList.size()); }

    kv::rt::TCriticalSection& CSect() { return FCSect; }
    bool IsRepairing() const { return FIsRepairing; }
    // Taken over from the cursor that opens the table.
    void SetIsRepairing(bool Value) { FIsRepairing = Value; }
    TZORPageManager* PageManager() const { return FPageManager; }
    TZORDatabaseData* DatabaseData() const { return FDatabaseData; }
    const QString& TableName() const { return FTableName; }
    // Names a table data its database has just made; RenameTable renames one in use.
    void SetTableName(const QString& Value) { FTableName = Value; }
    const TZORCompression& BLOBCompression() const { return FBLOBCompression; }
    bool Active() const { return FActive; }
    const TZORFieldDefs& FieldDefs() const { return FFieldDefs; }
    // For a change of the table's own definitions; cursors keep what they were given.
    TZORFieldDefs& EditFieldDefs() { return FFieldDefs; }
    TZORBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
    TZORBaseConstraintManager* ConstraintManager() const { return FConstraintManager.get(); }
    TZORBaseIndexManager* IndexManager() const { return FIndexManager.get(); }
    TZORBaseRecordManager* RecordManager() const { return FRecordManager.get(); }
    const std::vector<TZORCursor*>& CursorList() const { return FCursorList; }
    bool DisableTempFiles() const { return FDisableTempFiles; }

protected:
    // The field manager edits FFieldDefs in place: the table's definitions are its working list.
    friend class TZORBaseFieldManager;

    kv::rt::TCriticalSection FCSect;
    bool FIsRepairing = false;
    TZORPageManager* FPageManager = nullptr;
    TZORDatabaseData* FDatabaseData;
    QString FTableName;
    TZORCompression FBLOBCompression;
    bool FActive = false;
    // The table's field definitions, as the back end loaded or created them.
    TZORFieldDefs FFieldDefs;
    TZOROwned<TZORBaseFieldManager> FFieldManager = ZORNoObject<TZORBaseFieldManager>();
    TZOROwned<TZORBaseConstraintManager> FConstraintManager = ZORNoObject<TZORBaseConstraintManager>();
    TZOROwned<TZORBaseIndexManager> FIndexManager = ZORNoObject<TZORBaseIndexManager>();
    std::unique_ptr<TZORBaseRecordManager> FRecordManager;
    std::vector<TZORCursor*> FCursorList;  // not owned
    bool FDisableTempFiles = false;
};

// What one range search through an index remembers between its calls. Each kind of index keeps
// its own state in a class derived from this one; whoever started the search owns it.
class TZORSearchInfo {
public:
    virtual ~TZORSearchInfo() = default;
};

class TZORIndex {
public:
    explicit TZORIndex(TZORBaseIndexManager* aIndexManager) : FIndexManager(aIndexManager) {}
    virtual ~TZORIndex() = default;
    TZORIndex(const TZORIndex&) = delete;
    TZORIndex& operator=(const TZORIndex&) = delete;

    // While on, the index may answer a key search it made already from memory instead of the
    // tree: a search of the table data turns it on while it costs and runs one scan, when nothing
    // can change the index, and off (forgetting) before it returns.
    virtual void SetRememberSearches(bool On) { (void)On; }

    // Base: keeps a copy of the definition (unless it is the index's own).
    virtual void CreateIndex(TZORCursor* Cursor, TZORIndexDef* aIndexDef);
    virtual void DropIndex(qint32 SessionID) = 0;
    virtual void EmptyIndex(qint32 SessionID) = 0;
    // Base: keeps a copy of the definition.
    virtual void OpenIndex(const TZORIndexDef* aIndexDef);
    virtual void RebuildTemporaryIndex(TZORCursor* Cursor) = 0;
    virtual void GetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo,
                                 TZORIndexPositionCache* IndexPositionCache, qint32 TableState) = 0;
    virtual void GetClosestRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo,
                                        TZORIndexPositionCache* IndexPositionCache, qint32 TableState) = 0;
    virtual TZORIndexPosition* CreateIndexPosition() = 0;
    virtual void FreeIndexPosition(TZORIndexPosition* IndexPosition) = 0;
    virtual bool GetIndexPosition(qint32 SessionID, const TZORPageItemID& RecordID, const char* RecordBuffer,
                                  TZORIndexPosition* IndexPosition) = 0;
    virtual qint32 CompareRecordPositionsInIndex(TZORIndexPosition* RecordPosition1,
                                                 TZORIndexPosition* RecordPosition2) = 0;
    virtual qint64 GetRecNoByRecordID(qint32 SessionID, const TZORPageItemID& RecordID,
                                      const char* RecordBuffer) = 0;
    virtual TZORPageItemID GetRecordIDByRecNo(qint32 SessionID, qint64 RecNo) = 0;
    virtual void ApplyDistinctToRecordBitmap(qint32 SessionID, TZORBitsArray* Bitmap,
                                             qint32 DistinctFieldCount) = 0;
    virtual std::unique_ptr<TZORSearchInfo> CreateSearchInfo() = 0;
    // SearchInfo: made by this index's CreateSearchInfo, kept for the whole search.
    virtual bool FindRecord(qint32 SessionID, bool Restart, bool GoForward,
                            TZORScanSearchCondition* StartScanCondition,
                            TZORScanSearchCondition* EndScanCondition, char* RecordBuffer,
                            TZORPageItemID& RecordID, TZORSearchInfo* SearchInfo) = 0;
    virtual qint32 CompareRecordBuffersByIndex(const char* Buffer1, const char* Buffer2,
                                               qint32 IndexFieldCount) = 0;
    virtual qint32 CompareConditions(TZORScanSearchCondition* Condition1,
                                     TZORScanSearchCondition* Condition2) = 0;
    virtual qint64 GetApproxRangeRecordCount(qint32 SessionID, qint64 TableRecordCount,
                                             TZORScanSearchCondition* RangeCondition1,
                                             TZORScanSearchCondition* RangeCondition2) = 0;
    virtual bool CanInsertRecord(qint32 SessionID, const char* RecordBuffer) = 0;
    virtual bool CanUpdateRecord(qint32 SessionID, const char* OldRecordBuffer,
                                 const char* NewRecordBuffer) = 0;
    virtual void InsertRecord(TZORCursor* Cursor) = 0;
    virtual void DeleteRecord(TZORCursor* Cursor) = 0;
    virtual void UpdateRecord(TZORCursor* Cursor, bool BeforeNewRecordIsStored) = 0;
    virtual qint32 GetMaxEntriesPerPage() = 0;
    virtual void GetRecordIDByIndexPosition(qint32 SessionID, TZORIndexPosition* IndexPos,
                                            TZORPageItemID& RecordID) = 0;

    TZORIndexDef* IndexDef() const { return FIndexDef.get(); }
protected:
    std::unique_ptr<TZORIndexDef> FIndexDef;
    TZORBaseIndexManager* FIndexManager;
};
