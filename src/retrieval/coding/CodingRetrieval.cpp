/*
 * Finds coded segments that answer a query and writes them as rows of a hit grid, with text
 * helpers that show, save and restore the query. RetrieveCodings logs the query and drives one
 * Pass, which first works out columns and lookup sets and then walks the cases, examining each
 * checked document variable. Segments come from an image's area lines, from a document's stored
 * text, or from the coding index when the source can stamp the document. Either way, each
 * candidate is tested against the other segments of the same document, and the codes it meets
 * gather in shared state that the row writer reads. That state belongs to one document or one
 * candidate, so it has to be reset before the next.
 */
#include "retrieval/coding/CodingRetrieval.h"

#include <QElapsedTimer>
#include <QLatin1StringView>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

namespace CodeRetrievalFrm {

// The order must follow the Criterion enum, because a query stores only the index. The lists are
// built once and returned by reference.
const QStringList& CriteriaTexts() {
    static const QStringList texts = {QStringLiteral("equal to"),    QStringLiteral("enclosing"),
                                      QStringLiteral("included in"), QStringLiteral("overlapping"),
                                      QStringLiteral("followed by"), QStringLiteral("preceded by"),
                                      QStringLiteral("near")};
    return texts;
}
const QStringList& BoolTexts() {
    static const QStringList texts = {QStringLiteral("is"), QStringLiteral("is not")};
    return texts;
}
const QStringList& AndOrTexts() {
    static const QStringList texts = {QStringLiteral("and"), QStringLiteral("or")};
    return texts;
}

namespace {
// An index outside the list gives an empty string, so a query with an odd criterion still yields a
// header and a log text.
QString itemOf(const QStringList& list, int index) {
    return index >= 0 && index < list.size() ? list[index] : QString();
}
bool containsCI(const QStringList& list, const QString& s) {
    return list.contains(s, Qt::CaseInsensitive);
}
}  // namespace

// Character positions decide containment and order, paragraph numbers decide distance; d matters
// only to the last three criteria. Equal spans also satisfy enclosing, included in and
// overlapping.
bool TextCriterion(int criterion, const SegmentInfo& a, const SegmentInfo& b, int d) {
    switch (criterion) {
        case EqualTo:
            // The two end differences are added, which tolerates a slip of up to three characters
            // in total. Segments 10-20 and 11-22 differ by 1 + 2 = 3 and count as equal; 10-20 and
            // 12-22 differ by 4 and do not.
            return std::abs(b.SelStart - a.SelStart) + std::abs(b.SelEnd - a.SelEnd) < 4;
        case Enclosing:
            return b.SelStart >= a.SelStart && b.SelEnd <= a.SelEnd;
        case IncludedIn:
            return a.SelStart >= b.SelStart && a.SelEnd <= b.SelEnd;
        // Testing only b's ends would miss a lying wholly inside b: with a 10-20 and b 5-30
        // neither end of b is within a, but a's start is within b. Bounds are inclusive, so
        // segments that merely touch count too.
        case Overlapping: {
            auto within = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
            return within(b.SelStart, a.SelStart, a.SelEnd) || within(b.SelEnd, a.SelStart, a.SelEnd) ||
                   within(a.SelStart, b.SelStart, b.SelEnd) || within(a.SelEnd, b.SelStart, b.SelEnd);
        }
        // Here b must start strictly after a's end, and at most d paragraphs further on. If a ends
        // in paragraph 3 and b starts in paragraph 5, the gap is 2, which holds for d = 2 and
        // fails for d = 1.
        case FollowedBy:
            return b.SelStart > a.SelEnd && b.ParStart - a.ParEnd <= d;
        case PrecededBy:
            return a.SelStart > b.SelEnd && a.ParStart - b.ParEnd <= d;
        case Near:
            return std::abs(a.ParStart - b.ParEnd) <= d || std::abs(b.ParStart - a.ParEnd) <= d;
        default:
            return false;
    }
}

// Same roles as in TextCriterion: a is the candidate, b the other coding. Mind the argument order
// below, since enclosing asks whether b lies in a and included in asks the reverse.
bool ImageCriterion(int criterion, const SegmentInfo& a, const SegmentInfo& b, int d) {
    switch (criterion) {
        case EqualTo:
            return MMEdit::PctRectOverlap(a.Rect, b.Rect) >= 85;
        case Enclosing:
            return MMEdit::IsRectIncluded(b.Rect, a.Rect);
        case IncludedIn:
            return MMEdit::IsRectIncluded(a.Rect, b.Rect);
        case Overlapping:
            return MMEdit::IsRectOverlap(a.Rect, b.Rect);
        case Near:
            return MMEdit::IsRectNear(a.Rect, b.Rect, d);
        default:  // an image has no order: followed by and preceded by never hold
            return false;
    }
}

// An empty list gives "[]", two characters long, and CRInfo counts on that length to tell that
// nothing was added.
QString CheckListText(const QStringList& checked) {
    return u'[' + checked.join(u';') + u']';
}

QStringList CheckListItems(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(u'[')) t.remove(0, 1);
    if (t.endsWith(u']')) t.chop(1);
    QStringList items;
    // Splitting an empty text still gives one empty item; dropping empty items is what turns "[]"
    // into an empty list.
    for (const QString& s : t.split(u';'))
        if (!s.isEmpty()) items.append(s);
    return items;
}

// Only a condition with the relation "is" has met codes to name; "is not" holds because nothing
// was met. The column is therefore in use when the first condition is positive, or a second one in
// force is.
bool ConditionsShown(const CodingQuery& q) {
    return q.isIf && (q.isBool == 0 || (q.isAnd && q.isBool2 == 0));
}

QString ConditionHeader(const CodingQuery& q) {
    if (!ConditionsShown(q)) return {};
    QString header = q.isBool == 0 ? itemOf(CriteriaTexts(), q.criteria) : itemOf(CriteriaTexts(), q.criteria2);
    // Both criteria are named only when both conditions are positive and differ: criteria 0 and 6
    // give "Equal to/near". Otherwise the one positive condition, or the first of two alike,
    // supplies the header.
    if (q.isAnd && q.isBool == 0 && q.isBool2 == 0 && q.criteria != q.criteria2)
        header = itemOf(CriteriaTexts(), q.criteria) + u'/' + itemOf(CriteriaTexts(), q.criteria2);
    if (!header.isEmpty() && header[0] >= u'a' && header[0] <= u'z') header[0] = header[0].toUpper();
    return header;
}

// Relies on the three distance criteria standing last in the enum. A criterion added after them
// would be taken to use the distance as well.
bool DistanceShown(const CodingQuery& q) {
    return q.isIf && (q.criteria >= FollowedBy || (q.isAnd && q.criteria2 >= FollowedBy));
}

QString CRInfo(const CodingQuery& q) {
    QStringList lines;
    auto line = [&](const QString& key, const QString& value) { lines.append(KMisc::Bold(key) + u' ' + value); };
    line(QStringLiteral("Search in:"), CheckListText(q.docVars));
    line(QStringLiteral("Codes:"), CheckListText(q.codes));
    if (q.isIf) {
        line(QStringLiteral("Conditions:"), itemOf(BoolTexts(), q.isBool) + u' ' + itemOf(CriteriaTexts(), q.criteria) +
                                                u' ' + CheckListText(q.codes2));
        if (q.isAnd)
            line(itemOf(AndOrTexts(), q.isAndOr) + u':', itemOf(BoolTexts(), q.isBool2) + u' ' +
                                                             itemOf(CriteriaTexts(), q.criteria2) + u' ' +
                                                             CheckListText(q.codes22));
        if (DistanceShown(q))
            line(QStringLiteral("Parameter:"), QString::number(q.distance) + u' ' +
                                                   (q.onlyImageVars ? QStringLiteral("pixels") : QStringLiteral("paragraphs")));
    }
    // More than two characters means that something stands between the brackets.
    const QString vars = CheckListText(q.addedVars);
    if (vars.size() > 2) line(QStringLiteral("Add variables:"), vars);
    QString info = lines.join(QStringLiteral("\r\n"));
    // The clean-up runs over the finished text, so "[A;B]" reads "A; B". It also touches brackets
    // and semicolons inside code or variable names, which makes this text fit for display and not
    // for reading back.
    info.remove(u'[');
    info.remove(u']');
    info.replace(u';', QStringLiteral("; "));
    return info;
}

// Field order is the file format, and QueryFromSavedContent takes the fields by number, so both
// must change together. The code list of a condition that is switched off is written as an empty
// field, which keeps the later fields in their places.
QString SavedQueryContent(const CodingQuery& q) {
    auto tf = [](bool b) { return b ? QStringLiteral("T") : QStringLiteral("F"); };
    const QStringList f = {CheckListText(q.docVars),
                           CheckListText(q.codes),
                           tf(q.isIf),
                           QString::number(q.isBool),
                           QString::number(q.criteria),
                           q.isIf ? CheckListText(q.codes2) : QString(),
                           tf(q.isAnd),
                           QString::number(q.isAndOr),
                           QString::number(q.isBool2),
                           QString::number(q.criteria2),
                           q.isAnd ? CheckListText(q.codes22) : QString(),
                           CheckListText(q.addedVars),
                           QString::number(q.distance)};
    return f.join(QChar(30));
}

void QueryFromSavedContent(const QString& content, CodingQuery& q) {
    QString t = content;
    t.replace(QChar(30), u'\t');
    // Writes only a value from 0 to count - 1. A missing or foreign number, such as 9 for one of
    // the seven criteria, leaves the query's present value, so a later lookup by index stays in
    // range. Lists and flags, by contrast, are overwritten.
    auto index = [&](int n, int count, int& into) {
        const int v = KMisc::GetTokenI(t, n, -1);
        if (v >= 0 && v < count) into = v;
    };
    q.docVars = CheckListItems(KMisc::GetToken(t, 1));
    q.codes = CheckListItems(KMisc::GetToken(t, 2));
    q.isIf = KMisc::GetTokenB(t, 3);
    index(4, 2, q.isBool);
    index(5, kCriterionCount, q.criteria);
    q.codes2 = CheckListItems(KMisc::GetToken(t, 6));
    q.isAnd = KMisc::GetTokenB(t, 7);
    index(8, 2, q.isAndOr);
    index(9, 2, q.isBool2);
    index(10, kCriterionCount, q.criteria2);
    q.codes22 = CheckListItems(KMisc::GetToken(t, 11));
    q.addedVars = CheckListItems(KMisc::GetToken(t, 12));
    const int d = KMisc::GetTokenI(t, 13, -1);
    if (d >= 1 && d <= 100) q.distance = d;
}

RetrievalSource::~RetrievalSource() = default;

// The total, not the visible count, chooses singular or plural: 1 visible of 5 gives "1 of 5
// Hits", 0 visible of 1 gives "0 of 1 Hit". The title must bring its own trailing space.
QString HitsCaption(const QString& title, int visible, int total) {
    QString caption = title + QString::number(visible);
    if (visible < total) caption += QStringLiteral(" of ") + QString::number(total);
    return caption + (total == 1 ? QStringLiteral(" Hit") : QStringLiteral(" Hits"));
}

// Returns an empty string rather than "[]" when there is nothing to retrieve, so a caller can test
// the result with isEmpty.
QString CodesToRetrieve(const QString& item, bool isCategory, const QStringList& codesBelow) {
    if (!isCategory) return item.isEmpty() ? QString() : CheckListText({item});
    if (codesBelow.isEmpty()) return {};
    return CheckListText(codesBelow);
}

namespace {

// The number is formatted with a point first and the separator swapped afterwards, since
// QString::number ignores the locale.
QString fixed(double value, int decimals, const kv::rt::TFormatSettings& fs) {
    QString s = QString::number(value, 'f', std::clamp(decimals, 0, 15));
    if (fs.DecimalSeparator != u'.') s.replace(u'.', fs.DecimalSeparator);
    return s;
}

// The pre-filter: the stored text must mention one of the words. Code names are matched without
// regard to case everywhere else, so the words are too, or a document whose bookmarks spell a
// code otherwise would be skipped.
bool anySearchWord(const QByteArray& stored, const QStringList& words) {
    // Without words nothing can be ruled out, so the document passes. This is also how a
    // switched-off pre-filter works, as prepare then empties the list.
    if (words.isEmpty()) return true;
    // The view wraps the stored bytes without converting them, which matters because this runs
    // over whole documents.
    const QLatin1StringView text(stored.constData(), stored.size());
    for (const QString& w : words) {
        const QByteArray latin = w.toLatin1();
        if (text.contains(QLatin1StringView(latin), Qt::CaseInsensitive)) return true;
    }
    return false;
}

// One coding of the current document, its name taken apart into the values that the row needs. For
// an image the segment's rectangle is used, for a text its positions.
struct Decoded {
    SegmentInfo seg;
    QString date, coder, memo;
    int memoType = 0;
};

// Holds the query, source, options and result by reference, so all four must outlive it. Call
// prepare once before run: run relies on the column numbers, the sets of codes and the index
// pointer set there.
class Pass {
public:
    Pass(const CodingQuery& q, RetrievalSource& src, const RetrievalOptions& opt, RetrievalResult& res)
        : q_(q), src_(src), opt_(opt), res_(res) {}

    void prepare() {
        res_.conditionsShown = ConditionsShown(q_);
        // Condition codes are added only for conditions in force. Codings of other codes can
        // affect no row and are dropped early. The set holds case-folded codes, so lookups must
        // fold too.
        QStringList read = q_.codes;
        if (q_.isIf) read += q_.codes2;
        if (q_.isIf && q_.isAnd) read += q_.codes22;
        for (const QString& c : read) toRead_.insert(c.toCaseFolded());
        // Only candidate codes become search words. A document that mentions condition codes alone
        // can hold no hit, so there is no reason to read it.
        words_ = q_.codes;
        KMisc::FixFastTokenList(words_);
        if (!opt_.usePrefilter) words_.clear();

        // With two document variables in the project and two added variables, the base is 13: the
        // added ones take columns 12 and 13, and the locator takes column 15.
        res_.base = q_.memoList.size() > 1 ? 13 : 12;
        res_.addedCount = int(q_.addedVars.size());
        res_.locatorColumn = res_.base + res_.addedCount;
        columns_ = res_.locatorColumn + 1;
        QStringList h(columns_);
        h[kCategoryCol] = QStringLiteral("Category");
        h[kCodeCol] = QStringLiteral("Code");
        h[kConditionCol] = ConditionHeader(q_);
        h[kCaseCol] = QStringLiteral("Case");
        h[kTextCol] = QStringLiteral("Text");
        h[kCoderCol] = QStringLiteral("Coder");
        h[kDateCol] = QStringLiteral("Date");
        h[kWordsCol] = QStringLiteral("Words");
        h[kPctWordsCol] = QStringLiteral("%") + QChar(0x00A0) + QStringLiteral("Words");
        h[kMemoCol] = QStringLiteral("Memo");
        h[kVariableCol] = QStringLiteral("Variable");
        // With base 12 the first added variable lands on column 11 and replaces the title
        // "Variable", so this must come after the fixed titles. addRow fills its cells in the same
        // order.
        for (int k = 0; k < res_.addedCount; ++k) h[res_.base - 1 + k] = q_.addedVars[k];
        res_.header = h;
        index_ = src_.codingIndex();
        if (index_)
            for (const QString& w : words_) wordIds_.push_back(index_->wordId(w));
    }

    void run() {
        QElapsedTimer sinceReport;
        sinceReport.start();
        bool first = true;
        src_.walk([&](quint32 record, int index, int count) {
            if (opt_.progress && (first || sinceReport.elapsed() > 200)) {
                first = false;
                sinceReport.restart();
                // A refusal ends the walk before this case is examined; rows found so far stay in
                // the result. Index 3 of 8 reports 37, and a count of zero reports 0 instead of
                // dividing.
                if (!opt_.progress(count > 0 ? int(index * (100.0 / count)) : 0)) return false;
            }
            if (!src_.inGridView()) return true;
            record_ = record;
            // The description is cached per case. Without this reset, the hits of this case would
            // carry the description of an earlier one.
            caseDesc_.reset();
            for (const QString& var : q_.docVars) examine(var);
            return true;
        });
    }

private:
    // Handles one variable of the current case: it gathers the viewable codings of the codes to
    // read, then tests each candidate among them. Gathering comes first because a condition may be
    // met by a coding that stands later in the list.
    void examine(const QString& var) {
        segs_.clear();
        layout_ = richtext::DocLayout();
        areaLines_.clear();
        docWords_ = -1;
        isImage_ = src_.isImageVar(var);
        QStringList names;
        if (isImage_) {
            areaLines_ = MMEdit::AreaLines(src_.areaText(var));
            imageAreaK_ = MMEdit::ImageAreaK(areaLines_);
            // A copy, because the call rewrites the list it is given into coding names, while
            // areaLines_ is still needed for rectangles and pixel counts.
            names = areaLines_;
            MMEdit::GBookmarkGetList(names);
        } else {
            DocumentStamp stamp;
            // The index can be used only when the source stamps the value; otherwise nothing would
            // show that an entry is out of date, and the stored text is read below.
            if (index_ && src_.documentStamp(var, stamp)) {
                examineIndexed(var, stamp);
                return;
            }
            const QByteArray stored = src_.storedDocument(var);
            // Two searches of the raw bytes come before the costlier layout scan. Text without the
            // bookmark keyword has no codings at all.
            if (!stored.contains("bkmkstart") || !anySearchWord(stored, words_)) return;
            ++res_.documentsRead;
            if (!readLayout(stored)) return;
            for (const richtext::BookmarkSpan& b : layout_.bookmarks) names.append(b.name);
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString& name = names[i];
            // Bookmarks without a colon are not codings. A coding the user may not view is left
            // out here, before the conditions, so it can neither be a hit nor help another segment
            // to become one.
            if (!name.contains(u':') || !src_.mayView(name)) continue;
            Decoded d;
            QString key;
            MainUnit::GetCodeInfo(name, d.seg.code, d.date, d.coder, d.memo, key, opt_.formatSettings);
            if (!toRead_.contains(d.seg.code.toCaseFolded())) continue;
            d.memoType = MainUnit::CurrentCommentType;
            d.seg.CodeS = name;
            if (isImage_) {
                if (q_.isIf) d.seg.Rect = MMEdit::GetCodeRect(name, areaLines_);
            } else {
                const richtext::BookmarkSpan& b = layout_.bookmarks[i];
                // segs_ skips names, so its positions differ from those of the bookmarks; this map
                // leads back from a coding name to its bookmark.
                spans_.insert(name, i);
                if (q_.isIf) {
                    // Objects at the ends are trimmed so that they do not shift the borders being
                    // compared. The test s < e stops the loops when the segment holds nothing but
                    // objects, which leaves an empty range.
                    int s = b.textStart(), e = b.endMarker;
                    while (s < e && layout_.isObject(s)) ++s;
                    while (e > s && layout_.isObject(e - 1)) --e;
                    d.seg.SelStart = layout_.textPosition(s);
                    d.seg.SelEnd = layout_.textPosition(e);
                    d.seg.ParStart = layout_.paragraphOf(s);
                    d.seg.ParEnd = layout_.paragraphOf(e);
                }
            }
            segs_.append(d);
        }
        for (qsizetype i = 0; i < segs_.size(); ++i) {
            if (!containsCI(q_.codes, segs_[i].seg.code)) continue;
            met_.clear();
            bool c1 = true, c2 = true;
            if (q_.isIf) {
                c1 = condition(i, q_.codes2, q_.criteria);
                if (q_.isBool == 1) c1 = !c1;
                if (q_.isAnd) {
                    c2 = condition(i, q_.codes22, q_.criteria2);
                    if (q_.isBool2 == 1) c2 = !c2;
                }
                // With "or", one condition that holds lifts both flags, so the joint test below
                // serves both conjunctions: c1 false and c2 true becomes true and true. Without
                // conditions both flags keep their initial true, and every candidate is a hit.
                if (q_.isAnd && q_.isAndOr == 1 && (c1 || c2)) c1 = c2 = true;
            }
            if (c1 && c2) addRow(var, segs_[i], spans_.value(segs_[i].seg.CodeS));
        }
        spans_.clear();
    }

    // Fills layout_ by the fast scan, or through an editor when the scan declines. False means
    // that neither way worked, and the caller must not use layout_ for this document.
    bool readLayout(const QByteArray& stored) {
        if (richtext::FastDocumentLayout(stored, layout_)) return true;
        richtext::RichText editor;
        if (!editor.LoadFromBytes(stored)) return false;
        ++res_.documentsLoaded;
        layout_ = richtext::DocumentLayout(editor);
        return true;
    }

    // What the index tells of a code, by its id: read at all, a candidate, a code of condition 1
    // or of condition 2. Worked out once per code and pass, as the index meets new codes.
    enum : quint8 { kRead = 1, kCandidate = 2, kCondition1 = 4, kCondition2 = 8 };
    // Fills the table up to the given id, so asking for the highest id prepares all codes known so
    // far. candidateMask_ grows along with it and is complete only after such a call.
    quint8 codeFlags(int id) {
        while (int(codeFlags_.size()) <= id) {
            const QString& code = index_->foldedCode(int(codeFlags_.size()));
            quint8 f = 0;
            if (toRead_.contains(code)) f |= kRead;
            if (containsCI(q_.codes, code)) f |= kCandidate;
            if (containsCI(q_.codes2, code)) f |= kCondition1;
            if (containsCI(q_.codes22, code)) f |= kCondition2;
            if (f & kCandidate) candidateMask_ |= CodingIndex::maskBit(int(codeFlags_.size()));
            codeFlags_.push_back(f);
        }
        return codeFlags_[size_t(id)];
    }

    // The document through its index entry: the same segments, conditions and rows as a read of
    // the stored text gives, but the text is read only for a document with hits (or for one the
    // index has no entry for yet, which is read whole and kept).
    void examineIndexed(const QString& var, const DocumentStamp& stamp) {
        // Tells whether layout_ already belongs to this document, so that a text scanned to build
        // the entry is not read again for its hits.
        bool haveLayout = false;
        CodingIndex::Entry entry = index_->find(record_, var, stamp);
        IndexedDocument* doc = entry.doc;
        if (doc && !doc->complete) {
            // Found before not to mention this pass's words: no hit here.
            if (!wordIds_.empty() &&
                std::all_of(wordIds_.cbegin(), wordIds_.cend(), [&](int w) { return doc->knowsAbsent(w); }))
                return;
        }
        // Reached with no entry, or with an incomplete one that cannot rule out all of this pass's
        // words.
        if (!doc || !doc->complete) {
            const QByteArray stored = src_.storedDocument(var);
            IndexedDocument built;
            built.stamp = stamp;
            if (stored.contains("bkmkstart")) {
                if (!anySearchWord(stored, words_)) {
                    // The pre-filter spares the scan; what else the document holds waits for a
                    // pass that asks for it.
                    if (!doc) {
                        built.complete = false;
                        doc = index_->store(record_, var, std::move(built)).doc;
                    }
                    // The absent words are noted on a new placeholder and on an older incomplete
                    // entry alike, so a later pass with the same words returns without fetching
                    // the text.
                    for (int w : wordIds_) doc->noteAbsent(w);
                    return;
                }
                ++res_.documentsRead;
                haveLayout = readLayout(stored);
                if (haveLayout) built = index_->entryOf(layout_, stamp, places_);
            }
            // places_ is a buffer reused from document to document. Without clearing it, a
            // document with no readable codings would be stored with the places of an earlier one.
            if (!haveLayout) places_.clear();
            entry = index_->store(record_, var, std::move(built), places_);
            doc = entry.doc;
        }
        std::vector<IndexedCoding>& codings = doc->codings;
        const CodingPlace* places = entry.places;
        const size_t placeCount = doc->placeCount;
        // Storing an entry may have added codes to the index. Asking for the last id covers them
        // all, which keeps the direct lookups in codeFlags_ below within range and the mask
        // complete.
        if (index_->codeCount() > 0) codeFlags(index_->codeCount() - 1);
        // The mask has only 64 bits, so codes may share one. A missing bit rules the document out,
        // but a matching bit has to be confirmed by the loop over the places.
        if (!(doc->codeMask & candidateMask_)) return;
        bool anyCandidate = false;
        for (size_t i = 0; i < placeCount; ++i)
            if (places[i].codeId >= 0 && (codeFlags_[size_t(places[i].codeId)] & kCandidate)) {
                anyCandidate = true;
                break;
            }
        if (!anyCandidate) return;
        indexed_.clear();
        for (size_t i = 0; i < placeCount; ++i) {
            const CodingPlace& p = places[i];
            if (p.codeId < 0) continue;
            const quint8 f = codeFlags_[size_t(p.codeId)];
            // The name borrows the entry's memory: sources only look at it during the call.
            if (!(f & kRead) || !src_.mayView(doc->borrowedName(codings[i]))) continue;
            IndexedSegment s;
            // The place number is kept because segments are skipped here, and the same number
            // finds the coding in the entry and its bookmark in the layout.
            s.coding = int(i);
            s.flags = f;
            s.seg.SelStart = p.selStart;
            s.seg.SelEnd = p.selEnd;
            s.seg.ParStart = p.parStart;
            s.seg.ParEnd = p.parEnd;
            indexed_.push_back(s);
        }
        for (size_t i = 0; i < indexed_.size(); ++i) {
            if (!(indexed_[i].flags & kCandidate)) continue;
            met_.clear();
            bool c1 = true, c2 = true;
            if (q_.isIf) {
                c1 = indexedCondition(i, *doc, kCondition1, q_.criteria);
                if (q_.isBool == 1) c1 = !c1;
                if (q_.isAnd) {
                    c2 = indexedCondition(i, *doc, kCondition2, q_.criteria2);
                    if (q_.isBool2 == 1) c2 = !c2;
                }
                if (q_.isAnd && q_.isAndOr == 1 && (c1 || c2)) c1 = c2 = true;
            }
            if (!(c1 && c2)) continue;
            IndexedCoding& c = codings[indexed_[i].coding];
            // Cached texts contain the paragraph mark they were cleaned with. When the option has
            // changed, the counts are set to -1, which stands for "not worked out", and each text
            // is made anew when a hit needs it.
            if (doc->textMark != opt_.paragraphMark) {
                doc->textMark = opt_.paragraphMark;
                doc->docWords = -1;
                for (IndexedCoding& other : codings) other.words = -1;
            }
            // When both the hit's text and the document's word count are cached, the row is
            // written without touching the stored document.
            if (c.words < 0 || doc->docWords < 0) {
                if (!haveLayout) {
                    // Same stamp, same bytes: the layout matches the entry.
                    haveLayout = readLayout(src_.storedDocument(var));
                    // With an empty layout the bookmark checks here and in addRow fail, so the hit
                    // still gets its row, only without text and word figures.
                    if (!haveLayout) layout_ = richtext::DocLayout();
                }
                if (c.words < 0 && qsizetype(indexed_[i].coding) < layout_.bookmarks.size()) {
                    int words = 0;
                    c.text = KMisc::CleanText(layout_.plainText(c.textStart, c.endMarker), words, opt_.paragraphMark, true);
                    c.words = words;
                }
                if (doc->docWords < 0 && haveLayout)
                    KMisc::CleanText(layout_.plainText(0, int(layout_.chars.size())), doc->docWords, opt_.paragraphMark,
                                     true);
            }
            docWords_ = doc->docWords;
            // Points into the index entry and is meant for the next addRow call only; it is
            // cleared right after, or a later row would show this text.
            hitText_ = c.words >= 0 ? &c : nullptr;
            Decoded d;
            QString key;
            d.seg.CodeS = doc->name(c);
            MainUnit::GetCodeInfo(d.seg.CodeS, d.seg.code, d.date, d.coder, d.memo, key, opt_.formatSettings);
            d.memoType = MainUnit::CurrentCommentType;
            addRow(var, d, indexed_[i].coding);
            hitText_ = nullptr;
        }
    }

    // The counterpart of condition for indexed documents, with a flag test in place of comparing
    // code names. The two must give the same answers, so a change to one belongs in the other.
    bool indexedCondition(size_t ai, const IndexedDocument& doc, quint8 which, int criterion) {
        const SegmentInfo& a = indexed_[ai].seg;
        bool result = false;
        for (size_t j = 0; j < indexed_.size(); ++j) {
            if (j == ai || !(indexed_[j].flags & which)) continue;
            if (!TextCriterion(criterion, a, indexed_[j].seg, q_.distance)) continue;
            result = true;
            met_.insert(CodeOfFirstColon(doc.name(doc.codings[size_t(indexed_[j].coding)])));
            // One match settles the condition. The search goes on only when the grid has a
            // condition column, which lists all the codes met.
            if (!res_.conditionsShown) break;
        }
        return result;
    }

    // Tests candidate ai against the other segments that bear one of the given codes. A coding is
    // never compared with itself, but another coding of the same code does count. The caller
    // applies "is not" to the result.
    bool condition(qsizetype ai, const QStringList& codes, int criterion) {
        const SegmentInfo& a = segs_[ai].seg;
        bool result = false;
        for (qsizetype j = 0; j < segs_.size(); ++j) {
            if (j == ai) continue;
            const SegmentInfo& b = segs_[j].seg;
            if (!containsCI(codes, b.code)) continue;
            const bool holds = isImage_ ? ImageCriterion(criterion, a, b, q_.distance)
                                        : TextCriterion(criterion, a, b, q_.distance);
            if (!holds) continue;
            result = true;
            // Images add no names, so the condition cell of an image hit stays empty.
            if (!isImage_) met_.insert(CodeOfFirstColon(b.CodeS));
            if (!res_.conditionsShown) break;
        }
        return result;
    }

    static QString CodeOfFirstColon(const QString& name) {
        const qsizetype colon = name.indexOf(u':');
        return colon < 0 ? name : name.left(colon);
    }

    // Fetched on the first hit of a case and shared by its other rows, so cases without hits never
    // ask for it.
    const QString& caseDesc() {
        if (!caseDesc_) caseDesc_ = src_.caseDesc();
        return *caseDesc_;
    }

    // bookmark: the coding's place among the layout's bookmarks (text documents).
    void addRow(const QString& var, const Decoded& d, qsizetype bookmark = 0) {
        HitRow row;
        row.record = record_;
        row.cells = QStringList(columns_);
        QStringList& c = row.cells;
        try {
            // The locator is filled first, so a row cut short by an exception in a later cell can
            // still be traced to its coding.
            c[res_.locatorColumn] = QString::number(record_) + u'\t' + var + u'\t' + d.seg.CodeS;
            c[kCategoryCol] = src_.categoryOf(d.seg.code);
            c[kCodeCol] = d.seg.code;
            // met_ is an ordered set, so codes appear sorted and once each, even when both
            // conditions met the same one.
            if (res_.conditionsShown) c[kConditionCol] = QStringList(met_.begin(), met_.end()).join(QStringLiteral("; "));
            c[kCaseCol] = caseDesc();
            c[kCoderCol] = d.coder;
            c[kDateCol] = d.date;
            c[kMemoCol] = KMisc::FixComments(d.memo, false, opt_.memoTypeLabels, d.memoType);
            if (isImage_) {
                row.picture = src_.areaPicture(var, d.seg.CodeS, 200);
                const double pixels = MMEdit::GetCodePixels(d.seg.CodeS, areaLines_);
                c[kWordsCol] = fixed(pixels, 1, opt_.formatSettings) + u'k';
                if (imageAreaK_ > 0)
                    c[kPctWordsCol] = fixed(pixels / imageAreaK_ * 100.0, opt_.precision, opt_.formatSettings) + u'%';
            } else if (hitText_ || (bookmark >= 0 && bookmark < layout_.bookmarks.size())) {
                int words = 0;
                if (hitText_) {
                    c[kTextCol] = hitText_->text;
                    words = hitText_->words;
                } else {
                    const richtext::BookmarkSpan& b = layout_.bookmarks[bookmark];
                    c[kTextCol] =
                        KMisc::CleanText(layout_.plainText(b.textStart(), b.endMarker), words, opt_.paragraphMark, true);
                }
                c[kWordsCol] = QString::number(words);
                // The whole document is counted at its first hit and the number is kept for the
                // others. Thirty words in a document of 1200 give 2.5%; a count of zero leaves the
                // cell empty and avoids the division.
                if (docWords_ < 0)
                    KMisc::CleanText(layout_.plainText(0, int(layout_.chars.size())), docWords_, opt_.paragraphMark, true);
                if (docWords_ > 0)
                    c[kPctWordsCol] = fixed(words * 100.0 / docWords_, opt_.precision, opt_.formatSettings) + u'%';
            }
            c[kVariableCol] = var;
            for (int k = 0; k < res_.addedCount; ++k) c[res_.base - 1 + k] = src_.valueOrLabel(q_.addedVars[k]);
        } catch (const std::exception&) {
            // A row that cannot be filled stays as far as it got; the pass goes on.
        }
        res_.rows.append(std::move(row));
    }

    const CodingQuery& q_;
    RetrievalSource& src_;
    const RetrievalOptions& opt_;
    RetrievalResult& res_;
    QSet<QString> toRead_;
    QStringList words_;
    int columns_ = 13;
    quint32 record_ = 0;
    std::optional<QString> caseDesc_;
    bool isImage_ = false;
    richtext::DocLayout layout_;
    QStringList areaLines_;
    double imageAreaK_ = 0;
    int docWords_ = -1;
    QVector<Decoded> segs_;
    QHash<QString, qsizetype> spans_;
    std::set<QString> met_;
    CodingIndex* index_ = nullptr;
    std::vector<quint8> codeFlags_;
    quint64 candidateMask_ = 0;
    std::vector<int> wordIds_;  // words_ as the index knows them
    std::vector<CodingPlace> places_;
    // The light form of a segment for indexed documents: the name stays in the entry and is
    // decoded only for a hit.
    struct IndexedSegment {
        int coding = 0;
        quint8 flags = 0;
        SegmentInfo seg;  // positions only
    };
    std::vector<IndexedSegment> indexed_;
    const IndexedCoding* hitText_ = nullptr;  // the text of the row being added, from the index
};

}  // namespace

// The log entry is written before the walk, so a stopped pass is logged too. When progress stops
// the walk, the result holds the rows found until then.
RetrievalResult RetrieveCodings(const CodingQuery& q, RetrievalSource& source, const RetrievalOptions& options) {
    if (options.keepLog) options.keepLog(QStringLiteral("ACR"), CRInfo(q), QString(), 6);
    RetrievalResult result;
    Pass pass(q, source, options, result);
    pass.prepare();
    pass.run();
    return result;
}

}  // namespace CodeRetrievalFrm
