/*
 * Checks encrypted container files and the unpacking of zip archives, using real files in a
 * temporary directory. Text goes out through hvCompressToFile and comes back through
 * hvDecompressFromFile; both return false on failure and leave a text in LastErrorMessage, whereas
 * ExtractZipFile throws EZipError. MakeZip builds the archives that the container code would not
 * write itself, and libzip is called directly to look inside some results. The default password
 * and the unpacking limits are program options, so a test sets an option before the call it should
 * affect.
 */
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstddef>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "SettingsTest.h"
#include "ZipMaker.h"
#include "core/KMiscContainers.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/hvCompression.h"
#include "support/TempDir.h"

namespace k_misc_containers_test {

namespace {

// These tests need the settings fixture because the container code takes its default password and
// its size limit from the options.
class ContainerTest : public SettingsTest {};

TEST_F(ContainerTest, ATextRoundTripsWithItsPassword) {
    const QString file = path("list.locx");
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringLiteral("abc"), file, QStringLiteral("secret")));
    QString text;
    EXPECT_TRUE(hvCompression::hvDecompressFromFile(file, text, QStringLiteral("secret")));
    EXPECT_EQ(text, QStringLiteral("abc"));
}

TEST_F(ContainerTest, TheContainerIsOneAesEntryNamedData) {
    const QString file = path("c.locx");
    // A null password selects the default one. It does not mean plain storage, which is why the
    // entry is still expected to be AES encrypted.
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringLiteral("abc"), file, QString()));
    zip_t* archive = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(zip_get_num_entries(archive, 0), 1);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(archive, 0, 0, &st), 0);
    EXPECT_STREQ(st.name, "Data");
    EXPECT_EQ(st.encryption_method, ZIP_EM_AES_128);
    // The archive was opened only to be read, so it is discarded, which frees the handle and
    // writes nothing.
    zip_discard(archive);
}

TEST_F(ContainerTest, WrongPasswordsAndBadFilesGiveFalseWithAnErrorText) {
    const QString file = path("c.locx");
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringLiteral("abc"), file, QStringLiteral("secret")));
    writeFile("notzip.locx", "plain text");
    ASSERT_TRUE(MakeZip(path("nodata.locx"), {{"Other", "x"}}));
    // Anyone can write a plain entry named Data; it must not pass for a container.
    ASSERT_TRUE(MakeZip(path("plain.locx"), {{"Data", "abc"}}));
    // The password is case-sensitive, so "Secret" does not open what "secret" closed. An empty
    // password does not open it either, because it stands for the default key. The other rows
    // cover a missing file, a file that is no zip, a zip without a Data entry, and an unencrypted
    // Data entry, which must fail with or without a password.
    const struct {
        QString file, password;
    } cases[] = {{file, QStringLiteral("Secret")},
                 {file, QString()},
                 {path("missing.locx"), QString()},
                 {path("notzip.locx"), QString()},
                 {path("nodata.locx"), QString()},
                 {path("plain.locx"), QString()},
                 {path("plain.locx"), QStringLiteral("any")}};
    for (const auto& c : cases) {
        // The message outlives a call. Without this reset, the text of the previous row would
        // satisfy the check below even if the current failure set none.
        hvCompression::SetErrorMessage(QString());
        QString text = QStringLiteral("untouched");
        EXPECT_FALSE(hvCompression::hvDecompressFromFile(c.file, text, c.password)) << c.file.toStdString();
        EXPECT_TRUE(hvCompression::LastErrorMessage().startsWith("hvDecompressFromFile error: "));
    }
}

// The built-in password is the default of a setting: containers written without one read back
// with that value given explicitly, and a changed setting changes the key.
TEST_F(ContainerTest, WithoutAPasswordTheSettingsDefaultIsTheKey) {
    const QString file = path("c.locx");
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringLiteral("abc"), file, QString()));
    QString text;
    EXPECT_TRUE(hvCompression::hvDecompressFromFile(
        file, text, QStringLiteral("{A1D3F9C2-7B40-4E6A-9C15-2F8E6D0B4A37}")));
    EXPECT_EQ(text, QStringLiteral("abc"));

    // The option acts on later calls and does not touch the file on disk. That file still carries
    // the old key, so reading it without a password now fails until it is written again.
    KMisc::SetProgramOption("OPTIONS", "Container Password", "site key");
    EXPECT_FALSE(hvCompression::hvDecompressFromFile(file, text, QString()));
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringLiteral("def"), file, QString()));
    EXPECT_TRUE(hvCompression::hvDecompressFromFile(file, text, QStringLiteral("site key")));
    EXPECT_EQ(text, QStringLiteral("def"));
}

TEST_F(ContainerTest, TextIsKeptInTheSingleByteCodePage) {
    const QString file = path("c.locx");
    // The code page has é and ó but neither Ł nor ź, so "Łódź" comes back as "?ód?". The loss is
    // silent, as writing still reports success.
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringLiteral("Café Łódź"), file, QString()));
    QString text;
    ASSERT_TRUE(hvCompression::hvDecompressFromFile(file, text, QString()));
    EXPECT_EQ(text, QStringLiteral("Café ?ód?"));
}

TEST_F(ContainerTest, ListsRoundTripAndAFailedReadLeavesTheListAlone) {
    const QString file = path("c.locx");
    // The empty middle line must survive as an item of its own, and tabs are ordinary characters
    // inside a line.
    const QStringList lines{"Berlin\t52.5\t13.4", "", "Paris\t48.9\t2.35"};
    ASSERT_TRUE(hvCompression::hvCompressToFile(lines, file, QString()));
    // A successful read replaces the content of the list, so the old item must not remain in
    // front.
    QStringList read{"old"};
    EXPECT_TRUE(hvCompression::hvDecompressFromFile(file, read, QString()));
    EXPECT_EQ(read, lines);

    // The list may be changed only after decryption has succeeded. Clearing it first would lose
    // the caller's data on a wrong password.
    QStringList kept{"old"};
    EXPECT_FALSE(hvCompression::hvDecompressFromFile(file, kept, QStringLiteral("wrong")));
    EXPECT_EQ(kept, QStringList{"old"});
}

TEST_F(ContainerTest, RewritingReplacesTheOldContainer) {
    const QString file = path("c.locx");
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringLiteral("first"), file, QString()));
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringLiteral("second"), file, QString()));
    QString text;
    ASSERT_TRUE(hvCompression::hvDecompressFromFile(file, text, QString()));
    EXPECT_EQ(text, QStringLiteral("second"));
    // Hidden files are listed too, so a temporary file left behind by either write would make this
    // fail.
    EXPECT_EQ(QDir(path()).entryList(QDir::Files | QDir::Hidden), QStringList{"c.locx"});
}

#if defined(__NR_rename) && defined(__NR_renameat) && defined(__NR_renameat2)
// Makes the calling process die the moment it renames a file, as a crash would at that point.
bool dieAtRename() {
    // The filter loads the number of the system call and compares it with the three rename calls.
    // A match jumps over 3, 2 or 1 instructions, so each lands on the last one, which kills the
    // process; without a match, control falls through to the allowing return. Whoever adds an
    // instruction has to recount these distances.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    // The length is a count of instructions, not of bytes.
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The first call has to come first, because the kernel refuses a filter from an unprivileged
    // process that could still gain privileges. A filter cannot be taken off again, so this
    // belongs in a child process.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(ContainerTest, AWriterKilledAtTheRenameLeavesTheOldContainer) {
    const QString file = path("c.locx");
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringLiteral("first"), file, QString()));
    // Only the child gets the filter. The test process must still be able to rename files
    // afterwards.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 2 tells the parent that the filter could not be installed. _exit skips
        // destructors and the test framework, which would otherwise clean up and report a second
        // time from the child.
        if (!dieAtRename()) ::_exit(2);
        // This call is not expected to return. If it does, the child exits with 0 and the parent's
        // check for a signal fails.
        hvCompression::hvCompressToFile(QStringLiteral("second"), file, QString());
        ::_exit(0);
    }
    int status = 0;
    // Waiting first makes sure that the child is finished with the file before it is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // This must be tested before the signal check, or a system without filters would count as a
    // failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no system-call filter here";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer should have died at the rename";
    QString text;
    // The old text is still readable only if the writer put the new container elsewhere and had
    // not yet touched the target.
    ASSERT_TRUE(hvCompression::hvDecompressFromFile(file, text, QString()));
    EXPECT_EQ(text, QStringLiteral("first"));
}
#endif

// A small archive must not unpack to more than the setting allows, in memory or on disk.
TEST_F(ContainerTest, UnpackedSizeIsBoundedBySetting) {
    KMisc::SetProgramOption("OPTIONS", "Maximum unpacked size", 1);
    // These are 1,572,864 characters of one byte each once stored, against a limit of 1 MB, or
    // 1,048,576 bytes.
    const QString big(1536 * 1024, u'x');
    const QString file = path("big.locx");
    ASSERT_TRUE(hvCompression::hvCompressToFile(big, file, QString()));
    // The repeated letter shrinks to almost nothing, so the size of the file says nothing about
    // the text. The limit has to be applied to the unpacked bytes.
    EXPECT_LT(QFileInfo(file).size(), 64 * 1024);
    QString text = QStringLiteral("untouched");
    EXPECT_FALSE(hvCompression::hvDecompressFromFile(file, text, QString()));
    EXPECT_EQ(text, QStringLiteral("untouched"));
    EXPECT_TRUE(hvCompression::LastErrorMessage().contains("1 MB")) << hvCompression::LastErrorMessage().toStdString();

    // Each entry has 716,800 bytes and would pass alone, but together they make 1,433,600. The
    // limit therefore counts the whole archive, not the single entry.
    ASSERT_TRUE(MakeZip(path("bomb.zip"), {{"a.txt", QByteArray(700 * 1024, 'a')},
                                           {"b.txt", QByteArray(700 * 1024, 'b')}}));
    EXPECT_THROW(KMisc::ExtractZipFile(path("bomb.zip"), path("out"), QString(), "*.*"), KMisc::EZipError);
    EXPECT_FALSE(QFileInfo::exists(path("out/b.txt")));

    // With 2 MB both the text and the pair of entries fit. The refused run left no b.txt, so the
    // full-size file found below comes from this second run.
    KMisc::SetProgramOption("OPTIONS", "Maximum unpacked size", 2);
    EXPECT_TRUE(hvCompression::hvDecompressFromFile(file, text, QString()));
    EXPECT_EQ(text, big);
    EXPECT_NO_THROW(KMisc::ExtractZipFile(path("bomb.zip"), path("out"), QString(), "*.*"));
    EXPECT_EQ(QFileInfo(path("out/b.txt")).size(), 700 * 1024);
}

TEST_F(ContainerTest, ExtractionRefusesArchivesOfTooManyEntries) {
    KMisc::SetProgramOption("OPTIONS", "Maximum zip entries", 2);
    ASSERT_TRUE(MakeZip(path("many.zip"), {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}));
    // The exception is caught by hand because its text is checked as well: it has to name the
    // option that the user can raise.
    try {
        KMisc::ExtractZipFile(path("many.zip"), path("out"), QString(), "*.*");
        ADD_FAILURE() << "extracted";
    } catch (const KMisc::EZipError& error) {
        EXPECT_TRUE(QString::fromStdString(error.what()).contains("Maximum zip entries")) << error.what();
    }
    // The entries are counted before the first one is written, so even the two that would have
    // fitted are missing.
    EXPECT_TRUE(QDir(path("out")).isEmpty());
    // The limit is inclusive: three entries pass a limit of three.
    KMisc::SetProgramOption("OPTIONS", "Maximum zip entries", 3);
    KMisc::ExtractZipFile(path("many.zip"), path("out"), QString(), "*.*");
    EXPECT_EQ(readFile(path("out/c.txt")), QByteArray("c"));
}

TEST_F(ContainerTest, AnUnwritableTargetGivesFalse) {
    EXPECT_FALSE(
        hvCompression::hvCompressToFile(QStringLiteral("x"), path("no/such/folder/c.locx"), QString()));
    EXPECT_TRUE(hvCompression::LastErrorMessage().startsWith("hvCompressToFile error: "));
}

// No option is changed in these tests, so a temporary directory is all they need.
class ExtractTest : public kvtest::TempDirTest {};

TEST_F(ExtractTest, ExtractsOnlyMissingFilesAndKeepsExistingOnes) {
    ASSERT_TRUE(MakeZip(path("a.zip"),
                        {{"one.txt", "1 from zip"}, {"two.txt", "2 from zip"}, {"sub/three.txt", "3"}}));
    // This file exists before the call. It must be kept without an error and must not stop the
    // other two entries from being unpacked.
    writeFile("target/one.txt", "mine");
    KMisc::ExtractZipFile(path("a.zip"), path("target"), QString(), "*.*");
    EXPECT_EQ(readFile(path("target/one.txt")), QByteArray("mine"));
    EXPECT_EQ(readFile(path("target/two.txt")), QByteArray("2 from zip"));
    EXPECT_EQ(readFile(path("target/sub/three.txt")), QByteArray("3"));
}

TEST_F(ExtractTest, HonoursTheMask) {
    ASSERT_TRUE(MakeZip(path("m.zip"), {{"63 languages.lclas", "a"},
                                        {"37 languages.lclas", "b"},
                                        {"6x.txt", "c"},
                                        {"Models/64 Languages.LCLAS", "d"}}));
    // The mask is compared with the file name without its folder and regardless of case, so
    // "Models/64 Languages.LCLAS" matches and keeps its subfolder. The name starting with 37 fails
    // on the first character, and "6x.txt" on the extension.
    KMisc::ExtractZipFile(path("m.zip"), path("t"), QString(), "6*.lclas");
    QStringList found;
    QDirIterator it(path("t"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(path("t")).relativeFilePath(it.next());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    found.sort();
    EXPECT_EQ(found, (QStringList{"63 languages.lclas", "Models/64 Languages.LCLAS"}));
}

TEST_F(ExtractTest, CreatesTheFolderEvenWhenTheArchiveIsMissing) {
    // A missing archive is not an error, unlike a damaged one, and the target folder is still
    // created with its parents.
    EXPECT_NO_THROW(KMisc::ExtractZipFile(path("missing.zip"), path("new/deep"), QString(), "*.*"));
    EXPECT_TRUE(QFileInfo(path("new/deep")).isDir());
}

TEST_F(ExtractTest, EntriesThatWouldLeaveTheFolderAreRefused) {
    // The names climb out with "..", start at the root or carry a Windows drive. The acceptable
    // entry comes last, so it is unpacked only if a refusal does not end the loop and the
    // exception is thrown afterwards.
    ASSERT_TRUE(MakeZip(path("evil.zip"), {{"../x", "up"},
                                           {"sub/../../y", "up2"},
                                           {"/etc/x", "abs"},
                                           {"..\\z", "win"},
                                           {"C:\\w", "drive"},
                                           {"good.txt", "ok"}}));
    // The target lies two levels down, so a file that did escape would still land inside the
    // temporary directory, where the checks can find it.
    QDir().mkpath(path("inner/t"));
    EXPECT_THROW(KMisc::ExtractZipFile(path("evil.zip"), path("inner/t"), QString(), "*.*"),
                 KMisc::EZipError);
    EXPECT_EQ(readFile(path("inner/t/good.txt")), QByteArray("ok"));
    for (const char* outside : {"inner/x", "x", "inner/y", "y", "inner/z", "inner/t/etc/x"})
        EXPECT_FALSE(QFileInfo::exists(path(outside))) << outside;
    // The full listing catches what the fixed paths miss. On Linux a backslash is an ordinary
    // character, so "..\z" could otherwise appear as an oddly named file in the target.
    QDirIterator it(path("inner/t"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList all;
    while (it.hasNext()) all << it.next();
    EXPECT_EQ(all, QStringList{path("inner/t/good.txt")});
}

TEST_F(ExtractTest, ALinkInsideTheFolderDoesNotCarryEntriesOutside) {
    QDir().mkpath(path("t"));
    QDir().mkpath(path("outside"));
    ASSERT_TRUE(QFile::link(path("outside"), path("t/link")));
    // The target of this link does not exist. An existence test that follows links reports nothing
    // there, so the link itself has to be noticed.
    ASSERT_TRUE(QFile::link(path("outside/missing"), path("t/dangling")));
    ASSERT_TRUE(MakeZip(path("l.zip"), {{"link/planted.txt", "x"},
                                        {"link/made/deeper/planted.txt", "x"},
                                        {"link/folder/", ""},
                                        {"dangling/planted.txt", "x"},
                                        {"good/file.txt", "kept"}}));
    EXPECT_THROW(KMisc::ExtractZipFile(path("l.zip"), path("t"), QString(), "*.*"), KMisc::EZipError);
    // Not even an empty folder appears outside.
    EXPECT_TRUE(QDir(path("outside")).isEmpty());
    EXPECT_EQ(readFile(path("t/good/file.txt")), QByteArray("kept"));
}

TEST_F(ExtractTest, ADamagedArchiveRaisesAnError) {
    // The bytes begin like a zip entry, but no archive directory follows, so the file exists and
    // still cannot be opened.
    writeFile("bad.zip", "PK\x03\x04 not really");
    EXPECT_THROW(KMisc::ExtractZipFile(path("bad.zip"), path("t"), QString(), "*.*"), KMisc::EZipError);
}

TEST_F(ExtractTest, SafeEntryPathTable) {
    // Backslashes count as separators and doubled separators collapse. A "." or ".." part is
    // refused even where the path would stay inside, as in "d/../a". Rooted names, drive letters
    // and an empty name are refused too.
    const struct {
        const char* name;
        const char* result;  // relative to /base, or "" when refused
    } cases[] = {{"a.txt", "/base/a.txt"},
                 {"d/e/f.txt", "/base/d/e/f.txt"},
                 {"d\\f.txt", "/base/d/f.txt"},
                 {"d//f.txt", "/base/d/f.txt"},
                 {"../a", ""},
                 {"d/../../a", ""},
                 {"d/../a", ""},
                 {"./a", ""},
                 {"/a", ""},
                 {"\\a", ""},
                 {"C:a", ""},
                 {"", ""},
                 {"..", ""}};
    for (const auto& c : cases) EXPECT_EQ(KMisc::SafeEntryPath("/base", c.name), QString(c.result)) << c.name;
}

TEST_F(ExtractTest, ZipFileListNamesEntriesInArchiveOrder) {
    ASSERT_TRUE(MakeZip(path("ab.zip"), {{"A", "1"}, {"B", "2"}}));
    ASSERT_TRUE(MakeZip(path("empty.zip"), {}));
    const struct {
        const char* file;
        const char* list;
    } cases[] = {{"ab.zip", "A\nB"}, {"empty.zip", ""}};
    for (const auto& c : cases) {
        zip_t* archive = zip_open(QFile::encodeName(path(c.file)).constData(), ZIP_RDONLY, nullptr);
        if (!archive) {  // libzip writes no file for an archive without entries
            // Only the row without entries may end up here. If ab.zip failed to open, its
            // non-empty list would fail this check.
            EXPECT_STREQ(c.list, "");
            EXPECT_EQ(KMisc::GetZipFileList(nullptr), QString());
            continue;
        }
        // The names are joined by line feeds, with none after the last.
        EXPECT_EQ(KMisc::GetZipFileList(archive), QString(c.list));
        zip_discard(archive);
    }
}

}  // namespace

}  // namespace k_misc_containers_test
