/*
 * Checks the way from coded cases to files on disk: counting into a grid, writing the grid as
 * delimited text, and describing that text in a connection or data source file. Cases held in
 * memory feed the counting tests, while the file tests start from small grids or byte strings
 * written to a temporary folder. The text scanner is tested by itself because the field types in a
 * data source rest on the same kind of findings. Results are read back with independent parsers
 * where possible, so python3 must be on the path; the xmllint test skips itself when that tool
 * cannot be started.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>
#include <functional>

#include "exchange/TableauExport.h"
#include "exchange/hvTableau.h"
#include "exchange/hvTextStream.h"
#include "platform/office/OfficePackage.h"
#include "support/TempDir.h"

namespace tableau_export_test {

using namespace TableauExport;
using CodeFreq::CaseDocument;

namespace {

// Builds a coding's full text, for example "Fear:45000&Ann%K1". The key keeps two codings of the
// same code apart, which the frequency counts and the pixel map rely on.
QString coding(const QString& code, int key) { return code + QStringLiteral(":45000&Ann%K") + QString::number(key); }

// Cases held in memory: each a few variables and its documents.
class MemorySource : public CodeFreq::CrosstabSource {
public:
    // What is left out of either hash reads as an empty text or a default document, so a case
    // lists just what it has.
    struct Case {
        QHash<QString, QString> vars;
        QHash<QString, CaseDocument> docs;
    };
    QVector<Case> cases;
    // Index of the case being visited, and -1 outside a walk. value() and document() index the
    // cases with it unchecked, so they may be called only from within a visit.
    int current = -1;
    // Takes one entry per document() call, in call order, holding the wordMeasure flag that was
    // passed.
    QVector<bool> wordRequests;

    // Passes a number counted from 1, the index counted from 0 and the number of cases; a visit
    // that returns false ends the walk. The loop runs on the member itself, so that value() and
    // document() called from the visit see the same case.
    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        for (current = 0; current < cases.size(); ++current)
            if (!visit(quint32(current + 1), current, int(cases.size()))) break;
        current = -1;
    }
    // Returns false for an empty text, so a variable that is missing and one that is blank look
    // the same to the caller.
    bool value(const QString& variable, QString& text) override {
        text = cases[current].vars.value(variable);
        return !text.isEmpty();
    }
    QString caseDesc() override { return {}; }
    CaseDocument document(const QString& variable, bool wordMeasure) override {
        wordRequests << wordMeasure;
        return cases[current].docs.value(variable);
    }
};

// The covered words are keyed by the code in lower case, unlike the codings, which keep the code's
// own spelling.
CaseDocument textDoc(const QStringList& codings, double words = 0, const QHash<QString, double>& covered = {}) {
    CaseDocument d;
    d.codings = codings;
    d.total = words;
    d.coveredWords = covered;
    return d;
}

// Two cases, two documents each: Alice has Fear twice and Joy in TEXT, Hope in NOTES; Bruno has
// Joy in NOTES only.
MemorySource study() {
    MemorySource s;
    MemorySource::Case alice;
    alice.vars.insert(QStringLiteral("NAME"), QStringLiteral("Alice"));
    alice.docs.insert(QStringLiteral("TEXT"),
                      textDoc({coding("Fear", 1), coding("Fear", 2), coding("Joy", 3)}, 40,
                              {{QStringLiteral("fear"), 6}, {QStringLiteral("joy"), 2}}));
    // Fear is coded here as well, so Alice has it three times over both documents, with 6 + 4 = 10
    // covered words.
    alice.docs.insert(QStringLiteral("NOTES"), textDoc({coding("Hope", 4), coding("Fear", 5)}, 10,
                                                       {{QStringLiteral("hope"), 5}, {QStringLiteral("fear"), 4}}));
    MemorySource::Case bruno;
    bruno.vars.insert(QStringLiteral("NAME"), QStringLiteral("Bruno"));
    // Bruno has no TEXT document at all, so his word total is the 20 words of NOTES.
    bruno.docs.insert(QStringLiteral("NOTES"), textDoc({coding("Joy", 6)}, 20, {{QStringLiteral("joy"), 3}}));
    s.cases = {alice, bruno};
    return s;
}

Options options(int type) {
    Options o;
    o.Type = type;
    // The order of this list is the order of the code columns, and so of the expected values in
    // the tests below.
    o.codes = {QStringLiteral("Fear"), QStringLiteral("Joy"), QStringLiteral("Hope")};
    o.docVars = {QStringLiteral("TEXT"), QStringLiteral("NOTES")};
    o.additionalVars = {QStringLiteral("NAME")};
    return o;
}

// Runs a script with its arguments from sys.argv[1] on and returns standard output followed by
// standard error, so a traceback ends up in the failure message. If the process does not finish,
// or does not start, exitCode is left untouched; callers therefore set it to -1 first.
QString runPython(const QString& script, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000)) return QStringLiteral("<timeout>");
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

}  // namespace

// Every count type over the same two cases: the per-code columns and the variable column.
TEST(TableauTable, EachCountTypeGivesItsValues) {
    struct Row {
        int type;
        // The cells after CASE# and NAME, in the order Fear, Joy, Hope.
        QStringList alice, bruno;
        bool words;
    };
    // Fear in Alice's row shows the difference between the types: 1 for being there, 3 for its
    // codings (two in TEXT, one in NOTES), 10 for its words. Bruno's Joy is 3 of 20 words, 15
    // percent, because the document he lacks adds nothing to the total.
    const Row rows[] = {
        {etOccurrence, {"1", "1", "1"}, {"0", "1", "0"}, false},
        {etFrequency, {"3", "1", "1"}, {"0", "1", "0"}, false},
        // Words: a code's words in both documents add up.
        {etWordCount, {"10", "2", "5"}, {"0", "3", "0"}, true},
        // The share of the words of all the case's chosen documents: 10 / 50, 2 / 50, 5 / 50.
        {etPercentWords, {"20", "4", "10"}, {"0", "15", "0"}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // A fresh source for each type, so that the first word request belongs to this run.
        MemorySource s = study();
        // The callback supplies the NAME column and reads the case through s.current, which works
        // because BuildTable calls it during the walk.
        const QVector<QStringList> grid =
            BuildTable(options(r.type), s, [&](const QString& v) { return s.cases[s.current].vars.value(v); });
        // One header row and two cases; the assertion stops the test before a shorter grid is
        // indexed.
        ASSERT_EQ(grid.size(), 3);
        EXPECT_EQ(grid[0], (QStringList{"CASE#", "NAME", "Fear", "Joy", "Hope"}));
        EXPECT_EQ(grid[1], QStringList({"1", "Alice"}) + r.alice);
        EXPECT_EQ(grid[2], QStringList({"2", "Bruno"}) + r.bruno);
        ASSERT_FALSE(s.wordRequests.isEmpty());
        EXPECT_EQ(s.wordRequests.first(), r.words) << "documents are parsed for words only when needed";
    }
}

TEST(TableauTable, MultinomialLayoutListsThePresentCodes) {
    Options o = options(etOccurrence);
    o.Multinomial = true;
    o.NbVariables = 2;
    o.Prefix = QStringLiteral("C");
    o.additionalVars.clear();
    // The list says "joy" where the study's codings say "Joy": the two must match regardless of
    // case, and the table shows the spelling of this list.
    o.codes = {QStringLiteral("joy"), QStringLiteral("Fear"), QStringLiteral("Hope")};
    MemorySource s = study();
    // A case with neither variables nor documents must still get its row.
    MemorySource::Case none;
    s.cases << none;
    // Values all 1: name order, letter case counting ("Fear" < "Hope" < "joy"); a third code
    // is dropped, a case without codes leaves the columns empty.
    QVector<QStringList> grid = BuildTable(o, s, {});
    ASSERT_EQ(grid.size(), 4);
    EXPECT_EQ(grid[0], (QStringList{"CASE#", "C1", "C2"}));
    EXPECT_EQ(grid[1], (QStringList{"1", "Fear", "Hope"}));
    EXPECT_EQ(grid[2], (QStringList{"2", "joy", ""}));
    EXPECT_EQ(grid[3], (QStringList{"3", "", ""}));

    // Ordered by word count: Alice's Fear (10) before Hope (5) before joy (2).
    o.SortBy = sbWordCount;
    o.NbVariables = 3;
    // A new source again, so that its first request tells what sorting by words asks for.
    MemorySource s2 = study();
    grid = BuildTable(o, s2, {});
    // The type is still occurrence, which needs no words by itself; the sort order alone makes the
    // documents be parsed for them.
    EXPECT_TRUE(s2.wordRequests.first());
    EXPECT_EQ(grid[1], (QStringList{"1", "Fear", "Hope", "joy"}));

    // The box counts only with "Code occurrence".
    o.Type = etFrequency;
    EXPECT_FALSE(MultinomialInForce(o));
    // With the multinomial layout out of force the columns are the codes in list order, unsorted,
    // and both Prefix and NbVariables have no effect.
    EXPECT_EQ(Headers(o), (QStringList{"CASE#", "joy", "Fear", "Hope"}));
}

TEST(TableauTable, EmptyPrefixIsRefusedOnlyWhereItNamesColumns) {
    EXPECT_FALSE(CanRun(etOccurrence, true, QString()));
    EXPECT_TRUE(CanRun(etOccurrence, true, QStringLiteral("CODE")));
    // Without the box the columns carry the codes' names, so no prefix is needed.
    EXPECT_TRUE(CanRun(etOccurrence, false, QString()));
    // The box is greyed for the other types: its prefix names nothing there.
    EXPECT_TRUE(CanRun(etFrequency, true, QString()));
}

TEST(TableauTable, ImageAreasCountInPixels) {
    Options o = options(etPercentWords);
    o.docVars = {QStringLiteral("PHOTO")};
    o.additionalVars.clear();
    MemorySource s;
    MemorySource::Case c;
    CaseDocument photo;
    photo.isImage = true;
    photo.total = 2.0;  // 2000 pixels
    photo.codings = {coding("Fear", 1)};
    // The key is the whole coding text, so it has to equal the entry in codings. The share is 0.5
    // / 2.0, which gives the 25 expected below.
    photo.codingPixels.insert(coding("Fear", 1), 0.5);
    c.docs.insert(QStringLiteral("PHOTO"), photo);
    s.cases = {c};
    const QVector<QStringList> grid = BuildTable(o, s, {});
    EXPECT_EQ(grid[1], (QStringList{"1", "25", "0", "0"}));
}

// A picture's area text read into the document the export counts: its size, its codings as the
// filter leaves them, and the pixels of every coding.
TEST(TableauTable, ImageAreasAreReadFromTheAreaText) {
    // The header line holds a key, the width and the height, separated by TABs: 200 x 100 is 20000
    // pixels, kept as 20.0 thousands. Both rectangles measure 100 x 100 and so give 10.0 each; the
    // part where they overlap counts for both.
    const QString areas = QStringLiteral("KEY\t200\t100\r\n[0,0,100,100] Fear:1&u%k1\r\n[50,50,150,150] Joy:1&u%k2\r\n");
    // A filter edits the list of codings in place; here it removes those that begin with "Joy".
    const auto dropJoy = [](QStringList& names) { names.removeIf([](const QString& n) { return n.startsWith("Joy"); }); };
    struct Case {
        const char* name;
        bool isImage;
        QString areaText;
        std::function<void(QStringList&)> filter;
        double total;
        QStringList codings;
        // The filter does not reduce this number: with Joy dropped from the codings its pixels are
        // still recorded, hence 2.
        int pixelEntries;
    };
    const std::vector<Case> cases = {
        {"every area counted", true, areas, {}, 20.0, {"Fear:1&u%k1", "Joy:1&u%k2"}, 2},
        {"the filter leaves a coding out", true, areas, dropJoy, 20.0, {"Fear:1&u%k1"}, 2},
        {"a picture without areas stays as it was", true, QString(), {}, 7.0, {"Kept"}, 0},
        {"a text document stays as it was", false, areas, {}, 7.0, {"Kept"}, 0},
        {"a broken header line has no size", true, QStringLiteral("KEY\tbroken\r\n[0,0,10,10] Fear:1&u%k1"), {}, 0.0,
         {"Fear:1&u%k1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDocument in;
        in.isImage = c.isImage;
        // The total of 7.0 and the coding "Kept" are markers: they survive when the document is
        // returned untouched and are replaced when the areas are read.
        in.total = 7.0;
        in.codings = {QStringLiteral("Kept")};
        // An empty filter means that nothing is left out; calling an empty std::function would
        // throw, so WithImageAreas has to test for it.
        const CaseDocument out = WithImageAreas(in, c.areaText, c.filter);
        EXPECT_EQ(out.isImage, c.isImage);
        EXPECT_DOUBLE_EQ(out.total, c.total);
        EXPECT_EQ(out.codings, c.codings);
        EXPECT_EQ(out.codingPixels.size(), c.pixelEntries);
    }
    const CaseDocument both = WithImageAreas([] { CaseDocument d; d.isImage = true; return d; }(), areas, {});
    EXPECT_DOUBLE_EQ(both.codingPixels.value(QStringLiteral("Fear:1&u%k1")), 10.0);
    EXPECT_DOUBLE_EQ(both.codingPixels.value(QStringLiteral("Joy:1&u%k2")), 10.0);
}

TEST(TableauFiles, PbidsNamesTheCsvWithBackslashesDoubled) {
    const QByteArray text = CreatePBIDS(QStringLiteral("C:\\Data\\cases.csv"));
    // In the file each backslash of the path stands twice, as JSON demands; the C++ literal
    // doubles them once more.
    EXPECT_TRUE(text.contains("\"path\": \"C:\\\\Data\\\\cases.csv\"\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("\"version\": \"0.1\"\r\n")) << text.constData();
    EXPECT_TRUE(text.startsWith("{\r\n")) << text.constData();
    EXPECT_TRUE(text.endsWith("}\r\n")) << text.constData();
    // Visits each line feed and looks at the byte before it, so a lone LF anywhere fails. The
    // opening brace checked above keeps i - 1 from falling below 0.
    for (qsizetype i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) EXPECT_EQ(text.at(i - 1), '\r');
    // A quote in a file name keeps the description valid JSON.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(CreatePBIDS(QStringLiteral("/home/a \"b\"/t.csv")), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const QJsonObject details = doc.object()["connections"].toArray()[0].toObject()["details"].toObject();
    EXPECT_EQ(details["protocol"].toString(), QStringLiteral("file"));
    EXPECT_EQ(details["address"].toObject()["path"].toString(), QStringLiteral("/home/a \"b\"/t.csv"));
}

// Gives the tests below a temporary folder, with path(), writeFile() and readFile() working inside
// it.
class TableauFileTest : public kvtest::TempDirTest {};

TEST_F(TableauFileTest, CsvReadsBackWithPythonsCsvModule) {
    // One row for each reason to quote a field: the delimiter, a quote and a line break. The last
    // row also has a letter outside ASCII.
    const QVector<QStringList> grid{{"CASE#", "NAME", "Fear"},
                                    {"1", "Smith, Alice", "1.5"},
                                    {"2", "say \"hi\"", "0"},
                                    {"3", "two\nlines", "é"}};
    const QString file = writeFile(QStringLiteral("t.csv"), CsvText(grid));
    int rc = -1;
    // Opening with newline='' leaves line ends to the csv module, which the field with a line
    // break needs. json.dumps escapes what is not ASCII, so the result does not depend on the
    // console's encoding.
    const QString out = runPython(QStringLiteral("import csv,sys,json\n"
                                                 "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', "
                                                 "encoding='utf-8')))))"),
                                  {file}, &rc);
    ASSERT_EQ(rc, 0) << out.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(rows.size(), grid.size()) << out.toStdString();
    for (int r = 0; r < grid.size(); ++r)
        for (int c = 0; c < grid[r].size(); ++c) EXPECT_EQ(rows[r].toArray()[c].toString(), grid[r][c]);
}

TEST_F(TableauFileTest, TextStreamTypesColumns) {
    struct Row {
        QByteArray data;
        QString types;
    };
    // The first line of the data names the columns and has no say in their types. One odd value
    // settles a column: 1.5 after 12 makes it F, abc makes it S.
    const Row rows[] = {
        {"A\n12\n13\n", "I"},
        {"A\n12\n1.5\n", "F"},
        {"A\n12\nabc\n", "S"},
        {"A\n12\n1234567890\n", "S"},  // an integer of 10 digits
        {"A\n\n\n7\n", "I"},           // empty lines are skipped
        {"A\tB\n\t5\n\t\n", "U,I"},    // a column whose values are all empty stays unknown
        {"A\tB\n\"x\ty\"\t\"a \"\"q\"\"\"\n", "S,S"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.data.constData());
        ThvTextStream s;
        s.FileName = writeFile(QStringLiteral("d.tab"), r.data);
        // Set explicitly, so that 1.5 counts as a number whatever the default separator is.
        s.Format.DecimalSeparator = u'.';
        ASSERT_TRUE(s.Analyse()) << s.Error().toStdString();
        QStringList types;
        // The result lists the columns separated by 0x1D, and within a column the type, the
        // longest length and the name, each followed by 0x1E. Section 0 is therefore the type.
        for (const QString& e : s.AnalysisResult().split(QChar(0x1D))) types << e.section(QChar(0x1E), 0, 0);
        EXPECT_EQ(types.join(u','), r.types);
    }
    // A column empty at first and numeric later is a string column.
    ThvTextStream late;
    late.FileName = writeFile(QStringLiteral("l.tab"), "A\tB\n1\t\n2\t5\n");
    ASSERT_TRUE(late.Analyse());
    EXPECT_EQ(late.AnalysisResult().section(QChar(0x1D), 1, 1).section(QChar(0x1E), 0, 0), QStringLiteral("S"));
    // The header line is not counted as a record.
    EXPECT_EQ(late.NumberOfRecords(), 2);
    // The quoted field keeps its TAB and its doubled quote: 3 bytes, 5 bytes.
    ThvTextStream quoted;
    quoted.FileName = writeFile(QStringLiteral("q.tab"), "A\tB\n\"x\ty\"\t\"a \"\"q\"\"\"\n");
    ASSERT_TRUE(quoted.Analyse());
    // The literal is cut after each \x1e because a hex escape takes in all hex digits that follow;
    // "\x1e3" would be read as one character.
    EXPECT_EQ(quoted.AnalysisResult(), QStringLiteral("S\x1e" "3\x1e" "A\x1e\x1dS\x1e" "5\x1e" "B\x1e"));
    EXPECT_TRUE(quoted.IsASCII());
    EXPECT_FALSE(quoted.IsUTF8());

    ThvTextStream bom;
    bom.FileName = writeFile(QStringLiteral("b.tab"), "\xEF\xBB\xBFN\nx\n");
    ASSERT_TRUE(bom.Analyse());
    EXPECT_TRUE(bom.HasBOM());
    EXPECT_TRUE(bom.IsUTF8());
    // The byte order mark must not become part of the first column's name.
    EXPECT_EQ(bom.AnalysisResult().section(QChar(0x1E), 2, 2), QStringLiteral("N"));

    ThvTextStream empty;
    empty.FileName = writeFile(QStringLiteral("e.tab"), "");
    // An empty file and a missing one both fail, but with messages of their own.
    EXPECT_FALSE(empty.Analyse());
    EXPECT_EQ(empty.Error(), QStringLiteral("File ") + empty.FileName + QStringLiteral(" is empty."));
    ThvTextStream missing;
    missing.FileName = path(QStringLiteral("none.tab"));
    EXPECT_FALSE(missing.Analyse());
    EXPECT_TRUE(missing.Error().endsWith(QStringLiteral(" not found.")));
}

TEST_F(TableauFileTest, FieldNamesAreMadeUnique) {
    // The second name clashes with the first when case is ignored and gets a number; the third is
    // empty and becomes Field1, numbered from 1 and not by its position.
    const QString data = writeFile(QStringLiteral("cases.tab"), "Code\tcode\t\tA#TB#B\n1\tx\t2\ty\n");
    ThvTableau t;
    t.TempFolder = path();
    // A folder apart from the input, so that finding cases.tab in it shows that the data came
    // along.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("out"))));
    ASSERT_TRUE(t.CreateDataConnectionFromFile(data, path(QStringLiteral("out/plain.tds")), QStringLiteral("10.1")))
        << t.GetLastErrorMessage().toStdString();
    QStringList names, types;
    for (const ThvTableauFields& f : t.Fields()) names << f.Name, types << f.DataType;
    // Fields() still shows the #TB# mark; it turns into a TAB when the data source is written.
    EXPECT_EQ(names, (QStringList{"Code", "code2", "Field1", "A#TB#B"}));
    EXPECT_EQ(types, (QStringList{"integer", "string", "integer", "string"}));
    // Plain: the data moved beside the data source, which names it.
    const QByteArray tds = readFile(path(QStringLiteral("out/plain.tds")));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("out/cases.tab"))));
    // The dot of the file name is written as # in the table name.
    EXPECT_TRUE(tds.contains("table='[cases#tab]'")) << tds.constData();
    EXPECT_TRUE(tds.contains("name='A&#9;B'")) << "a name's #TB# becomes a TAB as well";
    // An empty directory has the data looked for beside the data source; a package names its Data
    // folder instead.
    EXPECT_TRUE(tds.contains("directory=''"));
}

TEST_F(TableauFileTest, PackagedDataSourceIsAZipWhoseXmlParses) {
    ThvTableau t;
    // Puts the work folder inside the test's own folder, where the last check can tell whether one
    // was left behind.
    t.TempFolder = path();
    // Wert holds 0.5 and 1: a single fraction is enough to make the column real, while Fear with 2
    // and 0 stays integer.
    const QVector<QStringList> grid{{"CASE#", "NAME", "Fear", "Wert"}, {"1", "Alice", "2", "0.5"}, {"2", "Zoë", "0", "1"}};
    const QString target = path(QStringLiteral("export.tdsx"));
    ASSERT_TRUE(t.CreateDataConnectionFromGrid(grid, target, QStringLiteral("10.1"))) << t.GetLastErrorMessage().toStdString();

    const auto zip = kv::office::OfficePackage::open(target);
    EXPECT_EQ(zip->members().size(), 2);
    const QByteArray tds = zip->read(QStringLiteral("export.tds"), 1 << 20);
    const QByteArray data = zip->read(QStringLiteral("Data/export.tab"), 1 << 20);
    // The grid is written with TABs between fields, CR LF after each row including the last, and
    // in UTF-8.
    EXPECT_EQ(data, QStringLiteral("CASE#\tNAME\tFear\tWert\r\n1\tAlice\t2\t0.5\r\n2\tZoë\t0\t1\r\n").toUtf8());

    QXmlStreamReader xml(tds);
    QStringList columns;
    QString separator, directory, charset;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const auto a = xml.attributes();
        // Collects name, type and ordinal of each column in document order; the ordinals count
        // from 0.
        if (xml.name() == u"column")
            columns << a.value(QStringLiteral("name")).toString() + u':' + a.value(QStringLiteral("datatype")).toString() + u':' + a.value(QStringLiteral("ordinal")).toString();
        else if (xml.name() == u"columns") separator = a.value(QStringLiteral("separator")).toString(), charset = a.value(QStringLiteral("character-set")).toString();
        else if (xml.name() == u"connection" && a.value(QStringLiteral("class")) == u"textscan") directory = a.value(QStringLiteral("directory")).toString();
    }
    // The loop also ends at the first syntax error, so this check has to come before the collected
    // values are trusted.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(columns, (QStringList{"CASE#:integer:0", "NAME:string:1", "Fear:integer:2", "Wert:real:3"}));
    // An XML reader turns a bare TAB in an attribute into a space, so getting a TAB back shows
    // that it was written as a character reference.
    EXPECT_EQ(separator, QStringLiteral("\t"));
    EXPECT_EQ(directory, QStringLiteral("Data"));
    EXPECT_EQ(charset, QStringLiteral("utf-8"));

    // A second reader of the package: Python's zipfile and its XML parser.
    int rc = -1;
    // testzip() returns None when all members match their checksums; otherwise the assertion ends
    // the script with a non-zero code. Sorting the names makes the check independent of their
    // order in the archive.
    const QString out = runPython(QStringLiteral("import zipfile,sys\nimport xml.etree.ElementTree as ET\n"
                                                 "z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None\n"
                                                 "print(sorted(z.namelist()))\n"
                                                 "r=ET.fromstring(z.read('export.tds'))\n"
                                                 "print([c.get('name') for c in r.iter('column')])"),
                                  {target}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("['Data/export.tab', 'export.tds']"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("['CASE#', 'NAME', 'Fear', 'Wert']"))) << out.toStdString();
    EXPECT_TRUE(QDir(path()).entryList({QStringLiteral("KVD*")}, QDir::Dirs).isEmpty()) << "work folders removed";
}

TEST_F(TableauFileTest, FailuresLeaveTheirMessage) {
    ThvTableau t;
    EXPECT_FALSE(t.CreateDataConnectionFromFile(path(QStringLiteral("none.tab")), path(QStringLiteral("x.tdsx")), "10.1"));
    EXPECT_EQ(t.GetLastErrorMessage(), QStringLiteral("Data file does not exist."));
    const QString data = writeFile(QStringLiteral("d.tab"), "A\n1\n");
    // The data file exists this time, so the refusal comes from the empty target name. The same
    // object is used again, and its message must be the new one.
    EXPECT_FALSE(t.CreateDataConnectionFromFile(data, QString(), "10.1"));
    EXPECT_EQ(t.GetLastErrorMessage(), QStringLiteral("Invalid Tableau Filename."));
    // A fresh object has no fields yet: they come from reading data, so saving before that is
    // refused.
    ThvTableau none;
    EXPECT_FALSE(none.SaveDataConnection(path(QStringLiteral("x.tdsx")), "10.1"));
    EXPECT_EQ(none.GetLastErrorMessage(), QStringLiteral("No Fields."));
    // A folder that cannot be written: the message, and no file.
    EXPECT_FALSE(t.CreateDataConnectionFromFile(data, QStringLiteral("/proc/none/x.tdsx"), "10.1"));
    // Under /proc not even root can create a folder, so the failure does not depend on who runs
    // the test. The wording is left open.
    EXPECT_FALSE(t.GetLastErrorMessage().isEmpty());
}

// Descriptions over awkward paths: what Python's JSON tool reads back is the path itself.
TEST_F(TableauFileTest, PbidsIsValidJsonForAnyPath) {
    // Backslashes, quotes and control characters have to be escaped in a JSON string; Python's
    // parser rejects a raw TAB, line break or bell. Markup and single quotes must come back
    // unchanged.
    const QString paths[] = {
        QStringLiteral("C:\\Data\\cases.csv"),
        QStringLiteral("/home/a b/\"quoted\"/t.csv"),
        QStringLiteral("/home/Zoë/数据/😀.csv"),
        QStringLiteral("/tmp/tab\there/line\nbreak/bell\x07.csv"),
        QStringLiteral("/tmp/</script>&amp;/'single'.csv"),
    };
    for (const QString& p : paths) {
        SCOPED_TRACE(p.toStdString());
        const QByteArray text = CreatePBIDS(p);
        // Decoding replaces invalid sequences with U+FFFD, so the bytes come back equal only if
        // they were valid UTF-8.
        EXPECT_EQ(QString::fromUtf8(text).toUtf8(), text) << "UTF-8 throughout";
        const QString file = writeFile(QStringLiteral("t.pbids"), text);
        QProcess tool;
        tool.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("json.tool"), file});
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
        int rc = -1;
        // Writes the path as raw UTF-8 bytes and prints nothing else, so the whole output can be
        // compared with it, line break included.
        const QString out = runPython(QStringLiteral("import json,sys\n"
                                                     "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                                     "assert d['version']=='0.1'\n"
                                                     "c=d['connections'][0]['details']\n"
                                                     "assert c['protocol']=='file'\n"
                                                     "sys.stdout.buffer.write(c['address']['path'].encode('utf-8'))"),
                                      {file}, &rc);
        ASSERT_EQ(rc, 0) << out.toStdString();
        EXPECT_EQ(out, p);
    }
}

// Column names with markup, quotes, characters beyond Latin-1 and beyond the basic plane, and
// control characters: the data source stays well-formed for xmllint and names its columns.
TEST_F(TableauFileTest, TdsIsWellFormedForOddNames) {
    struct Case {
        QString name;
        QString read;  // the name an XML reader gets back
    };
    // XML 1.0 has no way to write the bell character, not even as a reference, so a space stands
    // in its place. The other names must be read back exactly.
    const Case cases[] = {
        {QStringLiteral("A & B"), QStringLiteral("A & B")},
        {QStringLiteral("<tag>"), QStringLiteral("<tag>")},
        {QStringLiteral("it's \"q\""), QStringLiteral("it's \"q\"")},
        {QStringLiteral("Zoë"), QStringLiteral("Zoë")},
        {QStringLiteral("数据"), QStringLiteral("数据")},
        {QStringLiteral("smile😀"), QStringLiteral("smile😀")},
        {QStringLiteral("bell\x07" "x"), QStringLiteral("bell x")},
        {QStringLiteral("]]>"), QStringLiteral("]]>")},
    };
    QVector<ThvTableauFields> fields;
    QStringList expected;
    for (const Case& c : cases) fields.append({c.name, QStringLiteral("string")}), expected << c.read;
    const QByteArray tds = ThvTableau::TdsDocument(fields, QStringLiteral("my data.tab"), false, QStringLiteral("10.1"),
                                                   ThvTableau::GetEncoding(65001));
    // The document declares ISO-8859-1, so characters beyond it have to be written as numeric
    // references, and the emoji as one reference, not as two surrogate halves.
    EXPECT_TRUE(tds.startsWith("<?xml version='1.0' encoding='ISO-8859-1'?>"));
    const QString file = writeFile(QStringLiteral("odd.tds"), tds);
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
    // Skipping returns from the test, so the Python check below does not run either. Once the tool
    // has started, its exit code counts.
    if (!lint.waitForStarted(10000)) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    ASSERT_TRUE(lint.waitForFinished(60000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().constData();

    int rc = -1;
    // iter() goes through the elements in document order, so the names can be compared with the
    // list as it was built.
    const QString out = runPython(QStringLiteral("import sys,json\nimport xml.etree.ElementTree as ET\n"
                                                 "r=ET.parse(sys.argv[1]).getroot()\n"
                                                 "sys.stdout.buffer.write(json.dumps([c.get('name') for c in r.iter('column')]"
                                                 ",ensure_ascii=False).encode('utf-8'))"),
                                  {file}, &rc);
    ASSERT_EQ(rc, 0) << out.toStdString();
    QStringList names;
    for (const QJsonValue& v : QJsonDocument::fromJson(out.toUtf8()).array()) names << v.toString();
    EXPECT_EQ(names, expected);
}

// The data and the data source are put together in a folder only this user may enter.
TEST_F(TableauFileTest, WorkFolderIsPrivate) {
    ThvTableau t;
    t.TempFolder = path();
    QStringList seen;
    // The work folder exists only while the export runs, so the progress handler is the place to
    // look at it. What is recorded are the permission bits of group and others; the owner's are
    // masked out.
    t.OnProgress = [&](int, const QString&, bool&) {
        for (const QFileInfo& f : QDir(path()).entryInfoList({QStringLiteral("KVD*")}, QDir::Dirs))
            seen << QString::number(int(f.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther)));
    };
    ASSERT_TRUE(t.CreateDataConnectionFromGrid({{"A"}, {"1"}}, path(QStringLiteral("p.tdsx")), QStringLiteral("10.1")))
        << t.GetLastErrorMessage().toStdString();
    // If the handler never met a folder, the loop below would pass without checking anything.
    ASSERT_FALSE(seen.isEmpty());
    for (const QString& bits : seen) EXPECT_EQ(bits, QStringLiteral("0"));
    EXPECT_TRUE(QDir(path()).entryList({QStringLiteral("KVD*")}, QDir::Dirs).isEmpty());
}

// Delimiters, record ends and quotes: the record count and the columns' texts.
TEST_F(TableauFileTest, TextStreamSplitsRecordsAndFields) {
    struct Row {
        const char* label;
        QByteArray data;
        char delimiter;
        // With 0 a record ends at a line break, be it CR, LF, CR LF or LF CR; any other character
        // takes over that role, as '|' does here.
        char recordDelimiter;
        qint64 records;
        QString types;
        // The longest value of each column in bytes: 22 and yy give 2,2, and the quoted text with
        // its line break 3 + 1 + 3 = 7.
        QString lengths;
    };
    // A quote opens a quoted field only at its start; in ab"c it is an ordinary byte and counts
    // towards the length of 4. In the ragged rows the first record lacks B and C altogether, which
    // leaves their types open, whereas a field that is present but empty would make them strings.
    const Row rows[] = {
        {"CR LF", "A\tB\r\n1\tx\r\n2\ty\r\n", '\t', 0, 2, "I,S", "1,1"},
        {"LF CR", "A\tB\n\r1\tx\n\r", '\t', 0, 1, "I,S", "1,1"},
        {"CR alone", "A\tB\r1\tx\r22\tyy", '\t', 0, 2, "I,S", "2,2"},
        {"no final break", "A\n1\n2", '\t', 0, 2, "I", "1"},
        {"comma", "A,B\n1,\"x,y\"\n", ',', 0, 1, "I,S", "1,3"},
        {"semicolon", "A;B\n1.5;2\n", ';', 0, 1, "F,I", "3,1"},
        {"record delimiter", "A\tB|1\tx|2\ty|", '\t', '|', 2, "I,S", "1,1"},
        {"line break in quotes", "A\tB\n\"one\ntwo\"\t3\n", '\t', 0, 1, "S,I", "7,1"},
        {"quote mid-field is data", "A\nab\"c\n", '\t', 0, 1, "S", "4"},
        // Columns first met in a later row take their type from there.
        {"ragged rows", "A\tB\tC\n1\n2\t3\t4\n", '\t', 0, 2, "I,I,I", "1,1,1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        ThvTextStream s;
        s.FileName = writeFile(QStringLiteral("d.txt"), r.data);
        s.FieldDelimiter = r.delimiter;
        s.RecordDelimiter = r.recordDelimiter;
        s.Format.DecimalSeparator = u'.';
        s.Format.ThousandSeparator = u',';
        ASSERT_TRUE(s.Analyse()) << s.Error().toStdString();
        QStringList types, lengths;
        for (const QString& e : s.AnalysisResult().split(QChar(0x1D)))
            types << e.section(QChar(0x1E), 0, 0), lengths << e.section(QChar(0x1E), 1, 1);
        EXPECT_EQ(types.join(u','), r.types);
        EXPECT_EQ(lengths.join(u','), r.lengths);
        EXPECT_EQ(s.NumberOfRecords(), r.records);
    }
}

// Numbers follow the user's separators: a comma decimal and a full-stop thousands separator.
TEST_F(TableauFileTest, TextStreamReadsNumbersInTheUsersFormat) {
    ThvTextStream s;
    // In this format 1,5 is a decimal number, and 1.000 and 2.000.000 are integers grouped by
    // thousands. The x alone is enough to make the third column a string.
    s.FileName = writeFile(QStringLiteral("n.txt"), "A;B;C\n1,5;1.000;1.5\n2;2.000.000;x\n");
    s.FieldDelimiter = ';';
    s.Format.DecimalSeparator = u',';
    s.Format.ThousandSeparator = u'.';
    ASSERT_TRUE(s.Analyse()) << s.Error().toStdString();
    QStringList types;
    for (const QString& e : s.AnalysisResult().split(QChar(0x1D))) types << e.section(QChar(0x1E), 0, 0);
    EXPECT_EQ(types, (QStringList{"F", "I", "S"}));
}

// What the bytes say about the encoding, and how long a record may be.
TEST_F(TableauFileTest, TextStreamTellsTheEncoding) {
    struct Row {
        const char* label;
        QByteArray data;
        // ASCII and UTF-8 exclude each other: plain ASCII without a mark is not reported as UTF-8,
        // and with both flags false the bytes are neither.
        bool bom, ascii, utf8;
    };
    // 0xEB opens a three-byte sequence in UTF-8, so the line feed after it rules UTF-8 out. In the
    // last row 0xC3 still waits for its second byte when the file ends.
    const Row rows[] = {
        {"ASCII", "N\nx\n", false, true, false},
        {"UTF-8 without mark", "N\nZo\xC3\xAB\n", false, false, true},
        {"UTF-8 with mark", "\xEF\xBB\xBFN\nx\n", true, false, true},
        {"four-byte sequence", "N\n\xF0\x9F\x98\x80\n", false, false, true},
        {"Latin-1", "N\nZo\xEB\n", false, false, false},
        {"cut short at the end", "N\nx\xC3", false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        ThvTextStream s;
        s.FileName = writeFile(QStringLiteral("e.txt"), r.data);
        ASSERT_TRUE(s.Analyse()) << s.Error().toStdString();
        EXPECT_EQ(s.HasBOM(), r.bom);
        EXPECT_EQ(s.IsASCII(), r.ascii);
        EXPECT_EQ(s.IsUTF8(), r.utf8);
    }
    ThvTextStream big;
    big.FileName = writeFile(QStringLiteral("big.txt"), "N\n" + QByteArray(100, 'x') + "\n");
    // The header fits into 50 bytes, the record of 100 does not; the scan then fails and leaves no
    // partial result.
    big.MaxRecordSize = 50;
    EXPECT_FALSE(big.Analyse());
    EXPECT_EQ(big.Error(), QStringLiteral("Record size exceeds maximum allowed."));
    EXPECT_TRUE(big.AnalysisResult().isEmpty());
}

// A scan stopped from its progress handler ends without a result, and the data source with no
// message and no file.
TEST_F(TableauFileTest, CancelStopsTheScanAndTheExport) {
    ThvTextStream s;
    // One record of 3 MB, long enough for the scan to report progress more than once.
    s.FileName = writeFile(QStringLiteral("c.txt"), "A\n" + QByteArray(3 << 20, '7') + "\n");
    // Raised above the record's size; otherwise the scan could end with the size error instead of
    // the cancellation.
    s.MaxRecordSize = 4 << 20;
    s.ProgressUpdateInterval = 0;
    int calls = 0;
    // Returning false stops the scan. The first call lets it go on, and from the second call on it
    // is stopped as soon as the position is past 0.
    s.OnProgress = [&](qint64, qint64 position) { return ++calls < 2 || position == 0; };
    EXPECT_FALSE(s.Analyse());
    EXPECT_TRUE(s.HasBeenCancelled());
    // Cancelling is not an error: HasBeenCancelled() is set and HasError() stays false, so callers
    // have to ask for both.
    EXPECT_FALSE(s.HasError());
    EXPECT_TRUE(s.AnalysisResult().isEmpty());

    ThvTableau t;
    t.TempFolder = path();
    // Here the handler cancels by setting its reference parameter, not through a return value as
    // in the text stream.
    t.OnProgress = [](int, const QString&, bool& cancel) { cancel = true; };
    EXPECT_FALSE(t.CreateDataConnectionFromGrid({{"A"}, {"1"}}, path(QStringLiteral("c.tdsx")), QStringLiteral("10.1")));
    EXPECT_TRUE(t.GetLastErrorMessage().isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("c.tdsx"))));
}

// The scan on its worker thread: the same findings as on the caller's thread, its events where
// the caller is (or on the worker when asked), and stopping when told.
TEST_F(TableauFileTest, TextStreamScansOnAWorkerThread) {
    // About 2 MB of data, so that a scan takes long enough to be met while it is still running.
    const QByteArray data = "A\tB\tC\n" + QByteArray("12\tx y\t1.5\n").repeated(200000);
    const QString file = writeFile(QStringLiteral("w.tab"), data);
    // The scan on this thread supplies the result that both worker runs have to match.
    ThvTextStream same;
    same.FileName = file;
    same.Format.DecimalSeparator = u'.';
    ASSERT_TRUE(same.Analyse());

    for (const bool dllCall : {false, true}) {
        SCOPED_TRACE(dllCall ? "events on the worker" : "events on the caller's thread");
        ThvTextStream s;
        s.FileName = file;
        s.Format.DecimalSeparator = u'.';
        s.ProgressUpdateInterval = 0;
        s.DLLCall = dllCall;
        // Atomic because the handlers may run on the worker thread while the test owns the
        // counters.
        std::atomic<int> onCaller{0}, elsewhere{0}, finished{0};
        QThread* const caller = QThread::currentThread();
        s.OnProgress = [&](qint64, qint64) {
            (QThread::currentThread() == caller ? onCaller : elsewhere)++;
            return true;
        };
        // Starts as true, so that only a finish event reporting "not cancelled" can make the check
        // below pass.
        bool cancelledFlag = true;
        s.OnAnalyseFinished = [&](qint64, bool cancelled) {
            ++finished;
            cancelledFlag = cancelled;
        };
        // With true the call returns once the scan is over. Events meant for this thread must
        // therefore be delivered while it waits inside the call, since the counters are read right
        // after it.
        ASSERT_TRUE(s.Analyse(true, 5)) << s.Error().toStdString();
        EXPECT_FALSE(s.IsWorking());
        EXPECT_EQ(s.AnalysisResult(), same.AnalysisResult());
        EXPECT_EQ(s.NumberOfRecords(), 200000);
        EXPECT_EQ(finished.load(), 1);
        EXPECT_FALSE(cancelledFlag);
        // One counter has to grow and the other stay at 0, which shows that no event went to the
        // wrong thread.
        EXPECT_GT((dllCall ? elsewhere : onCaller).load(), 0);
        EXPECT_EQ((dllCall ? onCaller : elsewhere).load(), 0);
    }

    // Started without waiting: a second start is refused while it runs; cancelled, it ends
    // without a result and says so.
    ThvTextStream s;
    s.FileName = file;
    bool cancelledFlag = false;
    s.OnAnalyseFinished = [&](qint64, bool cancelled) { cancelledFlag = cancelled; };
    // With false the call returns at once; true here means that the scan was started, not that it
    // succeeded.
    ASSERT_TRUE(s.Analyse(false, 0));
    // Cancel() only asks for the stop. The object still counts as working afterwards, so the next
    // start has to be refused.
    s.Cancel();
    EXPECT_FALSE(s.Analyse(false, 0)) << "ignored while a scan runs";
    // The finish event reaches this thread through its event loop, so the wait has to process
    // events. The limit of 10 seconds turns a worker that never stops into a failure instead of a
    // hang.
    QElapsedTimer waited;
    waited.start();
    while (s.IsWorking() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(s.IsWorking());
    EXPECT_TRUE(s.HasBeenCancelled());
    EXPECT_TRUE(cancelledFlag);
    EXPECT_TRUE(s.AnalysisResult().isEmpty());

    // A missing file is told at once; a component let go of mid-scan stops its thread.
    ThvTextStream missing;
    missing.FileName = path(QStringLiteral("none.tab"));
    EXPECT_FALSE(missing.Analyse(true, 5));
    EXPECT_TRUE(missing.Error().endsWith(QStringLiteral(" not found.")));
    {
        auto running = std::make_unique<ThvTextStream>();
        running->FileName = file;
        // Captures nothing, so that even a stray call after the object is gone could report itself
        // without touching freed data.
        running->OnAnalyseFinished = [](qint64, bool) { ADD_FAILURE() << "no event after the component is gone"; };
        ASSERT_TRUE(running->Analyse(false, 0));
        running.reset();
        // Delivers whatever may still be queued for this thread; without it a late finish event
        // would go unnoticed.
        QCoreApplication::processEvents();
    }
}

// Only the lower-case extension makes a package: "X.TDSX" is a plain data source under that name,
// with the data beside it.
TEST_F(TableauFileTest, UpperCasePackageExtensionIsAPlainDataSource) {
    ThvTableau t;
    t.TempFolder = path();
    const QString data = writeFile(QStringLiteral("cases.tab"), "A\n1\n");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("out"))));
    const QString target = path(QStringLiteral("out/X.TDSX"));
    ASSERT_TRUE(t.CreateDataConnectionFromFile(data, target, QStringLiteral("10.1"))) << t.GetLastErrorMessage().toStdString();
    EXPECT_TRUE(readFile(target).startsWith("<?xml")) << "XML, not a ZIP";
    // A file handed in keeps its bytes, line feeds included; CR LF appears when the data is
    // written from a grid.
    EXPECT_EQ(readFile(path(QStringLiteral("out/cases.tab"))), QByteArray("A\n1\n"));
    EXPECT_TRUE(readFile(target).contains("directory=''"));
}

}  // namespace tableau_export_test
