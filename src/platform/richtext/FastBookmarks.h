#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/richtext/RichText.h"

namespace richtext {

// The bookmark names of a stored RTF text, without building a document: the names a full load
// would list, in the same order. Escapes in names (\'xx in the text's code page, \uN) are decoded
// here, so no caller ever needs to fall back to loading the document.
void FastBookmarkList(const QByteArray& rtf, QStringList& list);
QStringList FastBookmarkList(const QByteArray& rtf);

// Which bookmarks a sequence of start and end markers (true = start, in text order) holds: a
// start counts from its first end after it; an empty name, a name already used, and ends without
// an open start are ignored. The document model applies the same rule.
QStringList pairBookmarkMarkers(const QVector<QPair<bool, QString>>& markers);

// Where a document's bookmarks, inline objects and paragraphs lie, in the positions of the
// document model: what a pass over many documents needs of each without building them.
struct DocLayout {
    QVector<BookmarkSpan> bookmarks;  // paired bookmarks, in the order of their start markers
    QVector<int> objects;             // positions of every inline object (markers, pictures), ascending
    QVector<int> markers;             // positions of the bookmark and hyperlink markers alone, ascending
    QVector<int> paragraphStarts;     // start position of each paragraph, from paragraph 0
    QString chars;                    // one character per position, as RichText::CharAt reads them

    // The text of [start, end) as the user sees it: no objects, paragraphs joined by CR LF.
    QString plainText(int start, int end) const;

    // The paragraph holding a position.
    int paragraphOf(int pos) const;
    bool isObject(int pos) const;
    // A position as the reader of the text counts it: the hidden markers before it take no
    // place, so codings that touch or coincide compare as they look. A marker's own position
    // is that of the character after it.
    int textPosition(int pos) const;
};

// The layout of a stored RTF text without building its document. False when the text holds
// something whose positions only the full reader can tell (tables, hidden text, links, pictures,
// markers that do not pair, text with paragraph or object characters of its own); the caller
// then loads the document and asks it (DocumentLayout).
bool FastDocumentLayout(const QByteArray& rtf, DocLayout& layout);
// The layout of a loaded document.
DocLayout DocumentLayout(const RichText& doc);

}  // namespace richtext
