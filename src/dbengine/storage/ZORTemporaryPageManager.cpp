/*
 * Serves page requests from two stores, a memory page store and a temporary file, chosen by page
 * number, with one allocation map over both. Adding a page gives it a number and sets its bit,
 * reading and writing check that bit first, and removing clears it. FPageCount follows the pages
 * in use, whereas FAllocatedPageCount is a high-water mark that does not fall when pages are
 * removed.
 */
#include "dbengine/storage/ZORTemporaryPageManager.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/storage/ZORMemoryPageManager.h"

#include <QString>

#include <algorithm>

TZORTemporaryPageManager::TZORTemporaryPageManager(bool DisableTempFiles, qint32 MaxMemoryPageCount)
    : FMemoryPageManager(std::make_unique<TZORMemoryPageManager>()), FDisableTempFiles(DisableTempFiles) {
    FPageSize = TemporaryPageSize;
    FPageHeaderSize = 0;
    FPageDataSize = TemporaryPageSize;
    FPageCount = 0;
    if (MaxMemoryPageCount < 0) {
        // With 409,600,000 bytes free, a tenth is 40,960,000 bytes, which makes a limit of 10,000
        // pages.
        const qint64 pages = MemoryManager().GetFreeMemorySize() / 10 / TemporaryPageSize;
        MaxMemoryPageCount = qint32(std::clamp<qint64>(pages, 0, 0x7FFFFFFF));
    }
    FMaxMemoryPageCount = MaxMemoryPageCount;
}

TZORTemporaryPageManager::~TZORTemporaryPageManager() {
    // Memory pages point into the memory store's blocks: the cached pages go before it does.
    for (auto& s : FSessions) {
        for (qint32 i = 0; i < s->DirtyPages.Count(); ++i) delete s->DirtyPages.PageAt(i);
        s->DirtyPages.Clear();
    }
    for (qint32 i = 0; i < FSharedPages.Count(); ++i) delete FSharedPages.PageAt(i);
    FSharedPages.Clear();
}

void TZORTemporaryPageManager::CreateTempFile() {
    // Later calls keep the existing file, so callers need not test for it.
    if (!FTempPageFile) FTempPageFile = std::make_unique<TZORFileStream>(GetTempFileName(), 0xFF00, true);
}

void TZORTemporaryPageManager::CheckAllocated(qint32 PageNo, int ErrorCode) const {
    // The range is tested before the bit, so GetBit is asked just for numbers the map covers.
    // ErrorCode tells a failed read from a failed write.
    if (PageNo < 0 || PageNo >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(PageNo))
        throw EZORException(ErrorCode, QStringLiteral("Page allocation not released"));
}

void TZORTemporaryPageManager::InternalAddPage(TZORPage* Page) {
    // The high-water mark decides, not the pages in use: once it has reached the limit, new pages
    // go to the file even if memory pages were removed.
    if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
        CreateTempFile();
        const qint32 pageNo = FAllocatedPageCount;
        // Checked before the increment, which would overflow at the largest qint32.
        if (pageNo == 0x7FFFFFFF) ZORRaiseIntegerOverflow(20064);
        FAllocatedPageCount = pageNo + 1;
        FAllocatedPageMap.SetSize(FAllocatedPageCount);
        ++FPageCount;
        FAllocatedPageMap.SetBit(pageNo, true);
        const qint64 needed = qint64(TemporaryPageSize) * FAllocatedPageCount;
        // Half as much again is reserved, so that not every new page resizes the file. Page 100
        // needs 101 x 4096 = 413,696 bytes and gets 620,544, enough up to page 150.
        if (FTempPageFile->GetSize() < needed) FTempPageFile->SetSize(needed * 3 / 2);
        Page->SetPageNo(pageNo);
        if (!Page->PageBuffer()) Page->AllocPageBuffer();
        return;
    }
    FMemoryPageManager->InternalAddPage(Page);
    // A number below the mark already has its place in the map and needs just its bit set.
    if (Page->PageNo() >= FAllocatedPageCount) {
        FAllocatedPageCount = Page->PageNo() + 1;
        FAllocatedPageMap.SetSize(FAllocatedPageCount);
    }
    FAllocatedPageMap.SetBit(Page->PageNo(), true);
    ++FPageCount;
}

void TZORTemporaryPageManager::InternalRemovePage(qint32 PageNo) {
    --FPageCount;
    if (PageNo >= 0 && PageNo < FAllocatedPageMap.Size()) FAllocatedPageMap.SetBit(PageNo, false);
    if (IsMemoryPage(PageNo)) FMemoryPageManager->InternalRemovePage(PageNo);
}

bool TZORTemporaryPageManager::InternalReadPage(TZORPage* Page) {
    CheckAllocated(Page->PageNo(), 10396);
    if (IsMemoryPage(Page->PageNo())) return FMemoryPageManager->InternalReadPage(Page);
    // A buffer the page does not own must not be overwritten by the load, so the page gets its own
    // first.
    if (!Page->PageBuffer() || !Page->OwnBuffer()) Page->AllocPageBuffer();
    if (!FTempPageFile) throw EZORException(30482, QStringLiteral("Invalid pointer"));
    Page->ForgetItems();
    // The product is formed in 64 bits: page 600,000 starts at byte 2,457,600,000, beyond a
    // qint32.
    SetStreamPosition(FTempPageFile.get(), 10396, qint64(Page->PageNo()) * TemporaryPageSize);
    LoadDataFromStream(Page->PageBuffer(), TemporaryPageSize, FTempPageFile.get(), 10396);
    return true;
}

void TZORTemporaryPageManager::InternalWritePage(TZORPage* Page) {
    CheckAllocated(Page->PageNo(), 10397);
    if (IsMemoryPage(Page->PageNo())) {
        FMemoryPageManager->InternalWritePage(Page);
        return;
    }
    CreateTempFile();
    SetStreamPosition(FTempPageFile.get(), 10397, qint64(Page->PageNo()) * TemporaryPageSize);
    SaveDataToStream(Page->PageBuffer(), TemporaryPageSize, FTempPageFile.get(), 10397);
}
