#pragma once

// The older classifier model: it categorises a text itself (words looked up in the model's
// exclusion list and dictionary of words, patterns and multi-word expressions, then the model's
// categorisation rules), turns the category totals into the feature vector B and leaves the
// classification of B to its naive Bayes or k-nearest-neighbour classifier.

#include <QHash>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "textmining/MyKnn.h"
#include "textmining/MyNB.h"
#include "textmining/SnowballStemmer.h"

namespace LXClass {

struct AnalysisSettings {
    bool isPreprocessing = false;
    bool isSubstitution = false;
    bool isStemming = false;
    bool isOverlap = false;
    bool InBraces = false;       // skip text in braces
    bool InBracket = false;      // read only text in brackets
    bool IgnoreBracket = false;  // skip text in brackets
    bool CaseSensitive = false;
    bool ProcessNumeric = false;
    QString ValidChars1, ValidChars2;
    QString SubstitutionFile, StemmingFile, PreprocessName;
    int LexmetraVersion = 6;
};

struct ClassifierSettings {
    QString Method = QStringLiteral(" ");
    int DataType = -1;
    int FeatureWeight = -1;
    int KNNv = -1;
    bool isUniform = false;
    QStringList AttributeList;
    QStringList LabelList;
    QString DatabaseName, Depvar;
};

// One categorisation rule: it adds the category of the dictionary entry Name to a text where a
// hit of TargetItem meets up to four conditions on the other hits.
struct RuleInfo {
    QString Name;
    QString TargetItem;
    std::array<QString, 4> Items;
    std::array<int, 4> Operators{};
    QString FullPath;
    bool MatchAll = false;
    int NbConditions = 1;
    std::array<int, 4> DistanceUnit{};
    std::array<int, 4> Distance{};
};

// A category found at a word: the categoriser's counters there.
struct RuleHit {
    QString Category;
    int CaseNo = 1;
    int Paragraph = 1;
    int Sentence = 1;
    int Word = 0;
};

// The rule line of a model in the layout of its dictionary format version.
RuleInfo ParseRule(const QString& line, int formatVersion);

// Runs every rule over the hits (appending "#" + category hits as they fire); each firing adds
// the weight of the rule name's dictionary entry to that entry's category through addWeight,
// which returns the category, or an empty string when the name is no dictionary entry.
void EvaluateRules(const std::vector<RuleInfo>& rules, std::vector<RuleHit>& hits,
                   const std::function<QString(const QString& name)>& addWeight);
// Whether the conditions of a rule hold for target t.
bool RuleFires(const RuleInfo& rule, const std::vector<RuleHit>& hits, std::size_t t);

class TLXObject {
public:
    TLXObject();
    ~TLXObject();
    TLXObject(const TLXObject&) = delete;
    TLXObject& operator=(const TLXObject&) = delete;

    // Replaces the model by the one of the file: ".lclass" files are plain text, any other is
    // a packed model. Throws std::runtime_error with a clear message; the object then has no
    // model (ModelLoaded false).
    bool LoadModel(const QString& fileName);
    // The same from the model's lines; fileName only names it in InfoStr.
    void LoadModelLines(const QStringList& lines, const QString& fileName);

    // Categorises one text and fills B; reset prepares the dictionaries for a new run.
    void CodeThisText(const QString& text, bool reset);
    QString GetLabel(const QString& code) const;

    // The category totals of the last text (the rules' additions included).
    double CategoryTotal(const QString& category) const;
    QStringList Categories() const { return categories_; }
    const std::vector<RuleHit>& LastHits() const { return hits_; }

    bool ModelLoaded = false;
    QString InfoStr;
    std::vector<double> B;
    int TotalWords = 0;
    double TotalCats = 0.0;
    AnalysisSettings Options;
    ClassifierSettings ClassifierOptions;
    TMyNaiveBayes NaiveBayes{1};
    TKNN Knn{1};
    std::vector<RuleInfo> RuleList;

    struct Entry {
        QString text;      // upper case unless the model is case sensitive
        QString category;
        double weight = 1.0;
    };

private:
    struct Dictionary {
        std::vector<Entry> entries;  // sorted by text, duplicates kept
        std::vector<int> wildCards;  // positions of patterns and expressions, in scan order
        std::vector<int> expressions;
        QStringList expFirst;
        bool hasPatterns = false, hasExpressions = false;
        std::array<int, 26> start{};
    };
    class Reader;

    void clearModel();
    void prepare(Dictionary& d, bool startTable);
    int find(const Dictionary& d, const QString& word, Reader& reader);
    void addMatch(int position);
    void setUpReader();

    Dictionary from_, exclusion_;
    QMultiHash<QString, QString> ruleWords_;  // upper-cased rule word -> category
    QStringList categories_;             // sorted
    QHash<QString, double> featureWeight_;
    QHash<QString, double> totals_;
    std::vector<RuleHit> hits_;
    std::vector<int> overlap_;
    int nbWordExp_ = 1;
    int wordCounter_ = 0;
    std::unique_ptr<SnowballStemmer> stemmer_;
    std::unique_ptr<Reader> reader_;
};

}  // namespace LXClass
