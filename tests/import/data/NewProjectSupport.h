#pragma once

// A working folder set up as the program's temporary folders, and project services that
// record what the new-project steps asked of the project lifecycle.

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/VariableFixture.h"
#include "import/data/ImportDispatch.h"
#include "import/data/NewFile.h"
#include "import/data/NewProjectServices.h"
#include "platform/dataimport/HV_Data_Interface.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace kvtest {

class RecordingServices : public NewProjectServices {
public:
    QStringList calls;
    bool openResult = true;
    RecordingServices() { InstallNewProjectServices(this); }
    ~RecordingServices() override { InstallNewProjectServices(nullptr); }

    void CloseTheFile() override { calls << QStringLiteral("close"); }
    void CreateLPJIfNotExists(const QString& table, bool endNote) override {
        calls << QStringLiteral("lpj %1 %2").arg(table).arg(endNote);
    }
    bool packResult = true;
    bool SaveNewKDPFile(const QString& folder, const QString& package, int mode) override {
        calls << QStringLiteral("pack %1 %2 %3").arg(folder, package).arg(mode);
        return packResult;
    }
    bool OpenTheFile(const QString& package) override {
        calls << QStringLiteral("open ") + package;
        return openResult;
    }
    void Save() override { calls << QStringLiteral("save"); }
    bool SaveKDPFile(const QString& package) override {
        calls << QStringLiteral("save as ") + package;
        return true;
    }
    void KeepLog(const QString& code, const QString& text, int category) override {
        calls << QStringLiteral("log %1 %2 %3").arg(code, text).arg(category);
    }
    void ClearModified() override { calls << QStringLiteral("unmodified"); }
    void Table1EnableControls() override { calls << QStringLiteral("enable"); }
    void ClearWordIndex() override { calls << QStringLiteral("clear word index"); }
    void SetCaseDescriptor(const QString& templateText, const QString& grouping, bool tree) override {
        calls << QStringLiteral("descriptor %1 %2 %3").arg(templateText, grouping).arg(tree);
    }
};

// The temporary folder of the open project in "work/", its second folder in "work/KVD_Temp/".
class NewProjectTest : public VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        QDir().mkpath(path("work/KVD_Temp"));
        KMisc::TempPath = path("work") + u'/';
        KMisc::TempPath2 = path("work/KVD_Temp") + u'/';
        KMisc::LpjFile.clear();
        NewFrm::ResetImportDispatch();
        NewFile::ResetNewFile();
        hvData::ResetDataImport();
    }
    void TearDown() override {
        NewFrm::ResetImportDispatch();
        KMisc::LpjFile.clear();
        KMisc::TempPath.clear();
        KMisc::TempPath2.clear();
        VariableTest::TearDown();
    }
};

// A project's case table and another table in the second work folder, as a converted or
// extracted source of the append commands is found there.
class SourceTableTest : public NewProjectTest {
protected:
    void TearDown() override {
        source.Close();
        NewProjectTest::TearDown();
    }
    // The source table "KVDProj.DBF" of the second work folder, with its value-label file when
    // labels are given.
    void makeSource(const QString& fieldList, const std::vector<QVariantList>& rows,
                    const QByteArray& labels = QByteArray()) {
        source.Close();
        sourceFile = KMisc::TempPath2 + QStringLiteral("KVDProj.DBF");
        AdsCreateTable(sourceFile, fieldList);
        if (!labels.isEmpty()) writeFile(QStringLiteral("work/KVD_Temp/KVDProj.VLB"), labels);
        source.DatabaseName = KMisc::TempPath2;
        source.TableName = QStringLiteral("KVDProj.DBF");
        source.Open();
        for (const QVariantList& r : rows) {
            source.Append();
            for (int i = 0; i < r.size(); ++i)
                if (r[i].isValid()) source.Fields()[i]->SetAsVariant(r[i]);
            source.Post();
        }
    }
    // One field of the project's cases, trimmed texts in table order.
    QStringList column(const char* name) {
        QStringList out;
        for (const Row& r : rows()) out << r.at(QString::fromLatin1(name)).toString().trimmed();
        return out;
    }
    TAdsTable source;
    QString sourceFile;
};

}  // namespace kvtest
