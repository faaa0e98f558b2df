/*
 * Searches coded documents for codings of one code that are followed by codings of another, and
 * keeps each hit as a TAB-joined line. RunSearch drives it: for each case it lays out the
 * documents, turns their bookmarks into segments and lets FindSequences append to the shared
 * SequenceTables. The tables must go through clear, then the searches, then finish, because the
 * counts and line lookups read an index that finish builds over the sorted lines. PairHitRows
 * later goes back from those lines to the documents to fetch the text of both segments. The rest
 * turns a query into its logged or saved text and back.
 */
#include "retrieval/coding/SequenceSearch.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

namespace CodeSequence {

using CodeRetrievalFrm::CheckListItems;
using CodeRetrievalFrm::CheckListText;

// The order is that of SeparatorUnit, since the unit serves as an index here. The log stores the
// text and a saved query the index, so changing either affects how stored queries are read back.
const QStringList& SeparatorTypeTexts() {
    static const QStringList texts = {QStringLiteral("Characters"), QStringLiteral("Words"),
                                      QStringLiteral("Paragraphs"), QStringLiteral("Codes")};
    return texts;
}

// Also a stored value: QueryFromLogOptions sets canOverlap by comparing the logged text with this
// caption, and takes any other text as "must follow".
QString CanOverlapCaption() {
    return QStringLiteral("Start of second segment can overlap first segment");
}

QString MustFollowCaption() {
    return QStringLiteral("Start of second segment must follow end of first segment");
}

namespace {

// Written by CSInfo and cut off again by QueryFromLogOptions, so both must use the same words.
const QString kSeparatedBy = QStringLiteral("Must be separated by no more than");

bool containsCI(const QStringList& list, const QString& s) {
    return list.contains(s, Qt::CaseInsensitive);
}

// Text order as the tables keep it: letter case aside first, then exactly, so that the order
// never depends on how the lines came in.
bool textLess(const QString& a, const QString& b) {
    // "abc" and "ABC" tie in the first comparison; the exact one then puts "ABC" first, so only
    // identical strings count as equal.
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

}  // namespace

SequenceLimitError::SequenceLimitError(qsizetype limit)
    : kv::rt::Exception(QStringLiteral("The search stopped: it found more than %1 sequences, more than can be kept. "
                                       "Choose a smaller maximum distance, or fewer first or second codes.")
                            .arg(QLocale().toString(qlonglong(limit)))) {}

// maxLines is left alone, so a limit set by the caller survives the start of a run.
void SequenceTables::clear() {
    freq.clear();
    codeOrder.clear();
    sequences.clear();
    pairs.clear();
    totalB = 0;
    examined = 0;
    byFirst_.clear();
    pairSeen_.clear();
}

// Sorting has to come first: byFirst_ holds indexes into sequences, which a later sort or
// insertion would make point at other lines.
void SequenceTables::finish(const SequenceQuery& q) {
    std::sort(sequences.begin(), sequences.end(), textLess);
    std::sort(pairs.begin(), pairs.end(), textLess);
    byFirst_.clear();
    for (int i = 0; i < sequences.size(); ++i) byFirst_[KMisc::GetToken(sequences[i], 3)].append(i);
    // The total comes from freq, which counts codings and not sequences. With A 3 times, B twice
    // and only B ticked as second code, totalB is 2; with no second codes ticked it is 5.
    totalB = 0;
    for (auto it = freq.cbegin(); it != freq.cend(); ++it)
        if (!q.selected2 || containsCI(q.codes2, it.key())) totalB += it.value();
}

// Works only after finish. For the lines x1-y1, x1-y2 and x2-y1 of (a, b) and x1-z1 of (a, c), nA
// is 4, while freqBA is 2 (x1, x2) and freqAB is 2 (y1, y2).
void SequenceTables::GetBothCodeCount(const QString& a, const QString& b, int& freqBA, int& freqAB, int& nA) const {
    // The lines are found by their first-code field, not by the coding names they begin with:
    // a virtual group's lines begin with the names of the codings it stands for.
    const QVector<int> lines = byFirst_.value(a);
    nA = int(lines.size());
    QSet<QString> firsts, seconds;
    for (int i : lines) {
        const QString& line = sequences[i];
        if (KMisc::GetToken(line, 4) != b) continue;
        firsts.insert(KMisc::GetToken(line, 1));
        seconds.insert(KMisc::GetToken(line, 2));
    }
    freqBA = int(firsts.size());
    freqAB = int(seconds.size());
}

// The index lists are filled in ascending order, so the result keeps the sorted order of the
// table. Codes are matched exactly here, letter case included.
QStringList SequenceTables::linesOf(const QString& a, const QString& b) const {
    QStringList out;
    for (int i : byFirst_.value(a))
        if (KMisc::GetToken(sequences[i], 4) == b) out.append(sequences[i]);
    return out;
}

// Blanks count, while TABs and line breaks do not.
int NbChar(const QString& text) {
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c.unicode() > 31; }));
}

// Anything but a letter ends a word, digits and apostrophes included: "it's 2 pm" gives 3 (it, s,
// pm).
int NbWords(const QString& text) {
    int words = 0;
    bool inWord = false;
    for (QChar c : text) {
        const bool letter = c.isLetter();
        if (letter && !inWord) ++words;
        inWord = letter;
    }
    return words;
}

namespace {

// The distances of the "Characters" and "Words" units between any two positions of one
// document, each answered from counts made once over its text, so that trying a pair costs no
// more than looking up two numbers.
class TextDistances {
public:
    // For "ab", a character of code 1, then " c", the kept text is "ab c", keptBefore_ is 0 1 2 2
    // 3 4, charsBefore_ is 0 1 2 3 4 and wordsBefore_ is 0 1 1 1 2.
    explicit TextDistances(QStringView text) {
        // The characters with codes 0 to 3 are not read: the counts run over the others.
        keptBefore_.reserve(text.size() + 1);
        kept_.reserve(text.size());
        for (QChar c : text) {
            keptBefore_.push_back(int(kept_.size()));
            if (c.unicode() > 3) kept_.append(c);
        }
        // One entry past the last character, so that a stretch reaching the end of the text still
        // has an upper bound to look up. The two other tables end the same way.
        keptBefore_.push_back(int(kept_.size()));
        charsBefore_.reserve(kept_.size() + 1);
        wordsBefore_.reserve(kept_.size() + 1);
        int chars = 0, words = 0;
        bool prevLetter = false;
        for (QChar c : std::as_const(kept_)) {
            charsBefore_.push_back(chars);
            wordsBefore_.push_back(words);
            const bool letter = c.isLetter();
            if (c.unicode() > 31) ++chars;
            if (letter && !prevLetter) ++words;
            prevLetter = letter;
        }
        charsBefore_.push_back(chars);
        wordsBefore_.push_back(words);
        // Link marks are cut out of a text before its words are counted, which no running
        // count can tell: such a document counts the words of each stretch on its own.
        linkMarks_ = kept_.contains(QStringLiteral("LK>"));
    }

    // From first to last, both included.
    int chars(int first, int last) const {
        const auto [u, v] = range(first, last);
        return charsBefore_[v] - charsBefore_[u];
    }
    int words(int first, int last) const {
        const auto [u, v] = range(first, last);
        // Besides answering an empty stretch, this keeps kept_[u] below from being read at the end
        // of the text.
        if (u == v) return 0;
        if (linkMarks_) {
            int ignored = 0;
            return NbWords(KMisc::CleanText(kept_.mid(u, v - u), ignored, u' ', true));
        }
        // A word that began before the stretch counts from its first letter inside it.
        const bool cut = u > 0 && kept_[u].isLetter() && kept_[u - 1].isLetter();
        // In "ab c" the stretch from b to c has 2 - 1 = 1 word begun after its start; b continues
        // a word begun before it and adds one, which makes 2, as counting "b c" would.
        return wordsBefore_[v] - wordsBefore_[u] + (cut ? 1 : 0);
    }

private:
    // Turns inclusive text positions into a half-open range of kept characters. When the second
    // segment starts before the first one ends, v would fall below u; raising it to u makes the
    // distance 0. With an empty text both are 0.
    std::pair<int, int> range(int first, int last) const {
        const int n = int(keptBefore_.size()) - 1;
        const int u = keptBefore_[std::clamp(first, 0, n)];
        const int v = keptBefore_[std::clamp(last + 1, 0, n)];
        return {u, std::max(u, v)};
    }

    QString kept_;
    std::vector<int> keptBefore_;   // by position: the kept characters before it
    std::vector<int> charsBefore_;  // by kept character: those with codes above 31 before it
    std::vector<int> wordsBefore_;  // by kept character: the words begun before it
    bool linkMarks_ = false;
};

}  // namespace

// Adds one document to t, which accumulates over the run. segs must be sorted by start, as both
// the binary search and the early end of the inner loop depend on it, and text must use the same
// positions as the segments.
void FindSequences(const QVector<Segment>& segs, const SequenceQuery& q, QStringView text,
                   const QString& caseSuffix, SequenceTables& t) {
    // Every distance grows with the second segment's start, and the segments come in the order
    // they begin: the followers of a first segment are a window that ends at the first one too
    // far away, and no pair beyond it is ever looked at.
    std::optional<TextDistances> distances;
    // The same condition under which the loop below dereferences distances; the two must change
    // together.
    if (q.maximum && (q.unit == Characters || q.unit == Words)) distances.emplace(text);
    // The ends of the segments that begin before the current second segment, smallest on top.
    std::priority_queue<int, std::vector<int>, std::greater<int>> ends;
    const qsizetype n = segs.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Segment& a = segs[i];
        // Counted before the first-code filter, so freq covers all the segments passed in,
        // whichever codes were ticked.
        auto f = t.freq.find(a.code);
        if (f == t.freq.end()) {
            t.freq.insert(a.code, 1);
            t.codeOrder.append(a.code);
        } else {
            ++f.value();
        }
        if (q.selected1 && !containsCI(q.codes1, a.code)) continue;
        // The start must lie strictly after this point. For a first segment from 10 to 20 and
        // others starting at 15, 20 and 21, all three follow when overlap is allowed, otherwise
        // only the one at 21.
        const int ref = q.canOverlap ? a.start : a.end;
        // The first segment that starts after the reference point; those before it never follow.
        const qsizetype first =
            std::upper_bound(segs.begin() + i + 1, segs.end(), ref,
                             [](int r, const Segment& s) { return r < s.start; }) -
            segs.begin();
        ends = {};
        qsizetype begun = first;  // segments [first, begun) have had their ends queued
        int between = 0;          // of those, the segments that end before the current start
        for (qsizetype j = first; j < n; ++j) {
            const Segment& b = segs[j];
            // Counted before the distance test, so the pair that ends the window is included.
            ++t.examined;
            if (q.maximum) {
                bool tooFar = false;
                // A unit of -1 matches no case, so no distance limit is applied then.
                switch (q.unit) {
                    case Characters:
                        // Both end positions count: with a.end 5 and b.start 8, four ordinary
                        // characters lie at 5 to 8, which passes for n = 4 and is too far for n =
                        // 3.
                        tooFar = distances->chars(a.end, b.start) > q.n;
                        break;
                    case Words:
                        tooFar = distances->words(a.end, b.start) > q.n;
                        break;
                    case Paragraphs:
                        // 0 within the same paragraph, 1 for the next one, and negative when the
                        // first segment ends in a later paragraph than the second begins, which
                        // passes.
                        tooFar = b.parStart - a.parEnd > q.n;
                        break;
                    case Codes:
                        // The segments wholly between: begun after the reference point, before
                        // B, and ended before B starts.
                        for (; begun < n && segs[begun].start < b.start; ++begun) ends.push(segs[begun].end);
                        // An end once passed stays passed, because b.start does not decrease; so
                        // between only grows. After a first segment ending at 5, take segments
                        // 6-8, 7-20 and 10-12: for the last one, 8 is popped and 20 stays, so
                        // between is 1, and n = 0 ends the window there.
                        while (!ends.empty() && ends.top() < b.start) {
                            ends.pop();
                            ++between;
                        }
                        tooFar = between > q.n;
                        break;
                    default:
                        break;
                }
                // Every later second segment lies at least as far away.
                if (tooFar) break;
            }
            // Tested after the distance, so that a segment of an unticked code can still end the
            // window. Such segments also count among those between in the "Codes" unit.
            if (q.selected2 && !containsCI(q.codes2, b.code)) continue;
            // Checked before appending: exactly maxLines lines are accepted and the next one
            // throws, leaving t partly filled for the caller to deal with.
            if (t.sequences.size() >= t.maxLines) throw SequenceLimitError(t.maxLines);
            // This order fixes the token numbers used elsewhere: 1 and 2 are the coding names, 3
            // and 4 the codes. caseSuffix brings its own leading TAB and supplies 5 to 7.
            t.sequences.append(a.codingName + u'\t' + b.codingName + u'\t' + a.code + u'\t' + b.code + caseSuffix);
            const QString pair = a.code + u'\t' + b.code;
            // Lasts across the documents of a run, so a pair is listed once however many cases
            // contain it.
            if (!t.pairSeen_.contains(pair)) {
                t.pairSeen_.insert(pair, true);
                t.pairs.append(pair);
            }
        }
    }
}

bool StoredLayout(const QByteArray& stored, richtext::DocLayout& layout) {
    if (richtext::FastDocumentLayout(stored, layout)) return true;
    richtext::RichText editor;
    if (!editor.LoadFromBytes(stored)) return false;
    layout = richtext::DocumentLayout(editor);
    return true;
}

namespace {

// The document's characters by text position: without the markers.
QString textOf(const richtext::DocLayout& layout) {
    QString out;
    out.reserve(layout.chars.size() - layout.markers.size());
    qsizetype from = 0;
    // Each marker takes one place in chars, and they must come in ascending order. With markers at
    // 1 and 4 of six characters, those at 0, 2, 3 and 5 remain, now at positions 0 to 3.
    for (int m : layout.markers) {
        out.append(QStringView(layout.chars).mid(from, m - from));
        from = m + 1;
    }
    out.append(QStringView(layout.chars).mid(from));
    return out;
}

bool segmentsFromLayout(const richtext::DocLayout& layout, CodeRetrievalFrm::RetrievalSource& source,
                        const PassOptions& o, QVector<Segment>& segments) {
    segments.clear();
    // Nothing is sorted here: the segments take over the order of layout.bookmarks, and
    // FindSequences needs that to be the order in which they begin.
    for (const richtext::BookmarkSpan& b : layout.bookmarks) {
        if (b.endMarker < 0 || !b.name.contains(u':') || !source.mayView(b.name)) continue;
        const QString own = MainUnit::CodeOfName(b.name);
        // Hiding goes by the coding's own code, before a virtual group replaces it, whereas the
        // known-code test below applies to the resulting name. A group must therefore be among
        // knownCodes for its codings to take part.
        if (containsCI(o.hiddenCodes, own)) continue;
        const QString code = KMisc::VirtualName(own, o.virtualGroups);
        if (!containsCI(o.knownCodes, code)) continue;
        Segment s;
        s.codingName = b.name;
        s.code = code;
        // Compared as the reader counts the text: markers of codings that touch or coincide
        // would otherwise set them apart.
        s.start = layout.textPosition(b.textStart());
        s.end = layout.textPosition(b.endMarker);
        s.parStart = layout.paragraphOf(b.textStart());
        s.parEnd = layout.paragraphOf(b.endMarker);
        segments.append(s);
    }
    return true;
}

}  // namespace

// When the text cannot be read, segments and flatText keep their former contents, so the result
// has to be checked before using them.
bool SegmentsOf(const QByteArray& stored, CodeRetrievalFrm::RetrievalSource& source, const PassOptions& options,
                QVector<Segment>& segments, QString* flatText) {
    richtext::DocLayout layout;
    if (!StoredLayout(stored, layout)) return false;
    if (flatText) *flatText = textOf(layout);
    return segmentsFromLayout(layout, source, options, segments);
}

void RunSearch(const SequenceQuery& q, CodeRetrievalFrm::RetrievalSource& source, const PassOptions& options,
               SequenceTables& tables) {
    if (options.keepLog) options.keepLog(QStringLiteral("ACS"), CSInfo(q), QString(), 6);
    tables.clear();
    QElapsedTimer sinceReport;
    sinceReport.start();
    bool first = true;
    QVector<Segment> segments;
    try {
        source.walk([&](quint32 record, int index, int count) {
            // The first case reports at once; later ones wait until more than 200 ms have passed
            // since the last report.
            if (options.progress && (first || sinceReport.elapsed() > 200)) {
                first = false;
                sinceReport.restart();
                if (!options.progress(count > 0 ? int(index * 100.0 / count + 0.5) : 0)) return false;
            }
            // Returning true passes over this case and lets the walk go on; false is the answer
            // that asks it to stop.
            if (!source.inGridView()) return true;
            // Fetched at most once per case, and not at all when none of its documents could be
            // laid out.
            std::optional<QString> desc;
            for (const QString& var : q.docVars) {
                const QByteArray stored = source.storedDocument(var);
                // A cheap look for the RTF bookmark keyword that spares laying out documents
                // without codings.
                if (!stored.contains("bkmkstart")) continue;
                richtext::DocLayout layout;
                if (!StoredLayout(stored, layout)) continue;
                segmentsFromLayout(layout, source, options, segments);
                if (!desc) desc = source.caseDesc();
                const QString suffix = u'\t' + QString::number(record) + u'\t' + var + u'\t' + *desc;
                // Copying the text out is worth it only for the units that read it. The temporary
                // string lives until the call below returns, which is long enough for the view
                // passed to it.
                const bool needText = q.maximum && (q.unit == Characters || q.unit == Words);
                FindSequences(segments, q, needText ? textOf(layout) : QString(), suffix, tables);
            }
            return true;
        });
    } catch (const SequenceLimitError&) {
        // Clearing before finish leaves the index and totalB empty as well. This handler must
        // stand before the general one, which would otherwise keep the partial tables.
        tables.clear();
        tables.finish(q);
        throw;
    } catch (...) {
        // What was found before the failure still makes the tables.
        tables.finish(q);
        throw;
    }
    tables.finish(q);
}

// QueryFromLogOptions looks these labels up again, so they must agree on both sides, including the
// double colon that "Criterion:" gets from the text added after it.
QString CSInfo(const SequenceQuery& q) {
    QStringList lines;
    lines << KMisc::Bold(QStringLiteral("Search in:")) + u' ' + CheckListText(q.docVars);
    lines << KMisc::Bold(QStringLiteral("First code:")) + u' ' +
                 (q.selected1 ? CheckListText(q.codes1) : QStringLiteral("Any"));
    lines << KMisc::Bold(QStringLiteral("Second code:")) + u' ' +
                 (q.selected2 ? CheckListText(q.codes2) : QStringLiteral("Any"));
    lines << KMisc::Bold(QStringLiteral("Minimum distance")) + QStringLiteral(": ") +
                 (q.canOverlap ? CanOverlapCaption() : MustFollowCaption());
    // Leaving the line out is how the log records that no maximum applies.
    if (q.maximum)
        lines << KMisc::Bold(QStringLiteral("Criterion:")) + QStringLiteral(": ") + kSeparatedBy + u' ' +
                     QString::number(q.n) + u' ' + SeparatorTypeTexts().value(q.unit);
    return lines.join(QStringLiteral("\r\n"));
}

void QueryFromLogOptions(SequenceQuery& q) {
    q.docVars = CheckListItems(LogFrm::GetOptionStr(QStringLiteral("Search in:"), CheckListText(q.docVars)));
    auto codes = [](const QString& label, bool& selected, QStringList& list) {
        const QString v = LogFrm::GetOptionStr(label, QStringLiteral("Any"));
        selected = v != QLatin1String("Any");
        list = selected ? CheckListItems(v) : QStringList();
    };
    codes(QStringLiteral("First code:"), q.selected1, q.codes1);
    codes(QStringLiteral("Second code:"), q.selected2, q.codes2);
    q.canOverlap = LogFrm::GetOptionStr(QStringLiteral("Minimum distance:"), QString()) == CanOverlapCaption();
    QString v = LogFrm::GetOptionStr(QStringLiteral("Criterion::"), QString());
    q.maximum = !v.isEmpty();
    // Without a criterion line, n and unit keep the values the caller had in q.
    if (!q.maximum) return;
    // "Must be separated by no more than 5 Words" leaves "5 Words", which gives n = 5 and unit 1.
    // A number that cannot be read, or is negative, leaves q.n unchanged.
    if (v.startsWith(kSeparatedBy)) v = v.mid(kSeparatedBy.size());
    v = v.trimmed();
    const qsizetype blank = v.indexOf(u' ');
    bool ok = false;
    const int n = (blank < 0 ? v : v.left(blank)).toInt(&ok);
    if (ok && n >= 0) q.n = n;
    // A missing or unknown unit text is not found in the list and gives -1, no unit chosen.
    q.unit = int(SeparatorTypeTexts().indexOf(blank < 0 ? QString() : v.mid(blank + 1).trimmed()));
}

// Joined by character 30 because the content is itself one field of a TAB-separated line in the
// query store. Fields are read back by position, so an unticked code list still takes up an empty
// one.
QString SavedQueryContent(const SequenceQuery& q) {
    const QStringList f = {CheckListText(q.docVars),
                           KMisc::BoolStr(q.selected1),
                           q.selected1 ? CheckListText(q.codes1) : QString(),
                           KMisc::BoolStr(q.selected2),
                           q.selected2 ? CheckListText(q.codes2) : QString(),
                           KMisc::BoolStr(q.canOverlap),
                           KMisc::BoolStr(q.maximum),
                           QString::number(q.n),
                           QString::number(q.unit)};
    return f.join(QChar(30));
}

void QueryFromSavedContent(const QString& content, SequenceQuery& q) {
    QString t = content;
    // GetToken takes fields apart at TABs, so the separators are changed back first.
    t.replace(QChar(30), u'\t');
    q.docVars = CheckListItems(KMisc::GetToken(t, 1));
    q.selected1 = KMisc::GetTokenB(t, 2);
    q.codes1 = CheckListItems(KMisc::GetToken(t, 3));
    q.selected2 = KMisc::GetTokenB(t, 4);
    q.codes2 = CheckListItems(KMisc::GetToken(t, 5));
    q.canOverlap = KMisc::GetTokenB(t, 6);
    q.maximum = KMisc::GetTokenB(t, 7);
    const int n = KMisc::GetTokenI(t, 8, -1);
    // The default of -1 makes a missing number fail this test, and q.n stays. The unit is treated
    // differently: a missing or out-of-range one becomes -1.
    if (n >= 0 && n <= 99999) q.n = n;
    const int unit = KMisc::GetTokenI(t, 9, -1);
    q.unit = unit >= 0 && unit < SeparatorTypeTexts().size() ? unit : -1;
}

QVector<QStringList> PairHitRows(const SequenceTables& tables, const QString& a, const QString& b,
                                 const std::function<QByteArray(quint32, const QString&)>& documentOf) {
    QVector<QStringList> rows;
    QString loadedKey;
    richtext::DocLayout layout;
    bool loaded = false;
    // The pointer leads into layout and holds only until another document is loaded into it. A
    // bookmark without an end marker is passed over, as in the search.
    auto find = [&](const QString& name) -> const richtext::BookmarkSpan* {
        for (const richtext::BookmarkSpan& s : layout.bookmarks)
            if (s.name == name && s.endMarker >= 0) return &s;
        return nullptr;
    };
    for (const QString& line : tables.linesOf(a, b)) {
        QStringList row(4);
        row[0] = KMisc::GetToken(line, 7);
        const quint32 record = KMisc::GetToken(line, 5).toUInt();
        const QString var = KMisc::GetToken(line, 6);
        const QString key = QString::number(record) + u'\t' + var;
        // Successive lines from one document share a single load, and a failed load is remembered
        // too. The key contains a TAB, so it cannot equal the initial empty loadedKey.
        if (key != loadedKey) {
            loadedKey = key;
            loaded = documentOf && StoredLayout(documentOf(record, var), layout);
        }
        if (loaded) {
            int words = 0;
            const richtext::BookmarkSpan* first = find(KMisc::GetToken(line, 1));
            const richtext::BookmarkSpan* second = find(KMisc::GetToken(line, 2));
            if (first && second) {
                row[1] = KMisc::CleanText(layout.plainText(first->textStart(), first->endMarker), words, u' ', true);
                row[2] = KMisc::CleanText(layout.plainText(second->textStart(), second->endMarker), words, u' ', true);
                // These are positions in the layout with its markers counted, unlike Segment's
                // start and end. If the first segment spans 10 to 50 and the second 20 to 30, the
                // locator runs from 10 to 50.
                row[3] = key + u'\t' + QString::number(first->textStart()) + u'\t' +
                         QString::number(std::max(first->endMarker, second->endMarker));
            }
        }
        rows.append(row);
    }
    return rows;
}

QString PairItem(const QString& a, const QString& b) {
    return a + QStringLiteral(" -> ") + b;
}

// Without an arrow, a and b stay as they were. With an arrow but an empty side the result is false
// as well, yet both have been overwritten by then.
bool SplitPairItem(const QString& item, QString& a, QString& b) {
    const qsizetype arrow = item.indexOf(QStringLiteral("->"));
    if (arrow < 0) return false;
    a = KMisc::FSansBlanc(item.left(arrow));
    b = KMisc::FSansBlanc(item.mid(arrow + 2));
    return !a.isEmpty() && !b.isEmpty();
}

}  // namespace CodeSequence
