/*
 * Shows a correspondence analysis as a 2D map, a 3D map that can be turned, and a table of
 * statistics. ComputePCO turns the cross matrix into analysis_; Redraw3D and Redraw2D turn that
 * into the lists points3D_ and points_, which the two map widgets paint using look3D and look2D.
 * The gradient handlers then store a colour with each point, and the AdjustLabels methods move
 * points vertically to keep labels apart. The 3D list has to be built before the 2D one, because
 * the 2D gradient takes the values of the axis not plotted from it. Each map has one drawing
 * routine, shared by screen, clipboard, file, printer and report.
 */
#include "forms/multivariate/PcoFrm.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QSvgGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/multivariate/PCOoptFrm.h"
#include "forms/multivariate/hvFrmAnimation.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "statistics/Pmat3.h"

namespace {

QColor qcolor(KMisc::TColor c) {
    return kv::chart::ToQColor(c);
}

// The box of a label centred on its point.
QRectF labelBox(const QPointF& at, const QString& text, const PCOopt::LabelLook& look) {
    // The four extra pixels leave two on each side of the text. A text 40 wide and 16 high at
    // (100, 50) gets a box from 78 to 122 across and from 42 to 58 down. MapClickedAt allows for
    // the same width when it looks for labels under the pointer.
    const QFontMetrics fm(look.font.toQFont());
    const int w = fm.horizontalAdvance(text) + 4;
    return QRectF(at.x() - w / 2.0, at.y() - fm.height() / 2.0, w, fm.height());
}

// A label in its box; framed and filled as its series' look says.
void drawLabelIn(QPainter& p, const QRectF& box, const QString& text, const PCOopt::LabelLook& look,
                 const std::optional<KMisc::TColor>& color) {
    p.setFont(look.font.toQFont());
    // A border is drawn just for a filled label; on a transparent one the frame setting has no
    // effect.
    if (!look.transparent) {
        p.fillRect(box, qcolor(look.back));
        if (look.frame) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box);
        }
    }
    // A colour given for the point, as the gradients do, takes precedence over the font's own
    // colour.
    p.setPen(qcolor(color ? *color : look.font.color));
    p.drawText(box, Qt::AlignCenter, text);
}

void drawTitle(QPainter& p, const PCOopt::ChartLook& look, int width) {
    if (!look.showTitle || look.title.isEmpty()) return;
    p.setFont(look.titleFont.toQFont());
    p.setPen(qcolor(look.titleFont.color));
    // The height grows with the line breaks in the title: one break counts as two lines of text,
    // so the second line is not cut off.
    p.drawText(QRect(0, 2, width, QFontMetrics(p.font()).height() * (look.title.count(u'\n') + 1)),
               Qt::AlignHCenter | Qt::AlignTop, look.title);
}

PCOopt::LabelLook labelLook(bool transparent, KMisc::TColor fontColor, int pixelHeight) {
    PCOopt::LabelLook l;
    l.transparent = transparent;
    l.frame = false;
    l.back = 0x80FFFF;
    l.font.name = QApplication::font().family();
    l.font.color = fontColor;
    // A size in pixels is stored as a negative height. Otherwise the height is zero and the point
    // size counts; that is held at 1 or more because pointSize() is -1 for a font set in pixels.
    if (pixelHeight > 0) {
        l.font.height = -pixelHeight;
    } else {
        l.font.height = 0;
        l.font.size = std::max(QApplication::font().pointSize(), 1);
    }
    return l;
}

// Lays the bar's widgets on rows of at most perRow each, every row ending in a stretch: on one
// row they make the window wider than the screen.
void addInRows(QWidget* bar, std::initializer_list<QWidget*> widgets, int perRow) {
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* row = nullptr;
    int n = 0;
    for (QWidget* w : widgets) {
        // A new row starts at widget 0, perRow, twice perRow and so on: thirteen widgets at seven
        // a row give rows of seven and six. perRow must not be zero.
        if (n++ % perRow == 0) {
            if (row) row->addStretch();
            row = new QHBoxLayout;
            rows->addLayout(row);
        }
        // Adding the widget to the layout makes it a child of bar, whatever parent it was created
        // with. HideMenus relies on this to hide all of them through the bar.
        row->addWidget(w);
    }
    // The loop closes a row when the next one starts, so the last row gets its stretch here. An
    // empty list has no row to close.
    if (row) row->addStretch();
}

}  // namespace

// The 2D map: labelled points, red lines through the origin.
class TPcoMap : public QWidget {
public:
    explicit TPcoMap(TPcoDLG* dlg) : QWidget(dlg), dlg_(dlg) {
        setObjectName(QStringLiteral("Chart1"));
        setMinimumSize(300, 250);
    }
    // The data values at the edges of the widget. toPixel divides by the spans, so neither may be
    // zero; Redraw2D widens an empty range, and a zoom needs a band of more than two pixels.
    double minX = -1, maxX = 1, minY = -1, maxY = 1;
    bool showCodes = true, showGroups = true;

    // Set by the zoom button. The band is kept in pixels, and a null band means that none is being
    // drawn.
    bool zooming = false;
    QPoint bandStart;
    QRect band;

    // Rows count downwards while values grow upwards, so row 0 is maxY. With 401 columns and a
    // range of -1 to 1, column 300 is -1 + 300 / 400 * 2 = 0.5. The lower limit of 1 avoids a
    // division by zero in a tiny widget.
    QPointF fromPixel(const QPoint& at) const {
        const double w = std::max(width() - 1, 1), h = std::max(height() - 1, 1);
        return {minX + at.x() / w * (maxX - minX), maxY - at.y() / h * (maxY - minY)};
    }
    // The inverse of fromPixel: with 201 rows and a range of -1 to 1, the value 0.5 lies at row (1
    // - 0.5) / 2 * 200 = 50.
    QPointF toPixel(double x, double y) const {
        const double w = std::max(width() - 1, 1), h = std::max(height() - 1, 1);
        return {(x - minX) / (maxX - minX) * w, (maxY - y) / (maxY - minY) * h};
    }
    void drawMap(QPainter& p) const {
        const PCOopt::ChartLook& look = dlg_->look2D;
        p.fillRect(rect(), qcolor(look.color));
        p.setPen(QPen(Qt::red, 1));
        const QPointF origin = toPixel(0, 0);
        // After a zoom the origin may lie outside the range; each axis line is drawn just while
        // its zero is in view.
        if (minX <= 0 && maxX >= 0) p.drawLine(QPointF(origin.x(), 0), QPointF(origin.x(), height()));
        if (minY <= 0 && maxY >= 0) p.drawLine(QPointF(0, origin.y()), QPointF(width(), origin.y()));
        // The two lists run in parallel, box i belonging to point i. A hidden point has to be left
        // out of both, so that it neither shows nor pushes visible labels aside.
        std::vector<const TPcoDLG::MapPoint*> shown;
        std::vector<QRectF> boxes;
        for (const TPcoDLG::MapPoint& m : dlg_->points()) {
            if ((m.group && !showGroups) || (!m.group && !showCodes)) continue;
            shown.push_back(&m);
            boxes.push_back(labelBox(toPixel(m.x, m.y), m.label, m.group ? look.groups : look.codes));
        }
        // Boxes are separated for this drawing alone; the points keep their values. The loop below
        // pairs them by index, so their order has to survive the call.
        boxes = Pco::SeparateCoincidentLabels(std::move(boxes));
        for (size_t i = 0; i < shown.size(); ++i)
            drawLabelIn(p, boxes[i], shown[i]->label, shown[i]->group ? look.groups : look.codes, shown[i]->color);
        drawTitle(p, look, width());
        if (!band.isNull()) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(band);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawMap(p);
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The spread is worked out in pixel rows, so labels that were clear of each other at one
        // height may collide at another.
        if (dlg_->isNoise && dlg_->isNoise->isChecked() && isVisible()) dlg_->AdjustLabels();
    }
    void mousePressEvent(QMouseEvent* e) override {
        // While zooming, the left button draws the band to zoom into; otherwise both buttons
        // open the menu of the labels under the pointer.
        if (e->button() == Qt::LeftButton && zooming) {
            bandStart = e->pos();
            band = QRect();
        } else if (e->button() == Qt::RightButton || e->button() == Qt::LeftButton) {
            dlg_->MapClickedAt(e->pos(), e->globalPosition().toPoint());
        }
        QWidget::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (zooming && (e->buttons() & Qt::LeftButton)) {
            // Normalizing gives a positive width and height even when the pointer is dragged up or
            // to the left.
            band = QRect(bandStart, e->pos()).normalized();
            update();
        }
        QWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (zooming && e->button() == Qt::LeftButton) {
            band = QRect(bandStart, e->pos()).normalized();
            // A band of two pixels or less is taken for a plain click and leaves the range alone;
            // it also keeps the new spans from collapsing to zero.
            if (band.width() > 2 && band.height() > 2) {
                // Both corners are converted before the range is changed, because fromPixel reads
                // that range. The top of the band becomes maxY and its bottom minY.
                const QPointF a = fromPixel(band.topLeft()), b = fromPixel(band.bottomRight());
                minX = a.x();
                maxX = b.x();
                maxY = a.y();
                minY = b.y();
                // The zoom changes the distance between labels in pixels, so they are spread again
                // shortly afterwards if the noise button is down.
                dlg_->Timer3->start();
            }
            band = QRect();
            update();
        }
        QWidget::mouseReleaseEvent(e);
    }

private:
    TPcoDLG* dlg_;
};

// The 3D map: labels at their points in a turned box, walls behind, red axes through the origin.
// Dragging turns it in rotate mode; in zoom mode a band zooms in.
class TPco3DMap : public QWidget {
public:
    explicit TPco3DMap(TPcoDLG* dlg) : QWidget(dlg), dlg_(dlg) {
        setObjectName(QStringLiteral("Chart2"));
        setMinimumSize(300, 250);
    }
    Pco::View3D view;
    // rotating and zooming are modes set by the buttons, while dragging holds just from press to
    // release. The base angles are those at the press, and each move is measured from there.
    bool rotating = false, zooming = false, dragging = false;
    QPoint pressAt;
    int baseRotation = 0, baseElevation = 0;
    QRect band;

    // The range covers the origin cross and all points in the list, including those whose check
    // box is off. It is worked out anew at each call, so moving a point can change the scale of
    // the whole map.
    Pco::Box3D box() const {
        std::vector<std::array<double, 3>> all = dlg_->map3D_.origin;
        for (const TPcoDLG::Map3DPoint& m : dlg_->points3D_) all.push_back({m.at.x, m.at.y, m.at.z});
        return Pco::BoxOf(all);
    }
    // Built fresh from the present turn, range and size; a projector that is kept does not follow
    // later changes to them.
    Pco::Projector projector() const { return Pco::Projector(view, box(), QSizeF(size())); }

    void drawMap(QPainter& p) const {
        const PCOopt::ChartLook& look = dlg_->look3D;
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), qcolor(look.color));
        const Pco::Projector pr = projector();
        const Pco::Box3D& b = pr.box();
        if (look.wallsVisible) drawWalls(p, pr, b, look);
        // The origin cross over the plotted range.
        const auto& o = dlg_->map3D_.origin;
        p.setPen(QPen(Qt::red, dlg_->originWidth));
        for (std::size_t i = 0; i + 1 < o.size(); i += 3)
            p.drawLine(pr.project(o[i][0], o[i][1], o[i][2]),
                       pr.project(o[i + 1][0], o[i + 1][1], o[i + 1][2]));
        // Far labels first, so that near ones are drawn over them.
        std::vector<const TPcoDLG::Map3DPoint*> shown;
        for (const TPcoDLG::Map3DPoint& m : dlg_->points3D_)
            if (m.group ? dlg_->Group3D->isChecked() : dlg_->Cat3D->isChecked()) shown.push_back(&m);
        // A larger depth is farther away. The stable sort keeps list order at equal depth, and
        // since Redraw3D adds codes before groups, a group label is then drawn over a code label.
        std::stable_sort(shown.begin(), shown.end(), [&pr](const auto* l, const auto* r) {
            return pr.depth(l->at.x, l->at.y, l->at.z) > pr.depth(r->at.x, r->at.y, r->at.z);
        });
        // A null rectangle stands for no clipping.
        const QRectF clip = look.clipLabels ? QRectF(rect()) : QRectF();
        for (const TPcoDLG::Map3DPoint* m : shown) {
            const QPointF at = pr.project(m->at.x, m->at.y, m->at.z);
            // The base line runs from the point straight down to the floor. It is drawn ahead of
            // the clipping test, so it appears even when the label itself is left out.
            if (m->group ? dlg_->showBaseLinesGroups : dlg_->showBaseLinesCodes) {
                p.setPen(QPen(qcolor(0xA00000), 1));
                p.drawLine(at, pr.project(m->at.x, b.ymin, m->at.z));
            }
            // The test looks at the point and not at the label's box, so a label near the edge may
            // still be cut by the edge.
            if (!clip.isNull() && !clip.contains(at)) continue;
            drawLabelIn(p, labelBox(at, m->at.label, m->group ? look.groups : look.codes), m->at.label,
                        m->group ? look.groups : look.codes, m->color);
        }
        drawTitle(p, look, width());
        if (!band.isNull()) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(band);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawMap(p);
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The spread depends on the height in pixels, so it is repeated after a change of size,
        // but just while this page is in view with the noise button down.
        if (dlg_->isVisible() && dlg_->Notebook->currentWidget() == dlg_->Map3DPage &&
            dlg_->isNoise3D->isChecked())
            dlg_->AdjustLabels3D();
    }
    void mousePressEvent(QMouseEvent* e) override {
        pressAt = e->pos();
        if (rotating) {
            dragging = true;
            // The drag adds its full distance to these angles instead of adding up small steps, so
            // returning the pointer to where it was pressed restores the view.
            baseRotation = view.rotation;
            baseElevation = view.elevation;
        }
        band = QRect();
        QWidget::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (dragging) {
            view.rotation = Pco::DragRotation(baseRotation, e->pos().x() - pressAt.x(), width());
            // Rows count downwards, so the difference is taken the other way round here: moving
            // the pointer up gives a positive distance.
            view.elevation = Pco::DragElevation(baseElevation, pressAt.y() - e->pos().y(), height());
            update();
        } else if (zooming && (e->buttons() & Qt::LeftButton)) {
            band = QRect(pressAt, e->pos()).normalized();
            update();
        }
        QWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (dragging) {
            dragging = false;
            // The turn reached is the animation's new starting point.
            dlg_->animationRotation_ = view.rotation;
            dlg_->animationElevation_ = view.elevation;
            dlg_->animation_.start();
        } else if (zooming && e->button() == Qt::LeftButton) {
            band = QRect(pressAt, e->pos()).normalized();
            if (band.width() > 2 && band.height() > 2) {
                // The smaller ratio is used so that the band fits in both directions. In a 600 by
                // 400 widget a band of 200 by 100 gives ratios 3 and 4, so a zoom of 100 becomes
                // 300.
                const double factor =
                    std::min(double(width()) / band.width(), double(height()) / band.height());
                // The limit is applied while the value is still a double, which keeps repeated
                // zooms from running past the range of int.
                view.zoom = int(std::min(std::nearbyint(view.zoom * factor), 2000.0));
                dlg_->Timer3->start();
            }
            band = QRect();
            update();
        }
        QWidget::mouseReleaseEvent(e);
    }

private:
    void drawWalls(QPainter& p, const Pco::Projector& pr, const Pco::Box3D& b,
                   const PCOopt::ChartLook& look) const {
        // Each wall stands on the far side of its axis from the viewer.
        const double mx = (b.xmin + b.xmax) / 2, my = (b.ymin + b.ymax) / 2, mz = (b.zmin + b.zmax) / 2;
        // Depths are compared at the middle of the opposite faces, so back and side walls change
        // sides as the map is turned and do not cover the labels.
        const double backZ = pr.depth(mx, my, b.zmax) > pr.depth(mx, my, b.zmin) ? b.zmax : b.zmin;
        const double leftX = pr.depth(b.xmin, my, mz) > pr.depth(b.xmax, my, mz) ? b.xmin : b.xmax;
        // corner(i) must go round the rectangle for i from 0 to 3, since the polygon joins the
        // corners in that order.
        auto quad = [&](auto corner) {
            QPolygonF poly;
            for (int i = 0; i < 4; ++i) {
                const auto c = corner(i);
                poly << pr.project(c[0], c[1], c[2]);
            }
            return poly;
        };
        // The corners in order: low-low, high-low, high-high, low-high. Swapping the last two
        // would give a bow tie instead of a rectangle.
        const bool lo[4][2] = {{true, true}, {false, true}, {false, false}, {true, false}};
        auto pick = [&](bool low, double a, double z) { return low ? a : z; };
        const QPolygonF back = quad([&](int i) {
            return std::array<double, 3>{pick(lo[i][0], b.xmin, b.xmax), pick(lo[i][1], b.ymin, b.ymax),
                                         backZ};
        });
        const QPolygonF left = quad([&](int i) {
            return std::array<double, 3>{leftX, pick(lo[i][0], b.ymin, b.ymax),
                                         pick(lo[i][1], b.zmin, b.zmax)};
        });
        // The floor lies at the lowest y from whichever side the map is seen; the base lines end
        // on it.
        const QPolygonF bottom = quad([&](int i) {
            return std::array<double, 3>{pick(lo[i][0], b.xmin, b.xmax), b.ymin,
                                         pick(lo[i][1], b.zmin, b.zmax)};
        });
        // A clear wall without a border draws nothing. The pen is a fifth of the wall's size but
        // at least one pixel: size 12 gives 2, size 3 gives 1.
        auto wall = [&](const QPolygonF& poly, const PCOopt::Wall& w, bool border) {
            p.setBrush(w.clear ? QBrush(Qt::NoBrush) : QBrush(Qt::white));
            if (border || !w.clear)
                p.setPen(QPen(w.dark3D ? QColor(Qt::gray) : QColor(Qt::lightGray), std::max(1, w.size / 5)));
            else
                p.setPen(Qt::NoPen);
            p.drawPolygon(poly);
        };
        // The back wall comes last, so its border is not painted over by the other two.
        wall(left, look.left, false);
        wall(bottom, look.bottom, false);
        wall(back, look.back, look.backWallBorder);
    }

    TPcoDLG* dlg_;
};

namespace {

QPushButton* button(const QString& text, const QString& name, QWidget* parent, bool toggle = false) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCheckable(toggle);
    return b;
}

}  // namespace

// The designed looks are set before the pages are built, since the 3D page takes the state of its
// walls button from look3D. Signals are connected once all widgets exist, and the stored settings
// are read after that. No analysis is made here; the first showing does that.
TPcoDLG::TPcoDLG(TMain& main, TCodeFreqDlg& owner) : QDialog(&owner), main_(main), owner_(owner) {
    setObjectName(QStringLiteral("PcoDLG"));
    setWindowTitle(QStringLiteral("Correspondence Analysis"));
    setSizeGripEnabled(true);
    // The maps as designed: codes on clear labels, groups on light yellow; the 3D labels larger.
    look2D.codes = labelLook(true, 0x000080, 0);
    look2D.groups = labelLook(false, 0x000000, 0);
    look2D.title = QStringLiteral("2D Correspondence Plot");
    look3D.codes = labelLook(true, 0x000080, 15);
    look3D.groups = labelLook(false, 0x000000, 19);
    look3D.title = QStringLiteral("3D Correspondence Plot");

    auto* top = new QVBoxLayout(this);
    Notebook = new QTabWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    top->addWidget(Notebook);

    build2DMapPage();
    build3DMapPage();
    buildStatisticsPage();
    buildMenus();
    createTimers();
    connectSignals();
    // The 3D page stays out of sight until an analysis turns out to have three axes.
    show3DTab(false);
    resize(900, 650);
    // The maps' stored colours, fonts and walls; an unreadable settings file leaves the design.
    try {
        // Both reads share one try, so a failure in the first leaves the 3D map with its designed
        // look as well.
        PCOopt::ReadMapSettings(KMisc::Inifilename, false, look2D, pointSize3D_);
        PCOopt::ReadMapSettings(KMisc::Inifilename, true, look3D, pointSize3D_);
    } catch (const std::exception&) {
    }
    {
        // The signals are connected by now. Unblocked, the handler would set the border and
        // clipping flags just read from the file to the state of the walls.
        const QSignalBlocker block(ViewWalls);
        ViewWalls->setChecked(look3D.wallsVisible);
    }
}

void TPcoDLG::build2DMapPage() {
    auto* mapPage = new QWidget(this);
    auto* mapLayout = new QVBoxLayout(mapPage);
    bar2D_ = new QWidget(mapPage);
    Zoom2DBtn = button(QStringLiteral("Zoom In"), QStringLiteral("Zoom2DBtn"), mapPage, true);
    Resize2D = button(QStringLiteral("Zoom Reset"), QStringLiteral("Resize2D"), mapPage);
    isNoise = button(QStringLiteral("Add some noise"), QStringLiteral("isNoise"), mapPage, true);
    Gradient2D = button(QStringLiteral("Use color gradients to represent the 3rd dimension"),
                        QStringLiteral("Gradient2D"), mapPage, true);
    // The colours stand for the axis not plotted, so the button is of use with three axes alone;
    // ComputePCO switches it on.
    Gradient2D->setEnabled(false);
    AxisLabel = new QLabel(QStringLiteral("Plot:"), mapPage);
    WhichAxis = new QComboBox(mapPage);
    WhichAxis->setObjectName(QStringLiteral("WhichAxis"));
    // The index of the entry is what goes to PlottedAxes and HiddenAxis, so the order here must
    // agree with theirs.
    WhichAxis->addItems({QStringLiteral("Axis 1 vs Axis 2"), QStringLiteral("Axis 1 vs Axis 3"),
                         QStringLiteral("Axis 2 vs Axis 3")});
    Cat2D = new QCheckBox(QStringLiteral("Codes"), mapPage);
    Cat2D->setObjectName(QStringLiteral("Cat2D"));
    Cat2D->setChecked(true);
    Group2D = new QCheckBox(QStringLiteral("Groups"), mapPage);
    Group2D->setObjectName(QStringLiteral("Group2D"));
    Group2D->setChecked(true);
    GroupMult = new QSlider(Qt::Vertical, mapPage);
    GroupMult->setObjectName(QStringLiteral("GroupMult"));
    // The slider runs backwards as a scale: Redraw2D uses (100 - value) / 100, so -100 doubles the
    // groups' distances, 0 leaves them and 100 draws all groups into the origin.
    GroupMult->setRange(-100, 100);
    GroupMult->setValue(0);
    GroupMult->setToolTip(QStringLiteral("Change contrast"));
    EditChartBtn = button(QStringLiteral("Edit graphic"), QStringLiteral("EditChartBtn"), mapPage);
    CopyChart = button(QStringLiteral("Copy to clipboard"), QStringLiteral("CopyChart"), mapPage);
    AppendChart2 =
        button(QStringLiteral("Append graphic to output"), QStringLiteral("AppendChart2"), mapPage);
    SpeedButton2 = button(QStringLiteral("Save graphic to file"), QStringLiteral("SpeedButton2"), mapPage);
    BitBtn3 = button(QStringLiteral("Print graphic"), QStringLiteral("BitBtn3"), mapPage);
    addInRows(bar2D_, {Zoom2DBtn, Resize2D, isNoise, Gradient2D, AxisLabel, WhichAxis, Cat2D, Group2D, EditChartBtn,
                       CopyChart, AppendChart2, SpeedButton2, BitBtn3},
              7);
    mapLayout->addWidget(bar2D_);
    auto* mapRow = new QHBoxLayout;
    map_ = new TPcoMap(this);
    // Two names for one widget: map_ gives access to range and drawing, Chart1 is the plain widget
    // used for size and repainting.
    Chart1 = map_;
    mapRow->addWidget(Chart1, 1);
    mapRow->addWidget(GroupMult);
    mapLayout->addLayout(mapRow, 1);
    // This must stay the first tab, because the 2D map is recognised throughout by tab index 0.
    // The 3D page is recognised by its pointer.
    Notebook->addTab(mapPage, QStringLiteral("2D Map"));
}

void TPcoDLG::build3DMapPage() {
    Map3DPage = new QWidget(this);
    auto* page3 = new QVBoxLayout(Map3DPage);
    bar3D_ = new QWidget(Map3DPage);
    Zoom3DBtn = button(QStringLiteral("Zoom In"), QStringLiteral("Zoom3DBtn"), Map3DPage, true);
    RotateBtn = button(QStringLiteral("Rotate"), QStringLiteral("RotateBtn"), Map3DPage, true);
    ViewWalls = button(QStringLiteral("Show walls"), QStringLiteral("ViewWalls"), Map3DPage, true);
    AnimateBtn = button(QStringLiteral("Animated rotation"), QStringLiteral("AnimateBtn"), Map3DPage, true);
    BaseLine = button(QStringLiteral("Show base lines"), QStringLiteral("BaseLine"), Map3DPage, true);
    isNoise3D = button(QStringLiteral("Add some noise"), QStringLiteral("isNoise3D"), Map3DPage, true);
    Gradient3D = button(QStringLiteral("Use color gradients to represent the 3rd dimension"),
                        QStringLiteral("Gradient3D"), Map3DPage, true);
    BitBtn5 = button(QStringLiteral("Zoom Reset"), QStringLiteral("BitBtn5"), Map3DPage);
    Cat3D = new QCheckBox(QStringLiteral("Codes"), Map3DPage);
    Cat3D->setObjectName(QStringLiteral("Cat3D"));
    Cat3D->setChecked(true);
    Group3D = new QCheckBox(QStringLiteral("Groups"), Map3DPage);
    Group3D->setObjectName(QStringLiteral("Group3D"));
    Group3D->setChecked(true);
    GroupMult3D = new QSlider(Qt::Vertical, Map3DPage);
    GroupMult3D->setObjectName(QStringLiteral("GroupMult3D"));
    GroupMult3D->setRange(-100, 100);
    GroupMult3D->setValue(0);
    GroupMult3D->setToolTip(QStringLiteral("Change contrast"));
    CopyChart2 = button(QStringLiteral("Copy to clipboard"), QStringLiteral("CopyChart2"), Map3DPage);
    SpeedButton1 = button(QStringLiteral("Save to disk"), QStringLiteral("SpeedButton1"), Map3DPage);
    EditChartBtn2 = button(QStringLiteral("Edit chart"), QStringLiteral("EditChartBtn2"), Map3DPage);
    BitBtn2 = button(QStringLiteral("Print chart"), QStringLiteral("BitBtn2"), Map3DPage);
    AppendChartBtn =
        button(QStringLiteral("Append graphic to output"), QStringLiteral("AppendChartBtn"), Map3DPage);
    VideoBtn = button(QStringLiteral("Start/Stop video recording"), QStringLiteral("VideoBtn"), Map3DPage, true);
    // Frames are recorded from the animation's ticks, so the button is available just while the
    // animation runs.
    VideoBtn->setEnabled(false);
    addInRows(bar3D_, {Zoom3DBtn, RotateBtn, ViewWalls, AnimateBtn, VideoBtn, BaseLine, isNoise3D, Gradient3D, BitBtn5,
                       Cat3D, Group3D, CopyChart2, SpeedButton1, EditChartBtn2, BitBtn2, AppendChartBtn},
              8);
    page3->addWidget(bar3D_);
    auto* row3 = new QHBoxLayout;
    map3_ = new TPco3DMap(this);
    Chart2 = map3_;
    row3->addWidget(Chart2, 1);
    row3->addWidget(GroupMult3D);
    page3->addLayout(row3, 1);
    Notebook->addTab(Map3DPage, QStringLiteral("3D Map"));
    // The walls as designed are shown; the button says so.
    ViewWalls->setChecked(look3D.wallsVisible);
}

void TPcoDLG::buildStatisticsPage() {
    auto* statPage = new QWidget(this);
    auto* statLayout = new QVBoxLayout(statPage);
    auto* statBar = new QHBoxLayout;
    SpeedButton3 = button(QStringLiteral("Save to disk"), QStringLiteral("SpeedButton3"), statPage);
    PrintDendo = button(QStringLiteral("Print"), QStringLiteral("PrintDendo"), statPage);
    ElGraphicButton1 =
        button(QStringLiteral("Append table to output"), QStringLiteral("ElGraphicButton1"), statPage);
    for (QPushButton* b : {SpeedButton3, PrintDendo, ElGraphicButton1}) statBar->addWidget(b);
    statBar->addStretch();
    statLayout->addLayout(statBar);
    MGrid = new QTableWidget(statPage);
    MGrid->setObjectName(QStringLiteral("MGrid"));
    MGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Titles and column names are ordinary cells filled by fillStatistics, so the table's own
    // headers are not needed.
    MGrid->horizontalHeader()->hide();
    MGrid->verticalHeader()->hide();
    statLayout->addWidget(MGrid, 1);
    Notebook->addTab(statPage, QStringLiteral("Statistics"));
}

void TPcoDLG::buildMenus() {
    PopupMenu2 = new QMenu(this);
    // The three submenus stay empty here; MapClickedAt fills them anew with the labels under the
    // pointer.
    PlotMenu = PopupMenu2->addMenu(QStringLiteral("Plot"));
    RetrievalMenu = PopupMenu2->addMenu(QStringLiteral("Coding Retrieval"));
    RemoveMenu = PopupMenu2->addMenu(QStringLiteral("Remove"));
    PopupMenu2->addSeparator();
    connect(PopupMenu2->addAction(QStringLiteral("Hide menus")), &QAction::triggered, this,
            &TPcoDLG::HideMenus);
    // One menu serves both copy buttons. Its actions look at the page in view and not at the
    // button that opened it.
    PopupMenu1 = new QMenu(this);
    connect(PopupMenu1->addAction(QStringLiteral("Copy as bitmap")), &QAction::triggered, this,
            &TPcoDLG::CopyAsBitmap);
    connect(PopupMenu1->addAction(QStringLiteral("Copy as Metafile")), &QAction::triggered, this,
            &TPcoDLG::CopyAsMetafile);
    connect(PopupMenu1->addAction(QStringLiteral("Copy as text table")), &QAction::triggered, this,
            &TPcoDLG::CopyAsTextTable);
    for (QPushButton* copy : {CopyChart, CopyChart2})
        connect(copy, &QPushButton::clicked, this,
                [this, copy] { PopupMenu1->popup(copy->mapToGlobal(QPoint(copy->width(), 0))); });
}

void TPcoDLG::createTimers() {
    // Timer1 moves the animation, Timer2 blinks the caption while recording, and Timer3 spreads
    // labels after a short wait.
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TPcoDLG::AnimationTick);
    Timer2 = new QTimer(this);
    Timer2->setInterval(400);
    connect(Timer2, &QTimer::timeout, this, [this] {
        // The caption is swapped with an empty one, so the real title must be kept elsewhere;
        // VideoBtnClick stores it in OldCaption before the timer starts.
        setWindowTitle(windowTitle().isEmpty() ? QStringLiteral("RECORDING!") : QString());
    });
    Timer3 = new QTimer(this);
    Timer3->setInterval(100);
    // Each start() begins the wait again, so several changes in quick succession lead to one
    // spreading of the labels and not to one each.
    Timer3->setSingleShot(true);
    connect(Timer3, &QTimer::timeout, this, [this] {
        if (Notebook->currentIndex() == 0 && isNoise->isChecked())
            AdjustLabels();
        else if (Notebook->currentWidget() == Map3DPage && isNoise3D->isChecked())
            AdjustLabels3D();
    });
    // Spreading needs the map's height, and the wait gives the page just opened time to be laid
    // out.
    connect(Notebook, &QTabWidget::currentChanged, this, [this] { Timer3->start(); });
}

void TPcoDLG::connectSignals() {
    connect(Zoom2DBtn, &QPushButton::toggled, this, [this](bool on) { map_->zooming = on; });
    // Redraw2D works out the range from all points again, which undoes any zoom.
    connect(Resize2D, &QPushButton::clicked, this, [this] {
        Redraw2D();
        Timer3->start();
    });
    // Spreading overwrites the points' y values, so switching it off has to rebuild the points
    // from the analysis.
    connect(isNoise, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            AdjustLabels();
        else
            Redraw2D();
    });
    connect(Gradient2D, &QPushButton::toggled, this, &TPcoDLG::Gradient2DClick);
    connect(WhichAxis, &QComboBox::currentIndexChanged, this, [this] { Redraw2D(); });
    connect(Cat2D, &QCheckBox::toggled, this, [this] { Redraw2D(); });
    connect(Group2D, &QCheckBox::toggled, this, [this] {
        // The slider scales the groups alone, so it disappears together with them.
        GroupMult->setVisible(Group2D->isChecked());
        Redraw2D();
    });
    // Before the first showing is finished, setting the slider to zero must not redraw. While the
    // slider is dragged, true is passed to skip the slow spreading of labels.
    connect(GroupMult, &QSlider::valueChanged, this, [this] {
        if (!firstActivation_) Redraw2D(true);
    });
    connect(EditChartBtn, &QPushButton::clicked, this, [this] { EditChart(QStringLiteral("Chart1")); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { main_.SavePicture(MapImage()); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { printImage(false); });
    connect(AppendChart2, &QPushButton::clicked, this, [this] {
        main_.AppendPictureToReport(QStringLiteral("2D Correspondence analysis"), QString(),
                                    QPixmap::fromImage(MapImage()));
    });

    // Zoom and rotate exclude each other. Releasing the other button runs its handler with false,
    // which clears that mode and does not call back here.
    connect(Zoom3DBtn, &QPushButton::toggled, this, [this](bool on) {
        map3_->zooming = on;
        if (on) RotateBtn->setChecked(false);
    });
    connect(RotateBtn, &QPushButton::toggled, this, [this](bool on) {
        map3_->rotating = on;
        if (on) Zoom3DBtn->setChecked(false);
        Chart2->setCursor(on ? Qt::SizeAllCursor : Qt::ArrowCursor);
    });
    connect(ViewWalls, &QPushButton::toggled, this, [this](bool on) {
        // One switch drives four flags: without walls, the back border goes and labels are no
        // longer clipped to the chart.
        look3D.wallsVisible = look3D.backWallBorder = look3D.clipLabels = look3D.clipPoints = on;
        Chart2->update();
    });
    connect(AnimateBtn, &QPushButton::toggled, this, [this](bool on) {
        if (on) {
            // The ticks add their offsets to these angles, so the animation sets off from the
            // present view without a jump.
            animationRotation_ = map3_->view.rotation;
            animationElevation_ = map3_->view.elevation;
            animation_.start();
            Timer1->start();
        } else {
            Timer1->stop();
        }
        VideoBtn->setEnabled(on);
    });
    connect(VideoBtn, &QPushButton::toggled, this, &TPcoDLG::VideoBtnClick);
    // Lines are shown for the kinds of label that are themselves shown. Redraw3D repeats this when
    // a kind is switched on or off.
    connect(BaseLine, &QPushButton::toggled, this, [this] {
        showBaseLinesCodes = BaseLine->isChecked() && Cat3D->isChecked();
        showBaseLinesGroups = BaseLine->isChecked() && Group3D->isChecked();
        Chart2->update();
    });
    connect(isNoise3D, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            AdjustLabels3D();
        else
            Redraw3D();
    });
    connect(Gradient3D, &QPushButton::toggled, this, &TPcoDLG::Gradient3DClick);
    connect(BitBtn5, &QPushButton::clicked, this, [this] {
        // The zoom comes from a freshly made view, so its default is stated in one place; the
        // present turn is kept.
        map3_->view.zoom = Pco::View3D().zoom;
        Chart2->update();
        Timer3->start();
    });
    connect(Cat3D, &QCheckBox::toggled, this, [this] { Redraw3D(); });
    connect(Group3D, &QCheckBox::toggled, this, [this] {
        GroupMult3D->setVisible(Group3D->isChecked());
        Redraw3D();
    });
    connect(GroupMult3D, &QSlider::valueChanged, this, [this] {
        if (!firstActivation_) Redraw3D(true);
    });
    connect(EditChartBtn2, &QPushButton::clicked, this, [this] { EditChart(QStringLiteral("Chart2")); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { main_.SavePicture(Map3DImage()); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { printImage(true); });
    connect(AppendChartBtn, &QPushButton::clicked, this, [this] {
        main_.AppendPictureToReport(QStringLiteral("3D Correspondence analysis"), QString(),
                                    QPixmap::fromImage(Map3DImage()));
    });

    connect(SpeedButton3, &QPushButton::clicked, this, [this] {
        main_.SaveTableToDisk(true, QStringLiteral("3D Correspondence analysis"), MGrid, true, true);
    });
    connect(PrintDendo, &QPushButton::clicked, this,
            [this] { main_.PrintTheGrid(QStringLiteral("3D Correspondence analysis"), MGrid); });
    connect(ElGraphicButton1, &QPushButton::clicked, this, [this] {
        main_.AppendGridToReport(QStringLiteral("Correspondence analysis statistics"), QString(), MGrid);
    });
}

// Recording ends first, while timers and buttons still exist for stopRecording to use.
TPcoDLG::~TPcoDLG() {
    Timer1->stop();
    stopRecording();
    // Settings that cannot be written are not worth an error while the window goes.
    try {
        PCOopt::WriteMapSettings(KMisc::Inifilename, false, look2D, pointSize3D_);
        PCOopt::WriteMapSettings(KMisc::Inifilename, true, look3D, pointSize3D_);
    } catch (const std::exception&) {
    }
    // Deleted here while the window's own members still exist. As a child it would otherwise go in
    // the base class destructor, when the window its reference points to is already half gone.
    delete chartOpt_;
}

void TPcoDLG::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Everything below runs once, at the first showing. firstActivation_ stays true until the end,
    // which keeps the slider handlers quiet while the sliders are reset.
    if (!firstActivation_) return;
    KMisc::LoadFormOptions(this);
    Notebook->setCurrentIndex(0);
    groupNames_.clear();
    // Group names come from the grid's first row, skipping column 0. An empty grid yields an empty
    // row and therefore no names; a row shorter than the column count ends the loop early.
    for (int c = 1; c <= CodeFreqFrm::NbCrossCols && c < owner_.grid().value(0).size(); ++c)
        groupNames_ << owner_.grid()[0][c];
    // The group names must be complete by now, as Compute receives them.
    ComputePCO();
    GroupMult->setValue(0);
    GroupMult3D->setValue(0);
    // The stored looks of both maps apply from here on.
    try {
        // Creating the dialog already applies its stored settings to both maps, so this follows
        // the analysis whose labels they affect. If it fails, EditChart finds no dialog and does
        // nothing.
        chartOpt_ = new TPcoChartOpt(*this);
    } catch (const std::exception&) {
        KMisc::hvShowMessage(QStringLiteral("Error in OpChartDlg.FormCreate"));
    }
    firstActivation_ = false;
}

void TPcoDLG::hideEvent(QHideEvent* event) {
    KMisc::SaveFormOptions(this);
    // Closed (not minimised): the animation stops and the noise switches go up.
    if (!event->spontaneous()) {
        Timer1->stop();
        stopRecording();
        // Unblocked, raising the noise buttons would rebuild both maps while the window closes.
        // The animation button's handler is blocked too, which is why Timer1 is stopped directly
        // above.
        const QSignalBlocker a(isNoise), b(isNoise3D), c(AnimateBtn);
        isNoise->setChecked(false);
        isNoise3D->setChecked(false);
        AnimateBtn->setChecked(false);
    }
    QDialog::hideEvent(event);
}

void TPcoDLG::keyPressEvent(QKeyEvent* event) {
    const bool onMap = Notebook->currentIndex() == 0 || Notebook->currentWidget() == Map3DPage;
    if (event->key() == Qt::Key_Alt) KMisc::RefreshForm(this);
    // Works on the two maps alone. The same key brings the menus back, so it has to go on working
    // while the bars are hidden.
    if (event->key() == Qt::Key_F11 && onMap) {
        HideMenus();
        return;
    }
    if (event->key() == Qt::Key_D && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Ready for a presentation: big labels, yellow group labels, bold axes, turning.
        for (PCOopt::LabelLook* l : {&look3D.codes, &look3D.groups}) {
            // The height is cleared so that the point size takes effect, the same arrangement
            // labelLook makes.
            l->font.height = 0;
            l->font.size = 18;
        }
        look3D.groups.back = 0x00FFFF;
        originWidth = 2;
        // With fewer than three axes the 3D tab is hidden; the looks change all the same, but the
        // page is not opened and nothing turns.
        if (Notebook->isTabVisible(Notebook->indexOf(Map3DPage))) {
            Notebook->setCurrentWidget(Map3DPage);
            AnimateBtn->setChecked(true);
        }
        Chart2->update();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TPcoDLG::HideMenus() {
    // The border stays: changing a shown dialog's frame hides it, and hiding ends a modal dialog.
    menusHidden_ = !menusHidden_;
    Notebook->tabBar()->setVisible(!menusHidden_);
    bar2D_->setVisible(!menusHidden_);
    bar3D_->setVisible(!menusHidden_);
}

void TPcoDLG::show3DTab(bool shown) {
    const int index = Notebook->indexOf(Map3DPage);
    // The page is left before its tab is hidden; otherwise the tab widget would pick the next page
    // itself.
    if (!shown && Notebook->currentIndex() == index) Notebook->setCurrentIndex(0);
    Notebook->setTabVisible(index, shown);
}

void TPcoDLG::ComputePCO() {
    // Without a cross matrix there is nothing to analyse, and the present maps stay.
    if (!CodeFreqFrm::CrossMatrix) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The assignment happens after Compute has succeeded, so an exception leaves the previous
        // analysis whole.
        analysis_ = Pco::Compute(*CodeFreqFrm::CrossMatrix, CodeFreqFrm::InclusionList, groupNames_,
                                 removedCodes_, removedGroups_);
    } catch (const std::exception& e) {
        // The cursor is restored before the message opens, so the user does not answer it under a
        // wait cursor.
        QApplication::restoreOverrideCursor();
        // The maps and the table stay as they were.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    const bool three = analysis_.axes == 3;
    show3DTab(three);
    Gradient2D->setEnabled(three);
    fillStatistics();
    AxisLabel->setVisible(three);
    WhichAxis->setVisible(three);
    {
        // Unblocked, a change of index would run Redraw2D at once, while the 3D points still
        // belong to the previous analysis.
        const QSignalBlocker block(WhichAxis);
        WhichAxis->setCurrentIndex(0);
    }
    // The 2D gradient takes its colours from the 3D map, so that one is drawn first.
    Redraw3D();
    Redraw2D();
    QApplication::restoreOverrideCursor();
}
void TPcoDLG::fillStatistics() {
    const QVector<QStringList> lines = Pco::StatLines(analysis_);
    MGrid->clear();
    // clear() empties the cells but keeps merged ones. After a label is removed the title rows may
    // lie elsewhere, and old spans would swallow data cells.
    MGrid->clearSpans();
    MGrid->setRowCount(int(lines.size()));
    MGrid->setColumnCount(lines.isEmpty() ? 0 : int(lines[0].size()));
    for (int r = 0; r < lines.size(); ++r) {
        // A text in the first cell marks a title row. The row after it holds column names and is
        // set in bold like the title.
        const bool titleRow = !lines[r].value(0).isEmpty();
        const bool belowTitle = r > 0 && !lines[r - 1].value(0).isEmpty();
        for (int c = 0; c < lines[r].size(); ++c) {
            auto* item = new QTableWidgetItem(lines[r][c]);
            if (r <= 1 || c == 0 || belowTitle) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            MGrid->setItem(r, c, item);
        }
        // The title is stretched over the whole row, so that it does not force the first column to
        // its own width.
        if (titleRow) MGrid->setSpan(r, 0, 1, MGrid->columnCount());
    }
    MGrid->resizeColumnsToContents();
    for (int c = 0; c < MGrid->columnCount(); ++c) MGrid->setColumnWidth(c, MGrid->columnWidth(c) + 8);
    // Columns 2 and 3 take the width of column 4, which exists just when there are more than four
    // columns.
    if (MGrid->columnCount() > 4) {
        MGrid->setColumnWidth(2, MGrid->columnWidth(4));
        MGrid->setColumnWidth(3, MGrid->columnWidth(4));
    }
}

// Rebuilds the points from the analysis, then range, colours and spread, in that order. The range
// is reset on the way, so any zoom is lost. With fromSlider the labels are not spread, which keeps
// dragging quick.
void TPcoDLG::Redraw2D(bool fromSlider) {
    points_.clear();
    if (analysis_.axes > 0) {
        const auto [h, v] = Pco::PlottedAxes(WhichAxis->currentIndex(), analysis_.axes);
        // Jitter of up to about 7.5 pixels either way at the previous scale.
        const double perUnit = Chart1->height() / std::max(std::abs(map_->minY) + map_->maxY, 1e-9);
        const double step = perUnit / 15;
        auto jitter = [&] {
            return isNoise->isChecked() && step > 0
                       ? (QRandomGenerator::global()->generateDouble() - 0.5) / step
                       : 0.0;
        };
        for (int c = 0; c < analysis_.codes.size(); ++c)
            points_.append({analysis_.codes[c], false, analysis_.code(c, h), analysis_.code(c, v) + jitter(),
                            std::nullopt});
        // Applies to groups alone. With the slider at 50 they stand at half the distance given by
        // ratio2D, at -100 at twice that distance.
        const double scale = analysis_.ratio2D * (100 - GroupMult->value()) / 100.0;
        for (int g = 0; g < analysis_.groups.size(); ++g)
            points_.append({analysis_.groups[g], true, analysis_.group(g, h) * scale,
                            analysis_.group(g, v) * scale + jitter(), std::nullopt});
    }
    // With no points the values stay zero, and the widening below still gives a usable range
    // around the origin.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (const MapPoint& m : points_) {
        minX = first ? m.x : std::min(minX, m.x);
        maxX = first ? m.x : std::max(maxX, m.x);
        minY = first ? m.y : std::min(minY, m.y);
        maxY = first ? m.y : std::max(maxY, m.y);
        first = false;
    }
    // A single point, or points in one line, would give a zero span and a division by zero in
    // toPixel. The margins leave room for labels at the edge: a span of 17 across gains 1 on
    // either side.
    double d = maxX - minX, e = maxY - minY;
    if (d <= 0) d = 1;
    if (e <= 0) e = 1;
    map_->minX = minX - d / 17;
    map_->maxX = maxX + d / 17;
    map_->minY = minY - e / 25;
    map_->maxY = maxY + e / 25;
    map_->showCodes = Cat2D->isChecked();
    map_->showGroups = Group2D->isChecked();
    // The points were made without a colour, so the gradient has to be applied again after each
    // rebuild.
    Gradient2DClick();
    Chart1->update();
    // Comes last because the spread converts values to pixel rows with the new range.
    if (isNoise->isChecked() && !fromSlider) AdjustLabels();
}

// Codes and groups are spread in separate passes, each with its own font height, so a code may
// still meet a group. One clock runs through both passes, and the second one sees the time already
// spent.
void TPcoDLG::AdjustLabels() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer clock;
    clock.start();
    const double height = std::max(Chart1->height() - 1, 1);
    for (const bool groups : {false, true}) {
        const QFont font = (groups ? look2D.groups : look2D.codes).font.toQFont();
        const int h = QFontMetrics(font).boundingRect(QStringLiteral("TH")).height();
        std::vector<Pco::MapLabel> labels;
        QVector<int> which;
        for (int i = 0; i < points_.size(); ++i) {
            if (points_[i].group != groups) continue;
            const QPointF at = map_->toPixel(points_[i].x, points_[i].y);
            // The last value ranks a label by its distance from the origin along its larger
            // coordinate, in thousandths: a point at (0.25, -0.8) gets 800.
            labels.push_back(
                {int(std::lround(at.x())), int(std::lround(at.y())),
                 qint64(std::lround(1000 * std::max(std::abs(points_[i].x), std::abs(points_[i].y))))});
            which << i;
        }
        const std::vector<int> ys =
            Pco::SpreadLabels(labels, h, groups, Chart1->height(), [&clock] { return clock.elapsed(); });
        // The point moves to the value at its new pixel row; its label follows.
        for (int k = 0; k < which.size(); ++k)
            points_[which[k]].y = map_->maxY - ys[std::size_t(k)] / height * (map_->maxY - map_->minY);
    }
    Chart1->update();
    QApplication::restoreOverrideCursor();
}

// The rectangle is in data values: its top is the smallest y, although that value is drawn at the
// bottom of the map.
QRectF TPcoDLG::mapRange() const {
    return QRectF(QPointF(map_->minX, map_->minY), QPointF(map_->maxX, map_->maxY));
}

QPoint TPcoDLG::pixelOf(const MapPoint& p) const {
    return map_->toPixel(p.x, p.y).toPoint();
}

void TPcoDLG::MapClickedAt(const QPoint& at, const QPoint& global) {
    // These lists outlive the click, because RemoveLabel uses them later to tell a group from a
    // code.
    codesUnder_.clear();
    groupsUnder_.clear();
    QStringList codes, groups;
    for (const MapPoint& m : points_) {
        if ((m.group && !Group2D->isChecked()) || (!m.group && !Cat2D->isChecked())) continue;
        const QFontMetrics fm((m.group ? look2D.groups : look2D.codes).font.toQFont());
        const int h = fm.height();
        const QPointF p = map_->toPixel(m.x, m.y);
        // Half the text height plus one pixel counts as a hit: with a height of 16, up to 9 pixels
        // above or below the point.
        if (std::abs(p.y() - at.y()) > h / 2.0 + 1) continue;
        if (std::abs(p.x() - at.x()) >= (fm.horizontalAdvance(m.label) + 4) / 2.0) continue;
        (m.group ? groups : codes) << m.label;
    }
    if (codes.isEmpty() && groups.isEmpty()) return;
    // Each name ends in a line break, the separator RemoveLabel splits at.
    for (const QString& c : codes) codesUnder_ += c + u'\n';
    for (const QString& g : groups) groupsUnder_ += g + u'\n';
    PlotMenu->clear();
    RetrievalMenu->clear();
    RemoveMenu->clear();
    for (const QString& code : codes) {
        // The name is captured by value, since the menu outlasts this call and its local lists.
        connect(PlotMenu->addAction(code), &QAction::triggered, this, [this, code] { PlotCode(code); });
        connect(RetrievalMenu->addAction(code), &QAction::triggered, this,
                [this, code] { RetrieveCode(code); });
        connect(RemoveMenu->addAction(code), &QAction::triggered, this, [this, code] { RemoveLabel(code); });
    }
    // Groups go above the codes with a line between them. Each is put in at the very top, so
    // groups A and B appear as B, A, line, codes.
    if (!RemoveMenu->isEmpty() && !groups.isEmpty())
        RemoveMenu->insertSeparator(RemoveMenu->actions().value(0));
    for (const QString& group : groups) {
        // The action is a child of the menu, so clearing the menu at the next click deletes it.
        auto* a = new QAction(group, RemoveMenu);
        connect(a, &QAction::triggered, this, [this, group] { RemoveLabel(group); });
        RemoveMenu->insertAction(RemoveMenu->actions().value(0), a);
    }
    // Over a group alone, Plot and Coding Retrieval have no entries and are greyed out; Remove
    // still offers the group.
    PlotMenu->setEnabled(!PlotMenu->isEmpty());
    RetrievalMenu->setEnabled(!RetrievalMenu->isEmpty());
    // If popupMenu is set, it receives the filled menu instead of having it opened on screen.
    if (popupMenu)
        popupMenu(PopupMenu2, global);
    else
        PopupMenu2->popup(global);
}

void TPcoDLG::RemoveLabel(const QString& label) {
    QString name = label;
    // An ampersand marks a shortcut key in a menu text and is dropped before names are compared.
    name.remove(u'&');
    // A label is a group when a group of that very name was under the pointer; a code whose name
    // is part of a group's name stays a code.
    if (groupsUnder_.split(u'\n').contains(name)) {
        if (!removedGroups_.contains(name)) removedGroups_ << name;
    } else if (codesUnder_.split(u'\n').contains(name)) {
        if (!removedCodes_.contains(name)) removedCodes_ << name;
    } else {
        return;
    }
    // The lists grow with each removal and hold a name once. The whole lists go to Prune and then,
    // through ComputePCO, to Compute, so earlier removals stay in force.
    removedCodes_.sort();
    removedGroups_.sort();
    if (CodeFreqFrm::CrossMatrix)
        Pco::Prune(*CodeFreqFrm::CrossMatrix, CodeFreqFrm::InclusionList, groupNames_, removedCodes_,
                   removedGroups_);
    ComputePCO();
}

void TPcoDLG::PlotCode(const QString& code) {
    const bool cells = CodeFreqFrm::CellSelectMode;
    // Selecting rows by name needs cell selection off; the mode found at the start is set again
    // once the chart has been opened.
    if (cells) owner_.SetCellSelectMode(false);
    owner_.selectRowsNamed(code);
    owner_.ChartBtnClick(this);
    owner_.SetCellSelectMode(cells);
}

void TPcoDLG::RetrieveCode(const QString& code) {
    // The code goes in square brackets and the checked memos follow in one pair, joined by
    // semicolons: [A] and [M1;M2].
    main_.FastRetrieve(u'[' + code + u']',
                       u'[' + CheckLists::checkedItems(owner_.MemoList).join(u';') + u']');
}

QImage TPcoDLG::MapImage() const {
    QImage image(Chart1->size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is painted. The picture
    // has the size the map has on screen.
    image.fill(Qt::white);
    QPainter p(&image);
    map_->drawMap(p);
    return image;
}

// Draws straight from the present view without waiting for the screen, so video frames are right
// even before a repaint takes place.
QImage TPcoDLG::Map3DImage() const {
    QImage image(Chart2->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    map3_->drawMap(p);
    return image;
}

// This is the live view and not a copy; a caller that changes it has to repaint the chart itself.
Pco::View3D& TPcoDLG::view3D() {
    return map3_->view;
}

QPoint TPcoDLG::pixelOf3D(const Map3DPoint& p) const {
    return map3_->projector().project(p.at.x, p.at.y, p.at.z).toPoint();
}

// Follows the same order as Redraw2D: points, base lines, colours, then the spread, which is
// skipped while the slider is being dragged.
void TPcoDLG::Redraw3D(bool fromSlider) {
    points3D_.clear();
    // An empty map also removes the old origin cross, so nothing of an earlier analysis with three
    // axes remains.
    if (analysis_.axes != 3) {
        map3D_ = Pco::Map3D();
        Chart2->update();
        return;
    }
    Pco::Map3DInput in;
    in.codesLabelled = Cat3D->isChecked();
    in.slider = GroupMult3D->value();
    in.jitter = isNoise3D->isChecked();
    if (in.jitter) {
        // The vertical step comes from the height and range of the 2D map: height 400 and a range
        // of -1 to 1 give 400 / 2 / 20 = 10.
        in.verticalStep = Chart1->height() / std::max(std::abs(map_->minY) + map_->maxY, 1e-9) / 20;
        // The point list is already empty here, so this box spans just the origin cross of the map
        // being replaced.
        const Pco::Box3D box = map3_->box();
        in.depthStep = (std::abs(box.zmin) + box.zmax) / 1000;
        in.random = [] { return QRandomGenerator::global()->generateDouble(); };
    }
    map3D_ = Pco::Build3D(analysis_, in);
    // Codes are added before groups, the order the drawing falls back on for labels at equal
    // depth.
    for (const Pco::Point3D& c : map3D_.codes) points3D_.append({c, false, std::nullopt});
    for (const Pco::Point3D& g : map3D_.groups) points3D_.append({g, true, std::nullopt});
    showBaseLinesCodes = BaseLine->isChecked() && Cat3D->isChecked();
    showBaseLinesGroups = BaseLine->isChecked() && Group3D->isChecked();
    Gradient3DClick();
    Chart2->update();
    if (isNoise3D->isChecked() && !fromSlider) AdjustLabels3D();
}

void TPcoDLG::AdjustLabels3D() {
    if (points3D_.isEmpty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer clock;
    clock.start();
    // One projector serves the whole run. Moving a point can change the map's range, and a
    // projector made midway would measure later labels on another scale.
    const Pco::Projector pr = map3_->projector();
    // Labels a thirty-fifth of the depth range apart do not hide each other.
    const double depthStep = (pr.box().zmax - pr.box().zmin) / 35;
    for (const bool groups : {false, true}) {
        const QFont font = (groups ? look3D.groups : look3D.codes).font.toQFont();
        const int h = QFontMetrics(font).boundingRect(QStringLiteral("TH")).height();
        std::vector<Pco::MapLabel> labels;
        QVector<int> which;
        for (int i = 0; i < points3D_.size(); ++i) {
            const Pco::Point3D& at = points3D_[i].at;
            if (points3D_[i].group != groups) continue;
            const QPointF px = pr.project(at.x, at.y, at.z);
            // Ranked like the 2D labels, with the third axis counted in. The depth goes along so
            // that SpreadLabels can compare it with depthStep.
            labels.push_back(
                {int(std::lround(px.x())), int(std::lround(px.y())),
                 qint64(std::lround(1000 * std::max({std::abs(at.x), std::abs(at.y), std::abs(at.z)}))),
                 at.z});
            which << i;
        }
        const std::vector<int> rows = Pco::SpreadLabels(
            labels, h, groups, Chart2->height(), [&clock] { return clock.elapsed(); }, depthStep);
        for (int k = 0; k < which.size(); ++k) {
            // A label left on its row keeps its exact y; converting the rounded row back would
            // shift it slightly.
            if (rows[std::size_t(k)] == labels[std::size_t(k)].y) continue;
            Pco::Point3D& at = points3D_[which[k]].at;
            // Solves for the y that puts the point on the new row at its own x and z, so its place
            // on those two axes is kept.
            at.y = pr.yAtRow(at.x, at.z, rows[std::size_t(k)]);
        }
    }
    Chart2->update();
    QApplication::restoreOverrideCursor();
}

void TPcoDLG::Gradient3DClick() {
    const bool on = Gradient3D->isChecked();
    // Codes and groups are coloured by separate calls, so each kind is given the gradient over its
    // own z values.
    for (const bool groups : {false, true}) {
        std::vector<double> z;
        for (const Map3DPoint& m : points3D_)
            if (m.group == groups) z.push_back(m.at.z);
        const std::vector<KMisc::TColor> colors =
            on ? Pco::Color3DPoints(z, PCOopt::FourColors()) : std::vector<KMisc::TColor>();
        // Counts through the points with the same test and order used to collect z, so colour k
        // belongs to the k-th point of this kind.
        std::size_t k = 0;
        for (Map3DPoint& m : points3D_)
            if (m.group == groups) {
                m.color = on ? std::optional<KMisc::TColor>(colors[k]) : std::nullopt;
                ++k;
            }
    }
    Chart2->update();
}

void TPcoDLG::Gradient2DClick() {
    const bool on = Gradient2D->isChecked();
    // The axis left out of the plot supplies the colour: with axis 1 against axis 3 the values are
    // those of axis 2, the y of the 3D points.
    const int hidden = Pco::HiddenAxis(WhichAxis->currentIndex());
    for (const bool groups : {false, true}) {
        QStringList labels2D, labels3D;
        std::vector<double> values;
        for (const Map3DPoint& m : points3D_)
            if (m.group == groups) {
                labels3D << m.at.label;
                values.push_back(hidden == 1 ? m.at.x : hidden == 2 ? m.at.y : m.at.z);
            }
        for (const MapPoint& m : points_)
            if (m.group == groups) labels2D << m.label;
        // The two maps are matched by label, and the result has one entry for each 2D label in the
        // order of points_. An entry without a value means that no counterpart was found.
        const std::vector<std::optional<KMisc::TColor>> colors =
            on ? Pco::ColorPoints(labels2D, labels3D, values, PCOopt::FourColors())
               : std::vector<std::optional<KMisc::TColor>>();
        std::size_t k = 0;
        for (MapPoint& m : points_)
            if (m.group == groups) {
                // A label with no 3D counterpart keeps the colour it has.
                if (!on)
                    m.color.reset();
                else if (colors[k])
                    m.color = colors[k];
                ++k;
            }
    }
    Chart1->update();
}

void TPcoDLG::EditChart(const QString& chartName) {
    // There is no dialog before the first showing, or when creating it failed.
    if (!chartOpt_) return;
    if (chartOpt_->Edit(chartName, execDialog) == TPcoChartOpt::kAdvanceEditing) {
        // The maps are drawn by this window; there is no further editor to hand over to.
    }
}

// The statistics page gives a null image, which CopyAsBitmap tests so that the clipboard is left
// alone.
QImage TPcoDLG::ActiveMapImage() const {
    if (Notebook->currentIndex() == 0) return MapImage();
    if (Notebook->currentWidget() == Map3DPage) return Map3DImage();
    return {};
}

QByteArray TPcoDLG::ActiveMapSvg() const {
    const bool twoD = Notebook->currentIndex() == 0;
    if (!twoD && Notebook->currentWidget() != Map3DPage) return {};
    QWidget* chart = twoD ? Chart1 : Chart2;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(chart->size());
    svg.setViewBox(QRect(QPoint(0, 0), chart->size()));
    svg.setTitle(windowTitle());
    {
        // The inner block ends the painter before the buffer is read; the SVG is not complete
        // until then.
        QPainter p(&svg);
        if (twoD)
            map_->drawMap(p);
        else
            map3_->drawMap(p);
    }
    return buffer.data();
}

void TPcoDLG::CopyAsBitmap() {
    const QImage image = ActiveMapImage();
    if (!image.isNull()) QApplication::clipboard()->setImage(image);
}

void TPcoDLG::CopyAsMetafile() {
    // The vector picture goes as SVG, with the bitmap beside it for programs that take no SVG.
    const QByteArray svg = ActiveMapSvg();
    if (svg.isEmpty()) return;
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), svg);
    data->setImageData(ActiveMapImage());
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void TPcoDLG::CopyAsTextTable() {
    QString text = windowTitle() + QStringLiteral("\r\n");
    if (Notebook->currentIndex() == 0) {
        // Labels whose check box is off are listed as well, and the values are the present ones,
        // including noise and spread. A line reads name, tab, x, tab, y.
        for (const MapPoint& m : points_)
            text += m.label + u'\t' + QString::number(m.x) + u'\t' + QString::number(m.y) +
                    QStringLiteral("\r\n");
    } else if (Notebook->currentWidget() == Map3DPage) {
        for (const Map3DPoint& m : points3D_)
            text += m.at.label + u'\t' + QString::number(m.at.x) + u'\t' + QString::number(m.at.y) + u'\t' +
                    QString::number(m.at.z) + QStringLiteral("\r\n");
    } else {
        return;
    }
    QApplication::clipboard()->setText(text);
}

void TPcoDLG::AnimationTick() {
    // Nothing moves while the user holds the map or another page is in view, and no video frame is
    // added meanwhile.
    if (map3_->dragging || Notebook->currentWidget() != Map3DPage) return;
    try {
        animation_.tick([] { return QRandomGenerator::global()->bounded(2) == 1; });
        // The offset is added to the starting angle each time, so rounding errors do not pile up
        // from tick to tick.
        map3_->view.rotation = Pco::WrapDegrees(animationRotation_ + animation_.rotationOffset());
        map3_->view.elevation = Pco::WrapDegrees(animationElevation_ + animation_.elevationOffset());
        Chart2->update();
        // The frame is taken after both angles are set, so it shows the turn of this tick.
        if (video_) video_->addFrame(Map3DImage());
    } catch (const std::exception&) {
        // A failed frame is skipped; the animation goes on.
    }
}

void TPcoDLG::VideoBtnClick(bool down) {
    if (down) {
        if (!video_) video_ = std::make_unique<TFrmAnimation>(main_, this);
        video_->beginVideo();
        // The title has to be saved before Timer2 starts, as from then on the caption is swapped
        // with the blinking text.
        OldCaption = windowTitle();
        Timer2->start();
        return;
    }
    if (!video_) return;
    Timer2->stop();
    setWindowTitle(OldCaption);
    // The dialog goes once its showing ends; a new recording makes a new one.
    const std::unique_ptr<TFrmAnimation> video = std::move(video_);
    video->endVideo();
}

void TPcoDLG::stopRecording() {
    // Closing while recording drops the frames: no dialog is shown and none is left behind.
    if (!video_) return;
    Timer2->stop();
    setWindowTitle(OldCaption);
    video_.reset();
    // The recording is already gone, so the button is raised without running VideoBtnClick.
    const QSignalBlocker block(VideoBtn);
    VideoBtn->setChecked(false);
}

void TPcoDLG::printImage(bool threeD) {
    // Printed on white whatever the chart's colour; the colour comes back afterwards.
    PCOopt::ChartLook& look = threeD ? look3D : look2D;
    // The drawing routines read the background from the look itself, so it is changed for the
    // length of one drawing. It is restored before printing, and a repaint during that time shows
    // the usual colour.
    const KMisc::TColor color = look.color;
    look.color = kv::chart::clWhite;
    const QImage image = threeD ? Map3DImage() : MapImage();
    look.color = color;
    main_.PrintGraphic(image);
}
