#pragma once

// A multinomial naive Bayes classifier over a fixed number of numeric features, filled from the
// [Naive bayes] section of a classifier model. There is no training: the class statistics come
// from the model file. Scores are base-10 logarithms.

#include <QString>
#include <QStringList>

#include <vector>

class TMyNaiveBayes {
public:
    struct StatRec {
        double Freq = 0.0;
        double LnProb = 0.0;  // base-10 log of the smoothed conditional probability
    };
    struct ClassStat {
        QString Label;
        std::vector<StatRec> Stats;
        double TotalN2 = 0.0;
        int TotalN = 0;
        double CaseProbability = 0.0;
        long double RelativeProbability = 0.0L;
        bool RefreshLnProb = true;
    };

    explicit TMyNaiveBayes(int attributeCount = 0);

    void Clear();
    int AttributeCount() const { return nbAttributes_; }
    // Clears the classifier, then that many features, every one active.
    void SetNbAttributes(int count);
    bool PriorUniform() const { return priorUniform_; }
    void SetPriorUniform(bool uniform) { priorUniform_ = uniform; }
    double Ratio() const { return ratio_; }
    int TotalCases() const { return totalCases_; }

    // The [Naive bayes] lines, two per class; throws std::runtime_error on a count that is no
    // integer, a frequency that is no number or a frequency line with too few fields.
    void LoadFromStringList(const QStringList& lines);

    // The chosen class label, or empty when no class scores above -100000 (then the shares and
    // the ratio keep their earlier values). Missing trailing values count as 0.
    QString Classify(const std::vector<double>& values);
    void FindRelativeProb(int best);

    // Classes in label order (case-insensitive, locale-aware).
    int ClassCount() const { return int(classes_.size()); }
    const ClassStat& Class(int i) const { return classes_[std::size_t(i)]; }
    QStringList Labels() const;
    std::vector<bool> AttributesActive;

private:
    void refresh(ClassStat& c);

    std::vector<ClassStat> classes_;
    int nbAttributes_ = 0;
    int totalCases_ = 0;
    bool priorUniform_ = false;
    double ratio_ = 0.0;
};
