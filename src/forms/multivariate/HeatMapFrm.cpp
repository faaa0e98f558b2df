/*
 * Shows a table of codes by groups as a grid of coloured cells, with the cluster trees of rows and
 * columns drawn beside and above it. LoadGrid must come first: it keeps labels and cell texts, and
 * RunClusterClick then clusters both axes under those labels. The loaded data stay where they are;
 * rowOrder_ and colOrder_ say which loaded row or column stands at each grid position, and
 * fillHeatGrid and the borders read through them. Colours come from legend_, so UpdateLegend goes
 * before recolour. The slots work on the clustering only while ready_ is set, and the tree panels
 * are cut anew from stored pictures whenever the grid scrolls or changes size.
 */
#include "forms/multivariate/HeatMapFrm.h"

#include "multivariate/clusterviews/ClusterPalette.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/KMiscMessages.h"
#include "forms/core/KMiscForms.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "multivariate/cooccurrence/KMiscDendrogram.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/Pmat3.h"

namespace {

// Halves to even, as the drawing code rounds.
int roundEven(double x) {
    // nearbyint follows the rounding mode in force, by default to the nearest even number: 16.5
    // gives 16 and 17.5 gives 18, where std::round would give 17 and 18.
    return int(std::nearbyint(x));
}

// The heat grid's column header: group labels read upward, so that many groups stay narrow.
class TurnedHeader : public QHeaderView {
public:
    explicit TurnedHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
    // ResizeGrid sets this from the widest label; 60 serves until then. Whoever changes it must
    // have the grid lay out its header again, since the height is only read through the size
    // hints.
    int turnedHeight = 60;
    // True lets the labels end at the upper edge, against the tree above; false lets them start at
    // the cells. ClusterColClick switches it with the column clustering.
    bool topAligned = true;

    QSize sizeHint() const override {
        QSize s = QHeaderView::sizeHint();
        s.setHeight(turnedHeight);
        return s;
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override {
        // Section 0 heads the column of code names and stays upright.
        if (logical == 0) {
            QHeaderView::paintSection(p, rect, logical);
            return;
        }
        p->save();
        p->fillRect(rect, palette().button());
        p->setPen(palette().color(QPalette::Mid));
        // An outline drawn with a one pixel pen reaches one pixel past the rectangle's width and
        // height, so both are reduced to stay inside the section.
        p->drawRect(rect.adjusted(0, 0, -1, -1));
        p->setPen(palette().color(QPalette::ButtonText));
        // With the origin at the lower left corner and a quarter turn back, x runs up the section
        // and y runs to the right. The text rectangle therefore swaps the sides: a section 20 wide
        // and 90 high gives one 90 long and 20 high.
        p->translate(rect.left(), rect.bottom());
        p->rotate(-90);
        const QString text = model()->headerData(logical, Qt::Horizontal).toString();
        p->drawText(QRect(0, 0, rect.height(), rect.width()),
                    (topAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
        p->restore();
    }
    // A label lying on its side needs only one line of text in width, whatever its length.
    QSize sectionSizeFromContents(int logical) const override {
        if (logical == 0) return QHeaderView::sectionSizeFromContents(logical);
        return {fontMetrics().height() + 4, turnedHeight};
    }
};

// Red cluster borders on top of the cells.
class BorderDelegate : public QStyledItemDelegate {
public:
    BorderDelegate(const THeatMapDlg* dlg, QObject* parent) : QStyledItemDelegate(parent), dlg_(dlg) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cell shows its colour only: the text is painted in it.
        QStyleOptionViewItem o = option;
        // Without this the current cell would get a focus frame, which could be taken for a
        // cluster border.
        o.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(p, o, index);
        // Grid column 0 holds the names, while the dialog counts data columns from 0; hence the
        // column less one below. Grid column 3 is asked for as data column 2.
        if (index.column() == 0) return;
        p->save();
        p->setPen(QPen(Qt::red, 1));
        if (dlg_->topBorder(index.row(), index.column() - 1))
            p->drawLine(option.rect.topLeft(), option.rect.topRight());
        if (dlg_->leftBorder(index.row(), index.column() - 1))
            p->drawLine(option.rect.topLeft(), option.rect.bottomLeft());
        p->restore();
    }

private:
    // Borrowed, not owned: the delegate is a child of the grid, which itself lives inside this
    // dialog.
    const THeatMapDlg* dlg_;
};

// A reflection on the diagonal and not a turn, so leaves that ran from top to bottom now run from
// left to right in the same order. A slice 100 wide and 400 high becomes 400 wide and 100 high.
QImage transposed(const QImage& image) {
    // (x, y) goes to (y, x): the tree turned to stand above the columns, root at the top.
    return image.transformed(QTransform(0, 1, 1, 0, 0, 0));
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

THeatmapScaleDlg::THeatmapScaleDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HeatmapScaleDlg"));
    setWindowTitle(QStringLiteral("Heatmap Scale Limits"));
    auto* form = new QFormLayout(this);
    FromXEdit = new QDoubleSpinBox(this);
    ToXEdit = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* e : {FromXEdit, ToXEdit}) {
        e->setDecimals(2);
        // The range is widened before the values go in, because a spin box starts with 0 to 99.99
        // and would clamp a limit of 250 to 99.99.
        e->setRange(-1e12, 1e12);
    }
    FromXEdit->setObjectName(QStringLiteral("FromXEdit"));
    ToXEdit->setObjectName(QStringLiteral("ToXEdit"));
    FromXEdit->setValue(HeatMap::MinHeat);
    ToXEdit->setValue(HeatMap::MaxHeat);
    form->addRow(QStringLiteral("Minimum value:"), FromXEdit);
    form->addRow(QStringLiteral("Maximum value:"), ToXEdit);
    auto* buttons = new QDialogButtonBox(this);
    OkBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    // Ok goes through OkBtnClick and not straight to accept, so that a wrong pair of limits can
    // keep the dialog open.
    connect(OkBtn, &QPushButton::clicked, this, &THeatmapScaleDlg::OkBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Checks the pair before it writes anything, so a refused pair or Cancel leaves the shared limits
// as they were. The caller has to rebuild the legend after acceptance, since only the two limits
// change here.
void THeatmapScaleDlg::OkBtnClick() {
    // Equal limits are refused too: 5 and 5 would leave a scale of no width.
    if (FromXEdit->value() >= ToXEdit->value()) {
        // When showMessage is set it receives the text in place of the message box; either way the
        // dialog stays open for another try.
        const QString m = QStringLiteral("The minimum value must be lower than the maximum value");
        if (showMessage)
            showMessage(m);
        else
            KMisc::hvShowMessage(m);
        return;
    }
    HeatMap::MinHeat = FromXEdit->value();
    HeatMap::MaxHeat = ToXEdit->value();
    accept();
}

// ---------------------------------------------------------------------------------------------

THeatMapDlg::THeatMapDlg(TMain& main, TCodeFreqDlg* owner, QWidget* parent)
    : QDialog(parent), main_(main), owner_(owner) {
    setObjectName(QStringLiteral("HeatMapDlg"));
    setWindowTitle(QStringLiteral("Heatmap"));
    setSizeGripEnabled(true);
    auto* top = new QVBoxLayout(this);
    Notebook = new QTabWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    top->addWidget(Notebook);

    // "Heatmap" page.
    buildHeatmapPage();

    // The two dendrogram pages.
    buildTreePages();

    // "Clustering Statistics".
    buildStatisticsPage();

    // Connected only after all pages are built. The starting values set while building thus call
    // no slot, and the slots can count on widgets of the other pages.
    connectSignals();
    resize(1000, 700);
}

void THeatMapDlg::buildHeatmapPage() {
    auto* heatPage = new QWidget(this);
    auto* heatLayout = new QVBoxLayout(heatPage);
    auto* opts = new QGridLayout;
    heatLayout->addLayout(opts);
    ClusterRow = new QCheckBox(QStringLiteral("Clustering of rows"), heatPage);
    ClusterRow->setObjectName(QStringLiteral("ClusterRow"));
    ClusterRow->setChecked(true);
    NbW = new QSpinBox(heatPage);
    NbW->setObjectName(QStringLiteral("NbW"));
    // The upper end stays at 1 until RunClusterClick knows how many rows there are to divide.
    NbW->setRange(1, 1);
    SortOrder = new QComboBox(heatPage);
    SortOrder->setObjectName(QStringLiteral("SortOrder"));
    SortOrder->addItems(
        {QStringLiteral("Code name"), QStringLiteral("Frequency"), QStringLiteral("Codebook order")});
    // No entry means that no order was chosen yet; orderRows picks the first one when unclustered
    // rows are first needed. The list stays hidden while rows are clustered, because the tree then
    // gives the order.
    SortOrder->setCurrentIndex(-1);
    SortOrder->hide();
    ClusterCol = new QCheckBox(QStringLiteral("Clustering of columns"), heatPage);
    ClusterCol->setObjectName(QStringLiteral("ClusterCol"));
    ClusterCol->setChecked(true);
    NbG = new QSpinBox(heatPage);
    NbG->setObjectName(QStringLiteral("NbG"));
    NbG->setRange(1, 1);
    ColorScheme = new QComboBox(heatPage);
    ColorScheme->setObjectName(QStringLiteral("ColorScheme"));
    ColorScheme->addItems(HeatMap::SchemeNames());
    MinVal = new QSlider(Qt::Horizontal, heatPage);
    MinVal->setObjectName(QStringLiteral("MinVal"));
    // Together with the other slider's 1 to 100 this always leaves room for a gap of one: a
    // minimum of 99 can push the maximum to 100, and a maximum of 1 can push the minimum to 0.
    MinVal->setRange(0, 99);
    MinVal->setValue(0);
    MaxVal = new QSlider(Qt::Horizontal, heatPage);
    MaxVal->setObjectName(QStringLiteral("MaxVal"));
    MaxVal->setRange(1, 100);
    MaxVal->setValue(100);
    ElPopupButton1 = button(QStringLiteral("Set limits..."), QStringLiteral("ElPopupButton1"), heatPage);
    FixedFontSize = new QSpinBox(heatPage);
    FixedFontSize->setObjectName(QStringLiteral("FixedFontSize"));
    FixedFontSize->setRange(1, 72);
    FixedFontSize->setValue(9);
    // The box is never shown by this code; it holds the font size, which the zoom buttons change,
    // and its range does the limiting.
    FixedFontSize->hide();
    for (QWidget* w :
         std::initializer_list<QWidget*>{ClusterCol, ClusterRow, ColorScheme, SortOrder, FixedFontSize})
        w->setProperty("Tag", 1);
    opts->addWidget(new QLabel(QStringLiteral("Rows"), heatPage), 0, 0);
    opts->addWidget(ClusterRow, 0, 1);
    opts->addWidget(new QLabel(QStringLiteral("No. clusters:"), heatPage), 0, 2);
    opts->addWidget(NbW, 0, 3);
    opts->addWidget(new QLabel(QStringLiteral("Sort by:"), heatPage), 0, 4);
    opts->addWidget(SortOrder, 0, 5);
    opts->addWidget(new QLabel(QStringLiteral("Columns"), heatPage), 1, 0);
    opts->addWidget(ClusterCol, 1, 1);
    opts->addWidget(new QLabel(QStringLiteral("No. clusters:"), heatPage), 1, 2);
    opts->addWidget(NbG, 1, 3);
    opts->addWidget(new QLabel(QStringLiteral("Colors:"), heatPage), 2, 0);
    opts->addWidget(ColorScheme, 2, 1);
    opts->addWidget(new QLabel(QStringLiteral("Minimum:"), heatPage), 2, 2);
    opts->addWidget(MinVal, 2, 3);
    opts->addWidget(new QLabel(QStringLiteral("Maximum:"), heatPage), 2, 4);
    opts->addWidget(MaxVal, 2, 5);
    opts->addWidget(ElPopupButton1, 2, 6);
    auto* legend = new QGridLayout;
    // The count of 11 must agree with the loop in UpdateLegend, which fills each swatch and its
    // label. Object names count from 1, so S[0] is called S1.
    for (int i = 0; i < 11; ++i) {
        S[i] = new QLabel(heatPage);
        S[i]->setObjectName(QStringLiteral("S%1").arg(i + 1));
        S[i]->setFixedSize(28, 14);
        // UpdateLegend colours the swatch through its palette's window colour, which a label
        // paints only when it fills its background.
        S[i]->setAutoFillBackground(true);
        R[i] = new QLabel(heatPage);
        R[i]->setObjectName(QStringLiteral("R%1").arg(i + 1));
        legend->addWidget(S[i], 0, i);
        legend->addWidget(R[i], 1, i);
    }
    heatLayout->addLayout(legend);
    auto* heatButtons = new QHBoxLayout;
    ZoomInBtn = button(QStringLiteral("Zoom in"), QStringLiteral("ZoomInBtn"), heatPage);
    ZoomOutBtn = button(QStringLiteral("Zoom out"), QStringLiteral("ZoomOutBtn"), heatPage);
    HitsBtn = button(QStringLiteral("View hits for selected cells"), QStringLiteral("HitsBtn"), heatPage);
    ReportBtn = button(QStringLiteral("Append image to report"), QStringLiteral("ReportBtn"), heatPage);
    SaveBtn = button(QStringLiteral("Save heatmap to disk"), QStringLiteral("SaveBtn"), heatPage);
    PrintBtn = button(QStringLiteral("Print heatmap"), QStringLiteral("PrintBtn"), heatPage);
    for (QPushButton* b : {ZoomInBtn, ZoomOutBtn, HitsBtn, ReportBtn, SaveBtn, PrintBtn})
        heatButtons->addWidget(b);
    heatButtons->addStretch();
    heatLayout->addLayout(heatButtons);

    TopTree = new QLabel(heatPage);
    TopTree->setObjectName(QStringLiteral("TopTree"));
    TopTree->setMinimumHeight(20);
    TopTree->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LeftTree = new QLabel(heatPage);
    LeftTree->setObjectName(QStringLiteral("LeftTree"));
    LeftTree->setMinimumWidth(20);
    LeftTree->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    HeatGrid = new QTableWidget(heatPage);
    HeatGrid->setObjectName(QStringLiteral("HeatGrid"));
    HeatGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HeatGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // ResizeGrid and ClusterColClick cast the grid's horizontal header to TurnedHeader unchecked,
    // so no other kind of header may be put here.
    HeatGrid->setHorizontalHeader(new TurnedHeader(HeatGrid));
    HeatGrid->verticalHeader()->hide();
    // The view does not take ownership of a delegate; the grid as parent sees to its deletion.
    HeatGrid->setItemDelegate(new BorderDelegate(this, HeatGrid));
    // Chosen cells keep their colour; a blue rectangle marks them.
    HeatGrid->setStyleSheet(QStringLiteral("QTableWidget::item:selected { border: 1px solid blue; }"));
    auto* vsplit = new QSplitter(Qt::Vertical, heatPage);
    // connectSignals looks up both splitters by these object names, so a name changed here must be
    // changed there as well.
    vsplit->setObjectName(QStringLiteral("Splitter2"));
    auto* hsplit = new QSplitter(Qt::Horizontal, vsplit);
    hsplit->setObjectName(QStringLiteral("Splitter1"));
    vsplit->addWidget(TopTree);
    hsplit->addWidget(LeftTree);
    hsplit->addWidget(HeatGrid);
    hsplit->setStretchFactor(1, 1);
    // Its parent already put the inner splitter into this one. Adding it again after TopTree moves
    // it to second place, which leaves the tree above and the grid below.
    vsplit->addWidget(hsplit);
    vsplit->setStretchFactor(1, 1);
    vsplit->setSizes({100, 400});
    hsplit->setSizes({120, 600});
    heatLayout->addWidget(vsplit, 1);
    ShowHits1 = new QAction(QStringLiteral("Show hits"), this);
    ShowHits1->setObjectName(QStringLiteral("ShowHits1"));
    HeatGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    HeatGrid->addAction(ShowHits1);
    Notebook->addTab(heatPage, QStringLiteral("Heatmap"));
}

void THeatMapDlg::buildTreePages() {
    // Builds one tree page and hands its widgets back through the reference parameters, so that
    // rows and columns share the code. The prefix keeps the object names of the two pages apart,
    // as in WTree and GTree.
    auto makeTreePage = [this](const QString& title, QLabel*& tree, QSpinBox*& nb, QComboBox*& leaves,
                               QSpinBox*& font, QPushButton*& save, QPushButton*& print, QPushButton*& report,
                               const QString& prefix) {
        auto* page = new QWidget(this);
        auto* layout = new QVBoxLayout(page);
        auto* bar = new QHBoxLayout;
        nb = new QSpinBox(page);
        nb->setObjectName(prefix + QStringLiteral("NbCluster"));
        nb->setRange(1, 1);
        leaves = new QComboBox(page);
        leaves->setObjectName(prefix + QStringLiteral("Leaves"));
        leaves->addItems({QStringLiteral("Agglomeration Order"), QStringLiteral("Similarity Index")});
        leaves->setProperty("Tag", 1);
        font = new QSpinBox(page);
        font->setObjectName(prefix + QStringLiteral("FontSize"));
        font->setRange(4, 30);
        font->setValue(10);
        // Hidden like the heat grid's size box: a change of its value is what makes the tree
        // redraw.
        font->hide();
        auto* zoomIn = button(QStringLiteral("Zoom in"), prefix + QStringLiteral("ZoomIn"), page);
        auto* zoomOut = button(QStringLiteral("Zoom out"), prefix + QStringLiteral("ZoomOut"), page);
        print = button(QStringLiteral("Print dendrogram"), prefix + QStringLiteral("PrintBtn"), page);
        save = button(QStringLiteral("Save dendrogram to disk"), prefix + QStringLiteral("SaveBtn"), page);
        report = button(QStringLiteral("Append image to report"), prefix + QStringLiteral("ReportBtn"), page);
        bar->addWidget(new QLabel(QStringLiteral("No. clusters:"), page));
        bar->addWidget(nb);
        bar->addWidget(new QLabel(QStringLiteral("Display:"), page));
        bar->addWidget(leaves);
        for (QPushButton* b : {zoomIn, zoomOut, print, save, report}) bar->addWidget(b);
        bar->addStretch();
        layout->addLayout(bar);
        tree = new QLabel(page);
        tree->setObjectName(prefix + QStringLiteral("Tree"));
        tree->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* scroll = new QScrollArea(page);
        scroll->setWidget(tree);
        // The label keeps the size that drawDendrogram gives it, so a picture larger than the page
        // gets scroll bars and is not squeezed.
        scroll->setWidgetResizable(false);
        scroll->setBackgroundRole(QPalette::Base);
        layout->addWidget(scroll, 1);
        // The capture copies the pointer, although font is a reference parameter, so the handler
        // stays valid after this lambda has returned. The bounds of 4 and 30 repeat the box's own
        // range.
        connect(zoomIn, &QPushButton::clicked, this,
                [font] { font->setValue(std::min(30, font->value() + 1)); });
        connect(zoomOut, &QPushButton::clicked, this,
                [font] { font->setValue(std::max(4, font->value() - 1)); });
        Notebook->addTab(page, title);
    };
    // The order of the pages is fixed: the heatmap is tab 0, the rows' tree 1 and the columns'
    // tree 2. ClusterRowClick, ClusterColClick and drawDendrogram use these numbers.
    makeTreePage(QStringLiteral("Code Dendrogram"), WTree, WNbCluster, WLeaves, WFontSize, WSaveBtn,
                 WPrintBtn, WReportBtn, QStringLiteral("W"));
    makeTreePage(QStringLiteral("Group Dendrogram"), GTree, GNbCluster, GLeaves, GFontSize, GSaveBtn,
                 GPrintBtn, GReportBtn, QStringLiteral("G"));
}

void THeatMapDlg::buildStatisticsPage() {
    auto* statPage = new QWidget(this);
    auto* statLayout = new QVBoxLayout(statPage);
    auto* statButtons = new QHBoxLayout;
    PrintTableBtn = button(QStringLiteral("Print table"), QStringLiteral("PrintTableBtn"), statPage);
    SaveTableBtn = button(QStringLiteral("Save table to disk"), QStringLiteral("SaveTableBtn"), statPage);
    AppendTableBtn =
        button(QStringLiteral("Append table to report"), QStringLiteral("AppendTableBtn"), statPage);
    for (QPushButton* b : {PrintTableBtn, SaveTableBtn, AppendTableBtn}) statButtons->addWidget(b);
    statButtons->addStretch();
    statLayout->addLayout(statButtons);
    Notebook2 = new QTabWidget(statPage);
    Notebook2->setObjectName(QStringLiteral("Notebook2"));
    // One action serves all three tables, which works because its handler asks activeTable for the
    // one in front. It must exist before makeTable adds it.
    CopyToClipboard1 = new QAction(QStringLiteral("Copy to clipboard"), this);
    auto makeTable = [&](const QString& name, const QString& tab) {
        auto* t = new QTableWidget(statPage);
        t->setObjectName(name);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->verticalHeader()->hide();
        t->setContextMenuPolicy(Qt::ActionsContextMenu);
        t->addAction(CopyToClipboard1);
        Notebook2->addTab(t, tab);
        return t;
    };
    // activeTable finds the table by its tab number, so this order of creation and the one there
    // must agree.
    WordGrid = makeTable(QStringLiteral("WordGrid"), QStringLiteral("Code x Code"));
    GroupGrid = makeTable(QStringLiteral("GroupGrid"), QStringLiteral("Group x Group"));
    StatGrid = makeTable(QStringLiteral("StatGrid"), QStringLiteral("Clustering"));
    StatGrid->horizontalHeader()->hide();
    StatGrid->setColumnCount(4);
    statLayout->addWidget(Notebook2, 1);
    Notebook->addTab(statPage, QStringLiteral("Clustering Statistics"));
}

// Ties the controls to the slots. Each number of clusters has two boxes, one on the heatmap page
// and one on the tree page; both lead to the same slot, which carries the value over to its twin.
void THeatMapDlg::connectSignals() {
    connect(ClusterRow, &QCheckBox::toggled, this, &THeatMapDlg::ClusterRowClick);
    connect(ClusterCol, &QCheckBox::toggled, this, &THeatMapDlg::ClusterColClick);
    connect(SortOrder, &QComboBox::currentIndexChanged, this, &THeatMapDlg::SortOrderChange);
    connect(NbW, &QSpinBox::valueChanged, this, &THeatMapDlg::WNbClusterChange);
    connect(WNbCluster, &QSpinBox::valueChanged, this, &THeatMapDlg::WNbClusterChange);
    connect(NbG, &QSpinBox::valueChanged, this, &THeatMapDlg::GNbClusterChange);
    connect(GNbCluster, &QSpinBox::valueChanged, this, &THeatMapDlg::GNbClusterChange);
    connect(MinVal, &QSlider::valueChanged, this, &THeatMapDlg::MinValChange);
    connect(MaxVal, &QSlider::valueChanged, this, &THeatMapDlg::MaxVal2Change);
    // A new scheme needs just what a moved slider needs, a fresh legend and recoloured cells, so
    // it shares the slider's slot. The index it sends is not used there.
    connect(ColorScheme, &QComboBox::currentIndexChanged, this, &THeatMapDlg::MaxVal2Change);
    connect(ElPopupButton1, &QPushButton::clicked, this, &THeatMapDlg::ElPopupButton1Click);
    // "Zoom out" goes down to 4 points.
    connect(FixedFontSize, &QSpinBox::valueChanged, this, [this](int size) {
        // The box itself allows sizes from 1, but a size below 4 changes no font.
        if (size < 4) return;
        // Header and cells get the same size because ResizeGrid measures the header's font for the
        // row height, while HeatmapImage takes the size of the grid's font.
        QFont f = HeatGrid->horizontalHeader()->font();
        f.setPointSize(size);
        HeatGrid->horizontalHeader()->setFont(f);
        QFont cells = HeatGrid->font();
        cells.setPointSize(size);
        HeatGrid->setFont(cells);
    });
    // The value change sets the fonts first; ResizeGrid then measures them. In the other order the
    // cells would keep the size of the previous step.
    connect(ZoomInBtn, &QPushButton::clicked, this, [this] {
        FixedFontSize->setValue(FixedFontSize->value() + 1);
        ResizeGrid();
    });
    connect(ZoomOutBtn, &QPushButton::clicked, this, [this] {
        if (FixedFontSize->value() > 4) FixedFontSize->setValue(FixedFontSize->value() - 1);
        ResizeGrid();
    });
    connect(HitsBtn, &QPushButton::clicked, this, &THeatMapDlg::ShowHits);
    connect(ShowHits1, &QAction::triggered, this, &THeatMapDlg::ShowHits);
    // The number picks the destination in SaveBtnClick: 0 saves, 1 prints and 2 appends to the
    // report.
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(0); });
    connect(PrintBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(1); });
    connect(ReportBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(2); });
    connect(WLeaves, &QComboBox::currentIndexChanged, this, [this] { RedrawTree(); });
    connect(GLeaves, &QComboBox::currentIndexChanged, this, [this] { RedrawTreeGroup(); });
    connect(WFontSize, &QSpinBox::valueChanged, this, [this] { RedrawTree(); });
    connect(GFontSize, &QSpinBox::valueChanged, this, [this] { RedrawTreeGroup(); });
    // The handlers read the picture at the moment of the click, so what goes out is the page's
    // latest drawing, with its present font size and number of clusters.
    connect(WSaveBtn, &QPushButton::clicked, this, [this] { main_.SavePicture(wImage_); });
    connect(GSaveBtn, &QPushButton::clicked, this, [this] { main_.SavePicture(gImage_); });
    connect(WPrintBtn, &QPushButton::clicked, this, [this] { main_.PrintGraphic(wImage_); });
    connect(GPrintBtn, &QPushButton::clicked, this, [this] { main_.PrintGraphic(gImage_); });
    connect(WReportBtn, &QPushButton::clicked, this, [this] {
        main_.AppendPictureToReport(QStringLiteral("Code dendrogram"), QString(),
                                    QPixmap::fromImage(wImage_));
    });
    connect(GReportBtn, &QPushButton::clicked, this, [this] {
        main_.AppendPictureToReport(QStringLiteral("Group dendrogram"), QString(),
                                    QPixmap::fromImage(gImage_));
    });
    connect(PrintTableBtn, &QPushButton::clicked, this, [this] {
        QTableWidget* t = activeTable();
        const QString title = t == WordGrid    ? QStringLiteral("Code x Code co-occurrences")
                              : t == GroupGrid ? QStringLiteral("Group x Group co-occurrences")
                                               : QString();
        main_.PrintTheGrid(title, t);
    });
    // Held as a copy by the two handlers below, since this local object is gone once the function
    // returns.
    auto tableTitle = [this] {
        QTableWidget* t = activeTable();
        return t == WordGrid    ? QStringLiteral("Word by Word matrix")
               : t == GroupGrid ? QStringLiteral("Group by Group matrix")
                                : QStringLiteral("Clustering statistics");
    };
    connect(SaveTableBtn, &QPushButton::clicked, this,
            [this, tableTitle] { main_.SaveTableToDisk(true, tableTitle(), activeTable(), true, true); });
    connect(AppendTableBtn, &QPushButton::clicked, this,
            [this, tableTitle] { main_.AppendGridToReport(tableTitle(), QString(), activeTable()); });
    connect(CopyToClipboard1, &QAction::triggered, this,
            [this] { GridIOUnit::CopySelectionWithHeaders(activeTable()); });
    // The panels follow the grid as it scrolls.
    auto* hsplit = findChild<QSplitter*>(QStringLiteral("Splitter1"));
    auto* vsplit = findChild<QSplitter*>(QStringLiteral("Splitter2"));
    connect(HeatGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { DrawLeftTree(); });
    connect(HeatGrid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { DrawTopTree(); });
    // Moving either splitter redraws both panels: the left panel's width is part of the top tree's
    // offset, and the grid's height decides how much of the left tree shows.
    connect(hsplit, &QSplitter::splitterMoved, this, [this] {
        DrawLeftTree();
        DrawTopTree();
    });
    connect(vsplit, &QSplitter::splitterMoved, this, [this] {
        DrawLeftTree();
        DrawTopTree();
    });
}

THeatMapDlg::~THeatMapDlg() = default;

// A set execDialog answers in place of the modal loop; its result is treated just like that of
// exec.
int THeatMapDlg::runDialog(QDialog* dlg) {
    return execDialog ? execDialog(dlg) : dlg->exec();
}

QTableWidget* THeatMapDlg::activeTable() const {
    const int i = Notebook2->currentIndex();
    return i == 0 ? WordGrid : i == 1 ? GroupGrid : StatGrid;
}

// Prepares for a new table: it empties both clusterings, goes back to the first colour scheme and
// makes the next showEvent run its first-time work again.
void THeatMapDlg::Initialize() {
    rows_ = {};
    cols_ = {};
    {
        // Blocked because the change would otherwise rebuild the legend and recolour a grid that
        // is about to be replaced.
        const QSignalBlocker block(ColorScheme);
        ColorScheme->setCurrentIndex(0);
    }
    firstActivation_ = true;
    initialized_ = true;
}

// Keeps the table and shows it in the order it was given. RunClusterClick takes its item names
// from the labels stored here, so both must describe the same rows and columns as the counts
// passed there.
void THeatMapDlg::LoadGrid(const QStringList& headers, const QStringList& rowLabels,
                           const QVector<QStringList>& cells) {
    headers_ = headers;
    rowLabels_ = rowLabels;
    cells_ = cells;
    // Both orders start as 0, 1, 2 and so on, so at first a grid position equals the loaded index.
    rowOrder_.clear();
    colOrder_.clear();
    for (int r = 0; r < rowLabels.size(); ++r) rowOrder_ << r;
    for (int c = 0; c < headers.size(); ++c) colOrder_ << c;
    fillHeatGrid();
}

// Rebuilds the whole grid from the loaded cells. With rowOrder_ 2, 0, 1 the first grid row shows
// loaded row 2, the next row 0 and the last row 1; columns work alike, one place to the right of
// the names.
void THeatMapDlg::fillHeatGrid() {
    HeatGrid->clear();
    HeatGrid->setRowCount(int(rowOrder_.size()));
    // The extra column in front holds the code names; data column c is therefore grid column c + 1
    // throughout.
    HeatGrid->setColumnCount(int(colOrder_.size()) + 1);
    QStringList header{QString()};
    for (int c : colOrder_) header << headers_.value(c) + QStringLiteral("  ");
    // Labels are applied only to columns that exist, hence after the column count is set.
    HeatGrid->setHorizontalHeaderLabels(header);
    for (int r = 0; r < rowOrder_.size(); ++r) {
        auto* name = new QTableWidgetItem(rowLabels_.value(rowOrder_[r]));
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        HeatGrid->setItem(r, 0, name);
        for (int c = 0; c < colOrder_.size(); ++c) {
            // value() gives an empty text when a row or cell is missing, so a short row leaves
            // blank cells and does not fail.
            auto* item = new QTableWidgetItem(cells_.value(rowOrder_[r]).value(colOrder_[c]));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            HeatGrid->setItem(r, c + 1, item);
        }
    }
    recolour();
}

// Reads the number back out of each cell's text, turns it into an intensity by legend_ and into a
// colour by the scheme. The texts must therefore stay in the cells although they cannot be seen,
// and legend_ has to be up to date.
void THeatMapDlg::recolour() {
    for (int r = 0; r < HeatGrid->rowCount(); ++r)
        for (int c = 1; c < HeatGrid->columnCount(); ++c) {
            QTableWidgetItem* item = HeatGrid->item(r, c);
            if (!item) continue;
            double v = 0;
            if (!HeatMap::CellValue(item->text(), v)) {
                // The cell keeps the grid's own colours; the limits in force are shown.
                item->setData(Qt::BackgroundRole, QVariant());
                item->setData(Qt::ForegroundRole, QVariant());
                continue;
            }
            const QColor colour(
                HeatMap::SchemeColor(ColorScheme->currentIndex(), HeatMap::Intensity(v, legend_)));
            // Text and background get the same colour, which hides the number in the cell.
            item->setBackground(colour);
            item->setForeground(colour);
        }
    HeatGrid->viewport()->update();
}

// Clusters the rows, then the columns, fills the similarity tables, resets the controls to one
// cluster and only then orders, fills and draws. The labels must be loaded first, and the wait
// cursor set here is taken off again at the end.
void THeatMapDlg::RunClusterClick(const VMatrix& counts) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The crosstab's own matrix stays untouched: the clustering works on a copy.
    const std::unique_ptr<VMatrix> copy = MatCopy(counts);
    // A percentage of zero or less sends an empty caption, as the call after both clusterings
    // does.
    auto gauge = [](int percent) {
        KMisc::SetGaugeDlg(percent > 0 ? QStringLiteral("Clustering") : QString(), percent, false);
    };
    rows_ = HeatMap::ClusterAxis(*copy, HeatMap::axRows, rowLabels_, gauge);
    QCoreApplication::processEvents();
    fillWordGrid();
    QStringList groupNames;
    // Blanks around a header are cut so that they do not become part of the group's name in the
    // tree and the table.
    for (const QString& h : headers_) groupNames << h.trimmed();
    cols_ = HeatMap::ClusterAxis(*copy, HeatMap::axColumns, groupNames, gauge);
    QCoreApplication::processEvents();
    KMisc::SetGaugeDlg(QString(), 0, false);

    // The groups' table.
    const int m = cols_.size();
    GroupGrid->clear();
    GroupGrid->setRowCount(m);
    GroupGrid->setColumnCount(m + 1);
    GroupGrid->setHorizontalHeaderLabels(QStringList{QString()} + cols_.items);
    for (int i = 1; i <= m; ++i) {
        GroupGrid->setItem(i - 1, 0, new QTableWidgetItem(cols_.items[i - 1]));
        for (int j = 1; j <= m; ++j) {
            // A pair with a group that has no value stays empty.
            const bool empty =
                i != j && (cols_.zeroVector[std::size_t(i - 1)] || cols_.zeroVector[std::size_t(j - 1)]);
            auto* item =
                new QTableWidgetItem(empty ? QString() : QString::number(cols_.similarityOf(i, j), 'f', 2));
            item->setTextAlignment(Qt::AlignCenter);
            // The diagonal compares a group with itself; white on white hides the number, though
            // it is still in the cell.
            if (i == j) {
                item->setForeground(Qt::white);
                item->setBackground(Qt::white);
            }
            GroupGrid->setItem(i - 1, j, item);
        }
    }

    // From here the border tests read the cluster labels, so the labels have to be computed below
    // before any events are handled and the grid is painted.
    ready_ = true;
    for (QComboBox* leaves : {WLeaves, GLeaves}) {
        // Each of these changes would start a redraw of its own; with the signals held back the
        // trees are drawn once, at the end.
        const QSignalBlocker block(leaves);
        leaves->setCurrentIndex(0);
    }
    for (QSpinBox* nb : {NbW, WNbCluster}) {
        const QSignalBlocker block(nb);
        // At most as many clusters as items, and at least 1 so that an empty axis still gives a
        // valid range.
        nb->setRange(1, std::max(1, rows_.size()));
        nb->setValue(1);
    }
    for (QSpinBox* nb : {NbG, GNbCluster}) {
        const QSignalBlocker block(nb);
        nb->setRange(1, std::max(1, cols_.size()));
        nb->setValue(1);
    }
    rowLabelsOf_ = HeatMap::ClusterLabels(rows_, 1);
    colLabelsOf_ = HeatMap::ClusterLabels(cols_, 1);
    // The orders must stand before fillHeatGrid, which copies the cells by them.
    orderRows();
    orderColumns(ClusterCol->isChecked());
    fillHeatGrid();
    RedrawTree();
    RedrawTreeGroup();
    ShowStat();
    QApplication::restoreOverrideCursor();
}

// Fills the rows' similarity table. Items count from 1 in similarityOf and from 0 in the grid, and
// column 0 takes the names: the pair 2 and 5 stands in grid row 1, column 5.
void THeatMapDlg::fillWordGrid() {
    const int n = rows_.size();
    WordGrid->clear();
    WordGrid->setRowCount(n);
    WordGrid->setColumnCount(n + 1);
    // Painting is held back because the table has a cell for every pair of rows: 300 rows make
    // 90,000 cells besides the names.
    WordGrid->setUpdatesEnabled(false);
    WordGrid->setHorizontalHeaderLabels(QStringList{QString()} + rows_.items);
    for (int i = 1; i <= n; ++i) {
        auto* name = new QTableWidgetItem(rows_.items[i - 1]);
        name->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        WordGrid->setItem(i - 1, 0, name);
        for (int j = 1; j <= n; ++j) {
            auto* item = new QTableWidgetItem(QString::number(rows_.similarityOf(i, j), 'f', 2));
            item->setTextAlignment(Qt::AlignCenter);
            if (i == j) {
                item->setForeground(Qt::white);
                item->setBackground(Qt::white);
            }
            WordGrid->setItem(i - 1, j, item);
        }
    }
    WordGrid->setUpdatesEnabled(true);
}

// Works out rowOrder_ anew, from the tree when rows are clustered and otherwise by the chosen sort
// order. The grid does not change until fillHeatGrid runs.
void THeatMapDlg::orderRows() {
    if (ClusterRow->isChecked()) {
        // The result says for each loaded row where its leaf stands, and sorting the row numbers
        // by it gives the reverse table. Positions 2, 0, 1 give the order 1, 2, 0: row 1 comes
        // first and row 0 last.
        const std::vector<int> pos = HeatMap::LeafPositions(rows_);
        QVector<int> order(int(rowLabels_.size()));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return pos.at(std::size_t(a)) < pos.at(std::size_t(b)); });
        rowOrder_ = order;
        return;
    }
    if (SortOrder->currentIndex() < 0) {
        // Without the block, choosing the entry would send SortOrderChange back into this method.
        const QSignalBlocker block(SortOrder);
        SortOrder->setCurrentIndex(0);
    }
    // One total per row, needed to sort by frequency. A cell that CellValue refuses adds nothing:
    // 3, a refused cell and 5 total 8.
    std::vector<double> sums;
    for (int r = 0; r < rowLabels_.size(); ++r) {
        double sum = 0;
        for (const QString& t : cells_.value(r)) {
            double v = 0;
            if (HeatMap::CellValue(t, v)) sum += v;
        }
        sums.push_back(sum);
    }
    // Without an owner the list stays empty, and the sort gets no codebook order to follow.
    QStringList codeList;
    if (owner_)
        for (int i = 0; i < owner_->CodesList->count(); ++i) codeList << owner_->CodesList->item(i)->text();
    // The entry's index is cast to the sort order, so the entries added in buildHeatmapPage must
    // keep the sequence of TSortOrder.
    const std::vector<int> order =
        HeatMap::SortedRows(HeatMap::TSortOrder(SortOrder->currentIndex()), rowLabels_, sums, codeList);
    rowOrder_ = QVector<int>(order.begin(), order.end());
}

// Rearranges colOrder_ from its present state, either by leaf position or, with leaf false, back
// to the loaded order.
void THeatMapDlg::orderColumns(bool leaf) {
    // The columns' keys where they stand now; a selection sort puts them in order.
    std::vector<double> keys;
    const std::vector<int> pos = HeatMap::LeafPositions(cols_);
    // c is a loaded column, so c + 1 grows with the loaded order. With colOrder_ 2, 0, 1 the keys
    // are 3, 1, 2; sorted, they pick places 1, 2, 0, and colOrder_ becomes 0, 1, 2.
    for (int c : colOrder_) keys.push_back(leaf ? pos.at(std::size_t(c)) : c + 1);
    const std::vector<int> moved = HeatMap::SelectionSortOrder(keys);
    QVector<int> order;
    for (int i : moved) order << colOrder_[i];
    colOrder_ = order;
}

// Tells whether a cluster starts at this grid row, by comparing its label with that of the row
// above. Shown rows labelled 1, 1, 2 get one border, above the third; the first row never has one.
// The answer is the same for every column, so the line runs across the grid.
bool THeatMapDlg::topBorder(int row, int column) const {
    Q_UNUSED(column);
    if (!ready_ || !ClusterRow->isChecked() || row < 1 || row >= rowOrder_.size()) return false;
    // Labels are kept by loaded row, so both grid rows go through rowOrder_ first.
    return rowLabelsOf_.at(std::size_t(rowOrder_[row])) != rowLabelsOf_.at(std::size_t(rowOrder_[row - 1]));
}

// The same test between neighbouring columns; column counts data columns from 0, without the
// names.
bool THeatMapDlg::leftBorder(int row, int column) const {
    Q_UNUSED(row);
    if (!ready_ || !ClusterCol->isChecked() || column < 1 || column >= colOrder_.size()) return false;
    return colLabelsOf_.at(std::size_t(colOrder_[column])) !=
           colLabelsOf_.at(std::size_t(colOrder_[column - 1]));
}

// Switches between the tree's order and a sorted list. The controls follow the box even before
// there is a clustering; only the reordering waits for ready_.
void THeatMapDlg::ClusterRowClick() {
    const bool on = ClusterRow->isChecked();
    NbW->setVisible(on);
    LeftTree->setVisible(on);
    SortOrder->setVisible(!on);
    Notebook->setTabVisible(1, on);
    if (!ready_) return;
    orderRows();
    fillHeatGrid();
    // The top tree is redrawn too, because showing or hiding the left panel moves the grid
    // sideways.
    DrawLeftTree();
    DrawTopTree();
}

void THeatMapDlg::ClusterColClick() {
    const bool on = ClusterCol->isChecked();
    NbG->setVisible(on);
    TopTree->setVisible(on);
    Notebook->setTabVisible(2, on);
    // Without a tree above them the labels start at the cells instead of ending at the upper edge.
    static_cast<TurnedHeader*>(HeatGrid->horizontalHeader())->topAligned = on;
    if (!ready_) return;
    // With the box off, this brings the loaded order of the columns back.
    orderColumns(on);
    fillHeatGrid();
    DrawTopTree();
}

void THeatMapDlg::SortOrderChange() {
    // While rows are clustered the tree decides their order, so a change of the list has no effect
    // until clustering is switched off.
    if (!ready_ || ClusterRow->isChecked()) return;
    orderRows();
    fillHeatGrid();
}

// Serves both boxes for the number of row clusters. The signals are blocked while the value is
// copied, or each box would call this slot again through the other.
void THeatMapDlg::WNbClusterChange(int value) {
    for (QSpinBox* nb : {NbW, WNbCluster}) {
        const QSignalBlocker block(nb);
        nb->setValue(value);
    }
    if (!ready_) return;
    rowLabelsOf_ = HeatMap::ClusterLabels(rows_, value);
    RedrawTree();
    // A repaint is enough: the number of clusters moves only the red borders, while the order of
    // the rows and their colours stay.
    HeatGrid->viewport()->update();
}

// The columns' counterpart: it sets both boxes, cuts the tree into value clusters, redraws it and
// repaints the borders.
void THeatMapDlg::GNbClusterChange(int value) {
    for (QSpinBox* nb : {NbG, GNbCluster}) {
        const QSignalBlocker block(nb);
        nb->setValue(value);
    }
    if (!ready_) return;
    colLabelsOf_ = HeatMap::ClusterLabels(cols_, value);
    RedrawTreeGroup();
    HeatGrid->viewport()->update();
}

// Keeps the minimum below the maximum by pushing the other slider: with the maximum at 40, a
// minimum moved to 55 sets the maximum to 56.
void THeatMapDlg::MinValChange() {
    if (MinVal->value() >= MaxVal->value() - 1) {
        // Blocked so that MaxVal2Change does not run as well; the legend and the cells are done
        // once, below.
        const QSignalBlocker block(MaxVal);
        MaxVal->setValue(MinVal->value() + 1);
    }
    UpdateLegend();
    recolour();
}

// The mirror case: with the minimum at 55, a maximum moved to 30 takes the minimum down to 29. For
// a change of colour scheme the sliders already stand apart, and only the last two calls matter.
void THeatMapDlg::MaxVal2Change() {
    if (MinVal->value() >= MaxVal->value() - 1) {
        const QSignalBlocker block(MinVal);
        MinVal->setValue(MaxVal->value() - 1);
    }
    UpdateLegend();
    recolour();
}

void THeatMapDlg::ElPopupButton1Click() {
    THeatmapScaleDlg dlg(this);
    // Cancel has written no limits, so there is nothing to recolour.
    if (runDialog(&dlg) != QDialog::Accepted) return;
    UpdateLegend();
    recolour();
}

// Rebuilds legend_ from the shared limits, the sliders and the scheme, and shows it in the
// swatches. The cells are not touched, so a caller that wants them to match must call recolour
// afterwards.
void THeatMapDlg::UpdateLegend() {
    legend_ = HeatMap::MakeLegend(HeatMap::MaxHeat, HeatMap::MinHeat, MinVal->value(), MaxVal->value(),
                                  std::max(0, ColorScheme->currentIndex()));
    for (int i = 0; i < 11; ++i) {
        QPalette p = S[i]->palette();
        p.setColor(QPalette::Window, QColor(legend_.swatches[std::size_t(i)]));
        S[i]->setPalette(p);
        R[i]->setText(legend_.labels.value(i));
    }
}

// Derives all sizes of the grid from the header's font. If that font measures 20 for the sample
// text, rows become 22 high (1.1 x 20) and columns 26 wide (1.2 x 22 = 26.4, rounded).
void THeatMapDlg::ResizeGrid() {
    HeatGrid->setUpdatesEnabled(false);
    QFont fixed = HeatGrid->horizontalHeader()->font();
    const QFontMetrics fm(fixed);
    const int rowHeight = roundEven(1.1 * fm.boundingRect(QStringLiteral("Hg")).height());
    // The style's own minimum would otherwise keep the rows taller than a small font asks for.
    HeatGrid->verticalHeader()->setMinimumSectionSize(1);
    HeatGrid->verticalHeader()->setDefaultSectionSize(std::max(rowHeight, 4));
    int widest = 0;
    for (int c = 1; c < HeatGrid->columnCount(); ++c)
        if (const QTableWidgetItem* h = HeatGrid->horizontalHeaderItem(c))
            widest = std::max(widest, fm.horizontalAdvance(h->text()));
    auto* header = static_cast<TurnedHeader*>(HeatGrid->horizontalHeader());
    // The turned labels need their length as height: a widest label of 80 gives 83, and the header
    // never gets lower than 10.
    header->turnedHeight = std::max(widest + 8 - 5, 10);
    header->setMinimumSectionSize(1);
    const int columnWidth = roundEven(1.2 * rowHeight);
    for (int c = 1; c < HeatGrid->columnCount(); ++c) HeatGrid->setColumnWidth(c, columnWidth);
    HeatGrid->resizeColumnToContents(0);
    header->updateGeometry();
    // Tells the grid to lay out its header again, so that the new height from the size hint takes
    // effect.
    Q_EMIT header->geometriesChanged();
    HeatGrid->setUpdatesEnabled(true);
    {
        // Brings the box in line with the font in use without running its handler, which would set
        // the same fonts again.
        const QSignalBlocker block(FixedFontSize);
        FixedFontSize->setValue(fixed.pointSize());
    }
    // The trees come last because they are fitted to the row heights and column widths just set.
    DrawLeftTree();
    DrawTopTree();
}

// Draws one axis's tree, either for its own page or as the source of the narrow panel beside the
// heat grid. The two differ because the panel's leaves must keep an even distance to match the
// rows or columns, whatever display the page is set to.
void THeatMapDlg::drawDendrogram(bool rows, bool forPanel) {
    const HeatMap::AxisClustering& axis = rows ? rows_ : cols_;
    if (axis.size() < 1) return;
    QComboBox* leaves = rows ? WLeaves : GLeaves;
    const std::vector<int>& labels = rows ? rowLabelsOf_ : colLabelsOf_;
    KMisc::DendrogramInput in;
    in.leafFile = axis.leafFile;
    in.schedule = axis.agglomeration;
    in.title = (forPanel ? leaves->itemText(0) : leaves->currentText()).toUpper();
    in.bySimilarity = !forPanel && leaves->currentIndex() == 1;
    in.fontSize = (rows ? WFontSize : GFontSize)->value();
    in.numClusters = (rows ? WNbCluster : GNbCluster)->value();
    in.palette = ClusterPalette::PaletteNumber();
    // Leaves take their cluster's number as colour; the size check leaves an item uncoloured when
    // it has no label.
    for (int i = 0; i < axis.size(); ++i)
        if (std::size_t(i) < labels.size()) in.itemColors.insert(axis.items[i], labels[std::size_t(i)]);
    QWidget* page = Notebook->widget(rows ? 1 : 2);
    // The picture is 30 narrower than the page but at least 300: a page of 800 gives 770, and one
    // of 200 still gives 300.
    in.width = std::max(page->width() - 30, 300);
    const KMisc::DendrogramPicture out = KMisc::DrawDendrogram(in);
    for (const QString& e : out.errors) KMisc::hvShowMessage(e);
    // Picture, label width and pitch are stored together, since dendrogramSlice uses the last two
    // to cut the first. The pitch is kept at 1 or more.
    if (forPanel) {
        (rows ? wPanelImage_ : gPanelImage_) = out.image;
        (rows ? wLabelWidth_ : gLabelWidth_) = out.labelWidth;
        (rows ? wPitch_ : gPitch_) = std::max(out.lineHeight, 1);
        return;
    }
    (rows ? wImage_ : gImage_) = out.image;
    QLabel* tree = rows ? WTree : GTree;
    tree->setPixmap(QPixmap::fromImage(out.image));
    // The scroll area does not size the label, so it must be given the picture's size here.
    tree->resize(out.image.size());
}

// Brings the page's tree, the panel's picture and the visible panel up to date, in that order, as
// DrawLeftTree cuts from the picture drawn just before.
void THeatMapDlg::RedrawTree() {
    if (!ready_) return;
    drawDendrogram(true, false);
    // The panel always shows agglomeration-order spacing.
    drawDendrogram(true, true);
    DrawLeftTree();
}

void THeatMapDlg::RedrawTreeGroup() {
    if (!ready_) return;
    drawDendrogram(false, false);
    drawDendrogram(false, true);
    DrawTopTree();
}

// Cuts out the branches of count leaves, the first of them counted from 1, and leaves the item
// names off. The result is empty when nothing was drawn yet or no leaf is asked for.
QImage THeatMapDlg::dendrogramSlice(bool rows, int first, int count) const {
    const QImage& image = rows ? wPanelImage_ : gPanelImage_;
    const int pitch = rows ? wPitch_ : gPitch_;
    const int label = rows ? wLabelWidth_ : gLabelWidth_;
    if (image.isNull() || count <= 0) return {};
    const int x0 = std::max(label - 2, 0);
    // Leaf k is centred at k times the pitch, so the cut runs half a pitch to either side. With a
    // pitch of 20, leaves 3 to 6 lie between 50 and 130.
    const int y0 = first * pitch - pitch / 2;
    const int y1 = (first + count) * pitch - pitch / 2;
    // Mirrored, so that the root is at the left and the leaves face the grid.
    return image.copy(QRect(x0, y0, image.width() - x0, y1 - y0)).mirrored(true, false);
}

// Shows the part of the tree that belongs to the rows in view, shrunk so that each leaf meets its
// row. It does nothing while the panel is hidden or there is no clustering.
void THeatMapDlg::DrawLeftTree() {
    if (!ready_ || !LeftTree->isVisibleTo(this) || LeftTree->width() <= 0 || HeatGrid->rowCount() == 0)
        return;
    QPixmap panel(std::max(LeftTree->width(), 1), std::max(HeatGrid->height(), 1));
    panel.fill(Qt::white);
    const int top = std::max(HeatGrid->rowAt(0), 0);
    int bottom = HeatGrid->rowAt(HeatGrid->viewport()->height() - 1);
    // No row at the lower edge means that the grid ends above it, so the last row is the last one
    // in view.
    if (bottom < 0) bottom = HeatGrid->rowCount() - 1;
    const int visible = bottom - top + 1;
    // Grid rows count from 0 and leaves from 1: with rows 5 to 14 in view the slice starts at leaf
    // 6 and takes 10.
    const QImage slice = dendrogramSlice(true, top + 1, visible);
    if (!slice.isNull()) {
        QPainter p(&panel);
        // The panel starts level with the header, so the header's height is added. The row's own
        // position is negative when it is partly scrolled out, which shifts the tree up with it.
        const int y = HeatGrid->horizontalHeader()->height() + 2 + HeatGrid->rowViewportPosition(top);
        // One height stands for all rows, because ResizeGrid gives every row the same.
        const int rowH = HeatGrid->rowHeight(0);
        p.drawImage(QPoint(0, y), HeatMap::ShrinkKeepingLines(slice, panel.width(), rowH * visible));
    }
    LeftTree->setPixmap(panel);
}

// The same for the columns in view. The slice is shrunk while it still lies on its side, which is
// why the panel's height is passed as the width, and it is transposed only when drawn.
void THeatMapDlg::DrawTopTree() {
    if (!ready_ || !TopTree->isVisibleTo(this) || TopTree->height() <= 0 || HeatGrid->columnCount() < 2)
        return;
    QPixmap panel(std::max(TopTree->width(), 1), std::max(TopTree->height(), 1));
    panel.fill(Qt::white);
    // The maximum skips the column of names and also covers a result of -1. Data columns start at
    // 1 in the grid just as leaves do, so no shift is needed for the slice.
    const int first = std::max(HeatGrid->columnAt(HeatGrid->columnWidth(0)), 1);
    int last = HeatGrid->columnAt(HeatGrid->viewport()->width() - 1);
    if (last < 0) last = HeatGrid->columnCount() - 1;
    const int visible = last - first + 1;
    const QImage slice = dendrogramSlice(false, first, visible);
    if (!slice.isNull()) {
        const int colW = HeatGrid->columnWidth(1);
        const QImage work = HeatMap::ShrinkKeepingLines(slice, panel.height(), colW * visible);
        // The width of the names' column cancels out, which leaves 2, the left panel if shown and
        // the column's position in view: with a panel of 120 and the column at 150 the tree starts
        // at 272.
        const int offset = HeatGrid->columnWidth(0) + 2 + (ClusterRow->isChecked() ? LeftTree->width() : 0) +
                           HeatGrid->columnViewportPosition(first) - HeatGrid->columnWidth(0);
        QPainter p(&panel);
        p.drawImage(offset, 0, transposed(work));
    }
    TopTree->setPixmap(panel);
}

// Shows the steps of both clusterings as lines of four cells, formatted by how their first cell
// begins.
void THeatMapDlg::ShowStat() {
    const QVector<QStringList> lines = HeatMap::StatLines(rows_.agglomeration, cols_.agglomeration);
    StatGrid->clear();
    StatGrid->setColumnCount(4);
    StatGrid->setRowCount(int(lines.size()));
    // Spans set for earlier lines are dropped before the new lines set their own.
    StatGrid->clearSpans();
    for (int r = 0; r < lines.size(); ++r) {
        const QString first = lines[r].value(0);
        // A line that starts with a letter is a heading and is set in bold; a number or an empty
        // first cell leaves it plain.
        const bool bold = !first.isEmpty() && first[0].isLetter();
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(lines[r].value(c));
            if (bold) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            item->setTextAlignment((first.startsWith(u'C') ? Qt::AlignLeft : Qt::AlignHCenter) |
                                   Qt::AlignVCenter);
            StatGrid->setItem(r, c, item);
        }
        if (first.startsWith(QStringLiteral("Clustering progress"))) StatGrid->setSpan(r, 0, 1, 4);
    }
    StatGrid->resizeColumnsToContents();
    // Must follow the automatic sizing, which would overwrite the fixed width.
    StatGrid->setColumnWidth(0, 60);
}

// Paints the complete heatmap, rows scrolled out of view included, at the grid's present cell
// sizes. Cells are coloured as in recolour, while the selection and the cluster borders are left
// out.
QImage THeatMapDlg::HeatmapImage() const {
    const int codes = HeatGrid->rowCount();
    const int groups = HeatGrid->columnCount() - 1;
    if (codes <= 0 || groups <= 0) return {};
    const int rowH = HeatGrid->rowHeight(0);
    const int colW = HeatGrid->columnWidth(1);
    const int nameW = HeatGrid->columnWidth(0);
    const int headerH = HeatGrid->horizontalHeader()->height();
    const int left = ClusterRow->isChecked() ? std::max(LeftTree->width(), 1) : 0;
    const int top = ClusterCol->isChecked() && !TopTree->isHidden() ? std::max(TopTree->height(), 1) : 0;
    // For 30 codes and 10 groups with cells 26 by 22, names 150, left tree 120, header 90 and top
    // tree 100 the picture is 530 wide and 850 high.
    QImage image(colW * groups + nameW + left, rowH * codes + headerH + top, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    if (left > 0) {
        // All leaves at once, unlike the panel, which takes only those in view.
        const QImage slice = dendrogramSlice(true, 1, codes);
        if (!slice.isNull())
            p.drawImage(QPoint(0, headerH + top),
                        HeatMap::ShrinkKeepingLines(slice, left, image.height() - headerH - top));
    }
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(std::max(HeatGrid->font().pointSize(), 1));
    p.setFont(font);
    const QFontMetrics fm(font);
    for (int q = 1; q <= codes; ++q) {
        const int y = (q - 1) * rowH + headerH + top;
        p.setPen(Qt::black);
        p.drawText(QRect(left + 5, y, nameW - 5, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                   HeatGrid->item(q - 1, 0)->text());
        for (int s = 1; s <= groups; ++s) {
            const QTableWidgetItem* item = HeatGrid->item(q - 1, s);
            double v = 0;
            // A cell without a usable number is skipped and stays white.
            if (!item || !HeatMap::CellValue(item->text(), v)) continue;
            const QColor colour(
                HeatMap::SchemeColor(ColorScheme->currentIndex(), HeatMap::Intensity(v, legend_)));
            // A rectangle made from two corner points includes both, hence the minus 1; otherwise
            // each cell would run into the next.
            p.fillRect(QRect(QPoint((s - 1) * colW + nameW + left, y),
                             QPoint(s * colW + nameW + left - 1, y + rowH - 1)),
                       colour);
        }
    }
    for (int s = 1; s <= groups; ++s) {
        const QString text =
            HeatGrid->horizontalHeaderItem(s) ? HeatGrid->horizontalHeaderItem(s)->text() : QString();
        const int x = (s - 1) * colW + nameW + left;
        if (ClusterCol->isChecked() && top > 0) {
            // The tree spans all groups and is drawn once, in the pass for the first one.
            const QImage slice = dendrogramSlice(false, 1, groups);
            if (s == 1 && !slice.isNull())
                p.drawImage(nameW + left, 0, transposed(HeatMap::ShrinkKeepingLines(slice, top, colW * groups + 1)));
        }
        p.save();
        // The turned text runs upward from here. Below a tree it starts as far down as it is long,
        // so that all labels end at the tree: with the tree 100 high, a label of 40 starts at 140.
        // Without a tree it starts 5 above the cells.
        const int baseY =
            ClusterCol->isChecked() && top > 0 ? top + fm.horizontalAdvance(text) : headerH + top - 5;
        // Once turned, the letters extend to the left of their baseline by the ascent. A column 26
        // wide with an ascent of 14 puts the baseline at 20, so the letters cover 6 to 20 and
        // stand centred.
        p.translate(x + (colW + fm.ascent()) / 2, baseY);
        p.rotate(-90);
        p.setPen(Qt::black);
        p.drawText(0, 0, text);
        p.restore();
    }
    return image;
}

void THeatMapDlg::SaveBtnClick(int action) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QImage image = HeatmapImage();
    // The wait cursor covers only the drawing and is gone before the picture is handed on.
    QApplication::restoreOverrideCursor();
    if (image.isNull()) return;
    if (action == 0)
        main_.SavePicture(image);
    else if (action == 1)
        main_.PrintGraphic(image);
    else
        main_.AppendPictureToReport(QStringLiteral("Heatmap "), QString(), QPixmap::fromImage(image));
}

// Turns the selected cells into a list of codes and a list of column values and has the owner show
// their hits. The two lists are independent: selecting code A in column X and code B in column Y
// asks for both codes in both columns.
void THeatMapDlg::ShowHits() {
    if (!owner_) return;
    QStringList codes, values;
    for (const QModelIndex& i : HeatGrid->selectionModel()->selectedIndexes()) {
        // The names' column is no cell of the table, and positions outside the present orders have
        // no loaded row or column behind them.
        if (i.column() < 1 || i.row() >= rowOrder_.size() || i.column() - 1 >= colOrder_.size()) continue;
        // One row can stand for several codes. Several cells of the same row would repeat them, so
        // each is taken once, regardless of case; column values are compared exactly.
        for (const QString& code : owner_->CodesOfRow(rowLabels_.value(rowOrder_[i.row()])))
            if (!codes.contains(code, Qt::CaseInsensitive)) codes << code;
        const QString value = owner_->ColumnKey(headers_.value(colOrder_[i.column() - 1]));
        if (!values.contains(value)) values << value;
    }
    if (codes.isEmpty()) return;
    codes.sort();
    values.sort();
    owner_->ShowHits(codes, values);
    // Brings this dialog back to the front after the owner has shown the hits.
    raise();
}

// Frees the clustering and the tables. ready_ goes first, so that slots and border tests stop
// reading data that is about to vanish.
void THeatMapDlg::ClearRessources() {
    ready_ = false;
    rows_ = {};
    cols_ = {};
    HeatGrid->clear();
    HeatGrid->setRowCount(2);
    HeatGrid->setColumnCount(2);
    for (QTableWidget* t : {WordGrid, GroupGrid}) {
        t->clear();
        t->setRowCount(2);
        t->setColumnCount(2);
    }
    StatGrid->clear();
    StatGrid->setRowCount(0);
}

// The labels may be emptied only with ready_ off, as ClearRessources leaves it: the border tests
// look them up by row and column while it is set.
void THeatMapDlg::Finalize() {
    rowLabelsOf_.clear();
    colLabelsOf_.clear();
    wImage_ = gImage_ = wPanelImage_ = gPanelImage_ = QImage();
    initialized_ = false;
}

// Does its work only at the first show after Initialize, when the saved options are loaded and the
// fonts and sizes can be measured; later shows leave the grid as it was.
void THeatMapDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!firstActivation_) return;
    firstActivation_ = false;
    KMisc::LoadFormOptions(this);
    // ResizeGrid measures the header's font, so the size held by the box has to be in it
    // beforehand.
    if (FixedFontSize->value() > 4) {
        QFont f = HeatGrid->horizontalHeader()->font();
        f.setPointSize(FixedFontSize->value());
        HeatGrid->horizontalHeader()->setFont(f);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tablesToHeaders();
    QApplication::restoreOverrideCursor();
    ResizeGrid();
    if (ColorScheme->currentIndex() < 0) ColorScheme->setCurrentIndex(0);
    // A scheme restored from the settings: the legend and the cells take it at once.
    UpdateLegend();
    recolour();
    RedrawTree();
    RedrawTreeGroup();
}

void THeatMapDlg::tablesToHeaders() {
    for (QTableWidget* t : {WordGrid, GroupGrid}) {
        const QFontMetrics fm(t->horizontalHeader()->font());
        for (int c = 1; c < t->columnCount(); ++c) {
            const QTableWidgetItem* h = t->horizontalHeaderItem(c);
            // Each column is as wide as its heading with two blanks, but at least 35, which leaves
            // room for the short numbers under a short heading.
            t->setColumnWidth(
                c, std::max(35, fm.horizontalAdvance((h ? h->text() : QString()) + QStringLiteral("  "))));
        }
        t->resizeColumnToContents(0);
    }
}

// The options are saved at every hide, so they are kept however the dialog is left.
void THeatMapDlg::hideEvent(QHideEvent* event) {
    KMisc::SaveFormOptions(this);
    QDialog::hideEvent(event);
}

// The panels show only the rows and columns in view, and a new size changes which those are.
void THeatMapDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    DrawLeftTree();
    DrawTopTree();
}

void THeatMapDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) KMisc::RefreshForm(this);
    // Every key is passed on, Alt included, so that the dialog's own keys such as Escape keep
    // working.
    QDialog::keyPressEvent(event);
}
