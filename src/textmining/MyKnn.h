#pragma once

// A k-nearest-neighbour classifier: a feature vector gets the class of most of its k most
// similar training cases, similarity being the cosine with each case's weighted vector. The
// cases come from a classifier model as an inverted index plus one line per case.

#include <QString>
#include <QStringList>

#include <vector>

class TKNN {
public:
    struct IndexItem {
        double Freq = 0.0;
        int CaseIndex = 0;
    };
    struct LearnedValues {
        QString Name;
        QString ObservedValue;
        int GroupNo = -1;
        long double Length = 0.0L;
        long double CrossProduct = 0.0L;
    };
    struct FreqT {
        QString Code;
        int Freq = 0;
        double TotSim = 0.0;
    };

    explicit TKNN(int attributeCount = 0);

    void Clear();
    void SetNbAttributes(int count);
    int AttributeCount() const { return int(invertedIndex_.size()); }
    int NbK() const { return nbK_; }
    void SetNbK(int k) { nbK_ = k; }
    int FPlus() const { return fPlus_; }

    // [INVERTED INDEX]; starts with Clear, so it comes before LoadCases. Throws
    // std::runtime_error on a posting before the first feature, an empty line or a bad number.
    void LoadInvertedIndex(const QStringList& lines);
    // [KNN INDEX]: name TAB class code TAB vector length.
    void LoadCases(const QStringList& lines);

    // The winning class code, or empty when no case shares a positive feature with the vector.
    QString Classify(const std::vector<double>& values);
    // Votes of the class at this position of the class list in the last classification.
    int GetClassFreq(int index) const;
    double GetClassSim(int index) const;

    int ClassCount() const { return int(classes_.size()); }
    QString ClassCode(int index) const { return classes_[std::size_t(index)].Code; }
    QStringList ClassCodes() const;
    int CaseCount() const { return int(cases_.size()); }
    std::vector<bool> AttributesActive;

private:
    int classIndex(const QString& code) const;

    int nbK_ = 3;
    int fPlus_ = 0;
    std::vector<std::vector<IndexItem>> invertedIndex_;
    std::vector<LearnedValues> cases_;
    std::vector<FreqT> classes_;  // sorted by code, without regard to case
};
