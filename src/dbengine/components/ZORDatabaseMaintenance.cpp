// Compaction and repair: every table is copied into a fresh file with the same settings; the copy
// then takes the old file's place in one durable step, so that a crash or failure at any moment
// leaves either the old file or the finished copy under the database's name.

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORErrorText.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/components/ZORUiServices.h"
#include "dbengine/codecs/ZORSecurity.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "platform/runtime/FileReplace.h"
#include "platform/runtime/SystemInfo.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The environment of a database that lost its session has no seams.
const TZOREnvironment& EnvironmentOf(const TZORSession* Session) {
    // The reference returned outlives the call, so the fallback has to be static; a plain local
    // would leave the caller with a dangling reference.
    static const TZOREnvironment none;
    return Session ? Session->Environment() : none;
}

qint64 FreeSpaceOf(const TZORSession* Session, const QString& Folder) {
    const TZOREnvironment& environment = EnvironmentOf(Session);
    // A hook set in the environment answers in place of the system. InternalCopyDatabase skips its
    // space check when the answer is negative.
    if (environment.FreeSpace) return environment.FreeSpace(Folder);
    return kv::rt::GetDiskFreeSpace(Folder);
}

// Puts the caller's password back when maintenance ends, and wipes the copies it made.
class TPasswordKeeper {
public:
    TPasswordKeeper(QByteArray& Password, QByteArray& Copy) : FPassword(Password), FCopy(Copy), FBefore(Password) {
        // QByteArray copies share one buffer until one is changed; detaching gives the saved
        // password its own bytes, so wiping the live password cannot blank it too.
        FBefore.detach();
    }
    ~TPasswordKeeper() {
        // The live password is wiped before the assignment, because assigning only lets go of the
        // old buffer and would leave its bytes in memory.
        ZORWipeSecret(FPassword);
        FPassword = FBefore;
        ZORWipeSecret(FBefore);
        ZORWipeSecret(FCopy);
    }
    TPasswordKeeper(const TPasswordKeeper&) = delete;
    TPasswordKeeper& operator=(const TPasswordKeeper&) = delete;

private:
    QByteArray& FPassword;
    QByteArray& FCopy;
    QByteArray FBefore;
};

}  // namespace

// ---- default progress handling ------------------------------------------------------------------

void TZORDatabase::DefaultBefore(bool IsRepair) {
    if (FSilentMode) return;
    FWaitWindow = ZORUi().showWait(IsRepair ? QStringLiteral("Repairing Database...")
                                            : QStringLiteral("Compacting Database..."));
    if (!FWaitWindow) return;
    FWaitWindow->setProgress(0);
    if (IsRepair) FWaitWindow->makeVisible();
}

void TZORDatabase::DefaultProgress(bool IsRepair, qint32 PercentDone, bool& Continue) {
    // Continue keeps the caller's value when there is no window to ask; otherwise a stop by the
    // user turns it false, which ends the copy.
    if (FSilentMode || !FWaitWindow) return;
    if (IsRepair) FWaitWindow->makeVisible();
    FWaitWindow->setProgress(PercentDone);
    Continue = !FWaitWindow->terminated();
}

void TZORDatabase::DefaultAfter() {
    if (!FWaitWindow) return;
    // Taking the window out of the member first means that FWaitWindow is already null if close()
    // throws, and the local still destroys the window.
    std::unique_ptr<ZORWaitWindow> window = std::move(FWaitWindow);
    try {
        window->close();
    } catch (const std::exception&) {
        // The window only shows progress; the operation's outcome stands.
    }
}

// ---- the shared copy ----------------------------------------------------------------------------

void TZORDatabase::OpenAndCloseOnce(bool ForCopy) {
    FOpenForCopy = ForCopy;
    {
        const auto cleanUp = ZORFinally([&] { FOpenForCopy = false; });
        Open();
    }
    // The password has to be taken between Open and Close: Open may have just obtained it, and
    // Close wipes it. The detach keeps that wipe away from the kept copy.
    ZORWipeSecret(FCopyPassword);
    FCopyPassword = FPassword;
    FCopyPassword.detach();
    Close();
}

void TZORDatabase::RemoveCopy(const QString& FileName) const {
    if (!FileName.isEmpty() && QFileInfo::exists(FileName)) QFile::remove(FileName);
}

// The target joins the same session, so it needs a generated name to avoid clashing with this
// database's. It is silent whatever this one is, and exclusive, multi-user and read-only modes are
// not carried over.
std::unique_ptr<TZORDatabase> TZORDatabase::NewCopyTarget(const QString& NewDatabaseFileName) const {
    auto target = std::make_unique<TZORDatabase>(FSession);
    target->SetDatabaseFileName(NewDatabaseFileName);
    target->SetDatabaseName(GetTemporaryName(QStringLiteral("TempDatabase")));
    target->SetPassword(FCopyPassword);
    // Without a buffer of its own, the wipe when the target closes could reach FCopyPassword,
    // which is still needed to open the source and to set the target's password again.
    target->FPassword.detach();
    target->FCryptoAlgorithm = FCryptoAlgorithm;
    target->FPageSize = FPageSize;
    target->FPageCountInExtent = FPageCountInExtent;
    target->MaxConnections = MaxConnections;
    target->FSilentMode = true;
    target->FOpenTryCount = FOpenTryCount;
    target->FOpenDelayMS = FOpenDelayMS;
    return target;
}

// Needs an open FHandle. On a normal return, stopped or not, the database is still open with
// header errors suppressed, and InternalCopyDatabase undoes both; the guard below does so only
// when an exception leaves.
bool TZORDatabase::CopyTablesTo(const QString& NewDatabaseFileName, QString& Log, bool IsRepair,
                                const std::function<void(qint32 Percent, bool& Continue)>& Report) {
    const auto cleanUp = ZOROnThrow([&] {
        if (FHandle) {
            try {
                FHandle->SetSuppressDBHeaderErrors(false);
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
        }
        try {
            Close();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    });
    FHandle->SetSuppressDBHeaderErrors(true);
    bool go = true;
    QStringList tables;
    FHandle->GetTablesList(tables);
    const qint32 n = qint32(tables.size());
    for (qint32 i = 0; i < n && go; ++i) {
        TZORTable table;
        table.SetSessionName(FSessionName);
        table.SetDatabaseName(FDatabaseName);
        table.SetTableName(tables[i]);
        try {
            // Repair rebuilds before the first open, since a damaged table might not open
            // otherwise. The open and close that follow make an unreadable table fail here, before
            // CopyTable has begun.
            if (IsRepair) table.ValidateAndRepairMostUpdatedAndRecordPageIndex();
            table.Open();
            table.Close();
            table.SetOnCopyProgress([&](TDataSet*, qint32 Percent, bool& Continue) { Report(Percent, Continue); });
            table.SetBeforeCopy([](TZORDataSet*) {});
            table.SetAfterCopy([](TZORDataSet*) {});
            // Each table gets an equal slice of the progress range, whatever its size. With three
            // tables the slices are 0 to 33, 33 to 66 and 66 to 100, so integer division leaves no
            // gaps. A stop comes back through go and ends the loop before the next table.
            table.CopyTable(tables[i], Log, go, NewDatabaseFileName, QString::fromLatin1(FCopyPassword),
                            IsRepair, false, true, i * 100 / n, (i + 1) * 100 / n);
        } catch (const std::exception& caught) {
            const QString text = QStringLiteral("Problem occured while copying table '%1': '%2'")
                                     .arg(tables[i], ZORErrorText(caught));
            Log += text + QStringLiteral("\r\n");
            // Repair notes the failed table in the log and goes on to the next one; compaction
            // gives up here, because a copy lacking a table must not replace a sound file.
            if (!IsRepair)
                throw EZORException(20199, QStringLiteral("Problem occured while copying table '%s': '%s'"),
                                    {tables[i], ZORErrorText(caught)});
        }
    }
    return go;
}

// Expects OpenAndCloseOnce to have run, since both files are opened with FCopyPassword. By the
// time it returns, source and target are both closed, which lets the callers swap or delete the
// files.
bool TZORDatabase::InternalCopyDatabase(const QString& NewDatabaseFileName, QString& Log, bool IsRepair) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    bool result = false;
    const bool savedExclusive = FExclusive;
    const bool savedSilent = FSilentMode;
    Log.clear();
    const TZORNotifyEvent& before = IsRepair ? BeforeRepair : BeforeCompact;
    const TZORNotifyEvent& after = IsRepair ? AfterRepair : AfterCompact;
    const TZORProgressEvent& progress = IsRepair ? OnRepairProgress : OnCompactProgress;
    if (before)
        before(this);
    else
        DefaultBefore(IsRepair);
    auto report = [&](qint32 Percent, bool& Continue) {
        if (progress)
            progress(this, Percent, Continue);
        else
            DefaultProgress(IsRepair, Percent, Continue);
    };

    std::unique_ptr<TZORDatabase> target;
    // Called by the guard on an exception and by hand before each return. The target is closed and
    // the settings are restored before the after event, so a handler sees the database with its
    // own values.
    auto finish = [&] {
        if (target) {
            try {
                target->Close();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
            target.reset();
        }
        FExclusive = savedExclusive;
        FSilentMode = savedSilent;
        if (after)
            after(this);
        else
            DefaultAfter();
    };

    {
        const auto cleanUp = ZOROnThrow([&] { finish(); });
        const QFileInfo source(FDatabaseFileName);
        const qint64 free = FreeSpaceOf(FSession, QFileInfo(NewDatabaseFileName).absolutePath());
        // The source's size stands in for the space the copy needs: 10 MB with 8 MB free raises,
        // while an exact fit passes. A negative figure counts as unknown and lets the copy go
        // ahead.
        if (free >= 0 && source.exists() && source.size() > free)
            throw EZORException(20303, QStringLiteral("There is not enough free space on drive to perform required "
                                                      "operation with the database file."));

        target = NewCopyTarget(NewDatabaseFileName);
        try {
            target->CreateDatabase();
            target->SetPassword(FCopyPassword);
            target->FPassword.detach();
            target->Open();
        } catch (const std::exception& caught) {
            const QString message = ZORErrorText(caught);
            Log += QStringLiteral("Create database error: '%1'").arg(message);
            // Compaction raises, while repair returns false and leaves the reason in Log for its
            // caller.
            if (!IsRepair) throw EZORException(30449, QStringLiteral("Create database error: '%s'"), {message});
            finish();
            return false;
        }

        FExclusive = true;
        FSilentMode = true;
        // OpenAndCloseOnce closed the database and so wiped its password; it must be put back
        // before the Open below.
        FPassword = FCopyPassword;
        FPassword.detach();
        FOpenForCopy = true;
        {
            const auto cleanUp = ZORFinally([&] {
                FOpenForCopy = false;
                // Silence covers only the open. Left on, it would make DefaultProgress return
                // early, so the window would stand still and a stop by the user would go
                // unnoticed.
                FSilentMode = savedSilent;
            });
            Open();
        }
        const bool go = CopyTablesTo(NewDatabaseFileName, Log, IsRepair, report);
        if (FHandle) FHandle->SetSuppressDBHeaderErrors(false);
        Close();
        // A stopped copy is incomplete; returning false keeps the in-place callers from putting it
        // in the old file's place.
        if (!go) {
            finish();
            return false;
        }
        // All tables are copied by now, so a request to stop is ignored. For a database without
        // tables this is the only progress report.
        bool ignored = true;
        report(100, ignored);
        target->Close();
        // Closing wiped the target's password, and TruncateDatabase has to open the file again.
        target->SetPassword(FCopyPassword);
        target->FPassword.detach();
        target->TruncateDatabase();
        // A repair may succeed with losses listed in Log. For a compaction any logged line means
        // failure, even if no exception was raised.
        result = IsRepair || Log.isEmpty();
    }
    // This call stands outside the guard's block, so an exception from the after event does not
    // run finish a second time.
    finish();
    return result;
}

// ---- compaction ---------------------------------------------------------------------------------

bool TZORDatabase::CompactDatabase(const QString& NewDatabaseFileName) {
    // Declared first and so destroyed last: the caller's password comes back on every way out,
    // after the other clean-up is done.
    TPasswordKeeper keeper(FPassword, FCopyPassword);
    CheckDatabaseName();
    CheckSessionName(true);
    CheckInactive();
    const bool inPlace = NewDatabaseFileName.isEmpty();
    const QString newFile = inPlace ? FDatabaseFileName + QStringLiteral(".tmp") : NewDatabaseFileName;
    if (inPlace) RemoveCopy(newFile);  // a copy an earlier run left behind is worth nothing
    // Passing false opens the file in the ordinary way, so one that was not closed properly brings
    // up the repair question before any copying starts.
    OpenAndCloseOnce(false);
    QString log;
    bool copied = false;
    {
        // On failure the copy is deleted even when the caller chose its name.
        const auto cleanUp = ZOROnThrow([&] { RemoveCopy(newFile); });
        copied = InternalCopyDatabase(newFile, log, false);
    }
    if (!copied) {
        RemoveCopy(newFile);
        throw EZORException(30456, QStringLiteral("Operation %s failed: %s"), {QStringLiteral("CompactDatabase"), log});
    }
    if (!inPlace) {
        // The contents are flushed before the folder entry, so that success is reported only once
        // both have been sent to disk.
        kv::rt::FlushFileToDisk(newFile);
        kv::rt::FlushFolderOf(newFile);
        return true;
    }
    int error = 0;
    if (!kv::rt::ReplaceFileDurably(newFile, FDatabaseFileName, &error, EnvironmentOf(FSession).ReplaceFault)) {
        RemoveCopy(newFile);
        throw EZORException(30456, QStringLiteral("Operation %s failed: %s"),
                            {QStringLiteral("CompactDatabase"),
                             QStringLiteral("Cannot replace database file '%1': %2")
                                 .arg(FDatabaseFileName, QString::fromLocal8Bit(std::strerror(error)))});
    }
    return true;
}

// ---- repair -------------------------------------------------------------------------------------

bool TZORDatabase::RepairDatabase(const QString& NewDatabaseFileName, QString& Log) {
    // RepairInPlace calls back with a name ending in ".tmp", which is not empty, so this branch is
    // taken once at most.
    if (NewDatabaseFileName.isEmpty()) return RepairInPlace(Log, false);
    TPasswordKeeper keeper(FPassword, FCopyPassword);
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    OpenAndCloseOnce(true);
    return InternalCopyDatabase(NewDatabaseFileName, Log, true);
}

QString TZORDatabase::RepairDatabase() {
    QString log;
    RepairInPlace(log, true);
    return log;
}

bool TZORDatabase::RepairInPlace(QString& Log, bool RaiseOnFailure) {
    const QString newFile = FDatabaseFileName + QStringLiteral(".tmp");
    RemoveCopy(newFile);
    Log.clear();
    bool copied = false;
    {
        const auto cleanUp = ZOROnThrow([&] { RemoveCopy(newFile); });
        copied = RepairDatabase(newFile, Log);
    }
    if (!copied) {
        // Nothing replaced anything: a cancelled or failed repair must not read as a repaired file.
        RemoveCopy(newFile);
        // A stop by the user can leave the log empty; this gives the caller some text beside the
        // failure.
        if (Log.isEmpty()) Log = QStringLiteral("Unknown error");
        if (!RaiseOnFailure) return false;
        throw EZORException(30456, QStringLiteral("Operation %s failed: %s"), {QStringLiteral("RepairDatabase"), Log});
    }
    int error = 0;
    // A failed replacement raises even when RaiseOnFailure is false; that flag governs only a copy
    // that was not completed.
    if (!kv::rt::ReplaceFileDurably(newFile, FDatabaseFileName, &error, EnvironmentOf(FSession).ReplaceFault)) {
        RemoveCopy(newFile);
        throw EZORException(30456, QStringLiteral("Operation %s failed: %s"),
                            {QStringLiteral("RepairDatabase"),
                             QStringLiteral("Cannot replace database file '%1': %2")
                                 .arg(FDatabaseFileName, QString::fromLocal8Bit(std::strerror(error)))});
    }
    return true;
}
