#pragma once

// The rollback journal of a disk database: a file beside the database that holds the images a
// commit is about to overwrite. It is on the disk before the first of them changes and is deleted
// once the commit is complete, so a process that dies in between leaves what is needed to put the
// file back as it was before that commit. The database file's own layout is not touched.
//
// Layout: a fixed head (magic, page size, offset of the database header, size of the database
// file before the commit) and then records of (position, length, checksum, bytes) up to the end
// of the file. A record whose checksum fails ends the list: it was being written when its writer
// died, and the bytes it describes were not yet overwritten.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORDatabaseFile;

// The folder journals are made in, held open while their database is: a new journal's name is
// durable only once its folder is flushed, and every commit makes one.
class TZORJournalFolder {
public:
    TZORJournalFolder() = default;
    ~TZORJournalFolder();
    TZORJournalFolder(const TZORJournalFolder&) = delete;
    TZORJournalFolder& operator=(const TZORJournalFolder&) = delete;

    // Flushes the folder that holds FileName, opening it the first time. A folder that cannot be
    // opened or flushed (a file system without folder flushes) is passed over, as the journal's
    // own flush is then all the system offers.
    void Sync(const QString& FileName);
    void Close();

private:
    int FDescriptor = -1;
    QString FPath;
};

class TZORRollbackJournal {
public:
    struct TImage {
        qint64 Position = 0;
        QByteArray Bytes;
    };

    // The journal that belongs to a database file.
    static QString JournalFileName(const QString& DatabaseFileName);

    // Folder, when given, outlives the journal and spares each journal opening its folder anew.
    explicit TZORRollbackJournal(QString DatabaseFileName, TZORJournalFolder* Folder = nullptr);
    ~TZORRollbackJournal();
    TZORRollbackJournal(const TZORRollbackJournal&) = delete;
    TZORRollbackJournal& operator=(const TZORRollbackJournal&) = delete;

    // Starts the journal of one commit with the images in Images, and makes it durable. Raises
    // ErrorCode when the journal cannot be written, before anything in the database changed.
    void Begin(quint16 PageSize, qint64 DBHeaderOffset, qint64 FileSize, const std::vector<TImage>& Images,
               int ErrorCode);
    // The same journal streamed: Start writes the head, AddImage queues one image at a time
    // through a bounded buffer, and EndBegin writes what is queued and makes it all durable. No
    // image in the database may change before EndBegin returns.
    void Start(quint16 PageSize, qint64 DBHeaderOffset, qint64 FileSize, int ErrorCode);
    void AddImage(qint64 Position, const char* Bytes, qint64 Count, int ErrorCode);
    // AddImage without a copy: the caller fills up to Count bytes at ReserveImage's answer, then
    // AddReservedImage queues the first Filled of them (none: nothing is queued).
    char* ReserveImage(qint64 Count);
    void AddReservedImage(qint64 Position, qint64 Filled, int ErrorCode);
    // The same for Count images of Size bytes that lie one after another in the database, so that
    // one read fills them all: image i goes to ReserveImages' answer + i * ReservedStride(Size).
    // AddReservedImages queues them as the images at Position + i * Size, as far as the first
    // Filled bytes of the run reach (a read that ended at the end of the file).
    char* ReserveImages(qint64 Count, qint64 Size);
    static qint64 ReservedStride(qint64 Size);
    void AddReservedImages(qint64 Position, qint64 Count, qint64 Size, qint64 Filled, int ErrorCode);
    void EndBegin(int ErrorCode);
    // Adds one more image and makes it durable before the caller overwrites it.
    void Append(const TImage& Image, int ErrorCode);
    // Removes the journal: the commit is complete on the disk.
    void Finish();
    bool Active() const { return FDescriptor >= 0; }

    // What a journal found on the disk says; Valid is false when its head is damaged or does not
    // match the database it lies beside.
    struct TContents {
        bool Valid = false;
        quint16 PageSize = 0;
        qint64 DBHeaderOffset = 0;
        qint64 FileSize = 0;
        std::vector<TImage> Images;
    };
    static TContents Read(const QString& JournalFileName);

    // Puts the images of a journal back into File, restores its size, makes it durable and then
    // deletes the journal. File must be open for writing and its header lock held by the caller.
    static void Restore(TZORDatabaseFile& File, const TContents& Contents, const QString& JournalFileName);
    // Deletes a journal file.
    static void Remove(const QString& JournalFileName);

private:
    void WriteImage(const TImage& Image, int ErrorCode);
    void WritePending(int ErrorCode);
    void Sync(int ErrorCode);
    bool WriteAt(qint64 Position, const char* Bytes, qint64 Count);
    void Close();

    QString FFileName;
    TZORJournalFolder* FFolder = nullptr;
    // The journal is this process's own file: no other handle shares it, so a plain descriptor
    // does, without the sharing checks of the database file's handle.
    int FDescriptor = -1;
    qint64 FEnd = 0;
    // Records queued by AddImage and not yet written (FPendingSize bytes); they start at FEnd.
    std::unique_ptr<char[]> FPending;
    size_t FPendingSize = 0;
    size_t FPendingCapacity = 0;
    void MakeRoom(size_t Count);
};
