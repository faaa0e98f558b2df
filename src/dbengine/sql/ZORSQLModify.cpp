/*
 * Gives the data-changing statements their table locks, their waiting and the conversion of values
 * into fields. TZORSQLTableLocks tries for a lock and uses TZORSQLWait to pause between tries, so
 * aborting the wait also ends the tries. The lock classes keep a plain pointer to the cursor,
 * which therefore has to outlive them. Their destructors swallow exceptions, so they can run while
 * another one is unwinding.
 */
#include "dbengine/sql/ZORSQLModify.h"

#include "dbengine/components/ZORUiServices.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/core/ZORBaseTypes.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/sql/ZORQuery.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dataset/Fields.h"

#include <QThread>

#include <algorithm>
#include <utility>

namespace {

// The longest sleep between two looks at the progress window.
constexpr qint32 WaitSliceMS = 10;

}  // namespace

// ---- waiting --------------------------------------------------------------------------------------

TZORSQLWait::TZORSQLWait(QString Message) : FMessage(std::move(Message)) {}

TZORSQLWait::~TZORSQLWait() {
    if (FWindow) {
        try {
            FWindow->close();
        } catch (...) {
        }
    }
}

// An abort is final: later calls return false without sleeping. FAsked is kept apart from FWindow
// so that, when no window is supplied, it is asked for only once and the pause simply sleeps.
bool TZORSQLWait::Pause(qint32 Milliseconds, int Percent) {
    if (FAborted) return false;
    if (!FAsked) {
        FAsked = true;
        FWindow = ZORUi().showWait(FMessage);
    }
    qint32 left = std::max(Milliseconds, 0);
    // A pause of 25 ms sleeps 10, 10 and 5, checking the window before each slice. The body runs
    // once even for zero, so the bar is still updated.
    do {
        if (FWindow) {
            FWindow->setProgress(std::clamp(Percent, 0, 100));
            if (FWindow->terminated()) {
                FAborted = true;
                return false;
            }
        }
        const qint32 slice = std::min(left, WaitSliceMS);
        if (slice > 0) QThread::msleep(quint32(slice));
        left -= slice;
    } while (left > 0);
    // Catches an abort made during the last slice.
    if (FWindow && FWindow->terminated()) FAborted = true;
    return !FAborted;
}

// ---- table locks ----------------------------------------------------------------------------------

TZORSQLTableDataLock::TZORSQLTableDataLock(TZORCursor* Cursor) : FCursor(Cursor) { FCursor->LockTableData(); }

TZORSQLTableDataLock::~TZORSQLTableDataLock() {
    try {
        FCursor->UnlockTableData();
    } catch (...) {
    }
}

TZORSQLTableLocks::~TZORSQLTableLocks() { Release(); }

bool TZORSQLTableLocks::Take(TZORCursor* Cursor, const TZORSQLWaits& Waits, bool HoldsTableData) {
    // Drops whatever an earlier Take left, so one object can be used again.
    Release();
    FCursor = Cursor;
    TZORSQLWait wait(QStringLiteral("Waiting for a table locked by another user..."));
    // A count of zero or less still gives one try.
    const qint32 tries = std::max(Waits.TableLockTries, 1);
    for (qint32 attempt = 0; attempt < tries; ++attempt) {
        if (Cursor->LockTable(ltRW, 1, 0, true)) {
            FReadWrite = true;
            break;
        }
        // No pause follows the last try. With the default 1125 tries, 80 ms apart, that makes 1124
        // pauses, or about 90 seconds.
        if (attempt + 1 >= tries) break;
        if (HoldsTableData) Cursor->UnlockTableData();
        // The bar shows the share of tries used: after 562 of 1125 it is 56200 / 1125 = 49. The
        // product is taken in 64 bits so that a large count cannot overflow it.
        const bool go = wait.Pause(Waits.TableLockDelayMS, int(qint64(attempt + 1) * 100 / tries));
        // Taken back before go is looked at, so the caller holds the table-data lock again after
        // an abort too.
        if (HoldsTableData) Cursor->LockTableData();
        if (!go) break;
    }
    if (!FReadWrite) return false;
    // Others cannot even read while the rows change, when that can be had at once.
    FExclusive = Cursor->LockTable(ltXIRW, 1, 0, true);
    // True even when the exclusive try failed; FExclusive only tells Release whether that lock has
    // to be undone.
    return true;
}

// Each unlock has its own try block, so a failure in the first does not keep the second from
// running. Clearing FCursor makes another call do nothing, as when the destructor follows an
// explicit Release.
void TZORSQLTableLocks::Release() noexcept {
    if (!FCursor) return;
    try {
        if (FExclusive) FCursor->UnlockTable(ltXIRW, true);
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    try {
        if (FReadWrite) FCursor->UnlockTable(ltRW, true);
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    FExclusive = FReadWrite = false;
    FCursor = nullptr;
}

const TZORSQLWaits& ZORSQLWaitsOf(const TZORQuery* Query) {
    // Static, so the returned reference stays valid after the call.
    static const TZORSQLWaits defaults;
    return Query ? Query->SQLWaits() : defaults;
}

bool ZORSQLInTransaction(const TZORCursor* Cursor) {
    return Cursor && Cursor->Session() && Cursor->Session()->InTransaction();
}

// ---- storing values -------------------------------------------------------------------------------

void SetZORVariantIntoField(TZORVariant* Value, TField* Field) {
    if (!Value) throw EZORException(30359, QStringLiteral("Value is Null"));
    if (Value->GetIsNull()) {
        Field->Clear();
        return;
    }
    // Casts a local copy, so the caller's value is not the one converted.
    const auto converted = [&](TZORBaseFieldType Type) {
        TZORVariant copy;
        copy.Assign(Value, true);
        copy.Cast(Type);
        return copy.GetDataAsVariant();
    };
    switch (Field->DataType()) {
        // All integer kinds share one path through a signed 64-bit value, whatever the width of
        // the field.
        case ftShortint:
        case ftByte:
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftLongWord:
        case ftAutoInc:
        case ftLargeint: {
            TZORVariant copy;
            copy.Assign(Value, true);
            copy.Cast(bftSignedInt64);
            Field->SetAsLargeInt(copy.GetDataAsSignedInt64());
            return;
        }
        case ftDate:
            Field->SetAsVariant(converted(bftDate));
            return;
        case ftTime:
            Field->SetAsVariant(converted(bftTime));
            return;
        case ftDateTime:
        case ftTimeStamp:
            Field->SetAsVariant(converted(bftDateTime));
            return;
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftWideMemo: {
            auto* blob = dynamic_cast<TBlobField*>(Field);
            // Text goes in as a string, as does any value when the field is not a TBlobField;
            // otherwise the value's bytes are copied unchanged, with DataSize giving their length.
            if (Value->IsStringDataType() || Value->IsWideStringDataType() || !blob) {
                Field->SetAsString(Value->GetDataAsWideString());
            } else {
                blob->SetAsBytes(QByteArray(static_cast<const char*>(Value->Data()), Value->DataSize()));
            }
            return;
        }
        default:
            Field->SetAsVariant(Value->GetDataAsVariant());
            return;
    }
}
