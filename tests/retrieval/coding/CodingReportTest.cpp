/*
 * Checks how retrieved hits become a report, built as a list of paragraphs with a kind, an indent,
 * a colour and labelled runs. The fixture collects hits as table rows in one Input, a test sets
 * the global report options, and BuildReport turns both into paragraphs, which are compared whole
 * or flattened to short strings. The options are globals shared by the tests, so the fixture
 * resets them before and after each one. The last tests cover the reference key, the restoring of
 * paragraph marks and the round trip of the options through a settings file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "retrieval/coding/CodingReport.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace coding_report_test {

using namespace CodingReport;
using namespace CodeRetrievalFrm;
namespace RO = ReportOptionsFrm;

namespace {

class Report : public ::testing::Test {
protected:
    void SetUp() override { RO::ResetReportOptions(); }
    void TearDown() override { RO::ResetReportOptions(); }

    // A hit of a case and code in variable TEXT; the locator is in column 12.
    void hit(const QString& caseDesc, const QString& code, const QString& text, const QString& memo = {},
             const QString& variable = QStringLiteral("TEXT")) {
        // Thirteen columns match the header of the Input below. The variable's name goes into the
        // locator and nowhere else in the row, so the report can learn it, and with it whether the
        // hit is an image, from column 12 alone.
        QStringList c(13);
        c[kCategoryCol] = QStringLiteral("Feelings");
        c[kCaseCol] = caseDesc;
        c[kCodeCol] = code;
        c[kTextCol] = text;
        c[kCoderCol] = QStringLiteral("ann");
        c[kDateCol] = QStringLiteral("3/4/2026");
        c[kMemoCol] = memo;
        // The number is taken before the row is appended, so the first hit gets 1. Tabs part it
        // from the variable and the coding name.
        c[12] = QString::number(in.rows.size() + 1) + u'\t' + variable + u'\t' + code + QStringLiteral(":46000&ann%K");
        in.rows.append(c);
    }

    Input in = [] {
        Input i;
        i.title = QStringLiteral("Search in: TEXT");
        i.header = QStringList(13);
        i.header[kCodeCol] = QStringLiteral("Code");
        // Two distinct colours let a test see that a segment takes the colour of its own code:
        // Fear's 0x0000FF is the value expected further down.
        i.codeColor = [](const QString& code) { return code == QStringLiteral("Fear") ? 0x0000FF : 0x00FF00; };
        i.isImageVar = [](const QString& v) { return v == QStringLiteral("PHOTO"); };
        return i;
    }();
};

Paragraph text(const QString& t, int indent, int color = 0) {
    Paragraph p;
    p.text = t;
    p.indent = indent;
    p.color = color;
    return p;
}

Paragraph ref(const QVector<Run>& runs, Paragraph::Kind kind = Paragraph::Reference) {
    Paragraph p;
    p.kind = kind;
    p.runs = runs;
    return p;
}

// Flattens each paragraph to "kind|indent|content", where a run begins with * if it is a label and
// with _ if it is a value. Colour and row are left out, so a test that cares about them must look
// at the paragraphs themselves.
QStringList texts(const QVector<Paragraph>& ps) {
    QStringList out;
    for (const Paragraph& p : ps) {
        QString line = QString::number(p.kind) + u'|' + QString::number(p.indent) + u'|';
        for (const Run& r : p.runs) line += (r.label ? u'*' : u'_') + r.text;
        out.append(line + p.text);
    }
    return out;
}

TEST_F(Report, GroupedLayout0PrintsOneReferenceThenSegmentsSeparatedByDashes) {
    RO::RO_GroupSegments = true;
    RO::RO_CodeName = true;
    // The blanks around the case name are deliberate input: the reference line is expected to show
    // "Case 1" without them.
    for (const char* t : {"one", "two", "three"}) hit(QStringLiteral(" Case 1 "), QStringLiteral("Fear"), QString::fromLatin1(t));
    hit(QStringLiteral("Case 2"), QStringLiteral("Fear"), QStringLiteral("four"));
    in.codesChecked = 2;
    const QVector<Paragraph> ps = BuildReport(in);
    const Paragraph caseLine = ref({{"CASE: ", true}, {"Case 1", false}});
    const Paragraph codeLine = ref({{"CODE: ", true}, {"Fear", false}});
    Paragraph title;
    title.kind = Paragraph::Title;
    title.text = in.title;
    // The dashes stand only between segments of one group and take the code's colour. The change
    // to Case 2 gives an empty paragraph at indent 300 and a new reference instead.
    const QVector<Paragraph> expected = {
        title, text("", 0),
        caseLine, codeLine, text("", 500), text("one", 500, 0x0000FF),
        text("-----", 500, 0x0000FF), text("two", 500, 0x0000FF),
        text("-----", 500, 0x0000FF), text("three", 500, 0x0000FF),
        text("", 300), ref({{"CASE: ", true}, {"Case 2", false}}), codeLine, text("", 500), text("four", 500, 0x0000FF)};
    // The strings come first because they make a failure readable; the comparison of the
    // paragraphs after it also covers the colours, which the strings drop.
    EXPECT_EQ(texts(ps), texts(expected));
    EXPECT_EQ(ps, expected);

    // Without grouping every segment has its own reference.
    RO::RO_GroupSegments = false;
    // Three hits belong to Case 1, so its case line now appears three times where grouping printed
    // it once.
    EXPECT_EQ(BuildReport(in).count(caseLine), 3);
    EXPECT_FALSE(texts(BuildReport(in)).join(u'\n').contains(QStringLiteral("-----")));
}

// Fear and Joy of Case 1 fall into one group here because the reference names only case and coder,
// which are the same for both. The segments stand at indent 0, not at the 500 of layout 0.
TEST_F(Report, GroupedLayout1PutsTheReferenceRightAlignedAfterTheGroupsLastSegment) {
    RO::RO_GroupSegments = true;
    RO::RO_Layout = 1;
    RO::RO_Coder = true;
    hit(QStringLiteral("Case 1"), QStringLiteral("Fear"), QStringLiteral("one"));
    hit(QStringLiteral("Case 1"), QStringLiteral("Joy"), QStringLiteral("two"));
    hit(QStringLiteral("Case 2"), QStringLiteral("Joy"), QStringLiteral("three"));
    const QStringList got = texts(BuildReport(in));
    const QStringList expected = {
        "0|0|Search in: TEXT", "1|0|",
        "1|0|one", "1|0|-----", "1|0|two",
        "3|0|*CASE: _Case 1", "3|0|*CODER: _ann", "1|0|",
        "1|0|three", "3|0|*CASE: _Case 2", "3|0|*CODER: _ann", "1|0|"};
    EXPECT_EQ(got, expected);
}

TEST_F(Report, ReferenceLinesFollowTheSwitches) {
    struct Case {
        const char* name;
        std::function<void()> set;
        int codes, docs;
        QStringList lines;  // the reference lines of a lone hit
    };
    // The two "many" switches hide a line that would say the same for each hit: with one code or
    // one document variable checked, its name is left out. Labels after the first on a shared line
    // are set off by four blanks, which is why a date standing alone has none.
    const QVector<Case> cases = {
        {"many codes with one code checked hides the code", [] { RO::RO_CodeName = RO::RO_ManyCodes = true; }, 1, 1,
         {"2|0|*CASE: _Case 1"}},
        {"many codes with two codes shows it", [] { RO::RO_CodeName = RO::RO_ManyCodes = true; }, 2, 1,
         {"2|0|*CASE: _Case 1", "2|0|*CODE: _Fear"}},
        {"code, coder and date on one line", [] { RO::RO_CodeName = RO::RO_Coder = RO::RO_CodingDate = true; }, 1, 1,
         {"2|0|*CASE: _Case 1", "2|0|*CODE: _Fear*    CODER: _ann*    DATE: _3/4/2026"}},
        {"date alone has no blanks before it", [] { RO::RO_CaseLabel = false, RO::RO_CodingDate = true; }, 1, 1,
         {"2|0|*DATE: _3/4/2026"}},
        {"many documents with one checked hides the variable", [] { RO::RO_DocVar = RO::RO_ManyDocs = true; }, 1, 1,
         {"2|0|*CASE: _Case 1"}},
        {"document variable", [] { RO::RO_DocVar = true; }, 1, 1, {"2|0|*CASE: _Case 1", "2|0|*VARIABLE: _TEXT"}},
    };
    hit(QStringLiteral("Case 1"), QStringLiteral("Fear"), QStringLiteral("one"));
    for (const Case& c : cases) {
        // Without this reset a case would inherit the switches of the cases before it, and the
        // order of the table would matter.
        RO::ResetReportOptions();
        c.set();
        in.codesChecked = c.codes;
        in.docVarsChecked = c.docs;
        QStringList lines;
        // Kind 2 is the left-aligned reference, so the title, the segment and the empty paragraphs
        // drop out.
        for (const QString& p : texts(BuildReport(in)))
            if (p.startsWith(u'2')) lines.append(p);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(Report, MemosConditionsAddedVariablesAndPictures) {
    RO::RO_Comment = true;
    RO::RO_Conditions = true;
    RO::RO_Variables = true;
    in.conditionsShown = true;
    in.header[kConditionCol] = QStringLiteral("Overlapping");
    in.header[11] = QStringLiteral("AGE");
    in.firstAddedColumn = 11;
    in.addedCount = 1;
    // A run of paragraph marks becomes one empty line however long it is: three marks give "\n\n",
    // just as a single one does.
    hit(QStringLiteral("Case 1"), QStringLiteral("Fear"), QStringLiteral("a\u00B6\u00B6\u00B6b"), QStringLiteral("check this"));
    in.rows[0][kConditionCol] = QStringLiteral("Joy");
    in.rows[0][11] = QStringLiteral("42");
    hit(QStringLiteral("Case 2"), QStringLiteral("Fear"), QStringLiteral("no memo"));
    hit(QStringLiteral("Case 3"), QStringLiteral("Fear"), QString(), QString(), QStringLiteral("PHOTO"));
    const QStringList got = texts(BuildReport(in));
    EXPECT_TRUE(got.contains("2|0|*OVERLAPPING: _Joy"));
    EXPECT_TRUE(got.contains("2|0|*AGE: _42"));
    EXPECT_TRUE(got.contains("1|500|a\n\nb"));
    // The note stands 300 further in than its segment: 500 + 300 = 800 here and 0 + 300 in layout
    // 1. indexOf gives -1 when the note is missing, so the assertion also guards the index used
    // next.
    const int note = int(got.indexOf("4|800|NOTE: check this"));
    ASSERT_GT(note, 0);
    EXPECT_EQ(got[note + 1], "1|300|");
    EXPECT_EQ(got.filter("NOTE:").size(), 1);  // an empty memo prints no note
    // The image hit: an empty paragraph, then its picture.
    ASSERT_EQ(got.back(), "5|0|");
    EXPECT_EQ(got[got.size() - 2], "1|500|");
    // The row is the zero-based index into the Input's rows, so the third hit gives 2 and a
    // picture can be traced back to its hit.
    EXPECT_EQ(BuildReport(in).back().row, 2);

    // In layout 1 the empty paragraph comes before the note, where layout 0 puts it after.
    RO::RO_Layout = 1;
    const QStringList right = texts(BuildReport(in));
    const int note1 = int(right.indexOf("4|300|NOTE: check this"));
    ASSERT_GT(note1, 0);
    EXPECT_EQ(right[note1 - 1], "1|300|");
}

TEST_F(Report, ReferenceKeyAndReturns) {
    hit(QStringLiteral("Case 1"), QStringLiteral("Fear"), QStringLiteral("one"));
    // With the options as reset the key is a fixed text that does not depend on the hit. Once
    // grouping and labels are on, it joins the reference's parts, with nothing between the case
    // name and "CODE:".
    EXPECT_EQ(HeaderText(in, 0), "x");
    RO::RO_GroupSegments = RO::RO_CodeName = RO::RO_Coder = true;
    EXPECT_EQ(HeaderText(in, 0), "CASE: Case 1CODE: Fear CODER: ann ");
    EXPECT_EQ(RestoreReturns(QStringLiteral("\u00B6a\u00B6\u00B6b\u00B6"), QChar(0xB6)), "\n\na\n\nb\n\n");
}

TEST_F(Report, OptionsRoundTripThroughTheSettingsFile) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    RO::LoadReportOptions(ini);  // no file: the defaults
    EXPECT_TRUE(RO::RO_CaseLabel);
    EXPECT_EQ(RO::RO_Color, 13066243);
    RO::RO_CaseLabel = false;
    RO::RO_GroupSegments = true;
    RO::RO_Layout = 1;
    RO::RO_Color = 255;
    RO::SaveReportOptions(ini);
    // Puts the defaults back so that the values checked below can only come from the file, not
    // from globals still holding what was saved.
    RO::ResetReportOptions();
    RO::LoadReportOptions(ini);
    EXPECT_FALSE(RO::RO_CaseLabel);
    EXPECT_TRUE(RO::RO_GroupSegments);
    EXPECT_EQ(RO::RO_Layout, 1);
    EXPECT_EQ(RO::RO_Color, 255);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(f.readAll());
    // The section and key names are part of the stored format: renaming them would make settings
    // saved earlier unreadable.
    EXPECT_TRUE(content.contains(QStringLiteral("[REPORT]")));
    EXPECT_TRUE(content.contains(QStringLiteral("Group segments=1")));
}

}  // namespace

}  // namespace coding_report_test
