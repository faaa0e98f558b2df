#pragma once

// The Keyword Retrieval window: the user chooses a categorisation model (a ".lcat" file of the
// models folder or the keywords of the codebook), the document variables and the unit of text,
// ticks the keywords a unit must hold at least N of (and, with the second row, combines a second
// condition by And, Or or Not), runs the search and works on the hits in the shared hit list:
// showing each in the main window, coding one or all of them, deleting rows, saving, printing and
// appending the table to the report. Queries are saved and loaded as type "K"; a logged "AKR"
// run can be opened again.

#include <QDialog>

#include <memory>
#include <QString>
#include <QStringList>

#include "retrieval/text/KeywordRetrieval.h"
#include "textmining/NewLXClass.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TClassifyDlg;
class TMain;
namespace services {
struct WindowServices;
}
class THitList;
class TRetrievalFrame;
namespace Classification {
class HitSource;
}

class TKeywordRetrievalDlg : public QDialog {
    Q_OBJECT
public:
    TKeywordRetrievalDlg(TMain& main, services::WindowServices& services);
    ~TKeywordRetrievalDlg() override;

    // "Criterion".
    QTabWidget* OvcNotebook1 = nullptr;
    QComboBox* CategorizationModel = nullptr;
    QToolButton* SaveQueryBtn = nullptr;
    QToolButton* LoadQueryBtn = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* SearchGroup = nullptr;
    QGroupBox* KeywordGroup = nullptr;
    QGroupBox* VarGroup = nullptr;
    QListWidget* MemoList = nullptr;
    QComboBox* SearchUnit = nullptr;
    QRadioButton* CodeAll = nullptr;
    QRadioButton* CodeSelected = nullptr;
    QListWidget* CodesList = nullptr;
    QSpinBox* SpinNBCat = nullptr;
    QListWidget* KeywordList = nullptr;
    QPushButton* Button1 = nullptr;
    QComboBox* TheBoolean = nullptr;
    QSpinBox* SpinNbCat2 = nullptr;
    QListWidget* KeywordList2 = nullptr;
    QCheckBox* IsSecond = nullptr;
    QListWidget* VarList = nullptr;
    QPushButton* RunBtn = nullptr;
    // "Search Hits".
    QTableWidget* HitGrid = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* ReportBtn = nullptr;
    QComboBox* CodeList2 = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* CodeAllBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    // "Display Results using the Coding Table".
    QToolButton* DragBtn = nullptr;
    QToolButton* WordCloudBtn = nullptr;
    QToolButton* isMultilines = nullptr;
    QToolButton* SearchTable = nullptr;
    // Docks the classification panel under the hits, or takes it away.
    QToolButton* ClassifyBtn = nullptr;
    THitList& hitList() { return *hits_; }
    TClassifyDlg& classifyPanel();
    NewLXClass::TLXModel& model() { return model_; }

    // Prepares the window each time the main window opens it; a full reset (first use in a
    // project, a re-run) refills the document, variable and code lists.
    void DoActivate(bool fullReset);
    // Refills the code box; with clear also empties the hits and goes back to the first page.
    void InitAll(bool clear);
    // Rebuilds "temp.lcat" from the codebook and refills the model list.
    void CheckForInternalKeywords();
    void ReadModels(bool noCodebook);
    // Loads the chosen model and refills both keyword lists, keeping the ticks of the same names.
    void CategorizationModelChange();
    void CheckButtons();
    void Button1Click();
    KeywordRetrievalFrm::KeywordQuery Query() const;
    // Sets the controls (the model is chosen and loaded first).
    void SetQuery(const KeywordRetrievalFrm::KeywordQuery& q);
    const KeywordRetrievalFrm::KeywordRetrievalResult& lastResult() const { return result_; }
    const KeywordRetrievalFrm::ColumnList& columns() const { return columns_; }

    void RunKeywordRetrieval();
    void LoadLogOptions();
    void CodeBtnClick();
    void CodeAllBtnClick();
    void DelBtnClick();
    void DragBtnClick();
    void SaveBtnClick();
    void PrintBtnClick();
    void ReportBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void selectModel(const QString& entry);
    bool hasCodeList() const;
    void updateHitButtons();

    TMain& main_;
    services::WindowServices& services_;
    // The saved queries, the logged run, the hit list and the table commands.
    TRetrievalFrame* frame_ = nullptr;
    THitList* hits_ = nullptr;
    NewLXClass::TLXModel model_;
    KeywordRetrievalFrm::KeywordRetrievalResult result_;
    KeywordRetrievalFrm::ColumnList columns_;
    int resultUnit_ = KeywordRetrievalFrm::UnitParagraphs;
    QStringList resultVars_;
    QString resultInfo_;
    // The caption of the second row of keywords, shown with that row.
    QLabel* secondLabel_ = nullptr;
    bool loadingModel_ = false;
    bool filled_ = false;
    bool shownOnce_ = false;
    QWidget* classifyHost_ = nullptr;

private:
    // The steps of building the window, in the order they run.
    void buildCriterionPage(QWidget* page1);
    void buildHitsPage(QWidget* page2);
    void connectSignals();
};
