/*
 * Follows a spreadsheet from its file to the tab-separated text that the import works on. Readers
 * for xlsx, xls and ods turn a file into sheets of display texts, a rectangle is chosen either as
 * the whole sheet or from a typed range, and that part is rendered in memory or written to a file.
 * The rule set passed along decides how cells are cleaned and whether the column limit applies.
 * Inputs range from sheets built in code and small zip packages to LibreOffice workbooks, whose
 * own text export serves as the reference.
 */
#include "import/data/SpreadsheetImport.h"

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscSheets.h"
#include "core/ZipMaker.h"
#include "support/QtPrint.h"
#include "platform/sheets/Workbook.h"
#include "support/ReferenceScript.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace spreadsheet_import_test {

namespace {

using SpreadsheetImport::Rect;
using SpreadsheetImport::Rules;

TEST(SpreadsheetImportNames, ColumnLabels) {
    // Labels count from 1 and have no zero digit, so the length grows after Z and ZZ: 702 is 26*26
    // + 26, giving ZZ, and 703 starts the three-letter labels. 729 is 676 + 2*26 + 1, giving ABA.
    const std::pair<int, const char*> cases[] = {{1, "A"},   {26, "Z"},    {27, "AA"},   {52, "AZ"},  {53, "BA"},
                                                 {702, "ZZ"}, {703, "AAA"}, {704, "AAB"}, {729, "ABA"}};
    for (const auto& [n, label] : cases) EXPECT_EQ(SpreadsheetImport::ColumnLabel(n), QString(label)) << n;
}

TEST(SpreadsheetImportNames, Ranges) {
    const struct {
        const char* text;
        bool valid;
        // Expected numbers are zero-based and in the order of the function's output arguments:
        // first row, first column, last column, last row. A2:D40 therefore gives 1, 0, 3, 39, and
        // column IW, the 257th, gives 256.
        int r1, c1, c2, r2;
    } cases[] = {
        {"A2:D40", true, 1, 0, 3, 39}, {"B2:C3", true, 1, 1, 2, 2}, {"AA1:AB1", true, 0, 26, 27, 0},
        {"2A:B", false, 0, 0, 0, 0},   {"A2", false, 0, 0, 0, 0},   {"a2:b3", true, 1, 0, 1, 2},
        {" A1 : IW9 ", true, 0, 0, 256, 8}, {"A1:", false, 0, 0, 0, 0},
        {"A1:AAAA1", false, 0, 0, 0, 0},
        {"C3:B2", false, 0, 0, 0, 0},  {"A0:B1", false, 0, 0, 0, 0}, {"A1:XFE1", false, 0, 0, 0, 0},
        {"A1:B2:C3", false, 0, 0, 0, 0}, {"", false, 0, 0, 0, 0},
    };
    // Lower case and surrounding blanks are accepted. A reversed range, row 0, a missing end, a
    // third part and a column past XFD are refused; for those just the return value is checked, so
    // nothing is promised about the output numbers.
    for (const auto& c : cases) {
        int r1 = -1, c1 = -1, c2 = -1, r2 = -1;
        EXPECT_EQ(KMisc::SpreadsheetRangeToNumbers(c.text, r1, c1, c2, r2), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(std::vector<int>({r1, c1, c2, r2}), std::vector<int>({c.r1, c.c1, c.c2, c.r2})) << c.text;
        }
    }
}

TEST(SpreadsheetImportCells, NumberFormatsShowAsTheSpreadsheetDoes) {
    // Dates are day counts with the time as the fraction: 45306.5732638889 is 2024-01-15 plus
    // about 49530 seconds, which is 13:45:30. A bracketed hour does not wrap at a day, so 1.5 days
    // show as 36:00. Rounding can also carry into the exponent: 99.95 with one decimal goes from
    // 9.995E+1 to 1.0E+2.
    const struct {
        double value;
        const char* code;
        const char* text;
    } cases[] = {
        {12.5, "General", "12.5"},         {3, "General", "3"},
        {1.0 / 3, "General", "0.333333333333333"}, {1e20, "General", "1E+20"},
        {3.5, "0.00", "3.50"},             {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234.5, "#,##0", "-1,235"},      {0.256, "0%", "26%"},
        {0.256, "0.0%", "25.6%"},          {-5, "0;(0)", "(5)"},
        {0, "0.00;-0.00;\"zero\"", "zero"}, {29280, "yyyy\\-mm\\-dd", "1980-02-29"},
        {45306.5732638889, "yyyy\\-mm\\-dd\\ hh:mm:ss", "2024-01-15 13:45:30"},
        {45306.5732638889, "h:mm AM/PM", "1:45 PM"}, {45306, "d-mmm-yy", "15-Jan-24"},
        {45306, "dddd, mmmm d", "Monday, January 15"}, {1.5, "[h]:mm", "36:00"},
        {0, "yyyy-mm-dd", "1899-12-30"},   {12345.678, "0.0E+00", "1.2E+04"},
        {7, "\"No. \"0", "No. 7"},         {0.5, "#.##", ".5"},
        // Rounded from the shortest decimal form, half away from zero, as the spreadsheet shows
        // them; the binary values of these lie just below or above the half.
        {2.675, "0.00", "2.68"},           {-2.005, "0.00", "-2.01"},
        {1.005, "#,##0.00", "1.01"},       {0.5, "0", "1"},
        {2.5, "0", "3"},                   {9.995, "0.00", "10.00"},
        {123456789012.345, "0.00", "123456789012.35"}, {-0.004, "0.00", "0.00"},
        {1e-7, "0.000", "0.000"},          {0.0045, "0.0%", "0.5%"},
        {2.675, "0.00E+00", "2.68E+00"},   {0.0, "0.00E+00", "0.00E+00"},
        {99.95, "0.0E+0", "1.0E+2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::sheets::FormatNumber(c.value, c.code), QString::fromUtf8(c.text)) << c.code << " " << c.value;
    // The last argument selects the 1904 date system, where day 0 is 1904-01-01 and not
    // 1899-12-30.
    EXPECT_EQ(kv::sheets::FormatNumber(0, "yyyy-mm-dd", true), QStringLiteral("1904-01-01"));
}

TEST(SpreadsheetImportCells, CleaningAndTheColumnLimit) {
    // Tabs and line breaks separate cells and rows in the output, so inside a cell they become the
    // marks //t// and //p//. A CR LF pair counts as one break, and under the spreadsheet rules the
    // control character turns into a space. The OpenDocument rules leave that character alone.
    EXPECT_EQ(SpreadsheetImport::CleanCell("a\r\nb\nc\rd\te\x01", Rules::Spreadsheet), QStringLiteral("a//p//b//p//c//p//d//t//e "));
    EXPECT_EQ(SpreadsheetImport::CleanCell("x\x01", Rules::OpenDocument), QStringLiteral("x\x01"));
    kv::sheets::Sheet wide;
    for (int c = 0; c < 3000; ++c) wide.setCell(0, c, QString::number(c));
    // Column indexes are zero-based: the limit of 2030 columns ends at index 2029. The
    // OpenDocument rules have no such limit here and reach the last filled column, 2999.
    EXPECT_EQ(SpreadsheetImport::AllOf(wide, Rules::Spreadsheet).lastColumn, 2029);
    EXPECT_EQ(SpreadsheetImport::AllOf(wide, Rules::OpenDocument).lastColumn, 2999);
    // What is left out is said, not dropped in silence.
    EXPECT_EQ(SpreadsheetImport::LeftOutColumns(wide, Rules::Spreadsheet),
              "The sheet has 3000 columns; only the first 2030 (A to BZB) are imported. Columns BZC to DKJ are left out.");
    EXPECT_TRUE(SpreadsheetImport::LeftOutColumns(wide, Rules::OpenDocument).isEmpty());
    kv::sheets::Sheet fits;
    // Index 2029 is the 2030th column, the last one that still fits, so there is nothing to
    // report.
    fits.setCell(0, 2029, "x");
    EXPECT_TRUE(SpreadsheetImport::LeftOutColumns(fits, Rules::Spreadsheet).isEmpty());
    const QByteArray text = SpreadsheetImport::TabText(wide, SpreadsheetImport::AllOf(wide, Rules::Spreadsheet), Rules::Spreadsheet);
    // Tabs stand between cells and not after the last one, so 2030 columns give 2029 tabs.
    EXPECT_EQ(text.count('\t'), 2029);
    EXPECT_TRUE(text.endsWith("\t2029\r\n"));
}

TEST(SpreadsheetImportCells, EmptyCellsBetweenFilledOnesBecomeTabsAndEmptyLines) {
    kv::sheets::Sheet sheet;
    sheet.setCell(0, 1, "b");
    sheet.setCell(2, 0, "c");
    sheet.setCell(2, 2, "d\te");
    const struct {
        Rect rect;
        const char* text;
    } cases[] = {
        {SpreadsheetImport::AllOf(sheet, Rules::Spreadsheet), "\tb\t\r\n\t\t\r\nc\t\td//t//e\r\n"},
        {Rect{0, 1, 1, 2}, "b\t\r\n\t\r\n"},
        {Rect{1, 0, 3, 0}, "\r\nc\r\n\r\n"},
        {Rect{2, 2, 2, 5}, "d//t//e\t\t\t\r\n"},
        {Rect{0, 0, -1, -1}, ""},
    };
    for (const auto& c : cases) {
        const QByteArray text = SpreadsheetImport::TabText(sheet, c.rect, Rules::Spreadsheet);
        EXPECT_EQ(text, QByteArray("\xEF\xBB\xBF") + c.text) << c.text;
        // The size is computed separately from the text and must match it to the byte, mark and
        // line ends included, because the writing step relies on it to refuse a text that would be
        // too large.
        EXPECT_EQ(SpreadsheetImport::TabTextSize(sheet, c.rect, Rules::Spreadsheet), text.size()) << c.text;
    }
}

// Two far corners of a tiny workbook would make 2 GB of tabs: the import says so and writes
// nothing, at once, rather than filling memory and disk for a minute.
TEST(SpreadsheetImportCells, ASparseSheetIsReadSparselyAndItsTextBounded) {
    QTemporaryDir temp;
    const auto dir = [&temp](const char* name) { return temp.filePath(QString::fromLatin1(name)); };
    // Folders and options are global, so they start from their defaults here and are put back at
    // the end for the tests that follow. The settings path points into the temporary folder.
    KMisc::ResetFolders();
    KMisc::ResetOptions();
    KMisc::Inifilename = dir("korvadel.ini");
    const QString workbook = dir("corners.xlsx");
    ASSERT_TRUE(MakeZip(workbook,
                        {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"r1\" "
                                             "xmlns:r=\"urn:r\"/></sheets></workbook>"},
                         {"xl/_rels/workbook.xml.rels",
                          "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
                         {"xl/s.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is>"
                                      "</c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"
                                      "</sheetData></worksheet>"}}));
    const kv::sheets::Workbook book = kv::sheets::ReadXlsx(workbook);
    ASSERT_EQ(book.sheets.size(), 1u);
    const kv::sheets::Sheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.cellCount(), 2);
    const Rect all = SpreadsheetImport::AllOf(sheet, Rules::Spreadsheet);
    // The parts are 3 bytes of byte order mark, then 2029 tabs and a CR LF for each of the 1048576
    // rows, then the one letter of A1. The "1" in XFD adds nothing, as its column lies beyond the
    // limit of 2030.
    EXPECT_EQ(SpreadsheetImport::TabTextSize(sheet, all, Rules::Spreadsheet), 3 + 1048576LL * (2029 + 2) + 1);
    QString error;
    EXPECT_FALSE(SpreadsheetImport::WriteTabFile(sheet, all, Rules::Spreadsheet, dir("KVDProj.TAB"), error));
    // The computed size is 2031 * 1048576 + 4 bytes, a little over 2031 MB, and the message gives
    // it as 2032.
    EXPECT_TRUE(error.contains("2032 MB") && error.contains("Maximum unpacked size")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir("KVDProj.TAB")));
    // A range that holds only the filled corner is written as it is.
    Rect corner;
    // A typed range is not cut at 2030 columns as the whole sheet is, so it can reach XFD. Three
    // columns by two rows give two tabs per row, with the value at the very end.
    ASSERT_TRUE(SpreadsheetImport::RangeOf("XFB1048575:XFD1048576", corner));
    ASSERT_TRUE(SpreadsheetImport::WriteTabFile(sheet, corner, Rules::Spreadsheet, dir("KVDProj.TAB"), error))
        << error.toStdString();
    QFile f(dir("KVDProj.TAB"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF\t\t\r\n\t\t1\r\n"));
    KMisc::ResetFolders();
    KMisc::ResetOptions();
}

// 19 million repeated cells in half a megabyte of workbook took 47 s and 1.7 GB before the
// reader's bound stopped them: the bound comes earlier and says what it is.
TEST(SpreadsheetImportReaders, ADenseWorkbookIsRefusedAtTheCellBoundWithItsNumbers) {
    QByteArray row = "<row>";
    for (int c = 0; c < 1000; ++c) row += "<c><v>1</v></c>";
    row += "</row>";
    QByteArray sheetXml = "<worksheet><sheetData>";
    // One row more than the bound needs: with 5000000 cells allowed, 5001 rows of 1000 cells make
    // 5001000. The rows and cells have no references, so the reader places them by their order.
    const int rows = int(kv::sheets::kMaxCells / 1000) + 1;
    sheetXml.reserve(rows * row.size() + 100);
    for (int r = 0; r < rows; ++r) sheetXml += row;
    sheetXml += "</sheetData></worksheet>";
    QTemporaryDir dir;
    ASSERT_TRUE(MakeZip(dir.filePath("dense.xlsx"),
                        {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"r1\" "
                                             "xmlns:r=\"urn:r\"/></sheets></workbook>"},
                         {"xl/_rels/workbook.xml.rels",
                          "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
                         {"xl/s.xml", sheetXml}}));
    // About 75 MB of XML is no longer needed once it is in the zip; it is released before the
    // reader unpacks its own copy.
    sheetXml.clear();
    try {
        kv::sheets::ReadXlsx(dir.filePath("dense.xlsx"));
        // Reached when the reader returns normally, which would mean the bound did not hold.
        ADD_FAILURE() << "read";
    } catch (const kv::sheets::ESheetError& e) {
        EXPECT_TRUE(e.message().contains("more than 5000000 filled cells")) << e.message().toStdString();
    }
}

TEST(SpreadsheetImportReaders, DamagedFilesAreRefusedWithAMessage) {
    // Three stages of damage: no bytes, bytes without a zip signature, and a correct signature
    // followed by junk. Both zip-based readers have to report them with their own exception type.
    const QByteArray inputs[] = {QByteArray(), "not a zip", QByteArray("PK\x03\x04", 4) + QByteArray(100, 'x')};
    for (const QByteArray& in : inputs) {
        EXPECT_THROW(kv::sheets::ReadXlsxBytes(in), kv::sheets::ESheetError);
        EXPECT_THROW(kv::sheets::ReadOdsBytes(in), kv::sheets::ESheetError);
    }
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.xls");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a workbook at all");
    f.close();
    EXPECT_THROW(kv::sheets::ReadXls(bad), kv::sheets::ESheetError);
    // A file that does not exist is reported with the same exception as a damaged one, so callers
    // need just one handler.
    EXPECT_THROW(kv::sheets::ReadXls(dir.filePath("missing.xls")), kv::sheets::ESheetError);

    // A cell of thousands of attributes would keep the XML reader busy for minutes.
    QByteArray cell = "<c r=\"A1\"";
    // With the cell's reference these 5000 make 5001 attributes, the number the message must
    // state.
    for (int i = 0; i < 5000; ++i) cell += " x" + QByteArray::number(i) + "=\"1\"";
    ASSERT_TRUE(MakeZip(dir.filePath("wide.xlsx"),
                        {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"r1\" "
                                             "xmlns:r=\"urn:r\"/></sheets></workbook>"},
                         {"xl/_rels/workbook.xml.rels",
                          "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
                         {"xl/s.xml", "<worksheet><sheetData><row>" + cell + "><v>1</v></c></row></sheetData></worksheet>"}}));
    try {
        kv::sheets::ReadXlsx(dir.filePath("wide.xlsx"));
        ADD_FAILURE() << "read";
    } catch (const kv::sheets::ESheetError& e) {
        EXPECT_TRUE(e.message().contains("5001 attributes")) << e.message().toStdString();
    }
}

// --- Hand-made packages: the parts of the formats LibreOffice's files do not show ----------------

const char* kMakePackages = R"(
import sys, zipfile
out = sys.argv[1]
z = zipfile.ZipFile(out + '/edge.xlsx', 'w')
z.writestr('xl/workbook.xml', '<workbook xmlns:r="urn:r"><workbookPr date1904="1"/><sheets>'
           '<sheet name="Edge" r:id="s1"/><sheet name="Chart" r:id="missing"/></sheets></workbook>')
z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id="s1" Target="/xl/worksheets/../worksheets/a.xml"'
           ' Type="http://x/worksheet"/><Relationship Id="ss" Target="strings.xml" Type="http://x/sharedStrings"/></Relationships>')
z.writestr('xl/strings.xml', '<sst><si><r><t>rich </t></r><r><t>text</t></r><rPh><t>PHONETIC</t></rPh></si><si><t>plain</t></si></sst>')
z.writestr('xl/styles.xml', '<styleSheet><numFmts><numFmt numFmtId="200" formatCode="yyyy-mm-dd"/></numFmts>'
           '<cellXfs><xf numFmtId="0"/><xf numFmtId="200"/><xf numFmtId="10"/></cellXfs></styleSheet>')
z.writestr('xl/worksheets/a.xml', '<worksheet><sheetData><row>'
           '<c t="s"><v>0</v></c><c t="s"><v>1</v></c><c t="s"><v>99</v></c><c t="inlineStr"><is><t>in</t></is></c>'
           '<c t="b"><v>1</v></c><c t="e"><v>#DIV/0!</v></c><c t="str"><f>A1</f><v>formula</v></c>'
           '<c s="1"><v>0</v></c><c s="2"><v>0.1234</v></c></row>'
           '<row r="3"><c r="C3"><v>7</v></c></row></sheetData></worksheet>')
z.close()
z = zipfile.ZipFile(out + '/edge.ods', 'w')
z.writestr('content.xml', '<?xml version="1.0"?><office:document-content '
           'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
           'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
           'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>'
           '<table:table table:name="T"><table:table-row>'
           '<table:table-cell office:value-type="float" office:value="2.5"/>'
           '<table:table-cell office:value-type="boolean" office:boolean-value="true"/>'
           '<table:table-cell office:value-type="string"><office:annotation><text:p>note</text:p></office:annotation>'
           '<text:p>a<text:s text:c="3"/>b<text:tab/>c</text:p></table:table-cell>'
           '<table:table-cell table:number-columns-repeated="2" office:value-type="string"><text:p>r</text:p></table:table-cell>'
           '</table:table-row><table:table-row table:number-rows-repeated="1000000"><table:table-cell/></table:table-row>'
           '<table:table-row><table:table-cell table:number-columns-repeated="16000"/>'
           '<table:table-cell office:value-type="date" office:date-value="2020-05-06T07:08:09"/></table:table-row>'
           '</table:table></office:spreadsheet></office:body></office:document-content>')
z.close()
)";

class SpreadsheetPackages : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The script writes edge.xlsx and edge.ods into the test's own folder, anew for each test.
        // A fatal failure in SetUp keeps the test body from running, so the tests can take the two
        // files for granted.
        const QString script = writeFile("make.py", kMakePackages);
        QProcess p;
        p.start(kvtest::SystemPython(), {script, path()});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    }
};

TEST_F(SpreadsheetPackages, XlsxCellKindsStylesAndRelationships) {
    const kv::sheets::Workbook book = kv::sheets::ReadXlsx(path("edge.xlsx"));
    // The second sheet points to a relationship that does not exist. It is kept as an empty sheet,
    // so the titles and positions of the sheets stay as the workbook lists them.
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[1].title, "Chart");
    EXPECT_EQ(book.sheets[1].usedRows(), 0);
    const kv::sheets::Sheet& s = book.sheets[0];
    // In column order: the runs of a rich text are joined without the phonetic part, and shared
    // string 99, past the end of the list, gives an empty cell. The workbook uses the 1904 date
    // system, so day 0 is 1904-01-01. The last cell has built-in format 10, a percentage with two
    // decimals, so 0.1234 shows as 12.34%.
    const QStringList row = {"rich text", "plain", "", "in", "TRUE", "#DIV/0!", "formula", "1904-01-01", "12.34%"};
    for (int c = 0; c < row.size(); ++c) EXPECT_EQ(s.cell(0, c), row[c]) << c;
    // The first row and its cells carry no references and are placed by order, while this cell
    // says C3 and goes to row 2, column 2. The unlisted second row still counts, which makes three
    // used rows.
    EXPECT_EQ(s.cell(2, 2), "7");
    EXPECT_EQ(s.usedRows(), 3);
    EXPECT_EQ(s.usedColumns(), 9);
}

TEST_F(SpreadsheetPackages, OdsValuesWithoutTextRepeatsAndAnnotations) {
    const kv::sheets::Workbook book = kv::sheets::ReadOds(path("edge.ods"));
    ASSERT_EQ(book.sheets.size(), 1u);
    const kv::sheets::Sheet& s = book.sheets[0];
    // The first two cells have just a typed value and no text, so the display text is built from
    // the value. A true boolean reads "True" here but "TRUE" from xlsx.
    EXPECT_EQ(s.cell(0, 0), "2.5");
    EXPECT_EQ(s.cell(0, 1), "True");
    // The note attached to the cell is left out, the counted space element expands to three
    // spaces, and the tab element becomes a real tab, which is replaced later when the cell is
    // cleaned.
    EXPECT_EQ(s.cell(0, 2), "a   b\tc");
    EXPECT_EQ(s.cell(0, 3), "r");
    EXPECT_EQ(s.cell(0, 4), "r");
    // Row 0 and 1000000 repeated empty rows come first, so this row has index 1000001; 16000
    // repeated empty cells put the date at column 16000. The empty repeats move the position
    // without being stored, which is why the cell count below is 6.
    EXPECT_EQ(s.cell(1000001, 16000), "2020-05-06 07:08:09");
    EXPECT_EQ(s.usedRows(), 1000002);
    EXPECT_EQ(s.usedColumns(), 16001);
    EXPECT_EQ(s.cellCount(), 6);
}

// --- Files made by LibreOffice, against LibreOffice's own text export --------------------------

// The fixture files, made once per build folder by the fixture script; empty with a failure when
// it cannot run (LibreOffice and python3 are in deps/debian-packages.txt).
QString sheetFixtures() {
    static QString dir;
    // Remembers the attempt and not just its success. After a failed run the script, which may
    // take up to 30 minutes, is not started again, yet each test that asks still gets its own
    // failure.
    static bool tried = false;
    if (!tried) {
        tried = true;
        const QString out = QStringLiteral(KV_SHEETS_FIXTURE_DIR);
        const QStringList lines = kvtest::RunFixtureScriptLines("sheets/make_sheets.py", {out}, 1800000);
        if (QFileInfo::exists(out + "/book.xlsx")) dir = out;
    }
    if (dir.isEmpty()) ADD_FAILURE() << "the spreadsheet fixtures were not made";
    return dir;
}

std::vector<QStringList> expectedRows(const QString& dir, const QString& sheet) {
    QFile f(dir + "/expected-" + sheet + ".tab");
    // An unreadable file gives no rows. Callers have to check for that, or they would compare
    // against nothing.
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) rows.push_back(line.split('\t'));
    return rows;
}

std::vector<QStringList> ourRows(const QByteArray& tab) {
    // The byte order mark is checked and then cut off as 3 bytes, since it would otherwise stick
    // to the first cell.
    EXPECT_TRUE(tab.startsWith("\xEF\xBB\xBF"));
    std::vector<QStringList> rows;
    // Dropping empty parts removes the piece after the last line end. A blank row of two or more
    // columns survives, because it still contains a tab.
    for (const QString& line : QString::fromUtf8(tab.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows.push_back(line.split('\t'));
    return rows;
}

std::string show(const std::vector<QStringList>& rows) {
    std::string s;
    for (const QStringList& r : rows) s += r.join(" | ").toStdString() + "\n";
    return s;
}

TEST(SpreadsheetImportLibreOffice, AllAndRangeGiveWhatLibreOfficeExports) {
    const QString dir = sheetFixtures();
    if (dir.isEmpty()) return;
    const QStringList sheetNames = {"People", "Offset", "Wide"};
    const struct {
        const char* file;
        Rules rules;
    } books[] = {{"book.xlsx", Rules::Spreadsheet}, {"book.xls", Rules::Spreadsheet}, {"book.ods", Rules::OpenDocument}};
    for (const auto& b : books) {
        SCOPED_TRACE(b.file);
        kv::sheets::Workbook book;
        // A book that cannot be read is recorded as a failure and the loop goes on, so one broken
        // format does not hide the results of the others.
        try {
            book = kv::sheets::ReadWorkbook(dir + "/" + b.file);
        } catch (const kv::sheets::ESheetError& e) {
            ADD_FAILURE() << e.message().toStdString();
            continue;
        }
        ASSERT_EQ(book.sheets.size(), 3u);
        for (int s = 0; s < 3; ++s) {
            const kv::sheets::Sheet& sheet = book.sheets[size_t(s)];
            EXPECT_EQ(sheet.title, sheetNames[s]);
            const std::vector<QStringList> expected = expectedRows(dir, sheetNames[s]);
            ASSERT_FALSE(expected.empty());
            // The export of the same sheet is the reference for the three formats alike, so
            // differences between the readers show up here as well as rendering errors.
            const auto all = ourRows(SpreadsheetImport::TabText(sheet, SpreadsheetImport::AllOf(sheet, b.rules), b.rules));
            EXPECT_EQ(all, expected) << sheetNames[s].toStdString() << "\nours:\n" << show(all) << "LibreOffice:\n" << show(expected);
        }
        // A range: B2:C3 of the first sheet, and a range from A1 that keeps the header row.
        const std::vector<QStringList> people = expectedRows(dir, "People");
        for (const char* range : {"B2:C3", "A1:D2", "E4:F6"}) {
            Rect r;
            ASSERT_TRUE(SpreadsheetImport::RangeOf(range, r));
            std::vector<QStringList> want;
            // The expected part is cut out of the full export. Where the range goes past the
            // exported rows or columns an empty text is filled in, as the import has to give the
            // full rectangle that was asked for.
            for (int row = r.firstRow; row <= r.lastRow; ++row) {
                QStringList line;
                for (int c = r.firstColumn; c <= r.lastColumn; ++c)
                    line << (row < int(people.size()) && c < people[size_t(row)].size() ? people[size_t(row)][c] : QString());
                want.push_back(line);
            }
            EXPECT_EQ(ourRows(SpreadsheetImport::TabText(book.sheets[0], r, b.rules)), want) << range;
        }
    }
}

// The library refuses this sound workbook whole; it is read all the same, the long cell too.
TEST(SpreadsheetImportLibreOffice, AnXlsWithATextCellOf17000CharactersIsRead) {
    const QString dir = sheetFixtures();
    if (dir.isEmpty()) return;
    kv::sheets::Workbook book;
    try {
        book = kv::sheets::ReadXls(dir + "/long.xls");
    } catch (const kv::sheets::ESheetError& e) {
        FAIL() << e.message().toStdString();
    }
    ASSERT_EQ(book.sheets.size(), 1u);
    const kv::sheets::Sheet& sheet = book.sheets[0];
    // The letters run through the alphabet again and again, so a lost, doubled or shifted piece in
    // the middle would make the comparison fail even if the length were right.
    QString text;
    for (int i = 0; i < 17000; ++i) text += QChar(u'a' + i % 26);
    EXPECT_EQ(sheet.cell(0, 1), "text");
    EXPECT_EQ(sheet.cell(1, 1), text);
    // The row after the long cell shows that the reader finds its place again behind it.
    EXPECT_EQ(sheet.cell(2, 0), "short");
    EXPECT_EQ(sheet.cell(2, 1), "after");
}

TEST(SpreadsheetImportLibreOffice, TheTabFileIsWrittenWhole) {
    const QString dir = sheetFixtures();
    if (dir.isEmpty()) return;
    const kv::sheets::Workbook book = kv::sheets::ReadXlsx(dir + "/book.xlsx");
    QTemporaryDir out;
    const QString tab = out.filePath("KVDProj.TAB");
    QString error;
    Rect r;
    ASSERT_TRUE(SpreadsheetImport::RangeOf("B2:C3", r));
    ASSERT_TRUE(SpreadsheetImport::WriteTabFile(book.sheets[0], r, Rules::Spreadsheet, tab, error));
    QFile f(tab);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The mark is a literal of its own because a hex escape takes in the digits that follow:
    // joined to "1980" it would no longer end at BF. The second row starts with a tab because B3
    // is empty.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF" "1980-02-29\t12.5\r\n\t-0.125\r\n"));
    // A folder that does not exist makes the call return false; it is not created on the way.
    EXPECT_FALSE(SpreadsheetImport::WriteTabFile(book.sheets[0], r, Rules::Spreadsheet, out.filePath("no/such/dir/x.tab"), error));
}

}  // namespace

}  // namespace spreadsheet_import_test
