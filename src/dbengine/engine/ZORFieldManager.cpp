/*
 * Converts records between their disk and memory layouts, moves single field values between a
 * memory record and a caller's buffer, and keeps the last autoincrement value of the table's
 * fields. Loading the metadata fixes the field offsets on which the record routines depend and
 * resets the counters, which the most-updated block then replaces with the saved ones. On insert,
 * null autoincrement fields draw the next value and supplied values can push the counter up. With
 * a session given, a value drawn or raised this way is also recorded there under the field's
 * object ID, where the last-value query looks first.
 */
#include "dbengine/engine/ZORFieldManager.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORSession.h"

#include <QtEndian>

#include <cstring>

namespace {

const QString FieldNotFoundMsg = QStringLiteral("Field #%d not found");

bool IsBlobField(const TZORFieldDef* Def) {
    return IsBLOBFieldType(Def->BaseFieldType());
}

}  // namespace

TZORBaseFieldManager::TZORBaseFieldManager(TZORTableData* TableData)
    : FFieldDefs(TableData->FFieldDefs), FTableData(TableData) {}

// ---- definitions and the most-updated block -----------------------------------------------------

void TZORBaseFieldManager::LoadMetadata(TZORStream* Stream) {
    // The order matters: offsets and counters are both derived from the definitions just read.
    // Because the counters go back to their initial values here, LoadMostUpdated has to run after
    // this, or the saved values would be lost.
    FFieldDefs.LoadFromStream(Stream);
    RecalcFieldOffsets();
    InitLastAutoIncValues();
}

void TZORBaseFieldManager::SaveMetadata(TZORStream* Stream) const {
    FFieldDefs.SaveToStream(Stream);
}

// A 32-bit count followed by one 64-bit value per slot, so three fields take 4 + 8 * 3 = 28 bytes.
// Fields that are not autoincrement have a slot too, which lets the field number serve as the
// index.
qint32 TZORBaseFieldManager::MostUpdatedSize() const {
    return 4 + 8 * qint32(FLastAutoIncValues.size());
}

void TZORBaseFieldManager::LoadMostUpdated(const char* Buf, qint32 BufSize, qint32& Offset) {
    // Checked before the count is read, and in 64 bits so that a large offset cannot wrap past the
    // test.
    if (Offset < 0 || qint64(Offset) + 4 > BufSize) ZORRaiseCorruptDatabase();
    const qint32 count = qFromLittleEndian<qint32>(Buf + Offset);
    // The count comes from the buffer, so it must be non-negative and fit the remaining bytes
    // before it sizes the vector. A count of 3 at offset 0 needs BufSize to be at least 28.
    if (count < 0 || qint64(Offset) + 4 + 8 * qint64(count) > BufSize) ZORRaiseCorruptDatabase();
    Offset += 4;
    FLastAutoIncValues.assign(size_t(count), 0);
    for (qint32 i = 0; i < count; ++i, Offset += 8)
        FLastAutoIncValues[size_t(i)] = qFromLittleEndian<qint64>(Buf + Offset);
}

void TZORBaseFieldManager::SaveMostUpdated(char* Buf, qint32 BufSize, qint32& Offset) const {
    // The whole block is measured before the first byte is written, so a failure leaves both the
    // buffer and Offset untouched. On success Offset ends just past the block, as it does after
    // LoadMostUpdated.
    if (Offset < 0 || qint64(Offset) + MostUpdatedSize() > BufSize)
        throw EZORException(20094, QStringLiteral("Buffer is too small"));
    qToLittleEndian<qint32>(qint32(FLastAutoIncValues.size()), Buf + Offset);
    Offset += 4;
    for (qint64 v : FLastAutoIncValues) {
        qToLittleEndian<qint64>(v, Buf + Offset);
        Offset += 8;
    }
}

void TZORBaseFieldManager::RecalcFieldOffsets() {
    FFieldDefs.RecalcFieldOffsets();
}

// The slot holds the last value used, not the next one: with an initial value of 0 and an
// increment of 1, the first generated value is 1. Other field types keep 0.
void TZORBaseFieldManager::InitLastAutoIncValues() {
    FLastAutoIncValues.assign(size_t(FFieldDefs.GetCount()), 0);
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
        const TZORFieldDef* def = FFieldDefs.ReadDef(i);
        if (IsAutoincFieldType(def->AdvancedFieldType())) FLastAutoIncValues[size_t(i)] = def->AutoincInitialValue();
    }
}

qint64 TZORBaseFieldManager::LastAutoIncValue(qint32 FieldNo) const {
    if (FieldNo < 0 || size_t(FieldNo) >= FLastAutoIncValues.size())
        throw EZORException(30403, FieldNotFoundMsg, {FieldNo});
    return FLastAutoIncValues[size_t(FieldNo)];
}

// ---- layouts ------------------------------------------------------------------------------------

void TZORBaseFieldManager::DiskRecordBufferToMemRecordBuffer(const char* DiskRecordBuffer,
                                                             char* MemRecordBuffer) const {
    // Clearing first gives the bytes that no field copy reaches a defined value, such as the tail
    // of a field whose memory size exceeds its disk size.
    std::memset(MemRecordBuffer, 0, size_t(MemoryRecordBufferSize()));
    // The null flags sit at the start of both layouts and have the same size there, so they are
    // copied as one block.
    std::memcpy(MemRecordBuffer, DiskRecordBuffer, size_t(TZORFieldDefs::NullFlagsSize(FFieldDefs.GetCount())));
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
        const TZORFieldDef* def = FFieldDefs.ReadDef(i);
        std::memcpy(MemRecordBuffer + def->MemoryOffset(), DiskRecordBuffer + def->DiskOffset(),
                    size_t(def->DiskDataSize()));
    }
}

void TZORBaseFieldManager::MemRecordBufferToDiskRecordBuffer(const char* MemRecordBuffer,
                                                             char* DiskRecordBuffer) const {
    std::memset(DiskRecordBuffer, 0, size_t(DiskRecordBufferSize()));
    std::memcpy(DiskRecordBuffer, MemRecordBuffer, size_t(TZORFieldDefs::NullFlagsSize(FFieldDefs.GetCount())));
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
        const TZORFieldDef* def = FFieldDefs.ReadDef(i);
        // Only the disk size is copied, since a field's memory size may be larger and would run
        // into its neighbour on disk.
        std::memcpy(DiskRecordBuffer + def->DiskOffset(), MemRecordBuffer + def->MemoryOffset(),
                    size_t(def->DiskDataSize()));
    }
}

// Both buffers must be in the memory layout. Null flags are compared first, then the disk-sized
// part of each field, so padding and memory-only bytes do not count as a difference. The
// comparison is bytewise: strings that differ only in letter case are different.
bool TZORBaseFieldManager::CompareRecordBuffers(const char* RecordBuffer1, const char* RecordBuffer2) const {
    const qint32 nullSize = TZORFieldDefs::NullFlagsSize(FFieldDefs.GetCount());
    if (std::memcmp(RecordBuffer1, RecordBuffer2, size_t(nullSize)) != 0) return false;
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
        const TZORFieldDef* def = FFieldDefs.ReadDef(i);
        if (std::memcmp(RecordBuffer1 + def->MemoryOffset(), RecordBuffer2 + def->MemoryOffset(),
                        size_t(def->DiskDataSize())) != 0)
            return false;
    }
    return true;
}

// The answer comes from the first BLOB field found; the block size of later ones is not examined.
bool TZORBaseFieldManager::BlobFieldsPresent() const {
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
        const TZORFieldDef* def = FFieldDefs.ReadDef(i);
        if (!IsBlobField(def)) continue;
        if (def->BLOBBlockSize() == 0)
            throw EZORException(10421, QStringLiteral("BLOB block size should be > 0 for field %s"), {def->Name()});
        return true;
    }
    return false;
}

// ---- autoincrement values -----------------------------------------------------------------------

qint64 TZORBaseFieldManager::GetNextAutoincVal(qint32 FieldNo) {
    // The two codes tell two cases apart: 30402 is a field number outside the definitions, 30403 a
    // defined field without a counter slot. The latter can arise because LoadMostUpdated takes the
    // number of slots from the block, not from the definitions.
    if (FieldNo < 0 || FieldNo >= FFieldDefs.GetCount()) throw EZORException(30402, FieldNotFoundMsg, {FieldNo});
    if (size_t(FieldNo) >= FLastAutoIncValues.size()) throw EZORException(30403, FieldNotFoundMsg, {FieldNo});
    const TZORFieldDef* def = FFieldDefs.ReadDef(FieldNo);
    qint64& last = FLastAutoIncValues[size_t(FieldNo)];
    // An increment of 0 counts as 1; otherwise the same value would be handed out again and again.
    const qint64 increment = def->AutoincIncrement() == 0 ? 1 : def->AutoincIncrement();
    qint64 next = 0;
    // Past the 64-bit range is past any maximum.
    const bool overflow = __builtin_add_overflow(last, increment, &next);
    // A maximum of 0 means no limit, leaving only the 64-bit range. With last 100, increment 1 and
    // maximum 100, next is 101: a cycled field restarts at its minimum value, any other raises
    // 20160. The counter is assigned only after these checks, so a failed call does not move it.
    if (def->AutoincMaxValue() != 0 && (overflow || next > def->AutoincMaxValue())) {
        if (!def->AutoincCycled())
            throw EZORException(20160, QStringLiteral("Autoinc max value exceeded for field '%s'"), {def->Name()});
        next = def->AutoincMinValue();
    } else if (overflow) {
        throw EZORException(20160, QStringLiteral("Autoinc max value exceeded for field '%s'"), {def->Name()});
    }
    last = next;
    return last;
}

// Keyed by the field's object ID, the same key GetLastAutoinc searches by. Without a session only
// the table's counter remembers the value.
void TZORBaseFieldManager::StoreSequenceValue(TZORBaseSession* Session, qint32 FieldNo, qint64 Value) {
    if (!Session) return;
    Session->SetObject(new TZORSessionNamedObjectSequenceValue(FFieldDefs.ReadDef(FieldNo)->ObjectID(), Value));
}

qint64 TZORBaseFieldManager::GetNextAutoinc(TZORBaseSession* Session, qint32 FieldNo) {
    const qint64 value = GetNextAutoincVal(FieldNo);
    StoreSequenceValue(Session, FieldNo, value);
    return value;
}

qint64 TZORBaseFieldManager::GetLastAutoinc(TZORBaseSession* Session, qint32 FieldNo) {
    if (FieldNo < 0 || FieldNo >= FFieldDefs.GetCount()) throw EZORException(30402, FieldNotFoundMsg, {FieldNo});
    const TZORFieldDef* def = FFieldDefs.ReadDef(FieldNo);
    // The session's own value wins over the table's counter, which other sessions may have moved
    // since. A multi-user session that has recorded no value gets 30012 instead of someone else's
    // number; otherwise the table's counter answers, or 0 for a field that is not autoincrement.
    if (Session) {
        if (auto* seq = dynamic_cast<TZORSessionNamedObjectSequenceValue*>(Session->GetObjectByID(def->ObjectID())))
            return seq->Value();
        if (Session->MultiUser())
            throw EZORException(
                30012, QStringLiteral("No SequenceLastValue in session for sequence '%s'. Call GetNextVal first"),
                {def->Name()});
    }
    if (!IsAutoincFieldType(def->AdvancedFieldType())) return 0;
    return LastAutoIncValue(FieldNo);
}

void TZORBaseFieldManager::UpdateLastAutoinc(TZORBaseSession* Session, qint32 FieldNo, qint64 InsertedValue) {
    // The counter only moves up here. With last 10, inserting 7 changes nothing, not even the
    // session's value; inserting 15 makes 15 the last value, so an increment of 1 gives 16 next.
    // LastAutoIncValue also checks the index used below.
    if (InsertedValue <= LastAutoIncValue(FieldNo)) return;
    FLastAutoIncValues[size_t(FieldNo)] = InsertedValue;
    StoreSequenceValue(Session, FieldNo, InsertedValue);
}

void TZORBaseFieldManager::ApplyAutoincsToRecordBuffer(TZORBaseSession* Session, char* RecordBuffer) {
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
        const TZORFieldDef* def = FFieldDefs.ReadDef(i);
        if (!IsAutoincFieldType(def->AdvancedFieldType())) continue;
        // Limited to the 8 bytes of the local buffer. As the value is laid out little-endian, a
        // shorter field receives its low bytes: 258 in a 4-byte field is 02 01 00 00.
        const size_t size = size_t(qBound(0, def->MemoryDataSize(), 8));
        char* data = RecordBuffer + def->MemoryOffset();
        // A null flag means the caller gave no value, so one is generated and the flag cleared. A
        // field that already has a value keeps it and only brings the counter up to date.
        if (CheckNullFlag(i, RecordBuffer)) {
            const qint64 value = GetNextAutoinc(Session, i);
            char bytes[8];
            qToLittleEndian<qint64>(value, bytes);
            std::memcpy(data, bytes, size);
            SetNullFlag(false, i, RecordBuffer);
        } else {
            UpdateLastAutoinc(Session, i, StoredAutoinc(def, RecordBuffer));
        }
    }
}

// The unused high bytes stay zero, so a one-byte field holding FF reads as 255, and the 4 bytes 02
// 01 00 00 read as 258.
qint64 TZORBaseFieldManager::StoredAutoinc(const TZORFieldDef* Def, const char* RecordBuffer) {
    // Narrower values are taken unsigned, as the stored bytes are.
    char bytes[8] = {};
    std::memcpy(bytes, RecordBuffer + Def->MemoryOffset(), size_t(qBound(0, Def->MemoryDataSize(), 8)));
    return qFromLittleEndian<qint64>(bytes);
}

// Raises the counters to cover a record's existing values without generating any. No session is
// passed, so these values do not become a session's last value.
void TZORBaseFieldManager::KeepAutoincsOf(const char* RecordBuffer) {
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
        const TZORFieldDef* def = FFieldDefs.GetDef(i);
        if (IsAutoincFieldType(def->AdvancedFieldType()) && !CheckNullFlag(i, RecordBuffer))
            UpdateLastAutoinc(nullptr, i, StoredAutoinc(def, RecordBuffer));
    }
}

// Overwrites whatever the field held, so it belongs before the caller's own values are set. An
// autoincrement field that gets a default here is no longer null, and ApplyAutoincsToRecordBuffer
// would then treat that default as a supplied value.
void TZORBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TZORBaseSession* /*Session*/, char* RecordBuffer) {
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
        const TZORFieldDef* def = FFieldDefs.ReadDef(i);
        if (IsBlobField(def) || def->DefaultValue().GetIsNull()) continue;
        TZORVariant value;
        value.Assign(&def->DefaultValue(), true);
        // The default may be held in another type than the field's, so the local variant is
        // converted before its bytes are copied out.
        value.Cast(def->BaseFieldType());
        char* data = RecordBuffer + def->MemoryOffset();
        // Cleared first so that a value shorter than the field leaves zeros behind it, not remains
        // of the earlier content.
        std::memset(data, 0, size_t(def->MemoryDataSize()));
        value.CopyDataToAddress(data, def->MemoryDataSize());
        SetNullFlag(false, i, RecordBuffer);
    }
}

// ---- unit routines ------------------------------------------------------------------------------

bool GetFieldData(qint32 FieldNo, const TZORFieldDefs& FieldDefs, void* Buffer, const char* RecordBuffer) {
    if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
        throw EZORException(10000, QStringLiteral("Invalid field number - FieldNo = %d, FieldCount = %d"),
                            {FieldNo, FieldDefs.GetCount()});
    if (CheckNullFlag(FieldNo, RecordBuffer)) return false;
    // Without a buffer the call is just a test for a non-null value. A BLOB field likewise reports
    // only that it has one; its content is not copied here.
    if (!Buffer) return true;
    const TZORFieldDef* def = FieldDefs.ReadDef(FieldNo);
    if (IsBLOBFieldType(def->AdvancedFieldType())) return true;
    const char* data = RecordBuffer + def->MemoryOffset();
    switch (def->AdvancedFieldType()) {
        case aftShortint: {
            // Going through qint8 keeps the sign: the byte FF becomes -1, not 255.
            const qint16 v = qint8(data[0]);
            std::memcpy(Buffer, &v, sizeof v);
            break;
        }
        case aftCardinal: {
            // Widened to 64 bits because the upper half of the unsigned range, such as 4294967295,
            // would turn negative in a signed 32-bit integer.
            const qint64 v = qFromLittleEndian<quint32>(data);
            std::memcpy(Buffer, &v, sizeof v);
            break;
        }
        case aftSingle: {
            float f;
            std::memcpy(&f, data, sizeof f);
            const double v = f;
            std::memcpy(Buffer, &v, sizeof v);
            break;
        }
        case aftExtended: {
            long double e = 0;
            // Copies no more than either side holds; bytes the field does not supply keep the zero
            // from the initialisation.
            std::memcpy(&e, data, size_t(qMin<qint32>(def->MemoryDataSize(), qint32(sizeof e))));
            const double v = double(e);
            std::memcpy(Buffer, &v, sizeof v);
            break;
        }
        default:
            std::memcpy(Buffer, data, size_t(def->MemoryDataSize()));
    }
    return true;
}

// The counterpart of GetFieldData: it expects Buffer in the same widened forms and narrows them to
// the stored ones. A null Buffer sets the field to null.
void SetFieldData(qint32 FieldNo, const TZORFieldDefs& FieldDefs, const void* Buffer, char* RecordBuffer) {
    if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
        throw EZORException(10004, QStringLiteral("Invalid field number - FieldNo = %d, FieldCount = %d"),
                            {FieldNo, FieldDefs.GetCount()});
    const TZORFieldDef* def = FieldDefs.ReadDef(FieldNo);
    const auto* in = static_cast<const char*>(Buffer);
    // An empty string is stored as null.
    const bool wide = def->AdvancedFieldType() == aftWideChar || def->AdvancedFieldType() == aftWideString;
    const bool ansi = def->AdvancedFieldType() == aftChar || def->AdvancedFieldType() == aftString ||
                      def->AdvancedFieldType() == aftGuid;
    // A wide character is two bytes and both must be zero to end the string; U+0100, for instance,
    // has a zero low byte but is not a terminator.
    if (!in || (ansi && in[0] == 0) || (wide && in[0] == 0 && in[1] == 0)) {
        SetNullFlag(true, FieldNo, RecordBuffer);
        return;
    }
    char* data = RecordBuffer + def->MemoryOffset();
    switch (def->AdvancedFieldType()) {
        case aftShortint:
            // Values from -128 to 127 survive this; 300 (2C 01 in memory) would be stored as 44.
            data[0] = in[0];  // the low byte of a little-endian 16-bit integer
            break;
        case aftCardinal:
            std::memcpy(data, in, 4);
            break;
        case aftSingle: {
            double d;
            std::memcpy(&d, in, sizeof d);
            const float f = float(d);
            std::memcpy(data, &f, sizeof f);
            break;
        }
        case aftExtended: {
            double d;
            std::memcpy(&d, in, sizeof d);
            const long double e = d;
            std::memcpy(data, &e, size_t(qMin<qint32>(def->MemoryDataSize(), qint32(sizeof e))));
            break;
        }
        default:
            std::memcpy(data, in, size_t(def->MemoryDataSize()));
    }
    // Cleared last, once the data is in place; until then a field that was null still reads as
    // null.
    SetNullFlag(false, FieldNo, RecordBuffer);
}

// Compares raw bytes with no knowledge of fields, unlike the method of the same name. A negative
// Size is taken as 0, and zero bytes compare equal, but null pointers are refused even then.
bool CompareRecordBuffers(const void* Buffer1, const void* Buffer2, qint32 Size) {
    if (!Buffer1) throw EZORException(10122, QStringLiteral("Nil pointer occured"));
    if (!Buffer2) throw EZORException(10123, QStringLiteral("Nil pointer occured"));
    return std::memcmp(Buffer1, Buffer2, size_t(qMax(Size, 0))) == 0;
}
