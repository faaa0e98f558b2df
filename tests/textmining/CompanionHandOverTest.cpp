// The companion hand-over files, read back by an independent table reader.

#include "textmining/CompanionHandOver.h"

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"

#include "../platform/dbf/DbfTestUtil.h"
#include "platform/dbf/DbfTable.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace textmining;

namespace {

// Records of the table as JSON objects, read by python3-dbfread.
QJsonArray readWithPeer(const QString& table) {
    // Prints one JSON array with an object per record. Field names go to upper case so that the
    // tests can look them up in one spelling, and names that begin with an underscore are dropped
    // so that they stay out of the comparison of keys. Dates become ISO text and raw bytes become
    // UTF-8 text, because json.dumps accepts neither.
    const QString script = QStringLiteral(
        "import sys, json, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], load=True, encoding='cp1252')\n"
        "def conv(v):\n"
        "    if isinstance(v, (bytes, bytearray)): return v.decode('utf-8', 'replace')\n"
        "    if hasattr(v, 'isoformat'): return v.isoformat()\n"
        "    return v\n"
        "print(json.dumps([{k.upper(): conv(v) for k, v in r.items() if not k.startswith('_')} for r in t.records]))\n");
    QString error;
    const QString out = kvtest::dbf::runPython(script, {table}, &error);
    // A failed run is recorded here without ending the test. Its output then parses to an empty
    // array, so callers assert the number of rows before they index them, and an empty result
    // passes as an empty table only if this check holds too.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).array();
}

// A missing file and an empty one both give an empty list. Lines are split at CR LF only, so a
// file written with bare LF comes back as a single line and fails the comparison. One empty piece
// after the closing line break is dropped; further blank lines stay visible.
QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Gives each test a temporary folder of its own, so the fixed KVDTemp file names of one test never
// meet those of another. A fatal failure in SetUp keeps the test body from running, so a missing
// dbfread is reported once and not as a series of wrong rows.
class CompanionHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kvtest::dbf::pythonHasModule(QStringLiteral("dbfread"))) << "python3-dbfread is not installed";
        // The closing slash matters: the tests append file names directly, and the expected
        // parameter texts contain the joined path.
        folder = dir.path() + u'/';
    }
    QTemporaryDir dir;
    QString folder;
};

}  // namespace

TEST(HandOverNumbering, DistinctNamesSortWithoutRegardToCaseKeepingTheFirstSpelling) {
    const QStringList numbered = NumberedNames({"Case #2", "Case #10", "health", "Health", "", "case #2"});
    // Numbers are one-based positions in this sorted list, with the empty name counted: "" is 1,
    // "Case #10" is 2, "Case #2" is 3 and "health" is 4. The order compares characters, not
    // numeric values, so 10 comes before 2. Zero is left over for a name that is absent.
    EXPECT_EQ(numbered, (QStringList{"", "Case #10", "Case #2", "health"}));
    EXPECT_EQ(NameNumber(numbered, "CASE #2"), 3);
    EXPECT_EQ(NameNumber(numbered, "absent"), 0);
    // The count in the heading includes the remaining text: two names and the extra entry 0 make
    // 3. The names keep 1 and 2 whether or not that entry is present.
    EXPECT_EQ(ValueLabelSection("CODE", {"A", "B"}, true),
              (QStringList{"CODE\t3", "0 = 'Remain'", "1 = 'A'", "2 = 'B'"}));
    EXPECT_EQ(ValueLabelSection("CODE", {}, false), QStringList{"CODE\t0"});
}

TEST(HandOverParameters, FollowTheChoiceOfText) {
    // The leading blank and the quotes belong to the result, so it can be put straight behind a
    // program name. The slash parts text variables from the others and is left out when there are
    // no others; the segment form below has its slash in either case, since CODE and CATEGORY
    // follow it.
    EXPECT_EQ(CaseTableParameters("/t/KVDPROJ.DBF", {"TEXT", "NOTES"}, {}), " \"/t/KVDPROJ.DBF\" TEXT NOTES");
    EXPECT_EQ(CaseTableParameters("/t/KVDPROJ.DBF", {"TEXT"}, {"AGE", "SEX"}), " \"/t/KVDPROJ.DBF\" TEXT / AGE SEX");
    EXPECT_EQ(SegmentTableParameters("/t/KVDTemp.DBF", {"AGE"}), " \"/t/KVDTemp.DBF\" SEGMENT / CODE CATEGORY AGE");
    EXPECT_EQ(SegmentTableParameters("/t/KVDTemp.DBF", {}), " \"/t/KVDTemp.DBF\" SEGMENT / CODE CATEGORY ");
}

TEST(HandOverChoices, CheckListTextsAndTheLoggedAnalysisRoundTrip) {
    EXPECT_EQ(CheckListText({}, u' '), "[]");
    EXPECT_EQ(CheckListText({"A", "B"}, u';'), "[A;B]");
    EXPECT_EQ(CheckListItems("[A B]", u' '), (QStringList{"A", "B"}));
    EXPECT_TRUE(CheckListItems("[]", u' ').isEmpty());
    const QString related = AnalysisLogText({"TEXT", "NOTES"}, true, {"AGE"});
    EXPECT_EQ(related, "<B>Variables:</B> [TEXT NOTES]\r\n<B>Text to analyze:</B> All text \r\n"
                       "<B>In relation with:</B> [AGE]");
    const AnalysisChoice c = ReadAnalysisLog(related);
    EXPECT_EQ(c.textVariables, (QStringList{"TEXT", "NOTES"}));
    EXPECT_TRUE(c.withVariables);
    EXPECT_EQ(c.otherVariables, QStringList{"AGE"});
    // AGE is passed but the flag is false, so the log must not mention it; reading the log back
    // therefore yields no other variables.
    const AnalysisChoice nothing = ReadAnalysisLog(AnalysisLogText({"TEXT"}, false, {"AGE"}));
    EXPECT_FALSE(nothing.withVariables);
    EXPECT_TRUE(nothing.otherVariables.isEmpty());
    const AnalysisChoice garbage = ReadAnalysisLog("no such text");
    EXPECT_TRUE(garbage.textVariables.isEmpty());
    EXPECT_FALSE(garbage.withVariables);
    // The command log's Repeat hands the lines over without their bold marks.
    QString plain = related;
    // Only the bold marks go; the headings, brackets and line breaks remain, and the reader has to
    // find the lists by these alone.
    plain.remove(QStringLiteral("<B>")).remove(QStringLiteral("</B>"));
    const AnalysisChoice repeated = ReadAnalysisLog(plain);
    EXPECT_EQ(repeated.textVariables, c.textVariables);
    EXPECT_TRUE(repeated.withVariables);
    EXPECT_EQ(repeated.otherVariables, c.otherVariables);
}

TEST(HandOverCompanions, VersionBoundsAskForUpdatesOnlyWhereTheyAreKnownToBeOld) {
    // The text mining program is asked to update from 70.0 up to but not including 71.03, while
    // 69.9 is outside that range. The statistics program is asked to update at 27.98 but not at
    // 28.0. Both leave 0 alone.
    struct Case { double version; bool textMining; bool statistics; };
    // 0 is a program file without version information, not an old program.
    const Case cases[] = {{0, false, false},      {69.9, false, false},  {70.0, true, false},
                          {70.02, true, false},   {71.02, true, false},  {71.03, false, false},
                          {27.98, false, true},   {28.0, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(TextMiningNeedsUpdate(c.version), c.textMining) << c.version;
        EXPECT_EQ(StatisticsNeedsUpdate(c.version), c.statistics) << c.version;
    }
}

TEST(HandOverGrid, ColumnsKeptDroppedAndNamed) {
    HandOverGrid grid;
    // The first row holds the headings. "Same" falls away because every data row has x, "Gone"
    // because its width is 0, and "Hidden" because of its flag, which leaves three of the six
    // columns.
    grid.cells = {{"Text", "Case", "Code", "Same", "Gone", "Hidden"},
                  {"one", "Male", "A", "x", "1", "p"},
                  {"two", "male", "B", "x", "2", "q"},
                  {"three", " Male", "", "x", "3", "r"}};
    grid.widths = {64, 64, 64, 64, 0, 64};
    grid.hidden = {false, false, false, false, false, true};
    const QList<HandOverColumn> columns = GridHandOverColumns(grid, 0, 0);
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns.at(0).name, "TEXT");
    EXPECT_TRUE(columns.at(0).text);
    // Male and male are one value with the first spelling; " Male" is a value of its own.
    EXPECT_EQ(columns.at(1).values, (QStringList{" Male", "Male"}));
    // An empty cell is a value like any other.
    EXPECT_EQ(columns.at(2).values, (QStringList{"", "A", "B"}));
    EXPECT_EQ(GridHandOverParameters("/w/KVDTemp.dbf", columns), " \"/w/KVDTemp.dbf\" TEXT / CASE CODE ");
    // Labels are written without outer blanks, so " Male" and "Male" read alike here, yet they
    // keep the separate numbers 1 and 2 that the table stores.
    EXPECT_EQ(GridValueLabels(columns), (QStringList{"CASE\t2", "1 = 'Male'", "2 = 'Male'", "CODE\t3", "1 = ''",
                                                     "2 = 'A'", "3 = 'B'"}));
    // A hidden or zero-width column is never handed over, even as a text column.
    const QList<HandOverColumn> shown = GridHandOverColumns(grid, 4, 5);
    // Columns 4 and 5 are asked for as text but cannot be shown, so the three remaining ones are
    // all handed over as variables, including "Text".
    ASSERT_EQ(shown.size(), 3);
    for (const HandOverColumn& c : shown) EXPECT_FALSE(c.text || c.column >= 4) << c.column;
    // With no variable column left, the parameters end with "/ ".
    grid.cells = {{"Text", "Case"}, {"only row", "x"}};
    // Empty lists of widths and flags hide nothing. With a single data row, "Case" has just one
    // value and is dropped, whereas the text column stays although it too has one value.
    grid.widths = {};
    grid.hidden = {};
    EXPECT_EQ(GridHandOverParameters("/w/t.dbf", GridHandOverColumns(grid, 0, 0)), " \"/w/t.dbf\" TEXT / ");
}

TEST_F(CompanionHandOverTest, GridTableReadsBackWithItsLabelsAndOptions) {
    HandOverGrid grid;
    grid.cells = {{"Segment", "Case", "% Hits"}, {"alpha beta", "Case #2", "10"}, {"gamma", "Case #10", "20"}};
    // An options file of an earlier run is kept and reused.
    {
        QFile old(folder + "KVDTemp.LPJ");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("[OPTIONS]\r\nDescription=Old\r\n");
    }
    const HandOverResult r = WriteGridHandOver(grid, 0, 0, folder, 2);
    ASSERT_TRUE(r.tableWritten) << r.error.toStdString();
    EXPECT_EQ(r.records, 2);
    // "% Hits" cannot be a field name as it stands: the percent sign turns into PCT and the blank
    // into an underscore.
    EXPECT_EQ(r.parameters, " \"" + folder + "KVDTemp.dbf\" SEGMENT / CASE PCT_HITS ");
    const QJsonArray rows = readWithPeer(r.tablePath);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toObject().value("SEGMENT").toString(), "alpha beta");
    EXPECT_EQ(rows.at(0).toObject().value("CASE").toInt(), 2);  // Case #10 sorts first
    EXPECT_EQ(rows.at(1).toObject().value("CASE").toInt(), 1);
    // Variable columns store the number of the value, not the value: the cell "20" is second after
    // "10", so the field holds 2 and the label file leads back to "20".
    EXPECT_EQ(rows.at(1).toObject().value("PCT_HITS").toInt(), 2);
    EXPECT_EQ(readLines(folder + "KVDTemp.VLB"),
              (QStringList{"CASE\t2", "1 = 'Case #10'", "2 = 'Case #2'", "PCT_HITS\t2", "1 = '10'", "2 = '20'"}));
    QSettings ini(folder + "KVDTemp.LPJ", QSettings::IniFormat);
    EXPECT_EQ(ini.value("OPTIONS/Description").toString(), "Old");
    EXPECT_EQ(ini.value("KVD/Screen").toInt(), 2);
    EXPECT_EQ(ini.value("Options/From Numbrix").toString(), "false");

    DeleteHandOverFiles(folder, false);
    // With false as the second argument the options file goes too, even though it was there before
    // the hand-over.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << QDir(folder).entryList(QDir::Files).join(',').toStdString();
}

TEST_F(CompanionHandOverTest, GridWithoutColumnsStillWritesTheOptions) {
    HandOverGrid grid;
    grid.cells = {{"Same"}, {"x"}, {"x"}};
    // The position -1 names no text column, and "Same" is dropped for its single value, so no
    // column is left to build a table from. The result still carries the table path, which is why
    // its absence on disk can be checked.
    const HandOverResult r = WriteGridHandOver(grid, -1, -1, folder, 1);
    EXPECT_FALSE(r.tableWritten);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(QFile::exists(r.tablePath));
    EXPECT_FALSE(QFile::exists(folder + "KVDTemp.VLB"));
    EXPECT_EQ(QSettings(folder + "KVDTemp.LPJ", QSettings::IniFormat).value("KVD/Screen").toInt(), 1);
}

TEST_F(CompanionHandOverTest, SegmentTableNumbersCasesCategoriesAndRemainingText) {
    SegmentHandOver h;
    h.codes = {"Fear", "Joy", "Fear"};             // equal code names under two categories
    h.categoryNames = {"Emotions", "other", "emotions", "Body"};
    // A record refers to its text variable by one-based position in this list, so 2 means NOTES.
    h.textVariables = {"TEXT", "NOTES"};
    h.remainingText = true;
    // A variable of kind Other gets no field in the table, but its labels are still written, as
    // NAME shows at both places below. SMOKER and BORN bring no labels and so get no section.
    h.copied = {{"AGE", CopiedKind::Integer, {"1 = 'young'"}},
                {"SMOKER", CopiedKind::Logical, {}},
                {"BORN", CopiedKind::Date, {}},
                {"NAME", CopiedKind::Other, {"1 = 'x'"}}};
    // The tab must come back as a blank and the closing control character must not come back at
    // all. The last record has code 0 and no category, which marks remaining text.
    h.records = {{1, "Emotions", "Case #2", 1, QStringLiteral("I was\tafraid\x01"), {"42", "T", "1980-05-04", "Ann"}},
                 {3, "Body", "Case #10", 2, "heart", {"", "F", "", ""}},
                 {0, "", "case #2", 1, "rest of it", {"7", "", "nonsense", ""}}};
    const HandOverResult r = WriteSegmentHandOver(h, folder, 1);
    ASSERT_TRUE(r.tableWritten) << r.error.toStdString();
    EXPECT_EQ(r.records, 3);
    const QJsonArray rows = readWithPeer(r.tablePath);
    ASSERT_EQ(rows.size(), 3);
    const QJsonObject first = rows.at(0).toObject();
    // QJsonObject returns its keys sorted, so this checks which fields exist and not their order
    // in the table.
    EXPECT_EQ(first.keys(), (QStringList{"AGE", "BORN", "CASE", "CATEGORY", "CODE", "SEGMENT", "SMOKER", "TEXTVAR"}));
    EXPECT_EQ(first.value("CATEGORY").toInt(), 2);  // Body, Emotions, other: equal names share one number
    EXPECT_EQ(first.value("CODE").toInt(), 1);
    EXPECT_EQ(first.value("CASE").toInt(), 2);      // Case #10 is 1, Case #2 is 2
    EXPECT_EQ(first.value("SEGMENT").toString(), "I was afraid");
    EXPECT_EQ(first.value("AGE").toInt(), 42);
    EXPECT_TRUE(first.value("SMOKER").toBool());
    EXPECT_EQ(first.value("BORN").toString(), "1980-05-04");
    const QJsonObject second = rows.at(1).toObject();
    EXPECT_EQ(second.value("CATEGORY").toInt(), 1);
    // Codes keep their position in the list and are not merged by name: the second "Fear" stays 3,
    // while equal category names are merged.
    EXPECT_EQ(second.value("CODE").toInt(), 3);
    EXPECT_EQ(second.value("CASE").toInt(), 1);
    {
        // The peer reader does not read null flags of integer fields: our own layer does.
        kv::dbf::DbfTable table;
        table.open(r.tablePath, kv::dbf::OpenMode::ReadOnly);
        table.first();
        table.next();
        // The second record has an empty AGE. It must be stored as null, since a plain 0 would
        // look like a real age.
        EXPECT_TRUE(table.isNull(table.fieldNo("AGE")));
        table.close();
    }
    const QJsonObject rest = rows.at(2).toObject();
    EXPECT_EQ(rest.value("CODE").toInt(), 0);
    EXPECT_EQ(rest.value("CATEGORY").toInt(), 0);
    EXPECT_EQ(rest.value("CASE").toInt(), 2);       // same description in another case: same number
    EXPECT_TRUE(rest.value("BORN").isNull());       // a value that is no date stays empty
    // Fixed sections come first, then those of the copied variables that have labels. CATEGORY
    // counts 4 because "Emotions" and "emotions" are one of three names and Remain is added; CASE
    // and TEXTVAR have no Remain entry.
    EXPECT_EQ(readLines(folder + "KVDTemp.VLB"),
              (QStringList{"CATEGORY\t4", "0 = 'Remain'", "1 = 'Body'", "2 = 'Emotions'", "3 = 'other'", "CODE\t4",
                           "0 = 'Remain'", "1 = 'Fear'", "2 = 'Joy'", "3 = 'Fear'", "CASE\t2", "1 = 'Case #10'",
                           "2 = 'Case #2'", "TEXTVAR\t2", "1 = 'TEXT'", "2 = 'NOTES'", "AGE\t1", "1 = 'young'",
                           "NAME\t1", "1 = 'x'"}));
}

TEST_F(CompanionHandOverTest, SegmentTableWithoutRecordsReportsNothingToHandOver) {
    SegmentHandOver h;
    h.codes = {"A"};
    const HandOverResult r = WriteSegmentHandOver(h, folder, 1);
    EXPECT_EQ(r.records, 0);
    // The table must still be a readable file with no rows, because the reader reports an error
    // for one it cannot load.
    EXPECT_TRUE(readWithPeer(r.tablePath).isEmpty());
}

TEST_F(CompanionHandOverTest, CompanionIsOfferedOnlyWhenItsProgramCanRun) {
    const QString script = folder + "companion.sh";
    const QString settings = KMisc::Inifilename;
    // The settings file name is shared by the whole program, so the option is written to a file in
    // the temporary folder and not to the settings in use.
    KMisc::Inifilename = folder + "settings.ini";
    KMisc::SetProgramOption("COMPANIONS", "Numbrix", script);
    EXPECT_TRUE(CompanionProgram(Companion::Statistics).isEmpty());  // named but absent
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    EXPECT_TRUE(CompanionProgram(Companion::Statistics).isEmpty());  // present but not executable
    // Adds the owner's right to run the file and keeps the others. Of the conditions tried here,
    // this is the last one missing.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    EXPECT_EQ(CompanionProgram(Companion::Statistics), QFileInfo(script).absoluteFilePath());
    KMisc::Inifilename = settings;
}
