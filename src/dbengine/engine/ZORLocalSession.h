#pragma once

// The session the engine's own components connect through, and the stream the table back ends
// hand out for one BLOB field.
//
// Every database data object of the process is entered in one engine-wide list; a session finds
// the one of its database there (a disk database: the same file under the same session name) or
// creates it, connects to it, and checks the password of an encrypted database.

#include "dbengine/codecs/ZORSecurity.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORBaseTypes.h"
#include "dbengine/engine/ZORSession.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <vector>

class TZORCursor;
class TZORDatabaseData;
class TZORDiskDatabaseData;

// The engine-wide list of database data objects. Every access holds Mutex(); the list owns them.
class TZORDBDataList {
public:
    std::recursive_mutex& Mutex() { return FMutex; }
    // The caller holds the mutex for the next three.
    std::vector<std::unique_ptr<TZORDatabaseData>>& Items() { return FItems; }
    TZORDatabaseData* Add(std::unique_ptr<TZORDatabaseData> Data);
    // Takes Data out of the list and gives it to the caller; nothing when it is not listed.
    std::unique_ptr<TZORDatabaseData> Extract(TZORDatabaseData* Data);

private:
    std::recursive_mutex FMutex;
    std::vector<std::unique_ptr<TZORDatabaseData>> FItems;
};

TZORDBDataList& DBDataList();
// Frees every database data object; for tests, which start each case from an empty engine.
void ResetZORLocalSession();

class TZORLocalSession : public TZORBaseSession {
public:
    TZORLocalSession();
    ~TZORLocalSession() override;

    bool GetConnected() override;
    void SetConnected(bool Value) override;
    bool GetSuppressDBHeaderErrors() override;
    void SetSuppressDBHeaderErrors(bool Value) override;
    void CreateDatabase() override;
    void DeleteDatabase() override {}
    void RenameDatabase(const QString& /*NewDatabaseFileName*/) override {}
    void GetTablesList(QStringList& List) override;
    bool TableExists(const QString& TableName) override;
    void StartTransaction() override;
    void Commit(bool DoFlushBuffers) override;
    void Rollback() override;
    void FlushBuffers() override;

    TZORPassword* GetPassword() { return &FPassword; }
    bool IsAppropriateDatabaseData(TZORDatabaseData* DatabaseData) const;
    TZORDatabaseData* FindDatabaseData();
    TZORDatabaseData* CreateDatabaseData();
    TZORDatabaseData* FindOrCreateDatabaseData();
    void TruncateDatabase();
    qint32 GetDBFileConnectionsCount();
    TZORDatabaseData* DatabaseData() const { return FDatabaseData; }

    int OpenDelayMS() const { return FOpenDelayMS; }
    void SetOpenDelayMS(int Value) { FOpenDelayMS = Value; }
    int OpenTryCount() const { return FOpenTryCount; }
    void SetOpenTryCount(int Value) { FOpenTryCount = Value; }
    qint32 PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(qint32 Value) { FPageCountInExtent = Value; }
    qint32 PageSize() const { return FPageSize; }
    void SetPageSize(qint32 Value) { FPageSize = Value; }
    const TZORPassword& Password() const { return FPassword; }
    void SetPassword(const TZORPassword& Value) { FPassword = Value; }
    void WipePassword() { FPassword.Wipe(); }
private:
    TZORPassword FPassword;
    qint32 FPageSize = 4096;
    qint32 FPageCountInExtent = 8;
    // Waits a disk database data created for this session uses (see TZORDiskDatabaseData); tests
    // shorten them.
    int FOpenTryCount = 4500;
    int FOpenDelayMS = 20;

private:
    TZORDiskDatabaseData* DiskDatabaseData() const;
    // Gives the database data back to the list when no session is connected to it any more.
    void ReleaseDatabaseData();

    TZORDatabaseData* FDatabaseData = nullptr;  // not owned
};

class TZORLocalBLOBStream : public TZORStream {
public:
    // TemporaryStream: the compressed BLOB stream over Container, which holds the field's stored
    // bytes; both are owned.
    TZORLocalBLOBStream(std::unique_ptr<TZORStream> Container, std::unique_ptr<TZORStream> TemporaryStream,
                        TZORCursor* Cursor, TZORBLOBOpenMode OpenMode, qint32 FieldNo);
    ~TZORLocalBLOBStream() override;

    void SetSize(qint64 NewSize) override;
    qint64 GetSize() override;
    qint64 Read(void* Buffer, qint64 Count) override;
    qint64 Write(const void* Buffer, qint64 Count) override;
    qint64 Seek(qint64 Offset, TSeekOrigin Origin) override;

    TZORStream* TemporaryStream() const { return FTemporaryStream.get(); }

    TZORStream* UserBLOBStream() const { return FUserBLOBStream; }
    void SetUserBLOBStream(TZORStream* Value) { FUserBLOBStream = Value; }
private:
    TZORBLOBOpenMode FOpenMode;
    TZORStream* FUserBLOBStream = nullptr;  // not owned
    qint32 FFieldNo;
    TZORCursor* FCursor;  // not owned
    qint64 FPosition = 0;

private:
    std::unique_ptr<TZORStream> FContainer;
    std::unique_ptr<TZORStream> FTemporaryStream;
};
