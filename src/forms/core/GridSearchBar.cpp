/*
 * Builds the bar and runs its text search over a table. Buttons and the Enter key lead to
 * FindNext, which passes the grid's size, current cell and a text reader to FindCell and then
 * moves the grid to the hit. FindCell knows nothing of widgets, so the search order can be used
 * and tested without a grid. The colour of the edit field carries the outcome of the last search.
 */
#include "forms/core/GridSearchBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

TGridSearchBar::TGridSearchBar(QTableWidget* grid, QWidget* parent) : QWidget(parent), grid_(grid) {
    setObjectName(QStringLiteral("GridSearchBar"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("SearchCloseBtn"));
    close_->setText(QStringLiteral("x"));
    close_->setToolTip(QStringLiteral("Close"));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("SearchEdit"));
    next_ = new QToolButton(this);
    next_->setObjectName(QStringLiteral("SearchNextBtn"));
    next_->setText(QStringLiteral("Find next"));
    previous_ = new QToolButton(this);
    previous_->setObjectName(QStringLiteral("SearchPreviousBtn"));
    previous_->setText(QStringLiteral("Find previous"));
    case_ = new QCheckBox(QStringLiteral("Match case"), this);
    case_->setObjectName(QStringLiteral("SearchMatchCase"));
    row->addWidget(close_);
    row->addWidget(new QLabel(QStringLiteral("Search:"), this));
    row->addWidget(edit_, 1);
    row->addWidget(next_);
    row->addWidget(previous_);
    row->addWidget(case_);
    connect(close_, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
    connect(next_, &QToolButton::clicked, this, [this] { FindNext(true); });
    connect(previous_, &QToolButton::clicked, this, [this] { FindNext(false); });
    // Enter finds the next hit; it must not reach the window, whose default button it would press.
    edit_->installEventFilter(this);
    // A red text belongs to the last search only, so the first change to it restores the normal
    // colour.
    connect(edit_, &QLineEdit::textChanged, this, [this] { edit_->setStyleSheet(QString()); });
}

bool TGridSearchBar::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends ShortcutOverride before KeyPress. Accepting it keeps Enter from being taken as a
    // shortcut, and searching only on KeyPress keeps one stroke from moving two hits.
    if (watched == edit_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (event->type() == QEvent::KeyPress) FindNext(true);
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TGridSearchBar::FindCell(int rows, int cols, const std::function<QString(int, int)>& cellText, const QString& text,
                              bool forward, Qt::CaseSensitivity cs, int& row, int& col) {
    if (text.isEmpty() || rows <= 0 || cols <= 0) return false;
    // Cells are numbered row by row in 64 bits, as rows times columns may exceed an int. With 4
    // columns, cell (2, 3) has number 11.
    const qint64 cells = qint64(rows) * cols;
    // Start just after (or before) the given cell; from nowhere, at the first (or last) cell.
    qint64 at = (row >= 0 && col >= 0) ? qint64(row) * cols + col : (forward ? -1 : cells);
    // Visits each cell once and the starting cell last, so a lone hit in the current cell is found
    // again rather than reported as missing.
    for (qint64 step = 0; step < cells; ++step) {
        // Adding cells keeps the backward remainder from going negative. With 12 cells, forward
        // from 11 gives 0 and backward from 0 gives 11.
        at = forward ? (at + 1) % cells : (at - 1 + cells) % cells;
        const int r = int(at / cols), c = int(at % cols);
        if (cellText(r, c).contains(text, cs)) {
            row = r;
            col = c;
            return true;
        }
    }
    return false;
}

bool TGridSearchBar::FindNext(bool forward) {
    // Both are -1 when the grid has no current cell, which makes FindCell start from an end of the
    // table.
    int row = grid_->currentRow(), col = grid_->currentColumn();
    const auto text = [this](int r, int c) {
        // A column hidden by a zero width holds nothing to find.
        if (grid_->isColumnHidden(c) || grid_->columnWidth(c) == 0) return QString();
        // A cell that was never filled has no item and counts as empty text.
        const QTableWidgetItem* item = grid_->item(r, c);
        return item ? item->text() : QString();
    };
    const bool found = FindCell(grid_->rowCount(), grid_->columnCount(), text, edit_->text(), forward,
                                case_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive, row, col);
    if (found) {
        grid_->setCurrentCell(row, col);
        // The item exists here: a hit needs a non-empty search text, and a cell without an item
        // reads as empty.
        grid_->scrollToItem(grid_->item(row, col));
    }
    // An empty search text returns false too but is not painted as a failure.
    edit_->setStyleSheet(found || edit_->text().isEmpty() ? QString() : QStringLiteral("color: #ff0000"));
    return found;
}
