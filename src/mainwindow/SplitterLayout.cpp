/*
 * Keeps the sizes of a row or column of panes and turns them into rectangles, bar positions and
 * drag limits. Sizes change through insertion, removal, resizing or a dropped bar, and these paths
 * end in adjustLastPaneSize, which restores the rule that the sizes add up to the panel's length.
 * Positions are not stored: distance sums the sizes up to a bar, and hit testing and dragging
 * build on it. A drag is meant to run from barAt through clampDrag to dropBar.
 */
#include "mainwindow/SplitterLayout.h"

#include <cmath>

namespace {

// Ties go to the even neighbour, as everywhere sizes are rounded.
int roundEven(double value) {
    // With the default rounding mode 12.5 gives 12 and 13.5 gives 14.
    return int(std::nearbyint(value));
}

}  // namespace

TSplitterLayout::TSplitterLayout(int defaultMinimum) : defaultMinimum_(defaultMinimum) {}

void TSplitterLayout::setThickness(int value) {
    thickness_ = value <= 0 ? 1 : (value > 255 ? 255 : value);
}

int TSplitterLayout::length() const {
    return orientation_ == swHorizontal ? size_.height() : size_.width();
}

void TSplitterLayout::resize(QSize size) {
    // Scaling to a length of 0 would wipe out the proportions, and setOrientation divides by both
    // dimensions.
    if (size.width() == 0 || size.height() == 0) return;
    size_ = size;
    if (proportionalResize)
        recalculatePaneSizes(true);
    else
        adjustLastPaneSize();
}

void TSplitterLayout::setOrientation(TOrientation value) {
    if (value == orientation_) return;
    orientation_ = value;
    const double w = size_.width(), h = size_.height();
    // Each pane keeps its share of the length: in a 400 by 200 panel a pane 100 wide becomes 50
    // high.
    for (TPaneGeometry& p : panes_)
        p.size = value == swHorizontal ? roundEven(p.size / w * h) : roundEven(p.size / h * w);
    adjustLastPaneSize();
}

int TSplitterLayout::indexOf(int id) const {
    for (int i = 0; i < numPanes(); ++i)
        if (panes_[i].id == id) return i;
    return -1;
}

void TSplitterLayout::insertPane(int id, int size, int minSize, bool loading) {
    // A pane id occurs once in the list, so a repeated insertion is ignored, as is one beyond 255
    // panes.
    if (indexOf(id) >= 0 || numPanes() >= 255) return;
    if (size == 0) size = orientation_ == swHorizontal ? 50 : 75;
    panes_.push_back({id, size, minSize});
    // With 200 and 200 in a length of 400, a new pane of 100 leaves 300 for the others, giving
    // 150, 150 and 100. A first pane simply gets the whole length.
    if (!loading) recalculatePaneSizes(false);
}

void TSplitterLayout::removePane(int id) {
    const int index = indexOf(id);
    if (index < 0) return;
    panes_.erase(panes_.begin() + index);
    if (proportionalResize)
        recalculatePaneSizes(true);
    else
        adjustLastPaneSize();
}

void TSplitterLayout::movePane(int from, int to) {
    if (from < 0 || from >= numPanes() || to < 0 || to >= numPanes() || from == to) return;
    const TPaneGeometry moved = panes_[from];
    panes_.erase(panes_.begin() + from);
    // The index counts after the removal, so the pane ends up exactly at position `to`. The sizes
    // travel with their panes and their sum does not change.
    panes_.insert(panes_.begin() + to, moved);
}

void TSplitterLayout::setPaneSize(int index, int size) {
    if (index < 0 || index >= numPanes()) return;
    if (numPanes() == 1) {
        panes_[0].size = length();
        return;
    }
    if (index < numPanes() - 1) {
        TPaneGeometry& a = panes_[index];
        TPaneGeometry& b = panes_[index + 1];
        const int minA = minimumPaneSize(index), minB = minimumPaneSize(index + 1);
        const int total = a.size + b.size;
        const int largest = total - thickness_ - minB;
        if (size > largest) size = largest;
        // The pane's own minimum is applied last and wins when both do not fit. With 200 and 200,
        // thickness 3 and minima of 32, a request for 380 is cut to 365 and the neighbour keeps
        // 35.
        if (size < minA) size = minA;
        a.size = size;
        b.size = total - size;
    }
    adjustLastPaneSize();
}

void TSplitterLayout::setMinPaneSize(int index, int minSize) {
    if (index >= 0 && index < numPanes()) panes_[index].minSize = minSize;
}

void TSplitterLayout::recalculatePaneSizes(bool includeLast) {
    if (panes_.empty()) return;
    const int scaled = includeLast ? numPanes() : numPanes() - 1;
    const int total = includeLast ? length() : length() - panes_.back().size;
    double sum = 0;
    for (int i = 0; i < scaled; ++i) sum += panes_[i].size;
    // A sum of 0 offers no proportions to scale by. Rounding can miss the total: three panes of
    // 100 in a length of 400 become 133 each, and the last is then raised to 134.
    if (sum > 0)
        for (int i = 0; i < scaled; ++i) panes_[i].size = roundEven(panes_[i].size * double(total) / sum);
    adjustLastPaneSize();
}

// No minimum is applied here, so in a panel that is too short the last size can fall below 0;
// paneRects gives such a pane an extent of 0.
void TSplitterLayout::adjustLastPaneSize() {
    if (panes_.empty()) return;
    int sum = 0;
    for (const TPaneGeometry& p : panes_) sum += p.size;
    panes_.back().size += length() - sum;
}

int TSplitterLayout::LeftBar(int thickness) {
    return thickness / 2;
}

int TSplitterLayout::RightBar(int thickness) {
    return roundEven(thickness / 2.0);
}

int TSplitterLayout::distance(int n) const {
    int d = 0;
    for (int i = 0; i <= n && i < numPanes(); ++i) d += panes_[i].size;
    return d;
}

int TSplitterLayout::minimumPaneSize(int index) const {
    if (index < 0 || index >= numPanes()) return defaultMinimum_;
    return panes_[index].minSize != 0 ? panes_[index].minSize : defaultMinimum_;
}

QRect TSplitterLayout::barRectAt(int position) const {
    const int from = position - LeftBar(thickness_);
    // At position 100 with thickness 3 the bar covers 99 to 102.
    const int to = position + RightBar(thickness_) + 1;  // exclusive
    if (orientation_ == swHorizontal) return QRect(0, from, size_.width(), to - from);
    return QRect(from, 0, to - from, size_.height());
}

std::vector<QRect> TSplitterLayout::paneRects() const {
    std::vector<QRect> rects;
    const bool stacked = orientation_ == swHorizontal;
    const int across = stacked ? size_.width() : size_.height();
    auto rect = [&](int start, int extent) {
        return stacked ? QRect(0, start, across, extent) : QRect(start, 0, extent, across);
    };
    if (numPanes() == 1) {
        rects.push_back(QRect(QPoint(0, 0), size_));
        return rects;
    }
    // End panes give up one part of a bar, inner panes a whole thickness. Sizes 100, 100 and 200
    // with thickness 3 give extents 99, 97 and 198, which with two bars fill 400.
    int next = 0;
    for (int i = 0; i < numPanes(); ++i) {
        int extent;
        if (i == 0)
            extent = panes_[i].size - LeftBar(thickness_);
        else if (i == numPanes() - 1)
            extent = panes_[i].size - RightBar(thickness_);
        else
            extent = panes_[i].size - thickness_;
        rects.push_back(rect(next, extent < 0 ? 0 : extent));
        next += (extent < 0 ? 0 : extent) + thickness_;
    }
    return rects;
}

// The bar moves between its two neighbours only. With panes 100, 100 and 200 and minima of 32, bar
// 1 ranges from 132 to 368.
void TSplitterLayout::dragLimits(int bar, int& lower, int& upper) const {
    lower = minimumPaneSize(bar) + (bar > 0 ? distance(bar - 1) : 0);
    upper = distance(bar + 1) - minimumPaneSize(bar + 1);
}

int TSplitterLayout::clampDrag(int bar, int position) const {
    int lower, upper;
    dragLimits(bar, lower, upper);
    if (position < lower) position = lower;
    // Checked second, so the upper limit wins when the two limits cross.
    if (position > upper) position = upper;
    return position;
}

void TSplitterLayout::dropBar(int bar, int position) {
    if (bar < 0 || bar >= numPanes()) return;
    // The shift of the bar becomes the change in size: a bar at 200 dropped at 230 turns a pane of
    // 100 into 130. The limits in setPaneSize still apply.
    setPaneSize(bar, panes_[bar].size + (position - distance(bar)));
}

int TSplitterLayout::barAt(int position) const {
    if (!allowSizing) return -1;
    int found = -1;
    for (int i = 0; i + 1 < numPanes(); ++i) {
        const QRect bar = barRectAt(distance(i));
        const int from = orientation_ == swHorizontal ? bar.top() : bar.left();
        const int to = orientation_ == swHorizontal ? bar.bottom() : bar.right();
        // bottom() and right() of a QRect are the last pixel inside it, hence the inclusive test.
        if (position >= from && position <= to) found = i;
    }
    return found;
}
