#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;
class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

// The "String to Numeric" dialog: the first number of each case's text in a string variable,
// stored into a new integer or floating-point variable or in place of the string variable. The
// conversion is the statistics library's.
class TStringToNumericDlg : public QDialog {
    Q_OBJECT
public:
    TStringToNumericDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo,
                        QWidget* parent = nullptr);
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

    QRadioButton* isOverwrite;
    QRadioButton* isNew;
    QLineEdit* NewVarName;
    QRadioButton* rbInteger;
    QRadioButton* rbFloating;
    QLineEdit* Edit1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
