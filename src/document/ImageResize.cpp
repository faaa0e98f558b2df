/*
 * Resamples pictures with a separable Lanczos filter and moves selection edges one pixel at a time
 * within the picture. For each axis a table of source pixels and weights is built; the rows are
 * filtered into a floating-point buffer, and the columns of that buffer give the result. Rounding
 * to bytes happens once, after both passes, so the first pass loses no precision. Nothing is kept
 * between calls.
 */
#include "document/ImageResize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace hvFrmResizeImage {

namespace {

// Relies on the default floating-point rounding mode, in which nearbyint takes halves to the even
// neighbour: 2.5 gives 2, 3.5 gives 4.
int roundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

constexpr double kLobes = 3.0;

double lanczos(double x) {
    x = std::fabs(x);
    // At zero the formula below would be 0 / 0; its limit there is 1.
    if (x < 1e-9) return 1.0;
    if (x >= kLobes) return 0.0;
    const double px = M_PI * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// For each destination index the first source index and its weights (normalised to sum 1).
struct Contributions {
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

// Shrinking 4 pixels to 2 gives scale 0.5, support 6 and stretch 0.5. Destination 0 then has its
// centre at 0.5 and takes source pixels 0 to 3, with the kernel read at -0.25, 0.25, 0.75 and
// 1.25.
Contributions contributions(int src, int dst) {
    Contributions c;
    c.first.resize(dst);
    c.weights.resize(dst);
    const double scale = double(dst) / src;
    // When shrinking the kernel widens so that every source pixel counts.
    const double support = scale < 1 ? kLobes / scale : kLobes;
    const double stretch = scale < 1 ? scale : 1.0;
    for (int i = 0; i < dst; ++i) {
        // Pixels are matched by their middles, hence the two halves; without them the result would
        // be shifted against the source.
        const double centre = (i + 0.5) / scale - 0.5;
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min(src - 1, int(std::ceil(centre + support)));
        std::vector<double> w;
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double v = lanczos((j - centre) * stretch);
            w.push_back(v);
            sum += v;
        }
        if (std::fabs(sum) < 1e-12) {
            // Cannot happen for a sensible kernel; fall back to the nearest pixel.
            w.assign(hi - lo + 1, 0.0);
            w[std::clamp(roundEven(centre) - lo, 0, hi - lo)] = 1.0;
            sum = 1.0;
        }
        // Near the borders part of the kernel is cut off, so the raw sum varies; dividing by it
        // keeps a flat colour flat up to the edge.
        for (double& v : w) v /= sum;
        c.first[i] = lo;
        c.weights[i] = std::move(w);
    }
    return c;
}

}  // namespace

QSize PercentSize(int percent, int w, int h) {
    return {roundEven(percent * double(w) / 100.0), roundEven(percent * double(h) / 100.0)};
}

// A ratio of zero or less can't be divided by, so the width is returned as the height.
int HeightForWidth(int width, double ratio) {
    return ratio > 0 ? roundEven(width / ratio) : width;
}

int WidthForHeight(int height, double ratio) {
    return roundEven(height * ratio);
}

QImage LanczosResize(const QImage& source, int width, int height) {
    if (source.isNull() || width <= 0 || height <= 0) return {};
    // Both passes read and write pixels as QRgb, which needs a 32-bit format.
    const QImage src = source.convertToFormat(QImage::Format_ARGB32);
    const int sw = src.width(), sh = src.height();
    // Horizontal pass into a floating buffer, then the vertical pass.
    const Contributions cx = contributions(sw, width);
    // Four doubles per pixel, already at the new width but still at the old height. The size_t
    // cast comes first so that the product isn't computed in int.
    std::vector<double> mid(size_t(width) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            const auto& w = cx.weights[x];
            for (size_t k = 0; k < w.size(); ++k) {
                const QRgb p = line[cx.first[x] + int(k)];
                acc[0] += w[k] * qRed(p);
                acc[1] += w[k] * qGreen(p);
                acc[2] += w[k] * qBlue(p);
                acc[3] += w[k] * qAlpha(p);
            }
            std::copy(acc, acc + 4, mid.begin() + (size_t(y) * width + x) * 4);
        }
    }
    const Contributions cy = contributions(sh, height);
    QImage out(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto& w = cy.weights[y];
        for (int x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < w.size(); ++k) {
                const double* p = &mid[(size_t(cy.first[y] + int(k)) * width + x) * 4];
                for (int ch = 0; ch < 4; ++ch) acc[ch] += w[k] * p[ch];
            }
            // The kernel has negative lobes, so sums at sharp edges can leave 0 to 255. qRgba
            // keeps only the low byte, and 260 would turn into 4 without the clamp.
            auto byte = [](double v) { return std::clamp(roundEven(v), 0, 255); };
            line[x] = qRgba(byte(acc[0]), byte(acc[1]), byte(acc[2]), byte(acc[3]));
        }
    }
    return source.hasAlphaChannel() ? out : out.convertToFormat(QImage::Format_RGB32);
}

}  // namespace hvFrmResizeImage

namespace ResizeGFrm {

// Inward steps stop while the selection is still one pixel wide or high: with left 4 and right 5,
// tags 2 and 3 both refuse. Outward steps stop at 0 and at the picture's full width or height. An
// unknown tag moves nothing.
bool MoveEdgeOnce(int tag, MMEdit::AreaRect& r, int pictureWidth, int pictureHeight) {
    switch (tag) {
    case 1:
        if (r.left > 0) return --r.left, true;
        break;
    case 2:
        if (r.left < r.right - 1) return ++r.left, true;
        break;
    case 3:
        if (r.left + 1 < r.right) return --r.right, true;
        break;
    case 4:
        if (r.right < pictureWidth) return ++r.right, true;
        break;
    case 5:
        if (r.top > 0) return --r.top, true;
        break;
    case 6:
        if (r.top < r.bottom - 1) return ++r.top, true;
        break;
    case 7:
        if (r.bottom < pictureHeight) return ++r.bottom, true;
        break;
    case 8:
        if (r.top + 1 < r.bottom) return --r.bottom, true;
        break;
    default:
        break;
    }
    return false;
}

// A blocked step changes nothing, so the remaining tries fail too: right at 795 in a picture 800
// wide, tag 4 with Ctrl returns 5.
int MoveEdge(int tag, MMEdit::AreaRect& r, int pictureWidth, int pictureHeight, bool ctrl) {
    int moved = 0;
    for (int i = 0; i < (ctrl ? 10 : 1); ++i)
        if (MoveEdgeOnce(tag, r, pictureWidth, pictureHeight)) ++moved;
    return moved;
}

}  // namespace ResizeGFrm
