#include "core/hvSystemUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "core/GetFolders.h"

namespace hvSystemUtils {

QString gvTempDir;

namespace {

QString withSlash(QString path) {
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

QString withoutSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);  // "link/" would follow the link
    return path;
}

// What a folder that already exists may look like.
enum class Existing {
    MakePrivate,  // ours: whatever its mode, it is made private
    OnlyPrivate,  // ours and already private: a folder of ours that was ever open may hold what
                  // another user planted in it
};

// Creates the last part of folder (its parents must exist) readable by its owner alone, or checks
// the folder already there. The folder is opened without following a link and checked through
// that handle, so nothing can be swapped in between the check and the mode change.
bool privateFolder(const QString& folder, Existing existing) {
    const QByteArray native = QFile::encodeName(withoutSlash(folder));
    const bool created = ::mkdir(native.constData(), 0700) == 0;
    if (!created && errno != EEXIST) return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != 0700) {
        if (!created && existing == Existing::OnlyPrivate)
            ok = false;
        else
            ok = ::fchmod(fd, 0700) == 0;
    }
    ::close(fd);
    return ok;
}

bool writable(const QString& folder) {
    QTemporaryFile probe(folder + QStringLiteral("TestWrite.XXXXXX"));
    return probe.open();
}

// A folder under the shared temporary folder, where every user may create names: "name/work/"
// is used only when both are real folders of this user, private from the start.
bool usableFallback(const QString& own) {
    const QString work = own + QStringLiteral("work/");
    return privateFolder(own, Existing::OnlyPrivate) && privateFolder(work, Existing::OnlyPrivate) &&
           writable(work);
}

}  // namespace

bool MakePrivateFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString bare = withoutSlash(folder);
    const QString parent = QFileInfo(bare).path();
    if (!QDir().mkpath(parent)) return false;
    return privateFolder(bare, Existing::MakePrivate);
}

void InitializeSystemVariables() {
    gvTempDir.clear();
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
    // An unusable TMPDIR gives no path at all, which must not become the root folder.
    if (QDir::tempPath().isEmpty() || QDir::isRelativePath(QDir::tempPath())) return;
    const QString temp = withSlash(QDir::tempPath());
    const QString own = temp + QStringLiteral("Halvern-%1/").arg(::geteuid());
    if (usableFallback(own)) {
        gvTempDir = own + QStringLiteral("work/");
        return;
    }
    // Another user holds the usual name, or planted something in it: a fresh folder with a name
    // nobody could foresee, which mkdtemp creates private.
    QByteArray pattern = QFile::encodeName(temp + QStringLiteral("Halvern-%1-XXXXXX").arg(::geteuid()));
    if (::mkdtemp(pattern.data())) {
        const QString fresh = withSlash(QFile::decodeName(pattern));
        if (usableFallback(fresh)) gvTempDir = fresh + QStringLiteral("work/");
    }
}

QString hvGetTempDir() {
    return gvTempDir;
}

void ResetSystemVariables() {
    gvTempDir.clear();
}

}  // namespace hvSystemUtils
