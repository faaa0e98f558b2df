#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class TZORStream;

// Storage and computation type every value reduces to. The ordinals are stored in files.
enum TZORBaseFieldType : quint8 {
    bftUnknown,
    bftChar,
    bftWideChar,
    bftVarchar,
    bftWideVarchar,
    bftSignedInt8,
    bftSignedInt16,
    bftSignedInt32,
    bftSignedInt64,
    bftUnsignedInt8,
    bftUnsignedInt16,
    bftUnsignedInt32,
    bftSingle,
    bftDouble,
    bftExtended,
    bftDate,
    bftTime,
    bftDateTime,
    bftBlob,
    bftClob,
    bftWideClob,
    bftLogical,
    bftCurrency,
    bftBytes,
    bftVarBytes,
    bftBFile
};
constexpr int ZORBaseFieldTypeCount = bftBFile + 1;

// The type a table definition declares. The ordinals are stored in files.
enum TZORAdvancedFieldType : quint8 {
    aftUnknown,
    aftChar,
    aftString,
    aftWideChar,
    aftWideString,
    aftShortint,
    aftSmallint,
    aftInteger,
    aftLargeint,
    aftByte,
    aftWord,
    aftCardinal,
    aftAutoInc,
    aftAutoIncShortint,
    aftAutoIncSmallint,
    aftAutoIncInteger,
    aftAutoIncLargeint,
    aftAutoIncByte,
    aftAutoIncWord,
    aftAutoIncCardinal,
    aftSingle,
    aftDouble,
    aftExtended,
    aftBoolean,
    aftCurrency,
    aftDate,
    aftTime,
    aftDateTime,
    aftTimeStamp,
    aftBytes,
    aftVarBytes,
    aftBlob,
    aftGraphic,
    aftMemo,
    aftFormattedMemo,
    aftWideMemo,
    aftGuid
};
constexpr int ZORAdvancedFieldTypeCount = aftGuid + 1;

enum TZORCompareResult : quint8 {
    cmprEqual,
    cmprLower,
    cmprGreater,
    cmprLeftNull,
    cmprRightNull,
    cmprBothNull
};

// A comparison's answer for ordering rather than for SQL's three-valued logic: nulls sort first
// and two nulls are equal.
inline TZORCompareResult NullsFirst(TZORCompareResult Result) {
    switch (Result) {
        case cmprLeftNull:
            return cmprLower;
        case cmprRightNull:
            return cmprGreater;
        case cmprBothNull:
            return cmprEqual;
        default:
            return Result;
    }
}

// An engine date-time: day number (0001-01-01 = 1) and milliseconds since midnight.
#pragma pack(push, 1)
struct TZORDateTime {
    qint32 Date = 0;
    qint32 Time = 0;
};

// The header stored in front of every compressed BLOB block.
struct TZORCompressedStreamBlockHeader {
    qint32 CompressedSize = 0;
    qint32 UncompressedSize = 0;
    quint32 Crc32 = 0;
    qint64 OffsetToNextHeader = 0;
};
#pragma pack(pop)
static_assert(sizeof(TZORDateTime) == 8);
static_assert(sizeof(TZORCompressedStreamBlockHeader) == 20);

// A day number no real date has: the value "no date".
constexpr qint32 ZORNoDate = qint32(-2147483647 - 1);

// Growable array of 32-bit integers whose growth step doubles up to a cap, so that long runs of
// appends reallocate rarely; shrinking releases memory only once the slack has grown large.
class TZORIntegerArray {
public:
    TZORIntegerArray(qint32 size, qint32 DefaultAllocBy, qint32 MaximumAllocBy);

    void SetSize(qint32 newSize);
    void Append(qint32 value);
    void Delete(qint32 ItemNo);
    bool IsValueExists(qint32 value) const;
    qint32 ItemCount() const { return FItemCount; }
    // Its length is the allocated capacity; the first ItemCount are the items.
    const std::vector<qint32>& Items() const { return FItems; }

    qint32 AllocBy = 0;
    qint32 deAllocBy = 0;
    qint32 MaxAllocBy = 0;
    qint32 AllocItemCount = 0;

private:
    std::vector<qint32> FItems;
    qint32 FItemCount = 0;
};

// Headers of a compressed BLOB chain with the container position of each.
class TZORCompressedStreamBlockHeadersArray {
public:
    void SetSize(qint64 NewSize);
    void AppendItem(const TZORCompressedStreamBlockHeader& Value, qint64 Pos);
    qint64 FindPosition(qint64 Pos) const;

    qint64 ItemCount() const { return FItemCount; }
    const std::vector<TZORCompressedStreamBlockHeader>& Items() const { return FItems; }
    const std::vector<qint64>& Positions() const { return FPositions; }
    void SetItem(qint64 ItemNo, const TZORCompressedStreamBlockHeader& Value) { FItems[size_t(ItemNo)] = Value; }
    // The header of block ItemNo, to be filled in where it is kept.
    TZORCompressedStreamBlockHeader& Item(qint64 ItemNo) { return FItems[size_t(ItemNo)]; }
    void SetPosition(qint64 ItemNo, qint64 Pos) { FPositions[size_t(ItemNo)] = Pos; }

    qint64 AllocBy = 10;
    qint64 DeAllocBy = 10;
    qint64 MaxAllocBy = 10000;
    qint64 AllocItemCount = 0;

private:
    std::vector<TZORCompressedStreamBlockHeader> FItems;
    std::vector<qint64> FPositions;
    qint64 FItemCount = 0;
};

// Bit array with rank and select for record visibility and page-in-use maps.
class TZORBitsArray {
public:
    TZORBitsArray();
    ~TZORBitsArray();
    TZORBitsArray(const TZORBitsArray&) = delete;
    TZORBitsArray& operator=(const TZORBitsArray&) = delete;

    qint32 Size() const { return FBitCount; }
    void SetSize(qint32 S);
    qint32 NonZeroBitCount() const { return FNonZeroBitCount; }

    bool GetBit(qint32 BitNo) const;
    void SetBit(qint32 BitNo, bool Value);
    qint32 GetBitNoByBitPosition(qint32 BitPosition) const;
    qint32 GetBitPositionByBitNo(qint32 BitNo) const;
    void SetAllBits();
    bool FindBit(bool Value, qint32& BitNo) const;
    bool Find(bool Restart, bool GoForward, qint32 CurBitNo, qint32& FoundBitNo) const;
    void SaveToStream(TZORStream* Stream) const;
    void LoadFromStream(TZORStream* Stream);

    const unsigned char* Bits() const { return FBits; }

private:
    qint32 CountBits(qint32 bitCount) const;

    unsigned char* FBits = nullptr;
    qint32 FBitCount = 0;
    qint32 FNonZeroBitCount = 0;
};

// Asked for every field of every record read: inline.
inline bool CheckNullFlag(qint32 FieldNo, const void* NullFlags) {
    return (static_cast<const unsigned char*>(NullFlags)[FieldNo / 8] >> (FieldNo % 8)) & 1;
}
void SetNullFlag(bool Value, qint32 FieldNo, void* NullFlags);

// Prefix + a new GUID in braces, so that temporary tables, indexes and databases never collide.
QString GetTemporaryName(const QString& Prefix);
