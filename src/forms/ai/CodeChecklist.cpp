/*
 * Builds the tick list of existing codes and the option group around it. BuildCodeKindGroup
 * creates the widgets and fills their list through FillCodeChecklist; CheckedCodes and CheckCode
 * then read and set the ticks by name, so the list itself is the state.
 */
#include "forms/ai/CodeChecklist.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "codebook/CodeTreeModel.h"

void FillCodeChecklist(QListWidget* list, const codebook::CodeTreeModel& codes) {
    for (const codebook::CodeItem* item : codes.Items()) {
        if (item->IsCategory()) continue;
        auto* row = new QListWidgetItem(item->Name(), list);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        // The check box is drawn only once the item has a check state; the checkable flag alone
        // shows none.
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
    // An unknown name matches no row and changes nothing; the match is case-sensitive.
    for (QListWidgetItem* item : list->findItems(name, Qt::MatchExactly))
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

TCodeKindGroup BuildCodeKindGroup(QWidget* parent, const QString& generatedCaption, int listHeight,
                                  const codebook::CodeTreeModel& codes) {
    // The struct holds plain pointers: the widgets belong to the box, and the box to parent.
    // Neither radio button is checked and no signal is connected here.
    TCodeKindGroup g;
    g.box = new QGroupBox(parent);
    auto* layout = new QVBoxLayout(g.box);
    g.inductive = new QRadioButton(generatedCaption, g.box);
    g.existing = new QRadioButton(QStringLiteral("Existing codes"), g.box);
    layout->addWidget(g.inductive);
    layout->addWidget(g.existing);
    g.codes = new QListWidget(g.box);
    g.codes->setMaximumHeight(listHeight);
    FillCodeChecklist(g.codes, codes);
    g.picker = new QToolButton(g.box);
    g.picker->setObjectName(QStringLiteral("SpeedButton3"));
    g.picker->setText(QStringLiteral("..."));
    g.picker->setToolTip(QStringLiteral("Code selection"));
    auto* row = new QHBoxLayout;
    row->addWidget(g.codes);
    row->addWidget(g.picker, 0, Qt::AlignTop);
    layout->addLayout(row);
    g.description = new QCheckBox(QStringLiteral("Include code description"), g.box);
    layout->addWidget(g.description);
    return g;
}
