/*
 * Keeps a B-tree that maps page numbers, as four-byte little-endian keys, to 16-bit values, and
 * uses it to pick a page for a new item, to adjust a page's value and to turn record numbers into
 * page slots. A search fills a key path whose last step names the leaf entry; the value methods
 * take that path, so it has to be used before the tree changes shape. Most changes overwrite two
 * bytes in a leaf, while a page's first item inserts an entry and a value reaching zero deletes
 * it. The record lookups read the values as record counts and add them up leaf by leaf.
 */
#include "dbengine/index/ZORBTreePageIndex.h"

#include "dbengine/core/ZORException.h"

#include <QtEndian>

// The tree gets a pointer to this object's own FKeyRef, and the direct GetIndexPage calls below
// pass the same one, so both work out entry sizes and offsets alike.
TZORBTreePageIndex::TZORBTreePageIndex(TZORIndexPageStore* PageManager)
    : LPageManager(PageManager), FTree(PageManager, &FKeyRef) {}

bool TZORBTreePageIndex::GetFirstPosition(qint32 SessionID, TZORKeyPath& Position) {
    return FTree.GetFirstPosition(SessionID, Position, 20115, "Index error: invalid page number");
}

bool TZORBTreePageIndex::GetLastPosition(qint32 SessionID, TZORKeyPath& Position) {
    return FTree.GetLastPosition(SessionID, Position, 20116, "Index error: invalid page number");
}

bool TZORBTreePageIndex::GetNextPosition(qint32 SessionID, TZORKeyPath& Position) {
    return FTree.GetNextPosition(SessionID, Position, 20099, 20100);
}

bool TZORBTreePageIndex::GetPriorPosition(qint32 SessionID, TZORKeyPath& Position) {
    return FTree.GetPriorPosition(SessionID, Position, 20101, 20102);
}

// Returns false when the page has no entry, but throws when there is no tree at all. The number is
// encoded first because the tree works on key bytes, and it must be the same little-endian form
// that AddPageItem inserts.
bool TZORBTreePageIndex::GetPosition(qint32 SessionID, qint32 PageNo, TZORKeyPath& Position) {
    if (FTree.RootPageNo() == -1) throw EZORException(20117, "Index error: invalid page number");
    char key[4];
    qToLittleEndian<qint32>(PageNo, key);
    return FTree.FindByCondition(SessionID, true, key, scEqual, Position);
}

quint16 TZORBTreePageIndex::GetPageValue(qint32 SessionID, const TZORKeyPath& Position) {
    if (Position.Count == 0) throw EZORException(20107, "Index error: invalid position");
    char ref[2];
    FTree.GetEntry(SessionID, Position, nullptr, ref);
    return qFromLittleEndian<quint16>(ref);
}

// Overwrites the value in place. The key and the entry count stay as they are, so positions
// already held remain valid. The entry number is not checked here, so Position must come from a
// search made since the last insert or delete.
void TZORBTreePageIndex::SetPageValue(qint32 SessionID, const TZORKeyPath& Position, quint16 Value) {
    if (Position.Count == 0) throw EZORException(20108, "Index error: invalid position");
    const TZORKeyPathItem& item = Position.Items[Position.Count - 1];
    TZORIndexPageHolder page(TZORBTreePage::GetIndexPage(LPageManager, &FKeyRef, SessionID, item.PageNo));
    char ref[2];
    qToLittleEndian<quint16>(Value, ref);
    page->UpdateReference(item.EntryNo, ref);
    // UpdateReference only copies bytes. The dirty flag is what PutIndexPage hands to the store
    // with the page, so without this call the store would be told that nothing changed.
    page->MarkDirty();
}

qint32 TZORBTreePageIndex::GetPageNo(qint32 SessionID, const TZORKeyPath& Position) {
    if (Position.Count == 0) throw EZORException(20103, "Index error: invalid position");
    char key[4];
    FTree.GetEntry(SessionID, Position, key, nullptr);
    return qFromLittleEndian<qint32>(key);
}

// Position must have at least one step, as its last one is read unchecked. It is taken by
// reference so that a hit moves the caller's path to the entry found.
bool TZORBTreePageIndex::ExamineLeaf(qint32 SessionID, TZORKeyPath& Position, bool Backwards, qint32 ItemSize,
                                     qint32& PageNo) {
    TZORKeyPathItem& item = Position.Items[Position.Count - 1];
    TZORIndexPageHolder page(TZORBTreePage::GetIndexPage(LPageManager, &FKeyRef, SessionID, item.PageNo));
    return ExamineEntries(*page, item, Backwards, ItemSize, PageNo);
}

// Looks for the first entry whose value still leaves room for ItemSize. On a hit both PageNo and
// Item.EntryNo are set; on a miss neither is touched.
bool TZORBTreePageIndex::ExamineEntries(const TZORBTreePage& Leaf, TZORKeyPathItem& Item, bool Backwards,
                                        qint32 ItemSize, qint32& PageNo) const {
    const qint32 count = Leaf.EntryCount();
    // With two or more entries the one at the far end of the scan is left out: of five, a backward
    // scan reads 4, 3, 2, 1 and a forward scan 0, 1, 2, 3. When the tree is a single leaf the two
    // passes of FindPage therefore still cover every entry between them. A lone entry is always
    // read.
    const qint32 examined = count > 1 ? count - 1 : count;
    // Worked out once, so that each entry costs one comparison. Stored values are unsigned, so a
    // negative limit matches no entry.
    const qint64 largest = LargestValueTaking(ItemSize);
    for (qint32 k = 0; k < examined; ++k) {
        const qint32 i = Backwards ? count - 1 - k : k;
        if (qFromLittleEndian<quint16>(Leaf.GetPReference(i)) <= largest) {
            PageNo = qFromLittleEndian<qint32>(Leaf.GetPKey(i));
            Item.EntryNo = i;
            return true;
        }
    }
    return false;
}

// Goes down the last child of each node, adding one path step per level, and scans the leaf from
// its end. Each parent stays pinned until the call below it returns. Empty separates a leaf with
// no entries from one whose entries have no room.
bool TZORBTreePageIndex::ExamineLastLeaf(qint32 SessionID, TZORIndexPageHolder& Page, TZORKeyPath& Position,
                                         qint32 ItemSize, qint32& PageNo, bool& Empty, TZORIndexPageHolder* Keep) {
    if (Page->IsLeaf()) {
        if (Page->EntryCount() == 0) {
            Empty = true;
            return false;
        }
        // The step starts at the last entry only as a placeholder; ExamineEntries replaces the
        // number when it finds a page with room.
        Position.AddItem(Page->PageNo(), Page->EntryCount() - 1, Page->EntryCount());
        if (!ExamineEntries(*Page, Position.Items[Position.Count - 1], true, ItemSize, PageNo)) return false;
        // Release gives up this holder's claim as Keep takes over, so the leaf stays pinned for
        // the caller and is put back once, not twice.
        if (Keep) Keep->Reset(Page.Release());
        return true;
    }
    const qint32 last = Page->EntryCount() - 1;
    Position.AddItem(Page->PageNo(), last, Page->EntryCount());
    TZORIndexPageHolder child(Page->GetIndexPage(SessionID, Page->ChildPageNo(last)));
    return ExamineLastLeaf(SessionID, child, Position, ItemSize, PageNo, Empty, Keep);
}

bool TZORBTreePageIndex::FindPageForNewItem(qint32 SessionID, qint32 ItemSize, qint32& PageNo) {
    TZORKeyPath path;
    return FindPageForNewItem(SessionID, ItemSize, PageNo, path);
}

bool TZORBTreePageIndex::FindPageForNewItem(qint32 SessionID, qint32 ItemSize, qint32& PageNo,
                                            TZORKeyPath& Position) {
    return FindPage(SessionID, ItemSize, PageNo, Position, nullptr);
}

bool TZORBTreePageIndex::FindPageForNewItem(qint32 SessionID, qint32 ItemSize, qint32& PageNo,
                                            TZORKeyPath& Position, TZORIndexPageHolder& Leaf) {
    return FindPage(SessionID, ItemSize, PageNo, Position, &Leaf);
}

// Tries only the last leaf and then the first, so the cost does not grow with the number of
// leaves; false does not mean that no page in between has room. Keep is filled only by a hit in
// the last leaf, so a caller must allow for true with an empty holder.
bool TZORBTreePageIndex::FindPage(qint32 SessionID, qint32 ItemSize, qint32& PageNo, TZORKeyPath& Position,
                                  TZORIndexPageHolder* Keep) {
    Position.Clear();
    if (FTree.RootPageNo() == -1) throw EZORException(20116, "Index error: invalid page number");
    bool empty = false;
    {
        TZORIndexPageHolder root(
            TZORBTreePage::GetIndexPage(LPageManager, &FKeyRef, SessionID, FTree.RootPageNo()));
        if (ExamineLastLeaf(SessionID, root, Position, ItemSize, PageNo, empty, Keep)) return true;
    }
    // Has to come before the second pass: with no entries, the first position would give
    // ExamineLeaf no step to read.
    if (empty) return false;
    GetFirstPosition(SessionID, Position);
    if (ExamineLeaf(SessionID, Position, false, ItemSize, PageNo)) return true;
    // A failed search leaves no path behind. TryAddPageItemAt takes a path without steps as a
    // miss, so AddPageItemAt then searches by key.
    Position.Clear();
    return false;
}

// Adds Delta to the page's value, or creates the entry with Delta as its first value.
void TZORBTreePageIndex::AddPageItem(qint32 SessionID, qint32 Delta, qint32 PageNo) {
    if (FTree.RootPageNo() == -1) throw EZORException(20118, "Index error: invalid page number");
    TZORKeyPath path;
    if (!GetPosition(SessionID, PageNo, path)) {
        // A new entry must start between 1 and 65535, as the value is stored in two bytes and a
        // page without items has no entry.
        if (Delta <= 0 || Delta > 0xFFFF)
            throw EZORException(20106, "Cannot add data item to page. Page is full");
        char key[4], ref[2];
        qToLittleEndian<qint32>(PageNo, key);
        qToLittleEndian<quint16>(quint16(Delta), ref);
        FTree.InsertEntry(SessionID, key, ref);
        return;
    }
    const qint32 v = GetPageValue(SessionID, path);
    // The second test guards the two-byte field whatever CanAddNewItem answers: 65000 plus 600 is
    // 65600, which would be stored as 64. The sum is taken in 64 bits so that it cannot overflow
    // first.
    if (!CanAddNewItem(v, Delta) || qint64(v) + Delta > 0xFFFF)
        throw EZORException(20106, "Cannot add data item to page. Page is full");
    SetPageValue(SessionID, path, quint16(v + Delta));
}

void TZORBTreePageIndex::AddPageItemAt(qint32 SessionID, qint32 Delta, qint32 PageNo, const TZORKeyPath& Position) {
    if (!TryAddPageItemAt(SessionID, Delta, PageNo, Position)) AddPageItem(SessionID, Delta, PageNo);
}

// Saves the descent when Position still names the page's entry. False means that the position is
// stale and nothing was changed, so the caller can fall back to a key search; a full page throws
// instead, since searching again would find the same entry.
bool TZORBTreePageIndex::TryAddPageItemAt(qint32 SessionID, qint32 Delta, qint32 PageNo,
                                          const TZORKeyPath& Position, TZORIndexPageHolder* Leaf) {
    if (FTree.RootPageNo() == -1) throw EZORException(20118, "Index error: invalid page number");
    if (Position.Count == 0) return false;
    const TZORKeyPathItem& item = Position.Items[Position.Count - 1];
    // The kept leaf is checked below as a leaf got anew would be.
    TZORIndexPageHolder got(Leaf && Leaf->get() && Leaf->get()->PageNo() == item.PageNo
                                ? nullptr
                                : TZORBTreePage::GetIndexPage(LPageManager, &FKeyRef, SessionID, item.PageNo));
    TZORBTreePage* page = got.get() ? got.get() : Leaf->get();
    // The order matters: the page must be a leaf and the entry number in range before the key
    // bytes are read. The key comparison then catches an entry that has shifted since the search.
    if (!page->IsLeaf() || item.EntryNo < 0 || item.EntryNo >= page->EntryCount() ||
        qFromLittleEndian<qint32>(page->GetPKey(item.EntryNo)) != PageNo)
        return false;
    const qint32 v = qFromLittleEndian<quint16>(page->GetPReference(item.EntryNo));
    if (!CanAddNewItem(v, Delta) || qint64(v) + Delta > 0xFFFF)
        throw EZORException(20106, "Cannot add data item to page. Page is full");
    char ref[2];
    qToLittleEndian<quint16>(quint16(v + Delta), ref);
    page->UpdateReference(item.EntryNo, ref);
    page->MarkDirty();
    return true;
}

// A NewValue of zero or more replaces the stored value and Delta is ignored; a negative one asks
// for Delta to be subtracted. With 5 stored, a Delta of 2 leaves 3, while a Delta of 7 gives 0 and
// removes the entry.
void TZORBTreePageIndex::DeletePageItem(qint32 SessionID, qint32 Delta, qint32 NewValue, qint32 PageNo) {
    if (FTree.RootPageNo() == -1) throw EZORException(20110, "Invalid page number");
    TZORKeyPath path;
    if (!GetPosition(SessionID, PageNo, path)) throw EZORException(20111, "Invalid page number");
    const qint32 current = GetPageValue(SessionID, path);
    qint32 value = NewValue;
    if (NewValue < 0) {
        if (current == 0) throw EZORException(20112, "Index error: page is empty");
        // A delta larger than what the page holds would wrap to a large count; it empties the page.
        value = current - Delta < 0 ? 0 : current - Delta;
    }
    if (quint16(value) != 0) {
        SetPageValue(SessionID, path, quint16(value));
        return;
    }
    char key[4], ref[2];
    qToLittleEndian<qint32>(PageNo, key);
    // The entry is deleted with the value it holds now, not the reduced one, as the leaf has not
    // been changed yet.
    qToLittleEndian<quint16>(quint16(current), ref);
    FTree.DeleteEntry(SessionID, key, ref);
}

// Stored values lie between 0 and 65535, so -1 cannot be mistaken for one and marks a page that is
// not in the index.
qint32 TZORBTreeBlobPageIndex::GetBlobPageAllocatedSpace(qint32 SessionID, qint32 PageNo) {
    TZORKeyPath path;
    if (!GetPosition(SessionID, PageNo, path)) return -1;
    return GetPageValue(SessionID, path);
}

// ---------------------------------------------------------------------------------------------

bool TZORBTreeRecordPageIndex::GetFirstRecordPage(qint32 SessionID, qint32& PageNo) {
    TZORKeyPath path;
    if (!GetFirstPosition(SessionID, path)) return false;
    PageNo = GetPageNo(SessionID, path);
    return true;
}

bool TZORBTreeRecordPageIndex::GetLastRecordPage(qint32 SessionID, qint32& PageNo) {
    TZORKeyPath path;
    if (!GetLastPosition(SessionID, path)) return false;
    PageNo = GetPageNo(SessionID, path);
    return true;
}

// An unknown current page is an error, whereas reaching the end is a plain false that leaves
// NextPageNo as it was.
bool TZORBTreeRecordPageIndex::GetNextRecordPage(qint32 SessionID, qint32 CurrentPageNo, qint32& NextPageNo) {
    TZORKeyPath path;
    if (!GetPosition(SessionID, CurrentPageNo, path)) throw EZORException(20104, "Invalid page number");
    if (!GetNextPosition(SessionID, path)) return false;
    NextPageNo = GetPageNo(SessionID, path);
    return true;
}

bool TZORBTreeRecordPageIndex::GetPriorRecordPage(qint32 SessionID, qint32 CurrentPageNo,
                                                  qint32& PriorPageNo) {
    TZORKeyPath path;
    if (!GetPosition(SessionID, CurrentPageNo, path)) throw EZORException(20105, "Invalid page number");
    if (!GetPriorPosition(SessionID, path)) return false;
    PriorPageNo = GetPageNo(SessionID, path);
    return true;
}

// Visits entries in leaf order until Visit returns false. The leaf is pinned while Visit runs, and
// the loop reads its entry count afresh each time round.
void TZORBTreeRecordPageIndex::WalkPages(qint32 SessionID,
                                         const std::function<bool(qint32 PageNo, quint16 Value)>& Visit) {
    TZORKeyPath path;
    if (!GetFirstPosition(SessionID, path)) return;
    // Leaf by leaf along the sibling links: one page pinned at a time, no descent per entry.
    qint32 leafNo = path.Items[path.Count - 1].PageNo;
    while (leafNo != -1) {
        TZORIndexPageHolder leaf(TZORBTreePage::GetIndexPage(LPageManager, &FKeyRef, SessionID, leafNo));
        for (qint32 i = 0; i < leaf->EntryCount(); ++i) {
            const qint32 pageNo = qFromLittleEndian<qint32>(leaf->GetPKey(i));
            if (!Visit(pageNo, qFromLittleEndian<quint16>(leaf->GetPReference(i)))) return;
        }
        // Read while the leaf is still held; the last leaf's link is -1, which ends the loop.
        leafNo = leaf->RightPageNo();
    }
}

// Record numbers start at zero and follow the walk order. With pages holding 3, 0 and 4 records,
// number 3 passes the first two, as 3 is not greater than 3, and lands on the third page at slot
// 0.
void TZORBTreeRecordPageIndex::GetRecordByRecNo(qint32 SessionID, qint64 RecNo, qint32& PageNo,
                                                qint32& RecNoOnPage) {
    // A negative number would name a slot before the first page's first record.
    bool found = false;
    if (RecNo >= 0) {
        qint64 before = 0;
        WalkPages(SessionID, [&](qint32 Page, quint16 Value) {
            if (before + Value > RecNo) {
                PageNo = Page;
                RecNoOnPage = qint32(RecNo - before);
                found = true;
                return false;
            }
            before += Value;
            return true;
        });
    }
    if (!found) throw EZORException(20113, "Cannot set RecNo greater than RecordCount");
}

// The inverse of GetRecordByRecNo: it sums the pages ahead of PageNo and adds the slot. With
// counts 3, 0 and 4, slot 2 of the third page is number 5.
void TZORBTreeRecordPageIndex::GetRecNoByRecord(qint32 SessionID, qint32 PageNo, qint32 RecNoOnPage,
                                                qint64& RecNo) {
    qint64 before = 0;
    bool found = false;
    WalkPages(SessionID, [&](qint32 Page, quint16 Value) {
        if (Page == PageNo) {
            found = true;
            return false;
        }
        before += Value;
        return true;
    });
    // Without this check an unknown page would yield a number based on the total of all pages.
    if (!found) throw EZORException(20114, "Invalid page number");
    RecNo = before + RecNoOnPage;
}

// An index without entries sums to zero, so it agrees only with a stored count of zero.
void TZORBTreeRecordPageIndex::Validate(qint32 SessionID, qint64 StoredRecordCount) {
    qint64 total = 0;
    WalkPages(SessionID, [&](qint32, quint16 Value) {
        total += Value;
        return true;
    });
    if (total != StoredRecordCount)
        throw EZORException(20292,
                            QStringLiteral("Invalid table RecordPageIndex or MostUpdated. "
                                           "RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d"),
                            {total, StoredRecordCount});
}
