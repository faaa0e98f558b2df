#pragma once

// The abstract cursor over one table in one session. It keeps what every cursor needs (names,
// definitions, record buffers and their layout, filter, range and distinct settings, the current
// position) and does what depends on that state alone: field access on record buffers, projection,
// ranges, saving and restoring the position. Everything that touches the table is left to the
// local cursor.

#include "dbengine/codecs/ZORSecurity.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORBaseTypes.h"
#include "dbengine/expr/ZORScanConditions.h"
#include "dbengine/expr/ZORExprServices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TZORBaseSession;
class TZORExpression;
class TZORPreparedSearch;
class TZORStream;
class TZORRecordBitmap;
class TZORTableData;

// Declared with the expression nodes; a cursor only passes it on.
enum TZORDataOperator : quint8;

// A table's password and the cipher it chose (a TZORCryptoAlgorithm ordinal of the page ciphers).
struct TZORCursorPassword {
    TZORCursorPassword() = default;
    TZORCursorPassword(const TZORCursorPassword&) = default;
    TZORCursorPassword& operator=(const TZORCursorPassword&) = default;
    ~TZORCursorPassword() { ZORWipeSecret(Password); }

    QByteArray Password;
    quint8 CryptoAlgorithm = 0;
};

class TZORCursor : public TZORExprCursor {
public:
    TZORCursor();
    virtual ~TZORCursor();
    TZORCursor(const TZORCursor&) = delete;
    TZORCursor& operator=(const TZORCursor&) = delete;

    // ---- table operations of the implementation ----
    virtual void CreateTable(TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                             TZORConstraintDefs* ConstraintDefs) = 0;
    virtual void DeleteTable() = 0;
    virtual void EmptyTable() = 0;
    virtual void RenameTable(const QString& NewTableName) = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void OpenTableByFieldDefs(TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                                      TZORConstraintDefs* ConstraintDefs) = 0;
    virtual void CloseTable() = 0;
    virtual void LockTableData() = 0;
    virtual void UnlockTableData() = 0;
    virtual bool LockTable(TZORLockType LockType, qint32 TryCount, qint32 Delay, bool AllowXIRWAfterSIRW) = 0;
    virtual bool UnlockTable(TZORLockType LockType, bool IgnoreIfNoLock) = 0;
    // Base: renames the definition in FFieldDefs only.
    virtual void RenameField(const QString& FieldName, const QString& NewFieldName);
    virtual TZORIndexDefs* GetIndexDefs() { return &FIndexDefs; }
    virtual void AddIndex(TZORIndexDef* IndexDef) = 0;
    virtual void DeleteIndex(const QString& Name) = 0;
    virtual void DeleteAllIndexes() = 0;
    virtual QString FindOrCreateIndex(const QStringList& FieldNamesList, const QStringList& AscDescList,
                                      const QStringList& CaseSensitivityList, bool& IsCreated) = 0;
    virtual bool IndexExists(const QStringList& FieldNamesList, const QStringList& AscDescList,
                             const QStringList& CaseSensitivityList) = 0;
    virtual void CopyFieldValue(qint32 SrcFieldNo, bool DirectAccess, qint32 DestFieldNo,
                                TZORCursor* DestCursor) = 0;
    virtual void InternalInitRecord(char* RecordBuffer, bool InsertMode) = 0;
    // Base: frees through the engine's memory manager and clears the pointer.
    virtual void FreeRecordBuffer(char*& Buffer);
    virtual qint64 GetRecordCount() = 0;
    virtual TZORGetRecordResult GetRecordBuffer(TZORGetRecordMode GetRecordMode) = 0;
    virtual void SetRecNo(qint64 Value) = 0;
    virtual qint64 GetRecNo() = 0;
    virtual qint32 CompareRecordsOrder(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalInsert() = 0;
    virtual void InternalEdit() = 0;
    virtual void InternalCancel(bool ToInsert) = 0;
    virtual void InternalPost(bool ToInsert) = 0;
    // Whether InsertRecords takes new records many at a time, checking once what cannot change
    // between them; otherwise it posts them one by one.
    virtual bool InsertsInBatches() const { return false; }
    // Inserts Count records laid out Stride bytes apart, in their order, each as InternalPost(true)
    // inserts the current record buffer; stops at the first one refused (ErrorCode tells why) and
    // returns how many went in. The current record buffer is left as it was.
    virtual qint32 InsertRecords(char* Records, qint32 Count, qint32 Stride);
    virtual void InternalDelete() = 0;
    virtual bool IsRecordLocked() = 0;
    virtual void ApplyDistinct(const QStringList& FieldNamesList, const QStringList& AscDescList,
                               const QStringList& CaseSensitivityList) = 0;
    virtual void ActivateFilters(const QString& FilterText, bool CaseInsensitive, bool PartialKey) = 0;
    virtual void DeactivateFilters() = 0;
    virtual bool Locate(QStringList& KeyFields, std::vector<TZORVariant*>& KeyValues, bool CaseInsensitive,
                        bool PartialKey) = 0;
    virtual bool FindKey(TZORSearchCondition SearchCondition) = 0;
    virtual bool IsAnyRecordMatchCondition(QString& FieldName, TZORDataOperator& Operator,
                                           TZORVariant& Value) = 0;
    virtual TZORStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, qint32 FieldNo,
                                                 TZORBLOBOpenMode OpenMode, bool CanDoGetRecordBuffer) = 0;
    virtual void InternalCloseBLOB(qint32 FieldNo) = 0;
    virtual void ClearBLOBStreams(bool WriteOnly) = 0;
    virtual qint64 LastAutoincValue(qint32 FieldNo) = 0;
    virtual void BeginBatchUpdate() = 0;
    virtual void EndBatchUpdate() = 0;
    virtual void CancelBatchUpdate() = 0;
    virtual bool CheckConstraints(bool ToInsert) = 0;

    // ---- what filter and search expressions read ----
    const TZORFieldDefs& ExprFieldDefs() const override { return FFieldDefs; }
    const TZORFieldDefs& ExprVisibleFieldDefs() const override { return FVisibleFieldDefs; }
    char* ExprCurrentRecordBuffer() const override { return FCurrentRecordBuffer; }
    // ReadWholeBlob is the implementation's: only it reaches the table's large-object store.
    // The same value handed to Sink once, for a reader that turns the bytes into something else:
    // an implementation that can reach them where they lie spares the copy. Sink gets no bytes for
    // an empty or null value.
    virtual void ReadWholeBlobInto(qint32 FieldNo, char* RecordBuffer, TZORBytesSink Sink) {
        const QByteArray bytes = ReadWholeBlob(FieldNo, RecordBuffer);
        Sink(bytes.isEmpty() ? nullptr : bytes.constData(), bytes.size());
    }

    // ---- operations of the base ----
    // FIndexID becomes the id of the index of that name, or -1 when there is none.
    void SetIndexName(const QString& Value);
    const QString& IndexName() const { return FIndexName; }
    // A field of the current record as a value: DirectAccess numbers the physical fields,
    // otherwise the visible ones.
    void GetFieldValue(TZORVariant* Value, qint32 FieldNo, bool DirectAccess) const;
    // Casts Value to the field's type (the caller's value changes type) and stores it; a null
    // value sets only the null flag. RecordBuffer nil: the current record.
    void SetFieldValue(TZORVariant* Value, qint32 FieldNo, bool DirectAccess, char* RecordBuffer = nullptr);
    // Zeroes what lies after each string's terminator, so that equal records have equal bytes.
    void ClearStringFieldsGarbage(char* RecordBuffer) const;
    char* AllocateRecordBuffer() const;
    char* AllocateKeyRecordBuffer() const;
    void InternalInitKeyBuffer(char* RecordBuffer);
    // An 8-byte block: first and last flags, page number, item number.
    char* SavePosition() const;
    void RestorePosition(const char* Pos);
    void FreePosition(char*& Pos) const;
    void DisableRecordBitmap();
    // The search kept for the next call of the same kind (with a search expression or without
    // one, forwards or backwards); the table's search checks that it still fits before using it.
    std::unique_ptr<TZORPreparedSearch>& PreparedSearch(bool WithSearchExpression, bool GoForward) {
        return FPreparedSearches[(WithSearchExpression ? 2 : 0) + (GoForward ? 1 : 0)];
    }
    void ForgetPreparedSearches();
    // The visible fields become the named ones, renamed by their aliases (made unique).
    void ApplyProjection(const QStringList& FieldNamesList, const QStringList& AliasList);
    // Whether showing Count fields, the i-th named Field(i).first under the alias Field(i).second
    // (an empty one keeps the name), shows the stored list itself: every stored field in its
    // place under its own name.
    bool IsStoredProjection(qint32 Count,
                            const std::function<std::pair<const QString*, const QString*>(qint32)>& Field) const;
    bool IsIndexApplied() const { return FIndexID != -1; }
    bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
    bool IsFilterApplied() const { return FFilterExpression || FFilterRecord || FSQLFilterExpression; }
    bool IsRangeApplied() const { return FRangeStartBuffer || FRangeEndBuffer; }
    bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }
    // The buffers are the caller's; the cursor neither copies nor frees them.
    void ApplyRange(char* StartBuffer, char* EndBuffer, qint32 StartKeyFieldCount, qint32 EndKeyFieldCount,
                    bool StartExclusive, bool EndExclusive);
    void ResetRange();

    // ---- how the table is opened: set before it is ----
    TZORBaseSession* Session() const { return FSession; }
    void SetSession(TZORBaseSession* Value) { FSession = Value; }
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& Value) { FTableName = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value) { FInMemory = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
    bool IsRepairing() const { return FIsRepairing; }
    void SetIsRepairing(bool Value) { FIsRepairing = Value; }
    const TZORCursorPassword& Password() const { return FPassword; }
    void SetPassword(const TZORCursorPassword& Value) { FPassword = Value; }
    // Set while a projection is applied, so that reading the field definitions again keeps the
    // visible ones.
    bool SettingProjection() const { return FSettingProjection; }
    void SetSettingProjection(bool Value) { FSettingProjection = Value; }

    // ---- what the table, its definitions and the record layout are ----
    qint32 IndexID() const { return FIndexID; }
    bool IsOpen() const { return FIsOpen; }
    bool PhysicalOrder() const { return FPhysicalOrder; }
    const TZORConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }
    const TZORCompression& BLOBCompression() const { return FBLOBCompression; }
    const TZORFieldDefs& FieldDefs() const { return FFieldDefs; }
    const TZORFieldDefs& VisibleFieldDefs() const { return FVisibleFieldDefs; }
    const TZORIndexDefs& IndexDefs() const { return FIndexDefs; }
    qint32 RecordBufferSize() const { return FRecordBufferSize; }
    qint32 RecordSize() const { return FRecordSize; }
    qint32 KeyBufferSize() const { return FKeyBufferSize; }
    qint32 KeyOffset() const { return FKeyOffset; }
    qint32 KeyFieldCount() const { return FKeyFieldCount; }
    qint32 FieldValuesOffset() const { return FFieldValuesOffset; }
    qint32 CalculatedFieldsOffset() const { return FCalculatedFieldsOffset; }
    qint32 BookmarkOffset() const { return FBookmarkOffset; }
    // What the table data reads from its field definitions (the implementation fixes the rest).
    void SetFieldValuesLayout(qint32 FieldValuesOffset, qint32 RecordSize) {
        FFieldValuesOffset = FieldValuesOffset;
        FRecordSize = RecordSize;
    }

    // ---- the view: record bitmap, filters, range, distinct ----
    TZORRecordBitmap* RecordBitmap() const { return FRecordBitmap.get(); }
    // The cursor's record bitmap, made over Table first when the cursor has none.
    TZORRecordBitmap* EnsureRecordBitmap(TZORTableData* Table);
    TZORIndexPositionCache& IndexPositionCache() { return FIndexPositionCache; }
    TZORExpression* FilterExpression() const { return FFilterExpression; }
    TZORExpression* SQLFilterExpression() const { return FSQLFilterExpression; }
    // The expression is the caller's; the cursor neither copies nor frees it.
    void SetSQLFilterExpression(TZORExpression* Value) { FSQLFilterExpression = Value; }
    char* KeyBuffer() const { return FKeyBuffer; }
    // The key FindKey looks for, in its first KeyFieldCount fields; the buffer stays the caller's.
    void SetKeyBuffer(char* Value) { FKeyBuffer = Value; }
    void SetKeyFieldCount(qint32 Value) { FKeyFieldCount = Value; }
    char* RangeStartBuffer() const { return FRangeStartBuffer; }
    char* RangeEndBuffer() const { return FRangeEndBuffer; }
    bool RangeStartExclusive() const { return FRangeStartExclusive; }
    bool RangeEndExclusive() const { return FRangeEndExclusive; }
    qint32 RangeStartKeyFieldCount() const { return FRangeStartKeyFieldCount; }
    qint32 RangeEndKeyFieldCount() const { return FRangeEndKeyFieldCount; }
    qint32 DistinctFieldCount() const { return FDistinctFieldCount; }
    void SetDistinctFieldCount(qint32 Value) { FDistinctFieldCount = Value; }

    // ---- locks, batches, errors ----
    bool TableLockedByCursor() const { return FTableLockedByCursor; }
    void SetTableLockedByCursor(bool Value) { FTableLockedByCursor = Value; }
    bool InBatchUpdate() const { return FBatchUpdate; }
    const std::vector<TZORStream*>& BLOBStreams() const { return FBLOBStreams; }
    qint32 ErrorCode() const { return FErrorCode; }
    const QString& ErrorMessage() const { return FErrorMessage; }

    // ---- position and the record buffers in use ----
    char* FCurrentRecordBuffer = nullptr;
    char* FEditRecordBuffer = nullptr;
    TZORPageItemID CurrentRecordID;
    qint32 CurrentIndexID = -1;
    bool FirstPosition = false;
    bool LastPosition = false;

    // The record a DISTINCT step starts from, in a buffer of the cursor's own: a new one replaces
    // (frees) the one before, and the cursor frees the last when it goes.
    char* DistinctRecordBuffer() const { return FDistinctRecordBuffer; }
    char* NewDistinctRecordBuffer();
    void FreeDistinctRecordBuffer();

    // The owner's record filter (null: none), called on each record the cursor would show.
    const std::function<bool(TZORCursor*)>& FilterRecord() const { return FFilterRecord; }
    void SetFilterRecord(std::function<bool(TZORCursor*)> Value) { FFilterRecord = std::move(Value); }
    void* Dataset() const { return FDataset; }
    void SetDataset(void* Value) { FDataset = Value; }

protected:
    char* FDistinctRecordBuffer = nullptr;
    std::function<bool(TZORCursor*)> FFilterRecord;
    void* FDataset = nullptr;  // the owning data set, if any
    bool FSettingProjection = false;
    QString FTableName;
    qint32 FIndexID = -1;
    bool FReadOnly = false;
    bool FExclusive = false;
    bool FInMemory = false;
    bool FTemporary = false;
    TZORBaseSession* FSession = nullptr;  // not owned
    bool FIsOpen = false;
    bool FPhysicalOrder = false;
    TZORIndexPosition* FCurrentRecordPositionInIndex = nullptr;  // the implementation's
    TZORCursorPassword FPassword;
    TZORConstraintDefs FConstraintDefs;
    TZORCompression FBLOBCompression;
    TZORFieldDefs FFieldDefs;
    TZORFieldDefs FVisibleFieldDefs;
    TZORIndexDefs FIndexDefs;
    std::vector<TZORStream*> FBLOBStreams;
    std::unique_ptr<TZORRecordBitmap> FRecordBitmap;
    TZORIndexPositionCache FIndexPositionCache;
    bool FTableLockedByCursor = false;
    bool FBatchUpdate = false;
    bool FDisableTempFiles = false;
    bool FIsRepairing = false;
    qint32 FErrorCode = 0;
    QString FErrorMessage;
    bool FIsDesignMode = false;
    qint32 FRecordBufferSize = 0;
    qint32 FRecordSize = 0;
    qint32 FKeyBufferSize = 0;
    qint32 FKeyOffset = 0;
    qint32 FKeyFieldCount = 0;
    qint32 FFieldValuesOffset = 0;
    qint32 FCalculatedFieldsOffset = 0;
    qint32 FBookmarkOffset = 0;
    TZORExpression* FFilterExpression = nullptr;
    TZORExpression* FSQLFilterExpression = nullptr;
    char* FKeyBuffer = nullptr;
    char* FRangeStartBuffer = nullptr;
    char* FRangeEndBuffer = nullptr;
    bool FRangeStartExclusive = false;
    bool FRangeEndExclusive = false;
    qint32 FRangeStartKeyFieldCount = 0;
    qint32 FRangeEndKeyFieldCount = 0;
    qint32 FDistinctFieldCount = 0;
    QString FIndexName;

private:
    std::unique_ptr<TZORPreparedSearch> FPreparedSearches[4];
};
