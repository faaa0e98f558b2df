/*
 * Lets the user review, edit and page through suggested codes before they are applied. Execute
 * borrows the caller's two lists, records them as a new version and shows them as a tree. Edits
 * change the tree and the category lines at once, while the theme lines are rebuilt from the tree
 * only on leaving a modified version or applying it. The versions outlive one Execute call, so
 * suggestions from before a retry can be reached again with the "<" button. The modified_ flag
 * decides whether the tree has to be written back.
 */
#include "forms/ai/SuggestedCodesFrm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "ai/AIScripts.h"
#include "core/KMiscMessages.h"

namespace {
// Joins the lines of a list into one stored version. A control character is used because the lines
// themselves contain tabs.
const QChar kVersionSeparator(30);
// Holds true on an item that is a category and false on a code.
constexpr int kCategoryRole = Qt::UserRole + 1;

// Returns the first item with this name in tree order, ignoring case, or null. A rename passes its
// own item as except, so that it does not clash with itself; leavesOnly skips the categories.
QTreeWidgetItem* findName(QTreeWidget* tree, const QString& name, const QTreeWidgetItem* except = nullptr,
                          bool leavesOnly = false) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (*it == except) continue;
        if (leavesOnly && (*it)->data(0, kCategoryRole).toBool()) continue;
        if ((*it)->text(0).compare(name, Qt::CaseInsensitive) == 0) return *it;
    }
    return nullptr;
}

// Removes the first line that belongs to the name. The tab is part of the test so that deleting
// "Food" does not hit a line starting with "Foodie".
void deleteCat(QStringList& categories, const QString& name) {
    for (qsizetype i = 0; i < categories.size(); ++i) {
        if (categories[i].startsWith(name + u'\t') || categories[i] == name) {
            categories.removeAt(i);
            return;
        }
    }
}
}  // namespace

TSuggestedCodesDlg::TSuggestedCodesDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SuggestedCodesDlg"));
    setWindowTitle(QStringLiteral("Suggested Codes"));
    auto* layout = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    const auto button = [&](const QString& text, const QString& hint, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setToolTip(hint);
        b->setObjectName(QString::fromLatin1(name));
        tools->addWidget(b);
        return b;
    };
    NewBtn_ = button(QStringLiteral("New..."), QStringLiteral("Create a new code"), "NewBtn");
    EditBtn_ = button(QStringLiteral("Edit..."), QStringLiteral("Edit the code or category"), "EditBtn");
    DeleteBtn_ = button(QStringLiteral("Delete..."), QStringLiteral("Delete the code"), "DeleteBtn");
    PriorBtn_ = button(QStringLiteral("<"), QStringLiteral("Prior suggested codes"), "PriorBtn");
    NextBtn_ = button(QStringLiteral(">"), QStringLiteral("Next suggested codes"), "NextBtn");
    tools->addStretch();
    layout->addLayout(tools);
    CodeList_ = new QTreeWidget(this);
    CodeList_->setHeaderHidden(true);
    layout->addWidget(CodeList_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    QPushButton* apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("ApplyBtn"));
    QPushButton* retry = new QPushButton(QStringLiteral("Retry"), this);
    retry->setObjectName(QStringLiteral("RetryBtn"));
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel "), this);
    bottom->addWidget(apply);
    bottom->addWidget(retry);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    connect(NewBtn_, &QPushButton::clicked, this, &TSuggestedCodesDlg::New1Click);
    connect(EditBtn_, &QPushButton::clicked, this, &TSuggestedCodesDlg::Edit1Click);
    connect(DeleteBtn_, &QPushButton::clicked, this, &TSuggestedCodesDlg::Delete1Click);
    connect(PriorBtn_, &QPushButton::clicked, this, &TSuggestedCodesDlg::PriorBtnClick);
    connect(NextBtn_, &QPushButton::clicked, this, &TSuggestedCodesDlg::NextBtnClick);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(retry, &QPushButton::clicked, this, &TSuggestedCodesDlg::RetryClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The edit buttons depend on the selected item, so each change of selection updates them.
    connect(CodeList_, &QTreeWidget::currentItemChanged, this, &TSuggestedCodesDlg::RefreshButtons);
    resize(480, 560);
}

// Uses the askText hook when one is set, otherwise an input box. A cancelled box gives an empty
// text, which the callers reject as too short.
QString TSuggestedCodesDlg::ask(const QString& caption, const QString& prompt, const QString& preset) {
    if (askText) return askText(caption, prompt, preset);
    return QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, preset);
}

// Runs the dialog on the caller's lists, which must stay alive until it returns. Changes to the
// category lines reach the caller's list as they are made, whatever the result; the theme list is
// rewritten on acceptance when something was modified, or when another version is loaded.
AIOpenEnded::Review TSuggestedCodesDlg::Execute(QStringList& categories, QStringList& themes, const QString& root) {
    categories_ = &categories;
    themes_ = &themes;
    modified_ = false;
    // Both version lists grow together, so one index serves for both; the new version becomes the
    // current one.
    categoryVersions_ << categories.join(kVersionSeparator);
    themeVersions_ << themes.join(kVersionSeparator);
    current_ = int(categoryVersions_.size()) - 1;
    if (root_.isEmpty()) root_ = root;
    fillTree();
    const int result = execDialog ? execDialog(this) : exec();
    if (result == QDialog::Accepted && modified_) updateList();
    // The lists belong to the caller, so the pointers are cleared; the editing methods check them
    // and do nothing outside a run.
    categories_ = themes_ = nullptr;
    if (result == QDialog::Accepted) return AIOpenEnded::Review::Apply;
    return result == Retry ? AIOpenEnded::Review::Retry : AIOpenEnded::Review::Cancel;
}

// Closes the dialog with a third result, which Execute tells apart from accepted and rejected.
void TSuggestedCodesDlg::RetryClick() { done(Retry); }

// Builds the tree from flat lines with a level each. The vector holds the path to the last item,
// and cutting it to the line's level leaves the parent at its end. For levels 0, 1, 2, 1 the last
// line cuts the path to one entry and hangs under the first item again. A level may rise by one at
// most from line to line.
void TSuggestedCodesDlg::fillTree() {
    CodeList_->clear();
    if (!categories_ || !themes_) return;
    QVector<QTreeWidgetItem*> parents;
    for (const AIScripts::TreeLine& t : AIScripts::CodeTreeLines(root_, *categories_, *themes_)) {
        parents.resize(t.level);
        auto* item = parents.isEmpty() ? new QTreeWidgetItem(CodeList_) : new QTreeWidgetItem(parents.back());
        item->setText(0, t.name);
        item->setToolTip(0, t.hint);
        item->setData(0, kCategoryRole, t.category);
        parents.push_back(item);
    }
    CodeList_->expandAll();
    CodeList_->setCurrentItem(CodeList_->topLevelItem(0));
    RefreshButtons();
}

// Writes the tree back as theme lines: the root's children plain, their children with a leading
// tab. A theme "Service" with a code "Staff" gives "Service" and "\tStaff". The root itself is not
// written, nor is anything deeper than these two levels.
void TSuggestedCodesDlg::updateList() {
    if (!themes_) return;
    themes_->clear();
    QTreeWidgetItem* root = CodeList_->topLevelItem(0);
    if (!root) return;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* theme = root->child(i);
        *themes_ << theme->text(0);
        for (int j = 0; j < theme->childCount(); ++j) *themes_ << u'\t' + theme->child(j)->text(0);
    }
}

bool TSuggestedCodesDlg::selectItem(const QString& name) {
    QTreeWidgetItem* item = findName(CodeList_, name);
    if (item) CodeList_->setCurrentItem(item);
    return item != nullptr;
}

// Adds a code next to the selected item. Names under three characters are ignored, and a name that
// is already in the tree, as code or category, is refused.
void TSuggestedCodesDlg::New1Click() {
    QTreeWidgetItem* selected = CodeList_->currentItem();
    if (!selected || !categories_) return;
    const QString name = ask(QStringLiteral("Add a code"), QStringLiteral("Code name:"), QString()).trimmed();
    if (name.size() < 3) return;
    if (findName(CodeList_, name)) {
        KMisc::hvShowMessage(QStringLiteral("Code already exists!"));
        return;
    }
    QTreeWidgetItem* item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setData(0, kCategoryRole, false);
    // With a code selected, the new one goes just before it under the same parent. Otherwise the
    // selected item becomes a category and takes the new code as its first child.
    if (!selected->data(0, kCategoryRole).toBool() && selected->parent()) {
        selected->parent()->insertChild(selected->parent()->indexOfChild(selected), item);
    } else {
        selected->setData(0, kCategoryRole, true);
        selected->insertChild(0, item);
    }
    *categories_ << name + u'\t';
    modified_ = true;
    RefreshButtons();
}

// Renames the selected code or category together with its category line. The root cannot be
// renamed.
void TSuggestedCodesDlg::Edit1Click() {
    QTreeWidgetItem* item = CodeList_->currentItem();
    if (!item || item == CodeList_->topLevelItem(0) || !categories_) return;
    const QString old = item->text(0);
    const QString name = ask(QStringLiteral("Rename code"), QStringLiteral("New name"), old).trimmed();
    if (name.size() < 2 || name == old) return;
    // Only codes are searched, so an item may take the name of a category, and changing just the
    // case of its own name is allowed.
    if (findName(CodeList_, name, item, true)) {
        KMisc::hvShowMessage(QStringLiteral("Code already exists!"));
        return;
    }
    item->setText(0, name);
    for (QString& line : *categories_) {
        if (line.startsWith(old + u'\t') || line == old) {
            // Keeps everything after the first tab: renaming "Staff" to "Team" turns "Staff\ttext"
            // into "Team\ttext". A line without a tab gets one.
            line = name + u'\t' + line.section(u'\t', 1);
            break;
        }
    }
    modified_ = true;
}

void TSuggestedCodesDlg::Delete1Click() {
    QTreeWidgetItem* item = CodeList_->currentItem();
    if (!item || item == CodeList_->topLevelItem(0) || !categories_) return;
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to delete ") + item->text(0) + u'?')) return;
    // Removes the category lines of the item and of everything below it. This has to run before
    // the item is deleted, as the names are read from the tree.
    std::function<void(QTreeWidgetItem*)> drop = [&](QTreeWidgetItem* at) {
        for (int i = at->childCount() - 1; i >= 0; --i) drop(at->child(i));
        deleteCat(*categories_, at->text(0));
    };
    drop(item);
    // Deleting the item also takes it out of the tree and deletes its children.
    delete item;
    modified_ = true;
    RefreshButtons();
}

// Switches to another stored version; an index outside the list is ignored, so the two buttons can
// simply pass the neighbouring one.
void TSuggestedCodesDlg::loadVersion(int index) {
    if (!categories_ || !themes_ || index < 0 || index >= categoryVersions_.size()) return;
    // Edits are saved into the version being left before the lists are overwritten. updateList
    // comes first because the theme lines do not yet reflect the tree.
    if (modified_) {
        updateList();
        categoryVersions_[current_] = categories_->join(kVersionSeparator);
        themeVersions_[current_] = themes_->join(kVersionSeparator);
    }
    current_ = index;
    // An empty version is tested for below, since splitting an empty text would give a list with
    // one empty line.
    const QString c = categoryVersions_[index], t = themeVersions_[index];
    *categories_ = c.isEmpty() ? QStringList() : c.split(kVersionSeparator);
    *themes_ = t.isEmpty() ? QStringList() : t.split(kVersionSeparator);
    fillTree();
    // The tree now equals the stored version, so there is nothing to write back until the next
    // edit.
    modified_ = false;
    RefreshButtons();
}

void TSuggestedCodesDlg::PriorBtnClick() { loadVersion(current_ - 1); }
void TSuggestedCodesDlg::NextBtnClick() { loadVersion(current_ + 1); }

// The root can be neither edited nor deleted, and since fillTree selects it, these buttons start
// disabled. With three versions and current_ at 2, "<" is enabled and ">" is not.
void TSuggestedCodesDlg::RefreshButtons() {
    QTreeWidgetItem* item = CodeList_->currentItem();
    const bool notRoot = item && item != CodeList_->topLevelItem(0);
    NewBtn_->setEnabled(notRoot);
    EditBtn_->setEnabled(notRoot);
    DeleteBtn_->setEnabled(notRoot);
    PriorBtn_->setEnabled(current_ > 0);
    NextBtn_->setEnabled(current_ < int(categoryVersions_.size()) - 1);
}

bool TSuggestedCodesDlg::priorEnabled() const { return PriorBtn_->isEnabled(); }
