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

}  // namespace richtext

// Moved as bytes when the kept list makes room for a new marker.
Q_DECLARE_TYPEINFO(richtext::MarkerAt, Q_RELOCATABLE_TYPE);

namespace richtext {

// Every marker in [from, to), in text order.
QVector<MarkerAt> scanMarkers(const QTextDocument* doc, int from = 0, int to = -1);

// Keeps the markers of a document listed from now on, brought up to date with each change, so
// that asking for all of them costs a copy and not a walk through the document. For documents
// that are asked often (the shown one); the list goes with the document.
void keepMarkerIndex(QTextDocument* doc);
// Lists the markers afresh when next asked: after a load, whose reader looks at the markers
// before the load is reported as a change.
void forgetMarkerIndex(QTextDocument* doc);

// One insertion of an edit block: where it went, in the text as it stood then, and how long.
struct Insertion {
    int pos;
    int length;
};

// An edit block reports one change, from its first to its last edit: a coding's two markers
// around a long stretch of text (or of other codings' markers) are reported as that whole stretch
// replaced, and each listener would read it all again. A block that only inserts says what it
// inserts before it ends, for as long as this object lives, and the listeners take its report as
// those insertions.
class ExactInsertions {
public:
    ExactInsertions(QTextDocument* doc, QVector<Insertion> made);
    ~ExactInsertions();
    ExactInsertions(const ExactInsertions&) = delete;
    ExactInsertions& operator=(const ExactInsertions&) = delete;

private:
    QTextDocument* doc_;
};

// The insertions of the change being reported, placed in the text after it and in text order;
// empty when the report is not that of the insertions announced (the listener then takes it as
// it stands).
QVector<Insertion> exactInsertions(const QTextDocument* doc, int pos, int removed, int added);

// Whether a bookmark marker of that name is in the document: from the kept list when there is
// one (a look-up, so that inserting many codings does not compare each name with all before it).
bool bookmarkNameUsed(const QTextDocument* doc, const QString& name);

// Characters and text pieces the marker and picture scans have looked at, counted from the start
// of the program. A change of a few characters must cost what it touches, not the paragraph or
// document it lies in: tests compare the count between inputs of two sizes.
qint64 markerScanWork();
void addMarkerScanWork(qint64 amount);

// The markers of a change this short are found character by character (each a look-up in the
// document) instead of by walking the pieces of the paragraphs it lies in.
inline constexpr int kNarrowScan = 64;
// Whether [from, to) is read character by character: when it is short, or small beside the
// paragraphs it lies in (a coding in a paragraph of thousands must not walk them all).
bool scanByCharacters(const QTextDocument* doc, int from, int to);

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
