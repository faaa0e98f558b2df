#pragma once

// A filter answered straight from a record's bytes. A tree whose every part is a comparison of a
// fixed-size field with a constant, a null test of such a field, or AND, OR and NOT of such parts
// is turned once into tests on byte offsets; a scan then asks them for each record instead of
// building a value per node. The answer is the one the tree gives on the same record (GetResult):
// the same comparison routine, the same common type, the same null rules. A tree with anything
// else in it (other fields, functions, subqueries, a constant that will not convert) is not
// compiled, and its owner keeps evaluating the tree.

#include "dbengine/core/ZORTypes.h"
#include "dbengine/expr/ZORExprNodes.h"

#include <QtGlobal>

#include <functional>
#include <vector>

class TZORExpression;

class TZORCompiledFilter {
public:
    // False, with nothing compiled, when some part of the tree cannot be answered from the bytes.
    bool Compile(const TZORExpression& Expression);
    // The same for one part of a tree.
    bool CompileTree(TZORExprNode* Root);
    bool IsCompiled() const { return FRoot >= 0; }
    void Clear();

    // The tree's result for a record laid out as the expression's fields read it. Most filters
    // are a single comparison: it is asked straight away.
    bool Test(const char* Record) const {
        if (FRoot >= 0 && FNodes[size_t(FRoot)].Kind == TKind::Compare) return Compare(FNodes[size_t(FRoot)], Record);
        return Evaluate(FRoot, Record);
    }

    // Where a byte range of the record lies in another form of it; -1 when it is not there as is.
    using TOffsetMap = std::function<qint32(qint32 Offset, qint32 Size)>;
    // Reads every range where Map places it; false, with nothing moved, when some range has no place.
    bool Relocate(const TOffsetMap& Map);

private:
    // OneOf: an OR of equalities (or an AND of inequalities) of one integer field with constants,
    // asked as one search; the outcome is IfEqual for a value of the set, IfLower for any other.
    enum class TKind : quint8 { Compare, IsNull, IsNotNull, And, Or, Not, OneOf };
    // How a non-null field value meets the constant.
    enum class TForm : quint8 {
        Integer,  // both as integers of the common type
        Int32,    // the same for a 32-bit signed field whose value the common type keeps as it is
        Float,    // both as floating-point values of the common type
        Buffer,   // the field's bytes and the constant's through the engine's comparison
        Fixed     // the constant is null: the outcome does not depend on the value
    };
    struct TNode {
        TKind Kind = TKind::And;
        // And, Or, Not: their children are FChildren[First .. First + Count).
        qint32 First = 0;
        qint32 Count = 0;
        // Compare and the null tests.
        qint32 NullByte = 0;
        quint8 NullMask = 0;
        qint32 Offset = 0;
        qint32 Size = 0;
        TZORBaseFieldType FieldType = bftUnknown;
        TZORBaseFieldType CommonType = bftUnknown;
        TForm Form = TForm::Fixed;
        bool FieldLeft = true;
        bool CaseInsensitive = true;
        bool IfNull = false;      // the outcome for a null field
        bool IfNotNull = false;   // TForm::Fixed: the outcome for any other value
        // The outcome when the left operand is lower than, equal to, greater than the right.
        bool IfLower = false;
        bool IfEqual = false;
        bool IfGreater = false;
        TZORDataOperator Operator = doEQ;
        bool ThreeValueLogic = true;
        qint64 IntegerConstant = 0;
        long double FloatConstant = 0;
        std::vector<char> BufferConstant;
        // OneOf: the constants, sorted.
        std::vector<qint64> Constants;
    };

    qint32 CompileNode(TZORExprNode* Node);
    qint32 CompileComparison(TZORExprNodeComparison* Node);
    qint32 CompileNullTest(TZORExprNode* Node);
    // An OR whose every term is an equality (an AND whose every term is an inequality) reading the
    // same integer field the same way, as one OneOf node made without a node per term; -1, with
    // nothing made, for any other chain.
    qint32 CompileOneOf(TZORExprNode* Node);
    static bool IsEqualityOfInteger(const TNode& Term);
    static bool IsInequalityOfInteger(const TNode& Term);
    static bool SameTestButConstant(const TNode& Term, const TNode& Pattern);
    // Folds the compiled terms of an OR, the last nodes made, into one OneOf node when each is an
    // equality that reads the same integer field the same way; -1 when they are not.
    qint32 FoldEqualities(const std::vector<qint32>& Terms);
    // A non-null integer field's value as the comparisons of Node read it.
    static qint64 IntegerValue(const TNode& Node, const char* Value);
    bool Evaluate(qint32 NodeNo, const char* Record) const;
    bool Compare(const TNode& Node, const char* Record) const;

    std::vector<TNode> FNodes;
    std::vector<qint32> FChildren;
    qint32 FRoot = -1;
};

// What a comparison of that operator concludes from a comparison result, with the null rules of
// three-valued logic or without them.
bool ZORComparisonOutcome(TZORCompareResult Result, TZORDataOperator Operator, bool ThreeValueLogic);
