#pragma once

// A support database kept in memory, for the data module's tests: each "file" is a set of
// in-memory tables (the file on disk is a small marker, so that the module's file checks see
// it), the tables are framework data sets, and opening can be scripted to fail as a locked,
// enciphered or damaged file does.

#include "platform/dataset/MemDataSet.h"
#include "core/SupportDatabase.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dataset/FieldDefs.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>

namespace kvtest {

// A table whose auto-increment fields are numbered as rows are added.
class MemSupTable : public TMemDataSet {
public:
    explicit MemSupTable(std::shared_ptr<MemTable> table) : TMemDataSet(table), table_(std::move(table)) {}
    ~MemSupTable() override { Close(); }

protected:
    void InternalPost() override {
        if (State() == dsInsert)
            for (int i = 0; i < FieldCount(); ++i)
                if (Fields()[i]->DataType() == ftAutoInc && Fields()[i]->IsNull())
                    SetFieldData(Fields()[i], QVariant(table_->NextId));
        TMemDataSet::InternalPost();
    }

private:
    std::shared_ptr<MemTable> table_;
};

class MemSupportDatabase : public SupportDatabase {
public:
    struct File {
        std::map<QString, std::shared_ptr<MemTable>> tables;  // by upper-case name
    };

    // The database files that exist, by path.
    std::map<QString, File> files;
    // Results openDatabase gives before it opens normally, one per call.
    std::deque<Sup::OpenResult> scriptedOpens;
    // Files that open as damaged until repaired; whether a repair succeeds.
    QStringList damaged;
    bool repairSucceeds = false;
    // The password a file needs (empty: none) and the user's answers when asked.
    QString password;
    std::deque<QString> passwordAnswers;
    int opens = 0, passwordAsks = 0, repairs = 0;

    ~MemSupportDatabase() override { closeDatabase(); }

    void createDatabase(const QString& fileName) override {
        QFile marker(fileName);
        if (!marker.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot create file");
        marker.write("support database");
        marker.close();
        files[fileName] = File{};
        open_ = fileName;
    }

    Sup::OpenResult openDatabase(const QString& fileName, const QString& given) override {
        ++opens;
        if (!scriptedOpens.empty()) {
            const Sup::OpenResult r = scriptedOpens.front();
            scriptedOpens.pop_front();
            if (r == Sup::OpenResult::Failed) error_ = QStringLiteral("permission denied");
            if (r != Sup::OpenResult::Ok) return r;
        }
        if (damaged.contains(fileName) || !files.count(fileName) || !QFile::exists(fileName))
            return Sup::OpenResult::Damaged;
        if (!password.isEmpty() && given != password) return Sup::OpenResult::WrongPassword;
        open_ = fileName;
        return Sup::OpenResult::Ok;
    }

    QString openError() const override { return error_; }

    void closeDatabase() override {
        for (auto& [name, set] : sets_) set->Close();
        sets_.clear();
        open_.clear();
    }
    bool connected() const override { return !open_.isEmpty(); }

    bool tableExists(const QString& name) override { return connected() && file().tables.count(name.toUpper()); }

    void createTable(const Sup::TableSchema& schema) override {
        if (tableExists(schema.name)) throw std::runtime_error("table exists");
        auto table = std::make_shared<MemTable>();
        int no = 0;
        for (const Sup::FieldSchema& f : schema.fields)
            table->Defs.push_back(TFieldDef(f.name, typeOf(f.type), f.size, f.required, ++no));
        file().tables[schema.name.toUpper()] = table;
        schemas[schema.name.toUpper()] = schema;
    }

    void deleteTable(const QString& name) override {
        const QString key = name.toUpper();
        if (auto it = sets_.find(key); it != sets_.end()) {
            it->second->Close();
            sets_.erase(it);
        }
        file().tables.erase(key);
    }

    TDataSet* table(const QString& name) override {
        const QString key = name.toUpper();
        if (!tableExists(key)) throw std::runtime_error("no such table");
        auto& set = sets_[key];
        if (!set) {
            set = std::make_unique<MemSupTable>(file().tables[key]);
            set->SetName(name);
        }
        return set.get();
    }

    bool askPassword(const QString&, QString& answer) override {
        ++passwordAsks;
        if (passwordAnswers.empty()) return false;
        answer = passwordAnswers.front();
        passwordAnswers.pop_front();
        return true;
    }

    bool repairDatabase(const QString& fileName, QString& report) override {
        ++repairs;
        if (!repairSucceeds) {
            report = QStringLiteral("page 3 unreadable");
            return false;
        }
        damaged.removeAll(fileName);
        return true;
    }

    // The rows of a table of a file, for checks.
    std::shared_ptr<MemTable> rowsOf(const QString& fileName, const QString& table) {
        auto& tables = files.at(fileName).tables;
        auto it = tables.find(table.toUpper());
        return it == tables.end() ? nullptr : it->second;
    }

    // The schema each table was created with, by upper-case name.
    std::map<QString, Sup::TableSchema> schemas;

    static TFieldType typeOf(Sup::FieldType type) {
        switch (type) {
            case Sup::FieldType::AutoInc:
                return ftAutoInc;
            case Sup::FieldType::Integer:
                return ftInteger;
            case Sup::FieldType::DateTime:
                return ftDateTime;
            case Sup::FieldType::FixedChar:
                return ftFixedChar;
            case Sup::FieldType::WideFixedChar:
                return ftWideString;
            case Sup::FieldType::WideMemo:
                return ftWideMemo;
            case Sup::FieldType::Blob:
                return ftBlob;
        }
        return ftUnknown;
    }

private:
    File& file() { return files.at(open_); }

    QString open_, error_;
    std::map<QString, std::unique_ptr<MemSupTable>> sets_;
};

}  // namespace kvtest
