/*
 * Lays out the dialog in code, keeps its controls consistent while the user chooses, and turns the
 * final choice into one request for the conversion routine. Changes to the destination or the name
 * run through CheckButtons, which decides whether OK can be pressed. OKBtnClick then copies the
 * controls into a request, runs it on the data with the caller's undo snapshot, and either keeps
 * the dialog open for another name or closes it. The name of the written variable stays in
 * changed_ for the caller to read afterwards.
 */
#include "forms/statistics/StringToNumericFrm.h"

#include "core/DataM.h"
#include "statistics/CaseTableChange.h"
#include "statistics/StringToNumeric.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <utility>

namespace {
QRadioButton* Radio(const QString& name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}
}  // namespace

TStringToNumericDlg::TStringToNumericDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo,
                                         QWidget* parent)
    : QDialog(parent), dm_(dm), variable_(variable), undo_(undo) {
    setObjectName(QStringLiteral("StringToNumericDlg"));
    setWindowTitle(QStringLiteral("String to Numeric"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("Variable: ") + variable, this));

    auto* dest = new QGroupBox(this);
    auto* dl = new QGridLayout(dest);
    isOverwrite = Radio(QStringLiteral("isOverwrite"), QStringLiteral("Overwrite existing variable"), dest);
    isNew = Radio(QStringLiteral("isNew"), QStringLiteral("Store into a new variable named:"), dest);
    // Checked before any signal is connected, so nothing reacts yet; the CheckButtons call that
    // ends the constructor brings the name box and OK into line with it.
    isNew->setChecked(true);
    NewVarName = new QLineEdit(dest);
    NewVarName->setObjectName(QStringLiteral("NewVarName"));
    NewVarName->setMaxLength(10);
    NewVarName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), NewVarName));
    dl->addWidget(isOverwrite, 0, 0, 1, 2);
    dl->addWidget(isNew, 1, 0);
    dl->addWidget(NewVarName, 1, 1);
    top->addWidget(dest);

    auto* type = new QGroupBox(QStringLiteral("Type:"), this);
    auto* tl = new QHBoxLayout(type);
    rbInteger = Radio(QStringLiteral("rbInteger"), QStringLiteral("Integer"), type);
    rbFloating = Radio(QStringLiteral("rbFloating"), QStringLiteral("Floating point"), type);
    rbInteger->setChecked(true);
    tl->addWidget(rbInteger);
    tl->addWidget(rbFloating);
    top->addWidget(type);

    // Shown with their defaults; the reading of numbers follows its own fixed rule.
    auto* ignore = new QHBoxLayout;
    ignore->addWidget(new QLabel(QStringLiteral("Characters to ignore:"), this));
    Edit1 = new QLineEdit(QStringLiteral("$\u00A2\u00A5\u00A3\u20AC%"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEnabled(false);
    ignore->addWidget(Edit1);
    top->addLayout(ignore);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    // Each pair gets its own group, so choosing a number type never unchecks the destination.
    for (const auto& [a, b] : {std::pair<QRadioButton*, QRadioButton*>{isOverwrite, isNew}, {rbInteger, rbFloating}}) {
        auto* g = new QButtonGroup(this);
        g->addButton(a);
        g->addButton(b);
    }
    // Watching one button of the pair is enough: checking isNew unchecks isOverwrite, which
    // toggles it too.
    connect(isOverwrite, &QRadioButton::toggled, this, [this] { CheckButtons(); });
    // textEdited fires for the user's typing but not for setText, so the correction made in
    // NewVarNameChange does not call it again.
    connect(NewVarName, &QLineEdit::textEdited, this, [this] { NewVarNameChange(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    CheckButtons();
}

void TStringToNumericDlg::CheckButtons() {
    NewVarName->setEnabled(isNew->isChecked());
    OKBtn->setEnabled(StringToNumericFrm::CanRun(isOverwrite->isChecked(), NewVarName->text(), variable_));
}

// Normalises the name while it is typed, for example "age" becomes "AGE". The text is set back
// only when it differs, because setText moves the cursor to the end and would disturb editing in
// the middle of a name.
void TStringToNumericDlg::NewVarNameChange() {
    const QString fixed = StringToNumericFrm::DropLeadingDigits(NewVarName->text()).toUpper();
    if (fixed != NewVarName->text()) NewVarName->setText(fixed);
    CheckButtons();
}

void TStringToNumericDlg::OKBtnClick() {
    StringToNumericFrm::TRequest r;
    r.source = variable_;
    r.overwrite = isOverwrite->isChecked();
    r.newName = NewVarName->text();
    r.integer = rbInteger->isChecked();
    // Qt stacks override cursors, so this call needs exactly one restore, made before any branch
    // below can return.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const StringToNumericFrm::TOutcome out = StringToNumericFrm::Run(dm_, r, undo_);
    QApplication::restoreOverrideCursor();
    // A refused name leaves the dialog open with the choices intact, so another can be typed.
    if (out.result == StringToNumericFrm::srInvalidName) {
        NewVarName->setFocus();
        return;
    }
    // Outcomes other than srDone still close the dialog as accepted, so the caller must look at
    // changedVariable() and not at the dialog's result to learn whether data changed.
    if (out.result == StringToNumericFrm::srDone) changed_ = out.target;
    accept();
}
