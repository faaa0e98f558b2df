/*
 * Runs the open project's case table and the support database stored beside it under the same base
 * name. Both paths come from KMisc::DbfFile, so it must be set before openCaseTable or OpenSupDB
 * runs. OpenSupDB goes through TryToOpen and ends in CreateSupDB for an absent file or
 * RecoverDamaged for a broken one. Handlers installed by the constructor save the memo, fill
 * record ids, remove image records and mark the project modified as tables post, scroll, delete
 * and close. The global FastBrowsing flag quiets most of them during bulk passes, and the user
 * interface is reached through window(), which also works with none set.
 */
#include "core/DataM.h"

#include "core/CaseTableHost.h"
#include "core/DataModuleWindow.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/SupportDatabase.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <exception>
#include <stdexcept>
#include <vector>

DataModuleWindow::~DataModuleWindow() = default;

namespace DataM {

// While true, scrolling Table1 neither refreshes the grid nor reads the record into the window,
// and a post neither saves the memo nor enables the save command.
bool FastBrowsing = false;
// Narrower than FastBrowsing: it stops the reading of the record after a scroll, but the grid is
// still refreshed.
bool SuppressReloadByImport = false;
std::array<bool, 9> LogString{true, true, true, true, true, true, true, true, true};
int ActionsSinceBackup = 0;
int SessionNo = 0;
std::unique_ptr<QStringList> AllProjectLinks;

void FreeAllProjectLinks() {
    AllProjectLinks.reset();
}

// Puts the module's globals back to their start values, including the two Quote flags that are
// defined elsewhere. A global added to this namespace has to be added here too, or its value
// survives the reset.
void ResetDataM() {
    FastBrowsing = false;
    SuppressReloadByImport = false;
    LogString.fill(true);
    ActionsSinceBackup = 0;
    SessionNo = 0;
    AllProjectLinks.reset();
    QuoteNoFilterPrefix = false;
    QuoteNoFlash = false;
}

// Turns the user's short date format into the ten-character form given to the table layer and
// returns its separator through dateSeparator. Order comes from where the first Y, M and D stand:
// "M/d/yyyy" has M at 1, D at 3 and Y at 5, which gives "MM/DD/YYYY", while "dd.MM.yyyy" gives
// "DD.MM.YYYY".
QString SDFToAdvDateFormat(const QString& shortDateFormat, QChar& dateSeparator) {
    const QString upper = shortDateFormat.toUpper();
    const qsizetype y = upper.indexOf(QLatin1Char('Y')) + 1;
    const qsizetype m = upper.indexOf(QLatin1Char('M')) + 1;
    const qsizetype d = upper.indexOf(QLatin1Char('D')) + 1;
    // The positions are 1-based and 0 means the letter is absent, so a format with a month but no
    // year letter counts as year first.
    enum { YMD, MDY, DMY } order = y < m ? YMD : (m < d ? MDY : DMY);
    // The separator is always one the format itself uses, whatever the program's separator was,
    // so that dates typed as the user sees them are read back.
    QChar sep = u'/';
    // The first match wins, so a dash takes precedence over a slash and a slash over a dot. A
    // format with none of the three, such as one separated by blanks, ends up with the slash.
    if (shortDateFormat.contains(u'-'))
        sep = u'-';
    else if (shortDateFormat.contains(u'/'))
        sep = u'/';
    else if (shortDateFormat.contains(u'.'))
        sep = u'.';
    dateSeparator = sep;
    const QString s(sep);
    switch (order) {
        case MDY:
            return QStringLiteral("MM") + s + QStringLiteral("DD") + s + QStringLiteral("YYYY");
        case YMD:
            return QStringLiteral("YYYY") + s + QStringLiteral("MM") + s + QStringLiteral("DD");
        case DMY:
            break;
    }
    return QStringLiteral("DD") + s + QStringLiteral("MM") + s + QStringLiteral("YYYY");
}

// Widens a two-digit year: "dd/MM/yy" becomes "dd/MM/yyyy". A format with a lone "y" has no pair
// to widen and comes back unchanged.
QString FourDigitYearFormat(const QString& shortDateFormat) {
    QString format = shortDateFormat;
    // A format that already shows four year digits (in either case) is left alone: widening its
    // "YY" pairs again would show the year twice.
    if (!format.contains(QStringLiteral("yyyy"), Qt::CaseInsensitive))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"), Qt::CaseInsensitive);
    return format;
}

}  // namespace DataM

namespace {

// The field that Table1BeforePost fills with a random key when a record is posted with it blank.
const QString kRecordId = QStringLiteral("R3C_N0");

// One shared window of the base class, used while no real one is set, so that callers of window()
// need no null test.
DataModuleWindow& headlessWindow() {
    static DataModuleWindow none;
    return none;
}

// The report tree the report viewer shows, stored in the first page of OUTPUT: UTF-8 text, a
// first line "KVTREE 1", then one line per item in tree order: level (0 for a root), tab,
// image index, tab, tag, tab, text (tabs and line breaks in the text become blanks).
struct TreeItem {
    int level;
    int imageIndex;
    qint64 tag;
    QString text;
};

// A root at level 0 with image 10, tag 0 and text "Project Demo" becomes the line "0, 10, 0,
// Project Demo" with tabs in place of the commas. Blanks replace tabs and line breaks because
// those separate the columns and the items.
QByteArray EncodeTree(const std::vector<TreeItem>& items) {
    QString out = QStringLiteral("KVTREE 1\n");
    for (const TreeItem& item : items) {
        QString text = item.text;
        text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        // The text is filled in last on purpose: a "%1" inside a project name would otherwise be
        // taken for a placeholder by the next arg call.
        out += QStringLiteral("%1\t%2\t%3\t%4\n").arg(item.level).arg(item.imageIndex).arg(item.tag).arg(text);
    }
    return out.toUtf8();
}

}  // namespace

// The variable routines' view of the module.
class TDM::Host final : public CaseTableHost {
public:
    // Keeps a reference to the module that owns it through FHost, so whoever holds the host must
    // let go of it before the module is destroyed.
    explicit Host(TDM& dm) : dm_(dm) {}
    // The address is returned whether the table is open or closed, so a caller has to ask the
    // table itself before reading from it.
    TAdsTable* Table1() override { return &dm_.Table1; }
    void Table1DisableControls() override { dm_.Table1DisableControls(); }
    void Table1EnableControls() override { dm_.Table1EnableControls(); }
    // Sets the flag alone. StartFastBrowsing also saves the memo first and tells the window that a
    // pass begins.
    void SetFastBrowsing(bool on) override { DataM::FastBrowsing = on; }
    void SetDocumentViewSilent(bool on) override { dm_.window().setDocumentViewSilent(on); }
    void StoreMiscData(int type, const QString& text) override { dm_.StoreMiscData(type, text); }
    TDataSet* ImageTable() override { return dm_.MMTable; }

private:
    TDM& dm_;
};

// Host stores the reference without using it, so it can be built here before the tables are set
// up. The handlers below capture this, which is why the destructor takes them off again.
TDM::TDM(SupportDatabase& db, SupportDatabase* db2) : DB1(db), DB2(db2), FHost(std::make_unique<Host>(*this)) {
    Table1.SetName(QStringLiteral("Table1"));
    Table2.SetName(QStringLiteral("Table2"));
    OldFormatTable.SetName(QStringLiteral("OldFormatTable"));
    Table4.SetName(QStringLiteral("Table4"));
    DataSource1.SetDataSet(&Table1);
    DataSource2.SetDataSet(&Table2);

    auto beforePost = [this](TDataSet* ds) { Table1BeforePost(ds); };
    auto afterPost = [this](TDataSet* ds) { Table1AfterPost(ds); };
    auto beforeDelete = [this](TDataSet* ds) { Table1BeforeDelete(ds); };
    auto beforeScroll = [this](TDataSet* ds) { Table1BeforeScroll(ds); };
    auto afterScroll = [this](TDataSet* ds) { Table1AfterScroll(ds); };
    // Table2 shares the handler that fills in missing record ids, but not those for deleting and
    // scrolling, which act on the window's current case and on image records.
    for (TAdsTable* t : {&Table1, &Table2, &OldFormatTable}) t->BeforePost = beforePost;
    for (TAdsTable* t : {&Table1, &OldFormatTable}) {
        t->AfterPost = afterPost;
        t->BeforeDelete = beforeDelete;
        t->AfterScroll = afterScroll;
    }
    Table1.BeforeScroll = beforeScroll;
    // Closing leaves the current record just as scrolling does, so the memo has to be saved at
    // that point too.
    Table1.BeforeClose = beforeScroll;
    Table2.AfterPost = [this](TDataSet* ds) { Table2AfterPost(ds); };
}

// With the handlers gone, closing the tables here no longer saves a modified memo. That happens in
// closeCaseTable, whose Close still runs the BeforeClose handler.
TDM::~TDM() {
    // The tables' handlers reach the window and the support database: drop them first.
    for (TAdsTable* t : {&Table1, &Table2, &OldFormatTable, &Table4}) {
        t->BeforePost = nullptr;
        t->AfterPost = nullptr;
        t->BeforeDelete = nullptr;
        t->BeforeScroll = nullptr;
        t->AfterScroll = nullptr;
        t->BeforeClose = nullptr;
    }
    try {
        Table1.Close();
        Table2.Close();
        OldFormatTable.Close();
        Table4.Close();
    } catch (...) {
        // A destructor: the tables are released whatever their files say.
    }
    // This drops pointers and closes nothing: DB1 is only referenced by the module, and closing it
    // is the job of CloseSUP.
    ForgetSupTables();
    SupFile.clear();
}

CaseTableHost& TDM::AsCaseTableHost() {
    return *FHost;
}

void TDM::SetWindow(DataModuleWindow* window) {
    FWindow = window;
}

// Every use of the window goes through here, so it can be set, replaced or set to null at run time
// without touching the handlers.
DataModuleWindow& TDM::window() {
    return FWindow ? *FWindow : headlessWindow();
}

void TDM::DataModuleCreate(const kv::rt::TFormatSettings& userSettings) {
    AdsSetExact(true);
    FormatSettings = userSettings;
    try {
        QChar separator = userSettings.DateSeparator;
        AdsSetDateFormat(DataM::SDFToAdvDateFormat(userSettings.ShortDateFormat, separator).left(15));
        // Reached only when the table layer took the format. After an exception the user's own
        // separator stays in FormatSettings.
        FormatSettings.DateSeparator = separator;
    } catch (const std::exception&) {
        // A date format the table layer cannot take leaves its own default; the program's format is still kept.
    }
    FormatSettings.ShortDateFormat = DataM::FourDigitYearFormat(userSettings.ShortDateFormat);
}

// --- Support database ------------------------------------------------------------------------

void TDM::ForgetSupTables() {
    // Clears the pointers without touching the tables, so it can be called after the database is
    // closed, when the tables may be gone.
    OutTable = MMTable = LogTable = LinkTable = MiscTable = nullptr;
    DataSourceMM.SetDataSet(nullptr);
}

// Closing first makes the table start afresh even if it was still active. A failure is thrown to
// the caller, and TryToOpen reports it as a damaged file.
TDataSet* TDM::OpenSupTable(SupportDatabase& db, const QString& name) {
    TDataSet* t = db.table(name);
    t->Close();
    t->Open();
    return t;
}

// Creates a support table and stores it in the caller's pointer. If creation fails the pointer
// keeps its old value, null after ForgetSupTables; if only the opening fails it points to a closed
// table. TryToOpen relies on this difference in its null test.
void TDM::CreateSupTable(const QString& name, TDataSet*& slot) {
    try {
        DB1.createTable(Sup::SchemaOf(name));
        slot = DB1.table(name);
        slot->AfterPost = [this](TDataSet* ds) { OutTableAfterPost(ds); };
        slot->Open();
    } catch (const std::exception&) {
        // A table that could not be made leaves the others usable; its writers find it closed.
    }
}

void TDM::CreateMMTable() {
    CreateSupTable(Sup::kMM, MMTable);
    DataSourceMM.SetDataSet(MMTable);
}

void TDM::CreateLogTable() {
    CreateSupTable(Sup::kLog, LogTable);
}

void TDM::CreateLinkTable() {
    CreateSupTable(Sup::kLink, LinkTable);
}

void TDM::CreateMiscTable() {
    CreateSupTable(Sup::kMisc, MiscTable);
}

// Builds a new OUTPUT table, discarding an existing one, and fills it with two pages: the project
// page, which holds the report tree, and a sample note. Failures are thrown. CreateSupDB tolerates
// them, while TryToOpen treats them as damage.
void TDM::CreateOutTable(SupportDatabase& db) {
    TDataSet* out = nullptr;
    if (db.tableExists(Sup::kOutput)) {
        db.table(Sup::kOutput)->Close();
        db.deleteTable(Sup::kOutput);
    }
    db.createTable(Sup::SchemaOf(Sup::kOutput));
    out = db.table(Sup::kOutput);
    // For another database the table is filled all the same, but this module's pointer and its
    // project-modified handler stay out of it.
    if (&db == &DB1) {
        OutTable = out;
        out->AfterPost = [this](TDataSet* ds) { OutTableAfterPost(ds); };
    }
    out->Open();

    const QString user = window().currentUser();
    const QString project = QFileInfo(KMisc::DbfFile).completeBaseName();
    auto appendPage = [&](const QString& title) {
        out->Append();
        out->FieldByName(QStringLiteral("PageDate"))->SetAsDateTime(QDateTime::currentDateTime());
        out->FieldByName(QStringLiteral("PageInfo"))->SetAsString(QStringLiteral("Q\t") + user + u'\t' + title);
        out->FieldByName(QStringLiteral("PageType"))->SetAsInteger(10);
        out->FieldByName(QStringLiteral("PageComment"))->SetAsString(QString());
        out->Post();
        // The id is read after the post, when the record has been stored, because the tree refers
        // to the note by it.
        return out->FieldByName(QStringLiteral("PageId"))->AsInteger();
    };
    // The project page must be appended first: the tree is written to whatever page First reaches
    // below.
    appendPage(project);
    const int notesId = appendPage(QStringLiteral("Sample note"));

    const std::vector<TreeItem> tree{{0, 10, 0, QStringLiteral("Project ") + project},
                                     {1, 0, notesId, QStringLiteral("Notes")}};
    out->First();
    out->Edit();
    static_cast<TBlobField*>(out->FieldByName(QStringLiteral("PageContent")))->SetAsBytes(EncodeTree(tree));
    out->Post();
}

// Opens the file and all five support tables, creating those that are absent. A result other than
// Ok from the database itself is passed on unchanged; an exception from the tables after that
// closes the database again and counts as Damaged.
Sup::OpenResult TDM::TryToOpen(const QString& password) {
    const Sup::OpenResult opened = DB1.openDatabase(SupFile, password);
    if (opened != Sup::OpenResult::Ok) return opened;
    try {
        // A file without MM gains it like the other tables: its image documents are lost
        // already, and the rest of the file is worth keeping.
        if (DB1.tableExists(Sup::kMM))
            MMTable = OpenSupTable(DB1, Sup::kMM);
        else
            CreateMMTable();
        DataSourceMM.SetDataSet(MMTable);
        if (DB1.tableExists(Sup::kOutput))
            OutTable = OpenSupTable(DB1, Sup::kOutput);
        else
            CreateOutTable(DB1);
        struct Rest {
            const QString& name;
            TDataSet*& slot;
        };
        // Each entry is copied, but it holds references, so assigning r.slot sets the module's own
        // pointer.
        for (Rest r : {Rest{Sup::kLog, LogTable}, Rest{Sup::kLink, LinkTable}, Rest{Sup::kMisc, MiscTable}}) {
            if (DB1.tableExists(r.name))
                r.slot = OpenSupTable(DB1, r.name);
            else
                CreateSupTable(r.name, r.slot);
        }
        // Covers the tables that already existed as well as the new ones, so a post to one of the
        // five marks the project as modified.
        for (TDataSet* t : {OutTable, MMTable, LogTable, LinkTable, MiscTable})
            if (t) t->AfterPost = [this](TDataSet* ds) { OutTableAfterPost(ds); };
        // CreateSupTable swallows its errors, so a table that could not be created shows up here
        // as a null pointer.
        if (!MMTable || !OutTable || !LogTable || !LinkTable || !MiscTable) throw std::runtime_error("table missing");
        return Sup::OpenResult::Ok;
    } catch (const std::exception&) {
        // The database must let go of the file, since RecoverDamaged goes on to copy, repair or
        // delete it.
        try {
            DB1.closeDatabase();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
        ForgetSupTables();
        return Sup::OpenResult::Damaged;
    }
}

// An existing file is opened with an empty password and is not overwritten. The result for a new
// file tells whether the database is connected, not whether every table could be made.
bool TDM::CreateSupDB() {
    if (QFile::exists(SupFile)) return TryToOpen(QString()) == Sup::OpenResult::Ok;
    try {
        DB1.createDatabase(SupFile);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QStringLiteral("The support database %1 could not be created: %2")
                                 .arg(QFileInfo(SupFile).fileName(), QString::fromUtf8(e.what())));
        return false;
    }
    try {
        CreateOutTable(DB1);
    } catch (const std::exception&) {
        // An output table that cannot be made leaves the support database usable; its writers find it closed.
    }
    CreateLogTable();
    CreateMMTable();
    CreateMiscTable();
    CreateLinkTable();
    return DB1.connected();
}

// Works in a fixed order: copy the file aside, repair it, open it, and only if that fails delete
// it and start an empty one. Without a copy nothing is changed, so the user's data is still there
// in some form whichever way it ends.
bool TDM::RecoverDamaged() {
    const QString name = QFileInfo(SupFile).fileName();
    // The damaged file is kept before anything touches it. The support database of an opened
    // package lives in the private working folder, which closing the project empties: its copy
    // goes beside the package, where the user finds it; beside the file itself otherwise.
    QStringList stems;
    const QFileInfo project(KMisc::ProjectFile);
    const QString supFolder = QFileInfo(SupFile).absolutePath();
    if (!KMisc::TempPath.isEmpty() && !KMisc::ProjectFile.isEmpty() &&
        supFolder == QDir(KMisc::TempPath).absolutePath() &&
        project.absolutePath() != supFolder)
        stems << project.absolutePath() + u'/' + project.completeBaseName() + QStringLiteral(".SUP");
    // The file's own folder comes last, as the fallback when the copy beside the package cannot be
    // written.
    stems << SupFile;
    QString copy;
    for (const QString& stem : stems) {
        copy = stem + QStringLiteral(".damaged");
        // Finds a free name, so earlier copies survive: Demo.SUP.damaged, then Demo.SUP.damaged2,
        // then Demo.SUP.damaged3.
        for (int n = 2; QFile::exists(copy); ++n) copy = stem + QStringLiteral(".damaged%1").arg(n);
        if (QFile::copy(SupFile, copy)) break;
        copy.clear();
    }
    const QString shownCopy = QFileInfo(copy).absolutePath() == supFolder ? QFileInfo(copy).fileName()
                                                                          : QDir::toNativeSeparators(copy);
    if (copy.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("The support database %1 is damaged and could not be copied aside; "
                                            "it was left as it is and not opened.")
                                 .arg(name));
        return false;
    }
    QString report;
    bool repaired = false;
    try {
        repaired = DB1.repairDatabase(SupFile, report);
    } catch (const std::exception& e) {
        report = QString::fromUtf8(e.what());
    }
    // A repair counts only if the file then opens with all its tables; otherwise it is replaced
    // like one that could not be repaired.
    if (repaired && TryToOpen(QString()) == Sup::OpenResult::Ok) {
        KMisc::hvShowMessage(QStringLiteral("The support database %1 was damaged and has been repaired. "
                                            "A copy of the damaged file was kept as %2.")
                                 .arg(name, shownCopy));
        return true;
    }
    KMisc::hvShowMessage(QStringLiteral("The support database %1 is damaged and could not be repaired (%2). "
                                        "A copy was kept as %3; a new, empty support database replaces it: "
                                        "report pages, image documents, links and the command log start afresh.")
                             .arg(name, report.isEmpty() ? QStringLiteral("Unknown error") : report,
                                  shownCopy));
    KMisc::RobustDeleteFile(SupFile);
    // If the file could not be deleted, CreateSupDB would find it and open the damaged one again,
    // so recovery ends here.
    if (QFile::exists(SupFile)) return false;
    return CreateSupDB();
}

// Returns false with an empty report when no support file is set or it does not exist, so text
// from an earlier repair is not shown again.
bool TDM::repairSup(QString& report) {
    report.clear();
    return !SupFile.isEmpty() && QFile::exists(SupFile) && DB1.repairDatabase(SupFile, report);
}

bool TDM::compactSup() {
    return !SupFile.isEmpty() && QFile::exists(SupFile) && DB1.compactDatabase(SupFile);
}

bool TDM::OpenSupDB() {
    try {
        DB1.closeDatabase();
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    ForgetSupTables();
    // For a case table Demo.dbf this gives Demo.SUP in the same folder. Only the last extension is
    // replaced, so Demo.v2.dbf gives Demo.v2.SUP.
    SupFile = QFileInfo(KMisc::DbfFile).path() + u'/' + QFileInfo(KMisc::DbfFile).completeBaseName() +
              QStringLiteral(".SUP");
    if (!QFile::exists(SupFile)) return CreateSupDB();

    QString password;
    Sup::OpenResult result = TryToOpen(password);
    // Another program may hold the file briefly. With three waits in the list there are up to four
    // attempts, and this thread is blocked during the waits.
    for (size_t wait = 0; result == Sup::OpenResult::Locked && wait < LockedRetryWaitsMs.size(); ++wait) {
        QThread::msleep(static_cast<unsigned long>(LockedRetryWaitsMs[wait]));
        result = TryToOpen(password);
    }
    // Asks again until the password fits, another outcome appears or the user gives up. Giving up
    // leaves the result at WrongPassword, which the switch reports.
    while (result == Sup::OpenResult::WrongPassword) {
        if (!DB1.askPassword(SupFile, password)) break;
        result = TryToOpen(password);
    }
    switch (result) {
        case Sup::OpenResult::Ok:
            return true;
        case Sup::OpenResult::Locked:
            KMisc::hvShowMessage(QStringLiteral("The support database %1 is in use by another program. "
                                                "Close it there and open the project again.")
                                     .arg(QFileInfo(SupFile).fileName()));
            return false;
        case Sup::OpenResult::WrongPassword:
            KMisc::hvShowMessage(QStringLiteral("The support database %1 was not opened: no valid password was given.")
                                     .arg(QFileInfo(SupFile).fileName()));
            return false;
        case Sup::OpenResult::Failed: {
            const QString reason = DB1.openError();
            KMisc::hvShowMessage(QStringLiteral("The support database %1 could not be opened%2.")
                                     .arg(QFileInfo(SupFile).fileName(),
                                          reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
            return false;
        }
        case Sup::OpenResult::Damaged:
            break;
    }
    return RecoverDamaged();
}

void TDM::CloseSUP() {
    const QString stopList = window().customStopList();
    // Must come before the tables are closed, because StoreMiscData writes nothing while the store
    // is closed.
    if (!stopList.isEmpty()) StoreMiscData(12, stopList);
    for (TDataSet* t : {OutTable, LogTable, LinkTable, MMTable, MiscTable})
        if (t) t->Close();
    ForgetSupTables();
    DB1.closeDatabase();
}

// --- Case table ------------------------------------------------------------------------------

bool TDM::openCaseTable() {
    try {
        // Closes the previous table while its names are still set, which also saves a modified
        // memo through BeforeClose.
        Table1.Close();
        const QFileInfo file(KMisc::DbfFile);
        Table1.DatabaseName = file.absolutePath() + QLatin1Char('/');
        Table1.TableName = file.fileName();
        Table1.Open();
        return true;
    } catch (const std::exception& error) {
        KMisc::hvShowMessage(QString::fromUtf8(error.what()));
        return false;
    }
}

void TDM::closeCaseTable() {
    Table1.Close();
}

// The non-throwing form of GetMiscData. An empty result can mean a failed read as well as an empty
// entry.
QString TDM::getMiscData(int type) {
    try {
        return GetMiscData(type);
    } catch (const std::exception&) {
        return QString();
    }
}

void TDM::Table1DisableControls() {
    // The edit and post exist to run Table1BeforePost, which writes the memo into the record. It
    // does so only while FastBrowsing is off, so controls have to be disabled before a fast pass
    // starts.
    if (Table1.Active() && window().documentModified()) {
        Table1.Edit();
        Table1.Post();
    }
    // Keeps repeated calls from raising the table's disable count further.
    if (!Table1.ControlsDisabled()) Table1.DisableControls();
    DataSource1.SetEnabled(false);
    DataSource1.SetDataSet(nullptr);
}

// Brings the disable count down to zero however high it is. An inner pair inside an outer one
// would therefore switch the controls on too early.
void TDM::Table1EnableControls() {
    while (Table1.ControlsDisabled()) Table1.EnableControls();
    DataSource1.SetDataSet(&Table1);
    DataSource1.SetEnabled(true);
    window().forceBookmarkRefresh();
}

void TDM::StartFastBrowsing() {
    // The memo is saved while the table is still on the case it belongs to, before the pass moves
    // on.
    window().saveMemoIfModified();
    DataM::FastBrowsing = true;
    // The flag makes the window hear one begin and one end even if calls repeat. It does not count
    // them, so the first StopFastBrowsing ends the mode.
    if (!FFastBrowsingStarted) {
        FFastBrowsingStarted = true;
        window().beginFastBrowsing();
    }
}

void TDM::StopFastBrowsing() {
    DataM::FastBrowsing = false;
    if (FFastBrowsingStarted) {
        FFastBrowsingStarted = false;
        window().endFastBrowsing();
    }
}

// Unlike the Table1 pair, repeated calls add up here: each one raises the disable count and
// Table2EnableControls takes back one, so the calls must balance.
void TDM::Table2DisableControls() {
    DataSource2.SetDataSet(nullptr);
    Table2.DisableControls();
}

void TDM::Table2EnableControls() {
    DataSource2.SetDataSet(&Table2);
    if (Table2.ControlsDisabled()) Table2.EnableControls();
}

// Calls visit on each case in table order until it returns false, then restores the position, also
// after an exception. The return value includes the visit that stopped the pass: stopping at the
// third of ten cases gives 3.
int TDM::WalkCases(const std::function<bool()>& visit) {
    if (!Table1.Active()) return 0;
    // Both ends at once means no records, so there is no record number to go back to and 0 marks
    // that.
    const quint32 current = Table1.Eof() && Table1.Bof() ? 0 : Table1.AdsGetRecordNum();
    Table1DisableControls();
    StartFastBrowsing();
    int visited = 0;
    auto restore = [&] {
        // Fast browsing ends and the controls return before the jump back, so the scroll it causes
        // refreshes the grid and reads the original case into the window. Jumping first would
        // leave the views stale.
        StopFastBrowsing();
        Table1EnableControls();
        if (current != 0) Table1.AdsGotoRecord(current);
    };
    try {
        for (Table1.First(); !Table1.Eof(); Table1.Next()) {
            ++visited;
            if (!visit()) break;
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return visited;
}

// Gives at least 1, even for a closed or empty table, so the result can be used as a divisor. It
// cannot tell an empty table from one with a single case.
int TDM::Table1FilteredRecordCount() {
    if (!Table1.Active()) return 1;
    const quint32 count = Table1.AdsGetRecordCount(Table1.Filtered());
    return count == 0 ? 1 : static_cast<int>(count);
}

// Empties the fields of the current record and does nothing else: starting the edit and posting it
// are left to the caller.
void TDM::ClearRecord() {
    for (int i = 0; i < Table1.FieldCount(); ++i) {
        try {
            Table1.Fields()[i]->Clear();
        } catch (const std::exception&) {
            // A field that cannot be cleared keeps its value; the others are still cleared.
        }
    }
}

void TDM::Table1ADSCloseAllIndexes() {
    // Pending memo text is posted while the indexes are still open, so that they take in the
    // change.
    if (Table1.Active() && window().documentModified()) {
        Table1.Edit();
        Table1.Post();
    }
    Table1.AdsCloseAllIndexes();
}

void TDM::ReopenAfterRestructure() {
    Table1.Open();
    // A window that reloads the file does the reading itself. When it returns false, the variable
    // structure and then the value labels are read here, so that both match the new fields.
    if (!window().reopenDataFile()) {
        KMisc::ReadStructure(Table1);
        KMisc::ReadValueLabels();
    }
}

// Returns 0 when the variable was added or replaced, 1 for an invalid name, 2 when both names are
// equal and -1 when the user declined or the restructuring failed. oldName is only compared; that
// variable is not dropped here.
int TDM::AddOrReplaceVariable(const QString& oldName, QString& newName, const QString& definition) {
    if (!KMisc::ValidVarName(newName)) {
        KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
        return 1;
    }
    if (oldName == newName) return 2;
    const bool exists = Table1.FindField(newName) != nullptr;
    if (exists && !KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + newName)) return -1;
    Table1.Close();
    KMisc::SetGaugeDlg(QStringLiteral("Restructuring"), 0, false);
    int result = 0;
    try {
        // An existing AGE goes into the drop list and "AGE," plus the definition into the add
        // list, so it is replaced in one step. For a new name the drop list is empty.
        Table1.Restructure(newName + u',' + definition, exists ? newName : QString(), QString());
    } catch (const std::exception& e) {
        KMisc::SetGaugeDlg(QString(), 0, false);
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        result = -1;
    }
    // Runs after a failure too, since the table was closed above and the rest of the program
    // expects it open.
    ReopenAfterRestructure();
    KMisc::SetGaugeDlg(QString(), 0, false);
    return result;
}

void TDM::RestructureCaseTable(const QString& addList, const QString& dropList, const QString& changeList,
                               const std::function<void(int)>& progress, const std::function<void()>& beforeSwap) {
    Table1.Close();
    try {
        Table1.Restructure(addList, dropList, changeList, progress, beforeSwap);
    } catch (...) {
        // The table is open again by the time the caller sees the exception.
        ReopenAfterRestructure();
        throw;
    }
    ReopenAfterRestructure();
}

// Lists a file's numeric fields in upper case, one per line, for example "AGE" and "INCOME" on two
// lines. It reads through Table4, so the open case table keeps its position. The result is empty
// for a missing file or one without such fields.
QString TDM::GetDBFNumericFields(const QString& fileName) {
    if (!QFile::exists(fileName)) return QString();
    QString names;
    try {
        const QFileInfo file(fileName);
        Table4.Close();
        Table4.DatabaseName = file.absolutePath() + QLatin1Char('/');
        Table4.TableName = file.fileName();
        Table4.ReadOnly = true;
        Table4.Open();
        for (int i = 0; i < Table4.FieldCount(); ++i) {
            switch (Table4.Fields()[i]->DataType()) {
                case ftSmallint:
                case ftInteger:
                case ftWord:
                case ftFloat:
                case ftCurrency:
                    // The line break goes in front of each name; the one that starts the list is
                    // stripped at the end.
                    names += QLatin1Char('\n') + Table4.Fields()[i]->FieldName().toUpper();
                    break;
                default:
                    break;
            }
        }
    } catch (const std::exception&) {
        // A table that cannot be read offers the numeric fields found so far.
    }
    try {
        Table4.Close();
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    qsizetype start = 0;
    while (start < names.size() && (names[start] == u'\n' || names[start] == u'\r' || names[start] == u' ')) ++start;
    return names.mid(start);
}

// The handler captures this module, so it has to be detached before the module goes if the table
// lives longer.
void TDM::AttachBeforePost(TDataSet& table, bool attach) {
    if (attach)
        table.BeforePost = [this](TDataSet* ds) { Table1BeforePost(ds); };
    else
        table.BeforePost = nullptr;
}

// --- Case-table events -----------------------------------------------------------------------

void TDM::Table1BeforePost(TDataSet* dataSet) {
    try {
        // During a fast pass the window does not follow the table, so its memo may belong to
        // another case and must not be written into this one.
        if (!DataM::FastBrowsing) window().theMemoSaveData();
        // An id that is already there is kept, so a record stays recognisable through later posts.
        // Tables without the field are left alone.
        if (TField* id = dataSet->FindField(kRecordId); id && id->AsString().trimmed().isEmpty())
            id->SetAsString(KMisc::RandomKey());
    } catch (const std::exception&) {
        // The record is posted as it stands: a memo that cannot be saved now is saved with the next post.
    }
}

// The table that posted does not matter: the support tables come through here as well, by way of
// OutTableAfterPost.
void TDM::Table1AfterPost(TDataSet*) {
    KMisc::ProjectModified = true;
    if (!DataM::FastBrowsing) window().enableSaveCommand();
}

void TDM::OutTableAfterPost(TDataSet* dataSet) {
    Table1AfterPost(dataSet);
}

// Table2 may have the case table's own file open. Only then does its post change the project, so
// the absolute paths are compared.
void TDM::Table2AfterPost(TDataSet*) {
    if (!Table2.TableName.isEmpty() && !Table1.TableName.isEmpty() &&
        QFileInfo(Table2.FileName()).absoluteFilePath() == QFileInfo(Table1.FileName()).absoluteFilePath())
        KMisc::ProjectModified = true;
}

// Accepts "IMG=42" as well as plain "42" and deletes the picture record with that key. A reference
// that is not a number is ignored.
void TDM::DeleteMMFile(const QString& reference) {
    QString key = reference.trimmed();
    if (key.startsWith(QStringLiteral("IMG="))) key = key.mid(4);
    bool ok = false;
    const qint64 number = key.trimmed().toLongLong(&ok);
    if (!ok || !MMTable) return;
    try {
        if (!MMTable->Active()) MMTable->Open();
        if (MMTable->Locate(QStringLiteral("MMRandomKey"), number, {})) MMTable->Delete();
    } catch (const std::exception&) {
        // An image record that cannot be removed stays behind, unreferenced and harmless.
    }
}

// Removes the pictures a case refers to, while its fields can still be read. Only blob and memo
// fields that are image variables count, and the first token of their text is the reference.
void TDM::Table1BeforeDelete(TDataSet* dataSet) {
    auto* table = dynamic_cast<TAdsTable*>(dataSet);
    if (!table) return;
    for (int i = 0; i < table->FieldCount(); ++i) {
        // The try is inside the loop so that one failing field does not keep the pictures of the
        // others from being removed.
        try {
            TField* field = table->Fields()[i];
            if (field->DataType() != ftBlob && field->DataType() != ftMemo && field->DataType() != ftWideMemo)
                continue;
            if (!fastdb::IsImageVar(*table, field->FieldName())) continue;
            DeleteMMFile(KMisc::GetToken(field->AsString(), 1));
        } catch (const std::exception&) {
            // An image record that cannot be found or removed stays behind, harmless; the case is still deleted.
        }
    }
}

void TDM::Table1BeforeScroll(TDataSet*) {
    // Runs before the move, while the table is still on the case whose memo is shown.
    window().saveMemoIfModified();
}

void TDM::Table1AfterScroll(TDataSet*) {
    if (!DataM::FastBrowsing) window().refreshCaseGrid();
    // Reading the record needs all three flags clear, while the grid above depends on FastBrowsing
    // alone. During an import without fast browsing the grid therefore follows the table but the
    // document does not.
    if (!SuppressReloadByPass && !DataM::SuppressReloadByImport && !DataM::FastBrowsing) window().readRecord();
}
