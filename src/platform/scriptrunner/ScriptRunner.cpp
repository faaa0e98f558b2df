/*
 * Runs one Python script and blocks the calling thread until it ends or the caller stops it.
 * ExecuteScript finds the interpreter, writes the script into a temporary folder, starts the
 * process and polls it; a failure before the start returns with only the error set.
 */
#include "platform/scriptrunner/ScriptRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace hvLB {

QString PythonRunner::Interpreter() const {
    if (!interpreter_.isEmpty()) {
        const QFileInfo named(interpreter_);
        // An absolute path that is no executable file gives an empty result, with no fallback to
        // python3.
        if (named.isAbsolute()) return named.isFile() && named.isExecutable() ? named.absoluteFilePath() : QString();
        return QStandardPaths::findExecutable(interpreter_);
    }
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

ScriptRun PythonRunner::ExecuteScript(const std::function<bool()>& poll, int pollMs) {
    ScriptRun run;
    const QString python = Interpreter();
    if (python.isEmpty()) {
        run.error = QStringLiteral("python3 was not found");
        return run;
    }
    // QTemporaryDir makes its folder readable by its owner alone and removes it with the object.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kv-script-XXXXXX"));
    if (!folder.isValid()) {
        run.error = QStringLiteral("no private folder for the script: ") + folder.errorString();
        return run;
    }
    const QString scriptFile = folder.filePath(QStringLiteral("script.py"));
    {
        // The inner scope closes the file, which flushes its buffer, before the interpreter opens
        // it.
        QFile f(scriptFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(script_.toUtf8()) < 0) {
            run.error = QStringLiteral("the script cannot be written: ") + f.errorString();
            return run;
        }
    }
    QProcess process;
    process.setProgram(python);
    // -I: isolated, so that neither environment variables nor the user's site folder nor the
    // current folder change which code the script imports.
    process.setArguments({QStringLiteral("-I"), scriptFile});
    process.setWorkingDirectory(outputPath_.isEmpty() ? folder.path() : outputPath_);
    // A script that reads its input meets end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        run.error = process.errorString();
        return run;
    }
    run.started = true;
    while (!process.waitForFinished(pollMs)) {
        // waitForFinished also returns false for a process that has already ended, so the state
        // tells that from a mere timeout.
        if (process.state() == QProcess::NotRunning) break;
        if (poll && !poll()) {
            run.stopped = true;
            process.kill();
            process.waitForFinished();
            break;
        }
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
    // A stopped run keeps finished false and exitCode at -1, since the kill, not the script, ended
    // it.
    if (!run.stopped) {
        run.finished = process.exitStatus() == QProcess::NormalExit;
        run.exitCode = process.exitCode();
    }
    return run;
}

}  // namespace hvLB
