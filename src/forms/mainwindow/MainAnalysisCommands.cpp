// The Analyze menu of the main window: the windows of code co-occurrence, agreement, frequencies and charts.

#include "forms/mainwindow/MainUnit.h"

#include "forms/charts/BarChart.h"
#include "forms/codebook/CodeSelectionFrm.h"
#include "forms/core/KMiscForms.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/multivariate/Dendrodfm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/CodeList2Frm.h"
#include "forms/statistics/CoderStatFrm.h"
#include "mainwindow/AnalysisSteps.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"

#include <memory>

using namespace MainUnit;

void TMain::Bycode1Click(bool codes) {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    QAction* item = menuItem(codes ? QStringLiteral("Bycode1") : QStringLiteral("CaseSimilarity1"));
    std::unique_ptr<TDendrogram> window;
    // The drawn pages (proximity plot, link diagram) and their chart options are not part of
    // this version, so the steps that make and free them have nothing to do.
    RunGuardedSteps({
        {[&] {
             window = std::make_unique<TDendrogram>(*this);
             window->OpenAs(item ? item->text() : QString(), codes);
             if (cooccurrenceDlgPrepared) cooccurrenceDlgPrepared(*window);
         },
         [] { return CooccurrenceWarning(1); }, false},
        // A window that could not be made is not shown.
        {[&] {
             if (window) window->exec();
         },
         {}, false},
        {[&] { window.reset(); }, [] { return CooccurrenceWarning(4, 'e'); }, false},
    });
}

void TMain::Bycoders1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TCoderStat dlg(*this);
    KMisc::LoadFormOptions(&dlg);
    dlg.exec();
}

void TMain::Codestatistics1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    // Made for each use and freed when it closes; its results stay in CodeFreqFrm.
    std::unique_ptr<TCodeFreqDlg> dlg;
    RunGuardedSteps({
        // Nothing to show when the window could not be made.
        {[&] {
             dlg = std::make_unique<TCodeFreqDlg>(*this, this);
             dlg->FillLists();
             if (codeFreqDlgPrepared) codeFreqDlgPrepared(*dlg);
         },
         [] { return CodingByVariablesFailure(1); }, true},
        {[&] {
             dlg->exec();
             AnalysisStage = 99;
         },
         [] { return CodingByVariablesFailure(2); }, false},
        {[&] {
             AnalysisStage = 100;
             dlg.reset();
             AnalysisStage = 101;
         },
         [] { return CodingByVariablesFailure(3); }, false},
    });
}

void TMain::List1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    // Made for each use; its tree view is undocked when it is freed.
    TCodeListDlg dlg(*this, this);
    dlg.exec();
}

TCodeSelectionDlg& TMain::codeSelectionDlg() {
    if (!codeSelectionDlg_) codeSelectionDlg_ = new TCodeSelectionDlg(*this, this);
    return *codeSelectionDlg_;
}

TBarChartDlg& TMain::barChartDlg() {
    if (!barChartDlg_) barChartDlg_ = new TBarChartDlg(*this, colorPaletteDlg_, this);
    return *barChartDlg_;
}

void TMain::ChartDoc1Click() {
    if (!project_->isOpen()) return;
    TBarChartDlg& chart = barChartDlg();
    KMisc::BarChartPaletteIndex = chart.model.chart.PaletteIndex();
    chart.model.SelectedIndex = -1;
    BarChart::RefreshNeeded = true;
    chart.DisplayChart(this);
}

