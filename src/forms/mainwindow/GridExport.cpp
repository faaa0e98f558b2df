/*
 * Turns what a table view currently shows into plain strings for the clipboard or a printer. The
 * view is first read into a snapshot, and both the clipboard text and the printed HTML are built
 * from a snapshot, not from the view. The snapshot and the selection rectangle count their rows
 * and columns through the same two order helpers, so a rectangle fits a snapshot only while
 * headers, moved sections and hidden rows stay unchanged between the two calls. A view without a
 * model gives an empty snapshot and a default rectangle.
 */
#include "forms/mainwindow/GridExport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPrinter>
#include <QTableView>
#include <QTextDocument>

#include <algorithm>
#include <set>

namespace GridIOUnit {

namespace {

// The view's rows in shown order (the vertical header may have moved them), hidden ones left out.
std::vector<int> shownRows(const QTableView* grid) {
    std::vector<int> rows;
    const QAbstractItemModel* m = grid->model();
    if (!m) return rows;
    const QHeaderView* vh = grid->verticalHeader();
    for (int visual = 0; visual < m->rowCount(); ++visual) {
        const int logical = vh ? vh->logicalIndex(visual) : visual;
        // logicalIndex gives -1 for a position the header has no section for, so a header out of
        // step with the model adds no bogus row.
        if (logical >= 0 && !grid->isRowHidden(logical)) rows.push_back(logical);
    }
    return rows;
}

// Unlike shownRows, this keeps hidden columns, because the snapshot carries them with a hidden
// flag. With column 2 dragged to the front of three, the result is 2, 0, 1.
std::vector<int> columnOrder(const QTableView* grid) {
    std::vector<int> cols;
    const QAbstractItemModel* m = grid->model();
    if (!m) return cols;
    const QHeaderView* hh = grid->horizontalHeader();
    for (int visual = 0; visual < m->columnCount(); ++visual) cols.push_back(hh ? hh->logicalIndex(visual) : visual);
    return cols;
}

bool headerRowIsFirstRow(const QTableView* grid) {
    return grid->horizontalHeader() && grid->horizontalHeader()->isHidden();
}

}  // namespace

TExportGrid SnapshotOf(const QTableView* grid) {
    TExportGrid g;
    const QAbstractItemModel* m = grid->model();
    if (!m) return g;
    const bool rowHeader = grid->verticalHeader() && !grid->verticalHeader()->isHidden();
    // One fixed row in both cases: either the column header or, when that is hidden, the first
    // shown data row.
    g.fixedRows = 1;
    g.fixedCols = rowHeader ? 1 : 0;
    const std::vector<int> cols = columnOrder(grid);
    const std::vector<int> rows = shownRows(grid);
    // The row header's entry must come first, so that entry i of columns describes cell i of each
    // row.
    if (rowHeader) g.columns.push_back({grid->verticalHeader()->width(), false});
    for (int c : cols) g.columns.push_back({grid->columnWidth(c), grid->isColumnHidden(c)});
    // A grid that hides its column header draws its first row as the header instead.
    const bool columnHeader = !headerRowIsFirstRow(grid);
    if (columnHeader) {
        QStringList header;
        // The blank corner cell keeps the header row as long as the data rows, which start with
        // their row header text.
        if (rowHeader) header << QString();
        for (int c : cols) header << m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        g.cells.push_back(header);
        g.selected.push_back(false);
    }
    const QItemSelectionModel* sel = grid->selectionModel();
    for (int r : rows) {
        QStringList row;
        if (rowHeader) row << m->headerData(r, Qt::Vertical, Qt::DisplayRole).toString();
        bool selected = false;
        for (int c : cols) {
            const QModelIndex index = m->index(r, c);
            row << m->data(index, Qt::DisplayRole).toString();
            selected = selected || (sel && sel->isSelected(index));
        }
        // Must run before the row is added: when the column header is hidden, cells is still empty
        // for the first data row, and that row, serving as the header, is never marked as
        // selected.
        g.selected.push_back(selected && !g.cells.empty());
        g.cells.push_back(row);
    }
    return g;
}

// Gives the bounding box of the selected cells, so unselected cells between them are included.
// With both headers visible, selected cells at shown row 0, column 1 and row 2, column 3 give left
// 2, top 1, right 4, bottom 3.
TGridRect SelectionRectOf(const QTableView* grid) {
    TGridRect rect;
    const QItemSelectionModel* sel = grid->selectionModel();
    if (!sel || !grid->model()) return rect;
    const std::vector<int> cols = columnOrder(grid);
    const std::vector<int> rows = shownRows(grid);
    const int fc = grid->verticalHeader() && !grid->verticalHeader()->isHidden() ? 1 : 0;
    bool any = false;
    for (const QModelIndex& index : sel->selectedIndexes()) {
        const auto rowAt = std::find(rows.begin(), rows.end(), index.row());
        const auto colAt = std::find(cols.begin(), cols.end(), index.column());
        // Selected cells in hidden rows are not in the list and drop out; those in hidden columns
        // still widen the box.
        if (rowAt == rows.end() || colAt == cols.end()) continue;
        const int r = int(rowAt - rows.begin()) + (headerRowIsFirstRow(grid) ? 0 : 1);
        const int c = int(colAt - cols.begin()) + fc;
        // The first cell found sets all four sides, so the default values never take part in the
        // minimum and maximum.
        if (!any) rect = {c, r, c, r};
        rect.left = std::min(rect.left, c);
        rect.right = std::max(rect.right, c);
        rect.top = std::min(rect.top, r);
        rect.bottom = std::max(rect.bottom, r);
        any = true;
    }
    return rect;
}

void ToClipboard(const QTableView* grid, bool wholeTable) {
    QApplication::clipboard()->setText(ClipboardText(SnapshotOf(grid), wholeTable));
}

void CopySelectionWithHeaders(const QTableView* grid) {
    const TGridRect rect = SelectionRectOf(grid);
    // Right below left is taken as nothing selected, and the clipboard keeps its content.
    if (rect.right < rect.left) return;
    QApplication::clipboard()->setText(ClipboardText(SelectionWithHeaders(SnapshotOf(grid), rect), true));
}

QString PrintHtml(const TExportGrid& grid, const QString& title) {
    QString h = QStringLiteral("<html><body>");
    if (!title.isEmpty())
        h += QStringLiteral("<p align=\"center\" style=\"font-family:Arial; font-size:14pt; font-weight:bold;\">") +
             title.toHtmlEscaped() + QStringLiteral("</p><p style=\"font-size:1pt\">&nbsp;</p>");
    h += QStringLiteral("<table align=\"center\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><thead>");
    const TExportGrid plain = CopyGridAnsi(grid);
    for (int r = 0; r < plain.rowCount(); ++r) {
        // With one fixed row, row 0 lands in the table head and row 1 opens the body.
        if (r == plain.fixedRows) h += QStringLiteral("</thead><tbody>");
        h += QStringLiteral("<tr>");
        for (int c = 0; c < plain.colCount(); ++c) {
            const bool head = r < plain.fixedRows || c < plain.fixedCols;
            h += head ? QStringLiteral("<th>") : QStringLiteral("<td>");
            // Escaping has to come before the line breaks are put in, or the br tags would be
            // printed as text.
            QString text = plain.cell(c, r).toHtmlEscaped();
            text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            h += text + (head ? QStringLiteral("</th>") : QStringLiteral("</td>"));
        }
        h += QStringLiteral("</tr>");
    }
    // Without body rows the loop never reaches the switch from head to body, so it is made here to
    // keep the closing tags matched.
    if (plain.rowCount() <= plain.fixedRows) h += QStringLiteral("</thead><tbody>");
    h += QStringLiteral("</tbody></table></body></html>");
    return h;
}

void PrintGrid(const TExportGrid& grid, const QString& title, QPrinter& printer) {
    QTextDocument doc;
    doc.setHtml(PrintHtml(grid, title));
    doc.print(&printer);
}

}  // namespace GridIOUnit
