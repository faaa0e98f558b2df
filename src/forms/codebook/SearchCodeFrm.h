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

namespace SearchCodeFrm {
// Shows a found coding in the main window: its case and variable, the coding selected.
void ShowFoundCoding(TMain& main, const FoundCoding& found);
// Gives the shown coding another code, keeping date, coder, key and memo: a document's bookmark
// in the document view (which is marked modified), a picture's area line in the picture table.
void RecodeFoundCoding(TMain& main, const FoundCoding& found, const QString& newCode);
}  // namespace SearchCodeFrm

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

// "Search and Replace CODE": after a code was split, steps through every coding of the old code
// in every document and picture of every case, from the first case, and gives each the new code
// chosen in "Replace with:"; "Replace All" gives every remaining one the chosen code at once.
// It ends with the number of replacements when the last case has been searched.
class TSearchReplaceDlg : public QDialog {
    Q_OBJECT
public:
    TSearchReplaceDlg(TMain& main, QWidget* parent = nullptr);
    ~TSearchReplaceDlg() override;

    // Runs the step-through for code, offering the new codes; returns the number replaced.
    int Execute(const QString& code, const QStringList& newCodes);
    void ApplyBtnClick();
    void ApplyAllClick();
    bool HasCurrentCoding() const { return found_; }

    QComboBox* CodeRList = nullptr;
    QPushButton* ApplyBtn = nullptr;
    QPushButton* ApplyAll = nullptr;
    // Gives every coding of one code another code at once; returns how many it changed, -1 when
    // it failed (and then changed nothing).
    std::function<int(const QString& from, const QString& to)> replaceEverywhere;
    std::function<int(QDialog*)> execDialog;

private:
    void findNext();
    void finish();

    TMain& main_;
    std::unique_ptr<SearchCodeFrm::TCodingFinder> finder_;
    SearchCodeFrm::FoundCoding current_;
    QString code_;
    bool found_ = false;
    int count_ = 0;
};

