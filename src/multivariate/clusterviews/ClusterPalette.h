#pragma once

// The program-wide cluster palette: every cluster view (the dendrograms of the co-occurrence
// window and of the heat map) colours cluster k with colour k of this palette, cycling. It is one
// of the chart palettes (entries 0 to 20) or the custom palette (entry 21), kept in the program
// settings, section "CLUSTER".

#include "core/KMiscColors.h"

#include <vector>

namespace ClusterPalette {

using KMisc::TColor;

constexpr int kCustomEntry = 21;
constexpr int kDefaultPalette = 13;  // "Opera"

// The palette number the views pass to KMisc::TheColor: the entry + 1, 1 to 22. Read from the
// settings on first use.
int PaletteNumber();
// How many colours the palette has; cluster numbers cycle through them.
int ColorCount();
// The colour kept in the settings under "Single color".
TColor SingleColor();

// Makes a list entry the palette in force: its number, its colour count and the colours
// KMisc::TheColor gives for it. An entry out of range takes the default palette.
void ApplyEntry(int entry);
// The colour of cluster k (from 1); the default series colour when the palette has none.
TColor ClusterColor(int cluster);
// The palette's colours in order, as many as its colour count (what the preview shows).
std::vector<TColor> PreviewColors();
// Writes the palette number and the single colour back to the settings; false when no settings
// file is named or it cannot be written.
bool Save();

// Reads the settings again (tests).
void Reset();

}  // namespace ClusterPalette
