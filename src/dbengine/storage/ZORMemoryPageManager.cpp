/*
 * Serves pages out of blocks of engine memory instead of a file. Adding a page picks a free number
 * from a bitmap, makes sure a block exists for it and points the page's buffer at that block;
 * reading points a page at its block again, and writing copies only when the page owns a separate
 * buffer. A page number is the index into both the bitmap and the block table, so the table has to
 * cover each number the bitmap covers. Loading checks a stream image before it replaces the
 * current contents.
 */
#include "dbengine/storage/ZORMemoryPageManager.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace {

const QString NotReleasedMsg = QStringLiteral("Page allocation not released");

}  // namespace

// With a header size of 0 the shared page code skips its header work, such as stamping the type in
// AddPage and checking it in GetPage.
TZORMemoryPageManager::TZORMemoryPageManager() {
    FPageSize = MemoryPageSize;
    FPageHeaderSize = 0;
    FPageDataSize = MemoryPageSize;
    FPageCount = 0;
}

TZORMemoryPageManager::~TZORMemoryPageManager() {
    // Pages still cached point into the blocks; they go first, with the base's lists.
    for (auto& s : FSessions) {
        for (qint32 i = 0; i < s->DirtyPages.Count(); ++i) delete s->DirtyPages.PageAt(i);
        s->DirtyPages.Clear();
    }
    for (qint32 i = 0; i < FSharedPages.Count(); ++i) delete FSharedPages.PageAt(i);
    FSharedPages.Clear();
    FreeBlocks();
}

void TZORMemoryPageManager::FreeBlocks() {
    for (char*& block : FDataPtrs) {
        try {
            MemoryManager().FreeAndNillMem(block);
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }
    FDataPtrs.clear();
}

void TZORMemoryPageManager::GrowBlocks(qint32 Count) {
    // Reserving first means push_back needs no memory of its own, so a block just allocated cannot
    // be lost. Blocks made before a failed allocation stay owned by the table.
    FDataPtrs.reserve(size_t(Count));
    while (qint32(FDataPtrs.size()) < Count)
        FDataPtrs.push_back(static_cast<char*>(MemoryManager().AllocMem(FPageSize)));
}

bool TZORMemoryPageManager::IsPageAllocated(qint32 PageNo) const {
    return PageNo >= 0 && PageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(PageNo);
}

void TZORMemoryPageManager::InternalAddPage(TZORPage* Page) {
    qint32 pageNo = 0;
    if (FAllocatedPageMap.Size() == 0 || !FAllocatedPageMap.FindBit(false, pageNo)) {
        // With no free bit the next number follows the highest one. At a step of 50 the first page
        // gets 0 and the map grows to 50 numbers; once 0 to 49 are in use, the next is 50 and the
        // map grows to 100.
        pageNo = FAllocatedPageCount > 0 ? FLastAllocatedPageNo + 1 : 0;
        if (pageNo >= FAllocatedPageCount) {
            FAllocatedPageCount += FAllocateBy;
            FAllocatedPageMap.SetSize(FAllocatedPageCount);
        }
    }
    ++FPageCount;
    if (pageNo < FPageCount - 1 && FAllocatedPageMap.GetBit(pageNo)) throw EZORException(20037, NotReleasedMsg);
    FAllocatedPageMap.SetBit(pageNo, true);
    if (pageNo >= qint32(FDataPtrs.size()))
        GrowBlocks(std::max(pageNo + 1, qint32(FDataPtrs.size()) + FAllocateBy));
    // The highest number handed out, not the latest: reusing 3 while 20 exists must leave 20.
    FLastAllocatedPageNo = std::max(FLastAllocatedPageNo, pageNo);
    if (Page->OwnBuffer() && Page->PageBuffer()) Page->FreeAndNilPageBuffer();
    Page->SetPageNo(pageNo);
    // The block belongs to the table; a page marked as owner would free it in its destructor.
    Page->SetOwnBuffer(false);
    Page->SetPageBuffer(FDataPtrs[size_t(pageNo)]);
    Page->SetPageBufferSize(FPageSize);
}

// The cleared bit lets InternalAddPage find the number again; the block itself stays in the table.
void TZORMemoryPageManager::InternalRemovePage(qint32 PageNo) {
    --FPageCount;
    if (IsPageAllocated(PageNo)) FAllocatedPageMap.SetBit(PageNo, false);
}

bool TZORMemoryPageManager::InternalReadPage(TZORPage* Page) {
    if (!IsPageAllocated(Page->PageNo()) || Page->PageNo() >= qint32(FDataPtrs.size()))
        throw EZORException(10392, NotReleasedMsg);
    if (Page->OwnBuffer() && Page->PageBuffer()) Page->FreeAndNilPageBuffer();
    Page->SetOwnBuffer(false);
    Page->ForgetItems();
    Page->SetPageBuffer(FDataPtrs[size_t(Page->PageNo())]);
    Page->SetPageBufferSize(FPageSize);
    return true;
}

void TZORMemoryPageManager::InternalWritePage(TZORPage* Page) {
    if (!IsPageAllocated(Page->PageNo()) || Page->PageNo() >= qint32(FDataPtrs.size()))
        throw EZORException(10393, NotReleasedMsg);
    // Without a buffer of its own the page has been changing the block directly. An enlarged copy
    // of 8192 bytes gives back its first 4096.
    if (Page->OwnBuffer() && Page->PageBuffer())
        std::memcpy(FDataPtrs[size_t(Page->PageNo())], Page->PageBuffer(), FPageSize);
}

void TZORMemoryPageManager::SaveToStream(TZORStream* Stream) {
    const qint32 pageCount = FPageCount;
    SaveDataToStream(&FAllocatedPageCount, 4, Stream, 10362);
    SaveDataToStream(&FLastAllocatedPageNo, 4, Stream, 10363);
    SaveDataToStream(&FAllocateBy, 4, Stream, 10364);
    SaveDataToStream(&FPageSize, 2, Stream, 10365);
    SaveDataToStream(&FPageHeaderSize, 2, Stream, 10366);
    SaveDataToStream(&pageCount, 4, Stream, 10367);
    FAllocatedPageMap.SaveToStream(Stream);
    // A number the map provides for always has its block; the table grows ahead of the map only.
    for (qint32 i = 0; i < FAllocatedPageCount; ++i) SaveDataToStream(FDataPtrs[size_t(i)], FPageSize, Stream, 10368);
}

void TZORMemoryPageManager::LoadFromStream(TZORStream* Stream) {
    qint32 allocated = 0, last = 0, allocateBy = 0, pageCount = 0;
    quint16 pageSize = 0, headerSize = 0;
    LoadDataFromStream(&allocated, 4, Stream, 10369);
    LoadDataFromStream(&last, 4, Stream, 10370);
    LoadDataFromStream(&allocateBy, 4, Stream, 10371);
    LoadDataFromStream(&pageSize, 2, Stream, 10372);
    LoadDataFromStream(&headerSize, 2, Stream, 10373);
    LoadDataFromStream(&pageCount, 4, Stream, 10374);
    // Pages handed out are as large as this manager's pages: an image of another size, or counts
    // that contradict each other, would make readers reach past the blocks.
    if (pageSize != MemoryPageSize || headerSize != 0 || allocated < 0 || allocateBy <= 0 ||
        (allocated > 0 && (last < 0 || last >= allocated)) || pageCount < 0 || pageCount > allocated)
        ZORRaiseCorruptDatabase();
    // Read into a local map, so that a refused image leaves the current one as it was.
    TZORBitsArray map;
    map.LoadFromStream(Stream);
    if (map.Size() != allocated || map.NonZeroBitCount() != pageCount ||
        qint64(allocated) * pageSize > Stream->GetSize() - Stream->GetPosition())
        ZORRaiseCorruptDatabase();
    CheckNoUncommittedPages();
    // Cached pages point into the blocks that are about to be replaced.
    for (qint32 i = 0; i < FSharedPages.Count(); ++i) {
        if (FSharedPages.PageAt(i)->UseCount() > 0)
            throw EZORException(20152, QStringLiteral("Some session pages not released"));
    }
    for (qint32 i = 0; i < FSharedPages.Count(); ++i) delete FSharedPages.PageAt(i);
    FSharedPages.Clear();
    FreeBlocks();
    FAllocatedPageCount = allocated;
    FLastAllocatedPageNo = last;
    FAllocateBy = allocateBy;
    FPageCount = pageCount;
    // The loop below sets bits but clears none, so the old map's bits have to go first.
    FAllocatedPageMap.SetSize(0);
    FAllocatedPageMap.SetSize(allocated);
    for (qint32 i = 0; i < allocated; ++i)
        if (map.GetBit(i)) FAllocatedPageMap.SetBit(i, true);
    GrowBlocks(allocated);
    for (qint32 i = 0; i < allocated; ++i) LoadDataFromStream(FDataPtrs[size_t(i)], FPageSize, Stream, 10375);
}
