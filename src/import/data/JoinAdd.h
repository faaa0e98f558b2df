#pragma once

// Adding cases to the open project from another data file or project: every record of the
// other file, or only those whose key variables match no existing case. Variables both share by
// name are copied; coded values travel by their labels.
//
// Keys are compared value by value (texts trimmed and exact, numbers as numbers, dates as
// dates); no text of the source ever becomes part of an expression, so a value holding quotes
// or operators is only ever a value.

#include <QString>
#include <QStringList>

#include <functional>

class TAdsTable;

namespace JoinAdd {

// The working table a file is read through: data files (".XLS.XLSX.TAB.TSV.CSV.MDB.DTA.SAV.")
// are converted and project packages extracted into the second work folder; either way the
// result is KMisc::TempPath2 + "KVDProj.DBF". Empty when that failed (the user was told). The
// open project's folders, file names and variable descriptors are as before afterwards.
// `convert` runs the conversion of a data file (the import dispatch with its importers).
QString PrepareSource(const QString& file, const std::function<bool(const QString& file)>& convert);
// Whether a file's extension makes it a data file that is converted rather than extracted.
bool IsConvertedFile(const QString& file);
// Whether a table is the open project's own case table.
bool IsProjectTable(const QString& tableFile);
// Opens the source table; false (and nothing open) when it cannot be read.
bool OpenSource(TAdsTable& source, const QString& tableFile);

// The names of the project's variables (in variable order) that the source has as well, and
// which of them can be keys: those the source does not hold as blob or memo, without the case
// id. Saved keys (the [MONITOR] Match list) come first in `keys`, in their saved order.
struct CommonFields {
    QStringList common;      // copied into new cases
    QStringList candidates;  // key candidates not among the saved keys
    QStringList keys;        // saved keys still available
};
CommonFields FindCommonFields(TAdsTable& project, TAdsTable& source, const QStringList& savedKeys);

// Appends the source's records (only those whose keys match no case when keys is not empty).
// `progress` gets the number of records done and the percentage at most every 300 ms and
// returns false to stop. `sourceFile` names the source table for its value-label file.
// Returns the number of cases added; the project's value labels are saved afterwards.
int AppendCases(TAdsTable& project, TAdsTable& source, const QString& sourceFile, const CommonFields& fields,
                const QStringList& keys, const std::function<bool(int done, double percent)>& progress = {});

// "No new cases have been added!", "One new case added!" or "n new cases have been added!".
QString ReportText(int added);

// Records the file and the keys in [MONITOR] (Source, Monitor file, Match) for monitoring.
void RecordMonitor(const QString& file, const QStringList& keys);

}  // namespace JoinAdd
