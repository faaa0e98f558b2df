#include "platform/runtime/FileHandle.h"

#include <QFile>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace kv::rt {

namespace {

// Sharing is recorded as shared locks on four bytes far beyond any data a file will hold: one
// byte for "open for reading", one for "open for writing", one for "denies reading to others",
// one for "denies writing to others". Every open takes its bytes first and then checks the
// opposite bytes for holders other than itself, so of two racing opens at least one sees the
// other.
constexpr off_t kShareBase = LLONG_MAX - 64;
constexpr off_t kAccessRead = kShareBase + 0;
constexpr off_t kAccessWrite = kShareBase + 1;
constexpr off_t kDenyRead = kShareBase + 2;
constexpr off_t kDenyWrite = kShareBase + 3;

struct Range {
    quint64 handle;
    qint64 offset;
    qint64 count;
};

// A file's ranges, held through any of the process's handles, are kept in falling offset order.
// A database file can carry hundreds of ranges held for long above the few bytes locked and
// unlocked around most reads: each answer is a binary search rather than a walk, and the
// ranges that come and go sit at the end of the array, where adding and removing them moves
// nothing. A file's entry outlives its unlocks (it goes when a handle of the file closes with
// nothing held), so that a lock and its unlock cost no allocation once the file's first range
// has been recorded.
struct LockTable {
    std::mutex mutex;
    std::map<std::pair<quint64, quint64>, std::vector<Range>> files;  // by device and inode
};

LockTable* lockTable = nullptr;

// A forked child inherits a copy of the table that describes its parent's handles; it starts
// afresh (with a new mutex, since another thread may have held the old one at the fork).
void resetTableInChild() {
    lockTable = new LockTable;
}

LockTable& table() {
    static std::once_flag once;
    std::call_once(once, [] {
        lockTable = new LockTable;
        pthread_atfork(nullptr, nullptr, resetTableInChild);
    });
    return *lockTable;
}

std::atomic<quint64> nextHandleId{1};

bool setLock(int fd, short type, off_t start, off_t length) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether a handle other than this descriptor's holds a lock on the byte.
bool heldByOther(int fd, off_t byte) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool overlaps(const Range& r, qint64 offset, qint64 count) {
    return r.offset < offset + count && offset < r.offset + r.count;
}

}  // namespace

TFileHandle::TFileHandle(int fd, QString fileName, unsigned access, bool writableDescriptor, quint64 dev,
                         quint64 ino)
    : fd_(fd),
      fileName_(std::move(fileName)),
      access_(access),
      writableDescriptor_(writableDescriptor),
      dev_(dev),
      ino_(ino),
      id_(nextHandleId++) {}

TFileHandle::~TFileHandle() {
    {
        LockTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.files.find({dev_, ino_});
        if (it != t.files.end()) {
            std::erase_if(it->second, [this](const Range& r) { return r.handle == id_; });
            if (it->second.empty()) t.files.erase(it);
        }
    }
    ::close(fd_);  // releases every lock of this open file description
}

std::unique_ptr<TFileHandle> TFileHandle::Open(const QString& fileName, unsigned access, unsigned share,
                                               TFileCreation creation, int* error, bool deleteOnClose) {
    auto failWith = [error](int e) {
        if (error) *error = e;
        return std::unique_ptr<TFileHandle>();
    };
    if (fileName.isEmpty() || (access & faReadWrite) == 0) return failWith(EINVAL);
    const QByteArray path = QFile::encodeName(fileName);
    int flags = O_CLOEXEC;
    switch (creation) {
        case TFileCreation::OpenExisting:
            break;
        case TFileCreation::CreateAlways:
        case TFileCreation::OpenAlways:
            flags |= O_CREAT;
            break;
        case TFileCreation::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
    }
    // Read-write whenever the file allows it: exclusive byte locks need a writable descriptor,
    // and the original locks bytes through read-only handles too. Writes stay refused unless asked for.
    bool writable = true;
    int fd = ::open(path.constData(), O_RDWR | flags, 0666);
    if (fd < 0 && !(access & faWrite) &&
        (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
        writable = false;
        fd = ::open(path.constData(), O_RDONLY | flags, 0666);
    }
    if (fd < 0) return failWith(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return failWith(e);
    }

    bool sharingSupported = true;
    auto take = [&](off_t byte) {
        if (setLock(fd, F_RDLCK, byte, 1)) return true;
        if (errno == EINVAL || errno == EOPNOTSUPP) {
            sharingSupported = false;  // a file system without these locks: open unshared-checked
            return true;
        }
        return false;
    };
    bool ok = take(kAccessRead) && (!(access & faWrite) || take(kAccessWrite)) &&
              ((share & fsShareRead) || take(kDenyRead)) && ((share & fsShareWrite) || take(kDenyWrite));
    if (!ok) {
        const int e = errno;
        ::close(fd);
        return failWith(e);
    }
    if (sharingSupported) {
        const bool conflict = ((access & faRead) && heldByOther(fd, kDenyRead)) ||
                              ((access & faWrite) && heldByOther(fd, kDenyWrite)) ||
                              (!(share & fsShareRead) && heldByOther(fd, kAccessRead)) ||
                              (!(share & fsShareWrite) && heldByOther(fd, kAccessWrite));
        if (conflict) {
            ::close(fd);
            return failWith(kSharingViolation);
        }
    }
    // Emptied only now, so that a file another handle holds exclusively is never cut short.
    if (creation == TFileCreation::CreateAlways && st.st_size != 0 && ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        return failWith(e);
    }
    if (deleteOnClose) ::unlink(path.constData());
    if (error) *error = 0;
    return std::unique_ptr<TFileHandle>(
        new TFileHandle(fd, fileName, access, writable, quint64(st.st_dev), quint64(st.st_ino)));
}

std::unique_ptr<TFileHandle> TFileHandle::OpenMode(const QString& fileName, quint16 mode, int* error) {
    if (mode == fmCreate) return Open(fileName, faReadWrite, fsExclusive, TFileCreation::CreateAlways, error);
    unsigned access;
    switch (mode & 0x3) {
        case fmOpenRead:
            access = faRead;
            break;
        case fmOpenWrite:
            access = faWrite;
            break;
        case fmOpenReadWrite:
            access = faReadWrite;
            break;
        default:
            if (error) *error = EINVAL;
            return nullptr;
    }
    unsigned share;
    switch (mode & 0xF0) {
        case fmShareExclusive:
            share = fsExclusive;
            break;
        case fmShareDenyWrite:
            share = fsShareRead;
            break;
        case fmShareDenyRead:
            share = fsShareWrite;
            break;
        default:
            share = fsShareReadWrite;
            break;  // compatibility mode and deny-none
    }
    return Open(fileName, access, share, TFileCreation::OpenExisting, error);
}

bool TFileHandle::fail(int error) {
    lastError_ = error;
    return false;
}

qint64 TFileHandle::ReadAt(qint64 position, void* buffer, qint64 count) {
    if (!(access_ & faRead)) {
        fail(EBADF);
        return -1;
    }
    if (position < 0 || count < 0) {
        fail(EINVAL);
        return -1;
    }
    qint64 done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::pread(fd_, p + done, size_t(count - done), off_t(position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            {
                fail(errno);
                return -1;
            }
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

qint64 TFileHandle::ReadPartsAt(qint64 position, const TPart* parts, int count) {
    if (!(access_ & faRead)) {
        fail(EBADF);
        return -1;
    }
    if (position < 0 || count < 0 || (count > 0 && !parts)) {
        fail(EINVAL);
        return -1;
    }
    std::vector<iovec> left;
    left.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (parts[i].size < 0) {
            fail(EINVAL);
            return -1;
        }
        if (parts[i].size > 0) left.push_back({parts[i].data, size_t(parts[i].size)});
    }
    qint64 done = 0;
    size_t first = 0;
    while (first < left.size()) {
        const int n = int(std::min<size_t>(left.size() - first, IOV_MAX));
        const ssize_t got = ::preadv(fd_, left.data() + first, n, off_t(position + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno);
            return -1;
        }
        if (got == 0) break;
        done += got;
        // A short transfer continues where it stopped, part way through a buffer if need be.
        size_t rest = size_t(got);
        while (first < left.size() && rest >= left[first].iov_len) rest -= left[first++].iov_len;
        if (rest > 0) {
            left[first].iov_base = static_cast<char*>(left[first].iov_base) + rest;
            left[first].iov_len -= rest;
        }
    }
    return done;
}

qint64 TFileHandle::WriteAt(qint64 position, const void* buffer, qint64 count) {
    if (!(access_ & faWrite) || !writableDescriptor_) {
        fail(EBADF);
        return -1;
    }
    if (position < 0 || count < 0) {
        fail(EINVAL);
        return -1;
    }
    qint64 done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, p + done, size_t(count - done), off_t(position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            {
                fail(errno);
                return -1;
            }
        }
        done += n;
    }
    return done;
}

qint64 TFileHandle::Seek(qint64 offset, TSeekOrigin origin) {
    qint64 base = 0;
    if (origin == soCurrent) {
        base = position_;
    } else if (origin == soEnd) {
        base = Size();
        if (base < 0) return -1;
    }
    if ((offset > 0 && base > LLONG_MAX - offset) || base + offset < 0) {
        fail(EINVAL);
        return -1;
    }
    position_ = base + offset;
    return position_;
}

qint64 TFileHandle::Read(void* buffer, qint64 count) {
    const qint64 n = ReadAt(position_, buffer, count);
    if (n > 0) position_ += n;
    return n;
}

qint64 TFileHandle::Write(const void* buffer, qint64 count) {
    const qint64 n = WriteAt(position_, buffer, count);
    if (n > 0) position_ += n;
    return n;
}

qint64 TFileHandle::Size() {
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        fail(errno);
        return -1;
    }
    return qint64(st.st_size);
}

bool TFileHandle::SetSize(qint64 size) {
    if (!(access_ & faWrite) || !writableDescriptor_) return fail(EBADF);
    if (size < 0) return fail(EINVAL);
    return ftruncate(fd_, off_t(size)) == 0 || fail(errno);
}

bool TFileHandle::Flush() {
    return fsync(fd_) == 0 || fail(errno);
}

bool TFileHandle::FlushData() {
    return fdatasync(fd_) == 0 || fail(errno);
}

bool TFileHandle::LockFile(qint64 offset, qint64 count) {
    if (offset < 0 || count <= 0 || offset > kShareBase - count) return fail(EINVAL);
    LockTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.files.find({dev_, ino_});
    if (it == t.files.end()) it = t.files.try_emplace({dev_, ino_}).first;
    std::vector<Range>& held = it->second;
    // The held ranges never overlap, so their ends fall in the same order as their offsets: only
    // the range starting last before this one ends can reach into it.
    const auto next = std::lower_bound(held.begin(), held.end(), offset + count,
                                       [](const Range& r, qint64 end) { return r.offset >= end; });
    if (next != held.end() && overlaps(*next, offset, count)) return fail(kLockViolation);
    // A read-only file can only carry shared locks; they still keep out writers' exclusive ones.
    if (!setLock(fd_, writableDescriptor_ ? F_WRLCK : F_RDLCK, off_t(offset), off_t(count))) {
        const int e = errno;
        return fail(e == EACCES || e == EAGAIN ? kLockViolation : e);
    }
    held.insert(next, {id_, offset, count});
    return true;
}

bool TFileHandle::UnlockFile(qint64 offset, qint64 count) {
    LockTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.files.find({dev_, ino_});
    if (it == t.files.end()) return fail(EINVAL);
    std::vector<Range>& held = it->second;
    // Held ranges are disjoint and none is empty, so at most one starts at the offset.
    const auto r = std::lower_bound(held.begin(), held.end(), offset,
                                    [](const Range& x, qint64 at) { return x.offset > at; });
    if (r == held.end() || r->offset != offset || r->handle != id_ || r->count != count) return fail(EINVAL);
    held.erase(r);
    return setLock(fd_, F_UNLCK, off_t(offset), off_t(count)) || fail(errno);
}

bool TFileHandle::IsRegionLocked(qint64 offset, qint64 count) {
    if (!LockFile(offset, count)) return true;
    UnlockFile(offset, count);
    return false;
}

bool IsOSCriticalError(int e) {
    switch (e) {
        case EACCES:
        case EPERM:
        case EBADF:
        case EIO:
        case ENXIO:
        case ENODEV:
        case ESTALE:
        case ENOTCONN:
        case ECONNRESET:
        case ECONNABORTED:
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENOLINK:
        case EREMOTEIO:
            return true;
        default:
            return false;
    }
}

int WinErrorFromErrno(int e) {
    switch (e) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EISDIR:
            return 5;
        case EBADF:
            return 6;
        case ENOMEM:
            return 8;
        case EROFS:
            return 19;
        case EBUSY:
            return 32;
        case EAGAIN:
            return 33;
        case ENOLCK:
            return 36;
        case EHOSTDOWN:
        case EHOSTUNREACH:
            return 53;
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
            return 59;
        case ESTALE:
        case ENOTCONN:
        case ECONNRESET:
        case ECONNABORTED:
        case ENOLINK:
            return 64;
        case EEXIST:
            return 80;
        case EINVAL:
            return 87;
        case ENOSPC:
        case EDQUOT:
            return 112;
        case ENAMETOOLONG:
            return 206;
        case EFBIG:
            return 223;
        default:
            return 31;
    }
}

QString SysErrorMessage(int e) {
    if (e == kSharingViolation)
        return QStringLiteral(
            "The process cannot access the file because it is being used by another process.");
    if (e == kLockViolation)
        return QStringLiteral(
            "The process cannot access the file because another process has locked a portion of the file.");
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(e, buf, sizeof buf));
}

}  // namespace kv::rt
