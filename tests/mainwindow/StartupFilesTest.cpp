/*
 * Exercises what happens to files when the program starts: filling the projects folder from a zip
 * archive, clearing working files and claiming the single running instance. The fixture points the
 * KMisc paths at subfolders of the test folder and puts a small archive in place; the tests then
 * plant files, make a call and check what exists. KMisc::AlreadyRunning links the last two parts,
 * since StartAsOnlyInstance sets it and DeleteRunWorkFiles obeys it.
 */
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/ScriptedUi.h"
#include "core/SettingsTest.h"
#include "core/ZipMaker.h"
#include "mainwindow/MainState.h"
#include "mainwindow/StartupFiles.h"
#include "platform/ipc/OneInstance.h"

namespace startup_files_test {

using namespace MainUnit;

namespace {

class StartupFiles : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // These paths need their trailing slash, because file names are appended by plain
        // concatenation.
        KMisc::ProgramPath = path("program/");
        KMisc::IniPath = path("settings/");
        KMisc::Datapath = path("projects/");
        KMisc::TempPath = path("work/");
        for (const QString& folder : {KMisc::ProgramPath + "Resources", KMisc::IniPath, KMisc::Datapath, KMisc::TempPath})
            QDir().mkpath(folder);
        // One entry at the top and one under Models/ let a test tell a full seeding from a renewal
        // of the models.
        ASSERT_TRUE(MakeZip(KMisc::ProgramPath + "Resources/KVD Data.ZIP",
                            {{"Sample.hprj", "PK"}, {"Models/63 languages.lclas", "m"}}));
    }
};

TEST_F(StartupFiles, FirstRunFillsTheProjectsFolder) {
    writeFile("program/Lexmetra.ini", "[x]\n");
    SeedProjectsFolder(true);
    EXPECT_TRUE(QFileInfo::exists(path("projects/Sample.hprj")));
    EXPECT_TRUE(QFileInfo::exists(path("projects/Models/63 languages.lclas")));
    EXPECT_TRUE(QFileInfo::exists(path("settings/Lexmetra.ini")));
    EXPECT_EQ(KMisc::ModelsPath, path("projects/Models/"));
}

TEST_F(StartupFiles, AnEntryOutsideTheProjectsFolderIsNeverWritten) {
    // The good entry comes first, so it is already extracted when the second one throws;
    // "../escape.txt" would land one level above projects/.
    ASSERT_TRUE(MakeZip(KMisc::ProgramPath + "Resources/KVD Data.ZIP", {{"Sample.hprj", "PK"}, {"../escape.txt", "x"}}));
    EXPECT_ANY_THROW(SeedProjectsFolder(true));
    EXPECT_TRUE(QFileInfo::exists(path("projects/Sample.hprj")));
    EXPECT_FALSE(QFileInfo::exists(path("escape.txt")));
}

TEST_F(StartupFiles, LaterRunsOnlyRenewTheLanguageModels) {
    writeFile("korvadel.ini", "[OPTIONS]\n");
    // The archive has no 37-language model, so this file must be deleted, not overwritten.
    writeFile("projects/Models/37 languages.lclas", "old");
    SeedProjectsFolder(false);
    EXPECT_FALSE(QFileInfo::exists(path("projects/Sample.hprj")));
    EXPECT_TRUE(QFileInfo::exists(path("projects/Models/63 languages.lclas")));
    EXPECT_FALSE(QFileInfo::exists(path("projects/Models/37 languages.lclas")));
}

TEST_F(StartupFiles, RunWorkFilesGoUnlessAnotherInstanceOwnsThem) {
    writeFile("work/Crosstab.1", "x");
    writeFile("work/hits.pos", "x");
    writeFile("work/KVDProj.DBF", "keep");
    KMisc::AlreadyRunning = true;
    DeleteRunWorkFiles();
    EXPECT_TRUE(QFileInfo::exists(path("work/Crosstab.1")));
    KMisc::AlreadyRunning = false;
    DeleteRunWorkFiles();
    EXPECT_FALSE(QFileInfo::exists(path("work/Crosstab.1")));
    EXPECT_FALSE(QFileInfo::exists(path("work/hits.pos")));
    EXPECT_TRUE(QFileInfo::exists(path("work/KVDProj.DBF")));

    // The folder is taken from the project's path and keeps its slash; neither needs to exist.
    SetFolders(path("elsewhere/Study.hprj"));
    EXPECT_EQ(KMisc::Datapath, path("elsewhere/"));
}

TEST_F(StartupFiles, ASecondStartSaysSoAndLeavesTheFirstOnesFilesAlone) {
    ScriptedUi ui;
    writeFile("work/KVDProj.DBF", "the first instance's case table");
    kv::ipc::TOneInstance first(QStringLiteral("Korvadel5"), path("run"));
    ASSERT_TRUE(StartAsOnlyInstance(first));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(KMisc::AlreadyRunning);

    // Same name and folder as the first, which is still in scope, so this start is refused.
    kv::ipc::TOneInstance second(QStringLiteral("Korvadel5"), path("run"));
    EXPECT_FALSE(StartAsOnlyInstance(second));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Korvadel already running!"));
    EXPECT_TRUE(KMisc::AlreadyRunning);
    // Everything that would remove working files does nothing now.
    EXPECT_FALSE(KMisc::DeleteKVDProjFiles(false));
    // The callback answers true, so None cannot come from a declined offer.
    EXPECT_EQ(KMisc::OfferLeftoverRecovery([](const QString&) { return true; }), KMisc::LeftoverOutcome::None);
    DeleteRunWorkFiles();
    EXPECT_TRUE(QFileInfo::exists(path("work/KVDProj.DBF")));
    EXPECT_TRUE(ui.messages.size() == 1u);
}

}  // namespace

}  // namespace startup_files_test
