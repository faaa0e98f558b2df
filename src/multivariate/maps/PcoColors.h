#pragma once

// The colour gradients of the correspondence maps: labels coloured by the coordinate of the axis
// a map does not show, from the "to" colour at 0 towards the "from" colour at the extremes; the
// front pair for negative values, the back pair for positive ones.

#include "core/KMiscColors.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Pco {

using KMisc::TColor;

// Front-from, front-to, back-from, back-to.
struct FourColors {
    TColor frontFrom = 0x800000;
    TColor frontTo = 0xFFDDDD;
    TColor backFrom = 0x0000B7;
    TColor backTo = 0xB9B9FF;
    bool operator==(const FourColors&) const = default;
};

// Each 8-bit channel is a + p (b - a) / 100, the division truncating toward zero.
TColor ColorBetween(TColor a, TColor b, int p);

// The 3D map's colours of a series from the third coordinates of its points.
std::vector<TColor> Color3DPoints(const std::vector<double>& z, const FourColors& colors);

// The 2D map's colours of a series: the hidden coordinate comes from the points of the same
// series of the 3D map, matched by label. A 2D label with no 3D counterpart keeps its colour
// (no value).
std::vector<std::optional<TColor>> ColorPoints(const QStringList& labels2D, const QStringList& labels3D,
                                               const std::vector<double>& hidden3D, const FourColors& colors);

// The axis (1 to 3) a 2D axis choice leaves out.
int HiddenAxis(int choice);

}  // namespace Pco
