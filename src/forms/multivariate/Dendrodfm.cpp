/*
 * Runs the window for code co-occurrence and case similarity: it gathers options, computes a
 * similarity matrix and shows it as a dendrogram, maps, a link diagram, a proximity view and
 * tables. OvcNotebook1Change drives the work: moving off the options page calls compute() while
 * similarityReady_ is false, then the chosen page draws from result_, readBack_ and the work files
 * in KMisc::TempPath. A changed option goes through clearResults(), which drops the ready flags,
 * so the next page visit computes again. The views share numClusters_, colors_ and
 * highLightedCluster_, so a cluster picked in the dendrogram also feeds the hit list and the link
 * diagram.
 */
#include "forms/multivariate/Dendrodfm.h"

#include "multivariate/clusterviews/ClusterPalette.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/fastdb.h"
#include "document/DocumentEditing.h"
#include "forms/codebook/CodeSelectionFrm.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/CheckLists.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/charts/BubblePlotDFM.h"
#include "forms/charts/DiagramFrm2.h"
#include "forms/charts/Opgraph.h"
#include "forms/multivariate/ClusterPaletteFrm.h"
#include "forms/multivariate/SilhouetteFrm.h"
#include "forms/multivariate/hvCircularDendrogram.h"
#include "forms/multivariate/CoocHitFrm.h"
#include "forms/multivariate/HDProximityFrm.h"
#include "forms/multivariate/NetworkFrm.h"
#include "forms/multivariate/hvFrmAnimation.h"
#include "forms/multivariate/SelectMatrixFrm.h"
#include "multivariate/cooccurrence/KMiscDendrogram.h"
#include "multivariate/cooccurrence/NetworkExport.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/IniFiles.h"
#include "platform/runtime/NumberFormat.h"
#include "retrieval/coding/SavedQueries.h"

using namespace Cooccurrence;

namespace {

// SaveQueryBtnClick and LoadQueryBtnClick hand over this same letter, so both sides have to change
// together; queries stored under another letter would no longer be asked for.
const QChar kDendrodfmQueryType = u'O';
// The section in the settings file that readSettings and writeSettings share. Renaming it would
// make every stored value fall back to its default.
const QString kDendrogramSection = QStringLiteral("Dendrogram");

// Editing is switched off because the cell texts are read back as data later on: the heat map, the
// custom matrix, the hit list and the network export parse what stands in the grid.
QTableWidget* grid(const QString& name, QWidget* parent) {
    auto* g = new QTableWidget(parent);
    g->setObjectName(name);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression. The names matter at run time too: ClusterRecordsClick finds two labels by them.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Fills a grid from rows whose first row and column are the headers.
void fillGrid(QTableWidget* g, const QVector<QStringList>& rows, bool rowHeaders) {
    g->clear();
    // The header row is not a data row. Four rows of four texts with row headers give a 3 x 3
    // grid; an empty table gives -1 here, which the clamp below turns into 0, so passing no rows
    // empties the grid.
    const int nRows = int(rows.size()) - 1;
    const int nCols = rows.isEmpty() ? 0 : int(rows[0].size()) - (rowHeaders ? 1 : 0);
    g->setRowCount(std::max(nRows, 0));
    g->setColumnCount(std::max(nCols, 0));
    if (rows.isEmpty()) return;
    g->setHorizontalHeaderLabels(rowHeaders ? rows[0].mid(1) : rows[0]);
    QStringList vertical;
    // Table row r lands in grid row r - 1, and with row headers the texts shift one column as
    // well. A row that is too short yields empty cells, since value() returns an empty string past
    // the end.
    for (int r = 1; r <= nRows; ++r) {
        const QStringList& row = rows[r];
        if (rowHeaders) vertical << row.value(0);
        for (int c = 0; c < nCols; ++c) {
            auto* item = new QTableWidgetItem(row.value(c + (rowHeaders ? 1 : 0)));
            item->setTextAlignment(Qt::AlignCenter);
            g->setItem(r - 1, c, item);
        }
    }
    if (rowHeaders) g->setVerticalHeaderLabels(vertical);
    g->resizeColumnsToContents();
    // Each column gets 6 pixels of air, but no more than 600 in all, so that one long text cannot
    // push the other columns out of view.
    for (int c = 0; c < nCols; ++c) g->setColumnWidth(c, std::min(g->columnWidth(c) + 6, 600));
}

// The custom matrix's column items stand turned by 90 degrees, so that long names keep the
// columns narrow; the header is as high as the longest name.
class TurnedHeader : public QHeaderView {
public:
    explicit TurnedHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    // Width and height change places because the text is turned: the section is as wide as one
    // line of text plus 8 pixels, and as high as the text is long plus 8. paintSection relies on
    // this height to fit the whole name.
    QSize sectionSizeFromContents(int logicalIndex) const override {
        const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
        const QFontMetrics fm(font());
        return {fm.height() + 8, fm.horizontalAdvance(text) + 4 + 4};
    }
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid()) return;
        // The translation and rotation below would carry over into the next section, so the
        // painter's state is saved here and restored at the end.
        painter->save();
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
        // Read from the bottom up, ending 4 pixels under the top.
        painter->translate(rect.left(), rect.bottom());
        // After this turn x runs up the section and y runs to the right, which is why the text box
        // takes the section's height as its width. In a section 100 pixels high the box is 96 long
        // and starts 2 pixels above the bottom.
        painter->rotate(-90);
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->drawText(QRect(2, 0, rect.height() - 4, rect.width()), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }
};

// Row labels stand right-aligned next to the cells, column labels at the bottom of the header.
void alignHeaders(QTableWidget* g) {
    g->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignBottom);
}

}  // namespace

// Builds the pages first, then restores the settings, and connects the signals only after that, so
// restored values do not set off the change handlers. What those handlers would have derived is
// therefore called by hand, as with ToleranceValueChange. created_ turns true near the end because
// many handlers return while it is false.
TDendrogram::TDendrogram(TMain& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("Dendrogram"));
    setWindowTitle(QStringLiteral("Coding Co-occurrences"));
    setSizeGripEnabled(true);
    resize(900, 640);
    OvcNotebook1 = named(new QTabWidget(this), "OvcNotebook1");
    const char* titles[] = {"Options", "Dendrogram", "2D Map", "3D Map", "Link Analysis", "Proximity",
                            "Tables & Statistics"};
    QWidget* pages[7];
    for (int i = 0; i < 7; ++i) {
        pages[i] = new QWidget(OvcNotebook1);
        // A tab's "&" marks its access key: the one of "Tables & Statistics" is shown doubled.
        OvcNotebook1->addTab(pages[i], QString::fromLatin1(titles[i]).replace(u'&', QStringLiteral("&&")));
    }

    buildOptionsPage(pages[OptionsPage]);

    buildDendrogramPage(pages[DendrogramPage]);

    buildTablesPage(pages[TablePage]);

    buildMapPages(pages[Map2DPage], pages[Map3DPage]);

    buildProximityPage(pages[ProximityPage]);

    StatusPanel = named(new QLabel(this), "StatusPanel");
    Gauge2 = named(new QProgressBar(this), "Gauge2");
    Gauge2->setRange(0, 100);
    Gauge2->hide();
    auto* status = new QHBoxLayout;
    status->addWidget(StatusPanel, 1);
    status->addWidget(Gauge2);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(OvcNotebook1, 1);
    outer->addLayout(status);

    readSettings();
    ToleranceValueChange();

    connectSignals();
    connectMapSignals();
    created_ = true;
    Notebook3Change(Notebook3->currentIndex());
}

// Creates the option widgets with p0 as parent and then lays them out; adding them to a group
// box's layout gives them that box as their new parent. The values set here are the defaults that
// hold when there is no settings file.
void TDendrogram::buildOptionsPage(QWidget* p0) {
    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), p0);
    CodeList1 = CheckLists::checkList(QStringLiteral("CodeList1"), p0);
    SpeedButton4 = CheckLists::tool(QStringLiteral("SpeedButton4"), QStringLiteral("..."), QStringLiteral("Code selection"), p0);
    ShowFreq2btn = CheckLists::tool(QStringLiteral("ShowFreq2btn"), QStringLiteral("Freq"),
                                    QStringLiteral("Select codes on frequency/case occurrence"), p0);
    ClusterWord = named(new QRadioButton(QStringLiteral("Code co-occurrences"), p0), "ClusterWord");
    ClusterRecords = named(new QRadioButton(QStringLiteral("Case similarity"), p0), "ClusterRecords");
    // The four radio buttons of this page start out as children of the same widget, where Qt would
    // make them exclude one another. Two button groups keep the pairs apart, so checking
    // RandomLocation further down does not uncheck ClusterWord.
    auto* kindGroup = new QButtonGroup(this);
    kindGroup->addButton(ClusterWord);
    kindGroup->addButton(ClusterRecords);
    ClusterWord->setChecked(true);
    // Both buttons stay out of sight and serve as the stored choice between codes and cases.
    // OpenAs, setOptions and readSettings set them, and the rest of the window asks
    // ClusterWord->isChecked().
    ClusterWord->hide();
    ClusterRecords->hide();
    OccIndicator = named(new QComboBox(p0), "OccIndicator");
    OccIndicator->addItems({QStringLiteral("within case"), QStringLiteral("within document"),
                            QStringLiteral("in window of n paragraphs"), QStringLiteral("if segment overlap"),
                            QStringLiteral("if same segment")});
    OccIndicator->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    WindowLabel = named(new QLabel(QStringLiteral("Nb of paragraphs:"), p0), "WindowLabel");
    WindowWord = named(new QSpinBox(p0), "WindowWord");
    WindowWord->setRange(1, 50);
    WindowWord->setValue(5);
    Coefficient = named(new QComboBox(p0), "Coefficient");
    Coefficient->addItems(CoefficientTexts());
    Coefficient->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    DataLabel = named(new QLabel(QStringLiteral("Data:"), p0), "DataLabel");
    DList = named(new QComboBox(p0), "DList");
    DList->addItems(DataTypeTexts(false));
    DList->setCurrentIndex(CodeFrequencies);
    Animation = named(new QCheckBox(QStringLiteral("Real time animation"), p0), "Animation");
    ToleranceValue = named(new QSpinBox(p0), "ToleranceValue");
    ToleranceValue->setRange(2, 9);
    ToleranceValue->setValue(6);
    ToleranceV = named(new QLineEdit(p0), "ToleranceV");
    ToleranceV->setReadOnly(true);
    MaxIterations = named(new QSpinBox(p0), "MaxIterations");
    MaxIterations->setRange(0, 10000);
    MaxIterations->setSingleStep(50);
    MaxIterations->setValue(500);
    Classic = named(new QRadioButton(QStringLiteral("Classical scaling"), p0), "Classic");
    RandomLocation = named(new QRadioButton(QStringLiteral("Randomized location"), p0), "RandomLocation");
    auto* startGroup = new QButtonGroup(this);
    startGroup->addButton(Classic);
    startGroup->addButton(RandomLocation);
    RandomLocation->setChecked(true);
    RandomSeed = named(new QSpinBox(p0), "RandomSeed");
    // The seeds shown in the history are the generator's whole 32-bit state, negative ones too;
    // 0 asks for a new seed.
    RandomSeed->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    SeedHistory = named(new QComboBox(p0), "SeedHistory");
    SaveQueryBtn = CheckLists::tool(QStringLiteral("SaveQueryBtn"), QStringLiteral("Save"), QStringLiteral("Save query"), p0);
    LoadQueryBtn = CheckLists::tool(QStringLiteral("LoadQueryBtn"), QStringLiteral("Load"),
                                    QStringLiteral("Load a previously saved query"), p0);
    {
        auto* g = new QGridLayout(p0);
        g->addWidget(new QLabel(QStringLiteral("Search in:"), p0), 0, 0);
        g->addWidget(MemoList, 1, 0);
        auto* codesHead = new QHBoxLayout;
        codesHead->addWidget(new QLabel(QStringLiteral("Codes:"), p0));
        codesHead->addStretch(1);
        codesHead->addWidget(SpeedButton4);
        codesHead->addWidget(ShowFreq2btn);
        g->addLayout(codesHead, 0, 1);
        g->addWidget(CodeList1, 1, 1);
        auto* analysis = new QGroupBox(QStringLiteral("Clustering"), p0);
        auto* a = new QGridLayout(analysis);
        a->addWidget(ClusterWord, 0, 0);
        a->addWidget(ClusterRecords, 0, 1);
        a->addWidget(named(new QLabel(QStringLiteral("Occurrence:"), analysis), "OccLabel"), 1, 0);
        a->addWidget(OccIndicator, 1, 1);
        a->addWidget(WindowLabel, 2, 0);
        a->addWidget(WindowWord, 2, 1);
        a->addWidget(named(new QLabel(QStringLiteral("Index:"), analysis), "IndexLabel"), 3, 0);
        a->addWidget(Coefficient, 3, 1);
        a->addWidget(DataLabel, 4, 0);
        a->addWidget(DList, 4, 1);
        auto* scaling = new QGroupBox(QStringLiteral("Multidimensional scaling"), p0);
        auto* s = new QGridLayout(scaling);
        s->addWidget(Animation, 0, 0, 1, 2);
        s->addWidget(new QLabel(QStringLiteral("Tolerance:"), scaling), 1, 0);
        s->addWidget(ToleranceValue, 1, 1);
        s->addWidget(ToleranceV, 1, 2);
        s->addWidget(new QLabel(QStringLiteral("Maximum Iterations:"), scaling), 2, 0);
        s->addWidget(MaxIterations, 2, 1);
        s->addWidget(new QLabel(QStringLiteral("Initial configuration:"), scaling), 3, 0);
        s->addWidget(Classic, 3, 1);
        s->addWidget(RandomLocation, 4, 1);
        s->addWidget(named(new QLabel(QStringLiteral("Seed:"), scaling), "SeedLabel"), 5, 0);
        s->addWidget(RandomSeed, 5, 1);
        s->addWidget(SeedHistory, 5, 2);
        auto* right = new QVBoxLayout;
        right->addWidget(analysis);
        right->addWidget(scaling);
        right->addStretch();
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(LoadQueryBtn);
        buttons->addWidget(SaveQueryBtn);
        right->addLayout(buttons);
        g->addLayout(right, 1, 2);
    }
}

// Lays the vertical dendrogram and the circular one in the same column; WtreeClick shows one and
// hides the other. The mouse and resize events of both arrive through eventFilter, so the filters
// have to be installed here.
void TDendrogram::buildDendrogramPage(QWidget* p1) {
    Leaves = named(new QComboBox(p1), "Leaves");
    Leaves->addItems({QStringLiteral("Agglomeration Order"), QStringLiteral("Similarity Index")});
    FontSize = named(new QSpinBox(p1), "FontSize");
    FontSize->setRange(4, 36);
    NbCluster3 = named(new QSpinBox(p1), "NbCluster3");
    // The range stays at 1 until there are results; PaintDendrogram then opens it up to the number
    // of clustered items.
    NbCluster3->setRange(1, 1);
    DendroBar = CheckLists::tool(QStringLiteral("DendroBar"), QStringLiteral("Bars"),
                                 QStringLiteral("Show frequency bars"), p1);
    DendroBar->setCheckable(true);
    SearchBtn2 = CheckLists::tool(QStringLiteral("SearchBtn2"), QStringLiteral("View hits"),
                                  QStringLiteral("View hits for selected cells"), p1);
    SearchBtn2->setEnabled(false);
    PrintDendo = CheckLists::tool(QStringLiteral("PrintDendo"), QStringLiteral("Print"), QStringLiteral("Print"), p1);
    SpeedButton3 = CheckLists::tool(QStringLiteral("SpeedButton3"), QStringLiteral("Save"), QStringLiteral("Save"), p1);
    CopyDendro = CheckLists::tool(QStringLiteral("CopyDendro"), QStringLiteral("Copy"),
                                  QStringLiteral("Copy to clipboard"), p1);
    {
        // The picture is a bitmap, so both entries put the bitmap on the clipboard.
        auto* menu = new QMenu(CopyDendro);
        menu->addAction(QStringLiteral("Copy as bitmap"), this, &TDendrogram::CopyDendroClick);
        menu->addAction(QStringLiteral("Copy as Metafile"), this, &TDendrogram::CopyDendroClick);
        CopyDendro->setMenu(menu);
        CopyDendro->setPopupMode(QToolButton::InstantPopup);
    }
    SaveToReport1 = CheckLists::tool(QStringLiteral("SaveToReport1"), QStringLiteral("Report"),
                                     QStringLiteral("Append to report"), p1);
    PaletteBtn = CheckLists::tool(QStringLiteral("PaletteBtn"), QStringLiteral("Colors"),
                                       QStringLiteral("Choose a color palette"), p1);
    NetworkBtn = CheckLists::tool(QStringLiteral("NetworkBtn"), QStringLiteral("Gephi"),
                                  QStringLiteral("Network analysis"), p1);
    {
        auto* menu = new QMenu(NetworkBtn);
        const QStringList programs{"Gephi", "UCINet", "Payek", "NetDraw", "NetMiner"};
        // The programs are numbered from 1 in menu order, so k + 1 is passed: "Gephi" is 1 and
        // "NetMiner" is 5. SetNetworkProgram holds the same list for its captions, and the two
        // must keep the same order.
        for (int k = 0; k < programs.size(); ++k)
            menu->addAction(programs[k], this, [this, k] { SetNetworkProgram(k + 1); });
        NetworkBtn->setMenu(menu);
        NetworkBtn->setPopupMode(QToolButton::MenuButtonPopup);
    }
    GZoomIn = CheckLists::tool(QStringLiteral("GZoomIn"), QStringLiteral("+"), QStringLiteral("Zoom in"), p1);
    GZoomOut = CheckLists::tool(QStringLiteral("GZoomOut"), QStringLiteral("-"), QStringLiteral("Zoom out"), p1);
    Wtree = named(new QLabel(p1), "Wtree");
    Wtree->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Wtree->installEventFilter(this);
    TreeScroll = named(new QScrollArea(p1), "TreeScroll");
    TreeScroll->setWidget(Wtree);
    TreeScroll->setWidgetResizable(false);
    TreeScroll->setBackgroundRole(QPalette::Base);
    // The viewport is watched, not the scroll area, because the dendrogram is drawn to the
    // viewport's width, which also changes when a scroll bar comes or goes.
    TreeScroll->viewport()->installEventFilter(this);
    VerticalDendrogram = CheckLists::tool(QStringLiteral("VerticalDendrogram"), QStringLiteral("Vertical"),
                                          QStringLiteral("Vertical dendrogram"), p1);
    CircularBtn = CheckLists::tool(QStringLiteral("CircularBtn"), QStringLiteral("Circular"),
                                   QStringLiteral("Circular dendrogram"), p1);
    // Auto-exclusive buttons with the same parent switch each other off, so exactly one of the two
    // shapes is chosen. Only CircularBtn's toggle is connected, which is enough because it fires
    // for either change.
    for (QToolButton* b : {VerticalDendrogram, CircularBtn}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
    }
    VerticalDendrogram->setChecked(true);
    CircularOptions = CheckLists::tool(QStringLiteral("CircularOptions"), QStringLiteral("Options"),
                                       QStringLiteral("Circular dendrogram options"), p1);
    CircularOptions->hide();
    ElGraphicButton1 = CheckLists::tool(QStringLiteral("ElGraphicButton1"), QStringLiteral("Silhouette"),
                                        QStringLiteral("Display cluster silhouette"), p1);
    CircularImage = named(new QLabel(p1), "CircularImage");
    CircularImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With the Ignored policy the label's pixmap has no say in the layout. The circle is drawn to
    // fit the label, so a label that followed its pixmap would tie its size to the last drawing.
    CircularImage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    CircularImage->setMinimumSize(200, 200);
    CircularImage->setStyleSheet(QStringLiteral("background: white"));
    CircularImage->installEventFilter(this);
    CircularImage->hide();
    {
        auto* bar = new QHBoxLayout;
        bar->addWidget(VerticalDendrogram);
        bar->addWidget(CircularBtn);
        bar->addWidget(CircularOptions);
        bar->addWidget(Leaves);
        bar->addWidget(new QLabel(QStringLiteral("Font:"), p1));
        bar->addWidget(FontSize);
        bar->addWidget(GZoomIn);
        bar->addWidget(GZoomOut);
        bar->addWidget(new QLabel(QStringLiteral("No. clusters:"), p1));
        bar->addWidget(NbCluster3);
        bar->addWidget(DendroBar);
        bar->addWidget(PaletteBtn);
        bar->addWidget(ElGraphicButton1);
        bar->addWidget(NetworkBtn);
        bar->addStretch();
        bar->addWidget(SearchBtn2);
        bar->addWidget(CopyDendro);
        bar->addWidget(SpeedButton3);
        bar->addWidget(PrintDendo);
        bar->addWidget(SaveToReport1);
        auto* v = new QVBoxLayout(p1);
        v->addLayout(bar);
        v->addWidget(TreeScroll, 1);
        v->addWidget(CircularImage, 1);
    }
}

// Puts the four tables into an inner notebook. The custom matrix has a page of its own with a tool
// bar, because its selection, statistic and chart commands do not apply to the other tables.
void TDendrogram::buildTablesPage(QWidget* p6) {
    Notebook3 = named(new QTabWidget(p6), "Notebook3");
    CoGrid = grid(QStringLiteral("CoGrid"), Notebook3);
    SGrid = grid(QStringLiteral("SGrid"), Notebook3);
    NCGrid = grid(QStringLiteral("NCGrid"), Notebook3);
    NCGrid->verticalHeader()->hide();
    Notebook3->addTab(CoGrid, QStringLiteral("Co-occurrences"));
    Notebook3->addTab(SGrid, QStringLiteral("Similarity"));
    Notebook3->addTab(NCGrid, QStringLiteral("Agglomeration"));
    auto* customPage = new QWidget(Notebook3);
    CGrid = grid(QStringLiteral("CGrid"), customPage);
    // Replacing the header deletes the one before it together with its settings, so this has to
    // come before the alignment and the movable sections are set.
    CGrid->setHorizontalHeader(new TurnedHeader(CGrid));
    for (QTableWidget* g : {CoGrid, SGrid, CGrid}) alignHeaders(g);
    CGrid->horizontalHeader()->setSectionsMovable(true);
    CGrid->verticalHeader()->setSectionsMovable(true);
    StatList = named(new QComboBox(customPage), "StatList");
    StatList->addItems(StatisticTexts());
    DisplayLabel = named(new QLabel(QStringLiteral("Display:"), customPage), "DisplayLabel");
    ChooseBtn = named(new QToolButton(customPage), "ChooseBtn");
    ChooseBtn->setText(QStringLiteral("Select"));
    BubbleBtn = CheckLists::tool(QStringLiteral("BubbleBtn"), QStringLiteral("Bubbles"), QStringLiteral("Bubble plot"),
                                 customPage);
    ChartBtn = CheckLists::tool(QStringLiteral("ChartBtn"), QStringLiteral("Chart"),
                                QStringLiteral("Chart selected cells..."), customPage);
    {
        auto* bar = new QHBoxLayout;
        bar->addWidget(ChooseBtn);
        bar->addWidget(ChartBtn);
        bar->addWidget(BubbleBtn);
        bar->addWidget(DisplayLabel);
        bar->addWidget(StatList);
        bar->addStretch();
        auto* v = new QVBoxLayout(customPage);
        v->setContentsMargins(0, 0, 0, 0);
        v->addLayout(bar);
        v->addWidget(CGrid, 1);
    }
    Notebook3->addTab(customPage, QStringLiteral("Custom Matrix"));
    FullMatrix = named(new QCheckBox(QStringLiteral("Full Matrices"), p6), "FullMatrix");
    isHeatmap = named(new QCheckBox(QStringLiteral("Heatmap"), p6), "isHeatmap");
    HeatmapLevel = named(new QSlider(Qt::Horizontal, p6), "HeatmapLevel");
    HeatmapLevel->setRange(0, 99);
    HeatmapLevel->setToolTip(QStringLiteral("Change contrast"));
    HeatmapLevel->setMaximumWidth(160);
    SearchBtn = CheckLists::tool(QStringLiteral("SearchBtn"), QStringLiteral("View hits"),
                                 QStringLiteral("View hits for selected cells"), p6);
    SearchBtn->setEnabled(false);
    SaveNetworkBtn = CheckLists::tool(QStringLiteral("SaveNetworkBtn"), QStringLiteral("Network"),
                                      QStringLiteral("Save network data file"), p6);
    SaveStatBtn = CheckLists::tool(QStringLiteral("SaveStatBtn"), QStringLiteral("Save"),
                                   QStringLiteral("Save table to disk"), p6);
    BitBtn5 = CheckLists::tool(QStringLiteral("BitBtn5"), QStringLiteral("Print"), QStringLiteral("Print table"), p6);
    SaveToReport4 = CheckLists::tool(QStringLiteral("SaveToReport4"), QStringLiteral("Report"),
                                     QStringLiteral("Append table to report"), p6);
    AllStatisticsBtn = CheckLists::tool(QStringLiteral("AllStatisticsBtn"), QStringLiteral("All statistics..."),
                                        QStringLiteral("Save the agglomeration schedule"), p6);
    CopyBtn = CheckLists::tool(QStringLiteral("CopyBtn"), QStringLiteral("Copy"), QStringLiteral("Copy to clipboard"), p6);
    {
        auto* bar = new QHBoxLayout;
        bar->addWidget(FullMatrix);
        bar->addWidget(isHeatmap);
        bar->addWidget(HeatmapLevel);
        bar->addWidget(SearchBtn);
        bar->addStretch();
        bar->addWidget(SaveNetworkBtn);
        bar->addWidget(SaveStatBtn);
        bar->addWidget(BitBtn5);
        bar->addWidget(SaveToReport4);
        bar->addWidget(CopyBtn);
        bar->addWidget(AllStatisticsBtn);
        auto* v = new QVBoxLayout(p6);
        v->addLayout(bar);
        v->addWidget(Notebook3, 1);
    }
}

// Runs once, after readSettings. Handlers for options that change the matrix end in
// clearResults(), while those that only change a picture redraw it from the results at hand.
void TDendrogram::connectSignals() {
    connect(OvcNotebook1, &QTabWidget::currentChanged, this, &TDendrogram::OvcNotebook1Change);
    connect(MemoList, &QListWidget::itemChanged, this, &TDendrogram::ResetAll);
    connect(CodeList1, &QListWidget::itemChanged, this, &TDendrogram::ResetAll);
    connect(WindowWord, &QSpinBox::valueChanged, this, &TDendrogram::ResetAll);
    connect(OccIndicator, &QComboBox::currentIndexChanged, this, &TDendrogram::OccIndicatorChange);
    connect(Coefficient, &QComboBox::currentIndexChanged, this, &TDendrogram::CoefficientChange);
    connect(DList, &QComboBox::currentIndexChanged, this, &TDendrogram::DListChange);
    connect(ClusterWord, &QRadioButton::toggled, this, [this](bool on) {
        if (on) ClusterRecordsClick();
    });
    connect(ClusterRecords, &QRadioButton::toggled, this, [this](bool on) {
        if (on) ClusterRecordsClick();
    });
    // These three settings concern the scaling alone, so only the map flags are dropped. The
    // similarity matrix stays valid, and the next visit to a map page computes just that map.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{Classic, RandomLocation, Animation})
        connect(b, &QAbstractButton::toggled, this, [this] {
            map2D_ = map3D_ = false;
            SetOptions();
        });
    connect(ToleranceValue, &QSpinBox::valueChanged, this, &TDendrogram::ToleranceValueChange);
    connect(Notebook3, &QTabWidget::currentChanged, this, &TDendrogram::Notebook3Change);
    connect(FullMatrix, &QCheckBox::toggled, this, &TDendrogram::MatrixTypeChange);
    connect(AllStatisticsBtn, &QToolButton::clicked, this, &TDendrogram::Allstatistics1Click);
    connect(CopyBtn, &QToolButton::clicked, this, &TDendrogram::Copytoclipboard1Click);
    connect(SaveQueryBtn, &QToolButton::clicked, this, &TDendrogram::SaveQueryBtnClick);
    connect(SpeedButton4, &QToolButton::clicked, this, &TDendrogram::SpeedButton4Click);
    connect(ShowFreq2btn, &QToolButton::clicked, this, &TDendrogram::ShowFreq2btnClick);
    connect(LoadQueryBtn, &QToolButton::clicked, this, &TDendrogram::LoadQueryBtnClick);
    {
        const QSignalBlocker a(Leaves), b(FontSize), c(DendroBar);
        // A stored leaf order outside the list falls back to the first entry instead of leaving
        // the box without a choice, since DisplayTree builds the picture's title from the box's
        // text.
        Leaves->setCurrentIndex(leaves_ >= 0 && leaves_ < Leaves->count() ? leaves_ : 0);
        FontSize->setValue(fontSize_);
        DendroBar->setChecked(barchart_);
    }
    {
        const QSignalBlocker block(isHeatmap);
        isHeatmap->setChecked(heatmap_);
    }
    connect(isHeatmap, &QCheckBox::toggled, this, &TDendrogram::isHeatmapClick);
    connect(HeatmapLevel, &QSlider::valueChanged, this, &TDendrogram::HeatmapLevelChange);
    connect(SearchBtn, &QToolButton::clicked, this, [this] { SearchBtn2Click(SearchBtn); });
    connect(SearchBtn2, &QToolButton::clicked, this, [this] { SearchBtn2Click(SearchBtn2); });
    connect(CoGrid, &QTableWidget::itemSelectionChanged, this, &TDendrogram::CoGridSelectionChanged);
    connect(ChooseBtn, &QToolButton::clicked, this, &TDendrogram::ChooseBtnClick);
    connect(BubbleBtn, &QToolButton::clicked, this, &TDendrogram::BubbleBtnClick);
    connect(ChartBtn, &QToolButton::clicked, this, &TDendrogram::ChartBtnClick);
    makeCustomPopup();
    // A new statistic refills the custom matrix from the tables on screen; nothing is computed
    // anew. Before the tables have been filled there is nothing to read, hence the check of
    // tablesFlag_.
    connect(StatList, &QComboBox::currentIndexChanged, this, [this] {
        if (created_ && tablesFlag_) FillTheMatrix();
    });
    connect(SaveNetworkBtn, &QToolButton::clicked, this, &TDendrogram::SaveNetworkBtnClick);
    connect(SaveStatBtn, &QToolButton::clicked, this, &TDendrogram::SaveStatBtnClick);
    connect(BitBtn5, &QToolButton::clicked, this, &TDendrogram::BitBtn5Click);
    connect(SaveToReport4, &QToolButton::clicked, this, &TDendrogram::SaveToReport4Click);
    connect(Leaves, &QComboBox::currentIndexChanged, this, &TDendrogram::LeavesChange);
    connect(FontSize, &QSpinBox::valueChanged, this, &TDendrogram::FontSizeChange);
    // The argument true says that the box is the source: its value becomes numClusters_. Without
    // it PaintDendrogram would write the old number back into the box.
    connect(NbCluster3, &QSpinBox::valueChanged, this, [this] { PaintDendrogram(true); });
    connect(DendroBar, &QToolButton::toggled, this, &TDendrogram::DendroBarClick);
    connect(PrintDendo, &QToolButton::clicked, this, &TDendrogram::PrintDendoClick);
    connect(SpeedButton3, &QToolButton::clicked, this, &TDendrogram::SpeedButton3Click);
    connect(SaveToReport1, &QToolButton::clicked, this, &TDendrogram::SaveDendroToReportClick);
    connect(PaletteBtn, &QToolButton::clicked, this, &TDendrogram::PaletteBtnClick);
    connect(CircularBtn, &QToolButton::toggled, this, &TDendrogram::WtreeClick);
    connect(CircularOptions, &QToolButton::clicked, this, &TDendrogram::CircularOptionsClick);
    connect(ElGraphicButton1, &QToolButton::clicked, this, &TDendrogram::ElGraphicButton1Click);
    connect(NetworkBtn, &QToolButton::clicked, this, &TDendrogram::NetworkBtnClick);
    // The font size box stays within its range, so the zoom stops at its ends.
    connect(GZoomIn, &QToolButton::clicked, this, [this] { FontSize->setValue(FontSize->value() + 1); });
    connect(GZoomOut, &QToolButton::clicked, this, [this] { FontSize->setValue(FontSize->value() - 1); });
}

// The timers stop first so that no animation step runs on a window being taken down. The settings
// are written here because the child widgets still exist: Qt deletes them after this body has run.
TDendrogram::~TDendrogram() {
    if (Timer1) Timer1->stop();
    if (Timer2) Timer2->stop();
    // A recording still running is dropped with the window.
    video_.reset();
    // eventFilter and several handlers test created_, so events raised while the children are
    // being deleted no longer lead to a redraw.
    created_ = false;
    writeSettings();
}

// Without a settings file the defaults from the build methods stand. The combo boxes, spin boxes
// and check boxes take their values directly, while leaves_, fontSize_, barchart_ and heatmap_ are
// kept in members and reach their widgets in connectSignals.
void TDendrogram::readSettings() {
    if (KMisc::Inifilename.isEmpty()) return;
    kv::rt::TIniFile ini(KMisc::Inifilename);
    (ini.ReadBool(kDendrogramSection, QStringLiteral("CODES"), true) ? ClusterWord : ClusterRecords)->setChecked(true);
    // An index that the box does not have becomes -1, that is, no choice. With five entries a
    // stored 7 gives -1 and a stored 4 selects the last one.
    auto index = [&](QComboBox* box, const char* key, int def) {
        const int i = ini.ReadInteger(kDendrogramSection, QString::fromLatin1(key), def);
        box->setCurrentIndex(i >= 0 && i < box->count() ? i : -1);
    };
    index(OccIndicator, "Occurrence", 0);
    index(Coefficient, "Coefficient", 0);
    index(DList, "Data type", 1);
    WindowWord->setValue(ini.ReadInteger(kDendrogramSection, QStringLiteral("NbPar"), 5));
    Animation->setChecked(ini.ReadBool(kDendrogramSection, QStringLiteral("Animation"), false));
    MaxIterations->setValue(ini.ReadInteger(kDendrogramSection, QStringLiteral("Iterations"), 500));
    ToleranceValue->setValue(ini.ReadInteger(kDendrogramSection, QStringLiteral("Tolerance"), 6));
    leaves_ = ini.ReadInteger(kDendrogramSection, QStringLiteral("Leaves"), 0);
    fontSize_ = ini.ReadInteger(kDendrogramSection, QStringLiteral("Font Size"), 9);
    barchart_ = ini.ReadBool(kDendrogramSection, QStringLiteral("Barchart"), true);
    FullMatrix->setChecked(ini.ReadBool(kDendrogramSection, QStringLiteral("Full matrix"), false));
    heatmap_ = ini.ReadBool(kDendrogramSection, QStringLiteral("Heatmap"), true);
    (ini.ReadBool(kDendrogramSection, QStringLiteral("Classical scaling"), true) ? Classic : RandomLocation)->setChecked(true);
    boostOption_ = ini.ReadBool(QStringLiteral("MDS2"), QStringLiteral("Boost Cluster"), false);
    for (QToolButton* b : {Boost1, Boost2})
        if (b) b->setChecked(boostOption_);
    // CoefficientChange is not connected yet at this point, so the kind that belongs to the
    // restored coefficient is worked out here.
    kind_ = KindOfCoefficient(Coefficient->currentIndex());
}

// Errors are caught and shown here because the destructor calls this method, and an exception that
// leaves a destructor ends the program.
void TDendrogram::writeSettings() {
    if (KMisc::Inifilename.isEmpty()) return;
    try {
        kv::rt::TIniFile ini(KMisc::Inifilename);
        ini.WriteBool(kDendrogramSection, QStringLiteral("CODES"), ClusterWord->isChecked());
        ini.WriteInteger(kDendrogramSection, QStringLiteral("Occurrence"), OccIndicator->currentIndex());
        ini.WriteInteger(kDendrogramSection, QStringLiteral("Coefficient"), Coefficient->currentIndex());
        ini.WriteInteger(kDendrogramSection, QStringLiteral("Data type"), DList->currentIndex());
        ini.WriteInteger(kDendrogramSection, QStringLiteral("NbPar"), WindowWord->value());
        ini.WriteBool(kDendrogramSection, QStringLiteral("Animation"), Animation->isChecked());
        ini.WriteInteger(kDendrogramSection, QStringLiteral("Iterations"), MaxIterations->value());
        ini.WriteInteger(kDendrogramSection, QStringLiteral("Tolerance"), ToleranceValue->value());
        ini.WriteInteger(kDendrogramSection, QStringLiteral("Leaves"), leaves_);
        ini.WriteInteger(kDendrogramSection, QStringLiteral("Font Size"), fontSize_);
        ini.WriteBool(kDendrogramSection, QStringLiteral("Barchart"), barchart_);
        ini.WriteBool(kDendrogramSection, QStringLiteral("Full matrix"), FullMatrix->isChecked());
        ini.WriteBool(kDendrogramSection, QStringLiteral("Heatmap"), heatmap_);
        ini.WriteBool(kDendrogramSection, QStringLiteral("Classical scaling"), Classic->isChecked());
        ini.WriteBool(QStringLiteral("MDS2"), QStringLiteral("Boost Cluster"), boostOption_);
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromUtf8(e.what()));
    }
}

// Prepares the window for one of its two kinds. The menu text becomes the title once its dots and
// access key mark are removed, so "&Case Similarity..." would read "Case Similarity".
// ClusterRecordsClick is called directly because the toggled signal stays silent when the button
// was already checked.
void TDendrogram::OpenAs(const QString& menuCaption, bool codes) {
    QString caption = menuCaption;
    caption.remove(QStringLiteral("...")).remove(u'&');
    setWindowTitle(caption);
    (codes ? ClusterWord : ClusterRecords)->setChecked(true);
    ClusterRecordsClick();
    // The bar setting stays as the user last chose it; only the button shows the opening's state.
    const QSignalBlocker block(DendroBar);
    DendroBar->setVisible(codes);
    DendroBar->setChecked(codes);
}

void TDendrogram::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// While compute() runs, Escape only raises the stop flag, which the progress callback hands on.
// Passing the key on would let QDialog close the window in the middle of the computation.
void TDendrogram::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && computing_) {
        KMisc::StopRequested = true;
        return;
    }
    const int page = OvcNotebook1->currentIndex();
    // This comparison relies on the pages from the dendrogram to the proximity page having
    // consecutive numbers. A page inserted between them would take part in full screen too.
    if (event->key() == Qt::Key_F11 && page >= DendrogramPage && page <= ProximityPage) {
        ToggleFullScreen();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Fills the lists the first time the window is shown. firstActivation_ stays true while they are
// filled, so item changes that reach ResetAll are ignored; it turns false only when the lists and
// their checks are in place. Later calls return at once.
void TDendrogram::FormActivate() {
    if (!firstActivation_) return;
    QStringList docs;
    if (TAdsTable* t = ActiveCaseTable())
        for (int i = 0; i < t->FieldCount(); ++i) {
            const QString name = t->Fields()[i]->FieldName();
            const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
            if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image) docs << name;
        }
    CheckLists::fillCheckList(MemoList, docs);
    const QString shown = main_.casesPane().shownVariable();
    // The variable shown in the cases pane is checked at first. If none is shown, the first of the
    // list takes its place, and with an empty list value(0) gives an empty name instead of
    // failing.
    CheckLists::checkItems(MemoList, {shown.isEmpty() ? docs.value(0) : shown});
    QStringList codes;
    for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items()) {
        // Codes in one of these three states are offered; items in any other state are left out of
        // the list and so of the analysis.
        const int state = item->State();
        if (state == codebook::kCodeNormal || state == codebook::kCodeHidden || state == codebook::kCategoryVirtual)
            codes << item->Name();
    }
    CheckLists::fillCheckList(CodeList1, codes);
    CheckLists::checkItems(CodeList1, codes);
    OccIndicatorChange();
    firstActivation_ = false;
    SaveToReport1->setVisible(main_.reportPagesOffered());
    SaveToReport4->setVisible(main_.reportPagesOffered());
    SetOptions();
    OvcNotebook1->setCurrentIndex(OptionsPage);
}

// Edits the checks of CodeList1 in a tree dialog. The list is written and the results dropped only
// when the dialog is accepted, so cancelling keeps a finished computation.
void TDendrogram::SpeedButton4Click() {
    TSelectTreeForm form(main_.coding().codebook().Tree(), this);
    form.codesByFrequency = [this](const QStringList& variables) {
        return main_.codeSelectionDlg().GetCodeList(variables);
    };
    form.LoadItemsWithStat(CodeList1, MemoList);
    if (form.exec() != QDialog::Accepted) return;
    form.SaveItems(CodeList1);
    ResetAll();
}

void TDendrogram::ShowFreq2btnClick() {
    if (main_.codeSelectionDlg().SelectCodes(MemoList, CodeList1)) ResetAll();
}

// The wording for images applies when the chosen variables hold nothing but images. A mix of both
// kinds uses the wording for text.
Labels TDendrogram::labels() const {
    return Labels{imageSelected_ && !textSelected_};
}

// Turns the widgets into one value object. The computation, the hit search, the log text and the
// saved queries all go through it, so a new option has to be added here and in setOptions to take
// effect everywhere.
Options TDendrogram::options() const {
    Options o;
    o.docVars = CheckLists::checkedItems(MemoList);
    o.codes = CheckLists::checkedItems(CodeList1);
    o.codeCooccurrence = ClusterWord->isChecked();
    o.occurrence = OccIndicator->currentIndex();
    o.window = WindowWord->value();
    o.coefficient = Coefficient->currentIndex();
    o.dataType = DList->currentIndex();
    o.animation = Animation->isChecked();
    o.tolerance = ToleranceValue->value();
    o.iterations = MaxIterations->value();
    o.classical = Classic->isChecked();
    o.seed = RandomSeed->value();
    return o;
}

// The reverse of options(), used for saved queries and log entries. The kind is set before the
// indexes because ClusterRecordsClick decides which boxes are shown. The change handlers may
// already drop results along the way, but clearResults is still called, since equal values raise
// no signal.
void TDendrogram::setOptions(const Options& o) {
    CheckLists::checkItems(MemoList, o.docVars);
    CheckLists::checkItems(CodeList1, o.codes);
    (o.codeCooccurrence ? ClusterWord : ClusterRecords)->setChecked(true);
    ClusterRecordsClick();
    OccIndicator->setCurrentIndex(o.occurrence >= 0 && o.occurrence < OccIndicator->count() ? o.occurrence : -1);
    WindowWord->setValue(o.window);
    Coefficient->setCurrentIndex(o.coefficient >= 0 && o.coefficient < Coefficient->count() ? o.coefficient : -1);
    DList->setCurrentIndex(o.dataType >= 0 && o.dataType < DList->count() ? o.dataType : -1);
    Animation->setChecked(o.animation);
    ToleranceValue->setValue(o.tolerance);
    MaxIterations->setValue(o.iterations);
    (o.classical ? Classic : RandomLocation)->setChecked(true);
    // Negative seeds from a stored query become 0, which asks for a new seed.
    RandomSeed->setValue(std::max(o.seed, 0));
    clearResults();
    SetOptions();
}

QString TDendrogram::CCInfo() const {
    return Cooccurrence::CCInfo(options(), labels());
}

// Brings the flags and captions in line with the checked variables. It computes nothing and drops
// no results, so it can be called after any change; textSelected_ and imageSelected_ are rebuilt
// from nothing each time.
void TDendrogram::SetOptions() {
    textSelected_ = imageSelected_ = false;
    TAdsTable* t = ActiveCaseTable();
    for (const QString& var : CheckLists::checkedItems(MemoList)) {
        if (t && fastdb::IsImageVar(*t, var))
            imageSelected_ = true;
        else
            textSelected_ = true;
    }
    // Only three entries differ between text and images. When both kinds are checked the captions
    // keep their last wording, and with nothing checked they take the wording for text.
    if (!(textSelected_ && imageSelected_)) {
        const bool images = imageSelected_;
        const QSignalBlocker a(OccIndicator), b(DList);
        WindowLabel->setText(images ? QStringLiteral("Nb of pixels:") : QStringLiteral("Nb of paragraphs:"));
        OccIndicator->setItemText(InWindow, OccurrenceTexts(images).value(InWindow));
        DList->setItemText(NumberOfWords, DataTypeTexts(images).value(NumberOfWords));
        DList->setItemText(PercentOfWords, DataTypeTexts(images).value(PercentOfWords));
    }
    // The history box shows no choice after an option change. It and the seed box are of use only
    // with a random start, so classical scaling disables both.
    SeedHistory->setCurrentIndex(-1);
    const bool random = RandomLocation->isChecked();
    RandomSeed->setEnabled(random);
    SeedHistory->setEnabled(random);
}

// 0 hides the bar, so compute() passes at least 1 while it is running and 0 when it is done.
// Values above 100 are cut to the end of the bar.
void TDendrogram::SetGauge2(int percent) {
    Gauge2->setVisible(percent > 0);
    if (percent > 0) Gauge2->setValue(std::min(percent, 100));
}

void TDendrogram::ShowInfo(const QString& text) {
    StatusPanel->setText(text);
}

// Marks the results as out of date without freeing them: result_ and the work files stay, but the
// flags keep the views from using them. similarityReady_ stands for the matrix, matricesLoaded_
// for its copy read from disk, tablesFlag_ for the filled grids, and the map flags for the two
// scalings.
void TDendrogram::clearResults() {
    similarityReady_ = matricesLoaded_ = map2D_ = map3D_ = false;
    tablesFlag_ = false;
    // A highlight names items of the results it was made on.
    highLightedCluster_.clear();
    if (SearchBtn2) SearchBtn2->setEnabled(false);
}

// The common answer to a changed option. It does nothing before the first activation, when the
// lists are still being filled and there are no results to drop.
void TDendrogram::ResetAll() {
    if (firstActivation_) return;
    clearResults();
    SetOptions();
}

// Refreshes the flags first, because the check for a mix of text and images needs them. Counting
// by window or by words has no common unit for paragraphs and pixels, so such a choice brings up a
// message.
void TDendrogram::OccIndicatorChange() {
    SetOptions();
    if (textSelected_ && imageSelected_) {
        const bool windowMode = ClusterWord->isChecked() && OccIndicator->currentIndex() == InWindow;
        const bool wordData = ClusterRecords->isChecked() &&
                              (DList->currentIndex() == NumberOfWords || DList->currentIndex() == PercentOfWords);
        if (windowMode || wordData) {
            KMisc::hvShowMessage(
                QStringLiteral("This option is not available for analysis involving both text and graphic files!"));
            // This raises the index signal and so runs the method once more. The inner call no
            // longer finds the window mode and shows no second message, and the outer one reads
            // the index afresh below.
            if (windowMode) OccIndicator->setCurrentIndex(WithinCase);
        }
    }
    const bool window = OccIndicator->currentIndex() == InWindow && ClusterWord->isChecked();
    WindowWord->setVisible(window);
    WindowLabel->setVisible(window);
    clearResults();
}

void TDendrogram::CoefficientChange() {
    kind_ = KindOfCoefficient(Coefficient->currentIndex());
    clearResults();
}

// The check for mixed variables waits until the window is set up and its lists are filled, as
// before that a message could appear for a choice the user has not made. The results are dropped
// either way.
void TDendrogram::DListChange() {
    if (created_ && !firstActivation_) OccIndicatorChange();
    clearResults();
}

// Switches the page between its two kinds: codes use the occurrence, window and index boxes, cases
// use the data box. The co-occurrence table exists for codes only, so its tab is hidden for cases.
void TDendrogram::ClusterRecordsClick() {
    const bool codes = ClusterWord->isChecked();
    // The two labels have no member of their own and are found by the object names they got in
    // buildOptionsPage. Changing a name there would leave the label visible for both kinds.
    for (QWidget* w : findChildren<QWidget*>()) {
        const QString n = w->objectName();
        if (n == QLatin1String("OccLabel") || n == QLatin1String("IndexLabel")) w->setVisible(codes);
    }
    OccIndicator->setVisible(codes);
    Coefficient->setVisible(codes);
    const bool window = codes && OccIndicator->currentIndex() == InWindow;
    WindowWord->setVisible(window);
    WindowLabel->setVisible(window);
    DataLabel->setVisible(!codes);
    DList->setVisible(!codes);
    Notebook3->setTabVisible(CoTab, codes);
    if (codes) Notebook3->setCurrentIndex(CoTab);
    clearResults();
}

// The spin box holds the negative power of ten, and the line next to it shows the resulting value.
// A setting of 6 divides 1 by 10 six times and prints "0.000001000", whose trailing zeros are then
// removed to leave "0.000001". The box's range of 2 to 9 fits the nine decimals, so a digit other
// than zero remains and ends the removal.
void TDendrogram::ToleranceValueChange() {
    double v = 1;
    for (int i = 0; i < ToleranceValue->value(); ++i) v /= 10;
    QString text = kv::rt::FloatToStrF(v, kv::rt::ffFixed, 15, 9, kv::rt::SystemFormatSettings());
    while (text.endsWith(u'0')) text.chop(1);
    ToleranceV->setText(text);
    // The tolerance decides when the scaling stops, so both maps are out of date while the matrix
    // they start from is not.
    map2D_ = map3D_ = false;
}

// Runs the whole similarity pass and returns whether its results can be used. Changes in the cases
// pane are saved first and the record is read again afterwards. computing_ covers the time
// between, when events may still come in, and keeps page changes from starting a second pass. The
// flag, the cursor and the gauges are reset after the catch block, so an error restores them too.
bool TDendrogram::compute() {
    main_.casesPane().SaveModifications();
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> source = NewTableRetrievalSource(main_);
    if (!source) return false;
    if (main_.casesPane().keepLog) main_.casesPane().keepLog(QStringLiteral("ACC"), CCInfo(), QString(), 6);
    const Options o = options();
    PassOptions p;
    p.virtualGroups = main_.coding().codebook().VirtualMergeList;
    p.folder = KMisc::TempPath;
    p.numClusters = numClusters_;
    // Both gauges are fed from here. The return value turns false once a stop has been requested,
    // which tells the pass to give up.
    p.progress = [this](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Computing similarity matrix"), percent, true);
        SetGauge2(std::max(percent, 1));
        return !KMisc::StopRequested;
    };
    p.status = [this](const QString& text) { ShowInfo(text); };
    KMisc::StopRequested = false;
    computing_ = true;
    ++computations_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    debugLine_ = 0;
    try {
        // The two kinds have separate passes with the same result type, so what follows does not
        // need to tell them apart.
        result_ = o.codeCooccurrence ? OutputSimilarityMatrix(o, *source, p) : OutputSimilarityMatrix2(o, *source, p);
        if (!result_.message.isEmpty()) KMisc::hvShowMessage(result_.message);
        debugLine_ = 50;
        // A stopped pass counts as not ready even if it brought back a result, so half-finished
        // numbers do not reach the views.
        similarityReady_ = result_.ready && !KMisc::StopRequested;
        if (similarityReady_) {
            // The pass may settle on a number of clusters of its own. A result of 0 keeps the
            // number in use.
            if (result_.numClusters > 0) numClusters_ = result_.numClusters;
            // The shading range of the tables, widened to tenths.
            simMin_ = result_.range.Min > 0 ? std::trunc(result_.range.Min * 10) / 10 : result_.range.Min;
            simMax_ = result_.range.Max < 0.95 ? std::trunc(result_.range.Max * 10) / 10 + 0.1 : result_.range.Max;
            // Maps the range onto 100 steps: 0.3 to 0.9 gives a factor of about 167. When both
            // ends are equal the fixed 100 avoids a division by zero.
            shadeFactor_ = simMax_ > simMin_ ? 100 / (simMax_ - simMin_) : 100;
            debugLine_ = 55;
            matricesLoaded_ = ReadMatrix(KMisc::TempPath, readBack_);
            // The colours are counted from 1 like the items, so the first item's colour stands at
            // index 1. They depend on the number of clusters and have to be made again whenever it
            // changes.
            colors_ = ClusterColors(result_, numClusters_);
            // New results: the seed history and the maps start again.
            SeedHistory->clear();
            workRead_ = false;
            mds2_.Clear();
            mds3_.Clear();
            {
                // The signals are blocked so that setting ranges and values does not run the
                // boxes' handlers while the results are still being put in place. The maximum is
                // at least 1, since an empty matrix would otherwise turn the range around.
                const QSignalBlocker a(NbCluster1), b(NbCluster2);
                const int n = std::max(readBack_.n, 1);
                NbCluster1->setRange(1, n);
                NbCluster2->setRange(1, n);
                NbCluster1->setValue(std::max(numClusters_, 1));
                NbCluster2->setValue(std::max(numClusters_, 1));
            }
            debugLine_ = 59;
        }
    } catch (const std::exception& e) {
        similarityReady_ = false;
        KMisc::hvShowMessage(QStringLiteral("MDS 2D Iteration Error #2 - ") + QString::number(debugLine_) +
                             QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    KMisc::SetGaugeDlg(QString(), 0, false);
    SetGauge2(0);
    ShowInfo(QString());
    computing_ = false;
    main_.casesPane().ReadRecord();
    return similarityReady_;
}

// Each step depends on the one before: check the codes, make sure there is a matrix, then let the
// page draw itself. When a step fails, the window returns to the options page; that raises this
// handler again, which then leaves at the second line.
void TDendrogram::OvcNotebook1Change(int page) {
    // During compute() the user can still reach the tabs, and a page drawn at that moment would
    // read half-written results.
    if (!created_ || computing_) return;
    if (page == OptionsPage) return;
    // Similarity compares pairs, so a single code gives nothing to compute. The check covers codes
    // only; for cases it is left to the pass to report a problem through its message.
    if (ClusterWord->isChecked() && CheckLists::checkedItems(CodeList1).size() < 2) {
        KMisc::hvShowMessage(QStringLiteral("Cannot compute similarity on less than two codes!"));
        OvcNotebook1->setCurrentIndex(OptionsPage);
        return;
    }
    if (!similarityReady_) {
        compute();
        if (!similarityReady_) {
            OvcNotebook1->setCurrentIndex(OptionsPage);
            return;
        }
    }
    if (page == DendrogramPage) PaintDendrogram();
    if (page == Map2DPage || page == Map3DPage) {
        // The number of clusters may have been changed on the dendrogram page since the last
        // visit. The boxes follow it with their signals blocked, and SetMDSColor then brings the
        // colours along.
        const QSignalBlocker a(NbCluster1), b(NbCluster2);
        NbCluster1->setValue(std::max(numClusters_, 1));
        NbCluster2->setValue(std::max(numClusters_, 1));
        SetMDSColor();
    }
    // A map that is still valid is only displayed again. It is computed on the first visit and
    // after a change has cleared its flag.
    if (page == Map2DPage) {
        if (!map2D_) ComputeMDS2();
        else DisplayMDS();
    }
    if (page == Map3DPage) {
        if (!map3D_) ComputeMDS3();
        else DisplayMDS();
    }
    if (page == ProximityPage) {
        // The proximity view is attached to its panel when it is not showing yet, and activated on
        // each visit so that it can pick up new results.
        if (!HDProximity->isVisible()) HDProximity->Attach(ProximityPanel);
        HDProximity->Activate();
    }
    if (page == LinkPage) ShowLinkAnalysis();
    if (page == TablePage) {
        // The grids are filled before the tab is handled, because Notebook3Change looks at
        // tablesFlag_ and at the size of the custom matrix. For cases the similarity tab is
        // opened, as the co-occurrence tab is hidden.
        MatrixTypeChange();
        if (!ClusterWord->isChecked()) Notebook3->setCurrentIndex(SimilarityTab);
        Notebook3Change(Notebook3->currentIndex());
    }
}

// Fills the tables from the work files that the pass left behind, so switching between half and
// full matrices needs no new computation. It also empties the custom matrix, whose cells were
// taken from the former contents of the grids.
void TDendrogram::MatrixTypeChange() {
    if (!similarityReady_ || !created_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const QDir dir(KMisc::TempPath);
        const QStringList schedule = ReadWorkFile(dir.filePath(kSchedule));
        QStringList names = ReadWorkFile(dir.filePath(kCrossDat1));
        const int n = names.value(0).toInt();
        names = names.mid(1, n);
        KMisc::TCrossArray cross;
        KMisc::ReadCrossArrayFromFile(dir.filePath(kCrossDat2), cross);
        fillGrid(NCGrid, AgglomerationRows(schedule), false);
        CGrid->clear();
        CGrid->setRowCount(0);
        CGrid->setColumnCount(0);
        const kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
        fillGrid(SGrid, ResultGrid(names, cross, true, FullMatrix->isChecked(), fs), true);
        // For cases the grid is emptied by passing no rows. SaveNetworkBtnClick depends on that:
        // it takes a grid without rows as the sign to read the item names from the similarity
        // table.
        if (ClusterWord->isChecked())
            fillGrid(CoGrid, ResultGrid(names, cross, false, FullMatrix->isChecked(), fs), true);
        else
            fillGrid(CoGrid, {}, true);
        tablesFlag_ = true;
        // A maximum of 0 makes shade() look for the largest value again. Without this the colours
        // of the new tables would be scaled by the old ones.
        max1_ = max2_ = 0;
        shade(CoGrid, max1_, threshold1_);
        shade(SGrid, max2_, threshold2_);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
}

// Shows the commands that fit the tab. It has to be called again after the custom matrix changes
// size, because the statistic box and the two chart buttons are enabled by the number of its rows
// and columns.
void TDendrogram::Notebook3Change(int tab) {
    const bool matrices = tab == CoTab || tab == SimilarityTab;
    FullMatrix->setVisible(matrices);
    SaveNetworkBtn->setVisible(matrices);
    isHeatmap->setVisible(matrices);
    HeatmapLevel->setVisible(matrices && isHeatmap->isChecked());
    // Hits can be listed for codes when co-occurrence is counted more finely than by whole case;
    // for the case level the button is left out.
    SearchBtn->setVisible(tab == CoTab && ClusterWord->isChecked() && OccIndicator->currentIndex() != WithinCase);
    AllStatisticsBtn->setVisible(tab == AgglomerationTab);
    DisplayLabel->setVisible(ClusterWord->isChecked());
    StatList->setVisible(ClusterWord->isChecked());
    StatList->setEnabled(CGrid->rowCount() > 0 && CGrid->columnCount() > 0);
    BubbleBtn->setEnabled(StatList->isEnabled());
    ChartBtn->setEnabled(StatList->isEnabled());
    // The tables may have been filled while another tab was in front, so the tab now shown is
    // shaded afresh.
    if (matrices && isHeatmap->isChecked() && tablesFlag_) RefreshHeatmap();
}

void TDendrogram::Allstatistics1Click() {
    main_.SaveTableToDisk(true, QStringLiteral("Cluster Analysis Statistics"), NCGrid, false, true);
}

// Copies the selected blocks of the current table, cells parted by tabs and rows by line ends,
// which spreadsheets paste as a table. Several blocks follow one another from top to bottom, and a
// cell without an item gives an empty field so that the columns stay in line.
void TDendrogram::Copytoclipboard1Click() {
    QTableWidget* g = activeGrid();
    QStringList lines;
    for (const QTableWidgetSelectionRange& r : g->selectedRanges())
        for (int row = r.topRow(); row <= r.bottomRow(); ++row) {
            QStringList cells;
            for (int c = r.leftColumn(); c <= r.rightColumn(); ++c)
                cells << (g->item(row, c) ? g->item(row, c)->text() : QString());
            lines << cells.join(u'\t');
        }
    QApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
}

void TDendrogram::SaveQueryBtnClick() {
    if (!main_.queryDlg().hasStorage()) return;
    main_.queryDlg().SaveQuery(kDendrodfmQueryType,
                               QStringLiteral("Occurrence of ") +
                                   (ClusterWord->isChecked() ? QStringLiteral("codes ") : QStringLiteral("cases")),
                               SavedQueryContent(options()));
    SetOptions();
}

// An empty answer means that nothing was chosen, and the settings stay untouched. Otherwise the
// stored content is applied on top of the current options.
void TDendrogram::LoadQueryBtnClick() {
    if (!main_.queryDlg().hasStorage()) return;
    const QString content = main_.queryDlg().LoadQuery(kDendrodfmQueryType);
    if (!content.isEmpty()) {
        Options o = options();
        OptionsFromSavedContent(content, o);
        setOptions(o);
    }
    SetOptions();
}

// Opens the window with the options of a log entry. The lists must be filled before the options
// are applied, so FormActivate is called ahead of the first showing; the call from showEvent then
// finds its work done.
int TDendrogram::LoadLogOptions() {
    FormActivate();
    Options o = options();
    OptionsFromLog(o, labels());
    setOptions(o);
    if (!o.codeCooccurrence) {
        setWindowTitle(QStringLiteral("Case Similarity"));
        // The blocked signal keeps DendroBarClick from recording the hidden button's state as the
        // user's choice in barchart_.
        const QSignalBlocker block(DendroBar);
        DendroBar->setVisible(false);
        DendroBar->setChecked(false);
    }
    return exec();
}

// Collects everything the drawing needs and draws the shape that is chosen. It leaves
// numClusters_, colors_ and the highlight alone, so callers set those first: PaintDendrogram for a
// fresh picture, WtreeMouseDown for a new highlight.
void TDendrogram::DisplayTree() {
    if (!similarityReady_ || !matricesLoaded_) return;
    try {
        KMisc::DendrogramInput in;
        in.leafFile = ReadWorkFile(QDir(KMisc::TempPath).filePath(kDataClu));
        in.schedule = result_.schedule;
        const int n = readBack_.n;
        const QStringList items = readBack_.varLabel.mid(0, n);
        // Item i stands at index i in the names but at i + 1 in the colours. Items beyond the end
        // of the colour list get no entry.
        for (int i = 0; i < n; ++i)
            if (std::size_t(i + 1) < colors_.size()) in.itemColors.insert(items[i], colors_[std::size_t(i + 1)]);
        if (ClusterWord->isChecked())
            for (qsizetype i = 0; i < result_.items.size() && std::size_t(i) < result_.itemCounts.size(); ++i)
                in.itemCounts.insert(result_.items[i], result_.itemCounts[std::size_t(i)]);
        in.title = (ClusterWord->isChecked() ? Leaves->currentText() + QStringLiteral(": ") + Coefficient->currentText()
                                             : Leaves->currentText() + QStringLiteral(": COSINE"))
                       .toUpper();
        // isHidden() asks whether the button was hidden on purpose, as it is for cases.
        // isVisible() would also be false while the page itself is not showing, and the bars would
        // be lost.
        in.bars = DendroBar->isChecked() && DendroBar->isEnabled() && !DendroBar->isHidden();
        in.highlight = highLightedCluster_;
        in.bySimilarity = Leaves->currentIndex() == 1;
        in.fontSize = fontSize_;
        in.numClusters = numClusters_;
        in.palette = ClusterPalette::PaletteNumber();
        // The picture is as wide as the visible area, with 200 pixels as the least, so that a very
        // small window does not squeeze the tree to nothing.
        in.width = std::max(TreeScroll->viewport()->width(), 200);
        // The circle is drawn by its own dialog into CircularImage, so this branch leaves before
        // the bitmap is made; picture_ and the line height keep their former values. The leaf
        // names are taken over in both branches, without the file's first line.
        if (circular_) {
            TCircularDendrogram* circle = circularDendrogram();
            circle->Create(CircularImage, in.leafFile, 1, NbCluster3->value(), in.schedule);
            circle->setBars(in.bars);
            circle->AdjustCircularOptions();
            leafNames_ = in.leafFile.mid(1, n);
            return;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        KMisc::DendrogramPicture out = KMisc::DrawDendrogram(in);
        QApplication::restoreOverrideCursor();
        for (const QString& m : out.errors) KMisc::hvShowMessage(m);
        // After a reported error the former picture, line height and leaf names all stay, so
        // clicks still match what is on screen.
        if (!out.errors.isEmpty()) return;
        picture_ = out.image;
        lineHeight_ = out.lineHeight;
        leafNames_ = in.leafFile.mid(1, n);
        Wtree->setPixmap(QPixmap::fromImage(picture_));
        Wtree->resize(picture_.size());
    } catch (const std::exception& e) {
        // The picture stays as it was.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// Redraws the tree after new results or a new number of clusters. The number flows one way or the
// other: from the box into numClusters_ when the user turned it, otherwise from numClusters_ into
// the box. A highlight is dropped because the clusters it named may be cut differently now.
void TDendrogram::PaintDendrogram(bool fromSpinEdit) {
    if (!created_ || !similarityReady_) return;
    highLightedCluster_.clear();
    if (fromSpinEdit) {
        numClusters_ = NbCluster3->value();
    } else {
        // Without the block, setRange and setValue would raise valueChanged, which calls this
        // method with true and would overwrite numClusters_ with a value in between.
        const QSignalBlocker block(NbCluster3);
        NbCluster3->setRange(1, std::max(int(result_.items.size()), 1));
        NbCluster3->setValue(std::max(numClusters_, 1));
    }
    // Has to come before the drawing, which colours the items by the new division into clusters.
    colors_ = ClusterColors(result_, numClusters_);
    DisplayTree();
    enableHitButtons();
}

// The highlight, the kind and the occurrence setting decide together whether hits can be shown, so
// this is called after each change of the highlight.
void TDendrogram::enableHitButtons() {
    SearchBtn2->setEnabled(!highLightedCluster_.isEmpty() && ClusterWord->isChecked() &&
                           OccIndicator->currentIndex() != WithinCase);
}

// Handles the two picture labels and the scroll area's viewport. A click is used up by returning
// true, while a resize is passed on with false so that the widget still does its own work.
bool TDendrogram::eventFilter(QObject* watched, QEvent* event) {
    // Comparing the widths keeps a change in height alone from redrawing the tree, which is drawn
    // to the width. Nothing happens either before the first picture or while another page is in
    // front.
    if (created_ && TreeScroll && watched == TreeScroll->viewport() && event->type() == QEvent::Resize &&
        OvcNotebook1->currentIndex() == DendrogramPage && !picture_.isNull() &&
        picture_.width() != TreeScroll->viewport()->width()) {
        DisplayTree();
        return false;
    }
    // The circle depends on both dimensions, so here the whole size is compared. A drawing that
    // already fits the label is left alone.
    if (watched == CircularImage && circular_ && similarityReady_) {
        if (event->type() == QEvent::MouseButtonPress) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            CircularImageMouseDown(at.x(), at.y());
            return true;
        }
        if (event->type() == QEvent::Resize && created_ && OvcNotebook1->currentIndex() == DendrogramPage &&
            circularDlg_ && !circularDlg_->picture().isNull() &&
            circularDlg_->picture().size() != CircularImage->size()) {
            circularDlg_->Redraw();
            return false;
        }
    }
    if (watched == Wtree && event->type() == QEvent::MouseButtonPress) {
        WtreeMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint().y());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Highlights the cluster of the clicked leaf. The vertical position alone decides, turned into a
// row by the height of a line; with a single cluster there is nothing to set apart and the click
// is ignored.
void TDendrogram::WtreeMouseDown(int y) {
    if (NbCluster3->value() <= 1 || !similarityReady_) return;
    // The position is remembered because the redraw replaces and resizes the label. Setting it
    // again afterwards keeps the clicked leaf under the mouse.
    const int offset = TreeScroll->verticalScrollBar()->value();
    const int row = KMisc::DendrogramRowAt(y, lineHeight_);
    // Rows count from 1, so row 1 is leafNames_[0]. Clicks above the first leaf or below the last
    // fall outside and change nothing.
    if (row < 1 || row > leafNames_.size()) return;
    highLightedCluster_ = KMisc::ClusterHighlight(leafNames_[row - 1], readBack_.varLabel.mid(0, readBack_.n), colors_);
    DisplayTree();
    TreeScroll->verticalScrollBar()->setValue(offset);
    TreeScroll->horizontalScrollBar()->setValue(0);
    enableHitButtons();
}

// Stores the user's choice for the settings file. Code that sets the button for another reason
// blocks its signal so as not to end up here.
void TDendrogram::DendroBarClick() {
    barchart_ = DendroBar->isChecked();
    DisplayTree();
}

void TDendrogram::LeavesChange() {
    leaves_ = Leaves->currentIndex();
    if (similarityReady_) DisplayTree();
}

void TDendrogram::FontSizeChange() {
    fontSize_ = FontSize->value();
    DisplayTree();
}

void TDendrogram::PrintDendoClick() {
    if (!picture_.isNull()) main_.PrintGraphic(picture_);
}

void TDendrogram::SpeedButton3Click() {
    if (!picture_.isNull()) main_.SavePicture(picture_);
}

void TDendrogram::CopyDendroClick() {
    if (!picture_.isNull()) QApplication::clipboard()->setImage(picture_);
}

void TDendrogram::SaveDendroToReportClick() {
    if (!picture_.isNull()) main_.AppendPictureToReport(windowTitle(), CCInfo(), QPixmap::fromImage(picture_));
}

// The palette dialog is created once and kept. Its callback repaints the dendrogram, the maps and
// an open silhouette, because each takes its colours from the shared palette. PaintDendrogram is
// used instead of DisplayTree since colors_ has to be made again.
void TDendrogram::PaletteBtnClick() {
    if (!clusterPalette_) {
        clusterPalette_ = new TClusterPaletteDlg(this);
        clusterPalette_->paletteChanged = [this] {
            if (similarityReady_ && matricesLoaded_) PaintDendrogram();
            DisplayMDS();
            if (silhouette_ && silhouette_->isVisible()) {
                try {
                    silhouette_->ComputeSilhouette();
                } catch (const std::exception&) {
                    // The silhouette keeps its old colours.
                }
            }
        };
    }
    int number = ClusterPalette::PaletteNumber();
    clusterPalette_->SetPalette(number);
}

// Swaps the two pictures and the tools that belong to them. Zooming works through the font size of
// the vertical tree, so its buttons go away for the circle, which has an options dialog instead.
void TDendrogram::WtreeClick() {
    circular_ = CircularBtn->isChecked();
    TreeScroll->setVisible(!circular_);
    CircularImage->setVisible(circular_);
    GZoomIn->setVisible(!circular_);
    GZoomOut->setVisible(!circular_);
    CircularOptions->setVisible(circular_);
    // The circle is drawn at the size the page gives it now, not at the hidden picture's.
    if (QLayout* l = CircularImage->parentWidget()->layout()) l->activate();
    if (created_) PaintDendrogram();
}

// Creates the circle's dialog on first use and connects it with this window. Callers have to come
// through here, because circularDlg_ is null until then.
TCircularDendrogram* TDendrogram::circularDendrogram() {
    if (!circularDlg_) {
        circularDlg_ = new TCircularDendrogram(this);
        circularDlg_->ownerShown = [this] { return isVisible() && circular_; };
        // Turns the chosen names into the same form that a click on the vertical tree leaves
        // behind: "A" and "B" become ";A;B;", and no names give an empty highlight.
        circularDlg_->clusterSelected = [this](const QStringList& names) {
            // The window's own form of the highlight, which the hit list and the diagram read.
            highLightedCluster_ =
                names.isEmpty() ? QString() : QStringLiteral(";") + names.join(u';') + QStringLiteral(";");
            enableHitButtons();
        };
    }
    return circularDlg_;
}

// Sizes the dialog first and then places it right under its button, so it opens like a drop-down
// panel.
void TDendrogram::CircularOptionsClick() {
    TCircularDendrogram* circle = circularDendrogram();
    circle->adjustSize();
    circle->move(CircularOptions->mapToGlobal(QPoint(0, CircularOptions->height())));
    circle->exec();
}

void TDendrogram::CircularImageMouseDown(int x, int y) {
    if (circularDlg_) circularDlg_->SelectCluster(x, y);
}

// The names in the order of the clustering input, not in the order of the leaves: for codes from
// the pass itself, for cases from the matrix read back from disk.
QStringList TDendrogram::ClusteredItemsList() const {
    if (ClusterWord->isChecked()) return result_.items;
    return readBack_.varLabel.mid(0, readBack_.n);
}

// The dialog lives on the stack of this method. silhouette_ points to it just while it is open, so
// that a palette change can recolour it, and is cleared after the catch block so that no pointer
// to a finished dialog remains, even after an error.
void TDendrogram::ElGraphicButton1Click() {
    if (!similarityReady_ || !matricesLoaded_) return;
    TSilhouetteDlg dlg(main_, *this);
    silhouette_ = &dlg;
    try {
        dlg.Execute();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    silhouette_ = nullptr;
}

// --- Heat map and table commands -----------------------------------------------------------------

namespace {

bool cellNumber(const QTableWidgetItem* item, double& value) {
    if (!item) return false;
    QString t = item->text().trimmed();
    if (t.isEmpty()) return false;
    t.replace(u',', u'.');
    bool ok = false;
    value = t.toDouble(&ok);
    return ok;
}

}  // namespace

// Colours one matrix by the size of its values. The maximum is kept by the caller between calls
// and is looked for again only when it is 0; the threshold is worked out each time from that
// maximum and the slider. With the heat map off, the same loop takes the colours away.
void TDendrogram::shade(QTableWidget* g, double& maximum, double& threshold) {
    const bool on = isHeatmap->isChecked();
    if (on && maximum == 0) {
        double largest = 0, v = 0;
        // The diagonal is left out, since an item paired with itself would usually outweigh the
        // real pairs and leave them pale. Comparing r with c works because rows and columns list
        // the same items in the same order.
        for (int r = 0; r < g->rowCount(); ++r)
            for (int c = 0; c < g->columnCount(); ++c)
                if (r != c && cellNumber(g->item(r, c), v)) largest = std::max(largest, std::fabs(v));
        // The scale reaches half as far again as the largest value: with 40 as the largest it ends
        // at 60.
        maximum = 1.5 * largest;
    }
    threshold = HeatThreshold(maximum, HeatmapLevel->value());
    const QPalette pal = g->palette();
    for (int r = 0; r < g->rowCount(); ++r)
        for (int c = 0; c < g->columnCount(); ++c) {
            QTableWidgetItem* item = g->item(r, c);
            if (!item) continue;
            double a = 0;
            int level = 0;
            if (on && r != c && cellNumber(item, a) && HeatLevel(a, threshold, level)) {
                const HeatColor colour = HeatColorOf(level);
                item->setBackground(QColor(colour.red, colour.green, colour.blue));
                item->setForeground(colour.whiteText ? QBrush(Qt::white) : pal.text());
            } else {
                // An empty brush gives the cell back its normal look. This also clears cells that
                // were coloured before and now fall under the threshold.
                item->setBackground(QBrush());
                item->setForeground(QBrush());
            }
        }
}

// Setting the maximum to 0 is what makes shade() search the table again; FindMax2 does the same
// for the similarity table.
void TDendrogram::FindMax1() {
    max1_ = 0;
    shade(CoGrid, max1_, threshold1_);
}

void TDendrogram::FindMax2() {
    max2_ = 0;
    shade(SGrid, max2_, threshold2_);
}

// Shades only the matrix in front. The other one is brought up to date when its tab is opened,
// through Notebook3Change.
void TDendrogram::RefreshHeatmap() {
    if (Notebook3->currentIndex() == CoTab)
        FindMax1();
    else if (Notebook3->currentIndex() == SimilarityTab)
        FindMax2();
}

void TDendrogram::isHeatmapClick() {
    heatmap_ = isHeatmap->isChecked();
    const int tab = Notebook3->currentIndex();
    HeatmapLevel->setVisible(heatmap_ && (tab == CoTab || tab == SimilarityTab));
    RefreshHeatmap();
}

// Moving the slider changes the threshold but not the values, so the stored maximum is kept and
// the search for it is skipped. The slider is shown on the two matrix tabs alone, so the second
// branch means the similarity table.
void TDendrogram::HeatmapLevelChange() {
    if (Notebook3->currentIndex() == CoTab)
        shade(CoGrid, max1_, threshold1_);
    else
        shade(SGrid, max2_, threshold2_);
}

// The save, print, report and copy commands ask here for the table in front, so they need no
// knowledge of the tabs. The agglomeration table answers for any tab not listed.
QTableWidget* TDendrogram::activeGrid() const {
    switch (Notebook3->currentIndex()) {
        case CoTab: return CoGrid;
        case SimilarityTab: return SGrid;
        case CustomTab: return CGrid;
        default: return NCGrid;
    }
}

QString TDendrogram::activeTitle() const {
    switch (Notebook3->currentIndex()) {
        case CoTab:
        case CustomTab: return QStringLiteral("Co-occurrence matrix");
        case SimilarityTab: return QStringLiteral("Similarity matrix");
        default: return QStringLiteral("Cluster Analysis Statistics");
    }
}

void TDendrogram::SaveStatBtnClick() {
    main_.SaveTableToDisk(true, activeTitle(), activeGrid(), false, true);
}

void TDendrogram::BitBtn5Click() {
    main_.PrintTheGrid(activeTitle(), activeGrid());
}

void TDendrogram::SaveToReport4Click() {
    main_.AppendGridToReport(activeTitle(), CCInfo(), activeGrid());
}

// --- Hits behind the counts ----------------------------------------------------------------------

void TDendrogram::CoGridSelectionChanged() {
    // The button is worth pressing only if the selection holds at least one co-occurrence, so the
    // counts are added up and the button follows the sum.
    int sum = 0;
    for (const QModelIndex& index : CoGrid->selectionModel()->selectedIndexes()) {
        if (index.row() == index.column()) continue;
        // The count is read from the lower half, which is filled even when the full matrix is not
        // shown. A selected cell in row 1 and column 3 is looked up in row 3 and column 1.
        const int lo = std::min(index.row(), index.column()), hi = std::max(index.row(), index.column());
        const QTableWidgetItem* item = CoGrid->item(hi, lo);
        if (item) sum += item->text().trimmed().toInt();
    }
    SearchBtn->setEnabled(sum > 0 && ClusterWord->isChecked() && OccIndicator->currentIndex() != WithinCase);
}

// Two buttons share this handler and differ in where the pairs come from: the selected cells of
// the table, or the highlighted cluster of the dendrogram. The sender also decides which page the
// user comes back to.
void TDendrogram::SearchBtn2Click(QObject* sender) {
    if (!similarityReady_ || !ClusterWord->isChecked()) return;
    QStringList items, pairs;
    const bool fromTable = sender == SearchBtn;
    if (fromTable) {
        QStringList labels;
        for (int r = 0; r < CoGrid->rowCount(); ++r)
            labels << (CoGrid->verticalHeaderItem(r) ? CoGrid->verticalHeaderItem(r)->text() : QString());
        QVector<QPair<int, int>> cells;
        // The cells are handed over as column and row counted from 1, so the cell in row 2 and
        // column 0 becomes (1, 3).
        for (const QModelIndex& index : CoGrid->selectionModel()->selectedIndexes())
            cells.append({index.column() + 1, index.row() + 1});
        PairsOfCells(labels, cells, items, pairs);
    } else {
        PairsOfCluster(highLightedCluster_, items, pairs);
    }
    listHits(items, pairs, fromTable ? TablePage : DendrogramPage);
}

// Searches the documents again for the given items and pairs and shows the passages found. As in
// compute(), the cases pane saves its changes before the pass and reads its record again after it.
// options() still describes the results on screen, because a changed option would have cleared
// them.
void TDendrogram::listHits(const QStringList& items, const QStringList& pairs, int returnPage) {
    main_.casesPane().SaveModifications();
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> source = NewTableRetrievalSource(main_);
    if (!source) return;
    PassOptions p;
    p.virtualGroups = main_.coding().codebook().VirtualMergeList;
    p.progress = [](int percent) {
        KMisc::SetGaugeDlg(QString(), percent, true);
        return !KMisc::StopRequested;
    };
    // The flag may still be set from an earlier stop, and the new pass would then end at its first
    // progress report.
    KMisc::StopRequested = false;
    QVector<CoocHit> hits;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        hits = FindHits(options(), *source, items, pairs, p);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    KMisc::SetGaugeDlg(QString(), 0, false);
    main_.casesPane().ReadRecord();
    TCoocHitDlg list(main_, main_.windowServices(), this);
    list.setHits(hits);
    list.exec();
    OvcNotebook1->setCurrentIndex(returnPage);
}

// Builds the link analysis view when its page is first opened and attaches it to that page. The
// view reaches the rest of the program through the host's callbacks: fetching hits, saving a
// picture and storing a diagram.
void TDendrogram::CreateDiagramDlgIfNeeded() {
    if (diagram_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TDiagramDlg::Host host;
    host.retrievalAllowed = [this] {
        return ClusterWord->isChecked() && OccIndicator->currentIndex() != WithinCase;
    };
    host.retrieve = [this](const QStringList& items, const QStringList& pairs) {
        // The conditions are tested again at the time of the call, because the view outlives the
        // results it was opened with and the options may have changed since.
        if (!similarityReady_ || !ClusterWord->isChecked() || OccIndicator->currentIndex() == WithinCase) return;
        listHits(items, pairs, LinkPage);
    };
    host.savePicture = [this](const QImage& picture) { main_.SavePicture(picture); };
    host.appendDiagram = [this](const QString& title, const QString& comment, const QByteArray& stream) {
        try {
            if (main_.dataModule()) main_.dataModule()->AppendDiagram(title, comment, stream);
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    };
    diagram_ = new TDiagramDlg(std::move(host), this);
    diagram_->Attach(OvcNotebook1->widget(LinkPage));
    QApplication::restoreOverrideCursor();
}

// Feeds the diagram with a symmetric matrix built from the work files and starts it from the
// highlighted cluster, if there is one. The view has to exist first, so it is created before
// anything is read.
void TDendrogram::ShowLinkAnalysis() {
    CreateDiagramDlgIfNeeded();
    try {
        const QDir dir(KMisc::TempPath);
        QStringList names = ReadWorkFile(dir.filePath(kCrossDat1));
        const int n = names.value(0).toInt();
        names = names.mid(1, n);
        KMisc::TCrossArray cross;
        KMisc::ReadCrossArrayFromFile(dir.filePath(kCrossDat2), cross);
        // The array counts from 1, so n items need n * n + 1 entries: 17 for four items. A file
        // that does not match its own count leaves the diagram as it was.
        if (n < 1 || names.size() != n || cross.size() < std::size_t(n) * std::size_t(n) + 1) return;
        auto matrix = std::make_shared<Ordixdyn::T2dMatrix>(n, n);
        for (int i = 1; i <= n; ++i)
            for (int j = i; j <= n; ++j) {
                // The pairs are stored row by row. With four items, row 2 and column 3 stand at (2
                // - 1) * 4 + 3 = 7. Only the upper half is read, and each value is written to both
                // sides.
                const double s = cross[std::size_t(i - 1) * std::size_t(n) + std::size_t(j)].similarity;
                matrix->SetVal(i, j, s);
                matrix->SetVal(j, i, s);
            }
        // An item is wholly like itself, whatever the index leaves on the diagonal.
        for (int i = 1; i <= n; ++i) matrix->SetVal(i, i, 1);
        QStringList targets = highLightedCluster_.split(u';', Qt::SkipEmptyParts);
        // Names that the matrix does not hold are removed from the highlight. If none is left, the
        // first item serves as the starting point, so the diagram is given at least one target.
        targets.removeIf([&names](const QString& t) { return !names.contains(t); });
        if (targets.isEmpty()) targets << names.first();
        diagram_->CreateDiagram(matrix, names, targets.size() > 2 ? 0 : 1, targets);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// Writes the table in front as a network file. The data come from the grids and not from the work
// files, so the tables must have been filled before. The file name is asked for in a dialog unless
// chooseNetworkFile is set, which then supplies both name and format.
void TDendrogram::SaveNetworkBtnClick() {
    if (!tablesFlag_) return;
    std::pair<QString, int> chosen;
    if (chooseNetworkFile) {
        chosen = chooseNetworkFile();
    } else {
        const QStringList filters = {QStringLiteral("UCINET file (*.dl)"), QStringLiteral("Pajek Network (*.net)"),
                                     QStringLiteral("NetDraw (*.vna)"), QStringLiteral("NetMiner (*.snf)")};
        QString filter = filters[0];
        chosen.first = QFileDialog::getSaveFileName(this, QStringLiteral("Save network data file"), QString(),
                                                    filters.join(QStringLiteral(";;")), &filter);
        // The filters stand in the order of the format numbers, so the position plus one is the
        // format: the second filter gives 2. A filter that is not found gives 0, which the clamp
        // below raises to 1.
        chosen.second = int(filters.indexOf(filter)) + 1;
    }
    if (chosen.first.isEmpty()) return;
    // A format set by NetworkBtnClick takes precedence over the filter chosen in the dialog,
    // because there the program has already been picked.
    const int format = std::clamp(networkFormat_ > 0 ? networkFormat_ : chosen.second, 1, 4);
    const QFileInfo info(chosen.first);
    // The ending follows the format and replaces what was typed. Only the last ending is cut, so
    // "study.v2.txt" keeps "study.v2" and gets the new one.
    const QString file = QDir(info.path()).filePath(info.completeBaseName() + NetworkExtension(format));
    // A case-similarity window has no co-occurrence table; its items are those of the similarity
    // table then.
    QTableWidget* items = CoGrid->rowCount() > 0 ? CoGrid : SGrid;
    QStringList labels;
    for (int r = 0; r < items->rowCount(); ++r)
        labels << (items->verticalHeaderItem(r) ? items->verticalHeaderItem(r)->text() : QString());
    const int tab = Notebook3->currentIndex();
    QTableWidget* values = tab == CoTab ? CoGrid : SGrid;
    // Takes positions counted from 1 with the column first, so value(1, 3) reads row 2, column 0
    // of the grid. Cells without an item give an empty text.
    auto value = [values](int i, int j) {
        const QTableWidgetItem* item = values->item(j - 1, i - 1);
        return item ? item->text() : QString();
    };
    const QString project = QFileInfo(KMisc::ProjectFile).completeBaseName();
    try {
        NetworkExport::WriteNetworkFile(
            file, NetworkFileLines(format, labels, value, tab == CoTab || tab == SimilarityTab, tab == CoTab, project));
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// Remembers the chosen program, shows its name on the button and stores it as a program option. A
// number outside 1 to 5 is pulled to the nearest end, which keeps the look-up in the captions
// within the list.
void TDendrogram::SetNetworkProgram(int program) {
    static const QStringList captions{"Gephi", "UCINet", "Payek", "NetDraw", "NetMiner"};
    networkProgram_ = std::clamp(program, 1, 5);
    NetworkBtn->setText(captions[networkProgram_ - 1]);
    KMisc::SetProgramOption(QStringLiteral("SNA"), QStringLiteral("Application"), networkProgram_);
}

void TDendrogram::NetworkBtnClick() {
    if (!similarityReady_) return;
    // Numbers 1 and 4, Gephi and NetDraw, have a dialog of their own that works from the results
    // in memory.
    if (networkProgram_ == 1 || networkProgram_ == 4) {
        TNetworkDlg::Source source;
        source.keywords = ClusterWord->isChecked();
        source.inclusion = result_.items;
        source.objects = result_.itemCounts;
        // Index 0 of the colours belongs to no item, so the copy starts at 1 and the dialog
        // receives the clusters counted from 0, in step with its list of items.
        for (std::size_t k = 1; k < colors_.size(); ++k) source.clusters.push_back(colors_[k]);
        TNetworkDlg dlg(main_, std::move(source), this);
        if (prepareNetworkDlg) prepareNetworkDlg(&dlg);
        dlg.RunNetwork(networkProgram_);
        return;
    }
    // UCINet, Payek and NetMiner read the table page's files.
    static const int formats[] = {0, Ucinet, Pajek, 0, NetMiner};
    // The dendrogram page can be used without ever opening the tables, so they are filled here if
    // need be. A matrix tab is then brought to the front, because the export writes the values of
    // the tab that is showing.
    if (!tablesFlag_) MatrixTypeChange();
    if (Notebook3->currentIndex() != CoTab && Notebook3->currentIndex() != SimilarityTab)
        Notebook3->setCurrentIndex(ClusterWord->isChecked() ? CoTab : SimilarityTab);
    // Holds just for this one call: program 3 picks Pajek from the list, for example. It is set
    // back to 0 afterwards so that the table page's own button follows the filter in the dialog
    // again.
    networkFormat_ = formats[networkProgram_ - 1];
    SaveNetworkBtnClick();
    networkFormat_ = 0;
}

// --- The custom matrix ---------------------------------------------------------------------------

void TDendrogram::ChooseBtnClick() {
    if (!tablesFlag_) return;
    // The names are taken from the similarity table because it is filled for codes and for cases
    // alike, while the co-occurrence table is empty for cases.
    QStringList analysed;
    for (int r = 0; r < SGrid->rowCount(); ++r)
        if (SGrid->verticalHeaderItem(r)) analysed << SGrid->verticalHeaderItem(r)->text().trimmed();
    if (ClusterWord->isChecked()) {
        // In the order of the code tree.
        QStringList ordered;
        for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items())
            if (analysed.contains(item->Name()) && !ordered.contains(item->Name())) ordered << item->Name();
        // Names that the code tree does not contain are added at the end in their former order, so
        // that no analysed item is missing from the dialog.
        for (const QString& a : analysed)
            if (!ordered.contains(a)) ordered << a;
        analysed = ordered;
    }
    if (!selectMatrix_) selectMatrix_ = new TSelectMatrixDlg(this);
    selectMatrix_->setItems(analysed, CGrid->rowCount() > 0);
    if (selectMatrix_->exec() != QDialog::Accepted) return;
    setCustomItems(selectMatrix_->rows(), selectMatrix_->columns());
}

// Sets up the custom matrix with the given rows and columns, which may differ and overlap, and
// fills it. The tab's commands are refreshed last, since they are enabled by the new size.
void TDendrogram::setCustomItems(const QStringList& rows, const QStringList& columns) {
    CGrid->clear();
    CGrid->setRowCount(int(rows.size()));
    CGrid->setColumnCount(int(columns.size()));
    CGrid->setVerticalHeaderLabels(rows);
    QStringList tops;
    // The blank in front belongs to the display only. FillTheMatrix trims it off before looking
    // the name up, and a reader of these headers who needs the plain name has to do the same.
    for (const QString& c : columns) tops << u' ' + c;
    CGrid->setHorizontalHeaderLabels(tops);
    FillTheMatrix();
    Notebook3Change(Notebook3->currentIndex());
}

// Looks up each pair of names in the tables already on screen. It runs after a new selection and
// after a change of statistic, and returns early while either the tables or the custom matrix are
// empty.
void TDendrogram::FillTheMatrix() {
    if (!tablesFlag_ || CGrid->rowCount() == 0) return;
    QStringList labels;
    for (int r = 0; r < SGrid->rowCount(); ++r)
        labels << (SGrid->verticalHeaderItem(r) ? SGrid->verticalHeaderItem(r)->text().trimmed() : QString());
    auto text = [](const QTableWidget* g, int column, int row) {
        // Grid positions are 1-based like the item numbers.
        const QTableWidgetItem* item = column > 0 && row > 0 ? g->item(row - 1, column - 1) : nullptr;
        return item ? item->text() : QString();
    };
    const bool codes = ClusterWord->isChecked();
    const kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
    for (int r = 0; r < CGrid->rowCount(); ++r)
        for (int c = 0; c < CGrid->columnCount(); ++c) {
            // Positions count from 1 so that 0 can stand for a name that was not found: indexOf
            // gives -1 and the sum is 0. The look-up above turns such a position into an empty
            // text, which counts as 0 where a number is needed.
            const int q = int(labels.indexOf(CGrid->verticalHeaderItem(r)->text().trimmed())) + 1;
            const int s = int(labels.indexOf(CGrid->horizontalHeaderItem(c)->text().trimmed())) + 1;
            // The smaller position is used as the column and the larger as the row, which stays in
            // the lower half of the table. For items 4 and 2 the cell in row 3, column 1 is read,
            // counted from 0.
            const int lo = std::min(q, s), hi = std::max(q, s);
            QString cell;
            if (!codes) {
                cell = text(SGrid, lo, hi);
            } else {
                // A statistic needs three numbers: the count of the pair and the diagonal entries
                // of its two items. All come from the co-occurrence table, whereas cases show
                // their similarity unchanged.
                const QString frequency = text(CoGrid, lo, hi);
                cell = CustomMatrixCell(StatList->currentIndex(), frequency.toInt(), text(CoGrid, q, q).toInt(),
                                        text(CoGrid, s, s).toInt(), frequency, fs);
            }
            auto* item = new QTableWidgetItem(cell);
            item->setTextAlignment(Qt::AlignCenter);
            // The grid takes over the new item and deletes the one it replaces, so repeated
            // filling leaves nothing behind.
            CGrid->setItem(r, c, item);
        }
    CGrid->resizeColumnsToContents();
    for (int c = 0; c < CGrid->columnCount(); ++c) CGrid->setColumnWidth(c, CGrid->columnWidth(c) + 8);
}

// With more than one cell selected a small menu asks whether to plot the whole grid or the
// selection. Closing the menu without a choice returns null, which matches neither entry, so no
// chart opens.
void TDendrogram::BubbleBtnClick() {
    if (CGrid->rowCount() == 0 || CGrid->columnCount() == 0) return;
    if (CGrid->selectedItems().size() > 1) {
        QMenu menu(this);
        QAction* entire = menu.addAction(QStringLiteral("Entire grid..."));
        QAction* selected = menu.addAction(QStringLiteral("Selected cells..."));
        QAction* chosen = menu.exec(BubbleBtn->mapToGlobal(QPoint(BubbleBtn->width(), 0)));
        if (chosen == entire) ShowBubbleChart(0);
        if (chosen == selected) ShowBubbleChart(1);
        return;
    }
    ShowBubbleChart(0);
}

void TDendrogram::ShowBubbleChart(int kind) {
    // The grid with its headers in row 0 and column 0, as the chart reads tables.
    QVector<QStringList> rows;
    QStringList header{QString()};
    for (int c = 0; c < CGrid->columnCount(); ++c) header << CGrid->horizontalHeaderItem(c)->text();
    rows << header;
    for (int r = 0; r < CGrid->rowCount(); ++r) {
        QStringList row{CGrid->verticalHeaderItem(r)->text()};
        for (int c = 0; c < CGrid->columnCount(); ++c) row << (CGrid->item(r, c) ? CGrid->item(r, c)->text() : QString());
        rows << row;
    }
    // The selection moves by one in both directions to make room for the headers. Rows 0 to 2 and
    // columns 1 to 3 become the block from (2, 1) to (4, 3), given as column and row. Only the
    // first selected block is used, and the rectangle stays empty for the entire grid.
    QRect block;
    const QList<QTableWidgetSelectionRange> ranges = CGrid->selectedRanges();
    if (kind == 1 && !ranges.isEmpty())
        block = QRect(QPoint(ranges[0].leftColumn() + 1, ranges[0].topRow() + 1),
                      QPoint(ranges[0].rightColumn() + 1, ranges[0].bottomRow() + 1));
    QString title = windowTitle();
    if (ClusterWord->isChecked()) {
        title = QStringLiteral("Cooccurrences ") + OccIndicator->currentText();
        if (StatList->currentIndex() != StatFrequency) title += QStringLiteral(" (") + StatList->currentText() + u')';
    }
    TBubblePlotDlg bubbles(main_, this);
    bubbles.LoadCoocdata(rows, kind, block, title);
    bubbles.exec();
}

// Builds the context menu of the custom matrix. The submenus offer the same two scopes, numbered 0
// for the entire grid and 1 for the selected cells, which are the numbers that ShowBubbleChart
// expects.
void TDendrogram::makeCustomPopup() {
    customPopup_ = new QMenu(this);
    customPopup_->setObjectName(QStringLiteral("CustomPopup"));
    QAction* chart = customPopup_->addAction(QStringLiteral("Chart selected cells..."));
    chart->setObjectName(QStringLiteral("ChartSelected1"));
    connect(chart, &QAction::triggered, this, &TDendrogram::ChartBtnClick);
    QMenu* bubbles = customPopup_->addMenu(QStringLiteral("Create bubble plot"));
    bubbles->setObjectName(QStringLiteral("BubblePlot1"));
    QMenu* copy = customPopup_->addMenu(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("Copy2"));
    for (const int kind : {0, 1}) {
        const QString suffix = QString::number(kind + 1);
        QAction* plot = bubbles->addAction(kind == 0 ? QStringLiteral("Entire grid...") : QStringLiteral("Selected cells..."));
        plot->setObjectName(QStringLiteral("BubbleKind") + suffix);
        connect(plot, &QAction::triggered, this, [this, kind] { ShowBubbleChart(kind); });
        QAction* text = copy->addAction(kind == 0 ? QStringLiteral("Entire grid") : QStringLiteral("Selected cells"));
        text->setObjectName(QStringLiteral("CopyKind") + suffix);
        connect(text, &QAction::triggered, this,
                [this, kind] { QApplication::clipboard()->setText(CustomMatrixText(kind == 1)); });
    }
    // The state is worked out whenever the menu opens, since the matrix may have been filled or
    // emptied in the meantime. The actions of the submenus are disabled, so an empty matrix does
    // not even unfold them.
    connect(customPopup_, &QMenu::aboutToShow, this, [this, bubbles, copy] {
        const bool filled = CGrid->rowCount() > 0 && CGrid->columnCount() > 0;
        bubbles->menuAction()->setEnabled(filled);
        copy->menuAction()->setEnabled(filled);
    });
    CGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(CGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { customPopup_->popup(CGrid->viewport()->mapToGlobal(at)); });
}

// Gives the matrix as lines of cells parted by tabs. A selection comes without headers, block
// after block, while the entire grid starts with a header row and puts the item's name before each
// row.
QString TDendrogram::CustomMatrixText(bool selectedOnly) const {
    auto cell = [this](int r, int c) { return CGrid->item(r, c) ? CGrid->item(r, c)->text() : QString(); };
    QStringList lines;
    if (selectedOnly) {
        for (const QTableWidgetSelectionRange& range : CGrid->selectedRanges())
            for (int r = range.topRow(); r <= range.bottomRow(); ++r) {
                QStringList cells;
                for (int c = range.leftColumn(); c <= range.rightColumn(); ++c) cells << cell(r, c);
                lines << cells.join(u'\t');
            }
        return lines.join(QStringLiteral("\r\n"));
    }
    // The header row begins with an empty field that stands above the row names; without it the
    // column names would sit one place too far to the left.
    QStringList header{QString()};
    for (int c = 0; c < CGrid->columnCount(); ++c)
        header << (CGrid->horizontalHeaderItem(c) ? CGrid->horizontalHeaderItem(c)->text() : QString());
    lines << header.join(u'\t');
    for (int r = 0; r < CGrid->rowCount(); ++r) {
        QStringList cells{CGrid->verticalHeaderItem(r) ? CGrid->verticalHeaderItem(r)->text() : QString()};
        for (int c = 0; c < CGrid->columnCount(); ++c) cells << cell(r, c);
        lines << cells.join(u'\t');
    }
    return lines.join(QStringLiteral("\r\n"));
}

// Charts the rows and columns touched by the selection as one full block. With the cells (0, 1)
// and (2, 3) selected, rows 0 and 2 and columns 1 and 3 are drawn, four cells in all, so that the
// chart has no gaps.
void TDendrogram::ChartBtnClick() {
    if (CGrid->selectedItems().size() <= 1) {
        KMisc::hvShowMessage(QStringLiteral("Please select rows to chart"));
        return;
    }
    QList<int> rows, columns;
    for (const QModelIndex& index : CGrid->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row())) rows << index.row();
        if (!columns.contains(index.column())) columns << index.column();
    }
    // The selection lists its cells in the order they were picked. Sorting brings the series and
    // labels back into grid order.
    std::sort(rows.begin(), rows.end());
    std::sort(columns.begin(), columns.end());
    Opgraph::TGraphFill fill;
    const bool codes = ClusterWord->isChecked();
    const int stat = StatList->currentIndex();
    if (codes) {
        QString title = QStringLiteral("Cooccurrences ") + OccIndicator->currentText();
        if (stat != StatFrequency) title += QStringLiteral(" (") + StatList->currentText() + u')';
        fill.titleLines = {title};
        fill.leftTitle = StatList->currentText();
    } else {
        fill.titleLines = {windowTitle()};
        fill.leftTitle = QStringLiteral("Cosine");
    }
    // Tells the chart that the values are percentages, because the sign itself is removed from the
    // cells below.
    fill.percent = codes && (stat == StatPctTop || stat == StatPctLeft);
    for (int c : columns) fill.columnHeaders << CGrid->horizontalHeaderItem(c)->text();
    for (int r : rows) {
        fill.rowLabels << CGrid->verticalHeaderItem(r)->text();
        QStringList cells;
        for (int c : columns) {
            QString t = CGrid->item(r, c) ? CGrid->item(r, c)->text() : QString();
            // The chart takes plain numbers, so "12.5%" is passed as "12.5". Empty cells become
            // "0", which keeps every row as long as the list of column headers.
            t.remove(u'%');
            cells << (t.trimmed().isEmpty() ? QStringLiteral("0") : t);
        }
        fill.cells.push_back(cells);
    }
    main_.graphDlg().ShowChart(fill);
}
