/*
 * Scores a feature vector against per-class frequencies read from a model and returns the label
 * with the highest score. The number of attributes has to be set before loading, because each
 * frequency line is checked against it. The first Classify turns a class's frequencies into
 * logarithms and caches them; later calls only add them up. FindRelativeProb then converts the
 * scores into shares and the ratio between the best class and the next.
 */
#include "textmining/MyNB.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "textmining/ModelFiles.h"

namespace {

// Orders classes_ and finds duplicates in it; labels that differ only in case count as the same.
int nbCompareLabels(const QString& a, const QString& b) {
    return QString::localeAwareCompare(a.toLower(), b.toLower());
}

}  // namespace

TMyNaiveBayes::TMyNaiveBayes(int attributeCount) {
    SetNbAttributes(attributeCount);
}

// The choice of prior and the last ratio are kept.
void TMyNaiveBayes::Clear() {
    classes_.clear();
    nbAttributes_ = 0;
    totalCases_ = 0;
    AttributesActive.clear();
}

void TMyNaiveBayes::SetNbAttributes(int count) {
    Clear();
    nbAttributes_ = std::max(0, count);
    AttributesActive.assign(std::size_t(nbAttributes_), true);
}

QStringList TMyNaiveBayes::Labels() const {
    QStringList out;
    for (const ClassStat& c : classes_) out << c.Label;
    return out;
}

void TMyNaiveBayes::LoadFromStringList(const QStringList& lines) {
    totalCases_ = 0;
    // Lines come in pairs, a header and its frequencies; a last header without a partner is not
    // read.
    for (qsizetype at = 0; at + 1 < lines.size(); at += 2) {
        const QString& header = lines[at];
        const QString where = QStringLiteral("naive Bayes line %1").arg(at + 1);
        ClassStat c;
        c.Label = ModelFiles::Field(header, 3);
        c.TotalN = ModelFiles::RequireInteger(ModelFiles::Field(header, 2), where);
        c.Stats.resize(std::size_t(nbAttributes_));
        totalCases_ += c.TotalN;
        QStringList fields = lines[at + 1].split(u'\t');
        if (!fields.isEmpty()) fields.last() = fields.last().left(20);
        // Field 0 is no frequency, so 3 attributes need 4 fields. Further fields are ignored.
        if (fields.size() < nbAttributes_ + 1)
            throw std::runtime_error(QStringLiteral("naive Bayes line %1 has %2 frequencies for %3 attributes")
                                         .arg(at + 2)
                                         .arg(fields.size() - 1)
                                         .arg(nbAttributes_)
                                         .toStdString());
        const QString fwhere = QStringLiteral("naive Bayes line %1").arg(at + 2);
        for (int i = 0; i < nbAttributes_; ++i)
            c.Stats[std::size_t(i)].Freq = ModelFiles::RequireNumber(fields[i + 1], fwhere);
        const auto pos = std::lower_bound(classes_.begin(), classes_.end(), c.Label,
                                          [](const ClassStat& s, const QString& l) { return nbCompareLabels(s.Label, l) < 0; });
        // A label given twice keeps its first statistics.
        if (pos != classes_.end() && nbCompareLabels(pos->Label, c.Label) == 0) continue;
        classes_.insert(pos, std::move(c));
    }
}

// Smoothing adds 1/n to each of the n active frequencies and 1 to their total, so the
// probabilities still sum to 1. With 4 active features, a total of 7 and a frequency of 3 this is
// 3.25 / 8 = 0.40625, log about -0.391; a frequency of 0 gives 0.25 / 8 and not an infinite log.
void TMyNaiveBayes::refresh(ClassStat& c) {
    int n = 0;
    c.TotalN2 = 0.0;
    for (int i = 0; i < nbAttributes_; ++i)
        if (AttributesActive[std::size_t(i)]) {
            ++n;
            c.TotalN2 += c.Stats[std::size_t(i)].Freq;
        }
    for (int i = 0; i < nbAttributes_ && n > 0; ++i) {
        const double arg = (c.Stats[std::size_t(i)].Freq + 1.0 / n) / (c.TotalN2 + 1.0);
        if (arg > 0 && std::isfinite(arg)) c.Stats[std::size_t(i)].LnProb = std::log10(arg);
    }
    // The logs stay as they are from here on, so AttributesActive has to be set before the first
    // Classify.
    c.RefreshLnProb = false;
}

QString TMyNaiveBayes::Classify(const std::vector<double>& values) {
    int best = -1;
    double bestScore = -100000.0;
    for (std::size_t k = 0; k < classes_.size(); ++k) {
        ClassStat& c = classes_[k];
        if (c.RefreshLnProb) refresh(c);
        // A class without training cases (or a model without any) has no chance rather than a
        // score that is not a number.
        double prior = 0.0;
        if (priorUniform_)
            prior = 1.0 / double(classes_.size());
        else if (totalCases_ > 0)
            prior = double(c.TotalN) / double(totalCases_);
        // Minus infinity stays below the starting value of bestScore, so such a class is never
        // chosen.
        double score = prior > 0 ? std::log10(prior) : -std::numeric_limits<double>::infinity();
        for (int i = 0; i < nbAttributes_ && std::size_t(i) < values.size(); ++i) {
            const double v = values[std::size_t(i)];
            // The value acts as a count: each unit adds the feature's log probability once more.
            if (AttributesActive[std::size_t(i)] && v > 0) score += v * c.Stats[std::size_t(i)].LnProb;
        }
        c.CaseProbability = score;
        // Strictly greater, so equal scores go to the earlier label.
        if (score > bestScore) {
            bestScore = score;
            best = int(k);
        }
    }
    if (best < 0) return QString();
    FindRelativeProb(best);
    return classes_[std::size_t(best)].Label;
}

void TMyNaiveBayes::FindRelativeProb(int best) {
    if (best < 0 || best >= ClassCount()) return;
    // Scores are too low to be raised to powers of 10 directly. Shifting by the best score plus 1
    // makes the best term 0.1: scores of -300 and -301 become 0.1 and 0.01, hence shares of about
    // 0.909 and 0.091 and a ratio of 10.
    const long double m = (long double)(classes_[std::size_t(best)].CaseProbability) + 1.0L;
    long double sum = 0.0L;
    for (const ClassStat& c : classes_) sum += std::pow(10.0L, (long double)(c.CaseProbability) - m);
    long double other = 0.0L;
    for (std::size_t k = 0; k < classes_.size(); ++k) {
        ClassStat& c = classes_[k];
        c.RelativeProbability = sum > 0 ? std::pow(10.0L, (long double)(c.CaseProbability) - m) / sum : 0.0L;
        if (int(k) != best) other = std::max(other, c.RelativeProbability);
    }
    // Caps the ratio at 10000 and avoids a division by zero; a model with a single class always
    // ends here.
    ratio_ = other <= 0.0001L ? 10000.0 : double(classes_[std::size_t(best)].RelativeProbability / other);
}
