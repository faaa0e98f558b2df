/*
 * Hosts one word cloud in a widget: a change in the cloud schedules a repaint, a resize hands it
 * the new size and then emits resized(), and a mouse press goes through pressAt to OnClickWord.
 */
#include "forms/textmining/WordCloudView.h"

#include <QMouseEvent>
#include <QPainter>

TWordCloudView::TWordCloudView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    cloud_.OnChange = [this] { update(); };
    cloud_.SetSize(width(), height());
}

void TWordCloudView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    cloud_.DrawWords(p);
}

void TWordCloudView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Skipped when the cloud already has this size, so that resized() does not ask for a needless
    // new layout.
    if (cloud_.Width() == width() && cloud_.Height() == height()) return;
    cloud_.SetSize(width(), height());
    emit resized();
}

void TWordCloudView::pressAt(QPoint point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    if (!OnClickWord) return;
    const int index = cloud_.ClickAt(point.x(), point.y(), true);
    update();
    OnClickWord(button, modifiers, point, index >= 0 ? cloud_.Word(index).Text() : QString());
}

void TWordCloudView::mousePressEvent(QMouseEvent* event) {
    pressAt(event->position().toPoint(), event->button(), event->modifiers());
}

void TWordCloudView::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    emit mouseReleased();
}
