#include "mainwindow/ProjectFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include "core/DataModuleLink.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscVariables.h"
#include "core/ProjectPackage.h"
#include "core/ScriptedUi.h"
#include "core/SettingsTest.h"
#include "core/VariableFixture.h"
#include "core/ZipMaker.h"
#include "mainwindow/MainState.h"
#include "platform/runtime/FileHandle.h"
#include "support/Unprivileged.h"

namespace project_files_test {

using namespace MainUnit;

namespace {

// Gives each test its own working and project folders, a session with short waits, and helpers
// that look at messages, log codes and package contents.
class ProjectFilesTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        ResetMainState();
        QDir().mkpath(path("work"));
        QDir().mkpath(path("projects"));
        // The trailing slash matters, because tests append member names directly to TempPath.
        KMisc::TempPath = path("work/");
        KMisc::TempPath2 = path("work/KVD_Temp/");
        // A package in use is tried again after each of these waits, so a refusal costs about 20 +
        // 30 = 50 ms here.
        session.inUseWaitsMs = {20, 30};
    }
    void TearDown() override {
        ResetMainState();
        SettingsTest::TearDown();
    }

    // A package of the given members made as a save makes it.
    QString makePackage(const QString& name, const std::vector<std::pair<QByteArray, QByteArray>>& members) {
        // The check is EXPECT rather than ASSERT because a fatal assertion returns without a value
        // and cannot be used in a function that returns a QString.
        const QString package = path("projects/" + name);
        EXPECT_TRUE(MakeZip(package, members));
        return package;
    }
    // Six members with known contents. The STR and VLB texts end in a line break, which later
    // checks on stored text and same-length edits depend on, and the 4096 equal bytes of the FPT
    // show whether a larger member survives whole.
    QString studyPackage() {
        return makePackage("Study.hprj", {{"KVDProj.DBF", "table"},
                                          {"KVDProj.FPT", QByteArray(4096, 'm')},
                                          {"KVDProj.SUP", "support"},
                                          {"KVDProj.LPJ", "[OPTIONS]\r\nDescription=Case #{CASENUM}\r\n"},
                                          {"KVDProj.STR", "structure\r\nline 2\r\n"},
                                          {"KVDProj.VLB", "labels\r\nline 2\r\n"}});
    }
    // Matches part of a message, anywhere in the list gathered so far. A test that needs to know
    // which step caused a message must clear ui.messages first.
    bool asked(const QString& text) const {
        for (const auto& m : ui.messages)
            if (m.message.contains(text)) return true;
        return false;
    }
    // Each comparison adds 0 or 1, so the sum is the number of log entries with exactly this code.
    int logged(const char* code) const {
        int n = 0;
        for (const auto& e : dm.log) n += e.code == QLatin1String(code);
        return n;
    }
    // Reads a package independently of the session's own code. An archive that cannot be opened
    // gives an empty map, so a following at() throws and the test fails instead of passing on
    // missing data.
    static std::map<QString, QByteArray> entries(const QString& package) {
        std::map<QString, QByteArray> out;
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(package).constData(), ZIP_RDONLY, &error);
        if (!archive) return out;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            zip_stat_t st;
            zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
            zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
            // st.size is the unpacked size, so one buffer of that length takes the whole member in
            // a single read.
            QByteArray data(static_cast<qsizetype>(st.size), '\0');
            zip_fread(file, data.data(), st.size);
            zip_fclose(file);
            out[QString::fromUtf8(st.name)] = data;
        }
        // Discarding closes the archive without writing anything back, so looking at a package
        // cannot change it.
        zip_discard(archive);
        return out;
    }

    ScriptedUi ui;
    // The session is built on this object and sees later changes to it, such as a new dm.misc
    // entry, so it has to be declared before the session and outlive it.
    DataModuleLinkStandIn dm;
    ProjectSession session{dm};
};

TEST_F(ProjectFilesTest, OpensAPackageIntoTheWorkingFolder) {
    const QString package = studyPackage();
    ASSERT_TRUE(session.openTheFile(package));
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(KMisc::ProjectFile, package);
    EXPECT_EQ(session.packageFile(), package);
    EXPECT_EQ(QFileInfo(KMisc::DbfFile).fileName(), "KVDProj.DBF");
    EXPECT_EQ(readFile(KMisc::TempPath + "KVDProj.FPT"), QByteArray(4096, 'm'));
    EXPECT_TRUE(dm.open);
    EXPECT_EQ(logged("OP"), 1);
    EXPECT_EQ(MyMRU, QStringList{package});
    // The options in the study package name no rights, and the result is a full string of twenty
    // ones.
    EXPECT_EQ(KMisc::UserRights, QString(20, '1'));
    EXPECT_FALSE(session.isModified());
    EXPECT_EQ(KMisc::StringFieldType, "NVARCHAR");
    EXPECT_FALSE(KMisc::LegacyAnsiProject);
    // The default passed is empty, so getting the package path back proves that opening stored it
    // among the project's options.
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Public File Name", ""), package);
    // Another program asking for sole access sees the project in use.
    EXPECT_TRUE(KMisc::FileInUse(package));
}

TEST_F(ProjectFilesTest, PackageMadeByZipOpens) {
    QDir().mkpath(path("loose"));
    writeFile("loose/KVDProj.DBF", "table");
    writeFile("loose/KVDProj.LPJ", "[OPTIONS]\r\n");
    // Uses the external zip program, so that reading is checked against an archive that MakeZip
    // did not produce. The -j switch stores bare file names without folders, which is how the
    // members are looked up.
    QProcess zip;
    zip.setWorkingDirectory(path("loose"));
    zip.start("zip", {"-q", "-j", path("projects/Zipped.hprj"), "KVDProj.DBF", "KVDProj.LPJ"});
    // This also fails when the zip program cannot be started, so its absence shows up here and not
    // as a package that will not open.
    ASSERT_TRUE(zip.waitForFinished(30000));
    ASSERT_EQ(zip.exitCode(), 0);
    ASSERT_TRUE(session.openTheFile(path("projects/Zipped.hprj")));
    EXPECT_EQ(readFile(KMisc::DbfFile), "table");
}

TEST_F(ProjectFilesTest, PackageWithoutCaseTableIsNotOpened) {
    // A valid archive with an options file but no case table: the table is the member an open
    // cannot do without.
    const QString package = makePackage("Empty.hprj", {{"KVDProj.LPJ", "[OPTIONS]\r\n"}});
    EXPECT_FALSE(session.openTheFile(package));
    EXPECT_TRUE(asked("KVDProj.dbf not found!"));
    EXPECT_FALSE(session.isOpen());
    // A refused open must not leave the package's name behind in the global, where other code
    // would take it for the current project.
    EXPECT_TRUE(KMisc::ProjectFile.isEmpty());
}

TEST_F(ProjectFilesTest, LegacyPackageUsesEightBitStrings) {
    // Only the .hpj ending marks this package as the older kind; its one member has the same name
    // as in an .hprj package. It also shows that a package opens with nothing but a case table.
    const QString package = makePackage("Old.hpj", {{"KVDProj.DBF", "table"}});
    ASSERT_TRUE(session.openTheFile(package));
    EXPECT_EQ(KMisc::StringFieldType, "CHAR");
    EXPECT_TRUE(KMisc::LegacyAnsiProject);
}

TEST_F(ProjectFilesTest, ReaderPackageUsesItsOwnOptionsFile) {
    // In an .lpz package the members are called KVDReader instead of KVDProj, and LpjFile has to
    // follow that name.
    const QString package =
        makePackage("Reader.lpz", {{"KVDReader.dbf", "table"}, {"KVDReader.lpj", "[OPTIONS]\r\n"}});
    ASSERT_TRUE(session.openTheFile(package));
    EXPECT_EQ(QFileInfo(KMisc::LpjFile).fileName(), "KVDReader.lpj");
}

TEST_F(ProjectFilesTest, ReopeningTheOpenProjectIsNotInUse) {
    const QString package = studyPackage();
    ASSERT_TRUE(session.openTheFile(package));
    // The first open leaves the package held, so the second must not mistake the session's own
    // hold for another user's. It still counts as a full open, hence two OP entries.
    ASSERT_TRUE(session.openTheFile(package));
    EXPECT_FALSE(asked("currently being used"));
    EXPECT_EQ(logged("OP"), 2);
}

TEST_F(ProjectFilesTest, HeldPackageIsRetriedTwiceThenRefused) {
    const QString package = studyPackage();
    // An exclusive handle in the same process plays the other user. It stays open to the end of
    // the test, so no retry can succeed.
    auto other = kv::rt::TFileHandle::Open(package, kv::rt::faReadWrite, kv::rt::fsExclusive,
                                           kv::rt::TFileCreation::OpenExisting);
    ASSERT_TRUE(other);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(session.openTheFile(package));
    // Both waits, 20 ms and 30 ms, must have passed before the refusal. A session that gave up
    // after the first would return too early.
    EXPECT_GE(timer.elapsed(), 50);
    EXPECT_TRUE(asked("The project is currently being used by another user or application!"));
    EXPECT_FALSE(session.isOpen());
}

TEST_F(ProjectFilesTest, PackageReleasedDuringTheWaitOpens) {
    const QString package = studyPackage();
    // The handle is released after about 100 ms, well inside the first wait of 300 ms, so the next
    // try finds the package free. The wide margin keeps a slow machine from upsetting the order.
    session.inUseWaitsMs = {300, 300};
    auto other = kv::rt::TFileHandle::Open(package, kv::rt::faReadWrite, kv::rt::fsExclusive,
                                           kv::rt::TFileCreation::OpenExisting);
    ASSERT_TRUE(other);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.reset();
    });
    // The result is kept and checked only after the join. An ASSERT here could return while the
    // thread is still joinable, and destroying such a thread ends the whole program.
    const bool opened = session.openTheFile(package);
    release.join();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(asked("currently being used"));
}

TEST_F(ProjectFilesTest, MissingOptionsFileComesFromMiscDataElseFromBak) {
    // Both sources are present at first: text 9 of the data module and the .BAK member. The data
    // module's text has to win.
    dm.misc[9] = "[OPTIONS]\r\nDescription=from misc data";
    const QString package = makePackage("A.hprj", {{"KVDProj.DBF", "t"}, {"KVDProj.LPJ.BAK", "[OPTIONS]\r\nFrom=bak\r\n"}});
    ASSERT_TRUE(session.openTheFile(package));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Description", ""), "from misc data");
    ASSERT_TRUE(session.closeTheFile());

    // With the stored text gone, the same package is opened again and only the .BAK member is left
    // to supply the options.
    dm.misc.clear();
    ASSERT_TRUE(session.openTheFile(package));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "From", ""), "bak");
}

TEST_F(ProjectFilesTest, BareTableGetsItsOptionsFile) {
    // A table outside any package is opened where it lies, and its options file is created beside
    // it under the same base name, Survey.lpj.
    const QString table = writeFile("projects/Survey.dbf", "table");
    ASSERT_TRUE(session.openTheFile(table));
    const QString lpj = path("projects/Survey.lpj");
    ASSERT_TRUE(QFileInfo::exists(lpj));
    EXPECT_EQ(KMisc::LpjFile, lpj);
    // The defaults passed are 0 and an empty text, so these values can only come from the options
    // file just created.
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Case Panel", 0), 33);
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Variable Panel", 0), 33);
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Description", ""), "Case #{CASENUM}");
    // The recent list names the options file and not the table that was opened.
    EXPECT_EQ(MyMRU, QStringList{lpj});
    EXPECT_TRUE(session.packageFile().isEmpty());
}

TEST_F(ProjectFilesTest, OldWorkingFilesThatCannotGoStopTheOpen) {
    const QString package = studyPackage();
    // Stands for a file left in the working folder by an earlier project.
    writeFile("work/KVDProj.DBF", "previous project");
    // Removing a file needs write permission on its folder, which mode 0500 takes away. The
    // superuser is not bound by such permission bits, so the check only means something when run
    // without those rights.
    kvtest::runUnprivileged(path(), [&] {
        // A working folder that refuses deletions keeps the previous project's files.
        ASSERT_EQ(::chmod(QFile::encodeName(path("work")).constData(), 0500), 0);
        EXPECT_FALSE(session.openTheFile(package));
        EXPECT_TRUE(asked("Korvadel could not remove prior temporary files."));
        EXPECT_FALSE(session.isOpen());
        // The FPT exists only in the new package. Its absence shows that nothing was unpacked
        // among the old files, which would have mixed two projects.
        EXPECT_FALSE(QFileInfo::exists(path("work/KVDProj.FPT")));
        ::chmod(QFile::encodeName(path("work")).constData(), 0700);
    });
}

TEST_F(ProjectFilesTest, RecordKeyFieldIsAddedToAnOldTable) {
    kvtest::RecordingHost host;
    // The host is a local variable reached through a global pointer, so the pointer is set back to
    // null at the end of the test, before the host goes out of scope.
    InstallCaseTableHost(&host);
    QDir().mkpath(path("loose"));
    AdsCreateTable(path("loose/KVDProj.DBF"), "NAME,CHAR,10;");
    {
        // The block ends the table object's life before the file is read as raw bytes for the
        // package.
        TAdsTable table;
        table.DatabaseName = path("loose/");
        table.TableName = "KVDProj.DBF";
        table.Open();
        for (const char* name : {"Anna", "Ben"}) {
            table.Append();
            table.FieldByName("NAME")->SetAsString(name);
            table.Post();
        }
        table.Close();
    }
    const QString package = makePackage("Old.hprj", {{"KVDProj.DBF", readFile(path("loose/KVDProj.DBF"))}});
    ASSERT_TRUE(session.openTheFile(package));
    ASSERT_TRUE(host.table.Active());
    const TField* id = host.table.FindField("R3C_N0");
    ASSERT_TRUE(id);
    // The key field is put in front of the existing ones, not appended, so code that goes by field
    // position sees NAME move from 0 to 1.
    EXPECT_EQ(host.table.Fields()[0], id);
    host.table.First();
    EXPECT_EQ(id->AsString().trimmed().size(), 10);
    EXPECT_EQ(host.table.FieldByName("NAME")->AsString(), "Anna");
    // The structure was read again with the new field.
    EXPECT_GE(KMisc::NVar.size(), 2u);
    ASSERT_TRUE(session.saveProject());
    // The test edited nothing itself; adding the field changed the table file, and that alone must
    // bring it into the save.
    EXPECT_TRUE(session.lastWritten().contains("KVDProj.DBF"));
    // Saving has to leave the case table open for further work, while closing the project must
    // close it.
    EXPECT_TRUE(host.table.Active());
    ASSERT_TRUE(session.closeTheFile());
    EXPECT_FALSE(host.table.Active());
    InstallCaseTableHost(nullptr);
    KMisc::ResetVariables();
    KMisc::ResetValueLabels();
    fastdb::ResetFastdb();
}

TEST_F(ProjectFilesTest, SaveRightAfterOpenWritesOnlyOptionsAndSupport) {
    // A package as a save leaves it, with the copies of the description files.
    ASSERT_TRUE(session.openTheFile(studyPackage()));
    // Saving under a new name, closing and reopening gives a package that already holds everything
    // a save adds. Opening the hand-made package directly would leave those additions to be
    // written by the save under test.
    const QString package = path("projects/Saved.hprj");
    ASSERT_TRUE(session.saveAs(package));
    ASSERT_TRUE(session.closeTheFile());
    ASSERT_TRUE(session.openTheFile(package));
    // Drops the entries made so far, so that the PSV count below covers one save only.
    dm.log.clear();
    ASSERT_TRUE(session.saveProject());
    QStringList written = session.lastWritten();
    // The options and support members may be written on any save, so they are taken out before the
    // list is required to be empty.
    written.removeAll("KVDProj.LPJ");
    written.removeAll("KVDProj.SUP");
    // The options file carries the session's running time, so its copy changes with it.
    written.removeAll("KVDProj.lpj.bak");
    EXPECT_TRUE(written.isEmpty()) << written.join(',').toStdString();
    // Saving also hands the structure text to the data module as text 10, without its final line
    // break.
    EXPECT_EQ(dm.misc.at(10), "structure\r\nline 2");
    EXPECT_EQ(logged("PSV"), 1);
    EXPECT_FALSE(session.isModified());
    // A member that was not rewritten must still be in the saved package with its full contents.
    EXPECT_EQ(entries(package).at("KVDProj.FPT"), QByteArray(4096, 'm'));
}

TEST_F(ProjectFilesTest, EditWithinTheSameSecondIsSaved) {
    const QString package = studyPackage();
    ASSERT_TRUE(session.openTheFile(package));
    const QString str = KMisc::TempPath + "KVDProj.STR";
    struct stat before{};
    ::stat(QFile::encodeName(str).constData(), &before);
    // The new text has the same 19 bytes in length as the old, so the size gives nothing away.
    writeFile("work/KVDProj.STR", "STRUCTURE\r\nLINE 2\r\n");
    // Even with size and time put back, a marked member is written.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, QFile::encodeName(str).constData(), times, 0);
    // With size and times equal to the old ones, this mark is the only sign that the member has
    // changed.
    session.markMemberChanged("KVDProj.STR");
    ASSERT_TRUE(session.saveProject());
    EXPECT_TRUE(session.lastWritten().contains("KVDProj.STR"));
    EXPECT_EQ(entries(package).at("KVDProj.STR"), "STRUCTURE\r\nLINE 2\r\n");

    // An unmarked edit is still caught by its changed time.
    writeFile("work/KVDProj.VLB", "LABELS\r\nline 2\r\n");
    // The new label text is again as long as the old one, 16 bytes, so here the file time is what
    // reveals the edit.
    ASSERT_TRUE(session.saveProject());
    EXPECT_TRUE(session.lastWritten().contains("KVDProj.VLB"));
}

TEST_F(ProjectFilesTest, SaveAsWritesEveryMember) {
    ASSERT_TRUE(session.openTheFile(studyPackage()));
    const QString copy = path("projects/Copy.hprj");
    ASSERT_TRUE(session.saveAs(copy));
    // Six members come from the study package and the others are added by the save,
    // KVDProj.lpj.bak among them. A new package has nothing to carry over, so all of them count as
    // written.
    EXPECT_EQ(session.lastWritten().size(), 9) << session.lastWritten().join(',').toStdString();
    // The session moves on to the copy, so a later plain save goes there and not to the package
    // first opened.
    EXPECT_EQ(KMisc::ProjectFile, copy);
    EXPECT_EQ(MyMRU.first(), copy);
    EXPECT_EQ(entries(copy).at("KVDProj.DBF"), "table");
}

TEST_F(ProjectFilesTest, NoCompressionStoresEntries) {
    ASSERT_TRUE(session.openTheFile(studyPackage()));
    // The option belongs to the open project's options file, so it can only be set after the open
    // and must be set before the save that obeys it.
    KMisc::SetLpjOption("OPTIONS", "No Compression", "1");
    ASSERT_TRUE(session.saveAs(path("projects/Stored.hprj")));
    QProcess zipinfo;
    // zipinfo prints the storage method of each entry, with stor for bytes kept as they are and
    // defX for a form of deflate.
    zipinfo.start("zipinfo", {path("projects/Stored.hprj")});
    ASSERT_TRUE(zipinfo.waitForFinished(30000));
    const QString listing = QString::fromLocal8Bit(zipinfo.readAll());
    EXPECT_TRUE(listing.contains("stor")) << listing.toStdString();
    EXPECT_FALSE(listing.contains("defX")) << listing.toStdString();
}

TEST_F(ProjectFilesTest, SecondSaveReplacesThePackageBackup) {
    const QString package = studyPackage();
    ASSERT_TRUE(session.openTheFile(package));
    const QByteArray original = readFile(package);
    ASSERT_TRUE(session.saveProject());
    // The backup is the package exactly as it was before the save, compared byte for byte.
    EXPECT_EQ(readFile(package + ".bak"), original);
    const QByteArray firstSave = readFile(package);
    writeFile("work/KVDProj.DBF", "table edited");
    ASSERT_TRUE(session.saveProject());
    // After the second save the backup holds the result of the first, so it stays one save behind
    // and the original is no longer kept.
    EXPECT_EQ(readFile(package + ".bak"), firstSave);
    EXPECT_EQ(entries(package).at("KVDProj.DBF"), "table edited");
}

TEST_F(ProjectFilesTest, ClosingUnchangedAsksNothingAndLogsNoClose) {
    ASSERT_TRUE(session.openTheFile(studyPackage()));
    ASSERT_TRUE(session.closeTheFile());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(logged("CL"), 0);
    EXPECT_FALSE(session.isOpen());
    // Closing clears the working folder, so the next open does not meet this project's files, and
    // it also lets go of the package.
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.DBF"));
    EXPECT_FALSE(KMisc::FileInUse(path("projects/Study.hprj")));
}

TEST_F(ProjectFilesTest, ClosingChangedAsksAndYesSaves) {
    const QString package = studyPackage();
    ASSERT_TRUE(session.openTheFile(package));
    // Writing the file behind the session's back raises no question by itself; the flag set next
    // is what makes closing ask.
    writeFile("work/KVDProj.DBF", "changed");
    KMisc::ProjectModified = true;
    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(session.closeTheFile());
    EXPECT_TRUE(asked("Do you want to save changes to Study.hprj?"));
    EXPECT_EQ(logged("CL"), 1);
    EXPECT_EQ(entries(package).at("KVDProj.DBF"), "changed");
}

TEST_F(ProjectFilesTest, RecoveryWritesTheLeftoverWorkingFiles) {
    // The files are laid down without any open, as an interrupted run would leave them. Recovery
    // packs them into the target but does not open it.
    writeFile("work/KVDProj.DBF", "left over");
    writeFile("work/KVDProj.LPJ", "[OPTIONS]\r\n");
    const QString target = path("projects/Study (recovered).hprj");
    ASSERT_TRUE(session.recoverLeftover(target));
    EXPECT_EQ(entries(target).at("KVDProj.DBF"), "left over");
    EXPECT_FALSE(session.isOpen());
}

// ---------------------------------------------------------------------------------------------

TEST(ProjectRules, RightsArePaddedAndChooseTheMenuMode) {
    struct Case {
        QString rights, padded;
        int mode;
    } cases[] = {
        {"1111111111111111121", "11111111111111111211", 2},
        {"11111111111111111", "11111111111111111111", 1},
        {"00000000000000000300", "00000000000000000300", 3},
        {"00000000000000000000", "00000000000000000000", 1},
        {"000000000000000009", "00000000000000000911", 0},
    };
    for (const Case& c : cases) {
        const auto [padded, mode] = PadUserRights(c.rights);
        EXPECT_EQ(padded, c.padded) << c.rights.toStdString();
        EXPECT_EQ(mode, c.mode) << c.rights.toStdString();
    }
}

TEST(ProjectRules, RecentProjectsNameTheKindAndNeverAWorkingFile) {
    KMisc::TempPath = "/tmp/kv-work-nowhere/";
    QStringList list;
    AddMRU(list, "/p/Survey.dbf");
    AddMRU(list, "/p/Study.HPRJ");
    // This file is not under TempPath and is still left out, so its working-file name is enough to
    // keep it off the list.
    AddMRU(list, "/p/elsewhere/KVDProj.lpj");
    AddMRU(list, "/p/Lite.kdp");
    // The newest entry comes first, the table is listed as Survey.lpj, and the upper-case ending
    // is kept as given.
    EXPECT_EQ(list, (QStringList{"/p/Lite.kdp", "/p/Study.HPRJ", "/p/Survey.lpj"}));
    // Adds P0 to P14 in turn. The list stops growing at MaxMRU and drops from the old end, so P14
    // is first.
    for (int i = 0; i < 15; ++i) AddMRU(list, QStringLiteral("/p/P%1.hprj").arg(i));
    EXPECT_EQ(list.size(), MaxMRU);
    EXPECT_EQ(list.first(), "/p/P14.hprj");
    // This test runs without the fixture, so it has to put the global folder back itself.
    KMisc::TempPath.clear();
}

TEST(ProjectRules, BackupNameCarriesTheDate) {
    // A fixed locale keeps the month name from depending on the machine that runs the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(SuggestedBackupName("/p/Study.hprj", QDate(2024, 3, 5), true, english), "Study (March 05, 2024).ZIP");
    EXPECT_EQ(SuggestedBackupName("/p/Study.hprj", QDate(2024, 3, 5), false, english), "Study.ZIP");
}

TEST(ProjectRules, ScheduledBackupRules) {
    // A fixed present makes the rows independent of the clock.
    const QDateTime now(QDate(2024, 3, 20), QTime(12, 0));
    // Hours are measured by how long the project has been open, days and weeks by the time since
    // the last backup. So 3.9 hours open is not enough for a 4 hour interval even when the last
    // backup is 30 days old, while a 2 day interval is due with no open time at all.
    struct Case {
        BackupUnit unit;
        int n;
        double openDays;
        QDateTime last;
        // Elapsed time alone does not suffice: with the same 4 hours open, 5 actions make a backup
        // due and 4 do not.
        int actions;
        bool due;
    } cases[] = {
        {BackupUnit::Hours, 4, 4.0 / 24, now, 5, true},
        {BackupUnit::Hours, 4, 4.0 / 24, now, 4, false},
        {BackupUnit::Hours, 4, 3.9 / 24, now.addDays(-30), 50, false},
        {BackupUnit::Days, 2, 0, now.addDays(-2), 5, true},
        {BackupUnit::Days, 2, 1, now.addDays(-1), 5, false},
        {BackupUnit::Weeks, 1, 0, now.addDays(-7), 5, true},
        {BackupUnit::Weeks, 1, 0, now.addDays(-6), 5, false},
        {BackupUnit::None, 1, 100, now.addDays(-100), 100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScheduledBackupDue(c.unit, c.n, c.openDays, c.last, now, c.actions), c.due)
            << static_cast<int>(c.unit) << " " << c.n << " " << c.actions;
}

TEST_F(ProjectFilesTest, BackupThenRestoreOverTheOpenProject) {
    const QString package = studyPackage();
    ASSERT_TRUE(session.openTheFile(package));
    const QString archive = path("Study (March 05, 2024).zip");
    ASSERT_TRUE(session.backupTo(archive));
    // The archive was asked for with a lower-case ending but is written with .ZIP, which is a
    // different name on a file system that minds case.
    const QString written = path("Study (March 05, 2024).ZIP");
    ASSERT_TRUE(QFileInfo::exists(written));
    EXPECT_EQ(logged("PBK"), 1);
    EXPECT_EQ(entries(written).size(), 1u);
    // The backup wraps the whole package file as its single entry, so it must match the package on
    // disk byte for byte.
    EXPECT_EQ(entries(written).at("Study.hprj"), readFile(package));

    // Saving an edit makes the package differ from the backup, so finding the old table text
    // afterwards proves that the restore replaced it.
    writeFile("work/KVDProj.DBF", "edited after backup");
    ASSERT_TRUE(session.saveProject());
    ui.answers = {UiServices::mrYes};  // overwrite the project
    ASSERT_TRUE(session.restoreBackup(written, path("projects")));
    EXPECT_TRUE(asked("Do you want to overwrite the Study project?"));
    EXPECT_TRUE(session.isOpen());
    // The working copy holds the old text again, so the project was not just overwritten on disk
    // but also unpacked anew.
    EXPECT_EQ(readFile(KMisc::DbfFile), "table");
    EXPECT_EQ(logged("PRE"), 2);
}

TEST_F(ProjectFilesTest, RestoreIntoAnotherFolderOnlyUnpacks) {
    const QString archive = path("b.zip");
    // The entry in a subfolder checks that folders inside the archive are created on the way.
    ASSERT_TRUE(MakeZip(archive, {{"Study.hprj", "package bytes"}, {"notes/readme.txt", "n"}}));
    ASSERT_TRUE(session.restoreBackup(archive, path("restored")));
    EXPECT_EQ(readFile(path("restored/Study.hprj")), "package bytes");
    EXPECT_EQ(readFile(path("restored/notes/readme.txt")), "n");
    EXPECT_FALSE(session.isOpen());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ProjectFilesTest, RestoreNeverWritesOutsideItsFolder) {
    const QString archive = path("evil.zip");
    // One name climbs out with two dots, one starts at the root, and one is harmless.
    ASSERT_TRUE(MakeZip(archive, {{"../outside.txt", "x"}, {"/tmp/kv-restore-abs.txt", "x"}, {"inside.txt", "ok"}}));
    // The result is left unchecked, because what matters is where files end up: the harmless entry
    // is still unpacked and the user is told about the others.
    session.restoreBackup(archive, path("restored"));
    EXPECT_FALSE(QFileInfo::exists(path("outside.txt")));
    EXPECT_FALSE(QFileInfo::exists("/tmp/kv-restore-abs.txt"));
    EXPECT_EQ(readFile(path("restored/inside.txt")), "ok");
    EXPECT_TRUE(asked("outside the folder"));
}

TEST_F(ProjectFilesTest, RestoreIsBoundedByTheUnpackedSizeAndEntrySettings) {
    KMisc::SetProgramOption("OPTIONS", "Maximum unpacked size", 1);
    KMisc::SetProgramOption("OPTIONS", "Maximum zip entries", 3);
    // Two mebibytes of zeros pack into very little, so the limit has to be held against the
    // unpacked size and not the archive's own.
    ASSERT_TRUE(MakeZip(path("big.zip"), {{"Study.hprj", QByteArray(2 * 1024 * 1024, '\0')}}));
    // Four entries against a limit of three, with the package last.
    ASSERT_TRUE(MakeZip(path("many.zip"), {{"a", ""}, {"b", ""}, {"c", ""}, {"Study.hprj", "p"}}));
    const struct {
        const char* archive;
        const char* message;
    } cases[] = {{"big.zip", "Maximum unpacked size"}, {"many.zip", "Maximum zip entries"}};
    for (const auto& c : cases) {
        // Without this, a message from the first archive could satisfy the check for the second.
        ui.messages.clear();
        EXPECT_FALSE(session.restoreBackup(path(c.archive), path("restored"))) << c.archive;
        EXPECT_TRUE(asked(c.message)) << c.archive;
        EXPECT_FALSE(QFileInfo::exists(path("restored/Study.hprj"))) << c.archive;
    }
}

TEST_F(ProjectFilesTest, BackupWorkingFilesAreDeleted) {
    // KVBACKUP appears in both lower and upper case, so the deletion may not depend on the case of
    // the name.
    for (const char* name : {"SBACKUP.ZIP", "kvbackup.dbf", "KVBACKUP.SUP"}) writeFile(QStringLiteral("work/") + name, "x");
    writeFile("work/other.txt", "x");
    DeleteBackupFiles();
    EXPECT_EQ(QDir(path("work")).entryList(QDir::Files), QStringList{"other.txt"});
}

}  // namespace

}  // namespace project_files_test
