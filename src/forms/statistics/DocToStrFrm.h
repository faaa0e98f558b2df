#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

// The "Document to String" dialog: the plain text of each case's document, stored into a new
// string variable or in place of the document variable, at the longest text's width or a width
// the user gives. The conversion is the statistics library's.
class TDocToStringDlg : public QDialog {
    Q_OBJECT
public:
    TDocToStringDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo, QWidget* parent = nullptr);
    // The variable the last OK wrote (empty when nothing changed).
    QString changedVariable() const { return changed_; }
    // Whether the document variable itself became a string.
    bool replacedDocument() const { return replaced_; }

private:
    void CheckButtons();
    void NewVarNameChange();
    void OKBtnClick();

    TDM& dm_;
    QString variable_;
    CaseTableChange::TUndoSnapshot* undo_;
    QString changed_;
    bool replaced_ = false;

    QRadioButton* isOverwrite;
    QRadioButton* isNew;
    QLineEdit* NewVarName;
    QRadioButton* isAutoSize;
    QRadioButton* isMaxLength;
    QSpinBox* VarSize;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
