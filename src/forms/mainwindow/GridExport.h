#pragma once

// The window side of the grid exports: a snapshot of what a table view shows (header, shown
// rows in shown order, column widths, hidden columns, selection), the clipboard copies and
// printing a grid with a title.

#include "mainwindow/GridIOUnit.h"

#include <QString>

class QPrinter;
class QTableView;

namespace GridIOUnit {

// The header row (and, when the view shows it, the row header as column 0) and the rows the view
// shows; the selection marks every row with a selected cell.
TExportGrid SnapshotOf(const QTableView* grid);
// The selected block of the snapshot, counted with the snapshot's fixed rows and columns.
TGridRect SelectionRectOf(const QTableView* grid);

// "Copy to clipboard": the whole table, or the header row and the selected rows.
void ToClipboard(const QTableView* grid, bool wholeTable);
// "Cells && headers": the selected block with its header row and column.
void CopySelectionWithHeaders(const QTableView* grid);

// The grid as an HTML document for printing: the title centred in bold 14-point Arial above
// the table, the header repeated on every page.
QString PrintHtml(const TExportGrid& grid, const QString& title);
void PrintGrid(const TExportGrid& grid, const QString& title, QPrinter& printer);

}  // namespace GridIOUnit
