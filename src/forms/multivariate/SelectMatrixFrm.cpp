/*
 * Splits a list of offered items into a row choice and a column choice by moving texts between
 * three list widgets. The offered list keeps its items all the time: a chosen one is only hidden
 * there, so it comes back at its old place when it is removed from the rows or columns. The lists
 * themselves are the only state, and updateState() derives the hidden items and the enabled
 * buttons from them after each change. Items are matched by their text.
 */
#include "forms/multivariate/SelectMatrixFrm.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "forms/core/CheckLists.h"

namespace {

// Reads the items in list order, hidden ones included.
QStringList texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

QListWidget* multiList(const QString& name, QWidget* parent) {
    auto* l = new QListWidget(parent);
    l->setObjectName(name);
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
}

}  // namespace

TSelectMatrixDlg::TSelectMatrixDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SelectMatrixDlg"));
    setWindowTitle(QStringLiteral("Select items in rows and columns"));
    resize(600, 420);
    CList = multiList(QStringLiteral("CList"), this);
    RowList = multiList(QStringLiteral("RowList"), this);
    ColList = multiList(QStringLiteral("ColList"), this);
    IncludeBtn = CheckLists::tool(QStringLiteral("IncludeBtn"), QStringLiteral(">"), QStringLiteral("Add to rows"), this);
    ExcludeBtn = CheckLists::tool(QStringLiteral("ExcludeBtn"), QStringLiteral("<"), QStringLiteral("Remove from rows"), this);
    Include2Btn = CheckLists::tool(QStringLiteral("Include2Btn"), QStringLiteral(">"), QStringLiteral("Add to columns"), this);
    Exclude2Btn =
        CheckLists::tool(QStringLiteral("Exclude2Btn"), QStringLiteral("<"), QStringLiteral("Remove from columns"), this);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = box->button(QDialogButtonBox::Ok);
    auto* g = new QGridLayout;
    g->addWidget(CList, 0, 0, 4, 1);
    g->setColumnStretch(0, 48);
    g->setColumnStretch(2, 52);
    auto* rowButtons = new QVBoxLayout;
    rowButtons->addWidget(IncludeBtn);
    rowButtons->addWidget(ExcludeBtn);
    auto* colButtons = new QVBoxLayout;
    colButtons->addWidget(Include2Btn);
    colButtons->addWidget(Exclude2Btn);
    g->addLayout(rowButtons, 1, 1);
    g->addLayout(colButtons, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("Rows:"), this), 0, 2);
    g->addWidget(RowList, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Columns:"), this), 2, 2);
    g->addWidget(ColList, 3, 2);
    auto* v = new QVBoxLayout(this);
    v->addLayout(g, 1);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(IncludeBtn, &QToolButton::clicked, this, [this] { IncludeBtnClick(RowList); });
    connect(Include2Btn, &QToolButton::clicked, this, [this] { IncludeBtnClick(ColList); });
    connect(ExcludeBtn, &QToolButton::clicked, this, [this] { ExcludeBtnClick(RowList); });
    connect(Exclude2Btn, &QToolButton::clicked, this, [this] { ExcludeBtnClick(ColList); });
    // A selection change in one of the lists can enable or disable the move buttons, so all three
    // lead to the same update.
    for (QListWidget* l : {CList, RowList, ColList})
        connect(l, &QListWidget::itemSelectionChanged, this, &TSelectMatrixDlg::updateState);
    updateState();
}

// Replaces the offered items and brings the choice into line with them. With rows A, B and columns
// C, offering B, C, D with keepChoice leaves row B and column C, and only D stays visible in
// CList.
void TSelectMatrixDlg::setItems(const QStringList& items, bool keepChoice) {
    CList->clear();
    CList->addItems(items);
    if (!keepChoice) {
        RowList->clear();
        ColList->clear();
    } else {
        // Items no longer analysed are dropped from the earlier choice.
        for (QListWidget* l : {RowList, ColList})
            for (int i = l->count() - 1; i >= 0; --i)
                if (!items.contains(l->item(i)->text())) delete l->takeItem(i);
    }
    updateState();
}

QStringList TSelectMatrixDlg::rows() const {
    return texts(RowList);
}

QStringList TSelectMatrixDlg::columns() const {
    return texts(ColList);
}

// Appends the selected items to the end of the target in CList order, so separate clicks decide
// the final order: adding D first and then A and B gives D, A, B. A hidden item can still count as
// selected, and skipping it keeps an already chosen item from being added again.
void TSelectMatrixDlg::IncludeBtnClick(QListWidget* target) {
    for (int i = 0; i < CList->count(); ++i) {
        QListWidgetItem* item = CList->item(i);
        if (item->isSelected() && !item->isHidden()) target->addItem(item->text());
    }
    // Cleared before the update, because the items just added would otherwise stay selected while
    // hidden.
    CList->clearSelection();
    updateState();
}

void TSelectMatrixDlg::ExcludeBtnClick(QListWidget* source) {
    // Runs backwards because takeItem() shifts the later items down by one. It also hands the
    // item's ownership to the caller, hence the delete.
    for (int i = source->count() - 1; i >= 0; --i)
        if (source->item(i)->isSelected()) delete source->takeItem(i);
    updateState();
}

// Calculates everything anew from the lists instead of tracking single changes, so it can be
// called at any time and more than once for the same change.
void TSelectMatrixDlg::updateState() {
    const QStringList chosen = texts(RowList) + texts(ColList);
    // Compares texts, so if two offered items have the same text, choosing one hides both.
    for (int i = 0; i < CList->count(); ++i) CList->item(i)->setHidden(chosen.contains(CList->item(i)->text()));
    bool treeSelection = false;
    // Must come after the hiding above, since only visible selected items count as something to
    // add.
    for (int i = 0; i < CList->count(); ++i) treeSelection |= CList->item(i)->isSelected() && !CList->item(i)->isHidden();
    IncludeBtn->setEnabled(treeSelection);
    Include2Btn->setEnabled(treeSelection);
    ExcludeBtn->setEnabled(!RowList->selectedItems().isEmpty());
    Exclude2Btn->setEnabled(!ColList->selectedItems().isEmpty());
    // The matrix needs at least one row and one column before it can be accepted.
    OkBtn->setEnabled(RowList->count() > 0 && ColList->count() > 0);
}
