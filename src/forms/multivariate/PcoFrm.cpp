#include "forms/multivariate/PcoFrm.h"

#include <QAction>
#include <QApplication>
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
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/KMiscMessages.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "statistics/Pmat3.h"

// The 2D map: labelled points, red lines through the origin.
class TPcoMap : public QWidget {
public:
    explicit TPcoMap(TPcoDLG* dlg) : QWidget(dlg), dlg_(dlg) {
        setObjectName(QStringLiteral("Chart1"));
        setMinimumSize(300, 250);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }
    double minX = -1, maxX = 1, minY = -1, maxY = 1;
    bool showCodes = true, showGroups = true;

    bool zooming = false;
    QPoint bandStart;
    QRect band;

    QPointF fromPixel(const QPoint& at) const {
        const double w = std::max(width() - 1, 1), h = std::max(height() - 1, 1);
        return {minX + at.x() / w * (maxX - minX), maxY - at.y() / h * (maxY - minY)};
    }
    QPointF toPixel(double x, double y) const {
        const double w = std::max(width() - 1, 1), h = std::max(height() - 1, 1);
        return {(x - minX) / (maxX - minX) * w, (maxY - y) / (maxY - minY) * h};
    }
    void drawMap(QPainter& p) const {
        p.fillRect(rect(), Qt::white);
        p.setPen(QPen(Qt::red, 1));
        const QPointF origin = toPixel(0, 0);
        if (minX <= 0 && maxX >= 0) p.drawLine(QPointF(origin.x(), 0), QPointF(origin.x(), height()));
        if (minY <= 0 && maxY >= 0) p.drawLine(QPointF(0, origin.y()), QPointF(width(), origin.y()));
        const QFontMetrics fm(font());
        for (const TPcoDLG::MapPoint& m : dlg_->points()) {
            if ((m.group && !showGroups) || (!m.group && !showCodes)) continue;
            const QPointF at = toPixel(m.x, m.y);
            const int w = fm.horizontalAdvance(m.label) + 4;
            const QRectF box(at.x() - w / 2.0, at.y() - fm.height() / 2.0, w, fm.height());
            if (m.group) p.fillRect(box, QColor(0xFF, 0xFF, 0x80));
            p.setPen(m.group ? Qt::black : Qt::darkRed);
            p.drawText(box, Qt::AlignCenter, m.label);
        }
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
            band = QRect(bandStart, e->pos()).normalized();
            update();
        }
        QWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (zooming && e->button() == Qt::LeftButton) {
            band = QRect(bandStart, e->pos()).normalized();
            if (band.width() > 2 && band.height() > 2) {
                const QPointF a = fromPixel(band.topLeft()), b = fromPixel(band.bottomRight());
                minX = a.x();
                maxX = b.x();
                maxY = a.y();
                minY = b.y();
            }
            band = QRect();
            update();
        }
        QWidget::mouseReleaseEvent(e);
    }

private:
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

TPcoDLG::TPcoDLG(TMain& main, TCodeFreqDlg& owner) : QDialog(&owner), main_(main), owner_(owner) {
    setObjectName(QStringLiteral("PcoDLG"));
    setWindowTitle(QStringLiteral("Correspondence Analysis"));
    setSizeGripEnabled(true);
    auto* top = new QVBoxLayout(this);
    Notebook = new QTabWidget(this);
    top->addWidget(Notebook);

    auto* mapPage = new QWidget(this);
    auto* mapLayout = new QVBoxLayout(mapPage);
    auto* bar = new QHBoxLayout;
    Zoom2DBtn = button(QStringLiteral("Zoom In"), QStringLiteral("Zoom2DBtn"), mapPage, true);
    Resize2D = button(QStringLiteral("Zoom Reset"), QStringLiteral("Resize2D"), mapPage);
    isNoise = button(QStringLiteral("Add some noise"), QStringLiteral("isNoise"), mapPage, true);
    AxisLabel = new QLabel(QStringLiteral("Plot:"), mapPage);
    WhichAxis = new QComboBox(mapPage);
    WhichAxis->setObjectName(QStringLiteral("WhichAxis"));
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
    GroupMult->setRange(-100, 100);
    GroupMult->setValue(0);
    GroupMult->setToolTip(QStringLiteral("Change contrast"));
    CopyChart = button(QStringLiteral("Copy to clipboard"), QStringLiteral("CopyChart"), mapPage);
    AppendChart2 =
        button(QStringLiteral("Append graphic to output"), QStringLiteral("AppendChart2"), mapPage);
    SpeedButton2 = button(QStringLiteral("Save graphic to file"), QStringLiteral("SpeedButton2"), mapPage);
    BitBtn3 = button(QStringLiteral("Print graphic"), QStringLiteral("BitBtn3"), mapPage);
    for (QWidget* w :
         std::initializer_list<QWidget*>{Zoom2DBtn, Resize2D, isNoise, AxisLabel, WhichAxis, Cat2D, Group2D,
                                         CopyChart, AppendChart2, SpeedButton2, BitBtn3})
        bar->addWidget(w);
    bar->addStretch();
    mapLayout->addLayout(bar);
    auto* mapRow = new QHBoxLayout;
    map_ = new TPcoMap(this);
    Chart1 = map_;
    mapRow->addWidget(Chart1, 1);
    mapRow->addWidget(GroupMult);
    mapLayout->addLayout(mapRow, 1);
    Notebook->addTab(mapPage, QStringLiteral("2D Map"));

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
    MGrid->horizontalHeader()->hide();
    MGrid->verticalHeader()->hide();
    statLayout->addWidget(MGrid, 1);
    Notebook->addTab(statPage, QStringLiteral("Statistics"));

    PopupMenu2 = new QMenu(this);
    PlotMenu = PopupMenu2->addMenu(QStringLiteral("Plot"));
    RetrievalMenu = PopupMenu2->addMenu(QStringLiteral("Coding Retrieval"));
    RemoveMenu = PopupMenu2->addMenu(QStringLiteral("Remove"));
    auto* copyMenu = new QMenu(this);
    connect(copyMenu->addAction(QStringLiteral("Copy as bitmap")), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setImage(MapImage()); });
    connect(copyMenu->addAction(QStringLiteral("Copy as text table")), &QAction::triggered, this, [this] {
        QString text = windowTitle() + QStringLiteral("\r\n");
        for (const MapPoint& m : points_)
            text += m.label + u'\t' + QString::number(m.x) + u'\t' + QString::number(m.y) +
                    QStringLiteral("\r\n");
        QApplication::clipboard()->setText(text);
    });
    connect(CopyChart, &QPushButton::clicked, this,
            [this, copyMenu] { copyMenu->popup(CopyChart->mapToGlobal(QPoint(CopyChart->width(), 0))); });
    connect(Zoom2DBtn, &QPushButton::toggled, this, [this](bool on) { map_->zooming = on; });
    connect(Resize2D, &QPushButton::clicked, this, [this] { Redraw2D(); });
    connect(isNoise, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            AdjustLabels();
        else
            Redraw2D();
    });
    connect(WhichAxis, &QComboBox::currentIndexChanged, this, [this] { Redraw2D(); });
    connect(Cat2D, &QCheckBox::toggled, this, [this] { Redraw2D(); });
    connect(Group2D, &QCheckBox::toggled, this, [this] {
        GroupMult->setVisible(Group2D->isChecked());
        Redraw2D();
    });
    connect(GroupMult, &QSlider::valueChanged, this, [this] {
        if (!firstActivation_) Redraw2D(true);
    });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { main_.SavePicture(MapImage()); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { main_.PrintGraphic(MapImage()); });
    connect(AppendChart2, &QPushButton::clicked, this, [this] {
        main_.AppendPictureToReport(QStringLiteral("2D Correspondence analysis"), QString(),
                                    QPixmap::fromImage(MapImage()));
    });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] {
        main_.SaveTableToDisk(true, QStringLiteral("3D Correspondence analysis"), MGrid, true, true);
    });
    connect(PrintDendo, &QPushButton::clicked, this,
            [this] { main_.PrintTheGrid(QStringLiteral("3D Correspondence analysis"), MGrid); });
    connect(ElGraphicButton1, &QPushButton::clicked, this, [this] {
        main_.AppendGridToReport(QStringLiteral("Correspondence analysis statistics"), QString(), MGrid);
    });
    resize(900, 650);
}

TPcoDLG::~TPcoDLG() = default;

void TPcoDLG::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!firstActivation_) return;
    KMisc::LoadFormOptions(this);
    Notebook->setCurrentIndex(0);
    groupNames_.clear();
    for (int c = 1; c <= CodeFreqFrm::NbCrossCols && c < owner_.grid().value(0).size(); ++c)
        groupNames_ << owner_.grid()[0][c];
    ComputePCO();
    GroupMult->setValue(0);
    firstActivation_ = false;
}

void TPcoDLG::hideEvent(QHideEvent* event) {
    KMisc::SaveFormOptions(this);
    QDialog::hideEvent(event);
}

void TPcoDLG::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) KMisc::RefreshForm(this);
    QDialog::keyPressEvent(event);
}

void TPcoDLG::ComputePCO() {
    if (!CodeFreqFrm::CrossMatrix) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        analysis_ = Pco::Compute(*CodeFreqFrm::CrossMatrix, CodeFreqFrm::InclusionList, groupNames_,
                                 removedCodes_, removedGroups_);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        // The maps and the table stay as they were.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    fillStatistics();
    const bool three = analysis_.axes == 3;
    AxisLabel->setVisible(three);
    WhichAxis->setVisible(three);
    {
        const QSignalBlocker block(WhichAxis);
        WhichAxis->setCurrentIndex(0);
    }
    Redraw2D();
    QApplication::restoreOverrideCursor();
}

void TPcoDLG::fillStatistics() {
    const QVector<QStringList> lines = Pco::StatLines(analysis_);
    MGrid->clear();
    MGrid->clearSpans();
    MGrid->setRowCount(int(lines.size()));
    MGrid->setColumnCount(lines.isEmpty() ? 0 : int(lines[0].size()));
    for (int r = 0; r < lines.size(); ++r) {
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
        if (titleRow) MGrid->setSpan(r, 0, 1, MGrid->columnCount());
    }
    MGrid->resizeColumnsToContents();
    for (int c = 0; c < MGrid->columnCount(); ++c) MGrid->setColumnWidth(c, MGrid->columnWidth(c) + 8);
    if (MGrid->columnCount() > 4) {
        MGrid->setColumnWidth(2, MGrid->columnWidth(4));
        MGrid->setColumnWidth(3, MGrid->columnWidth(4));
    }
}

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
            points_.append(
                {analysis_.codes[c], false, analysis_.code(c, h), analysis_.code(c, v) + jitter()});
        const double scale = analysis_.ratio2D * (100 - GroupMult->value()) / 100.0;
        for (int g = 0; g < analysis_.groups.size(); ++g)
            points_.append({analysis_.groups[g], true, analysis_.group(g, h) * scale,
                            analysis_.group(g, v) * scale + jitter()});
    }
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (const MapPoint& m : points_) {
        minX = first ? m.x : std::min(minX, m.x);
        maxX = first ? m.x : std::max(maxX, m.x);
        minY = first ? m.y : std::min(minY, m.y);
        maxY = first ? m.y : std::max(maxY, m.y);
        first = false;
    }
    double d = maxX - minX, e = maxY - minY;
    if (d <= 0) d = 1;
    if (e <= 0) e = 1;
    map_->minX = minX - d / 17;
    map_->maxX = maxX + d / 17;
    map_->minY = minY - e / 25;
    map_->maxY = maxY + e / 25;
    map_->showCodes = Cat2D->isChecked();
    map_->showGroups = Group2D->isChecked();
    Chart1->update();
    if (isNoise->isChecked() && !fromSlider) AdjustLabels();
}

void TPcoDLG::AdjustLabels() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer clock;
    clock.start();
    const int h = QFontMetrics(Chart1->font()).boundingRect(QStringLiteral("TH")).height();
    const double height = std::max(Chart1->height() - 1, 1);
    for (const bool groups : {false, true}) {
        std::vector<Pco::MapLabel> labels;
        QVector<int> which;
        for (int i = 0; i < points_.size(); ++i) {
            if (points_[i].group != groups) continue;
            const QPointF at = map_->toPixel(points_[i].x, points_[i].y);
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

QRectF TPcoDLG::mapRange() const {
    return QRectF(QPointF(map_->minX, map_->minY), QPointF(map_->maxX, map_->maxY));
}

QPoint TPcoDLG::pixelOf(const MapPoint& p) const {
    return map_->toPixel(p.x, p.y).toPoint();
}

void TPcoDLG::MapClickedAt(const QPoint& at, const QPoint& global) {
    const QFontMetrics fm(Chart1->font());
    const int h = fm.height();
    codesUnder_.clear();
    groupsUnder_.clear();
    QStringList codes, groups;
    for (const MapPoint& m : points_) {
        if ((m.group && !Group2D->isChecked()) || (!m.group && !Cat2D->isChecked())) continue;
        const QPointF p = map_->toPixel(m.x, m.y);
        if (std::abs(p.y() - at.y()) > h / 2.0 + 1) continue;
        if (std::abs(p.x() - at.x()) >= (fm.horizontalAdvance(m.label) + 4) / 2.0) continue;
        (m.group ? groups : codes) << m.label;
    }
    if (codes.isEmpty() && groups.isEmpty()) return;
    for (const QString& c : codes) codesUnder_ += c + u'\n';
    for (const QString& g : groups) groupsUnder_ += g + u'\n';
    PlotMenu->clear();
    RetrievalMenu->clear();
    RemoveMenu->clear();
    for (const QString& code : codes) {
        connect(PlotMenu->addAction(code), &QAction::triggered, this, [this, code] { PlotCode(code); });
        connect(RetrievalMenu->addAction(code), &QAction::triggered, this,
                [this, code] { RetrieveCode(code); });
        connect(RemoveMenu->addAction(code), &QAction::triggered, this, [this, code] { RemoveLabel(code); });
    }
    if (!RemoveMenu->isEmpty() && !groups.isEmpty())
        RemoveMenu->insertSeparator(RemoveMenu->actions().value(0));
    for (const QString& group : groups) {
        auto* a = new QAction(group, RemoveMenu);
        connect(a, &QAction::triggered, this, [this, group] { RemoveLabel(group); });
        RemoveMenu->insertAction(RemoveMenu->actions().value(0), a);
    }
    PlotMenu->setEnabled(!PlotMenu->isEmpty());
    RetrievalMenu->setEnabled(!RetrievalMenu->isEmpty());
    if (popupMenu)
        popupMenu(PopupMenu2, global);
    else
        PopupMenu2->popup(global);
}

void TPcoDLG::RemoveLabel(const QString& label) {
    QString name = label;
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
    removedCodes_.sort();
    removedGroups_.sort();
    if (CodeFreqFrm::CrossMatrix)
        Pco::Prune(*CodeFreqFrm::CrossMatrix, CodeFreqFrm::InclusionList, groupNames_, removedCodes_,
                   removedGroups_);
    ComputePCO();
}

void TPcoDLG::PlotCode(const QString& code) {
    const bool cells = CodeFreqFrm::CellSelectMode;
    if (cells) owner_.SetCellSelectMode(false);
    owner_.selectRowsNamed(code);
    owner_.ChartBtnClick(this);
    owner_.SetCellSelectMode(cells);
}

void TPcoDLG::RetrieveCode(const QString& code) {
    main_.FastRetrieve(u'[' + code + u']',
                       u'[' + CheckLists::checkedItems(owner_.MemoList).join(u';') + u']');
}

QImage TPcoDLG::MapImage() const {
    QImage image(Chart1->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(Chart1->font());
    map_->drawMap(p);
    return image;
}
