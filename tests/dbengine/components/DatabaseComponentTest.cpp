// The database component: creating and opening files, the password and repair questions it asks
// through the engine's user-interface services, transactions, and the databases a session makes
// for data sets that name no component.

#include "ComponentTestSupport.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/storage/StorageTestSupport.h"
#include "platform/dataset/Fields.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using comptest::FrameworkMessage;
using enginetest::NativeError;

namespace {

class DatabaseComponentTest : public comptest::TComponentTest {
protected:
    // Marks the file as left open by a crash (or, with Version, as written by an old engine).
    void MarkUnclean(const QString& File, double Version = 7.95) {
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
    EXPECT_EQ(database->GetCurrentVersion(), QStringLiteral("7.95 "));
    database->Open();
    EXPECT_TRUE(database->GetConnected());
    EXPECT_FALSE(database->GetReadOnly());
    EXPECT_EQ(database->PageSize, 4096);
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

    TZORDatabase unnamed;
    EXPECT_EQ(FrameworkMessage([&] { unnamed.Open(); }), QStringLiteral("Database name missing"));

    // Two components of one session may not share a name unless both share their handle.
    auto second = std::make_unique<TZORDatabase>();
    EXPECT_EQ(FrameworkMessage([&] { second->SetDatabaseName(QStringLiteral("mdb")); }),
              QStringLiteral("Duplicate database name 'mdb'"));
}

TEST_F(DatabaseComponentTest, SharedHandlesAreBorrowedNotDuplicated) {
    CreateFile(db());
    auto first = NewDatabase(QStringLiteral("MDB"), db());
    first->SetHandleShared(true);
    first->MultiUser = true;
    auto second = std::make_unique<TZORDatabase>();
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
    EXPECT_TRUE(first->TableExists(QStringLiteral("nothing")) == false);
}

TEST_F(DatabaseComponentTest, WrongPasswordAsksAgainThroughTheInterface) {
    CreateFile(db(), QStringLiteral("secret"));
    auto database = NewDatabase(QStringLiteral("Crypt"), db());
    database->SetPassword(QStringLiteral("wrong"));
    ui.Passwords = {QStringLiteral("still wrong"), QStringLiteral("secret")};
    database->Open();
    EXPECT_TRUE(database->GetConnected());
    EXPECT_EQ(ui.Asked, QStringList({QStringLiteral("password:Crypt"), QStringLiteral("password:Crypt")}));
    database->Close();

    // Cancelling the prompt gives up with the engine's error.
    ui.Asked.clear();
    database->SetPassword(QStringLiteral("wrong"));
    EXPECT_EQ(NativeError([&] { database->Open(); }), 20298);
    EXPECT_EQ(ui.Asked.size(), 1);
    EXPECT_FALSE(database->GetConnected());

    // Silent mode asks nobody.
    ui.Asked.clear();
    database->SilentMode = true;
    database->SetPassword(QStringLiteral("wrong"));
    EXPECT_EQ(NativeError([&] { database->Open(); }), 20298);
    EXPECT_TRUE(ui.Asked.isEmpty());

    // A handler decides instead of the prompt, also in silent mode.
    int calls = 0;
    database->OnPassword = [&](TZORDatabase* Sender, bool& Continue) {
        ++calls;
        Sender->SetPassword(QStringLiteral("secret"));
        Continue = true;
    };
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
    EXPECT_FALSE(database->HasPassword());
    // A non-ASCII answer to the prompt is refused the same way, not converted.
    ui.Passwords = {QStringLiteral("s\u00e9cret")};
    EXPECT_THROW(database->Open(), EDatabaseError);
    EXPECT_FALSE(database->GetConnected());

    database->SetPassword(QStringLiteral("secret"));
    database->Open();
    EXPECT_TRUE(database->HasPassword());
    EXPECT_EQ(database->Handle()->FPassword.Password, QByteArray("secret"));
    database->Close();
    EXPECT_FALSE(database->HasPassword());
    // Reopening needs the password again.
    ui.Asked.clear();
    ui.Passwords = {QStringLiteral("secret")};
    database->Open();
    EXPECT_EQ(ui.Asked, QStringList({QStringLiteral("password:Crypt")}));
}

TEST_F(DatabaseComponentTest, UncleanFileAsksWhetherToRepair) {
    const QString question =
        QStringLiteral("confirm:Database file was not correctly closed last time. Do you want to repair it?");
    struct Case {
        const char* Title;
        bool Silent;
        bool NoRequest;
        int Handler;  // -1 none, 0 answers no, 1 answers yes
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
        MarkUnclean(db());
        ui.Asked.clear();
        ui.Confirms = {c.Answer};
        auto database = NewDatabase(QStringLiteral("MDB"), db());
        database->SilentMode = c.Silent;
        database->NoRequestAutoRepair = c.NoRequest;
        if (c.Handler >= 0)
            database->OnNeedRepair = [&](TZORDatabase*, bool& DoRepair) { DoRepair = c.Handler == 1; };
        EXPECT_EQ(NativeError([&] { database->Open(); }), c.Code);
        EXPECT_EQ(database->GetConnected(), c.Code == 0);
        EXPECT_EQ(ui.Asked.contains(question), c.Asked);
        EXPECT_FALSE(database->NoRequestAutoRepair && !c.NoRequest);
    }
}

TEST_F(DatabaseComponentTest, OldFormatIsAnnouncedBeforeConversion) {
    CreateFile(db());
    MarkUnclean(db(), 2.5);
    auto database = NewDatabase(QStringLiteral("MDB"), db());
    EXPECT_EQ(NativeError([&] { database->Open(); }), 0);  // converted by a repair copy
    ASSERT_GE(ui.Asked.size(), 1);
    EXPECT_TRUE(ui.Asked[0].startsWith(QStringLiteral("information:Database file you are opening is of old format.")));
}

TEST_F(DatabaseComponentTest, TableQuestionsAndTransactions) {
    CreateFile(db());
    auto database = NewDatabase(QStringLiteral("MDB"), db());
    // Asking connects and stays connected.
    EXPECT_FALSE(database->TableExists(QStringLiteral("LogT")));
    EXPECT_TRUE(database->GetConnected());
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
    ASSERT_EQ(session->DatabaseCount(), 0);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keeping connections" : "not keeping connections");
        session->FKeepConnections = keep;
        auto table = NewTable(db(), QStringLiteral("T"));  // the file's path names the database
        table->Open();
        ASSERT_EQ(session->DatabaseCount(), 1);
        auto* temporary = dynamic_cast<TZORDatabase*>(session->Databases(0));
        ASSERT_NE(temporary, nullptr);
        EXPECT_TRUE(temporary->GetTemporary());
        EXPECT_TRUE(temporary->SilentMode);
        EXPECT_EQ(temporary->RefCount(), 1);
        EXPECT_EQ(table->Database(), temporary);
        table->Close();
        EXPECT_EQ(session->DatabaseCount(), keep ? 1 : 0);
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
        borrower->SetHandle(database->Handle());
        EXPECT_EQ(borrower->Handle(), database->Handle());
        borrower->Close();
        EXPECT_TRUE(database->GetConnected());
    }
    EXPECT_EQ(heard, QStringList({QStringLiteral("add "), QStringLiteral("open MDB"), QStringLiteral("close MDB"),
                                  QStringLiteral("add "), QStringLiteral("open MDB"), QStringLiteral("open Other"),
                                  QStringLiteral("close Other"),
                                  QStringLiteral("remove Other"), QStringLiteral("close MDB"),
                                  QStringLiteral("remove MDB")}));
}

}  // namespace
