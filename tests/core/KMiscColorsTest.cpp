/*
 * Checks the colour arithmetic and the text form of fonts against small tables of worked results.
 * Colours are compared as whole TColor values, so a swapped channel shows as a mismatch. The
 * palette test writes the global CurrentPalette and empties it at the end, so the colours do not
 * leak into later tests. The saturation and font tests convert a value, convert it back and
 * compare it with the start.
 */
#include <gtest/gtest.h>

#include "core/KMiscColors.h"

namespace k_misc_colors_test {

namespace {

using KMisc::RGBColor;

TEST(TheColor, DefaultSeriesColoursRepeatEveryTwenty) {
    // Series 21 wraps round to the colour of 1, while 0 and the negative -3 both get the colour of
    // 20.
    const struct {
        double series;
        KMisc::TColor color;
    } cases[] = {{1, RGBColor(255, 0, 0)},      {21, RGBColor(255, 0, 0)},   {20, RGBColor(0, 183, 183)},
                 {0, RGBColor(0, 183, 183)},    {-3, RGBColor(0, 183, 183)}, {2.9, RGBColor(0, 0, 255)},
                 {19, RGBColor(204, 156, 113)}, {11, RGBColor(157, 60, 255)}};
    for (const auto& c : cases) EXPECT_EQ(KMisc::TheColor(c.series, 0), c.color) << c.series;
}

TEST(TheColor, APaletteCyclesThroughItsColours) {
    // With three colours loaded, series 4 wraps to the first, since (4 - 1) mod 3 is 0, and series
    // 0 gives the last.
    KMisc::CurrentPalette = {RGBColor(1, 1, 1), RGBColor(2, 2, 2), RGBColor(3, 3, 3)};
    EXPECT_EQ(KMisc::TheColor(1, 1), RGBColor(1, 1, 1));
    EXPECT_EQ(KMisc::TheColor(4, 1), RGBColor(1, 1, 1));
    EXPECT_EQ(KMisc::TheColor(3, 2), RGBColor(3, 3, 3));
    EXPECT_EQ(KMisc::TheColor(0, 1), RGBColor(3, 3, 3));
    // An empty palette leaves nothing to cycle through, so TheColor must fall back to the default
    // series colours, which start with red.
    KMisc::CurrentPalette.clear();
    EXPECT_EQ(KMisc::TheColor(1, 1), RGBColor(255, 0, 0));
}

TEST(HueToColor, SectorsOfTheColourWheel) {
    // Both ends of the range are red. Hue 30 lies halfway between red and yellow, so green is
    // 127.5, rounded to 128. Anything outside 0 to 360 gives black.
    const struct {
        int hue;
        KMisc::TColor color;
    } cases[] = {{0, RGBColor(255, 0, 0)},   {120, RGBColor(0, 255, 0)},  {240, RGBColor(0, 0, 255)},
                 {360, RGBColor(255, 0, 0)}, {60, RGBColor(255, 255, 0)}, {30, RGBColor(255, 128, 0)},
                 {-1, RGBColor(0, 0, 0)},    {361, RGBColor(0, 0, 0)}};
    for (const auto& c : cases) EXPECT_EQ(KMisc::HueToColor(c.hue), c.color) << c.hue;
}

TEST(Contrast, FixContrastDarkensLightColoursAtMostTwice) {
    // One step takes each channel to two thirds. White goes from 255 to 170 and then to 113, grey
    // 150 stops at 100 after one step, and grey 130 is dark enough to stay.
    const struct {
        KMisc::TColor in, out;
    } cases[] = {{RGBColor(255, 255, 255), RGBColor(113, 113, 113)},
                 {RGBColor(130, 130, 130), RGBColor(130, 130, 130)},
                 {RGBColor(150, 150, 150), RGBColor(100, 100, 100)},
                 {RGBColor(255, 255, 0), RGBColor(170, 170, 0)}};
    for (const auto& c : cases) {
        KMisc::TColor color = c.in;
        KMisc::FixContrast(color);
        EXPECT_EQ(color, c.out);
    }
    KMisc::TColor color = RGBColor(100, 10, 1) | 0x7F000000;  // only the colour bytes count
    // Each channel is scaled by 0.85: 100 gives 85, 10 gives 8.5, and 1 gives 0.85, which rounds
    // back to 1. The top byte is gone from the result.
    KMisc::IncContrast(color);
    EXPECT_EQ(color, RGBColor(85, 8, 1));  // 8.5 rounds to even
}

TEST(Lightness, OfColours) {
    // The first value is the mean of the largest and smallest channel, (200 + 51) / 2 = 125.5, cut
    // to 125. The second is the plain sum of all three.
    EXPECT_EQ(KMisc::GetLValue(RGBColor(200, 100, 51)), 125);
    EXPECT_EQ(KMisc::GetL3Value(RGBColor(200, 100, 51)), 351);
}

TEST(Saturation, HlsConversionRoundTripsAndSaturationRises) {
    for (KMisc::TColor c :
         {RGBColor(255, 0, 0), RGBColor(0, 128, 255), RGBColor(200, 100, 50), RGBColor(90, 90, 90)}) {
        // Hue, lightness and saturation are whole numbers, so the way back may miss a channel by a
        // step or two.
        int h = 0, l = 0, s = 0;
        KMisc::ColorRGBToHLS(c, h, l, s);
        const KMisc::TColor back = KMisc::ColorHLSToRGB(h, l, s);
        EXPECT_NEAR(KMisc::RedOf(back), KMisc::RedOf(c), 2);
        EXPECT_NEAR(KMisc::GreenOf(back), KMisc::GreenOf(c), 2);
        EXPECT_NEAR(KMisc::BlueOf(back), KMisc::BlueOf(c), 2);
    }
    KMisc::TColor color = RGBColor(200, 100, 50);
    int h0, l0, s0, h1, l1, s1;
    KMisc::ColorRGBToHLS(color, h0, l0, s0);
    KMisc::IncSaturation(color);
    KMisc::ColorRGBToHLS(color, h1, l1, s1);
    // The hue stays, saturation gains 40 up to a ceiling of 240, and lightness falls to 80
    // percent. The margins absorb the rounding of the conversions.
    EXPECT_NEAR(h1, h0, 2);
    EXPECT_NEAR(s1, std::min(s0 + 40, 240), 3);
    EXPECT_NEAR(l1, l0 * 0.8, 2);
}

TEST(Fonts, TextRoundTripsAndPlainFontsHaveEmptyStyles) {
    const KMisc::TFontSpec tahoma{"Tahoma", 9, true, true, false, false, RGBColor(0, 0, 0)};
    EXPECT_EQ(KMisc::FontToString(tahoma), QStringLiteral("\"Tahoma\", 9, [Bold|Italic], [clBlack]"));
    // A colour without a name is written as hex with red in the lowest byte, so (1, 2, 3) becomes
    // $00030201.
    const KMisc::TFontSpec plain{"DejaVu Sans", 11, false, false, false, false, RGBColor(1, 2, 3)};
    EXPECT_EQ(KMisc::FontToString(plain), QStringLiteral("\"DejaVu Sans\", 11, [], [$00030201]"));
    const KMisc::TFontSpec all{"Arial", 12, true, true, true, true, static_cast<KMisc::TColor>(0xFF000008)};
    EXPECT_EQ(KMisc::FontToString(all),
              QStringLiteral("\"Arial\", 12, [Bold|Italic|Underline|Strikeout], [clWindowText]"));
    for (const KMisc::TFontSpec& font : {tahoma, plain, all}) {
        KMisc::TFontSpec read;
        ASSERT_TRUE(KMisc::StringToFont(KMisc::FontToString(font), read));
        EXPECT_EQ(read, font);
    }
}

TEST(Fonts, MalformedTextLeavesTheFontAlone) {
    const KMisc::TFontSpec before{"Tahoma", 9, true, false, false, false, 0};
    // The last text fails only at its colour, after the name, size and empty style list. As the
    // font before is bold, styles stored too early would show up as a change.
    for (const char* text : {"", "\"Tahoma\"", "\"Tahoma\", x, [], [clBlack]",
                             "\"Tahoma\", 9, Bold, [clBlack]", "\"Tahoma\", 9, [], [notacolour]"}) {
        KMisc::TFontSpec font = before;
        EXPECT_FALSE(KMisc::StringToFont(text, font)) << text;
        EXPECT_EQ(font, before) << text;
    }
}

}  // namespace

}  // namespace k_misc_colors_test
