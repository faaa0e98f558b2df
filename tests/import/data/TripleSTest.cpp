/*
 * Runs the Triple-S import and export, the XML project export and some text helpers, and judges
 * them by what they leave behind: files, table rows, the variable data held in KMisc and the
 * messages shown to the user. The import tests write a definition and sometimes a data file,
 * import them, and open the resulting table before looking at variables and rows. The export tests
 * start from a small table built in SetUp and compare the written text literally, line ends and
 * columns included. The variables and their labels are state shared through KMisc, so the round
 * trip must reset them before it reads anything back.
 */
#include "core/VariableFixture.h"

#include "core/KMiscRichText.h"
#include "core/KMiscValueLabels.h"
#include "import/data/PlainRtf.h"
#include "import/data/TripleS.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"

#include <QXmlStreamReader>

#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <gtest/gtest.h>

namespace triple_s_test {

namespace {

// Wraps variable elements in the smallest survey the tests need. The href attribute is left out
// altogether when the argument is empty, so a definition without it differs from one that carries
// an empty name.
QByteArray sss(const QByteArray& variables, const QByteArray& href = QByteArray()) {
    return "<?xml version=\"1.0\"?>\n<sss version=\"1.2\">\n<survey><record ident=\"A\"" +
           (href.isEmpty() ? QByteArray() : " href=\"" + href + "\"") + ">\n" + variables +
           "</record></survey></sss>\n";
}

// Fixture for the import tests: import() leaves the new table open on success and closed after a
// refusal, so rows and fields can be looked at only after a true result.
class TripleSImport : public kvtest::VariableTest {
protected:
    // Imports a definition (and its data file, when given) into a new table and opens that.
    bool import(const QByteArray& definition, const QByteArray& data = QByteArray()) {
        writeFile("survey.sss", definition);
        // Tests isNull, not isEmpty: the default argument is a null array and writes no
        // survey.asc, while an empty but non-null array would create a file without lines.
        if (!data.isNull()) writeFile("survey.asc", data);
        // The import writes KVDProj, the same table that open() opens, so a table still open from
        // an earlier call in the test is closed first.
        host.table.Close();
        const bool ok = TripleS::ImportTripleS(path("survey.sss"), path("KVDProj"));
        if (ok) open();
        return ok;
    }
    void open() {
        host.table.DatabaseName = path();
        host.table.TableName = QStringLiteral("KVDProj.DBF");
        host.table.Open();
        // The structure and the value labels are read from the new table's files here. Without
        // these two calls the checks through GetVar and GetVarDesc would not see the imported
        // variables.
        KMisc::ReadStructure(host.table);
        KMisc::ReadValueLabels();
    }
    // Joins the three message channels into one list in a fixed order. Comparing it with a
    // one-element list therefore also proves that nothing was shown through the other channels.
    QStringList shown() const {
        QStringList out;
        for (const auto& m : ui.messages) out << m.message;
        for (const auto& e : ui.errors) out << e;
        for (const auto& e : ui.plain) out << e;
        return out;
    }
    // An unknown variable yields a readable marker instead of a null access, so a failed
    // comparison names the cause and the test runs on.
    QStringList labels(const QString& var) {
        KMisc::VariableInfo* v = KMisc::GetVar(var);
        return v ? v->ValueLabel : QStringList{QStringLiteral("<no variable>")};
    }
};

TEST_F(TripleSImport, RefusesFaultyDefinitionsWithTheirMessages) {
    // Each case breaks one rule and expects the exact text. Names are reported in upper case, and
    // a variable without a name by its ident. Start 4 with finish 2 breaks two rules at once, and
    // both lines arrive in one message. Code 10 needs two columns where 1 to 1 has one; a multiple
    // over columns 1 to 2 has no place for code 3; three subfields of width 2 need 6 columns, not
    // 7.
    const struct {
        const char* why;
        QByteArray definition;
        const char* message;
    } cases[] = {
        {"not Triple-S", "<?xml version=\"1.0\"?><survey/>", "This is not a valid Triple-s file"},
        {"no start",
         sss("<variable ident=\"1\" type=\"logical\"><name>ok</name><position finish=\"1\"/></variable>"),
         "OK has no valid starting position."},
        {"finish before start",
         sss("<variable ident=\"1\" type=\"logical\"><name>b</name><position start=\"4\" finish=\"2\"/></variable>"),
         "B end position is lower than start position.\nB size is too small to hold all values."},
        {"no name", sss("<variable ident=\"1\" type=\"logical\"><position start=\"1\" finish=\"1\"/></variable>"),
         "Variable 1 without a name."},
        {"no codes",
         sss("<variable ident=\"1\" type=\"single\"><name>q</name><position start=\"1\" finish=\"1\"/></variable>"),
         "Q has no value codes."},
        {"codes wider than the field",
         sss("<variable ident=\"1\" type=\"single\"><name>q</name><position start=\"1\" finish=\"1\"/>"
             "<values><value code=\"10\">ten</value></values></variable>"),
         "Q size is too small to hold all values."},
        {"character without size",
         sss("<variable ident=\"1\" type=\"character\"><name>c</name><position start=\"1\" finish=\"5\"/></variable>"),
         "C has no variable size defined"},
        {"multiple with a letter code",
         sss("<variable ident=\"1\" type=\"multiple\"><name>m</name><position start=\"1\" finish=\"2\"/>"
             "<values><value code=\"1\">a</value><value code=\"x\">b</value></values></variable>"),
         "M contains a non-numeric value"},
        {"multiple code past the field",
         sss("<variable ident=\"1\" type=\"multiple\"><name>m</name><position start=\"1\" finish=\"2\"/>"
             "<values><value code=\"1\">a</value><value code=\"3\">b</value></values></variable>"),
         "M size is too small to hold all values."},
        {"spread 3 x 2 in 7 columns",
         sss("<variable ident=\"1\" type=\"multiple\"><name>sp</name><position start=\"1\" finish=\"7\"/>"
             "<spread subfields=\"3\" width=\"2\"/><values><value code=\"1\">a</value></values></variable>"),
         "SP size is invalid."},
        {"spread without subfields",
         sss("<variable ident=\"1\" type=\"multiple\"><name>sp</name><position start=\"1\" finish=\"6\"/>"
             "<spread width=\"2\"/><values><value code=\"1\">a</value></values></variable>"),
         "SP has no subfield values."},
        {"malformed XML", "<sss version=\"1.2\"><variable>",
         "This is not a valid Triple-s file\nPremature end of document. (line 1)"},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so the previous case's message has to go before the next
        // import. Only this channel is emptied: a text in ui.errors or ui.plain would stay and
        // show up in the later comparisons.
        ui.messages.clear();
        EXPECT_FALSE(import(c.definition)) << c.why;
        EXPECT_EQ(shown(), QStringList{QString::fromUtf8(c.message)}) << c.why;
        // A refusal has to come before any table is created; a leftover DBF would mean the
        // definition was checked too late.
        EXPECT_FALSE(QFileInfo::exists(file(".DBF"))) << c.why;
    }
}

TEST_F(TripleSImport, BuildsEveryVariableKindAndReadsTheData) {
    // The columns run without gaps from 1 to 236, one variable after the other, so a wrong width
    // in one of them would shift what the test data means for those behind it.
    const QByteArray definition = sss(
        "<variable ident=\"1\" type=\"single\"><name>sex</name><label>Sex</label>"
        "<position start=\"1\" finish=\"2\"/><values><value code=\"1\">Male</value>"
        "<value code=\"2\">Fe&amp;male</value></values></variable>\n"
        "<variable ident=\"2\" type=\"multiple\"><name>media</name><label>Media used</label>"
        "<position start=\"3\" finish=\"7\"/><values><value code=\"1\">TV</value><value code=\"2\">Radio</value>"
        "<value code=\"3\">Press</value><value code=\"4\">Web</value><value code=\"5\">Other</value></values></variable>\n"
        "<variable ident=\"3\" type=\"quantity\"><name>income</name><position start=\"8\" finish=\"15\"/>"
        "<values><range from=\"0\" to=\"9999.999\"/></values></variable>\n"
        "<variable ident=\"4\" type=\"logical\"><name>ok</name><position start=\"16\" finish=\"16\"/></variable>\n"
        "<variable ident=\"5\" type=\"multiple\"><name>brand</name><label>Brands</label>"
        "<position start=\"17\" finish=\"22\"/><spread subfields=\"3\"/><values><value code=\"1\">Alpha</value>"
        "<value code=\"2\">Beta</value><value code=\"3\">Gamma</value></values></variable>\n"
        "<variable ident=\"6\" type=\"character\"><name>note</name><label>Line 1&lt;br/&gt;Line 2</label>"
        "<position start=\"23\" finish=\"222\"/><size>200</size></variable>\n"
        "<variable ident=\"7\" type=\"character\"><name>1city name</name><position start=\"223\" finish=\"228\"/>"
        "<size>6</size></variable>\n"
        "<variable ident=\"8\" type=\"date\"><name>when</name><position start=\"229\" finish=\"236\"/></variable>\n");
    // Padded to the full 200 columns so that the city starts at 223. In the second record the
    // brands " 3 0 " are only five characters long; the 201 blanks after them supply the sixth
    // brand column and the 200 of the empty note.
    const QByteArray note1 = QByteArray("first<br/>second").leftJustified(200, ' ');
    // sex 1-2, media 3-7, income 8-15, ok 16, brand 17-22, note 23-222, city 223-228, when 229-236
    const QByteArray data = QByteArray(" 2") + "10100" + "    12.5" + "1" + " 1 2 3" + note1 + "Paris " + "20240101\r\n" +
                            " 0" + "01011" + "1234.125" + "0" + " 3 0 " + QByteArray(201, ' ') + "      " + "20240102\r\n";
    ASSERT_TRUE(import(definition, data)) << shown().join('\n').toStdString();
    // R3C_N0 is added in front by the import. The multiple with five codes becomes five fields,
    // the spread becomes one field per subfield, and the date variable gets no field. "1city name"
    // loses its leading digit and has its blank turned into an underscore.
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "SEX", "MEDIA_1", "MEDIA_2", "MEDIA_3", "MEDIA_4", "MEDIA_5",
                                         "INCOME", "OK", "BRAND_1", "BRAND_2", "BRAND_3", "NOTE", "CITY_NAME"}));
    EXPECT_EQ(labels("SEX"), QStringList({"1 = 'Male'", "2 = 'Fe&male'"}));
    // A multiple without a spread gets a yes/no field for each code, so the code's own text moves
    // from the value labels into the description.
    EXPECT_EQ(labels("MEDIA_3"), QStringList({"0 = 'NO'", "1 = 'YES'"}));
    EXPECT_EQ(KMisc::GetVarDesc("MEDIA_3"), QStringLiteral("Media used - Press"));
    EXPECT_EQ(labels("BRAND_1"), QStringList({"1 = 'Alpha'", "2 = 'Beta'", "3 = 'Gamma'"}));
    // A spread's fields hold codes, not yes/no, and the later field points back to the first by
    // variable number, not by name.
    EXPECT_EQ(KMisc::GetVar("BRAND_2")->LinkToVar, KMisc::GetVarNo("BRAND_1"));
    // The second place is described with the second label, although the field itself can hold any
    // of the three codes.
    EXPECT_EQ(KMisc::GetVarDesc("BRAND_2"), QStringLiteral("Brands Beta"));
    // The structure file keeps one variable a line: a label's line break becomes a blank.
    EXPECT_EQ(KMisc::GetVarDesc("NOTE"), QStringLiteral("Line 1 Line 2"));
    // Three decimals, as in the range's upper bound 9999.999; the second case's 1234.125 needs
    // them all.
    EXPECT_EQ(KMisc::GetVar("INCOME")->Decimal, 3);
    // Text of 200 columns is kept in a blob, as RTF, while the six columns of the city fit a plain
    // string field.
    EXPECT_EQ(host.table.FieldByName("NOTE")->DataType(), ftBlob);
    EXPECT_EQ(host.table.FieldByName("CITY_NAME")->DataType(), ftWideString);

    const std::vector<kvtest::Row> r = rows();
    // Must be an ASSERT, since the lines below index both rows.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].at("SEX"), QVariant(2));
    EXPECT_TRUE(r[1].at("SEX").isNull());  // "0" is stored as empty
    // The digits "10100" and "01011" are read column by column: a 1 in the third column sets
    // MEDIA_3.
    const int media0[] = {1, 0, 1, 0, 0}, media1[] = {0, 1, 0, 1, 1};
    for (int i = 0; i < 5; ++i) {
        const QString f = QStringLiteral("MEDIA_%1").arg(i + 1);
        EXPECT_EQ(r[0].at(f).toInt(), media0[i]) << i;
        EXPECT_EQ(r[1].at(f).toInt(), media1[i]) << i;
    }
    EXPECT_DOUBLE_EQ(r[0].at("INCOME").toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(r[1].at("INCOME").toDouble(), 1234.125);
    EXPECT_TRUE(r[0].at("OK").toBool());
    EXPECT_FALSE(r[1].at("OK").toBool());
    // The spread names no width, so 6 columns over 3 subfields make 2 each: " 1 2 3" is cut into "
    // 1", " 2" and " 3".
    EXPECT_EQ(r[0].at("BRAND_1").toInt(), 1);
    EXPECT_EQ(r[0].at("BRAND_3").toInt(), 3);
    EXPECT_EQ(r[1].at("BRAND_1").toInt(), 3);
    EXPECT_TRUE(r[1].at("BRAND_2").isNull());  // 0: no brand in that place
    // The mark <br/> in the data becomes a paragraph break in the RTF, which reads back as a
    // carriage return. trimmed() takes off what is left of the padding to 200 columns.
    EXPECT_EQ(KMisc::RTFtoText(r[0].at("NOTE").toByteArray()).trimmed(), QStringLiteral("first\rsecond"));
    EXPECT_EQ(r[0].at("CITY_NAME"), QVariant(QStringLiteral("Paris")));
    // The case id does not come from the data, so only its length can be checked.
    EXPECT_EQ(r[0].at("R3C_N0").toString().size(), 10);
}

TEST_F(TripleSImport, SingleValuesComeFromTheLastColumnsAndHrefNamesTheData) {
    const QByteArray definition =
        sss("<variable ident=\"1\" type=\"single\"><name>q</name><position start=\"1\" finish=\"3\"/>"
            "<values><value code=\"1\">a</value><value code=\"2\">b</value></values></variable>",
            "other.dat");
    // The codes 1 and 2 need one column but the field has three, and only the last one counts:
    // "xx1" gives 1 and "992" gives 2. Read in full, neither would match a code.
    writeFile("other.dat", "xx1\r\n992\r\n");
    // survey.asc is written as well, with a single record holding 2. Two rows starting with 1 can
    // come only from the file named in href.
    ASSERT_TRUE(import(definition, "  2\r\n"));
    const std::vector<kvtest::Row> r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].at("Q"), QVariant(1));
    EXPECT_EQ(r[1].at("Q"), QVariant(2));
}

TEST_F(TripleSImport, AMissingDataFileGivesATableWithoutCases) {
    // No data argument, so survey.asc is never written; the import still has to report success.
    ASSERT_TRUE(import(sss("<variable ident=\"1\" type=\"logical\"><name>ok</name>"
                           "<position start=\"1\" finish=\"1\"/></variable>")));
    EXPECT_EQ(host.table.AdsGetRecordCount(), 0u);
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "OK"}));
}

TEST_F(TripleSImport, ADefinitionCanNeitherLoadADtdNorAnExternalEntity) {
    writeFile("secret.txt", "TOPSECRET");
    // The document type points to an outside DTD, and the entity to a local file whose text would
    // end up in the label if it were expanded.
    const QByteArray definition =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE sss SYSTEM \"http://127.0.0.1:9/sss.dtd\" [\n"
        "<!ENTITY leak SYSTEM \"file://" + path("secret.txt").toUtf8() + "\">]>\n"
        "<sss version=\"1.2\"><survey><record ident=\"A\"><variable ident=\"1\" type=\"character\">"
        "<name>c</name><label>&leak;</label><position start=\"1\" finish=\"3\"/><size>3</size></variable>"
        "</record></survey></sss>";
    import(definition, "abc\r\n");
    // The result of the import is left open on purpose: refusing the definition and importing it
    // both pass. What counts is that the file's text reaches neither a message nor, if the
    // variable exists, its description.
    for (const QString& m : shown()) EXPECT_FALSE(m.contains("TOPSECRET"));
    if (KMisc::GetVar("C")) {
        EXPECT_FALSE(KMisc::GetVarDesc("C").contains("TOPSECRET"));
    }
}

TEST_F(TripleSImport, AnElementWithThousandsOfAttributesIsRefused) {
    QByteArray attributes;
    // The names x0 to x4999 all differ, because a repeated attribute would already make the XML
    // malformed and the refusal would then have another cause.
    for (int i = 0; i < 5000; ++i) attributes += " x" + QByteArray::number(i) + "=\"1\"";
    QByteArray definition = sss("<variable ident=\"1\" type=\"character\"><name>c</name>"
                                "<position start=\"1\" finish=\"3\"/><size>3</size></variable>");
    // The attributes go on the survey element, so the variable itself stays valid and cannot be
    // the reason for the refusal.
    definition.replace("<survey>", "<survey" + attributes + ">");
    EXPECT_FALSE(import(definition, "abc\r\n"));
    EXPECT_TRUE(shown().join('\n').contains("5000 attributes")) << shown().join('\n').toStdString();
}

// --- Export and round trip ----------------------------------------------------------------------

class TripleSExport : public kvtest::VariableTest {
protected:
    // Builds three cases: one with every value set, one with a non-ASCII name, a negative score
    // and no note, and one with nothing but its id. Labels and description are set on the
    // variables in memory, where the export picks them up.
    void SetUp() override {
        VariableTest::SetUp();
        makeTable("R3C_N0,C,12;NAME,NVARCHAR,20,0,NULL;SEX,INTEGER,4,NULL;AGE,INTEGER,4,NULL;"
                  "SCORE,DOUBLE,10,2,NULL;OK,LOGICAL,1,NULL;NOTE,BINARY,10",
                  {{"ABCDEFGHIJKL", "Ann & Bob", 1, 34, 12.25, true, PlainTextToRtf("two\nlines")},
                   {"BCDEFGHIJKLM", "Émile", 2, 7, -3.5, false, QVariant()},
                   {"CDEFGHIJKLMN", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}});
        KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Male'", "2 = 'Female'"};
        KMisc::GetVar("SEX")->Description = "Sex of <respondent>";
        KMisc::GetVar("NOTE")->Decimal = 1;
    }
    // Writes the definition and, beside it, out.ASC with the data, but returns only the
    // definition. Latin-1 turns each byte into one character, so the decoding cannot fail.
    QString exported() {
        TripleS::ExportTripleS(path("out.sss"));
        return QString::fromLatin1(readFile(path("out.sss")));
    }
};

TEST_F(TripleSExport, WritesTheDefinitionWithTypesPositionsAndRanges) {
    const QString def = exported();
    // The comparison stops at the date tag because its content changes from run to run.
    EXPECT_TRUE(def.startsWith("<?xml version=\"1.0\"?>\r\n<sss version=\"1.2\">\r\n\t<date>"));
    EXPECT_TRUE(def.contains("\t<origin>Korvadel - KVDProj.DBF</origin>\r\n\t<survey>\r\n\t\t<title>KVDProj.DBF</title>"));
    EXPECT_TRUE(def.contains("\t\t\t<variable ident=\"1\" type=\"character\">\r\n\t\t\t<name>R3C_N0</name>\r\n"
                             "\t\t\t<position start=\"1\" finish=\"12\" />\r\n\t\t\t<size>12</size>\r\n"));
    // Columns follow the widest value, not the field size: the id takes 12 and "Ann & Bob" 9, not
    // the 20 of NAME, so SEX starts at 22.
    EXPECT_TRUE(def.contains("<variable ident=\"3\" type=\"single\">\r\n\t\t\t<name>SEX</name>\r\n"
                             "\t\t\t<label>Sex of &lt;respondent&gt;</label>\r\n"
                             "\t\t\t<position start=\"22\" finish=\"22\" />\r\n\t\t\t<values>\r\n"
                             "\t\t\t\t<value code=\"1\">Male</value>\r\n\t\t\t\t<value code=\"2\">Female</value>\r\n"
                             "\t\t\t</values>\r\n"))
        << def.toStdString();
    // The range holds the smallest and largest age present, 7 and 34; two digits are enough, hence
    // columns 23 to 24.
    EXPECT_TRUE(def.contains("<variable ident=\"4\" type=\"quantity\">\r\n\t\t\t<name>AGE</name>\r\n"
                             "\t\t\t<position start=\"23\" finish=\"24\" />\r\n\t\t\t<values>\r\n"
                             "\t\t\t\t<range from=\"7\" to=\"34\" />\r\n\t\t\t</values>"));
    EXPECT_TRUE(def.contains("<variable ident=\"6\" type=\"logical\">"));
    EXPECT_TRUE(def.endsWith("\t\t</record>\r\n\t</survey>\r\n</sss>\r\n"));

    const QByteArray data = readFile(path("out.ASC"));
    const QList<QByteArray> lines = data.split('\n');
    // At least three and not exactly three, since the line end after the last record leaves one
    // more, empty element after the split.
    ASSERT_GE(lines.size(), 3);
    // id 12, name 9, sex 1, age 2, score 5, ok 1, note 13 columns
    EXPECT_EQ(lines[0], QByteArray("ABCDEFGHIJKLAnn & Bob13412.251two<br/>lines\r"));
    // É is one byte, so the name is 5 bytes plus 4 blanks. The tail "-3.50" is two fields: the
    // score " -3.5", right-aligned in five columns, and the 0 of OK. The hex escape ends before
    // the m because m is no hex digit.
    EXPECT_EQ(lines[1], QByteArray("BCDEFGHIJKLM\xC9mile    2 7 -3.50") + QByteArray(13, ' ') + "\r");
    // Empty name, sex, age and score become 9 + 1 + 2 + 5 = 17 blanks, but an empty logical is
    // written as 0 and so can no longer be told from false.
    EXPECT_EQ(lines[2], QByteArray("CDEFGHIJKLMN") + QByteArray(17, ' ') + "0" + QByteArray(13, ' ') + "\r");
}

TEST_F(TripleSExport, ExportThenImportGivesBackEveryVariableLabelAndValue) {
    // Taken before the export and the close, because rows() reads the table that is open at that
    // moment.
    const std::vector<kvtest::Row> before = rows();
    exported();
    host.table.Close();
    // Clears the variables and labels in memory, so that what is compared later must have come
    // through the written files.
    KMisc::ResetVariables();
    KMisc::ResetValueLabels();
    ASSERT_TRUE(TripleS::ImportTripleS(path("out.sss"), path("Back"))) << ui.messages.size();
    host.table.DatabaseName = path();
    host.table.TableName = QStringLiteral("Back.DBF");
    host.table.Open();
    // Opened as the project's table, as the program does once the import is done.
    KMisc::DbfFile = path("Back.DBF");
    KMisc::ReadStructure(host.table);
    KMisc::ReadValueLabels();
    // The case id comes back as a variable of its own beside the new one.
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "R3C_N02", "NAME", "SEX", "AGE", "SCORE", "OK", "NOTE"}));
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel, QStringList({"1 = 'Male'", "2 = 'Female'"}));
    EXPECT_EQ(KMisc::GetVarDesc("SEX"), QStringLiteral("Sex of <respondent>"));
    const std::vector<kvtest::Row> after = rows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const kvtest::Row& b = before[i];
        const kvtest::Row& a = after[i];
        EXPECT_EQ(a.at("R3C_N02").toString(), b.at("R3C_N0").toString());
        EXPECT_EQ(a.at("NAME").toString(), b.at("NAME").toString());
        // Compared apart from the value, since toInt() gives 0 for an empty field and would hide a
        // lost null.
        EXPECT_EQ(a.at("SEX").isNull(), b.at("SEX").isNull());
        EXPECT_EQ(a.at("SEX").toInt(), b.at("SEX").toInt());
        EXPECT_EQ(a.at("AGE").isNull(), b.at("AGE").isNull());
        EXPECT_DOUBLE_EQ(a.at("AGE").toDouble(), b.at("AGE").toDouble());
        EXPECT_EQ(a.at("SCORE").isNull(), b.at("SCORE").isNull());
        EXPECT_DOUBLE_EQ(a.at("SCORE").toDouble(), b.at("SCORE").toDouble());
        // No null check here: the third case's empty OK was written as 0 and comes back as false,
        // which toBool() treats alike.
        EXPECT_EQ(a.at("OK").toBool(), b.at("OK").toBool());
        // A short text comes back as a character variable that keeps the written line marks.
        QString note = KMisc::RTFtoText(b.at("NOTE").toByteArray()).trimmed();
        // The pair \r\n has to be replaced first; otherwise each half would become a mark of its
        // own and one break would count as two.
        note.replace("\r\n", "<br/>").replace('\r', "<br/>").replace('\n', "<br/>");
        EXPECT_EQ(a.at("NOTE").toString(), note);
    }
}

// The program's own XML project format: codebook nesting, variable types, values with their
// labels and missing values, and a document whose overlapping codings are marked where they
// begin and end; the file is well-formed XML.
TEST_F(TripleSExport, XmlProjectHoldsCodebookVariablesAndMarkedCodings) {
    richtext::RichText doc;
    ASSERT_TRUE(doc.LoadFromBytes(PlainTextToRtf("a < b & c")));
    const QString joy = MainUnit::FormCodingName(QStringLiteral("Joy"), QStringLiteral("45000"), QStringLiteral("ann"),
                                                 QStringLiteral("K000000001"));
    const QString deep = MainUnit::FormCodingName(QStringLiteral("Deep"), QStringLiteral("45000"), QStringLiteral("bob"),
                                                  QStringLiteral("K000000002"));
    // The second argument is a length. Each coding mark takes up one position in the text, so
    // after this call the b sits at 5 instead of 4, and the next selection of 6 covers b, the end
    // mark and the four characters " & c".
    doc.SetSelection(0, 5);  // "a < b"
    ASSERT_TRUE(doc.BookmarkInput(joy));
    doc.SetSelection(5, 6);  // "b", the first coding's end, " & c"
    ASSERT_TRUE(doc.BookmarkInput(deep));
    host.table.First();
    host.table.Edit();
    // Saved only after both bookmarks are in, so that the stored RTF carries them.
    host.table.FieldByName(QStringLiteral("NOTE"))->SetAsVariant(doc.SaveToRtf());
    // Quotes and an ampersand in a value that is written as an attribute, where both need
    // escaping.
    host.table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Ann \"&\" Bob"));
    host.table.Post();
    host.table.Next();
    host.table.Edit();
    // Sets the missing-value number, not an empty field, to show that the export writes both in
    // the same way.
    host.table.FieldByName(QStringLiteral("AGE"))->SetAsInteger(KMisc::MissingInt);
    host.table.Post();
    KMisc::GetVar("NOTE")->Decimal = 2;

    codebook::CodeTreeModel tree;
    codebook::CodeItem* feelings = tree.AddItem(tree.Root(), {QStringLiteral("Feelings"), true, 0, 0, false, {}});
    // The three texts are told apart by the expected output: the first becomes the description,
    // the third the keywords, and the empty one in the middle leaves no attribute.
    tree.AddItem(feelings, {QStringLiteral("Joy"), false, 255, 2, false,
                            {QStringLiteral("glad\r\nhappy"), QString(), QStringLiteral("smile\r\ngrin")}});
    codebook::CodeItem* sub = tree.AddItem(feelings, {QStringLiteral("Sub"), true, 0, 0, false, {}});
    tree.AddItem(sub, {QStringLiteral("Deep"), false, 16711680, 2, false, {}});

    TripleS::ExportToXML(path("project.xml"), tree);
    // Fails only if the file exists solely under the upper-case extension. Where the file system
    // ignores case, both names are found and the check passes.
    EXPECT_FALSE(QFile::exists(path("project.XML")) && !QFile::exists(path("project.xml")));
    const QString xml = QString::fromUtf8(readFile(path("project.xml")));
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n   <!--  Created by Korvadel ")));
    // A line break becomes <br/> in the description, which is then escaped, but a semicolon
    // between keywords. Deep has no texts and gets neither attribute.
    EXPECT_TRUE(xml.contains(QStringLiteral(
        "<codebook>\r\n  <category name=\"Feelings\">\r\n    <code name=\"Joy\" color=\"255\" "
        "description=\"glad&lt;br/&gt;happy\" korvadel:keywords=\"smile;grin\"/>\r\n"
        "    <category name=\"Sub\">\r\n      <code name=\"Deep\" color=\"16711680\"/>\r\n    </category>\r\n"
        "  </category>\r\n</codebook>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("  <propertyDef name=\"SEX\" type=\"categorical\" description=\"Sex of &lt;respondent&gt;\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("  <propertyDef name=\"AGE\" type=\"integer\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("  <propertyDef name=\"NOTE\" type=\"text\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"NAME\" value=\"Ann &quot;&amp;&quot; Bob\"/>")));
    // The label is written here, not the stored code 1.
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"SEX\" value=\"Male\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"SCORE\" value=\"12.25\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"OK\" value=\"True\"/>")));
    // The second case's age is the system-missing value, the third case's is empty.
    EXPECT_EQ(xml.count(QStringLiteral("<property name=\"AGE\" value=\"\"/>")), 2);
    QString date, code, coder, memo, key;
    // Takes the date from the bookmark name itself, so the expected text follows the form
    // FormCodingName gave it.
    MainUnit::GetCodeInfo(joy, code, date, coder, memo, key);
    // Joy ends after b but Deep starts before it. Elements that overlap cannot nest in XML, so
    // start and end are separate empty elements matched by their key.
    EXPECT_TRUE(xml.contains(QStringLiteral("<text name=\"NOTE\"><codestart key=\"K000000001\" name=\"Joy\" date=\"") +
                             date + QStringLiteral("\" coder=\"ann\"/>a &lt; <codestart key=\"K000000002\" name=\"Deep\" date=\"") +
                             date +
                             QStringLiteral("\" coder=\"bob\"/>b<codeend key=\"K000000001\"/> &amp; c<codeend key=\"K000000002\"/></text>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</units>\r\n</project>\r\n")));

    // Well-formed, and a reader gets the texts back.
    QXmlStreamReader reader(xml);
    QStringList codesRead;
    // atEnd() is also true after a parse error, so the loop ends on broken XML too, and hasError()
    // must be asked afterwards.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("code"))
            codesRead << reader.attributes().value(QLatin1String("name")).toString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // Names are compared whole, so codestart elements are not collected. The extra parentheses
    // keep the macro from splitting the list at its comma.
    EXPECT_EQ(codesRead, (QStringList{QStringLiteral("Joy"), QStringLiteral("Deep")}));
}

// Checks the helpers without a table. A leading digit or underscore is dropped from "1st answer"
// and "_xy", but "12" and "_x" stay as they are; long names are cut to ten characters.
TEST(TripleSHelpers, FieldNamesAndPadding) {
    const struct {
        const char* in;
        const char* out;
    } names[] = {{"q1", "Q1"}, {"1st answer", "ST_ANSWER"}, {"12", "12"}, {"a.b-c", "A_B_C"},
                 {"verylongvariablename", "VERYLONGVA"}, {"_x", "_X"}, {"_xy", "XY"}};
    for (const auto& n : names) EXPECT_EQ(TripleS::FixFieldName(n.in), QString(n.out)) << n.in;
    EXPECT_EQ(TripleS::PadL("7", 3), QStringLiteral("  7"));
    EXPECT_EQ(TripleS::PadR("7", 3), QStringLiteral("7  "));
    // PadR also cuts: text longer than the width loses its end, so a field cannot push the
    // following columns aside.
    EXPECT_EQ(TripleS::PadR("abcdef", 3), QStringLiteral("abc"));
    EXPECT_EQ(TripleS::DStr(-3.5), QStringLiteral("-3.5"));
}

}  // namespace

}  // namespace triple_s_test
