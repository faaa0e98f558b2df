/*
 * Turns coded documents into a matrix of similarities between codes or between cases, clusters it,
 * and prepares the outcome as tables, lists of hits, heat colours and network files. Both analyses
 * walk the cases, read the codings of each chosen document through the same reader, and end in a
 * shared step that writes the work files and runs the clustering. Item and matrix row numbers
 * start at 1, so a lookup that yields 0 means the name is not wanted; lookups use upper-case
 * names. The options also travel through a log text and a saved text, and the writer and reader of
 * each must stay in step.
 */
#include "multivariate/cooccurrence/Cooccurrence.h"

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/DataM.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "multivariate/cooccurrence/NetworkExport.h"
#include "multivariate/numeric/PMATS.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"
#include "retrieval/coding/CodingRetrieval.h"
#include "retrieval/coding/SequenceSearch.h"
#include "statistics/Pmat3.h"

namespace Cooccurrence {

using CodeRetrievalFrm::CheckListItems;
using CodeRetrievalFrm::CheckListText;

// The position of an entry is the value stored as the occurrence option, so both lists must keep
// the same order. The texts are also written to the log and looked up there again, so rewording an
// entry makes older logs lose that choice.
const QStringList& OccurrenceTexts(bool images) {
    static const QStringList text = {QStringLiteral("within case"), QStringLiteral("within document"),
                                     QStringLiteral("Windows of n paragraphs"), QStringLiteral("if segment overlap"),
                                     QStringLiteral("if same segment")};
    static const QStringList pixels = {QStringLiteral("within case"), QStringLiteral("within document"),
                                       QStringLiteral("Windows of n pixels"), QStringLiteral("if segment overlap"),
                                       QStringLiteral("if same segment")};
    return images ? pixels : text;
}

// The position of an entry is the coefficient option, which KindOfCoefficient translates into a
// formula. CCInfo logs the text itself and OptionsFromLog searches for it here.
const QStringList& CoefficientTexts() {
    static const QStringList texts = {
        QStringLiteral("Jaccard coefficient (occurrence)"), QStringLiteral("Dice coefficient (occurrence)"),
        QStringLiteral("Ochiai coefficient (occurrence)"), QStringLiteral("Cosine theta (frequency)"),
        QStringLiteral("Inclusion index (occurrence)")};
    return texts;
}

// The two lists share their order, because entryIndex accepts a text from either and returns only
// its position. Saved queries keep the data type as one of these texts, not as a number.
const QStringList& DataTypeTexts(bool images) {
    static const QStringList words = {QStringLiteral("Code occurrences"), QStringLiteral("Code frequencies"),
                                      QStringLiteral("Number of words"), QStringLiteral("Percent of words")};
    static const QStringList pixels = {QStringLiteral("Code occurrences"), QStringLiteral("Code frequencies"),
                                       QStringLiteral("Number of pixels"), QStringLiteral("Percent of pixels")};
    return images ? pixels : words;
}

// Maps a position in CoefficientTexts to the formula used by the similarity computation. A choice
// of -1, left by an unknown text, falls to the default and gives Jaccard.
int KindOfCoefficient(int index) {
    switch (index) {
        case 1: return SimilarityIndexes::Dice;
        case 2: return SimilarityIndexes::Ochiai;
        case 4: return SimilarityIndexes::Inclusion;
        default: return SimilarityIndexes::Jaccard;
    }
}

namespace {

// Separates the lines of the log text; none follows the last line.
const QString kNewline = QStringLiteral("\r\n");

// The label serves both as the heading CCInfo writes and as the key OptionsFromLog searches for.
QString windowLabel(const Labels& l) {
    return l.images ? QStringLiteral("Nb of pixels:") : QStringLiteral("Nb of paragraphs:");
}

// The index of a list entry by its text, under either labelling of the documents chosen (the
// window's third entry was once also called "in window of n ..."); -1 when none has it.
int entryIndex(const QString& text, const QStringList& a, const QStringList& b) {
    int i = int(a.indexOf(text));
    if (i < 0) i = int(b.indexOf(text));
    if (i < 0 && text.startsWith(QLatin1String("in window of n "))) i = InWindow;
    return i;
}

}  // namespace

// Writes one labelled line per option, and OptionsFromLog finds them again by the same labels. The
// lines depend on the kind of analysis: occurrence, window and index for codes, data type for
// cases. An option of -1 gives an empty text, because value() returns an empty string outside the
// list. The seed is not logged.
QString CCInfo(const Options& o, const Labels& labels) {
    QStringList lines;
    lines << KMisc::Bold(QStringLiteral("Search in:")) + u' ' + CheckListText(o.docVars);
    lines << KMisc::Bold(QStringLiteral("Codes:")) + u' ' + CheckListText(o.codes);
    lines << QStringLiteral("Clustering: ") +
                 (o.codeCooccurrence ? QStringLiteral("Code co-occurrences")
                                     : KMisc::Bold(QStringLiteral("Case similarity")));
    if (o.codeCooccurrence) {
        lines << KMisc::Bold(QStringLiteral("Occurrence:")) + u' ' + OccurrenceTexts(labels.images).value(o.occurrence);
        // The window size is logged only when it takes part in the analysis, so reading such a log
        // back leaves the current window as it is in the other modes.
        if (o.occurrence == InWindow) lines << KMisc::Bold(windowLabel(labels)) + u' ' + QString::number(o.window);
        lines << KMisc::Bold(QStringLiteral("Index:")) + u' ' + CoefficientTexts().value(o.coefficient);
    } else {
        lines << KMisc::Bold(QStringLiteral("Data:")) + u' ' + DataTypeTexts(labels.images).value(o.dataType);
    }
    lines << KMisc::Bold(QStringLiteral("Real time animation: ")) +
                 (o.animation ? QStringLiteral("YES") : QStringLiteral("NO"));
    lines << KMisc::Bold(QStringLiteral("Tolerance:")) + u' ' + QString::number(o.tolerance);
    lines << KMisc::Bold(QStringLiteral("Maximum Iterations:")) + u' ' + QString::number(o.iterations);
    lines << KMisc::Bold(QStringLiteral("Initial configuration:")) + u' ' +
                 (o.classical ? QStringLiteral("Classical scaling") : QStringLiteral("Randomized location"));
    return lines.join(kNewline);
}

// Reads the options back from the lines CCInfo wrote. Most options keep their present value when
// their line is absent or holds a number out of range, but the clustering kind and the animation
// are set in either case: without their lines they become case similarity and no animation.
void OptionsFromLog(Options& o, const Labels& labels) {
    using LogFrm::GetOptionStr;
    using LogFrm::isOptionStr;
    if (isOptionStr(QStringLiteral("Search in:")))
        o.docVars = CheckListItems(GetOptionStr(QStringLiteral("Search in:"), QString()));
    if (isOptionStr(QStringLiteral("Codes:"))) o.codes = CheckListItems(GetOptionStr(QStringLiteral("Codes:"), QString()));
    // Decided before the other lists are read, because it selects which of the two groups of lines
    // is looked for.
    o.codeCooccurrence = GetOptionStr(QStringLiteral("Clustering:"), QString()) == QLatin1String("Code co-occurrences");
    if (!o.codeCooccurrence) {
        if (isOptionStr(QStringLiteral("Data:")))
            o.dataType = entryIndex(GetOptionStr(QStringLiteral("Data:"), QString()), DataTypeTexts(false),
                                    DataTypeTexts(true));
    } else {
        if (isOptionStr(QStringLiteral("Occurrence:")))
            o.occurrence = entryIndex(GetOptionStr(QStringLiteral("Occurrence:"), QString()), OccurrenceTexts(false),
                                      OccurrenceTexts(true));
        if (isOptionStr(QStringLiteral("Index:")))
            o.coefficient = int(CoefficientTexts().indexOf(GetOptionStr(QStringLiteral("Index:"), QString())));
        // The log may come from documents of the other kind, so the label for the present kind is
        // tried first and then its counterpart. The first label found ends the search, even when
        // its number is rejected.
        for (const QString& label : {windowLabel(labels), windowLabel(Labels{!labels.images})}) {
            if (!isOptionStr(label)) continue;
            bool ok = false;
            const int w = GetOptionStr(label, QString()).toInt(&ok);
            if (ok && w >= 1 && w <= 50) o.window = w;
            break;
        }
    }
    o.animation = GetOptionStr(QStringLiteral("Real time animation:"), QString()) == QLatin1String("YES");
    bool ok = false;
    const int tolerance = GetOptionStr(QStringLiteral("Tolerance:"), QString()).toInt(&ok);
    if (ok && tolerance >= 2 && tolerance <= 9) o.tolerance = tolerance;
    const int iterations = GetOptionStr(QStringLiteral("Maximum Iterations:"), QString()).toInt(&ok);
    if (ok && iterations >= 0 && iterations <= 10000) o.iterations = iterations;
    const QString start = GetOptionStr(QStringLiteral("Initial configuration:"), QString());
    // A log without this line means classical scaling, so only a different text selects the random
    // start.
    o.classical = start.isEmpty() || start == QLatin1String("Classical scaling");
}

// Joins twelve fields, each closed by character 30. OptionsFromSavedContent fetches them by
// position, for example the window as field 5 and the seed as field 12, so a new field can only go
// at the end without shifting the others.
QString SavedQueryContent(const Options& o) {
    const QStringList f = {CheckListText(o.docVars),
                           CheckListText(o.codes),
                           KMisc::BoolStr(o.codeCooccurrence),
                           QString::number(o.occurrence),
                           QString::number(o.window),
                           QString::number(o.coefficient),
                           DataTypeTexts(false).value(o.dataType),
                           KMisc::BoolStr(o.animation),
                           QString::number(o.tolerance),
                           QString::number(o.iterations),
                           KMisc::BoolStr(o.classical),
                           QString::number(o.seed)};
    QString out;
    for (const QString& field : f) out += field + QChar(30);
    return out;
}

// Reads the fields of SavedQueryContent by number. A list choice that cannot be read becomes -1,
// whereas a number that cannot be read or is out of range leaves the option untouched.
void OptionsFromSavedContent(const QString& content, Options& o) {
    QString t = content;
    // The token functions are then used on a tab-separated text, so the stored separators are
    // turned into tabs first.
    t.replace(QChar(30), u'\t');
    o.docVars = CheckListItems(KMisc::GetToken(t, 1));
    o.codes = CheckListItems(KMisc::GetToken(t, 2));
    o.codeCooccurrence = KMisc::GetTokenB(t, 3);
    auto index = [&](int field) {
        bool ok = false;
        const int v = KMisc::GetToken(t, field).trimmed().toInt(&ok);
        return ok ? v : -1;
    };
    // An index out of the list's range leaves the list without a choice, as a missing one does.
    o.occurrence = index(4);
    if (o.occurrence >= OccurrenceTexts(false).size()) o.occurrence = -1;
    o.coefficient = index(6);
    if (o.coefficient >= CoefficientTexts().size()) o.coefficient = -1;
    // Text fields set a spin edit only when they hold a value it can show.
    auto number = [&](int field, int low, int high, int& target) {
        bool ok = false;
        const int v = KMisc::GetToken(t, field).trimmed().toInt(&ok);
        if (ok && v >= low && v <= high) target = v;
    };
    number(5, 1, 50, o.window);
    // The data type was saved as text, so it is found by name, under the word labels or the pixel
    // labels.
    o.dataType = entryIndex(KMisc::GetToken(t, 7), DataTypeTexts(false), DataTypeTexts(true));
    o.animation = KMisc::GetTokenB(t, 8);
    number(9, 2, 9, o.tolerance);
    number(10, 0, 10000, o.iterations);
    o.classical = KMisc::GetTokenB(t, 11);
    // The whole int range is allowed: any text that parses as an int becomes the seed, negative
    // ones included.
    number(12, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), o.seed);
}

// --- Counting ----------------------------------------------------------------------------------

namespace {

// Tells whether two codings of the same document occur together under a proximity rule. A text
// coding never pairs with an image coding, since paragraphs and rectangles have no common measure.
// The within-case and within-document modes don't belong here: they would fall into the default
// branch, so callers handle them first.
bool paired(const Segment& s, const Segment& t, int occurrence, int w) {
    if (s.isImage != t.isImage) return false;
    if (s.isImage) {
        switch (occurrence) {
            case InWindow: return MMEdit::IsRectNear(t.rect, s.rect, w);
            case SegmentOverlap: return MMEdit::IsRectOverlap(s.rect, t.rect);
            // The same segment, for images, means that the overlap measure exceeds 90; exactly 90
            // is not enough.
            default: return MMEdit::PctRectOverlap(s.rect, t.rect) > 90;
        }
    }
    switch (occurrence) {
        // Compares the start of one coding with the end of the other, both ways round, so the
        // order of the arguments doesn't matter. With w = 2, a coding ending in paragraph 4 and
        // one starting in paragraph 6 pair up; one starting in paragraph 7 doesn't, if its end is
        // further still from the first one's start.
        case InWindow: return std::abs(s.parStart - t.parEnd) <= w || std::abs(t.parStart - s.parEnd) <= w;
        // The comparisons include equality, so codings that merely touch count as overlapping: one
        // ending at position 20 pairs with one starting at 20.
        case SegmentOverlap: return s.selStart <= t.selEnd && t.selStart <= s.selEnd;
        // The shifts of both ends are added and may total 2. Codings 10-20 and 11-21 differ by 1 +
        // 1 and match; 10-20 and 12-21 differ by 2 + 1 and don't.
        default: return std::abs(s.selStart - t.selStart) + std::abs(s.selEnd - t.selEnd) < 3;
    }
}

}  // namespace

// Adds one unit, a case or a document, to the running totals and empties the list so that the next
// unit starts afresh. counts grows by one per coding in each mode, while the matrix grows per unit
// or per pair of codings according to the mode. Both are added to, never reset, so the caller must
// pass them zeroed at the start. counts is indexed from 0, the matrix from 1.
void ComputeCooccurrence(QVector<Segment>& segments, int occurrence, int window, const QHash<QString, int>& itemIndex,
                         sMatrix& matrix, std::vector<int>& counts) {
    std::vector<int> idx;
    idx.reserve(std::size_t(segments.size()));
    for (const Segment& s : segments) {
        const int i = itemIndex.value(s.codeN.toUpper(), 0);
        idx.push_back(i);
        if (i > 0) ++counts[std::size_t(i - 1)];
    }
    // Here presence is what matters: three codings of one code in a case add 3 to its entry in
    // counts but only 1 to its diagonal cell. Repeated codes are therefore reduced to distinct
    // ones first.
    if (occurrence == WithinCase || occurrence == WithinDocument) {
        std::vector<int> distinct;
        for (int i : idx)
            if (i > 0 && std::find(distinct.begin(), distinct.end(), i) == distinct.end()) distinct.push_back(i);
        for (int i : distinct)
            for (int j : distinct) matrix.IncrementD2(i, j, 1);
    } else {
        // A window of 1 means the same paragraph, so the permitted distance is one less than the
        // window.
        const int w = window - 1;
        const qsizetype n = segments.size();
        // Goes through ordered pairs, which fills both halves of the matrix. Each coding also
        // meets itself once, so the diagonal holds at least the number of codings; two overlapping
        // codings of the same code add 4 there, two for themselves and two for the pair.
        for (qsizetype a = 0; a < n; ++a) {
            if (idx[std::size_t(a)] <= 0) continue;
            for (qsizetype b = 0; b < n; ++b) {
                if (idx[std::size_t(b)] <= 0) continue;
                if (a == b || paired(segments[a], segments[b], occurrence, w))
                    matrix.IncrementD2(idx[std::size_t(a)], idx[std::size_t(b)], 1);
            }
        }
    }
    segments.clear();
}

namespace {

// Item names sorted as the lists show them: letter case aside, in the user's order.
QStringList sortedByName(QStringList names) {
    // The stable sort keeps names that compare equal, such as those differing only in letter case,
    // in the order they came in.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

QString workPath(const PassOptions& p, const QString& name) {
    return QDir(p.folder).filePath(name);
}

// The codings of one document variable of the current case: the visible codings whose code (or
// virtual group) is an item. words receives the document's word count when asked for.
struct DocumentCodings {
    bool image = false;
    // Kept after reading, because the pixel count of an image coding is later worked out from
    // these lines.
    QStringList areaLines;
    // Filled for text documents only. The structure is reused from one document to the next, so
    // after an image this still holds the layout of an earlier text; test image before using it.
    richtext::DocLayout layout;
    QVector<Segment> segments;
    double size = 0;  // words, or pixels of an image
};

// Fills d with the wanted codings of one document and returns false when there is nothing to use.
// True doesn't promise any segments: the document may hold only codings that are not items.
// everyText asks for the word count of the whole document, words for that of each coding.
bool readDocument(CodeRetrievalFrm::RetrievalSource& source, const QString& var, const QHash<QString, int>& itemIndex,
                  const QStringList& itemNames, const QStringList& virtualGroups, bool everyText, bool words,
                  DocumentCodings& d) {
    d.segments.clear();
    d.size = 0;
    d.image = source.isImageVar(var);
    // Shared filter for images and texts. A name without a colon is no coding, hidden ones are
    // dropped, and the code is replaced by its virtual group before the lookup. codeS keeps the
    // full coding name, needed to find the coding again, while codeN takes the spelling of the
    // item list. fill runs only for accepted codings, which spares the work of measuring the rest.
    auto add = [&](const QString& name, auto&& fill) {
        if (!name.contains(u':') || !source.mayView(name)) return;
        const QString code = KMisc::VirtualName(MainUnit::CodeOfName(name), virtualGroups);
        const int i = itemIndex.value(code.toUpper(), 0);
        if (i <= 0) return;
        Segment s;
        s.codeS = name;
        s.codeN = itemNames[i - 1];
        fill(s);
        d.segments.append(s);
    };
    if (d.image) {
        const QString areas = source.areaText(var);
        if (areas.isEmpty()) return false;
        d.areaLines = MMEdit::AreaLines(areas);
        const QString header = d.areaLines.value(0);
        // Both sides are converted to double before multiplying, so a large image cannot overflow
        // an integer.
        d.size = double(KMisc::GetToken(header, 2).toLongLong()) * double(KMisc::GetToken(header, 3).toLongLong());
        // The list is turned into coding names in place, so a copy is used; the area lines
        // themselves are still needed for the rectangles.
        QStringList names = d.areaLines;
        MMEdit::GBookmarkGetList(names);
        for (const QString& name : names)
            add(name, [&](Segment& s) {
                s.isImage = true;
                s.rect = MMEdit::GetCodeRect(name, d.areaLines);
            });
        return true;
    }
    const QByteArray stored = source.storedDocument(var);
    // Without the RTF keyword that opens a bookmark there are no codings, so the cost of parsing
    // is avoided. When the word total is wanted the document is parsed all the same, because
    // uncoded documents count in that total too.
    if (!everyText && !stored.contains("bkmkstart")) return false;
    if (!CodeSequence::StoredLayout(stored, d.layout)) return false;
    if (everyText) {
        int words = 0;
        KMisc::CleanText(d.layout.plainText(0, int(d.layout.chars.size())), words, u' ', true);
        d.size = words;
    }
    const richtext::DocLayout& l = d.layout;
    // Positions are counted as the user sees the text: the bookmarks' own markers take no place,
    // so that a coding ending where another begins touches it.
    std::vector<int> markers;
    markers.reserve(std::size_t(l.bookmarks.size()) * 2);
    for (const richtext::BookmarkSpan& b : l.bookmarks) {
        // The start marker is listed even when the bookmark has no end, since it takes up a
        // position in the layout whether or not the bookmark is a coding.
        markers.push_back(b.startMarker);
        if (b.endMarker >= 0) markers.push_back(b.endMarker);
    }
    std::sort(markers.begin(), markers.end());
    // Subtracts the number of markers lying strictly before pos, found by binary search, which is
    // why the list must be sorted. With markers at 0, 6 and 7, the end marker at 6 maps to 5 and
    // the text starting at 8 also maps to 5, so the two codings touch.
    auto textPos = [&](int pos) { return pos - int(std::lower_bound(markers.begin(), markers.end(), pos) - markers.begin()); };
    for (const richtext::BookmarkSpan& b : l.bookmarks) {
        // A bookmark that was never closed has no extent and gives no segment.
        if (b.endMarker < 0) continue;
        add(b.name, [&](Segment& s) {
            // Objects at the edges (other codings' markers, pictures) are stepped over, so the
            // paragraphs are those of the first and last characters.
            int first = b.textStart(), last = b.endMarker;
            while (first < last && l.isObject(first)) ++first;
            while (last > first && l.isObject(last - 1)) --last;
            s.selStart = textPos(first);
            s.selEnd = textPos(last);
            s.parStart = l.paragraphOf(first);
            // last is one past the final character, hence the step back. The maximum covers a
            // coding with nothing left between its edges, where last - 1 would fall before first.
            s.parEnd = l.paragraphOf(std::max(first, last - 1));
            if (words) KMisc::CleanText(l.plainText(first, last), s.nbWords, u' ', true);
        });
    }
    return true;
}

// Walks the cases, reporting progress at most every 200 ms; false when the user stopped.
bool walkCases(CodeRetrievalFrm::RetrievalSource& source, const PassOptions& p,
               const std::function<void(quint32 record)>& visit) {
    QElapsedTimer since;
    since.start();
    bool first = true, stopped = false;
    // Progress is reported before the filter test, so cases outside the grid view still move the
    // percentage and still let the user stop. The first case reports at once, and later ones only
    // after the interval has passed.
    source.walk([&](quint32 record, int index, int count) {
        if (p.progress && (first || since.elapsed() > 200)) {
            first = false;
            since.restart();
            if (!p.progress(count > 0 ? int(index * 100.0 / count) : 0)) {
                stopped = true;
                return false;
            }
        }
        // True here skips the case and goes on to the next; false is reserved for ending the walk.
        if (!source.inGridView()) return true;
        visit(record);
        return true;
    });
    return !stopped;
}

// The file holds the number of items, then one item name per line.
void writeCrossdat1(const PassOptions& p, const QStringList& items) {
    WriteWorkFile(workPath(p, kCrossDat1), QStringList{QString::number(items.size())} + items);
}

// From the similarity matrix on: CROSSDAT.2, DATA.MAP, the clustering, KORVADEL.CL3, DATA.CLU.
void finish(sMatrix& matrix, const KMisc::TCrossArray& cross, const PassOptions& p, Result& r) {
    const int n = int(r.items.size());
    KMisc::WriteCrossArrayToFile(workPath(p, kCrossDat2), cross);
    QStringList map{QString::number(n)};
    map += r.items;
    // Writes distances, 1 minus similarity, for the upper triangle row by row: with three items
    // the pairs come as 1-2, 1-3, 2-3. ReadMatrix depends on this order. The loop must come before
    // the clustering, which overwrites the matrix.
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) map << kv::rt::FloatToStr(1.0 - matrix.Recall(i, j), p.formatSettings);
    WriteWorkFile(workPath(p, kDataMap), map);
    if (p.status) p.status(QStringLiteral("Computing cluster analysis"));
    VMatrix schedule(1, std::max(n, 1));
    r.joins = AverageLinkage::CLUSV(matrix, n, schedule);
    if (p.status) p.status(QStringLiteral("Sorting dendrogram"));
    r.leafOrder = AverageLinkage::PRETRE(n, r.joins);
    // Passed by reference to the next call, where 0 asks for a proposal; another value is taken as
    // the user's choice.
    r.numClusters = p.numClusters;
    r.schedule = AverageLinkage::NEWTREE(n, r.joins, schedule, r.items, r.numClusters, workPath(p, kSchedule),
                                         p.formatSettings);
    // The file holds the item count, the names in leaf order, then one line per join, which for n
    // items makes 1 + n + (n - 1) = 2n lines.
    QStringList clu{QString::number(n)};
    for (int item : r.leafOrder) clu << r.items.value(item - 1);
    for (std::size_t k = 0; k < r.joins.Left.size(); ++k)
        clu << QString::number(r.joins.Left[k]) + u' ' + QString::number(r.joins.Right[k]);
    WriteWorkFile(workPath(p, kDataClu), clu);
    r.ready = true;
}

}  // namespace

// Compares codes. It counts co-occurrences over all the chosen codes, drops the codes that were
// never met, and converts the remaining counts into similarities. A missing result is told by
// ready staying false: with a message when there are too few codes or none were found, without one
// when the user stopped.
Result OutputSimilarityMatrix(const Options& o, CodeRetrievalFrm::RetrievalSource& source, const PassOptions& p) {
    Result r;
    if (p.status) p.status(QStringLiteral("Computing similarity matrix"));
    QStringList names;
    // Codes differing only in letter case share one upper-case key in the index, so duplicates are
    // removed here; otherwise one of two rows would stay empty.
    for (const QString& c : o.codes)
        if (!names.contains(c, Qt::CaseInsensitive)) names << c;
    if (names.size() < 2) {
        r.message = QStringLiteral("Cannot compute similarity matrix! At least 2 codes must me selected.");
        return r;
    }
    names = sortedByName(names);
    const int all = int(names.size());
    QHash<QString, int> itemIndex;
    for (int i = 0; i < all; ++i) itemIndex.insert(names[i].toUpper(), i + 1);
    sMatrix counts(all, all);
    std::vector<int> codings(std::size_t(all), 0);
    QVector<Segment> unit;
    DocumentCodings doc;
    const bool stopped = !walkCases(source, p, [&](quint32) {
        for (const QString& var : o.docVars) {
            if (!readDocument(source, var, itemIndex, names, p.virtualGroups, false, false, doc)) continue;
            unit += doc.segments;
            // Except for the within-case mode, the tally runs after each document and empties
            // unit, so codings of different documents never meet. Within a case, the segments pile
            // up over all variables and are tallied once after the loop.
            if (o.occurrence != WithinCase) ComputeCooccurrence(unit, o.occurrence, o.window, itemIndex, counts, codings);
        }
        if (o.occurrence == WithinCase) ComputeCooccurrence(unit, o.occurrence, o.window, itemIndex, counts, codings);
    });

    // Codes never met leave the matrix.
    std::vector<int> kept;
    for (int i = 1; i <= all; ++i)
        if (codings[std::size_t(i - 1)] > 0) kept.push_back(i);
    const int n = int(kept.size());
    for (int i : kept) {
        r.items << names[i - 1];
        r.itemCounts.push_back(codings[std::size_t(i - 1)]);
    }
    // Done before the tests below, so the file is rewritten even after a stop or when no code was
    // met; in the latter case it holds just the count 0.
    writeCrossdat1(p, r.items);
    if (stopped) return r;
    if (n == 0) {
        r.message = QStringLiteral("No code found!");
        return r;
    }
    sMatrix matrix(n, n);
    // Copies the rows and columns of the kept codes. Row numbers start at 1 but the row pointers
    // are indexed from 0: if codes 2 and 5 are kept, cell (1, 2) of the new matrix comes from row
    // 2, element 4.
    for (int a = 1; a <= n; ++a) {
        const float* from = counts.RecallRow(kept[std::size_t(a - 1)]);
        float* to = matrix.RecallRow(a);
        for (int b = 1; b <= n; ++b) to[b - 1] = from[kept[std::size_t(b - 1)] - 1];
    }
    // One element more than n squared, because the cells are numbered from 1: cell (i, j) is
    // element (i - 1) * n + j.
    KMisc::TCrossArray cross(std::size_t(n) * std::size_t(n) + 1);
    SimilarityIndexes::ComputeCodeSimilarities(matrix, n, KindOfCoefficient(o.coefficient), cross, r.range);
    finish(matrix, cross, p, r);
    return r;
}

// Compares cases. Each case with at least one wanted coding becomes a row of values per code, and
// the rows are compared with one another. Cases without codings get no row, and at least two rows
// are needed.
Result OutputSimilarityMatrix2(const Options& o, CodeRetrievalFrm::RetrievalSource& source, const PassOptions& p) {
    Result r;
    if (p.status) p.status(QStringLiteral("Computing similarity matrix"));
    QStringList columns;
    for (const QString& c : o.codes)
        if (!columns.contains(c, Qt::CaseInsensitive)) columns << c;
    columns = sortedByName(columns);
    const int m = int(columns.size());
    QHash<QString, int> columnIndex;
    for (int i = 0; i < m; ++i) columnIndex.insert(columns[i].toUpper(), i + 1);
    const int d = o.dataType;
    // Only percentages need the word total of each document, so whole texts are cleaned and
    // counted in that mode alone.
    const bool everyText = d == PercentOfWords;
    std::vector<std::vector<double>> rows;
    QSet<QString> labels;
    DocumentCodings doc;
    const bool stopped = !walkCases(source, p, [&](quint32 record) {
        double total = 0;
        bool opened = false;
        for (const QString& var : o.docVars) {
            if (!readDocument(source, var, columnIndex, columns, p.virtualGroups, everyText, d >= NumberOfWords, doc)) continue;
            // The size is added even when the document has no wanted coding, so the percentages
            // relate to all the documents read for the case.
            total += doc.size;
            for (const Segment& s : doc.segments) {
                const int col = columnIndex.value(s.codeN.toUpper());
                // The row, its label and its record number are added together on the first coding,
                // which keeps the three lists the same length and in the same order.
                if (!opened) {
                    opened = true;
                    rows.emplace_back(std::size_t(m), 0.0);
                    QString label = source.caseDesc().trimmed();
                    // Two cases may have the same description; the record number keeps their
                    // labels apart.
                    if (labels.contains(label)) label += QStringLiteral(" #") + QString::number(record);
                    labels.insert(label);
                    r.items << label;
                    // In this analysis the entry is the record number of the case, not a count.
                    r.itemCounts.push_back(int(record));
                }
                double& cell = rows.back()[std::size_t(col - 1)];
                switch (d) {
                    // Assigned rather than added, so repeated codings of a code still give 1; the
                    // other data types accumulate.
                    case CodeOccurrences: cell = 1; break;
                    case CodeFrequencies: cell += 1; break;
                    default:
                        if (s.isImage) {
                            cell += MMEdit::GetCodePixels(s.codeS, doc.areaLines) * 1000;
                        } else {
                            cell += s.nbWords;
                        }
                        break;
                }
            }
        }
        // Done once all documents of the case are summed: 40 coded words out of 800 give 5. Codes
        // can cover the same words, so a row may add up to more than 100.
        if (d == PercentOfWords && opened && total > 0)
            for (double& cell : rows.back()) cell = cell / total * 100;
    });
    const int n = int(rows.size());
    if (n < 2) {
        r.message = QStringLiteral("Not enough cases with codes for co-occurrences analysis!");
        return r;
    }
    writeCrossdat1(p, r.items);
    if (stopped) return r;
    VMatrix profiles(n, std::max(m, 1));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) profiles.Store(i + 1, j + 1, rows[std::size_t(i)][std::size_t(j)]);
    sMatrix matrix(n, n);
    KMisc::TCrossArray cross(std::size_t(n) * std::size_t(n) + 1);
    SimilarityIndexes::ComputeCaseSimilarities(profiles, n, m, matrix, cross, r.range, [&](int percent) {
        if (p.progress) p.progress(percent);
    });
    finish(matrix, cross, p, r);
    return r;
}

// Cuts the stored tree into k clusters without clustering again, so another number of clusters
// needs no new pass over the cases.
std::vector<int> ClusterColors(const Result& r, int k) {
    return AverageLinkage::ClusterNumbers(int(r.items.size()), k, r.joins, r.leafOrder);
}

QString NameOrNode(const QStringList& schedule, int k, const QString& field) {
    for (int m = k - 1; m >= 1; --m) {
        const QString& line = schedule.value(m - 1);
        if (KMisc::GetToken(line, 1) == field || KMisc::GetToken(line, 2) == field)
            return QStringLiteral(" Node ") + QString::number(m);
    }
    return u' ' + field;
}

// Row 0 holds the headings, so row k describes line k of the schedule and matches the node number
// used in later rows.
QVector<QStringList> AgglomerationRows(const QStringList& schedule) {
    QVector<QStringList> rows;
    rows.append({QStringLiteral("Node"), QStringLiteral("Group 1"), QStringLiteral("Group 2"), QStringLiteral("Similarity")});
    for (int k = 1; k <= schedule.size(); ++k) {
        const QString& line = schedule[k - 1];
        rows.append({QString::number(k), NameOrNode(schedule, k, KMisc::GetToken(line, 1)),
                     NameOrNode(schedule, k, KMisc::GetToken(line, 2)), KMisc::GetToken(line, 3)});
    }
    return rows;
}

// Builds a table with names in row 0 and column 0. The values fill the lower triangle and the
// diagonal, and full mirrors them into the upper one. Column names carry a leading blank, which
// row names don't.
QVector<QStringList> ResultGrid(const QStringList& items, const KMisc::TCrossArray& cross, bool similarity, bool full,
                                const kv::rt::TFormatSettings& fs) {
    const int n = int(items.size());
    QVector<QStringList> g(n + 1, QStringList(n + 1));
    for (int i = 1; i <= n; ++i) {
        g[0][i] = u' ' + items[i - 1];
        g[i][0] = items[i - 1];
    }
    // With too few cells for the items, the grid is returned with its headings only, instead of
    // reading past the end.
    if (cross.size() < std::size_t(n) * std::size_t(n) + 1) return g;
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) {
            const KMisc::TCrossArrayItem& c = cross[std::size_t(i - 1) * std::size_t(n) + std::size_t(j)];
            const QString text = similarity ? kv::rt::FloatToStrF(c.similarity, kv::rt::ffFixed, 15, 3, fs)
                                            : QString::number(c.count);
            g[j][i] = text;
            if (full) g[i][j] = text;
        }
    return g;
}

// Writes UTF-8 with a byte-order mark and CR LF after each line, the last included. QSaveFile
// replaces the old file only on commit, so a failed write leaves the earlier content in place and
// raises an exception.
void WriteWorkFile(const QString& fileName, const QStringList& lines) {
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw kv::rt::EInOutError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
}

QStringList ReadWorkFile(const QString& fileName) {
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, fileName);
    return lines;
}

// Rebuilds the distances and labels from the two files that finish wrote. The result is cleared
// first, so a false return leaves it empty.
bool ReadMatrix(const QString& folder, ReadBack& out) {
    out = ReadBack();
    const QStringList map = ReadWorkFile(QDir(folder).filePath(kDataMap));
    const QStringList clu = ReadWorkFile(QDir(folder).filePath(kDataClu));
    bool ok = false;
    const int n = map.value(0).trimmed().toInt(&ok);
    // Sizes are checked against the lines present before anything is allocated.
    const qint64 pairs = qint64(n) * (n - 1) / 2;
    if (!ok || n < 1 || map.size() < 1 + n + pairs || clu.size() < n + n) return false;
    out.n = n;
    out.distance.assign(std::size_t(n) * std::size_t(n), 0.0);
    qsizetype line = 1 + n;
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            const double v = std::fabs(KMisc::RobustStrToFloat(map[line++]));
            // Each distance is stored at both (i, j) and (j, i); the diagonal keeps the 0 it was
            // filled with.
            out.distance[std::size_t(i - 1) * std::size_t(n) + std::size_t(j - 1)] = v;
            out.distance[std::size_t(j - 1) * std::size_t(n) + std::size_t(i - 1)] = v;
        }
    // The item names in matrix order are followed by the join lines, so the list has 2n - 1
    // entries: n items, then n - 1 clusters.
    out.varLabel = map.mid(1, n) + clu.mid(1 + n, n - 1);
    return true;
}

// Turns selected grid cells into the distinct items and pairs they stand for. Cells on the
// diagonal, in the headings or beyond the labels are passed over. Ordering each pair by position
// makes the cells (5, 2) and (2, 5) the same pair.
void PairsOfCells(const QStringList& labels, const QVector<QPair<int, int>>& cells, QStringList& items,
                  QStringList& pairs) {
    QSet<QString> seenItems, seenPairs;
    for (const auto& [column, row] : cells) {
        if (column == row) continue;
        const int lo = std::min(column, row), hi = std::max(column, row);
        if (lo < 1 || hi > labels.size()) continue;
        // Labels may carry the leading blank used in the grid, which would prevent the match with
        // the item names.
        const QString a = labels[lo - 1].trimmed(), b = labels[hi - 1].trimmed();
        for (const QString& item : {a, b})
            if (!seenItems.contains(item)) {
                seenItems.insert(item);
                items << item;
            }
        const QString pair = a + u'\t' + b;
        if (!seenPairs.contains(pair)) {
            seenPairs.insert(pair);
            pairs << pair;
        }
    }
    items = sortedByName(items);
    pairs.sort(Qt::CaseInsensitive);
}

// Takes the item names of a cluster separated by semicolons and lists each pair once, the earlier
// name in sorted order first: four items give six pairs.
void PairsOfCluster(const QString& highlight, QStringList& items, QStringList& pairs) {
    items = sortedByName(highlight.split(u';', Qt::SkipEmptyParts));
    pairs.clear();
    for (qsizetype i = 0; i < items.size(); ++i)
        for (qsizetype j = i + 1; j < items.size(); ++j) pairs << items[i] + u'\t' + items[j];
}

// Lists the places where the wanted pairs occur together, applying the same pairing rules as the
// counting but keeping the codings themselves. Each pair of codings is examined once, and its text
// is extracted only when it is a hit.
QVector<CoocHit> FindHits(const Options& o, CodeRetrievalFrm::RetrievalSource& source, const QStringList& items,
                          const QStringList& pairs, const PassOptions& p) {
    QVector<CoocHit> hits;
    QHash<QString, int> itemIndex;
    for (qsizetype i = 0; i < items.size(); ++i) itemIndex.insert(items[i].toUpper(), int(i + 1));
    QSet<QString> wanted;
    for (const QString& pair : pairs) {
        const QString a = pair.section(u'\t', 0, 0).toUpper(), b = pair.section(u'\t', 1, 1).toUpper();
        // Codings are met in document order, which may be the reverse of the pair's order, so both
        // directions are entered.
        wanted.insert(a + u'\t' + b);
        wanted.insert(b + u'\t' + a);
    }
    // The search compares codings inside one document at a time, so the within-case mode is
    // treated like the within-document one, where any two codings of the document qualify.
    const int occurrence = o.occurrence == WithinCase ? WithinDocument : o.occurrence;
    const int w = o.window - 1;
    auto clean = [](const QString& text) {
        int words = 0;
        QString t = KMisc::CleanText(text, words, u' ', true);
        t.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        return t.trimmed();
    };
    DocumentCodings d;
    walkCases(source, p, [&](quint32 record) {
        QString desc;
        bool described = false;
        for (const QString& var : o.docVars) {
            if (!readDocument(source, var, itemIndex, items, p.virtualGroups, false, false, d)) continue;
            const QVector<Segment>& segs = d.segments;
            // Links a coding's full name to its bookmark so that its text can be fetched later. It
            // stays empty for images, whose layout would belong to an earlier text.
            QHash<QString, int> spanOf;
            if (!d.image)
                for (int b = 0; b < d.layout.bookmarks.size(); ++b) spanOf.insert(d.layout.bookmarks[b].name, b);
            auto textOf = [&](const Segment& s) -> QString {
                if (s.isImage) return {};
                const int b = spanOf.value(s.codeS, -1);
                if (b < 0) return {};
                const richtext::BookmarkSpan& span = d.layout.bookmarks[b];
                return clean(d.layout.plainText(span.textStart(), span.endMarker));
            };
            for (qsizetype i = 0; i < segs.size(); ++i)
                for (qsizetype j = i + 1; j < segs.size(); ++j) {
                    const Segment& si = segs[i];
                    const Segment& sj = segs[j];
                    if (occurrence != WithinDocument && !paired(si, sj, occurrence, w)) continue;
                    if (!wanted.contains(si.codeN.toUpper() + u'\t' + sj.codeN.toUpper())) continue;
                    // The coding whose item comes first in items is reported first, whatever the
                    // order in the document, so all hits of a pair read the same way round.
                    const bool iFirst = itemIndex.value(si.codeN.toUpper()) < itemIndex.value(sj.codeN.toUpper());
                    const Segment& f = iFirst ? si : sj;
                    const Segment& g = iFirst ? sj : si;
                    // The description is fetched once per case, and only for a case that has a
                    // hit.
                    if (!described) {
                        desc = source.caseDesc();
                        described = true;
                    }
                    CoocHit h;
                    h.record = record;
                    h.caseDesc = desc;
                    h.variable = var;
                    h.firstCoding = f.codeS;
                    h.secondCoding = g.codeS;
                    h.firstItem = f.codeN;
                    h.secondItem = g.codeN;
                    h.firstText = textOf(f);
                    h.secondText = textOf(g);
                    hits.append(h);
                }
        }
    });
    return hits;
}

// The value from which the colour is saturated: a maximum of 50 with contrast 40 gives 60 * 50 /
// 100 = 30. Contrast 0 gives the maximum itself, contrast 100 gives 0.
double HeatThreshold(double maximum, int contrast) {
    return (100 - contrast) * maximum / 100;
}

// Places a value on the scale up to 255. False means there is no shade for it, and level is then
// left unchanged.
bool HeatLevel(double a, double threshold, int& level) {
    if (a > threshold) {
        level = 255;
        return true;
    }
    if (a < -threshold) {
        level = -255;
        return true;
    }
    // Also prevents a division by zero; written as a negated comparison, it rejects a threshold
    // that is not a number as well.
    if (!(threshold > 0) || a < 0) return false;
    // The square root spreads out the low values: 20 against a threshold of 80 gives 255 * 0.5 =
    // 127.5, rounded to 128, where a linear scale would give 64.
    level = int(std::lround(255 * std::sqrt(a / threshold)));
    return true;
}

// The mask keeps the lowest eight bits, so 128 stays 128 and -255 becomes 1. Levels under 200 take
// white text.
HeatColor HeatColorOf(int level) {
    HeatColor c;
    c.red = c.green = level & 0xFF;
    c.whiteText = level < 200;
    return c;
}

// Must agree with NetworkFileLines, where an unlisted format also falls to the DL layout.
QString NetworkExtension(int format) {
    switch (format) {
        case Pajek: return QStringLiteral(".net");
        case NetDraw: return QStringLiteral(".vna");
        case NetMiner: return QStringLiteral(".ntf");
        default: return QStringLiteral(".dl");
    }
}

// Builds the text of a network file from the labels and a function giving each cell as displayed.
// Pairs are gathered first, in one pass over the upper triangle, and then written in the layout of
// the format. Cells that are empty, unreadable or not above 0 are left out, and without withPairs
// only the node part and headings remain.
QStringList NetworkFileLines(int format, const QStringList& labels, const std::function<QString(int i, int j)>& value,
                             bool withPairs, bool frequency, const QString& title) {
    const int n = int(labels.size());
    struct Pair {
        int i, j;
        QString text;
    };
    QVector<Pair> written;
    if (withPairs)
        for (int i = 1; i < n; ++i)
            for (int j = i + 1; j <= n; ++j) {
                const QString text = value(i, j).trimmed();
                QString number = text;
                number.replace(u',', u'.');
                bool ok = false;
                // Written with a decimal point whatever the locale shows: the readers of these
                // formats take no decimal comma.
                if (number.toDouble(&ok) > 0 && ok) written.append({i, j, frequency ? text : number});
            }
    QStringList out;
    switch (format) {
        case Pajek:
            out << QStringLiteral("*Vertices ") + QString::number(n);
            // Vertices are numbered from 1 in label order, and the arcs below refer to those
            // numbers.
            for (int k = 1; k <= n; ++k) out << QStringLiteral(" %1 %2").arg(k).arg(NetworkExport::QuotedLabel(labels[k - 1]));
            out << QStringLiteral("*Arcs");
            for (const Pair& p : written) out << QStringLiteral(" %1  %2 %3").arg(p.i).arg(p.j).arg(p.text);
            break;
        case NetDraw:
            out << QStringLiteral("*tie data")
                << (frequency ? QStringLiteral("from to frequency") : QStringLiteral("from to similarity"));
            // Ties name the items by label instead of by number. The three texts go into one arg
            // call, which fills the places in a single pass, so a percent sign and digit inside a
            // label are not taken for a place to fill.
            for (const Pair& p : written)
                out << QStringLiteral("%1 %2 %3")
                           .arg(NetworkExport::QuotedLabel(labels[p.i - 1]), NetworkExport::QuotedLabel(labels[p.j - 1]), p.text);
            break;
        case NetMiner: {
            QStringList nodes;
            // Commas separate the entries of the node list, so those inside a label become blanks;
            // l is a copy, which leaves the caller's labels alone.
            for (QString l : labels) nodes << l.replace(u',', u' ');
            out << QStringLiteral("NTF=2.4") << QStringLiteral("TITLE=") + title << QStringLiteral("N=") + QString::number(n)
                << QStringLiteral("NODELIST=") + nodes.join(u',') << QString() << QStringLiteral("ADJ#=1")
                << QStringLiteral("ADJNAME=Coding") << QString() << QStringLiteral("TYPE=WLIST")
                << QStringLiteral("DIRECTION=NO") << QStringLiteral("WEIGHT=YES") << QString() << QStringLiteral("DATA");
            for (const Pair& p : written) {
                out << QStringLiteral("%1,%2,%3").arg(p.i).arg(p.j).arg(p.text);
            }
            out << QString() << QStringLiteral("/DATA");
            break;
        }
        default: {
            QStringList quoted;
            for (const QString& l : labels) quoted << NetworkExport::QuotedLabel(l);
            out << QStringLiteral("dl n = %1 format = edgelist1").arg(n) << QStringLiteral("labels:")
                << quoted.join(QStringLiteral(", ")) << QStringLiteral("data:");
            for (const Pair& p : written) out << QStringLiteral("%1 %2 %3").arg(p.i).arg(p.j).arg(p.text);
        }
    }
    return out;
}

const QStringList& StatisticTexts() {
    static const QStringList texts = {QStringLiteral("Frequency"), QStringLiteral("% of top item"),
                                      QStringLiteral("% of left item"), QStringLiteral("Jaccard"),
                                      QStringLiteral("Dice"), QStringLiteral("Ochiai"), QStringLiteral("Inclusion")};
    return texts;
}

// Gives one cell of the matrix from the joint count co and the totals of the left and top items.
// With co 4, left 10 and top 5: 80.0% of top, 40.0% of left, Jaccard 4 / 11 = 0.364, Dice 8 / 15 =
// 0.533, Ochiai 4 / 7.071 = 0.566, inclusion 4 / 5 = 0.800. The frequency is handed back as the
// text received, and an unknown statistic gives an empty cell.
QString CustomMatrixCell(int statistic, int co, int nLeft, int nTop, const QString& frequency,
                         const kv::rt::TFormatSettings& fs) {
    auto fixed = [&](double v, int decimals) { return kv::rt::FloatToStrF(v, kv::rt::ffFixed, 15, decimals, fs); };
    double denominator = 0;
    switch (statistic) {
        case StatFrequency: return frequency;
        case StatPctTop: denominator = nTop; break;
        case StatPctLeft: denominator = nLeft; break;
        // The conversion to double comes before the sum, and before the product for Ochiai, so
        // large totals cannot overflow an int.
        case StatJaccard: denominator = double(nTop) + nLeft - co; break;
        case StatDice: denominator = double(nTop) + nLeft; break;
        case StatOchiai: denominator = std::sqrt(double(nTop) * nLeft); break;
        case StatInclusion: denominator = std::min(nTop, nLeft); break;
        default: return {};
    }
    // An item with no occurrence gives no ratio.
    if (!(denominator > 0)) return {};
    switch (statistic) {
        case StatPctTop:
        case StatPctLeft: return fixed(co / denominator * 100, 1) + u'%';
        case StatDice: return fixed(2.0 * co / denominator, 3);
        default: return fixed(co / denominator, 3);
    }
}

}  // namespace Cooccurrence
