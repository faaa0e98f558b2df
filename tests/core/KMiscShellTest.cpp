/*
 * Checks how the KMisc shell helpers start programs, wait for them and report failures, using real
 * system programs such as /bin/sh and sleep. ScriptedUi stands in for the user interface and
 * records messages, wait windows and event rounds, which the tests read after each call. The
 * companion tests check the choice of waiting method and a state kept in KMisc globals, which is
 * why they reset it before and after.
 */
#include "core/KMiscShell.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include "core/ScriptedUi.h"
#include "support/TempDir.h"

namespace k_misc_shell_test {

namespace {

// Each test gets a new fixture object and with it a new ui, so the counts of messages, waits and
// event rounds start afresh.
class ShellExec3Test : public kvtest::TempDirTest {
protected:
    ScriptedUi ui;
};

TEST_F(ShellExec3Test, AProgramThatCannotStartIsReportedByItsName) {
    EXPECT_FALSE(KMisc::ShellExec3(path("missing/tool"), QString(), QString(), QStringLiteral("Busy")));
    ASSERT_EQ(ui.messages.size(), 1u);
    // The message has just the last part of the path. No wait window is created for a failed
    // start, and the running flag must not stay set.
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Unable to run tool"));
    EXPECT_TRUE(ui.waits.empty());
    EXPECT_FALSE(KMisc::ShellExecRunning);
}

TEST_F(ShellExec3Test, TheWaitRunsEventsUntilTheProgramEndsAndShowsTheWindowWhenDue) {
    bool runningSeen = false;
    // The flag is down again by the time the call returns, so it has to be sampled while events
    // run; the || keeps a single sighting.
    ui.onProcessEvents = [&] { runningSeen = runningSeen || KMisc::ShellExecRunning; };
    // The parameters are split at blanks outside double quotes, and no shell sees them: the
    // quoted text with its ';' reaches sh -c as one argument.
    ASSERT_TRUE(KMisc::ShellExec3(QStringLiteral("/bin/sh"), QStringLiteral("-c \"sleep 0.3; pwd > where.txt\""), path(),
                                  QStringLiteral("Busy running the tool"), 0, 20));
    EXPECT_FALSE(KMisc::ShellExecRunning);
    EXPECT_TRUE(runningSeen);
    EXPECT_GT(ui.eventPumps, 1);
    // The canonical path is compared because the temporary folder may be reached through a
    // symbolic link, which pwd can report resolved.
    EXPECT_EQ(readFile(path("where.txt")).trimmed(), QDir(path()).canonicalPath().toUtf8());
    ASSERT_EQ(ui.waits.size(), 1u);
    EXPECT_EQ(ui.waits[0]->message, QStringLiteral("Busy running the tool"));
    EXPECT_EQ(ui.waits[0]->shown, 1);

    // A short run shows no window.
    ASSERT_TRUE(KMisc::ShellExec3(QStringLiteral("/bin/sh"), QStringLiteral("-c \"exit 3\""), QString(),
                                  QStringLiteral("Busy"), 10000, 20));
    ASSERT_EQ(ui.waits.size(), 2u);
    // The wait object is created for the short run as well, but with 10000 as the fifth argument
    // instead of 0 it is not shown before the program ends. Exit code 3 still gives true: the
    // result does not reflect the exit code.
    EXPECT_EQ(ui.waits[1]->shown, 0);
}

}  // namespace

namespace {

TEST(CompanionPrograms, WaitingThroughTheMessengerIsOnlyForNewerTextMiningCompanions) {
    struct Case {
        const char* file;
        double version;
        bool wine;
        bool messenger;
    };
    // The name is matched without regard to case and the version decides: 71.10 passes, 71.09 does
    // not. A high version does not help another program, while the wine flag gives true whatever
    // the name and version.
    const Case cases[] = {
        {"/opt/tools/Lexmetra.exe", 71.10, false, true},  {"/opt/tools/LEXMETRA9.exe", 71.09, false, false},
        {"/opt/tools/numbrixw.exe", 99.0, false, false},  {"/opt/tools/lexmetra", 0, false, false},
        {"/opt/tools/anything", 0, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KMisc::WaitsThroughMessenger(QString::fromUtf8(c.file), c.version, c.wine), c.messenger) << c.file;
    EXPECT_EQ(KMisc::GetExeVersion(QStringLiteral("/bin/sh")), 0.0);
}

TEST(CompanionPrograms, OnlyTrackedCompanionsChangeTheirState) {
    // The state is global and would otherwise carry over between tests. A tracked subscription
    // sets it to 1 and a tracked unsubscription to 2; other numbers leave it as it was.
    KMisc::ResetShell();
    KMisc::CompanionSubscribed(1234);
    EXPECT_EQ(KMisc::WordNumbrixRunning, 0);
    KMisc::CompanionSubscribed(6677);
    EXPECT_EQ(KMisc::WordNumbrixRunning, 1);
    KMisc::CompanionUnsubscribed(5555);
    EXPECT_EQ(KMisc::WordNumbrixRunning, 1);
    KMisc::CompanionUnsubscribed(3333);
    EXPECT_EQ(KMisc::WordNumbrixRunning, 2);
    KMisc::ResetShell();
}

TEST(CompanionPrograms, IsExeRunningComparesNamesWithoutRegardToCase) {
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    // The process must be running before the list of programs is searched, or the first check
    // could come too early.
    ASSERT_TRUE(sleeper.waitForStarted());
    EXPECT_TRUE(KMisc::IsExeRunning(QStringLiteral("SLEEP")));
    EXPECT_TRUE(KMisc::IsExeRunning(QStringLiteral("Sleep.exe")));
    EXPECT_FALSE(KMisc::IsExeRunning(QStringLiteral("no-such-program-here.exe")));
    sleeper.kill();
    sleeper.waitForFinished();
}

class ProcessRunTest : public kvtest::TempDirTest {
protected:
    ScriptedUi ui;
};

TEST_F(ProcessRunTest, TheRunnersStartProgramsWithoutAShellAndWaitAsTheySay) {
    // Blocking runs: the command has ended when they return, in the folder asked for.
    KMisc::ShellExec2(QStringLiteral("/bin/sh -c \"pwd > where.txt\""), path());
    EXPECT_EQ(readFile(path("where.txt")).trimmed(), QDir(path()).canonicalPath().toUtf8());
    KMisc::ExecNewProcess(QStringLiteral("/bin/sh -c \"echo done > ") + path("done.txt") + QStringLiteral("\""));
    EXPECT_EQ(readFile(path("done.txt")).trimmed(), QByteArray("done"));
    KMisc::ExecNewProcess(path("missing/tool") + QStringLiteral(" /x"));
    ASSERT_EQ(ui.messages.size(), 1u);
    // Unlike ShellExec3, this runner reports the whole command line, parameters included.
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Unable to run ") + path("missing/tool") + QStringLiteral(" /x"));

    // A waiting run lets events through and sleeps between them: a second of waiting costs a
    // few dozen polls, not a spinning loop.
    ASSERT_TRUE(KMisc::NewShellExec(QStringLiteral("/bin/sh"), QStringLiteral("-c \"sleep 1\""), path(), true, true, false));
    EXPECT_GT(ui.eventPumps, 1);
    // Fewer than 100 rounds in about one second means an average pause of at least some 10 ms
    // between them.
    EXPECT_LT(ui.eventPumps, 100);
    EXPECT_FALSE(KMisc::NewShellExec(path("missing/tool"), QString(), QString(), true, false, false));
    // With false as the fourth argument the result is true even for a missing program, so here
    // true does not prove that anything started.
    EXPECT_TRUE(KMisc::NewShellExec(path("missing/tool"), QString(), QString(), false, false, false));

    // Just the result is checked; four.txt is not read, so the test does not depend on whether the
    // call waits for the program.
    EXPECT_TRUE(KMisc::ShellExec4(QStringLiteral("/bin/sh"), QStringLiteral("-c \"echo 4 > four.txt\""), path()));
    EXPECT_FALSE(KMisc::ShellExec4(path("missing/tool"), QString(), QString()));
}

}  // namespace

}  // namespace k_misc_shell_test
