#include "dbengine/core/ZORException.h"
#include "dbengine/index/ZORBTree.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A key or reference buffer freed on every path.
struct TKeyBuf {
    explicit TKeyBuf(qint32 Size) : Data(size_t(Size > 0 ? Size : 1), 0) {}
    char* get() { return Data.data(); }
    std::vector<char> Data;
};

EZORException IntegrityError(int Code, qint32 PageNo, qint32 EntryNo) {
    return EZORException(Code, "Index integrity error. PageNo=%d EntryNo=%d", {PageNo, EntryNo});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared page operations

bool TZORBTreePageController::CanAddEntry() const {
    return qint64(TZORBTreePage::HeaderSize) + FPage->PagePrefixSize() +
               qint64(FPage->EntryCount() + 1) * FPage->EntrySize() <=
           FPage->PageDataSize();
}

bool TZORBTreePageController::IsOverflow() const {
    return qint64(TZORBTreePage::HeaderSize) + FPage->PagePrefixSize() +
               qint64(FPage->EntryCount()) * FPage->EntrySize() >
           FPage->PageDataSize();
}

bool TZORBTreePageController::CanUnderflow() const {
    return qint64(FPage->EntryCount()) * FPage->EntrySize() <
           (FPage->PageDataSize() - FPage->PagePrefixSize() - TZORBTreePage::HeaderSize) / 2;
}

bool TZORBTreePageController::CanMergeWithPage(const TZORBTreePage& Page) const {
    // A page without entries adds nothing to its neighbour; it must always be able to go, or an
    // empty page would stay in the tree with no first or last key.
    if (FPage->EntryCount() == 0) return true;
    return qint64(FPage->EntryCount() + Page.EntryCount()) * FPage->EntrySize() + FPage->EntriesOffset() <
           Page.PageDataSize();
}

int TZORBTreePageController::CompareKeys(bool MayUseFullKeys, qint32 SessionID, const char* Key,
                                         qint32 Position) {
    return FPage->KeyRef()->CompareShortKeys(Key, FPage->GetPKey(Position), MayUseFullKeys, SessionID,
                                             nullptr, FPage->GetPReference(Position));
}

int TZORBTreePageController::CompareReferences(const char* Reference, qint32 Position) {
    return TZORBTreeKeyRef::CompareReferences(Reference, FPage->GetPReference(Position),
                                              FPage->ReferenceSize());
}

namespace {

// The entries of one page as a search sees them: the page's layout read once, not per step.
struct TEntryKeys {
    explicit TEntryKeys(const TZORBTreePage& Page)
        : First(Page.GetPKey(0)), Size(qint64(Page.EntrySize())) {}
    const char* operator[](qint32 Position) const { return First + Position * Size; }
    const char* First;
    qint64 Size;
};

}  // namespace

template <typename Compare>
qint32 TZORBTreePageController::KeyPosition(Compare&& KeyCompare, bool MayUseFullKeys, qint32 SessionID,
                                            const char* Key, const char* Reference, qint32 StartPosition,
                                            TZORKeyPathPosition* PositionType, TZORKeySearchType SearchType) {
    const qint32 count = FPage->EntryCount();
    if (count == 0) {
        if (PositionType) *PositionType = kppEOF;
        return 0;
    }
    qint32 lo = StartPosition, hi = count - 1;
    while (lo <= hi) {
        const qint32 mid = (lo + hi) / 2;
        int r = KeyCompare(mid);
        if (r == 0 && Reference) r = CompareEntries(MayUseFullKeys, SessionID, Key, Reference, mid);
        if (r < 0) {
            hi = mid - 1;
        } else if (r > 0) {
            lo = mid + 1;
        } else {
            if (PositionType) *PositionType = kppOnKey;
            // Whole keys equal to Key lie in one run around mid; its first or last entry is found
            // by halving, not by stepping through a run that can fill the page. Cut keys are
            // stepped through: the order of cut texts need not follow the order of whole ones.
            qint32 p = mid;
            if (FPage->KeyRef()->ShortKeySize() != FPage->KeyRef()->FullKeySize()) {
                if (SearchType == kstFirst) {
                    while (p - 1 >= StartPosition && KeyCompare(p - 1) == 0) --p;
                } else if (SearchType == kstLast) {
                    while (p + 1 <= count - 1 && KeyCompare(p + 1) == 0) ++p;
                }
            } else if (SearchType == kstFirst) {
                // Mostly the run is a single entry: the entry before mid tells at once. A longer
                // run is crossed in doubling steps and the last step halved; halving from the
                // page's far end visited entries all over the page for a run of one.
                qint32 from = StartPosition;
                for (qint32 step = 1; p - step >= from; step *= 2) {
                    if (KeyCompare(p - step) != 0) {
                        from = p - step + 1;
                        break;
                    }
                    p -= step;
                }
                while (from < p) {
                    const qint32 m = from + (p - from) / 2;
                    if (KeyCompare(m) == 0)
                        p = m;
                    else
                        from = m + 1;
                }
            } else if (SearchType == kstLast) {
                qint32 to = count - 1;
                for (qint32 step = 1; p + step <= to; step *= 2) {
                    if (KeyCompare(p + step) != 0) {
                        to = p + step - 1;
                        break;
                    }
                    p += step;
                }
                while (p < to) {
                    const qint32 m = p + (to - p + 1) / 2;
                    if (KeyCompare(m) == 0)
                        p = m;
                    else
                        to = m - 1;
                }
            }
            return p;
        }
    }
    if (PositionType) *PositionType = kppBeforeKey;
    return lo;
}

qint32 TZORBTreePageController::GetKeyPosition(bool MayUseFullKeys, qint32 SessionID, const char* Key,
                                               const char* Reference, qint32 StartPosition,
                                               TZORKeyPathPosition* PositionType,
                                               TZORKeySearchType SearchType) {
    const TZORDirectKeyCompare direct(*FPage->KeyRef());
    if (direct.Applies() && FPage->EntryCount() > 0) {
        const TEntryKeys keys(*FPage);
        // Entries mostly come in ascending order (appends). A key beyond the last entry is where
        // the halving would end as well, the page being in key order; one comparison finds it.
        // Look-ups of keys alone come in any order, and would visit the last entry for nothing.
        const qint32 last = FPage->EntryCount() - 1;
        if (Reference && last >= StartPosition && direct(Key, keys[last]) > 0) {
            if (PositionType) *PositionType = kppBeforeKey;
            return last + 1;
        }
        return KeyPosition([&](qint32 Position) { return direct(Key, keys[Position]); }, MayUseFullKeys,
                           SessionID, Key, Reference, StartPosition, PositionType, SearchType);
    }
    return KeyPosition([&](qint32 Position) { return CompareKeys(MayUseFullKeys, SessionID, Key, Position); },
                       MayUseFullKeys, SessionID, Key, Reference, StartPosition, PositionType, SearchType);
}

void TZORBTreePageController::InsertEntry(const char* Key, const char* Reference, qint32 KeyPosition) {
    if (!CanAddEntry()) FPage->EnlargePageBuffer();
    const qint32 size = FPage->EntrySize();
    char* at = FPage->GetPKey(KeyPosition);
    std::memmove(at + size, at, size_t(qint64(FPage->EntryCount() - KeyPosition) * size));
    std::memset(at, 0, size_t(FPage->KeyPrefixSize()));
    if (Key) std::memcpy(at, Key, size_t(FPage->KeyPrefixSize()));
    std::memcpy(at + FPage->KeyPrefixSize(), Reference, size_t(FPage->ReferenceSize()));
    FPage->SetEntryCount(FPage->EntryCount() + 1);
}

void TZORBTreePageController::DeleteEntry(qint32 KeyPosition) {
    if (FPage->EntryCount() == 0) throw EZORException(20025, "Index error: page is empty");
    const qint32 size = FPage->EntrySize();
    char* at = FPage->GetPKey(KeyPosition);
    std::memmove(at, at + size, size_t(qint64(FPage->EntryCount() - KeyPosition - 1) * size));
    FPage->SetEntryCount(FPage->EntryCount() - 1);
}

void TZORBTreePageController::AddPathItem(TZORKeyPath& KeyPath, qint32 Position) const {
    KeyPath.AddItem(FPage->PageNo(), Position, FPage->EntryCount());
}

void TZORBTreePageController::Split(qint32 SessionID, TZORKeyPath& KeyPath) {
    if (FPage->IsRoot())
        RootSplit(SessionID);
    else
        NonRootSplit(SessionID, KeyPath);
}

void TZORBTreePageController::RootSplit(qint32 SessionID) {
    const qint32 n = FPage->EntryCount(), h = n / 2;
    TZORIndexPageHolder left(FPage->AddIndexPage(SessionID));
    TZORIndexPageHolder right(FPage->AddIndexPage(SessionID));
    left->CopyFrom(*FPage, 0, h);
    right->CopyFrom(*FPage, h, n - h);
    left->SetIsRoot(false);
    right->SetIsRoot(false);
    left->SetRightPageNo(right->PageNo());
    right->SetLeftPageNo(left->PageNo());
    left->MarkDirty();
    right->MarkDirty();
    FPage->SetIsLeaf(false);
    FPage->SetEntryCount(0);
    char ref[4];
    qToLittleEndian<qint32>(left->PageNo(), ref);
    FPage->NodeController().InsertEntry(nullptr, ref, 0);
    qToLittleEndian<qint32>(right->PageNo(), ref);
    FPage->NodeController().InsertEntry(right->GetPKey(0), ref, 1);
    FPage->MarkDirty();
}

void TZORBTreePageController::NonRootSplit(qint32 SessionID, TZORKeyPath& KeyPath) {
    const qint32 n = FPage->EntryCount(), h = n / 2;
    TZORIndexPageHolder page(FPage->AddIndexPage(SessionID));
    page->CopyFrom(*FPage, h, n - h);
    page->SetRightPageNo(FPage->RightPageNo());
    page->SetLeftPageNo(FPage->PageNo());
    page->MarkDirty();
    if (FPage->RightPageNo() != -1) {
        TZORIndexPageHolder next(FPage->GetIndexPage(SessionID, FPage->RightPageNo()));
        next->SetLeftPageNo(page->PageNo());
        next->MarkDirty();
    }
    FPage->SetRightPageNo(page->PageNo());
    FPage->SetEntryCount(h);
    FPage->MarkDirty();
    KeyPath.DecLevel();
    {
        TZORIndexPageHolder parent(FPage->GetIndexPage(SessionID, KeyPath.CurrentPageNo()));
        char ref[4];
        qToLittleEndian<qint32>(page->PageNo(), ref);
        parent->MarkDirty();
        parent->InsertNodeEntry(SessionID, page->GetPKey(0), ref, KeyPath);
    }
    KeyPath.IncLevel();
}

bool TZORBTreePageController::TryMerge(qint32 SessionID, TZORKeyPath& KeyPath) {
    if (FPage->IsRoot()) return false;
    if (FPage->LeftPageNo() != -1 && TryMergeWithPage(SessionID, FPage->LeftPageNo(), KeyPath)) return true;
    if (FPage->RightPageNo() != -1 && TryMergeWithPage(SessionID, FPage->RightPageNo(), KeyPath)) return true;
    return false;
}

bool TZORBTreePageController::TryMergeWithPage(qint32 SessionID, qint32 PageNo, TZORKeyPath& KeyPath) {
    TZORIndexPageHolder other(FPage->GetIndexPage(SessionID, PageNo));
    if (!CanMergeWithPage(*other)) return false;
    if (PageNo == FPage->LeftPageNo())
        MergeWithLeftPage(SessionID, *other, KeyPath);
    else
        MergeWithRightPage(SessionID, *other, KeyPath);
    FPage->RemoveIndexPage(SessionID, FPage->PageNo());
    return true;
}

void TZORBTreePageController::MergeWithLeftPage(qint32 SessionID, TZORBTreePage& Left, TZORKeyPath& KeyPath) {
    if (FPage->RightPageNo() != -1) {
        TZORIndexPageHolder next(FPage->GetIndexPage(SessionID, FPage->RightPageNo()));
        next->SetLeftPageNo(FPage->LeftPageNo());
        next->MarkDirty();
    }
    KeyPath.DecLevel();
    TZORIndexPageHolder parent(FPage->GetIndexPage(SessionID, KeyPath.CurrentPageNo()));
    if (!FPage->IsLeaf() && FPage->EntryCount() > 0) {
        // Entry 0 becomes an inner entry of the left page, where its key is compared.
        TKeyBuf key(FPage->KeyPrefixSize());
        FPage->GetFirstKey(SessionID, key.get());
        FPage->UpdateKey(0, key.get());
    }
    Left.AppendFrom(*FPage, 0, FPage->EntryCount());
    Left.SetRightPageNo(FPage->RightPageNo());
    Left.MarkDirty();
    parent->MarkDirty();
    parent->DeleteNodeEntry(SessionID, KeyPath, true);
}

void TZORBTreePageController::MergeWithRightPage(qint32 SessionID, TZORBTreePage& Right,
                                                 TZORKeyPath& KeyPath) {
    if (FPage->LeftPageNo() != -1) {
        TZORIndexPageHolder prior(FPage->GetIndexPage(SessionID, FPage->LeftPageNo()));
        prior->SetRightPageNo(FPage->RightPageNo());
        prior->MarkDirty();
    }
    KeyPath.DecLevel();
    TZORIndexPageHolder parent(FPage->GetIndexPage(SessionID, KeyPath.CurrentPageNo()));
    if (!Right.IsLeaf()) {
        TKeyBuf key(Right.KeyPrefixSize());
        Right.GetFirstKey(SessionID, key.get());
        Right.UpdateKey(0, key.get());
    }
    Right.InsertFrom(*FPage, 0, FPage->EntryCount());
    Right.SetLeftPageNo(FPage->LeftPageNo());
    Right.MarkDirty();
    // The right page's subtree now begins with what moved in; its separator has to follow.
    TKeyBuf first(Right.KeyPrefixSize());
    Right.GetFirstKey(SessionID, first.get());
    parent->MarkDirty();
    parent->DeleteNodeEntry(SessionID, KeyPath, false, first.get());
}

// ---------------------------------------------------------------------------------------------
// Leaf controller

int TZORBTreeLeafController::CompareEntries(bool, qint32, const char*, const char* Reference,
                                            qint32 Position) {
    return CompareReferences(Reference, Position);
}

void TZORBTreeLeafController::InsertLeafEntry(qint32 SessionID, const char* Key, const char* Reference,
                                              TZORKeyPath& KeyPath) {
    const qint32 p = GetKeyPosition(true, SessionID, Key, Reference, 0, nullptr, kstAny);
    InsertEntry(Key, Reference, p);
    FPage->MarkDirty();
    if (IsOverflow())
        Split(SessionID, KeyPath);
    else
        AddPathItem(KeyPath, p);
}

bool TZORBTreeLeafController::FindEntryOnPage(qint32 SessionID, const char* Key, const char* Reference,
                                              qint32& Position) {
    Position = -1;
    const qint32 count = FPage->EntryCount();
    if (Key) {
        TZORKeyPathPosition type = kppUnknown;
        qint32 i = GetKeyPosition(true, SessionID, Key, Reference, 0, &type, kstFirst);
        if (type != kppOnKey) return false;
        while (CompareReferences(Reference, i) != 0) {
            ++i;
            if (i >= count || CompareKeys(false, -1, Key, i) != 0) return false;
        }
        Position = i;
        return true;
    }
    for (qint32 i = 0; i < count; ++i) {
        if (CompareReferences(Reference, i) == 0) {
            Position = i;
            return true;
        }
    }
    return false;
}

bool TZORBTreeLeafController::FindEntry(qint32 SessionID, const char* Key, const char* Reference,
                                        TZORKeyPath& Position) {
    qint32 p;
    if (!FindEntryOnPage(SessionID, Key, Reference, p)) return false;
    AddPathItem(Position, p);
    return true;
}

bool TZORBTreeLeafController::DeleteLeafEntry(qint32 SessionID, const char* Key, const char* Reference,
                                              TZORKeyPath& KeyPath) {
    qint32 p;
    if (!FindEntryOnPage(SessionID, Key, Reference, p)) return false;
    DeleteEntry(p);
    FPage->MarkDirty();
    if (CanUnderflow()) TryMerge(SessionID, KeyPath);
    return true;
}

bool TZORBTreeLeafController::GetFirstPosition(qint32, TZORKeyPath& Position) {
    if (FPage->EntryCount() == 0) return false;
    AddPathItem(Position, 0);
    return true;
}

bool TZORBTreeLeafController::GetLastPosition(qint32, TZORKeyPath& Position) {
    if (FPage->EntryCount() == 0) return false;
    AddPathItem(Position, FPage->EntryCount() - 1);
    return true;
}

void TZORBTreeLeafController::GetFirstKey(qint32, char* Key) {
    std::memcpy(Key, FPage->GetPKey(0), size_t(FPage->KeyPrefixSize()));
}

void TZORBTreeLeafController::GetLastKey(qint32, char* Key) {
    std::memcpy(Key, FPage->GetPKey(FPage->EntryCount() - 1), size_t(FPage->KeyPrefixSize()));
}

void TZORBTreeLeafController::GetFirstEntry(qint32 SessionID, char* Key, char* Reference) {
    GetFirstKey(SessionID, Key);
    std::memcpy(Reference, FPage->GetPReference(0), size_t(FPage->ReferenceSize()));
}

void TZORBTreeLeafController::GetLastEntry(qint32 SessionID, char* Key, char* Reference) {
    GetLastKey(SessionID, Key);
    std::memcpy(Reference, FPage->GetPReference(FPage->EntryCount() - 1), size_t(FPage->ReferenceSize()));
}

bool TZORBTreeLeafController::FindByCondition(qint32 SessionID, bool First, const char* Key,
                                              TZORSearchCondition Operator, TZORKeyPath& Position) {
    qint32 p;
    const bool found = First ? FindFirstByCondition(SessionID, Key, Operator, p)
                             : FindLastByCondition(SessionID, Key, Operator, p);
    if (found) AddPathItem(Position, p);
    return found;
}

bool TZORBTreeLeafController::FindFirstByCondition(qint32 SessionID, const char* Key,
                                                   TZORSearchCondition Operator, qint32& Position) {
    const qint32 count = FPage->EntryCount();
    if (count == 0) return false;
    TZORKeyPathPosition type = kppUnknown;
    switch (Operator) {
        case scNone:
            Position = 0;
            return true;
        case scEqual:
            Position = GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstFirst);
            return type == kppOnKey;
        case scLower:
            Position = 0;
            return GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstFirst) - 1 >= 0;
        case scGreater: {
            qint32 p = GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstLast);
            if (type == kppOnKey) ++p;
            Position = p;
            return p < count;
        }
        case scLowerEqual: {
            qint32 p = GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstFirst);
            if (type == kppBeforeKey) --p;
            Position = 0;
            return p >= 0;
        }
        case scGreaterEqual:
            Position = GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstFirst);
            return Position < count;
    }
    return false;
}

bool TZORBTreeLeafController::FindLastByCondition(qint32 SessionID, const char* Key,
                                                  TZORSearchCondition Operator, qint32& Position) {
    const qint32 count = FPage->EntryCount();
    if (count == 0) return false;
    TZORKeyPathPosition type = kppUnknown;
    switch (Operator) {
        case scNone:
            Position = count - 1;
            return true;
        case scEqual:
            Position = GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstLast);
            return type == kppOnKey;
        case scLower:
            Position = GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstFirst) - 1;
            return Position >= 0;
        case scGreater: {
            qint32 p = GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstLast);
            if (type == kppOnKey) ++p;
            Position = count - 1;
            return p < count;
        }
        case scLowerEqual: {
            qint32 p = GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstLast);
            if (type == kppBeforeKey) --p;
            Position = p;
            return p >= 0;
        }
        case scGreaterEqual:
            Position = count - 1;
            return GetKeyPosition(true, SessionID, Key, nullptr, 0, &type, kstAny) < count;
    }
    return false;
}

void TZORBTreeLeafController::FreeAllPages(qint32 SessionID, bool KeepRootPage) {
    if (!(FPage->IsRoot() && KeepRootPage)) FPage->RemoveIndexPage(SessionID, FPage->PageNo());
}

void TZORBTreeLeafController::CheckIntegrity(qint32, TZORKeyPath&) {
    const bool noCut = FPage->KeyRef()->ShortKeySize() == FPage->KeyRef()->FullKeySize();
    for (qint32 i = 0; i + 1 < FPage->EntryCount(); ++i) {
        const int c = CompareKeys(false, -1, FPage->GetPKey(i), i + 1);
        const int d = CompareReferences(FPage->GetPReference(i), i + 1);
        if (c > 0 || (noCut && c == 0 && d >= 0)) throw IntegrityError(20028, FPage->PageNo(), i);
    }
}

// ---------------------------------------------------------------------------------------------
// Node controller

int TZORBTreeNodeController::CompareEntries(bool, qint32 SessionID, const char* Key, const char* Reference,
                                            qint32 Position) {
    TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(Position)));
    TKeyBuf key(FPage->KeyPrefixSize());
    TKeyBuf ref(FPage->KeyRef()->ReferenceSize());
    child->GetFirstEntry(SessionID, key.get(), ref.get());
    int r = FPage->KeyRef()->CompareShortKeys(Key, key.get(), true, SessionID, Reference, ref.get());
    if (r == 0)
        r = TZORBTreeKeyRef::CompareReferences(Reference, ref.get(), FPage->KeyRef()->ReferenceSize());
    return r;
}

void TZORBTreeNodeController::InsertLeafEntry(qint32 SessionID, const char* Key, const char* Reference,
                                              TZORKeyPath& KeyPath) {
    TZORKeyPathPosition type = kppUnknown;
    qint32 p = GetKeyPosition(false, SessionID, Key, Reference, 1, &type, kstAny);
    if (type == kppBeforeKey) --p;
    AddPathItem(KeyPath, p);
    TZORIndexPageHolder child(FPage->GetInsertPathPage(SessionID, FPage->ChildPageNo(p)));
    child->InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}

bool TZORBTreeNodeController::DeleteLeafEntry(qint32 SessionID, const char* Key, const char* Reference,
                                              TZORKeyPath& KeyPath) {
    TZORKeyPathPosition type = kppUnknown;
    qint32 p = GetKeyPosition(false, SessionID, Key, Reference, 1, &type, kstAny);
    if (type == kppBeforeKey) --p;
    AddPathItem(KeyPath, p);
    TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(p)));
    return child->DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}

void TZORBTreeNodeController::InsertNodeEntry(qint32 SessionID, const char* Key, const char* Reference,
                                              TZORKeyPath& KeyPath) {
    const qint32 p =
        FPage->EntryCount() > 1 ? KeyPath.Items[KeyPath.ItemNo].EntryNo + 1 : FPage->EntryCount();
    InsertEntry(Key, Reference, p);
    FPage->MarkDirty();
    if (IsOverflow()) Split(SessionID, KeyPath);
}

void TZORBTreeNodeController::DeleteNodeEntry(qint32 SessionID, TZORKeyPath& KeyPath, bool MergeWithLeft,
                                              const char* BoundaryKey) {
    const qint32 level = KeyPath.ItemNo;
    const qint32 e = KeyPath.Items[level].EntryNo;
    if (!MergeWithLeft && BoundaryKey) {
        // The separator in front of the right neighbour, wherever on the path it sits, takes the
        // neighbour's new first key.
        for (qint32 i = level; i >= 0; --i) {
            const TZORKeyPathItem& item = KeyPath.Items[i];
            if (item.EntryNo < item.EntryCount - 1) {
                if (item.PageNo == FPage->PageNo()) {
                    FPage->UpdateKey(item.EntryNo + 1, BoundaryKey);
                    FPage->MarkDirty();
                } else {
                    TZORIndexPageHolder page(FPage->GetIndexPage(SessionID, item.PageNo));
                    page->UpdateKey(item.EntryNo + 1, BoundaryKey);
                    page->MarkDirty();
                }
                break;
            }
        }
    }
    DeleteEntry(e);
    FPage->MarkDirty();
    if (MergeWithLeft && e == 0 && FPage->EntryCount() > 0) {
        // This page's subtree lost its first child to the left: the separator in the nearest
        // ancestor that leads here moves up to the subtree's new first key.
        qint32 a = level;
        while (a > 0 && KeyPath.Items[a].EntryNo == 0) --a;
        if (KeyPath.Items[a].EntryNo >= 1 && a < level) {
            TKeyBuf key(FPage->KeyPrefixSize());
            GetFirstKey(SessionID, key.get());
            TZORIndexPageHolder page(FPage->GetIndexPage(SessionID, KeyPath.Items[a].PageNo));
            page->UpdateKey(KeyPath.Items[a].EntryNo, key.get());
            page->MarkDirty();
        }
    }
    if (CanUnderflow()) {
        if (!TryMerge(SessionID, KeyPath) && FPage->IsRoot()) DecreaseTreeDepth(SessionID);
    }
}

void TZORBTreeNodeController::DecreaseTreeDepth(qint32 SessionID) {
    // A root left with one child takes over that child's content, level after level, so the
    // root never stays a node with a single child.
    while (!FPage->IsLeaf() && FPage->EntryCount() <= 1) {
        if (FPage->EntryCount() == 0) {
            FPage->InitAsRoot();
            FPage->MarkDirty();
            return;
        }
        const qint32 childNo = FPage->ChildPageNo(0);
        {
            TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, childNo));
            FPage->CopyFrom(*child, 0, child->EntryCount());
        }
        FPage->SetIsRoot(true);
        FPage->SetLeftPageNo(-1);
        FPage->SetRightPageNo(-1);
        FPage->MarkDirty();
        FPage->RemoveIndexPage(SessionID, childNo);
    }
}

bool TZORBTreeNodeController::GetFirstPosition(qint32 SessionID, TZORKeyPath& Position) {
    AddPathItem(Position, 0);
    TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(0)));
    return child->GetFirstPosition(SessionID, Position);
}

bool TZORBTreeNodeController::GetLastPosition(qint32 SessionID, TZORKeyPath& Position) {
    const qint32 last = FPage->EntryCount() - 1;
    AddPathItem(Position, last);
    TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(last)));
    return child->GetLastPosition(SessionID, Position);
}

void TZORBTreeNodeController::GetFirstKey(qint32 SessionID, char* Key) {
    TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(0)));
    child->GetFirstKey(SessionID, Key);
}

void TZORBTreeNodeController::GetLastKey(qint32 SessionID, char* Key) {
    TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(FPage->EntryCount() - 1)));
    child->GetLastKey(SessionID, Key);
}

void TZORBTreeNodeController::GetFirstEntry(qint32 SessionID, char* Key, char* Reference) {
    TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(0)));
    child->GetFirstEntry(SessionID, Key, Reference);
}

void TZORBTreeNodeController::GetLastEntry(qint32 SessionID, char* Key, char* Reference) {
    TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(FPage->EntryCount() - 1)));
    child->GetLastEntry(SessionID, Key, Reference);
}

template <typename Search>
bool TZORBTreeNodeController::SearchChildren(qint32 SessionID, qint32 From, qint32 To, TZORKeyPath& Position,
                                             Search&& OnChild) {
    const qint32 step = From <= To ? 1 : -1;
    for (qint32 i = From;; i += step) {
        if (i >= 0 && i < FPage->EntryCount()) {
            AddPathItem(Position, i);
            TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(i)));
            if (OnChild(*child)) return true;
            Position.DeleteLastItem();
        }
        if (i == To) break;
    }
    return false;
}

bool TZORBTreeNodeController::FindEntry(qint32 SessionID, const char* Key, const char* Reference,
                                        TZORKeyPath& Position) {
    qint32 low, high;
    GetChildPagesToCheck(SessionID, Key, scEqual, low, high);
    return SearchChildren(SessionID, low, high, Position, [&](TZORBTreePage& child) {
        return child.FindEntry(SessionID, Key, Reference, Position);
    });
}

bool TZORBTreeNodeController::FindByCondition(qint32 SessionID, bool First, const char* Key,
                                              TZORSearchCondition Operator, TZORKeyPath& Position) {
    const auto onChild = [&](TZORBTreePage& child) {
        return child.FindByCondition(SessionID, First, Key, Operator, Position);
    };
    if (Operator == scEqual && Key && FPage->EntryCount() > 0) {
        // The children are visited from one end of the run of separators equal to Key, and the
        // first of them mostly holds the entry: the run's other end is searched only when it does
        // not. The children visited and their order stay those of the whole range.
        TZORKeyPathPosition type = kppUnknown;
        const qint32 p = GetKeyPosition(false, SessionID, Key, nullptr, 1, &type, First ? kstFirst : kstLast);
        if (type != kppOnKey) {
            const qint32 only = type == kppBeforeKey ? p - 1 : p;
            return SearchChildren(SessionID, only, only, Position, onChild);
        }
        if (First) {
            const qint32 low = p - 1 < 0 ? 0 : p - 1;
            if (SearchChildren(SessionID, low, low, Position, onChild)) return true;
            const qint32 high = GetKeyPosition(false, SessionID, Key, nullptr, 1, &type, kstLast);
            return high > low && SearchChildren(SessionID, low + 1, high, Position, onChild);
        }
        const qint32 high = p;
        if (SearchChildren(SessionID, high, high, Position, onChild)) return true;
        const qint32 first = GetKeyPosition(false, SessionID, Key, nullptr, 1, &type, kstFirst);
        const qint32 low = first - 1 < 0 ? 0 : first - 1;
        return high > low && SearchChildren(SessionID, high - 1, low, Position, onChild);
    }
    qint32 low, high;
    GetChildPagesToCheck(SessionID, Key, Operator, low, high);
    if (low > high) return false;
    return SearchChildren(SessionID, First ? low : high, First ? high : low, Position, onChild);
}

void TZORBTreeNodeController::GetChildPagesToCheck(qint32 SessionID, const char* Key,
                                                   TZORSearchCondition Operator, qint32& Low, qint32& High) {
    const qint32 count = FPage->EntryCount();
    Low = 0;
    High = count - 1;
    if (!Key || Operator == scNone) return;
    TZORKeyPathPosition type = kppUnknown;
    const auto onOrBefore = [&] { return type == kppOnKey || type == kppBeforeKey; };
    const bool cut = FPage->KeyRef()->ShortKeySize() != FPage->KeyRef()->FullKeySize();
    switch (Operator) {
        case scNone:
            break;
        case scEqual: {
            const qint32 p = GetKeyPosition(false, SessionID, Key, nullptr, 1, &type, kstFirst);
            if (type == kppOnKey) {
                Low = p - 1 < 0 ? 0 : p - 1;
                High = GetKeyPosition(false, SessionID, Key, nullptr, 1, &type, kstLast);
            } else {
                Low = type == kppBeforeKey ? p - 1 : p;
                High = Low;
            }
            break;
        }
        // With cut columns, separators equal to the key in their stored bytes may still stand on
        // either side of it, so the strict operators take in the whole run of such separators.
        case scLower: {
            qint32 p = GetKeyPosition(false, SessionID, Key, nullptr, 1, &type, cut ? kstLast : kstFirst);
            if (cut && type == kppOnKey)
                High = p;
            else
                High = onOrBefore() ? p - 1 : p;
            break;
        }
        case scGreater: {
            const qint32 p =
                GetKeyPosition(false, SessionID, Key, nullptr, 1, &type, cut ? kstFirst : kstLast);
            if (cut && type == kppOnKey)
                Low = p - 1;
            else
                Low = type == kppBeforeKey ? p - 1 : p;
            break;
        }
        case scLowerEqual: {
            const qint32 p = GetKeyPosition(false, SessionID, Key, nullptr, 1, &type, kstLast);
            High = type == kppBeforeKey ? p - 1 : p;
            break;
        }
        case scGreaterEqual: {
            const qint32 p = GetKeyPosition(false, SessionID, Key, nullptr, 1, &type, kstFirst);
            Low = onOrBefore() ? p - 1 : p;
            break;
        }
    }
}

void TZORBTreeNodeController::FreeAllPages(qint32 SessionID, bool KeepRootPage) {
    if (FPage->PageNo() == -1) return;
    for (qint32 i = 0; i < FPage->EntryCount(); ++i) {
        TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(i)));
        child->FreeAllPages(SessionID, KeepRootPage);
    }
    if (!(FPage->IsRoot() && KeepRootPage)) FPage->RemoveIndexPage(SessionID, FPage->PageNo());
}

void TZORBTreeNodeController::CheckIntegrity(qint32 SessionID, TZORKeyPath& KeyPath) {
    const qint32 count = FPage->EntryCount();
    for (qint32 i = 0; i < count; ++i) {
        if (KeyPath.PageExists(FPage->PageNo()))
            throw EZORException(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                                {FPage->PageNo(), i});
        AddPathItem(KeyPath, i);
        {
            TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(i)));
            if (i > 0 && child->LeftPageNo() != FPage->ChildPageNo(i - 1))
                throw EZORException(20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d",
                                    {FPage->PageNo(), i});
            if (i < count - 1 && child->RightPageNo() != FPage->ChildPageNo(i + 1))
                throw EZORException(20034, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d",
                                    {FPage->PageNo(), i});
            child->CheckIntegrity(SessionID, KeyPath);
        }
        KeyPath.DeleteLastItem();
    }
    TZORBTreeKeyRef* keyRef = FPage->KeyRef();
    const bool noCut = keyRef->ShortKeySize() == keyRef->FullKeySize();
    TKeyBuf key(FPage->KeyPrefixSize());
    TKeyBuf ref(keyRef->ReferenceSize());
    TKeyBuf key2(FPage->KeyPrefixSize());
    TKeyBuf ref2(keyRef->ReferenceSize());
    for (qint32 i = 1; i <= count - 2; ++i) {
        if (keyRef->CompareShortKeys(FPage->GetPKey(i), FPage->GetPKey(i + 1), false, -1, nullptr, nullptr) >
            0)
            throw IntegrityError(20029, FPage->PageNo(), i);
        {
            TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(i - 1)));
            child->GetLastEntry(SessionID, key.get(), ref.get());
        }
        if (keyRef->CompareShortKeys(key.get(), FPage->GetPKey(i), false, -1, nullptr, nullptr) > 0)
            throw IntegrityError(20030, FPage->PageNo(), i);
        {
            TZORIndexPageHolder child(FPage->GetIndexPage(SessionID, FPage->ChildPageNo(i + 1)));
            child->GetFirstEntry(SessionID, key2.get(), ref2.get());
        }
        if (keyRef->CompareShortKeys(key2.get(), FPage->GetPKey(i + 1), false, -1, nullptr, nullptr) < 0)
            throw IntegrityError(20031, FPage->PageNo(), i);
        if (noCut && keyRef->CompareShortKeys(key.get(), key2.get(), false, -1, nullptr, nullptr) == 0 &&
            TZORBTreeKeyRef::CompareReferences(ref.get(), ref2.get(), keyRef->ReferenceSize()) >= 0)
            throw IntegrityError(20194, FPage->PageNo(), i);
    }
}
