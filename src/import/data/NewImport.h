#pragma once

// Delimited text on the program's side: reading a text file into a case table through the
// data-import library, writing the case table as delimited text, and the project exchange
// package (".hpjs").
//
// Exchange package: UTF-8 text lines.
//   structure section  lines before the marker; lines holding "[Korvadel_" are section headers
//                      and are skipped. A structure line is: name TAB description TAB labels,
//                      the labels as value ":" label pairs separated by ";" (1:yes;2:no).
//   marker             a line holding "[Korvadel_Data]"
//   data section       a tab-separated table, its first line the variable names
// Empty lines are dropped in both sections.
//
// Export modes of ExportFichierASCII:
//   0  "," separated; string, document, image and memo values in double quotes
//   1  tab separated; no quotes
//   2  tab separated; string, document and image values in double quotes
// In every mode a value that would otherwise break its record (it holds the separator, a quote
// or a line break) is quoted as well, and quotes inside quoted values are doubled, so that
// what is written reads back as it was.

#include <QString>
#include <QStringList>

class TAdsTable;

namespace NewImport {

// The encoding a file's first line announces by its byte-order mark, on the line read as
// bytes: 8 for UTF-8, 16 for UTF-16 (little-endian), else 0.
int TextEncodingNo(const QString& firstLine);
// Reads a text file into lines: LF ends a line (not one between two CRs), CRs are dropped, a
// last line without LF counts. Lines are decoded from UTF-8 when valid and kept as 8-bit
// characters otherwise; a UTF-8 mark is dropped; a UTF-16 file is read as UTF-16.
// Raises kv::rt::EInOutError when the file cannot be read.
void LoadTextFile(const QString& fileName, QStringList& lines);

// Reads a tab- or comma-separated file into a case table through the data-import library:
// "tab" when the name holds ".TAB" or ".TSV" or the user chose the tab-separated source.
bool OuvreFichierASCII(bool tabSourceChosen, const QString& textFile, const QString& tableFile);

// Writes the case table of the open project (from its second field on) as delimited text in
// UTF-8, with the progress gauge and Stop; the table is left on its first record.
void ExportFichierASCII(const QString& outputFile, int mode);

// Applies one structure line (name, description, labels) to the descriptors of KMisc::NVar.
void FixVar(const QString& line);
// Applies every line of a structure file and writes the structure and value-label files of the
// table the descriptors belong to. Errors end it silently.
void AppendStructure(const QString& structureFile);

// Imports an exchange package as a new project named after it, with the extension ".hprj".
// False when the data could not be read or no project lifecycle is installed.
bool ImportHPJS(const QString& packageFile);

}  // namespace NewImport

class TAdsTable;

namespace NewImport {

// The project name of an imported variable: at most 10 characters of A-Z, 0-9 and "_",
// beginning with a letter, unique among `used` (which receives it). `upperName` is the
// foreign name upper-cased, `position` its place counted from 1.
QString FixVarName(const QString& upperName, int position, QStringList& used);

// Turns a ".dta" file into the working case table `remaining` + ".dbf" with its structure and
// value-label files. False when the file cannot be read or the table cannot be made; the
// reader's message has then been shown.
bool ImportStata(const QString& dataFile, const QString& remaining);

// Writes the records of `table` that pass its current filter to a ".dta" file; versionCode is
// 8, 13 or 14. Messages about sizes are collected in `notes`; false with `message` set when the
// file cannot be written (no file of that name is then left behind).
bool ExportToStata(TAdsTable& table, const QString& fileName, int versionCode, QString* message,
                   QStringList* notes = nullptr);

}  // namespace NewImport
