#pragma once

// What the data-changing statements share: how long they wait for the locks of a table other
// sessions and processes use (SELECT's read-lock wait is set here too), a wait that the engine's
// progress window can stop, the taking of the locks a statement changes rows under, and the
// storing of a computed value into a field.

#include <QString>
#include <QtGlobal>

#include <memory>

class TField;
class TZORCursor;
class TZORQuery;
class TZORVariant;
class ZORWaitWindow;

// The waits of the statements. INSERT ... SELECT, UPDATE and DELETE try a table lock
// TableLockTries times, TableLockDelayMS apart; an UPDATE whose row loop fails starts again up to
// UpdateAttempts times, UpdateRetryDelayMS after the failure. A SELECT tries to lock all its tables
// for reading SelectLockTries times, SelectLockDelayMS apart.
struct TZORSQLWaits {
    qint32 TableLockTries = 1125;
    qint32 TableLockDelayMS = 80;
    qint32 UpdateAttempts = 15;
    qint32 UpdateRetryDelayMS = 100;
    qint32 SelectLockTries = 900;
    qint32 SelectLockDelayMS = 100;
};

// A wait that sleeps in short slices and lets the progress window run between them, so that its
// Abort stays usable. The window is asked for only when a statement really has to wait.
class TZORSQLWait {
public:
    explicit TZORSQLWait(QString Message);
    ~TZORSQLWait();
    TZORSQLWait(const TZORSQLWait&) = delete;
    TZORSQLWait& operator=(const TZORSQLWait&) = delete;

    // Sleeps Milliseconds with the bar at Percent; false when the user aborted the wait.
    bool Pause(qint32 Milliseconds, int Percent);
    bool Aborted() const { return FAborted; }

private:
    QString FMessage;
    std::unique_ptr<ZORWaitWindow> FWindow;
    bool FAsked = false;
    bool FAborted = false;
};

// The table locks a data-changing statement holds on its table, released in reverse order.
class TZORSQLTableLocks {
public:
    TZORSQLTableLocks() = default;
    ~TZORSQLTableLocks();
    TZORSQLTableLocks(const TZORSQLTableLocks&) = delete;
    TZORSQLTableLocks& operator=(const TZORSQLTableLocks&) = delete;

    // Takes a read-write lock on Cursor's table, one try at a time, up to Waits' count and pause.
    // HoldsTableData: the caller holds the cursor's table-data lock, which is let go during each
    // pause so that the session holding the table can finish. Then one try of an exclusive lock.
    // False when the lock could not be had or the wait was aborted.
    bool Take(TZORCursor* Cursor, const TZORSQLWaits& Waits, bool HoldsTableData);
    // Releases what Take took; never raises.
    void Release() noexcept;

private:
    TZORCursor* FCursor = nullptr;
    bool FReadWrite = false;
    bool FExclusive = false;
};

// Holds Cursor's table-data lock for a statement's run; letting go never raises.
class TZORSQLTableDataLock {
public:
    explicit TZORSQLTableDataLock(TZORCursor* Cursor);
    ~TZORSQLTableDataLock();
    TZORSQLTableDataLock(const TZORSQLTableDataLock&) = delete;
    TZORSQLTableDataLock& operator=(const TZORSQLTableDataLock&) = delete;

private:
    TZORCursor* FCursor;
};

// The waits the statements of Query use (the query's own, or the defaults without a query).
const TZORSQLWaits& ZORSQLWaitsOf(const TZORQuery* Query);

// Whether Cursor's session has a transaction open.
bool ZORSQLInTransaction(const TZORCursor* Cursor);

// Stores Value into Field of a record being edited or inserted: nil raises 30359, a null clears
// the field, integer and date-time kinds take the value converted to their kind, BLOB kinds take
// text or raw bytes, every other kind the value as a variant.
void SetZORVariantIntoField(TZORVariant* Value, TField* Field);
