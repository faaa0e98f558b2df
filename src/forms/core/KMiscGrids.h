#pragma once

// The window side of the shared grid routines: hidden columns kept around whole-grid work,
// sorting a result grid by one column, the hit count in a result window's caption, and the text
// column that takes the room the other columns leave.

#include <QString>
#include <QStringList>

class QTableView;
class QTableWidget;
class QWidget;

namespace KMisc {

// The indexes of the columns GetHiddenColumns found hidden (or narrower than 2 pixels), of one
// grid at a time.
extern QStringList HiddenColumns;
// Remembers the hidden columns and shows all of them.
void GetHiddenColumns(QTableWidget* grid);
// Hides again, from the last to the first, every column remembered.
void SetHiddenColumns(QTableWidget* grid);
// A cell's text; rich text ("{\rtf" at the start) as plain text.
QString GetCellText(QTableWidget* grid, int column, int row);
// Sorts the data rows (below the header, which a table widget keeps apart) ascending by the text
// of one column, character by character; equal texts keep their order. Hidden columns stay
// hidden and their cells move with their rows.
void FastGridSort(QTableWidget* grid, int column);
// Counts the visible data rows of a result grid and puts the count into the window's caption:
// title + count (+ " of " + total) + " Hits" / " Hit".
void ShowGridHits(QWidget* window, QTableWidget* grid, const QString& title, int& count);
// The column gets the grid's width less the widths (each + 1) of the other visible columns, save
// the one left out (-1 for none), less 19 pixels; at least 400.
void ExpandTextColumn(QTableView* grid, int column, int leftOut);

}  // namespace KMisc
