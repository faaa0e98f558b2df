// The concept maps and the proximity page of the co-occurrence window: the scaling runs behind
// the 2D and 3D maps, their drawing, links, wheels, turning and animation, their outputs, and the
// hand-over to the proximity plot.

#include "forms/multivariate/Dendrodfm.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <tuple>
#include <vector>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "forms/core/CheckLists.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/multivariate/Chartopt2.h"
#include "forms/multivariate/HDProximityFrm.h"
#include "forms/multivariate/Knob.h"
#include "forms/multivariate/MapChartView.h"
#include "forms/multivariate/hvFrmAnimation.h"
#include "multivariate/clusterviews/ClusterPalette.h"
#include "multivariate/maps/ConceptMap.h"

using namespace Cooccurrence;

namespace {

QToolButton* toggle(const QString& name, const QString& text, const QString& tip, QWidget* parent) {
    QToolButton* b = CheckLists::tool(name, text, tip, parent);
    b->setCheckable(true);
    return b;
}

// The range of 0 to 100 is the position that drawLinks passes on to ConceptMap::Links; both maps
// start in the middle.
QSlider* strengthBar(const QString& name, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(0, 100);
    s->setValue(50);
    s->setMaximumWidth(140);
    return s;
}

QByteArray svgOf(const MapChart::Model& model, QSize size, const QString& title) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    {
        // The painter has its own block because the SVG is completed when painting ends. Reading
        // the buffer while the painter still lived would give an unfinished document.
        QPainter p(&svg);
        MapChart::Paint(p, model, MapChart::ComputeLayout(model, QSizeF(size)));
    }
    return buffer.data();
}

// The controls both map pages share, under each page's own names.
struct MapTools {
    TKnob* wheel;
    QSpinBox* clusters;
    QToolButton *bubbles, *links;
    QWidget* linkPanel;
    QSlider* strength;
    QCheckBox* thin;
    QToolButton *zoom, *zoomReset, *shuffle, *edit, *copy, *save, *print, *report;
};

// names: wheel, clusters, bubbles, links, strength, thin lines, zoom, zoom reset, new location,
// edit, copy, save, print, report.
MapTools makeMapTools(QWidget* panel, const std::array<const char*, 14>& names) {
    // Names are taken by position, so the two arrays in buildMapPages must keep the order listed
    // above. A swapped pair would still compile and give two widgets each other's object name.
    auto name = [&](int i) { return QString::fromLatin1(names[std::size_t(i)]); };
    MapTools t{};
    t.wheel = new TKnob(panel);
    t.wheel->setObjectName(name(0));
    t.wheel->SetMax(359);
    t.wheel->SetPosition(180);
    t.clusters = new QSpinBox(panel);
    t.clusters->setObjectName(name(1));
    // The number of clusters can be nothing but 1 until the range is widened.
    t.clusters->setRange(1, 1);
    t.bubbles = toggle(name(2), QStringLiteral("Bubbles"), QStringLiteral("Bubble plot"), panel);
    t.links = toggle(name(3), QStringLiteral("Links"), QStringLiteral("Show links"), panel);
    t.linkPanel = new QWidget(panel);
    t.strength = strengthBar(name(4), t.linkPanel);
    t.thin = new QCheckBox(QStringLiteral("Thin lines"), t.linkPanel);
    t.thin->setObjectName(name(5));
    auto* h = new QHBoxLayout(t.linkPanel);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(QStringLiteral("Link Strength:"), t.linkPanel));
    h->addWidget(t.strength);
    h->addWidget(t.thin);
    // Stays hidden until the Links button is switched on; its toggled handler shows and hides the
    // panel.
    t.linkPanel->hide();
    t.zoom = toggle(name(6), QStringLiteral("Zoom"), QStringLiteral("Zoom In"), panel);
    t.zoomReset = CheckLists::tool(name(7), QStringLiteral("Reset"), QStringLiteral("Zoom Reset"), panel);
    t.shuffle =
        CheckLists::tool(name(8), QStringLiteral("New"), QStringLiteral("New random location"), panel);
    t.edit = CheckLists::tool(name(9), QStringLiteral("Edit"), QStringLiteral("Edit chart"), panel);
    t.copy = CheckLists::tool(name(10), QStringLiteral("Copy"), QStringLiteral("Copy to clipboard"), panel);
    t.save = CheckLists::tool(name(11), QStringLiteral("Save"), QStringLiteral("Save to file"), panel);
    t.print = CheckLists::tool(name(12), QStringLiteral("Print "), QStringLiteral("Print "), panel);
    t.report =
        CheckLists::tool(name(13), QStringLiteral("Report"), QStringLiteral("Append chart to report"), panel);
    return t;
}

// A map page: the tool panel in two rows (so that the page fits a laptop screen with the link
// bar shown), then the chart. extra: the page's own buttons after the shared ones.
void layOutMapPage(QWidget* page, QWidget* panel, TMapChartView* chart, const MapTools& t,
                   const std::vector<QWidget*>& extra) {
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* first = new QHBoxLayout;
    first->addWidget(t.wheel);
    first->addWidget(new QLabel(QStringLiteral("No. clusters:"), panel));
    first->addWidget(t.clusters);
    for (QWidget* w : std::initializer_list<QWidget*>{t.bubbles, t.links}) first->addWidget(w);
    for (QWidget* w : extra) first->addWidget(w);
    for (QWidget* w : std::initializer_list<QWidget*>{t.zoom, t.zoomReset, t.shuffle}) first->addWidget(w);
    first->addStretch();
    auto* second = new QHBoxLayout;
    second->addWidget(t.linkPanel);
    second->addStretch();
    for (QWidget* w : std::initializer_list<QWidget*>{t.edit, t.copy, t.save, t.print, t.report})
        second->addWidget(w);
    rows->addLayout(first);
    rows->addLayout(second);
    auto* v = new QVBoxLayout(page);
    v->addWidget(panel);
    v->addWidget(chart, 1);
}

}  // namespace

// Builds both pages from the shared tools, then the timers and callbacks, and the options dialog
// last. Signals of the shared tools are connected separately in connectMapSignals, so the start
// states set here do not reach those handlers.
void TDendrogram::buildMapPages(QWidget* p2, QWidget* p3) {
    // The plane map.
    Panel2D = new QWidget(p2);
    Panel2D->setObjectName(QStringLiteral("Panel2D"));
    Chart1 = new TMapChartView(p2);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    MapChart::Model& m1 = Chart1->model();
    m1.threeD = false;
    m1.pointLook.style = MapChart::Marker::DownTriangle;
    m1.pointLook.size = 6;
    m1.bubbleLook.style = MapChart::Marker::Circle;
    m1.bubbleLook.transparency = 20;
    m1.frame.title = {QStringLiteral("2D Multidimensional Scaling")};
    const MapTools t2 =
        makeMapTools(Panel2D, {"Wheel1", "NbCluster1", "isBubble2D", "LinkBtn", "LinkMin", "IsThinLines",
                               "Zoom2DBtn", "ZoomOut2", "Shuffle2", "SpeedButton2", "CopyChart2",
                               "SaveChart2", "BitBtn3", "SaveToReport2"});
    Wheel1 = t2.wheel;
    NbCluster1 = t2.clusters;
    isBubble2D = t2.bubbles;
    LinkBtn = t2.links;
    LinkPanel2 = t2.linkPanel;
    LinkMin = t2.strength;
    IsThinLines = t2.thin;
    Zoom2DBtn = t2.zoom;
    ZoomOut2 = t2.zoomReset;
    Shuffle2 = t2.shuffle;
    SpeedButton2 = t2.edit;
    CopyChart2 = t2.copy;
    SaveChart2 = t2.save;
    BitBtn3 = t2.print;
    SaveToReport2 = t2.report;
    Boost1 = toggle(QStringLiteral("Boost1"), QStringLiteral("Keep clusters"), QStringLiteral("Keep cluster structure"),
                    Panel2D);
    layOutMapPage(p2, Panel2D, Chart1, t2, {Boost1});

    // The box map.
    Panel3D = new QWidget(p3);
    Panel3D->setObjectName(QStringLiteral("Panel3D"));
    Chart2 = new TMapChartView(p3);
    Chart2->setObjectName(QStringLiteral("Chart2"));
    MapChart::Model& m2 = Chart2->model();
    m2.threeD = true;
    m2.view = Pco::View3D{336, 343, 7, 73, 9};
    m2.pointLook.style = MapChart::Marker::Triangle;
    m2.pointLook.size = 9;
    m2.bubbleLook.style = MapChart::Marker::Circle;
    m2.frame.wallColor = kv::chart::RGBColor(0xC0, 0xC0, 0xC0);
    m2.frame.title = {QStringLiteral("3D Multidimensional Scaling")};
    const MapTools t3 =
        makeMapTools(Panel3D, {"Wheel2", "NbCluster2", "isBubble3D", "Link3Btn", "Link3Min", "isThinLines3",
                               "Zoom3DBtn", "ZoomOut3", "Shuffle3", "SpeedButton1", "CopyChart", "SaveChart3",
                               "BitBtn2", "SaveToReport3"});
    Wheel2 = t3.wheel;
    NbCluster2 = t3.clusters;
    isBubble3D = t3.bubbles;
    Link3Btn = t3.links;
    LinkPanel3 = t3.linkPanel;
    Link3Min = t3.strength;
    isThinLines3 = t3.thin;
    Zoom3DBtn = t3.zoom;
    ZoomOut3 = t3.zoomReset;
    Shuffle3 = t3.shuffle;
    SpeedButton1 = t3.edit;
    CopyChart = t3.copy;
    SaveChart3 = t3.save;
    BitBtn2 = t3.print;
    SaveToReport3 = t3.report;
    RotateBtn =
        toggle(QStringLiteral("RotateBtn"), QStringLiteral("Rotate"), QStringLiteral("Rotate"), Panel3D);
    RotateBtn->setChecked(true);
    // Checking the button above reaches no handler yet, so the chart's own flag has to be set to
    // match it.
    Chart2->rotateMode = true;
    AnimateBtn = toggle(QStringLiteral("AnimateBtn"), QStringLiteral("Animate"),
                        QStringLiteral("Animated rotation"), Panel3D);
    ViewWalls =
        toggle(QStringLiteral("ViewWalls"), QStringLiteral("Walls"), QStringLiteral("Show walls"), Panel3D);
    ViewWalls->setChecked(true);
    BaseLine = toggle(QStringLiteral("BaseLine"), QStringLiteral("Base"), QStringLiteral("Show base lines"),
                      Panel3D);
    FlipAxes = CheckLists::tool(QStringLiteral("FlipAxes"), QStringLiteral("Flip"),
                                QStringLiteral("Flip axes"), Panel3D);
    FlipAxes->hide();
    VideoBtn = toggle(QStringLiteral("VideoBtn"), QStringLiteral("Video"), QStringLiteral("Start/Stop video recording"),
                      Panel3D);
    // Frames come from the animation tick, so recording is offered when AnimateBtnClick has
    // started the animation.
    VideoBtn->setEnabled(false);
    Boost2 = toggle(QStringLiteral("Boost2"), QStringLiteral("Keep clusters"), QStringLiteral("Keep cluster structure"),
                    Panel3D);
    layOutMapPage(p3, Panel3D, Chart2, t3, {RotateBtn, AnimateBtn, VideoBtn, ViewWalls, BaseLine, FlipAxes, Boost2});
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(400);
    connect(Timer2, &QTimer::timeout, this, [this] {
        // The title alternates between the word and nothing at every tick of 400 ms. VideoBtnClick
        // keeps the real title and puts it back.
        setWindowTitle(windowTitle().isEmpty() ? QStringLiteral("RECORDING!") : QString());
    });

    // Links depend on where the points are, so they are laid out with them.
    Chart1->beforeDraw = [this] { drawLinks(Chart1, LinkMin, IsThinLines, LinkBtn); };
    Chart2->beforeDraw = [this] { drawLinks(Chart2, Link3Min, isThinLines3, Link3Btn); };

    // A new bubble scale is stored and the map redrawn from the configuration already computed, so
    // no scaling run is needed.
    TOpChartDlg::Map map2D{Chart1, [this] { return isBubble2D->isChecked(); },
                           [this](double f) {
                               bubble2D_ = f;
                               DisplayMDS();
                           }};
    TOpChartDlg::Map map3D{Chart2, [this] { return isBubble3D->isChecked(); },
                           [this](double f) {
                               bubble3D_ = f;
                               DisplayMDS();
                           }};
    // The dialog applies the stored settings to both charts in its constructor, so the charts and
    // both bubble buttons must exist before this line.
    OpChart = new TOpChartDlg(map2D, map3D, this);
}

void TDendrogram::buildProximityPage(QWidget* p5) {
    ProximityPanel = p5;
    // The proximity page reaches the window through these callbacks. Most of them ask the controls
    // or the results at the moment of the call, so the page sees the current choice of codes or
    // cases, index and occurrence without being told of changes.
    THDProximityDlg::Host host;
    host.folder = KMisc::TempPath;
    host.items = [this] {
        // Codes: the inclusion list; cases: the names at the head of the name-and-merge list.
        if (ClusterWord->isChecked()) return result_.items;
        return readBack_.varLabel.mid(0, readBack_.n);
    };
    host.caseSimilarity = [this] { return ClusterRecords->isChecked(); };
    host.indexName = [this] { return Coefficient->currentText(); };
    host.occurrence = [this] { return OccIndicator->currentIndex(); };
    host.showInfo = [this](const QString& text) { ShowInfo(text); };
    host.retrieve = [this](const QString& item, const QString& target) { SearchPair(item, target); };
    host.reportOffered = [this] { return main_.reportPagesOffered(); };
    host.savePicture = [this](const QImage& image) { main_.SavePicture(image); };
    host.printPicture = [this](const QImage& image) { main_.PrintGraphic(image); };
    host.appendChart = [this](const QString& title, const kv::chart::TChart& chart) {
        main_.AppendChartToReport(title, CCInfo(), chart);
    };
    host.appendGrid = [this](const QString& title, QTableWidget* grid) {
        main_.AppendGridToReport(title, CCInfo(), grid);
    };
    host.printGrid = [this](const QString& title, QTableWidget* grid) { main_.PrintTheGrid(title, grid); };
    host.saveGrid = [this](const QString& title, QTableWidget* grid) {
        main_.SaveTableToDisk(true, title, grid, false, true);
    };
    // The callbacks are moved into the dialog here, so each must be set before this line.
    HDProximity = new THDProximityDlg(std::move(host), p5);
    HDProximity->Attach(p5);
}

void TDendrogram::connectMapSignals() {
    connect(Wheel1, &TKnob::OnChange, this, [this] { DisplayMDS(); });
    connect(Wheel2, &TKnob::OnChange, this, [this] {
        // Turning the wheel redraws nothing until a box map run has been started, and again after
        // a change has cleared map3D_.
        if (map3D_) DisplayMDS();
    });
    connect(Boost1, &QToolButton::clicked, this, [this] { Boost1Click(false); });
    connect(Boost2, &QToolButton::clicked, this, [this] { Boost1Click(true); });
    // Both boxes share one handler, which sets the other box to the same number.
    connect(NbCluster1, &QSpinBox::valueChanged, this, &TDendrogram::NbClusterChange);
    connect(NbCluster2, &QSpinBox::valueChanged, this, &TDendrogram::NbClusterChange);
    auto bubbles = [](TMapChartView* chart, bool on) {
        // Changing between points and bubbles sets a flag of the model and refreshes the chart;
        // the positions are not built again.
        chart->model().bubbles = on;
        chart->refresh();
    };
    connect(isBubble2D, &QToolButton::toggled, this, [=, this](bool on) { bubbles(Chart1, on); });
    connect(isBubble3D, &QToolButton::toggled, this, [=, this](bool on) { bubbles(Chart2, on); });
    connect(LinkBtn, &QToolButton::toggled, this, [this](bool on) {
        LinkPanel2->setVisible(on);
        Chart1->refresh();
    });
    connect(Link3Btn, &QToolButton::toggled, this, [this](bool on) {
        LinkPanel3->setVisible(on);
        Chart2->refresh();
    });
    connect(LinkMin, &QSlider::valueChanged, Chart1, &TMapChartView::refresh);
    connect(IsThinLines, &QCheckBox::toggled, Chart1, &TMapChartView::refresh);
    connect(Link3Min, &QSlider::valueChanged, Chart2, &TMapChartView::refresh);
    connect(isThinLines3, &QCheckBox::toggled, Chart2, &TMapChartView::refresh);
    connect(Zoom2DBtn, &QToolButton::toggled, this, [this](bool on) { Chart1->zoomMode = on; });
    connect(ZoomOut2, &QToolButton::clicked, this, &TDendrogram::RescaleMDS);
    connect(RotateBtn, &QToolButton::toggled, this, [this](bool on) {
        Chart2->rotateMode = on;
        // Zooming is off while turning.
        if (on) Zoom3DBtn->setChecked(false);
    });
    connect(Zoom3DBtn, &QToolButton::toggled, this, [this](bool on) {
        if (on) RotateBtn->setChecked(false);
        Chart2->zoomMode = on;
    });
    connect(ZoomOut3, &QToolButton::clicked, this, [this] {
        // Rotation is switched off first, then the zoom goes back to 73. The chart's zoom mode
        // follows the button, so a pressed Zoom button stays in force.
        RotateBtn->setChecked(false);
        Chart2->model().view.zoom = 73;
        Chart2->zoomMode = Zoom3DBtn->isChecked();
        Chart2->refresh();
    });
    connect(Chart2, &TMapChartView::turned, this, [this](int rotation, int elevation) {
        // The angles the user turned to become the new base. Timer1Timer adds its offsets to
        // these, so a running animation goes on from there and does not jump back to the old
        // position.
        baseRotation_ = rotation;
        baseElevation_ = elevation;
        animation_.start();
    });
    connect(AnimateBtn, &QToolButton::toggled, this, &TDendrogram::AnimateBtnClick);
    connect(VideoBtn, &QToolButton::toggled, this, &TDendrogram::VideoBtnClick);
    connect(Timer1, &QTimer::timeout, this, &TDendrogram::Timer1Timer);
    connect(ViewWalls, &QToolButton::toggled, this, &TDendrogram::ViewWallsClick);
    connect(BaseLine, &QToolButton::toggled, this, [this](bool on) {
        Chart2->model().frame.baseLines = on;
        Chart2->refresh();
    });
    connect(FlipAxes, &QToolButton::clicked, this, &TDendrogram::FlipAxesClick);
    connect(Shuffle2, &QToolButton::clicked, this, [this] {
        // Clearing the flag first marks the map as not computed even if ComputeMDS2 turns the run
        // down; a run that starts sets it again.
        map2D_ = false;
        ComputeMDS2();
    });
    connect(Shuffle3, &QToolButton::clicked, this, [this] {
        map3D_ = false;
        ComputeMDS3();
    });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { OpChart->Edit(QStringLiteral("Chart1")); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { OpChart->Edit(QStringLiteral("Chart2")); });
    for (auto [button, chart, title] : {std::tuple{CopyChart2, Chart1, QStringLiteral("2D Concept map")},
                                        std::tuple{CopyChart, Chart2, QStringLiteral("3D Concept map")}}) {
        auto* menu = new QMenu(button);
        // The menu actions run long after this loop has ended, so they capture their own copies of
        // the chart pointer and the caption.
        TMapChartView* c = chart;
        const QString caption = title;
        menu->addAction(QStringLiteral("Copy as bitmap"), this,
                        [c] { QApplication::clipboard()->setImage(c->picture()); });
        menu->addAction(QStringLiteral("Copy as Metafile"), this, [c, caption] {
            // A scalable copy: SVG stands in for the metafile.
            auto* data = new QMimeData;
            data->setData(QStringLiteral("image/svg+xml"), svgOf(c->model(), c->size(), caption));
            // The bitmap goes along with the SVG, so a program that cannot paste the one can take
            // the other. The clipboard takes ownership of data.
            data->setImageData(c->picture());
            QApplication::clipboard()->setMimeData(data);
        });
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
    }
    connect(SaveChart2, &QToolButton::clicked, this, [this] { main_.SavePicture(Chart1->picture()); });
    connect(SaveChart3, &QToolButton::clicked, this, [this] { main_.SavePicture(Chart2->picture()); });
    auto printOnWhite = [this](TMapChartView* chart) {
        // The preview shows the map on white; its own colour comes back afterwards.
        const MapChart::TColor color = chart->model().frame.color;
        chart->model().frame.color = kv::chart::clWhite;
        const QImage image = chart->picture();
        chart->model().frame.color = color;
        main_.PrintGraphic(image);
    };
    connect(BitBtn3, &QToolButton::clicked, this, [=, this] { printOnWhite(Chart1); });
    connect(BitBtn2, &QToolButton::clicked, this, [=, this] { printOnWhite(Chart2); });
    connect(SaveToReport2, &QToolButton::clicked, this, [this] {
        main_.AppendPictureToReport(QStringLiteral("2D Concept map"), CCInfo(),
                                    QPixmap::fromImage(Chart1->picture()));
    });
    connect(SaveToReport3, &QToolButton::clicked, this, [this] {
        main_.AppendPictureToReport(QStringLiteral("3D Concept map"), CCInfo(),
                                    QPixmap::fromImage(Chart2->picture()));
    });
    connect(SeedHistory, &QComboBox::activated, this, [this](int index) {
        const qint32 seed = ConceptMap::SeedOfLine(SeedHistory->itemText(index));
        // A line without a usable seed gives 0 and leaves the field alone. Choosing a seed fills
        // the field but starts no run.
        if (seed != 0) RandomSeed->setValue(seed);
    });
}

// Runs the scaling for the plane or the box map, draws the result and reports how well it fits.
// Failures are shown in a message and returned as false. Neither ComputeMDS2 nor ComputeMDS3 looks
// at the result, so both restore the controls after a failed run as well.
bool TDendrogram::runMDS(int dimensions) {
    TMDS& engine = dimensions == 2 ? mds2_ : mds3_;
    const int n = readBack_.n;
    // With the keep-clusters option on, the cluster of each item influences these distances, so
    // colors_ and numClusters_ must be current before a run. The same matrix serves again below
    // for the final correlation.
    Ordixdyn::T2dMatrix d = ConceptMap::MapDistances(readBack_.distance, n, colors_, numClusters_, boostOption_);
    double tolerance = 1;
    // The control holds a number of decimal places: 0 leaves a tolerance of 1, and 4 gives 0.0001.
    for (int i = 0; i < ToleranceValue->value(); ++i) tolerance /= 10;
    engine.Scale = 1;
    engine.ClassicalStart = Classic->isChecked();
    // A classical start ignores the seed field. The history line further down records UsedSeed,
    // the seed the engine reports, and not the one requested here.
    engine.Seed = Classic->isChecked() ? 0 : RandomSeed->value();
    // Called while ComputeMDS is still working, so the map may be drawn from a configuration that
    // is not final.
    engine.OnProgress = [this, dimensions](int iteration) {
        if (dimensions == 2)
            ShowProgressMDS2(iteration);
        else
            ShowProgressMDS3(iteration);
    };
    engine.OnEigenProgress = [this](const QString& text) { ShowInfo(text); };
    // Counts the stages for the error message: 1 is the scaling, 2 the drawing, 3 the correlation
    // and the report of the fit.
    int step = 1;
    const QString head = dimensions == 2 ? QStringLiteral("2D MDS cannot be computed. Error #")
                                         : QStringLiteral("3D MDS cannot be computed.  Error #");
    try {
        engine.ComputeMDS(d, dimensions, tolerance, MaxIterations->value());
        step = 2;
        DisplayMDS();
        step = 3;
        const double r = engine.FinalCorrel(d);
        const QString text = ConceptMap::StressText(engine.Stress, r);
        ShowInfo(text);
        (dimensions == 2 ? info2D_ : info3D_) = text;
        AddSeedHistory(ConceptMap::SeedLine(dimensions, engine.Stress, engine.UsedSeed));
        return true;
    } catch (const std::exception&) {
        KMisc::hvShowMessage(head + QString::number(step) + QStringLiteral(" line:") +
                             QString::number(debugLine_));
        return false;
    }
}

// Needs the similarities and the loaded matrices, and refuses to start while another run is under
// way. The panels and tabs are disabled for the duration, so the user cannot change the inputs
// halfway. Each thing changed before the run is put back after it, apart from the Rotate button,
// which stays up.
void TDendrogram::ComputeMDS2() {
    if (!similarityReady_ || !matricesLoaded_ || computing_) return;
    // A stop asked for during an earlier run must not carry over into this one.
    KMisc::StopRequested = false;
    computing_ = true;
    for (QWidget* w : std::initializer_list<QWidget*>{Panel2D, Panel3D, OvcNotebook1->tabBar()})
        w->setEnabled(false);
    realTime_ = Animation->isChecked();
    RotateBtn->setChecked(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    map2D_ = true;
    // Measured from 0, the time since the last redraw is enormous, so the interval cannot hold
    // back the first picture of the run.
    lastRedraw_ = 0;
    runMDS(2);
    for (QWidget* w : std::initializer_list<QWidget*>{Panel2D, Panel3D, OvcNotebook1->tabBar()})
        w->setEnabled(true);
    Chart1->model().bubbles = isBubble2D->isChecked();
    Chart1->refresh();
    QApplication::restoreOverrideCursor();
    computing_ = false;
}

void TDendrogram::ComputeMDS3() {
    if (!similarityReady_ || !matricesLoaded_ || computing_) return;
    // The box map's wheel and colours follow the plane map's run.
    if (!map2D_) ComputeMDS2();
    KMisc::StopRequested = false;
    computing_ = true;
    for (QWidget* w : std::initializer_list<QWidget*>{Panel2D, Panel3D, OvcNotebook1->tabBar()})
        w->setEnabled(false);
    realTime_ = Animation->isChecked();
    RotateBtn->setChecked(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    map3D_ = true;
    lastRedraw_ = 0;
    runMDS(3);
    for (QWidget* w : std::initializer_list<QWidget*>{Panel2D, Panel3D, OvcNotebook1->tabBar()})
        w->setEnabled(true);
    // This can only switch the bubbles on. Switching them off is left to the button's toggled
    // handler.
    if (isBubble3D->isChecked() && isBubble3D->isVisible()) Chart2->model().bubbles = true;
    Chart2->refresh();
    QApplication::restoreOverrideCursor();
    computing_ = false;
}

void TDendrogram::ShowProgressMDS2(int iteration) {
    // The text appears at every tenth iteration, 0, 10, 20 and so on, while the drawing follows
    // the clock and the Animation setting through RedrawDue.
    if (iteration % 10 == 0)
        ShowInfo(ConceptMap::ProgressText(mds2_.Stress, ToleranceValue->value(), iteration));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!ConceptMap::RedrawDue(realTime_, now - lastRedraw_)) return;
    DisplayMDS();
    // Draws immediately. An ordinary update waits for the event loop, which does not get its turn
    // while the scaling is calculating.
    Chart1->repaint();
    // The clock is read again after the drawing, so the time a slow drawing takes is not counted
    // towards the next interval.
    lastRedraw_ = QDateTime::currentMSecsSinceEpoch();
}

void TDendrogram::ShowProgressMDS3(int iteration) {
    if (iteration % 10 == 0)
        ShowInfo(ConceptMap::ProgressText(mds3_.Stress, ToleranceValue->value(), iteration));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!ConceptMap::RedrawDue(realTime_, now - lastRedraw_)) return;
    DisplayMDS();
    Chart2->repaint();
    // As in the plane map, the interval starts when the drawing is finished.
    lastRedraw_ = QDateTime::currentMSecsSinceEpoch();
}

// Rebuilds the points of both maps from the last configurations, the current colours, the wheels
// and the bubble scales. It computes no scaling, so it is the cheap way to show a changed setting.
// A call that arrives while one is running, or before the charts exist, does nothing.
void TDendrogram::DisplayMDS() {
    if (displaying_ || !Chart1) return;
    displaying_ = true;
    ConceptMap::Items items;
    const int n = readBack_.n;
    items.labels = readBack_.varLabel.mid(0, n);
    for (int i = 0; i < n; ++i) {
        // Cases carry their record numbers, which say nothing about size: their bubbles are equal.
        const int f = ClusterWord->isChecked() && std::size_t(i) < result_.itemCounts.size()
                          ? result_.itemCounts[std::size_t(i)]
                          : 1;
        items.frequency.push_back(f);
        // The colour list is read from index 1, so item 0 takes colors_[1]. An item beyond the end
        // of the list falls into cluster 1.
        items.cluster.push_back(std::size_t(i + 1) < colors_.size() ? colors_[std::size_t(i + 1)] : 1);
    }
    items.color = [](int cluster) { return ClusterPalette::ClusterColor(cluster); };
    if (mds2_.Configuration && mds2_.Configuration->NumCols() >= 2) {
        const ConceptMap::Plane plane =
            ConceptMap::Build2D(*mds2_.Configuration, items, Wheel1->Position(), bubble2D_);
        Chart1->model().points = plane.points;
        // If all points lie in the centre the largest radius is 0, and an empty range is set
        // instead of one without extent.
        Chart1->model().range = plane.maxRadius > 0 ? MapChart::RadiusRange(plane.maxRadius) : QRectF();
    } else {
        // Without a configuration of at least two columns the old points are removed, so the map
        // does not show items that no longer match.
        Chart1->model().points.clear();
    }
    if (mds3_.Configuration && mds3_.Configuration->NumCols() >= 3) {
        Chart2->model().points =
            ConceptMap::Build3D(*mds3_.Configuration, items, Wheel2->Position(), bubble3D_);
        // The box is fitted after the points are in the model, because it is calculated from them.
        Chart2->model().box = MapChart::FitBox(Chart2->model().points);
    } else {
        Chart2->model().points.clear();
    }
    Chart1->refresh();
    Chart2->refresh();
    displaying_ = false;
}

// Sets the visible range from the point farthest from the origin, with rows and columns counted
// from 1. Points at (3, 4) and (1, 1) give a radius of 5. With no configuration, or with all
// points at the origin, the range stays as it is.
void TDendrogram::RescaleMDS() {
    double r = 0;
    if (mds2_.Configuration && mds2_.Configuration->NumCols() >= 2)
        for (int p = 1; p <= mds2_.Configuration->NumRows(); ++p)
            r = std::max(r, std::hypot(mds2_.Configuration->GetVal(p, 1), mds2_.Configuration->GetVal(p, 2)));
    if (r > 0) Chart1->model().range = MapChart::RadiusRange(r);
    Chart1->refresh();
}

// Has to follow any change of numClusters_ and come before a run or a redraw, since runMDS and
// DisplayMDS both read colors_.
void TDendrogram::SetMDSColor() {
    colors_ = ClusterColors(result_, numClusters_);
}

void TDendrogram::NbClusterChange(int value) {
    // Ignores the signals that arrive while the window is still being built.
    if (!created_ || value < 1) return;
    numClusters_ = value;
    {
        // Without the blockers, setting the second box would call this method again.
        const QSignalBlocker a(NbCluster1), b(NbCluster2);
        NbCluster1->setValue(value);
        NbCluster2->setValue(value);
    }
    SetMDSColor();
    // Kept together, the clusters change the distances themselves: the plane map is scaled anew.
    if (boostOption_ && matricesLoaded_) {
        // Both maps are out of date, but the plane map alone is computed here. The cleared map3D_
        // also keeps Wheel2 from redrawing until the box map has been run again.
        map2D_ = map3D_ = false;
        ComputeMDS2();
    }
    // With the option off, the distances do not depend on the clusters, so new colours on the same
    // positions are enough.
    DisplayMDS();
}

// One option serves both maps, so both buttons are set to it whichever was pressed. The argument
// tells which page asked and therefore which map is computed now.
void TDendrogram::Boost1Click(bool boxMap) {
    boostOption_ = !boostOption_;
    for (QToolButton* b : {Boost1, Boost2}) {
        const QSignalBlocker block(b);
        b->setChecked(boostOption_);
    }
    // With map2D_ cleared, ComputeMDS3 runs the plane map first, so a press on the box page renews
    // both maps. From the plane page the box map is left marked as not computed.
    map2D_ = map3D_ = false;
    SetMDSColor();
    if (boxMap)
        ComputeMDS3();
    else
        ComputeMDS2();
    DisplayMDS();
}

void TDendrogram::drawLinks(TMapChartView* chart, const QSlider* position, const QCheckBox* thin,
                            const QToolButton* shown) {
    MapChart::Model& m = chart->model();
    // Cleared before the checks below, so that switching links off, or losing the points, also
    // removes the links drawn before.
    m.links.clear();
    if (!shown || !shown->isChecked() || m.points.empty()) return;
    // The files are read at the first drawing that needs links, and not again while workRead_
    // holds. If reading fails the map is drawn without links and the next drawing tries again.
    if (!workRead_) workRead_ = Proximity::ReadWorkData(KMisc::TempPath, work_);
    if (!workRead_) return;
    std::vector<int> index;
    index.reserve(m.points.size());
    for (const MapChart::Point& p : m.points)
        index.push_back(int(work_.items.indexOf(p.label.trimmed())) + 1);
    // Turns each label into its position in the work data counted from 1. The search returns -1
    // for an unknown label, so that becomes 0, which the comparison below treats as not found.
    auto similarity = [&](int i, int j, double& s) {
        const KMisc::TCrossArrayItem* pair = work_.pair(index[std::size_t(i)], index[std::size_t(j)]);
        if (!pair || index[std::size_t(i)] < 1 || index[std::size_t(j)] < 1) return false;
        s = pair->similarity;
        return true;
    };
    m.links = ConceptMap::Links(int(m.points.size()), similarity, simMin_, simMax_, position->value(),
                                thin->isChecked());
}

void TDendrogram::AddSeedHistory(const QString& line) {
    QStringList history;
    for (int i = 0; i < SeedHistory->count(); ++i) history << SeedHistory->itemText(i);
    // The rules for adding a line lie in ConceptMap, which edits the copied list. If it reports no
    // change, the box is left as it was.
    if (!ConceptMap::AddSeedHistory(history, line, RandomLocation->isChecked())) return;
    const QSignalBlocker block(SeedHistory);
    SeedHistory->clear();
    SeedHistory->addItems(history);
    // Filling an empty box selects its first line; -1 takes that selection away, so no seed
    // appears chosen.
    SeedHistory->setCurrentIndex(-1);
}

void TDendrogram::AnimateBtnClick(bool down) {
    if (down) {
        // The present angles become the base for the offsets. Stopping restores nothing, so the
        // box stays as it was last turned.
        baseRotation_ = Chart2->model().view.rotation;
        baseElevation_ = Chart2->model().view.elevation;
        animation_.start();
        Timer1->start();
    } else {
        Timer1->stop();
    }
    VideoBtn->setEnabled(down);
}

void TDendrogram::VideoBtnClick(bool down) {
    if (down) {
        if (!video_) video_ = std::make_unique<TFrmAnimation>(main_, this);
        video_->beginVideo();
        // Kept before Timer2 starts overwriting the title.
        oldCaption_ = windowTitle();
        Timer2->start();
        return;
    }
    if (!video_) return;
    Timer2->stop();
    setWindowTitle(oldCaption_);
    // The dialog goes once its showing ends; a new recording makes a new one.
    const std::unique_ptr<TFrmAnimation> video = std::move(video_);
    video->endVideo();
}

void TDendrogram::Timer1Timer() {
    // The animation pauses while the user drags the box or looks at another page; the timer itself
    // keeps going.
    if (Chart2->dragging() || OvcNotebook1->currentIndex() != Map3DPage) return;
    try {
        animation_.tick([] { return QRandomGenerator::global()->bounded(2) == 1; });
        // The offsets are added to the base and not to the angle of the last tick, so nothing
        // builds up twice: a base of 40 with offsets of 5 and then 6 gives 45 and 46.
        Chart2->model().view.rotation = baseRotation_ + animation_.rotationOffset();
        Chart2->model().view.elevation = baseElevation_ + animation_.elevationOffset();
        Chart2->refresh();
        // The frame is taken after the new angles are set. While no recording runs, video_ is
        // empty and no picture is made.
        if (video_) video_->addFrame(Chart2->picture());
    } catch (const std::exception&) {
        // A tick that fails is skipped.
    }
}

// Hiding the walls keeps the chart colour and paints the chart white; showing them puts that
// colour back. The button starts pressed, so the first toggle hides the walls and fills
// savedChartColor_ before it is read here. Points are clipped when the walls are shown and not
// otherwise.
void TDendrogram::ViewWallsClick(bool down) {
    MapChart::Frame& f = Chart2->model().frame;
    f.wallsVisible = down;
    f.clipPoints = down;
    if (down) {
        f.color = savedChartColor_;
        f.wallsClear = false;
    } else {
        savedChartColor_ = f.color;
        f.color = kv::chart::clWhite;
        f.wallsClear = true;
    }
    Chart2->refresh();
}

void TDendrogram::FlipAxesClick() {
    if (!mds3_.Configuration) return;
    // The configuration itself is altered, using the wheel's present position, so the flip lasts
    // through later redraws until a new scaling replaces it. The wheel is moved afterwards,
    // because the flip needs the old position.
    ConceptMap::FlipAxes(*mds3_.Configuration, Wheel2->Position());
    Wheel2->SetPosition(181);
    DisplayMDS();
}

void TDendrogram::ToggleFullScreen() {
    fullScreen_ = !fullScreen_;
    const bool show = !fullScreen_;
    // The tab bar goes with the panels, leaving the current page to fill the screen; the same list
    // brings everything back.
    for (QWidget* w : std::initializer_list<QWidget*>{Panel2D, Panel3D, StatusPanel, HDProximity->ToolPanel,
                                                      OvcNotebook1->tabBar()})
        w->setVisible(show);
    if (fullScreen_)
        showFullScreen();
    else
        showNormal();
}

void TDendrogram::SearchPair(const QString& item, const QString& target) {
    // Works when codes are clustered; for cases the request is dropped.
    if (!ClusterWord->isChecked()) return;
    QStringList items, pairs;
    // The two names are passed as one list with a semicolon at both ends, so items A and B become
    // ;A;B; before the pairs are collected and listed.
    PairsOfCluster(u';' + item + u';' + target + u';', items, pairs);
    listHits(items, pairs, ProximityPage);
}
