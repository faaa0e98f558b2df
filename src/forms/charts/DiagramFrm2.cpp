/*
 * Shows the link diagram held in d_ as a graphics scene and turns toolbar, menu, mouse and key
 * actions into changes of that model. Scene items are copies that carry their index in the model,
 * so a command first calls syncFromScene to bring moved nodes and the selection back, then changes
 * the model, then rebuilds the scene. Edits end in afterEdit, which also stores the state in
 * LinkDiagram::Run(), the object that holds the undo ring and from which a new window loads.
 * Layouts, zoom and export work on the same model and scene.
 */
#include "forms/charts/DiagramFrm2.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSlider>
#include <QStyleOptionGraphicsItem>
#include <QSvgGenerator>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "core/KMiscMessages.h"
#include "forms/charts/DualList.h"
#include "forms/charts/EditBlock.h"
#include "forms/charts/EditBlocks.h"
#include "forms/charts/SizingFrm.h"
#include "platform/runtime/NumberFormat.h"

namespace {

QFont qfont(const LinkCanvas::Font& f) {
    QFont q(f.name);
    // Qt refuses point sizes of 0 or less, hence the floor of 1. The style is a bit set: 5 gives
    // bold (1) and underlined (4).
    q.setPointSizeF(std::max(f.size, 1));
    q.setBold(f.style & 1);
    q.setItalic(f.style & 2);
    q.setUnderline(f.style & 4);
    q.setStrikeOut(f.style & 8);
    return q;
}

// Builds the outline from (0, 0), since the item itself sits at the block's position. Shapes
// without a case of their own become rectangles.
QPainterPath shapePath(const LinkCanvas::Block& b) {
    QPainterPath p;
    const QRectF r(0, 0, b.width, b.height);
    switch (b.shape) {
    case LinkCanvas::Shape::Ellipse: p.addEllipse(r); break;
    case LinkCanvas::Shape::Diamond:
        p.moveTo(r.center().x(), r.top());
        p.lineTo(r.right(), r.center().y());
        p.lineTo(r.center().x(), r.bottom());
        p.lineTo(r.left(), r.center().y());
        p.closeSubpath();
        break;
    case LinkCanvas::Shape::RoundRect:
    case LinkCanvas::Shape::RoundSquare: p.addRoundedRect(r, b.width / 5, b.height / 5); break;
    default: p.addRect(r);
    }
    return p;
}

// A node: its shape with the gradient, the label centred over it, not clipped.
class BlockItem : public QGraphicsItem {
public:
    BlockItem(const LinkCanvas::Block& b, int index) : b_(b), index_(index) {
        setPos(b.left, b.top);
        // The flags come first because Qt ignores setSelected on an item that is not selectable.
        setFlags(ItemIsSelectable | ItemIsMovable);
        setSelected(b.selected);
        setVisible(b.visible);
        // Links stay at the default height 0, so nodes cover the line ends that run to their
        // centres.
        setZValue(1);
        const QFontMetricsF fm(qfont(b.text.font));
        const double w = fm.horizontalAdvance(b.text.text);
        // Centred on the node and free to stick out: a node 40 wide with a label 100 wide gives a
        // left edge of 20 - 50 - 2 = -32 and a width of 104.
        text_ = QRectF(b.width / 2 - w / 2 - 2, b.height / 2 - fm.height() / 2, w + 4, fm.height());
    }
    int index() const { return index_; }
    // Includes the label where it is wider than the node; Qt repaints just this area, so a smaller
    // one would leave traces when the node moves.
    QRectF boundingRect() const override { return QRectF(0, 0, b_.width, b_.height).united(text_).adjusted(-2, -2, 2, 2); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem* option, QWidget*) override {
        QLinearGradient g(0, 0, 0, b_.height);
        g.setColorAt(0, QColor::fromRgb(b_.gradientStart));
        g.setColorAt(1, QColor::fromRgb(b_.gradientEnd));
        p->setPen(QPen(isSelected() ? QColor(Qt::blue) : QColor::fromRgb(b_.border), isSelected() ? 2 : 1));
        p->setBrush(b_.gradientVisible ? QBrush(g) : QBrush(QColor::fromRgb(b_.gradientEnd)));
        p->drawPath(shapePath(b_));
        // A label smaller than a few pixels on screen cannot be read; not drawing it keeps
        // zooming and panning a large network fluent.
        if (b_.text.visible && b_.text.font.size * option->levelOfDetailFromTransform(p->worldTransform()) >= 4) {
            // With font size 10 the label is drawn at 50 % zoom (5) but not at 30 % (3).
            p->setFont(qfont(b_.text.font));
            p->setPen(QColor::fromRgb(b_.text.font.color));
            p->drawText(text_, Qt::AlignCenter | Qt::TextDontClip, b_.text.text);
        }
    }

private:
    LinkCanvas::Block b_;
    int index_;
    QRectF text_;
};

// A link from centre to centre, its value in the middle when shown.
class LineItem : public QGraphicsItem {
public:
    // The ends are in scene coordinates. The item is never moved from (0, 0), so they serve as its
    // own coordinates too.
    LineItem(const LinkCanvas::Line& l, QPointF a, QPointF b, int index) : l_(l), a_(a), b_(b), index_(index) {
        setFlags(ItemIsSelectable);
        setSelected(l.selected);
        setVisible(l.visible);
        // A level or upright link has a box without height or width; the margin gives it one and
        // covers the pen. Pen width 2 adds 6 on each side.
        const double w = std::max(l.penWidth, 1) + 4;
        bounds_ = QRectF(a, b).normalized().adjusted(-w, -w, w, w);
        if (l.text.visible) {
            const QFontMetricsF fm(qfont(l.text.font));
            const QPointF m = (a + b) / 2;
            text_ = QRectF(m.x() - fm.horizontalAdvance(l.text.text) / 2 - 1, m.y() - fm.height() / 2,
                           fm.horizontalAdvance(l.text.text) + 2, fm.height());
            bounds_ = bounds_.united(text_);
        }
    }
    int index() const { return index_; }
    QRectF boundingRect() const override { return bounds_; }
    // Limits hits to a strip along the line, 5 wide for a pen of 1. The default shape is the whole
    // bounding box, which for a slanted link would catch clicks far from it.
    QPainterPath shape() const override {
        QPainterPath p(a_);
        p.lineTo(b_);
        QPainterPathStroker s;
        s.setWidth(std::max(l_.penWidth, 1) + 4);
        return s.createStroke(p);
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem* option, QWidget*) override {
        static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
        const double lod = option->levelOfDetailFromTransform(p->worldTransform());
        QPen pen(isSelected() ? QColor(Qt::blue) : QColor::fromRgb(l_.pen), l_.penWidth);
        // A style outside 0 to 4 takes the nearest entry instead of reading past the table.
        pen.setStyle(styles[std::clamp(l_.penStyle, 0, 4)]);
        // A line about a pixel wide on screen is drawn as a one-pixel line, which the raster
        // engine draws without outlining it first.
        if (l_.penWidth * lod <= 1.5) {
            // A pen of 3 at 50 % zoom gives 1.5 and still comes here; at 100 % it keeps its real
            // width.
            pen.setWidth(0);
            pen.setCosmetic(true);
        }
        p->setPen(pen);
        p->drawLine(a_, b_);
        // Link values drop out earlier than node labels: font size 8 is drawn at 100 % but not at
        // 50 %, where it comes to 4.
        if (l_.text.visible && !text_.isNull() && l_.text.font.size * lod >= 6) {
            p->setFont(qfont(l_.text.font));
            p->setPen(QColor::fromRgb(l_.text.font.color));
            p->drawText(text_, Qt::AlignCenter | Qt::TextDontClip, l_.text.text);
        }
    }

private:
    LinkCanvas::Line l_;
    QPointF a_, b_;
    int index_;
    QRectF bounds_, text_;
};

}  // namespace

// The view: wheel zoom, double click, popup, Alt-click and region zoom.
class TDiagramView : public QGraphicsView {
public:
    TDiagramView(QGraphicsScene* s, TDiagramDlg* page) : QGraphicsView(s, page), page_(page) {
        setRenderHint(QPainter::Antialiasing);
        setDragMode(RubberBandDrag);
        setTransformationAnchor(AnchorUnderMouse);
        setViewportUpdateMode(SmartViewportUpdate);
        // The painter is not restored between items, so each paint() above has to set the pen,
        // brush and font it draws with.
        setOptimizationFlag(DontSavePainterState);
    }
    // Armed by ZoomRegionBtnClick for one rubber band; the zoom itself or a switch to the select
    // or move tool clears it.
    bool regionZoom = false;

protected:
    void wheelEvent(QWheelEvent* e) override {
        if (e->angleDelta().y() > 0)
            page_->ZoomBtnClick();
        else if (e->angleDelta().y() < 0)
            page_->ZoomOutBtnClick();
        // Accepted whatever the direction, so the wheel zooms and does not scroll the view.
        e->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // The base handler runs first so that the click can select its item before DoubleClickNode
        // reads the selection.
        QGraphicsView::mouseDoubleClickEvent(e);
        if (itemAt(e->pos())) page_->DoubleClickNode(e->modifiers() & Qt::ShiftModifier);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Read before the base handler, which ends the rubber band and empties its rectangle.
        const QRect band = rubberBandRect();
        QGraphicsView::mouseReleaseEvent(e);
        // A band of 4 pixels or less in either direction counts as a click and leaves the region
        // tool armed.
        if (regionZoom && e->button() == Qt::LeftButton && band.width() > 4 && band.height() > 4) {
            fitInView(mapToScene(band).boundingRect(), Qt::KeepAspectRatio);
            // fitInView changes the view alone. Its scale goes back into the model as a
            // percentage, 2.5 becoming 250, or the next rebuildScene would return to the old zoom.
            page_->d_.canvas.setZoom(transform().m11() * 100);
            regionZoom = false;
            setCursor(Qt::ArrowCursor);
            page_->syncFromScene();
            return;
        }
        // contextMenuAt and the neighbour selection below read the selection from the model, so it
        // must be current by now.
        page_->syncFromScene();
        if (e->button() == Qt::RightButton) {
            page_->contextMenuAt(e->globalPosition().toPoint());
        } else if (e->modifiers() & Qt::AltModifier) {
            page_->d_.SelectNeighborsOfFirstSelected();
            // The new selection exists in the model alone; a rebuild makes it visible.
            page_->rebuildScene();
        }
        page_->RefreshButtons();
    }

private:
    TDiagramDlg* page_;
};

namespace {
QToolButton* tool(QToolBar* bar, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}
}  // namespace

TDiagramDlg::TDiagramDlg(Host host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("DiagramDlg"));
    // Takes over the state left in the run by an earlier window; the destructor gives it back.
    LinkDiagram::Run().loadInto(d_);
    // The model has no view, so it calls back here when it needs a layout, and the pressed layout
    // button decides which.
    d_.ApplyLayout = [this] { applyLayoutButton(); };
    // The look defaults are read when the dialogs are made.
    editBlocks_ = new TEditBlocksDlg(this);
    d_.looks = editBlocks_->looks();
    sizing_ = new TSizingDlg(this);
    d_.sizing.nodeSize = sizing_->nodeSize();
    d_.sizing.nodeTextSize = sizing_->nodeTextSize();
    d_.sizing.linkTextSize = sizing_->linkTextSize();
    // Positions and selection are synced before the sizes change, since the rebuild afterwards
    // takes them from the model.
    sizing_->onChange = [this](int which) {
        syncFromScene();
        sizing_->applyTo(d_, which);
        rebuildScene();
    };
    editBlock_ = new TEditBlockDlg(this);
    // Runs while the edit dialog is open, so changes show in the diagram behind it.
    editBlock_->onChange = [this] {
        editBlock_->ApplyChanges(d_.canvas);
        rebuildScene();
    };
    dual_ = new TDualListDlg(d_, this);
    dual_->apply = [this](const QStringList& w, int level, int path, double ns, double ls) {
        SelectNewWords(w, level, path, ns, ls);
    };

    auto* scene = new QGraphicsScene(this);
    scene->setItemIndexMethod(QGraphicsScene::BspTreeIndex);
    view_ = new TDiagramView(scene, this);
    view_->setObjectName(QStringLiteral("atDiagram1"));
    // The buttons follow the selection, however it was made.
    connect(scene, &QGraphicsScene::selectionChanged, this, [this] {
        // Clearing and refilling the scene also changes the selection. Syncing then would write a
        // half-built scene over the model's selection.
        if (rebuilding_) return;
        syncFromScene();
        RefreshButtons();
    });
    buildToolbar();
    // A child of the view rather than of a toolbar, so that it can lie over the drawing during a
    // force run.
    Stopbtn = new QToolButton(view_);
    Stopbtn->setObjectName(QStringLiteral("Stopbtn"));
    Stopbtn->setText(QStringLiteral("Stop"));
    Stopbtn->hide();
    connect(Stopbtn, &QToolButton::clicked, this, &TDiagramDlg::StopbtnClick);
    // The force parameters, kept in boxes the user does not see.
    const char* values[6] = {"2", "200", "5000", "0.7", "100000", "0.2"};
    for (int i = 0; i < 6; ++i) {
        // In order: displacement threshold, spring length, iteration limit, damping, repulsion and
        // attraction, the order in which ApplyForceClick reads them.
        Memo[i] = new QLineEdit(QString::fromLatin1(values[i]), this);
        Memo[i]->setObjectName(QStringLiteral("Memo%1").arg(i + 1));
        Memo[i]->hide();
    }
    // The scene is still empty here, even when the run supplied a diagram; refresh() draws it.
    RefreshButtons();
}

TDiagramDlg::~TDiagramDlg() {
    // The scene is a child and goes after this window's own part: its items' removal must not
    // reach the selection handler of a window that no longer exists.
    if (view_ && view_->scene()) view_->scene()->disconnect(this);
    LinkDiagram::Run().takeFrom(d_);
    // The dialogs are children and are destroyed after this body, so editBlocks_ can still take
    // the looks.
    editBlocks_->setLooks(d_.looks);
}

void TDiagramDlg::buildToolbar() {
    auto* bar2 = new QToolBar(this);
    bar2->setObjectName(QStringLiteral("ToolBar2"));
    auto* bar3 = new QToolBar(this);
    bar3->setObjectName(QStringLiteral("ToolBar3"));
    CutBtn = tool(bar2, "CutBtn", QStringLiteral("Delete"), QStringLiteral("Delete selected items"));
    KeywordRetrievalBtn = tool(bar2, "KeywordRetrievalBtn", QStringLiteral("Retrieve..."), QStringLiteral("Keyword retrieval"));
    ConfigBtn = tool(bar2, "ConfigBtn", QStringLiteral("Edit..."), QStringLiteral("Edit selected items"));
    SelectItemsBtn = tool(bar2, "ElGraphicButton2", QStringLiteral("Select Items"), QStringLiteral("Select Items"));
    BtnAddLink = tool(bar2, "BtnAddLink", QStringLiteral("Add more links"), QStringLiteral("Add more links"));
    SelectBtn = tool(bar2, "SelectBtn", QStringLiteral("Update"),
                     QStringLiteral("Update display (remove hidden links and unconnected nodes)"));
    bar2->addSeparator();
    isForce = tool(bar2, "isForce", QStringLiteral("Force"), QStringLiteral("Force based diagram"));
    isCircle = tool(bar2, "isCircle", QStringLiteral("Circle"), QStringLiteral("Circular graph"));
    isMDS = tool(bar2, "isMDS", QStringLiteral("MDS"), QStringLiteral("Multidimensional Scaling Chart"));
    for (QToolButton* b : {isForce, isCircle, isMDS}) b->setCheckable(true);
    isForce->setChecked(true);
    // Each layout handler calls this because a second click on the pressed button would otherwise
    // release it and leave none pressed.
    auto exclusive = [this](QToolButton* on) {
        for (QToolButton* b : {isForce, isCircle, isMDS}) b->setChecked(b == on);
    };
    bar2->addSeparator();
    isSelect = tool(bar2, "isSelect", QStringLiteral("Select"), QStringLiteral("Selection tool"));
    isPanning = tool(bar2, "isPanning", QStringLiteral("Move"), QStringLiteral("Move image"));
    ZoomRegionBtn = tool(bar2, "ZoomRegionBtn", QStringLiteral("Region"), QStringLiteral("Zoom to a selected region"));
    FitBtn = tool(bar2, "FitBtn", QStringLiteral("Fit"), QStringLiteral("Fit in window"));
    ZoomBtn = tool(bar2, "ZoomBtn", QStringLiteral("+"), QStringLiteral("Zoom In"));
    ZoomOutBtn = tool(bar2, "ZoomOutBtn", QStringLiteral("-"), QStringLiteral("Zoom out"));
    DgrZoomSelector1 = new QComboBox(bar2);
    DgrZoomSelector1->setObjectName(QStringLiteral("DgrZoomSelector1"));
    for (int z : {25, 50, 75, 100, 150, 200, 400}) DgrZoomSelector1->addItem(QStringLiteral("%1%").arg(z), z);
    DgrZoomSelector1->setCurrentIndex(3);
    bar2->addWidget(DgrZoomSelector1);
    isLinkValue = tool(bar2, "isLinkValue", QStringLiteral("Values"), QStringLiteral("Show association strengths"));
    isLinkValue->setCheckable(true);
    isLinkValue->setChecked(d_.showLinkValues);
    SizingBtn = tool(bar2, "SizingBtn", QStringLiteral("Sizes"), QStringLiteral("Edit size of nodes, links, and texts"));
    UndoBtn = tool(bar2, "UndoBtn", QStringLiteral("Previous"), QStringLiteral("Previous diagram"));
    RedoBtn = tool(bar2, "RedoBtn", QStringLiteral("Next"), QStringLiteral("Next diagram"));
    AdvTrackBar1 = new QSlider(Qt::Horizontal, bar2);
    AdvTrackBar1->setObjectName(QStringLiteral("AdvTrackBar1"));
    AdvTrackBar1->setToolTip(QStringLiteral("Select association strengths"));
    AdvTrackBar1->setMaximumWidth(140);
    bar2->addWidget(AdvTrackBar1);
    ToReportBtn = tool(bar3, "ToReportBtn", QStringLiteral("Report"), QStringLiteral("Save to Pagehold"));
    SaveBtn = tool(bar3, "SaveBtn", QStringLiteral("Save"), QStringLiteral("Save diagram to disk"));
    PrintBtn = tool(bar3, "PrintBtn", QStringLiteral("Print"), QStringLiteral("Print Diagram"));
    CopyBtn = tool(bar3, "CopyBtn", QStringLiteral("Copy"), QStringLiteral("Copy to clipboard"));
    PopupMenu2 = new QMenu(this);
    connect(PopupMenu2->addAction(QStringLiteral("Copy as bitmap")), &QAction::triggered, this, &TDiagramDlg::MenuItem4Click);
    connect(PopupMenu2->addAction(QStringLiteral("Copy as metafile")), &QAction::triggered, this, &TDiagramDlg::MenuItem5Click);

    PopupMenu1 = new QMenu(this);
    connect(PopupMenu1->addAction(QStringLiteral("Delete")), &QAction::triggered, this, &TDiagramDlg::Delete1Click);
    QMenu* replace = PopupMenu1->addMenu(QStringLiteral("Replace"));
    connect(replace->addAction(QStringLiteral("One level")), &QAction::triggered, this, &TDiagramDlg::Onelevel1Click);
    connect(replace->addAction(QStringLiteral("Two Levels")), &QAction::triggered, this, &TDiagramDlg::twoLevel1Click);
    QMenu* add = PopupMenu1->addMenu(QStringLiteral("Add"));
    connect(add->addAction(QStringLiteral("One level")), &QAction::triggered, this, &TDiagramDlg::Addlink1Click);
    connect(add->addAction(QStringLiteral("Two levels")), &QAction::triggered, this, &TDiagramDlg::Addlink2ndlevel1Click);
    connect(PopupMenu1->addAction(QStringLiteral("Get Neighbors")), &QAction::triggered, this,
            &TDiagramDlg::getNeighborsBothClick);
    connect(PopupMenu1->addAction(QStringLiteral("Retrieve...")), &QAction::triggered, this, &TDiagramDlg::Retrieve1Click);
    connect(PopupMenu1->addAction(QStringLiteral("Edit...")), &QAction::triggered, this, &TDiagramDlg::Edit1Click);

    connect(CutBtn, &QToolButton::clicked, this, &TDiagramDlg::Delete1Click);
    connect(KeywordRetrievalBtn, &QToolButton::clicked, this, &TDiagramDlg::Retrieve1Click);
    connect(ConfigBtn, &QToolButton::clicked, this, &TDiagramDlg::Edit1Click);
    connect(SelectItemsBtn, &QToolButton::clicked, this, &TDiagramDlg::BtnSelectClick);
    connect(BtnAddLink, &QToolButton::clicked, this, &TDiagramDlg::BtnAddLinkClick);
    connect(SelectBtn, &QToolButton::clicked, this, &TDiagramDlg::SelectBtnClick);
    connect(isForce, &QToolButton::clicked, this, [this, exclusive] {
        exclusive(isForce);
        ApplyForceClick();
    });
    connect(isCircle, &QToolButton::clicked, this, [this, exclusive] {
        exclusive(isCircle);
        CircleLinkClick();
    });
    connect(isMDS, &QToolButton::clicked, this, [this, exclusive] {
        exclusive(isMDS);
        isMDSClick();
    });
    connect(isSelect, &QToolButton::clicked, this, &TDiagramDlg::isSelectClick);
    connect(isPanning, &QToolButton::clicked, this, &TDiagramDlg::isPanningClick);
    connect(ZoomRegionBtn, &QToolButton::clicked, this, &TDiagramDlg::ZoomRegionBtnClick);
    connect(FitBtn, &QToolButton::clicked, this, &TDiagramDlg::FitBtnClick);
    connect(ZoomBtn, &QToolButton::clicked, this, &TDiagramDlg::ZoomBtnClick);
    connect(ZoomOutBtn, &QToolButton::clicked, this, &TDiagramDlg::ZoomOutBtnClick);
    // activated comes from the user's choice and not from setCurrentIndex. Zoom is a scale of the
    // view, so no scene rebuild is needed.
    connect(DgrZoomSelector1, &QComboBox::activated, this, [this](int i) {
        d_.canvas.setZoom(DgrZoomSelector1->itemData(i).toInt());
        view_->setTransform(QTransform::fromScale(d_.canvas.zoom() / 100, d_.canvas.zoom() / 100));
    });
    connect(isLinkValue, &QToolButton::clicked, this, &TDiagramDlg::isLinkValueClick);
    connect(SizingBtn, &QToolButton::clicked, this, &TDiagramDlg::SetupBtnClick);
    connect(UndoBtn, &QToolButton::clicked, this, &TDiagramDlg::UndoBtnClick);
    connect(RedoBtn, &QToolButton::clicked, this, &TDiagramDlg::RedoBtnClick);
    // rebuildScene sets the slider too; the flag separates that from a move by the user, which
    // changes the diagram.
    connect(AdvTrackBar1, &QSlider::valueChanged, this, [this](int v) {
        if (!updatingTrackBar_) AdvTrackBar1Change(v);
    });
    connect(ToReportBtn, &QToolButton::clicked, this, &TDiagramDlg::ToReportBtnClick);
    connect(SaveBtn, &QToolButton::clicked, this, &TDiagramDlg::SaveChart2Click);
    connect(PrintBtn, &QToolButton::clicked, this, &TDiagramDlg::PrintBtnClick);
    connect(CopyBtn, &QToolButton::clicked, this,
            [this] { PopupMenu2->popup(CopyBtn->mapToGlobal(QPoint(0, CopyBtn->height()))); });

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(bar2, 1);
    top->addWidget(bar3);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addLayout(top);
    v->addWidget(view_, 1);
}

void TDiagramDlg::Attach(QWidget* page) {
    if (!page) return;
    // A page that already has a layout keeps it, since Qt allows one layout per widget.
    auto* l = page->layout() ? page->layout() : new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    setParent(page);
    l->addWidget(this);
    // setParent hides a widget, so it has to be shown again.
    setVisible(true);
}

QGraphicsScene* TDiagramDlg::scene() const { return view_->scene(); }

// Draws the model afresh. The items take their positions in the model's lists as indexes, so this
// must follow each change that adds, removes or reorders blocks or links. Pointers to earlier
// items are invalid afterwards.
void TDiagramDlg::rebuildScene() {
    QGraphicsScene* s = view_->scene();
    rebuilding_ = true;
    s->clear();
    const LinkCanvas::TCanvas& c = d_.canvas;
    for (int k = 0; k < c.lineCount(); ++k) {
        const LinkCanvas::Line& l = c.line(k);
        const LinkCanvas::Block& a = c.block(l.source);
        const LinkCanvas::Block& b = c.block(l.target);
        s->addItem(new LineItem(l, {a.centreX(), a.centreY()}, {b.centreX(), b.centreY()}, k));
    }
    for (int i = 0; i < c.blockCount(); ++i) s->addItem(new BlockItem(c.block(i), i));
    // Set by hand because a scene rectangle left to Qt grows but does not shrink. The margin is 20
    // on each side.
    s->setSceneRect(s->itemsBoundingRect().adjusted(-20, -20, 20, 20));
    rebuilding_ = false;
    view_->setTransform(QTransform::fromScale(c.zoom() / 100, c.zoom() / 100));
    // Smooth edges cost most on thousands of links; a network that large is drawn without them.
    view_->setRenderHint(QPainter::Antialiasing, c.lineCount() <= 1000);
    // A new range can push the value and emit valueChanged; without the flag that would run
    // AdvTrackBar1Change from inside a rebuild.
    updatingTrackBar_ = true;
    AdvTrackBar1->setRange(d_.trackBar.minimum, d_.trackBar.maximum);
    AdvTrackBar1->setValue(d_.trackBar.position);
    updatingTrackBar_ = false;
    RefreshButtons();
}

// Positions moved with the mouse and the selection go back into the model before a command.
void TDiagramDlg::syncFromScene() {
    for (QGraphicsItem* item : view_->scene()->items()) {
        if (auto* b = dynamic_cast<BlockItem*>(item)) {
            // The model may have shrunk since the scene was built; an item whose index no longer
            // exists is skipped.
            if (b->index() >= d_.canvas.blockCount()) continue;
            LinkCanvas::Block& m = d_.canvas.block(b->index());
            m.left = b->pos().x();
            m.top = b->pos().y();
            m.selected = b->isSelected();
        } else if (auto* l = dynamic_cast<LineItem*>(item)) {
            if (l->index() < d_.canvas.lineCount()) d_.canvas.line(l->index()).selected = l->isSelected();
        }
    }
}

void TDiagramDlg::refresh() { rebuildScene(); }

TDiagramDlg::Buttons TDiagramDlg::buttonStates() const {
    const LinkDiagram::ButtonStates s = d_.RefreshButtons();
    const LinkDiagram::TUndoRing& ring = LinkDiagram::Run().undo;
    return {s.cut, s.config, s.retrieval, s.mds, s.circle, s.addLink, s.select, ring.canUndo(), ring.canRedo()};
}

void TDiagramDlg::RefreshButtons() {
    // Stored before buttonStates() asks the model for its states. A host without the callback
    // counts as not allowing retrieval.
    d_.retrievalAllowed = host_.retrievalAllowed && host_.retrievalAllowed();
    const Buttons b = buttonStates();
    CutBtn->setEnabled(b.cut);
    ConfigBtn->setEnabled(b.config);
    KeywordRetrievalBtn->setEnabled(b.retrieval);
    isMDS->setEnabled(b.mds);
    isCircle->setEnabled(b.circle);
    BtnAddLink->setEnabled(b.addLink);
    SelectBtn->setEnabled(b.select);
    CheckUndoButtons();
}

void TDiagramDlg::CheckUndoButtons() {
    UndoBtn->setEnabled(LinkDiagram::Run().undo.canUndo());
    RedoBtn->setEnabled(LinkDiagram::Run().undo.canRedo());
}

void TDiagramDlg::CreateDiagram(std::shared_ptr<const Ordixdyn::T2dMatrix> bigMatrix, const QStringList& labels,
                                int nbLevels, const QStringList& targets) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    d_.CreateDiagram(std::move(bigMatrix), labels, nbLevels, targets);
    QApplication::restoreOverrideCursor();
    // The dialog's lists and the scene follow the new diagram, and the run gets it last for the
    // next window.
    dual_->fill(false);
    rebuildScene();
    LinkDiagram::Run().takeFrom(d_);
}

// The layout of the pressed button: scaling from 5 nodes, the circle from 3, else the force.
void TDiagramDlg::applyLayoutButton() {
    // No matrix counts as 0 nodes and so ends in the force layout.
    const int rows = d_.sel.BMatrix ? d_.sel.BMatrix->NumRows() : 0;
    // The floor of 100 gives the layouts a usable area while the view is tiny or not yet laid out.
    const double w = std::max(view_->viewport()->width(), 100), h = std::max(view_->viewport()->height(), 100);
    if (isMDS->isChecked() && rows > 4) {
        LinkLayouts::MdsLayout(d_, w, h);
    } else if (isCircle->isChecked() && rows > 2) {
        LinkLayouts::CircularLayout(d_, true, w, h, [] { QApplication::processEvents(); });
    } else {
        // Shows the layout really used: with 4 nodes and MDS pressed, the force runs and its
        // button becomes the pressed one.
        for (QToolButton* b : {isForce, isCircle, isMDS}) b->setChecked(b == isForce);
        LinkLayouts::ApplyForce(d_, params_, forceHooks());
        // The run may have changed these two; writing them back makes the next ApplyForceClick
        // start from them.
        Memo[3]->setText(kv::rt::FloatToStr(params_.Damping));
        Memo[5]->setText(kv::rt::FloatToStr(params_.AttractionConstant));
    }
}

LinkLayouts::ForceHooks TDiagramDlg::forceHooks() {
    LinkLayouts::ForceHooks h;
    // Shared ownership, because the clock has to outlive this function together with the hook that
    // reads it. The hook gives seconds: 1500 ms is 1.5.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    h.now = [clock] { return clock->elapsed() / 1000.0; };
    h.processEvents = [] { QApplication::processEvents(); };
    // Lets the user watch an unfinished layout; Stop is put back in the middle of the view each
    // time.
    h.repaint = [this] {
        rebuildScene();
        Stopbtn->move((view_->width() - Stopbtn->width()) / 2, view_->height() / 2);
        Stopbtn->show();
    };
    // Passed by address, so that a click handled within processEvents can reach a layout still
    // running.
    h.stop = &stopFlag_;
    h.viewWidth = std::max(view_->viewport()->width(), 100);
    h.viewHeight = std::max(view_->viewport()->height(), 100);
    return h;
}

void TDiagramDlg::selectGraph() {
    syncFromScene();
    applyLayoutButton();
    rebuildScene();
}

void TDiagramDlg::ApplyForceClick() {
    syncFromScene();
    bool ok = false;
    // toInt gives 0 for unreadable text, so ok decides whether the starting value is put back. The
    // two decimal fields do the same through StrToFloatDef.
    params_.DisplacementThreshold = Memo[0]->text().toInt(&ok);
    if (!ok) params_.DisplacementThreshold = 2;
    params_.DefaultSpringLength = Memo[1]->text().toInt(&ok);
    if (!ok) params_.DefaultSpringLength = 200;
    params_.MaxIterations = Memo[2]->text().toInt(&ok);
    if (!ok) params_.MaxIterations = 5000;
    params_.Damping = kv::rt::StrToFloatDef(Memo[3]->text(), 0.7);
    params_.RepulsionConstant = Memo[4]->text().toInt(&ok);
    if (!ok) params_.RepulsionConstant = 100000;
    params_.AttractionConstant = kv::rt::StrToFloatDef(Memo[5]->text(), 0.2);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LinkLayouts::ApplyForce(d_, params_, forceHooks());
    QApplication::restoreOverrideCursor();
    Memo[3]->setText(kv::rt::FloatToStr(params_.Damping));
    Memo[5]->setText(kv::rt::FloatToStr(params_.AttractionConstant));
    // The repaint hook may have shown the button during the run.
    Stopbtn->hide();
    rebuildScene();
}

// Gets its turn while the layout is calling processEvents, as both run on the same thread.
void TDiagramDlg::StopbtnClick() {
    stopFlag_ = true;
    Stopbtn->hide();
    QApplication::processEvents();
}

void TDiagramDlg::CircleLinkClick() {
    syncFromScene();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LinkLayouts::CircularLayout(d_, true, std::max(view_->viewport()->width(), 100),
                                std::max(view_->viewport()->height(), 100), [] { QApplication::processEvents(); });
    QApplication::restoreOverrideCursor();
    rebuildScene();
}

void TDiagramDlg::isMDSClick() {
    syncFromScene();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LinkLayouts::MdsLayout(d_, std::max(view_->viewport()->width(), 100), std::max(view_->viewport()->height(), 100));
    QApplication::restoreOverrideCursor();
    rebuildScene();
}

// Common end of the editing commands. Plain layouts and view changes call rebuildScene alone and
// leave the run's copy as it is.
void TDiagramDlg::afterEdit() {
    rebuildScene();
    LinkDiagram::Run().takeFrom(d_);
}

void TDiagramDlg::Delete1Click() {
    syncFromScene();
    // The model works from its own selected flags, so without the sync it would delete an outdated
    // selection. The editing commands below follow the same order.
    d_.Delete(LinkDiagram::Run().undo);
    afterEdit();
}

void TDiagramDlg::DoubleClickNode(bool shift) {
    syncFromScene();
    d_.RetargetOnNode(LinkDiagram::Run().undo, shift);
    // The retargeted diagram may differ in extent, so it is fitted to the view before the rebuild
    // applies the zoom.
    d_.canvas.fitToCenter(std::max(view_->viewport()->width(), 100), std::max(view_->viewport()->height(), 100));
    afterEdit();
}

void TDiagramDlg::Onelevel1Click() {
    syncFromScene();
    d_.ReplaceWithSelection(LinkDiagram::Run().undo, 1);
    afterEdit();
}

void TDiagramDlg::twoLevel1Click() {
    syncFromScene();
    d_.ReplaceWithSelection(LinkDiagram::Run().undo, 2);
    afterEdit();
}

void TDiagramDlg::Addlink1Click() {
    syncFromScene();
    d_.AddLinkLevel(LinkDiagram::Run().undo, 1);
    afterEdit();
}

void TDiagramDlg::Addlink2ndlevel1Click() {
    syncFromScene();
    d_.AddLinkLevel(LinkDiagram::Run().undo, 2);
    afterEdit();
}

void TDiagramDlg::getNeighborsBothClick() {
    syncFromScene();
    d_.GetNeighbors(LinkDiagram::Run().undo);
    afterEdit();
}

void TDiagramDlg::Retrieve1Click() {
    syncFromScene();
    const LinkDiagram::RetrievalLists r = d_.Retrieve();
    if (r.nodes.isEmpty() || !host_.retrieve) return;
    // The host gets the nodes alone and then nodes and links joined. An empty node list ends the
    // command above, even if there are links.
    host_.retrieve(r.nodes, r.nodes + r.links);
}

void TDiagramDlg::Edit1Click() {
    syncFromScene();
    editBlock_->fillFrom(d_.canvas);
    // Changes arrive through onChange while the dialog is open, so its result is not needed.
    editBlock_->exec();
    rebuildScene();
}

void TDiagramDlg::BtnSelectClick() {
    syncFromScene();
    dual_->fill(true);
    dual_->exec();
}

void TDiagramDlg::SelectNewWords(const QStringList& words, int selMetho, int pathSelection, double nodeSim,
                                 double linkSim) {
    syncFromScene();
    d_.SelectNewWords(words, selMetho, pathSelection, nodeSim, linkSim);
    afterEdit();
}

void TDiagramDlg::BtnAddLinkClick() {
    syncFromScene();
    d_.BtnAddLinkClick();
    afterEdit();
}

void TDiagramDlg::SelectBtnClick() {
    syncFromScene();
    d_.SelectBtnClick();
    afterEdit();
}

void TDiagramDlg::AdvTrackBar1Change(int position) {
    syncFromScene();
    d_.AdvTrackBar1Change(position);
    // The rebuild sets the slider again under updatingTrackBar_, so this does not call itself.
    afterEdit();
}

void TDiagramDlg::ZoomBtnClick() {
    // Rounded to whole percents: 100 goes to 110 and then 121. Zooming out multiplies by 0.9, so
    // 110 goes to 99 and not back to 100.
    d_.canvas.setZoom(std::round(d_.canvas.zoom() * 1.1));
    view_->setTransform(QTransform::fromScale(d_.canvas.zoom() / 100, d_.canvas.zoom() / 100));
}

void TDiagramDlg::ZoomOutBtnClick() {
    d_.canvas.setZoom(std::round(d_.canvas.zoom() * 0.9));
    view_->setTransform(QTransform::fromScale(d_.canvas.zoom() / 100, d_.canvas.zoom() / 100));
}

void TDiagramDlg::FitBtnClick() {
    syncFromScene();
    d_.canvas.fitToCenter(std::max(view_->viewport()->width(), 100), std::max(view_->viewport()->height(), 100));
    rebuildScene();
}

void TDiagramDlg::ZoomRegionBtnClick() {
    view_->setCursor(Qt::CrossCursor);
    // The move tool may have set hand dragging, which gives no band to zoom to.
    view_->setDragMode(QGraphicsView::RubberBandDrag);
    view_->regionZoom = true;
}

void TDiagramDlg::isPanningClick() {
    // Hand dragging starts with nothing selected, and the sync carries the empty selection to the
    // model so the edit buttons follow.
    view_->scene()->clearSelection();
    syncFromScene();
    view_->regionZoom = false;
    view_->setDragMode(QGraphicsView::ScrollHandDrag);
    RefreshButtons();
}

void TDiagramDlg::isSelectClick() {
    view_->setCursor(Qt::ArrowCursor);
    view_->regionZoom = false;
    view_->setDragMode(QGraphicsView::RubberBandDrag);
    RefreshButtons();
}

void TDiagramDlg::isLinkValueClick() {
    syncFromScene();
    d_.ShowLinkValues(isLinkValue->isChecked());
    rebuildScene();
}

void TDiagramDlg::SetupBtnClick() {
    syncFromScene();
    const QPoint at = SizingBtn->mapToGlobal(QPoint(0, SizingBtn->height()));
    sizing_->move(at);
    sizing_->showFor(d_);
}

void TDiagramDlg::UndoBtnClick() {
    syncFromScene();
    LinkDiagram::TUndoRing& ring = LinkDiagram::Run().undo;
    if (!ring.canUndo()) return;
    try {
        // The present canvas is handed to the ring in exchange for the earlier one, so that redo
        // can return to it.
        d_.LoadSnapshot(ring.undo(d_.canvas.save()));
    } catch (const LinkCanvas::EDamagedSnapshot& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    rebuildScene();
}

void TDiagramDlg::RedoBtnClick() {
    syncFromScene();
    LinkDiagram::TUndoRing& ring = LinkDiagram::Run().undo;
    if (!ring.canRedo()) return;
    try {
        d_.LoadSnapshot(ring.redo(d_.canvas.save()));
    } catch (const LinkCanvas::EDamagedSnapshot& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    rebuildScene();
}

QImage TDiagramDlg::renderImage() const {
    QGraphicsScene* s = view_->scene();
    const QRectF source = s->itemsBoundingRect().adjusted(-20, -20, 20, 20);
    const double z = d_.canvas.zoom() / 100;
    // The whole diagram at the current zoom, whatever part is on screen: 500 x 300 units at 150 %
    // give 750 x 450 pixels. The floor of 1 matters because an image with a side of 0 would be
    // null.
    QImage image(std::max(1, int(std::ceil(source.width() * z))), std::max(1, int(std::ceil(source.height() * z))),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the items do not cover the space between them.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    s->render(&p, QRectF(image.rect()), source);
    return image;
}

QByteArray TDiagramDlg::renderSvg() const {
    QGraphicsScene* s = view_->scene();
    const QRectF source = s->itemsBoundingRect().adjusted(-20, -20, 20, 20);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator g;
    g.setOutputDevice(&buffer);
    // Unlike the bitmap, drawn at scale 1 whatever the zoom, so labels left out on a zoomed-out
    // screen can appear here.
    g.setSize(source.size().toSize());
    g.setViewBox(QRectF(QPointF(0, 0), source.size()));
    g.setTitle(QStringLiteral("Link analysis"));
    QPainter p(&g);
    s->render(&p, QRectF(QPointF(0, 0), source.size()), source);
    // The generator finishes the document when painting ends; the bytes are complete from here on.
    p.end();
    return bytes;
}

void TDiagramDlg::MenuItem4Click() { QApplication::clipboard()->setImage(renderImage()); }

void TDiagramDlg::MenuItem5Click() {
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/svg+xml"), renderSvg());
    QApplication::clipboard()->setMimeData(mime);
}

// The picture goes to the file chooser straight from the drawing, not through the clipboard,
// which keeps what the user copied there.
void TDiagramDlg::SaveChart2Click() {
    syncFromScene();
    if (host_.savePicture) host_.savePicture(renderImage());
}

void TDiagramDlg::PrintBtnClick() {
    syncFromScene();
    QPrinter printer(QPrinter::HighResolution);
    // Margins of 25.4 mm are one inch; the host or the page setup dialog can change the layout.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                      QMarginsF(25.4, 25.4, 25.4, 25.4), QPageLayout::Millimeter));
    if (host_.choosePrinter) {
        if (!host_.choosePrinter(printer)) return;
    } else {
        QPageSetupDialog setup(&printer, this);
        if (setup.exec() != QDialog::Accepted) return;
    }
    // Rendered once and used for each paint request; the capture by reference holds because image
    // is declared before the preview and outlives it.
    const QImage image = renderImage();
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&image](QPrinter* target) { PaintDiagramPage(*target, image); });
    if (host_.runPreview)
        host_.runPreview(&preview);
    else
        preview.exec();
}

void TDiagramDlg::PaintDiagramPage(QPrinter& printer, const QImage& image) {
    QPainter p(&printer);
    // The painter is already open, so a null image still yields a page, left blank.
    if (image.isNull()) return;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Fits the page and keeps the proportions: a 1000 x 500 image on a 2000 x 2600 page area
    // becomes 2000 x 1000, at the top left.
    const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint(0, 0), size), image);
}

// The report page keeps the drawing itself; the clipboard is left as the user had it.
void TDiagramDlg::ToReportBtnClick() {
    // The snapshot comes from the model, so node moves have to be synced before it is taken.
    syncFromScene();
    if (host_.appendDiagram) host_.appendDiagram(QStringLiteral("Link analysis"), QStringLiteral(" "), d_.canvas.save());
}

QStringList TDiagramDlg::popupActions() const {
    QStringList l;
    // Lists the top level alone; entries inside the submenus are not included.
    for (QAction* a : PopupMenu1->actions())
        l << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    return l;
}

void TDiagramDlg::contextMenuAt(const QPoint& globalPos) {
    bool node = false, link = false;
    for (const LinkCanvas::Block& b : d_.canvas.blocks()) node = node || b.selected;
    for (const LinkCanvas::Line& l : d_.canvas.lines()) link = link || l.selected;
    if (!node && !link) return;
    for (QAction* a : PopupMenu1->actions()) {
        // The submenus, Replace and Add, work from nodes; with just a link selected they are
        // greyed while Delete stays usable.
        if (a->menu()) a->setEnabled(node);
        // Found by its text, so the caption here and in buildToolbar must stay the same.
        if (a->text() == QStringLiteral("Retrieve...")) a->setEnabled(host_.retrievalAllowed && host_.retrievalAllowed());
    }
    PopupMenu1->popup(globalPos);
}

void TDiagramDlg::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        Delete1Click();
        return;
    }
    if (event->key() == Qt::Key_Alt) update();
    QWidget::keyReleaseEvent(event);
}
