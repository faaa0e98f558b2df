#include "import/data/SpreadsheetImport.h"

#include "core/KMiscSheets.h"
#include "core/QtPrint.h"
#include "platform/sheets/Workbook.h"
#include "support/ReferenceScript.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

using SpreadsheetImport::Rect;
using SpreadsheetImport::Rules;

TEST(SpreadsheetImportNames, ColumnLabels) {
    const std::pair<int, const char*> cases[] = {{1, "A"},   {26, "Z"},    {27, "AA"},   {52, "AZ"},  {53, "BA"},
                                                 {702, "ZZ"}, {703, "AAA"}, {704, "AAB"}, {729, "ABA"}};
    for (const auto& [n, label] : cases) EXPECT_EQ(SpreadsheetImport::ColumnLabel(n), QString(label)) << n;
}

TEST(SpreadsheetImportNames, Ranges) {
    const struct {
        const char* text;
        bool valid;
        int r1, c1, c2, r2;
    } cases[] = {
        {"A2:D40", true, 1, 0, 3, 39}, {"B2:C3", true, 1, 1, 2, 2}, {"AA1:AB1", true, 0, 26, 27, 0},
        {"2A:B", false, 0, 0, 0, 0},   {"A2", false, 0, 0, 0, 0},   {"a2:b3", false, 0, 0, 0, 0},
        {"C3:B2", false, 0, 0, 0, 0},  {"A0:B1", false, 0, 0, 0, 0}, {"A1:XFE1", false, 0, 0, 0, 0},
        {"A1:B2:C3", false, 0, 0, 0, 0}, {"", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int r1 = -1, c1 = -1, c2 = -1, r2 = -1;
        EXPECT_EQ(KMisc::SpreadsheetRangeToNumbers(c.text, r1, c1, c2, r2), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(std::vector<int>({r1, c1, c2, r2}), std::vector<int>({c.r1, c.c1, c.c2, c.r2})) << c.text;
        }
    }
}

TEST(SpreadsheetImportCells, NumberFormatsShowAsTheSpreadsheetDoes) {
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::sheets::FormatNumber(c.value, c.code), QString::fromUtf8(c.text)) << c.code << " " << c.value;
    EXPECT_EQ(kv::sheets::FormatNumber(0, "yyyy-mm-dd", true), QStringLiteral("1904-01-01"));
}

TEST(SpreadsheetImportCells, CleaningAndTheColumnLimit) {
    EXPECT_EQ(SpreadsheetImport::CleanCell("a\r\nb\nc\rd\te\x01", Rules::Spreadsheet), QStringLiteral("a//p//b//p//c//p//d//t//e "));
    EXPECT_EQ(SpreadsheetImport::CleanCell("x\x01", Rules::OpenDocument), QStringLiteral("x\x01"));
    kv::sheets::Sheet wide;
    for (int c = 0; c < 3000; ++c) wide.setCell(0, c, QString::number(c));
    EXPECT_EQ(SpreadsheetImport::AllOf(wide, Rules::Spreadsheet).lastColumn, 2029);
    EXPECT_EQ(SpreadsheetImport::AllOf(wide, Rules::OpenDocument).lastColumn, 2999);
    const QByteArray text = SpreadsheetImport::TabText(wide, SpreadsheetImport::AllOf(wide, Rules::Spreadsheet), Rules::Spreadsheet);
    EXPECT_EQ(text.count('\t'), 2029);
    EXPECT_TRUE(text.endsWith("\t2029\r\n"));
}

TEST(SpreadsheetImportReaders, DamagedFilesAreRefusedWithAMessage) {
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
    EXPECT_THROW(kv::sheets::ReadXls(dir.filePath("missing.xls")), kv::sheets::ESheetError);
}

// --- Files made by LibreOffice, against LibreOffice's own text export --------------------------

// The fixture files, made once per build folder by the fixture script; empty with a failure when
// it cannot run (LibreOffice and python3 are in deps/debian-packages.txt).
QString sheetFixtures() {
    static QString dir;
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
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) rows.push_back(line.split('\t'));
    return rows;
}

std::vector<QStringList> ourRows(const QByteArray& tab) {
    EXPECT_TRUE(tab.startsWith("\xEF\xBB\xBF"));
    std::vector<QStringList> rows;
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
            const auto all = ourRows(SpreadsheetImport::TabText(sheet, SpreadsheetImport::AllOf(sheet, b.rules), b.rules));
            EXPECT_EQ(all, expected) << sheetNames[s].toStdString() << "\nours:\n" << show(all) << "LibreOffice:\n" << show(expected);
        }
        // A range: B2:C3 of the first sheet, and a range from A1 that keeps the header row.
        const std::vector<QStringList> people = expectedRows(dir, "People");
        for (const char* range : {"B2:C3", "A1:D2", "E4:F6"}) {
            Rect r;
            ASSERT_TRUE(SpreadsheetImport::RangeOf(range, r));
            std::vector<QStringList> want;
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
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF" "1980-02-29\t12.5\r\n\t-0.125\r\n"));
    EXPECT_FALSE(SpreadsheetImport::WriteTabFile(book.sheets[0], r, Rules::Spreadsheet, out.filePath("no/such/dir/x.tab"), error));
}

}  // namespace
