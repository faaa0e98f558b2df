/*
 * Shows a checkable list of variable names and ties the OK button to it. Fill() loads the list,
 * item signals run refreshOk() while the user ticks, and Checked() gives the result after the
 * dialog is accepted.
 */
#include "forms/textmining/SelectDocFrm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSelectDocVar::TSelectDocVar(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SelectDocVar"));
    setWindowTitle(QStringLiteral("Document Selection"));
    auto* l = new QVBoxLayout(this);
    VarList = new QListWidget;
    VarList->setObjectName(QStringLiteral("VarList"));
    l->addWidget(VarList);
    auto* b = new QHBoxLayout;
    b->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"));
    b->addWidget(OKBtn);
    b->addWidget(CancelBtn);
    l->addLayout(b);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(VarList, &QListWidget::itemChanged, this, &TSelectDocVar::refreshOk);
    connect(VarList, &QListWidget::itemClicked, this, &TSelectDocVar::refreshOk);
    refreshOk();
}

void TSelectDocVar::Fill(const QStringList& variables, const QString& current) {
    VarList->clear();
    for (const QString& v : variables) {
        // Constructing the item with the list as its parent appends it and gives the list
        // ownership.
        auto* item = new QListWidgetItem(v, VarList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(v == current ? Qt::Checked : Qt::Unchecked);
    }
    // An empty list of variables sends no item signal, so OK has to be refreshed here or it would
    // keep the state of the previous list.
    refreshOk();
}

// Follows the order of the list, not that of ticking. With A and C ticked out of A, B and C, the
// result holds "A" and "C", each ended by a line break; with none ticked it is empty.
QString TSelectDocVar::Checked() const {
    QString out;
    for (int i = 0; i < VarList->count(); ++i)
        if (VarList->item(i)->checkState() == Qt::Checked) out += VarList->item(i)->text() + u'\n';
    return out;
}

void TSelectDocVar::refreshOk() {
    OKBtn->setEnabled(!Checked().isEmpty());
}
