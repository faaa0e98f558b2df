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
bool CreateBackup(const QString& source, const QString& archive, int level = 9);

// Deletes the backup working files an older version could leave in the working folder.
void DeleteBackupFiles();

// The open-project life cycle on the working folder.
class ProjectSession : public ProjectLifecycle {
public:
    explicit ProjectSession(DataModuleLink& dataModule);
    ~ProjectSession() override;

    // The in-use test waits these many milliseconds, one wait after another, before giving up.
    std::vector<int> inUseWaitsMs{2000, 3000};

    // TMain.OpenTheFile: unicode chooses the kind a bare table becomes (true: ".hprj").
    bool openTheFile(const QString& fileName, bool unicode = true);
    // TMain.SaveKDPFile: false when nothing was written (the user was told).
    bool saveKDPFile(const QString& packageFile, bool reopen = true);
    // "Save as": every member written into the new package, which becomes the open project.
    bool saveAs(const QString& packageFile);
    // TMain.CloseThefile; false when the user wanted to save and the save failed.
    bool closeTheFile();
    // Unpacks a backup archive into folder and, when it holds a package, opens it (asking before
    // an existing package there is replaced). Nothing is written outside folder.
    bool restoreBackup(const QString& archive, const QString& folder);
    // The backup command without its dialog: the package as last saved into archive.
    bool backupTo(const QString& archive);

    // A working file that changed and must be written at the next save (names as in the package).
    void markMemberChanged(const QString& member);
    // Members the last save wrote, in package order.
    const QStringList& lastWritten() const { return lastWritten_; }

    bool openProject(const QString& fileName) override { return openTheFile(fileName, true); }
    bool saveProject() override;
    bool closeProject() override { return closeTheFile(); }
    bool recoverLeftover(const QString& packageName) override;
    bool isOpen() const override;
    bool isModified() const override;
    QString projectFile() const override;
    bool locateCase(const QString&) override { return false; }
    QStringList documentVariables() const override { return {}; }
    QString currentDocumentVariable() const override { return {}; }
    void selectDocumentVariable(const QString&) override {}
    bool selectCoding(const QString&) override { return false; }

    QString packageFile() const { return packageFile_; }
    QString packageExt() const { return packageExt_; }
    QDateTime openTime() const { return openTime_; }
    bool saveAllFiles = false;

private:
    struct Stamp {
        qint64 size = -1;
        qint64 mtimeNs = -1;
        bool operator==(const Stamp&) const = default;
    };
    bool waitWhileInUse(const QString& fileName);
    void restoreMissingFile(const QString& name, int miscType);
    void saveLastLPJOptions();
    void takeSnapshot();
    QSet<QString> changedMembers() const;
    Stamp stampOf(const QString& member) const;
    void holdPackage();
    void releasePackage();
    void clearProject();

    DataModuleLink& dm_;
    QString packageFile_, packageExt_;
    QDateTime openTime_;
    QSet<QString> marked_;
    std::map<QString, Stamp> snapshot_;
    QStringList lastWritten_;
    std::unique_ptr<kv::rt::TFileHandle> hold_;
};

}  // namespace MainUnit
