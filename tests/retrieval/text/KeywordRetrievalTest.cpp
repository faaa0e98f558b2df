/*
 * Exercises keyword retrieval from the codebook up to the finished table. The first tests turn the
 * keywords of codes into model lines, pack them into an enciphered file and load that file back
 * with the model reader. The next ones check, without any documents, the rules that decide whether
 * a unit passes, the two text forms a query is kept in, and the choice of columns. The KeywordPass
 * tests then join these pieces: a query, a model and cases held in memory go through
 * RetrieveKeywords, and the rows, locators and log entry that come out are compared.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/KMiscText.h"
#include "document/DocNotation.h"
#include "retrieval/text/KeywordRetrieval.h"
#include "retrieval/text/MemoryTextSource.h"

namespace keyword_retrieval_test {
namespace {

using namespace KeywordRetrievalFrm;
using texttest::MemorySource;

// The exact line order matters, because the package test below also compares the unpacked members
// with these lines byte for byte.
const QStringList kFamilyLines{
    "\t\t\t\t1\tTFTFFTFFFFFFFF\t1\t1100000\t2",
    "[Exclusion list]",
    "[Categorization list]",
    "HOME\tFAMILY\t1",
    "SOCIAL_WORKER\tFAMILY\t1",
    "[Rules]",
    "[Rule words]",
    "[Statistics]",
    "Cases\t1",
    "Words\t1000",
    "Processed\t10000",
    "[Inclusion list]",
    "FAMILY\t1",
    "[End]",
};

TEST(CodebookModel, TheFamilyExampleGivesItsLinesInOrder) {
    // Each keyword line is trimmed and upper-cased, and an inner blank becomes an underscore, so "
    // social worker " gives SOCIAL_WORKER. The code Plain adds nothing: its third value does not
    // count while the second is empty.
    EXPECT_EQ(CodebookModelLines({{"Family", "home\n social worker \n", ""}, {"Plain", "", "ignored"}}), kFamilyLines);
}

TEST(CodebookModel, SecondFieldWinsAndSpecialCharactersAreCollected) {
    // For Health both values are filled, so the third replaces "old". Money has an empty third
    // value and falls back on the second.
    const QStringList lines = CodebookModelLines(
        {{"Health", "old", "covid-19\r\nflu*"}, {"Money", "tax #1?", ""}, {"Zero", "   ", ""}});
    ASSERT_FALSE(lines.isEmpty());
    // Compared with the plain example, the field 1100000 has grown to 1-19100000: the hyphen and
    // the digits 1 and 9 were collected, each once although 1 occurs twice. The characters *, #
    // and ? are absent from it.
    EXPECT_EQ(lines[0], QStringLiteral("\t\t\t\t1\tTFTFFTFFFFFFFF\t1\t1-19100000\t2"));
    // Index 3 is the first entry after the settings line and the two section titles.
    EXPECT_EQ(lines.mid(3, 3), (QStringList{"COVID-19\tHEALTH\t1", "FLU*\tHEALTH\t1", "TAX_#1?\tMONEY\t1"}));
    // Three lines are taken so that [End] must follow MONEY directly; an entry for Zero would push
    // it out.
    EXPECT_EQ(lines.mid(lines.indexOf("[Inclusion list]") + 1, 3), (QStringList{"HEALTH\t1", "MONEY\t1", "[End]"}))
        << "a code with blank keywords only is not included";
}

TEST(CodebookModel, NoKeywordsNoModel) {
    EXPECT_TRUE(CodebookModelLines({{"A", "", ""}, {"B", "", "x"}}).isEmpty());
}

// Blocks until the program ends or 30 seconds have passed, and returns standard output only. The
// exit code is written just when the caller passes a pointer for it.
QByteArray runTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    if (exitCode) *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

TEST(CodebookModel, ThePackageOpensWithUnzipAndWithTheModelReader) {
    QTemporaryDir dir;
    // The slash is needed because the file names are appended to this string directly.
    const QString temp = dir.path() + u'/';
    ASSERT_TRUE(CheckForInternalKeywords({{"Family", "home\nsocial worker", ""}}, temp));
    const QString lcat = temp + kCodebookModelFile;
    ASSERT_TRUE(QFile::exists(lcat));
    // The text that goes into the package must not stay behind as a loose file.
    EXPECT_FALSE(QFile::exists(temp + "MODEL.TXT"));
    // The codebook entry is offered because the package exists in the temporary folder; with the
    // last argument true it is left out even so.
    EXPECT_EQ(ReadModels(QString(), temp, false), QStringList{kCodebookModel});
    EXPECT_TRUE(ReadModels(QString(), temp, true).isEmpty());

    const QString unzip = QStandardPaths::findExecutable("unzip");
    ASSERT_FALSE(unzip.isEmpty()) << "unzip is a listed dependency";
    const QString password = NewLXClass::ModelPasswords().value(0);
    int rc = -1;
    runTool(unzip, {"-t", "-P", password, lcat}, &rc);
    EXPECT_EQ(rc, 0);
    // Listing the names needs no password, so this checks the members and their order apart from
    // the encryption.
    EXPECT_EQ(QString::fromUtf8(runTool(unzip, {"-Z1", lcat})).split('\n', Qt::SkipEmptyParts),
              (QStringList{"MODEL.TXT", "MODEL.TEXT"}));
    // Every line ends with CR LF, the last one too, which join alone would not give.
    const QByteArray expected = kFamilyLines.join("\r\n").toLatin1() + "\r\n";
    EXPECT_EQ(runTool(unzip, {"-p", "-P", password, lcat, "MODEL.TXT"}), expected);
    // The second member holds the same bytes behind a UTF-8 byte order mark. The lines are plain
    // ASCII, so Latin-1 and UTF-8 agree for the rest.
    EXPECT_EQ(runTool(unzip, {"-p", "-P", password, lcat, "MODEL.TEXT"}), "\xEF\xBB\xBF" + expected);
    runTool(unzip, {"-t", "-P", "wrong", lcat}, &rc);
    EXPECT_NE(rc, 0) << "the members are enciphered";

    NewLXClass::TLXModel model;
    ASSERT_TRUE(model.LoadModel(lcat)) << model.LastError.toStdString();
    EXPECT_EQ(model.CInclusionList, QStringList{"FAMILY"});
    model.InitializeCA();
    model.CodeThisText("The social worker came home.", {"FAMILY"});
    // SOCIAL_WORKER matches "social worker" and HOME matches "home". Both belong to FAMILY, so the
    // category counts 2.
    EXPECT_EQ(model.CatFreqList, (QVector<std::pair<QString, int>>{{"FAMILY", 2}}));

    // Without any keyword the package goes, and the codebook entry with it.
    EXPECT_FALSE(CheckForInternalKeywords({{"Family", "", ""}}, temp));
    EXPECT_FALSE(QFile::exists(lcat));
    EXPECT_TRUE(ReadModels(QString(), temp, false).isEmpty());
}

TEST(CodebookModel, ModelChoicesAreTheSortedModelFiles) {
    QTemporaryDir models;
    // Only the first two names end in .lcat; the others check that a different suffix, or .LCAT in
    // the middle of a name, is not taken. The files stay empty since just their names are read.
    for (const char* name : {"beta.lcat", "Alpha.lcat", "other.lclas", "gamma.LCAT.txt"}) {
        QFile f(models.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(ReadModels(models.path(), QString(), false), (QStringList{"Alpha", "beta"}));
    EXPECT_EQ(ModelFile("beta", models.path(), "/t"), QDir(models.path()).absoluteFilePath("beta.lcat"));
    // The codebook entry is not looked up among the model files: it leads to the fixed package
    // name in the temporary folder.
    EXPECT_EQ(ModelFile(kCodebookModel, models.path(), "/t"), QStringLiteral("/t/temp.lcat"));
}

TEST(Thresholds, ClampToOneAndTheTickedKeywordsAtMostNine) {
    struct Row {
        int value, ticked, expected;
    };
    // The lower limit wins over the upper one: with no keyword ticked, {1, 0} still gives 1. {3,
    // 1} falls to the single ticked keyword, and {12, 12} stops at 9.
    for (const Row& r : {Row{1, 0, 1}, Row{3, 3, 3}, Row{3, 1, 1}, Row{0, 5, 1}, Row{9, 12, 9}, Row{12, 12, 9}})
        EXPECT_EQ(ClampThreshold(r.value, r.ticked), r.expected) << r.value << " of " << r.ticked;
}

struct CriteriaRow {
    const char* name;
    bool second;
    int op;
    QVector<std::pair<QString, int>> found;
    bool pass;
    // Expected also for rows that fail, since the hits are counted whether or not the unit passes.
    int hits;
};

TEST(MeetCriteria, AndOrNotOverTwoKeywordSets) {
    KeywordQuery q;
    q.keywords1 = {"A", "B"};
    q.keywords2 = {"C", "D"};
    q.n1 = q.n2 = 1;
    // Hits add up the counts of the keywords in the sets in use. "and: both sets" gives 1 + 3 = 4,
    // and the NOT row that is dropped still gives 1 + 1 = 2. E is in neither set and adds nothing.
    const QVector<CriteriaRow> rows{
        {"first set only", false, OpAnd, {{"A", 2}}, true, 2},
        {"nothing found", false, OpAnd, {}, false, 0},
        {"and: both sets", true, OpAnd, {{"A", 1}, {"D", 3}}, true, 4},
        {"and: first set alone fails", true, OpAnd, {{"A", 1}}, false, 1},
        {"or: second set alone", true, OpOr, {{"C", 1}}, true, 1},
        {"or: neither", true, OpOr, {{"E", 1}}, false, 0},
        {"not: dropped by the second set", true, OpNot, {{"B", 1}, {"C", 1}}, false, 2},
        {"not: kept without it", true, OpNot, {{"B", 1}}, true, 1},
    };
    for (const CriteriaRow& r : rows) {
        q.second = r.second;
        q.op = r.op;
        // No row expects -1, so a call that left hits unset would show up.
        int hits = -1;
        EXPECT_EQ(MeetCriteria(r.found, q, hits), r.pass) << r.name;
        EXPECT_EQ(hits, r.hits) << r.name;
    }
}

TEST(MeetCriteria, AKeywordInBothSetsCountsTwiceAndThresholdsApply) {
    KeywordQuery q;
    q.keywords1 = {"A", "B"};
    q.keywords2 = {"A"};
    q.second = true;
    q.n1 = 2;
    int hits = 0;
    // The threshold counts different keywords, not their occurrences: A found three times is one
    // keyword, while n1 asks for two.
    EXPECT_FALSE(MeetCriteria({{"A", 3}}, q, hits)) << "one of the first set is fewer than 2";
    // A is in both sets, so its 3 occurrences are added twice.
    EXPECT_EQ(hits, 6);
    EXPECT_TRUE(MeetCriteria({{"A", 1}, {"B", 1}}, q, hits));
    // A counts once for each set and B once for the first: 1 + 1 + 1.
    EXPECT_EQ(hits, 3);
    q.keywords2.clear();
    q.n1 = 1;
    EXPECT_TRUE(MeetCriteria({{"B", 1}}, q, hits)) << "an empty second set leaves the first condition alone";
}

// Fills all twelve fields that expectSame compares, so that a field lost on the way through a text
// form is noticed. The unit is coded segments because the saved form keeps codes for that unit
// only.
KeywordQuery fullQuery() {
    KeywordQuery q;
    q.model = kCodebookModel;
    q.docVars = {"DOC", "NOTES"};
    q.unit = UnitSegments;
    q.codesSelected = true;
    q.codes = {"Fear"};
    q.n1 = 2;
    q.keywords1 = {"FAMILY", "WORK"};
    q.second = true;
    q.op = OpNot;
    q.n2 = 1;
    q.keywords2 = {"MONEY"};
    q.addedVars = {"AGE"};
    return q;
}

// Compares field by field, so a field added to the query must be added here and in fullQuery, or
// the round trips will not cover it.
void expectSame(const KeywordQuery& a, const KeywordQuery& b) {
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.docVars, b.docVars);
    EXPECT_EQ(a.unit, b.unit);
    EXPECT_EQ(a.codesSelected, b.codesSelected);
    EXPECT_EQ(a.codes, b.codes);
    EXPECT_EQ(a.n1, b.n1);
    EXPECT_EQ(a.keywords1, b.keywords1);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.op, b.op);
    EXPECT_EQ(a.n2, b.n2);
    EXPECT_EQ(a.keywords2, b.keywords2);
    EXPECT_EQ(a.addedVars, b.addedVars);
}

TEST(RunDescription, OptionStringAndItsReRun) {
    const KeywordQuery q = fullQuery();
    const QString info = KRInfo(q, true);
    EXPECT_EQ(info, QStringLiteral("<B>Categorization model:</B> <keywords in the codebook>\r\n"
                                   "<B>Search in:</B> [DOC;NOTES]\r\n"
                                   "<B>Search unit:</B> Coded Segments\r\n"
                                   "<B>Selected:</B> [Fear]\r\n"
                                   "<B>If it includes at least:</B> 2 of these keywords: [FAMILY;WORK]\r\n"
                                   "<B>Not: </B>1 of these keywords: [MONEY]\r\n"
                                   "<B>Add variables:</B> [AGE]"));
    EXPECT_FALSE(KRInfo(q, false).contains("Selected:")) << "without the code list no codes are named";

    // The log viewer hands the lines over without the bold marks.
    KeywordQuery back;
    QueryFromLogOptions(KMisc::NoHighlight(info).split("\r\n"), back);
    expectSame(back, q);

    KeywordQuery plain = q;
    plain.second = false;
    plain.codesSelected = false;
    plain.addedVars.clear();
    // Starting from the full query shows that absent lines switch things off: reading the plain
    // log must clear the second condition, the code selection and the added variables, not merely
    // leave them as they were.
    KeywordQuery again = q;
    QueryFromLogOptions(KMisc::NoHighlight(KRInfo(plain, true)).split("\r\n"), again);
    EXPECT_FALSE(again.second);
    EXPECT_FALSE(again.codesSelected);
    EXPECT_TRUE(again.addedVars.isEmpty());
}

TEST(SavedQueries, TwelveFieldsRoundTripAndReadingStopsAtADamagedField) {
    const KeywordQuery q = fullQuery();
    const QString content = SavedQueryContent(q);
    // The fields are joined by character 30, so lists and names may hold ordinary punctuation.
    EXPECT_EQ(content.split(QChar(30)).size(), 12);
    EXPECT_EQ(SavedQueryDescription(q), QStringLiteral("Coded Segments containing Keywords in <keywords in the codebook>"));
    KeywordQuery back;
    QueryFromSavedContent(content, back);
    expectSame(back, q);

    KeywordQuery paragraphs = q;
    paragraphs.unit = UnitParagraphs;
    EXPECT_EQ(SavedQueryContent(paragraphs).split(QChar(30))[4], QString()) << "codes are kept for coded segments only";

    QStringList damaged = content.split(QChar(30));
    // Field 6 must be a number. What comes before it is taken over, including the second-condition
    // flag, and the first keyword list, which lies after it, is not touched.
    damaged[6] = "two";
    KeywordQuery partly;
    partly.keywords1 = {"KEPT"};
    QueryFromSavedContent(damaged.join(QChar(30)), partly);
    EXPECT_EQ(partly.model, q.model);
    EXPECT_TRUE(partly.second);
    EXPECT_EQ(partly.keywords1, QStringList{"KEPT"}) << "fields after the damaged one keep their values";

    damaged = content.split(QChar(30));
    damaged[2] = "x";
    QueryFromSavedContent(damaged.join(QChar(30)), partly);
    // A bad unit does not leave the earlier value standing, unlike the keywords above.
    EXPECT_EQ(partly.unit, -1) << "an unreadable unit selects none";
}

TEST(Columns, StoredListDecidesOrderAndVisibility) {
    ColumnList c = ColumnList::Initial();
    KeywordQuery q;
    q.unit = UnitParagraphs;
    EXPECT_EQ(HeaderFor(q, c), (QStringList{"", "Case #", "Case", "Variable", "Paragraph", "Nb hits", "Text"}));
    q.addedVars = {"AGE"};
    // AGE is among the chosen variables and gets a column; SEX is only known, not chosen, and gets
    // none.
    c.UpdateAddedVariables(q.addedVars, {"AGE", "SEX"});
    // Titles that do not fit the search unit may stand in the stored list: Segment and Sentence
    // are skipped when the header for paragraphs is made, and "a a a" does not show up as a title
    // either.
    c.Reorder({"a a a", "Text", "Case #", "AGE", "Case", "Variable", "Paragraph", "Segment", "Sentence", "Nb hits"});
    c.shown[c.indexOf("Case")] = false;
    EXPECT_EQ(HeaderFor(q, c), (QStringList{"", "Text", "Case #", "AGE", "Variable", "Paragraph", "Nb hits"}));
    q.unit = UnitDocuments;
    q.addedVars.clear();
    c.UpdateAddedVariables({}, {"AGE", "SEX"});
    EXPECT_FALSE(c.titles.contains("AGE"));
    // For documents the columns for variable, paragraph and text drop out. Case is missing for
    // another reason: it is still hidden from the step above.
    EXPECT_EQ(HeaderFor(q, c), (QStringList{"", "Case #", "Nb hits"}));
}

// Builds the stored form of one coding. The key keeps codings apart, and the segment test expects
// this whole string back in the locator.
QString coding(const QString& code, int key) {
    return code + QStringLiteral(":45000&Ann%K") + QString::number(key) + QStringLiteral("-000") + QChar(0x00A6);
}

// In the notation <A opens and >A closes a coding, whose stored form is looked up in names under
// that letter. The result is RTF, as a case holds its documents.
QByteArray rtfOf(const QString& notation, const QHash<QChar, QString>& names = {}) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

// One model, three cases and a basic query for FAMILY in DOC; each test changes only the query
// parts it is about before it calls run.
class KeywordPass : public ::testing::Test {
protected:
    void SetUp() override {
        // The first line takes the place of the settings line and is not a section title. JOB* is
        // a wildcard, so "Jobs" and "job" both count for WORK.
        ASSERT_TRUE(model.LoadModelLines(
            {"x", "[Categorization list]", "HOME\tFAMILY\t1", "SOCIAL_WORKER\tFAMILY\t1", "SALARY\tMONEY\t1",
             "JOB*\tWORK\t1", "[Inclusion list]", "FAMILY\t1", "MONEY\t1", "WORK\t1", "[End]"}));
        const QHash<QChar, QString> names{{u'A', coding("Fear", 1)}, {u'B', coding("Joy", 2)}};
        // The middle case has an empty document, so every run also passes over a case without
        // text. NOTES exists in the third case only.
        src.cases = {
            {"first",
             {{"DOC", rtfOf("At home the social worker spoke. A. Her salary is low.\nJobs and home.\n"
                            "<ANothing about it>A. <BHome jobs>B",
                            names)}},
             {{"AGE", "41"}}},
            {"empty", {{"DOC", QByteArray()}}, {}},
            {"third", {{"DOC", rtfOf("Salary, salary and a job.")}, {"NOTES", rtfOf("Home.")}}, {{"AGE", "29"}}},
        };
        // Joins code, category and text into one string, so a test can check a log entry with a
        // single comparison.
        options.keepLog = [this](const QString& code, const QString& text, const QString&, int category) {
            logged << code + u'|' + QString::number(category) + u'|' + text;
        };
        q.model = "test";
        q.docVars = {"DOC"};
        q.keywords1 = {"FAMILY"};
    }
    KeywordRetrievalResult run() {
        ColumnList columns = ColumnList::Initial();
        columns.UpdateAddedVariables(q.addedVars, {"AGE"});
        return RetrieveKeywords(q, model, src, columns, options);
    }
    // A title that is not in the header gives one empty string per row, so a missing column fails
    // the comparison and does not read outside the row.
    static QStringList column(const KeywordRetrievalResult& r, const QString& title) {
        const int c = int(r.header.indexOf(title));
        QStringList out;
        for (const QStringList& row : r.rows) out << (c < 0 ? QString() : row.value(c));
        return out;
    }

    NewLXClass::TLXModel model;
    MemorySource src;
    KeywordRetrievalOptions options;
    KeywordQuery q;
    QStringList logged;
};

TEST_F(KeywordPass, ParagraphsAreMarkedAndCounted) {
    q.addedVars = {"AGE"};
    const KeywordRetrievalResult r = run();
    EXPECT_EQ(r.header, (QStringList{"", "Case #", "Case", "Variable", "Paragraph", "Nb hits", "Text", "AGE"}));
    ASSERT_EQ(r.rows.size(), 3);
    EXPECT_EQ(column(r, ""), (QStringList{"1\tDOC\t1", "1\tDOC\t2", "1\tDOC\t3"}));
    // Paragraph 1 holds "home" and "social worker", the other two "home" once each. "salary" is
    // not counted or marked, because MONEY is not asked for.
    EXPECT_EQ(column(r, "Nb hits"), (QStringList{"2", "1", "1"}));
    EXPECT_EQ(column(r, "Text")[0], QStringLiteral("At <B>HOME</B> the <B>SOCIAL WORKER</B> spoke. A. Her salary is low."));
    EXPECT_EQ(column(r, "AGE"), QStringList(3, "41"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("AKR|6|<B>Categorization model:</B> test\r\n"));
}

TEST_F(KeywordPass, SecondConditionWithAndOverSentences) {
    q.unit = UnitSentences;
    q.docVars = {"DOC", "NOTES"};
    q.second = true;
    q.op = OpAnd;
    q.keywords2 = {"WORK", "MONEY"};
    const KeywordRetrievalResult r = run();
    ASSERT_EQ(r.rows.size(), 2);
    // Sentences are numbered through the whole document; the offset counts from the paragraph's
    // start (the blank after a sentence is not part of it).
    EXPECT_EQ(column(r, "Sentence"), (QStringList{"3", "5"}));
    // The last two numbers are offset and length: 14 is the length of "Jobs and home.", 17 that of
    // "Nothing about it." and 9 that of "Home jobs".
    EXPECT_EQ(column(r, ""), (QStringList{"1\tDOC\t2\t0\t14", "1\tDOC\t3\t17\t9"}));
    EXPECT_EQ(column(r, "Text")[0], QStringLiteral("<B>JOBS</B> and <B>HOME</B>."));
    EXPECT_EQ(column(r, "Nb hits"), (QStringList{"2", "2"}));
}

TEST_F(KeywordPass, DocumentsNameTheirVariableAndHaveNoText) {
    q.unit = UnitDocuments;
    q.docVars = {"DOC", "NOTES"};
    q.keywords1 = {"FAMILY", "MONEY"};
    q.n1 = 2;
    const KeywordRetrievalResult r = run();
    EXPECT_EQ(r.header, (QStringList{"", "Case #", "Case", "Nb hits"}));
    // Each variable is judged by itself. In the third case DOC has only MONEY and NOTES only
    // FAMILY, so neither reaches two keywords, although the case as a whole would.
    EXPECT_EQ(column(r, ""), QStringList{"1\tDOC"});
    // Three times "home", one "social worker" and one "salary".
    EXPECT_EQ(column(r, "Nb hits"), QStringList{"5"});
}

TEST_F(KeywordPass, CodedSegmentsOfTheChosenCodes) {
    q.unit = UnitSegments;
    q.keywords1 = {"FAMILY", "WORK"};
    q.n1 = 2;
    KeywordRetrievalResult r = run();
    ASSERT_EQ(r.rows.size(), 1);
    // Only the Joy text "Home jobs" holds both keywords; the Fear text has none.
    EXPECT_EQ(column(r, "Segment"), QStringList{"Joy"});
    EXPECT_EQ(column(r, ""), QStringList{"1\tDOC\t" + coding("Joy", 2)});
    q.codesSelected = true;
    q.codes = {"Fear"};
    // Even with the threshold lowered to one, the Fear segment holds no keyword, so choosing that
    // code alone leaves nothing.
    q.n1 = 1;
    r = run();
    EXPECT_TRUE(r.rows.isEmpty());
}

TEST_F(KeywordPass, AStopKeepsTheRowsFoundAndTheLogEntry) {
    q.keywords1 = {"MONEY"};
    int calls = 0;
    // With no interval, progress is reported for each case, which the call count below relies on.
    options.progressInterval = 0;
    options.progress = [&](const QString& message, int percent) {
        ++calls;
        EXPECT_EQ(message, "Reading Data " + QString::number(calls));
        // Whole-number division over three cases: 33 for the first call and 66 for the second.
        EXPECT_EQ(percent, calls * 100 / 3);
        return calls < 2;  // the stop is asked while the second case is read
    };
    const KeywordRetrievalResult r = run();
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(calls, 2) << "the third case is not read";
    EXPECT_EQ(logged.size(), 1);
    // The third case has "salary" as well, so a run to the end would have listed it too.
    EXPECT_EQ(column(r, "Case #"), QStringList{"1"});
}

}  // namespace
}  // namespace keyword_retrieval_test
