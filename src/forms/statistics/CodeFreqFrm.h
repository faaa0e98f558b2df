#pragma once

// The "Coding by Variable" window: codes tabulated against a case variable, with an association
// statistic per code, the table as a checkable code tree, the chart of selected rows and the
// deviation table. The counting is CodeFreq's; this window gathers the options and shows.

#include <QDialog>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "statistics/CodeFreq.h"

class QAction;
class QComboBox;
class QGridLayout;
class QMenu;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;
class TMain;
class TTreeGridDlg;
class THitDlg;

namespace CodeFreqFrm {
// The results of the last run, which other windows read.
extern std::shared_ptr<VMatrix> CrossMatrix;
extern QStringList InclusionList;
extern QStringList TempValue;
extern int NbCrossCols;
extern QString CurrentDisplayList;
extern QString CurrentCountList;
extern QString CurrentVarList;
extern bool CombineMode;
extern bool CrossByDate;
extern int CrossPeriodKind;
extern QString CombineVar1, CombineVar2;
// The grid selects cells rather than whole rows (the opposite of the "Row select" menu item).
extern bool CellSelectMode;
// Back to the state of a program start (tests).
void ResetCodeFreqFrm();
// The per-case data file of the last run.
QString DataFilePath();
}  // namespace CodeFreqFrm

// "Combination of Variables": the two variables of a combination.
class TCombineVarDlg : public QDialog {
    Q_OBJECT
public:
    TCombineVarDlg(const QStringList& variables, QWidget* parent = nullptr);
    QComboBox* Var1 = nullptr;
    QComboBox* Var2 = nullptr;
    QPushButton* OkBtn = nullptr;
    std::function<void(const QString&)> showMessage;

private:
    void changed(QComboBox* which);
};

class TCodeFreqDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCodeFreqDlg(TMain& main, QWidget* parent = nullptr);
    ~TCodeFreqDlg() override;

    // Fills the lists from the open project (the first activation does it).
    void FillLists();
    void RunClick();
    void StatListChange();
    void UpdateButtons();
    void VarListChange();
    // "Chart selected rows": the chosen rows (in cell-select mode, the chosen cells' rows and
    // columns) in the chart window. A sender other than none (the deviation table) has chosen
    // the grid's rows itself, so the tree page's ticks are not looked at.
    void ChartBtnClick(QObject* sender = nullptr);
    // "Row select": toggles between selecting whole rows and selecting cells.
    void Rowselect1Click();
    void SetCellSelectMode(bool cells);
    // The vertical-headers toggle: value-column headers drawn turned by 90 degrees.
    void isVerticalClick();
    // The grid's "Copy" menu: 0 the whole table, 1 the selected cells, 2 with their headers.
    void CopyGrid(int mode);
    void TopWordsBtnClick();
    // "Bubble plot": the crosstab as a bubble chart, modal.
    void BubbleBtnClick();
    // "Heatmap": the crosstab in the percentage that suits the count measure, both axes
    // clustered, modal.
    void HeatBtnClick();
    // "Correspondence plot": the correspondence-analysis window on the crosstab, modal.
    void PCOBtnClick();
    // The heat-map and correspondence buttons as the menu mode and its hidden features say.
    void ShowFeatureButtons();
    // "Quotation table": the quotation matrix over this window's documents, codes and columns.
    void FrameworkBtnClick();
    // "Retrieve Segments...": the list of hits of the chosen rows' codes in every column's cases.
    void Search1Click();
    // The codes of the chosen rows (a group of codes stands for its codes) and the keys of the
    // value columns, each sorted; false when no row is chosen.
    bool GetValueLists(QStringList& codes, QStringList& values) const;
    // The list of hits of codes in the cases of the value columns keyed values.
    void ShowHits(const QStringList& codes, const QStringList& values);
    // Fills a list of hits the same way without deciding whether it is shown (the hits window's
    // execDialog does); varsToShow names the variables added as columns.
    void SearchHits(THitDlg& hits, const QStringList& codes, const QStringList& values, const QString& varsToShow);
    // The key of the value column with this header (the header itself when none has it), and the
    // codes a row label stands for.
    QString ColumnKey(const QString& header) const;
    QStringList CodesOfRow(const QString& label) const;
    void SaveQueryClick();
    void LoadQueryClick();
    // "Run Tableau" (tableau) and "Run Power BI": the export window filled from this one.
    void TableauBtnClick(bool tableau);
    // "Map selected items" and the tree's "Map...": the chosen rows to the mapping dialog;
    // gridMenu: the grid's "Map...", which asks for no selection.
    void MappingBtnClick(bool gridMenu = false);
    // Options of a logged "ACV" entry (LogFrm::LogOptionList) put back into the controls.
    void LoadLogOptions();
    // The option text of the current choices.
    QString CVInfo() const;

    // The crosstab as shown, statistics columns included.
    const QVector<QStringList>& grid() const { return grid_; }
    int countMeasure() const;
    QString variableText() const;
    // The rows of the grid selected for charting (index 0 is the header row).
    QVector<bool> selectedRows() const;
    // Selects exactly the grid rows whose label is code (the deviation table's chart).
    void selectRowsNamed(const QString& code);
    // The crosstab in residuals for the deviation table (word counts as percentages).
    QVector<QStringList> ResidualGrid();

    // Hooks for modal steps (tests answer them).
    std::function<int(QDialog*)> execDialog;
    std::function<bool(int& kind)> askPeriodKind;

    QListWidget* MemoList = nullptr;
    QRadioButton* CodeAll = nullptr;
    QRadioButton* CodeSelected = nullptr;
    QListWidget* CodesList = nullptr;
    QComboBox* VarList = nullptr;
    QComboBox* CountList = nullptr;
    QComboBox* DisplayList = nullptr;
    QComboBox* StatList = nullptr;
    QRadioButton* OneTail = nullptr;
    QRadioButton* TwoTails = nullptr;
    QPushButton* RunBtn = nullptr;
    QPushButton* ChartBtn = nullptr;
    QPushButton* TopWordsBtn = nullptr;
    QPushButton* BubbleBtn = nullptr;
    QPushButton* HeatBtn = nullptr;
    QPushButton* PCOBtn = nullptr;
    QPushButton* FrameworkBtn = nullptr;
    QPushButton* SelectItemsBtn = nullptr;
    QPushButton* SaveQueryBtn = nullptr;
    QPushButton* TableauBtn = nullptr;
    QPushButton* PowerBIBtn = nullptr;
    QPushButton* MappingBtn = nullptr;
    QAction* Map1 = nullptr;  // the tree's "Map..."
    QAction* Map2 = nullptr;  // the grid's "Map..."
    QPushButton* LoadQueryBtn = nullptr;
    QPushButton* PrintBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* SaveToReport = nullptr;
    // "Copy to clipboard" of the tree page and its menu.
    QPushButton* CopyBtn = nullptr;
    QMenu* CopyTreeMenu = nullptr;
    QAction* CopyAsBitmap1 = nullptr;
    QAction* CopyAsMetafile1 = nullptr;
    QPushButton* isVertical = nullptr;
    QAction* RetrieveSegments1 = nullptr;
    // The grid's menu: "Copy" (Table, Cells, Cells && headers), "Chart...", "Row select"; the
    // tree's: "Chart...", "Select Items".
    QMenu* CopyGridMenu = nullptr;
    QAction* Chart1 = nullptr;
    QAction* Chart2 = nullptr;
    QAction* Rowselect1 = nullptr;
    QAction* SelectItems1 = nullptr;
    QTabWidget* OfficePager = nullptr;
    QTableWidget* CrossGrid = nullptr;
    QWidget* TreePage = nullptr;
    TTreeGridDlg* treeGrid() const { return tree_; }
    TMain& mainWindow() const { return main_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    CodeFreq::CrosstabOptions options(int measure, CodeFreq::TDisplay display) const;
    QStringList listedCodes() const;
    void showGrid();
    void sizeColumns();
    // The grid rows the tree page ticks become the grid's selected rows.
    void selectTreeRows();
    // The table's output: printed, saved or appended to the report, from the page on show.
    void PrintClick();
    void SaveClick();
    void SaveToReportClick();
    bool treeShown() const;
    void rebuildTree();
    int runDialog(QDialog* dlg);
    void restoreStoredOptions();
    void storeOptions();

    TMain& main_;
    TTreeGridDlg* tree_ = nullptr;
    bool refill_ = true;
    bool busy_ = false;
    bool changed_ = true;  // options changed since the last run
    QVector<QStringList> grid_;
    CodeFreq::CrosstabResult result_;
    CodeFreq::CrosstabOptions runOptions_;  // the last run's, without its date periods
    QStringList imageVars_;
    QStringList dateVars_;
    int previousVar_ = 0;

private:
    // The steps of building the window, in the order they run.
    void buildOptions(QGridLayout* options);
    void buildButtons(QVBoxLayout* top);
    void buildMenus();
    void connectSignals();
};
