#pragma once

// The page manager of a disk database: it owns the database file and the free-space maps, keeps
// the fixed headers in memory, serialises header work between processes with the header lock,
// reads and writes pages, hands out object ids, and writes a session's changes between two header
// writes that mark the file as being changed.

#include "dbengine/codecs/ZORSecurity.h"
#include "dbengine/storage/ZORDatabaseFile.h"
#include "dbengine/storage/ZORFreeSpaceManager.h"
#include "dbengine/storage/ZORGivenPages.h"
#include "dbengine/storage/ZORPageManager.h"
#include "dbengine/storage/ZORRollbackJournal.h"
#include "dbengine/storage/ZORTablePagesCache.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The smallest page that leaves room for a header and a useful map.
inline constexpr int ZORMinPageSize = 48;
inline constexpr int ZORDefaultPageSize = 4096;
inline constexpr int ZORDefaultPageCountInExtent = 8;

// Tries Lock up to RetryCount times (once at least), DelayMS apart. Sleep, when given, does the
// waiting: a caller holding a critical section leaves it while it sleeps.
bool ZORWaitForLock(const std::function<bool()>& Lock, int RetryCount, int DelayMS,
                    const std::function<void(int)>& Sleep = {});

class TZORDiskPageManager : public TZORPageManager {
public:
    TZORDiskPageManager();
    ~TZORDiskPageManager() override;

    void CreateAndOpenDatabase(const QString& DatabaseFileName, const TZORPassword& Password,
                               quint16 PageSize = ZORDefaultPageSize,
                               quint16 ExtentPageCount = ZORDefaultPageCountInExtent);
    void OpenDatabase(const QString& DatabaseFileName, const TZORPassword& Password, bool& ReadOnly,
                      bool& RepairNeeded, bool Exclusive, bool& aMultiUser);
    void CloseDatabase();

    TZORDBHeader& GetDbHeader() { return FDBHeader; }
    const TZORPassword& GetPassword() const { return FPassword; }
    bool GetEncrypted() const { return FDBHeader.Encrypted != 0; }
    bool GetIsOpened() const { return FDatabaseFile.IsOpened(); }
    TZORDatabaseFile& DatabaseFile() { return FDatabaseFile; }
    TZORDatabaseFreeSpaceManager* FreeSpaceManager() const { return FDatabaseFreeSpaceManager.get(); }

    void LoadDBHeader();
    void SaveDBHeader(bool CheckState);
    void LoadCryptoHeader();
    void SaveCryptoHeader();
    void LoadLockedBytes();
    void SaveLockedBytes();
    // Raises the corrupt-database error unless the in-memory header describes a file this object
    // can work on without reading or writing outside it.
    void ValidateDBHeader();

    bool LockDBHeader();
    bool UnlockDBHeader();
    bool LockTables();
    bool UnlockTables();
    bool LockLastObjectID();
    bool UnlockLastObjectID();
    // Tries Lock up to FLockRetryCount times, FLockRetryDelayMS apart.
    bool WaitForLock(const std::function<bool()>& Lock) const;

    qint64 GetPageOffset(qint32 PageNo) const;
    void ReadPageRegion(void* Buffer, qint32 PageNo, qint32 Offset, qint32 Count);
    void WritePageRegion(const void* Buffer, qint32 PageNo, qint32 Offset, qint32 Count);
    bool LockPageByte(qint32 PageNo, qint32 Offset);
    bool UnlockPageByte(qint32 PageNo, qint32 Offset);
    bool IsPageByteLocked(qint32 PageNo, qint32 Offset);
    bool IsPageRegionLocked(qint32 PageNo, qint32 Offset, qint32 Count);

    qint32 InternalReadPageState(qint32 PageNo) override;
    void InternalWritePageState(qint32 PageNo, qint32 PageState);

    qint32 GetNextObjectID(int TryCount = 4500, int DelayMS = 20);
    void InitObjectID(int TryCount = 4500, int DelayMS = 20);

    void ExtendFile(qint32 PageCount);
    void TruncateFile(qint32 PageCount);
    void TruncateDatabase();

    static bool IsFileReadOnly(const QString& FileName, bool& MultiUser);

    qint32 GetPageCount() override;
    bool SyncPagesWithStore() const override { return FMultiUser; }
    // A cached page last known current for the state of the table the session works with (and
    // holds a lock on) is current while that state holds; in single-user use every cached page is.
    bool IsSafeNotToSyncPage(qint32 SessionID, TZORPage* Page) override;
    void UpdatePageTableState(qint32 SessionID, TZORPage* Page) override;
    TZORDiskTablePagesCacheManager* TablePagesCacheManager() const { return FTablePagesCacheManager.get(); }
    void InternalAddPage(TZORPage* Page) override;
    void InternalRemovePage(qint32 PageNo) override;
    bool InternalReadPage(TZORPage* Page) override;
    // The data areas of consecutive pages from FirstPageNo straight from the file into Target,
    // in one read: Length bytes from byte FirstOffset of the first page's data area, each page's
    // data following the previous one's. The same checks as GetPage with PageType apply (20299,
    // 20153). False, with nothing read, where a page must come through the cache instead: one a
    // session holds in memory, or an enciphered database.
    bool ReadPageDataRun(qint32 SessionID, qint32 FirstPageNo, qint32 FirstOffset, char* Target, qint64 Length,
                         quint16 PageType);
    void InternalWritePage(TZORPage* Page) override;
    void RemovePage(qint32 SessionID, qint32 PageNo) override;
    TZORPage* GetPage(qint32 SessionID, qint32 PageNo, quint16 PageType, bool SynchronizeAllowed = true) override;
    void ApplyChanges(qint32 SessionID) override;

    // The rollback journal beside the database file.
    QString JournalFileName() const;
    // Puts back the images of a journal that a dead writer left, when the file shows that its
    // commit was not complete, and deletes a journal whose commit is complete or never began.
    // The caller holds the header lock. True when images were put back.
    bool RecoverJournal();
    void CancelChanges(qint32 SessionID) override;
    // Gives back to the maps the pages processes that died were given and never committed. The
    // number of pages given back.
    qint32 ReclaimGivenPages();

    void SetBeforeWrite(const std::function<void()>& Value) { FBeforeWrite = Value; }
    const TZORDatabaseFile& DatabaseFile() const { return FDatabaseFile; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    int LockRetryCount() const { return FLockRetryCount; }
    void SetLockRetryCount(int Value) { FLockRetryCount = Value; }
    int LockRetryDelayMS() const { return FLockRetryDelayMS; }
    void SetLockRetryDelayMS(int Value) { FLockRetryDelayMS = Value; }
    qint64 OffsetToDBHeader() const { return FOffsetToDBHeader; }
    qint64 OffsetToFirstPage() const { return FOffsetToFirstPage; }
private:
    std::unique_ptr<TZORDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
    TZORDatabaseFile FDatabaseFile;
    TZORDBHeader FDBHeader{};
    TZORCryptoHeader FCryptoHeader{};
    TZORLockedBytes FLockedBytes{};
    TZORPassword FPassword;
    // The derived page key of an encrypted database while it is open.
    std::unique_ptr<TZORPageCrypto> FPageCrypto;
    qint32 FLockDBHeaderCount = 0;
    bool FExclusive = false;
    std::unique_ptr<TZORDiskTablePagesCacheManager> FTablePagesCacheManager;
    qint64 FOffsetToDBHeader = 0;
    qint64 FOffsetToCryptoHeader = 76;
    qint64 FOffsetToLockedBytes = 356;
    qint64 FOffsetToLastObjectID = 376;
    qint64 FOffsetToFirstPage = 380;

    // Lets tests end the process just before any write to the database file, as a crash would.
    std::function<void()> FBeforeWrite;

    // Waiting for the header and object-id locks: about 90 s, as other processes may hold them
    // through a long apply.
    int FLockRetryCount = 4500;
    int FLockRetryDelayMS = 20;

protected:
    void CheckPageToRead(qint32 PageNo) override;

private:
    void InitHeaders();
    // Derives the page key from the password and the salt in the crypto header.
    void StartPageCrypto();
    // Whether the page's data is enciphered on disk in this database.
    bool PageCiphered(const TZORPage* Page) const;
    void CheckFileOpened(int Code) const;
    // A journal seen outside the header lock belongs to a commit being applied or to a writer
    // that died applying it; either way a page read now may be half of a commit. Taking the
    // header lock waits for the first and undoes the second.
    void WaitForWriterJournal();
    void Flush();
    // Journals the old images of the pages and header a commit of SessionID overwrites.
    void BeginJournal(qint32 SessionID);
    // Called before every write while a commit is applied: whatever is not journaled yet is
    // journaled, durably, before it changes.
    void JournalRegion(qint64 Position, qint64 Count);
    // Every write to the file passes here first.
    void BeforeWrite(qint64 Position, qint64 Count);
    QByteArray ReadOldImage(qint64 Position, qint64 Count);

    // A commit's changed pages go to the file in runs of consecutive pages, one write each: the
    // images are gathered here, already enciphered where they are, between BeginPageWrites and
    // EndPageWrites.
    void BeginPageWrites() override;
    void EndPageWrites() override;
    void WriteStagedPages();
    // Pages missed in ascending order close to one another are a scan: the file reads the pages
    // after them with them (see TZORDatabaseFile::ReadBufferAhead). Only alone on the file, where
    // a cached page is trusted as it is.
    static constexpr qint32 ReadAheadPages = 16;
    qint32 FLastReadPageNo = -1;
    qint32 FAscendingReads = 0;
    bool FStaging = false;
    qint32 FStagedFirst = 0;
    qint32 FStagedCount = 0;
    std::vector<char> FStaged;

    // Alone on the file, allocations change the maps in memory only (see the free-space
    // manager); these write them, with the header's counts, outside a commit. Committing is the
    // session whose commit writes them (-1 for none): its pages need no listing.
    void WriteDeferredMaps(qint32 Committing);
    void WriteDeferredAllocation();

    TZORGivenPages FGivenPages;
    // Pages handed out, by session, that neither the maps on the disk nor the list of given pages
    // show yet: a crash before they reach either leaves them free, as they should be.
    QHash<qint32, QList<qint32>> FUnlisted;
    // Pages from this number on lay past the end of the database when the commit being applied
    // began: the journal's header puts them outside again, so their old bytes are never needed.
    qint32 FJournalPageLimit = 0;
    std::unique_ptr<TZORRollbackJournal> FJournal;
    TZORJournalFolder FJournalFolder;
    QSet<qint32> FJournaledPages;
    bool FJournaledHeader = false;
};
