// A database file reached through local sessions: creation, the sessions that share one database
// data, passwords, transactions, and the failures of opening, which callers tell apart by code.

#include "dbengine/engine/ZORDiskDatabaseData.h"
#include "dbengine/engine/ZORLocalSession.h"

#include "LocalTableSupport.h"
#include "support/TempDir.h"

#include "dbengine/storage/ZORDiskPageManager.h"
#include "platform/runtime/FileHandle.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace disk_database_test {

using enginetest::NativeError;
using localtest::NewSession;
using localtest::TTableCursor;

namespace {

// The tests create a database file through localtest::CreateDatabase and then reach it through
// sessions from NewSession, whose second argument chooses single-user (false) or multi-user (true)
// mode. The state they share is DBDataList(): connecting adds the database data for a session
// name, or joins what is there, and the disconnect of its last session removes it. That is why the
// list is checked after disconnects and refused opens. Failures are compared by native error code,
// and work meant to last is committed before the session reconnects to read it back.
class DiskDatabaseTest : public localtest::TLocalEngineTest {
protected:

    QString db() const { return path(QStringLiteral("support.sup")); }

    // Session has to be connected already, as the callers see to. The cursor is local, so it is
    // gone before the caller opens the table through a cursor of its own.
    static void CreateTable(TZORLocalSession& Session, const QString& Name) {
        TZORFieldDefs fields;
        localtest::AddField(fields, QStringLiteral("ID"), aftInteger);
        localtest::AddField(fields, QStringLiteral("Name"), aftString, 20);
        TTableCursor cursor(&Session, Name);
        cursor.Create(&fields);
    }
};

TEST_F(DiskDatabaseTest, CreatedDatabaseOpensWithItsTablesFromDisk) {
    localtest::CreateDatabase(db());
    ASSERT_TRUE(QFile::exists(db()));
    // The file is closed after creation: the list knows no database data.
    EXPECT_TRUE(DBDataList().Items().empty());
    {
        auto session = NewSession(db(), false);
        session->SetConnected(true);
        EXPECT_TRUE(session->GetConnected());
        // A single-user connection has slot 0.
        EXPECT_EQ(session->SessionID(), 0);
        EXPECT_FALSE(session->ReadOnly());
        CreateTable(*session, QStringLiteral("LogT"));
        CreateTable(*session, QStringLiteral("Link"));
        QStringList tables;
        session->GetTablesList(tables);
        // The names come in order of creation, not sorted: LogT stands before Link.
        EXPECT_EQ(tables, (QStringList{QStringLiteral("LogT"), QStringLiteral("Link")}));
        // The lookup ignores case, so LINK finds the table created as Link.
        EXPECT_TRUE(session->TableExists(QStringLiteral("LINK")));
        session->SetConnected(false);
    }
    // With the list empty again, the next session has no shared data to join and must read the
    // tables from the file.
    EXPECT_TRUE(DBDataList().Items().empty());
    auto again = NewSession(db(), false);
    again->SetConnected(true);
    QStringList tables;
    again->GetTablesList(tables);
    EXPECT_EQ(tables.size(), 2);
    EXPECT_FALSE(again->TableExists(QStringLiteral("MM")));
    // No page size or session limit is passed anywhere in this test; the reopened session still
    // reports both.
    EXPECT_EQ(again->PageSize(), 4096);
    EXPECT_EQ(again->MaxSessionCount(), 16);
}

TEST_F(DiskDatabaseTest, SessionsShareDatabaseDataBySessionName) {
    localtest::CreateDatabase(db());
    auto a = NewSession(db(), true, QStringLiteral("One"));
    // Session names are compared without case, so "one" joins the data of "One", while "Two" gets
    // data of its own for the same file.
    auto b = NewSession(db(), true, QStringLiteral("one"));
    auto c = NewSession(db(), true, QStringLiteral("Two"));
    a->SetConnected(true);
    b->SetConnected(true);
    c->SetConnected(true);
    EXPECT_EQ(a->DatabaseData(), b->DatabaseData());
    EXPECT_NE(a->DatabaseData(), c->DatabaseData());
    EXPECT_EQ(DBDataList().Items().size(), 2u);
    // Multi-user slots are the session ids, one per session.
    EXPECT_NE(a->SessionID(), b->SessionID());
    // The count is by file, not by database data: a and b share one object and c uses another,
    // which makes 3.
    EXPECT_EQ(a->GetDBFileConnectionsCount(), 3);
    // Creating a database that is open under the same session name is refused.
    auto creator = NewSession(db(), true, QStringLiteral("ONE"));
    // "ONE" matches the open "One", so creation fails before it could replace a file in use.
    EXPECT_EQ(NativeError([&] { creator->CreateDatabase(); }), 20092);
    // The data lives until its last session leaves: b still holds the first object after a has
    // gone, so the size drops from 2 to 1 with b and to 0 with c.
    a->SetConnected(false);
    EXPECT_EQ(DBDataList().Items().size(), 2u);
    b->SetConnected(false);
    EXPECT_EQ(DBDataList().Items().size(), 1u);
    c->SetConnected(false);
    EXPECT_TRUE(DBDataList().Items().empty());
}

TEST_F(DiskDatabaseTest, ModesMustAgreeAndASecondSingleUserProcessReadsOnly) {
    localtest::CreateDatabase(db());
    auto single = NewSession(db(), false);
    single->SetConnected(true);
    auto multi = NewSession(db(), true);
    // Both sessions use the default session name, so the multi-user one meets data already open
    // for a single user.
    EXPECT_EQ(NativeError([&] { multi->SetConnected(true); }), 20235);
    EXPECT_FALSE(multi->GetConnected());
    // The refused session left the shared data alone.
    EXPECT_EQ(single->DatabaseData()->SessionCount(), 1);
    // The claim must be given up before the fork; otherwise the child could not become the owner.
    single->SetConnected(false);

    // Another process holding the single-user claim makes this one read-only, not refused.
    int toChild[2], toParent[2];
    // toParent carries the child's word that it has connected, toChild the parent's word that it
    // may disconnect.
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 0;
        // The child reports through its exit code, since test failures recorded in its memory
        // would not reach the parent: 2 is an exception, 3 a read-only open, 4 and 5 a failed pipe
        // write or read.
        try {
            auto owner = NewSession(db(), false);
            owner->SetConnected(true);
            code = owner->ReadOnly() ? 3 : 0;
            char c = 1;
            if (write(toParent[1], &c, 1) != 1) code = 4;
            // This read blocks, so the child keeps its claim until the parent has finished its own
            // open.
            if (read(toChild[0], &c, 1) != 1) code = 5;
            owner->SetConnected(false);
        } catch (...) {
            code = 2;
        }
        // _exit ends the child here, without running the fixture's teardown or the remaining tests
        // a second time.
        _exit(code);
    }
    char c = 0;
    // Waiting for the byte makes the order certain: the child is connected before this process
    // tries.
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    auto second = NewSession(db(), false);
    second->SetConnected(true);
    EXPECT_TRUE(second->ReadOnly());
    second->SetConnected(false);
    c = 1;
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST_F(DiskDatabaseTest, TransactionsNeedStartingAndRollbackForgetsTheirWork) {
    localtest::CreateDatabase(db());
    auto session = NewSession(db(), false);
    session->SetConnected(true);
    // Commit and Rollback share one code for a session with no transaction started.
    EXPECT_EQ(NativeError([&] { session->Commit(true); }), 20229);
    EXPECT_EQ(NativeError([&] { session->Rollback(); }), 20229);
    CreateTable(*session, QStringLiteral("T"));
    TTableCursor cursor(session.get(), QStringLiteral("T"));
    cursor.Open();
    session->StartTransaction();
    for (int i = 0; i < 3; ++i) {
        cursor.StartInsert();
        cursor.Set(QStringLiteral("ID"), i);
        cursor.PostInsert();
    }
    // The session sees its own uncommitted inserts in the count.
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    session->Rollback();
    EXPECT_FALSE(session->InTransaction());
    // The cursor stays open across the rollback, so its count and position must follow the
    // restored table.
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    EXPECT_FALSE(cursor.First());
    session->StartTransaction();
    cursor.StartInsert();
    cursor.Set(QStringLiteral("ID"), 7);
    cursor.PostInsert();
    session->Commit(true);
    cursor.Close();
    // Reconnecting drops the shared data, so the count below comes from the file: 1 record, the
    // committed 7, and none of the three rolled back.
    session->SetConnected(false);
    session->SetConnected(true);
    TTableCursor again(session.get(), QStringLiteral("T"));
    again.Open();
    EXPECT_EQ(again.GetRecordCount(), 1);
    ASSERT_TRUE(again.First());
    EXPECT_EQ(again.Get(QStringLiteral("ID")).toInt(), 7);
}

TEST_F(DiskDatabaseTest, DisconnectingTheLastSessionRollsItsTransactionBack) {
    localtest::CreateDatabase(db());
    auto session = NewSession(db(), false);
    session->SetConnected(true);
    CreateTable(*session, QStringLiteral("T"));
    {
        TTableCursor cursor(session.get(), QStringLiteral("T"));
        cursor.Open();
        session->StartTransaction();
        cursor.StartInsert();
        cursor.Set(QStringLiteral("ID"), 1);
        cursor.PostInsert();
    }
    // The cursor is gone but the transaction is still open, so the disconnect itself has to end
    // it.
    session->SetConnected(false);
    EXPECT_FALSE(session->InTransaction());
    session->SetConnected(true);
    TTableCursor cursor(session.get(), QStringLiteral("T"));
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 0);
}

TEST_F(DiskDatabaseTest, PasswordsOfEncryptedDatabases) {
    if (!ZORCryptoAlgorithmAvailable(craRijndael_128)) GTEST_SKIP() << "no page cipher in this build";
    localtest::CreateDatabase(db(), "secret");
    auto wrong = NewSession(db(), false);
    // The password differs from the real one in the case of one letter, which is enough to be
    // refused.
    wrong->SetPassword(TZORPassword("Secret"));
    EXPECT_EQ(NativeError([&] { wrong->SetConnected(true); }), 20298);
    EXPECT_TRUE(DBDataList().Items().empty());

    // Multi-user mode lets a second session join, so the refusal below can come from the password
    // and not from the mode.
    auto right = NewSession(db(), true);
    right->SetPassword(TZORPassword("secret"));
    right->SetConnected(true);
    // A second session of the process with another password is refused too.
    auto other = NewSession(db(), true);
    other->SetPassword(TZORPassword("guess"));
    EXPECT_EQ(NativeError([&] { other->SetConnected(true); }), 20298);
    EXPECT_FALSE(other->GetConnected());
    EXPECT_EQ(right->DatabaseData()->SessionCount(), 1);
}

// A damaged file, a file another process holds and a wrong password each give their own code;
// a missing file gives none of the three.
TEST_F(DiskDatabaseTest, OpenFailuresAreToldApart) {
    struct TCase {
        const char* Name;
        std::function<void(const QString&)> Prepare;
        TZOROpenFailure Kind;
        int Code;
    };
    // Overwrites 40 bytes from offset 16, that is bytes 16 to 55, and leaves the file's length as
    // it was.
    const auto damageHeader = [](const QString& File) {
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(16);
        f.write(QByteArray(40, '\x7f'));
    };
    const auto damageDirectory = [](const QString& File) {
        // The system directory's page, past the headers: its page header says nonsense.
        TZORDiskPageManager m;
        bool ro = false, repair = false, multi = false;
        m.OpenDatabase(File, {}, ro, repair, false, multi);
        // The page manager works out where page 2 lies while the file is still whole, and closes
        // it before the bytes are overwritten.
        const qint64 at = m.GetPageOffset(2);
        m.CloseDatabase();
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(at);
        f.write(QByteArray(64, '\x55'));
    };
    const auto truncate = [](const QString& File) { QFile::resize(File, 100); };
    const TCase cases[] = {
        {"header", damageHeader, TZOROpenFailure::Damaged, 20237},
        {"directory", damageDirectory, TZOROpenFailure::Damaged, 20237},
        {"truncated", truncate, TZOROpenFailure::Damaged, 20237},
        {"missing", [](const QString& File) { QFile::remove(File); }, TZOROpenFailure::Other, 30364},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = path(QString::fromLatin1(c.Name) + QStringLiteral(".sup"));
        // A file for each case keeps one kind of damage from reaching the next.
        localtest::CreateDatabase(file);
        c.Prepare(file);
        auto session = NewSession(file, false);
        try {
            session->SetConnected(true);
            ADD_FAILURE() << "opened";
        } catch (const EZORException& e) {
            EXPECT_EQ(e.NativeError, c.Code) << e.Message().toStdString();
            EXPECT_EQ(ZOROpenFailureKind(e), c.Kind);
        }
        // A failed open must leave no database data behind, or the next session of that name would
        // join it.
        EXPECT_TRUE(DBDataList().Items().empty());
    }
}

TEST_F(DiskDatabaseTest, AFileHeldByAnotherProcessIsLockedAfterTheWait) {
    localtest::CreateDatabase(db());
    // Another handle that shares nothing stands for another process holding the file.
    auto holder = kv::rt::TFileHandle::Open(db(), kv::rt::faReadWrite, kv::rt::fsExclusive,
                                            kv::rt::TFileCreation::OpenExisting);
    ASSERT_TRUE(holder);
    auto session = NewSession(db(), true);
    // Five tries 20 ms apart allow about 80 to 100 ms of waiting, so the 60 ms bound below proves
    // the retries with room to spare.
    session->SetOpenTryCount(5);
    session->SetOpenDelayMS(20);
    const auto start = std::chrono::steady_clock::now();
    try {
        session->SetConnected(true);
        ADD_FAILURE() << "opened";
    } catch (const EZORException& e) {
        EXPECT_EQ(e.NativeError, 20230) << e.Message().toStdString();
        EXPECT_EQ(ZOROpenFailureKind(e), TZOROpenFailure::Locked);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    holder.reset();
    // The same session object can connect after a failed attempt, once the holder has let go.
    session->SetConnected(true);
    EXPECT_TRUE(session->GetConnected());
}

}  // namespace

}  // namespace disk_database_test
