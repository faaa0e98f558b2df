/*
 * Keeps custom palettes in a settings file and supplies the palette chooser with its entries. A
 * palette is a run of numbered keys in one section; loading reads from number 1 until the run
 * breaks, so saving must also delete the keys left over from a longer palette. The colours in use
 * are held in CustomPalette, which PreviewCount reads and the load and save functions do not
 * touch.
 */
#include "charts/ChartPaletteStore.h"

#include "platform/chart/ChartPalettes.h"
#include "platform/runtime/IniFiles.h"

#include <exception>

namespace ChartPaletteStore {

using kv::chart::RGBColor;

std::vector<TColor> CustomPalette;
QString CustomPaletteName;

namespace {

const QString kSection = QStringLiteral("PALETTE");

// Numbers start at 1, so a palette "Blue" has the keys Blue-1, Blue-2 and so on.
QString key(const QString& name, int i) {
    return name + QLatin1Char('-') + QString::number(i);
}

}  // namespace

void ResetPaletteState() {
    CustomPalette.clear();
    CustomPaletteName.clear();
}

QStringList PaletteListNames() {
    QStringList names;
    for (int i = 1; i <= kv::chart::kNamedPaletteCount; ++i) names << kv::chart::PaletteName(i);
    names << QStringLiteral("Custom...");
    return names;
}

int PreviewCount(int listIndex) {
    if (listIndex == kCustomListIndex) return static_cast<int>(CustomPalette.size());
    // List positions start at 0 and palette numbers at 1: position 20 is palette 21.
    if (listIndex < 0 || listIndex >= kCustomListIndex) return 0;
    return static_cast<int>(kv::chart::PaletteColors(listIndex + 1).size());
}

std::vector<TColor> DesignColors() {
    return {RGBColor(55, 176, 103),  RGBColor(187, 226, 173), RGBColor(98, 150, 188),  RGBColor(185, 210, 213),
            RGBColor(237, 180, 13),  RGBColor(238, 211, 157), RGBColor(235, 102, 114), RGBColor(238, 167, 167),
            RGBColor(159, 140, 174), RGBColor(208, 202, 219), RGBColor(107, 209, 184), RGBColor(166, 238, 200),
            RGBColor(55, 108, 150),  RGBColor(141, 192, 220), RGBColor(227, 121, 26),  RGBColor(255, 192, 151),
            RGBColor(238, 157, 204), RGBColor(241, 201, 221), RGBColor(159, 118, 94),  RGBColor(218, 193, 177)};
}

QStringList LoadPaletteNames(const QString& iniFile) {
    if (iniFile.isEmpty()) return {};
    kv::rt::TIniFile ini(iniFile);
    QStringList names;
    for (const QString& line : ini.ReadSectionValues(kSection)) {
        // The first colour stands for the whole palette; "Blue-11=" does not contain "-1=", so a
        // name is listed once.
        const int at = line.indexOf(QStringLiteral("-1="));
        if (at >= 0) names << line.left(at);
    }
    return names;
}

std::vector<TColor> LoadPalette(const QString& iniFile, const QString& name) {
    if (iniFile.isEmpty()) return {};
    kv::rt::TIniFile ini(iniFile);
    std::vector<TColor> colors;
    for (int i = 1; i <= kMaxCustomColors; ++i) {
        const int v = ini.ReadInteger(kSection, key(name, i), -1);
        // -1 is also the default for a missing key, so a gap ends the palette.
        if (v < 0) break;
        colors.push_back(v);
    }
    return colors;
}

bool SavePalette(const QString& iniFile, const QString& name, const std::vector<TColor>& colors) {
    if (iniFile.isEmpty()) return false;
    try {
        kv::rt::TIniFile ini(iniFile);
        for (int i = 1; i <= kMaxCustomColors; ++i) {
            // Saving 5 colours over 8 deletes numbers 6 to 20; old colours would otherwise be
            // loaded behind the new ones. Colours beyond the twentieth are not stored.
            if (i <= static_cast<int>(colors.size()))
                ini.WriteInteger(kSection, key(name, i), colors[static_cast<size_t>(i - 1)]);
            else
                ini.DeleteKey(kSection, key(name, i));
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool DeletePalette(const QString& iniFile, const QString& name) {
    if (iniFile.isEmpty()) return false;
    try {
        kv::rt::TIniFile ini(iniFile);
        for (int i = 1; i <= kMaxCustomColors; ++i) ini.DeleteKey(kSection, key(name, i));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The result of the save is not reported, so "Custom" is listed even when it could not be written.
// An existing "Custom" keeps its place in the file order.
QStringList EnsureCustomPalette(const QString& iniFile, const std::vector<TColor>& boxColors) {
    QStringList names = LoadPaletteNames(iniFile);
    if (!names.contains(QStringLiteral("Custom"))) {
        SavePalette(iniFile, QStringLiteral("Custom"), boxColors);
        names.removeAll(QStringLiteral("Custom"));
        names.prepend(QStringLiteral("Custom"));
    }
    return names;
}

}  // namespace ChartPaletteStore
