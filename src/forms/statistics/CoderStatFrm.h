#pragma once

// The inter-coder agreement window: the user picks documents, codes, coders, the agreement
// criterion, the overlap threshold and the statistic, runs the search and reads the agreement
// table per code, the coded cases per coder or the coded segments with the coders each agrees
// and disagrees with; a row takes the main window to the case and the coding. A new window is
// made for each opening and shown modally. The search itself lives in the statistics library.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "statistics/CoderAgreement.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TMain;

class TCoderStat : public QDialog {
    Q_OBJECT
public:
    explicit TCoderStat(TMain& main);
    ~TCoderStat() override;

    // The "Analysis" page.
    QTabWidget* PageControl = nullptr;
    QListWidget* MemoList = nullptr;
    QListWidget* CodeList1 = nullptr;
    QToolButton* CodeTreeBtn = nullptr;
    QListWidget* CodersList = nullptr;
    QComboBox* AgreeType = nullptr;
    QLabel* OverlapLabel = nullptr;
    QSpinBox* Overlap = nullptr;
    QLabel* PercentLabel = nullptr;
    QComboBox* StatList = nullptr;
    QCheckBox* IsCommon = nullptr;
    QPushButton* RunBtn = nullptr;
    QToolButton* LoadQueryBtn = nullptr;
    QToolButton* SaveQueryBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* SaveToReport = nullptr;
    QTableWidget* CrossGrid = nullptr;
    // The "List of Hits" page.
    QLabel* ViewLabel = nullptr;
    QComboBox* ViewWhat = nullptr;
    QToolButton* isMultiLines = nullptr;
    QToolButton* PrintSegments = nullptr;
    QToolButton* SaveItem = nullptr;
    QToolButton* SaveToReport2 = nullptr;
    QTableWidget* ListGrid2 = nullptr;
    QTableWidget* ListGrid = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* Copytoclipboard1 = nullptr;

    // The first activation fills the lists from the open project; later ones change nothing.
    void FormActivate();
    void UpdateButtons();
    // Criterion, statistic or "Common absences as agreements" changed: redisplay, no search.
    void AgreeTypeChange();
    // "Search": logs the command, runs the search and displays the results.
    void RunClick();
    void DisplayAgreementTable();
    void ViewWhatChange();
    // A row of the segment list (from 0): the main window moves to its case and coding.
    void ListGridSelectCell(int row);
    // A row of the per-case table: the main window moves to its case.
    void ListGrid2SelectCell(int row);
    void Copytoclipboard1Click();
    void MultiLinesClick();
    void CodeTreeBtnClick();
    void SaveQueryBtnClick();
    void LoadQueryBtnClick();
    // The shown list of hits and its title: the segment list when it shows, else the cases.
    std::pair<QTableWidget*, QString> shownList() const;
    // A re-run from the command log: the logged options (LogFrm::LogOptionList) over the saved
    // ones, then the window shown modally without searching.
    int LoadLogOptions();
    // The option text logged and used as the tables' description.
    QString AGInfo() const;
    const CoderStatFrm::AgreementData& results() const { return data_; }
    // Runs a dialog modally (the code-selection tree, this window from LoadLogOptions); tests
    // replace it.
    std::function<int(QDialog*)> execDialog;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CoderStatFrm::WindowOptions windowOptions() const;
    void setCheckListText(QListWidget* list, const QString& text);
    QString checkListText(const QListWidget* list) const;
    QStringList checkedItems(const QListWidget* list) const;
    void fillCheckList(QListWidget* list, const QStringList& items, const QStringList& ticked);
    void criterionControls();
    int runDialog(QDialog* dialog);

    TMain& main_;
    CoderStatFrm::AgreementData data_;
    bool firstActivation_ = true;
    bool navigating_ = true;

private:
    // The steps of building the window, in the order they run.
    void buildAnalysisPage(QWidget* analysis);
    void buildHitsPage(QWidget* hits);
    void connectSignals();
};
