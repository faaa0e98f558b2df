/*
 * Checks how chart palettes are kept in a settings file and offered in a chooser. A palette is
 * stored as one line per colour, named after the palette and numbered from 1, and the list of
 * names is found from the lines numbered 1. The tests save through the store, then read back
 * either through it or from the raw text of the file. The custom palette is shared state outside
 * the file, so it is reset after each test.
 */
#include "charts/ChartPaletteStore.h"

#include "platform/chart/ChartPalettes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace chart_palette_store_test {
namespace {

using namespace ChartPaletteStore;

// Each test gets its own fixture and so its own temporary folder, which is deleted with it. The
// raw text shows leftover lines that loading a palette might hide.
class PaletteStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString ini() const { return dir.filePath(QStringLiteral("settings.ini")); }
    QString text() const {
        QFile f(ini());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    void TearDown() override { ResetPaletteState(); }
};

TEST_F(PaletteStoreTest, ChooserListsTwentyOneNamedPalettesAndCustom) {
    const QStringList names = PaletteListNames();
    // Indexes 0 to 20 are the named palettes and 21 is the custom entry, whose preview count
    // follows the current CustomPalette.
    ASSERT_EQ(names.size(), 22);
    EXPECT_EQ(names[2], QStringLiteral("Pastel"));
    EXPECT_EQ(names[15], QStringLiteral("BlackOnBlack"));
    EXPECT_EQ(names[21], QStringLiteral("Custom..."));
    const int counts[21] = {22, 11, 14, 8, 12, 9, 14, 25, 13, 16, 15, 15, 12, 8, 8, 4, 10, 12, 15, 12, 12};
    for (int i = 0; i < 21; ++i) EXPECT_EQ(PreviewCount(i), counts[i]) << i;
    CustomPalette = {1, 2, 3};
    EXPECT_EQ(PreviewCount(kCustomListIndex), 3);
}

TEST_F(PaletteStoreTest, SavingFewerColoursRemovesTheRest) {
    SavePalette(ini(), QStringLiteral("Blues"), std::vector<TColor>(20, 7));
    const std::vector<TColor> five = {0xFF0000, 0xEE0000, 0xDD0000, 0xCC0000, 0xBB0000};
    SavePalette(ini(), QStringLiteral("Blues"), five);
    EXPECT_TRUE(text().contains(QStringLiteral("Blues-5=")));
    // The equals sign matters: it keeps a number from matching the start of a longer one. Lines
    // left from the first 20 colours would otherwise join the five new ones on loading.
    for (int i = 6; i <= 20; ++i) EXPECT_FALSE(text().contains(QStringLiteral("Blues-%1=").arg(i))) << i;
    EXPECT_EQ(LoadPalette(ini(), QStringLiteral("Blues")), five);
    EXPECT_TRUE(LoadPalette(ini(), QStringLiteral("Nothing")).empty());
    DeletePalette(ini(), QStringLiteral("Blues"));
    EXPECT_TRUE(LoadPalette(ini(), QStringLiteral("Blues")).empty());
}

TEST_F(PaletteStoreTest, NamesComeFromFirstColourLinesInFileOrder) {
    // Warm is saved before Cold, so a list sorted by name would fail here.
    SavePalette(ini(), QStringLiteral("Warm"), {1, 2});
    SavePalette(ini(), QStringLiteral("Cold"), std::vector<TColor>(12, 3));
    // "Cold-10=" and "Cold-11=" hold "-1" too, but not "-1=".
    EXPECT_EQ(LoadPaletteNames(ini()), (QStringList{"Warm", "Cold"}));
}

TEST_F(PaletteStoreTest, NoSettingsFileLosesWritesQuietly) {
    EXPECT_FALSE(SavePalette(QString(), QStringLiteral("A"), {1}));
    EXPECT_FALSE(SavePalette(dir.filePath(QStringLiteral("no/such/dir/x.ini")), QStringLiteral("A"), {1}));
    EXPECT_TRUE(LoadPaletteNames(QString()).isEmpty());
    // The name is still offered although nothing could be stored.
    EXPECT_EQ(EnsureCustomPalette(QString(), DesignColors()), QStringList{"Custom"});
}

TEST_F(PaletteStoreTest, AFileWithoutCustomGetsItFirst) {
    SavePalette(ini(), QStringLiteral("Mine"), {5});
    // Mine was written first, yet Custom must come before it, so the new lines cannot simply be
    // added at the end.
    const QStringList names = EnsureCustomPalette(ini(), DesignColors());
    EXPECT_EQ(names, (QStringList{"Custom", "Mine"}));
    const std::vector<TColor> custom = LoadPalette(ini(), QStringLiteral("Custom"));
    ASSERT_EQ(custom.size(), 20u);
    EXPECT_EQ(custom[0], kv::chart::RGBColor(55, 176, 103));
    EXPECT_EQ(custom[19], kv::chart::RGBColor(218, 193, 177));
    // A second time nothing is added.
    EXPECT_EQ(EnsureCustomPalette(ini(), DesignColors()).count(QStringLiteral("Custom")), 1);
}

}  // namespace
}  // namespace chart_palette_store_test
