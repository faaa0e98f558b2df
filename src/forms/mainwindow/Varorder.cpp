/*
 * Shows a list of names whose rows the user reorders by dragging or with two buttons, and hands
 * the resulting order back. The caller fills the list with setNames, runs the dialog and reads
 * names() after an accept. The widget's rows are the sole state, so drags and button moves end up
 * in the same place. Cancel doesn't put the rows back; the dialog's result tells whether to use
 * them.
 */
#include "forms/mainwindow/Varorder.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "mainwindow/VariableCommands.h"

TVarOrderDlg::TVarOrderDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("VarOrderDlg"));
    setWindowTitle(QStringLiteral("Variable order"));
    setSizeGripEnabled(true);
    ListOfCharts = new QListWidget(this);
    ListOfCharts->setObjectName(QStringLiteral("ListOfCharts"));
    ListOfCharts->setDragDropMode(QAbstractItemView::InternalMove);
    ListOfCharts->setDefaultDropAction(Qt::MoveAction);
    UpBtn = new QPushButton(QStringLiteral("Up"), this);
    UpBtn->setObjectName(QStringLiteral("UpBtn"));
    DownBtn = new QPushButton(QStringLiteral("Down"), this);
    DownBtn->setObjectName(QStringLiteral("DownBtn"));
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral(" Cancel"), this);
    auto* help = new QPushButton(QStringLiteral(" &Help"), this);
    help->setEnabled(false);

    auto* side = new QVBoxLayout;
    side->addWidget(UpBtn);
    side->addWidget(DownBtn);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(ListOfCharts, 1);
    top->addLayout(side);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(help);
    auto* box = new QVBoxLayout(this);
    box->addLayout(top);
    box->addLayout(buttons);
    connect(UpBtn, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(DownBtn, &QPushButton::clicked, this, [this] { Move(1); });
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TVarOrderDlg::setNames(const QStringList& names) {
    ListOfCharts->clear();
    ListOfCharts->addItems(names);
}

// Reads the rows from top to bottom at the time of the call, so it reflects whatever moves were
// made so far.
QStringList TVarOrderDlg::names() const {
    QStringList out;
    for (int i = 0; i < ListOfCharts->count(); ++i) out << ListOfCharts->item(i)->text();
    return out;
}

void TVarOrderDlg::Move(int delta) {
    const int from = ListOfCharts->currentRow();
    if (from < 0 || !ListOfCharts->currentItem()->isSelected()) return;
    QStringList items = names();
    // The move is tried on a copy first; a false result leaves the list widget untouched.
    if (!MainUnit::MoveListItem(items, from, from + delta)) return;
    // takeItem runs before insertItem, so the target index counts rows without the moved one: in
    // A, B, C, moving row 0 by 1 leaves B, C and inserts A at 1, giving B, A, C.
    ListOfCharts->insertItem(from + delta, ListOfCharts->takeItem(from));
    // Keeping the moved row current lets repeated clicks carry it further.
    ListOfCharts->setCurrentRow(from + delta);
}
