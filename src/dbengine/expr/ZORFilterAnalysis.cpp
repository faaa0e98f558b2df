// How a filter offers its parts to the indexes: which comparisons and null tests an index can
// answer, the key bounds they give, and taking the parts an index scan answers out of the tree
// for the length of the scan.
#include "dbengine/expr/ZORExpression.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORScanConditions.h"
#include "dbengine/expr/ZORExprNodes.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

bool IsAnd(const TZORExprNode* Node) {
    return Node && Node->Operator == doAND && ZORExactNode<TZORExprNodeBoolean>(Node);
}

// The single-child check lets NullTestField read Child(0) without testing for it; AsComparison
// likewise promises two children to GetFieldAndConstNodes.
bool IsNullTest(const TZORExprNode* Node) {
    return (Node->Operator == doISNULL || Node->Operator == doISNOTNULL) && Node->ChildCount() == 1 &&
           ZORExactNode<TZORExprNodeBoolean>(Node);
}

const TZORExprNodeComparison* AsComparison(const TZORExprNode* Node) {
    auto* c = ZORExactNode<TZORExprNodeComparison>(Node);
    // A quantified comparison tests a subquery's rows, not one value.
    return c && c->ChildCount() == 2 && c->Quantifier() == qUNDEFINED ? c : nullptr;
}

// Gate for the whole analysis: what passes is either a comparison or a null test, so the functions
// that build conditions treat whatever is not a comparison as a null test.
bool IsIndexable(const TZORExprNode* Node) {
    return AsComparison(Node) || IsNullTest(Node);
}

// A field of the current query's cursor.
TZORExprNodeField* PlainField(TZORExprNode* Node) {
    auto* f = ZORExactNode<TZORExprNodeField>(Node);
    // A field of the enclosing query is turned away here and accepted by IsUsableAsConst instead,
    // so no node counts as both sides of a comparison.
    return f && !f->GetFromParent() ? f : nullptr;
}

bool IsCaseFunction(const TZORExprNode* Node) {
    return (Node->Operator == doUPPER || Node->Operator == doLOWER) && Node->ChildCount() == 1 &&
           dynamic_cast<const TZORExprNodeStringFunction*>(Node);
}

bool IsUsableAsField(TZORExprNode* Node) {
    if (PlainField(Node)) return true;
    // Looks through one case function only: UPPER(A) passes, UPPER(LOWER(A)) does not.
    return IsCaseFunction(Node) && PlainField(Node->Child(0));
}

// Its value stays the same while the inner scan runs.
bool IsUsableAsConst(TZORExprNode* Node) {
    if (ZORExactNode<TZORExprNodeConst>(Node)) return true;
    auto* f = ZORExactNode<TZORExprNodeField>(Node);
    return f && f->GetFromParent();
}

// The field and constant of a comparison in the form «field operator constant».
struct TFieldAndConst {
    // The bare field, even when the comparison wraps it in UPPER or LOWER.
    TZORExprNodeField* Field = nullptr;
    // A constant node or a field of the enclosing query; still owned by the tree.
    TZORExprNode* Const = nullptr;
    TZORDataOperator Operator = doUNDEFINED;  // already reversed when the constant came first
    // The comparison's own setting, or true when UPPER or LOWER around the field was folded into
    // it.
    bool CaseInsensitive = false;
};

// Result may be partly filled when this returns false, so callers start with a fresh one and drop
// it on failure.
bool GetFieldAndConstNodes(const TZORExprNodeComparison* Comparison, TFieldAndConst& Result) {
    TZORExprNode* left = Comparison->Child(0);
    TZORExprNode* right = Comparison->Child(1);
    // The right side is tried first. With two constants the left one then fails as a field, and
    // with two fields of the current query neither side is a constant, so both forms stay with the
    // filter.
    qint32 constNo = IsUsableAsConst(right) ? 1 : IsUsableAsConst(left) ? 0 : -1;
    if (constNo < 0) return false;
    TZORExprNode* fieldSide = constNo == 1 ? left : right;
    if (!IsUsableAsField(fieldSide)) return false;
    Result.Const = constNo == 1 ? right : left;
    // The operator is always stored as seen from the field: 5 < A is kept as A > 5.
    Result.Operator = constNo == 1 ? Comparison->Operator : ReverseComparisonOperator(Comparison->Operator);
    Result.CaseInsensitive = Comparison->CaseInsensitive();
    if (IsCaseFunction(fieldSide)) {
        // UPPER(A) = 'AB' is A = 'AB' without regard to case; UPPER(A) = 'ab' matches nothing an
        // index could find, so it is left to the filter.
        auto* constant = ZORExactNode<TZORExprNodeConst>(Result.Const);
        // A field of the enclosing query has no fixed text whose letter case could be checked
        // here, so under UPPER or LOWER only a real constant will do.
        if (!constant) return false;
        if (fieldSide->Operator == doUPPER ? !constant->IsUpperCase() : !constant->IsLowerCase()) return false;
        Result.CaseInsensitive = true;
        Result.Field = PlainField(fieldSide->Child(0));
    } else {
        Result.Field = PlainField(fieldSide);
    }
    return Result.Field != nullptr;
}

// Sees through a case function, so UPPER(A) IS NULL is answered from the keys of A just as A IS
// NULL is.
TZORExprNodeField* NullTestField(TZORExprNode* Node) {
    TZORExprNode* child = Node->Child(0);
    if (!IsUsableAsField(child)) return nullptr;
    return PlainField(IsCaseFunction(child) ? child->Child(0) : child);
}

bool IsBlobType(TZORBaseFieldType Type) {
    return Type == bftBlob || Type == bftClob || Type == bftWideClob;
}

// The constant stored in the field's type means the same value. A key that a cast rounded or cut
// would bound the scan at another value than the filter names (A > 2.5 on an integer field would
// become A > 2 or A > 3), so such a comparison stays with the filter.
bool ConstFitsField(TZORExprNode* Const, TZORBaseFieldType FieldType) {
    TZORVariant* value = Const->GetDataValue();
    // A null constant must not get through: FillScanCondition would write it as a null key, which
    // is the key of IS NULL, and A = NULL would then find the records without a value.
    if (!value || value->GetIsNull()) return false;
    try {
        TZORVariant copy;
        copy.Assign(value, true);
        // The cast works on a copy because the constant remains part of the filter. For 2.5 on an
        // integer field the copy becomes a whole number, no longer equals 2.5, and the comparison
        // is refused.
        copy.Cast(FieldType);
        if (copy.GetIsNull()) return false;
        return copy.Compare(value, false, false, false) == cmprEqual &&
               value->Compare(&copy, false, false, false) == cmprEqual;
    } catch (const EZORException&) {
        // A value that cannot be turned into the field's type only rules out the index; the error
        // does not leave the analysis.
        return false;
    }
}

// The size the field was declared with, in bytes of text as constants count them.
qint32 DeclaredByteSize(const TZORExprNodeField* Field) {
    if (!Field->LCursor()) return Field->FieldSize();
    const TZORFieldDef* def = Field->LCursor()->ExprFieldDefs().GetDef(Field->FieldNo());
    // Wide text counts two bytes per character, so a wide field declared with 10 characters gives
    // 20.
    return IsWideStringFieldType(def->BaseFieldType()) ? def->FieldSize() * 2 : def->FieldSize();
}

bool TemporaryIndexUsable(const TZORIndexDef* IndexDef, qint32 SessionID) {
    return !IndexDef->Temporary() || IndexDef->SessionID() == SessionID;
}

// Column 0 starts a new condition and ignores CurrentOperator; a higher ColumnNo asks whether the
// comparison can extend a condition whose operator is CurrentOperator. Whatever is accepted must
// be answered exactly by the key, because RemoveExtractedNodes takes the node out of the filter
// for the scan.
bool ComparisonCanUseIndex(const TZORExprNodeComparison* Comparison, qint32 ColumnNo,
                           TZORSearchCondition CurrentOperator, qint32 SessionID, const TZORIndexDef* IndexDef) {
    TFieldAndConst fc;
    if (!GetFieldAndConstNodes(Comparison, fc)) return false;
    if (ColumnNo >= IndexDef->GetColumnCount()) return false;
    const TZORIndexColumn* column = IndexDef->GetIndexColumn(ColumnNo);
    if (fc.Field->FieldName().compare(column->FieldName(), Qt::CaseInsensitive) != 0) return false;
    // Asked for the first column only: extending a condition passes ZORNoSession, which says
    // nothing about who owns a temporary index.
    if (ColumnNo == 0 && !TemporaryIndexUsable(IndexDef, SessionID)) return false;
    const TZORBaseFieldType type = fc.Field->BaseFieldType();
    if (IsBlobType(type)) return false;
    const bool isString = IsStringFieldType(type);
    // The index must order text as the comparison sees it. A case-sensitive index keeps 'AB' and
    // 'ab' apart, so a search without regard to case would miss some of the matches.
    if (isString && column->CaseInsensitive() != fc.CaseInsensitive) return false;
    if (Comparison->PartialKey()) return false;
    // Only these operators describe one unbroken range of an ordered key.
    switch (fc.Operator) {
        case doEQ:
        case doGT:
        case doLT:
        case doGE:
        case doLE:
            break;
        default:
            return false;
    }
    // Text that reaches the declared size is left to the filter as well as longer text: with 20
    // declared bytes, a constant of 19 may be used and one of 20 may not.
    if (isString && fc.Const->GetDataSize() >= DeclaredByteSize(fc.Field)) return false;
    // A later column is ordered only among keys whose earlier columns are equal. On an index over
    // A and B, A = 1 AND B = 2 fills both columns, while for A > 1 AND B = 2 or A = 1 AND B > 2
    // the key stops after A.
    if (ColumnNo > 0 && (CurrentOperator != scEqual || fc.Operator != doEQ)) return false;
    return ConstFitsField(fc.Const, type);
}

bool NullTestCanUseIndex(TZORExprNode* Node, qint32 ColumnNo, TZORSearchCondition CurrentOperator,
                         qint32 SessionID, const TZORIndexDef* IndexDef) {
    TZORExprNodeField* field = NullTestField(Node);
    if (!field || ColumnNo >= IndexDef->GetColumnCount()) return false;
    if (field->FieldName().compare(IndexDef->GetIndexColumn(ColumnNo)->FieldName(), Qt::CaseInsensitive) != 0)
        return false;
    if (ColumnNo == 0) return TemporaryIndexUsable(IndexDef, SessionID);
    // IS NULL acts as equality with a null key and may follow other equalities; IS NOT NULL is a
    // range and can therefore only open a condition.
    return Node->Operator == doISNULL && CurrentOperator == scEqual;
}

// Has to be true before AddAsIndexScanCondition or ExtendIndexScanCondition is called, since those
// raise on a node they cannot use.
bool CanUseIndex(TZORExprNode* Node, qint32 ColumnNo, TZORSearchCondition CurrentOperator, qint32 SessionID,
                 const TZORIndexDef* IndexDef) {
    if (const TZORExprNodeComparison* c = AsComparison(Node))
        return ComparisonCanUseIndex(c, ColumnNo, CurrentOperator, SessionID, IndexDef);
    if (IsNullTest(Node)) return NullTestCanUseIndex(Node, ColumnNo, CurrentOperator, SessionID, IndexDef);
    return false;
}

// Writes the key value of the field (null for a null test) into the condition's key buffer and
// records where the column came from.
void FillScanCondition(TZORVariant* Value, TZORExprNodeField* Field, TZORScanSearchCondition* Condition,
                       TZORExpression* Expression, TZORExprNode* Node) {
    // The field's cursor is used unchecked here; both callers raise beforehand when it is nil.
    const TZORFieldDef* def = Field->LCursor()->ExprFieldDefs().GetDef(Field->FieldNo());
    char* buffer = Condition->KeyRecordBuffer();
    if (!Value || Value->GetIsNull()) {
        SetNullFlag(true, Field->FieldNo(), buffer);
    } else {
        TZORVariant copy;
        copy.Assign(Value, true);
        copy.Cast(def->BaseFieldType());
        // Clearing the field's whole slot first keeps stray bytes from remaining behind a value
        // shorter than the slot.
        std::memset(buffer + def->MemoryOffset(), 0, size_t(def->MemoryDataSize()));
        copy.CopyDataToAddress(buffer + def->MemoryOffset(), def->MemoryDataSize());
        SetNullFlag(false, Field->FieldNo(), buffer);
    }
    // Expression and node go in as a pair; RemoveExtractedNodes later reads both lists at the same
    // index to find the tree a node belongs to.
    Condition->AddKeyColumn(Expression, Node);
}

// Translates to the order of the index: in a descending column larger values come first, so A > 5
// becomes scLower. IS NOT NULL is the range beyond a null key, which counts on nulls preceding all
// values in ascending order.
TZORSearchCondition SearchConditionOf(TZORDataOperator Operator, bool Descending) {
    switch (Operator) {
        case doEQ:
        case doISNULL:
            return scEqual;
        case doGT:
        case doISNOTNULL:
            return Descending ? scLower : scGreater;
        case doLT:
            return Descending ? scGreater : scLower;
        case doGE:
            return Descending ? scLowerEqual : scGreaterEqual;
        case doLE:
            return Descending ? scGreaterEqual : scLowerEqual;
        default:
            return scNone;
    }
}

// Builds one separate condition per node and index, so a comparison that three indexes can answer
// adds three conditions.
void AddAsIndexScanCondition(TZORExprNode* Node, TZORScanSearchConditionArray* Conditions,
                             const TZORIndexDef* IndexDef, TZORExpression* Expression) {
    const TZORExprNodeComparison* comparison = AsComparison(Node);
    TZORExprNodeField* field = nullptr;
    TZORExprNode* constant = nullptr;
    TZORDataOperator op = Node->Operator;
    bool partial = false;
    if (comparison) {
        TFieldAndConst fc;
        if (!GetFieldAndConstNodes(comparison, fc)) throw EZORException(20055, QStringLiteral("Pointer is nil"));
        if (!fc.Field->LCursor()) throw EZORException(20054, QStringLiteral("Pointer is nil"));
        if (IndexDef->GetColumnCount() == 0)
            throw EZORException(20057, QStringLiteral("Invalid index for search"));
        field = fc.Field;
        constant = fc.Const;
        op = fc.Operator;
        partial = comparison->PartialKey();
    } else {
        field = NullTestField(Node);
        if (!field || !field->LCursor()) throw EZORException(20254, QStringLiteral("Pointer is nil"));
        if (IndexDef->GetColumnCount() == 0)
            throw EZORException(20255, QStringLiteral("Invalid index for search"));
    }
    auto condition = std::make_unique<TZORScanSearchCondition>(false);
    // The direction of the first column is enough, because further columns join only by equality,
    // which is scEqual in either direction.
    condition->SetCondition(SearchConditionOf(op, IndexDef->GetIndexColumn(0)->Descending()));
    // The key buffer has the layout of a full record, so each column's value lies at its field's
    // own offset and later columns can be written into the same buffer.
    const qint32 size = field->LCursor()->ExprFieldDefs().GetMemoryRecordBufferSize();
    condition->AllocateKeyRecordBuffer(size);
    // The count must be zero before FillScanCondition adds the first column.
    condition->SetKeyFieldCount(0);
    condition->SetIndexID(IndexDef->ObjectID());
    condition->SetExpression(nullptr);
    condition->SetCreatedFromExpression(true);
    condition->SetPartialCompare(partial);
    FillScanCondition(constant ? constant->GetDataValue() : nullptr, field, condition.get(), Expression, Node);
    Conditions->Add(std::move(condition));
}

// Adds a key value but leaves the condition's operator alone: CanUseIndex has already made sure
// that it is scEqual and that the new part is an equality or IS NULL.
void ExtendIndexScanCondition(TZORExprNode* Node, TZORScanSearchCondition* Condition, TZORExpression* Expression) {
    if (const TZORExprNodeComparison* comparison = AsComparison(Node)) {
        TFieldAndConst fc;
        if (!GetFieldAndConstNodes(comparison, fc) || !fc.Field->LCursor())
            throw EZORException(20055, QStringLiteral("Pointer is nil"));
        FillScanCondition(fc.Const->GetDataValue(), fc.Field, Condition, Expression, Node);
        return;
    }
    TZORExprNodeField* field = NullTestField(Node);
    if (!field || !field->LCursor()) throw EZORException(20254, QStringLiteral("Pointer is nil"));
    FillScanCondition(nullptr, field, Condition, Expression, Node);
}

// Takes Node out of the AND nodes under Parent; the node's owner, or nil when it is not there.
std::unique_ptr<TZORExprNode> TakeOutOf(TZORExprNode* Parent, TZORExprNode* Node) {
    // Descends through AND nodes only. A part below OR or NOT does not have to hold by itself, so
    // it never became a condition and is not looked for.
    for (auto it = Parent->Children.begin(); it != Parent->Children.end(); ++it) {
        if (it->get() == Node) {
            // Ownership moves out before the erase, which would otherwise destroy the node the
            // conditions still point to.
            std::unique_ptr<TZORExprNode> taken = std::move(*it);
            Parent->Children.erase(it);
            // Bindings and bind lists gathered earlier are valid only for the epoch they were made
            // in; moving it stops them from being used for the changed tree.
            ZORMoveExprTreeEpoch();
            return taken;
        }
        if (IsAnd(it->get()))
            if (auto taken = TakeOutOf(it->get(), Node)) return taken;
    }
    return nullptr;
}

}  // namespace

void TZORExpression::CreateIndexScanConditions(const TZORIndexDefs* IndexDefs,
                                               TZORScanSearchConditionArray* Conditions, qint32 SessionID) {
    if (!FRootExprNode) return;
    TryCreateIndexScanConditionsFromNode(FRootExprNode.get(), IndexDefs, Conditions, SessionID);
}

void TZORExpression::TryCreateIndexScanConditionsFromNode(TZORExprNode* Node, const TZORIndexDefs* IndexDefs,
                                                          TZORScanSearchConditionArray* Conditions,
                                                          qint32 SessionID) {
    // Each part of an AND must hold, so each may bound the scan alone. In A = 1 AND (B = 2 OR C =
    // 3) only A = 1 is offered; the OR is neither an AND nor indexable.
    if (IsAnd(Node)) {
        for (auto& child : Node->Children)
            TryCreateIndexScanConditionsFromNode(child.get(), IndexDefs, Conditions, SessionID);
        return;
    }
    if (!IsIndexable(Node)) return;
    for (qint32 i = 0; i < IndexDefs->GetCount(); ++i) {
        const TZORIndexDef* def = IndexDefs->GetIndexDef(i);
        if (CanUseIndex(Node, 0, scNone, SessionID, def)) AddAsIndexScanCondition(Node, Conditions, def, this);
    }
}

// One call adds at most one column, so an index over A, B and C with a condition on A takes two
// successful calls to fill. IndexDef must be the index the condition was created for, as columns
// are matched by position.
bool TZORExpression::ExtendMultiFieldIndexCondition(TZORScanSearchCondition* Condition,
                                                    const TZORIndexDef* IndexDef) {
    if (!FRootExprNode) return false;
    return ExtendMultiFieldIndexConditionFromNode(FRootExprNode.get(), Condition, IndexDef);
}

bool TZORExpression::ExtendMultiFieldIndexConditionFromNode(TZORExprNode* Node, TZORScanSearchCondition* Condition,
                                                            const TZORIndexDef* IndexDef) {
    if (IsAnd(Node)) {
        // Each call searches from the start again, so the order of the parts in the filter does
        // not matter: with C = 3 AND B = 2 AND A = 1, B is found first and C on the next call.
        for (auto& child : Node->Children)
            if (ExtendMultiFieldIndexConditionFromNode(child.get(), Condition, IndexDef)) return true;
        return false;
    }
    if (!IsIndexable(Node)) return false;
    if (Condition->KeyFieldCount() >= IndexDef->GetColumnCount()) return false;
    // A node already in the condition would only bound the same column again.
    if (std::find(Condition->ParentExpressionNodes().begin(), Condition->ParentExpressionNodes().end(), Node) !=
        Condition->ParentExpressionNodes().end())
        return false;
    // Columns count from zero, so the number of columns already set is also the number of the next
    // one.
    if (!CanUseIndex(Node, Condition->KeyFieldCount(), Condition->Condition(), ZORNoSession, IndexDef)) return false;
    ExtendIndexScanCondition(Node, Condition, this);
    return true;
}

void TZORExpression::RemoveExtractedNodes(TZORScanSearchConditionArray* Conditions, qint32 ChosenConditionNo,
                                          qint32 ChosenEndConditionNo) {
    // A binding still pending has to reach the nodes while they are in the tree; once taken out
    // they would be skipped and keep reading the former buffer.
    BindPending();
    for (qint32 no = 0; no < Conditions->Count() && no < 256; ++no) {
        // A negative number matches no condition, and one condition chosen for both ends is
        // handled once.
        if (no != ChosenConditionNo && no != ChosenEndConditionNo) continue;
        const TZORScanSearchCondition* condition = Conditions->Items()[size_t(no)].get();
        for (qsizetype k = 0; k < condition->ParentExpressions().size(); ++k) {
            // A condition may hold columns from several expressions; each expression takes back
            // only its own nodes.
            if (condition->ParentExpressions()[k] != this) continue;
            TZORExprNode* node = condition->ParentExpressionNodes()[k];
            if (!FRootExprNode) break;
            // The filter was this single part, so the tree becomes empty for the length of the
            // scan.
            if (FRootExprNode.get() == node) {
                Conditions->KeepExtractedNode(this, std::move(FRootExprNode));
            } else if (IsAnd(FRootExprNode.get())) {
                // When both chosen conditions name the same node, the second search finds nothing
                // and the node is handed over only once.
                if (auto taken = TakeOutOf(FRootExprNode.get(), node))
                    Conditions->KeepExtractedNode(this, std::move(taken));
            }
        }
    }
}
