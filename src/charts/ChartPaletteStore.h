#pragma once

#include "platform/chart/Chart.h"

#include <QString>
#include <QStringList>

#include <vector>

// The palette chooser's list and the custom palettes kept in the program settings file: section
// "PALETTE" holds palette N's colours under the keys N-1 to N-20; section "LEXMETRA" key
// "Custom Palette" names the palette last loaded.
namespace ChartPaletteStore {

using kv::chart::TColor;

constexpr int kCustomListIndex = 21;
constexpr int kMaxCustomColors = 20;

// The chooser's entries: the 21 named palettes, then "Custom...".
QStringList PaletteListNames();
// How many slices the preview shows for a list entry; the custom entry shows CustomPalette.
int PreviewCount(int listIndex);

// The custom palette and its name, shared by the chooser, the editor and the charts.
extern std::vector<TColor> CustomPalette;
extern QString CustomPaletteName;
void ResetPaletteState();

// The editor's 20 colours at design: the first "Custom" palette.
std::vector<TColor> DesignColors();

// Palette names in file order, from the lines of "PALETTE" that hold "-1=".
QStringList LoadPaletteNames(const QString& iniFile);
// Colours N-1, N-2, ... up to the first one missing or negative.
std::vector<TColor> LoadPalette(const QString& iniFile, const QString& name);
// Writes N-1 to N-k and deletes N-(k+1) to N-20. False when no settings file is named or it
// cannot be written; the file is then as it was or partly written, as with any settings write.
bool SavePalette(const QString& iniFile, const QString& name, const std::vector<TColor>& colors);
bool DeletePalette(const QString& iniFile, const QString& name);
// The names with "Custom" first: when the file has none, the design colours are saved as it.
QStringList EnsureCustomPalette(const QString& iniFile, const std::vector<TColor>& boxColors);

}  // namespace ChartPaletteStore
