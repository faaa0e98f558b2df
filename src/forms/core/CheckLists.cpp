/*
 * Creates named list, combo and tool button widgets and handles the ticks of check lists. The
 * functions differ in whether listeners hear of a change: SetAllChecked lets itemChanged through,
 * whereas checkItems and fillCheckList block it, so their callers must refresh dependent controls
 * themselves.
 */
#include "forms/core/CheckLists.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QToolButton>

#include "core/KMiscFolders.h"

namespace CheckLists {

namespace {
// Dynamic property that marks a list as already having the menu commands.
constexpr const char* kSelectListPopup = "kvSelectListPopup";
}

QListWidget* checkList(const QString& name, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    AddSelectListPopup(list);
    return list;
}

void AddSelectListPopup(QListWidget* list) {
    // A list gets the two commands once, however often it is set up.
    if (!list || list->property(kSelectListPopup).toBool()) return;
    list->setProperty(kSelectListPopup, true);
    auto* all = new QAction(QStringLiteral("Select all"), list);
    all->setObjectName(QStringLiteral("Selectall1"));
    auto* none = new QAction(QStringLiteral("Clear all"), list);
    none->setObjectName(QStringLiteral("Clearall1"));
    // The list is both parent and context object, so the actions and their connections go away
    // with it.
    QObject::connect(all, &QAction::triggered, list, [list] { SetAllChecked(list, true); });
    QObject::connect(none, &QAction::triggered, list, [list] { SetAllChecked(list, false); });
    list->addActions({all, none});
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void SetAllChecked(QListWidget* list, bool checked) {
    // The earlier state is restored rather than simply set to true, so a caller that has switched
    // repainting off keeps it off.
    const bool updates = list->updatesEnabled();
    list->setUpdatesEnabled(false);
    // Items that cannot be ticked (headings) stay as they are; the list's listeners hear of
    // every change, so what depends on the ticks follows.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->flags() & Qt::ItemIsUserCheckable) item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    list->setUpdatesEnabled(updates);
}

QComboBox* combo(const QString& name, const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    return box;
}

QToolButton* tool(const QString& name, const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    return b;
}

// An item without a tick box reports Unchecked, so headings are left out.
QStringList checkedItems(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out.append(list->item(i)->text());
    return out;
}

void checkItems(QListWidget* list, const QStringList& names) {
    const QSignalBlocker block(list);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(names.contains(list->item(i)->text(), Qt::CaseInsensitive) ? Qt::Checked
                                                                                               : Qt::Unchecked);
}

void fillCheckList(QListWidget* list, const QStringList& items) {
    // The ticks must be collected before clear(). They are matched by exact text, unlike in
    // checkItems: a ticked "Age" does not carry over to "age".
    const QStringList checked = checkedItems(list);
    const QSignalBlocker block(list);
    list->clear();
    for (const QString& s : items) {
        auto* item = new QListWidgetItem(s, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(s) ? Qt::Checked : Qt::Unchecked);
    }
}

// position counts from 1 and must not be lower, as it is reduced by one to index the string. With
// "10", position 1 is granted, 2 is refused, and 3 lies past the end and is granted.
bool UserHasRight(int position) {
    return KMisc::UserRights.size() < position || KMisc::UserRights[position - 1] == u'1';
}

}  // namespace CheckLists
