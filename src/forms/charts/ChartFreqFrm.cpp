/*
 * Runs the modal chart window of a frequency table: a tool bar above a chart view, with the chart
 * itself held by the model. Open stores the table and draws the first view; after that each view
 * button passes its click to the model, and Checkbuttons brings tool bar and picture back in line
 * with it. Copying, saving, printing and reporting read the same model.chart that the option and
 * palette dialogs change. FreqChartKind and FreqColorEach are not members of the window, so their
 * values outlast it.
 */
#include "forms/charts/ChartFreqFrm.h"
#include "forms/charts/Chartopt.h"

#include "core/KMiscColors.h"
#include "core/KMiscMessages.h"
#include "forms/charts/ColorPaletteFrm.h"
#include "forms/charts/Opgraph.h"
#include "platform/chart/ChartExport.h"
#include "platform/chart/ChartRenderer.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace ChartFreqFrm;

// Creates and fills the widgets before connecting them, so setting them up starts no redraw. The
// model is not asked for a chart here; that waits for Open, which brings the data.
TChartFreqDlg::TChartFreqDlg(TColorPaletteDlg* paletteChooser, QWidget* parent)
    : QDialog(parent), paletteChooser_(paletteChooser) {
    setObjectName(QStringLiteral("ChartFreqDlg"));
    setWindowTitle(QStringLiteral("Chart"));
    setSizeGripEnabled(true);
    resize(720, 500);
    // These hooks get working defaults and can be replaced, for instance to answer a dialog or
    // menu without showing it. appendChart gets no default.
    execDialog = [](QDialog* d) { return d->exec(); };
    popupMenu = [](QMenu* m, QPoint pos) { return m->exec(pos); };
    askSaveFileName = [this] { return AskChartFileName(this); };

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    PlotLabel = new QLabel(QStringLiteral("Plot:"), toolBar);
    plotLabelAction_ = toolBar->addWidget(PlotLabel);
    TheLeftAxis = new QComboBox(toolBar);
    TheLeftAxis->setObjectName(QStringLiteral("TheLeftAxis"));
    // The item order is what model.PlotIndex counts: 0 is Frequency, 1 is Percent.
    TheLeftAxis->addItems({QStringLiteral("Frequency"), QStringLiteral("Percent")});
    plotAction_ = toolBar->addWidget(TheLeftAxis);
    // Makes a tool button and files its action under it in actions_, where Open and Checkbuttons
    // look it up. For a button that is not filed there, value() would hand them a null action.
    auto button = [this](const QString& name, const QString& hint, const QString& text, bool checkable) {
        auto* b = new QToolButton(toolBar);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setText(text);
        b->setCheckable(checkable);
        actions_.insert(b, toolBar->addWidget(b));
        return b;
    };
    isVBar =
        button(QStringLiteral("isVBar"), QStringLiteral("Vertical barchart"), QStringLiteral("Bars"), true);
    isPie = button(QStringLiteral("isPie"), QStringLiteral("Pie Chart"), QStringLiteral("Pie"), true);
    isHBar = button(QStringLiteral("isHBar"), QStringLiteral("Horizontal barchart"),
                    QStringLiteral("H. bars"), true);
    isHistogram =
        button(QStringLiteral("isHistogram"), QStringLiteral("Histogram"), QStringLiteral("Histogram"), true);
    isBoxPlot = button(QStringLiteral("isBoxPlot"), QStringLiteral("Box-and-whisker plot"),
                       QStringLiteral("Box"), true);
    // Makes the five views exclude each other. View3D is checkable too but stays out of the list,
    // so it can be switched without releasing the current view.
    for (QToolButton* b : {isVBar, isPie, isHBar, isHistogram, isBoxPlot}) b->setAutoExclusive(true);
    toolBar->addSeparator();
    View3D = button(QStringLiteral("View3D"), QStringLiteral("3D View"), QStringLiteral("3D"), true);
    CopyChart = button(QStringLiteral("CopyChart"), QStringLiteral("Copy to clipboard"),
                       QStringLiteral("Copy"), false);
    SaveChartBtn =
        button(QStringLiteral("SaveChartBtn"), QStringLiteral("Save chart"), QStringLiteral("Save"), false);
    ChartOptionsBtn =
        button(QStringLiteral("ChartOptionsBtn"), QStringLiteral("Edit chart"), QStringLiteral("Edit"), false);
    PrintBtn = button(QStringLiteral("PrintBtn"), QStringLiteral("Print chart"), QStringLiteral("Print"), false);
    AppendChartBtn = button(QStringLiteral("AppendChartBtn"),
                            QStringLiteral("Append chart to report\r\nPress SHIFT key to edit/enter description"),
                            QStringLiteral("Report"), false);
    LabelBtn = button(QStringLiteral("LabelBtn"), QStringLiteral("Change bottom labels orientation"),
                      QStringLiteral("Labels"), false);
    PaletteBtn = button(QStringLiteral("ElGraphicButton1"), QStringLiteral("Change color palette"),
                        QStringLiteral("Palette"), false);

    chartView = new TChartView(model.chart, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(chartView, 1);

    CopyMenu = new QMenu(this);
    connect(CopyMenu->addAction(QStringLiteral("Copy as bitmap")), &QAction::triggered, this,
            &TChartFreqDlg::Copyasbitmap1Click);
    connect(CopyMenu->addAction(QStringLiteral("Copy as Metafile")), &QAction::triggered, this,
            &TChartFreqDlg::CopyasMetafile1Click);
    connect(CopyMenu->addAction(QStringLiteral("Copy as text table")), &QAction::triggered, this,
            &TChartFreqDlg::Copyastexttable1Click);
    LabelMenu = new QMenu(this);
    // The second number goes to SetAngle as it stands. Alternate is passed as 1, so the value is a
    // mode as well as an angle.
    static const std::pair<const char*, int> orientations[] = {
        {"Horizontal", 0}, {"Alternate", 1}, {"45 degree", 45}, {"Vertical", 90}};
    for (const auto& [text, tag] : orientations) {
        QAction* a = LabelMenu->addAction(QString::fromLatin1(text));
        // A plain copy for the lambda, since C++17 does not let a structured binding be captured.
        const int t = tag;
        connect(a, &QAction::triggered, this, [this, t] { SetAngle(t); });
    }

    connect(isVBar, &QToolButton::clicked, this, &TChartFreqDlg::isVBarClick);
    connect(isHBar, &QToolButton::clicked, this, &TChartFreqDlg::isHBarClick);
    connect(isPie, &QToolButton::clicked, this, &TChartFreqDlg::isPieClick);
    connect(isHistogram, &QToolButton::clicked, this, &TChartFreqDlg::isHistogramClick);
    connect(isBoxPlot, &QToolButton::clicked, this, &TChartFreqDlg::isBoxPlotClick);
    // Connected after addItems, because filling an empty combo box moves its index from -1 to 0
    // and would run TheLeftAxisChange before there is data.
    connect(TheLeftAxis, &QComboBox::currentIndexChanged, this, &TChartFreqDlg::TheLeftAxisChange);
    connect(View3D, &QToolButton::clicked, this, &TChartFreqDlg::View3DClick);
    connect(CopyChart, &QToolButton::clicked, this, &TChartFreqDlg::CopyChartClick);
    connect(SaveChartBtn, &QToolButton::clicked, this, &TChartFreqDlg::SaveChartBtnClick);
    connect(ChartOptionsBtn, &QToolButton::clicked, this, &TChartFreqDlg::ChartOptionsBtnClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TChartFreqDlg::PrintBtnClick);
    connect(AppendChartBtn, &QToolButton::clicked, this, &TChartFreqDlg::AppendChartBtnClick);
    connect(LabelBtn, &QToolButton::clicked, this, &TChartFreqDlg::isVerticalClick);
    connect(PaletteBtn, &QToolButton::clicked, this, &TChartFreqDlg::ElGraphicButton1Click);
    // The chooser receives a pointer to this window's chart and a lambda holding this, so both are
    // good only while the window lives. The last function reads FreqChartKind when it is called,
    // not now, and so follows later changes of view.
    if (paletteChooser_)
        paletteChooser_->setTarget(TColorPaletteDlg::kFrequencyChart,
                                   {&model.chart, [this] { repaintChart(); },
                                    [] { return FreqChartKind == fkVBar || FreqChartKind == fkHBar; }});
}

// Only schedules a paint, so several calls in a row end in a single redraw once control returns to
// the event loop.
void TChartFreqDlg::repaintChart() {
    chartView->update();
}

// Both callers ignore the returned action: a choice takes effect through the triggered signal of
// the menu entry. A replacement popupMenu must therefore trigger the action itself if the choice
// is to do anything.
QAction* TChartFreqDlg::runMenu(QMenu* menu, QPoint pos) {
    return popupMenu ? popupMenu(menu, pos) : menu->exec(pos);
}

// Returns the result code of the dialog. With barsVisible false the histogram is drawn even if
// histogramVisible is false too; only its button is then hidden.
int TChartFreqDlg::Open(const TFreqData& data, bool histogramVisible, bool barsVisible) {
    model.data = data;
    // A tool bar shows and hides its buttons through their actions.
    actions_.value(isHistogram)->setVisible(histogramVisible);
    actions_.value(isBoxPlot)->setVisible(histogramVisible);
    for (QToolButton* b : {isVBar, isHBar, isPie}) actions_.value(b)->setVisible(barsVisible);
    if (barsVisible) {
        // A histogram or box plot left pressed gives way to vertical bars, even when those two
        // buttons are offered. A pressed pie or horizontal bar view is kept.
        if (model.PressedKind == fkHistogram || model.PressedKind == fkBoxPlot) model.PressedKind = fkVBar;
        ShowBarChart();
    } else {
        isHistogramClick();
    }
    return execDialog ? execDialog(this) : exec();
}

// Sets the controls from the model, never the other way round. setChecked does not emit clicked,
// so the view buttons need no blocker.
void TChartFreqDlg::syncButtons() {
    // Without the blocker a changed index would run TheLeftAxisChange, which draws the chart again
    // and comes back here.
    const QSignalBlocker b(TheLeftAxis);
    TheLeftAxis->setCurrentIndex(model.PlotIndex);
    switch (model.PressedKind) {
        case fkHBar:
            isHBar->setChecked(true);
            break;
        case fkPie:
            isPie->setChecked(true);
            break;
        case fkHistogram:
            isHistogram->setChecked(true);
            break;
        case fkBoxPlot:
            isBoxPlot->setChecked(true);
            break;
        default:
            isVBar->setChecked(true);
            break;
    }
    View3D->setChecked(model.chart.view3D.view3D);
}

// Has to run after each model call that may change the view, since the visibility of the plot
// choice and the label button is asked from the model afresh.
void TChartFreqDlg::Checkbuttons() {
    plotLabelAction_->setVisible(model.PlotVisible());
    plotAction_->setVisible(model.PlotVisible());
    actions_.value(LabelBtn)->setVisible(model.LabelButtonVisible());
    syncButtons();
    repaintChart();
}

void TChartFreqDlg::ShowBarChart() {
    model.ShowBarChart();
    Checkbuttons();
}

void TChartFreqDlg::isVBarClick() {
    model.isVBarClick();
    Checkbuttons();
}

void TChartFreqDlg::isHBarClick() {
    model.isHBarClick();
    Checkbuttons();
}

void TChartFreqDlg::isPieClick() {
    model.isPieClick();
    Checkbuttons();
}

void TChartFreqDlg::isHistogramClick() {
    model.isHistogramClick(true);
    Checkbuttons();
}

void TChartFreqDlg::isBoxPlotClick() {
    // The wait cursor covers only the model's work. Each override must be matched by one restore,
    // or the cursor stays changed for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    model.isBoxPlotClick();
    QApplication::restoreOverrideCursor();
    Checkbuttons();
}

void TChartFreqDlg::TheLeftAxisChange() {
    // The index must reach the model before ShowBarChart, which draws from it.
    model.PlotIndex = TheLeftAxis->currentIndex();
    ShowBarChart();
}

void TChartFreqDlg::View3DClick() {
    // Changes the flag in the chart directly, without rebuilding the series; syncButtons later
    // reads the same flag back into the button.
    model.chart.view3D.view3D = View3D->isChecked();
    repaintChart();
}

void TChartFreqDlg::CopyChartClick() {
    // Opens the menu at the lower left corner of the button: with a button 24 pixels high, the
    // local point (0, 24) is turned into screen coordinates.
    runMenu(CopyMenu, CopyChart->mapToGlobal(QPoint(0, CopyChart->height())));
}

void TChartFreqDlg::Copyasbitmap1Click() {
    // The picture takes the present size of the view, so resizing the window changes what is
    // copied.
    QApplication::clipboard()->setImage(kv::chart::RenderChart(model.chart, chartView->size()));
}

void TChartFreqDlg::CopyasMetafile1Click() {
    // A scalable picture: SVG takes the place of the enhanced metafile here.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), kv::chart::ChartSvg(model.chart, chartView->size()));
    // The clipboard takes ownership of data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void TChartFreqDlg::Copyastexttable1Click() {
    QApplication::clipboard()->setText(kv::chart::ChartDataToText(model.chart, FreqChartTitle));
}

void TChartFreqDlg::ChartOptionsBtnClick() {
    // The dialog lives on the stack and edits model.chart through a pointer, so execDialog must
    // not return before the dialog is finished. Its result is ignored because the edits are
    // already in the chart.
    TChartOptions options(this);
    options.SetChartConfig(&model.chart, FreqChartKind, View3D->isChecked(), [this] { repaintChart(); });
    execDialog(&options);
    repaintChart();
}

void TChartFreqDlg::PrintBtnClick() {
    // Hands on execDialog, so a replaced hook also covers the dialog of the print preview.
    PrintChartWithPreview(this, model.chart, chartView->size(), execDialog);
}

void TChartFreqDlg::AppendChartBtnClick() {
    if (appendChart) appendChart(FreqChartTitle, QString(), model.chart);
}

void TChartFreqDlg::SaveChartBtnClick() {
    // An unset hook counts like a cancelled question: the name is empty and nothing is written.
    const QString fileName = askSaveFileName ? askSaveFileName() : QString();
    if (fileName.isEmpty()) return;
    QString error;
    if (!kv::chart::SaveChartToFile(model.chart, fileName, chartView->size(), &error))
        KMisc::hvShowMessage(error);
}

// Does nothing without a chooser. The palette index is read back from the chart after SetPalette
// returns and stored in KMisc::BarChartPaletteIndex, outside this window.
void TChartFreqDlg::ElGraphicButton1Click() {
    if (!paletteChooser_) return;
    paletteChooser_->SetPalette(TColorPaletteDlg::kFrequencyChart, model.chart.PaletteIndex());
    KMisc::BarChartPaletteIndex = model.chart.PaletteIndex();
    FreqColorEach = paletteChooser_->isColorEach->isChecked();
    // Only bar series take the colour-each-point setting; series of other kinds keep their own.
    for (int i = 0; i < model.chart.SeriesCount(); ++i)
        if (model.chart.Series(i).kind == kv::chart::SeriesKind::Bar ||
            model.chart.Series(i).kind == kv::chart::SeriesKind::HorizBar)
            model.chart.Series(i).colorEachPoint = FreqColorEach;
    repaintChart();
}

void TChartFreqDlg::isVerticalClick() {
    runMenu(LabelMenu, LabelBtn->mapToGlobal(QPoint(0, LabelBtn->height())));
}

void TChartFreqDlg::SetAngle(int orientation) {
    // The model changes the label setting, and a repaint is enough: Checkbuttons is not needed as
    // the view stays the same.
    model.SetAngle(orientation);
    repaintChart();
}
