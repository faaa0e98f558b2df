#pragma once

// The rotary knob's rules without the control: positions between Min and Max swept over 300
// degrees, Min pointing to 240 degrees (lower left) and Max to -60 degrees (lower right), angles
// counted counter-clockwise from the positive x axis, and the bottom 60 degrees a dead zone.

#include <QtGlobal>

namespace KnobGeometry {

class Knob {
public:
    int min() const { return min_; }
    int max() const { return max_; }
    int position() const { return position_; }
    int pageSize = 10;

    // Each setter clamps the position to the range (with Min above Max, a position above Min
    // becomes Max and one below Max becomes Min) and recomputes the angle step. True when the
    // position, Min or Max changed.
    bool setMin(int v) { return setParams(position_, v, max_); }
    bool setMax(int v) { return setParams(position_, min_, v); }
    bool setPosition(int v) { return setParams(v, min_, max_); }
    bool setParams(int position, int min, int max);

    // Degrees per unit: 300 / (Max - Min), 0 when Max = Min.
    double angleStep() const;
    // The indicator's angle: 240 - round((Position - Min) * step).
    int indicatorAngle() const;
    // The position an angle gives: Min + round((240 - a) / step), Min when the step is 0.
    int positionForAngle(int angle) const;

    // The keys: Page Up/Down by the page size, End to Max, Home to Min, Right/Up +1, Left/Down -1.
    enum class Key { PageUp, PageDown, End, Home, Up, Down };
    bool key(Key k);

private:
    int min_ = 0;
    int max_ = 127;
    int position_ = 0;
};

// The mouse angle in whole degrees around a centre (y grows downwards): round(atan((cy - y) /
// (x - cx))), plus 180 left of the centre (modulo 360); straight above 90, straight below 240.
// Angles between 240 and 270 become 240 and angles below -60 become -60.
int MouseAngle(double cx, double cy, double x, double y);

}  // namespace KnobGeometry
