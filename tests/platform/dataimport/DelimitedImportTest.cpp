// Delimited text into case tables: the parser against Python's csv module on awkward files, the
// guessed column types, the variable names, damaged files and Stop.

#include "core/KMiscMessages.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "platform/dataimport/DataFileImport.h"
#include "platform/dataimport/DelimitedText.h"
#include "platform/dataimport/HV_Data_Interface.h"
#include "platform/dbf/DbfTable.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/DateTime.h"
#include "support/ReferenceScript.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace delimited_import_test {

using namespace kv::dataimport;

namespace {

// Strips blanks only; a tab or line break at the end of a value still counts in the comparison.
QString rtrim(QString s) {
    while (!s.isEmpty() && s.back() == u' ') s.chop(1);
    return s;
}

// The table's values, column by column, against the rows Python read (header first).
void expectTableHolds(const QString& dbf, const QJsonArray& rows, const std::string& what) {
    // Python delivers every value as text, while the table holds guessed types. The field's kind
    // therefore decides how each expected text is converted before it is compared.
    kv::dbf::DbfTable t;
    t.open(dbf, kv::dbf::OpenMode::ReadOnly);
    const QJsonArray header = rows.at(0).toArray();
    QStringList titles;
    for (const auto& v : header) titles << v.toString();
    // The table has one field more than the file, since the case id R3C_N0 comes first. A failed
    // ASSERT leaves only this helper; the calling test goes on with its next file.
    ASSERT_EQ(t.fieldCount(), header.size() + 1) << what;
    EXPECT_EQ(t.fieldName(0), QStringLiteral("R3C_N0")) << what;
    // The expected names come from the import's own naming function, so this checks only that the
    // table uses them in column order. The naming rules have their own test below.
    const QStringList names = VariableNamesFromTitles(titles);
    for (int c = 0; c < names.size(); ++c) EXPECT_EQ(t.fieldName(c + 1), names[c]) << what;
    // The first of Python's rows is the header and gives no record.
    ASSERT_EQ(qsizetype(t.recordCount(false)), rows.size() - 1) << what;
    t.first();
    for (int r = 1; r < rows.size(); ++r, t.next()) {
        EXPECT_EQ(t.asString(0).size(), 10) << what << " case id of record " << r;
        const QJsonArray row = rows.at(r).toArray();
        for (int c = 0; c < row.size(); ++c) {
            const QString v = row.at(c).toString();
            // Skips the case id: column 0 of the file is field 1 of the table.
            const int i = c + 1;
            const auto where = [&] { return what + " record " + std::to_string(r) + " column " + std::to_string(c); };
            const kv::dbf::FieldKind kind = t.field(i).kind;
            if (kind == kv::dbf::FieldKind::Char || kind == kv::dbf::FieldKind::WideChar) {
                // The table format keeps no trailing blanks in character fields.
                EXPECT_EQ(t.asString(i), rtrim(v)) << where();
                continue;
            }
            // An empty value may be stored as null or as an empty field, depending on the kind;
            // either will do.
            if (v.isEmpty()) {
                EXPECT_TRUE(t.isNull(i) || t.asBytes(i).isEmpty()) << where();
                continue;
            }
            switch (kind) {
                case kv::dbf::FieldKind::Integer:
                    EXPECT_EQ(t.asInteger(i), v.toLongLong()) << where();
                    break;
                case kv::dbf::FieldKind::Double:
                    // A decimal comma is turned into a point before parsing, so "2,25" is compared
                    // as 2.25.
                    EXPECT_DOUBLE_EQ(t.asFloat(i), QString(v).replace(u',', u'.').toDouble()) << where();
                    break;
                case kv::dbf::FieldKind::Date: {
                    double d = 0;
                    bool time = false;
                    // The text goes through the import's own date parser, and the time flag is not
                    // looked at because the field holds only a day.
                    ASSERT_TRUE(ParseDateValue(v, d, time)) << where();
                    EXPECT_EQ(t.asDate(i), kv::rt::DateTimeToQDate(d)) << where();
                    break;
                }
                case kv::dbf::FieldKind::BinaryMemo:
                    // Long text is stored as RTF, so the plain value has to be converted the same
                    // way before the bytes can match.
                    EXPECT_EQ(t.asBytes(i), PlainTextToRtf(v)) << where();
                    break;
                default:
                    // A field kind without a comparison above fails here at its first non-empty
                    // value instead of passing unseen. A new kind needs its own case.
                    ADD_FAILURE() << where() << ": unexpected field kind";
            }
        }
    }
}

struct AwkwardFile {
    // Also serves as the base name of the text file and of the table made from it.
    const char* name;
    QByteArray bytes;
    bool tab = false;
    // Where reading must stop: the line of the faulty record and the records kept before it.
    qint64 stopLine = 0;
    // Python reads a quoted value left open as a last row; the import refuses that row.
    bool unclosedQuote = false;
};

std::vector<AwkwardFile> awkwardFiles() {
    // Builds one quoted value of at least 1,048,576 bytes, full of separators, doubled quotes and
    // line breaks. The short record after it shows that the reader finds its place again.
    QByteArray big = "id,big\n1,\"";
    for (int i = 0; big.size() < (1 << 20); ++i) big += "word, \"\"quoted\"\" text\nline " + QByteArray::number(i) + ' ';
    big += "\"\n2,small\n";
    return {
        {"quoted_separators", "id,name,note\r\n1,\"Smith, John\",\"a,b,c\"\r\n2,plain,x\r\n"},
        {"embedded_breaks", "id,text\n1,\"line one\nline two\"\n2,\"cr\r\nlf\"\n3,\"lone\rcr\"\n"},
        {"doubled_quotes", "a,b\n\"say \"\"hi\"\"\",\"\"\"\"\n\"\",x\n"},
        {"utf8_bom", "\xEF\xBB\xBFname,city\r\n\xC3\x85sa,Malm\xC3\xB6\r\n\xE2\x82\xAC,\xF0\x9F\x98\x80\r\n"},
        {"cp1252", "name,city\r\nJos\xE9,Z\xFCrich\r\n\x80uro,caf\xE9\r\n"},
        {"cr_line_ends", "a,b\r1,x\r3,y\r"},
        {"mixed_ends_blank_lines", "a,b\n\n1,2\r\n\r\n3,4\r5,6"},
        {"text_after_quote", "a,b\n\"x\"y,z\n\" q\" ,w\n"},
        {"quote_inside_unquoted", "a,b\nsay \"hi\",2\n"},
        {"tab_separated", "name\tnote\nA\t\"quoted\ttab\"\nB\tplain, with comma\n", true},
        {"one_megabyte_field", big},
        {"header_only", "a,b,c\n"},
        {"typed_columns", "i,n,d,t\n1,1.5,2020-03-05,x\n-2,\"2,25\",2021-12-31,y\n,,,\n"},
        {"ragged_short_row", "a,b,c\n1,2,3\n4,5\n6,7,8\n", false, 3},
        {"ragged_long_row", "a,b\n1,2\n\n3,4,5\n", false, 4},
        {"unclosed_quote", "a,b\n1,2\n3,\"open\n4,5\n", false, 3, true},
    };
}

class DelimitedImportTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        // These settings live outside the fixture and may have been changed by an earlier test.
        KMisc::ResetVariables();
        kv::rt::ResetAnsiCodePage();
    }
};

TEST_F(DelimitedImportTest, AwkwardFilesMatchPythonsCsvModule) {
    const auto files = awkwardFiles();
    // The separator is an option of the whole import and an argument of the script, so comma and
    // tab files are handled in two groups.
    for (const bool tab : {false, true}) {
        QStringList paths;
        std::vector<const AwkwardFile*> cases;
        for (const auto& f : files) {
            if (f.tab != tab) continue;
            paths << writeFile(QString::fromLatin1(f.name) + (tab ? ".tab" : ".csv"), f.bytes);
            // The pointers lead into the vector above, which is const and outlives this group.
            cases.push_back(&f);
        }
        // One run of the script reads all files of the group and answers with a line for each, in
        // the order of the paths, so lines[k] belongs to cases[k].
        const auto lines = kvtest::RunFolderReferenceScript(QStringLiteral("platform/dataimport"),
                                                            QStringLiteral("csv_reference.py"),
                                                            QStringList{tab ? "tab" : "csv"} + paths);
        ASSERT_EQ(lines.size(), cases.size());
        for (size_t k = 0; k < cases.size(); ++k) {
            const AwkwardFile& f = *cases[k];
            // The line arrives split at tabs; joining it with tabs restores the JSON text.
            const QJsonObject peer = QJsonDocument::fromJson(lines[k].join(u'\t').toUtf8()).object();
            QJsonArray rows = peer.value("rows").toArray();
            // What the import must keep: the rows before the first faulty one.
            const qsizetype width = rows.at(0).toArray().size();
            // Python keeps rows of uneven width, but the import stops at the first one. For
            // ragged_short_row only the header and 1,2,3 remain; the well-formed row 6,7,8 after
            // the fault goes as well.
            for (qsizetype r = 1; r < rows.size(); ++r)
                if (rows.at(r).toArray().size() != width) {
                    while (rows.size() > r) rows.removeLast();
                    break;
                }
            // The width check does not catch this row: 3 and the open value make two fields, as
            // many as the header has.
            if (f.unclosedQuote) rows.removeLast();

            DelimitedImportOptions o;
            o.separator = tab ? '\t' : ',';
            const QString dbf = path(QString::fromLatin1(f.name) + ".dbf");
            const DelimitedImportResult r = ImportDelimitedFile(paths[int(k)], dbf, o);
            // A file that is faulty further down still counts as imported: ok is true, the table
            // holds the records before the fault, and error tells where reading stopped.
            ASSERT_TRUE(r.ok) << f.name << ": " << r.error.toStdString();
            EXPECT_EQ(r.stoppedAtLine, f.stopLine) << f.name;
            EXPECT_EQ(r.error.isEmpty(), f.stopLine == 0) << f.name;
            if (f.stopLine) {
                EXPECT_TRUE(r.error.startsWith(QStringLiteral("Line %1:").arg(f.stopLine))) << f.name;
            }
            expectTableHolds(dbf, rows, f.name);
        }
    }
}

TEST_F(DelimitedImportTest, LongTextBecomesADocumentVariableAndTheRestKeepItsWidth) {
    // With the default options 128 characters are too many for a text field. The last value takes
    // 5 bytes in UTF-8 but has 3 characters.
    const QString csv = writeFile("w.csv", "short,long,name\nab," + QByteArray(128, 'x') + ",\xC3\xA9t\xC3\xA9\n");
    const auto r = ImportDelimitedFile(csv, path("w.dbf"), {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.types[0].kind, ColumnKind::Text);
    EXPECT_EQ(r.types[0].width, 2);
    EXPECT_EQ(r.types[1].kind, ColumnKind::Document);
    EXPECT_EQ(r.types[2].width, 3);  // characters, not bytes

    // With 8-bit fields the limit is the format's 254 characters.
    DelimitedImportOptions o;
    // The same 128 characters now fit, so the column stays text and gets exactly that width.
    o.textLimit = 254;
    o.stringType = QStringLiteral("CHAR");
    const auto r2 = ImportDelimitedFile(csv, path("w2.dbf"), o);
    ASSERT_TRUE(r2.ok);
    EXPECT_EQ(r2.types[1].kind, ColumnKind::Text);
    EXPECT_EQ(r2.types[1].width, 128);
}

TEST_F(DelimitedImportTest, ColumnTypesAreGuessedFromAllValues) {
    struct Case {
        const char* what;
        std::vector<QByteArray> values;
        ColumnKind kind;
        // Width is compared only for text columns and decimals only for numbers; in the other rows
        // they are fillers.
        int width, decimals;
    };
    // One value can change the type of the whole column. In 1, 2.5 and 3,125 the longest fraction
    // sets 3 decimals; 4294967296 is 2 to the power of 32, too large for an integer field; "12"
    // beside a date leaves only text, 10 wide for the date. A column of empty values still gets
    // width 1.
    const Case cases[] = {
        {"integers", {"1", "-20", "+3", ""}, ColumnKind::Integer, 1, 0},
        {"a decimal anywhere makes numbers", {"1", "2.5", "3,125"}, ColumnKind::Number, 1, 3},
        {"a leading zero keeps codes", {"007", "12"}, ColumnKind::Text, 3, 0},
        {"beyond 32 bits", {"1", "4294967296"}, ColumnKind::Number, 1, 0},
        {"more digits than a double keeps", {"12345678901234567"}, ColumnKind::Text, 17, 0},
        {"one word among numbers", {"1", "2", "n/a"}, ColumnKind::Text, 3, 0},
        {"ISO dates", {"2020-03-05", "1999-12-31"}, ColumnKind::Date, 1, 0},
        {"dates with a time", {"2020-03-05 10:30", "2020-03-06"}, ColumnKind::DateTime, 1, 0},
        {"written dates", {"March 5, 2020", "5 April 2021"}, ColumnKind::Date, 1, 0},
        {"a sentence naming a date", {"met on March 5, 2020 at home"}, ColumnKind::Text, 28, 0},
        {"a number among dates", {"2020-03-05", "12"}, ColumnKind::Text, 10, 0},
        {"nothing but empty values", {"", ""}, ColumnKind::Text, 1, 0},
        {"a lone sign", {"-"}, ColumnKind::Text, 1, 0},
        {"an impossible day", {"2020-03-05", "2020-02-30"}, ColumnKind::Text, 10, 0},
        {"a trailing separator", {"1."}, ColumnKind::Text, 2, 0},
    };
    for (const Case& c : cases) {
        ColumnTyper typer(127);
        for (const QByteArray& v : c.values) typer.add(v, true);
        // The type is asked for after the last value, because a later value can still overturn
        // what the earlier ones suggested.
        const ColumnType t = typer.result();
        EXPECT_EQ(t.kind, c.kind) << c.what;
        if (c.kind == ColumnKind::Text) {
            EXPECT_EQ(t.width, c.width) << c.what;
        }
        if (c.kind == ColumnKind::Number) {
            EXPECT_EQ(t.decimals, c.decimals) << c.what;
        }
    }
}

TEST_F(DelimitedImportTest, VariableNamesAreValidAndUnique) {
    // Names have at most 10 characters, and case does not tell them apart. "% Réponses" becomes
    // PCT_REPONSES and is cut to PCT_REPONS. A repeated name gives up its end for a number:
    // A_VERY_LON, then A_VERY_LO2. The empty fifth title becomes VAR5, a leading digit is dropped,
    // and R3C_N0 gets a suffix because the case id field already has that name.
    const QStringList names = VariableNamesFromTitles(
        {"% Réponses", "age", "Age", "AGE", "", "2nd try", "R3C_N0", "a very long title", "A very long title!"});
    EXPECT_EQ(names, QStringList({"PCT_REPONS", "AGE", "AGE2", "AGE3", "VAR5", "ND_TRY", "R3C_N02", "A_VERY_LON",
                                  "A_VERY_LO2"}));
}

TEST_F(DelimitedImportTest, ReaderReportsTheLineWhereAQuoteStaysOpen) {
    const QByteArray data = "a,b\n\"x\ny\",1\n2,\"never\nclosed\n";
    DelimitedReader reader(data, ',');
    ASSERT_EQ(reader.next(), DelimitedReader::Status::Record);
    ASSERT_EQ(reader.next(), DelimitedReader::Status::Record);
    // A record is reported under the line where it begins, even if a quoted break carries it
    // further.
    EXPECT_EQ(reader.recordLine(), 2);
    // The quotes are gone, the line break inside them is kept.
    EXPECT_EQ(reader.fields()[0], QByteArrayView("x\ny"));
    EXPECT_EQ(reader.next(), DelimitedReader::Status::UnclosedQuote);
    // The reported line is that of the record with the open quote, not the end of the data where
    // the missing quote is noticed.
    EXPECT_EQ(reader.recordLine(), 4);
}

TEST_F(DelimitedImportTest, FilesThatGiveNoTableCreateNothing) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* error;
    };
    // The last case has 1 + 2030 = 2031 columns, one more than allowed.
    const Case cases[] = {
        {"empty", "", "holds no data"},
        {"blank lines only", "\r\n\n\r", "holds no data"},
        {"open quote in the header", "a,\"b\n", "Line 1: a quoted value is not closed"},
        {"too many columns", QByteArray("x") + QByteArray(",x").repeated(2030) + "\n", "Too many variables - maximum 2030"},
    };
    for (const Case& c : cases) {
        const QString file = writeFile("in.csv", c.bytes);
        const auto r = ImportDelimitedFile(file, path("out.dbf"), {});
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.error))) << c.what << ": " << r.error.toStdString();
        // Hidden entries are listed too, so a leftover temporary file or folder would show up
        // beside the input.
        EXPECT_EQ(QDir(path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"in.csv"})
            << c.what;
    }
}

TEST_F(DelimitedImportTest, ManyWideColumnsBecomeDocumentsUntilARecordFits) {
    // 300 columns of 127 characters need 76,200 bytes a record, beyond the format's 65,535.
    QByteArray header, row;
    for (int c = 0; c < 300; ++c) {
        header += (c ? "," : "") + QByteArray("C") + QByteArray::number(c);
        // Each column is filled with one letter to exactly 127 characters, so by its length alone
        // it could stay a text field.
        row += (c ? "," : "") + QByteArray(127, char('a' + c % 26));
    }
    const QString file = writeFile("wide.csv", header + "\n" + row + "\n");
    const auto r = ImportDelimitedFile(file, path("wide.dbf"), {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    int documents = 0;
    // Adds 1 for each column that became a document.
    for (const auto& t : r.types) documents += t.kind == ColumnKind::Document;
    // Some columns must give way, but not all of them. How many is left open, so the test does not
    // depend on the exact room a record needs.
    EXPECT_GT(documents, 0);
    EXPECT_LT(documents, 300);
}

TEST_F(DelimitedImportTest, TheLibraryCallTellsTheUserWhereReadingStopped) {
    // Stands in for the user interface and records the messages, errors and gauges that the checks
    // below read.
    ScriptedUi ui;
    const QString file = writeFile("r.csv", "a,b\n1,2\n3\n");
    const QString dbf = path("KVDProj.DBF");
    EXPECT_TRUE(hvData_ImportDataFile(file, QStringLiteral("csv"), dbf));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.startsWith(QStringLiteral("Line 3:"))) << ui.messages[0].message.toStdString();
    EXPECT_TRUE(QFile::exists(dbf));

    // Without any data the call fails with an error and leaves no table.
    EXPECT_FALSE(hvData_ImportDataFile(writeFile("e.csv", ""), QStringLiteral("csv"), path("e.dbf")));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_FALSE(QFile::exists(path("e.dbf")));
    EXPECT_FALSE(hvData_ImportDataFile(file, QStringLiteral("xls"), path("x.dbf")));
}

// A generated file of about 100 MB: Stop during the import leaves no table, no memo file and no
// temporary folder, and the gauge is closed.
TEST_F(DelimitedImportTest, StopDuringALargeImportLeavesNothingBehind) {
    const QString file = path("big.csv");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block = "id,value,name,note\n";
        QByteArray chunk;
        // The 20,000 rows are built once and written repeatedly, which is much faster than
        // formatting 100 MB row by row.
        for (int i = 0; i < 20000; ++i)
            chunk += QByteArray::number(i) + ',' + QByteArray::number(i * 0.25) + ",name " + QByteArray::number(i) +
                     ",\"a note, with a comma and \"\"quotes\"\"\"\n";
        // The header goes in once, ahead of the repeated rows. The ids start again at 0 with each
        // block, which does not matter here.
        f.write(block);
        while (f.size() < 100LL * 1024 * 1024) f.write(chunk);
    }
    ScriptedUi ui;
    // Asks for the stop only once the newest gauge speaks of importing, so the request arrives
    // while the import is at work and not before it has begun.
    ui.onProcessEvents = [&] {
        if (!ui.gauges.empty() && ui.gauges.back().message.startsWith(QStringLiteral("Importing")))
            KMisc::StopRequested = true;
    };
    // A stop gives the same false as a failure, but no error is shown, as the check of ui.errors
    // below confirms.
    EXPECT_FALSE(hvData_ImportDataFile(file, QStringLiteral("csv"), path("KVDProj.dbf")));
    // At least two gauge states are needed: the first shows the gauge with its Stop button, the
    // last one hides it.
    ASSERT_GE(ui.gauges.size(), 2u);
    EXPECT_TRUE(ui.gauges.front().visible);
    EXPECT_TRUE(ui.gauges.front().showStop);
    EXPECT_FALSE(ui.gauges.back().visible);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(QDir(path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"big.csv"});
    // The flag lives outside the test and is put back by hand.
    KMisc::StopRequested = false;
}

}  // namespace

}  // namespace delimited_import_test
