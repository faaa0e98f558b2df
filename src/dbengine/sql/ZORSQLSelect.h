#pragma once

// SELECT: the parser of one query specification, the building of its operator tree and its
// execution (INTO included), and the query expression the dispatch creates for SELECT and "(".

#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORRelationalAlgebraJoin.h"
#include "dbengine/sql/ZORSQLProcessor.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

class TZORTable;
class TZORSQLUnion;
struct TZORSQLWaits;

enum TZORTableType : quint8 { attTable, attJoinedTable, attSubQuery };

// One FROM item.
struct TZORTableReference {
    TZORTableType TableType = attTable;
    QString DatabaseName;  // a database file name
    QString TableName;
    QString Pseudonym;
    QString Password;
    bool InMemory = false;

    // A joined table: its two sides, the kind of join, ON or USING.
    std::unique_ptr<TZORTableReference> LeftTable, RightTable;
    TZORJoinType JoinType = ajtInner;
    bool NaturalJoin = false;
    QStringList UsingFields;
    std::unique_ptr<TZORExpression> SearchCondition;
    // A subquery: its query expression (shared only so that this header needs no definition).
    std::shared_ptr<TZORSQLUnion> SubQuery;

    // The reference becomes the left side of a join with Right.
    void MakeJoin(std::unique_ptr<TZORTableReference> Right, TZORJoinType Type, std::unique_ptr<TZORExpression> On,
                  const QStringList& Using, bool Natural);
};

// Locks the opened tables of Root for reading, all at once, as often and as far apart as Waits'
// SELECT figures say; a failed try lets go of what it took. Raises 20225 when the tables cannot
// be had in time or the user aborted the wait, 20226 when the locks of a try cannot be let go.
void ZORSQLLockTablesForReading(TZORAOBase* Root, const TZORSQLWaits& Waits);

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
    const QString& IntoTable() const { return FIntoTable; }
    bool IntoImmediate = false;
    // Hands the parsed ORDER BY over, leaving none here.
    std::vector<TZOROrderBySpec> TakeOrderBySpecs() { return std::exchange(FOrderBySpecs, {}); }
    void AddOrderBySpecs(const std::vector<TZOROrderBySpec>& Specs) {
        FOrderBySpecs.insert(FOrderBySpecs.end(), Specs.begin(), Specs.end());
    }
    TZORQuery* ResultDataset = nullptr;
    // Set by the processor for the statement whose result a query reads through the result's
    // cursor alone: nothing else reads the result table's data set then.
    bool ResultReadThroughCursor = false;

protected:
    void ParseSortSpecification();
    void FreeTree();

    QString FIntoTable;
    std::vector<TZOROrderBySpec> FOrderBySpecs;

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
    const TZORSelectList& SelectList() const { return FSelectList; }
    const std::vector<TZORTableReference>& FromTables() const { return FFromTables; }
    TZORExpression* SearchCondition() const { return FSearchCondition.get(); }
    TZORExpression* HavingCondition() const { return FHavingCondition.get(); }
    TZORFields GroupByFields;

private:
    bool FAllFields = false;
    TZORSelectList FSelectList;
    std::vector<TZORTableReference> FFromTables;
    std::unique_ptr<TZORExpression> FSearchCondition;
    std::unique_ptr<TZORExpression> FHavingCondition;

    // Joins, FROM lists, FROM subqueries and grouping (ZORSQLSelectTree.cpp).
    bool NeedsExtendedTree() const;
    std::unique_ptr<TZORAOBase> BuildExtendedAOTree(TZORQuery* Query, bool RequestLive, bool AllowUnapplied,
                                                    TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO);
    std::unique_ptr<TZORAOBase> CreateAO(TZORTableReference& Ref, TZORQuery* Query, bool AllowUnapplied,
                                         TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO);
    std::unique_ptr<TZORAOBase> CreateJoinedTableAO(TZORTableReference& Ref, TZORQuery* Query, bool AllowUnapplied,
                                                    TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO);
    std::unique_ptr<TZORAOBase> BuildMultiTablesTree(TZORQuery* Query, bool AllowUnapplied,
                                                     TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO);
    void PushConditionsIntoTree(TZORExpression* Condition, TZORAOBase* Root, TZORAO* ParentQueryAO,
                                TZORExprCursor* ParentCursor, bool AllowAggregates);
    std::unique_ptr<TZORTableReference> ReadTableReference(bool First);
    std::unique_ptr<TZORTableReference> ReadParenthesisedReference(int Code);
    void ParseJoins(std::unique_ptr<TZORTableReference>& Ref);
    void ParseGroupByAndHaving();
    bool FSubqueryHasNotAppliedConditions = false;
    // Roots of FROM subqueries: outer conditions stay above them.
    std::vector<TZORAOBase*> FOpaqueNodes;

    void ParseSelectList();
    void ParseSelectItem();
    // The current token names a column standing alone as a select item, not seen before: the
    // tokens it takes (1, or 3 with its table and the dot), or 0.
    qint32 LoneColumnTokens() const;
    void ParseInto();
    void ParseFrom();
    void ParseTableReference(bool First);
    qint64 ParseInteger(int Code);
    void PushConditions(TZORAOBase* Root, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);

    // The select list as the WHERE clause's alias replacement reads it.
    std::vector<TZORSelectListItem> SelectListForPseudonyms() const;
};

enum TZORQueryExprType : quint8 { qetSelect, qetUnion, qetExcept, qetIntersect };

// One node of a query expression: a SELECT, or a set operation over two nodes.
struct TZORQueryExprNode {
    TZORQueryExprType NodeType = qetSelect;
    std::unique_ptr<TZORQueryExprNode> Left, Right;
    std::unique_ptr<TZORSQLSelect> SelectCommand;
    bool All = false;
    bool Corresponding = false;
    bool HasCorrespondingFields = false;  // CORRESPONDING BY (...)
    QStringList CorrespondingFields;

    bool AllConditionsApplied() const;
    bool HasInto() const;
};

// The query expression: SELECTs combined with UNION, INTERSECT and EXCEPT (MINUS), each with
// optional ALL and CORRESPONDING, parenthesised freely (ZORSQLUnion.cpp).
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
    // The SELECT of an expression that is a single one; nil for a set operation.
    TZORSQLSelect* Select() const;

private:
    std::unique_ptr<TZORQueryExprNode> ParseQueryExpression();
    std::unique_ptr<TZORQueryExprNode> ParseTerm();
    std::unique_ptr<TZORQueryExprNode> ParsePrimary();
    // ALL and CORRESPONDING [BY (...)] after a set operator, into Node.
    void ParseSetQuantifiers(TZORQueryExprNode& Node);
    std::unique_ptr<TZORAOBase> BuildAO(TZORQueryExprNode& Node, TZORQuery* Query, bool AllowUnapplied,
                                        TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO);

    std::unique_ptr<TZORQueryExprNode> FRootNode;
};

// Raises the error of a statement or clause this engine does not run yet, at Token.
[[noreturn]] void ZORRaiseNotSupported(const TToken& Token, const QString& What);
