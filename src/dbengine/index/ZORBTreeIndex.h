#pragma once

#include "dbengine/index/ZORBTree.h"

// One tree in a page store, addressed by its root page number, which never changes for the
// tree's life. Record indexes and page indexes are built on it.
class TZORBTreeIndexBase {
public:
    TZORBTreeIndexBase(TZORIndexPageStore* PageManager, TZORBTreeKeyRef* KeyRef)
        : LPageManager(PageManager), LKeyRef(KeyRef) {}

    qint32 RootPageNo() const { return FRootPageNo; }
    void OpenTree(qint32 RootPageNo) { FRootPageNo = RootPageNo; }
    void CreateTree(qint32 SessionID);
    void DropTree(qint32 SessionID);
    void EmptyTree(qint32 SessionID);

    void InsertEntry(qint32 SessionID, const char* Key, const char* Reference);
    bool DeleteEntry(qint32 SessionID, const char* Key, const char* Reference);
    bool FindEntry(qint32 SessionID, const char* Key, const char* Reference, TZORKeyPath& Position);
    bool FindByCondition(qint32 SessionID, bool First, const char* Key, TZORSearchCondition Operator,
                         TZORKeyPath& Position);
    // The last entry equal to Key, given FirstEqual, where a search for the first one found it:
    // when the run of equal entries ends inside that leaf, an entry greater than Key following it
    // there, the last one is in that leaf too, and its path is the one a search of the whole tree
    // gives (an entry has one path). False when the run may go on into the next leaf: the caller
    // then searches the tree.
    bool FindLastEqualInLeaf(qint32 SessionID, const char* Key, const TZORKeyPath& FirstEqual,
                             TZORKeyPath& Position);
    // The error codes differ between the record index and the page indexes; the messages of a
    // missing tree too.
    bool GetFirstPosition(qint32 SessionID, TZORKeyPath& Position, int NoTreeCode = 20121,
                          const char* NoTreeMessage = "Invalid page number");
    bool GetLastPosition(qint32 SessionID, TZORKeyPath& Position, int NoTreeCode = 20122,
                         const char* NoTreeMessage = "Invalid page number");
    bool GetNextPosition(qint32 SessionID, TZORKeyPath& Position, int EmptyPathCode = 20069,
                         int NoNeighbourCode = 20070);
    bool GetPriorPosition(qint32 SessionID, TZORKeyPath& Position, int EmptyPathCode = 20069,
                          int NoNeighbourCode = 20071);
    // Key and reference of the leaf entry a complete path names.
    void GetEntry(qint32 SessionID, const TZORKeyPath& Position, char* Key, char* Reference);
    // The same, reading from Leaf when it holds the entry's page, and otherwise fetching that page
    // into Leaf: a caller stepping through entries under which the tree cannot change keeps the
    // leaf it stands in instead of fetching it for every entry.
    void GetEntry(qint32 SessionID, const TZORKeyPath& Position, char* Key, char* Reference,
                  TZORIndexPageHolder& Leaf);
    // Record numbers from 1, counted leaf by leaf.
    qint64 GetRecNoByPosition(qint32 SessionID, const TZORKeyPath& Position);
    bool GetPositionByRecNo(qint32 SessionID, qint64 RecNo, TZORKeyPath& Position);
    // Key and reference of the entry with that record number, found by adding up the leaves'
    // entry counts from the first leaf.
    void GetEntryByRecNo(qint32 SessionID, qint64 RecNo, char* Key, char* Reference);
    void CheckIntegrity(qint32 SessionID);
    qint32 GetMaxEntriesPerPage() const;
    // Follows the entry numbers of a position whose page numbers are unknown.
    bool ResolvePosition(qint32 SessionID, TZORKeyPath& Position);

protected:
    TZORBTreePage* GetRootPage(qint32 SessionID, int NoTreeCode,
                               const char* NoTreeMessage = "Invalid page number");
    bool MovePosition(qint32 SessionID, TZORKeyPath& Position, bool Forward, int EmptyPathCode,
                      int NoNeighbourCode);

    TZORIndexPageStore* LPageManager;
    TZORBTreeKeyRef* LKeyRef;
    qint32 FRootPageNo = -1;
};
