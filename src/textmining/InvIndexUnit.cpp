#include "textmining/InvIndexUnit.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

#include "core/KMiscMessages.h"
#include "core/StopWordsFrm.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/StringCompare.h"
#include "textmining/LanguageUtils.h"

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


// The n-gram lengths of one text: 4 for alphabetic scripts, others for Asian ones.
struct GramLengths {
    int first = 4;
    int second = 0;
};

// Calls use(word, mayBeStop, withNGrams) for every word of the text, upper-cased; use returns
// false for a word it leaves out as a stop word (only asked with mayBeStop set). A text whose
// every word was left out is read again for its words alone. ngrams asks for n-grams, which an
// Asian text always has; lengths receives the text's n-gram lengths.
template <typename UseWord>
void forEachWord(QStringView text, bool ngrams, GramLengths& lengths, UseWord use) {
    lengths = GramLengths();
    if (LanguageUtils::IsAsianWord(text)) {
        ngrams = true;
        switch (LanguageUtils::WhichAsianWords(text).unicode()) {
        case u'C':
        case u'J':
            lengths = {2, 1};
            break;
        case u'L':
            lengths = {5, 3};
            break;
        case u'T':
            lengths = {3, 0};
            break;
        default:
            break;
        }
    }
    QString s = kv::rt::WideUpperCase(text);
    s += u' ';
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
            if (use(word, useStops, useNGrams && lengths.first > 0)) any = true;
        }
        return any;
    };
    // A text made only of stop words still says something about itself.
    if (!scan(true, ngrams)) scan(false, false);
}

// The n-grams of one word, padded with "_" at both ends; padded is scratch space.
template <typename Use>
void forEachNGram(QStringView word, const GramLengths& lengths, QString& padded, Use use) {
    padded.resize(0);
    padded += u'_';
    padded += word;
    padded += u'_';
    for (const int n : {lengths.first, lengths.second}) {
        if (n <= 0) continue;
        for (qsizetype p = 0; p + n <= padded.size(); ++p) use(QStringView(padded).mid(p, n));
    }
}

// Every distinct term met while indexing, numbered in order of first appearance, with what is
// counted of it. Term texts sit end to end in one buffer and the open-addressed slots carry each
// term's hash, so a term seen before is found without a string of its own or a pointer chase.
class TermTable {
public:
    std::vector<qint64> totals;
    std::vector<int> docFreqs;
    std::vector<std::vector<FreqInfo>> postings;

    int size() const { return int(starts_.size()); }
    QStringView view(int id) const {
        return QStringView(chars_.data() + starts_[std::size_t(id)], lengths_[std::size_t(id)]);
    }

    int idOf(QStringView term) {
        const quint64 h = hashOf(term);
        if ((starts_.size() + 1) * 2 > slots_.size()) grow();
        std::size_t i = std::size_t(h) & (slots_.size() - 1);
        for (;; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.id < 0) break;
            if (slot.hash == quint32(h) && view(slot.id) == term) return slot.id;
        }
        const int id = size();
        slots_[i] = {quint32(h), id};
        starts_.push_back(chars_.size());
        lengths_.push_back(qsizetype(term.size()));
        chars_.insert(chars_.end(), term.utf16(), term.utf16() + term.size());
        totals.push_back(0);
        docFreqs.push_back(0);
        postings.emplace_back();
        return id;
    }

private:
    struct Slot {
        quint32 hash = 0;
        int id = -1;
    };

    static quint64 hashOf(QStringView term) {
        quint64 h = 14695981039346656037ull;
        for (const QChar c : term) h = (h ^ c.unicode()) * 1099511628211ull;
        return h ^ (h >> 29);
    }
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(1024, slots_.size() * 2));
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.id < 0) continue;
            std::size_t i = slot.hash & (slots_.size() - 1);
            while (slots_[i].id >= 0) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::vector<char16_t> chars_;
    std::vector<std::size_t> starts_;
    std::vector<qsizetype> lengths_;
};

// Indexes a run of units into a table of its own: each unit's terms are counted by number and
// its postings appended when it ends, so units are in increasing order in every posting list.
class UnitIndexer {
public:
    explicit UnitIndexer(const QSet<QString>& stops) : stops_(stops) {}

    TermTable table;
    GramLengths lastLengths;

    void index(QStringView text, int unit) {
        forEachWord(text, true, lastLengths, [&](QStringView word, bool mayBeStop, bool withNGrams) {
            const int id = table.idOf(word);
            if (mayBeStop && isStop(id)) return false;
            count(id);
            if (withNGrams) {
                const Span span = gramsOf(id, word);
                for (qsizetype g = span.first; g < span.first + span.count; ++g)
                    count(gramIds_[std::size_t(g)]);
            }
            return true;
        });
        for (const int id : touched_) {
            int& n = unitCounts_[std::size_t(id)];
            table.totals[std::size_t(id)] += n;
            ++table.docFreqs[std::size_t(id)];
            table.postings[std::size_t(id)].push_back(
                {quint16(unit), quint8(std::min(n, TInverseIndex::MaxFreq))});
            n = 0;
        }
        touched_.clear();
    }

private:
    struct Span {
        qsizetype first = -1, count = 0;
    };

    bool isStop(int id) {
        if (std::size_t(id) >= stop_.size()) stop_.resize(std::size_t(table.size()) * 2, -1);
        signed char& stop = stop_[std::size_t(id)];
        if (stop < 0) stop = stops_.contains(table.view(id).toString()) ? 1 : 0;
        return stop;
    }
    void count(int id) {
        if (std::size_t(id) >= unitCounts_.size()) unitCounts_.resize(std::size_t(table.size()) * 2, 0);
        if (unitCounts_[std::size_t(id)]++ == 0) touched_.push_back(id);
    }
    // Words repeat far more than they are new: each word's n-grams are looked up once and kept
    // as numbers, for the n-gram lengths in force (an Asian text changes them).
    Span gramsOf(int id, QStringView word) {
        const int lengths = lastLengths.first * 64 + lastLengths.second;
        if (lengths != gramLengths_) {
            gramLengths_ = lengths;
            gramsOfWord_.clear();
            gramIds_.clear();
        }
        if (std::size_t(id) >= gramsOfWord_.size()) gramsOfWord_.resize(std::size_t(table.size()) * 2);
        if (gramsOfWord_[std::size_t(id)].first < 0) {
            const qsizetype first = qsizetype(gramIds_.size());
            forEachNGram(word, lastLengths, padded_,
                         [&](QStringView gram) { gramIds_.push_back(table.idOf(gram)); });
            gramsOfWord_[std::size_t(id)] = {first, qsizetype(gramIds_.size()) - first};
        }
        return gramsOfWord_[std::size_t(id)];
    }

    const QSet<QString>& stops_;
    std::vector<signed char> stop_;
    std::vector<int> unitCounts_;
    std::vector<int> touched_;
    std::vector<Span> gramsOfWord_;
    std::vector<int> gramIds_;
    int gramLengths_ = -1;
    QString padded_;
};

// Runs work(0) to work(count - 1), the first on this thread and the others on threads of their
// own, and rethrows the first failure once all have ended.
template <typename Work>
void runSideBySide(int count, Work work) {
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    auto guarded = [&](int w) {
        try {
            work(w);
        } catch (const std::exception&) {
            failures[std::size_t(w)] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        for (int w = 1; w < count; ++w) threads.emplace_back(guarded, w);
        guarded(0);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace

TInverseIndex::TInverseIndex() {
    for (const QString& word : StopWordsFrm::CustomStopList) IndexStopDict.insert(word);
}

void TInverseIndex::TextToTerms(QStringView text, QHash<QString, int>& terms, bool ngrams) {
    terms.clear();
    GramLengths lengths;
    QString padded;
    forEachWord(text, ngrams, lengths, [&](QStringView word, bool mayBeStop, bool withNGrams) {
        QString key = word.toString();
        if (mayBeStop && IndexStopDict.contains(key)) return false;
        ++terms[key];
        if (withNGrams) forEachNGram(word, lengths, padded, [&](QStringView gram) { ++terms[gram.toString()]; });
        return true;
    });
    IndexNGram1 = lengths.first;
    IndexNGram2 = lengths.second;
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

    // Runs of units are indexed side by side, each into a table of its own, and the tables then
    // joined in unit order: the result is the same as indexing the units one after another.
    const int workers = n < 64 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<UnitIndexer> parts;
    parts.reserve(std::size_t(workers));
    for (int w = 0; w < workers; ++w) parts.emplace_back(IndexStopDict);
    std::atomic<int> done{0};
    runSideBySide(workers, [&](int w) {
        for (int i = int(qint64(n) * w / workers); i < int(qint64(n) * (w + 1) / workers); ++i) {
            // Only this thread may show progress.
            if (w == 0) gauge.show(double(done.load(std::memory_order_relaxed)) / n * 90);
            parts[std::size_t(w)].index(unitText(lines[i]), i);
            done.fetch_add(1, std::memory_order_relaxed);
        }
    });
    if (n > 0) {
        IndexNGram1 = parts.back().lastLengths.first;
        IndexNGram2 = parts.back().lastLengths.second;
    }

    // Joined in two passes: first every term's number and size, then each posting list filled
    // once from the runs in unit order, the lists shared out between the threads.
    TermTable all;
    std::vector<std::vector<int>> globalIds(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const TermTable& t = parts[p].table;
        globalIds[p].assign(std::size_t(t.size()), -1);
        for (int id = 0; id < t.size(); ++id) {
            if (t.docFreqs[std::size_t(id)] == 0) continue;  // a stop word met only as a word
            const int g = all.idOf(t.view(id));
            globalIds[p][std::size_t(id)] = g;
            all.totals[std::size_t(g)] += t.totals[std::size_t(id)];
            all.docFreqs[std::size_t(g)] += t.docFreqs[std::size_t(id)];
        }
    }
    std::vector<std::vector<int>> localIds(parts.size(), std::vector<int>(std::size_t(all.size()), -1));
    for (std::size_t p = 0; p < parts.size(); ++p)
        for (int id = 0; id < int(globalIds[p].size()); ++id)
            if (globalIds[p][std::size_t(id)] >= 0) localIds[p][std::size_t(globalIds[p][std::size_t(id)])] = id;
    globalIds.clear();
    runSideBySide(workers, [&](int w) {
        for (int g = w; g < all.size(); g += workers) {
            std::vector<FreqInfo>& into = all.postings[std::size_t(g)];
            into.reserve(std::size_t(all.docFreqs[std::size_t(g)]));
            for (std::size_t p = 0; p < parts.size(); ++p) {
                const int id = localIds[p][std::size_t(g)];
                if (id < 0) continue;
                std::vector<FreqInfo>& from = parts[p].table.postings[std::size_t(id)];
                into.insert(into.end(), from.begin(), from.end());
                std::vector<FreqInfo>().swap(from);
            }
        }
    });
    localIds.clear();
    parts.clear();

    std::vector<int> order;
    std::vector<QString> texts(std::size_t(all.size()));
    for (int id = 0; id < all.size(); ++id) {
        if (dropRareTerms && all.docFreqs[std::size_t(id)] < 2) continue;
        order.push_back(id);
        texts[std::size_t(id)] = all.view(id).toString();
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return kv::rt::CompareText(texts[std::size_t(a)], texts[std::size_t(b)]) < 0;
    });
    terms_.reserve(order.size());
    postings_.reserve(order.size());
    termPos_.reserve(qsizetype(order.size()));
    for (const int id : order) {
        TermInfo t;
        t.text = std::move(texts[std::size_t(id)]);
        t.total = all.totals[std::size_t(id)];
        t.docFreq = all.docFreqs[std::size_t(id)];
        t.weight = weightByIdf ? std::log10(double(n) / t.docFreq) : std::log10(double(n));
        termPos_.insert(t.text, int(terms_.size()));
        terms_.push_back(std::move(t));
        postings_.push_back(std::move(all.postings[std::size_t(id)]));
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
