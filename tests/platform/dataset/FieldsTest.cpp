/*
 * Checks fields, field and index definitions, and parameters against small in-memory tables. The
 * fixture opens a data set with one all-null record in edit state, so a test can assign through
 * one typed accessor and read back through another. Display formats are shared settings, which the
 * fixture fixes before a test and resets after it. Definition, index and parameter tests need no
 * data set and build their lists directly. The last test reads the same rows through two data
 * sets, one of which answers typed reads itself, and requires equal outcomes.
 */
#include "FieldReadOutcomes.h"
#include "MemDataSet.h"

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/Params.h"
#include "platform/runtime/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace fields_test {

namespace {

// One record with a column of every kind the framework makes fields for, open in edit state.
class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected texts below, such as 2/29/2024 and 1:45:30 PM, hold only under these
        // settings, so they are set before any field is used.
        SetFieldFormatSettings(kv::rt::TFormatSettings::EnglishUS());
        table = std::make_shared<MemTable>();
        // The last argument is the field number, counted from 1 in column order. Tests rely on it:
        // ValueOf(10) reads D, and Values[0] of a stored row is S. Append new columns at the end,
        // or those numbers shift.
        table->Defs = {TFieldDef("S", ftString, 5, false, 1),  TFieldDef("W", ftWideString, 10, false, 2),
                       TFieldDef("I", ftInteger, 0, false, 3), TFieldDef("SI", ftSmallint, 0, false, 4),
                       TFieldDef("WD", ftWord, 0, false, 5),   TFieldDef("L", ftLargeint, 0, false, 6),
                       TFieldDef("F", ftFloat, 0, false, 7),   TFieldDef("C", ftCurrency, 0, false, 8),
                       TFieldDef("B", ftBoolean, 0, false, 9), TFieldDef("D", ftDate, 0, false, 10),
                       TFieldDef("T", ftTime, 0, false, 11),   TFieldDef("DT", ftDateTime, 0, false, 12),
                       TFieldDef("M", ftMemo, 0, false, 13),   TFieldDef("WM", ftWideMemo, 0, false, 14),
                       TFieldDef("BL", ftBlob, 0, false, 15),  TFieldDef("BY", ftBytes, 4, false, 16),
                       TFieldDef("G", ftGuid, 38, false, 17),  TFieldDef("A", ftAutoInc, 0, false, 18)};
        // The row needs one value per definition; null variants make the fields start out null.
        QVariantList empty;
        for (size_t i = 0; i < table->Defs.size(); ++i) empty.append(QVariant());
        table->AddRow(empty);
        ds = std::make_unique<TMemDataSet>(table);
        ds->Open();
        ds->Edit();
    }
    // Undoes a test's own settings too, such as the German ones, so they do not carry over into
    // later tests.
    void TearDown() override { ResetFieldFormatSettings(); }

    TField* F(const char* name) { return ds->FieldByName(QString::fromLatin1(name)); }
    // What the storage holds for column FieldNo of the record being edited.
    QVariant ValueOf(int FieldNo) { return ds->Fields().FieldByNumber(FieldNo)->AsVariant(); }

    // Shared with the data set, so a test can look at the stored rows after Post or open further
    // data sets over the same table.
    std::shared_ptr<MemTable> table;
    std::unique_ptr<TMemDataSet> ds;
};

TEST_F(FieldsTest, DefaultFieldsHaveTheKindOfTheirType) {
    // A dynamic_cast also accepts a derived class, so these checks set the least a field must be,
    // not its exact class.
    EXPECT_NE(dynamic_cast<TStringField*>(F("S")), nullptr);
    EXPECT_NE(dynamic_cast<TWideStringField*>(F("W")), nullptr);
    EXPECT_NE(dynamic_cast<TSmallintField*>(F("SI")), nullptr);
    EXPECT_NE(dynamic_cast<TLargeintField*>(F("L")), nullptr);
    ASSERT_NE(dynamic_cast<TCurrencyField*>(F("C")), nullptr);
    EXPECT_TRUE(dynamic_cast<TCurrencyField*>(F("C"))->Currency);
    EXPECT_NE(dynamic_cast<TDateField*>(F("D")), nullptr);
    EXPECT_NE(dynamic_cast<TTimeField*>(F("T")), nullptr);
    EXPECT_NE(dynamic_cast<TMemoField*>(F("M")), nullptr);
    EXPECT_NE(dynamic_cast<TWideMemoField*>(F("WM")), nullptr);
    EXPECT_NE(dynamic_cast<TAutoIncField*>(F("A")), nullptr);
    EXPECT_EQ(F("G")->Size(), 38);
    EXPECT_TRUE(F("BL")->IsBlob());
    EXPECT_FALSE(F("I")->IsBlob());
    EXPECT_EQ(F("DT")->FieldNo(), 12);
}

// A definition's precision reaches the floating fields made from it; without one they keep their
// own, and other kinds have none to take.
TEST(FieldDefPrecision, ReachesFloatingFieldsOnly) {
    // A precision of 0 in the definition counts as none given, so the field stays at 15, while 7
    // and 4 are taken over. The currency cases also require that a currency field can be cast to
    // TFloatField, or they would yield -1.
    const struct {
        TFieldType Type;
        int Precision;
        int Expected;  // -1: not a floating field
    } cases[] = {
        {ftFloat, 0, 15}, {ftFloat, 7, 7}, {ftCurrency, 4, 4}, {ftCurrency, 0, 15}, {ftInteger, 7, -1}, {ftString, 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Type) << " with " << c.Precision);
        // Only the string case gets a size; the other kinds are defined with 0.
        TFieldDef def(QStringLiteral("X"), c.Type, c.Type == ftString ? 5 : 0, false, 1);
        def.Precision = c.Precision;
        std::unique_ptr<TField> field(def.CreateField(nullptr));
        ASSERT_NE(field, nullptr);
        auto* floating = dynamic_cast<TFloatField*>(field.get());
        EXPECT_EQ(floating ? floating->Precision : -1, c.Expected);
    }
}

TEST_F(FieldsTest, TextAssignmentsConvertToEachKind) {
    struct Case {
        const char* field;
        const char* text;
        const char* asString;  // AsString afterwards
    };
    // The cases run in order on the same record, so the last one clears the -42 left by an earlier
    // one. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating
    // point would change its last digit. The ISO date 2024-03-01 is accepted beside the US form
    // and reads back without a time, since it is midnight.
    const Case cases[] = {
        {"S", "abcdefgh", "abcde"},  // cut to the field size
        {"W", "\u00e9t\u00e9", "\u00e9t\u00e9"},
        {"I", " -42 ", "-42"},
        {"L", "9007199254740993", "9007199254740993"},
        {"F", "2.5", "2.5"},
        {"F", "1E15", "1E15"},
        {"C", "12.34", "12.34"},
        {"B", "t", "True"},
        {"B", "FALSE", "False"},
        {"D", "2/29/2024", "2/29/2024"},
        {"T", "13:45:30", "1:45:30 PM"},
        {"DT", "2/29/2024 6:00:00 AM", "2/29/2024 6:00:00 AM"},
        {"DT", "2024-03-01", "3/1/2024"},
        {"M", "x\r\ny", "x\r\ny"},
        {"I", "", ""},  // empty text clears a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
        F(c.field)->SetAsString(QString::fromUtf8(c.text));
        EXPECT_EQ(F(c.field)->AsString(), QString::fromUtf8(c.asString));
    }
    // Empty text must leave a null, not a zero; AsString alone would not show how the field
    // reports its state.
    EXPECT_TRUE(F("I")->IsNull());
}

TEST_F(FieldsTest, InvalidTextAndOutOfRangeValuesAreRefusedWithTheFieldsName) {
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* message;
    };
    // The whole message is compared, so the wording, the field name and the printed bounds are all
    // part of the contract. '1,5' fails because the decimal separator here is a point; the German
    // settings further down accept it. In the string case the assignment of 'abc' is valid and the
    // error comes from reading it as an integer.
    const Case cases[] = {
        {"integer text", [&] { F("I")->SetAsString("12x"); },
         "'12x' is not a valid integer value for field 'I'"},
        {"float text", [&] { F("F")->SetAsString("1,5"); },
         "'1,5' is not a valid floating point value for field 'F'"},
        {"boolean text", [&] { F("B")->SetAsString("maybe"); },
         "'maybe' is not a valid boolean value for field 'B'"},
        {"date text", [&] { F("D")->SetAsString("31/31/2024"); },
         "'31/31/2024' is not a valid date and time for field 'D'"},
        {"smallint range", [&] { F("SI")->SetAsInteger(40000); },
         "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
        {"word range", [&] { F("WD")->SetAsInteger(-1); },
         "-1 is not a valid value for field 'WD'. The allowed range is 0 to 65535"},
        {"integer from huge float", [&] { F("I")->SetAsFloat(1e300); },
         "1E300 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
        {"integer from large int", [&] { F("I")->SetAsLargeInt(3000000000LL); },
         "3000000000 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
        {"string read as integer", [&] { F("S")->SetAsString("abc"), (void)F("S")->AsInteger(); },
         "'abc' is not a valid integer value for field 'S'"},
        {"boolean as date", [&] { (void)F("B")->AsDateTime(); }, "Cannot access field 'B' as type DateTime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageOf(c.act), QString::fromUtf8(c.message));
    }
}

TEST_F(FieldsTest, NumbersConvertBetweenKinds) {
    F("F")->SetAsFloat(2.5);
    // Rounding away from zero would give 3 here, yet 4 for 3.5 either way, so 2.5 is the value
    // that tells the two rules apart.
    EXPECT_EQ(F("F")->AsInteger(), 2);  // half to even
    F("F")->SetAsFloat(3.5);
    EXPECT_EQ(F("F")->AsInteger(), 4);
    // The same rounding applies when a float is assigned: -2.5 becomes -2, not -3.
    F("I")->SetAsFloat(-2.5);
    EXPECT_EQ(F("I")->AsInteger(), -2);
    F("I")->SetAsBoolean(true);
    EXPECT_EQ(F("I")->AsInteger(), 1);
    // The lowest 64-bit value is written as a subtraction because 9223372036854775808 does not fit
    // a long long before the minus sign is applied.
    F("L")->SetAsLargeInt(-9223372036854775807LL - 1);
    EXPECT_EQ(F("L")->AsLargeInt(), -9223372036854775807LL - 1);
    // A value outside the 32-bit range must raise an error, not lose its upper bits.
    EXPECT_THROW((void)F("L")->AsInteger(), EDatabaseError);
    F("S")->SetAsInteger(12);
    EXPECT_EQ(F("S")->AsVariant(), QVariant(QStringLiteral("12")));
    // The wide string field keeps text, so 0.1 goes to text and back; equality demands enough
    // digits to restore the same double.
    F("W")->SetAsFloat(0.1);
    EXPECT_EQ(F("W")->AsFloat(), 0.1);
}

TEST_F(FieldsTest, RawValuesReachStorageInTheFieldsOwnType) {
    // SetData takes a raw variant, yet the field's rules still apply: the text is cut to five
    // characters, "far t".
    F("S")->SetData(QStringLiteral("far too long"));
    EXPECT_EQ(ValueOf(1), QVariant(QStringLiteral("far t")));
    // The text "17" must arrive as the integer 17, since comparing against QVariant(17) checks the
    // converted value.
    F("I")->SetData(QStringLiteral("17"));
    EXPECT_EQ(ValueOf(3), QVariant(17));
    // A date column keeps only the date part; the time 7:08 is dropped.
    F("D")->SetData(QDateTime(QDate(2020, 5, 6), QTime(7, 8), Qt::UTC));
    EXPECT_EQ(ValueOf(10), QVariant(QDate(2020, 5, 6)));
    EXPECT_THROW(F("SI")->SetData(70000), EDatabaseError);
    // The checks above read the record being edited; after Post the cut text must also be found in
    // the table's own row.
    ds->Post();
    EXPECT_EQ(table->Rows[0].Values[0], QVariant(QStringLiteral("far t")));
}

TEST_F(FieldsTest, MinAndMaxValuesNarrowTheRange) {
    auto* age = dynamic_cast<TIntegerField*>(F("I"));
    // Both bounds are inclusive: 150 is accepted and 151 refused. A refused assignment leaves the
    // former value in place, so the field still reads 150.
    age->MinValue = 0;
    age->MaxValue = 150;
    age->SetAsInteger(150);
    EXPECT_THROW(age->SetAsInteger(151), EDatabaseError);
    EXPECT_EQ(age->AsInteger(), 150);
    auto* score = dynamic_cast<TFloatField*>(F("F"));
    // Floating fields check the limits on the fractional value itself, so 1.5 is over a maximum of
    // 1.
    score->MinValue = -1;
    score->MaxValue = 1;
    EXPECT_THROW(score->SetAsFloat(1.5), EDatabaseError);
}

TEST_F(FieldsTest, DateTimesAreNaiveAndKeepMilliseconds) {
    // 2:30 on the night clocks go forward in many zones: kept as written.
    const QDateTime gap(QDate(2024, 3, 31), QTime(2, 30, 15, 123), Qt::LocalTime);
    F("DT")->SetAsDateTime(gap);
    EXPECT_EQ(F("DT")->AsDateTime().date(), QDate(2024, 3, 31));
    EXPECT_EQ(F("DT")->AsDateTime().time(), QTime(2, 30, 15, 123));
    // A time without a date is read as a date-time on 30 December 1899, day zero of the numbering
    // used below.
    F("T")->SetAsVariant(QTime(23, 59, 59, 999));
    EXPECT_EQ(F("T")->AsDateTime(), QDateTime(QDate(1899, 12, 30), QTime(23, 59, 59, 999), Qt::UTC));
    F("D")->SetAsVariant(QDate(2024, 2, 29));
    EXPECT_EQ(F("D")->AsVariant(), QVariant(QDate(2024, 2, 29)));
    // Date-time numbers count days from 30 December 1899.
    EXPECT_EQ(F("D")->AsFloat(), 45351.0);
    // The fraction is the part of the day: 0.25 of 24 hours is 6:00, on day 45351.
    F("DT")->SetAsFloat(45351.25);
    EXPECT_EQ(F("DT")->AsDateTime(), QDateTime(QDate(2024, 2, 29), QTime(6, 0), Qt::UTC));
    // A day count of 1e12 lies far beyond the representable dates and must be refused rather than
    // wrapped.
    EXPECT_THROW(F("DT")->SetAsFloat(1e12), EDatabaseError);
}

TEST_F(FieldsTest, DateTextFollowsTheFormatSettings) {
    kv::rt::TFormatSettings german = kv::rt::TFormatSettings::EnglishUS();
    german.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    german.DateSeparator = u'.';
    german.LongTimeFormat = QStringLiteral("hh:nn:ss");
    german.DecimalSeparator = u',';
    // The data set is already open at this point, so fields have to consult the settings when they
    // convert, not keep a copy from opening.
    SetFieldFormatSettings(german);
    F("D")->SetAsString("29.02.2024");
    EXPECT_EQ(F("D")->AsVariant(), QVariant(QDate(2024, 2, 29)));
    EXPECT_EQ(F("D")->AsString(), "29.02.2024");
    F("F")->SetAsString("1,5");
    EXPECT_EQ(F("F")->AsFloat(), 1.5);
    EXPECT_EQ(F("F")->AsString(), "1,5");
    auto* dt = dynamic_cast<TDateTimeField*>(F("DT"));
    dt->SetAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // In a display format the slash stands for the date separator, so it comes out as a point
    // here. The pattern mm gives the month and nn the minutes: 01 and 04. AsString follows this
    // format as well.
    dt->DisplayFormat = QStringLiteral("yyyy/mm/dd hh:nn");
    EXPECT_EQ(dt->AsString(), "2024.01.02 03:04");
}

TEST_F(FieldsTest, BooleanDisplayValuesNameTheTwoStates) {
    auto* flag = dynamic_cast<TBooleanField*>(F("B"));
    // The text for true comes first, the one for false second. Input may be a leading part in any
    // case, so "n" selects Nein and "JA" selects Ja. The new pair replaces the default words,
    // which is why "True" is refused afterwards.
    flag->SetDisplayValues(QStringLiteral("Ja;Nein"));
    flag->SetAsString("n");
    EXPECT_FALSE(flag->AsBoolean());
    EXPECT_EQ(flag->AsString(), "Nein");
    flag->SetAsString("JA");
    EXPECT_EQ(flag->AsString(), "Ja");
    EXPECT_THROW(flag->SetAsString("True"), EDatabaseError);
}

TEST_F(FieldsTest, WideMemoStreamsUtf16AndMemoUtf8) {
    const QString text = QStringLiteral("a\u00e9\U0001F600");
    auto* wide = dynamic_cast<TBlobField*>(F("WM"));
    wide->SetAsString(text);
    EXPECT_EQ(wide->AsBytes(), QByteArray("a\0\xe9\0\x3d\xd8\x00\xde", 8));
    auto* memo = dynamic_cast<TBlobField*>(F("M"));
    memo->SetAsString(text);
    EXPECT_EQ(memo->AsBytes(), text.toUtf8());
    // The size counts encoded bytes, not characters: 1 + 2 + 4 = 7 for this text.
    EXPECT_EQ(memo->BlobSize(), text.toUtf8().size());
}

TEST_F(FieldsTest, EventsOfAFieldRunOnAssignment) {
    QStringList seen;
    TField* name = F("S");
    // Validation runs before the change event, and the change handler already reads the new value,
    // hence "change ab".
    name->OnValidate = [&](TField*) { seen << "validate"; };
    name->OnChange = [&](TField* f) { seen << "change " + f->AsString(); };
    name->SetAsString("ab");
    EXPECT_EQ(seen, QStringList({"validate", "change ab"}));
    // An error raised by the validation handler stops the assignment, so the field must still hold
    // "ab" afterwards.
    name->OnValidate = [](TField* f) { DatabaseError("no " + f->FieldName()); };
    EXPECT_THROW(name->SetAsString("cd"), EDatabaseError);
    EXPECT_EQ(name->AsString(), "ab");
    // The handler calls AsString on the same field, which works only because AsString does not go
    // through OnGetText; otherwise it would call itself without end. The flag separates
    // DisplayText (true) from Text (false).
    name->OnGetText = [](TField* f, QString& text, bool display) {
        text = (display ? "[" : "(") + f->AsString() + (display ? "]" : ")");
    };
    EXPECT_EQ(name->DisplayText(), "[ab]");
    EXPECT_EQ(name->Text(), "(ab)");
}

// ---------------------------------------------------------------------------------------------
// Definitions

TEST(FieldDefsTest, NamesAreFoundWithoutRegardToCaseAndMustBeUnique) {
    TFieldDefs defs;
    // No field numbers are given, so they follow from the order of adding: Age, the second, gets
    // 2.
    defs.Add("Name", ftString, 10, true);
    defs.Add("Age", ftInteger);
    EXPECT_EQ(defs.Find("NAME")->Size, 10);
    EXPECT_TRUE(defs.Find("name")->Required());
    EXPECT_EQ(defs.Find("age")->FieldNo, 2);
    // IndexOf reports a missing name with -1, while Find raises an error for it.
    EXPECT_EQ(defs.IndexOf("missing"), -1);
    EXPECT_THROW(defs.Add("AGE", ftFloat), EDatabaseError);
    EXPECT_THROW(defs.Add("", ftFloat), EDatabaseError);
    EXPECT_EQ(MessageOf([&] { defs.Find("Missing"); }), "Field 'Missing' not found");
    // Assign must copy the definitions themselves: clearing the source afterwards leaves both in
    // the copy.
    TFieldDefs copy;
    copy.Assign(defs);
    defs.Clear();
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy[1]->Name, "Age");
}

// A name of nothing but white space of any kind is no name; one with text among its spaces is
// kept as given.
TEST(FieldDefsTest, BlankNamesAreRefusedAndSpacedNamesKept) {
    struct Case {
        const char* Name;
        bool Refused;
    } cases[] = {
        {"", true},          {" ", true},           {"\t\n\r\v\f", true},     {"\u00a0", true},
        {"\u2003\u3000", true}, {" a", false},    {"a ", false},             {" a b ", false},
        {"\u00a0x\u00a0", false}, {"\u200b", false},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.Name);
        SCOPED_TRACE(name.toStdString());
        TFieldDefs defs;
        if (c.Refused) {
            EXPECT_EQ(MessageOf([&] { defs.Add(name, ftInteger); }), "Field name missing");
            // A refused name must leave the list as it was, with no half-added definition.
            EXPECT_EQ(defs.Count(), 0);
        } else {
            EXPECT_EQ(defs.Add(name, ftInteger)->Name, name);
            EXPECT_EQ(defs.IndexOf(name), 0);
        }
    }
}

TEST(FieldDefsTest, NameLookupsOfDefinitionsAndFieldsIgnoreCaseAndNothingElse) {
    struct Case {
        const char* Stored;
        const char* Asked;
        bool Found;
    } cases[] = {
        {"Name", "NAME", true},    {"Name", "Nam", false},     {"Name", "Names", false},
        {"A", "a", true},          {"ab", "AC", false},        {"größe", "GRÖßE", true},
        {"Größe", "GRÖSSE", false}, {"ÆRØ", "ærø", true},      {"id", "id ", false},
        // Last characters decide most lookups among numbered names; non-ASCII ones are folded.
        {"V0001", "v0001", true},  {"V0001", "V0002", false},  {"x_z", "X_Z", true},
        {"x_", "X@", false},       {"k", "\u212a", true},      {"Å", "\u212b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Asked);
        const QString stored = QString::fromUtf8(c.Stored);
        const QString asked = QString::fromUtf8(c.Asked);
        TFieldDefs defs;
        // A different name comes first, so a hit must give index 1 and cannot be confused with a
        // lookup that simply returns the first entry.
        defs.Add("Other", ftInteger);
        defs.Add(stored, ftInteger);
        EXPECT_EQ(defs.IndexOf(asked), c.Found ? 1 : -1);
        // The same pairs go through TFields, so that definitions and fields agree on which names
        // are equal.
        TFields fields(nullptr);
        fields.Add(std::make_unique<TIntegerField>())->SetFieldName("Other");
        TField* field = fields.Add(std::make_unique<TIntegerField>());
        field->SetFieldName(stored);
        EXPECT_EQ(fields.FindField(asked), c.Found ? field : nullptr);
    }
}

TEST(IndexDefsTest, IndexForFieldsMatchesLeadingColumns) {
    TIndexDefs defs;
    defs.Add("PK", "ID", TIndexOptions(ixPrimary) | ixUnique);
    defs.Add("BYNAME", "LAST;FIRST", ixCaseInsensitive);
    defs.Add("BYCITY", "CITY,ZIP");
    struct Case {
        const char* fields;
        bool caseInsensitive;
        const char* expected;  // null: none
    };
    // The asked columns must be the first ones of the index, in its order: FIRST alone fails
    // because it is second in BYNAME, and LAST;FIRST;X asks for more than the index has. A
    // case-insensitive request needs an index with that option, so CITY finds none, while a
    // case-sensitive request for LAST still accepts BYNAME. Commas and semicolons both separate
    // columns.
    const Case cases[] = {{"id", false, "PK"},
                          {"LAST", false, "BYNAME"},
                          {"last;first", true, "BYNAME"},
                          {"CITY;ZIP", false, "BYCITY"},
                          {"CITY", true, nullptr},
                          {"FIRST", false, nullptr},
                          {"LAST;FIRST;X", false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        TIndexDef* def = defs.GetIndexForFields(c.fields, c.caseInsensitive);
        if (c.expected)
            EXPECT_EQ(def ? def->Name : QString(), c.expected);
        else
            EXPECT_EQ(def, nullptr);
    }
    // FindIndexForFields raises an error where GetIndexForFields returns null.
    EXPECT_THROW(defs.FindIndexForFields("FIRST"), EDatabaseError);
    EXPECT_THROW(defs.Find("nothing"), EDatabaseError);
    EXPECT_THROW(defs.Add("pk", "X"), EDatabaseError);
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST(ParamsTest, ParseSqlReplacesReferencesOutsideLiterals) {
    struct Case {
        const char* sql;
        const char* text;
        QStringList names;
    };
    // A reference becomes one question mark and one parameter, so a repeated :x gives two entries
    // to match the positions. Text in single quotes, double quotes or backticks is left alone, but
    // quotes right after the colon enclose a name. A doubled colon becomes a single one, and a
    // colon followed by a space stays. A name may contain a plus sign: :t+1 is the parameter t+1.
    const Case cases[] = {
        {"select * from t where a = :a and b=:B", "select * from t where a = ? and b=?", {"a", "B"}},
        {"where x in (:p1,:p2);", "where x in (?,?);", {"p1", "p2"}},
        {"where s = ':not' and d = \":no\" and q = `:nor`",
         "where s = ':not' and d = \":no\" and q = `:nor`",
         {}},
        {"select a::int, :\"my name\" from t", "select a:int, ? from t", {"my name"}},
        {"set x = :x\r\n, y = :x", "set x = ?\r\n, y = ?", {"x", "x"}},
        {"time '12:30' and :t+1", "time '12:30' and ?", {"t+1"}},
        {"a : b", "a : b", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TParams params;
        EXPECT_EQ(params.ParseSQL(QString::fromUtf8(c.sql), true), QString::fromUtf8(c.text));
        QStringList names;
        for (int i = 0; i < params.Count(); ++i) names << params[i]->Name;
        EXPECT_EQ(names, c.names);
        // With false as the second argument, parsing must not create parameters.
        TParams untouched;
        untouched.ParseSQL(QString::fromUtf8(c.sql), false);
        EXPECT_EQ(untouched.Count(), 0);
    }
}

TEST(ParamsTest, AssignValuesCarriesValuesByNameToTheFirstMatch) {
    TParams old;
    // The type starts as ftUnknown and is set by the assignment, which is why ftInteger is
    // expected in the new list below.
    old.CreateParam(ftUnknown, "Id", ptInput)->SetAsInteger(7);
    TParam* gone = old.CreateParam(ftUnknown, "Gone", ptInput);
    gone->SetAsString("x");
    TParam* out = old.CreateParam(ftString, "Res", ptOutput);
    out->Size = 30;
    out->Clear();
    // Set by hand after Clear, so that the test can tell a null that is bound from a parameter
    // without a value.
    out->Bound = true;

    TParams fresh;
    fresh.ParseSQL("select :ID, :id, :res", true);
    fresh.AssignValues(old);
    // The first match takes over the old value, type and even the spelling of the name: ID becomes
    // Id. The second, :id, stays unbound.
    EXPECT_EQ(fresh[0]->Value(), QVariant(7));
    EXPECT_EQ(fresh[0]->Name, "Id");
    EXPECT_EQ(fresh[0]->DataType, ftInteger);
    EXPECT_FALSE(fresh[1]->Bound);  // only the first of two
    EXPECT_TRUE(fresh[2]->IsNull());
    EXPECT_TRUE(fresh[2]->Bound);
    EXPECT_EQ(fresh[2]->Size, 30);
    EXPECT_EQ(fresh[2]->ParamType, ptInput);  // the new one's kind stays
    // A parameter that exists only in the old list is not added to the new one.
    EXPECT_EQ(fresh.FindParam("gone"), nullptr);
    EXPECT_EQ(MessageOf([&] { fresh.ParamByName("gone"); }), "Parameter 'gone' not found");
    TParams copy;
    copy.Assign(fresh);
    EXPECT_TRUE(copy.IsEqual(fresh));
    // Changing the copy must make the lists differ, which also shows that they do not share
    // parameters.
    copy[0]->SetAsInteger(8);
    EXPECT_FALSE(copy.IsEqual(fresh));
    // Names separated by semicolons pair up with the list's values in order; reading several names
    // gives a list back in the same way.
    copy.SetParamValues("id;res", QVariantList({1, "r"}));
    EXPECT_EQ(copy.ParamValues("ID;RES"), QVariant(QVariantList({1, "r"})));
}

// Answers the typed readers from the stored values whose type has a typed kind, as a storage
// engine reading its record does, and counts the answers.
class TScalarMemDataSet : public TMemDataSet {
public:
    using TMemDataSet::TMemDataSet;
    // Counts reads answered with a typed value or a null, so a test can show that this path was
    // really taken.
    int Answered = 0;

protected:
    bool GetFieldScalar(TField* Field, QByteArray& /*Buffer*/, TFieldScalar& Value) override {
        QVariant value;
        // A false result from GetFieldData means null, which counts as an answer of its own kind.
        if (!GetFieldData(Field, value)) {
            Value.Kind = TFieldScalar::skNull;
        } else {
            switch (value.typeId()) {
                case QMetaType::Int:
                    Value.Kind = TFieldScalar::skInt32;
                    Value.Int = value.toInt();
                    break;
                case QMetaType::LongLong:
                    Value.Kind = TFieldScalar::skInt64;
                    Value.Int = value.toLongLong();
                    break;
                case QMetaType::Double:
                    Value.Kind = TFieldScalar::skDouble;
                    Value.Float = value.toDouble();
                    break;
                case QMetaType::QString:
                    Value.Kind = TFieldScalar::skText;
                    Value.Text = value.toString();
                    break;
                case QMetaType::Bool:
                    Value.Kind = TFieldScalar::skBool;
                    // Booleans travel in the integer member as 1 or 0; the kind tells them apart
                    // from numbers.
                    Value.Int = value.toBool() ? 1 : 0;
                    break;
                default:
                    // Returning false hands the read back to the variant path. It leaves before
                    // the counter, so dates are not counted as answered.
                    return false;
            }
        }
        ++Answered;
        return true;
    }
};

// Every kind of stored value in a column of every field kind: whatever the value, each reader
// gives through the typed read what it gives through the variant, errors included.
TEST_F(FieldsTest, TypedReadsGiveWhatTheVariantGives) {
    const double inf = std::numeric_limits<double>::infinity();
    // The values sit at the edges where two conversion paths could part. 2147483647.5 rounds half
    // to even to 2147483648, one above the int range, and -9223372036854775809 is one below the
    // 64-bit range. The null and the empty text differ only in null-ness, and -0.0 differs from 0
    // in its sign bit.
    const QVariantList values = {
        QVariant(),
        0,
        1,
        -1,
        std::numeric_limits<int>::min(),
        std::numeric_limits<int>::max(),
        qlonglong(std::numeric_limits<qint64>::min()),
        qlonglong(std::numeric_limits<qint64>::max()),
        qlonglong(3000000000LL),
        qlonglong(-7),
        2.5,
        -3.5,
        -0.0,
        2147483647.5,
        1e300,
        std::nan(""),
        inf,
        -inf,
        QString(),
        QStringLiteral(""),
        QStringLiteral("12"),
        QStringLiteral(" 7 "),
        QStringLiteral("abc"),
        QStringLiteral("3000000000"),
        QStringLiteral("-9223372036854775809"),
        QStringLiteral("1.5E3"),
        QStringLiteral("T"),
        QStringLiteral("no"),
        QStringLiteral("2024-01-02 10:20:30"),
        QStringLiteral("\u00e9t\u00e9"),
        true,
        false,
        QDate(2024, 1, 2),  // no typed kind: the data set leaves it to the variant
    };
    // The fixture's data set shares this table and is in edit state, so the edit is dropped and
    // the data set closed before the rows are replaced.
    ds->Cancel();
    ds->Close();
    table->Rows.clear();
    for (const QVariant& value : values) {
        QVariantList row;
        // The same value goes into each column whatever the column's type, so that mismatched
        // pairs, such as text in a date column, are read too.
        for (size_t i = 0; i < table->Defs.size(); ++i) row.append(value);
        table->AddRow(row);
    }
    TScalarMemDataSet typed(table);
    TMemDataSet plain(table);
    typed.Open();
    plain.Open();
    int row = 0;
    // Both data sets advance together, and row follows them as the index into values for the trace
    // text.
    for (typed.First(), plain.First(); !typed.Eof(); typed.Next(), plain.Next(), ++row) {
        ASSERT_FALSE(plain.Eof());
        for (int i = 0; i < typed.FieldCount(); ++i) {
            SCOPED_TRACE(testing::Message() << "value " << values[row].toString().toStdString() << " ("
                                            << values[row].typeName() << ") in field "
                                            << typed.Fields()[i]->FieldName().toStdString());
            EXPECT_EQ(FieldReadOutcomesText(typed.Fields()[i]), FieldReadOutcomesText(plain.Fields()[i]));
        }
    }
    // Shows that the loop visited one record per value; an early end would otherwise pass
    // unnoticed.
    EXPECT_EQ(row, values.size());
    // Without this check the comparison would also succeed if both data sets read through the
    // variant.
    EXPECT_GT(typed.Answered, 0);
}

}  // namespace

}  // namespace fields_test
