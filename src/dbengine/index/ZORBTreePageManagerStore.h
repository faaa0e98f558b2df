#pragma once

#include "dbengine/index/ZORBTree.h"

#include <utility>
#include <vector>

class TZORPage;
class TZORPageManager;

// Tree pages kept as index pages of a page manager. Pins, session visibility, commit and
// rollback are the page manager's: every page is got and put with the caller's session id, and
// the session's changes are applied or cancelled on the page manager itself.
//
// A page may be pinned by several page objects at once (splits and merges fetch a parent that
// the descent already holds), and each keeps a pointer into the page's buffer. Growing a page by
// its overflow entry must therefore never move that buffer: each page gets its spare room when it
// is pinned first, before anyone points into it. The spare room lies behind the page image, and
// the page manager writes page-size images only, so an overflow entry never reaches the store.
class TZORBTreePageManagerStore : public TZORIndexPageStore {
public:
    explicit TZORBTreePageManagerStore(TZORPageManager* PageManager);
    ~TZORBTreePageManagerStore() override;
    TZORBTreePageManagerStore(const TZORBTreePageManagerStore&) = delete;
    TZORBTreePageManagerStore& operator=(const TZORBTreePageManagerStore&) = delete;

    qint32 PageDataSize() const override;
    char* AddPage(qint32 SessionID, qint32& PageNo) override;
    char* GetPage(qint32 SessionID, qint32 PageNo) override;
    char* GetPassedPage(qint32 SessionID, qint32 PageNo) override;
    void KeepPageImage(qint32 PageNo) override;
    char* EnlargePage(qint32 PageNo, qint32 NewSize) override;
    void PutPage(qint32 PageNo, bool Dirty) override;
    void RemovePage(qint32 SessionID, qint32 PageNo) override;

    // Pins this store holds and has not put back, over all pages.
    qint32 PinnedCount() const;

    // A step of tree work that must happen whole or not at all (an insert whose split may fail
    // part-way): from BeginStep on, the image of every page the step touches is kept, so that
    // RollbackStep can put each back, give back the pages the step added and keep the pages it
    // removed. Without that, a half-done split would stay among the session's changes and a later
    // commit would write it. Steps do not nest; EndStep forgets the images.
    void BeginStep(qint32 SessionID);
    void EndStep();
    void RollbackStep();
    bool InStep() const { return FStep.Active; }
    // What is left of the step is one tree insert (see TZORIndexPageStore::AtLastInsertOfStep).
    void BeginLastInsertOfStep() {
        if (FStep.Active) FStep.LastInsert = true;
    }
    bool AtLastInsertOfStep() const override { return FStep.Active && FStep.LastInsert; }
    TZORPageManager* PageManager() const { return LPageManager; }

private:
    struct TPinnedPage {
        qint32 PageNo;
        TZORPage* Page;
        qint32 Pins;
    };

    TPinnedPage* FindPinned(qint32 PageNo);
    void ReserveSpareRoom(TZORPage* Page) const;
    qint64 DataCapacity(const TZORPage* Page) const;
    char* Pin(TZORPage* Page);
    // Pinned: this page's entry in FPinned, or nil when it has none.
    char* Pin(TZORPage* Page, TPinnedPage* Pinned);
    char* Fetch(qint32 SessionID, qint32 PageNo, bool KeepIt);

    struct TStep {
        bool Active = false;
        bool LastInsert = false;
        qint32 SessionID = -1;
        qint32 ImageCount = 0;  // the first ImageCount entries of FImages belong to this step
        std::vector<qint32> Added;
        std::vector<qint32> Removed;
    };
    void KeepImage(TZORPage* Page);

    // Page number and image before the step. The entries outlive the step, so that every insert
    // copies into buffers it already has instead of taking and freeing one per page it touches.
    struct TImage {
        qint32 PageNo = -1;
        std::vector<char> Bytes;
    };

    TStep FStep;
    std::vector<TImage> FImages;
    TZORPageManager* LPageManager;
    bool FPresizeReadPages = false;
    // Few pages are pinned at a time (about two per tree level), so a list beats a map.
    std::vector<TPinnedPage> FPinned;
};
