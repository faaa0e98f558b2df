// A ".dta" file made into a new project's case table, and a project's cases written as one:
// checked against our reader and against pandas and R's haven, both ways.

#include "import/data/NewImport.h"
#include "import/data/NewProjectSupport.h"
#include "import/data/StataObj2.h"

#include "StataTestData.h"
#include "core/KMiscRichText.h"
#include "core/KMiscValueLabels.h"
#include "support/ReferenceScript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kvtest::stata_project_test {
namespace {

// One list of used names runs through all cases, so their order matters. The test never adds to
// it, so the results hold only if FixVarName records each name it gives. "INCOME LEVEL" is cut to
// ten characters, INCOME_LEV; the second time it is shortened further to make room for the 2. The
// third NAME finds both NAME and NAME2 taken and becomes NAME23. The position shows only in VAR4,
// made from an empty name.
TEST(StataNames, ForeignNamesBecomeShortUniqueProjectNames) {
    QStringList used;
    const struct {
        const char* upper;
        int position;
        const char* expected;
    } cases[] = {
        {"INCOME LEVEL", 1, "INCOME_LEV"}, {"INCOME LEVEL", 2, "INCOME_L2"}, {"2ND", 3, "V_2ND"},
        {"", 4, "VAR4"},                   {"A--B", 5, "A_B"},              {"NAME", 6, "NAME"},
        {"NAME", 7, "NAME2"},              {"NAME", 8, "NAME23"},           {"_X", 9, "V_X"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewImport::FixVarName(QString::fromUtf8(c.upper), c.position, used), QString::fromUtf8(c.expected))
            << c.upper << " at " << c.position;
}

class StataProject : public NewProjectTest {
protected:
    // Joins the errors shown through the test's user interface, one to a line, so that a failed
    // import explains itself in the test log.
    std::string errorsSeen() const {
        std::string all;
        for (const QString& e : ui.errors) all += e.toStdString() + '\n';
        return all;
    }
    // A path without its extension: the import takes it as its target, and the tests add ".dbf" to
    // find the table. TempPath2 is joined directly, so it must already end in a separator.
    QString remaining() const { return KMisc::TempPath2 + QStringLiteral("KVDProj"); }

    // Opens the made table as the project's and reads its structure and labels.
    void openImported() {
        // Turns the host's table away from whatever it held before, which in the export tests is
        // the source project. Call it only after a successful import, and before value() or
        // KMisc::GetVar is used on the imported fields.
        host.table.Close();
        host.table.DatabaseName = KMisc::TempPath2;
        host.table.TableName = QStringLiteral("KVDProj.dbf");
        KMisc::DbfFile = remaining() + QStringLiteral(".dbf");
        host.table.Open();
        KMisc::ReadStructure(host.table);
        KMisc::ReadValueLabels();
    }
    // Rows count from 0, and each call walks there from the first record, moving the table's
    // cursor. A null field comes back as an invalid QVariant, which tells it apart from a stored 0
    // or empty text. The field must exist, since the pointer is used unchecked.
    QVariant value(int row, const char* field) {
        TAdsTable& t = host.table;
        t.First();
        for (int i = 0; i < row; ++i) t.Next();
        TField* f = t.FieldByName(QString::fromLatin1(field));
        return f->IsNull() ? QVariant() : f->AsVariant();
    }
};

class StataImport : public StataProject, public ::testing::WithParamInterface<quint8> {};

TEST_P(StataImport, EveryKindLandsInItsFieldWithLabelsAndDescriptions) {
    const QString dta = path(QStringLiteral("sample.dta"));
    {
        TStataObj st;
        ASSERT_TRUE(statatest::writeSample(st, dta, GetParam()));
    }
    ASSERT_TRUE(NewImport::ImportStata(dta, remaining())) << errorsSeen();
    openImported();
    // Nine variables give ten fields: the case id R3C_N0 is put in front, and the names turn to
    // upper case in their original order.
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "S", "MEMO", "B", "L", "I", "F", "D", "DAY", "WHEN"}));
    // Several Stata kinds share a field type: byte, int and long all become integers, float and
    // double become floats, and a date-time becomes a plain date, which drops its time of day. The
    // long text goes to a blob in every layout.
    const struct {
        const char* name;
        TFieldType type;
    } kinds[] = {{"S", ftWideString}, {"MEMO", ftBlob}, {"B", ftInteger}, {"L", ftInteger}, {"I", ftInteger},
                 {"F", ftFloat},      {"D", ftFloat},   {"DAY", ftDate},  {"WHEN", ftDate}};
    for (const auto& k : kinds)
        EXPECT_EQ(host.table.FieldByName(QString::fromLatin1(k.name))->DataType(), k.type) << k.name;
    ASSERT_EQ(host.table.RecordCount(), 3);

    EXPECT_EQ(value(0, "S").toString(), QStringLiteral("abc"));
    // The long text; the oldest layout keeps 244 bytes of it, too wide for a string field.
    const QString memo = KMisc::RTFtoText(value(0, "MEMO").toByteArray()).trimmed();
    // Every string starts with the empty one, so the prefix check alone would accept an empty
    // memo; the length check rules that out.
    if (GetParam() == TStataObj::kFormat113) {
        EXPECT_GT(memo.size(), 200);
        EXPECT_TRUE(statatest::longText().startsWith(memo)) << memo.toStdString();
    } else {
        EXPECT_EQ(memo, statatest::longText().trimmed());
    }
    EXPECT_EQ(value(0, "B").toInt(), 1);
    EXPECT_EQ(value(0, "L").toInt(), 123456);
    EXPECT_EQ(value(0, "I").toInt(), -300);
    EXPECT_DOUBLE_EQ(value(0, "F").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(value(0, "D").toDouble(), 3.141592653589793);
    EXPECT_EQ(value(0, "DAY").toDate(), QDate(1960, 1, 1));
    EXPECT_EQ(value(0, "WHEN").toDate(), QDate(2025, 3, 5));  // the date part of a date-time
    // The row of missing values leaves every field empty.
    for (const char* f : {"B", "L", "I", "F", "D", "DAY", "WHEN"}) EXPECT_FALSE(value(1, f).isValid()) << f;
    EXPECT_EQ(value(2, "S").toString(), QStringLiteral("\u00e9\u00fc"));
    // This is the lowest number a Stata long can hold, so the end of the range must get through
    // and not be taken for a missing value.
    EXPECT_EQ(value(2, "L").toInt(), -2147483647);
    EXPECT_EQ(value(2, "DAY").toDate(), QDate(1959, 12, 31));
    // Every case has its own id.
    EXPECT_NE(value(0, "R3C_N0").toString().trimmed(), value(2, "R3C_N0").toString().trimmed());

    EXPECT_EQ(KMisc::GetVar("S")->Description, QStringLiteral("Short text"));
    EXPECT_EQ(KMisc::GetVar("DAY")->Description, QStringLiteral("Day \u00e9"));
    // The entries keep the order of the Stata list, 1 before 0, and are not sorted by number.
    EXPECT_EQ(KMisc::GetVar("B")->ValueLabel, QStringList({"1 = 'Yes'", "0 = 'No \u00e9'"}));
    // A variable with no list attached must not pick up one from its neighbours.
    EXPECT_TRUE(KMisc::GetVar("L")->ValueLabel.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, StataImport,
                         ::testing::Values(TStataObj::kFormat113, TStataObj::kRelease117, TStataObj::kRelease118),
                         statatest::versionName);

TEST_F(StataProject, NamesThatClashAndSharedLabelListsAreKeptApart) {
    const QString dta = path(QStringLiteral("names.dta"));
    {
        TStataObj st;
        ASSERT_TRUE(st.CreateStataFile(dta, TStataObj::kRelease118));
        // Cut to ten characters, the first two names both become INCOME_LEV, so the second has to
        // be renamed to INCOME_L2. The third may not start with an underscore or a digit and gets
        // a V in front.
        st.AddVariable(QStringLiteral("income_level"), QString(), skByte);
        st.AddVariable(QStringLiteral("income_levels"), QString(), skByte);
        st.AddVariable(QStringLiteral("_2nd"), QString(), skByte);
        // One list serves two variables here, while the project keeps labels with each variable,
        // so the import has to give both their own copy.
        st.AddLabel(QStringLiteral("yn"), 1, QStringLiteral("yes"));
        st.AssociateLabelList(QStringLiteral("income_level"), QStringLiteral("yn"));
        st.AssociateLabelList(QStringLiteral("income_levels"), QStringLiteral("yn"));
        // Variables, lists and their links are all declared before the header is stored; the 0 is
        // the count of observations.
        ASSERT_TRUE(st.StoreHeader(0));
        ASSERT_TRUE(st.FinalizeStataFile(true));  // no observations
    }
    ASSERT_TRUE(NewImport::ImportStata(dta, remaining()));
    openImported();
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "INCOME_LEV", "INCOME_L2", "V_2ND"}));
    // A file without observations still makes a table with all its fields, only with no records.
    EXPECT_EQ(host.table.RecordCount(), 0);
    // A renamed variable keeps its Stata name as its description; the list is under both.
    EXPECT_EQ(KMisc::GetVar("INCOME_L2")->Description, QStringLiteral("income_levels"));
    // Both variables must show the shared list; handing it to the first one alone would leave the
    // second without labels.
    EXPECT_EQ(KMisc::GetVar("INCOME_LEV")->ValueLabel, QStringList{"1 = 'yes'"});
    EXPECT_EQ(KMisc::GetVar("INCOME_L2")->ValueLabel, QStringList{"1 = 'yes'"});
}

TEST_F(StataProject, DamagedFilesAreRefusedWithAMessageAndNoTable) {
    const QString good = path(QStringLiteral("good.dta"));
    {
        TStataObj st;
        ASSERT_TRUE(statatest::writeSample(st, good, TStataObj::kRelease118));
    }
    // The bytes are read after the writer's scope has ended, so the cuts below are made from a
    // finished file.
    const QByteArray bytes = readFile(good);
    // The cases fail at different depths. Forty bytes of this layout end one character short of
    // the closing release tag, so the release number is there but nothing after it. Half of the
    // file keeps its beginning intact, so the damage shows only later in the reading.
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"not a data file", "hello, world"},
        {"empty", QByteArray()},
        {"cut inside the header", bytes.left(40)},
        {"cut inside the records", bytes.left(bytes.size() / 2)},
    };
    for (const auto& c : cases) {
        // Without clearing, the message from the first bad file would satisfy the check for all
        // the later ones.
        ui.errors.clear();
        ui.messages.clear();
        const QString bad = writeFile(QStringLiteral("bad.dta"), c.content);
        EXPECT_FALSE(NewImport::ImportStata(bad, remaining())) << c.what;
        EXPECT_FALSE(ui.errors.empty() && ui.messages.empty()) << c.what;
        // Every case uses the same target, so a table left half made by any of them would be found
        // here.
        EXPECT_FALSE(QFile::exists(remaining() + QStringLiteral(".dbf"))) << c.what;
    }
    EXPECT_FALSE(NewImport::ImportStata(path(QStringLiteral("missing.dta")), remaining()));
}

// haven writes the file; the import must read what R wrote.
TEST_F(StataProject, FilesWrittenByHavenImportAsRWroteThem) {
    const QString rscript = QStandardPaths::findExecutable(QStringLiteral("Rscript"));
    // A missing R fails the test and does not skip it, so the check cannot drop out unnoticed.
    ASSERT_FALSE(rscript.isEmpty()) << "Rscript is missing: install r-cran-haven";
    const QString dta = path(QStringLiteral("haven.dta"));
    QProcess p;
    p.start(rscript, {fixturePath(QStringLiteral("stata/write_with_haven.R")), dta, QStringLiteral("14")});
    ASSERT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    ASSERT_TRUE(NewImport::ImportStata(dta, remaining())) << errorsSeen();
    openImported();
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "NAME", "SEX"}));
    EXPECT_EQ(value(0, "NAME").toString(), QStringLiteral("M\u00fcller"));
    EXPECT_EQ(value(1, "NAME").toString(), QStringLiteral("Ng\u00f4"));
    // The field holds the number 2; its text "weiblich" is found only in the variable's label
    // list, checked below.
    EXPECT_EQ(value(1, "SEX").toInt(), 2);
    EXPECT_EQ(KMisc::GetVar("NAME")->Description, QStringLiteral("Gr\u00f6\u00dfe"));
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel, QStringList({"1 = 'm\u00e4nnlich'", "2 = 'weiblich'"}));
}

// The project's cases: texts, a labelled integer, a double with decimals, a date, a Boolean, a
// document, a date-time that has no Stata kind here, and a case of empty values.
class StataExport : public StataProject, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // The base set-up comes first, because making the table relies on the host it prepares.
        StataProject::SetUp();
        // Each field is given as name, type, width and, where needed, decimals and NULL; the rows
        // below list their values in the same order. K2 leaves everything but its id empty, to
        // show how each kind writes a missing value.
        makeTable(QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,20;AGE,I,4,0,NULL;SCORE,DOUBLE,10,2,NULL;"
                                 "BORN,DATE,8,0,NULL;OK,LOGICAL,1,0,NULL;NOTE,BINARY,10;SEEN,TIMESTAMP,8,0,NULL"),
                  {{QStringLiteral("K1"), QStringLiteral("Smith \u00e9"), 1, 2.5, QDate(1971, 5, 3), true,
                    QByteArray("{\\rtf1\\ansi Hello\\par world}"), QDateTime(QDate(2020, 1, 2), QTime(3, 4))},
                   {QStringLiteral("K2"), QString(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                    QVariant()},
                   {QStringLiteral("K3"), QStringLiteral("Ng\u00f4"), 2, -1.25, QDate(1959, 12, 31), false,
                    QVariant(), QVariant()}});
        // Index 2 is AGE, counting from R3C_N0 as 0. Each call takes the next free number, so
        // "young" must be added first to match the 1 stored for K1 and the 2 stored for K3.
        KMisc::FastAddNewLabel(2, QStringLiteral("young"));  // 1
        KMisc::FastAddNewLabel(2, QStringLiteral("old"));    // 2
        KMisc::GetVar("NAME")->Description = QStringLiteral("Full name");
    }
    // Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value. After
    // a failed export the path is still returned, and the caller then fails when it opens the
    // file.
    QString exported() {
        const QString out = path(QStringLiteral("cases.dta"));
        QString message;
        EXPECT_TRUE(NewImport::ExportToStata(host.table, out, GetParam(), &message)) << message.toStdString();
        return out;
    }
};

TEST_P(StataExport, OurReaderSeesEveryValueLabelAndMissingCode) {
    const QString out = exported();
    TStataObj st;
    // The dates are compared below as texts such as 1971-05-03, so the reader needs settings that
    // write them that way.
    st.setFormatSettings(statatest::isoSettings());
    ASSERT_TRUE(st.OpenStataFile(out));
    // Eight fields give six variables: the case id R3C_N0 is left out as well as the date-time.
    ASSERT_EQ(st.varCount(), 6);  // the date-time is not exported
    EXPECT_EQ(st.varInfo(0).name, QStringLiteral("NAME"));
    EXPECT_EQ(st.varInfo(0).label, QStringLiteral("Full name"));
    EXPECT_EQ(st.varInfo(1).kind, skLong);
    EXPECT_EQ(st.varInfo(1).valueLabelName, QStringLiteral("AGE_Label"));
    EXPECT_EQ(st.varInfo(2).kind, skDouble);
    EXPECT_EQ(st.varInfo(3).kind, skDate);
    EXPECT_EQ(st.varInfo(4).kind, skByte);
    // The oldest layout has no long strings, so there the document becomes an ordinary string.
    EXPECT_EQ(st.varInfo(5).kind, GetParam() == 8 ? skString : skLongString);
    EXPECT_EQ(st.obsCount(), 3);
    QStringList rows;
    for (st.First(); !st.Eof(); st.Next()) {
        QStringList cells;
        for (int v = 0; v < st.varCount(); ++v) {
            const QString plain = st.ReadVarAsString(v, false);
            // Only AGE, variable 1, is read through its labels. A missing age stays an empty text,
            // because the label is asked for only when there is a number.
            cells << (v == 1 && !plain.isEmpty() ? st.ReadVarAsString(v, true) : plain);
        }
        rows << cells.join(u'|');
    }
    // Five bars between six empty cells make the second row. The false Boolean of the third row is
    // 0 and not empty, and the paragraph mark in the rich text comes out as a carriage return and
    // line feed.
    EXPECT_EQ(rows, QStringList({QStringLiteral("Smith \u00e9|young|2.5|1971-05-03|1|Hello\r\nworld"), "|||||",
                                 QStringLiteral("Ng\u00f4|old|-1.25|1959-12-31|0|")}));
    // Equal counts show that the export has undone each disabling of the host by the time it
    // returns.
    EXPECT_EQ(host.enables, host.disables);
}

TEST_P(StataExport, PandasAndHavenReadTheSameValues) {
    const QString out = exported();
    // pandas
    QProcess py;
    py.start(SystemPython(), {fixturePath(QStringLiteral("stata/read_with_pandas.py")), out});
    ASSERT_TRUE(py.waitForFinished(120000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    const QJsonObject pd = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    const QJsonArray rows = pd.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 3);
    const QJsonArray first = rows[0].toArray();
    EXPECT_EQ(first[0].toString(), QStringLiteral("Smith \u00e9"));
    EXPECT_EQ(first[1].toDouble(), 1.0);
    EXPECT_EQ(first[2].toDouble(), 2.5);
    // Stata counts days from 1960-01-01, which makes this date 4140.
    EXPECT_EQ(first[3].toDouble(), double(QDate(1960, 1, 1).daysTo(QDate(1971, 5, 3))));
    EXPECT_EQ(first[4].toDouble(), 1.0);
    EXPECT_EQ(first[5].toString(), QStringLiteral("Hello\r\nworld"));
    const QJsonArray empty = rows[1].toArray();
    // Only the numeric columns 1 to 4 can be null; the name and the document are texts, and Stata
    // has no missing value for those apart from the empty text.
    for (int c = 1; c <= 4; ++c) EXPECT_TRUE(empty[c].isNull()) << c;
    EXPECT_EQ(pd.value(QStringLiteral("labels")).toObject().value(QStringLiteral("AGE_Label")).toArray(),
              QJsonArray({QJsonArray({1, "young"}), QJsonArray({2, "old"})}));

    // haven
    const QString rscript = QStandardPaths::findExecutable(QStringLiteral("Rscript"));
    ASSERT_FALSE(rscript.isEmpty()) << "Rscript is missing: install r-cran-haven";
    QProcess r;
    r.start(rscript, {fixturePath(QStringLiteral("stata/read_with_haven.R")), out});
    ASSERT_TRUE(r.waitForFinished(120000) && r.exitCode() == 0) << r.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(r.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Six variable lines come first, then three case lines, so the first case is at index 6.
    ASSERT_EQ(lines.size(), 9) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("var\tNAME\tFull name\t"));
    EXPECT_EQ(lines[1], QStringLiteral("var\tAGE\t\t1=young;2=old"));
    // The line break inside the document arrives as the written-out characters \r\n; a real one
    // would split the case over two lines and upset the count above.
    EXPECT_EQ(lines[6], QStringLiteral("row\tSmith \u00e9\t1\t2.5\t1971-05-03\t1\tHello\\r\\nworld"));
    EXPECT_EQ(lines[7], QStringLiteral("row\t\tNA\tNA\tNA\tNA\t"));
    EXPECT_EQ(lines[8], QStringLiteral("row\tNg\u00f4\t2\t-1.25\t1959-12-31\t0\t"));
}

// Written and imported again, the cases come back as they were.
TEST_P(StataExport, ExportedAndImportedAgainGivesTheSameCases) {
    // The export has to come first: openImported turns host.table to the new table, after which
    // the source cases are no longer at hand.
    const QString out = exported();
    ASSERT_TRUE(NewImport::ImportStata(out, remaining()));
    openImported();
    // The date-time is gone because it was never exported. R3C_N0 is back only because the import
    // makes ids of its own, so the old ones are not compared.
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "NAME", "AGE", "SCORE", "BORN", "OK", "NOTE"}));
    EXPECT_EQ(value(0, "NAME").toString(), QStringLiteral("Smith \u00e9"));
    EXPECT_EQ(value(2, "AGE").toInt(), 2);
    EXPECT_DOUBLE_EQ(value(2, "SCORE").toDouble(), -1.25);
    EXPECT_EQ(value(0, "BORN").toDate(), QDate(1971, 5, 3));
    // The empty age of the second case must return as null, not as 0.
    EXPECT_FALSE(value(1, "AGE").isValid());
    EXPECT_EQ(KMisc::GetVar("AGE")->ValueLabel, QStringList({"1 = 'young'", "2 = 'old'"}));
    EXPECT_EQ(KMisc::GetVar("NAME")->Description, QStringLiteral("Full name"));
}

// These are the Stata version numbers that ExportToStata takes, not the layout constants used for
// the import tests.
INSTANTIATE_TEST_SUITE_P(Versions, StataExport, ::testing::Values(8, 13, 14),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

TEST_F(StataProject, AnUnwritableTargetFailsWithAMessage) {
    makeTable(QStringLiteral("R3C_N0,C,12;AGE,I,4"), {{QStringLiteral("K1"), 3}});
    QString message;
    // The parent folders do not exist, so the file cannot be created. The failure has to come back
    // both as the result and as a text for the user.
    EXPECT_FALSE(NewImport::ExportToStata(host.table, path(QStringLiteral("no/such/folder/x.dta")), 14, &message));
    EXPECT_FALSE(message.isEmpty());
}

}  // namespace
}  // namespace kvtest::stata_project_test
