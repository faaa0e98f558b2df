/*
 * Colours map points by a coordinate expressed as a whole percentage of the series' widest value.
 * spanOf and percentOf produce that percentage, and ColorBetween blends from the "to" colour by
 * it. Color3DPoints does this point by point, while ColorPoints carries the percentages over to
 * another list by label.
 */
#include "multivariate/maps/PcoColors.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace Pco {

namespace {

// 1.05 times the larger of the largest value and the absolute value of the smallest: the margin
// keeps the extremes just short of the "from" colours.
double spanOf(const std::vector<double>& values) {
    // There is no smallest or largest element to read in an empty list.
    if (values.empty()) return 0;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return 1.05 * std::max(*hi, std::abs(*lo));
}

// A series whose values are all 0 has no span; its points take the "to" colour.
int percentOf(double v, double span) {
    // Because of the margin in spanOf the result stays within -95 to 95: for values -2 and 4 the
    // span is 4.2, and 4 becomes 95.
    return span > 0 ? int(std::nearbyint(100 * v / span)) : 0;
}

}  // namespace

TColor ColorBetween(TColor a, TColor b, int p) {
    // Multiplying before dividing keeps the integer precision: from 10 to 5 at 50 percent, -250 /
    // 100 truncates to -2 and gives 8.
    auto channel = [p](int x, int y) { return x + p * (y - x) / 100; };
    return KMisc::RGBColor(channel(KMisc::RedOf(a), KMisc::RedOf(b)),
                           channel(KMisc::GreenOf(a), KMisc::GreenOf(b)),
                           channel(KMisc::BlueOf(a), KMisc::BlueOf(b)));
}

std::vector<TColor> Color3DPoints(const std::vector<double>& z, const FourColors& colors) {
    const double span = spanOf(z);
    std::vector<TColor> out;
    out.reserve(z.size());
    for (const double v : z) {
        const int p = percentOf(std::abs(v), span);
        out.push_back(v < 0 ? ColorBetween(colors.frontTo, colors.frontFrom, p)
                            : ColorBetween(colors.backTo, colors.backFrom, p));
    }
    return out;
}

std::vector<std::optional<TColor>> ColorPoints(const QStringList& labels2D, const QStringList& labels3D,
                                               const std::vector<double>& hidden3D,
                                               const FourColors& colors) {
    const double span = spanOf(hidden3D);
    QHash<QString, int> percent;
    for (qsizetype i = 0; i < labels3D.size() && std::size_t(i) < hidden3D.size(); ++i)
        percent.insert(labels3D[i], percentOf(hidden3D[std::size_t(i)], span));
    std::vector<std::optional<TColor>> out;
    out.reserve(std::size_t(labels2D.size()));
    for (const QString& label : labels2D) {
        const auto it = percent.constFind(label);
        if (it == percent.constEnd()) {
            out.emplace_back();
            continue;
        }
        // The rounded percentage picks the pair here, so a tiny negative value that rounds to 0
        // takes the back pair, unlike in Color3DPoints, which tests the value itself.
        const int p = *it;
        out.emplace_back(p < 0 ? ColorBetween(colors.frontTo, colors.frontFrom, -p)
                               : ColorBetween(colors.backTo, colors.backFrom, p));
    }
    return out;
}

int HiddenAxis(int choice) {
    // The complement of PlottedAxes with three axes: choice 1 plots 1 and 3 and hides 2.
    return choice == 1 ? 2 : choice == 2 ? 1 : 3;
}

}  // namespace Pco
