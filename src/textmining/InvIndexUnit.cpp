#include "textmining/InvIndexUnit.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <unordered_map>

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

template <typename Use>
void TInverseIndex::forEachTerm(QStringView text, bool ngrams, Use use) {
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
    QString padded;
    auto scan = [&](bool useStops, bool useNGrams) {
        bool any = false;
        qsizetype start = -1;
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (isAlpha(s[i])) {
                if (start < 0) start = i;
                continue;
            }
            if (start < 0) continue;
            const QStringView word = QStringView(s).mid(start, i - start);
            start = -1;
            if (!use(word, useStops)) continue;
            any = true;
            if (!useNGrams || IndexNGram1 <= 0) continue;
            padded.resize(0);
            padded += u'_';
            padded += word;
            padded += u'_';
            for (const int n : {IndexNGram1, IndexNGram2}) {
                if (n <= 0) continue;
                for (qsizetype p = 0; p + n <= padded.size(); ++p) use(QStringView(padded).mid(p, n), false);
            }
        }
        return any;
    };
    // A text made only of stop words still says something about itself.
    if (!scan(true, ngrams)) scan(false, false);
}

void TInverseIndex::TextToTerms(QStringView text, QHash<QString, int>& terms, bool ngrams) {
    terms.clear();
    forEachTerm(text, ngrams, [&](QStringView term, bool mayBeStop) {
        QString key = term.toString();
        if (mayBeStop && IndexStopDict.contains(key)) return false;
        ++terms[key];
        return true;
    });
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

namespace {

struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(QStringView v) const noexcept { return qHash(v); }
};
struct ViewEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};

// Every distinct term met while indexing, numbered in order of first appearance, with what is
// counted of it. Looked up by view, so a term seen before costs no string of its own.
struct TermTable {
    std::unordered_map<QString, int, ViewHash, ViewEqual> ids;
    std::vector<QString> texts;
    std::vector<qint64> totals;
    std::vector<int> docFreqs;
    std::vector<signed char> stop;  // -1 not yet known
    std::vector<std::vector<FreqInfo>> postings;

    int idOf(QStringView term) {
        const auto it = ids.find(term);
        if (it != ids.end()) return it->second;
        const int id = int(texts.size());
        QString text = term.toString();
        ids.emplace(text, id);
        texts.push_back(std::move(text));
        totals.push_back(0);
        docFreqs.push_back(0);
        stop.push_back(-1);
        postings.emplace_back();
        return id;
    }
};

}  // namespace

void TInverseIndex::IndexStrings(const QStringList& lines, int /*reserved*/, bool dropRareTerms,
                                 bool weightByIdf) {
    ClearAllIndex();
    const int n = int(std::min<qsizetype>(lines.size(), MaxUnits));
    Dimension = n;
    IndexingGauge gauge;

    // One pass: each unit's terms are counted by number, and its postings appended as the unit
    // ends, so units are in increasing order within every posting list.
    TermTable table;
    std::vector<int> unitCounts;
    std::vector<int> touched;
    for (int i = 0; i < n; ++i) {
        gauge.show(double(i) / n * 90);
        forEachTerm(unitText(lines[i]), true, [&](QStringView term, bool mayBeStop) {
            const int id = table.idOf(term);
            if (mayBeStop) {
                signed char& stop = table.stop[std::size_t(id)];
                if (stop < 0) stop = IndexStopDict.contains(table.texts[std::size_t(id)]) ? 1 : 0;
                if (stop) return false;
            }
            if (std::size_t(id) >= unitCounts.size()) unitCounts.resize(table.texts.size() * 2, 0);
            if (unitCounts[std::size_t(id)]++ == 0) touched.push_back(id);
            return true;
        });
        for (const int id : touched) {
            int& count = unitCounts[std::size_t(id)];
            table.totals[std::size_t(id)] += count;
            ++table.docFreqs[std::size_t(id)];
            table.postings[std::size_t(id)].push_back({quint16(i), quint8(std::min(count, MaxFreq))});
            count = 0;
        }
        touched.clear();
    }
    table.ids = {};

    std::vector<int> order;
    order.reserve(table.texts.size());
    for (int id = 0; id < int(table.texts.size()); ++id) {
        const int docFreq = table.docFreqs[std::size_t(id)];
        // A stop word met only as a word never reached a unit.
        if (docFreq == 0 || (dropRareTerms && docFreq < 2)) continue;
        order.push_back(id);
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return kv::rt::CompareText(table.texts[std::size_t(a)], table.texts[std::size_t(b)]) < 0;
    });
    terms_.reserve(order.size());
    postings_.reserve(order.size());
    termPos_.reserve(qsizetype(order.size()));
    for (const int id : order) {
        TermInfo t;
        t.text = std::move(table.texts[std::size_t(id)]);
        t.total = table.totals[std::size_t(id)];
        t.docFreq = table.docFreqs[std::size_t(id)];
        t.weight = weightByIdf ? std::log10(double(n) / t.docFreq) : std::log10(double(n));
        termPos_.insert(t.text, int(terms_.size()));
        terms_.push_back(std::move(t));
        postings_.push_back(std::move(table.postings[std::size_t(id)]));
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
