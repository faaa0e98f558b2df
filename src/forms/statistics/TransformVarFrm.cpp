/*
 * Asks where the converted values of one variable should go and starts the conversion through
 * TransformVarFrm::Run. The menu caption given to the constructor is turned into kind_, which then
 * rules the window: its title, which option boxes show, and whether overwriting is offered. Edits
 * to the name go through NewVarNameChange and then CheckButtons, which sets OK. OKBtnClick builds
 * the request, in which ReorderLabels may be passed as a callback, and records the written
 * variable in changed_ on success.
 */
#include "forms/statistics/TransformVarFrm.h"

#include "core/DataM.h"
#include "forms/mainwindow/VarPropertiesFrm.h"
#include "platform/dataset/Fields.h"
#include "statistics/CaseTableChange.h"
#include "statistics/StringToNumeric.h"
#include "statistics/TransformVar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TTransformVarDlg::TTransformVarDlg(TDM& dm, const QString& variable, const QString& caption,
                                   CaseTableChange::TUndoSnapshot* undo, QWidget* parent)
    : QDialog(parent),
      dm_(dm),
      variable_(variable),
      caption_(caption),
      kind_(TransformVarFrm::KindOfCaption(caption)),
      undo_(undo) {
    setObjectName(QStringLiteral("TransformVarDlg"));
    setWindowTitle(QStringLiteral("Transform ") + variable + QStringLiteral(" into ") +
                   TransformVarFrm::KindName(kind_));
    auto* top = new QVBoxLayout(this);
    auto* dest = new QGroupBox(this);
    auto* dl = new QGridLayout(dest);
    isOverwrite = new QRadioButton(QStringLiteral("Overwrite existing variable"), dest);
    isOverwrite->setObjectName(QStringLiteral("isOverwrite"));
    isNew = new QRadioButton(QStringLiteral("Store into a new variable named:"), dest);
    isNew->setObjectName(QStringLiteral("isNew"));
    NewVarName = new QLineEdit(dest);
    NewVarName->setObjectName(QStringLiteral("NewVarName"));
    NewVarName->setMaxLength(10);
    NewVarName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), NewVarName));
    auto* group = new QButtonGroup(this);
    group->addButton(isOverwrite);
    group->addButton(isNew);
    dl->addWidget(isOverwrite, 0, 0, 1, 2);
    dl->addWidget(isNew, 1, 0);
    dl->addWidget(NewVarName, 1, 1);
    top->addWidget(dest);

    TField* f = dm.Table1.FindField(variable);
    // A variable that isn't found gets ftUnknown and so isn't treated as a string, which hides the
    // ordering option.
    const TFieldType t = f ? f->DataType() : ftUnknown;
    const bool stringSource = t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar;
    IsOrderValue = new QCheckBox(QStringLiteral("Order string values"), this);
    IsOrderValue->setObjectName(QStringLiteral("IsOrderValue"));
    // Visibility doubles as the record of whether the option applies: OKBtnClick ignores a box
    // that isn't visible.
    IsOrderValue->setVisible(kind_ == TransformVarFrm::tkNominal && stringSource);
    top->addWidget(IsOrderValue);
    isTruncate = new QCheckBox(QStringLiteral("Truncate values (default is rounding)"), this);
    isTruncate->setObjectName(QStringLiteral("isTruncate"));
    isTruncate->setVisible(kind_ == TransformVarFrm::tkInteger);
    top->addWidget(isTruncate);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    // A kind that may not replace its source starts on the new variable with the other button
    // disabled, so r.overwrite can't become true for it.
    if (TransformVarFrm::MayOverwrite(kind_)) {
        isOverwrite->setChecked(true);
    } else {
        isOverwrite->setEnabled(false);
        isNew->setChecked(true);
    }
    // Connected after the initial choice above, so the first evaluation is the single explicit
    // call below.
    connect(isOverwrite, &QRadioButton::toggled, this, [this] { CheckButtons(); });
    connect(NewVarName, &QLineEdit::textEdited, this, [this] { NewVarNameChange(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    CheckButtons();
}

// kind_ 0 keeps OK disabled whatever the name. The rest is left to StringToNumericFrm::CanRun,
// which gets the source name along with the new one.
void TTransformVarDlg::CheckButtons() {
    OKBtn->setEnabled(kind_ != 0 &&
                      StringToNumericFrm::CanRun(isOverwrite->isChecked(), NewVarName->text(), variable_));
}

void TTransformVarDlg::NewVarNameChange() {
    const QString fixed = StringToNumericFrm::DropLeadingDigits(NewVarName->text()).toUpper();
    // Writing back just on a difference leaves the caret alone while valid text is typed, as
    // setText moves it to the end. setText doesn't emit textEdited, so the handler isn't entered
    // again.
    if (fixed != NewVarName->text()) NewVarName->setText(fixed);
    isNew->setChecked(true);
    CheckButtons();
}

// Shows the texts in an order dialog and reads them back in the list's final order. On cancel it
// returns false with texts untouched, since they are cleared after acceptance and not before.
bool TTransformVarDlg::ReorderLabels(QStringList& texts) {
    TLabelOrderDlg order(this);
    order.OrderOnly = true;
    order.ListBox1->addItems(texts);
    if (order.exec() != QDialog::Accepted) return false;
    texts.clear();
    for (int i = 0; i < order.ListBox1->count(); ++i) texts << order.ListBox1->item(i)->text();
    return true;
}

void TTransformVarDlg::OKBtnClick() {
    TransformVarFrm::TRequest r;
    r.source = variable_;
    r.kind = kind_;
    r.caption = caption_;
    r.overwrite = isOverwrite->isChecked();
    r.newName = NewVarName->text();
    r.truncate = isTruncate->isVisible() && isTruncate->isChecked();
    // The callback uses this dialog, so it must not be kept beyond the dialog's life. With the box
    // hidden or unchecked, r.reorder stays unset.
    if (IsOrderValue->isVisible() && IsOrderValue->isChecked())
        r.reorder = [this](QStringList& texts) { return ReorderLabels(texts); };
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TransformVarFrm::TOutcome out = TransformVarFrm::Run(dm_, r, undo_);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // An invalid name is the one outcome that keeps the window open; the others close it, with
    // changed_ set for trDone alone.
    if (out.result == TransformVarFrm::trInvalidName) {
        NewVarName->setFocus();
        return;
    }
    if (out.result == TransformVarFrm::trDone) changed_ = out.target;
    accept();
}
