#pragma once

// The abstract session: one connection to one database, its transaction state, and the objects it
// keeps for itself by name or id (the last value each sequence produced in this session).

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORSessionNamedObject {
public:
    explicit TZORSessionNamedObject(qint32 ObjectID) : FObjectID(ObjectID) {}
    virtual ~TZORSessionNamedObject() = default;
    TZORSessionNamedObject(const TZORSessionNamedObject&) = delete;
    TZORSessionNamedObject& operator=(const TZORSessionNamedObject&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& Value) { FName = Value; }
    qint32 ObjectID() const { return FObjectID; }
    void SetObjectID(qint32 Value) { FObjectID = Value; }
protected:
    qint32 FObjectID;
    QString FName;  // at most 255 characters
};

class TZORSessionNamedObjectSequenceValue : public TZORSessionNamedObject {
public:
    TZORSessionNamedObjectSequenceValue(qint32 ObjectID, qint64 Value)
        : TZORSessionNamedObject(ObjectID), FValue(Value) {}

    qint64 Value() const { return FValue; }
private:
    qint64 FValue;
};

// Carries no data: its address identifies the session component that owns a session.
class TZORSessionComponentManager {};

class TZORBaseSession {
public:
    TZORBaseSession();
    virtual ~TZORBaseSession();
    TZORBaseSession(const TZORBaseSession&) = delete;
    TZORBaseSession& operator=(const TZORBaseSession&) = delete;

    virtual bool GetConnected() = 0;
    virtual void SetConnected(bool Value) = 0;
    virtual bool GetSuppressDBHeaderErrors() = 0;
    virtual void SetSuppressDBHeaderErrors(bool Value) = 0;
    virtual void CreateDatabase() = 0;
    virtual void DeleteDatabase() = 0;
    virtual void RenameDatabase(const QString& NewDatabaseFileName) = 0;
    virtual void GetTablesList(QStringList& List) = 0;
    virtual bool TableExists(const QString& TableName) = 0;
    // The session takes Value over, replacing (and freeing) the object of the same identity: its
    // name when its id is -1, else its id.
    virtual void SetObject(TZORSessionNamedObject* Value);
    virtual TZORSessionNamedObject* GetObjectByName(const QString& ObjectName);
    virtual TZORSessionNamedObject* GetObjectByID(qint32 id);
    virtual void DeleteObject(qint32 id);
    virtual void StartTransaction() = 0;
    virtual void Commit(bool DoFlushBuffers) = 0;
    virtual void Rollback() = 0;
    virtual void FlushBuffers() = 0;

    qint32 NamedObjectCount() const { return qint32(FSessionNamedObjectList.size()); }
    TZORSessionComponentManager* SessionComponentManager() const { return FSessionHandle; }

    const QString& DatabaseFileName() const { return FDatabaseFileName; }
    void SetDatabaseFileName(const QString& Value) { FDatabaseFileName = Value; }
    const QString& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString& Value) { FDatabaseName = Value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool InTransaction() const { return FInTransaction; }
    qint32 MaxSessionCount() const { return FMaxSessionCount; }
    void SetMaxSessionCount(qint32 Value) { FMaxSessionCount = Value; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool Value) { FMultiUser = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool RepairNeeded() const { return FRepairNeeded; }
    void SetRepairNeeded(bool Value) { FRepairNeeded = Value; }
    TZORSessionComponentManager* SessionHandle() const { return FSessionHandle; }
    void SetSessionHandle(TZORSessionComponentManager* Value) { FSessionHandle = Value; }
    qint32 SessionID() const { return FSessionID; }
    void SetSessionID(qint32 Value) { FSessionID = Value; }
    const QString& SessionName() const { return FSessionName; }
    void SetSessionName(const QString& Value) { FSessionName = Value; }
protected:
    QString FDatabaseName;
    QString FDatabaseFileName;
    qint32 FSessionID = -1;
    bool FInTransaction = false;
    bool FReadOnly = false;
    bool FExclusive = false;
    bool FInMemory = false;
    QString FLogin;
    TZORSessionComponentManager* FSessionHandle = nullptr;  // not owned
    qint32 FMaxSessionCount = 0;
    bool FRepairNeeded = false;
    bool FMultiUser = false;
    QString FSessionName;

protected:
    std::vector<std::unique_ptr<TZORSessionNamedObject>> FSessionNamedObjectList;
};
