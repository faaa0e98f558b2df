#pragma once

// The coding table's row filter without its dialog: a keyword expression over each hit's text
// (boolean operators, quoted phrases, wildcards), the number of code lines of a row and the
// presence of chosen codes. A row that passes gets the flag "1" in its filter cell, the others
// "0".

#include <QString>
#include <QStringList>

#include <vector>

#include "document/CodingTable.h"
#include "retrieval/text/BooleanSearch.h"

namespace DragFilterFrm {

// One pair of enclosing double or single quotes taken off.
QString RemoveQuotes(const QString& keyword);

class TRowFilter {
public:
    // Prepares an expression: quoted phrases become keywords with "_" for blanks, French
    // operator words are translated when asked, the text is upper-cased unless case-sensitive.
    // Returns 0 when valid, else the 1-based position of the fault with the message in error
    // ("Missing open parenthesis at N", "Missing closing parenthesis", ...).
    int Prepare(const QString& expression, bool caseSensitive, bool frenchOperators, QString& error);
    // The expression as prepared.
    const QString& Current() const { return current_; }
    const QStringList& Keywords() const { return expr_.Terms(); }
    // Whether a text satisfies the prepared expression.
    bool IsExpressionInText(const QString& text, bool caseSensitive, bool wholeWord) const;
    // The words the wildcard keywords matched in the last text tested.
    const QStringList& MatchedWords() const { return matched_; }

private:
    TextRetrievalFrm::TBooleanExpression expr_;
    QString current_;
    // The keywords as looked for, worked out once per expression rather than once per row: [0]
    // for parts of words, [1] for whole words.
    std::vector<TextRetrievalFrm::ScanTerm> scan_[2];
    mutable QStringList matched_;
    mutable QString compared_;  // the last text as compared, kept for its storage
    mutable std::vector<char> present_;
};

// The dialog's choices.
struct FilterSettings {
    bool textTest = true;
    bool caseSensitive = false;
    bool wholeWords = true;
    bool countTest = false;
    int countRule = 0;  // 0 "is less than", 1 "is equal to", 2 "is more than"
    int count = 0;
    bool codeTest = false;
    bool codeIsNot = false;       // "is not"
    QStringList selectedCodes;    // code names
};

// Sets the filter flag of every row from first on; returns the number of rows that pass. The
// text test needs a prepared filter.
int FilterRows(DragDropFrm::Rows& rows, const FilterSettings& settings, const TRowFilter& filter,
               qsizetype first = 0);

}  // namespace DragFilterFrm
