/*
 * Draws a round dial and turns mouse, keys and calls from code into a position held by knob_.
 * Changes of position or limits go through setParams(), which repaints, relabels and signals when
 * knob_ reports true. A left press inside the circle sets dragging_, moves then follow the
 * pointer, and release or loss of focus ends the drag. Painting and angle finding both rely on
 * side_, which resizeEvent() keeps up to date.
 */
#include "forms/multivariate/Knob.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

TKnob::TKnob(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    lineColor_ = palette().color(QPalette::Highlight);
    resize(40, 40);
    setMinimumSize(30, 30);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The position is read back from knob_ after the call, since the label and the listeners need the
// value knob_ holds, not the one asked for. A false result means no repaint, no new label and no
// signal.
void TKnob::setParams(int position, int min, int max) {
    if (!knob_.setParams(position, min, max)) return;
    update();
    updateLabel(knob_.position());
    emit OnChange(knob_.position());
}

void TKnob::SetMin(int v) {
    setParams(knob_.position(), v, knob_.max());
}

void TKnob::SetMax(int v) {
    setParams(knob_.position(), knob_.min(), v);
}

void TKnob::SetPosition(int v) {
    setParams(v, knob_.min(), knob_.max());
}

void TKnob::SetLineColor(const QColor& c) {
    if (c == palette().color(QPalette::Button)) return;
    lineColor_ = c;
    update();
}

void TKnob::SetPositionLabel(QLabel* label, const QString& caption) {
    label_ = label;
    caption_ = caption;
    updateLabel(knob_.position());
}

void TKnob::updateLabel(int shown) {
    if (!label_) return;
    label_->setText(QString::number(shown) + u' ' + caption_);
    label_->setVisible(isVisible() || !parentWidget());
    label_->setEnabled(isEnabled());
}

int TKnob::angleAt(const QPoint& p) const {
    const double r = side_ / 2.0;
    return KnobGeometry::MouseAngle(r, r, p.x(), p.y());
}

void TKnob::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRectF face(2, 2, side_ - 4, side_ - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::Button));
    p.drawEllipse(face);
    // Relief: light on the upper left, dark on the lower right.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pal.color(QPalette::Light), 2));
    // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock: this half
    // runs from 45 to 225 degrees over the upper left, the next from 225 on round the lower right.
    p.drawArc(face, 45 * 16, 180 * 16);
    p.setPen(QPen(pal.color(QPalette::Dark), 2));
    p.drawArc(face, 225 * 16, 180 * 16);
    const QColor outline = isEnabled() ? QColor(Qt::black) : pal.color(QPalette::Dark);
    p.setPen(QPen(hasFocus() ? QColor(Qt::black) : outline, 1));
    p.drawEllipse(QRectF(0.5, 0.5, side_ - 1, side_ - 1));
    const double r = side_ / 2.0;
    const double a = knob_.indicatorAngle() * std::numbers::pi / 180;
    const double inner = std::max(r - 15, 0.0), outer = std::max(r - 5, 0.0);
    // Screen y grows downwards, so the sine is subtracted. With side_ 40 and an angle of 90, the
    // line runs from (20, 15) to (20, 5), straight up.
    auto at = [&](double d, double shift) {
        return QPointF(r + d * std::cos(a) + shift, r - d * std::sin(a) + shift);
    };
    p.setPen(QPen(pal.color(QPalette::Light), 2));
    p.drawLine(at(inner, 1), at(outer, 1));
    p.setPen(QPen(lineColor_, 2));
    p.drawLine(at(inner, 0), at(outer, 0));
}

void TKnob::mousePressEvent(QMouseEvent* e) {
    const double r = side_ / 2.0;
    const QPointF d = e->position() - QPointF(r, r);
    // A corner of the widget lies outside the circle and starts no drag: at (3, 3) with side_ 40,
    // 289 + 289 = 578 exceeds 400.
    if (e->button() == Qt::LeftButton && d.x() * d.x() + d.y() * d.y() <= r * r) {
        setFocus();
        dragging_ = true;
        SetPosition(knob_.positionForAngle(angleAt(e->pos())));
    }
    QWidget::mousePressEvent(e);
}

void TKnob::mouseMoveEvent(QMouseEvent* e) {
    const int under = knob_.positionForAngle(angleAt(e->pos()));
    if (dragging_) SetPosition(under);
    updateLabel(under);
    QWidget::mouseMoveEvent(e);
}

void TKnob::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_) {
        // dragging_ is still true here, so an OnChange listener that asks dragging() counts the
        // last change as part of the drag.
        SetPosition(SpringLoaded ? 0 : knob_.positionForAngle(angleAt(e->pos())));
        dragging_ = false;
    }
    QWidget::mouseReleaseEvent(e);
}

void TKnob::keyPressEvent(QKeyEvent* e) {
    using K = KnobGeometry::Knob::Key;
    K key;
    switch (e->key()) {
        case Qt::Key_PageUp:
            key = K::PageUp;
            break;
        case Qt::Key_PageDown:
            key = K::PageDown;
            break;
        case Qt::Key_End:
            key = K::End;
            break;
        case Qt::Key_Home:
            key = K::Home;
            break;
        case Qt::Key_Right:
        case Qt::Key_Up:
            key = K::Up;
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            key = K::Down;
            break;
        default:
            QWidget::keyPressEvent(e);
            return;
    }
    const int before = knob_.position();
    // The key works on a copy, so the change reaches knob_ through setParams(), with its repaint,
    // label and signal.
    KnobGeometry::Knob next = knob_;
    next.key(key);
    if (next.position() != before) SetPosition(next.position());
}

void TKnob::focusOutEvent(QFocusEvent* e) {
    dragging_ = false;
    if (SpringLoaded) SetPosition(0);
    update();
    QWidget::focusOutEvent(e);
}

void TKnob::resizeEvent(QResizeEvent* e) {
    // The knob stays square: growing takes the larger side, shrinking the smaller.
    const int w = width(), h = height();
    // From side_ 40, a resize to 60 x 50 gives 60, and one to 40 x 30 gives 30. The resize() below
    // brings another event with equal sides, which resizes no further.
    const int side = std::max(w, h) > side_ ? std::max(w, h) : std::min(w, h);
    side_ = side;
    if (w != side || h != side) resize(side, side);
    QWidget::resizeEvent(e);
}

void TKnob::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) updateLabel(knob_.position());
    QWidget::changeEvent(e);
}
