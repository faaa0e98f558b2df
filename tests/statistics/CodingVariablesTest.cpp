// Variables made from codings, the string-to-number conversion and the code-statistics table, on
// a real case table whose documents carry codings: every output kind and measure, the naming
// rules, extraction of each data type, the case filter, a declined or stopped run leaving the
// table as it was, and undo.

#include "core/DataModuleFixture.h"
#include "core/KMiscFolders.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/ImageStore.h"
#include "document/DocNotation.h"
#include "platform/dataset/Fields.h"
#include "statistics/CaseTableChange.h"
#include "statistics/ComputeVar.h"
#include "statistics/ExportStat.h"
#include "statistics/StringToNumeric.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace coding_variables_test {

namespace {

using namespace ComputeVar;

// A: Fear, B: Joy, C: Fear (an overlapping second coding), D: Hope, E: Anger, F: Calm.
const QHash<QChar, QString> kNames{{u'A', QStringLiteral("Fear:1&ann%k1")}, {u'B', QStringLiteral("Joy:1&ann%k2")},
                                   {u'C', QStringLiteral("Fear:1&ann%k3")}, {u'D', QStringLiteral("Hope:1&ann%k4")},
                                   {u'E', QStringLiteral("Anger:1&bob%k5")}, {u'F', QStringLiteral("Calm:1&ann%k6")}};

// The stored form of a document is RTF bytes, so a case's TEXT goes through the same load path as
// real data. In the notation the letter straight after "<" or ">" names the coding and is not
// text: "<Athe <Cold storm>A>C was <Bcalm>B" reads "the old storm was calm", five words, with A on
// "the old storm" and C on "old storm".
QByteArray Doc(const QString& notation) {
    richtext::RichText rt;
    doctest::build(rt, notation, kNames);
    return rt.SaveToRtf();
}

// The order of the fields matters twice: the value rows given to makeCases follow it, and the
// in-place conversion test expects AMOUNT at index 3, counted from 0.
const QString kFields = QStringLiteral("R3C_N0,CHAR,10;NAME,CHAR,10;TEXT,BINARY,10,NULL;AMOUNT,CHAR,20;OLD,INTEGER,4,NULL;");

class CodingVariablesTest : public kvtest::DataModuleTest {
protected:
    // The four cases are used as fixed numbers throughout: ann has 5 words with Fear coded twice
    // and Joy once, bob has 6 words with Hope, Fear and Anger once each, cy has an empty document,
    // and dee has 4 words with Joy, Calm, Hope and Fear once each. OLD holds 7 to 10, so a filter
    // on it can pick out cases. Changing a text here changes expected values in many tests.
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        makeCases(kFields,
                  {{QVariant(), QStringLiteral("ann"), Doc(QStringLiteral("<Athe <Cold storm>A>C was <Bcalm>B")),
                    QStringLiteral("12%"), 7},
                   {QVariant(), QStringLiteral("bob"), Doc(QStringLiteral("<Ddawn>D and <Ahope and fear>A <Eanger>E")),
                    QStringLiteral("$1,200"), 8},
                   {QVariant(), QStringLiteral("cy"), Doc(QString()), QString(), 9},
                   {QVariant(), QStringLiteral("dee"), Doc(QStringLiteral("<Bgood>B <Ffine>F <Dwell>D <Aill>A")),
                    QStringLiteral("about 7 or 8"), 10}});
        source = std::make_unique<TTableSource>(*dm);
        // Answering false for each name makes the source treat TEXT as a document and not as a
        // picture. The descriptor below reads NAME from the record the table stands on, so it
        // follows the cursor while the source walks the cases.
        source->imageVariable = [](const QString&) { return false; };
        source->desc = [this] { return dm->Table1.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(); };
        // The tests queue their own answers and some compare the length of the queue, so nothing
        // may be left over from the set-up.
        ui.answers.clear();
    }

    // Reads a variable for all cases, including those the filter hides, by switching the filter
    // off and putting it back afterwards. A missing field gives "?" per case, which keeps "no such
    // variable" apart from an empty value. The cursor is left at the end of the table, so a caller
    // that needs a certain record must move there itself.
    QStringList column(const QString& field) {
        QStringList out;
        const bool filtered = dm->Table1.Filtered();
        dm->Table1.SetFiltered(false);
        TField* f = dm->Table1.FindField(field);
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next()) out << (f ? f->AsString().trimmed() : QStringLiteral("?"));
        dm->Table1.SetFiltered(filtered);
        return out;
    }
    // Names in table order, so comparing two results also shows a variable that moved, not only
    // one that was added or removed.
    QStringList fields() {
        QStringList out;
        for (int i = 0; i < dm->Table1.FieldCount(); ++i) out << dm->Table1.Fields()[i]->FieldName();
        return out;
    }
    int logCount() {
        int n = 0;
        if (TDataSet* log = dm->LogTable)
            for (log->First(); !log->Eof(); log->Next()) ++n;
        return n;
    }
    // The order of allCodes matters only for the VARn fallback names, while the order of codes
    // decides the numbers and columns of the result. No name or prefix is set here, so tests that
    // need one add it to the returned options.
    TOptions options(int measure, int output, const QStringList& codes) {
        TOptions o;
        o.measure = measure;
        o.output = output;
        o.codes = codes;
        o.allCodes = {QStringLiteral("Fear"), QStringLiteral("Joy"), QStringLiteral("Hope"), QStringLiteral("Anger"),
                      QStringLiteral("Calm")};
        o.searched = {QStringLiteral("TEXT")};
        return o;
    }
    // Queues the yes for the confirmation question before the call, because the scripted answer
    // has to be there when the run asks. The member warned is handed to each run of a test, so a
    // second run knows that the warning about too many codes was already shown. Tests that need a
    // no, their own number format or a progress callback call ComputeVar::Run directly.
    TRunOutcome run(const TOptions& o, CaseTableChange::TUndoSnapshot* undo = nullptr) {
        ui.answers.push_back(UiServices::mrYes);
        return ComputeVar::Run(*dm, *source, o, MeasureTexts(false).at(o.measure), warned, undo);
    }

    std::unique_ptr<TTableSource> source;
    bool warned = false;
};

// ---- Reading numbers ---------------------------------------------------------------------------

TEST(ExtractNumberTest, FirstTokenThatReadsWins) {
    // Both formats are set by hand so that the results do not depend on the locale of the machine.
    // The comma format also has the point as thousand separator, yet "1.5" must still read as 1.5
    // under it.
    kv::rt::TFormatSettings point;
    point.DecimalSeparator = u'.';
    kv::rt::TFormatSettings comma;
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u'.';
    struct Case {
        const char* text;
        bool commaLocale;
        double expected;  // SysMiss: no number
    };
    // The text is read token by token, and a token that is no number is passed over. "1,234.56"
    // has two separators in one token and does not read, so alone it gives SysMiss, while
    // "1,234.56 then 7" goes on to 7. In "about 7 or 8" the first number ends the search, so 8 is
    // not looked at.
    const Case cases[] = {
        {"12%", false, 12},
        {"\xE2\x82\xAC 3,50", true, 3.5},  // the euro sign alone is emptied and skipped
        {"$1,200", false, 1.2},            // the comma is a decimal separator
        {"1,234.56", false, KMisc::SysMiss},
        {"1,234.56 then 7", false, 7},
        {"about 7 or 8", false, 7},
        {"about 12.6 kg", false, 12.6},
        {"2,5", false, 2.5},
        {"1.5", true, 1.5},
        {"", false, KMisc::SysMiss},
        {"  \t ", false, KMisc::SysMiss},
        {"no number here", false, KMisc::SysMiss},
        {"-4", false, -4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringToNumericFrm::ExtractNumber(QString::fromUtf8(c.text), c.commaLocale ? comma : point), c.expected)
            << c.text;
}

TEST(ExtractNumberTest, TokensAndNames) {
    QString text = QStringLiteral("  a  b\t");
    QString token;
    // GetNextToken takes the token out of the text it is given, so repeated calls walk along it.
    // After "a" and "b" only a tab is left, and blank space is no token, so the third call returns
    // false.
    ASSERT_TRUE(StringToNumericFrm::GetNextToken(text, token));
    EXPECT_EQ(token, QStringLiteral("a"));
    ASSERT_TRUE(StringToNumericFrm::GetNextToken(text, token));
    EXPECT_EQ(token, QStringLiteral("b"));
    EXPECT_FALSE(StringToNumericFrm::GetNextToken(text, token));
    EXPECT_EQ(StringToNumericFrm::DropLeadingDigits(QStringLiteral("2NDVAR")), QStringLiteral("NDVAR"));
    // The blank after the digits goes too; otherwise the name would begin with a space.
    EXPECT_EQ(StringToNumericFrm::DropLeadingDigits(QStringLiteral("12 AB")), QStringLiteral("AB"));
    // With true as first argument an empty name is accepted, as nothing new has to be named. With
    // false an empty name is refused, and so is one that differs from the other only in case: "x"
    // and "X" count as the same variable.
    EXPECT_TRUE(StringToNumericFrm::CanRun(true, QString(), QStringLiteral("X")));
    EXPECT_FALSE(StringToNumericFrm::CanRun(false, QStringLiteral("x"), QStringLiteral("X")));
    EXPECT_FALSE(StringToNumericFrm::CanRun(false, QString(), QStringLiteral("X")));
    EXPECT_EQ(StringToNumericFrm::TargetDefinition(QStringLiteral("N"), true, 3), QStringLiteral("N,I,4,NULL,(3)"));
    EXPECT_EQ(StringToNumericFrm::TargetDefinition(QStringLiteral("N"), false), QStringLiteral("N,DOUBLE,4,2,NULL"));
}

// ---- Naming ---------------------------------------------------------------------------------------

TEST(ComputeNamingTest, NamesFollowTheRules) {
    struct Case {
        QStringList codes;
        bool prefix;
        QString prefixText;
        int output;
        QStringList expected;
    };
    // The fallback name VARn uses the position in this full list, counted from 1, and not the
    // position among the chosen codes. So "2nd", which starts with a digit, becomes VAR2 even when
    // it is the first code chosen, and "my-code" becomes VAR5 next to MY_CODE.
    const QStringList all{QStringLiteral("my code"), QStringLiteral("2nd"), QStringLiteral("\u00C9motion"),
                          QStringLiteral("Averylongcodename"), QStringLiteral("my-code"), QStringLiteral("Fear")};
    // Plain names are upper-cased, blanks become underscores, and the length is cut to ten
    // characters. With a prefix, several codes get numbers but a single one gets the bare prefix
    // (AB). Polynomial output gives three names for two codes, since its number of variables does
    // not come from the codes. The blank at the end of "all " is dropped.
    const Case cases[] = {
        {{"my code"}, false, "", okDichotomous, {"MY_CODE"}},
        {{"2nd", "\u00C9motion"}, false, "", okNumeric, {"VAR2", "VAR3"}},
        {{"Averylongcodename"}, false, "", okNumeric, {"AVERYLONGC"}},
        {{"my code", "my-code"}, false, "", okDichotomous, {"MY_CODE", "VAR5"}},
        {{"Fear", "my code", "2nd"}, true, "ab", okDichotomous, {"AB1", "AB2", "AB3"}},
        {{"Fear"}, true, "ab", okDichotomous, {"AB"}},
        {{"Fear", "2nd"}, true, "pc", okPolynomial, {"PC1", "PC2", "PC3"}},
        {{"Fear", "2nd"}, true, "all ", okCompound, {"ALL"}},
    };
    for (const Case& c : cases) {
        TOptions o;
        o.codes = c.codes;
        o.allCodes = all;
        o.prefixNaming = c.prefix;
        o.prefix = c.prefixText;
        o.output = c.output;
        // The lookup pretends that only AB1 is already in the table. For the codes that give AB1,
        // AB2 and AB3, one name therefore counts as replaced and two as new; the sum checked below
        // must match the number of names in each case.
        const TNaming n = BuildNames(o, [](const QString& name) { return name == QStringLiteral("AB1"); },
                                     QStringLiteral("CHAR"));
        EXPECT_EQ(n.names, c.expected) << c.codes.join(u',').toStdString();
        EXPECT_EQ(n.newCount + n.replaced.size(), c.expected.size());
    }
    // Compound output takes its name from the prefix although prefixNaming is off, and makes one
    // variable whatever nbVar says. Multi-string output makes nbVar variables, each as wide as the
    // longest code: "Fear" and "Joy!" both have 4 characters, hence CHAR,4.
    TOptions o;
    o.codes = {QStringLiteral("Fear"), QStringLiteral("Joy!")};
    o.output = okCompound;
    o.prefix = QStringLiteral("C");
    o.nbVar = 2;
    EXPECT_EQ(BuildNames(o, {}, QStringLiteral("NVARCHAR")).definitions, QStringList{"C,NVARCHAR,20,NULL"});
    o.output = okMultiString;
    o.prefixNaming = true;
    EXPECT_EQ(BuildNames(o, {}, QStringLiteral("CHAR")).definitions,
              (QStringList{"C1,CHAR,4,NULL", "C2,CHAR,4,NULL"}));
    // A name has ten characters at most. When there are several variables the prefix may use only
    // seven of them, which leaves three for the number.
    EXPECT_EQ(PrefixLimit(1), 10);
    EXPECT_EQ(PrefixLimit(2), 7);
    EXPECT_EQ(ListItems(QStringLiteral("[Fear;Joy]")), (QStringList{"Fear", "Joy"}));
    // An empty pair of brackets must give an empty list and not a list with one empty item, which
    // would pass for a code without a name.
    EXPECT_EQ(ListItems(QStringLiteral("[]")), QStringList());
}

// ---- Computing --------------------------------------------------------------------------------

TEST_F(CodingVariablesTest, EachOutputKindOnTheTable) {
    // Each expected entry pairs a variable name with its values for ann, bob, cy and dee, in this
    // order.
    struct Case {
        int measure;
        int output;
        bool ordered;
        QStringList codes;
        std::vector<std::pair<QString, QStringList>> expected;
    };
    // With ordered set, codes of equal frequency come out alphabetically. dee has Joy, Fear and
    // Hope once each and gets 2, 3, 1, that is Fear, Hope, Joy, by their positions in the list
    // Joy, Fear, Hope. Without ordered, the multi-string case keeps the dialog order Joy, Fear,
    // Hope for the same document. An ordered compound with room for two therefore drops Joy for
    // dee.
    const Case cases[] = {
        {cmOccurrence, okDichotomous, false, {"Fear", "Joy"},
         {{"FEAR", {"1", "1", "0", "1"}}, {"JOY", {"1", "0", "0", "1"}}}},
        {cmFrequency, okNumeric, false, {"Fear", "Hope"}, {{"FEAR", {"2", "1", "0", "1"}}, {"HOPE", {"0", "1", "0", "1"}}}},
        // Overlapping codings count their words once.
        {cmWordCount, okNumeric, false, {"Fear"}, {{"FEAR", {"3", "3", "0", "1"}}}},
        // Polynomial numbers are dialog positions; with the order, the most frequent code comes first.
        {cmOccurrence, okPolynomial, true, {"Joy", "Fear", "Hope"},
         {{"CODE1", {"2", "2", "", "2"}}, {"CODE2", {"1", "3", "", "3"}}, {"CODE3", {"", "", "", "1"}}}},
        {cmOccurrence, okMultiString, false, {"Joy", "Fear", "Hope"},
         {{"CODE1", {"Joy", "Fear", "", "Joy"}}, {"CODE2", {"Fear", "Hope", "", "Fear"}}, {"CODE3", {"", "", "", "Hope"}}}},
        {cmFrequency, okCompound, true, {"Joy", "Fear", "Hope"},
         {{"CODE", {"Fear (2); Joy (1)", "Fear (1); Hope (1)", "", "Fear (1); Hope (1)"}}}},
    };
    // The runs share one table, so a later case replaces the variables of an earlier one with the
    // same name. FEAR is written by the first three cases and CODE1 to CODE3 by two, which also
    // tests replacing a variable by one of another type.
    for (const Case& c : cases) {
        TOptions o = options(c.measure, c.output, c.codes);
        o.ordered = c.ordered;
        o.prefixNaming = c.output == okPolynomial || c.output == okMultiString;
        o.nbVar = c.output == okCompound ? 2 : 3;
        const TRunOutcome out = run(o);
        ASSERT_EQ(out.result, rrDone);
        for (const auto& [name, values] : c.expected) EXPECT_EQ(column(name), values) << name.toStdString();
        if (c.output == okPolynomial) {
            // The polynomial variables got the codes as value labels, in dialog order.
            const int varNo = KMisc::GetVarNo(QStringLiteral("CODE2"));
            // A negative number would mean that the variable is not in the list, and the label
            // lookup below would then have nothing to look in, so the test stops here.
            ASSERT_GE(varNo, 0);
            EXPECT_EQ(KMisc::SortValueOrLabel(varNo, QStringLiteral("2")), QStringLiteral("Fear"));
            EXPECT_EQ(KMisc::GetVarDesc(QStringLiteral("CODE2")), QStringLiteral("Occurrence of  various codes"));
        }
    }
    // The word count was the last of the three runs to write FEAR, so its description must have
    // replaced those of the occurrence and frequency runs.
    EXPECT_EQ(KMisc::GetVarDesc(QStringLiteral("FEAR")), QStringLiteral("Word count of Fear"));
    EXPECT_EQ(logCount(), 6) << "each run logged once";
}

TEST_F(CodingVariablesTest, RateIsMissingWithoutWordsAndWarningComesOnce) {
    // The rate is per thousand words: ann 3 / 5 * 1000 = 600, bob 3 / 6 * 1000 = 500, dee 1 / 4 *
    // 1000 = 250. cy has no words to divide by and must be empty, because a 0 would claim that
    // there was text without the code.
    TOptions o = options(cmRate, okNumeric, {QStringLiteral("Fear")});
    ASSERT_EQ(run(o).result, rrDone);
    // ann: 3 of 5 words; bob: 3 of 6; cy: no words; dee: 1 of 4.
    EXPECT_EQ(column(QStringLiteral("FEAR")), (QStringList{"600", "500", "", "250"}));

    // Only dee carries all four of these codes, so with three variables the run finds one code too
    // many and has to warn. Fear, Joy and Hope fill P1 to P3 with 1, 2 and 3, and Calm is dropped.
    // ann and bob have two of the codes each, so their P3 stays empty.
    TOptions p = options(cmOccurrence, okPolynomial, {"Fear", "Joy", "Hope", "Calm"});
    p.prefixNaming = true;
    p.prefix = QStringLiteral("P");
    p.nbVar = 3;
    TRunOutcome out = run(p);
    ASSERT_EQ(out.result, rrDone);
    EXPECT_EQ(out.maxFound, 4);
    EXPECT_TRUE(out.warned);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, ExportStat::TooManyCodesWarning(4));
    EXPECT_EQ(column(QStringLiteral("P3")), (QStringList{"", "", "", "3"})) << "the fourth code is left out";
    // Counts by the start of the text, so that other messages shown during a run do not disturb
    // the number.
    auto warnings = [&] {
        return std::count_if(ui.messages.begin(), ui.messages.end(),
                             [](const ScriptedUi::Shown& m) { return m.message.startsWith(QStringLiteral("WARNING!")); });
    };
    EXPECT_EQ(warnings(), 1);
    out = run(p);
    EXPECT_FALSE(out.warned) << "not again until the lists are closed";
    EXPECT_EQ(warnings(), 1);
}

TEST_F(CodingVariablesTest, FilterLimitsTheCasesAndHiddenCasesKeepReplacedValues) {
    // With one code the prefix is used without a number, so the new variable is named OLD and
    // replaces the existing one. The filter "OLD > 7" tests that same variable and hides ann,
    // whose value is 7. The run must thus settle which cases are visible before it writes over the
    // values the filter reads.
    TOptions o = options(cmFrequency, okNumeric, {QStringLiteral("Fear")});
    o.prefixNaming = true;
    o.prefix = QStringLiteral("OLD");
    dm->Table1.SetFilter(QStringLiteral("OLD > 7"));
    dm->Table1.SetFiltered(true);
    const TRunOutcome out = run(o);
    ASSERT_EQ(out.result, rrDone);
    EXPECT_EQ(out.naming.replaced, QStringList{"OLD"});
    EXPECT_EQ(column(QStringLiteral("OLD")), (QStringList{"7", "1", "0", "1"}))
        << "the hidden case keeps its value; the others are computed";
    EXPECT_TRUE(dm->Table1.Filtered()) << "the user's filter stays";
}

TEST_F(CodingVariablesTest, DeclinedOrStoppedRunsChangeNothingAndUndoPutsTheTableBack) {
    const QStringList before = fields();
    TOptions o = options(cmOccurrence, okDichotomous, {QStringLiteral("Fear")});
    ui.answers.push_back(UiServices::mrNo);
    EXPECT_EQ(ComputeVar::Run(*dm, *source, o, QStringLiteral("Occurrence"), warned).result, rrDeclined);
    EXPECT_EQ(fields(), before);
    EXPECT_EQ(logCount(), 0) << "nothing is logged";

    // Stopped while the values are written: no field and no value came.
    int calls = 0;
    ui.answers.push_back(UiServices::mrYes);
    // The callback returns true on its first call and false on the second, so the run is stopped
    // after it has begun and not before. The table must still have its old fields and values, and
    // the result must tell a stop from a declined question.
    EXPECT_EQ(ComputeVar::Run(*dm, *source, o, QStringLiteral("Occurrence"), warned, nullptr, kv::rt::SystemFormatSettings(),
                  [&](int) { return ++calls < 2; })
                  .result,
              rrStopped);
    EXPECT_EQ(fields(), before);
    EXPECT_EQ(column(QStringLiteral("OLD")), (QStringList{"7", "8", "9", "10"}));

    // The run replaces OLD, so undo has to bring back lost values and not merely remove an added
    // field. Restoring uses the snapshot up: Available is false afterwards, and the same state
    // cannot be put back twice.
    CaseTableChange::TUndoSnapshot undo;
    o.prefixNaming = true;
    o.prefix = QStringLiteral("OLD");
    ASSERT_EQ(run(o, &undo).result, rrDone);
    EXPECT_EQ(column(QStringLiteral("OLD")), (QStringList{"1", "1", "0", "1"}));
    ASSERT_TRUE(undo.Available());
    ASSERT_TRUE(undo.Restore(*dm));
    EXPECT_EQ(fields(), before);
    EXPECT_EQ(column(QStringLiteral("OLD")), (QStringList{"7", "8", "9", "10"}));
    EXPECT_FALSE(undo.Available());

    // A snapshot never reaches into another project's files.
    ASSERT_EQ(run(o, &undo).result, rrDone);
    const QString project = KMisc::ProjectFile;
    // The snapshot belongs to the project that was open when it was taken. The project file is
    // shared state of the program, so it is put back below; the checks in between are EXPECT and
    // not ASSERT, since a failing ASSERT would leave the test with the wrong project set. The
    // refused Restore also discards the snapshot, so going back to the first project does not
    // revive it.
    KMisc::ProjectFile = path(QStringLiteral("other.hprj"));
    EXPECT_FALSE(undo.Available());
    EXPECT_FALSE(undo.Restore(*dm));
    KMisc::ProjectFile = project;
    EXPECT_EQ(column(QStringLiteral("OLD")), (QStringList{"1", "1", "0", "1"}));
    EXPECT_FALSE(undo.Available()) << "dropped";
}

// ---- Extraction ---------------------------------------------------------------------------------

class ExtractionTest : public CodingVariablesTest {
protected:
    // Gives ann a document with two separate Fear passages, a point number in one, a comma number
    // and a paragraph break in the other, and a date coded Joy. The other three cases keep their
    // documents, so their expected values still follow from the base set-up.
    void SetUp() override {
        CodingVariablesTest::SetUp();
        dm->Table1.First();
        dm->Table1.Edit();
        dm->Table1.FieldByName(QStringLiteral("TEXT"))->SetAsVariant(
            Doc(QStringLiteral("<Aweighs about 12.6 kg>A, then <Cit was 2,5\nor so>C. Born <B25/4/2001>B")));
        dm->Table1.Post();
    }
    // Numeric output gives one variable per code, named after the code, which is why the tests
    // read FEAR and JOY. Each call starts from fresh options, so a setting such as firstOnly does
    // not carry over into the next data type.
    TOptions extract(int type, const QStringList& codes) {
        TOptions o = options(cmOccurrence, okNumeric, codes);
        o.extraction = true;
        o.dataType = type;
        return o;
    }
};

TEST_F(ExtractionTest, EachDataTypeReadsTheCodedText) {
    // Several passages of one code are joined with "; ", and a paragraph break inside a passage
    // becomes the sign U+2020, so the value fits on one line. FEAR is replaced again in each step
    // below, going from string to integer to float.
    TOptions o = extract(dtString, {QStringLiteral("Fear")});
    ASSERT_EQ(run(o).result, rrDone);
    EXPECT_EQ(column(QStringLiteral("FEAR")).value(0), QStringLiteral("weighs about 12.6 kg; it was 2,5\u2020or so"))
        << "all occurrences, paragraphs on one line";
    EXPECT_EQ(column(QStringLiteral("FEAR")).value(1), QStringLiteral("hope and fear"));
    EXPECT_EQ(column(QStringLiteral("FEAR")).value(2), QString());

    o.firstOnly = true;
    ASSERT_EQ(run(o).result, rrDone);
    EXPECT_EQ(column(QStringLiteral("FEAR")).value(0), QStringLiteral("weighs about 12.6 kg"));

    // Two different gaps are told apart here: bob and dee have a Fear coding without a number in
    // it and get an empty value, while cy has no Fear coding at all and gets 0.
    o = extract(dtInteger, {QStringLiteral("Fear"), QStringLiteral("Hope")});
    ASSERT_EQ(run(o).result, rrDone);
    EXPECT_EQ(column(QStringLiteral("FEAR")), (QStringList{"13", "", "0", ""}))
        << "12.6 rounds to 13; codings without a number empty; no coding 0";

    kv::rt::TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    o = extract(dtFloat, {QStringLiteral("Fear")});
    // The helper run() has no parameter for a number format, so the call is made directly and
    // needs its own yes in the queue.
    ui.answers.push_back(UiServices::mrYes);
    ASSERT_EQ(ComputeVar::Run(*dm, *source, o, QString(), warned, nullptr, fs).result, rrDone);
    EXPECT_EQ(column(QStringLiteral("FEAR")).value(0), QStringLiteral("12.6"));

    o = extract(dtDate, {QStringLiteral("Joy")});
    // Under day-month-year order "25/4/2001" is 25 April 2001. The table is moved to ann before
    // the date is read, because the value is taken from the current record.
    o.dateOrder = 1;  // DMY
    ui.answers.push_back(UiServices::mrYes);
    ASSERT_EQ(ComputeVar::Run(*dm, *source, o, QString(), warned, nullptr, fs).result, rrDone);
    dm->Table1.First();
    EXPECT_EQ(dm->Table1.FieldByName(QStringLiteral("JOY"))->AsVariant().toDate(), QDate(2001, 4, 25));
    EXPECT_EQ(column(QStringLiteral("JOY")).value(3), QString()) << "good is no date";
}

// The 12.6 of the test above rounds to 13 under either rule, so a tie is needed to tell them
// apart: "2,5" reads as 2.5 although the separator is a point, and half to even gives 2 where half
// away from zero would give 3.
TEST_F(ExtractionTest, IntegerRoundsHalfToEven) {
    dm->Table1.First();
    dm->Table1.Edit();
    dm->Table1.FieldByName(QStringLiteral("TEXT"))->SetAsVariant(Doc(QStringLiteral("<Ait was 2,5>A")));
    dm->Table1.Post();
    kv::rt::TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    TOptions o = extract(dtInteger, {QStringLiteral("Fear")});
    ui.answers.push_back(UiServices::mrYes);
    ASSERT_EQ(ComputeVar::Run(*dm, *source, o, QString(), warned, nullptr, fs).result, rrDone);
    EXPECT_EQ(column(QStringLiteral("FEAR")).value(0), QStringLiteral("2"));
}

TEST_F(ExtractionTest, DocumentsKeepOrLoseMarksAndDeletionRemovesThePassages) {
    TOptions o = extract(dtDocument, {QStringLiteral("Fear")});
    // Codings live in a document as bookmarks, so a copy without marks must have the passage in
    // its text and an empty bookmark list.
    o.removeMarks = rmAllCodings;
    ASSERT_EQ(run(o).result, rrDone);
    {
        richtext::RichText rt;
        ASSERT_TRUE(rt.LoadFromBytes(static_cast<TBlobField*>(dm->Table1.FieldByName(QStringLiteral("FEAR")))->AsBytes()));
        EXPECT_TRUE(rt.Text().contains(QStringLiteral("weighs about 12.6 kg")));
        EXPECT_TRUE(rt.BookmarkList().isEmpty());
    }
    CaseTableChange::TUndoSnapshot undo;
    o = extract(dtString, {QStringLiteral("Fear")});
    // This run changes two things at once: FEAR turns from a document into a string variable, and
    // the Fear passages are cut out of TEXT. The value is collected before the cut, so bob still
    // gets "hope and fear". Undo has to reverse both changes together.
    o.deleteText = true;
    ASSERT_EQ(run(o, &undo).result, rrDone);
    EXPECT_EQ(column(QStringLiteral("FEAR")).value(1), QStringLiteral("hope and fear"));
    dm->Table1.First();
    dm->Table1.Next();
    {
        richtext::RichText rt;
        ASSERT_TRUE(rt.LoadFromBytes(static_cast<TBlobField*>(dm->Table1.FieldByName(QStringLiteral("TEXT")))->AsBytes()));
        EXPECT_FALSE(rt.Text().contains(QStringLiteral("hope and fear")));
        EXPECT_TRUE(rt.Text().contains(QStringLiteral("dawn")));
        // The marks must go along with the text; a Fear bookmark left behind would be found as a
        // coding by the next run. The rest of the document, such as "dawn", stays.
        for (const QString& n : rt.BookmarkList()) EXPECT_FALSE(n.startsWith(QStringLiteral("Fear:")));
    }
    // A second run finds no coding of the code.
    o.deleteText = false;
    // No snapshot is passed here, so undo still holds the state from before the deleting run.
    // Restoring it below therefore steps back over this run as well.
    ASSERT_EQ(run(o).result, rrDone);
    EXPECT_EQ(column(QStringLiteral("FEAR")), (QStringList{"", "", "", ""}));
    // Undo brings back the documents as they were before the deleting run.
    ASSERT_TRUE(undo.Restore(*dm));
    EXPECT_NE(dynamic_cast<TBlobField*>(dm->Table1.FindField(QStringLiteral("FEAR"))), nullptr)
        << "the document variable of the first run is back";
    ASSERT_EQ(run(o).result, rrDone);
    EXPECT_EQ(column(QStringLiteral("FEAR")).value(1), QStringLiteral("hope and fear"));
}

// ---- String to numeric ------------------------------------------------------------------------------

TEST_F(CodingVariablesTest, StringToNumericNewAndInPlace) {
    kv::rt::TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    StringToNumericFrm::TRequest r;
    r.source = QStringLiteral("AMOUNT");
    r.newName = QStringLiteral("num");
    r.integer = false;
    StringToNumericFrm::TOutcome out = StringToNumericFrm::Run(*dm, r, nullptr, fs);
    ASSERT_EQ(out.result, StringToNumericFrm::srDone);
    // The new name "num" is stored in upper case. The source variable must stay as it was, since
    // only overwriting may touch it.
    EXPECT_EQ(column(QStringLiteral("NUM")), (QStringList{"12", "1.2", "", "7"}));
    EXPECT_EQ(column(QStringLiteral("AMOUNT")), (QStringList{"12%", "$1,200", "", "about 7 or 8"}));

    r.newName = QStringLiteral("1x");
    EXPECT_EQ(StringToNumericFrm::Run(*dm, r, nullptr, fs).result, StringToNumericFrm::srInvalidName);

    // In place under a filter: every case is converted, 3 of 4 found, so the user is asked.
    dm->Table1.SetFilter(QStringLiteral("OLD > 8"));
    dm->Table1.SetFiltered(true);
    // The refused name "1x" is still in the request, but overwriting keeps the old name, so the
    // run gets as far as its question. The filter hides ann and bob, yet their texts must be
    // converted too, because the type changes for the whole variable. Three numbers in four cases
    // are 75 %, few enough to ask.
    r.overwrite = true;
    r.integer = true;
    ui.answers.push_back(UiServices::mrNo);
    EXPECT_EQ(StringToNumericFrm::Run(*dm, r, nullptr, fs).result, StringToNumericFrm::srDeclined);
    EXPECT_EQ(column(QStringLiteral("AMOUNT")), (QStringList{"12%", "$1,200", "", "about 7 or 8"}));
    CaseTableChange::TUndoSnapshot undo;
    ui.answers.push_back(UiServices::mrYes);
    out = StringToNumericFrm::Run(*dm, r, &undo, fs);
    ASSERT_EQ(out.result, StringToNumericFrm::srDone);
    EXPECT_EQ(out.found, 3);
    // The integer version makes 1 of the 1.2 read from "$1,200", where the new variable above kept
    // the fraction.
    EXPECT_EQ(column(QStringLiteral("AMOUNT")), (QStringList{"12", "1", "", "7"}));
    EXPECT_EQ(fields().indexOf(QStringLiteral("AMOUNT")), 3) << "the variable keeps its place";
    EXPECT_TRUE(dm->Table1.FindField(QStringLiteral("AMOUNT"))->DataType() == ftInteger);
    EXPECT_TRUE(dm->Table1.Filtered());
    ASSERT_TRUE(undo.Restore(*dm));
    EXPECT_EQ(column(QStringLiteral("AMOUNT")), (QStringList{"12%", "$1,200", "", "about 7 or 8"}));
}

TEST_F(CodingVariablesTest, InPlaceAsksOnlyWhenNumbersAreFewOrTextIsLost) {
    struct Case {
        QStringList texts;
        bool asked;
    };
    const Case cases[] = {
        {{"1", "2", "3", "4"}, false},
        {{"1", "2", "3", ""}, true},     // 3 of 4 is not more than 90 %
        {{"1", "2", "3", "x"}, true},    // a text is lost
    };
    for (const Case& c : cases) {
        dm->Table1.First();
        for (const QString& t : c.texts) {
            dm->Table1.Edit();
            dm->Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(t);
            dm->Table1.Post();
            dm->Table1.Next();
        }
        // A fresh string variable each time: the conversion of NAME would change its type.
        StringToNumericFrm::TRequest r;
        r.source = QStringLiteral("NAME");
        r.overwrite = true;
        // A no is queued in each round and the length is taken after that, so a shorter queue
        // means that the question was asked. The no also makes the asked rounds decline, which
        // leaves NAME a string variable for the next round.
        ui.answers.push_back(UiServices::mrNo);
        const size_t before = ui.answers.size();
        const auto out = StringToNumericFrm::Run(*dm, r);
        EXPECT_EQ(ui.answers.size() < before, c.asked) << c.texts.join(u',').toStdString();
        if (!c.asked) {
            ASSERT_EQ(out.result, StringToNumericFrm::srDone);
            // Nobody took the queued no in this round, and it would upset the count of the next
            // one. The conversion went through, so NAME is numeric now and is turned back into
            // CHAR with the table closed.
            ui.answers.clear();
            // Back to a string variable for the next case.
            dm->Table1.Close();
            dm->Table1.Restructure(QString(), QString(), QStringLiteral("NAME,NAME,CHAR,10"));
            dm->Table1.Open();
        }
    }
}

// ---- The export table -----------------------------------------------------------------------------

TEST_F(CodingVariablesTest, ExportLayoutsAndLabels) {
    ExportStat::TExportOptions o;
    o.compute = options(cmOccurrence, okPolynomial, {"Joy", "Fear", "Hope"});
    o.compute.nbVar = 2;
    o.compute.ordered = true;
    o.compute.addedVariables = {QStringLiteral("OLD")};
    o.caseDescriptor = true;
    o.totalCodes = true;
    o.totalWords = true;
    o.layout = ExportStat::elPolynomial;
    ExportStat::TExportTable t = ExportStat::Build(o, *source, false);
    // One heading row and four cases. TOTAL CODES counts codings and not different codes: ann has
    // Fear twice and Joy once, which gives 3 beside only two code columns. dee has three codes for
    // two columns, so maxFound is 3 although only 2 and 3, Fear and Hope, are shown.
    ASSERT_EQ(t.rows.size(), 5);
    EXPECT_EQ(t.rows[0], (QStringList{"CASE", "OLD", "CODES_1", "CODES_2", "TOTAL CODES", "TOTAL WORDS"}));
    EXPECT_EQ(t.rows[1], (QStringList{"ann", "7", "2", "1", "3", "5"})) << "Fear first by frequency, numbered 2";
    EXPECT_EQ(t.rows[3], (QStringList{"cy", "9", "", "", "0", "0"}));
    EXPECT_EQ(t.rows[4].mid(2, 2), (QStringList{"2", "3"})) << "three codes, two columns";
    EXPECT_EQ(t.maxFound, 3);
    EXPECT_EQ(t.valueLabels,
              QStringLiteral("Value labels for CODE #1 to CODE #2\r\n1 = 'Joy'\r\n2 = 'Fear'\r\n3 = 'Hope'"));

    // The same options are changed step by step, so what is not reset stays in force: nbVar 2 and
    // ordered still apply to the string layout further down, where ann gets Fear before Joy.
    o.layout = ExportStat::elPerCode;
    o.compute.measure = cmRate;
    o.caseDescriptor = false;
    o.compute.addedVariables.clear();
    o.totalCodes = o.totalWords = false;
    t = ExportStat::Build(o, *source, false);
    EXPECT_EQ(t.rows[0], (QStringList{"Joy", "Fear", "Hope"}));
    EXPECT_EQ(t.rows[3], (QStringList{"", "", ""})) << "no words: empty rates";
    EXPECT_TRUE(t.valueLabels.isEmpty());

    o.layout = ExportStat::elStrings;
    o.compute.measure = cmOccurrence;
    t = ExportStat::Build(o, *source, false);
    EXPECT_EQ(t.rows[1], (QStringList{"Fear", "Joy"}));
    EXPECT_EQ(ExportStat::LayoutOf(cmFrequency, 2), ExportStat::elPerCode);
    EXPECT_EQ(ExportStat::LayoutOf(cmFrequency, 4), ExportStat::elCompound);

    // The code list is written in the bracketed form that ListItems reads back. The total of words
    // was switched off above, so the text must end in NO.
    const QString info = ExportStat::ESInfo(o, QStringLiteral("Occurrence"), QStringLiteral("Total number of words per case"));
    EXPECT_TRUE(info.startsWith(QStringLiteral("<B>Export:</B> Occurrence\r\n<B>of:</B> [Joy;Fear;Hope]\r\n")));
    EXPECT_TRUE(info.endsWith(QStringLiteral("<B>Total number of words per case: </B>NO")));

    QString written;
    ASSERT_TRUE(ExportStat::WriteLabels(path(QStringLiteral("stats.csv")), QStringLiteral("L"), &written));
    // The labels file takes the name of the export with its extension exchanged, stats.csv giving
    // stats.labels, and the path used is handed back.
    EXPECT_EQ(written, path(QStringLiteral("stats.labels")));
    EXPECT_TRUE(QFile::exists(written));
}


// ---- Area codings of pictures -----------------------------------------------------------------

// Three cases with a picture variable PIC: two pictures (40 x 30 pixels) with area codings, one case
// without a picture. The name of one coding begins another's, and one coding belongs to a user whose
// codings the current user may not see.
class ImageCodingVariablesTest : public kvtest::DataModuleTest {
protected:
    // The pictures are added first because the case rows store their references. ann's visible
    // Fear areas have 10 * 10 + 1 * 1 = 101 pixels and her Joy area 15 * 15 = 225; cy has Joy with
    // 16 and "hope" in small letters with 6 * 3 = 18, which must still count for the code Hope.
    // bob has no picture.
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        const QString p1 = addPicture({"[0,0,10,10] Fear:1&ann%p1", "[5,5,20,20] Joy:1&ann%p2",
                                       "[1,1,2,2] Fear:1&ann%p12", "[0,0,30,30] Fear:1&zed%p3"});
        const QString p2 = addPicture({"[0,0,4,4] Joy:1&ann%p4", "[2,2,8,5] hope:1&ann%p5"});
        makeCases(QStringLiteral("R3C_N0,CHAR,10;NAME,CHAR,10;PIC,BINARY,10,NULL;"),
                  {{QVariant(), QStringLiteral("ann"), p1.toUtf8()},
                   {QVariant(), QStringLiteral("bob"), QVariant()},
                   {QVariant(), QStringLiteral("cy"), p2.toUtf8()}});
        source = std::make_unique<TTableSource>(*dm);
        source->imageVariable = [](const QString& name) { return name == QStringLiteral("PIC"); };
        // The filter takes the list of coding names and removes those of the user zed. If it were
        // not applied, ann's Fear would rise from 2 codings to 3 and from 101 pixels to 1001.
        source->access = [](QStringList& names) {
            names.removeIf([](const QString& n) { return n.contains(QStringLiteral("&zed")); });
        };
        ui.answers.clear();
    }
    QString addPicture(const QStringList& areas) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString file = path(QStringLiteral("p%1.png").arg(++pictures));
        EXPECT_TRUE(image.save(file));
        const QString reference = MMEditFrm::AppendMMFile(*dm->MMTable, file);
        // WriteAreas gets no reference, so the table must stand on the new picture's record before
        // it is called. The stored text already begins with a line that holds the picture's size,
        // and the areas are put after it so that this line survives.
        MMEditFrm::LocateImage(*dm->MMTable, reference);
        const QString text = MMEditFrm::ReadAreas(*dm->MMTable, reference);
        MMEditFrm::WriteAreas(*dm->MMTable, text + QStringLiteral("\r\n") + areas.join(QStringLiteral("\r\n")));
        return reference;
    }

    // Counted here from the stored area text, without the program's readers: per case, the
    // codings of a code and their pixels, and the picture's pixels.
    struct Expected {
        QHash<QString, qint64> count, pixels;
        qint64 total = 0;
    };
    std::vector<Expected> countStoredAreas() {
        std::vector<Expected> out;
        static const QRegularExpression area(QStringLiteral(R"(^\[(\d+),(\d+),(\d+),(\d+)\] ([^:]+):.*&(\w+)%)"));
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next()) {
            Expected e;
            const QString reference = dm->Table1.FieldByName(QStringLiteral("PIC"))->AsString().trimmed();
            if (!reference.isEmpty()) {
                // The first line is tab-separated and has the width and height in its second and
                // third parts, 40 * 30 = 1200 here. The area lines follow from the second line on.
                const QStringList lines = MMEditFrm::ReadAreas(*dm->MMTable, reference).split(QStringLiteral("\r\n"));
                const QStringList header = lines.first().split(u'\t');
                e.total = header.value(1).toLongLong() * header.value(2).toLongLong();
                for (const QString& line : lines.mid(1)) {
                    const QRegularExpressionMatch m = area.match(line);
                    if (!m.hasMatch() || m.captured(6) == QStringLiteral("zed")) continue;
                    const QString code = m.captured(5).toLower();
                    e.count[code] += 1;
                    // The sides are plain differences, so [5,5,20,20] has 15 * 15 = 225 pixels.
                    // Areas are added up even where they overlap: [1,1,2,2] lies inside
                    // [0,0,10,10] and still adds its pixel, unlike overlapping passages in text,
                    // whose words count once.
                    e.pixels[code] += (m.captured(3).toLongLong() - m.captured(1).toLongLong()) *
                                      (m.captured(4).toLongLong() - m.captured(2).toLongLong());
                }
            }
            out.push_back(e);
        }
        return out;
    }
    QStringList column(const QString& field) {
        QStringList out;
        TField* f = dm->Table1.FindField(field);
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next()) out << (f ? f->AsString().trimmed() : QStringLiteral("?"));
        return out;
    }

    std::unique_ptr<TTableSource> source;
    int pictures = 0;
    bool warned = false;
};

TEST_F(ImageCodingVariablesTest, AreaCodingsAreCountedLikeTheStoredAreas) {
    // The counter itself is checked first, because an error there would make the comparisons below
    // meaningless.
    const std::vector<Expected> stored = countStoredAreas();
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_EQ(stored[0].total, 1200) << "the header gives the picture's size";
    ASSERT_EQ(stored[0].count.value(QStringLiteral("fear")), 2) << "the hidden user's coding is left out";

    struct Case {
        int measure;
        std::function<QString(const Expected&, const QString& code)> value;
    };
    const Case cases[] = {
        {cmOccurrence, [](const Expected& e, const QString& c) { return QString::number(e.count.value(c) > 0 ? 1 : 0); }},
        {cmFrequency, [](const Expected& e, const QString& c) { return QString::number(e.count.value(c)); }},
        {cmWordCount, [](const Expected& e, const QString& c) { return QString::number(e.pixels.value(c)); }},
        {cmRate,
         [](const Expected& e, const QString& c) {
             // ann's Joy is a tie, 225 / 1200 * 1000 = 187.5, and becomes 188 as the nearest even
             // number; cy's Hope is 18 / 1200 * 1000 = 15. bob has no picture and therefore no
             // rate, while the other measures give him 0.
             return e.total == 0 ? QString()
                                 : QString::number(qint64(std::nearbyint(double(e.pixels.value(c)) / double(e.total) * 1000)));
         }},
    };
    for (const Case& c : cases) {
        TOptions o;
        o.measure = c.measure;
        o.output = c.measure == cmOccurrence ? okDichotomous : okNumeric;
        o.codes = {QStringLiteral("Fear"), QStringLiteral("Joy"), QStringLiteral("Hope")};
        o.allCodes = o.codes;
        o.searched = {QStringLiteral("PIC")};
        ui.answers.push_back(UiServices::mrYes);
        ASSERT_EQ(ComputeVar::Run(*dm, *source, o, MeasureTexts(true).at(c.measure), warned, nullptr).result, rrDone);
        for (const QString& code : o.codes) {
            QStringList expected;
            for (const Expected& e : stored) expected << c.value(e, code.toLower());
            EXPECT_EQ(column(code.toUpper()), expected) << "measure " << c.measure << " " << code.toStdString();
        }
    }
}

TEST_F(ImageCodingVariablesTest, ExportCountsCodingsAndPixelsOfPictures) {
    const std::vector<Expected> stored = countStoredAreas();
    ExportStat::TExportOptions o;
    o.compute.measure = cmWordCount;
    o.compute.codes = {QStringLiteral("Joy"), QStringLiteral("Fear")};
    o.compute.allCodes = o.compute.codes;
    o.compute.searched = {QStringLiteral("PIC")};
    o.totalCodes = true;
    o.totalWords = true;
    o.layout = ExportStat::elPerCode;
    const ExportStat::TExportTable t = ExportStat::Build(o, *source, true);
    ASSERT_EQ(t.rows.size(), 4);
    EXPECT_EQ(t.rows[0], (QStringList{"Joy", "Fear", "TOTAL CODES", "TOTAL PIXELS"}));
    for (int r = 0; r < 3; ++r) {
        const Expected& e = stored[size_t(r)];
        // The total takes in all visible codings of the picture and not just the chosen codes: cy
        // has one Joy and one Hope, so the export must say 2 although Hope is not among its
        // columns.
        qint64 codings = 0;
        for (qint64 n : e.count) codings += n;
        EXPECT_EQ(t.rows[r + 1], (QStringList{QString::number(e.pixels.value(QStringLiteral("joy"))),
                                              QString::number(e.pixels.value(QStringLiteral("fear"))),
                                              QString::number(codings), QString::number(e.total)}))
            << "case " << r + 1;
    }
    // Extraction reads text; pictures add nothing to it and nothing fails.
    TOptions x;
    x.extraction = true;
    x.dataType = dtString;
    x.codes = {QStringLiteral("Fear")};
    x.searched = {QStringLiteral("PIC")};
    const TPassResult pass = ComputeRows(x, *source, false, kv::rt::TFormatSettings{}, {});
    ASSERT_EQ(pass.rows.size(), 3u);
    // Each case keeps its row with one empty cell, so the rows still line up with the cases.
    for (const TCaseRow& r : pass.rows) EXPECT_EQ(r.cells, QStringList{QString()});
}

// A damaged area text (no readable size, a line without a rectangle) counts what can be read and
// gives no made-up pixels.
TEST_F(ImageCodingVariablesTest, DamagedAreaTextCountsWhatCanBeRead) {
    // A source without any table behind it, with a single case and a picture variable, so that the
    // area text can be damaged at will.
    struct Damaged : TCaseSource {
        void walk(const std::function<bool(quint32, int, int)>& visit) override { visit(1, 0, 1); }
        QString caseDesc() override { return QString(); }
        bool isImage(const QString&) override { return true; }
        QByteArray storedDocument(const QString&) override { return {}; }
        QString areaText(const QString&) override {
            // The reversed rectangle [9,9,3,3] is the tricky line: multiplying its sides, -6 * -6,
            // would give 36 pixels. The last line has neither a rectangle nor a coding name and
            // must not count as a coding.
            return QStringLiteral("key\tabc\t\r\n[0,0,10,10] Fear:1&ann%p1\r\n[oops] Fear:1&ann%p2\r\n[9,9,3,3] Fear:1&ann%p3\r\nno area");
        }
    } damaged;
    TOptions o;
    o.measure = cmWordCount;
    o.output = okNumeric;
    o.codes = {QStringLiteral("Fear")};
    o.searched = {QStringLiteral("PIC")};
    o.countTotal = true;
    TPassResult pass = ComputeRows(o, damaged, false, kv::rt::TFormatSettings{}, {});
    ASSERT_EQ(pass.rows.size(), 1u);
    EXPECT_EQ(pass.rows[0].cells, QStringList{QStringLiteral("100")}) << "only the readable rectangle has pixels";
    // Three lines name a Fear coding, and each counts even where its rectangle cannot be used. The
    // size in the first line does not read as numbers, so the total is 0 and not a guess.
    EXPECT_EQ(pass.rows[0].codings, 3);
    EXPECT_EQ(pass.rows[0].total, 0);
    o.measure = cmFrequency;
    pass = ComputeRows(o, damaged, false, kv::rt::TFormatSettings{}, {});
    EXPECT_EQ(pass.rows[0].cells, QStringList{QStringLiteral("3")});
}

}  // namespace

}  // namespace coding_variables_test
