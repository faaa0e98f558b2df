/*
 * Sorts and deduplicates rows by working on field bytes at known places in a record, without
 * building values. A walk is first offered a record in its stored layout through TestStored, if
 * PrepareStoredTest could map the fields to it, and then the converted record through Accept. The
 * TOP walk copies keys into numbered slots of one flat array and orders small row entries that
 * refer to them; TakeKeys or TakeRows sorts and empties it. The DISTINCT walk keeps each
 * combination once in an open-addressing hash table and collects the positions of the first rows.
 */
#include "dbengine/sql/ZORRowWalk.h"

#include "dbengine/core/ZORConverts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

bool ZORRelocateRowFields(std::vector<TZORRowField>& Fields,
                          const std::function<qint32(qint32, qint32)>& Offsets) {
    // The work is done on a copy, so a failure leaves Fields as it was. The null byte and the data
    // are looked up separately, and a negative offset for either one fails the whole list.
    std::vector<TZORRowField> moved = Fields;
    for (TZORRowField& f : moved) {
        const qint32 nullAt = Offsets(f.NullByte(), 1);
        const qint32 dataAt = Offsets(f.Offset(), f.Size());
        if (nullAt < 0 || dataAt < 0) return false;
        f.MoveTo(nullAt, dataAt);
    }
    Fields = std::move(moved);
    return true;
}

namespace {

template <typename T>
int Three(const char* A, const char* B) {
    T x, y;
    // In a key the value follows a null byte and so is often not aligned for its type; copying it
    // out avoids a misaligned read.
    std::memcpy(&x, A, sizeof x);
    std::memcpy(&y, B, sizeof y);
    // NaN is neither lower nor greater: equal, as the engine's comparison has it.
    return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

int ZORCompareKeyValues(const char* A, bool NullA, const char* B, bool NullB, TZORBaseFieldType Type,
                        bool CaseInsensitive) {
    // Nulls are settled before the data is looked at, so the bytes behind a null never matter.
    // Callers negate the result for a descending key, which moves nulls to the end.
    if (NullA || NullB) return NullA == NullB ? 0 : (NullA ? -1 : 1);
    switch (Type) {
        case bftSignedInt8:
            return Three<qint8>(A, B);
        case bftSignedInt16:
            return Three<qint16>(A, B);
        case bftSignedInt32:
        case bftDate:
        case bftTime:
            return Three<qint32>(A, B);
        case bftSignedInt64:
            return Three<qint64>(A, B);
        case bftUnsignedInt8:
            return Three<quint8>(A, B);
        case bftUnsignedInt16:
            return Three<quint16>(A, B);
        case bftUnsignedInt32:
            return Three<quint32>(A, B);
        case bftSingle:
            return Three<float>(A, B);
        case bftDouble:
        case bftCurrency:
            return Three<double>(A, B);
        default:
            return CompareValueBuffersForOrder(A, B, Type, Type, false, false, -1, CaseInsensitive);
    }
}

namespace {

// Orders by page, then by item: page 3 item 9 comes before page 4 item 0. It breaks ties between
// equal keys.
bool IDBefore(const TZORPageItemID& A, const TZORPageItemID& B) {
    if (A.PageNo != B.PageNo) return A.PageNo < B.PageNo;
    return A.PageItemNo < B.PageItemNo;
}

quint64 HashBytes(const char* Data, qint32 Size) {
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(Size);
    qint32 i = 0;
    for (; i + 8 <= Size; i += 8) {
        quint64 chunk;
        std::memcpy(&chunk, Data + i, 8);
        h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // The last 1 to 7 bytes are padded with zeros to a full word; the size mixed in at the start
    // tells such padding from real zeros. The closing shifts bring high bits down, since the table
    // uses the low bits of the hash.
    if (i < Size) {
        quint64 chunk = 0;
        std::memcpy(&chunk, Data + i, size_t(Size - i));
        h = (h ^ chunk) * 0xC4CEB9FE1A85EC53ull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

}  // namespace

// ---- TOP ----------------------------------------------------------------------------------------------

TZORTopRowsWalk::TZORTopRowsWalk(std::vector<TZORRowField> Keys, std::vector<bool> Descending,
                                 std::vector<bool> CaseInsensitive, size_t Keep)
    : FMemory(std::move(Keys)),
      FDescending(std::move(Descending)),
      FCaseInsensitive(std::move(CaseInsensitive)),
      FKeep(Keep) {
    // Each key takes a null byte and its full size: sizes 4 and 8 give offsets 0 and 5 and a row
    // width of 14.
    for (const TZORRowField& f : FMemory) {
        FKeyOffsets.push_back(FKeyWidth);
        FKeyWidth += 1 + f.Size();
    }
    // A walk that keeps every record grows as it goes.
    FHeap.reserve(std::min(FKeep, size_t(1) << 16));
}

bool TZORTopRowsWalk::PrepareStoredTest(const std::function<qint32(qint32, qint32)>& Offsets, quint64) {
    FStored = FMemory;
    // On failure FStored is left empty. CompareRecord then finds no key to compare and returns 0,
    // so TestStored rejects nothing.
    if (ZORRelocateRowFields(FStored, Offsets)) return true;
    FStored.clear();
    return false;
}

int TZORTopRowsWalk::CompareRecord(const char* Record, const std::vector<TZORRowField>& Places,
                                   const TKept& Row) const {
    // Places says where Record holds the keys, in the stored or the converted layout, while the
    // kept row is always in key layout. Both lists have the same key order, so k also indexes
    // FKeyOffsets.
    const char* kept = FKeys.data() + size_t(Row.Slot) * size_t(FKeyWidth);
    for (size_t k = 0; k < Places.size(); ++k) {
        const TZORRowField& f = Places[k];
        const char* key = kept + FKeyOffsets[k];
        int r = ZORCompareKeyValues(f.Data(Record), f.IsNull(Record), key + 1, key[0] != 0, f.Type(),
                                    FCaseInsensitive[k]);
        if (FDescending[k]) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

int TZORTopRowsWalk::CompareKept(const TKept& A, const TKept& B) const {
    const char* a = FKeys.data() + size_t(A.Slot) * size_t(FKeyWidth);
    const char* b = FKeys.data() + size_t(B.Slot) * size_t(FKeyWidth);
    for (size_t k = 0; k < FMemory.size(); ++k) {
        const char* x = a + FKeyOffsets[k];
        const char* y = b + FKeyOffsets[k];
        int r =
            ZORCompareKeyValues(x + 1, x[0] != 0, y + 1, y[0] != 0, FMemory[k].Type(), FCaseInsensitive[k]);
        if (FDescending[k]) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

bool TZORTopRowsWalk::Before(const TKept& A, const TKept& B) const {
    const int r = CompareKept(A, B);
    // The position makes this a total order, so rows with equal keys come out the same way from
    // the heap, the packed sort and std::sort.
    return r != 0 ? r < 0 : IDBefore(A.RecordID, B.RecordID);
}

void TZORTopRowsWalk::CopyKey(const char* Record, qint32 Slot) {
    char* key = FKeys.data() + size_t(Slot) * size_t(FKeyWidth);
    for (size_t k = 0; k < FMemory.size(); ++k) {
        const TZORRowField& f = FMemory[k];
        char* at = key + FKeyOffsets[k];
        // Here 1 means null, the opposite of the DISTINCT walk's keys. The value bytes are copied
        // even for a null, as the comparisons ignore them.
        at[0] = f.IsNull(Record) ? 1 : 0;
        // The usual keys are numbers: a copy of a known size is a move, not a call.
        if (f.Size() == 4)
            std::memcpy(at + 1, f.Data(Record), 4);
        else if (f.Size() == 8)
            std::memcpy(at + 1, f.Data(Record), 8);
        else
            std::memcpy(at + 1, f.Data(Record), size_t(f.Size()));
    }
}

bool TZORTopRowsWalk::TestStored(const char* StoredRecord) {
    // A record that sorts after the last row kept can never be kept; one with an equal key is
    // decided by its position, which only the converted record shows.
    return FHeap.size() < FKeep || CompareRecord(StoredRecord, FStored, FHeap.front()) <= 0;
}

bool TZORTopRowsWalk::Accept(char* RecordBuffer, const TZORPageItemID& RecordID) {
    const auto heapOrder = [this](const TKept& A, const TKept& B) { return Before(A, B); };
    if (FHeap.size() < FKeep) {
        // The slot number is the arrival number. Sorting and heap moves shift the small entries
        // while the key bytes stay in place.
        const qint32 slot = qint32(FHeap.size());
        FKeys.resize(FKeys.size() + size_t(FKeyWidth));
        CopyKey(RecordBuffer, slot);
        FHeap.push_back({RecordID, slot});
        // Keeping every record needs no heap: the rows are sorted once at the end.
        if (FKeep != std::numeric_limits<size_t>::max()) std::push_heap(FHeap.begin(), FHeap.end(), heapOrder);
        return false;
    }
    // The front of the full heap is the kept row that sorts last. With Keep 3 and keys 2, 5, 9, a
    // record with key 7 replaces the 9, and another 9 gets in only if its position is earlier.
    const int r = CompareRecord(RecordBuffer, FMemory, FHeap.front());
    if (r > 0 || (r == 0 && !IDBefore(RecordID, FHeap.front().RecordID))) return false;
    std::pop_heap(FHeap.begin(), FHeap.end(), heapOrder);
    TKept& freed = FHeap.back();
    freed.RecordID = RecordID;
    // The dropped row's slot is reused, so FKeys does not grow past Keep rows. The new key must be
    // in place before push_heap compares it.
    CopyKey(RecordBuffer, freed.Slot);
    std::push_heap(FHeap.begin(), FHeap.end(), heapOrder);
    return false;
}

// The bytes of an integer field's value (as the record holds it, native order) that order as
// the value does when compared byte by byte: big-endian, the sign bit flipped for signed types.
// Zero for a type not handled here.
static qint32 OrderedIntegerBytes(TZORBaseFieldType Type, bool& Signed) {
    Signed = true;
    switch (Type) {
        case bftSignedInt8: return 1;
        case bftSignedInt16: return 2;
        case bftSignedInt32:
        case bftDate:
        case bftTime: return 4;
        case bftSignedInt64: return 8;
        case bftUnsignedInt8: Signed = false; return 1;
        case bftUnsignedInt16: Signed = false; return 2;
        case bftUnsignedInt32: Signed = false; return 4;
        // Floating-point types end up here too: flipping the sign bit alone would not put negative
        // values in order.
        default: return 0;
    }
}

bool TZORTopRowsWalk::SortPacked() {
    // Each row becomes at most 16 bytes that order as the row does (each key's null byte and
    // value, inverted when descending, then the record's position), compared as two words.
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) return false;
    qint32 width = 0;
    std::vector<qint32> sizes;
    std::vector<bool> signs;
    for (const TZORRowField& f : FMemory) {
        bool isSigned = true;
        const qint32 size = OrderedIntegerBytes(f.Type(), isSigned);
        if (size == 0 || size > f.Size()) return false;
        sizes.push_back(size);
        signs.push_back(isSigned);
        width += 1 + size;
    }
    // The position takes 6 bytes, which leaves 10 for the keys: two 32-bit keys (5 + 5) or one
    // 64-bit key (9) fit, a 64-bit and an 8-bit key (11) do not. A false return leaves FHeap
    // untouched for the caller's general sort.
    if (width + qint32(sizeof(qint32) + sizeof(quint16)) > 16) return false;
    bool arrivedInOrder = true;
    for (size_t n = 1; n < FHeap.size() && arrivedInOrder; ++n)
        arrivedInOrder = IDBefore(FHeap[n - 1].RecordID, FHeap[n].RecordID);
    // Rows that arrived in the order of their positions (a walk over the records in their order)
    // are told apart by their arrival: with the keys, it fits one word for small keys.
    qint32 arrivalBits = 0;
    while (arrivalBits < 64 && (quint64(1) << arrivalBits) < quint64(FHeap.size())) ++arrivalBits;
    // A single 32-bit key takes 40 bits and leaves 24 for the arrival number, enough for
    // 16,777,216 rows. A 64-bit key needs 72 bits and goes on to the two-word form.
    if (arrivedInOrder && width * 8 + arrivalBits <= 64) {
        std::vector<quint64> words;
        words.reserve(FHeap.size());
        for (size_t n = 0; n < FHeap.size(); ++n) {
            const char* key = FKeys.data() + size_t(FHeap[n].Slot) * size_t(FKeyWidth);
            quint64 word = 0;
            for (size_t k = 0; k < FMemory.size(); ++k) {
                const char* field = key + FKeyOffsets[k];
                const qint32 size = sizes[k];
                quint64 part = 0;  // the null byte and the value, most significant first
                // A 32-bit 5 becomes 01 80 00 00 05 and -1 becomes 01 7F FF FF FF, so -1 comes
                // first; a null stays all zeros and precedes both.
                if (field[0] == 0) {
                    part = 1;
                    for (qint32 b = size - 1; b >= 0; --b) {
                        unsigned char c = static_cast<unsigned char>(field[1 + b]);
                        if (signs[k] && b == size - 1) c ^= 0x80;
                        part = (part << 8) | c;
                    }
                } else {
                    part <<= 8 * size;
                }
                const qint32 bits = 8 * (1 + size);
                // Only this key's own bits are inverted, so the keys packed beside it are not
                // disturbed. 5 becomes FE 7F FF FF FA, and a null becomes the highest value.
                if (FDescending[k]) part = ~part & (bits == 64 ? ~quint64(0) : (quint64(1) << bits) - 1);
                word = (word << bits) | part;
            }
            // The arrival number in the lowest bits keeps equal keys in arrival order and makes
            // every word different, so an unstable sort is enough. The mask below recovers it to
            // find the row.
            words.push_back((word << arrivalBits) | quint64(n));
        }
        std::sort(words.begin(), words.end());
        const quint64 mask = arrivalBits == 0 ? 0 : (arrivalBits == 64 ? ~quint64(0) : (quint64(1) << arrivalBits) - 1);
        // Each row keeps its key slot, which TakeKeys reads.
        std::vector<TKept> sorted;
        sorted.reserve(FHeap.size());
        for (quint64 w : words) sorted.push_back(FHeap[size_t(w & mask)]);
        FHeap.swap(sorted);
        return true;
    }
    struct TPacked {
        quint64 High, Low;
        quint32 Row;  // the row's place in FHeap before the sort
    };
    std::vector<TPacked> packed(FHeap.size());
    unsigned char bytes[16];
    for (size_t n = 0; n < FHeap.size(); ++n) {
        std::memset(bytes, 0, sizeof bytes);
        const char* key = FKeys.data() + size_t(FHeap[n].Slot) * size_t(FKeyWidth);
        qint32 at = 0;
        for (size_t k = 0; k < FMemory.size(); ++k) {
            const char* field = key + FKeyOffsets[k];
            const qint32 size = sizes[k];
            const qint32 start = at;
            // Nulls come before every value: 0, a value 1 followed by its bytes.
            if (field[0] == 0) {
                bytes[at++] = 1;
                // Native little-endian bytes, most significant first.
                for (qint32 b = size - 1; b >= 0; --b) bytes[at++] = static_cast<unsigned char>(field[1 + b]);
                // The byte after the null byte is the value's most significant one, where the sign
                // sits.
                if (signs[k]) bytes[start + 1] ^= 0x80;
            } else {
                at += 1 + size;
            }
            if (FDescending[k])
                for (qint32 b = start; b < at; ++b) bytes[b] = static_cast<unsigned char>(~bytes[b]);
        }
        const TZORPageItemID& id = FHeap[n].RecordID;
        // Flipping the top bit makes a negative page number order below zero when the bytes are
        // compared as unsigned.
        const quint32 page = quint32(id.PageNo) ^ 0x80000000u;
        bytes[at++] = static_cast<unsigned char>(page >> 24);
        bytes[at++] = static_cast<unsigned char>(page >> 16);
        bytes[at++] = static_cast<unsigned char>(page >> 8);
        bytes[at++] = static_cast<unsigned char>(page);
        bytes[at++] = static_cast<unsigned char>(id.PageItemNo >> 8);
        bytes[at++] = static_cast<unsigned char>(id.PageItemNo);
        quint64 high = 0, low = 0;
        for (int b = 0; b < 8; ++b) high = (high << 8) | bytes[b];
        for (int b = 8; b < 16; ++b) low = (low << 8) | bytes[b];
        packed[n] = {high, low, quint32(n)};
    }
    // A radix sort from the last byte to the first, each pass stable; a byte every row has the
    // same is passed over. Rows that arrived in the order of their positions need only their keys
    // sorted.
    const qint32 total = width + (arrivedInOrder ? 0 : qint32(sizeof(qint32) + sizeof(quint16)));
    const auto byteAt = [](const TPacked& P, qint32 B) {
        return B < 8 ? unsigned(P.High >> (56 - 8 * B)) & 0xFFu : unsigned(P.Low >> (56 - 8 * (B - 8))) & 0xFFu;
    };
    // The counts for all byte positions are taken in one pass; they stay right through the later
    // passes, which move rows but do not change them.
    std::vector<std::array<size_t, 256>> counts(static_cast<size_t>(total));
    for (auto& c : counts) c.fill(0);
    for (const TPacked& p : packed)
        for (qint32 b = 0; b < total; ++b) ++counts[size_t(b)][byteAt(p, b)];
    std::vector<TPacked> spare(packed.size());
    for (qint32 b = total - 1; b >= 0; --b) {
        std::array<size_t, 256>& c = counts[size_t(b)];
        if (std::find(c.begin(), c.end(), packed.size()) != c.end()) continue;
        size_t sum = 0;
        // Turns counts into starting places: 2, 0, 3 become 0, 2, 2. Each start then advances as
        // rows are placed, which keeps rows with the same byte in their earlier order.
        for (size_t& n : c) {
            const size_t here = n;
            n = sum;
            sum += here;
        }
        for (const TPacked& p : packed) spare[c[byteAt(p, b)]++] = p;
        packed.swap(spare);
    }
    std::vector<TKept> sorted;
    sorted.reserve(FHeap.size());
    for (const TPacked& p : packed) sorted.push_back(FHeap[p.Row]);
    FHeap.swap(sorted);
    return true;
}

void TZORTopRowsWalk::SortKept() {
    const auto before = [this](const TKept& A, const TKept& B) { return Before(A, B); };
    // A limited walk already has a heap, which sort_heap needs. One that keeps everything never
    // built it, so it first checks whether the rows came in order, then tries the packed sort and
    // last the general one.
    if (FKeep != std::numeric_limits<size_t>::max())
        std::sort_heap(FHeap.begin(), FHeap.end(), before);
    else if (!std::is_sorted(FHeap.begin(), FHeap.end(), before) && !SortPacked())
        std::sort(FHeap.begin(), FHeap.end(), before);
}

std::vector<char> TZORTopRowsWalk::TakeKeys() {
    SortKept();
    std::vector<char> keys(FHeap.size() * size_t(FKeyWidth));
    char* at = keys.data();
    // The rows are laid out in sorted order, row i at i * FKeyWidth, so slots are no longer needed
    // to read them. The walk is emptied afterwards, so either TakeKeys or TakeRows can be used,
    // and once.
    for (const TKept& k : FHeap) {
        std::memcpy(at, FKeys.data() + size_t(k.Slot) * size_t(FKeyWidth), size_t(FKeyWidth));
        at += FKeyWidth;
    }
    FHeap.clear();
    FHeap.shrink_to_fit();
    FKeys.clear();
    FKeys.shrink_to_fit();
    return keys;
}

std::vector<TZORPageItemID> TZORTopRowsWalk::TakeRows() {
    SortKept();
    std::vector<TZORPageItemID> rows;
    rows.reserve(FHeap.size());
    for (const TKept& k : FHeap) rows.push_back(k.RecordID);
    FHeap.clear();
    FKeys.clear();
    return rows;
}

// ---- DISTINCT -----------------------------------------------------------------------------------------

TZORDistinctRowsWalk::TZORDistinctRowsWalk(std::vector<TZORRowField> Fields) : FMemory(std::move(Fields)) {
    for (const TZORRowField& f : FMemory) FKeyWidth += 1 + f.Size();
    FSmall = FKeyWidth <= qint32(sizeof(TSmallKey));
    // Bytes past the width stay zero: a short combination is read as a whole small key.
    FKey.assign(std::max<size_t>(size_t(FKeyWidth), sizeof(TSmallKey)), '\0');
    // -1 marks a free place. The size must stay a power of two, because hashes are cut to it with
    // a mask; Grow keeps this by doubling.
    FTable.assign(1024, -1);
}

bool TZORDistinctRowsWalk::PrepareStoredTest(const std::function<qint32(qint32, qint32)>& Offsets, quint64) {
    FStored = FMemory;
    FStoredTest = ZORRelocateRowFields(FStored, Offsets);
    if (!FStoredTest) FStored.clear();
    return FStoredTest;
}

quint64 TZORDistinctRowsWalk::Hash(qint32 No) const {
    if (FSmall) return HashSmall(FSmallKeys[size_t(No)]);
    return HashBytes(FKeys.data() + size_t(No) * size_t(FKeyWidth), FKeyWidth);
}

quint64 TZORDistinctRowsWalk::HashSmall(const TSmallKey& Key) {
    quint64 h = (Key.Low ^ 0x9E3779B97F4A7C15ull) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 32) ^ Key.High) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

void TZORDistinctRowsWalk::Grow() {
    std::vector<qint32> table(FTable.size() * 2, -1);
    const size_t mask = table.size() - 1;
    // The combinations are already known to differ, so each number goes to the first free place
    // without comparing keys. The keys themselves do not move.
    for (qint32 n = 0; n < FCount; ++n) {
        size_t at = size_t(Hash(n)) & mask;
        while (table[at] >= 0) at = (at + 1) & mask;
        table[at] = n;
    }
    FTable = std::move(table);
}

bool TZORDistinctRowsWalk::Insert(const char* Record, const std::vector<TZORRowField>& Places) {
    // A null value's bytes are whatever the record left there: they take no part.
    char* key = FKey.data();
    for (const TZORRowField& f : Places) {
        // The leading byte tells a null from a zero: a 32-bit null is 00 00 00 00 00 and a zero is
        // 01 00 00 00 00. Two nulls give the same bytes and count as equal.
        const bool null = f.IsNull(Record);
        *key = null ? 0 : 1;
        if (null)
            std::memset(key + 1, 0, size_t(f.Size()));
        else
            std::memcpy(key + 1, f.Data(Record), size_t(f.Size()));
        key += 1 + f.Size();
    }
    const size_t mask = FTable.size() - 1;
    if (FSmall) {
        TSmallKey small;
        std::memcpy(&small, FKey.data(), sizeof small);
        size_t at = size_t(HashSmall(small)) & mask;
        // Probing goes on to the next place and ends at a free one, which exists because the table
        // is kept at most half full.
        for (; FTable[at] >= 0; at = (at + 1) & mask) {
            const TSmallKey& k = FSmallKeys[size_t(FTable[at])];
            if (k.Low == small.Low && k.High == small.High) return false;
        }
        FSmallKeys.push_back(small);
        FTable[at] = FCount++;
    } else {
        size_t at = size_t(HashBytes(FKey.data(), FKeyWidth)) & mask;
        for (; FTable[at] >= 0; at = (at + 1) & mask)
            if (std::memcmp(FKeys.data() + size_t(FTable[at]) * size_t(FKeyWidth), FKey.data(),
                            size_t(FKeyWidth)) == 0)
                return false;
        FKeys.insert(FKeys.end(), FKey.begin(), FKey.begin() + FKeyWidth);
        FTable[at] = FCount++;
    }
    // With 1024 places the 513th combination makes the table grow.
    if (size_t(FCount) * 2 > FTable.size()) Grow();
    return true;
}

bool TZORDistinctRowsWalk::TestStored(const char* StoredRecord) {
    // This test also records the combination, so it may run only once per record: a second call
    // would find it and report a duplicate.
    return Insert(StoredRecord, FStored);
}

bool TZORDistinctRowsWalk::Accept(char* RecordBuffer, const TZORPageItemID& RecordID) {
    // With the stored test in use, TestStored has already inserted the combination, and inserting
    // it here again would reject the row it has just let through.
    if (FStoredTest || Insert(RecordBuffer, FMemory)) FRows.push_back(RecordID);
    return false;
}
