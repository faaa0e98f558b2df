/*
 * Keeps the definitions of fields, indexes and constraints, compares their names, copies them, and
 * writes them to and reads them from a byte stream. Each definition stores its base part first and
 * then its own fields in a fixed order without markers, so a save method and its load method have
 * to change together. Lists share one block of definitions between holders: edits go through Own,
 * which copies a shared block first, and a list whose definitions were handed out for change is
 * copied instead of shared. Field sizes and offsets are not stored but worked out again after
 * loading.
 */
#include "dbengine/core/ZORMetadata.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <typeinfo>

namespace {

const QString DifferentLengthsMsg = QStringLiteral("Error - different list lengths. L1 = %d, L2 = %d");
const QString NilPointerMsg = QStringLiteral("Nil pointer occured");

// The width of T is part of the stored layout. Callers therefore name T outright, as in
// WriteValue<quint8>, instead of letting the argument choose how many bytes are written.
template <class T>
void WriteValue(TZORStream* Stream, T Value, int Code) {
    SaveDataToStream(&Value, sizeof(T), Stream, Code);
}

// T must have the width that was written, or every later read of the stream is shifted.
template <class T>
T ReadValue(TZORStream* Stream, int Code) {
    T value{};
    LoadDataFromStream(&value, sizeof(T), Stream, Code);
    return value;
}

// Every nonzero byte counts as true, not just the 1 that the save methods write.
bool ReadBool(TZORStream* Stream, int Code) {
    return ReadValue<quint8>(Stream, Code) != 0;
}

qint64 BytesLeft(TZORStream* Stream) {
    return Stream->GetSize() - Stream->GetPosition();
}

// Identifiers are single-byte text of at most 255 bytes; a longer one is cut so that its length
// still fits the byte in front of it.
QByteArray NameBytes(const QString& Name, int MaxBytes = ZORMaxNameLength) {
    // The cut comes after the conversion because the limit counts bytes of the converted text, not
    // characters of the QString.
    return ZORWideToAnsi(Name).left(MaxBytes);
}

// Length byte, then the characters.
void SaveShortName(TZORStream* Stream, const QString& Name, int LengthCode, int TextCode) {
    const QByteArray bytes = NameBytes(Name);
    // The limit of 255 lets the length fit one byte: "ID" is stored as 2, 'I', 'D', and an empty
    // name as a single zero byte.
    WriteValue<quint8>(Stream, quint8(bytes.size()), LengthCode);
    SaveDataToStream(bytes.constData(), bytes.size(), Stream, TextCode);
}

QString LoadShortName(TZORStream* Stream, int LengthCode, int TextCode) {
    // One byte cannot exceed the longest name allowed, so this length needs no range check.
    const quint8 length = ReadValue<quint8>(Stream, LengthCode);
    QByteArray bytes(length, '\0');
    LoadDataFromStream(bytes.data(), length, Stream, TextCode);
    return ZORAnsiToWide(bytes);
}

// A count m = length + 1 (of CountSize bytes), then m bytes: the length byte and the characters.
void SaveCountedName(TZORStream* Stream, const QString& Name, int CountSize, int CountCode, int TextCode) {
    // A one-byte count cannot say 256, so such names keep at most 254 bytes.
    const QByteArray bytes = NameBytes(Name, CountSize == 1 ? ZORMaxNameLength - 1 : ZORMaxNameLength);
    // For "ID" the count is 3 and the body is 2, 'I', 'D'. With a CountSize of 1 only the first
    // byte of count is written, which on a little-endian machine holds the whole value, as the
    // count is then at most 255.
    const qint32 count = qint32(bytes.size()) + 1;
    SaveDataToStream(&count, CountSize, Stream, CountCode);
    QByteArray body(1, char(quint8(bytes.size())));
    body += bytes;
    SaveDataToStream(body.constData(), body.size(), Stream, TextCode);
}

QString LoadCountedName(TZORStream* Stream, int CountSize, int CountCode, int TextCode) {
    // Starts at zero because a one-byte count fills only part of the variable, while the range
    // check looks at all of it.
    qint32 count = 0;
    LoadDataFromStream(&count, CountSize, Stream, CountCode);
    if (count < 1 || count > ZORMaxNameLength + 1)
        throw EZORException(CountCode, QStringLiteral("Invalid name size = %d"), {count});
    QByteArray body(count, '\0');
    LoadDataFromStream(body.data(), count, Stream, TextCode);
    // The length is stored twice and both must agree: a count of 3 needs a length byte of 2. The
    // count is at least 1 by now, so the first byte exists.
    if (quint8(body[0]) != count - 1)
        throw EZORException(TextCode, QStringLiteral("Invalid name length = %d, name size = %d"),
                            {int(quint8(body[0])), count});
    return ZORAnsiToWide(body.mid(1));
}

// A list count read from a file: it cannot be negative nor promise more definitions than there
// are bytes left, which keeps a damaged count from driving a long loop of failing reads.
qint32 LoadListCount(TZORStream* Stream, int Code) {
    const qint32 count = ReadValue<qint32>(Stream, Code);
    // One byte per definition is a loose bound: with 100 bytes left a count of 101 is refused,
    // while 100 passes and the loop then fails on its first short read.
    if (count < 0 || count > BytesLeft(Stream))
        throw EZORException(Code, QStringLiteral("Invalid definition count = %d"), {count});
    return count;
}

// Adds record sizes and offsets. A sum past 32 bits raises instead of wrapping to a negative size
// from which a record would be laid out.
qint32 CheckedAdd(qint32 A, qint32 B) {
    qint32 result = 0;
    if (__builtin_add_overflow(A, B, &result)) ZORRaiseIntegerOverflow(30417, QStringLiteral("Record buffer size"));
    return result;
}

}  // namespace

namespace {

// Looking at single UTF-16 units is enough, as both halves of a surrogate pair lie far above 0x80.
// Empty text counts as ASCII.
bool IsAsciiOnly(const QString& Text) {
    for (QChar c : Text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// ASCII letters fold to upper case as WideUpperCase folds them; other ASCII characters stay.
bool AsciiEqualIgnoringCase(const QString& A, const QString& B) {
    // Folding ASCII letters never changes the length, so names of different sizes cannot be equal.
    if (A.size() != B.size()) return false;
    const QChar* a = A.constData();
    const QChar* b = B.constData();
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        // 'a' is 97 and 'A' is 65, hence the 32. The range test matters: '{' (123) and '[' (91)
        // also lie 32 apart but must stay different.
        if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Decides whether two identifiers name the same object. As soon as one of them holds a character
// outside ASCII, both are upper-cased in full.
bool ZORSameName(const QString& A, const QString& B) {
    // Tables are found by name on every open: two ASCII names compare in place, as
    // GetDefNumberByName compares them, without an upper-case copy of each.
    if (IsAsciiOnly(A) && IsAsciiOnly(B)) return AsciiEqualIgnoringCase(A, B);
    return WideUpperCase(A) == WideUpperCase(B);
}

// ---- TZORMetaObjectDef --------------------------------------------------------------------------

void TZORMetaObjectDef::Assign(const TZORMetaObjectDef* Source) {
    // These four fields are common to all definitions; the derived Assign methods call this one
    // first and then add their own.
    FName = Source->FName;
    FObjectID = Source->FObjectID;
    FSchemaName = Source->FSchemaName;
    FSchemaID = Source->FSchemaID;
}

void TZORMetaObjectDef::SaveToStream(TZORStream* Stream) const {
    // Only the name and the object ID are stored. The schema name and schema ID are left out, so
    // loading does not touch them. A name of 2 bytes makes 1 + 2 + 4 = 7 bytes.
    SaveShortName(Stream, FName, 10164, 10165);
    WriteValue<qint32>(Stream, FObjectID, 10168);
}

void TZORMetaObjectDef::LoadFromStream(TZORStream* Stream) {
    FName = LoadShortName(Stream, 10166, 10167);
    FObjectID = ReadValue<qint32>(Stream, 10169);
}

// ---- TZORFieldDef -------------------------------------------------------------------------------

TZORFieldDef::TZORFieldDef() = default;

TZORFieldDef::~TZORFieldDef() = default;

// Sets the type and the size together so that the derived sizes always fit both. The base type is
// looked up before anything is stored, so an unsupported type raises with the definition
// unchanged.
void TZORFieldDef::SetFieldDefDataType(TZORAdvancedFieldType AdvancedFieldType, qint32 FieldSize) {
    const TZORBaseFieldType base = AdvancedFieldTypeToBaseFieldType(AdvancedFieldType);
    if (base == bftUnknown)
        throw EZORException(30007, QStringLiteral("Unsupported data type '%s'"),
                            {AftToStr(AdvancedFieldType)});
    FAdvancedFieldType = AdvancedFieldType;
    FBaseFieldType = base;
    FFieldSize = FieldSize;
    RecalcInternalSizes();
}

// Has to run whenever the base type or the field size changes, since both results come from them.
// The offsets of the fields behind this one depend on them in turn and are the list's business, in
// RecalcFieldOffsets.
void TZORFieldDef::RecalcInternalSizes() {
    FMemoryDataSize = GetDataSizeInMemory(FBaseFieldType, FFieldSize);
    // On disk a large object is only the reference to its stored value; in memory a cache
    // pointer follows it.
    FDiskDataSize = IsBLOBFieldType(FBaseFieldType) ? 6 : FMemoryDataSize;
}

void TZORFieldDef::CreateDefaultValueExprIfNeeded() {
    // Default values are kept as constants until expression parsing is available to the engine;
    // nothing is parsed and no stale expression can be left behind.
    FDefaultValueExpr = nullptr;
}

// A source of another kind gives only its base part. The field number reference is not copied
// here; TZORFieldDefs::CopyDef carries it over.
void TZORFieldDef::Assign(const TZORMetaObjectDef* Source) {
    TZORMetaObjectDef::Assign(Source);
    // Every open copies field lists, whose items are of this very type: its type id tells them
    // without the search of a cast.
    const auto* src = typeid(*Source) == typeid(TZORFieldDef) ? static_cast<const TZORFieldDef*>(Source)
                                                              : dynamic_cast<const TZORFieldDef*>(Source);
    if (!src) return;
    FBaseFieldType = src->FBaseFieldType;
    FAdvancedFieldType = src->FAdvancedFieldType;
    FFieldSize = src->FFieldSize;
    FDiskDataSize = src->FDiskDataSize;
    FMemoryDataSize = src->FMemoryDataSize;
    FDiskOffset = src->FDiskOffset;
    FMemoryOffset = src->FMemoryOffset;
    FDefaultValue.Assign(&src->FDefaultValue, true);
    CreateDefaultValueExprIfNeeded();
    FBLOBCompressionAlgorithm = src->FBLOBCompressionAlgorithm;
    FBLOBCompressionMode = src->FBLOBCompressionMode;
    FBLOBBlockSize = src->FBLOBBlockSize;
    FAutoincIncrement = src->FAutoincIncrement;
    FAutoincInitialValue = src->FAutoincInitialValue;
    FAutoincMinValue = src->FAutoincMinValue;
    FAutoincMaxValue = src->FAutoincMaxValue;
    FAutoincCycled = src->FAutoincCycled;
}

void TZORFieldDef::SaveToStream(TZORStream* Stream) const {
    TZORMetaObjectDef::SaveToStream(Stream);
    WriteValue<quint8>(Stream, FBaseFieldType, 10170);
    WriteValue<quint8>(Stream, FAdvancedFieldType, 10171);
    WriteValue<qint32>(Stream, FFieldSize, 10172);
    // The BLOB settings are present only for large-object types. The base type therefore has to be
    // stored ahead of them, so that the reader knows whether they follow.
    if (IsBLOBFieldType(FBaseFieldType)) {
        WriteValue<quint8>(Stream, FBLOBCompressionAlgorithm, 10175);
        WriteValue<quint8>(Stream, FBLOBCompressionMode, 10176);
        WriteValue<qint32>(Stream, FBLOBBlockSize, 10177);
    }
    WriteValue<qint64>(Stream, FAutoincIncrement, 30412);
    WriteValue<qint64>(Stream, FAutoincInitialValue, 30413);
    WriteValue<qint64>(Stream, FAutoincMinValue, 30414);
    WriteValue<qint64>(Stream, FAutoincMaxValue, 30415);
    WriteValue<quint8>(Stream, FAutoincCycled ? 1 : 0, 30416);
    FDefaultValue.SaveToStream(Stream);
}

void TZORFieldDef::LoadFromStream(TZORStream* Stream) {
    TZORMetaObjectDef::LoadFromStream(Stream);
    // Every value is checked before it is believed: a damaged definition must not give a record
    // layout that reads or writes past a buffer.
    const quint8 base = ReadValue<quint8>(Stream, 10187);
    if (base >= ZORBaseFieldTypeCount)
        throw EZORException(10187, QStringLiteral("Invalid base field type = %d"), {int(base)});
    const quint8 advanced = ReadValue<quint8>(Stream, 10188);
    // The range test stands first so that a number outside the enumeration never reaches the
    // lookup of its base type. Both bytes are cast and stored only after the pair has proved
    // consistent.
    if (advanced >= ZORAdvancedFieldTypeCount ||
        AdvancedFieldTypeToBaseFieldType(TZORAdvancedFieldType(advanced)) != TZORBaseFieldType(base))
        throw EZORException(10188, QStringLiteral("Invalid field type = %d for base type %d"),
                            {int(advanced), int(base)});
    FBaseFieldType = TZORBaseFieldType(base);
    FAdvancedFieldType = TZORAdvancedFieldType(advanced);
    // The largest size accepted, 0x3FFFFFFE, gives (0x3FFFFFFE + 1) * 2 = 0x7FFFFFFE, which still
    // fits a signed 32-bit integer; one more would give 0x80000000, which does not.
    FFieldSize = ReadValue<qint32>(Stream, 10189);
    // (size + 1) * 2 bytes of a wide string must still be a 32-bit size.
    if (FFieldSize < 0 || FFieldSize > 0x3FFFFFFE)
        throw EZORException(10189, QStringLiteral("Invalid field size = %d"), {FFieldSize});
    // Must be the same test as in SaveToStream, applied to the base type just loaded. For other
    // types nothing is read and the BLOB settings keep what they held.
    if (IsBLOBFieldType(FBaseFieldType)) {
        FBLOBCompressionAlgorithm = ReadValue<quint8>(Stream, 10192);
        if (FBLOBCompressionAlgorithm >= ZORCompressionAlgorithmCount)
            throw EZORException(10192, QStringLiteral("Invalid compression algorithm = %d"),
                                {int(FBLOBCompressionAlgorithm)});
        FBLOBCompressionMode = ReadValue<quint8>(Stream, 10193);
        FBLOBBlockSize = ReadValue<qint32>(Stream, 10194);
        if (FBLOBBlockSize < 0)
            throw EZORException(10194, QStringLiteral("Invalid BLOB block size = %d"), {FBLOBBlockSize});
    }
    FAutoincIncrement = ReadValue<qint64>(Stream, 30407);
    FAutoincInitialValue = ReadValue<qint64>(Stream, 30408);
    FAutoincMinValue = ReadValue<qint64>(Stream, 30409);
    FAutoincMaxValue = ReadValue<qint64>(Stream, 30410);
    FAutoincCycled = ReadBool(Stream, 30411);
    FDefaultValue.LoadFromStream(Stream);
    CreateDefaultValueExprIfNeeded();
    // Needs the base type and field size read above. The offsets are still open here, because they
    // depend on the fields in front of this one.
    RecalcInternalSizes();
}

// ---- index definitions --------------------------------------------------------------------------

void TZORIndexColumn::Assign(const TZORIndexColumn& Source) {
    FFieldName = Source.FFieldName;
    FDescending = Source.FDescending;
    FCaseInsensitive = Source.FCaseInsensitive;
    FMaxIndexedSize = Source.FMaxIndexedSize;
}

// One length byte, the name, two flag bytes and four bytes of size: seven bytes even with an empty
// name, which is the minimum TZORIndexDef::LoadFromStream reckons with.
void TZORIndexColumn::SaveToStream(TZORStream* Stream) const {
    SaveShortName(Stream, FFieldName, 10354, 10355);
    WriteValue<quint8>(Stream, FDescending ? 1 : 0, 10356);
    WriteValue<quint8>(Stream, FCaseInsensitive ? 1 : 0, 10357);
    WriteValue<qint32>(Stream, FMaxIndexedSize, 20169);
}

void TZORIndexColumn::LoadFromStream(TZORStream* Stream) {
    FFieldName = LoadShortName(Stream, 10358, 10359);
    FDescending = ReadBool(Stream, 10360);
    FCaseInsensitive = ReadBool(Stream, 10361);
    FMaxIndexedSize = ReadValue<qint32>(Stream, 20168);
}

// Grows with blank columns and shrinks from the end; a negative count is taken as zero. Columns
// that remain keep their contents and their address, since the list holds pointers to them.
void TZORIndexDef::SetColumnCount(qint32 Value) {
    const qint32 count = qMax(Value, 0);
    while (qint32(FIndexColumns.size()) > count) FIndexColumns.pop_back();
    while (qint32(FIndexColumns.size()) < count) FIndexColumns.push_back(std::make_unique<TZORIndexColumn>());
}

// The index keeps ownership. The pointer must not be used after SetColumnCount has dropped that
// column.
TZORIndexColumn* TZORIndexDef::GetIndexColumn(qint32 Index) const {
    if (Index < 0 || Index >= GetColumnCount())
        throw EZORException(10413, QStringLiteral("Invalid item number - ItemNo = %d, ItemCount = %d"),
                            {Index, GetColumnCount()});
    return FIndexColumns[Index].get();
}

// Copies more than a stream carries: the temporary flag, session, table state and rebuild mark
// come along too. Columns are copied into objects of this definition's own, so the two never share
// one. A source of another kind gives only its base part.
void TZORIndexDef::Assign(const TZORMetaObjectDef* Source) {
    TZORMetaObjectDef::Assign(Source);
    const auto* src = dynamic_cast<const TZORIndexDef*>(Source);
    if (!src || src == this) return;
    FIndexType = src->FIndexType;
    SetColumnCount(src->GetColumnCount());
    // SetColumnCount has just made both lists equally long, so the same index is valid in each.
    for (qint32 i = 0; i < GetColumnCount(); ++i) FIndexColumns[i]->Assign(*src->FIndexColumns[i]);
    FUnique = src->FUnique;
    FPrimary = src->FPrimary;
    FRootPageNo = src->FRootPageNo;
    FTemporary = src->FTemporary;
    FSessionID = src->FSessionID;
    FTableState = src->FTableState;
    FNeedRebuild = src->FNeedRebuild;
}

// Replaces only the columns; name, uniqueness and root page stay. Both length checks come before
// SetColumnCount, so lists that do not match raise while the old columns are still in place.
void TZORIndexDef::AssignByNames(const QStringList& FieldNames, const QStringList& AscDescList,
                                 const QStringList& CaseSensitivityList) {
    if (FieldNames.size() != AscDescList.size())
        throw EZORException(10278, DifferentLengthsMsg,
                            {qint32(FieldNames.size()), qint32(AscDescList.size())});
    if (FieldNames.size() != CaseSensitivityList.size())
        throw EZORException(10279, DifferentLengthsMsg,
                            {qint32(FieldNames.size()), qint32(CaseSensitivityList.size())});
    SetColumnCount(qint32(FieldNames.size()));
    for (qint32 i = 0; i < GetColumnCount(); ++i) {
        TZORIndexColumn& column = *FIndexColumns[i];
        column.SetFieldName(FieldNames[i]);
        // The texts are compared exactly: anything other than "DESC" gives an ascending column,
        // and anything other than "NO_CASE" a case-sensitive one.
        column.SetDescending(AscDescList[i] == QLatin1String("DESC"));
        column.SetCaseInsensitive(CaseSensitivityList[i] == QLatin1String("NO_CASE"));
        column.SetMaxIndexedSize(20);
    }
}

// The temporary flag, session, table state and rebuild mark stay out of the stream. The column
// count goes before the root page number and the columns come last, an order LoadFromStream relies
// on.
void TZORIndexDef::SaveToStream(TZORStream* Stream) const {
    TZORMetaObjectDef::SaveToStream(Stream);
    WriteValue<quint8>(Stream, FIndexType, 10344);
    WriteValue<quint8>(Stream, FUnique ? 1 : 0, 10345);
    WriteValue<quint8>(Stream, FPrimary ? 1 : 0, 10346);
    WriteValue<qint32>(Stream, GetColumnCount(), 10347);
    WriteValue<qint32>(Stream, FRootPageNo, 10348);
    for (const auto& column : FIndexColumns) column->SaveToStream(Stream);
}

void TZORIndexDef::LoadFromStream(TZORStream* Stream) {
    TZORMetaObjectDef::LoadFromStream(Stream);
    const quint8 type = ReadValue<quint8>(Stream, 10349);
    if (type > itAnotherOne)
        throw EZORException(10349, QStringLiteral("Invalid index type = %d"), {int(type)});
    FIndexType = TZORIndexType(type);
    FUnique = ReadBool(Stream, 10350);
    FPrimary = ReadBool(Stream, 10351);
    // The count is judged only after the root page number has been read, so that the bytes left no
    // longer include it. With 20 bytes left two columns (14 bytes) may follow, but three (21
    // bytes) are refused. The product is taken in 64 bits so that a huge count cannot wrap past
    // the test.
    const qint32 count = ReadValue<qint32>(Stream, 10352);
    FRootPageNo = ReadValue<qint32>(Stream, 10353);
    // A stored column takes at least seven bytes.
    if (count < 0 || qint64(count) * 7 > BytesLeft(Stream))
        throw EZORException(10352, QStringLiteral("Invalid index column count = %d"), {count});
    SetColumnCount(count);
    // Columns kept from earlier contents are read over, so the object can be loaded more than
    // once.
    for (const auto& column : FIndexColumns) column->LoadFromStream(Stream);
    // A list leaves its temporary indexes out when it is saved, so a loaded index is a permanent
    // one, whatever this object held before.
    FTemporary = false;
}

// ---- constraint definitions ---------------------------------------------------------------------

void TZORConstraintDef::Assign(const TZORMetaObjectDef* Source) {
    TZORMetaObjectDef::Assign(Source);
}

// A check constraint passes the cast as well, because its class derives from this one. Any other
// kind of source leaves the table and column references as they were.
void TZORConstraintDefNotNull::Assign(const TZORMetaObjectDef* Source) {
    TZORConstraintDef::Assign(Source);
    const auto* src = dynamic_cast<const TZORConstraintDefNotNull*>(Source);
    if (!src) return;
    FTableSchemaName = src->FTableSchemaName;
    FTableSchemaObjectID = src->FTableSchemaObjectID;
    FTableName = src->FTableName;
    FTableObjectID = src->FTableObjectID;
    FColumnName = src->FColumnName;
    FColumnObjectID = src->FColumnObjectID;
}

// The codes each site of the two column-constraint streams raises, as {write, read}.
static const TZORConstraintDefNotNull::TCodes NotNullCodes = {{10240, 10249}, {10241, 10250}, {10242, 10251},
                                                              {10243, 10252}, {10244, 10253}, {10245, 10254},
                                                              {10246, 10255}, {10247, 10256}, {10248, 10257}};
// The entries are matched to the members of TCodes by position, so their order matters. Not-null
// and check constraints store the same head; only these codes tell which of the two failed.
static const TZORConstraintDefNotNull::TCodes CheckCodes = {{10227, 10230}, {10228, 10231}, {10229, 10232},
                                                            {10221, 10233}, {10222, 10234}, {10223, 10235},
                                                            {10224, 10236}, {10225, 10237}, {10226, 10238}};

// Writes what not-null and check constraints have in common: the base part, the three object IDs,
// then the three names. The names carry one-byte counts and so keep at most 254 bytes each.
void TZORConstraintDefNotNull::SaveColumnHead(TZORStream* Stream, const TCodes& C) const {
    TZORMetaObjectDef::SaveToStream(Stream);
    WriteValue<qint32>(Stream, FTableSchemaObjectID, C.SchemaId[0]);
    WriteValue<qint32>(Stream, FTableObjectID, C.TableId[0]);
    WriteValue<qint32>(Stream, FColumnObjectID, C.ColumnId[0]);
    SaveCountedName(Stream, FTableSchemaName, 1, C.SchemaCount[0], C.SchemaText[0]);
    SaveCountedName(Stream, FTableName, 1, C.TableCount[0], C.TableText[0]);
    SaveCountedName(Stream, FColumnName, 1, C.ColumnCount[0], C.ColumnText[0]);
}

// Takes the second code of each pair. Fields are set as they are read, so an error midway leaves
// the definition partly filled; the list loaders drop such a definition instead of keeping it.
void TZORConstraintDefNotNull::LoadColumnHead(TZORStream* Stream, const TCodes& C) {
    TZORMetaObjectDef::LoadFromStream(Stream);
    FTableSchemaObjectID = ReadValue<qint32>(Stream, C.SchemaId[1]);
    FTableObjectID = ReadValue<qint32>(Stream, C.TableId[1]);
    FColumnObjectID = ReadValue<qint32>(Stream, C.ColumnId[1]);
    FTableSchemaName = LoadCountedName(Stream, 1, C.SchemaCount[1], C.SchemaText[1]);
    FTableName = LoadCountedName(Stream, 1, C.TableCount[1], C.TableText[1]);
    FColumnName = LoadCountedName(Stream, 1, C.ColumnCount[1], C.ColumnText[1]);
}

void TZORConstraintDefNotNull::SaveToStream(TZORStream* Stream) const {
    SaveColumnHead(Stream, NotNullCodes);
}

void TZORConstraintDefNotNull::LoadFromStream(TZORStream* Stream) {
    LoadColumnHead(Stream, NotNullCodes);
}

// A plain not-null source passes on its table and column references through the base call but has
// no limits to give, so the limits here stay as they are.
void TZORConstraintDefCheck::Assign(const TZORMetaObjectDef* Source) {
    TZORConstraintDefNotNull::Assign(Source);
    const auto* src = dynamic_cast<const TZORConstraintDefCheck*>(Source);
    if (!src || src == this) return;
    FMinValue.Assign(&src->FMinValue, true);
    FMaxValue.Assign(&src->FMaxValue, true);
}

// The minimum and then the maximum follow the head with nothing to tell them apart, so swapping
// the two calls here without swapping them in LoadFromStream would exchange the limits.
void TZORConstraintDefCheck::SaveToStream(TZORStream* Stream) const {
    SaveColumnHead(Stream, CheckCodes);
    FMinValue.SaveToStream(Stream);
    FMaxValue.SaveToStream(Stream);
}

void TZORConstraintDefCheck::LoadFromStream(TZORStream* Stream) {
    LoadColumnHead(Stream, CheckCodes);
    FMinValue.LoadFromStream(Stream);
    FMaxValue.LoadFromStream(Stream);
}

void TZORConstraintDefUnique::Assign(const TZORMetaObjectDef* Source) {
    TZORConstraintDef::Assign(Source);
    const auto* src = dynamic_cast<const TZORConstraintDefUnique*>(Source);
    if (!src || src == this) return;
    FTableSchemaName = src->FTableSchemaName;
    FTableSchemaObjectID = src->FTableSchemaObjectID;
    FTableName = src->FTableName;
    FTableObjectID = src->FTableObjectID;
    FIndexName = src->FIndexName;
    FIndexObjectID = src->FIndexObjectID;
    // The columns are values and not pointers, so this one assignment copies them all.
    FColumns = src->FColumns;
}

// Names carry four-byte counts here, unlike in the column constraints, so they keep their full 255
// bytes: the longest is written as count 256, length byte 255 and the text.
void TZORConstraintDefUnique::SaveToStream(TZORStream* Stream) const {
    TZORMetaObjectDef::SaveToStream(Stream);
    WriteValue<qint32>(Stream, FTableSchemaObjectID, 30313);
    WriteValue<qint32>(Stream, FTableObjectID, 30314);
    WriteValue<qint32>(Stream, FIndexObjectID, 30318);
    SaveCountedName(Stream, FTableSchemaName, 4, 30315, 30316);
    SaveCountedName(Stream, FTableName, 4, 30317, 30318);
    SaveCountedName(Stream, FIndexName, 4, 30323, 30324);
    WriteValue<qint32>(Stream, qint32(FColumns.size()), 30319);
    // A column takes four bytes of ID, four of count and at least the length byte, which makes the
    // nine bytes LoadFromStream reckons with.
    for (const TZORConstraintColumn& column : FColumns) {
        WriteValue<qint32>(Stream, column.ColumnObjectID, 30320);
        SaveCountedName(Stream, column.ColumnName, 4, 30321, 30322);
    }
}

void TZORConstraintDefUnique::LoadFromStream(TZORStream* Stream) {
    TZORMetaObjectDef::LoadFromStream(Stream);
    FTableSchemaObjectID = ReadValue<qint32>(Stream, 30303);
    FTableObjectID = ReadValue<qint32>(Stream, 30304);
    FIndexObjectID = ReadValue<qint32>(Stream, 30317);
    FTableSchemaName = LoadCountedName(Stream, 4, 30305, 30306);
    FTableName = LoadCountedName(Stream, 4, 30307, 30308);
    FIndexName = LoadCountedName(Stream, 4, 30321, 30322);
    // With 30 bytes left a count of three (27 bytes) is believed and a count of four (36 bytes)
    // refused.
    const qint32 count = ReadValue<qint32>(Stream, 30309);
    // A stored column takes at least nine bytes.
    if (count < 0 || qint64(count) * 9 > BytesLeft(Stream))
        throw EZORException(30309, QStringLiteral("Invalid constraint column count = %d"), {count});
    // Earlier columns are replaced by blank ones. This waits for the check above, so that a
    // damaged count cannot ask for a huge block of memory.
    FColumns.assign(count, TZORConstraintColumn());
    for (TZORConstraintColumn& column : FColumns) {
        column.ColumnObjectID = ReadValue<qint32>(Stream, 30310);
        column.ColumnName = LoadCountedName(Stream, 4, 30311, 30312);
    }
}

// ---- TZORMetaObjectDefs -------------------------------------------------------------------------

void TZORMetaObjectDefs::CheckIndex(qint32 Index, bool AllowEnd) const {
    // AllowEnd admits the position just behind the last item, which makes sense for inserting
    // only: with three items Insert takes 0 to 3, while Delete takes 0 to 2.
    const qint32 count = GetCount();
    if (Index < 0 || Index > count || (Index == count && !AllowEnd))
        throw EZORException(10413, QStringLiteral("Invalid item number - ItemNo = %d, ItemCount = %d"),
                            {Index, count});
}

// Makes a deep copy. CopyDef, supplied by each kind of list, creates a new object for every
// definition, so a change in the copy does not reach the other holders.
std::shared_ptr<TZORMetaObjectDefs::TShared> TZORMetaObjectDefs::CopyOf(const TList& List) const {
    auto copy = std::make_shared<TShared>();
    copy->Defs.reserve(List.size());
    for (const auto& def : List) copy->Defs.push_back(CopyDef(*def));
    return copy;
}

// Returns a list that this holder alone may change, and has to come before any edit. With no list
// yet it makes one, a shared list it replaces by a copy, and a list already its own loses the mark
// of checked names, as the caller may add or rename something. A reference or definition pointer
// taken before the call may belong to the list left with the other holders, so it must be fetched
// again.
TZORMetaObjectDefs::TList& TZORMetaObjectDefs::Own() const {
    if (!FList)
        FList = std::make_shared<TShared>();
    else if (FList.use_count() > 1)
        FList = CopyOf(FList->Defs);
    else
        FList->NamesChecked.store(false, std::memory_order_relaxed);
    return FList->Defs;
}

// Prepares for giving out pointers through which definitions can be changed. The list is made this
// holder's own first; the mark then makes ShareList refuse it, so no other holder sees such
// changes.
void TZORMetaObjectDefs::HandOut() const {
    Own();
    FHandedOut = true;
}

// A kind of list that is to be copied must override this, as both CopyOf and Assign build their
// definitions through it.
std::unique_ptr<TZORMetaObjectDef> TZORMetaObjectDefs::CopyDef(const TZORMetaObjectDef&) const {
    throw EZORException(30339, QStringLiteral("The method '%s' is not overrided in class '%s'"),
                        {QStringLiteral("CopyDef"), ClassName()});
}

// The list takes ownership and the result is only borrowed: it ends with the definition's removal
// or replacement. HandOut marks the list as one whose definitions may be changed from outside.
TZORMetaObjectDef* TZORMetaObjectDefs::Append(std::unique_ptr<TZORMetaObjectDef> Def, bool HandOut) {
    TList& list = Own();
    list.push_back(std::move(Def));
    if (HandOut) FHandedOut = true;
    return list.back().get();
}

// Takes over the source's list without copying a definition, or returns false with nothing changed
// here, upon which the caller copies one by one. CheckNames asks for a list free of repeated
// names.
bool TZORMetaObjectDefs::ShareList(const TZORMetaObjectDefs* Source, bool CheckNames) {
    // One kind of list is told by the identity of its type information; a kind told apart
    // wrongly only costs a copy.
    if (Source->FHandedOut || !Source->FList || &typeid(*Source) != &typeid(*this)) return false;
    TShared& shared = *Source->FList;
    if (CheckNames && !shared.NamesChecked.load(std::memory_order_relaxed)) {
        // A list with a repeated name is copied, so that the copy raises as it always did.
        const TList& defs = shared.Defs;
        // Compares each name with those before it, so 4 names take 1 + 2 + 3 = 6 comparisons. The
        // good result is remembered in the shared list itself, which spares later assignments the
        // search until Own clears the mark.
        for (size_t n = 1; n < defs.size(); ++n)
            for (size_t i = 0; i < n; ++i)
                if (ZORSameName(defs[i]->Name(), defs[n]->Name())) return false;
        shared.NamesChecked.store(true, std::memory_order_relaxed);
    }
    FList = Source->FList;
    // The mark spoke of the list just let go. Pointers given out from that one cannot change the
    // list now shared.
    FHandedOut = false;
    return true;
}

// Takes ownership of Item, which must come from new and must not be deleted by the caller. As the
// caller still holds the pointer, the list counts as handed out.
void TZORMetaObjectDefs::Add(TZORMetaObjectDef* Item) {
    Append(std::unique_ptr<TZORMetaObjectDef>(Item), true);
}

// The common LoadFromStream creates its definitions through this, so a kind of list that uses that
// loader must override it. TZORConstraintDefs has a loader that does without.
TZORMetaObjectDef* TZORMetaObjectDefs::InternalAddCreated() {
    throw EZORException(30339, QStringLiteral("The method '%s' is not overrided in class '%s'"),
                        {QStringLiteral("InternalAddCreated"), ClassName()});
}

void TZORMetaObjectDefs::SetDef(qint32 Index, TZORMetaObjectDef* Value) {
    // Owned before the index is checked, so that an index out of range frees Value instead of
    // leaking it. The definition it replaces is destroyed.
    std::unique_ptr<TZORMetaObjectDef> owned(Value);
    CheckIndex(Index, false);
    Own()[Index] = std::move(owned);
    FHandedOut = true;
}

void TZORMetaObjectDefs::Delete(qint32 Index) {
    CheckIndex(Index, false);
    TList& list = Own();
    // Erasing the entry destroys the definition, so pointers to it end here, and the definitions
    // behind it move down by one.
    list.erase(list.begin() + Index);
}

void TZORMetaObjectDefs::Insert(qint32 Index, TZORMetaObjectDef* MetaObjectDef) {
    std::unique_ptr<TZORMetaObjectDef> owned(MetaObjectDef);
    // The end position is allowed, so inserting at GetCount() appends.
    CheckIndex(Index, true);
    TList& list = Own();
    list.insert(list.begin() + Index, std::move(owned));
    FHandedOut = true;
}

// NewIndex is the place in the finished list. Moving 0 to 2 in A, B, C, D takes A out, leaving B,
// C, D, and puts it back as B, C, A, D. Only the owning pointers change places.
void TZORMetaObjectDefs::Move(qint32 CurIndex, qint32 NewIndex) {
    CheckIndex(CurIndex, false);
    CheckIndex(NewIndex, false);
    if (CurIndex == NewIndex) return;
    TList& list = Own();
    std::unique_ptr<TZORMetaObjectDef> item = std::move(list[CurIndex]);
    list.erase(list.begin() + CurIndex);
    list.insert(list.begin() + NewIndex, std::move(item));
}

void TZORMetaObjectDefs::Clear() {
    // A list shared with another holder stays theirs; only this holder lets go of it.
    FList.reset();
    FHandedOut = false;
}

qint32 TZORMetaObjectDefs::GetDefNumberByName(const QString& Name) const {
    // Names are looked up on every search: two ASCII names are compared in place, without an
    // upper-case copy of each. A name with other characters may still equal an ASCII one in upper
    // case (dotless i, long s), so it takes the full comparison.
    const bool asciiName = IsAsciiOnly(Name);
    QString upper;
    bool haveUpper = false;
    for (qint32 i = 0; i < GetCount(); ++i) {
        const QString& defName = FList->Defs[i]->Name();
        if (asciiName && IsAsciiOnly(defName)) {
            if (AsciiEqualIgnoringCase(Name, defName)) return i;
            // For two ASCII names the quick comparison is final, so the full one is skipped.
            continue;
        }
        // Name is upper-cased at most once, and only when the first pair needs it.
        if (!haveUpper) {
            upper = WideUpperCase(Name);
            haveUpper = true;
        }
        if (WideUpperCase(defName) == upper) return i;
    }
    return -1;
}

// A name that is not found gives a null pointer, not an error, so callers must test the result.
TZORMetaObjectDef* TZORMetaObjectDefs::GetDefByName(const QString& Name) {
    const qint32 i = GetDefNumberByName(Name);
    return i < 0 ? nullptr : GetDef(i);
}

const TZORMetaObjectDef* TZORMetaObjectDefs::GetDefByName(const QString& Name) const {
    const qint32 i = GetDefNumberByName(Name);
    return i < 0 ? nullptr : ReadDef(i);
}

// A linear search that returns the first match in list order, or -1.
qint32 TZORMetaObjectDefs::GetDefNumberByObjectId(qint32 ObjectId) const {
    for (qint32 i = 0; i < GetCount(); ++i)
        if (FList->Defs[i]->ObjectID() == ObjectId) return i;
    return -1;
}

TZORMetaObjectDef* TZORMetaObjectDefs::GetDefByObjectId(qint32 ObjectId) {
    const qint32 i = GetDefNumberByObjectId(ObjectId);
    return i < 0 ? nullptr : GetDef(i);
}

const TZORMetaObjectDef* TZORMetaObjectDefs::GetDefByObjectId(qint32 ObjectId) const {
    const qint32 i = GetDefNumberByObjectId(ObjectId);
    return i < 0 ? nullptr : ReadDef(i);
}

// Tries to share the source's list and copies definition by definition only when that is refused.
// A repeated name raises after the old contents are gone, and the definitions copied up to then
// stay in this list.
void TZORMetaObjectDefs::Assign(const TZORMetaObjectDefs* Source) {
    if (Source == this) return;
    if (ShareList(Source, true)) return;
    Clear();
    Reserve(Source->GetCount());
    // Lists are copied on every open, so a name's being ASCII is found once for all the names
    // after it rather than once for each pair; the names compare as GetDefNumberByName compares.
    constexpr size_t Remembered = 64;
    bool ascii[Remembered];
    TList& list = Own();
    for (const auto& def : Source->List()) {
        const QString& name = def->Name();
        const size_t count = list.size();
        bool duplicate;
        // Slot i of ascii belongs to list[i]. Both fill together from an empty list, so every slot
        // below count is set. The 65th name and those after it have no slot, and
        // GetDefNumberByName searches for them instead.
        if (count < Remembered) {
            const bool asciiName = IsAsciiOnly(name);
            duplicate = false;
            QString upper;
            for (size_t i = 0; i < count && !duplicate; ++i) {
                const QString& other = list[i]->Name();
                if (asciiName && ascii[i]) {
                    duplicate = AsciiEqualIgnoringCase(name, other);
                    continue;
                }
                // Made only when a pair needs the full comparison, then used again for the
                // remaining names.
                if (upper.isNull()) upper = WideUpperCase(name);
                duplicate = WideUpperCase(other) == upper;
            }
            ascii[count] = asciiName;
        } else {
            duplicate = GetDefNumberByName(name) >= 0;
        }
        if (duplicate) throw EZORException(10424, QStringLiteral("Duplicate field name %s"), {name});
        list.push_back(CopyDef(*def));
    }
}

// Nothing separates the definitions, so each one must read back exactly the bytes it wrote or the
// next starts in the wrong place.
void TZORMetaObjectDefs::SaveToStream(TZORStream* Stream) const {
    WriteValue<qint32>(Stream, GetCount(), 10158);
    for (const auto& def : List()) def->SaveToStream(Stream);
}

void TZORMetaObjectDefs::LoadFromStream(TZORStream* Stream) {
    // The old contents go before anything is read, so they are lost even when the stream turns out
    // to be damaged.
    Clear();
    FLoadedItemCount = LoadListCount(Stream, 10159);
    for (qint32 i = 0; i < FLoadedItemCount; ++i) {
        // Only a wholly read definition joins the list.
        InternalAddCreated();
        // InternalAddCreated has appended a blank definition of this list's kind. It is taken off
        // the end while it is read, and if reading raises, the local pointer frees it and the list
        // keeps the complete ones before it.
        TList& list = Own();
        std::unique_ptr<TZORMetaObjectDef> def = std::move(list.back());
        list.pop_back();
        def->LoadFromStream(Stream);
        list.push_back(std::move(def));
    }
    // The definitions made for reading were filled here and are nobody else's.
    FHandedOut = false;
}

// ---- TZORFieldDefs ------------------------------------------------------------------------------

TZORMetaObjectDef* TZORFieldDefs::InternalAddCreated() {
    // Counts as handed out because the pointer goes to the caller; LoadFromStream takes the mark
    // back once it has filled the definitions.
    return Append(std::make_unique<TZORFieldDef>(), true);
}

std::unique_ptr<TZORMetaObjectDef> TZORFieldDefs::CopyDef(const TZORMetaObjectDef& Def) const {
    auto copy = std::make_unique<TZORFieldDef>();
    copy->Assign(&Def);
    // A copied list holds what a shared one would: the field numbers of a visible list stay.
    const auto* field = typeid(Def) == typeid(TZORFieldDef) ? static_cast<const TZORFieldDef*>(&Def)
                                                             : dynamic_cast<const TZORFieldDef*>(&Def);
    if (field) copy->SetFieldNoReference(field->FieldNoReference());
    return copy;
}

// Offsets depend on the order and sizes of all fields, so they can be worked out only when the
// whole list is in.
void TZORFieldDefs::LoadFromStream(TZORStream* Stream) {
    TZORMetaObjectDefs::LoadFromStream(Stream);
    RecalcFieldOffsets();
}

// Lays out the record as null flags followed by the fields in list order, without gaps. If the
// flags took 1 byte, fields of 4 and 8 bytes would start at 1 and 5 and the record would end at
// 13. Memory and disk are counted apart because a large object takes 6 bytes on disk but its own
// size in memory. It has to run again after fields are added, removed or moved.
void TZORFieldDefs::RecalcFieldOffsets() {
    qint32 memory = NullFlagsSize(GetCount());
    qint32 disk = memory;
    // Each open recalculates offsets a table's list already holds; a list shared with the table
    // stays shared unless an offset really moves.
    for (qint32 i = 0; i < GetCount(); ++i) {
        const auto* read = static_cast<const TZORFieldDef*>(List()[size_t(i)].get());
        // Each field of a table's own list refers to itself, as a visible list made from it does.
        if (read->MemoryOffset() != memory || read->DiskOffset() != disk || read->FieldNoReference() != i) {
            // Fetched again through Own, because the definition in read may sit in a list that
            // other holders share and must not be changed there.
            auto* def = static_cast<TZORFieldDef*>(Own()[size_t(i)].get());
            def->SetMemoryOffset(memory);
            def->SetDiskOffset(disk);
            def->SetFieldNoReference(i);
        }
        // A copy made by Own has the same sizes as the definition in read, so the sums come out
        // the same from either.
        memory = CheckedAdd(memory, read->MemoryDataSize());
        disk = CheckedAdd(disk, read->DiskDataSize());
    }
}

// Null flags plus the size of every field in memory, which is the sum RecalcFieldOffsets ends
// with. It uses the sizes only and does not need the offsets to be current.
qint32 TZORFieldDefs::GetMemoryRecordBufferSize() const {
    // Asked for on every search: the list is walked directly, as every index in it is valid.
    qint32 size = NullFlagsSize(GetCount());
    for (const auto& def : List())
        size = CheckedAdd(size, static_cast<const TZORFieldDef*>(def.get())->MemoryDataSize());
    return size;
}

// Can differ from the memory size only through large objects, as all other fields have one size
// for both.
qint32 TZORFieldDefs::GetDiskRecordBufferSize() const {
    qint32 size = NullFlagsSize(GetCount());
    for (const auto& def : List())
        size = CheckedAdd(size, static_cast<const TZORFieldDef*>(def.get())->DiskDataSize());
    return size;
}

// ---- TZORIndexDefs ------------------------------------------------------------------------------

TZORMetaObjectDef* TZORIndexDefs::InternalAddCreated() {
    return Append(std::make_unique<TZORIndexDef>(), true);
}

std::unique_ptr<TZORMetaObjectDef> TZORIndexDefs::CopyDef(const TZORMetaObjectDef& Def) const {
    auto copy = std::make_unique<TZORIndexDef>();
    // Brings the temporary flag and session along, so a temporary index survives the copying of a
    // list although it is not saved with one.
    copy->Assign(&Def);
    return copy;
}

void TZORIndexDefs::SaveToStream(TZORStream* Stream) const {
    // Temporary indexes live only in the session that made them.
    qint32 count = 0;
    // The count goes ahead of the definitions, so the list is walked twice. Both loops must apply
    // the same test, or the reader would expect a different number of indexes than follows.
    for (qint32 i = 0; i < GetCount(); ++i)
        if (!ReadIndexDef(i)->Temporary()) ++count;
    WriteValue<qint32>(Stream, count, 10343);
    for (qint32 i = 0; i < GetCount(); ++i)
        if (!ReadIndexDef(i)->Temporary()) ReadIndexDef(i)->SaveToStream(Stream);
}

// Finds the first index whose leading columns match the requested ones in the same order. It
// returns that index's object ID, not its place in the list, or -1. An index on A, B, C serves a
// request for A, B but not one for B alone.
qint32 TZORIndexDefs::FindIndex(const QStringList* FieldNames, const QStringList* AscDescList,
                                const QStringList* CaseSensitivityList, qint32 SessionID,
                                const TZORFieldDefs* FieldDefs) const {
    if (!FieldNames) throw EZORException(10389, NilPointerMsg);
    if (!AscDescList) throw EZORException(10390, NilPointerMsg);
    if (!CaseSensitivityList) throw EZORException(10391, NilPointerMsg);
    const qint32 n = qint32(FieldNames->size());
    if (AscDescList->size() != n)
        throw EZORException(10276, DifferentLengthsMsg, {n, qint32(AscDescList->size())});
    if (CaseSensitivityList->size() != n)
        throw EZORException(10277, DifferentLengthsMsg, {n, qint32(CaseSensitivityList->size())});

    for (qint32 i = 0; i < GetCount(); ++i) {
        const TZORIndexDef* index = ReadIndexDef(i);
        // Extra columns at the end do no harm, but a shorter index cannot match. The test also
        // keeps k inside the column list below.
        if (index->GetColumnCount() < n) continue;
        // A temporary index counts only for the session that made it.
        if (index->Temporary() && index->SessionID() != SessionID) continue;
        bool matches = true;
        for (qint32 k = 0; k < n && matches; ++k) {
            const TZORIndexColumn& column = *index->IndexColumns()[k];
            // A request restricts the column only when it is one of the words tested below. Any
            // other direction or sensitivity accepts the column either way.
            const QString& direction = (*AscDescList)[k];
            const QString& sensitivity = (*CaseSensitivityList)[k];
            if (!ZORSameName((*FieldNames)[k], column.FieldName())) {
                matches = false;
            } else if (direction == QLatin1String("ASC") && column.Descending()) {
                matches = false;
            } else if (direction == QLatin1String("DESC") && !column.Descending()) {
                matches = false;
            } else if (sensitivity == QLatin1String("NO_CASE") && !column.CaseInsensitive()) {
                matches = false;
            } else if (sensitivity == QLatin1String("CASE") && column.CaseInsensitive()) {
                // Case only matters to text: a number column serves "CASE" either way.
                const TZORFieldDef* field =
                    FieldDefs ? FieldDefs->GetFieldDefByName((*FieldNames)[k]) : nullptr;
                // Without field definitions, or for a field they do not contain, the type is
                // unknown and the column is accepted.
                if (field && IsStringFieldType(field->BaseFieldType())) matches = false;
            }
        }
        if (matches) return index->ObjectID();
    }
    return -1;
}

// ---- TZORConstraintDefs -------------------------------------------------------------------------

TZORConstraintDefNotNull* TZORConstraintDefs::AddNotNull() {
    auto* def = new TZORConstraintDefNotNull();
    // The list owns the definition from here on. The pointer returned serves to fill it in and
    // must not be deleted, which holds for the three methods below as well.
    Add(def);
    return def;
}

TZORConstraintDefCheck* TZORConstraintDefs::AddCheck() {
    auto* def = new TZORConstraintDefCheck();
    Add(def);
    return def;
}

TZORConstraintDefPrimary* TZORConstraintDefs::AddPK() {
    auto* def = new TZORConstraintDefPrimary();
    Add(def);
    return def;
}

TZORConstraintDefUnique* TZORConstraintDefs::AddUnique() {
    auto* def = new TZORConstraintDefUnique();
    Add(def);
    return def;
}

namespace {

// An empty definition of a constraint kind; none for a kind there is no class for.
std::unique_ptr<TZORConstraintDef> NewConstraintDef(int Kind) {
    // Takes a plain number, so that a byte read from a stream can be tried here without a check
    // beforehand. The callers turn a null result into an error of their own.
    switch (Kind) {
        case ctPK:
            return std::make_unique<TZORConstraintDefPrimary>();
        case ctUnique:
            return std::make_unique<TZORConstraintDefUnique>();
        case ctNotNull:
            return std::make_unique<TZORConstraintDefNotNull>();
        case ctCheck:
            return std::make_unique<TZORConstraintDefCheck>();
        default:
            return nullptr;
    }
}

}  // namespace

std::unique_ptr<TZORMetaObjectDef> TZORConstraintDefs::CopyDef(const TZORMetaObjectDef& Def) const {
    const auto& def = static_cast<const TZORConstraintDef&>(Def);
    // The definition's own kind picks the class, so the copy is a full object of that kind and
    // Assign finds all the fields it looks for.
    std::unique_ptr<TZORConstraintDef> copy = NewConstraintDef(def.ConstraintType());
    if (!copy) throw EZORException(30035, QStringLiteral("Not implemented yet"));
    copy->Assign(&def);
    return copy;
}

// Names are not checked, unlike in the base version: constraints with equal names are shared or
// copied as they are. Source must itself be a constraint list, since the cast below does not test
// it.
void TZORConstraintDefs::Assign(const TZORMetaObjectDefs* Source) {
    if (Source == this) return;
    if (ShareList(Source, false)) return;
    Clear();
    const auto* src = static_cast<const TZORConstraintDefs*>(Source);
    TList& list = Own();
    for (qint32 i = 0; i < src->GetCount(); ++i) list.push_back(CopyDef(*src->ReadDef(i)));
}

void TZORConstraintDefs::SaveToStream(TZORStream* Stream) const {
    WriteValue<qint32>(Stream, GetCount(), 10158);
    for (qint32 i = 0; i < GetCount(); ++i) {
        // The kind goes ahead of each definition, because the reader must know which class to
        // create before it can read the rest.
        WriteValue<quint8>(Stream, ReadDef(i)->ConstraintType(), 10219);
        ReadDef(i)->SaveToStream(Stream);
    }
}

// Replaces the base loader, since the class of each definition is known only once its kind byte
// has been read.
void TZORConstraintDefs::LoadFromStream(TZORStream* Stream) {
    Clear();
    FLoadedItemCount = LoadListCount(Stream, 10159);
    for (qint32 i = 0; i < FLoadedItemCount; ++i) {
        const quint8 kind = ReadValue<quint8>(Stream, 10220);
        std::unique_ptr<TZORConstraintDef> def = NewConstraintDef(kind);
        if (!def) throw EZORException(30316, QStringLiteral("Unknown Constraint Type: '%d'"), {int(kind)});
        def->LoadFromStream(Stream);
        // Reached only after a complete read. Nothing here gives out a pointer, so the mark reset
        // by Clear stays off and the loaded list can be shared.
        Own().push_back(std::move(def));
    }
}
