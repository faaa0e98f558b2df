#pragma once

// The Text Retrieval window: the user chooses the document variables to search, the unit of
// text (documents, paragraphs, sentences or coded segments) and a boolean word expression (or
// lists every unit), runs the search and works on the hits in the shared hit list (showing each
// in the main window, coding one or all of them, deleting and restoring rows, quoting, reporting,
// printing and saving the list). Queries are saved
// and loaded as type "T"; a logged "ATR" run can be opened again.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "retrieval/coding/HitList.h"
#include "retrieval/text/TextRetrieval.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TClassifyDlg;
struct ClassifyServices;
class TMain;
namespace services {
struct WindowServices;
}
class THitList;
class TRetrievalFrame;
namespace Classification {
class HitSource;
}

// The open project's case table as the text passes read it (null without an open table).
std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> NewTableTextSource(TMain& main);
// Every case of the open case table, whatever filter the user set (the filter is off during the
// walk); with naturalOrder also in record order, the table's index order put back afterwards.
std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> NewAllCasesTextSource(TMain& main, bool naturalOrder);
// Shows a text hit in the main window: the whole document, a paragraph, a sentence (found from
// its recorded place on) or a coding, by the unit of the result. Locators: record, variable,
// then the unit's fields; a document hit without a variable shows firstVariable.
HitList::CodingService* NewTextHitService(TMain& main, THitList& hits, std::function<int()> unit,
                                          std::function<QString()> firstVariable);

// What the classification panel of a retrieval window needs of the main window; report pages
// get the description.
ClassifyServices MainClassifyServices(TMain& main, const QString& reportDescription);

// The document variables and the other case variables (neither documents, pictures nor memos,
// and not the record key) of the open case table, in field order.
void DocumentAndCaseVariables(QStringList& docs, QStringList& vars);

class TSearchDlg : public QDialog {
    Q_OBJECT
public:
    TSearchDlg(TMain& main, services::WindowServices& services);
    ~TSearchDlg() override;

    // The first page.
    QTabWidget* Notebook = nullptr;
    QListWidget* MemoList = nullptr;
    QComboBox* SearchUnit = nullptr;
    QCheckBox* UncodedBtn = nullptr;
    QRadioButton* CodeAll = nullptr;
    QRadioButton* CodeSelected = nullptr;
    QListWidget* CodesList = nullptr;
    QRadioButton* IsExpression = nullptr;
    QRadioButton* isRetrieveAll = nullptr;
    QComboBox* ExpressionStr = nullptr;
    QCheckBox* WholeWord = nullptr;
    QCheckBox* CaseSensitive = nullptr;
    // "Thesaurus Search": inserts a category of the thesaurus into the expression.
    QPushButton* ThesaurusBtn = nullptr;
    QListWidget* VarList = nullptr;
    QPushButton* RunBtn = nullptr;
    QToolButton* SaveQueryBtn = nullptr;
    QToolButton* LoadQueryBtn = nullptr;
    // The hits page.
    QTableWidget* HitGrid = nullptr;
    QComboBox* CodeList2 = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* CodeAllBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    // "Display Results using the Coding Table".
    QToolButton* DragBtn = nullptr;
    QToolButton* CloudBtn = nullptr;
    // "Define new code".
    QToolButton* NewCodeBtn = nullptr;
    // The current hit's selected text as a quote on the report pages.
    QToolButton* QuoteBtn = nullptr;
    // Docks the classification panel under the hits, or takes it away.
    QToolButton* ClassifyBtn = nullptr;
    QToolButton* SaveToReport = nullptr;
    QToolButton* SaveBtn2 = nullptr;
    QToolButton* PrintBtn2 = nullptr;
    QToolButton* isMultilines = nullptr;
    QToolButton* SearchTable = nullptr;
    THitList& hitList() { return *hits_; }

    // Prepares the window for showing; a full reset (first use in a project, a ready-made
    // search, a logged run) refills the lists from the project and ticks the main window's
    // current document variable.
    void initialize(bool fullReset);
    // Each time the window becomes active: when the codebook changed since the code list was
    // filled, it is rebuilt keeping its ticks, and the coding bar's codes with it.
    void FormActivate();
    // Refills the code box; with clear also empties the hits and goes back to the first page.
    void InitAll(bool clear);
    TextRetrievalFrm::TextQuery Query() const;
    void SetQuery(const TextRetrievalFrm::TextQuery& q);
    const TextRetrievalFrm::TextRetrievalResult& lastResult() const { return result_; }

    // The "Search" button (and Enter in the expression box).
    void RunBtnClick();
    // Shows the window with a ready-made expression and searches at once; nothing for an empty
    // expression.
    void SearchForText(const QString& expression, int unit, const QString& docVars);
    // Opens the window with the options of the logged run the command-log viewer hands over.
    void LoadLogOptions();
    void RefreshButtons();
    void UpdateButtons();
    void CodeBtnClick();
    void CodeAllBtnClick();
    void DelBtnClick();
    void DragBtnClick();
    void ThesaurusBtnClick();
    void NewCodeBtnClick();
    void QuoteBtnClick();
    void SaveToReportClick();
    void SaveBtn2Click();
    void PrintBtn2Click();
    TClassifyDlg& classifyPanel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void checkItems(QListWidget* list, const QStringList& names) const;
    QStringList checkedItems(const QListWidget* list) const;
    void fillList(QListWidget* list, const QStringList& items);

    TMain& main_;
    services::WindowServices& services_;
    // The saved queries, the logged run, the hit list and the table commands.
    TRetrievalFrame* frame_ = nullptr;
    THitList* hits_ = nullptr;
    TextRetrievalFrm::TextRetrievalResult result_;
    int resultUnit_ = TextRetrievalFrm::UnitParagraphs;
    QStringList resultVars_;
    // The description of the run the hits come from, for the report page.
    QString resultInfo_;
    QLabel* codeLabel_ = nullptr;
    QWidget* classifyHost_ = nullptr;

private:
    // The steps of building the window, in the order they run.
    void buildExpressionPage(QWidget* page1);
    void buildHitsPage(QWidget* page2);
    void connectSignals();
};
