/*
 * Plots and tabulates how strongly items go with one or more ticked target items, reading the
 * results that the last analysis left in the host's folder. A change of targets runs SelectBest,
 * which refills rows_, ticks the items worth plotting and hands on to CreatePlotClick; that builds
 * plot_ from rows_ and turns it into chart series, and applyView then sets the bar layout and
 * axis. A tick in the item list enters at CreatePlotClick, so the chosen items stay as they are.
 * The lists emit itemChanged for ticks set by code too, so filling_ is raised around those to keep
 * them from starting further rebuilds. Saving, printing, reporting and text retrieval go out
 * through the optional callbacks in host_.
 */
#include "forms/multivariate/HDProximityFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "forms/charts/Chartopt.h"
#include "forms/charts/ColorPaletteFrm.h"
#include "forms/core/CheckLists.h"
#include "forms/multivariate/SelectCloseFrm.h"
#include "platform/chart/ChartExport.h"

namespace {

const QString kProximityTitle = QStringLiteral("Proximity plot");

// Makes the ticks match the given names exactly: items not named are unticked, so an empty list
// clears them. Matching is by the displayed text.
void setChecks(QListWidget* list, const QStringList& checked) {
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(checked.contains(list->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
}

// Changes the tick of the named item and leaves the others alone; a name not in the list has no
// effect.
void setCheck(QListWidget* list, const QString& name, bool on) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == name) list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

// The widget draws a chart it does not own, so the chart must outlive it. After changing the
// chart, the owner calls update() to have it redrawn.
TProximityChart::TProximityChart(kv::chart::TChart& chart, QWidget* parent) : QWidget(parent), chart_(chart) {
    setObjectName(QStringLiteral("Chart1"));
    setMinimumSize(200, 150);
}

void TProximityChart::paintEvent(QPaintEvent*) {
    chart_.AdjustAxes();
    QPainter p(this);
    // The layout of the latest painting is kept because mousePressEvent needs it to tell which bar
    // lies under the pointer.
    layout_ = kv::chart::PaintChart(p, chart_, QRectF(rect()));
}

void TProximityChart::mousePressEvent(QMouseEvent* e) {
    if (const auto hit = layout_.HitTest(e->position()))
        emit barClicked(hit->series, hit->point, e->button(), e->globalPosition().toPoint());
    QWidget::mousePressEvent(e);
}

// Builds the controls first and connects their signals afterwards, so filling and checking them
// here starts no plot. The plot itself waits for Activate, when the items are read from the host.
THDProximityDlg::THDProximityDlg(Host host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("HDProximityDlg"));
    setWindowTitle(kProximityTitle);
    chart_.title = QStringList{kProximityTitle};
    chart_.legend.visible = true;
    chart_.leftAxis.gridVisible = false;

    TargetList = CheckLists::checkList(QStringLiteral("TargetList"), this);
    TargetList->setMaximumHeight(90);
    KeywordList = CheckLists::checkList(QStringLiteral("KeywordList"), this);
    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    Chart1 = new TProximityChart(chart_, Tabs);
    CoocGrid = new QTableWidget(Tabs);
    CoocGrid->setObjectName(QStringLiteral("CoocGrid"));
    CoocGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CoocGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    CoocGrid->verticalHeader()->hide();
    Tabs->addTab(Chart1, QStringLiteral("Plot"));
    Tabs->addTab(CoocGrid, QStringLiteral("Table"));

    ToolPanel = new QWidget(this);
    ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
    auto tool = [this](const char* name, const char* text, const char* tip) {
        return CheckLists::tool(QString::fromLatin1(name), QString::fromLatin1(text),
                                QString::fromLatin1(tip), ToolPanel);
    };
    SideBySideBtn = tool("SideBySideBtn", "Side", "Side by side bars");
    StackedBtn = tool("StackedBtn", "Stacked", "Stacked bars");
    Stacked100Btn = tool("Stacked100Btn", "100%", "Stacked bar 100%");
    DualBtn = tool("DualBtn", "Dual", "Dual bar chart");
    for (QToolButton* b : {SideBySideBtn, StackedBtn, Stacked100Btn, DualBtn}) {
        b->setCheckable(true);
        // Auto-exclusive buttons with the same parent act as one group, so the four view buttons
        // release each other. IsAlpha shares the parent but is not auto-exclusive and toggles on
        // its own.
        b->setAutoExclusive(true);
    }
    SideBySideBtn->setChecked(true);
    IsAlpha = tool("IsAlpha", "A-Z", "Sort alphabetically");
    IsAlpha->setCheckable(true);
    SelectBtn = tool("SelectBtn", "Items...", "Item Selection");
    RetrieveBtn = tool("RetrieveBtn", "Retrieve", "Search text for keywords");
    RetrieveBtn->setEnabled(false);
    CopyBtn = tool("CopyBtn", "Copy", "Copy to clipboard");
    SaveBtn = tool("SaveBtn", "Save", "Save to file");
    PrintBtn = tool("PrintBtn", "Print", "Print");
    ReportBtn = tool("ReportBtn", "Report", "Append to report");
    EditBtn = tool("EditBtn", "Edit", "Edit chart");
    PaletteBtn = tool("PaletteBtn", "Colors", "Choose a color palette");
    {
        auto* menu = new QMenu(CopyBtn);
        menu->addAction(QStringLiteral("Copy as bitmap"), this,
                        [this] { QApplication::clipboard()->setImage(ChartImage()); });
        menu->addAction(QStringLiteral("Copy as Metafile"), this, [this] {
            auto* data = new QMimeData;
            // The metafile entry puts an SVG drawing on the clipboard, at the plot's present size.
            // The clipboard takes ownership of the data object, so it is not deleted here.
            data->setData(QStringLiteral("image/svg+xml"), kv::chart::ChartSvg(chart_, Chart1->size()));
            QApplication::clipboard()->setMimeData(data);
        });
        menu->addAction(QStringLiteral("Copy as text table"), this, [this] {
            QApplication::clipboard()->setText(kv::chart::ChartDataToText(chart_, chart_.title.join(u' ')));
        });
        CopyBtn->setMenu(menu);
        CopyBtn->setPopupMode(QToolButton::InstantPopup);
    }
    {
        auto* bar = new QHBoxLayout(ToolPanel);
        bar->setContentsMargins(0, 0, 0, 0);
        bar->addWidget(new QLabel(QStringLiteral("Target Items:"), ToolPanel));
        for (QToolButton* b :
             {SideBySideBtn, StackedBtn, Stacked100Btn, DualBtn, IsAlpha, SelectBtn, RetrieveBtn})
            bar->addWidget(b);
        bar->addStretch();
        for (QToolButton* b : {CopyBtn, SaveBtn, PrintBtn, ReportBtn, EditBtn, PaletteBtn}) bar->addWidget(b);
    }
    auto* splitter = new QSplitter(this);
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->addWidget(KeywordList);
    splitter->addWidget(Tabs);
    splitter->setStretchFactor(1, 1);
    // The item list stays hidden until ItemSelectionClick finds manual choice switched on; its
    // ticks still decide what is plotted.
    KeywordList->hide();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->addWidget(ToolPanel);
    v->addWidget(TargetList);
    v->addWidget(splitter, 1);

    select_ = new TSelectCloseDlg(this);
    // The item selection and the chart editor are both run through this function, so putting
    // another in its place answers them without a modal window.
    execDialog = [](QDialog* d) { return d->exec(); };

    // A new set of targets calls for a new choice of items, whereas a tick in KeywordList below is
    // itself the choice and must only redraw; running SelectBest there would overwrite it.
    connect(TargetList, &QListWidget::itemChanged, this, [this] {
        if (!filling_) SelectBest();
    });
    connect(KeywordList, &QListWidget::itemChanged, this, [this] {
        if (!filling_) CreatePlotClick();
    });
    connect(SideBySideBtn, &QToolButton::clicked, this, [this] { SetView(SideBySide); });
    connect(StackedBtn, &QToolButton::clicked, this, [this] { SetView(Stacked); });
    connect(Stacked100Btn, &QToolButton::clicked, this, [this] { SetView(Stacked100); });
    connect(DualBtn, &QToolButton::clicked, this, [this] { SetView(Dual); });
    connect(IsAlpha, &QToolButton::toggled, this, &THDProximityDlg::CreatePlotClick);
    connect(SelectBtn, &QToolButton::clicked, this, &THDProximityDlg::ItemSelectionClick);
    connect(RetrieveBtn, &QToolButton::clicked, this, [this] { menuAction(4); });
    connect(Chart1, &TProximityChart::barClicked, this, &THDProximityDlg::ChartClickSeries);
    connect(Tabs, &QTabWidget::currentChanged, this, &THDProximityDlg::tabChanged);
    connect(CoocGrid, &QTableWidget::currentCellChanged, this, [this](int row) { CoocGridRowChanged(row); });
    // Save, Print and Report act on the tab in front: tab 0 gives the chart, the other the table.
    // A callback the host did not supply makes the button do nothing.
    connect(SaveBtn, &QToolButton::clicked, this, [this] {
        if (Tabs->currentIndex() == 0) {
            if (host_.savePicture) host_.savePicture(ChartImage());
        } else if (host_.saveGrid) {
            host_.saveGrid(QStringLiteral("Co-occurrences with %1").arg(targets().join(QStringLiteral(", "))),
                           CoocGrid);
        }
    });
    connect(PrintBtn, &QToolButton::clicked, this, [this] {
        if (Tabs->currentIndex() == 0) {
            if (host_.printPicture) host_.printPicture(ChartImage());
        } else if (host_.printGrid) {
            host_.printGrid(
                QStringLiteral("Co-occurrences with %1").arg(targets().join(QStringLiteral(", "))), CoocGrid);
        }
    });
    connect(ReportBtn, &QToolButton::clicked, this, [this] {
        if (Tabs->currentIndex() == 0) {
            if (host_.appendChart) host_.appendChart(kProximityTitle, chart_);
        } else if (host_.appendGrid) {
            host_.appendGrid(QStringLiteral("Co-occurrence table"), CoocGrid);
        }
    });
    connect(EditBtn, &QToolButton::clicked, this, [this] {
        TChartOptions editor(this);
        editor.setWindowTitle(kProximityTitle);
        editor.SetChartConfig(&chart_, 2, false, [this] { Chart1->update(); });
        execDialog(&editor);
        // The plot is redrawn whatever way the editor was closed.
        Chart1->update();
    });
    connect(PaletteBtn, &QToolButton::clicked, this, [this] {
        // The palette window is made on first use and then kept; the chart's current palette index
        // is passed at each opening, since it may have changed in between.
        if (!palette_) {
            palette_ = new TColorPaletteDlg(this);
            palette_->setTarget(TColorPaletteDlg::kProximityPlot,
                                {&chart_, [this] { Chart1->update(); }, [] { return false; }});
            palette_->execDialog = execDialog;
        }
        palette_->SetPalette(TColorPaletteDlg::kProximityPlot, chart_.PaletteIndex());
    });
    // The first tab became current before currentChanged was connected, so the button visibility
    // for the plot tab is set by hand.
    tabChanged(0);
    clearSelection();
}

// Moves the whole page into the given panel, giving the panel a layout if it has none. When it
// already sits in that panel's layout it is just shown, not added a second time.
void THDProximityDlg::Attach(QWidget* panel) {
    if (parentWidget() == panel && panel->layout() && panel->layout()->indexOf(this) >= 0) {
        show();
        return;
    }
    setParent(panel);
    if (!panel->layout()) {
        auto* l = new QVBoxLayout(panel);
        l->setContentsMargins(0, 0, 0, 0);
    }
    panel->layout()->addWidget(this);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    show();
}

// Refills both lists with the host's items in locale order and leaves no target ticked. The caller
// has to tick one and run SelectBest before there is something new to plot.
void THDProximityDlg::ResetVarList() {
    filling_ = true;
    QStringList items = host_.items ? host_.items() : QStringList();
    std::sort(items.begin(), items.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    CheckLists::fillCheckList(KeywordList, items);
    CheckLists::fillCheckList(TargetList, items);
    setChecks(TargetList, {});
    filling_ = false;
}

void THDProximityDlg::Activate() {
    ResetVarList();
    chart_.title = QStringList{kProximityTitle};
    // A host that gives no reportOffered callback gets the report button; otherwise the callback's
    // answer decides.
    ReportBtn->setVisible(!host_.reportOffered || host_.reportOffered());
    if (TargetList->count() > 0) {
        // The first item becomes the starting target. The guard keeps this tick from running
        // SelectBest, which follows once below.
        filling_ = true;
        TargetList->item(0)->setCheckState(Qt::Checked);
        filling_ = false;
    }
    SelectBest();
}

QStringList THDProximityDlg::targets() const {
    return CheckLists::checkedItems(TargetList);
}

// The ticked items without those that are also targets, so that a target is not plotted against
// itself: with A as target and A, B and C ticked, the result is B and C.
QStringList THDProximityDlg::plotted() const {
    QStringList out;
    const QStringList t = targets();
    for (const QString& s : CheckLists::checkedItems(KeywordList))
        if (!t.contains(s)) out << s;
    return out;
}

// Reads the stored analysis afresh and rebuilds rows_ for the current targets, then the grid from
// rows_. Grid row r must stay rows_[r], because CoocGridRowChanged looks the row up by its number.
// If the results cannot be read, rows_ is left empty, the host is told and the grid shows just its
// headers.
void THDProximityDlg::FillCoocGrid() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool cases = host_.caseSimilarity && host_.caseSimilarity();
    const QString index = host_.indexName ? host_.indexName() : QString();
    Proximity::WorkData data;
    rows_.clear();
    if (Proximity::ReadWorkData(host_.folder, data))
        rows_ = Proximity::FillTable(data, targets());
    else if (host_.showInfo)
        host_.showInfo(QStringLiteral("The results of the last analysis cannot be read."));
    // Clearing and refilling can move the current cell; with signals blocked, no explanations
    // reach the host while the grid is half built.
    const QSignalBlocker block(CoocGrid);
    CoocGrid->clear();
    QStringList headers = Proximity::ColumnHeaders();
    // Column 5 holds the similarity, whose heading depends on the kind of analysis and the index
    // in use.
    headers[5] = Proximity::MeasureHeader(cases, index);
    CoocGrid->setColumnCount(int(headers.size()));
    CoocGrid->setHorizontalHeaderLabels(headers);
    CoocGrid->setRowCount(int(rows_.size()));
    QFont bold = CoocGrid->font();
    bold.setBold(true);
    for (int r = 0; r < int(rows_.size()); ++r) {
        const Proximity::Row& row = rows_[std::size_t(r)];
        const QString cells[] = {row.target,
                                 row.item,
                                 QString::number(row.together),
                                 QString::number(row.itemAlone),
                                 QString::number(row.targetAlone),
                                 QString::number(row.similarity, 'f', 3),
                                 Proximity::Strength(row.similarity)};
        for (int c = 0; c < 7; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == 6 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
            if (c == 6) item->setFont(bold);
            CoocGrid->setItem(r, c, item);
        }
    }
    CoocGrid->resizeColumnsToContents();
    // Adds room beside the fitted widths: a column measured at 60 pixels becomes 68, and the
    // similarity column 83. Column 6 is left out because it stretches to fill the rest.
    for (int c = 0; c < 6; ++c) CoocGrid->setColumnWidth(c, CoocGrid->columnWidth(c) + 8 + (c == 5 ? 15 : 0));
    CoocGrid->horizontalHeader()->setStretchLastSection(true);
    const bool hidden = Proximity::CountsHidden(cases, index);
    // Columns 2 to 4 are the three counts. Their visibility is set on each filling, so they come
    // back when a later analysis has counts to show.
    for (int c = 2; c <= 4; ++c) CoocGrid->setColumnHidden(c, hidden);
    QApplication::restoreOverrideCursor();
}

// Picks the items to plot for the ticked targets, replaces the ticks in KeywordList with them and
// redraws. With no target ticked it returns early and leaves table and chart as they are.
void THDProximityDlg::SelectBest() {
    // Restarts the clock that ChartClickSeries reads to judge a repeated click.
    lastClick_.start();
    const QStringList t = targets();
    if (t.isEmpty()) return;
    // Must come before the choice, which is made from rows_.
    FillCoocGrid();
    const QStringList checked = Proximity::SelectBest(rows_, t, select_->NbItems->value(), select_->pick());
    filling_ = true;
    setChecks(KeywordList, checked);
    filling_ = false;
    CreatePlotClick();
}

// Rebuilds the series from the ticks as they stand, without choosing items again. The table is
// refilled first because this is also reached directly, from the item list and the sort button,
// and BuildPlot works on rows_.
void THDProximityDlg::CreatePlotClick() {
    // Drops the fixed limits that the dual view may have left on the axis, which would otherwise
    // cut or squeeze the bars of another view.
    chart_.bottomAxis.SetAutomatic(true);
    chart_.bottomAxis.increment = 0;
    FillCoocGrid();
    const QStringList t = targets();
    StackedBtn->setEnabled(t.size() > 1);
    Stacked100Btn->setEnabled(t.size() > 1);
    DualBtn->setEnabled(t.size() == 2);
    // The dual view needs exactly two targets and the stacked ones at least two. Going from two
    // targets to three turns Dual into side by side but leaves Stacked alone; going down to one
    // turns any view into side by side.
    if (view_ == Dual && t.size() != 2) view_ = SideBySide;
    if (t.size() <= 1) view_ = SideBySide;
    const bool dual = view_ == Dual;
    plot_ = Proximity::BuildPlot(rows_, t, plotted(), IsAlpha->isChecked(), dual);
    // Remembers how plot_ was built, as view_ may change before the next build; SetView compares
    // against this.
    dualShown_ = dual;
    chart_.RemoveAllSeries();
    for (std::size_t s = 0; s < std::size_t(plot_.series.size()); ++s) {
        kv::chart::TChartSeries& series = chart_.AddSeries(plot_.series[qsizetype(s)]);
        series.kind = kv::chart::SeriesKind::HorizBar;
        series.barWidthPercent = 80;
        series.marks.visible = false;
        series.outlineVisible = false;
        // plot_.values is indexed by series and then by category, so it must hold one value per
        // category for each series.
        for (int c = 0; c < plot_.categories.size(); ++c)
            series.Add(plot_.values[s][std::size_t(c)], plot_.categories[c]);
    }
    applyView();
    // The selected indexes refer to bars that have just been removed.
    clearSelection();
    Chart1->update();
}

// Sets stacking, axis and buttons for view_ without touching the series, so plot_ must already
// suit the view; SetView sees to that when the dual view is involved.
void THDProximityDlg::applyView() {
    kv::chart::TChartAxis& axis = chart_.bottomAxis;
    axis.endPosition = view_ == Stacked100 || view_ == Dual ? 100 : 99;
    switch (view_) {
        case Dual: {
            chart_.multiBar = kv::chart::MultiBar::Stacked;
            // Takes the longest bar by absolute value, as one side is negative, and makes the axis
            // symmetric so that zero falls in the middle: a longest bar of 40 gives -44 to 44.
            // With no bars or only zeros the width becomes 1, which keeps the range from
            // collapsing.
            double w = 0;
            for (const auto& values : plot_.values)
                for (double v : values) w = std::max(w, std::abs(v));
            if (w <= 0) w = 1;
            axis.SetMinMax(-1.1 * w, 1.1 * w);
            axis.increment = Proximity::AxisIncrement(1.1 * w);
            break;
        }
        case Stacked:
            chart_.multiBar = kv::chart::MultiBar::Stacked;
            // The largest value times the number of series is an upper bound for a stacked bar: 20
            // with three series spaces the marks for 60. The minimum of 1 covers a plot without
            // series.
            axis.increment =
                Proximity::AxisIncrement(plot_.largest * std::max<qsizetype>(plot_.series.size(), 1));
            break;
        case Stacked100:
            chart_.multiBar = kv::chart::MultiBar::Stacked100;
            axis.increment = 10;
            break;
        default:
            chart_.multiBar = kv::chart::MultiBar::Side;
            axis.increment = Proximity::AxisIncrement(plot_.largest);
            break;
    }
    // Brings the buttons in line when CreatePlotClick has fallen back to another view. setChecked
    // does not emit clicked, so SetView is not called again. Checking one auto-exclusive button
    // releases the previous one, so the order of these calls does not matter.
    SideBySideBtn->setChecked(view_ == SideBySide);
    StackedBtn->setChecked(view_ == Stacked);
    Stacked100Btn->setChecked(view_ == Stacked100);
    DualBtn->setChecked(view_ == Dual);
}

// Switches the view. Between the other views the existing series are reused and the selected bar
// stays selected; a rebuild through CreatePlotClick clears the selection and may replace the view
// asked for if the number of targets does not allow it.
void THDProximityDlg::SetView(int view) {
    chart_.bottomAxis.SetAutomatic(true);
    const bool wasDual = dualShown_;
    view_ = view;
    // The dual view turns the first target's bars; leaving it or entering it draws them again.
    if (wasDual || view == Dual)
        CreatePlotClick();
    else {
        applyView();
        Chart1->update();
    }
}

// Forgets the selected bar; -1 stands for none, and the empty item name makes menuAction do
// nothing. Bars are not recoloured here, so a bar already blackened keeps its colour unless the
// series are rebuilt.
void THDProximityDlg::clearSelection() {
    selectedIndex_ = -1;
    selectedSeries_ = -1;
    selectedCat_.clear();
    selectedClass_.clear();
    RetrieveBtn->setEnabled(false);
}

void THDProximityDlg::enableRetrieve() {
    RetrieveBtn->setEnabled(Proximity::RetrieveEnabled(selectedIndex_ >= 0,
                                                       host_.occurrence ? host_.occurrence() : 0,
                                                       host_.caseSimilarity && host_.caseSimilarity()));
}

// Selects the clicked bar, and on a right click opens its menu. The series title is the target
// (selectedCat_) and the bar's label is the item (selectedClass_). A left click on the bar already
// selected may instead make its item the sole target, depending on the time since the last click.
void THDProximityDlg::ChartClickSeries(int series, int point, Qt::MouseButton button, QPoint globalPos) {
    // The click was located in the layout last painted, so the indexes are checked against the
    // chart as it is now.
    if (series < 0 || series >= chart_.SeriesCount() || point < 0 || point >= chart_.Series(series).Count())
        return;
    const bool sameBar = point == selectedIndex_;
    const bool sameSeries = series == selectedSeries_;
    if (!(sameBar && sameSeries)) {
        // The previous category gets its series colours back; the clicked bar turns black.
        if (selectedIndex_ >= 0)
            for (int s = 0; s < chart_.SeriesCount(); ++s)
                if (selectedIndex_ < chart_.Series(s).Count())
                    chart_.Series(s).points[std::size_t(selectedIndex_)].color = kv::chart::clNone;
        chart_.Series(series).points[std::size_t(point)].color = kv::chart::clBlack;
        Chart1->update();
    } else if (button == Qt::LeftButton &&
               Proximity::IsSingleTargetClick(lastClick_.isValid() ? lastClick_.elapsed() : -1, sameBar,
                                              sameSeries)) {
        // SelectBest restarts the clock and its redraw clears the selection, so the steps below
        // are skipped.
        setTargets({selectedClass_});
        SelectBest();
        return;
    }
    lastClick_.start();
    selectedIndex_ = point;
    selectedSeries_ = series;
    selectedCat_ = chart_.Series(series).title;
    selectedClass_ = chart_.Series(series).points[std::size_t(point)].label;
    enableRetrieve();
    if (button == Qt::RightButton) {
        // popup() returns at once, so the menu has to outlive this call; it is kept until the next
        // right click replaces it.
        delete barMenu_;
        barMenu_ = new QMenu(this);
        const QStringList captions = Proximity::MenuCaptions(selectedClass_, selectedCat_);
        for (int i = 0; i < captions.size(); ++i) {
            // The caption's position is the number menuAction switches on, so the order of the
            // captions and the cases must agree.
            QAction* a = barMenu_->addAction(captions[i], this, [this, i] { menuAction(i); });
            if (i == 4) a->setEnabled(RetrieveBtn->isEnabled());
        }
        barMenu_->popup(globalPos);
    }
}

// Replaces the ticked targets without redrawing; the caller runs SelectBest afterwards.
void THDProximityDlg::setTargets(const QStringList& checked) {
    filling_ = true;
    setChecks(TargetList, checked);
    filling_ = false;
}

// Carries out a bar menu entry for the selected bar; the Retrieve button comes here too, as entry
// 4. The ticks are changed under the guard, so an entry that changes several still leads to one
// rebuild.
void THDProximityDlg::menuAction(int which) {
    const QString item = selectedClass_, target = selectedCat_;
    if (item.isEmpty()) return;
    switch (which) {
        // Removes the item from the plot. The items are not chosen again, so no other takes its
        // place.
        case 0:
            filling_ = true;
            setCheck(KeywordList, item, false);
            filling_ = false;
            CreatePlotClick();
            break;
        // Adds the item to the targets; if that makes two series, they are shown as a dual chart.
        case 1:
            filling_ = true;
            setCheck(TargetList, item, true);
            filling_ = false;
            SelectBest();
            if (chart_.SeriesCount() == 2) SetView(Dual);
            break;
        case 2:
            filling_ = true;
            setCheck(TargetList, target, false);
            filling_ = false;
            SelectBest();
            break;
        // Puts the item in the target's place: with targets A and B, the bar of C under A leaves B
        // and C as targets.
        case 3:
            filling_ = true;
            setCheck(TargetList, item, true);
            setCheck(TargetList, target, false);
            setCheck(KeywordList, target, true);
            filling_ = false;
            SelectBest();
            break;
        case 4:
            if (RetrieveBtn->isEnabled() && host_.retrieve) host_.retrieve(item, target);
            break;
        default:
            break;
    }
}

// Cancel changes nothing. With manual choice the item list appears and the present ticks serve as
// the starting point; otherwise the items are chosen again by the new settings.
void THDProximityDlg::ItemSelectionClick() {
    if (execDialog(select_) != QDialog::Accepted) return;
    KeywordList->setVisible(select_->manual());
    if (!select_->manual()) SelectBest();
}

void THDProximityDlg::CoocGridRowChanged(int row) {
    // The row is -1 when no cell is current.
    if (row < 0 || row >= int(rows_.size()) || !host_.showInfo) return;
    host_.showInfo(Proximity::Explanation(rows_[std::size_t(row)]));
}

void THDProximityDlg::tabChanged(int tab) {
    const bool plot = tab == 0;
    for (QToolButton* b : {SideBySideBtn, StackedBtn, Stacked100Btn, DualBtn, IsAlpha, CopyBtn, EditBtn})
        b->setVisible(plot);
    // Coming back to the table repeats the explanation of its current row.
    if (!plot && CoocGrid->currentRow() >= 0) CoocGridRowChanged(CoocGrid->currentRow());
}

QImage THDProximityDlg::ChartImage() {
    // The axes are worked out here as well, since a picture may be asked for before the changed
    // chart has been painted.
    chart_.AdjustAxes();
    // The picture has the plot's size but at least 400 by 300, taken per side: a plot of 350 by
    // 500 gives 400 by 500.
    return kv::chart::RenderChart(chart_, Chart1->size().expandedTo(QSize(400, 300)));
}
