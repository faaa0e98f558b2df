#include "dbengine/engine/ZORPreparedSearch.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/storage/ZORPageManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<quint64> LastSerial{0};

qint32 SessionOf(const TZORCursor* Cursor) {
    return Cursor->Session() ? Cursor->Session()->SessionID() : 0;
}

bool SameBytes(const char* Buffer, const std::vector<char>& Bytes) {
    return Bytes.empty() || std::memcmp(Buffer, Bytes.data(), Bytes.size()) == 0;
}

// A constant's bytes against the kept copy; the usual fixed-size values without a call.
bool SameValue(const void* A, const char* B, qint32 Size) {
    switch (Size) {
        case 4: {
            quint32 a, b;
            std::memcpy(&a, A, 4);
            std::memcpy(&b, B, 4);
            return a == b;
        }
        case 8: {
            quint64 a, b;
            std::memcpy(&a, A, 8);
            std::memcpy(&b, B, 8);
            return a == b;
        }
        default: return Size <= 0 || std::memcmp(A, B, size_t(Size)) == 0;
    }
}

}  // namespace

TZORPreparedSearch::TZORPreparedSearch() : FSerial(LastSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}

bool TZORPreparedSearch::MayKeep(const TZORCursor* Cursor, const TZORScanSearchCondition* KeyCondition) {
    // A record callback may read or change anything; a DISTINCT step searches from the record it
    // left; a key search reads the cursor's key buffer, which its owner fills between calls.
    return !KeyCondition && !Cursor->FilterRecord() && !Cursor->IsDistinctApplied();
}

bool TZORPreparedSearch::Capture(TZORTableData* Table, const TZORCursor* Cursor, TZORExpression* SearchExpression,
                                 bool GoForward) {
    if (!Table->RecordManager() || !Table->IndexManager()) return false;
    FTable = Table;
    FRecordManager = Table->RecordManager();
    FTableStateEpoch = Table->RecordManager()->TableStateEpoch();
    FTableState = Table->RecordManager()->TableState();
    FRecordCount = Table->RecordManager()->RecordCount();
    FIndexManager = Table->IndexManager();
    const TZORIndexDefs& defs = Table->IndexManager()->IndexDefs();
    FIndexDefs.clear();
    for (qint32 i = 0; i < defs.GetCount(); ++i) {
        const TZORIndexDef* def = defs.GetIndexDef(i);
        FIndexDefs.emplace_back(def, def->ObjectID());
    }
    FFieldCount = Table->FieldDefs().GetCount();
    FPageManager = Table->PageManager();
    FPageDataSize = Table->PageManager() ? Table->PageManager()->PageDataSize() : 0;

    FSession = SessionOf(Cursor);
    FIndexID = Cursor->IndexID();
    FGoForward = GoForward;
    FKeyBufferSize = Cursor->KeyBufferSize();
    FRangeStart = Cursor->RangeStartBuffer();
    FRangeEnd = Cursor->RangeEndBuffer();
    const auto copy = [&](const char* Buffer, std::vector<char>& Into) {
        Into.clear();
        if (Buffer && FKeyBufferSize > 0) Into.assign(Buffer, Buffer + FKeyBufferSize);
    };
    copy(FRangeStart, FRangeStartBytes);
    copy(FRangeEnd, FRangeEndBytes);
    FRangeStartKeyFieldCount = Cursor->RangeStartKeyFieldCount();
    FRangeEndKeyFieldCount = Cursor->RangeEndKeyFieldCount();
    FRangeStartExclusive = Cursor->RangeStartExclusive();
    FRangeEndExclusive = Cursor->RangeEndExclusive();

    FNodes.clear();
    FValueBytes.clear();
    FConstants.clear();
    FSettledEpoch = 0;
    TZORExpression* const expressions[3] = {SearchExpression, Cursor->FilterExpression(), Cursor->SQLFilterExpression()};
    FNoWideConstants = false;
    for (int i = 0; i < 3; ++i)
        if (!CaptureExpression(expressions[i], FExpressions[i])) return false;
    FNoWideConstants = std::none_of(FNodes.begin(), FNodes.end(), [](const TNodeState& Node) {
        return Node.Kind == nkConstant && IsWideStringFieldType(TZORBaseFieldType(Node.ValueType));
    });
    return true;
}

bool TZORPreparedSearch::Matches(TZORTableData* Table, const TZORCursor* Cursor, TZORExpression* SearchExpression,
                                 bool GoForward) const {
    const TZORBaseRecordManager* records = Table->RecordManager();
    if (Table != FTable || records != FRecordManager || !records || records->TableStateEpoch() != FTableStateEpoch ||
        records->TableState() != FTableState || records->RecordCount() != FRecordCount)
        return false;
    if (Table->IndexManager() != FIndexManager) return false;
    const TZORIndexDefs& defs = Table->IndexManager()->IndexDefs();
    const qint32 indexCount = defs.GetCount();
    if (indexCount != qint32(FIndexDefs.size())) return false;
    for (qint32 i = 0; i < indexCount; ++i) {
        const TZORIndexDef* def = defs.GetIndexDef(i);
        if (def != FIndexDefs[size_t(i)].first || def->ObjectID() != FIndexDefs[size_t(i)].second) return false;
    }
    if (Table->FieldDefs().GetCount() != FFieldCount || Table->PageManager() != FPageManager ||
        (Table->PageManager() ? Table->PageManager()->PageDataSize() : 0) != FPageDataSize)
        return false;

    if (SessionOf(Cursor) != FSession || Cursor->IndexID() != FIndexID || GoForward != FGoForward ||
        Cursor->KeyBufferSize() != FKeyBufferSize)
        return false;
    if (Cursor->RangeStartBuffer() != FRangeStart || Cursor->RangeEndBuffer() != FRangeEnd ||
        Cursor->RangeStartKeyFieldCount() != FRangeStartKeyFieldCount ||
        Cursor->RangeEndKeyFieldCount() != FRangeEndKeyFieldCount ||
        Cursor->RangeStartExclusive() != FRangeStartExclusive || Cursor->RangeEndExclusive() != FRangeEndExclusive)
        return false;
    if (FRangeStart && !SameBytes(FRangeStart, FRangeStartBytes)) return false;
    if (FRangeEnd && !SameBytes(FRangeEnd, FRangeEndBytes)) return false;

    // Since the trees settled no node anywhere was made, destroyed, moved or bound anew: every
    // node kept still lives where it stood, and only the constants' values can differ.
    const bool settled = FSettledEpoch != 0 && ZORExprTreeEpoch() == FSettledEpoch;
    if (!ExpressionMatches(SearchExpression, FExpressions[0], settled) ||
        !ExpressionMatches(Cursor->FilterExpression(), FExpressions[1], settled) ||
        !ExpressionMatches(Cursor->SQLFilterExpression(), FExpressions[2], settled))
        return false;
    if (settled) {
        // The nodes stand as they stood, so a constant's class and flags are as captured: only
        // its value is read.
        const char* values = FValueBytes.data();
        for (const qint32 n : FConstants) {
            const TNodeState& kept = FNodes[size_t(n)];
            if (!ValueMatches(static_cast<const TZORExprNodeConst*>(kept.Node)->Value, kept, values)) return false;
        }
    }
    return true;
}

bool TZORPreparedSearch::CaptureExpression(TZORExpression* Expression, TExpressionState& State) {
    State = TExpressionState();
    State.Expression = Expression;
    if (!Expression) return true;
    State.Stamp = Expression->Stamp();
    State.Cursor = Expression->LCursor();
    State.CaseInsensitive = Expression->CaseInsensitive();
    State.PartialKey = Expression->PartialKey();
    State.ThreeValueLogic = Expression->ThreeValueLogic();
    State.ConstantsFixed = Expression->ConstantsFixed();
    State.FirstNode = qint32(FNodes.size());
    // A statement's filter reads its own table's record as any other filter does; a field it took
    // from an outer query's cursor could change between two calls with nothing in the tree moving.
    const TZORExprCursor* onlyCursor = Expression->LDataset() ? Expression->LCursor() : nullptr;
    if (Expression->LDataset() && !onlyCursor) return false;
    if (TZORExprNode* root = Expression->Root()) {
        // Room for the whole tree at once: a long chain of terms is not copied as it grows.
        size_t count = 0;
        std::vector<const TZORExprNode*> pending{root};
        while (!pending.empty()) {
            const TZORExprNode* node = pending.back();
            pending.pop_back();
            ++count;
            for (qint32 i = 0; i < node->ChildCount(); ++i)
                if (const TZORExprNode* child = node->Child(i)) pending.push_back(child);
        }
        FNodes.reserve(FNodes.size() + count);
        if (!CaptureNode(root, onlyCursor, !State.ConstantsFixed)) return false;
    }
    State.NodeCount = qint32(FNodes.size()) - State.FirstNode;
    return true;
}

bool TZORPreparedSearch::CaptureNode(const TZORExprNode* Node, const TZORExprCursor* OnlyCursor,
                                     bool CheckConstants) {
    TNodeState state;
    const char* value = nullptr;
    if (!DescribeNode(Node, state, value)) return false;
    if (OnlyCursor && state.Kind == nkField && state.Binding != OnlyCursor) return false;
    if (state.ValueOffset == 0 && value) {
        state.ValueOffset = qint32(FValueBytes.size());
        FValueBytes.insert(FValueBytes.end(), value, value + state.ValueSize);
    }
    const size_t at = FNodes.size();
    // A wide string constant is still compared: binding the tree with patching makes it single-byte.
    if (state.Kind == nkConstant && (CheckConstants || IsWideStringFieldType(TZORBaseFieldType(state.ValueType))))
        FConstants.push_back(qint32(at));
    FNodes.push_back(state);
    for (qint32 i = 0; i < Node->ChildCount(); ++i)
        if (!CaptureNode(Node->Child(i), OnlyCursor, CheckConstants)) return false;
    FNodes[at].SubtreeSize = qint32(FNodes.size() - at);
    return true;
}

// What of a node its part in a prepared search depends on; false for a node whose value can
// change without its tree changing.
bool TZORPreparedSearch::DescribeNode(const TZORExprNode* Node, TNodeState& State, const char*& Value) const {
    if (!Node) return false;
    State.Node = Node;
    State.Type = &typeid(*Node);
    State.Operator = qint32(Node->Operator);
    State.ChildCount = Node->ChildCount();
    State.CaseInsensitive = Node->CaseInsensitive();
    State.PartialKey = Node->PartialKey();
    Value = nullptr;
    if (const auto* field = ZORExactNode<TZORExprNodeField>(Node)) {
        if (field->GetFromParent() || field->LAO()) return false;
        State.Kind = nkField;
        State.Binding = field->LCursor();
        State.Extra1 = field->FieldNo();
        State.Extra2 = field->FieldOffsetInBuffer();
        State.Extra3 = qint32(field->BaseFieldType());
        State.Extra4 = field->FieldSize();
        return true;
    }
    if (const auto* constant = ZORExactNode<TZORExprNodeConst>(Node)) {
        const TZORVariant& v = constant->Value;
        State.Kind = nkConstant;
        State.ValueType = qint32(v.DataType());
        if (v.GetIsNull()) {
            State.ValueOffset = -1;
            return true;
        }
        State.ValueSize = v.DataSize();
        Value = static_cast<const char*>(v.Data());
        return State.ValueSize >= 0;
    }
    if (const auto* comparison = ZORExactNode<TZORExprNodeComparison>(Node)) {
        State.Kind = nkComparison;
        State.Extra1 = comparison->ThreeValueLogic() ? 1 : 0;
        State.Extra2 = qint32(comparison->Quantifier());
        return true;
    }
    return ZORExactNode<TZORExprNodeBoolean>(Node) || ZORExactNode<TZORExprNodeArithmetic>(Node);
}

inline bool TZORPreparedSearch::ValueMatches(const TZORVariant& Value, const TNodeState& Kept, const char* ValueBytes) {
    if (qint32(Value.DataType()) != Kept.ValueType) return false;
    const bool null = Value.GetIsNull();
    if (null != (Kept.ValueOffset < 0)) return false;
    if (null) return true;
    const qint32 size = Value.DataSize();
    return size == Kept.ValueSize && SameValue(Value.Data(), ValueBytes + Kept.ValueOffset, size);
}

// Asks of the node what DescribeNode made of it when it was captured, and no more: a node of the
// same class answers DescribeNode in the same branch, so only that branch's values are compared.
inline bool TZORPreparedSearch::NodeMatches(const TZORExprNode* Node, const TNodeState& Kept, const char* ValueBytes) {
    // Most often the very same type_info: its address settles it without comparing names.
    const std::type_info& type = typeid(*Node);
    if ((&type != Kept.Type && type != *Kept.Type) || qint32(Node->Operator) != Kept.Operator ||
        Node->ChildCount() != Kept.ChildCount || Node->CaseInsensitive() != Kept.CaseInsensitive ||
        Node->PartialKey() != Kept.PartialKey)
        return false;
    switch (Kept.Kind) {
        case nkField: {
            const auto* field = static_cast<const TZORExprNodeField*>(Node);
            return !field->GetFromParent() && !field->LAO() && field->LCursor() == Kept.Binding &&
                   field->FieldNo() == Kept.Extra1 && field->FieldOffsetInBuffer() == Kept.Extra2 &&
                   qint32(field->BaseFieldType()) == Kept.Extra3 && field->FieldSize() == Kept.Extra4;
        }
        case nkConstant: return ValueMatches(static_cast<const TZORExprNodeConst*>(Node)->Value, Kept, ValueBytes);
        case nkComparison: {
            const auto* comparison = static_cast<const TZORExprNodeComparison*>(Node);
            return (comparison->ThreeValueLogic() ? 1 : 0) == Kept.Extra1 &&
                   qint32(comparison->Quantifier()) == Kept.Extra2;
        }
        case nkOther: break;
    }
    return true;
}

// The tree is compared in the order it was kept, without recursion: each node is reached only
// through its parent's child pointer, compared first, so no node that may since have been freed is
// ever read.
bool TZORPreparedSearch::TreeMatches(const TZORExpression* Expression, const TExpressionState& State,
                                     bool Settled) const {
    if (Expression->Stamp() != State.Stamp || Expression->LCursor() != State.Cursor ||
        Expression->CaseInsensitive() != State.CaseInsensitive || Expression->PartialKey() != State.PartialKey ||
        Expression->ThreeValueLogic() != State.ThreeValueLogic || Expression->ConstantsFixed() != State.ConstantsFixed)
        return false;
    const TZORExprNode* root = Expression->Root();
    const qint32 count = State.NodeCount;
    if (count == 0) return root == nullptr;
    const TNodeState* nodes = FNodes.data() + State.FirstNode;
    if (root != nodes[0].Node) return false;
    if (Settled) return true;
    const char* values = FValueBytes.data();
    for (qint32 i = 0; i < count; ++i) {
        const TNodeState& kept = nodes[i];
        const TZORExprNode* node = kept.Node;
        if (!NodeMatches(node, kept, values)) return false;
        qint32 child = i + 1;
        for (qint32 c = 0; c < kept.ChildCount; ++c) {
            if (child >= count || node->Child(c) != nodes[child].Node) return false;
            child += nodes[child].SubtreeSize;
        }
    }
    return true;
}

void TZORPreparedSearch::KeepCostedConditions() {
    // The replay only takes nodes out and puts them back: the keys are not copied.
    FCosted.Clear();
    FCosted.Reserve(FConditions.Count());
    for (const auto& item : FConditions.Items()) {
        auto costed = std::make_unique<TZORScanSearchCondition>(false);
        costed->AssignWithoutKey(item.get());
        FCosted.Add(std::move(costed));
    }
}

void TZORPreparedSearch::ReplayCosting() {
    for (const auto& [start, end] : FCostedCandidates) {
        FCosted.ExtractChosenConditionsFromExpressions(start, end);
        FCosted.ReturnExtractedConditionsToExpressions(start, end);
    }
}
