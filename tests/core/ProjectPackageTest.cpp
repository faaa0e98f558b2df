/*
 * Checks how a project's working files are packed into one zip package, saved again, backed up and
 * unpacked. The fixture fills a working folder with members that carry a version number, a request
 * hands them to ProjectPackage::Write, and the archive is then read independently through libzip
 * or command-line tools. The extraction tests build their own archives with MakeZip, including
 * ones with bad names or too much data. The last tests run a save in a child process and cut it
 * short, to see what stays on disk.
 */
#include "core/ProjectPackage.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <random>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "SettingsTest.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ZipMaker.h"
#include "support/TempDir.h"

namespace project_package_test {

namespace {

class ProjectPackageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        QDir().mkpath(path("work"));
        // The trailing slash has to stay, because member names are appended directly to this
        // string.
        work = path("work/");
    }
    void put(const QString& name, const QByteArray& bytes) const { writeFile(QStringLiteral("work/") + name, bytes); }
    // Each member carries the version, so a package mixing two saves can be recognised. The memo's
    // fill letter repeats after 26 versions (1 and 27 both give b), but neighbouring versions
    // differ.
    void putProject(int version) const {
        put("KVDProj.DBF", "table v" + QByteArray::number(version));
        put("KVDProj.FPT", QByteArray(512 * 1024, static_cast<char>('a' + version % 26)));
        put("KVDProj.SUP", "support v" + QByteArray::number(version));
        // The extension is in lower case on disk while the zipinfo test expects KVDProj.LPJ, so
        // Write has to find members without regard to case.
        put("KVDProj.lpj", "[OPTIONS]\r\nVersion=" + QByteArray::number(version) + "\r\n");
    }
    // A request marks nothing for rewriting, so on an existing package it adds just the members
    // that are new to it. Members listed in the save order but absent from the folder are left out
    // without an error.
    ProjectPackage::WriteRequest request(const QString& package) const {
        ProjectPackage::WriteRequest r;
        r.packageFile = package;
        r.sourceFolder = work;
        r.members = ProjectPackage::SaveOrder();
        return r;
    }
    // Every entry of the archive, read whole (libzip checks each entry's CRC at its end).
    static std::map<QString, QByteArray> readAll(const QString& package) {
        // An empty map stands for failure: either the archive did not open or one entry was bad.
        // Callers notice through the number of entries, or because at() throws.
        std::map<QString, QByteArray> entries;
        int error = 0;
        // ZIP_CHECKCONS makes libzip do stricter consistency checks and refuse the archive if they
        // fail.
        zip_t* archive = zip_open(QFile::encodeName(package).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!archive) return entries;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            zip_stat_t st;
            zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
            zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
            QByteArray data(static_cast<qsizetype>(st.size), '\0');
            const zip_int64_t n = file ? zip_fread(file, data.data(), st.size) : -1;
            char extra;
            // Reading exactly the declared size does not yet reach the end of the entry, where the
            // CRC is compared. One more read must return 0: a mismatch gives -1, and data beyond
            // the declared size gives 1.
            const bool atEnd = file && zip_fread(file, &extra, 1) == 0;
            if (file) zip_fclose(file);
            if (n != static_cast<zip_int64_t>(st.size) || !atEnd) {
                entries.clear();
                break;
            }
            entries[QString::fromUtf8(st.name)] = data;
        }
        // Closes the archive without attempting to write anything back.
        zip_discard(archive);
        return entries;
    }
    // Runs a tool for at most a minute and returns its output, with the error channel merged in so
    // that failure messages show it. The exit code is -1 if the program crashed.
    static QString run(const QString& program, const QStringList& arguments, int* exitCode) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        process.waitForFinished(60000);
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromLocal8Bit(process.readAll());
    }

    QString work;
};

TEST_F(ProjectPackageTest, ExtractionTakesOnlyBareKnownMembers) {
    const QString package = path("hostile.hprj");
    // Six entries must be refused: a parent folder, an absolute path, a drive prefix, a backslash
    // path, a subfolder and an unknown name. The last two are accepted, the memo despite its
    // lower-case name, which it keeps on disk.
    ASSERT_TRUE(MakeZip(package, {{"../escape.DBF", "x"},
                                  {"/tmp/absolute.DBF", "x"},
                                  {"C:KVDProj.STR", "x"},
                                  {"..\\KVDProj.VLB", "x"},
                                  {"sub/KVDProj.OPT", "x"},
                                  {"notes.txt", "x"},
                                  {"KVDProj.DBF", "table"},
                                  {"kvdproj.fpt", "memo"}}));
    const auto result = ProjectPackage::Extract(package, path("out"), {});
    EXPECT_EQ(result.extracted, (QStringList{"KVDProj.DBF", "kvdproj.fpt"}));
    // Refused entries are reported in the result and do not stop the extraction of the others.
    EXPECT_EQ(result.refused.size(), 6);
    EXPECT_EQ(QDir(path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"KVDProj.DBF", "kvdproj.fpt"}));
    // This is where ../escape.DBF would land if the name were joined to the output folder.
    EXPECT_FALSE(QFileInfo::exists(path("escape.DBF")));
    EXPECT_FALSE(QFileInfo::exists("/tmp/absolute.DBF"));
    EXPECT_EQ(readFile(path("out/KVDProj.DBF")), "table");
}

// A link planted in the working folder under a member's name must not carry the member to the
// file it names: the link is replaced by the extracted file and what it pointed to is untouched.
TEST_F(ProjectPackageTest, ExtractionReplacesPlantedLinksInsteadOfWritingThroughThem) {
    const QString package = path("Study.hprj");
    ASSERT_TRUE(MakeZip(package, {{"KVDProj.LPJ", "options from the package"},
                                  {"KVDProj.DBF", "table from the package"},
                                  {"KVDProj.SUP", "support from the package"}}));
    writeFile("precious.txt", "precious");
    QDir().mkpath(path("out"));
    ASSERT_TRUE(QFile::link(path("precious.txt"), path("out/KVDProj.LPJ")));
    // Opening a dangling link for writing would create the file it names, so a check for an
    // existing target alone would not catch this case.
    ASSERT_TRUE(QFile::link(path("created-outside"), path("out/KVDProj.DBF")));  // dangling
    writeFile("out/KVDProj.SUP", "an older working file");

    const auto result = ProjectPackage::Extract(package, path("out"), {});
    EXPECT_EQ(result.extracted.size(), 3);
    EXPECT_EQ(readFile(path("precious.txt")), "precious");
    EXPECT_FALSE(QFileInfo::exists(path("created-outside")));
    for (const char* member : {"KVDProj.LPJ", "KVDProj.DBF", "KVDProj.SUP"}) {
        const QFileInfo info(path("out/") + member);
        // It must be a regular file now; correct contents alone could also have been read through
        // a link.
        EXPECT_FALSE(info.isSymLink()) << member;
        EXPECT_TRUE(info.isFile()) << member;
    }
    EXPECT_EQ(readFile(path("out/KVDProj.LPJ")), "options from the package");
    EXPECT_EQ(readFile(path("out/KVDProj.SUP")), "support from the package");
}

// A small package must not unpack to more than the setting allows: neither one member that
// declares a huge size nor members that only together pass the limit.
TEST_F(ProjectPackageTest, ExtractionIsBoundedByTheMaximumUnpackedSize) {
    KMisc::SetProgramOption("OPTIONS", "Maximum unpacked size", 1);
    const QByteArray twoMegabytes(2 * 1024 * 1024, '\0');
    // Either member alone is below one megabyte, but together they come to 1400 KB, so the limit
    // has to be applied to the running total.
    const QByteArray twoThirds(700 * 1024, 'x');
    ASSERT_TRUE(MakeZip(path("one.hprj"), {{"KVDProj.DBF", "table"}, {"KVDProj.FPT", twoMegabytes}}));
    ASSERT_TRUE(MakeZip(path("two.hprj"), {{"KVDProj.DBF", twoThirds}, {"KVDProj.FPT", twoThirds}}));
    // Two megabytes of zeros pack into less than 64 KB, so the size of the package says nothing
    // about what it unpacks to.
    EXPECT_LT(QFileInfo(path("one.hprj")).size(), 64 * 1024);
    for (const char* package : {"one.hprj", "two.hprj"}) {
        const QString out = path(QStringLiteral("out-") + package);
        try {
            ProjectPackage::Extract(path(package), out, {});
            ADD_FAILURE() << package << " was extracted whole";
        } catch (const KMisc::EZipError& error) {
            // The message has to name the setting, so that a user with a large but genuine project
            // knows what to raise.
            EXPECT_TRUE(QString::fromStdString(error.what()).contains("Maximum unpacked size")) << error.what();
        }
        // The member that passes the limit must not stay behind, not even in part.
        EXPECT_FALSE(QFileInfo::exists(out + "/KVDProj.FPT")) << package;
    }
    KMisc::SetProgramOption("OPTIONS", "Maximum unpacked size", 3);
    EXPECT_EQ(ProjectPackage::Extract(path("one.hprj"), path("out-one.hprj"), {}).extracted.size(), 2);
    EXPECT_EQ(QFileInfo(path("out-one.hprj/KVDProj.FPT")).size(), twoMegabytes.size());
}

TEST_F(ProjectPackageTest, ExtractionRefusesAPackageOfTooManyEntries) {
    // The limit counts each entry of the archive, not just the members: a, b and c are no project
    // files but use it up.
    KMisc::SetProgramOption("OPTIONS", "Maximum zip entries", 3);
    ASSERT_TRUE(MakeZip(path("many.hprj"), {{"a", ""}, {"b", ""}, {"c", ""}, {"KVDProj.DBF", "table"}}));
    try {
        ProjectPackage::Extract(path("many.hprj"), path("out"), {});
        ADD_FAILURE() << "extracted";
    } catch (const KMisc::EZipError& error) {
        EXPECT_TRUE(QString::fromStdString(error.what()).contains("Maximum zip entries")) << error.what();
    }
    // The table is a valid member, yet it is not extracted either.
    EXPECT_FALSE(QFileInfo::exists(path("out/KVDProj.DBF")));
    // Four entries at a limit of four pass, so the limit is inclusive.
    KMisc::SetProgramOption("OPTIONS", "Maximum zip entries", 4);
    EXPECT_EQ(ProjectPackage::Extract(path("many.hprj"), path("out"), {}).extracted, QStringList{"KVDProj.DBF"});
}

// A package opened through a link (absolute or relative, or a chain of them) is saved into the
// file the link names; the link stays a link, and a backup taken through it keeps the old bytes.
TEST_F(ProjectPackageTest, SavingThroughALinkReplacesTheLinkedPackage) {
    QDir().mkpath(path("real"));
    const QString real = path("real/Study.hprj");
    putProject(1);
    ProjectPackage::Write(request(real));
    const QByteArray first = readFile(real);
    ASSERT_TRUE(QFile::link(real, path("absolute.hprj")));
    // The target is stored as relative text, which is resolved against the folder of the link and
    // not the current directory. The chain below goes through this link, so it takes two steps to
    // reach the package.
    ASSERT_EQ(::symlink("real/Study.hprj", QFile::encodeName(path("relative.hprj")).constData()), 0);
    ASSERT_TRUE(QFile::link(path("relative.hprj"), path("chain.hprj")));
    int version = 1;
    for (const char* link : {"absolute.hprj", "relative.hprj", "chain.hprj"}) {
        ++version;
        const QByteArray before = readFile(real);
        // Taken before the save, so the backup must hold the bytes of the previous version, and it
        // must be a copy of the package and not of the link.
        ASSERT_TRUE(ProjectPackage::KeepBackup(path(link), path(link) + ".bak")) << link;
        putProject(version);
        auto r = request(path(link));
        r.rewriteAll = true;
        ProjectPackage::Write(r);
        // Renaming a finished file over the path as given would replace the link itself and leave
        // the real package old.
        EXPECT_TRUE(QFileInfo(path(link)).isSymLink()) << link;
        EXPECT_EQ(readAll(real).at("KVDProj.DBF"), "table v" + QByteArray::number(version)) << link;
        EXPECT_EQ(readFile(path(link) + ".bak"), before) << link;
    }
    EXPECT_NE(readFile(real), first);
    // The save leaves no additional visible file in the folder of the real package.
    EXPECT_EQ(QDir(path("real")).entryList(QDir::Files), QStringList{"Study.hprj"});
}

TEST_F(ProjectPackageTest, DamagedArchiveRaises) {
    // Begins with the signature of a zip entry but has no central directory, so recognising the
    // first bytes is not enough.
    const QString package = writeFile("broken.hprj", "PK\x03\x04 this is no archive");
    EXPECT_THROW(ProjectPackage::Extract(package, path("out"), {}), KMisc::EZipError);
}

TEST_F(ProjectPackageTest, SavedPackagePassesUnzipAndZipinfo) {
    putProject(1);
    const QString package = path("Study.hprj");
    ProjectPackage::Write(request(package));
    int code = 0;
    // A second opinion from outside libzip; unzip and zipinfo must be installed where this runs.
    const QString tested = run("unzip", {"-t", package}, &code);
    EXPECT_EQ(code, 0) << tested.toStdString();
    EXPECT_TRUE(tested.contains("No errors detected")) << tested.toStdString();
    const QString listing = run("zipinfo", {package}, &code);
    EXPECT_EQ(code, 0) << listing.toStdString();
    for (const char* member : {"KVDProj.DBF", "KVDProj.FPT", "KVDProj.SUP", "KVDProj.LPJ"})
        EXPECT_TRUE(listing.contains(QLatin1String(member))) << member;
    // The mark zipinfo gives to entries deflated at maximum compression, which is thus what a
    // request uses unless told otherwise.
    EXPECT_TRUE(listing.contains("defX")) << listing.toStdString();
}

TEST_F(ProjectPackageTest, StoredEntriesWhenCompressionIsOff) {
    putProject(1);
    auto r = request(path("Study.hprj"));
    r.store = true;
    ProjectPackage::Write(r);
    int code = 0;
    const QString listing = run("zipinfo", {path("Study.hprj")}, &code);
    // The mark zipinfo gives to entries stored without compression.
    EXPECT_TRUE(listing.contains("stor")) << listing.toStdString();
    EXPECT_FALSE(listing.contains("defX")) << listing.toStdString();
    EXPECT_EQ(readAll(path("Study.hprj")).at("KVDProj.FPT"), readFile(work + "KVDProj.FPT"));
}

TEST_F(ProjectPackageTest, RewriteTakesOnlyChangedMembersAndKeepsTheRest) {
    putProject(1);
    const QString package = path("Study.hprj");
    EXPECT_EQ(ProjectPackage::Write(request(package)).size(), 4);
    putProject(2);
    auto r = request(package);
    // The mark is in upper case while the member is KVDProj.DBF, so marks are matched without
    // regard to case. Write returns the member's own spelling.
    r.rewrite = {"KVDPROJ.DBF"};
    EXPECT_EQ(ProjectPackage::Write(r), QStringList{"KVDProj.DBF"});
    const auto entries = readAll(package);
    EXPECT_EQ(entries.at("KVDProj.DBF"), "table v2");
    // The folder holds version 2 of this file too, but it was not marked, so the package keeps
    // version 1. Callers must mark what they changed or the change is not saved.
    EXPECT_EQ(entries.at("KVDProj.SUP"), "support v1");
    // A member new to the package is written even when unmarked.
    put("KVDProj.STR", "structure");
    EXPECT_EQ(ProjectPackage::Write(request(package)), QStringList{"KVDProj.STR"});
    r.rewriteAll = true;
    EXPECT_EQ(ProjectPackage::Write(r).size(), 5);
}

TEST_F(ProjectPackageTest, UnreadableOldPackageIsReplacedWhole) {
    putProject(3);
    const QString package = writeFile("Study.hprj", "not a zip archive at all");
    // None of the old file's entries can be kept, so all four members are written although none is
    // marked.
    EXPECT_EQ(ProjectPackage::Write(request(package)).size(), 4);
    EXPECT_EQ(readAll(package).size(), 4u);
}

TEST_F(ProjectPackageTest, BackupIsALastingCopy) {
    putProject(1);
    const QString package = path("Study.hprj");
    ProjectPackage::Write(request(package));
    const QByteArray first = readFile(package);
    ASSERT_TRUE(ProjectPackage::KeepBackup(package, package + ".bak"));
    putProject(2);
    auto r = request(package);
    r.rewriteAll = true;
    ProjectPackage::Write(r);
    // The later save must not reach the backup, as it would if both names shared one file that is
    // written in place.
    EXPECT_EQ(readFile(package + ".bak"), first);
    EXPECT_NE(readFile(package), first);
}

// A process killed at any moment of a save leaves the old package or the new one, complete.
TEST_F(ProjectPackageTest, KilledSavesLeaveOldOrNewPackage) {
    const QString package = path("Study.hprj");
    putProject(0);
    ProjectPackage::Write(request(package));
    // The fixed seed repeats the same delays on each run, but where in a save they fall still
    // depends on the machine.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayUs(0, 40000);
    int killedMidway = 0;
    int onDisk = 0;
    for (int save = 1; save <= 50; ++save) {
        putProject(save);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto r = request(package);
            r.rewriteAll = true;
            r.level = 9;
            try {
                ProjectPackage::Write(r);
            } catch (...) {
                // _exit ends the child at once, without running the exit handlers and static
                // destructors it inherited from the test program.
                _exit(2);
            }
            _exit(0);
        }
        usleep(static_cast<useconds_t>(delayUs(random)));
        // The child may have finished already. Its process number stays reserved until waitpid
        // collects it, so the signal cannot hit another process.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // True only if the signal ended the child; a save that finished first exits normally.
        if (WIFSIGNALED(status)) ++killedMidway;

        const auto entries = readAll(package);
        ASSERT_EQ(entries.size(), 4u) << "save " << save;
        const QByteArray table = entries.at("KVDProj.DBF");
        const bool isNew = table == "table v" + QByteArray::number(save);
        // The version on disk can lag by more than one: if saves 5 and 6 are both killed early,
        // the package still holds 4, and that is the old version to accept.
        const bool isOld = table == "table v" + QByteArray::number(onDisk);
        ASSERT_TRUE(isNew || isOld) << "save " << save << ": " << table.toStdString();
        const int version = isNew ? save : onDisk;
        onDisk = version;
        // The other members must match the version of the table, or the package would be a mix of
        // two saves.
        EXPECT_EQ(entries.at("KVDProj.FPT"), QByteArray(512 * 1024, static_cast<char>('a' + version % 26)));
        EXPECT_EQ(entries.at("KVDProj.SUP"), "support v" + QByteArray::number(version));
    }
    // If no child had been killed before finishing, the loop would have shown nothing about
    // interrupted saves.
    EXPECT_GT(killedMidway, 0);
}

// A save cut short leaves the archive's temporary beside the package; the next save that
// succeeds removes it, and only what is of that package's own kind.
TEST_F(ProjectPackageTest, ASuccessfulSaveRemovesTemporariesOfSavesCutShort) {
    const QString package = path("Study.hprj");
    putProject(0);
    ProjectPackage::Write(request(package));
    putProject(1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto r = request(package);
        r.rewriteAll = true;
        // Exit code 3 is used nowhere else in the child, so the parent can tell that the save was
        // stopped from the progress callback and neither finished nor raised.
        r.progress = [](double done) {
            if (done > 0.2) _exit(3);  // as a crash would, while the archive is being written
        };
        try {
            ProjectPackage::Write(r);
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    auto temporaries = [&] {
        QStringList out;
        // The temporary is named after the package, followed by a dot and six letters or digits.
        const QRegularExpression temporary(QStringLiteral("^Study\\.hprj\\.[A-Za-z0-9]{6}$"));
        for (const QString& name : QDir(path(QString())).entryList({"Study.hprj.*"}, QDir::Files | QDir::Hidden))
            if (temporary.match(name).hasMatch()) out << name;
        return out;
    };
    const QStringList left = temporaries();
    ASSERT_EQ(left.size(), 1) << "the cut save left its temporary";
    // The old package is whole and unchanged, because the new archive was growing in the
    // temporary.
    EXPECT_EQ(readAll(package).at("KVDProj.DBF"), "table v0");
    // Files that are not such temporaries stay: other names, and a file of that name that holds
    // no archive.
    const QStringList others = {"Study.hprj.bak", "Study.hprj.notes", "Study.hprj.backup1", "Other.hprj.Ab12Cd",
                                "Study.hprj.Ab1-Cd", "Study.hprj.mynote"};
    // Written after the temporaries were counted, since Study.hprj.mynote fits the six-character
    // pattern and is spared only for its contents. The others miss the pattern: bak and notes are
    // too short, backup1 is too long, Ab1-Cd has a hyphen, and one belongs to another package.
    for (const QString& name : others) writeFile(name, "keep");
    usleep(20000);
    auto r = request(package);
    r.rewriteAll = true;
    ProjectPackage::Write(r);
    EXPECT_EQ(readAll(package).at("KVDProj.DBF"), "table v1");
    // The leftover is gone once a complete save of the same package has succeeded.
    EXPECT_FALSE(QFileInfo::exists(path(left.first())));
    for (const QString& name : others) EXPECT_TRUE(QFileInfo::exists(path(name))) << name.toStdString();
}

}  // namespace

}  // namespace project_package_test
