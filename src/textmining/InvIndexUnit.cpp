#include "textmining/InvIndexUnit.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

#include "core/KMiscMessages.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/StringCompare.h"
#include "textmining/LanguageUtils.h"
#include "textmining/StopWordsFrm.h"

namespace {

// Windows' alphabetic class holds letters and the combining marks of scripts such as Thai and
// Devanagari, so a vowel sign does not cut a word in two.
bool isAlpha(QChar c) {
    return c.isLetter() || c.isMark();
}

QStringView unitText(const QString& line) {
    const qsizetype tab = line.indexOf(u'\t');
    return tab < 0 ? QStringView(line) : QStringView(line).mid(tab + 1);
}

void countNGrams(const QString& padded, int n, QHash<QString, int>& terms) {
    if (n <= 0) return;
    for (qsizetype p = 0; p + n <= padded.size(); ++p) ++terms[padded.mid(p, n)];
}

// Progress of the indexing, redrawn at most twice a second.
class IndexingGauge {
public:
    IndexingGauge() { clock_.start(); }
    void show(double percent) {
        if (clock_.elapsed() < nextMs_) return;
        nextMs_ = clock_.elapsed() + 500;
        KMisc::SetGaugeDlg(QStringLiteral("Indexing"), percent, false);
        shown_ = true;
    }
    ~IndexingGauge() {
        if (shown_) KMisc::SetGaugeDlg(QString(), 0, false);
    }

private:
    QElapsedTimer clock_;
    qint64 nextMs_ = 500;
    bool shown_ = false;
};

}  // namespace

TInverseIndex::TInverseIndex() {
    for (const QString& word : StopWordsFrm::CustomStopList) IndexStopDict.insert(word);
}

void TInverseIndex::TextToTerms(QStringView text, QHash<QString, int>& terms, bool ngrams) {
    terms.clear();
    IndexNGram1 = 4;
    IndexNGram2 = 0;
    if (LanguageUtils::IsAsianWord(text)) {
        ngrams = true;
        switch (LanguageUtils::WhichAsianWords(text).unicode()) {
        case u'C':
        case u'J':
            IndexNGram1 = 2;
            IndexNGram2 = 1;
            break;
        case u'L':
            IndexNGram1 = 5;
            IndexNGram2 = 3;
            break;
        case u'T':
            IndexNGram1 = 3;
            break;
        default:
            break;
        }
    }
    QString s = kv::rt::WideUpperCase(text);
    s += u' ';
    auto scan = [&](bool useStops, bool useNGrams) {
        qsizetype start = -1;
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (isAlpha(s[i])) {
                if (start < 0) start = i;
                continue;
            }
            if (start < 0) continue;
            const QString word = s.mid(start, i - start);
            start = -1;
            if (useStops && IndexStopDict.contains(word)) continue;
            ++terms[word];
            if (useNGrams && IndexNGram1 > 0) {
                const QString padded = u'_' + word + u'_';
                countNGrams(padded, IndexNGram1, terms);
                countNGrams(padded, IndexNGram2, terms);
            }
        }
    };
    scan(true, ngrams);
    // A text made only of stop words still says something about itself.
    if (terms.isEmpty()) scan(false, false);
}

void TInverseIndex::FastTextToWordFreqList(QStringView text, FastStringList& list, bool ngrams) {
    QHash<QString, int> terms;
    TextToTerms(text, terms, ngrams);
    list.Clear();
    for (auto it = terms.cbegin(); it != terms.cend(); ++it) list.AddTagged(it.key(), it.value());
}

void TInverseIndex::ClearAllIndex() {
    terms_.clear();
    postings_.clear();
    termPos_.clear();
    sumOfSquares_.clear();
    crossProducts_.clear();
    TouchingDict.clear();
    Dimension = 0;
}

int TInverseIndex::IndexOfTerm(const QString& term) const {
    return termPos_.value(term, -1);
}

void TInverseIndex::IndexStrings(const QStringList& lines, int /*reserved*/, bool dropRareTerms,
                                 bool weightByIdf) {
    ClearAllIndex();
    const int n = int(std::min<qsizetype>(lines.size(), MaxUnits));
    Dimension = n;
    IndexingGauge gauge;

    struct Count {
        qint64 total = 0;
        int docFreq = 0;
    };
    QHash<QString, Count> counts;
    QHash<QString, int> terms;
    for (int i = 0; i < n; ++i) {
        gauge.show(double(i) / n * 20);
        TextToTerms(unitText(lines[i]), terms, true);
        for (auto it = terms.cbegin(); it != terms.cend(); ++it) {
            Count& c = counts[it.key()];
            c.total += it.value();
            ++c.docFreq;
        }
    }

    terms_.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (dropRareTerms && it.value().docFreq < 2) continue;
        TermInfo t;
        t.text = it.key();
        t.total = it.value().total;
        t.docFreq = it.value().docFreq;
        t.weight = weightByIdf ? std::log10(double(n) / t.docFreq) : std::log10(double(n));
        terms_.push_back(std::move(t));
    }
    counts.clear();
    std::sort(terms_.begin(), terms_.end(),
              [](const TermInfo& a, const TermInfo& b) { return kv::rt::CompareText(a.text, b.text) < 0; });
    termPos_.reserve(qsizetype(terms_.size()));
    for (int k = 0; k < int(terms_.size()); ++k) termPos_.insert(terms_[k].text, k);
    postings_.assign(terms_.size(), {});

    for (int i = 0; i < n; ++i) {
        gauge.show(20 + double(i) / n * 80);
        TextToTerms(unitText(lines[i]), terms, true);
        for (auto it = terms.cbegin(); it != terms.cend(); ++it) {
            const int k = termPos_.value(it.key(), -1);
            if (k < 0) continue;
            postings_[k].push_back({quint16(i), quint8(std::min(it.value(), MaxFreq))});
        }
    }

    if (lines.size() > MaxUnits) {
        KMisc::hvShowMessage(QStringLiteral("Only the first %1 text units were indexed; the last %2 were left out.")
                                 .arg(MaxUnits)
                                 .arg(lines.size() - MaxUnits));
    }
}

void TInverseIndex::GetSumOfSquares() {
    sumOfSquares_.assign(std::size_t(Dimension), 0.0);
    crossProducts_.assign(std::size_t(Dimension), 0.0);
    for (std::size_t k = 0; k < terms_.size(); ++k) {
        const double w = terms_[k].weight;
        for (const FreqInfo& p : postings_[k]) {
            const double v = p.Freq * w;
            sumOfSquares_[p.RecNo] += v * v;
        }
    }
    for (double& s : sumOfSquares_) s = std::sqrt(s);
}

void TInverseIndex::OfferScore(std::vector<double>& row, double score) {
    int pos = -1;
    for (int k = 0; k < int(row.size()); ++k) {
        if (row[k] <= score)
            pos = k;
        else
            break;
    }
    if (pos < 0) return;
    for (int k = 0; k < pos; ++k) row[k] = row[k + 1];
    row[pos] = score;
}

bool TInverseIndex::FilledAverage(const std::vector<double>& row, double& average) {
    double sum = 0;
    int filled = 0;
    for (double v : row) {
        if (v > -1) {
            sum += v;
            ++filled;
        }
    }
    if (filled == 0) return false;
    average = sum / filled;
    return true;
}

int TInverseIndex::NewFindNeighbors(QStringView text, int queryId, const FastStringList& unitGroups,
                                    std::vector<QStringList>& groupResults) {
    if (crossProducts_.size() != std::size_t(Dimension)) GetSumOfSquares();
    QHash<QString, int> terms;
    TextToTerms(text, terms, true);
    std::fill(crossProducts_.begin(), crossProducts_.end(), 0.0);
    double querySquares = 0;
    for (auto it = terms.cbegin(); it != terms.cend(); ++it) {
        const int k = termPos_.value(it.key(), -1);
        if (k < 0) continue;
        const double q = it.value();
        const double w = terms_[k].weight;
        querySquares += (q * w) * (q * w);
        for (const FreqInfo& p : postings_[k]) crossProducts_[p.RecNo] += p.Freq * q * w * w;
    }
    const double queryNorm = std::sqrt(querySquares);

    const int groupCount = int(groupResults.size());
    const int kept = std::max(NeighborsKept, 0);
    std::vector<std::vector<double>> best(std::size_t(groupCount), std::vector<double>(std::size_t(kept), -1.0));
    const int units = std::min(Dimension, unitGroups.Count());
    for (int i = 0; i < units; ++i) {
        const qint64 g = unitGroups.Tag(i);
        // A unit whose group is outside the table cannot be scored; the others still are.
        if (g < 0 || g >= groupCount) continue;
        if (TouchingDict.contains(int(g))) continue;
        if (crossProducts_[i] > 0) crossProducts_[i] /= queryNorm * sumOfSquares_[i];
        OfferScore(best[g], crossProducts_[i]);
    }

    int added = 0;
    for (int g = 0; g < groupCount; ++g) {
        double average = 0;
        if (FilledAverage(best[g], average) && average > MinNeighborScore) {
            groupResults[g].append(kv::rt::FloatToStrF(average, kv::rt::ffFixed, 15, 3) + u'\t' +
                                   QString::number(queryId));
            ++added;
        }
    }
    return added;
}

void TInverseIndex::FindKeywords(const QStringList& texts, FastStringList& words, FastStringList& ngrams) {
    const double t = double(texts.size());
    QHash<QString, int> terms;
    QHash<QString, qint64> gramTexts, wordTexts;
    for (const QString& text : texts) {
        TextToTerms(text, terms, true);
        for (auto it = terms.cbegin(); it != terms.cend(); ++it) ++gramTexts[it.key()];
    }
    for (const QString& text : texts) {
        TextToTerms(text, terms, false);
        for (auto it = terms.cbegin(); it != terms.cend(); ++it) ++wordTexts[it.key()];
    }

    ngrams.Clear();
    ngrams.SetSorted(true);
    for (auto it = gramTexts.cbegin(); it != gramTexts.cend(); ++it)
        if (it.value() >= 0.8 * t) ngrams.SetTag(ngrams.Add(it.key()), it.value());

    words.Clear();
    words.SetSorted(true);
    for (auto it = wordTexts.cbegin(); it != wordTexts.cend(); ++it) words.SetTag(words.Add(it.key()), it.value());
    words.SetSorted(false);
    for (int i = words.Count() - 1; i >= 0; --i) {
        if (words.Tag(i) >= 0.6 * t) continue;
        const QString padded = u'_' + words.Strings(i) + u'_';
        int score = 0;
        for (int k = 0; k < ngrams.Count(); ++k) {
            const qsizetype pos = padded.indexOf(ngrams.Strings(k));
            if (pos < 0) continue;
            score += pos <= 1 ? 2 : 1;
        }
        if (score < std::max<qsizetype>(3, padded.size() - 5)) words.Delete(i);
    }
}
