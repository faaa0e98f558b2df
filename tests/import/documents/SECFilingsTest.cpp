// Filings of listed companies: the form and metadata read from the cover page, the headings and
// sections of annual and quarterly reports (tables of contents skipped, page furniture removed,
// sentences rejoined across page breaks), the rendered text of HTML filings, hostile files, and
// the case table a set of filings becomes.

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "core/KMiscVariables.h"
#include "import/documents/SECFilingProject.h"
#include "import/documents/SECFilings.h"
#include "platform/dataset/Fields.h"
#include "support/TempDir.h"
#include "support/CpuTime.h"

namespace sec_filings_test {

using namespace SECFilings;

// Builds small filings as lists of lines and runs them through each stage of the import. The first
// tests call the cover page, heading and counting functions directly; the next ones cut sections
// with TFilingSections or with ProcessLines, which also detects the form and joins the text.
// Further tests load files and HTML from disk. The last ones turn a set of ticked boxes into
// section keys, process each filing with those keys and store the result in a table that was
// created beforehand from the same choice and file list.
QStringList filler(int n, const QString& word) {
    QStringList lines;
    for (int i = 0; i < n; ++i) lines << word;
    return lines;
}

// An annual report: a cover page, a table of contents naming items 1, 1A and 7, the items, an
// item 7 that runs over eleven pages with a running header and page numbers, an item 7A whose
// heading lacks its blank, and an item 8 named only once.
QStringList annualReport() {
    QStringList l;
    l << "UNITED STATES SECURITIES AND EXCHANGE COMMISSION"
      << "FORM 10-K"
      << "Acme Widgets, Inc."
      << "(Exact name of registrant as specified in its charter)"
      << "ANNUAL REPORT PURSUANT TO SECTION 13 FOR THE FISCAL YEAR ENDED DECEMBER 31, 2019"
      << "TABLE OF CONTENTS"
      << "PART I"
      << "Item 1. Business"
      << "Item 1A. Risk Factors"
      << "PART II"
      << "Item 7. Management's Discussion"
      << ""
      << "PART I"
      << "Item 1. Business"
      << "We make widgets."
      << ""
      << "Item 1A. Risk Factors"
      << "Risks abound."
      << "PART II"
      << "Item 7. Management's Discussion and Analysis";
    const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                           "golf", "hotel", "india", "juliet", "kilo"};
    // Each page is a sentence start, a blank, the running header, the page number, a blank and the
    // sentence's end. Eleven rounds bring the header just over the limit of ten repeats.
    for (int page = 1; page <= 11; ++page) {
        const QString word = QString::fromLatin1(words[page - 1]);
        // Page 5 ends with a full stop before the break, so its two halves must not be joined.
        if (page == 5)
            l << "This sentence closes at the break.";
        else
            l << "Revenue grew in " + word;
        l << "" << "ACME WIDGETS ANNUAL REPORT" << QStringLiteral("Page %1").arg(page) << "";
        l << "because demand rose for " + word + "." << "";
    }
    l << "Item7A. Market Risk" << "Hidden under item seven." << ""
      << "Item 8. Financial Statements" << "Statements follow.";
    return l;
}

// A quarterly report: a table of contents of both parts, then the parts, the first item long
// enough to end the table of contents.
QStringList quarterlyReport(bool withPartTwo = true) {
    QStringList l;
    l << "FORM 10-Q"
      << "QUARTERLY REPORT FOR THE QUARTERLY PERIOD ENDED JUNE 30, 2020"
      << "Beta Corp"
      << "(Exact name of registrant as specified in its charter)"
      << "PART I. FINANCIAL INFORMATION"
      << "Item 1. Financial Statements"
      << "Item 2. Management's Discussion";
    // Without part two both of its captions go, but its items stay in the contents and in the
    // body.
    if (withPartTwo) l << "PART II. OTHER INFORMATION";
    l << "Item 1. Legal Proceedings"
      << "Item 6. Exhibits"
      << "PART I - FINANCIAL INFORMATION"
      << "Item 1. Financial Statements";
    for (int i = 0; i < 30; ++i) l << QStringLiteral("Balance sheet line %1").arg(i);
    // The text names the second quarter twice and the first once, which is what makes this
    // filing's quarter 2.
    l << "Item 2. Management's Discussion"
      << "Second quarter sales beat the first quarter; the second quarter was strong.";
    if (withPartTwo) l << "PART II - OTHER INFORMATION";
    l << "Item 1. Legal Proceedings" << "None." << "Item 1A. Risk Factors" << "No change." << "Item 6. Exhibits"
      << "List.";
    return l;
}

TEST(SecMetadata, FormYearQuarterAndCompanyFollowTheCoverPage) {
    // The counts ignore case, so the first row has two mentions of 10-K against one of 10-Q. In
    // the row with the skipped label, 2018 is passed over and the year comes from the first four
    // digits of 20171231.
    struct Case {
        const char* what;
        QStringList lines;
        QString form;
        int year;
    } cases[] = {
        {"more 10-K than 10-Q", {"10-q", "form 10-k", "10-K"}, "10-K", -1},
        {"a tie is a 10-Q", {"10-K", "10-Q"}, "10-Q", -1},
        {"no mention is a 10-Q", {"nothing"}, "10-Q", -1},
        {"fiscal year sentence", {"x", "For the fiscal year ended December 31, 2019"}, "10-Q", 2019},
        {"label at the line start is skipped, header found",
         {"FISCAL YEAR ENDED DECEMBER 31, 2018", "CONFORMED PERIOD OF REPORT:\t20171231"},
         "10-Q",
         2017},
        {"period after a comma", {"QUARTERLY PERIOD ENDED JUNE 30, 2020"}, "10-Q", 2020},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectForm(c.lines), c.form) << c.what;
        // Both start at 7 so that a value left untouched would show. The year search resets the
        // quarter to -1, since finding the quarter is a separate step.
        int year = 7, quarter = 7;
        FindFiscalYear(c.lines, year, quarter);
        EXPECT_EQ(year, c.year) << c.what;
        EXPECT_EQ(quarter, -1) << c.what;
    }
    // Only the first 101 lines count for the form and the year.
    QStringList late = filler(101, "text");
    // These lines have the indexes 101 to 103, just past the range. If they counted, the form
    // would be 10-K and the year 2019.
    late << "10-K" << "10-K" << "For the fiscal year ended December 31, 2019";
    EXPECT_EQ(DetectForm(late), "10-Q");
    int year = 0, quarter = 0;
    FindFiscalYear(late, year, quarter);
    EXPECT_EQ(year, -1);

    // A filing that names no quarter gets 4.
    EXPECT_EQ(FindFiscalQuarter({"no quarter named"}), 4);
    EXPECT_EQ(FindFiscalQuarter({"second quarter", "third quarter", "first quarter"}), 3);  // ties go later
    // Mentions are counted, not lines: the first line alone gives two for the first quarter.
    EXPECT_EQ(FindFiscalQuarter({"first quarter first quarter", "second quarter"}), 1);
    // Matches do not overlap: "AAAA" holds "AA" twice, not three times.
    EXPECT_EQ(Occurrences("AA", "AAAA A"), 2);
}

TEST(SecMetadata, CompanyNameStrategiesInTheirOrder) {
    // The rows show which source decides the case of the name: the header line and the annual
    // report line give capitals, while a name taken from a line of its own stays as written. The
    // blank line between Beta Corp and the caption is stepped over.
    struct Case {
        const char* what;
        QStringList lines;
        QString name;
    } cases[] = {
        {"header line with the index key joined",
         {"", "", "COMPANY CONFORMED NAME:\tAcme Corp CENTRAL INDEX KEY: 0001"},
         "ACME CORP"},
        {"name above the charter caption, own case",
         {"", "", "Beta Corp", "  ", "(Exact name of registrant as specified in its charter)"},
         "Beta Corp"},
        {"the last caption of the range decides",
         {"", "", "First Co", "(EXACT NAME OF REGISTRANT AS SPECIFIED IN CHARTER)", "Second Co",
          "(Exact name of registrant as specified in its charter)"},
         "Second Co"},
        {"annual report line", {"", "", "Annual Report on Form 10-K for Gamma Holdings"}, "GAMMA HOLDINGS"},
        {"second form heading", {"", "", "FORM 10-K", "Delta Ltd", "Form 10-K "}, "Delta Ltd"},
        {"nothing found", {"", "", "plain text"}, ""},
    };
    for (const Case& c : cases) {
        // The old value must not survive a failed search: the name becomes empty and the result is
        // false.
        QString name = "old";
        EXPECT_EQ(FindCompanyName(c.lines, name), !c.name.isEmpty()) << c.what;
        EXPECT_EQ(name, c.name) << c.what;
    }
}

TEST(SecHeadings, TwoWordsAndSkeletons) {
    // The first two words are kept with punctuation dropped and blanks reduced to one, which makes
    // headings comparable with keys such as "ITEM 1A". "Item7A." counts as a single word, so the
    // next word joins it and the result matches no key.
    const std::pair<const char*, const char*> words[] = {
        {"Item 1A. Risk Factors", "Item 1A"}, {"PART II \u2014 OTHER INFORMATION", "PART II"},
        {"ITEM  7.", "ITEM 7"},               {"Item7A. Market", "Item7A Market"},
        {"  a", "a"}};
    for (const auto& [line, expected] : words) EXPECT_EQ(TwoAlphaNumericOnly(QString::fromUtf8(line)), expected) << line;
    // Numbers become a mark, so "Page 1" and "Page 11" share one skeleton and can be counted as
    // repeats of the same line. Roman numerals are replaced as well, and a line without numbers
    // stays as it is.
    const std::pair<const char*, const char*> skeletons[] = {
        {"12", "@"},   {"Page 12", "@"}, {"Item 7. Management's Discussion", "@"}, {"ACME REPORT", "ACME REPORT"},
        {"PART II", "PART @ "}, {"3 - 4", "@@"}, {"", ""}};
    for (const auto& [line, expected] : skeletons) EXPECT_EQ(WithoutNumbers(line), expected) << line;
}

TEST(SecSections, AnnualReportItemsSkipTheContentsAndRejoinSentences) {
    const QStringList lines = annualReport();
    TFilingSections cut(lines);
    // The headings have to be found before the sections are cut, as the cut works from them.
    cut.FindHeadings();
    cut.Find10KSections();
    QStringList keys;
    for (const TSection& s : cut.Sections()) keys << s.key;
    // Item 7A's heading lacks its blank and is not one; item 8 has only one heading.
    EXPECT_EQ(keys, QStringList({"ITEM 1", "ITEM 1A", "ITEM 7", "ITEM 8"}));
    EXPECT_EQ(cut.Sections()[0].line, 13);  // the second "Item 1", not the contents' line 7

    // The first key list is for 10-K forms and the second for 10-Q forms; the form found in the
    // lines decides which one applies.
    const TFiling f = ProcessLines(lines, {"ITEM 1", "ITEM 7", "ITEM 8"}, {});
    EXPECT_EQ(f.form, "10-K");
    EXPECT_EQ(f.fiscalYear, 2019);
    EXPECT_EQ(f.fiscalQuarter, -1);
    EXPECT_EQ(f.company, "Acme Widgets, Inc.");
    // The text begins after the heading and ends before the heading of item 1A. The blank line at
    // its end is kept as an empty paragraph.
    EXPECT_EQ(f.texts[0], "We make widgets.\r\n\r\n");
    EXPECT_TRUE(f.texts[1].isEmpty());  // not selected
    // Texts are stored by the position of their key, not in the order of selection: ITEM 7 is at
    // 8, after 1, 1A, 1B and 2 to 6, and ITEM 8 is at 10, after 7A.
    const QStringList paragraphs = f.texts[8].split("\r\n");
    // The running header occurs eleven times: it and the page numbers go, a sentence cut by the
    // break stays whole, and one that ends at the break is closed there.
    EXPECT_EQ(paragraphs[0], "Revenue grew in alpha because demand rose for alpha.");
    EXPECT_EQ(paragraphs[1], "");
    // The full stop closes the paragraph even though the next line starts in lower case.
    EXPECT_TRUE(f.texts[8].contains("This sentence closes at the break.\r\n\r\nbecause demand rose for echo."));
    EXPECT_FALSE(f.texts[8].contains("ACME WIDGETS ANNUAL REPORT"));
    EXPECT_FALSE(f.texts[8].contains("Page"));
    // As its heading was not recognised, item 7A is part of item 7's text, joined to the next line
    // because it does not end a sentence.
    EXPECT_TRUE(f.texts[8].contains("Item7A. Market Risk Hidden under item seven."));
    // The last section runs to the end of the filing.
    EXPECT_EQ(f.texts[10], "Statements follow.\r\n");

    // The remaining text keeps what lies before the first selected item and drops everything from
    // it on, item 1A included since it lies between selected ones.
    EXPECT_EQ(f.remaining, lines.mid(0, 13));
}

TEST(SecSections, FurnitureNeedsMoreThanTenRepeats) {
    // The heading appears twice, like an entry in the contents followed by the real one, and the
    // section starts at the second.
    QStringList lines = {"FORM 10-K", "Item 1. Business", "Item 1. Business"};
    for (int i = 0; i < 10; ++i) lines << "Running header" << "words without end";
    lines << "Item 2. Properties" << "Item 2. Properties" << "Land.";
    const TFiling f = ProcessLines(lines, {"ITEM 1"}, {});
    EXPECT_TRUE(f.texts[0].contains("Running header"));  // ten times is not furniture
    // Index 3 is right after the second heading, so the eleventh repeat lies inside the section
    // and takes the line over the limit.
    lines.insert(3, "Running header");
    const TFiling g = ProcessLines(lines, {"ITEM 1"}, {});
    EXPECT_FALSE(g.texts[0].contains("Running header"));
    // A body line that starts with the furniture mark is furniture too.
    const TFiling h = ProcessLines({"FORM 10-K", "Item 1. Business", "Text.", "XXXXX odd", "More."}, {"ITEM 1"}, {});
    // The removed line leaves a paragraph break, because the text before it ended its sentence.
    EXPECT_EQ(h.texts[0], "Text.\r\n\r\nMore.\r\n");
}

TEST(SecSections, QuarterlyReportPartsAndContents) {
    // Item numbers repeat in the two parts of a quarterly report, so the keys carry the part in
    // front: I_ITEM 1 and II_ITEM 1 are different sections.
    const TFiling f = ProcessLines(quarterlyReport(), {}, {"I_ITEM 1", "I_ITEM 2", "II_ITEM 1", "II_ITEM 1A", "II_ITEM 6"});
    EXPECT_EQ(f.form, "10-Q");
    EXPECT_EQ(f.fiscalYear, 2020);
    EXPECT_EQ(f.fiscalQuarter, 2);
    EXPECT_EQ(f.company, "Beta Corp");
    // The balance lines end without a full stop and are therefore joined into one paragraph with
    // blanks.
    EXPECT_TRUE(f.texts[KeyPosition("I_ITEM 1")].startsWith("Balance sheet line 0 Balance sheet line 1"));
    EXPECT_EQ(f.texts[KeyPosition("II_ITEM 1")], "None.\r\n");
    EXPECT_EQ(f.texts[KeyPosition("II_ITEM 1A")], "No change.\r\n");
    EXPECT_EQ(f.texts[KeyPosition("II_ITEM 6")], "List.\r\n");

    TFilingSections cut(quarterlyReport(false));
    cut.FindHeadings();
    cut.Find10QSections();
    // With no caption for part two, whatever is located is filed under part two and nothing under
    // part one.
    for (const TSection& s : cut.Sections()) EXPECT_TRUE(s.key.startsWith("II_")) << s.key.toStdString();
    // The loop above would also pass with no sections, so this makes sure there were some.
    ASSERT_FALSE(cut.Sections().empty());
}

TEST(SecSections, FilingWithoutSectionsYieldsNothing) {
    const TFiling f = ProcessLines({"FORM 10-K", "Just a letter."}, {"ITEM 1"}, {});
    EXPECT_FALSE(f.located);
    // An empty filing has no form at all, although DetectForm answers 10-Q for lines that mention
    // none.
    EXPECT_EQ(ProcessLines({}, {"ITEM 1"}, {}).form, QString());
    EXPECT_EQ(LineCount(""), 0);
    // Empty lines count, but the line end after the last line does not start another: "a", an
    // empty line and "b" make 3.
    EXPECT_EQ(LineCount("a\r\n\r\nb\r\n"), 3);
    EXPECT_EQ(LineCount("a"), 1);
}

TEST(SecHtml, RenderedTextBreaksLinesAtBlocks) {
    // The sample mixes what must vanish (title, style and a script holding a tag in a string) with
    // what must be decoded: named, decimal and hexadecimal characters, and hard blanks that become
    // plain ones.
    const QString html = "<html><head><title>T</title><style>p{}</style></head><body>"
                         "<div>Item&nbsp;1.&nbsp;Business</div><p>We   make\nwidgets &amp; gears.</p><p>Next</p>"
                         "<table><tr><td>Item 7.</td><td>MD&amp;A</td></tr></table><script>var x='<p>';</script>"
                         "A&lt;B &#8212; &#x41;<br>line</body></html>";
    // Neighbouring blocks are separated by one empty line, not two; cells of a row are joined by a
    // tab, and a line break starts a new line without an empty one.
    EXPECT_EQ(RenderedLines(html),
              QStringList({"Item 1. Business", "", "We make widgets & gears.", "", "Next", "", "Item 7.\tMD&A",
                           QString::fromUtf8("A<B \u2014 A"), "line"}));
}

class SecFiles : public kvtest::TempDirTest {};

TEST_F(SecFiles, HostileAndForeignFilesGiveAClearMessageOrTheirText) {
    // Nesting costs nothing: no tree is built.
    QByteArray deep;
    // This gives 400,000 opening tags, none of them closed.
    for (int i = 0; i < 200000; ++i) deep += "<div><span>";
    deep += "Item 1. Business";
    const QString nested = writeFile("deep.htm", deep);
    // The processor time of this thread is measured, so other work on the machine does not count
    // against the limit.
    kvtest::ThreadCpuTimer cpu;
    const QStringList lines = LoadFiling(nested, nullptr);
    EXPECT_LT(cpu.elapsedMs(), 3000);
    // The tags before the text leave no empty lines behind.
    EXPECT_EQ(lines, QStringList({"Item 1. Business"}));

    QFile huge(path("huge.txt"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Setting the length takes the file one byte over the limit without the test having to write
    // that much.
    ASSERT_TRUE(huge.resize(kMaxFilingBytes + 1));
    huge.close();
    QString error;
    EXPECT_TRUE(LoadFiling(path("huge.txt"), &error).isEmpty());
    EXPECT_TRUE(error.contains("too large")) << error.toStdString();

    // Cleared so that the message of the file before cannot pass for this one.
    error.clear();
    EXPECT_TRUE(LoadFiling(path("missing.txt"), &error).isEmpty());
    EXPECT_TRUE(error.contains("missing.txt")) << error.toStdString();

    bool ansi = false;
    // The byte E9 followed by a line end is not valid UTF-8, so the file is read as single-byte
    // text. The flag reports this, and ProcessFile passes it on as notUtf8.
    const QStringList latin = LoadFiling(writeFile("latin.txt", "Resum\xe9\r\nline two"), nullptr, &ansi);
    EXPECT_TRUE(ansi);
    EXPECT_EQ(latin, QStringList({QString::fromUtf8("Resum\u00e9"), "line two"}));
    EXPECT_TRUE(ProcessFile(writeFile("latin2.txt", "FORM 10-K\xe9"), {}, {}).notUtf8);
}

TEST(SecChoice, CascadeCountsCaptionsAndDocumentVariables) {
    using namespace SECFilingProject;
    TChoice c;
    c.ticked = {"isItem7"};
    // Ticking a box does not tick its children by itself; this call does, and has to run before
    // the choice is counted or turned into keys. Item 7 has no children, so the choice stays the
    // same.
    CheckChildren(c);
    int k = 0, q = 0;
    Counts(c, k, q);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(q, 0);
    EXPECT_EQ(CountCaption(k, "10-K", false), "1 document variable(s) per 10-K form");
    EXPECT_EQ(GetDocList(c), QStringList({"ITEM_7"}));

    c.ticked = {"isPart2", "isRemaining"};
    CheckChildren(c);
    EXPECT_TRUE(c.has("isItem9B"));
    Counts(c, k, q);
    // A ticked part counts once and its items are not added: part two and the remainder make 2.
    // The list of document variables below follows the same rule.
    EXPECT_EQ(k, 2);
    EXPECT_EQ(CountCaption(k, "10-K", true), "Up to 2 cases per 10-K form");
    EXPECT_EQ(CountCaption(1, "10-Q", true), "1 case per 10-Q form");
    EXPECT_EQ(GetDocList(c), QStringList({"PART_II", "REMAINING"}));

    c.ticked = {"isAllSections", "QAllSections"};
    CheckChildren(c);
    // The cascade goes down more than one level, from all sections to parts and on to their items.
    EXPECT_TRUE(c.has("isPart4") && c.has("isItem16") && c.has("Q2Item6"));
    c.ticked.remove("isAllSections");  // unticking ticks nothing off
    EXPECT_TRUE(c.has("isPart1"));
    EXPECT_EQ(GetDocList(c).first(), "PART_I");
    QStringList tenK, tenQ;
    SelectedKeys(c, tenK, tenQ);
    // The keys come from the items still ticked after the top box was removed: 21 annual items,
    // and the quarterly ones up to the last of part two.
    EXPECT_EQ(tenK.size(), 21);
    EXPECT_EQ(tenQ.last(), "II_ITEM 6");
    EXPECT_EQ(KeyOfBox("isItem10"), "ITEM 10");
    EXPECT_EQ(KeyOfBox("Q2Item1A"), "II_ITEM 1A");
    // Annual items take the positions 0 to 20, so the quarterly ones start at 21. Position 22 is
    // item 2 of part one, and 26 is item 1A of part two, after four items of part one and one of
    // part two.
    EXPECT_EQ(ShortItemLabels()[26], "Item 2.1A");
    EXPECT_EQ(ShortItemLabels()[22], "Item 1.2");
    EXPECT_EQ(LongItemLabels().size(), 40);
}

class SecTable : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::StringFieldType = "NVARCHAR";
        // The base name has 16 characters and is the longest of the two, which the expected width
        // of the FILE field relies on.
        annual = writeFile("acme-annual-2019.txt", annualReport().join("\r\n").toUtf8());
        quarterly = writeFile("b.txt", quarterlyReport().join("\r\n").toUtf8());
    }
    QString annual, quarterly;
};

TEST_F(SecTable, SeparateVariablesGiveOneCasePerFiling) {
    using namespace SECFilingProject;
    TChoice c;
    c.ticked = {"isItem7"};
    TSECTable table;
    QString error;
    // The table gets the whole file list before anything is stored, because the longest base name
    // sets the width of FILE: 16 characters plus 5.
    ASSERT_TRUE(table.Create(path("KVDProj.dbf"), {annual, quarterly}, c, &error)) << error.toStdString();
    QStringList tenK, tenQ;
    SelectedKeys(c, tenK, tenQ);
    for (const QString& f : {annual, quarterly}) table.Store(ProcessFile(f, tenK, tenQ), f);
    TAdsTable& t = table.Table();
    QStringList names;
    for (int i = 0; i < t.FieldCount(); ++i) names << t.Fields()[i]->FieldName();
    // Five descriptive fields follow the record key, and then one field for each chosen document
    // variable, here just one.
    EXPECT_EQ(names, QStringList({"R3C_N0", "FILE", "COMPANY", "FISCAL_YRS", "QUARTER", "FORM", "ITEM_7"}));
    EXPECT_EQ(t.FieldByName("FILE")->Size(), 16 + 5);
    t.First();
    EXPECT_EQ(t.FieldByName("FILE")->AsString(), "acme-annual-2019");
    // The form is stored as a code: 0 for the annual report and 1 for the quarterly one.
    EXPECT_EQ(t.FieldByName("FORM")->AsInteger(), 0);
    // An annual report's quarter is -1 in the filing and becomes an empty field here.
    EXPECT_TRUE(t.FieldByName("QUARTER")->IsNull());
    EXPECT_TRUE(t.FieldByName("ITEM_7")->AsString().startsWith("Revenue grew"));
    t.Next();
    EXPECT_EQ(t.FieldByName("FORM")->AsInteger(), 1);
    EXPECT_EQ(t.FieldByName("QUARTER")->AsInteger(), 2);
    EXPECT_EQ(t.FieldByName("COMPANY")->AsString(), "Beta Corp");
    // The choice names no quarterly section, yet the filing still gets its case, with an empty
    // text.
    EXPECT_TRUE(t.FieldByName("ITEM_7")->AsString().isEmpty());
    t.Next();
    EXPECT_TRUE(t.Eof());
    table.Close();
}

TEST_F(SecTable, SeparateCasesGroupAPartAndKeepTheRemainder) {
    using namespace SECFilingProject;
    TChoice c;
    c.ticked = {"isPart2", "isRemaining"};
    // From here a case is a section and not a filing, so one filing can give several.
    c.separateCases = true;
    CheckChildren(c);
    TSECTable table;
    ASSERT_TRUE(table.Create(path("KVDProj.dbf"), {annual, writeFile("x.txt", "FORM 10-K\r\nno items")}, c, nullptr));
    QStringList tenK, tenQ;
    SelectedKeys(c, tenK, tenQ);
    table.Store(ProcessFile(annual, tenK, tenQ), annual);
    table.Store(ProcessFile(path("x.txt"), tenK, tenQ), path("x.txt"));  // nothing located: no case
    TAdsTable& t = table.Table();
    EXPECT_EQ(t.FieldByName("FILE")->Size(), 16 + 5);
    t.First();
    // The code tells which section the case holds: 33 is part two and, further down, 38 the
    // remainder and 35 part four.
    EXPECT_EQ(t.FieldByName("ITEM")->AsInteger(), 33);
    const QString text = t.FieldByName("TEXT")->AsString();
    // A part's case strings its located items together, each under its key and a line holding one
    // blank, so a reader can still tell them apart.
    EXPECT_TRUE(text.startsWith(QString(54, '-') + "\r\nITEM 7\r\n \r\nRevenue grew")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nITEM 8\r\n \r\nStatements follow.\r\n\r\n"));
    // The stored number is one less than the line count, the index of the last line if counting
    // starts at 0.
    EXPECT_EQ(t.FieldByName("NB_LINES")->AsInteger(), LineCount(text) - 1);
    t.Next();
    EXPECT_EQ(t.FieldByName("ITEM")->AsInteger(), 38);
    EXPECT_TRUE(t.FieldByName("TEXT")->AsString().startsWith("UNITED STATES"));
    EXPECT_EQ(t.FieldByName("NB_LINES")->AsInteger(), 18);  // lines 0-18: items 1 and 1A stay
    t.Next();
    EXPECT_TRUE(t.Eof());
    // Both cases come from the annual report, its part two and its remainder.
    EXPECT_EQ(table.CasesAdded(), 2);

    // A ticked part none of whose items was found still makes its case, with an empty text.
    TChoice q;
    q.ticked = {"isPart4"};
    q.separateCases = true;
    CheckChildren(q);
    SelectedKeys(q, tenK, tenQ);
    TSECTable other;
    // The second table has the same file name while the first is still open, so it needs a folder
    // of its own.
    QDir().mkpath(path("other"));
    ASSERT_TRUE(other.Create(path("other/KVDProj.dbf"), {annual}, q, nullptr));
    other.Store(ProcessFile(annual, tenK, tenQ), annual);
    other.Table().First();
    EXPECT_EQ(other.Table().FieldByName("ITEM")->AsInteger(), 35);
    EXPECT_TRUE(other.Table().FieldByName("TEXT")->AsString().isEmpty());
    // An empty text has 0 lines, and one less gives -1.
    EXPECT_EQ(other.Table().FieldByName("NB_LINES")->AsInteger(), -1);
    other.Close();
    table.Close();
}

}  // namespace sec_filings_test
