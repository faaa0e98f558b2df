/*
 * Turns the codings that cover a position into one set of colours. GetOpenBookmarks supplies their
 * names in list order, and CodingColors walks them, skipping those not shown or hidden by code.
 * Highlighting, dimming, hiding and masking stop at the first coding that counts, whereas the
 * code-colour mode gathers the colours of the whole list and blends them afterwards. A redacted
 * code overrides whatever the mode has chosen.
 */
#include "document/CodeHighlight.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "document/CodingNames.h"

namespace MainUnit {

namespace {

int channel(qint32 color, int index) {
    // Index 0 is red, 1 green and 2 blue, as the value is laid out $BBGGRR: 0x80FFFF has red 255
    // and blue 128.
    return (color >> (8 * index)) & 0xFF;
}

int channelSum(qint32 color) {
    return channel(color, 0) + channel(color, 1) + channel(color, 2);
}

int distance(qint32 a, qint32 b) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d += std::abs(channel(a, i) - channel(b, i));
    return d;
}

qint32 scaled(qint32 color, double factor, int add) {
    qint32 out = 0;
    for (int i = 0; i < 3; ++i) {
        // The added 1 lets a channel at 0 rise, which multiplying alone cannot do. Brightening 100
        // gives 110 + 1 = 111; the cap keeps a channel from spilling into the next one.
        const int c = std::min(255, int(std::nearbyint(channel(color, i) * factor)) + add);
        out |= qint32(c) << (8 * i);
    }
    return out;
}

}  // namespace

QStringList GetOpenBookmarks(const QVector<ThvBookmarkData>& entries, int position) {
    QStringList names;
    for (const ThvBookmarkData& e : entries)
        if (e.StartCP <= position && position <= e.EndCP) names << e.BookmarkName;
    return names;
}

bool FixContrast(qint32& background, qint32& text) {
    if (distance(background, text) >= 300) return false;
    // On equal sums the text is the one brightened.
    const bool backgroundBrighter = channelSum(background) > channelSum(text);
    qint32 bright = backgroundBrighter ? background : text;
    qint32 dark = backgroundBrighter ? text : background;
    int passes = 0;
    // The roles stay as chosen above. Greys of 200 and 150 are 150 apart; one pass gives 221 and
    // 135, which is 258 apart, and a second gives 244 and 122, which is 366 and ends the loop.
    while (passes < 4 && distance(bright, dark) < 300) {
        bright = scaled(bright, 1.1, 1);
        dark = scaled(dark, 0.9, 0);
        ++passes;
    }
    background = backgroundBrighter ? bright : dark;
    text = backgroundBrighter ? dark : bright;
    return true;
}

CharColors CodingColors(const QStringList& covering, const HighlightInput& in) {
    CharColors out;
    QStringList collected;
    bool redacted = false;
    auto redacts = [&in](const QString& code) {
        // The semicolons on both sides make this a whole-code match: "ab" is not found in ";abc;".
        return !in.redactCodes.isEmpty() && in.redactCodes.contains(u';' + code + u';');
    };
    for (const QString& name : covering) {
        const QString code = CodeOfName(name);
        // The visible set holds full coding names, the hidden set codes, so hiding one code drops
        // its codings together.
        if (!in.visible.contains(name) || in.hidden.contains(code)) continue;
        if (in.mode >= kViewHighlight && in.mode <= kViewCodeColors) out.use = true;
        switch (in.mode) {
        case kViewHighlight:
            out.background = in.settings.background;
            out.text = in.settings.font;
            break;
        case kViewDim:
            out.background = 0xFFFFFF;
            out.text = 0xC0C0C0;
            break;
        case kViewHide:
            out.background = 0xFFFFFF;
            out.text = 0xFFFFFF;
            break;
        case kViewMask:
            out.background = 0;
            out.text = 0;
            break;
        case kViewCodeColors: {
            qint32 color = 0;
            if (in.colorOf && in.colorOf(code, color)) {
                if (in.settings.codeColorToBackground) {
                    out.background = color;
                    // A channel sum runs to 765. Light yellow 0x80FFFF has 638 and takes black
                    // text; 0x800000 has 128 and takes white.
                    out.text = channelSum(color) >= 350 ? 0x000000 : 0xFFFFFF;
                    // Duplicates are kept, so two codings of the same code count as two colours in
                    // the blend.
                    collected << QString::number(out.background);
                } else {
                    out.background = 0xFFFFFF;
                    out.text = color;
                    collected << QString::number(out.text);
                }
            }
            if (in.settings.bold) out.bold = true;
            break;
        }
        default:
            break;
        }
        if (redacts(code)) {
            redacted = true;
            break;
        }
        if (in.mode >= kViewHighlight && in.mode <= kViewMask) {
            // The first coding decides the colours, but a redacted coding further on must still
            // mask the run: a printout would otherwise show what was to be hidden.
            for (const QString& other : covering)
                if (in.visible.contains(other) && !in.hidden.contains(CodeOfName(other)) && redacts(CodeOfName(other)))
                    redacted = true;
            break;
        }
    }
    if (redacted) {
        out.use = true;
        out.background = 0;
        out.text = 0;
        return out;
    }
    // A redacted run stays masked whatever the blend of the other codings would give.
    if (in.mode == kViewCodeColors) {
        if (collected.size() == 2) {
            // Sorted as text, so the result does not depend on the order of the codings.
            // "16711680" comes before "255", which makes blue the background and red the text.
            collected.sort();
            qint32 background = collected[0].toInt(), text = collected[1].toInt();
            FixContrast(background, text);
            out.background = background;
            out.text = text;
        } else if (collected.size() >= 3) {
            // From three colours on no pair is picked: the run becomes light grey with black text.
            out.background = 0xC0C0C0;
            out.text = 0;
        }
    }
    return out;
}

}  // namespace MainUnit
