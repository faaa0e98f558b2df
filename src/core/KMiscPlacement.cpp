/*
 * Computes window rectangles from monitor rectangles without touching a window.
 * PlaceWithinWorkArea only moves a form, while the two centring functions may also shrink it.
 * Edges are compared through rightOf and bottomOf, which are exclusive, unlike QRect::right() and
 * QRect::bottom(), so a form may end exactly on a monitor's edge.
 */
#include "core/KMiscPlacement.h"

#include <algorithm>
#include <cmath>

namespace KMisc {

namespace {
// Right and bottom edges as the first pixel beyond the rectangle.
int rightOf(const QRect& r) {
    return r.x() + r.width();
}
int bottomOf(const QRect& r) {
    return r.y() + r.height();
}
}  // namespace

QRect PlaceWithinWorkArea(const QRect& form, const QList<QRect>& workAreas, bool largestPartOnly) {
    int left = form.x(), top = form.y();
    const int w = form.width(), h = form.height();
    // Starting at -1 lets an overlapped area with nothing visible still become best.
    qint64 sum = 0, bestArea = -1;
    const QRect* best = nullptr;
    for (const QRect& area : workAreas) {
        const bool overlaps =
            left < rightOf(area) && left + w > area.x() && top < bottomOf(area) && top + h > area.y();
        if (!overlaps) continue;
        // Right and bottom are corrected before left and top, so an oversized form keeps its upper
        // left corner in view. Later areas see the moved position: at x 1800 and 400 wide on a
        // 1920 monitor, the form moves to 1520 and no longer touches a neighbour starting at 1920.
        if (left + w > rightOf(area)) left = rightOf(area) - w;
        if (top + h > bottomOf(area)) top = bottomOf(area) - h;
        if (left < area.x()) left = area.x();
        if (top < area.y()) top = area.y();
        if (top < 0) top = 0;
        const qint64 visibleW = w - std::max(0, area.x() - left) - std::max(0, left + w - rightOf(area));
        const qint64 visibleH = h - std::max(0, area.y() - top) - std::max(0, top + h - bottomOf(area));
        const qint64 visible = std::max<qint64>(0, visibleW) * std::max<qint64>(0, visibleH);
        sum += visible;
        if (visible > bestArea) {
            bestArea = visible;
            best = &area;
        }
    }
    // A form on no monitor at all is brought to the first one.
    if (!best && !workAreas.isEmpty()) {
        best = &workAreas.first();
        // With both bestArea and sum at 0, the test below moves any form that has a size.
        bestArea = 0;
    }
    const qint64 full = static_cast<qint64>(w) * h;
    if (best && full > (largestPartOnly ? bestArea : sum)) {
        left = left < best->x() ? best->x() : std::min(left, rightOf(*best) - w);
        top = top < best->y() ? best->y() : std::min(top, bottomOf(*best) - h);
    }
    return QRect(std::max(left, 0), std::max(top, 0), w, h);
}

QRect FormPositionToMainCenter(const QRect& form, const QRect& monitor) {
    int w = form.width(), h = form.height();
    // Only a form larger than the monitor shrinks: 2000 on 1920 becomes 1870 and sits at 25, while
    // 1920 stays as it is.
    if (w > monitor.width()) w = monitor.width() - 50;
    if (h > monitor.height()) h = monitor.height() - 50;
    return QRect(monitor.x() + (monitor.width() - w) / 2, monitor.y() + (monitor.height() - h) / 2, w, h);
}

QRect CenterToMainFormMonitor(const QRect& dialog, const QRect& monitor, const QRect& mainWindow,
                              bool centerOnMain) {
    int left = dialog.x(), top = dialog.y(), w = dialog.width(), h = dialog.height();
    const bool outside =
        left < monitor.x() || top < monitor.y() || left + w > rightOf(monitor) || top + h > bottomOf(monitor);
    if (outside) {
        // A dialog larger than the monitor always counts as outside, so testing the size here is
        // enough. Shrinking must precede the centring, which uses the new size.
        if (h > monitor.height()) h = static_cast<int>(std::nearbyint(monitor.height() * 0.8));
        if (w > monitor.width()) w = static_cast<int>(std::nearbyint(monitor.width() * 0.8));
        left = monitor.x() + (monitor.width() - w) / 2;
        top = monitor.y() + (monitor.height() - h) / 2;
    }
    if (centerOnMain) {
        top = mainWindow.y() + (mainWindow.height() - h) / 2;
        left = mainWindow.x() + (mainWindow.width() - w) / 2;
        // Each axis falls back to the monitor's centre separately: a 600 wide dialog over a 400
        // wide main window at x 0 would start at -100, so on a 1920 monitor it goes to 660.
        if (left < monitor.x() || left + w > rightOf(monitor)) left = monitor.x() + (monitor.width() - w) / 2;
        if (top < monitor.y() || top + h > bottomOf(monitor)) top = monitor.y() + (monitor.height() - h) / 2;
    }
    return QRect(left, top, w, h);
}

}  // namespace KMisc
