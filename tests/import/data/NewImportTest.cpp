// Text files read into lines, the exchange package, and the delimited-text writer read back by
// the import's own reader.

#include "core/KMiscValueLabels.h"
#include "import/data/NewImport.h"
#include "import/data/NewProjectSupport.h"
#include "platform/dataimport/DelimitedText.h"
#include "platform/dataimport/ForeignVariables.h"
#include "platform/dbf/DbfTable.h"
#include "platform/runtime/CodePage.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kvtest::new_import_test {
namespace {

using NewImportTest = NewProjectTest;

TEST_F(NewImportTest, TextFilesAreReadByTheirMarkAndLineRules) {
    // The function looks at raw bytes held one per character, which is what fromLatin1 produces;
    // decoded text would no longer show the mark in this form.
    EXPECT_EQ(NewImport::TextEncodingNo(QString::fromLatin1("\xEF\xBB\xBFx")), 8);
    EXPECT_EQ(NewImport::TextEncodingNo(QString::fromLatin1("\xFF\xFEx")), 16);
    EXPECT_EQ(NewImport::TextEncodingNo(QStringLiteral("x")), 0);

    QByteArray utf16 = "\xFF\xFE";
    // Each character is written with its low byte first, as the mark FF FE announces. The bytes
    // are added singly because half of them are zero.
    for (QChar c : QStringLiteral("é1\r\nß2")) utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    // The encoding is decided line by line: E9 alone is not valid UTF-8, so that line is read in
    // the ANSI code page, while the next one is read as UTF-8. In the third case the first CR LF
    // does not end the line because another carriage return follows it.
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\nx\r\n", {"été", "x"}},
        {"a line in the ANSI code page beside UTF-8 ones", "caf\xE9\n\xC3\xA9\n\x80", {"café", "é", "€"}},
        {"a line feed between two carriage returns stays in its line", "a\r\n\rb\n", {"a\nb"}},
        {"a last line without its line feed", "a\nb", {"a", "b"}},
        {"an empty last line is no line", "a\n", {"a"}},
        {"UTF-16 read as UTF-16", utf16, {"é1", "ß2"}},
    };
    for (const auto& c : cases) {
        QStringList lines;
        // The same file is rewritten for each case, while the list of lines is new each time.
        NewImport::LoadTextFile(writeFile("t.txt", c.bytes), lines);
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

TEST_F(NewImportTest, AStructureLineGivesDescriptionAndLabels) {
    makeTable(QStringLiteral("R3C_N0,C,12;AGE,I,4;SEX,I,4"));
    // The parts are separated by tabs: name, description, then value:label entries divided by
    // semicolons. The name is matched without regard to case, so age finds AGE.
    NewImport::FixVar(QStringLiteral("age\tAge in years\t1:young;2:old"));
    EXPECT_EQ(KMisc::GetVar("AGE")->Description, QStringLiteral("Age in years"));
    EXPECT_EQ(KMisc::GetVar("AGE")->ValueLabel, QStringList({"1 = 'young'", "2 = 'old'"}));
    // Entries without a value are left out (and not counted); a line of an unknown variable is ignored.
    NewImport::FixVar(QStringLiteral("SEX\tSex\tmale;1:m;2:f"));
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel, QStringList({"1 = 'm'", "2 = 'f'"}));
    NewImport::FixVar(QStringLiteral("NOPE\tx\t1:a"));
    KMisc::SaveValueLabels();
    const QString vlb = QString::fromUtf8(readFile(file(".VLB")));
    // Each variable is saved with its number of labels before them. SEX has 2, although its line
    // had three entries, because male had no value.
    EXPECT_TRUE(vlb.contains(QStringLiteral("AGE\t2\r\n1 = 'young'\r\n2 = 'old'\r\nSEX\t2\r\n"))) << vlb.toStdString();
}

TEST_F(NewImportTest, AnExchangePackageBecomesAProjectWithItsStructure) {
    // Blank lines are skipped in both sections. The second line beginning with [Korvadel_Data is
    // dropped too, so it neither becomes a case nor ends the data, and two records remain.
    const QByteArray package =
        "\xEF\xBB\xBF[Korvadel_Structure]\n"
        "AGE\tAge in years\t1:young;2:old\n"
        "\n"
        "Home town\tWhere they live\n"
        "[Korvadel_Data]\n"
        "AGE\tHome town\tNOTE\n"
        "\n"
        "1\tOslo\tfirst\n"
        "[Korvadel_Data again]\n"
        "2\tRome\tsecond\n";
    const QString hpjs = writeFile("in/Study.hpjs", package);
    // Without the project lifecycle the table is made and carries the structure, but no project.
    EXPECT_FALSE(NewImport::ImportHPJS(hpjs));
    const QString table = KMisc::TempPath + "KVDProj.dbf";
    {
        // The block closes the table before ForeignVariables and the second import use the same
        // file.
        kv::dbf::DbfTable t;
        t.open(table, kv::dbf::OpenMode::ReadOnly);
        EXPECT_EQ(t.recordCount(false), 2u);
        // Position 0 is the case id, so 2 is the second column. Its blank became an underscore,
        // and the structure line for Home town must still find it under the new name.
        EXPECT_EQ(t.fieldName(2), QStringLiteral("HOME_TOWN"));
    }
    {
        kv::dataimport::ForeignVariables scope(table);
        EXPECT_EQ(KMisc::GetVar("AGE")->Description, QStringLiteral("Age in years"));
        EXPECT_EQ(KMisc::GetVar("AGE")->ValueLabel, QStringList({"1 = 'young'", "2 = 'old'"}));
        EXPECT_EQ(KMisc::GetVar("HOME_TOWN")->Description, QStringLiteral("Where they live"));
    }
    QStringList structure;
    // The importer writes the file under exactly this spelling. It holds the structure section
    // without its heading, blank lines and encoding mark.
    NewImport::LoadTextFile(KMisc::TempPath2 + "Sructure.tab", structure);
    EXPECT_EQ(structure, QStringList({"AGE\tAge in years\t1:young;2:old", "Home town\tWhere they live"}));

    RecordingServices services;
    // The second import runs over the working files left by the first, so it must be able to
    // replace them.
    ASSERT_TRUE(NewImport::ImportHPJS(hpjs));
    const QString project = path("in/Study.hprj");
    // The order matters: the settings are written before the folder is packed, and the package
    // must exist before it is opened. It is placed beside the imported file under the same base
    // name.
    EXPECT_EQ(services.calls, QStringList({"lpj " + table + " 0", "pack " + KMisc::TempPath + ' ' + project + " 0",
                                           "open " + project, "unmodified"}));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "SUP Modified", ""), QStringLiteral("F"));
}

// The case table the writer reads: texts that need quoting, labels, a missing value, a document.
class ExportTest : public NewImportTest {
protected:
    void SetUp() override {
        NewImportTest::SetUp();
        makeTable(QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,20;AGE,I,4,0,NULL;SCORE,DOUBLE,10,2,NULL;NOTE,BINARY,10"),
                  {{QStringLiteral("K1"), QStringLiteral("Smith, \"Jo\""), 1, 2.5,
                    QByteArray("{\\rtf1\\ansi Hello\\par world}")},
                   {QStringLiteral("K2"), QStringLiteral("\"quoted start"), 3, QVariant(), QVariant()},
                   {QStringLiteral("K3"), QStringLiteral("tab\there"), QVariant(), 1.25, QVariant()}});
        // Position 2 is AGE. K1 has the value 1 and is exported as young, while the 3 of K2 has no
        // label.
        KMisc::FastAddNewLabel(2, QStringLiteral("young"));  // the value 1
    }

    // The exported file split by the import's reader.
    std::vector<QStringList> readBack(const QString& file, char separator) {
        const QByteArray bytes = readFile(file);
        kv::dataimport::DelimitedReader reader(bytes, separator);
        std::vector<QStringList> rows;
        while (reader.next() == kv::dataimport::DelimitedReader::Status::Record) {
            QStringList row;
            for (QByteArrayView f : reader.fields()) row << QString::fromUtf8(f);
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(ExportTest, EveryModeReadsBackAsTheTableHoldsIt) {
    // Mode 0 writes commas and quotes, mode 1 tabs with the first name left unquoted, and mode 2
    // tabs with quotes. In mode 1 the names with a tab or a leading quote must still come back as
    // one field, so leaving out every quote would fail.
    const struct {
        int mode;
        char separator;
        const char* firstNameAsWritten;
    } modes[] = {{0, ',', "\"Smith, \"\"Jo\"\"\","}, {1, '\t', "Smith, \"Jo\"\t"}, {2, '\t', "\"Smith, \"\"Jo\"\"\"\t"}};
    for (const auto& m : modes) {
        const QString out = path(QStringLiteral("export%1.txt").arg(m.mode));
        NewImport::ExportFichierASCII(out, m.mode);
        const QByteArray raw = readFile(out);
        EXPECT_TRUE(raw.contains(m.firstNameAsWritten)) << m.mode << ": " << raw.toStdString();
        const auto rows = readBack(out, m.separator);
        // One header and three cases.
        ASSERT_EQ(rows.size(), 4u) << m.mode;
        // The case id is not exported.
        EXPECT_EQ(rows[0], QStringList({"NAME", "AGE", "SCORE", "NOTE"})) << m.mode;
        for (const auto& r : rows) EXPECT_EQ(r.size(), 4) << m.mode;
        EXPECT_EQ(rows[1][0], QStringLiteral("Smith, \"Jo\"")) << m.mode;
        EXPECT_EQ(rows[2][0], QStringLiteral("\"quoted start")) << m.mode;
        EXPECT_EQ(rows[3][0], QStringLiteral("tab\there")) << m.mode;
        EXPECT_EQ(rows[1][1], QStringLiteral("young")) << m.mode;
        EXPECT_EQ(rows[2][1], QStringLiteral("3")) << m.mode;
        // A missing value in an integer field is written out as a word, whereas the missing SCORE
        // of K2 below is just empty.
        EXPECT_EQ(rows[3][1], QStringLiteral("(missing)")) << m.mode;
        EXPECT_EQ(rows[2][2], QString()) << m.mode;
        // The document is exported as plain text, with a blank where the paragraph ended.
        EXPECT_EQ(rows[1][3], QStringLiteral("Hello world")) << m.mode;
    }
    // The export walks through the table and must leave it on the first record, with its controls
    // enabled again.
    EXPECT_EQ(host.table.RecNo(), 1);
    EXPECT_EQ(host.enables, host.disables);
}

// With the case id left out there are no columns, so the header line is omitted altogether. Each
// of the two cases still writes its line end.
TEST_F(ExportTest, OnlyTheCaseIdWritesNoHeaderAndEmptyRecords) {
    makeTable(QStringLiteral("R3C_N0,C,12"), {{QStringLiteral("K1")}, {QStringLiteral("K2")}});
    NewImport::ExportFichierASCII(path("ids.csv"), 0);
    EXPECT_EQ(readFile(path("ids.csv")), QByteArray("\r\n\r\n"));
}

}  // namespace
}  // namespace kvtest::new_import_test
