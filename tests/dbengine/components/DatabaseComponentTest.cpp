// The database component: creating and opening files, the password and repair questions it asks
// through the engine's user-interface services, transactions, and the databases a session makes
// for data sets that name no component.

#include "ComponentTestSupport.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/storage/StorageTestSupport.h"
#include "platform/dataset/Fields.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace database_component_test {

using comptest::FrameworkMessage;
using enginetest::NativeError;

namespace {

// Drives database components through opening, repairing, truncating and closing files on disk, and
// checks error texts and codes, connection state and the questions that reached the scripted
// interface. A test usually lets CreateFile make the file and gives a component its name through
// NewDatabase; tables then find the component by that name. The fixture's ui object supplies
// answers from Passwords and Confirms and records questions in Asked, so a test clears Asked
// before it checks a new phase. Tests that edit the file's bytes by hand do so while no component
// has it open.
class DatabaseComponentTest : public comptest::TComponentTest {
protected:
    // Marks the file as left open by a crash (or, with Version, as written by an old engine).
    void MarkUnclean(const QString& File, double Version = 7.95) {
        // The whole file is read, its header changed and everything written back behind the
        // engine's back, so call this only while the file is closed. The default Version equals
        // the current one, which leaves the unclean state as the only difference.
        QByteArray bytes = storagetest::ReadAll(File);
        TZORDBHeader h = storagetest::HeaderAt(bytes);
        h.WriteChangesState = 1;
        h.Version = Version;
        storagetest::PutHeader(bytes, h);
        storagetest::WriteAll(File, bytes);
    }
};

TEST_F(DatabaseComponentTest, CreatesOpensAndClosesAFile) {
    CreateFile(db());
    auto database = NewDatabase(QStringLiteral("MDB"), db());
    // The comparison is exact, trailing space included.
    EXPECT_EQ(database->GetCurrentVersion(), QStringLiteral("7.95 "));
    database->Open();
    EXPECT_TRUE(database->GetConnected());
    EXPECT_FALSE(database->GetReadOnly());
    EXPECT_EQ(database->PageSize(), 4096);
    EXPECT_EQ(database->MaxConnections, 16);  // what the file says, not the component's default
    // Creation, deletion and renaming need a closed database.
    EXPECT_EQ(FrameworkMessage([&] { database->CreateDatabase(); }),
              QStringLiteral("MDB: Cannot perform this operation on an open database"));
    database->Close();
    EXPECT_FALSE(database->GetConnected());
    database->DeleteDatabase();
    EXPECT_FALSE(QFile::exists(db()));
    database->DeleteDatabase();  // a missing file is no error
}

TEST_F(DatabaseComponentTest, OpeningRefusesMissingNamesAndFiles) {
    auto database = NewDatabase(QStringLiteral("MDB"), db(QStringLiteral("missing.sup")));
    const QString message = FrameworkMessage([&] { database->Open(); });
    EXPECT_TRUE(message.contains(QStringLiteral("missing.sup"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("does not exist")));
    EXPECT_FALSE(database->GetConnected());

    // This component has neither a name nor a file, and the error speaks of the name, so the name
    // is checked first.
    TZORDatabase unnamed;
    EXPECT_EQ(FrameworkMessage([&] { unnamed.Open(); }), QStringLiteral("Database name missing"));

    // Two components of one session may not share a name unless both share their handle.
    auto second = std::make_unique<TZORDatabase>();
    // The first component is called MDB, so names clash regardless of case. The setter itself
    // raises the error, even though neither component is open, and the message quotes the name as
    // it was given here.
    EXPECT_EQ(FrameworkMessage([&] { second->SetDatabaseName(QStringLiteral("mdb")); }),
              QStringLiteral("Duplicate database name 'mdb'"));
}

TEST_F(DatabaseComponentTest, SharedHandlesAreBorrowedNotDuplicated) {
    CreateFile(db());
    auto first = NewDatabase(QStringLiteral("MDB"), db());
    first->SetHandleShared(true);
    first->SetMultiUser(true);
    auto second = std::make_unique<TZORDatabase>();
    // Sharing has to be switched on before the name is set, because the setter refuses a name that
    // is already taken unless both components share their handle.
    second->SetHandleShared(true);
    second->SetDatabaseName(QStringLiteral("MDB"));
    second->SetDatabaseFileName(db());
    first->Open();
    second->Open();
    EXPECT_EQ(second->Handle(), first->Handle());
    EXPECT_EQ(first->GetDBFileConnectionsCount(), 1);
    // Closing the borrower leaves the owner's connection alone.
    second->Close();
    EXPECT_TRUE(first->GetConnected());
    // Asks the engine something through the owner, so the connection has to work and not merely
    // report itself as open.
    EXPECT_TRUE(first->TableExists(QStringLiteral("nothing")) == false);
}

TEST_F(DatabaseComponentTest, WrongPasswordAsksAgainThroughTheInterface) {
    CreateFile(db(), QStringLiteral("secret"));
    auto database = NewDatabase(QStringLiteral("Crypt"), db());
    database->SetPassword(QStringLiteral("wrong"));
    // Three passwords are tried in turn: the one set above, then these two answers. Only the last
    // one fits, so exactly two questions are expected.
    ui.Passwords = {QStringLiteral("still wrong"), QStringLiteral("secret")};
    database->Open();
    EXPECT_TRUE(database->GetConnected());
    EXPECT_EQ(ui.Asked, QStringList({QStringLiteral("password:Crypt"), QStringLiteral("password:Crypt")}));
    database->Close();

    // Cancelling the prompt gives up with the engine's error.
    ui.Asked.clear();
    // Closing wiped the password, so it has to be set again. Both scripted answers are used up by
    // now, which makes the next prompt count as cancelled after a single question.
    database->SetPassword(QStringLiteral("wrong"));
    EXPECT_EQ(NativeError([&] { database->Open(); }), 20298);
    EXPECT_EQ(ui.Asked.size(), 1);
    EXPECT_FALSE(database->GetConnected());

    // Silent mode asks nobody.
    ui.Asked.clear();
    database->SetSilentMode(true);
    database->SetPassword(QStringLiteral("wrong"));
    EXPECT_EQ(NativeError([&] { database->Open(); }), 20298);
    EXPECT_TRUE(ui.Asked.isEmpty());

    // A handler decides instead of the prompt, also in silent mode.
    int calls = 0;
    // The handler supplies the new password through Sender and asks for another attempt with
    // Continue. That attempt succeeds, so it runs once. Silent mode is still on from the step
    // above.
    database->SetOnPassword([&](TZORDatabase* Sender, bool& Continue) {
        ++calls;
        Sender->SetPassword(QStringLiteral("secret"));
        Continue = true;
    });
    database->SetPassword(QStringLiteral("wrong"));
    database->Open();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ui.Asked.isEmpty());
}

TEST_F(DatabaseComponentTest, PasswordIsAsciiHeldOnceAndWipedOnClose) {
    CreateFile(db(), QStringLiteral("secret"));
    auto database = NewDatabase(QStringLiteral("Crypt"), db());
    EXPECT_EQ(FrameworkMessage([&] { database->SetPassword(QStringLiteral("gehe\u00efm")); }),
              QStringLiteral("Crypt: The password may contain ASCII characters only"));
    // The refused text must not be stored, not even in part. The Open below therefore starts
    // without a password and has to ask for one.
    EXPECT_FALSE(database->HasPassword());
    // A non-ASCII answer to the prompt is refused the same way, not converted.
    ui.Passwords = {QStringLiteral("s\u00e9cret")};
    EXPECT_THROW(database->Open(), EDatabaseError);
    EXPECT_FALSE(database->GetConnected());

    database->SetPassword(QStringLiteral("secret"));
    database->Open();
    EXPECT_TRUE(database->HasPassword());
    // Checked while the database is open, since the engine's handle holds the password only for
    // the length of the connection.
    EXPECT_EQ(database->Handle()->Password().Password(), QByteArray("secret"));
    database->Close();
    EXPECT_FALSE(database->HasPassword());
    // Reopening needs the password again.
    ui.Asked.clear();
    ui.Passwords = {QStringLiteral("secret")};
    database->Open();
    EXPECT_EQ(ui.Asked, QStringList({QStringLiteral("password:Crypt")}));
}

// The password below, each byte XORed with kMask, so that no plain copy of it lies in the
// program's own data.
constexpr unsigned char kMask = 0x5A;
// The masking is done in constant expressions, so 'Q' (0x51) is stored as 0x0B, and a second XOR
// with kMask gives 0x51 back. There is no terminating zero, so sizeof is the password's length,
// 12.
constexpr unsigned char kMaskedPassword[] = {'Q' ^ kMask, '7' ^ kMask, 'v' ^ kMask, '#' ^ kMask,
                                             'x' ^ kMask, 'K' ^ kMask, '2' ^ kMask, '!' ^ kMask,
                                             'm' ^ kMask, 'Z' ^ kMask, '9' ^ kMask, 'p' ^ kMask};

// How often the password stands in the process's writable memory, as single-byte text or as
// UTF-16 text (Stride 2), freed memory included. Regions are read through /proc/self/mem, so a
// page that cannot be read is passed over instead of faulting.
int CountPasswordInMemory(int Stride) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    const int fd = ::open("/proc/self/mem", O_RDONLY);
    // A result of -1 satisfies neither the "greater than 0" nor the "equals 0" expectation of the
    // caller, so a scan that could not run fails the test instead of passing as "nothing found".
    if (fd < 0) return -1;
    const size_t n = sizeof kMaskedPassword;
    const unsigned char first = kMaskedPassword[0] ^ kMask;
    // This buffer is writable memory too and gets scanned like the rest, so a copy read into it
    // may be counted again. Rely only on whether the result is zero, not on its exact size.
    std::vector<unsigned char> chunk(size_t(4) << 20);
    int found = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // A line starts with the address range and the access rights, as in "1000-3000 rw-p".
        // Read-only regions are left out, and so is the empty piece after the last newline, which
        // has only one part.
        if (parts.size() < 2 || !parts[1].startsWith("rw")) continue;
        const QList<QByteArray> range = parts[0].split('-');
        if (range.size() != 2) continue;
        const quint64 from = range[0].toULongLong(nullptr, 16), to = range[1].toULongLong(nullptr, 16);
        // Reserved spans of a sanitizer's shadow memory are far larger than any heap here.
        if (to - from > (quint64(1) << 32)) continue;
        const size_t overlap = n * size_t(Stride);
        for (quint64 at = from; at < to;) {
            const size_t want = size_t(std::min<quint64>(chunk.size(), to - at));
            const ssize_t got = pread(fd, chunk.data(), want, off_t(at));
            if (got <= 0) {
                // Moves on by one page of 4096 bytes, so that the readable rest of the region is
                // still searched.
                at += 4096;
                continue;
            }
            const unsigned char* p = chunk.data();
            const unsigned char* end = p + got;
            while (p < end) {
                p = static_cast<const unsigned char*>(std::memchr(p, first, size_t(end - p)));
                // A candidate too close to the end of the chunk cannot be compared in full. It is
                // left to the next read, which starts far enough back to contain it whole.
                if (!p || size_t(end - p) < overlap) break;
                bool match = true;
                for (size_t i = 0; i < n && match; ++i) {
                    // Memory is masked for the comparison instead of the password being unmasked,
                    // so the scan never assembles the plain text it is looking for.
                    match = (p[i * size_t(Stride)] ^ kMask) == kMaskedPassword[i];
                    // In little-endian UTF-16 the second byte of an ASCII character is zero.
                    if (Stride == 2) match = match && p[i * 2 + 1] == 0;
                }
                if (match) ++found;
                ++p;
            }
            // Steps back by one password length so that a copy lying across two chunks is seen.
            // With Stride 1 and 100 bytes left, the position moves by 88, and the last 12 bytes
            // are read once more. As 12 is not greater than 12, it then moves by all of them;
            // subtracting there too would make the loop endless.
            at += quint64(got) > overlap ? quint64(got) - overlap : quint64(got);
        }
    }
    ::close(fd);
    return found;
}

TEST_F(DatabaseComponentTest, NoCopyOfThePasswordOutlivesItsUse) {
    {
        // The password is put together character by character at run time, since a string literal
        // would itself be a lasting copy.
        QString password(qsizetype(sizeof kMaskedPassword), Qt::Uninitialized);
        for (size_t i = 0; i < sizeof kMaskedPassword; ++i) password[qsizetype(i)] = QChar(kMaskedPassword[i] ^ kMask);
        CreateFile(db(), password);
        auto database = NewDatabase(QStringLiteral("Crypt"), db());
        database->SetPassword(password);
        // Overwrites the test's own copy. Calling begin() on a QString first detaches it from
        // other holders of the same text, so a copy kept elsewhere stays intact and the later
        // scans can find it.
        std::fill(password.begin(), password.end(), QChar());
        database->Open();
        auto table = NewTable(QStringLiteral("Crypt"), QStringLiteral("Notes"));
        table->AdvFieldDefs().Add(QStringLiteral("Text"), aftString, 20);
        table->CreateTable();
        table->Open();
        table->AppendRecord({QStringLiteral("kept secret")});
        table->Close();
        // Proves that the scan can find the password at all; without this the zero counts below
        // would mean little. It has to run before the database is closed.
        EXPECT_GT(CountPasswordInMemory(1), 0) << "the scan does not see the password in use";
        table.reset();
        database->Close();
    }
    // The components are gone at this point. With the engine stopped and the session reset as
    // well, whatever the scans still find is a copy that was not wiped, possibly in freed memory.
    ZORStopEngine();
    ResetZORLocalSession();
    EXPECT_EQ(CountPasswordInMemory(1), 0);
    EXPECT_EQ(CountPasswordInMemory(2), 0);
}

TEST_F(DatabaseComponentTest, UncleanFileAsksWhetherToRepair) {
    const QString question =
        QStringLiteral("confirm:Database file was not correctly closed last time. Do you want to repair it?");
    struct Case {
        const char* Title;
        bool Silent;
        bool NoRequest;
        int Handler;  // -1 none, 0 answers no, 1 answers yes
        // The scripted answer is set even where no question is expected; a question asked by
        // mistake then shows up in Asked.
        bool Answer;
        int Code;  // 0: opens
        bool Asked;
    } cases[] = {
        {"user says no: opens as it is", false, false, -1, false, 0, true},
        {"user says yes: the file is repaired and opens", false, false, -1, true, 0, true},
        {"handler says no: no question", false, false, 0, false, 0, false},
        {"handler says yes", false, false, 1, false, 0, false},
        {"questions suppressed", false, true, -1, true, 0, false},
        {"silent mode reports the damage", true, false, -1, true, 20272, false},
    };
    CreateFile(db());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        // Marked again for every case, because opening, repairing and closing can change the
        // header. The component of the previous case is destroyed by then, so the file is closed.
        MarkUnclean(db());
        ui.Asked.clear();
        ui.Confirms = {c.Answer};
        auto database = NewDatabase(QStringLiteral("MDB"), db());
        database->SetSilentMode(c.Silent);
        database->NoRequestAutoRepair = c.NoRequest;
        if (c.Handler >= 0)
            database->OnNeedRepair = [&](TZORDatabase*, bool& DoRepair) { DoRepair = c.Handler == 1; };
        EXPECT_EQ(NativeError([&] { database->Open(); }), c.Code);
        EXPECT_EQ(database->GetConnected(), c.Code == 0);
        EXPECT_EQ(ui.Asked.contains(question), c.Asked);
        // Can fail only where the case left the flag off: opening and answering the question must
        // not switch it on.
        EXPECT_FALSE(database->NoRequestAutoRepair && !c.NoRequest);
    }
}

TEST_F(DatabaseComponentTest, OldFormatIsAnnouncedBeforeConversion) {
    CreateFile(db());
    MarkUnclean(db(), 2.5);
    auto database = NewDatabase(QStringLiteral("MDB"), db());
    EXPECT_EQ(NativeError([&] { database->Open(); }), 0);  // converted by a repair copy
    // Stops the test if nothing was asked, since the next line reads the first entry. Looking at
    // entry 0 also checks that the announcement comes before any other question.
    ASSERT_GE(ui.Asked.size(), 1);
    EXPECT_TRUE(ui.Asked[0].startsWith(QStringLiteral("information:Database file you are opening is of old format.")));
}

TEST_F(DatabaseComponentTest, TableQuestionsAndTransactions) {
    CreateFile(db());
    auto database = NewDatabase(QStringLiteral("MDB"), db());
    // Asking connects and stays connected.
    EXPECT_FALSE(database->TableExists(QStringLiteral("LogT")));
    EXPECT_TRUE(database->GetConnected());
    // Closed on purpose, so that GetTablesList has to connect by itself and its closing afterwards
    // can be observed.
    database->Close();
    QStringList tables;
    database->GetTablesList(tables);
    EXPECT_TRUE(tables.isEmpty());
    EXPECT_FALSE(database->GetConnected());  // connected for the list only

    EXPECT_EQ(FrameworkMessage([&] { database->StartTransaction(); }),
              QStringLiteral("MDB: Cannot perform this operation on a closed database"));
    database->Open();
    EXPECT_FALSE(database->InTransaction());
    database->StartTransaction();
    EXPECT_TRUE(database->InTransaction());
    // Transactions do not nest. The refused second start leaves the first one running, and the
    // single Commit below ends it.
    EXPECT_EQ(FrameworkMessage([&] { database->StartTransaction(); }),
              QStringLiteral("MDB: Database is already within a transaction"));
    database->Commit();
    EXPECT_FALSE(database->InTransaction());
    database->StartTransaction();
    database->Rollback();
    EXPECT_FALSE(database->InTransaction());
}

TEST_F(DatabaseComponentTest, TruncationGivesFreeSpaceBackAndLeavesTheDatabaseClosed) {
    CreateFile(db());
    auto database = NewDatabase(QStringLiteral("MDB"), db());
    {
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("Big"));
        table->AdvFieldDefs().Add(QStringLiteral("Data"), aftBlob);
        table->CreateTable();
        table->Open();
        table->Append();
        static_cast<TBlobField*>(table->FieldByName(QStringLiteral("Data")))->SetAsBytes(QByteArray(4 << 20, 'x'));
        table->Post();
        table->Close();
        table->DeleteTable();
    }
    database->Close();
    // Measured after the table was deleted and the database closed, so any loss of size comes from
    // the truncation and not from the deletion.
    const qint64 before = QFileInfo(db()).size();
    database->TruncateDatabase();
    EXPECT_FALSE(database->GetConnected());
    EXPECT_LT(QFileInfo(db()).size(), before);
    database->Open();
    EXPECT_FALSE(database->TableExists(QStringLiteral("Big")));
    database->Close();
}

TEST_F(DatabaseComponentTest, DatabaseOutlivingItsSessionRejoinsTheDefaultOne) {
    CreateFile(db());
    auto session = std::make_unique<TZORSession>();
    session->SetSessionName(QStringLiteral("Short"));
    auto database = NewDatabase(QStringLiteral("MDB"), db(), session.get());
    database->Open();
    // Destroying the session closes the database and clears its session pointer. The component
    // itself survives, and its next Open joins the default session, where it can be found by name
    // again.
    session.reset();
    EXPECT_FALSE(database->GetConnected());
    EXPECT_EQ(database->Session(), nullptr);
    database->Open();
    EXPECT_EQ(database->Session(), ZORDefaultSession());
    EXPECT_EQ(ZORDefaultSession()->FindDatabase(QStringLiteral("MDB")), database.get());
}

TEST_F(DatabaseComponentTest, DataSetWithoutComponentOpensThroughATemporaryDatabase) {
    CreateFile(db());
    {
        auto database = NewDatabase(QStringLiteral("MDB"), db());
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("T"));
        table->AdvFieldDefs().Add(QStringLiteral("A"), aftInteger);
        table->CreateTable();
    }
    TZORSession* session = ZORDefaultSession();
    // The component that made the table went out of scope above. The counts below hold only if the
    // session starts out empty.
    ASSERT_EQ(session->DatabaseCount(), 0);
    // The order matters little to the engine but each pass needs an empty session: the first
    // empties it through SetActive(false), the second by closing its table.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keeping connections" : "not keeping connections");
        session->SetKeepConnections(keep);
        auto table = NewTable(db(), QStringLiteral("T"));  // the file's path names the database
        table->Open();
        ASSERT_EQ(session->DatabaseCount(), 1);
        auto* temporary = dynamic_cast<TZORDatabase*>(session->Databases(0));
        ASSERT_NE(temporary, nullptr);
        EXPECT_TRUE(temporary->GetTemporary());
        EXPECT_TRUE(temporary->SilentMode());
        // The reference stands for the open table; it drops to 0 on Close, which decides whether
        // the database may go.
        EXPECT_EQ(temporary->RefCount(), 1);
        EXPECT_EQ(table->Database(), temporary);
        table->Close();
        EXPECT_EQ(session->DatabaseCount(), keep ? 1 : 0);
        // Without kept connections the temporary database was freed by table->Close(), so the
        // pointer may be used only in this branch.
        if (keep) {
            EXPECT_TRUE(temporary->GetConnected());
            EXPECT_EQ(temporary->RefCount(), 0);
            // Ending the session frees what it made.
            session->SetActive(false);
            EXPECT_EQ(session->DatabaseCount(), 0);
        }
    }
}

TEST_F(DatabaseComponentTest, ClosingTheDatabaseClosesItsDataSets) {
    CreateFile(db());
    auto database = NewDatabase(QStringLiteral("MDB"), db());
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("T"));
    table->AdvFieldDefs().Add(QStringLiteral("A"), aftInteger);
    table->CreateTable();
    table->Open();
    EXPECT_EQ(database->DataSetCount(), 1);
    EXPECT_EQ(database->RefCount(), 1);
    database->Close();
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(database->DataSetCount(), 0);
    // The table lets go of the database object but keeps its name, through which the Open below
    // finds the database again.
    EXPECT_EQ(table->Database(), nullptr);
    // The table opens again, reconnecting its database.
    table->Open();
    EXPECT_TRUE(database->GetConnected());
    // A database destroyed under an open table leaves the table closed, not dangling.
    database.reset();
    EXPECT_FALSE(table->Active());
}

}  // namespace

namespace {

TEST_F(DatabaseComponentTest, SessionHearsAboutItsDatabases) {
    CreateFile(db());
    TZORSession session;
    session.SetSessionName(QStringLiteral("Watched"));
    QStringList heard;
    session.OnDBNotify = [&](TZORDatabaseEvent Event, TZORSessionDatabase* Database) {
        // Indexed by the event's value, so the order here has to match TZORDatabaseEvent, and a
        // new event needs an entry.
        static const char* const names[] = {"open", "close", "add", "remove"};
        heard << QString::fromLatin1(names[Event]) + QLatin1Char(' ') + Database->GetDatabaseName();
    };
    {
        auto database = NewDatabase(QStringLiteral("MDB"), db(), &session);
        database->Open();
        database->Close();
        // A connection of the session's own is borrowed, and closing the borrower keeps it.
        auto borrower = NewDatabase(QStringLiteral("Other"), db(), &session);
        database->Open();
        // Taking over a handle connects the borrower without a call to Open, which is why "open
        // Other" appears in the expected list.
        borrower->SetHandle(database->Handle());
        EXPECT_EQ(borrower->Handle(), database->Handle());
        borrower->Close();
        EXPECT_TRUE(database->GetConnected());
    }
    // The two "add" entries have no name because a component joins the session before its name is
    // set. At the end of the block the borrower is destroyed first, already closed, so it only
    // reports "remove Other". The database is still open and reports "close MDB" before "remove
    // MDB".
    EXPECT_EQ(heard, QStringList({QStringLiteral("add "), QStringLiteral("open MDB"), QStringLiteral("close MDB"),
                                  QStringLiteral("add "), QStringLiteral("open MDB"), QStringLiteral("open Other"),
                                  QStringLiteral("close Other"),
                                  QStringLiteral("remove Other"), QStringLiteral("close MDB"),
                                  QStringLiteral("remove MDB")}));
}

}  // namespace

}  // namespace database_component_test
