/*
 * Shows the cases of a duplicate search in a grid, grouped by key, and lets the user take whole
 * groups out of the deletion. Fill sorts the rows and records each row's key in keys_, which
 * GroupLineDelegate reads to draw the lines between groups and BitBtn3Click reads to find a
 * group's rows. Grid and keys_ must therefore change together. Keeping a group also changes the
 * caller's search object, so the caller sees the result there once the dialog closes.
 */
#include "forms/mainwindow/DuplicateListFrm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/VariableCommands.h"

using namespace MainUnit;

namespace {

// A thick line under the last row of each group, so that groups stand apart.
class GroupLineDelegate : public QStyledItemDelegate {
public:
    // Holds a reference to the dialog's vector, not a copy, so rows filled in or removed later are
    // seen at the next paint.
    GroupLineDelegate(const std::vector<QString>& keys, QObject* parent) : QStyledItemDelegate(parent), keys_(keys) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const size_t r = size_t(index.row());
        // Compares neighbouring rows, so a group must lie in one block. Keys A, A, B, B give one
        // line, under row 1; the last row has no successor and gets none.
        if (r + 1 < keys_.size() && keys_[r] != keys_[r + 1]) {
            painter->save();
            painter->setPen(QPen(Qt::black, 2));
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            painter->restore();
        }
    }

private:
    const std::vector<QString>& keys_;
};

}  // namespace

TDuplicateListDlg::TDuplicateListDlg(TMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("DuplicateListDlg"));
    setWindowTitle(QStringLiteral("List of duplicate cases"));
    setSizeGripEnabled(true);
    resize(760, 480);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    SaveBtn = new QToolButton(this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    SaveBtn->setText(QStringLiteral("Save"));
    SaveBtn->setToolTip(QStringLiteral("Save table to disk"));
    PrintBtn = new QToolButton(this);
    PrintBtn->setObjectName(QStringLiteral("PrintBtn"));
    PrintBtn->setText(QStringLiteral("Print"));
    PrintBtn->setToolTip(QStringLiteral("Print table"));
    bar->addWidget(SaveBtn);
    bar->addWidget(PrintBtn);
    bar->addStretch(1);
    layout->addLayout(bar);
    DupGrid = new QTableWidget(this);
    DupGrid->setObjectName(QStringLiteral("DupGrid"));
    DupGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DupGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DupGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DupGrid->verticalHeader()->hide();
    DupGrid->setItemDelegate(new GroupLineDelegate(keys_, DupGrid));
    layout->addWidget(DupGrid, 1);
    auto* buttons = new QHBoxLayout;
    BitBtn3 = new QPushButton(QStringLiteral("Keep"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral(" Cancel "), this);
    buttons->addWidget(BitBtn3);
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(BitBtn3, &QPushButton::clicked, this, &TDuplicateListDlg::BitBtn3Click);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    const QString title = QStringLiteral("Duplicate cases");
    connect(SaveBtn, &QToolButton::clicked, this, [this, title] { main_.SaveTableToDisk(true, title, DupGrid, true, true); });
    connect(PrintBtn, &QToolButton::clicked, this, [this, title] { main_.PrintTheGrid(title, DupGrid); });
}

void TDuplicateListDlg::Fill(const QStringList& variables, const std::vector<Row>& rows, DuplicateSearch& search) {
    // Kept as a pointer for BitBtn3Click, so the search object must outlive the use of this
    // dialog.
    search_ = &search;
    // Rows of one group together: ordered by their group's key, the primary first.
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorts indexes because rows is read-only. Stability keeps the caller's order within a group:
    // primary A, primary B, duplicate A come out as indexes 0, 2, 1, with each primary on top as
    // long as the caller lists primaries first.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rows[a].key < rows[b].key; });
    DupGrid->clear();
    DupGrid->setColumnCount(int(variables.size()) + 1);
    DupGrid->setHorizontalHeaderLabels(QStringList{QStringLiteral("CASE NO.")} + variables);
    DupGrid->setRowCount(int(rows.size()));
    keys_.clear();
    int r = 0;
    for (size_t i : order) {
        auto* no = new QTableWidgetItem(QString::number(rows[i].record));
        no->setTextAlignment(Qt::AlignCenter);
        DupGrid->setItem(r, 0, no);
        for (int c = 0; c < rows[i].cells.size(); ++c) DupGrid->setItem(r, c + 1, new QTableWidgetItem(rows[i].cells[c]));
        // Pushed once per grid row in display order, so keys_[r] belongs to row r.
        keys_.push_back(rows[i].key);
        ++r;
    }
    DupGrid->resizeColumnsToContents();
    for (int c = 0; c < DupGrid->columnCount(); ++c)
        DupGrid->setColumnWidth(c, std::min(DupGrid->columnWidth(c) + 4, 400));
    DupGrid->resizeRowsToContents();
    // Gives "Keep" a current row to act on from the start.
    if (DupGrid->rowCount() > 0) DupGrid->selectRow(0);
    DupGrid->setFocus();
}

void TDuplicateListDlg::BitBtn3Click() {
    const int row = DupGrid->currentRow();
    // There is no current row when the grid is empty, and no search before Fill has run.
    if (row < 0 || size_t(row) >= keys_.size() || !search_) return;
    // A copy, because the loop erases from keys_ and a reference into it would go bad.
    const QString key = keys_[size_t(row)];
    search_->Keep(key);
    // Goes upwards so that a removal does not shift rows still to be visited. Grid row and key go
    // together, which keeps the remaining indexes matched.
    for (int r = DupGrid->rowCount() - 1; r >= 0; --r)
        if (keys_[size_t(r)] == key) {
            DupGrid->removeRow(r);
            keys_.erase(keys_.begin() + r);
        }
}
