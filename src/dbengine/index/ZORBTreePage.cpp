#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/index/ZORBTree.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

qint64 CheckedMul(qint64 a, qint64 b) {
    qint64 r;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
    return r;
}

qint64 CheckedAdd64(qint64 a, qint64 b) {
    qint64 r;
    if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// In-memory page store

char* TZORMemoryIndexPageStore::AddPage(qint32, qint32& PageNo) {
    PageNo = qint32(FPages.size());
    FPages.emplace_back();
    TPage& p = FPages.back();
    // Room for twice the data area, so that growing a page by one entry never moves it while
    // other page objects up the call chain still point into it.
    p.Data.assign(size_t(FDataSize) * 2 + 64, 0);
    p.Pins = 1;
    ++FPinned;
    ++FPageCount;
    return p.Data.data();
}

char* TZORMemoryIndexPageStore::GetPage(qint32, qint32 PageNo) {
    TPage* p = FindPage(PageNo);
    if (!p) throw EZORException(20001, "Page not found. PageNo=%d", {PageNo});
    ++p->Pins;
    ++FPinned;
    return p->Data.data();
}

char* TZORMemoryIndexPageStore::EnlargePage(qint32 PageNo, qint32 NewSize) {
    TPage* p = FindPage(PageNo);
    if (!p || size_t(NewSize) > p->Data.size())
        throw EZORException(20001, "Page not found. PageNo=%d", {PageNo});
    return p->Data.data();
}

void TZORMemoryIndexPageStore::PutPage(qint32 PageNo, bool) {
    TPage* p = FindPage(PageNo);
    if (!p) return;
    --p->Pins;
    --FPinned;
}

void TZORMemoryIndexPageStore::RemovePage(qint32, qint32 PageNo) {
    TPage* p = FindPage(PageNo);
    if (!p) throw EZORException(20001, "Page not found. PageNo=%d", {PageNo});
    FPinned -= p->Pins;
    p->Pins = 0;
    std::vector<char>().swap(p->Data);
    --FPageCount;
}

// ---------------------------------------------------------------------------------------------
// Key path

void TZORKeyPath::Assign(const TZORKeyPath& KeyPath) {
    Count = KeyPath.Count;
    ItemNo = KeyPath.ItemNo;
    PositionType = KeyPath.PositionType;
    IndexState = KeyPath.IndexState;
    for (qint32 i = 0; i < Count; ++i) Items[i] = KeyPath.Items[i];
}

void TZORKeyPath::AddItem(qint32 aPageNo, qint32 aEntryNo, qint32 aEntryCount) {
    if (ItemNo < 0 || ItemNo >= MaxLevels) throw EZORException(20051, "Invalid index key path");
    Items[ItemNo] = {aPageNo, aEntryNo, aEntryCount};
    ++ItemNo;
    ++Count;
}

bool TZORKeyPath::PageExists(qint32 aPageNo) const {
    for (qint32 i = 0; i < Count; ++i)
        if (Items[i].PageNo == aPageNo) return true;
    return false;
}

int TZORKeyPath::Compare(const TZORKeyPath& aKeyPath) const {
    if (Count != aKeyPath.Count) throw EZORException(20051, "Invalid index key path");
    for (qint32 i = 0; i < Count; ++i) {
        if (Items[i].PageNo != aKeyPath.Items[i].PageNo) throw EZORException(20052, "Invalid index key path");
        if (Items[i].EntryNo < aKeyPath.Items[i].EntryNo) return -1;
        if (Items[i].EntryNo > aKeyPath.Items[i].EntryNo) return 1;
    }
    return 0;
}

double TZORKeyPath::GetApproxRecNoInPercents() const {
    // Weights grow with the page sizes met on the way down; a double keeps deep trees from
    // overflowing where the exact product is not needed.
    double w = 1, s = 0;
    for (qint32 i = Count - 1; i >= 0; --i) {
        s += double(Items[i].EntryNo) * w;
        w *= double(Items[i].EntryCount > 0 ? Items[i].EntryCount : 1);
    }
    return w > 0 ? s / w : 0;
}

qint64 TZORKeyPath::GetBitmapRecNoByIndexPosition(qint32 MaxEntriesPerPage) const {
    // Exact integer powers: a floating-point power stops being exact once the number outgrows
    // its mantissa, and two positions would then share a number.
    const qint64 b = qint64(MaxEntriesPerPage) + 1;
    qint64 result = 0;
    for (qint32 j = 0; j < Count; ++j)
        result = CheckedAdd64(CheckedMul(result, b), qint64(Items[j].EntryNo) + 1);
    return result;
}

void TZORKeyPath::FillItemsByBitmapRecNo(qint64 RecordNo, qint32 MaxEntriesPerPage) {
    Clear();
    const qint64 b = qint64(MaxEntriesPerPage) + 1;
    if (RecordNo < 1 || b < 2) throw EZORException(20051, "Invalid index key path");
    qint32 digits = 0;
    for (qint64 r = RecordNo; r > 0; r /= b) ++digits;
    if (digits > MaxLevels) throw EZORException(20051, "Invalid index key path");
    Count = digits;
    ItemNo = digits;
    for (qint32 k = 1; k <= digits; ++k) {
        Items[digits - k] = {-1, qint32(RecordNo % b) - 1, 0};
        RecordNo /= b;
    }
}

// ---------------------------------------------------------------------------------------------
// Page object

TZORBTreePage::TZORBTreePage(TZORIndexPageStore* PageManager, TZORBTreeKeyRef* KeyRef)
    : LKeyRef(KeyRef), LPageManager(PageManager), FLeafController(this), FNodeController(this) {}

TZORBTreePage::~TZORBTreePage() = default;

namespace {

// Page objects put back, kept for the next page got: a search visits a page or two per tree level,
// and taking each object from the heap cost more than the visit itself. Per thread, so that
// no lock is needed; the few kept are freed when the thread ends. The members are plain, so that
// a page put back by a static object destroyed after the pool is simply deleted.
class TPageObjectPool {
public:
    ~TPageObjectPool() {
        for (qint32 i = 0; i < FCount; ++i) delete FFree[i];
        FCount = 0;
        FClosed = true;
    }
    TZORBTreePage* Take() { return FCount > 0 ? FFree[--FCount] : nullptr; }
    // False when the pool is full or gone: the caller deletes the object.
    bool Keep(TZORBTreePage* Page) {
        if (FClosed || FCount >= MaxKept) return false;
        FFree[FCount++] = Page;
        return true;
    }

private:
    static constexpr qint32 MaxKept = 64;
    TZORBTreePage* FFree[MaxKept];
    qint32 FCount = 0;
    bool FClosed = false;
};

thread_local TPageObjectPool gPagePool;

}  // namespace

TZORBTreePage* TZORBTreePage::NewPageObject(TZORIndexPageStore* PageManager, TZORBTreeKeyRef* KeyRef) {
    TZORBTreePage* page = ZORPoolsEnabled ? gPagePool.Take() : nullptr;
    if (!page) return new TZORBTreePage(PageManager, KeyRef);
    page->LKeyRef = KeyRef;
    page->LPageManager = PageManager;
    page->FData = nullptr;
    page->FPageNo = -1;
    page->FDirty = false;
    return page;
}

void TZORBTreePage::DeletePageObject(TZORBTreePage* Page) {
    if (!ZORPoolsEnabled || !gPagePool.Keep(Page)) delete Page;
}

TZORBTreePage* TZORBTreePage::AddIndexPage(TZORIndexPageStore* PageManager, TZORBTreeKeyRef* KeyRef,
                                           qint32 SessionID) {
    TZORBTreePage* page = NewPageObject(PageManager, KeyRef);
    {
        const auto cleanUp = ZOROnThrow([&] { DeletePageObject(page); });
        page->FData = PageManager->AddPage(SessionID, page->FPageNo);
    }
    page->Init();
    page->MarkDirty();
    return page;
}

TZORBTreePage* TZORBTreePage::GetIndexPage(TZORIndexPageStore* PageManager, TZORBTreeKeyRef* KeyRef,
                                           qint32 SessionID, qint32 PageNo) {
    TZORBTreePage* page = NewPageObject(PageManager, KeyRef);
    // Every step of every search passes here: a catch costs nothing until something throws, where
    // a guard asks for the count of exceptions in flight twice per page.
    try {
        page->FData = PageManager->GetPage(SessionID, PageNo);
    } catch (...) {
        try {
            DeletePageObject(page);
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
        throw;
    }
    page->FPageNo = PageNo;
    if (!page->IsSound()) {
        PutIndexPage(page);
        ZORRaiseCorruptDatabase();
    }
    return page;
}

TZORBTreePage* TZORBTreePage::GetInsertPathPage(TZORIndexPageStore* PageManager, TZORBTreeKeyRef* KeyRef,
                                                qint32 SessionID, qint32 PageNo) {
    TZORBTreePage* page = NewPageObject(PageManager, KeyRef);
    {
        const auto cleanUp = ZOROnThrow([&] { DeletePageObject(page); });
        page->FData = PageManager->GetPassedPage(SessionID, PageNo);
    }
    page->FPageNo = PageNo;
    {
        const auto cleanUp = ZOROnThrow([&] { PutIndexPage(page); });
        if (!page->IsSound()) ZORRaiseCorruptDatabase();
        // A leaf that must split changes in several steps, any of which may fail.
        if (page->IsLeaf() && !(PageManager->AtLastInsertOfStep() && page->LeafController().CanAddEntry()))
            PageManager->KeepPageImage(PageNo);
    }
    return page;
}

bool TZORBTreePage::IsSound() const {
    // Every entry a page claims must lie in its buffer, and a key part no longer than the keys
    // callers hold. One entry beyond the data area is a page that a split has still to divide.
    const qint64 keySize = LKeyRef->ShortKeySize();
    if (KeyPrefixSize() > keySize || PagePrefixSize() > keySize) return false;
    const qint64 end = qint64(EntriesOffset()) + qint64(EntryCount()) * EntrySize();
    return end <= qint64(PageDataSize()) + EntrySize();
}

void TZORBTreePage::PutIndexPage(TZORBTreePage*& Page) {
    if (!Page) return;
    Page->LPageManager->PutPage(Page->FPageNo, Page->FDirty);
    DeletePageObject(Page);
    Page = nullptr;
}

void TZORBTreePage::WriteU16(int Offset, qint32 v) {
    if (v < 0 || v > 0xFFFF) throw std::overflow_error("Integer overflow");
    qToLittleEndian<quint16>(quint16(v), FData + Offset);
}

void TZORBTreePage::Init() {
    std::memset(FData, 0, HeaderSize);
    SetLeftPageNo(-1);
    SetRightPageNo(-1);
}

void TZORBTreePage::InitAsRoot() {
    Init();
    SetIsRoot(true);
    SetIsLeaf(true);
    SetHasKeys(true);
    SetKeyPrefixSize(LKeyRef->ShortKeySize());
}

qint32 TZORBTreePage::ChildPageNo(qint32 Position) const {
    return qFromLittleEndian<qint32>(GetPReference(Position));
}

void TZORBTreePage::CopyFrom(const TZORBTreePage& Source, qint32 StartNo, qint32 Count) {
    std::memcpy(FData, Source.FData, size_t(Source.EntriesOffset()));
    std::memcpy(GetPKey(0), Source.GetPKey(StartNo), size_t(qint64(Count) * Source.EntrySize()));
    SetEntryCount(Count);
}

void TZORBTreePage::AppendFrom(const TZORBTreePage& Source, qint32 StartNo, qint32 Count) {
    std::memcpy(GetPKey(EntryCount()), Source.GetPKey(StartNo), size_t(qint64(Count) * Source.EntrySize()));
    SetEntryCount(EntryCount() + Count);
}

void TZORBTreePage::InsertFrom(const TZORBTreePage& Source, qint32 StartNo, qint32 Count) {
    std::memmove(GetPKey(Count), GetPKey(0), size_t(qint64(EntryCount()) * EntrySize()));
    std::memcpy(GetPKey(0), Source.GetPKey(StartNo), size_t(qint64(Count) * Source.EntrySize()));
    SetEntryCount(EntryCount() + Count);
}

void TZORBTreePage::UpdateKey(qint32 Position, const char* Key) {
    std::memcpy(GetPKey(Position), Key, size_t(KeyPrefixSize()));
}

void TZORBTreePage::UpdateReference(qint32 Position, const char* Reference) {
    std::memcpy(GetPReference(Position), Reference, size_t(ReferenceSize()));
}

void TZORBTreePage::EnlargePageBuffer() {
    FData = LPageManager->EnlargePage(FPageNo, PageDataSize() + EntrySize());
}

void TZORBTreePage::InsertNodeEntry(qint32 SessionID, const char* Key, const char* Reference,
                                    TZORKeyPath& KeyPath) {
    if (IsLeaf()) throw EZORException(20020, "Internal index error");
    FNodeController.InsertNodeEntry(SessionID, Key, Reference, KeyPath);
}

void TZORBTreePage::DeleteNodeEntry(qint32 SessionID, TZORKeyPath& KeyPath, bool MergeWithLeft,
                                    const char* BoundaryKey) {
    if (IsLeaf()) throw EZORException(20024, "Internal index error");
    FNodeController.DeleteNodeEntry(SessionID, KeyPath, MergeWithLeft, BoundaryKey);
}
