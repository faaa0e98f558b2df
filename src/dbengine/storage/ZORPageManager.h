#pragma once

// Pages and the abstract page manager: the page cache shared by all sessions of one database,
// each session's changed pages, deferred removal, and the apply and cancel steps of a transaction.
// The stores (disk, memory, temporary) supply reading, writing, adding and removing pages.

#include "dbengine/core/ZORTypes.h"
#include "platform/runtime/CriticalSection.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

#pragma pack(push, 1)
struct TZORPageItemIDPacked {
    qint32 PageNo;
    quint16 PageItemNo;
};

struct TZORDiskPageHeader {
    char Signature[4];
    qint32 State;
    quint16 PageType;
    qint32 NextPageNo;
    quint32 CRC32;
    quint8 CRCType;  // 1: the data is enciphered and CRC32 is the CRC of its plain bytes; else 0
    quint8 HashType;
    quint8 Cipherype;
    quint8 MACType;
    qint32 ObjectID;
    TZORPageItemIDPacked RecordID;
    quint8 Reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(TZORDiskPageHeader) == 40);

inline constexpr char ZORPageSignature[] = "ZIZI";
inline constexpr int ZORDiskPageHeaderSize = 40;
// A page whose state could not be read, or that was removed.
inline constexpr qint32 ZORInvalidPageState = 0x7FFFFFFF;
// Written page states run 0 .. ZORMaxPageState and then start again at 0.
inline constexpr qint32 ZORMaxPageState = 0x7FFFFFFC;
// GetPage's expected type that accepts any stored type.
inline constexpr quint16 ZORAnyPageType = 255;
inline constexpr qint32 ZORSystemSessionID = -2;
inline constexpr qint32 ZORNoSessionID = -1;

enum : quint16 {
    pgtUnknown = 0,
    pgtEmpty = 1,
    pgtEAM = 2,
    pgtPFS = 3,
    pgtFileSystemDirectory = 4,
    pgtActiveSessionList = 5,
    pgtTableList = 6,
    pgtTableLocks = 7,
    pgtTableMetaData = 8,
    pgtTableMostUpdated = 9,
    pgtTableRecord = 10,
    pgtTableBlob = 11,
    pgtTableIndex = 12,
};

QString PageTypeToStr(quint16 PageType);
void CheckPageType(quint16 Found, quint16 Expected, int NativeErrorCode);

class TZORPageManager;
class TZORPage;
class TZORSortedPageList;

// Pages by number in an open-addressing table (linear probing, at most half full): a look-up is
// a multiplication and, mostly, one probe. Each entry also carries a position its owner gives it.
class TZORPageNumberHash {
public:
    TZORPage* Find(qint32 PageNo) const {
        const TSlot* slot = FindSlot(PageNo);
        return slot ? slot->Page : nullptr;
    }
    // The position stored with the page; -1 when the page is not there.
    qint32 FindIndex(qint32 PageNo) const {
        const TSlot* slot = FindSlot(PageNo);
        return slot ? slot->Index : -1;
    }
    void Insert(qint32 PageNo, TZORPage* Page, qint32 Index = 0);
    // Changes the position of a page that is there.
    void SetIndex(qint32 PageNo, qint32 Index) {
        if (TSlot* slot = const_cast<TSlot*>(FindSlot(PageNo))) slot->Index = Index;
    }
    void Erase(qint32 PageNo);
    void Clear();

private:
    struct TSlot {
        qint32 PageNo = 0;
        qint32 Index = 0;
        TZORPage* Page = nullptr;  // nil: the slot is free
    };
    const TSlot* FindSlot(qint32 PageNo) const {
        if (FCount == 0) return nullptr;
        for (size_t i = Home(PageNo);; i = (i + 1) & FMask) {
            const TSlot& slot = FSlots[i];
            if (!slot.Page) return nullptr;
            if (slot.PageNo == PageNo) return &slot;
        }
    }
    size_t Home(qint32 PageNo) const { return size_t((quint32(PageNo) * 2654435769u) >> FShift) & FMask; }
    void Grow();

    std::vector<TSlot> FSlots;
    size_t FMask = 0;
    int FShift = 32;
    size_t FCount = 0;
};

// A cached page is current for the table and change state it was last read under. Both count:
// a page a dropped table freed may serve a table made since whose state has reached the same value.
struct TZORPageTableStateInfo {
    qint32 TableID = -1;
    qint32 TableState = 0;
    bool IsTableStateValueAssigned = false;
};

class TZORPage {
public:
    explicit TZORPage(TZORPageManager* PageManager);
    ~TZORPage();
    TZORPage(const TZORPage&) = delete;
    TZORPage& operator=(const TZORPage&) = delete;

    void AllocPageBuffer();
    // A buffer of BufferSize bytes (the page size at least) whose first page-size bytes start as
    // a new page; the rest is room a store may grow the page into without moving the buffer.
    void AllocPageBufferOfSize(qint64 BufferSize);
    // A buffer of the page size for a store that fills the whole page at once, read from a file:
    // clearing it and setting up a header first would only be overwritten. A read that fails
    // leaves no image the page manager keeps.
    void AllocPageBufferToRead();
    void FreeAndNilPageBuffer();
    void InitHeader();
    void EnlargePageBuffer(qint64 NewSize);

    TZORDiskPageHeader* GetPageHeader() const { return reinterpret_cast<TZORDiskPageHeader*>(FPageBuffer); }
    int GetPageHeaderSize() const;
    char* GetPageData() const { return FPageBuffer + GetPageHeaderSize(); }
    int GetPageDataSize() const;
    int GetPageSize() const;

    // Re-reads the page when another process changed it since it was cached.
    void Synchronize();
    bool GetTableState(qint32 SessionID, qint32& TableID, qint32& TableState) const;
    void SetTableState(qint32 SessionID, qint32 TableID, qint32 TableState);

    TZORPageManager* LPageManager() const { return FLPageManager; }
    qint64 AddBufferSize() const { return FAddBufferSize; }
    void SetAddBufferSize(qint64 Value) { FAddBufferSize = Value; }
    bool EncryptionEnabled() const { return FEncryptionEnabled; }
    void SetEncryptionEnabled(bool Value) { FEncryptionEnabled = Value; }
    bool IsDirty() const { return FIsDirty; }
    void SetIsDirty(bool Value) { FIsDirty = Value; }
    bool OwnBuffer() const { return FOwnBuffer; }
    void SetOwnBuffer(bool Value) { FOwnBuffer = Value; }
    char* PageBuffer() const { return FPageBuffer; }
    void SetPageBuffer(char* Value) { FPageBuffer = Value; }
    qint64 PageBufferSize() const { return FPageBufferSize; }
    void SetPageBufferSize(qint64 Value) { FPageBufferSize = Value; }
    qint32 PageNo() const { return FPageNo; }
    void SetPageNo(qint32 Value) { FPageNo = Value; }
    TZORSortedPageList* ParentList() const { return FParentList; }
    void SetParentList(TZORSortedPageList* Value) { FParentList = Value; }
    bool Reloaded() const { return FReloaded; }
    void SetReloaded(bool Value) { FReloaded = Value; }
    qint32 SessionID() const { return FSessionID; }
    void SetSessionID(qint32 Value) { FSessionID = Value; }
    qint32 UseCount() const { return FUseCount; }
    void SetUseCount(qint32 Value) { FUseCount = Value; }
    void AddUse() { ++FUseCount; }
    void DropUse() { --FUseCount; }
private:
    TZORPageManager* FLPageManager;
    qint32 FPageNo = -1;
    char* FPageBuffer = nullptr;
    // Bytes the buffer holds: the page size, or more once enlarged.
    qint64 FPageBufferSize = 0;
    // The buffer size a page being added asks for (0: the page size); see TZORPageManager::AddPage.
    qint64 FAddBufferSize = 0;
    bool FOwnBuffer = true;
    bool FIsDirty = false;
    qint32 FUseCount = 0;
    TZORSortedPageList* FParentList = nullptr;
    qint32 FSessionID = ZORNoSessionID;
    bool FReloaded = false;
    bool FEncryptionEnabled = true;
    std::vector<TZORPageTableStateInfo> FTableStates;
public:
    // What a typed view learnt by walking the items of this image, so that the next view of the
    // same bytes need not walk and check them all again: where the free space starts, how many
    // items there are, where the last one starts and a number no item number exceeds. Known only
    // while ItemsEnd >= 0. The view that changes the items keeps it up to date; everything else
    // that puts bytes into the buffer (a read from the store, a newer image copied in, a restored
    // image, a new buffer) forgets it. A buffer shared with the store can change through another
    // page object, so such a page is never trusted with it.
    struct TItemsMemo {
        qint32 ItemsEnd = -1;
        qint32 ItemCount = 0;
        qint32 LastItemAt = -1;
        qint32 MaxItemNo = -1;
        // Where the item numbered i starts (-1: no such item), for every number up to MaxItemNo;
        // empty until a view that looks items up by number works it out.
        std::vector<qint32> ItemAt;
    };
    const TItemsMemo& ItemsMemo() const { return FItemsMemo; }
    // Typed views keep it as they walk the items.
    TItemsMemo& ItemsMemo() { return FItemsMemo; }
private:
    TItemsMemo FItemsMemo;
public:
    // Keeps the memory of ItemAt: a page whose items are looked up is mostly looked up again.
    void ForgetItems() {
        FItemsMemo.ItemsEnd = -1;
        FItemsMemo.ItemCount = 0;
        FItemsMemo.LastItemAt = -1;
        FItemsMemo.MaxItemNo = -1;
        FItemsMemo.ItemAt.clear();
    }
    // Links of the least-recently-used order of the one list that holds the page.
private:
    // The links belong to the list that holds the page, which alone moves them.
    friend class TZORSortedPageList;
    TZORPage* FLRUPrev = nullptr;
    TZORPage* FLRUNext = nullptr;
    quint64 FLRUStamp = 0;
};

// A typed view over a page.
class TZORPageController {
public:
    explicit TZORPageController(TZORPage* Page = nullptr) : LPage(Page) {}
    virtual ~TZORPageController() = default;

    TZORPage* LPage;
    qint32 PageNo() const { return LPage->PageNo(); }
    void SetPageNo(qint32 Value) { LPage->SetPageNo(Value); }
    char* PageBuffer() const { return LPage->PageBuffer(); }
    void SetPageBuffer(char* Value) { LPage->SetPageBuffer(Value); }
    bool OwnBuffer() const { return LPage->OwnBuffer(); }
    void SetOwnBuffer(bool Value) { LPage->SetOwnBuffer(Value); }
    bool IsDirty() const { return LPage->IsDirty(); }
    void SetIsDirty(bool Value) { LPage->SetIsDirty(Value); }
    qint32 UseCount() const { return LPage->UseCount(); }
    void SetUseCount(qint32 Value) { LPage->SetUseCount(Value); }
    TZORPageManager* PageManager() const { return LPage->LPageManager(); }
    int PageSize() const { return LPage->GetPageSize(); }
    char* PageData() const { return LPage->GetPageData(); }
    int PageDataSize() const { return LPage->GetPageDataSize(); }
    void EnlargePageBuffer(qint64 NewSize) { LPage->EnlargePageBuffer(NewSize); }
};

// Pages by page number, with a least-recently-used order for eviction. A hash finds a page, and
// its place in the array, by its number, so that a hit, an insertion and a removal cost no search
// and move no other entry: a cache that evicts a page for every page it reads would otherwise
// move the whole array each time. PageAt walks the pages in ascending number; the array is put in
// that order only when a walk asks for it after the order was lost (a removal fills the hole with
// the last entry; pages mostly come in ascending order, so appending keeps it). A page's current
// stamp is its FLRUStamp; an element's LRUCount is the stamp it was inserted with.
class TZORSortedPageList {
public:
    struct TZORPageElement {
        TZORPage* Page = nullptr;
        quint64 LRUCount = 0;
        qint32 PageNo = 0;
    };

    TZORSortedPageList() = default;

    TZORPage* Find(qint32 Key) const { return FByNumber.Find(Key); }
    void Insert(TZORPage* Page);
    void Delete(qint32 PageNo);
    void Clear();
    // Forgets the first Count pages (in page-number order) without touching them; the others stay
    // listed.
    void DropFirst(qint32 Count);
    TZORPage* FirstByLRU();
    TZORPage* NextByLRU();
    void UpdateLRU(TZORPage* Page);

    qint32 Count() const { return qint32(FItems.size()); }
    // The page at Index in ascending page-number order. Changing the list between two calls may
    // put it in order again, which costs a sort.
    TZORPage* PageAt(qint32 Index) const {
        if (!FSorted) Sort();
        return FItems[size_t(Index)].Page;
    }

    // Calls Visit for every page, in no particular order, without sorting the list.
    template <class F>
    void ForEachPage(F&& Visit) const {
        for (const TZORPageElement& e : FItems) Visit(e.Page);
    }

    quint64 LRUCount = 0;
    quint64 LRULastFound = 0;

private:
    void Sort() const;
    TZORPage* Visit(TZORPage* Page);
    void LinkLast(TZORPage* Page);
    void Unlink(TZORPage* Page);

    mutable std::vector<TZORPageElement> FItems;
    mutable bool FSorted = true;
    // Stamps only grow, so the pages linked in the order they were stamped are in stamp order:
    // eviction takes the oldest at once instead of searching a full cache on every release.
    TZORPage* FLRUFirst = nullptr;
    TZORPage* FLRULast = nullptr;
    // The page with the smallest stamp above LRULastFound, which the walk returns next.
    TZORPage* FLRUNextToVisit = nullptr;
    mutable TZORPageNumberHash FByNumber;
};

struct TZORSessionPageInfo {
    qint32 SessionID = 0;
    TZORSortedPageList DirtyPages;
    TZORIntegerArray AddedPageNumbers{0, 100, 1000};
    TZORIntegerArray RemovedPageNumbers{0, 100, 1000};
};

class TZORPageManager {
public:
    TZORPageManager();
    virtual ~TZORPageManager();
    TZORPageManager(const TZORPageManager&) = delete;
    TZORPageManager& operator=(const TZORPageManager&) = delete;

    // Refuses to drop pages that a session changed and did not apply or cancel.
    void CheckNoUncommittedPages() const;

    virtual qint32 GetPageCount() { return FPageCount; }
    virtual bool IsSafeNotToSyncPage(qint32 SessionID, TZORPage* Page);
    virtual void UpdatePageTableState(qint32 SessionID, TZORPage* Page);

    // BufferSize: the room the caller will grow the new page into at once. A store that allocates
    // the buffer itself takes it now, so the buffer need not be moved right after; 0: the page size.
    TZORPage* AddPage(qint32 SessionID, quint16 PageType, qint64 BufferSize = 0);
    virtual TZORPage* GetPage(qint32 SessionID, qint32 PageNo, quint16 PageType,
                              bool SynchronizeAllowed = true);
    void PutPage(TZORPage* Page);
    virtual void RemovePage(qint32 SessionID, qint32 PageNo);
    virtual void ApplyChanges(qint32 SessionID);
    virtual void CancelChanges(qint32 SessionID);

    // Whether cached pages are compared with the store's state before use (disk, several processes).
    virtual bool SyncPagesWithStore() const { return false; }
    virtual qint32 InternalReadPageState(qint32 PageNo);

    virtual void InternalAddPage(TZORPage* Page) = 0;
    virtual void InternalRemovePage(qint32 PageNo) = 0;
    virtual bool InternalReadPage(TZORPage* Page) = 0;
    virtual void InternalWritePage(TZORPage* Page) = 0;

    TZORSessionPageInfo* FindSession(qint32 SessionID) const;
    TZORSessionPageInfo& SessionFor(qint32 SessionID);
    bool SessionHasChanges(qint32 SessionID) const;

    qint32 CacheCapacity() const { return FCacheCapacity; }
    void SetCacheCapacity(qint32 Value) { FCacheCapacity = Value; }
    bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
    void SetIgnoreCRCErrors(bool Value) { FIgnoreCRCErrors = Value; }
    qint64 IndexPageBufferSize() const { return FIndexPageBufferSize; }
    void SetIndexPageBufferSize(qint64 Value) { FIndexPageBufferSize = Value; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool Value) { FMultiUser = Value; }
    quint16 PageDataSize() const { return FPageDataSize; }
    quint16 PageHeaderSize() const { return FPageHeaderSize; }
    quint16 PageSize() const { return FPageSize; }
    void SetPageSize(quint16 Value) { FPageSize = Value; }
    const TZORSortedPageList& SharedPages() const { return FSharedPages; }
protected:
    kv::rt::TCriticalSection FCSect;
    qint32 FCacheCapacity = 0;
    TZORSortedPageList FSharedPages;
    // Entries are added, never removed (FindSession relies on it).
    std::vector<std::unique_ptr<TZORSessionPageInfo>> FSessions;
    quint16 FPageSize = 0;
    quint16 FPageHeaderSize = 0;
    quint16 FPageDataSize = 0;
    qint32 FPageCount = 0;
    bool FMultiUser = false;
    bool FIgnoreCRCErrors = false;
    // The buffer size an index page read from the store gets at once, so that a store which
    // grows its pages need not move each page it reads; 0: the page size.
    qint64 FIndexPageBufferSize = 0;

protected:
    mutable TZORSessionPageInfo* FLastSession = nullptr;
    // Refuses a page number that GetPage must never read from the store. Asked only before a
    // read: a page it refuses never enters the cache, so a cached page needs no second look.
    virtual void CheckPageToRead(qint32 PageNo) { (void)PageNo; }
    void ReleasePage(TZORPage* Page);
    void TrimCache();
    // Around the writes of a session's changed pages, in ascending page order: a store may hold
    // back what InternalWritePage gives it until EndPageWrites, as long as nothing else reads or
    // writes the store in between. EndPageWrites writes whatever is held back.
    virtual void BeginPageWrites() {}
    virtual void EndPageWrites() {}
};

// Asked on every visit of a page: inline, now that the page manager is known.
inline int TZORPage::GetPageHeaderSize() const {
    return FLPageManager->PageHeaderSize();
}
inline int TZORPage::GetPageDataSize() const {
    return FLPageManager->PageDataSize();
}
inline int TZORPage::GetPageSize() const {
    return FLPageManager->PageSize();
}

// A page pinned for one scope and put back on every path, exceptions included.
class TZORPageHolder {
public:
    TZORPageHolder() = default;
    explicit TZORPageHolder(TZORPage* Page) : FPage(Page) {}
    ~TZORPageHolder() { Reset(); }
    TZORPageHolder(const TZORPageHolder&) = delete;
    TZORPageHolder& operator=(const TZORPageHolder&) = delete;

    void Reset(TZORPage* Page = nullptr) {
        TZORPage* old = FPage;
        FPage = Page;
        if (old) old->LPageManager()->PutPage(old);
    }
    TZORPage* get() const { return FPage; }
    TZORPage* operator->() const { return FPage; }
    explicit operator bool() const { return FPage != nullptr; }

private:
    TZORPage* FPage = nullptr;
};
