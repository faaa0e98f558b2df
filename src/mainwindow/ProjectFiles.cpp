/*
 * Runs the life of the one open project: a package is unpacked into the temporary folder, its case
 * table and support database are worked on there, and changed members are written back on saving.
 * openTheFile and closeTheFile frame that life, and the save commands all lead to saveKDPFile.
 * State is split between the session (packageFile_, the hold on it, the snapshot and marks that
 * show what changed) and KMisc globals such as DbfFile, whose emptiness means that no project is
 * open. Two orders matter throughout: the session drops its hold before the package is written and
 * takes it again afterwards, and tables are closed before their files are packed.
 */
#include "mainwindow/ProjectFiles.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <exception>
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/DataModuleLink.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/ProjectPackage.h"
#include "core/StopListStore.h"
#include "core/StopWordsFrm.h"
#include "core/UiServices.h"
#include "core/fastdb.h"
#include "mainwindow/MainState.h"
#include "mainwindow/PackageGauge.h"
#include "mainwindow/ProjectConversion.h"
#include "mainwindow/ProjectRepair.h"
#include "mainwindow/SessionOptions.h"
#include "mainwindow/VariableCommands.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FileHandle.h"

namespace MainUnit {

namespace {

const QString kOptions = QStringLiteral("OPTIONS");

// A failed save names its reason: asking to try again, without one, sends the user into a
// second save that fails the same way.
QString SavingFailedText(const QString& file, const QString& reason) {
    return QStringLiteral("File saving failed for ") + file + QLatin1Char('\n') +
           (reason.trimmed().isEmpty() ? QStringLiteral("Please try again!") : reason.trimmed());
}

// Only the last extension is replaced: "a/b.v2.hprj" with ".lpj" gives "a/b.v2.lpj". A bare
// "x.dbf" gives "./x.lpj", as path() returns "." when there is no folder.
QString withExtension(const QString& fileName, const QString& extension) {
    const QFileInfo info(fileName);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + extension;
}

// The file of that name in its folder, spelt as it is on disk (working files come in both cases).
QString existingNoCase(const QString& fileName) {
    const QFileInfo info(fileName);
    const QStringList found = KMisc::FindFilesNoCase(info.path(), info.fileName());
    return found.isEmpty() ? QString() : found.first();
}

// The spelling found on disk, or the plain name when there is none, so the result serves both for
// reading a working file and for creating it.
QString workFile(const QString& name) {
    const QString found = existingNoCase(KMisc::TempPath + name);
    return found.isEmpty() ? KMisc::TempPath + name : found;
}

// The lines of one INI section without its header and empty lines; none when it is absent.
QStringList iniSection(const QString& fileName, const QString& header) {
    // Collecting starts after the header, matched without regard to case or outer blanks, and
    // stops at the next line that begins with "[". For "[CODES]", "a", "", "b", "[DATA]" the
    // result is "a", "b".
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, fileName);
    QStringList section;
    bool inside = false;
    for (const QString& line : lines) {
        if (!inside) {
            inside = line.trimmed().compare(header, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) break;
        if (!line.isEmpty()) section << line;
    }
    return section;
}

QByteArray fileBytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies the file to its ".bak" name, leaving an identical copy alone so that it does not count
// as changed.
void backupFile(const QString& fileName) {
    // Sizes are compared first, so contents are read only when the sizes agree. An older backup is
    // overwritten under the spelling it has, which avoids a second one that differs only in case.
    if (!QFileInfo::exists(fileName)) return;
    const QString backup = fileName + QStringLiteral(".bak");
    const QString existing = existingNoCase(backup);
    if (!existing.isEmpty() && QFileInfo(existing).size() == QFileInfo(fileName).size() &&
        fileBytes(existing) == fileBytes(fileName))
        return;
    KMisc::CopyFile2(fileName, existing.isEmpty() ? backup : existing);
}

// An empty path matches nothing, not even another empty one. saveKDPFile relies on that: without a
// current package every target counts as a new one and gets all members.
bool samePath(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    return QFileInfo(a).absoluteFilePath().compare(QFileInfo(b).absoluteFilePath(), Qt::CaseInsensitive) == 0;
}

// The members of a package built from a folder of files by saveNewKDPFile; an ordinary save takes
// its list from ProjectPackage::SaveOrder instead.
const QStringList& newPackageOrder() {
    static const QStringList order = {QStringLiteral("KVDProj.FPT"), QStringLiteral("KVDProj.DBF"), QStringLiteral("KVDProj.SUP"),
                                      QStringLiteral("KVDProj.STR"), QStringLiteral("KVDProj.SET"), QStringLiteral("KVDProj.VLB"),
                                      QStringLiteral("KVDProj.OPT"), QStringLiteral("KVDProj.LPJ"), QStringLiteral("KVDProj.QRY")};
    return order;
}

QString packagePassword(const char* key, const char* value) {
    // Light-edition and early packages were enciphered with fixed passwords only so that other
    // programs would not list them; they protect nothing. They stay settings so they can be read.
    return KMisc::GetProgramOption(kOptions, QString::fromLatin1(key), QString::fromLatin1(value));
}

}  // namespace

QString DefaultUserRights() {
    return QString(20, QLatin1Char('1'));
}

// Padding to 20 characters guarantees that position 17 exists before it is read. A short string
// such as "111" is filled with "1" and gives mode 1; "0" there also gives 1, "2" and "3" give
// themselves, and any other character gives 0. A longer string keeps its length.
std::pair<QString, int> PadUserRights(const QString& rights) {
    QString padded = rights;
    while (padded.size() < 20) padded += QLatin1Char('1');
    int mode = 0;
    switch (padded.at(17).unicode()) {
    case '0':
    case '1': mode = 1; break;
    case '2': mode = 2; break;
    case '3': mode = 3; break;
    default: break;
    }
    return {padded, mode};
}

// A name without ".DBF" comes back unchanged, so openTheFile can call this for packages as well as
// bare tables. An options file that already exists is left as it is; only a missing one is written
// with the starting settings.
QString CreateLPJIfNotExists(const QString& fileName, const QString& descriptionTemplate) {
    if (!fileName.contains(QLatin1String(".DBF"), Qt::CaseInsensitive)) return fileName;
    const QString lpj = withExtension(fileName, QStringLiteral(".lpj"));
    if (!QFileInfo::exists(lpj)) {
        const QString description =
            descriptionTemplate.isEmpty() ? QStringLiteral("Case #{CASENUM}") : descriptionTemplate;
        KMisc::SaveStringsToFile({QStringLiteral("[DATA]"), QStringLiteral("Single=0"), QString(),
                                  QStringLiteral("[OPTIONS]"), QStringLiteral("Description=") + description,
                                  QStringLiteral("Case Panel=33"), QStringLiteral("Variable Panel=33")},
                                 lpj);
    }
    return lpj;
}

// "survey.hprj" gives "survey.ZIP"; with addDate the date follows the name in brackets, its month
// spelt out in the given locale's language.
QString SuggestedBackupName(const QString& projectFile, const QDate& date, bool addDate, const QLocale& locale) {
    QString name = QFileInfo(projectFile).completeBaseName();
    if (addDate) name += QStringLiteral(" (") + locale.toString(date, QStringLiteral("MMMM dd, yyyy")) + QLatin1Char(')');
    return name + QStringLiteral(".ZIP");
}

// Hours are measured in time the project was open, days and weeks on the calendar: 0.25 open days
// are 6 hours, and 2 weeks need 14 days. Whatever the unit, at least 5 actions are required, so an
// untouched project never becomes due. An invalid lastBackup makes msecsTo return 0, which keeps a
// day or week schedule with n above 0 from falling due.
bool ScheduledBackupDue(BackupUnit unit, int n, double daysOpenSinceBackup, const QDateTime& lastBackup,
                        const QDateTime& now, int actionsSinceBackup) {
    const double calendarDays = lastBackup.msecsTo(now) / 86'400'000.0;
    bool due = false;
    switch (unit) {
    case BackupUnit::Hours: due = daysOpenSinceBackup * 24 >= n; break;
    case BackupUnit::Days: due = calendarDays >= n; break;
    case BackupUnit::Weeks: due = calendarDays >= 7.0 * n; break;
    case BackupUnit::None: break;
    }
    return due && actionsSinceBackup > 4;
}

// Puts the single source file into a fresh archive, replacing one of that name. libzip only
// records the entry here; reading and compressing happen in zip_close, which is why the progress
// callback is registered just before it and why most failures surface there.
bool CreateBackup(const QString& source, const QString& archive, int level, const std::function<void(double)>& progress) {
    if (!QFileInfo(source).isFile()) return false;
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) return false;
    const QByteArray name = QFileInfo(source).fileName().toUtf8();
    zip_source_t* data = zip_source_file(zip, QFile::encodeName(source).constData(), 0, -1);
    const zip_int64_t index = data ? zip_file_add(zip, name.constData(), data, ZIP_FL_ENC_UTF_8) : -1;
    // The level is held within 1 to 9, so 0 becomes 1 and 12 becomes 9.
    if (index < 0 ||
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(qBound(1, level, 9))) != 0) {
        // zip_file_add takes over the source when it succeeds, so it is freed here only when the
        // add failed; freeing it after a successful add would release it twice.
        if (data && index < 0) zip_source_free(data);
        zip_discard(zip);
        return false;
    }
    // libzip is given a pointer to the caller's function object, not a copy. That holds because
    // its last use is inside the zip_close below, before this function returns.
    if (progress)
        zip_register_progress_callback_with_state(
            zip, 0.01, [](zip_t*, double done, void* state) { (*static_cast<const std::function<void(double)>*>(state))(done); },
            nullptr, const_cast<std::function<void(double)>*>(&progress));
    // A failed zip_close leaves the archive handle allocated, so it still has to be discarded.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return true;
}

void DeleteBackupFiles() {
    if (KMisc::TempPath.isEmpty()) return;
    static const char* const names[] = {"SBACKUP.ZIP",  "KVBACKUP.DBF", "KVBACKUP.FPT", "KVBACKUP.VLB", "KVBACKUP.STR",
                                        "KVBACKUP.SET", "KVBACKUP.OPT", "KVBACKUP.LPJ", "KVBACKUP.KCB", "KVBACKUP.SUP"};
    for (const char* name : names)
        for (const QString& file : KMisc::FindFilesNoCase(KMisc::TempPath, QString::fromLatin1(name)))
            KMisc::RobustDeleteFile(file);
}

// Unpacks into the second work folder, leaving the open project's files in the first one alone.
// The name decides which password is tried besides none. Only a package error is caught and told;
// other exceptions reach the caller.
bool ExtractKDPTemp(const QString& packageFile, int gaugeIntervalMs) {
    const QString upper = packageFile.toUpper();
    QStringList passwords{QString()};
    if (upper.contains(QLatin1String(".HPRJ")) || upper.contains(QLatin1String(".HPJ")))
        passwords << packagePassword("Package Password", "K7m516");
    else if (upper.contains(QLatin1String(".KDP")) || upper.contains(QLatin1String(".KLT")))
        passwords << packagePassword("Light Package Password", "pQrStU");
    try {
        PackageGauge gauge(QStringLiteral("Opening %1").arg(QFileInfo(packageFile).fileName()), gaugeIntervalMs);
        ProjectPackage::Extract(packageFile, KMisc::TempPath2, passwords, gauge.progress());
    } catch (const KMisc::EZipError& error) {
        KMisc::hvShowMessage(QStringLiteral("The project package could not be read:") + QLatin1Char('\n') +
                             QString::fromStdString(error.what()));
        return false;
    }
    return true;
}

// Removes the listed names in any spelling and nothing else, so other files in the second work
// folder, such as the reader export's, survive.
void DeleteKDPTemp() {
    if (KMisc::TempPath2.isEmpty()) return;
    static const char* const names[] = {"KVDProj.DBF",     "KVDProj.FPT",     "KVDProj.DBF.BAK", "KVDProj.FPT.BAK",
                                        "KVDProj.STR.BAK", "KVDProj.VLB.BAK", "KVDProj.LPJ.BAK", "KVDProj.STR",
                                        "KVDProj.SET",     "KVDproj.VLB",     "KVDProj.OPT",     "KVDProj.LPJ",
                                        "KVDProj.QRY",     "KVDProj.SUP"};
    for (const char* name : names)
        for (const QString& file : KMisc::FindFilesNoCase(KMisc::TempPath2, QString::fromLatin1(name)))
            KMisc::RobustDeleteFile(file);
}

// ---------------------------------------------------------------------------------------------

ProjectSession::ProjectSession(DataModuleLink& dataModule) : dm_(dataModule) {}

ProjectSession::~ProjectSession() = default;

// Turns true as soon as openTheFile has set DbfFile, before the case table is open. That lets
// closeTheFile undo an opening that failed halfway.
bool ProjectSession::isOpen() const {
    return !KMisc::DbfFile.isEmpty();
}

// Two signs count: the flag in memory and a mark in the project's options. The options are read
// only when a project is open, as there are none to ask otherwise.
bool ProjectSession::isModified() const {
    return KMisc::ProjectModified ||
           (isOpen() && KMisc::GetLpjOption(kOptions, QStringLiteral("SUP Modified"), QString()) == QLatin1String("T"));
}

QString ProjectSession::projectFile() const {
    return KMisc::ProjectFile;
}

// No open table, no key field, an unknown key and an error during the search all give false alike.
bool ProjectSession::locateCase(const QString& recordKey) {
    TAdsTable* table = CaseHost().Table1();
    if (!isOpen() || !table || !table->Active() || !table->FindField(QStringLiteral("R3C_N0"))) return false;
    try {
        return table->Locate(QStringLiteral("R3C_N0"), recordKey, {});
    } catch (const std::exception&) {
        return false;
    }
}

// The old handle goes before a new one is taken, so the session never holds two packages. A bare
// table has no packageFile_ and is not held.
void ProjectSession::holdPackage() {
    hold_.reset();
    if (packageFile_.isEmpty()) return;
    // Held with sharing, as other readers may still open it; a request for sole access fails,
    // which is how another instance sees that the project is in use.
    hold_ = kv::rt::TFileHandle::Open(packageFile_, kv::rt::faRead, kv::rt::fsShareReadWrite,
                                      kv::rt::TFileCreation::OpenExisting);
}

void ProjectSession::releasePackage() {
    hold_.reset();
}

// Tests at once, after each wait, and a last time after pending events have been handled. With
// waits of 200 and 500 ms the tests come at 0, 200 and 700 ms and then once more; only after that
// is the user told.
bool ProjectSession::waitWhileInUse(const QString& fileName) {
    if (!KMisc::FileInUse(fileName)) return true;
    for (int wait : inUseWaitsMs) {
        QThread::msleep(static_cast<unsigned long>(qMax(0, wait)));
        if (!KMisc::FileInUse(fileName)) return true;
    }
    Ui().processEvents();
    if (!KMisc::FileInUse(fileName)) return true;
    KMisc::hvShowMessage(QStringLiteral("The project is currently being used by another user or application!"));
    return false;
}

// A member that is missing or cannot be examined gets the default stamp, so a file that appears or
// vanishes after the snapshot differs from its earlier stamp.
ProjectSession::Stamp ProjectSession::stampOf(const QString& member) const {
    const QString file = existingNoCase(KMisc::TempPath + member);
    struct stat st{};
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0) return {};
    // Seconds and nanoseconds join in one number: 5 s and 20 ns give 5,000,000,020. Two writes
    // within the same second can thus still be told apart.
    return {static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Makes the files as they are now the state that counts as saved, and forgets the marks. A caller
// with marks that are not saved yet must keep them aside, as openTheFile does.
void ProjectSession::takeSnapshot() {
    snapshot_.clear();
    marked_.clear();
    for (const QString& member : ProjectPackage::SaveOrder()) snapshot_[member.toUpper()] = stampOf(member);
}

QSet<QString> ProjectSession::changedMembers() const {
    // Writers mark what they change; a file whose size or exact time differs from the last
    // open or save counts as changed as well, so that a writer that forgot to mark loses nothing.
    QSet<QString> changed = marked_;
    for (const QString& member : ProjectPackage::SaveOrder()) {
        // A member without a snapshot entry counts as changed, so before any snapshot is taken the
        // whole list does.
        const auto it = snapshot_.find(member.toUpper());
        if (it == snapshot_.end() || !(it->second == stampOf(member))) changed.insert(member.toUpper());
    }
    return changed;
}

void ProjectSession::markMemberChanged(const QString& member) {
    // Kept in upper case, the form the snapshot keys have too; a mark in another spelling would
    // name the same member twice.
    marked_.insert(member.toUpper());
}

// Three sources in order: the file itself, the text saveKDPFile stored in the support database,
// and the ".bak" copy. When all three fail the file stays missing and no message appears.
void ProjectSession::restoreMissingFile(const QString& name, int miscType) {
    const QString path = workFile(name);
    if (!QFileInfo::exists(path)) {
        const QString text = dm_.getMiscData(miscType);
        // "\r\n" stands first so that it is taken as one break: "a\r\nb" gives two lines, not
        // three with an empty one between.
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        // Splitting an empty text still gives one line, so more than one is asked for; without
        // that test a project with nothing stored would get a blank file that hides the ".bak"
        // copy.
        if (lines.size() > 1) KMisc::SaveStringsToFile(lines, path, KMisc::LegacyAnsiProject);
    }
    const QString backup = existingNoCase(path + QStringLiteral(".bak"));
    if (!QFileInfo::exists(path) && !backup.isEmpty()) KMisc::CopyFile2(backup, path);
}

// Forgets the project's names and drops the hold, nothing more. Tables are not closed and working
// files not deleted, so callers do that themselves where it applies.
void ProjectSession::clearProject() {
    KMisc::DbfFile.clear();
    KMisc::LpjFile.clear();
    KMisc::ProjectFile.clear();
    packageFile_.clear();
    releasePackage();
}

namespace {

// Extracts the project package into the temporary folder; false, with the user told why and
// the folder emptied, when it cannot be read.
bool extractPackage(const QString& f, int gaugeIntervalMs) {
    // Members the new package lacks must never be taken from the previous project's files.
    if (!KMisc::DeleteKVDProjFiles(false)) {
        KMisc::hvShowMessage(QStringLiteral("Korvadel could not remove prior temporary files.") + QLatin1Char('\n') +
                             QStringLiteral("It is strongly recommended to restart Korvadel."));
        return false;
    }
    ProjectPackage::ExtractResult extracted;
    try {
        PackageGauge gauge(QStringLiteral("Opening data file"), gaugeIntervalMs);
        // Each known password is offered here whatever the package's extension, unlike
        // ExtractKDPTemp, which picks by name.
        extracted = ProjectPackage::Extract(
            f, KMisc::TempPath,
            {QString(), packagePassword("Light Package Password", "pQrStU"),
             packagePassword("Package Password", "K7m516")},
            gauge.progress());
    } catch (const KMisc::EZipError& error) {
        KMisc::SetGaugeDlg(QString(), 0, false);
        KMisc::hvShowMessage(QStringLiteral("The project package could not be read:") + QLatin1Char('\n') +
                             QString::fromStdString(error.what()));
        // A package that fails partway may have left some members behind; they are removed so that
        // no later step takes them for a project.
        KMisc::DeleteKVDProjFiles(false);
        return false;
    }
    // Refused entries are reported but do not stop the opening; the members that were extracted
    // are used.
    if (!extracted.refused.isEmpty())
        KMisc::hvShowMessage(QStringLiteral("These entries of the package were not extracted:") + QLatin1Char('\n') +
                             extracted.refused.join(QLatin1Char('\n')));
    return true;
}

// Reads the variable structure and value labels of the open case table; false, with the user
// told why, when they cannot be read. MarkChanged learns the package members an upgrade changed.
bool readCaseStructure(TAdsTable& table, const std::function<void(const QString&)>& markChanged) {
    // Errors are handled at two depths: a recovery that fails is told and reading goes on with the
    // files as they are, while a failure to read the structure or labels ends the opening.
    try {
        // A restructure or label recode that a killed run had swapped in gets the structure
        // and labels that belong to its table before they are read.
        try {
            fastdb::RecoverStructureJournal(table.FileName());
            MainUnit::RecoverLabelRecode(table);
        } catch (const std::exception& error) {
            KMisc::hvShowMessage(QString::fromUtf8(error.what()));
        }
        KMisc::ReadStructure(table);
        KMisc::ReadValueLabels();
        // Tables of older versions get the record key field, and the structure is read again.
        if (!table.FindField(QStringLiteral("R3C_N0"))) {
            // The added field changes the table on disk, so both the table and its memo file are
            // marked; the marks must outlive the snapshot taken at the end of openTheFile for the
            // next save to include them.
            fastdb::AddRecordIDField();
            markChanged(QStringLiteral("KVDProj.DBF"));
            markChanged(QStringLiteral("KVDProj.FPT"));
        }
    } catch (const std::exception& error) {
        KMisc::hvShowMessage(QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

// A project may carry a note its author wants shown at every open.
void showProjectNote() {
    if (KMisc::GetLpjOption(kOptions, QStringLiteral("Show description"), QString()) == QLatin1String("1")) {
        const QString note = KMisc::GetLpjOption(kOptions, QStringLiteral("File desc"), QString());
        if (!note.isEmpty()) KMisc::hvShowMessage(KMisc::WithReturn(note, QChar(0x2020)));
    }
}

}  // namespace

// Goes from checks to conversion, extraction, support database, options, log-on, case table and
// structure, and ends with a snapshot. A missing file, one in use, or a refused close returns
// before the previous project is given up; a failure after that leaves no project open. Once
// DbfFile is set, failures leave through closeTheFile, earlier ones through clearProject.
bool ProjectSession::openTheFile(const QString& fileName, bool unicode) {
    if (KMisc::AlreadyRunning) return false;
    QString f = QFileInfo(fileName).absoluteFilePath();
    // Opening the open project again closes it first, so that our own hold does not look like
    // another program's.
    if (isOpen() && samePath(f, KMisc::ProjectFile) && !closeTheFile()) return false;
    releasePackage();
    if (!QFileInfo(f).isFile()) {
        KMisc::hvShowMessage(QStringLiteral("File not found!") + QLatin1Char('\n') + f);
        return false;
    }
    if (!waitWhileInUse(f)) return false;
    // Has to succeed before anything of the new project is set up, because the closing project
    // still needs its own packageFile_, kind and working files for a last save.
    if (!closeTheFile()) return false;
    KMisc::UserRights = DefaultUserRights();

    packageExt_ = QLatin1Char('.') + QFileInfo(f).suffix().toLower();
    if (packageExt_ == QLatin1String(".kdp") || packageExt_ == QLatin1String(".klt")) {
        // The callback writes the converted working files as a complete package without reopening
        // them, then clears the names that saving set, so that the opening below starts with no
        // project open.
        ConvertLite(f, [this](const QString& package) {
            saveAllFiles = true;
            const bool saved = saveKDPFile(package, false);
            clearProject();
            return saved;
        });
    } else if (packageExt_ == QLatin1String(".lpj") && !ConvertTo61(f)) {
        return false;
    }
    // A converted project is a current package from here on.
    if (f.endsWith(QLatin1String(".hprj"), Qt::CaseInsensitive)) packageExt_ = QStringLiteral(".hprj");
    KMisc::StringFieldType = QStringLiteral("NVARCHAR");
    // A bare table has no package to tell its kind, so the caller's choice does. With unicode set,
    // "cases.dbf" counts as ".hprj", gets NVARCHAR strings and is not legacy; without it, it
    // counts as ".hpj", gets CHAR strings and is legacy.
    if (packageExt_ == QLatin1String(".dbf")) packageExt_ = unicode ? QStringLiteral(".hprj") : QStringLiteral(".hpj");
    if (packageExt_ == QLatin1String(".hpj") || !unicode) KMisc::StringFieldType = QStringLiteral("CHAR");
    KMisc::LegacyAnsiProject = packageExt_ == QLatin1String(".hpj") || packageExt_ == QLatin1String(".kdp");

    OpeningInProgress = true;
    // Lowers the flag on each return below, the failing ones included.
    struct Done {
        ~Done() { OpeningInProgress = false; }
    } done;
    DeleteBackupFiles();
    packageFile_.clear();
    // Keeps naming the package the user chose while f moves on to the working files; messages, the
    // recent list and the stored public name rely on that.
    KMisc::ProjectFile = f;

    const bool package = f.contains(QLatin1String(".HPRJ"), Qt::CaseInsensitive) ||
                         f.contains(QLatin1String(".HPJ"), Qt::CaseInsensitive) ||
                         f.contains(QLatin1String(".LPZ"), Qt::CaseInsensitive);
    // Only the formats that are single archives come through here; a bare table or an ".lpj"
    // project is worked on where it lies, so none of the unpacking or cleaning up applies to it.
    if (package) {
        packageFile_ = f;
        if (!extractPackage(f, gaugeIntervalMs)) {
            clearProject();
            return false;
        }
        // From here f points into the temporary folder, and the table, options and index names
        // below derive from it. The test reads f before it is replaced, so it still sees the
        // package's extension.
        f = KMisc::TempPath + (f.contains(QLatin1String(".LPZ"), Qt::CaseInsensitive) ? QStringLiteral("KVDReader.lpj")
                                                                                      : QStringLiteral("KVDProj.lpj"));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);

    QString dbf = withExtension(f, QStringLiteral(".dbf"));
    if (const QString found = existingNoCase(dbf); !found.isEmpty()) dbf = found;
    if (!QFileInfo::exists(dbf)) {
        KMisc::hvShowMessage(QFileInfo(dbf).fileName() + QStringLiteral(" not found!"));
        if (package) KMisc::DeleteKVDProjFiles(false);
        clearProject();
        return false;
    }
    // From this point isOpen() is true, so later failures must go through closeTheFile to have
    // databases closed and working files removed.
    KMisc::DbfFile = dbf;
    KMisc::LpjFile = withExtension(f, QStringLiteral(".lpj"));
    if (const QString found = existingNoCase(KMisc::LpjFile); !found.isEmpty()) KMisc::LpjFile = found;

    // Opened ahead of the rest because the stop words and the texts for restoreMissingFile are
    // read from it.
    dm_.openSupDb();
    // The text-mining tools' stop words travel with the project.
    StopWordsFrm::CustomStopList =
        StopWordsFrm::ParseStopListDelimitedText(dm_.getMiscData(StopWordsFrm::MiscDataStopWords));
    StopWordsFrm::FixStopWords(StopWordsFrm::CustomStopList);
    if (package) {
        restoreMissingFile(QStringLiteral("KVDProj.lpj"), MiscDataType::OptionsFile);
        restoreMissingFile(QStringLiteral("KVDProj.vlb"), MiscDataType::ValueLabelFile);
        restoreMissingFile(QStringLiteral("KVDProj.str"), MiscDataType::StructureFile);
    }
    for (const QString& stale : {withExtension(f, QStringLiteral(".idx")), withExtension(f, QStringLiteral(".cdx"))})
        if (const QString found = existingNoCase(stale); !found.isEmpty()) KMisc::RobustDeleteFile(found);

    // A bare table gets its options file; the recent-projects list then names that file.
    const QString lpj = CreateLPJIfNotExists(KMisc::ProjectFile);
    // For a package CreateLPJIfNotExists returned the name unchanged and ProjectFile goes on
    // naming the package; only a bare table's project is renamed to its options file.
    if (!package) {
        KMisc::ProjectFile = lpj;
        KMisc::LpjFile = lpj;
    }
    // A project that asks its users to log on is not open for anybody who does not.
    if (choosers.logOn && !choosers.logOn()) {
        closeTheFile();
        return false;
    }
    // Reached only after a successful log-on, so a refused project does not enter the recent list.
    AddMRU(MyMRU, KMisc::ProjectFile);
    options = ReadSessionOptions();
    // This project's changes count from what its options kept.
    DataM::ActionsSinceBackup = 0;
    KMisc::SetLpjOption(kOptions, QStringLiteral("Public File Name"), KMisc::ProjectFile);

    if (!dm_.openCaseTable()) {
        closeTheFile();
        return false;
    }
    if (TAdsTable* table = CaseHost().Table1(); table && table->Active()) {
        const bool read = readCaseStructure(*table, [this](const QString& member) { markMemberChanged(member); });
        if (!read) {
            closeTheFile();
            return false;
        }
    }

    dm_.keepLog(QStringLiteral("OP"), QString(), QString(), 1);
    openTime_ = QDateTime::currentDateTime();
    ++opened_;
    showProjectNote();
    // Set before the snapshot, so that whatever this writes to the options file does not make it
    // look changed right after opening.
    KMisc::SetLpjOption(kOptions, QStringLiteral("SUP Modified"), QStringLiteral("F"));
    KMisc::ProjectModified = false;
    // takeSnapshot clears the marks, but those made while opening, such as for an added key field,
    // name changes the package does not have yet. Without this copy the next save could leave them
    // out.
    const QSet<QString> marked = marked_;
    takeSnapshot();
    marked_ = marked;
    holdPackage();
    // Comes last because accepting it runs a complete save under a new name, which needs a fully
    // opened project with its snapshot and hold in place.
    offerUpgrade();
    return true;
}

void ProjectSession::offerUpgrade() {
    // Only a package is converted: a bare table opened in place is saved by its own command.
    if (!KMisc::LegacyAnsiProject || packageFile_.isEmpty()) return;
    if (!KMisc::Confirmer(QStringLiteral("This .HPJ file format does not fully support new features of Korvadel.") +
                          QLatin1Char('\n') +
                          QStringLiteral("To prevent any loss of information, we recommend converting to the new\r.HPRJ "
                                         "file format. The original .hpj file will remain intact.") +
                          QStringLiteral("\r\r") +
                          QStringLiteral("Do you want to convert this file to the new .HPRJ format?")))
        return;
    saveAllFiles = true;
    // saveAsCommand does the conversion itself: the new extension disagrees with
    // LegacyAnsiProject, so it converts the table before saving. Declining the name there leaves
    // the ".hpj" project open as it was.
    saveAsCommand(withExtension(packageFile_, QStringLiteral(".hprj")));
}

void ProjectSession::saveLastLPJOptions() {
    if (KMisc::LpjFile.isEmpty()) KMisc::LpjFile = withExtension(KMisc::DbfFile, QStringLiteral(".lpj"));
    SaveLastLPJOptions(options);
}

// Writes the options member alone into the package. The snapshot and the modified flag are not
// touched, so other unsaved changes stay pending and are still found by the next save.
void ProjectSession::saveUpdatedLPJ() {
    saveLastLPJOptions();
    if (packageFile_.isEmpty()) return;
    ProjectPackage::WriteRequest request;
    request.packageFile = packageFile_;
    request.sourceFolder = KMisc::TempPath;
    request.members = {QStringLiteral("KVDProj.LPJ")};
    request.rewrite = {QStringLiteral("KVDPROJ.LPJ")};
    // The package cannot be rewritten under the session's own handle; it is taken up again below
    // whether or not the write succeeded.
    releasePackage();
    try {
        ProjectPackage::Write(request);
    } catch (const KMisc::EZipError& error) {
        KMisc::hvShowMessage(SavingFailedText(packageFile_, QString::fromStdString(error.what())));
    }
    holdPackage();
}

// Works in a fixed order: bring the text files up to date and store them in the support database,
// close both databases, back up the old package, write the new one, then reopen. The old package
// is replaced only by Write, and a failure at any earlier step leaves it as it was.
bool ProjectSession::saveKDPFile(const QString& packageFile, bool reopen) {
    // DbfFile may be empty during a conversion or a recovery; a table lying in the temporary
    // folder is then enough to save from.
    if (KMisc::DbfFile.isEmpty() && !QFileInfo::exists(workFile(QStringLiteral("KVDProj.dbf")))) return false;
    releasePackage();
    dm_.keepLog(QStringLiteral("PSV"), QString(), QString(), 2);

    QString ext = QLatin1Char('.') + QFileInfo(packageFile).suffix().toLower();
    // Any other extension is saved as ".hprj", so "cases.zip" becomes "cases.hprj".
    if (ext != QLatin1String(".hprj") && ext != QLatin1String(".hpj")) ext = QStringLiteral(".hprj");
    const QString previousExt = packageExt_;
    packageExt_ = ext;
    SavingInProgress = true;
    if (saveStarting) saveStarting();

    const QString target = withExtension(QFileInfo(packageFile).absoluteFilePath(), ext);
    bool ok = true;
    QString failure;
    // Any file that cannot be read or written ends the save with a message; the open project
    // and its tables stay as they were, so that no work is lost to a failed save.
    try {
        const QString lpj = workFile(QStringLiteral("KVDProj.lpj"));
        if (KMisc::LpjFile.isEmpty()) KMisc::LpjFile = lpj;
        // The codebook backup: the [CODES] section of the options file, kept beside it.
        const QStringList codes = iniSection(lpj, QStringLiteral("[CODES]"));
        // Written only when there are codes, so an options file without any does not overwrite an
        // earlier codebook backup with an empty one.
        if (!codes.isEmpty()) KMisc::SaveStringsToFile(codes, workFile(QStringLiteral("KVDProj.kcb")), false);
        saveLastLPJOptions();
        for (const auto& [name, type] : {std::pair{QStringLiteral("KVDProj.lpj"), MiscDataType::OptionsFile},
                                         std::pair{QStringLiteral("KVDProj.vlb"), MiscDataType::ValueLabelFile},
                                         std::pair{QStringLiteral("KVDProj.str"), MiscDataType::StructureFile}}) {
            const QString file = workFile(name);
            if (!QFileInfo::exists(file)) continue;
            QStringList lines;
            KMisc::RobustLoadFromFile(lines, file);
            // These stored texts are what restoreMissingFile falls back on when a package lacks
            // the file. The support database must still be open for it, so this comes before
            // closeSup, and it makes the database itself a changed member.
            dm_.storeMiscData(type, lines.join(QStringLiteral("\r\n")));
            markMemberChanged(QStringLiteral("KVDProj.SUP"));
        }
        // Closed before any member is read, so that the files on disk hold everything the tables
        // had in memory; the stamps compared by changedMembers are then the final ones.
        dm_.closeCaseTable();
        dm_.closeSup();

        // The previous package is kept under ".bak" before it is touched; without that copy the
        // save does not go on.
        if (QFileInfo::exists(target) && !ProjectPackage::KeepBackup(target, target + QStringLiteral(".bak")))
            throw KMisc::EZipError("the backup copy could not be written");
        KMisc::ProjectFile = target;
        for (const char* name : {"KVDProj.lpj", "KVDProj.vlb", "KVDProj.str"})
            backupFile(workFile(QString::fromLatin1(name)));

        ProjectPackage::WriteRequest request;
        request.packageFile = target;
        request.sourceFolder = KMisc::TempPath;
        request.members = ProjectPackage::SaveOrder();
        request.rewrite = changedMembers();
        // Carrying over unchanged members is possible only within the same package. Saving
        // "a.hprj" as "b.hprj" therefore writes them all, even when nothing changed.
        request.rewriteAll = saveAllFiles || !samePath(target, packageFile_);
        request.store = KMisc::GetLpjOption(kOptions, QStringLiteral("No Compression"), QString()) ==
                        QLatin1String("1");
        PackageGauge gauge(QStringLiteral("Saving %1").arg(QFileInfo(target).fileName()), gaugeIntervalMs);
        request.progress = gauge.progress();
        lastWritten_ = ProjectPackage::Write(request);
    } catch (const KMisc::EZipError& error) {
        ok = false;
        failure = QString::fromStdString(error.what());
    } catch (const kv::rt::Exception& error) {
        ok = false;
        failure = error.Message();
    } catch (const std::exception& error) {
        ok = false;
        failure = QString::fromUtf8(error.what());
    }
    KMisc::SetGaugeDlg(QString(), 0, false);

    // Reopened after a failure too, so the user can go on working and try again. recoverLeftover
    // and the light conversion pass false because they drop the project straight afterwards.
    if (reopen) {
        dm_.openSupDb();
        dm_.openCaseTable();
    }
    SavingInProgress = false;
    // Holds for one save only; the next one is back to writing just the changed members unless the
    // flag is set again.
    saveAllFiles = false;
    if (!ok) {
        // packageExt_ was already switched to the target's, so a failure puts it back to the
        // package still in use. The marks and the snapshot are untouched, and the next attempt
        // finds the same changes.
        packageExt_ = previousExt;
        KMisc::hvShowMessage(SavingFailedText(target, failure));
        holdPackage();
        return false;
    }
    KMisc::SetLpjOption(kOptions, QStringLiteral("SUP Modified"), QStringLiteral("F"));
    KMisc::ProjectFile = target;
    // The target becomes the current package only here, after success, so that the next save
    // compares against it and rewrites no more than what changed.
    packageFile_ = target;
    AddMRU(MyMRU, target);
    KMisc::ProjectModified = false;
    // Taken after the databases were reopened, so that files touched by reopening them do not
    // count as changes.
    takeSnapshot();
    holdPackage();
    return true;
}

bool ProjectSession::saveProject() {
    if (!isOpen()) return false;
    if (packageFile_.isEmpty()) {
        // A bare table is saved as a new package beside it.
        return saveAs(withExtension(KMisc::ProjectFile, packageExt_.isEmpty() ? QStringLiteral(".hprj") : packageExt_));
    }
    return saveKDPFile(packageFile_, true);
}

// ProjectFile names the new package already during the save, because steps within it consult that
// name, and falls back to the old one when the save fails.
bool ProjectSession::saveAs(const QString& packageFile) {
    const QString previous = KMisc::ProjectFile;
    KMisc::ProjectFile = QFileInfo(packageFile).absoluteFilePath();
    saveAllFiles = true;
    if (saveKDPFile(packageFile, true)) return true;
    KMisc::ProjectFile = previous;
    return false;
}

// True means that no project is open any more. False means the user cancelled or the save failed,
// and the project is still open; callers about to open another one must stop then.
bool ProjectSession::closeTheFile(bool cancellable) {
    if (KMisc::DbfFile.isEmpty()) return true;
    const bool modified = isModified();
    if (modified) {
        const QString name = QFileInfo(KMisc::ProjectFile).fileName();
        const QString question = QStringLiteral("Do you want to save changes to %1?").arg(name);
        int answer = UiServices::mrNo;
        if (cancellable) {
            // The three-way question comes before the log entry and the options update, so a
            // cancel leaves no trace of a close that did not happen. Without the choice to cancel,
            // the yes-or-no question is asked after them.
            answer = KMisc::ConfirmerOrCancel(question);
            if (answer == UiServices::mrCancel) return false;
        }
        dm_.keepLog(QStringLiteral("CL"), KMisc::Bold(QStringLiteral("Running time: ")) + DelayS(openTime_), QString(), 1);
        saveLastLPJOptions();
        if (!cancellable) answer = KMisc::Confirmer(question) ? UiServices::mrYes : UiServices::mrNo;
        // A save that fails keeps the project open instead of closing over unsaved work.
        if (answer == UiServices::mrYes && !saveProject()) return false;
        // Changes the user declined are dropped for good: without this reset the project would
        // still count as modified.
        KMisc::SetLpjOption(kOptions, QStringLiteral("SUP Modified"), QStringLiteral("F"));
        KMisc::ProjectModified = false;
    }
    // Remembered now, because clearProject empties packageFile_ and the cleaning up below still
    // has to know.
    const bool package = !packageFile_.isEmpty();
    dm_.closeCaseTable();
    // A logged close ends saved (or with the changes declined): the moment a backup may be due.
    if (modified) checkTimedBackup();
    // Follows the timed backup, which needs ProjectFile and packageFile_ to name what it archives.
    clearProject();
    dm_.closeSup();
    // The next project starts with its own stop words, not these.
    StopWordsFrm::CustomStopList.clear();
    StopWordsFrm::FixStopWords(StopWordsFrm::CustomStopList);
    DeleteBackupFiles();
    // Only a package's working files are removed. For a bare table the files are the user's own,
    // lying where the user keeps them.
    if (package) KMisc::DeleteKVDProjFiles(false);
    snapshot_.clear();
    marked_.clear();
    KMisc::ProjectModified = false;
    return true;
}

// Builds a package from working files that are still in the temporary folder, with no project
// open. Since packageFile_ is set to the target itself, the save would otherwise write only what
// counts as changed; saveAllFiles makes it complete. The names are cleared again whatever the
// outcome.
bool ProjectSession::recoverLeftover(const QString& packageName) {
    packageFile_ = packageName;
    KMisc::ProjectFile = packageName;
    saveAllFiles = true;
    const bool saved = saveKDPFile(packageName, false);
    clearProject();
    return saved;
}

// Archives the project file as it stands on disk, so changes not yet saved to it are not part of
// the backup. The support database and the hold are let go meanwhile and taken back whether or not
// it worked.
bool ProjectSession::backupTo(const QString& archive) {
    if (!isOpen() || KMisc::ProjectFile.isEmpty()) return false;
    const QString target = withExtension(archive, QStringLiteral(".ZIP"));
    saveLastLPJOptions();
    dm_.closeSup();
    SavingInProgress = true;
    releasePackage();
    bool ok = false;
    {
        // The gauge lives only in these braces, so it is gone before the databases and the log are
        // used again.
        PackageGauge gauge(QStringLiteral("Storing data file"), gaugeIntervalMs);
        ok = CreateBackup(KMisc::ProjectFile, target, 9, gauge.progress());
    }
    holdPackage();
    SavingInProgress = false;
    dm_.openSupDb();
    if (ok) dm_.keepLog(QStringLiteral("PBK"), target, QString(), 2);
    return ok;
}

// Reads the archive twice: first to find its package and settle whether an existing project may be
// overwritten, then to check sizes and unpack everything. No entry is written before both the user
// and the limits have agreed.
bool ProjectSession::restoreBackup(const QString& archive, const QString& folder) {
    const QString into = KMisc::FixPath(QDir(folder).absolutePath());
    dm_.keepLog(QStringLiteral("PRE"),
                KMisc::Bold(QStringLiteral("Restore: ")) + archive + QLatin1Char('\n') + KMisc::Bold(QStringLiteral("Into: ")) + into,
                QString(), 2);
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    if (!zip) {
        KMisc::hvShowMessage(archive + QStringLiteral(" could not be read."));
        return false;
    }
    QString package;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    // Stops at the first ".hprj" entry; that one decides the overwrite question and which project
    // is opened afterwards.
    for (zip_int64_t i = 0; i < count && package.isEmpty(); ++i) {
        const QString name = QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS));
        if (name.endsWith(QLatin1String(".hprj"), Qt::CaseInsensitive)) package = name;
    }
    zip_discard(zip);

    const QString target = package.isEmpty() ? QString() : KMisc::SafeEntryPath(into, package);
    // True only when the package already exists in the chosen folder. The same value later decides
    // whether it is opened, so unpacking a project that was not there before leaves opening it to
    // the user.
    const bool openIt = !target.isEmpty() && QFileInfo::exists(target);
    if (openIt && !KMisc::Confirmer(QStringLiteral("Do you want to overwrite the ") + QFileInfo(package).completeBaseName() +
                                    QStringLiteral(" project?")))
        return false;
    // The project about to be overwritten may be the open one; it is closed first, which also
    // gives up the session's hold on it.
    if (openIt && samePath(target, KMisc::ProjectFile) && !closeTheFile()) return false;

    // Every entry lands inside the chosen folder: names that would leave it are refused.
    zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    if (!zip) return false;
    // A backup holds a package and its companions: more entries, or more bytes, than the settings
    // allow mean a crafted archive, refused before anything is written.
    const qint64 limit = KMisc::MaxUnpackedSize();
    // Each size is capped at one above the limit before it is added, so a huge claimed size cannot
    // turn negative in the conversion to a signed number and still exceeds the limit: with a limit
    // of 100, a claim of 5,000 adds 101.
    qint64 declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            declared += static_cast<qint64>(std::min<zip_uint64_t>(st.size, zip_uint64_t(limit) + 1));
    }
    try {
        KMisc::CheckZipEntryCount(archive, count);
        if (declared > limit) throw KMisc::EZipError(KMisc::UnpackedSizeExceeded(archive, limit));
    } catch (const KMisc::EZipError& error) {
        zip_discard(zip);
        KMisc::hvShowMessage(QString::fromStdString(error.what()));
        return false;
    }
    qint64 unpacked = 0;
    bool tooLarge = false;
    QStringList refused;
    bool failed = false;
    // Held by a pointer so that it can be ended before the messages below instead of at the end of
    // the function.
    auto gauge = std::make_unique<PackageGauge>(QStringLiteral("Opening %1").arg(QFileInfo(archive).fileName()), gaugeIntervalMs);
    const ProjectPackage::Progress progress = gauge->progress();
    for (zip_int64_t i = 0; i < count && !failed; ++i) {
        // Progress counts entries, not bytes: at the fourth of 12 entries it is 0.25.
        progress(double(i) / double(count));
        const QString name = QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS));
        const QString path = KMisc::SafeEntryPath(into, name);
        if (path.isEmpty()) {
            refused << name;
            continue;
        }
        // ZIP marks a folder by a trailing slash; it has no content to write.
        if (name.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
            continue;
        }
        // An archive need not list its folders as entries of their own, so each file's folder is
        // made here.
        QDir().mkpath(QFileInfo(path).absolutePath());
        zip_file_t* entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (!entry) {
            failed = true;
            break;
        }
        // Each file is written beside its name and renamed over it when complete.
        QSaveFile out(path);
        failed = !out.open(QIODevice::WriteOnly);
        char buffer[1 << 16];
        while (!failed) {
            // Zero means the entry's end and a negative number a read error; both leave the loop,
            // but only the error sets failed.
            const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
            if (n < 0) failed = true;
            if (n <= 0) break;
            unpacked += n;
            // The declared sizes may lie: the bytes themselves are counted too.
            if (unpacked > limit) failed = tooLarge = true;
            else failed = out.write(buffer, n) != n;
        }
        zip_fclose(entry);
        // Without commit the QSaveFile discards its partial data and an existing file of that name
        // stays as it was. Files completed before the failing one have already been replaced.
        if (!failed) failed = !out.commit();
    }
    zip_discard(zip);
    gauge.reset();
    if (failed) {
        KMisc::hvShowMessage(tooLarge ? QString::fromStdString(KMisc::UnpackedSizeExceeded(archive, limit))
                                      : archive + QStringLiteral(" could not be restored completely."));
        return false;
    }
    if (!refused.isEmpty())
        KMisc::hvShowMessage(QStringLiteral("These entries would have been written outside the folder and were skipped:") +
                             QLatin1Char('\n') + refused.join(QLatin1Char('\n')));
    if (target.isEmpty() || !openIt) return true;
    if (!openTheFile(target, true)) return false;
    // Logged a second time on purpose of the order: the first entry was made before the restored
    // project was opened, this one afterwards with that project open.
    dm_.keepLog(QStringLiteral("PRE"),
                KMisc::Bold(QStringLiteral("Restore: ")) + archive + QLatin1Char('\n') + KMisc::Bold(QStringLiteral("Into: ")) + into,
                QString(), 2);
    return true;
}

// Builds a complete package from the files in folder rather than from the open project's working
// files. The name decides the kind, and LegacyAnsiProject and, except for light packages,
// packageExt_ take that kind; exportPackage wraps this call for callers that must not have them
// changed.
bool ProjectSession::saveNewKDPFile(const QString& folder, const QString& packageFile, bool light) {
    QString target = QFileInfo(packageFile).absoluteFilePath();
    const bool legacy = !light && target.endsWith(QLatin1String(".hpj"), Qt::CaseInsensitive);
    if (light) {
        target = withExtension(target, QStringLiteral(".klt"));
    } else {
        if (!legacy) target = withExtension(target, QStringLiteral(".hprj"));
        packageExt_ = legacy ? QStringLiteral(".hpj") : QStringLiteral(".hprj");
    }
    KMisc::LegacyAnsiProject = legacy;
    SavingInProgress = true;
    // Noted before closing, so that the support database is reopened only when a project was open
    // to begin with.
    const bool reopenSup = isOpen();
    dm_.closeSup();
    bool ok = true;
    QString failure;
    try {
        if (QFileInfo::exists(target) && !ProjectPackage::KeepBackup(target, target + QStringLiteral(".bak")))
            throw KMisc::EZipError("the backup copy could not be written");
        ProjectPackage::WriteRequest request;
        request.packageFile = target;
        request.sourceFolder = folder;
        request.members = newPackageOrder();
        request.rewriteAll = true;
        request.replace = true;
        if (light) request.password = packagePassword("Light Package Password", "pQrStU");
        PackageGauge gauge(QStringLiteral("Exporting file"), gaugeIntervalMs);
        request.progress = gauge.progress();
        ProjectPackage::Write(request);
    } catch (const KMisc::EZipError& error) {
        ok = false;
        failure = QString::fromStdString(error.what());
    }
    if (reopenSup) dm_.openSupDb();
    SavingInProgress = false;
    if (!ok) KMisc::hvShowMessage(SavingFailedText(target, failure));
    return ok;
}

bool ProjectSession::exportPackage(const QString& folder, const QString& packageFile, bool light) {
    // Writing a new package takes the kind of its name; an export writes a copy, so the open
    // project keeps the kind it has.
    const bool legacy = KMisc::LegacyAnsiProject;
    const QString ext = packageExt_;
    const bool ok = saveNewKDPFile(folder, packageFile, light);
    // Put back whether or not the package was written, since the kind was switched before the
    // first file was touched.
    KMisc::LegacyAnsiProject = legacy;
    packageExt_ = ext;
    return ok;
}

bool ProjectSession::newProject(const std::function<void()>& showDialog) {
    // The open project stays open until the user takes one of the dialog's ways to a new one,
    // each of which closes it first; a dialog closed without choosing leaves it as it was.
    const int openedBefore = opened_;
    const bool wasOpen = isOpen();
    const bool allBefore = saveAllFiles;
    saveAllFiles = true;
    if (showDialog) showDialog();
    // opened_ tells a cancelled dialog from a new project: 3 before and 3 after, with a project
    // open both times, means the old one is still there, and its save mode is restored; 4 means
    // another was opened. In that case saveAllFiles stays on, so the first save writes all
    // members.
    if (wasOpen && isOpen() && opened_ == openedBefore) {
        saveAllFiles = allBefore;
        return true;
    }
    if (isOpen()) KMisc::SetLpjOption(kOptions, QStringLiteral("SUP Modified"), QStringLiteral("F"));
    KMisc::ProjectModified = false;
    return true;
}

// The chosen extension decides the storage: ".hpj" means 8-bit strings, anything else is turned
// into ".hprj" and means Unicode. Without a chooser the proposed name is taken as it is.
bool ProjectSession::saveAsCommand(const QString& proposedName) {
    if (!isOpen()) return false;
    const bool legacyNow = KMisc::LegacyAnsiProject;
    const QString proposed = proposedName.isEmpty()
                                 ? withExtension(KMisc::ProjectFile, legacyNow ? QStringLiteral(".hpj") : QStringLiteral(".hprj"))
                                 : proposedName;
    QString chosen = choosers.saveAsName ? choosers.saveAsName(proposed) : proposed;
    if (chosen.isEmpty()) return false;
    const bool legacy = chosen.endsWith(QLatin1String(".hpj"), Qt::CaseInsensitive);
    chosen = withExtension(QFileInfo(chosen).absoluteFilePath(), legacy ? QStringLiteral(".hpj") : QStringLiteral(".hprj"));
    if (TAdsTable* table = CaseHost().Table1(); table && legacy != legacyNow) {
        try {
            if (!table->Active()) dm_.openCaseTable();
            // The working table is converted before it is saved and is left closed; the save that
            // follows reopens it. The user's cancel has to be settled before this line, as the
            // table is changed here.
            ConvertDBFFormat(*table, legacy);
        } catch (const std::exception& error) {
            KMisc::hvShowMessage(QString::fromUtf8(error.what()));
            // The conversion may have closed the table before it failed, so it is opened again for
            // the project that stays in use. The kind flags below have not been switched yet.
            dm_.openCaseTable();
            return false;
        }
        markMemberChanged(QStringLiteral("KVDProj.DBF"));
        markMemberChanged(QStringLiteral("KVDProj.FPT"));
    }
    // Switched only after the conversion succeeded, so that the flags never describe a storage the
    // table does not have.
    KMisc::StringFieldType = legacy ? QStringLiteral("CHAR") : QStringLiteral("NVARCHAR");
    KMisc::LegacyAnsiProject = legacy;
    options.clocks.reset(QDateTime::currentDateTime());
    return saveAs(chosen);
}

// The menu lets the user pick the archive; any other call writes straight to the suggested name
// and always puts the date in it.
bool ProjectSession::backupCommand(bool fromMenu, bool addDate, const QDate& today) {
    backupDone = false;
    if (!isOpen() || KMisc::ProjectFile.isEmpty()) return false;
    if (choosers.backupSettings) backupSettings = choosers.backupSettings();
    QString folder = backupSettings.folder;
    // A backup folder that is not set or no longer exists falls back to the project's own folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QFileInfo(KMisc::ProjectFile).absolutePath();
    folder = KMisc::FixPath(folder);
    const QString name = SuggestedBackupName(KMisc::ProjectFile, today, !fromMenu || addDate);
    QString archive = folder + name;
    if (fromMenu && choosers.backupArchive) {
        archive = choosers.backupArchive(KMisc::NoAccel(QStringLiteral("&Create...")), folder, name);
        if (archive.isEmpty()) return false;
    }
    options.clocks.reset(QDateTime::currentDateTime());
    backupDone = backupTo(archive);
    return backupDone;
}

// Nothing is restored unless both choosers are present and both give an answer; an empty one
// counts as a cancel.
bool ProjectSession::restoreCommand() {
    if (!choosers.restoreArchive || !choosers.restoreFolder) return false;
    const QString start = KMisc::ProjectFile.isEmpty() ? KMisc::Datapath : QFileInfo(KMisc::ProjectFile).absolutePath();
    const QString archive = choosers.restoreArchive(KMisc::NoAccel(QStringLiteral("&Restore...")), start);
    if (archive.isEmpty()) return false;
    const QString folder =
        choosers.restoreFolder(QStringLiteral("Extract ZIP file into which folder"), QFileInfo(archive).absolutePath());
    if (folder.isEmpty()) return false;
    return restoreBackup(archive, folder);
}

// Hands the table's files to other code with both databases closed, then looks at what came back.
// When the options still name the same project, the databases are simply reopened; otherwise the
// last saved package is opened again. An exception from run is shown and the same check follows.
bool ProjectSession::lendCaseTable(const std::function<void(const QString& tablePath)>& run) {
    if (!isOpen()) return false;
    saveLastLPJOptions();
    dm_.closeCaseTable();
    dm_.closeSup();
    const QString table = KMisc::DbfFile;
    try {
        run(table);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    QString publicName;
    bool modified = false;
    // Without the table nothing is read, so publicName stays empty and the branch for a lost
    // project is taken.
    if (QFileInfo::exists(table)) {
        publicName = KMisc::GetLpjOption(kOptions, QStringLiteral("Public File Name"), QString());
        modified = KMisc::GetLpjOption(kOptions, QStringLiteral("Modified"), false);
    }
    const QString package = projectFile();
    if (publicName.isEmpty() || !samePath(publicName, package)) {
        // The program took the table away or made another project of it: the package as last
        // saved is what the user gets back, without asking to save the lent-out working files.
        KMisc::ProjectModified = false;
        return openTheFile(package);
    }
    dm_.openSupDb();
    const bool back = dm_.openCaseTable();
    // Set after reopening, so that the user is still asked to save changes made while the table
    // was lent out.
    KMisc::ProjectModified = modified;
    return back;
}

// Repairs the case table first, then drops unreferenced images, then treats the support database,
// since the image step needs the repaired table open. Errors on the way are shown and the work
// goes on. The result says only whether both databases could be reopened.
bool ProjectSession::packAndRepair(bool repairSupport) {
    if (!isOpen()) return false;
    // The integrity pass reads the table's files itself, so the module lets go of it first.
    dm_.closeCaseTable();
    try {
        RepairDataFile();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    const bool tableBack = dm_.openCaseTable();
    CaseHost().SetFastBrowsing(true);
    dm_.clearWordIndex();
    // Pictures no image variable refers to any more (their cases or variables were deleted)
    // leave the image table before the support database is compacted.
    if (TDataSet* images = dm_.imageTable(); images && tableBack && CaseHost().Table1()) {
        try {
            PackImageStore(*CaseHost().Table1(), *images);
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
    // Repair and compaction work on the database's file, so the module's connection is closed
    // first, and only after the image step that needs it.
    dm_.closeSup();
    bool ok = true;
    if (repairSupport) {
        QString report;
        ok = dm_.repairSup(report);
        KMisc::hvShowMessage(QStringLiteral("Repaired!") + QLatin1Char('\n') + report);
    }
    // Compaction is skipped when the repair failed; the second round below then tries both.
    ok = ok && dm_.compactSup();
    if (!ok) {
        // A second repair and compaction absorbs what went wrong the first time.
        QString ignored;
        dm_.repairSup(ignored);
        dm_.compactSup();
    }
    const bool supBack = dm_.openSupDb();
    // The table and the support database may both have been rewritten, so the project has to be
    // saved for the package to receive that.
    KMisc::ProjectModified = true;
    CaseHost().SetFastBrowsing(false);
    return tableBack && supBack;
}

// Asks at most once per opening: fileOpen is lowered first, so a second call returns at once. The
// clocks are brought up to date before the schedule is judged, and nothing is asked unless
// prompting is on and a backup is due.
void ProjectSession::checkTimedBackup(const QDateTime& now) {
    BackupClocks& clocks = options.clocks;
    if (!clocks.fileOpen) return;
    clocks.fileOpen = false;
    clocks.count(now);
    clocks.takeCountedEdits();
    if (choosers.backupSettings) backupSettings = choosers.backupSettings();
    if (!backupSettings.prompt) return;
    if (!ScheduledBackupDue(backupSettings.unit, backupSettings.n, clocks.runningDays, clocks.lastBackup, now,
                            clocks.editActions))
        return;
    // With no chooser the answer is -1, which matches no case: no backup is made and the options
    // are not written.
    const int action = choosers.scheduledBackupAction ? choosers.scheduledBackupAction() : -1;
    switch (action) {
    case 0:
        // Reset before the options are written into the package, so that the archive made from it
        // already carries the restarted clocks.
        clocks.reset(now);
        saveUpdatedLPJ();
        CaseHost().SetFastBrowsing(true);
        backupCommand(false, true, now.date());
        CaseHost().SetFastBrowsing(false);
        break;
    case 2: clocks.reset(now); break;
    case 3:
        if (choosers.projectProperties) choosers.projectProperties();
        break;
    default: break;
    }
    // Writes the options once more after a handled answer, because the backup or the properties
    // dialog may have changed them. Any other answer leaves the package untouched.
    if (action == 0 || action == 2 || action == 3) saveUpdatedLPJ();
}

}  // namespace MainUnit
