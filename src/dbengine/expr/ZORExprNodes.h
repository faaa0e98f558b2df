#pragma once

// Expression trees: every node computes its value into a TZORVariant it owns and returns it by
// pointer, so evaluating a filter once per record allocates nothing for fixed-size values. A node
// owns its children; destroying the root destroys the tree.

#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExprServices.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

enum TZORDataOperator : quint8 {
    doUNDEFINED,
    doEQ,
    doNE,
    doGT,
    doLT,
    doGE,
    doLE,
    doNOT,
    doAND,
    doOR,
    doIN,
    doNOTIN,
    doEXISTS,
    doBETWEEN,
    doNOTBETWEEN,
    doLIKE,
    doNOTLIKE,
    doISNULL,
    doISNOTNULL,
    doTRUE,
    doFALSE,
    doADD,
    doSUB,
    doMUL,
    doDIV,
    doCONCAT,
    doUPPER,
    doLOWER,
    doTRIM,
    doLTRIM,
    doRTRIM,
    doLENGTH,
    doPOS,
    doSUBSTRING,
    doSUM,
    doAVG,
    doMIN,
    doMAX,
    doCOUNT,
    doCOUNTALL,
    doSYSDATE,
    doCURRENT_DATE,
    doCURRENT_TIME,
    doTODATE,
    doTOSTRING,
    doEXTRACT,
    doCAST,
    doLASTAUTOINC,
    doMIMETOBIN,
    doROWNUM,
    doABS,
    doACOS,
    doASIN,
    doATAN,
    doCEIL,
    doCOS,
    doEXP,
    doFLOOR,
    doLOG,
    doPOWER,
    doRAND,
    doROUND,
    doSIGN,
    doSIN,
    doSQR,
    doSQRT
};

enum TZORQuantifier : quint8 { qUNDEFINED, qALL, qANY };

// A count that moves whenever an expression tree anywhere in the process may have changed its
// shape or a field reference its binding: a node made or destroyed, a child added or taken out, a
// tree rebuilt, a field bound anew. Constants' values are data and do not move it; whoever keeps
// something made from a tree compares those itself. A kept value that is still current tells that
// every node seen then still lives, with the same children and bindings.
extern std::atomic<quint64> ZORExprTreeEpochCounter;
inline quint64 ZORExprTreeEpoch() { return ZORExprTreeEpochCounter.load(std::memory_order_relaxed); }
inline void ZORMoveExprTreeEpoch() { ZORExprTreeEpochCounter.fetch_add(1, std::memory_order_relaxed); }

class TDateFormater;

class TZORExprNode {
public:
    // The children become the node's; nil ones are skipped.
    TZORExprNode(TZORDataOperator Operator, TZORExprNode* Child1 = nullptr, TZORExprNode* Child2 = nullptr,
                 TZORExprNode* Child3 = nullptr, bool CaseInsensitive = true, bool PartialKey = false);
    virtual ~TZORExprNode();
    TZORExprNode(const TZORExprNode&) = delete;
    TZORExprNode& operator=(const TZORExprNode&) = delete;

    virtual void PatchWideStrings();
    // The node's value for the current record; owned by the node, valid until the next call.
    virtual TZORVariant* GetDataValue() = 0;
    virtual void ResetSubqueryFieldValues() {}
    virtual TZORVariant* GetSubqueryFieldValue(qint32 /*FieldNo*/) { return nullptr; }
    virtual bool IsAggregated();
    virtual bool IsAggregatedCountAll() { return false; }
    virtual void Init();
    virtual void Accumulate();
    virtual void SetCountAll(qint64 /*RecordCount*/) {}
    virtual void AssignAO(TZORAO* AO, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);
    virtual void AssignCursor(TZORExprCursor* Cursor, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor);
    virtual void AssignCursorBuffer(char* RecordBuffer, bool ApplyToParentQueryFields);
    virtual TZORAdvancedFieldType GetDataType();
    virtual qint32 GetDataSize();
    virtual qint32 GetPrecision() { return 0; }
    // Field references named by a select-list alias take the aliased field's names.
    virtual void ReplacePseudonyms(const std::vector<TZORSelectListItem>& SelectList);
    // Whether every field reference outside aggregates names one of GroupByFields (trimmed names).
    virtual bool CanBeUsedInGroupBy(const QStringList& GroupByFields);

    // A copy of the subtree, unbound values included; nil when some node of it cannot be copied.
    virtual std::unique_ptr<TZORExprNode> Clone() const = 0;

    qint32 ChildCount() const { return qint32(Children.size()); }
    TZORExprNode* Child(qint32 Index) const { return Children[size_t(Index)].get(); }
    void AddChild(std::unique_ptr<TZORExprNode> Node) {
        ZORMoveExprTreeEpoch();
        Children.push_back(std::move(Node));
    }

    std::vector<std::unique_ptr<TZORExprNode>> Children;
    TZORDataOperator Operator;
    TZORVariant Value;
    bool CaseInsensitive() const { return FCaseInsensitive; }
    void SetCaseInsensitive(bool Value) { FCaseInsensitive = Value; }
    bool PartialKey() const { return FPartialKey; }
    void SetPartialKey(bool Value) { FPartialKey = Value; }
protected:
    bool FCaseInsensitive = true;
    bool FPartialKey = false;

protected:
    // Copies the operator, flags and children of this node into Copy; false when a child could
    // not be copied.
    bool CloneInto(TZORExprNode& Copy) const;
};

class TZORExprNodeConst final : public TZORExprNode {
public:
    TZORExprNodeConst();
    TZORVariant* GetDataValue() override { return &Value; }
    TZORAdvancedFieldType GetDataType() override;
    qint32 GetDataSize() override;
    std::unique_ptr<TZORExprNode> Clone() const override;

    // The pattern of a LIKE that only asks for a prefix: at least two characters, and its first
    // "%" is its last character.
    bool IsLikePatternEqualToPartialComparePattern() const;
    void TruncateForPartialCompare();
    bool IsUpperCase() const;
    bool IsLowerCase() const;
};

class TZORExprNodeField final : public TZORExprNode {
public:
    // A node made with a cursor binds itself at once.
    TZORExprNodeField(TZORExprCursor* Cursor, const QString& TableName, const QString& FieldName);

    TZORVariant* GetDataValue() override;
    void AssignAO(TZORAO* AO, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;
    void AssignCursor(TZORExprCursor* Cursor, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) override;
    void AssignCursorBuffer(char* RecordBuffer, bool ApplyToParentQueryFields) override;
    TZORAdvancedFieldType GetDataType() override;
    qint32 GetDataSize() override;
    void ReplacePseudonyms(const std::vector<TZORSelectListItem>& SelectList) override;
    bool CanBeUsedInGroupBy(const QStringList& GroupByFields) override;
    std::unique_ptr<TZORExprNode> Clone() const override;

    bool TryAssignAO(TZORAO* AO);
    bool FindFieldInCursor(TZORExprCursor* Cursor);

    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& Value) { FTableName = Value; }
    const QString& FieldName() const { return FFieldName; }
    void SetFieldName(const QString& Value) { FFieldName = Value; }
    bool IsBound() const { return FLRecordBuffer || FLAO; }

    // What the field reads: a cursor's record (LCursor, LRecordBuffer) or an operator's (LAO).
    TZORExprCursor* LCursor() const { return FLCursor; }
    TZORAO* LAO() const { return FLAO; }
    char* LRecordBuffer() const { return FLRecordBuffer; }
    void SetLRecordBuffer(char* Value) { FLRecordBuffer = Value; }
    TZORBaseFieldType BaseFieldType() const { return FBaseFieldType; }
    qint32 FieldNo() const { return FFieldNo; }
    qint32 FieldOffsetInBuffer() const { return FFieldOffsetInBuffer; }
    qint32 FieldSize() const { return FFieldSize; }
    bool GetFromParent() const { return FGetFromParent; }
    void SetGetFromParent(bool Value) { FGetFromParent = Value; }
    TZORAdvancedFieldType FieldType() const { return FFieldType; }
    void SetFieldType(TZORAdvancedFieldType Value) { FFieldType = Value; }
private:
    TZORExprCursor* FLCursor = nullptr;
    TZORAO* FLAO = nullptr;
    char* FLRecordBuffer = nullptr;
    QString FTableName;
    QString FFieldName;
    QString FFieldNameInAO;
    qint32 FFieldNo = -1;
    qint32 FFieldOffsetInBuffer = 0;
    TZORAdvancedFieldType FFieldType = aftUnknown;
    TZORBaseFieldType FBaseFieldType = bftUnknown;
    qint32 FFieldSize = 0;
    qint32 FFieldPrecision = 0;
    bool FGetFromParent = false;
    bool FScanOnlyVisibleFieldsInAO = false;
};

class TZORExprNodeComparison final : public TZORExprNode {
public:
    TZORExprNodeComparison(TZORDataOperator Operator, TZORExprNode* Left, TZORExprNode* Right,
                           bool CaseInsensitive, bool PartialKey, bool ThreeValueLogic,
                           TZORQuantifier Quantifier = qUNDEFINED);

    void PatchWideStrings() override;
    TZORVariant* GetDataValue() override;
    std::unique_ptr<TZORExprNode> Clone() const override;
    // The constants set against a field of single-byte text, whose wide string values the
    // patching makes single-byte.
    std::vector<TZORExprNodeConst*> ConstantsAgainstText() const;

    bool ThreeValueLogic() const { return F3ValueLogic; }
    TZORQuantifier Quantifier() const { return FQuantifier; }
private:
    bool F3ValueLogic = true;
    TZORQuantifier FQuantifier = qUNDEFINED;
};

class TZORExprNodeBoolean final : public TZORExprNode {
public:
    TZORExprNodeBoolean(TZORDataOperator Operator, TZORExprNode* Child1 = nullptr, TZORExprNode* Child2 = nullptr,
                        TZORExprNode* Child3 = nullptr, bool CaseInsensitive = true, bool PartialKey = false,
                        const QString& EscapeStr = QString());

    TZORVariant* GetDataValue() override;
    std::unique_ptr<TZORExprNode> Clone() const override;

    TZORVariant TempVal{bftLogical};
    QString EscapeStr;

private:
    // Three-valued, case-insensitive equality of two values, as IN and BETWEEN compare.
    static TZORCompareResult CompareItems(const TZORVariant* Left, const TZORVariant* Right);
};

// The four arithmetic operators, identity/negation (one-child ADD/SUB) and the mathematical
// functions ABS ... SQRT. ROUND's optional third child is a constant holding the rounding mode.
class TZORExprNodeArithmetic final : public TZORExprNode {
public:
    using TZORExprNode::TZORExprNode;

    TZORVariant* GetDataValue() override;
    TZORAdvancedFieldType GetDataType() override;
    std::unique_ptr<TZORExprNode> Clone() const override;

private:
    // The mathematical functions; false for an operator that is none of them.
    bool EvaluateMathFunction();
};

// Concatenation ("||", or "+" between strings) and UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS
// and SUBSTRING.
class TZORExprNodeStringFunction : public TZORExprNode {
public:
    using TZORExprNode::TZORExprNode;

    TZORVariant* GetDataValue() override;
    TZORAdvancedFieldType GetDataType() override;
    qint32 GetDataSize() override;
    std::unique_ptr<TZORExprNode> Clone() const override;
};

enum TZORDateTimeExtractField : quint8 { dtefYear, dtefMonth, dtefDay, dtefHour, dtefMinute, dtefSecond };

// SYSDATE (NOW, CURRENT_TIMESTAMP), CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING and EXTRACT. The
// format picture of TODATE and TOSTRING is compiled once, when the node is made.
class TZORExprNodeDateFunction : public TZORExprNode {
public:
    TZORExprNodeDateFunction(TZORDataOperator Operator, TZORExprNode* Argument = nullptr,
                             const QString& DateFormat = QString(),
                             TZORDateTimeExtractField ExtractField = dtefYear);
    ~TZORExprNodeDateFunction() override;

    TZORVariant* GetDataValue() override;
    TZORAdvancedFieldType GetDataType() override;
    qint32 GetDataSize() override;
    std::unique_ptr<TZORExprNode> Clone() const override;

    std::unique_ptr<TDateFormater> DateFormater;
    QString FDateFormat;
    TZORDateTimeExtractField ExtractDateTimeField = dtefYear;
};

// CAST(operand AS type [(size)]). The size expression, when given, is the second child.
class TZORExprNodeCast : public TZORExprNode {
public:
    TZORExprNodeCast(TZORExprNode* Operand, TZORAdvancedFieldType CastType, TZORExprNode* SizeNode = nullptr);

    TZORVariant* GetDataValue() override;
    TZORAdvancedFieldType GetDataType() override { return FCastType; }
    qint32 GetDataSize() override;
    std::unique_ptr<TZORExprNode> Clone() const override;

    TZORAdvancedFieldType FCastType;
    TZORExprNode* LCastSizeNode = nullptr;
};

// CASE (simple and searched) and COALESCE. The WHEN, result and ELSE expressions are children;
// the lists index them, so the tree owns every node once.
class TZORExprNodeCase : public TZORExprNode {
public:
    TZORExprNodeCase() : TZORExprNode(doUNDEFINED) {}

    TZORVariant* GetDataValue() override;
    TZORAdvancedFieldType GetDataType() override;
    qint32 GetDataSize() override;
    std::unique_ptr<TZORExprNode> Clone() const override;

    // Child indexes; -1 for none.
    qint32 ElseResultExpression() const { return FElseResultExpression; }
    void SetElseResultExpression(qint32 Value) { FElseResultExpression = Value; }
    qint32 InputExpression() const { return FInputExpression; }
    void SetInputExpression(qint32 Value) { FInputExpression = Value; }
    bool IsCoalesceExpression() const { return FIsCoalesceExpression; }
    void SetIsCoalesceExpression(bool Value) { FIsCoalesceExpression = Value; }
    const std::vector<qint32>& ResultExpressions() const { return FResultExpressions; }
    const std::vector<qint32>& WhenExpressions() const { return FWhenExpressions; }
    void AddWhenExpression(qint32 Index) { FWhenExpressions.push_back(Index); }
    void AddResultExpression(qint32 Index) { FResultExpressions.push_back(Index); }
private:
    std::vector<qint32> FWhenExpressions;
    std::vector<qint32> FResultExpressions;
    qint32 FElseResultExpression = -1;
    qint32 FInputExpression = -1;
    bool FIsCoalesceExpression = false;

private:
    // The children whose values can be the result.
    std::vector<qint32> ResultChildren() const;
};

// ROWNUM, and LASTAUTOINC over a table opened read-only when the node is made and closed with it.
class TZORExprNodeSystem : public TZORExprNode {
public:
    explicit TZORExprNodeSystem(TZORDataOperator Operator);
    ~TZORExprNodeSystem() override;

    TZORVariant* GetDataValue() override;
    TZORAdvancedFieldType GetDataType() override;
    qint32 GetDataSize() override { return 0; }
    // A copy of LASTAUTOINC would need a table of its own, so only ROWNUM is copied.
    std::unique_ptr<TZORExprNode> Clone() const override;

    const QString& ColumnName() const { return FColumnName; }
    void SetColumnName(const QString& Value) { FColumnName = Value; }
    TZORAdvancedFieldType FieldType() const { return FFieldType; }
    void SetFieldType(TZORAdvancedFieldType Value) { FFieldType = Value; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value) { FInMemory = Value; }
    TZORExprAutoIncTable* Table() const { return FTable.get(); }
    void SetTable(std::unique_ptr<TZORExprAutoIncTable> Value) { FTable = std::move(Value); }
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& Value) { FTableName = Value; }
private:
    QString FTableName;
    QString FColumnName;
    bool FInMemory = false;
    std::unique_ptr<TZORExprAutoIncTable> FTable;
    TZORAdvancedFieldType FFieldType = aftUnknown;
    qint32 FRowNumValue = 0;
};

// MIMETOBIN('text'): the base64 text's bytes as a BLOB value.
class TZORExprNodeBlob : public TZORExprNode {
public:
    // Decodes Text once; the node's value is the bytes.
    explicit TZORExprNodeBlob(const QString& Text);

    TZORVariant* GetDataValue() override { return &Value; }
    TZORAdvancedFieldType GetDataType() override { return aftString; }
    qint32 GetDataSize() override { return 0; }
    std::unique_ptr<TZORExprNode> Clone() const override;

    QString FText;
};

// A subquery inside an expression (TZORExprNodeSubquery); the comparison and boolean nodes hand it
// the forms that test a value against its rows.
class TZORExprSubqueryNode : public TZORExprNode {
public:
    using TZORExprNode::TZORExprNode;

    // Left <op> ALL/ANY (rows); Result is a logical value or null.
    virtual void CompareQuantified(const TZORVariant* Left, TZORDataOperator Operator, TZORQuantifier Quantifier,
                                   TZORVariant& Result) = 0;
    virtual void EvaluateIn(const TZORVariant* Tested, TZORVariant& Result) = 0;
    virtual void EvaluateExists(TZORVariant& Result) = 0;
};

// Display text of an operator ("=", "AND", "COUNT(*)" ...); "unknown" for the others.
QString GetOperatorName(TZORDataOperator Operator);
// The advanced type a type name (upper-cased) has in the type table; aftUnknown when none.
TZORAdvancedFieldType GetFieldType(const QString& TypeName);
// The operator for swapped operands (a > b is b < a).
TZORDataOperator ReverseComparisonOperator(TZORDataOperator Operator);
// The negation of a comparison (NOT a > b is a <= b).
TZORDataOperator InvertComparisonOperator(TZORDataOperator Operator);

// The node as T when it is exactly a T, nil otherwise: what a dynamic_cast to the final class T
// answers, without walking the class hierarchy. Filters ask this of every node on each step of a
// filtered cursor.
template <typename T>
T* ZORExactNode(TZORExprNode* Node) {
    static_assert(std::is_final_v<T>);
    return Node && typeid(*Node) == typeid(T) ? static_cast<T*>(Node) : nullptr;
}

template <typename T>
const T* ZORExactNode(const TZORExprNode* Node) {
    static_assert(std::is_final_v<T>);
    return Node && typeid(*Node) == typeid(T) ? static_cast<const T*>(Node) : nullptr;
}
