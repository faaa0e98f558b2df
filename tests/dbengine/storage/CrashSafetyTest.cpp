// A writer that dies while it applies a commit must leave a file that opens healthy and holds
// the data of its last complete commit or of the one it was applying, never a mixture.

#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORRollbackJournal.h"

#include "StorageTestSupport.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace crash_safety_test {

using storagetest::HeaderAt;
using storagetest::ReadAll;

namespace {

// The first page a new file hands out; it lists the data pages and the commit that wrote them.
constexpr qint32 DirectoryPage = 2;
constexpr int DataPageCount = 24;

void Open(TZORDiskPageManager& m, const QString& file, bool* repairNeeded = nullptr, bool multiUser = true) {
    bool ro = false, repair = false, multi = multiUser;
    m.OpenDatabase(file, {}, ro, repair, false, multi);
    if (repairNeeded) *repairNeeded = repair;
}

quint8 FillByte(qint32 Commit, qint32 PageNo) {
    return quint8(Commit * 31 + PageNo * 7 + 1);
}

void FillPage(TZORPage* p, qint32 Commit) {
    char* data = p->GetPageData();
    const qint32 pageNo = p->PageNo();
    std::memset(data, FillByte(Commit, pageNo), size_t(p->GetPageDataSize()));
    std::memcpy(data, &Commit, 4);
    std::memcpy(data + 4, &pageNo, 4);
}

std::vector<qint32> ReadDirectory(TZORDiskPageManager& m, qint32* Commit) {
    TZORPage* dir = m.GetPage(0, DirectoryPage, pgtTableRecord);
    qint32 count = 0;
    std::memcpy(Commit, dir->GetPageData(), 4);
    std::memcpy(&count, dir->GetPageData() + 4, 4);
    std::vector<qint32> pages(size_t(std::max(count, 0)));
    if (!pages.empty()) std::memcpy(pages.data(), dir->GetPageData() + 8, pages.size() * 4);
    m.PutPage(dir);
    return pages;
}

// One commit: every data page is rewritten, one of them is freed and a new page takes its place,
// so that the commit also changes the maps and may shorten the file.
void WriteCommit(TZORDiskPageManager& m, qint32 Commit) {
    qint32 previous = 0;
    std::vector<qint32> pages = ReadDirectory(m, &previous);
    const size_t leaving = size_t(Commit) % pages.size();
    m.RemovePage(0, pages[leaving]);
    TZORPage* fresh = m.AddPage(0, pgtTableRecord);
    pages[leaving] = fresh->PageNo();
    FillPage(fresh, Commit);
    m.PutPage(fresh);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i == leaving) continue;
        TZORPage* p = m.GetPage(0, pages[i], pgtTableRecord);
        FillPage(p, Commit);
        p->SetIsDirty(true);
        m.PutPage(p);
    }
    TZORPage* dir = m.GetPage(0, DirectoryPage, pgtTableRecord);
    const qint32 count = qint32(pages.size());
    std::memcpy(dir->GetPageData(), &Commit, 4);
    std::memcpy(dir->GetPageData() + 4, &count, 4);
    std::memcpy(dir->GetPageData() + 8, pages.data(), pages.size() * 4);
    dir->SetIsDirty(true);
    m.PutPage(dir);
    m.ApplyChanges(0);
}

// Pages the maps mark used, map pages aside.
int UsedPageCount(TZORDiskPageManager& m) {
    int used = 0;
    for (qint32 n = 0; n < m.GetPageCount(); ++n)
        if (!m.FreeSpaceManager()->IsMapPage(n) && m.FreeSpaceManager()->GetPageUsageFromPFS(n)) ++used;
    return used;
}

// The commit every page of an open database agrees on, or -1 with a failure recorded.
qint32 CheckedCommit(TZORDiskPageManager& m) {
    qint32 commit = -1;
    const std::vector<qint32> pages = ReadDirectory(m, &commit);
    EXPECT_EQ(pages.size(), size_t(DataPageCount));
    if (!m.FreeSpaceManager()->GetPageUsageFromPFS(DirectoryPage))
        ADD_FAILURE() << "directory page marked free";
    for (qint32 n : pages) {
        TZORPage* p = m.GetPage(0, n, pgtTableRecord);
        qint32 pageCommit = 0, pageNo = 0;
        std::memcpy(&pageCommit, p->GetPageData(), 4);
        std::memcpy(&pageNo, p->GetPageData() + 4, 4);
        bool filled = true;
        for (int i = 8; i < p->GetPageDataSize(); ++i)
            filled = filled && quint8(p->GetPageData()[i]) == FillByte(commit, n);
        m.PutPage(p);
        if (pageCommit != commit || pageNo != n || !filled) {
            ADD_FAILURE() << "page " << n << " holds commit " << pageCommit << ", directory " << commit;
            return -1;
        }
        if (!m.FreeSpaceManager()->GetPageUsageFromPFS(n)) {
            ADD_FAILURE() << "data page " << n << " marked free";
            return -1;
        }
    }
    return commit;
}

class CrashSafetyTest : public kvtest::TempDirTest {
protected:
    QString base() const { return path(QStringLiteral("base.db")); }

    // A committed database at commit 0; a full one has no free page left.
    void MakeBase(bool Full = false) {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(base(), {}, 512);
        TZORPage* dir = m.AddPage(0, pgtTableRecord);
        ASSERT_EQ(dir->PageNo(), DirectoryPage);
        std::vector<qint32> pages;
        for (int i = 0; i < DataPageCount; ++i) {
            TZORPage* p = m.AddPage(0, pgtTableRecord);
            FillPage(p, 0);
            pages.push_back(p->PageNo());
            m.PutPage(p);
        }
        const qint32 commit = 0, count = DataPageCount;
        std::memcpy(dir->GetPageData(), &commit, 4);
        std::memcpy(dir->GetPageData() + 4, &count, 4);
        std::memcpy(dir->GetPageData() + 8, pages.data(), pages.size() * 4);
        m.PutPage(dir);
        m.ApplyChanges(0);
        while (Full && m.GetDbHeader().LastUsedPageNo < m.GetDbHeader().TotalPageCount - 1) {
            TZORPage* pad = m.AddPage(0, pgtTableRecord);
            FillPage(pad, 0);
            m.PutPage(pad);
            m.ApplyChanges(0);
        }
        FUsedInBase = UsedPageCount(m);
        m.CloseDatabase();
    }

    int FUsedInBase = 0;

    QString CopyOfBase(int Run) const {
        const QString file = path(QStringLiteral("run%1.db").arg(Run));
        QFile::remove(file);
        EXPECT_TRUE(QFile::copy(base(), file));
        return file;
    }

    // Opens a file a writer died in: it must be healthy, agree on one commit and take the next.
    qint32 CheckAfterCrash(const QString& File) {
        qint32 commit = -1;
        {
            TZORDiskPageManager m;
            bool repair = true;
            Open(m, File, &repair);
            EXPECT_FALSE(repair);
            EXPECT_FALSE(QFileInfo::exists(TZORRollbackJournal::JournalFileName(File)));
            commit = CheckedCommit(m);
            if (commit < 0) return -1;
            // Nothing a dead writer was given and did not commit stays marked used.
            EXPECT_EQ(UsedPageCount(m), FUsedInBase);
            WriteCommit(m, commit + 1);
        }
        TZORDiskPageManager m;
        bool repair = true;
        Open(m, File, &repair);
        EXPECT_FALSE(repair);
        EXPECT_EQ(CheckedCommit(m), commit + 1);
        return commit;
    }
};

// Counts the writes to the file and ends the process, as a kill would, just before one of them.
class TDyingManager : public TZORDiskPageManager {
public:
    TDyingManager() {
        SetBeforeWrite([this] {
            if (++writes == dieAt) _exit(0);
        });
    }
    int dieAt = 0;
    int writes = 0;
};

TEST_F(CrashSafetyTest, WriterDyingBeforeEachWriteOfTwoCommits) {
    // A full file: the first commit's new page makes the file grow.
    MakeBase(true);
    int writesOfFirst = 0, writesOfBoth = 0;
    {
        const QString file = CopyOfBase(0);
        TDyingManager m;
        Open(m, file);
        WriteCommit(m, 1);
        writesOfFirst = m.writes;
        WriteCommit(m, 2);
        writesOfBoth = m.writes;
    }
    ASSERT_GT(writesOfFirst, DataPageCount);
    int undone = 0;
    for (int dieAt = 1; dieAt <= writesOfBoth; ++dieAt) {
        SCOPED_TRACE(dieAt);
        const qint32 expected = dieAt <= writesOfFirst ? 0 : 1;
        const QString file = CopyOfBase(1);
        // A reader that has the file open and its pages cached while the writer dies.
        TZORDiskPageManager reader;
        Open(reader, file);
        ASSERT_EQ(CheckedCommit(reader), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                TDyingManager m;
                Open(m, file);
                m.dieAt = dieAt;
                WriteCommit(m, 1);
                WriteCommit(m, 2);
            } catch (...) {
                _exit(3);
            }
            _exit(4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not die where asked";
        // Before an apply begins (while the new page is allocated) there is nothing to undo.
        if (QFileInfo::exists(TZORRollbackJournal::JournalFileName(file))) ++undone;
        // The reader puts the old images back before it trusts a page, and takes the next commit.
        EXPECT_EQ(CheckedCommit(reader), expected);
        EXPECT_FALSE(QFileInfo::exists(TZORRollbackJournal::JournalFileName(file)));
        WriteCommit(reader, expected + 1);
        reader.CloseDatabase();
        EXPECT_EQ(CheckAfterCrash(file), expected + 1);
    }
    EXPECT_GE(undone, DataPageCount);
}

// A writer alone on the file keeps its maps in memory between commits and writes them with the
// next one: dying before any of its writes must leave the same two outcomes, with nothing it was
// handed out left marked used.
TEST_F(CrashSafetyTest, WriterAloneDyingBeforeEachWriteOfTwoCommits) {
    MakeBase(true);
    int writesOfFirst = 0, writesOfBoth = 0;
    {
        const QString file = CopyOfBase(0);
        TDyingManager m;
        Open(m, file, nullptr, false);
        ASSERT_TRUE(m.FreeSpaceManager()->WritesDeferred());
        WriteCommit(m, 1);
        writesOfFirst = m.writes;
        WriteCommit(m, 2);
        writesOfBoth = m.writes;
    }
    ASSERT_GT(writesOfFirst, DataPageCount);
    for (int dieAt = 1; dieAt <= writesOfBoth; ++dieAt) {
        SCOPED_TRACE(dieAt);
        const QString file = CopyOfBase(1);
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                TDyingManager m;
                Open(m, file, nullptr, false);
                m.dieAt = dieAt;
                WriteCommit(m, 1);
                WriteCommit(m, 2);
            } catch (...) {
                _exit(3);
            }
            _exit(4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not die where asked";
        EXPECT_EQ(CheckAfterCrash(file), dieAt <= writesOfFirst ? 0 : 1);
    }
}

// Keeps a copy of the journal of the commit being applied as it stands at the commit's last
// write to the file, when it holds all it ever will.
class TJournalCopyingManager : public TZORDiskPageManager {
public:
    explicit TJournalCopyingManager(QString CopyName) : copyName(std::move(CopyName)) {
        SetBeforeWrite([this] {
            const QString journal = TZORRollbackJournal::JournalFileName(DatabaseFile().FileName());
            if (!QFileInfo::exists(journal)) return;
            QFile::remove(copyName);
            copied = QFile::copy(journal, copyName);
        });
    }
    QString copyName;
    bool copied = false;
};

// After a power loss the disk may hold any of the writes made since the last flush and not
// others. A commit's header mark and its pages share one flush, so the pages may be there in
// part without the mark; and the journal's deletion is never flushed, so it may come back beside
// a complete commit. Both files are put together here from the bytes of a real commit.
TEST_F(CrashSafetyTest, JournalDecidesByStateCounterNotByMark) {
    MakeBase();
    const QString before = CopyOfBase(0);
    const QString after = CopyOfBase(1);
    const QString journalCopy = path(QStringLiteral("journal.copy"));
    std::vector<qint32> dataPages;
    {
        TJournalCopyingManager m(journalCopy);
        Open(m, after);
        WriteCommit(m, 1);
        ASSERT_TRUE(m.copied);
        qint32 commit = 0;
        dataPages = ReadDirectory(m, &commit);
        ASSERT_EQ(commit, 1);
    }
    const QByteArray old = ReadAll(before), applied = ReadAll(after);
    const TZORDBHeader oldHeader = HeaderAt(old), appliedHeader = HeaderAt(applied);
    ASSERT_EQ(oldHeader.WriteChangesState, 2);
    ASSERT_NE(oldHeader.State, appliedHeader.State);

    struct Case {
        const char* name;
        bool completeCommit;  // the header of the complete commit reached the disk
        qint32 expected;
    } cases[] = {
        {"half the pages without the mark", false, 0},
        {"complete commit with its journal back", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray mixed = applied;
        if (!c.completeCommit) {
            std::memcpy(mixed.data(), old.constData(), sizeof(TZORDBHeader));
            // Every other page of the commit keeps its old image, the directory page among them.
            const qint64 firstPage = 380, pageSize = 512;
            std::vector<qint32> pages = dataPages;
            pages.push_back(DirectoryPage);
            for (size_t i = 0; i < pages.size(); i += 2) {
                const qint64 at = firstPage + pages[i] * pageSize;
                if (at + pageSize <= old.size()) std::memcpy(mixed.data() + at, old.constData() + at, size_t(pageSize));
            }
        }
        const QString file = path(QStringLiteral("mixed.db"));
        const QString journal = TZORRollbackJournal::JournalFileName(file);
        QFile::remove(file);
        QFile::remove(journal);
        storagetest::WriteAll(file, mixed);
        ASSERT_TRUE(QFile::copy(journalCopy, journal));
        TZORDiskPageManager m;
        bool repair = true;
        Open(m, file, &repair);
        EXPECT_FALSE(repair);
        EXPECT_FALSE(QFileInfo::exists(journal));
        EXPECT_EQ(CheckedCommit(m), c.expected);
        EXPECT_EQ(HeaderAt(ReadAll(file)).State, c.completeCommit ? appliedHeader.State : oldHeader.State);
    }
}

TEST_F(CrashSafetyTest, PagesGivenToDeadProcessGoBackOnOpen) {
    MakeBase();
    const QString file = CopyOfBase(0);
    // A living process keeps what it was given; a dead one's pages return at the next open.
    TZORDiskPageManager living;
    Open(living, file);
    TZORPage* kept = living.AddPage(0, pgtTableRecord);
    living.PutPage(kept);
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            TZORDiskPageManager m;
            Open(m, file);
            for (int i = 0; i < 12; ++i) m.PutPage(m.AddPage(1, pgtTableRecord));
            // Given, written by a commit that completed: it stays.
            WriteCommit(m, 1);
            for (int i = 0; i < 3; ++i) m.PutPage(m.AddPage(2, pgtTableRecord));
            _exit(0);
        } catch (...) {
            _exit(3);
        }
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    {
        TZORDiskPageManager m;
        Open(m, file);
        EXPECT_EQ(m.ReclaimGivenPages(), 0) << "the open gave them back already";
        EXPECT_EQ(CheckedCommit(m), 1);
        // The base, the living process's page; the dead one's 15 are free again.
        EXPECT_EQ(UsedPageCount(m), FUsedInBase + 1);
        EXPECT_TRUE(m.FreeSpaceManager()->GetPageUsageFromPFS(kept->PageNo()));
    }
    // The living process commits its page as usual.
    TZORPage* p = living.GetPage(0, kept->PageNo(), pgtTableRecord);
    FillPage(p, 9);
    p->SetIsDirty(true);
    living.PutPage(p);
    living.ApplyChanges(0);
    living.CloseDatabase();
    const QStringList left =
        QDir(path()).entryList({QStringLiteral("*.given-*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// A writer alone on the file grows it as it is given pages and declares the growth only with its
// commit. One that dies before leaves bytes past the last declared page; the next open gives them
// back, so that crashes cost no space for good.
TEST_F(CrashSafetyTest, GrowthOfADeadWriterIsGivenBack) {
    MakeBase();
    const qint64 baseSize = QFileInfo(base()).size();
    const QString control = CopyOfBase(0);
    const QString file = CopyOfBase(1);
    for (int crash = 0; crash < 5; ++crash) {
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                TZORDiskPageManager m;
                Open(m, file, nullptr, false);
                for (int i = 0; i < 200; ++i) m.PutPage(m.AddPage(0, pgtTableRecord));
                _exit(0);
            } catch (...) {
                _exit(3);
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_GT(QFileInfo(file).size(), baseSize) << "the dead writer did not grow the file";
        {
            TZORDiskPageManager m;
            Open(m, file, nullptr, false);
            EXPECT_EQ(QFileInfo(file).size(), baseSize) << "after crash " << crash;
        }
    }
    // One commit after the crashes takes as much room as one without them, alone or shared.
    for (const QString& f : {control, file}) {
        TZORDiskPageManager m;
        Open(m, f, nullptr, false);
        for (int i = 0; i < 50; ++i) {
            TZORPage* p = m.AddPage(0, pgtTableRecord);
            FillPage(p, 1);
            m.PutPage(p);
        }
        m.ApplyChanges(0);
    }
    EXPECT_EQ(QFileInfo(file).size(), QFileInfo(control).size());
    {
        TZORDiskPageManager m;
        Open(m, file);
        EXPECT_EQ(CheckedCommit(m), 0);
    }
}

TEST_F(CrashSafetyTest, WriterKilledAtRandomMomentsLeavesLastOrCurrentCommit) {
    MakeBase();
    constexpr int Runs = 100;
    std::mt19937 random(20261214);
    int atLast = 0, atApplied = 0, restored = 0, totalCommits = 0;
    // Long enough for several commits at most runs; short enough that kills land inside them.
    std::uniform_int_distribution<int> delayUS(0, 200000);
    for (int run = 0; run < Runs; ++run) {
        SCOPED_TRACE(run);
        const QString file = CopyOfBase(run);
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(done[0]);
            try {
                TZORDiskPageManager m;
                Open(m, file);
                for (qint32 commit = 1; commit < 100000; ++commit) {
                    WriteCommit(m, commit);
                    if (write(done[1], &commit, 4) != 4) _exit(2);
                }
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        close(done[1]);
        usleep(useconds_t(delayUS(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed: " << status;
        qint32 lastDone = 0, value = 0;
        while (read(done[0], &value, 4) == 4) lastDone = value;
        close(done[0]);
        totalCommits += lastDone;
        const bool midApply = QFileInfo::exists(TZORRollbackJournal::JournalFileName(file)) &&
                              HeaderAt(ReadAll(file)).WriteChangesState == 1;
        const qint32 found = CheckAfterCrash(file);
        EXPECT_TRUE(found == lastDone || found == lastDone + 1)
            << "found " << found << ", last done " << lastDone;
        if (midApply) ++restored;
        if (found == lastDone) ++atLast;
        if (found == lastDone + 1) ++atApplied;
        QFile::remove(file);
    }
    std::printf(
        "[ crash    ] %d kills over %d completed commits: %d at the last completed commit, %d at the one "
        "being applied, %d put back from the journal\n",
        Runs, totalCommits, atLast, atApplied, restored);
    EXPECT_EQ(atLast + atApplied, Runs);
}

}  // namespace

}  // namespace crash_safety_test
