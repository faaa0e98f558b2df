/*
 * Lets the user choose one of ten periods for grouping dates and keeps the choice in a namespace
 * variable that outlives the dialog. The other namespace variables are input: they have to be
 * filled before the dialog shows, because showEvent reads them for the caption and for which
 * buttons are enabled. The choice goes back into PeriodKind only on OK, and button number, caption
 * position and stored kind are one and the same number.
 */
#include "forms/statistics/DateTransformFrm.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace DateTransformFrm {
int PeriodKind = 0;
bool PeriodVar1IsDate = false;
bool PeriodVar2IsDate = false;
QString CombineVar1;
QString CombineVar2;
bool Var1DateOnly = false;
bool Var2DateOnly = false;

void ResetDateTransform() {
    PeriodKind = 0;
    PeriodVar1IsDate = PeriodVar2IsDate = false;
    CombineVar1.clear();
    CombineVar2.clear();
    Var1DateOnly = Var2DateOnly = false;
}
}  // namespace DateTransformFrm

using namespace DateTransformFrm;

TDateTransformDlg::TDateTransformDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DateTransformDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Group dates by"), this);
    auto* inner = new QVBoxLayout(group);
    // The position here is the value stored in PeriodKind, and showEvent addresses 8 and 9 by
    // number, so a new order would change what a kept choice means.
    const char* captions[] = {
        "Days",  "Weekdays (7)", "Months (12)",          "Months && Years", "Quarters && Years",
        "Years", "Decades",      "Weeks (starting day)", "Hours (24)",      "Date && Time"};
    for (int kind = 0; kind < 10; ++kind) {
        // "&&" shows one ampersand, as the captions are written.
        auto* b = new QRadioButton(QString::fromLatin1(captions[kind]), group);
        b->setObjectName(QStringLiteral("Kind%1").arg(kind));
        inner->addWidget(b);
        kinds_ << b;
    }
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TDateTransformDlg::showEvent(QShowEvent* event) {
    QString caption = QStringLiteral("Transform ");
    if (PeriodVar1IsDate) caption += CombineVar1;
    // With both flags set and the names A and B the caption is "Transform A & B"; with only the
    // second flag it is "Transform B".
    if (PeriodVar2IsDate) caption += (PeriodVar1IsDate ? QStringLiteral(" & ") : QString()) + CombineVar2;
    setWindowTitle(caption);
    // One date without time is enough to disable both kinds that need hours, even if the other
    // variable has them.
    const bool dateOnly = (PeriodVar1IsDate && Var1DateOnly) || (PeriodVar2IsDate && Var2DateOnly);
    kinds_[8]->setEnabled(!dateOnly);
    kinds_[9]->setEnabled(!dateOnly);
    // A stored number outside the button list falls back to 0, so the index below stays valid.
    int kind = PeriodKind >= 0 && PeriodKind < kinds_.size() ? PeriodKind : 0;
    if (dateOnly && (kind == 8 || kind == 9)) kind = 0;
    kinds_[kind]->setChecked(true);
    QDialog::showEvent(event);
}

// Cancel does not come through here, so it leaves PeriodKind as it was, even when showEvent
// checked another button.
void TDateTransformDlg::accept() {
    for (int kind = 0; kind < kinds_.size(); ++kind)
        if (kinds_[kind]->isChecked()) PeriodKind = kind;
    QDialog::accept();
}
