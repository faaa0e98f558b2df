#pragma once

// HTML from outside (mail bodies) read with libxml2's forgiving HTML parser and written back as a
// small, well-formed subset that the rich-text layer turns into a document: text, paragraphs,
// headings, lists, tables, line breaks and rules, character formatting (bold, italic, underline,
// strike-out, sub- and superscript, font face, size and colour, alignment) and web or mail links.
//
// Nothing in the result can reach beyond the text: scripts, styles sheets, frames, forms and
// objects are dropped with their content; pictures are dropped (a mail's pictures are either
// parts of the message or remote files, and neither is fetched); a link keeps its target only
// when it is a web or mail address; inline styles keep only plain colour, font, weight and
// alignment declarations. Nesting deeper than a fixed limit keeps its text but not its tags, so
// a hostile page cannot make the reader recurse without end.

#include <QByteArray>
#include <QString>

namespace kv::mail {

struct HtmlCleanOptions {
    // The character set to read the bytes in; empty: the one the page declares, else ISO-8859-1.
    QByteArray encoding;
    // Elements nested deeper than this keep their text only.
    int maxDepth = 100;
};

// The cleaned page as one "<html><head><meta charset=utf-8></head><body>...</body></html>" text.
QString CleanHtml(const QByteArray& html, const HtmlCleanOptions& options = {});

}  // namespace kv::mail
