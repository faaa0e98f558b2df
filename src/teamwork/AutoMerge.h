#pragma once

// Synchronising a team's projects without the window: the coders' files named in the user
// table, the [AUTOMERGE] settings of the open project (with each coder file's stamp, the
// date-time of its last synchronisation), the pull that merges every changed coder file into the
// master, the push that copies the master back over the coders' files (each first kept as
// ".bak"), and the check for changed copies when the project opens.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "teamwork/ProjectMerge.h"

class TDM;

namespace codebook {
class Codebook;
}
namespace teamwork {
class UserTable;
}

namespace AutoMergeFrm {

struct Options {
    QString keyVariable;  // "[" names separated by "," "]"
    bool coding = true, cases = true, variables = true, log = true, reports = true, push = true;
    bool ignoreDates = false, check = true, backup = false;
    static Options Load();
    void Save() const;
    QStringList keyNames() const;
};

struct CoderFile {
    QString path;  // possibly empty
    int row = 0;   // the user's row in the user table
    QString user;
};

// Non-administrators who may assign codings or have a project file, in table order.
QVector<CoderFile> GetUserfilelist(const teamwork::UserTable& users);

// The stamp of a coder file (0 when none) and writing one: now plus 86.4 seconds.
double Stamp(const QString& path);
void SetStamp(const QString& path, double value);
// A file's last-modified date-time as a day number (days since 30 December 1899).
double FileModifiedDate(const QString& path);

// The key-variable list: "Record key" then the case table's fields from the second on that are
// neither binary nor memo.
QStringList KeyVariableChoices(TDM& dm);

struct SyncResult {
    int merged = 0;
    QString summary;
    QStringList problems;
    int codingNotFound = 0;
    QStringList messages;  // told as they happened ("Cannot merge this file! ...")
};

// Pulls every coder file into the open project. Stops before anything when the options give no
// key variable. progress as for the merge; caseDescription names the current case.
class TSynchronizer {
public:
    TSynchronizer(TDM& dm, codebook::Codebook& codebook);
    std::function<void(const QString&, double)> progress;
    std::function<QString()> caseDescription;
    SyncResult Run(const Options& options, const QVector<CoderFile>& files);
    // The result rows of the last merged file.
    const QVector<MergeFrm::HitRow>& lastFound() const { return lastFound_; }
    const QVector<MergeFrm::HitRow>& lastNotFound() const { return lastNotFound_; }

private:
    TDM& dm_;
    codebook::Codebook& codebook_;
    QVector<MergeFrm::HitRow> lastFound_, lastNotFound_;
};

struct PushResult {
    int copied = 0;
    int inUse = 0;
    QStringList problems;
};

// Copies the project package over every coder file. ask answers the questions (true: yes);
// chooseFile gives a file for a user without one (empty: none); saveUsers stores a chosen file in
// the user table.
PushResult Push(const QString& projectPackage, QVector<CoderFile>& files, const std::function<bool(const QString&)>& ask,
                const std::function<QString(const QString& user)>& chooseFile,
                const std::function<void(const CoderFile&)>& saveUsers);

struct OpenCheck {
    QStringList missing;
    int changed = 0;
    int inUse = 0;
    int listSize = 0;
};
OpenCheck CheckCoderFiles(const QVector<CoderFile>& files, const QString& projectPackage);

}  // namespace AutoMergeFrm
