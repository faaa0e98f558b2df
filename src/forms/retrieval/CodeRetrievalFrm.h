#pragma once

#include <functional>
#include <memory>

// The Coding Retrieval window: the user states which codes to retrieve, in which document
// variables, under which conditions and with which case variables added, runs the pass and works
// on the hits in the shared hit list (showing each in the main window, coding one or all of
// them, deleting and restoring rows). Queries are saved and loaded as type "C".

#include <QDialog>
#include <QString>
#include <QStringList>

#include "retrieval/coding/CodingReport.h"
#include "retrieval/coding/CodingRetrieval.h"
#include "retrieval/coding/HitList.h"

class QAction;
class TClassifyDlg;
namespace Classification {
class HitSource;
}
class QCheckBox;
class QComboBox;
class QGroupBox;
class QImage;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TAdsTable;
class TMain;
namespace services {
struct WindowServices;
}
class THitList;
class TRetrievalFrame;
class TReportDlg;

// Writes the paragraphs of a coded-segments report into the report window; picture gives the
// coded area of an image hit (by hit row, from 0), null when there is none.
void WriteCodingReport(TReportDlg& report, const QVector<CodingReport::Paragraph>& paragraphs,
                       const std::function<QImage(int row)>& picture);

// Fills the report window with a coded-segments report and shows it modally (exec, when set,
// runs it instead); locatorOf gives the hit locator of a report row, whose case is made current
// for an area's picture. The current case is put back afterwards.
void ShowCodingReport(TMain& main, QWidget* caller, const QVector<CodingReport::Paragraph>& paragraphs,
                      const std::function<QString(int row)>& locatorOf, const std::function<int(QDialog*)>& exec);

// Appends the document view's selection (the hit just shown) to the report pages as a quote of
// the code, with the case and the coding's hint as its comment; failures are passed over.
void AppendHitQuote(TMain& main, const QString& code, const QString& codingName);

// Coding hits in the main window's document view. showHit here selects the coding a row's
// locator (in its last column) names; windows whose hits are other units override it.
class TMainCodingService : public HitList::CodingService {
public:
    TMainCodingService(TMain& main, THitList& hits);
    bool showHit(int row) override;
    QString codeSelection(const QString& code, bool storeNow) override;
    QString caseDesc() override;
    void keepLog(const QString& code, const QString& text, const QString& details, int category) override;
    void beginBulk() override;
    void endBulk() override;
    void listShortcuts() override;
    bool codeByShortcut(QChar shortcut) override;

protected:
    // Makes the record current (saving the document shown first) and shows the variable.
    bool showCase(quint32 record, const QString& variable);
    TMain& main_;
    THitList& hits_;

private:
    quint32 record_ = 0;
};

// The open project's case table as a retrieval pass reads it (none without an open table): the
// cases in the table's order and filter, the grid view's filter, the case put back afterwards.
std::unique_ptr<CodeRetrievalFrm::RetrievalSource> NewTableRetrievalSource(TMain& main);

class TCodeRetrieveDlg : public QDialog {
    Q_OBJECT
public:
    TCodeRetrieveDlg(TMain& main, services::WindowServices& services);
    ~TCodeRetrieveDlg() override;

    // The first page.
    QListWidget* MemoList = nullptr;
    QListWidget* CodeList1 = nullptr;
    QCheckBox* isIf = nullptr;
    QComboBox* IsBool = nullptr;
    QComboBox* Criteria = nullptr;
    QListWidget* CodeList2 = nullptr;
    QCheckBox* isAnd = nullptr;
    QComboBox* isAndOr = nullptr;
    QComboBox* isBool2 = nullptr;
    QComboBox* Criteria2 = nullptr;
    QListWidget* CodeList22 = nullptr;
    QSpinBox* DistanceV = nullptr;
    // The distance's group (shown for criteria that take one) and its unit caption.
    QGroupBox* ParameterBox = nullptr;
    QLabel* DistanceL2 = nullptr;
    QListWidget* VarList = nullptr;
    QPushButton* SearchBtn = nullptr;
    QToolButton* SaveQueryBtn = nullptr;
    QToolButton* LoadQueryBtn = nullptr;
    // Opens the code-selection tree over the codes list.
    QToolButton* CodeTreeBtn = nullptr;
    // The hits page.
    QTabWidget* Notebook = nullptr;
    QTableWidget* HitGrid = nullptr;
    QComboBox* CodeBox = nullptr;
    // "Group by:": <none>, Category, Code, Case, Coder, then the variables added by the last search.
    QComboBox* GroupBy = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* codeallbtn = nullptr;
    QToolButton* DelBtn = nullptr;
    // "Display Results using the Coding Table".
    QToolButton* DragBtn = nullptr;
    // The report, the report pages, saving and printing the hits.
    QToolButton* ReportBtn = nullptr;
    QAction* Setup1 = nullptr;
    QToolButton* SaveToReport = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* ExportBtn = nullptr;
    // The hit's coding: quoted, its memo edited, recoded, removed; the text in its code's colour.
    QToolButton* QuoteBtn = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* ElGraphicButton1 = nullptr;
    QToolButton* RemoveCodeBtn = nullptr;
    QToolButton* Colortext = nullptr;
    QToolButton* WordCloudBtn = nullptr;
    // Shows or hides the classification panel under the hits.
    QToolButton* ClassifyBtn = nullptr;
    // "Map retrieved segments": the hits put on a map through the mapping dialog.
    QToolButton* MapBtn = nullptr;
    void MapBtnClick();
    THitList& hitList() { return *hits_; }
    TClassifyDlg& classifyPanel();

    // Fills the lists from the open project (document variables, codes, case variables), keeping
    // what was checked where it still exists.
    void FillLists();
    // Each time the window becomes active: when the codebook changed since the code lists were
    // filled, they are rebuilt keeping their ticks, and the coding bar's codes with them.
    void FormActivate();
    CodeRetrievalFrm::CodingQuery Query() const;
    void SetQuery(const CodeRetrievalFrm::CodingQuery& q);
    const CodeRetrievalFrm::RetrievalResult& lastResult() const { return result_; }

    // The "Search" button.
    void RetrieveCodings();
    // Shows the window without waiting and retrieves the codes (check-list text) in the given
    // document variables (the checked ones stay when none is given), without conditions.
    void FastRetrieve(const QString& codes, const QString& docVars);
    void UpdateButtons();
    void CodeTreeBtnClick();
    // Runs a dialog modally; tests replace it to fill the dialog in and close it.
    std::function<int(QDialog*)> execDialog;
    void CodeBtnClick();
    void codeallbtnClick();
    void DelBtnClick();
    void DragBtnClick();
    // The coded-segments report in the report window, shown modally; "Setup..." opens the report
    // options first.
    void ReportBtnClick();
    void Setup1Click();
    void Savequote1Click();
    void SpeedButton4Click();
    void ElGraphicButton1Click();
    void Removecode1Click();
    void ColortextClick();
    void GroupByChange();
    // A hit row takes a coding's new name: its locator, memo and code follow it.
    void UpdateBookmarkRow(int row, const QString& newName);
    // The hit grid as a page of the report pages, saved to a file, printed.
    void SaveToReportClick();
    void SaveBtnClick();
    // "Run an AI Query on the table below": a question about the hits shown.
    void PrintBtnClick();
    // The hits' cases as a new project: one case per coding of the checked codes in each case
    // that holds a hit. The package name comes from chooseProjectFile (a file dialog unless a test
    // sets it); false when nothing was written.
    bool ExportBtnClick();
    std::function<QString()> chooseProjectFile;
    // A logged "ACR" run back in the controls (LogFrm::LogOptionList holds its lines); the user
    // then starts the search.
    void LoadLogOptions();
    // The report's input from the hits as they stand.
    CodingReport::Input ReportInput() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void fillCodeBox(const QStringList& codes);
    void checkItems(QListWidget* list, const QStringList& names) const;
    // The current hit row shown in the main window with its coding made current; its coding
    // name, empty when there is no hit.
    QString showCurrentHit(int& row);
    QStringList checkedItems(const QListWidget* list) const;
    void fillList(QListWidget* list, const QStringList& items);

    TMain& main_;
    services::WindowServices& services_;
    // The saved queries, the logged run, the hit list and the table commands.
    TRetrievalFrame* frame_ = nullptr;
    THitList* hits_ = nullptr;
    QWidget* classifyHost_ = nullptr;
    CodeRetrievalFrm::RetrievalResult result_;
    QStringList imageVars_;
    // The folder of the last project exported from the hits, offered again.
    QString exportFolder_;
    bool updating_ = false;

private:
    // The steps of building the window, in the order they run.
    void buildSearchPage(QWidget* page1);
    void buildHitsPage(QWidget* page2);
    void connectSignals();
};
