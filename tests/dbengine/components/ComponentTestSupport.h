#pragma once

// What the component tests share: scripted answers for the engine's questions, a fixture that
// starts every case from an empty engine in a temporary folder, and builders for databases and
// tables through the components themselves.

#include "dbengine/components/ZORDataSet.h"
#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/components/ZORUiServices.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZOREnvironment.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "support/TempDir.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

namespace comptest {

// Records every question and answers from queues; an empty queue answers No / Cancel.
class TScriptedZORUi : public ZORUiServices {
public:
    bool askPassword(const QString& databaseName, QString& password) override {
        Asked << QStringLiteral("password:") + databaseName;
        if (Passwords.empty()) return false;
        password = Passwords.front();
        Passwords.pop_front();
        return true;
    }
    bool confirm(const QString& message) override {
        Asked << QStringLiteral("confirm:") + message;
        if (Confirms.empty()) return false;
        const bool answer = Confirms.front();
        Confirms.pop_front();
        return answer;
    }
    void information(const QString& message) override { Asked << QStringLiteral("information:") + message; }
    void warning(const QString& message) override { Asked << QStringLiteral("warning:") + message; }
    std::unique_ptr<ZORWaitWindow> showWait(const QString& message) override {
        Asked << QStringLiteral("wait:") + message;
        return nullptr;
    }

    QStringList Asked;
    std::deque<QString> Passwords;
    std::deque<bool> Confirms;
};

// A temporary folder, scripted questions, and an engine without databases from earlier cases.
class TComponentTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ResetZORLocalSession();
        InstallZORUiServices(&ui);
    }
    void TearDown() override {
        InstallZORUiServices(nullptr);
        ZORStopEngine();
        ResetZORLocalSession();
    }

    QString db(const QString& Name = QStringLiteral("support.sup")) const { return path(Name); }

    // A database component named Name on File, with waits fit for tests.
    static std::unique_ptr<TZORDatabase> NewDatabase(const QString& Name, const QString& File,
                                                     TZORSession* Session = nullptr) {
        auto database = std::make_unique<TZORDatabase>(Session);
        database->SetDatabaseName(Name);
        database->SetDatabaseFileName(File);
        database->SetOpenTryCount(25);
        database->SetOpenDelayMS(10);
        return database;
    }

    static void CreateFile(const QString& File, const QString& Password = QString()) {
        TZORSession* session = ZORDefaultSession();
        TZORDatabase creator(session);
        creator.SetDatabaseName(QStringLiteral("creator"));
        creator.SetDatabaseFileName(File);
        creator.MaxConnections = 16;
        if (!Password.isEmpty()) creator.SetPassword(Password);
        creator.CreateDatabase();
    }

    // A table component on the named database with lock waits of milliseconds.
    static std::unique_ptr<TZORTable> NewTable(const QString& DatabaseName, const QString& TableName,
                                               const QString& SessionName = QString()) {
        auto table = std::make_unique<TZORTable>();
        if (!SessionName.isEmpty()) table->SetSessionName(SessionName);
        table->SetDatabaseName(DatabaseName);
        table->SetTableName(TableName);
        TZORCursorLockWaits w = table->LockWaits();
        w.EditTableTries = w.PostTableTries = w.DeleteTableTries = w.BlobTableTries = 3;
        w.RecordTries = 3;
        w.EditTableDelayMS = w.PostTableDelayMS = w.DeleteTableDelayMS = w.BlobTableDelayMS = w.RecordDelayMS = 1;
        table->SetLockWaits(w);
        table->ExclusiveLockTries = 3;
        table->ExclusiveLockDelayMS = 1;
        return table;
    }

    TScriptedZORUi ui;
};

// Turns one way of the default session's joins on or off; the others keep theirs.
inline void SetJoinWay(bool TZORJoinWays::*Way, bool On) {
    TZOREnvironment environment = ZORDefaultSession()->Environment();
    environment.JoinWays.*Way = On;
    ZORDefaultSession()->SetEnvironment(environment);
}

template <class F>
QString FrameworkMessage(F f) {
    try {
        f();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

template <class F>
int EngineCode(F f) {
    try {
        f();
    } catch (const EZOREngineError& e) {
        return e.ErrorCode();
    }
    return 0;
}

}  // namespace comptest
