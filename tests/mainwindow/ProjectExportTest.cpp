// The case table written as a workbook, read back by openpyxl with each value's type.

#include "mainwindow/ProjectExport.h"

#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dbf/AdsTable.h"
#include "core/SupportDatabase.h"
#include "core/ZORSupportDatabase.h"
#include "platform/dataset/Fields.h"
#include "platform/runtime/CodePage.h"
#include <QFile>
#include <algorithm>
#include "support/ReferenceScript.h"
#include "support/TempDir.h"

#include <QDate>
#include <QProcess>

#include <gtest/gtest.h>

namespace project_export_test {

namespace {

class ProjectExportTest : public kvtest::TempDirTest {
protected:
    // ReadStructure fills the global variable list, which would otherwise carry over into the next
    // test.
    void TearDown() override { KMisc::ClearNVar(); }
};

TEST_F(ProjectExportTest, NamesTakeTheChosenEntrysExtension) {
    EXPECT_EQ(ProjectExport::TargetName(QStringLiteral("/d/cases"), 9), QStringLiteral("/d/cases.tab"));
    EXPECT_EQ(ProjectExport::TargetName(QStringLiteral("/d/cases"), 14), QStringLiteral("/d/cases.dta"));
    // A name that already has an extension keeps it, even if the chosen entry stands for another
    // one; entry 9 would have added ".tab".
    EXPECT_EQ(ProjectExport::TargetName(QStringLiteral("/d/cases.CSV"), 9), QStringLiteral("/d/cases.CSV"));
    EXPECT_EQ(ProjectExport::ExportFilters().size(), 15);
    EXPECT_EQ(ProjectExport::ExportFilters().first(), QStringLiteral("Korvadel project (*.hprj)"));
}

TEST_F(ProjectExportTest, CaseTableAsWorkbookKeepsTypesAndLabels) {
    const QString dbf = path(QStringLiteral("KVDProj.DBF"));
    // One field of each kind, so that each conversion to a cell type is covered. The record key is
    // there too, but must not become a column.
    AdsCreateTable(dbf, QStringLiteral("R3C_N0,CHAR,10;NAME,CHAR,12;GROUP,INTEGER;WEIGHT,DOUBLE;OK,LOGICAL;DAY,DATE;"));
    TAdsTable t;
    t.TableName = dbf;
    t.Open();
    struct Row {
        const char* name;
        int group;
        double weight;
        bool ok;
        QDate day;
    };
    // Group 0 will get a label and group 7 will not, so the two rows show both ways of writing a
    // coded value.
    for (const Row& r : {Row{"Alice", 0, 61.25, true, QDate(2024, 3, 5)}, Row{"Bruno", 7, 80.5, false, QDate(1999, 12, 31)}}) {
        t.Append();
        t.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(QStringLiteral("KEY") + QString::fromLatin1(r.name));
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(r.name));
        t.FieldByName(QStringLiteral("GROUP"))->SetAsInteger(r.group);
        t.FieldByName(QStringLiteral("WEIGHT"))->SetAsFloat(r.weight);
        t.FieldByName(QStringLiteral("OK"))->SetAsBoolean(r.ok);
        t.FieldByName(QStringLiteral("DAY"))->SetAsDateTime(QDateTime(r.day, QTime(0, 0)));
        t.Post();
    }
    t.Append();  // a case with nothing filled in
    t.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(QStringLiteral("KEYEMPTY"));
    t.Post();
    t.First();
    // Builds the variable list from the open table, so it must run before GetVarNo can find a
    // name.
    KMisc::ReadStructure(t);
    const int group = KMisc::GetVarNo(QStringLiteral("GROUP"));
    ASSERT_GE(group, 0);
    // The first label of a variable gets the value 0. Alice's group 0 is therefore written as
    // "small", while Bruno's 7 stays the text "7".
    EXPECT_EQ(KMisc::AddNewLabel(group, QStringLiteral("small")), QStringLiteral("0"));
    // Two decimals give the column the number format 0.00, which appears in the expected output.
    KMisc::NVar[size_t(KMisc::GetVarNo(QStringLiteral("WEIGHT")))]->Decimal = 2;

    const QString file = path(QStringLiteral("cases.xlsx"));
    QString message;
    // Starts at -1 so that the 0 checked below must have been written by the export.
    int skipped = -1;
    ASSERT_TRUE(ProjectExport::ProjectToSpreadsheet(t, file, &message, &skipped)) << message.toStdString();
    EXPECT_EQ(skipped, 0);
    QProcess py;
    // The script prints each cell as type:value:format with bars between them, so a number stored
    // as text would be noticed, not just a wrong value.
    py.start(kvtest::SystemPython(),
             {QStringLiteral("-c"),
              QStringLiteral("import openpyxl,sys\nws=openpyxl.load_workbook(sys.argv[1])['Korvadel']\n"
                             "for row in ws.iter_rows():\n"
                             "  print('|'.join('%s:%s:%s'%(type(c.value).__name__,c.value,c.number_format) for c in row))\n"),
              file});
    ASSERT_TRUE(py.waitForFinished(120000));
    // In the row without data, the blank GROUP reads as 0 and so takes the label "small" as well.
    // Its weight is printed as int because openpyxl gives a whole number back that way; the format
    // is still 0.00.
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()),
              QStringLiteral("str:NAME:General|str:GROUP:General|str:WEIGHT:General|str:OK:General|str:DAY:General\n"
                             "str:Alice:General|str:small:General|float:61.25:0.00|bool:True:General|"
                             "datetime:2024-03-05 00:00:00:mm-dd-yy\n"
                             "str:Bruno:General|str:7:General|float:80.5:0.00|bool:False:General|"
                             "datetime:1999-12-31 00:00:00:mm-dd-yy\n"
                             // Blank numbers of the table read as 0; the text, logical and date
                             // fields stay empty.
                             "NoneType:None:General|str:small:General|int:0:0.00|NoneType:None:General|"
                             "NoneType:None:General\n"));
}

TEST_F(ProjectExportTest, AWorkbookThatCannotBeWrittenIsAFailure) {
    const QString dbf = path(QStringLiteral("KVDProj.DBF"));
    AdsCreateTable(dbf, QStringLiteral("R3C_N0,CHAR,10;NAME,CHAR,12;"));
    TAdsTable t;
    t.TableName = dbf;
    t.Open();
    KMisc::ReadStructure(t);
    QString message;
    // The folder "missing" was never created, so the file cannot be written. The call must return
    // false and also give a reason.
    EXPECT_FALSE(ProjectExport::ProjectToSpreadsheet(t, path(QStringLiteral("missing/cases.xlsx")), &message));
    EXPECT_FALSE(message.isEmpty());
}

// Text files of a copy change their encoding both ways without losing what the target can hold;
// an absent file stays absent.
TEST_F(ProjectExportTest, TextFilesOfACopyChangeTheirEncoding) {
    const QString file = path(QStringLiteral("KVDProj.STR"));
    const QString text = QStringLiteral("NAME\tNom de l'\u00e9l\u00e8ve\r\nAGE\t\u00c2ge\r\n");
    struct Case {
        QByteArray before;
        bool toAnsi;
        QByteArray after;
    };
    // UTF-8 files are expected with a byte order mark, so it is part of both the input and the
    // target.
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    const QByteArray ansi = kv::rt::StringToAnsi(text);
    // Covers both directions, then UTF-8 without a mark, which must gain one without being encoded
    // twice, and finally two files already in the wanted form, which must stay byte for byte the
    // same.
    for (const Case& c : {Case{utf8, true, ansi}, Case{ansi, false, utf8}, Case{text.toUtf8(), false, utf8},
                          Case{ansi, true, ansi}, Case{utf8, false, utf8}}) {
        QFile f(file);
        // The same file serves all the cases, so it is truncated to leave no tail of a longer
        // earlier text.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.before);
        // Closing writes the buffered bytes to disk; the conversion opens the file by its name and
        // would miss them otherwise.
        f.close();
        ProjectExport::ConvertTextfile(file, c.toAnsi);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Twelve hex digits are the first six bytes, enough to see in a failure whether the input
        // had a byte order mark.
        EXPECT_EQ(f.readAll(), c.after) << c.before.toHex().left(12).constData() << " toAnsi " << c.toAnsi;
    }
    ProjectExport::ConvertTextfile(path(QStringLiteral("none.VLB")), false);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("none.VLB"))));
}

// The support database of a copy keeps the pictures its cases refer to, and only those.
TEST_F(ProjectExportTest, CopysSupportDatabaseKeepsOnlyItsCasesPictures) {
    const QString dbf = path(QStringLiteral("KVDProj.DBF"));
    AdsCreateTable(dbf, QStringLiteral("R3C_N0,CHAR,10;PIC,IMAGE,10;NAME,CHAR,10;"));
    {
        // The inner block ends the life of this table object before PackMMTable2 needs the same
        // file.
        TAdsTable t;
        t.TableName = dbf;
        t.Open();
        // Two spellings of a picture reference: the key is the number before the first tab, with
        // or without "IMG=", so these cases use 5 and 7. The third has no picture.
        const std::pair<const char*, QVariant> rows[] = {{"A000000001", QByteArray("IMG=5\t640\t480")},
                                                         {"A000000002", QByteArray("7\t2\t2")},
                                                         {"A000000003", QVariant()}};
        for (const auto& [key, pic] : rows) {
            t.Append();
            t.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(QString::fromLatin1(key));
            if (pic.isValid()) t.FieldByName(QStringLiteral("PIC"))->SetAsVariant(pic);
            t.Post();
        }
        t.First();
        KMisc::ReadStructure(t);
    }
    const QString sup = path(QStringLiteral("KVDProj.SUP"));
    // Reads the remaining picture keys through a component of its own, leaving the one under test
    // alone. They are sorted so that the order of the rows does not matter; a database that cannot
    // be opened gives an empty list.
    const auto keys = [&] {
        ZORSupportDatabase db(QStringLiteral("CHECKMM"));
        std::vector<int> out;
        if (db.openDatabase(sup, QString()) != Sup::OpenResult::Ok) return out;
        TDataSet* mm = db.table(QStringLiteral("MM"));
        mm->Open();
        for (mm->First(); !mm->Eof(); mm->Next()) out.push_back(mm->FieldByName(QStringLiteral("MMRandomKey"))->AsInteger());
        mm->Close();
        db.closeDatabase();
        std::sort(out.begin(), out.end());
        return out;
    };
    {
        ZORSupportDatabase db(QStringLiteral("MAKEMM"));
        db.createDatabase(sup);
        db.createTable(Sup::SchemaOf(QStringLiteral("MM")));
        TDataSet* mm = db.table(QStringLiteral("MM"));
        mm->Open();
        // Keys 6 and 8 belong to no case, so they are the ones to be removed.
        for (int key : {5, 6, 7, 8}) {
            mm->Append();
            mm->FieldByName(QStringLiteral("MMRandomKey"))->SetAsInteger(key);
            mm->Post();
        }
        // The table and then the database are closed, so that the packing works on a finished file
        // that nothing else holds open.
        mm->Close();
        db.closeDatabase();
    }
    ZORSupportDatabase scratch(QStringLiteral("EXPORTMM"));
    // The result is the number of pictures removed: four stored less the two in use gives 2.
    EXPECT_EQ(ProjectExport::PackMMTable2(scratch, dbf, sup), 2);
    EXPECT_EQ(keys(), (std::vector<int>{5, 7}));
    EXPECT_FALSE(scratch.connected()) << "the component is left closed";
    // A second run finds only pictures in use and removes none, so packing again does no harm.
    EXPECT_EQ(ProjectExport::PackMMTable2(scratch, dbf, sup), 0);
    // An absent support database counts as nothing to remove, and the call must not create one.
    EXPECT_EQ(ProjectExport::PackMMTable2(scratch, dbf, path(QStringLiteral("absent.SUP"))), 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("absent.SUP"))));
}

}  // namespace

}  // namespace project_export_test
