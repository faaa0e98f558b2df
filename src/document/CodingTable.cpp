/*
 * Builds the rows of the coding table from search hits, edits the codes and memos in their cells
 * as text, and writes changed rows back into the documents. LoadData selects each hit in its
 * document, compares the selection with the codings there and fills the cells. Edits change only
 * the codes and memo cells, while the exact cell keeps the full names of the codings in the
 * document. CountRow finds the pending changes by comparing these cells, and ApplyRow carries them
 * out and brings the exact and memo cells up to date.
 */
#include "document/CodingTable.h"

#include <QHash>
#include <QSet>
#include <QSizeF>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

namespace DragDropFrm {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kMark = QStringLiteral(" [!]");

// Characters 2 and 3 are the bookmark markers, which take up positions in the text like other
// characters.
bool isMarker(QChar c) {
    return c.unicode() == 2 || c.unicode() == 3;
}

// The lines of a cell or list, CR LF or LF between them, without empty lines.
QStringList linesOf(const QString& text) {
    QString t = text;
    t.remove(u'\r');
    return t.split(u'\n', Qt::SkipEmptyParts);
}

// The last line is closed too; linesOf skips the empty piece this leaves, so the two can be used
// in turn without gaining lines.
QString joinLines(const QStringList& lines) {
    QString out;
    for (const QString& l : lines) out += l + kCRLF;
    return out;
}

QString stripTrailingReturns(QString text) {
    while (!text.isEmpty() && (text.back() == u'\r' || text.back() == u'\n')) text.chop(1);
    return text;
}

}  // namespace

QString ColorToHtml(const QColor& color) {
    const QColor c = color.toRgb();
    return QString::asprintf("#%.2x%.2x%.2x", c.red(), c.green(), c.blue());
}

QString ColorTag(const QColor& color) {
    return QStringLiteral("<FONT COLOR=\"") + ColorToHtml(color) + QStringLiteral("\">");
}

QString NoMark(const QString& text) {
    QString out = text;
    out.remove(kMark);
    return out;
}

// The loops stop at one character, so a text of nothing but returns keeps one of them.
QString RemoveReturn(const QString& text) {
    qsizetype from = 0, to = text.size();
    auto isReturn = [](QChar c) { return c == u'\r' || c == u'\n'; };
    while (to - from > 1 && isReturn(text[from])) ++from;
    while (to - from > 1 && isReturn(text[to - 1])) --to;
    return text.mid(from, to - from);
}

// A ">" outside a tag is kept as text, while a "<" without its ">" drops the rest of the cell. The
// memo mark goes last, when the tags are off and the mark stands directly after its code.
QString PlainOf(const QString& cell) {
    QString out;
    out.reserve(cell.size());
    bool inTag = false;
    for (QChar c : cell) {
        if (c == u'<')
            inTag = true;
        else if (c == u'>' && inTag)
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return NoMark(out);
}

QString RawOf(const QString& cell) {
    return NoMark(cell);
}

// An own code stands directly between ">" and "<". Relation lines have a blank before the code, so
// they are recognised by their plain text, such as "(within Joy)".
bool IsFree(const QString& cell, const QString& code) {
    if (RawOf(cell).contains(u'>' + code + u'<')) return false;
    const QString plain = PlainOf(cell);
    return !plain.contains(QStringLiteral("(within ") + code + u')') &&
           !plain.contains(QStringLiteral("(includes ") + code + u')') &&
           !plain.contains(QStringLiteral("(overlaps ") + code);
}

// The tag opens the FONT element that is closed here. With the mark removed by RawOf the code is
// framed by ">" and "<" again, which IsFree and CodeFound depend on.
QString CodeLine(const QString& tag, const QString& code, bool memoMark) {
    return tag + QStringLiteral("<B>") + code + (memoMark ? kMark : QString()) + QStringLiteral("</B></FONT>");
}

// For an empty cell the line break in front is taken off again by RemoveReturn.
QString AppendCode(const QString& cell, const QString& tag, const QString& code) {
    return RemoveReturn(cell + kCRLF + CodeLine(tag, code));
}

// The word brings the opening parenthesis, as in "(within", and this adds the closing one.
QString RelationLine(const QString& word, const QString& tag, const QString& code) {
    return word + tag + QStringLiteral("<B> ") + code + QStringLiteral("</B></FONT>)");
}

// Both ranges include their end positions, and the relation tells how the hit lies to the coding
// s..e. For a hit 40..60, a coding 10..100 gives within, 45..50 includes and 30..50 overlaps. The
// first test that fits decides, so their order matters.
Relation Classify(int s, int e, int hitStart, int hitEnd) {
    // Ends may differ by up to 3 positions, or 4 when the coding spans more than 20, and still
    // count as exact. This absorbs the markers and the step that widening adds.
    const int t = e - s > 20 ? 5 : 4;
    if (e < hitStart || s > hitEnd) return RelNone;
    if (std::abs(s - hitStart) < t && std::abs(e - hitEnd) < t) return RelExact;
    if (s < hitStart - 2 && hitEnd + 2 < e) return RelWithin;
    if ((hitStart + 2 < s && e <= hitEnd) || (s >= hitStart && e < hitEnd - 2)) return RelIncludes;
    if ((s < hitStart + 2 && e >= hitStart + 2 && e <= hitEnd) || (hitEnd + 2 < e && s >= hitStart && s < hitEnd - 2))
        return RelOverlaps;
    return RelNone;
}

namespace {

// Classifies the locations from first on; with byStart (locations in order of their starts) the
// walk ends at the first location that starts past the hit, as none after it can touch the hit.
void classifyFrom(const QVector<KMisc::PosSet>& locations, qsizetype first, bool byStart, int hitStart, int hitEnd,
                  const TagOf& tagOf, HitCodes& out) {
    for (qsizetype i = first; i < locations.size(); ++i) {
        const KMisc::PosSet& p = locations[i];
        // Holds only while starts ascend; on unsorted locations it would skip codings further on
        // that touch the hit.
        if (byStart && p.start > hitEnd) break;
        const Relation rel = Classify(p.start, p.end, hitStart, hitEnd);
        if (rel == RelNone) continue;
        QString tag;
        try {
            tag = tagOf ? tagOf(p.code) : QString();
        } catch (const std::exception&) {
            // A colour that cannot be had leaves the code in the default colour.
        }
        // Pieces are appended one by one: a load builds these lines for every hit, and joining
        // them first would allocate at each step.
        QString& codes = out.codes;
        if (rel == RelExact) {
            out.exact += p.name;
            out.exact += kCRLF;
            const qsizetype bar = p.name.indexOf(MainUnit::kMemoSeparator);
            // A name that ends in "¦" has an empty memo and gets no mark, though its line still
            // goes to the memo cell below.
            const bool memo = bar >= 0 && bar + 1 < p.name.size();
            if (bar >= 0) {
                out.memos += p.code;
                // The middle field is the change flag: 0 as loaded, 1 once SetMemo has edited the
                // memo. CountRow and ApplyRow look for the 1.
                out.memos += QLatin1String("\t0\t");
                out.memos += QStringView(p.name).mid(bar + 1);
                out.memos += kCRLF;
            }
            codes += tag;
            codes += QLatin1String("<B>");
            codes += p.code;
            // The mark gets its own B element, so that the code stays framed by ">" and "<" even
            // while the mark is there.
            codes += memo ? QLatin1String("</B><B> [!]</B></FONT>") : QLatin1String("</B></FONT>");
            codes += kCRLF;
        } else {
            // As RelationLine writes it.
            codes += rel == RelWithin ? QLatin1String("(within") : rel == RelIncludes ? QLatin1String("(includes") : QLatin1String("(overlaps");
            codes += tag;
            codes += QLatin1String("<B> ");
            codes += p.code;
            codes += QLatin1String("</B></FONT>)");
            codes += kCRLF;
        }
    }
}

// The fields of a key as views, without copying the key.
QStringView keyFieldView(QStringView key, int n) {
    // Fields count from 1. In "12<TAB>TEXT<TAB>3" field 3 is "3" and field 4 is an empty view,
    // because no third TAB is found. The view points into the key and must not outlive it.
    qsizetype from = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype tab = key.indexOf(u'\t', from);
        if (tab < 0) return {};
        from = tab + 1;
    }
    const qsizetype tab = key.indexOf(u'\t', from);
    return key.mid(from, tab < 0 ? key.size() - from : tab - from);
}

}  // namespace

// Accepts locations in any order, as it goes through them all. It appends to out without clearing
// it first.
void ClassifyHit(const QVector<KMisc::PosSet>& locations, int hitStart, int hitEnd, const TagOf& tagOf,
                 HitCodes& out) {
    classifyFrom(locations, 0, false, hitStart, hitEnd, tagOf, out);
}

QString KeyField(const QString& key, int n) {
    // keyFieldView would return the first field for a number below 1.
    if (n < 1) return {};
    return keyFieldView(key, n).toString();
}

// Layout 2 carries an extra second field, which is cut out with its TAB: "12<TAB>A<TAB>TEXT<TAB>3"
// becomes "12<TAB>TEXT<TAB>3". Keys with fewer than two TABs stay as they are.
QString ShortenKey(const QString& key, int keyLayout) {
    if (keyLayout != 2) return key;
    const qsizetype first = key.indexOf(u'\t');
    const qsizetype second = first < 0 ? -1 : key.indexOf(u'\t', first + 1);
    if (second < 0) return key;
    QString out = key;
    out.remove(first, second - first);
    return out;
}

namespace {

// Shared by the editor and the loader's document read from its stored bytes, so that both widen
// and select alike.
template <class Doc>
void widenLocations(const Doc& doc, QVector<KMisc::PosSet>& locations) {
    // Steps over whole runs of markers, so codings nested around the same text get the same range.
    // With markers at 1, 2, 4 and 5 around a character at 3, the inner coding 2..4 and the outer
    // one 1..5 both become 0..6.
    const int count = doc.CharCount();
    for (KMisc::PosSet& p : locations) {
        while (p.start > 0 && isMarker(doc.CharAt(p.start))) --p.start;
        while (p.end < count && isMarker(doc.CharAt(p.end))) ++p.end;
    }
}

}  // namespace

void WidenLocations(const richtext::RichText& editor, QVector<KMisc::PosSet>& locations) {
    widenLocations(editor, locations);
}

namespace {

// starts: the paragraph starts of the editor's document, taken when null.
template <class Editor>
bool selectSegment(Editor& editor, int kind, const QString& key, const QString& hitText,
                   const QVector<int>* paragraphStarts) {
    // Selects by kind: a coding by its name, a paragraph by its number, and other hits by
    // paragraph, offset and length followed by a search for the hit's text. In the end the markers
    // next to the selection are taken in. False means that the coding or the paragraph number was
    // not found.
    bool ok = true;
    if (kind == KindCoding) {
        const QStringList f = key.split(u'\t');
        // The name is everything from the third field on, joined again in case it holds TABs
        // itself.
        ok = editor.BookmarkSelect(f.mid(2).join(u'\t'), true);
    } else {
        QVector<int> own;
        if (!paragraphStarts) own = editor.PositionOfAllParagraphs();
        const QVector<int>& starts = paragraphStarts ? *paragraphStarts : own;
        const int par = KeyField(key, 3).toInt();
        // Paragraph numbers in keys start at 1. A number outside the document leaves the selection
        // untouched.
        if (par < 1 || par > starts.size()) return false;
        const int parStart = starts[par - 1];
        // Ends before the break that closes the paragraph: with starts 0 and 10 the first
        // paragraph is selected from 0 with length 9.
        const int parEnd = par < starts.size() ? starts[par] - 1 : editor.CharCount() - 1;
        if (kind == KindParagraph) {
            editor.SetSelection(parStart, std::max(0, parEnd - parStart));
        } else {
            const QString hit = KMisc::NoHighlight(hitText).toUpper();
            const int last = editor.CharCount() - 1;
            const int length = std::max(0, KeyField(key, 5).toInt());
            // The stored offset may no longer fit the text, so it is clamped to the document and
            // only serves as the place where the search starts.
            int pos = std::clamp(parStart + KeyField(key, 4).toInt(), 0, std::max(0, last));
            if (!hit.isEmpty()) {
                // Moves on at most 100 characters to the first one that equals the hit's first,
                // regardless of case.
                for (int step = 0; step < 100 && pos < last && editor.CharAt(pos).toUpper() != hit[0]; ++step) ++pos;
            }
            // Stands as the result when the hit has no text to compare with.
            editor.SetSelection(pos, std::min(length, std::max(0, last - pos)));
            if (!hit.isEmpty()) {
                try {
                    // At most ten characters are compared, after CleanText has treated the
                    // selected text. Up to 51 starting positions are tried; if none fits, the last
                    // one tried stays selected.
                    const int k = std::min(length, 10);
                    const QString want = hit.left(k);
                    for (int tries = 0; tries < 51 && pos < last; ++tries) {
                        editor.SetSelection(pos, std::min(length, last - pos));
                        int words = 0;
                        const QString got = KMisc::CleanText(editor.SelText(), words, u' ', true).trimmed().toUpper();
                        if (got.left(k) == want) break;
                        ++pos;
                    }
                } catch (const std::exception&) {
                    // An alignment that fails keeps the selection last tried.
                }
            }
        }
    }
    int start = editor.SelStart(), len = editor.SelLength();
    const int count = editor.CharCount();
    // Here the selection ends on the outermost marker, whereas widenLocations steps one position
    // past it. Classify's tolerance covers that difference.
    while (start > 0 && isMarker(editor.CharAt(start - 1))) {
        --start;
        ++len;
    }
    while (start + len < count && isMarker(editor.CharAt(start + len))) ++len;
    editor.SetSelection(start, len);
    return ok;
}

}  // namespace

bool SelectSegment(richtext::RichText& editor, int kind, const QString& key, const QString& hitText) {
    return selectSegment(editor, kind, key, hitText, nullptr);
}

HitDocuments::~HitDocuments() = default;

namespace {

// A document as loading reads it: its characters, paragraphs and codings, and a selection that
// moves as the editor's does. Taken from the stored bytes without building a rich-text document
// where they allow it: building one per document was nearly all the time a load took.
class HitDocument {
public:
    richtext::DocLayout layout;

    // Loads the document of a record's variable. Throws as HitDocuments::load does.
    void load(HitDocuments& documents, quint32 record, const QString& variable, richtext::RichText& editor) {
        // The object serves one document after another, so the selection and the name index of the
        // former one must go before the new layout is read.
        anchor_ = caret_ = 0;
        firstSpan_.clear();
        QByteArray bytes;
        if (documents.stored(record, variable, bytes)) {
            if (!bytes.isEmpty() && richtext::FastDocumentLayout(bytes, layout)) return;
            // What the scan cannot vouch for (tables, hidden text, links, pictures, other formats)
            // is read by the editor, whose positions are the ones the codings were made in.
            if (bytes.isEmpty() || !editor.LoadFromBytes(bytes)) editor.Clear();
        } else {
            documents.load(record, variable, editor);
        }
        // Both ways through the editor meet here; whatever it holds now, even an empty document,
        // becomes the layout.
        layout = richtext::DocumentLayout(editor);
    }

    int CharCount() const { return int(layout.chars.size()); }
    // A position outside the text gives a null character, so scans for markers or surrogates can
    // look past either end.
    QChar CharAt(int pos) const { return pos < 0 || pos >= layout.chars.size() ? QChar() : layout.chars[pos]; }
    int SelStart() const { return std::min(anchor_, caret_); }
    int SelLength() const { return std::abs(caret_ - anchor_); }
    QVector<int> PositionOfAllParagraphs() const { return layout.paragraphStarts; }

    // The end is clamped to the last position, which is itself never selected: in 20 characters,
    // start 15 with length 10 selects 15 to 18. Neither end may split a surrogate pair, so the
    // start moves back and the end moves on.
    void SetSelection(int start, int length) {
        anchor_ = snapToCharacter(start);
        int end = clampPos(anchor_ + std::max(0, length));
        if (end > anchor_ && CharAt(end).isLowSurrogate() && CharAt(end - 1).isHighSurrogate()) ++end;
        caret_ = end;
    }

    QString SelText() const {
        const int start = SelStart(), length = SelLength();
        if (length <= 0 || start >= CharCount()) return {};
        return richtext::PlainTextOfFlat(QStringView(layout.chars).mid(start, length));
    }

    bool BookmarkSelect(const QString& name, bool onlyText) {
        // Built at the first coding hit of a document, as other kinds do not need it. Going from
        // last to first lets the earliest span of a repeated name overwrite the later ones.
        if (firstSpan_.isEmpty() && !layout.bookmarks.isEmpty()) {
            firstSpan_.reserve(layout.bookmarks.size());
            for (qsizetype i = layout.bookmarks.size() - 1; i >= 0; --i) firstSpan_.insert(layout.bookmarks[i].name, i);
        }
        const auto it = firstSpan_.constFind(name);
        if (it == firstSpan_.cend()) return false;
        const richtext::BookmarkSpan& b = layout.bookmarks[*it];
        // With markers at 5 and 9, the text alone is start 6, length 3; with the markers it is
        // start 5, length 5.
        if (onlyText)
            SetSelection(b.startMarker + 1, b.endMarker - b.startMarker - 1);
        else
            SetSelection(b.startMarker, b.endMarker - b.startMarker + 1);
        return true;
    }

private:
    // In an empty document the upper bound would be -1, so it is raised to 0 to keep the clamp
    // valid.
    int clampPos(int pos) const { return std::clamp(pos, 0, std::max(0, CharCount() - 1)); }
    int snapToCharacter(int pos) const {
        pos = clampPos(pos);
        if (pos > 0 && CharAt(pos).isLowSurrogate() && CharAt(pos - 1).isHighSurrogate()) return pos - 1;
        return pos;
    }

    int anchor_ = 0;
    int caret_ = 0;
    QHash<QString, qsizetype> firstSpan_;  // a coding's name -> its first span, for coding hits
};

}  // namespace

// Makes one row per hit and drops repeats at the end. A document is read again whenever record or
// variable differ from the previous hit's, so hits should come grouped by document. With key
// layout 2 the keys in hits are changed as well. An exception ends the loading, and the rows made
// so far are returned with the error text.
LoadResult LoadData(QVector<SourceHit>& hits, int kind, int keyLayout, HitDocuments& documents, const TagOf& tagOf,
                    const std::function<void(int)>& progress) {
    LoadResult result;
    result.rows.reserve(hits.size());
    // Reads the documents whose stored bytes the fast scan cannot take. Only positions are read
    // from it: without a page the text is never laid out.
    richtext::RichText editor;
    editor.document()->setPageSize(QSizeF(0, 0));
    HitDocument doc;
    qint64 lastRecord = -1;
    QString lastVariable;
    // Per document: its codings, whether their starts ascend, and the highest end among the
    // first i + 1 of them (so the codings that end before a hit are passed over at once).
    QVector<KMisc::PosSet> locations;
    bool byStart = true;
    QVector<int> maxEnd;
    QSet<qint64> seen;
    HitCodes codes;
    int lastPercent = -1;
    try {
        for (qsizetype r = 0; r < hits.size(); ++r) {
            if (progress) {
                const int percent = int(r * 100 / hits.size());
                // Reported only when the whole percentage changes: of 250 hits, the first three
                // report 0 once and the fourth reports 1.
                if (percent != lastPercent) progress(lastPercent = percent);
            }
            SourceHit& hit = hits[r];
            Row row(kColumnCount);
            row[kTextCol] = hit.text;
            // Must come before the fields are read, because it decides which one is the second.
            const QString key = ShortenKey(hit.key, keyLayout);
            if (keyLayout == 2) hit.key = key;
            const qint64 record = keyFieldView(key, 1).toLongLong();
            const QStringView variable = keyFieldView(key, 2);
            if (record != lastRecord || variable != lastVariable) {
                lastRecord = record;
                lastVariable = variable.toString();
                locations.clear();
                doc.load(documents, quint32(record), lastVariable, editor);
                // The codings the coder may see, in the order of their start markers.
                for (const richtext::BookmarkSpan& b : doc.layout.bookmarks)
                    if (documents.mayView(b.name))
                        locations.append({MainUnit::CodeOfName(b.name), b.name, b.startMarker, b.endMarker});
                // Ranges are positions in one document, so those of the former document must not
                // make a hit here a repeat.
                seen.clear();
                // Has to run before the order and the highest ends are taken, since it moves both
                // starts and ends.
                widenLocations(doc, locations);
                byStart = true;
                maxEnd.resize(locations.size());
                for (qsizetype i = 0; i < locations.size(); ++i) {
                    if (i > 0 && locations[i].start < locations[i - 1].start) byStart = false;
                    // Ends 50, 20 and 90 give 50, 50 and 90; the values never fall, so they can be
                    // searched by halving.
                    maxEnd[i] = i > 0 ? std::max(maxEnd[i - 1], locations[i].end) : locations[i].end;
                }
            }
            // The cells are built in buffers kept from hit to hit and copied out at their size:
            // a row keeps no spare room, and the buffers stop growing after the first hits.
            codes.codes.resize(0);
            codes.exact.resize(0);
            codes.memos.resize(0);
            // Without visible codings there is nothing to compare, and hits of such a document are
            // not checked for repeats either.
            if (!locations.isEmpty()) {
                selectSegment(doc, kind, key, hit.text, &doc.layout.paragraphStarts);
                const int hitStart = doc.SelStart();
                // The last position is included, as Classify expects; an empty selection ends one
                // before its start.
                const int hitEnd = doc.SelStart() + doc.SelLength() - 1;
                // Packs start and end into one number. The cast to quint32 keeps an end of -1 from
                // overwriting the start's half.
                const qint64 range = (qint64(hitStart) << 32) | quint32(hitEnd);
                if (seen.contains(range)) {
                    row[kFlagCol] = QStringLiteral("X");
                    result.repeats = true;
                } else {
                    seen.insert(range);
                }
                // Finds the first coding up to which some end reaches hitStart. With highest ends
                // 50, 50, 90 and a hit starting at 60 this is index 2; the codings before it all
                // end ahead of the hit.
                const qsizetype first = std::upper_bound(maxEnd.cbegin(), maxEnd.cend(), hitStart - 1) - maxEnd.cbegin();
                classifyFrom(locations, first, byStart, hitStart, hitEnd, tagOf, codes);
            }
            QStringView lines(codes.codes);
            while (!lines.isEmpty() && (lines.back() == u'\r' || lines.back() == u'\n')) lines.chop(1);
            if (!lines.isEmpty()) row[kCodesCol] = lines.toString();
            row[kKeyCol] = key;
            if (!codes.exact.isEmpty()) row[kExactCol] = QStringView(codes.exact).toString();
            if (!codes.memos.isEmpty()) row[kMemoCol] = QStringView(codes.memos).toString();
            result.rows.append(std::move(row));
        }
    } catch (const std::exception& e) {
        result.error = QString::fromLocal8Bit(e.what());
    }
    // Repeats were only flagged in the loop and are removed here in one pass, also after an error.
    if (result.repeats)
        result.rows.erase(std::remove_if(result.rows.begin(), result.rows.end(),
                                         [](const Row& row) { return row[kFlagCol] == QLatin1String("X"); }),
                          result.rows.end());
    return result;
}

QString TableCaption(int rows, int visibleRows, bool filtered) {
    if (filtered)
        return QStringLiteral("Coding Table - %1 out of %2 rows (Filtered)").arg(visibleRows).arg(rows);
    return QStringLiteral("Coding Table - %1 rows").arg(rows);
}

// Each code line uses up one name of the same code, and a code without a name counts as added.
// Names left over count as removed. Lines A and B against names "A:…" and "C:…" give one added and
// one removed. Relation lines begin with "(" and are not counted as added.
Changes CountRow(const Row& row) {
    Changes c;
    QStringList names = linesOf(row.value(kExactCol));
    for (const QString& code : linesOf(PlainOf(row.value(kCodesCol)))) {
        qsizetype found = -1;
        for (qsizetype i = names.size() - 1; i >= 0; --i)
            if (names[i].startsWith(code + u':')) {
                found = i;
                break;
            }
        if (found >= 0)
            names.removeAt(found);
        else if (!code.startsWith(u'('))
            ++c.added;
    }
    c.removed = int(names.size());
    for (const QString& line : linesOf(row.value(kMemoCol)))
        if (line.contains(QStringLiteral("\t1\t"))) ++c.memos;
    return c;
}

Changes CountChanges(const Rows& rows) {
    Changes total;
    for (const Row& row : rows) {
        const Changes c = CountRow(row);
        total.added += c.added;
        total.removed += c.removed;
        total.memos += c.memos;
    }
    return total;
}

// Only the first part begins with a capital: 2 added and 1 memo give "Apply 2 new codes; modify 1
// memos?". Without changes only "?" is left.
QString ApplyQuestion(const Changes& changes) {
    QString q;
    if (changes.added > 0) q = QStringLiteral("Apply %1 new codes").arg(changes.added);
    if (changes.removed > 0)
        q += (q.isEmpty() ? QStringLiteral("Remove %1 codes") : QStringLiteral("; remove %1 codes")).arg(changes.removed);
    if (changes.memos > 0)
        q += (q.isEmpty() ? QStringLiteral("Modify %1 memos") : QStringLiteral("; modify %1 memos")).arg(changes.memos);
    return q + u'?';
}

QString LoseQuestion(int count) {
    return QStringLiteral("Are you sure you want to lose %1 changes?").arg(count);
}

// Searches from the end, as SetMemo does, so both work on the same line when a code has several.
// Marked line breaks are turned back into real ones.
QString MemoOfCode(const QString& memoLines, const QString& code) {
    const QStringList lines = linesOf(memoLines);
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].startsWith(code + u'\t')) return KMisc::WithReturn(KMisc::GetToken(lines[i], 3), MainUnit::kLineBreakMark);
    return {};
}

bool AnyComment(const QString& memoLines, const QString& code) {
    for (const QString& line : linesOf(memoLines))
        if (line.startsWith(code + u'\t')) return !KMisc::GetToken(line, 3).isEmpty();
    return false;
}

// Sets the flag to 1 so that the change is counted and applied later. Line breaks and TABs in the
// memo are replaced first, as they would split the line or its fields.
QString SetMemo(const QString& memoLines, const QString& code, const QString& memo) {
    const QString line = code + QStringLiteral("\t1\t") + KMisc::NoReturnNoTab(memo, MainUnit::kLineBreakMark);
    QStringList lines = linesOf(memoLines);
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].startsWith(code + u'\t')) {
            lines[i] = line;
            return joinLines(lines);
        }
    lines.append(line);
    return joinLines(lines);
}

// Enabled entries become own codes, with a mark when their memo line holds text; the others are
// written as "(within" relations. Each line starts with a line break, and the first of these is
// cut off afterwards.
QString RebuildCell(const QVector<TickedCode>& ticked, const QString& memoLines, const TagOf& tagOf) {
    QString s;
    for (const TickedCode& t : ticked) {
        const QString tag = tagOf ? tagOf(t.name) : QString();
        if (t.enabled)
            s += kCRLF + CodeLine(tag, t.name, AnyComment(memoLines, t.name));
        else
            s += kCRLF + RelationLine(QStringLiteral("(within"), tag, t.name);
    }
    s = s.mid(2);
    while (!s.isEmpty() && (s.front() == u'\r' || s.front() == u'\n')) s.remove(0, 1);
    return stripTrailingReturns(s);
}

QStringList OwnCodeLines(const QString& cell) {
    QStringList out;
    for (const QString& line : linesOf(PlainOf(cell)))
        if (!line.contains(u'(')) out.append(line);
    return out;
}

bool MeetCodingConditions(const QString& cell, int test, int n) {
    int lines = 0;
    // Only a cell with marks needs the copy: a line holding nothing but a mark is empty without it
    // and must not count.
    if (cell.contains(kMark)) {
        lines = int(linesOf(RawOf(cell)).size());
    } else {
        // Counted in place: the filter asks this of every row.
        bool any = false;
        for (QChar c : cell) {
            if (c == u'\n') {
                // Adds 1 for a line that held something and 0 for an empty one, so "A", an empty
                // line and "B" count as 2. Relation lines count too.
                lines += any;
                any = false;
            } else if (c != u'\r') {
                any = true;
            }
        }
        // The last line has no line break after it and is added here.
        lines += any;
    }
    switch (test) {
    case 0:
        return lines < n;
    case 1:
        return lines == n;
    default:
        return lines > n;
    }
}

bool CodeFound(const QString& cell, const QStringList& selectedCodes, bool isNot) {
    // The filter asks this of every row: the cell is copied only when it has marks to take off,
    // and each code is looked for as it stands, then checked for the ">" and "<" around it.
    QString unmarked;
    const bool marked = cell.contains(kMark);
    if (marked) unmarked = RawOf(cell);
    const QStringView raw = marked ? QStringView(unmarked) : QStringView(cell);
    auto framed = [&](const QString& code) {
        if (code.isEmpty()) return raw.contains(QLatin1String("><"));
        // Starts at 1 because a ">" has to stand before the code. The search goes on after a hit
        // without its frame, so "Joy" is still found behind "Joyful".
        for (qsizetype at = raw.indexOf(code, 1); at > 0; at = raw.indexOf(code, at + 1)) {
            const qsizetype after = at + code.size();
            if (raw[at - 1] == u'>' && after < raw.size() && raw[after] == u'<') return true;
        }
        return false;
    };
    bool found = false;
    for (const QString& code : selectedCodes)
        if (framed(code)) {
            found = true;
            break;
        }
    // isNot reverses the answer; with no codes selected the result is isNot itself.
    return found != isNot;
}

// Works in three steps: adds codings for codes without a name, deletes codings whose code has left
// the cell, then writes edited memos into the remaining names. The document is located only when a
// step needs it. The result tells whether the document was changed, and the codes cell itself is
// not rewritten.
bool ApplyRow(Row& row, ApplyHost& host) {
    const QStringList codes = linesOf(PlainOf(row.value(kCodesCol)));
    QStringList names = linesOf(row.value(kExactCol));
    QStringList memoLines = linesOf(row.value(kMemoCol));
    QStringList kept;
    bool memoChanged = false, changed = false;
    auto editor = [&]() -> richtext::RichText& { return *host.target.editor; };
    auto hasName = [&](const QString& code) {
        for (const QString& n : names)
            if (n.startsWith(code + u':')) return true;
        return false;
    };
    for (const QString& c : codes) {
        if (hasName(c)) {
            kept.append(c);
            continue;
        }
        if (c.startsWith(u'(')) continue;
        if (!host.locate(row, true)) continue;
        // New codings carry the code without its category path, so "Cat\Sub\Code" is stored as
        // "Code".
        const QString code = c.mid(c.lastIndexOf(u'\\') + 1);
        QString name = code + u':' + host.day() + u'&' + host.coder + u'%' + host.randomKey();
        QString memo;
        for (QString& line : memoLines)
            if (line.startsWith(code + u'\t') && KMisc::GetToken(line, 2) == QLatin1String("1")) {
                memo = KMisc::GetToken(line, 3);
                // The memo goes straight into the new name, so its flag is cleared to keep the
                // last step from writing it again.
                line = code + QStringLiteral("\t0\t") + memo;
                memoChanged = true;
            }
        if (!memo.isEmpty()) name += MainUnit::kMemoSeparator + memo;
        const QString added = MainUnit::CodeSelectionAs(host.target, name);
        if (added.isEmpty()) continue;
        names.append(added);
        // The short code is kept, not the cell's line, because the deletion below compares with
        // CodeOfName; the path would make it delete the new coding.
        kept.append(code);
        changed = true;
    }
    if (kept.size() < names.size() && host.locate(row, false)) {
        // Goes backwards because removeAt shifts the names behind the removed one.
        for (qsizetype i = names.size() - 1; i >= 0; --i) {
            if (kept.contains(MainUnit::CodeOfName(names[i]))) continue;
            MainUnit::WritableScope writable(editor());
            if (editor().BookmarkDelete(names[i], true, false)) {
                // Removed only after the document gave up the bookmark, so the exact cell still
                // lists codings that could not be deleted.
                names.removeAt(i);
                editor().SetModified(true);
                changed = true;
            }
        }
    }
    bool pending = false;
    for (const QString& line : memoLines)
        if (KMisc::GetToken(line, 2) == QLatin1String("1")) pending = true;
    if (pending && host.locate(row, false)) {
        for (QString& line : memoLines) {
            if (KMisc::GetToken(line, 2) != QLatin1String("1")) continue;
            const QString code = KMisc::GetToken(line, 1);
            const QString memo = KMisc::GetToken(line, 3);
            for (QString& n : names) {
                if (!n.startsWith(code + u':')) continue;
                const qsizetype bar = n.indexOf(MainUnit::kMemoSeparator);
                // Everything up to "¦" stays, including key and memo digits; "Joy:45000&c1%K¦old"
                // with the memo "new" becomes "Joy:45000&c1%K¦new".
                const QString newName = bar >= 0 ? n.left(bar + 1) + memo : n + MainUnit::kMemoSeparator + memo;
                if (MainUnit::ReplaceCodeName(editor(), n, newName, host.target.autoConsolidate)) {
                    QString stored = newName;
                    // The row has to hold the name without "{", or later look-ups by name would
                    // miss the bookmark.
                    stored.remove(u'{');
                    n = stored;
                    editor().SetModified(true);
                    changed = true;
                }
            }
            line = code + QStringLiteral("\t0\t") + memo;
            memoChanged = true;
        }
    }
    // The exact cell now lists the codings as they are after the changes, so CountRow no longer
    // counts those applied.
    row[kExactCol] = joinLines(names);
    if (memoChanged) row[kMemoCol] = joinLines(memoLines);
    return changed;
}

}  // namespace DragDropFrm
