/*
 * Draws a chart from model_ through layout_, which painting, click finding and band zoom share.
 * refresh() has to follow a change of the model, as it rebuilds layout_ and asks for a repaint. A
 * press stores its point and, for a rotation, the starting angles; moves and the release then work
 * out the new view or the band from them.
 */
#include "forms/multivariate/MapChartView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

TMapChartView::TMapChartView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 160);
    setMouseTracking(false);
}

void TMapChartView::refresh() {
    // The hook runs before the layout, so what it changes in the model is laid out too.
    if (beforeDraw) beforeDraw();
    layout_ = MapChart::ComputeLayout(model_, QSizeF(size()));
    update();
}

QImage TMapChartView::picture(QSize size) const {
    if (beforeDraw) beforeDraw();
    return MapChart::Render(model_, size.isValid() ? size : this->size());
}

void TMapChartView::paintEvent(QPaintEvent*) {
    if (layout_.area.size() != QSizeF(size())) layout_ = MapChart::ComputeLayout(model_, QSizeF(size()));
    QPainter p(this);
    MapChart::Paint(p, model_, layout_);
    if (!band_.isNull()) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(band_);
    }
}

void TMapChartView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    refresh();
}

void TMapChartView::mousePressEvent(QMouseEvent* e) {
    pressAt_ = e->pos();
    band_ = QRect();
    // A left press in rotate mode on a flat map starts no drag and goes on to the hit test unless
    // zoom mode is on. In zoom mode the other buttons still click points.
    if (rotateMode && model_.threeD && e->button() == Qt::LeftButton) {
        dragging_ = true;
        baseRotation_ = model_.view.rotation;
        baseElevation_ = model_.view.elevation;
    } else if (!zoomMode || e->button() != Qt::LeftButton) {
        const int hit = layout_.HitTest(e->position());
        if (hit >= 0) emit pointClicked(hit, e->button(), e->globalPosition().toPoint());
    }
    QWidget::mousePressEvent(e);
}

void TMapChartView::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) {
        // Both angles start from those at the press, not from the last move, so rounding does not
        // build up.
        model_.view.rotation = Pco::DragRotation(baseRotation_, e->pos().x() - pressAt_.x(), width());
        model_.view.elevation = Pco::DragElevation(baseElevation_, pressAt_.y() - e->pos().y(), height());
        refresh();
    } else if (zoomMode && (e->buttons() & Qt::LeftButton)) {
        band_ = QRect(pressAt_, e->pos()).normalized();
        update();
    }
    QWidget::mouseMoveEvent(e);
}

void TMapChartView::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_) {
        dragging_ = false;
        emit turned(model_.view.rotation, model_.view.elevation);
    } else if (zoomMode && e->button() == Qt::LeftButton) {
        const QRect band = QRect(pressAt_, e->pos()).normalized();
        band_ = QRect();
        if (band.width() > 2 && band.height() > 2) {
            if (model_.threeD) {
                // The smaller ratio keeps the whole band in view: a 100 x 100 band in a 400 x 300
                // widget gives 3, so zoom 100 becomes 300.
                const double factor =
                    std::min(double(width()) / band.width(), double(height()) / band.height());
                model_.view.zoom = int(std::min(std::nearbyint(model_.view.zoom * factor), 2000.0));
            } else {
                // An empty range stands for the fit to the points; a set one makes a second zoom
                // work inside the first.
                const QRectF range =
                    model_.range.isEmpty() ? MapChart::FitRange(model_.points) : model_.range;
                const QPointF a = MapChart::ScreenToPlane(range, layout_.plot, band.bottomLeft());
                const QPointF b = MapChart::ScreenToPlane(range, layout_.plot, band.topRight());
                model_.range = QRectF(a, b).normalized();
            }
        }
        refresh();
    }
    QWidget::mouseReleaseEvent(e);
}
