#include "forms/mainwindow/SplitterWnd.h"

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QRubberBand>
#include <QStyle>

namespace {

int defaultMinimum() {
    // Twice a scroll bar, so that a pane never becomes narrower than its own scroll bar.
    return 2 * QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

}  // namespace

TPane::TPane(int id, QWidget* parent) : QFrame(parent), id_(id) {}

TPane::~TPane() {
    if (splitter_) splitter_->removePane(this);
}

void TPane::setSplitterWnd(TSplitterWnd* splitter) {
    if (splitter == splitter_) return;
    if (splitter_) splitter_->removePane(this);
    if (splitter) {
        setParent(splitter);
        splitter->insertPane(this);
        show();
    }
}

int TPane::paneIndex() const {
    return splitter_ ? splitter_->layoutModel().indexOf(id_) : -1;
}

void TPane::setPaneIndex(int index) {
    if (splitter_) splitter_->movePane(paneIndex(), index);
}

int TPane::paneSize() const {
    if (!splitter_) return size_;
    return splitter_->layoutModel().pane(paneIndex()).size;
}

void TPane::setPaneSize(int size) {
    if (!splitter_) {
        size_ = size;
        return;
    }
    splitter_->layoutModel().setPaneSize(paneIndex(), size);
    splitter_->updatePaneRects();
}

void TPane::setMinPaneSize(int size) {
    minPaneSize_ = size;
    if (splitter_) splitter_->layoutModel().setMinPaneSize(paneIndex(), size);
}

TSplitterWnd::TSplitterWnd(QWidget* parent) : QWidget(parent), layout_(defaultMinimum()) {
    resize(400, 200);
    layout_.resize(QSize(400, 200));
    setCursor(Qt::SplitHCursor);
}

TSplitterWnd::~TSplitterWnd() {
    // The panes are children and go with the panel; they must not call back into it.
    for (TPane* pane : panes_) pane->splitter_ = nullptr;
}

void TSplitterWnd::setOrientation(TSplitterLayout::TOrientation orientation) {
    layout_.setOrientation(orientation);
    setCursor(orientation == TSplitterLayout::swHorizontal ? Qt::SplitVCursor : Qt::SplitHCursor);
    updatePaneRects();
}

void TSplitterWnd::setThickness(int thickness) {
    layout_.setThickness(thickness);
    updatePaneRects();
}

TPane* TSplitterWnd::pane(int index) const {
    if (index < 0 || index >= layout_.numPanes()) return nullptr;
    return paneById(layout_.pane(index).id);
}

TPane* TSplitterWnd::paneById(int id) const {
    for (TPane* pane : panes_)
        if (pane->id() == id) return pane;
    return nullptr;
}

void TSplitterWnd::insertPane(TPane* pane, bool loading) {
    if (!pane || panes_.contains(pane)) return;
    panes_.append(pane);
    pane->splitter_ = this;
    if (pane->parentWidget() != this) pane->setParent(this);
    layout_.insertPane(pane->id(), pane->size_, pane->minPaneSize_, loading);
    if (!loading) updatePaneRects();
}

void TSplitterWnd::Loaded() {
    layout_.resize(size());
    updatePaneRects();
}

void TSplitterWnd::removePane(TPane* pane) {
    if (!pane || !panes_.contains(pane)) return;
    pane->size_ = pane->paneSize();
    panes_.removeAll(pane);
    pane->splitter_ = nullptr;
    layout_.removePane(pane->id());
    updatePaneRects();
}

void TSplitterWnd::movePane(int from, int to) {
    layout_.movePane(from, to);
    updatePaneRects();
}

void TSplitterWnd::updatePaneRects() {
    layout_.adjustLastPaneSize();
    const std::vector<QRect> rects = layout_.paneRects();
    for (int i = 0; i < int(rects.size()); ++i)
        if (TPane* p = pane(i)) p->setGeometry(rects[i]);
}

void TSplitterWnd::syncFromModel(const QList<TPane*>& candidates) {
    for (TPane* p : candidates) {
        const bool inModel = layout_.indexOf(p->id()) >= 0;
        if (inModel && !panes_.contains(p)) {
            panes_.append(p);
            p->splitter_ = this;
            if (p->parentWidget() != this) p->setParent(this);
        } else if (!inModel && panes_.contains(p)) {
            panes_.removeAll(p);
            p->splitter_ = nullptr;
            p->hide();
        }
    }
    updatePaneRects();
}

void TSplitterWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout_.resize(event->size());
    updatePaneRects();
}

int TSplitterWnd::along(const QPoint& point) const {
    return layout_.orientation() == TSplitterLayout::swHorizontal ? point.y() : point.x();
}

void TSplitterWnd::showDragBar(int position) {
    if (!dragBar_) dragBar_ = new QRubberBand(QRubberBand::Line, this);
    dragBar_->setGeometry(layout_.barRectAt(position));
    dragBar_->show();
}

void TSplitterWnd::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    barDragging_ = layout_.barAt(along(event->position().toPoint()));
    if (barDragging_ < 0) return;
    oldPosition_ = along(event->position().toPoint());
    showDragBar(oldPosition_);
}

void TSplitterWnd::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (barDragging_ < 0) return;
    oldPosition_ = layout_.clampDrag(barDragging_, along(event->position().toPoint()));
    showDragBar(oldPosition_);
}

void TSplitterWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (barDragging_ >= 0) {
        if (dragBar_) dragBar_->hide();
        layout_.dropBar(barDragging_, oldPosition_);
        updatePaneRects();
        barDragging_ = -1;
        emit paneResize();
    }
    QWidget::mouseReleaseEvent(event);
}
