/*
 * Exercises the runtime services against the real system: temporary files, GUID text, memory, disk
 * and clock queries, seeded random numbers and the critical section. The file tests work both in
 * the fixture's own folder and in the shared temporary folder, so they compare listings there
 * instead of expecting it empty. The umask and the random seed outlive a single call; a test sets
 * them right before what it measures, and puts the umask back before any assertion can end the
 * test early.
 */
#include "platform/runtime/CriticalSection.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SystemInfo.h"
#include "platform/runtime/TempFiles.h"

#include "support/TempDir.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace system_services_test {

using namespace kv::rt;

namespace {

class TempFilesTest : public kvtest::TempDirTest {};

TEST_F(TempFilesTest, NamesAreUniqueAndTaken) {
    const QString a = GetTempFileName(path(), QStringLiteral("ZOR"));
    const QString b = GetTempFileName(path(), QStringLiteral("ZOR"));
    EXPECT_NE(a, b);
    static const QRegularExpression form(QStringLiteral("/ZOR[0-9A-F]+\\.tmp$"));
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    // The name comes back with an empty file already created under it, which is what keeps the
    // next call from handing out the same name.
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(QFile(a).size(), 0);
    EXPECT_TRUE(GetTempFileName(QString(), QStringLiteral("kvt")).startsWith(GetTempPath()));
    QFile::remove(GetTempFileName(QString(), QStringLiteral("kvt")));
    // A folder that does not exist raises an exception; no name is returned that could not be
    // used.
    EXPECT_THROW(GetTempFileName(path(QStringLiteral("missing/folder")), QStringLiteral("ZOR")), EInOutError);
}

TEST_F(TempFilesTest, TemporaryFilesLeaveNothingBehind) {
    const QStringList before = QDir(GetTempPath()).entryList({QStringLiteral("kvtmp*")}, QDir::Files);
    {
        auto h = CreateTemporaryFile(QStringLiteral("kvtmp"));
        ASSERT_TRUE(h);
        EXPECT_EQ(h->WriteAt(0, "abc", 3), 3);
        // Even while the handle is open and written to, the folder shows no new entry: the data is
        // reached through the descriptor alone.
        EXPECT_EQ(QDir(GetTempPath()).entryList({QStringLiteral("kvtmp*")}, QDir::Files), before);
    }
    EXPECT_EQ(QDir(GetTempPath()).entryList({QStringLiteral("kvtmp*")}, QDir::Files), before);
}

// A file written under a private temporary name ends with the mode the user's umask gives any
// new file, not the temporary file's 0600.
TEST_F(TempFilesTest, AWrittenFileTakesTheModeTheUmaskGives) {
    // Each expected mode is 0666 with the umask's bits taken away: 0666 without 027 leaves 0640.
    const struct {
        mode_t umask, expected;
    } cases[] = {{022, 0644}, {002, 0664}, {077, 0600}, {027, 0640}};
    for (const auto& c : cases) {
        const QString file = GetTempFileName(path(), QStringLiteral("ZOR"));
        // Starting at 0600 means that a wider result can only come from SetNewFileMode.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        const mode_t saved = ::umask(c.umask);
        const bool set = SetNewFileMode(file);
        ::umask(saved);
        ASSERT_TRUE(set);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expected) << std::oct << c.umask;
    }
    EXPECT_FALSE(SetNewFileMode(path(QStringLiteral("missing"))));
}

// The shared temporary folder is open to every user: a temporary file is private from the start.
TEST_F(TempFilesTest, TemporaryFilesAreReadableByTheirOwnerAlone) {
    // Under this umask an ordinary new file would get 0644, so the 0600 expected below has to be
    // asked for at creation.
    const mode_t saved = ::umask(022);
    auto h = CreateTemporaryFile(QStringLiteral("kvtmp"));
    const QString named = GetTempFileName(path(), QStringLiteral("ZOR"));
    ::umask(saved);
    ASSERT_TRUE(h);
    struct stat st {};
    // The temporary file has no directory entry to look up, so its mode is read through the open
    // descriptor.
    ASSERT_EQ(::fstat(h->Descriptor(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(named).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Guids, HaveTheBracedUpperCaseForm) {
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    std::set<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString g = CreateGUIDString();
        EXPECT_TRUE(form.match(g).hasMatch()) << g.toStdString();
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 100u);
    // Small values show the zero padding: D1 = 0x1A gives 0000001A and D2 = 0xB gives 000B. The
    // first two bytes of D4 form the fourth group, 0001, and the other six the last one,
    // AB03040506FF.
    TGUID g;
    g.D1 = 0x1A;
    g.D2 = 0xB;
    g.D3 = 0xC0DE;
    const quint8 d4[8] = {0, 1, 0xAB, 3, 4, 5, 6, 0xFF};
    std::copy(d4, d4 + 8, g.D4);
    EXPECT_EQ(GUIDToString(g), QStringLiteral("{0000001A-000B-C0DE-0001-AB030405 06FF}").remove(u' '));
}

TEST(SystemQueries, ReportMemoryDiskAndTime) {
    EXPECT_GT(GetMemAvailable(), 0u);
    EXPECT_GT(GetDiskFreeSpace(QDir::tempPath()), 0);
    EXPECT_EQ(GetDiskFreeSpace(QStringLiteral("/no/such/folder")), -1);
    const quint32 start = GetTickCount();
    Sleep(30);
    // The unsigned difference stays right if the counter wraps between the readings: from
    // 0xFFFFFFF0 to 0x0000000E is still 30. The bound of 29 leaves one tick of slack.
    EXPECT_GE(quint32(GetTickCount() - start), 29u);
}

TEST(SharedRandom, RepeatsForASeedAndStaysInRange) {
    SetRandSeed(12345);
    std::vector<int> first;
    for (int i = 0; i < 50; ++i) first.push_back(Random(62));
    SetRandSeed(12345);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Random(62), first[size_t(i)]);
    int counts[10] = {};
    for (int i = 0; i < 10000; ++i) {
        const int v = Random(10);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 10);
        ++counts[v];
    }
    // 10000 draws over ten values give about 1000 each with a standard deviation of 30, so 150 is
    // five deviations. The seed is fixed, so the counts do not vary from run to run.
    for (int c : counts) EXPECT_NEAR(c, 1000, 150);
    EXPECT_EQ(Random(0), 0);
    const double f = RandomFloat();
    EXPECT_GE(f, 0.0);
    EXPECT_LT(f, 1.0);
}

TEST(CriticalSections, AreReentrantForTheOwnerAndExcludeOthers) {
    TCriticalSection cs;
    TCriticalSectionGuard outer(cs);
    cs.Enter();  // the owner enters again
    // Starts as true so that the first check passes only if the thread has really stored a
    // refusal. The attempt needs a thread of its own, because the owner would be let in.
    std::atomic<bool> otherGotIn{true};
    std::thread([&] {
        otherGotIn = cs.TryEnter();
        if (otherGotIn) cs.Leave();
    }).join();
    EXPECT_FALSE(otherGotIn);
    // Gives back the inner of two levels. The guard gives back the other when it is destroyed,
    // which happens before cs goes, as it was declared after it.
    cs.Leave();
    std::thread([&] {
        otherGotIn = cs.TryEnter();
        if (otherGotIn) cs.Leave();
    }).join();
    EXPECT_FALSE(otherGotIn);  // still held once by the guard
}

}  // namespace

}  // namespace system_services_test
