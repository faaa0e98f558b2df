#pragma once

// The two nodes that tie expressions to the SQL processor: aggregates, fed row by row by the
// grouping operator (Init at the start of a group, Accumulate per row, GetDataValue at its end),
// and subqueries, whose statement the SQL processor parses and runs while the node checks the
// result's shape and answers the scalar, row, IN, EXISTS and ALL/ANY questions from it.

#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExprServices.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// SUM, AVG, MIN, MAX, COUNT (one child, the argument) and COUNT(*) (no child).
class TZORExprNodeAggregated : public TZORExprNode {
public:
    TZORExprNodeAggregated(TZORDataOperator Operator, TZORExprNode* Argument = nullptr, bool Distinct = false);

    TZORVariant* GetDataValue() override;
    bool IsAggregated() override { return true; }
    bool IsAggregatedCountAll() override { return Operator == doCOUNTALL; }
    void Init() override;
    void Accumulate() override;
    void SetCountAll(qint64 RecordCount) override;
    TZORAdvancedFieldType GetDataType() override;
    qint32 GetDataSize() override;
    // Any argument: the aggregate is computed over the group.
    bool CanBeUsedInGroupBy(const QStringList&) override { return true; }
    std::unique_ptr<TZORExprNode> Clone() const override;

    // Written in the call; the SQL processor removes the duplicates before they arrive here.
    bool distinct = false;
    // AVG's running sum, as a double.
    TZORVariant AvgSum;

private:
    qint32 count = 0;
    void Increment();
};

// A SELECT inside an expression. Which shape its result must have depends on where it is
// written: one field for a scalar, IN or quantified use, additionally exactly one row as an
// operand of a comparison, nothing for EXISTS and row subqueries.
class TZORExprNodeSubquery : public TZORExprSubqueryNode {
public:
    TZORExprNodeSubquery(std::unique_ptr<TZORSubqueryStatement> Statement, bool MustHaveOneField,
                         bool MustHaveOneRow);
    ~TZORExprNodeSubquery() override;

    // The first row's first field, or null for an empty result.
    TZORVariant* GetDataValue() override;
    // Runs the statement and keeps the first row's fields (all null for an empty result).
    void ResetSubqueryFieldValues() override;
    // A field kept by ResetSubqueryFieldValues; nil out of range.
    TZORVariant* GetSubqueryFieldValue(qint32 FieldNo) override;
    void AssignAO(TZORAO* AO, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;
    void AssignCursor(TZORExprCursor* Cursor, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;
    void AssignCursorBuffer(char* RecordBuffer, bool ApplyToParentQueryFields) override;
    TZORAdvancedFieldType GetDataType() override;
    qint32 GetDataSize() override;
    // The statement belongs to one place in one lexer; a copy would run it twice.
    std::unique_ptr<TZORExprNode> Clone() const override { return nullptr; }

    void CompareQuantified(const TZORVariant* Left, TZORDataOperator Operator, TZORQuantifier Quantifier,
                           TZORVariant& Result) override;
    void EvaluateIn(const TZORVariant* Tested, TZORVariant& Result) override;
    void EvaluateExists(TZORVariant& Result) override;

    bool IsCorrelated() const { return FCorrelated; }

    const bool FMustHaveOneField;
    const bool FMustHaveOneRow;

private:
    // Runs the statement (a non-correlated one only the first time), checks the result's shape
    // and hands it to Check; a correlated statement is released afterwards, also on failure.
    void RunQueryAndCheckResults(const std::function<void(TZORSubqueryResult&)>& Check);

    std::unique_ptr<TZORSubqueryStatement> FSubquery;
    // The kept result of a non-correlated statement that has run.
    TZORSubqueryResult* LResult = nullptr;
    std::vector<std::unique_ptr<TZORVariant>> FFieldValues;
    TZORAO* LAO = nullptr;
    TZORExprCursor* LCursor = nullptr;
    char* LCursorRecordBuffer = nullptr;
    // IN against a non-correlated statement: the last tested value and its answer.
    TZORVariant FPriorValueToCheck;
    bool FPriorResult = false;
    bool FPriorResultInitalized = false;
    const bool FCorrelated;
};
