#pragma once

#include "MemSupportDatabase.h"
#include "support/QtPrint.h"
#include "ScriptedUi.h"
#include "core/DataM.h"
#include "core/DataModuleWindow.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "support/TempDir.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvtest {

// A main window that records what the data module asked of it.
class RecordingWindow : public DataModuleWindow {
public:
    bool modified = false;
    QStringList calls;
    QStringList bookmarks;
    QString stopList;

    bool documentModified() override { return modified; }
    void saveMemoIfModified() override { calls << "saveMemo"; }
    void theMemoSaveData() override {
        calls << "memoSaveData";
        modified = false;
    }
    void forceBookmarkRefresh() override { calls << "bookmarkRefresh"; }
    void readRecord() override { calls << "readRecord"; }
    void refreshCaseGrid() override { calls << "refreshGrid"; }
    void enableSaveCommand() override { calls << "enableSave"; }
    void beginFastBrowsing() override { calls << "beginFast"; }
    void endFastBrowsing() override { calls << "endFast"; }
    QStringList locationBookmarks() override { return bookmarks; }
    void refreshCaseLinks() override { calls << "refreshLinks"; }
    QString customStopList() override { return stopList; }
};

// The program-wide state of the data module and the units it uses, as at start-up.
inline void ResetDataModuleUnits() {
    DataM::ResetDataM();
    KMisc::ResetVariables();
    KMisc::ResetValueLabels();
    fastdb::ResetFastdb();
    KMisc::ProjectModified = false;
    AdsResetSettings();
}

// A working folder with a data module over an in-memory support database; the case table
// "KVDProj.DBF" is made on demand.
class DataModuleTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        resetUnits();
        KMisc::DbfFile = path(QStringLiteral("KVDProj.DBF"));
        KMisc::LpjFile = path(QStringLiteral("KVDProj.LPJ"));
        dm = std::make_unique<TDM>(db);
        dm->SetWindow(&win);
        dm->LockedRetryWaitsMs = {1, 1, 1, 1};
    }
    void TearDown() override {
        dm.reset();
        resetUnits();
        KMisc::DbfFile.clear();
        KMisc::LpjFile.clear();
    }
    static void resetUnits() { ResetDataModuleUnits(); }

    QString sup() const { return path(QStringLiteral("KVDProj.SUP")); }

    // The rows of a support table as stored.
    std::vector<QVariantList> rows(const QString& table) {
        std::vector<QVariantList> out;
        if (auto t = db.rowsOf(sup(), table))
            for (const MemTable::Row& r : t->Rows) out.push_back(r.Values);
        return out;
    }

    // Creates the case table from a field list, appends the rows (values in field order, an
    // invalid QVariant leaves a field empty, posted without the module's handlers), opens it in
    // the module and reads its structure.
    void makeCases(const QString& fieldList, const std::vector<QVariantList>& values = {}) {
        AdsCreateTable(KMisc::DbfFile, fieldList);
        {
            TAdsTable t;
            t.TableName = KMisc::DbfFile;
            t.Open();
            for (const QVariantList& r : values) {
                t.Append();
                for (int i = 0; i < r.size(); ++i)
                    if (r[i].isValid()) t.Fields()[i]->SetAsVariant(r[i]);
                t.Post();
            }
        }
        ASSERT_TRUE(dm->openCaseTable());
        dm->Table1.First();
        KMisc::ReadStructure(dm->Table1);
    }

    ScriptedUi ui;
    MemSupportDatabase db;
    RecordingWindow win;
    std::unique_ptr<TDM> dm;
};

}  // namespace kvtest
