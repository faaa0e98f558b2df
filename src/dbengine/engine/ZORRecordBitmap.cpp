/*
 * Keeps a set of visible records as bits and converts between records, bit numbers and record
 * numbers. The bits live in fixed-size blocks held in key order, and a block without set bits is
 * normally absent, so long empty stretches cost nothing. Each block counts its set bits and the
 * whole set keeps a total; every change must keep both right, because Rank and Select skip whole
 * blocks by these counts. The record bitmap asks the table data for the bit number of a record ID
 * or index position, works on the bits, and has the table data translate the result back.
 */
#include "dbengine/engine/ZORRecordBitmap.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORBaseEngine.h"

#include <algorithm>
#include <bit>

// ---- TZORSparseBits -----------------------------------------------------------------------------

void TZORSparseBits::SetSize(qint64 Size) {
    // Growing only moves the limit, as absent blocks already read as zeros. Shrinking must clear
    // the bits cut off, or they would reappear when the set grows again and would still be
    // counted.
    if (Size < 0) Size = 0;
    if (Size < FSize) {
        for (auto it = FBlocks.lower_bound(Size / BlockBits); it != FBlocks.end();) {
            TBlock& block = it->second;
            const qint64 base = it->first * BlockBits;
            // Only the first block visited can straddle the new size and keep its lower bits; in
            // later blocks the base is the larger value and every bit goes.
            for (qint64 b = std::max<qint64>(Size, base); b < base + BlockBits; ++b) {
                const int bit = int(b - base);
                std::uint64_t& word = block.Bits[size_t(bit / 64)];
                const std::uint64_t mask = std::uint64_t(1) << (bit % 64);
                if (word & mask) {
                    word &= ~mask;
                    --block.Count;
                    --FCount;
                }
            }
            if (block.Count == 0) {
                // The remembered block is forgotten before it is erased, otherwise the next Set
                // could write through a dangling pointer.
                if (&block == FLastBlock) FLastBlock = nullptr;
                it = FBlocks.erase(it);
            } else
                ++it;
        }
    }
    FSize = Size;
}

bool TZORSparseBits::Get(qint64 BitNo) const {
    if (BitNo < 0 || BitNo >= FSize) return false;
    auto it = FBlocks.find(BitNo / BlockBits);
    if (it == FBlocks.end()) return false;
    const int bit = int(BitNo % BlockBits);
    return (it->second.Bits[size_t(bit / 64)] >> (bit % 64)) & 1;
}

// Unlike Get, which answers false outside the size, this throws. The last block touched is
// remembered, so a run of changes within one block needs no lookup.
void TZORSparseBits::Set(qint64 BitNo, bool Value) {
    if (BitNo < 0 || BitNo >= FSize) throw EZORException(10395, QStringLiteral("Invalid bit number"));
    const qint64 key = BitNo / BlockBits;
    if (!FLastBlock || FLastKey != key) {
        auto it = FBlocks.find(key);
        if (it == FBlocks.end()) {
            // Clearing a bit in an absent block changes nothing, so no block is made for it.
            if (!Value) return;
            it = FBlocks.emplace(key, TBlock{}).first;
        }
        FLastKey = key;
        FLastBlock = &it->second;
    }
    TBlock& block = *FLastBlock;
    const int bit = int(BitNo % BlockBits);
    std::uint64_t& word = block.Bits[size_t(bit / 64)];
    const std::uint64_t mask = std::uint64_t(1) << (bit % 64);
    // Leaving early when the bit already has the value keeps the counts from being changed twice.
    if (bool(word & mask) == Value) return;
    if (Value) {
        word |= mask;
        ++block.Count;
        ++FCount;
    } else {
        word &= ~mask;
        --block.Count;
        --FCount;
        if (block.Count == 0) {
            FLastBlock = nullptr;
            FBlocks.erase(key);
        }
    }
}

// Fills every block up to the current size, so this one does cost memory for the whole range.
void TZORSparseBits::SetAll() {
    for (qint64 key = 0; key * BlockBits < FSize; ++key) {
        TBlock& block = FBlocks[key];
        const qint64 bits = std::min<qint64>(BlockBits, FSize - key * BlockBits);
        block.Bits.fill(0);
        for (qint64 w = 0; w < bits / 64; ++w) block.Bits[size_t(w)] = ~std::uint64_t(0);
        // The last word gets only its low bits: if 70 bits fall in the block, word 0 is full and
        // word 1 becomes 63, six ones. Bits past the size must stay clear for the counts to hold.
        if (bits % 64) block.Bits[size_t(bits / 64)] = (std::uint64_t(1) << (bits % 64)) - 1;
        block.Count = qint32(bits);
    }
    FCount = FSize;
}

void TZORSparseBits::Clear() {
    FBlocks.clear();
    FLastBlock = nullptr;
    FSize = 0;
    FCount = 0;
}

// Counts the set bits strictly below BitNo. For bit 70 of the first block that is all of word 0
// plus the low six bits of word 1.
qint64 TZORSparseBits::Rank(qint64 BitNo) const {
    qint64 rank = 0;
    const qint64 key = BitNo / BlockBits;
    for (auto it = FBlocks.begin(); it != FBlocks.end() && it->first <= key; ++it) {
        if (it->first < key) {
            rank += it->second.Count;
            continue;
        }
        const int bit = int(BitNo % BlockBits);
        for (int w = 0; w < bit / 64; ++w) rank += std::popcount(it->second.Bits[size_t(w)]);
        if (bit % 64) rank += std::popcount(it->second.Bits[size_t(bit / 64)] & ((std::uint64_t(1) << (bit % 64)) - 1));
    }
    return rank;
}

// Gives the bit number of the set bit at a position counted from 0, or -1 when there is none. It
// undoes Rank: ranking the result gives Position again.
qint64 TZORSparseBits::Select(qint64 Position) const {
    if (Position < 0 || Position >= FCount) return -1;
    for (const auto& [key, block] : FBlocks) {
        if (Position >= block.Count) {
            Position -= block.Count;
            continue;
        }
        for (int w = 0; w < Words; ++w) {
            std::uint64_t word = block.Bits[size_t(w)];
            const int n = std::popcount(word);
            if (Position >= n) {
                Position -= n;
                continue;
            }
            // Each pass drops the lowest set bit. With word 10110 in binary and Position 1, one
            // pass leaves 10100, whose lowest set bit is 2.
            for (; Position > 0; --Position) word &= word - 1;
            return key * BlockBits + w * 64 + std::countr_zero(word);
        }
    }
    return -1;
}

// Looks from FromBit, itself included, towards the given end of the block. Found is written only
// on success.
bool TZORSparseBits::FindInBlock(const TBlock& Block, qint64 Base, int FromBit, bool GoForward,
                                 qint64& Found) const {
    if (GoForward) {
        for (int w = FromBit / 64; w < Words; ++w) {
            std::uint64_t word = Block.Bits[size_t(w)];
            // Hides the bits below the start, in the first word only; from bit 70, word 1 loses
            // its bits 0 to 5.
            if (w == FromBit / 64) word &= ~std::uint64_t(0) << (FromBit % 64);
            if (word) {
                Found = Base + w * 64 + std::countr_zero(word);
                return true;
            }
        }
    } else {
        for (int w = FromBit / 64; w >= 0; --w) {
            std::uint64_t word = Block.Bits[size_t(w)];
            // Keeps the bits up to and including the start; from bit 70, word 1 keeps bits 0 to 6.
            // Bit 63 is left out because it needs the whole word, and shifting by 64 would be
            // undefined.
            if (w == FromBit / 64 && FromBit % 64 != 63) word &= (std::uint64_t(1) << (FromBit % 64 + 1)) - 1;
            if (word) {
                Found = Base + w * 64 + 63 - std::countl_zero(word);
                return true;
            }
        }
    }
    return false;
}

// From itself is not a candidate: the search starts one past it in the direction of travel.
bool TZORSparseBits::Find(bool Restart, bool GoForward, qint64 From, qint64& Found) const {
    qint64 start = Restart ? (GoForward ? 0 : FSize - 1) : (GoForward ? From + 1 : From - 1);
    if (start < 0 || start >= FSize) {
        // A start lying before the range in the direction of travel is moved to the first bit on
        // that side; one already past the far end finds nothing. With size 10, going back from 50
        // starts at bit 9, while going forward from 9 fails.
        if (!(GoForward ? start < 0 : start >= FSize)) return false;
        start = GoForward ? 0 : FSize - 1;
    }
    const qint64 key = start / BlockBits;
    if (GoForward) {
        for (auto it = FBlocks.lower_bound(key); it != FBlocks.end(); ++it) {
            const int from = it->first == key ? int(start % BlockBits) : 0;
            if (FindInBlock(it->second, it->first * BlockBits, from, true, Found)) return Found < FSize;
        }
    } else {
        // Stepping back from the first block after the key gives the start's own block, or the
        // nearest lower one if that is absent, which is then searched from its top bit.
        auto it = FBlocks.upper_bound(key);
        while (it != FBlocks.begin()) {
            --it;
            const int from = it->first == key ? int(start % BlockBits) : int(BlockBits - 1);
            if (FindInBlock(it->second, it->first * BlockBits, from, false, Found)) return true;
        }
    }
    return false;
}

// ---- TZORRecordBitmap ---------------------------------------------------------------------------

TZORRecordBitmap::TZORRecordBitmap(TZORTableData* aTableData) : FTableData(aTableData) {
    if (!aTableData) throw EZORException(10425, QStringLiteral("Nil pointer occured"));
}

// Compares the record manager's table state with the one kept here; having no record manager also
// counts as outdated.
bool TZORRecordBitmap::GetOutdated() const {
    return !FTableData->RecordManager() || FTableData->RecordManager()->TableState() != FTableState;
}

void TZORRecordBitmap::Clear() {
    FActive = false;
    FBitmap.Clear();
}

// Showing a record past the end grows the bitmap, so bit 9 on an empty one makes the size 10.
// Hiding one there needs no change, and negative numbers are ignored.
void TZORRecordBitmap::SetBit(qint64 BitNo, bool Value) {
    if (BitNo < 0) return;
    if (BitNo >= FBitmap.Size()) {
        if (!Value) return;
        FBitmap.SetSize(BitNo + 1);
    }
    FBitmap.Set(BitNo, Value);
}

qint64 TZORRecordBitmap::GetRecNoByRecordID(const TZORPageItemID& RecordID) const {
    const qint64 bit = FTableData->GetBitmapRecNoByRecordID(RecordID);
    if (bit < 0 || bit >= FBitmap.Size()) return -1;
    // Record numbers start at 1: ranking one past the bit counts the bit itself, so the first
    // visible record gets 1.
    return FBitmap.Rank(bit + 1);
}

qint64 TZORRecordBitmap::GetRecNoByIndexPos(qint32 IndexID, TZORIndexPosition* IndexPos) const {
    const qint64 bit = FTableData->GetBitmapRecNoByIndexPosition(IndexID, IndexPos);
    if (bit < 0 || bit >= FBitmap.Size()) return -1;
    return FBitmap.Rank(bit + 1);
}

TZORPageItemID TZORRecordBitmap::GetRecordIDByRecNo(qint64 RecNo) const {
    // Record number 1 is position 0. Numbers below 1 or above the count of visible records give -1
    // here and raise.
    const qint64 bit = FBitmap.Select(RecNo - 1);
    if (bit < 0) throw EZORException(10428, QStringLiteral("Invalid bit number"));
    return FTableData->GetRecordIDByBitmapRecNo(bit);
}

void TZORRecordBitmap::GetIndexPosByRecNo(qint32 IndexID, qint64 RecNo, TZORIndexPosition* IndexPos) const {
    const qint64 bit = FBitmap.Select(RecNo - 1);
    if (bit < 0) throw EZORException(10428, QStringLiteral("Invalid bit number"));
    FTableData->GetIndexPositionByBitmapRecNo(IndexID, bit, IndexPos);
}

bool TZORRecordBitmap::IsRecordVisible(qint32 IndexID, TZORIndexPosition* IndexPos) const {
    return FBitmap.Get(FTableData->GetBitmapRecNoByIndexPosition(IndexID, IndexPos));
}

void TZORRecordBitmap::ShowRecord(const TZORPageItemID& RecordID) {
    // An index-based bitmap is not corrected by record ID; it is emptied and made inactive as a
    // whole. The overloads taking an index position change the single bit instead.
    if (FIndexBased) {
        Clear();
        return;
    }
    SetBit(FTableData->GetBitmapRecNoByRecordID(RecordID), true);
}

void TZORRecordBitmap::HideRecord(const TZORPageItemID& RecordID) {
    if (FIndexBased) {
        Clear();
        return;
    }
    SetBit(FTableData->GetBitmapRecNoByRecordID(RecordID), false);
}

void TZORRecordBitmap::ShowRecord(qint32 IndexID, TZORIndexPosition* IndexPos) {
    SetBit(FTableData->GetBitmapRecNoByIndexPosition(IndexID, IndexPos), true);
}

void TZORRecordBitmap::HideRecord(qint32 IndexID, TZORIndexPosition* IndexPos) {
    SetBit(FTableData->GetBitmapRecNoByIndexPosition(IndexID, IndexPos), false);
}

bool TZORRecordBitmap::FindRecord(bool Restart, bool GoForward, const TZORPageItemID& CurRecordID,
                                  TZORPageItemID& FoundRecordID) const {
    // On a restart the current record is not looked up, as Find then ignores the number passed.
    const qint64 current = Restart ? 0 : FTableData->GetBitmapRecNoByRecordID(CurRecordID);
    qint64 found = -1;
    if (!FBitmap.Find(Restart, GoForward, current, found)) return false;
    FoundRecordID = FTableData->GetRecordIDByBitmapRecNo(found);
    return true;
}

bool TZORRecordBitmap::FindRecord(bool Restart, bool GoForward, TZORIndexPosition* CurIndexPos,
                                  TZORIndexPosition* FoundRecordIndexPos, qint32 IndexID) const {
    const qint64 current = Restart ? 0 : FTableData->GetBitmapRecNoByIndexPosition(IndexID, CurIndexPos);
    qint64 found = -1;
    if (!FBitmap.Find(Restart, GoForward, current, found)) return false;
    FTableData->GetIndexPositionByBitmapRecNo(IndexID, found, FoundRecordIndexPos);
    return true;
}
