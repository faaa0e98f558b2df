#include "forms/textmining/CADialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "textmining/CompanionHandOver.h"

QString TCADialog::LastText;
QString TCADialog::LastOther;

namespace {

void fill(QListWidget* list, const QStringList& items, const QStringList& ticked) {
    for (const QString& name : items) {
        auto* item = new QListWidgetItem(name, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked.contains(name, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList ticked(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
}

void tick(QListWidget* list, const QStringList& names) {
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(names.contains(list->item(i)->text(), Qt::CaseInsensitive) ? Qt::Checked
                                                                                              : Qt::Unchecked);
}

}  // namespace

TCADialog::TCADialog(QWidget* parent, const QStringList& textVariables, const QStringList& otherVariables,
                     const QString& shown)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Content Analysis"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QGroupBox(QStringLiteral("Text to analyze:"), this);
    auto* textLayout = new QVBoxLayout(text);
    textLayout->addWidget(new QLabel(QStringLiteral("Variables:"), text));
    EditTextVar = new QListWidget(text);
    textLayout->addWidget(EditTextVar);
    SelectAll = new QRadioButton(QStringLiteral("All text "), text);
    SelectAll->setChecked(true);
    textLayout->addWidget(SelectAll);
    layout->addWidget(text);
    auto* relation = new QGroupBox(QStringLiteral("In relation with:"), this);
    auto* relationLayout = new QVBoxLayout(relation);
    WithNothing = new QRadioButton(QStringLiteral("Nothing - descriptive analysis only"), relation);
    WithNothing->setChecked(true);
    WithVar = new QRadioButton(QStringLiteral("Other variables (nominal, numeric, date, logical)"), relation);
    EditNumVar = new QListWidget(relation);
    for (QWidget* w : std::initializer_list<QWidget*>{WithNothing, WithVar, EditNumVar}) relationLayout->addWidget(w);
    layout->addWidget(relation);
    auto* buttons = new QDialogButtonBox(this);
    OkBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    CancelBtn = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    const QStringList lastText = textmining::CheckListItems(LastText, u' ');
    fill(EditTextVar, textVariables, lastText.isEmpty() ? QStringList{shown} : lastText);
    fill(EditNumVar, otherVariables, textmining::CheckListItems(LastOther, u' '));
    connect(EditTextVar, &QListWidget::itemChanged, this, [this] { UpdateControls(); });
    connect(EditNumVar, &QListWidget::itemChanged, this, [this] { UpdateControls(); });
    connect(WithVar, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 600);
    UpdateControls();
}

QStringList TCADialog::textChoice() const { return ticked(EditTextVar); }
QStringList TCADialog::otherChoice() const { return WithVar->isChecked() ? ticked(EditNumVar) : QStringList(); }
bool TCADialog::relatedToVariables() const { return WithVar->isChecked(); }

void TCADialog::UpdateControls() {
    EditNumVar->setEnabled(WithVar->isChecked());
    OkBtn->setEnabled(!ticked(EditTextVar).isEmpty() && (WithNothing->isChecked() || !ticked(EditNumVar).isEmpty()));
}

void TCADialog::OkBtnClick() {
    LastText = textmining::CheckListText(ticked(EditTextVar), u' ');
    LastOther = textmining::CheckListText(ticked(EditNumVar), u' ');
    accept();
}

QString TCADialog::logText() const {
    return textmining::AnalysisLogText(ticked(EditTextVar), WithVar->isChecked(), ticked(EditNumVar));
}

void TCADialog::loadLogOptions(const QString& logged) {
    const textmining::AnalysisChoice c = textmining::ReadAnalysisLog(logged);
    if (!c.textVariables.isEmpty()) tick(EditTextVar, c.textVariables);
    SelectAll->setChecked(true);
    if (c.withVariables) {
        WithVar->setChecked(true);
        tick(EditNumVar, c.otherVariables);
    } else {
        WithNothing->setChecked(true);
    }
    UpdateControls();
}

void TCADialog::choose(const QStringList& text, const QStringList& other, bool withVariables) {
    tick(EditTextVar, text);
    tick(EditNumVar, other);
    (withVariables ? WithVar : WithNothing)->setChecked(true);
    UpdateControls();
}
