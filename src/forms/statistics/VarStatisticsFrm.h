#pragma once

#include "statistics/DatePeriods.h"
#include "statistics/VarStatistics.h"

#include <QDialog>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TChartFreqDlg;
class TDM;
class TGraphDlg;
class TMain;

// The "Statistics" window: the frequency table of one variable on its "Frequency" page and the
// crosstab of two variables on its "Crosstab" page, over the cases the case filter lets through.
// The counting is the statistics library's; the window asks for the date period, shows the
// tables and hands them to the charts and to the recode dialog.
class TVarStatisticsDlg : public QDialog {
    Q_OBJECT
public:
    TVarStatisticsDlg(TMain& main, TDM& dm, TChartFreqDlg* chartFreq, QWidget* parent = nullptr);
    ~TVarStatisticsDlg() override;

    // Set by the opener: the next activation fills the lists and computes the table of
    // CurrentVarName at once.
    bool FirstActivation = true;

    // Modal runs (the date-period dialog, the chart windows, the recode dialog); tests may
    // answer them.
    std::function<int(QDialog*)> execDialog;

    void FormActivate();
    void ComputeFreqBtnClick();
    void ComputeStats(const QString& varName);
    void isTotalClick();
    void RefreshButtons();
    void ChartFreqBtnClick();
    void Recode1Click();
    void SaveFreqBtnClick();
    void CopyTable(QTableWidget* grid, int mode);

    void VList1Change();
    void VList2Change();
    void RunBtnClick();
    void isTotal2Click();
    void isVerticalClick();
    void ChartBtnClick();
    void SaveCrossBtnClick();
    void ElGraphicButton1Click();

    // Whether the "Recode..." popup item is offered for the chosen variable.
    bool RecodeAllowed() const;

    QTabWidget* Pager;
    // Frequency page.
    QComboBox* VList0;
    QPushButton* ComputeFreqBtn;
    QCheckBox* isTotal;
    QTableWidget* FGrid;
    QPushButton* ChartFreqBtn;
    QToolButton* SaveFreqBtn;
    QToolButton* PrintFreqBtn;
    QToolButton* SaveToReport;
    QMenu* FreqPopup;
    QAction* Recode1;
    // Crosstab page.
    QComboBox* VList1;
    QComboBox* VList2;
    QComboBox* DisplayList;
    QCheckBox* ShowMissing;
    QCheckBox* isTotal2;
    QPushButton* RunBtn;
    QToolButton* isVertical;
    QPushButton* ChartBtn;
    QToolButton* SaveCrossBtn;
    QToolButton* PrintCrossBtn;
    QToolButton* SaveToReport2;
    QPushButton* FilterBtn;
    QTableWidget* CGrid;
    QMenu* CrossPopup;

    // The crosstab last computed.
    const VarStatisticsFrm::TCrosstab& crosstab() const { return crosstab_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int runDialog(QDialog* dialog);
    // Asks for the period kind of the date variables named (empty names are not dates).
    void AskPeriod(const QString& var1, bool date1, const QString& var2, bool date2);
    void fillFrequencyGrid(const std::vector<QStringList>& rows);
    bool hasFooter(QTableWidget* grid) const;
    QString freqTitle() const;
    QString crossTitle() const;

    TMain& main_;
    TDM& dm_;
    TChartFreqDlg* chartFreq_;
    QStringList eligible_;
    TDatePeriods periods_;
    VarStatisticsFrm::TCrosstab crosstab_;
    bool crossFooter_ = false;
    bool freqFooter_ = false;

private:
    // The steps of building the window, in the order they run.
    void buildFrequencyPage();
    void buildCrosstabPage();
    void connectSignals();
};
