#include "forms/core/CheckLists.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QToolButton>

#include "core/KMiscFolders.h"

namespace CheckLists {

QListWidget* checkList(const QString& name, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    return list;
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
    const QStringList checked = checkedItems(list);
    const QSignalBlocker block(list);
    list->clear();
    for (const QString& s : items) {
        auto* item = new QListWidgetItem(s, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(s) ? Qt::Checked : Qt::Unchecked);
    }
}

bool UserHasRight(int position) {
    return KMisc::UserRights.size() < position || KMisc::UserRights[position - 1] == u'1';
}

}  // namespace CheckLists
