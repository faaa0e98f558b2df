/*
 * Casts a value buffer of one base type into a new buffer of another, picks the type two operands
 * meet in, and compares two buffers. A cast runs from CastToNewBuffer through CastValue, which
 * branches on the source type, to a Put function that allocates the result. Error 30052 stands for
 * a pair without conversion, 30051 for a value that failed to convert. A comparison settles nulls
 * first, brings both sides to their common type with the same casts, and then compares within that
 * type. Cast results belong to the caller, while the comparison frees its own.
 */
#include "dbengine/core/ZORConverts.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORLocale.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORRawValues.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/StringCompare.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace kv::rt;

// ---- common types -----------------------------------------------------------------------------

namespace {

// Short names keep the table below in columns. Dt is a date and DT a date-time, told apart by case
// alone, and U marks a pair with no common type.
constexpr TZORBaseFieldType Ch = bftChar, WC = bftWideChar, VC = bftVarchar, WV = bftWideVarchar,
                            I8 = bftSignedInt8, I16 = bftSignedInt16, I32 = bftSignedInt32,
                            I64 = bftSignedInt64, U8 = bftUnsignedInt8, U16 = bftUnsignedInt16,
                            U32 = bftUnsignedInt32, Sg = bftSingle, Db = bftDouble, Ex = bftExtended,
                            Dt = bftDate, Tm = bftTime, DT = bftDateTime, Cl = bftClob, WCl = bftWideClob,
                            Lg = bftLogical, Cu = bftCurrency, U = bftUnknown;

// Rows and columns in this order; the table is not symmetric, the left operand picks the row.
constexpr TZORBaseFieldType CommonOrder[21] = {Ch, WC, VC, WV, I8, I16, I32, I64, U8, U16, U32,
                                               Sg, Db, Ex, Dt, Tm, DT,  Cl,  WCl, Lg, Cu};
// Order matters for mixed signs: bftSignedInt8 with bftUnsignedInt16 gives bftUnsignedInt16, while
// the same pair the other way round gives bftSignedInt32. It matters for currency too: bftSingle
// with bftCurrency gives bftCurrency, and bftCurrency with bftSingle gives bftSingle. Rows and
// columns have to stay in step with CommonOrder.
constexpr TZORBaseFieldType CommonTable[21][21] = {
    /* Ch    */ {Ch, WC, VC, WV, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, WC, Ch, Ch},
    /* WCh   */ {WC, WC, WC, WV, WC, WC, WC, WC, WC, WC, WC, WC, WC, WC, WC, WC, WC, WC, WC, WC, WC},
    /* VCh   */ {VC, WC, VC, WV, VC, VC, VC, VC, VC, VC, VC, VC, VC, VC, VC, VC, VC, VC, WV, VC, VC},
    /* WVCh  */ {WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV, WV},
    /* I8    */ {Ch, WC, VC, WV, I8, I16, I32, I64, I16, U16, U32, Sg, Db, Ex, Dt, Tm, DT, U, U, I8, Cu},
    /* I16   */ {Ch, WC, VC, WV, I16, I16, I32, I64, I16, U16, U32, Sg, Db, Ex, Dt, Tm, DT, U, U, I16, Cu},
    /* I32   */ {Ch, WC, VC, WV, I32, I32, I32, I64, I32, I32, I64, Sg, Db, Ex, Dt, Tm, DT, U, U, I32, Cu},
    /* I64   */ {Ch, WC, VC, WV, I64, I64, I64, I64, I64, I64, I64, Sg, Db, Ex, Dt, Tm, DT, U, U, I64, Cu},
    /* U8    */ {Ch, WC, VC, WV, I16, I16, I32, I64, U8, U16, U32, Sg, Db, Ex, Dt, Tm, DT, U, U, U8, Cu},
    /* U16   */ {Ch, WC, VC, WV, I32, I32, I32, I64, U16, U16, U32, Sg, Db, Ex, Dt, Tm, DT, U, U, U16, Cu},
    /* U32   */ {Ch, WC, VC, WV, I64, I64, I64, I64, U32, U32, U32, Sg, Db, Ex, Dt, Tm, DT, U, U, U32, Cu},
    /* Sgl   */ {Ch, WC, VC, WV, Sg, Sg, Sg, Sg, Sg, Sg, Sg, Sg, Db, Ex, Dt, Tm, DT, U, U, Sg, Cu},
    /* Dbl   */ {Ch, WC, VC, WV, Db, Db, Db, Db, Db, Db, Db, Db, Db, Ex, Dt, Tm, DT, U, U, Db, Cu},
    /* Ext   */ {Ch, WC, VC, WV, Ex, Ex, Ex, Ex, Ex, Ex, Ex, Ex, Ex, Ex, Dt, Tm, DT, U, U, Ex, Cu},
    /* Dt    */ {Ch, WC, VC, WV, Dt, Dt, Dt, Dt, Dt, Dt, Dt, Dt, Dt, Dt, Dt, DT, DT, U, U, U, U},
    /* Tm    */ {Ch, WC, VC, WV, Tm, Tm, Tm, Tm, Tm, Tm, Tm, Tm, Tm, Tm, DT, Tm, DT, U, U, U, U},
    /* DtTm  */ {Ch, WC, VC, WV, DT, DT, DT, DT, DT, DT, DT, DT, DT, DT, DT, DT, DT, U, U, U, U},
    /* Clob  */ {Ch, WC, VC, WV, U, U, U, U, U, U, U, U, U, U, U, U, U, Ch, WC, U, U},
    /* WClob */ {WC, WC, WV, WV, U, U, U, U, U, U, U, U, U, U, U, U, U, WC, WC, U, U},
    /* Log   */ {Ch, WC, VC, WV, I8, I16, I32, I64, U8, U16, U32, Sg, Db, Ex, U, U, U, U, U, Lg, U},
    /* Cur   */ {Ch, WC, VC, WV, Cu, Cu, Cu, Cu, Cu, Cu, Cu, Sg, Db, Ex, U, U, U, U, U, U, Cu},
};

// Gives -1 for a type that has no row: bftUnknown, bftBlob, bftBytes, bftVarBytes and bftBFile.
// The caller must test for that before it indexes the table.
int CommonIndex(TZORBaseFieldType t) {
    for (int i = 0; i < 21; ++i)
        if (CommonOrder[i] == t) return i;
    return -1;
}

}  // namespace

// The table decides unless PreferDateTime is set and one side is text and the other a date type;
// bftVarchar with bftDate then gives bftDate instead of bftVarchar. An answer of bftUnknown means
// the pair cannot meet.
TZORBaseFieldType GetCommonDataType(TZORBaseFieldType Left, TZORBaseFieldType Right, bool PreferDateTime) {
    const int l = CommonIndex(Left), r = CommonIndex(Right);
    if (l < 0 || r < 0) return bftUnknown;
    if (PreferDateTime) {
        // A date met with a text compares as dates.
        if (IsStringFieldType(Left) && IsDateTimeFieldType(Right)) return Right;
        if (IsDateTimeFieldType(Left) && IsStringFieldType(Right)) return Left;
    }
    return CommonTable[l][r];
}

// Works out the common base type, then prefers an operand's own declared type when it already
// reduces to that base, the left one first. Several declared types share a base type, so mapping
// back from the base alone could change the declaration.
TZORAdvancedFieldType GetCommonDataType(TZORAdvancedFieldType Left, TZORAdvancedFieldType Right,
                                        bool PreferDateTime) {
    const TZORBaseFieldType common = GetCommonDataType(
        AdvancedFieldTypeToBaseFieldType(Left), AdvancedFieldTypeToBaseFieldType(Right), PreferDateTime);
    if (AdvancedFieldTypeToBaseFieldType(Left) == common) return Left;
    if (AdvancedFieldTypeToBaseFieldType(Right) == common) return Right;
    return BaseFieldTypeToAdvancedFieldType(common);
}

// ---- casts ------------------------------------------------------------------------------------

namespace {

// Raised inside a cast for a pair that has no conversion; becomes 30052.
struct Unsupported {};

bool IsFloatType(TZORBaseFieldType t) {
    return t == bftSingle || t == bftDouble || t == bftExtended;
}
bool IsSingleByteString(TZORBaseFieldType t) {
    return t == bftChar || t == bftVarchar;
}

// Owns the result buffer while a cast runs, so that an exception after the allocation still frees
// it. Put overwrites the pointer without freeing an earlier one, so a cast path may store its
// result once.
struct Out {
    void* data = nullptr;
    qint32 size = 0;
    ~Out() {
        if (data) MemoryManager().FreeAndNillMem(data);
    }
    void* release() {
        void* p = data;
        data = nullptr;
        return p;
    }
};

void Put(Out& out, const void* bytes, qint32 size) {
    out.data = MemoryManager().GetMem(size);
    std::memcpy(out.data, bytes, size_t(size));
    out.size = size;
}

// The size counts the terminator, so AB takes 3 bytes here and 6 in PutWide; readers that get no
// size depend on that terminator.
void PutAnsi(Out& out, const QByteArray& text) {
    Put(out, text.constData(), qint32(text.size() + 1));
}
void PutWide(Out& out, const QString& text) {
    Put(out, text.utf16(), qint32((text.size() + 1) * 2));
}

// Whatever is not single-byte is written as wide text, so callers test that the target is a string
// type before they come here.
void PutString(Out& out, const QString& text, TZORBaseFieldType dest) {
    if (IsSingleByteString(dest))
        PutAnsi(out, ZORWideToAnsi(text));
    else
        PutWide(out, text);
}

// Reduces to the width of the target, keeping the low bytes (no range error).
void PutInt(Out& out, qint64 v, TZORBaseFieldType dest) {
    // Signed and unsigned targets of one width share a case because they store the same bytes: 300
    // into an 8-bit target leaves 44, and -1 into bftUnsignedInt16 leaves 65535.
    switch (dest) {
        case bftSignedInt8:
        case bftUnsignedInt8: {
            const quint8 x = quint8(v);
            return Put(out, &x, 1);
        }
        case bftSignedInt16:
        case bftUnsignedInt16: {
            const quint16 x = quint16(v);
            return Put(out, &x, 2);
        }
        case bftSignedInt32:
        case bftUnsignedInt32: {
            const quint32 x = quint32(v);
            return Put(out, &x, 4);
        }
        case bftSignedInt64:
            return Put(out, &v, 8);
        default:
            throw Unsupported();
    }
}

void PutFloat(Out& out, long double v, TZORBaseFieldType dest) {
    switch (dest) {
        case bftSingle: {
            const float x = float(v);
            return Put(out, &x, 4);
        }
        case bftDouble:
        case bftCurrency: {
            const double x = double(v);
            return Put(out, &x, 8);
        }
        case bftExtended: {
            // The value buffer holds the 10 significant bytes of the x87 format.
            unsigned char bytes[sizeof(long double)] = {};
            std::memcpy(bytes, &v, sizeof(long double));
            return Put(out, bytes, 10);
        }
        default:
            throw Unsupported();
    }
}

void PutI32(Out& out, qint32 v) {
    Put(out, &v, 4);
}
void PutDateTime(Out& out, qint32 date, qint32 time) {
    const TZORDateTime dt{date, time};
    Put(out, &dt, 8);
}
void PutLogical(Out& out, bool b) {
    const quint16 x = b ? 0xFFFF : 0;  // true is all ones
    Put(out, &x, 2);
}

using ZORRaw::Load;
using ZORRaw::LoadFloat;
using ZORRaw::LoadInteger;

// Single-byte text of a buffer: to the terminator, never past a known size.
QByteArray AnsiText(const void* p, qint32 size) {
    const char* s = static_cast<const char*>(p);
    if (size < 0) return QByteArray(s);
    return QByteArray(s, qsizetype(qstrnlen(s, uint(size))));
}

// A wide character at index i of text that may lie at any address: a field of a record starts
// wherever the fields before it end.
char16_t WideCharAt(const void* p, qsizetype i) {
    char16_t c;
    std::memcpy(&c, static_cast<const char*>(p) + i * qsizetype(sizeof c), sizeof c);
    return c;
}

QString WideText(const void* p, qint32 size) {
    qsizetype n = 0;
    const qsizetype limit = size < 0 ? std::numeric_limits<qsizetype>::max() : size / 2;
    while (n < limit && WideCharAt(p, n)) ++n;
    QString text(n, Qt::Uninitialized);
    if (n > 0) std::memcpy(text.data(), p, size_t(n) * sizeof(char16_t));
    return text;
}

qint64 TruncToInt64(long double v) {
    // The test below is written as a negated range so that NaN fails it too. The upper bound is
    // excluded because 2 to the power 63 is one more than the largest qint64.
    const long double t = std::trunc(v);
    // Beyond the 64-bit range the truncation has no value; it fails like the platform's does.
    if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L))
        throw EConvertError(QStringLiteral("Invalid floating point operation"));
    return qint64(t);
}

qint32 TruncToInt32(long double v) {
    const qint64 t = TruncToInt64(v);
    if (t < std::numeric_limits<qint32>::min() || t > std::numeric_limits<qint32>::max())
        throw EConvertError(QStringLiteral("Invalid floating point operation"));
    return qint32(t);
}

TFormatSettings PointSettings() {
    TFormatSettings fs = ZORFormatSettings();
    fs.DecimalSeparator = u'.';
    return fs;
}

// Text sources: single-byte, wide and large-object text share the targets, with a few differences.
enum class TextKind { Ansi, Wide, Lob };

// Parses text that has already been brought to Unicode. The kind tells where the text came from,
// not how it is held now: single-byte text tries the ISO date forms first, and large-object text
// reads 64-bit integers through StrToInt.
void CastText(Out& out, const QString& text, TextKind kind, TZORBaseFieldType dest) {
    const TFormatSettings& fs = ZORFormatSettings();
    TDateTime dt = 0;
    switch (dest) {
        case bftSignedInt8:
        case bftSignedInt16:
        case bftSignedInt32:
        case bftUnsignedInt8:
        case bftUnsignedInt16:
        case bftUnsignedInt32:
            return PutInt(out, StrToInt(text), dest);
        case bftSignedInt64:
            return PutInt(out, kind == TextKind::Lob ? qint64(StrToInt(text)) : StrToInt64(text), dest);
        case bftSingle:
        case bftDouble:
        case bftExtended:
            // Floats are read with a point whatever the engine's settings say, while currency
            // below follows those settings.
            return PutFloat(out, StrToFloat(text, PointSettings()), dest);
        case bftDate:
            // A full time stamp is tried before a bare date, and the parser that follows the
            // engine's settings runs only when the source is not single-byte or neither ISO form
            // fits.
            if (!(kind == TextKind::Ansi &&
                  (ISOTimeStampStrToDateTime(text, dt) || ISODateStrToDate(text, dt))))
                dt = StrToDate(text, fs);
            return PutI32(out, DateToZORDate(dt));
        case bftTime:
            if (!(kind == TextKind::Ansi && ISOTimeStrToTime(text, dt))) dt = StrToTime(text, fs);
            return PutI32(out, TimeToZORTime(dt));
        case bftDateTime: {
            if (!(kind == TextKind::Ansi &&
                  (ISOTimeStampStrToDateTime(text, dt) || ISODateStrToDate(text, dt))))
                dt = StrToDateTime(text, fs);
            const TZORDateTime v = DateTimeToZORDateTime(dt);
            return PutDateTime(out, v.Date, v.Time);
        }
        case bftLogical: {
            // Just 1 and TRUE, in upper or lower case, count as true; other text such as 2 or yes
            // gives false and raises nothing.
            const QString up = text.toUpper();
            return PutLogical(out, up == QLatin1String("1") || up == QLatin1String("TRUE"));
        }
        case bftCurrency:
            return PutFloat(out, RoundToCurrency(StrToCurr(text, fs)), dest);
        default:
            throw Unsupported();
    }
}

QString DateText(qint32 d) {
    return d == ZORNoDate ? QString() : DateToStr(ZORDateToDate(d), ZORFormatSettings());
}

// From a character, wide character or large object field.
void CastFromText(Out& out, const void* src, qint32 srcSize, TZORBaseFieldType st, TZORBaseFieldType dt) {
    switch (st) {
        case bftChar:
        case bftVarchar: {
            const QByteArray bytes = AnsiText(src, srcSize);
            // Single-byte to single-byte copies the bytes as they are, without a detour through
            // Unicode that could change characters.
            if (IsSingleByteString(dt)) return PutAnsi(out, bytes);
            if (dt == bftBlob) return PutAnsi(out, bytes);
            const QString text = ZORAnsiToWide(bytes);
            if (IsWideStringFieldType(dt)) return PutWide(out, text);
            return CastText(out, text, TextKind::Ansi, dt);
        }
        case bftWideChar:
        case bftWideVarchar: {
            const QString text = WideText(src, srcSize);
            if (IsStringFieldType(dt)) return PutString(out, text, dt);
            if (dt == bftBlob) return PutWide(out, text);
            return CastText(out, text, TextKind::Wide, dt);
        }
        case bftBlob:
        case bftClob: {
            // With a known size the bytes are copied in full, embedded zeros included, and a
            // terminator is added; with an unknown size the copy ends at the first zero.
            if (IsSingleByteString(dt)) {
                if (srcSize < 0) return PutAnsi(out, AnsiText(src, -1));
                return PutAnsi(out, QByteArray(static_cast<const char*>(src), srcSize));
            }
            if (dt == bftBlob) return PutAnsi(out, AnsiText(src, srcSize));
            const QString text = ZORAnsiToWide(AnsiText(src, srcSize));
            if (IsWideStringFieldType(dt)) return PutWide(out, text);
            return CastText(out, text, TextKind::Lob, dt);
        }
        case bftWideClob: {
            const QString text = WideText(src, srcSize);
            if (IsStringFieldType(dt)) return PutString(out, text, dt);
            if (dt == bftBlob) return PutWide(out, text);
            return CastText(out, text, TextKind::Lob, dt);
        }
        default:
            throw Unsupported();
    }
}

// From a date, time or date-time field.
void CastFromDateTime(Out& out, const void* src, TZORBaseFieldType st, TZORBaseFieldType dt) {
    switch (st) {
        case bftDate: {
            // A date is a plain day number, so integer and float targets get that number, and a
            // date-time gets it with time 0, midnight.
            const qint32 d = Load<qint32>(src);
            if (IsStringFieldType(dt)) return PutString(out, DateText(d), dt);
            if (IsIntegerFieldType(dt)) return PutInt(out, d, dt);
            if (IsFloatType(dt) || dt == bftCurrency) return PutFloat(out, d, dt);
            if (dt == bftDate) return PutI32(out, d);
            if (dt == bftTime) return PutI32(out, d % MSecsPerDay);
            if (dt == bftDateTime) return PutDateTime(out, d, 0);
            if (dt == bftLogical) return PutLogical(out, d != ZORNoDate);
            throw Unsupported();
        }
        case bftTime: {
            const qint32 t = Load<qint32>(src);
            // Time 0 becomes empty text, so midnight held as a plain time has no text form,
            // although a dated midnight is still formatted.
            if (IsStringFieldType(dt))
                return PutString(out, t == 0 ? QString() : TimeToStr(ZORTimeToTime(t), ZORFormatSettings()),
                                 dt);
            if (IsIntegerFieldType(dt)) return PutInt(out, t, dt);
            if (IsFloatType(dt) || dt == bftCurrency) return PutFloat(out, t, dt);
            if (dt == bftDate || dt == bftTime) return PutI32(out, t);
            // There is no day to supply, so the date part takes the no-date value, which the
            // date-time branch recognises.
            if (dt == bftDateTime) return PutDateTime(out, ZORNoDate, t);
            if (dt == bftLogical) return PutLogical(out, t != 0);
            throw Unsupported();
        }
        case bftDateTime: {
            const TZORDateTime v = Load<TZORDateTime>(src);
            if (IsStringFieldType(dt)) {
                const QString text = (v.Date == ZORNoDate && v.Time == 0)
                                         ? QString()
                                         : DateTimeToStr(ZORDateTimeToDateTime(v), ZORFormatSettings());
                return PutString(out, text, dt);
            }
            // Integers get the day number alone and lose the time of day; the float targets below
            // keep it as a fraction.
            if (IsIntegerFieldType(dt)) return PutInt(out, v.Date, dt);
            if (dt == bftDate) return PutI32(out, v.Date);
            if (dt == bftTime) return PutI32(out, v.Time);
            if (dt == bftDateTime) return PutDateTime(out, v.Date, v.Time);
            // Day number plus the fraction of the day: day 2 at 43200000 ms gives 2.5. The no-date
            // value counts as 0, since its huge negative number would swamp the time.
            const long double number =
                (v.Date == ZORNoDate ? 0.0L : (long double)v.Date) + (long double)v.Time / MSecsPerDay;
            if (IsFloatType(dt)) return PutFloat(out, number, dt);
            if (dt == bftCurrency) return PutFloat(out, RoundToCurrency(double(number)), dt);
            if (dt == bftLogical) return PutLogical(out, v.Date != ZORNoDate || v.Time != 0);
            throw Unsupported();
        }
        default:
            throw Unsupported();
    }
}

// Branches on the source type; the numeric branches load the value in one wide form and then test
// the target types in turn. A target that no test accepts throws Unsupported, which
// CastToNewBuffer reports as 30052.
void CastValue(Out& out, const void* src, qint32 srcSize, TZORBaseFieldType st, TZORBaseFieldType dt) {
    switch (st) {
        case bftChar:
        case bftVarchar:
        case bftWideChar:
        case bftWideVarchar:
        case bftBlob:
        case bftClob:
        case bftWideClob:
            return CastFromText(out, src, srcSize, st, dt);
        case bftSignedInt8:
        case bftSignedInt16:
        case bftSignedInt32:
        case bftSignedInt64:
        case bftUnsignedInt8:
        case bftUnsignedInt16:
        case bftUnsignedInt32: {
            // The integer widths meet in qint64, which holds the full range of bftUnsignedInt32 as
            // well, so one set of conversions serves them.
            const qint64 v = LoadInteger(src, st);
            if (IsStringFieldType(dt)) return PutString(out, IntToStr(v), dt);
            if (IsIntegerFieldType(dt)) return PutInt(out, v, dt);
            if (IsFloatType(dt) || dt == bftCurrency) return PutFloat(out, v, dt);
            if (dt == bftDate || dt == bftTime) return PutI32(out, qint32(v));
            if (dt == bftDateTime) return PutDateTime(out, qint32(v), 0);
            if (dt == bftLogical) return PutLogical(out, v != 0);
            throw Unsupported();
        }
        case bftSingle:
        case bftDouble:
        case bftExtended: {
            const long double v = LoadFloat(src, st);
            if (IsStringFieldType(dt)) return PutString(out, FloatToStr(double(v), ZORFormatSettings()), dt);
            // The fraction is dropped towards zero, then PutInt keeps the low bytes: 300.7 into
            // bftUnsignedInt8 gives 300 and then 44.
            if (IsIntegerFieldType(dt)) return PutInt(out, TruncToInt64(v), dt);
            if (IsFloatType(dt) || dt == bftCurrency) return PutFloat(out, v, dt);
            // Here the number is an engine day count, not a platform date-time.
            if (dt == bftDate) return PutI32(out, TruncToInt32(v));
            if (dt == bftTime) return PutI32(out, qint32(TruncToInt64(v) % MSecsPerDay));
            if (dt == bftDateTime) {
                // Splits the number into day and part of the day: 2.5 becomes day 2 and 43200000
                // ms, the reverse of the date-time to float cast.
                long double whole;
                const long double fraction = std::modf(v, &whole);
                return PutDateTime(out, TruncToInt32(whole), qint32(std::trunc(fraction * MSecsPerDay)));
            }
            if (dt == bftLogical) return PutLogical(out, v != 0);
            throw Unsupported();
        }
        case bftDate:
        case bftTime:
        case bftDateTime:
            return CastFromDateTime(out, src, st, dt);
        case bftLogical: {
            const bool b = Load<quint16>(src) != 0;
            if (IsSingleByteString(dt)) return PutAnsi(out, b ? "True" : "False");
            if (IsWideStringFieldType(dt)) return PutWide(out, BoolToStr(b, true));
            if (IsIntegerFieldType(dt)) return PutInt(out, b ? 1 : 0, dt);
            if (IsFloatType(dt)) return PutFloat(out, b ? 1.0L : 0.0L, dt);
            if (dt == bftLogical) return PutLogical(out, b);
            throw Unsupported();
        }
        case bftCurrency: {
            const double c = Load<double>(src);
            // Text is made from the rounded amount, whereas the numeric targets below start from
            // the stored double without that rounding.
            if (IsStringFieldType(dt))
                return PutString(out, CurrToStr(RoundToCurrency(c), ZORFormatSettings()), dt);
            if (IsIntegerFieldType(dt)) return PutInt(out, TruncToInt64(c), dt);
            if (IsFloatType(dt) || dt == bftCurrency) return PutFloat(out, c, dt);
            if (dt == bftLogical) return PutLogical(out, c != 0);
            throw Unsupported();
        }
        default:
            throw Unsupported();
    }
}

// Pairs refused before a cast starts. Character large objects can be a source but not a target;
// the common-type table yields neither of them, so a comparison does not ask for one.
bool NeverConvertible(TZORBaseFieldType st, TZORBaseFieldType dt) {
    const auto bad = [](TZORBaseFieldType t) {
        return t == bftUnknown || t == bftBytes || t == bftVarBytes || t == bftBFile;
    };
    return bad(st) || bad(dt) || dt == bftClob || dt == bftWideClob;
}

}  // namespace

// SourceSize is in bytes, or negative when unknown, in which case text must be terminated. On
// success DestSize holds the bytes written, with the terminator for text, and the caller has to
// free the returned block through the memory manager. On failure DestSize is left as it was.
void* CastToNewBuffer(const void* Source, qint32 SourceSize, TZORBaseFieldType SourceType,
                      TZORBaseFieldType DestType, qint32& DestSize) {
    const auto failure = [&](int code) {
        return EZORException(code, QStringLiteral("Cannot cast from '%s' to '%s'"),
                             {BftToStr(SourceType), BftToStr(DestType)});
    };
    if (NeverConvertible(SourceType, DestType) || !Source) throw failure(30052);
    Out out;
    try {
        // Unsupported has no base class, so it needs a handler of its own; the std::exception
        // handler after it reports a conversion that exists but failed on this value.
        CastValue(out, Source, SourceSize, SourceType, DestType);
    } catch (const Unsupported&) {
        throw failure(30052);
    } catch (const std::exception&) {
        throw failure(30051);
    }
    if (!out.data) throw failure(30052);
    DestSize = out.size;
    return out.release();
}

void* CastToNewBuffer(const void* Source, qint32 SourceSize, TZORBaseFieldType SourceType,
                      TZORBaseFieldType DestType) {
    qint32 size = 0;
    return CastToNewBuffer(Source, SourceSize, SourceType, DestType, size);
}

// ---- comparison -------------------------------------------------------------------------------

namespace {

template <class T>
TZORCompareResult Three(T a, T b) {
    return a < b ? cmprLower : (b < a ? cmprGreater : cmprEqual);
}

// Compared lengths: the whole text, or its first n characters (never past its terminator).
qsizetype ComparedLength(const char* s, qint32 partial) {
    // With partial 3, abcdef gives 3 and ab gives 2; a negative partial means the full text.
    qsizetype n = 0;
    while (s[n] && (partial < 0 || n < partial)) ++n;
    return n;
}

qsizetype ComparedWideLength(const void* s, qint32 partial) {
    qsizetype n = 0;
    while (WideCharAt(s, n) && (partial < 0 || n < partial)) ++n;
    return n;
}

// The first Length characters of a wide text at any address, as characters the comparison can
// read: the text itself where it is aligned, otherwise a copy.
class TAlignedWideText {
public:
    // When the text is aligned the object just points into it, so the source has to outlive the
    // object. Length must not exceed the readable characters, since that many are copied when the
    // address is unaligned.
    TAlignedWideText(const void* Text, qsizetype Length) {
        if (reinterpret_cast<quintptr>(Text) % alignof(QChar) == 0) {
            FChars = static_cast<const QChar*>(Text);
        } else {
            FCopy.resize(Length);
            if (Length > 0) std::memcpy(FCopy.data(), Text, size_t(Length) * sizeof(QChar));
            FChars = FCopy.constData();
        }
    }
    const QChar* Chars() const { return FChars; }

private:
    const QChar* FChars = nullptr;
    QString FCopy;
};

TZORCompareResult FromCstr(int answer, bool wide) {
    switch (answer) {
        case kv::rt::CSTR_LESS_THAN:
            return cmprLower;
        case kv::rt::CSTR_EQUAL:
            return cmprEqual;
        case kv::rt::CSTR_GREATER_THAN:
            return cmprGreater;
        default:
            if (wide)
                throw EZORException(30046,
                                    QStringLiteral("Unicode is not supported by this version of the system"));
            throw EZORException(30045, QStringLiteral("Unknown return code: %d"), {answer});
    }
}

// Both values must already have type t. A partial of zero or more limits text to that many
// characters; the numeric and date types ignore it along with caseInsensitive. localeId is used
// for the single-byte branch, while wide text takes the engine's default locale.
TZORCompareResult CompareSameType(const void* a, const void* b, TZORBaseFieldType t, qint32 partial,
                                  bool caseInsensitive, TZORLocaleId localeId) {
    const quint32 flags = kv::rt::SORT_STRINGSORT | (caseInsensitive ? kv::rt::NORM_IGNORECASE : 0);
    switch (t) {
        case bftChar:
        case bftVarchar:
        case bftBytes: {
            const auto* x = static_cast<const char*>(a);
            const auto* y = static_cast<const char*>(b);
            const kv::rt::LCID locale = localeId == ZORUserDefaultLocale ? ZORDefaultLocale() : localeId;
            // Without a partial length the comparison reads each text to its terminator itself, and
            // mostly decides long before it.
            const qsizetype lengthX = partial < 0 ? -1 : ComparedLength(x, partial);
            const qsizetype lengthY = partial < 0 ? -1 : ComparedLength(y, partial);
            return FromCstr(kv::rt::CompareStringA(locale, flags, x, lengthX, y, lengthY), false);
        }
        case bftWideChar:
        case bftWideVarchar: {
            const qsizetype lengthA = ComparedWideLength(a, partial);
            const qsizetype lengthB = ComparedWideLength(b, partial);
            const TAlignedWideText x(a, lengthA), y(b, lengthB);
            return FromCstr(
                kv::rt::CompareStringW(ZORDefaultLocale(), flags, x.Chars(), lengthA, y.Chars(), lengthB), true);
        }
        case bftSignedInt8:
        case bftSignedInt16:
        case bftSignedInt32:
        case bftSignedInt64:
        case bftUnsignedInt8:
        case bftUnsignedInt16:
        case bftUnsignedInt32:
            // Loaded as qint64, so a bftUnsignedInt32 above 2147483647 still sorts above the small
            // ones.
            return Three(LoadInteger(a, t), LoadInteger(b, t));
        case bftDate:
        case bftTime:
            // The no-date value is the smallest qint32, so it sorts before real dates.
            return Three(Load<qint32>(a), Load<qint32>(b));
        case bftSingle:
        case bftDouble:
        case bftExtended:
        case bftCurrency:
            // NaN is neither less nor greater: equal.
            return Three(LoadFloat(a, t == bftCurrency ? bftDouble : t),
                         LoadFloat(b, t == bftCurrency ? bftDouble : t));
        case bftDateTime: {
            const TZORDateTime x = Load<TZORDateTime>(a), y = Load<TZORDateTime>(b);
            const TZORCompareResult r = Three(x.Date, y.Date);
            return r != cmprEqual ? r : Three(x.Time, y.Time);
        }
        case bftLogical:
            // Both sides are reduced to true or false first, so 1 and 0xFFFF are equal; false
            // sorts below true.
            return Three(Load<quint16>(a) != 0, Load<quint16>(b) != 0);
        default:
            throw EZORException(30047, QStringLiteral("Unknown DataType: '%s'"), {BftToStr(t)});
    }
}

// Frees a temporary conversion on every exit path.
struct ConversionBuffer {
    // Stays null when the side needed no cast, so the caller's own buffer is not freed.
    void* p = nullptr;
    ~ConversionBuffer() {
        if (p) MemoryManager().FreeAndNillMem(p);
    }
};

}  // namespace

TZORCompareResult CompareValueBuffers(const void* Buffer1, const void* Buffer2, TZORBaseFieldType Type1,
                                      TZORBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                      qint32 PartialCompareLength, bool CaseInsensitive,
                                      TZORLocaleId LocaleId) {
    // Nulls are answered before the types are looked at, so a null beside an incompatible type
    // does not raise.
    if (IsNull1 || IsNull2) {
        if (IsNull1 && IsNull2) return cmprBothNull;
        return IsNull1 ? cmprLeftNull : cmprRightNull;
    }
    TZORBaseFieldType type = Type1;
    ConversionBuffer t1, t2;
    const void* a = Buffer1;
    const void* b = Buffer2;
    // Two character large objects of the same type also take this way, because CompareSameType has
    // no case for them; the table turns them into bftChar or bftWideChar.
    if (Type1 != Type2 || Type1 == bftClob || Type1 == bftWideClob) {
        // Date types win over text here, so a text against a date is parsed as a date. Numbers
        // lose to text: integer 10 against the bftVarchar 9 is compared as text, and 10 comes out
        // lower.
        type = GetCommonDataType(Type1, Type2, true);
        if (type == bftUnknown)
            throw EZORException(30044, QStringLiteral("Cannot compare Incompatible DataTypes: '%s' and '%s'"),
                                {BftToStr(Type1), BftToStr(Type2)});
        if (!a || !b) throw EZORException(30140, QStringLiteral("Value is Null"));
        // Integers and floats met as doubles: each becomes the double its cast would give, here
        // without a buffer for the cast.
        const auto asDouble = [](const void* Value, TZORBaseFieldType Type, double& Result) {
            if (Type == bftSingle || Type == bftDouble) {
                Result = double(LoadFloat(Value, Type));
                return true;
            }
            if (!IsIntegerFieldType(Type)) return false;
            // Going through long double follows the path of the cast, which loads the integer and
            // hands it to PutFloat, so large integers round the same way.
            Result = double(static_cast<long double>(LoadInteger(Value, Type)));
            return true;
        };
        double x = 0, y = 0;
        // When asDouble refuses one side, whatever it stored for the other is dropped and the
        // casts below do the work.
        if (type == bftDouble && asDouble(a, Type1, x) && asDouble(b, Type2, y)) return Three(x, y);
        // Storing the pointer in t1 as well as in a ties the new buffer to its owner at once, so a
        // failure of the second cast still frees it. The size is passed as unknown, so text
        // sources must be terminated.
        if (Type1 != type) a = t1.p = CastToNewBuffer(Buffer1, -1, Type1, type);
        if (Type2 != type) b = t2.p = CastToNewBuffer(Buffer2, -1, Type2, type);
    }
    if (!a || !b) throw EZORException(30140, QStringLiteral("Value is Null"));
    return CompareSameType(a, b, type, PartialCompareLength, CaseInsensitive, LocaleId);
}

// Folds the six answers into the sign a sort needs: nulls come before values, and two nulls count
// as equal, the same rule as NullsFirst.
int CompareValueBuffersForOrder(const void* Buffer1, const void* Buffer2, TZORBaseFieldType Type1,
                                TZORBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                qint32 PartialCompareLength, bool CaseInsensitive, TZORLocaleId LocaleId) {
    switch (CompareValueBuffers(Buffer1, Buffer2, Type1, Type2, IsNull1, IsNull2, PartialCompareLength,
                                CaseInsensitive, LocaleId)) {
        case cmprLower:
        case cmprLeftNull:
            return -1;
        case cmprGreater:
        case cmprRightNull:
            return 1;
        default:
            return 0;
    }
}
