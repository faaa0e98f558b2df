#pragma once

// The relational operators a SELECT is evaluated with. Leaves read tables; every inner node
// computes its rows from its child's and copies them into a result table of the engine's
// temporary (or in-memory) database, after which its child is freed and its fields are read from
// that table. A node's fields are field links: a column of a child, of a data set, or an
// expression of the node itself; hidden links are there for clauses that may refer to them.

#include "dbengine/components/ZORDataSet.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/expr/ZORExprServices.h"
#include "dbengine/expr/ZORExpression.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORDatabase;
class TZORTable;
class TZORVariant;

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
    std::vector<TZORSQLSelectItem> Items;
    qint32 ItemCount() const { return qint32(Items.size()); }
    void Append(const QString& TableName, const QString& FieldName);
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
    void First();
    void Next();
    bool GetEof();
    qint64 GetRecordCount();

    // ---- what clauses set ----
    virtual void Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);
    virtual void SetTopRowCount(qint64 FirstRowNo, qint64 TopRowCount);
    virtual void SetResultFields(TZORSelectList& SelectList, bool Distinct);
    void SetIndex(const QString& FieldNames, const QString& DescFieldNames, const QString& CaseInsFieldNames);
    void ApplyDistinct(const QString& FieldNames);
    void SetResultTable(bool InMemory, bool Immediate, const QString& DatabaseName, const QString& TableName);
    bool HasResultTable() const { return !FResultTableName.isEmpty(); }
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
    QString GetFieldName(qint32 FieldNo, bool AsSeenByOrderBy);
    QString GetFieldNameByVisibleNumber(qint32 VisibleNo);
    void AddFieldLink(qint32 ChildFieldNo, bool SkipHidden);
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
    // Makes every field part of the result, for a node whose parent may read any of them.
    void RevealAll() {
        for (auto& l : FFieldLinks) l->IsHidden = false;
    }
    bool DisableTempFiles = false;

protected:
    void DoMaterialize();
    void CreateTableForMaterialize();
    void FillTableForMaterialize();
    void FinalizeMaterialize();
    void CheckFieldNo(qint32 FieldNo, int Code) const;
    // Every visible column of the current row, as the result table's field types want them.
    bool FilterAccepts();

    bool FIsRootAO = false;
    bool FIsAOTable = false;
    bool FIsMaterialized = true;
    std::unique_ptr<TZORAOBase> FLeftAO;
    std::unique_ptr<TZORTable> FResultDataset;
    bool FResultIsTemporary = false;
    std::vector<std::unique_ptr<TZORFieldLink>> FFieldLinks;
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
    // another file, kept as long as the leaf.
    TZORAOTable(const QString& TableName, std::unique_ptr<TZORTable> Table, std::unique_ptr<TZORDatabase> Database,
                const QString& Alias);
    ~TZORAOTable() override;

    void Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;
    void SetResultFields(TZORSelectList& SelectList, bool Distinct) override;
    qint32 FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                       std::vector<qint32>* ColumnNumbers, bool DoNotReveal, bool Reveal) override;
    bool OpenTables() override;
    bool LockTables() override;
    void UnlockTables() override;
    bool TableLocked = false;

private:
    std::unique_ptr<TZORDatabase> FDatabase;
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
};

// Keeps the rows FirstRowNo .. FirstRowNo + TopRowCount - 1 of its child.
class TZORAOSQLTopRowCount : public TZORAOBase {
public:
    explicit TZORAOSQLTopRowCount(std::unique_ptr<TZORAOBase> Child);
    void InternalFirst() override { FLeftAO->First(); }
    void InternalNext() override { FLeftAO->Next(); }
    bool InternalGetEof() override { return FLeftAO->GetEof(); }
    qint64 InternalGetRecordCount() override { return FLeftAO->GetRecordCount(); }
    void SetTopRowCount(qint64 FirstRowNo, qint64 TopRowCount) override;
};

// Splits a ";"-separated list of names.
QStringList ZORFillFieldNames(const QString& Text);
