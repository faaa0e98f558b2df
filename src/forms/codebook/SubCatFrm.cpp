/*
 * Builds a tree of the normal categories below a root entry and stores the path of the one that is
 * clicked. The constructor gives each entry its full path as item data, and Choose copies that
 * path to the static SubCatPath and accepts the dialog.
 */
#include "forms/codebook/SubCatFrm.h"

#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "codebook/CodeTreeModel.h"

// Shared by all instances and set only by a successful Choose, so after a cancelled dialog it
// still holds the previous path.
QString TSubCatDlg::SubCatPath;

TSubCatDlg::TSubCatDlg(const codebook::CodeTreeModel& model, int maxLevels, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SubCatDlg"));
    setWindowTitle(QStringLiteral("Create Subcategory"));
    auto* box = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("CatTree"));
    tree_->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(tree_, {QStringLiteral("<ROOT>")});
    root->setData(0, Qt::UserRole, QString());
    // A std::function because the lambda calls itself. Skipping a category skips everything below
    // it.
    std::function<void(const codebook::CodeItem*, QTreeWidgetItem*, int)> add =
        [&](const codebook::CodeItem* item, QTreeWidgetItem* parentItem, int level) {
            for (int r = 0; r < item->ChildCount(); ++r) {
                const codebook::CodeItem* c = item->Child(r);
                if (!c->IsCategory() || c->State() != codebook::kCategoryNormal) continue;
                auto* w = new QTreeWidgetItem(parentItem, {c->Name()});
                // Paths grow from the parent's: A under the root gives "A\", and B below it
                // "A\B\".
                const QString path = parentItem->data(0, Qt::UserRole).toString() + c->Name() + u'\\';
                w->setData(0, Qt::UserRole, path);
                // No room for a category below an entry this deep.
                if (level >= maxLevels - 1) {
                    // With maxLevels 3, level 1 can be chosen, while levels 2 and deeper are shown
                    // but disabled.
                    w->setDisabled(true);
                    w->setForeground(0, QColor(192, 192, 192));
                }
                add(c, w, level + 1);
            }
        };
    add(model.Root(), root, 1);
    tree_->expandAll();
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Choose(item); });
    box->addWidget(tree_);
}

bool TSubCatDlg::Choose(QTreeWidgetItem* item) {
    if (!item || item->isDisabled()) return false;
    SubCatPath = item->data(0, Qt::UserRole).toString();
    accept();
    return true;
}
