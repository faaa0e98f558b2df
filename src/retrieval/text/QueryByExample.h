#pragma once

// Query by example without the window: documents, paragraphs or sentences are scored against a
// term query made from a sample text or from coded examples, the best units above a minimum are
// suggested, and after the user grades suggestions as relevant or irrelevant a new weighted
// query is built from the graded material (relevance feedback).
//
// Terms: the upper-cased runs of letters of a text that the stop list does not hold; in fuzzy
// mode each run also gives every 4-character piece of "_" + run + "_" ("CAT": CAT, _CAT, CAT_).
//
// Project word index: term -> round(log10(1.2 x N / df) x 10000), N the documents indexed (cases
// x document variables, empty ones included) and df those holding the term; the value / 10000
// is the term's idf. Stored in the support database's miscellaneous data as the record of type 3
// (exact terms) or 4 (fuzzy mode), one line per term: the term, TAB, the integer in decimal,
// CR LF; lines in the index's sorted order.
//
// Score of a unit with term counts u(t), query weights q(t), over terms in the index:
//   A = sum over unit terms of ((1 + log10 u) x idf)^2, R = 1 / A (0 when A is 0)
//   B = sum over unit terms in the query of u x (1 + log10 u) x q^2 x idf^3 x R
//   C = sum of idf over query terms found in the unit
//   D = sum of idf x q over query terms
//   score = round(B x C / D x 10000), 0 when D is 0; all rounding halves to even.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

#include "retrieval/text/TextRetrieval.h"

namespace QueryByExampleFrm {

enum SearchUnit { UnitDocuments = 0, UnitParagraphs = 1, UnitSentences = 2 };
// "Documents", "Paragraphs", "Sentences".
const QStringList& UnitTexts();

enum ExampleSource { SourceSampleText = 0, SourceCodedSegments = 1, SourceOtherProject = 2 };

constexpr int kExactIndexType = 3;
constexpr int kFuzzyIndexType = 4;
inline const QString kNoHit = QStringLiteral("No hit!");

// Reports the share of a walk done at most every intervalMs; show returns false to stop.
class WalkGauge {
public:
    WalkGauge(const std::function<bool(int)>& progress, int intervalMs);
    bool show(int index, int count);

private:
    const std::function<bool(int)>& progress_;
    int intervalMs_;
    qint64 started_;
};

// Rounds to the nearest integer, halves to even.
qint64 RoundHalfEven(double value);

using Terms = QHash<QString, int>;
// The terms of a text with their counts; stops holds upper-cased words.
Terms TextToTerms(QStringView text, const QSet<QString>& stops, bool fuzzy);

// The stored integer of a term found in docFreq of documents documents.
int IdfInteger(qint64 documents, qint64 docFreq);

class WordIndex {
public:
    bool isEmpty() const { return values_.isEmpty(); }
    int size() const { return int(values_.size()); }
    // The stored integer of a term, -1 when it is not indexed.
    int value(const QString& term) const { return values_.value(term, -1); }
    const QHash<QString, int>& values() const { return values_; }
    void clear() { values_.clear(); }
    void set(const QString& term, int value) { values_.insert(term, value); }

    // The stored record's text, and back (a line without a TAB or number is passed over).
    QString ToContent() const;
    static WordIndex FromContent(const QString& content);

private:
    QHash<QString, int> values_;
};

// Counts the documents of an index one after another.
class WordIndexBuilder {
public:
    WordIndexBuilder(const QSet<QString>& stops, bool fuzzy) : stops_(stops), fuzzy_(fuzzy) {}
    void addDocument(QStringView plainText);
    void addEmptyDocument() { ++documents_; }
    qint64 documents() const { return documents_; }
    WordIndex finish() const;

private:
    QSet<QString> stops_;
    bool fuzzy_;
    qint64 documents_ = 0;
    QHash<QString, qint64> docFreq_;
};

// A query ready for scoring: per query term in the index, its idf and weight q, and D.
struct PreparedQuery {
    struct Term {
        double idf = 0;
        double q = 0;
    };
    QHash<QString, Term> terms;
    double D = 0;
};
// The query text's terms; q(t) is the count, or weight / 100 when weighted and t has a weight.
PreparedQuery PrepareQuery(const QString& queryText, const QHash<QString, int>& weights, bool weighted,
                           const WordIndex& index, const QSet<QString>& stops, bool fuzzy);
int ComputeSimilarity(const Terms& unit, const WordIndex& index, const PreparedQuery& query);
// The minimum score T of a minimum similarity m: a unit is a hit when its score exceeds T.
int MinimumScore(double m);

// One suggestion.
struct Hit {
    int score = 0;
    QString text;        // the cleaned unit; for a document "[Case #r] " + 100 characters + "..."
    QString fullText;    // a document's whole cleaned text (documents only)
    QStringList added;   // the added variables' values
    quint32 record = 0;
    QString caseDesc;
    QString variable;
    int paragraph = 0;   // from 1; 0 for a document
    int offset = -1;     // sentences: offset in the paragraph and length
    int length = -1;
    // record, description, variable, paragraph[, offset, length] joined by sep.
    QString Locator(QChar sep) const;
};
// Higher score first, equal scores by text in ordinal order.
bool BetterHit(const Hit& a, const Hit& b);

// Keeps the best max hits: once more than 2 x max are held they are cut to max and the minimum
// rises to the max-th score, so a later unit must score above it.
class HitCollector {
public:
    HitCollector(int max, int minimumScore) : max_(std::max(1, max)), minimum_(minimumScore) {}
    bool accepts(int score) const { return score > minimum_; }
    void offer(Hit&& hit);
    int minimum() const { return minimum_; }
    int held() const { return int(hits_.size()); }
    // The hits best first, at most max.
    std::vector<Hit> finish();

private:
    void adjust();
    int max_;
    int minimum_;
    std::vector<Hit> hits_;
};

// The rebuilt query of relevance feedback: every term of the base text and of the examples,
// weighted round((base + examples - non-examples / n) x 100), n the number of non-example texts.
struct Augmented {
    QHash<QString, int> weights;
    QString queryText;  // the terms in sorted order, each followed by a blank
};
Augmented BuildAugmented(const QString& base, const QStringList& examples, const QStringList& nonExamples,
                         const QSet<QString>& stops, bool fuzzy);

// Letters kept, upper-cased: how examples are recognised among suggestions.
QString SimplifyText(const QString& text);
// Upper-cased letters and "#", "%", "&", "@" kept, digits made "#", the rest dropped, then each
// "##" made "#" in one pass: the text grades propagate by.
QString UpperLetterOnly(const QString& text);
// Grades of the suggestions grid.
enum Grade { GradeRelevant = 0, GradeIrrelevant = 1, GradeUndefined = 2 };
// 2 -> 0 -> 1 -> 2.
int NextGrade(int grade);
// Every other row whose reduced text equals row's (or, with containing, holds it) takes its grade.
void PropagateGrade(std::vector<int>& grades, const QStringList& texts, int row, bool containing);

// The window's options of a search.
struct QbeOptions {
    int unit = UnitParagraphs;
    QStringList docVars;
    QStringList addedVars;
    int source = SourceSampleText;
    QString sampleText;
    QString otherProject;
    QStringList exampleCodes;
    QStringList nonExampleCodes;
    double minimum = 0.001;
    int maxSuggestions = 200;
    bool fuzzy = false;
    bool untagged = false;
};
// The "AQE" log text and report description; the minimum and the stop list are not part of it.
QString QRInfo(const QbeOptions& o);
// The quote of a hit on the report pages: its title ("Query by example - " and the first 30
// characters of the hit's text) and its header lines (case, variable, unit, the examples, and
// the fuzzy mode when on).
QString QuoteTitle(const QString& hitText);
QString QuoteHeader(const QString& caseDesc, const QString& variable, const QbeOptions& o);
// "Set selection as": every listed suggestion row (from 0) takes the grade.
void SetGrades(std::vector<int>& grades, const QList<int>& rows, int grade);
// A logged run read back (its lines without bold marks); what a line does not give keeps its
// value. Examples from another project come back as this project's coded segments.
void OptionsFromLog(const QStringList& lines, QbeOptions& o);

enum ExclusionMode { ExcludeNone, ExcludeTagged, ExcludeExampleCodes };
ExclusionMode ExclusionFor(const QbeOptions& o);

// The plain text of a stored document, one paragraph a line; false when it cannot be read.
bool DocumentPlainText(const QByteArray& stored, QString& text);

// Builds the index over every case the source walks and every document variable given.
WordIndex CreateGlobalIndex(TextRetrievalFrm::TextRetrievalSource& source, const QStringList& allDocVars,
                            const QSet<QString>& stops, bool fuzzy, const std::function<bool(int)>& progress = {});

// The cleaned texts of the codings of the example codes and of the non-example codes.
void GetGoodAndBadSegments(TextRetrievalFrm::TextRetrievalSource& source, const QStringList& allDocVars,
                           const QStringList& exampleCodes, const QStringList& nonExampleCodes,
                           QStringList& examples, QStringList& nonExamples,
                           const std::function<bool(int)>& progress = {});

struct ScanResult {
    std::vector<Hit> hits;
    bool stopped = false;
};
// Scores every unit of the source's cases; excludedCodes names the codes of example-codes mode.
ScanResult ScanProject(const QbeOptions& o, TextRetrievalFrm::TextRetrievalSource& source, const WordIndex& index,
                       const PreparedQuery& query, const QSet<QString>& stops,
                       const std::function<bool(int)>& progress = {});

// The state of the window between searches: stop list, index, examples and the queries.
class QbeSearch {
public:
    QSet<QString> stops;
    QStringList examples, nonExamples;
    QString baseQuery, weightedQuery;
    QHash<QString, int> weights;
    std::vector<Hit> hits;
    std::vector<int> grades;
    bool stopped = false;

    // The stored index record of a type, and storing one.
    std::function<std::optional<QString>(int type)> loadIndex;
    std::function<void(int type, const QString& content)> storeIndex;
    std::function<bool(int)> progress;
    // Shown while the index is built.
    std::function<void()> indexing;

    // The index of the mode: the stored record, or built over indexSource and stored.
    const WordIndex& Index(bool fuzzy, TextRetrievalFrm::TextRetrievalSource& indexSource,
                           const QStringList& allDocVars);
    void ForgetIndex() { index_.clear(); }

    // The first search. Examples of coded sources come from exampleSource, read in its
    // document variables exampleDocVars (allDocVars when empty: this project). Returns whether
    // anything was found.
    bool Run(const QbeOptions& o, TextRetrievalFrm::TextRetrievalSource& source,
             TextRetrievalFrm::TextRetrievalSource& indexSource, TextRetrievalFrm::TextRetrievalSource* exampleSource,
             const QStringList& allDocVars, const QStringList& exampleDocVars = {});
    // A search with the grades of the last suggestions.
    bool RunAgain(const QbeOptions& o, TextRetrievalFrm::TextRetrievalSource& source,
                  TextRetrievalFrm::TextRetrievalSource& indexSource, const QStringList& allDocVars);
    // Whether a row is graded relevant; the hits of "Selected Hits".
    std::vector<int> RelevantRows() const;

private:
    bool search(const QbeOptions& o, TextRetrievalFrm::TextRetrievalSource& source, const QString& queryText,
                bool weighted, TextRetrievalFrm::TextRetrievalSource& indexSource, const QStringList& allDocVars);
    WordIndex index_;
    bool indexFuzzy_ = false;
};

}  // namespace QueryByExampleFrm
