#pragma once

// "AI text retrieval": the user picks the document variables, the unit of retrieval and types a
// condition in plain words; the units are numbered and sent to a language model in blocks, and
// the units it names are listed as hits. The hits page works like every retrieval's: a hit is
// shown in the main window's document view, coded one by one or all at once, deleted and
// brought back, quoted, saved, printed, shown in the coding table, a word cloud or the
// classification panel, handed to the text-mining program, or asked about again.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "ai/AiRetrieval.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TAIAssistant;
class TClassifyDlg;
class TMain;
class THitList;
class TRetrievalFrame;
namespace Classification {
class HitSource;
}

class TAiRetrievalDlg : public QDialog {
    Q_OBJECT
public:
    TAiRetrievalDlg(TMain& main, TAIAssistant& ai);
    ~TAiRetrievalDlg() override;

    // "Search Expression"
    QTabWidget* Notebook = nullptr;
    QListWidget* MemoList = nullptr;  // "Search in:"
    QComboBox* SearchUnit = nullptr;
    QCheckBox* UncodedBtn = nullptr;
    QRadioButton* CodeAll = nullptr;
    QRadioButton* CodeSelected = nullptr;
    QListWidget* CodesList = nullptr;
    // Chooses "Selected:" and ticks codes in the code-selection window.
    QToolButton* CodesBtn = nullptr;
    QListWidget* VarList = nullptr;  // "Add variables:"
    QPlainTextEdit* ExpressionStr = nullptr;
    QToolButton* ShowQueries = nullptr;  // "Select previous AI query"
    QToolButton* SaveQueryBtn = nullptr;
    QToolButton* LoadQueryBtn = nullptr;
    QPushButton* RunBtn = nullptr;
    // "Search Hits"
    QTableWidget* HitGrid = nullptr;
    QComboBox* CodeList2 = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* CodeAllBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* SpeedButton4 = nullptr;  // "Define new code"
    QToolButton* QuoteBtn = nullptr;
    QToolButton* AIQueryBtn = nullptr;
    QToolButton* CloudBtn = nullptr;
    QToolButton* ClassifyBtn = nullptr;
    QToolButton* LexmetraBtn = nullptr;
    QToolButton* DragBtn = nullptr;
    QToolButton* SaveToReport = nullptr;
    QToolButton* SaveBtn2 = nullptr;
    QToolButton* PrintBtn2 = nullptr;
    QToolButton* isMultilines = nullptr;
    QToolButton* SearchTable = nullptr;

    THitList& hitList() { return *hits_; }
    TClassifyDlg& classifyPanel();
    // The question history, newest first.
    const QStringList& history() const { return history_; }
    // The unit of the hits listed.
    int resultUnit() const { return resultUnit_; }
    // The codes of the coding bar's box: visible only with the rights to code.
    bool codingBarShown() const;

    // Fills the lists from the project (the main window's document variable checked) and
    // applies the user's rights.
    void initialize();
    AiRetrieval::Query Query() const;
    void SetQuery(const AiRetrieval::Query& q);
    void RefreshButtons();
    void UpdateButtons();
    // "Search": the units cut, the model asked and its answer listed.
    void RunBtnClick();
    // The history drop-down; choosing line i puts its question into the condition.
    void ShowQueriesClick();
    void QueryListSelect(int index);
    void CodesBtnClick();
    void CodeBtnClick();
    void CodeAllBtnClick();
    void DelBtnClick();
    void QuoteBtnClick();
    void SpeedButton4Click();
    void AIQueryBtnClick();
    void DragBtnClick();
    void LexmetraBtnClick();
    void SaveToReportClick();
    // Opens a popup menu (tests replace it to pick an item).
    std::function<void(QMenu*, const QPoint&)> popupMenu;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void buildExpressionPage(QWidget* page);
    void buildHitsPage(QWidget* page);
    void connectSignals();
    void fillCodeBox();
    int column(const QString& title) const;

    TMain& main_;
    TAIAssistant& ai_;
    // The saved queries, the hit list, the classification panel and the table commands.
    TRetrievalFrame* frame_ = nullptr;
    THitList* hits_ = nullptr;
    QStringList history_;
    int resultUnit_ = AiRetrieval::UnitParagraphs;
    QStringList resultVars_;
    QString resultInfo_;
    QString resultCondition_;
    QLabel* codeLabel_ = nullptr;
    QWidget* codeFilter_ = nullptr;
    QWidget* varGroup_ = nullptr;
    QWidget* classifyHost_ = nullptr;
};
