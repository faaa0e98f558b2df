/*
 * Connects a session to the database data object of its database, which several sessions may share
 * through one engine-wide list. Connecting looks up a matching object or creates a disk one,
 * registers the session with it, then takes over its settings; disconnecting undoes this and drops
 * a disk object once its last session has left. The session holds only a raw pointer, because the
 * list owns the objects, and that pointer being set is what counts as connected. The BLOB stream
 * at the end forwards its work to an inner stream and refuses changes in read mode.
 */
#include "dbengine/engine/ZORLocalSession.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORDiskDatabaseData.h"
#include "dbengine/engine/ZOREngine.h"

#include <algorithm>

// ---- the list of database data ------------------------------------------------------------------

TZORDatabaseData* TZORDBDataList::Add(std::unique_ptr<TZORDatabaseData> Data) {
    // The mutex is recursive because callers such as FindOrCreateDatabaseData already hold it when
    // they get here.
    std::lock_guard<std::recursive_mutex> hold(FMutex);
    FItems.push_back(std::move(Data));
    return FItems.back().get();
}

std::unique_ptr<TZORDatabaseData> TZORDBDataList::Extract(TZORDatabaseData* Data) {
    std::lock_guard<std::recursive_mutex> hold(FMutex);
    // Compares addresses only, so Data is not dereferenced and may be a pointer that is no longer
    // listed.
    auto it = std::find_if(FItems.begin(), FItems.end(), [Data](const auto& p) { return p.get() == Data; });
    if (it == FItems.end()) return nullptr;
    std::unique_ptr<TZORDatabaseData> out = std::move(*it);
    FItems.erase(it);
    return out;
}

TZORDBDataList& DBDataList() {
    static TZORDBDataList list;
    return list;
}

void ResetZORLocalSession() {
    TZORDBDataList& list = DBDataList();
    // Sessions keep raw pointers into the list, so none may still be using its database data when
    // the list is cleared.
    std::lock_guard<std::recursive_mutex> hold(list.Mutex());
    list.Items().clear();
}

namespace {

bool IsNamedDatabase(const QString& Name) {
    return Name == QStringLiteral("MEMORY") || Name == QStringLiteral("TEMP");
}

}  // namespace

// ---- TZORLocalSession ---------------------------------------------------------------------------

TZORLocalSession::TZORLocalSession() = default;

TZORLocalSession::~TZORLocalSession() {
    try {
        SetConnected(false);
    } catch (...) {
        // A destructor cannot report; the database data stays listed for the next session.
    }
}

TZORDiskDatabaseData* TZORLocalSession::DiskDatabaseData() const {
    // Null both when nothing is connected and when the database data is not a disk one, so callers
    // need a single test.
    return dynamic_cast<TZORDiskDatabaseData*>(FDatabaseData);
}

bool TZORLocalSession::GetConnected() { return FDatabaseData != nullptr; }

bool TZORLocalSession::IsAppropriateDatabaseData(TZORDatabaseData* DatabaseData) const {
    // A file matches by file name and session name together, both without regard to case: two
    // sessions on the same file under different session names get separate database data. A named
    // database matches by name alone.
    if (!IsNamedDatabase(FDatabaseName)) {
        if (IsNamedDatabase(DatabaseData->DatabaseName()) || !dynamic_cast<TZORDiskDatabaseData*>(DatabaseData))
            return false;
        return WideUpperCase(DatabaseData->DatabaseName()) == WideUpperCase(FDatabaseFileName) &&
               WideUpperCase(DatabaseData->SessionName()) == WideUpperCase(FSessionName);
    }
    return WideUpperCase(DatabaseData->DatabaseName()) == WideUpperCase(FDatabaseName);
}

TZORDatabaseData* TZORLocalSession::FindDatabaseData() {
    TZORDBDataList& list = DBDataList();
    std::lock_guard<std::recursive_mutex> hold(list.Mutex());
    for (const auto& data : list.Items())
        if (IsAppropriateDatabaseData(data.get())) return data.get();
    return nullptr;
}

TZORDatabaseData* TZORLocalSession::CreateDatabaseData() {
    auto data = std::make_unique<TZORDiskDatabaseData>();
    data->SetDatabaseName(FDatabaseFileName);
    data->SetReadOnly(FReadOnly);
    if (FMaxSessionCount > 0) data->SetMaxSessionCount(FMaxSessionCount);
    data->SetPassword(FPassword);
    data->SetPageSize(FPageSize);
    data->SetPageCountInExtent(FPageCountInExtent);
    data->SetSessionName(FSessionName);
    data->SetOpenTryCount(FOpenTryCount);
    data->SetOpenDelayMS(FOpenDelayMS);
    return DBDataList().Add(std::move(data));
}

TZORDatabaseData* TZORLocalSession::FindOrCreateDatabaseData() {
    // Held across search and creation; otherwise two threads could both find nothing and each
    // enter an object for the same file.
    std::lock_guard<std::recursive_mutex> hold(DBDataList().Mutex());
    // The engine's own databases exist from start-up on; a session never makes a file of them.
    if (IsNamedDatabase(FDatabaseName)) ZOREnsureEngineDatabases();
    TZORDatabaseData* data = FindDatabaseData();
    return data ? data : CreateDatabaseData();
}

void TZORLocalSession::ReleaseDatabaseData() {
    TZORDatabaseData* data = FDatabaseData;
    FDatabaseData = nullptr;
    // Only a disk object without sessions leaves the list; the named databases stay there for
    // later sessions.
    if (!data || !dynamic_cast<TZORDiskDatabaseData*>(data) || data->SessionCount() > 0) return;
    std::unique_ptr<TZORDatabaseData> owned = DBDataList().Extract(data);
    TZORDatabaseData::FreeIfNoSessionsConnected(owned);
}

void TZORLocalSession::SetConnected(bool Value) {
    if (Value == GetConnected()) return;
    std::lock_guard<std::recursive_mutex> hold(DBDataList().Mutex());
    if (Value) {
        FDatabaseData = FindOrCreateDatabaseData();
        {
            // If connecting fails, the pointer has to go, or GetConnected would report true for a
            // session that was never registered.
            const auto cleanUp = ZOROnThrow([&] { ReleaseDatabaseData(); });
            FDatabaseData->ConnectSession(this);
        }
        // When the object already existed, its settings win over those this session asked for, so
        // they are read back here and below.
        FReadOnly = FDatabaseData->ReadOnly();
        if (TZORDiskDatabaseData* disk = DiskDatabaseData()) {
            if (disk->GetEncrypted() && !disk->GetPassword().isEmpty() && disk->GetPassword() != FPassword.Password()) {
                // The session is already registered at this point, so a wrong password must first
                // undo that: disconnect, then release, which leaves the session unconnected when
                // the exception goes out.
                FDatabaseData->DisconnectSession(this);
                ReleaseDatabaseData();
                throw EZORException(20298, QStringLiteral("Database password is invalid."));
            }
            FPassword = disk->Password();
            FPageSize = disk->PageSize();
            FPageCountInExtent = disk->PageCountInExtent();
            FMaxSessionCount = disk->MaxSessionCount();
        }
    } else {
        // Disconnecting comes first because ReleaseDatabaseData keeps the object as long as its
        // session count is above zero.
        FDatabaseData->DisconnectSession(this);
        ReleaseDatabaseData();
    }
}

bool TZORLocalSession::GetSuppressDBHeaderErrors() {
    TZORDiskDatabaseData* disk = DiskDatabaseData();
    return disk && disk->GetSuppressDBHeaderErrors();
}

void TZORLocalSession::SetSuppressDBHeaderErrors(bool Value) {
    if (TZORDiskDatabaseData* disk = DiskDatabaseData()) disk->SetSuppressDBHeaderErrors(Value);
}

void TZORLocalSession::CreateDatabase() {
    std::lock_guard<std::recursive_mutex> hold(DBDataList().Mutex());
    // The mutex is held for the whole method, so no other session can enter the same database
    // between this test and the creation.
    if (FindDatabaseData())
        throw EZORException(20092, QStringLiteral("Cannot create database. Database is already open"));
    TZORDatabaseData* data = CreateDatabaseData();
    // Creation needs the database data only for a moment: it leaves the list again whether
    // CreateDatabase succeeds or throws, and the session ends up unconnected. Open the new
    // database afterwards with SetConnected(true).
    const auto release = [&] {
        std::unique_ptr<TZORDatabaseData> owned = DBDataList().Extract(data);
        TZORDatabaseData::FreeIfNoSessionsConnected(owned);
        FDatabaseData = nullptr;
    };
    {
        const auto cleanUp = ZORFinally([&] { release(); });
        data->CreateDatabase();
    }
}

void TZORLocalSession::GetTablesList(QStringList& List) {
    if (!FDatabaseData) FDatabaseData = FindOrCreateDatabaseData();
    FDatabaseData->GetTablesList(List);
}

bool TZORLocalSession::TableExists(const QString& TableName) {
    if (!FDatabaseData) FDatabaseData = FindOrCreateDatabaseData();
    return FDatabaseData->TableExists(TableName);
}

void TZORLocalSession::StartTransaction() { FInTransaction = true; }

void TZORLocalSession::Commit(bool DoFlushBuffers) {
    if (!FInTransaction)
        throw EZORException(20229, QStringLiteral("Database is not within a transaction. Cannot perform operation"));
    FDatabaseData->Commit(FSessionID, DoFlushBuffers);
    // Cleared last, so a commit that throws leaves the session in its transaction and Rollback can
    // still be called.
    FInTransaction = false;
}

void TZORLocalSession::Rollback() {
    if (!FInTransaction)
        throw EZORException(20229, QStringLiteral("Database is not within a transaction. Cannot perform operation"));
    FDatabaseData->Rollback(FSessionID);
    FInTransaction = false;
}

void TZORLocalSession::FlushBuffers() {
    if (FDatabaseData) FDatabaseData->FlushBuffers();
}

void TZORLocalSession::TruncateDatabase() {
    if (TZORDiskDatabaseData* disk = DiskDatabaseData()) disk->TruncateDatabase();
}

qint32 TZORLocalSession::GetDBFileConnectionsCount() {
    TZORDiskDatabaseData* disk = DiskDatabaseData();
    return disk ? disk->GetDBFileConnectionsCount() : 0;
}

// ---- TZORLocalBLOBStream ------------------------------------------------------------------------

TZORLocalBLOBStream::TZORLocalBLOBStream(std::unique_ptr<TZORStream> Container,
                                         std::unique_ptr<TZORStream> TemporaryStream, TZORCursor* Cursor,
                                         TZORBLOBOpenMode OpenMode, qint32 FieldNo)
    : FOpenMode(OpenMode),
      FFieldNo(FieldNo),
      FCursor(Cursor),
      FContainer(std::move(Container)),
      FTemporaryStream(std::move(TemporaryStream)) {}

// The compressed stream goes first (it may still write its last block into the container).
TZORLocalBLOBStream::~TZORLocalBLOBStream() { FTemporaryStream.reset(); }

qint64 TZORLocalBLOBStream::GetSize() { return FTemporaryStream->GetSize(); }

void TZORLocalBLOBStream::SetSize(qint64 NewSize) {
    if (FOpenMode == bomRead) throw EZORException(10116, QStringLiteral("Cannot write to read only stream"));
    FTemporaryStream->SetSize(NewSize);
    // Both this stream and the inner one are marked, so the change shows whichever of the two a
    // caller asks.
    FTemporaryStream->SetModified(true);
    FModified = true;
}

qint64 TZORLocalBLOBStream::Read(void* Buffer, qint64 Count) { return FTemporaryStream->Read(Buffer, Count); }

qint64 TZORLocalBLOBStream::Write(const void* Buffer, qint64 Count) {
    if (FOpenMode == bomRead) throw EZORException(10115, QStringLiteral("Cannot write to read only stream"));
    const qint64 written = FTemporaryStream->Write(Buffer, Count);
    FTemporaryStream->SetModified(true);
    FModified = true;
    return written;
}

qint64 TZORLocalBLOBStream::Seek(qint64 Offset, TSeekOrigin Origin) {
    FPosition = FTemporaryStream->Seek(Offset, Origin);
    return FPosition;
}
