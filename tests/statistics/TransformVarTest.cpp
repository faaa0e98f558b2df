// Type conversions and binning of case variables on a real case table: values before and after,
// field type, field position, value labels, the case filter, declined and invalid requests, and
// the class computation of binning on the documented examples.

#include "core/DataModuleFixture.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/richtext/RichText.h"
#include "statistics/Binning.h"
#include "statistics/CaseTableChange.h"
#include "statistics/DatePeriods.h"
#include "statistics/TransformDate.h"
#include "statistics/TransformVar.h"

#include <QDate>

#include <gtest/gtest.h>

namespace transform_var_test {

namespace {

// The order fixes the positions the tests rely on, counted from 0: SCORE is 2, GRADE 3 and BORN 4.
// SCORE, GRADE and BORN are declared NULL because the rows below leave some of their cells empty.
const QString kTvFields =
    QStringLiteral("R3C_N0,CHAR,10;ANSWER,CHAR,10;SCORE,DOUBLE,10,2,NULL;GRADE,INTEGER,4,NULL;BORN,DATE,8,NULL;");

// Sets the decimal point explicitly, so that texts such as "1.5" are read the same way whatever
// the locale of the machine.
kv::rt::TFormatSettings PointSettings() {
    kv::rt::TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    return fs;
}

// Holds one open case table with five cases for each test, plus helpers that read a column, a
// position or the labels back after a conversion. The helpers look a field up by name on each
// call, because a conversion may have replaced the field.
class TransformVarTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        // The rows are picked for their edge cases: three spellings of yes that must fall into one
        // category, the halves 2.5 and 3.5 for rounding, a negative number for truncation, the
        // grade 10 that sorts differently as a number and as text, a repeated date, and empty
        // cells in various places.
        makeCases(kTvFields, {{QVariant(), QStringLiteral("Yes"), 2.5, 1, QDate(2020, 3, 1)},
                              {QVariant(), QStringLiteral("yes"), 3.5, 2, QDate(2019, 1, 5)},
                              {QVariant(), QStringLiteral(" yes "), -2.7, 10, QDate(2021, 7, 9)},
                              {QVariant(), QStringLiteral("No"), 10.0, QVariant(), QVariant()},
                              {QVariant(), QString(), QVariant(), 2, QDate(2019, 1, 5)}});
        // Two decimals are the reason 2.5 becomes "2.50" when SCORE is turned into text.
        KMisc::SetVarDecimal(QStringLiteral("SCORE"), 2);
        // Drops replies queued during set-up, so that the first question of a test meets the reply
        // that test has pushed.
        ui.answers.clear();
    }

    // Returns the column for all five cases even when a filter is on: the filter is lifted for the
    // loop and put back afterwards. Null and empty text both come out as "", and a field that does
    // not exist gives "?" per case, so the two cannot be confused. The table is left at its end,
    // so a caller that wants a certain case must move there itself.
    QStringList column(const QString& field) {
        QStringList out;
        const bool filtered = dm->Table1.Filtered();
        dm->Table1.SetFiltered(false);
        TField* f = dm->Table1.FindField(field);
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next())
            out << (f ? (f->IsNull() ? QString() : f->AsString().trimmed()) : QStringLiteral("?"));
        dm->Table1.SetFiltered(filtered);
        return out;
    }
    // Compares names exactly, including upper and lower case, and returns -1 for a field that is
    // not there.
    int position(const QString& field) {
        for (int i = 0; i < dm->Table1.FieldCount(); ++i)
            if (dm->Table1.Fields()[i]->FieldName() == field) return i;
        return -1;
    }
    QStringList labels(const QString& field) {
        const KMisc::VariableInfo* v = KMisc::GetVar(field);
        // An unknown variable yields "?", so a test that expects no labels cannot pass just
        // because the variable is gone.
        return v ? v->ValueLabel : QStringList{QStringLiteral("?")};
    }
    // Builds the request as the dialog's caption describes it: the kind is derived from the
    // caption, so these tests cover KindOfCaption too. The new name may stay empty when the
    // variable is overwritten.
    TransformVarFrm::TOutcome convert(const QString& source, const char* caption, bool overwrite,
                                      const QString& newName = QString(), bool truncate = false) {
        TransformVarFrm::TRequest r;
        r.source = source;
        r.caption = QString::fromLatin1(caption);
        r.kind = TransformVarFrm::KindOfCaption(r.caption);
        r.overwrite = overwrite;
        r.newName = newName;
        r.truncate = truncate;
        return TransformVarFrm::Run(*dm, r);
    }
};

}  // namespace

// Each conversion on its own fresh table: the values, the field type and place, and the labels.
TEST_F(TransformVarTest, EveryConversionKindAndDestination) {
    struct Case {
        const char* source;
        const char* caption;
        bool overwrite;
        const char* target;
        QStringList values;
        TFieldType type;
        QStringList labels;
    };
    // Real to Integer rounds halves to even, hence 2.5 to 2 and 3.5 to 4. The yes texts share code
    // 2 regardless of case and blanks, and the label keeps the spelling "Yes". The codes of SCORE
    // show the two orders: as numbers -2.7, 2.5, 3.5, 10, as texts -2.7, 10, 2.5, 3.5, so the
    // value 10 gets code 4 in place but code 2 in a new variable. Empty cells stay empty and
    // receive no code.
    const Case cases[] = {
        {"SCORE", "Real -> Integer", true, "SCORE", {"2", "4", "-3", "10", ""}, ftInteger, {}},
        {"SCORE", "Real -> String", false, "STR", {"2.50", "3.50", "-2.70", "10.00", ""}, ftWideString, {}},
        {"GRADE", "Integer -> Real", true, "GRADE", {"1", "2", "10", "", "2"}, ftFloat, {}},
        {"GRADE", "Integer -> String", false, "TXT", {"1", "2", "10", "", "2"}, ftWideString, {}},
        {"ANSWER", "String -> Nominal/Ordinal", true, "ANSWER", {"2", "2", "2", "1", ""}, ftInteger,
         {"1 = 'No'", "2 = 'Yes'"}},
        // In place numbers keep their order; into a new variable the codes follow the texts.
        {"SCORE", "Real -> Nominal/Ordinal", true, "SCORE", {"2", "3", "1", "4", ""}, ftInteger,
         {"1 = '-2.7'", "2 = '2.5'", "3 = '3.5'", "4 = '10'"}},
        {"SCORE", "Real -> Nominal/Ordinal", false, "CODE", {"3", "4", "1", "2", ""}, ftInteger,
         {"1 = '-2.7'", "2 = '10'", "3 = '2.5'", "4 = '3.5'"}},
        {"GRADE", "Integer -> Nominal/Ordinal", true, "GRADE", {"1", "2", "3", "", "2"}, ftInteger,
         {"1 = '1'", "2 = '2'", "3 = '10'"}},
        // A date in place becomes a floating-point field at the same place, coded by time.
        {"BORN", "Date -> Nominal/Ordinal", true, "BORN", {"2", "1", "3", "", "1"}, ftFloat, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + (c.overwrite ? " in place" : " new"));
        // The framework has already set up the table for the first case. The later ones rebuild it
        // by hand, since an earlier conversion may have changed the type, values or labels of the
        // same field.
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        const QString source = QString::fromLatin1(c.source);
        // Must be taken before the conversion; afterwards there is nothing left to compare the
        // place with.
        const int before = position(source);
        const auto out = convert(source, c.caption, c.overwrite, QString::fromLatin1(c.target));
        ASSERT_EQ(out.result, TransformVarFrm::trDone);
        const QString target = QString::fromLatin1(c.target);
        EXPECT_EQ(out.target, target);
        EXPECT_EQ(column(target), c.values);
        TField* f = dm->Table1.FindField(target);
        ASSERT_TRUE(f);
        // A text field may be reported as wide or as plain string, so both are accepted; the other
        // types must match exactly.
        if (c.type == ftWideString)
            EXPECT_TRUE(f->DataType() == ftWideString || f->DataType() == ftString);
        else
            EXPECT_EQ(f->DataType(), c.type);
        if (c.overwrite) EXPECT_EQ(position(target), before) << "the variable keeps its place";
        // An empty list in the table of cases means that labels are not compared, not that there
        // are none.
        if (!c.labels.isEmpty()) EXPECT_EQ(labels(target), c.labels);
        // The label texts of dates are left unchecked, only their number: four dates, of which
        // 2019-01-05 occurs twice, make three labels.
        if (std::string(c.source) == "BORN") EXPECT_EQ(labels(target).size(), 3);
    }
}

TEST_F(TransformVarTest, RoundingTruncationAndLabelsToText) {
    // Halves go to the even neighbour; truncation goes toward zero.
    ASSERT_EQ(convert(QStringLiteral("SCORE"), "Real -> Integer", false, QStringLiteral("R"), false).result,
              TransformVarFrm::trDone);
    // Starts from SCORE again, which still holds its decimals because the first conversion went
    // into a new variable. The two results differ at 3.5, giving 4 and 3, and at -2.7, giving -3
    // and -2.
    ASSERT_EQ(convert(QStringLiteral("SCORE"), "Real -> Integer", false, QStringLiteral("T"), true).result,
              TransformVarFrm::trDone);
    EXPECT_EQ(column(QStringLiteral("R")), (QStringList{"2", "4", "-3", "10", ""}));
    EXPECT_EQ(column(QStringLiteral("T")), (QStringList{"2", "3", "-2", "10", ""}));
    EXPECT_EQ(column(QStringLiteral("SCORE")), (QStringList{"2.5", "3.5", "-2.7", "10", ""}));

    // A labelled integer turns into its labels; a code without one keeps its number.
    KMisc::SetValueLabel(QStringLiteral("GRADE"), 1, QStringLiteral("Agree"));
    // The apostrophe is deliberate: labels are kept in the form 2 = 'text', so a quote inside the
    // text must survive being stored and read back.
    KMisc::SetValueLabel(QStringLiteral("GRADE"), 2, QStringLiteral("Don't"));
    // Makes sure the labels were really stored; without them the conversion below would have no
    // texts to show.
    ASSERT_TRUE(KMisc::AnyLabel(KMisc::GetVarNo(QStringLiteral("GRADE"))));
    ASSERT_EQ(convert(QStringLiteral("GRADE"), "Nominal -> String", true).result, TransformVarFrm::trDone);
    EXPECT_EQ(column(QStringLiteral("GRADE")), (QStringList{"Agree", "Don't", "10", "", "Don't"}));
    // The labels have become the values, so none may remain attached to the variable.
    EXPECT_TRUE(labels(QStringLiteral("GRADE")).isEmpty());
    EXPECT_EQ(position(QStringLiteral("GRADE")), 3);
}

TEST_F(TransformVarTest, NamesFiltersAndDocuments) {
    // Text conversions cannot replace the variable: they go to the new name.
    EXPECT_EQ(convert(QStringLiteral("SCORE"), "Real -> String", true).result, TransformVarFrm::trInvalidName);
    // A name that starts with a digit is refused before anything is created.
    EXPECT_EQ(convert(QStringLiteral("SCORE"), "Real -> Integer", false, QStringLiteral("1X")).result,
              TransformVarFrm::trInvalidName);
    // The caption has to suit the field: ANSWER holds text and cannot be converted as a real
    // number.
    EXPECT_EQ(convert(QStringLiteral("ANSWER"), "Real -> Integer", true).result, TransformVarFrm::trWrongSource);
    // An existing name asks; No changes nothing.
    ui.answers.push_back(UiServices::mrNo);
    // The lower-case name must be recognised as the existing GRADE, otherwise no question would be
    // asked.
    EXPECT_EQ(convert(QStringLiteral("SCORE"), "Real -> Integer", false, QStringLiteral("grade")).result,
              TransformVarFrm::trDeclined);
    EXPECT_EQ(column(QStringLiteral("GRADE")), (QStringList{"1", "2", "10", "", "2"}));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Do you want to overwrite GRADE"));

    // Under a filter a new variable is filled for the shown cases only; in place converts all.
    dm->Table1.SetFilter(QStringLiteral("GRADE = 2"));
    dm->Table1.SetFiltered(true);
    ASSERT_EQ(convert(QStringLiteral("SCORE"), "Real -> Integer", false, QStringLiteral("SOME")).result,
              TransformVarFrm::trDone);
    // The filter shows cases 2 and 5. Case 2 gets 4 from 3.5, while case 5 stays empty because its
    // SCORE is empty, not because it was left out.
    EXPECT_EQ(column(QStringLiteral("SOME")), (QStringList{"", "4", "", "", ""}));
    ASSERT_EQ(convert(QStringLiteral("SCORE"), "Real -> Integer", true).result, TransformVarFrm::trDone);
    EXPECT_EQ(column(QStringLiteral("SCORE")), (QStringList{"2", "4", "-3", "10", ""}));
    // Taken off before the next part, which steps to the first case and expects "Yes" there; under
    // the filter it would land on case 2.
    dm->Table1.SetFiltered(false);

    // String -> Document in place, undone afterwards.
    CaseTableChange::TUndoSnapshot undo;
    TransformVarFrm::TRequest r;
    r.source = QStringLiteral("ANSWER");
    r.caption = QStringLiteral("String -> Document");
    r.kind = TransformVarFrm::tkDocument;
    ASSERT_EQ(TransformVarFrm::Run(*dm, r, &undo).result, TransformVarFrm::trDone);
    TField* f = dm->Table1.FindField(QStringLiteral("ANSWER"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->DataType() == ftBlob || f->DataType() == ftMemo);
    dm->Table1.First();
    richtext::RichText doc;
    auto* blob = dynamic_cast<TBlobField*>(f);
    ASSERT_TRUE(blob);
    // The field stores a rich-text document rather than bare characters, so the bytes are loaded
    // into a document first and its text is compared.
    ASSERT_TRUE(doc.LoadFromBytes(blob->AsBytes()));
    EXPECT_EQ(doc.Text().trimmed(), QStringLiteral("Yes"));
    // The snapshot was filled by Run and brings back the field with its old texts. The pointers f
    // and blob belong to the converted field and are not used after this.
    ASSERT_TRUE(undo.Restore(*dm));
    EXPECT_EQ(column(QStringLiteral("ANSWER")), (QStringList{"Yes", "yes", "yes", "No", ""}));
}

TEST(TransformVarPureTest, ValueToStringAndDefinitions) {
    const QStringList lines{QStringLiteral("1 = 'Agree'"), QStringLiteral("2 = 'No'")};
    struct Case {
        const char* text;
        const char* expected;
    };
    // A code with a label gives the label, and a text without one comes back as it is, be it a
    // number or not. The exception is -214748364, which turns into an empty text instead of being
    // echoed.
    const Case cases[] = {{"1", "Agree"}, {"2", "No"}, {"3", "3"}, {"x", "x"}, {"-214748364", ""}, {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(TransformVarFrm::ValueToString(lines, QString::fromLatin1(c.text)), QString::fromLatin1(c.expected))
            << c.text;
    // The first argument is the kind of conversion, the second the text type of the database. That
    // type shows up in the definition for kinds 4 and 6, while kinds 1, 2 and 5 name a type of
    // their own. For kind 4 the width follows the third argument: 11 gives 7 and 6 gives 4.
    EXPECT_EQ(TransformVarFrm::FieldDefinition(1, QStringLiteral("NVARCHAR")), QStringLiteral("INTEGER,4,NULL"));
    EXPECT_EQ(TransformVarFrm::FieldDefinition(2, QStringLiteral("NVARCHAR")), QStringLiteral("DOUBLE,8,2,NULL"));
    EXPECT_EQ(TransformVarFrm::FieldDefinition(6, QStringLiteral("CHAR")), QStringLiteral("CHAR,22"));
    EXPECT_EQ(TransformVarFrm::FieldDefinition(4, QStringLiteral("CHAR"), 11), QStringLiteral("CHAR,7"));
    EXPECT_EQ(TransformVarFrm::FieldDefinition(4, QStringLiteral("CHAR"), 6), QStringLiteral("CHAR,4"));
    EXPECT_EQ(TransformVarFrm::FieldDefinition(5, QStringLiteral("CHAR")), QStringLiteral("BINARY,10"));
    EXPECT_FALSE(TransformVarFrm::MayOverwrite(TransformVarFrm::KindOfCaption(QStringLiteral("Date -> String"))));
    EXPECT_EQ(TransformVarFrm::KindOfCaption(QStringLiteral("Nominal -> String")), 4);
}

// ---- Binning ---------------------------------------------------------------------------------

namespace {

// Builds the tab-separated list that ThvBinning takes as input, with both ends included: 10 to 90
// in steps of 10 makes nine values.
QString Numbers(int from, int to, int step = 1) {
    QStringList items;
    for (int v = from; v <= to; v += step) items << QString::number(v);
    return items.join(u'\t');
}

// Boundaries are compared as formatted text, which avoids comparing floating-point numbers and
// covers NumberText as well.
QStringList Uppers(const ThvBinning& b) {
    QStringList out;
    for (const ThvBinningClass& c : b.Classes()) out << b.NumberText(c.upper);
    return out;
}
QStringList Labels(const ThvBinning& b) {
    QStringList out;
    for (const ThvBinningClass& c : b.Classes()) out << c.label;
    return out;
}
std::vector<int> Frequencies(const ThvBinning& b) {
    std::vector<int> out;
    for (const ThvBinningClass& c : b.Classes()) out.push_back(c.frequency);
    return out;
}

}  // namespace

TEST(BinningTest, EqualIntervalsWithBoundariesIncludedOrExcluded) {
    // Eleven values from 3 to 97, covered by five classes of width 20 from 0 to 100. With the
    // upper boundary included, the first class takes 3, 10 and 20, and the remaining four take two
    // values each.
    const QString values = QStringLiteral("3\t") + Numbers(10, 90, 10) + QStringLiteral("\t97");
    ThvBinning b(values, QStringLiteral("V"), PointSettings());
    ASSERT_TRUE(b.Loaded());
    EXPECT_EQ(b.Interval(), 20);
    EXPECT_EQ(b.Start(), 0);
    EXPECT_EQ(Uppers(b), (QStringList{"20", "40", "60", "80", "100"}));
    EXPECT_EQ(Labels(b), (QStringList{"0 - 20", ">20 - 40", ">40 - 60", ">60 - 80", ">80 - 100"}));
    EXPECT_EQ(Frequencies(b), (std::vector<int>{3, 2, 2, 2, 2}));
    EXPECT_EQ(b.GetClassNumberByValue(20), 1);
    EXPECT_EQ(b.GetClassNumberByValue(21), 2);

    // With the upper boundary excluded the limits move up by one, the step of whole numbers. That
    // keeps 20 in class 1 and 21 in class 2, so both styles sort these data alike. The last class
    // is still closed at its top, as its label without "<" shows. The classes are regenerated
    // after the switch, before they are read.
    b.SetIncludeUpper(false);
    b.GenerateClasses(true);
    EXPECT_EQ(Uppers(b), (QStringList{"21", "41", "61", "81", "101"}));
    EXPECT_EQ(Labels(b), (QStringList{"0 - <21", "21 - <41", "41 - <61", "61 - <81", "81 - 101"}));
    EXPECT_EQ(b.GetClassNumberByValue(20), 1);
    EXPECT_EQ(b.GetClassNumberByValue(21), 2);
    EXPECT_EQ(b.GetMissingValuesCount(), 0);
}

TEST(BinningTest, OffsetsSingleValueEqualFrequenciesAndEdits) {
    // The offset is one unit in the last decimal place found in the data: one decimal gives 0.1,
    // two give 0.01, whole numbers give 1.
    EXPECT_DOUBLE_EQ(ThvBinning(QStringLiteral("1.5\t2"), QStringLiteral("V"), PointSettings()).IncludedOffset(), 0.1);
    EXPECT_DOUBLE_EQ(ThvBinning(QStringLiteral("1.25\t2"), QStringLiteral("V"), PointSettings()).IncludedOffset(), 0.01);
    EXPECT_DOUBLE_EQ(ThvBinning(QStringLiteral("1\t2"), QStringLiteral("V"), PointSettings()).IncludedOffset(), 1);

    // One value: one class holding every case.
    QStringList sevens;
    for (int i = 0; i < 100; ++i) sevens << QStringLiteral("7");
    ThvBinning one(sevens.join(u'\t'), QStringLiteral("V"), PointSettings());
    // Five classes are asked for, but a hundred equal values have no width to divide, so a single
    // class with the bare number as its label must result.
    one.SetInitialNumberOfClass(5);
    one.GenerateClasses(true);
    ASSERT_EQ(one.Classes().size(), 1u);
    EXPECT_EQ(Uppers(one), QStringList{"7"});
    EXPECT_EQ(Labels(one), QStringList{"7"});
    EXPECT_EQ(Frequencies(one), std::vector<int>{100});
    EXPECT_EQ(one.GetClassNumberByValue(7), 1);

    // Equal frequencies: 3, 2, 2, 2, 1; a run of equal values stays in one class.
    ThvBinning eq(Numbers(1, 10), QStringLiteral("V"), PointSettings());
    eq.SetEqualIntervals(false);
    eq.GenerateClasses(true);
    EXPECT_EQ(Frequencies(eq), (std::vector<int>{3, 2, 2, 2, 1}));
    // Eight values in three classes would be fewer than three each, which would cut through the
    // run of 2s. The run stays whole, so the first class takes 1 and the four 2s, five in all, and
    // 3, 4 and 5 are shared by the other two.
    ThvBinning runs(QStringLiteral("1\t2\t2\t2\t2\t3\t4\t5"), QStringLiteral("V"), PointSettings());
    runs.SetNumberOfClass(3);
    runs.SetEqualIntervals(false);
    runs.GenerateClasses(true);
    EXPECT_EQ(Frequencies(runs), (std::vector<int>{5, 2, 1}));

    // 3 distinct values allow 3 bins at most; bad input loads nothing.
    ThvBinning three(QStringLiteral("1\t2\t3\t3"), QStringLiteral("V"), PointSettings());
    three.SetNumberOfClass(8);
    EXPECT_EQ(three.NumberOfClasses(), 3);
    EXPECT_FALSE(ThvBinning(QString(), QStringLiteral("V"), PointSettings()).Loaded());
    // One unreadable item rejects the entire input; the valid 1 before it is not kept.
    EXPECT_FALSE(ThvBinning(QStringLiteral("1\tabc"), QStringLiteral("V"), PointSettings()).Loaded());

    // Boundaries must stay between their neighbours; editing one regenerates typed labels.
    ThvBinning b(QStringLiteral("3\t") + Numbers(10, 90, 10) + QStringLiteral("\t97"), QStringLiteral("V"),
                 PointSettings());
    // Class indexes count from 0 here, so index 1 is the class that ends at 40. Its neighbours end
    // at 20 and 60, and neither limit itself is allowed, as that would leave an empty class.
    EXPECT_FALSE(b.UpperFits(1, 20));
    EXPECT_FALSE(b.UpperFits(1, 60));
    EXPECT_TRUE(b.UpperFits(1, 50));
    EXPECT_FALSE(b.SetLabel(0, QStringLiteral("  ")));
    ASSERT_TRUE(b.SetLabel(0, QStringLiteral("low")));
    // The argument decides about labels: false recounts and keeps the typed "low", true also
    // writes the labels anew. That is why the first label is "0 - 20" again further down, although
    // only the boundary of the second class was changed.
    b.UpdateFrequencies(false);
    EXPECT_EQ(b.Classes()[0].label, QStringLiteral("low"));
    b.SetUpper(1, 50);
    b.UpdateFrequencies(true);
    EXPECT_EQ(Labels(b), (QStringList{"0 - 20", ">20 - 50", ">50 - 60", ">60 - 80", ">80 - 100"}));
    // Values outside every class are counted.
    b.SetUpper(4, 90);
    b.UpdateFrequencies(true);
    EXPECT_EQ(b.GetMissingValuesCount(), 1);
    EXPECT_EQ(BinningFrm::MissingWarning(b), QStringLiteral("WARNING: 1 item(s) outside ranges will be stored as missing"));
}

TEST_F(TransformVarTest, BinningStoresCodesAndLabels) {
    const auto values = BinningFrm::ReadValues(*dm, QStringLiteral("GRADE"));
    // The empty grade is counted too: Store needs one entry per case to put each code back into
    // its own row.
    ASSERT_EQ(values.cases.size(), 5u);
    ThvBinning b(values.joined, QStringLiteral("GRADE"), PointSettings());
    b.SetNumberOfClass(2);
    b.GenerateClasses(true);
    ASSERT_EQ(b.Classes().size(), 2u);

    BinningFrm::TStoreRequest r;
    r.variable = QStringLiteral("GRADE");
    r.overwrite = false;
    r.newName = QStringLiteral("grade");
    // The name differs from the source only in case, so it counts as the source itself. This is
    // refused outright, without a question to the user.
    EXPECT_EQ(BinningFrm::Store(*dm, b, values, r, nullptr, PointSettings()).result, BinningFrm::bsConflict);
    r.newName = QStringLiteral("GBIN");
    const auto out = BinningFrm::Store(*dm, b, values, r, nullptr, PointSettings());
    ASSERT_EQ(out.result, BinningFrm::bsDone);
    // Taken from the binning rather than written down, while the grades 1 and 2 are expected in
    // the first class. The empty fourth case must stay empty and not receive a code.
    const QString code10 = QString::number(b.GetClassNumberByValue(10));
    EXPECT_EQ(column(QStringLiteral("GBIN")), (QStringList{"1", "1", code10, "", "1"}));
    EXPECT_EQ(labels(QStringLiteral("GBIN")).size(), 2);
    // Stored codes start at 1 while Classes() starts at 0, so the label of code 1 is that of
    // Classes()[0].
    EXPECT_EQ(labels(QStringLiteral("GBIN")).front(), QStringLiteral("1 = '") + b.Classes()[0].label + u'\'');

    // In place on a floating-point variable: declined changes nothing, accepted retypes it.
    const auto scores = BinningFrm::ReadValues(*dm, QStringLiteral("SCORE"));
    ThvBinning s(scores.joined, QStringLiteral("SCORE"), PointSettings());
    r.variable = QStringLiteral("SCORE");
    r.overwrite = true;
    // Overwriting asks first. The reply No has to leave both the values and the type of SCORE
    // alone, so the same binning and values can be used again for the accepted attempt.
    ui.answers.push_back(UiServices::mrNo);
    EXPECT_EQ(BinningFrm::Store(*dm, s, scores, r, nullptr, PointSettings()).result, BinningFrm::bsDeclined);
    EXPECT_EQ(column(QStringLiteral("SCORE")), (QStringList{"2.5", "3.5", "-2.7", "10", ""}));
    ui.answers.push_back(UiServices::mrYes);
    ASSERT_EQ(BinningFrm::Store(*dm, s, scores, r, nullptr, PointSettings()).result, BinningFrm::bsDone);
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("SCORE"))->DataType(), ftInteger);
    EXPECT_EQ(position(QStringLiteral("SCORE")), 2);
    QStringList expected;
    // The expected codes come from the same binning object, so this part verifies the storing, row
    // by row, and not the class limits, which have tests of their own.
    for (double v : {2.5, 3.5, -2.7, 10.0}) expected << QString::number(s.GetClassNumberByValue(v));
    expected << QString();
    EXPECT_EQ(column(QStringLiteral("SCORE")), expected);
}

// ---- Dates into periods -------------------------------------------------------------------------

TEST_F(TransformVarTest, DatesBecomePeriods) {
    // Wraps the request for the date variable, so that the steps below differ just in period,
    // destination and name.
    auto run = [&](int kind, bool overwrite, const QString& name = QString()) {
        TransformDateFrm::TRequest r;
        r.source = QStringLiteral("BORN");
        r.kind = kind;
        r.overwrite = overwrite;
        r.newName = name;
        return TransformDateFrm::Run(*dm, r).result;
    };
    // Monday counts 1: 2020-03-01 is a Sunday, 2019-01-05 a Saturday, 2021-07-09 a Friday.
    ASSERT_EQ(run(TDatePeriods::pkWeekdays, false, QStringLiteral("wd")), TransformDateFrm::tdDone);
    // The name was given as "wd" but is looked up as "WD", so new variables are created in upper
    // case.
    EXPECT_EQ(column(QStringLiteral("WD")), (QStringList{"7", "6", "5", "", "6"}));
    const QStringList weekdays = labels(QStringLiteral("WD"));
    // The codes met are 5, 6 and 7, and labels come in code order, so Friday's 5 is first although
    // it belongs to the third case.
    ASSERT_EQ(weekdays.size(), 3) << "one label per code met";
    EXPECT_TRUE(weekdays[0].startsWith(QStringLiteral("5 = '")));

    // Weeks keep a date: the Monday each week starts with.
    ASSERT_EQ(run(TDatePeriods::pkWeeks, false, QStringLiteral("WK")), TransformDateFrm::tdDone);
    TField* wk = dm->Table1.FindField(QStringLiteral("WK"));
    ASSERT_TRUE(wk);
    EXPECT_EQ(wk->DataType(), ftDate);
    // Dates are compared as dates because their text form depends on settings. The week of
    // Saturday 2019-01-05 starts on 2018-12-31, which shows that a week may begin in the previous
    // year, and Sunday 2020-03-01 goes back six days to 2020-02-24.
    QList<QDate> starts;
    for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next())
        starts << (wk->IsNull() ? QDate() : wk->AsDateTime().date());
    EXPECT_EQ(starts, (QList<QDate>{QDate(2020, 2, 24), QDate(2018, 12, 31), QDate(2021, 7, 5), QDate(),
                                    QDate(2018, 12, 31)}));
    EXPECT_TRUE(labels(QStringLiteral("WK")).isEmpty());

    // Refusals change nothing.
    EXPECT_EQ(run(TDatePeriods::pkYears, false, QStringLiteral("born")), TransformDateFrm::tdConflict);
    ui.answers.push_back(UiServices::mrNo);
    EXPECT_EQ(run(TDatePeriods::pkYears, false, QStringLiteral("WD")), TransformDateFrm::tdDeclined);
    EXPECT_EQ(column(QStringLiteral("WD")), (QStringList{"7", "6", "5", "", "6"}));
    // No reply is queued here: the period is found unsuitable before the question about replacing
    // would come up.
    EXPECT_EQ(run(TDatePeriods::pkHours, true), TransformDateFrm::tdWrongSource) << "a date has no hours";
    ui.answers.push_back(UiServices::mrNo);
    EXPECT_EQ(run(TDatePeriods::pkYears, true), TransformDateFrm::tdDeclined);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to replace BORN?"));

    // Years in place under a filter: every case, the variable's place kept, no labels.
    dm->Table1.SetFilter(QStringLiteral("GRADE = 2"));
    // The filter shows only cases 2 and 5. Years are nevertheless expected in the four dated
    // cases, since a field that changes its type in place cannot keep old dates in hidden rows.
    dm->Table1.SetFiltered(true);
    ui.answers.push_back(UiServices::mrYes);
    ASSERT_EQ(run(TDatePeriods::pkYears, true), TransformDateFrm::tdDone);
    // The conversion has to leave the filter switched on as it found it. This is checked before
    // column() is called, which switches the filter off and on itself.
    EXPECT_TRUE(dm->Table1.Filtered());
    EXPECT_EQ(column(QStringLiteral("BORN")), (QStringList{"2020", "2019", "2021", "", "2019"}));
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("BORN"))->DataType(), ftInteger);
    EXPECT_EQ(position(QStringLiteral("BORN")), 4);
    EXPECT_TRUE(labels(QStringLiteral("BORN")).isEmpty());
}

}  // namespace transform_var_test
