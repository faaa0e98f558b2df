/*
 * Shows how well each item fits its cluster, as a horizontal bar chart and a table drawn from one
 * result. The clustering window owns the items, the colours and the number of clusters;
 * ComputeSilhouette() reads them together with the similarities from a work file, stores the
 * result and has display() fill both views. A new number in this dialog goes to the owner first
 * and is then computed from there. The bars carry the index of their member, which is also its
 * table row, and this links hovering and clicking in the chart to the table. Each successful
 * computation also adds a line to the batch list, which the batch run fills for a series of
 * cluster counts.
 */
#include "forms/multivariate/SilhouetteFrm.h"

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscWorkFiles.h"
#include "forms/charts/Chartopt.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/multivariate/Dendrodfm.h"
#include "multivariate/clusterviews/ClusterPalette.h"
#include "multivariate/cooccurrence/Cooccurrence.h"
#include "platform/runtime/Exceptions.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

const QString kSilhouetteTitle = QStringLiteral("Silhouette Analysis");

// A row whose cluster differs from the row above starts with a thick black line.
class SilhouetteRowDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference to the dialog's running flag, not a copy, so painting sees its current
    // state.
    SilhouetteRowDelegate(QTableWidget* grid, const bool& running) : QStyledItemDelegate(grid), grid_(grid), running_(running) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, option, index);
        // Nothing is compared while a computation is running, and the first row has none above it.
        if (running_ || index.row() == 0) return;
        const QTableWidgetItem* here = grid_->item(index.row(), Silhouette::colCluster);
        const QTableWidgetItem* above = grid_->item(index.row() - 1, Silhouette::colCluster);
        if (here && above && here->text() != above->text()) {
            p->save();
            p->setPen(QPen(Qt::black, 2));
            // The pen is 2 pixels wide and centred on its coordinate, so the offset of 1 keeps the
            // line inside this cell instead of half in the row above.
            p->drawLine(option.rect.topLeft() + QPoint(0, 1), option.rect.topRight() + QPoint(0, 1));
            p->restore();
        }
    }

private:
    QTableWidget* grid_;
    const bool& running_;
};

QToolButton* silhouetteTool(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(text);
    return b;
}

}  // namespace

// Holds only a reference to the chart, which must outlive the widget. Mouse tracking makes
// hovering work without a pressed button.
TSilhouetteChart::TSilhouetteChart(kv::chart::TChart& chart, QWidget* parent) : QWidget(parent), chart_(chart) {
    setObjectName(QStringLiteral("Chart1"));
    setMinimumSize(250, 200);
    setMouseTracking(true);
}

void TSilhouetteChart::paintEvent(QPaintEvent*) {
    chart_.AdjustAxes();
    QPainter p(this);
    // The layout of the last painting is kept for barAt(), so hits are tested against what is on
    // the screen.
    layout_ = kv::chart::PaintChart(p, chart_, QRectF(rect()));
}

// Returns the point's index in the series, or -1 beside the bars. As display() adds one point for
// each entry of bars_, the index is valid there too.
int TSilhouetteChart::barAt(const QPoint& pos) const {
    if (const auto hit = layout_.HitTest(pos)) return hit->point;
    return -1;
}

void TSilhouetteChart::mouseMoveEvent(QMouseEvent* e) {
    emit hovered(barAt(e->position().toPoint()));
    QWidget::mouseMoveEvent(e);
}

void TSilhouetteChart::mousePressEvent(QMouseEvent* e) {
    emit clicked(barAt(e->position().toPoint()));
    QWidget::mousePressEvent(e);
}

// Reports -1 so that the caption does not keep the last item's name once the mouse has left.
void TSilhouetteChart::leaveEvent(QEvent* e) {
    emit hovered(-1);
    QWidget::leaveEvent(e);
}

TSilhouetteDlg::TSilhouetteDlg(TMain& main, TDendrogram& owner, QWidget* parent)
    : QDialog(parent), main_(main), owner_(owner) {
    setObjectName(QStringLiteral("SilhouetteDlg"));
    setWindowTitle(kSilhouetteTitle);
    setSizeGripEnabled(true);
    chart_.legend.visible = false;
    chart_.view3D.view3D = false;
    chart_.leftAxis.visible = false;
    chart_.leftAxis.inverted = true;  // the first item on top
    chart_.leftAxis.gridVisible = false;

    NbCluster = new QSpinBox(this);
    NbCluster->setObjectName(QStringLiteral("NbCluster"));
    // Only a placeholder; Initialize() takes the real upper limit from the owner.
    NbCluster->setRange(1, 1);
    SaveBtn = silhouetteTool("SaveBtn", QStringLiteral("Save chart"), this);
    PrintBtn = silhouetteTool("PrintBtn", QStringLiteral("Print chart"), this);
    ReportBtn = silhouetteTool("ReportBtn", QStringLiteral("Append table to report"), this);
    CopyBtn = silhouetteTool("CopyBtn", QStringLiteral("Copy to clipboard"), this);
    PaletteBtn = silhouetteTool("PaletteBtn", QStringLiteral("Choose color palette"), this);
    EditBtn = silhouetteTool("EditBtn", QStringLiteral("Edit chart"), this);
    BatchBtn = silhouetteTool("BatchBtn", QStringLiteral("Batch"), this);
    BatchBtn->setVisible(KMisc::DeveloperMode);

    Chart1 = new TSilhouetteChart(chart_, this);
    SilGrid = new QTableWidget(0, 6, this);
    SilGrid->setObjectName(QStringLiteral("SilGrid"));
    SilGrid->setHorizontalHeaderLabels(Silhouette::Headers());
    SilGrid->verticalHeader()->hide();
    SilGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    SilGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SilGrid->setItemDelegate(new SilhouetteRowDelegate(SilGrid, running_));

    ToolPanel = new QWidget(this);
    ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
    ToolPanel->installEventFilter(this);
    auto* bar = new QHBoxLayout(ToolPanel);
    bar->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("No. clusters:"), this);
    bar->addWidget(label);
    bar->addWidget(NbCluster);
    bar->addStretch();
    for (QToolButton* b : {SaveBtn, PrintBtn, ReportBtn, CopyBtn, PaletteBtn, EditBtn, BatchBtn}) bar->addWidget(b);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(Chart1);
    splitter->addWidget(SilGrid);
    splitter->setStretchFactor(0, 1);
    auto* v = new QVBoxLayout(this);
    v->addWidget(ToolPanel);
    v->addWidget(splitter, 1);
    resize(900, 560);

    // Asks which of the two views a tool button should act on: 0 is the chart, 1 the table, and -1
    // means the menu was closed without a choice.
    chooseTarget = [](QToolButton* button) {
        QMenu menu(button);
        QAction* chart = menu.addAction(QStringLiteral("Chart"));
        QAction* table = menu.addAction(QStringLiteral("Table"));
        QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
        return chosen == chart ? 0 : chosen == table ? 1 : -1;
    };
    execDialog = [](QDialog* d) { return d->exec(); };

    connect(NbCluster, &QSpinBox::valueChanged, this, &TSilhouetteDlg::NbClusterChange);
    for (QToolButton* b : {SaveBtn, PrintBtn, ReportBtn, CopyBtn})
        connect(b, &QToolButton::clicked, this, [this, b] { toolbarAction(b); });
    connect(PaletteBtn, &QToolButton::clicked, this, [this] { owner_.PaletteBtnClick(); });
    connect(EditBtn, &QToolButton::clicked, this, [this] {
        TChartOptions editor(this);
        editor.setWindowTitle(kSilhouetteTitle);
        editor.SetChartConfig(&chart_, 2, false, [this] { Chart1->update(); });
        execDialog(&editor);
        Chart1->update();
    });
    connect(BatchBtn, &QToolButton::clicked, this, &TSilhouetteDlg::BatchBtnClick);
    connect(Chart1, &TSilhouetteChart::hovered, this, &TSilhouetteDlg::ChartHover);
    connect(Chart1, &TSilhouetteChart::clicked, this, &TSilhouetteDlg::ChartClick);
}

TSilhouetteDlg::~TSilhouetteDlg() {
    KMisc::Trace(QStringLiteral("SI Start"));
}

bool TSilhouetteDlg::eventFilter(QObject* watched, QEvent* event) {
    // A double click on the tool bar shows the batch lines gathered so far.
    if (watched == ToolPanel && event->type() == QEvent::MouseButtonDblClick) {
        ShowBatchResults();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Developer mode may have changed since the dialog was built, so the button is set again at each
// showing.
void TSilhouetteDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    BatchBtn->setVisible(KMisc::DeveloperMode);
}

QStringList TSilhouetteDlg::items() const {
    return owner_.ClusteredItemsList();
}

// Computes first and opens the dialog modally only if it is not yet on screen; a visible one just
// gets its new contents.
void TSilhouetteDlg::Execute() {
    batch_.clear();
    ComputeSilhouette();
    if (isVisible()) return;
    Initialize();
    int widths = 0;
    for (int c = 0; c < SilGrid->columnCount(); ++c) widths += SilGrid->columnWidth(c);
    const QScreen* screen = owner_.screen() ? owner_.screen() : QApplication::primaryScreen();
    const int wanted = Chart1->width() + 40 + widths;
    const int room = screen ? screen->availableGeometry().width() : 1366;
    // Widens the dialog so that chart and table fit side by side, but never narrows it. With a
    // chart of 400 and columns of 600 the wanted width is 1040, so a 900 wide dialog grows to 1040
    // on a 1920 screen. If the wanted width does not fit the screen, the size stays as it is.
    if (wanted < room && wanted > width()) resize(std::min(wanted, 1366), height());
    execDialog(this);
}

void TSilhouetteDlg::Initialize() {
    // Copying the owner's count must not look like a change by the user, which would go back to
    // the owner through NbClusterChange().
    const QSignalBlocker block(NbCluster);
    // The range comes before the value: with the initial range of 1 to 1, a value of 5 would be
    // cut to 1.
    NbCluster->setRange(1, std::max(owner_.NbCluster3->maximum(), 1));
    NbCluster->setValue(owner_.NbCluster3->value());
}

void TSilhouetteDlg::NbClusterChange() {
    // Changes during a computation or before the dialog is shown are ignored.
    if (running_ || !isVisible()) return;
    if (NbCluster->value() != owner_.NbCluster3->value()) {
        owner_.NbCluster3->setValue(NbCluster->value());  // the window renumbers its clusters
        ComputeSilhouette();
    }
}

// Computes for the owner's current count, not for the spin box. If reading or checking fails, a
// message is shown, the earlier result and display stay, and no batch line is added.
void TSilhouetteDlg::ComputeSilhouette() {
    // Guards against a nested call while a computation is under way; the check at the end catches
    // up on a count that changed meanwhile.
    if (running_) return;
    running_ = true;
    const int k = owner_.NbCluster3->value();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        KMisc::TCrossArray cross;
        KMisc::ReadCrossArrayFromFile(QDir(KMisc::TempPath).filePath(Cooccurrence::kCrossDat2), cross);
        const QStringList names = items();
        const int n = int(names.size());
        // The file must fit the current items, and the colour vector needs one entry more than
        // there are items: 12 items need at least 13.
        if (!Silhouette::CrossMatches(cross, n) || int(owner_.FColorVect().size()) < n + 1)
            throw std::runtime_error("The similarities of the analysis do not match its items: run it again.");
        // The Ochiai index is shown on its own scale; case similarity has no index.
        const bool ochiai = owner_.ClusterWord->isChecked() && owner_.Coefficient->currentIndex() == 2;
        result_ = Silhouette::Compute(names, owner_.FColorVect(), k, [&](int i, int j) {
            return Silhouette::CrossSimilarity(cross, n, i, j, ochiai);
        });
        // In a batch run only the last count is drawn; the others just leave their line.
        if (!batchRunning_ || k == batchLast_) display();
        batch_ << Silhouette::BatchLine(result_);
    } catch (const kv::rt::EInOutError& e) {
        KMisc::hvShowMessage(QStringLiteral("The similarities of the analysis cannot be read: ") + e.Message());
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    running_ = false;
    // If the owner's count is no longer the one computed, the result is out of date and is
    // computed again. The flag must be cleared first, or this call would return at once.
    if (owner_.NbCluster3->value() != k) ComputeSilhouette();
}

// Rebuilds chart and table from result_. Both must come from the same result, because the indexes
// in bars_ point into its members.
void TSilhouetteDlg::display() {
    chart_.RemoveAllSeries();
    kv::chart::TChartSeries& series = chart_.AddSeries(QStringLiteral("Silhouette"));
    series.kind = kv::chart::SeriesKind::HorizBar;
    series.colorEachPoint = true;
    series.marks.visible = false;
    bars_ = Silhouette::Bars(result_);
    for (const Silhouette::Bar& b : bars_) {
        // A negative member marks a bar that stands for no item; it is drawn white, and hovering
        // or clicking treats it like empty space.
        const KMisc::TColor color = b.member < 0 ? kv::chart::clWhite : ClusterPalette::ClusterColor(b.colorNumber);
        series.Add(b.value, b.label, color);
    }
    chart_.title = QStringList{Silhouette::Title(result_)};

    const QVector<QStringList> rows = Silhouette::TableRows(result_);
    SilGrid->clearContents();
    SilGrid->setRowCount(int(rows.size()));
    SilGrid->setHorizontalHeaderLabels(Silhouette::Headers());
    // Runs while the cells are still empty, so the columns take their width from the headers; the
    // two text columns are measured from their contents below.
    SilGrid->resizeColumnsToContents();
    for (int r = 0; r < rows.size(); ++r) {
        // Table rows and members run in the same order, so the row number finds the member.
        const bool negative = result_.members[std::size_t(r)].silhouette < 0;
        for (int c = 0; c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            if (negative) item->setForeground(Qt::red);
            SilGrid->setItem(r, c, item);
        }
    }
    const QFontMetrics fm(SilGrid->font());
    int widest = 0, widestName = 0;
    for (const QStringList& row : rows) {
        widest = std::max(widest, fm.horizontalAdvance(row[Silhouette::colAlternateItems]));
        widestName = std::max(widestName, fm.horizontalAdvance(row[Silhouette::colItem]));
    }
    // Leaves a small margin and a minimum: a widest text of 100 pixels gives 108, one of 20 gives
    // 40.
    SilGrid->setColumnWidth(Silhouette::colAlternateItems, std::max(widest + 8, 40));
    SilGrid->setColumnWidth(Silhouette::colItem, std::max(widestName + 20, 40));
    Chart1->update();
}

QImage TSilhouetteDlg::ChartImage() {
    chart_.AdjustAxes();
    // Each side is raised to its minimum separately, so a chart of 350 by 500 on the screen is
    // rendered at 400 by 500.
    return kv::chart::RenderChart(chart_, Chart1->size().expandedTo(QSize(400, 300)));
}

void TSilhouetteDlg::toolbarAction(QToolButton* button) {
    const int target = chooseTarget ? chooseTarget(button) : -1;
    // A dismissed menu cancels the action.
    if (target < 0) return;
    const bool chart = target == 0;
    if (button == SaveBtn) {
        if (chart)
            main_.SavePicture(ChartImage());
        else
            main_.SaveTableToDisk(true, kSilhouetteTitle, SilGrid, false, true);
    } else if (button == PrintBtn) {
        if (chart)
            main_.PrintGraphic(ChartImage());
        else
            main_.PrintTheGrid(kSilhouetteTitle, SilGrid);
    } else if (button == ReportBtn) {
        if (chart)
            main_.AppendChartToReport(kSilhouetteTitle, QString(), chart_);
        else
            main_.AppendGridToReport(kSilhouetteTitle, QString(), SilGrid);
    } else if (button == CopyBtn) {
        if (chart) {
            QApplication::clipboard()->setImage(ChartImage());
        } else {
            // The table is copied from the result rather than the grid, with tabs between columns
            // and one line per row, so that it can be pasted into a spreadsheet.
            QStringList lines{Silhouette::Headers().join(u'\t')};
            for (const QStringList& row : Silhouette::TableRows(result_)) lines << row.join(u'\t');
            QApplication::clipboard()->setText(lines.join(u'\n'));
        }
    }
}

// Steps through the suggested cluster counts and shows the collected lines. The owner's count
// moves along and is not set back afterwards.
void TSilhouetteDlg::BatchBtnClick() {
    batch_.clear();
    const std::vector<int> counts = Silhouette::BatchCounts(int(items().size()));
    if (!counts.empty()) {
        batchRunning_ = true;
        // Set before the loop, since ComputeSilhouette() compares each count with it to decide
        // whether to draw.
        batchLast_ = counts.back();
        for (int k : counts) {
            // Setting a spin box to the value it already has emits no signal, so this case
            // computes directly. Otherwise the change itself leads through NbClusterChange() to
            // the computation.
            if (NbCluster->value() == k) {
                owner_.NbCluster3->setValue(k);
                ComputeSilhouette();
            } else {
                NbCluster->setValue(k);
            }
        }
        batchRunning_ = false;
    }
    ShowBatchResults();
}

// The lines also replace the clipboard's contents. Without a batch run they are those of the
// computations since the dialog was opened or refreshed by Execute().
void TSilhouetteDlg::ShowBatchResults() {
    QApplication::clipboard()->setText(batch_.join(u'\n'));
    KMisc::hvShowMessage(batch_.join(u'\n'));
}

// Names the item under the mouse in the window caption. A negative silhouette means the item is on
// average closer to another cluster than to its own, so the first items of that alternate cluster
// are added.
void TSilhouetteDlg::ChartHover(int bar) {
    if (bar < 0 || bar >= int(bars_.size()) || bars_[std::size_t(bar)].member < 0) {
        setWindowTitle(kSilhouetteTitle);
        return;
    }
    const Silhouette::Member& m = result_.members[std::size_t(bars_[std::size_t(bar)].member)];
    QString caption = kSilhouetteTitle + QStringLiteral(" - ") + m.name;
    if (m.silhouette < 0) caption += QStringLiteral(" --> ") + Silhouette::FirstItemsOf(result_, m.alternate);
    setWindowTitle(caption);
}

void TSilhouetteDlg::ChartClick(int bar) {
    ChartHover(bar);
    if (bar < 0 || bar >= int(bars_.size()) || bars_[std::size_t(bar)].member < 0) return;
    const int row = bars_[std::size_t(bar)].member;
    const int cluster = result_.members[std::size_t(row)].cluster;
    // Walks back to the first row of the item's cluster, relying on the members of a cluster being
    // adjacent. With clusters 1, 1, 2, 2, 2 and a click on row 4, it stops at row 2.
    int first = row;
    while (first > 0 && result_.members[std::size_t(first - 1)].cluster == cluster) --first;
    SilGrid->selectRow(row);
    // The order of the two scrolls matters: the cluster's start goes to the top first, then the
    // view moves on only as far as needed if the clicked row lies below the visible part.
    SilGrid->scrollToItem(SilGrid->item(first, 0), QAbstractItemView::PositionAtTop);
    SilGrid->scrollToItem(SilGrid->item(row, 0), QAbstractItemView::EnsureVisible);
}
