#pragma once

#include <memory>

// The Section Retrieval window: the user ticks the document variables, gives a start delimiter
// and how a section ends (at the end of its paragraph, at the nearest of several end delimiters,
// or after a fixed number of characters), searches, and works on the sections found in the
// shared hit list: each is shown selected in the main window, and one or all of them are coded.
// Queries are saved and loaded as type "X"; a logged "ASR" run can be opened again.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "retrieval/text/SectionRetrieval.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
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

class TSegmentationDlg : public QDialog {
    Q_OBJECT
public:
    TSegmentationDlg(TMain& main, services::WindowServices& services);
    ~TSegmentationDlg() override;

    // "Section definition".
    QTabWidget* Notebook = nullptr;
    QListWidget* MemoList = nullptr;
    QToolButton* IncludeStart = nullptr;  // its caption is "with:" or "after:"
    QLineEdit* StartText = nullptr;
    QToolButton* BodBtn = nullptr;
    QRadioButton* E_Eol = nullptr;
    QRadioButton* E_Str = nullptr;
    QRadioButton* E_FL = nullptr;
    QToolButton* IncludeEnd = nullptr;  // "before" or "after"
    QLineEdit* EndText = nullptr;
    QToolButton* OrBtn = nullptr;
    QToolButton* EodBtn = nullptr;
    QSpinBox* LenText = nullptr;
    QCheckBox* isWholeWord = nullptr;
    QCheckBox* CaseSensitive = nullptr;
    QPushButton* RunBtn = nullptr;
    QToolButton* SaveQueryBtn = nullptr;
    QToolButton* LoadQueryBtn = nullptr;
    // "Search Hits".
    QTableWidget* HitGrid = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* ReportBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QComboBox* CodeList2 = nullptr;
    QToolButton* NewCodeBtn = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* codeallbtn = nullptr;
    QToolButton* isMultilines = nullptr;
    QToolButton* SearchTable = nullptr;
    // Shows or hides the classification panel under the hits.
    QToolButton* ClassifyBtn = nullptr;
    THitList& hitList() { return *hits_; }
    TClassifyDlg& classifyPanel();

    // Raised by the menu command and the re-run: the next activation refills the lists.
    bool resetFlag = true;
    void FormActivate();
    void UpdateControls();
    SegmentationFrm::SectionQuery Query() const;
    void SetQuery(const SegmentationFrm::SectionQuery& q);

    void RunBtnClick();
    void CodeBtnClick();
    void codeallbtnClick();
    void NewCodeBtnClick();
    // The log viewer has made a logged run's option lines current: the window opens with them.
    void LoadLogOptions();
    void SaveBtnClick();
    void PrintBtnClick();
    void ReportBtnClick();
    // Runs the code definition dialog; tests replace it.
    std::function<int(QDialog*)> execDialog;

private:
    void setStartIncluded(bool with);
    void setEndIncluded(bool after);
    void updateHitButtons();
    void insertIntoEnd(const QString& text);

    TMain& main_;
    services::WindowServices& services_;
    // The saved queries, the logged run, the hit list and the table commands.
    TRetrievalFrame* frame_ = nullptr;
    THitList* hits_ = nullptr;
    QWidget* classifyHost_ = nullptr;
    QString resultInfo_;
    QStringList resultVars_;

private:
    // The steps of building the window, in the order they run.
    void buildDefinitionPage(QWidget* page1);
    void buildHitsPage(QWidget* page2);
    void connectSignals();
};
