/*
 * Keeps three system files of a database: the directory that maps file types to first pages, the
 * table list, and the sessions file whose byte locks stand for connections. The directory and the
 * table list are held in memory as vectors, and changes to them reach the file only through
 * SaveDirectory or Save. The sessions file holds no list: a session is a locked byte, and the slot
 * operations run under one file lock taken by UnderFileLock. The table list and sessions file must
 * be opened with OpenFile before use, as their CreateFile leaves them closed.
 */
#include "dbengine/storage/ZORSystemFiles.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORInternalFiles.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// The name's length is stored in the single byte TableName[0], which cannot hold more than 255.
constexpr int ZORMaxTableNameLength = 255;

// The cut is made in converted bytes, not characters, and applies to stored and looked-up names
// alike. Two long names that differ only after byte 255 are therefore the same table.
QByteArray TableNameBytes(const QString& Name) {
    return ZORWideToAnsi(Name).left(ZORMaxTableNameLength);
}

// A view into the item itself, without a copy; it must not outlive the item or a change to the
// vector that holds it.
QByteArrayView StoredName(const TZORTableListItem& Item) {
    return QByteArrayView(reinterpret_cast<const char*>(Item.TableName) + 1, Item.TableName[0]);
}

// The whole field is cleared first, because all of it is written to disk and a shorter name would
// otherwise leave the tail of the old one behind. Name must already be cut to 255 bytes, as
// TableNameBytes does.
void StoreName(TZORTableListItem& Item, const QByteArray& Name) {
    std::memset(Item.TableName, 0, sizeof(Item.TableName));
    Item.TableName[0] = quint8(Name.size());
    std::memcpy(Item.TableName + 1, Name.constData(), size_t(Name.size()));
}

// Only a to z are folded, so "orders" equals "ORDERS", while bytes outside ASCII must match
// exactly. The result does not depend on the locale.
bool SameNameIgnoringAsciiCase(QByteArrayView A, QByteArrayView B) {
    if (A.size() != B.size()) return false;
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (qsizetype i = 0; i < A.size(); ++i)
        if (up(A[i]) != up(B[i])) return false;
    return true;
}

// The stored records are little-endian; the in-memory ones follow the machine.
TZORTableListItem TableItemFromDisk(const char* Data) {
    TZORTableListItem item;
    // The struct is copied as a whole, so its memory layout is the disk layout: reordering or
    // resizing its fields changes the file format. The copy also allows Data to be unaligned.
    std::memcpy(&item, Data, sizeof(item));
    item.TableID = qFromLittleEndian(item.TableID);
    item.MetaDataFilePageNo = qFromLittleEndian(item.MetaDataFilePageNo);
    item.MostUpdatedFilePageNo = qFromLittleEndian(item.MostUpdatedFilePageNo);
    item.LocksFilePageNo = qFromLittleEndian(item.LocksFilePageNo);
    return item;
}

// The item is taken by value, so the byte swapping does not touch the entry in the list.
void TableItemToDisk(TZORTableListItem item, char* Data) {
    item.TableID = qToLittleEndian(item.TableID);
    item.MetaDataFilePageNo = qToLittleEndian(item.MetaDataFilePageNo);
    item.MostUpdatedFilePageNo = qToLittleEndian(item.MostUpdatedFilePageNo);
    item.LocksFilePageNo = qToLittleEndian(item.LocksFilePageNo);
    std::memcpy(Data, &item, sizeof(item));
}

}  // namespace

// ---- system directory -------------------------------------------------------------------------

TZORSystemDirectory::TZORSystemDirectory(TZORDiskPageManager* PageManager)
    : LPageManager(PageManager),
      FHandle(std::make_unique<TZORInternalDBTransactedAccessFile>(PageManager, pgtFileSystemDirectory)) {}

TZORSystemDirectory::~TZORSystemDirectory() = default;

void TZORSystemDirectory::CreateDirectory() {
    FHandle->CreateFile(ZORSystemSessionID);
    // LoadDirectory opens this fixed page without looking it up anywhere, so a directory that
    // landed elsewhere could not be found again.
    if (FHandle->GetStartPageNo() != ZORSystemDirectoryPageNo)
        throw EZORException(
            30392,
            QStringLiteral("Error creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d."),
            {FHandle->GetStartPageNo(), ZORSystemDirectoryPageNo});
    FFileList.clear();
}

void TZORSystemDirectory::LoadDirectory() {
    FHandle->OpenFile(ZORSystemDirectoryPageNo);
    const QByteArray bytes = FHandle->ReadAll(ZORSystemSessionID);
    // The division drops an incomplete entry at the end instead of reading past the data.
    const qint32 count = qint32(bytes.size() / qsizetype(sizeof(TZORSystemDirectoryListItem)));
    FFileList.clear();
    for (qint32 i = 0; i < count; ++i) {
        const char* p = bytes.constData() + qsizetype(i) * qsizetype(sizeof(TZORSystemDirectoryListItem));
        // On disk an entry is one byte of file ID followed at once by a little-endian 32-bit page
        // number; SaveDirectory writes the same form.
        FFileList.push_back({quint8(p[0]), qFromLittleEndian<qint32>(p + 1)});
    }
}

void TZORSystemDirectory::SaveDirectory() {
    QByteArray bytes(qsizetype(FFileList.size() * sizeof(TZORSystemDirectoryListItem)), '\0');
    char* p = bytes.data();
    for (const TZORSystemDirectoryListItem& item : FFileList) {
        p[0] = char(item.FileID);
        qToLittleEndian<qint32>(item.FirstPageNo, p + 1);
        p += sizeof(TZORSystemDirectoryListItem);
    }
    FHandle->WriteFile(ZORSystemSessionID, bytes.constData(), qint32(bytes.size()));
}

// Registers the file in memory only; the entry is lost unless SaveDirectory follows. Duplicates
// are not refused, and GetFileFirstPageNo answers with the earliest entry of a type.
void TZORSystemDirectory::CreateFile(TZORDBFileType FileType, qint32 FirstPageNo) {
    FFileList.push_back({quint8(FileType), FirstPageNo});
}

qint32 TZORSystemDirectory::GetFileFirstPageNo(TZORDBFileType FileType) const {
    for (const TZORSystemDirectoryListItem& item : FFileList)
        if (item.FileID == FileType) return item.FirstPageNo;
    return -1;
}

// ---- table list -------------------------------------------------------------------------------

TZORTableListFile::TZORTableListFile(TZORDiskPageManager* PageManager) : LPageManager(PageManager) {}

TZORTableListFile::~TZORTableListFile() = default;

TZORInternalDBTransactedAccessFile& TZORTableListFile::Handle(const char* Operation) const {
    if (!FHandle) ZORRaiseClosedInternalFile(30389, Operation);
    return *FHandle;
}

// Works through a local handle and drops any open one, so the caller has to pass the returned page
// to OpenFile before using the list.
qint32 TZORTableListFile::CreateFile() {
    TZORInternalDBTransactedAccessFile file(LPageManager, pgtTableList);
    file.CreateFile(ZORSystemSessionID);
    FHandle.reset();
    ForgetLoaded();
    return file.GetStartPageNo();
}

void TZORTableListFile::OpenFile(qint32 aStartPageNo) {
    if (FHandle) throw EZORException(30393, QStringLiteral("Table list file already opened."));
    auto handle = std::make_unique<TZORInternalDBTransactedAccessFile>(LPageManager, pgtTableList);
    handle->OpenFile(aStartPageNo);
    // Stored only after the open succeeded, so an exception leaves the object closed and OpenFile
    // can be called again.
    FHandle = std::move(handle);
    ForgetLoaded();
}

void TZORTableListFile::CloseFile() {
    FHandle.reset();
    ForgetLoaded();
}

void TZORTableListFile::Load() {
    TZORInternalDBTransactedAccessFile& file = Handle("ReadFile");
    // Read before every table is opened: the list stays as it is while the file, in this process
    // or another, holds what it was read from.
    if (FLoadedKnown && file.StoredEquals(ZORSystemSessionID, FLoadedStored, FLoadedSize, FLoadedAlgorithm)) return;
    // Cleared before anything is read: if reading or unpacking throws, the next Load starts over
    // instead of trusting a half-built list.
    FLoadedKnown = false;
    FTableList.clear();
    qint32 size = 0;
    quint8 algorithm = 0;
    QByteArray stored = file.ReadStored(ZORSystemSessionID, size, algorithm);
    const QByteArray bytes = TZORInternalDBTransactedAccessFile::Unpacked(stored, size, algorithm);
    const qint32 count = qint32(bytes.size() / qsizetype(sizeof(TZORTableListItem)));
    FTableList.reserve(size_t(count));
    for (qint32 i = 0; i < count; ++i)
        FTableList.push_back(
            TableItemFromDisk(bytes.constData() + qsizetype(i) * qsizetype(sizeof(TZORTableListItem))));
    // The stored form is kept as read, before unpacking, because that is what StoredEquals
    // compares; an unchanged file then needs no unpacking and no rebuilding.
    FLoadedStored = std::move(stored);
    FLoadedSize = size;
    FLoadedAlgorithm = algorithm;
    FLoadedKnown = true;
}

// Writes the list as it stands in memory. The remembered stored form is not renewed here; that is
// left to the next Load.
void TZORTableListFile::Save() {
    TZORInternalDBTransactedAccessFile& file = Handle("WriteFile");
    QByteArray bytes(qsizetype(FTableList.size() * sizeof(TZORTableListItem)), '\0');
    for (size_t i = 0; i < FTableList.size(); ++i)
        TableItemToDisk(FTableList[i], bytes.data() + i * sizeof(TZORTableListItem));
    file.WriteFile(ZORSystemSessionID, bytes.constData(), qint32(bytes.size()));
}

// Returns the index of the table or -1, searching from the front. The converted bytes of the last
// name are kept, so asking for the same name again skips the conversion. The index holds only
// until the list changes.
qint32 TZORTableListFile::FindTable(const QString& TableName) const {
    if (FLookedUpBytes.isNull() || TableName != FLookedUpName) {
        FLookedUpName = TableName;
        FLookedUpBytes = TableNameBytes(TableName);
        // A null array marks no name looked up yet; an empty name is looked up all the same.
        if (FLookedUpBytes.isNull()) FLookedUpBytes = QByteArray("");
    }
    const QByteArrayView name(FLookedUpBytes);
    for (size_t i = 0; i < FTableList.size(); ++i)
        if (SameNameIgnoringAsciiCase(StoredName(FTableList[i]), name)) return qint32(i);
    return -1;
}

// Checks and changes only the list in memory, so the caller needs a current list beforehand and a
// Save afterwards.
void TZORTableListFile::AddTable(qint32 TableID, const QString& TableName, qint32 MetadataFilePageNo,
                                 qint32 MostUpdatedFilePageNo, qint32 LocksFilePageNo) {
    if (FindTable(TableName) >= 0)
        throw EZORException(30395, QStringLiteral("Cannot create table. Table '%s' already exists"),
                            {TableName});
    TZORTableListItem item;
    StoreName(item, TableNameBytes(TableName));
    item.TableID = TableID;
    item.MetaDataFilePageNo = MetadataFilePageNo;
    item.MostUpdatedFilePageNo = MostUpdatedFilePageNo;
    item.LocksFilePageNo = LocksFilePageNo;
    FTableList.push_back(item);
    // The list no longer matches what was read. Had the old stored form stayed in force, Load
    // could find the file unchanged and keep an entry that was never saved.
    ForgetLoaded();
}

void TZORTableListFile::OpenTable(const QString& TableName, qint32& TableID, qint32& MetadataFilePageNo,
                                  qint32& MostUpdatedFilePageNo, qint32& LocksFilePageNo) const {
    const qint32 i = FindTable(TableName);
    if (i < 0) throw EZORException(30396, QStringLiteral("Table '%s' does not exist."), {TableName});
    // The outputs are assigned only once the table is found, so a failed call leaves the caller's
    // variables as they were.
    const TZORTableListItem& item = FTableList[size_t(i)];
    TableID = item.TableID;
    MetadataFilePageNo = item.MetaDataFilePageNo;
    MostUpdatedFilePageNo = item.MostUpdatedFilePageNo;
    LocksFilePageNo = item.LocksFilePageNo;
}

void TZORTableListFile::RemoveTable(const QString& TableName) {
    const qint32 i = FindTable(TableName);
    if (i < 0) throw EZORException(30405, QStringLiteral("Table '%s' does not exist."), {TableName});
    FTableList.erase(FTableList.begin() + i);
    ForgetLoaded();
}

void TZORTableListFile::RenameTable(const QString& TableName, const QString& NewTableName) {
    const qint32 i = FindTable(TableName);
    if (i < 0) throw EZORException(30397, QStringLiteral("Table '%s' does not exist."), {TableName});
    // Two entries of one name would leave one table unreachable.
    const qint32 taken = FindTable(NewTableName);
    // Finding the table itself is allowed, so that a rename can change only the case: "orders" to
    // "Orders" finds the same index i.
    if (taken >= 0 && taken != i)
        throw EZORException(30395, QStringLiteral("Cannot rename table. Table '%s' already exists"), {NewTableName});
    StoreName(FTableList[size_t(i)], TableNameBytes(NewTableName));
    ForgetLoaded();
}

bool TZORTableListFile::TableExists(const QString& TableName) const {
    return FindTable(TableName) >= 0;
}

void TZORTableListFile::GetTablesList(QStringList& List) {
    // Loads by itself, unlike the lookups above, which work on whatever list is in memory.
    Load();
    List.clear();
    for (const TZORTableListItem& item : FTableList) List.append(ZORAnsiToWide(StoredName(item).toByteArray()));
}

// ---- sessions file ----------------------------------------------------------------------------

TZORActiveSessionsFile::TZORActiveSessionsFile(TZORDiskPageManager* PageManager)
    : LPageManager(PageManager) {}

TZORActiveSessionsFile::~TZORActiveSessionsFile() = default;

TZORInternalDBDirectAccessFile& TZORActiveSessionsFile::Handle(const char* Operation) const {
    if (!FHandle) ZORRaiseClosedInternalFile(20156, Operation);
    return *FHandle;
}

// Runs Work while the sessions file is locked and passes on its result. The lock attempt is
// repeated according to FLockRetryCount and FLockRetryDelayMS, and ErrorCode tells the caller
// which operation could not lock or unlock.
template <class F>
auto TZORActiveSessionsFile::UnderFileLock(int ErrorCode, F Work) {
    TZORInternalDBDirectAccessFile& file = Handle("LockFile");
    // The slot search must never run beside another process's: without the lock the operation
    // fails instead of going on unprotected.
    if (!ZORWaitForLock([&file] { return file.LockFile(); }, FLockRetryCount, FLockRetryDelayMS))
        throw EZORException(ErrorCode, QStringLiteral("Cannot lock sessions file"));
    // Released on the way out of a failed operation too; its own failure then adds nothing.
    struct TRelease {
        TZORInternalDBDirectAccessFile& file;
        bool armed = true;
        ~TRelease() {
            if (!armed) return;
            try {
                file.UnlockFile();
            } catch (...) {
            }
        }
    } release{file};
    auto unlock = [&] {
        // Disarmed before the attempt, so that when a failed unlock throws, the destructor does
        // not unlock a second time.
        release.armed = false;
        if (!file.UnlockFile()) throw EZORException(ErrorCode, QStringLiteral("Cannot unlock sessions file"));
    };
    // A void Work has no result to hold across the unlock, so it needs a branch of its own.
    if constexpr (std::is_void_v<decltype(Work())>) {
        Work();
        unlock();
    } else {
        auto result = Work();
        unlock();
        return result;
    }
}

qint32 TZORActiveSessionsFile::CreateFile(qint32 aMaxSessionCount) {
    TZORInternalDBDirectAccessFile file(LPageManager, pgtActiveSessionList);
    file.CreateFile(aMaxSessionCount);
    FHandle.reset();
    return file.GetStartPageNo();
}

void TZORActiveSessionsFile::OpenFile(qint32 aStartPageNo) {
    auto handle = std::make_unique<TZORInternalDBDirectAccessFile>(LPageManager, pgtActiveSessionList);
    handle->OpenFile(aStartPageNo);
    // The direct file already cut the stored size to what its page chain holds.
    FMaxSessionCount = handle->GetFileSize();
    FHandle = std::move(handle);
}

void TZORActiveSessionsFile::CloseFile() {
    FHandle.reset();
    FMaxSessionCount = 0;
}

// Takes the first slot whose byte can be locked and returns it as the session ID: with slots 0 and
// 1 taken by others, the answer is 2. The byte stays locked after the file lock is released, and
// that is what marks the session as connected. Outside multi-user mode nothing is locked and the
// ID is 0.
qint32 TZORActiveSessionsFile::MultiUserConnect() {
    if (!LPageManager->MultiUser()) return 0;
    return UnderFileLock(20093, [this] {
        for (qint32 slot = 0; slot < FMaxSessionCount; ++slot)
            if (FHandle->LockByte(slot)) return slot;
        throw EZORException(20094,
                            QStringLiteral("Cannot connect session. Maximum connections quantity exceeded or "
                                           "database is open in single-user mode"));
    });
}

// SessionID must be the slot that MultiUserConnect returned, since it is used directly as the byte
// to unlock.
void TZORActiveSessionsFile::MultiUserDisconnect(qint32 SessionID) {
    if (!LPageManager->MultiUser()) return;
    UnderFileLock(20096, [this, SessionID] {
        if (!FHandle->UnlockByte(SessionID))
            throw EZORException(20095, QStringLiteral("Cannot disconnect session"));
    });
}

// Exclusive use means holding every slot, which leaves none for a MultiUserConnect elsewhere.
// Returns false, without an exception, when a slot is in use. With three slots and a failure at
// slot 2, slots 0 and 1 are unlocked again.
bool TZORActiveSessionsFile::SingleUserConnect() {
    return UnderFileLock(20240, [this] {
        if (FHandle->IsRegionLocked(0, FMaxSessionCount)) return false;
        for (qint32 slot = 0; slot < FMaxSessionCount; ++slot) {
            if (FHandle->LockByte(slot)) continue;
            // Somebody took a slot after all: give back what was taken.
            for (qint32 taken = 0; taken < slot; ++taken) FHandle->UnlockByte(taken);
            return false;
        }
        return true;
    });
}

void TZORActiveSessionsFile::SingleUserDisconnect() {
    UnderFileLock(20241, [this] {
        // Results are ignored, so one slot that fails to unlock does not keep the rest from being
        // released.
        for (qint32 slot = 0; slot < FMaxSessionCount; ++slot) FHandle->UnlockByte(slot);
    });
}

// Connecting and disconnecting take the same file lock, so the count cannot change through them
// while the slots are being probed.
qint32 TZORActiveSessionsFile::GetDBFileConnectionsCount() {
    return UnderFileLock(30484, [this] {
        qint32 count = 0;
        for (qint32 slot = 0; slot < FMaxSessionCount; ++slot)
            if (FHandle->IsByteLocked(slot)) ++count;
        return count;
    });
}
