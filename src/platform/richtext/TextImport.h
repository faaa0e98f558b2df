#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTextDocument;

namespace richtext {

// Plain text into an empty document: UTF-8 or UTF-16 (either byte order) when it starts with that
// byte-order mark, UTF-8 when utf8 is asked, otherwise Windows-1252. CR LF, CR and LF each end a
// paragraph.
void importPlain(const QByteArray& bytes, bool utf8, QTextDocument* doc);

// HTML through Qt's import; links become our hyperlinks so that they survive saving as RTF.
// Tables nested deeper than kMaxTableNesting are flattened (see flattenDeepTables).
// Pictures become picture objects: those held in the page (data: addresses), and with a
// pictureFolder those named by a relative address inside that folder; nothing outside it, no
// absolute path and no address of another scheme is read. Returns the pictures left out, each as
// "address: why" (none said of picture files when there is no pictureFolder: none was asked for).
QStringList importHtml(const QByteArray& bytes, QTextDocument* doc, const QString& pictureFolder = QString());

// The HTML with every table nested deeper than maxDepth turned into plain blocks: its rows and
// cells become paragraphs of the enclosing cell, their text kept in reading order. Laying out
// nested tables costs about twice as much for each level, so a few hundred bytes of nesting
// would otherwise take minutes to show.
QString flattenDeepTables(const QString& html, int maxDepth);

}  // namespace richtext
