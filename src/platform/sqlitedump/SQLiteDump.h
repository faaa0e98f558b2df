#pragma once

// One table of an SQLite database written as a tab-separated file: a header line of the column
// names, then one line per row, each line ended by CR LF. Inside a text value a backslash is
// written "\\", a line break (CR LF, CR or LF) "\r" and a TAB "\t"; a binary value is written
// as its bytes. The database is opened read-only and immutable, so that neither this program
// nor a journal left beside the file changes it.

#include <QString>

namespace hvCommon {

// False, with the reason in ErrorMessage(), when the database or the table cannot be read or the
// file cannot be written.
bool DB_SQLiteToTSV(const QString& database, const QString& outputFile, const QString& table);
QString ErrorMessage();

}  // namespace hvCommon
