#pragma once

// Exporting the open project's cases and variables: the entries of the export dialog, the name
// a typed file gets, and the case table written as a workbook.

#include "mainwindow/GridIOUnit.h"

#include <QString>
#include <QStringList>

class DataModuleLink;
class SupportDatabase;
class TAdsTable;

namespace ProjectExport {

// The export dialog's filter, entry by entry (counted from 1), and the extension each gives a
// name typed without one.
QStringList ExportFilters();
QString EntryExtension(int entry);
// The chosen name, with the entry's extension appended (lower case) when it has none.
QString TargetName(const QString& typed, int entry);

// The case table as the sheet "Korvadel": the names of every field but the first (the case id)
// as the first row, then one row per case in the table's order and filter. Labelled integers
// become their labels, numbers keep their variable's decimals, dates and logical values keep
// their type, documents become their plain text and images "<image>". A record that cannot be
// read is skipped (counted in skipped). False, with a message, when the workbook could not be
// written.
bool ProjectToSpreadsheet(TAdsTable& table, const QString& fileName, QString* message, int* skipped = nullptr,
                          const GridIOUnit::ProgressFn& progress = {});

// The working copy for the package exports (TMain.ExportToLPJ): the second work folder emptied,
// then given "KVDProj.DBF" (with its memo file) holding the cases that pass the case filter,
// and the open project's ".STR", ".VLB", ".SET", ".OPT", ".LPJ", ".QRY" and ".SUP" files. The
// copied options file loses its [FILTER] section and, given a closed scratch support database
// component, the copied support database the image documents no copied case refers to. Unless skipConversion,
// the copy's string storage is converted for targetName (ConvertToFormat). False when the copy could not be
// made.
bool ExportToLPJ(DataModuleLink& dm, const QString& targetName, bool skipConversion,
                 QString* message = nullptr, SupportDatabase* scratch = nullptr);

// Converts the copied case table tableFile (closed) to 8-bit string storage, or to Unicode
// storage when targetName contains ".hprj", with its structure and value-label files beside it.
// The open project keeps its kind.
void ConvertToFormat(const QString& tableFile, const QString& targetName);

// Writes the lines of fileName again in the user's 8-bit code page (toAnsi) or in UTF-8 with a
// byte-order mark; nothing when it does not exist.
void ConvertTextfile(const QString& fileName, bool toAnsi);

// Removes from the support database supFile the image documents that no case of the case table
// tableFile refers to, then compacts it, through db (a closed support database component, left
// closed). An enciphered or unreadable database is left as it is. Returns the number of
// documents removed.
// With clearOutput the report pages go too (their table is left empty).
int PackMMTable2(SupportDatabase& db, const QString& tableFile, const QString& supFile,
                 bool clearOutput = false);

// The copy of the open project sent to a coder, as working files in the second work folder
// (emptied first): every case, or with filteredOnly only those the case filter passes (the
// table's filtering is set back as it was), and the other working files, the codebook's
// included. When the table is filtered or clearOutput is set, the copied support database loses
// the pictures no copied case refers to and, with clearOutput, its report pages. False, with a
// message, when the copy could not be made.
bool SendCopy(DataModuleLink& dm, bool filteredOnly, bool clearOutput, SupportDatabase* scratch,
              QString* message = nullptr);

// The reader package (TMain.ExportToLPZ): the cases that pass the case filter and the open
// project's working files under the stem "KVDReader", in a ZIP archive enciphered with the
// light packages' password, whose first byte is then overwritten with a space. False, with a
// message, when the archive could not be written.
bool ExportToLPZ(DataModuleLink& dm, const QString& fileName, QString* message = nullptr);

// The xBase entry: the case table as a temporary tab-delimited file (mode 2) beside the target,
// read into an xBase table under the target's name, then the temporary file deleted. False,
// with a message, when the table could not be written.
bool ExportToXBase(const QString& fileName, QString* message = nullptr);

}  // namespace ProjectExport
