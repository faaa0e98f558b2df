#pragma once

// The data-import library: the calls through which the program reads outside data sources into
// case tables and project packages. It runs in process; the sources it can read here are
// delimited text, SPSS system files and picture metadata. The online, ODBC and news sources and
// the conversion wizard are not available, and their calls give the empty result that callers
// take as a cancelled import.
//
// Texts of the "8-bit" calls are byte strings; all others are Unicode.

#include <QByteArray>
#include <QString>

#include <QtGlobal>

// Prepares the library; true when it can be used (always, as it is part of the program).
bool hvData_Load();
// Releases what the library holds (the metadata of the last picture read).
void hvData_Unload();

// A package built from an online or survey source; always empty here.
QString hvData_Import(const QString& source, quint64* reserved);
// Reads a delimited text file ("tab" or "csv") into a new case table at tableFile, with a
// progress gauge and Stop. True when the table was written. A file that is damaged part way
// is read up to the damage, and the user is told the line where reading stopped.
bool hvData_ImportDataFile(const QString& textFile, const QString& format, const QString& tableFile);
// Reads an SPSS system file into a new case table (with its structure and value-label files)
// at tableFile, whose name ends ".dbf". True when the table was written.
bool hvData_ImportSPSSFile(const QString& savFile, const QString& tableFile);
// Sources that are not available: the empty name of a cancelled import.
QString hvData_ImportODBCFile();
QString hvData_ImportFactivaFiles();
QString hvData_ImportLexisNexisFiles();
QString hvData_RunConversionWizard();
QByteArray hvData_AppendA(const QByteArray& source, const QByteArray& connection);
QString hvData_GetLastConnectionString();
QString hvData_GetListOfDocuments();

// Reads the metadata of a picture file for later hvData_GetImageInfo calls; 1 when they were
// read, 0 when the file has none that can be read.
int hvData_ReadImageInfo(const QString& imageFile);
// One metadata value of the picture read last ("Title", "Subject", "Comments", "Tags",
// "Author", "Camera Make", "Camera Model", "Longitude", "Latitude", "Rating", "Date Taken",
// "Width", "Height"); empty when the picture has no such value.
QString hvData_GetImageInfo(const QString& key);

// UTF-8 bytes to the ANSI code page (invalid UTF-8 comes back unchanged).
QByteArray hvData_UTF8ToAnsi(const QByteArray& utf8);

// Settings of the library's own windows; kept for when it shows one.
void hvData_SetCustomFileMask(const QString& mask);
void hvData_SetFormsColor(quint32 color);
void hvData_SetFormsScreen(int monitor);
void hvData_SetParentForm(quint32 color, int monitor);
void hvData_SetUnicode();

namespace hvData {
// The settings above, as the library's windows would use them.
quint32 FormsColor();
int FormsScreen();
QString CustomFileMask();
bool Unicode();
// Puts the library's state back to its start values (tests).
void ResetDataImport();
}  // namespace hvData
