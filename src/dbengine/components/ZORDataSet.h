#pragma once

// The richer table definitions applications may give the table component (engine types, BLOB
// compression, automatic values, defaults and bounds, per-column index directions and sizes), and
// the conversions among them, the data-set framework's definitions and the engine's metadata;
// then the data-set component over an engine cursor and the BLOB stream it hands out.

#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORLocalCursor.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/FieldDefs.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class TDataSet;
class TFieldDefs;
class TIndexDefs;

enum TCompressionAlgorithm : quint8 { caNone, caZLIB, caBZIP, caPPM };

class TZORAdvFieldDef {
public:
    TZORAdvFieldDef() = default;
    TZORAdvFieldDef(const TZORAdvFieldDef&) = delete;
    TZORAdvFieldDef& operator=(const TZORAdvFieldDef&) = delete;

    // Copies every field; the three values are copied, not shared.
    void Assign(const TZORAdvFieldDef& Source);
    // Brings the values to the field's base type and the size to what the type allows.
    void AutoCorrect();

    const QString& Name() const { return FName; }
    void SetName(const QString& Value) { FName = Value; }
    qint32 ObjectID() const { return FObjectID; }
    void SetObjectID(qint32 Value) { FObjectID = Value; }
    TZORAdvancedFieldType DataType() const { return FDataType; }
    void SetDataType(TZORAdvancedFieldType Value) { FDataType = Value; }
    bool Required() const { return FRequired; }
    void SetRequired(bool Value) { FRequired = Value; }
    qint32 Size() const { return FSize; }
    void SetSize(qint32 Value) { FSize = Value; }
    // The three values are kept as copies.
    const TZORVariant& DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const TZORVariant& Value) { FDefaultValue.Assign(&Value, true); }
    const TZORVariant& MinValue() const { return FMinValue; }
    void SetMinValue(const TZORVariant& Value) { FMinValue.Assign(&Value, true); }
    const TZORVariant& MaxValue() const { return FMaxValue; }
    void SetMaxValue(const TZORVariant& Value) { FMaxValue.Assign(&Value, true); }
    qint64 AutoincIncrement() const { return FAutoincIncrement; }
    void SetAutoincIncrement(qint64 Value) { FAutoincIncrement = Value; }
    qint64 AutoincInitialValue() const { return FAutoincInitialValue; }
    void SetAutoincInitialValue(qint64 Value) { FAutoincInitialValue = Value; }
    qint64 AutoincMinValue() const { return FAutoincMinValue; }
    void SetAutoincMinValue(qint64 Value) { FAutoincMinValue = Value; }
    qint64 AutoincMaxValue() const { return FAutoincMaxValue; }
    void SetAutoincMaxValue(qint64 Value) { FAutoincMaxValue = Value; }
    bool AutoincCycled() const { return FAutoincCycled; }
    void SetAutoincCycled(bool Value) { FAutoincCycled = Value; }
    TCompressionAlgorithm BLOBCompressionAlgorithm() const { return FBLOBCompressionAlgorithm; }
    void SetBLOBCompressionAlgorithm(TCompressionAlgorithm Value) { FBLOBCompressionAlgorithm = Value; }
    quint8 BLOBCompressionMode() const { return FBLOBCompressionMode; }
    void SetBLOBCompressionMode(quint8 Value) { FBLOBCompressionMode = Value; }
    qint32 BLOBBlockSize() const { return FBLOBBlockSize; }
    void SetBLOBBlockSize(qint32 Value) { FBLOBBlockSize = Value; }

private:
    QString FName;
    qint32 FObjectID = -1;  // the stored column's id, stable across renames; -1 for a new field
    TZORAdvancedFieldType FDataType = aftUnknown;
    bool FRequired = false;
    qint32 FSize = 0;
    TZORVariant FDefaultValue;
    TZORVariant FMinValue;
    TZORVariant FMaxValue;
    qint64 FAutoincIncrement = 1;
    qint64 FAutoincInitialValue = 0;
    qint64 FAutoincMinValue = 0;
    qint64 FAutoincMaxValue = std::numeric_limits<qint64>::max();
    bool FAutoincCycled = false;
    TCompressionAlgorithm FBLOBCompressionAlgorithm = caNone;
    quint8 FBLOBCompressionMode = 0;
    qint32 FBLOBBlockSize = ZORDefaultBLOBBlockSize;
};

// Holders filled by Assign share one list of definitions, so that a data set keeps the
// definitions it opened with and the ones to restructure to without copying them on every open.
// Whatever hands out a definition (GetDef, Items, [], Find, AddFieldDef) first takes a list of the
// holder's own, and a holder that has handed definitions out is copied, not shared, by Assign: a
// definition edited through a pointer never shows in another holder.
class TZORAdvFieldDefs {
public:
    TZORAdvFieldDefs() = default;
    TZORAdvFieldDefs(const TZORAdvFieldDefs&) = delete;
    TZORAdvFieldDefs& operator=(const TZORAdvFieldDefs&) = delete;

    void Add(const QString& Name, TZORAdvancedFieldType DataType, qint32 Size = 0, bool Required = false,
             TCompressionAlgorithm BLOBCompressionAlgorithm = caNone, quint8 BLOBCompressionMode = 0);
    TZORAdvFieldDef* AddFieldDef() { return Append(true); }
    TZORAdvFieldDef* GetDef(qint32 Index) const { return Def(Index, true); }
    TZORAdvFieldDef* Items(qint32 Index) const { return GetDef(Index); }
    TZORAdvFieldDef* operator[](qint32 Index) const { return GetDef(Index); }
    qint32 Count() const { return FList ? qint32(FList->size()) : 0; }
    void Clear() {
        FList.reset();
        FHandedOut = false;
    }
    // Room for Count definitions in all, made at once for a list about to be filled.
    void Reserve(qint32 Count) { Own().reserve(Count > 0 ? size_t(Count) : 0); }
    void Assign(const TZORAdvFieldDefs& Source);
    // The first definition of that name ignoring case, or null.
    TZORAdvFieldDef* Find(const QString& Name) const;
    // Raises 30349 when no definition has that name.
    void DeleteFieldDef(const QString& FieldName);
    // Whether the two hold one list (neither has taken its own since one was assigned the other).
    bool SharesDefinitionsWith(const TZORAdvFieldDefs& Other) const { return FList && FList == Other.FList; }

private:
    using TList = std::vector<std::unique_ptr<TZORAdvFieldDef>>;
    // A list of definitions of its own, each a copy of List's.
    static std::shared_ptr<TList> CopyOf(const TList& List);
    // The holder's own list: a shared one is copied first.
    TList& Own() const;
    // HandOut is false only where the pointer is used to fill the list and then forgotten.
    TZORAdvFieldDef* Append(bool HandOut);
    TZORAdvFieldDef* Def(qint32 Index, bool HandOut) const;
    friend void ConvertZORFieldDefsToAdvFieldDefs(const TZORFieldDefs&, const TZORFieldDefs&,
                                                  const TZORConstraintDefs&, TZORAdvFieldDefs&);

    // Handing a definition out is no change of the list, so the const accessors may take a list
    // of the holder's own.
    mutable std::shared_ptr<TList> FList;
    mutable bool FHandedOut = false;
};

class TZORAdvIndexDef {
public:
    void Assign(const TZORAdvIndexDef& Source) { *this = Source; }

    const QString& Name() const { return FName; }
    void SetName(const QString& Value) { FName = Value; }
    const QString& Fields() const { return FFields; }
    void SetFields(const QString& Value) { FFields = Value; }
    const QString& DescFields() const { return FDescFields; }
    void SetDescFields(const QString& Value) { FDescFields = Value; }
    const QString& CaseInsFields() const { return FCaseInsFields; }
    void SetCaseInsFields(const QString& Value) { FCaseInsFields = Value; }
    const TIndexOptions& Options() const { return FOptions; }
    void SetOptions(const TIndexOptions& Value) { FOptions = Value; }
    const QString& MaxIndexedSizes() const { return FMaxIndexedSizes; }
    void SetMaxIndexedSizes(const QString& Value) { FMaxIndexedSizes = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }

private:
    QString FName;
    QString FFields;         // names separated by ";" or ","
    QString FDescFields;     // the descending ones
    QString FCaseInsFields;  // the case-insensitive ones
    TIndexOptions FOptions;
    QString FMaxIndexedSizes;  // one size per column, separated by ";"; an empty entry takes the default
    bool FTemporary = false;
};

class TZORAdvIndexDefs {
public:
    explicit TZORAdvIndexDefs(TDataSet* DataSet = nullptr) : FDataset(DataSet) {}
    TZORAdvIndexDefs(const TZORAdvIndexDefs&) = delete;
    TZORAdvIndexDefs& operator=(const TZORAdvIndexDefs&) = delete;

    TZORAdvIndexDef* AddIndexDef();
    TZORAdvIndexDef* GetDef(qint32 Index) const;
    TZORAdvIndexDef* Items(qint32 Index) const { return GetDef(Index); }
    TZORAdvIndexDef* operator[](qint32 Index) const { return GetDef(Index); }
    qint32 Count() const { return qint32(FDefsList.size()); }
    void Clear() { FDefsList.clear(); }
    // Skipping leaves out session-bound indexes: those flagged temporary and those whose name
    // says so.
    void Assign(const TZORAdvIndexDefs& Source, bool SkipTemporaryIndexes = false);
    TDataSet* DataSet() const { return FDataset; }

private:
    TDataSet* FDataset;
    std::vector<std::unique_ptr<TZORAdvIndexDef>> FDefsList;
};

// The index column size used where a definition gives none.
constexpr qint32 ZORDefaultMaxIndexedSize = 20;

// ---- conversions (each clears its destination first) ---------------------------------------------

void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TZORAdvFieldDefs& AdvFieldDefs);
void ConvertAdvFieldDefsToFieldDefs(const TZORAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs);
void ConvertFieldDefsToZORFieldDefs(const TFieldDefs& FieldDefs, TZORFieldDefs& ZORFieldDefs);
// A temporary table gets no not-null or check constraints; primary and unique indexes of
// ZORIndexDefs add their constraints.
void ConvertAdvFieldDefsToZORFieldDefs(const TZORAdvFieldDefs& AdvFieldDefs, TZORFieldDefs& ZORFieldDefs,
                                       const TZORIndexDefs& ZORIndexDefs, bool TemporaryTable,
                                       TZORConstraintDefs& ConstraintDefs);
void ConvertZORFieldDefsToAdvFieldDefs(const TZORFieldDefs& VisibleFieldDefs, const TZORFieldDefs& AllFieldDefs,
                                       const TZORConstraintDefs& ConstraintDefs, TZORAdvFieldDefs& AdvFieldDefs);
void ConvertZORFieldDefsToFieldDefs(const TZORFieldDefs& VisibleFieldDefs, const TZORConstraintDefs& ConstraintDefs,
                                    TFieldDefs& FieldDefs);

void ConvertIndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TZORAdvIndexDefs& AdvIndexDefs);
void ConvertAdvIndexDefsToIndexDefs(const TZORAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs);
// FieldDefs are the table's platform definitions every index field must name.
void ConvertAdvIndexDefToZORIndexDef(const TZORAdvIndexDef& AdvIndexDef, TZORIndexDef& ZORIndexDef,
                                     const TFieldDefs& FieldDefs);
void ConvertAdvIndexDefsToZORIndexDefs(const TZORAdvIndexDefs& AdvIndexDefs, TZORIndexDefs& ZORIndexDefs,
                                       const TFieldDefs& FieldDefs);
void ConvertZORIndexDefToAdvIndexDef(const TZORIndexDef& ZORIndexDef, TZORAdvIndexDef& AdvIndexDef);
void ConvertZORIndexDefsToAdvIndexDefs(const TZORIndexDefs& ZORIndexDefs, TZORAdvIndexDefs& AdvIndexDefs);

void FillZORIndexDef(TZORIndexDef& ZORIndexDef, const QString& Name, const QString& Fields, const TFieldDefs& FieldDefs,
                     const QString& MaxIndexedSizes, const QString& CaseInsFields, const QString& DescFields,
                     bool Temporary, TIndexOptions Options);
// A primary index adds "C_PK$col...", a unique one "C_Unique$col..."; other indexes add nothing.
void AddConstraintForIndex(const TZORIndexDef& IndexDef, TZORConstraintDefs& ConstraintDefs);

bool FindFieldInFieldDefs(const TFieldDefs& FieldDefs, const QString& Name);
TCompressionAlgorithm ConvertZORCompressionAlgorithmToCompressionAlgorithm(quint8 Algorithm);
// Commas count as semicolons; the names are trimmed (empty entries are kept, as their position
// matters for the indexed sizes).
void GetNamesList(QStringList& List, const QString& Text);

// The checks a table's advanced definitions must pass before it is created: a name for every field
// (30499), a positive size for string and byte fields (30453), a compression mode of 1..9 for a
// compressed BLOB (20257).
void CheckAdvFieldDefs(const QString& TableName, const TZORAdvFieldDefs& AdvFieldDefs);

// ---- the data-set component ------------------------------------------------------------------------

class TZORCursor;
class TZORDatabase;
class TZORSession;
class TZORStream;
class TZORDataSet;

// Progress of a copy, import or restructure: Sender is the data set being read; setting Continue
// to false stops the operation.
using TZORCopyProgressEvent = std::function<void(TDataSet* Sender, qint32 PercentDone, bool& Continue)>;
using TZORDataSetNotifyEvent = std::function<void(TZORDataSet* Sender)>;

// The key buffers a data set keeps for ranges and key searches.
enum TZORKeyIndex : quint8 { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
constexpr int ZORKeyBufferCount = 6;

// The reasons a data set holds its database open (one bit each).
enum TZORDBFlag : quint8 {
    dbfOpened = 0,
    dbfExecSQL = 2,
    dbfTable = 3,
    dbfFieldList = 4,
    dbfIndexList = 5,
    dbfProvider = 10,
    dbfRepair = 11
};

// Runs the SQL statements that the provider interface hands a data set. The data sets cannot name
// the query component that runs SQL, which is built on them: the SQL layer makes the runner
// (ZORStandardEnvironment), the data set finds it in its session's environment, and where that
// has none, statements are refused with 30064.
class TZORStatementRunner {
public:
    virtual ~TZORStatementRunner() = default;
    // Runs SQL with a copy of Params (when given) on the database Origin names through its
    // database name, session name and in-memory setting; the number of rows affected. Raises
    // what running the statement raises.
    virtual qint32 ExecuteStatement(const TZORDataSet& Origin, const QString& SQL, const TParams* Params) = 0;
};

// The data set over an engine cursor: opening through the session's database, record buffers
// laid out by the cursor (the record, then at the cursor's bookmark offset the record id and a
// flag byte), navigation, bookmarks, editing with the cursor's outcome codes raised as engine
// errors, field values, BLOB streams, filters and searches. Descendants create the cursor.
class TZORDataSet : public TDataSet {
public:
    TZORDataSet();
    ~TZORDataSet() override;

    QString CurrentVersion() const;
    QString DatabaseName() const { return FDatabaseName; }
    // Refused while open or while the database is held; "MEMORY" switches InMemory on.
    void SetDatabaseName(const QString& Value);
    QString SessionName() const { return FSessionName; }
    void SetSessionName(const QString& Value);
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);

    TZORCursor* Handle() const { return FHandle; }
    TZORDatabase* Database() const { return FDatabase; }
    // The database's session when a database is held, else the session named SessionName, else
    // the default session.
    TZORSession* DBSession() const;
    TIndexDefs& IndexDefs() { return FIndexDefs; }
    TZORAdvFieldDefs& AdvFieldDefs() { return FAdvFieldDefs; }
    TZORAdvIndexDefs& AdvIndexDefs() { return FAdvIndexDefs; }
    TZORAdvFieldDefs& RestructureFieldDefs() { return FRestructureFieldDefs; }
    TZORAdvIndexDefs& RestructureIndexDefs() { return FRestructureIndexDefs; }
    qint32 KeySize() const { return FKeySize; }
    qint32 IndexFieldCount() const { return FIndexFieldCount; }
    // How long editing waits for the locks of a multi-user table (copied into every cursor).
    const TZORCursorLockWaits& LockWaits() const { return FLockWaits; }
    void SetLockWaits(const TZORCursorLockWaits& Value) { FLockWaits = Value; }

    // Closes the data set (its database is closing).
    virtual void Disconnect();
    // The database is being destroyed: forget it without touching it again.
    void DatabaseGone(TZORDatabase* Database);
    void SetDBFlag(int Flag, bool Value);
    bool DBFlag(int Flag) const { return (FDBFlags & (1u << Flag)) != 0; }

    // ---- framework operations the engine answers ----
    // Closing while editing or inserting cancels first, so that the record's locks go. Closing
    // also closes a cursor opened ahead that the data set never took over.
    void SetActive(bool Value) override;
    // Opens the data set's cursor before the data set itself, so that records can be appended
    // straight to it before anything reads them; Open then takes that cursor over as if it had
    // made it there.
    TZORCursor* OpenCursorAhead();
    bool BookmarkValid(const TBookmark& Bookmark) override;
    int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    void SetRecNo(int Value) override;
    bool IsSequenced() override { return true; }
    std::unique_ptr<QIODevice> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
    bool GetCurrentRecord(QByteArray& Buffer) override;
    void SetFiltered(bool Value) override;
    void SetFilterOptions(TFilterOptions Value) override;
    void SetOnFilterRecord(const TFilterRecordEvent& Value) override;

    // ---- what the SQL layer uses ----
    // A field of the active record as an engine value; DirectAccess numbers the table's fields,
    // otherwise the visible ones. A BLOB value is read whole (null when empty).
    void GetFieldValue(TZORVariant* Value, qint32 FieldNo, bool DirectAccess);
    // Stores an engine value into a visible field of the active record (BLOBs through a stream).
    void SetFieldValue(TZORVariant* Value, qint32 FieldNo);
    // Copies a field of this data set's active record into a field of DestDataset's.
    void CopyFieldValue(qint32 SrcFieldNo, bool UseDirectFieldAccess, qint32 DestFieldNo, TZORDataSet* DestDataset);
    bool IsDistinctApplied() const;
    // Restricts the visible fields of the open data set to FieldNamesList, named by AliasList.
    void ApplyProjection(const QStringList& FieldNamesList, const QStringList& AliasList);
    // Whether the cursor's visible fields are the ones this data set was opened with.
    bool ShowsVisibleFieldDefs() const;

    // Copies every record of Src into Dest through their fields. Each value or record that cannot
    // be copied adds a line to Log (and, unless IgnoreErrors, its error propagates); a record that
    // cannot be reached is skipped by record number. MatchByObjectID pairs the fields of a table
    // being restructured by their stored ids, so that renamed fields keep their values. True when
    // everything arrived and nobody cancelled.
    bool InternalCopyRecords(TDataSet* Src, TDataSet* Dest, QString& Log, bool& Continue, bool IgnoreErrors,
                             bool MatchByObjectID, const TZORCopyProgressEvent& OnProgress, qint32 MinProgress,
                             qint32 MaxProgress);

    // ---- keys and ranges ----
    // Range values are typed into the fields between SetRangeStart/SetRangeEnd and Post; they
    // take effect with ApplyRange.
    void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
    void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
    void EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
    void EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }
    void ApplyRange();
    void CancelRange();
    void SetRange(const QVariantList& StartValues, const QVariantList& EndValues);
    bool KeyExclusive() const;
    void SetKeyExclusive(bool Value);
    qint32 KeyFieldCount() const;
    void SetKeyFieldCount(qint32 Value);
    void Post() override;
    void Cancel() override;
    // The field object of column Index of the current index.
    TField* IndexFields(qint32 Index) const;
    void SetIndexFields(qint32 Index, TField* Value);

    // ---- provider interface ----
    bool PSIsSQLBased() override { return true; }
    bool PSIsSQLSupported() override { return true; }
    QString PSGetQuoteChar() override { return QStringLiteral("`"); }
    bool PSInTransaction() override;
    void PSStartTransaction() override;
    void PSEndTransaction(bool Commit) override;
    void PSReset() override;
    // Runs the statement through a query of its own on this data set's database; the rows it
    // affected. No records are handed out: the form with a result set leaves it empty.
    int PSExecuteStatement(const QString& ASQL, TParams* AParams) override;
    int PSExecuteStatement(const QString& ASQL, TParams* AParams, std::unique_ptr<TDataSet>& ResultSet);
    bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;
    std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)> OnUpdateRecord;

    // The engine stream behind a field (used by the BLOB stream component); none when the
    // record is gone.
    TZORStream* InternalCreateBlobStream(TField* Field, TBlobStreamMode Mode);
    void CloseBlob(TField* Field) override;

protected:
    TZORCursorLockWaits FLockWaits;
    // ---- what descendants supply ----
    virtual TZORCursor* CreateHandle() { return nullptr; }
    virtual void DestroyHandle();
    virtual void PrepareCursor() {}
    void OpenDatabase();
    void CloseDatabase(TZORDatabase* Database);

    // ---- the framework's contract ----
    QByteArray AllocRecordBuffer() override;
    void FreeRecordBuffer(QByteArray& Buffer) override;
    int GetRecordSize() override;
    void InternalInitRecord(QByteArray& Buffer) override;
    void InitRecord(QByteArray& Buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() override { return FHandle != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    TGetResult GetRecord(QByteArray& Buffer, TGetMode GetMode, bool DoCheck) override;
    void InternalRefresh() override;
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;
    int GetRecordCount() override;
    int GetRecNo() override;
    bool GetCanModify() override { return !FReadOnly; }
    void GetBookmarkData(const QByteArray& Buffer, TBookmark& Data) override;
    void SetBookmarkData(QByteArray& Buffer, const TBookmark& Data) override;
    TBookmarkFlag GetBookmarkFlag(const QByteArray& Buffer) override;
    void SetBookmarkFlag(QByteArray& Buffer, TBookmarkFlag Value) override;
    void InternalGotoBookmark(const TBookmark& Bookmark) override;
    void InternalSetToRecord(QByteArray& Buffer) override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalCancel() override;
    void InternalPost() override;
    void InternalAddRecord(QByteArray& Buffer, bool Append) override;
    void InternalDelete() override;
    bool GetFieldData(TField* Field, QVariant& Value) override;
    bool GetFieldScalar(TField* Field, QByteArray& Buffer, TFieldScalar& Value) override;
    void SetFieldData(TField* Field, const QVariant& Value) override;
    bool FindRecord(bool Restart, bool GoForward) override;
    void SetFilterText(const QString& Value) override;
    bool LocateRecord(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options,
                      bool SyncCursor) override;

    void ActivateFilters();
    void DeactivateFilters();
    void GetIndexInfo();

    // ---- key buffers ----
    QByteArray* GetActiveRecordBuffer() override;
    bool GetIsIndexField(TField* Field) override;
    void AllocKeyBuffers();
    void FreeKeyBuffers();
    void InitKeyBuffer(QByteArray& Buffer);
    void SetKeyBuffer(TZORKeyIndex KeyIndex, bool Clear);
    void PostKeyBuffer(bool Commit);
    // Sets the key buffer KeyIndex to Count key values, SetValue(i) typing the i-th into the
    // index fields; with none the bound is open.
    void FillKeyBuffer(TZORKeyIndex KeyIndex, qint32 Count, const std::function<void(qint32)>& SetValue);
    // Applies the range start and end buffers to the cursor; false when they did not change.
    bool SetCursorRange();
    // True when a range was set; the cursor's range is reset either way.
    bool ResetCursorRange();
    // The trailer after the key values: modified flag, exclusive flag, key field count.
    char* KeyTrailer(QByteArray& Buffer) const;
    // Moves to the first record under a shared table lock when one can be had.
    void WithSharedTableLock(const std::function<void()>& Work);
    std::array<QByteArray, ZORKeyBufferCount> FKeyBuffers;
    QByteArray* FKeyBuffer = nullptr;
    // The cursor's current buffer is Buffer until the guard ends.
    class TCurrentBuffer {
    public:
        TCurrentBuffer(TZORCursor* Cursor, char* Buffer);
        ~TCurrentBuffer();
        TCurrentBuffer(const TCurrentBuffer&) = delete;
        TCurrentBuffer& operator=(const TCurrentBuffer&) = delete;

    private:
        TZORCursor* FCursor;
        char* FSaved;
    };
    // The cursor's position is put back when the guard ends, however the look elsewhere ends.
    class TSavedPosition {
    public:
        explicit TSavedPosition(TZORCursor* Cursor);
        ~TSavedPosition();
        TSavedPosition(const TSavedPosition&) = delete;
        TSavedPosition& operator=(const TSavedPosition&) = delete;

    private:
        TZORCursor* FCursor;
        char* FPosition;
    };
    // Makes the record with that stored id (6 bytes) the cursor's current one.
    void PointCursorAt(const char* RecordId);
    void CheckHandle(int Code) const;
    // The engine's definitions of the open table (visible fields, indexes, constraints).
    TZORFieldDefs FZORFieldDefs;
    // What the opening showed of each visible field: enough to tell whether a projection
    // still shows the same fields, without a copy of every definition.
    struct TShownField {
        QString Name;
        TZORAdvancedFieldType DataType;
        qint32 Size;
        qint32 Offset;
    };
    std::vector<TShownField> FShownFields;
    TZORIndexDefs FZORIndexDefs;
    TZORConstraintDefs FZORConstraintDefs;
    TZORAdvFieldDefs FAdvFieldDefs;
    TZORAdvIndexDefs FAdvIndexDefs;
    TZORAdvFieldDefs FRestructureFieldDefs;
    TZORAdvIndexDefs FRestructureIndexDefs;
    TIndexDefs FIndexDefs;
    TZORCursor* FExternalHandle = nullptr;  // handed over by a projection; not owned
    // The handle was made just now and has read its definitions: the opening need not again.
    bool FHandleDefsFresh = false;
    bool FIgnoreDesignMode = false;
    bool FIsRefreshing = false;

private:
    void ApplyLockWaits();
    void SetCursorDataSet();
    // Asked for every field value read: inline.
    qint32 VisibleFieldNo(TField* Field) const { return Field->FieldNo() - 1; }

    TZORCursor* FHandle = nullptr;  // owned unless it is FExternalHandle
    QString FSessionName;
    QString FDatabaseName;
    bool FInMemory = false;
    bool FReadOnly = false;
    quint16 FDBFlags = 0;
    TZORDatabase* FDatabase = nullptr;
    QByteArray FEditRecordBuffer;
    qint32 FIndexFieldCount = 0;
    std::vector<quint16> FIndexFieldMap;
    qint32 FKeySize = 0;
    // The engine's own scratch buffers, the cursor's buffer between calls.
    char* FScratch = nullptr;
    char* FScratchEdit = nullptr;
    bool FForceFilter = false;
};

// The stream CreateBlobStream hands out: the engine's stream of one BLOB field, seen as a Qt
// device. Writing replaces the value; the value reaches the record buffer when the stream is
// closed or destroyed.
class TZORBLOBStream : public QIODevice {
public:
    // Raises 10106 when Mode writes and the data set is read-only.
    TZORBLOBStream(TField* Field, TBlobStreamMode Mode);
    ~TZORBLOBStream() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 Pos) override;
    void close() override;
    // Size := the current position.
    void Truncate();
    qint64 GetCompressedSize() const;
    bool HasEngineStream() const { return FBLOBStream != nullptr; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char* Data, qint64 Size) override;

private:
    void Detach();

    TField* FField;
    TZORDataSet* FDataSet;
    TZORStream* FBLOBStream = nullptr;  // the cursor's; closed through the data set
};
