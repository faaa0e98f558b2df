#pragma once

// The component through which an application names, creates, opens and closes one database file.
// It belongs to one engine session and, while connected, owns one connection of the engine (its
// handle); the data sets of the session find it by name and register with it.
//
// The password lives here once: it is handed to the connection when one is made, wiped when the
// database closes, and never readable back, logged or shown. It must be ASCII text, since the
// file's cipher keys are derived from its single-byte form.

#include "dbengine/codecs/ZORSecurity.h"
#include "dbengine/components/ZORUiServices.h"
#include "dbengine/engine/ZOREngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class TZORDataSet;
class TZORLocalSession;
class TZORDatabase;

using TZORPasswordEvent = std::function<void(TZORDatabase* Sender, bool& Continue)>;
using TZOROnNeedRepairEvent = std::function<void(TZORDatabase* Sender, bool& DoRepair)>;
using TZORNotifyEvent = std::function<void(TZORDatabase* Sender)>;
using TZORProgressEvent = std::function<void(TZORDatabase* Sender, qint32 PercentDone, bool& Continue)>;

// The engine version every component reports, whatever a stored form says.
QString ZORCurrentVersion();

class TZORDatabase : public TZORSessionDatabase {
public:
    // Session: the engine session the database joins; null joins the default session.
    explicit TZORDatabase(TZORSession* Session = nullptr);
    ~TZORDatabase() override;
    TZORDatabase(const TZORDatabase&) = delete;
    TZORDatabase& operator=(const TZORDatabase&) = delete;

    // ---- properties ----
    QString GetCurrentVersion() const { return ZORCurrentVersion(); }
    QString GetDatabaseName() const override { return FDatabaseName; }
    // Refused while connected; another database of the session with that name is a duplicate
    // unless both share their handle.
    void SetDatabaseName(const QString& Value);
    QString DatabaseFileName() const { return FDatabaseFileName; }
    // A new file name disconnects first.
    void SetDatabaseFileName(const QString& Value);
    QString SessionName() const { return FSessionName; }
    void SetSessionName(const QString& Value);
    TZORSession* Session() const { return FSession; }
    // Raises when Value holds a character outside ASCII; nothing is kept then.
    void SetPassword(const QString& Value);
    bool HasPassword() const { return !FPassword.isEmpty(); }
    TZORCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
    void SetCryptoAlgorithm(TZORCryptoAlgorithm Value) { FCryptoAlgorithm = Value; }
    qint32 PageSize() const { return FPageSize; }
    void SetPageSize(qint32 Value) { FPageSize = Value; }
    qint32 PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(qint32 Value) { FPageCountInExtent = Value; }
    qint32 MaxConnections = 500;
    bool NoRequestAutoRepair = false;
    bool SilentMode() const { return FSilentMode; }
    void SetSilentMode(bool Value) { FSilentMode = Value; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool Value) { FMultiUser = Value; }
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool GetReadOnly() const { return FReadOnly; }
    // Takes effect at the next open.
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool GetHandleShared() const override { return FHandleShared; }
    void SetHandleShared(bool Value);
    bool GetKeepConnection() const override { return FKeepConnection; }
    // Turning it off while no data set uses the database closes it.
    void SetKeepConnection(bool Value);
    bool GetTemporary() const override { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    bool GetConnected() const override { return FHandle != nullptr; }
    void SetConnected(bool Value);
    // Whether the file exists.
    bool Exists() const;
    qint32& RefCount() override { return FRefCount; }
    // Closes and forgets the session; the next use joins the session SessionName names then.
    void SessionGone() override;
    TZORLocalSession* Handle() const { return FHandle; }
    // Adopts another database's connection (borrowed: not destroyed on Close).
    void SetHandle(TZORLocalSession* Value);
    bool InTransaction() const;

    // How long the first connection waits for a file another process is opening; tests shorten it.
    int OpenTryCount() const { return FOpenTryCount; }
    void SetOpenTryCount(int Value) { FOpenTryCount = Value; }
    int OpenDelayMS() const { return FOpenDelayMS; }
    void SetOpenDelayMS(int Value) { FOpenDelayMS = Value; }

    // ---- events ----
    void SetOnPassword(TZORPasswordEvent Value) { FOnPassword = std::move(Value); }
    TZOROnNeedRepairEvent OnNeedRepair;
    TZORNotifyEvent BeforeRepair, AfterRepair, BeforeCompact, AfterCompact;
    TZORProgressEvent OnRepairProgress, OnCompactProgress;

    // ---- operations ----
    void Open() override;
    void Close() override;
    void CloseDataSets();
    void CreateDatabase();
    // Deletes the file; a missing file is no error.
    void DeleteDatabase();
    // Gives the free space at the end of the file back.
    void TruncateDatabase();
    qint32 GetDBFileConnectionsCount();
    // Any error is swallowed; List keeps what was added before it.
    void GetTablesList(QStringList& List);
    // Connects when needed and stays connected.
    bool TableExists(const QString& TableName);
    void StartTransaction();
    void Commit(bool DoFlushBuffers = true);
    void Rollback();
    // Copies every table into NewDatabaseFileName, stopping at the first problem; with no name the
    // copy is made beside the file and then takes its place in one step.
    bool CompactDatabase(const QString& NewDatabaseFileName = QString());
    // Copies what can be read into NewDatabaseFileName (with no name: beside the file, which it
    // then replaces); Log lists every value or record lost.
    bool RepairDatabase(const QString& NewDatabaseFileName, QString& Log);
    // Repairs in place and returns the log of what was lost (empty when nothing was).
    QString RepairDatabase();

    // ---- data sets ----
    qint32 DataSetCount() const { return qint32(FDataSets.size()); }
    TZORDataSet* DataSets(qint32 Index) const { return FDataSets.at(size_t(Index)); }
    void AddDataSet(TZORDataSet* DataSet);
    void RemoveDataSet(TZORDataSet* DataSet);

    // ---- checks (each raises the data-set framework's error) ----
    void CheckDatabaseName() const;
    // Joins the session named SessionName; Required raises 20002 for a name no session has and
    // activates the session.
    void CheckSessionName(bool Required);
    void CheckActive() const;
    void CheckInactive();
    void CheckConnected() const;
    void ValidateName(const QString& Name);

private:
    bool InternalCopyDatabase(const QString& NewDatabaseFileName, QString& Log, bool IsRepair);
    // The empty database a copy is written to, made with this one's settings, not yet created.
    std::unique_ptr<TZORDatabase> NewCopyTarget(const QString& NewDatabaseFileName) const;
    // Copies every table of this (open) database into the target file, logging each that fails,
    // with damaged headers let through; false when the user stopped. A failure closes this one.
    bool CopyTablesTo(const QString& NewDatabaseFileName, QString& Log, bool IsRepair,
                      const std::function<void(qint32 Percent, bool& Continue)>& Report);
    bool RepairInPlace(QString& Log, bool RaiseOnFailure);
    // Opens and closes the file once; the password that opened it is kept for the copy.
    void OpenAndCloseOnce(bool ForCopy);
    void DefaultBefore(bool IsRepair);
    void DefaultProgress(bool IsRepair, qint32 PercentDone, bool& Continue);
    void DefaultAfter();
    // Deletes a file the copy wrote, whatever state it is in.
    void RemoveCopy(const QString& FileName) const;
    void CreateHandle();
    void DestroyHandle();
    void WipePassword();
    // Connects a new handle; the repair question comes up for a file that was not closed.
    void ConnectHandle();
    bool DoOnNeedRepair();
    bool DoOnNeedConvert();
    bool GetPassword();
    [[noreturn]] void Fail(const QString& Message) const;

    TZORCryptoAlgorithm FCryptoAlgorithm = craRijndael_128;
    qint32 FPageSize = 4096;
    qint32 FPageCountInExtent = 8;
    bool FSilentMode = false;
    bool FMultiUser = false;
    bool FDisableTempFiles = false;
    bool FExclusive = false;
    int FOpenTryCount = 4500;
    int FOpenDelayMS = 20;
    TZORPasswordEvent FOnPassword;
    std::vector<TZORDataSet*> FDataSets;
    bool FKeepConnection = true;
    bool FTemporary = false;
    bool FAcquiredHandle = false;
    bool FHandleShared = false;
    bool FReadOnly = false;
    qint32 FRefCount = 0;
    TZORLocalSession* FHandle = nullptr;  // owned unless FAcquiredHandle
    TZORSession* FSession = nullptr;
    QString FSessionName;
    QString FDatabaseName;
    QString FDatabaseFileName;
    QByteArray FPassword;
    bool FDestroying = false;
    bool FOpenForCopy = false;  // a file left unclean is opened as it is, to be copied
    QByteArray FCopyPassword;   // the password for the source and its copy during maintenance
    std::unique_ptr<ZORWaitWindow> FWaitWindow;
};

// The temporary database a session makes for a data set whose database name no component has
// (silent, keeping its connection as the session says).
std::unique_ptr<TZORSessionDatabase> ZORMakeTemporaryDatabase(TZORSession* Session, const QString& DatabaseName);
