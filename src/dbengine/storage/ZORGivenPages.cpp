#include "dbengine/storage/ZORGivenPages.h"

#include "platform/runtime/FileHandle.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

QString ListPrefix(const QString& DatabaseFileName) {
    return QFileInfo(DatabaseFileName).fileName() + QStringLiteral(".given-");
}

// The paths of the lists beside a database, its own included.
QStringList ListPaths(const QString& DatabaseFileName) {
    const QDir dir = QFileInfo(DatabaseFileName).absoluteDir();
    QStringList paths =
        dir.entryList({ListPrefix(DatabaseFileName) + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (QString& path : paths) path = dir.absoluteFilePath(path);
    return paths;
}

// A list as another process may hold it open; none when it cannot be opened.
std::unique_ptr<kv::rt::TFileHandle> OpenList(const QString& Path) {
    return kv::rt::TFileHandle::Open(Path, kv::rt::faReadWrite, kv::rt::fsShareReadWrite,
                                     kv::rt::TFileCreation::OpenExisting);
}

}  // namespace

TZORGivenPages::TZORGivenPages() = default;

TZORGivenPages::~TZORGivenPages() {
    try {
        Close();
    } catch (...) {
    }
}

bool TZORGivenPages::Open(const QString& DatabaseFileName) {
    Close();
    const QFileInfo db(DatabaseFileName);
    // The process id and this object's address keep the lists of two opens in one process apart.
    const QString unique = QStringLiteral("%1-%2").arg(::getpid()).arg(quintptr(this), 0, 16);
    const QString name = db.absolutePath() + QLatin1Char('/') + ListPrefix(DatabaseFileName) + unique;
    // The list takes its name only once it is locked, so that no other process finds it unlocked
    // and takes it for the list of a dead one.
    const QString draft =
        db.absolutePath() + QStringLiteral("/.") + db.fileName() + QStringLiteral(".giving-") + unique;
    auto handle = kv::rt::TFileHandle::Open(draft, kv::rt::faReadWrite, kv::rt::fsShareReadWrite,
                                            kv::rt::TFileCreation::CreateAlways);
    if (!handle) return false;
    if (!handle->LockFile(0, 1) || !QFile::rename(draft, name)) {
        handle.reset();
        QFile::remove(draft);
        return false;
    }
    FHandle = std::move(handle);
    FFileName = name;
    FSize = 0;
    return true;
}

void TZORGivenPages::Close() {
    ReleaseDead();
    FBySession.clear();
    FPendingAt = -1;
    FSize = -1;
    if (!FHandle) return;
    FHandle.reset();
    QFile::remove(FFileName);
    FFileName.clear();
}

qint64 TZORGivenPages::ListSize() {
    if (FSize < 0) FSize = FHandle->Size();
    return FSize;
}

void TZORGivenPages::Written(qint64 At, qint64 Asked, qint64 Done) {
    if (Done != Asked)
        FSize = -1;
    else if (FSize >= 0)
        FSize = std::max(FSize, At + Done);
}

void TZORGivenPages::BeginGive() {
    if (!FHandle) return;
    FPendingAt = ListSize();
    const qint32 pending = PendingMark;
    const qint64 done = FHandle->WriteAt(FPendingAt, &pending, sizeof(pending));
    Written(FPendingAt, sizeof(pending), done);
    if (done != sizeof(pending)) FPendingAt = -1;
}

void TZORGivenPages::AbortGive() {
    if (!FHandle || FPendingAt < 0) return;
    FSize = FHandle->SetSize(FPendingAt) ? FPendingAt : -1;
    FPendingAt = -1;
}

void TZORGivenPages::Add(qint32 SessionID, qint32 PageNo) {
    if (!FHandle) return;
    FBySession[SessionID].append(PageNo);
    // Written in place of the mark, not rewritten: a page is written down before the caller can
    // use it.
    const qint64 at = FPendingAt >= 0 ? FPendingAt : ListSize();
    FPendingAt = -1;
    const qint64 done = FHandle->WriteAt(at, &PageNo, sizeof(PageNo));
    Written(at, sizeof(PageNo), done);
    if (done != sizeof(PageNo)) Rewrite();
}

void TZORGivenPages::AddPages(qint32 SessionID, const QList<qint32>& Pages) {
    if (!FHandle || Pages.isEmpty()) return;
    FBySession[SessionID].append(Pages);
    const qint64 at = ListSize();
    const qint64 bytes = qint64(Pages.size()) * qint64(sizeof(qint32));
    const qint64 done = FHandle->WriteAt(at, Pages.constData(), bytes);
    Written(at, bytes, done);
    if (done != bytes) Rewrite();
}

void TZORGivenPages::Drop(qint32 SessionID) {
    if (!FHandle || FBySession.remove(SessionID) == 0) return;
    Rewrite();
}

void TZORGivenPages::Rewrite() {
    QByteArray all;
    for (auto it = FBySession.cbegin(); it != FBySession.cend(); ++it)
        for (qint32 page : it.value()) all.append(reinterpret_cast<const char*>(&page), sizeof(page));
    FSize = FHandle->SetSize(0) ? 0 : -1;
    if (!all.isEmpty()) Written(0, all.size(), FHandle->WriteAt(0, all.constData(), all.size()));
}

TZORGivenPages::TFound TZORGivenPages::Scan(const QString& DatabaseFileName) {
    ReleaseDead();
    TFound found;
    for (const QString& path : ListPaths(DatabaseFileName)) {
        if (path == FFileName) continue;
        auto handle = OpenList(path);
        if (!handle) {
            ++found.LiveLists;
            continue;
        }
        QByteArray bytes(int(std::max<qint64>(handle->Size(), 0)), '\0');
        const qint64 got = handle->ReadAt(0, bytes.data(), bytes.size());
        const qint32 count = qint32(std::max<qint64>(got, 0) / 4);
        QList<qint32> pages(count);
        if (count > 0) std::memcpy(pages.data(), bytes.constData(), size_t(count) * 4);
        if (handle->LockFile(0, 1)) {
            found.DeadFiles.append(path);
            for (qint32 page : pages) {
                if (page == PendingMark)
                    found.DeadWhileGiving = true;
                else
                    found.DeadPages.append(page);
            }
            FDeadHandles.push_back(std::move(handle));
            FDeadFiles.append(path);
        } else {
            ++found.LiveLists;
            for (qint32 page : pages) found.LivePages.insert(page);
        }
    }
    return found;
}

void TZORGivenPages::RemoveDeadLists(const QString& DatabaseFileName) {
    for (const QString& path : ListPaths(DatabaseFileName)) {
        auto handle = OpenList(path);
        // Removed while its lock is held, so that no process can start using it in between.
        if (handle && handle->LockFile(0, 1)) QFile::remove(path);
    }
}

void TZORGivenPages::ReleaseDead() {
    for (const QString& path : FDeadFiles) QFile::remove(path);
    FDeadFiles.clear();
    FDeadHandles.clear();
}
