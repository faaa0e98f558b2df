#pragma once

// The conditions a table search works on: bounds on the keys of one index, or whole filter and
// search expressions; and the small cache with which a cursor remembers where it stood in an index.

#include "dbengine/core/ZORBaseTypes.h"

#include <QVarLengthArray>

#include <memory>
#include <vector>

class TZORExpression;
class TZORExprNode;
class TZORIndexDef;
class TZORIndexDefs;

class TZORIndexPositionCache {
public:
    std::unique_ptr<TZORIndexPosition> Position;
    qint32 IndexID = -1;
    TZORPageItemID RecordID;
    qint32 TableState = -1;
    // Set by a step through the index that read the record under this epoch and TableState; 0 when
    // the position was kept by anything else.
    quint64 TableStateEpoch = 0;
};

class TZORScanSearchCondition {
public:
    explicit TZORScanSearchCondition(bool ExternalKeyRecordBuffer = false);
    ~TZORScanSearchCondition();
    TZORScanSearchCondition(const TZORScanSearchCondition&) = delete;
    TZORScanSearchCondition& operator=(const TZORScanSearchCondition&) = delete;

    // Frees the key buffer unless it belongs to someone else.
    void ClearKeyRecordBuffer();
    // Takes a private copy of the source's key buffer: a copy never shares or borrows it.
    void Assign(const TZORScanSearchCondition* ScanSearchCondition);
    // The same condition, without a key buffer: for a copy that only follows which nodes of which
    // expressions the source was made from.
    void AssignWithoutKey(const TZORScanSearchCondition* ScanSearchCondition);
    bool ExternalKeyRecordBuffer() const { return FExternalKeyRecordBuffer; }
    // Says no more than its expression: what AddExpression makes.
    bool OnlyExpression() const {
        return FExpression && FCondition == scNone && !FKeyRecordBuffer && FKeyFieldCount == 0 && FIndexID == -1 &&
               !FCreatedFromExpression && !FPartialCompare && FParentExpressions.empty();
    }
    // A key buffer of Size bytes, zeroed, owned by the condition.
    void AllocateKeyRecordBuffer(qint32 Size);
    // Buffer stays its owner's: the condition only reads it, and never frees it.
    void LendKeyRecordBuffer(char* Buffer, qint32 Size);

    TZORExpression* Expression() const { return FExpression; }
    void SetExpression(TZORExpression* Value) { FExpression = Value; }
    TZORSearchCondition Condition() const { return FCondition; }
    void SetCondition(TZORSearchCondition Value) { FCondition = Value; }
    char* KeyRecordBuffer() const { return FKeyRecordBuffer; }
    qint32 KeyRecordBufferSize() const { return FKeyRecordBufferSize; }
    qint32 KeyFieldCount() const { return FKeyFieldCount; }
    void SetKeyFieldCount(qint32 Value) { FKeyFieldCount = Value; }
    qint32 IndexID() const { return FIndexID; }
    void SetIndexID(qint32 Value) { FIndexID = Value; }
    bool CreatedFromExpression() const { return FCreatedFromExpression; }
    void SetCreatedFromExpression(bool Value) { FCreatedFromExpression = Value; }
    bool PartialCompare() const { return FPartialCompare; }
    void SetPartialCompare(bool Value) { FPartialCompare = Value; }
    // The few columns a key condition was made from: held in place, on the heap only past four.
    using TParentExpressions = QVarLengthArray<TZORExpression*, 4>;
    using TParentNodes = QVarLengthArray<TZORExprNode*, 4>;
    const TParentExpressions& ParentExpressions() const { return FParentExpressions; }
    const TParentNodes& ParentExpressionNodes() const { return FParentExpressionNodes; }
    // One more key column, set from Node of Expression.
    void AddKeyColumn(TZORExpression* Expression, TZORExprNode* Node) {
        ++FKeyFieldCount;
        FParentExpressions.push_back(Expression);
        FParentExpressionNodes.push_back(Node);
    }
    // The expressions keep testing the columns: none is taken out of them for this condition.
    void ForgetParents() {
        FParentExpressions.clear();
        FParentExpressionNodes.clear();
    }

private:
    TZORExpression* FExpression = nullptr;  // not owned; none for an index condition
    TZORSearchCondition FCondition = scNone;
    char* FKeyRecordBuffer = nullptr;
    qint32 FKeyRecordBufferSize = 0;
    qint32 FKeyFieldCount = 0;
    qint32 FIndexID = -1;
    bool FCreatedFromExpression = false;
    // Entry i: the expression and the node of it this condition was derived from (not owned).
    TParentExpressions FParentExpressions;
    TParentNodes FParentExpressionNodes;
    bool FPartialCompare = false;
    bool FExternalKeyRecordBuffer = false;
};

class TZORScanSearchConditionArray {
public:
    TZORScanSearchConditionArray();
    // Nodes still taken out of their expressions are freed with the array.
    ~TZORScanSearchConditionArray();
    TZORScanSearchConditionArray(const TZORScanSearchConditionArray&) = delete;
    TZORScanSearchConditionArray& operator=(const TZORScanSearchConditionArray&) = delete;

    qint32 Count() const { return qint32(FItems.size()); }
    void Delete(qint32 ItemNo);
    TZORScanSearchCondition* AddExpression(TZORExpression* Expression);
    // Appends a copy; a condition with neither expression nor index is refused.
    TZORScanSearchCondition* AddCondition(const TZORScanSearchCondition* ScanSearchCondition);
    // Drops every derived condition but the two chosen ones, keeping both numbers naming the same
    // conditions (-1 names none).
    void RemoveUnusedConditionsCreatedFromExpressions(qint32& ScanConditionNo, qint32& ScanEndConditionNo);

    // Every expression item offers the index conditions its AND-joined top-level parts can give
    // for the indexes, then every index condition on an index of several columns is offered to
    // the expressions for extension.
    void CreateIndexScanConditionsFromExpressions(const TZORIndexDefs* IndexDefs, qint32 SessionID);
    void TryToExtendMultiFieldIndexCondition(qint32 ItemNo, const TZORIndexDef* IndexDef,
                                             const std::vector<TZORExpression*>& ExpressionList);
    // The expressions stop testing what the chosen index scan already guarantees; the nodes they
    // give up are kept here until they are returned.
    void ExtractChosenConditionsFromExpressions(qint32 ScanConditionNo, qint32 ScanEndConditionNo);
    void ReturnExtractedConditionsToExpressions(qint32 ScanConditionNo, qint32 ScanEndConditionNo);

    // Called by an expression giving up one of its nodes.
    void KeepExtractedNode(TZORExpression* Expression, std::unique_ptr<TZORExprNode> Node);

    const std::vector<std::unique_ptr<TZORScanSearchCondition>>& Items() const { return FItems; }
    // Appends Condition, which the array owns from now on.
    void Add(std::unique_ptr<TZORScanSearchCondition> Condition) { FItems.push_back(std::move(Condition)); }
    // Item ItemNo, which the caller owns from now on; its place stays, empty, until it is given
    // back with PutBack or the array is cleared.
    std::unique_ptr<TZORScanSearchCondition> Take(qint32 ItemNo) { return std::move(FItems[size_t(ItemNo)]); }
    void PutBack(qint32 ItemNo, std::unique_ptr<TZORScanSearchCondition> Condition) {
        FItems[size_t(ItemNo)] = std::move(Condition);
    }
    void Clear() { FItems.clear(); }
    // Room for Count items, so that a list filled one item at a time grows once.
    void Reserve(qint32 Count) { FItems.reserve(size_t(std::max(Count, 0))); }
    // Moves the index conditions before the expressions, each kind keeping its order.
    void PutIndexConditionsFirst();
    // Trades conditions with Other; what each has taken out of expressions stays with it.
    void SwapItems(TZORScanSearchConditionArray& Other) { FItems.swap(Other.FItems); }

private:
    std::vector<std::unique_ptr<TZORScanSearchCondition>> FItems;
    struct TExtractedNode;
    std::vector<TExtractedNode> FExtractedNodes;
};
