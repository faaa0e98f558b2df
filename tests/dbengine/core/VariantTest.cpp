/*
 * Exercises TZORVariant, a value that carries its own type: setting and reading, nulls,
 * arithmetic, comparison, casts, copying, exchange with QVariant and the stream form. A variant
 * built without a type takes that of the first value set, and later values are converted into the
 * held type until Clear lets it start over. Arithmetic works in place, so results are read from
 * the left operand. Expected failures run inside a lambda given to a support helper, and are
 * compared by native error code or by message text.
 */
#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORVariant.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>

#include <cstring>
#include <functional>
#include <vector>

namespace variant_test {

namespace {

using enginetest::MessageOf;

using enginetest::NativeError;

// Builds a date-time from a day number and a time of day in milliseconds.
TZORDateTime Dt(qint32 date, qint32 time) {
    return TZORDateTime{date, time};
}

// An empty string and a null are one state for text: setting "" or a null QString makes the
// variant null. Reading a null as text gives an empty string, while reading it as an integer
// raises 30016, so numeric callers have to test GetIsNull first.
TEST(VariantTest, EmptyStringsAndNulls) {
    TZORVariant v(bftVarchar);
    v.SetDataAsAnsiString("");
    EXPECT_TRUE(v.GetIsNull());
    EXPECT_EQ(v.GetDataAsAnsiString(), QByteArray());
    EXPECT_EQ(v.GetDataAsWideString(), QString());
    EXPECT_EQ(NativeError([&] { v.GetDataAsSignedInt32(); }), 30016);
    v.SetDataAsAnsiString("x");
    EXPECT_FALSE(v.GetIsNull());
    // DataSize counts the terminator and StrLen does not: "x" takes 2 bytes and has length 1. For
    // a null, StrLen is -1 and not 0.
    EXPECT_EQ(v.DataSize(), 2);
    EXPECT_EQ(v.StrLen(), 1);
    v.SetDataAsWideString(QString());
    EXPECT_TRUE(v.GetIsNull());
    EXPECT_EQ(v.StrLen(), -1);
}

// Setting a value does not change the type of a variant that already has one; the value is
// converted into that type, or an error is raised when it cannot be.
TEST(VariantTest, SettersConvertIntoTheHeldType) {
    TZORVariant v(bftSignedInt32);
    v.SetDataAsAnsiString("42");
    EXPECT_EQ(v.DataType(), bftSignedInt32);
    EXPECT_EQ(v.GetDataAsSignedInt32(), 42);
    EXPECT_EQ(v.GetDataAsAnsiString(), "42");
    // The whole text must be a number. Digits before a stray character are not accepted as a
    // partial result.
    EXPECT_EQ(NativeError([&] { v.SetDataAsAnsiString("4x2"); }), 30051);

    TZORVariant untyped;
    untyped.SetDataAsDouble(2.75);
    EXPECT_EQ(untyped.DataType(), bftDouble);
    untyped.SetDataAsSignedInt16(3);  // the fast path is only for the same type: here it converts
    EXPECT_EQ(untyped.DataType(), bftDouble);
    EXPECT_DOUBLE_EQ(untyped.GetDataAsDouble(), 3.0);
    EXPECT_EQ(untyped.GetDataAsSignedInt8(), 3);

    // The text has 12 characters including the minus sign, and with a terminator at two bytes per
    // character that makes (12 + 1) * 2 = 26 bytes.
    TZORVariant w(bftWideVarchar);
    w.SetDataAsSignedInt64(-12345678901LL);
    EXPECT_EQ(w.GetDataAsWideString(), "-12345678901");
    EXPECT_EQ(w.StrLen(), 12);
    EXPECT_EQ(w.DataSize(), 26);

    TZORVariant b(bftLogical);
    b.SetDataAsAnsiString("TRUE");
    EXPECT_TRUE(b.GetDataAsBoolean());
    EXPECT_EQ(b.GetDataAsSignedInt32(), 1);
    // Unlike bad text for an integer, unrecognised text for a logical value raises no error and
    // reads as false.
    b.SetDataAsAnsiString("yes");
    EXPECT_FALSE(b.GetDataAsBoolean());

    TZORVariant e;
    e.SetDataAsExtended(1.0L / 3.0L);
    EXPECT_EQ(e.DataSize(), 10);
    EXPECT_EQ(e.GetDataAsExtended(), 1.0L / 3.0L);  // all 64 mantissa bits survive the 10-byte form
}

// The engine counts days from a different origin than the platform value: its day number is the
// platform's plus 693594. The fraction of a day becomes milliseconds, so 0.25 is 86400000 / 4 =
// 21600000 and 0.5 is 43200000. A date-time can also be read as its date or its time alone.
TEST(VariantTest, DatesThroughPlatformValues) {
    TZORVariant d;
    d.SetDataAsTDate(45000.75);  // the time part is dropped
    EXPECT_EQ(d.DataType(), bftDate);
    EXPECT_EQ(d.GetDataAsZORDate(), 45000 + 693594);
    EXPECT_DOUBLE_EQ(d.GetDataAsTDate(), 45000.0);
    TZORVariant t;
    t.SetDataAsTTime(0.25);
    EXPECT_EQ(t.GetDataAsZORTime(), 21600000);
    TZORVariant dt;
    dt.SetDataAsTDateTime(45000.5);
    EXPECT_EQ(dt.GetDataAsZORDateTime().Date, 45000 + 693594);
    EXPECT_EQ(dt.GetDataAsZORDateTime().Time, 43200000);
    EXPECT_DOUBLE_EQ(dt.GetDataAsTDateTime(), 45000.5);
    EXPECT_EQ(dt.GetDataAsZORDate(), 45000 + 693594);
    EXPECT_EQ(dt.GetDataAsZORTime(), 43200000);
}

// The effect of a null depends on the type. For text it behaves as an empty string, so the other
// operand is the result; for integers a null on either side makes the sum null. A text operand on
// either side turns the addition into concatenation.
TEST(VariantTest, AddWithNulls) {
    struct {
        TZORBaseFieldType leftType;
        const char* left;  // null when absent
        TZORBaseFieldType rightType;
        const char* right;
        bool resultNull;
        const char* result;
    } cases[] = {
        {bftVarchar, "abc", bftVarchar, nullptr, false, "abc"},
        {bftVarchar, nullptr, bftVarchar, "abc", false, "abc"},
        {bftSignedInt32, "5", bftSignedInt32, nullptr, true, nullptr},
        {bftSignedInt32, nullptr, bftSignedInt32, "5", true, nullptr},
        {bftVarchar, "ab", bftVarchar, "cd", false, "abcd"},
        {bftWideVarchar, "ab", bftSignedInt32, "12", false, "ab12"},
        {bftSignedInt32, "7", bftVarchar, "x", false, "7x"},  // text wins: concatenation
    };
    for (const auto& c : cases) {
        // Both operands have a type from the start, so an absent value leaves a typed null, and
        // text such as "12" is converted to an integer where the type asks for it.
        TZORVariant l(c.leftType), r(c.rightType);
        if (c.left) l.SetDataAsAnsiString(c.left);
        if (c.right) r.SetDataAsAnsiString(c.right);
        l.Add(&r);
        EXPECT_EQ(l.GetIsNull(), c.resultNull) << c.left << " + " << c.right;
        if (c.result) {
            EXPECT_EQ(l.GetDataAsAnsiString(), c.result);
        }
    }
    // A null string meeting a value takes the value's type too.
    TZORVariant l(bftVarchar), r(bftWideVarchar);
    r.SetDataAsWideString(QStringLiteral("Ω"));
    l.Add(&r);
    EXPECT_EQ(l.DataType(), bftWideVarchar);
    EXPECT_EQ(l.GetDataAsWideString(), QStringLiteral("Ω"));
}

// Each case prepares two fresh, untyped variants, applies one operation to the left one and checks
// what it then holds. The result type is checked where the operands differ, because the wider or
// more specific type must win.
TEST(VariantTest, ArithmeticByType) {
    struct Case {
        const char* what;
        std::function<void(TZORVariant&, TZORVariant&)> setup;
        void (TZORVariant::*op)(const TZORVariant*);
        std::function<void(const TZORVariant&)> check;
    } cases[] = {
        {"u8 wraps",
         [](auto& l, auto& r) {
             // 255 + 1 = 256 does not fit 8 bits and wraps to 0, without an error and without
             // moving to a wider type.
             l.SetDataAsUnsignedInt8(255);
             r.SetDataAsUnsignedInt8(1);
         },
         &TZORVariant::Add,
         [](const auto& v) {
             EXPECT_EQ(v.GetDataAsUnsignedInt8(), 0);
             EXPECT_EQ(v.DataType(), bftUnsignedInt8);
         }},
        {"i64 wraps",
         [](auto& l, auto& r) {
             l.SetDataAsSignedInt64(INT64_MAX);
             r.SetDataAsSignedInt64(1);
         },
         &TZORVariant::Add, [](const auto& v) { EXPECT_EQ(v.GetDataAsSignedInt64(), INT64_MIN); }},
        {"i8 + u16 -> u16",
         [](auto& l, auto& r) {
             // The sum is done in the unsigned 16-bit type: -1 becomes 65535, and 65535 + 2 =
             // 65537 wraps to 1. Here that equals the signed result, but a negative sum could not
             // be represented.
             l.SetDataAsSignedInt8(-1);
             r.SetDataAsUnsignedInt16(2);
         },
         &TZORVariant::Add,
         [](const auto& v) {
             EXPECT_EQ(v.DataType(), bftUnsignedInt16);
             EXPECT_EQ(v.GetDataAsUnsignedInt16(), 1);
         }},
        {"i32 * double",
         [](auto& l, auto& r) {
             l.SetDataAsSignedInt32(3);
             r.SetDataAsDouble(0.5);
         },
         &TZORVariant::Mul,
         [](const auto& v) {
             EXPECT_EQ(v.DataType(), bftDouble);
             EXPECT_DOUBLE_EQ(v.GetDataAsDouble(), 1.5);
         }},
        {"i32 / i32 truncates",
         [](auto& l, auto& r) {
             // -7 / 2 is -3.5, and cutting toward zero gives -3; rounding down would give -4.
             l.SetDataAsSignedInt32(-7);
             r.SetDataAsSignedInt32(2);
         },
         &TZORVariant::Division, [](const auto& v) { EXPECT_EQ(v.GetDataAsSignedInt32(), -3); }},
        {"currency",
         [](auto& l, auto& r) {
             l.SetDataAsCurrency(1.25);
             r.SetDataAsCurrency(2.5);
         },
         &TZORVariant::Mul, [](const auto& v) { EXPECT_DOUBLE_EQ(v.GetDataAsCurrency(), 3.125); }},
        {"datetime carries",
         [](auto& l, auto& r) {
             // 23 hours plus 2 hours is 25 hours, so one day is carried into the date, 100 to 101,
             // and 1 hour remains.
             l.SetDataAsZORDateTime(Dt(100, 23 * 3600000));
             r.SetDataAsZORDateTime(Dt(0, 2 * 3600000));
         },
         &TZORVariant::Add,
         [](const auto& v) {
             EXPECT_EQ(v.GetDataAsZORDateTime().Date, 101);
             EXPECT_EQ(v.GetDataAsZORDateTime().Time, 3600000);
         }},
        {"datetime mul carries",
         [](auto& l, auto& r) {
             // Date and time are multiplied separately and then the time is carried: the dates
             // give 2 * 3 = 6, and 12 hours times 3 is 36 hours, which is one day and 12 hours.
             // The date becomes 7.
             l.SetDataAsZORDateTime(Dt(2, 12 * 3600000));
             r.SetDataAsZORDateTime(Dt(3, 3));
         },
         &TZORVariant::Mul,
         [](const auto& v) {
             EXPECT_EQ(v.GetDataAsZORDateTime().Date, 7);
             EXPECT_EQ(v.GetDataAsZORDateTime().Time, 12 * 3600000);
         }},
        {"date + int",
         [](auto& l, auto& r) {
             // An integer added to a date counts as days, and the result remains a date.
             l.SetDataAsZORDate(1000);
             r.SetDataAsSignedInt32(30);
         },
         &TZORVariant::Add,
         [](const auto& v) {
             EXPECT_EQ(v.DataType(), bftDate);
             EXPECT_EQ(v.GetDataAsZORDate(), 1030);
         }},
        {"time past midnight",
         [](auto& l, auto& r) {
             // A time alone has no date to carry into, so the sum stays at 90000000 although a day
             // has only 86400000 milliseconds. Code reading such a time must expect values beyond
             // midnight.
             l.SetDataAsZORTime(80000000);
             r.SetDataAsZORTime(10000000);
         },
         &TZORVariant::Add, [](const auto& v) { EXPECT_EQ(v.GetDataAsZORTime(), 90000000); }},
        {"logical or",
         [](auto& l, auto& r) {
             // Multiplying two logical values gives true when just one of them is true, so the
             // operator acts as "or" and not as "and".
             l.SetDataAsBoolean(false);
             r.SetDataAsBoolean(true);
         },
         &TZORVariant::Mul, [](const auto& v) { EXPECT_TRUE(v.GetDataAsBoolean()); }},
    };
    // New operands for each case are required: a variant left over from an earlier case would keep
    // its type, and the setup would convert into it.
    for (auto& c : cases) {
        TZORVariant l, r;
        c.setup(l, r);
        (l.*c.op)(&r);
        SCOPED_TRACE(c.what);
        c.check(l);
    }
}

TEST(VariantTest, ArithmeticErrors) {
    // Builds both operands inside the guarded call and returns the message of the error raised
    // there. The operation is passed as a member pointer, so one helper serves all the operators.
    const auto run = [](auto setup, void (TZORVariant::*op)(const TZORVariant*)) {
        return MessageOf([&] {
            TZORVariant l, r;
            setup(l, r);
            (l.*op)(&r);
        });
    };
    // Returns a setup function for two integers. The values are captured by copy, because the
    // inner lambda runs after this call has returned.
    const auto ints = [](int a, int b) {
        return [a, b](TZORVariant& l, TZORVariant& r) {
            l.SetDataAsSignedInt32(a);
            r.SetDataAsSignedInt32(b);
        };
    };
    const auto texts = [](TZORVariant& l, TZORVariant& r) {
        l.SetDataAsAnsiString("a");
        r.SetDataAsAnsiString("b");
    };
    EXPECT_EQ(run(ints(1, 0), &TZORVariant::Division),
              "Division error: Division by zero - Native error: 30128");
    // The quotient would be 2147483648, one more than a signed 32-bit integer can hold, and the
    // division itself is undefined behaviour in C++. It has to be caught before it is carried out.
    EXPECT_EQ(run(ints(INT32_MIN, -1), &TZORVariant::Division),
              "Division error: Integer overflow - Native error: 30128");
    // Floating-point division by zero must raise the same error code as the integer case, and not
    // give an infinity.
    EXPECT_TRUE(run(
                    [](auto& l, auto& r) {
                        l.SetDataAsDouble(1);
                        r.SetDataAsDouble(0);
                    },
                    &TZORVariant::Division)
                    .endsWith("Native error: 30128"));
    EXPECT_EQ(run(texts, &TZORVariant::Mul),
              "Non-numeric argument in numeric operator '*' - Native error: 30126");
    EXPECT_EQ(run(texts, &TZORVariant::Division),
              "Non-numeric argument in numeric operator '/' - Native error: 30127");
    // A date and a logical value have no common arithmetic type, so even an addition is refused.
    // Each operator has a code of its own: 30124 for '+', 30126 for '*' and 30127 for '/'.
    EXPECT_EQ(run(
                  [](auto& l, auto& r) {
                      l.SetDataAsZORDate(1);
                      r.SetDataAsBoolean(true);
                  },
                  &TZORVariant::Add),
              "Non-numeric argument in numeric operator '+' - Native error: 30124");
    // Date arithmetic that leaves 32 bits is refused rather than wrapped; a quotient reports as a
    // division error.
    TZORVariant l, r;
    l.SetDataAsZORDate(INT32_MAX);
    r.SetDataAsZORDate(1);
    EXPECT_EQ(enginetest::MessageOf([&] { l.Add(&r); }), "Integer overflow - Native error: 30125");
    // A refused operation must leave the left operand as it was, which the failed addition could
    // otherwise have damaged since it works in place.
    EXPECT_EQ(l.GetDataAsZORDate(), INT32_MAX);
    l.SetDataAsZORDate(INT32_MIN);
    r.SetDataAsZORDate(-1);
    EXPECT_EQ(enginetest::MessageOf([&] { l.Division(&r); }),
              "Division error: Integer overflow - Native error: 30128");
}

// Negation changes the value in place, and can change the type with it: an unsigned 16-bit 5
// becomes a signed 16-bit -5, since the unsigned type cannot hold it. A logical value is flipped,
// text is refused, and a null stays null without an error.
TEST(VariantTest, InvertValue) {
    TZORVariant v;
    v.SetDataAsUnsignedInt16(5);
    v.InvertValue();
    EXPECT_EQ(v.DataType(), bftSignedInt16);
    EXPECT_EQ(v.GetDataAsSignedInt16(), -5);
    // 32768 does not fit 16 bits, so the value wraps back to itself. For 32 and 64 bits the same
    // situation is an error, and the value must be unchanged afterwards.
    v.SetDataAsSignedInt16(-32768);  // narrow widths wrap
    v.InvertValue();
    EXPECT_EQ(v.GetDataAsSignedInt16(), -32768);
    TZORVariant big;
    big.SetDataAsSignedInt32(INT32_MIN);
    EXPECT_EQ(enginetest::MessageOf([&] { big.InvertValue(); }), "Integer overflow - Native error: 30122");
    EXPECT_EQ(big.GetDataAsSignedInt32(), INT32_MIN);
    // Without Clear the 64-bit value would be converted into the 32-bit type that the variant
    // still holds.
    big.Clear();
    big.SetDataAsSignedInt64(INT64_MIN);
    EXPECT_EQ(NativeError([&] { big.InvertValue(); }), 30122);
    TZORVariant b;
    b.SetDataAsBoolean(true);
    b.InvertValue();
    EXPECT_FALSE(b.GetDataAsBoolean());
    TZORVariant f;
    f.SetDataAsSingle(2.5f);
    f.InvertValue();
    EXPECT_FLOAT_EQ(f.GetDataAsSingle(), -2.5f);
    TZORVariant s;
    s.SetDataAsAnsiString("x");
    EXPECT_EQ(MessageOf([&] { s.InvertValue(); }),
              "Cannot invert value with non-numeric type 'STRING' - Native error: 30123");
    TZORVariant n(bftSignedInt32);
    n.InvertValue();
    EXPECT_TRUE(n.GetIsNull());
}

// The first flag decides how nulls are reported. When it is clear, a null sorts below a value and
// equals another null; when it is set, the result states which side was null, so a caller must
// then handle cmprLeftNull and cmprBothNull as well as the plain order.
TEST(VariantTest, Compare) {
    TZORVariant null(bftSignedInt32), five;
    five.SetDataAsSignedInt32(5);
    EXPECT_EQ(null.Compare(&five, false, false, false), cmprLower);
    EXPECT_EQ(null.Compare(&five, true, false, false), cmprLeftNull);
    EXPECT_EQ(five.Compare(&null, false, false, false), cmprGreater);
    EXPECT_EQ(null.Compare(&null, false, false, false), cmprEqual);
    EXPECT_EQ(null.Compare(&null, true, false, false), cmprBothNull);
    TZORVariant smith, sm;
    smith.SetDataAsAnsiString("Smith");
    sm.SetDataAsAnsiString("SM");
    EXPECT_EQ(smith.Compare(&sm, false, true, true), cmprEqual);  // partial key: the key's length
    // "Smith" matches "SM" only while both of the last two flags are set; clearing either one
    // breaks the match.
    EXPECT_NE(smith.Compare(&sm, false, false, true), cmprEqual);
    EXPECT_EQ(smith.Compare(&sm, false, true, false), cmprGreater);
    TZORVariant d;
    d.SetDataAsDouble(5.0);
    // Operands of different types are compared by value, so integer 5 equals double 5.0.
    EXPECT_EQ(five.Compare(&d, false, false, false), cmprEqual);
}

// Narrowing happens only when no character is lost. "abc" becomes 3 + 1 = 4 bytes of ANSI text,
// while "aΩ" keeps both its wide type and its content, and no error tells the caller, who has to
// look at DataType.
TEST(VariantTest, WideReduction) {
    TZORVariant v;
    v.SetDataAsWideString("abc");
    v.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(v.DataType(), bftVarchar);
    EXPECT_EQ(v.GetDataAsAnsiString(), "abc");
    EXPECT_EQ(v.DataSize(), 4);
    TZORVariant omega;
    omega.SetDataAsWideString(QStringLiteral("aΩ"));
    omega.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(omega.DataType(), bftWideVarchar);
    EXPECT_EQ(omega.GetDataAsWideString(), QStringLiteral("aΩ"));
}

// The second argument of Assign chooses between sharing and copying. A linked variant points at
// the same bytes as its source, so the source has to outlive it, while a copied one has bytes of
// its own.
TEST(VariantTest, AssignLinkCopyAndCasts) {
    TZORVariant src;
    src.SetDataAsAnsiString("hello");
    TZORVariant linked, copied;
    linked.Assign(&src, false);
    copied.Assign(&src, true);
    EXPECT_TRUE(linked.IsDataLinked());
    EXPECT_EQ(linked.Data(), src.Data());
    EXPECT_NE(copied.Data(), src.Data());
    EXPECT_EQ(copied.GetDataAsAnsiString(), "hello");
    linked.Clear();  // never frees what it does not own
    EXPECT_EQ(src.GetDataAsAnsiString(), "hello");

    char record[6] = "memo";
    TZORVariant clob;
    // A memo's bytes carry no terminator: 4 bytes go in, and the cast to bftVarchar adds one to
    // make 5.
    clob.SetData(record, 4, bftClob, true);
    clob.Cast(bftVarchar);
    EXPECT_EQ(clob.DataSize(), 5);
    EXPECT_EQ(clob.GetDataAsAnsiString(), "memo");

    TZORVariant t;
    t.SetDataAsAnsiString("abc");
    t.SetDataType(bftSignedInt32);  // a failed cast leaves a null value of the new type, no error
    EXPECT_TRUE(t.GetIsNull());
    EXPECT_EQ(t.DataType(), bftSignedInt32);
    t.SetDataAsAnsiString("17");
    t.SetDataType(bftDouble);
    EXPECT_DOUBLE_EQ(t.GetDataAsDouble(), 17.0);
    // Cast reports a conversion it cannot do, whereas SetDataType above turned a failed one into a
    // null.
    EXPECT_EQ(NativeError([&] { t.Cast(bftBytes); }), 30052);

    TZORVariant b;
    b.SetDataAsBoolean(true);
    char out[2] = {};
    // A logical value takes 2 bytes, so a target of 1 byte is refused with an error instead of
    // receiving half of the value. True is stored with all bits of its first byte set.
    EXPECT_EQ(NativeError([&] { b.CopyDataToAddress(out, 1); }), 20056);
    EXPECT_TRUE(b.CopyDataToAddress(out, 2));
    EXPECT_EQ(quint8(out[0]), 0xFF);
    TZORVariant empty;
    // This text consists of its terminator alone. As an empty string it leaves nothing to copy,
    // and the call returns false.
    empty.SetData("", 1, bftVarchar, true);
    EXPECT_FALSE(empty.CopyDataToAddress(out, -1));
}

// Values of every size, set over one another in one variant: each reads back whole whatever the
// variant held before, a copy keeps its bytes when its source changes, and once the variants are
// gone the engine's memory is back where it was.
TEST(VariantTest, ValuesOfEverySizeReplaceOneAnotherWithoutLeaking) {
    // Taken before the inner block, so the strings, lambdas and variants created there are all
    // gone again when the total is compared at the end.
    const qint64 before = MemoryManager().TotalMemAllocated();
    {
        // The lengths fall on either side of 16 bytes once the terminator is counted: ansi15 takes
        // 16 bytes and ansi16 takes 17, wide7 takes (7 + 1) * 2 = 16 and wide8 takes 18. The 200
        // characters are far beyond that, and the numbers are below it.
        const QByteArray ansi15(15, 'a'), ansi16(16, 'b'), ansi200(200, 'c');
        const QString wide7(7, QChar(0x410)), wide8(8, QChar(0x411));
        const std::vector<std::function<void(TZORVariant&)>> setters = {
            [](TZORVariant& v) { v.SetDataAsSignedInt32(-7); },
            [&](TZORVariant& v) { v.SetDataAsAnsiString(ansi200); },
            [](TZORVariant& v) { v.SetDataAsDouble(2.5); },
            [&](TZORVariant& v) { v.SetDataAsAnsiString(ansi15); },
            [&](TZORVariant& v) { v.SetDataAsAnsiString(ansi16); },
            [](TZORVariant& v) { v.SetDataAsSignedInt64(Q_INT64_C(1) << 40); },
            [&](TZORVariant& v) { v.SetDataAsWideString(wide7); },
            [&](TZORVariant& v) { v.SetDataAsWideString(wide8); },
            [](TZORVariant& v) { v.SetDataAsExtended(1.25L); },
        };
        // Entry n checks what setter n stored, so the two lists must keep the same order and
        // length.
        const std::vector<std::function<void(const TZORVariant&)>> checks = {
            [](const TZORVariant& v) { EXPECT_EQ(v.GetDataAsSignedInt32(), -7); },
            [&](const TZORVariant& v) { EXPECT_EQ(v.GetDataAsAnsiString(), ansi200); },
            [](const TZORVariant& v) { EXPECT_EQ(v.GetDataAsDouble(), 2.5); },
            [&](const TZORVariant& v) { EXPECT_EQ(v.GetDataAsAnsiString(), ansi15); },
            [&](const TZORVariant& v) { EXPECT_EQ(v.GetDataAsAnsiString(), ansi16); },
            [](const TZORVariant& v) { EXPECT_EQ(v.GetDataAsSignedInt64(), Q_INT64_C(1) << 40); },
            [&](const TZORVariant& v) { EXPECT_EQ(v.GetDataAsWideString(), wide7); },
            [&](const TZORVariant& v) { EXPECT_EQ(v.GetDataAsWideString(), wide8); },
            [](const TZORVariant& v) { EXPECT_EQ(v.GetDataAsExtended(), 1.25L); },
        };
        // Runs all 9 * 9 = 81 ordered pairs, including a value followed by itself, so that
        // growing, shrinking and equal sizes are each tried in both directions.
        for (size_t first = 0; first < setters.size(); ++first) {
            for (size_t second = 0; second < setters.size(); ++second) {
                SCOPED_TRACE(testing::Message() << first << " then " << second);
                // A fresh variant takes the type of its first value; the second one starts over.
                TZORVariant v;
                setters[first](v);
                checks[first](v);
                // Copied before v is cleared and set again. Checking the copy afterwards proves
                // that it does not share bytes with v.
                TZORVariant copy;
                copy.Assign(&v, true);
                v.Clear();
                setters[second](v);
                checks[second](v);
                checks[first](copy);
                // Setting the same type again reuses what the variant holds.
                setters[second](v);
                checks[second](v);
                TZORVariant raw;
                // The raw bytes, size and type taken from one variant must be enough to rebuild it
                // in another. The second SetData replaces a value of one type directly by another,
                // without Clear in between.
                raw.SetData(v.Data(), v.DataSize(), v.DataType(), true);
                checks[second](raw);
                raw.SetData(copy.Data(), copy.DataSize(), copy.DataType(), true);
                checks[first](raw);
            }
        }
        // A value converted into the held type goes through a buffer of its own.
        TZORVariant typed(bftSignedInt16);
        typed.SetDataAsSignedInt32(300);
        EXPECT_EQ(typed.GetDataAsSignedInt16(), 300);
        typed.SetDataAsAnsiString("12");
        EXPECT_EQ(typed.GetDataAsSignedInt16(), 12);
    }
    // A difference here means that one of the replacements or destructions above did not give its
    // memory back.
    EXPECT_EQ(MemoryManager().TotalMemAllocated(), before);
}

// Values go in as QVariant and come out again, not always in the same form: a float returns as a
// double and a QByteArray as a QString. Unsigned values such as 200, 60000 and 4000000000 exceed
// the signed range of their width, so a wrong signedness would show.
TEST(VariantTest, PlatformVariants) {
    struct {
        QVariant in;
        TZORBaseFieldType type;
        QVariant out;
    } cases[] = {
        {QVariant::fromValue<qint16>(-3), bftSignedInt16, QVariant::fromValue<qint16>(-3)},
        {QVariant(7), bftSignedInt32, QVariant(7)},
        {QVariant(1.5f), bftSingle, QVariant(1.5)},
        {QVariant(2.25), bftDouble, QVariant(2.25)},
        {QVariant(QStringLiteral("Ωx")), bftWideVarchar, QVariant(QStringLiteral("Ωx"))},
        {QVariant(QByteArray("ab")), bftVarchar, QVariant(QStringLiteral("ab"))},
        {QVariant(true), bftLogical, QVariant(true)},
        {QVariant::fromValue<qint8>(-8), bftSignedInt8, QVariant::fromValue<qint8>(-8)},
        {QVariant::fromValue<quint8>(200), bftUnsignedInt8, QVariant::fromValue<quint8>(200)},
        {QVariant::fromValue<quint16>(60000), bftUnsignedInt16, QVariant::fromValue<quint16>(60000)},
        {QVariant(4000000000u), bftUnsignedInt32, QVariant(4000000000u)},
        {QVariant(qlonglong(-5000000000LL)), bftSignedInt64, QVariant(qlonglong(-5000000000LL))},
        {QVariant(QDateTime(QDate(2024, 1, 31), QTime(6, 0))), bftDateTime,
         QVariant(QDateTime(QDate(2024, 1, 31), QTime(6, 0)))},
    };
    for (const auto& c : cases) {
        TZORVariant v;
        v.SetDataAsVariant(c.in);
        EXPECT_EQ(v.DataType(), c.type) << c.in.typeName();
        const QVariant back = v.GetDataAsVariant();
        // The type is checked separately because QVariant can treat numbers of different types as
        // equal.
        EXPECT_EQ(back.typeId(), c.out.typeId()) << c.in.typeName();
        EXPECT_EQ(back, c.out) << c.in.typeName();
    }
    TZORVariant v;
    v.SetDataAsSignedInt32(3);
    // An invalid QVariant stands for null in both directions.
    v.SetDataAsVariant(QVariant());
    EXPECT_TRUE(v.GetIsNull());
    EXPECT_FALSE(v.GetDataAsVariant().isValid());
    EXPECT_EQ(NativeError([&] { v.SetDataAsVariant(QVariant(QPoint(1, 2))); }), 30113);
    // There is no unsigned 64-bit base type, so even the small value 1 is refused, by type and not
    // by size.
    EXPECT_EQ(NativeError([&] { v.SetDataAsVariant(QVariant(qulonglong(1))); }), 30113);
    TZORVariant clob;
    clob.SetData("x", 1, bftClob, true);
    EXPECT_EQ(MessageOf([&] { clob.GetDataAsVariant(); }),
              "Unsupported Variant Type MEMO - Native error: 30114");
}

// Returns the complete stream form of a value, taken from the stream's buffer, so that tests can
// compare it byte by byte.
QByteArray Saved(const TZORVariant& v) {
    TZORMemoryStream s;
    v.SaveToStream(&s);
    return QByteArray(s.Buffer(), int(s.GetSize()));
}

TEST(VariantTest, StreamFormRoundTrip) {
    TZORVariant i;
    i.SetDataAsSignedInt32(0x01020304);
    // The form is a type byte, a null flag, a 4-byte size and the data, with numbers stored low
    // byte first: 07 is bftSignedInt32, 00 means not null, 04000000 is size 4, and 04030201 is
    // 0x01020304.
    EXPECT_EQ(Saved(i).toHex(), "07000400000004030201");
    TZORVariant n(bftDate);
    // A null ends after its flag: 0f is bftDate and ff marks the null, with no size or data
    // following.
    EXPECT_EQ(Saved(n).toHex(), "0fff");
    std::vector<std::unique_ptr<TZORVariant>> values;
    for (int k = 0; k < 5; ++k) values.push_back(std::make_unique<TZORVariant>());
    values[0]->SetDataAsWideString(QStringLiteral("wide Ω"));
    values[1]->SetDataAsAnsiString("ansi");
    values[2]->SetDataAsZORDateTime(Dt(738000, 1234));
    values[3]->SetDataAsExtended(-2.5L);
    values[4]->SetDataAsBoolean(true);
    for (const auto& v : values) {
        TZORMemoryStream s;
        v->SaveToStream(&s);
        // Saving leaves the position behind the data, so it has to go back to the start before
        // loading.
        s.SetPosition(0);
        // Starts with another type and a value already set, so the load must replace both instead
        // of converting into the held type.
        TZORVariant back(bftSignedInt8);
        back.SetDataAsSignedInt8(1);
        back.LoadFromStream(&s);
        EXPECT_EQ(back.DataType(), v->DataType());
        EXPECT_EQ(back.DataSize(), v->DataSize());
        // With the first flag set, two nulls would compare as cmprBothNull, so a load that lost
        // the value cannot pass as equal.
        EXPECT_EQ(back.Compare(v.get(), true, false, false), cmprEqual)
            << BftToStr(v->DataType()).toStdString();
    }
}

// Each damaged form must raise an error, and the code shows how far reading got: 10183 for a
// missing or impossible type, 10184 for a missing null flag, and 10185 for a size or data that
// does not fit. The type byte 1b is 27, beyond the last base type at 25.
TEST(VariantTest, DamagedStreamForms) {
    struct {
        const char* hex;
        int code;
    } cases[] = {
        {"", 10183},
        {"07", 10184},
        {"0700", 10185},
        {"07000400", 10185},
        {"0700040000000403", 10185},                  // size claims more than the stream holds
        {"07000800000001020304050607080000", 10185},  // an integer of 8 bytes
        {"0700ffffffff", 10185},                      // negative size
        {"1b00010000000000", 10183},                  // no such type
        {"0400030000006100620000", 10185},            // odd size for wide text
    };
    for (const auto& c : cases) {
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        TZORMemoryStream s;
        s.Write(bytes.constData(), bytes.size());
        s.SetPosition(0);
        TZORVariant v;
        EXPECT_EQ(NativeError([&] { v.LoadFromStream(&s); }), c.code) << c.hex;
    }
    // A null flag reads no size or data.
    const QByteArray nullForm = QByteArray::fromHex("0701ffff");
    TZORMemoryStream s;
    s.Write(nullForm.constData(), nullForm.size());
    s.SetPosition(0);
    TZORVariant v;
    v.LoadFromStream(&s);
    EXPECT_TRUE(v.GetIsNull());
    EXPECT_EQ(v.DataType(), bftSignedInt32);
    EXPECT_EQ(s.GetPosition(), 2);
    // Text without its terminator is closed rather than read past its end.
    const QByteArray open = QByteArray::fromHex("030003000000616263");
    TZORMemoryStream o;
    o.Write(open.constData(), open.size());
    o.SetPosition(0);
    v.LoadFromStream(&o);
    EXPECT_EQ(v.GetDataAsAnsiString(), "ab");
}

}  // namespace

}  // namespace variant_test
