// Searches and navigation of cursors whose view is restricted by filters, ranges or DISTINCT:
// preparing and merging the conditions, choosing between an index range and a scan of the whole
// table by estimated cost, running the chosen scan, and keeping the cursor's record bitmap.
#include "dbengine/engine/ZORTableSearch.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORDiskRecordManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORPreparedSearch.h"
#include "dbengine/engine/ZORRecordBitmap.h"
#include "dbengine/expr/ZORScanConditions.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/expr/ZORCompiledFilter.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/index/ZORBTree.h"
#include "dbengine/engine/ZORBTreeRecordIndex.h"
#include "dbengine/storage/ZORPageManager.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

// ---- the merge table ----------------------------------------------------------------------------

namespace {

// Cells: the outcome for c < 0, c = 0, c > 0. Lower-case letters are conditional outcomes:
//   a: A when A has the larger key field count, else both
//   b: B when B has the larger key field count, else both
//   e: empty when A has the smaller key field count, else both
//   f: empty when B has the smaller key field count, else both
//   q: equal when both have as many key fields, else both
// Upper case: E empty, A keep A, B take B, F fewer, M more, X both.
// Rows and columns: scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual.
const char* const MergeTable[5][5] = {
    {"EME", "AEE", "EEA", "AaE", "EaA"},
    {"EEB", "AFB", "EEX", "AAB", "EeX"},
    {"BEE", "XEE", "BFA", "XeE", "BAA"},
    {"EbB", "AXB", "EfX", "AMB", "EqX"},
    {"BbE", "XfE", "BBA", "XqE", "BMA"},
};

}  // namespace

TZORConditionMerge ZORMergeSearchConditions(TZORSearchCondition A, TZORSearchCondition B, int c, qint32 AKeyFields,
                                            qint32 BKeyFields) {
    if (A == scNone || B == scNone) return cmBoth;
    const qint32 m = std::min(AKeyFields, BKeyFields);
    const qint32 M = std::max(AKeyFields, BKeyFields);
    const char cell = MergeTable[A - scEqual][B - scEqual][c < 0 ? 0 : c == 0 ? 1 : 2];
    switch (cell) {
        case 'E': return cmEmpty;
        case 'A': return cmKeepA;
        case 'B': return cmTakeB;
        case 'F': return cmFewer;
        case 'M': return cmMore;
        case 'X': return cmBoth;
        case 'a': return AKeyFields == M ? cmKeepA : cmBoth;
        case 'b': return BKeyFields == M ? cmTakeB : cmBoth;
        case 'e': return AKeyFields == m ? cmEmpty : cmBoth;
        case 'f': return BKeyFields == m ? cmEmpty : cmBoth;
        case 'q': return m == M ? cmEqual : cmBoth;
        default: return cmBoth;
    }
}

bool ZORCanBeCorrectlyMerged(TZORSearchCondition A, qint32 AKeyFields, TZORSearchCondition B, qint32 BKeyFields) {
    const auto strict = [](TZORSearchCondition C) { return C == scLower || C == scGreater; };
    if (A == scEqual && strict(B)) return AKeyFields >= BKeyFields;
    if (B == scEqual && strict(A)) return BKeyFields >= AKeyFields;
    return true;
}

// ---- helpers ------------------------------------------------------------------------------------

namespace {


// An index position made by the index, given back to it on every path.
class TPosition {
public:
    explicit TPosition(TZORIndex* Index) : FIndex(Index), FPosition(Index->CreateIndexPosition()) {}
    ~TPosition() { FIndex->FreeIndexPosition(FPosition); }
    TPosition(const TPosition&) = delete;
    TPosition& operator=(const TPosition&) = delete;
    TZORIndexPosition* get() const { return FPosition; }

private:
    TZORIndex* FIndex;
    TZORIndexPosition* FPosition;
};

// The state of one range scan of an index. IndexStaysPut: nothing can change the index while the
// scan runs (no callback of the cursor's own sees the records), so the index may leave the far end
// of the range unsearched until the scan steps on.
class TSearchInfo {
public:
    TSearchInfo(TZORIndex* Index, bool IndexStaysPut) : FInfo(Index->CreateSearchInfo()) {
        if (auto* tree = dynamic_cast<TZORBTreeSearchInfo*>(FInfo.get())) tree->SetEndOnDemand(IndexStaysPut);
    }
    TZORSearchInfo* get() const { return FInfo.get(); }
    // Where the scan stands, when the index says so; nil otherwise.
    TZORIndexPosition* Current() const {
        const auto* tree = dynamic_cast<const TZORBTreeSearchInfo*>(FInfo.get());
        return tree ? tree->CurrentKeyPath() : nullptr;
    }

private:
    std::unique_ptr<TZORSearchInfo> FInfo;
};

qint32 SessionOf(TZORCursor* Cursor) {
    return Cursor->Session() ? Cursor->Session()->SessionID() : 0;
}

bool SameID(const TZORPageItemID& A, const TZORPageItemID& B) {
    return A.PageNo == B.PageNo && A.PageItemNo == B.PageItemNo;
}

// Expressions bound to the cursor read this buffer from now on. Binding patches wide string
// constants unless the caller knows there are none; without a patch, Later leaves the nodes to be
// bound when a tree is next evaluated.
void BindExpressions(TZORScanSearchConditionArray& Conditions, char* Buffer, bool Patch = true, bool Later = false) {
    for (auto& item : Conditions.Items()) {
        if (!item->Expression()) continue;
        if (Patch)
            item->Expression()->AssignCursorBuffer(Buffer, false);
        else if (item->Expression()->IsBoundTo(Buffer, false))
            continue;
        else if (Later)
            item->Expression()->BindCursorBufferLater(Buffer, false);
        else
            item->Expression()->BindCursorBuffer(Buffer, false);
    }
}

bool ExpressionAccepts(TZORExpression* Expression, char* Buffer) {
    if (!Expression || Expression->IsEmpty()) return true;
    Expression->AssignCursorBuffer(Buffer, false);
    return Expression->GetResult();
}

// A record buffer for one scan, cleared: its own, or one kept between the scans of a prepared
// search, which spares an allocation on every step of a filtered cursor.
class TScanBuffer {
public:
    // None: the scan only answers questions about its conditions and reads no record.
    TScanBuffer(qint32 Size, std::vector<char>* Kept, bool None = false) {
        if (None) return;
        const size_t size = size_t(Size > 0 ? Size : 1);
        if (Kept) {
            Kept->assign(size, 0);
            FData = Kept->data();
        } else {
            FOwn.emplace(qint64(size));
            FData = FOwn->get();
        }
    }
    char* get() const { return FData; }

private:
    std::optional<TZORScopedBuffer> FOwn;
    char* FData = nullptr;
};

}  // namespace

// A scan over the table, with everything it needs for one search.
class TZORTableScan {
public:
    TZORTableScan(TZORTableData* Table, TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions, qint32 Start,
                  qint32 End, TZORRecordBitmap* Bitmap, bool Building, bool GoForward, bool Restart,
                  bool BindToBuffer = true, std::vector<char>* KeptBuffer = nullptr, bool PatchOnBind = true)
        : T(Table),
          C(Cursor),
          Items(Conditions),
          S(Start),
          E(End),
          Bitmap(Bitmap),
          Building(Building),
          GoForward(GoForward),
          Restart(Restart),
          Session(SessionOf(Cursor)),
          Buffer(Cursor->RecordBufferSize(), KeptBuffer, !BindToBuffer && !KeptBuffer) {
        // Every record the scan tests is read into its own buffer; the search binds the
        // expressions back to the cursor's record when it ends. A scan made only to ask about the
        // conditions leaves them as they are. With nothing to patch, binding waits until a tree
        // is first evaluated on the buffer: a scan whose tests all read the bytes never binds.
        if (BindToBuffer) {
            if (PatchOnBind)
                BindExpressions(Conditions, Buffer.get(), true);
            else
                BindPending = true;
        }
    }

    bool WithoutCondition(TZORPageItemID& Found);
    bool WithConditionOnCursorIndex(TZORPageItemID& Found);
    bool WithConditionWithoutCurrentIndex(TZORPageItemID& Found);
    bool WithConditionOnOtherIndex(TZORPageItemID& Found);

    bool ReadRecord(const TZORPageItemID& RecordID, char* Into) {
        if (Into == Buffer.get()) BufferHolds = false;
        TZORNavigationInfo info;
        info.GetRecordMode = grmCurrent;
        info.RecordID = RecordID;
        info.RecordBuffer = Into;
        T->RecordManager()->GetRecordBuffer(Session, info);
        if (info.GetRecordResult != grrOK) return false;
        if (Into == Buffer.get()) Holding(RecordID);
        return true;
    }
    // The scan's buffer holds the record as a read of it by id gives it.
    void Holding(const TZORPageItemID& RecordID) {
        BufferHolds = true;
        BufferRecordID = RecordID;
    }
    // How many leading bytes of the scan's buffer are what a read of the record found would write
    // into a buffer of the cursor's size; 0 when the record must be read.
    qint32 FoundReadSize(const TZORPageItemID& RecordID) const;
    bool NeedToCheckOtherConditions() const;
    // Whether condition I's expression is empty; asked once per scan (or prepared search), not
    // once per record.
    bool ExpressionIsEmpty(qint32 I) {
        const std::vector<signed char>& empty = Filters->EmptyExpressions;
        if (size_t(I) < empty.size() && empty[size_t(I)] >= 0) return empty[size_t(I)] != 0;
        return AskExpressionIsEmpty(I);
    }
    [[gnu::noinline]] bool AskExpressionIsEmpty(qint32 I) {
        std::vector<signed char>& empty = Filters->EmptyExpressions;
        if (size_t(I) >= empty.size()) empty.resize(size_t(Items.Count()), -1);
        signed char& known = empty[size_t(I)];
        if (known < 0) known = Items.Items()[size_t(I)]->Expression()->IsEmpty() ? 1 : 0;
        return known != 0;
    }
    // The conditions before KnownToPass (in item order) were already found true for the record.
    bool IsRecordMatchConditions(char* RecordBuffer, const TZORPageItemID& RecordID, qint32 KnownToPass = 0);
    // Condition I's expression as tests on the record's bytes, made on first use; nil when the
    // expression must be evaluated as a tree.
    const TZORCompiledFilter* Compiled(qint32 I) {
        // Asked for every record: what is known already is answered without a call.
        const TZORScanFilterCache& f = *Filters;
        if (size_t(I) < f.CompiledState.size() && f.CompiledState[size_t(I)] >= 0)
            return f.CompiledState[size_t(I)] ? &f.CompiledFilters[size_t(I)] : nullptr;
        return CompileCondition(I);
    }
    [[gnu::noinline]] const TZORCompiledFilter* CompileCondition(qint32 I) {
        TZORScanFilterCache& f = *Filters;
        if (size_t(I) >= f.CompiledState.size()) {
            f.CompiledState.resize(size_t(Items.Count()), -1);
            f.CompiledFilters.resize(size_t(Items.Count()));
        }
        signed char& state = f.CompiledState[size_t(I)];
        if (state < 0) state = f.CompiledFilters[size_t(I)].Compile(*Items.Items()[size_t(I)]->Expression()) ? 1 : 0;
        return state ? &f.CompiledFilters[size_t(I)] : nullptr;
    }
    bool IsRecordMatchCondition(TZORScanSearchCondition* Condition, const char* RecordBuffer);
    TZORIndex* Index(qint32 IndexID) {
        TZORIndex* index = T->IndexManager()->OpenIndex(IndexID);
        if (!index) throw EZORException(10380, QStringLiteral("Nil pointer occured"));
        return index;
    }

    TZORTableData* T;
    TZORCursor* C;
    TZORScanSearchConditionArray& Items;
    qint32 S, E;
    TZORRecordBitmap* Bitmap;
    bool Building, GoForward, Restart;
    qint32 Session;
    TScanBuffer Buffer;
    bool BufferHolds = false;
    TZORPageItemID BufferRecordID;
    // The expressions are still to be bound to the scan's buffer before a tree reads it.
    bool BindPending = false;
    TZORScanFilterCache OwnFilters;
    // The scan's own, or those of the prepared search it runs: both are made for the same
    // conditions with the same nodes taken out of their expressions.
    TZORScanFilterCache* Filters = &OwnFilters;
    // Set: a scan on the cursor's index that finds a record leaves where it found it in the
    // cursor's index position cache, as a step onto that record does, so that the cursor's next
    // step goes on from there instead of looking the record up in the index again.
    bool CacheFoundPosition = false;
};

qint32 TZORTableScan::FoundReadSize(const TZORPageItemID& RecordID) const {
    if (!BufferHolds || !SameID(BufferRecordID, RecordID)) return 0;
    // Only the record store that says how much of a buffer its reads write is taken at its word.
    const TZORBaseRecordManager* records = T->RecordManager();
    if (!records || typeid(*records) != typeid(TZORDiskRecordManager)) return 0;
    const qint32 size = static_cast<const TZORDiskRecordManager*>(records)->ReadRecordSize();
    return size > 0 && size <= C->RecordBufferSize() ? size : 0;
}

bool TZORTableScan::NeedToCheckOtherConditions() const {
    if (C->FilterRecord()) return true;
    for (qint32 i = 0; i < Items.Count(); ++i) {
        if (i == S || i == E) continue;
        const TZORScanSearchCondition* item = Items.Items()[size_t(i)].get();
        if (item->Expression() ? !item->Expression()->IsEmpty() : !item->CreatedFromExpression()) return true;
    }
    return false;
}

bool TZORTableScan::IsRecordMatchCondition(TZORScanSearchCondition* Condition, const char* RecordBuffer) {
    if (Condition->Condition() == scNone) return false;
    const qint32 c = Index(Condition->IndexID())
                         ->CompareRecordBuffersByIndex(RecordBuffer, Condition->KeyRecordBuffer(), Condition->KeyFieldCount());
    switch (Condition->Condition()) {
        case scEqual: return c == 0;
        case scLower: return c < 0;
        case scGreater: return c > 0;
        case scLowerEqual: return c <= 0;
        case scGreaterEqual: return c >= 0;
        default: return false;
    }
}

bool TZORTableScan::IsRecordMatchConditions(char* RecordBuffer, const TZORPageItemID& RecordID,
                                            qint32 KnownToPass) {
    for (qint32 i = KnownToPass; i < Items.Count(); ++i) {
        if (i == S || i == E) continue;
        TZORScanSearchCondition* item = Items.Items()[size_t(i)].get();
        if (item->Expression()) {
            if (ExpressionIsEmpty(i)) continue;
            if (const TZORCompiledFilter* compiled = Compiled(i)) {
                if (!compiled->Test(RecordBuffer)) return false;
                continue;
            }
            if (RecordBuffer != Buffer.get()) {
                item->Expression()->AssignCursorBuffer(RecordBuffer, false);
            } else if (BindPending) {
                BindExpressions(Items, Buffer.get(), false);
                BindPending = false;
            }
            if (!item->Expression()->GetResult()) return false;
        } else if (item->IndexID() != -1) {
            if (!IsRecordMatchCondition(item, RecordBuffer)) return false;
        }
    }
    if (!C->FilterRecord()) return true;
    // The callback reads the cursor's current record: it gets a fresh copy, with the record id in
    // the bookmark, and the cursor its own buffer back whatever the callback does.
    TZORScopedBuffer fresh(C->RecordBufferSize());
    std::memcpy(fresh.get(), RecordBuffer, size_t(C->RecordBufferSize()));
    if (C->BookmarkOffset() > 0 && C->BookmarkOffset() + qint32(sizeof(TZORPageItemID)) <= C->RecordBufferSize())
        std::memcpy(fresh.get() + C->BookmarkOffset(), &RecordID, sizeof(TZORPageItemID));
    char* saved = C->FCurrentRecordBuffer;
    const TZORPageItemID savedID = C->CurrentRecordID;
    C->FCurrentRecordBuffer = fresh.get();
    C->CurrentRecordID = RecordID;
    bool accepted = false;
    {
        const auto cleanUp = ZORFinally([&] {
            C->FCurrentRecordBuffer = saved;
            C->CurrentRecordID = savedID;
            T->ClearBlobsCacheInRecordBuffer(fresh.get());
        });
        accepted = C->FilterRecord()(C);
    }
    return accepted;
}

namespace {

// A walk in physical order testing each record as the scan does. The conditions that can judge a
// record from its stored bytes, up to the first one that cannot, are asked before the record is
// converted; a record they refuse is one the scan would have refused at the same condition, before
// evaluating anything after it.
template <typename Visit>
class TScanWalkTest : public TZORRecordWalkTest {
public:
    TScanWalkTest(TZORTableScan& Scan, Visit& OnMatch) : FScan(Scan), FCache(*Scan.Filters), FOnMatch(OnMatch) {}

    bool PrepareStoredTest(const std::function<qint32(qint32, qint32)>& Offsets, quint64 Layout) override {
        // The same layout answers every placement as it did: nothing to ask again.
        const bool sameLayout = FCache.StoredMade && Layout != 0 && FCache.StoredLayout == Layout;
        if (!sameLayout && (!FCache.StoredMade || !PlacedAsBefore(Offsets))) MakeStored(Offsets);
        FCache.StoredLayout = Layout;
        FKnownToPass = FCache.StoredKnownToPass;
        return !FCache.Stored.empty();
    }
    bool TestStored(const char* StoredRecord) override {
        for (const TZORCompiledFilter& filter : FCache.Stored)
            if (!filter.Test(StoredRecord)) return false;
        return true;
    }
    bool Accept(char* RecordBuffer, const TZORPageItemID& RecordID) override {
        if (!FScan.IsRecordMatchConditions(RecordBuffer, RecordID, FKnownToPass)) return false;
        return FOnMatch(RecordID);
    }

private:
    bool PlacedAsBefore(const std::function<qint32(qint32, qint32)>& Offsets) const {
        for (const auto& p : FCache.StoredPlacements)
            if (Offsets(p.Offset, p.Size) != p.StoredAt) return false;
        return true;
    }
    void MakeStored(const std::function<qint32(qint32, qint32)>& Offsets) {
        FCache.StoredMade = false;
        FCache.Stored.clear();
        FCache.StoredPlacements.clear();
        FCache.StoredKnownToPass = 0;
        // Each range is asked once and kept once, however many tests read it.
        std::unordered_map<quint64, qint32> asked;
        const auto placed = [&](qint32 Offset, qint32 Size) {
            const quint64 key = (quint64(quint32(Offset)) << 32) | quint32(Size);
            if (const auto found = asked.find(key); found != asked.end()) return found->second;
            const qint32 at = Offsets(Offset, Size);
            asked.emplace(key, at);
            FCache.StoredPlacements.push_back({Offset, Size, at});
            return at;
        };
        qint32 knownToPass = 0;
        for (qint32 i = 0; i < FScan.Items.Count(); ++i) {
            if (i == FScan.S || i == FScan.E) {
                knownToPass = i + 1;
                continue;
            }
            TZORScanSearchCondition* item = FScan.Items.Items()[size_t(i)].get();
            if (!item->Expression()) break;
            if (!FScan.ExpressionIsEmpty(i)) {
                if (!FScan.Compiled(i)) break;
                // The walk asks these conditions only of the stored bytes, so the tests move there
                // instead of being copied (a chain of many terms is large); a later scan that
                // needs them on a record buffer compiles them again.
                TZORCompiledFilter& compiled = FCache.CompiledFilters[size_t(i)];
                TZORCompiledFilter stored = std::move(compiled);
                if (!stored.Relocate(placed)) {
                    compiled = std::move(stored);
                    break;
                }
                FCache.CompiledState[size_t(i)] = -1;
                FCache.Stored.push_back(std::move(stored));
            }
            knownToPass = i + 1;
        }
        FCache.StoredKnownToPass = FCache.Stored.empty() ? 0 : knownToPass;
        FCache.StoredMade = true;
    }

    TZORTableScan& FScan;
    TZORScanFilterCache& FCache;
    Visit& FOnMatch;
    qint32 FKnownToPass = 0;
};

}  // namespace

bool TZORTableScan::WithoutCondition(TZORPageItemID& Found) {
    TZORNavigationInfo info;
    info.IndexID = C->IndexID();
    info.RecordBuffer = Buffer.get();
    info.RecordID = C->CurrentRecordID;
    info.FirstPosition = Restart && GoForward;
    info.LastPosition = Restart && !GoForward;
    info.GetRecordMode = GoForward ? grmNext : grmPrior;
    // Stepping in an index from a record finds the record by its key first.
    if (!Restart && C->IndexID() != -1 && !ReadRecord(C->CurrentRecordID, Buffer.get())) return false;
    TZORIndexPositionCache cache;
    // A matching record: marked in the bitmap, and the end of the search unless it builds one.
    const auto matched = [&](const TZORPageItemID& RecordID) {
        if (Bitmap) {
            if (Bitmap->IndexBased()) {
                if (cache.Position && cache.IndexID == C->IndexID() && SameID(cache.RecordID, RecordID)) {
                    Bitmap->SetBit(T->GetBitmapRecNoByIndexPosition(C->IndexID(), cache.Position.get()), true);
                } else {
                    TPosition pos(Index(C->IndexID()));
                    if (T->GetIndexPositionByRecordID(Session, C->IndexID(), pos.get(), RecordID))
                        Bitmap->SetBit(T->GetBitmapRecNoByIndexPosition(C->IndexID(), pos.get()), true);
                }
            } else {
                Bitmap->SetBit(T->GetBitmapRecNoByRecordID(RecordID), true);
            }
        }
        if (Building) return false;
        Found = RecordID;
        return true;
    };
    // In physical order the record store walks its pages itself, unless a callback of the
    // cursor's own sees each record: it may change the table between two steps.
    if (C->IndexID() == -1 && !C->FilterRecord()) {
        if (!T->IndexManager()) throw EZORException(10380, QStringLiteral("Nil pointer occured"));
        TScanWalkTest<decltype(matched)> test(*this, matched);
        BufferHolds = false;
        T->RecordManager()->WalkRecords(Session, info, test);
        if (info.GetRecordResult != grrOK) return false;
        // The walk ends on the record it accepted, converted into the buffer.
        Holding(info.RecordID);
        return true;
    }
    const qint32 state = T->RecordManager()->TableState();
    for (;;) {
        BufferHolds = false;
        T->InternalGetRecordBuffer(Session, info, state, &cache);
        if (info.GetRecordResult != grrOK) return false;
        info.FirstPosition = info.LastPosition = false;
        if (!IsRecordMatchConditions(Buffer.get(), info.RecordID)) continue;
        if (matched(info.RecordID)) return true;
    }
}

bool TZORTableScan::WithConditionOnCursorIndex(TZORPageItemID& Found) {
    TZORScanSearchCondition* start = Items.Items()[size_t(S)].get();
    TZORScanSearchCondition* end = E >= 0 ? Items.Items()[size_t(E)].get() : nullptr;
    TZORIndex* index = Index(start->IndexID());
    if (!Restart && !ReadRecord(C->CurrentRecordID, Buffer.get())) return false;
    const bool check = NeedToCheckOtherConditions();
    TSearchInfo search(index, !C->FilterRecord());
    TZORPageItemID recordID = C->CurrentRecordID;
    for (bool first = true;; first = false) {
        BufferHolds = false;
        if (!index->FindRecord(Session, Restart && first, GoForward, start, end, Buffer.get(), recordID, search.get()))
            return false;
        if (check && (!ReadRecord(recordID, Buffer.get()) || !IsRecordMatchConditions(Buffer.get(), recordID)))
            continue;
        if (Bitmap) {
            if (TZORIndexPosition* current = search.Current()) {
                Bitmap->SetBit(T->GetBitmapRecNoByIndexPosition(start->IndexID(), current), true);
            } else {
                TPosition pos(index);
                if (T->GetIndexPositionByRecordID(Session, start->IndexID(), pos.get(), recordID))
                    Bitmap->SetBit(T->GetBitmapRecNoByIndexPosition(start->IndexID(), pos.get()), true);
            }
        }
        if (!Building) {
            Found = recordID;
            if (CacheFoundPosition)
                if (const auto* path = dynamic_cast<const TZORKeyPath*>(search.Current()))
                    TZORBTreeRecordIndex::KeepPosition(C->IndexPositionCache(), *path, start->IndexID(), recordID,
                                                       T->RecordManager()->TableState());
            return true;
        }
    }
}

bool TZORTableScan::WithConditionWithoutCurrentIndex(TZORPageItemID& Found) {
    TZORScanSearchCondition* start = Items.Items()[size_t(S)].get();
    TZORScanSearchCondition* end = E >= 0 ? Items.Items()[size_t(E)].get() : nullptr;
    TZORIndex* index = Index(start->IndexID());
    const bool oneColumnEqual = start->Condition() == scEqual && index->IndexDef()->GetColumnCount() == 1;
    const bool singleHit = oneColumnEqual && !start->PartialCompare();
    TZORBaseRecordManager* records = T->RecordManager();
    const TZORPageItemID current = C->CurrentRecordID;
    // Equal keys lie in the index in record-id order, so from a record with the key the next
    // match in physical order is the next entry. A record without the key (the cursor was moved
    // elsewhere) gives no such place, and the index is searched from its start.
    bool continueFromCurrent = false;
    if (!Restart && oneColumnEqual) {
        if (!ReadRecord(current, Buffer.get())) return false;
        continueFromCurrent = IsRecordMatchCondition(start, Buffer.get());
    }
    if (Restart && Bitmap) T->InitRecordBitmap(Bitmap, -1);
    const bool check = NeedToCheckOtherConditions();
    TSearchInfo search(index, !C->FilterRecord());
    TZORPageItemID recordID = current;
    bool haveCandidate = false;
    TZORPageItemID candidate;
    for (bool first = true;; first = false) {
        BufferHolds = false;
        if (!index->FindRecord(Session, first && !continueFromCurrent, GoForward, start, end, Buffer.get(), recordID,
                               search.get()))
            break;
        if (check && (!ReadRecord(recordID, Buffer.get()) || !IsRecordMatchConditions(Buffer.get(), recordID)))
            continue;
        if (Bitmap) Bitmap->SetBit(T->GetBitmapRecNoByRecordID(recordID), true);
        if (!Restart) {
            const qint32 toCurrent = records->CompareRecordID(recordID, current);
            if (GoForward ? toCurrent <= 0 : toCurrent >= 0) continue;
        }
        if (!haveCandidate || (GoForward ? records->CompareRecordID(recordID, candidate) < 0
                                         : records->CompareRecordID(recordID, candidate) > 0)) {
            candidate = recordID;
            haveCandidate = true;
        }
        // One record is all a search without a bitmap wants. A cursor stepping through its view
        // gives its bitmap: the walk then goes on over the rest of the (equal-key) range, so that
        // the following steps need no new search; what each step finds stays the same.
        if (singleHit && !Building && !(Restart && Bitmap)) break;
    }
    if (Restart && !Building && Bitmap) Bitmap->SetActive(true);
    if (Building || !haveCandidate) return false;
    Found = candidate;
    return true;
}

bool TZORTableScan::WithConditionOnOtherIndex(TZORPageItemID& Found) {
    TZORScanSearchCondition* start = Items.Items()[size_t(S)].get();
    TZORScanSearchCondition* end = E >= 0 ? Items.Items()[size_t(E)].get() : nullptr;
    TZORIndex* index = Index(start->IndexID());
    TZORIndex* own = Index(C->IndexID());
    const QString positionError = QStringLiteral("Cannot find record position in index %d, RecordID = %d %d");
    const TZORPageItemID current = C->CurrentRecordID;
    TPosition currentPos(own);
    if (!Restart) {
        if (!ReadRecord(current, Buffer.get()))
            throw EZORException(10387, positionError, {C->IndexID(), current.PageNo, qint32(current.PageItemNo)});
        if (!own->GetIndexPosition(Session, current, Buffer.get(), currentPos.get()))
            throw EZORException(10386, positionError, {C->IndexID(), current.PageNo, qint32(current.PageItemNo)});
    }
    if (Restart && Bitmap) T->InitRecordBitmap(Bitmap, C->IndexID());
    TSearchInfo search(index, !C->FilterRecord());
    TPosition candidate(own);
    TPosition pos(own);
    bool haveCandidate = false;
    TZORPageItemID candidateID;
    TZORPageItemID recordID = current;
    for (bool first = true;; first = false) {
        BufferHolds = false;
        if (!index->FindRecord(Session, first, GoForward, start, end, Buffer.get(), recordID, search.get())) break;
        if (!ReadRecord(recordID, Buffer.get()) || !IsRecordMatchConditions(Buffer.get(), recordID)) continue;
        if (!own->GetIndexPosition(Session, recordID, Buffer.get(), pos.get()))
            throw EZORException(10432, positionError, {C->IndexID(), recordID.PageNo, qint32(recordID.PageItemNo)});
        if (Bitmap) Bitmap->SetBit(T->GetBitmapRecNoByIndexPosition(C->IndexID(), pos.get()), true);
        if (!Restart) {
            const qint32 toCurrent = own->CompareRecordPositionsInIndex(pos.get(), currentPos.get());
            if (GoForward ? toCurrent <= 0 : toCurrent >= 0) continue;
        }
        if (!haveCandidate || (GoForward ? own->CompareRecordPositionsInIndex(pos.get(), candidate.get()) < 0
                                         : own->CompareRecordPositionsInIndex(pos.get(), candidate.get()) > 0)) {
            dynamic_cast<TZORKeyPath&>(*candidate.get()).Assign(dynamic_cast<TZORKeyPath&>(*pos.get()));
            candidateID = recordID;
            haveCandidate = true;
        }
    }
    if (Restart && !Building && Bitmap) Bitmap->SetActive(true);
    if (Building || !haveCandidate) return false;
    Found = candidateID;
    return true;
}

// ---- record bitmaps -----------------------------------------------------------------------------

void TZORTableData::InitRecordBitmap(TZORRecordBitmap* Bitmap, qint32 IndexID) {
    Bitmap->Clear();
    Bitmap->SetTableState(FRecordManager ? FRecordManager->TableState() : -1);
    Bitmap->SetIndexBased(IndexID != -1);
}

qint64 TZORTableData::GetBitmapRecNoByIndexPosition(qint32 IndexID, TZORIndexPosition* IndexPos) {
    TZORIndex* index = FIndexManager->OpenIndex(IndexID);
    auto* path = dynamic_cast<TZORKeyPath*>(IndexPos);
    if (!index || !path) throw EZORException(10380, QStringLiteral("Nil pointer occured"));
    return path->GetBitmapRecNoByIndexPosition(index->GetMaxEntriesPerPage());
}

void TZORTableData::GetIndexPositionByBitmapRecNo(qint32 IndexID, qint64 BitmapRecNo, TZORIndexPosition* IndexPos) {
    TZORIndex* index = FIndexManager->OpenIndex(IndexID);
    auto* path = dynamic_cast<TZORKeyPath*>(IndexPos);
    if (!index || !path) throw EZORException(10380, QStringLiteral("Nil pointer occured"));
    path->FillItemsByBitmapRecNo(BitmapRecNo, index->GetMaxEntriesPerPage());
}

bool TZORTableData::GetIndexPositionByRecordID(qint32 SessionID, qint32 IndexID, TZORIndexPosition* IndexPos,
                                               const TZORPageItemID& RecordID) {
    TZORScopedBuffer buffer(FRecordManager->RecordBufferSize() > 0 ? FRecordManager->RecordBufferSize()
                                                         : FFieldDefs.GetMemoryRecordBufferSize());
    TZORNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = RecordID;
    info.RecordBuffer = buffer.get();
    FRecordManager->GetRecordBuffer(SessionID, info);
    if (info.GetRecordResult != grrOK) return false;
    return FIndexManager->OpenIndex(IndexID)->GetIndexPosition(SessionID, RecordID, buffer.get(), IndexPos);
}

void TZORTableData::GetRecordIDByIndexPosition(qint32 SessionID, qint32 IndexID, TZORPageItemID& RecordID,
                                               TZORIndexPosition* IndexPos) {
    FIndexManager->OpenIndex(IndexID)->GetRecordIDByIndexPosition(SessionID, IndexPos, RecordID);
}

// ---- preparing the conditions -------------------------------------------------------------------

void TZORTableData::PrepareConditions(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions, bool GoForward,
                                      TZORExpression* SearchExpression, TZORScanSearchCondition* KeyCondition) {
    if (KeyCondition) {
        if (KeyCondition->IndexID() == -1)
            throw EZORException(20258, QStringLiteral("No active index is set for Key search. Set Table.IndexName to "
                                                      "the index on search fields."));
        Conditions.AddCondition(KeyCondition);
    }
    // Mostly a filter and the few conditions its comparisons give.
    if (Conditions.Count() == 0) Conditions.Reserve(8);
    for (TZORExpression* expression : {SearchExpression, Cursor->FilterExpression(), Cursor->SQLFilterExpression()})
        if (expression) Conditions.AddExpression(expression);
    const auto addBound = [&](char* Buffer, qint32 Size, qint32 KeyFieldCount, TZORSearchCondition Condition) {
        TZORScanSearchCondition bound(true);
        bound.LendKeyRecordBuffer(Buffer, Size);
        bound.SetKeyFieldCount(KeyFieldCount);
        bound.SetCondition(Condition);
        bound.SetIndexID(Cursor->IndexID());
        Conditions.AddCondition(&bound);
    };
    if (Cursor->RangeStartBuffer())
        addBound(Cursor->RangeStartBuffer(), Cursor->KeyBufferSize(), Cursor->RangeStartKeyFieldCount(),
                 Cursor->RangeStartExclusive() ? scGreater : scGreaterEqual);
    if (Cursor->RangeEndBuffer())
        addBound(Cursor->RangeEndBuffer(), Cursor->KeyBufferSize(), Cursor->RangeEndKeyFieldCount(),
                 Cursor->RangeEndExclusive() ? scLower : scLowerEqual);
    if (Cursor->IsDistinctApplied() && Cursor->DistinctRecordBuffer() && !Cursor->FirstPosition &&
        !Cursor->LastPosition)
        addBound(Cursor->DistinctRecordBuffer(), Cursor->RecordBufferSize(), Cursor->DistinctFieldCount(),
                 GoForward ? scGreater : scLower);
}

bool TZORTableData::IsEqualConditions(TZORScanSearchCondition* A, TZORScanSearchCondition* B) {
    if (A->IndexID() != B->IndexID() || A->Condition() == scNone || A->Condition() != B->Condition() ||
        A->KeyFieldCount() != B->KeyFieldCount() || A->IndexID() == -1)
        return false;
    return FIndexManager->OpenIndex(A->IndexID())
               ->CompareRecordBuffersByIndex(A->KeyRecordBuffer(), B->KeyRecordBuffer(), A->KeyFieldCount()) == 0;
}

void TZORTableData::RemoveDuplicateConditions(TZORScanSearchConditionArray& Conditions) {
    for (bool removed = true; removed && Conditions.Count() > 1;) {
        removed = false;
        for (qint32 i = 0; i < Conditions.Count() && !removed; ++i)
            for (qint32 j = 0; j < Conditions.Count(); ++j) {
                if (i == j || !IsEqualConditions(Conditions.Items()[size_t(i)].get(), Conditions.Items()[size_t(j)].get()))
                    continue;
                Conditions.Delete(i);
                removed = true;
                break;
            }
    }
}

bool TZORTableData::MergeAndCheckSearchConditionsCompatibility(TZORScanSearchCondition* A,
                                                               TZORScanSearchCondition* B, bool& Absorbed) {
    Absorbed = false;
    if (A->Condition() == scNone || B->Condition() == scNone) return true;
    const qint32 m = std::min(A->KeyFieldCount(), B->KeyFieldCount());
    const qint32 c = FIndexManager->OpenIndex(A->IndexID())->CompareRecordBuffersByIndex(A->KeyRecordBuffer(),
                                                                                       B->KeyRecordBuffer(), m);
    const TZORConditionMerge outcome = ZORMergeSearchConditions(A->Condition(), B->Condition(), c, A->KeyFieldCount(),
                                                                B->KeyFieldCount());
    // A merged bound says what both said. When either came from the view itself (a range, a key,
    // DISTINCT) rather than from a filter node, the result must stay even when the scan does not
    // use it: the filter's nodes alone would no longer say all of it.
    const bool derived = A->CreatedFromExpression() && B->CreatedFromExpression();
    const auto become = [&](TZORScanSearchCondition* Source) {
        if (Source != A) A->Assign(Source);
        A->SetCreatedFromExpression(derived);
    };
    switch (outcome) {
        case cmEmpty: return false;
        case cmBoth: return true;
        case cmKeepA: become(A); break;
        case cmTakeB: become(B); break;
        case cmFewer: become(A->KeyFieldCount() <= B->KeyFieldCount() ? A : B); break;
        case cmMore:
        case cmEqual:
            become(A->KeyFieldCount() >= B->KeyFieldCount() ? A : B);
            if (outcome == cmEqual) A->SetCondition(scEqual);
            break;
    }
    Absorbed = true;
    return true;
}

bool TZORTableData::OptimizeSearchConditions(TZORScanSearchConditionArray& Conditions) {
    // Mostly no index has two conditions to merge, and none borrows its key from the cursor: the
    // conditions are then what the merge would copy, and are only put in its order.
    {
        bool single = true;
        const auto& items = Conditions.Items();
        for (size_t i = 0; i < items.size() && single; ++i) {
            const TZORScanSearchCondition* a = items[i].get();
            if (a->Expression()) continue;
            if (a->IndexID() == -1 || a->ExternalKeyRecordBuffer()) single = false;
            for (size_t j = i + 1; j < items.size() && single; ++j)
                if (!items[j]->Expression() && items[j]->IndexID() == a->IndexID()) single = false;
        }
        if (single) {
            Conditions.PutIndexConditionsFirst();
            return true;
        }
    }
    return MergeSearchConditions(Conditions);
}

bool TZORTableData::MergeSearchConditions(TZORScanSearchConditionArray& Conditions) {
    QVarLengthArray<qint32, 8> indexes;
    for (const auto& item : Conditions.Items())
        if (!item->Expression() && item->IndexID() != -1 &&
            std::find(indexes.begin(), indexes.end(), item->IndexID()) == indexes.end())
            indexes.push_back(item->IndexID());
    // The conditions kept are moved, not copied: only a key borrowed from the cursor is copied, as
    // a search owns its keys. When two conditions contradict each other every one moved goes back
    // to its place, so that the array still holds a condition in every item.
    TZORScanSearchConditionArray merged;
    merged.Reserve(Conditions.Count());
    QVarLengthArray<qint32, 8> from;  // per merged item, the item it was moved from; -1 for a copy
    const auto putBack = [&] {
        for (qint32 k = 0; k < qint32(from.size()); ++k)
            if (from[k] >= 0) Conditions.PutBack(from[k], merged.Take(k));
    };
    for (qint32 indexID : indexes) {
        for (qint32 j = 0; j < Conditions.Count(); ++j) {
            TZORScanSearchCondition* b = Conditions.Items()[size_t(j)].get();
            if (!b || b->Expression() || b->IndexID() != indexID) continue;
            bool absorbed = false;
            for (auto& kept : merged.Items()) {
                TZORScanSearchCondition* a = kept.get();
                if (a->IndexID() != indexID ||
                    !ZORCanBeCorrectlyMerged(a->Condition(), a->KeyFieldCount(), b->Condition(), b->KeyFieldCount()))
                    continue;
                bool bAbsorbed = false;
                if (!MergeAndCheckSearchConditionsCompatibility(a, b, bAbsorbed)) {
                    putBack();
                    return false;
                }
                absorbed = absorbed || bAbsorbed;
            }
            if (absorbed) continue;
            if (b->ExternalKeyRecordBuffer()) {
                merged.AddCondition(b);
                from.push_back(-1);
            } else {
                merged.Add(Conditions.Take(j));
                from.push_back(j);
            }
        }
    }
    RemoveDuplicateConditions(merged);
    for (qint32 j = 0; j < Conditions.Count(); ++j) {
        TZORScanSearchCondition* item = Conditions.Items()[size_t(j)].get();
        if (!item || !item->Expression()) continue;
        if (item->OnlyExpression())
            merged.Add(Conditions.Take(j));
        else
            merged.AddExpression(item->Expression());
    }
    Conditions.SwapItems(merged);
    return true;
}

// ---- choosing the scan --------------------------------------------------------------------------

bool TZORTableData::IsIndexUnique(qint32 IndexID) {
    const TZORIndexDefs& defs = FIndexManager->IndexDefs();
    const qint32 no = defs.GetDefNumberByObjectId(IndexID);
    if (no < 0) return false;
    const TZORIndexDef* def = defs.GetIndexDef(no);
    if (def->Unique() || def->Primary()) return true;
    if (def->GetColumnCount() == 0) return false;
    const TZORFieldDef* field = FFieldDefs.ReadDefByName(def->GetIndexColumn(0)->FieldName());
    return field && field->AdvancedFieldType() == aftAutoInc;
}

bool TZORTableData::ChooseScanConditionsByHeuristsics(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions,
                                                      qint32& ScanConditionNo, qint32& ScanEndConditionNo) {
    ScanConditionNo = ScanEndConditionNo = -1;
    if (Conditions.Count() == 0) return false;
    const TZORIndexDefs& defs = FIndexManager->IndexDefs();
    qint32 indexConditions = 0, lastIndexCondition = -1;
    for (qint32 i = 0; i < Conditions.Count(); ++i) {
        const TZORScanSearchCondition* item = Conditions.Items()[size_t(i)].get();
        if (item->Expression() || item->IndexID() == -1) continue;
        ++indexConditions;
        lastIndexCondition = i;
        const qint32 no = defs.GetDefNumberByObjectId(item->IndexID());
        if (item->Condition() == scEqual && no >= 0 && defs.GetIndexDef(no)->GetColumnCount() == 1 &&
            IsIndexUnique(item->IndexID())) {
            ScanConditionNo = i;
            return true;
        }
    }
    if (indexConditions == 1 && Conditions.Items()[size_t(lastIndexCondition)]->IndexID() == Cursor->IndexID() &&
        Cursor->IndexID() != -1) {
        ScanConditionNo = lastIndexCondition;
        return true;
    }
    return false;
}

double TZORTableData::GetIndexScanCost(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions,
                                       qint32 ScanConditionNo, qint32 ScanEndConditionNo) {
    TZORScanSearchCondition* start = Conditions.Items()[size_t(ScanConditionNo)].get();
    TZORScanSearchCondition* end = ScanEndConditionNo >= 0 ? Conditions.Items()[size_t(ScanEndConditionNo)].get() : start;
    TZORIndex* index = FIndexManager->OpenIndex(start->IndexID());
    const qint32 session = SessionOf(Cursor);
    const double pageData = FPageManager && FPageManager->PageDataSize() > 0 ? FPageManager->PageDataSize() : 1;
    const double n = double(index->GetApproxRangeRecordCount(session, FRecordManager->RecordCount(), start, end));
    double entry = 0;
    if (auto* btree = dynamic_cast<TZORBTreeRecordIndex*>(index))
        entry = double(btree->KeyRef().ShortKeySize()) + double(btree->KeyRef().ReferenceSize());
    double cost = n * entry / pageData;
    Conditions.ExtractChosenConditionsFromExpressions(ScanConditionNo, ScanEndConditionNo);
    bool check = false;
    {
        TZORTableScan probe(this, Cursor, Conditions, ScanConditionNo, ScanEndConditionNo, nullptr, false, true, true,
                            false);
        check = probe.NeedToCheckOtherConditions();
    }
    Conditions.ReturnExtractedConditionsToExpressions(ScanConditionNo, ScanEndConditionNo);
    const bool otherIndex = Cursor->IndexID() != -1 && start->IndexID() != Cursor->IndexID();
    if (check || otherIndex) cost += double(FFieldDefs.GetDiskRecordBufferSize()) / pageData * n;
    if (otherIndex) cost += n * entry / pageData;
    return cost;
}

double TZORTableData::GetUnconditionalScanCost(TZORCursor* Cursor) {
    const double pageData = FPageManager && FPageManager->PageDataSize() > 0 ? FPageManager->PageDataSize() : 1;
    const double rest = double(FRecordManager->RecordCount()) -
                        double(FRecordManager->GetApproximateRecNo(SessionOf(Cursor), Cursor->CurrentRecordID));
    if (Cursor->IndexID() != -1) return rest;
    return rest * double(FFieldDefs.GetDiskRecordBufferSize()) / pageData;
}

bool TZORTableData::FullScanCostsLess(TZORCursor* Cursor, double IndexScanCost) {
    return FPageManager && FPageManager->PageDataSize() > 0 && GetUnconditionalScanCost(Cursor) < IndexScanCost;
}

void TZORTableData::ChooseScanConditionsWithMinScanCost(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions,
                                                        qint32& ScanConditionNo, qint32& ScanEndConditionNo,
                                                        TZORPreparedSearch* Plan) {
    double best = double(FRecordManager->RecordCount());
    ScanConditionNo = ScanEndConditionNo = -1;
    for (qint32 i = 0; i < Conditions.Count(); ++i) {
        const TZORScanSearchCondition* item = Conditions.Items()[size_t(i)].get();
        if (item->Expression() || item->IndexID() == -1) continue;
        const bool pair = i + 1 < Conditions.Count() && !Conditions.Items()[size_t(i + 1)]->Expression() &&
                          Conditions.Items()[size_t(i + 1)]->IndexID() == item->IndexID();
        if (Plan) Plan->NoteCostedCandidate(i, pair ? i + 1 : -1);
        const double cost = GetIndexScanCost(Cursor, Conditions, i, pair ? i + 1 : -1);
        if (cost < best) {
            best = cost;
            ScanConditionNo = i;
            ScanEndConditionNo = pair ? i + 1 : -1;
        }
        if (pair) ++i;
    }
    if (ScanConditionNo == -1) return;
    const bool fullScan = FullScanCostsLess(Cursor, best);
    if (Plan) {
        Plan->NoteFullScanWeighed(best, fullScan);
    }
    if (fullScan) ScanConditionNo = ScanEndConditionNo = -1;
}

void TZORTableData::ChooseScanConditions(TZORCursor* Cursor, TZORScanSearchConditionArray& Conditions,
                                         bool GoForward, qint32& ScanConditionNo, qint32& ScanEndConditionNo,
                                         TZORPreparedSearch* Plan) {
    if (!ChooseScanConditionsByHeuristsics(Cursor, Conditions, ScanConditionNo, ScanEndConditionNo)) {
        // Only a choice by cost has anything to replay when the search is used again.
        if (Plan) Plan->KeepCostedConditions();
        ChooseScanConditionsWithMinScanCost(Cursor, Conditions, ScanConditionNo, ScanEndConditionNo, Plan);
    }
    if (ScanConditionNo == -1 || ScanEndConditionNo == -1) return;
    TZORIndex* index = FIndexManager->OpenIndex(Conditions.Items()[size_t(ScanConditionNo)]->IndexID());
    const bool startIsLower = index->CompareConditions(Conditions.Items()[size_t(ScanConditionNo)].get(),
                                                       Conditions.Items()[size_t(ScanEndConditionNo)].get()) < 0;
    if (startIsLower != GoForward) std::swap(ScanConditionNo, ScanEndConditionNo);
}

// ---- the search ---------------------------------------------------------------------------------

namespace {

// The cursor's bitmap, made on first use.
TZORRecordBitmap* CursorBitmap(TZORTableData* Table, TZORCursor* Cursor) {
    return Cursor->EnsureRecordBitmap(Table);
}

// Thins an index-based bitmap to the first visible record of each run of records equal in the
// distinct fields.
void ApplyDistinct(TZORTableData* Table, TZORCursor* Cursor, TZORRecordBitmap* Bitmap) {
    if (!Bitmap->IndexBased() || Cursor->IndexID() == -1) return;
    const qint32 session = SessionOf(Cursor);
    TZORIndex* index = Table->IndexManager()->OpenIndex(Cursor->IndexID());
    TZORScopedBuffer record(Cursor->RecordBufferSize());
    TZORScopedBuffer kept(Cursor->RecordBufferSize());
    TZORKeyPath path;
    bool haveKept = false;
    qint64 bit = -1;
    for (bool restart = true; Bitmap->Bits().Find(restart, true, bit, bit); restart = false) {
        Table->GetIndexPositionByBitmapRecNo(Cursor->IndexID(), bit, &path);
        TZORPageItemID id;
        index->GetRecordIDByIndexPosition(session, &path, id);
        TZORNavigationInfo info;
        info.RecordID = id;
        info.RecordBuffer = record.get();
        Table->RecordManager()->GetRecordBuffer(session, info);
        if (info.GetRecordResult != grrOK) continue;
        if (haveKept && index->CompareRecordBuffersByIndex(record.get(), kept.get(), Cursor->DistinctFieldCount()) == 0) {
            Bitmap->Bits().Set(bit, false);
            continue;
        }
        std::memcpy(kept.get(), record.get(), size_t(Cursor->RecordBufferSize()));
        haveKept = true;
    }
}

}  // namespace

namespace {

// Key searches remembered by the indexes of the conditions for as long as the object lives.
class TRememberedSearches {
public:
    TRememberedSearches(TZORTableData* Table, const TZORScanSearchConditionArray& Conditions, bool Allowed) {
        if (!Allowed) return;
        for (const auto& item : Conditions.Items()) {
            if (item->Expression() || item->IndexID() == -1) continue;
            TZORIndex* index = Table->IndexManager()->OpenIndex(item->IndexID());
            if (!index || std::find(FIndexes.begin(), FIndexes.end(), index) != FIndexes.end()) continue;
            FIndexes.push_back(index);
            index->SetRememberSearches(true);
        }
    }
    ~TRememberedSearches() {
        for (TZORIndex* index : FIndexes) index->SetRememberSearches(false);
    }
    TRememberedSearches(const TRememberedSearches&) = delete;
    TRememberedSearches& operator=(const TRememberedSearches&) = delete;

private:
    std::vector<TZORIndex*> FIndexes;
};

// A key range can hold records whose key column is null (nulls sort before every value), while a
// comparison never accepts a null. When the chosen range admits a null key, the comparisons it was
// made from stay in the filter and are tested on each record.
void KeepComparisonsThatExcludeNulls(TZORTableScan& Scan) {
    TZORScanSearchCondition* start = Scan.Items.Items()[size_t(Scan.S)].get();
    TZORScanSearchCondition* end = Scan.E >= 0 ? Scan.Items.Items()[size_t(Scan.E)].get() : nullptr;
    if (start->ParentExpressionNodes().empty() && (!end || end->ParentExpressionNodes().empty())) return;
    if (start->Condition() == scNone || start->KeyFieldCount() < 1 || !start->KeyRecordBuffer()) return;
    const TZORIndexDefs& defs = Scan.T->IndexManager()->IndexDefs();
    const qint32 defNo = defs.GetDefNumberByObjectId(start->IndexID());
    if (defNo < 0) return;
    const TZORIndexDef* def = defs.GetIndexDef(defNo);
    if (start->KeyFieldCount() > def->GetColumnCount()) return;
    const qint32 fieldNo =
        Scan.T->FieldDefs().GetDefNumberByName(def->GetIndexColumn(start->KeyFieldCount() - 1)->FieldName());
    if (fieldNo < 0) return;
    TZORScopedBuffer probe(start->KeyRecordBufferSize());
    std::memcpy(probe.get(), start->KeyRecordBuffer(), size_t(start->KeyRecordBufferSize()));
    SetNullFlag(true, fieldNo, probe.get());
    if (!Scan.IsRecordMatchCondition(start, probe.get())) return;
    if (end && !Scan.IsRecordMatchCondition(end, probe.get())) return;
    for (TZORScanSearchCondition* c : {start, end}) {
        if (!c) continue;
        c->ForgetParents();
    }
}

}  // namespace

namespace {

// Makes Plan's conditions from what restricts the cursor and chooses its scan among them; false,
// with Plan marked as matching nothing, when two conditions contradict each other. Remembered
// keeps the key searches of the costing for the scan that follows it.
bool MakeSearchPlan(TZORTableData* Table, TZORCursor* Cursor, TZORExpression* SearchExpression, bool GoForward,
                    bool Restart, TZORScanSearchCondition* SearchCondition, bool Capture, TZORPreparedSearch& Plan,
                    std::optional<TRememberedSearches>& Remembered) {
    TZORScanSearchConditionArray& conditions = Plan.Conditions();
    Table->PrepareConditions(Cursor, conditions, GoForward, SearchExpression, SearchCondition);
    conditions.CreateIndexScanConditionsFromExpressions(&Table->IndexManager()->IndexDefs(), SessionOf(Cursor));
    if (!Table->OptimizeSearchConditions(conditions)) {
        Plan.MarkNothingMatches();
        return false;
    }
    // The costing of each candidate and the scan chosen search the same keys: each search is
    // made once. A callback of the cursor's own could change an index mid-scan; then nothing
    // is kept.
    Remembered.emplace(Table, conditions, !Cursor->FilterRecord());
    qint32 start = -1, end = -1;
    Table->ChooseScanConditions(Cursor, conditions, GoForward, start, end, Capture ? &Plan : nullptr);
    conditions.RemoveUnusedConditionsCreatedFromExpressions(start, end);
    if (start >= conditions.Count())
        throw EZORException(10382, QStringLiteral("Invalid condition number = %d, count = %d"),
                            {start, conditions.Count()});
    if (start >= 0) {
        TZORTableScan probe(Table, Cursor, conditions, start, end, nullptr, false, GoForward, Restart, false);
        KeepComparisonsThatExcludeNulls(probe);
    }
    Plan.SetScan(start, end);
    return true;
}

}  // namespace

bool TZORTableData::PrepareSearch(TZORCursor* Cursor) {
    if (!FRecordManager || FRecordManager->RecordCount() == 0 || !TZORPreparedSearch::MayKeep(Cursor, nullptr))
        return false;
    if (TZORRecordBitmap* bitmap = Cursor->RecordBitmap(); bitmap && bitmap->Active()) return false;
    std::unique_ptr<TZORPreparedSearch>& kept = Cursor->PreparedSearch(false, true);
    if (kept && kept->Matches(this, Cursor, nullptr, true)) return true;
    kept.reset();
    const quint64 treeEpoch = ZORExprTreeEpoch();
    auto plan = std::make_unique<TZORPreparedSearch>();
    if (!plan->Capture(this, Cursor, nullptr, true)) return false;
    std::optional<TRememberedSearches> remembered;
    if (MakeSearchPlan(this, Cursor, nullptr, true, true, nullptr, true, *plan, remembered)) {
        // The scan a search runs leaves the expressions bound to the cursor's record; so does
        // the preparation, which ran none.
        BindExpressions(plan->Conditions(), Cursor->FCurrentRecordBuffer, true, true);
    }
    plan->Settle(treeEpoch);
    kept = std::move(plan);
    return true;
}

bool TZORTableData::FindRecord(TZORCursor* Cursor, TZORExpression* SearchExpression, bool GetRecordBitmap,
                               TZORRecordBitmap* Bitmap, TZORPageItemID& FoundRecordID, bool GoForward, bool Restart,
                               TZORScanSearchCondition* SearchCondition, TZORFoundRecordCopy* FoundCopy) {
    if (FoundCopy) FoundCopy->Copied = false;
    if (!FRecordManager || FRecordManager->RecordCount() == 0) return false;
    const qint32 session = SessionOf(Cursor);
    if (Bitmap && (GetRecordBitmap || Bitmap->GetOutdated())) InitRecordBitmap(Bitmap, Cursor->IndexID());
    if (Bitmap && Bitmap->Active()) {
        if (Bitmap->IndexBased()) {
            TZORIndex* index = FIndexManager->OpenIndex(Cursor->IndexID());
            TPosition current(index);
            TPosition found(index);
            if (!Restart && !GetIndexPositionByRecordID(session, Cursor->IndexID(), current.get(), Cursor->CurrentRecordID))
                return false;
            if (!Bitmap->FindRecord(Restart, GoForward, current.get(), found.get(), Cursor->IndexID())) return false;
            GetRecordIDByIndexPosition(session, Cursor->IndexID(), FoundRecordID, found.get());
            return true;
        }
        return Bitmap->FindRecord(Restart, GoForward, Cursor->CurrentRecordID, FoundRecordID);
    }

    // A search prepared by an earlier call is used when everything it was made from is unchanged
    // and the cost choice between its index scan and a walk over the table still comes out the
    // same from where the cursor stands now. It is held here while it runs, and kept again once
    // the search has ended without an error.
    const bool mayKeep = TZORPreparedSearch::MayKeep(Cursor, SearchCondition);
    // Read before the search is checked or captured: it settles only when no tree changed while
    // it ran.
    const quint64 treeEpoch = ZORExprTreeEpoch();
    std::unique_ptr<TZORPreparedSearch> plan;
    bool usedAgain = false;
    if (mayKeep) {
        std::unique_ptr<TZORPreparedSearch>& kept = Cursor->PreparedSearch(SearchExpression != nullptr, GoForward);
        if (kept && kept->Matches(this, Cursor, SearchExpression, GoForward) &&
            (kept->NothingMatches() || !kept->WeighedAgainstFullScan() ||
             FullScanCostsLess(Cursor, kept->BestIndexScanCost()) == kept->FullScanChosen())) {
            plan = std::move(kept);
            usedAgain = true;
        } else {
            kept.reset();
        }
    }
    bool keepable = plan != nullptr;
    // A search used again matches what it was made from, constants included: when none of them
    // is a wide string, binding the expressions has nothing to patch.
    const bool patchOnBind = !(plan && plan->NoWideConstants());
    const auto keep = [&] {
        if (!keepable) return;
        plan->Settle(treeEpoch);
        Cursor->PreparedSearch(SearchExpression != nullptr, GoForward) = std::move(plan);
    };
    std::optional<TRememberedSearches> remembered;
    if (plan) {
        if (plan->NothingMatches()) {
            if (Bitmap && GetRecordBitmap) Bitmap->SetActive(true);
            keep();
            return false;
        }
        // No costing searches are made this time, so there are none for the scan to reuse.
        plan->ReplayCosting();
    } else {
        plan = std::make_unique<TZORPreparedSearch>();
        const bool capture = mayKeep && plan->Capture(this, Cursor, SearchExpression, GoForward);
        keepable = capture;
        if (!MakeSearchPlan(this, Cursor, SearchExpression, GoForward, Restart, SearchCondition, capture, *plan,
                            remembered)) {
            // Nothing can match: an empty bitmap is complete.
            if (Bitmap && GetRecordBitmap) Bitmap->SetActive(true);
            keep();
            return false;
        }
    }
    TZORScanSearchConditionArray& conditions = plan->Conditions();
    const qint32 start = plan->Start(), end = plan->End();

    // A walk over the whole table takes no condition out of the expressions.
    const bool extracts = start >= 0 || end >= 0;
    if (extracts) conditions.ExtractChosenConditionsFromExpressions(start, end);
    // A search from the end the scan walks from finds what it found there last time, as long as
    // the search is used again unchanged; only scans that neither build nor fill the cursor's
    // bitmap are spared (a key scan off the cursor's order, started with a bitmap, fills it for
    // the steps that follow).
    const bool fromEnd = Restart && !GetRecordBitmap &&
                         (start == -1 || (Cursor->IndexID() != -1 &&
                                          conditions.Items()[size_t(start)]->IndexID() == Cursor->IndexID()));
    const bool knownFromEnd = fromEnd && usedAgain && plan->FromEnd() != TZORPreparedSearch::feUnknown;
    bool found = false;
    // The bytes of the plan's scan buffer that hold the record found as a read would leave them;
    // they go to the caller only once nothing of the search can fail any more.
    qint32 foundReadSize = 0;
    // Undone only when the scan fails: a guard object would ask for the exceptions in flight on
    // every step of a filtered cursor.
    try {
        if (knownFromEnd) {
            // The caller reads the record by its id: no copy is made.
            found = plan->FromEnd() == TZORPreparedSearch::feFound;
            if (found) FoundRecordID = plan->FromEndRecordID();
        } else {
            TZORTableScan scan(this, Cursor, conditions, start, end, Bitmap, GetRecordBitmap, GoForward, Restart,
                               true, &plan->ScanBuffer(), patchOnBind);
            scan.Filters = &plan->Filters();
            if (start == -1)
                found = scan.WithoutCondition(FoundRecordID);
            else if (Cursor->IndexID() == -1)
                found = scan.WithConditionWithoutCurrentIndex(FoundRecordID);
            else if (conditions.Items()[size_t(start)]->IndexID() == Cursor->IndexID())
                found = scan.WithConditionOnCursorIndex(FoundRecordID);
            else
                found = scan.WithConditionOnOtherIndex(FoundRecordID);
            if (found && FoundCopy && FoundCopy->Into) foundReadSize = scan.FoundReadSize(FoundRecordID);
            if (fromEnd && keepable) plan->NoteFromEnd(found, found ? FoundRecordID : TZORPageItemID());
        }
    } catch (...) {
        // As when the stack unwinds: a failing clean-up leaves the first failure to go on.
        try {
            if (extracts) conditions.ReturnExtractedConditionsToExpressions(start, end);
            BindExpressions(conditions, Cursor->FCurrentRecordBuffer, patchOnBind);
        } catch (const std::exception&) {  // clean-up only: the first failure goes on
        }
        throw;
    }
    if (extracts) conditions.ReturnExtractedConditionsToExpressions(start, end);
    // Each step of a cursor that reads into buffer after buffer ends here: the trees, which the
    // step may not have read at all, are bound to the record when they are next evaluated.
    BindExpressions(conditions, Cursor->FCurrentRecordBuffer, patchOnBind, true);
    if (Bitmap && GetRecordBitmap) Bitmap->SetActive(true);
    if (Bitmap && Restart && Bitmap->Active() && Cursor->IsDistinctApplied()) ApplyDistinct(this, Cursor, Bitmap);
    if (foundReadSize > 0) {
        std::memcpy(FoundCopy->Into, plan->ScanBuffer().data(), size_t(foundReadSize));
        FoundCopy->Copied = true;
    }
    keep();
    return found;
}

// ---- navigation ---------------------------------------------------------------------------------

void TZORTableData::InternalGetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo, qint32 TableState,
                                            TZORIndexPositionCache* IndexPositionCache) {
    if (!FRecordManager) throw EZORException(10015, QStringLiteral("Nil pointer occured"));
    if (!FIndexManager) throw EZORException(10380, QStringLiteral("Nil pointer occured"));
    if (!NavigationInfo.RecordBuffer) throw EZORException(10016, QStringLiteral("Nil pointer occured"));
    if (NavigationInfo.IndexID != -1 && NavigationInfo.GetRecordMode != grmCurrent)
        FIndexManager->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
    else
        FRecordManager->GetRecordBuffer(SessionID, NavigationInfo);
}

bool TZORTableData::IsRecordInRange(TZORCursor* Cursor) {
    if (!Cursor->IsRangeApplied()) return true;
    TZORIndex* index = FIndexManager->OpenIndex(Cursor->IndexID());
    const char* record = Cursor->FCurrentRecordBuffer;
    if (Cursor->RangeStartBuffer()) {
        const qint32 c =
            index->CompareRecordBuffersByIndex(record, Cursor->RangeStartBuffer(), Cursor->RangeStartKeyFieldCount());
        if (Cursor->RangeStartExclusive() ? c <= 0 : c < 0) return false;
    }
    if (Cursor->RangeEndBuffer()) {
        const qint32 c =
            index->CompareRecordBuffersByIndex(record, Cursor->RangeEndBuffer(), Cursor->RangeEndKeyFieldCount());
        if (Cursor->RangeEndExclusive() ? c >= 0 : c > 0) return false;
    }
    return true;
}

bool TZORTableData::IsRecordVisible(TZORCursor* Cursor) {
    if (!IsRecordInRange(Cursor)) return false;
    for (TZORExpression* expression : {Cursor->FilterExpression(), Cursor->SQLFilterExpression()})
        if (!ExpressionAccepts(expression, Cursor->FCurrentRecordBuffer)) return false;
    return !Cursor->FilterRecord() || Cursor->FilterRecord()(Cursor);
}

void TZORTableData::BuildCursorRecordBitmap(TZORCursor* Cursor) {
    TZORRecordBitmap* bitmap = CursorBitmap(this, Cursor);
    bitmap->Clear();
    if (!FRecordManager || FRecordManager->RecordCount() == 0) return;
    char* position = Cursor->SavePosition();
    char* buffer = Cursor->FCurrentRecordBuffer;
    const auto restore = [&] {
        Cursor->FCurrentRecordBuffer = buffer;
        Cursor->RestorePosition(position);
        Cursor->FreePosition(position);
        for (TZORExpression* expression : {Cursor->FilterExpression(), Cursor->SQLFilterExpression()})
            if (expression) expression->AssignCursorBuffer(buffer, false);
    };
    Cursor->FCurrentRecordBuffer = nullptr;
    Cursor->FirstPosition = true;
    Cursor->LastPosition = false;
    {
        const auto cleanUp = ZORFinally([&] { restore(); });
        TZORPageItemID unused;
        FindRecord(Cursor, nullptr, true, bitmap, unused, true, true, nullptr);
    }
}

void TZORTableData::RefreshCursorRecordBitmap(TZORCursor* Cursor) {
    TZORRecordBitmap* bitmap = Cursor->RecordBitmap();
    if (bitmap && bitmap->Active()) {
        if (bitmap->GetOutdated()) BuildCursorRecordBitmap(Cursor);
    } else if (Cursor->IsViewRestricted()) {
        BuildCursorRecordBitmap(Cursor);
    }
}

TZORGetRecordResult TZORTableData::InternalFindOrGetRecordBuffer(TZORCursor* Cursor, TZORGetRecordMode GetRecordMode,
                                                                 bool GetRecordBitmap) {
    const qint32 session = SessionOf(Cursor);
    if (GetRecordMode != grmCurrent && Cursor->IsViewRestricted()) {
        const bool forward = GetRecordMode == grmNext;
        TZORPageItemID found;
        // The search reads the record it finds; its copy spares reading it again.
        TZORFoundRecordCopy copy;
        copy.Into = Cursor->FCurrentRecordBuffer;
        if (!FindRecord(Cursor, nullptr, GetRecordBitmap, CursorBitmap(this, Cursor), found, forward,
                        Cursor->FirstPosition || Cursor->LastPosition, nullptr, &copy))
            return forward ? grrEOF : grrBOF;
        if (!copy.Copied) {
            TZORNavigationInfo info;
            info.RecordID = found;
            info.RecordBuffer = Cursor->FCurrentRecordBuffer;
            InternalGetRecordBuffer(session, info, FRecordManager->TableState(), nullptr);
            if (info.GetRecordResult != grrOK) return grrError;
        }
        Cursor->CurrentRecordID = found;
        Cursor->FirstPosition = Cursor->LastPosition = false;
        return grrOK;
    }
    TZORNavigationInfo info;
    info.IndexID = Cursor->IndexID();
    info.RecordBuffer = Cursor->FCurrentRecordBuffer;
    info.RecordID = Cursor->CurrentRecordID;
    info.FirstPosition = Cursor->FirstPosition;
    info.LastPosition = Cursor->LastPosition;
    info.GetRecordMode = GetRecordMode;
    InternalGetRecordBuffer(session, info, FRecordManager->TableState(), &Cursor->IndexPositionCache());
    if (info.GetRecordResult == grrOK && Cursor->IsViewRestricted() && !IsRecordVisible(Cursor)) return grrError;
    Cursor->CurrentRecordID = info.RecordID;
    Cursor->FirstPosition = info.FirstPosition;
    Cursor->LastPosition = info.LastPosition;
    return info.GetRecordResult;
}

TZORGetRecordResult TZORTableData::GetRecordBuffer(TZORCursor* Cursor, TZORGetRecordMode GetRecordMode) {
    if (!FRecordManager || FRecordManager->RecordCount() == 0) return grrEOF;
    const bool distinctMove = Cursor->IsDistinctApplied() && GetRecordMode != grmCurrent && !Cursor->FirstPosition &&
                              !Cursor->LastPosition;
    // Without a distinct step there is nothing to free afterwards: the usual read needs no guard.
    if (!distinctMove && !Cursor->DistinctRecordBuffer())
        return InternalFindOrGetRecordBuffer(Cursor, GetRecordMode, false);
    const auto freeDistinct = [&] {
        Cursor->FreeDistinctRecordBuffer();
    };
    if (distinctMove) {
        Cursor->NewDistinctRecordBuffer();
        TZORNavigationInfo info;
        info.RecordID = Cursor->CurrentRecordID;
        info.RecordBuffer = Cursor->DistinctRecordBuffer();
        FRecordManager->GetRecordBuffer(SessionOf(Cursor), info);
        if (info.GetRecordResult != grrOK) {
            freeDistinct();
            return grrError;
        }
    }
    TZORGetRecordResult result;
    {
        const auto cleanUp = ZORFinally([&] { freeDistinct(); });
        result = InternalFindOrGetRecordBuffer(Cursor, GetRecordMode, false);
    }
    return result;
}

qint64 TZORTableData::GetRecordCount(TZORCursor* Cursor) {
    if (!Cursor->IsViewRestricted()) return InternalGetRecordCount(Cursor);
    RefreshCursorRecordBitmap(Cursor);
    return CursorBitmap(this, Cursor)->GetRecordCount();
}

void TZORTableData::SetRecNo(TZORCursor* Cursor, qint64 RecNo) {
    const bool restricted = Cursor->IsViewRestricted();
    const qint64 count = GetRecordCount(Cursor);
    if (count <= 0) return;
    RecNo = std::clamp<qint64>(RecNo, 1, count);
    Cursor->FirstPosition = Cursor->LastPosition = false;
    const qint32 session = SessionOf(Cursor);
    if (Cursor->IndexID() != -1) {
        TZORIndex* index = FIndexManager->OpenIndex(Cursor->IndexID());
        if (restricted) {
            TPosition pos(index);
            Cursor->RecordBitmap()->GetIndexPosByRecNo(Cursor->IndexID(), RecNo, pos.get());
            GetRecordIDByIndexPosition(session, Cursor->IndexID(), Cursor->CurrentRecordID, pos.get());
        } else {
            Cursor->CurrentRecordID = index->GetRecordIDByRecNo(session, RecNo);
        }
    } else if (restricted) {
        Cursor->CurrentRecordID = Cursor->RecordBitmap()->GetRecordIDByRecNo(RecNo);
    } else {
        InternalSetRecNo(Cursor, RecNo);
    }
}

qint64 TZORTableData::GetRecNo(TZORCursor* Cursor) {
    if (Cursor->FirstPosition || Cursor->LastPosition) return -1;
    const bool restricted = Cursor->IsViewRestricted();
    if (GetRecordCount(Cursor) <= 0) return -1;
    const qint32 session = SessionOf(Cursor);
    if (Cursor->IndexID() != -1) {
        TZORScopedBuffer record(Cursor->RecordBufferSize());
        TZORNavigationInfo info;
        info.RecordID = Cursor->CurrentRecordID;
        info.RecordBuffer = record.get();
        FRecordManager->GetRecordBuffer(session, info);
        if (info.GetRecordResult != grrOK) return -1;
        TZORIndex* index = FIndexManager->OpenIndex(Cursor->IndexID());
        if (!restricted) return index->GetRecNoByRecordID(session, Cursor->CurrentRecordID, record.get());
        TPosition pos(index);
        if (!index->GetIndexPosition(session, Cursor->CurrentRecordID, record.get(), pos.get())) return -1;
        return Cursor->RecordBitmap()->GetRecNoByIndexPos(Cursor->IndexID(), pos.get());
    }
    if (restricted) return Cursor->RecordBitmap()->GetRecNoByRecordID(Cursor->CurrentRecordID);
    return InternalGetRecNo(Cursor);
}

namespace {

// Runs a search from where the cursor stands: a hit moves the cursor to the record found and
// runs arrive (reading it, say); a miss, or a failure of either step, leaves the cursor where it
// was. The place is held here, not in an allocated saved position: a Locate is often a short one.
template <typename Find, typename Arrive>
bool SearchFromHere(TZORCursor* Cursor, Find find, Arrive arrive) {
    const bool firstPosition = Cursor->FirstPosition;
    const bool lastPosition = Cursor->LastPosition;
    const TZORPageItemID recordID = Cursor->CurrentRecordID;
    const auto restore = [&] {
        Cursor->FirstPosition = firstPosition;
        Cursor->LastPosition = lastPosition;
        Cursor->CurrentRecordID = recordID;
    };
    bool hit = false;
    {
        const auto cleanUp = ZOROnThrow([&] { restore(); });
        TZORPageItemID found;
        hit = find(found);
        if (hit) {
            Cursor->CurrentRecordID = found;
            Cursor->FirstPosition = Cursor->LastPosition = false;
            arrive();
        }
    }
    if (!hit) restore();
    return hit;
}

}  // namespace

bool TZORTableData::Locate(TZORCursor* Cursor, TZORExpression* SearchExpression) {
    if (!SearchExpression) throw EZORException(10272, QStringLiteral("Nil pointer occured"));
    // The search reads the record it finds; its copy spares reading it again on arrival, unless
    // arriving does more than read it (a restricted view also tests the record, which may call
    // the cursor's own callback).
    TZORFoundRecordCopy copy;
    if (!Cursor->IsViewRestricted() && ReadingCurrentRecordIsPlain(Cursor)) copy.Into = Cursor->FCurrentRecordBuffer;
    return SearchFromHere(
        Cursor,
        [&](TZORPageItemID& found) {
            return FindRecord(Cursor, SearchExpression, false, nullptr, found, true, true, nullptr,
                              copy.Into ? &copy : nullptr);
        },
        [&] {
            if (!copy.Copied) GetRecordBuffer(Cursor, grmCurrent);
        });
}

bool TZORTableData::FindKey(TZORCursor* Cursor, TZORSearchCondition SearchCondition) {
    TZORScanSearchCondition key(true);
    key.LendKeyRecordBuffer(Cursor->KeyBuffer(), Cursor->KeyBufferSize());
    key.SetKeyFieldCount(Cursor->KeyFieldCount());
    key.SetCondition(SearchCondition);
    key.SetIndexID(Cursor->IndexID());
    // A cursor that nothing but the key restricts searches with the key alone on its own index,
    // the scan FindRecord would choose for that one condition; it is run without the plan made
    // to choose it. A join searches its inner table so for each key.
    if (!Cursor->IsViewRestricted() && !Cursor->FilterRecord() && Cursor->IndexID() != -1)
        return SearchFromHere(
            Cursor,
            [&](TZORPageItemID& found) {
                if (!FRecordManager || FRecordManager->RecordCount() == 0) return false;
                TZORScanSearchConditionArray conditions;
                conditions.AddCondition(&key);
                TZORTableScan scan(this, Cursor, conditions, 0, -1, nullptr, false, true, true);
                scan.CacheFoundPosition = true;
                return scan.WithConditionOnCursorIndex(found);
            },
            [] {});
    return SearchFromHere(
        Cursor,
        [&](TZORPageItemID& found) { return FindRecord(Cursor, nullptr, false, nullptr, found, true, true, &key); },
        [] {});
}
