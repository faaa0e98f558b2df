#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace richtext {

// Writes the document range [from, to) as RTF. The whole document keeps its tables; a part of
// it is written as paragraphs. Bookmarks and links are written only when both their ends lie in
// the range, each bookmark as {\*\bkmkstart NAME} ... {\*\bkmkend NAME}.
QByteArray writeRtf(const QTextDocument* doc, int from, int to);

// RTF spelling of text: "\", "{" and "}" escaped, everything outside printable ASCII as \uN?
// (in running text a tab and a line break as \tab and \line). Nothing in the result breaks a
// line, so a bookmark name stays on one line.
QByteArray rtfEscape(const QString& text, bool runningText = false);

}  // namespace richtext
