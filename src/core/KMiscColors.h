#pragma once

#include <vector>

#include <QString>

// Colours as settings and charts store them: red in the low byte, then green, then blue; values
// with the high byte set name system colours.
namespace KMisc {

using TColor = qint32;

constexpr TColor RGBColor(int red, int green, int blue) {
    return static_cast<TColor>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int RedOf(TColor c) {
    return c & 0xFF;
}
constexpr int GreenOf(TColor c) {
    return (c >> 8) & 0xFF;
}
constexpr int BlueOf(TColor c) {
    return (c >> 16) & 0xFF;
}

// The chart palette index last chosen for a bar chart, carried between the chart windows.
extern int BarChartPaletteIndex;

// The colours of the palette chosen in the cluster palette dialog; empty until it sets them.
extern std::vector<TColor> CurrentPalette;

// With a palette number above 0 the palette's colour, otherwise the default series colour of the
// series number's integer part modulo 20.
TColor TheColor(double series, int palette);
// Colour n (from 1) of the current palette, cycling; the default colour while no palette is set.
TColor PaletteColor(int n, int palette);
int GetLValue(TColor color);
int GetL3Value(TColor color);
// The fully saturated colour of a hue in degrees; black outside 0 to 360.
TColor HueToColor(int hue);
void FixContrast(TColor& color);
void IncContrast(TColor& color);
void IncSaturation(TColor& color);

// Hue, lightness and saturation on the 0 to 240 scale the colour dialogs use.
void ColorRGBToHLS(TColor color, int& hue, int& lightness, int& saturation);
TColor ColorHLSToRGB(int hue, int lightness, int saturation);

// A named colour's identifier ("clBlack", "clWindowText") or "$" and eight hexadecimal digits.
QString ColorToString(TColor color);
// The reverse; false (and color unchanged) for a text that is neither.
bool StringToColor(const QString& text, TColor& color);

// A font as it is kept in settings, independent of any window system.
struct TFontSpec {
    QString name;
    int size = 8;
    bool bold = false, italic = false, underline = false, strikeout = false;
    TColor color = 0;
    bool operator==(const TFontSpec&) const = default;
};

// "\"Tahoma\", 9, [Bold|Italic], [clBlack]".
QString FontToString(const TFontSpec& font);
// Reads the text FontToString writes; a malformed text leaves the font as it was and gives false.
bool StringToFont(const QString& text, TFontSpec& font);

}  // namespace KMisc
