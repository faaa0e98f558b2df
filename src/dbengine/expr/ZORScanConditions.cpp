/*
 * Keeps a list of scan conditions, each of which holds an expression or names an index, and shifts
 * work from the expressions to the indexes. Index conditions are derived from the expressions and
 * extended over further columns of multi-column indexes. For the two conditions chosen as scan
 * start and scan end, the expressions can give up the nodes these came from, and the array holds
 * such nodes until they are returned. Conditions are addressed by their position in the list, so
 * an item number holds only until an item is deleted or the list is reordered. A condition either
 * owns its key buffer or borrows it, and a flag decides whether the buffer is freed.
 */
#include "dbengine/expr/ZORScanConditions.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/expr/ZORExpression.h"

#include <algorithm>

#include <cstring>

TZORScanSearchCondition::TZORScanSearchCondition(bool ExternalKeyRecordBuffer)
    : FExternalKeyRecordBuffer(ExternalKeyRecordBuffer) {}

TZORScanSearchCondition::~TZORScanSearchCondition() {
    try {
        ClearKeyRecordBuffer();
    } catch (...) {
        // A damaged block was already reported by the memory manager's guards; a destructor
        // must not throw.
    }
}

// Frees an owned buffer but merely forgets a lent one. The size and the ownership flag keep their
// old values, so a size above zero doesn't prove that there is a buffer.
void TZORScanSearchCondition::ClearKeyRecordBuffer() {
    if (!FExternalKeyRecordBuffer && FKeyRecordBuffer) MemoryManager().FreeAndNillMem(FKeyRecordBuffer);
    FKeyRecordBuffer = nullptr;
}

void TZORScanSearchCondition::AllocateKeyRecordBuffer(qint32 Size) {
    // This must come before the flag changes, because the flag still describes the old buffer: set
    // to false first, it would make a lent buffer be freed here.
    ClearKeyRecordBuffer();
    FExternalKeyRecordBuffer = false;
    FKeyRecordBuffer = static_cast<char*>(MemoryManager().AllocMem(Size));
    FKeyRecordBufferSize = Size;
}

// The lender keeps ownership and must keep the buffer alive for as long as this condition uses it.
void TZORScanSearchCondition::LendKeyRecordBuffer(char* Buffer, qint32 Size) {
    ClearKeyRecordBuffer();
    FExternalKeyRecordBuffer = true;
    FKeyRecordBuffer = Buffer;
    FKeyRecordBufferSize = Size;
}

// The copy gets a key buffer of its own even when the source's is lent, so it doesn't depend on
// the lender's memory.
void TZORScanSearchCondition::Assign(const TZORScanSearchCondition* Source) {
    if (Source == this) return;
    AssignWithoutKey(Source);
    if (Source->FKeyRecordBuffer && Source->FKeyRecordBufferSize > 0) {
        FKeyRecordBuffer = static_cast<char*>(MemoryManager().GetMem(Source->FKeyRecordBufferSize));
        std::memcpy(FKeyRecordBuffer, Source->FKeyRecordBuffer, size_t(Source->FKeyRecordBufferSize));
    }
    FKeyRecordBufferSize = Source->FKeyRecordBufferSize;
}

// Copies everything but the key and leaves this condition with no buffer, size 0 and the flag set
// to owning, which Assign relies on when it allocates.
void TZORScanSearchCondition::AssignWithoutKey(const TZORScanSearchCondition* Source) {
    if (Source == this) return;
    ClearKeyRecordBuffer();
    FExternalKeyRecordBuffer = false;
    FKeyRecordBufferSize = 0;
    FCondition = Source->FCondition;
    FKeyFieldCount = Source->FKeyFieldCount;
    FIndexID = Source->FIndexID;
    FExpression = Source->FExpression;
    FCreatedFromExpression = Source->FCreatedFromExpression;
    FPartialCompare = Source->FPartialCompare;
    FParentExpressions = Source->FParentExpressions;
    FParentExpressionNodes = Source->FParentExpressionNodes;
}

// A node taken out of an expression, owned here, with the expression it goes back to.
struct TZORScanSearchConditionArray::TExtractedNode {
    TZORExpression* Expression = nullptr;
    std::unique_ptr<TZORExprNode> Node;
};

// Defined here rather than in the class because destroying the extracted nodes needs the complete
// TExtractedNode.
TZORScanSearchConditionArray::TZORScanSearchConditionArray() = default;

TZORScanSearchConditionArray::~TZORScanSearchConditionArray() = default;

void TZORScanSearchConditionArray::Delete(qint32 ItemNo) {
    if (ItemNo < 0 || ItemNo >= Count())
        throw EZORException(10413, QStringLiteral("Invalid item number - ItemNo = %d, ItemCount = %d"),
                            {ItemNo, Count()});
    if (!FItems[ItemNo]) throw EZORException(10414, QStringLiteral("Nil pointer occured"));
    // Destroys the condition and moves each later one down by one, so the caller must adjust any
    // item numbers it holds.
    FItems.erase(FItems.begin() + ItemNo);
}

TZORScanSearchCondition* TZORScanSearchConditionArray::AddExpression(TZORExpression* Expression) {
    auto condition = std::make_unique<TZORScanSearchCondition>(false);
    condition->SetExpression(Expression);
    FItems.push_back(std::move(condition));
    return FItems.back().get();
}

// Stores a copy, so the caller keeps Source. A condition with neither an expression nor an index
// (-1) raises 10388.
TZORScanSearchCondition* TZORScanSearchConditionArray::AddCondition(const TZORScanSearchCondition* Source) {
    if (!Source->Expression() && Source->IndexID() == -1)
        throw EZORException(10388, QStringLiteral("Invalid scan condition - indexID = %d, count = %d"),
                            {Source->IndexID(), Count()});
    auto condition = std::make_unique<TZORScanSearchCondition>(false);
    condition->Assign(Source);
    FItems.push_back(std::move(condition));
    return FItems.back().get();
}

// Both groups keep their own order. With expressions E1, E2 and index conditions I1, I2, the list
// E1 I1 E2 I2 becomes I1 E1 E2 I2, then I1 I2 E1 E2.
void TZORScanSearchConditionArray::PutIndexConditionsFirst() {
    // A handful of items: moved in place, without a second array.
    size_t placed = 0;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->Expression()) continue;
        if (i != placed) std::rotate(FItems.begin() + qptrdiff(placed), FItems.begin() + qptrdiff(i),
                                     FItems.begin() + qptrdiff(i) + 1);
        ++placed;
    }
}

void TZORScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(qint32& ScanConditionNo,
                                                                                qint32& ScanEndConditionNo) {
    // Each deletion shifts the list, so the search starts again from the front. With four derived
    // conditions and the chosen numbers 2 and 3, two deletions leave the chosen ones at 0 and 1. A
    // number of -1 matches no item and stays -1.
    for (bool removed = true; removed;) {
        removed = false;
        for (qint32 i = 0; i < Count(); ++i) {
            if (!FItems[i]->CreatedFromExpression() || i == ScanConditionNo || i == ScanEndConditionNo) continue;
            Delete(i);
            if (ScanConditionNo > i) --ScanConditionNo;
            if (ScanEndConditionNo > i) --ScanEndConditionNo;
            removed = true;
            break;
        }
    }
}

void TZORScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(const TZORIndexDefs* IndexDefs,
                                                                          qint32 SessionID) {
    std::vector<TZORExpression*> expressions;
    // The count is taken before the loop, so conditions appended while the expressions are being
    // asked are not visited themselves.
    const qint32 count = Count();
    for (qint32 i = 0; i < count; ++i) {
        TZORExpression* expression = FItems[size_t(i)]->Expression();
        if (!expression) continue;
        expressions.push_back(expression);
        expression->CreateIndexScanConditions(IndexDefs, this, SessionID);
    }
    if (expressions.empty()) return;
    // Count() is read afresh here, so this pass also covers the index conditions added above.
    for (qint32 i = 0; i < Count(); ++i) {
        const TZORScanSearchCondition* condition = FItems[size_t(i)].get();
        if (condition->Expression() || condition->IndexID() == -1) continue;
        const qint32 defNo = IndexDefs->GetDefNumberByObjectId(condition->IndexID());
        if (defNo < 0) continue;
        const TZORIndexDef* def = IndexDefs->GetIndexDef(defNo);
        if (def->GetColumnCount() >= 2) TryToExtendMultiFieldIndexCondition(i, def, expressions);
    }
}

void TZORScanSearchConditionArray::TryToExtendMultiFieldIndexCondition(
    qint32 ItemNo, const TZORIndexDef* IndexDef, const std::vector<TZORExpression*>& ExpressionList) {
    if (IndexDef->GetColumnCount() < 2) return;
    TZORScanSearchCondition* condition = FItems[size_t(ItemNo)].get();
    // Starts again from the first expression after each success, since an extension by a later
    // expression may make an earlier one applicable. It ends once a full pass extends nothing.
    for (bool extended = true; extended;) {
        extended = false;
        for (TZORExpression* expression : ExpressionList) {
            if (expression->ExtendMultiFieldIndexCondition(condition, IndexDef)) {
                extended = true;
                break;
            }
        }
    }
}

void TZORScanSearchConditionArray::ExtractChosenConditionsFromExpressions(qint32 ScanConditionNo,
                                                                        qint32 ScanEndConditionNo) {
    for (qint32 i = 0; i < Count(); ++i) {
        TZORExpression* expression = FItems[size_t(i)]->Expression();
        if (expression) expression->RemoveExtractedNodes(this, ScanConditionNo, ScanEndConditionNo);
    }
}

// Takes ownership of the node. The expression is held by plain pointer and must still exist when
// the node is returned.
void TZORScanSearchConditionArray::KeepExtractedNode(TZORExpression* Expression, std::unique_ptr<TZORExprNode> Node) {
    FExtractedNodes.push_back({Expression, std::move(Node)});
}

// The numbers must denote the same conditions as at extraction, so the list must not be reordered
// or shortened in between. Numbers outside the list are skipped.
void TZORScanSearchConditionArray::ReturnExtractedConditionsToExpressions(qint32 ScanConditionNo,
                                                                        qint32 ScanEndConditionNo) {
    for (qint32 no : {ScanConditionNo, ScanEndConditionNo}) {
        if (no < 0 || no >= Count()) continue;
        const TZORScanSearchCondition* condition = FItems[size_t(no)].get();
        for (qsizetype k = 0; k < condition->ParentExpressionNodes().size(); ++k) {
            TZORExprNode* node = condition->ParentExpressionNodes()[k];
            auto it = std::find_if(FExtractedNodes.begin(), FExtractedNodes.end(),
                                   [&](const TExtractedNode& e) { return e.Node.get() == node; });
            // A node that isn't held is passed over, which also covers one that both conditions
            // share: the first has already returned it.
            if (it == FExtractedNodes.end()) continue;
            // The node is handed over before the entry is erased, for the entry would otherwise
            // destroy it.
            it->Expression->AddNode(std::move(it->Node));
            FExtractedNodes.erase(it);
        }
    }
}
