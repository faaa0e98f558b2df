// The program's own XML project format written and read back: values with their labels, memos,
// line breaks, dates, booleans, overlapping codings paired by key, nested categories,
// characters above U+FFFF and control characters; the file is well-formed for xmllint; files
// in forms other writers produce, and damaged ones.

#include "core/VariableFixture.h"

#include "codebook/CodeTreeModel.h"
#include "codebook/Codebook.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscVariables.h"
#include "document/CodingNames.h"
#include "exchange/XmlProjectImport.h"
#include "import/data/PlainRtf.h"
#include "import/data/TripleS.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/DocumentMarkers.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/IniFiles.h"

#include <QDir>
#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

namespace xml_project_test {

namespace {

using hvImportXML::ThvImportXML;
using hvImportXML::XmlFieldType;

// One coding as it is read back from a document. The defaulted comparison covers all six members,
// so two lists of codings are equal when code, date, coder, memo, key and covered text agree for
// each entry.
struct Coding {
    QString code, date, coder, memo, key, text;
    bool operator==(const Coding&) const = default;
};

// Loads the RTF, walks its bookmarks and splits each bookmark name into the parts of a coding with
// GetCodeInfo. All but the covered text is therefore carried by the bookmark name itself.
std::vector<Coding> codingsOf(const QByteArray& rtf) {
    richtext::RichText doc;
    doc.LoadFromBytes(rtf);
    std::vector<Coding> out;
    for (const richtext::BookmarkSpan& s : doc.Bookmarks()) {
        Coding c;
        MainUnit::GetCodeInfo(s.name, c.code, c.date, c.coder, c.memo, c.key);
        // The range runs from behind the coding's own start marker up to its end marker. Where
        // codings overlap it also spans the markers of the other one, as Deep does with Joy, so
        // the flat text goes through PlainTextOfFlat before it is compared.
        c.text = richtext::PlainTextOfFlat(doc.TextRange(s.textStart(), s.endMarker - s.textStart()));
        out.push_back(c);
    }
    // Sorting by key makes the comparison independent of the order in which a document lists its
    // bookmarks. It needs distinct keys, since std::sort gives no fixed order to equal ones.
    std::sort(out.begin(), out.end(), [](const Coding& a, const Coding& b) { return a.key < b.key; });
    return out;
}

QString textOf(const QByteArray& rtf) {
    richtext::RichText doc;
    doc.LoadFromBytes(rtf);
    return doc.Text();
}

// The part of an exported file from "<units>" on: what two exports of the same cases share.
QString unitsOf(const QString& xml) {
    // If the tag is absent, indexOf gives -1 and mid returns the whole text.
    return xml.mid(xml.indexOf(QStringLiteral("<units>")));
}

// Cuts out the codebook element from its opening tag up to, but without, its closing tag. The
// length is the difference of the two positions.
QString codebookOf(const QString& xml) {
    const qsizetype from = xml.indexOf(QStringLiteral("<codebook>"));
    return xml.mid(from, xml.indexOf(QStringLiteral("</codebook>")) - from);
}

class XmlProjectTest : public kvtest::VariableTest {
protected:
    // The base fixture comes first. LpjFile then names the options file that makeProject writes,
    // and the folder "work", which the imports write into, is created.
    void SetUp() override {
        VariableTest::SetUp();
        KMisc::LpjFile = path(QStringLiteral("KVDProj.LPJ"));
        QDir().mkpath(path("work"));
    }
    // LpjFile is a global of KMisc, so it is emptied here; otherwise the next test would start
    // with the path of this one.
    void TearDown() override {
        KMisc::LpjFile.clear();
        VariableTest::TearDown();
    }

    // A document with three codings: "alpha" coded Joy, "alpha beta" coded Deep (they share a
    // start and overlap), and an astral, control-character and markup stretch coded Joy with a
    // memo of two memo types, one holding a line break and a TAB.
    QByteArray codedDocument(QString& joyKey, QString& deepKey, QString& memoKey) {
        richtext::RichText doc;
        doc.InsertText(QStringLiteral("alpha beta gamma\r\nsmile \U0001F600 a<b & c ]]> d\u000C e\u001F f"));
        // The keys are constants, so a second call builds the same codings again. The round-trip
        // test relies on this when it makes a fresh original to compare with the imported
        // document.
        joyKey = QStringLiteral("K000000001");
        deepKey = QStringLiteral("K000000002");
        memoKey = QStringLiteral("K000000003");
        const QString joy = MainUnit::FormCodingName("Joy", "45000", "ann", joyKey);
        // This date has a fraction, so the later comparison also covers the part behind the
        // decimal point.
        const QString deep = MainUnit::FormCodingName("Deep", "45001.5", "bob", deepKey);
        QString memo = MainUnit::FormCodingName("Joy", "45002", "ann", memoKey);
        // The empty second entry holds its place in the list, so the third text must come back as
        // the third memo and not move up.
        const QStringList memoTexts{QStringLiteral("first\r\nline\tthen tab"), QString(), QStringLiteral("third")};
        // The memo becomes part of the coding name. Both helpers are given the same list, so the
        // digits and the encoded texts describe the same entries.
        memo = MainUnit::NameWithMemo(memo, MainUnit::MemoDigits(memoTexts), MainUnit::EncodeMemo(memoTexts));
        doc.SetSelection(0, 5);  // alpha
        // The checks in this function are EXPECT and not ASSERT because a fatal gtest assertion
        // can stand only in a function returning void.
        EXPECT_TRUE(doc.BookmarkInput(joy));
        // Each coding adds a start and an end marker, and both count as positions. After Joy the
        // stretch is 1 + 5 + 1 + 5 = 12 positions long.
        doc.SetSelection(0, 12);  // start of Joy, "alpha", end of Joy, " beta"
        EXPECT_TRUE(doc.BookmarkInput(deep));
        // The first paragraph has 16 characters and its end counts as one position, which gives
        // 17; two codings have added four markers, so the second paragraph starts at 21.
        const int from = 17 + 4;  // the first paragraph with its end, and the four markers
        // Confirms the position worked out above before it is used; a wrong offset would otherwise
        // show up much later as a shifted coding.
        EXPECT_EQ(doc.TextRange(from, 5), QStringLiteral("smile"));
        // The selection runs to the end but leaves out the last position of the document.
        doc.SetSelection(from, doc.CharCount() - 1 - from);
        EXPECT_TRUE(doc.BookmarkInput(memo));
        return doc.SaveToRtf();
    }

    // Sets up the table, variable labels, options file and code tree that the export reads. The
    // three cases are a filled one, one with some values missing, and one with nothing but its
    // key, so each field type is seen both with a value and without.
    void makeProject() {
        QString a, b, c;
        const QByteArray doc = codedDocument(a, b, c);
        makeTable("R3C_N0,C,12;NAME,NVARCHAR,60,0,NULL;SEX,INTEGER,4,NULL;AGE,INTEGER,4,NULL;"
                  "SCORE,DOUBLE,10,2,NULL;OK,LOGICAL,1,NULL;BORN,DATE,8,NULL;SEEN,TIMESTAMP,8,NULL;NOTE,BINARY,10",
                  {{"ABCDEFGHIJ", QStringLiteral("Ann \"&\" Bob\r\nsecond line \U0001F680 \u0001x\ty"), 2, 34, 12.25, true,
                    QDateTime(QDate(1990, 4, 5), QTime(0, 0)), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10)), doc},
                   {"BCDEFGHIJK", QStringLiteral("Émile"), 1, KMisc::MissingInt, -3.5, false, QVariant(), QVariant(),
                    PlainTextToRtf("plain\nlines")},
                   {"CDEFGHIJKL", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                    QVariant()}});
        // The first case holds 2 and the second 1, so they are exported as "Agree" and "Disagree".
        // The labels, not the numbers, are what an import sees.
        KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Disagree'", "2 = 'Agree'"};
        // The angle brackets must be escaped in the exported attribute, or the file would not be
        // well-formed.
        KMisc::GetVar("SEX")->Description = "Agrees with <it>";
        KMisc::GetVar("NOTE")->Decimal = 1;
        // The dagger is how a line break is kept within one line of the options file; the codebook
        // lines checked below use it in the same way for a memo of two lines.
        writeFile(QStringLiteral("KVDProj.LPJ"), QStringLiteral("[OPTIONS]\r\nFile desc=A study†of \U0001F600 & more\r\n")
                                                     .toUtf8());

        // Deep lies under Feelings, Sub and Deeper, so the export has to close three categories in
        // a row before Other begins. AddItem returns the new item, which serves as the parent for
        // the next level.
        codebook::CodeItem* feelings = tree.AddItem(tree.Root(), {QStringLiteral("Feelings"), true, 0, 0, false, {}});
        tree.AddItem(feelings, {QStringLiteral("Joy"), false, 255, 2, false,
                                {QStringLiteral("glad\r\nhappy \U0001F600"), QString(), QStringLiteral("smile\r\ngrin")}});
        codebook::CodeItem* sub = tree.AddItem(feelings, {QStringLiteral("Sub"), true, 0, 0, false, {}});
        codebook::CodeItem* deeper = tree.AddItem(sub, {QStringLiteral("Deeper"), true, 0, 0, false, {}});
        tree.AddItem(deeper, {QStringLiteral("Deep"), false, 16711680, 2, false, {}});
        tree.AddItem(tree.Root(), {QStringLiteral("Other"), true, 0, 0, false, {}});
        // Children count from 0 in the order they were added: Feelings is 0, so Child(1) is Other.
        tree.AddItem(tree.Root()->Child(1), {QStringLiteral("Calm"), false, 65280, 2, false, {}});
    }

    // Exports the open table and the fixture's tree to a file in the test folder and returns its
    // text, so the same file can also be given to xmllint and to the importer.
    QString exportXml(const QString& name) {
        TripleS::ExportToXML(path(name), tree);
        return QString::fromUtf8(readFile(path(name)));
    }

    // Opens the imported table of the work folder in the host, as a project opened from it.
    void openImported() {
        // The table is closed before its folder and name change, and ReadStructure runs last
        // because it needs the open table. From here on KMisc's variables, rows() and LpjFile
        // refer to the imported project and no longer to the one makeProject built.
        host.table.Close();
        KMisc::DbfFile = path(QStringLiteral("work/KVDProj.DBF"));
        KMisc::LpjFile = path(QStringLiteral("work/KVDProj.lpj"));
        host.table.DatabaseName = path("work");
        host.table.TableName = QStringLiteral("KVDProj.DBF");
        host.table.Open();
        host.table.First();
        KMisc::ReadStructure(host.table);
    }

    // gtest makes a new fixture object for each test, so the tree starts empty every time;
    // makeProject fills it and exportXml writes it.
    codebook::CodeTreeModel tree;
};

// Has an independent parser judge the file, since the project's own reader could accept a mistake
// its writer makes. A fatal failure in here ends this helper but not the test that called it.
void expectWellFormed(const QString& file) {
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty()) {
        // A missing tool counts as a failure, so the check cannot drop out unnoticed; the rest of
        // the test still runs.
        ADD_FAILURE() << "xmllint is not installed (package libxml2-utils)";
        return;
    }
    QProcess p;
    p.start(xmllint, {QStringLiteral("--noout"), file});
    // False here covers both a process that could not start and one still running after 60
    // seconds. The exit code means something only after this has passed.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The round trip: export, check the text, import, open the result, compare values, documents and
// codebook, then export again and compare both files. The steps depend on each other, because
// openImported replaces the global state the first export was made from.
TEST_F(XmlProjectTest, ExportIsWellFormedAndEveryValueCodingAndCategoryComesBack) {
    makeProject();
    const QString xml = exportXml(QStringLiteral("project.xml"));
    expectWellFormed(path("project.xml"));
    // The labelled value, the missing one, the control characters in a value and in a document.
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"SEX\" value=\"Agree\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("  <propertyDef name=\"SEX\" type=\"categorical\"")));
    // Two cases give an empty AGE: the second holds MissingInt and the third is null, and both are
    // written alike.
    EXPECT_EQ(xml.count(QStringLiteral("<property name=\"AGE\" value=\"\"/>")), 2);
    // The control pictures start at U+2400, which is 9216, so U+0001 becomes 9217. The TAB must be
    // a reference because an XML parser turns a literal one in an attribute into a space.
    EXPECT_TRUE(xml.contains(QStringLiteral("&#9217;x&#9;y")));  // U+0001 as its picture, TAB kept
    // XML 1.0 does not allow a form feed even as a character reference, so in a document it is
    // written as an element with its code.
    EXPECT_TRUE(xml.contains(QStringLiteral("<korvadel:char code=\"12\"/>")));
    // The sequence ]]> may not stand in XML character data, hence the escaped bracket.
    EXPECT_TRUE(xml.contains(QStringLiteral("]]&gt;")));
    // U+1F680 is 128640 in decimal. Two references, one for each half of the surrogate pair, would
    // not be well-formed.
    EXPECT_TRUE(xml.contains(QStringLiteral("&#128640;")));  // one reference for the astral character
    // The codebook ends with the categories it opened, the deepest closing first.
    EXPECT_TRUE(xml.contains(QStringLiteral("      <category name=\"Deeper\">\r\n        <code name=\"Deep\" color=\"16711680\"/>\r\n"
                                            "      </category>\r\n    </category>\r\n  </category>\r\n")))
        << codebookOf(xml).toStdString();

    ThvImportXML reader;
    ASSERT_TRUE(reader.Import(path("project.xml"), path("work"))) << reader.Error().toStdString();
    EXPECT_EQ(reader.RecordCount(), 3);
    EXPECT_EQ(reader.UnclosedCodings(), 0);

    openImported();
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "NAME", "SEX", "AGE", "SCORE", "OK", "BORN", "SEEN", "NOTE"}));
    EXPECT_EQ(host.table.FieldByName("SEX")->DataType(), ftWideString);  // labels come back as text
    EXPECT_EQ(host.table.FieldByName("AGE")->DataType(), ftInteger);
    EXPECT_EQ(host.table.FieldByName("OK")->DataType(), ftBoolean);
    EXPECT_EQ(host.table.FieldByName("BORN")->DataType(), ftDate);
    EXPECT_EQ(host.table.FieldByName("SEEN")->DataType(), ftDateTime);
    EXPECT_EQ(KMisc::GetVar("SEX")->Description, QStringLiteral("Agrees with <it>"));
    const std::vector<kvtest::Row> got = rows();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].at("R3C_N0").toString(), QStringLiteral("ABCDEFGHIJ"));
    // The picture written for U+0001 has turned back into the control character, and the line
    // break and TAB inside the attribute have survived.
    EXPECT_EQ(got[0].at("NAME").toString(), QStringLiteral("Ann \"&\" Bob\r\nsecond line \U0001F680 \u0001x\ty"));
    EXPECT_EQ(got[0].at("SEX").toString(), QStringLiteral("Agree"));
    EXPECT_EQ(got[0].at("AGE").toInt(), 34);
    EXPECT_DOUBLE_EQ(got[0].at("SCORE").toDouble(), 12.25);
    EXPECT_TRUE(got[0].at("OK").toBool());
    EXPECT_EQ(got[0].at("BORN").toDateTime().date(), QDate(1990, 4, 5));
    EXPECT_EQ(got[0].at("SEEN").toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10)));
    EXPECT_EQ(got[1].at("NAME").toString(), QStringLiteral("Émile"));
    EXPECT_TRUE(got[1].at("AGE").isNull()) << "the missing value stays missing";
    EXPECT_FALSE(got[1].at("OK").toBool());
    // A null variant also gives false from toBool, so this second check is what tells a stored
    // false from a missing value.
    EXPECT_FALSE(got[1].at("OK").isNull());
    EXPECT_TRUE(got[1].at("BORN").isNull()) << "an empty date is no 30 December 1899";
    EXPECT_TRUE(got[2].at("SEX").toString().isEmpty());
    EXPECT_TRUE(got[2].at("OK").isNull());

    // The documents: the text, and each coding on its characters with its code, coder, memo
    // and date.
    QString a, b, c;
    // Built anew with the same constant keys, so it can be compared with the imported document
    // coding by coding.
    const QByteArray original = codedDocument(a, b, c);
    const QByteArray imported = got[0].at("NOTE").toByteArray();
    EXPECT_EQ(textOf(imported), textOf(original));
    EXPECT_EQ(codingsOf(imported), codingsOf(original));
    // Guards the comparison above, which would also pass if both lists were empty.
    EXPECT_EQ(codingsOf(imported).size(), 3u);
    // The source had a bare line feed; as a paragraph end of the document it reads back as CR LF.
    EXPECT_EQ(textOf(got[1].at("NOTE").toByteArray()), QStringLiteral("plain\r\nlines"));

    // Description and codebook in the options file.
    kv::rt::TIniFile ini(KMisc::LpjFile);
    EXPECT_EQ(ini.ReadString("OPTIONS", "File desc", QString()), QStringLiteral("A study†of \U0001F600 & more"));
    const QStringList codes = codebook::GetIniSection(KMisc::LpjFile, QStringLiteral("[CODES]"), false);
    // Five categories or codes belong to Feelings, counting itself, and two to Other, so seven
    // lines.
    ASSERT_EQ(codes.size(), 7) << codes.join('\n').toStdString();
    EXPECT_EQ(codes[0], QStringLiteral("Feelings"));
    // A code line starts with one backslash per level and is split by TABs: the name is field 0,
    // the first memo field 1 and the colour field 4.
    EXPECT_TRUE(codes[1].startsWith(QStringLiteral("\\Joy\tglad†happy \U0001F600\t\t\t255\tF\t")));
    // Category lines are indented by TABs instead: none for Feelings, one for Sub, two for Deeper.
    // Deep, inside all three, has three backslashes.
    EXPECT_EQ(codes[2], QStringLiteral("\tSub"));
    EXPECT_EQ(codes[3], QStringLiteral("\t\tDeeper"));
    EXPECT_TRUE(codes[4].startsWith(QStringLiteral("\\\\\\Deep\t\t\t\t16711680\tF")));
    EXPECT_EQ(codes[5], QStringLiteral("Other"));

    // Exported again from the imported project: the same cases, the same codebook.
    codebook::Codebook book;
    codebook::CodeTreeModel again;
    // Rebuilds a tree from the lines of the options file, so the second export tests what the
    // import saved and not the fixture's tree.
    book.LoadCode(codes, again, false);
    TripleS::ExportToXML(path("again.xml"), again);
    const QString second = QString::fromUtf8(readFile(path("again.xml")));
    // Only the cases and the codebook are compared. The structure differs by design: SEX was
    // categorical and is now a text field.
    EXPECT_EQ(unitsOf(second), unitsOf(xml));
    EXPECT_EQ(codebookOf(second), codebookOf(xml));
}

// Files in the forms other writers produce: types by other names, no types, values that make an
// integer field decimal, names that clash once cleaned, a segment category, codes without
// colour, and codings whose marks are missing or stray.
TEST_F(XmlProjectTest, FilesOfOtherWritersAreReadByTheFormatsRules) {
    // The second case drives the typing of Q-1, the coding A is complete, the end mark Z has no
    // start and the start mark B has no end. NOBODY is a value whose property is never declared.
    writeFile(QStringLiteral("other.xml"),
              "<?xml version=\"1.0\"?><project cata-xml-version=\"0.3\"><description>  Two<br/>lines  </description>"
              "<codebook><category name=\"Parts\" type=\"segment\"><code name=\"Intro\" script=\"from a script\"/>"
              "<code name=\"Outro\"/></category></codebook>"
              "<structure><propertyDef name=\"Q-1\" type=\"INTEGER\"/><propertyDef name=\"Q 1\" type=\"numeric\"/>"
              "<propertyDef name=\"FREE\"/><propertyDef name=\"FLAG\" type=\"Boolean\"/>"
              "<propertyDef name=\"WHEN\" type=\"date\"/><propertyDef name=\"T\" type=\"TEXT\"/></structure>"
              "<units><unit><property name=\"Q-1\" value=\"3\"/><property name=\"Q 1\" value=\"1\"/>"
              "<property name=\"FREE\" value=\"abc\"/><property name=\"FLAG\" value=\"True\"/>"
              "<property name=\"WHEN\" value=\"not a date\"/><property name=\"NOBODY\" value=\"x\"/>"
              "<text name=\"T\">one <codestart key=\"A\" name=\"Intro\" category=\"Parts\" date=\"\" coder=\"ann\"/>two"
              "<codeend key=\"A\"/>three<codeend key=\"Z\"/><codestart key=\"B\" name=\"Outro\" coder=\"ann\"/>four</text>"
              "</unit><unit><property name=\"Q-1\" value=\"3.25\"/><property name=\"FLAG\" value=\"False\"/>"
              "<property name=\"WHEN\" value=\"2020-01-31\"/></unit></units></project>");
    ThvImportXML reader;
    ASSERT_TRUE(reader.Import(path("other.xml"), path("work"))) << reader.Error().toStdString();
    // The six declared properties; the undeclared NOBODY adds no field.
    ASSERT_EQ(reader.Fields().size(), 6u);
    // Declared INTEGER, but the second case holds 3.25, so the field becomes decimal with the two
    // places that value needs. Q 1 is declared numeric and holds just 1, so it stays an integer.
    EXPECT_EQ(reader.Fields()[0].type, XmlFieldType::Decimal);
    EXPECT_EQ(reader.Fields()[0].decimals, 2);
    EXPECT_EQ(reader.Fields()[1].type, XmlFieldType::Integer);
    EXPECT_EQ(reader.Fields()[2].type, XmlFieldType::DefaultString);
    // The blanks around the description are trimmed and the br element becomes a line break.
    EXPECT_EQ(reader.Description(), QStringLiteral("Two\r\nlines"));
    // Counts the start mark B. The stray end mark Z does not add to it.
    EXPECT_EQ(reader.UnclosedCodings(), 1);
    EXPECT_EQ(reader.CodebookLines()[0], QStringLiteral("Parts"));
    // The script attribute lands in field 1, where the round-trip test finds a code's first memo.
    EXPECT_TRUE(reader.CodebookLines()[1].startsWith(QStringLiteral("\\Intro\tfrom a script\t\t\t")));
    // Codes without a colour take the default colours in turn.
    EXPECT_EQ(reader.CodebookLines()[1].section(u'\t', 4, 4), QString::number(hvImportXML::DefaultCodeColor(0)));
    EXPECT_EQ(reader.CodebookLines()[2].section(u'\t', 4, 4), QString::number(hvImportXML::DefaultCodeColor(1)));

    openImported();
    // Q-1 and Q 1 both clean up to Q_1; the first keeps it and the second moves on to Q_2. The key
    // field is put in front although the file has none.
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "Q_1", "Q_2", "FREE", "FLAG", "WHEN", "T"}));
    const std::vector<kvtest::Row> got = rows();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].at("R3C_N0").toString().size(), 10) << "a file without keys gets fresh ones";
    EXPECT_DOUBLE_EQ(got[0].at("Q_1").toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(got[1].at("Q_1").toDouble(), 3.25);
    EXPECT_EQ(got[0].at("Q_2").toInt(), 1);
    EXPECT_EQ(got[0].at("FREE").toString(), QStringLiteral("abc"));
    EXPECT_TRUE(got[0].at("FLAG").toBool());
    EXPECT_FALSE(got[1].at("FLAG").toBool());
    EXPECT_TRUE(got[0].at("WHEN").isNull()) << "an unreadable date is left missing";
    EXPECT_EQ(got[1].at("WHEN").toDateTime().date(), QDate(2020, 1, 31));
    // The segment category's coding is followed by an empty line; the unclosed one is left out.
    const QByteArray doc = got[0].at("T").toByteArray();
    // The coded "two" ends with a paragraph end and an empty paragraph, which gives two line
    // breaks. Neither the stray mark nor the unclosed one leaves anything in the text.
    EXPECT_EQ(textOf(doc), QStringLiteral("one two\r\n\r\nthreefour"));
    const std::vector<Coding> codings = codingsOf(doc);
    ASSERT_EQ(codings.size(), 1u);
    EXPECT_EQ(codings[0].code, QStringLiteral("Intro"));
    EXPECT_EQ(codings[0].text, QStringLiteral("two"));
    EXPECT_TRUE(codebook::ReadCoderNames(path("work/KVDProj.lpj"), 1).contains(QStringLiteral("ann")));
}

// A document with thousands of codings in one paragraph: each coding put in costs what it
// touches, so a file with twice the codings costs about twice the scanning (the import took 48 s
// for 8,000 codings while each insert read the whole paragraph).
TEST_F(XmlProjectTest, ManyCodingsInOneParagraphCostWhatTheyTouch) {
    // Imports a generated file with the given number of codings and returns the scanning work it
    // took. The counter runs on across imports, so the value from before is subtracted.
    auto scanned = [&](int codings) {
        QByteArray text;
        for (int i = 0; i < codings; ++i) {
            // Each key is unique, so each start mark has exactly one end mark; the code names
            // repeat after seven.
            const QByteArray key = "K" + QByteArray::number(i);
            text += "w <codestart key=\"" + key + "\" name=\"Code" + QByteArray::number(i % 7) + "\" coder=\"ann\"/>word" +
                    QByteArray::number(i) + "<codeend key=\"" + key + "\"/> ";
        }
        writeFile(QStringLiteral("many.xml"),
                  "<?xml version=\"1.0\"?><project><structure><propertyDef name=\"T\" type=\"TEXT\"/></structure>"
                  "<units><unit><text name=\"T\">" + text + "</text></unit></units></project>");
        ThvImportXML reader;
        const qint64 before = richtext::markerScanWork();
        EXPECT_TRUE(reader.Import(path("many.xml"), path("work"))) << reader.Error().toStdString();
        return richtext::markerScanWork() - before;
    };
    // The larger import must come second: it leaves the table with 2000 codings in the work
    // folder, which the checks below open.
    const qint64 small = scanned(1000), large = scanned(2000);
    // Doubling the codings may cost at most 2.5 times the work: linear growth gives about 2,
    // quadratic about 4. Counting work instead of time keeps the result independent of the
    // machine's load.
    EXPECT_LE(large, small * 5 / 2) << small << " then " << large;
    openImported();
    const std::vector<kvtest::Row> got = rows();
    ASSERT_EQ(got.size(), 1u);
    richtext::RichText doc;
    doc.LoadFromBytes(got[0].at("T").toByteArray());
    EXPECT_EQ(doc.Bookmarks().size(), 2000);
    EXPECT_EQ(doc.ParagraphCount(), 1);
}

// Every refused file must give a message and leave no table in the work folder. An empty reason
// accepts any message, because every string contains the empty one, and a null content stands for
// the large generated file.
TEST_F(XmlProjectTest, DamagedAndHostileFilesAreRefusedWithAReason) {
    const struct {
        const char* name;
        const char* content;
        const char* reason;  // a part of the message
    } cases[] = {
        {"notxml.xml", "this is not XML", ""},
        {"noproject.xml", "<?xml version=\"1.0\"?><other/>", "no project"},
        {"nounit.xml", "<?xml version=\"1.0\"?><project><structure><propertyDef name=\"A\"/></structure></project>",
         "no case"},
        {"cut.xml", "<?xml version=\"1.0\"?><project><units><unit><property name=\"A\" value=\"1\"/>", ""},
        {"entity.xml",
         "<?xml version=\"1.0\"?><!DOCTYPE project [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><project>"
         "<structure><propertyDef name=\"A\"/></structure><units><unit><property name=\"A\" value=\"&x;\"/></unit>"
         "</units></project>",
         ""},
        // The stream reader would expand an entity of the document's own declarations.
        {"internal-entity.xml",
         "<?xml version=\"1.0\"?><!DOCTYPE project [<!ENTITY x \"expanded\">]><project>"
         "<structure><propertyDef name=\"A\"/></structure><units><unit><property name=\"A\" value=\"&x;\"/></unit>"
         "</units></project>",
         "declares entities"},
        {"many-attributes.xml", nullptr, "more than 1000 attributes"},
    };
    // 200,000 attributes on one element: the reader compares each with all before it.
    QByteArray crowded = "<?xml version=\"1.0\"?><project><structure><propertyDef name=\"A\"/></structure><units>\n<unit";
    // The attribute names are all different, since a repeated one would make the file ill-formed
    // and have it refused for another reason.
    for (int i = 0; i < 200000; ++i) crowded += " a" + QByteArray::number(i) + "=\"1\"";
    crowded += "/></units></project>";
    for (const auto& c : cases) {
        writeFile(QString::fromLatin1(c.name), c.content ? QByteArray(c.content) : crowded);
        ThvImportXML reader;
        EXPECT_FALSE(reader.Import(path(QString::fromLatin1(c.name)), path("work"))) << c.name;
        EXPECT_FALSE(reader.Error().isEmpty()) << c.name;
        EXPECT_TRUE(reader.Error().contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive))
            << c.name << ": " << reader.Error().toStdString();
        // The cases share one work folder, so a table left by any of them would make this fail.
        EXPECT_FALSE(QFile::exists(path("work/KVDProj.DBF"))) << c.name;
    }
    ThvImportXML missing;
    EXPECT_FALSE(missing.Import(path("nothing-here.xml"), path("work")));
    EXPECT_FALSE(missing.Error().isEmpty());

    // A codebook nested past the limit is refused, not followed down.
    QByteArray deep = "<?xml version=\"1.0\"?><project><codebook>";
    // The 200 levels are closed again and a structure and a case follow, so the depth is the one
    // thing wrong with the file.
    for (int i = 0; i < 200; ++i) deep += "<category name=\"c\">";
    for (int i = 0; i < 200; ++i) deep += "</category>";
    deep += "</codebook><structure><propertyDef name=\"A\"/></structure><units><unit/></units></project>";
    writeFile(QStringLiteral("deep.xml"), deep);
    ThvImportXML reader;
    EXPECT_FALSE(reader.Import(path("deep.xml"), path("work")));
    EXPECT_TRUE(reader.Error().contains(QStringLiteral("deeper"))) << reader.Error().toStdString();
}

// The table shows the cleaning rules: upper case, other characters turned into underscores, runs
// of them merged, none at the start or end, no leading digits, at most ten characters, and VAR
// when nothing is left.
TEST(XmlProjectNames, FieldNamesAreMadeValidAndUnique) {
    const struct {
        const char* in;
        const char* out;
    } names[] = {{"Q-1", "Q_1"}, {"1st answer", "ST_ANSWER"}, {"__x__y", "X_Y"}, {"averylongfieldname", "AVERYLONGF"},
                 {"a_", "A"}, {"7", "VAR"}, {"", "VAR"}, {"ÄB", "B"}};
    for (const auto& n : names)
        EXPECT_EQ(hvImportXML::FixFieldName(QString::fromUtf8(n.in), {}), QString::fromLatin1(n.out)) << n.in;
    // A name already taken gets a number. Here the clashing name ends in a digit, so that is
    // counted up instead of being extended to Q_11.
    EXPECT_EQ(hvImportXML::FixFieldName("Q 1", {"Q_1"}), QStringLiteral("Q_2"));
    // The number replaces the last character, so the name stays within ten; AVERYLONG1 is taken as
    // well, so the count goes on to 2.
    EXPECT_EQ(hvImportXML::FixFieldName("AVERYLONGFIELD", {"AVERYLONGF", "AVERYLONG1"}), QStringLiteral("AVERYLONG2"));
    EXPECT_EQ(hvImportXML::FixFieldName("A", {"A"}), QStringLiteral("A1"));
}

TEST(XmlProjectNames, TheDefaultColoursWrapAfterTheTwentySecond) {
    EXPECT_EQ(hvImportXML::DefaultCodeColor(0), 0xFFA9CC);  // #CCA9FF, red in the low byte
    // The valid positions are 0 to 21, so 22 comes round to the first colour again.
    EXPECT_EQ(hvImportXML::DefaultCodeColor(22), hvImportXML::DefaultCodeColor(0));
    EXPECT_EQ(hvImportXML::DefaultCodeColor(21), 0x334AB2);
}

}  // namespace

}  // namespace xml_project_test
