#pragma once

#include <memory>

// The Code Sequences Finder: the user chooses the document variables, the first and second
// codes, where the second coding may begin and how far it may lie, runs the search, and reads
// the result as a heat-coloured matrix of one statistic, as the frequency list of every pair, and
// as the sequences of one pair, which are shown in the main window, coded and exported like the
// other hit lists. Queries are saved and loaded as type "S"; a logged "ACS" run can be opened
// again.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include "retrieval/coding/SequenceSearch.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TMain;
namespace services {
struct WindowServices;
}
class THitList;
class TRetrievalFrame;
class TClassifyDlg;
namespace Classification {
class HitSource;
}

class TCodeSequenceForm : public QDialog {
    Q_OBJECT
public:
    TCodeSequenceForm(TMain& main, services::WindowServices& services);
    ~TCodeSequenceForm() override;

    enum Page { SettingsPage = 0, MatrixPage, ListPage, HitsPage };

    QTabWidget* Notebook = nullptr;
    // "Search Expression".
    QListWidget* MemoList = nullptr;
    QRadioButton* AnyCode1 = nullptr;
    QRadioButton* SelectedCode1 = nullptr;
    QListWidget* xCodeList1 = nullptr;
    QRadioButton* AnyCode2 = nullptr;
    QRadioButton* SelectedCode2 = nullptr;
    QListWidget* xCodeList2 = nullptr;
    QRadioButton* CanOverlap = nullptr;
    QRadioButton* MustFollow = nullptr;
    QCheckBox* Maximum = nullptr;
    QSpinBox* NbSeparators = nullptr;
    QComboBox* SeparatorType = nullptr;
    QPushButton* RunBtn = nullptr;
    QToolButton* SaveQueryBtn = nullptr;
    QToolButton* LoadQueryBtn = nullptr;
    // "Frequency Matrix".
    QComboBox* MatrixType = nullptr;
    QComboBox* ViewMode = nullptr;
    QSlider* ElTrackbar1 = nullptr;
    QPushButton* FindBtn = nullptr;
    QLabel* CellSummary = nullptr;  // the chosen cell's summary
    QTableWidget* FMatrix = nullptr;
    QToolButton* MatrixPrintBtn = nullptr;
    QToolButton* MatrixSaveBtn = nullptr;
    QToolButton* MatrixReportBtn = nullptr;
    // "Frequency List".
    QTableWidget* ListGrid = nullptr;
    QToolButton* ListPrintBtn = nullptr;
    QToolButton* ListSaveBtn = nullptr;
    QToolButton* ListReportBtn = nullptr;
    // "Search hits".
    QComboBox* SeqList = nullptr;
    QTableWidget* HitGrid = nullptr;
    QComboBox* CodeList2 = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* CodeAllBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* QuoteBtn = nullptr;
    QToolButton* HitsPrintBtn = nullptr;
    QToolButton* HitsSaveBtn = nullptr;
    QToolButton* HitsReportBtn = nullptr;
    // Shows or hides the classification panel under the hits.
    QToolButton* ClassifyBtn = nullptr;
    THitList& hitList() { return *hits_; }
    TClassifyDlg& classifyPanel();

    // Another project was opened: the results of the last one go.
    void ProjectOpened();
    // Rebuilds the lists from the open project (the command and a re-run do so), keeping ticks.
    void FillLists();
    CodeSequence::SequenceQuery Query() const;
    void SetQuery(const CodeSequence::SequenceQuery& q);
    const CodeSequence::SequenceTables& tables() const { return tables_; }

    void RunBtnClick();
    void MatrixTypeChange();
    void SeqListChange();
    // The matrix cell's summary and the button that lists its sequences.
    void FMatrixSelectCell(int row, int column);
    // Lists the sequences of the chosen matrix cell's pair, when the chooser has it.
    void Searchhits1Click();
    void LoadLogOptions();
    void RefreshButtons();
    void UpdateButtons();
    void CodeBtnClick();
    void CodeAllBtnClick();
    void DelBtnClick();
    void QuoteBtnClick();
    // The three outputs of each result page.
    void PrintClick(int page);
    void SaveClick(int page);
    void AppendClick(int page);
    // The current contrast threshold (for tests and painting).
    double maxHeat() const { return maxHeat_; }

private:
    void refreshView();
    void colourCells();
    QTableWidget* gridOf(int page) const;
    int listRowOf(const QString& a, const QString& b) const;

    TMain& main_;
    services::WindowServices& services_;
    // The saved queries, the logged run and the hit list.
    TRetrievalFrame* frame_ = nullptr;
    THitList* hits_ = nullptr;
    QWidget* classifyHost_ = nullptr;
    CodeSequence::SequenceTables tables_;
    CodeSequence::SequenceQuery lastQuery_;
    QStringList rowCodes_, colCodes_;
    double maxV_ = 0, maxHeat_ = 0;
    bool busy_ = false;

private:
    // The steps of building the window, in the order they run.
    void buildSettingsPage(QWidget* p0);
    void buildResultPages(QWidget* const* pages);
    void buildMatrixPage(QWidget* p1);
    void buildListPage(QWidget* p2);
    void buildHitsPage(QWidget* p3);
    void connectSignals();
};
