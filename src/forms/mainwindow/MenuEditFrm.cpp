/*
 * Lets the user tick menu items and features to hide and stores the choice in the project's
 * options. Each showing of the dialog runs ReadMenuItems, which fills the tree and the check boxes
 * from those options; OK runs OkBtnClick, which writes them back. In between, ticking a branch
 * passes its state down to everything below it. The filling_ flag is shared by the filling and the
 * ticking code, so that changes made by the program are not taken for the user's clicks.
 */
#include "forms/mainwindow/MenuEditFrm.h"

#include <functional>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "core/KMiscOptions.h"

using namespace MainUnit;

TMenuEditDlg::TMenuEditDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MenuEditDlg"));
    setWindowTitle(QStringLiteral("Custom Menu Editor"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(QStringLiteral("Check menu items you would like to hide"), this));
    menuTree_ = new QTreeWidget(this);
    menuTree_->setObjectName(QStringLiteral("MenuTree"));
    menuTree_->setColumnCount(2);
    // The hidden second column carries each item's name, which is what gets saved; the visible
    // first column holds only the caption.
    menuTree_->setColumnHidden(1, true);
    menuTree_->header()->hide();
    box->addWidget(menuTree_, 1);
    auto* features = new QGroupBox(QStringLiteral("Hide the following features:"), this);
    auto* featureBox = new QVBoxLayout(features);
    auto check = [&](const char* name, const char* caption) {
        auto* c = new QCheckBox(QString::fromLatin1(caption), features);
        c->setObjectName(QString::fromLatin1(name));
        featureBox->addWidget(c);
        return c;
    };
    isADC_ = check("isADC", "Automatic Document Classification");
    isSaveQueries_ = check("isSaveQueries", "Saving and Retrieving Queries");
    isCA_ = check("IsCA", "Correspondence analysis");
    isHeatmap_ = check("isHeatmap", "Heatmap");
    box->addWidget(features);
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("OkBtn"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel "), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    box->addWidget(buttons);
    // The choice is saved before accept(), so whoever waits for the dialog's result finds the
    // options already written.
    connect(ok_, &QPushButton::clicked, this, [this] {
        OkBtnClick();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // itemChanged is also emitted for changes made in code, not only for clicks, which is why the
    // handler tests filling_.
    connect(menuTree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { MenuTreeItemChecked(item); });
    resize(420, 560);
}

// Reading again at each showing discards ticks left over from a cancelled session.
void TMenuEditDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ReadMenuItems();
}

void TMenuEditDlg::ReadMenuItems() {
    const TAdvancedOptions advanced = ParseAdvancedOptions(
        KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Advanced options"), QString()));
    MenuEditFrm::HideADC = advanced.hideADC;
    MenuEditFrm::HideQueries = advanced.hideQueries;
    MenuEditFrm::HideCA = advanced.hideCA;
    MenuEditFrm::HideHeatmap = advanced.hideHeatmap;
    isADC_->setChecked(advanced.hideADC);
    isSaveQueries_->setChecked(advanced.hideQueries);
    isCA_->setChecked(advanced.hideCA);
    isHeatmap_->setChecked(advanced.hideHeatmap);

    const QStringList hidden =
        ShortMenuNames(KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Short menu"), QString()));
    filling_ = true;
    menuTree_->clear();
    // Remembers the latest item at each of the three levels, so a flat list can be built into a
    // tree. For levels 0, 1, 2, 1 the last node hangs under parents[0], beside the second one. A
    // node must therefore come after its parent, and levels must stay within 0 to 2.
    QTreeWidgetItem* parents[3] = {nullptr, nullptr, nullptr};
    for (const TMenuEditorNode& node : MenuEditorTree(hidden)) {
        auto* item = node.level == 0 ? new QTreeWidgetItem(menuTree_) : new QTreeWidgetItem(parents[node.level - 1]);
        item->setText(0, node.text);
        item->setText(1, node.name);
        if (node.hasCheckBox()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, node.checked ? Qt::Checked : Qt::Unchecked);
        }
        parents[node.level] = item;
    }
    menuTree_->expandAll();
    filling_ = false;
}

void TMenuEditDlg::MenuTreeItemChecked(QTreeWidgetItem* item) {
    // An item without children has nothing to pass on. The state travels downwards only: changing
    // a child leaves its parent as it was.
    if (filling_ || item->childCount() == 0) return;
    // Without the flag each setCheckState below would call this handler again for every child that
    // has children of its own.
    filling_ = true;
    const Qt::CheckState state = item->checkState(0);
    std::function<void(QTreeWidgetItem*)> down = [&](QTreeWidgetItem* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            parent->child(i)->setCheckState(0, state);
            down(parent->child(i));
        }
    };
    down(item);
    filling_ = false;
}

// Needs a tree filled by ReadMenuItems. The tree is emptied at the end, so a second call without a
// new reading would store an empty list of hidden items.
void TMenuEditDlg::OkBtnClick() {
    QStringList names;
    // Goes through the whole tree, so a ticked branch and its ticked children are each stored by
    // name. Items without a name cannot be stored and are passed over.
    for (QTreeWidgetItemIterator it(menuTree_); *it; ++it)
        if (!(*it)->text(1).isEmpty() && (*it)->checkState(0) == Qt::Checked) names << (*it)->text(1);
    KMisc::SetLpjOption(QStringLiteral("Settings"), QStringLiteral("Short menu"), ShortMenuCommaText(names));
    TAdvancedOptions advanced;
    advanced.hideADC = isADC_->isChecked();
    advanced.hideQueries = isSaveQueries_->isChecked();
    advanced.hideCA = isCA_->isChecked();
    advanced.hideHeatmap = isHeatmap_->isChecked();
    KMisc::SetLpjOption(QStringLiteral("Settings"), QStringLiteral("Advanced options"), AdvancedOptionsText(advanced));
    menuTree_->clear();
}
