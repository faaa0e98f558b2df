/*
 * Checks the text form of a chart font: seven fields separated by tabs, in the order colour,
 * height, name, pitch, pixels per inch, size and style letters. FontToStr writes the line, and
 * StrToFont reads it into a font the caller supplies, so fields that are not reached keep their
 * old values. FirstWordSeperator cuts one field at a time off such a line.
 */
#include "charts/FontStr.h"

#include <gtest/gtest.h>

namespace font_str_test {
namespace {

using FontStr::FontToStr;
using FontStr::StrToFont;
using kv::chart::TChartFont;

TChartFont boldTahoma() {
    TChartFont f;
    f.color = 0;
    f.height = -11;
    f.name = QStringLiteral("Tahoma");
    f.pitch = 0;
    f.pixelsPerInch = 96;
    f.size = 8;
    f.bold = true;
    return f;
}

TEST(FontStr, WritesTheSevenFields) {
    // The first style letter is bold, the second italic and the fourth strike-out.
    EXPECT_EQ(FontToStr(boldTahoma()), QStringLiteral("0\t-11\tTahoma\t0\t96\t8\tynnn"));
}

TEST(FontStr, RoundTripsEveryField) {
    TChartFont f;
    f.color = 0x00FF8040;
    f.height = 15;
    f.name = QStringLiteral("DejaVu Sans Mono");
    f.pitch = 2;
    f.pixelsPerInch = 120;
    f.size = 11;
    f.italic = f.strikeOut = true;
    // Starts with default values, so a field that is not carried by the text shows up as a
    // difference.
    TChartFont back;
    StrToFont(FontToStr(f), back);
    EXPECT_EQ(back, f);
}

TEST(FontStr, ReadingStopsAtTheFirstFieldThatIsNoNumber) {
    struct Case {
        const char* text;
        TChartFont expected;
    };
    const TChartFont start = boldTahoma();
    TChartFont colourOnly = start;
    colourOnly.color = 255;
    TChartFont upToName = start;
    upToName.color = 1;
    upToName.height = -20;
    upToName.name = QStringLiteral("Arial");
    TChartFont italicStrike = start;
    italicStrike.bold = false;
    italicStrike.italic = italicStrike.strikeOut = true;
    TChartFont shortStyles = start;
    shortStyles.bold = true;  // "y" then missing letters, which count as "n"
    // In the second case "big" is no height, so only the colour 255 is taken and the valid name
    // after it is ignored. In the third, "x" stops the reading at the pitch, and bold stays on
    // because the style letters are never reached.
    for (const Case& c : {Case{"", start}, Case{"255\tbig\tArial\t0\t96\t8\tnnnn", colourOnly},
                          Case{"1\t-20\tArial\tx\t96\t8\tnnnn", upToName},
                          Case{"0\t-11\tTahoma\t0\t96\t8\tnyny", italicStrike},
                          Case{"0\t-11\tTahoma\t0\t96\t8\ty", shortStyles}, Case{"abc", start}}) {
        TChartFont f = start;
        StrToFont(QString::fromLatin1(c.text), f);
        EXPECT_EQ(f, c.expected) << c.text;
    }
}

TEST(FontStr, FirstWordSeperatorCutsTheRemainder) {
    // The text is changed in place: the first word and its separator are removed. Without a
    // separator the whole text is returned and the rest becomes empty, which lets a caller loop
    // until nothing is left.
    QString rest = QStringLiteral("a\tb\tc");
    EXPECT_EQ(FontStr::FirstWordSeperator(rest, QStringLiteral("\t")), QStringLiteral("a"));
    EXPECT_EQ(rest, QStringLiteral("b\tc"));
    rest = QStringLiteral("last");
    EXPECT_EQ(FontStr::FirstWordSeperator(rest, QStringLiteral("\t")), QStringLiteral("last"));
    EXPECT_TRUE(rest.isEmpty());
}

}  // namespace
}  // namespace font_str_test
