#pragma once

#include <QByteArray>

class QTextDocument;

namespace richtext {

// Plain text into an empty document: UTF-8 or UTF-16 (either byte order) when it starts with that
// byte-order mark, UTF-8 when utf8 is asked, otherwise Windows-1252. CR LF, CR and LF each end a
// paragraph.
void importPlain(const QByteArray& bytes, bool utf8, QTextDocument* doc);

// HTML through Qt's import; links become our hyperlinks so that they survive saving as RTF.
void importHtml(const QByteArray& bytes, QTextDocument* doc);

}  // namespace richtext
