#include "platform/runtime/FileReplace.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace kv::rt {

namespace {

bool Injected(const TReplaceFault& Fault, TReplaceStep Step, int* Error) {
    if (Fault && Fault(Step)) {
        if (Error) *Error = EIO;
        return true;
    }
    return false;
}

bool Fail(int* Error) {
    if (Error) *Error = errno;
    return false;
}

bool SyncPath(const QByteArray& Path, int Flags, int* Error) {
    const int fd = ::open(Path.constData(), Flags | O_CLOEXEC);
    if (fd < 0) return Fail(Error);
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!ok) {
        errno = saved;
        return Fail(Error);
    }
    return true;
}

// The name under which the old file stays reachable while its name changes hands.
QByteArray KeptName(const QByteArray& Target) { return Target + ".replacing"; }

}  // namespace

bool FlushFileToDisk(const QString& Path, int* Error) {
    return SyncPath(QFile::encodeName(Path), O_RDONLY, Error);
}

bool FlushFolderOf(const QString& Path, int* Error) {
    return SyncPath(QFile::encodeName(QFileInfo(Path).absolutePath()), O_RDONLY | O_DIRECTORY, Error);
}

bool ReplaceFileDurably(const QString& NewPath, const QString& TargetPath, int* Error, const TReplaceFault& Fault) {
    const QByteArray from = QFile::encodeName(NewPath);
    const QByteArray to = QFile::encodeName(TargetPath);
    if (Injected(Fault, TReplaceStep::FlushNew, Error) || !FlushFileToDisk(NewPath, Error)) return false;

    // A second name for the old file lets a failed folder flush put it back; a file system without
    // hard links goes on without that safety net.
    const QByteArray kept = KeptName(to);
    ::unlink(kept.constData());
    if (Injected(Fault, TReplaceStep::KeepOld, Error)) return false;
    bool haveKept = ::link(to.constData(), kept.constData()) == 0;
    if (!haveKept && errno != EPERM && errno != ENOTSUP && errno != EXDEV && errno != EMLINK && errno != ENOENT)
        return Fail(Error);

    int renameError = 0;
    if (Injected(Fault, TReplaceStep::Rename, &renameError) || ::rename(from.constData(), to.constData()) != 0) {
        if (renameError == 0) renameError = errno;
        if (haveKept) ::unlink(kept.constData());
        if (Error) *Error = renameError;
        return false;
    }

    int flushError = 0;
    if (Injected(Fault, TReplaceStep::FlushFolder, &flushError) || !FlushFolderOf(TargetPath, &flushError)) {
        // The rename may not survive a crash: put the old file back under its name and the new
        // one under its own, so that the caller sees exactly the state it started from.
        if (haveKept && ::link(to.constData(), from.constData()) == 0 &&
            ::rename(kept.constData(), to.constData()) == 0) {
            FlushFolderOf(TargetPath, nullptr);
        }
        if (Error) *Error = flushError;
        return false;
    }
    if (haveKept) {
        ::unlink(kept.constData());
        FlushFolderOf(TargetPath, nullptr);
    }
    return true;
}

}  // namespace kv::rt
