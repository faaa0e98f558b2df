#pragma once

#include "platform/chart/Chart.h"

#include <QString>
#include <vector>

// The chart palettes by index: 0 is the default palette (installed by the program, the custom
// palette), 1 to 21 the named palettes of fixed length.
namespace kv::chart {

constexpr int kNamedPaletteCount = 21;

// Name of a named palette (1..21); empty for others.
QString PaletteName(int index);
// Colours of a palette; index 0 (and any unknown index) gives the default palette.
std::vector<TColor> PaletteColors(int index);
// Installs the default palette; an empty list puts the built-in one back.
void SetDefaultPalette(const std::vector<TColor>& colors);
const std::vector<TColor>& DefaultPalette();

}  // namespace kv::chart
