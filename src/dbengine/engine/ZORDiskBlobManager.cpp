#include "dbengine/engine/ZORDiskBlobManager.h"

#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/index/ZORBTreePageIndex.h"
#include "dbengine/index/ZORBTreePageManagerStore.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORPageManager.h"

#include <QtEndian>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <limits>
#include <set>
#include <typeinfo>

namespace {

constexpr qint32 LargeDataOffset = ZORBlobHeaderSize + ZORBlobLinkSize;  // 32
// The most pages of a large value read in one call.
constexpr size_t MaxRunPages = 256;
// Cache entries kept for reuse, and the most memory one may keep.
constexpr size_t MaxSpareBlobCaches = 4;
constexpr size_t MaxSpareBlobBytes = 64 * 1024;

TZORBlobHeader ParseHeader(const char* p) {
    TZORBlobHeader h;
    h.BlobID = qFromLittleEndian<quint16>(p);
    h.NumBlocks = qFromLittleEndian<qint32>(p + 2);
    h.DataSize = qFromLittleEndian<qint64>(p + 6);
    h.UncompressedSize = qFromLittleEndian<qint64>(p + 14);
    return h;
}

// dynamic_cast for a stream that is mostly of exactly the class asked for, as every value written
// through a record's BLOB stream is: the type test costs a fraction of the cast's walk.
template <class T>
T* StreamAs(TZORStream* Stream) {
    if (Stream && typeid(*Stream) == typeid(T)) return static_cast<T*>(Stream);
    return dynamic_cast<T*>(Stream);
}

// A table of entry offsets by id pays when the ids are about the entry numbers, as the ids a page
// hands out mostly are; a page of a few entries with high ids keeps none.
bool DenseItemNumbers(qint32 MaxItemNo, qint32 Count) {
    return MaxItemNo >= 0 && MaxItemNo < 2 * Count + 16;
}

void WriteHeader(char* p, const TZORBlobHeader& h) {
    qToLittleEndian<quint16>(h.BlobID, p);
    qToLittleEndian<qint32>(h.NumBlocks, p + 2);
    qToLittleEndian<qint64>(h.DataSize, p + 6);
    qToLittleEndian<qint64>(h.UncompressedSize, p + 14);
}

}  // namespace

// ---- TZORSmallBlobPage --------------------------------------------------------------------------

TZORSmallBlobPage::TZORSmallBlobPage(TZORPage* Page) : LPage(Page), FDataSize(Page->GetPageDataSize()) {
    const qint32 count = GetBlobCount();
    const char* data = LPage->GetPageData();
    // A page whose entries were walked before, and changed since only by a view, need not be
    // walked again: every entry an add put on it was checked against the page as it went. What is
    // remembered must still agree with the count and with the size of the last entry.
    const TZORPage::TItemsMemo& memo = LPage->ItemsMemo();
    if (LPage->OwnBuffer() && memo.ItemsEnd >= 2 && memo.ItemsEnd <= FDataSize && memo.ItemCount == count &&
        (count == 0 ? memo.ItemsEnd == 2 && memo.LastItemAt == -1
                    : memo.LastItemAt >= 2 && memo.LastItemAt + ZORBlobHeaderSize <= memo.ItemsEnd &&
                          qFromLittleEndian<qint64>(data + memo.LastItemAt + 6) ==
                              qint64(memo.ItemsEnd - memo.LastItemAt - ZORBlobHeaderSize))) {
        FEnd = memo.ItemsEnd;
        FLastAt = memo.LastItemAt;
        FMaxBlobID = memo.MaxItemNo;
        // Ids all below the count leave the count free; otherwise a walk finds out when asked.
        FCountIdKnown = FMaxBlobID < count;
        FCountIdTaken = false;
        return;
    }
    // The whole chain of entries must lie on the page before any of them is used. The same walk
    // notes whether the id a new entry is offered first is taken, and where each id's first entry
    // starts (see ItemIndex): a page read for its values is mostly looked up by id next.
    qint64 offset = 2;
    bool dense = true;
    const qint32 denseLimit = 2 * qint32(count) + 16;
    // A count of more headers than the page holds is refused before any room is made for it; the
    // walk would refuse it on the way.
    if (2 + qint64(count) * ZORBlobHeaderSize > FDataSize) ZORRaiseCorruptDatabase();
    // Room for every id the table may hold, made at once: a page is walked each time it is read
    // in, and growing the table entry by entry cost more than the walk itself.
    std::vector<qint32> items(size_t(denseLimit), -1);
    for (qint32 i = 0; i < count; ++i) {
        if (offset + ZORBlobHeaderSize > FDataSize) ZORRaiseCorruptDatabase();
        const qint64 size = qFromLittleEndian<qint64>(data + offset + 6);
        if (size < 0 || size > FDataSize - offset - ZORBlobHeaderSize) ZORRaiseCorruptDatabase();
        const quint16 id = qFromLittleEndian<quint16>(data + offset);
        if (id == quint16(count)) FCountIdTaken = true;
        FMaxBlobID = std::max(FMaxBlobID, qint32(id));
        if (id < denseLimit) {
            if (items[id] < 0) items[id] = qint32(offset);
        } else {
            dense = false;
        }
        FLastAt = qint32(offset);
        offset += ZORBlobHeaderSize + size;
    }
    if (offset > FDataSize) ZORRaiseCorruptDatabase();
    FEnd = qint32(offset);
    FCountIdKnown = true;
    // Offsets learnt of other bytes than these are no guide. A dense table ends at the highest id.
    if (!dense || !DenseItemNumbers(FMaxBlobID, count))
        items.clear();
    else
        items.resize(size_t(FMaxBlobID + 1));
    LPage->ItemsMemo().ItemAt = std::move(items);
    RememberItems();
}

void TZORSmallBlobPage::RememberItems() {
    TZORPage::TItemsMemo& memo = LPage->ItemsMemo();
    if (!LPage->OwnBuffer() || FEnd < 0) {
        LPage->ForgetItems();
        return;
    }
    memo.ItemsEnd = FEnd;
    memo.ItemCount = GetBlobCount();
    memo.LastItemAt = FLastAt;
    memo.MaxItemNo = FMaxBlobID;
}

quint16 TZORSmallBlobPage::GetBlobCount() const {
    return qFromLittleEndian<quint16>(LPage->GetPageData());
}

void TZORSmallBlobPage::SetBlobCount(quint16 Value) {
    qToLittleEndian<quint16>(Value, LPage->GetPageData());
    LPage->SetIsDirty(true);
    FEnd = -1;
    FCountIdKnown = false;
    // What was learnt of the entries no longer holds; a caller that knows the new layout says so.
    LPage->ForgetItems();
}

qint32 TZORSmallBlobPage::BlobHeader(qint32 n) const {
    const qint32 count = GetBlobCount();
    if (n < 0 || n > count) ZORRaiseCorruptDatabase();
    if (n == count && FEnd >= 0) return FEnd;
    qint64 offset = 2;
    for (qint32 i = 0; i < n; ++i) {
        if (offset + ZORBlobHeaderSize > FDataSize) ZORRaiseCorruptDatabase();
        const qint64 size = qFromLittleEndian<qint64>(LPage->GetPageData() + offset + 6);
        if (size < 0 || size > FDataSize - offset - ZORBlobHeaderSize) ZORRaiseCorruptDatabase();
        offset += ZORBlobHeaderSize + size;
    }
    if (offset > FDataSize) ZORRaiseCorruptDatabase();
    return qint32(offset);
}

TZORBlobHeader TZORSmallBlobPage::ReadHeader(qint32 n) const {
    const qint32 offset = BlobHeader(n);
    if (n >= GetBlobCount() || offset + ZORBlobHeaderSize > FDataSize) ZORRaiseCorruptDatabase();
    TZORBlobHeader h = ParseHeader(LPage->GetPageData() + offset);
    if (h.DataSize < 0 || h.DataSize > FDataSize - offset - ZORBlobHeaderSize) ZORRaiseCorruptDatabase();
    return h;
}

template <class F>
qint32 TZORSmallBlobPage::WalkEntries(F Visit, qint32* At) const {
    const qint32 count = GetBlobCount();
    // One walk, each entry found from the one before (a walk per entry made filling a page
    // quadratic), with the checks of reading each header.
    const char* data = LPage->GetPageData();
    qint64 offset = 2;
    for (qint32 i = 0; i < count; ++i) {
        if (offset + ZORBlobHeaderSize > FDataSize) ZORRaiseCorruptDatabase();
        const TZORBlobHeader h = ParseHeader(data + offset);
        if (h.DataSize < 0 || h.DataSize > FDataSize - offset - ZORBlobHeaderSize) ZORRaiseCorruptDatabase();
        if (Visit(h)) {
            if (At) *At = qint32(offset);
            return i;
        }
        offset += ZORBlobHeaderSize + h.DataSize;
    }
    return -1;
}

quint16 TZORSmallBlobPage::GetNewBlobID() const {
    const qint32 count = GetBlobCount();
    // Mostly the entries hold the ids below their count, and the count itself is free: one walk
    // that looks for it spares marking every id in a 64K-bit table.
    if (quint32(count) != ZORLargeBlobItemNo &&
        !(FCountIdKnown
              ? FCountIdTaken
              : WalkEntries([count](const TZORBlobHeader& h) { return h.BlobID == quint16(count); }) >= 0))
        return quint16(count);
    std::bitset<65536> used;
    WalkEntries([&used](const TZORBlobHeader& h) {
        used.set(h.BlobID);
        return false;
    });
    quint32 candidate = quint32(count);
    while (candidate == ZORLargeBlobItemNo || used.test(quint16(candidate))) {
        if (candidate == ZORLargeBlobItemNo)
            throw EZORException(20172, QStringLiteral("Invalid blob field ID"));
        candidate = candidate == 65534 ? 0 : candidate + 1;
    }
    return quint16(candidate);
}

void TZORSmallBlobPage::AddBlob(const TZORDiskBLOBCache& BlobCache, TZORPageItemID& PageItemID) {
    const quint16 count = GetBlobCount();
    const qint32 offset = BlobHeader(count);
    const qint64 size = qint64(BlobCache.BlobData.size());
    if (offset + ZORBlobHeaderSize + size > FDataSize) ZORRaiseCorruptDatabase();
    TZORBlobHeader h;
    h.BlobID = GetNewBlobID();
    h.NumBlocks = BlobCache.NumBlocks;
    h.DataSize = size;
    h.UncompressedSize = BlobCache.UncompressedSize;
    // The offsets by id still hold after an append, with the new entry's added; taken only while
    // the memo vouches for them.
    std::vector<qint32> items;
    if (MemoVouches()) items = std::move(LPage->ItemsMemo().ItemAt);
    char* p = LPage->GetPageData() + offset;
    WriteHeader(p, h);
    if (size > 0) std::memcpy(p + ZORBlobHeaderSize, BlobCache.BlobData.data(), size_t(size));
    SetBlobCount(quint16(count + 1));
    FEnd = qint32(offset + ZORBlobHeaderSize + size);
    FLastAt = offset;
    FMaxBlobID = std::max(FMaxBlobID, qint32(h.BlobID));
    RememberItems();
    if (!items.empty() && LPage->ItemsMemo().ItemsEnd >= 0 && DenseItemNumbers(FMaxBlobID, count + 1)) {
        if (h.BlobID >= items.size()) items.resize(size_t(h.BlobID) + 1, -1);
        if (items[h.BlobID] < 0) items[h.BlobID] = offset;
        LPage->ItemsMemo().ItemAt = std::move(items);
    }
    PageItemID.PageNo = LPage->PageNo();
    PageItemID.PageItemNo = h.BlobID;
}

bool TZORSmallBlobPage::DeleteBlob(const TZORPageItemID& PageItemID, qint64& BlobSize) {
    TZORBlobHeader h;
    const qint32 start = FindEntry(PageItemID.PageItemNo, h);
    if (start < 0) return false;
    BlobSize = ZORBlobHeaderSize + h.DataSize;
    char* data = LPage->GetPageData();
    // Everything from the next entry to the end of the data area moves down.
    std::memmove(data + start, data + start + BlobSize, size_t(FDataSize - start - BlobSize));
    SetBlobCount(quint16(GetBlobCount() - 1));
    return true;
}

bool TZORSmallBlobPage::MemoVouches() const {
    const TZORPage::TItemsMemo& memo = LPage->ItemsMemo();
    return LPage->OwnBuffer() && FEnd >= 0 && memo.ItemsEnd == FEnd && memo.ItemCount == GetBlobCount();
}

const std::vector<qint32>* TZORSmallBlobPage::ItemIndex() const {
    if (!MemoVouches()) return nullptr;
    TZORPage::TItemsMemo& memo = LPage->ItemsMemo();
    const qint32 count = GetBlobCount();
    if (!memo.ItemAt.empty()) return &memo.ItemAt;
    if (!DenseItemNumbers(FMaxBlobID, count)) return nullptr;
    std::vector<qint32>& items = memo.ItemAt;
    items.assign(size_t(FMaxBlobID) + 1, -1);
    // The first entry of an id is the one a walk finds.
    qint64 offset = 2;
    bool sound = true;
    WalkEntries([&](const TZORBlobHeader& h) {
        if (h.BlobID >= items.size()) {
            sound = false;
            return true;
        }
        if (items[h.BlobID] < 0) items[h.BlobID] = qint32(offset);
        offset += ZORBlobHeaderSize + h.DataSize;
        return false;
    });
    if (!sound) {
        items.clear();
        return nullptr;
    }
    return &items;
}

qint32 TZORSmallBlobPage::FindEntry(quint16 Id, TZORBlobHeader& Header) const {
    if (const std::vector<qint32>* items = ItemIndex()) {
        const qint32 at = Id < items->size() ? (*items)[Id] : -1;
        if (at < 0) return -1;
        if (at >= 2 && at + ZORBlobHeaderSize <= FDataSize) {
            const TZORBlobHeader h = ParseHeader(LPage->GetPageData() + at);
            if (h.BlobID == Id && h.DataSize >= 0 && h.DataSize <= FDataSize - at - ZORBlobHeaderSize) {
                Header = h;
                return at;
            }
        }
        // The bytes no longer agree with what was learnt of them: the walk decides.
        LPage->ItemsMemo().ItemAt.clear();
    }
    qint32 at = -1;
    if (WalkEntries(
            [Id, &Header](const TZORBlobHeader& Entry) {
                Header = Entry;
                return Entry.BlobID == Id;
            },
            &at) < 0)
        return -1;
    return at;
}

bool TZORSmallBlobPage::ReadBlob(TZORDiskBLOBCache& BlobCache, const TZORPageItemID& PageItemID) const {
    // One walk finds the entry and where it starts; the walk checked its header against the page.
    TZORBlobHeader h;
    const qint32 at = FindEntry(PageItemID.PageItemNo, h);
    if (at < 0)
        return false;
    BlobCache.NumBlocks = h.NumBlocks;
    BlobCache.UncompressedSize = h.UncompressedSize;
    BlobCache.Modified = false;
    const char* p = LPage->GetPageData() + at + ZORBlobHeaderSize;
    BlobCache.BlobData.assign(p, p + h.DataSize);
    return true;
}

bool TZORSmallBlobPage::ReadPlainValue(const TZORPageItemID& PageItemID, TZORBytesSink Sink) const {
    TZORBlobHeader h;
    const qint32 at = FindEntry(PageItemID.PageItemNo, h);
    if (at < 0) {
        Sink(nullptr, 0);
        return true;
    }
    if (h.UncompressedSize < 0 || h.UncompressedSize > h.DataSize) return false;
    const char* p = LPage->GetPageData() + at + ZORBlobHeaderSize;
    Sink(h.UncompressedSize > 0 ? p : nullptr, h.UncompressedSize);
    return true;
}

// ---- TZORDiskBlobManager ------------------------------------------------------------------------

TZORDiskBlobManager::TZORDiskBlobManager(TZORPageManager* PageManager, TZORBaseFieldManager* FieldManager,
                                         TZORBaseRecordManager* RecordManager)
    : LPageManager(PageManager),
      LFieldManager(FieldManager),
      LRecordManager(RecordManager),
      FIndexStore(std::make_unique<TZORBTreePageManagerStore>(PageManager)),
      FBlobPageIndex(std::make_unique<TZORBTreeBlobPageIndex>(FIndexStore.get())) {
    // Room for every spare entry now, so that letting one go never allocates (nor fails).
    FSpareBlobCaches.reserve(MaxSpareBlobCaches);
}

TZORDiskBlobManager::~TZORDiskBlobManager() = default;

void TZORDiskBlobManager::CheckCacheReleased() const {
    if (!FBlobCacheList.empty()) throw EZORException(20150, QStringLiteral("Blob cache not released"));
}

qint32 TZORDiskBlobManager::PageDataSize() const {
    return LPageManager->PageDataSize();
}

bool TZORDiskBlobManager::IsSmallBlob(qint64 DataSize) const {
    return DataSize + 24 < qint64(PageDataSize());
}

qint32 TZORDiskBlobManager::ExpectedPageCount(qint64 DataSize) const {
    const qint64 first = PageDataSize() - LargeDataOffset;
    if (DataSize <= first) return 1;
    const qint64 rest = DataSize - first;
    const qint64 pages = 1 + (rest + PageDataSize() - 1) / PageDataSize();
    return pages > std::numeric_limits<qint32>::max() ? -1 : qint32(pages);
}

TZORPage* TZORDiskBlobManager::PinBlobPage(qint32 SessionID, qint32 PageNo) {
    // A page number read from a record or a page list names a page of the file, never its first;
    // one beyond the end fails in the read.
    if (PageNo < 1) ZORRaiseCorruptDatabase();
    return LPageManager->GetPage(SessionID, PageNo, pgtTableBlob);
}

// ---- slots and cache entries --------------------------------------------------------------------

const TZORFieldDef* TZORDiskBlobManager::BlobField(qint32 FieldNo) const {
    const TZORFieldDefs& defs = LFieldManager->FieldDefs();
    if (FieldNo < 0 || FieldNo >= defs.GetCount() || !IsBLOBFieldType(defs.ReadDef(FieldNo)->BaseFieldType()))
        throw EZORException(10000, QStringLiteral("Invalid field number - FieldNo = %d, FieldCount = %d"),
                            {FieldNo, defs.GetCount()});
    return defs.GetDef(FieldNo);
}

TZORPageItemID TZORDiskBlobManager::GetBlobReference(const char* RecordBuffer, qint32 FieldNo) const {
    return ReferenceOf(RecordBuffer, BlobField(FieldNo));
}

void TZORDiskBlobManager::SetBlobReference(char* RecordBuffer, qint32 FieldNo, const TZORPageItemID& Reference) const {
    SetReferenceOf(RecordBuffer, BlobField(FieldNo), Reference);
}

TZORDiskBLOBCache* TZORDiskBlobManager::GetBlobCache(const char* RecordBuffer, qint32 FieldNo) const {
    return CacheOf(RecordBuffer, BlobField(FieldNo));
}

TZORPageItemID TZORDiskBlobManager::ReferenceOf(const char* RecordBuffer, const TZORFieldDef* Field) {
    const char* p = RecordBuffer + Field->MemoryOffset();
    TZORPageItemID id;
    id.PageNo = qFromLittleEndian<qint32>(p);
    id.PageItemNo = qFromLittleEndian<quint16>(p + 4);
    return id;
}

void TZORDiskBlobManager::SetReferenceOf(char* RecordBuffer, const TZORFieldDef* Field,
                                         const TZORPageItemID& Reference) {
    char* p = RecordBuffer + Field->MemoryOffset();
    qToLittleEndian<qint32>(Reference.PageNo, p);
    qToLittleEndian<quint16>(Reference.PageItemNo, p + 4);
}

quint32 TZORDiskBlobManager::HandleOf(const char* RecordBuffer, const TZORFieldDef* Field) {
    if (Field->MemoryDataSize() < 10) return 0;
    return qFromLittleEndian<quint32>(RecordBuffer + Field->MemoryOffset() + 6);
}

void TZORDiskBlobManager::SetHandleOf(char* RecordBuffer, const TZORFieldDef* Field, quint32 Handle) {
    if (Field->MemoryDataSize() < 10) return;
    qToLittleEndian<quint32>(Handle, RecordBuffer + Field->MemoryOffset() + 6);
}

TZORDiskBLOBCache* TZORDiskBlobManager::CacheOf(const char* RecordBuffer, const TZORFieldDef* Field) const {
    const quint32 handle = HandleOf(RecordBuffer, Field);
    if (handle == 0) return nullptr;
    auto it = FBlobCacheList.find(handle);
    return it == FBlobCacheList.end() ? nullptr : it->second.get();
}

TZORDiskBLOBCache& TZORDiskBlobManager::CreateBlobCache(char* RecordBuffer, const TZORFieldDef* Field) {
    // Handles are not used again while any other is alive, so an old copy of a record buffer
    // never names a newer entry.
    do {
        ++FLastHandle;
    } while (FLastHandle == 0 || FBlobCacheList.count(FLastHandle));
    TZORDiskBLOBCache* entry;
    if (FSpareBlobCaches.empty()) {
        auto fresh = std::make_unique<TZORDiskBLOBCache>();
        entry = fresh.get();
        FBlobCacheList.emplace(FLastHandle, std::move(fresh));
    } else {
        // A spare entry comes with the list's own node, so taking it allocates nothing.
        TBlobCacheList::node_type node = std::move(FSpareBlobCaches.back());
        FSpareBlobCaches.pop_back();
        node.key() = FLastHandle;
        entry = node.mapped().get();
        FBlobCacheList.insert(std::move(node));
    }
    SetHandleOf(RecordBuffer, Field, FLastHandle);
    return *entry;
}

void TZORDiskBlobManager::FreeBlobCache(char* RecordBuffer, const TZORFieldDef* Field, bool ForceClear) {
    const quint32 handle = HandleOf(RecordBuffer, Field);
    if (handle == 0) return;
    auto it = FBlobCacheList.find(handle);
    if (it == FBlobCacheList.end()) return;
    if (it->second->Modified && !ForceClear) return;
    TBlobCacheList::node_type node = FBlobCacheList.extract(it);
    SetHandleOf(RecordBuffer, Field, 0);
    // Only small values' memory is kept: a large one would stay allocated for as long as the table
    // is open.
    TZORDiskBLOBCache& entry = *node.mapped();
    if (FSpareBlobCaches.size() < MaxSpareBlobCaches && entry.BlobData.capacity() <= MaxSpareBlobBytes) {
        entry.NumBlocks = 0;
        entry.UncompressedSize = 0;
        entry.Modified = false;
        entry.BlobData.clear();
        FSpareBlobCaches.push_back(std::move(node));
    }
}

void TZORDiskBlobManager::ClearBlobInRecordBuffer(char* RecordBuffer, qint32 FieldNo, bool ForceClear) {
    if (!RecordBuffer) return;
    const TZORFieldDef* field = BlobField(FieldNo);
    if (CacheOf(RecordBuffer, field)) FreeBlobCache(RecordBuffer, field, ForceClear);
}

// ---- record-buffer operations -------------------------------------------------------------------

void TZORDiskBlobManager::ReadBlob(qint32 SessionID, char* RecordBuffer, qint32 FieldNo) {
    const TZORFieldDef* field = BlobField(FieldNo);
    if (CacheOf(RecordBuffer, field)) return;
    const TZORPageItemID ref = ReferenceOf(RecordBuffer, field);
    if (!PointsToValue(ref)) return;
    TZORDiskBLOBCache& cache = CreateBlobCache(RecordBuffer, field);
    {
        const auto cleanUp = ZOROnThrow([&] { FreeBlobCache(RecordBuffer, field, true); });
        InternalReadBlob(SessionID, cache, ref);
    }
}

void TZORDiskBlobManager::WriteBlob(qint32 SessionID, char* RecordBuffer, qint32 FieldNo) {
    WriteBlob(SessionID, RecordBuffer, FieldNo, nullptr);
}

void TZORDiskBlobManager::WriteBlob(qint32 SessionID, char* RecordBuffer, qint32 FieldNo,
                                    std::vector<TZORBlobWrite>* Writes) {
    const TZORFieldDef* field = BlobField(FieldNo);
    TZORDiskBLOBCache* cache = CacheOf(RecordBuffer, field);
    if (!cache || !cache->Modified) return;
    TZORBlobWrite write;
    write.FieldNo = FieldNo;
    write.OldReference = ReferenceOf(RecordBuffer, field);
    TZORPageItemID ref = write.OldReference;
    if (PointsToValue(ref)) {
        if (Writes) {
            ref.PageNo = -1;
            ref.PageItemNo = ZORLargeBlobItemNo;
        } else {
            InternalDeleteBlob(SessionID, ref);
        }
    }
    if (cache->UncompressedSize > 0) InternalWriteBlob(SessionID, *cache, ref);
    write.NewReference = ref;
    if (Writes) Writes->push_back(write);
    SetReferenceOf(RecordBuffer, field, ref);
    cache->Modified = false;
    FreeBlobCache(RecordBuffer, field, false);
}

void TZORDiskBlobManager::WriteBlobs(qint32 SessionID, char* RecordBuffer) {
    const TZORFieldDefs& defs = LFieldManager->FieldDefs();
    for (qint32 i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBFieldType(defs.ReadDef(i)->BaseFieldType())) WriteBlob(SessionID, RecordBuffer, i, nullptr);
}

void TZORDiskBlobManager::WriteBlobs(qint32 SessionID, char* RecordBuffer, std::vector<TZORBlobWrite>& Writes) {
    const TZORFieldDefs& defs = LFieldManager->FieldDefs();
    {
        const auto cleanUp = ZOROnThrow([&] {
            // The values written before the failure would stay behind with nothing referring to them.
            try {
                UndoWriteBlobs(SessionID, RecordBuffer, Writes);
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
            Writes.clear();
        });
        for (qint32 i = 0; i < defs.GetCount(); ++i)
            if (IsBLOBFieldType(defs.ReadDef(i)->BaseFieldType())) WriteBlob(SessionID, RecordBuffer, i, &Writes);
    }
}

void TZORDiskBlobManager::FinishWriteBlobs(qint32 SessionID, const std::vector<TZORBlobWrite>& Writes) {
    for (const TZORBlobWrite& w : Writes) {
        TZORPageItemID old = w.OldReference;
        if (PointsToValue(old)) InternalDeleteBlob(SessionID, old);
    }
}

void TZORDiskBlobManager::UndoWriteBlobs(qint32 SessionID, char* RecordBuffer,
                                         const std::vector<TZORBlobWrite>& Writes) {
    for (const TZORBlobWrite& w : Writes) {
        TZORPageItemID written = w.NewReference;
        if (PointsToValue(written)) InternalDeleteBlob(SessionID, written);
        SetBlobReference(RecordBuffer, w.FieldNo, w.OldReference);
    }
}

void TZORDiskBlobManager::DeleteBlob(qint32 SessionID, char* RecordBuffer, qint32 FieldNo) {
    if (CheckNullFlag(FieldNo, RecordBuffer)) return;
    TZORPageItemID ref = GetBlobReference(RecordBuffer, FieldNo);
    if (PointsToValue(ref)) InternalDeleteBlob(SessionID, ref);
    if (TZORDiskBLOBCache* cache = GetBlobCache(RecordBuffer, FieldNo)) cache->Modified = false;
}

void TZORDiskBlobManager::DeleteBlobs(qint32 SessionID, char* RecordBuffer) {
    const TZORFieldDefs& defs = LFieldManager->FieldDefs();
    for (qint32 i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBFieldType(defs.ReadDef(i)->BaseFieldType())) DeleteBlob(SessionID, RecordBuffer, i);
}

void TZORDiskBlobManager::CopyBlobFromStreamToRecordBuffer(char* RecordBuffer, qint32 FieldNo, TZORStream* Stream) {
    if (!Stream->Modified()) return;
    auto* blob = StreamAs<TZORCompressedBLOBStream>(Stream);
    if (!blob) throw EZORException(20161, QStringLiteral("Pointer is nil"));
    const TZORFieldDef* field = BlobField(FieldNo);
    // The block still held in memory goes out first: a failure leaves the record with the value
    // it had, never with a new one whose last block is missing.
    TZORStream* data = blob->CompressedStream();
    FreeBlobCache(RecordBuffer, field, true);
    TZORDiskBLOBCache& cache = CreateBlobCache(RecordBuffer, field);
    cache.NumBlocks = qint32(blob->BLOBDescriptor().NumBlocks);
    cache.UncompressedSize = blob->BLOBDescriptor().UncompressedSize;
    cache.Modified = true;
    const qint64 size = data->GetSize();
    if (size > 0) {
        cache.BlobData.resize(size_t(size));
        // A value small enough to be held in memory is copied from there, without moving the
        // stream to and fro.
        auto* temporary = StreamAs<TZORTemporaryStream>(data);
        TZORMemoryStream* memory = temporary && temporary->InMemory() ? temporary->MemoryStream() : nullptr;
        if (memory && memory->Buffer() && memory->GetSize() == size) {
            std::memcpy(cache.BlobData.data(), memory->Buffer(), size_t(size));
        } else {
            const qint64 kept = data->GetPosition();
            SetStreamPosition(data, 20161, 0);
            LoadDataFromStream(cache.BlobData.data(), size, data, 20161);
            SetStreamPosition(data, 20161, kept);
        }
    }
    SetNullFlag(blob->GetSize() == 0, FieldNo, RecordBuffer);
}

void TZORDiskBlobManager::CopyBlobFromRecordBufferToStream(qint32 SessionID, char* RecordBuffer, qint32 FieldNo,
                                                           TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                                           TZORStream* Stream) {
    if (CheckNullFlag(FieldNo, RecordBuffer)) {
        BLOBDescriptor.NumBlocks = 0;
        BLOBDescriptor.UncompressedSize = 0;
        return;
    }
    if (!GetBlobCache(RecordBuffer, FieldNo)) ReadBlob(SessionID, RecordBuffer, FieldNo);
    const TZORDiskBLOBCache* cache = GetBlobCache(RecordBuffer, FieldNo);
    if (!cache) throw EZORException(20162, QStringLiteral("Cannot read BLOB field value"));
    if (!cache->BlobData.empty()) {
        const qint64 size = qint64(cache->BlobData.size());
        // The cache entry holds the value in memory already: a second copy there costs less than
        // a temporary file written and read back for every value past the stream's limit. Writes
        // beyond the value still move the stream into a file.
        auto* temporary = dynamic_cast<TZORTemporaryStream*>(Stream);
        if (temporary && temporary->InMemory())
            temporary->KeepInMemoryUpTo(temporary->GetSize() + size);
        SaveDataToStream(cache->BlobData.data(), size, Stream, 20161);
    }
    BLOBDescriptor.NumBlocks = cache->NumBlocks;
    BLOBDescriptor.UncompressedSize = cache->UncompressedSize;
    BLOBDescriptor.CompressedSize = qint64(cache->BlobData.size());
}

void TZORDiskBlobManager::PeekBlobInRecordBuffer(qint32 SessionID, char* RecordBuffer, qint32 FieldNo,
                                                 TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                                 const char*& Data) {
    if (!GetBlobCache(RecordBuffer, FieldNo)) ReadBlob(SessionID, RecordBuffer, FieldNo);
    const TZORDiskBLOBCache* cache = GetBlobCache(RecordBuffer, FieldNo);
    if (!cache) throw EZORException(20162, QStringLiteral("Cannot read BLOB field value"));
    BLOBDescriptor.NumBlocks = cache->NumBlocks;
    BLOBDescriptor.UncompressedSize = cache->UncompressedSize;
    BLOBDescriptor.CompressedSize = qint64(cache->BlobData.size());
    Data = cache->BlobData.empty() ? nullptr : cache->BlobData.data();
}

bool TZORDiskBlobManager::ReadSmallPlainValue(qint32 SessionID, const char* RecordBuffer, qint32 FieldNo,
                                              TZORBytesSink Sink) {
    const TZORFieldDef* field = BlobField(FieldNo);
    if (CacheOf(RecordBuffer, field)) return false;
    const TZORPageItemID ref = ReferenceOf(RecordBuffer, field);
    if (!PointsToValue(ref) || ref.PageItemNo == ZORLargeBlobItemNo || ref.PageItemNo == ZORUncertainBlobItemNo)
        return false;
    TZORPageHolder page(PinBlobPage(SessionID, ref.PageNo));
    return TZORSmallBlobPage(page.get()).ReadPlainValue(ref, Sink);
}

void TZORDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(qint32 SessionID, char* RecordBuffer, qint32 FieldNo,
                                                            TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                                            const char*& pBlobData) {
    BLOBDescriptor = {};
    pBlobData = nullptr;
    if (CheckNullFlag(FieldNo, RecordBuffer)) return;
    ReadBlob(SessionID, RecordBuffer, FieldNo);
    const TZORDiskBLOBCache* cache = GetBlobCache(RecordBuffer, FieldNo);
    if (!cache) throw EZORException(20291, QStringLiteral("Cannot read BLOB field value"));
    BLOBDescriptor.NumBlocks = cache->NumBlocks;
    BLOBDescriptor.UncompressedSize = cache->UncompressedSize;
    BLOBDescriptor.CompressedSize = qint64(cache->BlobData.size());
    pBlobData = cache->BlobData.empty() ? nullptr : cache->BlobData.data();
}

void TZORDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(qint32, char* RecordBuffer, qint32 FieldNo,
                                                            const TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                                            const char* pBlobData) {
    if (BLOBDescriptor.CompressedSize < 0 || (BLOBDescriptor.CompressedSize > 0 && !pBlobData))
        throw EZORException(20161, QStringLiteral("Pointer is nil"));
    const TZORFieldDef* field = BlobField(FieldNo);
    FreeBlobCache(RecordBuffer, field, true);
    TZORDiskBLOBCache& cache = CreateBlobCache(RecordBuffer, field);
    cache.NumBlocks = BLOBDescriptor.NumBlocks;
    cache.UncompressedSize = BLOBDescriptor.UncompressedSize;
    cache.Modified = true;
    if (BLOBDescriptor.CompressedSize > 0)
        cache.BlobData.assign(pBlobData, pBlobData + BLOBDescriptor.CompressedSize);
    SetNullFlag(BLOBDescriptor.CompressedSize == 0, FieldNo, RecordBuffer);
}

// ---- table level --------------------------------------------------------------------------------

void TZORDiskBlobManager::CreateBlobPageIndex(qint32 SessionID) {
    FBlobPageIndex->CreateIndex(SessionID);
}

void TZORDiskBlobManager::LoadMetadata(TZORStream* Stream) {
    qint32 root = -1;
    LoadDataFromStream(&root, 4, Stream, 20296);
    root = qFromLittleEndian(root);
    if (root < -1 || (root >= 0 && root >= LPageManager->GetPageCount())) ZORRaiseCorruptDatabase();
    FBlobPageIndex->OpenIndex(root);
}

void TZORDiskBlobManager::SaveMetadata(TZORStream* Stream) const {
    const qint32 root = qToLittleEndian(FBlobPageIndex->RootPageNo());
    SaveDataToStream(&root, 4, Stream, 20297);
}

void TZORDiskBlobManager::Empty(qint32 SessionID) {
    if (!LFieldManager->BlobFieldsPresent()) return;
    std::vector<char> buffer(size_t(LFieldManager->MemoryRecordBufferSize()), 0);
    TZORNavigationInfo info;
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    info.IndexID = -1;
    info.RecordBuffer = buffer.data();
    for (;;) {
        LRecordManager->GetRecordBuffer(SessionID, info);
        if (info.GetRecordResult != grrOK) break;
        DeleteBlobs(SessionID, buffer.data());
    }
    if (FBlobPageIndex->RootPageNo() != -1) FBlobPageIndex->EmptyIndex(SessionID);
}

void TZORDiskBlobManager::Delete(qint32 SessionID) {
    if (!LFieldManager->BlobFieldsPresent()) return;
    Empty(SessionID);
    if (FBlobPageIndex->RootPageNo() != -1) FBlobPageIndex->DropIndex(SessionID);
}

// ---- stored values ------------------------------------------------------------------------------

void TZORDiskBlobManager::InternalWriteBlob(qint32 SessionID, const TZORDiskBLOBCache& BlobCache,
                                            TZORPageItemID& Reference) {
    if (IsSmallBlob(qint64(BlobCache.BlobData.size())))
        InternalWriteSmallBlob(SessionID, BlobCache, Reference);
    else
        InternalWriteLargeBlob(SessionID, BlobCache, Reference);
}

void TZORDiskBlobManager::InternalWriteSmallBlob(qint32 SessionID, const TZORDiskBLOBCache& BlobCache,
                                                 TZORPageItemID& Reference) {
    const qint32 entrySize = qint32(BlobCache.BlobData.size()) + ZORBlobHeaderSize;
    qint32 pageNo = -1;
    TZORPageHolder page;
    bool fresh = false;
    TZORKeyPath found;
    // The leaf with the page found stays pinned from the search to the write of its new size.
    TZORIndexPageHolder foundLeaf;
    if (FBlobPageIndex->FindPageForNewBlob(SessionID, entrySize, pageNo, found, foundLeaf)) {
        page.Reset(PinBlobPage(SessionID, pageNo));
    } else {
        page.Reset(LPageManager->AddPage(SessionID, pgtTableBlob));
        pageNo = page->PageNo();
        fresh = true;
    }
    TZORSmallBlobPage view(page.get());
    const qint32 freeAt = view.BlobHeader(view.GetBlobCount());
    if (qint64(freeAt) + entrySize > PageDataSize())
        throw EZORException(20290,
                            QStringLiteral("Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, "
                                           "BlobSize=%d, PageDataSize=%d, SizeInBlobPageIndex=%d"),
                            {int(view.GetBlobCount()), freeAt, entrySize, PageDataSize(),
                             FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, pageNo)});
    TZORPageItemID id;
    view.AddBlob(BlobCache, id);
    {
        const auto cleanUp = ZOROnThrow([&] {
            // The entry the index does not count would never be found room for, nor freed.
            qint64 size = 0;
            view.DeleteBlob(id, size);
            if (fresh) LPageManager->RemovePage(SessionID, pageNo);
        });
        if (fresh || !FBlobPageIndex->TryAddBlobAt(SessionID, entrySize, pageNo, found, &foundLeaf)) {
            foundLeaf.Reset();
            FBlobPageIndex->AddBlob(SessionID, entrySize, pageNo);
        }
    }
    Reference = id;
}

void TZORDiskBlobManager::InternalWriteLargeBlob(qint32 SessionID, const TZORDiskBLOBCache& BlobCache,
                                                 TZORPageItemID& Reference) {
    const qint32 pds = PageDataSize();
    const qint64 dataSize = qint64(BlobCache.BlobData.size());
    TZORBlobHeader header;
    header.NumBlocks = BlobCache.NumBlocks;
    header.DataSize = dataSize;
    header.UncompressedSize = BlobCache.UncompressedSize;

    std::vector<qint32> dataPages;
    // Pages of this value, so that a failure part-way gives them all back.
    std::vector<qint32> added;
    {
        const auto cleanUp = ZOROnThrow([&] {
            for (qint32 p : added) {
                try {
                    LPageManager->RemovePage(SessionID, p);
                } catch (const std::exception&) {
                    // Clean-up only: it must not hide the outcome already on its way to the caller.
                }
            }
        });
        TZORPageHolder first(LPageManager->AddPage(SessionID, pgtTableBlob));
        added.push_back(first->PageNo());
        WriteHeader(first->GetPageData(), header);
        dataPages.push_back(first->PageNo());

        // The data, from offset 32 of the first page.
        TZORPageHolder last;
        qint64 written = 0;
        qint32 offset = LargeDataOffset;
        TZORPage* current = first.get();
        for (;;) {
            const qint64 n = std::min<qint64>(dataSize - written, pds - offset);
            if (n > 0) std::memcpy(current->GetPageData() + offset, BlobCache.BlobData.data() + written, size_t(n));
            written += n;
            offset += qint32(n);
            if (written >= dataSize) break;
            last.Reset(LPageManager->AddPage(SessionID, pgtTableBlob));
            added.push_back(last->PageNo());
            dataPages.push_back(last->PageNo());
            current = last.get();
            offset = 0;
        }

        // The page list, right after the data or on a page of its own when the last is full.
        TZORPageHolder list;
        TZORPage* listPage = current;
        if (offset == pds) {
            list.Reset(LPageManager->AddPage(SessionID, pgtTableBlob));
            added.push_back(list->PageNo());
            listPage = list.get();
            offset = 0;
        }
        TLink link;
        link.FirstListPageNo = listPage->PageNo();
        link.ListOffset = quint16(offset);
        link.ListCount = qint32(dataPages.size());
        size_t next = 0;
        TZORPageHolder more;
        for (;;) {
            const qint32 room = (pds - offset) / 4;
            for (qint32 k = 0; k < room && next < dataPages.size(); ++k, ++next, offset += 4)
                qToLittleEndian<qint32>(dataPages[next], listPage->GetPageData() + offset);
            listPage->SetIsDirty(true);
            if (next >= dataPages.size()) break;
            TZORPage* fresh = LPageManager->AddPage(SessionID, pgtTableBlob);
            added.push_back(fresh->PageNo());
            listPage->GetPageHeader()->NextPageNo = fresh->PageNo();
            more.Reset(fresh);
            listPage = fresh;
            offset = 0;
        }

        char* l = first->GetPageData() + ZORBlobHeaderSize;
        qToLittleEndian<qint32>(link.FirstListPageNo, l);
        qToLittleEndian<quint16>(link.ListOffset, l + 4);
        qToLittleEndian<qint32>(link.ListCount, l + 6);
        first->SetIsDirty(true);
    }
    Reference.PageNo = dataPages.front();
    Reference.PageItemNo = ZORLargeBlobItemNo;
}

void TZORDiskBlobManager::ReadLargeHead(qint32 SessionID, qint32 FirstPageNo, TZORBlobHeader& Header, TLink& Link) {
    TZORPageHolder first(PinBlobPage(SessionID, FirstPageNo));
    const char* p = first->GetPageData();
    Header = ParseHeader(p);
    Link.FirstListPageNo = qFromLittleEndian<qint32>(p + ZORBlobHeaderSize);
    Link.ListOffset = qFromLittleEndian<quint16>(p + ZORBlobHeaderSize + 4);
    Link.ListCount = qFromLittleEndian<qint32>(p + ZORBlobHeaderSize + 6);
    // The list must name exactly the pages the data needs, and lie inside the file and the page.
    if (Header.DataSize < 0 || Link.ListCount < 1 || Link.ListCount != ExpectedPageCount(Header.DataSize) ||
        Link.ListOffset > PageDataSize() || Link.FirstListPageNo < 1)
        ZORRaiseCorruptDatabase();
}

std::vector<qint32> TZORDiskBlobManager::ReadBlobDataPageList(qint32 SessionID, const TLink& Link,
                                                              std::vector<qint32>* ListPages) {
    std::vector<qint32> pages;
    pages.reserve(size_t(Link.ListCount));
    qint32 pageNo = Link.FirstListPageNo;
    qint32 offset = Link.ListOffset;
    // A chain longer than the entries it must hold loops back on itself.
    for (qint32 hops = 0; qint32(pages.size()) < Link.ListCount; ++hops) {
        if (hops > Link.ListCount) ZORRaiseCorruptDatabase();
        TZORPageHolder page(PinBlobPage(SessionID, pageNo));
        if (ListPages) ListPages->push_back(pageNo);
        const qint32 room = (PageDataSize() - offset) / 4;
        for (qint32 k = 0; k < room && qint32(pages.size()) < Link.ListCount; ++k, offset += 4) {
            const qint32 n = qFromLittleEndian<qint32>(page->GetPageData() + offset);
            if (n < 1) ZORRaiseCorruptDatabase();
            pages.push_back(n);
        }
        if (qint32(pages.size()) < Link.ListCount) pageNo = page->GetPageHeader()->NextPageNo;
        offset = 0;
    }
    return pages;
}

void TZORDiskBlobManager::InternalReadLargeBlob(qint32 SessionID, TZORDiskBLOBCache& BlobCache,
                                                const TZORPageItemID& Reference) {
    TZORBlobHeader header;
    TLink link;
    ReadLargeHead(SessionID, Reference.PageNo, header, link);
    const std::vector<qint32> pages = ReadBlobDataPageList(SessionID, link, nullptr);
    if (pages.front() != Reference.PageNo) ZORRaiseCorruptDatabase();
    BlobCache.NumBlocks = header.NumBlocks;
    BlobCache.UncompressedSize = header.UncompressedSize;
    BlobCache.Modified = false;
    BlobCache.BlobData.assign(size_t(header.DataSize), 0);
    auto* disk = dynamic_cast<TZORDiskPageManager*>(LPageManager);
    const qint32 pds = PageDataSize();
    qint64 done = 0;
    for (size_t i = 0; i < pages.size() && done < header.DataSize;) {
        // Pages that follow each other in the file are read together, straight into the value,
        // when none of them is held in memory; a page at a time through the cache otherwise.
        size_t end = i + 1;
        while (end < pages.size() && end - i < MaxRunPages && pages[end] == pages[end - 1] + 1) ++end;
        const qint32 from = i == 0 ? LargeDataOffset : 0;
        const qint64 n = std::min<qint64>(header.DataSize - done, qint64(end - i) * pds - from);
        if (disk && pages[i] >= 1 &&
            disk->ReadPageDataRun(SessionID, pages[i], from, BlobCache.BlobData.data() + done, n, pgtTableBlob)) {
            done += n;
            i = end;
            continue;
        }
        for (; i < end && done < header.DataSize; ++i) {
            TZORPageHolder page(PinBlobPage(SessionID, pages[i]));
            const qint32 at = i == 0 ? LargeDataOffset : 0;
            const qint64 part = std::min<qint64>(header.DataSize - done, pds - at);
            std::memcpy(BlobCache.BlobData.data() + done, page->GetPageData() + at, size_t(part));
            done += part;
        }
        i = end;
    }
}

void TZORDiskBlobManager::InternalReadSmallBlob(qint32 SessionID, TZORDiskBLOBCache& BlobCache,
                                                const TZORPageItemID& Reference) {
    TZORPageHolder page(PinBlobPage(SessionID, Reference.PageNo));
    TZORSmallBlobPage(page.get()).ReadBlob(BlobCache, Reference);
}

bool TZORDiskBlobManager::IsProbablyLargeBlob(qint32 SessionID, const TZORPageItemID& Reference) {
    try {
        TZORBlobHeader header;
        TLink link;
        ReadLargeHead(SessionID, Reference.PageNo, header, link);
        const qint64 pds = PageDataSize();
        return (qint64(link.ListCount) - 2) * pds < header.DataSize && header.DataSize < qint64(link.ListCount) * pds;
    } catch (const std::exception&) {
        return false;
    }
}

void TZORDiskBlobManager::InternalReadBlob(qint32 SessionID, TZORDiskBLOBCache& BlobCache,
                                           const TZORPageItemID& Reference) {
    if (Reference.PageItemNo == ZORLargeBlobItemNo) {
        InternalReadLargeBlob(SessionID, BlobCache, Reference);
    } else if (Reference.PageItemNo != ZORUncertainBlobItemNo) {
        InternalReadSmallBlob(SessionID, BlobCache, Reference);
    } else if (IsProbablyLargeBlob(SessionID, Reference)) {
        try {
            InternalReadLargeBlob(SessionID, BlobCache, Reference);
        } catch (const EZORException&) {
            InternalReadSmallBlob(SessionID, BlobCache, Reference);
        }
    } else {
        try {
            InternalReadSmallBlob(SessionID, BlobCache, Reference);
        } catch (const EZORException&) {
            InternalReadLargeBlob(SessionID, BlobCache, Reference);
        }
    }
}

void TZORDiskBlobManager::InternalDeleteSmallBlob(qint32 SessionID, const TZORPageItemID& Reference) {
    qint64 size = 0;
    {
        TZORPageHolder page(PinBlobPage(SessionID, Reference.PageNo));
        TZORSmallBlobPage view(page.get());
        if (!view.DeleteBlob(Reference, size)) throw EZORException(20171, QStringLiteral("Cannot find blob field"));
        if (view.GetBlobCount() == 0) LPageManager->RemovePage(SessionID, Reference.PageNo);
    }
    FBlobPageIndex->DeleteBlob(SessionID, qint32(size), Reference.PageNo);
}

void TZORDiskBlobManager::InternalDeleteLargeBlob(qint32 SessionID, const TZORPageItemID& Reference) {
    TZORBlobHeader header;
    TLink link;
    ReadLargeHead(SessionID, Reference.PageNo, header, link);
    std::vector<qint32> listPages;
    const std::vector<qint32> dataPages = ReadBlobDataPageList(SessionID, link, &listPages);
    std::set<qint32> removed;
    for (qint32 p : dataPages)
        if (removed.insert(p).second) LPageManager->RemovePage(SessionID, p);
    for (qint32 p : listPages)
        if (removed.insert(p).second) LPageManager->RemovePage(SessionID, p);
}

void TZORDiskBlobManager::InternalDeleteBlob(qint32 SessionID, TZORPageItemID& Reference) {
    if (Reference.PageItemNo == ZORLargeBlobItemNo) {
        InternalDeleteLargeBlob(SessionID, Reference);
    } else if (Reference.PageItemNo != ZORUncertainBlobItemNo) {
        InternalDeleteSmallBlob(SessionID, Reference);
    } else if (IsProbablyLargeBlob(SessionID, Reference)) {
        try {
            InternalDeleteLargeBlob(SessionID, Reference);
        } catch (const EZORException&) {
            InternalDeleteSmallBlob(SessionID, Reference);
        }
    } else {
        try {
            InternalDeleteSmallBlob(SessionID, Reference);
        } catch (const EZORException&) {
            InternalDeleteLargeBlob(SessionID, Reference);
        }
    }
    Reference.PageNo = -1;
    Reference.PageItemNo = ZORLargeBlobItemNo;
}
