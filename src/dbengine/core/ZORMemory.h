#pragma once

#include "dbengine/core/ZORScopeGuard.h"

#include <QtGlobal>

#include <atomic>
#include <type_traits>

// Whether the engine's own pools of memory may hand out blocks and objects again. Under
// AddressSanitizer everything comes from the heap and goes back to it, where the sanitizer can
// see a stale pointer to a released block.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ZORPoolsEnabled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ZORPoolsEnabled = false;
#else
inline constexpr bool ZORPoolsEnabled = true;
#endif
#else
inline constexpr bool ZORPoolsEnabled = true;
#endif

// The engine's allocator. Every block carries its size and two guard words, so that a buffer
// overrun is caught when the block is released and a stray pointer is refused instead of being
// handed to the heap. It keeps the total in use so that an optional limit can be enforced and the
// page caches can size themselves.
class TZORMemoryManager {
public:
    TZORMemoryManager();
    ~TZORMemoryManager();
    TZORMemoryManager(const TZORMemoryManager&) = delete;
    TZORMemoryManager& operator=(const TZORMemoryManager&) = delete;

    void* GetMem(qint64 BufferSize);
    void* AllocMem(qint64 BufferSize);
    // A zeroed block like AllocMem's, for page images: blocks of one size come from large runs of
    // memory that are kept for reuse, so that the many page buffers a transaction holds neither
    // grow the heap a few pages at a time nor fault in fresh memory page by page. Released,
    // resized and measured as any other block.
    void* AllocPageMem(qint64 BufferSize);
    // AllocPageMem for a buffer whose first FilledSize bytes the caller overwrites at once (a page
    // read from a file): only the bytes after them are zeroed.
    void* AllocPageMemToFill(qint64 BufferSize, qint64 FilledSize);
    void FreeAndNillMem(void*& Buffer);
    void ReallocMem(void*& Buffer, qint64 BufferSize, bool ClearTail);
    qint64 GetMemoryBufferSize(const void* Buffer) const;
    qint64 GetFreeMemorySize();

    // Typed conveniences, so that callers holding char* or struct pointers need no casts.
    template <class T>
    void FreeAndNillMem(T*& Buffer) requires(!std::is_void_v<T>) {
        void* p = Buffer;
        const auto cleanUp = ZORFinally([&] { Buffer = static_cast<T*>(p); });
        FreeAndNillMem(p);
    }
    template <class T>
    void ReallocMem(T*& Buffer, qint64 BufferSize, bool ClearTail) requires(!std::is_void_v<T>) {
        void* p = Buffer;
        // A block released on the way is not left dangling.
        const auto cleanUp = ZORFinally([&] { Buffer = static_cast<T*>(p); });
        ReallocMem(p, BufferSize, ClearTail);
    }

    template <class T>
    void ReallocMemAndClearTail(T*& Buffer, qint64 BufferSize) {
        ReallocMem(Buffer, BufferSize, true);
    }

    qint64 MaxMemorySize() const { return FMaxMemorySize; }
    void SetMaxMemorySize(qint64 Value) { FMaxMemorySize = Value; }
    qint64 TotalMemAllocated() const;
    qint64 FreeSystemMemorySize() const { return FFreeSystemMemorySize; }

    // Header in front of the user data: size (4), method (1), head guard (4).
    static constexpr int HeaderSize = 9;
    static constexpr int TailSize = 4;

private:
    // Checks a request as every allocation is checked and books it against the limit.
    void Book(qint64 BufferSize);
    void Unbook(qint64 BufferSize);
    void* Take(qint64 BufferSize, bool Pooled);

    qint64 FMaxMemorySize = 0;
    // Kept without a lock: every allocation books and every release unbooks, and a lock taken
    // twice per block cost more than many a small block's own work.
    std::atomic<qint64> FTotalMemAllocated{0};
    qint64 FFreeSystemMemorySize = 0;
};

// The process-wide instance every engine buffer comes from.
TZORMemoryManager& MemoryManager();

// A block of the engine's memory (at least one byte), released on every path.
class TZORScopedBuffer {
public:
    explicit TZORScopedBuffer(qint64 Size) : FData(static_cast<char*>(MemoryManager().AllocMem(Size > 0 ? Size : 1))) {}
    ~TZORScopedBuffer() {
        try {
            MemoryManager().FreeAndNillMem(FData);
        } catch (...) {
        }
    }
    TZORScopedBuffer(const TZORScopedBuffer&) = delete;
    TZORScopedBuffer& operator=(const TZORScopedBuffer&) = delete;
    char* get() const { return FData; }

private:
    char* FData;
};

// memmove: the ranges may overlap.
void ZORMove(const void* Source, void* Dest, qint64 Count);
