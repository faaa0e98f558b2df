#include "forms/core/KMiscGrids.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/KMiscRichText.h"
#include "mainwindow/GridViewData.h"

namespace KMisc {

QStringList HiddenColumns;

void GetHiddenColumns(QTableWidget* grid) {
    HiddenColumns.clear();
    for (int c = 0; c < grid->columnCount(); ++c)
        if (grid->isColumnHidden(c) || grid->columnWidth(c) < 2) {
            HiddenColumns << QString::number(c);
            grid->setColumnHidden(c, false);
        }
}

void SetHiddenColumns(QTableWidget* grid) {
    for (qsizetype i = HiddenColumns.size() - 1; i >= 0; --i) {
        const int c = HiddenColumns[i].toInt();
        if (c >= 0 && c < grid->columnCount()) grid->setColumnHidden(c, true);
    }
}

QString GetCellText(QTableWidget* grid, int column, int row) {
    const QTableWidgetItem* item = grid->item(row, column);
    const QString text = item ? item->text() : QString();
    return text.startsWith(QLatin1String("{\\rtf")) ? RTFtoText(text) : text;
}

void FastGridSort(QTableWidget* grid, int column) {
    if (column < 0 || column >= grid->columnCount()) return;
    GetHiddenColumns(grid);
    const int rows = grid->rowCount(), columns = grid->columnCount();
    std::vector<int> order(rows);
    std::iota(order.begin(), order.end(), 0);
    std::vector<QString> keys(rows);
    for (int r = 0; r < rows; ++r) keys[r] = GetCellText(grid, column, r);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return QString::compare(keys[a], keys[b], Qt::CaseSensitive) < 0; });
    std::vector<std::vector<QTableWidgetItem*>> taken(rows, std::vector<QTableWidgetItem*>(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) taken[r][c] = grid->takeItem(r, c);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) grid->setItem(r, c, taken[order[r]][c]);
    SetHiddenColumns(grid);
}

void ShowGridHits(QWidget* window, QTableWidget* grid, const QString& title, int& count) {
    int visible = 0;
    int onlyVisible = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (!grid->isRowHidden(r)) {
            ++visible;
            onlyVisible = r;
        }
    const bool onlyRowEmpty = visible == 1 && GetCellText(grid, 1, onlyVisible).isEmpty();
    window->setWindowTitle(GridViewFrm::GridHitsCaption(title, visible, grid->rowCount(), onlyRowEmpty, count));
}

void ExpandTextColumn(QTableView* grid, int column, int leftOut) {
    std::vector<int> others;
    const int columns = grid->model() ? grid->model()->columnCount() : 0;
    for (int c = 0; c < columns; ++c)
        if (c != column && c != leftOut && !grid->isColumnHidden(c)) others.push_back(grid->columnWidth(c));
    grid->setColumnWidth(column, GridViewFrm::ExpandedColumnWidth(grid->viewport()->width(), others));
}

}  // namespace KMisc
