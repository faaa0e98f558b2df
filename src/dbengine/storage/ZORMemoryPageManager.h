#pragma once

// A page store that lives in memory: every page number has its own zero-filled block, kept from the
// moment the number first exists until the manager goes, also while the number is free. Pages carry
// no header. Pages handed out work on the stored block itself, so a change lands at once; a page
// whose buffer had to grow owns a copy, which writing copies back.
//
// Stream image (SaveToStream / LoadFromStream), little-endian, no padding:
//   i32 allocated page count (numbers the map provides for)
//   i32 last allocated page number
//   i32 allocation step
//   u16 page size
//   u16 page header size
//   i32 page count (pages in use)
//   the page map's bits-array image (i32 bit count, i32 set-bit count, the bits)
//   allocated page count x page size bytes: the blocks of every number from 0 up, used or free

#include "dbengine/core/ZORTypes.h"
#include "dbengine/storage/ZORPageManager.h"

#include <QtGlobal>

#include <vector>

class TZORStream;

class TZORMemoryPageManager : public TZORPageManager {
public:
    static constexpr quint16 MemoryPageSize = 4096;

    TZORMemoryPageManager();
    ~TZORMemoryPageManager() override;

    void InternalAddPage(TZORPage* Page) override;
    void InternalRemovePage(qint32 PageNo) override;
    bool InternalReadPage(TZORPage* Page) override;
    void InternalWritePage(TZORPage* Page) override;

    void SaveToStream(TZORStream* Stream);
    void LoadFromStream(TZORStream* Stream);

    bool IsPageAllocated(qint32 PageNo) const;
    qint32 AllocatedPageCount() const { return FAllocatedPageCount; }
    qint32 LastAllocatedPageNo() const { return FLastAllocatedPageNo; }
    qint32 BlockCount() const { return qint32(FDataPtrs.size()); }

private:
    void FreeBlocks();
    void GrowBlocks(qint32 Count);

    TZORBitsArray FAllocatedPageMap;
    qint32 FAllocatedPageCount = 0;
    qint32 FAllocateBy = 50;
    qint32 FLastAllocatedPageNo = 0;
    std::vector<char*> FDataPtrs;  // engine-memory blocks, owned
};
