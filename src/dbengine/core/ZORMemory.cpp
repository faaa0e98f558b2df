#include "dbengine/core/ZORMemory.h"

#include "dbengine/core/ZORException.h"
#include "platform/runtime/SystemInfo.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr quint32 HeadGuard = 0x5A4F5248u;  // distinct values that ordinary data rarely holds
constexpr quint32 TailGuard = 0xC0DEF00Du;
constexpr quint8 MethodHeap = 0;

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

}  // namespace

TZORMemoryManager::TZORMemoryManager() = default;
TZORMemoryManager::~TZORMemoryManager() = default;

qint64 TZORMemoryManager::TotalMemAllocated() const {
    std::lock_guard<std::mutex> guard(MMLock);
    return FTotalMemAllocated;
}

void TZORMemoryManager::Book(qint64 BufferSize) {
    if (BufferSize == 0) throw EZORException(30286, QStringLiteral("Cannot allocate 0 bytes"));
    // The size header is 32 bits wide: a larger or negative request would frame the block wrongly
    // and place the tail guard outside it, so it is refused as an allocation failure.
    if (BufferSize < 0 || BufferSize > MaxUserSize)
        throw EZORException(30015, QStringLiteral("GetMem error: %s"),
                            {QStringLiteral("Invalid block size %1").arg(BufferSize)});
    // Test and book under one lock, so that threads allocating together cannot pass the limit.
    std::lock_guard<std::mutex> guard(MMLock);
    if (FMaxMemorySize != 0 && FTotalMemAllocated + BufferSize > FMaxMemorySize)
        throw EZORException(30004, QStringLiteral("Memory limit exceeded (Limit = %d bytes)"), {FMaxMemorySize});
    FTotalMemAllocated += BufferSize;
}

void TZORMemoryManager::Unbook(qint64 BufferSize) {
    std::lock_guard<std::mutex> guard(MMLock);
    FTotalMemAllocated -= BufferSize;
}

void* TZORMemoryManager::GetMem(qint64 BufferSize) {
    Book(BufferSize);
    auto* block = static_cast<unsigned char*>(std::malloc(size_t(BufferSize) + Lead + TailSize));
    if (!block) {
        Unbook(BufferSize);
        throw EZORException(30015, QStringLiteral("GetMem error: %s"), {QStringLiteral("Out of memory")});
    }
    unsigned char* data = block + Lead;
    unsigned char* raw = data - HeaderSize;
    WriteU32(raw, quint32(BufferSize));
    raw[4] = MethodHeap;
    WriteU32(raw + 5, HeadGuard);
    WriteU32(data + BufferSize, TailGuard);
    return data;
}

void* TZORMemoryManager::AllocMem(qint64 BufferSize) {
    void* p = GetMem(BufferSize);
    std::memset(p, 0, size_t(BufferSize));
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
    if (raw[4] == MethodHeap) std::free(HeapBlock(Buffer));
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
        // pages), so that a buffer grown step by step is not copied again at every step.
        auto* block = static_cast<unsigned char*>(
            std::realloc(HeapBlock(Buffer), size_t(BufferSize) + Lead + TailSize));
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
    FFreeSystemMemorySize = qint64(kv::rt::GetMemAvailable());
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
