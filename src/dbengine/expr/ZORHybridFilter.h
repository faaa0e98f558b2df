#pragma once

// A condition evaluated partly from a record's bytes and partly by its tree. Every largest part
// of the tree that the compiled filter can answer (comparisons of fixed-size fields with
// constants, null tests, AND, OR and NOT of those) is answered from the record; what lies
// between them (AND, OR and NOT over parts of both kinds) keeps the tree's three-valued logic and
// its order of evaluation, and every other part (LIKE, functions, subqueries, text fields) is
// asked of its own node. The answer, the values read and the errors raised are those of the
// tree: a compiled part never raises and never reads anything a tree part would read.
//
// A comparison of a text field with a text constant of the same type (LIKE with a plain prefix
// among them) is answered from the record too: the engine's comparison is called on the field's
// bytes where the record holds them and on the constant's value as it stands, as the tree calls it
// on the field's value copied out of the record.
//
// The compiled parts read the record their fields are bound to. A filter is only asked while
// all of them are bound to the same record; otherwise its owner evaluates the tree. A compiled
// part whose constants no longer hold the values it was compiled with is asked of its own node
// instead, which gives the tree's answer for it, and the filter is stale from then on.

#include "dbengine/expr/ZORCompiledFilter.h"
#include "platform/runtime/StringCompare.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORExprNode;
class TZORExprNodeConst;
class TZORExprNodeField;

class TZORHybridFilter {
public:
    // False, with nothing built, when no part of the tree can be compiled or all of it can (the
    // compiled filter alone serves that case) or the compiled parts read more than one cursor.
    bool Build(TZORExprNode* Root);
    bool IsBuilt() const { return FRoot >= 0; }

    // Whether the filter may answer now: 1 when its compiled parts' fields share one record
    // (Record), 0 when the fields read different records, -1 when an evaluation found a constant
    // changed (the filter is stale). BoundRecord: the record the owner bound every field of the
    // tree to, when nothing has changed a binding since; the fields are then not asked one by one.
    int Ready(const char*& Record, const char* BoundRecord = nullptr) const {
        if (FRoot < 0 || FStale) return -1;
        if (BoundRecord) {
            Record = BoundRecord;
            return 1;
        }
        return ReadyUnbound(Record);
    }
    // The tree's value: 1 true, 0 false, -1 null. Record as Ready gave it. ConstantsFixed: the
    // owner never changes a constant in place, so they are not compared. A compiled part is asked
    // only once its own constants are seen unchanged, so a part the evaluation does not reach
    // costs nothing.
    int Evaluate(const char* Record, bool ConstantsFixed) const {
        FCheckConstants = !ConstantsFixed;
        // A lone text comparison, the commonest condition of all, is asked straight away.
        if (FRootIsText) return TextValue(FNodes[size_t(FRoot)], Record);
        return Evaluate(FRoot, Record);
    }

private:
    enum class TKind : quint8 { Compiled, Text, Tree, And, Or, Not };
    struct TNode {
        TKind Kind = TKind::Tree;
        qint32 First = 0;  // And, Or, Not: children FChildren[First .. First + Count)
        qint32 Count = 0;
        qint32 Compiled = -1;          // Compiled: its filter in FCompiled
        const TZORCompiledFilter* Filter = nullptr;  // and the filter itself
        TZORExprNode* Tree = nullptr;  // Tree: the node asked; Compiled: the node compiled
        // Compiled: its constants, FConstants[ConstantsFirst .. ConstantsFirst + ConstantsCount)
        qint32 ConstantsFirst = 0;
        qint32 ConstantsCount = 0;
        // Text: the field's place and type, the constant, and the comparison's terms.
        const TZORExprNodeConst* Constant = nullptr;
        qint32 NullByte = 0;
        quint8 NullMask = 0;
        qint32 Offset = 0;
        qint32 FieldSize = 0;
        TZORBaseFieldType FieldType = bftUnknown;
        TZORDataOperator Operator = doEQ;
        bool FieldLeft = true;
        bool CaseInsensitive = false;
        bool PartialKey = false;
        bool ThreeValueLogic = true;
        // The comparison's outcome when the left operand is lower than, equal to, greater than the right.
        bool IfLower = false;
        bool IfEqual = false;
        bool IfGreater = false;
        // The collation tables' part of the engine's text comparison, for the locale it last ran under.
        mutable kv::rt::TAnsiTableCompare Collation;
    };
    // A constant a compiled part was made with, and its value then.
    struct TConstant {
        const TZORExprNodeConst* Node = nullptr;
        quint8 Type = 0;
        bool IsNull = false;
        qint32 Size = 0;
        const void* Data = nullptr;  // where the value was: unmoved, a short value is read there
        quint64 Word = 0;  // a value of at most eight bytes, as asked on every record
        QByteArray Bytes;  // a longer one
    };

    // Ready when the owner cannot vouch for the fields' record: asked of each field.
    int ReadyUnbound(const char*& Record) const;
    qint32 BuildNode(TZORExprNode* Node);
    // Records what a compiled part read: its fields and constants.
    bool Gather(TZORExprNode* Node);
    int Evaluate(qint32 NodeNo, const char* Record) const;
    // A Text node for a comparison of that form; false, with nothing made, for any other node.
    bool BuildText(TZORExprNode* Node, TNode& Text);
    static int TextValue(const TNode& Text, const char* Record);
    // TextValue the whole way: the engine's comparison of the two values.
    [[gnu::noinline]] static int TextValueOfValues(const TNode& Text, const char* Record);
    // A compiled part's answer: from the record while its constants hold, else from its node.
    int CompiledValue(const TNode& Part, const char* Record) const;
    // Whether a compiled part's constants still hold the values it was compiled with (always,
    // for an owner that never changes them).
    bool ConstantsHold(const TNode& Part) const;
    static int TreeValue(TZORExprNode* Node);
    static bool SameValue(const TConstant& Kept);
    // SameValue, answered at once for a value of four or eight bytes still where it was.
    static bool Unchanged(const TConstant& Kept);

    std::vector<TNode> FNodes;
    std::vector<qint32> FChildren;
    std::vector<std::unique_ptr<TZORCompiledFilter>> FCompiled;
    std::vector<const TZORExprNodeField*> FFields;
    std::vector<TConstant> FConstants;
    qint32 FRoot = -1;
    bool FRootIsText = false;
    mutable bool FCheckConstants = true;
    mutable bool FStale = false;
};
