#pragma once

// The map chart on screen: paints its model, finds the point under a click, turns a box map by
// mouse drag in rotate mode and zooms to a drawn band in zoom mode. Its pictures come from the
// same model, so a copy or a video frame shows what the screen shows.

#include "multivariate/maps/MapChart.h"

#include <QImage>
#include <QWidget>

#include <functional>

class TMapChartView : public QWidget {
    Q_OBJECT
public:
    explicit TMapChartView(QWidget* parent = nullptr);

    MapChart::Model& model() { return model_; }
    const MapChart::Model& model() const { return model_; }
    const MapChart::Layout& layout() const { return layout_; }
    // Lays the model out for the current size and repaints.
    void refresh();
    // The chart as a picture of its on-screen size (or the size given).
    QImage picture(QSize size = QSize()) const;

    // Rotate mode (box maps): a drag turns the view; zoom mode: a drawn band zooms to it.
    bool rotateMode = false;
    bool zoomMode = false;
    bool dragging() const { return dragging_; }
    // Called before each paint and picture, so that the owner can fill the links (which
    // depend on the layout of the points).
    std::function<void()> beforeDraw;

signals:
    void pointClicked(int index, Qt::MouseButton button, QPoint globalPos);
    // A drag in rotate mode ended at this rotation and elevation.
    void turned(int rotation, int elevation);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MapChart::Model model_;
    MapChart::Layout layout_;
    bool dragging_ = false;
    QPoint pressAt_;
    int baseRotation_ = 0, baseElevation_ = 0;
    QRect band_;
};
