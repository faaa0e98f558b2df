#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

// The "Combine variables in a document" dialog: for every case a rich-text document listing the
// values of chosen variables, stored in a document variable or written one file per case into a
// folder. The choices are kept in the program settings; the composing is the statistics
// library's.
class TCombineDocDlg : public QDialog {
    Q_OBJECT
public:
    // describe gives the current case's description.
    TCombineDocDlg(TDM& dm, std::function<QString()> describe, CaseTableChange::TUndoSnapshot* undo,
                   QWidget* parent = nullptr);
    // The folder dialog; may be replaced by tests.
    std::function<QString(const QString& title, const QString& start)> chooseFolder;
    // The document variable the last OK wrote (empty when none was).
    QString changedVariable() const { return changed_; }

private:
    void RefreshButtons();
    void OkBtnClick();
    QString listText() const;

    TDM& dm_;
    std::function<QString()> describe_;
    CaseTableChange::TUndoSnapshot* undo_;
    QString changed_;
    int color_ = 0;

    QRadioButton* rbAll;
    QRadioButton* rbSelected;
    QListWidget* clVarList;
    QRadioButton* rbVarName;
    QRadioButton* rbDescription;
    QPushButton* VarnameColor;
    QCheckBox* cbSameLine;
    QRadioButton* rbNewDoc;
    QRadioButton* rbOndisk;
    QLineEdit* edVarName;
    QCheckBox* cbKeepFormat;
    QCheckBox* cbKeepCoding;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
