#pragma once

// "Code splitter": the names of the new codes, where they go and how the old code's codings
// reach them.

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QLabel;

namespace codebook {
class CodeItem;
class CodeTreeModel;
}

class TCodeSplitterDlg : public QDialog {
    Q_OBJECT
public:
    TCodeSplitterDlg(const codebook::CodeTreeModel& tree, const codebook::CodeItem* code, int maxLevels,
                     QWidget* parent = nullptr);
    QPlainTextEdit* NewCodeList() const { return names_; }
    QRadioButton* UnderCurrent() const { return under_; }
    QRadioButton* SameParent() const { return same_; }
    QRadioButton* SearchAndAsk() const { return ask_; }
    QRadioButton* isAllFirst() const { return allFirst_; }
    QPushButton* OKBtn() const { return ok_; }
    // The cleaned names after OK.
    QStringList Names() const;

private:
    void NewCodeListChange();
    void OKBtnClick();

    const codebook::CodeTreeModel& tree_;
    const codebook::CodeItem* code_;
    QPlainTextEdit* names_ = nullptr;
    QRadioButton* under_ = nullptr;
    QRadioButton* same_ = nullptr;
    QRadioButton* ask_ = nullptr;
    QRadioButton* allFirst_ = nullptr;
    QPushButton* ok_ = nullptr;
};
