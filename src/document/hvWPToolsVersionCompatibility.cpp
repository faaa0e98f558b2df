#include "document/hvWPToolsVersionCompatibility.h"

#include "platform/richtext/RichText.h"

namespace hvWPToolsVersionCompatibility {

int hvGetPositionOfParagraph(const richtext::RichText& editor, int paragraph) {
    return editor.PositionOfParagraph(paragraph);
}

int hvGetPositionOf(const richtext::RichText& editor, int paragraph, int offset) {
    return editor.PositionOf(paragraph, offset);
}

QVector<int> hvGetPositionOfAllParagraphs(const richtext::RichText& editor) {
    return editor.PositionOfAllParagraphs();
}

bool hvReadHyperLinkFromXY(const richtext::RichText& editor, double x, double y, QString& source, QString& text) {
    source.clear();
    text.clear();
    if (editor.ReadHyperlinkFromXY(x, y, source, text)) return true;
    source.clear();
    text.clear();
    return false;
}

void hvEnumHyperlinks(const richtext::RichText& editor, const HyperlinkCallback& callback) {
    if (!callback) return;
    // The displayed text leaves out markers of codings inside the link, so its length is the
    // one the user sees.
    for (const richtext::HyperlinkSpan& h : editor.Hyperlinks())
        callback(h.target, h.text, h.pos, int(h.text.size()));
}

}  // namespace hvWPToolsVersionCompatibility
