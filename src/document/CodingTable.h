#pragma once

// The coding table without its window: loading a retrieval's hits into rows (each hit located in
// its document and compared with the codings around it), the markup of a row's "Codes" cell,
// the codes a row may still take, counting and applying the changes the user made, and the row
// filter's tests on the codes of a row.
//
// A row has six cells:
//   0 the hit's text (it may carry "<B>" marks);
//   1 "Codes": one line per code, CR LF between lines, as HTML: an exact coding or a code added
//     in the table is  Tag <B>code</B>[<B> [!]</B>]</FONT>, a coding around, inside or across
//     the hit is  (within|(includes|(overlaps Tag<B> code</B></FONT>);
//   2 the hit's location key: record TAB variable TAB (paragraph | coding name) [TAB offset TAB
//     length], where the offset and length are those of a character-range hit;
//   3 the names of the exact codings, each followed by CR LF;
//   4 "X" for a repeated hit while loading, later the row filter's "0" or "1";
//   5 memo lines, one per exact coding with a memo part: code TAB flag TAB memo, the flag "1"
//     while the memo was changed in the table and not yet applied.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "document/CodingCommands.h"
#include "document/KMiscCodedText.h"

namespace richtext {
class RichText;
}

namespace DragDropFrm {

enum Column { kTextCol = 0, kCodesCol = 1, kKeyCol = 2, kExactCol = 3, kFlagCol = 4, kMemoCol = 5, kColumnCount = 6 };
// Hit kinds: whole paragraphs, character ranges, codings.
enum HitKind { KindParagraph = 1, KindRange = 2, KindCoding = 3 };

using Row = QStringList;
using Rows = QVector<Row>;

// "#rrggbb".
QString ColorToHtml(const QColor& color);
// <FONT COLOR="#rrggbb">
QString ColorTag(const QColor& color);
// Gives the font tag of a code.
using TagOf = std::function<QString(const QString& code)>;

QString NoMark(const QString& text);
// CR and LF taken off both ends, at least one character kept.
QString RemoveReturn(const QString& text);
// The cell without HTML tags and " [!]" marks: code names and relation lines.
QString PlainOf(const QString& cell);
// The cell as stored without " [!]" marks.
QString RawOf(const QString& cell);
// A code is free for a row when no line names it, neither as a coding nor in a relation.
bool IsFree(const QString& cell, const QString& code);

// The line of a code added to a row (no memo mark), and the cell with it appended.
QString CodeLine(const QString& tag, const QString& code, bool memoMark = false);
QString AppendCode(const QString& cell, const QString& tag, const QString& code);
// A relation line: word is "(within", "(includes" or "(overlaps".
QString RelationLine(const QString& word, const QString& tag, const QString& code);

// Where a coding lies against a hit.
enum Relation { RelNone, RelExact, RelWithin, RelIncludes, RelOverlaps };
// S and E are the coding's widened start and end, the hit spans hitStart..hitEnd (inclusive).
Relation Classify(int s, int e, int hitStart, int hitEnd);

// The codes cell, exact names and memo lines of one hit among located codings.
struct HitCodes {
    QString codes;  // lines ended by CR LF
    QString exact;  // names ended by CR LF
    QString memos;  // lines ended by CR LF
};
void ClassifyHit(const QVector<KMisc::PosSet>& locations, int hitStart, int hitEnd, const TagOf& tagOf,
                 HitCodes& out);

// The n-th TAB field of a key (1-based; empty past the last).
QString KeyField(const QString& key, int n);
// A key whose layout carries an extra second field loses it (layout 2); other layouts keep it.
QString ShortenKey(const QString& key, int keyLayout);

// Widens each location over marker characters next to it.
void WidenLocations(const richtext::RichText& editor, QVector<KMisc::PosSet>& locations);
// Selects the hit of a key in an editor showing its document, then widens the selection over
// adjacent markers. hitText is the row's text (its "<B>" marks are ignored). False when the key
// does not point into the document.
bool SelectSegment(richtext::RichText& editor, int kind, const QString& key, const QString& hitText);

// What loading needs from the project.
class HitDocuments {
public:
    virtual ~HitDocuments();
    // Loads the document of a record's variable into the editor; throws when the record or the
    // variable does not exist.
    virtual void load(quint32 record, const QString& variable, richtext::RichText& editor) = 0;
    // The stored bytes of a record's variable, as load would read them; throws as load does.
    // False when the project cannot hand them out, and load is asked instead. Loading reads only
    // positions from the bytes, without building the document where they allow it.
    virtual bool stored(quint32 record, const QString& variable, QByteArray& bytes) {
        (void)record;
        (void)variable;
        (void)bytes;
        return false;
    }
    // Whether the current coder may see a coding.
    virtual bool mayView(const QString& name) {
        (void)name;
        return true;
    }
};

struct SourceHit {
    QString text;
    QString key;
};
struct LoadResult {
    Rows rows;
    bool repeats = false;
    QString error;  // the failure that ended the load early
};
// Fills rows from hits (keys shortened in place for layout 2), opening a document only when the
// key's case or variable changes, and removes repeated hits of one document. progress gets
// percentages.
LoadResult LoadData(QVector<SourceHit>& hits, int kind, int keyLayout, HitDocuments& documents, const TagOf& tagOf,
                    const std::function<void(int)>& progress = {});
// "Coding Table - N rows", and with a filter "Coding Table - V out of N rows (Filtered)".
QString TableCaption(int rows, int visibleRows, bool filtered);

// Pending changes.
struct Changes {
    int added = 0, removed = 0, memos = 0;
    int total() const { return added + removed + memos; }
};
Changes CountRow(const Row& row);
Changes CountChanges(const Rows& rows);
// "Apply N new codes; remove N codes; modify N memos?"
QString ApplyQuestion(const Changes& changes);
QString LoseQuestion(int count);

// Memo lines of a row.
// The memo of a code as the memo dialog shows it (line breaks and TABs back); empty when none.
QString MemoOfCode(const QString& memoLines, const QString& code);
// Whether the first memo line of a code has a memo.
bool AnyComment(const QString& memoLines, const QString& code);
// The memo lines with the code's memo set to a memo dialog's result (flag "1"); the line is
// replaced (the last of the code) or appended.
QString SetMemo(const QString& memoLines, const QString& code, const QString& memo);

// A ticked code of the tree as the rebuilt cell lists it; a disabled one stands in a relation.
struct TickedCode {
    QString name;
    bool enabled = true;
};
QString RebuildCell(const QVector<TickedCode>& ticked, const QString& memoLines, const TagOf& tagOf);
// The lines offered by "Remove" and "Memo": plain lines without "(".
QStringList OwnCodeLines(const QString& cell);

// The row filter's tests on the codes: the number of lines against n (test 0 "is less than",
// 1 "is equal to", 2 "is more than"), and whether one of the selected codes is listed as a
// coding (isNot inverts).
bool MeetCodingConditions(const QString& cell, int test, int n);
bool CodeFound(const QString& cell, const QStringList& selectedCodes, bool isNot);

// Applies a row's changes to the document the editor shows: new codings, removed codings and
// changed memos. The row's exact names and memo lines are updated. locate brings the row's
// document into the editor (and selects the hit when select is set); false when it could not.
struct ApplyHost {
    MainUnit::CodingTarget target;
    std::function<bool(const Row& row, bool select)> locate;
    QString coder;
    std::function<QString()> day;        // the day number of a new coding
    std::function<QString()> randomKey;  // a new coding's key
};
// Returns whether the row's document changed.
bool ApplyRow(Row& row, ApplyHost& host);

}  // namespace DragDropFrm
