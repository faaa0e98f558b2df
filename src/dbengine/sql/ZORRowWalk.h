#pragma once

// Walks over a table's stored records for the operators that need one or two fields of every
// record and the whole of only a few: the rows a TOP keeps and the first row of each DISTINCT
// value. They read their fields where the record holds them, as stored where the record store
// shows records that way, and learn only which records to read whole afterwards; every other
// record is passed over unconverted. What they choose is what the operators choose from values
// read field by field: the same comparison, the same ties, the same bytes deciding equality.

#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/core/ZORBaseTypes.h"

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <vector>

// Two values of one field type as an index over the field orders them: nulls before every value,
// -1, 0 or 1. The types most keys have are compared at once, as the engine's comparison compares
// them; the others go to it.
int ZORCompareKeyValues(const char* A, bool NullA, const char* B, bool NullB, TZORBaseFieldType Type,
                        bool CaseInsensitive);

// Where a fixed-size field lies in a record: its null bit and its value's bytes.
struct TZORRowField {
public:
    TZORRowField() = default;
    TZORRowField(qint32 NullByte, quint8 NullMask, qint32 Offset, qint32 Size, TZORBaseFieldType Type)
        : FNullByte(NullByte), FNullMask(NullMask), FOffset(Offset), FSize(Size), FType(Type) {}

    qint32 NullByte() const { return FNullByte; }
    quint8 NullMask() const { return FNullMask; }
    qint32 Offset() const { return FOffset; }
    qint32 Size() const { return FSize; }
    TZORBaseFieldType Type() const { return FType; }
    // The same field where another form of the record keeps its null bit and its value.
    void MoveTo(qint32 NullByte, qint32 Offset) {
        FNullByte = NullByte;
        FOffset = Offset;
    }

    bool IsNull(const char* Record) const { return (quint8(Record[FNullByte]) & FNullMask) != 0; }
    const char* Data(const char* Record) const { return Record + FOffset; }

private:
    qint32 FNullByte = 0;
    quint8 FNullMask = 0;
    qint32 FOffset = 0;
    qint32 FSize = 0;
    TZORBaseFieldType FType = bftUnknown;
};

// The places of Fields in another form of the record (a walk's offset map); false, with Fields
// unchanged, when some byte of them is not there as it is.
bool ZORRelocateRowFields(std::vector<TZORRowField>& Fields,
                          const std::function<qint32(qint32, qint32)>& Offsets);

// The first Keep records in the order of the key fields (each ascending or descending, strings
// with or without case), equal keys by the record's position, as a sort of the whole table by
// those fields would give them. Keep at its largest value keeps every record.
class TZORTopRowsWalk : public TZORRecordWalkTest {
public:
    TZORTopRowsWalk(std::vector<TZORRowField> Keys, std::vector<bool> Descending,
                    std::vector<bool> CaseInsensitive, size_t Keep);

    bool PrepareStoredTest(const std::function<qint32(qint32, qint32)>& Offsets, quint64 Layout) override;
    bool TestStored(const char* StoredRecord) override;
    bool Accept(char* RecordBuffer, const TZORPageItemID& RecordID) override;

    // The records kept, first to last; the walk's state is spent.
    std::vector<TZORPageItemID> TakeRows();
    // The key bytes of the records kept, first to last, KeyWidth() bytes a record: for each key
    // field at KeyOffset(k) a byte that is 1 when the value is null, then the value's bytes as
    // the record holds them. The walk's state is spent.
    std::vector<char> TakeKeys();
    qint32 KeyWidth() const { return FKeyWidth; }
    qint32 KeyOffset(size_t Key) const { return FKeyOffsets[Key]; }

private:
    struct TKept {
        TZORPageItemID RecordID;
        qint32 Slot;  // where its key bytes lie in FKeys
    };
    // A record against a kept row, by the keys alone: below 0 when the record comes first.
    int CompareRecord(const char* Record, const std::vector<TZORRowField>& Places, const TKept& Row) const;
    int CompareKept(const TKept& A, const TKept& B) const;
    bool Before(const TKept& A, const TKept& B) const;
    void CopyKey(const char* Record, qint32 Slot);
    // Puts the kept rows in their order, first to last.
    void SortKept();
    // Sorts every kept row (a walk that keeps all of them) on a packed form of its keys and
    // position; false, with nothing done, when the keys do not fit one.
    bool SortPacked();

    std::vector<TZORRowField> FMemory;
    std::vector<TZORRowField> FStored;
    std::vector<bool> FDescending;
    std::vector<bool> FCaseInsensitive;
    // Each key field in a kept key: a null byte, then the value's bytes.
    std::vector<qint32> FKeyOffsets;
    qint32 FKeyWidth = 0;
    size_t FKeep;
    std::vector<char> FKeys;
    // A max-heap on the order: its top is the last row kept, the first to give way.
    std::vector<TKept> FHeap;
};

// The first record of each distinct combination of the fields' values, in the order the walk
// meets them. Two values are the same when both are null or their bytes are equal.
class TZORDistinctRowsWalk : public TZORRecordWalkTest {
public:
    explicit TZORDistinctRowsWalk(std::vector<TZORRowField> Fields);

    bool PrepareStoredTest(const std::function<qint32(qint32, qint32)>& Offsets, quint64 Layout) override;
    bool TestStored(const char* StoredRecord) override;
    bool Accept(char* RecordBuffer, const TZORPageItemID& RecordID) override;

    const std::vector<TZORPageItemID>& Rows() const { return FRows; }

private:
    // A combination of at most 16 bytes (the usual one of one or two numbers), held and compared
    // as two words.
    struct TSmallKey {
        quint64 Low = 0;
        quint64 High = 0;
    };
    static quint64 HashSmall(const TSmallKey& Key);
    quint64 Hash(qint32 No) const;
    // Adds the record's combination; false when it was there already.
    bool Insert(const char* Record, const std::vector<TZORRowField>& Places);
    void Grow();

    std::vector<TZORRowField> FMemory;
    std::vector<TZORRowField> FStored;
    bool FStoredTest = false;
    qint32 FKeyWidth = 0;
    bool FSmall = false;
    std::vector<char> FKey;
    // An open-addressing table of combination numbers (-1: empty) over their bytes, in
    // FSmallKeys for small combinations and in FKeys for others.
    std::vector<TSmallKey> FSmallKeys;
    std::vector<char> FKeys;
    std::vector<qint32> FTable;
    qint32 FCount = 0;
    std::vector<TZORPageItemID> FRows;
};
