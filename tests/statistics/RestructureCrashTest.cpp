// An in-place conversion killed at each of its writes, renames and removals in turn: whatever
// step it dies at, the case table opens again holding every case, with either all the old values
// or all the new ones, and the documents beside them untouched.
//
// The child counts the file operations it makes through the C library and kills itself just
// before the chosen one; the steps are tried one after the other until the conversion finishes.

#include "core/DataModuleFixture.h"
#include "platform/dataset/Fields.h"
#include "statistics/StringToDate.h"

#include <QByteArray>
#include <QDate>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The step the child dies before; 0: counting is off (the parent and every other test).
std::atomic<int> gKillAt{0};
std::atomic<int> gSteps{0};

void Step() {
    if (gKillAt.load() > 0 && gSteps.fetch_add(1) + 1 >= gKillAt.load()) raise(SIGKILL);
}

}  // namespace

// The file operations of this program, counted on their way to the kernel.
extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    Step();
    return syscall(SYS_write, fd, buf, count);
}
extern "C" ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    Step();
    return syscall(SYS_pwrite64, fd, buf, count, offset);
}
extern "C" int rename(const char* from, const char* to) noexcept {
    Step();
    return int(syscall(SYS_rename, from, to));
}
extern "C" int unlink(const char* path) noexcept {
    Step();
    return int(syscall(SYS_unlink, path));
}

namespace restructure_crash_test {

namespace {

constexpr int kCases = 25;

// Month names leave no doubt about the order, whatever the user's date format.
QString DateText(int i) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    return QStringLiteral("%1 %2, 2019").arg(QString::fromLatin1(kMonths[i % 12])).arg(1 + i);
}
QByteArray Document(int i) { return QByteArray("{\\rtf1 document ") + QByteArray::number(i) + QByteArray(300 + 50 * i, 'd') + '}'; }

class RestructureCrashTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        std::vector<QVariantList> rows;
        for (int i = 0; i < kCases; ++i)
            rows.push_back({QVariant(), DateText(i), Document(i), i});
        makeCases(QStringLiteral("R3C_N0,CHAR,10;WHEN,NVARCHAR,20;DOC,BINARY,10;N,INTEGER,4,NULL;"), rows);
    }

    // Every case is there, with all the old texts or all the new dates, and its document and
    // number; old: whether the conversion had not taken place.
    void CheckWhole(bool& converted) {
        ASSERT_TRUE(dm->openCaseTable());
        TAdsTable& t = dm->Table1;
        TField* when = t.FindField(QStringLiteral("WHEN"));
        ASSERT_TRUE(when);
        converted = when->DataType() == ftDate;
        if (!converted) {
            ASSERT_EQ(when->DataType(), ftWideString);
        }
        int i = 0;
        for (t.First(); !t.Eof(); t.Next(), ++i) {
            SCOPED_TRACE(i);
            if (converted)
                EXPECT_EQ(when->AsDateTime().date(), QDate(2019, 1 + i % 12, 1 + i));
            else
                EXPECT_EQ(when->AsString().trimmed(), DateText(i));
            EXPECT_EQ(t.FieldByName(QStringLiteral("DOC"))->AsVariant().toByteArray(), Document(i));
            EXPECT_EQ(t.FieldByName(QStringLiteral("N"))->AsInteger(), i);
        }
        EXPECT_EQ(i, kCases);
        t.Close();
    }
};

}  // namespace

TEST_F(RestructureCrashTest, KilledAtEachWriteLosesNothing) {
    dm->Table1.Close();
    int step = 1;
    bool finished = false;
    int killedOld = 0, killedNew = 0;
    for (; step < 5000 && !finished && !HasFailure(); ++step) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 3;
            try {
                gKillAt = step;
                if (dm->openCaseTable()) {
                    Stringtodate::TRequest r;
                    r.source = QStringLiteral("WHEN");
                    r.overwrite = true;
                    code = Stringtodate::Run(*dm, r).result == Stringtodate::sdDone ? 0 : 2;
                }
                dm->Table1.Close();
            } catch (...) {
                code = 4;
            }
            gKillAt = 0;
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "step " << step << " status " << status;
        bool converted = false;
        {
            SCOPED_TRACE(testing::Message() << "killed before step " << step);
            CheckWhole(converted);
        }
        if (!killed) {
            finished = true;
            EXPECT_TRUE(converted) << "a finished conversion changed the variable";
        } else {
            ++(converted ? killedNew : killedOld);
            // Each try starts from the table as it was.
            if (converted) {
                TearDown();
                SetUp();
                dm->Table1.Close();
            }
        }
    }
    EXPECT_TRUE(finished) << "the conversion never finished";
    EXPECT_GT(killedOld, 0);
    EXPECT_GT(killedNew, 0) << "no kill fell after the swap";
    RecordProperty("steps", step);
    RecordProperty("killed_before_swap", killedOld);
    RecordProperty("killed_after_swap", killedNew);
}

}  // namespace restructure_crash_test
