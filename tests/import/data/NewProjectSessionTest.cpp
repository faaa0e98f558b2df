/*
 * Takes an exchange package and a delimited text file all the way to an open, saved project, using
 * the real session instead of recorded calls. The fixture registers the services that the import
 * code calls; they drive the session, which works on the shared KMisc state and on the case table
 * of the test's host. The tests then check both sides: what is open in memory and what was packed
 * into the project file. Because paths and main state are global, they are reset before and after
 * each test, and the project has to be closed before the services are withdrawn.
 */
#include "core/DataModuleLink.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscVariables.h"
#include "core/ProjectPackage.h"
#include "import/data/ImportDispatch.h"
#include "import/data/NewImport.h"
#include "import/data/NewProjectSession.h"
#include "import/data/NewProjectSupport.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace new_project_session_test {

namespace {

using namespace kvtest;

// The new-project steps carried out by the real project session on the working folders, with
// the case table opened in the test's host.
class NewProjectSessionTest : public NewProjectTest {
protected:
    // The input folder is made here because the finished packages are written beside their
    // sources. The services are installed last, when the state they work on has been reset.
    void SetUp() override {
        NewProjectTest::SetUp();
        QDir().mkpath(path("in"));
        MainUnit::ResetMainState();
        session.inUseWaitsMs = {10};
        InstallNewProjectServices(&services);
    }
    // Undoes the setup in reverse: the project is closed while its services and folders still
    // exist.
    void TearDown() override {
        session.closeTheFile();
        InstallNewProjectServices(nullptr);
        MainUnit::ResetMainState();
        NewProjectTest::TearDown();
    }
    // Unpacks into check/ and returns the file names found there. The unpacked files stay, so a
    // test can go on to read them.
    QStringList members(const QString& package) {
        ProjectPackage::Extract(package, path("check/"), {});
        return QDir(path("check")).entryList(QDir::Files, QDir::Name);
    }

    // The order of these three members matters: the session takes dm and the services take the
    // session, so each must be built after, and destroyed before, the one it uses.
    DataModuleLinkStandIn dm;
    MainUnit::ProjectSession session{dm};
    NewProjectSession services{session};
};

TEST_F(NewProjectSessionTest, AnExchangePackageBecomesTheOpenProjectWithItsStructure) {
    const QString hpjs = writeFile("in/Study.hpjs",
                                   "[Korvadel_Structure]\nAGE\tAge in years\t1:young;2:old\n"
                                   "[Korvadel_Data]\nAGE\tTOWN\n1\tOslo\n2\tRome\n");
    ASSERT_TRUE(NewImport::ImportHPJS(hpjs));
    const QString package = path("in/Study.hprj");
    ASSERT_TRUE(QFileInfo::exists(package));
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(KMisc::ProjectFile, package);
    EXPECT_FALSE(session.isModified());
    ASSERT_TRUE(host.table.Active());
    EXPECT_EQ(host.table.RecordCount(), 2);
    ASSERT_NE(KMisc::GetVar("AGE"), nullptr);
    EXPECT_EQ(KMisc::GetVar("AGE")->Description, QStringLiteral("Age in years"));
    EXPECT_EQ(KMisc::GetVar("AGE")->ValueLabel, QStringList({"1 = 'young'", "2 = 'old'"}));
    const QStringList inside = members(package);
    // The names are compared without regard to case, as the working files appear both as
    // KVDProj.dbf and KVDProj.DBF.
    for (const char* name : {"KVDProj.DBF", "KVDProj.LPJ", "KVDProj.VLB", "KVDProj.STR"})
        EXPECT_TRUE(inside.contains(QString::fromLatin1(name), Qt::CaseInsensitive)) << name;
}

TEST_F(NewProjectSessionTest, AConvertedDataFileIsPackedOpenedLoggedAndSavedWithItsSource) {
    const QString csv = writeFile("in/survey.csv", "NAME,AGE\r\nAnn,30\r\nBob,41\r\n");
    const QString project = path("in/survey.hprj");
    // Conversion only makes the table; FinishNewProject then packs, opens, logs and saves it, so
    // it depends on the first step.
    ASSERT_TRUE(NewFrm::ConvertDataFile(csv, project, NewFrm::ImportFilter(3)));
    ASSERT_TRUE(NewFrm::FinishNewProject(csv, project));
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(KMisc::ProjectFile, project);
    EXPECT_EQ(host.table.RecordCount(), 2);
    int pim = 0;
    // Counts the entries that carry the source path and the right category, so other log entries
    // do no harm but a second import entry does.
    for (const auto& e : dm.log) pim += e.code == "PIM" && e.options == csv && e.category == 2;
    EXPECT_EQ(pim, 1);
    EXPECT_FALSE(session.isModified());

    // The [MONITOR] keys went into the package with the save that followed the open.
    members(project);
    // From here on the options are read from the unpacked copy, which proves that they reached the
    // package and not just the working folder.
    KMisc::LpjFile = path("check/KVDProj.LPJ");
    EXPECT_EQ(KMisc::GetLpjOption("MONITOR", "Monitor file", ""), csv);
    // Each field is followed by a tab, the last one too (a reader of the file trims it).
    const QByteArray lpj = readFile(path("check/KVDProj.LPJ"));
    EXPECT_TRUE(lpj.contains("Fields=NAME\tAGE\t\r\n")) << lpj.toStdString();
    EXPECT_TRUE(KMisc::GetLpjOption("MONITOR", "Source", "")
                    .endsWith('\t' + QString::number(QFileInfo(csv).size())));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "SUP Modified", ""), QStringLiteral("F"));
}

}  // namespace

}  // namespace new_project_session_test
