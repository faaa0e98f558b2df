#pragma once

// Coded text marked in the text itself: the view mode decides how the characters inside visible
// codings are painted (normally, in the highlight colours, dimmed, hidden, masked, or in the
// colours of their codes, overlapping codings blended), and redaction masks the codings of
// chosen codes while a document is printed. The view asks for each run of bookmarked
// characters; the answer depends only on the codings that cover it.
//
// Colours are Windows colour values ($BBGGRR).

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "document/CodingMargin.h"

namespace MainUnit {

// The view modes of the "Coded text" menu; 7 is used only while printing with redaction.
enum CodeViewMode { kViewNormal = 0, kViewHighlight = 1, kViewDim = 2, kViewHide = 3, kViewMask = 4,
                    kViewCodeColors = 5, kViewRedactPrint = 7 };

// Settings of the highlight mode and of the code-colour mode, kept for the run.
struct HighlightSettings {
    qint32 background = 0x80FFFF;  // light yellow
    qint32 font = 0x000000;
    bool codeColorToBackground = true;
    bool bold = false;
};

// What a run of characters is painted with; use false leaves the run as it is.
struct CharColors {
    bool use = false;
    qint32 background = 0;
    qint32 text = 0;
    bool bold = false;
};

// Names of the margin entries that cover a position (StartCP <= position <= EndCP), in list order.
QStringList GetOpenBookmarks(const QVector<ThvBookmarkData>& entries, int position);

// Pushes two colours apart while the sum of their channel differences stays below 300: the one
// with the larger channel sum (the text on a tie) is brightened, the other darkened, at most
// four times. Returns whether any pass ran.
bool FixContrast(qint32& background, qint32& text);

struct HighlightInput {
    int mode = 0;
    HighlightSettings settings;
    // Visible coding names (the shown document's list) and the hidden codes.
    QSet<QString> visible;
    QSet<QString> hidden;
    // The code's colour; false when the code has none in the colour list.
    std::function<bool(const QString& code, qint32& color)> colorOf;
    // ";" code ";" code ... ";" while printing with redaction; empty otherwise.
    QString redactCodes;
};

// The colours of a character covered by the named codings.
CharColors CodingColors(const QStringList& covering, const HighlightInput& in);

}  // namespace MainUnit
