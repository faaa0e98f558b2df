#include "core/ZORSupportDatabase.h"

#include "core/SupportSchemaZOR.h"
#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/components/ZORUiServices.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORDiskDatabaseData.h"

#include <exception>

namespace {

// The data module waits and retries a locked file itself, with growing pauses and a word to the
// user; the engine's own wait (a minute and a half by default) would freeze the window first.
constexpr int kOpenTries = 50;
constexpr int kOpenDelayMs = 20;

Sup::OpenResult resultOf(TZOROpenFailure kind) {
    switch (kind) {
        case TZOROpenFailure::Locked:
            return Sup::OpenResult::Locked;
        case TZOROpenFailure::WrongPassword:
            return Sup::OpenResult::WrongPassword;
        case TZOROpenFailure::Damaged:
            return Sup::OpenResult::Damaged;
        case TZOROpenFailure::Other:
            break;
    }
    return Sup::OpenResult::Failed;
}

}  // namespace

ZORSupportDatabase::ZORSupportDatabase(const QString& databaseName) : name_(databaseName) {}

ZORSupportDatabase::~ZORSupportDatabase() {
    try {
        closeDatabase();
    } catch (...) {
        // Closing in a destructor must not throw; the engine has released what it could.
    }
}

void ZORSupportDatabase::dropTables() {
    for (auto& [name, table] : tables_)
        if (table->Active()) table->Close();
    tables_.clear();
}

void ZORSupportDatabase::closeDatabase() {
    dropTables();
    if (database_) {
        database_->Close();
        database_.reset();
    }
}

bool ZORSupportDatabase::connected() const { return database_ && database_->GetConnected(); }

void ZORSupportDatabase::createDatabase(const QString& fileName) {
    closeDatabase();
    {
        TZORDatabase creator;
        creator.SetDatabaseName(name_ + QStringLiteral("_CREATE"));
        creator.SetDatabaseFileName(fileName);
        creator.CreateDatabase();
    }
    const Sup::OpenResult result = openDatabase(fileName, QString());
    if (result != Sup::OpenResult::Ok) throw EZORException(20237, lastError_);
}

Sup::OpenResult ZORSupportDatabase::openDatabase(const QString& fileName, const QString& password) {
    closeDatabase();
    lastError_.clear();
    auto database = std::make_unique<TZORDatabase>();
    try {
        database->SetDatabaseName(name_);
        database->SetDatabaseFileName(fileName);
        database->SetMultiUser(true);
        database->SetHandleShared(true);
        // The data module asks for the password itself (it tells a wrong password from other
        // failures). A file left open by a crash is not silent: the user is asked whether to
        // repair it, and the rollback journal makes it sound to open when the answer is no.
        database->SetOnPassword([](TZORDatabase*, bool& Continue) { Continue = false; });
        database->SetOpenTryCount(kOpenTries);
        database->SetOpenDelayMS(kOpenDelayMs);
        if (!password.isEmpty()) database->SetPassword(password);
        database->Open();
    } catch (const EZORException& e) {
        lastError_ = e.Message();
        return resultOf(ZOROpenFailureKind(e));
    } catch (const std::exception& e) {
        lastError_ = QString::fromLocal8Bit(e.what());
        return Sup::OpenResult::Failed;
    }
    database_ = std::move(database);
    return Sup::OpenResult::Ok;
}

bool ZORSupportDatabase::tableExists(const QString& tableName) {
    return database_ && database_->TableExists(tableName);
}

std::unique_ptr<TZORTable> ZORSupportDatabase::newTable(const QString& tableName) const {
    auto table = std::make_unique<TZORTable>();
    table->SetDatabaseName(name_);
    table->SetTableName(tableName);
    return table;
}

void ZORSupportDatabase::createTable(const Sup::TableSchema& schema) {
    auto table = newTable(schema.name);
    Sup::ToAdvFieldDefs(schema, table->AdvFieldDefs());
    Sup::ToAdvIndexDefs(schema, table->AdvIndexDefs());
    table->CreateTable();
}

void ZORSupportDatabase::deleteTable(const QString& tableName) {
    const auto it = tables_.find(tableName.toUpper());
    if (it != tables_.end()) {
        if (it->second->Active()) it->second->Close();
        tables_.erase(it);
    }
    newTable(tableName)->DeleteTable();
}

TDataSet* ZORSupportDatabase::table(const QString& tableName) {
    std::unique_ptr<TZORTable>& slot = tables_[tableName.toUpper()];
    if (!slot) slot = newTable(tableName);
    return slot.get();
}

bool ZORSupportDatabase::askPassword(const QString& fileName, QString& password) {
    return ZORUi().askPassword(fileName, password);
}

bool ZORSupportDatabase::compactDatabase(const QString& fileName) {
    try {
        TZORDatabase compactor;
        compactor.SetDatabaseName(name_ + QStringLiteral("_COMPACT"));
        compactor.SetDatabaseFileName(fileName);
        compactor.SetSilentMode(true);
        return compactor.CompactDatabase();
    } catch (const EZORException&) {
        return false;
    }
}

bool ZORSupportDatabase::repairDatabase(const QString& fileName, QString& report) {
    try {
        TZORDatabase repairer;
        repairer.SetDatabaseName(name_ + QStringLiteral("_REPAIR"));
        repairer.SetDatabaseFileName(fileName);
        repairer.SetSilentMode(true);
        QString log;
        const bool ok = repairer.RepairDatabase(QString(), log);
        report = log;
        return ok;
    } catch (const EZORException& e) {
        report = e.Message();
        return false;
    }
}
