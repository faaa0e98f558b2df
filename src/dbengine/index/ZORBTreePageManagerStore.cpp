#include "dbengine/index/ZORBTreePageManagerStore.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORPageManager.h"

#include <cstring>
#include <utility>

TZORBTreePageManagerStore::TZORBTreePageManagerStore(TZORPageManager* PageManager)
    : LPageManager(PageManager) {
    // A disk store reads index pages into buffers of its own: they can come with their spare room
    // instead of being moved into a larger buffer at the first pin. Other stores may hand out
    // buffers they own, so they are left as they are.
    FPresizeReadPages = dynamic_cast<TZORDiskPageManager*>(PageManager) != nullptr;
}

TZORBTreePageManagerStore::~TZORBTreePageManagerStore() {
    // Trees put back every page they get; this only keeps a failed caller from leaving pages
    // that the page manager would refuse to apply or cancel.
    for (const TPinnedPage& p : FPinned) {
        for (qint32 i = 0; i < p.Pins; ++i) {
            try {
                LPageManager->PutPage(p.Page);
            } catch (...) {
            }
        }
    }
}

qint32 TZORBTreePageManagerStore::PageDataSize() const {
    return LPageManager->PageDataSize();
}

qint32 TZORBTreePageManagerStore::PinnedCount() const {
    qint32 n = 0;
    for (const TPinnedPage& p : FPinned) n += p.Pins;
    return n;
}

TZORBTreePageManagerStore::TPinnedPage* TZORBTreePageManagerStore::FindPinned(qint32 PageNo) {
    // The page pinned last is the one most often asked for again.
    for (auto it = FPinned.rbegin(); it != FPinned.rend(); ++it)
        if (it->PageNo == PageNo) return &*it;
    return nullptr;
}

qint64 TZORBTreePageManagerStore::DataCapacity(const TZORPage* Page) const {
    if (!Page->OwnBuffer()) return Page->GetPageDataSize();
    return Page->PageBufferSize() - Page->GetPageHeaderSize();
}

void TZORBTreePageManagerStore::ReserveSpareRoom(TZORPage* Page) const {
    // A whole data area of spare room takes any entry a page can hold at all.
    const qint64 wanted = qint64(Page->GetPageHeaderSize()) + 2 * qint64(Page->GetPageDataSize());
    if (Page->OwnBuffer() && Page->PageBufferSize() >= wanted) return;
    Page->EnlargePageBuffer(wanted);
}

char* TZORBTreePageManagerStore::Pin(TZORPage* Page) {
    return Pin(Page, FindPinned(Page->PageNo()));
}

char* TZORBTreePageManagerStore::Pin(TZORPage* Page, TPinnedPage* Pinned) {
    // Asked on every page visit: a catch costs nothing until something throws.
    try {
        // Only at the first pin may the buffer move: no page object points into it yet.
        if (Page->UseCount() == 1) ReserveSpareRoom(Page);
        if (Pinned)
            ++Pinned->Pins;
        else
            FPinned.push_back({Page->PageNo(), Page, 1});
    } catch (...) {
        try {
            LPageManager->PutPage(Page);
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
        throw;
    }
    return Page->GetPageData();
}

char* TZORBTreePageManagerStore::AddPage(qint32 SessionID, qint32& PageNo) {
    // A page of the disk store gets its spare room at once, as pages read from it do.
    const qint64 room = FPresizeReadPages
                            ? qint64(LPageManager->PageHeaderSize()) + 2 * qint64(LPageManager->PageDataSize())
                            : 0;
    TZORPage* page = LPageManager->AddPage(SessionID, pgtTableIndex, room);
    if (FStep.Active) FStep.Added.push_back(page->PageNo());
    char* data = Pin(page);
    PageNo = page->PageNo();
    return data;
}

char* TZORBTreePageManagerStore::GetPage(qint32 SessionID, qint32 PageNo) {
    return Fetch(SessionID, PageNo, true);
}

char* TZORBTreePageManagerStore::GetPassedPage(qint32 SessionID, qint32 PageNo) {
    return Fetch(SessionID, PageNo, false);
}

void TZORBTreePageManagerStore::KeepPageImage(qint32 PageNo) {
    if (!FStep.Active) return;
    TPinnedPage* p = FindPinned(PageNo);
    if (!p) throw EZORException(20038, QStringLiteral("Invalid page buffer. Buffer is Nil"));
    KeepImage(p->Page);
}

char* TZORBTreePageManagerStore::Fetch(qint32 SessionID, qint32 PageNo, bool KeepIt) {
    // A page already pinned is not compared with the store again: its holders may have changed
    // it, and a fresh read would overwrite their work under them.
    TPinnedPage* pinned = FindPinned(PageNo);
    if (FPresizeReadPages)
        LPageManager->SetIndexPageBufferSize(
            qint64(LPageManager->PageHeaderSize()) + 2 * qint64(LPageManager->PageDataSize()));
    TZORPage* page = LPageManager->GetPage(SessionID, PageNo, pgtTableIndex, pinned == nullptr);
    if (KeepIt && FStep.Active) {
        {
            const auto cleanUp = ZOROnThrow([&] { LPageManager->PutPage(page); });
            KeepImage(page);
        }
    }
    // The list is as it was when searched: neither the page manager nor KeepImage touch it.
    return Pin(page, pinned);
}

char* TZORBTreePageManagerStore::EnlargePage(qint32 PageNo, qint32 NewSize) {
    TPinnedPage* p = FindPinned(PageNo);
    if (!p) throw EZORException(20038, QStringLiteral("Invalid page buffer. Buffer is Nil"));
    TZORPage* page = p->Page;
    if (NewSize > DataCapacity(page)) {
        // Moving the buffer is safe only while a single holder points into it.
        if (page->UseCount() != 1) throw EZORException(20039, QStringLiteral("Invalid page modification"));
        page->EnlargePageBuffer(qint64(page->GetPageHeaderSize()) + NewSize);
    }
    return page->GetPageData();
}

void TZORBTreePageManagerStore::PutPage(qint32 PageNo, bool Dirty) {
    TPinnedPage* p = FindPinned(PageNo);
    if (!p) return;
    TZORPage* page = p->Page;
    // The dirty mark stays until the page is applied or cancelled, whichever holder set it.
    if (Dirty) page->SetIsDirty(true);
    if (--p->Pins == 0) FPinned.erase(FPinned.begin() + (p - FPinned.data()));
    LPageManager->PutPage(page);
}

void TZORBTreePageManagerStore::RemovePage(qint32 SessionID, qint32 PageNo) {
    // The page goes when the session's changes are applied; holders still put it back first.
    LPageManager->RemovePage(SessionID, PageNo);
    if (FStep.Active) FStep.Removed.push_back(PageNo);
}

void TZORBTreePageManagerStore::KeepImage(TZORPage* Page) {
    for (qint32 i = 0; i < FStep.ImageCount; ++i)
        if (FImages[size_t(i)].PageNo == Page->PageNo()) return;
    for (qint32 added : FStep.Added)
        if (added == Page->PageNo()) return;
    const char* data = Page->PageBuffer();
    if (size_t(FStep.ImageCount) == FImages.size()) FImages.emplace_back();
    TImage& image = FImages[size_t(FStep.ImageCount)];
    image.Bytes.assign(data, data + Page->GetPageSize());
    image.PageNo = Page->PageNo();
    ++FStep.ImageCount;
}

void TZORBTreePageManagerStore::BeginStep(qint32 SessionID) {
    FStep = TStep();
    FStep.Active = true;
    FStep.SessionID = SessionID;
}

void TZORBTreePageManagerStore::EndStep() {
    FStep = TStep();
}

void TZORBTreePageManagerStore::RollbackStep() {
    if (!FStep.Active) return;
    TStep step = std::move(FStep);
    FStep = TStep();
    // Pins a failed operation left behind are put back first: the pages are the step's to restore.
    while (!FPinned.empty()) {
        TPinnedPage p = FPinned.back();
        FPinned.pop_back();
        for (qint32 i = 0; i < p.Pins; ++i) LPageManager->PutPage(p.Page);
    }
    for (qint32 i = 0; i < step.ImageCount; ++i) {
        const TImage& image = FImages[size_t(i)];
        TZORPage* page = LPageManager->GetPage(step.SessionID, image.PageNo, ZORAnyPageType, false);
        std::memcpy(page->PageBuffer(), image.Bytes.data(), image.Bytes.size());
        page->ForgetItems();
        page->SetIsDirty(true);
        LPageManager->PutPage(page);
    }
    TZORSessionPageInfo& session = LPageManager->SessionFor(step.SessionID);
    for (qint32 removed : step.Removed) {
        TZORIntegerArray& list = session.RemovedPageNumbers;
        for (qint32 i = list.ItemCount() - 1; i >= 0; --i)
            if (list.Items()[size_t(i)] == removed) {
                list.Delete(i);
                break;
            }
    }
    for (qint32 added : step.Added) LPageManager->RemovePage(step.SessionID, added);
}
