#pragma once

// The relational operators a SELECT is evaluated with. Leaves read tables; every inner node
// computes its rows from its child's and copies them into a result table of the engine's
// temporary (or in-memory) database, after which its child is freed and its fields are read from
// that table. A node's fields are field links: a column of a child, of a data set, or an
// expression of the node itself; hidden links are there for clauses that may refer to them.

#include "dbengine/components/ZORDataSet.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORBaseTypes.h"
#include "dbengine/expr/ZORExprServices.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORRowWalk.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORCompiledFilter;
class TZORDatabase;
class TZORRecordWalkTest;
class TZORTable;
class TZORVariant;
struct TZORRowField;

// One item of a select list (also of GROUP BY and join-field lists).
struct TZORSQLSelectItem {
    QString TableName;
    QString FieldName;
    QString Pseudonym;
    bool AllFields = false;  // "*" or "table.*"
    bool IsExpression = false;
    bool IsDuplicatedField = false;
    std::unique_ptr<TZORExpression> ValueExpr;  // nil for a plain field
};
using TZORSelectList = std::vector<TZORSQLSelectItem>;

class TZORFields {
public:
    const std::vector<TZORSQLSelectItem>& Items() const { return FItems; }
    qint32 ItemCount() const { return qint32(FItems.size()); }
    void Append(const QString& TableName, const QString& FieldName);

private:
    std::vector<TZORSQLSelectItem> FItems;
};

struct TZORFieldLink {
    QString FieldName;
    QString DisplayName;
    TZORAdvancedFieldType FieldType = aftUnknown;
    qint32 Precision = 0;
    qint32 FieldSize = 0;
    TCompressionAlgorithm BLOBCompressionAlgorithm = caNone;
    quint8 BLOBCompressionMode = 0;
    qint32 BLOBBlockSize = ZORDefaultBLOBBlockSize;
    class TZORAOBase* AO = nullptr;  // the child the value comes from
    TZORDataSet* Dataset = nullptr;  // or the data set that holds it
    qint32 FieldNo = -1;
    bool IsHidden = false;
    bool IsExpression = false;
    bool IsAggregate = false;
    std::unique_ptr<TZORExpression> Expr;
};

// What a parent needs to read a child's rows once in the child's sort order while the child
// leaves them unsorted: the fields the order compares, how, and what decides between equal keys
// (the stored record's position for a table, the order the rows arrive in otherwise, as the
// index over a freshly filled result table would decide).
struct TZORSortedStream {
    std::vector<qint32> KeyLinks;
    std::vector<TZORBaseFieldType> KeyTypes;
    std::vector<bool> Descending;
    std::vector<bool> CaseInsensitive;
    bool TiesByRecordID = false;
};

class TZORAOBase : public TZORAO {
public:
    // Session: where the node's result table lives.
    TZORAOBase(std::unique_ptr<TZORAOBase> Left, const QString& Alias, const QString& Name, const QString& Session);
    ~TZORAOBase() override;
    TZORAOBase(const TZORAOBase&) = delete;
    TZORAOBase& operator=(const TZORAOBase&) = delete;

    // ---- iteration ----
    virtual void InternalFirst() {}
    virtual void InternalNext() {}
    virtual bool InternalGetEof() { return false; }
    virtual qint64 InternalGetRecordCount();
    virtual void First();
    virtual void Next();
    virtual bool GetEof();
    qint64 GetRecordCount();
    // Whether the current row passes the node's own filter (a node that is read without being
    // materialised leaves its filter to its reader).
    virtual bool FilterAccepts();
    // Tells a node that its reader goes through its rows once, from the first to the last, and
    // needs nothing else of it meanwhile; a table leaf then reads its cursor directly.
    virtual void SetReadOnce() {}
    // Executes the node so that its parent can read its rows once without the node sorting or
    // materialising them, and says how to order them as the node's sort order would; false (and
    // nothing done) when the node cannot be read that way.
    virtual bool ExecuteForSortedStream(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor, TZORSortedStream& Stream);
    // The position of the current row's stored record, for a node that reads a table.
    virtual bool CurrentRecordID(TZORPageItemID& RecordID);
    // Moves on, in the node's order, to the first row whose fields KeyLinks are not below Key (or
    // past the last row), through an index that orders the rows by those fields; Key lies above
    // the current row's key. False, with the node where it was, when the node cannot find the row
    // that way: its reader then steps on row by row.
    virtual bool SeekKey(const std::vector<qint32>& KeyLinks, const std::vector<std::unique_ptr<TZORVariant>>& Key);
    // The number of rows, counted no further than Limit (so at most Limit): a node whose count
    // costs a walk through its rows stops early. An executed node only.
    virtual qint64 CountRowsUpTo(qint64 Limit);
    // A number the node's rows never exceed, known without counting them.
    virtual qint64 RowCountBound() { return GetRecordCount(); }

    // ---- what clauses set ----
    virtual void Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);
    virtual void SetTopRowCount(qint64 FirstRowNo, qint64 TopRowCount);
    virtual void SetResultFields(TZORSelectList& SelectList, bool Distinct);
    void SetIndex(const QString& FieldNames, const QString& DescFieldNames, const QString& CaseInsFieldNames);
    void ApplyDistinct(const QString& FieldNames);
    void SetResultTable(bool InMemory, bool Immediate, const QString& DatabaseName, const QString& TableName);
    bool HasResultTable() const { return !FResultTableName.isEmpty(); }
    // Tells the statement's root that its result is read only through its table's cursor, by
    // the query that runs the statement: the table's own data set need not open.
    void SetResultReadThroughCursor() { FResultReadThroughCursor = true; }
    void SetFieldNames();

    // ---- fields ----
    qint32 FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                       std::vector<qint32>* ColumnNumbers, bool DoNotReveal, bool Reveal) override;
    QString GetFieldNameByColumnNo(qint32 ColumnNo) override;
    qint32 GetFieldNoByVisibleNumber(qint32 VisibleNo) override;
    void GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool Unused) override;
    TZORAdvancedFieldType GetFieldType(qint32 ColumnNo) override;
    qint32 GetFieldSize(qint32 ColumnNo) override;
    qint32 GetFieldPrecision(qint32 ColumnNo) override;
    void SetFilter(std::unique_ptr<TZORExpression> Filter) override;
    // The same as SetFilter for each of Filters in turn, in time linear in their conditions.
    void SetFilters(std::vector<std::unique_ptr<TZORExpression>> Filters);
    QString GetFieldName(qint32 FieldNo, bool AsSeenByOrderBy);
    QString GetFieldNameByVisibleNumber(qint32 VisibleNo);
    // A link to field ChildFieldNo of Child (the left child when none is given).
    void AddFieldLink(qint32 ChildFieldNo, bool SkipHidden, TZORAOBase* Child = nullptr);
    // A node over one child starts from the child's chosen result columns, or from all of them
    // (with SkipHidden for each) when the child chose none.
    void LinkChildColumns(bool SkipHidden);
    qint32 FieldCount() const { return qint32(FFieldLinks.size()); }
    const TZORFieldLink& Link(qint32 No) const { return *FFieldLinks[size_t(No)]; }

    // ---- tables ----
    virtual bool OpenTables();
    virtual bool LockTables();
    virtual void UnlockTables();
    // The outer query's operator and cursor, for a subquery's references to the outer row.
    void SetParents(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);

    bool IsAOTable() const { return FIsAOTable; }
    bool HasSetResultFields() const { return FHasSetResultFields; }
    const std::vector<qint32>& ResultColumns() const { return FResultFieldsOrder; }
    bool HasSortOrder() const { return !FResultIndexFieldsList.isEmpty(); }
    bool DistinctApplied() const { return FDistinctApplied; }
    TZORTable* ResultDataset() const { return FResultDataset.get(); }
    TZORAOBase* Left() const { return FLeftAO.get(); }
    QString TableName() const { return FTableName; }
    QString TableAlias() const { return FTableAlias; }
    void SetTableAlias(const QString& Value) { FTableAlias = Value; }
    QString SessionName() const { return FSessionName; }
    bool HasFilter() const { return FFilterExpr && !FFilterExpr->IsEmpty(); }
    TZORExpression* FilterExpression() const { return FFilterExpr.get(); }
    bool HasTopRowCount() const { return FTopRowCount >= 0 || FFirstRowNo > 1; }
    // Makes every field part of the result, for a node whose parent may read any of them.
    void RevealAll() {
        for (auto& l : FFieldLinks) l->IsHidden = false;
    }
    bool DisableTempFiles() const { return FDisableTempFiles; }

protected:
    bool FDisableTempFiles = false;

    void DoMaterialize();
    void CreateTableForMaterialize();
    void FillTableForMaterialize();
    // One row of the result table: Values in the stored links' order.
    void AppendStoredValues(const std::vector<std::unique_ptr<TZORVariant>>& Values);
    // The current row as a record that holds stored fields as the result table stores them:
    // Record, and for each stored field its place there (Size 0 for a field to be read as a
    // value instead); nil when the row is read field by field. Asked only while rows go to the
    // result table's cursor as records.
    virtual const std::vector<TZORRowField>* CurrentRowRecord(const char*& Record);
    // One row of the result table: the fields From places copied from Record byte for byte as
    // reading and storing each as a value would set them, the others read into Values.
    void AppendCopiedRecord(const char* Record, const std::vector<TZORRowField>& From,
                            const std::vector<std::unique_ptr<TZORVariant>>& Values);
    // The current row written to the result table from the records its fields come from, when
    // the node's rows are made of records it can point at; false, with nothing written, when
    // the row is to be read field by field. Asked only while rows go to the result table's
    // cursor as records.
    virtual bool AppendCurrentRowFromRecords(const std::vector<std::unique_ptr<TZORVariant>>& Values);
    // The same as AppendCopiedRecord for fields of several records: field k is copied from
    // Records[k], or read as a value into Values when Records[k] is nil or From[k] has Size 0.
    void AppendCopiedFields(const std::vector<const char*>& Records, const std::vector<TZORRowField>& From,
                            const std::vector<std::unique_ptr<TZORVariant>>& Values);
    // Where the result table's record holds each stored field; empty unless rows go to its
    // cursor as records.
    const std::vector<TZORRowField>& AppendPlaces() const { return FAppendPlaces; }
    // Whether rows may go to the result table's cursor as records, past the data set's editing
    // states (no field needs a BLOB stream and no one else watches the table).
    void ChooseDirectAppend();
    // A new record for the result table's cursor, laid out as the data set's append lays one
    // out; PostAppendRecord writes it.
    char* StartAppendRecord();
    void PostAppendRecord();
    // Posts the records a cursor that inserts in batches was given but has not yet taken.
    void FlushAppendRecords();
    // DISTINCT over a table leaf's fields: the first record of each value found in one walk over
    // the stored records and only those read whole; false, with nothing done, when the node's
    // rows are not the leaf's in the leaf's order or a distinct field is not a plain table field.
    bool FillDistinctFromStoredRecords();
    void FinalizeMaterialize();
    // After materialising: the links read the result table (StoredAt: each link's field there,
    // -1 for one not stored) and the child and the node's own filter go.
    void ForgetInputs(const std::vector<qint32>& StoredAt, TZORTable* Result);
    void CheckFieldNo(qint32 FieldNo, int Code) const;
    // The result table's field number of a link; -1 when the link is not stored.
    qint32 StoredPosition(qint32 LinkNo) const;
    // Whether the node's own iteration reads its child once in order (so the child may stream).
    virtual bool ReadsChildOnce() const { return false; }
    // The sort order's fields as links of this node: the first visible link that has the name as
    // field or display name, as the index over the result table would find them.
    void FillSortedStream(TZORSortedStream& Stream, bool StoredTypes);

    bool FIsRootAO = false;
    bool FIsAOTable = false;
    bool FIsMaterialized = true;
    // Set while DoMaterialize fills the result table from the node's own rows: the table's data
    // set may then open once the rows are in.
    bool FOpenAfterFilling = false;
    std::unique_ptr<TZORAOBase> FLeftAO;
    std::unique_ptr<TZORTable> FResultDataset;
    bool FResultIsTemporary = false;
    std::vector<std::unique_ptr<TZORFieldLink>> FFieldLinks;
    // The links the result table stores, in its field order, and the names it stores them under.
    std::vector<qint32> FStoredLinks;
    QStringList FStoredNames;
    // The record a row is built in when rows are written straight to the cursor; empty otherwise.
    std::vector<char> FAppendRecord;
    // A cursor that inserts in batches is given the records of FAppendRecord's slots together:
    // the size of one, how many are laid out, and a new record as the cursor lays it out.
    qint32 FAppendRecordSize = 0;
    qint32 FAppendPending = 0;
    qint32 FAppendSlots = 1;
    // The slots laid out before the first row: the buffer doubles from there up to FAppendSlots.
    static constexpr qint32 FirstAppendSlots = 16;
    std::vector<char> FAppendTemplate;
    std::vector<TZORRowField> FAppendPlaces;
    std::vector<qint32> FResultFieldsOrder;
    bool FHasSetResultFields = false;
    std::unique_ptr<TZORExpression> FFilterExpr;
    TZORAO* FParentQueryAO = nullptr;
    TZORExprCursor* FParentCursor = nullptr;
    qint64 FTopRowCount = -1;
    qint64 FFirstRowNo = -1;
    bool FDistinctApplied = false;
    QStringList FDistinctFields;
    std::vector<qint32> FDistinctFieldsMap;
    QStringList FResultIndexFieldsList;
    QStringList FResultIndexAscDescFieldsList;
    QStringList FResultIndexCaseInsFieldsList;
    QString FResultTableName;
    QString FResultDatabaseName;
    bool FResultInMemory = false;
    bool FResultImmediate = false;
    bool FResultReadThroughCursor = false;
    QString FTableName;
    QString FTableAlias;
    QString FSessionName;
};

// The leaf over one table component. Its result is the table itself: a filter pushed down becomes
// the cursor's SQL filter (so an index can answer it), an order becomes the current index, and the
// select list a projection.
class TZORAOTable : public TZORAOBase {
public:
    // The table is opened here (10303 on failure). Database: the component opened for a table of
    // another file, kept as long as the leaf. CursorOnly: the leaf is the whole statement and its
    // rows are read through the table's cursor alone, by a query that opens its own data set over
    // that cursor; the table's data set is then not opened (its opening's first read still is
    // made, so that a table that cannot be read fails here alike), and the leaf takes no order or
    // distinct view of its own.
    TZORAOTable(const QString& TableName, std::unique_ptr<TZORTable> Table, std::unique_ptr<TZORDatabase> Database,
                const QString& Alias, bool CursorOnly = false);
    ~TZORAOTable() override;

    void Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;
    void SetResultFields(TZORSelectList& SelectList, bool Distinct) override;
    qint32 FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                       std::vector<qint32>* ColumnNumbers, bool DoNotReveal, bool Reveal) override;
    bool OpenTables() override;
    bool LockTables() override;
    void UnlockTables() override;
    void First() override;
    void Next() override;
    bool GetEof() override;
    void GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool Unused) override;
    // The table's cursor applies the leaf's filter itself.
    bool FilterAccepts() override { return true; }
    void SetReadOnce() override { FReadOnce = true; }
    bool ExecuteForSortedStream(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor, TZORSortedStream& Stream) override;
    bool CurrentRecordID(TZORPageItemID& RecordID) override;
    bool SeekKey(const std::vector<qint32>& KeyLinks, const std::vector<std::unique_ptr<TZORVariant>>& Key) override;
    qint64 CountRowsUpTo(qint64 Limit) override;
    qint64 RowCountBound() override;
    bool TableLocked = false;

    // ---- reading stored records directly (a leaf read once, without a filter or an order) ----
    // Where the table field of link LinkNo lies in a record; false for a field a record does not
    // hold whole (a BLOB) or a link that is no table field.
    bool RowField(qint32 LinkNo, TZORRowField& Field) const;
    // The fields a walk orders by to give Stream's order, in Keys; false when one of them does
    // not lie whole in the record or ties are not broken by the record's position.
    bool SortedStreamKeys(const TZORSortedStream& Stream, std::vector<TZORRowField>& Keys) const;
    // Shows every record of the table to Test in physical order (the order the leaf's own reading
    // gives); false, with nothing shown, when the leaf is not read that way or the table cannot be
    // read now.
    bool WalkStoredRecords(TZORRecordWalkTest& Test);
    // Makes the stored record the leaf's current row, as reading up to it would.
    void ReadStoredRecord(const TZORPageItemID& RecordID);
    // The current row's record as read once (the layout RowField describes); nil when the leaf is
    // not read that way or is past its last row.
    const char* ScanRecord() const { return FScanBuffer && !FScanEof ? FScanBuffer : nullptr; }
    // The current row's record in the layout RowField describes, wherever the leaf reads it: the
    // record read once, or the data set's current record; nil where reading a field would give
    // null for having no row.
    const char* CurrentRecord() { return FScanBuffer ? ScanRecord() : DataSetRecord(); }
    // Read once by a reader that asks nothing of the leaf but its rows from the first to the last:
    // the records come in batches, each taken in one walk under one lock, where the table allows.
    void SetReadInBatches() { FReadInBatches = true; }

    // ---- the rows of the current index gathered by one walk (a join's input counted whole) ----
    // Gathers the rows the leaf gives through its current index, an index on the fields KeyLinks,
    // by one walk over the stored records that checks the leaf's filter on each, and from then on
    // gives those rows in the index's order. False, with nothing done, when the cursor's search
    // answers the filter through an index (which reads fewer records) or the rows cannot be
    // gathered that way.
    bool GatherRowsInKeyOrder(const std::vector<qint32>& KeyLinks);
    // Back to reading the rows through the cursor.
    void DropGatheredRows();
    // Whether the leaf's filter was left to the join's first read and is asked from the record's
    // bytes alone: it then takes the same rows however often they are read.
    bool FilterCannotFail() const { return FFilterCannotFail; }
    // Whether reading any of the leaf's rows, in any order, can raise no error of its filter.
    bool ReadsWithoutFailing() const { return !HasFilter() || FFilterCannotFail || (FOwnFilter && FOwnCompiled); }
    bool HasGatheredRows() const { return FGathering; }
    qint64 GatheredRowCount() const { return qint64(FGathered.size()); }
    // Steps through the cursor in a buffer of its own from now on, as a leaf read once does, and
    // is taken back to a row by its record's position (ReadStoredRecord) instead of through the
    // data set; false, with nothing changed, when the leaf cannot be read that way.
    bool StepThroughCursor();
    // Set by a join before it executes the leaf: the join reads the leaf from its first row
    // itself, so the leaf's filter is set without a first read where that read could raise no
    // error of the filter's (see Execute).
    void LeaveFirstReadToParent() { FFirstReadByParent = true; }

private:
    // The data set's current record, for CurrentRecord.
    const char* DataSetRecord();
    // The first record read through the cursor, as a data set's opening or First reads it (10026
    // when it cannot be read), into the buffer that stands for the data set's own current buffer.
    void ReadFirstThroughCursor();
    bool FCursorOnly = false;
    bool FFirstReadByParent = false;
    // The filter was left unread for the join and is asked from the record's bytes alone.
    bool FFilterCannotFail = false;
    // The cursor's current buffer while no data set reads it: the leaf's, freed with the leaf.
    char* FCursorBuffer = nullptr;
    // Read once: the rows come straight from the table's cursor into a buffer of our own, which
    // stays the cursor's current buffer until the leaf is freed (so that filters and subqueries
    // that read the cursor see the row being read).
    void EndScan();
    // Steps on from a row the leaf's own filter rejects to the next one it keeps.
    void SkipRejectedRows();
    // Whether the rows can come in batches: a plain read in physical order of a table without
    // BLOB fields, as WalkStoredRecords reads it.
    bool CanReadInBatches() const;
    // The next batch of records, those after After (from the first without it); false when the
    // table cannot be read now.
    bool FillBatch(const TZORPageItemID* After);
    // Makes the batch's current record the leaf's row, as reading it from the cursor would.
    void ShowBatchRow();

    std::unique_ptr<TZORDatabase> FDatabase;
    bool FReadOnce = false;
    bool FReadInBatches = false;
    bool FBatching = false;
    bool FBatchEnd = false;  // the last batch holds the table's last record
    std::vector<char> FBatch;
    std::vector<TZORPageItemID> FBatchIDs;
    size_t FBatchPos = 0;
    char* FWalkBuffer = nullptr;
    char* FScanBuffer = nullptr;
    char* FSavedBuffer = nullptr;
    bool FScanEof = true;
    bool FGathering = false;
    bool FCursorSteps = false;
    // The filter checked on the rows the steps reach, taken off the cursor; nil when the cursor
    // checks its own.
    TZORExpression* FOwnFilter = nullptr;
    std::unique_ptr<TZORCompiledFilter> FOwnCompiled;  // the same asked from the record's bytes
    std::vector<TZORPageItemID> FGathered;
    size_t FGatheredAt = 0;
    // What SeekKey finds out from the cursor's index and the key's links alone, kept for the
    // searches after the first one through the same index: the fields the key is written into
    // (the longest leading part the index takes as it is, before any value is asked) and the
    // key buffer the searches reuse.
    struct TSeekPlan {
        bool Made = false;
        qint32 IndexID = -1;
        std::vector<qint32> KeyLinks;
        std::vector<qint32> FieldNos;
        std::vector<TZORBaseFieldType> Types;
        std::vector<char> Key;
    };
    void MakeSeekPlan(const std::vector<qint32>& KeyLinks);
    TSeekPlan FSeekPlan;
};

// Computes select-list expressions over its child's rows.
class TZORAOTableExpr : public TZORAOBase {
public:
    explicit TZORAOTableExpr(std::unique_ptr<TZORAOBase> Child);
    void InternalFirst() override { FLeftAO->First(); }
    void InternalNext() override { FLeftAO->Next(); }
    bool InternalGetEof() override { return FLeftAO->GetEof(); }
    qint64 InternalGetRecordCount() override { return FLeftAO->GetRecordCount(); }
    void SetTopRowCount(qint64 FirstRowNo, qint64 TopRowCount) override;
    bool ExecuteForSortedStream(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor, TZORSortedStream& Stream) override;

protected:
    bool ReadsChildOnce() const override { return true; }
};

// Keeps the rows FirstRowNo .. FirstRowNo + TopRowCount - 1 of its child.
// Over a sorted child it keeps only the rows it returns, in a bounded selection over the child's
// unsorted rows, instead of having all of them sorted first.
class TZORAOSQLTopRowCount : public TZORAOBase {
public:
    explicit TZORAOSQLTopRowCount(std::unique_ptr<TZORAOBase> Child);
    void InternalFirst() override { FLeftAO->First(); }
    void InternalNext() override { FLeftAO->Next(); }
    bool InternalGetEof() override { return FLeftAO->GetEof(); }
    qint64 InternalGetRecordCount() override { return FLeftAO->GetRecordCount(); }
    void SetTopRowCount(qint64 FirstRowNo, qint64 TopRowCount) override;
    void Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;

    // The most rows the bounded selection keeps in memory; a larger TOP sorts the whole child.
    static constexpr qint64 MaxSelectedRows = 100000;

protected:
    bool ReadsChildOnce() const override { return true; }

private:
    void FillFromSortedStream(const TZORSortedStream& Stream);
    // The same selection over a table leaf's stored records, reading whole only the rows kept;
    // false, with nothing done, when a key is not a plain table field or the leaf cannot be walked.
    bool FillFromStoredRecords(const TZORSortedStream& Stream);
};

// Splits a ";"-separated list of names.
QStringList ZORFillFieldNames(const QString& Text);
