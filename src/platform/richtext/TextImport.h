#pragma once

#include <QByteArray>

class QTextDocument;

namespace richtext {

// Plain text into an empty document: UTF-8 when it starts with a byte-order mark (or when utf8 is
// asked), otherwise Windows-1252. CR LF, CR and LF each end a paragraph.
void importPlain(const QByteArray& bytes, bool utf8, QTextDocument* doc);

// HTML through Qt's import; links become our hyperlinks so that they survive saving as RTF.
void importHtml(const QByteArray& bytes, QTextDocument* doc);

}  // namespace richtext
