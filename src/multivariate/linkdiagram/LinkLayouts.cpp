/*
 * Places the nodes of a link diagram in one of three ways: by simulated springs and repulsion,
 * around a circle with exchanges that shorten strong links, or by multidimensional scaling of the
 * node distances. Each layout writes block positions straight into the diagram's canvas and then
 * fits them to the view. LastLayout ties them together: scaling sets 1, the force run 2, and a
 * circle the user asked for 3. A small diagram whose value is 1 is first put on a circle before
 * the force run. That run may repeat with lower damping, starting from the last good positions.
 */
#include "multivariate/linkdiagram/LinkLayouts.h"

#include "core/KMiscMessages.h"
#include "multivariate/numeric/MDS.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/StringCompare.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace LinkLayouts {

// ---- force engine ----

void TForceLayout::copyTo(LinkCanvas::TCanvas& canvas) const {
    // The engine works on node centres while a block stores its top left corner, so half the size
    // comes off here. execute does the opposite conversion when it reads the canvas.
    for (int i = 0; i < canvas.blockCount() && i < int(pos_.size()); ++i) {
        LinkCanvas::Block& b = canvas.block(i);
        b.left = pos_[std::size_t(i)].x() - b.width / 2;
        b.top = pos_[std::size_t(i)].y() - b.height / 2;
    }
}

void TForceLayout::iterate(const LinkCanvas::TCanvas& canvas) {
    const int n = int(pos_.size());
    std::vector<QPointF> force(std::size_t(n), QPointF(0, 0));
    // A length of at least 1 keeps the cell size above zero, as positions are divided by it below.
    const double spring = std::max(params_.DefaultSpringLength, 1);
    // Also the side of a grid cell. Two nodes no farther apart than this differ by at most one
    // cell in each direction, so searching the 3 by 3 cells around a node misses no pair that
    // repels.
    const double cutoff = 4 * spring;
    const double rc = params_.RepulsionConstant, ac = params_.AttractionConstant;
    // Repulsion between nodes of neighbouring grid cells only.
    QHash<quint64, std::vector<int>> cells;
    // Packs both cell numbers into one 64-bit key, x in the upper half. The casts through 32 bits
    // keep a negative y from spilling its sign bits into the x half.
    auto key = [](qint64 x, qint64 y) { return (quint64(quint32(qint32(x))) << 32) | quint32(qint32(y)); };
    for (int i = 0; i < n; ++i)
        cells[key(qint64(std::floor(pos_[std::size_t(i)].x() / cutoff)), qint64(std::floor(pos_[std::size_t(i)].y() / cutoff)))]
            .push_back(i);
    const double cutoff2 = cutoff * cutoff;
    for (int i = 0; i < n; ++i) {
        const QPointF p = pos_[std::size_t(i)];
        const qint64 cx = qint64(std::floor(p.x() / cutoff)), cy = qint64(std::floor(p.y() / cutoff));
        for (qint64 dx = -1; dx <= 1; ++dx)
            for (qint64 dy = -1; dy <= 1; ++dy) {
                const auto it = cells.constFind(key(cx + dx, cy + dy));
                if (it == cells.constEnd()) continue;
                for (int j : *it) {
                    // Handles a pair once, from its lower-numbered node; the push is then added to
                    // one node and subtracted from the other.
                    if (j <= i) continue;
                    double ex = p.x() - pos_[std::size_t(j)].x(), ey = p.y() - pos_[std::size_t(j)].y();
                    double d2 = ex * ex + ey * ey;
                    if (d2 > cutoff2) continue;
                    if (d2 < 1e-4) {
                        // Two nodes on one spot move apart in a direction fixed by their numbers.
                        const double a = double(i * 7919 + j * 104729);
                        ex = std::cos(a);
                        ey = std::sin(a);
                        // With the unit vector above, this makes the push exactly rc long instead
                        // of dividing by a distance of zero.
                        d2 = 1;
                    }
                    const double d = std::sqrt(d2);
                    const double f = rc / d2;
                    const QPointF push(ex / d * f, ey / d * f);
                    force[std::size_t(i)] += push;
                    force[std::size_t(j)] -= push;
                }
            }
    }
    for (const LinkCanvas::Line& l : canvas.lines()) {
        // A link from a node to itself has no length to adjust, and an end beyond the node count
        // has no position to read.
        if (l.source == l.target || l.source >= n || l.target >= n) continue;
        const QPointF a = pos_[std::size_t(l.source)], b = pos_[std::size_t(l.target)];
        const double ex = b.x() - a.x(), ey = b.y() - a.y();
        const double d = std::sqrt(ex * ex + ey * ey);
        if (d < 1e-6) continue;
        // Positive when the link is longer than the spring, drawing its ends together, and
        // negative when shorter, pushing them apart. With ac 0.2 and a spring of 100, a link of
        // 150 gives 10 and one of 80 gives -4.
        const double f = ac * (d - spring);
        const QPointF pull(ex / d * f, ey / d * f);
        force[std::size_t(l.source)] += pull;
        force[std::size_t(l.target)] -= pull;
    }
    // The longest step a node may take cools from one spring length by 2 % an iteration, so
    // that a dense network whose springs cannot all be satisfied still settles: the run ends
    // once no node may move the displacement threshold any more.
    const double limit = spring * std::pow(0.98, iterations_);
    double moved = 0;
    for (int i = 0; i < n; ++i) {
        // Damping scales the old velocity and the new force together. Under a steady force F the
        // velocity approaches Damping / (1 - Damping) × F, about 2.3 F at 0.7, so lowering the
        // damping both calms swings and shortens steps.
        QPointF v = (vel_[std::size_t(i)] + force[std::size_t(i)]) * params_.Damping;
        const double speed = std::hypot(v.x(), v.y());
        if (speed > limit) v *= limit / speed;
        vel_[std::size_t(i)] = v;
        moved = std::max(moved, std::min(speed, limit));
    }
    for (int i = 0; i < n; ++i) pos_[std::size_t(i)] += vel_[std::size_t(i)];
    lastMove_ = moved;
}

void TForceLayout::execute(LinkCanvas::TCanvas& canvas) {
    const int n = canvas.blockCount();
    pos_.assign(std::size_t(n), QPointF());
    vel_.assign(std::size_t(n), QPointF());
    for (int i = 0; i < n; ++i) pos_[std::size_t(i)] = QPointF(canvas.block(i).centreX(), canvas.block(i).centreY());
    iterations_ = 0;
    // Holds the positions from before the current iteration. If the iteration diverges or OnStep
    // throws, these go to the canvas before the exception passes on, so the caller can resume from
    // finite coordinates.
    std::vector<QPointF> good = pos_;
    try {
        while (iterations_ < params_.MaxIterations) {
            good = pos_;
            iterate(canvas);
            ++iterations_;
            // Tested before OnStep, so the callback is not handed infinite or NaN positions to
            // draw.
            for (const QPointF& p : pos_)
                if (!std::isfinite(p.x()) || !std::isfinite(p.y())) throw EForceLayout("the force layout diverged");
            if (OnStep) OnStep(*this);
            if (lastMove_ < params_.DisplacementThreshold) break;
        }
    } catch (...) {
        pos_ = good;
        copyTo(canvas);
        throw;
    }
    copyTo(canvas);
}

// ---- the page's force run ----

int ApplyForce(LinkDiagram::TLinkDiagram& d, ForceParameters& params, const ForceHooks& hooks) {
    int runs = 0;
    bool retry = false;
    // Kept outside the loop so that the pacing of screen updates carries over into a retry. Minus
    // infinity lets the first step through; without hooks.now the time stays 0 and no later step
    // passes.
    double lastStep = -std::numeric_limits<double>::infinity();
    for (;;) {
        if (hooks.stop) *hooks.stop = false;
        bool redraw = true;
        if (d.canvas.blockCount() == 0) return runs;
        if (!retry && d.LastLayout == 1 && d.canvas.blockCount() < 70 && d.canvas.lineCount() < 200)
            CircularLayout(d, false, hooks.viewWidth, hooks.viewHeight);
        // Clusters without a link between them feel only repulsion, so joining links are added to
        // hold them together. A retry skips this because the links of the failed run are still on
        // the canvas.
        if (!retry) {
            d.ComponentSizes = {0};
            d.AddBlockTag2();
            d.AddRedLink();
        }
        ++runs;
        TForceLayout layout(params);
        const int run = runs;
        layout.OnStep = [&](TForceLayout& l) {
            if (hooks.failAt && hooks.failAt(run, l)) throw EForceLayout("the force layout failed");
            const double now = hooks.now ? hooks.now() : 0;
            // The interval is 0.432 in the units of hooks.now. Steps in between return at once,
            // without drawing, damping changes or event handling.
            if (now - lastStep <= 5e-6 * 86400) return;
            // Starts true in each run, so the first step let through does not draw and every
            // second one does.
            redraw = !redraw;
            if (redraw) {
                l.copyTo(d.canvas);
                d.canvas.zoomToFit(hooks.viewWidth, hooks.viewHeight, 20);
                if (hooks.repaint) hooks.repaint();
            }
            // The decay works on tenths; a tolerance keeps 0.7 - 5 × 0.1 at 0.2 rather than a hair
            // above or below it.
            constexpr double tol = 1e-9;
            // From 0.7 the damping goes down by tenths to 0.2, then to 0.15, 0.1 and 0.05, where
            // it stays.
            if (l.Damping() > 0.2 + tol)
                l.setDamping(l.Damping() - 0.1);
            else if (l.Damping() >= 0.1 - tol)
                l.setDamping(l.Damping() - 0.05);
            if (hooks.processEvents) hooks.processEvents();
            if (hooks.stop && *hooks.stop) l.setMaxIterations(1);
            lastStep = now;
        };
        bool again = false;
        try {
            layout.execute(d.canvas);
            d.canvas.zoomToFit(hooks.viewWidth, hooks.viewHeight, 20);
        } catch (const std::exception&) {
            // The retry starts 0.1 below the damping the failed run had reached, for example 0.6
            // after a failure at 0.7. Since each retry starts lower, the repeats end; at about
            // 0.15 or less the last good positions are accepted as the result.
            if (layout.Damping() > 0.15) {
                params.Damping = layout.Damping() - 0.1;
                retry = true;
                again = true;
            }
        }
        if (again) continue;
        // params belongs to the caller and a retry has changed it, so the starting values are put
        // back for the next run.
        params.Damping = 0.7;
        params.AttractionConstant = 0.2;
        retry = false;
        d.RemoveRedLinks();
        // lowest() rather than min(), which for a double is the smallest positive number and would
        // be wrong for negative coordinates.
        double maxL = std::numeric_limits<double>::lowest(), maxT = maxL;
        for (const LinkCanvas::Block& b : d.canvas.blocks()) {
            maxL = std::max(maxL, b.left);
            maxT = std::max(maxT, b.top);
        }
        // Exchanges the axes when the nodes reach farther down than across: greatest values of 300
        // for left and 800 for top become 800 and 300.
        if (maxT > maxL)
            for (int i = 0; i < d.canvas.blockCount(); ++i) std::swap(d.canvas.block(i).left, d.canvas.block(i).top);
        d.canvas.fitToCenter(hooks.viewWidth, hooks.viewHeight);
        d.LastLayout = 2;
        return runs;
    }
}

// ---- circle ----

void CirclePlacement(LinkDiagram::TLinkDiagram& d, double viewWidth, double viewHeight) {
    const int n = d.canvas.blockCount();
    // The radius grows with the number of nodes. After the factor below, 10 nodes get 225, 20
    // nodes 300 and 100 nodes 900.
    const double r = n < 16 ? 150 : n <= 30 ? 200 : n <= 50 ? 350 : n <= 80 ? 500 : 600;
    const double big = std::nearbyint(1.5 * r);
    for (int i = 0; i < n; ++i) {
        const double theta = (360.0 / n) * M_PI * i / 180;
        d.canvas.block(i).left = std::cos(theta) * big + viewWidth / 2;
        d.canvas.block(i).top = std::sin(theta) * big + viewHeight / 2;
    }
    d.canvas.fitToCenter(viewWidth, viewHeight);
}

// Sums link value times squared offset, so strong links weigh most. The offset is the x difference
// plus the y difference with their signs: 30 and 10 give 1600 for a link of value 1. The
// contribution function in CircularLayout has to use the same formula.
double CircularCost(const std::vector<QPointF>& centres, const std::vector<std::array<double, 3>>& links) {
    double total = 0;
    for (const auto& l : links) {
        const QPointF& a = centres[std::size_t(l[0])];
        const QPointF& b = centres[std::size_t(l[1])];
        const double s = (a.x() - b.x()) + (a.y() - b.y());
        total += l[2] * s * s;
    }
    return total;
}

void CircularLayout(LinkDiagram::TLinkDiagram& d, bool userCall, double viewWidth, double viewHeight,
                    const std::function<void()>& refresh) {
    CirclePlacement(d, viewWidth, viewHeight);
    LinkCanvas::TCanvas& c = d.canvas;
    const int n = c.blockCount();
    // Slots sorted by label; a node's slot is found by its position in that order.
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&c](int a, int b) {
        return kv::rt::AnsiCompareText(c.block(a).text.text, c.block(b).text.text) < 0;
    });
    // A slot stands for one node throughout the search; centre and rect hold the place that slot
    // has at the moment. Exchanging two places therefore leaves slotOf, links and touching valid.
    std::vector<int> slotOf(static_cast<std::size_t>(n));
    std::vector<QPointF> centre(static_cast<std::size_t>(n));
    std::vector<QRectF> rect(static_cast<std::size_t>(n));
    for (int s = 0; s < n; ++s) {
        const LinkCanvas::Block& b = c.block(order[std::size_t(s)]);
        slotOf[std::size_t(order[std::size_t(s)])] = s;
        const QRectF r = b.bounds();
        centre[std::size_t(s)] = QPointF(r.left() + r.width() / 2, r.top() + r.height() / 2);
        rect[std::size_t(s)] = r;
    }
    std::vector<std::array<double, 3>> links;
    std::vector<std::vector<int>> touching(static_cast<std::size_t>(n));
    for (const LinkCanvas::Line& l : c.lines()) {
        const int t = slotOf[std::size_t(l.target)], s = slotOf[std::size_t(l.source)];
        touching[std::size_t(t)].push_back(int(links.size()));
        // A link from a node to itself is listed once, so it is not counted twice for its slot.
        if (s != t) touching[std::size_t(s)].push_back(int(links.size()));
        links.push_back({double(t), double(s), LinkDiagram::TLinkDiagram::shownValue(l)});
    }
    auto contribution = [&](int slotA, int slotB) {
        double sum = 0;
        for (int k : touching[std::size_t(slotA)]) {
            const auto& l = links[std::size_t(k)];
            const QPointF& a = centre[std::size_t(l[0])];
            const QPointF& b = centre[std::size_t(l[1])];
            const double s = (a.x() - b.x()) + (a.y() - b.y());
            sum += l[2] * s * s;
        }
        for (int k : touching[std::size_t(slotB)]) {
            const auto& l = links[std::size_t(k)];
            // A link between the two slots was counted with the first.
            if (int(l[0]) == slotA || int(l[1]) == slotA) continue;
            const QPointF& a = centre[std::size_t(l[0])];
            const QPointF& b = centre[std::size_t(l[1])];
            const double s = (a.x() - b.x()) + (a.y() - b.y());
            sum += l[2] * s * s;
        }
        return sum;
    };
    // Only the links of the two exchanged slots change their length, so an exchange that
    // clearly lengthens them is undone without summing every link. Any other exchange is
    // decided, as the search is defined, by the whole sum against the best so far, so that
    // rounding cannot turn a tie the other way.
    double best = CircularCost(centre, links);
    QElapsedTimer clock;
    clock.start();
    const int passes = userCall ? 3 : 2;
    for (int pass = 0; pass < passes; ++pass)
        for (int k = n / 2; k >= 1; --k)
            for (int i = 0; i < n; ++i) {
                const int j = i < k ? i - k + n : i - k;
                if (j == i) continue;
                const double before = contribution(i, j);
                std::swap(centre[std::size_t(i)], centre[std::size_t(j)]);
                std::swap(rect[std::size_t(i)], rect[std::size_t(j)]);
                const double after = contribution(i, j);
                bool undo = after - before > 1e-9 * std::max(best, 1.0);
                double cost = best;
                if (!undo) {
                    cost = CircularCost(centre, links);
                    // An exchange that leaves the sum equal is kept.
                    undo = cost > best;
                }
                if (undo) {
                    std::swap(centre[std::size_t(i)], centre[std::size_t(j)]);
                    std::swap(rect[std::size_t(i)], rect[std::size_t(j)]);
                } else {
                    best = cost;
                    // At most about once a second (1036 ms). The blocks are moved only after the
                    // last pass, so during the search the canvas still shows the starting circle.
                    if (refresh && clock.elapsed() > qint64(1.2e-5 * 86400 * 1000)) {
                        refresh();
                        clock.restart();
                    }
                }
            }
    for (int i = 0; i < n; ++i) {
        const QRectF& r = rect[std::size_t(slotOf[std::size_t(i)])];
        LinkCanvas::Block& b = c.block(i);
        b.left = r.left();
        b.top = r.top();
        b.width = r.width();
        b.height = r.height();
    }
    // When the force run uses the circle as its start, LastLayout is left alone and the run sets
    // its own value at the end.
    if (userCall) {
        d.LastLayout = 3;
        c.fitToCenter(viewWidth, viewHeight);
    }
}

// ---- scaling ----

bool MdsLayout(LinkDiagram::TLinkDiagram& d, double viewWidth, double viewHeight) {
    // No distance matrix counts as zero items and ends in the same message.
    const int m = d.sel.BMatrix ? d.sel.BMatrix->NumRows() : 0;
    if (m < 5) {
        KMisc::hvShowMessage(QStringLiteral("Cannot generate MDS with less than 5 items"));
        return false;
    }
    TMDS mds;
    mds.Scale = 10;
    mds.ClassicalStart = true;
    Ordixdyn::T2dMatrix proximities(m, m);
    // Scaling gets a copy because the node distance matrix is shared between copies of the node
    // selection.
    proximities.Assign(*d.sel.BMatrix);
    mds.ComputeMDS(proximities, 2, 1e-8, 10000);
    if (!mds.Configuration || mds.Configuration->NumRows() < m || mds.Configuration->NumCols() < 2) return false;
    double m1 = std::numeric_limits<double>::max(), m2 = m1;
    for (int i = 1; i <= m; ++i) {
        m1 = std::min(m1, mds.Configuration->GetVal(i, 1));
        m2 = std::min(m2, mds.Configuration->GetVal(i, 2));
    }
    for (int i = 0; i < d.canvas.blockCount() && i < m; ++i) {
        const double x = mds.Configuration->GetVal(i + 1, 1), y = mds.Configuration->GetVal(i + 1, 2);
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        // Shifts the smallest coordinate to zero when it is negative, then scales by 30: with m1 =
        // -1.5, x = -1.5 gives 0 and x = 0.5 gives 60. Row i + 1 belongs to block i, so the canvas
        // must still be in matrix order.
        d.canvas.block(i).left = (x + std::abs(m1)) * 30;
        d.canvas.block(i).top = (y + std::abs(m2)) * 30;
    }
    d.canvas.fitToCenter(viewWidth, viewHeight);
    d.LastLayout = 1;
    return true;
}

}  // namespace LinkLayouts
