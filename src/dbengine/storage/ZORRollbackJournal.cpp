/*
 * Writes, reads and replays a rollback journal with raw descriptor calls. A commit calls Start,
 * queues images and then calls EndBegin; records gather in one buffer that WritePending appends at
 * FEnd, so FEnd plus FPendingSize is the journal's length so far. Only after EndBegin has flushed
 * the data and the folder may the database change; Append adds late images and Finish deletes the
 * journal. After a crash, Read collects the records that check out and Restore writes them back.
 * Read finds fields by the same offsets that Start and the record writers use, so the two sides
 * have to change together.
 */
#include "dbengine/storage/ZORRollbackJournal.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/storage/ZORDatabaseFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Queued records are written once they reach this size: large enough that a commit of many pages
// costs few writes, small enough that the buffer, taken whole at the start, stays cheap.
constexpr size_t FlushAt = size_t(256) << 10;

constexpr char JournalMagic[8] = {'K', 'V', 'R', 'B', 'J', 'N', 'L', '1'};
// The head takes 30 bytes: magic at 0, page size at 8, header offset at 10, file size at 18 and
// the checksum at 26. Read has these offsets written out as numbers.
constexpr qint64 HeadSize = 8 + 2 + 8 + 8 + 4;
constexpr qint64 RecordHeadSize = 8 + 4 + 4;
// No image is larger than a page or the database header; anything larger is damage.
constexpr quint32 MaxImageSize = 1u << 20;

// FNV-1a over the position's eight bytes and then the data. Mixing in the position makes a record
// fail when its bytes are intact but its position is not.
quint32 Checksum(qint64 Position, const char* Bytes, qint64 Count) {
    quint32 h = 2166136261u;
    auto mix = [&h](const char* p, qint64 n) {
        for (qint64 i = 0; i < n; ++i) {
            h ^= quint8(p[i]);
            h *= 16777619u;
        }
    };
    mix(reinterpret_cast<const char*>(&Position), sizeof(Position));
    mix(Bytes, Count);
    return h;
}

// Appends the value in the machine's own byte order and without padding, so a journal can be read
// only on a machine of the same byte order.
template <typename T>
void Put(QByteArray& Out, T Value) {
    Out.append(reinterpret_cast<const char*>(&Value), sizeof(Value));
}

template <typename T>
T Get(const char* At) {
    // Copied rather than cast, because the fields are packed and often unaligned: the eight-byte
    // header offset sits at byte 10.
    T v;
    std::memcpy(&v, At, sizeof(v));
    return v;
}

}  // namespace

TZORJournalFolder::~TZORJournalFolder() { Close(); }

void TZORJournalFolder::Close() {
    if (FDescriptor >= 0) ::close(FDescriptor);
    FDescriptor = -1;
    FPath.clear();
}

void TZORJournalFolder::Sync(const QString& FileName) {
    const QString path = QFileInfo(FileName).absolutePath();
    if (FDescriptor < 0 || path != FPath) {
        Close();
        FDescriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (FDescriptor < 0) return;
        // The path is remembered only after a successful open, so a folder that failed to open is
        // tried again at the next call.
        FPath = path;
    }
    ::fsync(FDescriptor);
}

QString TZORRollbackJournal::JournalFileName(const QString& DatabaseFileName) {
    return DatabaseFileName + QStringLiteral(".rollback");
}

TZORRollbackJournal::TZORRollbackJournal(QString DatabaseFileName, TZORJournalFolder* Folder)
    : FFileName(JournalFileName(DatabaseFileName)), FFolder(Folder) {}

TZORRollbackJournal::~TZORRollbackJournal() { Close(); }

void TZORRollbackJournal::Close() {
    if (FDescriptor >= 0) ::close(FDescriptor);
    FDescriptor = -1;
}

// Writes all of Count or reports failure. pwrite may take fewer bytes than asked, so the loop goes
// on from what is done; an interrupted call is repeated, and a call that writes nothing counts as
// failed.
bool TZORRollbackJournal::WriteAt(qint64 Position, const char* Bytes, qint64 Count) {
    if (FDescriptor < 0) return false;
    qint64 done = 0;
    while (done < Count) {
        const ssize_t n = ::pwrite(FDescriptor, Bytes + done, size_t(Count - done), off_t(Position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

void TZORRollbackJournal::Begin(quint16 PageSize, qint64 DBHeaderOffset, qint64 FileSize,
                                const std::vector<TImage>& Images, int ErrorCode) {
    Start(PageSize, DBHeaderOffset, FileSize, ErrorCode);
    for (const TImage& image : Images) AddImage(image.Position, image.Bytes.constData(), image.Bytes.size(), ErrorCode);
    EndBegin(ErrorCode);
}

void TZORRollbackJournal::Start(quint16 PageSize, qint64 DBHeaderOffset, qint64 FileSize, int ErrorCode) {
    // What an earlier commit left queued must not run into this journal, so the buffer and the end
    // are reset before the file is truncated.
    FPendingSize = 0;
    FEnd = 0;
    Close();
    FDescriptor = ::open(QFile::encodeName(FFileName).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FDescriptor < 0)
        throw EZORException(ErrorCode, QStringLiteral("Cannot create rollback journal %s"), {FFileName});
    QByteArray out;
    out.reserve(int(HeadSize));
    out.append(JournalMagic, sizeof(JournalMagic));
    Put<quint16>(out, PageSize);
    Put<qint64>(out, DBHeaderOffset);
    Put<qint64>(out, FileSize);
    Put<quint32>(out, Checksum(FileSize, out.constData(), out.size()));
    // Room for what is queued before a write, and one more image of the largest page size.
    MakeRoom(FlushAt + size_t(RecordHeadSize) + 65536);
    // The head is only queued here. With FEnd at 0 it reaches the start of the file with the first
    // WritePending.
    std::memcpy(FPending.get(), out.constData(), size_t(out.size()));
    FPendingSize = size_t(out.size());
}

// Makes sure Count more bytes fit behind those queued. Growing moves the buffer, so pointers
// handed out earlier by ReserveImage or ReserveImages become invalid. Start's request of 262144 +
// 16 + 65536 gives a first capacity of 327696 bytes.
void TZORRollbackJournal::MakeRoom(size_t Count) {
    if (FPendingSize + Count <= FPendingCapacity) return;
    const size_t capacity = std::max(FPendingSize + Count, std::max<size_t>(FPendingCapacity * 2, 64 * 1024));
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (FPendingSize > 0) std::memcpy(grown.get(), FPending.get(), FPendingSize);
    FPending = std::move(grown);
    FPendingCapacity = capacity;
}

// The pointer lies 16 bytes past the queued data, leaving a gap for the record head that is filled
// in once the length is known. FPendingSize does not move, so a second reservation before queuing
// returns the same place.
char* TZORRollbackJournal::ReserveImage(qint64 Count) {
    MakeRoom(size_t(RecordHeadSize) + size_t(std::max<qint64>(Count, 0)));
    return FPending.get() + FPendingSize + RecordHeadSize;
}

void TZORRollbackJournal::AddReservedImage(qint64 Position, qint64 Filled, int ErrorCode) {
    AddReservedImages(Position, 1, std::max<qint64>(Filled, 0), Filled, ErrorCode);
}

char* TZORRollbackJournal::ReserveImages(qint64 Count, qint64 Size) {
    MakeRoom(size_t(std::max<qint64>(Count, 0)) * size_t(ReservedStride(std::max<qint64>(Size, 0))));
    return FPending.get() + FPendingSize + RecordHeadSize;
}

qint64 TZORRollbackJournal::ReservedStride(qint64 Size) { return RecordHeadSize + Size; }

// Turns a filled reservation into records, in place. With Size 4096, Count 3 and Filled 10000, the
// records hold 4096, 4096 and 1808 bytes, their heads 4112 bytes apart; with Filled 4096 only the
// first is queued.
void TZORRollbackJournal::AddReservedImages(qint64 Position, qint64 Count, qint64 Size, qint64 Filled,
                                            int ErrorCode) {
    if (FDescriptor < 0)
        throw EZORException(ErrorCode, QStringLiteral("Cannot write rollback journal %s"), {FFileName});
    // Each full image's record ends where the next reserved one begins; a short one is the last.
    for (qint64 i = 0; i < Count; ++i) {
        const qint64 filled = std::min(Size, Filled - i * Size);
        if (filled <= 0) break;
        char* p = FPending.get() + FPendingSize;
        const qint64 position = Position + i * Size;
        const quint32 size = quint32(filled);
        const quint32 sum = Checksum(position, p + RecordHeadSize, filled);
        std::memcpy(p, &position, 8);
        std::memcpy(p + 8, &size, 4);
        std::memcpy(p + 12, &sum, 4);
        FPendingSize += size_t(RecordHeadSize) + size_t(filled);
        if (filled < Size) break;
    }
    // Checked only after the whole run is queued, since writing sets FPendingSize back to 0 and
    // the next records would then overwrite reserved images not yet queued.
    if (FPendingSize >= FlushAt) WritePending(ErrorCode);
}

void TZORRollbackJournal::AddImage(qint64 Position, const char* Bytes, qint64 Count, int ErrorCode) {
    char* at = ReserveImage(Count);
    if (Count > 0) std::memcpy(at, Bytes, size_t(Count));
    // An empty image is a record of its own, as Begin always wrote one for each image given.
    if (Count <= 0) {
        if (FDescriptor < 0)
            throw EZORException(ErrorCode, QStringLiteral("Cannot write rollback journal %s"), {FFileName});
        // Filled in by hand because AddReservedImages skips a length of zero. The record is a bare
        // 16-byte head.
        char* p = at - RecordHeadSize;
        const quint32 size = 0;
        const quint32 sum = Checksum(Position, at, 0);
        std::memcpy(p, &Position, 8);
        std::memcpy(p + 8, &size, 4);
        std::memcpy(p + 12, &sum, 4);
        FPendingSize += size_t(RecordHeadSize);
        return;
    }
    AddReservedImage(Position, Count, ErrorCode);
}

// The order matters: the queued records are written, then the file's data is flushed, then the
// folder that holds its name. Without a shared folder object, one is opened for this call alone.
void TZORRollbackJournal::EndBegin(int ErrorCode) {
    WritePending(ErrorCode);
    Sync(ErrorCode);
    if (FFolder) {
        FFolder->Sync(FFileName);
    } else {
        TZORJournalFolder folder;
        folder.Sync(FFileName);
    }
}

void TZORRollbackJournal::WritePending(int ErrorCode) {
    if (FPendingSize == 0) return;
    const qint64 count = qint64(FPendingSize);
    // Cleared before the write, so a failed write leaves nothing queued. The close that follows
    // makes Active false, and later attempts to queue or flush raise an error.
    FPendingSize = 0;
    if (!WriteAt(FEnd, FPending.get(), count)) {
        Close();
        throw EZORException(ErrorCode, QStringLiteral("Cannot write rollback journal %s"), {FFileName});
    }
    FEnd += count;
}

void TZORRollbackJournal::Append(const TImage& Image, int ErrorCode) {
    // Records still queued belong at FEnd, so they must go out before WriteImage writes there
    // directly.
    WritePending(ErrorCode);
    WriteImage(Image, ErrorCode);
    Sync(ErrorCode);
}

void TZORRollbackJournal::WriteImage(const TImage& Image, int ErrorCode) {
    QByteArray out;
    Put<qint64>(out, Image.Position);
    Put<quint32>(out, quint32(Image.Bytes.size()));
    Put<quint32>(out, Checksum(Image.Position, Image.Bytes.constData(), Image.Bytes.size()));
    out.append(Image.Bytes);
    if (!WriteAt(FEnd, out.constData(), out.size()))
        throw EZORException(ErrorCode, QStringLiteral("Cannot write rollback journal %s"), {FFileName});
    // Moves only after a complete write, so a record cut short by an error would be overwritten by
    // the next one.
    FEnd += out.size();
}

// The journal is new, so the data flush carries its size too; its name is the folder's to flush.
void TZORRollbackJournal::Sync(int ErrorCode) {
    if (FDescriptor < 0 || ::fdatasync(FDescriptor) != 0)
        throw EZORException(ErrorCode, QStringLiteral("Cannot write rollback journal %s"), {FFileName});
}

void TZORRollbackJournal::Finish() {
    FPendingSize = 0;
    Close();
    Remove(FFileName);
}

TZORRollbackJournal::TContents TZORRollbackJournal::Read(const QString& JournalFileName) {
    TContents result;
    QFile f(JournalFileName);
    if (!f.open(QIODevice::ReadOnly)) return result;
    const QByteArray all = f.readAll();
    if (all.size() < HeadSize || std::memcmp(all.constData(), JournalMagic, sizeof(JournalMagic)) != 0)
        return result;
    const char* p = all.constData();
    result.PageSize = Get<quint16>(p + 8);
    result.DBHeaderOffset = Get<qint64>(p + 10);
    result.FileSize = Get<qint64>(p + 18);
    // The checksum covers the 26 bytes before it and is seeded with the file size, just as Start
    // computed it.
    if (Get<quint32>(p + 26) != Checksum(result.FileSize, p, 26) || result.FileSize < 0 ||
        result.DBHeaderOffset < 0)
        return result;
    result.Valid = true;
    qint64 at = HeadSize;
    while (at + RecordHeadSize <= all.size()) {
        const qint64 position = Get<qint64>(p + at);
        const quint32 size = Get<quint32>(p + at + 8);
        const quint32 sum = Get<quint32>(p + at + 12);
        // The length is checked against the limit and the end of the file before the bytes behind
        // it are touched.
        if (position < 0 || size > MaxImageSize || at + RecordHeadSize + size > all.size()) break;
        const char* bytes = p + at + RecordHeadSize;
        if (Checksum(position, bytes, size) != sum) break;
        result.Images.push_back({position, QByteArray(bytes, int(size))});
        at += RecordHeadSize + size;
    }
    return result;
}

void TZORRollbackJournal::Restore(TZORDatabaseFile& File, const TContents& Contents,
                                  const QString& JournalFileName) {
    // The size comes first: a file that grew during the commit loses the added tail, and one that
    // shrank gets its length back before images are written into it.
    if (File.GetSize() != Contents.FileSize) File.SetSize(Contents.FileSize);
    // The header goes back last, after every page is on the disk: until then the header on the
    // disk is never that of a complete commit, so a crash during the restore leaves the journal
    // in force.
    const TImage* header = nullptr;
    for (const TImage& image : Contents.Images) {
        if (image.Position == Contents.DBHeaderOffset) {
            header = &image;
            continue;
        }
        File.WriteBuffer(image.Bytes.constData(), image.Bytes.size(), image.Position, 10462);
    }
    File.FlushFileData();
    if (header) {
        File.WriteBuffer(header->Bytes.constData(), header->Bytes.size(), header->Position, 10462);
        File.FlushFileData();
    }
    Remove(JournalFileName);
}

// The deletion need not reach the disk: a journal that comes back finds the header without the
// mark and is thrown away as complete.
void TZORRollbackJournal::Remove(const QString& JournalFileName) { QFile::remove(JournalFileName); }
