/*
 * Supplies the colour lists for charts: twenty-one named palettes computed from a table of
 * recipes, and one replaceable default list held in a function-local static. PaletteColors turns a
 * one-based index into a recipe and builds a new vector on each call, falling back to the default
 * list for other indexes. SetDefaultPalette overwrites that shared list, so later calls, and
 * references already obtained from DefaultPalette, see the new colours.
 */
#include "platform/chart/ChartPalettes.h"

#include <QColor>

namespace kv::chart {

namespace {

// Each named palette is a walk round the colour wheel with its own start, saturation and value;
// the counts are the ones the palette chooser previews.
struct PaletteRecipe {
    const char* name;
    int count;
    int startHue;
    int hueStep;  // 0: spread evenly over the wheel
    double saturation;
    double value;
};

// A row's position plus one is its public index. PaletteColors picks out indexes 12 and 16 by
// number, so inserting a row above them would move their special colours to a neighbour.
constexpr PaletteRecipe kRecipes[kNamedPaletteCount] = {
    {"Excel", 22, 220, 0, 0.65, 0.85},      {"Victorian", 11, 20, 0, 0.45, 0.65},
    {"Pastel", 14, 0, 0, 0.30, 0.95},       {"Solid", 8, 0, 45, 1.00, 1.00},
    {"Classic", 12, 0, 30, 1.00, 0.75},     {"Web", 9, 200, 0, 0.80, 0.90},
    {"Modern", 14, 190, 0, 0.55, 0.80},     {"Rainbow", 25, 0, 0, 1.00, 1.00},
    {"Windows XP", 13, 210, 0, 0.70, 0.85}, {"Mac OS", 16, 100, 0, 0.60, 0.90},
    {"Vista", 15, 230, 0, 0.50, 0.90},      {"Gray Scale", 15, 0, 0, 0.0, 0.0},
    {"Opera", 12, 0, 0, 0.75, 0.80},        {"Warm", 8, 0, 8, 0.90, 0.95},
    {"Cool", 8, 170, 12, 0.70, 0.85},       {"BlackOnBlack", 4, 0, 0, 0.0, 0.0},
    {"Metro", 10, 195, 0, 0.85, 0.80},      {"iOS", 12, 5, 0, 0.75, 1.00},
    {"Android", 15, 120, 0, 0.80, 0.80},    {"Lookout", 12, 30, 0, 0.60, 0.70},
    {"Seewash", 12, 180, 0, 0.35, 0.85},
};

std::vector<TColor> builtInDefault() {
    return {RGBColor(255, 0, 0),     RGBColor(0, 128, 0),    RGBColor(255, 255, 0), RGBColor(0, 0, 255),
            RGBColor(255, 255, 255), RGBColor(128, 128, 128), RGBColor(255, 0, 255), RGBColor(0, 128, 128),
            RGBColor(0, 0, 128),     RGBColor(128, 0, 0),     RGBColor(0, 255, 0),   RGBColor(128, 128, 0),
            RGBColor(128, 0, 128),   RGBColor(192, 192, 192), RGBColor(0, 255, 255), RGBColor(0, 0, 0),
            RGBColor(173, 255, 47),  RGBColor(135, 206, 235), RGBColor(255, 228, 196), RGBColor(75, 0, 130)};
}

std::vector<TColor>& defaultPalette() {
    static std::vector<TColor> palette = builtInDefault();
    return palette;
}

}  // namespace

QString PaletteName(int index) {
    if (index < 1 || index > kNamedPaletteCount) return {};
    return QString::fromLatin1(kRecipes[index - 1].name);
}

std::vector<TColor> PaletteColors(int index) {
    if (index < 1 || index > kNamedPaletteCount) return defaultPalette();
    const PaletteRecipe& r = kRecipes[index - 1];
    std::vector<TColor> colors;
    colors.reserve(static_cast<size_t>(r.count));
    for (int i = 0; i < r.count; ++i) {
        QColor c;
        if (index == 12) {  // grey levels from dark to light
            // Levels run from 32 to 232: with 15 colours, i = 7 gives 32 + 1400 / 14 = 132. The
            // count must stay above 1, or the division is by zero.
            const int level = 32 + i * 200 / (r.count - 1);
            c = QColor(level, level, level);
        } else if (index == 16) {  // near-black shades
            const int level = 16 + i * 24;
            c = QColor(level, level, level + 8);
        } else {
            // Whole-number division can leave a wider last gap: 22 colours get a step of 16
            // degrees, so they span 336 and the wheel closes with a gap of 24.
            const int step = r.hueStep > 0 ? r.hueStep : 360 / r.count;
            // Every second colour a little darker, so neighbours stay apart on long palettes.
            const double value = (i % 2 == 1 && r.count > 10) ? r.value * 0.85 : r.value;
            c = QColor::fromHsvF(((r.startHue + i * step) % 360) / 360.0, r.saturation, value);
        }
        colors.push_back(FromQColor(c));
    }
    return colors;
}

void SetDefaultPalette(const std::vector<TColor>& colors) {
    // The vector object stays the same, so references to it stay bound, but iterators and element
    // pointers taken earlier may no longer hold.
    defaultPalette() = colors.empty() ? builtInDefault() : colors;
}

const std::vector<TColor>& DefaultPalette() {
    return defaultPalette();
}

}  // namespace kv::chart
