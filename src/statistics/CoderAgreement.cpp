/*
 * Measures how far coders agree on the codings of the same documents. AgreementData::Run walks the
 * cases once and has a DocumentPass match overlapping codings in each document, which fills totals
 * per code, tallies per case and code, and a list of segments. AgreementTable and CaseTable then
 * turn those results into text, so another criterion or statistic needs no new pass, while another
 * overlap threshold does. SetCodes has to come before Run, because codings of codes outside its
 * list are dropped.
 */
#include "statistics/CoderAgreement.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/NumberFormat.h"

namespace CoderStatFrm {

// AGInfo finds a text here by the criterion's number, so the order of the list must follow those
// values.
const QStringList& CriterionTexts() {
    static const QStringList texts = {QStringLiteral("Presence or absence in case"),
                                      QStringLiteral("Frequency of codes in case"),
                                      QStringLiteral("Code importance (% of total)"),
                                      QStringLiteral("Segments must overlap")};
    return texts;
}

const QStringList& StatisticTexts() {
    static const QStringList texts = {QStringLiteral("Free marginal (uniform)"), QStringLiteral("Scott's Pi"),
                                      QStringLiteral("Krippendorff's Alpha")};
    return texts;
}

// An unknown value falls to the free marginal title, just as Corrected falls to the free marginal
// formula, so title and figure stay in step.
QString StatisticHeader(int statistic) {
    switch (statistic) {
        case ScottsPi:
            return QStringLiteral("SCOTT'S PI");
        case KrippendorffsAlpha:
            return QStringLiteral("  ALPHA  ");
        default:
            return QStringLiteral("FREE MARGINAL");
    }
}

QString TooManyCodersMessage() {
    return QStringLiteral("Cannot analyze more than 10 coders at a time. \r\n"
                          "To support higher number of coders, please contact Halvern.");
}

// The last title is empty because that column carries the key addCode writes to identify the
// coding.
const QStringList& SegmentHeader() {
    static const QStringList header = {QStringLiteral("Case"),          QStringLiteral("Variable"),
                                       QStringLiteral("Start"),         QStringLiteral("Category"),
                                       QStringLiteral("Code"),          QStringLiteral("Coder"),
                                       QStringLiteral("Agree with"),    QStringLiteral("Disagree with"),
                                       QStringLiteral("Text"),          QString()};
    return header;
}

bool NoCaseLess::operator()(const QString& a, const QString& b) const {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// Of entries sharing a name, emplace keeps the first. Replacing the list also drops the results,
// which were computed for the former codes.
void AgreementData::SetCodes(const QVector<CodeEntry>& codes) {
    allCodes_.clear();
    for (const CodeEntry& c : codes) {
        CodeStat s;
        s.CategoryStr = c.category.isEmpty() ? QStringLiteral("\\") : c.category;
        allCodes_.emplace(c.name, s);
    }
    ClearResults();
}

// Zeroes the tallies but keeps the codes and their categories, so that Run can be repeated without
// another SetCodes.
void AgreementData::ClearResults() {
    for (auto& [name, stat] : allCodes_) stat.Agree = stat.Disagree = 0;
    cList_.clear();
    caseCodes_.clear();
    allCases_.clear();
    segmentNo_ = 0;
    pairSlots_ = 0;
    segments_.clear();
    searched_ = false;
}

namespace {

// Code names keep their spelling in the tables; look-ups ignore case.
QString upper(const QString& s) { return s.toUpper(); }

}  // namespace

// One document of the pass: its retained codings, their places and their groups.
class DocumentPass {
public:
    // One coding with its place: start, end and text serve documents, rect serves images.
    struct Location {
        QString bookmark, code, coder, coderKey, text;
        int start = 0, end = 0;
        // Length of the cleaned text, not of the span, so that pctOverlap compares like with like.
        int textLength = 0;
        // Words for a text and pixels for an image; CodeImportance compares these sums between
        // coders.
        qint64 amount = 0;
        MMEdit::AreaRect rect;
        // 0 until a place is given; codings at the same place share the number, whatever their
        // code or coder.
        int locationNo = 0;
        // Set once the coding has joined the group of an earlier one, so that it does not open a
        // group of its own.
        bool found = false;
    };

    // The data, query and source are held by reference and must outlive the pass. Names are
    // upper-cased once here because the look-ups compare upper-cased names.
    DocumentPass(AgreementData& data, const AgreementQuery& q, CodeRetrievalFrm::RetrievalSource& source)
        : d_(data), q_(q), src_(source) {
        for (const QString& c : q.codes) ticked_.insert(upper(c));
        for (const QString& c : q.coders) tickedCoders_.insert(upper(c));
        for (const QString& c : q.coderList) listed_.insert(upper(c));
    }

    // Must precede the case's first examine, or its rows would carry the number and description of
    // the case before.
    void startCase(quint32 record) {
        record_ = record;
        caseDesc_.reset();
    }

    // Resets what the previous document left, cached word count included, then collects the coding
    // names and passes on those of ticked codes. A document that cannot be read, or holds no
    // coding, adds nothing to the results.
    void examine(const QString& var) {
        var_ = var;
        isImage_ = src_.isImageVar(var);
        layout_ = richtext::DocLayout();
        areaLines_.clear();
        docWords_ = -1;
        pixels_ = 0;
        QStringList names;
        // Filtering shifts positions in the name list, so each name carries its original index
        // along to find its span in layout_.
        QVector<int> spans;  // bookmark index of each name (text documents)
        if (isImage_) {
            areaLines_ = MMEdit::AreaLines(src_.areaText(var));
            if (areaLines_.isEmpty()) return;
            const QStringList header = areaLines_.first().split(u'\t');
            // A missing or non-numeric field makes the product 0, and CaseTable then leaves the
            // share blank instead of dividing by it.
            pixels_ = qint64(header.value(1).trimmed().toLongLong()) * header.value(2).trimmed().toLongLong();
            names = areaLines_;
            MMEdit::GBookmarkGetList(names);
            for (int i = 0; i < names.size(); ++i) spans.append(i);
        } else {
            const QByteArray stored = src_.storedDocument(var);
            // A plain byte search spares documents without bookmarks the cost of a layout.
            if (!stored.contains("bkmkstart")) return;
            // The quick reader is tried first; a full editor is loaded only when it declines the
            // document.
            if (!richtext::FastDocumentLayout(stored, layout_)) {
                richtext::RichText editor;
                if (!editor.LoadFromBytes(stored)) return;
                layout_ = richtext::DocumentLayout(editor);
            }
            for (int i = 0; i < layout_.bookmarks.size(); ++i) {
                names.append(layout_.bookmarks[i].name);
                spans.append(i);
            }
        }
        // Codings of codes that are not ticked go first.
        QStringList kept;
        QVector<int> keptSpans;
        for (int i = 0; i < names.size(); ++i) {
            // The comparison uses the name after VirtualName, so the query must tick codes under
            // that name.
            const QString code = KMisc::VirtualName(MainUnit::CodeOfName(names[i]), q_.virtualGroups);
            if (!ticked_.contains(upper(code))) continue;
            kept.append(names[i]);
            keptSpans.append(spans[i]);
        }
        retrieveCodes(kept, keptSpans);
    }

private:
    // Works in three steps: keep the codings of known codes and chosen coders, number their
    // places, then group the codings that agree on place and code. The coders must be known before
    // the places are numbered, since each new place adds a number of pairs that depends on them.
    void retrieveCodes(const QStringList& names, const QVector<int>& spans) {
        locations_.clear();
        std::set<QString> coders;
        struct Kept {
            QString name, code, coder;
            int span;
        };
        QVector<Kept> kept;
        for (int i = 0; i < names.size(); ++i) {
            QString code, date, coder, memo, key;
            MainUnit::GetCodeInfo(names[i], code, date, coder, memo, key);
            code = KMisc::VirtualName(code, q_.virtualGroups);
            const auto stat = d_.allCodes_.find(code);
            if (stat == d_.allCodes_.end()) continue;
            const QString coderKey = upper(coder);
            // A coder has to be both in the full list and ticked for the coding to count.
            if (!listed_.contains(coderKey) || !tickedCoders_.contains(coderKey)) continue;
            coders.insert(coderKey);
            kept.append({names[i], stat->first, coder, spans[i]});
        }
        const int n = int(coders.size());
        // With a single coder there is nobody to compare with, so the document leaves no segment,
        // no pair and no case entry, and the coding is not held to be a disagreement.
        if (n < 2) return;
        docCoders_ = QStringList(coders.begin(), coders.end());

        for (const Kept& k : kept) {
            Location loc;
            loc.bookmark = k.name;
            loc.code = k.code;
            loc.coder = k.coder;
            loc.coderKey = upper(k.coder);
            if (isImage_) {
                loc.rect = MMEdit::GetCodeRect(k.name, areaLines_);
                loc.amount = loc.rect.area();
            } else {
                const richtext::BookmarkSpan& b = layout_.bookmarks[k.span];
                // Objects at either edge are trimmed, so they affect neither the reported start
                // nor the compared text. A span made only of objects shrinks to nothing and gets
                // an empty text.
                int s = b.textStart(), e = b.endMarker;
                while (s < e && layout_.isObject(s)) ++s;
                while (e > s && layout_.isObject(e - 1)) --e;
                loc.start = s;
                loc.end = e;
                int words = 0;
                loc.text = KMisc::CleanText(layout_.plainText(s, e), words, u' ', true);
                loc.textLength = int(loc.text.size());
                loc.amount = words;
            }
            // The first earlier coding that matches lends its number, whatever its code or coder.
            // Places can chain: if B overlaps A, and C overlaps B but not A, all three share A's
            // number.
            for (const Location& other : locations_) {
                if (matches(loc, other)) {
                    loc.locationNo = other.locationNo;
                    break;
                }
            }
            // Numbers run on through the whole search and are not reused between documents. Each
            // new place adds the coder pairs that could agree there, 3 for 3 coders;
            // AgreementTable later derives the joint absences from that sum.
            if (loc.locationNo == 0) {
                loc.locationNo = ++d_.segmentNo_;
                d_.pairSlots_ += n * (n - 1) / 2.0;
            }
            locations_.append(loc);
        }

        for (int i = 0; i < locations_.size(); ++i) {
            if (locations_[i].found) continue;
            const Location& first = locations_[i];
            QVector<int> group{i};
            for (int j = i + 1; j < locations_.size(); ++j) {
                Location& other = locations_[j];
                // A coding joins when its place and code equal the first one's and its coder
                // differs from the first's.
                if (other.found || other.locationNo != first.locationNo || other.coderKey == first.coderKey ||
                    QString::compare(other.code, first.code, Qt::CaseInsensitive) != 0)
                    continue;
                other.found = true;
                group.append(j);
            }
            const int g = int(group.size());
            CodeStat& stat = d_.allCodes_[first.code];
            // Disagree counts pairs of one coder inside the group and one outside; Agree counts
            // ordered pairs, so twice each. With n = 3 coders and g = 2, Disagree gains 2 and
            // Agree gains 2, which AgreementTable halves to 1, giving the 3 pairs of that place.
            if (g < n) stat.Disagree += double(n - g) * g;
            if (g > 1) stat.Agree += double(g) * (g - 1);
            QStringList groupCoders;
            for (int k : group) groupCoders.append(locations_[k].coderKey);
            // The coders outside the group are the same for all its members, whereas the agreeing
            // ones are listed anew for each member without itself.
            QString disagree;
            for (const QString& c : docCoders_)
                if (!groupCoders.contains(c)) disagree += u' ' + c;
            for (int k : group) {
                QString agree;
                for (const QString& c : groupCoders)
                    if (c != locations_[k].coderKey) agree += u' ' + c;
                addCode(locations_[k], agree, disagree);
            }
        }
    }

    // The threshold is inclusive: with 80 asked for, an overlap of exactly 80 percent matches.
    bool matches(const Location& loc, const Location& other) const {
        if (isImage_) return MMEdit::PctRectOverlap(loc.rect, other.rect) >= q_.overlap;
        return pctOverlap(loc, other) >= q_.overlap;
    }

    // Shared text as a percentage of the longer segment, so a short coding inside a long one
    // scores low: 50 shared characters against segments of 50 and 200 give 25. Segments that
    // merely touch give 0, as does a shared text of fewer than two characters.
    double pctOverlap(const Location& loc, const Location& other) const {
        if (!(other.start < loc.end && other.end > loc.start)) return 0;
        int words = 0;
        const QString common =
            KMisc::CleanText(layout_.plainText(std::max(loc.start, other.start), std::min(loc.end, other.end)), words,
                             u' ', true);
        if (common.size() < 2) return 0;
        const int longer = std::max(loc.textLength, other.textLength);
        return longer > 0 ? common.size() * 100.0 / longer : 0;
    }

    // Cleaning the whole text is costly, so the count is made at the first request and kept until
    // examine sets it back to -1.
    qint64 documentWords() {
        if (docWords_ < 0) {
            int words = 0;
            KMisc::CleanText(layout_.plainText(0, int(layout_.chars.size())), words, u' ', true);
            docWords_ = words;
        }
        return docWords_;
    }

    // Records one coding three times over: as a row of the segment list, as its case in the case
    // list, and in the coder's tally for that case and code.
    void addCode(const Location& loc, const QString& agree, const QString& disagree) {
        // Asked for at the first row of a case only, so cases without comparable codings never
        // request a description.
        if (!caseDesc_) caseDesc_ = src_.caseDesc();
        const QString record = QString::number(record_);
        QStringList row(kSegColumnCount);
        row[kSegCase] = *caseDesc_;
        row[kSegVariable] = var_;
        row[kSegStart] = isImage_ ? u'(' + QString::number(loc.rect.left) + QStringLiteral(" , ") +
                                        QString::number(loc.rect.top) + u')'
                                  : QString::number(loc.start);
        row[kSegCategory] = d_.allCodes_[loc.code].CategoryStr;
        row[kSegCode] = loc.code;
        row[kSegCoder] = loc.coder;
        row[kSegAgreeWith] = agree;
        row[kSegDisagreeWith] = disagree;
        row[kSegText] = loc.text;
        row[kSegKey] = record + u'\t' + var_ + u'\t' + loc.bookmark;
        d_.segments_.append(row);

        const QString caseEntry = record + u'\t' + *caseDesc_;
        // The list stays sorted and a case enters once, however many segments it has. The order is
        // that of text, so record 10 comes before record 2.
        auto at = std::lower_bound(d_.allCases_.begin(), d_.allCases_.end(), caseEntry, NoCaseLess());
        if (at == d_.allCases_.end() || *at != caseEntry) d_.allCases_.insert(at, caseEntry);

        // ComputeAgreement rebuilds this key from the case number and the code, so both places
        // must keep the same form.
        const QString key = record + u'\t' + loc.code;
        auto it = d_.caseCodes_.find(key);
        if (it == d_.caseCodes_.end()) {
            CaseCodeData data;
            data.WordCount = isImage_ ? pixels_ : documentWords();
            data.CodersList = docCoders_;
            it = d_.caseCodes_.emplace(key, data).first;
        }
        // The coder's position in cList_ is also the index into Freq and Words; cList_ holds
        // upper-cased names, hence the look-up by coderKey.
        const qsizetype i = d_.cList_.indexOf(loc.coderKey);
        if (i >= 0 && i < kMaxCoders) {
            it->second.Freq[size_t(i)] += 1;
            it->second.Words[size_t(i)] += loc.amount;
        }
    }

    AgreementData& d_;
    const AgreementQuery& q_;
    CodeRetrievalFrm::RetrievalSource& src_;
    QSet<QString> ticked_, tickedCoders_, listed_;
    quint32 record_ = 0;
    std::optional<QString> caseDesc_;
    QString var_;
    bool isImage_ = false;
    richtext::DocLayout layout_;
    QStringList areaLines_;
    // -1 means not counted yet, since 0 is a valid count for an empty text.
    qint64 docWords_ = -1;
    qint64 pixels_ = 0;
    // Upper-cased names of the coders with a retained coding in the current document, in sorted
    // order.
    QStringList docCoders_;
    QVector<Location> locations_;
};

// Returns false only for too many coders, before any case is read and with the results left empty.
// A search stopped through the progress callback still returns true and keeps what it had
// gathered.
bool AgreementData::Run(const AgreementQuery& q, CodeRetrievalFrm::RetrievalSource& source, const RunOptions& options) {
    ClearResults();
    for (const QString& c : q.coders) cList_.append(upper(c));
    if (cList_.size() > kMaxCoders) {
        cList_.clear();
        return false;
    }
    searched_ = true;
    DocumentPass pass(*this, q, source);
    source.walk([&](quint32 record, int index, int count) {
        if (!source.inGridView()) return true;
        pass.startCase(record);
        for (const QString& var : q.docVars) {
            // Asked before each variable, so that a stop takes effect within a case. The
            // percentage counts finished cases: index 5 of 20 gives 25.
            if (options.progress && !options.progress(count > 0 ? int(std::lround(index * 100.0 / count)) : 0))
                return false;
            pass.examine(var);
        }
        return true;
    });
    return true;
}

// --- The figures --------------------------------------------------------------------------

Counts CaseAgreement(const CaseCodeData& record, const QStringList& cList, int criterion) {
    Counts c;
    const int coders = int(std::min<qsizetype>(cList.size(), kMaxCoders));
    for (int i = 0; i < coders; ++i) {
        // A coder absent from CodersList is left out of the pairs; otherwise not having worked on
        // the document would pass for rejecting the code.
        if (!record.CodersList.contains(cList[i])) continue;
        for (int j = i + 1; j < coders; ++j) {
            if (!record.CodersList.contains(cList[j])) continue;
            const double xi = criterion == CodeImportance ? double(record.Words[size_t(i)]) : record.Freq[size_t(i)];
            const double xj = criterion == CodeImportance ? double(record.Words[size_t(j)]) : record.Freq[size_t(j)];
            if (criterion == PresenceInCase) {
                if (xi != 0 && xj != 0)
                    c.A1 += 1;
                else if (xi == 0 && xj == 0)
                    c.A0 += 1;
                else
                    c.D += 1;
            } else if (xi == 0 && xj == 0) {
                c.A0 += 1;
            } else {
                // Grades the pair by the smaller value over the larger: 2 against 4 adds 0.5 to A1
                // and 0.5 to D. A pair thus still weighs 1 in total, and the branch above has
                // ruled out a zero divisor.
                const double v = std::min(xi, xj) / std::max(xi, xj);
                c.A1 += v;
                c.D += 1 - v;
            }
        }
    }
    return c;
}

Counts ComputeAgreement(const AgreementData& data, const QString& code, int criterion) {
    Counts total;
    for (const QString& entry : data.AllCases()) {
        const auto it = data.CaseCodeList().find(KMisc::GetToken(entry, 1) + u'\t' + code);
        // Nobody used the code in this case, which counts as one joint absence, whatever the
        // number of coders.
        if (it == data.CaseCodeList().end()) {
            total.A0 += 1;
            continue;
        }
        const Counts c = CaseAgreement(it->second, data.CList(), criterion);
        total.A0 += c.A0;
        total.A1 += c.A1;
        total.D += c.D;
    }
    return total;
}

namespace {

// Infinity and NaN become "no value", which the tables show as an empty cell.
std::optional<double> finite(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

// Chance-corrected agreement from the pair counts. The counts come by value, so dropping the joint
// absences here does not touch the caller's figures.
std::optional<double> Corrected(int statistic, Counts c, bool ignoreAbsent) {
    if (ignoreAbsent) c.A0 = 0;
    const double n = c.A0 + c.A1 + c.D;
    if (n == 0) return std::nullopt;
    const double po = (c.A0 + c.A1) / n;
    switch (statistic) {
        case ScottsPi: {
            // Each disagreement is split evenly between absent and present to get the pooled
            // shares. With A0 = 2, A1 = 6 and D = 2, po is 0.8, the shares are 0.3 and 0.7, pe is
            // 0.58 and the result about 0.52. When one share is 1, nothing is left to correct and
            // no value is given.
            const double p0 = (c.A0 + c.D / 2) / n, p1 = (c.A1 + c.D / 2) / n;
            const double pe = p0 * p0 + p1 * p1;
            if (1 - pe == 0) return std::nullopt;
            return finite((po - pe) / (1 - pe));
        }
        case KrippendorffsAlpha: {
            // Each pair supplies two judgements, so the factors are the numbers of absent and
            // present ones. For A0 = 2, A1 = 6, D = 2 they are 6 and 14, and alpha is 1 - 2 * 19 /
            // 84, about 0.55. If only one kind occurs, the product is 0 and alpha undefined.
            const double denominator = (2 * c.A0 + c.D) * (2 * c.A1 + c.D);
            if (denominator == 0) return std::nullopt;
            return finite(1 - c.D * (2 * n - 1) / denominator);
        }
        default:
            // With two equally likely outcomes chance agreement is one half, so 0.8 observed
            // becomes 0.6.
            return finite((po - 0.5) / 0.5);
    }
}

std::optional<double> PercentAgreement(Counts c, bool ignoreAbsent) {
    if (ignoreAbsent) c.A0 = 0;
    const double n = c.A0 + c.A1 + c.D;
    if (n == 0) return std::nullopt;
    return finite((c.A0 + c.A1) / n * 100);
}

namespace {

// Decimals are held between 0 and 15, whatever precision the display options carry.
QString fixed(double v, int decimals, const kv::rt::TFormatSettings& fs) {
    return kv::rt::Format(QStringLiteral("%.*f"), {std::clamp(decimals, 0, 15), v}, fs);
}

QString percentText(std::optional<double> v, const DisplayOptions& o) {
    return v ? fixed(*v, o.precision, o.formatSettings) + u'%' : QString();
}

QString statisticText(std::optional<double> v, const DisplayOptions& o) {
    return v ? fixed(*v, 3, o.formatSettings) : QString();
}

}  // namespace

QVector<QStringList> AgreementTable(const AgreementData& data, const DisplayOptions& o) {
    QVector<QStringList> rows;
    rows.append({QStringLiteral("CODE"), QStringLiteral("AGREE ABSENT"), QStringLiteral("AGREE PRESENT"),
                 QStringLiteral("DISAGREE"), QStringLiteral("PERCENT"), StatisticHeader(o.statistic)});
    // Only these two criteria grade pairs in fractions; the others produce whole counts.
    const int countDecimals = o.criterion == FrequencyInCase || o.criterion == CodeImportance ? 1 : 0;
    const bool overlapCriterion = o.criterion == SegmentsOverlap;
    // Joint absences are left out of the percentage and statistic only under the overlap criterion
    // without isCommon, though their column is still filled in.
    const bool ignoreAbsent = overlapCriterion && !o.isCommon;
    Counts total;
    auto row = [&](const QString& name, const Counts& c) {
        rows.append({name, fixed(c.A0, countDecimals, o.formatSettings), fixed(c.A1, countDecimals, o.formatSettings),
                     fixed(c.D, countDecimals, o.formatSettings), percentText(PercentAgreement(c, ignoreAbsent), o),
                     statisticText(Corrected(o.statistic, c, ignoreAbsent), o)});
    };
    for (const auto& [name, stat] : data.AllCodes()) {
        // Run fills these two tallies whatever the criterion, so the test drops codes without a
        // single comparable coding under each of them.
        if (stat.Agree + stat.Disagree <= 0) continue;
        Counts c;
        if (overlapCriterion) {
            // Agree holds every pair twice. With 10 slots, Agree 6 and Disagree 2, A1 is 3, D is 2
            // and the remaining 5 are pairs at places where neither coder used this code.
            c.A1 = stat.Agree / 2;
            c.D = stat.Disagree;
            c.A0 = data.PairSlots() - (c.A1 + c.D);
        } else {
            c = ComputeAgreement(data, name, o.criterion);
        }
        row(name, c);
        total.A0 += c.A0;
        total.A1 += c.A1;
        total.D += c.D;
    }
    // The total's percentage and statistic are computed from the summed counts and are not
    // averages of the rows above.
    row(QStringLiteral("TOTAL"), total);
    return rows;
}

QVector<QStringList> CaseTable(const AgreementData& data, const DisplayOptions& o) {
    QVector<QStringList> rows;
    QStringList header{QStringLiteral("Case"), QStringLiteral("Code")};
    header += data.CList();
    header << QStringLiteral("% Agreement") << QString();
    rows.append(header);
    QHash<QString, QString> descs;
    for (const QString& entry : data.AllCases()) {
        // Cut at the first tab only, so a tab inside the description survives.
        const qsizetype tab = entry.indexOf(u'\t');
        descs.insert(entry.left(tab), entry.mid(tab + 1));
    }
    for (const auto& [key, record] : data.CaseCodeList()) {
        const qsizetype tab = key.indexOf(u'\t');
        const QString number = key.left(tab);
        QStringList r{descs.value(number), key.mid(tab + 1)};
        for (int i = 0; i < data.CList().size(); ++i) {
            QString cell;
            // An empty cell marks a coder who was not part of the comparison, as distinct from
            // "No" or 0 for one who was but did not use the code.
            if (i < kMaxCoders && record.CodersList.contains(data.CList()[i])) {
                const size_t k = size_t(i);
                if (o.criterion == PresenceInCase)
                    cell = record.Freq[k] != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
                else if (o.criterion == FrequencyInCase)
                    cell = QString::number(record.Freq[k]);
                else if (record.WordCount != 0)
                    cell = fixed(double(record.Words[k]) / double(record.WordCount) * 100, o.precision,
                                 o.formatSettings) + u'%';
            }
            r.append(cell);
        }
        r.append(percentText(PercentAgreement(CaseAgreement(record, data.CList(), o.criterion), false), o));
        // The untitled last column holds the record number, which ties the row to its case even
        // when descriptions repeat.
        r.append(number);
        rows.append(r);
    }
    return rows;
}

// --- Texts of the window ------------------------------------------------------------------

QString AGInfo(const WindowOptions& w) {
    QStringList lines;
    auto line = [&](const QString& caption, const QString& value) { lines.append(KMisc::Bold(caption) + u' ' + value); };
    line(QStringLiteral("Search in:"), w.memoList);
    line(QStringLiteral("Codes:"), w.codeList);
    line(QStringLiteral("Coders:"), w.codersList);
    line(QStringLiteral("Agreement criterion:"), CriterionTexts().value(w.criterion));
    // The threshold plays no part in the other criteria, so it is listed for this one only.
    if (w.criterion == SegmentsOverlap) line(QStringLiteral("Overlap:"), QString::number(w.overlap));
    line(QStringLiteral("Statistic:"), StatisticTexts().value(w.statistic));
    return lines.join(QStringLiteral("\r\n"));
}

QString SavedQueryContent(const WindowOptions& w) {
    return QStringList{w.memoList,
                       w.codersList,
                       QString::number(w.criterion),
                       QString::number(w.overlap),
                       QString::number(w.statistic),
                       w.codeList}
        .join(QChar(30));
}

// Reads the fields in the order SavedQueryContent writes them; the two must change together.
// Separators become tabs because GetToken splits on tabs, so a field must not contain one itself.
void FromSavedQueryContent(const QString& content, WindowOptions& w) {
    QString t = content;
    t.replace(QChar(30), u'\t');
    w.memoList = KMisc::GetToken(t, 1);
    w.codersList = KMisc::GetToken(t, 2);
    w.criterion = KMisc::GetTokenI(t, 3, -1);
    bool ok = false;
    const int overlap = KMisc::GetToken(t, 4).trimmed().toInt(&ok);
    // An overlap that is not a number leaves the value already in w untouched.
    if (ok) w.overlap = overlap;
    w.statistic = KMisc::GetTokenI(t, 5, -1);
    w.codeList = KMisc::GetToken(t, 6);
}

}  // namespace CoderStatFrm
