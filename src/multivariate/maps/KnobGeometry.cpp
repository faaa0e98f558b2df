/*
 * Keeps a knob's position within its range and converts between positions and angles. The setters
 * and keys all go through setParams, which alone writes the three private values, and MouseAngle
 * delivers angles limited to the sweep that positionForAngle reads.
 */
#include "multivariate/maps/KnobGeometry.h"

#include <cmath>
#include <numbers>

namespace KnobGeometry {

bool Knob::setParams(int position, int min, int max) {
    if (min <= max) {
        if (position > max) position = max;
        if (position < min) position = min;
    } else if (position > min) {
        position = max;
    } else if (position < max) {
        position = min;
    }
    const bool changed = position != position_ || min != min_ || max != max_;
    min_ = min;
    max_ = max;
    position_ = position;
    return changed;
}

double Knob::angleStep() const {
    return max_ == min_ ? 0.0 : 300.0 / (max_ - min_);
}

int Knob::indicatorAngle() const {
    // With the range 0 to 127, position 64 gives 240 - round(151.18) = 89 degrees, and
    // positionForAngle(89) leads back to 64.
    return 240 - int(std::nearbyint((position_ - min_) * angleStep()));
}

int Knob::positionForAngle(int angle) const {
    const double s = angleStep();
    if (s == 0) return min_;
    return min_ + int(std::nearbyint((240 - angle) / s));
}

bool Knob::key(Key k) {
    switch (k) {
        case Key::PageUp:
            return setPosition(position_ + pageSize);
        case Key::PageDown:
            return setPosition(position_ - pageSize);
        case Key::End:
            return setPosition(max_);
        case Key::Home:
            return setPosition(min_);
        case Key::Up:
            return setPosition(position_ + 1);
        case Key::Down:
            return setPosition(position_ - 1);
    }
    return false;
}

int MouseAngle(double cx, double cy, double x, double y) {
    int a;
    if (x == cx)
        a = y < cy ? 90 : 240;
    else {
        a = int(std::nearbyint(std::atan((cy - y) / (x - cx)) * 180 / std::numbers::pi));
        // The arctangent only covers -90 to 90 degrees, so points left of the centre need the half
        // turn: up and left by equal amounts gives -45, then 135.
        if (x < cx) a = (a + 180) % 360;
    }
    if (a > 240 && a < 270) a = 240;
    if (a < -60) a = -60;
    return a;
}

}  // namespace KnobGeometry
