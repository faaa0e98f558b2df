/*
 * Chooses and transforms colours for data series, and converts colours and fonts to text and back.
 * Series numbers go either to a fixed table or to the shared CurrentPalette, which falls back to
 * the table while it is empty. The contrast and saturation routines change a colour in place, the
 * latter by a round trip through hue, lightness and saturation in integers. Font text embeds
 * colour text, so the font routines rely on the colour ones.
 */
#include "core/KMiscColors.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace KMisc {

// Shared by all callers; PaletteColor reads it on each call, so a change shows in the next colour
// asked for.
std::vector<TColor> CurrentPalette;
int BarChartPaletteIndex = 2;

namespace {

// TheColor takes its remainder by 20, so the length here and that divisor must change together.
constexpr TColor kSeriesColors[20] = {
    RGBColor(0, 183, 183),   RGBColor(255, 0, 0),   RGBColor(0, 0, 255),    RGBColor(0, 128, 0),
    RGBColor(255, 0, 255),   RGBColor(0, 255, 0),   RGBColor(128, 0, 0),    RGBColor(194, 194, 0),
    RGBColor(0, 0, 198),     RGBColor(128, 0, 128), RGBColor(128, 128, 0),  RGBColor(157, 60, 255),
    RGBColor(255, 179, 102), RGBColor(0, 128, 128), RGBColor(245, 105, 75), RGBColor(128, 128, 128),
    RGBColor(255, 128, 255), RGBColor(0, 215, 215), RGBColor(159, 88, 180), RGBColor(204, 156, 113)};

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

// The value is unsigned because entries such as 0xFF000000 do not fit a signed 32-bit integer. Red
// sits in the lowest byte, as clRed shows.
struct NamedColor {
    const char* name;
    quint32 value;
};
// The first name of a value is the one written; the rest are only read.
constexpr NamedColor kNamedColors[] = {{"clBlack", 0x000000},
                                       {"clMaroon", 0x000080},
                                       {"clGreen", 0x008000},
                                       {"clOlive", 0x008080},
                                       {"clNavy", 0x800000},
                                       {"clPurple", 0x800080},
                                       {"clTeal", 0x808000},
                                       {"clGray", 0x808080},
                                       {"clSilver", 0xC0C0C0},
                                       {"clRed", 0x0000FF},
                                       {"clLime", 0x00FF00},
                                       {"clYellow", 0x00FFFF},
                                       {"clBlue", 0xFF0000},
                                       {"clFuchsia", 0xFF00FF},
                                       {"clAqua", 0xFFFF00},
                                       {"clWhite", 0xFFFFFF},
                                       {"clMoneyGreen", 0xC0DCC0},
                                       {"clSkyBlue", 0xF0CAA6},
                                       {"clCream", 0xF0FBFF},
                                       {"clMedGray", 0xA4A0A0},
                                       {"clScrollBar", 0xFF000000},
                                       {"clBackground", 0xFF000001},
                                       {"clActiveCaption", 0xFF000002},
                                       {"clInactiveCaption", 0xFF000003},
                                       {"clMenu", 0xFF000004},
                                       {"clWindow", 0xFF000005},
                                       {"clWindowFrame", 0xFF000006},
                                       {"clMenuText", 0xFF000007},
                                       {"clWindowText", 0xFF000008},
                                       {"clCaptionText", 0xFF000009},
                                       {"clActiveBorder", 0xFF00000A},
                                       {"clInactiveBorder", 0xFF00000B},
                                       {"clAppWorkSpace", 0xFF00000C},
                                       {"clHighlight", 0xFF00000D},
                                       {"clHighlightText", 0xFF00000E},
                                       {"clBtnFace", 0xFF00000F},
                                       {"clBtnShadow", 0xFF000010},
                                       {"clGrayText", 0xFF000011},
                                       {"clBtnText", 0xFF000012},
                                       {"clInactiveCaptionText", 0xFF000013},
                                       {"clBtnHighlight", 0xFF000014},
                                       {"cl3DDkShadow", 0xFF000015},
                                       {"cl3DLight", 0xFF000016},
                                       {"clInfoText", 0xFF000017},
                                       {"clInfoBk", 0xFF000018},
                                       {"clHotLight", 0xFF00001A},
                                       {"clGradientActiveCaption", 0xFF00001B},
                                       {"clGradientInactiveCaption", 0xFF00001C},
                                       {"clMenuHighlight", 0xFF00001D},
                                       {"clMenuBar", 0xFF00001E},
                                       {"clNone", 0x1FFFFFFF},
                                       {"clDefault", 0x20000000},
                                       {"clLtGray", 0xC0C0C0},
                                       {"clDkGray", 0x808080}};

// 240 divides evenly by 2, 3, 6 and 12, so the hue sections and rounding terms below are exact
// integers.
constexpr int HLSMAX = 240;
constexpr int RGBMAX = 255;

// Gives one channel as a ramp up over 40 hue units, a plateau at n2, a ramp down and a floor at
// n1. The first two lines wrap the hue because callers shift it by 80 either way. The added 20
// rounds the division by 40: n1 = 0, n2 = 240, hue = 20 gives 4820 / 40 = 120.
int hueToRgb(int n1, int n2, int hue) {
    if (hue < 0) hue += HLSMAX;
    if (hue > HLSMAX) hue -= HLSMAX;
    if (hue < HLSMAX / 6) return n1 + (((n2 - n1) * hue + HLSMAX / 12) / (HLSMAX / 6));
    if (hue < HLSMAX / 2) return n2;
    if (hue < HLSMAX * 2 / 3) return n1 + (((n2 - n1) * (HLSMAX * 2 / 3 - hue) + HLSMAX / 12) / (HLSMAX / 6));
    return n1;
}

}  // namespace

// The fraction is dropped before the remainder, so series 23.9 uses index 3 of the fixed table. A
// positive palette number hands over to PaletteColor instead.
TColor TheColor(double series, int palette) {
    const int n = static_cast<int>(std::trunc(series));
    if (palette > 0) return PaletteColor(n, palette);
    int index = n % 20;
    if (index < 0) index = 0;  // negative remainders take the colour of index 0
    return kSeriesColors[index];
}

TColor PaletteColor(int n, int palette) {
    // Passing palette 0 makes TheColor use its fixed table; a positive number would send the call
    // straight back here without end.
    if (CurrentPalette.empty()) return TheColor(n, 0);
    const int size = static_cast<int>(CurrentPalette.size());
    // Numbers count from 1 here, unlike in the fixed table, and wrap both ways: with five colours,
    // 1 and 6 take the first and 0 takes the last.
    int index = (n - 1) % size;
    if (index < 0) index += size;
    (void)palette;  // the dialog's current palette is the one in CurrentPalette
    return CurrentPalette[static_cast<size_t>(index)];
}

// Lightness on a 0 to 255 scale, not the 0 to 240 of ColorRGBToHLS; pure red gives 127.
int GetLValue(TColor c) {
    const int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
}

int GetL3Value(TColor c) {
    return RedOf(c) + GreenOf(c) + BlueOf(c);
}

// Walks the fully saturated colour circle in degrees, where 360 equals 0 and anything else outside
// the range gives black. In each 60-degree section one channel is 255, one is 0 and the third
// moves.
TColor HueToColor(int h) {
    if (h == 360) h = 0;
    if (h < 0 || h > 360) return RGBColor(0, 0, 0);
    const int x = h % 60;
    // The quotient 65025 / 15300 is 4.25, or 255 spread over 60 degrees. c falls and d rises
    // through the section; at 30 degrees both are 128, so the result is (255, 128, 0).
    const int c = 255 - (x * 65025) / 15300;
    const int d = 255 - ((60 - x) * 65025) / 15300;
    switch (h / 60) {
        case 0:
            return RGBColor(255, d, 0);
        case 1:
            return RGBColor(c, 255, 0);
        case 2:
            return RGBColor(0, 255, d);
        case 3:
            return RGBColor(0, c, 255);
        case 4:
            return RGBColor(d, 0, 255);
        case 5:
            return RGBColor(255, 0, c);
        default:
            return RGBColor(0, 0, 0);
    }
}

void FixContrast(TColor& color) {
    int r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
    // The sum is tested again before the second pass, so a colour darkens only as far as needed:
    // white goes from 765 to 510 to 339, while yellow stops after one pass at 340.
    for (int pass = 0; pass < 2 && r + g + b > 400; ++pass) {
        r = roundEven(r * 2 / 3.0);
        g = roundEven(g * 2 / 3.0);
        b = roundEven(b * 2 / 3.0);
    }
    color = RGBColor(r, g, b);
}

// Darkens whatever the starting brightness, 255 becoming 217, so repeated calls keep darkening.
void IncContrast(TColor& color) {
    color = RGBColor(roundEven(RedOf(color) * 0.85), roundEven(GreenOf(color) * 0.85),
                     roundEven(BlueOf(color) * 0.85));
}

void ColorRGBToHLS(TColor color, int& hue, int& lightness, int& saturation) {
    const int r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
    const int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
    // Adding RGBMAX, half the divisor, rounds to nearest; pure red gives 61455 / 510 = 120.
    lightness = ((cMax + cMin) * HLSMAX + RGBMAX) / (2 * RGBMAX);
    // Greys must leave here, since the spread of the channels is a divisor further down and would
    // be 0; black and white would also zero the saturation divisors.
    if (cMax == cMin) {
        saturation = 0;
        hue = HLSMAX * 2 / 3;  // undefined for greys; the colour dialogs show this value
        return;
    }
    if (lightness <= HLSMAX / 2)
        saturation = ((cMax - cMin) * HLSMAX + (cMax + cMin) / 2) / (cMax + cMin);
    else
        saturation = ((cMax - cMin) * HLSMAX + (2 * RGBMAX - cMax - cMin) / 2) / (2 * RGBMAX - cMax - cMin);
    // Each channel's distance from the maximum is scaled to 0 to 40, and the difference of two of
    // them moves the hue away from the strongest channel's base of 0, 80 or 160. Magenta ties on
    // red and blue; red is tested first and gives 0 - 40, which wraps to 200.
    const int span = cMax - cMin;
    const int rd = ((cMax - r) * (HLSMAX / 6) + span / 2) / span;
    const int gd = ((cMax - g) * (HLSMAX / 6) + span / 2) / span;
    const int bd = ((cMax - b) * (HLSMAX / 6) + span / 2) / span;
    if (r == cMax)
        hue = bd - gd;
    else if (g == cMax)
        hue = HLSMAX / 3 + rd - bd;
    else
        hue = 2 * HLSMAX / 3 + gd - rd;
    if (hue < 0) hue += HLSMAX;
    if (hue > HLSMAX) hue -= HLSMAX;
}

TColor ColorHLSToRGB(int hue, int lightness, int saturation) {
    auto clamp = [](int v) { return std::clamp(v, 0, RGBMAX); };
    if (saturation == 0) {
        const int v = clamp(lightness * RGBMAX / HLSMAX);
        return RGBColor(v, v, v);
    }
    // m2 is the highest channel level and m1 the lowest, both on the 240 scale. Lightness 120 with
    // saturation 240 gives 240 and 0; at hue 0 the three lookups use 80, 0 and -80 and yield pure
    // red.
    const int m2 = lightness <= HLSMAX / 2
                       ? (lightness * (HLSMAX + saturation) + HLSMAX / 2) / HLSMAX
                       : lightness + saturation - (lightness * saturation + HLSMAX / 2) / HLSMAX;
    const int m1 = 2 * lightness - m2;
    const int r = (hueToRgb(m1, m2, hue + HLSMAX / 3) * RGBMAX + HLSMAX / 2) / HLSMAX;
    const int g = (hueToRgb(m1, m2, hue) * RGBMAX + HLSMAX / 2) / HLSMAX;
    const int b = (hueToRgb(m1, m2, hue - HLSMAX / 3) * RGBMAX + HLSMAX / 2) / HLSMAX;
    return RGBColor(clamp(r), clamp(g), clamp(b));
}

void IncSaturation(TColor& color) {
    int h = 0, l = 0, s = 0;
    // The mask drops the top byte, so only the three channel bytes enter the conversion.
    ColorRGBToHLS(color & 0xFFFFFF, h, l, s);
    s = std::min(s + 40, HLSMAX);
    // Lightness falls along with the saturation gain: pure red stays at saturation 240, drops from
    // 120 to 96 and comes out as (204, 0, 0).
    l = roundEven(l * 0.8);
    color = ColorHLSToRGB(h, l, s);
}

// The scan stops at the first match, so 0xC0C0C0 is written as clSilver, not clLtGray. A value
// without a name becomes a dollar sign and eight hex digits, such as $004B69F5, which
// StringToColor reads back.
QString ColorToString(TColor color) {
    const quint32 value = static_cast<quint32>(color);
    for (const NamedColor& named : kNamedColors)
        if (named.value == value) return QLatin1String(named.name);
    return QStringLiteral("$%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// Names match in any letter case; otherwise "$FF" is read as hex and "255" as decimal, both giving
// the value of clRed. On failure the caller's colour keeps its old value.
bool StringToColor(const QString& text, TColor& color) {
    const QString t = text.trimmed();
    for (const NamedColor& named : kNamedColors)
        if (t.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) {
            color = static_cast<TColor>(named.value);
            return true;
        }
    bool ok = false;
    const quint32 value = t.startsWith(QLatin1Char('$')) ? t.mid(1).toUInt(&ok, 16) : t.toUInt(&ok, 10);
    if (ok) color = static_cast<TColor>(value);
    return ok;
}

// Produces text such as "Sans", 10, [Bold|Italic], [clBlack]; StringToFont depends on this field
// order, the commas and the brackets.
QString FontToString(const TFontSpec& font) {
    QStringList styles;
    if (font.bold) styles << QStringLiteral("Bold");
    if (font.italic) styles << QStringLiteral("Italic");
    if (font.underline) styles << QStringLiteral("Underline");
    if (font.strikeout) styles << QStringLiteral("Strikeout");
    return QStringLiteral("\"%1\", %2, [%3], [%4]")
        .arg(font.name)
        .arg(font.size)
        .arg(styles.join(QLatin1Char('|')), ColorToString(font.color));
}

// Splits at the first three commas and parses each field into locals, so a false result leaves the
// caller's font untouched.
bool StringToFont(const QString& text, TFontSpec& font) {
    const qsizetype c1 = text.indexOf(QLatin1Char(','));
    const qsizetype c2 = c1 < 0 ? -1 : text.indexOf(QLatin1Char(','), c1 + 1);
    const qsizetype c3 = c2 < 0 ? -1 : text.indexOf(QLatin1Char(','), c2 + 1);
    if (c3 < 0) return false;
    QString name = text.left(c1).trimmed();
    if (name.startsWith(QLatin1Char('"'))) name.remove(0, 1);
    if (name.endsWith(QLatin1Char('"'))) name.chop(1);
    bool ok = false;
    const int size = text.mid(c1 + 1, c2 - c1 - 1).trimmed().toInt(&ok);
    if (!ok) return false;
    // Requires both brackets around the trimmed field and hands back what is between them, which
    // may be empty.
    auto bracketed = [](const QString& field, QString& inside) {
        const QString f = field.trimmed();
        if (!f.startsWith(QLatin1Char('[')) || !f.endsWith(QLatin1Char(']'))) return false;
        inside = f.mid(1, f.size() - 2);
        return true;
    };
    QString styles, colorText;
    if (!bracketed(text.mid(c2 + 1, c3 - c2 - 1), styles) || !bracketed(text.mid(c3 + 1), colorText))
        return false;
    TColor color = 0;
    if (!StringToColor(colorText, color)) return false;
    // An empty pair of brackets gives an empty list, so all four flags end up false. Style names
    // must match in letter case, and unknown ones are ignored.
    const QStringList names = styles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    font.name = name;
    font.size = size;
    font.bold = names.contains(QLatin1String("Bold"));
    font.italic = names.contains(QLatin1String("Italic"));
    font.underline = names.contains(QLatin1String("Underline"));
    font.strikeout = names.contains(QLatin1String("Strikeout"));
    font.color = color;
    return true;
}

}  // namespace KMisc
