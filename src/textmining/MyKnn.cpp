/*
 * Finds the training cases most similar to a feature vector and lets them vote on its class.
 * Loading fills three tables: postings per feature, the cases in file order, and the classes
 * sorted by code. A posting names its case by position from 0, so the case order must not change
 * after loading. Classify adds up its products and votes inside these tables, which is why it is
 * not const and why the vote getters and FPlus describe the latest call.
 */
#include "textmining/MyKnn.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "textmining/ModelFiles.h"

namespace {

// Used both to keep classes_ sorted and to search it, so the two must go on using the same
// comparison. Codes that differ only in case are one class.
int knnCompareCodes(const QString& a, const QString& b) {
    return QString::localeAwareCompare(a.toLower(), b.toLower());
}

}  // namespace

TKNN::TKNN(int attributeCount) {
    SetNbAttributes(attributeCount);
}

// The number of neighbours is a setting and survives.
void TKNN::Clear() {
    invertedIndex_.clear();
    cases_.clear();
    classes_.clear();
    AttributesActive.clear();
    fPlus_ = 0;
}

void TKNN::SetNbAttributes(int count) {
    Clear();
    invertedIndex_.resize(std::size_t(std::max(0, count)));
    AttributesActive.assign(invertedIndex_.size(), true);
}

QStringList TKNN::ClassCodes() const {
    QStringList out;
    for (const FreqT& c : classes_) out << c.Code;
    return out;
}

// A line without a leading TAB opens the next feature, and its text is not kept; a line with one
// adds a posting to the latest feature. For example "tax", TAB 0 TAB 1.5, TAB 2 TAB 0.7, "vat"
// gives feature 0 postings for cases 0 and 2, and feature 1 none.
void TKNN::LoadInvertedIndex(const QStringList& lines) {
    Clear();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const QString where = QStringLiteral("inverted index line %1").arg(i + 1);
        if (line.isEmpty()) throw std::runtime_error((where + QStringLiteral(" is empty")).toStdString());
        if (!line.startsWith(u'\t')) {
            invertedIndex_.emplace_back();
            continue;
        }
        if (invertedIndex_.empty())
            throw std::runtime_error((where + QStringLiteral(" comes before the first feature")).toStdString());
        IndexItem item;
        item.CaseIndex = ModelFiles::RequireInteger(ModelFiles::Field(line, 2), where);
        item.Freq = ModelFiles::RequireNumber(ModelFiles::Field(line, 3), where);
        invertedIndex_.back().push_back(item);
    }
    // Sized only now that the feature count is known; Classify indexes both vectors with the same
    // number.
    AttributesActive.assign(invertedIndex_.size(), true);
}

int TKNN::classIndex(const QString& code) const {
    const auto pos = std::lower_bound(classes_.begin(), classes_.end(), code,
                                      [](const FreqT& f, const QString& c) { return knnCompareCodes(f.Code, c) < 0; });
    if (pos != classes_.end() && knnCompareCodes(pos->Code, code) == 0) return int(pos - classes_.begin());
    return -1;
}

void TKNN::LoadCases(const QStringList& lines) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        LearnedValues v;
        v.Name = ModelFiles::Field(line, 1);
        v.ObservedValue = ModelFiles::Field(line, 2);
        v.Length = ModelFiles::RequireNumber(ModelFiles::Field(line, 3), QStringLiteral("case line %1").arg(i + 1));
        if (classIndex(v.ObservedValue) < 0) {
            const auto pos = std::lower_bound(classes_.begin(), classes_.end(), v.ObservedValue,
                                              [](const FreqT& f, const QString& c) { return knnCompareCodes(f.Code, c) < 0; });
            // Inserting at the lower bound keeps the list sorted for classIndex. The first
            // spelling of a code is the one Classify returns.
            classes_.insert(pos, FreqT{v.ObservedValue, 0, 0.0});
        }
        cases_.push_back(std::move(v));
    }
}

QString TKNN::Classify(const std::vector<double>& values) {
    for (LearnedValues& c : cases_) c.CrossProduct = 0.0L;
    long double norm = 0.0L;
    for (std::size_t i = 0; i < invertedIndex_.size() && i < values.size(); ++i) {
        const long double v = values[i];
        // Written as a negation so that NaN is skipped along with zero and negative values.
        if (!AttributesActive[i] || !(v > 0)) continue;
        // A feature without postings still lengthens the vector and so lowers every similarity.
        norm += v * v;
        for (const IndexItem& p : invertedIndex_[i])
            // A posting that names no loaded case is passed over rather than read out of bounds.
            if (p.CaseIndex >= 0 && std::size_t(p.CaseIndex) < cases_.size())
                cases_[std::size_t(p.CaseIndex)].CrossProduct += v * (long double)(p.Freq);
    }
    norm = std::sqrt(norm);
    std::vector<std::pair<long double, int>> candidates;
    for (std::size_t k = 0; k < cases_.size(); ++k) {
        const LearnedValues& c = cases_[k];
        if (!(c.CrossProduct > 0)) continue;
        // The cosine: a vector (3, 4) has norm 5, and a case with the same weights and Length 5
        // collects 25, which gives 25 / (5 * 5) = 1.
        long double sim = c.CrossProduct / (c.Length * norm);
        if (!std::isfinite(double(sim))) sim = (c.CrossProduct / c.Length) / norm;
        candidates.emplace_back(sim, int(k));
    }
    // The stable sort leaves equally similar cases in file order, which decides who gets the last
    // of the k places.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // A negative k becomes 0, which gives no votes and an empty answer.
    const std::size_t k = std::min<std::size_t>(std::size_t(std::max(0, nbK_)), candidates.size());
    for (FreqT& f : classes_) {
        f.Freq = 0;
        f.TotSim = 0.0;
    }
    for (std::size_t n = 0; n < k; ++n) {
        const int at = classIndex(cases_[std::size_t(candidates[n].second)].ObservedValue);
        if (at < 0) continue;
        classes_[std::size_t(at)].Freq += 1;
        classes_[std::size_t(at)].TotSim += double(candidates[n].first);
    }
    // More votes win, then the higher summed similarity; a full tie stays with the earlier code.
    // Votes of 2, 3 and 1 make the second class leader with 2 as runner-up, so fPlus_ is 1. A tie
    // for first place gives 0.
    int leader = -1, leaderVotes = 0, runnerUp = 0;
    double leaderSim = 0.0;
    for (std::size_t c = 0; c < classes_.size(); ++c) {
        const FreqT& f = classes_[c];
        if (f.Freq > leaderVotes || (f.Freq == leaderVotes && f.Freq > 0 && f.TotSim > leaderSim)) {
            runnerUp = leaderVotes;
            leader = int(c);
            leaderVotes = f.Freq;
            leaderSim = f.TotSim;
        } else if (f.Freq > runnerUp) {
            runnerUp = f.Freq;
        }
    }
    fPlus_ = leaderVotes - runnerUp;
    return leader >= 0 && leaderVotes > 0 ? classes_[std::size_t(leader)].Code : QString();
}

int TKNN::GetClassFreq(int index) const {
    return index >= 0 && index < ClassCount() ? classes_[std::size_t(index)].Freq : 0;
}

double TKNN::GetClassSim(int index) const {
    return index >= 0 && index < ClassCount() ? classes_[std::size_t(index)].TotSim : 0.0;
}
