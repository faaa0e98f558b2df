#pragma once

// Creating case tables from field definitions, the definition texts handed to the table layer,
// and the routines that add, rename, reorder and empty fields of the open project's case table.
//
// A field definition is "name,TYPE,length,decimals[,NULL]"; a field list is a sequence of
// definitions each ended by ";". Every restructure rewrites the table into a copy that replaces
// the old files only when it is complete, so a failure leaves the table, its structure file and
// its value-label file as they were. The routines that work on the case table find it through
// CaseHost() and leave it open or closed as they found it, unless said otherwise.

#include <QString>
#include <QStringList>

class TAdsTable;

namespace fastdb {

// The definitions collected for the next CreateExec, each ended by ";".
extern QString DataFieldDefs;

// Empties DataFieldDefs; the count is not used. Returns true.
bool CreateNewTable(int count);
// Appends one definition: "Z" timestamp, "G" and "T" binary (never NULL), "B" double, any other
// type word used as it is; a length of 0 is written as 1.
void CreateField(const QString& name, const QString& type, int length, int decimals);
// Creates the table file from DataFieldDefs, replacing the files of that name. More than 2030
// fields: the message "Too many variables - maximum 2030" and false. A list the table format
// cannot hold (a record too long, a bad name) raises kv::dbf::EDbfError before any file is
// touched. On success DataFieldDefs is emptied.
bool CreateExec(TAdsTable& table, const QString& fileName, bool keepOptions);
// Writes the variables' descriptors (NVar) and value labels beside a table just made, then empties
// NVar. The table is not the project's yet, so the project's table name is left as it was: named
// so, it would be offered for saving when the project closes.
void SaveNewTableDescriptors(const QString& tableFile);
// A new working table made from DataFieldDefs and the variables (NVar): created, its descriptors
// written beside it, and opened in table. False, with the variables forgotten, when CreateExec
// refused; what CreateExec and opening throw is passed on.
bool CreateAndOpenNewTable(TAdsTable& table, const QString& tableFile);
// Deletes a table file and the project files named like it (the options file only unless
// keepOptions).
void DeleteAllDataFiles(const QString& fileName, bool keepOptions);
// The definition of a field by its type letter (C, K, D, I, L, M, T, Z; any other is a double).
QString FieldTypeToStr(const QString& name, const QString& typeLetter, int width, int decimals);
// Adds one field, defined by FieldTypeToStr, to the case table. The first argument is ignored.
void AddDbaseField(const QString& unused, const QString& name, const QString& typeLetter, int width,
                   int decimals);
// The definition of a case-table field without its name; empty for a type it cannot express.
// The table must be open.
QString GetFieldStr(const QString& fieldName);
// Renames a case-table field with the given definition, and its header in the value-label file
// named like fileName. The label file and the structure file (with the field's descriptor under
// its new name) are journalled before the swap; the caller removes the structure journal once it
// has saved the structure.
void RenameField(const QString& fileName, const QString& oldName, const QString& newName,
                 const QString& definition);
// Swap journals: a file beside the case table that names the table file a restructure or
// rewrite is about to swap in (by its file identity) and holds lines of another file that must
// follow the swap. It is complete before the swap starts, so whoever finds it next to a table of
// that identity knows the swap happened and the lines still have to be written.
void WriteSwapJournal(const QString& journal, const QString& rewrittenTable, const QStringList& lines);
// The same for a change made in the table's header in place: the journal names the table's field
// names after the change, and applies when the table has them.
void WriteRenameJournal(const QString& journal, const QStringList& fieldNames, const QStringList& lines);
// Reads a journal: true, with its lines, when the table now in place is the one it names (or
// has the field names it names). Raises
// kv::rt::EInOutError for a damaged journal. The journal is left for the caller to remove.
bool ReadSwapJournal(const QString& journal, const QString& table, QStringList& lines);
// The journal of the structure file beside a case table.
QString StructureJournalPath(const QString& tableFile);
// The journal of the value-label file beside a case table.
QString LabelJournalPath(const QString& tableFile);
// The same for the value-label file (written with its copy in the miscellaneous data).
bool RecoverLabelJournal(const QString& tableFile);
// After a failed restructure or rewrite: a swap still pending (its new table waits beside the
// old) keeps its journals for the next opening; otherwise they are settled now.
void SettleSwapJournals(const QString& tableFile);
// For a restructure's last step before its swap: journals the structure file as it must be for
// the table written at DbfTable::rewritePath(tableFile) (see KMisc::StructureFileLinesFor).
void JournalStructureForRewrite(const QString& tableFile);
// Run at opening, before the structure is read: writes the structure file a killed restructure
// had journalled when its table was swapped in; drops the journal either way. True when written.
bool RecoverStructureJournal(const QString& tableFile);

// Changes case-table fields by a change list ("old,new,TYPE,length..."; see the table layer),
// the table closed meanwhile and reopened when it was open, also after a failure.
void ChangeField(const QString& changeList);
// Puts the case table's fields in the order of the names (the variable-order list, which does
// not hold "R3C_N0"); "R3C_N0" stays first and fields the list does not name follow the others.
// The structure file's links follow through a structure journal, which the caller removes once
// it has saved the structure.
void ReorderDbaseFields(const QStringList& order);
// Adds the record-id field "R3C_N0" in first place, reads the structure and value labels of the
// reopened table, keeps the borrowed-label links and gives every case a new key. The case
// table is open afterwards.
void AddRecordIDField();
// Empties the listed integer and float fields (each entry's first tab-separated item names one)
// in every record of the table.
void InitializeData(TAdsTable& table, const QStringList& entries);
// The same for the fields of a field list, on the case table.
void ClearNewVar(const QString& fieldList);

// Whether a BLOB variable holds images: from its descriptor's kind, or else from the current
// record's value, which then decides the kind. Never raises; false on any error.
bool IsImageVar(TAdsTable& table, const QString& varName);
// The opposite of IsImageVar, and true when that cannot tell.
bool IsDocVar(TAdsTable& table, const QString& varName);
// A BLOB field of the oldest kind, whose memo type is image (a general or picture field).
bool IsOldImageVar(TAdsTable& table, const QString& fieldName);

// A valid field name made of any text ("first name" gives "FIRST_NAME", "" gives "1").
QString FixFieldName(const QString& text);
// False, with the name unchanged, when it is no valid field name; otherwise the name is made
// unique among the variables (AGE taken gives AGE2, then AGE3 ...) and the result tells
// whether that succeeded.
bool ValidFieldName(QString& name);

// Puts the state of this unit back to its start values (tests).
void ResetFastdb();

}  // namespace fastdb
