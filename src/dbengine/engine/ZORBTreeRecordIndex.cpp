#include "dbengine/engine/ZORBTreeRecordIndex.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// A zeroed key buffer for one scope. Keys are short: most fit in the object itself, so that a
// search takes nothing from the heap for its key.
class TKeyBuffer {
public:
    explicit TKeyBuffer(qint32 Size) {
        const size_t n = size_t(Size > 0 ? Size : 1);
        if (n > sizeof FInline) {
            FHeap.assign(n, 0);
            FData = FHeap.data();
        } else {
            std::memset(FInline, 0, n);
            FData = FInline;
        }
    }
    TKeyBuffer(const TKeyBuffer&) = delete;
    TKeyBuffer& operator=(const TKeyBuffer&) = delete;
    char* get() const { return FData; }

private:
    char FInline[256];
    std::vector<char> FHeap;
    char* FData;
};

// The key reference is shared by every user of the index: whatever an operation narrows (the
// compared columns, partial string lengths) is put back when it leaves, errors included.
class TKeyRefSettings {
public:
    explicit TKeyRefSettings(TZORRecordKeyRef& KeyRef) : FKeyRef(KeyRef) {}
    ~TKeyRefSettings() {
        FKeyRef.SetPartialCompare(nullptr, false);
        FKeyRef.SetCompareFieldCount(FKeyRef.PartCount());
    }
    TKeyRefSettings(const TKeyRefSettings&) = delete;
    TKeyRefSettings& operator=(const TKeyRefSettings&) = delete;
    // More columns than the index has would compare past its parts.
    void SetCompareFieldCount(qint32 Count) {
        FKeyRef.SetCompareFieldCount(std::min(Count, FKeyRef.PartCount()));
    }

private:
    TZORRecordKeyRef& FKeyRef;
};

qint32 SessionOf(TZORCursor* Cursor) {
    return Cursor && Cursor->Session() ? Cursor->Session()->SessionID() : ZORDatabaseSessionID;
}

void WriteID(char* Buffer, const TZORPageItemID& RecordID) {
    WriteRecordRef(Buffer, TZORRecordRef{RecordID.PageNo, RecordID.PageItemNo});
}

TZORPageItemID ReadID(const char* Buffer) {
    const TZORRecordRef r = ReadRecordRef(Buffer);
    TZORPageItemID id;
    id.PageNo = r.PageNo;
    id.PageItemNo = r.PageItemNo;
    return id;
}

void EndReached(TZORNavigationInfo& NavigationInfo) {
    const bool forward = NavigationInfo.GetRecordMode == grmNext;
    NavigationInfo.GetRecordResult = forward ? grrEOF : grrBOF;
    NavigationInfo.LastPosition = forward;
    NavigationInfo.FirstPosition = !forward;
}

TZORKeyPath* PathOf(TZORIndexPosition* Position) {
    auto* path = dynamic_cast<TZORKeyPath*>(Position);
    if (!path) throw EZORException(20068, "Index error: invalid position");
    return path;
}

}  // namespace

TZORBTreeRecordIndex::TZORBTreeRecordIndex(TZORBaseIndexManager* aIndexManager, TZORTableData* aTableData,
                                           TZORIndexPageStore* PageManager)
    : TZORIndex(aIndexManager), LTableData(aTableData), FTree(PageManager, &FKeyRef) {}

TZORBTreeIndexBase& TZORBTreeRecordIndex::Tree() {
    FTree.OpenTree(RootPageNo());
    return FTree;
}

void TZORBTreeRecordIndex::AssignKeyRef() {
    FKeyRef.Assign(FIndexDef.get(), LTableData ? this : nullptr);
    FKeyRef.SetReferenceSize(6);
}

// The table keeps its field definitions itself; there is no separate field manager to ask.
const TZORFieldDefs& TZORBTreeRecordIndex::KeyFieldDefs() const { return LTableData->FieldDefs(); }

bool TZORBTreeRecordIndex::ReadKeyRecord(qint32 SessionID, const TZORRecordRef& RecordID, char* RecordBuffer) {
    if (!LTableData->RecordManager()) return false;
    TZORNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID.PageNo = RecordID.PageNo;
    info.RecordID.PageItemNo = RecordID.PageItemNo;
    info.RecordBuffer = RecordBuffer;
    LTableData->RecordManager()->GetRecordBuffer(SessionID, info);
    return info.GetRecordResult == grrOK;
}

// ---- life of the index ------------------------------------------------------------------------

void TZORBTreeRecordIndex::CreateIndex(TZORCursor* Cursor, TZORIndexDef* aIndexDef) {
    TZORIndex::CreateIndex(Cursor, aIndexDef);
    AssignKeyRef();
    FTree.CreateTree(Cursor ? SessionOf(Cursor) : ZORDatabaseSessionID);
    FIndexDef->SetRootPageNo(FTree.RootPageNo());
    aIndexDef->SetRootPageNo(FTree.RootPageNo());
    if (Cursor) IndexExistingRecords(Cursor);
}

void TZORBTreeRecordIndex::IndexExistingRecords(TZORCursor* Cursor) {
    if (!LTableData) throw EZORException(20170, "Cannot retrieve record for index");
    // The walk reads into its own record buffer, which it made and frees.
    std::unique_ptr<TZORCursor> walker = LTableData->OpenTableCursor(Cursor);
    if (!walker || !walker->FCurrentRecordBuffer) throw EZORException(20170, "Cannot retrieve record for index");
    walker->InternalFirst();
    while (walker->GetRecordBuffer(grmNext) == grrOK) InsertRecord(walker.get());
}

void TZORBTreeRecordIndex::DropIndex(qint32 SessionID) {
    // The definition keeps its root number; whoever drops the index drops the definition too.
    Tree().DropTree(SessionID);
}

void TZORBTreeRecordIndex::EmptyIndex(qint32 SessionID) {
    Tree().EmptyTree(SessionID);
}

void TZORBTreeRecordIndex::OpenIndex(const TZORIndexDef* aIndexDef) {
    TZORIndex::OpenIndex(aIndexDef);
    AssignKeyRef();
}

void TZORBTreeRecordIndex::RebuildTemporaryIndex(TZORCursor* Cursor) {
    DropIndex(SessionOf(Cursor));
    CreateIndex(Cursor, FIndexDef.get());
}

// ---- positions ----------------------------------------------------------------------------------

bool TZORBTreeRecordIndex::GetFirstPosition(qint32 SessionID, TZORKeyPath& Position) {
    return Tree().GetFirstPosition(SessionID, Position, 20121);
}

bool TZORBTreeRecordIndex::GetLastPosition(qint32 SessionID, TZORKeyPath& Position) {
    return Tree().GetLastPosition(SessionID, Position, 20122);
}

bool TZORBTreeRecordIndex::GetNextPosition(qint32 SessionID, TZORKeyPath& Position) {
    return Tree().GetNextPosition(SessionID, Position, 20069, 20070);
}

bool TZORBTreeRecordIndex::GetPriorPosition(qint32 SessionID, TZORKeyPath& Position) {
    return Tree().GetPriorPosition(SessionID, Position, 20069, 20071);
}

bool TZORBTreeRecordIndex::GetPosition(qint32 SessionID, bool FirstOrLast, bool Forward,
                                       TZORKeyPath& Position) {
    if (FirstOrLast)
        return Forward ? GetFirstPosition(SessionID, Position) : GetLastPosition(SessionID, Position);
    return Forward ? GetNextPosition(SessionID, Position) : GetPriorPosition(SessionID, Position);
}

void TZORBTreeRecordIndex::GetRecordID(qint32 SessionID, const TZORKeyPath& Position,
                                       TZORPageItemID& RecordID) {
    char ref[6];
    Tree().GetEntry(SessionID, Position, nullptr, ref);
    RecordID = ReadID(ref);
}

TZORIndexPosition* TZORBTreeRecordIndex::CreateIndexPosition() {
    return new TZORKeyPath;
}

void TZORBTreeRecordIndex::FreeIndexPosition(TZORIndexPosition* IndexPosition) {
    delete IndexPosition;
}

bool TZORBTreeRecordIndex::GetIndexPosition(qint32 SessionID, const TZORPageItemID& RecordID,
                                            const char* RecordBuffer, TZORIndexPosition* IndexPosition) {
    TZORKeyPath* path = PathOf(IndexPosition);
    path->Clear();
    if (RootPageNo() == -1) throw EZORException(20124, "Invalid page number");
    TKeyBuffer key(FKeyRef.ShortKeySize());
    FKeyRef.MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
    char ref[6];
    WriteID(ref, RecordID);
    return Tree().FindEntry(SessionID, key.get(), ref, *path);
}

qint32 TZORBTreeRecordIndex::CompareRecordPositionsInIndex(TZORIndexPosition* RecordPosition1,
                                                           TZORIndexPosition* RecordPosition2) {
    if (!RecordPosition1) throw EZORException(10384, "Nil pointer occured");
    if (!RecordPosition2) throw EZORException(10385, "Nil pointer occured");
    return PathOf(RecordPosition1)->Compare(*PathOf(RecordPosition2));
}

qint64 TZORBTreeRecordIndex::GetRecNoByRecordID(qint32 SessionID, const TZORPageItemID& RecordID,
                                                const char* RecordBuffer) {
    TZORKeyPath path;
    if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &path)) return -1;
    return Tree().GetRecNoByPosition(SessionID, path);
}

TZORPageItemID TZORBTreeRecordIndex::GetRecordIDByRecNo(qint32 SessionID, qint64 RecNo) {
    char ref[6];
    Tree().GetEntryByRecNo(SessionID, RecNo, nullptr, ref);
    return ReadID(ref);
}

void TZORBTreeRecordIndex::GetRecordIDByIndexPosition(qint32 SessionID, TZORIndexPosition* IndexPos,
                                                      TZORPageItemID& RecordID) {
    TZORKeyPath path;
    path.Assign(*PathOf(IndexPos));
    if (!Tree().ResolvePosition(SessionID, path)) throw EZORException(20068, "Index error: invalid position");
    GetRecordID(SessionID, path, RecordID);
}

qint32 TZORBTreeRecordIndex::GetMaxEntriesPerPage() {
    return FTree.GetMaxEntriesPerPage();
}

// ---- navigation ---------------------------------------------------------------------------------

void TZORBTreeRecordIndex::ReturnRecord(qint32 SessionID, TZORNavigationInfo& NavigationInfo,
                                        TZORIndexPositionCache* IndexPositionCache, qint32 TableState,
                                        const TZORKeyPath& Path) {
    NavigationInfo.GetRecordResult = grrOK;
    NavigationInfo.FirstPosition = false;
    NavigationInfo.LastPosition = false;
    GetRecordID(SessionID, Path, NavigationInfo.RecordID);
    if (!LTableData || !LTableData->RecordManager())
        throw EZORException(20170, "Cannot retrieve record for index");
    const TZORGetRecordMode mode = NavigationInfo.GetRecordMode;
    NavigationInfo.GetRecordMode = grmCurrent;
    {
        const auto cleanUp = ZORFinally([&] { NavigationInfo.GetRecordMode = mode; });
        LTableData->RecordManager()->GetRecordBuffer(SessionID, NavigationInfo);
    }
    if (IndexPositionCache)
        KeepPosition(*IndexPositionCache, Path, FIndexDef->ObjectID(), NavigationInfo.RecordID, TableState);
}

void TZORBTreeRecordIndex::KeepPosition(TZORIndexPositionCache& Cache, const TZORKeyPath& Path, qint32 IndexID,
                                        const TZORPageItemID& RecordID, qint32 TableState) {
    auto* cached = dynamic_cast<TZORKeyPath*>(Cache.Position.get());
    if (!cached) {
        Cache.Position = std::make_unique<TZORKeyPath>();
        cached = static_cast<TZORKeyPath*>(Cache.Position.get());
    }
    if (cached != &Path) cached->Assign(Path);
    Cache.IndexID = IndexID;
    Cache.TableState = TableState;
    Cache.TableStateEpoch = 0;
    Cache.RecordID = RecordID;
}

void TZORBTreeRecordIndex::GetRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo,
                                           TZORIndexPositionCache* IndexPositionCache, qint32 TableState) {
    if (NavigationInfo.GetRecordMode == grmCurrent)
        throw EZORException(20053, "Invalid 'get record' mode for index: grmCurrent");
    if (RootPageNo() == -1) throw EZORException(20123, "Invalid page number");
    TZORKeyPath path;
    bool found;
    bool moved = true;
    if (NavigationInfo.FirstPosition) {
        found = GetFirstPosition(SessionID, path);
    } else if (NavigationInfo.LastPosition) {
        found = GetLastPosition(SessionID, path);
    } else {
        const auto* cached = IndexPositionCache
                                 ? dynamic_cast<const TZORKeyPath*>(IndexPositionCache->Position.get())
                                 : nullptr;
        if (cached && IndexPositionCache->IndexID == FIndexDef->ObjectID() &&
            IndexPositionCache->RecordID.PageNo == NavigationInfo.RecordID.PageNo &&
            IndexPositionCache->RecordID.PageItemNo == NavigationInfo.RecordID.PageItemNo &&
            IndexPositionCache->TableState == TableState) {
            path.Assign(*cached);
            found = true;
        } else {
            found = GetIndexPosition(SessionID, NavigationInfo.RecordID, NavigationInfo.RecordBuffer, &path);
        }
        if (found)
            moved = NavigationInfo.GetRecordMode == grmNext ? GetNextPosition(SessionID, path)
                                                            : GetPriorPosition(SessionID, path);
    }
    if (!found)
        NavigationInfo.GetRecordResult = grrError;
    else if (!moved)
        EndReached(NavigationInfo);
    else
        ReturnRecord(SessionID, NavigationInfo, IndexPositionCache, TableState, path);
}

void TZORBTreeRecordIndex::GetClosestRecordBuffer(qint32 SessionID, TZORNavigationInfo& NavigationInfo,
                                                  TZORIndexPositionCache* IndexPositionCache,
                                                  qint32 TableState) {
    if (RootPageNo() == -1) throw EZORException(20293, "Invalid page number");
    const bool forward = NavigationInfo.GetRecordMode == grmNext;
    TZORKeyPath path;
    bool found;
    {
        TKeyBuffer key(FKeyRef.ShortKeySize());
        FKeyRef.MakeShortKeyFromRecordBuffer(NavigationInfo.RecordBuffer, key.get());
        found = Tree().FindByCondition(SessionID, forward, key.get(), forward ? scGreater : scLower, path);
    }
    if (found)
        ReturnRecord(SessionID, NavigationInfo, IndexPositionCache, TableState, path);
    else
        EndReached(NavigationInfo);
}

// ---- range scans --------------------------------------------------------------------------------

std::unique_ptr<TZORSearchInfo> TZORBTreeRecordIndex::CreateSearchInfo() {
    auto info = std::make_unique<TZORBTreeSearchInfo>();
    info->SetCurrentKeyPath(std::make_unique<TZORKeyPath>());
    return info;
}

bool TZORBTreeRecordIndex::SearchKey(qint32 SessionID, bool First, const char* KeyRecordBuffer,
                                     TZORSearchCondition Operator, qint32 KeyFieldCount, bool PartialCompare,
                                     TZORKeyPath& Position) {
    TKeyRefSettings settings(FKeyRef);
    settings.SetCompareFieldCount(KeyFieldCount);
    TKeyBuffer key(FKeyRef.ShortKeySize());
    FKeyRef.MakeShortKeyFromRecordBuffer(KeyRecordBuffer, key.get());
    FKeyRef.SetPartialCompare(KeyRecordBuffer, PartialCompare);
    // A partial key's length comes from the record buffer, not the key: such searches are not
    // remembered.
    if (!FRememberSearches || PartialCompare)
        return Tree().FindByCondition(SessionID, First, key.get(), Operator, Position);
    const size_t size = size_t(FKeyRef.ShortKeySize());
    for (size_t i = 0; i < FRememberedCount; ++i) {
        const TRememberedSearch& r = FRememberedSearches[i];
        if (r.SessionID == SessionID && r.First == First && r.Operator == Operator &&
            r.KeyFieldCount == KeyFieldCount && r.Key.size() == size && std::memcmp(r.Key.data(), key.get(), size) == 0) {
            Position.Assign(*r.Position);
            return r.Found;
        }
    }
    // The costing of an equality searches both ends of its run; the scan then searches the first
    // again. The last entry mostly lies in the leaf of the first, found there without the tree.
    bool found = false;
    bool inLeaf = false;
    if (!First && Operator == scEqual) {
        for (size_t i = 0; i < FRememberedCount && !inLeaf; ++i) {
            const TRememberedSearch& r = FRememberedSearches[i];
            if (r.SessionID == SessionID && r.First && r.Found && r.Operator == scEqual &&
                r.KeyFieldCount == KeyFieldCount && r.Key.size() == size &&
                std::memcmp(r.Key.data(), key.get(), size) == 0)
                inLeaf = Tree().FindLastEqualInLeaf(SessionID, key.get(), *r.Position, Position);
        }
        found = inLeaf;
    }
    if (!inLeaf) found = Tree().FindByCondition(SessionID, First, key.get(), Operator, Position);
    if (FRememberedCount == FRememberedSearches.size())
        FRememberedSearches.push_back({0, false, scNone, 0, {}, false, std::make_unique<TZORKeyPath>()});
    TRememberedSearch& r = FRememberedSearches[FRememberedCount];
    r.SessionID = SessionID;
    r.First = First;
    r.Operator = Operator;
    r.KeyFieldCount = KeyFieldCount;
    r.Key.assign(key.get(), key.get() + size);
    r.Found = found;
    r.Position->Assign(Position);
    ++FRememberedCount;
    return found;
}

void TZORBTreeRecordIndex::SetRememberSearches(bool On) {
    FRememberSearches = On;
    // The entries stay as spares, so that the next searches remembered reuse their buffers.
    if (!On) FRememberedCount = 0;
}

bool TZORBTreeRecordIndex::GetCurrentPosition(qint32 SessionID, bool Restart, bool GoForward,
                                              TZORScanSearchCondition* StartScanCondition,
                                              const char* RecordBuffer, const TZORPageItemID& RecordID,
                                              TZORBTreeSearchInfo& SearchInfo) {
    TZORKeyPath& current = *SearchInfo.CurrentKeyPath();
    if (!StartScanCondition) {
        if (Restart)
            return GoForward ? GetFirstPosition(SessionID, current) : GetLastPosition(SessionID, current);
        return GetIndexPosition(SessionID, RecordID, RecordBuffer, &current);
    }
    const bool found =
        SearchKey(SessionID, GoForward, StartScanCondition->KeyRecordBuffer(), StartScanCondition->Condition(),
                  StartScanCondition->KeyFieldCount(), StartScanCondition->PartialCompare(), current);
    if (!found || Restart) return found;
    // Going on from a given record: from the range start when the record lies before it.
    TZORKeyPath record;
    if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &record)) return false;
    const int c = record.Compare(current);
    if (GoForward ? c < 0 : c > 0) {
        // The start is not the first entry in the scan direction, since the record lies before it.
        if (GoForward)
            GetPriorPosition(SessionID, current);
        else
            GetNextPosition(SessionID, current);
    } else {
        current.Assign(record);
    }
    return true;
}

bool TZORBTreeRecordIndex::GetEndPosition(qint32 SessionID, bool GoForward,
                                          TZORScanSearchCondition* StartScanCondition,
                                          TZORScanSearchCondition* EndScanCondition,
                                          TZORBTreeSearchInfo& SearchInfo) {
    if (!StartScanCondition) return true;
    SearchInfo.SetEndKeyPath(std::make_unique<TZORKeyPath>());
    const TZORScanSearchCondition* condition = EndScanCondition ? EndScanCondition : StartScanCondition;
    return SearchKey(SessionID, !GoForward, condition->KeyRecordBuffer(), condition->Condition(),
                     condition->KeyFieldCount(), StartScanCondition->PartialCompare(), *SearchInfo.EndKeyPath());
}

bool TZORBTreeRecordIndex::FindRecord(qint32 SessionID, bool Restart, bool GoForward,
                                      TZORScanSearchCondition* StartScanCondition,
                                      TZORScanSearchCondition* EndScanCondition, char* RecordBuffer,
                                      TZORPageItemID& RecordID, TZORSearchInfo* SearchInfo) {
    // Another kind of index's state is as unusable here as none at all.
    // Asked on every step of a scan: the exact type is told by one comparison, and only another
    // type is left to the slower cast.
    auto* own = SearchInfo && typeid(*SearchInfo) == typeid(TZORBTreeSearchInfo)
                    ? static_cast<TZORBTreeSearchInfo*>(SearchInfo)
                    : dynamic_cast<TZORBTreeSearchInfo*>(SearchInfo);
    if (!own) throw EZORException(20077, "Pointer is nil");
    TZORBTreeSearchInfo& info = *own;
    if (Restart && info.IsFilled()) throw EZORException(20078, "Index error: invalid params");
    bool ok = true;
    if (Restart || !info.IsFilled())
        ok = GetCurrentPosition(SessionID, Restart, GoForward, StartScanCondition, RecordBuffer, RecordID,
                                info);
    const bool endLater = !info.IsFilled() && Restart && info.EndOnDemand() && StartScanCondition &&
                          !EndScanCondition && StartScanCondition->Condition() == scEqual;
    if (ok && !info.IsFilled() && !endLater)
        ok = GetEndPosition(SessionID, GoForward, StartScanCondition, EndScanCondition, info);
    if (ok && info.EndPending()) {
        ok = GetEndPosition(SessionID, info.GoForward(), StartScanCondition, EndScanCondition, info);
        info.SetEndPending(false);
    }
    if (ok && !Restart)
        ok = GoForward ? GetNextPosition(SessionID, *info.CurrentKeyPath())
                       : GetPriorPosition(SessionID, *info.CurrentKeyPath());
    if (ok && info.EndKeyPath()) {
        const int c = info.CurrentKeyPath()->Compare(*info.EndKeyPath());
        ok = GoForward ? c <= 0 : c >= 0;
    }
    if (!ok) return false;
    if (info.EndOnDemand()) {
        char ref[6];
        Tree().GetEntry(SessionID, *info.CurrentKeyPath(), nullptr, ref, info.Leaf());
        RecordID = ReadID(ref);
    } else {
        GetRecordID(SessionID, *info.CurrentKeyPath(), RecordID);
    }
    if (!info.IsFilled()) {
        info.MarkFilled(GoForward, endLater);
    }
    return true;
}

qint32 TZORBTreeRecordIndex::CompareConditions(TZORScanSearchCondition* Condition1,
                                               TZORScanSearchCondition*) {
    switch (Condition1->Condition()) {
        case scGreater:
        case scGreaterEqual:
            return -1;
        case scLower:
        case scLowerEqual:
            return 1;
        default:
            return 0;
    }
}

qint64 TZORBTreeRecordIndex::GetApproxRangeRecordCount(qint32 SessionID, qint64 TableRecordCount,
                                                       TZORScanSearchCondition* RangeCondition1,
                                                       TZORScanSearchCondition* RangeCondition2) {
    if (RootPageNo() == -1) throw EZORException(20125, "Invalid page number");
    const bool firstIsLower = CompareConditions(RangeCondition1, RangeCondition2) < 0;
    const TZORScanSearchCondition* lower = firstIsLower ? RangeCondition1 : RangeCondition2;
    const TZORScanSearchCondition* upper = firstIsLower ? RangeCondition2 : RangeCondition1;
    // Both bounds are searched over the lower bound's columns.
    TZORKeyPath path;
    if (!SearchKey(SessionID, true, lower->KeyRecordBuffer(), lower->Condition(), lower->KeyFieldCount(), false,
                   path))
        return 0;
    const double p1 = path.GetApproxRecNoInPercents();
    if (!SearchKey(SessionID, false, upper->KeyRecordBuffer(), upper->Condition(), lower->KeyFieldCount(), false,
                   path))
        return 0;
    const double p2 = path.GetApproxRecNoInPercents();
    const double n = std::nearbyint((p2 - p1) * double(TableRecordCount));
    if (n < 0) return 0;
    if (n > double(TableRecordCount)) return TableRecordCount;
    return qint64(n);
}

// ---- DISTINCT -----------------------------------------------------------------------------------

void TZORBTreeRecordIndex::ApplyDistinctToRecordBitmap(qint32 SessionID, TZORBitsArray* Bitmap,
                                                       qint32 DistinctFieldCount) {
    if (!Bitmap) throw EZORException(20076, "Pointer is nil");
    TKeyRefSettings settings(FKeyRef);
    settings.SetCompareFieldCount(DistinctFieldCount);
    TZORKeyPath path;
    if (!GetFirstPosition(SessionID, path)) return;
    const qint32 maxEntries = GetMaxEntriesPerPage();
    TKeyBuffer key(FKeyRef.ShortKeySize());
    TKeyBuffer kept(FKeyRef.ShortKeySize());
    char ref[6], keptRef[6];
    bool haveKept = false;
    do {
        const qint64 bit = path.GetBitmapRecNoByIndexPosition(maxEntries);
        if (bit >= Bitmap->Size() || !Bitmap->GetBit(qint32(bit))) continue;
        Tree().GetEntry(SessionID, path, key.get(), ref);
        if (haveKept && FKeyRef.CompareShortKeys(key.get(), kept.get(), true, SessionID, ref, keptRef) == 0) {
            Bitmap->SetBit(qint32(bit), false);
            continue;
        }
        std::memcpy(kept.get(), key.get(), size_t(FKeyRef.ShortKeySize()));
        std::memcpy(keptRef, ref, sizeof ref);
        haveKept = true;
    } while (GetNextPosition(SessionID, path));
}

// ---- keys of records ----------------------------------------------------------------------------

bool TZORBTreeRecordIndex::FullKeysEqual(const char* Buffer1, const char* Buffer2) {
    TKeyBuffer key1(FKeyRef.FullKeySize());
    TKeyBuffer key2(FKeyRef.FullKeySize());
    FKeyRef.MakeFullKeyFromRecordBuffer(Buffer1, key1.get());
    FKeyRef.MakeFullKeyFromRecordBuffer(Buffer2, key2.get());
    return FKeyRef.CompareFullKeys(key1.get(), key2.get()) == 0;
}

qint32 TZORBTreeRecordIndex::CompareRecordBuffersByIndex(const char* Buffer1, const char* Buffer2,
                                                         qint32 IndexFieldCount) {
    TKeyRefSettings settings(FKeyRef);
    settings.SetCompareFieldCount(IndexFieldCount);
    TKeyBuffer key1(FKeyRef.FullKeySize());
    TKeyBuffer key2(FKeyRef.FullKeySize());
    FKeyRef.MakeFullKeyFromRecordBuffer(Buffer1, key1.get());
    FKeyRef.MakeFullKeyFromRecordBuffer(Buffer2, key2.get());
    return FKeyRef.CompareFullKeys(key1.get(), key2.get());
}

bool TZORBTreeRecordIndex::CanInsertRecord(qint32 SessionID, const char* RecordBuffer) {
    if (RootPageNo() == -1) throw EZORException(20126, "Invalid page number");
    if (!FIndexDef->Primary() && !FIndexDef->Unique()) return true;
    TKeyBuffer key(FKeyRef.ShortKeySize());
    FKeyRef.MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
    TZORKeyPath path;
    return !Tree().FindByCondition(SessionID, true, key.get(), scEqual, path);
}

bool TZORBTreeRecordIndex::CanUpdateRecord(qint32 SessionID, const char* OldRecordBuffer,
                                           const char* NewRecordBuffer) {
    if (FullKeysEqual(OldRecordBuffer, NewRecordBuffer)) return true;
    return CanInsertRecord(SessionID, NewRecordBuffer);
}

void TZORBTreeRecordIndex::InsertRecord(TZORCursor* Cursor) {
    TKeyBuffer key(FKeyRef.ShortKeySize());
    FKeyRef.MakeShortKeyFromRecordBuffer(Cursor->FCurrentRecordBuffer, key.get());
    char ref[6];
    WriteID(ref, Cursor->CurrentRecordID);
    Tree().InsertEntry(SessionOf(Cursor), key.get(), ref);
}

void TZORBTreeRecordIndex::DeleteRecord(TZORCursor* Cursor) {
    TKeyBuffer key(FKeyRef.ShortKeySize());
    FKeyRef.MakeShortKeyFromRecordBuffer(Cursor->FCurrentRecordBuffer, key.get());
    char ref[6];
    WriteID(ref, Cursor->CurrentRecordID);
    if (!Tree().DeleteEntry(SessionOf(Cursor), key.get(), ref))
        throw EZORException(20027, "Index error: cannot delete entry. Entry not found");
}

void TZORBTreeRecordIndex::UpdateRecord(TZORCursor* Cursor, bool BeforeNewRecordIsStored) {
    // The edit buffer holds the record as it was, the current buffer as it will be.
    if (FullKeysEqual(Cursor->FEditRecordBuffer, Cursor->FCurrentRecordBuffer)) return;
    char ref[6];
    WriteID(ref, Cursor->CurrentRecordID);
    TKeyBuffer key(FKeyRef.ShortKeySize());
    if (BeforeNewRecordIsStored) {
        FKeyRef.MakeShortKeyFromRecordBuffer(Cursor->FEditRecordBuffer, key.get());
        if (!Tree().DeleteEntry(SessionOf(Cursor), key.get(), ref))
            throw EZORException(20250, "Index error: cannot delete entry. Entry not found");
    } else {
        FKeyRef.MakeShortKeyFromRecordBuffer(Cursor->FCurrentRecordBuffer, key.get());
        Tree().InsertEntry(SessionOf(Cursor), key.get(), ref);
    }
}
