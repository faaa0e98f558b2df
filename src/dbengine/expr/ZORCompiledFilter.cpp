/*
 * Turns a filter tree into a flat array of nodes that test a record's bytes at known offsets, and
 * answers those tests for each record. Compilation runs from the leaves up: children get their
 * node numbers before their parent does, and a part that cannot be translated yields -1, which
 * travels up to Compile or CompileTree, where everything built so far is dropped. The constant of
 * a comparison is converted once, and the outcomes for lower, equal, greater and null are worked
 * out in advance, so that evaluation picks a ready flag. Long chains of integer equalities or
 * inequalities become one search in a sorted set. Relocate later moves the offsets to another
 * record layout without compiling again.
 */
#include "dbengine/expr/ZORCompiledFilter.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORRawValues.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExpression.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace {

using ZORRaw::LoadFloat;
using ZORRaw::LoadInteger;

// The bytes a field of the type takes in a record; 0 for the types read some other way.
qint32 FixedSize(TZORBaseFieldType Type) {
    return GetFixedDataSize(Type);
}

bool IsFloat(TZORBaseFieldType Type) {
    return Type == bftSingle || Type == bftDouble || Type == bftCurrency;
}

// An integer as the engine's cast leaves it in a value of the type: the low bytes kept.
qint64 AsInteger(qint64 Value, TZORBaseFieldType Type) {
    // Narrowing keeps the low bytes and then reads them with the sign of the type: 300 becomes 44
    // as bftUnsignedInt8, and 200 becomes -56 as bftSignedInt8. The 64-bit types fall to the
    // default and pass unchanged.
    switch (Type) {
        case bftSignedInt8: return qint8(Value);
        case bftUnsignedInt8: return quint8(Value);
        case bftSignedInt16: return qint16(Value);
        case bftUnsignedInt16: return quint16(Value);
        case bftSignedInt32: return qint32(quint32(Value));
        case bftUnsignedInt32: return quint32(Value);
        default: return Value;
    }
}

// A number as the engine's cast leaves it in a floating-point value of the type.
long double AsFloat(long double Value, TZORBaseFieldType Type) {
    // The detour through float drops the digits a single cannot hold: 16777217 becomes 16777216.
    // Without it a field value would keep more precision than the constant it is compared with,
    // and equal values would differ.
    return Type == bftSingle ? (long double)float(Value) : (long double)double(Value);
}

template <class T>
TZORCompareResult Three(T A, T B) {
    return A < B ? cmprLower : (B < A ? cmprGreater : cmprEqual);
}

// A subtree of constants and arithmetic over them: one value whatever the record.
bool IsConstantArithmetic(const TZORExprNode* Node) {
    // Walks down the operands, so 2 + 3 * 4 passes while 2 + field fails at the field. Passing
    // says nothing about whether the value can be computed; CompileComparison finds that out when
    // it asks for it.
    if (ZORExactNode<TZORExprNodeConst>(Node)) return true;
    if (!ZORExactNode<TZORExprNodeArithmetic>(Node)) return false;
    if (Node->Operator != doADD && Node->Operator != doSUB && Node->Operator != doMUL && Node->Operator != doDIV)
        return false;
    // The loop below would accept a node without operands, since it finds nothing to object to.
    if (Node->Children.empty()) return false;
    for (const auto& child : Node->Children)
        if (!IsConstantArithmetic(child.get())) return false;
    return true;
}

// A field read from the cursor's record (not from a query's rows or an outer query).
TZORExprNodeField* RecordField(TZORExprNode* Node) {
    auto* field = ZORExactNode<TZORExprNodeField>(Node);
    // The field number must not be negative because the place of the null bit is derived from it.
    if (!field || field->LAO() || field->GetFromParent() || field->FieldNo() < 0) return nullptr;
    if (!field->LRecordBuffer() && !field->LCursor()) return nullptr;
    const qint32 size = FixedSize(field->BaseFieldType());
    // The compiled tests read exactly as many bytes as the type takes, at this offset. A field
    // whose declared size differs, or that has no place in the buffer, is therefore left to the
    // tree.
    if (size == 0 || field->FieldSize() != size || field->FieldOffsetInBuffer() < 0) return nullptr;
    return field;
}

}  // namespace

bool ZORComparisonOutcome(TZORCompareResult Result, TZORDataOperator Operator, bool ThreeValueLogic) {
    // Without three-valued logic a null sorts below every value and equals another null, so NULL <
    // 5 is true. With it the null results stay as they are and match none of the cases below, so
    // the same comparison is false.
    if (!ThreeValueLogic) {
        if (Result == cmprLeftNull) Result = cmprLower;
        else if (Result == cmprRightNull) Result = cmprGreater;
        else if (Result == cmprBothNull) Result = cmprEqual;
    }
    switch (Operator) {
        case doEQ: return Result == cmprEqual;
        // Under three-valued logic the two unequal results are named one by one, because a plain
        // "not equal" would also let the null results through.
        case doNE: return ThreeValueLogic ? (Result == cmprLower || Result == cmprGreater) : Result != cmprEqual;
        case doGT: return Result == cmprGreater;
        case doLT: return Result == cmprLower;
        case doGE: return Result == cmprEqual || Result == cmprGreater;
        case doLE: return Result == cmprEqual || Result == cmprLower;
        default: return false;
    }
}

void TZORCompiledFilter::Clear() {
    FNodes.clear();
    FChildren.clear();
    FRoot = -1;
}

// Whatever was compiled earlier is dropped first, so after a failure the object answers IsCompiled
// with false instead of keeping the previous filter. The second Clear removes the nodes of parts
// that did compile before the failing one was met.
bool TZORCompiledFilter::Compile(const TZORExpression& Expression) {
    Clear();
    if (!Expression.Root()) return false;
    FRoot = CompileNode(Expression.Root());
    if (FRoot < 0) Clear();
    return FRoot >= 0;
}

bool TZORCompiledFilter::CompileTree(TZORExprNode* Root) {
    Clear();
    if (!Root) return false;
    FRoot = CompileNode(Root);
    if (FRoot < 0) Clear();
    return FRoot >= 0;
}

// Returns the number of the node made for this part, or -1. On -1 the nodes of siblings already
// compiled may still stand at the end of FNodes; the outermost caller clears them.
qint32 TZORCompiledFilter::CompileNode(TZORExprNode* Node) {
    if (auto* comparison = ZORExactNode<TZORExprNodeComparison>(Node)) return CompileComparison(comparison);
    if (!ZORExactNode<TZORExprNodeBoolean>(Node)) return -1;
    switch (Node->Operator) {
        case doISNULL:
        case doISNOTNULL:
            return CompileNullTest(Node);
        case doAND:
        case doOR:
        case doNOT: {
            // Evaluate reads just the first child of a NOT, so any other number of operands is
            // refused here.
            if (Node->Operator == doNOT && Node->Children.size() != 1) return -1;
            // The set form is tried first since it needs no node per term. When it refuses, it
            // leaves FNodes as it found it, and the chain is compiled again term by term below.
            if (Node->Operator != doNOT)
                if (const qint32 set = CompileOneOf(Node); set >= 0) return set;
            // The numbers are gathered in a local list because a nested AND, OR or NOT appends its
            // own children to FChildren during the loop. Writing them there directly would mix the
            // two runs, and First with Count describes one unbroken run.
            std::vector<qint32> children;
            for (const auto& child : Node->Children) {
                const qint32 no = CompileNode(child.get());
                if (no < 0) return -1;
                children.push_back(no);
            }
            // This still catches chains that CompileOneOf turns down because the field changes
            // sides, such as seven terms of the form a = 1 and one written 5 = a.
            if (Node->Operator == doOR)
                if (const qint32 folded = FoldEqualities(children); folded >= 0) return folded;
            TNode n;
            n.Kind = Node->Operator == doAND ? TKind::And : Node->Operator == doOR ? TKind::Or : TKind::Not;
            // First has to be taken before the insertion, while the size of FChildren is still the
            // index at which this run begins.
            n.First = qint32(FChildren.size());
            n.Count = qint32(children.size());
            FChildren.insert(FChildren.end(), children.begin(), children.end());
            FNodes.push_back(std::move(n));
            return qint32(FNodes.size()) - 1;
        }
        default:
            return -1;
    }
}

namespace {

// Below this many terms a walk over them is as quick as a search.
constexpr size_t FewestTermsOfOneOf = 8;

}  // namespace

qint32 TZORCompiledFilter::CompileOneOf(TZORExprNode* Node) {
    if (Node->Children.size() < FewestTermsOfOneOf) return -1;
    // Each term is compiled where it would stand and taken off again once its constant is kept:
    // a chain of many terms never holds a node per term. The first term is the pattern the others
    // must repeat in everything but the constant; otherwise the general way compiles the chain.
    // An OR of equalities is true on a value of the set; an AND of inequalities on any other.
    const bool any = Node->Operator == doOR;
    // Each term is compiled into the slot at this index and popped again, so FNodes never grows by
    // more than one node here. Every refusal cuts the array back to this size.
    const size_t mark = FNodes.size();
    std::vector<qint64> constants;
    constants.reserve(Node->Children.size());
    std::optional<TNode> pattern;
    for (const auto& child : Node->Children) {
        auto* comparison = ZORExactNode<TZORExprNodeComparison>(child.get());
        const qint32 no = comparison ? CompileComparison(comparison) : -1;
        if (no < 0 || size_t(no) != mark) {
            FNodes.resize(mark);
            return -1;
        }
        TNode& t = FNodes.back();
        constants.push_back(t.IntegerConstant);
        if (!pattern) {
            // The first term decides whether the chain can be a set at all: a = 1 for an OR, a <>
            // 1 for an AND. Later terms need only match it, since the flags checked here are among
            // those compared.
            if (!(any ? IsEqualityOfInteger(t) : IsInequalityOfInteger(t))) {
                FNodes.resize(mark);
                return -1;
            }
            pattern = std::move(t);
        } else if (!SameTestButConstant(t, *pattern)) {
            FNodes.resize(mark);
            return -1;
        }
        FNodes.pop_back();
    }
    // The node inherits the outcomes of its pattern, which is how one kind serves both chains. For
    // a = 1 OR a = 2 a value found gives IfEqual, true, and another gives IfLower, false. For a <>
    // 1 AND a <> 2 the same two flags are false and true.
    TNode n = std::move(*pattern);
    n.Kind = TKind::OneOf;
    n.IntegerConstant = constants.front();
    // The binary search in Evaluate needs ascending order. Repeated constants add nothing to the
    // set, so 5, 3, 5 is kept as 3, 5.
    std::sort(constants.begin(), constants.end());
    constants.erase(std::unique(constants.begin(), constants.end()), constants.end());
    constants.shrink_to_fit();
    n.Constants = std::move(constants);
    FNodes.push_back(std::move(n));
    return qint32(FNodes.size()) - 1;
}

bool TZORCompiledFilter::IsEqualityOfInteger(const TNode& t) {
    // Only an equality answers "the same value" and nothing else, whichever side the field is.
    return t.Kind == TKind::Compare && (t.Form == TForm::Integer || t.Form == TForm::Int32) && t.IfEqual &&
           !t.IfLower && !t.IfGreater;
}

bool TZORCompiledFilter::IsInequalityOfInteger(const TNode& t) {
    return t.Kind == TKind::Compare && (t.Form == TForm::Integer || t.Form == TForm::Int32) && !t.IfEqual &&
           t.IfLower && t.IfGreater;
}

// Compares everything that can influence the answer except IntegerConstant. A new member of TNode
// that affects evaluation has to be compared here too, or terms that test different things would
// be merged into one set.
bool TZORCompiledFilter::SameTestButConstant(const TNode& t, const TNode& a) {
    return t.Kind == a.Kind && t.Form == a.Form && t.NullByte == a.NullByte && t.NullMask == a.NullMask &&
           t.Offset == a.Offset && t.Size == a.Size && t.FieldType == a.FieldType && t.CommonType == a.CommonType &&
           t.FieldLeft == a.FieldLeft && t.CaseInsensitive == a.CaseInsensitive && t.IfNull == a.IfNull &&
           t.IfNotNull == a.IfNotNull && t.IfLower == a.IfLower && t.IfEqual == a.IfEqual &&
           t.IfGreater == a.IfGreater && t.Operator == a.Operator && t.ThreeValueLogic == a.ThreeValueLogic &&
           t.FloatConstant == a.FloatConstant && t.BufferConstant == a.BufferConstant;
}

qint32 TZORCompiledFilter::FoldEqualities(const std::vector<qint32>& Terms) {
    if (Terms.size() < FewestTermsOfOneOf) return -1;
    // The terms are leaves, made one after the other at the end of the nodes.
    const qint32 first = Terms.front();
    // Cutting FNodes back to the first term must remove the terms and nothing else. Eight terms
    // starting at node 4 are accepted when there are 12 nodes in all; a nested AND or OR puts
    // extra nodes in between and fails this check or the next one.
    if (size_t(first) + Terms.size() != FNodes.size()) return -1;
    for (size_t i = 0; i < Terms.size(); ++i)
        if (Terms[i] != first + qint32(i)) return -1;
    const TNode& a = FNodes[size_t(first)];
    for (size_t i = 0; i < Terms.size(); ++i) {
        const TNode& t = FNodes[size_t(first) + i];
        if (!IsEqualityOfInteger(t)) return -1;
        // The side of the field is left out on purpose, since an equality answers the same either
        // way. The common type must agree, because all constants share one set and the field value
        // is converted once before the search.
        if (t.Form != a.Form || t.NullByte != a.NullByte || t.NullMask != a.NullMask || t.Offset != a.Offset ||
            t.Size != a.Size || t.FieldType != a.FieldType || t.CommonType != a.CommonType || t.IfNull != a.IfNull)
            return -1;
    }
    // This has to be a copy: a refers into FNodes, and the resize below destroys the node it
    // refers to.
    TNode n = a;
    n.Kind = TKind::OneOf;
    n.Constants.reserve(Terms.size());
    for (size_t i = 0; i < Terms.size(); ++i) n.Constants.push_back(FNodes[size_t(first) + i].IntegerConstant);
    std::sort(n.Constants.begin(), n.Constants.end());
    n.Constants.erase(std::unique(n.Constants.begin(), n.Constants.end()), n.Constants.end());
    n.Constants.shrink_to_fit();
    FNodes.resize(size_t(first));
    FNodes.push_back(std::move(n));
    return qint32(FNodes.size()) - 1;
}

qint32 TZORCompiledFilter::CompileNullTest(TZORExprNode* Node) {
    if (Node->Children.size() != 1) return -1;
    TZORExprNodeField* field = RecordField(Node->Child(0));
    if (!field) return -1;
    TNode n;
    n.Kind = Node->Operator == doISNULL ? TKind::IsNull : TKind::IsNotNull;
    // The null flags are one bit per field, eight to a byte from the start of the record, and a
    // set bit means null. Field 10 gives byte 1 and mask 4.
    n.NullByte = field->FieldNo() / 8;
    n.NullMask = quint8(1u << (field->FieldNo() % 8));
    FNodes.push_back(std::move(n));
    return qint32(FNodes.size()) - 1;
}

qint32 TZORCompiledFilter::CompileComparison(TZORExprNodeComparison* Node) {
    // Partial keys measure the right value as text, which only the tree does.
    if (Node->Quantifier() != qUNDEFINED || Node->PartialKey() || Node->Children.size() != 2) return -1;
    // The range test relies on the comparison operators standing together in the enum, from doEQ
    // to doLE.
    if (Node->Operator < doEQ || Node->Operator > doLE) return -1;
    // The left operand is tried first. When both operands are fields, the right one then fails the
    // test for a constant and the comparison stays with the tree.
    TZORExprNodeField* field = RecordField(Node->Child(0));
    const bool fieldLeft = field != nullptr;
    if (!field) field = RecordField(Node->Child(1));
    if (!field) return -1;
    TZORExprNode* other = Node->Child(fieldLeft ? 1 : 0);
    if (!IsConstantArithmetic(other)) return -1;
    // The constant's value, as the tree would compute it for every record; a failure is left for
    // the tree to raise where it always has.
    const TZORVariant* constant = nullptr;
    try {
        constant = other->GetDataValue();
    } catch (const std::exception&) {
        return -1;
    }
    if (!constant) return -1;

    TNode n;
    n.Kind = TKind::Compare;
    n.NullByte = field->FieldNo() / 8;
    n.NullMask = quint8(1u << (field->FieldNo() % 8));
    n.Offset = field->FieldOffsetInBuffer();
    n.Size = field->FieldSize();
    n.FieldType = field->BaseFieldType();
    n.FieldLeft = fieldLeft;
    n.CaseInsensitive = Node->CaseInsensitive();
    n.Operator = Node->Operator;
    n.ThreeValueLogic = Node->ThreeValueLogic();
    // The flags speak of the left operand against the right, not of the field against the
    // constant. For doGE they are false, true, true, whichever side the field is on.
    n.IfLower = ZORComparisonOutcome(cmprLower, n.Operator, n.ThreeValueLogic);
    n.IfEqual = ZORComparisonOutcome(cmprEqual, n.Operator, n.ThreeValueLogic);
    n.IfGreater = ZORComparisonOutcome(cmprGreater, n.Operator, n.ThreeValueLogic);
    const bool constantNull = constant->GetIsNull();
    // The side matters without three-valued logic: for a null field a < 5 is true, because the
    // null on the left counts as lower, while 5 < a is false.
    n.IfNull = ZORComparisonOutcome(constantNull ? cmprBothNull : fieldLeft ? cmprLeftNull : cmprRightNull,
                                    n.Operator, n.ThreeValueLogic);
    // Against a null constant the answer depends solely on whether the field is null, so two flags
    // settle it and no value or common type is needed.
    if (constantNull) {
        n.Form = TForm::Fixed;
        n.IfNotNull =
            ZORComparisonOutcome(fieldLeft ? cmprRightNull : cmprLeftNull, n.Operator, n.ThreeValueLogic);
        FNodes.push_back(std::move(n));
        return qint32(FNodes.size()) - 1;
    }

    // Both sides meet in the common type of the left and the right operand, in that order.
    const TZORBaseFieldType constantType = constant->DataType();
    const TZORBaseFieldType common = fieldLeft ? GetCommonDataType(n.FieldType, constantType, true)
                                               : GetCommonDataType(constantType, n.FieldType, true);
    if (common == bftUnknown || FixedSize(common) == 0) return -1;
    // The field's value is either read as it is or widened exactly as the engine's cast would.
    const bool fieldAsIs = common == n.FieldType;
    // Three ways are open: integer to integer, integer or floating point to floating point, and
    // any fixed-size type that needs no conversion. Other conversions of the field have no
    // counterpart in Compare, so they are refused.
    const bool integers = IsIntegerFieldType(common) && IsIntegerFieldType(n.FieldType);
    const bool floats = IsFloat(common) && (IsIntegerFieldType(n.FieldType) || IsFloat(n.FieldType));
    if (!fieldAsIs && !integers && !floats) return -1;
    n.CommonType = common;
    // The constant in the common type, converted once as every comparison would convert it.
    std::vector<char> bytes;
    if (constantType == common) {
        // The copy below takes the full size of the type, so a shorter value would be read past
        // its end.
        if (!constant->Data() || constant->DataSize() < FixedSize(common)) return -1;
        const char* data = static_cast<const char*>(constant->Data());
        bytes.assign(data, data + FixedSize(common));
    } else {
        void* cast = nullptr;
        try {
            qint32 size = 0;
            // The cast hands back a buffer that this method must free, both when the result is too
            // short and after its bytes are copied.
            cast = CastToNewBuffer(constant->Data(), -1, constantType, common, size);
            if (size < FixedSize(common)) {
                MemoryManager().FreeAndNillMem(cast);
                return -1;
            }
        } catch (const std::exception&) {
            return -1;
        }
        const char* data = static_cast<const char*>(cast);
        bytes.assign(data, data + FixedSize(common));
        MemoryManager().FreeAndNillMem(cast);
    }
    if (integers) {
        // Int32 skips the cast to the common type, which is correct only where that type holds
        // every signed 32-bit value. With bftUnsignedInt32 as the common type a stored -1 must
        // become 4294967295, so that case takes the Integer form.
        n.Form = n.FieldType == bftSignedInt32 && (common == bftSignedInt32 || common == bftSignedInt64)
                     ? TForm::Int32
                     : TForm::Integer;
        n.IntegerConstant = LoadInteger(bytes.data(), common);
    } else if (IsFloat(common) && (floats || fieldAsIs)) {
        n.Form = TForm::Float;
        // Currency is loaded as a double here and for the field in Compare, so both sides are read
        // in the same way.
        n.FloatConstant = LoadFloat(bytes.data(), common == bftCurrency ? bftDouble : common);
    } else {
        n.Form = TForm::Buffer;
        n.BufferConstant = std::move(bytes);
    }
    FNodes.push_back(std::move(n));
    return qint32(FNodes.size()) - 1;
}

// Works in two passes: the first asks Map for all places, the second writes them. A refusal in the
// first pass thus leaves the filter usable on the old layout. The null mask is not touched, since
// a byte is moved whole and keeps its bits.
bool TZORCompiledFilter::Relocate(const TOffsetMap& Map) {
    std::vector<std::pair<qint32, qint32>> moved;  // null byte, value offset per node
    moved.reserve(FNodes.size());
    for (const TNode& n : FNodes) {
        if (n.Kind == TKind::And || n.Kind == TKind::Or || n.Kind == TKind::Not) {
            // The filler keeps moved[i] in step with FNodes[i].
            moved.emplace_back(0, 0);
            continue;
        }
        const qint32 nullByte = Map(n.NullByte, 1);
        if (nullByte < 0) return false;
        qint32 offset = 0;
        // Null tests and comparisons with a null constant read nothing but the null byte. Asking
        // for their value as well could fail the move for a range that is never read.
        if ((n.Kind == TKind::Compare && n.Form != TForm::Fixed) || n.Kind == TKind::OneOf) {
            offset = Map(n.Offset, n.Size);
            if (offset < 0) return false;
        }
        moved.emplace_back(nullByte, offset);
    }
    for (size_t i = 0; i < FNodes.size(); ++i) {
        TNode& n = FNodes[i];
        if (n.Kind == TKind::And || n.Kind == TKind::Or || n.Kind == TKind::Not) continue;
        n.NullByte = moved[i].first;
        if ((n.Kind == TKind::Compare && n.Form != TForm::Fixed) || n.Kind == TKind::OneOf)
            n.Offset = moved[i].second;
    }
    return true;
}

// NodeNo is not checked, so a filter may be asked only after a successful compile. Results are
// plain true or false, with no third state: when a = 5 answers false for a null field, NOT over it
// answers true.
bool TZORCompiledFilter::Evaluate(qint32 NodeNo, const char* Record) const {
    const TNode& n = FNodes[size_t(NodeNo)];
    switch (n.Kind) {
        case TKind::Compare:
            return Compare(n, Record);
        case TKind::IsNull:
            return (quint8(Record[n.NullByte]) & n.NullMask) != 0;
        case TKind::IsNotNull:
            return (quint8(Record[n.NullByte]) & n.NullMask) == 0;
        case TKind::Not:
            return !Evaluate(FChildren[size_t(n.First)], Record);
        // Stops at the first child that settles the answer, as OR does below. Without children an
        // AND is true and an OR is false.
        case TKind::And:
            for (qint32 i = 0; i < n.Count; ++i)
                if (!Evaluate(FChildren[size_t(n.First + i)], Record)) return false;
            return true;
        case TKind::Or:
            for (qint32 i = 0; i < n.Count; ++i)
                if (Evaluate(FChildren[size_t(n.First + i)], Record)) return true;
            return false;
        case TKind::OneOf:
            // The null bit comes first because the value bytes of a null field must not decide the
            // answer.
            if (quint8(Record[n.NullByte]) & n.NullMask) return n.IfNull;
            return std::binary_search(n.Constants.begin(), n.Constants.end(), IntegerValue(n, Record + n.Offset))
                       ? n.IfEqual
                       : n.IfLower;
    }
    return false;
}

// Shared by Compare and the set search, so a value is converted in the same way in both.
qint64 TZORCompiledFilter::IntegerValue(const TNode& n, const char* Value) {
    if (n.Form == TForm::Int32) {
        qint32 stored;
        // A field may start at an address that is not aligned for a 32-bit read, hence the copy
        // instead of a cast pointer.
        std::memcpy(&stored, Value, sizeof stored);
        return stored;
    }
    return AsInteger(LoadInteger(Value, n.FieldType), n.CommonType);
}

bool TZORCompiledFilter::Compare(const TNode& n, const char* Record) const {
    if (quint8(Record[n.NullByte]) & n.NullMask) return n.IfNull;
    const char* value = Record + n.Offset;
    TZORCompareResult r;
    switch (n.Form) {
        case TForm::Fixed:
            return n.IfNotNull;
        case TForm::Integer:
        case TForm::Int32: {
            const qint64 v = IntegerValue(n, value);
            // The operands keep the order of the expression, as the flags expect. For 5 < a with a
            // = 7 the comparison is 5 against 7, giving lower, and IfLower is true.
            r = n.FieldLeft ? Three(v, n.IntegerConstant) : Three(n.IntegerConstant, v);
            break;
        }
        case TForm::Float: {
            const long double v =
                IsIntegerFieldType(n.FieldType)
                    ? AsFloat((long double)LoadInteger(value, n.FieldType), n.CommonType)
                    : AsFloat(LoadFloat(value, n.FieldType == bftCurrency ? bftDouble : n.FieldType), n.CommonType);
            r = n.FieldLeft ? Three(v, n.FloatConstant) : Three(n.FloatConstant, v);
            break;
        }
        case TForm::Buffer:
        default:
            // This form arises only when the field already has the common type, so its bytes are
            // passed on without conversion.
            r = n.FieldLeft ? CompareValueBuffers(value, n.BufferConstant.data(), n.CommonType, n.CommonType, false,
                                                  false, -1, n.CaseInsensitive)
                            : CompareValueBuffers(n.BufferConstant.data(), value, n.CommonType, n.CommonType, false,
                                                  false, -1, n.CaseInsensitive);
            break;
    }
    // Both values are present here, so only these three results can come.
    return r == cmprLower ? n.IfLower : r == cmprGreater ? n.IfGreater : n.IfEqual;
}
