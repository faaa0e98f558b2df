// Cases appended from another table: key matching, labels carried by their texts, numbers into
// integer fields, and what is recorded for monitoring.

#include "import/data/JoinAdd.h"
#include "import/data/NewProjectSupport.h"

#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "platform/dbf/AdsTable.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kvtest::join_add_test {
namespace {

// Holds the common fields found by the last append() call, so a test can check both the pairing of
// fields and the number of cases added.
class JoinAddTest : public SourceTableTest {
protected:
    // The base setup runs first, then the settings path is pointed at a file in the test's own
    // folder. That file starts with an empty [OPTIONS] section, so any [MONITOR] key read back
    // later was written by the test itself.
    void SetUp() override {
        SourceTableTest::SetUp();
        KMisc::LpjFile = path(QStringLiteral("KVDProj.lpj"));
        writeFile(QStringLiteral("KVDProj.lpj"), "[OPTIONS]\r\n");
    }
    // Runs the two steps in the order they need: the fields shared by both tables are found first,
    // then handed to AppendCases. An empty key list means no matching at all, so every source
    // record is added, even one that is already there.
    int append(const QStringList& keys, const QStringList& savedKeys = {}) {
        fields = JoinAdd::FindCommonFields(host.table, source, savedKeys);
        return JoinAdd::AppendCases(host.table, source, sourceFile, fields, keys);
    }

    // Overwritten by each append() call and by the tests that call FindCommonFields themselves.
    JoinAdd::CommonFields fields;
};

TEST_F(JoinAddTest, NewOnlyAddsTheCasesWhoseKeyIsNotThereOnce) {
    makeTable(QStringLiteral("R3C_N0,C,12;ID,I,4,0,NULL;NAME,NVARCHAR,20"),
              {{QStringLiteral("P2"), 2, QStringLiteral("two")}, {QStringLiteral("P3"), 3, QStringLiteral("three")}});
    // IDs 2 and 3 are in the project already and only 1 is new. The capitals in TWO and THREE
    // would show up in the project if matched cases were updated instead of skipped.
    makeSource(QStringLiteral("ID,I,4,0,NULL;NAME,NVARCHAR,20;EXTRA,NVARCHAR,5"),
               {{1, QStringLiteral("one")}, {2, QStringLiteral("TWO")}, {3, QStringLiteral("THREE")}});
    const int added = append({QStringLiteral("ID")});
    // EXTRA exists only in the source and R3C_N0 only in the project, so neither is common.
    EXPECT_EQ(fields.common, QStringList({"ID", "NAME"}));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(JoinAdd::ReportText(added), QStringLiteral("One new case added!"));
    // The matched cases keep their lower-case names, and the new case goes to the end.
    EXPECT_EQ(column("NAME"), QStringList({"two", "three", "one"}));
    // The new case has an id of its own.
    const QString id = column("R3C_N0").last();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_FALSE(id == u"P2" || id == u"P3");
    // The same append again finds nothing new.
    EXPECT_EQ(append({QStringLiteral("ID")}), 0);
    EXPECT_EQ(JoinAdd::ReportText(0), QStringLiteral("No new cases have been added!"));
    EXPECT_EQ(JoinAdd::ReportText(4), QStringLiteral("4 new cases have been added!"));
    // Every record, without keys.
    EXPECT_EQ(append({}), 3);
    // Three cases after the first append plus all three source records make six, duplicates
    // included.
    EXPECT_EQ(host.table.RecordCount(), 6);
}

// A text key holding quotes and operators is compared as a value, and two keys must both match.
TEST_F(JoinAddTest, KeysAreComparedAsValuesNeverAsExpressions) {
    makeTable(QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,30;BORN,DATE,8,0,NULL"),
              {{QStringLiteral("P1"), QStringLiteral("Smith \"Jo\""), QDate(1970, 1, 2)},
               {QStringLiteral("P2"), QStringLiteral("Ann"), QDate(1980, 3, 4)}});
    // Only the first record equals a project case in both keys. The second would match everything
    // if its text were evaluated, the third has Ann's name with another date, and the fourth has
    // her date with a name that is only the beginning of hers. So three are added.
    makeSource(QStringLiteral("NAME,NVARCHAR,30;BORN,DATE,8,0,NULL"),
               {{QStringLiteral("Smith \"Jo\""), QDate(1970, 1, 2)},
                {QStringLiteral("x\" .OR. .T. .OR. \""), QDate(1970, 1, 2)},
                {QStringLiteral("Ann"), QDate(1999, 9, 9)},
                {QStringLiteral("An"), QDate(1980, 3, 4)}});
    EXPECT_EQ(append({QStringLiteral("NAME"), QStringLiteral("BORN")}), 3);
    EXPECT_EQ(column("NAME"), QStringList({"Smith \"Jo\"", "Ann", "x\" .OR. .T. .OR. \"", "Ann", "An"}));
}

TEST_F(JoinAddTest, CodedValuesTravelByTheirLabels) {
    makeTable(QStringLiteral("R3C_N0,C,12;GENDER,I,4,0,NULL;PARTY,I,4,0,NULL;SCORE,I,4,0,NULL;NOTE,NVARCHAR,40"));
    // The first argument is the field's position with R3C_N0 counted as 0, so 1 is GENDER and 2 is
    // PARTY.
    KMisc::FastAddNewLabel(1, QStringLiteral("Male"));   // 1
    KMisc::FastAddNewLabel(2, QStringLiteral("Green"));  // 1
    // The last argument is the source's label file: a variable name, its number of labels, then
    // the labels. Green is 7 here but 1 in the project, so copying the number would change its
    // meaning.
    makeSource(QStringLiteral("GENDER,NVARCHAR,10;PARTY,I,4,0,NULL;SCORE,DOUBLE,10,2,NULL;NOTE,BINARY,10"),
               {{QStringLiteral("Female"), 7, 2.6, QByteArray("{\\rtf1\\ansi first\\par line}")},
                {QStringLiteral("Male"), 8, 2.5, QVariant()},
                {QString(), 9, 3.5, QVariant()}},
               "PARTY\t2\r\n7 = 'Green'\r\n8 = 'Blue'\r\n\r\n");
    EXPECT_EQ(append({}), 3);
    // A new label takes the smallest free value.
    EXPECT_EQ(KMisc::GetVar("GENDER")->ValueLabel, QStringList({"1 = 'Male'", "0 = 'Female'"}));
    // Female becomes 0 and Male 1, while the empty text stays empty and creates no label.
    EXPECT_EQ(column("GENDER"), QStringList({"0", "1", ""}));
    EXPECT_EQ(KMisc::GetVar("PARTY")->ValueLabel, QStringList({"1 = 'Green'", "0 = 'Blue'"}));
    // A value without a label in the source keeps its number.
    EXPECT_EQ(column("PARTY"), QStringList({"1", "0", "9"}));
    // Floating-point into integer: halves go to the even neighbour.
    EXPECT_EQ(column("SCORE"), QStringList({"3", "2", "4"}));
    // A document going into a text field loses its formatting, and the paragraph break leaves
    // nothing between the two words.
    EXPECT_EQ(column("NOTE"), QStringList({"firstline", "", ""}));
}

TEST_F(JoinAddTest, SavedKeysAreOfferedFirstAndTheFileIsRecordedForMonitoring) {
    makeTable(QStringLiteral("R3C_N0,C,12;ID,I,4,0,NULL;NAME,NVARCHAR,20;TEXT,BINARY,10"));
    makeSource(QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,20;TEXT,BINARY,10;ID,I,4,0,NULL"), {});
    fields = JoinAdd::FindCommonFields(host.table, source, {QStringLiteral("NAME"), QStringLiteral("GONE")});
    // The common fields follow the project's order, not the source's, where ID comes last.
    EXPECT_EQ(fields.common, QStringList({"R3C_N0", "ID", "NAME", "TEXT"}));
    // GONE is in neither table, so this saved key is dropped without an error.
    EXPECT_EQ(fields.keys, QStringList{"NAME"});
    // The case id, the binary field and the key already chosen are not offered as further keys.
    EXPECT_EQ(fields.candidates, QStringList{"ID"});

    const QString file = writeFile(QStringLiteral("in/more.csv"), "ID,NAME\n1,a\n");
    JoinAdd::RecordMonitor(file, {QStringLiteral("ID"), QStringLiteral("NAME")});
    EXPECT_TRUE(KMisc::GetLpjOption("MONITOR", "Source", "").startsWith(QStringLiteral("File\t") + file + u'\t'));
    EXPECT_TRUE(KMisc::GetLpjOption("MONITOR", "Source", "").endsWith(QStringLiteral("\t12")));
    EXPECT_EQ(KMisc::GetLpjOption("MONITOR", "Monitor file", ""), file);
    EXPECT_EQ(KMisc::GetLpjOption("MONITOR", "Match", ""), QStringLiteral("ID\tNAME"));
}

TEST_F(JoinAddTest, DataFilesAreConvertedAndTheProjectSettingsKept) {
    makeTable(QStringLiteral("R3C_N0,C,12;AGE,I,4,0,NULL"));
    KMisc::FastAddNewLabel(1, QStringLiteral("young"));
    // The label has to be saved before the conversion, because the converter below clears the
    // variables in memory and the label is expected back afterwards.
    KMisc::SaveValueLabels();
    EXPECT_TRUE(JoinAdd::IsConvertedFile(QStringLiteral("/x/a.dta")));
    // The extension is compared without regard to case.
    EXPECT_TRUE(JoinAdd::IsConvertedFile(QStringLiteral("/x/a.XLSX")));
    EXPECT_FALSE(JoinAdd::IsConvertedFile(QStringLiteral("/x/a.hprj")));
    EXPECT_FALSE(JoinAdd::IsConvertedFile(QStringLiteral("/x/a.S")));

    const QString csv = writeFile(QStringLiteral("in/more.csv"), "AGE\n3\n");
    const QString before = KMisc::TempPath;
    QString seenTempPath;
    // During the conversion TempPath stands at TempPath2, so an importer that writes to its usual
    // folder leaves the open project's files alone. PrepareSource must put back the path, the
    // string field type and the variables, all of which this converter disturbs.
    const QString table = JoinAdd::PrepareSource(csv, [&](const QString& f) {
        seenTempPath = KMisc::TempPath;
        KMisc::StringFieldType = QStringLiteral("CHAR");
        KMisc::ClearNVar();  // as an importer does
        AdsCreateTable(KMisc::TempPath2 + QStringLiteral("KVDProj.DBF"), QStringLiteral("AGE,I,4"));
        return f == csv;
    });
    EXPECT_EQ(table, KMisc::TempPath2 + QStringLiteral("KVDProj.DBF"));
    EXPECT_EQ(seenTempPath, KMisc::TempPath2);
    EXPECT_EQ(KMisc::TempPath, before);
    EXPECT_EQ(KMisc::StringFieldType, QStringLiteral("NVARCHAR"));
    ASSERT_NE(KMisc::GetVar("AGE"), nullptr);
    EXPECT_EQ(KMisc::GetVar("AGE")->ValueLabel, QStringList{"1 = 'young'"});

    // A conversion that fails, and a file that is not there, give no source.
    EXPECT_TRUE(JoinAdd::PrepareSource(csv, [](const QString&) { return false; }).isEmpty());
    // No converter is given here, so the missing file has to be noticed before one is needed.
    EXPECT_TRUE(JoinAdd::PrepareSource(path(QStringLiteral("in/none.csv")), {}).isEmpty());
    EXPECT_FALSE(ui.errors.empty());
}

}  // namespace
}  // namespace kvtest::join_add_test
