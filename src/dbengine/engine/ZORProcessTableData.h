#pragma once

// What the in-memory and temporary back ends share: tables that live only inside this process,
// with the engine's own field, index and constraint managers, and BLOB fields that keep in the
// first 8 bytes of their memory slot where the back end keeps the value (a handle, an offset).

#include "dbengine/engine/ZORBaseEngine.h"

#include <QString>
#include <QtGlobal>

class TZORProcessTableData : public TZORTableData {
public:
    explicit TZORProcessTableData(TZORDatabaseData* aDatabaseData) : TZORTableData(aDatabaseData) {}

    void CreateFieldManager(const TZORFieldDefs* FieldDefs) override;
    void CreateIndexManager(const TZORIndexDefs* IndexDefs) override;
    void CreateConstraintManager(const TZORConstraintDefs* ConstraintDefs) override;
    // Unless DesignMode keeps it for open cursors, the table's database takes it off its list
    // and frees it: nothing of this object is used afterwards.
    void DeleteTable(TZORCursor* Cursor, bool DesignMode) override;
    void OpenTable(TZORCursor* Cursor) override;
    // Outside a transaction the new index takes effect at once.
    void AddIndex(TZORIndexDef* IndexDef, TZORCursor* Cursor) override;
    qint64 GetBitmapRecordCount(qint32 SessionID) override;
    void FreeDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                            TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) override;

protected:
    static const QString& NilMsg();
    // The session a record operation works for: the database's own for a cursor without one.
    static qint32 SessionIDOf(TZORCursor* Cursor);
    // Replaces the constraint manager by an empty one, for CreateConstraintManager.
    void NewConstraintManager();
    // The managers reach into the table's page store: a destructor frees them before the store.
    void FreeManagers();
    // Raises Code unless FieldNo names a BLOB field.
    void CheckBlobField(qint32 FieldNo, int Code) const;
    quint64 GetBlobSlot(const char* RecordBuffer, qint32 FieldNo) const;
    void SetBlobSlot(char* RecordBuffer, qint32 FieldNo, quint64 Value) const;
    // The record count; raises Code before the table has a record manager.
    qint64 RecordCountOrRaise(int Code) const;
};
