/*
 * Caches pages between the callers and a store that derived managers supply through the Internal
 * methods. Pages read from the store sit in one shared list, trimmed by least recent use, while
 * each session's changed pages wait in a list of their own. GetPage looks in the session's list,
 * then in the shared one, then in the store; the last PutPage of a changed page moves it from the
 * shared list to the session's. ApplyChanges writes that list to the store and CancelChanges
 * throws it away, and both refuse while a page they check is still in use, so each GetPage or
 * AddPage needs its PutPage first.
 */
#include "dbengine/storage/ZORPageManager.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "platform/runtime/SystemInfo.h"

#include <algorithm>
#include <cstring>

// ---- unit functions ---------------------------------------------------------------------------

QString PageTypeToStr(quint16 PageType) {
    // Indexed by the page type number, so the order must follow the type constants and the last
    // name must be that of pgtTableIndex, the upper limit checked below.
    static const char* const names[] = {"Unknown Page",
                                        "Empty Page",
                                        "EAM Page",
                                        "PFS Page",
                                        "FileSystemDirectory Page",
                                        "ActiveSessionList Page",
                                        "TableList Page",
                                        "TableLocks Page",
                                        "TableMetaData Page",
                                        "TableMostUpdated Page",
                                        "TableRecord Page",
                                        "TableBlob Page",
                                        "TableIndex Page"};
    if (PageType > pgtTableIndex)
        throw EZORException(30382, QStringLiteral("Unknown Page Type: (%d)"), {int(PageType)});
    return QString::fromLatin1(names[PageType]);
}

void CheckPageType(quint16 Found, quint16 Expected, int NativeErrorCode) {
    if (Found == Expected) return;
    // A damaged page may carry any number; the message must still be made.
    auto text = [](quint16 t) {
        return t <= pgtTableIndex ? PageTypeToStr(t) : QStringLiteral("Unknown Page Type: (%1)").arg(t);
    };
    throw EZORException(NativeErrorCode, QStringLiteral("Wrong page type. Found '%s', but expecting: '%s'"),
                        {text(Found), text(Expected)});
}

// ---- TZORPage ---------------------------------------------------------------------------------

TZORPage::TZORPage(TZORPageManager* PageManager) : FLPageManager(PageManager) {}

TZORPage::~TZORPage() {
    if (FOwnBuffer && FPageBuffer) {
        // An exception that left a destructor would end the program, so a failed release is
        // swallowed here.
        try {
            MemoryManager().FreeAndNillMem(FPageBuffer);
        } catch (...) {
        }
    }
}

void TZORPage::AllocPageBuffer() {
    AllocPageBufferOfSize(GetPageSize());
}

void TZORPage::AllocPageBufferOfSize(qint64 BufferSize) {
    // A request below the page size is raised to it: 1000 bytes become 4096 when pages are that
    // large. InitHeader and the page copies count on at least one full page.
    BufferSize = std::max<qint64>(BufferSize, GetPageSize());
    ForgetItems();
    if (FOwnBuffer && FPageBuffer) MemoryManager().FreeAndNillMem(FPageBuffer);
    FPageBuffer = static_cast<char*>(MemoryManager().AllocPageMem(BufferSize));
    FPageBufferSize = BufferSize;
    FOwnBuffer = true;
    InitHeader();
}

// Unlike AllocPageBufferOfSize this leaves the header unset, because the buffer is meant to be
// filled by a read. Until that has happened the header fields mean nothing.
void TZORPage::AllocPageBufferToRead() {
    ForgetItems();
    if (FOwnBuffer && FPageBuffer) MemoryManager().FreeAndNillMem(FPageBuffer);
    FPageBuffer = static_cast<char*>(MemoryManager().AllocPageMemToFill(GetPageSize(), GetPageSize()));
    FPageBufferSize = GetPageSize();
    FOwnBuffer = true;
}

// A borrowed buffer is merely let go. FOwnBuffer keeps its value, which does no harm because the
// places that free a buffer test the pointer as well.
void TZORPage::FreeAndNilPageBuffer() {
    ForgetItems();
    if (FOwnBuffer && FPageBuffer) MemoryManager().FreeAndNillMem(FPageBuffer);
    FPageBuffer = nullptr;
    FPageBufferSize = 0;
}

void TZORPage::InitHeader() {
    // Where pages carry no header, the first bytes are the caller's data and must not be
    // overwritten.
    if (!FPageBuffer || GetPageHeaderSize() < ZORDiskPageHeaderSize) return;
    TZORDiskPageHeader* h = GetPageHeader();
    std::memset(h, 0, sizeof(*h));
    std::memcpy(h->Signature, ZORPageSignature, 4);
    h->State = 0;
    h->PageType = pgtUnknown;
    // Zeroing alone would name page 0, which can be a real page; -1 stands for no page.
    h->NextPageNo = -1;
    h->ObjectID = -1;
    h->RecordID.PageNo = -1;
    h->RecordID.PageItemNo = 0;
}

void TZORPage::EnlargePageBuffer(qint64 NewSize) {
    if (!FPageBuffer) throw EZORException(20038, QStringLiteral("Invalid page buffer. Buffer is Nil"));
    if (NewSize < GetPageSize()) throw EZORException(20039, QStringLiteral("Invalid page modification"));
    if (FOwnBuffer) {
        MemoryManager().ReallocMem(FPageBuffer, NewSize, true);
    } else {
        // A borrowed buffer cannot be resized, since it belongs to the store, so the page moves to
        // a copy of its own. From here on its changes reach the store only when InternalWritePage
        // copies them back.
        char* fresh = static_cast<char*>(MemoryManager().AllocMem(NewSize));
        std::memcpy(fresh, FPageBuffer, size_t(GetPageSize()));
        FPageBuffer = fresh;
        FOwnBuffer = true;
    }
    FPageBufferSize = NewSize;
}

// Compares the state number in the store with the cached one and reads the page again only when
// they differ. If the store answers ZORInvalidPageState the image is kept but takes over that
// value, so a later call that gets a real state finds a difference and reloads.
void TZORPage::Synchronize() {
    if (!FLPageManager->SyncPagesWithStore() || !FPageBuffer) return;
    const qint32 onDisk = FLPageManager->InternalReadPageState(FPageNo);
    if (onDisk == ZORInvalidPageState || onDisk == GetPageHeader()->State) {
        GetPageHeader()->State = onDisk;
        return;
    }
    if (!FLPageManager->InternalReadPage(this))
        throw EZORException(20299, QStringLiteral("Error reading database file page. Page No: %d, type %d"),
                            {FPageNo, int(GetPageHeader()->PageType)});
}

bool TZORPage::GetTableState(qint32 SessionID, qint32& TableID, qint32& TableState) const {
    // The shift by 2 gives the session numbers -2 and -1 a place: -2 uses entry 0 and session 5
    // uses entry 7. The sum is made in 64 bits so that the largest session number cannot overflow.
    const qint64 index = qint64(SessionID) + 2;
    if (index < 0 || index >= qint64(FTableStates.size()) ||
        !FTableStates[size_t(index)].IsTableStateValueAssigned)
        return false;
    TableID = FTableStates[size_t(index)].TableID;
    TableState = FTableStates[size_t(index)].TableState;
    return true;
}

void TZORPage::SetTableState(qint32 SessionID, qint32 TableID, qint32 TableState) {
    const qint64 index = qint64(SessionID) + 2;
    if (index < 0) return;
    // Growing may leave gaps for sessions that recorded nothing; the assigned flag in each entry
    // tells them from recorded values.
    if (qint64(FTableStates.size()) < index + 1) FTableStates.resize(size_t(index + 1));
    FTableStates[size_t(index)] = {TableID, TableState, true};
}

// ---- TZORPageNumberHash -----------------------------------------------------------------------

void TZORPageNumberHash::Grow() {
    std::vector<TSlot> old = std::move(FSlots);
    // The capacity stays a power of two, so that FMask can wrap a probe with a single AND. For 64
    // slots the mask is 63 and the shift 32 - 6 = 26.
    const size_t capacity = old.empty() ? 64 : old.size() * 2;
    FSlots.assign(capacity, TSlot{});
    FMask = capacity - 1;
    FShift = 32 - __builtin_ctzll(quint64(capacity));
    // Insert counts the entries again as it places them. It cannot call Grow from here, because
    // entries that filled at most half of the old table fill at most a quarter of the new one.
    FCount = 0;
    for (const TSlot& slot : old)
        if (slot.Page) Insert(slot.PageNo, slot.Page, slot.Index);
}

void TZORPageNumberHash::Insert(qint32 PageNo, TZORPage* Page, qint32 Index) {
    // At most half the slots are filled, so a probe always meets an empty slot and ends. With 64
    // slots the 32nd entry still fits and the 33rd doubles the table; an empty table gets its
    // first 64 slots here too.
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    size_t i = Home(PageNo);
    while (FSlots[i].Page && FSlots[i].PageNo != PageNo) i = (i + 1) & FMask;
    // A page number already present has its entry replaced, so the count rises only for an empty
    // slot.
    if (!FSlots[i].Page) ++FCount;
    FSlots[i] = {PageNo, Index, Page};
}

void TZORPageNumberHash::Erase(qint32 PageNo) {
    // Before the first Insert there are no slots at all, and the probe below would read past the
    // end.
    if (FCount == 0) return;
    size_t i = Home(PageNo);
    while (FSlots[i].Page && FSlots[i].PageNo != PageNo) i = (i + 1) & FMask;
    if (!FSlots[i].Page) return;
    // Later entries of the same run move back into the hole, so that no probe stops short.
    for (size_t j = (i + 1) & FMask; FSlots[j].Page; j = (j + 1) & FMask) {
        const size_t home = Home(FSlots[j].PageNo);
        // The entry at j may fill the hole at i unless its home lies cyclically in (i, j].
        const bool homeBetween = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        // With the hole at 5, an entry at 6 whose home is 6 stays, while one at 7 whose home is 5
        // moves. Across the end of 64 slots, with the hole at 62 and the entry at 1, home 63 stays
        // and home 61 moves.
        if (homeBetween) continue;
        FSlots[i] = FSlots[j];
        i = j;
    }
    FSlots[i] = TSlot{};
    --FCount;
}

void TZORPageNumberHash::Clear() {
    if (FCount == 0) return;
    std::fill(FSlots.begin(), FSlots.end(), TSlot{});
    FCount = 0;
}

// ---- TZORSortedPageList -----------------------------------------------------------------------

void TZORSortedPageList::Sort() const {
    // Compares the page numbers kept in the elements and does not touch the pages, because
    // DropFirst may sort a list whose first pages are already deleted. The positions in the hash
    // must be renewed afterwards, as Delete finds its element through them.
    std::sort(FItems.begin(), FItems.end(),
              [](const TZORPageElement& a, const TZORPageElement& b) { return a.PageNo < b.PageNo; });
    for (size_t i = 0; i < FItems.size(); ++i) FByNumber.SetIndex(FItems[i].PageNo, qint32(i));
    FSorted = true;
}

void TZORSortedPageList::Insert(TZORPage* Page) {
    if (FByNumber.Find(Page->PageNo()))
        throw EZORException(
            20166, QStringLiteral("TSortedPageList.Delete - element not found, key = %d, itemCount = %d"),
            {Page->PageNo(), Count()});
    // Ascending inserts keep the list sorted for nothing: after 3 and 7 the flag stands, and a
    // following 5 clears it, leaving the work to a later Sort.
    if (!FItems.empty() && FItems.back().PageNo > Page->PageNo()) FSorted = false;
    // Count() is taken before push_back, so it is the position the new element is about to get.
    FByNumber.Insert(Page->PageNo(), Page, Count());
    FItems.push_back({Page, ++LRUCount, Page->PageNo()});
    LinkLast(Page);
    Page->SetParentList(this);
}

// Takes the page off the list without freeing it; that is left to the caller.
void TZORSortedPageList::Delete(qint32 PageNo) {
    if (FItems.empty())
        throw EZORException(20165, QStringLiteral("TSortedPageList.Delete - no elements in array!"));
    const qint32 i = FByNumber.FindIndex(PageNo);
    if (i < 0)
        throw EZORException(
            20166, QStringLiteral("TSortedPageList.Delete - element not found, key = %d, itemCount = %d"),
            {PageNo, Count()});
    TZORPage* page = FItems[size_t(i)].Page;
    if (page->ParentList() == this) page->SetParentList(nullptr);
    Unlink(page);
    FByNumber.Erase(PageNo);
    if (size_t(i) + 1 < FItems.size()) {
        // The last element fills the gap, which saves moving the rest: deleting 5 from 2, 5, 9, 12
        // leaves 2, 12, 9. Its position in the hash must follow, and the order is lost.
        FItems[size_t(i)] = FItems.back();
        FByNumber.SetIndex(FItems[size_t(i)].PageNo, i);
        FSorted = false;
    }
    FItems.pop_back();
}

// Must not look at the pages themselves, since callers delete them first and clear the list
// afterwards. For the same reason their links and parent list are left as they are.
void TZORSortedPageList::Clear() {
    FItems.clear();
    FSorted = true;
    FByNumber.Clear();
    FLRUFirst = FLRULast = FLRUNextToVisit = nullptr;
}

// Drops the Count pages with the lowest numbers, which may no longer exist, and builds the list
// anew from the others. Their order of use is replaced by page number order.
void TZORSortedPageList::DropFirst(qint32 Count) {
    if (!FSorted) Sort();
    std::vector<TZORPage*> kept;
    for (size_t i = size_t(std::max(Count, 0)); i < FItems.size(); ++i) kept.push_back(FItems[i].Page);
    Clear();
    for (TZORPage* p : kept) Insert(p);
}

void TZORSortedPageList::LinkLast(TZORPage* Page) {
    Page->FLRUStamp = LRUCount;
    Page->FLRUPrev = FLRULast;
    Page->FLRUNext = nullptr;
    (FLRULast ? FLRULast->FLRUNext : FLRUFirst) = Page;
    FLRULast = Page;
    // Its stamp is above every stamp the walk has returned.
    if (!FLRUNextToVisit) FLRUNextToVisit = Page;
}

void TZORSortedPageList::Unlink(TZORPage* Page) {
    // A walk that was about to visit this page goes on with the one after it, so pages can be
    // deleted while the walk runs.
    if (FLRUNextToVisit == Page) FLRUNextToVisit = Page->FLRUNext;
    (Page->FLRUPrev ? Page->FLRUPrev->FLRUNext : FLRUFirst) = Page->FLRUNext;
    (Page->FLRUNext ? Page->FLRUNext->FLRUPrev : FLRULast) = Page->FLRUPrev;
    Page->FLRUPrev = Page->FLRUNext = nullptr;
}

TZORPage* TZORSortedPageList::Visit(TZORPage* Page) {
    if (!Page) return nullptr;
    LRULastFound = Page->FLRUStamp;
    // The next page is noted before this one is returned, so the caller may delete what it gets.
    FLRUNextToVisit = Page->FLRUNext;
    return Page;
}

TZORPage* TZORSortedPageList::FirstByLRU() {
    return Visit(FLRUFirst);
}
TZORPage* TZORSortedPageList::NextByLRU() {
    return Visit(FLRUNextToVisit);
}

void TZORSortedPageList::UpdateLRU(TZORPage* Page) {
    // Compares the object and not just the number: another page object with the same number would
    // otherwise have its place in the list damaged.
    if (Find(Page->PageNo()) != Page) throw EZORException(20167, QStringLiteral("Page not found"));
    Unlink(Page);
    // Raised before LinkLast, which stamps the page with the current count; the page thus becomes
    // the most recently used.
    ++LRUCount;
    LinkLast(Page);
}

// ---- TZORPageManager --------------------------------------------------------------------------

TZORPageManager::TZORPageManager() {
    // Allows one cached page per 64 KB of free memory, up to 1000: 32 MB free gives 512 pages, and
    // about 62.5 MB or more gives the full 1000.
    const qint64 freeMemory = MemoryManager().GetFreeMemorySize();
    // Without a free-memory figure the cache takes its full size.
    FCacheCapacity = freeMemory > 0 ? qint32(std::min<qint64>(freeMemory / 65536, 1000)) : 1000;
}

TZORPageManager::~TZORPageManager() {
    // Changed pages are dropped unwritten. The derived part is already destroyed at this point, so
    // its InternalWritePage could not be reached.
    for (auto& s : FSessions) {
        s->DirtyPages.ForEachPage([](TZORPage* p) { delete p; });
        s->DirtyPages.Clear();
    }
    FSharedPages.ForEachPage([](TZORPage* p) { delete p; });
    FSharedPages.Clear();
}

void TZORPageManager::CheckNoUncommittedPages() const {
    for (const auto& s : FSessions)
        if (s->DirtyPages.Count() > 0)
            throw EZORException(20097, QStringLiteral("Cannot free non-committed pages"));
}

// The cautious default: GetPage synchronizes a cached page unless a derived manager knows better.
bool TZORPageManager::IsSafeNotToSyncPage(qint32, TZORPage*) {
    return false;
}
void TZORPageManager::UpdatePageTableState(qint32, TZORPage*) {}
// With no state to compare, Synchronize keeps the cached image.
qint32 TZORPageManager::InternalReadPageState(qint32) {
    return ZORInvalidPageState;
}

TZORSessionPageInfo* TZORPageManager::FindSession(qint32 SessionID) const {
    // Nearly every call asks for the session asked for last; the entries are never removed, so
    // the pointer stays good.
    if (FLastSession && FLastSession->SessionID == SessionID) return FLastSession;
    for (const auto& s : FSessions)
        if (s->SessionID == SessionID) return FLastSession = s.get();
    return nullptr;
}

// Each entry is a separate allocation, so the reference stays good when the list of sessions
// grows.
TZORSessionPageInfo& TZORPageManager::SessionFor(qint32 SessionID) {
    if (TZORSessionPageInfo* s = FindSession(SessionID)) return *s;
    FSessions.push_back(std::make_unique<TZORSessionPageInfo>());
    FSessions.back()->SessionID = SessionID;
    return *FSessions.back();
}

bool TZORPageManager::SessionHasChanges(qint32 SessionID) const {
    const TZORSessionPageInfo* s = FindSession(SessionID);
    // A session that has only removed pages has an empty page list but still something to apply,
    // so the noted numbers count too.
    return s && (s->DirtyPages.Count() > 0 || s->AddedPageNumbers.ItemCount() > 0 ||
                 s->RemovedPageNumbers.ItemCount() > 0);
}

void TZORPageManager::ReleasePage(TZORPage* Page) {
    delete Page;
}

TZORPage* TZORPageManager::GetPage(qint32 SessionID, qint32 PageNo, quint16 PageType,
                                   bool SynchronizeAllowed) {
    if (SessionID == ZORNoSessionID) throw EZORException(20186, QStringLiteral("Invalid Session ID"));
    TZORSessionPageInfo& session = SessionFor(SessionID);
    // The session's own changed copy comes first, so that it sees its own work, and is returned
    // without synchronizing, which could replace the changes with the stored image.
    TZORPage* page = session.DirtyPages.Find(PageNo);
    if (!page) {
        page = FSharedPages.Find(PageNo);
        if (page) {
            if (SynchronizeAllowed && !IsSafeNotToSyncPage(SessionID, page)) {
                page->Synchronize();
                UpdatePageTableState(SessionID, page);
            }
            page->SetParentList(&FSharedPages);
        } else {
            CheckPageToRead(PageNo);
            // Held by a unique_ptr until the checks are passed, so that a failed read or a wrong
            // type frees the page.
            auto fresh = std::make_unique<TZORPage>(this);
            fresh->SetPageNo(PageNo);
            fresh->SetSessionID(SessionID);
            if (PageType == pgtTableIndex && FIndexPageBufferSize > FPageSize)
                fresh->AllocPageBufferOfSize(FIndexPageBufferSize);
            // A page that cannot be read, or is not what the caller expects, is not cached: the
            // next request reads the store again instead of trusting a bad image.
            if (!InternalReadPage(fresh.get()))
                throw EZORException(20299,
                                    QStringLiteral("Error reading database file page. Page No: %d, type %d"),
                                    {PageNo, int(PageType)});
            if (!FIgnoreCRCErrors && PageType != ZORAnyPageType && fresh->GetPageHeaderSize() > 0 &&
                fresh->GetPageHeader()->PageType != PageType)
                throw EZORException(
                    20153,
                    QStringLiteral("Invalid page type. Possible data corruption. Expecting type %d, but "
                                   "found %d"),
                    {int(PageType), int(fresh->GetPageHeader()->PageType)});
            page = fresh.release();
            FSharedPages.Insert(page);
            UpdatePageTableState(SessionID, page);
        }
    }
    // One session at a time may hold a page, but it may hold it more than once: two GetPage calls
    // raise the count to 2 and need two PutPage calls.
    if (page->UseCount() > 0 && page->SessionID() != SessionID)
        throw EZORException(20090, QStringLiteral("Page is used by other session"));
    page->SetSessionID(SessionID);
    page->AddUse();
    return page;
}

// The new page goes straight into the session's list, already in use once, so the caller owes it a
// PutPage. Its number is noted as well, so that CancelChanges can give it back.
TZORPage* TZORPageManager::AddPage(qint32 SessionID, quint16 PageType, qint64 BufferSize) {
    TZORSessionPageInfo& session = SessionFor(SessionID);
    auto fresh = std::make_unique<TZORPage>(this);
    fresh->SetSessionID(SessionID);
    fresh->SetAddBufferSize(BufferSize);
    InternalAddPage(fresh.get());
    if (fresh->PageNo() == -1) throw EZORException(20064, QStringLiteral("Invalid page number"));
    fresh->SetUseCount(1);
    fresh->SetIsDirty(true);
    fresh->SetReloaded(false);
    if (fresh->GetPageHeaderSize() > 0) {
        fresh->GetPageHeader()->PageType = PageType;
        // A random start makes it unlikely that a reused page number carries the same state as an
        // older cached image, which Synchronize would then take for current.
        fresh->GetPageHeader()->State = kv::rt::Random(0x3FFFFFFF);
    }
    TZORPage* page = fresh.release();
    // The store may hand out a number whose former page is still cached; left there, it would be
    // served to other sessions as the current content.
    if (TZORPage* stale = FSharedPages.Find(page->PageNo())) {
        FSharedPages.Delete(stale->PageNo());
        ReleasePage(stale);
    }
    session.DirtyPages.Insert(page);
    session.AddedPageNumbers.Append(page->PageNo());
    return page;
}

void TZORPageManager::PutPage(TZORPage* Page) {
    if (!Page) return;
    if (Page->UseCount() > 0) Page->DropUse();
    if (Page->UseCount() == 0) Page->SetReloaded(false);
    if (Page->UseCount() == 0 && Page->ParentList() == &FSharedPages) {
        if (Page->IsDirty()) {
            // Leaving the shared list hides the change from other sessions: until ApplyChanges
            // they find no cached page and read the stored image.
            FSharedPages.Delete(Page->PageNo());
            TZORSessionPageInfo& session = SessionFor(Page->SessionID());
            if (TZORPage* older = session.DirtyPages.Find(Page->PageNo())) {
                // Cannot happen through GetPage, which prefers the session's copy; keep the newest.
                session.DirtyPages.Delete(older->PageNo());
                ReleasePage(older);
            }
            session.DirtyPages.Insert(Page);
        } else {
            FSharedPages.UpdateLRU(Page);
        }
    }
    if (Page->ParentList() == &FSharedPages) TrimCache();
}

// Drops the least recently used pages until the capacity is met. Pages in use are passed over, so
// the cache can stay above its capacity for a while; the PutPage calls that release them trim
// again.
void TZORPageManager::TrimCache() {
    if (FSharedPages.Count() <= FCacheCapacity) return;
    // The walk has already stepped past the page it returned, so that page can go at once: a
    // full cache evicts on every page it reads, and a list of victims cost an allocation each time.
    for (TZORPage* p = FSharedPages.FirstByLRU(); p && FSharedPages.Count() > FCacheCapacity;
         p = FSharedPages.NextByLRU()) {
        if (p->UseCount() == 0) {
            FSharedPages.Delete(p->PageNo());
            ReleasePage(p);
        }
    }
}

void TZORPageManager::RemovePage(qint32 SessionID, qint32 PageNo) {
    // Just a note: the page stays in the store until ApplyChanges, and CancelChanges only has to
    // forget the number.
    SessionFor(SessionID).RemovedPageNumbers.Append(PageNo);
}

void TZORPageManager::ApplyChanges(qint32 SessionID) {
    FSharedPages.ForEachPage([&](const TZORPage* p) {
        if (p->SessionID() == SessionID && p->UseCount() > 0)
            throw EZORException(20152, QStringLiteral("Some session pages not released"));
    });
    TZORSessionPageInfo* session = FindSession(SessionID);
    if (!session) return;
    // Removals come before the writes, so that a changed copy of a removed page is dropped and not
    // written to a number that is free again.
    for (qint32 i = 0; i < session->RemovedPageNumbers.ItemCount(); ++i) {
        const qint32 pageNo = session->RemovedPageNumbers.Items()[size_t(i)];
        InternalRemovePage(pageNo);
        if (TZORPage* p = session->DirtyPages.Find(pageNo)) {
            session->DirtyPages.Delete(pageNo);
            ReleasePage(p);
        }
        if (TZORPage* p = FSharedPages.Find(pageNo)) {
            FSharedPages.Delete(pageNo);
            ReleasePage(p);
        }
    }
    session->RemovedPageNumbers.SetSize(0);
    session->AddedPageNumbers.SetSize(0);
    // Checked before anything is written, so that a refused apply leaves the store untouched.
    for (qint32 i = 0; i < session->DirtyPages.Count(); ++i) {
        const TZORPage* p = session->DirtyPages.PageAt(i);
        if (!p->IsDirty()) throw EZORException(20085, QStringLiteral("Invalid page"));
        if (p->UseCount() > 0) throw EZORException(20086, QStringLiteral("Cannot write used page"));
    }
    // The written pages leave the list together at the end: taking the first one off after each
    // write moved the rest of the list every time, which made a large commit quadratic.
    TZORSortedPageList& dirty = session->DirtyPages;
    const qint32 count = dirty.Count();
    qint32 written = 0;
    // Stands before the guard, so a failed begin is not followed by EndPageWrites.
    BeginPageWrites();
    {
        const auto cleanUp = ZOROnThrow([&] {
            // The pages written are gone from the list (released or cached); the rest stay changed.
            dirty.DropFirst(written);
            try {
                EndPageWrites();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
        });
        // The counter moves on only when a page is written and handed on. If the write at index 2
        // fails, the guard drops the two pages before it and keeps that one and the rest as
        // changes.
        for (; written < count; ++written) {
            TZORPage* p = dirty.PageAt(written);
            InternalWritePage(p);
            p->SetIsDirty(false);
            if (p->ParentList() == &dirty) p->SetParentList(nullptr);
            if (TZORPage* cached = FSharedPages.Find(p->PageNo())) {
                // Another session read this page before the change was written; its cached image
                // is stale now. It takes the written image in place, so that its holders keep valid
                // pointers. A copy that the other session is changing itself stays its own.
                if (!cached->IsDirty() && cached->PageBuffer()) {
                    std::memcpy(cached->PageBuffer(), p->PageBuffer(), size_t(p->GetPageSize()));
                    cached->ForgetItems();
                }
                ReleasePage(p);
            } else if (FSharedPages.Count() < FCacheCapacity) {
                // Inserting relinks the page into the shared list although dirty still names it.
                // From here on dirty may only be emptied by Clear or DropFirst, which leave the
                // links of such pages alone.
                FSharedPages.Insert(p);
            } else {
                ReleasePage(p);
            }
        }
        EndPageWrites();
    }
    dirty.Clear();
}

void TZORPageManager::CancelChanges(qint32 SessionID) {
    TZORSessionPageInfo* session = FindSession(SessionID);
    if (!session) return;
    // The whole list is checked before the first page is released, so a refused cancel leaves the
    // session's changes complete.
    for (qint32 i = 0; i < session->DirtyPages.Count(); ++i) {
        const TZORPage* p = session->DirtyPages.PageAt(i);
        if (!p->IsDirty()) throw EZORException(20087, QStringLiteral("Invalid index page"));
        if (p->UseCount() > 0) throw EZORException(20088, QStringLiteral("Cannot remove used page"));
    }
    for (qint32 i = 0; i < session->DirtyPages.Count(); ++i) ReleasePage(session->DirtyPages.PageAt(i));
    session->DirtyPages.Clear();
    // Page numbers handed out to this session go back to the store.
    for (qint32 i = 0; i < session->AddedPageNumbers.ItemCount(); ++i)
        InternalRemovePage(session->AddedPageNumbers.Items()[size_t(i)]);
    session->RemovedPageNumbers.SetSize(0);
    session->AddedPageNumbers.SetSize(0);
}
