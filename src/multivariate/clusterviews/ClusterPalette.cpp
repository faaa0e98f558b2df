/*
 * Keeps the cluster palette in force in one shared state that is filled from the settings when a
 * getter first needs it. Choosing an entry updates that state and the global KMisc::CurrentPalette
 * together, so that KMisc::TheColor finds the colours belonging to the number it is given. Save
 * writes the state back.
 */
#include "multivariate/clusterviews/ClusterPalette.h"

#include "charts/ChartPaletteStore.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "platform/chart/ChartPalettes.h"

#include <exception>

namespace ClusterPalette {

namespace {

const QString kSection = QStringLiteral("CLUSTER");

struct State {
    bool loaded = false;
    int number = kDefaultPalette;
    int count = 0;
    TColor single = KMisc::RGBColor(74, 74, 74);
};

State& state() {
    static State s;
    return s;
}

void load() {
    State& s = state();
    if (s.loaded) return;
    s.loaded = true;
    s.single = KMisc::GetProgramOption(kSection, QStringLiteral("Single color"), int(s.single));
    // The settings hold the palette number counted from 1, while entries count from 0: a stored 13
    // becomes entry 12, which ApplyEntry turns back into number 13.
    ApplyEntry(KMisc::GetProgramOption(kSection, QStringLiteral("Palette"), kDefaultPalette) - 1);
}

}  // namespace

int PaletteNumber() {
    load();
    return state().number;
}

int ColorCount() {
    load();
    return state().count;
}

TColor SingleColor() {
    load();
    return state().single;
}

void ApplyEntry(int entry) {
    State& s = state();
    // Set here too, so that a getter called afterwards does not load the stored palette over this
    // choice.
    s.loaded = true;
    // A damaged setting must not select a palette that does not exist.
    if (entry < 0 || entry > kCustomEntry) entry = kDefaultPalette - 1;
    s.number = entry + 1;
    s.count = ChartPaletteStore::PreviewCount(entry);
    KMisc::CurrentPalette =
        entry == kCustomEntry ? ChartPaletteStore::CustomPalette : kv::chart::PaletteColors(entry + 1);
}

TColor ClusterColor(int cluster) {
    // PaletteNumber loads the settings if needed, so CurrentPalette is filled before TheColor
    // runs.
    return KMisc::TheColor(cluster, PaletteNumber());
}

std::vector<TColor> PreviewColors() {
    std::vector<TColor> out;
    for (int i = 1; i <= ColorCount(); ++i) out.push_back(ClusterColor(i));
    return out;
}

bool Save() {
    load();
    if (KMisc::Inifilename.isEmpty()) return false;
    try {
        KMisc::SetProgramOption(kSection, QStringLiteral("Palette"), state().number);
        KMisc::SetProgramOption(kSection, QStringLiteral("Single color"), int(state().single));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void Reset() {
    state() = State();
    KMisc::CurrentPalette.clear();
}

}  // namespace ClusterPalette
