#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QPushButton;
class QRadioButton;

// The choice of the period into which a tabulation groups the values of a date variable.
namespace DateTransformFrm {
// The period kind last chosen; every tabulation of a date variable reads it.
extern int PeriodKind;
// Set by the caller before the dialog shows: the variables named in CombineVar1 and
// CombineVar2 are dates, and their names go into the caption.
extern bool PeriodVar1IsDate;
extern bool PeriodVar2IsDate;
extern QString CombineVar1;
extern QString CombineVar2;
// Whether a named variable is a date without time (no hours to group by).
extern bool Var1DateOnly;
extern bool Var2DateOnly;
void ResetDateTransform();
}  // namespace DateTransformFrm

class TDateTransformDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDateTransformDlg(QWidget* parent = nullptr);

    // The buttons by period kind (0 days ... 9 date and time).
    QRadioButton* KindButton(int kind) const { return kinds_.value(kind); }
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    QList<QRadioButton*> kinds_;
};
