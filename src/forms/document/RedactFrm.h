#pragma once

// "Redact document": every coding of one code, in the chosen document variables of all cases,
// redacted; optionally the codings removed and the work done on a copy of the project saved
// under a new name.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class TMain;

class TRedactDlg : public QDialog {
    Q_OBJECT
public:
    explicit TRedactDlg(TMain& main);

    QComboBox* CodeList3() const { return codeList3_; }
    QListWidget* MemoList() const { return memoList_; }
    QCheckBox* isDeleteCode() const { return isDeleteCode_; }
    QCheckBox* isInNewFile() const { return isInNewFile_; }
    QPushButton* OkBtn() const { return okBtn_; }

    // Fills the lists from the open project (the first time the dialog is shown in a run).
    void FormActivate();
    void CodeList3ItemSelectedChange();
    void UpdateButtons();
    void OkBtnClick();
    // The number of passages the last run redacted.
    int redacted() const { return redacted_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TMain& main_;
    QComboBox* codeList3_ = nullptr;
    QListWidget* memoList_ = nullptr;
    QCheckBox* isDeleteCode_ = nullptr;
    QCheckBox* isInNewFile_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    bool activated_ = false;
    QString activatedFor_;
    int redacted_ = 0;
};
