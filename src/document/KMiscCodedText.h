#pragma once

// Codings as character positions and text: where each coding of a document starts and ends, the
// text of one code's segments, and a document with chosen codes cut out. Positions are those of
// the document model: every paragraph counts its characters plus one, and each bookmark or link
// marker takes one position.

#include <QString>
#include <QStringList>
#include <QVector>

namespace richtext {
class RichText;
}

namespace KMisc {

// One located coding: the positions of its start and end markers.
struct PosSet {
    QString code;  // the name's text before the first ":"
    QString name;  // the full coding name
    int start = 0;
    int end = 0;
};

// One coded stretch of text: startCP is the first coded position (just after the start marker),
// endCP the position of the end marker, so the coded text is [startCP, endCP).
struct CodedSegment {
    QString code;
    int startCP = 0;
    int endCP = 0;
};

// Sorts names and fills list with the bookmarks whose names are in it and that have both
// markers, in document order. The list is emptied first.
void LocateBookmarks(const richtext::RichText& editor, QStringList& names, QVector<PosSet>& list);

// The text of the segments of one code, one line per segment (each line ends with CR LF).
// Segments of codes grouped under code (virtualGroups: "code<TAB>group" lines) count as its own;
// overlapping segments are read once. Paragraph ends inside a segment read as CR LF; markers
// and other objects are left out.
QString FastGetTextWithCode2(const richtext::RichText& editor, const QString& code,
                             const QVector<CodedSegment>& segments, const QStringList& virtualGroups);
// The same over every coding of the editor.
QString FastGetTextWithCode2(const richtext::RichText& editor, const QString& code,
                             const QStringList& virtualGroups);

// Deletes from the editor every coding, markers and text, whose name is in names and whose code
// is listed in codes (";A;B;" form), and returns what remains of the text, paragraphs joined by
// CR LF. The editor's content is changed.
QString FastGetTextWithoutCodes(richtext::RichText& editor, const QString& codes, const QStringList& names);

// True when the text holds none of the editor's marker characters (U+0001 to U+0003).
bool Nocode(const QString& text);

}  // namespace KMisc
