#pragma once

// Code similarity without the window: the passages already coded are the examples of their
// codes, indexed without idf weighting (every term weighs log10 of the number of examples).
// Every paragraph or sentence of the chosen document variables is compared with all examples;
// a unit's score for a code is the mean cosine similarity of the K examples of that code most
// similar to it, and a unit whose score exceeds the minimum becomes a hit of that code. Codes
// whose codings touch a unit are left out for that unit.
//
// Example lines: code, TAB, cleaned text. Hit lines:
//   paragraph: record|variable|paragraph, TAB, text
//   sentence:  record|variable|paragraph|offset|length, TAB, text
// A code's hit lines: score (3 decimals, the locale's separator), TAB, hit number (from 0).

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

#include "retrieval/text/TextRetrieval.h"

namespace SimilarRetrievalFrm {

enum SearchUnit { UnitParagraphs = 1, UnitSentences = 2 };
inline const QString kNoExample = QStringLiteral("No coded segment found!");

struct SimilarityQuery {
    QStringList exampleDocVars;  // "Documents:"
    bool allCodes = true;        // "All" rather than "Selected:"
    QStringList codes;           // the ticked codes of "Selected:"
    QStringList searchDocVars;   // "Search in:"
    int unit = UnitParagraphs;
    bool uncodedOnly = false;
    double minSimilarity = 0.2;
    int neighbours = 6;
    QStringList stopWords;  // upper-cased
};

struct CodeHits {
    QString code;
    QStringList lines;  // score TAB hit number
};

struct SimilarityResult {
    std::vector<CodeHits> codes;  // sorted by name, only codes with hits
    QStringList hits;
    bool noExamples = false;
    bool stopped = false;
    int examples = 0;
};

// The examples of the source's cases: every visible coding of the chosen codes in the example
// document variables.
QStringList GatherExamples(const SimilarityQuery& q, TextRetrievalFrm::TextRetrievalSource& source,
                           const std::function<bool(int)>& progress = {});

// Runs the search: examples from exampleSource (every case), units from unitSource (its cases
// as the user filtered them). progress returning false stops after the current case.
SimilarityResult FindSimilar(const SimilarityQuery& q, TextRetrievalFrm::TextRetrievalSource& exampleSource,
                             TextRetrievalFrm::TextRetrievalSource& unitSource,
                             const std::function<bool(int)>& examplesProgress = {},
                             const std::function<bool(int)>& unitsProgress = {});

// One row of a code's hit grid.
struct ShownHit {
    double score = 0;
    QString scoreText;  // the larger of score and the current minimum, 3 decimals
    QString text;       // highlighted
    QString plainText;
    QString locator;    // the hit line's fields joined by TAB
    int hitNumber = -1;
};
// The hits of a code best first: by round(score x 1000), then by text, highest first. A line
// whose hit cannot be shown (no such hit, or a hit without its locator) is left out.
QVector<ShownHit> HitsOfCode(const SimilarityResult& r, const CodeHits& code, double currentMinimum,
                             const QStringList& words, const QStringList& stopWords);

// "Too big? " + hit number + " of " + the code's hit count for the first line of the code whose
// hit cannot be shown; empty when every line can be.
QString TooBigMessage(const SimilarityResult& r, const CodeHits& code);

// The words of a code name to highlight: upper-cased, stop words and repeats left out.
QStringList HighlightWords(const QString& code, const QStringList& stopWords);
// The stem a word is looked for by among a unit's words.
QString Root(const QString& word);
// A colour number (red in the lowest byte) as an HTML colour, "#rrggbb".
QString ColorToHtml(quint32 color);
// Every word wrapped in "<B>" and "</B>" as a whole word, ignoring case; for a word that did not
// occur, the first unit word starting with its stem, bold and dark red (a "<FONT color=...>"
// element with the colour number 157).
QString HighlightSimilar(const QString& text, const QStringList& words, const QStringList& stopWords);

// The precision review of a test collection, in which each unit names its true code: the code
// word of a results item is the last blank-separated word of its name; a hit row is correct when
// its text, split at blanks, holds that word (letter case and marks ignored).
QString CodeWordOf(const QString& itemName);
bool HasCodeWord(const QString& rowText, const QString& codeWord);
struct PrecisionCount {
    QString code;
    int correct = 0, rows = 0;
    int in10 = 0, in20 = 0, in30 = 0;  // correct among the first 10, 20, 30 rows
};
PrecisionCount CountPrecision(const QString& code, const QStringList& rowTexts);
// One line per code ("name   correct of rows    pct%  c10-c20-c30"), the TOTAL line with the
// overall and the mean percentage, the similarity settings and the number coded.
QStringList PrecisionReport(const QVector<PrecisionCount>& counts, const QString& minSimilarity, int neighbours,
                            int coded);
// The rows (from 0) the review codes: the list is cut at the first of ten rows in a row without
// the code word, and of what remains the rows holding it.
QList<int> GoodRowsToCode(const QStringList& rowTexts, const QString& codeWord);

// Removes the entries of the code's hits whose hit number is one of numbers (one per number).
void RemoveHits(CodeHits& code, const QList<int>& numbers);

}  // namespace SimilarRetrievalFrm
