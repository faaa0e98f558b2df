// The case list's rules over a real case table: descriptions, the sort index, grouping into a
// tree, the filtered caption, stepping between case nodes.

#include <vector>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "mainwindow/CaseList.h"

namespace case_list_test {

using namespace MainUnit;

namespace {

// One row of the table below. The templates carry their own leading blank because CaseDescription
// adds none, as the row without a placeholder shows.
struct DescriptionCase {
    const char* name;
    QString tmpl;
    QStringList vars;
    QString expected;
};

// CaseDescription is called directly, with a callback in place of a table, so that the replacing
// of placeholders is tested apart from reading fields.
TEST(CaseDescriptionTest, PlaceholdersFollowTheirRules) {
    const std::vector<DescriptionCase> cases = {
        {"NoPlaceholder", " Interview", {}, " Interview"},
        {"RecordNumber", " Case #{CASENUM}", {}, " Case #7"},
        // Looked for as written: the lower-case spelling alone is left alone.
        {"LowerCaseAlone", " Case #{casenum}", {}, " Case #{casenum}"},
        {"BothSpellings", " {CASENUM}/{casenum}", {}, " 7/7"},
        {"Variable", " {NAME} ({CASENUM})", {"NAME"}, " Alice (7)"},
        {"VariableAnySpelling", " {name}", {"NAME"}, " Alice"},
        {"UnlistedVariableStays", " {CITY}", {"NAME"}, " {CITY}"},
    };
    for (const DescriptionCase& c : cases) {
        // The callback answers "?" for any variable but NAME, so a placeholder read without being
        // listed would show up in the text. The name arrives as it is spelled in vars: " {name}"
        // still asks for "NAME" and gives " Alice".
        const QString got = CaseDescription(c.tmpl, 7, c.vars, [](const QString& v) {
            return v == QLatin1String("NAME") ? QStringLiteral("Alice") : QStringLiteral("?");
        });
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(CaseListCaptionTest, FilteredCaptionCountsListedAndTotal) {
    // Without a filter both counts are ignored, even though they are passed.
    EXPECT_EQ(CasesCaption(false, 10, 10), QStringLiteral(" CASES:"));
    EXPECT_EQ(CasesCaption(true, 3, 10), QStringLiteral(" CASES: (Filtered: 3/10)"));
    // The colour is compared byte by byte, highest first: 166, 202 and 240 together are 0xA6CAF0
    // in the low 24 bits.
    EXPECT_EQ((CaseFilterColor >> 16) & 0xFF, 166u);
    EXPECT_EQ((CaseFilterColor >> 8) & 0xFF, 202u);
    EXPECT_EQ(CaseFilterColor & 0xFF, 240u);
}

// Base fixture for the list tests. It fills host.table and runs LoadCaseList on it; messages
// raised on the way are collected in ui.messages, where a test can count them.
class CaseListTest : public kvtest::VariableTest {
protected:
    // Ten cases: NAME, REGION (labelled, case 4 missing), SEX (labelled), AGE.
    void makeCases() {
        std::vector<QVariantList> rows;
        // A 0 here becomes a null REGION, which happens for record 4 alone. North (1) holds
        // records 2, 5, 7, 9 and 10, South (2) holds 1, 3, 6 and 8. The expected trees below
        // depend on this split.
        const int groups[] = {2, 1, 2, 0, 1, 2, 1, 2, 1, 1};
        const int sexes[] = {1, 1, 2, 1, 2, 2, 1, 1, 2, 1};
        // The index counts from 0 and record numbers from 1, so record n has AGE 20 + 5 * (n - 1),
        // from 20 up to 65. NOTE is null for i 3 and 8, that is for records 4 and 9, which the
        // stepping test relies on.
        for (int i = 0; i < 10; ++i)
            rows.push_back({QStringLiteral("K%1").arg(i + 1, 10, 10, QLatin1Char('0')), QStringLiteral("P%1").arg(i + 1),
                            groups[i] ? QVariant(groups[i]) : QVariant(), sexes[i], 20 + 5 * i,
                            i == 3 || i == 8 ? QVariant() : QVariant(QStringLiteral("text %1").arg(i + 1))});
        makeTable("R3C_N0,C,10;NAME,NVARCHAR,20;REGION,INTEGER,4,NULL;SEX,INTEGER,4,NULL;AGE,INTEGER,4,NULL;"
                  "NOTE,MEMO,10,NULL",
                  rows);
        // The rows store plain numbers; these labels are what turns 1 into "North" in group nodes
        // and descriptions. A test that changes them must change the expected texts too.
        KMisc::GetVar("REGION")->ValueLabel = {"1 = 'North'", "2 = 'South'"};
        KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Male'", "2 = 'Female'"};
    }
    // The request is taken by value so that defaults can be filled in without touching the
    // caller's copy. Only empty fields are filled: a test that wants no variable has to pass some
    // other non-empty list.
    CaseListResult load(CaseListRequest r) {
        if (r.descriptionTemplate.isEmpty()) r.descriptionTemplate = QStringLiteral("{NAME}");
        if (r.descVars.isEmpty()) r.descVars = {QStringLiteral("NAME")};
        return LoadCaseList(host.table, r);
    }
    // Flattens the nodes into one string each, so that a whole tree can be compared at once. Every
    // level indents by two blanks, and a case gets "#" and its record number in front. The blank
    // in "#4 P4" is the leading blank of the node's own text.
    static QStringList lines(const CaseListResult& r) {
        QStringList out;
        for (const CaseNode& n : r.nodes)
            out << QString(n.level * 2, u' ') + (n.isCase ? QStringLiteral("#%1%2").arg(n.record).arg(n.text) : n.text);
        return out;
    }
};

TEST_F(CaseListTest, IndexTermsFollowTheFieldTypes) {
    // One field for each type that has its own rule for the sort key.
    makeTable("NAME,C,10;WIDE,NVARCHAR,10;N,INTEGER,4;F,DOUBLE,8,2;L,LOGICAL,1;D,DATE,8;T,DATETIME,8;M,MEMO,10");
    // The terms of two groupings are joined into one string, so texts are padded to a fixed width:
    // unpadded, "ab" + "c" and "a" + "bc" would be the same key. DTOS puts the year first, which
    // makes text order equal date order.
    const std::vector<std::pair<QString, QString>> cases = {
        {"NAME", "PADR(TRIM(NAME),100)"}, {"WIDE", "PADR(TRIM(WIDE),100)"}, {"N", "STR(N)"},
        {"F", "STR(F)"},  {"L", "STR(L)"},  {"D", "DTOS(D)"},   {"T", "TTOC(T,1)"}, {"M", "M"}};
    for (const auto& [field, term] : cases) {
        TField* f = host.table.FieldByName(field);
        EXPECT_EQ(GroupKeyTerm(f->FieldName(), f->DataType()), term) << field.toStdString();
    }
    // Without a primary grouping the secondary one is ignored as well, and the list falls back to
    // record order.
    EXPECT_EQ(CaseIndexExpression(host.table, "<none>", "NAME"), QStringLiteral("RECNO()"));
    EXPECT_EQ(CaseIndexExpression(host.table, "N", "D"), QStringLiteral("STR(N)+DTOS(D)"));
    // A field that the table does not have counts as no grouping instead of raising an error.
    EXPECT_EQ(CaseIndexExpression(host.table, "GONE", ""), QStringLiteral("RECNO()"));
}

TEST_F(CaseListTest, FlatListDescribesEveryCaseWithALeadingBlank) {
    makeCases();
    CaseListRequest r;
    r.tree = false;
    r.descriptionTemplate = QStringLiteral("Case #{CASENUM}");
    // The list must not be empty, or load() would put NAME in its place.
    r.descVars = {QStringLiteral("NONE")};
    const CaseListResult result = load(r);
    ASSERT_EQ(result.nodes.size(), 10u);
    // A flat list has no group nodes and follows the record order, so node 6 is record 7. The
    // blank before "Case" comes from LoadCaseList, since the template has none.
    EXPECT_EQ(result.nodes[6].text, QStringLiteral(" Case #7"));
    EXPECT_EQ(result.listed, 10);
    EXPECT_EQ(result.caption, QStringLiteral(" CASES:"));
    EXPECT_EQ(result.indexExpression, QStringLiteral("RECNO()"));
}

TEST_F(CaseListTest, TreeGroupsUnderLabelsWithMissingValuesApart) {
    makeCases();
    CaseListRequest r;
    // Grouping by a labelled number with one missing value gives three group nodes above the ten
    // cases. Cases with equal keys stay in record order.
    r.primary = QStringLiteral("REGION");
    const CaseListResult result = load(r);
    // STR() of a null sorts first; labels are shown in value order.
    EXPECT_EQ(lines(result), (QStringList{"(missing)", "  #4 P4", "North", "  #2 P2", "  #5 P5", "  #7 P7",
                                          "  #9 P9", "  #10 P10", "South", "  #1 P1", "  #3 P3", "  #6 P6",
                                          "  #8 P8"}));
}

TEST_F(CaseListTest, SecondaryGroupsAreNestedPerPrimaryGroup) {
    makeCases();
    CaseListRequest r;
    // With two groupings the cases move down to level 2, which lines() shows as four blanks. Only
    // record 4 lacks a REGION and its SEX is 1, so "(missing)" appears under "Male" and not under
    // "Female".
    r.primary = QStringLiteral("SEX");
    r.secondary = QStringLiteral("REGION");
    const CaseListResult result = load(r);
    // "North" repeats under both sexes: each case sits under its own primary group's node.
    EXPECT_EQ(lines(result),
              (QStringList{"Male", "  (missing)", "    #4 P4", "  North", "    #2 P2", "    #7 P7", "    #10 P10",
                           "  South", "    #1 P1", "    #8 P8", "Female", "  North", "    #5 P5", "    #9 P9",
                           "  South", "    #3 P3", "    #6 P6"}));
}

TEST_F(CaseListTest, AFilterListsSomeCasesAndCountsAll) {
    makeCases();
    CaseListRequest r;
    r.tree = false;
    // Ages rise by 5 from 20, so only records 8, 9 and 10 with 55, 60 and 65 pass: 3 listed out of
    // 10.
    r.filterExpression = QStringLiteral("  (AGE>50)");
    const CaseListResult result = load(r);
    EXPECT_EQ(result.listed, 3);
    EXPECT_EQ(result.total, 10);
    EXPECT_TRUE(result.filtered);
    EXPECT_EQ(result.caption, QStringLiteral(" CASES: (Filtered: 3/10)"));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CaseListTest, AnInvalidFilterIsReportedAndEveryCaseListed) {
    makeCases();
    CaseListRequest r;
    r.tree = false;
    // A number compared with a text makes the condition invalid. The list then drops the filter
    // altogether: one message, all ten cases, and a caption without counts, as if no filter had
    // been set.
    r.filterExpression = QStringLiteral("  (AGE>'x')");
    const CaseListResult result = load(r);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Current filter condition is not valid!"));
    EXPECT_TRUE(result.filterInvalid);
    EXPECT_FALSE(result.filtered);
    EXPECT_EQ(result.listed, 10);
    EXPECT_EQ(result.caption, QStringLiteral(" CASES:"));
}

TEST_F(CaseListTest, AnEmptyTableGivesAnEmptyList) {
    makeTable("R3C_N0,C,10;NAME,NVARCHAR,20");
    CaseListRequest r;
    // Grouping is asked for on purpose: with no cases there must be no group node either.
    r.primary = QStringLiteral("NAME");
    const CaseListResult result = load(r);
    EXPECT_TRUE(result.nodes.empty());
    EXPECT_EQ(result.caption, QStringLiteral(" CASES:"));
}

TEST_F(CaseListTest, StepsBetweenCaseNodesSkipGroupNodes) {
    makeCases();
    CaseListRequest r;
    r.primary = QStringLiteral("REGION");
    const CaseListResult result = load(r);
    // Starting from -1 means before the first node, so this finds the first case. Node 0 is the
    // group "(missing)", hence the answer 1.
    const int first = NextCaseNode(result.nodes, -1);
    ASSERT_EQ(first, 1);
    EXPECT_EQ(NextCaseNode(result.nodes, first), 3);  // over the group node "North"
    EXPECT_EQ(PriorCaseNode(result.nodes, 3), 1);
    // Only a group node lies before node 1, so there is no earlier case and the answer is -1.
    // Callers must check for it before using the result as an index.
    EXPECT_EQ(PriorCaseNode(result.nodes, 1), -1);
    EXPECT_EQ(NextCaseNode(result.nodes, int(result.nodes.size()) - 1), -1);
    // The nodes run "(missing)", #4, "North", #2, #5, which puts record 5 at index 4. Record 11
    // does not exist and gives -1.
    EXPECT_EQ(NodeOfRecord(result.nodes, 5), 4);
    EXPECT_EQ(NodeOfRecord(result.nodes, 11), -1);
}

// StepToNonEmpty sees the table only through three callbacks: one moves, one tells the place, one
// tests the current case. The same function therefore serves both directions.
TEST_F(CaseListTest, StepToNonEmptyStopsAtTheEndWithoutLooping) {
    makeCases();
    TAdsTable& t = host.table;
    auto nonEmpty = [&] { return !t.FieldByName("NOTE")->AsString().isEmpty(); };
    // The place is the key number, that is the position in the current order. A step that leaves
    // it unchanged has reached the end; the test for content alone could not tell that.
    auto position = [&] { return t.AdsGetKeyNum(); };
    auto next = [&] { t.Next(); };
    t.AdsGotoRecord(3);
    StepToNonEmpty(next, position, nonEmpty);  // case 4 is empty: on to 5
    EXPECT_EQ(t.AdsGetRecordNum(), 5u);
    t.AdsGotoRecord(10);
    StepToNonEmpty(next, position, nonEmpty);
    EXPECT_EQ(t.AdsGetRecordNum(), 10u);
    t.AdsGotoRecord(8);  // case 9 is empty, case 10 is not
    StepToNonEmpty(next, position, nonEmpty);
    EXPECT_EQ(t.AdsGetRecordNum(), 10u);
    auto prior = [&] { t.Prior(); };
    // Record 1 has no predecessor, so the cursor has to stay where it is.
    t.AdsGotoRecord(1);
    StepToNonEmpty(prior, position, nonEmpty);
    EXPECT_EQ(t.AdsGetRecordNum(), 1u);
}

}  // namespace

// The one-pass read must give the list that walking the data set gives: same order, texts,
// groups and counts, over texts, labelled and unlabelled numbers with missing values, dates,
// date-times, booleans, deleted records and filters.
class CaseListOnePassTest : public CaseListTest {
protected:
    // Builds twelve cases whose columns have their gaps in different rows, so that missing values
    // meet present ones in many combinations. Names repeat, which makes the order among equal keys
    // part of the comparison.
    void makeMixedCases() {
        std::vector<QVariantList> rows;
        const QStringList names = {"Zoë", "anna", "Émile", "", "Bob", "anna", "Zoë", "Chen", "  lead", "Bob", "Åsa", "x"};
        for (int i = 0; i < names.size(); ++i) {
            // True for i 3, 7 and 11, so records 4, 8 and 12 have neither REGION nor OK.
            const bool gap = i % 4 == 3;
            rows.push_back({QStringLiteral("K%1").arg(i, 9, 10, QLatin1Char('0')), names[i],
                            QStringLiteral("City %1").arg(i % 3), gap ? QVariant() : QVariant(1 + i % 3),
                            i % 5 == 2 ? QVariant() : QVariant(-12.5 + i * 3.25), gap ? QVariant() : QVariant(i % 2 == 0),
                            i % 6 == 5 ? QVariant() : QVariant(QDate(2024, 1 + i % 12, 1 + i)),
                            i == 7 ? QVariant() : QVariant(QDateTime(QDate(2023, 5, 1 + i), QTime(i, 30, 15))),
                            QVariant(100 - i * 7)});
        }
        makeTable("R3C_N0,C,10;NAME,NVARCHAR,20;CITY,C,12;REGION,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;"
                  "OK,LOGICAL,1,NULL;BORN,DATE,8,NULL;SEEN,DATETIME,8,NULL;N,INTEGER,4,NULL",
                  rows);
        KMisc::GetVar("REGION")->ValueLabel = {"1 = 'North'", "2 = 'South'", "3 = '*hidden'"};
        // Two deleted cases keep their record numbers out of the list.
        for (quint32 r : {4u, 9u}) {
            // Delete works on the current record, so the cursor has to be moved there first.
            host.table.AdsGotoRecord(r);
            host.table.Delete();
        }
        // Brings the cursor back to a known place; otherwise each test would start from wherever
        // the last deletion left it.
        host.table.First();
    }
};

TEST_F(CaseListOnePassTest, GivesTheListOfTheDataSetWalk) {
    makeMixedCases();
    struct Variant {
        const char* primary;
        const char* secondary;
        const char* filter;
        bool tree;
    };
    // Some names, such as GONE and SEX, are not fields of this table, so both ways of reading must
    // also agree on what they leave out. N falls by 7 from 100: "N<>37" drops only record 10 (100
    // - 9 * 7), and "N>40" passes records 1 to 9, less the two deleted ones.
    const std::vector<Variant> variants = {
        {"<none>", "", "", true},          {"<none>", "", "", false},       {"REGION", "", "", true},
        {"REGION", "OK", "", true},        {"NAME", "CITY", "", true},      {"SCORE", "", "", true},
        {"BORN", "SEEN", "", true},        {"OK", "NAME", "", true},        {"SEEN", "", "", true},
        {"N", "REGION", "", true},         {"REGION", "", "  (N>40)", true}, {"NAME", "", "  ('a' $ TRIM(NAME))", true},
        {"REGION", "SEX", "  (N<>37)", false}, {"GONE", "CITY", "", true},
    };
    // Every field type of the table appears in the text, so a value that the two ways format
    // differently shows up as a differing line. {GONE} has no field behind it.
    const QString tmpl = QStringLiteral("{NAME} #{CASENUM} {REGION}/{SCORE}/{OK}/{BORN}/{SEEN}/{N}/{CITY}/{GONE}");
    const QStringList vars = {"NAME", "REGION", "SCORE", "OK", "BORN", "SEEN", "N", "CITY", "GONE"};
    for (const Variant& v : variants) {
        for (bool rebuild : {true, false}) {
            CaseListRequest r;
            r.descriptionTemplate = tmpl;
            r.descVars = vars;
            r.primary = v.primary;
            r.secondary = v.secondary;
            r.filterExpression = v.filter;
            r.tree = v.tree;
            // The walk always builds its index afresh and runs first. The second load then either
            // builds its own or, with rebuild false, finds the one just made for the same
            // grouping, so the order of the two loads matters.
            r.rebuildIndex = true;
            r.read = CaseListRead::DataSet;
            const CaseListResult walked = LoadCaseList(host.table, r);
            r.rebuildIndex = rebuild;
            r.read = CaseListRead::OnePass;
            const CaseListResult read = LoadCaseList(host.table, r);
            const std::string what = std::string(v.primary) + "/" + v.secondary + "/" + v.filter +
                                     (rebuild ? " rebuilt" : " kept");
            EXPECT_EQ(lines(read), lines(walked)) << what;
            EXPECT_EQ(read.listed, walked.listed) << what;
            EXPECT_EQ(read.total, walked.total) << what;
            EXPECT_EQ(read.caption, walked.caption) << what;
            // After loading, the cursor must stand on the first case of the list, which is not
            // node 0 when the list is a tree. With no case listed the record number is 0.
            EXPECT_EQ(host.table.AdsGetRecordNum(), walked.nodes.empty() ? 0u : [&] {
                for (const CaseNode& n : walked.nodes)
                    if (n.isCase) return n.record;
                return 0u;
            }()) << what;
            // With the index it built itself the list knows the cursor's order and reads once.
            if (rebuild) {
                EXPECT_TRUE(read.onePass) << what;
            }
        }
    }
    // STR() refuses a boolean: those lists are built on the table without the index, both ways.
    for (const auto& m : ui.messages)
        EXPECT_TRUE(m.message.startsWith(QLatin1String("Cannot create index: ")) && m.message.contains("STR(OK)"))
            << m.message.toStdString();
}

TEST_F(CaseListOnePassTest, FieldsWithoutAPlainTextAreReadThroughTheDataSet) {
    makeCases();
    CaseListRequest r;
    // NOTE is a memo field. One such field in the description is enough to give up the one-pass
    // read for the whole list, and the texts must still come out right, including the empty note
    // of record 4.
    r.descriptionTemplate = QStringLiteral("{NAME}: {NOTE}");
    r.descVars = {QStringLiteral("NAME"), QStringLiteral("NOTE")};
    const CaseListResult result = LoadCaseList(host.table, r);
    EXPECT_FALSE(result.onePass);
    ASSERT_EQ(result.nodes.size(), 10u);
    EXPECT_EQ(result.nodes[0].text, QStringLiteral(" P1: text 1"));
    EXPECT_EQ(result.nodes[3].text, QStringLiteral(" P4: "));
}

TEST(VarInDescriptionTest, LooksForThePlaceholderAsWritten) {
    // The closing brace belongs to the search, so {AGEGROUP} does not count as AGE. An empty name
    // is refused even though "{}" occurs in the template.
    EXPECT_TRUE(VarInDescription("AGE", " {NAME} ({AGE})"));
    EXPECT_FALSE(VarInDescription("AGE", " {NAME} ({age})"));
    EXPECT_FALSE(VarInDescription("AGE", " {NAME} ({AGEGROUP})"));
    EXPECT_FALSE(VarInDescription("", " {} {NAME}"));
}

// Projects of earlier versions filter on whether documents are coded: "@n" in the expression
// stands for the n-th document variable of the condition list.
class CodedConditionTest : public CaseListTest {
protected:
    void SetUp() override {
        CaseListTest::SetUp();
        std::vector<QVariantList> rows;
        // A document counts as coded when it contains a bookmark start. That holds for records 1
        // and 4 in TEXT and, in the list below, for records 2 and 5 in OTHER. Record 3 has an
        // empty TEXT and counts as uncoded.
        const char* docs[] = {"{\\rtf1 {\\*\\bkmkstart A:1&x%k}text{\\*\\bkmkend A:1&x%k}}", "{\\rtf1 plain}", "",
                              "{\\rtf1 {\\*\\bkmkstart B}b{\\*\\bkmkend B}}", "{\\rtf1 plain}", "{\\rtf1 more}"};
        const char* memos[] = {"", "{\\*\\bkmkstart M}", "", "", "{\\*\\bkmkstart M}", ""};
        for (int i = 0; i < 6; ++i)
            rows.push_back({QStringLiteral("K%1").arg(i), QStringLiteral("P%1").arg(i + 1), 20 + 10 * i,
                            QByteArray(docs[i]), QByteArray(memos[i])});
        makeTable("R3C_N0,C,10;NAME,C,10;AGE,INTEGER,4,NULL;TEXT,BINARY,10;OTHER,BINARY,10", rows);
    }
    // Returns the record numbers in list order. The list is flat, so every node is a case and none
    // has to be skipped. The full result is handed out only when the caller passes a place for it.
    QList<quint32> listed(const QString& expression, const QString& condition, CaseListResult* out = nullptr) {
        CaseListRequest r;
        r.tree = false;
        r.filterExpression = expression;
        r.filterCondition = condition;
        const CaseListResult result = load(r);
        if (out) *out = result;
        QList<quint32> records;
        for (const CaseNode& n : result.nodes) records << n.record;
        return records;
    }
};

TEST_F(CodedConditionTest, PlaceholdersStandForCodedAndUncodedDocuments) {
    // "#" before a variable turns the test round and asks for uncoded documents. In the third row
    // record 1 is coded but has AGE 20, so only record 4 with AGE 50 is left.
    const std::vector<std::tuple<QString, QString, QList<quint32>>> cases = {
        {"@1", "TEXT", {1, 4}},
        {"@1", "#TEXT", {2, 3, 5, 6}},
        {"@1 AND (AGE>20)", "TEXT", {4}},
        {"@1 OR @2", "TEXT\tOTHER", {1, 2, 4, 5}},
        {"@1 AND NOT @2", "\tTEXT\t\tOTHER", {1, 4}},  // empty items are dropped before counting
        {"(AGE<40) OR @3", "TEXT", {1, 2}},             // "@3" without an item stays and is refused
    };
    for (const auto& [expression, condition, expected] : cases) {
        // Messages pile up over the rows, and each row must be judged by its own.
        ui.messages.clear();
        CaseListResult result;
        const QList<quint32> got = listed(expression, condition, &result);
        // The refused condition behaves like any invalid filter: all six cases are listed.
        if (expression.contains(QLatin1String("@3"))) {
            EXPECT_TRUE(result.filterInvalid);
            EXPECT_EQ(got.size(), 6);
            continue;
        }
        EXPECT_EQ(got, expected) << expression.toStdString() << " / " << condition.toStdString();
        EXPECT_EQ(result.total, 6);
        EXPECT_EQ(result.caption, CasesCaption(true, int(expected.size()), 6));
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST_F(CodedConditionTest, TheListedCasesKeepTheSortOrder) {
    CaseListRequest r;
    r.primary = QStringLiteral("AGE");
    r.filterExpression = QStringLiteral("NOT @1");
    r.filterCondition = QStringLiteral("TEXT");
    r.descriptionTemplate = QStringLiteral("{NAME}");
    r.descVars = {QStringLiteral("NAME")};
    // Descending ages through the index: swap two ages so that natural order and key order differ.
    host.table.AdsGotoRecord(2);
    host.table.Edit();
    // The ages become 20, 90, 40, 50, 60 and 70. Of the uncoded records 2, 3, 5 and 6, record 2
    // now comes last by age, while in record order it would come first.
    host.table.FieldByName("AGE")->SetAsInteger(90);
    host.table.Post();
    const CaseListResult result = LoadCaseList(host.table, r);
    EXPECT_EQ(lines(result), (QStringList{"40", "  #3 P3", "60", "  #5 P5", "70", "  #6 P6", "90", "  #2 P2"}));
    EXPECT_EQ(result.total, 6);
    // The one-pass read follows the condition list's own index, as the data set walk does.
    EXPECT_TRUE(result.onePass);
    r.read = CaseListRead::DataSet;
    const CaseListResult walked = LoadCaseList(host.table, r);
    EXPECT_FALSE(walked.onePass);
    EXPECT_EQ(lines(walked), lines(result));
}

TEST_F(CaseListTest, AnyRecordIsDescribedWithoutMovingTheCursor) {
    makeCases();
    host.table.AdsGotoRecord(2);
    const QString tmpl = QStringLiteral("{NAME}: {REGION}/{SEX}/{AGE}/{NOTE} #{CASENUM}");
    const QStringList vars = {"NAME", "REGION", "SEX", "AGE", "NOTE"};
    // Record 4 lacks REGION and NOTE, and both leave an empty text between the separators. SEX
    // shows its label and AGE is 20 + 5 * 3 = 35. Unlike the nodes of the list, this text gets no
    // leading blank.
    EXPECT_EQ(RecordDescription(host.table, 4, tmpl, vars), QStringLiteral("P4: /Male/35/ #4"));
    EXPECT_EQ(RecordDescription(host.table, 6, tmpl, vars), QStringLiteral("P6: South/Female/45/text 6 #6"));
    // There are ten records, so 11 gives an empty text and no message is needed to tell.
    EXPECT_EQ(RecordDescription(host.table, 11, tmpl, vars), QString());
    EXPECT_EQ(host.table.AdsGetRecordNum(), 2u);
    // The same texts as the description of the current case.
    host.table.AdsGotoRecord(6);
    EXPECT_EQ(CurrentCaseDescription(host.table, tmpl, vars), RecordDescription(host.table, 6, tmpl, vars));
}

}  // namespace case_list_test
