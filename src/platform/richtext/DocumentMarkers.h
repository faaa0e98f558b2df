#pragma once

// Locating the marker objects of a document and deciding which of them pair up. The model, the
// RTF reader and the RTF writer all use these, so they agree on what a document's bookmarks and
// links are.

#include <QString>
#include <QVector>

#include "platform/richtext/RichText.h"

class QTextDocument;

namespace richtext {

struct MarkerAt {
    int pos;
    MarkerKind kind;
    QString name;  // bookmark name or link target (empty for a link end)
};

// Every marker in [from, to), in text order.
QVector<MarkerAt> scanMarkers(const QTextDocument* doc, int from = 0, int to = -1);

// Keeps the markers of a document listed from now on, brought up to date with each change, so
// that asking for all of them costs a copy and not a walk through the document. For documents
// that are asked often (the shown one); the list goes with the document.
void keepMarkerIndex(QTextDocument* doc);
// Lists the markers afresh when next asked: after a load, whose reader looks at the markers
// before the load is reported as a change.
void forgetMarkerIndex(QTextDocument* doc);

struct MarkerPair {
    int start;  // index into the marker list
    int end;
};

// Bookmarks: a start counts from its first end of the same name after it; empty names, names
// already used and ends without an open start do not count. In start order.
QVector<MarkerPair> pairBookmarks(const QVector<MarkerAt>& markers);
// Links do not nest: a start pairs with the next link end; a start followed by another start,
// and an end without a start, do not count.
QVector<MarkerPair> pairHyperlinks(const QVector<MarkerAt>& markers);

}  // namespace richtext
