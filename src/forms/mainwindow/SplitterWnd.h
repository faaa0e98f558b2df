#pragma once

#include <QFrame>
#include <QRect>
#include <QWidget>

#include "mainwindow/SplitterLayout.h"

class TSplitterWnd;
class QRubberBand;

// One pane of a splitter panel: a frame that knows its splitter, its place and its size.
class TPane : public QFrame {
    Q_OBJECT
public:
    explicit TPane(int id, QWidget* parent = nullptr);
    ~TPane() override;

    int id() const { return id_; }
    TSplitterWnd* splitterWnd() const { return splitter_; }
    // Attaching makes the splitter the pane's parent and appends the pane; nullptr detaches.
    void setSplitterWnd(TSplitterWnd* splitter);
    int paneIndex() const;
    void setPaneIndex(int index);
    int paneSize() const;
    void setPaneSize(int size);
    int minPaneSize() const { return minPaneSize_; }
    void setMinPaneSize(int size);

private:
    friend class TSplitterWnd;
    int id_;
    TSplitterWnd* splitter_ = nullptr;
    int size_ = 0;  // kept while the pane has no splitter
    int minPaneSize_ = 0;
};

// A panel whose panes share its length, separated by bars the user drags.
class TSplitterWnd : public QWidget {
    Q_OBJECT
public:
    explicit TSplitterWnd(QWidget* parent = nullptr);
    ~TSplitterWnd() override;

    TSplitterLayout& layoutModel() { return layout_; }
    const TSplitterLayout& layoutModel() const { return layout_; }
    void setOrientation(TSplitterLayout::TOrientation orientation);
    void setThickness(int thickness);
    int thickness() const { return layout_.thickness(); }
    bool allowSizing() const { return layout_.allowSizing; }
    void setAllowSizing(bool allow) { layout_.allowSizing = allow; }

    int numPanes() const { return layout_.numPanes(); }
    TPane* pane(int index) const;
    TPane* paneById(int id) const;
    // While loading, the pane keeps the size it was given and nothing is laid out.
    void insertPane(TPane* pane, bool loading = false);
    // After the panes were loaded: lays them out once in the panel's present size.
    void Loaded();
    void removePane(TPane* pane);
    void movePane(int from, int to);
    // Places the pane widgets where the model puts them.
    void updatePaneRects();
    // After the model gained or lost panes by itself: the pane widgets among candidates follow it.
    void syncFromModel(const QList<TPane*>& candidates);

    // The bar being dragged, -1 when none.
    int barDragging() const { return barDragging_; }

signals:
    void paneResize();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int along(const QPoint& point) const;
    void showDragBar(int position);

    TSplitterLayout layout_;
    QList<TPane*> panes_;
    int barDragging_ = -1;
    int oldPosition_ = 0;
    QRubberBand* dragBar_ = nullptr;
};
