#pragma once

// TDM: the project data module. It owns the open project's tables for as long as the project
// is open: the case table Table1 (one record per case) with a second case table Table2 and the
// auxiliary tables for other projects' and outside files, and the support database with its
// five tables (report pages, image documents, command log, links and miscellaneous data). It
// keeps the case table, the document view and the project's modified flag in step through the
// table events, and offers the small case-table services every bulk pass uses.
//
// The support database is reached through SupportDatabase (its tables are data sets of the
// framework); the main window through DataModuleWindow. The module is the DataModuleLink of the
// project's life cycle and gives the variable routines their CaseTableHost.

#include "core/CaseTableHost.h"
#include "core/DataModuleLink.h"
#include "core/SupportDatabase.h"
#include "platform/dataset/DataSource.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/FormatSettings.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataModuleWindow;
class TDataSet;

namespace DataM {

// True between StartFastBrowsing and StopFastBrowsing, during the module's own bulk passes, and
// while a window that walks the cases sets it itself: the case-table handlers then leave the
// main window alone and link lists are not refreshed.
extern bool FastBrowsing;
// Set by the importers: scrolling the case table then does not reload the current case.
extern bool SuppressReloadByImport;

// The command-log category switches, indexed by category 1 to 8 (index 0 unused); an entry is
// written only when its category's switch is on.
extern std::array<bool, 9> LogString;
// The weighted number of changes since the last backup, which drives the backup reminder.
extern int ActionsSinceBackup;
// The session number of command-log entries (0 before the first "OP" of a run).
extern int SessionNo;

// A copy of every link row ("RecordID", tab, "BookmarkID", tab, "Context"), made on first use
// by TDM::FastRetrieveCaseLinks and freed by the pass that used it.
extern std::unique_ptr<QStringList> AllProjectLinks;
void FreeAllProjectLinks();

// Report pages. The one-shot switch that keeps the next page free of the "FILTER: " prefix (the
// main window sets it before it appends a quotation of the current document; every page writer
// that applies the prefix clears it), and the switch that keeps AppendRTF from showing "Saved!"
// (the grid view sets it while it appends many quotations).
extern bool QuoteNoFilterPrefix;
extern bool QuoteNoFlash;
// The text without "<B>" and "</B>".
QString HTMLToRtf(const QString& text);
// Writes the marker file "KVTree.new" (the single character "1") into the working folder, which
// tells the report viewer to refresh its tree; every error is swallowed.
void SaveMarker();

// Puts the unit's state back to its start values (tests).
void ResetDataM();

// The table client's date format for a short date format ("dd.MM.yyyy" gives "DD.MM.YYYY",
// "M/d/yy" gives "MM/DD/YYYY"); dateSeparator is set to the separator chosen.
QString SDFToAdvDateFormat(const QString& shortDateFormat, QChar& dateSeparator);
// The program's short date format: the user's, with every two-digit year made four digits.
QString FourDigitYearFormat(const QString& shortDateFormat);

}  // namespace DataM

// The options of a logged command as the command-log viewer hands them to a dialog that re-runs
// it: one option per line, "<B>" and "</B>" removed.
namespace LogFrm {
extern QStringList LogOptionList;
// The rest of the first line that begins with the label (case-sensitive), trimmed; the default
// when no line begins with it.
QString GetOptionStr(const QString& label, const QString& def);
bool isOptionStr(const QString& label);
}  // namespace LogFrm

class TDM : public DataModuleLink {
public:
    // db is the open project's support database (DB1), db2 another project's (may be null).
    explicit TDM(SupportDatabase& db, SupportDatabase* db2 = nullptr);
    ~TDM() override;
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // The main window (not owned); nullptr puts the headless stand-in back.
    void SetWindow(DataModuleWindow* window);

    // Creation: exact string comparison in the table client, the client's date format and the
    // program's short date format (FormatSettings) from the user's settings read at start-up.
    void DataModuleCreate(const kv::rt::TFormatSettings& userSettings);
    kv::rt::TFormatSettings FormatSettings;

    // Components.
    TAdsTable Table1, Table2, OldFormatTable, Table4;
    TDataSource DataSource1, DataSource2, DataSourceMM;
    SupportDatabase& DB1;
    SupportDatabase* DB2;
    // The support tables, set while the support database is open (null otherwise).
    TDataSet* OutTable = nullptr;
    TDataSet* MMTable = nullptr;
    TDataSet* LogTable = nullptr;
    TDataSet* LinkTable = nullptr;
    TDataSet* MiscTable = nullptr;
    TDataSet* MMTable2 = nullptr;
    // The support database's file name, set by OpenSupDB.
    QString SupFile;
    // Waits between attempts to open a support database another process holds, in ms.
    std::vector<int> LockedRetryWaitsMs{500, 1000, 2000, 4000};

    // The support database.
    // Opens the support database beside the working case table, creating what is missing. A
    // file that cannot be opened is never thrown away unread: a locked one is waited for, an
    // enciphered one asks for its password, a damaged one is copied aside and repaired, and
    // only when repair fails is a new one created (the user is told); any other error leaves the
    // file alone and tells the user. False when no support database is open afterwards.
    bool OpenSupDB();
    // Opens an existing support database, or creates a new one with its five tables.
    bool CreateSupDB();
    void CloseSUP();
    // Deletes and recreates OUTPUT of the database with its two initial pages.
    void CreateOutTable(SupportDatabase& db);
    void CreateMMTable();
    void CreateLogTable();
    void CreateLinkTable();
    void CreateMiscTable();

    // Bulk passes.
    void Table1DisableControls();
    void Table1EnableControls();
    void StartFastBrowsing();
    void StopFastBrowsing();
    void Table2DisableControls();
    void Table2EnableControls();

    // A bulk pass over the cases, in the table's order and filter: the controls are detached and
    // fast browsing is on while visit runs on each case made current; afterwards both are undone
    // and the case that was current is current again. visit returns false to stop early.
    // Returns the number of cases visited.
    int WalkCases(const std::function<bool()>& visit);

    // Case-table services.
    int Table1FilteredRecordCount();
    void ClearRecord();
    void Table1ADSCloseAllIndexes();
    // Adds a field to the case table or replaces one: 1 invalid name, 2 same name as before,
    // -1 overwrite refused (or the restructure failed; the user was told), 0 done. newName is
    // normalised in place.
    int AddOrReplaceVariable(const QString& oldName, QString& newName, const QString& definition);
    // Restructures the case table in one swap of its files (TAdsTable::Restructure, whose
    // beforeSwap may still write into the new files) and opens it again with its structure and
    // value labels, also when the restructure throws; what it throws is passed on, the table
    // then being as it was.
    void RestructureCaseTable(const QString& addList, const QString& dropList, const QString& changeList,
                              const std::function<void(int)>& progress, const std::function<void()>& beforeSwap);
    // Opens the case table again once its files were replaced from outside the table.
    void ReopenCaseTable() { ReopenAfterRestructure(); }
    QString GetDBFNumericFields(const QString& fileName);
    // Deletes the image document of a reference ("IMG=" and the key, or the key alone).
    void DeleteMMFile(const QString& reference);
    // Attaches or removes the before-post handler (which gives new cases their key).
    void AttachBeforePost(TDataSet& table, bool attach);

    // Command log, links and miscellaneous data.
    void KeepLog(const QString& command, const QString& optionText, const QString& details, int category);
    void AppendLink(const QString& caseKey, const QString& linkKey, const QString& linkText);
    void RemoveLink(const QString& linkKey);
    QString GetLink(const QString& linkKey);
    void ModifyLink(const QString& linkKey, const QString& linkText);
    void RetrieveCaseLinks(QStringList& list, bool force);
    void FastRetrieveCaseLinks(QStringList& list);
    int RecoverMissingLinks();
    void StoreMiscData(int type, const QString& text);
    QString GetMiscData(int type);
    // The text of the first record of that type; nothing when there is no such record.
    std::optional<QString> FindMiscData(int type);
    void ClearWordIndex();

    // Report pages: each appends one row to OUTPUT (see the page writers' table in DataMReport.cpp).
    // Page types: 0, 5, 6, 7 rich text; 1 grid; 2 chart; 3 bitmap; 8 timeline; 12 diagram;
    // 13 word cloud. The contents come in their stored form. Errors of the engine reach the
    // caller; the marker file is written in any case.
    void AppendRTF(const QString& title, const QString& description, int pageType, const QByteArray& rtf);
    void AppendGrid(const QString& title, const QString& description, const QByteArray& gridStream);
    void AppendChart(const QString& title, const QString& description, const QByteArray& chartStream);
    void AppendBitmap(const QString& title, const QString& description, const QByteArray& bmp);
    void AppendDiagram(const QString& title, const QString& description, const QByteArray& diagramStream);
    void AppendTimeLine(const QString& title, const QString& description, const QString& timeline);
    void AppendWordCloud(const QString& title, const QString& description, const QByteArray& cloudStream);

    // Event handlers.
    void Table1BeforePost(TDataSet* dataSet);
    void Table1AfterPost(TDataSet* dataSet);
    void OutTableAfterPost(TDataSet* dataSet);
    void Table2AfterPost(TDataSet* dataSet);
    void Table1BeforeDelete(TDataSet* dataSet);
    void Table1BeforeScroll(TDataSet* dataSet);
    void Table1AfterScroll(TDataSet* dataSet);

    // The module as the variable routines' host of the case table (install it with
    // InstallCaseTableHost).
    CaseTableHost& AsCaseTableHost();

    // DataModuleLink.
    bool openCaseTable() override;
    void closeCaseTable() override;
    bool openSupDb() override { return OpenSupDB(); }
    void closeSup() override { CloseSUP(); }
    void clearWordIndex() override { ClearWordIndex(); }
    bool repairSup(QString& report) override;
    bool compactSup() override;
    TDataSet* imageTable() override { return MMTable; }
    QString getMiscData(int type) override;
    void storeMiscData(int type, const QString& text) override { StoreMiscData(type, text); }
    void keepLog(const QString& code, const QString& options, const QString& details, int category) override {
        KeepLog(code, options, details, category);
    }

    // The number of command-log entries since the last "OP", that entry included.
    int SessionEntryCount = 0;
    // The link text ModifyLink wrote last.
    QString LastStamp;
    // False once the stored word index was cleared.
    bool WordIndexExists = true;
    // Set by a pass over the cases that reads each case itself: scrolling the case table then
    // does not reload the current case.
    bool SuppressReloadByPass = false;

private:
    DataModuleWindow& window();
    struct PageWriter;
    void AppendPage(const PageWriter& how, QString title, QString description, int pageType, const QByteArray& content);
    // One attempt at opening the existing file and its tables, creating missing tables.
    Sup::OpenResult TryToOpen(const QString& password);
    TDataSet* OpenSupTable(SupportDatabase& db, const QString& name);
    void CreateSupTable(const QString& name, TDataSet*& slot);
    void ForgetSupTables();
    bool RecoverDamaged();
    void ReopenAfterRestructure();
    QString CurrentCaseKey();
    void SetSupModified();

    class Host;
    std::unique_ptr<Host> FHost;
    DataModuleWindow* FWindow = nullptr;
    bool FFastBrowsingStarted = false;
};
