// A writer killed at a random moment while it commits changes to several tables: the file must
// open healthy, pass the engine's own checks and hold exactly the last complete commit or the one
// that was being applied, in every table alike.

#include "dbengine/engine/ZORDiskTableData.h"

#include "LocalTableSupport.h"
#include "support/TempDir.h"

#include "dbengine/engine/ZORDiskRecordManager.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace table_crash_safety_test {

using localtest::AddField;
using localtest::AddIndex;
using localtest::Dump;
using localtest::NewSession;
using localtest::TTableCursor;

namespace {

const QStringList kTables = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
// The checks rely on this number: a table at commit N must hold kRows + N rows, so commit 7 means
// 47 rows.
constexpr int kRows = 40;
constexpr int kCommits = 100;

// One commit: every row of every table takes the commit's number, every table gains a row, and
// some memos change, so that each commit rewrites many pages of each table.
void WriteCommit(TZORLocalSession& Session, std::vector<std::unique_ptr<TTableCursor>>& Cursors, int Commit) {
    // One transaction spans all the tables, which is why CheckedCommit may demand the same commit
    // number from each of them.
    Session.StartTransaction();
    for (auto& cursor : Cursors) {
        for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
            cursor->StartEdit();
            cursor->Set(QStringLiteral("Val"), Commit);
            // Commit 10 picks the IDs with remainder 1 (1, 10, 19, 28, 37 and 1009, the row commit
            // 9 added) and gives each a memo of 2370 bytes of 'k'. The length grows with the
            // commit number, so a rewritten memo differs in size from the one it replaces.
            if (cursor->Get(QStringLiteral("ID")).toInt() % 9 == Commit % 9)
                cursor->SetBlob(QStringLiteral("Note"), QByteArray(2000 + Commit * 37, char('a' + Commit % 26)));
            cursor->PostUpdate();
        }
        // Inserted after the walk, so the loop above doesn't meet the new row; it gets its Val
        // here instead. IDs from 1001 up can't collide with the base rows, which use 0 to 39.
        cursor->StartInsert();
        cursor->Set(QStringLiteral("ID"), 1000 + Commit);
        cursor->Set(QStringLiteral("Val"), Commit);
        cursor->PostInsert();
    }
    Session.Commit(false);
}

// MakeBase writes the state that counts as commit 0, each run works on a copy of it, and
// CheckedCommit reads from the tables alone which commit a copy holds.
class TableCrashSafetyTest : public localtest::TLocalEngineTest {
protected:

    QString base() const { return path(QStringLiteral("base.sup")); }

    void MakeBase() {
        localtest::CreateDatabase(base(), {}, 1024);
        auto session = NewSession(base(), false);
        session->SetConnected(true);
        for (const QString& name : kTables) {
            TZORFieldDefs fields;
            AddField(fields, QStringLiteral("ID"), aftInteger);
            AddField(fields, QStringLiteral("Val"), aftInteger);
            AddField(fields, QStringLiteral("Note"), aftMemo, 0, acaZLIB);
            TZORIndexDefs indexes;
            AddIndex(indexes, name + QStringLiteral("_ID"), {QStringLiteral("ID")}, true);
            // Val leads this key and changes in every row, so each commit replaces every key of
            // this index, while the index on ID only gains one.
            AddIndex(indexes, name + QStringLiteral("_Val"), {QStringLiteral("Val"), QStringLiteral("ID")});
            TTableCursor cursor(session.get(), name);
            cursor.Create(&fields, &indexes);
            cursor.Open();
            for (int i = 0; i < kRows; ++i) {
                cursor.StartInsert();
                cursor.Set(QStringLiteral("ID"), i);
                // Val 0 in all rows makes the base file itself read as commit 0, the expected
                // result when the writer dies before its first commit takes hold.
                cursor.Set(QStringLiteral("Val"), 0);
                cursor.SetBlob(QStringLiteral("Note"), QByteArray(1500, char('A' + i % 26)));
                cursor.PostInsert();
            }
        }
    }

    // The commit every table of the file agrees on after the checks; -1 with a failure recorded.
    int CheckedCommit(const QString& File) {
        auto session = NewSession(File, false);
        session->SetConnected(true);
        EXPECT_FALSE(session->RepairNeeded());
        // -2 stands for no table read yet. It can't be mistaken for a commit number, which starts
        // at 0, or for the failure result -1.
        int agreed = -2;
        for (const QString& name : kTables) {
            TTableCursor cursor(session.get(), name);
            cursor.Open();
            cursor.TableData()->ValidateRecordPageIndex(&cursor);
            std::set<int> values;
            int rows = 0;
            for (bool ok = cursor.First(); ok; ok = cursor.Next()) {
                values.insert(cursor.Get(QStringLiteral("Val")).toInt());
                // The content is dropped; the call is there so that every memo is actually read
                // from the file.
                cursor.GetBlob(QStringLiteral("Note"));
                ++rows;
            }
            // Two values mean a commit reached only some of the rows. An empty table also ends
            // here, before the set's first element is used.
            if (values.size() != 1) {
                ADD_FAILURE() << name.toStdString() << " mixes " << values.size() << " commits";
                return -1;
            }
            const int commit = *values.begin();
            EXPECT_EQ(rows, kRows + commit) << name.toStdString();
            EXPECT_EQ(cursor.GetRecordCount(), rows) << name.toStdString();
            // Taken before an index is chosen below. Both sides are sorted because the orders
            // differ; what counts is that each index leads to the same rows, with none lost, stale
            // or doubled.
            const QStringList physical = [&] {
                QStringList d = Dump(cursor);
                d.sort();
                return d;
            }();
            for (const QString& index : {name + QStringLiteral("_ID"), name + QStringLiteral("_Val")}) {
                cursor.SetIndexName(index);
                QStringList viaIndex = Dump(cursor);
                viaIndex.sort();
                EXPECT_EQ(viaIndex, physical) << index.toStdString();
            }
            if (agreed != -2 && agreed != commit) {
                ADD_FAILURE() << "tables disagree: " << agreed << " and " << commit;
                return -1;
            }
            agreed = commit;
        }
        // The file takes the next commit.
        std::vector<std::unique_ptr<TTableCursor>> cursors;
        for (const QString& name : kTables) {
            cursors.push_back(std::make_unique<TTableCursor>(session.get(), name));
            cursors.back()->Open();
        }
        // Uses agreed + 1 so that the inserted ID is still free. This changes the file after the
        // checks, and the caller gets the number found before it.
        WriteCommit(*session, cursors, agreed + 1);
        return agreed;
    }
};

TEST_F(TableCrashSafetyTest, AKilledWriterLeavesTheLastCommitOrTheOneBeingApplied) {
    MakeBase();
    ResetZORLocalSession();
    const char* runsText = std::getenv("KV_CRASH_RUNS");
    // Unset gives 12 runs; zero, a negative number or text that is no number gives one.
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 12;
    // The fixed seed repeats the same delays, but the point a kill hits still depends on how fast
    // the writer runs.
    std::mt19937 random(4242);
    int lastComplete = 0, beingApplied = 0, untouched = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        const QString file = path(QStringLiteral("run%1.sup").arg(run));
        ASSERT_TRUE(QFile::copy(base(), file));
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t pid = fork();
        // The child must leave through _exit on every path: returning or letting an exception out
        // would run the rest of the test a second time in the copied process.
        if (pid == 0) {
            close(progress[0]);
            try {
                auto session = NewSession(file, false);
                session->SetConnected(true);
                std::vector<std::unique_ptr<TTableCursor>> cursors;
                for (const QString& name : kTables) {
                    cursors.push_back(std::make_unique<TTableCursor>(session.get(), name));
                    cursors.back()->Open();
                }
                for (int commit = 1; commit <= kCommits; ++commit) {
                    // Sent before the commit starts, and its odd partner only after WriteCommit
                    // returns. Commit 3 sends 6, then 7, so the last number received tells whether
                    // a commit was under way.
                    const int begin = commit * 2;
                    (void)!write(progress[1], &begin, sizeof begin);
                    WriteCommit(*session, cursors, commit);
                    const int done = commit * 2 + 1;
                    (void)!write(progress[1], &done, sizeof done);
                }
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        // Without this the parent would itself hold the pipe open for writing, and the read loop
        // below would never see its end.
        close(progress[1]);
        // Waits from 20 ms to just under 420 ms. A writer that finishes all its commits sooner is
        // a valid run too, with 100 as the completed commit.
        usleep(useconds_t(20000 + random() % 400000));
        // SIGKILL can't be caught, so no destructor or handler in the writer gets to tidy the
        // file.
        kill(pid, SIGKILL);
        int status = 0;
        // The writer must be gone before its file is opened for the checks.
        waitpid(pid, &status, 0);
        int last = 0, message = 0;
        while (read(progress[0], &message, sizeof message) == sizeof message) last = message;
        close(progress[0]);
        // 7 gives 3 completed; 6 gives 2 completed with commit 3 being applied; 0 means no message
        // came.
        const int completed = last == 0 ? 0 : (last % 2 == 1 ? last / 2 : last / 2 - 1);
        const bool applying = last != 0 && last % 2 == 0;
        const int found = CheckedCommit(file);
        ResetZORLocalSession();
        // A kill may fall after a commit took hold but before its odd message, so while applying,
        // completed + 1 is as valid as completed. With 2 as the last message, finding 0 counts as
        // the last complete commit, not as untouched.
        if (found == completed)
            (completed == 0 && !applying ? untouched : lastComplete)++;
        else if (applying && found == completed + 1)
            ++beingApplied;
        else
            ADD_FAILURE() << "found commit " << found << ", completed " << completed << (applying ? " (applying)" : "");
        QFile::remove(file);
    }
    // The counts decide nothing; they show how the kills were spread over the outcomes.
    std::printf("[ crash    ] %d runs: %d held the last complete commit, %d the commit being applied, %d killed before the first\n",
                runs, lastComplete, beingApplied, untouched);
}

}  // namespace

}  // namespace table_crash_safety_test
