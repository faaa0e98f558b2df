/*
 * Checks where the program puts its folders, which working folder it accepts, and what becomes of
 * working files left by an earlier session. A test first arranges the environment and the files,
 * then calls InitFolders, which fills global paths such as TempPath and IniPath. Because these are
 * globals, ResetFolders comes before a further start within the same test. Leftover project files
 * survive a start, and OfferLeftoverRecovery later asks about them, has them saved and removes
 * them. The file helpers and the formatting of paths and versions are checked as well.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "ScriptedUi.h"
#include "ZipMaker.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FileHandle.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace k_misc_folders_test {

namespace {

// A private home with an installed program beside it: bin/korvadel and share/korvadel holding
// the default settings and the place-mark archive.
class FoldersTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
            saved_.push_back({name, qgetenv(name)});
        // InitFolders derives its paths from these variables. They are redirected before any
        // start, so that the tests never write into the real home.
        qputenv("HOME", path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", path("home/.config").toUtf8());
        qputenv("XDG_DATA_HOME", path("home/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", path("home/.cache").toUtf8());
        qputenv("TMPDIR", path("tmp").toUtf8());
        QDir().mkpath(path("tmp"));
        QDir().mkpath(path("home"));
        // No program file is needed. InitFolders gets only the path prefix/bin/korvadel and finds
        // the resources in the share folder beside bin.
        QDir().mkpath(path("prefix/bin"));
        writeFile("prefix/share/korvadel/korvadel.ini", "[OPTIONS]\nLanguage=9\n");
        QDir().mkpath(path("prefix/share/korvadel/Resources"));
        ASSERT_TRUE(MakeZip(path("prefix/share/korvadel/Resources/PlaceMarks.zip"),
                            {{"Home.kml", "<kml/>"}, {"Icons/pin.png", "png"}}));
        // The globals may still hold paths and options from an earlier test, so they are dropped
        // once the new environment is in place.
        KMisc::ResetFolders();
        KMisc::ResetOptions();
    }
    void TearDown() override {
        KMisc::ResetFolders();
        KMisc::ResetOptions();
        for (const auto& [name, value] : saved_) qputenv(name, value);
    }
    // SetUp does not call this itself, so a test can plant files, links or settings that the start
    // will then meet.
    void init() { KMisc::InitFolders(path("prefix/bin/korvadel")); }
    // Returns the permission bits without the file type, or -1 when the path cannot be read, which
    // matches no expected mode. It follows links, so where a link matters the tests use lstat as
    // well.
    static int mode(const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? (st.st_mode & 07777) : -1;
    }

    // The values from before the test, put back by TearDown. The names are string literals, so the
    // pointers stay valid.
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(FoldersTest, FirstRunOnAnEmptyHomeCreatesTheFoldersAndSeedsTheDefaults) {
    init();
    // With no settings file in the home yet, this counts as the first run.
    EXPECT_TRUE(KMisc::FirstRun);
    EXPECT_EQ(KMisc::ProgramPath, path("prefix/share/korvadel/"));
    EXPECT_EQ(KMisc::IniPath, path("home/.config/Halvern/"));
    EXPECT_EQ(KMisc::Inifilename, path("home/.config/Halvern/korvadel.ini"));
    EXPECT_EQ(KMisc::HalvernIni, path("home/.config/Halvern/Halvern.ini"));
    EXPECT_EQ(KMisc::CommonIniPath, path("home/.local/share/Halvern/"));
    EXPECT_EQ(KMisc::Datapath, path("home/Documents/My Halvern Projects/"));
    EXPECT_EQ(KMisc::ModelsPath, KMisc::Datapath + "Models/");
    EXPECT_EQ(KMisc::TempPath, path("home/.cache/Halvern/work/"));
    EXPECT_EQ(KMisc::TempPath2, KMisc::TempPath + "KVD_Temp/");

    // The defaults are copied byte for byte from the installed program, and the place marks are
    // unpacked with their subfolder.
    EXPECT_EQ(readFile(KMisc::Inifilename), QByteArray("[OPTIONS]\nLanguage=9\n"));
    EXPECT_EQ(readFile(KMisc::PlacemarkPath + "Home.kml"), QByteArray("<kml/>"));
    EXPECT_EQ(readFile(KMisc::PlacemarkPath + "Icons/pin.png"), QByteArray("png"));
    for (const QString& folder : {KMisc::Datapath, KMisc::TempPath2, KMisc::CommonProofPath})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_EQ(mode(KMisc::TempPath), 0700);
    // The real paths are compared, so a link could not hide that both names lead to one folder.
    // Working files get deleted in bulk and must not share a folder with the settings.
    EXPECT_NE(QFileInfo(KMisc::TempPath).canonicalFilePath(), QFileInfo(KMisc::IniPath).canonicalFilePath());
}

TEST_F(FoldersTest, MapDataIsUnpackedUntilItsTileDefinitionsArePresent) {
    ASSERT_TRUE(MakeZip(path("prefix/share/korvadel/Resources/GIS.zip"),
                        {{"GIS/Wikimedia.ttkwp", "tiles"}, {"GIS/World.shp", "shapes"}}));
    // One map file is already there, but the tile definitions are not. Their absence triggers the
    // unpacking, which then has to fill the gap without replacing the edited file.
    writeFile("home/.config/Halvern/GIS/World.shp", "edited by the user");
    init();
    EXPECT_EQ(KMisc::GISPath, KMisc::IniPath + "GIS/");
    EXPECT_EQ(readFile(KMisc::GISPath + "Wikimedia.ttkwp"), QByteArray("tiles"));
    EXPECT_EQ(readFile(KMisc::GISPath + "World.shp"), QByteArray("edited by the user"));
}

TEST_F(FoldersTest, ALaterRunOverwritesNothingTheUserHas) {
    // An existing settings file is what makes this a later run. Both files must keep their content
    // although the installed program offers its own versions.
    writeFile("home/.config/Halvern/korvadel.ini", "[OPTIONS]\nLanguage=12\n");
    writeFile("home/.config/Halvern/PlaceMarks/Home.kml", "mine");
    init();
    EXPECT_FALSE(KMisc::FirstRun);
    EXPECT_EQ(readFile(KMisc::Inifilename), QByteArray("[OPTIONS]\nLanguage=12\n"));
    EXPECT_EQ(readFile(KMisc::PlacemarkPath + "Home.kml"), QByteArray("mine"));
}

TEST_F(FoldersTest, AnExistingWorkingFolderOpenToOthersIsMadePrivate) {
    // The mode of a folder made by mkpath depends on the umask, so a separate chmod opens it to
    // everybody.
    QDir().mkpath(path("home/.cache/Halvern/work"));
    ::chmod(QFile::encodeName(path("home/.cache/Halvern/work")).constData(), 0777);
    init();
    EXPECT_EQ(mode(KMisc::TempPath), 0700);
}

TEST_F(FoldersTest, AWorkingFolderPlantedAsALinkIsNotUsed) {
    QDir().mkpath(path("elsewhere"));
    QDir().mkpath(path("home/.cache/Halvern"));
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("home/.cache/Halvern/work")));
    init();
    // The linked folder is passed over in favour of the shared temporary folder. Only the start of
    // the name is checked, as the rest depends on the user id.
    EXPECT_TRUE(KMisc::TempPath.startsWith(path("tmp/Halvern-"))) << KMisc::TempPath.toStdString();
    EXPECT_EQ(mode(KMisc::TempPath), 0700);
}

// When the cache folder cannot be used, the fallback under the shared temporary folder is taken
// only when it is a real, private folder of this user; anything another user could have made or
// planted is left alone for a fresh private folder.
TEST_F(FoldersTest, TheFallbackWorkingFolderIsNeverOneAnotherUserControls) {
    // Each value is something that may already sit in the temporary folder when the program
    // starts.
    enum Plant { Nothing, PrivateOwn, OpenOwn, OtherUsers, LinkedOwn, LinkedWork };
    const struct {
        const char* name;
        Plant plant;
        bool reused;  // the usual "Halvern-<uid>/work/" is taken
    } cases[] = {
        {"nothing there yet", Nothing, true},
        {"an earlier private one", PrivateOwn, true},
        {"one of ours left open", OpenOwn, false},
        {"one of another user, open to all", OtherUsers, false},
        {"a link in place of the folder", LinkedOwn, false},
        {"a link in place of its work folder", LinkedWork, false},
    };
    // For user id 1000 this is tmp/Halvern-1000. A fresh replacement has the same name followed by
    // a dash and more.
    const QString usual = path("tmp/Halvern-%1").arg(::geteuid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from nothing, without the globals and folders of the row before.
        KMisc::ResetFolders();
        QDir(path("tmp")).removeRecursively();
        QDir(path("elsewhere")).removeRecursively();
        QDir().mkpath(path("tmp"));
        QDir().mkpath(path("elsewhere"));
        QFile::remove(path("home/.cache"));
        // A plain file in this place makes it impossible to create the cache folder, even for
        // root, and so forces the fallback.
        writeFile("home/.cache", "a file where the cache folder belongs");
        const QByteArray native = QFile::encodeName(usual);
        switch (c.plant) {
            case Nothing:
                break;
            // Both levels have to be private for the folder to be used again.
            case PrivateOwn:
                QDir().mkpath(usual + "/work");
                ::chmod(native.constData(), 0700);
                ::chmod(QFile::encodeName(usual + "/work").constData(), 0700);
                break;
            // Our own folder is not repaired here, although an open cache folder is. While it
            // stood open, others could have put something into it, so a fresh one is taken.
            case OpenOwn:
                QDir().mkpath(usual + "/work");
                ::chmod(native.constData(), 0777);
                break;
            case OtherUsers:
                QDir().mkpath(usual + "/work");
                ::chmod(native.constData(), 0777);
                // Giving a folder away needs root. Without it the row is skipped, and the continue
                // moves the outer loop on to the next row.
                if (::chown(native.constData(), ::geteuid() + 1, ::getegid() + 1) != 0) {
                    std::cout << "skipped: only root can give a folder to another user\n";
                    continue;
                }
                break;
            // The link leads to a private-looking place of the same user, so a check that follows
            // links would accept it.
            case LinkedOwn:
                ASSERT_TRUE(QFile::link(path("elsewhere"), usual));
                break;
            case LinkedWork:
                // The outer folder passes the checks and only the inner one is a link, so each
                // level has to be looked at.
                QDir().mkpath(usual);
                ::chmod(native.constData(), 0700);
                ASSERT_TRUE(QFile::link(path("elsewhere"), usual + "/work"));
                break;
        }
        init();
        const QString work = KMisc::TempPath;
        if (c.reused)
            EXPECT_EQ(work, usual + "/work/");
        else
            EXPECT_TRUE(work.startsWith(usual + "-") && work.endsWith("/work/")) << work.toStdString();
        struct stat st {};
        // lstat does not follow a link at the end of a path, but a trailing slash would make it do
        // so. The slash is therefore cut off first.
        ASSERT_EQ(::lstat(QFile::encodeName(work.chopped(1)).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(mode(work), 0700);
        EXPECT_EQ(mode(QFileInfo(work.chopped(1)).path()), 0700);
        // Nothing may have been written through either link.
        EXPECT_TRUE(QDir(path("elsewhere")).isEmpty());
    }
}

TEST_F(FoldersTest, WithoutAnyPrivateWorkingFolderTheProgramDoesNotStart) {
    // Both places are blocked: the cache folder by a file, and the temporary folder because it
    // would lie below one. The start has to fail rather than go on without a private folder.
    writeFile("home/.cache", "a file where the cache folder belongs");
    writeFile("notafolder", "");
    qputenv("TMPDIR", path("notafolder/tmp").toUtf8());
    EXPECT_THROW(init(), kv::rt::EInOutError);
}

// The "Temporary folder" option redirects the working folder only to an existing folder that
// holds no settings.
TEST_F(FoldersTest, TheTemporaryFolderOptionIsHonouredOnlyForASafeExistingFolder) {
    // The settings folder is refused with and without a trailing slash, so the comparison cannot
    // be one of plain text. A refused folder leaves the original working folder in force.
    const struct {
        const char* folder;
        bool taken;
    } cases[] = {{"mywork", true},
                 {"missing", false},
                 {"home/.config/Halvern", false},
                 {"home/.config/Halvern/", false},
                 {"home/.local/share/Halvern", false}};
    QDir().mkpath(path("mywork"));
    for (const auto& c : cases) {
        KMisc::ResetFolders();
        // The file is rewritten for each row before the start, because that is when the option is
        // read.
        writeFile("home/.config/Halvern/korvadel.ini",
                  "[OPTIONS]\nDefault temporary=0\nTemporary folder=" + path(c.folder).toUtf8() + "\n");
        // The data folder is created here so that its refusal cannot be put down to a missing
        // folder.
        QDir().mkpath(path("home/.local/share/Halvern"));
        init();
        if (c.taken)
            EXPECT_EQ(KMisc::TempPath, path(c.folder) + "/") << c.folder;
        else
            EXPECT_EQ(KMisc::TempPath, KMisc::OriginalTempPath) << c.folder;
        EXPECT_NE(QFileInfo(KMisc::TempPath).canonicalFilePath(),
                  QFileInfo(KMisc::IniPath).canonicalFilePath());
    }
}

TEST_F(FoldersTest, DeletingWorkingFilesRemovesEverySpellingAndReadOnlyFiles) {
    init();
    // The file system distinguishes case, so the deletion has to match these names regardless of
    // it. The last name also has a double extension.
    for (const char* name : {"KVDProj.DBF", "kvdproj.fpt", "KVDPROJ.SUP", "KVDProj.lpj", "KVDProj.STR.BAK"})
        writeFile(QString("home/.cache/Halvern/work/") + name, "x");
    writeFile("home/.cache/Halvern/work/other.txt", "kept");
    // Root is not bound by permission bits, so a read-only file means something only to an
    // ordinary user.
    kvtest::runUnprivileged(path(), [&] {
        QFile::setPermissions(KMisc::TempPath + "KVDProj.DBF", QFile::ReadOwner);
        bool closed = false;
        // The support database may hold some of these files open, so the deletion has to call this
        // hook.
        KMisc::CloseSupportDatabase = [&] { closed = true; };

        EXPECT_TRUE(KMisc::DeleteKVDProjFiles(false));
        EXPECT_TRUE(closed);
        EXPECT_EQ(QDir(KMisc::TempPath).entryList(QDir::Files), QStringList{"other.txt"});
    });
}

TEST_F(FoldersTest, ASecondInstanceLeavesTheWorkingFilesOfTheFirst) {
    init();
    writeFile("home/.cache/Halvern/work/KVDProj.DBF", "x");
    // A second instance uses the same working folder, so the files in it may belong to the first.
    // The refusal is reported as false.
    KMisc::AlreadyRunning = true;
    EXPECT_FALSE(KMisc::DeleteKVDProjFiles(false));
    EXPECT_TRUE(QFileInfo::exists(KMisc::TempPath + "KVDProj.DBF"));
}

TEST_F(FoldersTest, RobustDeleteFileRemovesAReadOnlyFile) {
    const QString file = writeFile("ro.txt", "x");
    kvtest::runUnprivileged(path(), [&] {
        QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup);
        KMisc::RobustDeleteFile(file);
        EXPECT_FALSE(QFileInfo::exists(file));
    });
}

TEST_F(FoldersTest, FileInUseSeesOpenHandlesButNotMissingOrFreeFiles) {
    const QString file = writeFile("KVDProj.hprj", "zip");
    EXPECT_FALSE(KMisc::FileInUse(path("missing.hprj")));
    EXPECT_FALSE(KMisc::FileInUse(file));
    {
        // The holder only reads and lets others read too, yet the file must count as in use. The
        // handle is closed at the end of the block, after which the file is free again.
        auto held = kv::rt::TFileHandle::Open(file, kv::rt::faRead, kv::rt::fsShareRead,
                                              kv::rt::TFileCreation::OpenExisting);
        ASSERT_TRUE(held);
        EXPECT_TRUE(KMisc::FileInUse(file));
    }
    EXPECT_FALSE(KMisc::FileInUse(file));  // the test's own probe left nothing open
    EXPECT_FALSE(KMisc::FileInUse(file));
}

TEST_F(FoldersTest, CopyFile2ReplacesTheTargetWhole) {
    const QString source = writeFile("a.txt", "new content");
    // The old text is longer than the new one, 26 characters against 11, so its tail would remain
    // if the target were overwritten without being cut.
    const QString target = writeFile("b.txt", "old content that is longer");
    EXPECT_TRUE(KMisc::CopyFile2(source, target));
    EXPECT_EQ(readFile(target), QByteArray("new content"));
    // A missing source has to be noticed before the target is emptied.
    EXPECT_FALSE(KMisc::CopyFile2(path("missing.txt"), target));
    EXPECT_EQ(readFile(target), QByteArray("new content"));
}

TEST_F(FoldersTest, MoveFileDirMovesNestedContentAndRemovesTheSource) {
    writeFile("old/a.txt", "a");
    writeFile("old/sub/b.txt", "b");
    // The target exists and is not empty, so the source cannot simply be renamed. Its content has
    // to be merged in beside c.txt.
    writeFile("new/c.txt", "c");
    KMisc::MoveFileDir(path("old"), path("new"));
    EXPECT_FALSE(QFileInfo::exists(path("old")));
    EXPECT_EQ(readFile(path("new/a.txt")), QByteArray("a"));
    EXPECT_EQ(readFile(path("new/sub/b.txt")), QByteArray("b"));
    EXPECT_EQ(readFile(path("new/c.txt")), QByteArray("c"));
}

TEST_F(FoldersTest, DeleteFolderDeletesFilesButKeepsSubfolders) {
    writeFile("f/a.txt", "a");
    writeFile("f/sub/b.txt", "b");
    writeFile("g/a.txt", "a");
    // Only the files directly inside are deleted. Folder f stays because its subfolder remains,
    // while g is empty afterwards and is removed itself.
    KMisc::DeleteFolder(path("f"));
    KMisc::DeleteFolder(path("g"));
    EXPECT_FALSE(QFileInfo::exists(path("f/a.txt")));
    EXPECT_TRUE(QFileInfo::exists(path("f/sub/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("g")));
}

// A project left open by a crash is offered for recovery before any of its files is deleted.
class LeftoverTest : public FoldersTest {
protected:
    void SetUp() override {
        FoldersTest::SetUp();
        // The first start creates the folders and sets the paths, so that the files can be planted
        // where a crashed session would have left them.
        init();
        writeFile("home/.cache/Halvern/work/KVDProj.DBF", "cases");
        writeFile("home/.cache/Halvern/work/KVDProj.idx", "index");
        // The project file records the name under which the user knows the project. The name of
        // the recovered package is derived from it.
        writeFile("home/.cache/Halvern/work/KVDProj.lpj",
                  "[OPTIONS]\nPublic File Name=" + path("projects/Interviews.hprj").toUtf8() + "\n");
        // Dropping the globals makes the next call act as a new start of the program.
        KMisc::ResetFolders();
        init();  // the start-up that finds them
    }
    // One file serves as a sign for the whole set.
    bool leftover() const { return QFileInfo::exists(KMisc::TempPath + "KVDProj.DBF"); }
};

TEST_F(LeftoverTest, StartUpKeepsTheFilesUntilTheUserAnswered) {
    EXPECT_TRUE(leftover());
    EXPECT_TRUE(QFileInfo::exists(KMisc::TempPath + "KVDProj.idx"));
}

TEST_F(LeftoverTest, YesSavesARecoveredPackageThenRemovesTheFiles) {
    ScriptedUi ui;
    ui.answers = {UiServices::mrYes};
    QString savedTo;
    bool filesPresentWhileSaving = false;
    // The callback does the saving and reports whether it worked. It notes whether the files are
    // still there, which proves that they are deleted only after the package has been written.
    const auto outcome = KMisc::OfferLeftoverRecovery([&](const QString& package) {
        savedTo = package;
        filesPresentWhileSaving = leftover();
        return true;
    });
    EXPECT_EQ(outcome, KMisc::LeftoverOutcome::Recovered);
    EXPECT_EQ(savedTo, path("projects/Interviews (recovered).hprj"));
    EXPECT_TRUE(filesPresentWhileSaving);
    // The first message is the question and the second the notice of success, so one scripted
    // answer is enough.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].message,
              "Korvadel was closed without saving the last open file!\n"
              "Do you want to recover file Interviews (recovered).hprj");
    EXPECT_EQ(ui.messages[1].message, savedTo + " recovered!");
    EXPECT_FALSE(leftover());
}

// Files left in the middle of a change (cases being appended) are recovered with a word that
// the project holds only part of it; a change that ended leaves no such word behind.
TEST_F(LeftoverTest, ARecoveryInTheMiddleOfAChangeSaysWhatTheProjectHolds) {
    {
        // The mark lasts as long as this object and is removed at the closing brace. The object
        // needs a name, since an unnamed one would be gone at the end of the statement.
        const KMisc::UnfinishedWork done(QStringLiteral("an earlier change ran."));
    }
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.WIP"));
    // This sets the mark without an object to remove it, as if the session had ended in
    // mid-change. The text completes the sentence "The last session ended while ...", so it starts
    // in lower case.
    KMisc::MarkUnfinishedWork(QStringLiteral("cases were appended from big.csv to the 10 cases the project held."));
    ScriptedUi ui;
    ui.answers = {UiServices::mrYes};
    QString savedTo;
    ASSERT_EQ(KMisc::OfferLeftoverRecovery([&](const QString& package) {
                  savedTo = package;
                  return true;
              }),
              KMisc::LeftoverOutcome::Recovered);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].message, savedTo + " recovered!\n\nThe last session ended while cases were appended "
                                                "from big.csv to the 10 cases the project held.");
    // The mark went with the other working files.
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.WIP"));
}

TEST_F(LeftoverTest, AFailedRecoveryKeepsTheFilesForTheNextStart) {
    ScriptedUi ui;
    ui.answers = {UiServices::mrYes};
    // The result of the callback decides. False must leave the working files in place, as they are
    // still the only copy of the cases.
    EXPECT_EQ(KMisc::OfferLeftoverRecovery([](const QString&) { return false; }),
              KMisc::LeftoverOutcome::RecoveryFailed);
    EXPECT_TRUE(leftover());
}

TEST_F(LeftoverTest, NoRemovesTheFilesAfterTheAnswer) {
    ScriptedUi ui;
    ui.answers = {UiServices::mrNo};
    bool saved = false;
    // The assignment in the callback records that it was called, which must not happen after a No.
    EXPECT_EQ(KMisc::OfferLeftoverRecovery([&](const QString&) { return saved = true; }),
              KMisc::LeftoverOutcome::Declined);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(leftover());
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.idx"));
}

TEST_F(LeftoverTest, AnEarlierRecoveredPackageIsNotOverwritten) {
    // The plain recovered name is taken, so the next one carries a number, starting at 2.
    writeFile("projects/Interviews (recovered).hprj", "earlier");
    ScriptedUi ui;
    ui.answers = {UiServices::mrYes};
    QString savedTo;
    KMisc::OfferLeftoverRecovery([&](const QString& p) {
        savedTo = p;
        return true;
    });
    EXPECT_EQ(savedTo, path("projects/Interviews (recovered 2).hprj"));
    EXPECT_EQ(readFile(path("projects/Interviews (recovered).hprj")), QByteArray("earlier"));
}

TEST_F(LeftoverTest, ASecondInstanceNeitherAsksNorDeletes) {
    ScriptedUi ui;
    // The files may belong to the instance that is still running, so there is nothing to ask and
    // nothing to delete.
    KMisc::AlreadyRunning = true;
    EXPECT_EQ(KMisc::OfferLeftoverRecovery([](const QString&) { return true; }),
              KMisc::LeftoverOutcome::None);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(leftover());
}

TEST(Version, ThirdNumberZeroIsLeftOutAndTheFourthIsTheBuild) {
    const struct {
        int major, minor, release, build;
        const char* text;
    } cases[] = {{2025, 0, 4, 0, "2025.0.4"}, {2025, 1, 0, 7, "2025.1"}, {0, 1, 0, 0, "0.1"}};
    // The build number does not appear in the text: 2025.1.0 with build 7 gives "2025.1". It is
    // stored in the global BuildNo as a side effect of the call.
    for (const auto& c : cases) {
        EXPECT_EQ(KMisc::FormatVersion(c.major, c.minor, c.release, c.build), QString(c.text));
        EXPECT_EQ(KMisc::BuildNo, c.build);
    }
}

TEST(FixPath, AddsTheTrailingSlashAndCollapsesDoubles) {
    // An empty path stays empty, since a slash alone would turn it into the root folder. Three
    // slashes in a row also become one, which a single pass replacing pairs would not achieve, as
    // it leaves two.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"//a//b", "/a/b/"}, {"a///b", "a/b/"}};
    for (const auto& c : cases) EXPECT_EQ(KMisc::FixPath(c.in), QString(c.out)) << c.in;
}

}  // namespace

}  // namespace k_misc_folders_test
