/*
 * Lays out, builds and orders the keys that B-tree indexes store. A record key reference first
 * turns column definitions into offsets and sizes, then copies column values out of record buffers
 * into short keys, in which long columns may be cut. Comparison walks the columns in index order,
 * and when two cut values agree as far as they are stored, it rebuilds full keys from the records
 * and lets those decide. Page keys are plain numbers and need none of this. The direct comparison
 * gives the same order for simple layouts without virtual calls, so the null, descending and
 * integer rules here and in the header must change together.
 */
#include "dbengine/index/ZORBTreeKeys.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORLocale.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORRawValues.h"
#include "dbengine/core/ZORScopeGuard.h"

#include <QtEndian>

#include <cstring>

namespace {

// Reduces a comparison result to -1, 0 or 1, so that a descending column can negate it without
// overflow.
int Sign(int r) {
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Compares rather than subtracts: the difference of two 64-bit values may not fit, and narrowing
// it to int could lose its sign.
int CompareIntegers(const char* a, const char* b, TZORBaseFieldType t) {
    const qint64 x = ZORRaw::LoadInteger(a, t), y = ZORRaw::LoadInteger(b, t);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Key sizes are summed from column definitions. A wrapped sum would give too small a buffer for
// the later copies, so overflow throws instead.
qint32 CheckedAdd(qint32 a, qint32 b) {
    qint32 r;
    if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
    return r;
}

}  // namespace

// Fills exactly 6 bytes: page 3, item 5 becomes 03 00 00 00 05 00. CompareReferences recognises a
// record id by that size.
void WriteRecordRef(char* Buffer, const TZORRecordRef& RecordID) {
    qToLittleEndian<qint32>(RecordID.PageNo, Buffer);
    qToLittleEndian<quint16>(RecordID.PageItemNo, Buffer + 4);
}

TZORRecordRef ReadRecordRef(const char* Buffer) {
    TZORRecordRef r;
    r.PageNo = qFromLittleEndian<qint32>(Buffer);
    r.PageItemNo = qFromLittleEndian<quint16>(Buffer + 4);
    return r;
}

// ---------------------------------------------------------------------------------------------

void TZORBTreeKeyRef::SetPartCount(qint32 Count) {
    // Parts that already exist keep their old contents across a resize, so whoever lays out the
    // key must set every field of a part again, as AssignColumns does.
    FParts.resize(size_t(Count));
}

// The zeroing matters: making a short key leaves the value bytes of a null column and the two
// extra bytes of a cut column unwritten, so they keep what the buffer held. At least one byte is
// requested even when no layout is set. The caller owns the buffer and releases it with
// FreeAndNilKeyBuffer.
char* TZORBTreeKeyRef::AllocShortKeyBuffer() const {
    auto* p = static_cast<char*>(MemoryManager().AllocMem(FShortKeySize > 0 ? FShortKeySize : 1));
    std::memset(p, 0, size_t(FShortKeySize > 0 ? FShortKeySize : 1));
    return p;
}

char* TZORBTreeKeyRef::AllocFullKeyBuffer() const {
    auto* p = static_cast<char*>(MemoryManager().AllocMem(FFullKeySize > 0 ? FFullKeySize : 1));
    std::memset(p, 0, size_t(FFullKeySize > 0 ? FFullKeySize : 1));
    return p;
}

void TZORBTreeKeyRef::FreeAndNilKeyBuffer(char*& Buffer) {
    MemoryManager().FreeAndNillMem(Buffer);
}

// Six-byte references are ordered by number, page first, because their bytes are little-endian:
// page 256 is stored as 00 01 00 00 and would sort before page 1 bytewise. Other sizes compare as
// unsigned bytes, the first byte weighing most.
int TZORBTreeKeyRef::CompareReferences(const char* Reference1, const char* Reference2, qint32 Size) {
    if (Size == 6) {
        const TZORRecordRef a = ReadRecordRef(Reference1), b = ReadRecordRef(Reference2);
        if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
        if (a.PageItemNo != b.PageItemNo) return a.PageItemNo < b.PageItemNo ? -1 : 1;
        return 0;
    }
    for (qint32 i = 0; i < Size; ++i) {
        const quint8 x = quint8(Reference1[i]), y = quint8(Reference2[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

bool IsSingleByteText(TZORBaseFieldType t) {
    return t == bftChar || t == bftVarchar;
}

}  // namespace

// Chooses the comparison kind once. Every early return leaves the kind at dkNone, so Applies() is
// false and the caller has to use CompareShortKeys. The cast below relies on klRecordColumns being
// set by TZORRecordKeyRef alone.
TZORDirectKeyCompare::TZORDirectKeyCompare(const TZORBTreeKeyRef& KeyRef) {
    if (KeyRef.KeyLayout() == TZORBTreeKeyRef::klPageNumber) {
        FKind = dkPageNumber;
        return;
    }
    if (KeyRef.KeyLayout() != TZORBTreeKeyRef::klRecordColumns) return;
    const qint32 count = KeyRef.CompareFieldCount();
    if (count <= 0 || count > KeyRef.PartCount()) return;
    const auto& record = static_cast<const TZORRecordKeyRef&>(KeyRef);
    bool texts = false;
    for (qint32 i = 0; i < count; ++i) {
        const TZORKeyPart& p = KeyRef.Parts()[size_t(i)];
        // A cut column may need the full record to decide, which a comparison of two key buffers
        // cannot fetch.
        if (p.AddedSize != 0) return;
        if (IsSingleByteText(p.DataType)) {
            // A partial comparison (a search on the beginning of a text) stays with the general one.
            if (size_t(i) >= record.CompareLengths().size() || record.CompareLengths()[size_t(i)] >= 0) return;
            texts = true;
        } else if (!IsIntegerFieldType(p.DataType)) {
            return;
        }
    }
    const TZORKeyPart& first = KeyRef.Parts()[0];
    // The single-integer path reads the value straight from byte 1 and never negates, hence the
    // demand for offset 0 and ascending order. Other integer keys take the column loop.
    FKind = texts ? dkTextColumns
            : count == 1 && first.DataType == bftSignedInt32 && !first.Descending && first.OffsetInShortKeyBuffer == 0
                ? dkOneInt32
                : dkIntegerColumns;
    FCount = count;
    // This points into the key reference's own vector, so the key reference must outlive this
    // object and must not have its parts resized meanwhile.
    FParts = KeyRef.Parts().data();
    if (!texts) return;
    const kv::rt::LCID locale = ZORDefaultLocale();
    // Builds at most one collation per case rule. CompareText dereferences them unchecked, so each
    // compared text column must find its collation made here.
    for (qint32 i = 0; i < count; ++i) {
        const TZORKeyPart& p = FParts[i];
        if (!IsSingleByteText(p.DataType)) continue;
        if (p.CaseInsensitive && !FCaseInsensitive)
            FCaseInsensitive.emplace(locale, kv::rt::SORT_STRINGSORT | kv::rt::NORM_IGNORECASE);
        else if (!p.CaseInsensitive && !FCaseSensitive)
            FCaseSensitive.emplace(locale, kv::rt::SORT_STRINGSORT);
    }
}

int TZORDirectKeyCompare::CompareText(const TZORKeyPart& Part, const char* Text1, const char* Text2) const {
    const int answer = (Part.CaseInsensitive ? *FCaseInsensitive : *FCaseSensitive).Compare(Text1, Text2);
    switch (answer) {
        case kv::rt::CSTR_LESS_THAN:
            return -1;
        case kv::rt::CSTR_EQUAL:
            return 0;
        case kv::rt::CSTR_GREATER_THAN:
            return 1;
        default:
            // The general comparison raises what such an answer means.
            return Sign(CompareValueBuffersForOrder(Text1, Text2, Part.DataType, Part.DataType, false, false, -1,
                                                    Part.CaseInsensitive));
    }
}

// Nulls sort before values and equal each other; Descending reverses that too, so nulls then come
// last. With a descending integer first column, 5 against 3 gives 1, returned as -1, and later
// columns are not looked at.
int TZORDirectKeyCompare::CompareWithTexts(const char* Key1, const char* Key2) const {
    for (qint32 i = 0; i < FCount; ++i) {
        const TZORKeyPart& p = FParts[i];
        const char* c1 = Key1 + p.OffsetInShortKeyBuffer;
        const char* c2 = Key2 + p.OffsetInShortKeyBuffer;
        const bool null1 = c1[0] != 0, null2 = c2[0] != 0;
        int r;
        if (null1 || null2)
            r = null1 == null2 ? 0 : (null1 ? -1 : 1);
        else if (IsSingleByteText(p.DataType))
            r = CompareText(p, c1 + 1, c2 + 1);
        else
            r = CompareIntegers(c1 + 1, c2 + 1, p.DataType);
        if (r != 0) return p.Descending ? -r : r;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

TZORPageKeyRef::TZORPageKeyRef() {
    FKeyLayout = klPageNumber;
    SetPartCount(1);
    TZORKeyPart& p = FParts[0];
    // Unlike a record column, the page number has no null byte in front, so its size is 4 and not
    // 5, in the short and the full key alike.
    p.ShortSize = 4;
    p.FullSize = 4;
    p.DataType = bftSignedInt32;
    FShortKeySize = 4;
    FFullKeySize = 4;
    FReferenceSize = 2;
    FCompareFieldCount = 1;
}

// Short and full page keys are the same four bytes, so nothing is ever cut and the references and
// session are not needed.
int TZORPageKeyRef::CompareShortKeys(const char* KeyBuffer1, const char* KeyBuffer2, bool, qint32,
                                     const char*, const char*) {
    return CompareFullKeys(KeyBuffer1, KeyBuffer2);
}

int TZORPageKeyRef::CompareFullKeys(const char* KeyBuffer1, const char* KeyBuffer2) {
    const qint32 a = qFromLittleEndian<qint32>(KeyBuffer1), b = qFromLittleEndian<qint32>(KeyBuffer2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------

TZORRecordKeyRef::TZORRecordKeyRef() {
    // TZORDirectKeyCompare casts to this class on the strength of this value.
    FKeyLayout = klRecordColumns;
}

// Keeps one compare length per part, since the comparisons index both lists alike. It also resets
// the lengths to -1, so a partial comparison has to be set up after the columns are assigned.
void TZORRecordKeyRef::SetPartCount(qint32 Count) {
    TZORBTreeKeyRef::SetPartCount(Count);
    FCompareLengths.assign(size_t(Count), -1);
}

// Places the columns one after another in both key forms. A 4-byte integer followed by a text of
// 101 bytes limited to 20 gives short sizes 5 and 23 (offsets 0 and 5, 28 in total) and full sizes
// 5 and 102 (107 in total).
void TZORRecordKeyRef::AssignColumns(const std::vector<TZORKeyColumnDef>& Columns, qint32 RecordBufferSize,
                                     TRecordReader Reader) {
    SetPartCount(qint32(Columns.size()));
    FCompareFieldCount = qint32(Columns.size());
    FShortKeySize = 0;
    FFullKeySize = 0;
    FRecordBufferSize = RecordBufferSize;
    FReader = std::move(Reader);
    for (size_t i = 0; i < Columns.size(); ++i) {
        const TZORKeyColumnDef& c = Columns[i];
        TZORKeyPart& p = FParts[i];
        p.OffsetInShortKeyBuffer = FShortKeySize;
        p.OffsetInFullKeyBuffer = FFullKeySize;
        p.OffsetInRecordBuffer = c.OffsetInRecordBuffer;
        p.FieldNo = c.FieldNo;
        // A cut column takes a null byte, the kept bytes and two extra bytes, hence the 3. A limit
        // of 0, or one not below the data size, keeps the column whole.
        if (c.MaxIndexedSize > 0 && c.MaxIndexedSize < c.DataSize) {
            p.ShortSize = CheckedAdd(c.MaxIndexedSize, 3);
            p.AddedSize = 2;
        } else {
            p.ShortSize = CheckedAdd(c.DataSize, 1);
            p.AddedSize = 0;
        }
        p.FullSize = CheckedAdd(c.DataSize, 1);
        p.DataType = c.DataType;
        p.Descending = c.Descending;
        p.CaseInsensitive = c.CaseInsensitive;
        FShortKeySize = CheckedAdd(FShortKeySize, p.ShortSize);
        FFullKeySize = CheckedAdd(FFullKeySize, p.FullSize);
    }
}

// Translates the index definition into column definitions by looking up each field by name. An
// unknown field or a BLOB field throws before any column is laid out.
void TZORRecordKeyRef::Assign(const TZORIndexDef* IndexDef, TZORKeyTable* Table) {
    SetPartCount(IndexDef->GetColumnCount());
    FCompareFieldCount = IndexDef->GetColumnCount();
    FShortKeySize = 0;
    FFullKeySize = 0;
    if (!Table) throw EZORException(20044, "Pointer is nil");
    const TZORFieldDefs& fields = Table->KeyFieldDefs();
    if (fields.GetCount() == 0) throw EZORException(20045, "Pointer is nil");
    std::vector<TZORKeyColumnDef> columns(size_t(IndexDef->GetColumnCount()));
    for (qint32 i = 0; i < IndexDef->GetColumnCount(); ++i) {
        const TZORIndexColumn* column = IndexDef->GetIndexColumn(i);
        const qint32 fieldNo = fields.GetDefNumberByName(column->FieldName());
        if (fieldNo < 0)
            throw EZORException(20043, QStringLiteral("Cannot find index field '%s'"), {column->FieldName()});
        const TZORFieldDef* field = fields.ReadDef(fieldNo);
        if (IsBLOBFieldType(field->BaseFieldType()))
            throw EZORException(
                20295,
                QStringLiteral("Cannot index BLOB field '%s'. Direct indexing of BLOB fields is "
                               "not supported yet, please use CAST(blob_field, string) function "
                               "to convert BLOB field to a string expression before indexing."),
                {column->FieldName()});
        TZORKeyColumnDef& c = columns[size_t(i)];
        c.FieldNo = fieldNo;
        c.OffsetInRecordBuffer = field->MemoryOffset();
        c.DataSize = field->MemoryDataSize();
        c.MaxIndexedSize = column->MaxIndexedSize();
        c.DataType = field->BaseFieldType();
        c.Descending = column->Descending();
        c.CaseInsensitive = column->CaseInsensitive();
    }
    // The reader holds the bare table pointer, so the table must stay alive for as long as full
    // keys may be fetched through this key reference.
    AssignColumns(columns, fields.GetMemoryRecordBufferSize(),
                  [Table](qint32 SessionID, const TZORRecordRef& RecordID, char* RecordBuffer) {
                      return Table->ReadKeyRecord(SessionID, RecordID, RecordBuffer);
                  });
}

// Field 10 is bit 2 of byte 1.
bool TZORRecordKeyRef::IsFieldNull(const char* RecordBuffer, qint32 FieldNo) {
    return (quint8(RecordBuffer[FieldNo / 8]) >> (FieldNo % 8)) & 1;
}

// The record buffer is remembered, not copied: CompareShortKeys rebuilds the full search key from
// it when no first reference is given. It must therefore stay valid and unchanged until the
// comparisons with this key are done.
void TZORRecordKeyRef::MakeShortKeyFromRecordBuffer(const char* RecordBuffer, char* KeyBuffer) {
    LRecordBuffer = RecordBuffer;
    for (const TZORKeyPart& p : FParts) {
        char* col = KeyBuffer + p.OffsetInShortKeyBuffer;
        if (IsFieldNull(RecordBuffer, p.FieldNo)) {
            col[0] = 1;
            // The value bytes stay as they were; comparisons test the null byte first and do not
            // read them.
            continue;
        }
        col[0] = 0;
        // Copies the indexed limit for a cut column and the whole data size otherwise. The two
        // extra bytes of a cut column are not written.
        std::memcpy(col + 1, RecordBuffer + p.OffsetInRecordBuffer, size_t(p.ShortSize - p.AddedSize - 1));
    }
}

void TZORRecordKeyRef::MakeFullKeyFromRecordBuffer(const char* RecordBuffer, char* KeyBuffer) const {
    for (const TZORKeyPart& p : FParts) {
        char* col = KeyBuffer + p.OffsetInFullKeyBuffer;
        if (IsFieldNull(RecordBuffer, p.FieldNo)) {
            col[0] = 1;
            continue;
        }
        col[0] = 0;
        std::memcpy(col + 1, RecordBuffer + p.OffsetInRecordBuffer, size_t(p.FullSize - 1));
    }
}

// Reads the record into a temporary buffer and builds the key from that, leaving the remembered
// search record alone. A missing reader or a failed read throws, as no order could be given
// without the record.
void TZORRecordKeyRef::RetrieveFullKeyByRecordID(const TZORRecordRef& RecordID, char* KeyBuffer,
                                                 qint32 SessionID) const {
    std::vector<char> record(size_t(FRecordBufferSize > 0 ? FRecordBufferSize : 1), 0);
    if (!FReader || !FReader(SessionID, RecordID, record.data()))
        throw EZORException(20170, "Cannot retrieve record for index");
    MakeFullKeyFromRecordBuffer(record.data(), KeyBuffer);
}

// Sets how many characters of each column later comparisons look at, taken from the search value
// itself: "Jo" gives 2. Null fields and columns that are not strings get -1, the whole column. The
// setting lasts until the next call, so passing false is what restores whole comparisons.
void TZORRecordKeyRef::SetPartialCompare(const char* RecordBuffer, bool PartialCompare) {
    for (size_t i = 0; i < FParts.size(); ++i) {
        const TZORKeyPart& p = FParts[i];
        qint32 len = -1;
        if (PartialCompare && RecordBuffer && !IsFieldNull(RecordBuffer, p.FieldNo) &&
            IsStringFieldType(p.DataType)) {
            const char* data = RecordBuffer + p.OffsetInRecordBuffer;
            const qint32 limit = p.FullSize - 1;
            len = 0;
            // Wide text is counted in characters of two bytes and ends at a zero pair. The bound
            // keeps both bytes inside the field: with 7 bytes the count stops at 3.
            if (IsWideStringFieldType(p.DataType)) {
                while ((len + 1) * 2 <= limit && (data[len * 2] != 0 || data[len * 2 + 1] != 0)) ++len;
            } else {
                while (len < limit && data[len] != 0) ++len;
            }
        }
        FCompareLengths[i] = len;
    }
}

// The one place that orders a column for both short and full keys. Length affects the general
// comparison only; integers and nulls ignore it.
int TZORRecordKeyRef::CompareColumn(const TZORKeyPart& Part, const char* Column1, const char* Column2,
                                    qint32 Length) const {
    const bool null1 = Column1[0] != 0, null2 = Column2[0] != 0;
    int r;
    if (null1 || null2)
        r = null1 == null2 ? 0 : (null1 ? -1 : 1);
    else if (IsIntegerFieldType(Part.DataType))
        // The commonest keys, compared on every step of a search: by value, without the general
        // comparison's dispatch.
        r = CompareIntegers(Column1 + 1, Column2 + 1, Part.DataType);
    else
        r = Sign(CompareValueBuffersForOrder(Column1 + 1, Column2 + 1, Part.DataType, Part.DataType, false,
                                             false, Length, Part.CaseInsensitive));
    return Part.Descending ? -r : r;
}

// Tells whether the stored bytes hold no terminator, so that the value may go on past the cut.
// With 20 bytes kept, "Smith" has a zero at byte 5 and is whole, giving false. Types that are not
// strings have no terminator to look for and count as filling the cut.
bool TZORRecordKeyRef::FillsCut(const TZORKeyPart& Part, const char* Column) {
    const char* data = Column + 1;
    const qint32 size = Part.ShortSize - Part.AddedSize - 1;
    if (IsWideStringFieldType(Part.DataType)) {
        for (qint32 i = 0; i + 1 < size; i += 2)
            if (data[i] == 0 && data[i + 1] == 0) return false;
        return true;
    }
    if (IsStringFieldType(Part.DataType)) return std::memchr(data, 0, size_t(size)) == nullptr;
    return true;
}

// The partial lengths apply here as well, so a search on the beginning of a text stays partial
// when it falls back to full keys.
int TZORRecordKeyRef::CompareFullKeys(const char* KeyBuffer1, const char* KeyBuffer2) {
    for (qint32 i = 0; i < FCompareFieldCount; ++i) {
        const TZORKeyPart& p = FParts[size_t(i)];
        const int r = CompareColumn(p, KeyBuffer1 + p.OffsetInFullKeyBuffer,
                                    KeyBuffer2 + p.OffsetInFullKeyBuffer, FCompareLengths[size_t(i)]);
        if (r != 0) return r;
    }
    return 0;
}

// Compares column by column and stops at the first difference. Cut columns that look equal are the
// hard case: the answer may then come from the records, which costs record reads and can throw.
int TZORRecordKeyRef::CompareShortKeys(const char* KeyBuffer1, const char* KeyBuffer2, bool MayUseFullKeys,
                                       qint32 SessionID, const char* Reference1, const char* Reference2) {
    for (qint32 i = 0; i < FCompareFieldCount; ++i) {
        const TZORKeyPart& p = FParts[size_t(i)];
        qint32 len = FCompareLengths[size_t(i)];
        if (len >= 0 && len > p.ShortSize - p.AddedSize) len = p.ShortSize - p.AddedSize;
        const char* c1 = KeyBuffer1 + p.OffsetInShortKeyBuffer;
        const char* c2 = KeyBuffer2 + p.OffsetInShortKeyBuffer;
        const int r = CompareColumn(p, c1, c2, len);
        if (r != 0) return r;
        if (p.AddedSize == 0) continue;
        // The cut column is undecided, so comparing later columns could give a wrong order. Here 0
        // means equal as far as stored.
        if (!MayUseFullKeys) return 0;
        // Without a second reference there is no record to consult; the column counts as equal and
        // the next one is compared.
        if (!Reference2) continue;
        // Equal within the stored bytes. The decision lies beyond the cut only when both values
        // run up to it; a value that ends inside the stored bytes is whole. (A probe byte set behind
        // the data does not show this: a linguistic string order may ignore such a byte.)
        if (c1[0] != 0 || !FillsCut(p, c1) || !FillsCut(p, c2)) continue;
        char* full1 = AllocFullKeyBuffer();
        char* full2 = AllocFullKeyBuffer();
        {
            // Fetching a record may throw; this releases both buffers then, while the normal path
            // frees them itself below.
            const auto cleanUp = ZOROnThrow([&] {
                FreeAndNilKeyBuffer(full1);
                FreeAndNilKeyBuffer(full2);
            });
            // Without a first reference, the first key is the search key last made by
            // MakeShortKeyFromRecordBuffer, which must have run before.
            if (Reference1)
                RetrieveFullKeyByRecordID(ReadRecordRef(Reference1), full1, SessionID);
            else
                MakeFullKeyFromRecordBuffer(LRecordBuffer, full1);
            RetrieveFullKeyByRecordID(ReadRecordRef(Reference2), full2, SessionID);
            const int f = CompareFullKeys(full1, full2);
            FreeAndNilKeyBuffer(full1);
            FreeAndNilKeyBuffer(full2);
            // The full keys hold the later columns too, so this result settles the whole
            // comparison and the loop does not go on.
            return f;
        }
    }
    return 0;
}
