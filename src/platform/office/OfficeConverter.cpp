/*
 * Converts documents with LibreOffice. convert() prefers a running instance: a Python bridge
 * process, started on first need, that drives one hidden LibreOffice and answers each request line
 * with one line. Formats without a known filter, and converters whose bridge did not come up, go
 * through convertOnce(), which runs the program anew for the file. Both ways use the profile
 * folder the constructor prepares, and a bridge that stops answering is killed so that the next
 * request can start another.
 */
#include "platform/office/OfficeConverter.h"

#include "platform/office/OfficePackage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <csignal>

#include <signal.h>

namespace kv::office {

namespace {

// Shared by all converters of the process. This one counts constructed converters, even those
// whose profile folder could not be made.
int sessionsStarted = 0;
// Counts bridges that reported READY and every call of convertOnce.
int instancesStarted = 0;

// The filters LibreOffice stores a loaded document with, by target format.
QString filterFor(const QString& format) {
    // These are LibreOffice's own export filter names and must match exactly. A format not listed
    // gives an empty string, which sends convert() to convertOnce().
    if (format == QLatin1String("rtf")) return QStringLiteral("Rich Text Format");
    if (format == QLatin1String("pptx")) return QStringLiteral("Impress MS PowerPoint 2007 XML");
    return QString();
}

// Drives one LibreOffice: starts it in a session of its own listening on a private pipe,
// prints "READY <its process id>", then for every line "source TAB target TAB filter" loads the
// source hidden, read-only and with macros never run, stores it, and prints "OK" or "FAILED
// <why>". An empty line or the end of input ends LibreOffice.
constexpr char kBridgeScript[] = R"PY(import os, signal, subprocess, sys, time
import uno
from com.sun.star.beans import PropertyValue

def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p

soffice, profile, pipe = sys.argv[1:4]
office = subprocess.Popen([soffice, "-env:UserInstallation=" + uno.systemPathToFileUrl(profile), "--headless",
                           "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                           "--accept=pipe,name=%s;urp;" % pipe],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          start_new_session=True)
def out(text):
    sys.stdout.write(text + "\n"); sys.stdout.flush()
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    ctx = None
    while ctx is None:
        if office.poll() is not None:
            out("FAILED LibreOffice ended while starting"); sys.exit(1)
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            time.sleep(0.2)
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    out("READY %d" % office.pid)
    for line in sys.stdin:
        fields = line.rstrip("\n").split("\t")
        if len(fields) != 3:
            break
        source, target, filt = fields
        try:
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                               (prop("Hidden", True), prop("ReadOnly", True),
                                                prop("MacroExecutionMode", 0)))
            if doc is None:
                raise RuntimeError("the file cannot be opened")
            try:
                doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", filt),))
            finally:
                doc.close(True)
            out("OK")
        except Exception as e:
            out("FAILED " + str(e).replace("\n", " "))
    try:
        desktop.terminate()
    except Exception:
        pass
finally:
    try:
        office.wait(timeout=30)
    except Exception:
        os.killpg(office.pid, signal.SIGKILL)
)PY";

// Macros of converted documents never run: the highest security level, and execution off.
constexpr char kProfileSettings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"DisableMacrosExecution\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "</oor:items>\n";

}  // namespace

// Prepares the private profile. If the temporary folder cannot be made, profile_ stays empty and
// isAvailable() answers false, so later code may rely on the folder once that check has passed.
OfficeConverter::OfficeConverter() : program_(program()) {
    ++sessionsStarted;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kv-office-XXXXXX"));
    if (!dir->isValid()) return;
    QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // LibreOffice reads its user settings from "user/registrymodifications.xcu" below the
    // UserInstallation folder, so the macro settings have to be in place before the first start.
    QDir(dir->path()).mkpath(QStringLiteral("profile/user"));
    QFile settings(dir->filePath(QStringLiteral("profile/user/registrymodifications.xcu")));
    if (settings.open(QIODevice::WriteOnly)) settings.write(kProfileSettings);
    profile_ = std::move(dir);
}

struct OfficeConverter::Instance {
    QProcess bridge;
    qint64 officeGroup = 0;  // LibreOffice's process group, ended with it when it hangs
};

// The instance is stopped before the members go, so LibreOffice does not lose its profile folder
// while still running.
OfficeConverter::~OfficeConverter() {
    stopInstance(false);
}

int OfficeConverter::InstancesStarted() {
    return instancesStarted;
}

// Brings up the bridge unless one is running, and returns true only after it has reported READY.
// False makes convert() fall back to convertOnce().
bool OfficeConverter::startInstance(int timeoutMs) {
    if (instance_) return true;
    if (bridgeMissing_) return false;
    // Set in advance so that each early return below leaves it set. Later conversions then skip
    // the attempt instead of waiting for the same failure again; only READY clears it.
    bridgeMissing_ = true;  // until it answers
    // The script imports uno, which distributions usually install for the system's own
    // interpreter, so that one is preferred to whatever the search path finds first.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) return false;
    const QString script = QDir(profile_->path()).filePath(QStringLiteral("bridge.py"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly) || f.write(kBridgeScript) < 0) return false;
    // Closing writes out buffered data, so Python finds the whole script.
    f.close();
    auto instance = std::make_unique<Instance>();
    // Keeps Python's error output out of the answers, which are read line by line from standard
    // output.
    instance->bridge.setProcessChannelMode(QProcess::SeparateChannels);
    instance->bridge.start(python, {script, program_, QDir(profile_->path()).filePath(QStringLiteral("profile")),
                                    // A name nobody can guess, so that no other program finds the pipe.
                                    QStringLiteral("kv-office-") + QUuid::createUuid().toString(QUuid::Id128)});
    if (!instance->bridge.waitForStarted()) return false;
    QElapsedTimer timer;
    timer.start();
    while (!instance->bridge.canReadLine() && instance->bridge.state() == QProcess::Running && timer.elapsed() < timeoutMs)
        instance->bridge.waitForReadyRead(int(std::min<qint64>(1000, timeoutMs - timer.elapsed())));
    // Without a line, because time ran out or the bridge ended, this is empty and fails the READY
    // test like a FAILED answer does.
    const QByteArray line = instance->bridge.readLine().trimmed();
    if (!line.startsWith("READY ")) {
        // Handed over first because stopInstance works on the member, not on the local pointer.
        instance_ = std::move(instance);
        stopInstance(true);
        return false;
    }
    // The script starts LibreOffice in a new session, which makes its process id the id of its
    // group too. "READY " is six characters, so "READY 4711" yields 4711.
    instance->officeGroup = line.mid(6).toLongLong();
    instance_ = std::move(instance);
    bridgeMissing_ = false;
    ++instancesStarted;
    return true;
}

// Ends the instance, politely or by force, and does nothing when there is none. Afterwards
// instance_ is empty, so startInstance may start another.
void OfficeConverter::stopInstance(bool kill) {
    if (!instance_) return;
    QProcess& bridge = instance_->bridge;
    if (!kill) {
        // End of input ends the script's loop, after which it asks LibreOffice to terminate and
        // waits up to 30 seconds before killing the group itself. The 60 seconds here leave room
        // for that.
        bridge.closeWriteChannel();
        kill = !bridge.waitForFinished(60000);
    }
    if (kill) {
        // A negative id addresses the whole process group, so LibreOffice's child processes end
        // too. The test matters: 0 would mean the caller's own group, and -1 every process the
        // user may signal.
        if (instance_->officeGroup > 1) ::kill(pid_t(-instance_->officeGroup), SIGKILL);
        bridge.kill();
        // Collects the killed process before its QProcess is destroyed by the reset.
        bridge.waitForFinished(5000);
    }
    instance_.reset();
}

// Empty when soffice is not on the search path.
QString OfficeConverter::program() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

bool OfficeConverter::isAvailable() const {
    return !program_.isEmpty() && profile_;
}

int OfficeConverter::SessionsStarted() {
    return sessionsStarted;
}

// Returns the path of the converted file in outFolder, or throws EOfficeError. Starting the bridge
// and converting are timed separately, so a first call may take longer than timeoutMs.
QString OfficeConverter::convert(const QString& source, const QString& format, const QString& outFolder, int timeoutMs) {
    if (!isAvailable()) throw EOfficeError(QStringLiteral("LibreOffice is not installed."));
    const QString filter = filterFor(format);
    if (filter.isEmpty() || !startInstance(timeoutMs)) return convertOnce(source, format, outFolder, timeoutMs);
    const QFileInfo in(source);
    // Only the last suffix is replaced: "report.v2.doc" becomes "report.v2.rtf".
    const QString target = QDir(outFolder).filePath(in.completeBaseName() + QLatin1Char('.') + format);
    QFile::remove(target);
    QProcess& bridge = instance_->bridge;
    // Three fields in the order the script unpacks them; any other number of fields ends its loop.
    // The paths are absolute because the script turns them into file URLs.
    QString request = in.absoluteFilePath() + QLatin1Char('\t') + QFileInfo(target).absoluteFilePath() + QLatin1Char('\t') + filter;
    request.remove(QLatin1Char('\n'));
    // The line feed completes the request. QProcess buffers the write, and the waiting below sends
    // it.
    bridge.write(request.toUtf8() + '\n');
    QElapsedTimer timer;
    timer.start();
    while (!bridge.canReadLine() && bridge.state() == QProcess::Running && timer.elapsed() < timeoutMs)
        bridge.waitForReadyRead(int(std::min<qint64>(1000, timeoutMs - timer.elapsed())));
    if (!bridge.canReadLine()) {
        // Hung or gone: this LibreOffice is ended, and the next file starts a new one.
        stopInstance(true);
        throw EOfficeError(QStringLiteral("LibreOffice did not finish converting %1.").arg(source));
    }
    const QString answer = QString::fromUtf8(bridge.readLine()).trimmed();
    // A FAILED answer leaves the instance running for the next file. mid(7) cuts off "FAILED " and
    // keeps the reason, which stays blank if the answer was OK but no file appeared.
    if (answer != QLatin1String("OK") || !QFileInfo::exists(target))
        throw EOfficeError(QStringLiteral("LibreOffice could not convert %1: %2").arg(source, answer.mid(7)));
    return target;
}

// Runs LibreOffice once with its own command-line conversion. That names the result after the
// source, so target must be composed by the same rule to be found.
QString OfficeConverter::convertOnce(const QString& source, const QString& format, const QString& outFolder, int timeoutMs) {
    ++instancesStarted;
    const QFileInfo in(source);
    const QString target = QDir(outFolder).filePath(in.completeBaseName() + QLatin1Char('.') + format);
    QFile::remove(target);  // an old result must not pass for this one
    QProcess p;
    // Merged so that the error text below can quote whatever the program printed on either stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program_, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(QDir(profile_->path()).filePath(QStringLiteral("profile"))).toString(),
                       QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                       QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outFolder,
                       in.absoluteFilePath()});
    if (!p.waitForStarted()) throw EOfficeError(QStringLiteral("LibreOffice cannot be started."));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        throw EOfficeError(QStringLiteral("LibreOffice did not finish converting %1.").arg(source));
    }
    // The presence of the result decides; the exit code is not consulted.
    if (!QFileInfo::exists(target))
        throw EOfficeError(QStringLiteral("LibreOffice could not convert %1: %2")
                               .arg(source, QString::fromLocal8Bit(p.readAll()).trimmed()));
    return target;
}

}  // namespace kv::office
