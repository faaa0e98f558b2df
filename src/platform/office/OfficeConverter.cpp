#include "platform/office/OfficeConverter.h"

#include "platform/office/OfficePackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace kv::office {

namespace {

int sessionsStarted = 0;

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

OfficeConverter::OfficeConverter() : program_(program()) {
    ++sessionsStarted;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kv-office-XXXXXX"));
    if (!dir->isValid()) return;
    QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(dir->path()).mkpath(QStringLiteral("user"));
    QFile settings(dir->filePath(QStringLiteral("user/registrymodifications.xcu")));
    if (settings.open(QIODevice::WriteOnly)) settings.write(kProfileSettings);
    profile_ = std::move(dir);
}

OfficeConverter::~OfficeConverter() = default;

QString OfficeConverter::program() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

bool OfficeConverter::isAvailable() const {
    return !program_.isEmpty() && profile_;
}

int OfficeConverter::SessionsStarted() {
    return sessionsStarted;
}

QString OfficeConverter::convert(const QString& source, const QString& format, const QString& outFolder,
                                 int timeoutMs) const {
    if (!isAvailable()) throw EOfficeError(QStringLiteral("LibreOffice is not installed."));
    const QFileInfo in(source);
    const QString target = QDir(outFolder).filePath(in.completeBaseName() + QLatin1Char('.') + format);
    QFile::remove(target);  // an old result must not pass for this one
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program_, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile_->path()).toString(),
                       QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                       QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outFolder,
                       in.absoluteFilePath()});
    if (!p.waitForStarted()) throw EOfficeError(QStringLiteral("LibreOffice cannot be started."));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        throw EOfficeError(QStringLiteral("LibreOffice did not finish converting %1.").arg(source));
    }
    if (!QFileInfo::exists(target))
        throw EOfficeError(QStringLiteral("LibreOffice could not convert %1: %2")
                               .arg(source, QString::fromLocal8Bit(p.readAll()).trimmed()));
    return target;
}

}  // namespace kv::office
