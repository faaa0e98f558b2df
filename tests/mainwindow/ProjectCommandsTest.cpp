/*
 * Drives project sessions through opening, saving, creating, backing up and restoring, using small
 * zip packages in a per-test folder. ScriptedUi stands in for the user: a test queues answers in
 * it and reads back the messages and progress windows it recorded. The session keeps paths and
 * flags in KMisc globals, so these are reset before and after each session test. The tests at the
 * end of the list work on a case table held by a host, where they renew the record keys and change
 * how text fields are stored.
 */
#include "mainwindow/ProjectConversion.h"
#include "mainwindow/ProjectFiles.h"
#include "mainwindow/SessionOptions.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include "core/CaseTableHost.h"
#include "core/DataModuleLink.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ProjectPackage.h"
#include "core/ScriptedUi.h"
#include "core/SettingsTest.h"
#include "core/VariableFixture.h"
#include "core/ZipMaker.h"
#include "mainwindow/MainState.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

namespace project_commands_test {

using namespace MainUnit;

namespace {

class ProjectCommandsTest : public SettingsTest {
protected:
    // The base SetUp comes first because the lines after it call path() and set global state.
    // ResetMainState clears what an earlier test may have left before the folders are assigned.
    void SetUp() override {
        SettingsTest::SetUp();
        ResetMainState();
        QDir().mkpath(path("work"));
        QDir().mkpath(path("projects"));
        // Both folder names keep their trailing slash because file names are appended directly, as
        // in TempPath2 + "KVDProj.DBF". Only work/ has been created at this point, not
        // work/KVD_Temp/.
        KMisc::TempPath = path("work/");
        KMisc::TempPath2 = path("work/KVD_Temp/");
        session.inUseWaitsMs = {10};
    }
    // The session is closed while the KMisc globals still describe its project. Resetting them
    // first would leave the close without the paths it was opened with.
    void TearDown() override {
        session.closeTheFile();
        ResetMainState();
        SettingsTest::TearDown();
    }
    // The name also decides the extension, which is how the legacy test gets a .hpj with the same
    // three entries. The check is an EXPECT because ASSERT macros need a function returning void.
    QString studyPackage(const QString& name = QStringLiteral("Study.hprj")) {
        const QString package = path("projects/" + name);
        // The table and support entries are plain words, not real databases, so tests built on
        // this package can check packing and session state but cannot read cases from it.
        EXPECT_TRUE(MakeZip(package, {{"KVDProj.DBF", "table"},
                                      {"KVDProj.SUP", "support"},
                                      {"KVDProj.LPJ", "[OPTIONS]\r\nDescription=Case #{CASENUM}\r\n"}}));
        return package;
    }
    // Gives the entry names in archive order, so callers can compare order as well as content. An
    // archive that cannot be opened gives an empty list, which makes the caller's comparison fail
    // instead of crashing the run.
    static QStringList entryNames(const QString& archive) {
        QStringList names;
        int error = 0;
        zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
        if (!zip) return names;
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
            names << QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
        // zip_discard closes the archive without writing anything back, which is all a read-only
        // look needs.
        zip_discard(zip);
        return names;
    }
    int logged(const char* code) const {
        int n = 0;
        // Each comparison counts as 0 or 1, so the sum is the number of log entries with this
        // code.
        for (const auto& e : dm.log) n += e.code == QLatin1String(code);
        return n;
    }

    ScriptedUi ui;
    // Members are built in the order written and destroyed in reverse, so dm has to stand before
    // the session that is constructed with it.
    DataModuleLinkStandIn dm;
    ProjectSession session{dm};
};

TEST_F(ProjectCommandsTest, SessionOptionsReadBackAsWrittenAndDefaultWhenMissing) {
    KMisc::LpjFile = path("work/KVDProj.lpj");
    // A fixed time instead of the clock lets the default of lastBackup and the running days be
    // compared exactly.
    const QDateTime now(QDate(2024, 3, 5), QTime(10, 0));
    // Nothing has been written to this path yet, so each value read here is a default.
    SessionOptions defaults = ReadSessionOptions(now);
    EXPECT_EQ(defaults.casePanel, 33);
    EXPECT_EQ(defaults.variablePanel, 33);
    EXPECT_TRUE(defaults.codeSearch);
    EXPECT_EQ(defaults.description, "CASE #{CASENUM}");
    EXPECT_EQ(defaults.overviewSorting, 1);
    EXPECT_EQ(defaults.clocks.lastBackup, now);
    EXPECT_EQ(defaults.clocks.runningDays, 0);
    EXPECT_TRUE(defaults.clocks.fileOpen);

    SessionOptions o = defaults;
    o.casePanel = 40;
    o.codeSearch = false;
    // The dash and the accented letter would expose a loss of encoding on the way to the file and
    // back.
    o.description = "Case {NAME} — é";
    o.caseTree = true;
    // The blank inside "beta gamma" checks that items are not split at spaces.
    o.searchItems = {"alpha", "beta gamma"};
    o.lastRecord = 7;
    o.lastDoc = "INTERVIEW";
    o.autoconsolidate = true;
    o.overviewSorting = 4;
    o.overviewStacked = true;
    o.clocks.editActions = 12;
    o.clocks.lastBackup = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
    // Half a day is already on record and the session started six hours ago, so saving must give
    // 0.5 + 6/24 = 0.75. Moving firstLoadTime up to now is what keeps the second save from adding
    // the six hours again.
    o.clocks.runningDays = 0.5;
    o.clocks.firstLoadTime = now.addSecs(-6 * 3600);  // six hours of this session not yet counted
    KMisc::ProjectModified = false;
    SaveLastLPJOptions(o, now);
    EXPECT_FALSE(KMisc::ProjectModified);  // writing the options is no change of the project
    EXPECT_DOUBLE_EQ(o.clocks.runningDays, 0.75);
    EXPECT_EQ(o.clocks.firstLoadTime, now);
    // Saved twice in a row, the same hours count once.
    SaveLastLPJOptions(o, now);
    EXPECT_DOUBLE_EQ(o.clocks.runningDays, 0.75);

    const SessionOptions back = ReadSessionOptions(now);
    EXPECT_EQ(back.casePanel, 40);
    EXPECT_FALSE(back.codeSearch);
    EXPECT_EQ(back.description, o.description);
    EXPECT_TRUE(back.caseTree);  // written "Case Tree", read "Case tree"
    EXPECT_EQ(back.searchItems, o.searchItems);
    EXPECT_EQ(back.lastRecord, 7);
    EXPECT_EQ(back.lastDoc, "INTERVIEW");
    EXPECT_TRUE(back.autoconsolidate);
    EXPECT_EQ(back.overviewSorting, 4);
    EXPECT_TRUE(back.overviewStacked);
    EXPECT_EQ(back.clocks.editActions, 12);
    EXPECT_EQ(back.clocks.lastBackup, o.clocks.lastBackup);
    EXPECT_DOUBLE_EQ(back.clocks.runningDays, 0.75);

    KMisc::SetLpjOption("FILTER", "Expression", "( ??? )");
    KMisc::SetLpjOption("FILTER", "Condition", "AGE > 3");
    const SessionOptions cleared = ReadSessionOptions(now);
    EXPECT_TRUE(cleared.filterExpression.isEmpty());
    EXPECT_TRUE(cleared.filterCondition.isEmpty());
}

TEST_F(ProjectCommandsTest, OpeningAndSavingShowTheirProgress) {
    // The package is tiny and opens at once, so the interval is set to 0 for the captions to be
    // recorded however fast the work runs.
    session.gaugeIntervalMs = 0;
    ASSERT_TRUE(session.openTheFile(studyPackage()));
    // Collects the captions of visible progress records, each one once. It captures by reference,
    // so after the list is cleared below it reports only on the save.
    auto captions = [&] {
        QStringList c;
        for (const auto& g : ui.gauges)
            if (g.visible) c << g.message;
        c.removeDuplicates();
        return c;
    };
    EXPECT_TRUE(captions().contains("Opening data file")) << captions().join('|').toStdString();
    EXPECT_FALSE(ui.gauges.back().visible);  // closed at the end
    // Without this, the captions and the last record could still come from the open and prove
    // nothing about the save.
    ui.gauges.clear();
    session.saveAllFiles = true;
    ASSERT_TRUE(session.saveProject());
    EXPECT_TRUE(captions().contains("Saving Study.hprj")) << captions().join('|').toStdString();
    EXPECT_FALSE(ui.gauges.back().visible);
    for (const auto& g : ui.gauges) EXPECT_FALSE(g.showStop);
}

TEST_F(ProjectCommandsTest, ALegacyPackageOffersItsUpgradeOnEveryOpen) {
    const QString old = studyPackage("Old.hpj");
    // No answer is queued, so the question counts as refused. The open still succeeds, the project
    // stays in its old format and no .hprj appears.
    ASSERT_TRUE(session.openTheFile(old));  // declined
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.startsWith("This .HPJ file format does not fully support new features"));
    EXPECT_TRUE(ui.messages[0].message.endsWith("Do you want to convert this file to the new .HPRJ format?"));
    EXPECT_TRUE(KMisc::LegacyAnsiProject);
    EXPECT_FALSE(QFileInfo::exists(path("projects/Old.hprj")));

    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(session.openTheFile(old));
    // One more message than before: the question returned for the same file, and the accepted
    // upgrade added no message of its own.
    EXPECT_EQ(ui.messages.size(), 2u);
    const QString upgraded = path("projects/Old.hprj");
    ASSERT_TRUE(QFileInfo::exists(upgraded));
    // After the upgrade the session works on the new file. Its path, its extension and the type
    // used for text fields all have to change together, or a later save would go to the old
    // format.
    EXPECT_EQ(KMisc::ProjectFile, upgraded);
    EXPECT_EQ(session.packageExt(), ".hprj");
    EXPECT_FALSE(KMisc::LegacyAnsiProject);
    EXPECT_EQ(KMisc::StringFieldType, "NVARCHAR");
    EXPECT_TRUE(entryNames(upgraded).contains("KVDProj.DBF"));
    EXPECT_TRUE(entryNames(upgraded).contains("KVDProj.LPJ"));
    EXPECT_TRUE(QFileInfo::exists(old));  // the original stays
}

TEST_F(ProjectCommandsTest, ADialogClosedWithoutANewProjectLeavesTheOpenOneAsItWas) {
    ASSERT_TRUE(session.openTheFile(studyPackage()));
    KMisc::ProjectModified = true;
    const bool allBefore = session.saveAllFiles;
    // The callable takes the place of the dialog. This one only looks, so it also shows that
    // newProject does not close the open project before the dialog runs.
    ASSERT_TRUE(session.newProject([&] { EXPECT_TRUE(session.isOpen()); }));
    EXPECT_TRUE(session.isOpen());
    EXPECT_TRUE(session.isModified());
    // Compared with the earlier value because the flag can be true while a dialog is creating a
    // project, as the next test checks. Leaving the dialog without a new project has to put it
    // back.
    EXPECT_EQ(session.saveAllFiles, allBefore);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ProjectCommandsTest, NewProjectLeavesTheNewOneUnmodified) {
    ASSERT_TRUE(session.openTheFile(studyPackage()));
    KMisc::ProjectModified = true;
    bool shown = false;
    // A failing ASSERT inside the lambda leaves only the lambda, and the checks after newProject
    // still run. Setting shown first separates a dialog that failed halfway from one that was
    // never called.
    ASSERT_TRUE(session.newProject([&] {
        shown = true;
        // The dialog's ways close the open project before they make a new one.
        ASSERT_TRUE(session.closeTheFile());
        EXPECT_TRUE(session.saveAllFiles);
        // The dialog builds a project from a folder and opens it.
        QDir().mkpath(path("made"));
        QFile(path("made/KVDProj.DBF")).open(QIODevice::WriteOnly);
        QFile lpj(path("made/KVDProj.LPJ"));
        lpj.open(QIODevice::WriteOnly);
        lpj.write("[OPTIONS]\r\n");
        lpj.close();
        // The package must exist before it can be opened: the folder is packed first, then the
        // result is opened like any other project.
        ASSERT_TRUE(session.saveNewKDPFile(path("made/"), path("projects/New.hprj")));
        ASSERT_TRUE(session.openTheFile(path("projects/New.hprj")));
        // Marked as modified on purpose, so the unmodified state expected below must come from
        // newProject and not from the fresh open.
        KMisc::ProjectModified = true;
    }));
    EXPECT_TRUE(shown);
    // The first message is the question raised by closing Study.hprj, which had been marked as
    // modified.
    EXPECT_TRUE(ui.messages.front().message.startsWith("Do you want to save changes to Study.hprj"));
    EXPECT_EQ(KMisc::ProjectFile, path("projects/New.hprj"));
    EXPECT_FALSE(session.isModified());
    // The default is an empty text, so a missing entry would fail here too. The flag has to be
    // written out as "F".
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "SUP Modified", ""), "F");
}

TEST_F(ProjectCommandsTest, ANewPackageTakesTheFolderAndKeepsThePreviousOneAsBackup) {
    QDir().mkpath(path("made"));
    // The names mix upper and lower case and include one file that is no part of a project. The
    // package must hold four entries with upper-case extensions in a fixed order, without
    // other.txt.
    for (const char* name : {"KVDProj.dbf", "KVDProj.FPT", "KVDProj.lpj", "KVDProj.vlb", "other.txt"})
        writeFile(QStringLiteral("made/") + name, name);
    // The target has no extension here, and ".hprj" is added to it.
    ASSERT_TRUE(session.saveNewKDPFile(path("made/"), path("projects/Made")));
    const QString package = path("projects/Made.hprj");
    EXPECT_EQ(entryNames(package), QStringList({"KVDProj.FPT", "KVDProj.DBF", "KVDProj.VLB", "KVDProj.LPJ"}));
    writeFile("made/KVDProj.lpj", "changed");
    // The second run meets its own earlier result. That package is kept as Made.hprj.bak, with its
    // four entries, while the new one takes its name.
    ASSERT_TRUE(session.saveNewKDPFile(path("made/"), package));
    EXPECT_TRUE(QFileInfo::exists(package + ".bak"));
    EXPECT_EQ(entryNames(package + ".bak").size(), 4);
}

TEST_F(ProjectCommandsTest, BackupNamesAndFolders) {
    const QString package = studyPackage();
    ASSERT_TRUE(session.openTheFile(package));
    const QDate march5(2024, 3, 5);
    // The archive name contains a month name, so the default locale is fixed to get "March 05,
    // 2024" on any machine. It is global to the process and is set back at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // From the scheduled check: no dialog, the date, beside the project without a backup folder.
    ASSERT_TRUE(session.backupCommand(false, false, march5));
    EXPECT_TRUE(session.backupDone);
    const QString dated = path("projects/Study (March 05, 2024).ZIP");
    ASSERT_TRUE(QFileInfo::exists(dated));
    // The backup contains the package itself as a single entry, not the files inside it.
    EXPECT_EQ(entryNames(dated), QStringList{"Study.hprj"});
    EXPECT_EQ(logged("PBK"), 1);

    // From the menu with the date setting off: the dialog proposes "Study.ZIP" in the backup folder.
    QDir().mkpath(path("backups"));
    session.backupSettings.folder = path("backups");
    QString proposed, title;
    // Records what the dialog would propose and then cancels. The folder arrives with its
    // separator, since folder + name gives backups/Study.ZIP although the setting has no slash at
    // its end.
    session.choosers.backupArchive = [&](const QString& t, const QString& folder, const QString& name) {
        title = t;
        proposed = folder + name;
        return QString();  // cancelled
    };
    EXPECT_FALSE(session.backupCommand(true, false, march5));
    // The earlier backup had set this to true, so a cancelled one must reset it. The log count
    // also stays at 1, because only a finished backup is logged.
    EXPECT_FALSE(session.backupDone);
    EXPECT_EQ(title, "Create...");
    EXPECT_EQ(proposed, path("backups/Study.ZIP"));
    EXPECT_EQ(logged("PBK"), 1);

    session.choosers.backupArchive = [&](const QString&, const QString& folder, const QString&) {
        return folder + "mine.zip";
    };
    ASSERT_TRUE(session.backupCommand(true, false, march5));
    // The dialog answered "mine.zip" and the file is looked for as "mine.ZIP": the extension is
    // brought to upper case. A file system that ignores case cannot show the difference.
    EXPECT_TRUE(QFileInfo::exists(path("backups/mine.ZIP")));
    QLocale::setDefault(QLocale::system());
}

TEST_F(ProjectCommandsTest, TheScheduledBackupIsOfferedOnlyWhenDue) {
    session.backupSettings.prompt = true;
    session.backupSettings.n = 4;
    session.backupSettings.unit = BackupUnit::Hours;
    session.backupSettings.folder = path("projects");
    int offers = 0;
    // Captured by reference, so changing it later changes the dialog's next answer: -1 is no
    // confirmation, 0 makes the backup, 2 postpones it.
    int action = -1;
    session.choosers.scheduledBackupAction = [&] {
        ++offers;
        return action;
    };
    const QDateTime now = QDateTime::currentDateTime();
    // Opens the project afresh, which also allows a new offer, and then sets the clocks. They must
    // come after the open so that the options it loads do not replace them. Four hours of work and
    // a backup a day old meet the time limit in each case, which leaves the number of edits to
    // decide.
    auto openFor = [&](int actions) {
        ASSERT_TRUE(session.openTheFile(studyPackage()));
        session.options.clocks.firstLoadTime = now.addSecs(-4 * 3600);
        session.options.clocks.lastBackup = now.addDays(-1);
        session.options.clocks.editActions = actions;
    };

    // Four edits are too few although the time has passed; the fifth, in the next case, brings the
    // offer.
    openFor(4);
    session.checkTimedBackup(now);
    EXPECT_EQ(offers, 0);

    openFor(5);
    session.checkTimedBackup(now);
    EXPECT_EQ(offers, 1);  // not confirmed: nothing written
    EXPECT_TRUE(QDir(path("projects")).entryList({"*.ZIP"}).isEmpty());
    session.checkTimedBackup(now);
    EXPECT_EQ(offers, 1);  // once per open

    action = 0;
    openFor(5);
    session.checkTimedBackup(now);
    EXPECT_EQ(offers, 2);
    EXPECT_EQ(QDir(path("projects")).entryList({"*.ZIP"}).size(), 1);
    EXPECT_EQ(session.options.clocks.editActions, 0);
    // In days, 0.001 is about 86 seconds. The four hours are gone from the count, while the time
    // the test itself takes is tolerated.
    EXPECT_LT(session.options.clocks.runningDays, 0.001);  // only the moments since the backup

    // Postponing restarts the clocks and keeps them in the package.
    action = 2;
    openFor(9);
    session.checkTimedBackup(now);
    EXPECT_EQ(session.options.clocks.editActions, 0);
    session.closeTheFile();
    // The value is read from a new extraction of the closed package, not from the session's
    // memory. The default of -1 tells a missing entry from a stored 0.
    ProjectPackage::Extract(path("projects/Study.hprj"), path("check/"), {});
    KMisc::LpjFile = path("check/KVDProj.LPJ");
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Edit actions", -1), 0);
    // The path is global and points at the extracted copy, so it is cleared before the teardown
    // closes the session.
    KMisc::LpjFile.clear();
}

TEST_F(ProjectCommandsTest, TheRestoreCommandAsksForTheArchiveAndTheFolder) {
    const QString package = studyPackage();
    ASSERT_TRUE(CreateBackup(package, path("projects/Study.ZIP")));
    QDir().mkpath(path("restored"));
    QStringList asked;
    session.choosers.restoreArchive = [&](const QString& title, const QString& folder) {
        asked << title << folder;
        return path("projects/Study.ZIP");
    };
    session.choosers.restoreFolder = [&](const QString& title, const QString& folder) {
        asked << title << folder;
        return path("restored");
    };
    ASSERT_TRUE(session.restoreCommand());
    // Checks the order of the questions and their starting points: first the archive, from the
    // data folder, then the target, from the folder that holds the chosen archive.
    EXPECT_EQ(asked, QStringList({"Restore...", KMisc::Datapath, "Extract ZIP file into which folder", path("projects")}));
    EXPECT_TRUE(QFileInfo::exists(path("restored/Study.hprj")));
    EXPECT_FALSE(session.isOpen());  // the folder did not hold that project: only unpacked

    // The archive is still chosen as before; cancelling the second question alone is enough to
    // stop the command.
    session.choosers.restoreFolder = [](const QString&, const QString&) { return QString(); };
    EXPECT_FALSE(session.restoreCommand());
}

TEST_F(ProjectCommandsTest, AnotherProjectIsExtractedIntoTheSecondFolderAndDeletedAgain) {
    session.gaugeIntervalMs = 0;
    const QString other = path("projects/Other.hprj");
    // One entry has a folder in its name. It must leave nothing behind in the second folder, while
    // the two project files are extracted under the names they have in the package.
    ASSERT_TRUE(MakeZip(other, {{"KVDProj.DBF", "table"}, {"KVDProj.lpj", "[OPTIONS]"}, {"notes/evil.txt", "x"}}));
    ASSERT_TRUE(ExtractKDPTemp(other, 0));
    EXPECT_EQ(readFile(KMisc::TempPath2 + "KVDProj.DBF"), "table");
    EXPECT_TRUE(QFileInfo::exists(KMisc::TempPath2 + "KVDProj.lpj"));
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath2 + "notes"));
    bool shown = false;
    for (const auto& g : ui.gauges) shown = shown || g.message == "Opening Other.hprj";
    EXPECT_TRUE(shown);
    DeleteKDPTemp();
    EXPECT_TRUE(QDir(KMisc::TempPath2).entryList(QDir::Files).isEmpty());

    EXPECT_FALSE(ExtractKDPTemp(writeFile("projects/Broken.hprj", "not a package")));
    // A count of one covers both calls: the broken package gives one message, and the good one
    // before it gave none.
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(ProjectCommandsTest, AProjectDescriptionIsShownAtOpenWhenAsked) {
    const QString package = path("projects/Noted.hprj");
    // The three escaped bytes are the UTF-8 form of the dagger sign, which stands for a line break
    // in the stored description. It is shown as a carriage return and line feed.
    ASSERT_TRUE(MakeZip(package, {{"KVDProj.DBF", "table"},
                                  {"KVDProj.LPJ", "[OPTIONS]\r\nShow description=1\r\nFile desc=First line\xE2\x80\xA0Second line\r\n"}}));
    ASSERT_TRUE(session.openTheFile(package));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, "First line\r\nSecond line");
}

class StringStorageTest : public kvtest::VariableTest {
protected:
    // Converting a table to eight-bit text sets this global flag, and a test may end with it still
    // set, as the one on the empty table does. The next test would then start in legacy mode.
    void TearDown() override {
        KMisc::LegacyAnsiProject = false;
        VariableTest::TearDown();
    }
};

TEST_F(StringStorageTest, UpgradingGivesEveryCaseANewKey) {
    // Ann and Bob share a key, so the upgrade must also separate duplicates. The field is 12 wide
    // for keys of 10 characters, which is why they are trimmed before they are measured.
    makeTable("R3C_N0,CHAR,12;NAME,NVARCHAR,20", {{"AAAAAAAAAA", "Ann"}, {"AAAAAAAAAA", "Bob"}, {"CCCCCCCCCC", "Cid"}});
    // With this filter only Bob is visible. The upgrade has to reach all three cases anyway and
    // then put the filter back.
    host.table.SetFilter("NAME = 'Bob'");
    host.table.SetFiltered(true);
    EXPECT_FALSE(UpgradeProject());  // declined
    // The filter is lifted only to read Ann's row, then set again so that the accepted upgrade
    // starts with it on.
    host.table.SetFiltered(false);
    EXPECT_EQ(rows()[0].at("R3C_N0").toString(), "AAAAAAAAAA");
    host.table.SetFiltered(true);

    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(UpgradeProject());
    EXPECT_EQ(ui.messages.back().message, "Updating");
    EXPECT_TRUE(host.table.Filtered());  // the filter is back
    host.table.SetFiltered(false);
    QSet<QString> keys;
    for (const kvtest::Row& r : rows()) {
        const QString key = r.at("R3C_N0").toString().trimmed();
        EXPECT_EQ(key.size(), 10);
        EXPECT_NE(key, "AAAAAAAAAA");
        keys.insert(key);
    }
    // A set drops equal keys, so three left means that the three cases have three different keys.
    EXPECT_EQ(keys.size(), 3);
    // Each disabling of the host must be matched by an enabling, or it would stay frozen after the
    // upgrade.
    EXPECT_EQ(host.enables, host.disables);
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(StringStorageTest, UpgradingAnEmptyTableAddsNoCase) {
    makeTable("R3C_N0,CHAR,12;NAME,NVARCHAR,20");
    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(UpgradeProject());
    // The loop over the cases has nothing to visit, and it must not append a record in order to
    // store a key.
    EXPECT_EQ(host.table.RecordCount(), 0);
}

TEST_F(StringStorageTest, ConvertsUnicodeFieldsToEightBitAndBack) {
    // The check mark does not exist in the eight-bit code page while the accented letter does, so
    // one row shows both a loss and a safe passage. The second row brings empty fields.
    makeTable("R3C_N0,CHAR,12;NAME,NVARCHAR,20;CODE,CHAR,5;NOTE,MEMO,10;AGE,INTEGER,4",
              {{"AAAAAAAAAA", QString::fromUtf8("Zoë \u2713"), "x", QString::fromUtf8("a\u2713b"), 4},
               {"BBBBBBBBBB", "Ann", QVariant(), QVariant(), 5}});
    // Looks the field up again on each call, because the table is closed and opened between the
    // checks.
    auto kind = [&](const QString& name) { return host.table.FieldByName(name)->DataType(); };
    ConvertDBFFormat(host.table, true);
    // The conversion leaves the table closed, so each round opens it again before looking at
    // fields or rows.
    EXPECT_FALSE(host.table.Active());
    EXPECT_TRUE(KMisc::LegacyAnsiProject);
    host.table.Open();
    EXPECT_EQ(kind("NAME"), ftString);
    EXPECT_EQ(host.table.FieldByName("NAME")->Size(), 20);
    EXPECT_EQ(kind("NOTE"), ftMemo);
    const auto after = rows();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].at("NAME").toString(), QString::fromUtf8("Zoë ?"));
    EXPECT_EQ(after[0].at("NOTE").toString(), "a?b");
    EXPECT_EQ(after[0].at("R3C_N0").toString(), "AAAAAAAAAA");
    EXPECT_EQ(after[1].at("AGE").toInt(), 5);

    ConvertDBFFormat(host.table, false);
    EXPECT_FALSE(KMisc::LegacyAnsiProject);
    host.table.Open();
    EXPECT_EQ(kind("NAME"), ftWideString);
    // CODE began as an eight-bit field and is Unicode now: the way back converts the text fields
    // in general and does not restore the original mix. The record key is the exception.
    EXPECT_EQ(kind("CODE"), ftWideString);
    EXPECT_EQ(kind("R3C_N0"), ftString);  // the record key keeps its kind
    EXPECT_EQ(kind("NOTE"), ftMemo);
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].at("CODE").toString(), "x");
}

TEST_F(StringStorageTest, AnEmptyTableStaysEmpty) {
    makeTable("R3C_N0,CHAR,12;NAME,NVARCHAR,20");
    ConvertDBFFormat(host.table, true);
    host.table.Open();
    EXPECT_EQ(host.table.RecordCount(), 0);
}

}  // namespace

}  // namespace project_commands_test
