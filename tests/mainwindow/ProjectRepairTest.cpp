/*
 * Damages a small dBase table on purpose and checks how RepairDataFile finds, counts and treats
 * the bad records. The fixture writes three good records into the working folder, damageRecord
 * spoils the memo pointers of one of them in the raw file, and keys reads the surviving records
 * back through a fresh table object. RepairDataFile takes no arguments and finds the table through
 * KMisc::TempPath, so that must be set first.
 */
#include "mainwindow/ProjectRepair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/ScriptedUi.h"
#include "core/SettingsTest.h"
#include "platform/dbf/AdsTable.h"

namespace project_repair_test {

using namespace MainUnit;

namespace {

class ProjectRepairTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        QDir().mkpath(path("work"));
        KMisc::TempPath = path("work/");
        KMisc::TempPath2 = path("work/KVD_Temp/");
        dbf = path("work/KVDProj.dbf");
        // The field order and the width of 12 for the first field fix the byte offsets that
        // damageRecord uses.
        AdsCreateTable(dbf, "R3C_N0,CHAR,12;DOC,MEMO,10;NOTE,MEMO,10;AGE,INTEGER,4;");
        TAdsTable table;
        table.DatabaseName = KMisc::TempPath;
        table.TableName = "KVDProj.dbf";
        table.Open();
        for (int i = 1; i <= 3; ++i) {
            table.Append();
            table.FieldByName("R3C_N0")->SetAsString(QStringLiteral("KEY%1").arg(i));
            table.FieldByName("DOC")->SetAsString(QStringLiteral("document %1").arg(i));
            table.FieldByName("NOTE")->SetAsString(QStringLiteral("note %1").arg(i));
            table.FieldByName("AGE")->SetAsString(QString::number(20 + i));
            table.Post();
        }
        table.Close();
    }
    // Points both memo fields of a record past the end of the memo file.
    void damageRecord(int record) {
        QByteArray bytes = readFile(dbf);
        // In a dBase file the header length is at byte 8 and the record length at byte 10, both
        // 16-bit little-endian.
        const int header = qFromLittleEndian<quint16>(bytes.constData() + 8);
        const int length = qFromLittleEndian<quint16>(bytes.constData() + 10);
        // Records are counted from 1, so record 2 starts one record length after the header.
        const int start = header + length * (record - 1);
        // Byte 0 of a record is its deletion mark and the key takes the next 12, which puts the
        // two 4-byte memo pointers at 13 and 17.
        for (int offset : {1 + 12, 1 + 12 + 4}) qToLittleEndian<quint32>(0x00FFFFFF, bytes.data() + start + offset);
        QFile file(dbf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QStringList keys() {
        TAdsTable table;
        table.DatabaseName = KMisc::TempPath;
        table.TableName = "KVDProj.dbf";
        table.Open();
        QStringList out;
        // Each entry joins key and document, so a lost record and an emptied memo look different.
        for (table.First(); !table.Eof(); table.Next())
            out << table.FieldByName("R3C_N0")->AsString() + ":" + table.FieldByName("DOC")->AsString();
        table.Close();
        return out;
    }

    ScriptedUi ui;
    QString dbf;
};

TEST_F(ProjectRepairTest, IntactTableIsLeftUntouched) {
    const QByteArray before = readFile(dbf);
    // Equal bytes would not reveal a rewrite with the same contents, so the file time is compared
    // too.
    const QDateTime modified = QFileInfo(dbf).lastModified();
    const RepairResult result = RepairDataFile();
    EXPECT_EQ(result.badRecords, 0);
    EXPECT_FALSE(result.replaced);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(readFile(dbf), before);
    EXPECT_EQ(QFileInfo(dbf).lastModified(), modified);
}

TEST_F(ProjectRepairTest, TwoBadFieldsInOneRecordCountOnceAndYesDeletesIt) {
    damageRecord(2);
    const QByteArray damaged = readFile(dbf);
    ui.answers = {UiServices::mrYes};
    const RepairResult result = RepairDataFile();
    EXPECT_EQ(result.badRecords, 1);
    ASSERT_FALSE(ui.messages.empty());
    // Only the first line of the message is compared.
    EXPECT_EQ(ui.messages.front().message.section('\n', 0, 0), "1 record(s) contained corrupted data!");
    EXPECT_EQ(keys(), (QStringList{"KEY1:document 1", "KEY3:document 3"}));
    // The damaged table is kept as it was before the repair.
    EXPECT_EQ(readFile(result.keptOriginal), damaged);
}

TEST_F(ProjectRepairTest, NoClearsTheUnreadableFieldsAndKeepsTheRecord) {
    damageRecord(1);
    const RepairResult result = RepairDataFile();
    EXPECT_EQ(result.badRecords, 1);
    EXPECT_TRUE(result.replaced);
    // The spoiled record keeps its key and loses only the unreadable text.
    EXPECT_EQ(keys(), (QStringList{"KEY1:", "KEY2:document 2", "KEY3:document 3"}));
}

}  // namespace

}  // namespace project_repair_test
