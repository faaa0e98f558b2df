#pragma once

#include "dbengine/index/ZORBTree.h"
#include "dbengine/index/ZORBTreeIndex.h"

// A tree of page number → 16-bit value, one entry per page whose value is not zero.
class TZORBTreePageIndex {
public:
    explicit TZORBTreePageIndex(TZORIndexPageStore* PageManager);
    virtual ~TZORBTreePageIndex() = default;

    qint32 RootPageNo() const { return FTree.RootPageNo(); }
    void CreateIndex(qint32 SessionID) { FTree.CreateTree(SessionID); }
    void DropIndex(qint32 SessionID) { FTree.DropTree(SessionID); }
    void EmptyIndex(qint32 SessionID) { FTree.EmptyTree(SessionID); }
    void OpenIndex(qint32 RootPageNo) { FTree.OpenTree(RootPageNo); }
    void CheckIntegrity(qint32 SessionID) { FTree.CheckIntegrity(SessionID); }

    bool GetFirstPosition(qint32 SessionID, TZORKeyPath& Position);
    bool GetLastPosition(qint32 SessionID, TZORKeyPath& Position);
    bool GetNextPosition(qint32 SessionID, TZORKeyPath& Position);
    bool GetPriorPosition(qint32 SessionID, TZORKeyPath& Position);
    bool GetPosition(qint32 SessionID, qint32 PageNo, TZORKeyPath& Position);
    quint16 GetPageValue(qint32 SessionID, const TZORKeyPath& Position);
    void SetPageValue(qint32 SessionID, const TZORKeyPath& Position, quint16 Value);
    qint32 GetPageNo(qint32 SessionID, const TZORKeyPath& Position);
    bool FindPageForNewItem(qint32 SessionID, qint32 ItemSize, qint32& PageNo);
    // Also gives the found page's entry as Position, for AddPageItemAt.
    bool FindPageForNewItem(qint32 SessionID, qint32 ItemSize, qint32& PageNo, TZORKeyPath& Position);
    // Also keeps the found page's leaf pinned in Leaf when it is the last leaf, for
    // TryAddPageItemAt to change without getting it again.
    bool FindPageForNewItem(qint32 SessionID, qint32 ItemSize, qint32& PageNo, TZORKeyPath& Position,
                            TZORIndexPageHolder& Leaf);
    void AddPageItem(qint32 SessionID, qint32 Delta, qint32 PageNo);
    // AddPageItem for the page FindPageForNewItem has just given with Position: the entry is
    // changed where it was found, without a search from the root. Should the entry have moved,
    // the page is looked up as AddPageItem does.
    void AddPageItemAt(qint32 SessionID, qint32 Delta, qint32 PageNo, const TZORKeyPath& Position);
    // AddPageItemAt's change where the entry was found, and nothing else: false, with nothing
    // changed, when the entry has moved. The change is one write after every check, so a caller
    // that is undone should this fail has nothing of it to undo.
    // Leaf: a leaf FindPageForNewItem kept; used when it is the leaf of Position.
    bool TryAddPageItemAt(qint32 SessionID, qint32 Delta, qint32 PageNo, const TZORKeyPath& Position,
                          TZORIndexPageHolder* Leaf = nullptr);
    void DeletePageItem(qint32 SessionID, qint32 Delta, qint32 NewValue, qint32 PageNo);

    // Whether a page whose value is Value takes an item of ItemSize.
    bool CanAddNewItem(qint32 Value, qint32 ItemSize) const { return Value <= LargestValueTaking(ItemSize); }
    // The largest page value that still takes an item of ItemSize: a search over many entries
    // compares each with one number.
    virtual qint64 LargestValueTaking(qint32 ItemSize) const = 0;

protected:
    // On success the leaf item of Position names the entry found.
    bool ExamineLeaf(qint32 SessionID, TZORKeyPath& Position, bool Backwards, qint32 ItemSize, qint32& PageNo);
    bool FindPage(qint32 SessionID, qint32 ItemSize, qint32& PageNo, TZORKeyPath& Position,
                  TZORIndexPageHolder* Keep);
    // ExamineLeaf on a leaf already pinned, for the leaf item of Position.
    bool ExamineEntries(const TZORBTreePage& Leaf, TZORKeyPathItem& Item, bool Backwards, qint32 ItemSize,
                        qint32& PageNo) const;
    // GetLastPosition below Page, then ExamineLeaf backwards on the last leaf while the descent
    // still holds it, instead of getting that leaf a second time. Empty: the last leaf has no
    // entries, where GetLastPosition gives false.
    // Keep, when given, takes the leaf over if it has the page found.
    bool ExamineLastLeaf(qint32 SessionID, TZORIndexPageHolder& Page, TZORKeyPath& Position, qint32 ItemSize,
                         qint32& PageNo, bool& Empty, TZORIndexPageHolder* Keep);

    TZORIndexPageStore* LPageManager;
    TZORPageKeyRef FKeyRef;
    TZORBTreeIndexBase FTree;
};

class TZORBTreeRecordPageIndex : public TZORBTreePageIndex {
public:
    using TZORBTreePageIndex::TZORBTreePageIndex;
    void SetMaxRecordsOnPage(qint32 Value) { FMaxRecordsOnPage = Value; }
    // A page takes one more record while it holds fewer than MaxRecordsOnPage.
    qint64 LargestValueTaking(qint32) const override { return qint64(FMaxRecordsOnPage) - 1; }
    bool FindPageForNewRecord(qint32 SessionID, qint32& PageNo) {
        return FindPageForNewItem(SessionID, 1, PageNo);
    }
    bool FindPageForNewRecord(qint32 SessionID, qint32& PageNo, TZORKeyPath& Position) {
        return FindPageForNewItem(SessionID, 1, PageNo, Position);
    }
    bool FindPageForNewRecord(qint32 SessionID, qint32& PageNo, TZORKeyPath& Position, TZORIndexPageHolder& Leaf) {
        return FindPageForNewItem(SessionID, 1, PageNo, Position, Leaf);
    }
    void AddRecord(qint32 SessionID, qint32 PageNo, qint32 AddCount) {
        AddPageItem(SessionID, AddCount, PageNo);
    }
    void AddRecordAt(qint32 SessionID, qint32 PageNo, qint32 AddCount, const TZORKeyPath& Position) {
        AddPageItemAt(SessionID, AddCount, PageNo, Position);
    }
    bool TryAddRecordAt(qint32 SessionID, qint32 PageNo, qint32 AddCount, const TZORKeyPath& Position,
                        TZORIndexPageHolder* Leaf = nullptr) {
        return TryAddPageItemAt(SessionID, AddCount, PageNo, Position, Leaf);
    }
    void DeleteRecord(qint32 SessionID, qint32 PageNo, qint32 NewItemCount) {
        DeletePageItem(SessionID, 1, NewItemCount, PageNo);
    }
    qint32 GetPageRecordCount(qint32 SessionID, const TZORKeyPath& Position) {
        return GetPageValue(SessionID, Position);
    }
    bool GetFirstRecordPage(qint32 SessionID, qint32& PageNo);
    bool GetLastRecordPage(qint32 SessionID, qint32& PageNo);
    bool GetNextRecordPage(qint32 SessionID, qint32 CurrentPageNo, qint32& NextPageNo);
    bool GetPriorRecordPage(qint32 SessionID, qint32 CurrentPageNo, qint32& PriorPageNo);
    // Record numbers from 0, in page order.
    void GetRecordByRecNo(qint32 SessionID, qint64 RecNo, qint32& PageNo, qint32& RecNoOnPage);
    void GetRecNoByRecord(qint32 SessionID, qint32 PageNo, qint32 RecNoOnPage, qint64& RecNo);
    // The record counts of all pages must add up to what the table keeps as its record count.
    void Validate(qint32 SessionID, qint64 StoredRecordCount);

private:
    qint32 FMaxRecordsOnPage = 0;
    // Calls Visit with each page number and value in page order until it returns false.
    void WalkPages(qint32 SessionID, const std::function<bool(qint32 PageNo, quint16 Value)>& Visit);
};

class TZORBTreeBlobPageIndex : public TZORBTreePageIndex {
public:
    using TZORBTreePageIndex::TZORBTreePageIndex;
    // Value + ItemSize must stay below the data area less its 2-byte count.
    qint64 LargestValueTaking(qint32 ItemSize) const override {
        return qint64(LPageManager->PageDataSize()) - 3 - ItemSize;
    }
    bool FindPageForNewBlob(qint32 SessionID, qint32 BlobSize, qint32& PageNo) {
        return FindPageForNewItem(SessionID, BlobSize, PageNo);
    }
    bool FindPageForNewBlob(qint32 SessionID, qint32 BlobSize, qint32& PageNo, TZORKeyPath& Position) {
        return FindPageForNewItem(SessionID, BlobSize, PageNo, Position);
    }
    bool FindPageForNewBlob(qint32 SessionID, qint32 BlobSize, qint32& PageNo, TZORKeyPath& Position,
                            TZORIndexPageHolder& Leaf) {
        return FindPageForNewItem(SessionID, BlobSize, PageNo, Position, Leaf);
    }
    void AddBlob(qint32 SessionID, qint32 BlobSize, qint32 PageNo) {
        AddPageItem(SessionID, BlobSize, PageNo);
    }
    void AddBlobAt(qint32 SessionID, qint32 BlobSize, qint32 PageNo, const TZORKeyPath& Position) {
        AddPageItemAt(SessionID, BlobSize, PageNo, Position);
    }
    bool TryAddBlobAt(qint32 SessionID, qint32 BlobSize, qint32 PageNo, const TZORKeyPath& Position,
                      TZORIndexPageHolder* Leaf) {
        return TryAddPageItemAt(SessionID, BlobSize, PageNo, Position, Leaf);
    }
    void DeleteBlob(qint32 SessionID, qint32 BlobSize, qint32 PageNo) {
        DeletePageItem(SessionID, BlobSize, -1, PageNo);
    }
    qint32 GetBlobPageAllocatedSpace(qint32 SessionID, qint32 PageNo);
};
