/*
 * Shows one chart model as bars, pie, donut or word cloud, fed by a code list, by the codings of
 * the open document or by a ready table. Control handlers change the model or read the widgets
 * into it, then syncControls writes the model back to the widgets and repaintChart redraws.
 * ShowChart is the full round: read the controls, rebuild the chart, lay out the cloud if it is
 * the current view, and sync. The filling_ flag keeps the combo boxes from starting that round
 * while code fills them. RefreshNeeded delays the first build for new data until activate runs on
 * show.
 */
#include "forms/charts/BarChart.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "charts/BarChartOptions.h"
#include "charts/ChartPaletteStore.h"
#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "core/KMiscColors.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingMargin.h"
#include "forms/charts/Chartopt.h"
#include "forms/charts/ColorPaletteFrm.h"
#include "forms/charts/Opgraph.h"
#include "forms/charts/SortChartFrm.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "forms/statistics/CodeList2Frm.h"
#include "forms/textmining/TagOptions.h"
#include "forms/textmining/WordCloudView.h"
#include "platform/chart/ChartExport.h"
#include "platform/chart/ChartRenderer.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using namespace BarChart;

TBarChartDlg::TBarChartDlg(TMain& main, TColorPaletteDlg* paletteChooser, QWidget* parent)
    : QDialog(parent), main_(main), paletteChooser_(paletteChooser) {
    setObjectName(QStringLiteral("BarChartDlg"));
    setWindowTitle(QStringLiteral("Chart"));
    setSizeGripEnabled(true);
    resize(760, 520);
    // Dialogs, menus, the file name prompt and the mouse state go through replaceable functions,
    // so the window can be driven without a user.
    execDialog = [](QDialog* d) { return d->exec(); };
    popupMenu = [](QMenu* m, QPoint pos) { return m->exec(pos); };
    askSaveFileName = [this] { return AskChartFileName(this); };
    leftButtonHeld = [] { return QApplication::mouseButtons().testFlag(Qt::LeftButton); };

    auto* top = new QVBoxLayout(this);
    buildToolBar(top);

    buildPanels(top);

    Views = new QStackedWidget(this);
    chartView = new TChartView(model.chart, Views);
    hvWordCloud1 = new TWordCloudView(Views);
    hvWordCloud1->setObjectName(QStringLiteral("hvWordCloud1"));
    hvWordCloud1->cloud().SetCoverage(99);
    Views->addWidget(chartView);
    Views->addWidget(hvWordCloud1);
    top->addWidget(Views, 1);

    buildMenus();

    setUpWordCloud();

    // The settings are loaded after the signals are connected, so setChecked on View3D can already
    // run its toggled handler, which repaints; the views must exist by then.
    connectSignals();

    model.LoadSettings(KMisc::Inifilename);
    View3D->setChecked(model.View3D);
    // Set directly as well, because toggled is not emitted when the saved value equals the
    // button's present state.
    model.chart.view3D.view3D = model.View3D;
    // The palette dialog gets the chart to change, a way to repaint it and a test for the bar
    // views. The chooser is optional, and PaletteClick does nothing without it.
    if (paletteChooser_)
        paletteChooser_->setTarget(TColorPaletteDlg::kCodeBarChart,
                                   {&model.chart, [this] { repaintChart(); },
                                    [this] { return model.Pressed == pvBars || model.Pressed == pvHBars; }});
    syncControls();
}

void TBarChartDlg::buildToolBar(QVBoxLayout* top) {
    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    auto button = [this](const QString& name, const QString& hint, const QString& text, bool checkable = false) {
        auto* b = new QToolButton(toolBar);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setText(text);
        b->setCheckable(checkable);
        toolBar->addWidget(b);
        return b;
    };
    AsBarChart = button(QStringLiteral("AsBarChart"), QStringLiteral("Vertical barchart"), QStringLiteral("Bars"), true);
    asHBarChart = button(QStringLiteral("asHBarChart"), QStringLiteral("Horizontal barchart"), QStringLiteral("HBars"), true);
    AsPieChart = button(QStringLiteral("AsPieChart"), QStringLiteral("Pie Chart"), QStringLiteral("Pie"), true);
    AsDonutChart = button(QStringLiteral("AsDonutChart"), QStringLiteral("Pie Chart"), QStringLiteral("Donut"), true);
    isWordCloud2 = button(QStringLiteral("isWordCloud2"), QStringLiteral("Word cloud"), QStringLiteral("Cloud"), true);
    // The five view buttons exclude one another. View3D is checkable too but stays out of this
    // set, so it can be combined with a view.
    for (QToolButton* b : {AsBarChart, asHBarChart, AsPieChart, AsDonutChart, isWordCloud2}) b->setAutoExclusive(true);
    AsBarChart->setChecked(true);
    toolBar->addSeparator();
    View3D = button(QStringLiteral("View3D"), QStringLiteral("3D View"), QStringLiteral("3D"), true);
    LabelBtn = button(QStringLiteral("LabelBtn"), QStringLiteral("Label angle"), QStringLiteral("Labels"));
    PaletteBtn = button(QStringLiteral("PaletteBtn"), QStringLiteral("Choose color palette"), QStringLiteral("Palette"));
    EditChart = button(QStringLiteral("EditChart"), QStringLiteral("Edit chart"), QStringLiteral("Edit"));
    CopyChart = button(QStringLiteral("CopyChart"), QStringLiteral("Copy to clipboard"), QStringLiteral("Copy"));
    AppendChart = button(QStringLiteral("AppendChart"),
                         QStringLiteral("Append chart to report\r\nPress SHIFT key to edit/enter description"),
                         QStringLiteral("Report"));
    SaveChart = button(QStringLiteral("SaveChart"), QStringLiteral("Save chart"), QStringLiteral("Save"));
    PrintChart = button(QStringLiteral("PrintChart"), QStringLiteral("Print chart"), QStringLiteral("Print"));
    SortChart = button(QStringLiteral("SortChart"), QStringLiteral("Sort chart"), QStringLiteral("Sort"));
    top->addWidget(toolBar);
}

// Builds both option rows; syncControls later shows DescPanel for a code list, DocPanel for a
// document and neither for other sources.
void TBarChartDlg::buildPanels(QVBoxLayout* top) {
    auto* panels = new QHBoxLayout;
    DescPanel = new QWidget(this);
    DescPanel->setObjectName(QStringLiteral("DescPanel"));
    auto* desc = new QHBoxLayout(DescPanel);
    desc->setContentsMargins(0, 0, 0, 0);
    desc->addWidget(new QLabel(QStringLiteral("Plot:"), DescPanel));
    TheLeftAxis = new QComboBox(DescPanel);
    TheLeftAxis->setObjectName(QStringLiteral("TheLeftAxis"));
    TheLeftAxis2 = new QComboBox(DescPanel);
    TheLeftAxis2->setObjectName(QStringLiteral("TheLeftAxis2"));
    isOthers = new QCheckBox(QStringLiteral("View Others"), DescPanel);
    isOthers->setObjectName(QStringLiteral("isOthers"));
    desc->addWidget(TheLeftAxis);
    desc->addWidget(TheLeftAxis2);
    desc->addWidget(isOthers);
    DocPanel = new QWidget(this);
    DocPanel->setObjectName(QStringLiteral("DocPanel"));
    auto* doc = new QHBoxLayout(DocPanel);
    doc->setContentsMargins(0, 0, 0, 0);
    chkViewUncoded = new QCheckBox(QStringLiteral("View Uncoded"), DocPanel);
    isPercent = new QCheckBox(QStringLiteral("% of words"), DocPanel);
    isAllCodes = new QCheckBox(QStringLiteral("All codes"), DocPanel);
    PreviousCaseBtn = new QToolButton(DocPanel);
    PreviousCaseBtn->setObjectName(QStringLiteral("PreviousCaseBtn"));
    PreviousCaseBtn->setText(QStringLiteral("<"));
    NextCaseBtn = new QToolButton(DocPanel);
    NextCaseBtn->setObjectName(QStringLiteral("NextCaseBtn"));
    NextCaseBtn->setText(QStringLiteral(">"));
    for (QWidget* w : std::initializer_list<QWidget*>{chkViewUncoded, isPercent, isAllCodes, PreviousCaseBtn, NextCaseBtn})
        doc->addWidget(w);
    panels->addWidget(DescPanel);
    panels->addWidget(DocPanel);
    panels->addStretch();
    top->addLayout(panels);
}

void TBarChartDlg::buildMenus() {
    BarMenu = new QMenu(this);
    Search1 = BarMenu->addAction(QStringLiteral("Retrieve segments..."));
    Search1->setObjectName(QStringLiteral("Search1"));
    Hide1 = BarMenu->addAction(QStringLiteral("Remove"));
    Hide1->setObjectName(QStringLiteral("Hide1"));
    BarMenu->addSeparator();
    Hidemenus1 = BarMenu->addAction(QStringLiteral("Hide menus"));
    Hidemenus1->setCheckable(true);
    CopyMenu = new QMenu(this);
    connect(CopyMenu->addAction(QStringLiteral("Copy as bitmap")), &QAction::triggered, this, &TBarChartDlg::CopyAsBitmap);
    connect(CopyMenu->addAction(QStringLiteral("Copy as Metafile")), &QAction::triggered, this, &TBarChartDlg::CopyAsMetafile);
    connect(CopyMenu->addAction(QStringLiteral("Copy as text table")), &QAction::triggered, this,
            &TBarChartDlg::CopyAsTextTable);
    LabelMenu = new QMenu(this);
    auto* angles = new QActionGroup(this);
    // The numbers are passed to SetAngle as they stand; 1 selects the alternate layout and is not
    // one degree. The 45 degree entry starts out checked.
    static const std::pair<const char*, int> kAngles[] = {{"Horizontal", 0}, {"Alternate", 1}, {"45 degree", 45}, {"Vertical", 90}};
    for (const auto& [text, angle] : kAngles) {
        QAction* a = LabelMenu->addAction(QString::fromLatin1(text));
        a->setCheckable(true);
        a->setChecked(angle == 45);
        angles->addAction(a);
        // A plain copy, since a structured binding cannot be captured by a lambda before C++20.
        const int value = angle;
        connect(a, &QAction::triggered, this, [this, value] {
            model.SetAngle(value);
            repaintChart();
        });
    }
}

void TBarChartDlg::setUpWordCloud() {
    CloudTimer = new QTimer(this);
    // The interval is the pause after the last resize before the cloud is laid out again; the
    // timer starts in CloudResized.
    CloudTimer->setInterval(200);
    connect(CloudTimer, &QTimer::timeout, this, &TBarChartDlg::CloudTimerTick);
    connect(hvWordCloud1, &TWordCloudView::resized, this, &TBarChartDlg::CloudResized);
    // The cloud reports positions in its own coordinates, while the popup menu needs screen
    // coordinates.
    hvWordCloud1->OnClickWord = [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint at, const QString& word) {
        CloudClickWord(b, hvWordCloud1->mapToGlobal(at), word);
    };
    // Shows the growing cloud during a long layout, but at most about twice a second, as each
    // repaint slows the work. User input is held back, so a click cannot start another layout
    // inside this one.
    hvWordCloud1->cloud().OnProgress = [this](int, bool&) {
        if (!lastCloudRepaint_.isValid() || lastCloudRepaint_.elapsed() > 500) {
            hvWordCloud1->repaint();
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            lastCloudRepaint_.restart();
        }
    };
}

void TBarChartDlg::connectSignals() {
    connect(AsBarChart, &QToolButton::clicked, this, &TBarChartDlg::AsBarChartClick);
    connect(asHBarChart, &QToolButton::clicked, this, &TBarChartDlg::asHBarChartClick);
    connect(AsPieChart, &QToolButton::clicked, this, [this] { AsPieChartClick(false); });
    connect(AsDonutChart, &QToolButton::clicked, this, [this] { AsPieChartClick(true); });
    connect(isWordCloud2, &QToolButton::clicked, this, &TBarChartDlg::isWordCloud2Click);
    // Uses toggled, so the model also follows when code unchecks the button, as isWordCloud2Click
    // does.
    connect(View3D, &QToolButton::toggled, this, [this](bool on) {
        model.View3D = on;
        model.chart.view3D.view3D = on;
        repaintChart();
    });
    connect(LabelBtn, &QToolButton::clicked, this,
            [this] { runMenu(LabelMenu, LabelBtn->mapToGlobal(QPoint(0, LabelBtn->height()))); });
    connect(PaletteBtn, &QToolButton::clicked, this, &TBarChartDlg::PaletteClick);
    connect(EditChart, &QToolButton::clicked, this, &TBarChartDlg::EditChartClick);
    connect(CopyChart, &QToolButton::clicked, this,
            [this] { runMenu(CopyMenu, CopyChart->mapToGlobal(QPoint(CopyChart->width(), 0))); });
    connect(AppendChart, &QToolButton::clicked, this, &TBarChartDlg::AppendChartClick);
    connect(SaveChart, &QToolButton::clicked, this, &TBarChartDlg::SaveChartClick);
    connect(PrintChart, &QToolButton::clicked, this, &TBarChartDlg::PrintChartClick);
    connect(SortChart, &QToolButton::clicked, this, &TBarChartDlg::SortChartClick);
    connect(Search1, &QAction::triggered, this, &TBarChartDlg::Search1Click);
    connect(Hide1, &QAction::triggered, this, &TBarChartDlg::Hide1Click);
    connect(Hidemenus1, &QAction::triggered, this, &TBarChartDlg::Hidemenus1Click);
    connect(chartView, &TChartView::seriesClicked, this, [this](int, int point, QPoint at) {
        BarChartClickSeries(point, at, QApplication::mouseButtons().testFlag(Qt::RightButton));
    });
    // The highlight is dropped before the copy menu opens, so the copied picture shows the chart
    // in its normal colours.
    connect(chartView, &TChartView::backgroundRightClicked, this, [this](QPoint at) {
        model.ResetPalette();
        repaintChart();
        runMenu(CopyMenu, at);
    });
    // A press on the background drops the highlight and, in 3D, starts turning the chart.
    connect(chartView, &TChartView::dragStarted, this, [this](QPoint at) {
        model.ResetPalette();
        // The start point and start angles are kept, so each later move is measured from the press
        // and rounding does not add up over a long drag.
        dragFrom_ = at;
        dragRotation_ = model.chart.view3D.rotation;
        dragElevation_ = model.chart.view3D.elevation;
        dragging_ = View3D->isChecked();
        repaintChart();
    });
    connect(chartView, &TChartView::dragged, this, [this](QPoint at) {
        if (!dragging_) return;
        // A drag over the full width turns the chart by 100: on a view 760 pixels wide, moving 190
        // to the right adds 190 / 760 * 100 = 25. The minimum of 1 avoids a division by zero.
        model.chart.view3D.rotation =
            dragRotation_ + int(std::nearbyint(double(at.x() - dragFrom_.x()) / std::max(1, chartView->width()) * 100));
        // The subtraction is reversed because y grows downwards: dragging up raises the elevation.
        // On a view 400 pixels high, 100 pixels up add 25.
        model.chart.view3D.elevation =
            dragElevation_ + int(std::nearbyint(double(dragFrom_.y() - at.y()) / std::max(1, chartView->height()) * 100));
        repaintChart();
    });
    connect(chartView, &TChartView::dragEnded, this, [this] { dragging_ = false; });
    connect(PreviousCaseBtn, &QToolButton::clicked, this, &TBarChartDlg::PreviousCaseBtnClick);
    connect(NextCaseBtn, &QToolButton::clicked, this, &TBarChartDlg::NextCaseBtnClick);
    // syncControls moves this index while ShowChart is still running; without the flag each such
    // change would call ShowChart again.
    connect(TheLeftAxis, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) ShowChart();
    });
    connect(TheLeftAxis2, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_) return;
        // The count list speaks for the pie, donut and cloud views.
        model.CountPos = TheLeftAxis2->currentIndex();
        model.FullPos = model.CountPos;
        ShowChart();
    });
    // Uses clicked, which setChecked does not emit, so activate and DisplayTableChart can set the
    // boxes without a redraw.
    for (QCheckBox* box : {isOthers, chkViewUncoded, isPercent, isAllCodes})
        connect(box, &QCheckBox::clicked, this, [this] { ShowChart(); });
}

// Saves here as well as in closeEvent, which covers a dialog destroyed without a close event.
TBarChartDlg::~TBarChartDlg() { model.SaveSettings(KMisc::Inifilename); }

// Returns the chosen action, or null when the menu was dismissed or no popup function is set.
QAction* TBarChartDlg::runMenu(QMenu* menu, QPoint pos) { return popupMenu ? popupMenu(menu, pos) : nullptr; }
int TBarChartDlg::runDialog(QDialog* dialog) { return execDialog ? execDialog(dialog) : dialog->exec(); }

// Asks both views to repaint; Qt ignores the request for the one that is hidden, so callers need
// not know which is in front.
void TBarChartDlg::repaintChart() {
    chartView->update();
    hvWordCloud1->update();
}

// The model's lists and choices onto the controls.
void TBarChartDlg::syncControls() {
    // Silences the combo boxes until the end of the method. Setting the view buttons needs no such
    // guard, as they are connected to clicked.
    filling_ = true;
    // Refills a box only when its items differ from the list, which leaves an unchanged box alone.
    // A position past the end clears the selection: position 3 in a list of 3 items becomes -1.
    auto fill = [](QComboBox* box, const QStringList& items, int pos) {
        QStringList now;
        for (int i = 0; i < box->count(); ++i) now << box->itemText(i);
        if (now != items) {
            box->clear();
            box->addItems(items);
        }
        box->setCurrentIndex(pos < items.size() ? pos : -1);
    };
    fill(TheLeftAxis, model.FullList, model.FullPos);
    fill(TheLeftAxis2, model.CountList, model.CountPos);
    // Pie, donut and cloud use the count list and bars use the full list, so just one of the two
    // combo boxes is visible at a time.
    const bool pieLike = model.Pressed == pvPie || model.Pressed == pvDonut || model.Pressed == pvCloud;
    TheLeftAxis->setVisible(!pieLike);
    TheLeftAxis2->setVisible(pieLike);
    DescPanel->setVisible(model.Source == dsCodeFreq);
    DocPanel->setVisible(model.Source == dsDocument);
    AsBarChart->setChecked(model.Pressed == pvBars);
    asHBarChart->setChecked(model.Pressed == pvHBars);
    AsPieChart->setChecked(model.Pressed == pvPie);
    AsDonutChart->setChecked(model.Pressed == pvDonut);
    isWordCloud2->setChecked(model.Pressed == pvCloud);
    // The cast gives both branches of the conditional a common pointer type; the two view classes
    // have none of their own.
    Views->setCurrentWidget(model.Pressed == pvCloud ? static_cast<QWidget*>(hvWordCloud1) : chartView);
    KMisc::ShowToolBarWidget(toolBar, LabelBtn, model.Pressed == pvBars);
    KMisc::ShowToolBarWidget(toolBar, View3D, model.Pressed != pvCloud);
    KMisc::ShowToolBarWidget(toolBar, SortChart, model.Pressed != pvCloud);
    filling_ = false;
    RefreshButtons();
}

// Copies the widgets into the model and so overwrites it. Code that sets these model fields itself
// must put them on the controls before it calls ShowChart, as activate does.
void TBarChartDlg::readControls() {
    model.FullPos = TheLeftAxis->currentIndex();
    model.CountPos = TheLeftAxis2->currentIndex();
    model.ViewOthers = isOthers->isChecked();
    model.ViewUncoded = chkViewUncoded->isChecked();
    // Both boxes belong to the document panel; for other sources the model keeps the values it
    // already has.
    if (model.Source == dsDocument) {
        model.PercentWords = isPercent->isChecked();
        model.AllCodes = isAllCodes->isChecked();
    }
}

// The controls are read first because syncControls, at the end, writes the model over them; the
// other way round the user's last choice would be lost.
void TBarChartDlg::ShowChart() {
    readControls();
    model.ShowChart();
    if (model.Pressed == pvCloud) layOutCloud();
    syncControls();
    repaintChart();
}

// A window already on screen is refreshed in place and 0 is returned. Otherwise the dialog runs,
// and its showEvent calls activate.
int TBarChartDlg::showWindow() {
    if (isVisible()) {
        activate();
        return 0;
    }
    return runDialog(this);
}

// The type of the sender decides the source: a code list dialog hands over its grid, its selected
// rows and its text filter, the main window stands for the open document, and anything else gives
// a message and 0.
int TBarChartDlg::DisplayChart(QObject* sender) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (auto* list = qobject_cast<TCodeListDlg*>(sender)) {
        model.Source = dsCodeFreq;
        model.Freq.grid = list->grid();
        model.Freq.selected = list->selectedRows();
        model.Freq.anyText = CodeList2Frm::AnyText;
        // Checked items A and B become "[A;B]"; Search1Click passes this text on, so a retrieval
        // uses the items that were checked when the chart was opened.
        memoListText_ = QStringLiteral("[") + CheckLists::checkedItems(list->MemoList).join(u';') + QStringLiteral("]");
    } else if (sender == &main_) {
        model.Source = dsDocument;
        ComputeDocStat();
        RefreshNeeded = true;
    } else {
        model.Source = dsNone;
        KMisc::hvShowMessage(QStringLiteral("no data source"));
        return 0;
    }
    // A highlight from the previous data would point at a bar of another chart.
    model.SelectedIndex = -1;
    model.PaletteIndex = KMisc::BarChartPaletteIndex;
    return showWindow();
}

int TBarChartDlg::DisplayTableChart(const QStringList& labels, const QVector<int>& tenths, int, bool isPct,
                                    const QString& title) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    model.SetTable(labels, tenths, isPct, title);
    filling_ = true;
    isPercent->setChecked(isPct);
    filling_ = false;
    RefreshNeeded = true;
    return showWindow();
}

// Rebuilds both axis lists for the kinds of data present and keeps the chosen positions where they
// still exist. Position 5 in a list that has shrunk to 4 items falls back to 0.
void TBarChartDlg::AdjustLists() {
    const int full = model.FullPos, count = model.CountPos;
    // The qualifier picks the free function in the namespace; the plain name would find this
    // method.
    BarChart::AdjustLists(model.FullList, model.CountList, CodeList2Frm::AnyWordCount, CodeList2Frm::AnyText,
                          CodeList2Frm::anyGraphic);
    model.FullPos = full < model.FullList.size() ? full : 0;
    model.CountPos = count < model.CountList.size() ? count : 0;
    syncControls();
}

// Counts words by selecting ranges in the live editor, so the user's selection is saved first and
// put back afterwards. Each bookmark yields an entry with its raw name, its displayed code and its
// text range; the totals then go to the model together with the word count of the whole document.
void TBarChartDlg::ComputeDocStat() {
    richtext::RichText& editor = main_.casesPane().memo()->Memo();
    const int selStart = editor.SelStart(), selLength = editor.SelLength();
    QStringList names;
    QVector<DocCoding> entries;
    const QStringList groups = main_.coding().codebook().VirtualMergeList;
    for (const richtext::BookmarkSpan& b : editor.Bookmarks()) {
        names << b.name;
        const QString shown = MainUnit::VirtualBookmarkName(b.name, groups);
        // The code is the part before the first colon: a shown name "Happy:12" gives "Happy".
        // Names with no colon (-1) or nothing before it (0) get no entry, though they remain in
        // names.
        const int colon = int(shown.indexOf(u':'));
        if (colon < 1) continue;
        entries.append({b.name, shown.left(colon), b.textStart(), b.endMarker});
    }
    // The name list passes the check of the user's rights before the statistics are computed from
    // it.
    MainUnit::CheckCodeListAccess(names, KMisc::UserRights, main_.currentUser());
    int documentWords = 0;
    KMisc::CleanText(editor.Text(), documentWords, u' ', true);
    const DocStat stat = BarChart::ComputeDocStat(entries, names, [&](int start, int length) {
        // A range whose end lies before its start has a negative length and is taken as empty.
        editor.SetSelection(start, std::max(0, length));
        int words = 0;
        KMisc::CleanText(editor.SelText(), words, u' ', true);
        return words;
    });
    editor.SetSelection(selStart, selLength);
    model.SetDocStat(stat, documentWords);
    model.CaseDesc = main_.casesPane().GetDesc();
}

// Builds the chart if new data is waiting and then brings the window up to date. It runs on every
// show and also when DisplayChart finds the window already open.
void TBarChartDlg::activate() {
    if (RefreshNeeded) {
        if (model.Source == dsDocument) {
            // For a document the labels are taken afresh from the codebook, limited to items in
            // state 2, 6 or 7, so codes changed since the last time are picked up.
            model.Labels.clear();
            for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items())
                if (item->State() == 2 || item->State() == 6 || item->State() == 7) model.Labels << item->Name();
        }
        ChartOpt3::TBarChartOptions options;
        ChartOpt3::LoadOptions(options, KMisc::Inifilename, KMisc::LpjFile);
        filling_ = true;
        // Put on the box first because ShowChart reads the box back into the model; otherwise the
        // old check mark would replace the model's value. The syncControls call below does the
        // same for the two axis lists.
        chkViewUncoded->setChecked(model.ViewUncoded);
        filling_ = false;
        syncControls();
        ShowChart();
        // Applied after ShowChart, since the chart has to be built before the saved look can be
        // laid over it.
        ChartOpt3::ApplySavedOptions(options, model.chart, false);
        // Cleared last, so later show events, such as restoring a minimized window, do not rebuild
        // the chart and drop the user's changes.
        RefreshNeeded = false;
    }
    if (model.Pressed == pvCloud) layOutCloud();
    syncControls();
    repaintChart();
}

void TBarChartDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    sAxis_ = model.FullList;
    sAxis2_ = model.CountList;
    activate();
}

void TBarChartDlg::closeEvent(QCloseEvent* event) {
    model.SaveSettings(KMisc::Inifilename);
    QDialog::closeEvent(event);
}

// F11 works while the tool bar is hidden and so brings it back. The key is used up here; other
// keys, Escape among them, go on to QDialog.
void TBarChartDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11) {
        Hidemenus1Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The model switches first, because syncControls takes the checked button, the visible axis list
// and the current view from it.
void TBarChartDlg::AsBarChartClick() {
    model.AsBarChartClick();
    if (RefreshNeeded) RefreshNeeded = false;
    syncControls();
    repaintChart();
}

void TBarChartDlg::asHBarChartClick() {
    model.AsHBarChartClick();
    syncControls();
    repaintChart();
}

void TBarChartDlg::AsPieChartClick(bool donut) {
    model.AsPieChartClick(donut);
    syncControls();
    repaintChart();
}

// The model may refuse the switch, and then no layout is started.
void TBarChartDlg::isWordCloud2Click() {
    if (!model.isWordCloudClick()) return;
    // The toggled handler also turns 3D off in the model and in the chart.
    View3D->setChecked(false);
    syncControls();
    layOutCloud();
}

// Refills the cloud from the model and lays it out at the present widget size. The words are
// cleared first, or a second call would add them again.
void TBarChartDlg::layOutCloud() {
    hvWordCloud::ThvWordCloud& cloud = hvWordCloud1->cloud();
    cloud.ClearWords();
    for (const auto& [word, weight] : model.CloudWords()) cloud.AddWord(word, weight);
    // Palette 0 is the user's own set of colours. The cloud counts its built-in palettes from 0,
    // so model palette 3 becomes cloud palette 2.
    if (model.PaletteIndex == 0) {
        QVector<kv::chart::TColor> colors(ChartPaletteStore::CustomPalette.begin(), ChartPaletteStore::CustomPalette.end());
        hvWordCloud::ThvWordCloud::SetCustomColor(colors);
        cloud.SetPalette(hvWordCloud::cpCustom);
    } else {
        cloud.SetPalette(model.PaletteIndex - 1);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cloud.SetCoverage(90);
    // A widget that has not been laid out may have no size; the cloud is given at least 1 by 1.
    cloud.SetSize(std::max(1, hvWordCloud1->width()), std::max(1, hvWordCloud1->height()));
    lastCloudRepaint_.restart();
    cloud.GenerateCloud(true);
    QApplication::restoreOverrideCursor();
    // This layout already used the current size, so a resize still waiting for the timer needs no
    // second one.
    cloudPending_ = false;
    hvWordCloud1->update();
    RefreshButtons();
}

// Each resize restarts the 200 ms timer, so dragging the window border does not lay out the cloud
// at every step.
void TBarChartDlg::CloudResized() {
    if (model.Pressed != pvCloud) return;
    cloudPending_ = true;
    CloudTimer->start();
}

void TBarChartDlg::CloudTimerTick() {
    // While the left button is down the user may still be sizing the window. The timer keeps
    // running, so the check repeats every 200 ms until the button is released.
    if (!cloudPending_ || (leftButtonHeld && leftButtonHeld())) return;
    CloudTimer->stop();
    cloudPending_ = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hvWordCloud1->cloud().SetSize(std::max(1, hvWordCloud1->width()), std::max(1, hvWordCloud1->height()));
    // Lays out the words the cloud already holds; only the size has changed, so the model is not
    // asked again.
    hvWordCloud1->cloud().GenerateCloud(true);
    QApplication::restoreOverrideCursor();
    hvWordCloud1->update();
}

// The model decides what a click means: it updates the highlight and says whether a menu should
// follow and with which caption.
void TBarChartDlg::BarChartClickSeries(int point, QPoint globalPos, bool rightButton) {
    const TClickResult r = model.ClickSeries(point, rightButton);
    repaintChart();
    if (!r.popup) return;
    Search1->setText(r.retrieveCaption);
    Hide1->setEnabled(model.RemoveEnabled());
    Search1->setEnabled(model.RetrieveEnabled());
    // Opens the menu 15 pixels up and left of the click, so the pointer starts inside it: a click
    // at (300, 200) opens it at (285, 185).
    runMenu(BarMenu, globalPos - QPoint(15, 15));
}

// A right click opens the menu at once; a left click does so only on the word clicked last. The
// first left click on a word just stores it, the second opens the menu, and a click beside the
// words forgets it.
void TBarChartDlg::CloudClickWord(Qt::MouseButton button, QPoint globalPos, const QString& word) {
    if (word.isEmpty()) {
        lastWord_.clear();
        return;
    }
    if (word == lastWord_ || button == Qt::RightButton) {
        model.ClickedLabel = word;
        Search1->setText(QStringLiteral("Retrieve ") + word.toUpper() + QStringLiteral(" segments..."));
        Hide1->setEnabled(model.RemoveEnabled());
        Search1->setEnabled(model.RetrieveEnabled());
        runMenu(BarMenu, globalPos);
    }
    lastWord_ = word;
}

void TBarChartDlg::Hide1Click() {
    if (model.Pressed != pvCloud) {
        model.RemoveHighlighted();
    } else {
        // The cloud holds its own copy of the words, so the word is taken out there and the rest
        // laid out again, and then the label is removed from the model to keep the two in step.
        hvWordCloud1->cloud().RemoveWord(model.ClickedLabel);
        hvWordCloud1->cloud().GenerateCloud(true);
        cloudPending_ = false;
        model.RemoveLabel(model.ClickedLabel);
    }
    repaintChart();
}

void TBarChartDlg::Search1Click() {
    // Segments can be retrieved only for a code list chart, as memoListText_ is filled from that
    // dialog.
    if (model.Source != dsCodeFreq || model.ClickedLabel.isEmpty()) return;
    const QStringList groups = main_.coding().codebook().VirtualMergeList;
    // The label may be a merged display name, so it is turned back into its code before it goes
    // into the bracketed query.
    main_.FastRetrieve(QStringLiteral("[") + KMisc::VirtualToCode(model.ClickedLabel, groups) + QStringLiteral("]"),
                       memoListText_);
}

// The chart frame is shown exactly when the tool bar is hidden. A second call restores both, and
// the menu's check mark follows even when F11 was used.
void TBarChartDlg::Hidemenus1Click() {
    model.MenusHidden = !model.MenusHidden;
    toolBar->setVisible(!model.MenusHidden);
    model.chart.frameVisible = model.MenusHidden;
    Hidemenus1->setChecked(model.MenusHidden);
    repaintChart();
}

void TBarChartDlg::EditChartClick() {
    if (model.Pressed == pvCloud) {
        TTagOptionsDlg options(this);
        // Passes the replaceable dialog function on, so the nested dialog runs the same way as
        // this one.
        options.execDialog = execDialog;
        options.Execute(hvWordCloud1);
        return;
    }
    TChartOptions options(this);
    // The options dialog gets a pointer to the live chart and a repaint callback, so its changes
    // act on this chart and not on a copy.
    options.SetChartConfig(&model.chart, model.ViewKind, model.View3D, [this] { repaintChart(); });
    runDialog(&options);
    // The bar style may have been changed in the chart alone; it is copied back so that the model
    // agrees. A chart without series has no style to read.
    if (model.chart.SeriesCount() > 0) model.BarStyle = model.chart.Series(0).barStyle;
    repaintChart();
}

// grab is not const, though taking the picture leaves the view's data alone; the cast lets this
// method stay const.
QImage TBarChartDlg::cloudImage() const { return const_cast<TWordCloudView*>(hvWordCloud1)->grab().toImage(); }

void TBarChartDlg::CopyAsBitmap() {
    if (model.Pressed == pvCloud)
        QApplication::clipboard()->setImage(cloudImage());
    else
        QApplication::clipboard()->setImage(kv::chart::RenderChart(model.chart, chartView->size()));
}

void TBarChartDlg::CopyAsMetafile() {
    // A scalable picture: SVG takes the place of the enhanced metafile here.
    auto* data = new QMimeData;
    if (model.Pressed == pvCloud)
        data->setData(QStringLiteral("image/svg+xml"), hvWordCloud1->cloud().SaveToMetafile());
    else
        data->setData(QStringLiteral("image/svg+xml"), kv::chart::ChartSvg(model.chart, chartView->size()));
    // The clipboard takes ownership of data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void TBarChartDlg::CopyAsTextTable() {
    QApplication::clipboard()->setText(kv::chart::ChartDataToText(model.chart, model.chart.title.join(u' ')));
}

void TBarChartDlg::SaveChartClick() {
    if (model.Pressed == pvCloud) {
        main_.SavePicture(cloudImage());
        return;
    }
    // An empty name means the prompt was cancelled or no prompt is set, and nothing is written.
    const QString fileName = askSaveFileName ? askSaveFileName() : QString();
    if (fileName.isEmpty()) return;
    QString error;
    if (!kv::chart::SaveChartToFile(model.chart, fileName, chartView->size(), &error)) KMisc::hvShowMessage(error);
}

void TBarChartDlg::PrintChartClick() {
    if (model.Pressed == pvCloud) {
        main_.PrintGraphic(cloudImage());
        return;
    }
    // The preview is given runDialog, so it too opens through execDialog when that is set.
    PrintChartWithPreview(this, model.chart, chartView->size(), [this](QDialog* d) { return runDialog(d); });
}

// A cloud is not added to the report, since the report takes the chart object and a cloud is no
// such chart.
void TBarChartDlg::AppendChartClick() {
    if (model.Pressed == pvCloud) return;
    main_.AppendChartToReport(model.ReportTitle(), QString(), model.chart);
}

void TBarChartDlg::PaletteClick() {
    if (!paletteChooser_) return;
    // The chooser changes the chart it was given in the constructor. The index is then read back
    // from the chart into the shared setting, which DisplayChart uses for the next chart, and into
    // the model, which colours the cloud.
    paletteChooser_->SetPalette(TColorPaletteDlg::kCodeBarChart, model.chart.PaletteIndex());
    KMisc::BarChartPaletteIndex = model.chart.PaletteIndex();
    model.PaletteIndex = model.chart.PaletteIndex();
    if (model.Pressed == pvCloud) layOutCloud();
    repaintChart();
}

void TBarChartDlg::SortChartClick() {
    // The dialog works on the model itself and redraws through the callback, so the new order can
    // be seen while it is open.
    TSortChartDlg dialog(model, [this] { repaintChart(); }, this);
    runDialog(&dialog);
}

// The case must change before the statistics are computed, as they are read from the editor in the
// cases pane. Pending events are handled in between, without user input, so a second click cannot
// cut in halfway.
void TBarChartDlg::PreviousCaseBtnClick() {
    main_.casesPane().PriorCaseBtnClick();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ComputeDocStat();
    ShowChart();
}

void TBarChartDlg::NextCaseBtnClick() {
    main_.casesPane().NextCaseBtnClick();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ComputeDocStat();
    ShowChart();
}

// With no open table both numbers are 0 and both case buttons are disabled. On record 1 of 5 only
// the next button works, on record 5 of 5 only the previous one.
void TBarChartDlg::RefreshButtons() {
    TAdsTable* t = CaseHost().Table1();
    const bool open = t && t->Active();
    const qint64 record = open ? qint64(t->AdsGetRecordNum()) : 0;
    const qint64 count = open ? qint64(t->AdsGetRecordCount(t->Filtered())) : 0;
    PreviousCaseBtn->setEnabled(record > 1);
    NextCaseBtn->setEnabled(record < count);
    const bool bars = model.Pressed == pvBars || model.Pressed == pvHBars;
    // The word percentage and the list of all codes are offered for the two bar views and hidden
    // for pie, donut and cloud.
    isPercent->setVisible(bars);
    isAllCodes->setVisible(bars);
}
