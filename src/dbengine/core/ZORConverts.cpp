/*
 * Converts between the engine's type systems and value formats. One table ties SQL names, advanced
 * types, base types and data set types together; the lookups return its first matching row, and
 * the conversion and naming functions are thin wrappers over them. The rest is stateless: storage
 * sizes, dates and times as integers, LIKE matching, chunked stream copies, ISO text parsing and
 * code page or case conversion. Single-byte LIKE is converted to wide text and handed to the wide
 * version, and the ISO parsers share one digit reader that carries the position along.
 */
#include "dbengine/core/ZORConverts.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/StringCompare.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

// Lookups scan this table from the top and take the first matching row, so its order decides
// which name and which type wins where several rows match.
constexpr TZORFieldTypeRow TypeTable[ZORFieldTypeRowCount] = {
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftVarchar, ftString},
    {"VARCHAR", aftString, bftVarchar, ftString},
    {"VARCHAR2", aftString, bftVarchar, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, ftFloat},
    {"FLOAT", aftDouble, bftDouble, ftBCD},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftDouble, bftDouble, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, ftOraBlob},
    {"BLOB", aftBlob, bftBlob, ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftClob, ftMemo},
    {"CLOB", aftMemo, bftClob, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, ftWideMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, ftWideMemo},
    {"GUID", aftGuid, bftChar, ftGuid},
};

// The first row of each advanced type, found by the type itself: opening a data set asks for
// every field's, and the engine for every value it converts.
struct TRowsByAdvanced {
    // Indexed directly by the enum value, which must therefore stay below 256. The braces null the
    // array, and a type without a row keeps that null, which the callers test.
    std::array<const TZORFieldTypeRow*, 256> Rows{};
    TRowsByAdvanced() {
        // From the bottom up, so that the first row of a type is the one left.
        for (int i = ZORFieldTypeRowCount - 1; i >= 0; --i) Rows[TypeTable[i].AdvancedType] = &TypeTable[i];
    }
};

// The index is built once, on the first call, and is read-only afterwards. For aftDouble it holds
// the first FLOAT row, not the ftBCD or DOUBLE row further down.
const TZORFieldTypeRow* FirstRowByAdvanced(TZORAdvancedFieldType t) {
    static const TRowsByAdvanced byAdvanced;
    return byAdvanced.Rows[t];
}

// Several data set types can share one engine type: ftFloat and ftBCD both end at aftDouble. Null
// means that the table has no row for the type.
const TZORFieldTypeRow* FirstRowByDataSetType(TFieldType t) {
    for (const auto& row : TypeTable)
        if (row.DataSetType == t) return &row;
    return nullptr;
}

// Here the table order matters most, since many advanced types share a base type. bftSignedInt32
// finds INTEGER before AUTOINC, and bftBlob finds BLOB before GRAPHIC. Moving rows changes these
// answers.
const TZORFieldTypeRow* FirstRowByBase(TZORBaseFieldType t) {
    for (const auto& row : TypeTable)
        if (row.BaseType == t) return &row;
    return nullptr;
}

}  // namespace

// The index is not checked; it must lie between 0 and ZORFieldTypeRowCount - 1.
const TZORFieldTypeRow& ZORFieldTypeRow(int Index) {
    return TypeTable[Index];
}

TZORBaseFieldType AdvancedFieldTypeToBaseFieldType(TZORAdvancedFieldType Type) {
    const auto* row = FirstRowByAdvanced(Type);
    return row ? row->BaseType : bftUnknown;
}

// Not the inverse of AdvancedFieldTypeToBaseFieldType, because the base type keeps less. aftGuid
// goes to bftChar and comes back as aftChar; aftTimeStamp goes to bftDateTime and comes back as
// aftDateTime.
TZORAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TZORBaseFieldType Type) {
    const auto* row = FirstRowByBase(Type);
    return row ? row->AdvancedType : aftUnknown;
}

// Unlike the other type conversions here, which answer with an unknown type, this one throws when
// no row matches, so a field of an unsupported type is stopped at once.
TZORAdvancedFieldType FieldTypeToZORAdvFieldType(TFieldType Type) {
    const auto* row = FirstRowByDataSetType(Type);
    if (!row)
        throw EZORException(30289, QStringLiteral("Unknown DataType: '%s'"), {QString::number(int(Type))});
    return row->AdvancedType;
}

// Small and unsigned types go to a wider data set type that holds their range: aftByte becomes
// ftWord and aftCardinal becomes ftLargeint. Converting back therefore gives aftWord and
// aftLargeint, not the type started from.
TFieldType ZORAdvFieldTypeToFieldType(TZORAdvancedFieldType Type) {
    const auto* row = FirstRowByAdvanced(Type);
    return row ? row->DataSetType : ftUnknown;
}

QString AftToStr(TZORAdvancedFieldType Type) {
    const auto* row = FirstRowByAdvanced(Type);
    return row ? QString::fromLatin1(row->Name) : QStringLiteral("Unknown");
}

// Gives the name of the first row with this base type, which need not be the name the field was
// declared with: bftVarchar reads STRING and bftClob reads MEMO.
QString BftToStr(TZORBaseFieldType Type) {
    const auto* row = FirstRowByBase(Type);
    return row ? QString::fromLatin1(row->Name) : QStringLiteral("Unknown");
}

// ---- predicates -------------------------------------------------------------------------------

bool IsStringFieldType(TZORBaseFieldType Type) {
    return Type == bftChar || Type == bftWideChar || Type == bftVarchar || Type == bftWideVarchar;
}
bool IsStringFieldType(TZORAdvancedFieldType Type) {
    // aftGuid counts as a string because the table stores it as bftChar, which keeps this overload
    // in step with the one for base types.
    return Type == aftChar || Type == aftString || Type == aftWideChar || Type == aftWideString ||
           Type == aftGuid;
}
bool IsWideStringFieldType(TZORBaseFieldType Type) {
    return Type == bftWideChar || Type == bftWideVarchar;
}
bool IsWideStringFieldType(TZORAdvancedFieldType Type) {
    return Type == aftWideChar || Type == aftWideString;
}
bool IsBLOBFieldType(TZORBaseFieldType Type) {
    return Type == bftBlob || Type == bftClob || Type == bftWideClob;
}
bool IsBytesFieldType(TZORAdvancedFieldType Type) {
    return Type == aftBytes || Type == aftVarBytes;
}
bool IsAutoincFieldType(TZORAdvancedFieldType Type) {
    // A range test that depends on the enum order: the auto-increment types must stay together
    // between these two values, with no other type among them.
    return Type >= aftAutoInc && Type <= aftAutoIncCardinal;
}
bool IsNumericFieldType(TZORBaseFieldType Type) {
    // Also depends on the enum order, from bftSignedInt8 to bftExtended. Currency is named
    // separately.
    return (Type >= bftSignedInt8 && Type <= bftExtended) || Type == bftCurrency;
}
bool IsDateTimeFieldType(TZORBaseFieldType Type) {
    return Type == bftDate || Type == bftTime || Type == bftDateTime;
}
bool IsSizebleFieldType(TZORAdvancedFieldType Type) {
    // aftGuid is left out, although IsStringFieldType accepts it.
    return Type == aftChar || Type == aftString || Type == aftWideChar || Type == aftWideString ||
           Type == aftBytes || Type == aftVarBytes;
}
bool IsConvertableFieldType(TZORAdvancedFieldType Type) {
    // The range covers the types declared from aftChar to aftTimeStamp, so a type added between
    // them is accepted without any change here. Of the large-object types only the three memo
    // types are named.
    return (Type >= aftChar && Type <= aftTimeStamp) || Type == aftMemo || Type == aftFormattedMemo ||
           Type == aftWideMemo;
}

// Zero means that the type has no fixed size here, and GetDataSizeInMemory relies on that to go on
// to its own cases. bftExtended is among the types that give zero. A date-time takes 8 bytes, as
// much as a date and a time together.
qint32 GetFixedDataSize(TZORBaseFieldType Type) {
    switch (Type) {
        case bftSignedInt8:
        case bftUnsignedInt8:
            return 1;
        case bftSignedInt16:
        case bftUnsignedInt16:
        case bftLogical:
            return 2;
        case bftSignedInt32:
        case bftUnsignedInt32:
        case bftSingle:
        case bftDate:
        case bftTime:
            return 4;
        case bftSignedInt64:
        case bftDouble:
        case bftDateTime:
        case bftCurrency:
            return 8;
        default:
            return 0;
    }
}

// Size counts characters for the wide types and bytes for the others, and one more unit is added:
// a Size of 20 gives 21 for bftVarchar and 42 for bftWideVarchar. Size is ignored for fixed-size
// types and for those that take 10 bytes. A type outside all the cases raises an error.
qint32 GetDataSizeInMemory(TZORBaseFieldType Type, qint32 Size) {
    if (const qint32 fixed = GetFixedDataSize(Type); fixed > 0) return fixed;
    switch (Type) {
        case bftChar:
        case bftVarchar:
        case bftBytes:
        case bftVarBytes:
            return Size + 1;
        case bftWideChar:
        case bftWideVarchar:
            return (Size + 1) * 2;
        case bftExtended:
        case bftBlob:
        case bftClob:
        case bftWideClob:
            return 10;
        default:
            throw EZORException(30050, QStringLiteral("Unknown DataType: '%s'"), {BftToStr(Type)});
    }
}

// ---- dates and times --------------------------------------------------------------------------

qint32 DateToZORDate(TZORPlatformDateTime Value) {
    // Cuts towards zero, as modf does in TimeToZORTime, so that both halves of a date-time carry
    // the same sign and add up again. A Value of -1.25 splits into day -1 and a time of minus a
    // quarter day.
    return qint32(std::trunc(Value)) + kv::rt::DateDelta;
}

TZORPlatformDateTime ZORDateToDate(qint32 Value) {
    // Widened to 64 bits before the subtraction, so that a very small stored date cannot overflow.
    return double(qint64(Value) - kv::rt::DateDelta);
}

// Drops the day and gives the rest in milliseconds: 1.5 becomes 43200000, which is noon.
qint32 TimeToZORTime(TZORPlatformDateTime Value) {
    double whole;
    const double fraction = std::modf(Value, &whole);
    // nearbyint in the default rounding mode takes halves to the even neighbour.
    return qint32(std::nearbyint(fraction * kv::rt::MSecsPerDay));
}

TZORPlatformDateTime ZORTimeToTime(qint32 Value) {
    double whole;
    // Whole days are dropped, so the result stays below one day in size: 129600000 milliseconds
    // are 1.5 days and give 0.5.
    return std::modf(double(Value) / kv::rt::MSecsPerDay, &whole);
}

TZORDateTime DateTimeToZORDateTime(TZORPlatformDateTime Value) {
    TZORDateTime r;
    r.Date = DateToZORDate(Value);
    r.Time = TimeToZORTime(Value);
    return r;
}

TZORPlatformDateTime ZORDateTimeToDateTime(const TZORDateTime& Value) {
    return ZORDateToDate(Value.Date) + ZORTimeToTime(Value.Time);
}

// Reads one run of digits and succeeds only if it is exactly DigitCount long. Position moves on
// even on failure, while Value is set only on success. In "2024-03-05", asking for 4 digits from
// position 1 gives 2024 and leaves Position at 6, the first digit of the month. The separator
// itself is not examined. Starting past the end finds no digits.
bool ExtractNumericPart(const QString& Text, int DigitCount, int& Value, int& Position) {
    // Position is 1-based, as the callers count.
    int i = Position - 1;
    const int start = i;
    qint64 number = 0;
    while (i < Text.size() && Text[i] >= u'0' && Text[i] <= u'9') {
        // Digits after the tenth are counted but not added, so a long run cannot overflow the
        // number and still fails the length test below.
        if (i - start < 10) number = number * 10 + (Text[i].unicode() - u'0');
        ++i;
    }
    const int digits = i - start;
    Position = i + 2;  // one past the character that stopped the run: exactly one separator
    if (digits != DigitCount) return false;
    Value = int(number);
    return true;
}

// ---- LIKE -------------------------------------------------------------------------------------

namespace {

// Percent stands for a run of characters, Any for exactly one, Literal for one given character,
// and Never for something no text can match. Only Literal uses the ch field.
enum class TokKind : quint8 { Percent, Any, Literal, Never };
struct Tok {
    TokKind kind;
    char16_t ch;
};

// Resolves the escapes once, so that the matcher need not know about them. With '!' as escape,
// "a!%_" becomes the literals 'a' and '%' followed by Any. The pattern must end with a zero
// character.
template <class Ch>
std::vector<Tok> Tokenize(const Ch* p, bool useEscape, Ch escape) {
    std::vector<Tok> toks;
    for (; *p; ++p) {
        // The wildcards are tested before the escape character, so an escape character that is
        // itself '%' or '_' stays a wildcard.
        if (*p == Ch('%')) {
            toks.push_back({TokKind::Percent, 0});
        } else if (*p == Ch('_')) {
            toks.push_back({TokKind::Any, 0});
        } else if (useEscape && *p == escape) {
            if (!p[1]) {
                // An escape at the very end compares with the terminator, which no text character equals.
                toks.push_back({TokKind::Never, 0});
                break;
            }
            ++p;
            // The cast through the unsigned type keeps a character above 127 from being
            // sign-extended when Ch is a signed char.
            toks.push_back({TokKind::Literal, char16_t(std::make_unsigned_t<Ch>(*p))});
        } else {
            toks.push_back({TokKind::Literal, char16_t(std::make_unsigned_t<Ch>(*p))});
        }
    }
    return toks;
}

// Matching follows the engine's recursive rule: a pattern that is exactly one '%' matches what is
// left; at the end of the text only the end of the pattern matches; '%' skips 0 .. (left - 1)
// characters, never the whole rest. Instead of trying every skip recursively (exponential on
// patterns with many '%'), the match of every (text position, pattern position) pair is computed
// once, pattern position by pattern position from the end: O(text × pattern) time, O(text) memory.
template <class Eq>
bool MatchTokens(const std::vector<char16_t>& t, const std::vector<Tok>& toks, Eq eq) {
    const size_t n = t.size(), m = toks.size();
    bool hasPercent = false;
    for (const Tok& k : toks) hasPercent |= k.kind == TokKind::Percent;
    // Without a '%' each token takes exactly one character, so the lengths must be equal and one
    // pass decides without the two rows below.
    if (!hasPercent) {
        if (m != n) return false;
        for (size_t j = 0; j < m; ++j) {
            if (toks[j].kind == TokKind::Never) return false;
            if (toks[j].kind == TokKind::Literal && !eq(t[j], toks[j].ch)) return false;
        }
        return true;
    }
    // next[i] tells whether the text from i on matches the tokens after the current one; cur is
    // the same with the current token included. For "ab" and "%b", the literal 'b' gives 0,1,0 and
    // the '%' then gives 1,1,0, so the match succeeds.
    std::vector<char> next(n + 1, 0), cur(n + 1, 0);
    next[n] = 1;  // pattern exhausted: only the text end matches
    for (size_t jj = m; jj-- > 0;) {
        const Tok& k = toks[jj];
        // Only the last '%' accepts an empty rest. That is why "%" matches an empty text and "%%"
        // does not.
        if (k.kind == TokKind::Percent && jj == m - 1) {
            std::fill(cur.begin(), cur.end(), 1);
        } else {
            // After the swap cur still holds values from an earlier token, so the entry for the
            // text end must be cleared; the loops below fill only 0 to n - 1.
            cur[n] = 0;
            switch (k.kind) {
                case TokKind::Percent: {
                    char any = 0;
                    // Going backwards, the running OR collects next[i] to next[n - 1] in a single
                    // pass. next[n] is left out because this '%' may not skip the whole rest.
                    for (size_t i = n; i-- > 0;) {
                        any |= next[i];
                        cur[i] = any;
                    }
                    break;
                }
                case TokKind::Any:
                    for (size_t i = 0; i < n; ++i) cur[i] = next[i + 1];
                    break;
                case TokKind::Literal:
                    for (size_t i = 0; i < n; ++i) cur[i] = next[i + 1] && eq(t[i], k.ch);
                    break;
                case TokKind::Never:
                    std::fill(cur.begin(), cur.end(), 0);
                    break;
            }
        }
        std::swap(cur, next);
    }
    // The last swap put the row of the first token into next, so entry 0 stands for the whole text
    // against the whole pattern.
    return next[0];
}

// Compares single UTF-16 units by simple case folding, so one character never equals a sequence of
// several.
bool WideCharsEqual(char16_t a, char16_t b, bool caseInsensitive) {
    if (a == b) return true;
    return caseInsensitive && QChar(a).toCaseFolded() == QChar(b).toCaseFolded();
}

}  // namespace

// Both strings must be zero-terminated and not null. Matching works on UTF-16 units, so a
// character stored as a surrogate pair needs two '_' to match.
bool IsWideStrMatchPattern(const char16_t* Text, const char16_t* Pattern, bool UseEscape, char16_t EscapeChar,
                           bool CaseInsensitive) {
    std::vector<char16_t> t;
    for (const char16_t* p = Text; *p; ++p) t.push_back(*p);
    const auto toks = Tokenize<char16_t>(Pattern, UseEscape, EscapeChar);
    return MatchTokens(
        t, toks, [CaseInsensitive](char16_t a, char16_t b) { return WideCharsEqual(a, b, CaseInsensitive); });
}

bool IsStrMatchPattern(const char* Text, const char* Pattern, bool UseEscape, char EscapeChar,
                       bool CaseInsensitive) {
    // Both sides go through the code page, so that single-byte and wide matching agree.
    const QString text = ZORAnsiToWide(QByteArray(Text));
    const QString pattern = ZORAnsiToWide(QByteArray(Pattern));
    const QString escape = ZORAnsiToWide(QByteArray(1, EscapeChar));
    // The casts point into text and pattern, which must therefore stay alive as locals until the
    // call returns. An EscapeChar of zero turns escaping off whatever UseEscape says, and the
    // isEmpty test guards the access to the first converted character.
    return IsWideStrMatchPattern(
        reinterpret_cast<const char16_t*>(text.utf16()), reinterpret_cast<const char16_t*>(pattern.utf16()),
        UseEscape && EscapeChar != 0, escape.isEmpty() ? u'\0' : escape[0].unicode(), CaseInsensitive);
}

// ---- streams ----------------------------------------------------------------------------------

qint64 StreamCopyFrom(TZORStream* Source, TZORStream* Dest, qint64 Count) {
    // A Count of zero or less copies nothing. Otherwise the data moves in pieces of at most 1 MiB:
    // 2621440 bytes go as 1048576, 1048576 and 524288. The loop checks no results, so a failed
    // read or write has to leave through an exception from the helpers, which get different error
    // codes.
    if (Count <= 0) return 0;
    constexpr qint64 Chunk = 1048576;
    std::vector<char> buffer(size_t(qMin(Count, Chunk)));
    qint64 left = Count;
    while (left > 0) {
        const qint64 n = qMin(left, Chunk);
        LoadDataFromStream(buffer.data(), n, Source, 10148);
        SaveDataToStream(buffer.data(), n, Dest, 10149);
        left -= n;
    }
    return Count;
}

// ---- ISO texts --------------------------------------------------------------------------------

// The calendar check is the platform encoder's; what it refuses is raised as the engine's Code.
template <class F>
TZORPlatformDateTime EncodeOrRaise(int Code, F Encode) {
    try {
        return Encode();
    } catch (const std::exception&) {
        // This call must not return, since the handler has no value to give back. Exceptions not
        // derived from std::exception pass through unchanged.
        ZORRaiseAsEngineError(Code);
    }
}

// Separates two kinds of bad input. A wrong layout such as "2024-2-30" returns false, while
// "2024-02-30" has the right digit counts and raises 30056, because no such day exists. Value is
// left alone in both cases.
bool ISODateStrToDate(const QString& Text, TZORPlatformDateTime& Value) {
    int pos = 1, y = 0, m = 0, d = 0;
    // The parts must be read in this order, each starting where the one before left pos; || stops
    // at the first failure. After "2024-03-05" pos is 12, beyond the 10 characters, so nothing is
    // left over.
    if (!ExtractNumericPart(Text, 4, y, pos) || !ExtractNumericPart(Text, 2, m, pos) ||
        !ExtractNumericPart(Text, 2, d, pos) || pos <= Text.size())
        return false;
    Value = EncodeOrRaise(30056, [&] { return kv::rt::EncodeDate(y, m, d); });
    return true;
}

// Seconds are required and fractions are refused: "12:30" finds no third part, and "12:30:45.5"
// leaves text behind, so both return false. An hour, minute or second that the encoder refuses
// raises 30057.
bool ISOTimeStrToTime(const QString& Text, TZORPlatformDateTime& Value) {
    int pos = 1, h = 0, n = 0, s = 0;
    if (!ExtractNumericPart(Text, 2, h, pos) || !ExtractNumericPart(Text, 2, n, pos) ||
        !ExtractNumericPart(Text, 2, s, pos) || pos <= Text.size())
        return false;
    Value = EncodeOrRaise(30057, [&] { return kv::rt::EncodeTime(h, n, s, 0); });
    return true;
}

// Because any single non-digit separates two parts, both a space and a 'T' between date and time
// are accepted. Values that the encoder refuses raise 30049.
bool ISOTimeStampStrToDateTime(const QString& Text, TZORPlatformDateTime& Value) {
    int pos = 1, y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
    if (!ExtractNumericPart(Text, 4, y, pos) || !ExtractNumericPart(Text, 2, m, pos) ||
        !ExtractNumericPart(Text, 2, d, pos) || !ExtractNumericPart(Text, 2, h, pos) ||
        !ExtractNumericPart(Text, 2, n, pos) || !ExtractNumericPart(Text, 2, s, pos) || pos <= Text.size())
        return false;
    Value = EncodeOrRaise(30049, [&] { return kv::rt::EncodeDateTime(y, m, d, h, n, s, 0); });
    return true;
}

// ---- code page and case -----------------------------------------------------------------------

QString ZORAnsiToWide(const QByteArray& Text) {
    return kv::rt::AnsiToString(Text);
}
QByteArray ZORWideToAnsi(const QString& Text) {
    return kv::rt::StringToAnsi(Text);
}

QString WideUpperCase(const QString& Text) {
    // The platform layer does this mapping, while LIKE folds case through QChar; a change to one
    // does not reach the other.
    return kv::rt::WideUpperCase(Text);
}
QString WideLowerCase(const QString& Text) {
    return kv::rt::WideLowerCase(Text);
}
