#include "core/KMiscShell.h"

#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "core/KMiscMessages.h"
#include "core/UiServices.h"

namespace KMisc {

bool ShellExecRunning = false;
int WordNumbrixRunning = 0;

namespace {

bool isCompanion(int id) {
    for (int c : kCompanionIds)
        if (c == id) return true;
    return false;
}

// Program and arguments of a command line; empty program when it has none.
QStringList splitCommand(const QString& commandLine) {
    return QProcess::splitCommand(commandLine);
}

}  // namespace

void CompanionSubscribed(int subscriberId) {
    if (isCompanion(subscriberId)) WordNumbrixRunning = 1;
}

void CompanionUnsubscribed(int subscriberId) {
    if (isCompanion(subscriberId)) WordNumbrixRunning = 2;
}

QString CompanionName(int subscriberId) {
    switch (subscriberId) {
    case 6677: return QStringLiteral("Lexmetra");
    case 3333: return QStringLiteral("Numbrix");
    default: return {};
    }
}

bool WaitsThroughMessenger(const QString& file, double version, bool onCompatibilityLayer) {
    if (onCompatibilityLayer) return true;
    return file.toLower().contains(QLatin1String("lexmetra")) && version > kMessengerCompanionVersion;
}

bool ShellExec3(const QString& file, const QString& parameters, const QString& folder, const QString& message,
                int firstShowMs, int pollMs) {
    ShellExecRunning = true;
    struct Clear {
        ~Clear() { ShellExecRunning = false; }
    } clear;
    WordNumbrixRunning = 0;
    // No program here carries version information and no compatibility layer runs, so every
    // program is waited for by its exit (WaitsThroughMessenger is false for all of them).
    QProcess process;
    process.setProgram(file);
    process.setArguments(QProcess::splitCommand(parameters));
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    process.start();
    if (!process.waitForStarted()) {
        hvShowMessage(QStringLiteral("Unable to run ") + QFileInfo(file).fileName());
        return false;
    }
    const std::unique_ptr<UiServices::WaitWindow> wait = Ui().waitWindow(message);
    QElapsedTimer sinceShown;
    sinceShown.start();
    while (!process.waitForFinished(pollMs)) {
        Ui().processEvents();
        if (process.state() == QProcess::NotRunning) break;
        if (wait && !wait->isShown() && sinceShown.elapsed() >= firstShowMs) {
            wait->show();
            Ui().processEvents();
            // The window waits for the program to be the active one again; only a window that
            // was really shown starts a new interval.
            if (wait->isShown()) sinceShown.restart();
        }
    }
    return true;
}

void ExecNewProcess(const QString& commandLine) {
    QStringList args = splitCommand(commandLine);
    const QString program = args.isEmpty() ? QString() : args.takeFirst();
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.start();
    if (program.isEmpty() || !process.waitForStarted()) {
        hvShowMessage(QStringLiteral("Unable to run ") + commandLine);
        return;
    }
    process.waitForFinished(-1);
}

void ShellExec2(const QString& commandLine, const QString& folder) {
    QStringList args = splitCommand(commandLine);
    const QString program = args.isEmpty() ? QString() : args.takeFirst();
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    process.start();
    if (program.isEmpty() || !process.waitForStarted()) {
        hvShowMessage(QStringLiteral("Unable to run ") + commandLine);
        return;
    }
    process.waitForFinished(-1);
}

bool ShellExec4(const QString& file, const QString& parameters, const QString& folder) {
    return QProcess::startDetached(file, QProcess::splitCommand(parameters), folder);
}

bool NewShellExec(const QString& file, const QString& parameters, const QString& folder, bool wait,
                  bool /*runAsAdmin*/, bool /*show*/, int pollMs) {
    if (!wait) {
        QProcess::startDetached(file, QProcess::splitCommand(parameters), folder);
        return true;
    }
    QProcess process;
    process.setProgram(file);
    process.setArguments(QProcess::splitCommand(parameters));
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    process.start();
    if (!process.waitForStarted()) return false;
    // Each poll sleeps until the program ends or the interval passes, so waiting costs no CPU.
    while (!process.waitForFinished(pollMs)) {
        Ui().processEvents();
        if (process.state() == QProcess::NotRunning) break;
    }
    Ui().processEvents();
    return true;
}

bool IsExeRunning(const QString& exeName) {
    QString wanted = exeName.toUpper();
    const QString bare = wanted.endsWith(QLatin1String(".EXE")) ? wanted.chopped(4) : wanted;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric) continue;
        // The executable's own name: the target of exe where it can be read, else the first
        // word of the command line (comm is cut at 15 characters).
        QString name = QFileInfo(QFile::symLinkTarget(proc.filePath(entry + QStringLiteral("/exe")))).fileName();
        if (name.isEmpty()) {
            QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
            if (cmdline.open(QIODevice::ReadOnly)) name = QFileInfo(QString::fromLocal8Bit(cmdline.readLine().split('\0').value(0))).fileName();
        }
        if (name.isEmpty()) continue;
        const QString upper = name.toUpper();
        if (upper == wanted || upper == bare) return true;
    }
    return false;
}

double GetExeVersion(const QString& /*programFile*/) {
    return 0;
}

void ResetShell() {
    ShellExecRunning = false;
    WordNumbrixRunning = 0;
}

}  // namespace KMisc
