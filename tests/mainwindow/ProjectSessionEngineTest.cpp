// The project's life cycle over the real data module, its support database on the engine: what
// the life cycle keeps in the support database comes back from it, and older tables are brought
// up to date in the real case table.

#include <memory>
#include <utility>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/StudyProject.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/ProjectPackage.h"
#include "core/ScriptedUi.h"
#include "core/ZORSupportDatabase.h"
#include "core/ZipMaker.h"
#include "core/fastdb.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "import/data/ImportDispatch.h"
#include "import/data/NewFile.h"
#include "import/data/NewProjectServices.h"
#include "import/data/NewProjectSession.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/FormatSettings.h"
#include "support/TempDir.h"

namespace project_session_engine_test {

using namespace MainUnit;

namespace {

// Joins a ProjectSession to a real TDM with its support database and to the services that create
// new projects, so that what is saved in a package can be checked by opening it again.
class ProjectSessionEngine : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The units keep their state in globals, so it is cleared before the folders are set;
        // doing it later would wipe the paths assigned below.
        resetUnits();
        for (const char* folder : {"work/KVD_Temp", "projects", "members"}) QDir().mkpath(path(folder));
        KMisc::TempPath = path("work/");
        KMisc::TempPath2 = path("work/KVD_Temp/");
        KMisc::Datapath = path("projects/");
        // The data module is created before it is installed as case table host and before any
        // project is opened on it.
        dm.DataModuleCreate(kv::rt::SystemFormatSettings());
        session.inUseWaitsMs = {10};
        InstallCaseTableHost(&dm.AsCaseTableHost());
        InstallNewProjectServices(&services);
    }
    void TearDown() override {
        // Closing comes first, while the host and the services are still installed, since the open
        // project works through them. Only then are the pointers cleared and the units reset.
        session.closeTheFile();
        InstallNewProjectServices(nullptr);
        InstallCaseTableHost(nullptr);
        resetUnits();
    }
    static void resetUnits() {
        KMisc::ResetFolders();
        KMisc::ResetOptions();
        ResetMainState();
        DataM::ResetDataM();
        KMisc::ResetVariables();
        KMisc::ResetValueLabels();
        fastdb::ResetFastdb();
        NewFrm::ResetImportDispatch();
        NewFile::ResetNewFile();
        KMisc::ProjectModified = false;
        ResetZORLocalSession();
    }

    // The members of a package, with some left out.
    std::vector<std::pair<QByteArray, QByteArray>> membersWithout(const QString& package, const QStringList& left) {
        const QString folder = path("members/");
        ProjectPackage::Extract(package, folder, {});
        std::vector<std::pair<QByteArray, QByteArray>> out;
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            if (!left.contains(name, Qt::CaseInsensitive)) out.push_back({name.toUtf8(), readFile(folder + name)});
        return out;
    }
    // Reads the command codes in table order, trimmed of padding. With no log table it returns an
    // empty list. It moves the log's cursor to the end.
    QStringList logged() {
        QStringList codes;
        if (TDataSet* log = dm.LogTable)
            for (log->First(); !log->Eof(); log->Next())
                codes << log->FieldByName(QStringLiteral("Command"))->AsString().trimmed();
        return codes;
    }

    ScriptedUi ui;
    // Each object here is built on an earlier one: the data module on the support database, the
    // session on the data module, the services on the session. Members are built in this order and
    // destroyed in reverse, so it must not be changed.
    ZORSupportDatabase supportDatabase;
    TDM dm{supportDatabase};
    ProjectSession session{dm};
    NewProjectSession services{session};
};

TEST_F(ProjectSessionEngine, AMissingOptionsFileComesBackFromTheSupportDatabase) {
    const QString study = path("projects/Study.hprj");
    // Makes a project with one case, whose name is looked up again at the end.
    ASSERT_TRUE(kvtest::MakeStudyProject(session, dm, study, {{QStringLiteral("Alice"), QStringLiteral("text")}}));
    // The options file as the last save left it; the package then loses it and its copy.
    ASSERT_TRUE(session.openTheFile(study));
    const QByteArray saved = readFile(KMisc::LpjFile);
    ASSERT_TRUE(saved.contains("[OPTIONS]"));
    // The package is let go before it is replaced by one with fewer members.
    session.closeTheFile();
    // The .bak copy is left out as well, since an open could otherwise take the options from there
    // and the support database would not be put to the test.
    ASSERT_TRUE(MakeZip(study, membersWithout(study, {"KVDProj.LPJ", "KVDProj.lpj.bak"})));

    ASSERT_TRUE(session.openTheFile(study)) << (ui.messages.empty() ? "" : ui.messages[0].message.toStdString());
    ASSERT_TRUE(QFileInfo::exists(KMisc::TempPath + "KVDProj.lpj"));
    const QByteArray restored = readFile(KMisc::LpjFile);
    EXPECT_TRUE(restored.contains("[OPTIONS]")) << restored.toStdString();
    // The restored options must also name the package now open.
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Public File Name", ""), study);
    EXPECT_EQ(dm.Table1.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), QStringLiteral("Alice"));
}

TEST_F(ProjectSessionEngine, AnOldTableGetsItsRecordKeysAndANewSupportDatabase) {
    // A package of an older version: a case table without record keys, no support database.
    const QString loose = path("loose/");
    QDir().mkpath(loose);
    // The table has just one field and no R3C_N0, so the open has to add the keys itself.
    AdsCreateTable(loose + "KVDProj.DBF", QStringLiteral("NAME,CHAR,20;"));
    {
        // The table object ends with this block, before the file is read as bytes for the package.
        TAdsTable t;
        t.TableName = loose + "KVDProj.DBF";
        t.Open();
        for (const char* name : {"Anna", "Ben"}) {
            t.Append();
            t.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(name));
            t.Post();
        }
    }
    const QString old = path("projects/Old.hprj");
    ASSERT_TRUE(MakeZip(old, {{"KVDProj.DBF", readFile(loose + "KVDProj.DBF")}}));

    ASSERT_TRUE(session.openTheFile(old));
    ASSERT_TRUE(dm.Table1.Active());
    ASSERT_TRUE(dm.Table1.FindField(QStringLiteral("R3C_N0")));
    QStringList keys;
    for (dm.Table1.First(); !dm.Table1.Eof(); dm.Table1.Next())
        keys << dm.Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed();
    ASSERT_EQ(keys.size(), 2);
    // Each record gets a key of ten characters, and the two keys must differ, or a record could
    // not be found by its key.
    for (const QString& key : keys) EXPECT_EQ(key.size(), 10) << key.toStdString();
    EXPECT_NE(keys[0], keys[1]);
    ASSERT_NE(dm.LogTable, nullptr);
    // The package brought no log, so the new one holds nothing but this open.
    EXPECT_EQ(logged(), QStringList{QStringLiteral("OP")});

    // Saved, the keys and the support database travel with the package.
    ASSERT_TRUE(session.saveProject());
    // Adding the keys changed the case table, so it has to be among the members written.
    EXPECT_TRUE(session.lastWritten().contains(QStringLiteral("KVDProj.DBF"), Qt::CaseInsensitive));
    session.closeTheFile();
    ASSERT_TRUE(session.openTheFile(old));
    QStringList again;
    for (dm.Table1.First(); !dm.Table1.Eof(); dm.Table1.Next())
        again << dm.Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed();
    // Keys are made once. If the second open made new ones, anything that refers to a record by
    // its key would lose it.
    EXPECT_EQ(again, keys);
    // The first entry is still the one from the first open, so the log was continued and not begun
    // again.
    EXPECT_EQ(logged().first(), QStringLiteral("OP"));
    EXPECT_TRUE(logged().contains(QStringLiteral("PSV")));
}

TEST_F(ProjectSessionEngine, ClosingAChangedProjectAsksAndYesSavesWithTheCloseLogged) {
    const QString study = path("projects/Study.hprj");
    ASSERT_TRUE(kvtest::MakeStudyProject(session, dm, study, {{QStringLiteral("Alice"), QStringLiteral("text")}}));
    ASSERT_TRUE(session.openTheFile(study));
    // The change goes through the table and not the file, and posting it is enough for the session
    // to count as modified.
    dm.Table1.Edit();
    dm.Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm.Table1.Post();
    ASSERT_TRUE(session.isModified());
    // Messages from making and opening the project are dropped, so the count below covers the
    // close alone.
    ui.messages.clear();
    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(session.closeTheFile());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Do you want to save changes to Study.hprj?"));

    // The log is read from the reopened package, so finding CL there shows that the close was
    // logged early enough to be saved with the project.
    ASSERT_TRUE(session.openTheFile(study));
    EXPECT_EQ(dm.Table1.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), QStringLiteral("Alicia"));
    const QStringList codes = logged();
    EXPECT_TRUE(codes.contains(QStringLiteral("CL"))) << codes.join(',').toStdString();
}

TEST_F(ProjectSessionEngine, AnImportedDataFileBecomesAProjectWhoseLogHoldsTheImport) {
    QDir().mkpath(path("in"));
    const QString csv = writeFile("in/survey.csv", "NAME,AGE\r\nAnn,30\r\nBob,41\r\n");
    const QString project = path("in/survey.hprj");
    // The conversion writes the project file from the two data rows; the next call opens it in the
    // session through the installed services.
    ASSERT_TRUE(NewFrm::ConvertDataFile(csv, project, NewFrm::ImportFilter(3)));
    ASSERT_TRUE(NewFrm::FinishNewProject(csv, project));
    ASSERT_TRUE(session.isOpen());
    // A freshly imported project is already complete on disk, so closing it at once would have
    // nothing to ask.
    EXPECT_FALSE(session.isModified());
    EXPECT_EQ(dm.Table1.RecordCount(), 2);
    EXPECT_TRUE(logged().contains(QStringLiteral("PIM")));

    // Variables added later are logged and reach the real case table.
    NewFile::CreationMode = false;
    NewFile::VariableGrid grid;
    NewFile::NewVariable score;
    score.name = QStringLiteral("SCORE");
    score.dataType = QStringLiteral("Numeric");
    // The names already in the table are passed along with the new variable.
    ASSERT_TRUE(NewFile::AddVariable(grid, score, {QStringLiteral("NAME"), QStringLiteral("AGE")}));
    ASSERT_TRUE(NewFile::AddVariablesToOpenProject(grid));
    EXPECT_TRUE(dm.Table1.Active());
    EXPECT_TRUE(dm.Table1.FindField(QStringLiteral("SCORE")));
    // Adding a field must keep both imported cases.
    EXPECT_EQ(dm.Table1.RecordCount(), 2);
    EXPECT_EQ(logged().last(), QStringLiteral("VAD"));

    // Saved and opened again, the import, the new variable and their log entries are kept.
    ASSERT_TRUE(session.saveProject());
    session.closeTheFile();
    // The checks are repeated after a reopen, because up to here the new field and the log entries
    // could have existed in the working files alone.
    ASSERT_TRUE(session.openTheFile(project));
    EXPECT_TRUE(dm.Table1.FindField(QStringLiteral("SCORE")));
    const QStringList codes = logged();
    EXPECT_TRUE(codes.contains(QStringLiteral("PIM")) && codes.contains(QStringLiteral("VAD")))
        << codes.join(',').toStdString();
}

}  // namespace

}  // namespace project_session_engine_test
