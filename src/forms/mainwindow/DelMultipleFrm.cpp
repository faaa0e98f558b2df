/*
 * Shows cases and their groups as a tree with check boxes and hands back the record numbers of the
 * ticked cases. setCases builds the tree, checkedRecords reads it on demand, and UpdateCaption
 * recounts after a change to keep the title and OK button in step. The tree itself holds the
 * state; updating_ marks the times when code, not the user, is setting check marks, so that
 * ItemChanged stays quiet.
 */
#include "forms/mainwindow/DelMultipleFrm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {
constexpr int kRecordRole = Qt::UserRole;
// Tells a case from a group: ItemChanged spreads the state of groups, checkedRecords collects
// cases.
constexpr int kIsCaseRole = Qt::UserRole + 1;
}  // namespace

TDelMultipleDlg::TDelMultipleDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DelMultipleDlg"));
    setWindowTitle(QStringLiteral("Delete Cases"));
    setSizeGripEnabled(true);
    RecordList = new QTreeWidget(this);
    RecordList->setObjectName(QStringLiteral("RecordList"));
    RecordList->setHeaderHidden(true);
    RecordList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* all = new QAction(QStringLiteral("Select all"), RecordList);
    auto* none = new QAction(QStringLiteral("Unselect all"), RecordList);
    RecordList->addAction(all);
    RecordList->addAction(none);
    connect(all, &QAction::triggered, this, [this] { SelectAll(true); });
    connect(none, &QAction::triggered, this, [this] { SelectAll(false); });
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addWidget(RecordList);
    box->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(RecordList, &QTreeWidget::itemChanged, this, &TDelMultipleDlg::ItemChanged);
    UpdateCaption();
}

// Nodes must come parent first, since an item hangs under the latest group seen one level up. A
// group at level 0, a group at level 1 and a case at level 2 make a three-deep branch; a list with
// all nodes at level 0 stays flat.
void TDelMultipleDlg::setCases(const std::vector<MainUnit::CaseNode>& nodes, quint32 preselect) {
    // Setting text, data or check state on an item in the tree emits itemChanged; without the
    // flag, each would recount the whole tree.
    updating_ = true;
    RecordList->clear();
    std::vector<QTreeWidgetItem*> parents(3, nullptr);
    QTreeWidgetItem* chosen = nullptr;
    for (const MainUnit::CaseNode& n : nodes) {
        QTreeWidgetItem* parent = n.level > 0 ? parents[size_t(n.level - 1)] : nullptr;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(RecordList);
        item->setText(0, n.text.trimmed());
        item->setData(0, kRecordRole, n.record);
        item->setData(0, kIsCaseRole, n.isCase);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        if (!n.isCase && n.level < 2) parents[size_t(n.level)] = item;
        // The first case with this record number wins; groups are not considered.
        if (n.isCase && n.record == preselect && !chosen) chosen = item;
    }
    RecordList->expandAll();
    if (chosen) {
        chosen->setCheckState(0, Qt::Checked);
        RecordList->setCurrentItem(chosen);
        RecordList->scrollToItem(chosen);
    }
    updating_ = false;
    UpdateCaption();
}

std::vector<quint32> TDelMultipleDlg::checkedRecords() const {
    std::vector<quint32> out;
    // Ticked groups add nothing themselves, so the count is of cases alone.
    for (QTreeWidgetItemIterator it(RecordList); *it; ++it)
        if ((*it)->data(0, kIsCaseRole).toBool() && (*it)->checkState(0) == Qt::Checked)
            out.push_back((*it)->data(0, kRecordRole).toUInt());
    return out;
}

int TDelMultipleDlg::checkedCount() const {
    return int(checkedRecords().size());
}

void TDelMultipleDlg::SelectAll(bool checked) {
    updating_ = true;
    // The iterator reaches items at every depth, so the pass needs no help from ItemChanged.
    for (QTreeWidgetItemIterator it(RecordList); *it; ++it) (*it)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    updating_ = false;
    UpdateCaption();
}

void TDelMultipleDlg::ItemChanged(QTreeWidgetItem* item) {
    if (updating_) return;
    // A group gives its direct children its state.
    if (!item->data(0, kIsCaseRole).toBool()) {
        // Ticking the children emits itemChanged again; the flag makes those nested calls return
        // at once, leaving one recount at the end.
        updating_ = true;
        for (int i = 0; i < item->childCount(); ++i) item->child(i)->setCheckState(0, item->checkState(0));
        updating_ = false;
    }
    UpdateCaption();
}

void TDelMultipleDlg::UpdateCaption() {
    const int n = checkedCount();
    // With nothing ticked the title reads "Delete 0 case(s)" and OK is disabled.
    OkBtn->setEnabled(n > 0);
    setWindowTitle(QStringLiteral("Delete ") + QString::number(n) + QStringLiteral(" case(s)"));
}
