/*
 * Holds the bookkeeping arrays under the engine's storage: two growable arrays that share one
 * capacity rule, and a bit array that keeps a running count of its set bits for rank and select.
 * Sizes change through the SetSize methods, which keep storage, capacity and item count in step.
 * The vectors of the growable arrays are as long as the capacity, not the item count. A loaded bit
 * array is sized from the stream, but its set-bit count is worked out again from the bits.
 */
#include "dbengine/core/ZORTypes.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"

#include "platform/runtime/SystemInfo.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// The growth rule both arrays share. Returns the new capacity, or -1 when the storage stays.
template <class N>
N NewCapacity(N newSize, N size, N capacity, N& step, N& slack, N cap) {
    if (newSize <= 0) return 0;
    if (newSize > capacity) {
        // The step doubles before it is used: with a step of 10 and an empty array, a request for
        // 1 item gives capacity 20, and a request for 21 then gives 60. A request beyond capacity
        // plus step gets exactly its own size.
        step = std::min<N>(2 * step, cap);
        return capacity + step > newSize ? capacity + step : newSize;
    }
    // Storage is given back only when more than slack entries would lie idle. With capacity 60 and
    // slack 10, going down to 45 items cuts the storage to 45 and raises slack to 20; going down
    // to 50 changes nothing.
    if (newSize < size && capacity - newSize > slack) {
        slack = std::min<N>(2 * slack, cap);
        return newSize;
    }
    return -1;
}

const QString BitNoMsg = QStringLiteral("Invalid bit no = %d, number of bits = %d");

}  // namespace

// ---- TZORIntegerArray -------------------------------------------------------------------------

TZORIntegerArray::TZORIntegerArray(qint32 size, qint32 DefaultAllocBy, qint32 MaximumAllocBy)
    : AllocBy(DefaultAllocBy), deAllocBy(DefaultAllocBy), MaxAllocBy(MaximumAllocBy) {
    SetSize(size);
}

void TZORIntegerArray::SetSize(qint32 newSize) {
    const qint32 capacity =
        NewCapacity<qint32>(newSize, FItemCount, AllocItemCount, AllocBy, deAllocBy, MaxAllocBy);
    if (capacity >= 0) {
        // Storage that is added arrives as zeros, but items that come back into use within kept
        // storage still hold what was there before.
        FItems.resize(size_t(capacity));
        if (capacity == 0) FItems.shrink_to_fit();
        AllocItemCount = capacity;
    }
    FItemCount = std::max<qint32>(newSize, 0);
}

void TZORIntegerArray::Append(qint32 value) {
    SetSize(FItemCount + 1);
    FItems[size_t(FItemCount - 1)] = value;
}

// Moves the later items down one place, so their numbers change. The capacity stays until the last
// item goes, when SetSize(0) releases the storage. Callers must pass an existing item number.
void TZORIntegerArray::Delete(qint32 ItemNo) {
    Q_ASSERT(ItemNo >= 0 && ItemNo < FItemCount);
    std::copy(FItems.begin() + ItemNo + 1, FItems.begin() + FItemCount, FItems.begin() + ItemNo);
    if (--FItemCount == 0) SetSize(0);
}

bool TZORIntegerArray::IsValueExists(qint32 value) const {
    return std::find(FItems.begin(), FItems.begin() + FItemCount, value) != FItems.begin() + FItemCount;
}

// ---- TZORCompressedStreamBlockHeadersArray ----------------------------------------------------

void TZORCompressedStreamBlockHeadersArray::SetSize(qint64 NewSize) {
    const qint64 capacity =
        NewCapacity<qint64>(NewSize, FItemCount, AllocItemCount, AllocBy, DeAllocBy, MaxAllocBy);
    if (capacity >= 0) {
        FItems.resize(size_t(capacity));
        FPositions.resize(size_t(capacity));
        if (capacity == 0) {
            FItems.shrink_to_fit();
            FPositions.shrink_to_fit();
        }
        AllocItemCount = capacity;
    }
    // Entries that come into use are zero, also when the storage was kept from an earlier size.
    for (qint64 i = FItemCount; i < NewSize; ++i) {
        FItems[size_t(i)] = TZORCompressedStreamBlockHeader();
        FPositions[size_t(i)] = 0;
    }
    FItemCount = std::max<qint64>(NewSize, 0);
}

// Pos must not be lower than the position of the entry before it, because FindPosition searches
// the positions as an ascending list.
void TZORCompressedStreamBlockHeadersArray::AppendItem(const TZORCompressedStreamBlockHeader& Value,
                                                       qint64 Pos) {
    SetSize(FItemCount + 1);
    FItems[size_t(FItemCount - 1)] = Value;
    FPositions[size_t(FItemCount - 1)] = Pos;
}

// Finds the last block that starts at or before Pos: with positions 0, 100 and 250, Pos 120 gives
// 1. A Pos before the first block gives 0 and so does an empty array, so ItemCount has to be
// checked before the answer is used as an index.
qint64 TZORCompressedStreamBlockHeadersArray::FindPosition(qint64 Pos) const {
    if (FItemCount == 0) return 0;
    const auto end = FPositions.begin() + FItemCount;
    const auto it = std::upper_bound(FPositions.begin(), end, Pos);
    return it == FPositions.begin() ? 0 : (it - FPositions.begin()) - 1;
}

// ---- TZORBitsArray ----------------------------------------------------------------------------

namespace {

// The set bits of each byte value, made once: every page store and record bitmap has a bits
// array, and a statement's result table makes several.
constexpr std::array<quint8, 256> BitsInByte = [] {
    std::array<quint8, 256> table{};
    for (unsigned v = 0; v < 256; ++v) table[v] = quint8(std::popcount(v));
    return table;
}();

}  // namespace

TZORBitsArray::TZORBitsArray() = default;

TZORBitsArray::~TZORBitsArray() {
    try {
        MemoryManager().FreeAndNillMem(FBits);
    } catch (...) {
    }
}

// For 13 bits this looks up byte 0 whole and masks byte 1 with 0x1F. The last byte is touched only
// when part of it is used, which keeps a multiple of eight from reading past the storage.
qint32 TZORBitsArray::CountBits(qint32 bitCount) const {
    qint32 count = 0;
    const qint32 whole = bitCount / 8;
    for (qint32 i = 0; i < whole; ++i) count += BitsInByte[FBits[i]];
    if (bitCount % 8) count += BitsInByte[FBits[whole] & ((1u << (bitCount % 8)) - 1)];
    return count;
}

void TZORBitsArray::SetSize(qint32 S) {
    if (S < 0) S = 0;
    const qint32 bytes = (S + 7) / 8;
    if (S == 0) {
        MemoryManager().FreeAndNillMem(FBits);
        FNonZeroBitCount = 0;
    } else {
        if (FBits && S > FBitCount && FBitCount % 8) {
            // Bits past the old end may have been set by SetAllBits; they must come into use cleared,
            // or they would appear set without being counted.
            FBits[FBitCount / 8] &= quint8((1u << (FBitCount % 8)) - 1);
        }
        // Growing does not recount, so the set-bit count stays right only if the added bytes come
        // back as zeros.
        if (FBits)
            MemoryManager().ReallocMemAndClearTail(FBits, bytes);
        else
            FBits = static_cast<unsigned char*>(MemoryManager().AllocMem(bytes));
        // Bits that are cut off must leave the count as well. FBitCount still holds the old size
        // here, which is why it is assigned last.
        if (S < FBitCount) FNonZeroBitCount = CountBits(S);
    }
    FBitCount = S;
}

bool TZORBitsArray::GetBit(qint32 BitNo) const {
    if (BitNo >= FBitCount || BitNo < 0) throw EZORException(10394, BitNoMsg, {BitNo, FBitCount});
    return (FBits[BitNo / 8] >> (BitNo % 8)) & 1;
}

void TZORBitsArray::SetBit(qint32 BitNo, bool Value) {
    if (BitNo >= FBitCount || BitNo < 0) throw EZORException(10395, BitNoMsg, {BitNo, FBitCount});
    unsigned char& byte = FBits[BitNo / 8];
    const unsigned char mask = quint8(1u << (BitNo % 8));
    // Leaving early when the bit already has the value keeps the set-bit count from being moved
    // twice for one bit.
    if (bool(byte & mask) == Value) return;
    if (Value) {
        byte |= mask;
        ++FNonZeroBitCount;
    } else {
        byte &= quint8(~mask);
        --FNonZeroBitCount;
    }
}

// Select: turns a zero-based position among the set bits into a bit number. Bytes are passed over
// by their bit counts until the one that holds the position is found, then its bits are walked.
// With bits 1, 2 and 4 set, position 1 gives bit 2.
qint32 TZORBitsArray::GetBitNoByBitPosition(qint32 BitPosition) const {
    if (BitPosition >= FNonZeroBitCount || BitPosition < 0)
        throw EZORException(10428, BitNoMsg, {BitPosition, FNonZeroBitCount});
    if (FNonZeroBitCount == FBitCount) return BitPosition;
    const qint32 bytes = (FBitCount + 7) / 8;
    qint32 total = 0;
    for (qint32 i = 0; i < bytes; ++i) {
        unsigned char byte = FBits[i];
        if (i == bytes - 1 && FBitCount % 8) byte &= quint8((1u << (FBitCount % 8)) - 1);
        if (total + BitsInByte[byte] > BitPosition) {
            for (int b = 0; b < 8; ++b) {
                if ((byte >> b) & 1) {
                    if (total == BitPosition) return i * 8 + b;
                    ++total;
                }
            }
        }
        total += BitsInByte[byte];
    }
    // Unreachable while the set-bit count is right.
    throw EZORException(10428, BitNoMsg, {BitPosition, FNonZeroBitCount});
}

// Rank, the inverse of GetBitNoByBitPosition for a set bit: with bits 1, 2 and 4 set, bit 4 gives
// 2. A clear bit gives the position of the nearest set bit below it, or -1 when there is none.
qint32 TZORBitsArray::GetBitPositionByBitNo(qint32 BitNo) const {
    if (BitNo >= FBitCount || BitNo < 0) throw EZORException(10429, BitNoMsg, {BitNo, FBitCount});
    if (FNonZeroBitCount == FBitCount) return BitNo;
    qint32 rank = -1;
    for (qint32 i = 0; i < BitNo / 8; ++i) rank += BitsInByte[FBits[i]];
    rank += BitsInByte[FBits[BitNo / 8] & ((2u << (BitNo % 8)) - 1)];
    return rank;
}

// Fills whole bytes, so the unused bits of the last byte become set as well; code that reads or
// grows into that byte has to mask them off.
void TZORBitsArray::SetAllBits() {
    if (FBits) std::memset(FBits, 0xFF, size_t((FBitCount + 7) / 8));
    FNonZeroBitCount = FBitCount;
}

bool TZORBitsArray::FindBit(bool Value, qint32& BitNo) const {
    const unsigned char skip = Value ? 0x00 : 0xFF;
    for (qint32 i = 0; i < (FBitCount + 7) / 8; ++i) {
        if (FBits[i] == skip) continue;
        for (int b = 0; b < 8 && i * 8 + b < FBitCount; ++b) {
            if (bool((FBits[i] >> b) & 1) == Value) {
                BitNo = i * 8 + b;
                return true;
            }
        }
    }
    return false;
}

// Looks for a set bit, starting next to CurBitNo and not at it, so a found bit can be passed back
// in to go on. From bit 10 in an empty byte, a forward search jumps to bit 16 and a backward one
// to bit 7.
bool TZORBitsArray::Find(bool Restart, bool GoForward, qint32 CurBitNo, qint32& FoundBitNo) const {
    qint32 bit = Restart ? (GoForward ? 0 : FBitCount - 1) : (GoForward ? CurBitNo + 1 : CurBitNo - 1);
    const qint32 stepBy = GoForward ? 1 : -1;
    while (bit >= 0 && bit < FBitCount) {
        const unsigned char byte = FBits[bit / 8];
        if (byte == 0) {
            // Skip the rest of an empty byte in the search direction.
            bit = GoForward ? (bit / 8 + 1) * 8 : (bit / 8) * 8 - 1;
            continue;
        }
        if ((byte >> (bit % 8)) & 1) {
            FoundBitNo = bit;
            return true;
        }
        bit += stepBy;
    }
    return false;
}

void TZORBitsArray::SaveToStream(TZORStream* Stream) const {
    if (FBitCount > 0 && !FBits) throw EZORException(10399, QStringLiteral("Nil pointer occured"));
    SaveDataToStream(&FBitCount, 4, Stream, 10398);
    SaveDataToStream(&FNonZeroBitCount, 4, Stream, 10427);
    SaveDataToStream(FBits, (FBitCount + 7) / 8, Stream, 10400);
}

void TZORBitsArray::LoadFromStream(TZORStream* Stream) {
    qint32 bitCount = 0, setCount = 0;
    LoadDataFromStream(&bitCount, 4, Stream, 10401);
    LoadDataFromStream(&setCount, 4, Stream, 10426);
    // The image comes from a file: a count that no array can have, or one the data behind it cannot
    // back, is refused before anything is allocated.
    const qint64 bytes = (qint64(bitCount) + 7) / 8;
    if (bitCount < 0 || bytes > Stream->GetSize() - Stream->GetPosition())
        throw EZORException(10401, QStringLiteral("Invalid bit count = %d, number of bytes left = %d"),
                            {bitCount, Stream->GetSize() - Stream->GetPosition()});
    SetSize(0);
    SetSize(bitCount);
    LoadDataFromStream(FBits, bytes, Stream, 10402);
    // Rank and select walk the bytes trusting the set-bit count; a stored count that does not agree
    // with the bits would send them past the end, so the count is taken from the bits themselves.
    FNonZeroBitCount = FBits ? CountBits(bitCount) : 0;
    // The stored count is read just to move the stream on to the bits.
    Q_UNUSED(setCount);
}

// ---- null flags and names ---------------------------------------------------------------------

void SetNullFlag(bool Value, qint32 FieldNo, void* NullFlags) {
    unsigned char& byte = static_cast<unsigned char*>(NullFlags)[FieldNo / 8];
    if (Value)
        byte |= quint8(1u << (FieldNo % 8));
    else
        byte &= quint8(~(1u << (FieldNo % 8)));
}

QString GetTemporaryName(const QString& Prefix) {
    return Prefix + kv::rt::CreateGUIDString();
}
