#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/SessionOptions.h"

#include <functional>

class DataModuleLink;

namespace kv::rt {
class TFileHandle;
}

// Opening, saving and closing a project package, backups and restore: the project's life cycle
// without any window. The user is reached through UiServices, the data module through
// DataModuleLink.
namespace MainUnit {

// "11111111111111111111": the rights of everyone until a user logs on.
QString DefaultUserRights();
// A rights string padded with "1" to twenty characters, and the menu mode its 18th character
// chooses: "0" or "1" mode 1, "2" mode 2, "3" mode 3; 0 leaves the menus as they are.
std::pair<QString, int> PadUserRights(const QString& rights);

// For a bare case table: its options file (same name, ".lpj"), created when missing with the
// case and variable panes at 33 percent. Returns the options file's name; any other name is
// returned as it is.
QString CreateLPJIfNotExists(const QString& fileName, const QString& descriptionTemplate = QString());

// The name a backup of projectFile is suggested under: the base name, with " (March 05, 2024)"
// when the date is added, and ".ZIP".
QString SuggestedBackupName(const QString& projectFile, const QDate& date, bool addDate,
                            const QLocale& locale = QLocale::system());

enum class BackupUnit { None, Hours, Days, Weeks };
// Whether closing the project offers a scheduled backup: hours count the time the project was
// open since the last backup, days and weeks the calendar; at least five weighted edits.
bool ScheduledBackupDue(BackupUnit unit, int n, double daysOpenSinceBackup, const QDateTime& lastBackup,
                        const QDateTime& now, int actionsSinceBackup);

// Writes an archive holding source as its one entry (no folder, deflated at level); the archive
// is written beside its name and renamed over it. False when it could not be written.
bool CreateBackup(const QString& source, const QString& archive, int level = 9,
                  const std::function<void(double)>& progress = {});

// Deletes the backup working files an older version could leave in the working folder.
void DeleteBackupFiles();

// Extracts another project's package into the second work folder (for imports and merges),
// showing its progress. False, after telling the user, when it cannot be read.
bool ExtractKDPTemp(const QString& packageFile, int gaugeIntervalMs = 250);
// Deletes what ExtractKDPTemp extracted.
void DeleteKDPTemp();

// The project's backup settings (the project properties' "Prompt for backup every:" N units,
// and its backup folder).
struct BackupSettings {
    bool prompt = false;
    int n = 4;
    BackupUnit unit = BackupUnit::Weeks;
    QString folder;
};

// What the user chooses in the windows of the project commands. Each gives an empty name (or
// -1) when the user cancels. Unset, a command takes what it proposes without asking (and the
// scheduled-backup offer is declined).
struct ProjectChoosers {
    // "Save as": the proposed name and whether the legacy kind is proposed; the chosen name.
    std::function<QString(const QString& proposed)> saveAsName;
    // The backup command's save dialog: title, folder and proposed file name.
    std::function<QString(const QString& title, const QString& folder, const QString& name)> backupArchive;
    // The restore command: the archive (title, folder), then the folder to extract into.
    std::function<QString(const QString& title, const QString& folder)> restoreArchive;
    std::function<QString(const QString& title, const QString& folder)> restoreFolder;
    // The scheduled-backup offer: 0 "Create backup now", 1 "Skip backup (remind me the next
    // time)", 2 "Postpone this backup (another cycle)", 3 adjust the settings; -1 not confirmed.
    std::function<int()> scheduledBackupAction;
    // Opens the project properties (action 3 of the offer).
    std::function<void()> projectProperties;
    // The open project's backup settings, read where the project keeps them, before the
    // scheduled check and the backup command use them. Unset, backupSettings holds.
    std::function<BackupSettings()> backupSettings;
    // The log-on of a project that asks for one, before the project is taken as open: false
    // abandons the open. Unset, nobody is asked.
    std::function<bool()> logOn;
};

// The open-project life cycle on the working folder.
class ProjectSession : public ProjectLifecycle {
public:
    explicit ProjectSession(DataModuleLink& dataModule);
    ~ProjectSession() override;

    // The in-use test waits these many milliseconds, one wait after another, before giving up.
    std::vector<int> inUseWaitsMs{2000, 3000};
    // The progress of reading and writing packages is shown at most this often.
    int gaugeIntervalMs = 250;

    // TMain.OpenTheFile: unicode chooses the kind a bare table becomes (true: ".hprj").
    bool openTheFile(const QString& fileName, bool unicode = true);
    // TMain.SaveKDPFile: false when nothing was written (the user was told).
    bool saveKDPFile(const QString& packageFile, bool reopen = true);
    // "Save as": every member written into the new package, which becomes the open project.
    bool saveAs(const QString& packageFile);
    // TMain.CloseThefile; false when the user wanted to save and the save failed.
    // With cancellable, the question about unsaved changes offers Cancel, which keeps the
    // project open and unsaved (false).
    bool closeTheFile(bool cancellable = false);
    // Unpacks a backup archive into folder and, when it holds a package, opens it (asking before
    // an existing package there is replaced). Nothing is written outside folder.
    bool restoreBackup(const QString& archive, const QString& folder);
    // The backup command without its dialog: the package as last saved into archive.
    bool backupTo(const QString& archive);

    // TMain.SaveNewKDPFile: the working files of folder written into a new package (replacing one
    // of that name, kept as ".bak"). With light, a light-edition package (".klt", enciphered with
    // the light packages' password). False when it could not be written (the user was told).
    bool saveNewKDPFile(const QString& folder, const QString& packageFile, bool light = false);
    bool exportPackage(const QString& folder, const QString& packageFile, bool light) override;
    // File/New: runs the new-project dialog, whose ways close the open project themselves, and
    // leaves the project it made, if any, unmodified; its next save writes every member. A
    // dialog closed without a new project leaves the open one as it was.
    bool newProject(const std::function<void()>& showDialog) override;
    // The "Save as..." command: asks for the name (choosers.saveAsName) and converts the string
    // storage when the kind changes between ".hprj" and ".hpj".
    bool saveAsCommand(const QString& proposedName = QString());
    // The backup command: the package as last saved into an archive. With fromMenu the user
    // chooses the name (with the date when addDate), otherwise it goes without a dialog into the
    // backup folder with the date. Logs "PBK".
    bool backupCommand(bool fromMenu, bool addDate, const QDate& today = QDate::currentDate());
    // The restore command: archive and folder chosen by the user, then restoreBackup.
    bool restoreCommand();
    // Run when a logged close finds the project saved: offers a backup when one is due.
    void checkTimedBackup(const QDateTime& now = QDateTime::currentDateTime());

    // A working file that changed and must be written at the next save (names as in the package).
    void markMemberChanged(const QString& member);
    // Members the last save wrote, in package order.
    const QStringList& lastWritten() const { return lastWritten_; }

    bool openProject(const QString& fileName) override { return openTheFile(fileName, true); }
    bool saveProject() override;
    bool closeProject() override { return closeTheFile(); }
    bool closeProjectOrCancel() override { return closeTheFile(true); }
    bool recoverLeftover(const QString& packageName) override;
    bool saveProjectAs() override { return saveAsCommand(); }
    bool backupProject(bool addDate) override { return backupCommand(true, addDate); }
    bool restoreProject() override { return restoreCommand(); }
    bool packAndRepair(bool repairSupport) override;
    bool lendCaseTable(const std::function<void(const QString& tablePath)>& run) override;
    bool isOpen() const override;
    bool isModified() const override;
    QString projectFile() const override;
    // Makes the case with that record key current.
    bool locateCase(const QString& recordKey) override;
    QStringList documentVariables() const override { return {}; }
    QString currentDocumentVariable() const override { return {}; }
    void selectDocumentVariable(const QString&) override {}
    bool selectCoding(const QString&) override { return false; }

    QString packageFile() const { return packageFile_; }
    QString packageExt() const { return packageExt_; }
    QDateTime openTime() const { return openTime_; }
    DataModuleLink& dataModule() { return dm_; }
    bool saveAllFiles = false;
    // Whether the last backup command wrote its archive.
    bool backupDone = false;
    SessionOptions options;
    BackupSettings backupSettings;
    ProjectChoosers choosers;
    // Run as every save of the package begins (the window restarts its save reminder).
    std::function<void()> saveStarting;

private:
    struct Stamp {
        qint64 size = -1;
        qint64 mtimeNs = -1;
        bool operator==(const Stamp&) const = default;
    };
    bool waitWhileInUse(const QString& fileName);
    void restoreMissingFile(const QString& name, int miscType);
    void saveLastLPJOptions();
    void saveUpdatedLPJ();
    void offerUpgrade();
    void takeSnapshot();
    QSet<QString> changedMembers() const;
    Stamp stampOf(const QString& member) const;
    void holdPackage();
    void releasePackage();
    void clearProject();

    DataModuleLink& dm_;
    QString packageFile_, packageExt_;
    QDateTime openTime_;
    int opened_ = 0;  // projects opened so far, to tell whether another one was opened since
    QSet<QString> marked_;
    std::map<QString, Stamp> snapshot_;
    QStringList lastWritten_;
    std::unique_ptr<kv::rt::TFileHandle> hold_;
};

}  // namespace MainUnit
