/*
 * Pulls the coders' copies into the open project, pushes the master back over them and counts the
 * copies changed since the last pull. These operations share one stamp per file path, kept among
 * the project's options. Run compares it with the file's modification date, hands newer files to
 * TProjectMerge and moves the stamp forward once a merge has changed something; Push and
 * CheckCoderFiles just read it. GetUserfilelist builds the file list they take. Trouble with a
 * single file is noted as text in the result and the loop goes on to the next.
 */
#include "teamwork/AutoMerge.h"

#include <QDir>
#include <QFileInfo>

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/runtime/DateTime.h"
#include "teamwork/ProjectMerge.h"
#include "teamwork/Users.h"

namespace AutoMergeFrm {

namespace {

const QString kSection = QStringLiteral("AUTOMERGE");

bool autoMergeBinaryOrMemo(TFieldType t) {
    return t == ftBlob || t == ftGraphic || t == ftTypedBinary || t == ftMemo || t == ftWideMemo || t == ftFmtMemo;
}

// Eight decimals of a day keep a stamp exact to about a millisecond. The default six significant
// digits would turn 45123.75678 into 45123.8, over an hour off.
QString autoMergeNumber(double value) {
    return QString::number(value, 'f', 8);
}

}  // namespace

Options Options::Load() {
    Options o;
    o.keyVariable = KMisc::GetLpjOption(kSection, QStringLiteral("Key variable"), QString());
    o.coding = KMisc::GetLpjOption(kSection, QStringLiteral("Coding"), true);
    o.cases = KMisc::GetLpjOption(kSection, QStringLiteral("Cases"), true);
    o.variables = KMisc::GetLpjOption(kSection, QStringLiteral("Variables"), true);
    o.log = KMisc::GetLpjOption(kSection, QStringLiteral("Log entries"), true);
    o.reports = KMisc::GetLpjOption(kSection, QStringLiteral("Reports"), true);
    o.push = KMisc::GetLpjOption(kSection, QStringLiteral("Push"), true);
    o.ignoreDates = KMisc::GetLpjOption(kSection, QStringLiteral("Ignore dates"), false);
    o.check = KMisc::GetLpjOption(kSection, QStringLiteral("Check"), true);
    o.backup = KMisc::GetLpjOption(kSection, QStringLiteral("Backup"), false);
    return o;
}

// The names must stay the same as in Load; one changed on a single side makes that option come
// back as its default.
void Options::Save() const {
    KMisc::SetLpjOption(kSection, QStringLiteral("Key variable"), keyVariable);
    KMisc::SetLpjOption(kSection, QStringLiteral("Coding"), coding);
    KMisc::SetLpjOption(kSection, QStringLiteral("Cases"), cases);
    KMisc::SetLpjOption(kSection, QStringLiteral("Variables"), variables);
    KMisc::SetLpjOption(kSection, QStringLiteral("Log entries"), log);
    KMisc::SetLpjOption(kSection, QStringLiteral("Reports"), reports);
    KMisc::SetLpjOption(kSection, QStringLiteral("Push"), push);
    KMisc::SetLpjOption(kSection, QStringLiteral("Ignore dates"), ignoreDates);
    KMisc::SetLpjOption(kSection, QStringLiteral("Check"), check);
    KMisc::SetLpjOption(kSection, QStringLiteral("Backup"), backup);
}

// Takes the text between the first "[" and the last "]", or the whole text without such a pair.
// "[ID,WAVE]" has its brackets at 0 and 8, so 7 characters from 1 give ID and WAVE. Blank names
// are dropped.
QStringList Options::keyNames() const {
    const qsizetype open = keyVariable.indexOf(u'[');
    const qsizetype close = keyVariable.lastIndexOf(u']');
    const QString inner = open >= 0 && close > open ? keyVariable.mid(open + 1, close - open - 1) : keyVariable;
    QStringList names;
    for (const QString& n : inner.split(u',', Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty()) names << n.trimmed();
    return names;
}

// A "1" at the start of the rights leaves a user out; otherwise a "1" as seventh character or a
// file name is enough, so a listed path can be empty. The row counts the skipped users too, and
// thus indexes users.users directly.
QVector<CoderFile> GetUserfilelist(const teamwork::UserTable& users) {
    QVector<CoderFile> files;
    for (int row = 0; row < users.users.size(); ++row) {
        const teamwork::UserEntry& u = users.users[row];
        if (u.rights.startsWith(u'1')) continue;
        if (u.rights.mid(6, 1) == QLatin1String("1") || !u.file.isEmpty()) files.append({u.file, row, u.name});
    }
    return files;
}

// The path itself is the setting name, so the same file spelled another way has no stamp and reads
// as 0.
double Stamp(const QString& path) {
    return KMisc::RobustStrToFloat(KMisc::GetLpjOption(kSection, path, QStringLiteral("0")));
}

void SetStamp(const QString& path, double value) {
    KMisc::SetLpjOption(kSection, path, autoMergeNumber(value));
}

// Callers here test that the file exists first, since a missing file has no valid modification
// time.
double FileModifiedDate(const QString& path) {
    return kv::rt::QDateTimeToDateTime(QFileInfo(path).lastModified());
}

QStringList KeyVariableChoices(TDM& dm) {
    QStringList names{QStringLiteral("Record key")};
    if (!dm.Table1.Active()) return names;
    for (int i = 1; i < dm.Table1.FieldCount(); ++i) {
        TField* f = dm.Table1.Fields()[i];
        if (!autoMergeBinaryOrMemo(f->DataType())) names << f->FieldName();
    }
    return names;
}

TSynchronizer::TSynchronizer(TDM& dm, codebook::Codebook& codebook) : dm_(dm), codebook_(codebook) {}

// Once a merge object exists, each way out of the loop body passes through CloseOther, and skipped
// files use continue so that Merging is cleared at the end. A new early exit has to keep both.
SyncResult TSynchronizer::Run(const Options& options, const QVector<CoderFile>& files) {
    SyncResult result;
    const QStringList keys = options.keyNames();
    MergeFrm::Merging = true;
    dm_.ClearWordIndex();
    for (const CoderFile& file : files) {
        if (file.path.isEmpty() || !QFileInfo::exists(file.path)) continue;
        const QString name = QFileInfo(file.path).fileName();
        // With 0 as the last date, the comparison below lets through files of any present-day
        // date.
        const double last = options.ignoreDates ? 0 : Stamp(file.path);
        if (KMisc::FileInUse(file.path)) {
            result.problems << QStringLiteral("%1 file in use.").arg(name);
            continue;
        }
        if (FileModifiedDate(file.path) <= last) {
            result.problems << QStringLiteral("%1 file was not modified since the last merge.").arg(name);
            continue;
        }
        MergeFrm::TProjectMerge merge(dm_, codebook_);
        merge.progress = progress;
        merge.caseDescription = caseDescription;
        merge.PublicFileToMerge = file.path;
        // The copy's own coder is who its codings should come from (and the administrator).
        merge.ExpectedCoders = {file.user};
        if (!merge.ReadFileInfo()) {
            result.problems << merge.Error;
            merge.CloseOther();
            continue;
        }
        // The match is exact, including letter case.
        for (MergeFrm::CheckItem& i : merge.MatchVar) i.checked = keys.contains(i.name);
        for (int i = 0; i < merge.DocVar.size(); ++i) merge.DocVar[i].checked = i == 0;
        if (!merge.CanMerge) {
            result.messages << QStringLiteral("Cannot merge this file! No matching document variable.");
            merge.CloseOther();
            continue;
        }
        // Taken before DoMerge, which works on the same codebook, so the later difference is what
        // this file added: 40 before and 43 after gives 3.
        const int codesBefore = int(codebook_.Tree().CodeNames().size());
        // A failed match gives up the file only if IdenticalKeys is set too; without it the merge
        // goes ahead.
        if (!merge.CheckForMatches() && merge.IdenticalKeys) {
            result.problems << QStringLiteral("%1: ").arg(name) + merge.Error;
            merge.CloseOther();
            continue;
        }
        merge.ImportCoding = options.coding;
        merge.ImportCases = options.cases;
        merge.ImportVariables = options.variables;
        merge.ImportLog = options.log;
        merge.ImportReports = options.reports;
        for (MergeFrm::CheckItem& i : merge.NewVar) i.checked = options.variables;
        const bool changed = merge.DoMerge();
        if (!merge.UnexpectedCoders.isEmpty())
            result.problems << QStringLiteral("%1 holds codings by %2, not by its coder %3.")
                                   .arg(name, merge.UnexpectedCoders.join(QStringLiteral(", ")), file.user);
        // A merge that changed nothing leaves the stamp alone, so the file is read again on the
        // next run.
        if (changed) {
            ++result.merged;
            // 0.001 day is 86.4 seconds; a file date falling within that margin after the merge
            // still counts as unmodified.
            SetStamp(file.path, kv::rt::Now() + 0.001);
            result.summary += QStringLiteral("     ") + name + u'\n';
            if (options.coding) {
                result.summary += QStringLiteral("         %1 code(s) added\n").arg(int(codebook_.Tree().CodeNames().size()) - codesBefore);
                result.summary += QStringLiteral("         %1 coding(s) added\n").arg(merge.CodingAdded);
            }
            if (options.variables) result.summary += QStringLiteral("         %1 variable(s) added\n").arg(merge.NVars);
            if (options.cases) result.summary += QStringLiteral("         %1 case(s) added\n").arg(merge.NCases);
            if (options.reports) result.summary += QStringLiteral("         %1 report(s) added\n").arg(merge.NReports);
            if (options.log) result.summary += QStringLiteral("         %1 log entries added\n").arg(merge.NLogs);
            result.summary += u'\n';
            result.codingNotFound = merge.CodingNotFound;
            // Replaced rather than appended, and untouched by a run in which no file changed
            // anything.
            lastFound_ = merge.FoundRows;
            lastNotFound_ = merge.NotFoundRows;
        }
        merge.CloseOther();
    }
    MergeFrm::Merging = false;
    return result;
}

// ask must be callable, while chooseFile and saveUsers may be empty. A chosen path is written into
// the caller's list and saved before the copy is tried, so it stays even if the copy fails.
PushResult Push(const QString& projectPackage, QVector<CoderFile>& files, const std::function<bool(const QString&)>& ask,
                const std::function<QString(const QString& user)>& chooseFile,
                const std::function<void(const CoderFile&)>& saveUsers) {
    PushResult result;
    for (CoderFile& file : files) {
        const double last = Stamp(file.path);
        if (file.path.isEmpty()) {
            if (!ask(QStringLiteral("User %1 does not have a project file name and location. Do you want to create one?")
                         .arg(file.user)))
                continue;
            const QString chosen = chooseFile ? chooseFile(file.user) : QString();
            if (chosen.isEmpty()) continue;
            if (!ask(QStringLiteral("Do you want to save this project file?"))) continue;
            file.path = chosen;
            if (saveUsers) saveUsers(file);
        }
        const QString name = QFileInfo(file.path).fileName();
        if (KMisc::FileInUse(file.path)) {
            result.problems << QStringLiteral("%1 file in use.").arg(name);
            ++result.inUse;
            continue;
        }
        if (!QFileInfo(QFileInfo(file.path).absolutePath()).isDir()) {
            result.problems << QStringLiteral("%1 directory does not exist.").arg(name);
            continue;
        }
        // Without a stamp (below 0.01) or without an existing file there is nothing to compare,
        // and no question is asked.
        if (last >= 0.01 && QFileInfo::exists(file.path) && FileModifiedDate(file.path) > last &&
            !ask(QStringLiteral("The project file %1 has been modified since the last synchronization. Replacing this file "
                                "may cause a lost of information.  Do you really want to replace this project file?")
                     .arg(name)))
            continue;
        bool ok = true;
        // The master is copied only after the backup succeeded: a failed backup leaves ok false,
        // the second copy is not tried and the coder's file stays as it was.
        if (QFileInfo::exists(file.path)) ok = KMisc::CopyFile2(file.path, file.path + QStringLiteral(".bak"));
        ok = ok && KMisc::CopyFile2(projectPackage, file.path);
        if (ok)
            ++result.copied;
        else
            result.problems << QStringLiteral("%1 cannot be written.").arg(name);
    }
    return result;
}

OpenCheck CheckCoderFiles(const QVector<CoderFile>& files, const QString& projectPackage) {
    OpenCheck check;
    check.listSize = int(files.size());
    const QString own = QFileInfo(projectPackage).absoluteFilePath();
    // Settled over the whole list before the second loop, because it switches off the change count
    // for all files. Missing files are still listed.
    bool ownIsCoderFile = false;
    for (const CoderFile& f : files)
        if (!f.path.isEmpty() && QFileInfo(f.path).absoluteFilePath() == own) ownIsCoderFile = true;
    for (const CoderFile& f : files) {
        if (!QFileInfo::exists(f.path)) {
            if (!f.path.trimmed().isEmpty()) check.missing << f.path;
            continue;
        }
        if (ownIsCoderFile) continue;
        // The same test as in Run, where a date equal to the stamp also counts as unmodified.
        // inUse counts only files already in changed.
        if (Stamp(f.path) < FileModifiedDate(f.path)) {
            ++check.changed;
            if (KMisc::FileInUse(f.path)) ++check.inUse;
        }
    }
    return check;
}

}  // namespace AutoMergeFrm
