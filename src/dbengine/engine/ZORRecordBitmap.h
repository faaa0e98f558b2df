#pragma once

// Which records a cursor with a filter, range or DISTINCT may see, cached so that counting,
// record numbers and stepping need no new search until the table changes.
//
// Bit numbers are either record numbers of the table's physical order or numbers of positions in
// the cursor's index. Index positions are numbered exactly as digits of the key path (base: the
// index's largest page entry count plus one), so the numbers of a deep tree are large and far
// apart; the bits are therefore kept in blocks that exist only where some bit is set, and every
// number stays a 64-bit integer.

#include "dbengine/core/ZORBaseTypes.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <map>

class TZORTableData;
class TZORIndexPosition;

// A set of 64-bit bit numbers below a size, kept in blocks of BlockBits bits.
class TZORSparseBits {
public:
    static constexpr qint64 BlockBits = 4096;

    qint64 Size() const { return FSize; }
    // Shrinking drops the bits at and beyond the new size.
    void SetSize(qint64 Size);
    qint64 Count() const { return FCount; }
    bool Get(qint64 BitNo) const;
    void Set(qint64 BitNo, bool Value);
    void SetAll();
    void Clear();
    // Number of set bits below BitNo.
    qint64 Rank(qint64 BitNo) const;
    // The set bit with Rank = Position (0-based); -1 when there is none.
    qint64 Select(qint64 Position) const;
    // The next set bit after (GoForward) or before From; with Restart the first or last one.
    bool Find(bool Restart, bool GoForward, qint64 From, qint64& Found) const;

private:
    static constexpr int Words = int(BlockBits / 64);
    struct TBlock {
        std::array<std::uint64_t, Words> Bits{};
        qint32 Count = 0;
    };
    bool FindInBlock(const TBlock& Block, qint64 Base, int FromBit, bool GoForward, qint64& Found) const;

    std::map<qint64, TBlock> FBlocks;
    qint64 FSize = 0;
    qint64 FCount = 0;
    // The block Set changed last: a scan marks records in order, mostly in the same block. Nil
    // again whenever a block leaves the map.
    qint64 FLastKey = -1;
    TBlock* FLastBlock = nullptr;

public:
    TZORSparseBits() = default;
    // A copy finds its own blocks.
    TZORSparseBits(const TZORSparseBits& Other) : FBlocks(Other.FBlocks), FSize(Other.FSize), FCount(Other.FCount) {}
    TZORSparseBits& operator=(const TZORSparseBits& Other) {
        FBlocks = Other.FBlocks;
        FSize = Other.FSize;
        FCount = Other.FCount;
        FLastKey = -1;
        FLastBlock = nullptr;
        return *this;
    }
};

class TZORRecordBitmap {
public:
    // Raises 10425 for a nil table.
    explicit TZORRecordBitmap(TZORTableData* aTableData);
    TZORRecordBitmap(const TZORRecordBitmap&) = delete;
    TZORRecordBitmap& operator=(const TZORRecordBitmap&) = delete;

    qint64 GetSize() const { return FBitmap.Size(); }
    void SetSize(qint64 Value) { FBitmap.SetSize(Value); }
    qint64 GetRecordCount() const { return FBitmap.Count(); }
    // The table changed since the bitmap was started.
    bool GetOutdated() const;

    // 1-based rank of the record's bit among the set bits; -1 when the bit lies beyond the size.
    qint64 GetRecNoByRecordID(const TZORPageItemID& RecordID) const;
    qint64 GetRecNoByIndexPos(qint32 IndexID, TZORIndexPosition* IndexPos) const;
    TZORPageItemID GetRecordIDByRecNo(qint64 RecNo) const;
    void GetIndexPosByRecNo(qint32 IndexID, qint64 RecNo, TZORIndexPosition* IndexPos) const;
    bool IsRecordVisible(qint32 IndexID, TZORIndexPosition* IndexPos) const;

    // On an index-based bitmap these clear it: a changed record moves in the index, so its bit
    // number no longer holds.
    void ShowRecord(const TZORPageItemID& RecordID);
    void HideRecord(const TZORPageItemID& RecordID);
    void ShowRecord(qint32 IndexID, TZORIndexPosition* IndexPos);
    void HideRecord(qint32 IndexID, TZORIndexPosition* IndexPos);
    void SetAllBits() { FBitmap.SetAll(); }
    void Clear();

    bool FindRecord(bool Restart, bool GoForward, const TZORPageItemID& CurRecordID,
                    TZORPageItemID& FoundRecordID) const;
    bool FindRecord(bool Restart, bool GoForward, TZORIndexPosition* CurIndexPos,
                    TZORIndexPosition* FoundRecordIndexPos, qint32 IndexID) const;

    // Bit-level access for the table data's searches.
    TZORSparseBits& Bits() { return FBitmap; }
    const TZORSparseBits& Bits() const { return FBitmap; }
    void SetBit(qint64 BitNo, bool Value);

    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    bool IndexBased() const { return FIndexBased; }
    void SetIndexBased(bool Value) { FIndexBased = Value; }
    qint32 TableState() const { return FTableState; }
    void SetTableState(qint32 Value) { FTableState = Value; }
private:
    TZORSparseBits FBitmap;
    TZORTableData* FTableData;
    bool FActive = false;
    bool FIndexBased = false;
    qint32 FTableState = -1;
};
