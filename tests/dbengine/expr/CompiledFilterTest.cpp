// Filters compiled to tests on record bytes against the expression tree they come from: every
// filter of the table is evaluated both ways on records of awkward values (nulls, negative and
// out-of-range numbers, unsigned widths, single precision, currency, dates, times, booleans), with
// and without case-insensitivity, and again after the reads were moved to another layout.
#include "dbengine/expr/ZORCompiledFilter.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/expr/ExprTestSupport.h"

#include "dbengine/core/ZORLocale.h"
#include "dbengine/expr/ZORExpression.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/StringCompare.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace compiled_filter_test {

namespace {

using exprtest::TRecordCursor;

struct TFieldValues {
    const char* Name;
    TZORAdvancedFieldType Type;
    std::vector<QVariant> Values;  // an invalid QVariant stands for null
};

std::vector<TFieldValues> Fields() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"I", aftInteger, {QVariant(), 0, -1, 7, 2147483647, -2147483647 - 1, 8}},
        {"Sh", aftShortint, {QVariant(), -128, -1, 0, 127, 5}},
        {"Sm", aftSmallint, {QVariant(), -32768, -1, 300, 32767}},
        {"Bg", aftLargeint, {QVariant(), qlonglong(0), qlonglong(-1), qlonglong(3000000000LL), qlonglong(7),
                             qlonglong(std::numeric_limits<qint64>::max()), qlonglong(std::numeric_limits<qint64>::min())}},
        {"Bt", aftByte, {QVariant(), 0, 255, 7}},
        {"Wd", aftWord, {QVariant(), 0, 65535, 7}},
        {"Ca", aftCardinal, {QVariant(), 0, qlonglong(4294967295LL), 7, qlonglong(2147483648LL)}},
        {"Sg", aftSingle, {QVariant(), 0.1, -0.0, 16777217.0, 7.0, 2.5}},
        {"F", aftDouble, {QVariant(), 0.1, -1e300, 7.0, 2.5, nan, inf, -inf}},
        {"Cu", aftCurrency, {QVariant(), 2.5, -7.0, 0.0, 3.0}},
        {"D", aftDate, {QVariant(), QDate(2020, 2, 29), QDate(1, 1, 1), QDate(2020, 3, 1)}},
        {"T", aftTime, {QVariant(), QTime(12, 0, 0), QTime(0, 0, 0), QTime(23, 59, 59)}},
        {"DT", aftDateTime, {QVariant(), QDateTime(QDate(2020, 1, 1), QTime(0, 0)), QDateTime(QDate(2020, 1, 1), QTime(12, 0))}},
        {"L", aftBoolean, {QVariant(), true, false}},
        {"Name", aftString,
         {QVariant(), QByteArray("abc"), QByteArray("ABC"), QByteArray(""), QByteArray("ab"), QByteArray("b c"),
          QByteArray("abcdefghij")}},
    };
}

enum TExpect { Compiles, TreeOnly, Either };

struct TCase {
    const char* Filter;
    TExpect Expect;
};

const TCase Cases[] = {
    // Integers of the field's own type, widened, and against floating-point constants.
    {"I = 7", Compiles},
    {"I <> 7", Compiles},
    {"I < 0", Compiles},
    {"I >= -1", Compiles},
    {"7 = I", Compiles},
    {"-1 > I", Compiles},
    {"I = 2147483648", Compiles},
    {"I < 2147483648", Compiles},
    {"I > -2147483648", Compiles},
    {"I = 7.0", Compiles},
    {"I > 6.5", Compiles},
    {"6.5 < I", Compiles},
    {"I <= 1e10", Compiles},
    {"I = NULL", Compiles},
    {"I <> NULL", Compiles},
    {"NULL = I", Compiles},
    {"I IS NULL", Compiles},
    {"I IS NOT NULL", Compiles},
    {"Sh = -1", Compiles},
    {"Sh > 100", Compiles},
    {"Sh < 200", Compiles},
    {"Sh = 255", Compiles},
    {"Sm >= 300", Compiles},
    {"Sm = 33068", Compiles},
    {"Bg > 3000000000", Compiles},
    {"Bg = -1", Compiles},
    {"Bg < 7.5", Compiles},
    {"Bg >= -9223372036854775807", Compiles},
    {"Bt = -1", Compiles},
    {"Bt > 254", Compiles},
    {"Bt <> 7", Compiles},
    {"Wd = 65535", Compiles},
    {"Wd < -1", Compiles},
    {"Ca > -1", Compiles},
    {"Ca = 2147483648", Compiles},
    {"Ca < 4294967295", Compiles},
    {"Ca >= 7", Compiles},
    // Floating point: single precision, NaN and infinities, currency.
    {"Sg = 0.1", Compiles},
    {"Sg > 16777216", Compiles},
    {"Sg = 7", Compiles},
    {"Sg < 2.5", Compiles},
    {"F = 0.1", Compiles},
    {"F > -1", Compiles},
    {"F <> 7", Compiles},
    {"F >= 2.5", Compiles},
    {"F < 1e308", Compiles},
    {"Cu = 2.5", Compiles},
    {"Cu < 0", Compiles},
    {"Cu > -7", Compiles},
    {"Cu = 3", Compiles},
    // Dates and times, where nulls order first rather than being unknown.
    {"D = DATE '2020-02-29'", Compiles},
    {"D < DATE '2020-03-01'", Compiles},
    {"D <> DATE '2020-03-01'", Compiles},
    {"DATE '2020-03-01' > D", Compiles},
    {"DATE '2020-02-29' <> D", Compiles},
    {"TIME '12:00:00' <= T", Compiles},
    {"D > '2020-02-28'", Either},
    {"D = 'no date'", Either},
    {"D >= 737000", Either},
    {"T > TIME '11:59:59'", Compiles},
    {"T = TIME '00:00:00'", Compiles},
    {"DT >= DATE '2020-01-01'", Compiles},
    {"DT = TIMESTAMP '2020-01-01 12:00:00'", Compiles},
    {"DT < TIMESTAMP '2020-01-01 12:00:00'", Compiles},
    {"L = 1", Either},
    {"L IS NULL", Compiles},
    // Constant arithmetic and the logical operators.
    {"I = 3 + 4", Compiles},
    {"I = -7", Compiles},
    {"I > 2 * 3", Compiles},
    {"I = 7 / 1", Compiles},
    {"I = 7 AND Sh < 0", Compiles},
    {"I = 7 OR Bt = 7 OR Wd = 7", Compiles},
    {"NOT (I = 7)", Compiles},
    {"NOT (I <> NULL) AND F > 0", Compiles},
    {"(I > 0 AND Bg < 0) OR NOT (Ca = 7)", Compiles},
    {"I IS NULL OR (D < DATE '2020-03-01' AND L IS NOT NULL)", Compiles},
    // Long chains of equalities with one integer field are searched as a set; anything else in the
    // chain (another field, operator or form, a null) leaves it a walk over the terms.
    {"I = 1 OR I = 7 OR 0 = I OR I = 2147483647 OR I = 3 OR I = 7 OR I = -2147483648 OR I = 5", Compiles},
    {"I = 1 OR I = 2 OR I = 3 OR I = 4 OR I = 5 OR I = 6 OR I = 7 OR I = 2147483648 OR I = 9", Compiles},
    {"NOT (Sh = 1 OR Sh = -1 OR Sh = 127 OR Sh = 0 OR Sh = 300 OR Sh = 100 OR Sh = 2 OR 4 = Sh)", Compiles},
    {"Bg = 1 OR Bg = -1 OR Bg = 3000000000 OR Bg = 9 OR Bg = 6 OR Bg = 2 OR Bg = 4 OR Bg = -9", Compiles},
    {"Ca = 4294967295 OR Ca = -1 OR Ca = 1 OR Ca = 2 OR Ca = 3 OR Ca = 4 OR Ca = 5 OR Ca = 6", Compiles},
    {"Wd = 65535 OR Wd = -1 OR Wd = 1 OR Wd = 2 OR Wd = 3 OR Wd = 4 OR Wd = 5 OR Wd = 6 OR Wd = 65536", Compiles},
    {"I = 1 OR I = 2 OR I = 3 OR I = 4 OR I = 5 OR I = 6 OR I = 0 OR I = NULL", Compiles},
    {"I = 1 OR I = 2 OR I = 3 OR I = 4 OR I = 5 OR I = 6 OR I = 7.5 OR I = 8", Compiles},
    {"I = 1 OR I = 2 OR I = 3 OR I = 4 OR I = 5 OR I = 6 OR I = -1 OR I > 7", Compiles},
    {"I = 1 OR I = 2 OR I = 3 OR I = 4 OR Sh = 5 OR I = 6 OR I = 0 OR I = 8", Compiles},
    {"I <> 1 OR I <> 2 OR I <> 3 OR I <> 4 OR I <> 5 OR I <> 6 OR I <> 7 OR I <> 8", Compiles},
    {"(I = 1 OR I = 2 OR I = 3 OR I = 4 OR I = 5 OR I = 6 OR I = 7 OR I = 8) AND NOT (Bt = 7)", Compiles},
    // The same for long chains of inequalities joined by AND: true on any value outside the set.
    {"I <> 1 AND I <> 7 AND 0 <> I AND I <> 2147483647 AND I <> 3 AND I <> 7 AND I <> -2147483648 AND I <> 5", Compiles},
    {"Sh <> 1 AND Sh <> -1 AND Sh <> 127 AND Sh <> 0 AND Sh <> 300 AND Sh <> 100 AND Sh <> 2 AND 4 <> Sh", Compiles},
    {"NOT (Bg <> 1 AND Bg <> -1 AND Bg <> 3000000000 AND Bg <> 9 AND Bg <> 6 AND Bg <> 2 AND Bg <> 4 AND Bg <> 7)", Compiles},
    {"Ca <> 4294967295 AND Ca <> -1 AND Ca <> 1 AND Ca <> 2 AND Ca <> 3 AND Ca <> 4 AND Ca <> 5 AND Ca <> 7", Compiles},
    {"I <> 1 AND I <> 2 AND I <> 3 AND I <> 4 AND I <> 5 AND I <> 6 AND I <> 0 AND I <> NULL", Compiles},
    {"I <> 1 AND I <> 2 AND I <> 3 AND I <> 4 AND I <> 5 AND I <> 6 AND I <> 7.5 AND I <> 8", Compiles},
    {"I <> 1 AND I <> 2 AND I <> 3 AND I <> 4 AND I <> 5 AND I <> 6 AND I <> -1 AND I = 7", Compiles},
    {"I <> 1 AND I <> 2 AND I <> 3 AND I <> 4 AND Sh <> 5 AND I <> 6 AND I <> 0 AND I <> 8", Compiles},
    {"I = 1 AND I = 2 AND I = 3 AND I = 4 AND I = 5 AND I = 6 AND I = 7 AND I = 8", Compiles},
    // Left to the tree: text, two fields, functions, sets and ranges, row numbers.
    {"Name = 'abc'", TreeOnly},
    {"Name IS NULL", TreeOnly},
    {"I = Sh", TreeOnly},
    {"UPPER(Name) = 'ABC'", TreeOnly},
    {"I + 1 = 8", TreeOnly},
    {"I = 7 AND Name LIKE 'a%'", TreeOnly},
    {"I IN (1, 7)", TreeOnly},
    {"I BETWEEN 0 AND 7", TreeOnly},
    {"I = 1 / 0", Either},
};

class CompiledFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fields = Fields();
        for (const TFieldValues& f : fields) cursor.AddField(QString::fromLatin1(f.Name), f.Type, f.Type == aftString ? 10 : 0);
        // Each field's values in turn, then random mixtures.
        std::mt19937 rng(20261214);
        size_t longest = 0;
        for (const TFieldValues& f : fields) longest = std::max(longest, f.Values.size());
        for (size_t k = 0; k < longest + 300; ++k) {
            cursor.ClearRecord();
            for (const TFieldValues& f : fields) {
                const size_t pick = k < longest ? k % f.Values.size() : rng() % f.Values.size();
                cursor.Set(QString::fromLatin1(f.Name), f.Values[pick]);
            }
            records.push_back(cursor.Buffer());
        }
    }

    // The tree's answer for the record in the cursor; nullopt when it raises.
    static std::optional<bool> TreeResult(TZORExpression& Expression) {
        try {
            return Expression.GetResult();
        } catch (...) {
            return std::nullopt;
        }
    }

    void ExpectAgreement(TZORExpression& Expression, TExpect Expect) {
        TZORCompiledFilter compiled;
        const bool ok = compiled.Compile(Expression);
        if (Expect == Compiles) {
            EXPECT_TRUE(ok);
        } else if (Expect == TreeOnly) {
            EXPECT_FALSE(ok);
        }
        if (!ok) return;
        // The same reads from a layout with every byte five places on.
        TZORCompiledFilter moved = compiled;
        ASSERT_TRUE(moved.Relocate([](qint32 Offset, qint32) { return Offset + 5; }));
        // A layout missing the ranges moves nothing.
        TZORCompiledFilter refused = compiled;
        EXPECT_FALSE(refused.Relocate([](qint32, qint32) { return -1; }));
        for (size_t r = 0; r < records.size(); ++r) {
            cursor.Buffer() = records[r];
            const std::optional<bool> tree = TreeResult(Expression);
            // A compiled filter never hides a failure the tree raises.
            ASSERT_TRUE(tree.has_value()) << "record " << r;
            EXPECT_EQ(compiled.Test(cursor.Buffer().data()), *tree) << "record " << r;
            EXPECT_EQ(refused.Test(cursor.Buffer().data()), *tree) << "record " << r;
            std::vector<char> shifted(records[r].size() + 5, '\x5a');
            std::memcpy(shifted.data() + 5, records[r].data(), records[r].size());
            EXPECT_EQ(moved.Test(shifted.data()), *tree) << "record " << r;
        }
    }

    TRecordCursor cursor;
    std::vector<TFieldValues> fields;
    std::vector<std::vector<char>> records;
};

TEST_F(CompiledFilterTest, AgreesWithTheTreeOnEveryRecord) {
    // Case-insensitivity and partial keys change only text comparisons, which stay with the tree.
    const struct {
        bool CaseInsensitive, PartialKey;
    } modes[] = {{false, false}, {true, false}, {false, true}};
    for (const TCase& c : Cases)
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(c.Filter) + (mode.CaseInsensitive ? " (no case)" : "") +
                         (mode.PartialKey ? " (partial)" : ""));
            TZORExpression e;
            ASSERT_NO_THROW(
                e.ParseForFilter(&cursor, QString::fromLatin1(c.Filter), mode.CaseInsensitive, mode.PartialKey));
            ExpectAgreement(e, c.Expect);
        }
}

TEST_F(CompiledFilterTest, LocateEqualitiesOrderNullsFirst) {
    const struct {
        const char* Names;
        QVariantList Values;
    } cases[] = {
        {"I", {7}},
        {"I;Sh", {7, -1}},
        {"Bg;D", {qlonglong(-1), QDate(2020, 2, 29)}},
        {"I;F", {QVariant(), 2.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Names);
        TZORExpression e;
        e.ParseForLocate(&cursor, QString::fromLatin1(c.Names),
                         c.Values.size() == 1 ? c.Values.front() : QVariant(c.Values), false, false);
        ExpectAgreement(e, Either);
    }
}

// Conditions with parts the record answers and parts only the tree can: once asked often enough
// they are answered partly from the bytes, with the tree's three-valued logic between the parts
// (a null text under NOT), its order (a failing part is reached exactly when the tree reaches
// it) and its answer on every record.
TEST_F(CompiledFilterTest, MixedConditionsAgreeWithTheTreeOnEveryRecord) {
    const struct {
        const char* Filter;
        bool Mixed;  // answered partly from the record
    } cases[] = {
        {"I = 7 AND Name LIKE 'a%'", true},
        {"(I > 0 OR Name LIKE 'A%') AND NOT (F < 0 OR UPPER(Name) = 'ABC')", true},
        {"Name IS NULL OR Sh > 100", true},
        {"NOT (Name = 'abc') AND Bg < 7.5", true},
        {"NOT (Name = 'abc' OR I = 7)", true},
        {"I IN (1, 7) OR Cu = 2.5 OR Name = ''", true},
        {"(I = Sh OR D < DATE '2020-03-01') AND (L IS NULL OR Name LIKE '%b%')", true},
        {"I = 8 AND 1 / (I - 8) = 0", true},
        {"Ca >= 7 OR I + 1 = 8", true},
        {"I = 7 AND Sh < 0", false},          // compiled whole
        {"Name LIKE 'a%' OR I = Sh", true},   // nothing compiled, the text comparison from the record
        {"UPPER(Name) = 'ABC' OR I = Sh", false},  // nothing to answer from the record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Filter);
        TZORExpression e;
        ASSERT_NO_THROW(e.ParseForFilter(&cursor, QString::fromLatin1(c.Filter), false, false));
        for (int pass = 0; pass < 2; ++pass)
            for (size_t r = 0; r < records.size(); ++r) {
                cursor.Buffer() = records[r];
                std::optional<bool> tree, answer;
                try {
                    tree = e.GetValue(false)->GetDataAsBoolean();
                } catch (...) {
                }
                try {
                    answer = e.GetResult();
                } catch (...) {
                }
                ASSERT_EQ(answer, tree) << "record " << r;
            }
        EXPECT_EQ(e.AnswersFromRecord(), c.Mixed);
    }
}

// A constant changed in place, as an owner that reuses a statement changes it, is seen at once.
TEST_F(CompiledFilterTest, MixedConditionsFollowAConstantChangedInPlace) {
    TZORExpression e;
    e.ParseForFilter(&cursor, QStringLiteral("I = 7 AND Name LIKE 'a%'"), false, false);
    auto* constant = ZORExactNode<TZORExprNodeConst>(e.Root()->Child(0)->Child(1));
    ASSERT_NE(constant, nullptr);
    const auto count = [&] {
        int passed = 0;
        for (const std::vector<char>& r : records) {
            cursor.Buffer() = r;
            passed += e.GetResult() ? 1 : 0;
        }
        return passed;
    };
    const int sevens = count();
    ASSERT_TRUE(e.AnswersFromRecord());
    ASSERT_GT(sevens, 0);
    constant->Value.SetDataAsSignedInt32(8);
    int expected = 0;
    for (const std::vector<char>& r : records) {
        cursor.Buffer() = r;
        expected += e.GetValue(false)->GetDataAsBoolean() ? 1 : 0;
    }
    EXPECT_EQ(count(), expected);
    EXPECT_NE(expected, sevens);
}

// Comparisons of the text field with text constants are answered from the record's bytes within
// a mixed condition: with and without case-insensitivity and partial keys, the field on either
// side, every operator, prefix LIKE and NOT LIKE, null and empty texts, a text as long as the
// field. The answer on every record is the tree's; a constant changed in place is followed at once.
TEST_F(CompiledFilterTest, TextComparisonsAnsweredFromTheRecordAgreeWithTheTree) {
    const char* filters[] = {
        "I >= 0 AND Name LIKE 'ab%'",
        "Sh < 0 OR Name NOT LIKE 'ab%'",
        "I = 7 OR Name > 'ab'",
        "I = 7 OR 'abc' <= Name",
        "Name <> 'abc' AND Bg < 7.5",
        "NOT (Name = 'ABC') OR I = 0",
        "(Name < 'b' OR Name >= 'b c') AND Sm <> 300",
        "I > 0 AND Name = 'ab*'",
        "I > 0 AND 'ab*' = Name",
        "Sh = 5 OR Name = ''",
        "Ca = 7 OR Name = 'abcdefghij'",
        // Text comparisons alone: nothing compiled beside them.
        "Name = 'abc'",
        "Name LIKE 'ab%'",
        "'abc' <= Name",
        "NOT (Name = 'ABC')",
        "Name > 'a' AND Name <> 'abc'",
    };
    const struct {
        bool CaseInsensitive, PartialKey;
    } modes[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const char* filter : filters)
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(filter) + (mode.CaseInsensitive ? " (no case)" : "") +
                         (mode.PartialKey ? " (partial)" : ""));
            TZORExpression e;
            ASSERT_NO_THROW(e.ParseForFilter(&cursor, QString::fromLatin1(filter), mode.CaseInsensitive,
                                             mode.PartialKey));
            for (int pass = 0; pass < 2; ++pass)
                for (size_t r = 0; r < records.size(); ++r) {
                    cursor.Buffer() = records[r];
                    const bool tree = e.GetValue(false)->GetDataAsBoolean();
                    ASSERT_EQ(e.GetResult(), tree) << "record " << r;
                }
            EXPECT_TRUE(e.AnswersFromRecord());
        }
    TZORExpression e;
    e.ParseForFilter(&cursor, QStringLiteral("I >= -1000 AND Name = 'abc'"), false, false);
    auto* constant = ZORExactNode<TZORExprNodeConst>(e.Root()->Child(1)->Child(1));
    ASSERT_NE(constant, nullptr);
    const auto count = [&] {
        int passed = 0, expected = 0;
        for (const std::vector<char>& r : records) {
            cursor.Buffer() = r;
            passed += e.GetResult() ? 1 : 0;
            expected += e.GetValue(false)->GetDataAsBoolean() ? 1 : 0;
        }
        EXPECT_EQ(passed, expected);
        return passed;
    };
    const int before = count();
    ASSERT_TRUE(e.AnswersFromRecord());
    constant->Value.SetDataAsAnsiString(QByteArray("ab"));
    EXPECT_NE(count(), before);
}

// A lone text comparison answered from the record asks the collation tables first and the whole
// comparison only where they cannot tell; either way its answer must be the collator's. Random
// texts (ASCII in both cases, Windows-1252 accented letters and signs, controls and soft hyphens
// that collate as nothing, word-sort marks) are compared with random constants, changed in place
// between records, by every operator, the field on either side, with and without case, in locales
// whose rules bend the plain order and with the default locale changed between records; once more
// under Windows-1251, where the same bytes are Cyrillic letters the tables know nothing of. The
// tree is asked with the tables off (the collator alone), the filter with them on.
TEST(HybridTextFilter, AgreesWithTheCollatorWhateverTheTextsAndLocale) {
    exprtest::TRecordCursor cursor;
    cursor.AddField(QStringLiteral("Name"), aftString, 10);
    const QByteArray alphabet("aAbBcChHsSzZwW019 -'\x01\xAD\xA0\xE9\xC9\xE0\xC5\xE5\xDF\xF6\xD6\xE6\xF0\x80\x8A\x9A\x9C");
    std::mt19937 random(20261216);
    auto draw = [&](int length) {
        QByteArray text;
        for (int i = 0; i < length; ++i) text.append(alphabet.at(int(random() % alphabet.size())));
        return text;
    };
    const kv::rt::LCID locales[] = {kv::rt::LOCALE_USER_DEFAULT, 0x0409, 0x0407, 0x041D, 0x040A, 0x041F, 0x007F};
    const char* filters[] = {"Name = 'w'", "Name <> 'w'", "Name < 'w'", "'w' <= Name", "Name > 'w'", "'w' >= Name"};
    int fromRecord = 0;
    for (const char* page : {"windows-1252", "windows-1251"}) {
        kv::rt::SetAnsiCodePage(QString::fromLatin1(page));
        for (const char* filter : filters)
            for (bool caseInsensitive : {false, true}) {
                SCOPED_TRACE(std::string(page) + " " + filter + (caseInsensitive ? " (no case)" : ""));
                TZORExpression e;
                ASSERT_NO_THROW(e.ParseForFilter(&cursor, QString::fromLatin1(filter), caseInsensitive, false));
                auto* constant = ZORExactNode<TZORExprNodeConst>(e.Root()->Child(0));
                if (!constant) constant = ZORExactNode<TZORExprNodeConst>(e.Root()->Child(1));
                ASSERT_NE(constant, nullptr);
                bool answeredFromRecord = false;
                for (int r = 0; r < 300; ++r) {
                    SetZORDefaultLocale(locales[size_t(r / 20) % std::size(locales)]);
                    const QByteArray stem = draw(int(random() % 4));
                    // An empty text is null, and a filter built while its constant is null leaves
                    // the comparison to the tree: no empty constant until the filter is built.
                    QByteArray value = stem + draw(int(random() % 4));
                    if (value.isEmpty() && r < 10) value = "w";
                    // Equal bytes now and then, and equal texts under the collation in other bytes.
                    QByteArray field = r % 5 == 0 ? value : stem + draw(int(random() % 4));
                    if (r % 7 == 0) field = value.toUpper();
                    cursor.Set(QStringLiteral("Name"), field);
                    constant->Value.SetDataAsAnsiString(value);
                    kv::rt::SetCollationTablesEnabled(false);
                    const bool tree = e.GetValue(false)->GetDataAsBoolean();
                    kv::rt::SetCollationTablesEnabled(true);
                    ASSERT_EQ(e.GetResult(), tree)
                        << "record " << r << ": " << field.toHex().constData() << " vs " << value.toHex().constData();
                    answeredFromRecord = answeredFromRecord || e.AnswersFromRecord();
                }
                fromRecord += answeredFromRecord ? 1 : 0;
            }
    }
    kv::rt::ResetAnsiCodePage();
    ResetZORLocale();
    EXPECT_EQ(fromRecord, 2 * int(std::size(filters)) * 2);
}

TEST_F(CompiledFilterTest, TreesWithoutARootAreNotCompiled) {
    TZORExpression empty;
    TZORCompiledFilter compiled;
    EXPECT_FALSE(compiled.Compile(empty));
    EXPECT_FALSE(compiled.IsCompiled());
}

}  // namespace

}  // namespace compiled_filter_test
