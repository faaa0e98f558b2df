/*
 * Collects the options for turning a document variable into a string variable, runs the conversion
 * and keeps what changed for the caller. The two button pairs choose the destination and the
 * width, and CheckButtons decides after each change of destination or name whether OK is
 * available. OKBtnClick packs the widgets into one request for Doctostr::Run; an invalid name
 * keeps the dialog open, and every other result closes it.
 */
#include "forms/statistics/DocToStrFrm.h"

#include "core/DataM.h"
#include "statistics/CaseTableChange.h"
#include "statistics/DocToStr.h"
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
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
QRadioButton* Radio(const QString& name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}
}  // namespace

TDocToStringDlg::TDocToStringDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo,
                                 QWidget* parent)
    : QDialog(parent), dm_(dm), variable_(variable), undo_(undo) {
    setObjectName(QStringLiteral("DocToStringDlg"));
    setWindowTitle(QStringLiteral("Document to String"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("Variable: ") + variable, this));

    auto* dest = new QGroupBox(this);
    auto* dl = new QGridLayout(dest);
    isOverwrite = Radio(QStringLiteral("isOverwrite"), QStringLiteral("Overwrite existing variable"), dest);
    isNew = Radio(QStringLiteral("isNew"), QStringLiteral("Store into a new variable named:"), dest);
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

    auto* size = new QGroupBox(this);
    auto* sl = new QGridLayout(size);
    isAutoSize = Radio(QStringLiteral("isAutoSize"), QStringLiteral("Set to the longest string (maximum 1000)"), size);
    isMaxLength = Radio(QStringLiteral("isMaxLength"), QStringLiteral("Maximum length:"), size);
    isAutoSize->setChecked(true);
    VarSize = new QSpinBox(size);
    VarSize->setObjectName(QStringLiteral("VarSize"));
    // The range and the default are set before valueChanged is connected below. Otherwise the
    // default of 10 would itself select the fixed width and undo the automatic one.
    VarSize->setRange(1, Doctostr::kMaxLength);
    VarSize->setValue(10);
    sl->addWidget(isAutoSize, 0, 0, 1, 2);
    sl->addWidget(isMaxLength, 1, 0);
    sl->addWidget(VarSize, 1, 1);
    top->addWidget(size);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    // Each pair gets its own group, so choosing a width never touches the choice of destination.
    for (const auto& [a, b] : {std::pair<QRadioButton*, QRadioButton*>{isOverwrite, isNew}, {isAutoSize, isMaxLength}}) {
        auto* g = new QButtonGroup(this);
        g->addButton(a);
        g->addButton(b);
    }
    // Listening to one button of the pair is enough, since checking isNew unchecks isOverwrite and
    // so toggles it too.
    connect(isOverwrite, &QRadioButton::toggled, this, [this] { CheckButtons(); });
    // textEdited comes only from the user's typing, so the setText in NewVarNameChange does not
    // call it again.
    connect(NewVarName, &QLineEdit::textEdited, this, [this] { NewVarNameChange(); });
    // Typing a width chooses it.
    connect(VarSize, &QSpinBox::valueChanged, this, [this] { isMaxLength->setChecked(true); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    CheckButtons();
}

void TDocToStringDlg::CheckButtons() {
    OKBtn->setEnabled(StringToNumericFrm::CanRun(isOverwrite->isChecked(), NewVarName->text(), variable_));
}

// Corrects the name while it is typed, so "abc" becomes "ABC", and takes typing as the choice of a
// new variable. The explicit CheckButtons is needed because isNew is often checked already, and
// then no toggle is signalled.
void TDocToStringDlg::NewVarNameChange() {
    const QString fixed = StringToNumericFrm::DropLeadingDigits(NewVarName->text()).toUpper();
    if (fixed != NewVarName->text()) NewVarName->setText(fixed);
    isNew->setChecked(true);
    CheckButtons();
}

void TDocToStringDlg::OKBtnClick() {
    Doctostr::TRequest r;
    r.source = variable_;
    r.overwrite = isOverwrite->isChecked();
    r.newName = NewVarName->text();
    r.autoSize = isAutoSize->isChecked();
    // The width is handed over in both modes; autoSize tells which one was chosen.
    r.maxLength = VarSize->value();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Doctostr::TOutcome out = Doctostr::Run(dm_, r, undo_);
    QApplication::restoreOverrideCursor();
    // Returning without accept leaves the entries in place, with the focus on the name to correct.
    if (out.result == Doctostr::dsInvalidName) {
        NewVarName->setFocus();
        return;
    }
    // Only a finished run sets these two. The dialog also accepts on other results, so an accepted
    // dialog alone does not prove a change; changedVariable stays empty then.
    if (out.result == Doctostr::dsDone) {
        changed_ = out.target;
        replaced_ = r.overwrite;
    }
    accept();
}
