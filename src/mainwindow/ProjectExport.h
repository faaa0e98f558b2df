#pragma once

// Exporting the open project's cases and variables: the entries of the export dialog, the name
// a typed file gets, and the case table written as a workbook.

#include "mainwindow/GridIOUnit.h"

#include <QString>
#include <QStringList>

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

}  // namespace ProjectExport
