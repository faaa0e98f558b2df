// The data module over the engine's own support database: the file it creates, what survives
// closing and reopening, and a table missing from an existing file.

#include "DataModuleFixture.h"
#include "core/SupportSchemaZOR.h"
#include "core/ZORSupportDatabase.h"
#include "dbengine/components/ZORDataSet.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/engine/ZORLocalSession.h"

#include <QFile>
#include <QFileInfo>

namespace kvtest {
namespace {

class EngineDataModuleTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ResetZORLocalSession();
        ResetDataModuleUnits();
        KMisc::DbfFile = path(QStringLiteral("KVDProj.DBF"));
        KMisc::LpjFile = path(QStringLiteral("KVDProj.LPJ"));
        open();
    }
    void TearDown() override {
        dm.reset();
        db.reset();
        ResetDataModuleUnits();
        KMisc::DbfFile.clear();
        KMisc::LpjFile.clear();
        ResetZORLocalSession();
    }
    // A fresh module over a fresh engine connection, as when a project is opened again.
    void open() {
        dm.reset();
        db = std::make_unique<ZORSupportDatabase>();
        dm = std::make_unique<TDM>(*db);
        dm->SetWindow(&win);
    }
    QString sup() const { return path(QStringLiteral("KVDProj.SUP")); }

    static std::vector<QVariantList> rowsOf(TDataSet* table) {
        std::vector<QVariantList> out;
        for (table->First(); !table->Eof(); table->Next()) {
            QVariantList row;
            for (int i = 0; i < table->Fields().Count(); ++i) row << table->Fields()[i]->AsVariant();
            out.push_back(row);
        }
        return out;
    }

    ScriptedUi ui;
    RecordingWindow win;
    std::unique_ptr<ZORSupportDatabase> db;
    std::unique_ptr<TDM> dm;
};

TEST_F(EngineDataModuleTest, AMissingFileIsCreatedWithTheExactTablesAndTheTwoReportPages) {
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_TRUE(QFile::exists(sup()));
    for (const Sup::TableSchema& schema : Sup::Schema()) {
        SCOPED_TRACE(schema.name.toStdString());
        EXPECT_TRUE(db->tableExists(schema.name));
        auto* table = dynamic_cast<TZORTable*>(db->table(schema.name));
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->Active());
        TZORAdvFieldDefs expected;
        Sup::ToAdvFieldDefs(schema, expected);
        ASSERT_EQ(table->AdvFieldDefs().Count(), expected.Count());
        for (qint32 i = 0; i < expected.Count(); ++i) {
            const TZORAdvFieldDef* got = table->AdvFieldDefs()[i];
            const TZORAdvFieldDef* want = expected[i];
            SCOPED_TRACE(want->Name.toStdString());
            EXPECT_EQ(got->Name, want->Name);
            EXPECT_EQ(got->DataType, want->DataType);
            EXPECT_EQ(got->Required, false);
            if (want->DataType == aftChar || want->DataType == aftWideChar) EXPECT_EQ(got->Size, want->Size);
            if (want->DataType == aftBlob || want->DataType == aftWideMemo) {
                EXPECT_EQ(got->BLOBCompressionAlgorithm, want->BLOBCompressionAlgorithm);
                EXPECT_EQ(got->BLOBCompressionMode, want->BLOBCompressionMode);
            }
        }
    }
    const auto pages = rowsOf(dm->OutTable);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0][2].toString(), QStringLiteral("Q\tAdmin\tKVDProj"));
    EXPECT_EQ(pages[1][2].toString(), QStringLiteral("Q\tAdmin\tSample note"));
    for (const auto& p : pages) EXPECT_EQ(p[3].toInt(), 10);
    for (TDataSet* t : {dm->MMTable, dm->LogTable, dm->LinkTable, dm->MiscTable}) EXPECT_TRUE(rowsOf(t).empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(EngineDataModuleTest, LogLinksAndMiscDataSurviveClosingAndReopening) {
    ASSERT_TRUE(dm->OpenSupDB());
    dm->StoreMiscData(8, QStringLiteral("first"));
    dm->StoreMiscData(8, QStringLiteral("monitor \u00e9t\u00e9"));
    dm->AppendLink(QStringLiteral("CASE000001"), QStringLiteral("LINK000001"), QStringLiteral("file.txt"));
    dm->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
    dm->CloseSUP();
    open();
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(dm->GetMiscData(8), QStringLiteral("monitor \u00e9t\u00e9"));
    int type8 = 0;
    for (const auto& r : rowsOf(dm->MiscTable)) type8 += r[0].toInt() == 8;
    EXPECT_EQ(type8, 1);  // an upsert, not a second row
    const auto links = rowsOf(dm->LinkTable);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0][0].toString().trimmed(), QStringLiteral("CASE000001"));
    EXPECT_EQ(links[0][1].toString().trimmed(), QStringLiteral("LINK000001"));
    const auto log = rowsOf(dm->LogTable);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()[2].toString().trimmed(), QStringLiteral("OP"));
    EXPECT_EQ(rowsOf(dm->OutTable).size(), 2u);
}

TEST_F(EngineDataModuleTest, ATableMissingFromAnExistingFileIsAddedAndTheOthersKeepTheirRows) {
    ASSERT_TRUE(dm->OpenSupDB());
    dm->AppendLink(QStringLiteral("CASE000001"), QStringLiteral("LINK000001"), QStringLiteral("file.txt"));
    dm->MMTable->Append();
    dm->MMTable->FieldByName(QStringLiteral("MMRandomKey"))->SetAsInteger(77);
    dm->MMTable->Post();
    dm->CloseSUP();
    open();
    ASSERT_EQ(db->openDatabase(sup(), QString()), Sup::OpenResult::Ok);
    db->deleteTable(Sup::kMM);
    EXPECT_FALSE(db->tableExists(Sup::kMM));
    db->closeDatabase();
    open();
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_TRUE(db->tableExists(Sup::kMM));
    EXPECT_TRUE(rowsOf(dm->MMTable).empty());
    EXPECT_EQ(rowsOf(dm->LinkTable).size(), 1u);
    EXPECT_EQ(rowsOf(dm->OutTable).size(), 2u);
}

TEST_F(EngineDataModuleTest, OpenFailuresAreToldApartAndTheFileIsLeftAlone) {
    QFile junk(sup());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    EXPECT_EQ(db->openDatabase(sup(), QString()), Sup::OpenResult::Damaged);
    EXPECT_FALSE(db->openError().isEmpty());
    EXPECT_FALSE(db->connected());
    EXPECT_EQ(QFileInfo(sup()).size(), 8192);
}

}  // namespace
}  // namespace kvtest
