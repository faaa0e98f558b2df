#pragma once

#include <QDialog>
#include <QStringList>
#include <QVector>

#include <functional>

#include "ai/CrosstabStats.h"
#include "charts/GraphModel.h"
#include "forms/ai/AIUsageFrm.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class TTreeGridDlg;

namespace codebook {
class CodeItem;
}

// "Crosstabulation": the codes of an AI sentiment run (one row each) against the sentiment labels
// or against "Cons" and "Pros", as counts or percentages, with one association statistic per code
// and its p-value, and the same table as a tree of codes. Charts, the bubble plot and the table
// outputs go through the hooks its opener gives.
class TCrossDlg : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const Opgraph::TGraphFill&)> chart;
        std::function<void(const QVector<QStringList>& grid, const QString& title)> bubble;
        TAIUsageDlg::TableCommands table;
        std::function<int(QDialog*)> execDialog;
    };
    explicit TCrossDlg(Hooks hooks, QWidget* parent = nullptr);
    ~TCrossDlg() override;

    // The display choice and the row-select mode live for the program's run.
    static int DisplayChoice;
    static bool RowSelectMode;
    static void ResetCrossDlg();

    // Fills the window and shows it modally. previewValid is the number of valid responses of the
    // preview (the pros-and-cons view's data are built from it); tabFile the user view's
    // indicator file.
    void Execute(const codebook::CodeItem* codeTree, const QStringList& colList, bool userMode,
                 const CrosstabStats::TFreqMatrix& matrix, const QStringList& rowList, qint64 previewValid,
                 const QString& tabFile);

    void DisplayListChange(int index);
    void StatListChange();
    void ChartBtnClick();
    void BubbleBtnClick();
    void SaveBtnClick();
    void PrintBtnClick();
    void SaveToReportClick();
    void Rowselect1Click();
    void CopyTable(int mode);  // 0 table, 1 cells, 2 cells and headers

    // For the tests and the journey.
    QTableWidget* table() const { return Grid_; }
    QComboBox* displayList() const { return DisplayList_; }
    QComboBox* statList() const { return StatList_; }
    QRadioButton* twoTails() const { return TwoTails_; }
    QPushButton* chartButton() const { return ChartBtn_; }
    QTabWidget* pages() const { return Pages_; }
    QVector<QStringList> Grid() const;

private:
    void fill();
    void updateButtons();
    void rebuildTree();
    QString displayText() const;

    Hooks hooks_;
    CrosstabStats::TFreqMatrix matrix_;
    QStringList colList_, rowList_;
    bool userMode_ = true;
    qint64 previewValid_ = 0;
    QString tabFile_;
    const codebook::CodeItem* codeTree_ = nullptr;
    int k_ = 0, r_ = 0;

    QComboBox *DisplayList_ = nullptr, *StatList_ = nullptr;
    QLabel* StatLabel_ = nullptr;
    QRadioButton *OneTail_ = nullptr, *TwoTails_ = nullptr;
    QPushButton *PrintBtn_ = nullptr, *SaveBtn_ = nullptr, *ReportBtn_ = nullptr, *BubbleBtn_ = nullptr;
    QPushButton *ChartBtn_ = nullptr, *CheckBtn_ = nullptr, *ClipBtn_ = nullptr;
    QTabWidget* Pages_ = nullptr;
    QWidget* TreePage_ = nullptr;
    QTableWidget* Grid_ = nullptr;
    TTreeGridDlg* tree_ = nullptr;
};
