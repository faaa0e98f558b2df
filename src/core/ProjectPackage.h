#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "core/KMiscContainers.h"

#include <functional>

// The project package: a ZIP archive of the working files, every entry stored without a folder.
//
// Extraction takes only the members below, matched without regard to case; any other entry,
// and every name with a folder part ("/", "\", "..", an absolute or drive-letter name), is
// refused and never written. A package is always replaced whole: the new archive is written
// beside the package and renamed over it, so that a crash at any moment leaves either the old
// or the new package on disk, never a half-written one.
namespace ProjectPackage {

// Members in the order a save writes them.
QStringList SaveOrder();
// Every name a package of any kind may hold (also the options file of a reader package and
// the codebook of a converted project).
bool IsKnownMember(const QString& entryName);

// Told the share of the work done, from 0 to 1, while a package is read or written.
using Progress = std::function<void(double done)>;

struct ExtractResult {
    QStringList extracted;  // entry names written into the folder
    QStringList refused;    // entry names that were not written
};

// Extracts the package's members into folder, replacing files of the same name. The passwords
// are tried in order on enciphered entries (the first that reads the entry wins). Raises
// KMisc::EZipError when the archive cannot be opened or an entry cannot be read.
ExtractResult Extract(const QString& packageFile, const QString& folder, const QStringList& passwords,
                      const Progress& progress = {});

struct WriteRequest {
    QString packageFile;     // the package to write or rewrite
    QString sourceFolder;    // where the working files are
    QStringList members;     // candidate members, in order; missing files are skipped
    QSet<QString> rewrite;   // upper-case names of the members that changed
    bool rewriteAll = false; // write every member again, changed or not
    bool replace = false;    // start a new archive; an existing package keeps nothing
    bool store = false;      // entries stored without compression
    int level = 9;           // deflate level otherwise
    QString password;        // entries enciphered with it (the traditional zip cipher) when set
    Progress progress;       // told how far the archive is written
};

// Writes the package: members that changed (or all) are taken from the source folder; the other
// entries of an existing package keep their bytes. Returns the names that were written. Raises
// KMisc::EZipError on any failure; the package on disk is then the one that was there before.
// A write that succeeds removes the temporaries that earlier writes of the package left behind
// when they were cut short ("<package>.XXXXXX", older than this write).
QStringList Write(const WriteRequest& request);

// Makes backupFile a copy of packageFile as it is now, replacing an older backup whole.
bool KeepBackup(const QString& packageFile, const QString& backupFile);

}  // namespace ProjectPackage
