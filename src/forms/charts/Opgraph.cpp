/*
 * Shows a chart in a dialog where its kind, colours, labels and series can be changed, and from
 * which it can be copied, saved or printed. TChartView paints the chart and turns mouse events
 * into signals; TGraphDlg answers these and its buttons by changing the model, which owns the
 * chart, then matching the buttons to it and scheduling a repaint. ShowChart fills the model, runs
 * the dialog and clears the model again. Menus, dialogs and the file name prompt go through
 * replaceable functions, so they can be driven without a user.
 */
#include "forms/charts/Opgraph.h"

#include "charts/ChartPaletteStore.h"
#include "core/KMiscColors.h"
#include "core/KMiscMessages.h"
#include "core/UiServices.h"
#include "forms/charts/Chartopt.h"
#include "forms/charts/ColorPaletteFrm.h"
#include "forms/charts/OrderSeriesFrm.h"
#include "forms/core/KMiscForms.h"
#include "platform/chart/ChartExport.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Opgraph;

// The chart is held by reference and must outlive the view.
TChartView::TChartView(kv::chart::TChart& chart, QWidget* parent) : QWidget(parent), chart_(chart) {
    setObjectName(QStringLiteral("BarChart"));
    setMinimumSize(200, 150);
    // Right clicks are handled in mousePressEvent, so the widget takes no context menu event of
    // its own.
    setContextMenuPolicy(Qt::NoContextMenu);
}

void TChartView::paintEvent(QPaintEvent*) {
    chart_.AdjustAxes();
    QPainter p(this);
    // The layout of the last painting is kept for mousePressEvent, so a click is tested against
    // what is on screen.
    layout_ = kv::chart::PaintChart(p, chart_, QRectF(rect()));
}

// A series under the pointer comes first, whatever the button, so a right click on a bar opens the
// series menu and not the chart menu. Elsewhere the right button asks for the chart menu and the
// other buttons start a drag.
void TChartView::mousePressEvent(QMouseEvent* event) {
    const auto hit = layout_.HitTest(event->position());
    if (hit) {
        emit seriesClicked(hit->series, hit->point, event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::RightButton) {
        emit backgroundRightClicked(event->globalPosition().toPoint());
        return;
    }
    emit dragStarted(event->position().toPoint());
}

// This is sent for any move with the left button down, even if the press hit a series and no
// dragStarted went out; the receiver has to check for that.
void TChartView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) emit dragged(event->position().toPoint());
}

void TChartView::mouseReleaseEvent(QMouseEvent*) {
    emit dragEnded();
}

// Returns an empty string if the user cancels.
QString AskChartFileName(QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save chart"), QString(),
                                        QStringLiteral("PNG picture (*.png);;SVG picture (*.svg);;JPEG picture "
                                                       "(*.jpg);;Bitmap (*.bmp);;Chart file (*.lxx)"));
}

TGraphDlg::TGraphDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GraphDlg"));
    setWindowTitle(QStringLiteral("Chart"));
    setSizeGripEnabled(true);
    resize(760, 520);
    // Defaults that show the real dialogs and menus; a caller may replace them after construction.
    execDialog = [](QDialog* d) { return d->exec(); };
    popupMenu = [](QMenu* m, QPoint pos) { return m->exec(pos); };
    askSaveFileName = [this] { return AskChartFileName(this); };

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    auto button = [this](const QString& name, const QString& hint, const QString& text) {
        auto* b = new QToolButton(toolBar);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setText(text);
        b->setAutoRaise(true);
        toolBar->addWidget(b);
        return b;
    };
    SpeedButton1 = button(QStringLiteral("SpeedButton1"), QStringLiteral("Edit chart"), QStringLiteral("Edit"));
    CopyChart = button(QStringLiteral("CopyChart"), QStringLiteral("Copy to clipboard"), QStringLiteral("Copy"));
    SpeedButton2 = button(QStringLiteral("SpeedButton2"), QStringLiteral("Save chart"), QStringLiteral("Save"));
    HelpBtn = button(QStringLiteral("HelpBtn"), QStringLiteral("Print chart"), QStringLiteral("Print"));
    AppendChart2 = button(QStringLiteral("AppendChart2"),
                          QStringLiteral("Append chart to report\r\nPress SHIFT key to edit/enter description"),
                          QStringLiteral("Report"));
    toolBar->addSeparator();
    const struct {
        int kind;
        const char* name;
        const char* hint;
        const char* text;
    } kinds[] = {{kVertical, "AsBarChart", "Vertical barchart", "Bars"},
                 {kHorizontal, "AsHorizontal", "Horizontal barchart", "HBars"},
                 {kLine, "AsLineChart", "Line chart", "Line"},
                 {kStacked, "isStacked", "Stacked bar chart", "Stacked"},
                 {kStacked100, "Stacked100", "Stacked 100% bar chart", "100%"},
                 {kRadar, "RadarBtn", "Radar chart", "Radar"},
                 {kArea, "AreaBtn", "Stacked area", "Area"},
                 {kArea100, "Area100", "Stacked 100% area", "Area 100%"}};
    for (const auto& k : kinds) {
        QToolButton* b = button(QString::fromLatin1(k.name), QString::fromLatin1(k.hint), QString::fromLatin1(k.text));
        b->setCheckable(true);
        // Auto-exclusive buttons with the same parent release each other, so one chart kind is
        // down at a time. View3Dbtn is checkable but not auto-exclusive, so it stays independent
        // of them.
        b->setAutoExclusive(true);
        // Copied by value for the handler, which runs long after the loop variable and the local
        // table are gone.
        const int kind = k.kind;
        connect(b, &QToolButton::clicked, this, [this, kind] { KindClick(kind); });
        kindButtons_.append({kind, b});
    }
    toolBar->addSeparator();
    Switch = button(QStringLiteral("Switch"), QStringLiteral("Exchange variables"), QStringLiteral("Exchange"));
    View3Dbtn = button(QStringLiteral("View3Dbtn"), QStringLiteral("3D View"), QStringLiteral("3D"));
    View3Dbtn->setCheckable(true);
    LabelBtn = button(QStringLiteral("LabelBtn"), QStringLiteral("Label orientation"), QStringLiteral("Labels"));
    ElGraphicButton1 = button(QStringLiteral("ElGraphicButton1"), QStringLiteral("Change color palette"), QStringLiteral("Palette"));
    OrderSeriesBtn = button(QStringLiteral("OrderSeriesBtn"), QStringLiteral("Series order"), QStringLiteral("Order"));

    chartView = new TChartView(model.chart, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(chartView, 1);

    // Menus: the bar's, the copy menu (also the chart's own right-click menu), 3D types, labels.
    PopupMenu2 = new QMenu(this);
    // The search entry and the separator after it must stay the first two actions, because
    // BarChartClickSeries finds the separator by its position.
    Search1 = PopupMenu2->addAction(QStringLiteral("Search..."));
    PopupMenu2->addSeparator();
    Remove1 = PopupMenu2->addAction(QStringLiteral("Remove"));
    Remove2 = PopupMenu2->addAction(QStringLiteral("Remove"));
    PopupMenu2->addSeparator();
    QAction* copyText2 = PopupMenu2->addAction(QStringLiteral("Copy as text table"));
    CopyMenu = new QMenu(this);
    QAction* bitmap = CopyMenu->addAction(QStringLiteral("Copy as bitmap"));
    QAction* metafile = CopyMenu->addAction(QStringLiteral("Copy as Metafile"));
    QAction* copyText = CopyMenu->addAction(QStringLiteral("Copy as text table"));
    HideSeparator = CopyMenu->addSeparator();
    Hidemenus1 = CopyMenu->addAction(QStringLiteral("Hide menus"));
    Hidemenus1->setShortcut(QKeySequence(Qt::Key_F11));
    Menu3D = new QMenu(this);
    // The number is the type given to Set3DType: 2 clustered, 1 columns, and 0 below for the flat
    // chart.
    for (const auto& [caption, tag] : {std::pair{"3D Clustered", 2}, std::pair{"3D Columns", 1}}) {
        QAction* a = Menu3D->addAction(QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, [this, tag] { Set3DType(tag); });
    }
    Menu3D->addSeparator();
    connect(Menu3D->addAction(QStringLiteral("2D Barchart")), &QAction::triggered, this, [this] { Set3DType(0); });
    LabelMenu = new QMenu(this);
    auto* labelGroup = new QActionGroup(LabelMenu);
    // The tag goes to SetLabelOrientation. 45 and 90 are angles, but 1 means alternating labels,
    // not one degree.
    for (const auto& [caption, tag] :
         {std::pair{"Horizontal", 0}, std::pair{"Alternate", 1}, std::pair{"45 degree", 45}, std::pair{"Vertical", 90}}) {
        QAction* a = LabelMenu->addAction(QString::fromLatin1(caption));
        a->setCheckable(true);
        a->setChecked(tag == 0);
        labelGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { SetAngle(tag); });
    }

    // The action carries no series or point; its handler relies on what the model holds from the
    // click that opened the menu.
    connect(Remove1, &QAction::triggered, this, [this] {
        model.Remove1Click();
        repaintChart();
    });
    connect(Remove2, &QAction::triggered, this, [this] {
        model.Remove2Click();
        repaintChart();
    });
    connect(Search1, &QAction::triggered, this, [this] {
        if (retrieveSegments) retrieveSegments(model.ClickedSeriesTitle, model.ClickedLabel, model.AxisSwitched);
    });
    connect(copyText2, &QAction::triggered, this, &TGraphDlg::Copyastexttable1Click);
    connect(copyText, &QAction::triggered, this, &TGraphDlg::Copyastexttable1Click);
    connect(bitmap, &QAction::triggered, this, &TGraphDlg::Copyasbitmap1Click);
    connect(metafile, &QAction::triggered, this, &TGraphDlg::CopyasMetafile1Click);
    connect(Hidemenus1, &QAction::triggered, this, &TGraphDlg::Hidemenus1Click);

    connect(SpeedButton1, &QToolButton::clicked, this, &TGraphDlg::SpeedButton1Click);
    connect(CopyChart, &QToolButton::clicked, this, &TGraphDlg::CopyChartClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TGraphDlg::SpeedButton2Click);
    connect(HelpBtn, &QToolButton::clicked, this, &TGraphDlg::HelpBtnClick);
    connect(AppendChart2, &QToolButton::clicked, this, &TGraphDlg::AppendChart2Click);
    connect(Switch, &QToolButton::clicked, this, &TGraphDlg::SwitchClick);
    connect(View3Dbtn, &QToolButton::clicked, this, &TGraphDlg::View3DbtnClick);
    connect(LabelBtn, &QToolButton::clicked, this, [this] {
        // The point (0, height) is the button's lower left corner, so the menu drops down below
        // it.
        runMenu(LabelMenu, LabelBtn->mapToGlobal(QPoint(0, LabelBtn->height())));
    });
    connect(ElGraphicButton1, &QToolButton::clicked, this, &TGraphDlg::ElGraphicButton1Click);
    connect(OrderSeriesBtn, &QToolButton::clicked, this, &TGraphDlg::OrderSeriesBtnClick);
    connect(chartView, &TChartView::seriesClicked, this, &TGraphDlg::BarChartClickSeries);
    connect(chartView, &TChartView::backgroundRightClicked, this, &TGraphDlg::ChartContextMenu);
    connect(chartView, &TChartView::dragStarted, this, [this](QPoint p) { model.BeginDrag(p.x(), p.y()); });
    connect(chartView, &TChartView::dragged, this, [this](QPoint p) {
        // Moves also arrive after a press on a series, which did not call BeginDrag, and those
        // must not shift the chart.
        if (!model.Dragging()) return;
        model.DragTo(p.x(), p.y(), chartView->width(), chartView->height());
        chartView->update();
    });
    connect(chartView, &TChartView::dragEnded, this, [this] { model.EndDrag(); });
    SyncButtons();
}

// The chooser gets a pointer to the model's chart and a callback on this dialog, so both must stay
// alive as long as it may use them. Passing null leaves the palette button without effect.
void TGraphDlg::setPaletteChooser(TColorPaletteDlg* chooser) {
    paletteChooser_ = chooser;
    if (chooser)
        chooser->setTarget(TColorPaletteDlg::kGraphChart, {&model.chart, [this] { repaintChart(); }, {}});
}

// The result can be ignored: the chosen action emits triggered, and the handlers connected in the
// constructor do the work. Null means that nothing was chosen or no menu function is set.
QAction* TGraphDlg::runMenu(QMenu* menu, QPoint pos) {
    return popupMenu ? popupMenu(menu, pos) : nullptr;
}

int TGraphDlg::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : QDialog::Rejected;
}

// update() only schedules a paint, so several calls within one handler end in a single painting.
void TGraphDlg::repaintChart() {
    chartView->update();
}

// Returns null for a kind that has no button on the bar.
QToolButton* TGraphDlg::kindButton(int kind) const {
    for (const auto& [k, b] : kindButtons_)
        if (k == kind) return b;
    return nullptr;
}

// Brings the buttons in line with the model, which is the authority on their state. setChecked
// does not emit clicked, so the click handlers are not run again from here. It has to be called
// after a change to the model, and also after appendChart is set, since the report button depends
// on it.
void TGraphDlg::SyncButtons() {
    if (QToolButton* b = kindButton(model.PressedKind)) b->setChecked(true);
    View3Dbtn->setChecked(model.View3DDown);
    KMisc::ShowToolBarWidget(toolBar, LabelBtn, model.LabelButtonVisible);
    // Charts go to the report only where a report takes them.
    AppendChart2->setEnabled(static_cast<bool>(appendChart));
}

// Without row labels it reports the problem and returns Rejected, leaving the model untouched.
// Otherwise the model holds the data only while the dialog runs: it is cleared before the return,
// so a caller must take what it needs from the chart earlier.
int TGraphDlg::ShowChart(const TGraphFill& fill) {
    if (fill.rowLabels.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("Please select rows to chart"));
        return QDialog::Rejected;
    }
    model.Fill(fill);
    SyncButtons();
    const int result = runDialog(this);
    model.Clear();
    return result;
}

void TGraphDlg::KindClick(int kind) {
    // The axes are otherwise adjusted in paintEvent, which may not have run since the last change,
    // so they are brought up to date before the model switches kind. SwitchClick does the same.
    model.chart.AdjustAxes();
    model.Press(kind);
    SyncButtons();
    repaintChart();
}

void TGraphDlg::SwitchClick() {
    model.chart.AdjustAxes();
    model.SwitchClick();
    SyncButtons();
    repaintChart();
}

// A true result asks for the menu of 3D types. The click has already toggled the checkable button,
// so the first SyncButtons puts it back to the model's state while the menu is open. The second
// one takes in what a menu choice changed through Set3DType, or leaves the button as it was if the
// menu was dismissed.
void TGraphDlg::View3DbtnClick() {
    if (model.View3DbtnClick(true)) {
        SyncButtons();
        runMenu(Menu3D, View3Dbtn->mapToGlobal(QPoint(0, View3Dbtn->height())));
    }
    SyncButtons();
    repaintChart();
}

void TGraphDlg::Set3DType(int type) {
    model.Set3DType(type);
    SyncButtons();
    repaintChart();
}

void TGraphDlg::SetAngle(int orientation) {
    model.SetLabelOrientation(orientation);
    repaintChart();
}

void TGraphDlg::SpeedButton1Click() {
    TChartOptions options(this);
    // The callback repaints the chart while the options dialog is still open; the call after
    // runDialog covers whatever state it leaves behind.
    options.SetChartConfig(&model.chart, model.ChartKind, model.View3DDown, [this] { repaintChart(); });
    runDialog(&options);
    repaintChart();
}

void TGraphDlg::SpeedButton2Click() {
    const QString fileName = askSaveFileName ? askSaveFileName() : QString();
    if (fileName.isEmpty()) return;
    QString error;
    // The view's size is passed on, so the saved picture is laid out for the same dimensions as
    // the one on screen.
    if (!kv::chart::SaveChartToFile(model.chart, fileName, chartView->size(), &error)) KMisc::hvShowMessage(error);
}

// Draws the chart in screen units and lets the painter scale it to the page. The sides of screen
// are divisors and must not be zero. The parent is also the context object of the connection, so
// it must not be null, and the chart must stay alive until the preview closes.
void PrintChartWithPreview(QWidget* parent, const kv::chart::TChart& chart, QSizeF screen,
                           const std::function<int(QDialog*)>& run) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, parent);
    // The preview can ask for the pages more than once, for example after a change of orientation,
    // so the painter and the scale are made anew each time.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, parent, [&chart, screen](QPrinter* p) {
        QPainter painter(p);
        const QRectF page = p->pageRect(QPrinter::DevicePixel);
        // Margins of 5 percent on each side; the chart keeps its on-screen proportions.
        QRectF area = page.adjusted(page.width() * 0.05, page.height() * 0.05, -page.width() * 0.05, -page.height() * 0.05);
        // The smaller ratio makes both sides fit. A page of 1000 by 2000 leaves an area of 900 by
        // 1800; a screen of 600 by 400 gives ratios of 1.5 and 4.5, so the chart is printed 900 by
        // 600 at the top left of the area.
        const double scale = std::min(area.width() / screen.width(), area.height() / screen.height());
        painter.translate(area.topLeft());
        painter.scale(scale, scale);
        kv::chart::PaintChart(painter, chart, QRectF(QPointF(0, 0), screen));
    });
    // With no function given the preview is run directly, whereas runDialog returns Rejected when
    // it has none.
    if (run) run(&preview);
    else preview.exec();
}

// Despite its name, this button prints.
void TGraphDlg::HelpBtnClick() {
    PrintChartWithPreview(this, model.chart, chartView->size(), [this](QDialog* d) { return runDialog(d); });
}

void TGraphDlg::AppendChart2Click() {
    if (appendChart) appendChart(model.ReportTitle(CurrentCountList, CurrentVarList), QString(), model.chart);
}

void TGraphDlg::ElGraphicButton1Click() {
    if (!paletteChooser_) return;
    // The chooser knows the chart from setPaletteChooser, under the same kGraphChart key. The
    // index is read back from the chart afterwards, so the shared setting follows what the chart
    // holds and not what was asked for.
    paletteChooser_->SetPalette(TColorPaletteDlg::kGraphChart, model.chart.PaletteIndex());
    KMisc::BarChartPaletteIndex = model.chart.PaletteIndex();
    repaintChart();
}

void TGraphDlg::OrderSeriesBtnClick() {
    TOrderSeriesDlg dlg(this);
    // Hands on the dialog runner, so that a replacement set on this dialog also serves the
    // ordering dialog.
    dlg.execDialog = execDialog;
    dlg.Reorder(&model.chart, [this] { repaintChart(); });
    repaintChart();
}

void TGraphDlg::Copyasbitmap1Click() {
    QApplication::clipboard()->setImage(kv::chart::RenderChart(model.chart, chartView->size()));
}

void TGraphDlg::CopyasMetafile1Click() {
    // A scalable picture: SVG takes the place of the enhanced metafile here.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), kv::chart::ChartSvg(model.chart, chartView->size()));
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void TGraphDlg::Copyastexttable1Click() {
    // A title of several lines becomes one: "Sales" and "North" are passed as "Sales North".
    QApplication::clipboard()->setText(kv::chart::ChartDataToText(model.chart, model.chart.title.join(QLatin1Char(' '))));
}

// The button and the right click share one menu, so each sets the visibility of the last entry and
// its separator every time; otherwise the state of the previous opening would remain.
void TGraphDlg::CopyChartClick() {
    HideSeparator->setVisible(false);
    Hidemenus1->setVisible(false);
    runMenu(CopyMenu, CopyChart->mapToGlobal(QPoint(0, CopyChart->height())));
}

void TGraphDlg::ChartContextMenu(QPoint globalPos) {
    HideSeparator->setVisible(true);
    Hidemenus1->setVisible(true);
    runMenu(CopyMenu, globalPos);
}

// The chart's frame is shown exactly while the tool bar is hidden, so both follow the one flag and
// a second call restores the first state.
void TGraphDlg::Hidemenus1Click() {
    model.MenusHidden = !model.MenusHidden;
    toolBar->setVisible(!model.MenusHidden);
    model.chart.frameVisible = model.MenusHidden;
    repaintChart();
}

// The model decides the captions for the series and point clicked, and whether a search is
// offered. These are set before the menu opens because the same menu serves every click.
void TGraphDlg::BarChartClickSeries(int series, int point, QPoint globalPos) {
    const TBarMenu menu = model.BarChartClickSeries(series, point);
    Remove1->setText(menu.removeLabel);
    Remove2->setText(menu.removeSeries);
    Search1->setVisible(menu.searchVisible);
    // Action 1 is the separator after the search entry; it is hidden with it so the menu does not
    // begin with a loose line.
    PopupMenu2->actions().at(1)->setVisible(menu.searchVisible);
    if (menu.searchVisible) Search1->setText(menu.searchCaption);
    runMenu(PopupMenu2, globalPos);
}

void TGraphDlg::keyPressEvent(QKeyEvent* event) {
    // Handled here so that the key can also bring back the tool bar once it is hidden.
    if (event->key() == Qt::Key_F11) {
        Hidemenus1Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TGraphDlg::showEvent(QShowEvent* event) {
    KMisc::LoadFormOptions(this);
    // ShowChart has filled the model before the dialog is shown, so a line chart can be set up
    // again here from the new data, axes first, ahead of the first painting.
    if (model.PressedKind == kLine) {
        model.chart.AdjustAxes();
        model.AsLineChartClick();
    }
    QDialog::showEvent(event);
}

// Closing the dialog hides it, so the options are saved after every run and not just when the
// object is destroyed.
void TGraphDlg::hideEvent(QHideEvent* event) {
    KMisc::SaveFormOptions(this);
    QDialog::hideEvent(event);
}
