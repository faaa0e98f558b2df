// RIS reference files: the line classes and tags, the scan that measures the fields, and the
// working table written from the records, read back from the table file; then a file written
// by a bibliography converter from a BibTeX entry, imported with every tag equal.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "import/references/RisImport.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/richtext/RichText.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

namespace ris_import_test {

using namespace ImportRISFrm;

TEST(RisLines, LinesAreTagsEndsOrContinuations) {
    struct Case {
        const char* line;
        RisLine kind;
    } cases[] = {
        {"TY  - JOUR", RisLine::Tag},
        {"AU - Smith, J.", RisLine::Tag},  // one blank before the hyphen: the first blank is third
        {"ER  -", RisLine::End},
        {"ER  - ", RisLine::End},
        {"ER", RisLine::End},
        {"  ER  ", RisLine::End},
        {"and the title goes on", RisLine::Continuation},
        {"", RisLine::Continuation},
        {"     indented", RisLine::Continuation},
        {"ERA - continues", RisLine::Continuation},
        {"Ab cd", RisLine::Tag},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyLine(QString::fromUtf8(c.line)), c.kind) << c.line;
}

TEST(RisLines, TagsValuesAndNumbers) {
    EXPECT_EQ(TagToDesc(QStringLiteral("au  - x")), QStringLiteral("A-Authors"));
    EXPECT_EQ(TagToDesc(QStringLiteral("Y1  - 1999")), QStringLiteral("H-Publication Year"));
    EXPECT_EQ(TagToDesc(QStringLiteral("SO  - J")), QStringLiteral("C-Journal"));
    EXPECT_EQ(TagToDesc(QStringLiteral("LA  - en")), QStringLiteral("V-Language"));
    EXPECT_EQ(TagToDesc(QStringLiteral("JO  - J")), QString());
    EXPECT_EQ(LabelToFieldNo(QStringLiteral("V-Language")), 22);
    EXPECT_EQ(FieldNoToName(13), QStringLiteral("PRIMDATE"));
    EXPECT_EQ(FieldNoToName(23), QString());

    EXPECT_EQ(Remain(QStringLiteral("TI  - Title")), QStringLiteral("Title"));
    EXPECT_EQ(Remain(QStringLiteral("AU - -Smith ")), QStringLiteral("Smith"));
    EXPECT_EQ(Remain(QStringLiteral("SP  -")), QString());

    struct Number {
        const char* text;
        int n, def, max, expected;
    } numbers[] = {
        {"2004\t05\t17\t", 1, 0, 2200, 2004}, {"2004\t05\t17\t", 2, 1, 12, 5}, {"2004\t\t\t", 2, 1, 12, 1},
        {"3000", 1, 0, 2200, 2200},           {"spring", 1, 0, 2200, 0},       {"2004\t13", 2, 1, 12, 12},
    };
    for (const Number& c : numbers)
        EXPECT_EQ(GetNumber(QString::fromUtf8(c.text), c.n, c.def, c.max), c.expected) << c.text << " part " << c.n;
}

class RisImportTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::StringFieldType = QStringLiteral("NVARCHAR");
        table = path(QStringLiteral("KVDProj.DBF"));
    }
    // Imports the file with the fields named by number; the table is opened for reading.
    void import(const QString& file, const std::vector<int>& fields, bool mergePages = false, bool yearAsDate = false) {
        ASSERT_TRUE(reader.Scan(file, nullptr));
        RisOptions options;
        options.fields = fields;
        options.mergePages = mergePages;
        options.yearAsDate = yearAsDate;
        QString error;
        ASSERT_TRUE(reader.Import(file, table, options, {}, &error)) << error.toStdString();
        dbf = kv::dbf::DbfFile::open(table, true);
    }
    const kv::dbf::DbfField& f(const char* name) {
        const int i = dbf->fieldIndex(QString::fromLatin1(name));
        EXPECT_GE(i, 0) << name;
        return dbf->fields()[size_t(std::max(i, 0))];
    }
    QString text(quint32 rec, const char* name) { return dbf->text(dbf->record(rec), f(name)); }
    bool isNull(quint32 rec, const char* name) { return dbf->isNull(dbf->record(rec), f(name)); }
    QString document(quint32 rec, const char* name) {
        richtext::RichText editor;
        editor.LoadFromBytes(dbf->bytes(dbf->record(rec), f(name)));
        return editor.Text();
    }

    ScriptedUi ui;
    TRisReader reader;
    QString table;
    std::unique_ptr<kv::dbf::DbfFile> dbf;
};

const char kThree[] =
    "TY  - JOUR\n"
    "AU  - Smith, John\n"
    "AU  - Doe, Jane\n"
    "TI  - First title\n"
    "VL  - 12\n"
    "Y1  - 1999\n"
    "PY  - 2001\n"
    "SP  - 12\n"
    "AB  - An abstract\n"
    "that goes on.\n"
    "ER  - \n"
    "TY  - BOOK\n"
    "AU  - Roe, Richard\n"
    "continued author\n"
    "PY  - 2004/05/17/\n"
    "Y1  - 1990\n"
    "VL  - 7\n"
    "SP  - 3\n"
    "EP  - 9\n"
    "ER\n"
    "TY  - RPRT\n"
    "PY  - 3000\n"
    "VL  - 13\n"
    "ER  -\n"
    "TY  - JOUR\n"
    "TI  - A record without its end line\n";

TEST_F(RisImportTest, TheScanFindsTheFieldsInLabelOrderAndMeasuresThem) {
    const QString file = writeFile(QStringLiteral("refs.ris"), kThree);
    ASSERT_TRUE(reader.Scan(file, nullptr));
    EXPECT_EQ(reader.FoundLabels(),
              QStringList({"A-Authors", "B-Title", "D-Volume", "F-Start page", "G-End page", "H-Publication Year",
                           "I-Abstract", "O-Type"}));
    EXPECT_EQ(reader.LineCount(), 26);
    // Two-blank leads and gaps count: "  Roe, Richard  continued author".
    EXPECT_EQ(reader.Field(1).width, 32);
    EXPECT_TRUE(reader.Field(4).isInteger);
    EXPECT_FALSE(reader.Field(8).isInteger);  // "2004/05/17/"
    EXPECT_FALSE(reader.Field(1).isInteger);
}

TEST_F(RisImportTest, RecordsBecomeCasesWithTheirValues) {
    const QString file = writeFile(QStringLiteral("refs.ris"), kThree);
    import(file, {1, 2, 4, 6, 7, 8, 9, 15});
    ASSERT_EQ(dbf->recordCount(), 3u);  // "ER  - ", "ER" and "ER  -" end records; the last has none
    EXPECT_EQ(text(1, "AUTHOR"), QStringLiteral("Smith, John; Doe, Jane"));
    EXPECT_EQ(text(2, "AUTHOR"), QStringLiteral("Roe, Richard; continued author"));
    EXPECT_EQ(text(1, "TITLE"), QStringLiteral("First title"));
    EXPECT_EQ(text(3, "TITLE"), QString());  // the unfinished record does not leak into a case
    EXPECT_EQ(f("VOLUME").kind, kv::dbf::FieldKind::Integer);
    EXPECT_EQ(dbf->integer(dbf->record(2), f("VOLUME")), 7);
    // PY beats an earlier Y1 and a later Y1 alike; a year above 2200 is capped.
    EXPECT_EQ(dbf->integer(dbf->record(1), f("PUBYEAR")), 2001);
    EXPECT_EQ(dbf->integer(dbf->record(2), f("PUBYEAR")), 2004);
    EXPECT_EQ(dbf->integer(dbf->record(3), f("PUBYEAR")), 2200);
    EXPECT_EQ(text(2, "STARTPAGE"), QStringLiteral("3"));
    EXPECT_TRUE(isNull(1, "ENDPAGE"));
    EXPECT_TRUE(isNull(3, "STARTPAGE"));  // integer fields of a case start empty
    EXPECT_EQ(text(2, "TYPE"), QStringLiteral("BOOK"));
    // The abstract is a document variable whose continuation is a line break.
    EXPECT_TRUE(f("ABSTRACT").isMemoLike());
    EXPECT_EQ(document(1, "ABSTRACT"), QStringLiteral("An abstract\r\nthat goes on."));
    EXPECT_EQ(text(1, "R3C_N0").size(), 10);
    EXPECT_NE(text(1, "R3C_N0"), text(2, "R3C_N0"));
}

TEST_F(RisImportTest, YearsAsDatesAndMergedPages) {
    const QString file = writeFile(QStringLiteral("refs.ris"),
                                   "PY  - 2004///\nSP  - 12\nER  -\n"
                                   "PY  - 2004/05/17/\nSP  - 3\nEP  - 9\nER  -\n"
                                   "PY  - 3000\nER  -\n"
                                   "PY  - spring\nER  -\n"
                                   "PY  - 2004/00/10\nER  -\n");
    import(file, {6, 7, 8}, true, true);
    ASSERT_EQ(dbf->recordCount(), 5u);
    EXPECT_EQ(f("PUBYEAR").kind, kv::dbf::FieldKind::Date);
    EXPECT_EQ(dbf->date(dbf->record(1), f("PUBYEAR")), QDate(2004, 1, 1));
    EXPECT_EQ(dbf->date(dbf->record(2), f("PUBYEAR")), QDate(2004, 5, 17));
    EXPECT_EQ(dbf->date(dbf->record(3), f("PUBYEAR")), QDate(2200, 1, 1));
    EXPECT_TRUE(dbf->isBlank(dbf->record(4), f("PUBYEAR")) || isNull(4, "PUBYEAR"));
    EXPECT_TRUE(dbf->isBlank(dbf->record(5), f("PUBYEAR")) || isNull(5, "PUBYEAR"));  // month 0
    EXPECT_EQ(dbf->fieldIndex(QStringLiteral("STARTPAGE")), -1);
    EXPECT_EQ(text(1, "PAGES"), QStringLiteral("12-"));
    EXPECT_EQ(text(2, "PAGES"), QStringLiteral("3-9"));
}

TEST_F(RisImportTest, KindsFollowWhatTheValuesHold) {
    const QString longTitle = QString(160, u'x');
    const QString file = writeFile(QStringLiteral("refs.ris"),
                                   ("VL  - 12\nTI  - Short\nER  -\n"
                                    "VL  - 12a\nTI  - " + longTitle + "\nsecond line\nER  -\n")
                                       .toUtf8());
    import(file, {2, 4});
    EXPECT_NE(f("VOLUME").kind, kv::dbf::FieldKind::Integer);
    EXPECT_EQ(text(1, "VOLUME"), QStringLiteral("12"));
    EXPECT_EQ(text(2, "VOLUME"), QStringLiteral("12a"));
    // A title over 150 characters makes TITLE a document variable, its continuation a new line.
    EXPECT_TRUE(f("TITLE").isMemoLike());
    EXPECT_EQ(document(1, "TITLE"), QStringLiteral("Short"));
    EXPECT_EQ(document(2, "TITLE"), longTitle + QStringLiteral("\r\nsecond line"));
    // The structure file beside the table says which variables are documents.
    QStringList structure;
    KMisc::RobustLoadFromFile(structure, path(QStringLiteral("KVDProj.STR")));
    EXPECT_FALSE(structure.isEmpty());
}

TEST_F(RisImportTest, OtherEncodingsAndDamagedFilesLoseNothing) {
    // Latin-1 bytes, a byte-order mark, CR LF ends, NUL bytes and a line of 200,000 characters.
    QByteArray bytes = "\xEF\xBB\xBFTY  - JOUR\r\nAU  - M\xFCller\r\n";
    bytes += QByteArray("TI  - a\0b\r\nAB  - ", 17);
    bytes += QByteArray(200000, 'w');
    bytes += "\r\nER  - \r\nAU  - Gr\xC3\xBC\xC3\x9F" "e\r\nER  - \r\n";
    const QString file = writeFile(QStringLiteral("refs.ris"), bytes);
    import(file, {1, 2, 9, 15});
    ASSERT_EQ(dbf->recordCount(), 2u);
    EXPECT_EQ(text(1, "TYPE"), QStringLiteral("JOUR"));  // the byte-order mark is not part of the tag
    EXPECT_EQ(text(1, "AUTHOR"), QString::fromUtf8("Müller"));
    EXPECT_EQ(text(2, "AUTHOR"), QString::fromUtf8("Grüße"));
    EXPECT_EQ(document(1, "ABSTRACT").size(), 200000);
}

TEST_F(RisImportTest, AFileThatCannotBeReadIsToldAndNoTableIsLeft) {
    QString error;
    EXPECT_FALSE(reader.Scan(path(QStringLiteral("gone.ris")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("gone.ris"))) << error.toStdString();
    EXPECT_FALSE(reader.Import(path(QStringLiteral("gone.ris")), table, RisOptions{{1}, false, false}, {}, &error));
    // An empty file finds no field.
    ASSERT_TRUE(reader.Scan(writeFile(QStringLiteral("empty.ris"), ""), nullptr));
    EXPECT_TRUE(reader.FoundLabels().isEmpty());
}

// A BibTeX entry through the bibliography converters (bibutils) gives a RIS file written by a
// tool of its own; each of its tags comes back in its variable.
TEST_F(RisImportTest, ARisFileWrittenByABibliographyConverterKeepsEveryTag) {
    const QString bib2xml = QStandardPaths::findExecutable(QStringLiteral("bib2xml"));
    const QString xml2ris = QStandardPaths::findExecutable(QStringLiteral("xml2ris"));
    if (bib2xml.isEmpty() || xml2ris.isEmpty()) FAIL() << "bibutils is not installed: it is in deps/debian-packages.txt";
    const QString bib = writeFile(QStringLiteral("refs.bib"),
                                  "@article{smith2001,\n"
                                  "  author = {Smith, John and M{\\\"u}ller, Jane},\n"
                                  "  title = {A study of things},\n"
                                  "  journal = {Journal of Tests},\n"
                                  "  volume = {12}, number = {3}, pages = {45--67}, year = {2001},\n"
                                  "  publisher = {Acme Press}, address = {Paris},\n"
                                  "  keywords = {alpha}, abstract = {We tested many things.},\n"
                                  "  url = {http://example.org/a}, issn = {1234-5678}, language = {English}\n"
                                  "}\n"
                                  "@book{roe1990, author = {Roe, Richard}, title = {A book}, year = {1990},\n"
                                  "  publisher = {Other Press}, address = {Lyon}}\n");
    QProcess toXml;
    toXml.setStandardOutputFile(path(QStringLiteral("refs.xml")));
    toXml.start(bib2xml, {bib});
    ASSERT_TRUE(toXml.waitForFinished(30000));
    QProcess toRis;
    toRis.setStandardOutputFile(path(QStringLiteral("refs.ris")));
    toRis.start(xml2ris, {path(QStringLiteral("refs.xml"))});
    ASSERT_TRUE(toRis.waitForFinished(30000));
    const QString ris = path(QStringLiteral("refs.ris"));
    ASSERT_GT(QFileInfo(ris).size(), 0);

    import(ris, {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 20, 21, 22});
    ASSERT_EQ(dbf->recordCount(), 2u);
    EXPECT_EQ(text(1, "AUTHOR"), QString::fromUtf8("Smith, John; Müller, Jane"));
    EXPECT_EQ(text(1, "TITLE"), QStringLiteral("A study of things"));
    EXPECT_EQ(dbf->integer(dbf->record(1), f("VOLUME")), 12);
    EXPECT_EQ(dbf->integer(dbf->record(1), f("ISSUE")), 3);
    EXPECT_EQ(dbf->integer(dbf->record(1), f("STARTPAGE")), 45);
    EXPECT_EQ(dbf->integer(dbf->record(1), f("ENDPAGE")), 67);
    EXPECT_EQ(dbf->integer(dbf->record(1), f("PUBYEAR")), 2001);
    EXPECT_EQ(document(1, "ABSTRACT"), QStringLiteral("We tested many things."));
    EXPECT_EQ(text(1, "KEYWORDS"), QStringLiteral("alpha"));
    EXPECT_EQ(text(1, "PUBLISHER"), QStringLiteral("Acme Press"));
    EXPECT_EQ(text(1, "CITY"), QStringLiteral("Paris"));
    EXPECT_EQ(text(1, "TYPE"), QStringLiteral("JOUR"));
    EXPECT_EQ(text(1, "WEB_URL"), QStringLiteral("http://example.org/a"));
    EXPECT_EQ(text(1, "ISSN"), QStringLiteral("1234-5678"));
    EXPECT_EQ(text(1, "REF_ID"), QStringLiteral("smith2001"));
    EXPECT_EQ(text(1, "LANGUAGE"), QStringLiteral("English"));
    EXPECT_EQ(text(2, "AUTHOR"), QStringLiteral("Roe, Richard"));
    EXPECT_EQ(text(2, "TYPE"), QStringLiteral("BOOK"));
    EXPECT_EQ(dbf->integer(dbf->record(2), f("PUBYEAR")), 1990);
    EXPECT_EQ(text(2, "CITY"), QStringLiteral("Lyon"));
    EXPECT_TRUE(isNull(2, "VOLUME"));
}

// Document fields are written as rich text without a document per value; the bytes are the
// editor's own for every kind of text, and texts the editor treats specially still go through it.
TEST(RisPlainRtf, WritesTheEditorsBytesForEveryText) {
    const QString longParagraph = QStringLiteral("An abstract about interviews, {coding} and \\methods. ").repeated(2000);
    const QString cases[] = {
        QString(),
        QStringLiteral("one"),
        QStringLiteral("\r\n"),
        QStringLiteral("\n\n"),
        QStringLiteral("first\r\nsecond\rthird\nfourth"),
        QStringLiteral("ends with a break\r\n"),
        QStringLiteral("\r\nstarts with one"),
        QStringLiteral("an\r\n\r\n\r\nempty run\r\n\r\n"),
        QStringLiteral("braces { } and \\ backslashes \\par and\ttabs"),
        QStringLiteral("caf\u00e9 \u00fcber \u0141\u00f3d\u017a \u4e2d\u6587 \u05e9\u05dc\u05d5\u05dd \u00a0 \u20ac"),
        QStringLiteral("  blanks  kept  "),
        // Characters the editor treats on its own: all through the editor.
        QStringLiteral("emoji \U0001F600 here"),
        QStringLiteral("line\u2028separator and \u2029paragraph"),
        QStringLiteral("\ufeffmark and object \ufffc and control \u0001 \u0085"),
        QStringLiteral("\ufeff"),
        longParagraph,
        longParagraph + QStringLiteral("\r\n") + longParagraph + QStringLiteral("\r\n"),
    };
    TPlainRtf rich;
    EXPECT_TRUE(rich.Learnt());
    for (const QString& text : cases) {
        SCOPED_TRACE(text.left(60).toStdString());
        EXPECT_EQ(rich.Rtf(text), rich.EditorRtf(text));
    }
    // The same writer keeps giving the editor's bytes after texts it sent to the editor.
    EXPECT_EQ(rich.Rtf(QStringLiteral("after\r\nall")), rich.EditorRtf(QStringLiteral("after\r\nall")));
    // What the editor reads back is the text with its breaks as paragraphs.
    richtext::RichText back;
    ASSERT_TRUE(back.LoadFromBytes(rich.Rtf(QStringLiteral("a{b}\r\nc\\d")), richtext::LoadFormat::Rtf));
    EXPECT_EQ(back.Text(), QStringLiteral("a{b}\r\nc\\d"));
}

// The file is read in large blocks; lines come out the same whatever the block boundaries cut,
// with a leading byte-order mark, CR LF or LF breaks, empty lines and no break at the end.
TEST_F(RisImportTest, LinesComeOutWholeAcrossReadBlocks) {
    const QByteArray across = QByteArray((1 << 20) - 3, 'x');  // after "ab": CR ends the first block, LF starts the next
    const QByteArray filling = QByteArray((1 << 20) - 1, 'y');  // its LF is the first block's last byte
    struct Case {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"\xEF\xBB\xBFTY  - JOUR\r\nER  - \r\n", {"TY  - JOUR", "ER  - "}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"M\xFCller\n", {QString::fromUtf8("M\xC3\xBCller")}},
        {"ab" + across + "\r\nnext\r\n", {"ab" + QString::fromLatin1(across), "next"}},
        {filling + "\nz", {QString::fromLatin1(filling), "z"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        QStringList got;
        ASSERT_TRUE(ForEachRisLine(writeFile(QStringLiteral("l%1.ris").arg(n++), c.bytes),
                                   [&](const QString& line) { got << line; }, nullptr));
        EXPECT_EQ(got, c.lines);
    }
}

// Tag lines find their field through a table of their own; it answers as the labels do for every
// pair of ASCII characters, short lines and letters beyond ASCII.
TEST(RisLines, TagNumbersAgreeWithTheLabels) {
    for (char16_t a = 0; a < 128; ++a)
        for (char16_t b = 0; b < 128; ++b) {
            const QString line = QString(QChar(a)) + QChar(b) + QStringLiteral("  - x");
            ASSERT_EQ(TagNumber(line), LabelToFieldNo(TagToDesc(line))) << int(a) << ' ' << int(b);
        }
    for (const QString& line : {QString(), QStringLiteral("A"), QStringLiteral("au"), QStringLiteral("\u00e4u  - x"),
                                QStringLiteral("\u017fn  - x"), QStringLiteral("k\u0131  - x")})
        EXPECT_EQ(TagNumber(line), LabelToFieldNo(TagToDesc(line))) << line.toStdString();
    EXPECT_EQ(TagNumber(QStringLiteral("ab  - x")), 9);
}

}  // namespace ris_import_test
