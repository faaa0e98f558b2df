#pragma once

#include "support/QtPrint.h"
#include "ScriptedUi.h"
#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "support/TempDir.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <vector>

// Readable failure messages for values read from tables.
inline void PrintTo(const QVariant& v, std::ostream* os) {
    *os << (v.isNull() ? "null" : v.typeName()) << ' ' << v.toString().toStdString();
}

namespace kvtest {

// A data module stand-in that owns the case table and records what the routines asked of it.
class RecordingHost : public CaseTableHost {
public:
    TAdsTable table;
    int disables = 0, enables = 0;
    int fastOn = 0, fastOff = 0;
    bool fast = false, silent = false;
    std::map<int, QString> misc;

    TAdsTable* Table1() override { return &table; }
    void Table1DisableControls() override { ++disables; }
    void Table1EnableControls() override { ++enables; }
    void SetFastBrowsing(bool on) override {
        fast = on;
        ++(on ? fastOn : fastOff);
    }
    void SetDocumentViewSilent(bool on) override { silent = on; }
    void StoreMiscData(int type, const QString& text) override { misc[type] = text; }
};

// One record's values by field name, as the data set reads them.
using Row = std::map<QString, QVariant>;

// A working folder with the project's case table "KVDProj.DBF" open in the host.
class VariableTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        resetUnits();
        KMisc::DbfFile = path(QStringLiteral("KVDProj.DBF"));
        InstallCaseTableHost(&host);
    }
    void TearDown() override {
        host.table.Close();
        InstallCaseTableHost(nullptr);
        resetUnits();
        KMisc::DbfFile.clear();
    }
    static void resetUnits() {
        KMisc::ResetVariables();
        KMisc::ResetValueLabels();
        fastdb::ResetFastdb();
        KMisc::ProjectModified = false;
        AdsResetSettings();
    }

    // Creates the case table from a field list, appends the rows (values in field order, an
    // invalid QVariant leaves a field empty), opens it and reads its structure.
    void makeTable(const QString& fieldList, const std::vector<QVariantList>& rows = {}) {
        host.table.Close();
        AdsCreateTable(KMisc::DbfFile, fieldList);
        host.table.DatabaseName = path();
        host.table.TableName = QStringLiteral("KVDProj.DBF");
        host.table.Open();
        for (const QVariantList& r : rows) {
            host.table.Append();
            for (int i = 0; i < r.size(); ++i)
                if (r[i].isValid()) host.table.Fields()[i]->SetAsVariant(r[i]);
            host.table.Post();
        }
        host.table.First();
        KMisc::ReadStructure(host.table);
    }

    std::vector<Row> rows() {
        std::vector<Row> out;
        TAdsTable& t = host.table;
        for (t.First(); !t.Eof(); t.Next()) {
            Row r;
            for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsVariant();
            out.push_back(r);
        }
        t.First();
        return out;
    }

    QStringList fieldNames() { return host.table.GetFieldNames(); }

    QString file(const QString& extension) const {
        return path(QStringLiteral("KVDProj") + extension);
    }
    QString writeText(const QString& extension, const QByteArray& bytes) const {
        return writeFile(QStringLiteral("KVDProj") + extension, bytes);
    }

    ScriptedUi ui;
    RecordingHost host;
};

// Every value of every field the two snapshots share (after renaming old names by `renamed`),
// compared record by record.
inline void ExpectSameValues(const std::vector<Row>& before, const std::vector<Row>& after,
                             const std::map<QString, QString>& renamed = {}) {
    ASSERT_EQ(before.size(), after.size());
    for (size_t r = 0; r < before.size(); ++r)
        for (const auto& [name, value] : before[r]) {
            const auto ren = renamed.find(name);
            const QString now = ren == renamed.end() ? name : ren->second;
            const auto it = after[r].find(now);
            if (it == after[r].end()) continue;
            EXPECT_EQ(it->second, value) << "record " << r + 1 << ", field " << name.toStdString();
        }
}

}  // namespace kvtest
