#pragma once

#include <map>
#include <vector>

#include <QString>

class TDataSet;

// What opening, saving and closing a project need of the data module: the support database
// opened and closed around the package cycle, the copies of the small description files kept
// in its miscellaneous data, and the command log. The data module TDM implements it over the
// support database; the stand-in below keeps everything in memory for the life cycle's tests and
// for as long as no support database can be opened.
class DataModuleLink {
public:
    virtual ~DataModuleLink();

    // Opens the case table of KMisc::DbfFile as the data module's Table1 (CaseHost().Table1()).
    // False when it could not be opened; the user was told why.
    virtual bool openCaseTable() = 0;
    // Closes it, writing what is pending, so that its files can be packed or deleted.
    virtual void closeCaseTable() = 0;
    // Opens (creating what is missing) the support database of the working folder.
    virtual bool openSupDb() = 0;
    // Closes it, so that its file can be packed, copied or deleted.
    virtual void closeSup() = 0;
    // The text kept under a miscellaneous-data type; empty when there is none.
    virtual QString getMiscData(int type) = 0;
    virtual void storeMiscData(int type, const QString& text) = 0;
    // One command-log entry. Never raises: a failed entry must not stop the command.
    virtual void keepLog(const QString& code, const QString& options, const QString& details, int category) = 0;
    // Pack or repair: the stored word index is dropped, and the closed support database of the
    // working folder is repaired (with the engine's report) and compacted. A module without a
    // support database has nothing to do.
    virtual void clearWordIndex() {}
    virtual bool repairSup(QString& report) {
        report.clear();
        return true;
    }
    virtual bool compactSup() { return true; }
    // The open support database's image-document table; none where the module has none.
    virtual TDataSet* imageTable() { return nullptr; }
};

// Miscellaneous-data types of the three description files.
namespace MiscDataType {
constexpr int OptionsFile = 9;
constexpr int StructureFile = 10;
constexpr int ValueLabelFile = 11;
}  // namespace MiscDataType

class DataModuleLinkStandIn : public DataModuleLink {
public:
    struct LogEntry {
        QString code, options, details;
        int category = 0;
    };

    // The case table is the installed host's table (none: nothing to open, which succeeds).
    bool openCaseTable() override;
    void closeCaseTable() override;
    bool openSupDb() override {
        open = true;
        ++opens;
        return true;
    }
    void closeSup() override { open = false; }
    QString getMiscData(int type) override {
        const auto it = misc.find(type);
        return it == misc.end() ? QString() : it->second;
    }
    void storeMiscData(int type, const QString& text) override { misc[type] = text; }
    void keepLog(const QString& code, const QString& options, const QString& details, int category) override {
        log.push_back({code, options, details, category});
    }

    bool open = false;
    int opens = 0;
    std::map<int, QString> misc;
    std::vector<LogEntry> log;
};
