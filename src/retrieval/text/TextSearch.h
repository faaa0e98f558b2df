#pragma once

// The word search of the grid view of documents: one boolean expression, prepared once, then
// evaluated against the plain text of many rows. Terms are matched against the text's word list
// (runs of letters; every other run of characters is one "," item), so digits are never part of
// a word and a phrase never runs across punctuation. The French and Spanish operator words are
// always operators here, and there is no thesaurus.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "core/FastStringList.h"
#include "mainwindow/GridViewData.h"
#include "retrieval/text/BooleanSearch.h"

struct ASearchTerm {
    QString FirstPattern;  // what the term's first word must match
    QString Term;          // the term as the prepared expression has it
    QString Pattern;       // what the whole term must match, words joined by "_"
    qint32 WordCount = 1;
    bool Found = false;
};

class TTextSearch {
public:
    TTextSearch();

    std::vector<ASearchTerm> Terms;
    QString Expression;
    bool HasNot = false;
    FastStringList FoundWords;  // sorted: the words and phrases of the last text that matched
    bool CaseSensitive = false;
    bool WholeWords = true;

    // Prepares the expression and builds Terms. False when it cannot be read; LastError then
    // holds the message to show.
    bool IsValidExpression(const QString& expression);
    // Fills FoundWords and the terms' Found flags for the text and returns the expression's value
    // (false before a successful preparation).
    bool EvaluateExpression(const QString& text);
    QString LastError;

private:
    void AddTerm(const QString& token);
    TextRetrievalFrm::TBooleanExpression compiled_;
    FastStringList words_;
    std::vector<char> found_;
};

namespace TextSearch {
// The grid view's filter runs on this evaluator.
std::unique_ptr<GridViewFrm::GridWordSearch> NewGridWordSearch(bool wholeWords, bool caseSensitive);
}  // namespace TextSearch
