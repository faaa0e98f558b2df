/*
 * Reads the codings of a rich text document as position spans, to list them, collect their text or
 * cut them out. A bookmark's name supplies its code, and both text functions merge overlapping
 * spans before touching the text. Collecting leaves the document alone, while
 * FastGetTextWithoutCodes deletes from the editor it is given.
 */
#include "document/KMiscCodedText.h"

#include <QSet>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"

namespace KMisc {

namespace {

// The end is exclusive when text is read, but names the end marker itself when codings are cut
// out.
struct Span {
    int start;
    int end;
};

// Overlapping spans become one, keeping the later end. Sorted by start first, so that a span
// listed after one it overlaps from the left is not cut short.
void deleteOverlaps(QVector<Span>& spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    QVector<Span> merged;
    for (const Span& s : spans) {
        // Touching spans merge too: 3 to 7 and 7 to 9 become 3 to 9, read as one line.
        if (!merged.isEmpty() && s.start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, s.end);
        else
            merged.append(s);
    }
    spans = merged;
}

}  // namespace

void LocateBookmarks(const richtext::RichText& editor, QStringList& names, QVector<PosSet>& list) {
    names.sort(Qt::CaseInsensitive);
    list.clear();
    // Names match exactly here, although the sort ignores case.
    const QSet<QString> wanted(names.cbegin(), names.cend());
    for (const richtext::BookmarkSpan& b : editor.Bookmarks()) {
        if (!wanted.contains(b.name)) continue;
        list.append({MainUnit::CodeOfName(b.name), b.name, b.startMarker, b.endMarker});
    }
}

QString FastGetTextWithCode2(const richtext::RichText& editor, const QString& code,
                             const QVector<CodedSegment>& segments, const QStringList& virtualGroups) {
    QVector<Span> spans;
    for (const CodedSegment& s : segments)
        if (s.code == code || VirtualName(s.code, virtualGroups) == code) spans.append({s.startCP, s.endCP});
    if (spans.isEmpty()) return {};
    deleteOverlaps(spans);
    QString result;
    for (const Span& s : spans) {
        for (QChar c : editor.TextRange(s.start, s.end - s.start)) {
            if (c == u'\r')
                result += QStringLiteral("\r\n");
            else if (c.unicode() > 3)
                result += c;
        }
        result += QStringLiteral("\r\n");
    }
    return result;
}

QString FastGetTextWithCode2(const richtext::RichText& editor, const QString& code,
                             const QStringList& virtualGroups) {
    QVector<CodedSegment> segments;
    // Starts behind the start marker, unlike the cut, which must take the marker along.
    for (const richtext::BookmarkSpan& b : editor.Bookmarks())
        segments.append({MainUnit::CodeOfName(b.name), b.textStart(), b.endMarker});
    return FastGetTextWithCode2(editor, code, segments, virtualGroups);
}

QString FastGetTextWithoutCodes(richtext::RichText& editor, const QString& codes, const QStringList& names) {
    const QSet<QString> wanted(names.cbegin(), names.cend());
    QVector<Span> spans;
    for (const richtext::BookmarkSpan& b : editor.Bookmarks()) {
        if (!wanted.contains(b.name)) continue;
        // The semicolons on both sides keep code A from matching ";AB;"; the list therefore needs
        // them at its ends too.
        if (!codes.contains(u';' + MainUnit::CodeOfName(b.name) + u';')) continue;
        spans.append({b.startMarker, b.endMarker});
    }
    // Without merging, a cut could reach into positions that another cut has already removed.
    deleteOverlaps(spans);
    // From the last span back, so that the positions of the spans before stay valid.
    QTextCursor cursor(editor.document());
    for (auto it = spans.crbegin(); it != spans.crend(); ++it) {
        cursor.setPosition(it->start);
        // The extra position takes the end marker: start 4 and end 9 remove positions 4 to 9.
        cursor.setPosition(it->end + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return editor.Text();
}

bool Nocode(const QString& text) {
    // An empty text passes.
    for (QChar c : text)
        if (c.unicode() >= 1 && c.unicode() <= 3) return false;
    return true;
}

}  // namespace KMisc
