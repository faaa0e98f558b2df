#include "dbengine/storage/ZORDiskPageManager.h"

#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "platform/runtime/FileHandle.h"
#include "platform/runtime/SystemInfo.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QHash>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void RaiseCorrupt() { throw EZORException(20237, QStringLiteral("Invalid database format")); }

// The most a commit gathers of a run of consecutive pages before it writes them.
constexpr size_t MaxStagedBytes = size_t(1) << 20;
// The most pages a commit reads for its journal in one go.
constexpr qint32 MaxJournalRun = 64;

// Ids handed out from read-only files, by file: nothing is written back, so the process itself
// must remember what it gave out to keep the ids unique.
std::mutex gReadOnlyIdsLock;
QHash<QString, qint32>& ReadOnlyIds() {
    static QHash<QString, qint32> ids;
    return ids;
}

}  // namespace

TZORDiskPageManager::TZORDiskPageManager()
    : FTablePagesCacheManager(std::make_unique<TZORDiskTablePagesCacheManager>()) {
    FPageHeaderSize = ZORDiskPageHeaderSize;
    InitHeaders();
}

TZORDiskPageManager::~TZORDiskPageManager() {
    try {
        if (GetIsOpened()) CloseDatabase();
    } catch (...) {
    }
}

void TZORDiskPageManager::InitHeaders() {
    FDBHeader = {};
    std::memcpy(FDBHeader.Signature, ZORDatabaseSignature, ZORSignatureLength);
    FDBHeader.HeaderSize = ZORDBHeaderSize;
    FDBHeader.Version = ZORDatabaseVersion;
    FDBHeader.TotalPageCount = 0;
    FDBHeader.LastUsedPageNo = -1;
    FDBHeader.WriteChangesState = 2;
    FCryptoHeader = {};
    FCryptoHeader.CryptoHeaderSize = ZORCryptoHeaderSize;
    FLockedBytes = {};
    FLockedBytes.LockedByteSize = ZORLockedByteSize;
    FOffsetToDBHeader = 0;
    FOffsetToCryptoHeader = 76;
    FOffsetToLockedBytes = 356;
    FOffsetToLastObjectID = 376;
    FOffsetToFirstPage = 380;
    FLockDBHeaderCount = 0;
}

void TZORDiskPageManager::CheckFileOpened(int Code) const {
    if (!FDatabaseFile.IsOpened()) throw EZORException(Code, QStringLiteral("Error - database file is not opened."));
}

void TZORDiskPageManager::Flush() { FDatabaseFile.FlushFileData(); }

bool ZORWaitForLock(const std::function<bool()>& Lock, int RetryCount, int DelayMS,
                    const std::function<void(int)>& Sleep) {
    for (int attempt = 0; attempt < std::max(RetryCount, 1); ++attempt) {
        if (Lock()) return true;
        if (attempt + 1 >= RetryCount) continue;
        if (Sleep)
            Sleep(std::max(DelayMS, 0));
        else
            kv::rt::Sleep(quint32(std::max(DelayMS, 0)));
    }
    return false;
}

bool TZORDiskPageManager::WaitForLock(const std::function<bool()>& Lock) const {
    return ZORWaitForLock(Lock, FLockRetryCount, FLockRetryDelayMS);
}

// ---- creating, opening, closing ---------------------------------------------------------------

void TZORDiskPageManager::CreateAndOpenDatabase(const QString& DatabaseFileName, const TZORPassword& Password,
                                                quint16 PageSize, quint16 ExtentPageCount) {
    if (FDatabaseFile.IsOpened())
        throw EZORException(10461, QStringLiteral("Error - database file %s is in use."), {DatabaseFileName});
    if (PageSize < ZORMinPageSize || ExtentPageCount < 1) RaiseCorrupt();
    const bool encrypted = !Password.Password().isEmpty();
    if (encrypted && !ZORCryptoAlgorithmAvailable(Password.CryptoAlgorithm()))
        throw EZORException(30445, QStringLiteral("Cannot create database - page encryption is not available"));
    InitHeaders();
    FPageSize = PageSize;
    FPageHeaderSize = ZORDiskPageHeaderSize;
    FPageDataSize = quint16(PageSize - ZORDiskPageHeaderSize);
    FPassword = Password;
    FDatabaseFile.CreateAndOpenFile(DatabaseFileName);
    {
        const auto cleanUp = ZOROnThrow([&] { FDatabaseFile.CloseFile(); });
        FDBHeader.Encrypted = encrypted ? 0xFF : 0;
        FDBHeader.PageSize = PageSize;
        FDBHeader.PageCountInExtent = ExtentPageCount;
        FPageCrypto.reset();
        if (encrypted) {
            // The salt goes where the password check lives; the check block is random bytes whose
            // CRC only a key derived from the right password gives back.
            FCryptoHeader.CryptoAlgorithm = quint8(Password.CryptoAlgorithm());
            QRandomGenerator* random = QRandomGenerator::system();
            random->fillRange(reinterpret_cast<quint32*>(FCryptoHeader.ControlBlock), sizeof(FCryptoHeader.ControlBlock) / 4);
            random->fillRange(reinterpret_cast<quint32*>(FCryptoHeader.Reserverd), sizeof(FCryptoHeader.Reserverd) / 4);
            FCryptoHeader.ControlBlockCRC = CRC32(0, FCryptoHeader.ControlBlock, sizeof(FCryptoHeader.ControlBlock));
            StartPageCrypto();
            if (!FPageCrypto->EncryptBuffer(FCryptoHeader.ControlBlock, sizeof(FCryptoHeader.ControlBlock), -1))
                throw EZORException(30445, QStringLiteral("Cannot create database - page encryption is not available"));
        }
        SaveDBHeader(true);
        SaveCryptoHeader();
        SaveLockedBytes();
        InitObjectID();
        FMultiUser = false;
        FExclusive = true;
        FDatabaseFreeSpaceManager = std::make_unique<TZORDatabaseFreeSpaceManager>(this);
        FGivenPages.Open(DatabaseFileName);
    }
}

bool TZORDiskPageManager::IsFileReadOnly(const QString& FileName, bool& MultiUser) {
    if (!QFileInfo(FileName).isWritable()) {
        MultiUser = false;
        return true;
    }
    auto handle = kv::rt::TFileHandle::Open(FileName, kv::rt::faReadWrite,
                                            MultiUser ? kv::rt::fsShareReadWrite : kv::rt::fsShareWrite,
                                            kv::rt::TFileCreation::OpenExisting);
    if (!handle) return true;
    char byte = 0;
    if (handle->ReadAt(0, &byte, 1) == 1 && handle->WriteAt(0, &byte, 1) != 1) return true;
    return false;
}

void TZORDiskPageManager::OpenDatabase(const QString& DatabaseFileName, const TZORPassword& Password, bool& ReadOnly,
                                       bool& RepairNeeded, bool Exclusive, bool& aMultiUser) {
    if (FDatabaseFile.IsOpened())
        throw EZORException(10462, QStringLiteral("Error - database file %s is in use."), {DatabaseFileName});
    InitHeaders();
    FPassword = Password;
    if (!ReadOnly && QFileInfo::exists(DatabaseFileName)) ReadOnly = IsFileReadOnly(DatabaseFileName, aMultiUser);
    FMultiUser = aMultiUser;
    FExclusive = Exclusive;
    if (ReadOnly) {
        FDatabaseFile.OpenFile(DatabaseFileName, amReadOnly, smShareDenyNone);
    } else if (Exclusive) {
        FMultiUser = false;
        FDatabaseFile.OpenFile(DatabaseFileName, amReadWrite, smExclusive);
    } else {
        FDatabaseFile.OpenFile(DatabaseFileName, amReadWrite, smShareDenyNone);
    }
    aMultiUser = FMultiUser;
    {
        const auto cleanUp = ZOROnThrow([&] {
            FGivenPages.Close();
            FDatabaseFreeSpaceManager.reset();
            FDatabaseFile.CloseFile();
        });
        // The start of the database is found only under the header lock, taken at its place in
        // an ordinary file.
        if (!WaitForLock([this] { return LockDBHeader(); }))
            throw EZORException(20230, QStringLiteral("Database is locked"));
        {
            const auto cleanUp = ZORFinally([&] { UnlockDBHeader(); });
            qint64 start = 0;
            if (!FDatabaseFile.FindSignature(start)) start = 0;
            FOffsetToDBHeader = start;
            LoadDBHeader();
            if (!ReadOnly && RecoverJournal()) LoadDBHeader();
            RepairNeeded = FDBHeader.WriteChangesState != 2 || !(FDBHeader.Version >= ZORMinimalVersion);
        }
        if (std::memcmp(FDBHeader.Signature, ZORDatabaseSignature, ZORSignatureLength) != 0)
            throw EZORException(10470, QStringLiteral("Invalid file format. Found signature: '%s', expected: '%s'"),
                                {QString::fromLatin1(QByteArray(FDBHeader.Signature, ZORSignatureLength)),
                                 QString::fromLatin1(ZORDatabaseSignature)});
        if (FDBHeader.HeaderSize != ZORDBHeaderSize || FDBHeader.PageSize < ZORMinPageSize ||
            FDBHeader.PageCountInExtent < 1)
            RaiseCorrupt();
        FPageSize = FDBHeader.PageSize;
        FPageHeaderSize = ZORDiskPageHeaderSize;
        FPageDataSize = quint16(FPageSize - ZORDiskPageHeaderSize);
        FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
        FOffsetToLockedBytes = FOffsetToCryptoHeader + ZORCryptoHeaderSize;
        LoadCryptoHeader();
        FPageCrypto.reset();
        if (FDBHeader.Encrypted != 0) {
            if (FCryptoHeader.CryptoAlgorithm >= ZORCryptoAlgorithmCount) RaiseCorrupt();
            FPassword.SetCryptoAlgorithm(TZORCryptoAlgorithm(FCryptoHeader.CryptoAlgorithm));
            if (!ZORCryptoAlgorithmAvailable(FPassword.CryptoAlgorithm()))
                throw EZORException(30445, QStringLiteral("Cannot open database - page encryption is not available"));
            StartPageCrypto();
            quint8 check[sizeof(FCryptoHeader.ControlBlock)];
            std::memcpy(check, FCryptoHeader.ControlBlock, sizeof(check));
            const bool ok = FPageCrypto->DecryptBuffer(check, sizeof(check), -1) &&
                            CRC32(0, check, sizeof(check)) == FCryptoHeader.ControlBlockCRC;
            ZORWipe(check, sizeof(check));
            if (!ok) {
                FPageCrypto.reset();
                throw EZORException(20298, QStringLiteral("Database password is invalid."));
            }
        }
        if (FOffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FOffsetToLockedBytes) RaiseCorrupt();
        LoadLockedBytes();
        if (FLockedBytes.LockedByteSize != ZORLockedByteSize) RaiseCorrupt();
        FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
        FOffsetToFirstPage = FOffsetToLastObjectID + 4;
        ValidateDBHeader();
        FDatabaseFreeSpaceManager = std::make_unique<TZORDatabaseFreeSpaceManager>(this);
        if (!ReadOnly && FGivenPages.Open(DatabaseFileName)) ReclaimGivenPages();
    }
}

void TZORDiskPageManager::CloseDatabase() {
    // What a cancelled transaction gave back since the last commit reaches the file before it
    // closes; a failure leaves those pages marked used, never a page in use marked free.
    if (FDatabaseFile.IsOpened()) {
        try {
            WriteDeferredAllocation();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }
    FUnlisted.clear();
    FGivenPages.Close();
    FJournalFolder.Close();
    if (FDatabaseFile.IsOpened()) {
        try {
            FDatabaseFile.CloseFile();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }
    FLockDBHeaderCount = 0;
    FDatabaseFreeSpaceManager.reset();
    FPageCrypto.reset();
}

void TZORDiskPageManager::StartPageCrypto() {
    const QByteArray salt(reinterpret_cast<const char*>(FCryptoHeader.Reserverd), sizeof(FCryptoHeader.Reserverd));
    FPageCrypto = std::make_unique<TZORPageCrypto>(FPassword.CryptoAlgorithm(), FPassword.Password(), salt);
}

bool TZORDiskPageManager::PageCiphered(const TZORPage* Page) const {
    return FPageCrypto && GetEncrypted() && !(FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->IsMapPage(Page->PageNo()));
}

// ---- headers ----------------------------------------------------------------------------------

void TZORDiskPageManager::LoadDBHeader() {
    CheckFileOpened(10459);
    FDatabaseFile.ReadBuffer(&FDBHeader, sizeof(FDBHeader), FOffsetToDBHeader, 10464);
}

void TZORDiskPageManager::SaveDBHeader(bool) {
    CheckFileOpened(10460);
    BeforeWrite(FOffsetToDBHeader, sizeof(FDBHeader));
    FDatabaseFile.WriteBuffer(&FDBHeader, sizeof(FDBHeader), FOffsetToDBHeader, 10462);
}

void TZORDiskPageManager::LoadCryptoHeader() {
    CheckFileOpened(30436);
    FDatabaseFile.ReadBuffer(&FCryptoHeader, sizeof(FCryptoHeader), FOffsetToCryptoHeader, 30439);
}

void TZORDiskPageManager::SaveCryptoHeader() {
    CheckFileOpened(30437);
    FDatabaseFile.WriteBuffer(&FCryptoHeader, sizeof(FCryptoHeader), FOffsetToCryptoHeader, 30438);
}

void TZORDiskPageManager::LoadLockedBytes() {
    CheckFileOpened(30441);
    FDatabaseFile.ReadBuffer(&FLockedBytes, sizeof(FLockedBytes), FOffsetToLockedBytes, 30442);
}

void TZORDiskPageManager::SaveLockedBytes() {
    CheckFileOpened(30443);
    FDatabaseFile.WriteBuffer(&FLockedBytes, sizeof(FLockedBytes), FOffsetToLockedBytes, 30444);
}

void TZORDiskPageManager::ValidateDBHeader() {
    const TZORDBHeader& h = FDBHeader;
    if (h.HeaderSize != ZORDBHeaderSize || h.PageSize != FPageSize || h.PageCountInExtent < 1) RaiseCorrupt();
    if (h.TotalPageCount < 0 || h.LastUsedPageNo < -1 || h.LastUsedPageNo >= h.TotalPageCount) RaiseCorrupt();
    // Pages the header claims must be in the file; a longer file (an extension whose header was
    // never written) is harmless.
    if (FOffsetToFirstPage + qint64(h.TotalPageCount) * h.PageSize > FDatabaseFile.GetSize()) RaiseCorrupt();
}

// ---- locks ------------------------------------------------------------------------------------

bool TZORDiskPageManager::LockDBHeader() {
    if (FLockDBHeaderCount > 0) {
        ++FLockDBHeaderCount;
        return true;
    }
    if (!FDatabaseFile.LockByte(FOffsetToLockedBytes + 4, 1)) return false;
    ++FLockDBHeaderCount;
    // Another process may have died applying a commit since this one last held the lock; its
    // journal must be undone before anything here trusts pages it may have written. The check
    // waits for the end of the open, which does it itself once it knows where the header is.
    if (FMultiUser && FDatabaseFreeSpaceManager && !FJournal && FDatabaseFile.AccessMode() == amReadWrite) {
        {
            const auto cleanUp = ZOROnThrow([&] { UnlockDBHeader(); });
            RecoverJournal();
        }
    }
    return true;
}

bool TZORDiskPageManager::UnlockDBHeader() {
    if (FLockDBHeaderCount <= 0) return false;
    if (--FLockDBHeaderCount > 0) return true;
    return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + 4, 1);
}

bool TZORDiskPageManager::LockTables() { return FDatabaseFile.LockByte(FOffsetToLockedBytes + 3, 1); }
bool TZORDiskPageManager::UnlockTables() { return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + 3, 1); }
bool TZORDiskPageManager::LockLastObjectID() { return FDatabaseFile.LockByte(FOffsetToLastObjectID, 1); }
bool TZORDiskPageManager::UnlockLastObjectID() { return FDatabaseFile.UnlockByte(FOffsetToLastObjectID, 1); }

// ---- page positions and regions ---------------------------------------------------------------

qint64 TZORDiskPageManager::GetPageOffset(qint32 PageNo) const {
    if (PageNo < 0) throw EZORException(10471, QStringLiteral("Invalid PageNo = %d"), {PageNo});
    return FOffsetToFirstPage + qint64(PageNo) * FPageSize;
}

void TZORDiskPageManager::ReadPageRegion(void* Buffer, qint32 PageNo, qint32 Offset, qint32 Count) {
    if (Offset < 0 || Count < 0 || qint64(Offset) + Count > FPageSize)
        throw EZORException(10476, QStringLiteral("Error - invalid page offset = %d, page size = %d"),
                            {qint64(Offset) + Count, int(FPageSize)});
    FDatabaseFile.ReadBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset, 10474);
}

void TZORDiskPageManager::WritePageRegion(const void* Buffer, qint32 PageNo, qint32 Offset, qint32 Count) {
    if (Offset < 0 || Count < 0 || qint64(Offset) + Count > FPageSize)
        throw EZORException(10477, QStringLiteral("Error - invalid page offset = %d, page size = %d"),
                            {qint64(Offset) + Count, int(FPageSize)});
    BeforeWrite(GetPageOffset(PageNo) + Offset, Count);
    FDatabaseFile.WriteBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset, 10475);
}

bool TZORDiskPageManager::LockPageByte(qint32 PageNo, qint32 Offset) {
    return FDatabaseFile.LockByte(GetPageOffset(PageNo) + Offset, 1);
}
bool TZORDiskPageManager::UnlockPageByte(qint32 PageNo, qint32 Offset) {
    return FDatabaseFile.UnlockByte(GetPageOffset(PageNo) + Offset, 1);
}
bool TZORDiskPageManager::IsPageByteLocked(qint32 PageNo, qint32 Offset) {
    return FDatabaseFile.IsByteLocked(GetPageOffset(PageNo) + Offset);
}
bool TZORDiskPageManager::IsPageRegionLocked(qint32 PageNo, qint32 Offset, qint32 Count) {
    return FDatabaseFile.IsRegionLocked(GetPageOffset(PageNo) + Offset, Count);
}

// ---- pages ------------------------------------------------------------------------------------

qint32 TZORDiskPageManager::InternalReadPageState(qint32 PageNo) {
    try {
        qint32 state = 0;
        FDatabaseFile.ReadBuffer(&state, sizeof(state), GetPageOffset(PageNo) + 4, 20197);
        return state;
    } catch (const EZORException&) {
        return ZORInvalidPageState;
    }
}

void TZORDiskPageManager::InternalWritePageState(qint32 PageNo, qint32 PageState) {
    BeforeWrite(GetPageOffset(PageNo) + 4, sizeof(PageState));
    FDatabaseFile.WriteBuffer(&PageState, sizeof(PageState), GetPageOffset(PageNo) + 4, 20198);
}

void TZORDiskPageManager::WaitForWriterJournal() {
    if (FMultiUser && FLockDBHeaderCount == 0 && FDatabaseFreeSpaceManager && !FJournal &&
        FDatabaseFile.AccessMode() == amReadWrite &&
        QFileInfo::exists(JournalFileName())) {
        if (!WaitForLock([this] { return LockDBHeader(); }))
            throw EZORException(20230, QStringLiteral("Database is locked"));
        UnlockDBHeader();
    }
}

bool TZORDiskPageManager::ReadPageDataRun(qint32 SessionID, qint32 FirstPageNo, qint32 FirstOffset, char* Target,
                                          qint64 Length, quint16 PageType) {
    if (Length <= 0 || FirstOffset < 0 || FirstOffset >= FPageDataSize || FirstPageNo < 0 ||
        FPageHeaderSize != ZORDiskPageHeaderSize || (FPageCrypto && GetEncrypted()))
        return false;
    const qint64 count = (FirstOffset + Length + FPageDataSize - 1) / FPageDataSize;
    if (qint64(FirstPageNo) + count > std::numeric_limits<qint32>::max()) return false;
    const TZORSessionPageInfo* session = FindSession(SessionID);
    // Pages changed in memory and not written yet are taken from there, as GetPage gives them; a
    // clean cached page holds what the file holds (GetPage would re-read it if it did not).
    std::vector<std::pair<qint64, const TZORPage*>> changed;
    for (qint32 n = FirstPageNo; n < FirstPageNo + count; ++n) {
        FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(n);
        const TZORPage* page = session ? session->DirtyPages.Find(n) : nullptr;
        if (!page) {
            page = FSharedPages.Find(n);
            if (page && !page->IsDirty()) page = nullptr;
        }
        if (page) {
            if (!page->PageBuffer() || (page->UseCount() > 0 && page->SessionID() != SessionID)) return false;
            changed.emplace_back(n - FirstPageNo, page);
        }
    }
    WaitForWriterJournal();
    std::vector<TZORDiskPageHeader> headers(static_cast<size_t>(count));
    // Bytes of the data areas outside the range land here: every page is read whole, as GetPage
    // reads it, so that a page the file holds only in part fails the same way.
    std::vector<char> skipped(static_cast<size_t>(FPageDataSize));
    std::vector<kv::rt::TFileHandle::TPart> parts;
    parts.reserve(size_t(count) * 2 + 2);
    qint64 placed = 0;
    for (qint64 k = 0; k < count; ++k) {
        parts.push_back({&headers[size_t(k)], ZORDiskPageHeaderSize});
        const qint32 from = k == 0 ? FirstOffset : 0;
        if (from > 0) parts.push_back({skipped.data(), from});
        const qint64 n = std::min<qint64>(Length - placed, FPageDataSize - from);
        parts.push_back({Target + placed, n});
        placed += n;
        if (from + n < FPageDataSize) parts.push_back({skipped.data(), FPageDataSize - from - n});
    }
    const qint64 wanted = count * FPageSize;
    qint64 got = 0;
    if (!FDatabaseFile.ReadParts(parts.data(), int(parts.size()), GetPageOffset(FirstPageNo), &got) ||
        got != wanted) {
        const qint32 failed = FirstPageNo + qint32(std::max<qint64>(got, 0) / FPageSize);
        throw EZORException(20299, QStringLiteral("Error reading database file page. Page No: %d, type %d"),
                            {failed, int(PageType)});
    }
    for (const auto& [k, page] : changed) {
        std::memcpy(&headers[size_t(k)], page->PageBuffer(), sizeof(TZORDiskPageHeader));
        const qint64 from = k == 0 ? FirstOffset : 0;
        const qint64 at = k == 0 ? 0 : qint64(FPageDataSize) * k - FirstOffset;
        const qint64 n = std::min<qint64>(Length - at, FPageDataSize - from);
        std::memcpy(Target + at, page->GetPageData() + from, size_t(n));
    }
    for (qint64 k = 0; k < count; ++k) {
        const quint16 found = headers[size_t(k)].PageType;
        if (!FIgnoreCRCErrors && PageType != ZORAnyPageType && found != PageType)
            throw EZORException(
                20153,
                QStringLiteral("Invalid page type. Possible data corruption. Expecting type %d, but found %d"),
                {int(PageType), int(found)});
    }
    return true;
}

bool TZORDiskPageManager::InternalReadPage(TZORPage* Page) {
    if (!Page->PageBuffer()) Page->AllocPageBufferToRead();
    Page->ForgetItems();
    WaitForWriterJournal();
    qint64 got = 0;
    const qint32 pageNo = Page->PageNo();
    if (!FMultiUser && pageNo > FLastReadPageNo && pageNo - FLastReadPageNo <= ReadAheadPages) {
        if (FAscendingReads < 2) ++FAscendingReads;
    } else {
        FAscendingReads = 0;
    }
    FLastReadPageNo = pageNo;
    const qint64 ahead = FAscendingReads >= 2 ? qint64(ReadAheadPages) * FPageSize : 0;
    // Shared, a page is read when it is asked for: what was read ahead may be out of date.
    if (FMultiUser) FDatabaseFile.ForgetReadAhead();
    const auto read = [&] {
        return FMultiUser ? FDatabaseFile.ReadBuffer(Page->PageBuffer(), FPageSize, GetPageOffset(pageNo), &got)
                          : FDatabaseFile.ReadBufferAhead(Page->PageBuffer(), FPageSize, GetPageOffset(pageNo), ahead,
                                                          &got);
    };
    // A page the file does not hold in full is a failed read, not a page of zeros.
    if (pageNo < 0 || !read() || got != FPageSize) {
        Page->GetPageHeader()->State = ZORInvalidPageState;
        return false;
    }
    if (PageCiphered(Page)) {
        TZORDiskPageHeader* h = Page->GetPageHeader();
        // Pages written plain on purpose (those other processes read straight from the file) carry
        // no CRC mark, and stay plain when written again.
        Page->SetEncryptionEnabled(h->CRCType != 0);
        if (Page->EncryptionEnabled()) {
            if (h->Cipherype != quint8(FPageCrypto->Algorithm()) ||
                !FPageCrypto->DecryptBuffer(Page->GetPageData(), FPageDataSize, Page->PageNo()) ||
                (!FIgnoreCRCErrors && CRC32(0, Page->GetPageData(), FPageDataSize) != h->CRC32))
                throw EZORException(30446, QStringLiteral("Decrypt page error. Check CRC failed. PageNo: %d"),
                                    {Page->PageNo()});
        }
    }
    Page->SetReloaded(true);
    return true;
}

void TZORDiskPageManager::InternalWritePage(TZORPage* Page) {
    if (Page->PageNo() < 0 || Page->PageNo() >= FDBHeader.TotalPageCount)
        throw EZORException(10471, QStringLiteral("Invalid PageNo = %d"), {Page->PageNo()});
    TZORDiskPageHeader* h = Page->GetPageHeader();
    // Written states run 0 .. ZORMaxPageState, so ZORInvalidPageState is never written by accident.
    h->State = h->State >= ZORMaxPageState || h->State < 0 ? 0 : h->State + 1;
    // The file's old image goes to the journal first, before the page is enciphered, so a failed
    // journal write leaves the cached page plain.
    BeforeWrite(GetPageOffset(Page->PageNo()), FPageSize);
    const bool cipher = PageCiphered(Page) && Page->EncryptionEnabled();
    if (cipher) {
        // The bytes come back as they were, but a view should not rely on that.
        Page->ForgetItems();
        h->Cipherype = quint8(FPageCrypto->Algorithm());
        h->CRCType = 1;
        h->CRC32 = CRC32(0, Page->GetPageData(), FPageDataSize);
        if (!FPageCrypto->EncryptBuffer(Page->GetPageData(), FPageDataSize, Page->PageNo()))
            throw EZORException(10469, QStringLiteral("Cannot encrypt page. PageNo: %d"), {Page->PageNo()});
    } else if (PageCiphered(Page)) {
        h->CRCType = 0;
    }
    {
        const auto cleanUp = ZORFinally([&] {
            // The cached image stays plain whatever happened to the write.
            if (cipher) FPageCrypto->DecryptBuffer(Page->GetPageData(), FPageDataSize, Page->PageNo());
        });
        if (FStaging) {
            if (FStagedCount > 0 && (Page->PageNo() != FStagedFirst + FStagedCount ||
                                     size_t(FStagedCount + 1) * FPageSize > MaxStagedBytes))
                WriteStagedPages();
            if (FStagedCount == 0) FStagedFirst = Page->PageNo();
            const size_t at = size_t(FStagedCount) * FPageSize;
            if (FStaged.size() < at + FPageSize) FStaged.resize(at + FPageSize);
            std::memcpy(FStaged.data() + at, Page->PageBuffer(), FPageSize);
            ++FStagedCount;
        } else {
            FDatabaseFile.WriteBuffer(Page->PageBuffer(), FPageSize, GetPageOffset(Page->PageNo()), 10469);
        }
    }
}

void TZORDiskPageManager::BeginPageWrites() {
    FStaging = true;
    FStagedCount = 0;
}

void TZORDiskPageManager::EndPageWrites() {
    FStaging = false;
    WriteStagedPages();
    // A large commit's buffer is not kept for the small ones after it.
    if (FStaged.size() > size_t(16) * FPageSize) std::vector<char>().swap(FStaged);
}

void TZORDiskPageManager::WriteStagedPages() {
    const qint32 count = FStagedCount;
    // Taken off first: a failed write is not tried again by the caller's clean-up.
    FStagedCount = 0;
    if (count > 0)
        FDatabaseFile.WriteBuffer(FStaged.data(), qint64(count) * FPageSize, GetPageOffset(FStagedFirst), 10469);
}

void TZORDiskPageManager::InternalAddPage(TZORPage* Page) {
    if (FDatabaseFreeSpaceManager->WritesDeferred()) {
        // The page reaches the maps on the disk with a commit, which lists it first when it is
        // not the committing session's.
        Page->SetPageNo(FDatabaseFreeSpaceManager->GetPage());
        FUnlisted[Page->SessionID()].append(Page->PageNo());
        Page->AllocPageBufferOfSize(Page->AddBufferSize());
        return;
    }
    // The page is listed under the same header lock that hands it out: a process that looks for
    // the pages of dead ones then always sees it as given to a living one.
    if (!WaitForLock([this] { return LockDBHeader(); }))
        throw EZORException(20231, QStringLiteral("Database is locked"));
    {
        const auto cleanUp = ZOROnThrow([&] {
            FGivenPages.AbortGive();
            UnlockDBHeader();
        });
        FGivenPages.BeginGive();
        Page->SetPageNo(FDatabaseFreeSpaceManager->GetPage());
        FGivenPages.Add(Page->SessionID(), Page->PageNo());
    }
    UnlockDBHeader();
    Page->AllocPageBufferOfSize(Page->AddBufferSize());
}

void TZORDiskPageManager::CancelChanges(qint32 SessionID) {
    TZORPageManager::CancelChanges(SessionID);
    FUnlisted.remove(SessionID);
    // Listed pages were on the maps on the disk: they leave the list only once the maps that give
    // them back are written too.
    if (FGivenPages.Lists(SessionID)) WriteDeferredAllocation();
    FGivenPages.Drop(SessionID);
}

void TZORDiskPageManager::WriteDeferredMaps(qint32 Committing) {
    for (auto it = FUnlisted.begin(); it != FUnlisted.end();) {
        if (it.key() == Committing) {
            ++it;
            continue;
        }
        FGivenPages.AddPages(it.key(), it.value());
        it = FUnlisted.erase(it);
    }
    FDatabaseFreeSpaceManager->WriteChangedMapPages();
}

void TZORDiskPageManager::WriteDeferredAllocation() {
    if (!FDatabaseFreeSpaceManager || !FDatabaseFreeSpaceManager->WritesDeferred() ||
        !FDatabaseFreeSpaceManager->HasUnwrittenChanges())
        return;
    if (!WaitForLock([this] { return LockDBHeader(); }))
        throw EZORException(20231, QStringLiteral("Database is locked"));
    {
        const auto cleanUp = ZORFinally([&] { UnlockDBHeader(); });
        // The maps first: a crash in between leaves a used page past the header's last one,
        // which growing the file skips, never the header ahead of the maps.
        WriteDeferredMaps(-1);
        SaveDBHeader(true);
        FDatabaseFreeSpaceManager->CountsWritten();
    }
}

qint32 TZORDiskPageManager::ReclaimGivenPages() {
    if (!FGivenPages.IsOpen() || !FDatabaseFreeSpaceManager) return 0;
    // The maps are read again from the file below.
    WriteDeferredAllocation();
    if (!WaitForLock([this] { return LockDBHeader(); }))
        throw EZORException(20230, QStringLiteral("Database is locked"));
    qint32 reclaimed = 0;
    {
        const auto cleanUp = ZOROnThrow([&] { UnlockDBHeader(); });
        const TZORGivenPages::TFound found = FGivenPages.Scan(FDatabaseFile.FileName());
        if (!found.DeadPages.isEmpty() || found.DeadWhileGiving) {
            LoadDBHeader();
            ValidateDBHeader();
            FDatabaseFreeSpaceManager->SetLastUsedPageNo(FDBHeader.LastUsedPageNo);
            FDatabaseFreeSpaceManager->SetTotalPageCount(FDBHeader.TotalPageCount);
            FDatabaseFreeSpaceManager->DropMapPages();
        }
        QList<qint32> candidates = found.DeadPages;
        // The page a process was taking when it died is any used page that nobody living was
        // given and that was never written; only then is every page looked at.
        if (found.DeadWhileGiving)
            for (qint32 n = 0; n < FDBHeader.TotalPageCount; ++n) candidates.append(n);
        QSet<qint32> seen;
        for (qint32 pageNo : candidates) {
            if (seen.contains(pageNo) || found.LivePages.contains(pageNo)) continue;
            seen.insert(pageNo);
            if (pageNo < 0 || pageNo >= FDBHeader.TotalPageCount || FDatabaseFreeSpaceManager->IsMapPage(pageNo) ||
                !FDatabaseFreeSpaceManager->GetPageUsageFromPFS(pageNo))
                continue;
            // A page that was ever committed carries a valid state and its type; one given and
            // never written is still marked free or is as new as the grown file made it.
            TZORDiskPageHeader h{};
            qint64 got = 0;
            if (!FDatabaseFile.ReadBuffer(&h, sizeof(h), GetPageOffset(pageNo), &got) || got != qint64(sizeof(h)))
                continue;
            static const TZORDiskPageHeader zero{};
            if (h.State != ZORInvalidPageState && std::memcmp(&h, &zero, sizeof(h)) != 0) continue;
            FDatabaseFreeSpaceManager->FreePage(pageNo);
            ++reclaimed;
        }
        // The dead lists go only once the maps that give their pages back are in the file.
        WriteDeferredAllocation();
        FGivenPages.ReleaseDead();
        // A process that died after growing the file and before its header declared the growth
        // left bytes past the last page that belong to no page. With nobody else on the file
        // (whoever grows it holds this lock and declares the growth before letting go, or is
        // alone on it), they are given back.
        if (found.LiveLists == 0 && FDatabaseFile.GetSize() > GetPageOffset(FDBHeader.TotalPageCount)) {
            if (found.DeadPages.isEmpty() && !found.DeadWhileGiving) {
                LoadDBHeader();
                ValidateDBHeader();
            }
            FDatabaseFile.SetSize(GetPageOffset(FDBHeader.TotalPageCount));
        }
    }
    UnlockDBHeader();
    return reclaimed;
}

void TZORDiskPageManager::InternalRemovePage(qint32 PageNo) {
    InternalWritePageState(PageNo, ZORInvalidPageState);
    FDatabaseFreeSpaceManager->FreePage(PageNo);
}

void TZORDiskPageManager::RemovePage(qint32 SessionID, qint32 PageNo) {
    FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
    TZORPageManager::RemovePage(SessionID, PageNo);
}

TZORPage* TZORDiskPageManager::GetPage(qint32 SessionID, qint32 PageNo, quint16 PageType, bool SynchronizeAllowed) {
    if (PageNo < 0) throw EZORException(10471, QStringLiteral("Invalid PageNo = %d"), {PageNo});
    return TZORPageManager::GetPage(SessionID, PageNo, PageType, SynchronizeAllowed);
}

void TZORDiskPageManager::CheckPageToRead(qint32 PageNo) {
    // The free-space maps are the free-space manager's own; no page object may stand for one.
    FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
}

bool TZORDiskPageManager::IsSafeNotToSyncPage(qint32 SessionID, TZORPage* Page) {
    if (!FMultiUser) return true;
    qint32 workTable = -1, workState = 0, pageTable = -1, pageState = 0;
    return FTablePagesCacheManager->GetWorkTableState(SessionID, workTable, workState) &&
           Page->GetTableState(SessionID, pageTable, pageState) && pageTable == workTable && pageState == workState;
}

void TZORDiskPageManager::UpdatePageTableState(qint32 SessionID, TZORPage* Page) {
    if (!FMultiUser) return;
    qint32 workTable = -1, workState = 0;
    if (FTablePagesCacheManager->GetWorkTableState(SessionID, workTable, workState))
        Page->SetTableState(SessionID, workTable, workState);
}

qint32 TZORDiskPageManager::GetPageCount() {
    // Alone on the file, the header in memory is the current one, and the file's may lag behind.
    if (FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->WritesDeferred() &&
        FDatabaseFreeSpaceManager->HasUnwrittenChanges())
        return FDBHeader.TotalPageCount;
    // Another process's commit holds the header lock for a moment; that is a wait, not a failure.
    if (!WaitForLock([this] { return LockDBHeader(); }))
        throw EZORException(20236, QStringLiteral("Database is locked"));
    {
        const auto cleanUp = ZORFinally([&] { UnlockDBHeader(); });
        LoadDBHeader();
        ValidateDBHeader();
    }
    return FDBHeader.TotalPageCount;
}

// What is on the disk at each flush of a commit, and what the next open (or the next process to
// take the header lock) does after a crash anywhere in between:
//   1. The journal holds the header and the old image of every page the commit overwrites; its
//      contents and then its name (the folder) are flushed. A crash before this flush ends leaves
//      at most part of a journal and a database nothing was written to: the journal is undone
//      (putting back what is there already) or thrown away.
//   2. The header with the mark (write state 1), then the pages; one flush of the database. A
//      crash before it ends may leave any of these writes on the disk and others not, the mark
//      too, but the header still carries the state counter of the journal's header image, so the
//      journal is in force and puts back every page and the header.
//   3. The header with state 2 and the next state counter; one flush. Only once every page is on
//      the disk can this header be: a journal found with it (its deletion lost or not yet done)
//      belongs to a complete commit, which its different state counter tells, and is deleted.
//   4. The journal is deleted; the deletion need not reach the disk, as 3 says.
void TZORDiskPageManager::ApplyChanges(qint32 SessionID) {
    if (!SessionHasChanges(SessionID)) return;
    if (!WaitForLock([this] { return LockDBHeader(); }))
        throw EZORException(20213, QStringLiteral("Database is locked"));
    const bool deferred = FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->WritesDeferred();
    // The counts the maps in memory hold; the file's header may lag behind them.
    auto takeCounts = [this, deferred] {
        if (!deferred || !FDatabaseFreeSpaceManager->HasUnwrittenChanges()) return;
        FDBHeader.LastUsedPageNo = FDatabaseFreeSpaceManager->LastUsedPageNo();
        FDBHeader.TotalPageCount = FDatabaseFreeSpaceManager->TotalPageCount();
    };
    {
        const auto cleanUp = ZOROnThrow([&] {
            takeCounts();
            // A failed commit keeps its journal: the next open, or the next process to take the
            // header lock, puts the old images back.
            FJournal.reset();
            FJournaledPages.clear();
            FJournaledHeader = false;
            UnlockDBHeader();
        });
        LoadDBHeader();
        ValidateDBHeader();
        BeginJournal(SessionID);
        takeCounts();
        FDBHeader.WriteChangesState = 1;
        SaveDBHeader(true);
        TZORPageManager::ApplyChanges(SessionID);
        // The maps join the commit, under its journal: a crash puts back the maps the file had,
        // on which this session's new pages were never used.
        if (deferred) WriteDeferredMaps(SessionID);
        Flush();
        FDBHeader.State = FDBHeader.State == std::numeric_limits<qint32>::max() ? 0 : FDBHeader.State + 1;
        FDBHeader.WriteChangesState = 2;
        SaveDBHeader(false);
        if (deferred) FDatabaseFreeSpaceManager->CountsWritten();
        Flush();
        FJournaledPages.clear();
        FJournaledHeader = false;
        std::unique_ptr<TZORRollbackJournal> journal = std::move(FJournal);
        if (journal) journal->Finish();
        FUnlisted.remove(SessionID);
        FGivenPages.Drop(SessionID);
    }
    UnlockDBHeader();
}

// ---- rollback journal -------------------------------------------------------------------------

QString TZORDiskPageManager::JournalFileName() const {
    return TZORRollbackJournal::JournalFileName(FDatabaseFile.FileName());
}

QByteArray TZORDiskPageManager::ReadOldImage(qint64 Position, qint64 Count) {
    QByteArray bytes(int(Count), '\0');
    qint64 got = 0;
    if (!FDatabaseFile.ReadBuffer(bytes.data(), Count, Position, &got)) got = 0;
    bytes.truncate(int(std::max<qint64>(got, 0)));
    return bytes;
}

void TZORDiskPageManager::BeginJournal(qint32 SessionID) {
    FJournaledHeader = true;
    FJournaledPages.clear();
    FJournalPageLimit = FDBHeader.TotalPageCount;
    auto journal = std::make_unique<TZORRollbackJournal>(FDatabaseFile.FileName(), &FJournalFolder);
    {
        const auto cleanUp = ZOROnThrow([&] {
            FJournaledPages.clear();
            FJournaledHeader = false;
            journal.reset();
            TZORRollbackJournal::Remove(JournalFileName());
        });
        // The old images go to the journal one at a time as they are read, never gathered whole:
        // a large commit would otherwise hold each of them twice in memory.
        journal->Start(FPageSize, FOffsetToDBHeader, FDatabaseFile.GetSize(), 10462);
        journal->AddImage(FOffsetToDBHeader, reinterpret_cast<const char*>(&FDBHeader), sizeof(FDBHeader), 10462);
        // Whole pages that follow one another in the file are read together, each straight into
        // its record; the records are the same as one read per page gives.
        qint32 runFirst = 0, runCount = 0;
        std::vector<kv::rt::TFileHandle::TPart> parts;
        auto readRun = [&]() {
            if (runCount == 0) return;
            const qint64 stride = TZORRollbackJournal::ReservedStride(FPageSize);
            char* at = journal->ReserveImages(runCount, FPageSize);
            parts.clear();
            for (qint32 i = 0; i < runCount; ++i) parts.push_back({at + i * stride, FPageSize});
            qint64 got = 0;
            if (!FDatabaseFile.ReadParts(parts.data(), runCount, GetPageOffset(runFirst), &got)) got = 0;
            journal->AddReservedImages(GetPageOffset(runFirst), runCount, FPageSize, got, 10462);
            runCount = 0;
        };
        auto addPage = [&](qint32 PageNo, qint64 Count) {
            if (PageNo < 0 || PageNo >= FJournalPageLimit || FJournaledPages.contains(PageNo)) return;
            FJournaledPages.insert(PageNo);
            if (Count == FPageSize) {
                if (runCount > 0 && (PageNo != runFirst + runCount || runCount >= MaxJournalRun)) readRun();
                if (runCount == 0) runFirst = PageNo;
                ++runCount;
                return;
            }
            readRun();
            qint64 got = 0;
            char* old = journal->ReserveImage(Count);
            if (!FDatabaseFile.ReadBuffer(old, Count, GetPageOffset(PageNo), &got)) got = 0;
            journal->AddReservedImage(GetPageOffset(PageNo), got, 10462);
        };
        // The map pages this commit writes: those changed in memory, and those that cover the
        // pages it removes. Taken now, they spare the commit a flushed journal write each.
        std::vector<qint32> mapPages = FDatabaseFreeSpaceManager->ChangedMapPages();
        const TZORSessionPageInfo* session = FindSession(SessionID);
        if (session)
            for (qint32 i = 0; i < session->RemovedPageNumbers.ItemCount(); ++i) {
                const qint64 pageNo = session->RemovedPageNumbers.Items()[size_t(i)];
                for (qint64 mapNo : {FDatabaseFreeSpaceManager->PFSPageOf(pageNo), FDatabaseFreeSpaceManager->EAMPageOf(pageNo)})
                    if (mapNo >= 0 && mapNo < FJournalPageLimit) mapPages.push_back(qint32(mapNo));
            }
        std::sort(mapPages.begin(), mapPages.end());
        for (qint32 pageNo : mapPages) addPage(pageNo, FPageSize);
        // Pages handed out to this session that the maps on the disk never showed used are free
        // again once the journal puts those maps back: their old bytes are not needed.
        if (const auto unlisted = FUnlisted.constFind(SessionID); unlisted != FUnlisted.cend())
            for (qint32 pageNo : *unlisted) FJournaledPages.insert(pageNo);
        if (session) {
            for (qint32 i = 0; i < session->RemovedPageNumbers.ItemCount(); ++i)
                addPage(session->RemovedPageNumbers.Items()[size_t(i)], FPageSize);
            // A page given to this session was free before the commit: nothing refers to what it
            // held, and all that recovery needs of it is its old header, which tells that page
            // from a committed one when the pages of a dead writer are reclaimed.
            QSet<qint32> given;
            given.reserve(session->AddedPageNumbers.ItemCount());
            for (qint32 i = 0; i < session->AddedPageNumbers.ItemCount(); ++i)
                given.insert(session->AddedPageNumbers.Items()[size_t(i)]);
            for (qint32 i = 0; i < session->DirtyPages.Count(); ++i) {
                const qint32 pageNo = session->DirtyPages.PageAt(i)->PageNo();
                addPage(pageNo, given.contains(pageNo) ? qint64(ZORDiskPageHeaderSize) : qint64(FPageSize));
            }
        }
        readRun();
        journal->EndBegin(10462);
    }
    FJournal = std::move(journal);
}

void TZORDiskPageManager::BeforeWrite(qint64 Position, qint64 Count) {
    if (FBeforeWrite) FBeforeWrite();
    JournalRegion(Position, Count);
}

void TZORDiskPageManager::JournalRegion(qint64 Position, qint64 Count) {
    if (!FJournal || Count <= 0) return;
    if (Position < FOffsetToFirstPage) {
        // Only the database header changes in front of the pages during a commit.
        if (!FJournaledHeader) {
            FJournal->Append({FOffsetToDBHeader, ReadOldImage(FOffsetToDBHeader, sizeof(FDBHeader))}, 10462);
            FJournaledHeader = true;
        }
        return;
    }
    const qint32 first = qint32((Position - FOffsetToFirstPage) / FPageSize);
    const qint32 last = qint32((Position + Count - 1 - FOffsetToFirstPage) / FPageSize);
    for (qint32 n = first; n <= last; ++n) {
        if (n >= FJournalPageLimit || FJournaledPages.contains(n)) continue;
        FJournaledPages.insert(n);
        QByteArray old = ReadOldImage(GetPageOffset(n), FPageSize);
        if (!old.isEmpty()) FJournal->Append({GetPageOffset(n), std::move(old)}, 10462);
    }
}

bool TZORDiskPageManager::RecoverJournal() {
    const QString name = JournalFileName();
    if (!QFileInfo::exists(name) || FDatabaseFile.AccessMode() != amReadWrite) return false;
    TZORDBHeader onDisk{};
    qint64 got = 0;
    if (!FDatabaseFile.ReadBuffer(&onDisk, sizeof(onDisk), FOffsetToDBHeader, &got) || got != sizeof(onDisk) ||
        std::memcmp(onDisk.Signature, ZORDatabaseSignature, ZORSignatureLength) != 0)
        return false;
    const TZORRollbackJournal::TContents contents = TZORRollbackJournal::Read(name);
    const bool fits =
        contents.Valid && contents.PageSize == onDisk.PageSize && contents.DBHeaderOffset == FOffsetToDBHeader;
    const TZORRollbackJournal::TImage* header = nullptr;
    if (fits)
        for (const TZORRollbackJournal::TImage& image : contents.Images)
            if (image.Position == FOffsetToDBHeader && image.Bytes.size() == qint64(sizeof(TZORDBHeader))) {
                header = &image;
                break;
            }
    // The commit is complete once the header with the next state counter is on the disk, and
    // that header is written only after every page is; before it, the journal is in force
    // whether or not the mark reached the disk.
    bool inForce = false;
    if (header) {
        TZORDBHeader before{};
        std::memcpy(&before, header->Bytes.constData(), sizeof(before));
        inForce = before.State == onDisk.State;
    } else {
        // A journal without the header's image never got as far as its flush: nothing in the
        // file changed. With the mark on the disk all the same, the journal is what there is.
        inForce = onDisk.WriteChangesState == 1;
    }
    if (!inForce) {
        TZORRollbackJournal::Remove(name);
        return false;
    }
    // A journal that does not fit this file is left for repair to judge.
    if (!fits) return false;
    TZORRollbackJournal::Restore(FDatabaseFile, contents, name);
    return true;
}

// ---- object ids -------------------------------------------------------------------------------

void TZORDiskPageManager::InitObjectID(int, int) {
    if (!WaitForLock([this] { return LockLastObjectID(); }))
        throw EZORException(30401, QStringLiteral("Cannot get NextObjectID. File area is Locked."));
    {
        const auto cleanUp = ZORFinally([&] { UnlockLastObjectID(); });
        if (FDatabaseFile.AccessMode() == amReadWrite) {
            qint32 zero = 0;
            FDatabaseFile.WriteBuffer(&zero, sizeof(zero), FOffsetToLastObjectID, 30406);
        }
    }
}

qint32 TZORDiskPageManager::GetNextObjectID(int, int) {
    if (!FDatabaseFile.IsOpened()) throw EZORException(30399, QStringLiteral("Error - database file is not opened."));
    if (!WaitForLock([this] { return LockLastObjectID(); }))
        throw EZORException(30401, QStringLiteral("Cannot get NextObjectID. File area is Locked."));
    qint32 result = 0;
    {
        const auto cleanUp = ZOROnThrow([&] { UnlockLastObjectID(); });
        qint32 last = 0;
        FDatabaseFile.ReadBuffer(&last, sizeof(last), FOffsetToLastObjectID, 30400);
        if (last == std::numeric_limits<qint32>::max()) ZORRaiseIntegerOverflow(30433, QStringLiteral("NextObjectID"));
        result = last + 1;
        if (FDatabaseFile.AccessMode() == amReadWrite) {
            FDatabaseFile.WriteBuffer(&result, sizeof(result), FOffsetToLastObjectID, 30404);
        } else {
            // Nothing is written back: continue from the last id this process gave out for the file.
            std::lock_guard<std::mutex> guard(gReadOnlyIdsLock);
            const QString key = QFileInfo(FDatabaseFile.FileName()).absoluteFilePath();
            const qint32 given = ReadOnlyIds().value(key, last);
            if (given >= result) {
                if (given == std::numeric_limits<qint32>::max())
                    ZORRaiseIntegerOverflow(30433, QStringLiteral("NextObjectID"));
                result = given + 1;
            }
            ReadOnlyIds().insert(key, result);
        }
    }
    UnlockLastObjectID();
    return result;
}

// ---- file size --------------------------------------------------------------------------------

void TZORDiskPageManager::ExtendFile(qint32 PageCount) {
    if (PageCount <= 0) return;
    if (qint64(FDBHeader.TotalPageCount) + PageCount > std::numeric_limits<qint32>::max())
        ZORRaiseIntegerOverflow(30435, QStringLiteral("Page count"));
    if (FBeforeWrite) FBeforeWrite();
    // Counted from the pages the header declares, not from the file's length: bytes a dead
    // process grew the file by, and never declared, are taken over instead of kept for good.
    FDatabaseFile.SetSize(GetPageOffset(FDBHeader.TotalPageCount + PageCount));
    FDBHeader.TotalPageCount += PageCount;
}

void TZORDiskPageManager::TruncateFile(qint32 PageCount) {
    if (PageCount <= 0 || PageCount > FDBHeader.TotalPageCount) return;
    FDBHeader.TotalPageCount -= PageCount;
    // The header goes first: a crash after it leaves unused bytes at the end, never a header
    // that claims pages the file no longer has.
    SaveDBHeader(true);
    FDatabaseFile.SetSize(GetPageOffset(FDBHeader.TotalPageCount));
}

void TZORDiskPageManager::TruncateDatabase() {
    // The counts below must be the file's: the next change of the maps starts from them again.
    WriteDeferredAllocation();
    const qint64 count = qint64(FDBHeader.TotalPageCount) - 1 - FDBHeader.LastUsedPageNo;
    if (count > 0) TruncateFile(qint32(count));
}
