#pragma once

// "Query by Example": the user gives a sample text or the codings of example codes (and codes of
// non-examples), searches documents, paragraphs or sentences that resemble them, grades the
// suggestions as relevant or irrelevant, searches again with the grades, and codes, reports,
// saves or prints the accepted hits.

#include <QDialog>
#include <QString>

#include "retrieval/text/QueryByExample.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TMain;
class THitList;

namespace QueryByExampleFrm {
// The stop list chosen last, kept for the program run.
extern QString LastStopList;
void ResetQueryByExampleFrm();
}  // namespace QueryByExampleFrm

class TQueryByExampleDlg : public QDialog {
    Q_OBJECT
public:
    explicit TQueryByExampleDlg(TMain& main);
    ~TQueryByExampleDlg() override;

    // "Search Criterion"
    QTabWidget* OvcNotebook1 = nullptr;
    QComboBox* SearchUnit = nullptr;
    QListWidget* MemoList = nullptr;
    QRadioButton* SampleBtn = nullptr;
    QRadioButton* CodedBtn = nullptr;
    QPlainTextEdit* SampleText = nullptr;
    QListWidget* ExamplesList = nullptr;
    QListWidget* NonExamplesList = nullptr;
    QListWidget* VarList = nullptr;
    QDoubleSpinBox* MinCriteria = nullptr;
    QComboBox* StopListNames = nullptr;
    QToolButton* EditBtn = nullptr;
    QSpinBox* MaxSuggestions = nullptr;
    QCheckBox* FuzzyBox = nullptr;
    QCheckBox* UntaggedBox = nullptr;
    QPushButton* RunBtn = nullptr;
    // "Search Results"
    QTableWidget* SGrid = nullptr;
    QPushButton* RunAgainBtn = nullptr;
    // "Selected Hits"
    QTableWidget* HitGrid = nullptr;
    QComboBox* CodeList2 = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* CodeAllBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* ReportBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;

    THitList& hitList() { return *hits_; }
    const QueryByExampleFrm::QbeSearch& search() const { return search_; }

    // Prepares the window; fresh refills every list and ticks the main window's document.
    void FormActivate(bool fresh);
    QueryByExampleFrm::QbeOptions Options() const;
    void SetOptions(const QueryByExampleFrm::QbeOptions& o);
    void RefreshButtons();
    void StopListNamesChange();
    void RunBtnClick();
    void RunAgainBtnClick();
    // A click on a suggestion's grade cell (shift also grades the rows that contain its text).
    void GradeClick(int row, bool shift);
    // The "Selected Hits" page filled from the relevant suggestions.
    void FillSelectedHits();
    void LoadLogOptions();
    void CodeBtnClick();
    void CodeAllBtnClick();
    void ReportBtnClick();
    void SaveBtnClick();
    void PrintBtnClick();

private:
    void fillSuggestions();
    void updateButtons();
    void exampleListsChanged();
    QStringList allDocVars() const;

    TMain& main_;
    THitList* hits_ = nullptr;
    QueryByExampleFrm::QbeSearch search_;
    QueryByExampleFrm::QbeOptions lastRun_;
    QStringList stopWords_;
    bool filling_ = false;

private:
    // The steps of building the window, in the order they run.
    void buildCriterionPage(QWidget* page1);
    void buildResultsPage(QWidget* page2);
    void buildHitsPage(QWidget* page3);
    void connectSignals();
};
