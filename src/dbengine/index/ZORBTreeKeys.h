#pragma once

#include "dbengine/core/ZORRawValues.h"
#include "dbengine/core/ZORTypes.h"
#include "platform/runtime/StringCompare.h"

#include <QtEndian>

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

class TZORFieldDefs;
class TZORIndexDef;

// One index column as it sits in a short (stored) and a full (rebuilt) key.
struct TZORKeyPart {
    qint32 OffsetInShortKeyBuffer = 0;
    qint32 OffsetInFullKeyBuffer = 0;
    qint32 OffsetInRecordBuffer = 0;
    qint32 FieldNo = 0;
    qint32 ShortSize = 0;
    qint32 FullSize = 0;
    qint32 AddedSize = 0;  // 2 when the column is cut in the short key
    TZORBaseFieldType DataType = bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// What an index column needs to know of its field; filled from the index and field definitions
// by whoever opens the index.
struct TZORKeyColumnDef {
    qint32 FieldNo = 0;
    qint32 OffsetInRecordBuffer = 0;
    qint32 DataSize = 0;        // the field's in-memory data size
    qint32 MaxIndexedSize = 0;  // bytes kept in the short key; cut when below DataSize
    TZORBaseFieldType DataType = bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// A record id: page number, then item number on the page.
struct TZORRecordRef {
    qint32 PageNo = 0;
    quint16 PageItemNo = 0;
};

class TZORBTreeKeyRef {
public:
    virtual ~TZORBTreeKeyRef() = default;

    qint32 PartCount() const { return qint32(FParts.size()); }
    virtual void SetPartCount(qint32 Count);
    qint32 ShortKeySize() const { return FShortKeySize; }
    qint32 FullKeySize() const { return FFullKeySize; }
    quint16 ReferenceSize() const { return FReferenceSize; }
    void SetReferenceSize(quint16 Size) { FReferenceSize = Size; }
    bool KeyIsReference() const { return FKeyIsReference; }
    qint32 CompareFieldCount() const { return FCompareFieldCount; }
    void SetCompareFieldCount(qint32 Count) { FCompareFieldCount = Count; }

    char* AllocShortKeyBuffer() const;
    char* AllocFullKeyBuffer() const;
    static void FreeAndNilKeyBuffer(char*& Buffer);

    virtual int CompareShortKeys(const char* KeyBuffer1, const char* KeyBuffer2, bool MayUseFullKeys,
                                 qint32 SessionID, const char* Reference1, const char* Reference2) = 0;
    virtual int CompareFullKeys(const char* KeyBuffer1, const char* KeyBuffer2) = 0;
    static int CompareReferences(const char* Reference1, const char* Reference2, qint32 Size);

    const std::vector<TZORKeyPart>& Parts() const { return FParts; }

protected:
    std::vector<TZORKeyPart> FParts;

public:

    // How a key's bytes are laid out, for comparisons that skip the virtual calls.
    enum TKeyLayout : quint8 {
        klOther,         // only CompareShortKeys knows
        klPageNumber,    // one little-endian signed 32-bit number
        klRecordColumns  // per column a null byte and the value (see TZORRecordKeyRef)
    };
    TKeyLayout KeyLayout() const { return FKeyLayout; }

protected:
    TKeyLayout FKeyLayout = klOther;
    qint32 FShortKeySize = 0;
    qint32 FFullKeySize = 0;
    quint16 FReferenceSize = 0;
    bool FKeyIsReference = false;
    qint32 FCompareFieldCount = 0;
};

// The 4-byte signed page-number key of the page indexes.
class TZORPageKeyRef : public TZORBTreeKeyRef {
public:
    TZORPageKeyRef();
    int CompareShortKeys(const char* KeyBuffer1, const char* KeyBuffer2, bool MayUseFullKeys,
                         qint32 SessionID, const char* Reference1, const char* Reference2) override;
    int CompareFullKeys(const char* KeyBuffer1, const char* KeyBuffer2) override;
};

// What the keys of an index over a table need of that table: its field definitions, and its
// stored records as a session sees them. The table's own layer implements it.
class TZORKeyTable {
public:
    virtual ~TZORKeyTable() = default;
    virtual const TZORFieldDefs& KeyFieldDefs() const = 0;
    // Fills RecordBuffer with the record RecordID as the session sees it; false when it cannot.
    virtual bool ReadKeyRecord(qint32 SessionID, const TZORRecordRef& RecordID, char* RecordBuffer) = 0;
};

// Keys of a record index, made from record buffers. The full key of a stored entry is rebuilt from
// its record, which the table reads for us through RecordReader.
class TZORRecordKeyRef : public TZORBTreeKeyRef {
public:
    // Fills RecordBuffer with the record RecordID as the session sees it; false when it cannot.
    using TRecordReader =
        std::function<bool(qint32 SessionID, const TZORRecordRef& RecordID, char* RecordBuffer)>;

    TZORRecordKeyRef();

    void SetPartCount(qint32 Count) override;
    void AssignColumns(const std::vector<TZORKeyColumnDef>& Columns, qint32 RecordBufferSize,
                       TRecordReader Reader);
    // The columns of an index over a table's fields; stored records are read through the table.
    void Assign(const TZORIndexDef* IndexDef, TZORKeyTable* Table);

    void MakeShortKeyFromRecordBuffer(const char* RecordBuffer, char* KeyBuffer);
    void MakeFullKeyFromRecordBuffer(const char* RecordBuffer, char* KeyBuffer) const;
    void RetrieveFullKeyByRecordID(const TZORRecordRef& RecordID, char* KeyBuffer, qint32 SessionID) const;
    void SetPartialCompare(const char* RecordBuffer, bool PartialCompare);

    int CompareShortKeys(const char* KeyBuffer1, const char* KeyBuffer2, bool MayUseFullKeys,
                         qint32 SessionID, const char* Reference1, const char* Reference2) override;
    int CompareFullKeys(const char* KeyBuffer1, const char* KeyBuffer2) override;

    // Record buffers begin with one null bit per field, lowest bit first.
    static bool IsFieldNull(const char* RecordBuffer, qint32 FieldNo);
    // Per part: the characters a partial comparison compares; -1 compares the whole column.
    const std::vector<qint32>& CompareLengths() const { return FCompareLengths; }

private:
    std::vector<qint32> FCompareLengths;
    const char* LRecordBuffer = nullptr;

    static bool FillsCut(const TZORKeyPart& Part, const char* Column);
    int CompareColumn(const TZORKeyPart& Part, const char* Column1, const char* Column2, qint32 Length) const;

    qint32 FRecordBufferSize = 0;
    TRecordReader FReader;
};

// A comparison of short keys with CompareShortKeys's exact order for the commonest keys: page
// numbers, and record keys whose compared columns are all integers or single-byte texts kept whole
// (such keys never need the records behind them). A search sets it up once and then compares
// inline on every step instead of through two virtual calls and a type dispatch; texts go through
// collations looked up once for the search, not once per comparison.
class TZORDirectKeyCompare {
public:
    // Valid while the key reference's compared columns stay as they are.
    explicit TZORDirectKeyCompare(const TZORBTreeKeyRef& KeyRef);
    bool Applies() const { return FKind != dkNone; }

    int operator()(const char* Key1, const char* Key2) const {
        if (FKind == dkPageNumber) {
            const qint32 a = qFromLittleEndian<qint32>(Key1), b = qFromLittleEndian<qint32>(Key2);
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        if (FKind == dkOneInt32) {
            // The commonest index of all: one 32-bit integer column, ascending.
            const bool null1 = Key1[0] != 0, null2 = Key2[0] != 0;
            if (null1 || null2) return null1 == null2 ? 0 : (null1 ? -1 : 1);
            const qint32 a = ZORRaw::Load<qint32>(Key1 + 1), b = ZORRaw::Load<qint32>(Key2 + 1);
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        if (FKind == dkTextColumns) return CompareWithTexts(Key1, Key2);
        for (qint32 i = 0; i < FCount; ++i) {
            const TZORKeyPart& p = FParts[i];
            const char* c1 = Key1 + p.OffsetInShortKeyBuffer;
            const char* c2 = Key2 + p.OffsetInShortKeyBuffer;
            const bool null1 = c1[0] != 0, null2 = c2[0] != 0;
            int r;
            if (null1 || null2) {
                r = null1 == null2 ? 0 : (null1 ? -1 : 1);
            } else {
                const qint64 x = ZORRaw::LoadInteger(c1 + 1, p.DataType), y = ZORRaw::LoadInteger(c2 + 1, p.DataType);
                r = x < y ? -1 : (x > y ? 1 : 0);
            }
            if (r != 0) return p.Descending ? -r : r;
        }
        return 0;
    }

private:
    int CompareWithTexts(const char* Key1, const char* Key2) const;
    // The text order of CompareShortKeys for one column, through the collation of its case rule.
    int CompareText(const TZORKeyPart& Part, const char* Text1, const char* Text2) const;

    enum TKind : quint8 { dkNone, dkPageNumber, dkOneInt32, dkIntegerColumns, dkTextColumns };
    TKind FKind = dkNone;
    qint32 FCount = 0;
    const TZORKeyPart* FParts = nullptr;
    std::optional<kv::rt::TAnsiCollation> FCaseSensitive, FCaseInsensitive;
};

// Record ids as stored in leaf references: page number (signed 32-bit) then item number (16-bit),
// little-endian.
void WriteRecordRef(char* Buffer, const TZORRecordRef& RecordID);
TZORRecordRef ReadRecordRef(const char* Buffer);
