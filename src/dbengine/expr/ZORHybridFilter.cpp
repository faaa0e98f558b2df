/*
 * Answers a condition for one record, taking what it can from the record's bytes and asking the
 * expression tree for the rest. Build flattens the tree into FNodes, where a logical node finds
 * its children through a run of indexes in FChildren, and Evaluate walks that array from FRoot.
 * Gather keeps a copy of the constants of each compiled part, which evaluation compares with the
 * live ones before it relies on the compiled filter. A mismatch sets FStale, and Ready then
 * answers -1 until Build runs again. Evaluation is const but writes to mutable state: FStale,
 * FCheckConstants and the collation kept in a text node.
 */
#include "dbengine/expr/ZORHybridFilter.h"

#include "dbengine/core/ZORLocale.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExprNodes.h"

#include <algorithm>
#include <cstring>

namespace {

// A record buffer set on the field itself wins over its cursor's current one. Null means the field
// has neither, which ReadyUnbound takes as not ready.
const char* BufferOf(const TZORExprNodeField* Field) {
    if (Field->LRecordBuffer()) return Field->LRecordBuffer();
    return Field->LCursor() ? Field->LCursor()->ExprCurrentRecordBuffer() : nullptr;
}

}  // namespace

bool TZORHybridFilter::Build(TZORExprNode* Root) {
    // Everything is reset before the first return, so a rebuild that fails leaves FRoot at -1 and
    // IsBuilt false instead of keeping the former filter.
    FNodes.clear();
    FChildren.clear();
    FCompiled.clear();
    FFields.clear();
    FConstants.clear();
    FRoot = -1;
    FRootIsText = false;
    FStale = false;
    if (!Root) return false;
    const qint32 root = BuildNode(Root);
    // Parts the compiled filter cannot answer, else it serves the whole condition alone.
    const bool anyTree = std::any_of(FNodes.begin(), FNodes.end(),
                                     [](const TNode& N) { return N.Kind == TKind::Tree || N.Kind == TKind::Text; });
    // With no field gathered there is no record to share, so an empty list counts as a failure; it
    // also keeps FFields.front() valid here and in ReadyUnbound.
    bool oneCursor = !FFields.empty();
    for (const TZORExprNodeField* f : FFields) oneCursor = oneCursor && f->LCursor() == FFields.front()->LCursor();
    // Something it answers from the record: a compiled part or a text comparison.
    const bool anyFromRecord = !FCompiled.empty() || std::any_of(FNodes.begin(), FNodes.end(), [](const TNode& N) {
                                   return N.Kind == TKind::Text;
                               });
    // A Text node satisfies both anyFromRecord and anyTree, so a lone text comparison is built. A
    // condition that compiles whole gives a single Compiled node, anyTree stays false, and nothing
    // is built.
    if (root < 0 || !anyFromRecord || !anyTree || !oneCursor) {
        FNodes.clear();
        FChildren.clear();
        FCompiled.clear();
        FFields.clear();
        FConstants.clear();
        return false;
    }
    FRoot = root;
    FRootIsText = FNodes[size_t(root)].Kind == TKind::Text;
    return true;
}

// Works from the top down, trying to compile the whole subtree before its children, which is what
// makes the compiled parts as large as possible. A node is appended after its children, so its
// index is the last one in FNodes. A result of -1 gives up the whole build, not just this branch.
qint32 TZORHybridFilter::BuildNode(TZORExprNode* Node) {
    auto compiled = std::make_unique<TZORCompiledFilter>();
    if (compiled->CompileTree(Node)) {
        const size_t constants = FConstants.size();
        // A refused field ends the build instead of turning this part into a Tree node. Whatever
        // Gather had already added is cleared by Build.
        if (!Gather(Node)) return -1;
        TNode n;
        n.Kind = TKind::Compiled;
        n.Tree = Node;
        // Gather is the one place that appends constants, so those of this part lie side by side:
        // with 3 kept before and 2 added, the part gets first 3 and count 2.
        n.ConstantsFirst = qint32(constants);
        n.ConstantsCount = qint32(FConstants.size() - constants);
        n.Compiled = qint32(FCompiled.size());
        // The raw pointer stays valid when FCompiled grows, because moving a unique_ptr does not
        // move the object it owns.
        n.Filter = compiled.get();
        FCompiled.push_back(std::move(compiled));
        FNodes.push_back(n);
        return qint32(FNodes.size()) - 1;
    }
    if (TNode text; BuildText(Node, text)) {
        FNodes.push_back(text);
        return qint32(FNodes.size()) - 1;
    }
    const bool logical = ZORExactNode<TZORExprNodeBoolean>(Node) &&
                         (Node->Operator == doAND || Node->Operator == doOR ||
                          (Node->Operator == doNOT && Node->Children.size() == 1));
    if (!logical) {
        // The fields below a Tree node are not added to FFields, as the node reads its own values;
        // ReadyUnbound therefore does not check them.
        TNode n;
        n.Kind = TKind::Tree;
        n.Tree = Node;
        FNodes.push_back(n);
        return qint32(FNodes.size()) - 1;
    }
    // Indexes are collected locally because the recursion appends to FChildren too, and a parent's
    // run must be unbroken. For (a OR b) AND c with three leaf parts, a and b become nodes 0 and
    // 1, OR is 2 with First 0, c is 3, and AND is 4 with First 2; FChildren ends as 0, 1, 2, 3.
    std::vector<qint32> children;
    for (const auto& child : Node->Children) {
        const qint32 no = BuildNode(child.get());
        if (no < 0) return -1;
        children.push_back(no);
    }
    TNode n;
    n.Kind = Node->Operator == doAND ? TKind::And : Node->Operator == doOR ? TKind::Or : TKind::Not;
    n.First = qint32(FChildren.size());
    n.Count = qint32(children.size());
    FChildren.insert(FChildren.end(), children.begin(), children.end());
    FNodes.push_back(n);
    return qint32(FNodes.size()) - 1;
}

bool TZORHybridFilter::BuildText(TZORExprNode* Node, TNode& Text) {
    auto* comparison = ZORExactNode<TZORExprNodeComparison>(Node);
    if (!comparison || comparison->Quantifier() != qUNDEFINED || comparison->Children.size() != 2) return false;
    // The range test relies on the comparison operators being declared side by side from doEQ to
    // doLE.
    if (comparison->Operator < doEQ || comparison->Operator > doLE) return false;
    auto* field = ZORExactNode<TZORExprNodeField>(comparison->Child(0));
    // The side of the field is remembered, since swapping the operands would turn lower into
    // greater. Two fields, or two constants, fail the check below.
    const bool fieldLeft = field != nullptr;
    if (!field) field = ZORExactNode<TZORExprNodeField>(comparison->Child(1));
    const auto* constant = ZORExactNode<TZORExprNodeConst>(comparison->Child(fieldLeft ? 1 : 0));
    if (!field || !constant) return false;
    // A field the record holds whole, as its node reads it: a single-byte text, not a large one.
    if (field->LAO() || field->GetFromParent() || field->FieldNo() < 0 || field->FieldOffsetInBuffer() < 0 ||
        field->FieldSize() <= 0 || (!field->LRecordBuffer() && !field->LCursor()))
        return false;
    const TZORBaseFieldType type = field->BaseFieldType();
    if (type != bftChar && type != bftVarchar) return false;
    // Of the same type, the comparison neither converts nor can fail; a constant that changes
    // later is compared as it then stands, exactly as the tree compares it.
    if (constant->Value.GetIsNull() || constant->Value.DataType() != type) return false;
    // Adding the field makes ReadyUnbound check its binding as well; one used in several
    // comparisons is listed once.
    if (std::find(FFields.begin(), FFields.end(), field) == FFields.end()) FFields.push_back(field);
    Text = TNode();
    Text.Kind = TKind::Text;
    Text.Tree = Node;
    Text.Constant = constant;
    // Null flags are one bit per field, and a set bit means null: field 10 is in byte 1 under mask
    // 4.
    Text.NullByte = field->FieldNo() / 8;
    Text.NullMask = quint8(1u << (field->FieldNo() % 8));
    Text.Offset = field->FieldOffsetInBuffer();
    Text.FieldSize = field->FieldSize();
    Text.FieldType = type;
    Text.Operator = comparison->Operator;
    Text.FieldLeft = fieldLeft;
    Text.CaseInsensitive = comparison->CaseInsensitive();
    Text.PartialKey = comparison->PartialKey();
    Text.ThreeValueLogic = comparison->ThreeValueLogic();
    // The three outcomes are worked out once here, so that a record costs a lookup. Null operands
    // have no entry and go through TextValueOfValues.
    Text.IfLower = ZORComparisonOutcome(cmprLower, Text.Operator, Text.ThreeValueLogic);
    Text.IfEqual = ZORComparisonOutcome(cmprEqual, Text.Operator, Text.ThreeValueLogic);
    Text.IfGreater = ZORComparisonOutcome(cmprGreater, Text.Operator, Text.ThreeValueLogic);
    return true;
}

// Gives 1 or 0, not -1: a comparison with a null operand also ends as whatever
// ZORComparisonOutcome makes of it.
int TZORHybridFilter::TextValue(const TNode& Text, const char* Record) {
    const bool fieldNull = (quint8(Record[Text.NullByte]) & Text.NullMask) != 0;
    const TZORVariant& constant = Text.Constant->Value;
    // Type and null state were checked by BuildText, but the constant may have changed since, so
    // they are checked again for each record.
    if (!fieldNull && !Text.PartialKey && constant.DataType() == Text.FieldType && !constant.GetIsNull() &&
        constant.Data()) {
        // Two whole texts of one single-byte type: the engine's comparison asks the collation of
        // its default locale for them, and the tables of that collation answer most such questions
        // without the layers in between. What they leave open goes the whole way below.
        const kv::rt::LCID locale = ZORDefaultLocale();
        // Making the tables is left to the first comparison and repeated when the default locale
        // changes. Case sensitivity is fixed for the node, so the locale is the one thing to
        // compare.
        if (!Text.Collation.IsMade() || Text.Collation.Locale() != locale)
            Text.Collation = kv::rt::TAnsiTableCompare(
                locale, kv::rt::SORT_STRINGSORT | (Text.CaseInsensitive ? kv::rt::NORM_IGNORECASE : 0));
        const char* field = Record + Text.Offset;
        const char* value = static_cast<const char*>(constant.Data());
        // The left operand goes first, whichever side the field is on, because IfLower and
        // IfGreater speak of the left one.
        switch (Text.FieldLeft ? Text.Collation.Decide(field, value) : Text.Collation.Decide(value, field)) {
            case kv::rt::CSTR_LESS_THAN:
                return Text.IfLower ? 1 : 0;
            case kv::rt::CSTR_EQUAL:
                return Text.IfEqual ? 1 : 0;
            case kv::rt::CSTR_GREATER_THAN:
                return Text.IfGreater ? 1 : 0;
            default:
                break;
        }
    }
    return TextValueOfValues(Text, Record);
}

int TZORHybridFilter::TextValueOfValues(const TNode& Text, const char* Record) {
    const bool fieldNull = (quint8(Record[Text.NullByte]) & Text.NullMask) != 0;
    const TZORVariant& constant = Text.Constant->Value;
    // The partial length is the right value's, as the comparison of two values takes it; a field's
    // value is as long as the field.
    qint32 partial = -1;
    // Without PartialKey the length stays -1. A non-null field on the right with FieldSize 21
    // gives 20, leaving out the terminator.
    if (Text.PartialKey && !Text.FieldLeft)
        partial = fieldNull ? -1 : Text.FieldSize - 1;
    else if (Text.PartialKey)  // a single-byte text's length is its size less the terminator
        partial = constant.DataType() == Text.FieldType && !constant.GetIsNull() ? constant.DataSize() - 1
                                                                                 : constant.StrLen();
    const char* field = Record + Text.Offset;
    const TZORCompareResult r =
        Text.FieldLeft
            ? CompareValueBuffers(field, constant.Data(), Text.FieldType, constant.DataType(), fieldNull,
                                  constant.GetIsNull(), partial, Text.CaseInsensitive)
            : CompareValueBuffers(constant.Data(), field, constant.DataType(), Text.FieldType, constant.GetIsNull(),
                                  fieldNull, partial, Text.CaseInsensitive);
    return ZORComparisonOutcome(r, Text.Operator, Text.ThreeValueLogic) ? 1 : 0;
}

// Visits the compiled subtree, parents before children. A field marked LAO or GetFromParent makes
// it return false, which ends the build.
bool TZORHybridFilter::Gather(TZORExprNode* Node) {
    if (const auto* field = ZORExactNode<TZORExprNodeField>(Node)) {
        if (field->LAO() || field->GetFromParent()) return false;
        if (std::find(FFields.begin(), FFields.end(), field) == FFields.end()) FFields.push_back(field);
    } else if (const auto* constant = ZORExactNode<TZORExprNodeConst>(Node)) {
        TConstant kept;
        kept.Node = constant;
        kept.Type = quint8(constant->Value.DataType());
        kept.IsNull = constant->Value.GetIsNull();
        kept.Data = constant->Value.Data();
        // A value without data keeps Size 0, the case SameValue tests when the live value has no
        // data either.
        if (!kept.IsNull && constant->Value.Data()) {
            kept.Size = constant->Value.DataSize();
            // Word starts at zero, so a 2-byte value leaves its other six bytes zero and can later
            // be compared as a whole word.
            if (kept.Size <= qint32(sizeof kept.Word))
                std::memcpy(&kept.Word, constant->Value.Data(), size_t(std::max(kept.Size, 0)));
            else
                kept.Bytes = QByteArray(static_cast<const char*>(constant->Value.Data()), kept.Size);
        }
        FConstants.push_back(std::move(kept));
    }
    for (const auto& child : Node->Children)
        if (!Gather(child.get())) return false;
    return true;
}

// Compares by content and ignores the address, so a value that was reallocated but is equal still
// counts as the same. Two nulls of one type match whatever their data.
bool TZORHybridFilter::SameValue(const TConstant& Kept) {
    const TZORVariant& v = Kept.Node->Value;
    if (quint8(v.DataType()) != Kept.Type || v.GetIsNull() != Kept.IsNull) return false;
    if (Kept.IsNull) return true;
    if (!v.Data()) return Kept.Size == 0;
    if (v.DataSize() != Kept.Size) return false;
    switch (Kept.Size) {
        case 4: {
            quint32 now;
            std::memcpy(&now, v.Data(), sizeof now);
            // The cast takes the low half of Word, which is where Gather's copy put the four bytes
            // on a little-endian machine.
            return now == quint32(Kept.Word);
        }
        case 8: {
            quint64 now;
            std::memcpy(&now, v.Data(), sizeof now);
            return now == Kept.Word;
        }
        default:
            if (Kept.Size <= qint32(sizeof Kept.Word)) {
                // Zeroed first so that the bytes beyond the value match the zeros Gather left in
                // Word.
                quint64 now = 0;
                std::memcpy(&now, v.Data(), size_t(std::max(Kept.Size, 0)));
                return now == Kept.Word;
            }
            return std::memcmp(v.Data(), Kept.Bytes.constData(), size_t(Kept.Size)) == 0;
    }
}

inline bool TZORHybridFilter::Unchanged(const TConstant& Kept) {
    const TZORVariant& v = Kept.Node->Value;
    // Kept.Data may be read below because the live value has just been found at that same address.
    // A failed test here does not mean a change: SameValue then decides.
    if (v.Data() == Kept.Data && quint8(v.DataType()) == Kept.Type && v.GetIsNull() == Kept.IsNull &&
        v.DataSize() == Kept.Size) {
        if (Kept.IsNull) return true;
        if (Kept.Size == 4) {
            quint32 now;
            std::memcpy(&now, Kept.Data, sizeof now);
            return now == quint32(Kept.Word);
        }
        if (Kept.Size == 8) {
            quint64 now;
            std::memcpy(&now, Kept.Data, sizeof now);
            return now == Kept.Word;
        }
    }
    return SameValue(Kept);
}

// Record is written on success alone. A 0 sends the owner to the tree for this record without
// making the filter stale.
int TZORHybridFilter::ReadyUnbound(const char*& Record) const {
    const char* record = BufferOf(FFields.front());
    if (!record) return 0;
    for (const TZORExprNodeField* f : FFields)
        if (BufferOf(f) != record) return 0;
    Record = record;
    return 1;
}

int TZORHybridFilter::TreeValue(TZORExprNode* Node) {
    const TZORVariant* v = Node->GetDataValue();
    // Null must be ruled out before the value is read as a boolean, or it would be lost as a plain
    // true or false.
    if (v->GetIsNull()) return -1;
    return v->GetDataAsBoolean() ? 1 : 0;
}

inline bool TZORHybridFilter::ConstantsHold(const TNode& Part) const {
    if (!FCheckConstants) return true;
    // A part without constants has an empty range and so holds.
    const TConstant* c = FConstants.data() + Part.ConstantsFirst;
    for (const TConstant* end = c + Part.ConstantsCount; c != end; ++c)
        if (!Unchanged(*c)) return false;
    return true;
}

// The evaluation under way still completes with a right answer from the node; FStale takes effect
// at the next Ready.
int TZORHybridFilter::CompiledValue(const TNode& Part, const char* Record) const {
    if (ConstantsHold(Part)) return Part.Filter->Test(Record) ? 1 : 0;
    // The node answers as the whole tree's evaluation would have it answer here.
    FStale = true;
    return TreeValue(Part.Tree);
}

int TZORHybridFilter::Evaluate(qint32 NodeNo, const char* Record) const {
    const TNode& n = FNodes[size_t(NodeNo)];
    switch (n.Kind) {
        case TKind::Compiled:
            return CompiledValue(n, Record);
        case TKind::Text:
            return TextValue(n, Record);
        case TKind::Tree:
            return TreeValue(n.Tree);
        case TKind::Not: {
            const int r = Evaluate(FChildren[size_t(n.First)], Record);
            // A null stays null under NOT, while 1 and 0 change places.
            return r < 0 ? r : 1 - r;
        }
        case TKind::And:
        case TKind::Or: {
            // As the tree: the first child of the deciding value ends the walk; a null among the
            // others makes the whole null.
            const int deciding = n.Kind == TKind::Or ? 1 : 0;
            // For AND, children of 1, -1, 0 give 0, because the walk goes on past a null to look
            // for a deciding value; 1, -1, 1 give -1.
            bool sawNull = false;
            for (qint32 i = 0; i < n.Count; ++i) {
                // Most children are compiled parts: asked here, without a call of their own.
                const qint32 no = FChildren[size_t(n.First + i)];
                const TNode& child = FNodes[size_t(no)];
                // When the constants no longer hold, the call to Evaluate reaches CompiledValue,
                // which finds the change again, marks the filter stale and asks the node.
                const int r = child.Kind == TKind::Compiled && ConstantsHold(child)
                                  ? (child.Filter->Test(Record) ? 1 : 0)
                                  : Evaluate(no, Record);
                if (r < 0)
                    sawNull = true;
                else if (r == deciding)
                    return deciding;
            }
            return sawNull ? -1 : 1 - deciding;
        }
    }
    return -1;
}
