#include "forms/ai/CodeChecklist.h"

#include <QListWidget>

#include "codebook/CodeTreeModel.h"

void FillCodeChecklist(QListWidget* list, const codebook::CodeTreeModel& codes) {
    for (const codebook::CodeItem* item : codes.Items()) {
        if (item->IsCategory()) continue;
        auto* row = new QListWidgetItem(item->Name(), list);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Unchecked);
    }
}

QStringList CheckedCodes(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
}

void CheckCode(QListWidget* list, const QString& name, bool on) {
    for (QListWidgetItem* item : list->findItems(name, Qt::MatchExactly))
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}
