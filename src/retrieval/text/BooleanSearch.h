#pragma once

// Boolean word expressions: the rewriting steps that turn a typed expression into a prepared one
// (quoted phrases, thesaurus categories, French and Spanish operator words, the implicit AND),
// the scan that lists its search terms, the test whether one term occurs in one text, and the
// evaluation of the whole expression for one unit of text.
//
// The prepared expression is compiled once into a postfix program over the term list, so that a
// unit is evaluated from the terms' presence without rewriting any text: a search word such as
// TRUE, or operators typed in lower case with Case sensitive on, cannot change the result.
// Outside input is bounded: nesting, the number of terms, a term's length and the growth of the
// expression through the thesaurus all have limits that answer with a message.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace TextRetrievalFrm {

inline constexpr int kMaxNesting = 100;
inline constexpr int kMaxTerms = 1000;
inline constexpr int kMaxTermLength = 250;
inline constexpr int kMaxExpressionLength = 100000;
inline constexpr int kMaxThesaurusLookups = 100;

// Quoted phrases become terms whose blanks are "_"; an unmatched quote stays.
QString FixQuotes(const QString& expression);

// Whether a typed expression is longer than any expression may be, with the message in error.
// Asked before any rewriting: the rewriting steps cost time and memory in the typed length.
bool ExpressionTooLong(const QString& typed, QString& error);

// The expansion of a thesaurus category (" ( w1 OR w2 ) "); missing is set when the category
// does not exist.
using ThesaurusLookup = std::function<QString(const QString& name, bool& missing)>;
// Replaces every "@name" by its category's expansion, expanding nested names in turn, then puts
// blanks around parentheses. False with the message in error when a category is missing (the
// message "Thesaurus entry NAME not found!") or the expansion does not end.
bool ExpandExpression(const QString& expression, const ThesaurusLookup& thesaurus, QString& out, QString& error);

// Blanks around parentheses, then the blank-delimited words ET, OU, NON, Y, O, NO (any case)
// become AND, OR, NOT, AND, OR, NOT.
QString FrenchToEnglish(const QString& expression);
// Inserts AND between two words that have no operator between them, and before a NOT that
// follows a word.
QString FixBoolean(const QString& expression);

// The operator words, whatever their letter case.
bool IsOperatorWord(const QString& token);

// A prepared expression compiled over its term list.
class TBooleanExpression {
public:
    // Lists the terms and compiles the expression; the prepared text is taken as it is (the
    // caller upper-cases it unless the search is case-sensitive). Returns 0 when valid, else the
    // 1-based position of the fault with the message in error ("Missing open parenthesis at N",
    // "Missing closing parenthesis", a missing term, or a limit passed).
    int Compile(const QString& prepared, QString& error);
    // Terms in order of appearance, one per occurrence; "ÿ_" inside a token stands for a blank.
    const QStringList& Terms() const { return terms_; }
    bool Valid() const { return valid_; }
    // The value of the expression when present(i) tells whether term i is present.
    bool Evaluate(const std::vector<char>& present) const;
    // The same for many units at once: bit u of present[i] tells whether term i is present in
    // unit u; the result has a bit set for every unit where the expression holds. Every set holds
    // words 64-bit words; bits past units stay clear.
    std::vector<quint64> EvaluateBits(const std::vector<std::vector<quint64>>& present, size_t words,
                                      qsizetype units) const;

private:
    QStringList terms_;
    std::vector<int> program_;  // postfix: a term index, or one of the operator codes
    bool valid_ = false;
};

// Whether a term occurs in a text (0 or 1). The text is as the search compares it (upper-cased
// unless case-sensitive). Pattern terms ("*", "?", "#", "[", "_") are grown from their literal
// part to a word or phrase and matched with the wildcard matcher; matched words are added to
// matched (when given), sorted and without repeats.
int CountText(const QString& text, const QString& term, bool wholeWords, QStringList* matched);

// What looking for one term needs that depends on the term alone, worked out once per search
// rather than once per text.
struct ScanTerm {
    QString term;  // with "^#" standing as the currency sign
    bool literalHash = false;
    bool pattern = false;
    QString wildcard;    // the pattern the grown candidates are matched with
    QString separators;  // characters a candidate grows over besides letters and digits
    QString fragment;    // the literal part located first
    int lb = 0, la = 0;  // blanks a candidate may take in before and after the fragment
};

// CountText in its parts, for callers that test many texts with the same terms: the term worked
// out once, each text made ready once (padded with a blank on each side, upper-cased unless
// case-sensitive, into out, whose storage is kept), then the term looked for in it.
ScanTerm ScanTermOf(const QString& term, bool wholeWords);
void ComparedText(const QString& text, bool caseSensitive, QString& out);
int CountScanned(QStringView padded, const ScanTerm& term, bool wholeWords, QStringList* matched);

// One search run's state: the prepared expression, its terms with their presence counts, and
// the words matched in the last text.
class TBooleanSearch {
public:
    struct Options {
        bool caseSensitive = false;
        bool wholeWords = true;
        bool frenchOperators = false;  // the user interface is French or Spanish
        ThesaurusLookup thesaurus;     // none: every category is missing
    };
    // Runs the rewriting steps and compiles; false with the message in error.
    bool Prepare(const QString& typed, const Options& options, QString& error);
    const QString& Prepared() const { return prepared_; }
    const QStringList& Terms() const { return expr_.Terms(); }
    const std::vector<int>& Counts() const { return counts_; }

    void ResetCounts();
    // Adds each term's presence in the text to its count and returns the sum of all counts.
    int FindTokenInstr(const QString& text);
    // The expression's value for the counts gathered since the last reset.
    bool Evaluate() const;
    const QStringList& MatchedWords() const { return matched_; }
    const Options& SearchOptions() const { return options_; }
    const std::vector<ScanTerm>& ScanTerms() const { return scanTerms_; }
    const TBooleanExpression& Expression() const { return expr_; }

private:
    Options options_;
    QString prepared_;
    TBooleanExpression expr_;
    std::vector<int> counts_;
    std::vector<ScanTerm> scanTerms_;
    QString compared_;  // the last text as compared, kept for its storage
    QStringList matched_;
};

// The text with every occurrence of the terms, then of the matched words, marked "<B>" + the
// occurrence in upper case + "</B>"; whole words only when wholeWords, letter case ignored
// unless caseSensitive. Marks never nest and never land inside one another.
QString HighLightKeywords(const QString& text, const QStringList& terms, const QStringList& matched, bool wholeWords,
                          bool caseSensitive);

}  // namespace TextRetrievalFrm
