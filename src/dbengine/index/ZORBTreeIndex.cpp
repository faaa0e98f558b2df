/*
 * Runs the operations of a B-tree index by handing them to its root page, whose number,
 * FRootPageNo, is -1 while there is no tree. CreateTree sets that number and DropTree clears it,
 * and the searches, inserts and deletes in between start from it. A place in the tree is a
 * TZORKeyPath with one item per level from root to leaf, holding page number, entry number and
 * entry count. Searches fill such a path, MovePosition steps it along the sibling links, and
 * GetEntry reads the entry its last item names. Record numbers are found by walking the leaves.
 */
#include "dbengine/index/ZORBTreeIndex.h"

#include "dbengine/core/ZORException.h"

#include <cstring>
#include <vector>

// Callers put the returned page straight into a TZORIndexPageHolder. The code and message are
// parameters so that each operation reports a missing tree in its own way.
TZORBTreePage* TZORBTreeIndexBase::GetRootPage(qint32 SessionID, int NoTreeCode, const char* NoTreeMessage) {
    if (FRootPageNo == -1) throw EZORException(NoTreeCode, QString::fromLatin1(NoTreeMessage));
    return TZORBTreePage::GetIndexPage(LPageManager, LKeyRef, SessionID, FRootPageNo);
}

void TZORBTreeIndexBase::CreateTree(qint32 SessionID) {
    TZORIndexPageHolder root(TZORBTreePage::AddIndexPage(LPageManager, LKeyRef, SessionID));
    root->InitAsRoot();
    root->MarkDirty();
    FRootPageNo = root->PageNo();
}

void TZORBTreeIndexBase::DropTree(qint32 SessionID) {
    {
        TZORIndexPageHolder root(GetRootPage(SessionID, 20119));
        root->FreeAllPages(SessionID, false);
    }
    // Cleared only once the pages are freed: if freeing throws, the tree still counts as present.
    FRootPageNo = -1;
}

// Unlike DropTree, this goes on using the root page after the others are freed and sets it up
// again as an empty root, so FRootPageNo stays valid.
void TZORBTreeIndexBase::EmptyTree(qint32 SessionID) {
    TZORIndexPageHolder root(GetRootPage(SessionID, 20120));
    root->FreeAllPages(SessionID, true);
    root->InitAsRoot();
    root->MarkDirty();
}

// The root comes through GetInsertPathPage here rather than GetRootPage, hence the separate check
// for a missing tree. FRootPageNo is not updated afterwards, so the root must keep its page number
// however the insertion reshapes the tree.
void TZORBTreeIndexBase::InsertEntry(qint32 SessionID, const char* Key, const char* Reference) {
    if (FRootPageNo == -1) throw EZORException(20127, QStringLiteral("Invalid page number"));
    TZORIndexPageHolder root(TZORBTreePage::GetInsertPathPage(LPageManager, LKeyRef, SessionID, FRootPageNo));
    TZORKeyPath path;
    root->InsertLeafEntry(SessionID, Key, Reference, path);
}

bool TZORBTreeIndexBase::DeleteEntry(qint32 SessionID, const char* Key, const char* Reference) {
    TZORIndexPageHolder root(GetRootPage(SessionID, 20127));
    TZORKeyPath path;
    return root->DeleteLeafEntry(SessionID, Key, Reference, path);
}

bool TZORBTreeIndexBase::FindEntry(qint32 SessionID, const char* Key, const char* Reference,
                                   TZORKeyPath& Position) {
    TZORIndexPageHolder root(GetRootPage(SessionID, 20124));
    // The old position is given up before the search, so a caller that needs it after a failed
    // search must keep a copy.
    Position.Clear();
    return root->FindEntry(SessionID, Key, Reference, Position);
}

bool TZORBTreeIndexBase::FindByCondition(qint32 SessionID, bool First, const char* Key,
                                         TZORSearchCondition Operator, TZORKeyPath& Position) {
    TZORIndexPageHolder root(GetRootPage(SessionID, 20124));
    Position.Clear();
    return root->FindByCondition(SessionID, First, Key, Operator, Position);
}

// Shortcut for finding the last entry equal to Key when it lies in the same leaf as the first.
// False means only that this leaf cannot settle the matter, not that the key is absent; Position
// is then untouched.
bool TZORBTreeIndexBase::FindLastEqualInLeaf(qint32 SessionID, const char* Key, const TZORKeyPath& FirstEqual,
                                             TZORKeyPath& Position) {
    if (FirstEqual.Count == 0 || FirstEqual.ItemNo != FirstEqual.Count) return false;
    const TZORKeyPathItem& first = FirstEqual.Items[FirstEqual.Count - 1];
    TZORIndexPageHolder leaf(TZORBTreePage::GetIndexPage(LPageManager, LKeyRef, SessionID, first.PageNo));
    // A different entry count shows that the leaf has changed since the path was recorded, so its
    // entry numbers can no longer be relied on.
    if (!leaf->IsLeaf() || leaf->EntryCount() != first.EntryCount) return false;
    TZORKeyPath path;
    path.Assign(FirstEqual);
    // The search below starts at the leaf and adds the leaf's item itself, so the path must hold
    // just the levels above it.
    path.DeleteLastItem();
    if (!leaf->FindByCondition(SessionID, false, Key, scEqual, path)) return false;
    const TZORKeyPathItem& last = path.Items[path.Count - 1];
    // A match on the leaf's final entry proves nothing, as equal keys may continue on the next
    // page. With 10 entries, a last match at 8 is accepted because entry 9 ends the run, while a
    // match at 9 is refused.
    if (last.EntryNo < first.EntryNo || last.EntryNo >= last.EntryCount - 1) return false;
    // A search of the tree sets the items alone.
    Position.Count = path.Count;
    Position.ItemNo = path.ItemNo;
    for (qint32 i = 0; i < path.Count; ++i) Position.Items[i] = path.Items[i];
    return true;
}

bool TZORBTreeIndexBase::GetFirstPosition(qint32 SessionID, TZORKeyPath& Position, int NoTreeCode,
                                          const char* NoTreeMessage) {
    TZORIndexPageHolder root(GetRootPage(SessionID, NoTreeCode, NoTreeMessage));
    Position.Clear();
    return root->GetFirstPosition(SessionID, Position);
}

bool TZORBTreeIndexBase::GetLastPosition(qint32 SessionID, TZORKeyPath& Position, int NoTreeCode,
                                         const char* NoTreeMessage) {
    TZORIndexPageHolder root(GetRootPage(SessionID, NoTreeCode, NoTreeMessage));
    Position.Clear();
    return root->GetLastPosition(SessionID, Position);
}

// Climbs from the leaf to the deepest level that still has an entry in the wanted direction, steps
// there, then replaces each page below by its neighbour. Going forward from root entry 2 of 5 and
// leaf entry 9 of 10, the root item becomes 3 and the leaf item becomes entry 0 of the right-hand
// page.
bool TZORBTreeIndexBase::MovePosition(qint32 SessionID, TZORKeyPath& Position, bool Forward,
                                      int EmptyPathCode, int NoNeighbourCode) {
    if (Position.Count == 0) throw EZORException(EmptyPathCode, "Index error: invalid position");
    qint32 level = Position.Count - 1;
    for (; level >= 0; --level) {
        const TZORKeyPathItem& item = Position.Items[level];
        if (Forward ? item.EntryNo < item.EntryCount - 1 : item.EntryNo >= 1) break;
    }
    // No level can move, so the path already stands at the first or last entry of the tree; it is
    // left unchanged.
    if (level < 0) return false;
    // A step within the leaf reads no page and cannot fail: the path moves where it stands. Every
    // step of a range scan is one of these but the last on each leaf.
    if (level == Position.Count - 1) {
        Position.Items[level].EntryNo += Forward ? 1 : -1;
        return true;
    }
    // Work on a copy so that a failure leaves the caller's path as it was.
    TZORKeyPath moved;
    moved.Assign(Position);
    moved.Items[level].EntryNo += Forward ? 1 : -1;
    for (qint32 l = level + 1; l < moved.Count; ++l) {
        qint32 next;
        {
            // The inner block ends this holder before the neighbour is fetched, so the loop holds
            // one page at a time.
            TZORIndexPageHolder page(
                TZORBTreePage::GetIndexPage(LPageManager, LKeyRef, SessionID, moved.Items[l].PageNo));
            next = Forward ? page->RightPageNo() : page->LeftPageNo();
        }
        // A level above had another entry, so a neighbour must exist here. Its absence means that
        // the sibling links and the parent entries disagree, which is an error and not the end of
        // the index.
        if (next == -1) throw EZORException(NoNeighbourCode, "Index error: invalid page number");
        TZORIndexPageHolder page(TZORBTreePage::GetIndexPage(LPageManager, LKeyRef, SessionID, next));
        // Moving backward enters the neighbour at its last entry, moving forward at entry 0.
        moved.Items[l] = {next, Forward ? 0 : page->EntryCount() - 1, page->EntryCount()};
    }
    Position.Assign(moved);
    return true;
}

bool TZORBTreeIndexBase::GetNextPosition(qint32 SessionID, TZORKeyPath& Position, int EmptyPathCode,
                                         int NoNeighbourCode) {
    return MovePosition(SessionID, Position, true, EmptyPathCode, NoNeighbourCode);
}

bool TZORBTreeIndexBase::GetPriorPosition(qint32 SessionID, TZORKeyPath& Position, int EmptyPathCode,
                                          int NoNeighbourCode) {
    return MovePosition(SessionID, Position, false, EmptyPathCode, NoNeighbourCode);
}

void TZORBTreeIndexBase::GetEntry(qint32 SessionID, const TZORKeyPath& Position, char* Key, char* Reference) {
    TZORIndexPageHolder leaf;
    GetEntry(SessionID, Position, Key, Reference, leaf);
}

// Leaf is kept between calls: a scan that passes the same holder fetches a page only when the
// position moves to another leaf. Key and Reference may each be null to skip that part; otherwise
// they need room for KeyPrefixSize and ReferenceSize bytes.
void TZORBTreeIndexBase::GetEntry(qint32 SessionID, const TZORKeyPath& Position, char* Key, char* Reference,
                                  TZORIndexPageHolder& Leaf) {
    if (Position.Count == 0) throw EZORException(20068, "Index error: invalid position");
    const TZORKeyPathItem& item = Position.Items[Position.Count - 1];
    if (!Leaf.get() || Leaf->PageNo() != item.PageNo)
        Leaf.Reset(TZORBTreePage::GetIndexPage(LPageManager, LKeyRef, SessionID, item.PageNo));
    // Checked against the page's present count, not the one stored in the path, which may be out
    // of date.
    if (!Leaf->IsLeaf() || item.EntryNo < 0 || item.EntryNo >= Leaf->EntryCount())
        throw EZORException(20068, "Index error: invalid position");
    if (Key) std::memcpy(Key, Leaf->GetPKey(item.EntryNo), size_t(Leaf->KeyPrefixSize()));
    if (Reference) std::memcpy(Reference, Leaf->GetPReference(item.EntryNo), size_t(Leaf->ReferenceSize()));
}

// Record numbers start at 1. Entry 4 of a third leaf, behind leaves of 10 and 8 entries, gives 5 +
// 8 + 10 = 23. Every leaf to the left is read, so the cost grows with the distance from the start.
qint64 TZORBTreeIndexBase::GetRecNoByPosition(qint32 SessionID, const TZORKeyPath& Position) {
    if (Position.Count == 0) throw EZORException(20068, "Index error: invalid position");
    const TZORKeyPathItem& item = Position.Items[Position.Count - 1];
    qint64 recNo = qint64(item.EntryNo) + 1;
    qint32 pageNo;
    {
        TZORIndexPageHolder page(TZORBTreePage::GetIndexPage(LPageManager, LKeyRef, SessionID, item.PageNo));
        pageNo = page->LeftPageNo();
    }
    while (pageNo != -1) {
        TZORIndexPageHolder page(TZORBTreePage::GetIndexPage(LPageManager, LKeyRef, SessionID, pageNo));
        recNo += page->EntryCount();
        pageNo = page->LeftPageNo();
    }
    return recNo;
}

void TZORBTreeIndexBase::GetEntryByRecNo(qint32 SessionID, qint64 RecNo, char* Key, char* Reference) {
    TZORKeyPath first;
    if (!GetFirstPosition(SessionID, first))
        throw EZORException(20074, "Cannot retrieve record from empty index");
    // A number below 1 names no entry; taken as it stands it would index before the first one.
    if (RecNo < 1) throw EZORException(20075, "Cannot set RecNo greater than RecordCount");
    qint64 before = 0;
    qint32 pageNo = first.Items[first.Count - 1].PageNo;
    while (pageNo != -1) {
        TZORIndexPageHolder page(TZORBTreePage::GetIndexPage(LPageManager, LKeyRef, SessionID, pageNo));
        // For RecNo 23 and leaves of 10, 8 and 12 entries, before is 18 at the third leaf; 18 + 12
        // reaches 23, and the entry is 23 - 18 - 1 = 4.
        if (before + page->EntryCount() >= RecNo) {
            const qint32 entry = qint32(RecNo - before - 1);
            if (Key) std::memcpy(Key, page->GetPKey(entry), size_t(page->KeyPrefixSize()));
            if (Reference) std::memcpy(Reference, page->GetPReference(entry), size_t(page->ReferenceSize()));
            return;
        }
        before += page->EntryCount();
        pageNo = page->RightPageNo();
    }
    throw EZORException(20075, "Cannot set RecNo greater than RecordCount");
}

bool TZORBTreeIndexBase::GetPositionByRecNo(qint32 SessionID, qint64 RecNo, TZORKeyPath& Position) {
    // At least one byte, so that data() is not null and GetEntryByRecNo does not skip the copy.
    std::vector<char> key(size_t(LKeyRef->ShortKeySize() > 0 ? LKeyRef->ShortKeySize() : 1));
    std::vector<char> ref(size_t(LKeyRef->ReferenceSize() > 0 ? LKeyRef->ReferenceSize() : 1));
    GetEntryByRecNo(SessionID, RecNo, key.data(), ref.data());
    // The full path comes from a search for that very entry; the leaf walk gave only the leaf.
    TZORIndexPageHolder root(GetRootPage(SessionID, 20124));
    TZORKeyPath path;
    // The search fills a local path, so Position changes only on success. A RecNo out of range has
    // already thrown above.
    if (!root->FindEntry(SessionID, key.data(), ref.data(), path)) return false;
    Position.Assign(path);
    return true;
}

void TZORBTreeIndexBase::CheckIntegrity(qint32 SessionID) {
    TZORIndexPageHolder root(GetRootPage(SessionID, 20124));
    TZORKeyPath path;
    root->CheckIntegrity(SessionID, path);
}

// The division rounds down: 4010 data bytes and a short key of 16 give 4010 / 20 = 200.
qint32 TZORBTreeIndexBase::GetMaxEntriesPerPage() const {
    return LPageManager->PageDataSize() / (LKeyRef->ShortKeySize() + 4);
}

// Rebuilds a path from its entry numbers and Count alone, reading page numbers and entry counts
// afresh from the root down. On false, the levels already visited have been overwritten.
bool TZORBTreeIndexBase::ResolvePosition(qint32 SessionID, TZORKeyPath& Position) {
    qint32 pageNo = FRootPageNo;
    for (qint32 l = 0; l < Position.Count; ++l) {
        TZORIndexPageHolder page(TZORBTreePage::GetIndexPage(LPageManager, LKeyRef, SessionID, pageNo));
        const qint32 entry = Position.Items[l].EntryNo;
        if (entry < 0 || entry >= page->EntryCount()) return false;
        Position.Items[l].PageNo = pageNo;
        Position.Items[l].EntryCount = page->EntryCount();
        const bool leaf = page->IsLeaf();
        // The leaf must be reached exactly at the last item; a path too short or too long for the
        // tree's present height is rejected.
        if (leaf != (l == Position.Count - 1)) return false;
        if (!leaf) pageNo = page->ChildPageNo(entry);
    }
    return Position.Count > 0;
}
