#pragma once

// The "Coding Frequency" window: for each code, how often it was applied in the chosen document
// and image variables, in how many cases, and on request the words and pixels it covers; as a
// table and as a checkable code tree. Selected rows go to the code bar chart or to the coding
// retrieval. The counting is CodeList2's; this window gathers the options and shows.

#include <QDialog>
#include <QStringList>
#include <QVector>

#include <functional>

#include "statistics/CodeList2.h"

class QAction;
class QCheckBox;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TGridSearchBar;
class TMain;
class TTreeGridDlg;

namespace CodeList2Frm {
// Kept for the whole run: the codes ticked when the window was last searched or closed (each
// name preceded by ";" and a final ";"), and what the last search looked at.
extern QString OldCodeS;
extern bool AnyText;
extern bool anyGraphic;
extern bool AnyWordCount;
void ResetCodeList2Frm();
}  // namespace CodeList2Frm

class TCodeListDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCodeListDlg(TMain& main, QWidget* parent = nullptr);
    ~TCodeListDlg() override;

    // What the first activation does: the tree docked, the lists filled.
    void FirstActivation();
    void GetMemoList();
    void ShowStatClick();
    void RefreshButtons();
    void ChartFrequencyClick();
    // "Map selected items": the selected codes' segments put on a map through the mapping dialog.
    void MappingBtnClick();
    // "Run Tableau" (tableau) and "Run Power BI": the export window filled from this one.
    void TableauBtnClick(bool tableau);
    void RetrieveSegments1Click();
    void CodeTreeBtnClick();
    // "Select codes on frequency/case occurrence": the code picker over the ticked variables.
    void ShowFreq2btnClick();
    // "Search table": the grid's search bar shown while the button is down.
    void SearchTableClick(bool on);
    void PrintClick();
    void SaveClick();
    void SaveToReportClick();
    void CopyClick();
    // A logged "ACF" run: its document variables put back (LogFrm::LogOptionList), then the
    // window shown; neither the codes nor "Coverage" come back and nothing is searched.
    int LoadLogOptions();
    QString CVInfo() const;

    const QVector<QStringList>& grid() const { return grid_; }
    // The grid rows the chart and the retrieval take (index 0 the header row): on the tree page
    // those the tree designates.
    QVector<bool> selectedRows() const;
    TTreeGridDlg* treeGrid() const { return tree_; }

    std::function<int(QDialog*)> execDialog;

    QListWidget* MemoList = nullptr;
    QRadioButton* CodeAll = nullptr;
    QRadioButton* CodeSelected = nullptr;
    QListWidget* CodesList = nullptr;
    QPushButton* CodeTreeBtn = nullptr;
    QPushButton* ShowFreq2btn = nullptr;
    QCheckBox* isWordCount = nullptr;
    QPushButton* SearchBtn = nullptr;
    QToolButton* TableauBtn = nullptr;
    QToolButton* PowerBIBtn = nullptr;
    QToolButton* ViewCheckboxBtn = nullptr;
    QToolButton* ToClipboardBtn = nullptr;
    QToolButton* MultilinesBtn = nullptr;
    QToolButton* SearchTableBtn = nullptr;
    QToolButton* ChartFrequency = nullptr;
    QToolButton* MappingBtn = nullptr;
    QToolButton* SaveToReport = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QTabWidget* Pages = nullptr;
    QWidget* TreePage = nullptr;
    QWidget* TablePage = nullptr;
    QTableWidget* VCodeList = nullptr;
    TGridSearchBar* SearchBar = nullptr;
    QAction* RetrieveSegments1 = nullptr;
    QAction* CopyItem = nullptr;
    // The tree page's "Copy to clipboard" button opens this menu below its right edge.
    QMenu* CopyTreeMenu = nullptr;
    QAction* CopyAsBitmap1 = nullptr;
    QAction* CopyAsMetafile1 = nullptr;
    QAction* SelectItemsItem = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QVector<CodeList2::CodeRow> codeRows() const;
    void showGrid();
    bool treeShown() const;
    int runDialog(QDialog* dlg);

    TMain& main_;
    TTreeGridDlg* tree_ = nullptr;
    bool first_ = true;
    bool busy_ = false;
    QStringList imageVars_;
    QVector<QStringList> grid_;
};
