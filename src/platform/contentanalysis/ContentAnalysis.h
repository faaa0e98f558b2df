#pragma once

// The content-analysis engine library: numbered engine instances that take a dictionary,
// exclusion and substitution lists and word-character settings, process one text at a time and
// answer with the categories found, their frequencies and matched expressions.
//
// How it reads its inputs
// - A list (exclusions, substitutions, dictionary) is one text, one entry per line (CR LF, CR or
//   LF). Dictionary lines are "category TAB entry TAB value" (CategorisationEngine.h).
// - Substitution lines are "word TAB replacement": the word then counts wherever the plain
//   dictionary entry named by the replacement would ("CHILDREN<TAB>CHILD"). A line with a blank
//   second field does nothing.
// - The lemmatiser file is UTF-8 (a byte-order mark honoured) with lines "form TAB lemma" and
//   works like a substitution list when the lemmatiser is active. A file that cannot be read
//   leaves it inactive, with the reason in ErrorMessage().
// - Numbers are always word characters for matching; AcceptNumericalCharacters decides whether a
//   word made of digits alone counts as a token.
// - The bracket switches blank out text before it is read: only the text inside "[...]", or
//   everything but the text inside "{...}" or "[...]".
//
// Results of the last processed text
// - CategoriesAndFrequencies: one line per category with at least one match, sorted by name,
//   "name=value", lines joined by CR LF. With b = 1 the value is the sum of the matched entries'
//   values, written with "." as decimal separator and without needless decimals; with b = 0 it is
//   the number of matches.
// - CategoryListOfExpressions: the distinct matched stretches of that category, in upper case,
//   one per line.
// - NumberOfTokensInDocument: the words of the text (word characters joined by embedded ones).
// The result database is kept in memory: indexing is finished as soon as it is asked, and
// nothing is written to the file name given.
//
// A text result stays valid until ClearDLLReturnObject, which the callers call after copying it.
// Every operation names its instance; an instance comes to life on first use and Destroy puts it
// back to its first state.

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace hvCommon {

class ContentAnalysisInstance;

class ContentAnalysisLibrary {
public:
    ContentAnalysisLibrary();
    ~ContentAnalysisLibrary();
    ContentAnalysisLibrary(const ContentAnalysisLibrary&) = delete;
    ContentAnalysisLibrary& operator=(const ContentAnalysisLibrary&) = delete;

    void SetAcceptedCharacters(const QString& characters, quint32 instance);
    void SetAcceptNumericalCharacters(bool accept, quint32 instance);
    void SetEmbeddedCharacters(const QString& characters, quint32 instance);
    void SetExclusionList(const QString& list, quint32 instance);
    void SetExclusionIsActive(bool active, quint32 instance);
    void SetSubstitutionList(const QString& list, quint32 instance);
    void DictionaryCustom(const QString& dictionary, quint32 instance);
    void SetDictionaryIsActive(bool active, quint32 instance);
    void SetTextInBracketsOnly(bool flag, quint32 instance);
    void SetTextNotInBracesOnly(bool flag, quint32 instance);
    void SetTextNotInBracketsOnly(bool flag, quint32 instance);
    void SetLemmatizerFileName(const QString& fileName, quint32 instance);
    void SetLemmatizerIsActive(bool active, quint32 instance);
    void DbFileName(const QString& fileName, quint32 instance);
    void DbOpen(quint32 instance);
    bool DbIndexingIsFinished(quint32 instance);
    void DbClear(quint32 instance);
    void DbClose(quint32 instance);
    void BeginUpdate(quint32 instance);
    void EndUpdate(quint32 instance);
    void ProcessTextString(const QString& text, quint32 a, quint8 b, bool c, quint32 instance);
    const QString& CategoriesAndFrequencies(quint32 a, quint8 b, quint32 c, quint32 d, quint32 instance);
    const QString& CategoryListOfExpressions(const QString& category, quint32 instance);
    quint32 NumberOfTokensInDocument(quint32 instance);
    void ClearResults(quint32 instance);
    void ClearDLLReturnObject(quint32 instance);
    void Destroy(quint32 instance);

    // The last error of any instance; empty when there is none.
    QString ErrorMessage() const { return error_; }
    // Every instance dropped and the error cleared, as at program start.
    void Reset();
    // Whether the instance exists now (tests).
    bool HasInstance(quint32 instance) const { return instances_.count(instance) > 0; }

private:
    ContentAnalysisInstance& at(quint32 instance);

    std::map<quint32, std::unique_ptr<ContentAnalysisInstance>> instances_;
    QString error_;
};

// The process's one library; nullptr, with the reason in *error, when it cannot be had.
ContentAnalysisLibrary* LoadContentAnalysisLibrary(QString* error);
// The library's state dropped, as at program start (tests).
void ResetContentAnalysisLibrary();
// Tests make the library unavailable to see how its callers fail (false makes it available).
void SetContentAnalysisUnavailableForTests(bool unavailable);

}  // namespace hvCommon
