/*
 * Implements the part of a table cursor that needs only its own state, leaving posting, record
 * initialisation and table access to virtual methods. Field values are read and written straight
 * in raw record buffers: a field number is resolved to a definition, which gives the offset and
 * size, and to a physical number, which selects the null flag. ApplyProjection builds the visible
 * list whose back references make that resolution work. Range changes drop the record bitmap,
 * because it holds records found under the previous range. Buffers and saved positions come from
 * the engine's memory manager and have to be released through the matching free methods.
 */
#include "dbengine/engine/ZORCursor.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORPreparedSearch.h"
#include "dbengine/engine/ZORRecordBitmap.h"

#include <cstring>

namespace {

const QString InvalidFieldNoMsg = QStringLiteral("Invalid field number - FieldNo = %d, FieldCount = %d");

// The byte length of the text in a single-byte or wide string field, up to its terminator or
// the field's end.
qint32 StringDataLength(const char* Data, qint32 Size, bool Wide) {
    if (Wide) {
        // Steps by whole two-byte units, so the zero half of an ordinary character is not taken
        // for the terminator.
        for (qint32 i = 0; i + 1 < Size; i += 2)
            if (Data[i] == 0 && Data[i + 1] == 0) return i;
        // Without a terminator the text fills the field, rounded down to whole units: a size of 7
        // gives 6.
        return Size & ~1;
    }
    // The search is bounded by Size because a full field carries no terminator.
    const void* end = std::memchr(Data, 0, size_t(Size));
    return end ? qint32(static_cast<const char*>(end) - Data) : Size;
}

// The definition of a field and its physical number: DirectAccess numbers the physical fields,
// otherwise the visible ones. Each caller raises its own code for a number out of range.
const TZORFieldDef* FieldDefByNumber(const TZORFieldDefs& FieldDefs, const TZORFieldDefs& VisibleFieldDefs,
                                     qint32 FieldNo, bool DirectAccess, int DirectCode, int VisibleCode,
                                     qint32& Physical) {
    const TZORFieldDefs& defs = DirectAccess ? FieldDefs : VisibleFieldDefs;
    if (FieldNo < 0 || FieldNo >= defs.GetCount())
        throw EZORException(DirectAccess ? DirectCode : VisibleCode, InvalidFieldNoMsg,
                            {FieldNo, defs.GetCount()});
    const TZORFieldDef* def = defs.ReadDef(FieldNo);
    // The null flags are numbered by stored field, so a visible number has to be translated. If a
    // projection shows stored field 3 first, visible number 0 gives physical 3.
    Physical = DirectAccess ? FieldNo : def->FieldNoReference();
    return def;
}

}  // namespace

TZORCursor::TZORCursor() = default;

// By now the derived part is already destroyed, so the base version is named explicitly; it
// accepts a null buffer.
TZORCursor::~TZORCursor() { TZORCursor::FreeRecordBuffer(FDistinctRecordBuffer); }

char* TZORCursor::NewDistinctRecordBuffer() {
    FreeDistinctRecordBuffer();
    FDistinctRecordBuffer = AllocateRecordBuffer();
    return FDistinctRecordBuffer;
}

void TZORCursor::FreeDistinctRecordBuffer() {
    if (FDistinctRecordBuffer) FreeRecordBuffer(FDistinctRecordBuffer);
    // Cleared here as well, so a second call finds nothing to free whatever an override of
    // FreeRecordBuffer does with the pointer.
    FDistinctRecordBuffer = nullptr;
}

TZORRecordBitmap* TZORCursor::EnsureRecordBitmap(TZORTableData* Table) {
    // Table matters only when the bitmap is created; later calls return the existing one until
    // DisableRecordBitmap drops it.
    if (!FRecordBitmap) FRecordBitmap = std::make_unique<TZORRecordBitmap>(Table);
    return FRecordBitmap.get();
}

void TZORCursor::SetIndexName(const QString& Value) {
    FIndexName = Value;
    const TZORIndexDef* def = FIndexDefs.GetIndexDefByName(Value);
    // An unknown name is still stored in FIndexName, but the id of -1 makes IsIndexApplied return
    // false.
    FIndexID = def ? def->ObjectID() : -1;
}

void TZORCursor::RenameField(const QString& FieldName, const QString& NewFieldName) {
    TZORFieldDef* def = FFieldDefs.GetFieldDefByName(FieldName);
    if (!def) throw EZORException(30345, QStringLiteral("Field '%s' not found"), {FieldName});
    const TZORFieldDef* other = FFieldDefs.GetFieldDefByName(NewFieldName);
    // Changing only the letter case of a name is a rename, not a clash with itself.
    if (other && other != def)
        throw EZORException(30346, QStringLiteral("Cannot rename field '%s'. Field '%s' already exists"),
                            {FieldName, NewFieldName});
    def->SetName(NewFieldName.left(ZORMaxNameLength));
}

qint32 TZORCursor::InsertRecords(char* Records, qint32 Count, qint32 Stride) {
    char* const saved = FCurrentRecordBuffer;
    // InternalPost works on the current record buffer, which is pointed at each new record in
    // turn. The guard puts the old pointer back on every way out, including an exception.
    const auto cleanUp = ZORFinally([&] { FCurrentRecordBuffer = saved; });
    qint32 done = 0;
    for (; done < Count; ++done) {
        // The index is widened before multiplying: record 100,000 at a stride of 30,000 lies at
        // byte 3,000,000,000, beyond the range of qint32.
        FCurrentRecordBuffer = Records + qsizetype(done) * Stride;
        InternalPost(true);
        // Leaving before the increment keeps the refused record out of the count. If records 0 and
        // 1 go in and 2 is refused, the result is 2, which is also the index of the refused
        // record.
        if (FErrorCode != 0) break;
    }
    return done;
}

void TZORCursor::FreeRecordBuffer(char*& Buffer) {
    if (Buffer) MemoryManager().FreeAndNillMem(Buffer);
    Buffer = nullptr;
}

void TZORCursor::GetFieldValue(TZORVariant* Value, qint32 FieldNo, bool DirectAccess) const {
    qint32 physical = -1;
    const TZORFieldDef* def =
        FieldDefByNumber(FFieldDefs, FVisibleFieldDefs, FieldNo, DirectAccess, 20191, 10317, physical);
    // The flag is tested before the data because SetFieldValue leaves the old bytes in place when
    // it stores a null.
    if (CheckNullFlag(physical, FCurrentRecordBuffer)) {
        Value->SetNull();
        return;
    }
    Value->SetData(FCurrentRecordBuffer + def->MemoryOffset(), def->MemoryDataSize(), def->BaseFieldType(),
                   true);
}

void TZORCursor::SetFieldValue(TZORVariant* Value, qint32 FieldNo, bool DirectAccess, char* RecordBuffer) {
    char* buffer = RecordBuffer ? RecordBuffer : FCurrentRecordBuffer;
    qint32 physical = -1;
    const TZORFieldDef* def =
        FieldDefByNumber(FFieldDefs, FVisibleFieldDefs, FieldNo, DirectAccess, 20192, 20193, physical);
    if (Value->GetIsNull()) {
        SetNullFlag(true, physical, buffer);
        return;
    }
    Value->Cast(def->BaseFieldType());
    // An empty string copies nothing: the field is cleared instead, or it would go on showing the
    // text it held before.
    if (!Value->CopyDataToAddress(buffer + def->MemoryOffset(), def->MemoryDataSize()))
        std::memset(buffer + def->MemoryOffset(), 0, size_t(def->MemoryDataSize()));
    // The flag is cleared only once the bytes are in place, so a refused value leaves the field
    // as it was.
    SetNullFlag(false, physical, buffer);
}

void TZORCursor::ClearStringFieldsGarbage(char* RecordBuffer) const {
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
        const TZORFieldDef* def = FFieldDefs.ReadDef(i);
        if (!IsStringFieldType(def->BaseFieldType())) continue;
        char* data = RecordBuffer + def->MemoryOffset();
        const qint32 size = def->MemoryDataSize();
        // A null field may still hold the bytes of its former value, so all of it is zeroed, not
        // just the tail.
        if (CheckNullFlag(i, RecordBuffer)) {
            std::memset(data, 0, size_t(size));
            continue;
        }
        const qint32 length = StringDataLength(data, size, IsWideStringFieldType(def->BaseFieldType()));
        // With "AB" in a 6-byte single-byte field the length is 2 and bytes 2 to 5 are zeroed. A
        // completely filled field has nothing left to clear.
        std::memset(data + length, 0, size_t(size - length));
    }
}

char* TZORCursor::AllocateRecordBuffer() const {
    return static_cast<char*>(MemoryManager().AllocMem(FRecordBufferSize));
}

char* TZORCursor::AllocateKeyRecordBuffer() const {
    return static_cast<char*>(MemoryManager().GetMem(FKeyBufferSize));
}

void TZORCursor::InternalInitKeyBuffer(char* RecordBuffer) {
    // Zeroing comes first, since afterwards it would wipe what InternalInitRecord writes.
    std::memset(RecordBuffer, 0, size_t(FKeyBufferSize));
    InternalInitRecord(RecordBuffer, false);
}

// Layout: byte 0 the first flag, byte 1 the last flag, bytes 2 to 5 the page number, bytes 6 and 7
// the item number. RestorePosition must mirror it exactly. The caller releases the block with
// FreePosition.
char* TZORCursor::SavePosition() const {
    char* pos = static_cast<char*>(MemoryManager().GetMem(8));
    pos[0] = FirstPosition ? 1 : 0;
    pos[1] = LastPosition ? 1 : 0;
    // Copied bytewise because offset 2 is not aligned for a four-byte integer.
    std::memcpy(pos + 2, &CurrentRecordID.PageNo, 4);
    std::memcpy(pos + 6, &CurrentRecordID.PageItemNo, 2);
    return pos;
}

// Restores only the flags and the record id; the current record buffer is not reloaded, and Pos
// remains the caller's to free.
void TZORCursor::RestorePosition(const char* Pos) {
    FirstPosition = Pos[0] != 0;
    LastPosition = Pos[1] != 0;
    std::memcpy(&CurrentRecordID.PageNo, Pos + 2, 4);
    std::memcpy(&CurrentRecordID.PageItemNo, Pos + 6, 2);
}

void TZORCursor::FreePosition(char*& Pos) const {
    if (Pos) MemoryManager().FreeAndNillMem(Pos);
    Pos = nullptr;
}

void TZORCursor::DisableRecordBitmap() {
    // This destroys the bitmap, so pointers obtained earlier from RecordBitmap or
    // EnsureRecordBitmap must not be used afterwards.
    FRecordBitmap.reset();
}

void TZORCursor::ForgetPreparedSearches() {
    for (auto& search : FPreparedSearches) search.reset();
}

void TZORCursor::ApplyProjection(const QStringList& FieldNamesList, const QStringList& AliasList) {
    if (FieldNamesList.size() != AliasList.size())
        throw EZORException(10321, QStringLiteral("Error - different list lengths. L1 = %d, L2 = %d"),
                            {qint32(FieldNamesList.size()), qint32(AliasList.size())});
    if (FieldNamesList.isEmpty())
        throw EZORException(10322, QStringLiteral("No fields were specified while setting projection"));
    const qint32 count = qint32(FieldNamesList.size());
    // Most statements name every stored field in its place under its own name: the visible list
    // made of copies would hold what the stored one holds, so the stored one is shown itself.
    if (IsStoredProjection(count, [&](qint32 i) { return std::pair(&FieldNamesList[i], &AliasList[i]); })) {
        FVisibleFieldDefs.Assign(&FFieldDefs);
        return;
    }
    FVisibleFieldDefs.Clear();
    FVisibleFieldDefs.Reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        const qint32 physical = FFieldDefs.GetDefNumberByName(FieldNamesList[i]);
        if (physical < 0)
            throw EZORException(10323, QStringLiteral("Cannot find field %s"), {FieldNamesList[i]});
        TZORFieldDef* copy = FVisibleFieldDefs.AppendCopy(*FFieldDefs.ReadDef(physical));
        // Records the stored place of the copy, from which FieldDefByNumber later finds the null
        // flag.
        copy->SetFieldNoReference(physical);
        const QString& alias = AliasList[i];
        if (alias.isEmpty()) continue;
        // The copy already bears its stored name. Blanking it keeps the search below from finding
        // the copy itself, which would turn field "ID" with alias "ID" into "ID_1".
        copy->SetName(QString());
        QString candidate = alias;
        // If "ID" is taken, "ID_1" is tried, then "ID_2". Trying up to count suffixes is enough,
        // because at most count - 1 other fields are in the list.
        for (qint32 k = 1; FVisibleFieldDefs.GetDefNumberByName(candidate) >= 0 && k <= count; ++k)
            candidate = alias + QLatin1Char('_') + QString::number(k);
        copy->SetName(candidate.left(ZORMaxNameLength));
    }
}

bool TZORCursor::IsStoredProjection(
    qint32 Count, const std::function<std::pair<const QString*, const QString*>(qint32)>& Field) const {
    // Equal counts also keep every index below within the stored list.
    if (Count != FFieldDefs.GetCount()) return false;
    for (qint32 i = 0; i < Count; ++i) {
        const auto [name, alias] = Field(i);
        const TZORFieldDef* def = FFieldDefs.ReadDef(i);
        // A copy takes the alias cut to the longest name, and the field number of its place.
        if (def->FieldNoReference() != i || FFieldDefs.GetDefNumberByName(*name) != i ||
            !(alias->isEmpty() || (*alias == def->Name() && def->Name().size() <= ZORMaxNameLength)))
            return false;
    }
    return true;
}

void TZORCursor::ApplyRange(char* StartBuffer, char* EndBuffer, qint32 StartKeyFieldCount,
                            qint32 EndKeyFieldCount, bool StartExclusive, bool EndExclusive) {
    FRangeStartBuffer = StartBuffer;
    FRangeEndBuffer = EndBuffer;
    FRangeStartKeyFieldCount = StartKeyFieldCount;
    FRangeEndKeyFieldCount = EndKeyFieldCount;
    FRangeStartExclusive = StartExclusive;
    FRangeEndExclusive = EndExclusive;
    // A bitmap built under the former range would otherwise go on deciding which records are
    // shown.
    DisableRecordBitmap();
}

void TZORCursor::ResetRange() {
    // Every opening resets the range: with none set, the records found so far still match.
    if (!IsRangeApplied()) return;
    // Clearing both pointers is what ends the range, as IsRangeApplied looks at nothing else; the
    // field counts and exclusive flags keep their last values.
    FRangeStartBuffer = nullptr;
    FRangeEndBuffer = nullptr;
    DisableRecordBitmap();
}
