#include "platform/runtime/TempFiles.h"

#include "platform/runtime/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::rt {

QString GetTempPath() {
    QString path = QDir::tempPath();
    if (!path.endsWith(u'/')) path += u'/';
    return path;
}

namespace {

// The process's umask, read without changing it (umask(2) can only be read by setting it, which
// would race with files other threads create meanwhile).
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return mode_t(mask & 0777);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

bool SetNewFileMode(const QString& fileName) {
    return ::chmod(QFile::encodeName(fileName).constData(), 0666 & ~currentUmask()) == 0;
}

QString GetTempFileName(const QString& folder, const QString& prefix) {
    QString dir = folder.isEmpty() ? GetTempPath() : folder;
    if (!dir.endsWith(u'/')) dir += u'/';
    int lastError = 0;
    // Random starting points make collisions between processes rare; O_EXCL makes them harmless.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint32 number = QRandomGenerator::global()->generate();
        const QString name = dir + prefix + QString::number(number, 16).toUpper() + QStringLiteral(".tmp");
        const int fd =
            ::open(QFile::encodeName(name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        lastError = errno;
        if (lastError != EEXIST) break;
    }
    throw EInOutError(
        QStringLiteral("Cannot create a temporary file in %1: %2").arg(dir, SysErrorMessage(lastError)),
        lastError);
}

std::unique_ptr<TFileHandle> CreateTemporaryFile(const QString& prefix, int* error) {
    int e = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = GetTempPath() + prefix +
                             QString::number(QRandomGenerator::global()->generate64(), 16).toUpper() +
                             QStringLiteral(".tmp");
        // Created readable by its owner alone before the handle opens it: the shared temporary
        // folder is open to every user, and the file lives there until the handle removes its name.
        const QByteArray native = QFile::encodeName(name);
        const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            e = errno;
            if (e != EEXIST) break;
            continue;
        }
        ::close(fd);
        auto handle = TFileHandle::Open(name, faReadWrite, fsExclusive, TFileCreation::OpenExisting, &e, true);
        if (handle) {
            if (error) *error = 0;
            return handle;
        }
        ::unlink(native.constData());
        break;
    }
    if (error) *error = e;
    return nullptr;
}

}  // namespace kv::rt
