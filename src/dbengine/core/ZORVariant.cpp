/*
 * Holds one nullable, typed database value as raw bytes and converts, copies, streams, computes
 * with and compares it. The bytes sit in the object's inline room, in a block from the memory
 * manager, or in memory linked from elsewhere, and the release code has to tell these three apart.
 * Typed setters funnel into SetDataValue or SetStringValue, and getters into GetDataValue,
 * GetAnsiValue or GetWideValue; where the stored type differs from the wanted one, CastToNewBuffer
 * makes the converted bytes. A new buffer is installed by TakeBuffer, which needs the old storage
 * to have been released first. Arithmetic brings both operands to a common type and leaves the
 * result in the left one.
 */
#include "dbengine/core/ZORVariant.h"

#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORRawValues.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

#include <QDateTime>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Currency counts as floating point because it is held as a double; callers swap bftCurrency for
// bftDouble before they use LoadFloat or StoreFloat.
bool IsFloatOrCurrency(TZORBaseFieldType t) {
    return t == bftSingle || t == bftDouble || t == bftExtended || t == bftCurrency;
}

using ZORRaw::Load;
using ZORRaw::LoadFloat;
using ZORRaw::LoadInteger;

// Writes v reduced to the width of t (wrap-around) into p.
void StoreInteger(void* p, TZORBaseFieldType t, qint64 v) {
    switch (t) {
        case bftSignedInt8:
        case bftUnsignedInt8: {
            // Signed and unsigned types share a case because the low bits are the same for both:
            // 200 is stored as 0xC8, which reads back as 200 unsigned or -56 signed.
            const quint8 x = quint8(v);
            std::memcpy(p, &x, 1);
            break;
        }
        case bftSignedInt16:
        case bftUnsignedInt16: {
            const quint16 x = quint16(v);
            std::memcpy(p, &x, 2);
            break;
        }
        case bftSignedInt64:
            std::memcpy(p, &v, 8);
            break;
        // Whatever is not named above is written as four bytes, so a caller must not pass a type
        // with a smaller buffer.
        default: {
            const quint32 x = quint32(v);
            std::memcpy(p, &x, 4);
            break;
        }
    }
}

// The type decides how many bytes are written: 4 for single, 10 for extended, 8 for anything else.
// The 10-byte copy relies on long double having the x87 layout, where the value fills the first 10
// bytes and the rest is padding.
void StoreFloat(void* p, TZORBaseFieldType t, long double v) {
    if (t == bftSingle) {
        const float x = float(v);
        std::memcpy(p, &x, 4);
    } else if (t == bftExtended) {
        std::memcpy(p, &v, 10);
    } else {
        const double x = double(v);
        std::memcpy(p, &x, 8);
    }
}

// Narrows a 64-bit intermediate result to 32 bits, raising with the caller's code when it does not
// fit: -2147483648 passes, 2147483648 raises.
qint32 Checked32(qint64 v, int OverflowCode, const QString& Context = QString()) {
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        ZORRaiseIntegerOverflow(OverflowCode, Context);
    return qint32(v);
}

// Frees a temporary buffer on every exit path.
struct TempBuffer {
    // Null means there is nothing to free, as when no conversion was needed or it threw before
    // returning. The struct owns the block, so a pointer kept here must not also be given to
    // TakeBuffer, or it would be freed twice.
    void* p = nullptr;
    ~TempBuffer() {
        if (p) MemoryManager().FreeAndNillMem(p);
    }
};

// Leaves room for the terminator, so that a byte size always fits in qint32. For wide text the
// limit is halved to 1073741791 characters; the longest accepted text has 1073741790, which with
// its terminator takes 2147483582 bytes.
const int ValueSizeLimit = std::numeric_limits<qint32>::max() - 64;


}  // namespace

TZORVariant::TZORVariant(TZORBaseFieldType DataType) : FDataType(DataType) {}

TZORVariant::~TZORVariant() {
    // A destructor is noexcept by default, so an exception escaping from FreeData would end the
    // program.
    try {
        FreeData();
    } catch (...) {
    }
}

// Releases the storage but leaves FIsNull and FDataType as they were, so a caller must set the
// null flag itself if no new value follows.
void TZORVariant::FreeData() {
    // Linked memory belongs to someone else and FInline is part of this object, so neither may be
    // handed to the memory manager.
    if (FPData && !FIsDataLinked && FPData != FInline) MemoryManager().FreeAndNillMem(FPData);
    FPData = nullptr;
    FIsDataLinked = false;
    FDataSize = 0;
}

// Sizes from 1 to InlineSize get the room inside the object and need no allocation. That room may
// still hold the current value, so callers release the old value before they ask for a buffer and
// write to it.
void* TZORVariant::NewBuffer(qint32 Size) {
    return Size > 0 && Size <= InlineSize ? static_cast<void*>(FInline) : MemoryManager().GetMem(Size);
}

// Installs Buffer as the variant's own value without freeing the previous one, so FreeData or
// Clear must have run before. Buffer must be FInline or a block from the memory manager, because
// FreeData will later treat it as one of these. The type is left to the caller.
void TZORVariant::TakeBuffer(void* Buffer, qint32 Size) {
    FPData = Buffer;
    FDataSize = Size;
    FIsDataLinked = false;
    FIsNull = false;
}

// Leaves a typed null: no storage, but a remembered type into which SetDataValue and
// SetStringValue convert the next value.
void TZORVariant::Clear(TZORBaseFieldType DataType) {
    FreeData();
    FDataType = DataType;
    FIsNull = true;
}

void TZORVariant::SetNull(TZORBaseFieldType) {
    // Storage, size and type stay in place, so that a later SetDataValue of the same type can
    // write into the same buffer without allocating.
    FIsNull = true;
}

void TZORVariant::SetDataType(TZORBaseFieldType DataType) {
    if (GetIsNull()) {
        // SetNull may have left a buffer sized for the old type. It has to go, because
        // SetDataValue reuses a buffer on the strength of the type alone and could write past its
        // end.
        if (FPData) Clear(DataType);
        FDataType = DataType;
        return;
    }
    // A value that cannot be converted becomes a null of the new type, and the caller gets no
    // exception for it.
    try {
        Cast(DataType);
    } catch (const std::exception&) {
        Clear(DataType);
    }
}

void TZORVariant::Assign(const TZORVariant* Source, bool CopyDataFlag) {
    // Clearing first would destroy the very data that is to be copied.
    if (Source == this) return;
    Clear(Source->FDataType);
    FDataSize = Source->FDataSize;
    FIsNull = Source->FIsNull;
    if (Source->GetIsNull()) {
        FIsNull = true;
        FDataSize = 0;
        return;
    }
    if (CopyDataFlag) {
        // Clear has already released the old value, so the inline room is free to be filled with
        // the copy.
        FPData = NewBuffer(Source->FDataSize);
        std::memcpy(FPData, Source->FPData, size_t(Source->FDataSize));
    } else {
        // The pointer leads into Source's storage, possibly its inline room, so this variant is
        // usable only as long as Source exists and keeps its buffer.
        FPData = Source->FPData;
        FIsDataLinked = true;
    }
}

void TZORVariant::SetData(const void* Buffer, qint32 Size, TZORBaseFieldType DataType, bool CopyDataFlag) {
    // Without copying, the caller's memory is used as it is: it must outlive this value, and
    // FreeData will not release it.
    if (!CopyDataFlag) {
        Clear(DataType);
        FPData = const_cast<void*>(Buffer);
        FIsDataLinked = true;
    } else {
        // An owned buffer of exactly the same size is filled again, which saves a release and an
        // allocation when values of one size follow each other.
        if (!(FPData && !FIsDataLinked && FDataSize == Size)) {
            Clear(DataType);
            FPData = NewBuffer(Size);
        }
        // Buffer may overlap the storage being reused, which memcpy does not allow.
        std::memmove(FPData, Buffer, size_t(Size));
    }
    // These are needed on the reuse path, where Clear has not run and the old type and null flag
    // are still in place.
    FDataType = DataType;
    FDataSize = Size;
    FIsNull = false;
}

// Returns false and leaves Buffer untouched for a null. A MaxSize of -1 turns the size check off,
// and the caller then vouches that Buffer has room for FDataSize bytes.
bool TZORVariant::CopyDataToAddress(void* Buffer, qint32 MaxSize) const {
    if (GetIsNull()) return false;
    if (MaxSize != -1 && MaxSize < FDataSize)
        throw EZORException(20056, QStringLiteral("Buffer size exceeded"));
    // A string value of one byte is nothing but its terminator and counts as no data.
    if (IsStringFieldType(FDataType) && FDataSize <= 1) return false;
    std::memcpy(Buffer, FPData, size_t(FDataSize));
    return true;
}

void TZORVariant::Cast(TZORBaseFieldType NewDataType) {
    if (FDataType == NewDataType) return;
    if (GetIsNull()) {
        Clear(NewDataType);
        return;
    }
    if (FDataType == bftClob && NewDataType == bftVarchar) {
        // The text only lacks its terminator.
        void* grown = MemoryManager().GetMem(qint64(FDataSize) + 1);
        std::memcpy(grown, FPData, size_t(FDataSize));
        static_cast<char*>(grown)[FDataSize] = 0;
        // The size is taken now because Clear resets FDataSize to 0.
        const qint32 size = FDataSize + 1;
        Clear(NewDataType);
        TakeBuffer(grown, size);
        return;
    }
    qint32 size = 0;
    // The converted bytes are made in separate memory while the old ones are still there to read.
    // If the conversion throws, Clear has not run and the variant keeps its old value and type.
    void* fresh = CastToNewBuffer(FPData, FDataSize, FDataType, NewDataType, size);
    Clear(NewDataType);
    TakeBuffer(fresh, size);
}

// Turns wide text into bftVarchar when no character is lost by it, and otherwise leaves the value
// as it is.
void TZORVariant::TryToReduceWideStringToAnsiString() {
    if (!IsWideStringFieldType(FDataType) || GetIsNull()) return;
    const QString wide = GetWideValue();
    const QByteArray ansi = ZORWideToAnsi(wide);
    // The round trip is the test: a character the ANSI encoding lacks comes back changed, so the
    // texts differ and the wide form stays.
    if (ZORAnsiToWide(ansi) != wide) return;
    void* buffer = nullptr;
    qint32 size = 0;
    // The ANSI copy gets its own block before Clear releases the wide one, so a failed allocation
    // does not cost the value.
    AllocMemAndSetData(ansi, buffer, size);
    Clear(bftVarchar);
    TakeBuffer(buffer, size);
}

// Derives the length from the byte size, without the terminator: 12 bytes of wide text give 12 / 2
// - 1 = 5, and 6 bytes of ANSI text give 5. Returns -1 for a null or a non-string, which Compare
// passes on as its partial key length.
qint32 TZORVariant::StrLen() const {
    if (GetIsNull() || !IsStringFieldType(FDataType)) return -1;
    return IsWideStringFieldType(FDataType) ? FDataSize / 2 - 1 : FDataSize - 1;
}

// ---- stream form ------------------------------------------------------------------------------

void TZORVariant::SaveToStream(TZORStream* Stream) const {
    // The layout is one type byte, one null byte, then for a non-null value a 4-byte size and the
    // raw bytes. LoadFromStream reads the fields in the same order, so both must change together.
    const quint8 type = FDataType;
    SaveDataToStream(&type, 1, Stream, 10179);
    const quint8 nullFlag = GetIsNull() ? 255 : 0;
    SaveDataToStream(&nullFlag, 1, Stream, 10180);
    if (GetIsNull()) return;
    SaveDataToStream(&FDataSize, 4, Stream, 10181);
    SaveDataToStream(FPData, FDataSize, Stream, 10182);
}

void TZORVariant::LoadFromStream(TZORStream* Stream) {
    // Starting from a null means that a read which throws below leaves no half-loaded value
    // behind.
    Clear(bftUnknown);
    quint8 type = 0, nullFlag = 0;
    LoadDataFromStream(&type, 1, Stream, 10183);
    // Definitions come from files: every field is checked before it is believed.
    if (type > bftBFile) throw EZORException(10183, QStringLiteral("Invalid data type = %d"), {int(type)});
    LoadDataFromStream(&nullFlag, 1, Stream, 10184);
    FDataType = TZORBaseFieldType(type);
    // Any nonzero flag means null, although SaveToStream writes 255; no size or data follows in
    // that case.
    if (nullFlag != 0) return;
    qint32 size = 0;
    LoadDataFromStream(&size, 4, Stream, 10185);
    // Measuring the size against what is left in the stream keeps a damaged size field from
    // causing a huge allocation.
    const qint64 left = Stream->GetSize() - Stream->GetPosition();
    bool sane = size > 0 && size <= left;
    if (sane && IsStringFieldType(FDataType)) {
        // A string must end in its terminator, or readers would run past the buffer.
        sane = IsWideStringFieldType(FDataType) ? size >= 2 && size % 2 == 0 : size >= 1;
    } else if (sane && !IsBLOBFieldType(FDataType) && FDataType != bftBytes && FDataType != bftVarBytes &&
               FDataType != bftUnknown && FDataType != bftBFile) {
        // Fixed-size types must match exactly, because GetDataValue copies the full size of the
        // type without looking at FDataSize.
        sane = size == GetDataSizeInMemory(FDataType, 0);
    }
    if (!sane)
        throw EZORException(10185, QStringLiteral("Invalid value size = %d for type '%s', %d bytes left"),
                            {size, BftToStr(FDataType), left});
    void* buffer = MemoryManager().GetMem(size);
    {
        // The variant does not own the block until TakeBuffer, so a failed read has to release it
        // here.
        const auto cleanUp = ZOROnThrow([&] { MemoryManager().FreeAndNillMem(buffer); });
        LoadDataFromStream(buffer, size, Stream, 10186);
    }
    // The last character is overwritten with zero whatever the stream held: for 12 bytes of wide
    // text, bytes 10 and 11. The wide types are tested first because they count as string types
    // too.
    if (IsWideStringFieldType(FDataType))
        std::memset(static_cast<char*>(buffer) + size - 2, 0, 2);
    else if (IsStringFieldType(FDataType))
        static_cast<char*>(buffer)[size - 1] = 0;
    TakeBuffer(buffer, size);
}

// ---- typed access -----------------------------------------------------------------------------

void TZORVariant::AllocMemAndSetData(TZORBaseFieldType DataType, const void* Data, void*& Buffer,
                                     qint32& Size) {
    Size = GetDataSizeInMemory(DataType, 0);
    Buffer = MemoryManager().GetMem(Size);
    std::memcpy(Buffer, Data, size_t(Size));
}

// The AllocMemAndSetData overloads take a block from the memory manager even for a few bytes,
// unlike NewBuffer. The current value in FInline thus stays readable while new text is built, and
// a TempBuffer may own the result.
void TZORVariant::AllocMemAndSetData(const QByteArray& Text, void*& Buffer, qint32& Size) {
    if (Text.size() >= ValueSizeLimit)
        throw EZORException(30054, QStringLiteral("Cannot copy data into new memory"));
    Size = qint32(Text.size() + 1);
    Buffer = MemoryManager().GetMem(Size);
    // Size is one more than the text, so the copy takes in the zero byte that QByteArray keeps
    // behind its data.
    std::memcpy(Buffer, Text.constData(), size_t(Size));
}

void TZORVariant::AllocMemAndSetData(const QString& Text, void*& Buffer, qint32& Size) {
    if (Text.size() >= ValueSizeLimit / 2)
        throw EZORException(30054, QStringLiteral("Cannot copy data into new memory"));
    // Three characters need (3 + 1) * 2 = 8 bytes; utf16() supplies the terminating zero that the
    // copy includes.
    Size = qint32((Text.size() + 1) * 2);
    Buffer = MemoryManager().GetMem(Size);
    std::memcpy(Buffer, Text.utf16(), size_t(Size));
}

void TZORVariant::SetDataValue(const void* Data, TZORBaseFieldType DataType) {
    // With the type unchanged an owned buffer already has the right size and is overwritten in
    // place, also when SetNull had marked it null.
    if (FDataType == DataType && FPData && !FIsDataLinked) {
        std::memcpy(FPData, Data, size_t(GetDataSizeInMemory(DataType, 0)));
        FIsNull = false;
        return;
    }
    // The old value goes before the conversion below, so if that throws, the variant is left null
    // with its type kept.
    FreeData();
    FIsNull = true;
    // An untyped variant takes the type of its first value. A typed one keeps its own and
    // converts: a 32-bit integer set on a bftVarchar variant is stored as text.
    if (FDataType == bftUnknown) FDataType = DataType;
    void* buffer = nullptr;
    qint32 size = 0;
    if (FDataType == DataType) {
        size = GetDataSizeInMemory(DataType, 0);
        buffer = NewBuffer(size);
        std::memcpy(buffer, Data, size_t(size));
    } else {
        buffer = CastToNewBuffer(Data, GetDataSizeInMemory(DataType, 0), DataType, FDataType, size);
    }
    TakeBuffer(buffer, size);
}

// One of Ansi and Wide must be given and the other null, and DataType must name the matching
// encoding, since the bytes are copied or converted on that basis.
void TZORVariant::SetStringValue(const QByteArray* Ansi, const QString* Wide, TZORBaseFieldType DataType) {
    // The old value is dropped before the length checks and conversions, so a failure further down
    // leaves a null.
    FreeData();
    FIsNull = true;
    if (FDataType == bftUnknown) FDataType = DataType;
    // An empty string is stored as null.
    if ((Ansi && Ansi->isEmpty()) || (Wide && Wide->isEmpty())) return;
    void* buffer = nullptr;
    qint32 size = 0;
    if (FDataType == DataType) {
        // The text goes straight into the variant's own room, terminator included.
        if (Ansi) {
            if (Ansi->size() >= ValueSizeLimit)
                throw EZORException(30054, QStringLiteral("Cannot copy data into new memory"));
            size = qint32(Ansi->size() + 1);
            buffer = NewBuffer(size);
            std::memcpy(buffer, Ansi->constData(), size_t(size));
        } else {
            if (Wide->size() >= ValueSizeLimit / 2)
                throw EZORException(30054, QStringLiteral("Cannot copy data into new memory"));
            size = qint32((Wide->size() + 1) * 2);
            buffer = NewBuffer(size);
            std::memcpy(buffer, Wide->utf16(), size_t(size));
        }
        TakeBuffer(buffer, size);
        return;
    }
    // The variant has another type, so the text first goes into a block of its own as the source
    // of the conversion.
    if (Ansi)
        AllocMemAndSetData(*Ansi, buffer, size);
    else
        AllocMemAndSetData(*Wide, buffer, size);
    if (FDataType != DataType) {
        // The temporary owns the unconverted text and frees it whether or not the conversion
        // throws; buffer is then free to receive the converted block.
        TempBuffer text{buffer};
        buffer = CastToNewBuffer(text.p, -1, DataType, FDataType, size);
    }
    TakeBuffer(buffer, size);
}

// Data must have room for the in-memory size of DataType. A null raises instead of yielding a
// zero, so callers that may meet nulls have to test first.
void TZORVariant::GetDataValue(void* Data, TZORBaseFieldType DataType) const {
    if (GetIsNull()) throw EZORException(30016, QStringLiteral("Value is Null"));
    const qint32 size = GetDataSizeInMemory(DataType, 0);
    if (FDataType == DataType) {
        std::memcpy(Data, FPData, size_t(size));
        return;
    }
    TempBuffer converted;
    qint32 convertedSize = 0;
    converted.p = CastToNewBuffer(FPData, FDataSize, FDataType, DataType, convertedSize);
    // The shorter of the two sizes bounds the copy, so neither the converted block nor Data is
    // overrun; the bytes of Data beyond it stay untouched.
    std::memcpy(Data, converted.p, size_t(qMin(size, convertedSize)));
}

QByteArray TZORVariant::GetAnsiValue() const {
    if (GetIsNull()) return QByteArray();
    // The text ends at the first zero byte or at FDataSize, whichever comes first, so zero padding
    // after the text is not returned.
    if (IsStringFieldType(FDataType) && !IsWideStringFieldType(FDataType))
        return QByteArray(static_cast<const char*>(FPData),
                          qsizetype(qstrnlen(static_cast<const char*>(FPData), uint(FDataSize))));
    TempBuffer converted;
    qint32 size = 0;
    converted.p = CastToNewBuffer(FPData, FDataSize, FDataType, bftVarchar, size);
    // The converted size includes the terminator; qMax keeps an empty result from giving a
    // negative length, which QByteArray would take as a request to search for the end.
    return QByteArray(static_cast<const char*>(converted.p), qMax(0, size - 1));
}

QString TZORVariant::GetWideValue() const {
    if (GetIsNull()) return QString();
    const void* p = FPData;
    qint32 size = FDataSize;
    // Declared outside the branch so that the converted text lives until the QString below has
    // copied it.
    TempBuffer converted;
    if (!IsWideStringFieldType(FDataType)) {
        converted.p = CastToNewBuffer(FPData, FDataSize, FDataType, bftWideVarchar, size);
        p = converted.p;
    }
    const auto* s = static_cast<const char16_t*>(p);
    // Counts characters up to the first zero, but no further than the buffer reaches.
    qsizetype n = 0;
    while (n < size / 2 && s[n]) ++n;
    return QString(reinterpret_cast<const QChar*>(s), n);
}

// Reads through a zeroed byte array, so a converted value shorter than T leaves zeros instead of
// stray bytes. The type's in-memory size and T must both fit in 16 bytes.
template <class T>
T TZORVariant::GetFixed(TZORBaseFieldType DataType) const {
    unsigned char bytes[16] = {};
    GetDataValue(bytes, DataType);
    T v;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
}

// Generates a setter and getter pair for one fixed-size type. CType and Bft must have the same
// size, because SetDataValue copies as many bytes from Value as Bft calls for.
#define KV_FIXED_ACCESS(Name, CType, Bft)            \
    void TZORVariant::SetDataAs##Name(CType Value) { \
        SetDataValue(&Value, Bft);                   \
    }                                                \
    CType TZORVariant::GetDataAs##Name() const {     \
        return GetFixed<CType>(Bft);                 \
    }

KV_FIXED_ACCESS(SignedInt8, qint8, bftSignedInt8)
KV_FIXED_ACCESS(SignedInt16, qint16, bftSignedInt16)
KV_FIXED_ACCESS(SignedInt32, qint32, bftSignedInt32)
KV_FIXED_ACCESS(SignedInt64, qint64, bftSignedInt64)
KV_FIXED_ACCESS(UnsignedInt8, quint8, bftUnsignedInt8)
KV_FIXED_ACCESS(UnsignedInt16, quint16, bftUnsignedInt16)
KV_FIXED_ACCESS(UnsignedInt32, quint32, bftUnsignedInt32)
KV_FIXED_ACCESS(Single, float, bftSingle)
KV_FIXED_ACCESS(Double, double, bftDouble)
KV_FIXED_ACCESS(ZORDate, qint32, bftDate)
KV_FIXED_ACCESS(ZORTime, qint32, bftTime)
KV_FIXED_ACCESS(Currency, double, bftCurrency)
#undef KV_FIXED_ACCESS

void TZORVariant::SetDataAsZORDateTime(const TZORDateTime& Value) {
    SetDataValue(&Value, bftDateTime);
}
TZORDateTime TZORVariant::GetDataAsZORDateTime() const {
    return GetFixed<TZORDateTime>(bftDateTime);
}

void TZORVariant::SetDataAsExtended(long double Value) {
    SetDataValue(&Value, bftExtended);
}
long double TZORVariant::GetDataAsExtended() const {
    unsigned char bytes[sizeof(long double)] = {};
    GetDataValue(bytes, bftExtended);
    // LoadFloat rebuilds the number from its stored form, since StoreFloat writes only 10 bytes of
    // a long double.
    return LoadFloat(bytes, bftExtended);
}

void TZORVariant::SetDataAsAnsiString(const QByteArray& Value) {
    SetStringValue(&Value, nullptr, bftVarchar);
}
QByteArray TZORVariant::GetDataAsAnsiString() const {
    return GetAnsiValue();
}
void TZORVariant::SetDataAsWideString(const QString& Value) {
    SetStringValue(nullptr, &Value, bftWideVarchar);
}
QString TZORVariant::GetDataAsWideString() const {
    return GetWideValue();
}

// The platform date and time accessors go through the engine's own date and time forms, so the
// conversion to or from a differently typed variant happens in SetDataValue and GetDataValue as
// for other values.
void TZORVariant::SetDataAsTDate(TZORPlatformDateTime Value) {
    SetDataAsZORDate(DateToZORDate(Value));
}
TZORPlatformDateTime TZORVariant::GetDataAsTDate() const {
    return ZORDateToDate(GetDataAsZORDate());
}
void TZORVariant::SetDataAsTTime(TZORPlatformDateTime Value) {
    SetDataAsZORTime(TimeToZORTime(Value));
}
TZORPlatformDateTime TZORVariant::GetDataAsTTime() const {
    return ZORTimeToTime(GetDataAsZORTime());
}
void TZORVariant::SetDataAsTDateTime(TZORPlatformDateTime Value) {
    SetDataAsZORDateTime(DateTimeToZORDateTime(Value));
}
TZORPlatformDateTime TZORVariant::GetDataAsTDateTime() const {
    return ZORDateTimeToDateTime(GetDataAsZORDateTime());
}

void TZORVariant::SetDataAsBoolean(bool Value) {
    // True is stored with all 16 bits set, the same form InvertValue writes, while the getter
    // accepts any nonzero value as true.
    const quint16 x = Value ? 0xFFFF : 0;
    SetDataValue(&x, bftLogical);
}
bool TZORVariant::GetDataAsBoolean() const {
    return GetFixed<quint16>(bftLogical) != 0;
}

// ---- variants ---------------------------------------------------------------------------------

void TZORVariant::SetDataAsVariant(const QVariant& Value) {
    // An invalid or nullptr variant makes the value null and keeps its type.
    if (!Value.isValid() || Value.typeId() == QMetaType::Nullptr) return SetNull(FDataType);
    // The variant's type picks the setter, not the type that is stored: a variant that already has
    // a type converts the value to it.
    switch (Value.typeId()) {
        case QMetaType::Short:
            return SetDataAsSignedInt16(Value.value<qint16>());
        case QMetaType::Int:
            return SetDataAsSignedInt32(Value.toInt());
        case QMetaType::Float:
            return SetDataAsSingle(Value.toFloat());
        case QMetaType::Double:
            return SetDataAsDouble(Value.toDouble());
        case QMetaType::QDateTime:
            return SetDataAsTDateTime(kv::rt::QDateTimeToDateTime(Value.toDateTime()));
        // Plain dates and times also enter as a full date-time; a variant typed bftDate or bftTime
        // gets its part through the conversion in SetDataValue.
        case QMetaType::QDate:
            return SetDataAsTDateTime(kv::rt::QDateToDateTime(Value.toDate()));
        case QMetaType::QTime:
            return SetDataAsTDateTime(kv::rt::QTimeToDateTime(Value.toTime()));
        case QMetaType::QString:
            return SetDataAsWideString(Value.toString());
        case QMetaType::Bool:
            return SetDataAsBoolean(Value.toBool());
        case QMetaType::SChar:
        case QMetaType::Char:
            return SetDataAsSignedInt8(Value.value<qint8>());
        case QMetaType::UChar:
            return SetDataAsUnsignedInt8(Value.value<quint8>());
        case QMetaType::UShort:
            return SetDataAsUnsignedInt16(Value.value<quint16>());
        case QMetaType::UInt:
            return SetDataAsUnsignedInt32(Value.toUInt());
        case QMetaType::LongLong:
            return SetDataAsSignedInt64(Value.toLongLong());
        // A byte array is taken as ANSI text, so an empty one is stored as null.
        case QMetaType::QByteArray:
            return SetDataAsAnsiString(Value.toByteArray());
        default:
            throw EZORException(30113, QStringLiteral("Unsupported Variant Type %s"),
                                {QString::number(Value.typeId())});
    }
}

QVariant TZORVariant::GetDataAsVariant() const {
    if (GetIsNull()) return QVariant();
    switch (FDataType) {
        // ANSI text is widened and leaves as a QString, so callers get the same variant type for
        // both kinds of string.
        case bftChar:
        case bftVarchar:
            return QVariant(ZORAnsiToWide(GetAnsiValue()));
        case bftWideChar:
        case bftWideVarchar:
            return QVariant(GetWideValue());
        case bftSignedInt8:
            return QVariant::fromValue<qint8>(GetDataAsSignedInt8());
        case bftSignedInt16:
            return QVariant::fromValue<qint16>(GetDataAsSignedInt16());
        case bftSignedInt32:
            return QVariant(GetDataAsSignedInt32());
        case bftSignedInt64:
            return QVariant(qlonglong(GetDataAsSignedInt64()));
        case bftUnsignedInt8:
            return QVariant::fromValue<quint8>(GetDataAsUnsignedInt8());
        case bftUnsignedInt16:
            return QVariant::fromValue<quint16>(GetDataAsUnsignedInt16());
        case bftUnsignedInt32:
            return QVariant(GetDataAsUnsignedInt32());
        case bftSingle:
        case bftDouble:
        case bftExtended:
        case bftCurrency:
            // All floating types leave as double, so an extended value can lose precision.
            // Currency bytes are read as the double they are.
            return QVariant(double(LoadFloat(FPData, FDataType == bftCurrency ? bftDouble : FDataType)));
        case bftDate:
            return QVariant(kv::rt::DateTimeToQDateTime(GetDataAsTDate()));
        case bftTime:
            return QVariant(kv::rt::DateTimeToQDateTime(GetDataAsTTime()));
        case bftDateTime:
            return QVariant(kv::rt::DateTimeToQDateTime(GetDataAsTDateTime()));
        // The whole FDataSize is copied, zero bytes included, and the result does not depend on
        // this variant's buffer.
        case bftBlob:
            return QVariant(QByteArray(static_cast<const char*>(FPData), FDataSize));
        case bftLogical:
            return QVariant(GetDataAsBoolean());
        default:
            throw EZORException(30114, QStringLiteral("Unsupported Variant Type %s"), {BftToStr(FDataType)});
    }
}

// ---- arithmetic -------------------------------------------------------------------------------

void TZORVariant::InvertValue() {
    if (GetIsNull()) return;
    // The lowest 32- and 64-bit values have no negation in their type.
    const auto negate32 = [](qint64 v) { return qint64(Checked32(-v, 30122)); };
    switch (FDataType) {
        case bftSignedInt8:
        case bftSignedInt16:
            // These widths wrap instead of raising: -128 in eight bits gives 128, which is stored
            // as 0x80 and reads as -128 again.
            StoreInteger(FPData, FDataType, -LoadInteger(FPData, FDataType));
            return;
        case bftSignedInt32:
        case bftDate:
            StoreInteger(FPData, bftSignedInt32, negate32(LoadInteger(FPData, bftSignedInt32)));
            return;
        case bftSignedInt64: {
            const qint64 v = LoadInteger(FPData, bftSignedInt64);
            // This has to be tested before the negation, which would be undefined for the lowest
            // value.
            if (v == std::numeric_limits<qint64>::min()) ZORRaiseIntegerOverflow(30122);
            StoreInteger(FPData, bftSignedInt64, -v);
            return;
        }
        case bftUnsignedInt8:
        case bftUnsignedInt16:
        case bftUnsignedInt32: {
            // The unsigned type gives way to the signed one of the same width.
            const TZORBaseFieldType signedType = FDataType == bftUnsignedInt8    ? bftSignedInt8
                                                 : FDataType == bftUnsignedInt16 ? bftSignedInt16
                                                                                 : bftSignedInt32;
            // The stored bits are read as signed before the sign changes: 5 becomes -5, while a
            // 32-bit 2147483648 reads as the lowest signed value and raises.
            const qint64 asSigned = LoadInteger(FPData, signedType);
            const qint64 negated = signedType == bftSignedInt32 ? negate32(asSigned) : -asSigned;
            StoreInteger(FPData, signedType, negated);
            // Both types have the same width, so changing the tag is enough and the buffer stays.
            FDataType = signedType;
            return;
        }
        case bftSingle:
        case bftDouble:
        case bftExtended:
        case bftCurrency: {
            const TZORBaseFieldType t = FDataType == bftCurrency ? bftDouble : FDataType;
            StoreFloat(FPData, t, -LoadFloat(FPData, t));
            return;
        }
        case bftLogical: {
            const quint16 x = Load<quint16>(FPData) != 0 ? 0 : 0xFFFF;
            std::memcpy(FPData, &x, 2);
            return;
        }
        default:
            throw EZORException(30123, QStringLiteral("Cannot invert value with non-numeric type '%s'"),
                                {BftToStr(FDataType)});
    }
}

void TZORVariant::Add(const TZORVariant* Value) {
    Arithmetic(Value, TArithmetic::Add);
}
void TZORVariant::Mul(const TZORVariant* Value) {
    Arithmetic(Value, TArithmetic::Mul);
}

void TZORVariant::Division(const TZORVariant* Value) {
    // Failures of a division, from a zero divisor to a non-numeric operand, leave through
    // ZORRaiseAsEngineError. Add and Mul let their exceptions pass unchanged.
    try {
        Arithmetic(Value, TArithmetic::Div);
    } catch (const std::exception&) {
        ZORRaiseAsEngineError(30128, QStringLiteral("Division error"));
    }
}

// a Op b in a common integer type: sums and products wrap as the processor's do; a division by
// zero, and the one quotient that does not fit its type, fault as the processor's division does.
qint64 TZORVariant::IntegerArithmetic(qint64 a, qint64 b, TZORBaseFieldType common, TArithmetic Op) {
    switch (Op) {
        case TArithmetic::Add:
            // Unsigned arithmetic makes the wrap defined in C++. StoreInteger then cuts the result
            // to the common width: 2147483647 + 1 is 2147483648 here and is stored in a signed
            // 32-bit value as -2147483648.
            return qint64(quint64(a) + quint64(b));
        case TArithmetic::Mul:
            return qint64(quint64(a) * quint64(b));
        case TArithmetic::Div:
            break;
    }
    if (b == 0) throw kv::rt::Exception(QStringLiteral("Division by zero"));
    // The lowest value divided by -1 has no counterpart in its type. The 32-bit quotient would fit
    // in qint64, so it must be caught here, or StoreInteger would silently wrap it.
    if (b == -1 && ((common == bftSignedInt64 && a == std::numeric_limits<qint64>::min()) ||
                    (common == bftSignedInt32 && a == std::numeric_limits<qint32>::min())))
        throw kv::rt::EIntOverflow(QStringLiteral("Integer overflow"));
    return a / b;
}

// a Op b in floating point; a division by zero faults as the processor's does.
long double TZORVariant::FloatArithmetic(long double a, long double b, TArithmetic Op) {
    switch (Op) {
        case TArithmetic::Add:
            return a + b;
        case TArithmetic::Mul:
            return a * b;
        case TArithmetic::Div:
            break;
    }
    // IEEE division would quietly return an infinity or a NaN, so zero divisors are turned into
    // exceptions: 0 / 0 is an invalid operation, 1 / 0 a division by zero.
    if (b == 0) {
        if (a == 0 || std::isnan(a)) throw kv::rt::Exception(QStringLiteral("Invalid floating point operation"));
        throw kv::rt::Exception(QStringLiteral("Floating point division by zero"));
    }
    return a / b;
}

void TZORVariant::Arithmetic(const TZORVariant* Value, TArithmetic Op) {
    const int code = Op == TArithmetic::Add ? 30124 : Op == TArithmetic::Mul ? 30126 : 30127;
    const QString opName = Op == TArithmetic::Add   ? QStringLiteral("+")
                           : Op == TArithmetic::Mul ? QStringLiteral("*")
                                                    : QStringLiteral("/");
    // Day and millisecond counts that leave 32 bits are refused; a quotient reports as Division does.
    const int overflowCode = Op == TArithmetic::Div ? 30128 : 30125;
    const QString overflowContext = Op == TArithmetic::Div ? QStringLiteral("Division error") : QString();
    const auto nonNumeric = [&] {
        return EZORException(code, QStringLiteral("Non-numeric argument in numeric operator '%s'"), {opName});
    };
    // A null on the right makes the result null, except that a string plus null keeps the string.
    if (Value->GetIsNull()) {
        if (!(Op == TArithmetic::Add && IsStringFieldType(FDataType))) SetNull(FDataType);
        return;
    }
    // A null on the left stays null, except that a null string plus a value becomes a copy of that
    // value, with the value's type.
    if (GetIsNull()) {
        if (Op == TArithmetic::Add && IsStringFieldType(FDataType)) Assign(Value, true);
        return;
    }
    const TZORBaseFieldType common = GetCommonDataType(FDataType, Value->FDataType, false);
    if (common == bftUnknown) throw nonNumeric();
    if (IsStringFieldType(common) && Op != TArithmetic::Add) throw nonNumeric();
    // The left operand takes the common type for good, so its type may differ after the operation.
    // The two refusals above come first and leave it unchanged.
    Cast(common);

    if (IsStringFieldType(common)) {
        void* buffer = nullptr;
        qint32 size = 0;
        // The joined text is complete before Clear drops the left part, so a variant can also be
        // added to itself.
        if (IsWideStringFieldType(common))
            AllocMemAndSetData(GetWideValue() + Value->GetWideValue(), buffer, size);
        else
            AllocMemAndSetData(GetAnsiValue() + Value->GetAnsiValue(), buffer, size);
        Clear(common);
        TakeBuffer(buffer, size);
        return;
    }

    // The right value in the common type.
    TempBuffer converted;
    // Taken after the Cast, because Value may be this same variant, whose buffer the Cast can
    // replace. The pointer is borrowed unless the conversion below fills the temporary.
    const void* right = Value->FPData;
    if (Value->FDataType != common)
        right = converted.p = CastToNewBuffer(Value->FPData, Value->FDataSize, Value->FDataType, common);

    const auto divByZero = [] { return kv::rt::Exception(QStringLiteral("Division by zero")); };
    if (IsIntegerFieldType(common)) {
        StoreInteger(FPData, common,
                     IntegerArithmetic(LoadInteger(FPData, common), LoadInteger(right, common), common, Op));
        return;
    }
    if (IsFloatOrCurrency(common)) {
        const TZORBaseFieldType t = common == bftCurrency ? bftDouble : common;
        StoreFloat(FPData, t, FloatArithmetic(LoadFloat(FPData, t), LoadFloat(right, t), Op));
        return;
    }
    // Works in 64 bits, where the sum or product of two 32-bit numbers always fits, and leaves the
    // range check to Checked32.
    const auto apply32 = [&](qint32 a, qint32 b) -> qint64 {
        switch (Op) {
            case TArithmetic::Add:
                return qint64(a) + b;
            case TArithmetic::Mul:
                return qint64(a) * b;
            default:
                if (b == 0) throw divByZero();
                return qint64(a) / b;
        }
    };
    switch (common) {
        case bftDate:
        case bftTime: {
            const qint32 r = Checked32(apply32(Load<qint32>(FPData), Load<qint32>(right)), overflowCode, overflowContext);
            std::memcpy(FPData, &r, 4);
            return;
        }
        case bftDateTime: {
            const TZORDateTime a = Load<TZORDateTime>(FPData), b = Load<TZORDateTime>(right);
            qint64 date = apply32(a.Date, b.Date);
            qint64 time = apply32(a.Time, b.Time);
            // Milliseconds beyond one day carry over into the date: 50000000 + 40000000 = 90000000
            // adds one day and leaves 3600000, one hour.
            if (time > kv::rt::MSecsPerDay - 1) {
                date += time / kv::rt::MSecsPerDay;
                time %= kv::rt::MSecsPerDay;
            }
            // The range check comes after the carry, which can itself push the date beyond 32
            // bits.
            const TZORDateTime r{Checked32(date, overflowCode, overflowContext),
                                 Checked32(time, overflowCode, overflowContext)};
            std::memcpy(FPData, &r, 8);
            return;
        }
        case bftLogical: {
            const quint16 r = (Load<quint16>(FPData) != 0 || Load<quint16>(right) != 0) ? 0xFFFF : 0;
            std::memcpy(FPData, &r, 2);
            return;
        }
        default:
            throw nonNumeric();
    }
}

TZORCompareResult TZORVariant::Compare(const TZORVariant* Value, bool TrueFalseNullLogic,
                                       bool CaseInsensitive, bool PartialKey) const {
    // The null flags go along with the buffers, as a null may have no buffer at all. For a partial
    // key, the length of Value's text is passed as the limit.
    const TZORCompareResult r =
        CompareValueBuffers(FPData, Value->FPData, FDataType, Value->FDataType, GetIsNull(),
                            Value->GetIsNull(), PartialKey ? Value->StrLen() : -1, CaseInsensitive);
    // Callers that want a plain ordering have the result passed through NullsFirst; the others get
    // the comparison's own answer.
    return TrueFalseNullLogic ? r : NullsFirst(r);
}
