#pragma once

#include <QDialog>

#include <vector>

class QLineEdit;
class QPushButton;
class QRadioButton;
class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

// The "Date transformation" dialog: a date variable into a period variable, in place or into a
// new variable. The transformation is the statistics library's.
class TTransformDateDlg : public QDialog {
    Q_OBJECT
public:
    TTransformDateDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo,
                      QWidget* parent = nullptr);
    QString changedVariable() const { return changed_; }

private:
    void CheckButtons();
    void OKBtnClick();

    TDM& dm_;
    QString variable_;
    CaseTableChange::TUndoSnapshot* undo_;
    QString changed_;

    std::vector<std::pair<QRadioButton*, int>> periodButtons_;
    QRadioButton* isOverwrite;
    QRadioButton* isNew;
    QLineEdit* NewVarName;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
