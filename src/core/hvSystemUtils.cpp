#include "core/hvSystemUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include "core/GetFolders.h"

namespace hvSystemUtils {

QString gvTempDir;

bool MakePrivateFolder(const QString& folder) {
    if (folder.isEmpty() || !QDir().mkpath(folder)) return false;
    QString bare = folder;
    while (bare.size() > 1 && bare.endsWith(QLatin1Char('/'))) bare.chop(1);  // "link/" would follow the link
    const QByteArray native = QFile::encodeName(bare);
    struct stat st {};
    // lstat: a symbolic link planted in place of the folder would send the project's files
    // wherever it points.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) return false;
    return true;
}

namespace {

QString withSlash(QString path) {
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

bool writable(const QString& folder) {
    QTemporaryFile probe(folder + QStringLiteral("TestWrite.XXXXXX"));
    return probe.open();
}

}  // namespace

void InitializeSystemVariables() {
    const QString cache = GetFolders::GetLocalAppdataFolder();
    if (!cache.isEmpty()) {
        const QString candidate = withSlash(cache) + QStringLiteral("Halvern/work/");
        if (MakePrivateFolder(candidate) && writable(candidate)) {
            gvTempDir = candidate;
            return;
        }
    }
    // The shared temporary folder is open to every user, so the fallback is a folder of our own
    // in it, never the shared folder itself.
    const QString own = withSlash(QDir::tempPath()) + QStringLiteral("Halvern-%1/").arg(::geteuid());
    gvTempDir = own + QStringLiteral("work/");
    if (MakePrivateFolder(own)) MakePrivateFolder(gvTempDir);
}

QString hvGetTempDir() {
    return gvTempDir;
}

void ResetSystemVariables() {
    gvTempDir.clear();
}

}  // namespace hvSystemUtils
