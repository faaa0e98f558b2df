/*
 * Tests the search for coded segments and the report made from its hits. An in-memory source holds
 * three cases with marked text; SearchSegments walks the cases and the chosen document variables,
 * keeps marks whose code was asked for, and returns a header with one row of cells per hit. Column
 * order and grouping variable shape that header, so the tests look up most cells by title. The
 * report tests start from ready-made rows instead and are steered by global report options, which
 * have to be reset around each test.
 */
#include <gtest/gtest.h>

#include "MemoryRetrievalSource.h"
#include "retrieval/coding/HitSearch.h"

namespace hit_search_test {

using namespace HitFrm;
using namespace retrievaltest;

namespace {

// Three cases grouped by CITY: Alice (Oslo) and Carla (oslo, written otherwise) and Bruno (Rome).
class SegmentSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // Each letter stands for the name of one mark, and the text opens and closes the mark with
        // it, as in "<a...>a". The spellings "Anger" and "anger" differ on purpose, and
        // "plainmark" has no colon, so it is no coding.
        const QHash<QChar, QString> names = {{u'a', coding("Anger", 1)}, {u'j', coding("Joy", 2)},
                                             {u'b', coding("anger", 4)}, {u'n', QStringLiteral("plainmark")},
                                             {u'c', coding("Anger", 6)}};
        MemoryCase alice{QStringLiteral("Alice"), {}, {}, {{"CITY", "Oslo"}}};
        alice.documents.insert("TEXT", rtfOf(QStringLiteral("<aI was angry>a and <jglad>j.\nEnd"), names));
        MemoryCase bruno{QStringLiteral("Bruno"), {}, {}, {{"CITY", "Rome"}}};
        bruno.documents.insert("TEXT", rtfOf(QStringLiteral("<bCross>b and <nplain>n"), names));
        MemoryCase carla{QStringLiteral("Carla"), {}, {}, {{"CITY", "oslo"}}};
        carla.documents.insert("TEXT", rtfOf(QStringLiteral("<cFurious>c"), names));
        source.cases = {alice, bruno, carla};
        in.docVars = {"TEXT"};
        in.groupTitle = QStringLiteral("CITY");
        in.columnOrder = DefaultColumnOrder();
        // The column order starts with a placeholder for the grouping variable. Without this call
        // CITY would not take that place in the header.
        ReplaceVarCol(in.columnOrder, QString(), in.groupTitle);
    }
    // The first callback ignores its argument and reads the case the source currently stands on,
    // so the search must have moved there before asking for a group value. The second wraps the
    // value in angle brackets, which shows in the cells whether the display text was used.
    SearchResult run() {
        return SearchSegments(
            in, source, [this](quint32) { return source.cases[source.current].values.value("CITY"); },
            [](const QString& key) { return QStringLiteral("<") + key + QStringLiteral(">"); });
    }
    // Gives -1 for a title that is not in the header, which must not be used as an index into
    // cells.
    int col(const SearchResult& r, const char* title) { return int(r.header.indexOf(QString::fromLatin1(title))); }

    MemoryRetrievalSource source;
    SearchInput in;
};

TEST_F(SegmentSearch, PickedGroupsAreMatchedWithoutRegardToCaseAndKeepCaseOrder) {
    in.codes = {"ANGER"};
    // The picked value matches the raw "Oslo" and "oslo", not the bracketed display text, and each
    // row keeps the spelling of its own case. Bruno in Rome drops out although his code matches.
    in.groupValues = QStringList{"OSLO"};
    const SearchResult r = run();
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.header, (QStringList{"", "Case", "Variable", "CITY", "Code", "Text", "Coder", "Date"}));
    EXPECT_EQ(r.rows[0].cells[col(r, "Case")], "Alice");
    EXPECT_EQ(r.rows[0].cells[col(r, "CITY")], "<Oslo>");
    EXPECT_EQ(r.rows[0].cells[col(r, "Text")], "I was angry");
    EXPECT_EQ(r.rows[0].cells[col(r, "Coder")], "Ann");
    EXPECT_EQ(r.rows[0].cells[0], QStringLiteral("1\tTEXT\t") + coding("Anger", 1)) << "the hit key";
    EXPECT_EQ(r.rows[1].cells[col(r, "Case")], "Carla");
    EXPECT_EQ(r.rows[1].cells[col(r, "CITY")], "<oslo>");
}

TEST_F(SegmentSearch, WithoutGroupsEveryCaseIsSearchedAndAMarkWithoutColonIsNoHit) {
    in.codes = {"Anger", "plainmark"};
    const SearchResult r = run();
    // One hit comes from each case. The plain mark in Bruno's text would have made a fourth row,
    // even though its name was asked for.
    ASSERT_EQ(r.rows.size(), 3);
    EXPECT_EQ(r.rows[1].cells[col(r, "Case")], "Bruno");
    EXPECT_EQ(r.rows[1].cells[col(r, "Code")], "anger") << "a code written otherwise is still a hit";
    EXPECT_FALSE(r.imageSeen);
}

TEST_F(SegmentSearch, NoHitLeavesTheListEmpty) {
    in.codes = {"Fear"};
    EXPECT_TRUE(run().rows.isEmpty());
    // The code that does have hits is put back first, so the empty result can only come from the
    // missing variables.
    in.codes = {"Anger"};
    in.docVars.clear();
    EXPECT_TRUE(run().rows.isEmpty()) << "no searched variable finds nothing";
}

TEST_F(SegmentSearch, AMovedColumnKeepsItsPlaceAndAnImageVariableRenamesTheTextColumn) {
    // An image variable holds a first line about the picture and then one line per area, with a
    // rectangle in brackets followed by the coding name.
    source.cases[1].images.insert("PHOTO", QStringLiteral("k\t100\t100\r\n[1,2,30,40] ") + coding("Anger", 9));
    in.docVars = {"TEXT", "PHOTO"};
    in.codes = {"Anger"};
    in.columnOrder = {"Text", "Code", "Case", "Variable", "CITY", "Coder", "Date"};
    const SearchResult r = run();
    EXPECT_TRUE(r.imageSeen);
    EXPECT_EQ(r.header.mid(1, 3), (QStringList{"CONTENT", "Code", "Case"}));
    // Text is first in the column order, and index 0 is taken by the hit key, hence 1. The renamed
    // column is no longer found under "Text", so its cells are read through textColumn.
    EXPECT_EQ(r.textColumn, 1);
    ASSERT_EQ(r.rows.size(), 4);
    // Bruno gives two rows, TEXT before PHOTO as in docVars, so the image hit is row 2 and Carla
    // follows as row 3.
    EXPECT_EQ(r.rows[2].cells[col(r, "Variable")], "PHOTO");
    EXPECT_EQ(r.rows[2].cells[r.textColumn], "Anger") << "an area's cell holds its code";
    EXPECT_EQ(r.rows[1].cells[r.textColumn], "Cross");
}

TEST(HitListHelpers, TitleVariablesAndColumns) {
    EXPECT_EQ(TitleString({"Anger", "Joy"}, "CITY", {"\"Oslo\"", "Rome"}), "Code in Anger, Joy \nfor CITY  in Oslo, Rome");
    // Brackets are stripped, the separator character 31 splits the lists just as a semicolon does,
    // and the empty parts after "FILE" are dropped.
    EXPECT_EQ(VariablesToShow(QStringLiteral("[AGE;CITY]") + QChar(31) + QStringLiteral("FILE;;")),
              (QStringList{"AGE", "CITY", "FILE"}));
    // A variable is ticked if either list holds it.
    EXPECT_TRUE(IsTicked("FILE", ";FILE;", ""));
    EXPECT_TRUE(IsTicked("AGE", "", ";AGE;CITY;"));
    EXPECT_FALSE(IsTicked("AGE", ";FILE;", ""));
    const struct {
        const char* title;
        bool variable;
    } columns[] = {{"AGE", true}, {"CITY", false}, {"Case", false}, {"", false}, {"CONTENT", true}};
    for (const auto& c : columns) EXPECT_EQ(IsVariableColumn(c.title, "CITY"), c.variable) << c.title;
}

TEST(HitListHelpers, TheGroupingPlaceholderFollowsTheGroupingVariable) {
    QStringList order = DefaultColumnOrder();
    ReplaceVarCol(order, QString(), "CITY");
    EXPECT_EQ(order[2], "CITY");
    // The second call has to name the variable now in the placeholder's position; the new one
    // takes over index 2 and the old title is gone.
    ReplaceVarCol(order, "CITY", "AGE");
    EXPECT_EQ(order[2], "AGE");
    EXPECT_FALSE(order.contains("CITY"));
}

class HitReport : public ::testing::Test {
protected:
    // The options are globals shared by all tests in the program, so they are reset before a test
    // and again after it.
    void SetUp() override { ReportOptionsFrm::ResetReportOptions(); }
    void TearDown() override { ReportOptionsFrm::ResetReportOptions(); }
    // AGE is the added variable here. CITY is passed as the grouping variable and therefore does
    // not appear in the line of variables.
    const QStringList header{"", "Case", "Variable", "CITY", "Code", "Text", "Coder", "Date", "AGE"};
    const QVector<QStringList> rows{{"1\tTEXT\tx", "Alice", "TEXT", "Oslo", "Anger", "I was angry", "Ann", "1/2/2024", "34"},
                                    {"2\tPHOTO\ty", "Bruno", "PHOTO", "Rome", "Anger", "Anger", "Ann", "1/2/2024", "51"}};
    std::function<bool(const QString&)> isImage = [](const QString& v) { return v == "PHOTO"; };

    // Joins the runs of a reference line, so that labels and values can be compared as one string.
    static QString runsOf(const CodingReport::Paragraph& p) {
        QString s;
        for (const CodingReport::Run& r : p.runs) s += r.text;
        return s;
    }
};

TEST_F(HitReport, ReferenceThenSegmentWithAddedVariablesAndAPictureForAnArea) {
    using namespace ReportOptionsFrm;
    RO_CaseLabel = true;
    RO_DocVar = true;
    RO_ManyDocs = false;
    RO_CodeName = true;
    RO_ManyCodes = true;  // one code only: its name is left out
    RO_Coder = true;
    RO_CodingDate = true;
    RO_Variables = true;
    RO_Layout = 0;
    const auto p = BuildHitReport("Code in Anger", header, rows, "CITY", isImage);
    ASSERT_GE(p.size(), 8);
    EXPECT_EQ(p[0].kind, CodingReport::Paragraph::Title);
    EXPECT_EQ(runsOf(p[2]), "CASE: Alice    VARIABLE: TEXT");
    EXPECT_EQ(runsOf(p[3]), "CODER: Ann   DATE: 1/2/2024");
    EXPECT_EQ(runsOf(p[4]), "AGE: 34");
    EXPECT_EQ(p[6].text, "I was angry");
    EXPECT_EQ(p[6].indent, 500);
    bool picture = false;
    // Looks through all paragraphs because the position of the picture is not what matters; row 1
    // is the index of Bruno's hit in the rows passed in.
    for (const auto& q : p) picture = picture || (q.kind == CodingReport::Paragraph::Picture && q.row == 1);
    EXPECT_TRUE(picture) << "the area of the image hit is pasted";
}

TEST_F(HitReport, SegmentThenReferenceFlushRight) {
    using namespace ReportOptionsFrm;
    RO_CaseLabel = false;
    RO_DocVar = false;
    RO_CodeName = true;
    // With this option off the code name is printed even though there is only one code; the test
    // before has it on and gets no name.
    RO_ManyCodes = false;
    RO_Coder = false;
    RO_CodingDate = true;
    RO_Variables = false;
    RO_Layout = 1;
    // Only Alice's row is passed, so the paragraph count is exact: the segment at 2 comes before
    // its reference at 3.
    const auto p = BuildHitReport("T", header, rows.mid(0, 1), "CITY", isImage);
    ASSERT_EQ(p.size(), 5);
    EXPECT_EQ(p[2].text, "I was angry");
    EXPECT_EQ(p[2].indent, 0);
    EXPECT_EQ(p[3].kind, CodingReport::Paragraph::RightReference);
    EXPECT_EQ(runsOf(p[3]), "CODE: Anger    DATE: 1/2/2024");
}

}  // namespace
}  // namespace hit_search_test
