// The cluster palette the cluster views colour by: its number from the settings, its colours and
// the cycling of cluster numbers through them.

#include "multivariate/clusterviews/ClusterPalette.h"

#include "charts/ChartPaletteStore.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "platform/chart/ChartPalettes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace cluster_palette_test {

namespace {

class ClusterPaletteSettings : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = KMisc::Inifilename;
        KMisc::Inifilename = dir_.filePath(QStringLiteral("korvadel.ini"));
        ClusterPalette::Reset();
    }
    void TearDown() override {
        ClusterPalette::Reset();
        ChartPaletteStore::CustomPalette.clear();
        KMisc::Inifilename = saved_;
    }
    QTemporaryDir dir_;
    QString saved_;
};

TEST_F(ClusterPaletteSettings, PaletteFromTheSettingsAndClustersCycling) {
    struct Case {
        const char* stored;  // nullptr: nothing stored
        int number, count;
        int chartPalette;  // whose colours the clusters take; 0: the default series colours
    } cases[] = {
        {nullptr, 13, 12, 13},  // a fresh settings file starts on "Opera"
        {"1", 1, 22, 1},        // "Excel"
        {"16", 16, 4, 16},      // "BlackOnBlack"
        {"22", 22, 0, 0},       // "Custom..." with no custom palette
        {"99", 13, 12, 13},     // a damaged value falls back to the default
        {"0", 13, 12, 13},
    };
    for (const Case& c : cases) {
        ClusterPalette::Reset();
        if (c.stored)
            KMisc::SetProgramOption(QStringLiteral("CLUSTER"), QStringLiteral("Palette"),
                                    QString::fromLatin1(c.stored));
        EXPECT_EQ(ClusterPalette::PaletteNumber(), c.number) << (c.stored ? c.stored : "fresh");
        EXPECT_EQ(ClusterPalette::ColorCount(), c.count) << (c.stored ? c.stored : "fresh");
        if (c.chartPalette > 0) {
            const std::vector<KMisc::TColor> colors = kv::chart::PaletteColors(c.chartPalette);
            EXPECT_EQ(ClusterPalette::ClusterColor(1), colors[0]);
            EXPECT_EQ(ClusterPalette::ClusterColor(2), colors[1]);
            // Cluster count + 1 takes the first colour again.
            EXPECT_EQ(ClusterPalette::ClusterColor(c.count + 1), colors[0]);
        } else {
            EXPECT_EQ(ClusterPalette::ClusterColor(1), KMisc::TheColor(1, 0));
        }
    }
    EXPECT_EQ(ClusterPalette::SingleColor(), KMisc::RGBColor(74, 74, 74));
}

TEST_F(ClusterPaletteSettings, CustomPaletteColoursTheClusters) {
    ChartPaletteStore::CustomPalette = {KMisc::RGBColor(1, 2, 3), KMisc::RGBColor(4, 5, 6)};
    ClusterPalette::ApplyEntry(ClusterPalette::kCustomEntry);
    EXPECT_EQ(ClusterPalette::PaletteNumber(), 22);
    EXPECT_EQ(ClusterPalette::ColorCount(), 2);
    EXPECT_EQ(ClusterPalette::ClusterColor(2), KMisc::RGBColor(4, 5, 6));
    EXPECT_EQ(ClusterPalette::ClusterColor(3), KMisc::RGBColor(1, 2, 3));
}

TEST_F(ClusterPaletteSettings, TheChoiceIsKeptAndThePreviewShowsItsColours) {
    KMisc::SetProgramOption(QStringLiteral("CLUSTER"), QStringLiteral("Single color"), int(KMisc::RGBColor(1, 2, 3)));
    ClusterPalette::Reset();
    EXPECT_EQ(ClusterPalette::SingleColor(), KMisc::RGBColor(1, 2, 3));
    ClusterPalette::ApplyEntry(4);  // "Classic"
    const std::vector<KMisc::TColor> preview = ClusterPalette::PreviewColors();
    ASSERT_EQ(int(preview.size()), ClusterPalette::ColorCount());
    std::vector<KMisc::TColor> classic = kv::chart::PaletteColors(5);
    classic.resize(std::size_t(ClusterPalette::ColorCount()));
    EXPECT_EQ(preview, classic);
    ASSERT_TRUE(ClusterPalette::Save());
    ClusterPalette::Reset();
    EXPECT_EQ(ClusterPalette::PaletteNumber(), 5) << "read back from the settings";
    EXPECT_EQ(ClusterPalette::SingleColor(), KMisc::RGBColor(1, 2, 3)) << "written back unchanged";
    // The custom entry without colours previews nothing.
    ClusterPalette::ApplyEntry(ClusterPalette::kCustomEntry);
    EXPECT_TRUE(ClusterPalette::PreviewColors().empty());
    // Without a settings file nothing is written, and nothing fails.
    KMisc::Inifilename.clear();
    EXPECT_FALSE(ClusterPalette::Save());
}

}  // namespace

}  // namespace cluster_palette_test
