/*
 * Finds the documents, paragraphs or sentences that most resemble a sample text or a set of coded
 * segments, and refines the search from the user's grades. Text is broken into upper-case terms,
 * an index weighs each term by its rarity, and Scan scores the units of the chosen variables
 * against a prepared query while HitCollector keeps the best. QbeSearch drives this: Run starts
 * from the sample or the examples, and RunAgain needs the hits and grades of an earlier search,
 * which it folds into a new weighted query. Further functions log the options and read them back.
 */
#include "retrieval/text/QueryByExample.h"

#include <QDateTime>

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/StringCompare.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace QueryByExampleFrm {

namespace {

QString boldLabel(const char* label) {
    return KMisc::Bold(QString::fromLatin1(label));
}

QString yesNo(bool on) {
    return on ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Units and example segments both pass through here, which lets their texts be compared later. The
// word count that CleanText reports is dropped.
QString clean(const QString& text) {
    int words = 0;
    return KMisc::CleanText(text, words, QChar(u' '), true).trimmed();
}

bool containsCI(const QStringList& list, const QString& s) {
    return list.contains(s, Qt::CaseInsensitive);
}

// Calls use(term) for every term of the text.
template <typename Use>
void forEachTerm(QStringView text, const QSet<QString>& stops, bool fuzzy, Use use) {
    // The added space ends a word that runs up to the end of the text; without it the last word
    // would be lost.
    const QString s = kv::rt::WideUpperCase(text) + u' ';
    QString padded;
    qsizetype start = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isLetter()) {
            if (start < 0) start = i;
            continue;
        }
        if (start < 0) continue;
        const QStringView word = QStringView(s).mid(start, i - start);
        start = -1;
        QString w = word.toString();
        // The word is already in upper case, so the stop list must hold upper-case words. A
        // stopped word gives no fuzzy pieces either.
        if (!stops.isEmpty() && stops.contains(w)) continue;
        if (fuzzy) {
            // Fuzzy matching adds every run of four characters of the word between underscores:
            // CAT becomes _CAT_ and gives _CAT and CAT_, then CAT itself. A one-letter word is too
            // short for a piece and gives only itself.
            padded = u'_' + w + u'_';
            for (qsizetype k = 0; k + 4 <= padded.size(); ++k) use(padded.mid(k, 4));
        }
        use(std::move(w));
    }
}

}  // namespace

WalkGauge::WalkGauge(const std::function<bool(int)>& progress, int intervalMs)
    : progress_(progress), intervalMs_(intervalMs), started_(QDateTime::currentMSecsSinceEpoch()) {}

// Returns true when no report is due, so a caller that stops on false carries on. The clock starts
// at construction, hence nothing is reported during the first interval. The index counts from 0:
// index 49 of 200 cases reports 25 percent.
bool WalkGauge::show(int index, int count) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!progress_ || now - started_ < intervalMs_) return true;
    started_ = now;
    return progress_(count > 0 ? int(std::lround(double(index + 1) * 100.0 / count)) : 0);
}

const QStringList& UnitTexts() {
    static const QStringList texts = {QStringLiteral("Documents"), QStringLiteral("Paragraphs"),
                                      QStringLiteral("Sentences")};
    return texts;
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The value must be finite and fit
// 64 bits, which callers have to check first, as ComputeSimilarity does.
qint64 RoundHalfEven(double value) {
    // The default rounding mode rounds halves to even; it is asked for in case a caller changed it.
    const int mode = std::fegetround();
    if (mode != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    if (mode != FE_TONEAREST) std::fesetround(mode);
    return qint64(r);
}

Terms TextToTerms(QStringView text, const QSet<QString>& stops, bool fuzzy) {
    Terms terms;
    forEachTerm(text, stops, fuzzy, [&](QString&& term) { ++terms[term]; });
    return terms;
}

// The base-10 logarithm of the rarity, kept as an integer with four decimals. A term in 10 of 100
// documents gives log10(12) = 1.0792, stored as 10792. The factor 1.2 keeps a term found in every
// document above zero, at 792; a negative value would make PrepareQuery and ComputeSimilarity pass
// over the term.
int IdfInteger(qint64 documents, qint64 docFreq) {
    if (documents <= 0 || docFreq <= 0) return 0;
    return int(RoundHalfEven(std::log10(1.2 * double(documents) / double(docFreq)) * 10000));
}

QString WordIndex::ToContent() const {
    QStringList terms = values_.keys();
    // Terms that CompareText holds equal are ordered by their plain characters, so the same index
    // gives the same text each time, whatever order the keys come in.
    std::sort(terms.begin(), terms.end(), [](const QString& a, const QString& b) {
        const int c = kv::rt::CompareText(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    QString out;
    for (const QString& t : terms) out += t + u'\t' + QString::number(values_.value(t)) + QStringLiteral("\r\n");
    return out;
}

// Reads what ToContent writes, one term, a TAB and its value per line. Lines without a TAB, with
// an empty term or with an unreadable number are skipped, which also covers the empty piece after
// the last line break.
WordIndex WordIndex::FromContent(const QString& content) {
    WordIndex index;
    for (QStringView line : QStringView(content).split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        const qsizetype tab = line.indexOf(u'\t');
        if (tab <= 0) continue;
        bool ok = false;
        const int v = line.mid(tab + 1).toInt(&ok);
        if (ok) index.values_.insert(line.left(tab).toString(), v);
    }
    return index;
}

void WordIndexBuilder::addDocument(QStringView plainText) {
    ++documents_;
    const Terms terms = TextToTerms(plainText, stops_, fuzzy_);
    // The loop runs over distinct terms, so a word used three times in one document raises its
    // document count by one only.
    for (auto it = terms.cbegin(); it != terms.cend(); ++it) ++docFreq_[it.key()];
}

WordIndex WordIndexBuilder::finish() const {
    WordIndex index;
    for (auto it = docFreq_.cbegin(); it != docFreq_.cend(); ++it) index.set(it.key(), IdfInteger(documents_, it.value()));
    return index;
}

// Terms with a negative index value are left out of the query. An unweighted term counts by its
// occurrences; a weighted one uses its stored hundredths, so 150 becomes 1.5. A term with no
// stored weight falls back to its occurrences. D, the sum of rarity times quantity, later scales
// the score.
PreparedQuery PrepareQuery(const QString& queryText, const QHash<QString, int>& weights, bool weighted,
                           const WordIndex& index, const QSet<QString>& stops, bool fuzzy) {
    PreparedQuery p;
    const Terms terms = TextToTerms(queryText, stops, fuzzy);
    for (auto it = terms.cbegin(); it != terms.cend(); ++it) {
        const int v = index.value(it.key());
        if (v < 0) continue;
        PreparedQuery::Term t;
        t.idf = v / 10000.0;
        const auto w = weights.constFind(it.key());
        t.q = weighted && w != weights.cend() ? w.value() / 100.0 : double(it.value());
        p.D += t.idf * t.q;
        p.terms.insert(it.key(), t);
    }
    return p;
}

// A sums the squared weights of all indexed terms of the unit, while B and C grow only with the
// terms shared with the query; the score is B * C / (A * D), times 10000. With one shared term of
// rarity 1 occurring once on both sides, all four are 1 and the score is 10000. A second unit term
// of the same rarity that the query lacks raises A to 2 and halves the score to 5000.
int ComputeSimilarity(const Terms& unit, const WordIndex& index, const PreparedQuery& query) {
    if (unit.isEmpty() || query.D == 0) return 0;
    double A = 0, B = 0, C = 0;
    for (auto it = unit.cbegin(); it != unit.cend(); ++it) {
        const int v = index.value(it.key());
        if (v < 0) continue;
        const double idf = v / 10000.0;
        const double u = it.value();
        // Repetition counts less and less: one occurrence gives 1, ten give 2. Counts start at 1,
        // so the logarithm is never negative.
        const double lu = 1 + std::log10(u);
        A += (lu * idf) * (lu * idf);
        const auto q = query.terms.constFind(it.key());
        if (q == query.terms.cend()) continue;
        B += u * lu * q->q * q->q * idf * idf * idf;
        C += idf;
    }
    const double R = A != 0 ? 1 / A : 0;
    const double score = B * R * C / query.D * 10000;
    // Checked before rounding, because a value that is not finite or does not fit an int could not
    // be converted. Such a unit scores 0.
    if (!std::isfinite(score) || std::fabs(score) > 2e9) return 0;
    return int(RoundHalfEven(score));
}

// Puts the threshold on the integer scale of the scores, one step lower: 0.25 becomes 2499.
int MinimumScore(double m) {
    return int(RoundHalfEven(m * 10000)) - 1;
}

// A negative offset marks a hit that is not a sentence, and its offset and length are left out.
// With | as separator, a sentence hit ends in |3|40|25 for paragraph 3, offset 40 and length 25, a
// paragraph hit just in |3.
QString Hit::Locator(QChar sep) const {
    QString l = QString::number(record) + sep + caseDesc + sep + variable + sep + QString::number(paragraph);
    if (offset >= 0) l += sep + QString::number(offset) + sep + QString::number(length);
    return l;
}

// Equal scores are ordered by text, so the ranking does not depend on the order in which the units
// were read.
bool BetterHit(const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.text < b.text;
}

// The list may grow to twice the maximum before it is cut, which avoids a sort for every hit: with
// a maximum of 200, the 401st stored hit triggers the cut.
void HitCollector::offer(Hit&& hit) {
    if (!accepts(hit.score)) return;
    hits_.push_back(std::move(hit));
    if (int(hits_.size()) > 2 * max_) adjust();
}

// Needs a maximum of at least 1 and at least that many hits, which the test in offer provides for
// the count. The score of the last hit kept becomes the new minimum, so the bar rises as the scan
// goes on.
void HitCollector::adjust() {
    std::sort(hits_.begin(), hits_.end(), BetterHit);
    minimum_ = hits_[std::size_t(max_) - 1].score;
    hits_.resize(std::size_t(max_));
}

// Sorts and cuts once more, since up to twice the maximum may be waiting. The hits are moved out,
// so the collector is spent afterwards.
std::vector<Hit> HitCollector::finish() {
    std::sort(hits_.begin(), hits_.end(), BetterHit);
    if (int(hits_.size()) > max_) hits_.resize(std::size_t(max_));
    return std::move(hits_);
}

// A term weighs its count in the base plus its count in the examples, less its average count per
// non-example, in hundredths. Once in the base, twice in the examples and three times over two
// non-examples gives (1 + 2 - 1.5) * 100 = 150. Terms that occur only in non-examples get no
// weight and do not enter the query text.
Augmented BuildAugmented(const QString& base, const QStringList& examples, const QStringList& nonExamples,
                         const QSet<QString>& stops, bool fuzzy) {
    const Terms b = TextToTerms(base, stops, fuzzy);
    const Terms e = TextToTerms(examples.join(QStringLiteral("\r\n")), stops, fuzzy);
    const Terms n = TextToTerms(nonExamples.join(QStringLiteral("\r\n")), stops, fuzzy);
    const double texts = double(nonExamples.size());
    Augmented a;
    QStringList all;
    auto add = [&](const Terms& from) {
        for (auto it = from.cbegin(); it != from.cend(); ++it) {
            if (a.weights.contains(it.key())) continue;
            const double bad = texts > 0 ? n.value(it.key()) / texts : 0;
            a.weights.insert(it.key(), int(RoundHalfEven((b.value(it.key()) + e.value(it.key()) - bad) * 100)));
            all << it.key();
        }
    };
    add(b);
    add(e);
    std::sort(all.begin(), all.end(), [](const QString& x, const QString& y) {
        const int c = kv::rt::CompareText(x, y);
        return c != 0 ? c < 0 : x < y;
    });
    for (const QString& t : all) a.queryText += t + u' ';
    return a;
}

// Keeps only the letters, in upper case, so texts that differ in spacing, digits or punctuation
// compare equal: "Don't stop!" becomes DONTSTOP. Run uses it to recognise its examples among the
// hits.
QString SimplifyText(const QString& text) {
    QString out;
    for (const QChar c : kv::rt::WideUpperCase(text))
        if (c.isLetter()) out += c;
    return out;
}

// The comparison key for spreading a grade: letters and a few signs stay, each digit becomes #,
// and the rest is dropped.
QString UpperLetterOnly(const QString& text) {
    QString kept;
    for (const QChar c : kv::rt::WideUpperCase(text)) {
        if (c.isLetter() || c == u'#' || c == u'%' || c == u'&' || c == u'@')
            kept += c;
        else if (c.isDigit())
            kept += u'#';
    }
    QString out;
    out.reserve(kept.size());
    // Pairs of # shrink to one in a single pass from the left, so 7 and 12 both give #, while 123
    // and 2024 both give ##.
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept[i] == u'#' && i + 1 < kept.size() && kept[i + 1] == u'#') {
            out += u'#';
            ++i;
            continue;
        }
        out += kept[i];
    }
    return out;
}

// Cycles undefined, relevant, irrelevant and back to undefined. An unknown value also leads to
// undefined.
int NextGrade(int grade) {
    switch (grade) {
    case GradeUndefined:
        return GradeRelevant;
    case GradeRelevant:
        return GradeIrrelevant;
    default:
        return GradeUndefined;
    }
}

// Copies the grade of one row to the rows with the same key, and with containing also to rows
// whose key includes it. A grade on "In 1998" thus reaches "in 2005!", since both have the key
// IN##. A row beyond either list changes nothing.
void PropagateGrade(std::vector<int>& grades, const QStringList& texts, int row, bool containing) {
    if (row < 0 || row >= int(grades.size()) || row >= texts.size()) return;
    const QString key = UpperLetterOnly(texts[row]);
    for (int r = 0; r < int(grades.size()) && r < texts.size(); ++r) {
        if (r == row) continue;
        const QString other = UpperLetterOnly(texts[r]);
        if (other == key || (containing && other.contains(key))) grades[std::size_t(r)] = grades[std::size_t(row)];
    }
}

// OptionsFromLog finds these lines by their labels, so a changed label must be changed there too.
// The minimum score is not written.
QString QRInfo(const QbeOptions& o) {
    QStringList lines;
    lines << boldLabel("Unit:") + u' ' + UnitTexts().value(o.unit);
    lines << boldLabel("In:") + u' ' + CodeRetrievalFrm::CheckListText(o.docVars);
    if (o.source == SourceSampleText) {
        lines << boldLabel("Starting Example:") + QStringLiteral(" Sample text");
        QString sample = o.sampleText;
        // Line breaks become a mark so that the sample stays on one log line. The two-character
        // break goes first, or it would leave two marks.
        sample.replace(QStringLiteral("\r\n"), QString(QChar(0x2020)));
        sample.replace(u'\n', QChar(0x2020));
        sample.replace(u'\r', QChar(0x2020));
        lines << boldLabel("Text: ") + sample;
    } else {
        lines << boldLabel("Starting Example:") + QStringLiteral(" Coded segments");
        lines << boldLabel("Examples:") + u' ' + CodeRetrievalFrm::CheckListText(o.exampleCodes);
        lines << boldLabel("Non examples:") + u' ' + CodeRetrievalFrm::CheckListText(o.nonExampleCodes);
    }
    lines << boldLabel("Fuzzy string matching") + QStringLiteral(": ") + yesNo(o.fuzzy);
    lines << boldLabel("Maximum suggestions:") + QString::number(o.maxSuggestions);
    lines << boldLabel("Do not retrieve already tagged segments") + QStringLiteral(": ") + yesNo(o.untagged);
    const QString added = CodeRetrievalFrm::CheckListText(o.addedVars);
    // An empty list is written as two brackets, so only a longer text names a variable.
    if (added.size() > 2) lines << boldLabel("Add variables:") + added;
    return lines.join(QStringLiteral("\r\n"));
}

QString QuoteTitle(const QString& hitText) {
    return QStringLiteral("Query by example - ") + KMisc::NoHighlight(hitText).left(30) + QStringLiteral("...");
}

QString QuoteHeader(const QString& caseDesc, const QString& variable, const QbeOptions& o) {
    QStringList lines;
    lines << QStringLiteral("Case: ") + caseDesc.trimmed();
    lines << QStringLiteral("Variable: ") + variable;
    lines << QStringLiteral("Search Unit: ") + UnitTexts().value(o.unit);
    if (o.source == SourceSampleText) {
        lines << QStringLiteral("Starting Example: ") + o.sampleText;
    } else {
        lines << QStringLiteral("Similar to: \"") + CodeRetrievalFrm::CheckListText(o.exampleCodes) + u'"';
        lines << QStringLiteral("Different from: ") + CodeRetrievalFrm::CheckListText(o.nonExampleCodes);
    }
    if (o.fuzzy) lines << QStringLiteral("Search type: Fuzzy");
    return lines.join(QStringLiteral("\r\n"));
}

// Row numbers outside the grade list are ignored.
void SetGrades(std::vector<int>& grades, const QList<int>& rows, int grade) {
    for (const int r : rows)
        if (r >= 0 && r < int(grades.size())) grades[std::size_t(r)] = grade;
}

// Labels are matched at the very start of a line, so the bold marks of QRInfo must already be
// gone. A missing variable list, unit or sample line keeps the present value, while the other
// options fall back to fixed defaults. The minimum score is not touched.
void OptionsFromLog(const QStringList& lines, QbeOptions& o) {
    auto option = [&](const QString& label, const QString& def) {
        for (const QString& line : lines)
            if (line.startsWith(label)) return line.mid(label.size()).trimmed();
        return def;
    };
    o.docVars = CodeRetrievalFrm::CheckListItems(
        option(QStringLiteral("In:"), CodeRetrievalFrm::CheckListText(o.docVars)));
    const int unit = UnitTexts().indexOf(option(QStringLiteral("Unit:"), UnitTexts().value(o.unit)));
    if (unit >= 0) o.unit = unit;
    // QRInfo logs every source other than sample text as coded segments, so such a line reads back
    // as SourceCodedSegments. Without the line, sample text is assumed.
    const QString start = option(QStringLiteral("Starting Example:"), QStringLiteral("Sample text"));
    if (start != QLatin1String("Sample text")) {
        o.source = SourceCodedSegments;
        o.exampleCodes = CodeRetrievalFrm::CheckListItems(option(QStringLiteral("Examples:"), QStringLiteral("[]")));
        o.nonExampleCodes =
            CodeRetrievalFrm::CheckListItems(option(QStringLiteral("Non examples:"), QStringLiteral("[]")));
    } else {
        o.source = SourceSampleText;
        QString sample = option(QStringLiteral("Text: "), o.sampleText);
        // Each mark becomes a carriage return and line feed, whichever kind of break the sample
        // had at first.
        sample.replace(QChar(0x2020), QStringLiteral("\r\n"));
        o.sampleText = sample;
    }
    o.fuzzy = option(QStringLiteral("Fuzzy string matching:"), QStringLiteral("NO")) == QLatin1String("YES");
    o.untagged =
        option(QStringLiteral("Do not retrieve already tagged segments:"), QStringLiteral("NO")) == QLatin1String("YES");
    bool ok = false;
    const int max = option(QStringLiteral("Maximum suggestions:"), QStringLiteral("200")).toInt(&ok);
    // A readable number is held between 10 and 10000, so 5 becomes 10; an unreadable one gives
    // 200.
    o.maxSuggestions = ok ? std::clamp(max, 10, 10000) : 200;
    o.addedVars = CodeRetrievalFrm::CheckListItems(option(QStringLiteral("Add variables:"), QStringLiteral("[]")));
}

// Leaving out everything tagged takes precedence over leaving out only the example codes, whose
// segments would otherwise come back as their own best matches. Whole documents are never dropped
// for their codings, because Scan::document returns for that unit before it looks at any.
ExclusionMode ExclusionFor(const QbeOptions& o) {
    if (o.untagged && o.unit != UnitDocuments) return ExcludeTagged;
    if (o.source == SourceCodedSegments) return ExcludeExampleCodes;
    return ExcludeNone;
}

// False means that no layout could be loaded. A document that loads but holds no text gives true
// and an empty text, and CreateGlobalIndex relies on the difference.
bool DocumentPlainText(const QByteArray& stored, QString& text) {
    text.clear();
    richtext::DocLayout layout;
    if (!TextRetrievalFrm::LoadDocumentLayout(stored, layout)) return false;
    QStringList lines;
    for (const TextRetrievalFrm::DocParagraph& p : TextRetrievalFrm::ParagraphsOf(layout))
        lines << richtext::PlainTextOfFlat(p.text);
    text = lines.join(QStringLiteral("\r\n"));
    return true;
}

WordIndex CreateGlobalIndex(TextRetrievalFrm::TextRetrievalSource& source, const QStringList& allDocVars,
                            const QSet<QString>& stops, bool fuzzy, const std::function<bool(int)>& progress) {
    WordIndexBuilder builder(stops, fuzzy);
    WalkGauge gauge(progress, 200);
    source.walk([&](quint32, int index, int count) {
        // The answer is not used, so the index covers the whole walk even if the callback asks to
        // stop; the rarities depend on the full document count.
        gauge.show(index, count);
        // The documents of a case are read first: a case that cannot be read is passed over.
        std::vector<QString> texts;
        try {
            for (const QString& var : allDocVars) {
                const QByteArray stored = source.storedDocument(var);
                QString text;
                if (stored.trimmed().isEmpty())
                    texts.emplace_back();
                else if (DocumentPlainText(stored, text))
                    texts.push_back(text);
                else
                    return true;
            }
        } catch (const std::exception&) {
            return true;
        }
        // Reached only when every document of the case was read, so a case that fails halfway
        // leaves no partial counts in the index.
        for (const QString& t : texts) {
            if (t.isEmpty())
                builder.addEmptyDocument();
            else
                builder.addDocument(t);
        }
        return true;
    });
    return builder.finish();
}

// Adds to the two lists without clearing them, which Run does beforehand. A code named in both
// lists counts as an example, and codings the user may not see are passed over.
void GetGoodAndBadSegments(TextRetrievalFrm::TextRetrievalSource& source, const QStringList& allDocVars,
                           const QStringList& exampleCodes, const QStringList& nonExampleCodes,
                           QStringList& examples, QStringList& nonExamples, const std::function<bool(int)>& progress) {
    WalkGauge gauge(progress, 200);
    richtext::DocLayout layout;
    source.walk([&](quint32, int index, int count) {
        gauge.show(index, count);
        for (const QString& var : allDocVars) {
            const QByteArray stored = source.storedDocument(var);
            // Looking for the bookmark keyword in the raw bytes spares loading the layout of
            // documents without any coding.
            if (!stored.contains("bkmkstart") || !TextRetrievalFrm::LoadDocumentLayout(stored, layout)) continue;
            for (const richtext::BookmarkSpan& b : layout.bookmarks) {
                if (!b.name.contains(u':') || !source.mayView(b.name)) continue;
                const QString code = MainUnit::CodeOfName(b.name);
                const bool good = containsCI(exampleCodes, code), bad = containsCI(nonExampleCodes, code);
                if (!good && !bad) continue;
                // An end marker before the start would give a negative length, which mid takes as
                // the rest of the text; the segment becomes empty instead.
                const int s = b.textStart(), e = std::max(s, b.endMarker);
                const QString text = clean(richtext::PlainTextOfFlat(QStringView(layout.chars).mid(s, e - s)));
                (good ? examples : nonExamples) << text;
            }
        }
        return true;
    });
}

namespace {

// One pass over the project for one prepared query. The options, index, query and stop list are
// held by reference and must outlive it. record_, the case fields and layout_ describe the case or
// document being read and are overwritten as the walk moves on.
class Scan {
public:
    Scan(const QbeOptions& o, TextRetrievalFrm::TextRetrievalSource& source, const WordIndex& index,
         const PreparedQuery& query, const QSet<QString>& stops)
        : o_(o), src_(source), index_(index), query_(query), stops_(stops), mode_(ExclusionFor(o)),
          hits_(o.maxSuggestions, MinimumScore(o.minimum)) {
        // Codes are stored in upper case and looked up the same way in codedRanges, so letter case
        // does not matter.
        if (mode_ == ExcludeExampleCodes)
            for (const QString& c : o.exampleCodes + o.nonExampleCodes) excluded_ << c.toUpper();
    }

    ScanResult run(const std::function<bool(int)>& progress) {
        ScanResult res;
        WalkGauge gauge(progress, 200);
        src_.walk([&](quint32 record, int index, int count) {
            // Stopping ends the walk but not the result: the hits found so far are still sorted
            // and returned.
            if (!gauge.show(index, count)) {
                res.stopped = true;
                return false;
            }
            if (!src_.inGridView()) return true;
            record_ = record;
            // Forces caseFields to read again for the new case; otherwise its hits would carry the
            // description and added values of an earlier one.
            haveCase_ = false;
            for (const QString& var : o_.docVars) {
                try {
                    document(var);
                } catch (const std::exception&) {
                    // A document that cannot be read adds no unit; the others are still scored.
                }
            }
            return true;
        });
        res.hits = hits_.finish();
        return res;
    }

private:
    // Reads the description and added variables at most once per case, and only when a hit is
    // accepted, so cases without hits cost no lookups.
    void caseFields() {
        if (haveCase_) return;
        haveCase_ = true;
        caseDesc_ = src_.caseDesc();
        added_.clear();
        for (const QString& v : o_.addedVars) added_ << src_.valueOrLabel(v);
    }

    int score(const QString& cleaned) {
        try {
            return ComputeSimilarity(TextToTerms(cleaned, stops_, o_.fuzzy), index_, query_);
        } catch (const std::exception&) {
            return 0;
        }
    }

    // The score is tested before the hit is built, so rejected units cost no copies. fullText is
    // filled only for whole documents, whose shown text is an excerpt.
    void offer(int s, const QString& var, int paragraph, int offset, int length, const QString& text,
               const QString& full = QString()) {
        if (!hits_.accepts(s)) return;
        caseFields();
        Hit h;
        h.score = s;
        h.text = text;
        h.fullText = full;
        h.added = added_;
        h.record = record_;
        h.caseDesc = caseDesc_;
        h.variable = var;
        h.paragraph = paragraph;
        h.offset = offset;
        h.length = length;
        hits_.offer(std::move(h));
    }

    // Gives the text positions of the codings that rule a unit out, taken from the layout that
    // document has just loaded. Bookmarks without a colon are not codings, and those the user may
    // not see are left out, so they exclude nothing.
    QVector<QPair<int, int>> codedRanges() const {
        QVector<QPair<int, int>> ranges;
        if (mode_ == ExcludeNone) return ranges;
        for (const richtext::BookmarkSpan& b : layout_.bookmarks) {
            if (!b.name.contains(u':') || !src_.mayView(b.name)) continue;
            if (mode_ == ExcludeExampleCodes && !excluded_.contains(MainUnit::CodeOfName(b.name).toUpper())) continue;
            ranges.append({b.textStart(), b.endMarker});
        }
        return ranges;
    }

    void document(const QString& var) {
        const QByteArray stored = src_.storedDocument(var);
        if (!TextRetrievalFrm::LoadDocumentLayout(stored, layout_)) return;
        const QVector<TextRetrievalFrm::DocParagraph> paragraphs = TextRetrievalFrm::ParagraphsOf(layout_);
        if (o_.unit == UnitDocuments) {
            QStringList lines;
            for (const TextRetrievalFrm::DocParagraph& p : paragraphs) lines << richtext::PlainTextOfFlat(p.text);
            const QString cleaned = clean(lines.join(QStringLiteral("\r\n")));
            // Units of two characters or fewer after cleaning are not scored; the same limit holds
            // for paragraphs and sentences.
            if (cleaned.size() <= 2) return;
            const int s = score(cleaned);
            if (!hits_.accepts(s)) return;
            // The list shows the record number and the first 100 characters, while the whole
            // cleaned text travels as fullText so that RunAgain can learn from all of it.
            const QString shown =
                QStringLiteral("[Case #%1] ").arg(record_) + cleaned.left(100) + QStringLiteral("...");
            offer(s, var, 0, -1, -1, shown, cleaned);
            return;
        }
        const QVector<QPair<int, int>> ranges = codedRanges();
        const bool excluding = !ranges.isEmpty();
        for (qsizetype k = 0; k < paragraphs.size(); ++k) {
            const TextRetrievalFrm::DocParagraph& p = paragraphs[k];
            // Paragraphs are numbered from 1; hits on whole documents carry 0.
            const int parNo = int(k + 1);
            if (o_.unit == UnitParagraphs) {
                if (excluding && TextRetrievalFrm::TouchesCoding(p.start, p.text, ranges)) continue;
                const QString cleaned = clean(p.text);
                if (cleaned.size() <= 2) continue;
                offer(score(cleaned), var, parNo, -1, -1, cleaned);
                continue;
            }
            QString rest = p.text;
            int offset = 0;
            while (!rest.isEmpty()) {
                QString sentence;
                // GetNextSentence takes the sentence off the front of rest, which is what brings
                // this loop to its end.
                KMisc::GetNextSentence(rest, sentence);
                if (sentence.isEmpty()) continue;
                int advance = int(sentence.size());
                const bool excluded =
                    excluding && TextRetrievalFrm::TouchesCoding(p.start + offset, sentence, ranges);
                if (!excluded) {
                    const QString cleaned = clean(sentence);
                    advance = int(cleaned.size());
                    if (cleaned.size() > 2) offer(score(cleaned), var, parNo, offset, advance, cleaned);
                }
                offset += advance;
            }
        }
    }

    const QbeOptions& o_;
    TextRetrievalFrm::TextRetrievalSource& src_;
    const WordIndex& index_;
    const PreparedQuery& query_;
    const QSet<QString>& stops_;
    ExclusionMode mode_;
    QSet<QString> excluded_;
    HitCollector hits_;
    richtext::DocLayout layout_;
    quint32 record_ = 0;
    bool haveCase_ = false;
    QString caseDesc_;
    QStringList added_;
};

}  // namespace

ScanResult ScanProject(const QbeOptions& o, TextRetrievalFrm::TextRetrievalSource& source, const WordIndex& index,
                       const PreparedQuery& query, const QSet<QString>& stops, const std::function<bool(int)>& progress) {
    return Scan(o, source, index, query, stops).run(progress);
}

// Reuses the index in memory when it was built for the same kind of matching, then tries the
// stored one, and only then reads all documents and stores the result. Exact and fuzzy indexes are
// stored under separate types, because the fuzzy one also holds word pieces. Each callback may be
// unset.
const WordIndex& QbeSearch::Index(bool fuzzy, TextRetrievalFrm::TextRetrievalSource& indexSource,
                                  const QStringList& allDocVars) {
    if (!index_.isEmpty() && indexFuzzy_ == fuzzy) return index_;
    index_.clear();
    indexFuzzy_ = fuzzy;
    const int type = fuzzy ? kFuzzyIndexType : kExactIndexType;
    if (loadIndex) {
        if (const std::optional<QString> stored = loadIndex(type)) {
            index_ = WordIndex::FromContent(*stored);
            return index_;
        }
    }
    if (indexing) indexing();
    index_ = CreateGlobalIndex(indexSource, allDocVars, stops, fuzzy, progress);
    if (storeIndex) storeIndex(type, index_.ToContent());
    return index_;
}

// The weights member must be set before the call, since the query is prepared from it. Hits and
// grades are replaced together, and all grades start undefined, so callers mark the known texts
// afterwards.
bool QbeSearch::search(const QbeOptions& o, TextRetrievalFrm::TextRetrievalSource& source, const QString& queryText,
                       bool weighted, TextRetrievalFrm::TextRetrievalSource& indexSource,
                       const QStringList& allDocVars) {
    // The stored record is read again for every search: another window may have cleared it.
    index_.clear();
    const WordIndex& index = Index(o.fuzzy, indexSource, allDocVars);
    const PreparedQuery query = PrepareQuery(queryText, weights, weighted, index, stops, o.fuzzy);
    ScanResult r = ScanProject(o, source, index, query, stops, progress);
    hits = std::move(r.hits);
    stopped = r.stopped;
    grades.assign(hits.size(), GradeUndefined);
    return !hits.empty();
}

// Clears what earlier runs learned, then searches. A sample text goes in unweighted; coded
// segments are first collected from exampleSource and turned into a weighted query. Without an
// exampleSource the example lists stay empty, and so does the query.
bool QbeSearch::Run(const QbeOptions& o, TextRetrievalFrm::TextRetrievalSource& source,
                    TextRetrievalFrm::TextRetrievalSource& indexSource,
                    TextRetrievalFrm::TextRetrievalSource* exampleSource, const QStringList& allDocVars,
                    const QStringList& exampleDocVars) {
    examples.clear();
    nonExamples.clear();
    weights.clear();
    if (o.source == SourceSampleText) {
        baseQuery = o.sampleText;
        weightedQuery = o.sampleText;
        const bool any = search(o, source, o.sampleText, false, indexSource, allDocVars);
        const QString sample = SimplifyText(o.sampleText);
        for (std::size_t r = 0; r < hits.size(); ++r)
            if (SimplifyText(hits[r].text) == sample) grades[r] = GradeRelevant;
        return any;
    }
    if (exampleSource)
        GetGoodAndBadSegments(*exampleSource, exampleDocVars.isEmpty() ? allDocVars : exampleDocVars, o.exampleCodes, o.nonExampleCodes, examples, nonExamples,
                              progress);
    // The examples serve as the base and as the examples at once, so a term that occurs once in
    // them weighs 200 before the non-example share is taken off.
    const Augmented a = BuildAugmented(examples.join(QStringLiteral("\r\n")), examples, nonExamples, stops, o.fuzzy);
    weights = a.weights;
    weightedQuery = a.queryText;
    baseQuery = a.queryText;
    const bool any = search(o, source, weightedQuery, true, indexSource, allDocVars);
    QSet<QString> good, bad;
    for (const QString& e : examples) good << SimplifyText(e);
    for (const QString& e : nonExamples) bad << SimplifyText(e);
    for (std::size_t r = 0; r < hits.size(); ++r) {
        const QString s = SimplifyText(hits[r].text);
        if (good.contains(s)) grades[r] = GradeRelevant;
        // Tested last, so a hit that matches both an example and a non-example ends up irrelevant.
        if (bad.contains(s)) grades[r] = GradeIrrelevant;
    }
    return any;
}

// Learns from the grades of the present hits, so it must read them before search replaces both.
// Examples and non-examples build up over repeated calls, and a text whose grade changed moves
// from one list to the other.
bool QbeSearch::RunAgain(const QbeOptions& o, TextRetrievalFrm::TextRetrievalSource& source,
                         TextRetrievalFrm::TextRetrievalSource& indexSource, const QStringList& allDocVars) {
    auto textOf = [&](const Hit& h) { return h.fullText.isEmpty() ? h.text : h.fullText; };
    for (std::size_t r = 0; r < hits.size() && r < grades.size(); ++r) {
        const QString text = textOf(hits[r]);
        // A hit equal to the base query is not added as an example, because BuildAugmented already
        // counts the base and would count it twice.
        if (grades[r] == GradeRelevant && text != baseQuery) {
            if (!examples.contains(text)) examples << text;
            nonExamples.removeAll(text);
        } else if (grades[r] == GradeIrrelevant) {
            if (!nonExamples.contains(text)) nonExamples << text;
            examples.removeAll(text);
        }
    }
    examples.sort();
    nonExamples.sort();
    // Segments coded in this project are already in the examples list, so the base is emptied and
    // no longer adds to their weight. It must come after the loop above, which still compares with
    // the old base.
    if (o.source != SourceSampleText && o.source != SourceOtherProject) baseQuery.clear();
    const Augmented a = BuildAugmented(baseQuery, examples, nonExamples, stops, o.fuzzy);
    weights = a.weights;
    weightedQuery = a.queryText;
    const bool any = search(o, source, weightedQuery, true, indexSource, allDocVars);
    // Marks the known texts again in the new hits. Unlike in Run the texts must match exactly, as
    // the lists now also hold texts taken from hits.
    for (std::size_t r = 0; r < hits.size(); ++r) {
        const QString text = textOf(hits[r]);
        if (examples.contains(text) || text == baseQuery) grades[r] = GradeRelevant;
        if (nonExamples.contains(text)) grades[r] = GradeIrrelevant;
    }
    return any;
}

// Row numbers come in ascending order, which is the ranking order of the hits.
std::vector<int> QbeSearch::RelevantRows() const {
    std::vector<int> rows;
    for (std::size_t r = 0; r < grades.size(); ++r)
        if (grades[r] == GradeRelevant) rows.push_back(int(r));
    return rows;
}

}  // namespace QueryByExampleFrm
