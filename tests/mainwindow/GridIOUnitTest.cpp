// Result grids written to files and to the clipboard, each file read back by a reader that
// did not write it: Python's csv module, openpyxl, LibreOffice, ElementTree and the Stata reader.

#include "mainwindow/GridIOUnit.h"

#include "import/data/StataObj2.h"
#include "support/ReferenceScript.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace grid_io_unit_test {

using namespace GridIOUnit;

namespace {

// Runs a Python snippet with the file as its argument and returns what it printed.
QString runPython(const QString& code, const QString& file) {
    // The snippet sees the file as sys.argv[1], since "-c" takes the code itself. A Python that
    // does not start, runs past two minutes, crashes or exits with an error ends in the same
    // branch. ADD_FAILURE is used there because ASSERT macros cannot return from a function that
    // yields a value; the empty string handed back then fails the caller's comparison too.
    QProcess p;
    p.start(kvtest::SystemPython(), {QStringLiteral("-c"), code, file});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A results grid: a header row, three data rows, a hidden column and a narrow one.
TExportGrid sampleGrid() {
    // Each cell carries one hazard for the writers: markup, quotes beside a comma, a decimal
    // comma, a line break, a percentage and an empty cell. Many expected texts below spell these
    // cells out, so a change here has to be followed through all of them.
    TExportGrid g;
    g.cells = {
        {QStringLiteral("Code"), QStringLiteral("Count"), QStringLiteral("Secret"), QStringLiteral("Share"),
         QStringLiteral("Narrow")},
        {QStringLiteral("<B>rain</B> fall"), QStringLiteral("12.50"), QStringLiteral("x"), QStringLiteral("45%"),
         QStringLiteral("n1")},
        {QStringLiteral("say \"hi\", then go"), QStringLiteral("12,50"), QStringLiteral("y"), QStringLiteral("5"),
         QStringLiteral("n2")},
        {QStringLiteral("two\nlines"), QStringLiteral("-3"), QStringLiteral("z"), QString(), QStringLiteral("n3")},
    };
    // Each pair is the width in pixels and the hidden flag. "Secret" is hidden, while "Narrow" is
    // visible but only 3 pixels wide. The writers treat the two differently: delimited files keep
    // both, the workbook, Stata, XML and matrix files drop only the hidden one, and the clipboard
    // drops both.
    g.columns = {{120, false}, {60, false}, {60, true}, {60, false}, {3, false}};
    // One flag for each row, the header included, so index 2 marks the row that begins with "say".
    g.selected = {false, false, true, false};
    return g;
}

// The class adds no state of its own. Googletest builds a new fixture object for each test, so no
// test may count on a file that another one wrote.
class GridIO : public kvtest::TempDirTest {};

// The extension alone picks the delimiter, and its case does not matter: "t.TSV" must come out
// tab-separated like "t.tab". The delimiter is written "\\t" so that Python receives a backslash
// and a "t" between quotes and makes the tab itself.
TEST_F(GridIO, DelimitedFilesReadBackByTheCsvModule) {
    struct Case {
        const char* name;
        const char* delimiter;
    };
    for (const Case& c : {Case{"t.csv", ","}, Case{"t.tab", "\\t"}, Case{"t.TSV", "\\t"}}) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        QString message;
        ASSERT_TRUE(ToTextFile(sampleGrid(), file, &message)) << message.toStdString();
        // Opening with newline='' leaves line breaks to the csv module, which is needed for the
        // quoted cell "two\nlines" to come back unchanged. Printing as JSON puts all rows on one
        // line with breaks and quotes escaped, so one string comparison covers the whole table.
        const QString out = runPython(
            QStringLiteral("import csv,sys,json\n"
                           "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8',newline=''),delimiter='%1'))\n"
                           "print(json.dumps(rows))")
                .arg(QString::fromLatin1(c.delimiter)),
            file);
        // Tags stripped, quotes and line breaks survive, hidden columns are still there.
        EXPECT_EQ(out.trimmed(),
                  QStringLiteral("[[\"Code\", \"Count\", \"Secret\", \"Share\", \"Narrow\"], "
                                 "[\"rain fall\", \"12.50\", \"x\", \"45%\", \"n1\"], "
                                 "[\"say \\\"hi\\\", then go\", \"12,50\", \"y\", \"5\", \"n2\"], "
                                 "[\"two\\nlines\", \"-3\", \"z\", \"\", \"n3\"]]"));
    }
}

// A refusal has three parts: the result is false, the message is set, and no file is left under
// the name that was asked for.
TEST_F(GridIO, TextFileOfAnotherExtensionIsRefused) {
    QString message;
    EXPECT_FALSE(ToTextFile(sampleGrid(), path(QStringLiteral("x.html")), &message));
    EXPECT_EQ(message, QStringLiteral("Not supported"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.html"))));
}

// Tags are taken out and the first column is padded to its longest cell plus one blank. "long one"
// has 8 characters, so "A" is followed by 8 blanks and "B" starts at the tenth position, just as
// "x" does below it. Lines end in CR LF, the last one included.
TEST_F(GridIO, PlainTextAlignsColumns) {
    TExportGrid g;
    g.cells = {{QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("long one"), QStringLiteral("<B>x</B>")}};
    g.columns = {{}, {}};
    ASSERT_TRUE(ToTextFile(g, path(QStringLiteral("p.txt")), nullptr));
    EXPECT_EQ(readFile(path(QStringLiteral("p.txt"))), QByteArray("A        B\r\nlong one x\r\n"));
}

// SheetValue turns a cell's text into what the workbook stores. The number of decimals is taken
// from the text, so "12.50" gives 12.5 with 2, but a percentage gets 1 even when it shows none:
// "45%" becomes 0.45 with 1. A text that is not wholly one number stays Text with value 0 and no
// decimals, as "1.2.3", "4%5%" and a lone "." do.
TEST_F(GridIO, CellValuesOfTheWorkbook) {
    struct Case {
        const char* text;
        TSheetValue::Kind kind;
        double value;
        int decimals;
    };
    const Case cases[] = {
        {"12.50", TSheetValue::Number, 12.5, 2}, {"12,50", TSheetValue::Text, 0, 0},
        {"45%", TSheetValue::Percent, 0.45, 1},  {"-3", TSheetValue::Number, -3, 0},
        {"1e3", TSheetValue::Number, 1000, 0},   {"4%5%", TSheetValue::Text, 0, 0},
        {"abc%", TSheetValue::Text, 0, 0},       {"", TSheetValue::Text, 0, 0},
        {".", TSheetValue::Text, 0, 0},          {"1.2.3", TSheetValue::Text, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TSheetValue v = SheetValue(QString::fromLatin1(c.text), QLatin1Char('.'));
        EXPECT_EQ(v.kind, c.kind);
        // The comparison allows for the rounding of binary fractions, which matters for 0.45.
        EXPECT_DOUBLE_EQ(v.value, c.value);
        EXPECT_EQ(v.decimals, c.decimals);
    }
    // With a comma as the decimal mark the roles turn round.
    EXPECT_EQ(SheetValue(QStringLiteral("12,50"), QLatin1Char(',')).kind, TSheetValue::Number);
    // The decimal mark is the only one accepted: once it is a comma, a point no longer makes a
    // number. A caller that passes the wrong mark therefore gets text cells and no error.
    EXPECT_EQ(SheetValue(QStringLiteral("12.50"), QLatin1Char(',')).kind, TSheetValue::Text);
}

// Each cell is printed as type, value and number format, so a number stored as text would show up
// as "str". The formats follow the decimals of SheetValue: 2 gives "0.00", a percentage with 1
// gives "0.0%", and 0 gives "0". The empty Share cell reads back as None, not as an empty string
// or a zero.
TEST_F(GridIO, WorkbookReadBackByOpenpyxl) {
    const QString file = path(QStringLiteral("t.xlsx"));
    QString message;
    ASSERT_TRUE(ToSpreadsheet(sampleGrid(), file, QLatin1Char('.'), &message)) << message.toStdString();
    const QString out = runPython(
        QStringLiteral("import openpyxl,sys\n"
                       "wb=openpyxl.load_workbook(sys.argv[1])\n"
                       "print(wb.sheetnames)\n"
                       "ws=wb['Korvadel']\n"
                       "for row in ws.iter_rows():\n"
                       "  print('|'.join('%s:%s:%s'%(type(c.value).__name__,c.value,c.number_format) for c in row))\n"),
        file);
    EXPECT_EQ(out,
              QStringLiteral("['Korvadel']\n"
                             "str:Code:General|str:Count:General|str:Share:General|str:Narrow:General\n"
                             "str:rain fall:General|float:12.5:0.00|float:0.45:0.0%|str:n1:General\n"
                             "str:say \"hi\", then go:General|str:12,50:General|int:5:0|str:n2:General\n"
                             "str:two\nlines:General|int:-3:0|NoneType:None:General|str:n3:General\n"));
}

// LibreOffice applies the number formats when it exports, so this test sees what a user would see:
// 0.45 with "0.0%" must appear as "45.0%", and 12.5 with "0.00" as "12.50".
TEST_F(GridIO, WorkbookReadBackByLibreOffice) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // An absent LibreOffice fails the test instead of skipping it, so the check cannot drop out of
    // a run unnoticed.
    ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice is in deps/debian-packages.txt";
    const QString file = path(QStringLiteral("lo.xlsx"));
    ASSERT_TRUE(ToSpreadsheet(sampleGrid(), file, QLatin1Char('.'), nullptr));
    // A profile of its own keeps this run apart from a LibreOffice that is already open, which
    // would otherwise take over the request. It is declared before the process so that it is
    // destroyed after it: on a timeout the QProcess destructor first ends the program, and only
    // then is the folder removed.
    QTemporaryDir profile;
    QProcess p;
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                      QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false"),
                      QStringLiteral("--outdir"), path(QStringLiteral("out")), file});
    // This only establishes that the program ended in time. Whether the conversion worked is
    // judged by the text of the output file.
    ASSERT_TRUE(p.waitForFinished(180000)) << "LibreOffice did not finish";
    const QString csv = QString::fromUtf8(readFile(path(QStringLiteral("out/lo.csv"))));
    // The values as LibreOffice shows them with the formats written.
    EXPECT_EQ(csv.toStdString(),
              "Code,Count,Share,Narrow\n"
              "rain fall,12.50,45.0%,n1\n"
              "\"say \"\"hi\"\", then go\",\"12,50\",5,n2\n"
              "\"two\nlines\",-3,,n3\n");
}

// The name passed in ends in ".txt" but the file is opened as ".dta", so ToStata replaces the
// extension itself. Versions 8, 13 and 14 must give the formats 113, 117 and 118, and each is read
// back through TStataObj.
TEST_F(GridIO, StataFilesOfEachVersionReadBack) {
    TExportGrid g = sampleGrid();
    // Row 2 held "12,50", which is no number with a point as the decimal mark. With "7" in its
    // place the column reads 12.50, 7 and -3, and one value that is not a number would be enough
    // to keep it from being numeric.
    g.cells[2][1] = QStringLiteral("7");  // the column becomes numeric
    for (int version : {8, 13, 14}) {
        SCOPED_TRACE(version);
        const QString file = path(QStringLiteral("s%1.txt").arg(version));
        QString message;
        ASSERT_TRUE(ToStata(g, file, version, QLatin1Char('.'), &message)) << message.toStdString();
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(path(QStringLiteral("s%1.dta").arg(version))));
        EXPECT_EQ(st.version(), version == 8 ? TStataObj::kFormat113 : version == 13 ? TStataObj::kRelease117 : TStataObj::kRelease118);
        // The hidden column is gone; the 3-pixel column stays.
        ASSERT_EQ(st.varCount(), 4);
        EXPECT_EQ(st.varInfo(3).name, QStringLiteral("Narrow"));
        EXPECT_EQ(st.obsCount(), 3);
        // The variables are counted without the hidden column: 0 is Code, 1 Count, 2 Share and 3
        // Narrow. First() has to come before any value is read, and Next() moves on to the row
        // that now holds 7.
        st.First();
        EXPECT_EQ(st.ReadVarAsString(0, false), QStringLiteral("rain fall"));
        EXPECT_DOUBLE_EQ(st.ReadVarAsFloat(1, false), 12.5);
        st.Next();
        EXPECT_DOUBLE_EQ(st.ReadVarAsFloat(1, false), 7);
        EXPECT_EQ(st.ReadVarAsString(2, false), QStringLiteral("5"));
    }
}

// XML names may not begin with a digit or hold blanks, "%" or "#", so titles are rewritten: "%"
// becomes "PCT", a run of blanks one underscore, and a leading digit gets a "D" before it. An
// empty title is named after its position counted from 1, so index 2 gives "COL3".
TEST_F(GridIO, XmlElementNamesFromTitles) {
    struct Case {
        const char* title;
        int index;
        const char* tag;
    };
    for (const Case& c : {Case{"% of cases", 0, "PCT_of_cases"}, Case{"#", 1, "no"}, Case{"2nd", 0, "D2nd"},
                          Case{"", 2, "COL3"}, Case{"a  b", 0, "a_b"}, Case{"Code", 0, "Code"}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(FixTagName(QString::fromUtf8(c.title), c.index), QString::fromLatin1(c.tag));
    }
}

TEST_F(GridIO, XmlReadBackByElementTree) {
    TExportGrid g = sampleGrid();
    g.cells[0][0] = QStringLiteral("% of cases");
    g.cells[0][1] = QStringLiteral("#");
    // An emptied title shows which index the writer passes on. Share is column 3 of the grid but
    // index 2 once the hidden column is skipped, so its element is "COL3" and not "COL4".
    g.cells[0][3] = QString();
    const QString file = path(QStringLiteral("t.xml"));
    ASSERT_TRUE(ToXml(g, file, nullptr));
    // ElementTree refuses a file that is not well formed, so parsing is a check in itself. An
    // element without content has None as its text, which "or ''" turns into the blank seen after
    // "COL3=" in the last row.
    const QString out = runPython(QStringLiteral("import sys\nimport xml.etree.ElementTree as E\n"
                                                 "t=E.parse(sys.argv[1]).getroot()\nprint(t.tag)\n"
                                                 "for r in t: print(r.tag+':'+'|'.join(e.tag+'='+(e.text or '') for e in r))"),
                                  file);
    EXPECT_EQ(out, QStringLiteral("Table\n"
                                  "Row:PCT_of_cases=rain fall|no=12.50|COL3=45%|Narrow=n1\n"
                                  "Row:PCT_of_cases=say \"hi\", then go|no=12,50|COL3=5|Narrow=n2\n"
                                  "Row:PCT_of_cases=two\nlines|no=-3|COL3=|Narrow=n3\n"));
}

// A name set off with a blank on screen (the cases of a crosstab's header) is written without it.
TEST_F(GridIO, HtmlCellsCarryNoBlanksAroundTheirText) {
    // The blanks stand before, after and on both sides of the names, and in the last cell behind a
    // closing tag. That cell also shows that bold tags are kept in HTML while the blank outside
    // them goes.
    TExportGrid g;
    g.cells = {{QStringLiteral("Code"), QStringLiteral(" Alice"), QStringLiteral(" Bruno ")},
               {QStringLiteral(" Joy"), QStringLiteral(" 2"), QStringLiteral("<B>3</B> ")}};
    g.columns = {{60, false}, {60, false}, {60, false}};
    g.selected = {false, false};
    // The one fixed row is what makes the first row come out as "th" cells; the row below it gets
    // "td".
    g.fixedRows = 1;
    ASSERT_TRUE(ToHtml(g, path(QStringLiteral("c.html")), nullptr));
    const QString html = QString::fromUtf8(readFile(path(QStringLiteral("c.html"))));
    for (const char* cell : {"<th>Alice</th>", "<th>Bruno</th>", "<td>Joy</td>", "<td>2</td>", "<td><B>3</B></td>"})
        EXPECT_TRUE(html.contains(QString::fromLatin1(cell))) << cell << "\n" << html.toStdString();
}

// Both files go through a single LibreOffice run into one folder. Their base names must differ,
// because "t.html" and a "t.doc" would both be converted to "t.txt" and one would overwrite the
// other.
TEST_F(GridIO, HtmlAndWordFilesOpenInLibreOffice) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    ASSERT_FALSE(soffice.isEmpty());
    ASSERT_TRUE(ToHtml(sampleGrid(), path(QStringLiteral("t.html")), nullptr));
    ASSERT_TRUE(ToRtfDocument(sampleGrid(), path(QStringLiteral("w.doc")), nullptr));
    QTemporaryDir profile;
    QProcess p;
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                      QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"),
                      path(QStringLiteral("out")), path(QStringLiteral("t.html")), path(QStringLiteral("w.doc"))});
    ASSERT_TRUE(p.waitForFinished(180000));
    for (const char* name : {"out/t.txt", "out/w.txt"}) {
        SCOPED_TRACE(name);
        const QString text = QString::fromUtf8(readFile(path(QString::fromLatin1(name))));
        EXPECT_TRUE(text.contains(QStringLiteral("rain fall"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("say \"hi\", then go"))) << text.toStdString();
        // "Secret" is the title of the hidden column, so finding it in either text means that the
        // writer let that column through.
        EXPECT_FALSE(text.contains(QStringLiteral("Secret"))) << text.toStdString();
    }
}

// The clipboard text is the raw cell text: tags stay, quotes are not doubled and a line break
// inside a cell is not escaped. The second argument chooses between all rows (true) and the
// selected ones (false).
TEST_F(GridIO, ClipboardLeavesHiddenAndNarrowColumnsOut) {
    EXPECT_EQ(ClipboardText(sampleGrid(), true),
              QStringLiteral("Code\tCount\tShare\r\n<B>rain</B> fall\t12.50\t45%\r\n"
                             "say \"hi\", then go\t12,50\t5\r\ntwo\nlines\t-3\t\r\n"));
    // "Selection": the header row and the selected row only.
    EXPECT_EQ(ClipboardText(sampleGrid(), false), QStringLiteral("Code\tCount\tShare\r\nsay \"hi\", then go\t12,50\t5\r\n"));
}

// The rectangle reads left, top, right, bottom with both ends included: columns 2 to 3 and rows 2
// to 4. The fixed row and column are added to that block, so the result has four rows of three
// cells, and its empty corner cell explains the tab at the start of the first line.
TEST_F(GridIO, CopyWithHeadersPutsTheBlockUnderItsHeaders) {
    TExportGrid g;
    g.fixedRows = 1;
    g.fixedCols = 1;
    g.columns.assign(4, TGridColumn{});
    g.cells.push_back({QString(), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    for (int r = 1; r <= 5; ++r)
        g.cells.push_back({QStringLiteral("r%1").arg(r), QStringLiteral("a%1").arg(r), QStringLiteral("b%1").arg(r),
                           QStringLiteral("c%1").arg(r)});
    const TExportGrid block = SelectionWithHeaders(g, TGridRect{2, 2, 3, 4});
    EXPECT_EQ(ClipboardText(block, true),
              QStringLiteral("\tB\tC\r\nr2\tb2\tc2\r\nr3\tb3\tc3\r\nr4\tb4\tc4\r\n"));
}

// Each cell holds its own "row/column", so a shifted cell can be told by its text. With columns 2
// and 5 hidden, 0, 1, 3, 4 and 6 remain; column 6 becomes index 4 and must bring its width of 90
// along.
TEST_F(GridIO, ReportPageOfAGridLeavesHiddenColumnsOut) {
    TExportGrid g;
    g.columns.assign(7, TGridColumn{});
    g.columns[2].hidden = g.columns[5].hidden = true;
    g.columns[6].width = 90;
    for (int r = 0; r < 3; ++r) {
        QStringList row;
        for (int c = 0; c < 7; ++c) row << QStringLiteral("%1/%2").arg(r).arg(c);
        g.cells.push_back(row);
    }
    TExportGrid page;
    ASSERT_TRUE(ReadGridPageStream(GridPageStream(g), page));
    ASSERT_EQ(page.colCount(), 5);
    EXPECT_EQ(page.rowCount(), 3);
    EXPECT_EQ(page.cells[1], QStringList({"1/0", "1/1", "1/3", "1/4", "1/6"}));
    EXPECT_EQ(page.columns[4].width, 90);
    // A damaged stream is refused whole.
    QByteArray damaged = GridPageStream(g);
    // The page still holds the five columns of the good read, so a column count of 0 after the
    // failure shows that a refused stream empties the target and leaves no mix of old and new.
    damaged.chop(7);
    EXPECT_FALSE(ReadGridPageStream(damaged, page));
    EXPECT_EQ(page.colCount(), 0);
    EXPECT_FALSE(ReadGridPageStream(QByteArray("KVGD"), page));
}

// An extension that names a format overrides the chosen entry, as ".tsv" does over teText. One
// that already fits the choice leaves it alone: ".dta" keeps teStata13 but turns teXlsx into
// teStata14. Without an extension the choice stands and supplies one, so "/d/table" becomes
// "/d/table.csv".
TEST_F(GridIO, TypedExtensionChoosesTheWriter) {
    struct Case {
        const char* typed;
        int chosen;
        int entry;
        const char* written;
    };
    const Case cases[] = {
        {"/d/report.tsv", teText, teTab, "/d/report.tsv"},
        {"/d/data.dta", teStata13, teStata13, "/d/data.dta"},
        {"/d/data.dta", teXlsx, teStata14, "/d/data.dta"},
        {"/d/x.html", teText, teText, "/d/x.TXT"},
        {"/d/x.htm", teText, teHtml, "/d/x.html"},
        {"/d/table", teCsv, teCsv, "/d/table.csv"},
        {"/d/t.TAB", teXml, teTab, "/d/t.tab"},
        {"/d/t.xls", teText, teXls, "/d/t.xls"},
        {"/d/m.HMTX", teText, teMatrix, "/d/m.hmtx"},
        {"/d/m", teMatrix, teMatrix, "/d/m.hmtx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The target name is built from the entry just found, not from the one chosen, so the two
        // calls have to be made in this order.
        const int entry = TableEntryFor(QString::fromLatin1(c.typed), c.chosen);
        EXPECT_EQ(entry, c.entry);
        EXPECT_EQ(TableTargetName(QString::fromLatin1(c.typed), entry), QString::fromLatin1(c.written));
    }
}

// The matrix editor's file: one deflated entry "Grid.bin" (as Python's zipfile sees it) with the
// grid and the comment of its top left cell.
TEST_F(GridIO, MatrixEditorFileHoldsTheGridAndTheCornerComment) {
    // The tabs and the "ö" check that the comment survives with its separators and with characters
    // beyond ASCII.
    const QString comment = QStringLiteral("Memo\tTheory\tMethod\tQuestion\tAnswer\tTödo");
    const TTableWrite w = WriteTable(sampleGrid(), path(QStringLiteral("m.txt")), teMatrix, QLatin1Char('.'), {}, comment);
    // The returned name is the one to use afterwards, since the extension asked for was replaced.
    // No ".part" file may remain beside it once the write has succeeded.
    ASSERT_EQ(w.fileName, path(QStringLiteral("m.hmtx"))) << w.message.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("m.hmtx.part"))));
    EXPECT_EQ(runPython(QStringLiteral("import sys,zipfile\n"
                                       "z=zipfile.ZipFile(sys.argv[1])\n"
                                       "print(';'.join('%s:%d' % (i.filename, i.compress_type) for i in z.infolist()))"),
                        w.fileName)
                  .trimmed(),
              QStringLiteral("Grid.bin:8"));
    TExportGrid back;
    QString corner;
    ASSERT_TRUE(ReadMatrixEditorFile(w.fileName, back, corner));
    EXPECT_EQ(corner, comment);
    ASSERT_EQ(back.colCount(), 4);  // the hidden column left out
    ASSERT_EQ(back.rowCount(), 4);
    EXPECT_EQ(back.cell(0, 0), QStringLiteral("Code"));
    // cell() takes the column first and then the row, the reverse of cells[row][column]. Column 2
    // is Share because the hidden column is gone; read the other way round, this would be "12,50".
    EXPECT_EQ(back.cell(2, 1), QStringLiteral("45%"));
    // Anything else is no matrix file.
    EXPECT_FALSE(ReadMatrixEditorFile(path(QStringLiteral("m.txt")), back, corner));
    const TTableWrite xlsx = WriteTable(sampleGrid(), path(QStringLiteral("w.xlsx")), teXlsx, QLatin1Char('.'));
    EXPECT_FALSE(ReadMatrixEditorFile(xlsx.fileName, back, corner));
    EXPECT_TRUE(back.cells.empty());
}

// The code-statistics export's value labels become the label list "CODES" of the code columns.
TEST_F(GridIO, StataCodeColumnsGetTheCodeLabels) {
    // Bruno's empty second code is a missing value in a column that must still be able to carry
    // labels. TOTAL is there as a numeric column that must not get any.
    TExportGrid g;
    g.cells = {{QStringLiteral("CASE"), QStringLiteral("CODES_1"), QStringLiteral("CODES_2"), QStringLiteral("TOTAL")},
               {QStringLiteral("Alice"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("2")},
               {QStringLiteral("Bruno"), QStringLiteral("2"), QString(), QStringLiteral("1")}};
    g.columns = {{80, false}, {60, false}, {60, false}, {60, false}};
    g.selected = {false, false, false};
    QString message;
    ASSERT_TRUE(ToStata(g, path(QStringLiteral("codes.dta")), 14, QLatin1Char('.'), &message)) << message.toStdString();
    // The first line is a heading and defines no label; each later line gives a value and its
    // label in single quotes. Only the outer quotes are taken off, so the ones around "sea" stay
    // part of the label.
    const QString labels = QStringLiteral("Value labels for CODE #1 to CODE #2\r\n1 = 'Joy'\r\n2 = 'Fear of the \'sea\''");
    // The labels are added to a file that ToStata has already written. The 2 is the number of code
    // columns, which here are CODES_1 and CODES_2.
    ASSERT_TRUE(AddStataCodeLabels(path(QStringLiteral("codes.dta")), labels, 2, &message)) << message.toStdString();
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(path(QStringLiteral("codes.dta"))));
    ASSERT_TRUE(st.labelLists().contains(QStringLiteral("CODES")));
    const TLabelList list = st.labelLists().value(QStringLiteral("CODES"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].value, 1);
    EXPECT_EQ(list[0].label, QStringLiteral("Joy"));
    EXPECT_EQ(list[1].label, QStringLiteral("Fear of the 'sea'"));
    EXPECT_EQ(st.varInfo(st.IndexOfVar(QStringLiteral("CODES_1"))).valueLabelName, QStringLiteral("CODES"));
    EXPECT_EQ(st.varInfo(st.IndexOfVar(QStringLiteral("CODES_2"))).valueLabelName, QStringLiteral("CODES"));
    EXPECT_TRUE(st.varInfo(st.IndexOfVar(QStringLiteral("TOTAL"))).valueLabelName.isEmpty());
    st.First();
    // With true the value is given as its label and with false as it is stored: Alice's second
    // code is 2, which reads as the second label.
    EXPECT_EQ(st.ReadVarAsString(st.IndexOfVar(QStringLiteral("CODES_2")), true), QStringLiteral("Fear of the 'sea'"));
    EXPECT_EQ(st.ReadVarAsString(st.IndexOfVar(QStringLiteral("CASE")), false), QStringLiteral("Alice"));
    EXPECT_FALSE(AddStataCodeLabels(path(QStringLiteral("absent.dta")), labels, 2, &message));
    EXPECT_FALSE(message.isEmpty());
}

// A missing folder is not created. The failure is reported through an empty fileName and a
// message, so callers have to test the name before they use it. The workbook and the text format
// are both tried and must report alike.
TEST_F(GridIO, WriteTableReportsAFolderThatIsMissing) {
    const TTableWrite w =
        WriteTable(sampleGrid(), path(QStringLiteral("no/such/folder/t.xlsx")), teXlsx, QLatin1Char('.'));
    EXPECT_TRUE(w.fileName.isEmpty());
    EXPECT_FALSE(w.message.isEmpty());
    const TTableWrite csv = WriteTable(sampleGrid(), path(QStringLiteral("no/such/t.csv")), teCsv, QLatin1Char('.'));
    EXPECT_TRUE(csv.fileName.isEmpty());
    EXPECT_FALSE(csv.message.isEmpty());
}

}  // namespace

}  // namespace grid_io_unit_test
