#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;
class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

// The "String to Date" dialog: a date (or a date and time) read out of each case's text, or out
// of the labels of a nominal variable, as the switches Stringtodate::isStringToDateTime and
// Stringtodate::IsFromNominal stand when it is made; stored into a new variable or in place.
class TStringToDateDlg : public QDialog {
    Q_OBJECT
public:
    TStringToDateDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo, QWidget* parent = nullptr);
    // The variable the last OK wrote (empty when nothing changed).
    QString changedVariable() const { return changed_; }

private:
    void CheckButtons();
    void NewVarNameChange();
    void OKBtnClick();

    TDM& dm_;
    QString variable_;
    CaseTableChange::TUndoSnapshot* undo_;
    QString changed_;
    bool dateTime_;
    bool fromNominal_;

    QRadioButton* isOverwrite;
    QRadioButton* isNew;
    QLineEdit* NewVarName;
    QRadioButton* isMDY;
    QRadioButton* isDMY;
    QRadioButton* isYMD;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
