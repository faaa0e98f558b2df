#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

// The "Variable Transformation" dialog: converts one variable into the kind its Transform menu
// item names, in place or into a new variable. The conversion is the statistics library's.
class TTransformVarDlg : public QDialog {
    Q_OBJECT
public:
    // caption: the menu item's ("Real -> Integer"...), which also gives the kind.
    TTransformVarDlg(TDM& dm, const QString& variable, const QString& caption,
                     CaseTableChange::TUndoSnapshot* undo, QWidget* parent = nullptr);
    // The variable the last OK wrote (empty when nothing changed).
    QString changedVariable() const { return changed_; }
    int kind() const { return kind_; }

private:
    void CheckButtons();
    void NewVarNameChange();
    void OKBtnClick();
    bool ReorderLabels(QStringList& texts);

    TDM& dm_;
    QString variable_;
    QString caption_;
    int kind_;
    CaseTableChange::TUndoSnapshot* undo_;
    QString changed_;

    QRadioButton* isOverwrite;
    QRadioButton* isNew;
    QLineEdit* NewVarName;
    QCheckBox* IsOrderValue;
    QCheckBox* isTruncate;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
