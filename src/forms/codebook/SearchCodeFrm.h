#pragma once

// "Search code": finds the codings of a code one after another in the chosen document and image
// variables of every case, shows each in the main window and gives it another code, one at a
// time or all remaining ones. The replacements made are kept for the log entry written when the
// dialog closes.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

#include "codebook/SearchCodeFrm.h"

class QComboBox;
class QListWidget;
class QPushButton;
class TMain;

namespace codebook {
class CodeTreeModel;
}

class TReplaceCodeDlg : public QDialog {
    Q_OBJECT
public:
    TReplaceCodeDlg(TMain& main, const codebook::CodeTreeModel& tree, QWidget* parent = nullptr);
    ~TReplaceCodeDlg() override;

    // Fills the code boxes and the variable list (the ticked names kept, else the shown
    // variable), resets the search and shows the dialog modally.
    int Execute();
    void RefreshButtons();
    void FindNextBtnClick();
    void ReplaceBtnClick();
    void ReplaceAllBtnClick();

    // One line per replaced coding (SearchCodeFrm::ReplacementLine).
    QStringList ReplacementList;
    int NbCodesFound() const { return finder_ ? finder_->Found() : 0; }
    bool HasCurrentCoding() const { return found_; }

    QComboBox* SearchCode = nullptr;
    QComboBox* ReplaceCode = nullptr;
    QListWidget* MemoList = nullptr;
    QPushButton* FindNextBtn = nullptr;
    QPushButton* ReplaceBtn = nullptr;
    QPushButton* ReplaceAllBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    // Runs the dialog modally; tests replace it to work the dialog and close it.
    std::function<int(QDialog*)> execDialog;

private:
    void fillCodeBox(QComboBox* box);
    void codeChosen(QComboBox* box, int index);
    QString codeOf(const QComboBox* box) const;
    QStringList tickedVariables() const;
    // Shows the found coding in the main window.
    void showFound();

    TMain& main_;
    const codebook::CodeTreeModel& tree_;
    std::unique_ptr<SearchCodeFrm::TCodingFinder> finder_;
    SearchCodeFrm::FoundCoding current_;
    bool found_ = false;
    bool everFound_ = false;
    bool askedToRestart_ = false;
    bool openedOnFirstCase_ = false;
    bool replaceAll_ = false;
    int replaced_ = 0;
};
