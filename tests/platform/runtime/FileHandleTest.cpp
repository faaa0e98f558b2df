#include "platform/runtime/FileHandle.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace file_handle_test {

using namespace kv::rt;

namespace {

class FileHandleTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        file_ = writeFile(QStringLiteral("shared.db"), QByteArray(1000, 'x'));
    }

    std::unique_ptr<TFileHandle> open(unsigned access = faReadWrite, unsigned share = fsShareReadWrite,
                                      int* error = nullptr) {
        return TFileHandle::Open(file_, access, share, TFileCreation::OpenExisting, error);
    }

    // Runs `child` in a forked process and returns its exit status; the child reports each failed
    // check as one bit, so the status names what went wrong. `parentStep` runs while the child
    // waits between its two phases.
    int inChild(const std::function<int(int phase)>& child, const std::function<void()>& parentStep) {
        int toParent[2], toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            // A forked child shares its parent's open files, and with them their locks; close
            // them so that the child is a stranger to the file, as another program would be.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != toParent[1] && fd != toChild[0]) close(fd);
            int failures = child(1);
            char c = 1;
            if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(255);
            failures |= child(2);
            _exit(failures);
        }
        char c = 0;
        const bool synced = read(toParent[0], &c, 1) == 1;
        parentStep();
        if (write(toChild[1], &c, 1) != 1) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
        if (!synced || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    QString file_;
};

TEST_F(FileHandleTest, LockHeldInOneProcessIsRefusedInAnotherUntilTheHolderCloses) {
    auto a = open();
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->LockFile(100, 10));
    const int status = inChild(
        [&](int phase) {
            auto b = open();
            if (!b) return 1;
            int failed = 0;
            if (phase == 1) {
                if (b->LockFile(100, 10)) failed |= 2;
                if (b->LastError() != kLockViolation) failed |= 4;
                if (b->LockFile(109, 1)) failed |= 8;    // any overlap is refused
                if (!b->LockFile(110, 5)) failed |= 16;  // the bytes next to it are free
                if (!b->IsRegionLocked(100, 10)) failed |= 32;
                b->UnlockFile(110, 5);
            } else if (!b->LockFile(100, 10)) {
                failed |= 64;  // free once the holder closed its handle
            }
            return failed;
        },
        [&] { a.reset(); });
    EXPECT_EQ(status, 0);
}

TEST_F(FileHandleTest, ProbingAFreeRangeLeavesItFreeForAnotherProcess) {
    auto a = open();
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->IsRegionLocked(0, 50));
    const int status = inChild(
        [&](int phase) {
            if (phase == 2) return 0;
            auto b = open();
            return b && b->LockFile(0, 50) ? 0 : 1;
        },
        [] {});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(a->IsRegionLocked(0, 50));
}

TEST_F(FileHandleTest, ExclusiveOpenIsRefusedWhileAnotherProcessHasTheFileOpen) {
    auto a = open(faRead, fsShareReadWrite);
    ASSERT_TRUE(a);
    const int status = inChild(
        [&](int phase) {
            int error = 0;
            auto b = open(faReadWrite, fsExclusive, &error);
            if (phase == 1) return (b ? 1 : 0) | (error == kSharingViolation ? 0 : 2);
            return b ? 0 : 4;  // the parent has closed its handle by now
        },
        [&] { a.reset(); });
    EXPECT_EQ(status, 0);
}

TEST_F(FileHandleTest, TwoHandlesInOneProcessConflict) {
    auto a = open();
    auto b = open();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->LockFile(0, 10));
    EXPECT_FALSE(b->LockFile(5, 1));
    EXPECT_EQ(b->LastError(), kLockViolation);
    EXPECT_TRUE(b->IsRegionLocked(0, 1));
    EXPECT_FALSE(b->UnlockFile(0, 10));  // not its lock to release
    EXPECT_FALSE(b->LockFile(0, 10));
    EXPECT_TRUE(a->UnlockFile(0, 10));
    EXPECT_TRUE(b->LockFile(5, 1));
    b.reset();  // closing releases
    EXPECT_TRUE(a->LockFile(0, 10));
}

TEST_F(FileHandleTest, ASecondLockThroughTheSameHandleIsRefused) {
    auto a = open();
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->LockFile(10, 10));
    EXPECT_FALSE(a->LockFile(10, 10));
    EXPECT_FALSE(a->LockFile(19, 5));
    EXPECT_TRUE(a->IsRegionLocked(15, 1));
    EXPECT_TRUE(a->LockFile(20, 5));
    EXPECT_FALSE(a->UnlockFile(10, 5));  // only the range as it was locked
    EXPECT_TRUE(a->UnlockFile(10, 10));
    EXPECT_FALSE(a->UnlockFile(10, 10));
    EXPECT_TRUE(a->IsRegionLocked(20, 1));
    EXPECT_FALSE(a->IsRegionLocked(10, 10));
    EXPECT_FALSE(a->LockFile(0, 0));
}

// The process's record of held ranges is kept across unlocks and closes; a range recorded too
// long, or forgotten too soon, shows as a wrong answer somewhere in this run of steps.
TEST_F(FileHandleTest, RangesHeldInTheProcessFollowLocksUnlocksAndCloses) {
    enum Op { Lock, Unlock, Probe, Close, Reopen };
    struct Step {
        int handle;
        Op op;
        qint64 offset, count;
        bool expected;  // the call's answer (for Probe: whether the range is locked)
    };
    const Step steps[] = {
        {0, Lock, 0, 10, true},
        {0, Unlock, 0, 10, true},
        {1, Lock, 0, 10, true},       // a released range is free to the other handle at once
        {0, Probe, 5, 1, true},
        {0, Unlock, 0, 10, false},    // not the holder
        {1, Unlock, 0, 5, false},     // only as it was locked
        {1, Lock, 0, 10, false},      // re-entrant lock of a held range
        {1, Lock, 10, 5, true},       // adjacent
        {0, Lock, 14, 3, false},      // overlapping the adjacent one
        {0, Lock, 15, 3, true},
        {1, Unlock, 0, 10, true},
        {1, Unlock, 0, 10, false},    // a second unlock finds nothing
        {0, Lock, 0, 10, true},
        {0, Unlock, 0, 10, true},
        {0, Unlock, 100, 1, false},   // never held
        {1, Close, 0, 0, true},       // closing with (10, 5) held releases it
        {0, Lock, 10, 5, true},
        {0, Unlock, 10, 5, true},
        {1, Reopen, 0, 0, true},
        {1, Lock, 15, 3, false},      // handle 0 still holds it after the other's close
        {1, Lock, 0, 15, true},
        {0, Close, 0, 0, true},
        {0, Reopen, 0, 0, true},
        {0, Lock, 15, 3, true},       // released by the close
        {0, Lock, 14, 1, false},
        {1, Unlock, 0, 15, true},
        {0, Probe, 0, 15, false},
        {0, Unlock, 15, 3, true},
        {1, Probe, 0, 100, false},
    };
    std::unique_ptr<TFileHandle> handles[2] = {open(), open()};
    ASSERT_TRUE(handles[0] && handles[1]);
    int at = 0;
    for (const Step& s : steps) {
        TFileHandle* h = handles[s.handle].get();
        bool answer = true;
        switch (s.op) {
            case Lock:
                answer = h->LockFile(s.offset, s.count);
                if (!answer) {
                    EXPECT_TRUE(h->LastError() == kLockViolation) << "step " << at;
                }
                break;
            case Unlock:
                answer = h->UnlockFile(s.offset, s.count);
                break;
            case Probe:
                answer = h->IsRegionLocked(s.offset, s.count);
                break;
            case Close:
                handles[s.handle].reset();
                break;
            case Reopen:
                handles[s.handle] = open();
                answer = bool(handles[s.handle]);
                break;
        }
        EXPECT_EQ(answer, s.expected) << "step " << at;
        ++at;
    }
    // What the process no longer holds, another process may take.
    ASSERT_TRUE(handles[0]->LockFile(200, 10));
    ASSERT_TRUE(handles[0]->UnlockFile(200, 10));
    const int status = inChild(
        [&](int phase) {
            if (phase == 2) return 0;
            auto other = open();
            return other && other->LockFile(0, 300) ? 0 : 1;
        },
        [] {});
    EXPECT_EQ(status, 0);
}

TEST_F(FileHandleTest, SharingModesCombineAsOnWindows) {
    struct Side {
        unsigned access;
        unsigned share;
    };
    struct Case {
        Side first, second;
        bool secondOpens;
    };
    const Case cases[] = {
        {{faRead, fsShareReadWrite}, {faReadWrite, fsExclusive}, false},
        {{faRead, fsExclusive}, {faRead, fsShareReadWrite}, false},
        {{faRead, fsShareRead}, {faRead, fsShareRead}, true},  // two deny-write readers
        {{faRead, fsShareRead}, {faReadWrite, fsShareReadWrite}, false},
        {{faReadWrite, fsShareReadWrite}, {faRead, fsShareRead}, false},
        {{faReadWrite, fsShareReadWrite}, {faReadWrite, fsShareReadWrite}, true},
        {{faWrite, fsShareRead}, {faRead, fsShareReadWrite}, true},
        {{faRead, fsShareWrite}, {faRead, fsShareReadWrite}, false},
    };
    for (const auto& c : cases) {
        auto first = open(c.first.access, c.first.share);
        ASSERT_TRUE(first);
        int error = 0;
        auto second = open(c.second.access, c.second.share, &error);
        EXPECT_EQ(bool(second), c.secondOpens)
            << c.first.access << "/" << c.first.share << " then " << c.second.access << "/" << c.second.share;
        if (!c.secondOpens) {
            EXPECT_EQ(error, kSharingViolation);
        }
    }
    // Once the exclusive holder is gone, anyone may open.
    {
        auto exclusive = open(faReadWrite, fsExclusive);
        ASSERT_TRUE(exclusive);
    }
    EXPECT_TRUE(open(faReadWrite, fsExclusive));
}

TEST_F(FileHandleTest, CreatingOverAFileHeldExclusivelyLeavesItIntact) {
    auto holder = open(faReadWrite, fsExclusive);
    ASSERT_TRUE(holder);
    int error = 0;
    auto again = TFileHandle::Open(file_, faReadWrite, fsExclusive, TFileCreation::CreateAlways, &error);
    EXPECT_FALSE(again);
    EXPECT_EQ(error, kSharingViolation);
    EXPECT_EQ(holder->Size(), 1000);
}

TEST_F(FileHandleTest, ReadsWritesAndAccessRights) {
    auto rw = TFileHandle::OpenMode(file_, fmOpenReadWrite | fmShareDenyNone);
    ASSERT_TRUE(rw);
    EXPECT_EQ(rw->WriteAt(998, "abcd", 4), 4);
    EXPECT_EQ(rw->Size(), 1002);
    char buf[8] = {};
    EXPECT_EQ(rw->ReadAt(999, buf, 8), 3);  // short at the end, no error
    EXPECT_EQ(QByteArray(buf, 3), QByteArray("bcd"));
    EXPECT_TRUE(rw->SetSize(10));
    EXPECT_EQ(rw->Size(), 10);

    auto ro = TFileHandle::OpenMode(file_, fmOpenRead | fmShareDenyNone);
    ASSERT_TRUE(ro);
    EXPECT_EQ(ro->WriteAt(0, "z", 1), -1);
    EXPECT_EQ(ro->LastError(), EBADF);
    EXPECT_TRUE(ro->LockFile(0, 1));  // read-only handles lock bytes too

    int error = 0;
    EXPECT_FALSE(TFileHandle::Open(path(QStringLiteral("missing")), faRead, fsShareReadWrite,
                                   TFileCreation::OpenExisting, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(TFileHandle::Open(path(), faRead, fsShareReadWrite, TFileCreation::OpenExisting, &error));
    EXPECT_EQ(error, EISDIR);
}

TEST_F(FileHandleTest, StreamsThroughItsOwnPosition) {
    auto h = open();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Seek(-4, TFileHandle::soEnd), 996);
    EXPECT_EQ(h->Write("wxyz", 4), 4);
    EXPECT_EQ(h->Position(), 1000);
    EXPECT_EQ(h->Seek(-2, TFileHandle::soCurrent), 998);
    char buf[8] = {};
    EXPECT_EQ(h->Read(buf, 8), 2);
    EXPECT_EQ(QByteArray(buf, 2), QByteArray("yz"));
    EXPECT_EQ(h->Read(buf, 8), 0);
    EXPECT_EQ(h->Seek(-1, TFileHandle::soBeginning), -1);
    EXPECT_EQ(h->Position(), 1000);  // a refused seek leaves the position
    EXPECT_EQ(h->Seek(10, TFileHandle::soEnd), 1010);
    EXPECT_EQ(h->Write("!", 1), 1);
    EXPECT_EQ(h->Size(), 1011);
}

TEST_F(FileHandleTest, AReadSpreadOverPartsFillsThemInOrder) {
    auto h = TFileHandle::OpenMode(file_, fmOpenReadWrite | fmShareDenyNone);
    ASSERT_TRUE(h);
    QByteArray content(5000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 251);
    ASSERT_TRUE(h->SetSize(0));
    ASSERT_EQ(h->WriteAt(0, content.constData(), content.size()), content.size());
    // More parts than one system call takes, empty ones among them, and the last running past
    // the end of the file: the bytes arrive as one read from the position would give them.
    QByteArray out(content.size(), '\0');
    std::vector<TFileHandle::TPart> parts;
    qint64 at = 0;
    for (int i = 0; at < 4990; ++i) {
        const qint64 n = i % 5 == 0 ? 0 : 1 + i % 3;
        parts.push_back({out.data() + at, n});
        at += n;
    }
    parts.push_back({out.data() + at, 100});
    ASSERT_GT(parts.size(), size_t(1024));
    EXPECT_EQ(h->ReadPartsAt(10, parts.data(), int(parts.size())), content.size() - 10);
    EXPECT_EQ(out.left(content.size() - 10), content.mid(10));
    EXPECT_EQ(h->ReadPartsAt(6000, parts.data(), int(parts.size())), 0);
    EXPECT_EQ(h->ReadPartsAt(-1, parts.data(), 1), -1);
    EXPECT_EQ(h->LastError(), EINVAL);
}

TEST_F(FileHandleTest, DeleteOnCloseLeavesNoName) {
    const QString name = path(QStringLiteral("scratch.tmp"));
    auto h = TFileHandle::Open(name, faReadWrite, fsExclusive, TFileCreation::CreateNew, nullptr, true);
    ASSERT_TRUE(h);
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_EQ(h->WriteAt(0, "data", 4), 4);
    char buf[4];
    EXPECT_EQ(h->ReadAt(0, buf, 4), 4);
}

TEST(CriticalErrors, TellLostFilesFromRefusals) {
    struct Case {
        int error;
        bool critical;
        int windowsCode;
    };
    const Case cases[] = {
        {EIO, true, 31},
        {EBADF, true, 6},
        {ESTALE, true, 64},
        {ENETDOWN, true, 59},
        {EACCES, true, 5},
        {kLockViolation, false, 33},
        {kSharingViolation, false, 32},
        {ENOENT, false, 2},
        {ENOSPC, false, 112},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsOSCriticalError(c.error), c.critical) << c.error;
        EXPECT_EQ(WinErrorFromErrno(c.error), c.windowsCode) << c.error;
    }
    EXPECT_FALSE(SysErrorMessage(ENOENT).isEmpty());
}

}  // namespace

}  // namespace file_handle_test
