#include "dbengine/core/ZORMemory.h"

#include "dbengine/core/ZORException.h"
#include "platform/runtime/SystemInfo.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace {

constexpr quint32 HeadGuard = 0x5A4F5248u;  // distinct values that ordinary data rarely holds
constexpr quint32 TailGuard = 0xC0DEF00Du;
constexpr quint8 MethodHeap = 0;
constexpr quint8 MethodPool = 1;

// Largest user size the 32-bit size field can describe together with the framing.
constexpr qint64 MaxUserSize =
    std::numeric_limits<qint32>::max() - TZORMemoryManager::HeaderSize - TZORMemoryManager::TailSize;

quint32 ReadU32(const unsigned char* p) {
    quint32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void WriteU32(unsigned char* p, quint32 v) {
    std::memcpy(p, &v, 4);
}

// The header sits right in front of the data; in front of it lie 7 bytes of padding so that the
// data starts on the heap's 16-byte alignment, as 16-bit text and 64-bit numbers read in place need.
constexpr int Lead = 16;
static_assert(Lead >= TZORMemoryManager::HeaderSize);

unsigned char* HeapBlock(const void* data) {
    return const_cast<unsigned char*>(static_cast<const unsigned char*>(data)) - Lead;
}

unsigned char* RawStart(const void* data) {
    return const_cast<unsigned char*>(static_cast<const unsigned char*>(data)) -
           TZORMemoryManager::HeaderSize;
}
bool HeadGuardOk(const void* data) {
    return ReadU32(RawStart(data) + 5) == HeadGuard;
}
qint32 StoredSize(const void* data) {
    return qint32(ReadU32(RawStart(data)));
}

// ---- the page block pool ----------------------------------------------------------------------
//
// Blocks of one size are cut from slabs: 2 MB runs mapped at a 2 MB boundary and offered to the
// kernel for huge pages, so that filling a slab costs one fault instead of one per 4 KB. The slab a
// block belongs to is found by rounding its address down, which makes a release a few pointer
// moves. A slab whose blocks are all free is unmapped, except one per size kept for the next
// transaction. Blocks are cut from a slab in address order as they are first needed, so a slab
// touches no more memory than it handed out where huge pages are not available.
//
// Under AddressSanitizer every block comes from the heap, where the sanitizer can watch it.

constexpr size_t SlabSize = size_t(2) << 20;
// The slab's own header sits in front of its first block.
constexpr size_t SlabHeaderRoom = 64;
constexpr size_t BlockAlign = 64;
// Larger blocks would leave too few to a slab for the pool to be worth its spare slab.
constexpr size_t MaxPooledBlock = SlabSize / 16;
constexpr int MaxClasses = 8;
// Empty slabs kept mapped over all sizes (64 MB): a transaction's held pages come back to memory
// that is already faulted in.
constexpr int MaxEmptySlabs = 32;

struct TPoolClass;

struct TPoolSlab {
    TPoolClass* Class = nullptr;
    // Links of the class's slabs that have a free block.
    TPoolSlab* Prev = nullptr;
    TPoolSlab* Next = nullptr;
    void* FreeBlocks = nullptr;  // released blocks, each holding the next one's address
    size_t Used = 0;
    size_t Carved = 0;
    size_t Capacity = 0;
};
static_assert(sizeof(TPoolSlab) <= SlabHeaderRoom);

struct TPoolClass {
    size_t BlockSize = 0;
    TPoolSlab* WithRoom = nullptr;
    int EmptySlabs = 0;
};

class TPagePool {
public:
    // A block of at least Bytes bytes, or nil when the pool cannot serve the size or the system
    // gives no memory; the caller then takes the block from the heap.
    void* Take(size_t Bytes) {
        const size_t blockSize = (Bytes + BlockAlign - 1) / BlockAlign * BlockAlign;
        if (blockSize > MaxPooledBlock) return nullptr;
        std::lock_guard<std::mutex> guard(FLock);
        TPoolClass* c = ClassOf(blockSize);
        if (!c) return nullptr;
        if (!c->WithRoom && !AddSlab(c)) return nullptr;
        TPoolSlab* slab = c->WithRoom;
        if (slab->Used == 0) {
            --c->EmptySlabs;
            --FEmptySlabs;
        }
        void* block;
        if (slab->FreeBlocks) {
            block = slab->FreeBlocks;
            std::memcpy(&slab->FreeBlocks, block, sizeof(void*));
        } else {
            block = reinterpret_cast<char*>(slab) + SlabHeaderRoom + slab->Carved * c->BlockSize;
            ++slab->Carved;
        }
        if (++slab->Used == slab->Capacity) Unlink(c, slab);
        return block;
    }

    void Give(void* Block) {
        auto* slab = reinterpret_cast<TPoolSlab*>(reinterpret_cast<std::uintptr_t>(Block) & ~(SlabSize - 1));
        std::lock_guard<std::mutex> guard(FLock);
        TPoolClass* c = slab->Class;
        if (slab->Used == slab->Capacity) Link(c, slab);
        std::memcpy(Block, &slab->FreeBlocks, sizeof(void*));
        slab->FreeBlocks = Block;
        if (--slab->Used > 0) return;
        // Empty slabs are kept, up to a bound, for the next transaction: its pages then land in
        // memory already faulted in instead of memory the kernel must clear again.
        if (c->EmptySlabs == 0 || FEmptySlabs < MaxEmptySlabs) {
            ++c->EmptySlabs;
            ++FEmptySlabs;
            return;
        }
        Unlink(c, slab);
        munmap(slab, SlabSize);
    }

private:
    TPoolClass* ClassOf(size_t BlockSize) {
        for (int i = 0; i < FClassCount; ++i)
            if (FClasses[i].BlockSize == BlockSize) return &FClasses[i];
        if (FClassCount == MaxClasses) return nullptr;
        FClasses[FClassCount].BlockSize = BlockSize;
        return &FClasses[FClassCount++];
    }

    bool AddSlab(TPoolClass* c) {
        // Twice the size is mapped so that a slab-aligned run lies inside; the rest goes back.
        void* raw = mmap(nullptr, 2 * SlabSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return false;
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + SlabSize - 1) & ~(SlabSize - 1);
        if (aligned > start) munmap(raw, aligned - start);
        if (start + 2 * SlabSize > aligned + SlabSize)
            munmap(reinterpret_cast<void*>(aligned + SlabSize), start + 2 * SlabSize - aligned - SlabSize);
        void* run = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
        madvise(run, SlabSize, MADV_HUGEPAGE);  // a hint: without huge pages the slab works as well
#endif
        auto* slab = new (run) TPoolSlab();
        slab->Class = c;
        slab->Capacity = (SlabSize - SlabHeaderRoom) / c->BlockSize;
        Link(c, slab);
        ++c->EmptySlabs;
        ++FEmptySlabs;
        return true;
    }

    static void Link(TPoolClass* c, TPoolSlab* slab) {
        slab->Prev = nullptr;
        slab->Next = c->WithRoom;
        if (c->WithRoom) c->WithRoom->Prev = slab;
        c->WithRoom = slab;
    }
    static void Unlink(TPoolClass* c, TPoolSlab* slab) {
        (slab->Prev ? slab->Prev->Next : c->WithRoom) = slab->Next;
        if (slab->Next) slab->Next->Prev = slab->Prev;
        slab->Prev = slab->Next = nullptr;
    }

    std::mutex FLock;
    TPoolClass FClasses[MaxClasses];
    int FClassCount = 0;
    int FEmptySlabs = 0;  // over every class
};

// Shared by every memory manager and never destroyed: blocks may be released by objects that
// outlive any one owner, static ones included.
TPagePool& PagePool() {
    static TPagePool* pool = new TPagePool();
    return *pool;
}

}  // namespace

TZORMemoryManager::TZORMemoryManager() = default;
TZORMemoryManager::~TZORMemoryManager() = default;

qint64 TZORMemoryManager::TotalMemAllocated() const {
    return FTotalMemAllocated.load(std::memory_order_relaxed);
}

void TZORMemoryManager::Book(qint64 BufferSize) {
    if (BufferSize == 0) throw EZORException(30286, QStringLiteral("Cannot allocate 0 bytes"));
    // The size header is 32 bits wide: a larger or negative request would frame the block wrongly
    // and place the tail guard outside it, so it is refused as an allocation failure.
    if (BufferSize < 0 || BufferSize > MaxUserSize)
        throw EZORException(30015, QStringLiteral("GetMem error: %s"),
                            {QStringLiteral("Invalid block size %1").arg(BufferSize)});
    const qint64 limit = FMaxMemorySize;
    if (limit == 0) {
        FTotalMemAllocated.fetch_add(BufferSize, std::memory_order_relaxed);
        return;
    }
    // Test and book in one step, so that threads allocating together cannot pass the limit.
    qint64 total = FTotalMemAllocated.load(std::memory_order_relaxed);
    do {
        if (total + BufferSize > limit)
            throw EZORException(30004, QStringLiteral("Memory limit exceeded (Limit = %d bytes)"), {limit});
    } while (!FTotalMemAllocated.compare_exchange_weak(total, total + BufferSize, std::memory_order_relaxed));
}

void TZORMemoryManager::Unbook(qint64 BufferSize) {
    FTotalMemAllocated.fetch_sub(BufferSize, std::memory_order_relaxed);
}

void* TZORMemoryManager::GetMem(qint64 BufferSize) {
    return Take(BufferSize, false);
}

void* TZORMemoryManager::Take(qint64 BufferSize, bool Pooled) {
    Book(BufferSize);
    const size_t bytes = size_t(BufferSize) + Lead + TailSize;
    quint8 method = MethodHeap;
    unsigned char* block = nullptr;
    if (Pooled && ZORPoolsEnabled) {
        block = static_cast<unsigned char*>(PagePool().Take(bytes));
        if (block) method = MethodPool;
    }
    if (!block) block = static_cast<unsigned char*>(std::malloc(bytes));
    if (!block) {
        Unbook(BufferSize);
        throw EZORException(30015, QStringLiteral("GetMem error: %s"), {QStringLiteral("Out of memory")});
    }
    unsigned char* data = block + Lead;
    unsigned char* raw = data - HeaderSize;
    WriteU32(raw, quint32(BufferSize));
    raw[4] = method;
    WriteU32(raw + 5, HeadGuard);
    WriteU32(data + BufferSize, TailGuard);
    return data;
}

void* TZORMemoryManager::AllocMem(qint64 BufferSize) {
    void* p = GetMem(BufferSize);
    std::memset(p, 0, size_t(BufferSize));
    return p;
}

void* TZORMemoryManager::AllocPageMem(qint64 BufferSize) {
    void* p = Take(BufferSize, true);
    std::memset(p, 0, size_t(BufferSize));
    return p;
}

void* TZORMemoryManager::AllocPageMemToFill(qint64 BufferSize, qint64 FilledSize) {
    void* p = Take(BufferSize, true);
    const qint64 filled = std::clamp<qint64>(FilledSize, 0, BufferSize);
    std::memset(static_cast<char*>(p) + filled, 0, size_t(BufferSize - filled));
    return p;
}

void TZORMemoryManager::FreeAndNillMem(void*& Buffer) {
    // Releasing nothing is harmless; reading a header in front of a null pointer is not.
    if (!Buffer) return;
    if (!HeadGuardOk(Buffer)) throw EZORException(30001, QStringLiteral("Invalid pointer"));
    unsigned char* raw = RawStart(Buffer);
    const qint64 size = StoredSize(Buffer);
    const bool tailOk = ReadU32(raw + HeaderSize + size) == TailGuard;
    Unbook(size);
    // Spoil the guard so that freeing the same pointer twice is noticed rather than corrupting the heap
    // (as far as the freed memory still reads back).
    WriteU32(raw + 5, 0);
    if (raw[4] == MethodHeap)
        std::free(HeapBlock(Buffer));
    else if (raw[4] == MethodPool)
        PagePool().Give(HeapBlock(Buffer));
    Buffer = nullptr;
    if (!tailOk) throw EZORException(30137, QStringLiteral("Memory overrun detected"));
}

void TZORMemoryManager::ReallocMem(void*& Buffer, qint64 BufferSize, bool ClearTail) {
    try {
        if (!Buffer || !HeadGuardOk(Buffer)) throw EZORException(30002, QStringLiteral("Invalid pointer"));
        const qint64 oldSize = StoredSize(Buffer);
        // The new size is counted while the old one still is, as if a second block were taken.
        Book(BufferSize);
        if (ReadU32(RawStart(Buffer) + HeaderSize + oldSize) != TailGuard) {
            // An overrun is reported as releasing the block reports it; the block is gone after.
            Unbook(BufferSize);
            FreeAndNillMem(Buffer);  // raises 30137
        }
        // The heap resizes in place or moves the block itself (large blocks by remapping their
        // pages), so that a buffer grown step by step is not copied again at every step. A pool
        // block moves to the heap: its slab holds blocks of one size only.
        const bool pooled = RawStart(Buffer)[4] == MethodPool;
        auto* block = pooled ? static_cast<unsigned char*>(std::malloc(size_t(BufferSize) + Lead + TailSize))
                             : static_cast<unsigned char*>(
                                   std::realloc(HeapBlock(Buffer), size_t(BufferSize) + Lead + TailSize));
        if (block && pooled) {
            std::memcpy(block, HeapBlock(Buffer), size_t(Lead + std::min(oldSize, BufferSize)));
            block[Lead - HeaderSize + 4] = MethodHeap;
            PagePool().Give(HeapBlock(Buffer));
        }
        if (!block) {
            Unbook(BufferSize);
            throw EZORException(30015, QStringLiteral("GetMem error: %s"), {QStringLiteral("Out of memory")});
        }
        unsigned char* data = block + Lead;
        WriteU32(data - HeaderSize, quint32(BufferSize));
        WriteU32(data + BufferSize, TailGuard);
        if (ClearTail && oldSize < BufferSize) std::memset(data + oldSize, 0, size_t(BufferSize - oldSize));
        Unbook(oldSize);
        Buffer = data;
    } catch (const EZORException& e) {
        throw EZORException(30014, QStringLiteral("ReallocMem error: %s"), {e.Message()});
    }
}

qint64 TZORMemoryManager::GetMemoryBufferSize(const void* Buffer) const {
    if (!Buffer) return 0;
    if (!HeadGuardOk(Buffer)) throw EZORException(30005, QStringLiteral("Invalid pointer"));
    return StoredSize(Buffer);
}

qint64 TZORMemoryManager::GetFreeMemorySize() {
    // Every temporary table asks at its creation, and reading the system's figure costs more than
    // a small statement: a figure read within the last tenth of a second stands.
    static std::atomic<qint64> readAt{-1};
    static std::atomic<qint64> lastRead{0};
    const qint64 now = qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    const qint64 at = readAt.load(std::memory_order_acquire);
    if (at < 0 || now - at >= 100 || now < at) {
        lastRead.store(qint64(kv::rt::GetMemAvailable()), std::memory_order_relaxed);
        readAt.store(now, std::memory_order_release);
    }
    FFreeSystemMemorySize = lastRead.load(std::memory_order_relaxed);
    if (FMaxMemorySize != 0) return qMin(FFreeSystemMemorySize, FMaxMemorySize);
    return FFreeSystemMemorySize;
}

TZORMemoryManager& MemoryManager() {
    static TZORMemoryManager instance;
    return instance;
}

void ZORMove(const void* Source, void* Dest, qint64 Count) {
    if (Count > 0) std::memmove(Dest, Source, size_t(Count));
}
