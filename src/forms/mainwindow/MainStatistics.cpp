// The main window's commands of variable statistics and recoding.

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscVariables.h"
#include "forms/charts/ChartFreqFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/statistics/NumericTransformFrm.h"
#include "forms/statistics/RecodeFrm.h"
#include "forms/statistics/VarStatisticsFrm.h"
#include "mainwindow/ProjectLifecycle.h"
#include "statistics/VarStatistics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

QString TMain::SelectedVariable() const {
    const QTableWidget* grid = cases_->dataGrid();
    const int row = grid->currentRow();
    if (row < 0 || !grid->item(row, 0)) return {};
    return grid->item(row, 0)->text();
}

void TMain::Crosstab1Click() {
    if (!project_->isOpen() || !dm_) return;
    cases_->SaveModifications();
    TChartFreqDlg chart(colorPaletteDlg_, this);
    chart.appendChart = [this](const QString& title, const QString& description, const kv::chart::TChart& c) {
        return AppendChartToReport(title, description, c);
    };
    TVarStatisticsDlg dlg(*this, *dm_, &chart, this);
    dlg.FirstActivation = true;
    dlg.FGrid->setRowCount(1);
    dlg.CGrid->setRowCount(2);
    dlg.CGrid->setColumnCount(2);
    dlg.ComputeFreqBtn->setEnabled(true);
    dlg.Pager->setCurrentIndex(0);
    dlg.DisplayList->setCurrentIndex(0);
    VarStatisticsFrm::CurrentVarName = SelectedVariable();
    dlg.exec();
}

void TMain::Recode1Click() {
    if (!project_->isOpen() || !dm_) return;
    const QString var = SelectedVariable();
    if (var.isEmpty() || !dm_->Table1.FindField(var)) return;
    cases_->SaveModifications();
    const int top = cases_->dataGrid()->rowAt(0);
    {
        TRecodeDlg dlg(*dm_, this);
        dlg.Execute(var);
    }
    cases_->ReadRecord(true, false, true);
    if (top >= 0)
        cases_->dataGrid()->scrollToItem(cases_->dataGrid()->item(top, 0), QAbstractItemView::PositionAtTop);
}

void TMain::ComputeNumber2Click() {
    if (!project_->isOpen() || !dm_) return;
    cases_->SaveModifications();
    bool computed = false;
    {
        TNumericTransformDlg dlg(*dm_, caseFilterExpression(), this);
        computed = dlg.exec() == QDialog::Accepted;
    }
    if (!computed) return;
    cases_->ReadRecord(true, false, true);
    enableSaveCommand();
}
