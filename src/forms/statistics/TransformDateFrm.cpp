/*
 * Lets the user pick a period kind and a destination for one date variable, then hands the work to
 * TransformDateFrm::Run. The constructor builds the widgets and wires them so that a change of
 * kind, destination or name passes through CheckButtons, which decides whether OK is available.
 * OKBtnClick gathers the widgets' state into a request, runs it under a progress gauge that can be
 * stopped, and either keeps the window open for another try or closes it. The chosen kind lives
 * outside the dialog, in TransformDateFrm::ChosenKind, so it outlasts the window.
 */
#include "forms/statistics/TransformDateFrm.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "platform/dataset/Fields.h"
#include "statistics/CaseTableChange.h"
#include "statistics/DatePeriods.h"
#include "statistics/StringToNumeric.h"
#include "statistics/TransformDate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TTransformDateDlg::TTransformDateDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo,
                                     QWidget* parent)
    : QDialog(parent), dm_(dm), variable_(variable), undo_(undo) {
    setObjectName(QStringLiteral("TransformDateDlg"));
    setWindowTitle(QStringLiteral("Date transformation"));
    auto* top = new QVBoxLayout(this);
    auto* kinds = new QGroupBox(QStringLiteral("Transform dates into:"), this);
    auto* kl = new QGridLayout(kinds);
    static const struct {
        const char* caption;
        const char* name;
        int kind;
    } kDatePeriodButtons[] = {
        {"Decades", "Date6", TDatePeriods::pkDecades},
        {"Years", "Date5", TDatePeriods::pkYears},
        {"Quarters && Years", "Date4", TDatePeriods::pkQuartersYears},
        {"Months && Years", "Date3", TDatePeriods::pkMonthsYears},
        {"Months (12)", "Date2", TDatePeriods::pkMonths},
        {"Weekdays (7)", "Date1", TDatePeriods::pkWeekdays},
        {"Month days (31)", "Date10", TDatePeriods::pkDayOfMonth},
        {"Weeks (starting date)", "Date7", TDatePeriods::pkWeeks},
        {"Hours (24)", "Date8", TDatePeriods::pkHours},
    };
    TField* f = dm.Table1.FindField(variable);
    // A variable the table doesn't have counts as one without a time of day, since the null check
    // comes first.
    const bool dateTime = f && f->DataType() == ftDateTime;
    auto* kindGroup = new QButtonGroup(this);
    int i = 0;
    for (const auto& b : kDatePeriodButtons) {
        auto* r = new QRadioButton(QString::fromLatin1(b.caption), kinds);
        r->setObjectName(QString::fromLatin1(b.name));
        kindGroup->addButton(r);
        kl->addWidget(r, i / 3, i % 3);
        ++i;
        // Hours need a time of day, so a plain date field gets this button disabled. It must
        // happen before the next test: with Hours remembered from a date/time variable,
        // isEnabled() then keeps a button the user can't click from starting out checked.
        if (b.kind == TDatePeriods::pkHours) r->setEnabled(dateTime);
        // The kind chosen last time stays chosen while the program runs.
        if (b.kind == TransformDateFrm::ChosenKind && r->isEnabled()) r->setChecked(true);
        const int kind = b.kind;
        // clicked fires for the user's action and not for the setChecked above, so restoring a
        // choice doesn't rewrite ChosenKind.
        connect(r, &QRadioButton::clicked, this, [this, kind] {
            TransformDateFrm::ChosenKind = kind;
            CheckButtons();
        });
        periodButtons_.emplace_back(r, b.kind);
    }
    top->addWidget(kinds);

    auto* dest = new QGroupBox(QStringLiteral("Destination:"), this);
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
    auto* destinations = new QButtonGroup(this);
    destinations->addButton(isOverwrite);
    destinations->addButton(isNew);
    isOverwrite->setChecked(true);
    dl->addWidget(isOverwrite, 0, 0, 1, 2);
    dl->addWidget(isNew, 1, 0);
    dl->addWidget(NewVarName, 1, 1);
    top->addWidget(dest);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    connect(isOverwrite, &QRadioButton::toggled, this, [this] { CheckButtons(); });
    // textEdited isn't emitted by setText, so putting the corrected name back doesn't run this
    // handler again. Typing a name also switches the destination to the new variable.
    connect(NewVarName, &QLineEdit::textEdited, this, [this] {
        const QString fixed = StringToNumericFrm::DropLeadingDigits(NewVarName->text()).toUpper();
        if (fixed != NewVarName->text()) NewVarName->setText(fixed);
        isNew->setChecked(true);
        CheckButtons();
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    CheckButtons();
}

void TTransformDateDlg::CheckButtons() {
    bool chosen = false;
    for (const auto& [button, kind] : periodButtons_)
        if (button->isChecked()) chosen = true;
    // Overwriting needs no name, so an empty edit box blocks OK just when the new variable is
    // chosen.
    OKBtn->setEnabled(chosen && (isOverwrite->isChecked() || !NewVarName->text().isEmpty()));
}

void TTransformDateDlg::OKBtnClick() {
    TransformDateFrm::TRequest r;
    r.source = variable_;
    for (const auto& [button, kind] : periodButtons_)
        if (button->isChecked()) r.kind = kind;
    r.overwrite = isOverwrite->isChecked();
    r.newName = NewVarName->text();
    // Disabling the dialog keeps a second OK from starting should the gauge let events through.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A stop left over from an earlier run would otherwise cancel this one at its first progress
    // report.
    KMisc::StopRequested = false;
    const TransformDateFrm::TOutcome out =
        TransformDateFrm::Run(dm_, r, undo_, kv::rt::SystemFormatSettings(), [](int percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Transforming dates"), percent, true);
            return !KMisc::StopRequested;
        });
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // These three outcomes leave the dialog open for another try. It was enabled again just above,
    // which setFocus needs, as a disabled widget can't take the focus.
    if (out.result == TransformDateFrm::tdDeclined || out.result == TransformDateFrm::tdConflict ||
        out.result == TransformDateFrm::tdInvalidName) {
        if (!r.overwrite) NewVarName->setFocus();
        return;
    }
    // Other outcomes leave changed_ alone though the dialog is accepted all the same, so callers
    // must look at changedVariable() and not just at the exit code.
    if (out.result == TransformDateFrm::tdDone) changed_ = out.target;
    accept();
}
