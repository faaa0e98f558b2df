/*
 * Tests how the engine converts values: which common type two operands meet in, what a cast from
 * one base type to another yields, and how two buffers of equal or different types compare. The
 * expected common types are parsed from a text table and held against GetCommonDataType. Casts and
 * comparisons start from a Buf, which pairs raw bytes with a base type, and go through small
 * helpers that turn a raised EZORException into its native code, so that errors can be asserted
 * like values. The format settings and the default locale are shared by the whole process, so a
 * test that changes them resets them before it ends.
 */
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORLocale.h"
#include "dbengine/core/ZORMemory.h"
#include "platform/runtime/DateTime.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <cstring>
#include <limits>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace converts_test {

namespace {

// The common-type table as the engine documents it: rows are the left operand.
const char* const CommonTypeText = R"(
| **Ch** | Ch | WCh | VCh | WVCh | Ch | Ch | Ch | Ch | Ch | Ch | Ch | Ch | Ch | Ch | Ch | Ch | Ch | Ch | WCh | Ch | Ch |
| **WCh** | WCh | WCh | WCh | WVCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh | WCh |
| **VCh** | VCh | WCh | VCh | WVCh | VCh | VCh | VCh | VCh | VCh | VCh | VCh | VCh | VCh | VCh | VCh | VCh | VCh | VCh | WVCh | VCh | VCh |
| **WVCh** | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh | WVCh |
| **I8** | Ch | WCh | VCh | WVCh | I8 | I16 | I32 | I64 | I16 | U16 | U32 | Sgl | Dbl | Ext | Dt | Tm | DtTm | - | - | I8 | Cur |
| **I16** | Ch | WCh | VCh | WVCh | I16 | I16 | I32 | I64 | I16 | U16 | U32 | Sgl | Dbl | Ext | Dt | Tm | DtTm | - | - | I16 | Cur |
| **I32** | Ch | WCh | VCh | WVCh | I32 | I32 | I32 | I64 | I32 | I32 | I64 | Sgl | Dbl | Ext | Dt | Tm | DtTm | - | - | I32 | Cur |
| **I64** | Ch | WCh | VCh | WVCh | I64 | I64 | I64 | I64 | I64 | I64 | I64 | Sgl | Dbl | Ext | Dt | Tm | DtTm | - | - | I64 | Cur |
| **U8** | Ch | WCh | VCh | WVCh | I16 | I16 | I32 | I64 | U8 | U16 | U32 | Sgl | Dbl | Ext | Dt | Tm | DtTm | - | - | U8 | Cur |
| **U16** | Ch | WCh | VCh | WVCh | I32 | I32 | I32 | I64 | U16 | U16 | U32 | Sgl | Dbl | Ext | Dt | Tm | DtTm | - | - | U16 | Cur |
| **U32** | Ch | WCh | VCh | WVCh | I64 | I64 | I64 | I64 | U32 | U32 | U32 | Sgl | Dbl | Ext | Dt | Tm | DtTm | - | - | U32 | Cur |
| **Sgl** | Ch | WCh | VCh | WVCh | Sgl | Sgl | Sgl | Sgl | Sgl | Sgl | Sgl | Sgl | Dbl | Ext | Dt | Tm | DtTm | - | - | Sgl | Cur |
| **Dbl** | Ch | WCh | VCh | WVCh | Dbl | Dbl | Dbl | Dbl | Dbl | Dbl | Dbl | Dbl | Dbl | Ext | Dt | Tm | DtTm | - | - | Dbl | Cur |
| **Ext** | Ch | WCh | VCh | WVCh | Ext | Ext | Ext | Ext | Ext | Ext | Ext | Ext | Ext | Ext | Dt | Tm | DtTm | - | - | Ext | Cur |
| **Dt** | Ch | WCh | VCh | WVCh | Dt | Dt | Dt | Dt | Dt | Dt | Dt | Dt | Dt | Dt | Dt | DtTm | DtTm | - | - | - | - |
| **Tm** | Ch | WCh | VCh | WVCh | Tm | Tm | Tm | Tm | Tm | Tm | Tm | Tm | Tm | Tm | DtTm | Tm | DtTm | - | - | - | - |
| **DtTm** | Ch | WCh | VCh | WVCh | DtTm | DtTm | DtTm | DtTm | DtTm | DtTm | DtTm | DtTm | DtTm | DtTm | DtTm | DtTm | DtTm | - | - | - | - |
| **Clob** | Ch | WCh | VCh | WVCh | - | - | - | - | - | - | - | - | - | - | - | - | - | Ch | WCh | - | - |
| **WClob** | WCh | WCh | WVCh | WVCh | - | - | - | - | - | - | - | - | - | - | - | - | - | WCh | WCh | - | - |
| **Log** | Ch | WCh | VCh | WVCh | I8 | I16 | I32 | I64 | U8 | U16 | U32 | Sgl | Dbl | Ext | - | - | - | - | - | Log | - |
| **Cur** | Ch | WCh | VCh | WVCh | Cur | Cur | Cur | Cur | Cur | Cur | Cur | Sgl | Dbl | Ext | - | - | - | - | - | - | Cur |
)";

// Looks the abbreviation up with at(), which throws on a spelling that is not in the map. A typo
// in the table therefore stops the test instead of passing as bftUnknown, which has its own
// spelling, the dash.
TZORBaseFieldType Abbrev(const QString& s) {
    static const std::map<QString, TZORBaseFieldType> names = {
        {"Ch", bftChar},           {"WCh", bftWideChar},      {"VCh", bftVarchar},
        {"WVCh", bftWideVarchar},  {"I8", bftSignedInt8},     {"I16", bftSignedInt16},
        {"I32", bftSignedInt32},   {"I64", bftSignedInt64},   {"U8", bftUnsignedInt8},
        {"U16", bftUnsignedInt16}, {"U32", bftUnsignedInt32}, {"Sgl", bftSingle},
        {"Dbl", bftDouble},        {"Ext", bftExtended},      {"Dt", bftDate},
        {"Tm", bftTime},           {"DtTm", bftDateTime},     {"Clob", bftClob},
        {"WClob", bftWideClob},    {"Log", bftLogical},       {"Cur", bftCurrency},
        {"-", bftUnknown}};
    return names.at(s);
}

// One cell of the table. Left and right are not interchangeable: I8 with U16 gives U16, while U16
// with I8 gives I32.
struct CommonCase {
    TZORBaseFieldType left, right, result;
};

// Turns the table into one case per cell, with the row heading as the left operand and the column
// as the right one. The columns have no heading row in the text, so the list below must keep the
// order of the cells. For example, the fifth result in the U16 row is I32 and belongs to
// columns[4], which is I8.
std::vector<CommonCase> ParseCommonTable() {
    const QStringList columns =
        QStringLiteral("Ch WCh VCh WVCh I8 I16 I32 I64 U8 U16 U32 Sgl Dbl Ext Dt Tm DtTm Clob WClob Log Cur")
            .split(u' ');
    std::vector<CommonCase> cases;
    for (const QString& line : QString::fromLatin1(CommonTypeText).split(u'\n', Qt::SkipEmptyParts)) {
        // Each row starts and ends with a bar. Skipping the empty parts drops what lies outside
        // them, so cells[0] is the row heading and the results start at index 1.
        QStringList cells = line.split(u'|', Qt::SkipEmptyParts);
        for (QString& c : cells) c = c.trimmed().remove(u'*');
        // One heading and 21 results. This is an EXPECT because the ASSERT macros return without a
        // value and cannot be used in a function that returns one.
        EXPECT_EQ(cells.size(), 22) << line.toStdString();
        for (int i = 1; i < cells.size(); ++i)
            cases.push_back({Abbrev(cells[0]), Abbrev(columns[i - 1]), Abbrev(cells[i])});
    }
    return cases;
}

TEST(CommonTypeTest, FullTable) {
    const auto cases = ParseCommonTable();
    // Guards the loop below, which would pass without checking anything if the table parsed to no
    // cases.
    ASSERT_EQ(cases.size(), 21u * 21u);
    for (const auto& c : cases)
        EXPECT_EQ(GetCommonDataType(c.left, c.right, false), c.result)
            << BftToStr(c.left).toStdString() << " with " << BftToStr(c.right).toStdString();
}

// Takes the plain table as the starting point and overrides just the pairs of a text with a date
// or time type, where the date or time side has to win from either position. Varchar with Date
// goes from Varchar to Date; a cell such as I32 with Dt must stay as it is.
TEST(CommonTypeTest, PreferDateTimeChangesOnlyTextWithDates) {
    for (const auto& c : ParseCommonTable()) {
        TZORBaseFieldType expected = c.result;
        if (IsStringFieldType(c.left) && IsDateTimeFieldType(c.right)) expected = c.right;
        if (IsDateTimeFieldType(c.left) && IsStringFieldType(c.right)) expected = c.left;
        EXPECT_EQ(GetCommonDataType(c.left, c.right, true), expected)
            << BftToStr(c.left).toStdString() << " with " << BftToStr(c.right).toStdString();
    }
}

// Runs each of these types against the full range of base types, in both operand positions and
// with both settings of the preference, because the lookup is not symmetric and a gap could show
// on one side alone.
TEST(CommonTypeTest, TypesOutsideTheTableHaveNone) {
    for (TZORBaseFieldType odd : {bftUnknown, bftBlob, bftBytes, bftVarBytes, bftBFile})
        for (int t = 0; t < ZORBaseFieldTypeCount; ++t)
            for (bool prefer : {false, true}) {
                EXPECT_EQ(GetCommonDataType(odd, TZORBaseFieldType(t), prefer), bftUnknown);
                EXPECT_EQ(GetCommonDataType(TZORBaseFieldType(t), odd, prefer), bftUnknown);
            }
}

// Spells out cells in which swapping the operands changes the answer, so that a lookup with rows
// and columns exchanged fails here with readable names.
TEST(CommonTypeTest, AsymmetricCasesAndAdvancedForm) {
    EXPECT_EQ(GetCommonDataType(bftSignedInt8, bftUnsignedInt16, false), bftUnsignedInt16);
    EXPECT_EQ(GetCommonDataType(bftUnsignedInt16, bftSignedInt8, false), bftSignedInt32);
    EXPECT_EQ(GetCommonDataType(bftSingle, bftCurrency, false), bftCurrency);
    EXPECT_EQ(GetCommonDataType(bftCurrency, bftSingle, false), bftSingle);
    EXPECT_EQ(GetCommonDataType(bftVarchar, bftDate, false), bftVarchar);
    EXPECT_EQ(GetCommonDataType(bftVarchar, bftDate, true), bftDate);
    // The advanced form keeps an operand's own advanced type where its base type wins.
    struct {
        TZORAdvancedFieldType l, r, expected;
    } adv[] = {
        {aftAutoInc, aftSmallint, aftAutoInc},  // INTEGER base wins: the left keeps AUTOINC
        {aftSmallint, aftAutoInc, aftAutoInc},  // the right's base wins
        {aftWord, aftShortint, aftInteger},     // neither: first advanced type of SignedInt32
        {aftGuid, aftInteger, aftGuid},         // GUID is CHAR underneath
        {aftMemo, aftMemo, aftChar},            // two memos meet as CHAR
        {aftTimeStamp, aftString, aftString},  {aftTimeStamp, aftString, aftTimeStamp},
    };
    // The preference for dates is switched on for the last entry alone. The two final entries have
    // the same operands and differ just in that flag, so a new case must go in front of them.
    for (size_t i = 0; i < std::size(adv); ++i)
        EXPECT_EQ(GetCommonDataType(adv[i].l, adv[i].r, i == std::size(adv) - 1), adv[i].expected) << i;
}

// ---- casts --------------------------------------------------------------------------------------

// A value buffer in the engine's in-memory form.
struct Buf {
    QByteArray bytes;
    TZORBaseFieldType type;
    // The buffer gets exactly sizeof(T) bytes, so the argument must already have the C++ type of
    // the engine's form: quint16 for a logical, double for a currency, an int literal for a 32-bit
    // integer. Nothing compares T with the base type given.
    template <class T>
    static Buf Of(TZORBaseFieldType t, T v) {
        Buf b{QByteArray(sizeof(T), 0), t};
        std::memcpy(b.bytes.data(), &v, sizeof(T));
        return b;
    }
    // The terminator is added to the bytes themselves, because a cast called with size -1 has to
    // find the end of the text from it.
    static Buf Ansi(const QByteArray& s, TZORBaseFieldType t = bftVarchar) { return {s + '\0', t}; }
    // Copies one UTF-16 unit more than the text has, which is the terminator that utf16()
    // guarantees. "hi" becomes six bytes.
    static Buf Wide(const QString& s, TZORBaseFieldType t = bftWideVarchar) {
        return {QByteArray(reinterpret_cast<const char*>(s.utf16()), (s.size() + 1) * 2), t};
    }
};

// The cast's result as bytes, or the native code it raised.
struct CastResult {
    QByteArray bytes;
    // Stays 0 when nothing was raised. The bytes are empty after an error, so the readers below
    // check this first.
    int code = 0;
};

// A size of -1 leaves the length for the cast to work out. Just EZORException is caught, so an
// exception of another kind still fails the test instead of turning into a code.
CastResult DoCast(const Buf& b, TZORBaseFieldType dest, qint32 size = -1) {
    CastResult r;
    try {
        qint32 n = 0;
        void* p = CastToNewBuffer(b.bytes.constData(), size, b.type, dest, n);
        r.bytes = QByteArray(static_cast<const char*>(p), n);
        // The result belongs to the caller and comes from the engine's memory manager, so it has
        // to go back there, after the copy has been taken. When the cast throws, there is no
        // buffer to release.
        MemoryManager().FreeAndNillMem(p);
    } catch (const EZORException& e) {
        r.code = e.NativeError;
    }
    return r;
}

// Copies the result into a T instead of casting the pointer, so alignment does not matter. Types
// of up to ten bytes need their full size; a long double is accepted from ten bytes on, as its
// sizeof can be larger than the value it holds. After a failed cast nothing is copied, and the
// caller sees zero next to the recorded failure.
template <class T>
T As(const CastResult& r) {
    T v{};
    EXPECT_EQ(r.code, 0);
    EXPECT_GE(r.bytes.size(), qsizetype(std::min<size_t>(sizeof(T), 10)));
    std::memcpy(&v, r.bytes.constData(), std::min<size_t>(sizeof(T), size_t(r.bytes.size())));
    return v;
}

// Requires the terminator and then strips it. Decoding as Latin-1 maps each byte to the character
// of the same number, so the byte E9 reads as é.
QString AnsiOf(const CastResult& r) {
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.bytes.endsWith('\0'));
    return QString::fromLatin1(r.bytes.left(r.bytes.size() - 1));
}

// The byte count includes the two-byte terminator: "memo" arrives as 10 bytes, and 10 / 2 - 1
// leaves 4 characters.
QString WideOf(const CastResult& r) {
    EXPECT_EQ(r.code, 0);
    return QString(reinterpret_cast<const QChar*>(r.bytes.constData()), r.bytes.size() / 2 - 1);
}

// Runs each test in two locales whose separators and date orders differ.
class CastTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Must be set first, since German() reads it below to pick the locale id.
        locale = QLocale(QString::fromLatin1(GetParam()));
        SetZORFormatSettings(kv::rt::TFormatSettings::FromLocale(locale));
        // The format settings and the locale id are two separate settings and have to describe the
        // same language. Anything that is not German is treated as US English here and in the
        // expectations of the tests.
        SetZORDefaultLocale(German() ? 0x0407 : 0x0409);
    }
    // Without this, the tests that run later in the same process would inherit the German or US
    // settings.
    void TearDown() override { ResetZORLocale(); }
    bool German() const { return locale.language() == QLocale::German; }
    QLocale locale;
};

TEST_P(CastTest, TextToNumbersUsesThePointAlways) {
    EXPECT_DOUBLE_EQ(As<double>(DoCast(Buf::Ansi("3.5"), bftDouble)), 3.5);
    EXPECT_FLOAT_EQ(As<float>(DoCast(Buf::Wide("-0.25"), bftSingle)), -0.25f);
    // Fails in German as well, where the comma is the decimal separator: text to a floating-point
    // number does not follow the locale.
    EXPECT_EQ(DoCast(Buf::Ansi("3,5"), bftDouble).code, 30051);
    EXPECT_EQ(As<qint32>(DoCast(Buf::Ansi("42"), bftSignedInt32)), 42);
    EXPECT_EQ(DoCast(Buf::Ansi("4x2"), bftSignedInt32).code, 30051);
    EXPECT_EQ(As<quint8>(DoCast(Buf::Ansi("300"), bftUnsignedInt8)), 44);  // reduced to the width
    EXPECT_EQ(As<qint64>(DoCast(Buf::Ansi("9000000000"), bftSignedInt64)), 9000000000LL);
    // The value lies above 2147483647, so a 32-bit target raises an error. That differs from the
    // 8-bit target above, where 300 is cut to 300 - 256 = 44 without one.
    EXPECT_EQ(DoCast(Buf::Ansi("9000000000"), bftSignedInt32).code, 30051);
    // Large-object text parses 64-bit targets with the 32-bit parse.
    EXPECT_EQ(DoCast(Buf::Ansi("9000000000", bftClob), bftSignedInt64).code, 30051);
    // Currency reads the locale's separator and keeps four decimals.
    const char* money = German() ? "1,23456" : "1.23456";
    // The fifth decimal is rounded, not dropped: truncation would give 1.2345.
    EXPECT_DOUBLE_EQ(As<double>(DoCast(Buf::Ansi(money), bftCurrency)), 1.2346);
}

// The ISO form must be understood in both locales, next to the locale's own order of day and
// month. A time behind the date is accepted and dropped when the target is a plain date.
TEST_P(CastTest, TextToDates) {
    const qint32 jan31 = kv::rt::EncodeDayNumber(2024, 1, 31);
    EXPECT_EQ(As<qint32>(DoCast(Buf::Ansi("2024-01-31"), bftDate)), jan31);
    EXPECT_EQ(As<qint32>(DoCast(Buf::Ansi("2024-01-31 10:00:00"), bftDate)), jan31);
    const QByteArray local = German() ? "31.01.2024" : "1/31/2024";
    EXPECT_EQ(As<qint32>(DoCast(Buf::Ansi(local), bftDate)), jan31);
    EXPECT_EQ(As<qint32>(DoCast(Buf::Wide(QString::fromLatin1(local)), bftDate)), jan31);
    const TZORDateTime stamp = As<TZORDateTime>(DoCast(Buf::Ansi("2024-01-31 06:00:00"), bftDateTime));
    EXPECT_EQ(stamp.Date, jan31);
    // The time part counts milliseconds since midnight, so six hours are 21600000.
    EXPECT_EQ(stamp.Time, 6 * 3600000);
    // 12 hours are 43200000 ms, and the one second adds 1000.
    EXPECT_EQ(As<qint32>(DoCast(Buf::Ansi("12:00:01"), bftTime)), 43201000);
    // February 2024 has 29 days. A well-formed text with an impossible day raises the same code as
    // text that is no date at all.
    EXPECT_EQ(DoCast(Buf::Ansi("2024-02-30"), bftDate).code, 30051);
    EXPECT_EQ(DoCast(Buf::Ansi("no date"), bftDateTime).code, 30051);
}

TEST_P(CastTest, ValuesToText) {
    const qint32 jan31 = kv::rt::EncodeDayNumber(2024, 1, 31);
    EXPECT_EQ(AnsiOf(DoCast(Buf::Of(bftDate, jan31), bftVarchar)), German() ? "31.01.2024" : "1/31/2024");
    EXPECT_EQ(AnsiOf(DoCast(Buf::Of(bftDate, ZORNoDate), bftVarchar)), "");
    // A time of 0 is written as empty text, so midnight and a missing time look the same once
    // cast.
    EXPECT_EQ(AnsiOf(DoCast(Buf::Of(bftTime, 0), bftVarchar)), "");
    EXPECT_EQ(AnsiOf(DoCast(Buf::Of(bftDateTime, TZORDateTime{ZORNoDate, 0}), bftChar)), "");
    // Writing follows the locale although reading does not: the German "10,75" could not be cast
    // back to a double, just as "3,5" is refused.
    EXPECT_EQ(WideOf(DoCast(Buf::Of(bftDouble, 10.75), bftWideVarchar)), German() ? "10,75" : "10.75");
    // The largest 32-bit value shows that the number is read as unsigned; a signed reading would
    // print -1.
    EXPECT_EQ(AnsiOf(DoCast(Buf::Of(bftUnsignedInt32, quint32(4294967295u)), bftVarchar)), "4294967295");
    EXPECT_EQ(AnsiOf(DoCast(Buf::Of(bftSignedInt8, qint8(-7)), bftChar)), "-7");
    // The words for logicals are the same in both locales.
    EXPECT_EQ(AnsiOf(DoCast(Buf::Of(bftLogical, quint16(0xFFFF)), bftVarchar)), "True");
    EXPECT_EQ(WideOf(DoCast(Buf::Of(bftLogical, quint16(0)), bftWideChar)), "False");
    EXPECT_EQ(WideOf(DoCast(Buf::Ansi("caf\xE9"), bftWideVarchar)), QStringLiteral("café"));
    EXPECT_EQ(AnsiOf(DoCast(Buf::Wide(QStringLiteral("café")), bftVarchar)), QStringLiteral("caf\u00E9"));
}

// The returned text becomes part of the test name, where GoogleTest permits just letters, digits
// and underscores. The locales are therefore written en_US and not en-US.
std::string LocaleName(const ::testing::TestParamInfo<const char*>& info) {
    return info.param;
}

// The TEST_P bodies above run once for each value listed here. A third locale would need more than
// an entry, because the expectations choose between German and US English.
INSTANTIATE_TEST_SUITE_P(Locales, CastTest, ::testing::Values("en_US", "de_DE"),
                         LocaleName);

TEST(CastMatrixTest, NumbersDatesAndLogicals) {
    // A number is an engine day count here.
    const TZORDateTime dt = As<TZORDateTime>(DoCast(Buf::Of(bftDouble, 10.75), bftDateTime));
    // The whole part is the day and the fraction is the share of a day: 0.75 * 86400000 ms =
    // 64800000.
    EXPECT_EQ(dt.Date, 10);
    EXPECT_EQ(dt.Time, 64800000);
    const Buf noon = Buf::Of(bftDateTime, TZORDateTime{10, 43200000});
    EXPECT_FLOAT_EQ(As<float>(DoCast(noon, bftSingle)), 10.5f);
    EXPECT_DOUBLE_EQ(As<double>(DoCast(noon, bftDouble)), 10.5);
    EXPECT_DOUBLE_EQ(double(As<long double>(DoCast(noon, bftExtended))), 10.5);
    // A missing date counts as day 0 instead of passing its marker value into the sum, which
    // leaves the time alone: 43200000 / 86400000 = 0.5.
    EXPECT_DOUBLE_EQ(As<double>(DoCast(Buf::Of(bftDateTime, TZORDateTime{ZORNoDate, 43200000}), bftDouble)),
                     0.5);
    // A number cast to a time is truncated to milliseconds and then reduced to less than a day
    // with its sign kept: -90000000 + 86400000 = -3600000.
    EXPECT_EQ(As<qint32>(DoCast(Buf::Of(bftDouble, -90000000.5), bftTime)), -3600000);
    // The day number is taken as milliseconds here, with the same reduction: 90000000 - 86400000 =
    // 3600000.
    EXPECT_EQ(As<qint32>(DoCast(Buf::Of(bftDate, 90000000), bftTime)), 3600000);
    EXPECT_EQ(As<TZORDateTime>(DoCast(Buf::Of(bftTime, 5), bftDateTime)).Date, ZORNoDate);
    // An integer is cut to its low 32 bits without an error, unlike the double at the end of this
    // test, which is refused when it is too large for a date.
    EXPECT_EQ(As<qint32>(DoCast(Buf::Of(bftSignedInt64, qint64(0x100000005LL)), bftDate)), 5);
    // The sign is extended before the bits are read as unsigned, so -1 gives 0xFFFF and not
    // 0x00FF.
    EXPECT_EQ(As<quint16>(DoCast(Buf::Of(bftSignedInt8, qint8(-1)), bftUnsignedInt16)), 0xFFFF);
    // An unsigned source is widened with zeros; read as signed, the same byte would be -56.
    EXPECT_EQ(As<qint32>(DoCast(Buf::Of(bftUnsignedInt8, quint8(200)), bftSignedInt32)), 200);
    // Truncates towards zero, where rounding down would give -3.
    EXPECT_EQ(As<qint16>(DoCast(Buf::Of(bftDouble, -2.9), bftSignedInt16)), -2);
    EXPECT_EQ(As<qint32>(DoCast(Buf::Of(bftCurrency, 7.9999), bftSignedInt32)), 7);
    EXPECT_EQ(As<quint16>(DoCast(Buf::Of(bftDate, ZORNoDate), bftLogical)), 0);
    // A date and time is true as soon as either half holds something, here one millisecond without
    // a date.
    EXPECT_NE(As<quint16>(DoCast(Buf::Of(bftDateTime, TZORDateTime{ZORNoDate, 1}), bftLogical)), 0);
    EXPECT_EQ(As<quint16>(DoCast(Buf::Ansi("true"), bftLogical)), 0xFFFF);
    EXPECT_EQ(As<quint16>(DoCast(Buf::Ansi("1"), bftLogical)), 0xFFFF);
    // A word that is not recognised gives false and raises nothing, in contrast to text cast to a
    // number.
    EXPECT_EQ(As<quint16>(DoCast(Buf::Ansi("yes"), bftLogical)), 0);
    EXPECT_EQ(As<qint64>(DoCast(Buf::Of(bftLogical, quint16(1)), bftSignedInt64)), 1);
    // A float beyond the integer range has no truncation: the cast fails instead of inventing one.
    EXPECT_EQ(DoCast(Buf::Of(bftDouble, 1e30), bftSignedInt64).code, 30051);
    EXPECT_EQ(DoCast(Buf::Of(bftDouble, std::nan("")), bftSignedInt32).code, 30051);
    // The value fits a 64-bit integer but not the 32-bit day number, so the limit that counts is
    // that of the target.
    EXPECT_EQ(DoCast(Buf::Of(bftDouble, 1e12), bftDate).code, 30051);
}

TEST(CastMatrixTest, LargeObjectsAsText) {
    // The explicit length keeps the bytes behind the embedded zero, which the one-argument
    // constructor would cut off.
    const QByteArray raw("ab\0cd", 5);
    const CastResult sized = DoCast({raw, bftClob}, bftVarchar, 5);
    EXPECT_EQ(sized.bytes, QByteArray("ab\0cd\0", 6));  // a known size is taken whole
    // Without a size the text ends at the first zero byte, so "cd" is lost.
    EXPECT_EQ(DoCast({raw, bftBlob}, bftVarchar).bytes, QByteArray("ab\0", 3));
    EXPECT_EQ(DoCast(Buf::Ansi("xyz"), bftBlob).bytes, QByteArray("xyz\0", 4));
    EXPECT_EQ(WideOf(DoCast(Buf::Wide("memo", bftWideClob), bftWideVarchar)), "memo");
    EXPECT_EQ(AnsiOf(DoCast(Buf::Wide("memo", bftWideClob), bftChar)), "memo");
    // A wide text goes into the blob as its raw two-byte units, terminator included, with no
    // conversion to single bytes.
    EXPECT_EQ(DoCast(Buf::Wide("hi"), bftBlob).bytes, QByteArray("h\0i\0\0\0", 6));
}

// Separates two kinds of failure: 30052 says that the pair of types has no conversion, whatever
// the value, while 30051 in the tests above says that this particular value could not be
// converted.
TEST(CastMatrixTest, UnsupportedPairs) {
    const Buf logical = Buf::Of(bftLogical, quint16(1));
    struct {
        Buf src;
        TZORBaseFieldType dest;
    } cases[] = {
        {logical, bftDate},
        {logical, bftTime},
        {logical, bftDateTime},
        {logical, bftCurrency},
        {logical, bftBlob},
        {Buf::Of(bftCurrency, 1.0), bftDate},
        {Buf::Of(bftDate, 1), bftBlob},
        {Buf::Ansi("x"), bftClob},
        {Buf::Ansi("x"), bftWideClob},
        {Buf::Ansi("x"), bftBytes},
        {Buf::Ansi("x"), bftUnknown},
        {Buf{QByteArray("x"), bftBytes}, bftVarchar},
        {Buf{QByteArray("x"), bftVarBytes}, bftVarchar},
        {Buf::Of(bftSignedInt32, 1), bftBlob},
    };
    for (const auto& c : cases) {
        const CastResult r = DoCast(c.src, c.dest);
        EXPECT_EQ(r.code, 30052) << BftToStr(c.src.type).toStdString() << " -> "
                                 << BftToStr(c.dest).toStdString();
    }
    // Uses the form of the call without a result size, and checks that the message names both base
    // types and ends with the native code.
    try {
        CastToNewBuffer(logical.bytes.constData(), -1, bftLogical, bftDate);
        ADD_FAILURE();
    } catch (const EZORException& e) {
        EXPECT_EQ(e.Message(), "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052");
    }
}

// ---- comparison ---------------------------------------------------------------------------------

TZORCompareResult Cmp(const Buf& a, const Buf& b, qint32 partial = -1, bool ci = false) {
    // Neither side is flagged as null, so both buffers must exist. A partial length of -1 compares
    // the whole texts.
    return CompareValueBuffers(a.bytes.constData(), b.bytes.constData(), a.type, b.type, false, false,
                               partial, ci);
}

// Runs the comparison just for its error; 0 means that it gave an answer.
int CmpCode(const Buf& a, const Buf& b) {
    try {
        Cmp(a, b);
    } catch (const EZORException& e) {
        return e.NativeError;
    }
    return 0;
}

// Operands of different types are first brought to their common type, which explains the
// surprising rows. I8 -1 against U16 1 meets as U16, so -1 becomes 65535 and is greater. 10
// against "9" meets as text, and "1" sorts before "9". A NaN is neither lower nor greater and so
// comes out equal, and two logicals are equal when both are non-zero.
TEST(CompareTest, Rules) {
    struct {
        Buf a, b;
        // Limits how many leading characters count. With 2, "Smith" equals "Sm"; with 5, "Sm" is
        // lower because it ends before the limit is reached.
        qint32 partial;
        bool ci;
        TZORCompareResult expected;
    } cases[] = {
        {Buf::Ansi("abc"), Buf::Ansi("ABD"), -1, true, cmprLower},
        {Buf::Ansi("abc"), Buf::Ansi("ABC"), -1, true, cmprEqual},
        {Buf::Ansi("Smith"), Buf::Ansi("Sm"), 2, false, cmprEqual},
        {Buf::Ansi("Sm"), Buf::Ansi("Smith"), 5, false, cmprLower},
        {Buf::Wide("Smith"), Buf::Wide("Smx"), 2, false, cmprEqual},
        {Buf::Wide("b"), Buf::Wide("a"), -1, false, cmprGreater},
        {Buf::Ansi("2024-01-31"), Buf::Of(bftDate, kv::rt::EncodeDayNumber(2024, 1, 31)), -1, false,
         cmprEqual},
        {Buf::Of(bftDate, kv::rt::EncodeDayNumber(2024, 2, 1)), Buf::Ansi("2024-01-31"), -1, false,
         cmprGreater},
        {Buf::Of(bftSignedInt8, qint8(-1)), Buf::Of(bftUnsignedInt16, quint16(1)), -1, false, cmprGreater},
        {Buf::Of(bftSignedInt32, -1), Buf::Of(bftSignedInt32, 1), -1, false, cmprLower},
        {Buf::Of(bftUnsignedInt32, 0xFFFFFFFFu), Buf::Of(bftUnsignedInt32, 1u), -1, false, cmprGreater},
        {Buf::Of(bftDouble, std::nan("")), Buf::Of(bftDouble, 1.0), -1, false, cmprEqual},
        {Buf::Of(bftLogical, quint16(1)), Buf::Of(bftLogical, quint16(0xFFFF)), -1, false, cmprEqual},
        {Buf::Of(bftLogical, quint16(0)), Buf::Of(bftLogical, quint16(2)), -1, false, cmprLower},
        {Buf::Of(bftDateTime, TZORDateTime{5, 9}), Buf::Of(bftDateTime, TZORDateTime{5, 10}), -1, false,
         cmprLower},
        {Buf::Of(bftDateTime, TZORDateTime{6, 0}), Buf::Of(bftDateTime, TZORDateTime{5, 10}), -1, false,
         cmprGreater},
        {Buf::Ansi("x", bftClob), Buf::Ansi("y", bftClob), -1, false, cmprLower},
        {Buf::Of(bftSignedInt32, 3), Buf::Of(bftDouble, 2.5), -1, false, cmprGreater},
        {Buf::Of(bftSignedInt32, 10), Buf::Ansi("9"), -1, false, cmprLower},  // meet as text
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Cmp(cases[i].a, cases[i].b, cases[i].partial, cases[i].ci), cases[i].expected) << i;
}

// Numbers of two types meet as their common type: what the comparison answers must be what it
// answers for the two values cast to that type first, for every pair of number types and values
// at the edges (integers a double cannot hold exactly, NaN, zeros of both signs, a float's
// rounding).
TEST(CompareTest, NumbersOfTwoTypesCompareAsTheirCasts) {
    // 9007199254740993 is 2^53 + 1 and becomes 9007199254740992 as a double, so it has to equal
    // that double although the integers differ. 16777217 is 2^24 + 1 and loses its last unit in
    // the same way when it meets a single.
    const std::vector<Buf> values = {
        Buf::Of(bftSignedInt8, qint8(-128)),       Buf::Of(bftSignedInt8, qint8(3)),
        Buf::Of(bftSignedInt16, qint16(-3)),       Buf::Of(bftSignedInt32, qint32(1000)),
        Buf::Of(bftSignedInt32, qint32(-2147483647 - 1)),
        Buf::Of(bftSignedInt64, qint64(9007199254740993LL)), Buf::Of(bftSignedInt64, qint64(9007199254740992LL)),
        Buf::Of(bftSignedInt64, std::numeric_limits<qint64>::min()),
        Buf::Of(bftUnsignedInt8, quint8(255)),     Buf::Of(bftUnsignedInt16, quint16(65535)),
        Buf::Of(bftUnsignedInt32, quint32(4294967295u)),
        Buf::Of(bftSingle, 0.1f),                  Buf::Of(bftSingle, 3.0f),
        Buf::Of(bftDouble, 0.1),                   Buf::Of(bftDouble, 1000.0),
        Buf::Of(bftDouble, -0.0),                  Buf::Of(bftDouble, 0.0),
        Buf::Of(bftDouble, 9007199254740992.0),    Buf::Of(bftDouble, std::nan("")),
        Buf::Of(bftDouble, -9.3e18),               Buf::Of(bftDouble, 2.5),
        Buf::Of(bftSignedInt32, qint32(16777217)), Buf::Of(bftDouble, 16777216.0),
    };
    for (const Buf& a : values)
        for (const Buf& b : values) {
            // Operands of one type need no common type. The nested loops still visit each mixed
            // pair in both orders, which matters because the common type can depend on the order.
            if (a.type == b.type) continue;
            const TZORBaseFieldType common = GetCommonDataType(a.type, b.type, true);
            // Without a common type the cast below would have no target.
            ASSERT_NE(common, bftUnknown);
            const auto cast = [common](const Buf& X) {
                if (X.type == common) return X;
                qint32 size = 0;
                void* p = CastToNewBuffer(X.bytes.constData(), X.bytes.size(), X.type, common, size);
                Buf c{QByteArray(static_cast<const char*>(p), size), common};
                MemoryManager().FreeAndNillMem(p);
                return c;
            };
            // No expected result is written down: the direct comparison is held against the one
            // made after both values were cast.
            EXPECT_EQ(Cmp(a, b), Cmp(cast(a), cast(b)))
                << BftToStr(a.type).toStdString() << " against " << BftToStr(b.type).toStdString();
        }
}

TEST(CompareTest, NullsAndErrors) {
    const Buf blob{QByteArray("x"), bftBlob};
    const Buf one = Buf::Of(bftSignedInt32, 1);
    // A null never converts or raises, whatever its partner.
    EXPECT_EQ(
        CompareValueBuffers(nullptr, blob.bytes.constData(), bftUnknown, bftBlob, true, false, -1, false),
        cmprLeftNull);
    // Blob and Date have no common type, so this would raise an error if the types were looked at
    // before the null flags.
    EXPECT_EQ(CompareValueBuffers(blob.bytes.constData(), nullptr, bftBlob, bftDate, false, true, -1, false),
              cmprRightNull);
    EXPECT_EQ(CompareValueBuffers(nullptr, nullptr, bftBlob, bftBlob, true, true, -1, false), cmprBothNull);
    // Two blobs share a type that has no order, which has its own code, apart from the 30044 for
    // two types that do not meet.
    EXPECT_EQ(CmpCode(blob, blob), 30047);
    EXPECT_EQ(CmpCode(Buf::Of(bftDate, 1), Buf::Of(bftLogical, quint16(1))), 30044);
    EXPECT_EQ(CmpCode(blob, Buf::Ansi("x")), 30044);
    // A value that claims not to be null but has no buffer.
    try {
        // The flag says that there is a value, so the missing buffer has to be reported instead of
        // read.
        CompareValueBuffers(nullptr, one.bytes.constData(), bftSignedInt32, bftSignedInt32, false, false, -1,
                            false);
        ADD_FAILURE();
    } catch (const EZORException& e) {
        EXPECT_EQ(e.NativeError, 30140);
    }
}

// A wide text field starts wherever the fields before it end in a record, so at any address.
TEST(CompareTest, WideTextsAtOddAddresses) {
    // Copies the text bytewise, because storing char16_t values through a pointer to an odd
    // address is undefined. Returns a pointer into the record, which holds just as long as the
    // vector does not grow again.
    const auto place = [](std::vector<char>& Record, size_t At, const char16_t* Text) {
        const size_t bytes = (std::char_traits<char16_t>::length(Text) + 1) * sizeof(char16_t);
        Record.resize(std::max(Record.size(), At + bytes));
        std::memcpy(Record.data() + At, Text, bytes);
        return Record.data() + At;
    };
    // Large enough from the start: the last text begins at 27 and takes 6 bytes, ending at 33, so
    // resize never grows the vector and the earlier pointers stay valid.
    std::vector<char> record(64);
    const char* abc = place(record, 1, u"abc");
    const char* abd = place(record, 13, u"abD");
    const char* ab = place(record, 27, u"ab");
    // "abD" must come after "abc" even when case counts. By character code D is lower than c, so
    // the order cannot come from comparing the units directly.
    const struct {
        const char* a;
        const char* b;
        qint32 partial;
        bool ci;
        TZORCompareResult expected;
    } cases[] = {
        {abc, abd, -1, true, cmprLower},   {abd, abc, -1, false, cmprGreater}, {abc, abd, 2, false, cmprEqual},
        {ab, abc, -1, true, cmprLower},    {abc, abc, -1, false, cmprEqual},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareValueBuffers(c.a, c.b, bftWideVarchar, bftWideVarchar, false, false, c.partial, c.ci),
                  c.expected);
    // Read as a single-byte text through a cast.
    qint32 size = 0;
    void* ansi = CastToNewBuffer(abd, -1, bftWideVarchar, bftVarchar, size);
    EXPECT_EQ(QByteArray(static_cast<const char*>(ansi)), QByteArray("abD"));
    MemoryManager().FreeAndNillMem(ansi);
}

// Both buffers are present even in the rows flagged as null, so the flags and not the pointers
// must decide. With the second operand null the result is 1 although 1 is less than 2.
TEST(CompareTest, OrderPutsNullsFirst) {
    const Buf one = Buf::Of(bftSignedInt32, 1), two = Buf::Of(bftSignedInt32, 2);
    struct {
        const Buf* a;
        const Buf* b;
        bool n1, n2;
        int expected;
    } cases[] = {{&one, &two, false, false, -1}, {&two, &one, false, false, 1}, {&one, &one, false, false, 0},
                 {&one, &two, true, false, -1},  {&one, &two, false, true, 1},  {&one, &two, true, true, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CompareValueBuffersForOrder(c.a->bytes.constData(), c.b->bytes.constData(), bftSignedInt32,
                                              bftSignedInt32, c.n1, c.n2, -1, false),
                  c.expected);
}

// German sorts ä with a, ahead of z, while Swedish places it after z as a letter of its own. The
// same pair must therefore change its result with the locale, as wide and as single-byte text.
TEST(CompareTest, OrderFollowsTheLocale) {
    struct {
        kv::rt::LCID locale;  // German, Swedish
        TZORCompareResult expected;
    } cases[] = {{0x0407, cmprLower}, {0x041D, cmprGreater}};
    for (const auto& c : cases) {
        SetZORDefaultLocale(c.locale);
        EXPECT_EQ(Cmp(Buf::Wide(QStringLiteral("ä")), Buf::Wide("z")), c.expected) << c.locale;
        EXPECT_EQ(Cmp(Buf::Ansi("\xE4"), Buf::Ansi("z")), c.expected) << c.locale;
    }
    // The loop leaves Swedish as the default. Resetting it first means that the last comparison
    // cannot rest on that setting and has to use the locale passed as its final argument.
    ResetZORLocale();
    EXPECT_EQ(CompareValueBuffers(Buf::Ansi("\xE4").bytes.constData(), Buf::Ansi("z").bytes.constData(),
                                  bftVarchar, bftVarchar, false, false, -1, false, 0x041D),
              cmprGreater);
}

}  // namespace

}  // namespace converts_test
