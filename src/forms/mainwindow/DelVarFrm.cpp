/*
 * Lets the user sort variable names into those to keep and those to delete, using two lists.
 * Buttons and double clicks go through MoveSelected, which takes items out of one list and appends
 * them to the other, so a name is in one list at a time. The lists are the only store: remaining
 * and toDelete read them when asked. UpdateButtons follows the selections, and setVariables starts
 * afresh with everything on the left.
 */
#include "forms/mainwindow/DelVarFrm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

TDelVarDlg::TDelVarDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DelVarDlg"));
    setWindowTitle(QStringLiteral("Delete variables"));
    SrcList = new QListWidget(this);
    SrcList->setObjectName(QStringLiteral("SrcList"));
    DstList = new QListWidget(this);
    DstList->setObjectName(QStringLiteral("DstList"));
    for (QListWidget* l : {SrcList, DstList}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AddBtn = new QPushButton(QStringLiteral(">"), this);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    RemoveBtn = new QPushButton(QStringLiteral("<"), this);
    RemoveBtn->setObjectName(QStringLiteral("RemoveBtn"));
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Existing variables:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Variables to delete:"), this), 0, 2);
    grid->addWidget(SrcList, 1, 0);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(AddBtn);
    middle->addWidget(RemoveBtn);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    grid->addWidget(DstList, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addLayout(buttons);

    connect(AddBtn, &QPushButton::clicked, this, [this] { MoveSelected(SrcList, DstList); });
    connect(RemoveBtn, &QPushButton::clicked, this, [this] { MoveSelected(DstList, SrcList); });
    // The clicked item is not passed on: the press has already selected it, and MoveSelected works
    // from the selection.
    connect(SrcList, &QListWidget::itemDoubleClicked, this, [this] { MoveSelected(SrcList, DstList); });
    connect(DstList, &QListWidget::itemDoubleClicked, this, [this] { MoveSelected(DstList, SrcList); });
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Entering one list clears the other's selection.
    connect(SrcList, &QListWidget::itemPressed, DstList, &QListWidget::clearSelection);
    connect(DstList, &QListWidget::itemPressed, SrcList, &QListWidget::clearSelection);
    // The move buttons depend on selection, not on whether a list has items, so both lists report
    // their selection changes.
    for (QListWidget* l : {SrcList, DstList})
        connect(l, &QListWidget::itemSelectionChanged, this, &TDelVarDlg::UpdateButtons);
    UpdateButtons();
}

void TDelVarDlg::setVariables(const QStringList& names) {
    // Both lists are emptied, so names moved to the right earlier do not linger when the dialog is
    // filled again.
    SrcList->clear();
    DstList->clear();
    SrcList->addItems(names);
    UpdateButtons();
}

static QStringList itemsOf(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

QStringList TDelVarDlg::remaining() const {
    return itemsOf(SrcList);
}

QStringList TDelVarDlg::toDelete() const {
    return itemsOf(DstList);
}

void TDelVarDlg::MoveSelected(QListWidget* from, QListWidget* to) {
    std::vector<int> rows;
    for (QListWidgetItem* it : from->selectedItems()) rows.push_back(from->row(it));
    // selectedItems promises no row order, and the loop below needs one: taking the highest row
    // first leaves the lower row numbers valid. With B and D selected in A B C D E, rows 1 and 3
    // are taken as 3, then 1, and the other list gains D, then B.
    std::sort(rows.begin(), rows.end());
    const int first = rows.empty() ? -1 : rows.front();
    // From the last selected to the first, each to the end of the other list.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) to->addItem(from->takeItem(*it));
    from->clearSelection();
    to->clearSelection();
    from->setFocus();
    if (from->count() > 0) {
        // The selection lands where the first moved item was, or on the last row if the list is
        // now shorter. Moving row 2 out of three rows gives min(2, 1) = 1; with nothing selected,
        // row 0 is chosen. Repeated clicks can thus move one name after another.
        const int at = first < 0 ? 0 : std::min(first, from->count() - 1);
        from->setCurrentRow(at);
        from->item(at)->setSelected(true);
    }
    UpdateButtons();
}

void TDelVarDlg::UpdateButtons() {
    AddBtn->setEnabled(!SrcList->selectedItems().isEmpty());
    RemoveBtn->setEnabled(!DstList->selectedItems().isEmpty());
}
