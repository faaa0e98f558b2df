#include "dbengine/engine/ZORScanConditions.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"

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

void TZORScanSearchCondition::ClearKeyRecordBuffer() {
    if (!FExternalKeyRecordBuffer && KeyRecordBuffer) MemoryManager().FreeAndNillMem(KeyRecordBuffer);
    KeyRecordBuffer = nullptr;
}

void TZORScanSearchCondition::Assign(const TZORScanSearchCondition* Source) {
    if (Source == this) return;
    Condition = Source->Condition;
    ClearKeyRecordBuffer();
    FExternalKeyRecordBuffer = false;
    if (Source->KeyRecordBuffer && Source->KeyRecordBufferSize > 0) {
        KeyRecordBuffer = static_cast<char*>(MemoryManager().GetMem(Source->KeyRecordBufferSize));
        std::memcpy(KeyRecordBuffer, Source->KeyRecordBuffer, size_t(Source->KeyRecordBufferSize));
    }
    KeyRecordBufferSize = Source->KeyRecordBufferSize;
    KeyFieldCount = Source->KeyFieldCount;
    IndexID = Source->IndexID;
    Expression = Source->Expression;
    CreatedFromExpression = Source->CreatedFromExpression;
    PartialCompare = Source->PartialCompare;
    ParentExpressions = Source->ParentExpressions;
    ParentExpressionNodes = Source->ParentExpressionNodes;
}

void TZORScanSearchConditionArray::Delete(qint32 ItemNo) {
    if (ItemNo < 0 || ItemNo >= Count())
        throw EZORException(10413, QStringLiteral("Invalid item number - ItemNo = %d, ItemCount = %d"),
                            {ItemNo, Count()});
    if (!Items[ItemNo]) throw EZORException(10414, QStringLiteral("Nil pointer occured"));
    Items.erase(Items.begin() + ItemNo);
}

TZORScanSearchCondition* TZORScanSearchConditionArray::AddExpression(TZORExpression* Expression) {
    auto condition = std::make_unique<TZORScanSearchCondition>(false);
    condition->Expression = Expression;
    Items.push_back(std::move(condition));
    return Items.back().get();
}

TZORScanSearchCondition* TZORScanSearchConditionArray::AddCondition(const TZORScanSearchCondition* Source) {
    if (!Source->Expression && Source->IndexID == -1)
        throw EZORException(10388, QStringLiteral("Invalid scan condition - indexID = %d, count = %d"),
                            {Source->IndexID, Count()});
    auto condition = std::make_unique<TZORScanSearchCondition>(false);
    condition->Assign(Source);
    Items.push_back(std::move(condition));
    return Items.back().get();
}

void TZORScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(qint32& ScanConditionNo,
                                                                                qint32& ScanEndConditionNo) {
    for (bool removed = true; removed;) {
        removed = false;
        for (qint32 i = 0; i < Count(); ++i) {
            if (!Items[i]->CreatedFromExpression || i == ScanConditionNo || i == ScanEndConditionNo) continue;
            Delete(i);
            if (ScanConditionNo > i) --ScanConditionNo;
            if (ScanEndConditionNo > i) --ScanEndConditionNo;
            removed = true;
            break;
        }
    }
}
