#pragma once

#include <memory>

// "Query by Example": the user gives a sample text or the codings of example codes (and codes of
// non-examples), searches documents, paragraphs or sentences that resemble them, grades the
// suggestions as relevant or irrelevant, searches again with the grades, and codes, reports,
// saves or prints the accepted hits.

#include <QDialog>
#include <QString>

#include <functional>

#include "retrieval/text/OtherProject.h"
#include "retrieval/text/QueryByExample.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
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
namespace codebook {
class CodeTreeModel;
}

class TQueryByExampleDlg : public QDialog {
    Q_OBJECT
public:
    TQueryByExampleDlg(TMain& main, services::WindowServices& services);
    ~TQueryByExampleDlg() override;

    // "Search Criterion"
    QTabWidget* OvcNotebook1 = nullptr;
    QComboBox* SearchUnit = nullptr;
    QListWidget* MemoList = nullptr;
    QRadioButton* SampleBtn = nullptr;
    QRadioButton* CodedBtn = nullptr;
    // "Other project:" with the chosen file's name and the browse button.
    QRadioButton* OtherBtn = nullptr;
    QLineEdit* OtherProjectName = nullptr;
    QToolButton* OpenBtn = nullptr;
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
    QToolButton* isMultilines1 = nullptr;
    QToolButton* SearchTable = nullptr;
    QLineEdit* SearchEdit = nullptr;  // the suggestions grid's search footer
    // "Selected Hits"
    QTableWidget* HitGrid = nullptr;
    QComboBox* CodeList2 = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* CodeAllBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* ReportBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* isMultilines = nullptr;
    // "Display Results using the Coding Table".
    QToolButton* DragBtn = nullptr;
    QToolButton* QuoteBtn = nullptr;
    QToolButton* NewCodeBtn = nullptr;

    // Chooses another project's file; unset, a file dialog asks (tests set it).
    std::function<QString()> chooseProjectFile;
    // Opens a popup menu at a place (tests replace it to pick an item).
    std::function<void(QMenu*, const QPoint&)> popupMenu;

    THitList& hitList() { return *hits_; }
    // Shows or hides the classification panel under the hits.
    QToolButton* ClassifyBtn = nullptr;
    TClassifyDlg& classifyPanel();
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
    void DragBtnClick();
    void QuoteBtnClick();
    void NewCodeBtnClick();
    // "Set selection as": the selected suggestions take the grade.
    void SetSelectionAs(int grade);
    // The suggestions grid's footer: the next suggestion holding the text.
    void SearchNext();
    // "Other project:" chosen, and the browse button.
    void OtherOpClick();
    void OpenBtnClick();
    // Asks for another project and reads its codebook; false when none was chosen or read.
    bool OpenOtherProject();
    const OtherProject::Files& otherProject() const { return other_; }

protected:
    void done(int result) override;

private:
    void fillSuggestions();
    void updateButtons();
    void exampleListsChanged();
    QStringList allDocVars() const;
    void fillExampleLists();
    void showSuggestionsMenu(const QPoint& at);
    void fitSuggestionRows();

    TMain& main_;
    // The stop list chosen last; the window lives for the program run, and so does the choice.
    QString lastStopList_ = QStringLiteral("English");
    services::WindowServices& services_;
    // The hit list and the table commands.
    TRetrievalFrame* frame_ = nullptr;
    THitList* hits_ = nullptr;
    QWidget* classifyHost_ = nullptr;
    QueryByExampleFrm::QbeSearch search_;
    QueryByExampleFrm::QbeOptions lastRun_;
    QStringList stopWords_;
    bool filling_ = false;
    // The other project: its files, its codebook, and the last cancelled choice.
    OtherProject::Files other_;
    codebook::CodeTreeModel* otherTree_ = nullptr;
    OtherProject::CancelGuard cancel_;
    // The example and non-example codes chosen for this project and for the other one.
    QStringList thisGood_, thisBad_, otherGood_, otherBad_;
    int shownSource_ = QueryByExampleFrm::SourceSampleText;

private:
    // The steps of building the window, in the order they run.
    void buildCriterionPage(QWidget* page1);
    void buildResultsPage(QWidget* page2);
    void buildHitsPage(QWidget* page3);
    void connectSignals();
};
