// Colours of coded characters by view mode, the contrast rule, and redaction.

#include <gtest/gtest.h>

#include <QHash>

#include "document/CodeHighlight.h"

namespace code_highlight_test {

using namespace MainUnit;

// The part before the colon is the code. The visible set holds such whole names, whereas hidden,
// redactCodes and colorOf work with the code alone.
const QString kJoy = QStringLiteral("Joy:45000&ann%AAAAAAAAAA-000\u00A6");
const QString kFear = QStringLiteral("Fear:45000&ann%BBBBBBBBBB-000\u00A6");
const QString kNames = QStringLiteral("Names:45000&ann%CCCCCCCCCC-000\u00A6");
const QString kPlain = QStringLiteral("Plain:45000&ann%DDDDDDDDDD-000\u00A6");

// Builds an input in which the four codings are visible. The lambda holds its own copy of the
// colour map, because the default argument is gone once the call ends. For a code without a colour
// it returns false and leaves c untouched.
HighlightInput input(int mode, const QHash<QString, qint32>& colours = {}) {
    HighlightInput in;
    in.mode = mode;
    in.visible = {kJoy, kFear, kNames, kPlain};
    in.colorOf = [colours](const QString& code, qint32& c) {
        if (!colours.contains(code)) return false;
        c = colours.value(code);
        return true;
    };
    return in;
}

TEST(CodeHighlightTest, FixedModesPaintTheFirstVisibleCodingOnce) {
    // No colours are given, so the mode alone decides. Masking and hiding both make text
    // unreadable, by black on black and white on white.
    struct Case {
        int mode;
        bool use;
        qint32 background, text;
    } cases[] = {
        {kViewNormal, false, 0, 0},
        {kViewHighlight, true, 0x80FFFF, 0x000000},
        {kViewDim, true, 0xFFFFFF, 0xC0C0C0},
        {kViewHide, true, 0xFFFFFF, 0xFFFFFF},
        {kViewMask, true, 0, 0},
    };
    for (const Case& c : cases) {
        const CharColors out = CodingColors({kJoy, kFear}, input(c.mode));
        EXPECT_EQ(out.use, c.use) << c.mode;
        // Without use the two colours carry no meaning and are not compared.
        if (!c.use) continue;
        EXPECT_EQ(out.background, c.background) << c.mode;
        EXPECT_EQ(out.text, c.text) << c.mode;
    }
}

TEST(CodeHighlightTest, HiddenAndInvisibleCodingsAreNeverHighlighted) {
    HighlightInput in = input(kViewHighlight);
    in.hidden = {QStringLiteral("Joy")};
    EXPECT_FALSE(CodingColors({kJoy}, in).use);
    // Cleared so that the second check rests on the visible set alone.
    in.hidden.clear();
    in.visible = QSet<QString>{kFear};
    EXPECT_FALSE(CodingColors({kJoy}, in).use);
}

TEST(CodeHighlightTest, CodeColoursPickReadableText) {
    // The colours keep blue in the high byte and red in the low one: 0x800000 is dark blue and
    // 0x00FFFF yellow.
    const QHash<QString, qint32> colours = {{"Joy", 0x800000}, {"Fear", 0x00FFFF}};
    CharColors out = CodingColors({kJoy}, input(kViewCodeColors, colours));
    EXPECT_EQ(out.background, 0x800000);
    EXPECT_EQ(out.text, 0xFFFFFF);  // dark blue: white text
    out = CodingColors({kFear}, input(kViewCodeColors, colours));
    EXPECT_EQ(out.text, 0x000000);  // yellow: black text

    HighlightInput font = input(kViewCodeColors, colours);
    // The code's colour now goes to the text, on a white background.
    font.settings.codeColorToBackground = false;
    font.settings.bold = true;
    out = CodingColors({kPlain}, font);  // no colour in the list, bold all the same
    EXPECT_TRUE(out.use);
    EXPECT_TRUE(out.bold);
    out = CodingColors({kJoy}, font);
    EXPECT_EQ(out.background, 0xFFFFFF);
    EXPECT_EQ(out.text, 0x800000);
}

TEST(CodeHighlightTest, OverlapsBlendOrTurnSilver) {
    const QHash<QString, qint32> colours = {{"Joy", 0x808080}, {"Fear", 0x707070}, {"Names", 0x0000FF}};
    CharColors out = CodingColors({kJoy, kFear}, input(kViewCodeColors, colours));
    // Joy is the first coding, yet Fear's colour becomes the background, because the order comes
    // from comparing the decimal texts. FixContrast changes both variables in place, so they then
    // hold the expected pair.
    qint32 a = 0x707070, b = 0x808080;  // sorted as texts: "7368816" before "8421504"
    ASSERT_TRUE(FixContrast(a, b));
    EXPECT_EQ(out.background, a);
    EXPECT_EQ(out.text, b);
    EXPECT_GT(out.text, out.background);

    // A third, different colour ends the blending: the run turns silver with black text.
    out = CodingColors({kJoy, kFear, kNames}, input(kViewCodeColors, colours));
    EXPECT_EQ(out.background, 0xC0C0C0);
    EXPECT_EQ(out.text, 0);
}

TEST(CodeHighlightTest, ContrastPasses) {
    // Far apart already: untouched.
    qint32 bg = 0xFFFFFF, text = 0;
    // The result tells whether anything was changed. D, the sum of the three channel differences,
    // is 765 for black and white.
    EXPECT_FALSE(FixContrast(bg, text));
    EXPECT_EQ(bg, 0xFFFFFF);
    // Equal colours: the text is brightened (x1.1 + 1) and the background darkened (x0.9),
    // four passes at most, halves to even.
    bg = 0x646464;  // 100 each
    text = 0x646464;
    EXPECT_TRUE(FixContrast(bg, text));
    // 100 -> 111 -> 123 -> 136 -> 151; 100 -> 90 -> 81 -> 73 (72.9) -> 66 (65.7)
    EXPECT_EQ(text, 0x979797);
    // The last values still give D = 3 * (151 - 66) = 255, less than the 270 that needs a pass
    // below. The limit of four passes ended the loop, not the distance.
    EXPECT_EQ(bg, 0x424242);
    // Stops as soon as the colours are far enough apart.
    bg = 0x000000;
    text = 0x5A5A5A;  // 90 each, D = 270
    EXPECT_TRUE(FixContrast(bg, text));
    EXPECT_EQ(text, 0x646464);  // 99 + 1 = 100: D = 300 after one pass
    EXPECT_EQ(bg, 0);
}

TEST(CodeHighlightTest, RedactionMasksInEveryMode) {
    for (int mode : {kViewNormal, kViewRedactPrint, kViewHighlight, kViewCodeColors}) {
        HighlightInput in = input(mode, {{"Joy", 0x00FF00}, {"Fear", 0x0000FF}});
        // The codes are framed by semicolons. The redacted one comes last in the run, so a lookup
        // that stopped at the first coding would miss it.
        in.redactCodes = QStringLiteral(";Names;");
        const CharColors out = CodingColors({kJoy, kFear, kNames}, in);
        // Also where the first coding would decide the colours on its own.
        EXPECT_TRUE(out.use) << mode;
        EXPECT_EQ(out.background, 0) << mode;
        EXPECT_EQ(out.text, 0) << mode;
    }
}

TEST(CodeHighlightTest, RedactionLeavesOtherRunsAlone) {
    HighlightInput in = input(kViewNormal);
    in.redactCodes = QStringLiteral(";Names;");
    // A redaction list alone must not colour a run: in normal mode use stays false unless a listed
    // code takes part.
    EXPECT_FALSE(CodingColors({kJoy, kFear}, in).use);
}

// EndCP belongs to the coding, so position 10 lies in both entries and the names come in entry
// order. Position 21 is just past the last one.
TEST(CodeHighlightTest, OpenBookmarksCoverBothEnds) {
    QVector<ThvBookmarkData> entries(2);
    entries[0].BookmarkName = kJoy;
    entries[0].StartCP = 5;
    entries[0].EndCP = 10;
    entries[1].BookmarkName = kFear;
    entries[1].StartCP = 10;
    entries[1].EndCP = 20;
    EXPECT_EQ(GetOpenBookmarks(entries, 5), QStringList{kJoy});
    EXPECT_EQ(GetOpenBookmarks(entries, 10), (QStringList{kJoy, kFear}));
    EXPECT_TRUE(GetOpenBookmarks(entries, 21).isEmpty());
}

}  // namespace code_highlight_test
