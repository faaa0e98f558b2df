#pragma once

// TKnob: the rotary control ("wheel") that turns a map. Its rules are KnobGeometry's; this
// control draws the face and the indicator and turns mouse and keys into positions.

#include "multivariate/maps/KnobGeometry.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;

class TKnob : public QWidget {
    Q_OBJECT
public:
    explicit TKnob(QWidget* parent = nullptr);

    int Min() const { return knob_.min(); }
    int Max() const { return knob_.max(); }
    int Position() const { return knob_.position(); }
    int PageSize() const { return knob_.pageSize; }
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetPageSize(int v) { knob_.pageSize = v; }
    // The indicator's colour; the button-face colour is refused, as the indicator would vanish.
    void SetLineColor(const QColor& c);
    QColor LineColor() const { return lineColor_; }
    bool SpringLoaded = false;
    // Shows "%d " and the caption with the position (under the mouse while it moves).
    void SetPositionLabel(QLabel* label, const QString& caption);
    // The indicator's angle in degrees (counter-clockwise from the positive x axis).
    int IndicatorAngle() const { return knob_.indicatorAngle(); }
    bool dragging() const { return dragging_; }

signals:
    void OnChange(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    QSize sizeHint() const override { return {40, 40}; }

private:
    void setParams(int position, int min, int max);
    int angleAt(const QPoint& p) const;
    void updateLabel(int shown);

    KnobGeometry::Knob knob_;
    bool dragging_ = false;
    QColor lineColor_;
    QPointer<QLabel> label_;
    QString caption_;
    int side_ = 40;
};
