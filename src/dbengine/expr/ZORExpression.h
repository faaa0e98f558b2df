#pragma once

// One expression tree and the parser that builds it from the lexer's tokens. The same grammar
// serves record filters, Locate, default values and constraints, and the SQL processor's
// conditions and value expressions.
//
// The grammar is written as ordered alternatives that back up on failure. Backing up alone would
// re-read the same text once per alternative at every level of parentheses, which grows
// exponentially with nesting; the parser therefore remembers, per command, what each value-level
// production found at each token, so every production runs at most once per token, and nesting
// deeper than ZORMaxExpressionNesting is refused before the stack can run out.

#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExprServices.h"
#include "dbengine/expr/ZORHybridFilter.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORLexer;
class TZORIndexDef;
class TZORIndexDefs;
class TZORScanSearchCondition;
class TZORScanSearchConditionArray;

// Parentheses (and the forms that recurse through them) may nest this deep; one level more
// raises 30063.
constexpr int ZORMaxExpressionNesting = 128;
// What one subquery counts against that depth: reading a SELECT takes many times the stack of
// one parenthesis, so subqueries stop at a quarter of the depth.
constexpr int ZORSubqueryNestingWeight = 4;

// Guards Levels levels of nesting of the statement Lexer reads, for as long as it lives: the
// parsers of conditions and of statements count on the same lexer, so a subquery inside a
// condition inside a subquery adds up across them. Too deep raises 30063 at the lexer's current
// token (or, past the last one, at the end of the command).
class TZORNestingGuard {
public:
    TZORNestingGuard(TZORLexer* Lexer, int Levels);
    ~TZORNestingGuard();
    TZORNestingGuard(const TZORNestingGuard&) = delete;
    TZORNestingGuard& operator=(const TZORNestingGuard&) = delete;

private:
    TZORLexer* FLexer;
    int FLevels;
};

class TZORExpression {
public:
    TZORExpression();
    explicit TZORExpression(std::unique_ptr<TZORExprNode> Root);
    ~TZORExpression();
    TZORExpression(const TZORExpression&) = delete;
    TZORExpression& operator=(const TZORExpression&) = delete;

    void Clear();
    // Moves on (to a value no expression had before) whenever the tree is rebuilt or rebound:
    // parsing, clearing, taking or merging roots, binding to another cursor or access object.
    // A search prepared for the expression is kept only while the stamp stays.
    quint64 Stamp() const { return FStamp; }

    // ---- entry points ----
    // A filter over Cursor's records. Parameters are refused (30358); words after a complete
    // condition and further commands are ignored.
    void ParseForFilter(TZORExprCursor* Cursor, const QString& FilterText, bool CaseInsensitive, bool PartialKey);
    // Equalities of the named fields (split at ";") with the key values (a QVariantList for
    // several fields); nulls compare without three-valued logic.
    void ParseForLocate(TZORExprCursor* Cursor, const QString& FieldNames, const QVariant& KeyValues,
                        bool CaseInsensitive, bool PartialKey);
    void ParseForIsAnyRecordMatchCondition(TZORExprCursor* Cursor, const QString& FieldName,
                                           TZORDataOperator Operator, const TZORVariant* Value);
    // Both read from the lexer's current token of its current command and leave the lexer on the
    // first token after the expression. Dataset may be nil (then subqueries are refused).
    void ParseForBooleanExpression(TZORExprDataset* Dataset, TZORLexer* Lexer);
    void ParseForValueExpression(TZORExprDataset* Dataset, TZORLexer* Lexer);
    void ParseForRowSubqueryExpression(TZORExprDataset* Dataset, TZORLexer* Lexer);
    // True when Text is exactly one value expression; never raises.
    bool ParseForDefaultValueExpression(const QString& Text);

    // ---- the tree ----
    // The root's value, nil without a root; a null value reads as false unless ThreeValueLogic.
    TZORVariant* GetValue(bool ThreeValueLogic);
    bool GetResult();
    bool IsEmpty() const;
    bool IsField() const;
    bool IsFieldsExpression() const;
    void GetFieldInfo(QString& TableName, QString& FieldName) const;
    void MoveAndNodesToRoot();
    void AddNode(std::unique_ptr<TZORExprNode> Node);
    void AddAndMoveNodesFromExpression(TZORExpression* Other);
    // The same as AddAndMoveNodesFromExpression for each of Others in turn, in time linear in the nodes.
    void AddAndMoveNodesFromExpressions(std::vector<std::unique_ptr<TZORExpression>>& Others);
    TZORExprNode* Root() const { return FRootExprNode.get(); }
    // Whether GetResult now answers partly from the record's bytes.
    bool AnswersFromRecord() const { return FHybrid != nullptr; }
    std::unique_ptr<TZORExprNode> TakeRoot() {
        BindPending();
        Touch();
        return std::move(FRootExprNode);
    }

    void Init();
    void Accumulate();
    void SetCountAll(qint64 RecordCount);
    bool IsAggregated() const;
    bool IsAggregatedCountAll() const;
    void ResetSubqueryFieldValues();
    TZORVariant* GetSubqueryFieldValue(qint32 FieldNo);
    TZORAdvancedFieldType GetDataType() const;
    qint32 GetDataSize() const;
    qint32 GetPrecision() const;
    void AssignAO(TZORAO* AO, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);
    void AssignCursor(TZORExprCursor* Cursor, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);
    void AssignCursorBuffer(char* RecordBuffer, bool ApplyToParentQueryFields);
    // AssignCursorBuffer without its patching of wide string constants, for a caller that knows
    // the expression holds none.
    void BindCursorBuffer(char* RecordBuffer, bool ApplyToParentQueryFields);
    // BindCursorBuffer, with the nodes touched only when the tree is next evaluated or changed
    // through the expression: a cursor that moves its record from buffer to buffer on every step
    // of a search would otherwise rebind every field of a long condition on every step, although
    // the search reads the record's bytes and nothing reads the tree in between. Only expressions
    // evaluated through this class may be bound so; whoever reads its nodes' values directly
    // binds them at once.
    void BindCursorBufferLater(char* RecordBuffer, bool ApplyToParentQueryFields);
    // Whether the whole tree was last bound to that buffer and no tree anywhere has changed since:
    // binding it there again would change nothing.
    bool IsBoundTo(const char* RecordBuffer, bool ApplyToParentQueryFields) const {
        return FBoundEpoch != 0 && FBoundBuffer == RecordBuffer && FBoundToParent == ApplyToParentQueryFields &&
               FBoundEpoch == ZORExprTreeEpoch();
    }
    void PatchWideStrings();
    // Select-list services: aliases replaced by the fields they name, and whether the expression
    // may stand in a query grouped by GroupByFields (names separated by ";"; true without a root).
    void ReplacePseudonyms(const std::vector<TZORSelectListItem>& SelectList);
    bool CanBeUsedInGroupBy(const QString& GroupByFields) const;

    // ---- index conditions from filters ----
    // Every comparison or null test joined by AND at the top of the tree is offered to every
    // index; each one an index can answer adds a condition on that index.
    void CreateIndexScanConditions(const TZORIndexDefs* IndexDefs, TZORScanSearchConditionArray* Conditions,
                                   qint32 SessionID);
    void TryCreateIndexScanConditionsFromNode(TZORExprNode* Node, const TZORIndexDefs* IndexDefs,
                                              TZORScanSearchConditionArray* Conditions, qint32 SessionID);
    // Sets the next key column of Condition from the first top-level part that can; true when one did.
    bool ExtendMultiFieldIndexCondition(TZORScanSearchCondition* Condition, const TZORIndexDef* IndexDef);
    bool ExtendMultiFieldIndexConditionFromNode(TZORExprNode* Node, TZORScanSearchCondition* Condition,
                                                const TZORIndexDef* IndexDef);
    // Takes the nodes the two chosen conditions came from out of this tree and hands them to the
    // array, which returns them afterwards.
    void RemoveExtractedNodes(TZORScanSearchConditionArray* Conditions, qint32 ChosenConditionNo,
                              qint32 ChosenEndConditionNo);

    TZORExprCursor* LCursor() const { return FLCursor; }
    void SetLCursor(TZORExprCursor* Value) { FLCursor = Value; }
    TZORExprDataset* LDataset() const { return FLDataset; }
    void SetLDataset(TZORExprDataset* Value) { FLDataset = Value; }
    // Opens the tables LASTAUTOINC reads; installed by the expression's owner. Without it
    // LASTAUTOINC is refused when parsed (30335).
    TZORExprTableOpener* LTableOpener() const { return FLTableOpener; }
    void SetLTableOpener(TZORExprTableOpener* Value) { FLTableOpener = Value; }
    bool ThreeValueLogic() const { return F3ValueLogic; }
    void SetThreeValueLogic(bool Value) { F3ValueLogic = Value; }
    bool CaseInsensitive() const { return FCaseInsensitive; }
    void SetCaseInsensitive(bool Value) { FCaseInsensitive = Value; }
    bool ConstantsFixed() const { return FConstantsFixed; }
    void SetConstantsFixed(bool Value) { FConstantsFixed = Value; }
    const QString& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString& Value) { FDatabaseName = Value; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value) { FInMemory = Value; }
    bool PartialKey() const { return FPartialKey; }
    void SetPartialKey(bool Value) { FPartialKey = Value; }
    const QString& SessionName() const { return FSessionName; }
    void SetSessionName(const QString& Value) { FSessionName = Value; }
private:
    TZORExprCursor* FLCursor = nullptr;
    TZORExprDataset* FLDataset = nullptr;
    TZORExprTableOpener* FLTableOpener = nullptr;
    bool FCaseInsensitive = false;
    bool FPartialKey = false;
    bool F3ValueLogic = true;
    bool FInMemory = false;
    // Set by an owner that never changes a constant's value in place once the expression filters
    // (a statement's own filter, which nothing outside the statement reaches): a search kept for
    // it then need not read every constant again on each use while no tree has changed.
    bool FConstantsFixed = false;
    QString FDatabaseName;
    QString FSessionName;

private:
    void AssignDataset(TZORExprDataset* Dataset);
    void Touch();
    static void RequireToken(TZORLexer* Lexer, int EndCode);

    void Bound(const char* RecordBuffer, bool ApplyToParentQueryFields);
    // Makes a binding left for later, if any, before the nodes are read or changed.
    void BindPending() {
        if (FPendingBind) BindNow();
    }
    void BindNow();

    std::unique_ptr<TZORExprNode> FRootExprNode;
    TZORVariant FFalse{bftLogical};
    // GetResult answers from the record where it can once the trees have stood still for a few
    // evaluations: a condition asked once per record is compiled once, one whose trees keep
    // changing is never compiled in vain.
    [[gnu::noinline]] bool HybridRecord(const char*& Record);
    std::unique_ptr<TZORHybridFilter> FHybrid;
    quint64 FHybridEpoch = 0;
    qint32 FHybridCalls = 0;
    bool FHybridTried = false;
    quint64 FStamp = 0;
    // The last binding of the whole tree, and the tree epoch right after it.
    const char* FBoundBuffer = nullptr;
    bool FBoundToParent = false;
    quint64 FBoundEpoch = 0;
    // What binding another buffer touches, gathered at a whole binding (FBindListEpoch) and used
    // while no tree changes: the fields and subqueries that read the buffer, and the constants a
    // text field is compared with, which a wide string value must not stay.
    void GatherBindList();
    std::vector<TZORExprNodeField*> FBoundFields;
    std::vector<TZORExprNode*> FBoundSubqueries;
    std::vector<TZORExprNodeConst*> FPatchedConstants;
    quint64 FBindListEpoch = 0;
    // A binding BindCursorBufferLater left to be made.
    bool FPendingBind = false;
    char* FPendingBuffer = nullptr;
    bool FPendingToParent = false;

    friend class TZORExprParser;
};

// A default value that must be computed per insert: a string that parses as a value expression
// which is not a bare field reference and whose value's text differs from the string itself.
bool IsNonConstantExpression(const TZORVariant* Value);
