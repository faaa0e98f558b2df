/*
 * Runs real Python scripts through PythonRunner and checks what the returned ScriptRun says about
 * them. A test sets the script text, executes it in a temporary output folder, and then compares
 * the reported state with the files the script left there. The fixture skips its tests where
 * python3 is absent; the missing interpreter test stands outside it and needs no Python.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/scriptrunner/ScriptRunner.h"

namespace script_runner_test {
namespace {

using hvLB::PythonRunner;

// A file that cannot be opened reads as empty text, so a script that wrote nothing shows up as a
// failed comparison.
QString readAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ScriptRunner : public ::testing::Test {
protected:
    void SetUp() override {
        if (!runner.IsInstalled()) GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(folder.isValid());
        runner.SetOutputPath(folder.path());
    }
    PythonRunner runner;
    QTemporaryDir folder;
};

TEST_F(ScriptRunner, RunsInTheOutputFolderAndReportsItsOutput) {
    runner.SetScript("import os\nprint('hello')\nopen('out.txt', 'w').write(os.getcwd())\n");
    const hvLB::ScriptRun run = runner.ExecuteScript();
    ASSERT_TRUE(run.started) << run.error.toStdString();
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.trimmed(), "hello");
    // Both paths are made canonical because the temporary folder may lie behind a symbolic link,
    // while os.getcwd() reports the resolved path.
    EXPECT_EQ(QFileInfo(readAll(folder.filePath("out.txt"))).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());
}

TEST_F(ScriptRunner, AFailingScriptReportsItsErrorAndExitCode) {
    runner.SetScript("import sys\nsys.stderr.write('bad input')\nsys.exit(3)\n");
    const hvLB::ScriptRun run = runner.ExecuteScript();
    // A nonzero exit code still counts as finished; only exitCode tells failure from success. What
    // the script wrote to its error stream arrives in output.
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.output.contains("bad input"));
}

TEST_F(ScriptRunner, TextInTheScriptIsNeverAShellCommand) {
    // Quotes, semicolons and a command substitution are Python text here, passed in a file.
    runner.SetScript("s = \"$(touch pwned); `touch pwned2`\"\nopen('out.txt','w').write(s)\n");
    const hvLB::ScriptRun run = runner.ExecuteScript();
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(readAll(folder.filePath("out.txt")), "$(touch pwned); `touch pwned2`");
    // The script runs in the output folder, so a touch carried out by a shell would have left its
    // file here.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("pwned")));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("pwned2")));
}

TEST_F(ScriptRunner, AStoppedScriptIsKilledAndItsScriptFileRemoved) {
    runner.SetScript("import time\ntime.sleep(30)\n");
    int polls = 0;
    // The callback answers whether to go on: polls 1 and 2 return true, the third returns false
    // and ends the run long before the 30 seconds are over.
    const hvLB::ScriptRun run = runner.ExecuteScript([&] { return ++polls < 3; }, 20);
    // Stopped at the third poll, not waited for: a run left to its end would have finished.
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "the script was not written beside the output";
}

TEST(ScriptRunnerSetup, AMissingInterpreterIsReportedWithoutRunning) {
    PythonRunner runner;
    runner.SetInterpreter("/nonexistent/python3");
    EXPECT_FALSE(runner.IsInstalled());
    runner.SetScript("print(1)");
    const hvLB::ScriptRun run = runner.ExecuteScript();
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(run.error.isEmpty());
}

}  // namespace
}  // namespace script_runner_test
