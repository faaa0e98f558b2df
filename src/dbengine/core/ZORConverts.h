#pragma once

#include "dbengine/core/ZORTypes.h"
#include "platform/dataset/DBTypes.h"

#include <QByteArray>
#include <QString>

class TZORStream;

// A platform date-time: days since 1899-12-30, the time of day as the fraction.
using TZORPlatformDateTime = double;

// ---- type mapping (through the one type table, first matching row wins) ----------------------

TZORBaseFieldType AdvancedFieldTypeToBaseFieldType(TZORAdvancedFieldType Type);
TZORAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TZORBaseFieldType Type);
// Data-set field types: a type without a row raises 30289.
TZORAdvancedFieldType FieldTypeToZORAdvFieldType(TFieldType Type);
TFieldType ZORAdvFieldTypeToFieldType(TZORAdvancedFieldType Type);
QString AftToStr(TZORAdvancedFieldType Type);
QString BftToStr(TZORBaseFieldType Type);

// One row of the type table.
struct TZORFieldTypeRow {
    const char* Name;
    TZORAdvancedFieldType AdvancedType;
    TZORBaseFieldType BaseType;
    TFieldType DataSetType;
};
constexpr int ZORFieldTypeRowCount = 62;
const TZORFieldTypeRow& ZORFieldTypeRow(int Index);  // 0-based

// ---- predicates -------------------------------------------------------------------------------

bool IsStringFieldType(TZORBaseFieldType Type);
bool IsStringFieldType(TZORAdvancedFieldType Type);
bool IsWideStringFieldType(TZORBaseFieldType Type);
bool IsWideStringFieldType(TZORAdvancedFieldType Type);
bool IsBLOBFieldType(TZORBaseFieldType Type);
// Asked for every field value a data set reads: inline.
inline bool IsBLOBFieldType(TZORAdvancedFieldType Type) {
    return Type == aftBlob || Type == aftGraphic || Type == aftMemo || Type == aftFormattedMemo ||
           Type == aftWideMemo;
}
bool IsBytesFieldType(TZORAdvancedFieldType Type);
bool IsAutoincFieldType(TZORAdvancedFieldType Type);
bool IsNumericFieldType(TZORBaseFieldType Type);
// The signed and unsigned integers of every width.
// Inline: index searches ask it on every key comparison.
inline bool IsIntegerFieldType(TZORBaseFieldType Type) {
    return Type >= bftSignedInt8 && Type <= bftUnsignedInt32;  // bftSignedInt64 lies inside this range
}
bool IsDateTimeFieldType(TZORBaseFieldType Type);
bool IsSizebleFieldType(TZORAdvancedFieldType Type);
bool IsConvertableFieldType(TZORAdvancedFieldType Type);

// Bytes a value of the type takes in a value buffer; raises 30050 for types without a form.
qint32 GetDataSizeInMemory(TZORBaseFieldType Type, qint32 Size);
// The bytes of the numbers, dates, times and logical values, whose size their type fixes; 0 for
// every other type.
qint32 GetFixedDataSize(TZORBaseFieldType Type);

// ---- dates and times --------------------------------------------------------------------------

qint32 DateToZORDate(TZORPlatformDateTime Value);
TZORPlatformDateTime ZORDateToDate(qint32 Value);
qint32 TimeToZORTime(TZORPlatformDateTime Value);
TZORPlatformDateTime ZORTimeToTime(qint32 Value);
TZORDateTime DateTimeToZORDateTime(TZORPlatformDateTime Value);
TZORPlatformDateTime ZORDateTimeToDateTime(const TZORDateTime& Value);

// ISO texts ("yyyy-mm-dd", "hh:nn:ss", "yyyy-mm-dd hh:nn:ss"; any one character separates the
// parts). False for a malformed text; an impossible date or time raises the engine's error (30056
// date, 30057 time, 30049 timestamp) with the platform's text.
bool ExtractNumericPart(const QString& Text, int DigitCount, int& Value, int& Position);
bool ISODateStrToDate(const QString& Text, TZORPlatformDateTime& Value);
bool ISOTimeStrToTime(const QString& Text, TZORPlatformDateTime& Value);
bool ISOTimeStampStrToDateTime(const QString& Text, TZORPlatformDateTime& Value);

// ---- LIKE and case ----------------------------------------------------------------------------

// '%' any run, '_' one character; the escape character makes the next pattern character literal.
// Texts end at their first zero character, as the engine's buffers do.
bool IsStrMatchPattern(const char* Text, const char* Pattern, bool UseEscape, char EscapeChar,
                       bool CaseInsensitive);
bool IsWideStrMatchPattern(const char16_t* Text, const char16_t* Pattern, bool UseEscape, char16_t EscapeChar,
                           bool CaseInsensitive);

QString WideUpperCase(const QString& Text);
QString WideLowerCase(const QString& Text);

// Single-byte text of the engine (the "ANSI" code page) to and from UTF-16.
QString ZORAnsiToWide(const QByteArray& Text);
QByteArray ZORWideToAnsi(const QString& Text);

// ---- streams ----------------------------------------------------------------------------------

qint64 StreamCopyFrom(TZORStream* Source, TZORStream* Dest, qint64 Count);

// ---- value conversion and comparison ----------------------------------------------------------

TZORBaseFieldType GetCommonDataType(TZORBaseFieldType Left, TZORBaseFieldType Right, bool PreferDateTime);
TZORAdvancedFieldType GetCommonDataType(TZORAdvancedFieldType Left, TZORAdvancedFieldType Right,
                                        bool PreferDateTime);

// A new buffer of the memory manager holding Source converted to DestType; the caller frees it.
// SourceSize -1 reads strings to their terminator.
void* CastToNewBuffer(const void* Source, qint32 SourceSize, TZORBaseFieldType SourceType,
                      TZORBaseFieldType DestType, qint32& DestSize);
void* CastToNewBuffer(const void* Source, qint32 SourceSize, TZORBaseFieldType SourceType,
                      TZORBaseFieldType DestType);

// Locale of single-byte string comparisons (a Windows locale id); LOCALE_USER_DEFAULT (0x0400)
// is the engine's default locale.
using TZORLocaleId = quint32;
constexpr TZORLocaleId ZORUserDefaultLocale = 0x0400;

TZORCompareResult CompareValueBuffers(const void* Buffer1, const void* Buffer2, TZORBaseFieldType Type1,
                                      TZORBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                      qint32 PartialCompareLength, bool CaseInsensitive,
                                      TZORLocaleId LocaleId = ZORUserDefaultLocale);
int CompareValueBuffersForOrder(const void* Buffer1, const void* Buffer2, TZORBaseFieldType Type1,
                                TZORBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                qint32 PartialCompareLength, bool CaseInsensitive,
                                TZORLocaleId LocaleId = ZORUserDefaultLocale);
