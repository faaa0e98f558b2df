/*
 * Checks the system files of a database: the directory on page 2, the table list and the file of
 * session slots. The fixture creates a database with one page manager, closes over the first page
 * numbers it got, and opens the file again with a second manager that the tests share. Contents
 * are checked both through the file classes and as raw bytes, so a change of layout shows even if
 * reading and writing still agree. The session tests also run a forked process with its own
 * handle, driven by one-byte commands, to see how slots and locks act between processes.
 */
#include "dbengine/EngineTestSupport.h"
#include "dbengine/storage/ZORSystemFiles.h"

#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORInternalFiles.h"

#include "StorageTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>
#include <memory>
#include <vector>

namespace system_files_test {

using storagetest::NativeError;
using storagetest::TOtherProcess;

namespace {

using enginetest::MessageOf;

// First page numbers of the two system files, which a test needs to open them directly. They stay
// -1 until CreateFile has returned a page.
struct TSystemPages {
    qint32 sessions = -1;
    qint32 tables = -1;
};

// Lays out a new database's system files the way the database data does when it creates one.
TSystemPages CreateDatabase(const QString& file, qint32 maxSessions) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(file, {});
    TZORSystemDirectory directory(&m);
    // The directory has to come before the other files: it must land on page 2, and creating it
    // raises 30392 when another page was added first.
    directory.CreateDirectory();
    TZORActiveSessionsFile sessions(&m);
    TSystemPages pages;
    pages.sessions = sessions.CreateFile(maxSessions);
    TZORTableListFile tables(&m);
    pages.tables = tables.CreateFile();
    // The order of these two calls is the order of the records on disk, which the directory test
    // reads back byte by byte.
    directory.CreateFile(dbftActiveSessionsList, pages.sessions);
    directory.CreateFile(dbftTablesList, pages.tables);
    directory.SaveDirectory();
    // The files are built under the system session, so its changes must be applied here; the
    // manager ends with this function, and the tests read the file through another one.
    m.ApplyChanges(ZORSystemSessionID);
    return pages;
}

// Opens an existing file without asking for read-only or repair. The flags are passed as local
// variables whose values after the call are not looked at.
void Open(TZORDiskPageManager& m, const QString& file, bool multiUser = true) {
    bool ro = false, repair = false, multi = multiUser;
    m.OpenDatabase(file, {}, ro, repair, false, multi);
}

// Gives each test a new database file and an open multi-user handle on it. The base SetUp runs
// before db() is first asked for a path, and the database is created in full before m opens it.
class SystemFilesTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        pages = CreateDatabase(db(), kMaxSessions);
        Open(m, db());
    }

    QString db() const { return path(QStringLiteral("system.db")); }

    // Number of session slots laid out in the file. Slots count from 0, so the last one is 499,
    // and a full file reports exactly this many connections.
    static constexpr qint32 kMaxSessions = 500;
    TSystemPages pages;
    TZORDiskPageManager m;
};

// ---- system directory -------------------------------------------------------------------------

TEST_F(SystemFilesTest, DirectoryStartsAtPage2AndNamesTheSystemFiles) {
    TZORSystemDirectory directory(&m);
    directory.LoadDirectory();
    EXPECT_EQ(directory.GetFileFirstPageNo(dbftActiveSessionsList), pages.sessions);
    EXPECT_EQ(directory.GetFileFirstPageNo(dbftTablesList), pages.tables);
    // A type that was never entered gives -1 and does not raise.
    EXPECT_EQ(directory.GetFileFirstPageNo(dbftUnknown), -1);

    TZORDiskPageHeader header{};
    m.ReadPageRegion(&header, 2, 0, sizeof(header));
    EXPECT_EQ(header.PageType, pgtFileSystemDirectory);
    // Two five-byte records, in the order they were entered.
    TZORInternalDBTransactedAccessFile raw(&m, pgtFileSystemDirectory);
    // A record is one byte for the type and four for the page number, lowest byte first. The
    // second record therefore starts at byte 5 and its number at byte 6, which makes 10 bytes in
    // all.
    raw.OpenFile(2);
    ASSERT_EQ(raw.GetSize(0), 10);
    char bytes[10];
    raw.ReadFile(0, bytes, 10);
    EXPECT_EQ(bytes[0], char(dbftActiveSessionsList));
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes + 1), pages.sessions);
    EXPECT_EQ(bytes[5], char(dbftTablesList));
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes + 6), pages.tables);
}

TEST_F(SystemFilesTest, DirectoryMustGetPage2) {
    TZORDiskPageManager fresh;
    fresh.CreateAndOpenDatabase(path(QStringLiteral("other.db")), {});
    // This page takes number 2, so the directory is given 3 and must refuse it.
    TZORPage* first = fresh.AddPage(ZORSystemSessionID, pgtTableRecord);
    fresh.PutPage(first);
    TZORSystemDirectory directory(&fresh);
    const QString message = MessageOf([&] { directory.CreateDirectory(); });
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Error creating SystemDirectory. SystemDirectoryPageNo=3. Real PageNo=2.")))
        << message.toStdString();
    // A new directory object fails in the same way, because page 2 is still taken by the
    // uncommitted page.
    EXPECT_EQ(NativeError([&] { TZORSystemDirectory(&fresh).CreateDirectory(); }), 30392);
    fresh.CancelChanges(ZORSystemSessionID);
}

// ---- table list -------------------------------------------------------------------------------

TEST_F(SystemFilesTest, TableListRecordsRoundTripInTheirLayout) {
    {
        TZORTableListFile list(&m);
        list.OpenFile(pages.tables);
        list.Load();
        EXPECT_TRUE(list.TableList().empty());
        list.AddTable(11, QStringLiteral("Cases"), 101, 102, 103);
        list.AddTable(12, QStringLiteral("Log"), 201, 202, 203);
        list.AddTable(13, QStringLiteral("Links"), 301, 302, 303);
        list.Save();
        // Save alone leaves the records with the system session; they must be applied before
        // another manager can read them from the file.
        m.ApplyChanges(ZORSystemSessionID);
    }
    // A separate manager has none of the pages cached in m, so what it loads comes from the file.
    TZORDiskPageManager other;
    Open(other, db());
    TZORTableListFile list(&other);
    list.OpenFile(pages.tables);
    list.Load();
    qint32 id = 0, meta = 0, most = 0, locks = 0;
    list.OpenTable(QStringLiteral("Log"), id, meta, most, locks);
    EXPECT_EQ(id, 12);
    EXPECT_EQ(meta, 201);
    EXPECT_EQ(most, 202);
    EXPECT_EQ(locks, 203);

    TZORInternalDBTransactedAccessFile raw(&other, pgtTableList);
    raw.OpenFile(pages.tables);
    // Each record takes 272 bytes: a length byte and 255 bytes of name, then four numbers of 4
    // bytes at 256, 260, 264 and 268. The record of Log is the second and starts at 272.
    ASSERT_EQ(raw.GetSize(0), 3 * 272);
    QByteArray bytes(3 * 272, '\0');
    raw.ReadFile(0, bytes.data(), qint32(bytes.size()));
    const char* second = bytes.constData() + 272;
    EXPECT_EQ(second[0], 3);
    EXPECT_EQ(QByteArray(second + 1, 3), QByteArray("Log"));
    EXPECT_EQ(qFromLittleEndian<qint32>(second + 256), 12);
    EXPECT_EQ(qFromLittleEndian<qint32>(second + 260), 201);
    EXPECT_EQ(qFromLittleEndian<qint32>(second + 264), 202);
    EXPECT_EQ(qFromLittleEndian<qint32>(second + 268), 203);

    list.RemoveTable(QStringLiteral("log"));
    list.RenameTable(QStringLiteral("LINKS"), QStringLiteral("Hyperlinks"));
    list.Save();
    other.ApplyChanges(ZORSystemSessionID);
    // The list starts with an entry so that the check shows GetTablesList replaces what it is
    // given instead of adding to it.
    QStringList names{QStringLiteral("stale")};
    list.GetTablesList(names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Cases"), QStringLiteral("Hyperlinks")}));
    // The number 13 was given to Links, so a rename keeps the table's numbers and changes its name
    // alone.
    list.OpenTable(QStringLiteral("hyperlinks"), id, meta, most, locks);
    EXPECT_EQ(id, 13);
}

TEST_F(SystemFilesTest, TableNamesMatchIgnoringAsciiCaseOnly) {
    TZORTableListFile list(&m);
    list.OpenFile(pages.tables);
    // Walks a copy of the names, since RemoveTable changes the list during the loop.
    auto clearList = [&list] {
        QStringList names;
        list.GetTablesList(names);
        for (const QString& name : names) list.RemoveTable(name);
    };
    struct Case {
        QString stored;
        QString asked;
        bool same;
    };
    // The pairs that must differ include characters exactly 32 apart, like 'A' and 'a': '[' and
    // '{' are 0x5B and 0x7B, and the last bytes of the accented letters are 0x89 and 0xA9. A fold
    // that merely flips that bit would wrongly match them.
    const std::vector<Case> cases = {
        {QStringLiteral("Cases"), QStringLiteral("CASES"), true},
        {QStringLiteral("misc_data"), QStringLiteral("Misc_Data"), true},
        {QStringLiteral("Log"), QStringLiteral("Log "), false},
        {QStringLiteral("Log"), QStringLiteral("Lo"), false},
        {QString::fromUtf8("caf\xc3\xa9"), QString::fromUtf8("CAF\xc3\x89"),
         false},  // only ASCII letters fold
        {QString::fromUtf8("caf\xc3\xa9"), QString::fromUtf8("CAF\xc3\xa9"), true},
        {QStringLiteral("A[1]"), QStringLiteral("a{1}"), false},  // neighbours of the letters do not fold
    };
    for (const Case& c : cases) {
        clearList();
        list.AddTable(1, c.stored, 2, 3, 4);
        EXPECT_EQ(list.TableExists(c.asked), c.same)
            << c.stored.toStdString() << " / " << c.asked.toStdString();
        // Adding must agree with TableExists: a name that matches is refused with 30395, and one
        // that differs is added beside the first.
        EXPECT_EQ(NativeError([&] { list.AddTable(5, c.asked, 6, 7, 8); }), c.same ? 30395 : 0);
    }
    // Names are kept to 255 characters, and so is what they are matched against.
    clearList();
    const QString longName(300, QLatin1Char('n'));
    list.AddTable(1, longName, 2, 3, 4);
    // The first byte of TableName is the length, so the 300 characters are cut to 255, the most
    // one byte can hold.
    EXPECT_EQ(list.TableList()[0].TableName[0], 255);
    EXPECT_TRUE(list.TableExists(longName));
}

TEST_F(SystemFilesTest, TableListErrors) {
    TZORTableListFile list(&m);
    // Loading needs an open file; before OpenFile it raises 30389.
    EXPECT_EQ(NativeError([&] { list.Load(); }), 30389);
    list.OpenFile(pages.tables);
    EXPECT_TRUE(MessageOf([&] {
                    list.OpenFile(pages.tables);
                }).startsWith(QStringLiteral("Table list file already opened.")));
    EXPECT_EQ(NativeError([&] { list.OpenFile(pages.tables); }), 30393);
    list.AddTable(1, QStringLiteral("Cases"), 2, 3, 4);
    qint32 a = 0, b = 0, c = 0, d = 0;
    struct Case {
        int code;
        QString message;
        std::function<void()> call;
    };
    // A missing name has the same text in three operations but a different code in each. The text
    // quotes the name as asked, so it says 'cases' although 'Cases' is stored.
    const std::vector<Case> cases = {
        {30395, QStringLiteral("Cannot create table. Table 'cases' already exists"),
         [&] { list.AddTable(9, QStringLiteral("cases"), 1, 1, 1); }},
        {30396, QStringLiteral("Table 'Log' does not exist."),
         [&] { list.OpenTable(QStringLiteral("Log"), a, b, c, d); }},
        {30405, QStringLiteral("Table 'Log' does not exist."),
         [&] { list.RemoveTable(QStringLiteral("Log")); }},
        {30397, QStringLiteral("Table 'Log' does not exist."),
         [&] { list.RenameTable(QStringLiteral("Log"), QStringLiteral("X")); }},
    };
    for (const Case& k : cases) {
        // Each call runs twice, once for its code and once for its text, so a refused call must
        // leave the list as it was.
        EXPECT_EQ(NativeError(k.call), k.code);
        EXPECT_TRUE(MessageOf(k.call).startsWith(k.message)) << MessageOf(k.call).toStdString();
    }
    list.CloseFile();
    // Closing lifts the refusal of a second open, so this must not raise 30393.
    list.OpenFile(pages.tables);
}

// ---- sessions file ----------------------------------------------------------------------------

TEST_F(SystemFilesTest, The501stConnectionIsRefused) {
    TZORActiveSessionsFile sessions(&m);
    sessions.OpenFile(pages.sessions);
    ASSERT_EQ(sessions.MaxSessionCount(), kMaxSessions);
    // Free slots are handed out from the lowest up, so the connections get 0 to 499 in turn.
    for (qint32 i = 0; i < kMaxSessions; ++i) ASSERT_EQ(sessions.MultiUserConnect(), i);
    const QString message = MessageOf([&] { sessions.MultiUserConnect(); });
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Cannot connect session. Maximum connections quantity exceeded or "
                                          "database is open in single-user mode")))
        << message.toStdString();
    EXPECT_EQ(NativeError([&] { sessions.MultiUserConnect(); }), 20094);
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), kMaxSessions);
    sessions.MultiUserDisconnect(321);
    // With all other slots taken, the one just given back is the only one that can be returned.
    EXPECT_EQ(sessions.MultiUserConnect(), 321);
    EXPECT_EQ(NativeError([&] { sessions.MultiUserDisconnect(-1); }), 20159);
    sessions.MultiUserDisconnect(7);
    // A number out of range raises 20159, while a valid slot that is not connected raises 20095.
    EXPECT_EQ(NativeError([&] { sessions.MultiUserDisconnect(7); }), 20095);
}

TEST_F(SystemFilesTest, WithoutMultiUserEverySessionIsSlot0) {
    TZORDiskPageManager single;
    m.CloseDatabase();
    Open(single, db(), false);
    TZORActiveSessionsFile sessions(&single);
    sessions.OpenFile(pages.sessions);
    EXPECT_EQ(sessions.MultiUserConnect(), 0);
    // The same slot is returned again and the count stays 0, so connecting takes no slot in this
    // mode.
    EXPECT_EQ(sessions.MultiUserConnect(), 0);
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 0);
    sessions.MultiUserDisconnect(0);
}

// The other process's side: its own database handle and sessions file.
struct TSessionsPeer {
    QString file;
    qint32 start;
    // Shared pointers keep the struct copyable, which std::function requires of the handler it
    // holds.
    std::shared_ptr<TZORDiskPageManager> m;
    std::shared_ptr<TZORActiveSessionsFile> sessions;

    // Carries out one command in the child. 'o' must come first, as the others use the sessions
    // file it opens; opening there gives the child descriptors of its own, since the inherited
    // ones are closed.
    char operator()(char command) {
        switch (command) {
            case 'o':
                m = std::make_shared<TZORDiskPageManager>();
                Open(*m, file);
                sessions = std::make_shared<TZORActiveSessionsFile>(m.get());
                sessions->OpenFile(start);
                return 'Y';
            case 'c':
                try {
                    // The slot is sent as one character, so it reads as a digit only from 0 to 9;
                    // the tests keep to low slots.
                    return char('0' + sessions->MultiUserConnect());
                } catch (const EZORException& e) {
                    // Having no free slot gets its own answer, 'X', so that the parent can tell it
                    // from any other failure.
                    return e.NativeError == 20094 ? 'X' : 'E';
                }
            case 's':
                return sessions->SingleUserConnect() ? 'T' : 'F';
            case 'S':
                sessions->SingleUserDisconnect();
                return 'Y';
            case 'n':
                return char('0' + sessions->GetDBFileConnectionsCount());
            case 'l':
                return sessions->Handle()->LockFile() ? 'T' : 'F';
            case 'u':
                return sessions->Handle()->UnlockFile() ? 'T' : 'F';
            default:
                return '?';
        }
    }
};

TEST_F(SystemFilesTest, ConnectionsAreCountedAcrossProcesses) {
    TZORActiveSessionsFile sessions(&m);
    sessions.OpenFile(pages.sessions);
    EXPECT_EQ(sessions.MultiUserConnect(), 0);
    EXPECT_EQ(sessions.MultiUserConnect(), 1);
    TOtherProcess other(TSessionsPeer{db(), pages.sessions, {}, {}});
    ASSERT_EQ(other.Ask('o'), 'Y');
    EXPECT_EQ(other.Ask('c'), '2');
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 3);
    EXPECT_EQ(other.Ask('n'), '3');
    // Single-user use needs every slot free.
    EXPECT_FALSE(sessions.SingleUserConnect());
    EXPECT_EQ(other.Ask('s'), 'F');
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 3);
    // The child leaves through _exit without disconnecting or running destructors, so slot 2 must
    // come free merely because its process is gone.
    EXPECT_TRUE(other.Stop());
    // The ended process's slot is free again.
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 2);
}

TEST_F(SystemFilesTest, SingleUserKeepsOtherProcessesOut) {
    TZORActiveSessionsFile sessions(&m);
    sessions.OpenFile(pages.sessions);
    ASSERT_TRUE(sessions.SingleUserConnect());
    // Single-user use holds all 500 slots at once, which is why another process finds none free
    // and answers 'X'.
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), kMaxSessions);
    TOtherProcess other(TSessionsPeer{db(), pages.sessions, {}, {}});
    ASSERT_EQ(other.Ask('o'), 'Y');
    EXPECT_EQ(other.Ask('s'), 'F');  // the database then opens read-only there
    EXPECT_EQ(other.Ask('c'), 'X');
    sessions.SingleUserDisconnect();
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 0);
    // Once released, slots are again given from the lowest: the child gets 0 and this process then
    // gets 1.
    EXPECT_EQ(other.Ask('c'), '0');
    EXPECT_EQ(sessions.MultiUserConnect(), 1);
}

TEST_F(SystemFilesTest, OperationsFailWhenTheSessionsFileStaysLocked) {
    TZORActiveSessionsFile sessions(&m);
    sessions.OpenFile(pages.sessions);
    const qint32 mine = sessions.MultiUserConnect();
    TOtherProcess other(TSessionsPeer{db(), pages.sessions, {}, {}});
    ASSERT_EQ(other.Ask('o'), 'Y');
    ASSERT_EQ(other.Ask('l'), 'T');
    // Few retries with a short delay make the calls below give up quickly while the child holds
    // the lock.
    sessions.SetLockRetryCount(3);
    sessions.SetLockRetryDelayMS(1);
    struct Case {
        int code;
        std::function<void()> call;
    };
    // Every operation needs the file lock, even the plain count, and each reports the failure
    // under its own code with the same opening text.
    const std::vector<Case> cases = {
        {20093, [&] { sessions.MultiUserConnect(); }},
        {20096, [&] { sessions.MultiUserDisconnect(mine); }},
        {20240, [&] { sessions.SingleUserConnect(); }},
        {20241, [&] { sessions.SingleUserDisconnect(); }},
        {30484, [&] { sessions.GetDBFileConnectionsCount(); }},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(NativeError(k.call), k.code);
        EXPECT_TRUE(MessageOf(k.call).startsWith(QStringLiteral("Cannot lock sessions file")));
    }
    // Nothing was taken or given back, and the other process still holds its lock.
    EXPECT_EQ(other.Ask('u'), 'T');
    // The refused disconnect left this process's slot taken and the refused connects added none,
    // so one connection remains and the next slot follows it.
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 1);
    EXPECT_EQ(sessions.MultiUserConnect(), mine + 1);
}

}  // namespace

}  // namespace system_files_test
