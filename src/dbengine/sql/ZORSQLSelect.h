#pragma once

// SELECT: the parser of one query specification, the building of its operator tree and its
// execution (INTO included), and the query expression the dispatch creates for SELECT and "(".

#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORSQLProcessor.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORTable;

enum TZORTableType : quint8 { attTable, attJoinedTable, attSubQuery };

// One FROM item.
struct TZORTableReference {
    TZORTableType TableType = attTable;
    QString DatabaseName;  // a database file name
    QString TableName;
    QString Pseudonym;
    QString Password;
    bool InMemory = false;
};

struct TZOROrderBySpec {
    QString TableName;
    QString ColumnName;
    bool Descending = false;
};

class TZORSQLCursorCommand : public TZORSQLCommand {
public:
    using TZORSQLCommand::TZORSQLCommand;
    ~TZORSQLCursorCommand() override;

    void ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO, bool* ReadOnly,
                 bool RequestLive) override;
    TZORCursor* GetResultCursor() override;
    TZORTable* GetResultDataset() override;
    virtual bool AllConditionsApplied() = 0;
    virtual std::unique_ptr<TZORAOBase> BuildAOTree(TZORQuery* Query, bool RequestLive, bool AllowUnapplied,
                                                    TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO) = 0;
    void ParseOrderByClause();
    void ApplyOrderBy(TZORAOBase* Root);
    TZORAOBase* Root() const { return RootAO.get(); }

    QString IntoDatabase;
    QString IntoTable;
    bool IntoImmediate = false;
    std::vector<TZOROrderBySpec> OrderBySpecs;
    TZORQuery* ResultDataset = nullptr;

protected:
    void ParseSortSpecification();
    void FreeTree();

    std::unique_ptr<TZORAOBase> RootAO;
};

class TZORSQLSelect : public TZORSQLCursorCommand {
public:
    using TZORSQLCursorCommand::TZORSQLCursorCommand;

    void Parse() override;
    bool AllConditionsApplied() override;
    std::unique_ptr<TZORAOBase> BuildAOTree(TZORQuery* Query, bool RequestLive, bool AllowUnapplied,
                                            TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO) override;

    bool Distinct = false;
    qint64 TopRowCount = -1;
    qint64 FirstRowNo = -1;
    bool AllFields = false;
    TZORSelectList SelectList;
    std::vector<TZORTableReference> FromTables;
    std::unique_ptr<TZORExpression> SearchCondition;

private:
    void ParseSelectList();
    void ParseSelectItem();
    void ParseInto();
    void ParseFrom();
    void ParseTableReference(bool First);
    qint64 ParseInteger(int Code);
    void PushConditions(TZORAOBase* Root, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);

    // The select list as the WHERE clause's alias replacement reads it.
    std::vector<TZORSelectListItem> SelectListForPseudonyms() const;
};

// The query expression: one SELECT, possibly in parentheses.
class TZORSQLUnion : public TZORSQLCursorCommand {
public:
    using TZORSQLCursorCommand::TZORSQLCursorCommand;

    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO, bool* ReadOnly,
                 bool RequestLive) override;
    TZORCursor* GetResultCursor() override;
    TZORTable* GetResultDataset() override;
    bool AllConditionsApplied() override;
    std::unique_ptr<TZORAOBase> BuildAOTree(TZORQuery* Query, bool RequestLive, bool AllowUnapplied,
                                            TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO) override;
    TZORSQLSelect* Select() const { return FSelect.get(); }

private:
    std::unique_ptr<TZORSQLSelect> FSelect;
};

// Raises the error of a statement or clause this engine does not run yet, at Token.
[[noreturn]] void ZORRaiseNotSupported(const TToken& Token, const QString& What);
