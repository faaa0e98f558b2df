/*
 * Collects the options for turning a string variable into a date and passes them to
 * Stringtodate::Run. The constructor builds the window and captures two mode flags, CheckButtons
 * decides whether OK is usable, and OKBtnClick turns the widgets' state into one request. The
 * rules for the new name are shared with the string-to-numeric code. An invalid name keeps the
 * dialog open, while any other outcome closes it, and changed_ receives the target variable only
 * when the conversion was done.
 */
#include "forms/statistics/StringToDateFrm.h"

#include "core/DataM.h"
#include "statistics/CaseTableChange.h"
#include "statistics/StringToDate.h"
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

namespace {
// The parent passed in owns the button, and the object name makes it findable through findChild.
QRadioButton* Radio(const QString& name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}
}  // namespace

// The date-time and nominal flags are read from the Stringtodate namespace once, here; they must
// be set before construction, and later changes do not reach this dialog.
TStringToDateDlg::TStringToDateDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo,
                                   QWidget* parent)
    : QDialog(parent),
      dm_(dm),
      variable_(variable),
      undo_(undo),
      dateTime_(Stringtodate::isStringToDateTime),
      fromNominal_(Stringtodate::IsFromNominal) {
    setObjectName(QStringLiteral("StringToDateDlg"));
    setWindowTitle(QStringLiteral("String to Date"));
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

    auto* order = new QHBoxLayout;
    order->addWidget(new QLabel(QStringLiteral("Date format:"), this));
    isMDY = Radio(QStringLiteral("isMDY"), QStringLiteral("MDY"), this);
    isDMY = Radio(QStringLiteral("isDMY"), QStringLiteral("DMY"), this);
    isYMD = Radio(QStringLiteral("isYMD"), QStringLiteral("YMD"), this);
    // One order is checked from the start, so a request always has a date order.
    isMDY->setChecked(true);
    // The explicit group makes the three orders mutually exclusive, apart from the destination
    // pair, which has its own group.
    auto* orderGroup = new QButtonGroup(this);
    for (QRadioButton* r : {isMDY, isDMY, isYMD}) {
        orderGroup->addButton(r);
        order->addWidget(r);
    }
    order->addStretch();
    top->addLayout(order);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    auto* destGroup = new QButtonGroup(this);
    destGroup->addButton(isOverwrite);
    destGroup->addButton(isNew);
    // One connection covers both destination buttons: the group is exclusive, so choosing isNew
    // also toggles isOverwrite off.
    connect(isOverwrite, &QRadioButton::toggled, this, [this] { CheckButtons(); });
    connect(NewVarName, &QLineEdit::textEdited, this, [this] { NewVarNameChange(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Sets OK's first state, as no signal has fired since the connections were made.
    CheckButtons();
}

// The source name is passed along with the new one, so the check can take both into account.
void TStringToDateDlg::CheckButtons() {
    OKBtn->setEnabled(StringToNumericFrm::CanRun(isOverwrite->isChecked(), NewVarName->text(), variable_));
}

void TStringToDateDlg::NewVarNameChange() {
    const QString fixed = StringToNumericFrm::DropLeadingDigits(NewVarName->text()).toUpper();
    // The text is written back only when it differs, since setText moves the cursor to the end. It
    // does not emit textEdited, so this handler is not entered again.
    if (fixed != NewVarName->text()) NewVarName->setText(fixed);
    isNew->setChecked(true);
    // Needed even after setChecked: if isNew was already checked, nothing toggles and OK would
    // keep the state for the old name.
    CheckButtons();
}

void TStringToDateDlg::OKBtnClick() {
    Stringtodate::TRequest r;
    r.source = variable_;
    r.overwrite = isOverwrite->isChecked();
    r.newName = NewVarName->text();
    // MDY is the fallback when neither DMY nor YMD is checked.
    r.order = isDMY->isChecked() ? ExtractDates::DMY : isYMD->isChecked() ? ExtractDates::YMD : ExtractDates::MDY;
    r.dateTime = dateTime_;
    r.fromNominal = fromNominal_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Stringtodate::TOutcome out = Stringtodate::Run(dm_, r, undo_);
    // The cursor is restored before the outcome is examined, so the early return below cannot
    // leave it waiting.
    QApplication::restoreOverrideCursor();
    // Focus returns to the name field for correction, and the other choices are kept.
    if (out.result == Stringtodate::sdInvalidName) {
        NewVarName->setFocus();
        return;
    }
    // Outcomes other than sdDone also accept the dialog, so an accepted result alone does not show
    // that a variable was converted.
    if (out.result == Stringtodate::sdDone) changed_ = out.target;
    accept();
}
