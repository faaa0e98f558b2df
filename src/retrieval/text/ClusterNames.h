#pragma once

// A name for a cluster of text units, suggested when the user makes a code of it: a phrase that
// joins the cluster's keywords in many of its items when there is one, otherwise one to three
// keywords ("School", "School and Teacher", "School, Teacher and Class").

#include <QString>
#include <QStringList>

class FastStringList;

namespace ClusterNames {

// A word of the custom stop list (looked up ignoring case) in lower case; any other word with its
// first character kept and the rest in lower case.
QString InitialCase(const QString& word);
// How many entries of the list occur, with their exact case, in the upper-cased text (substrings
// count).
int NbKeywords(const QString& text, const QStringList& list);
// Counts the keywords of K (tags are counts) met in the text and adds to P every phrase of 2 to 6
// words that begins and ends with a keyword. K and P are sorted lists that ignore case.
void FindPhrases(const QString& text, FastStringList& K, FastStringList& P);
// The suggested name of a cluster: keywordCell holds its keywords joined by "|", itemTexts the
// texts of its items (markup removed). Empty when the cell holds no keyword.
QString SuggestName(const QString& keywordCell, const QStringList& itemTexts);

// The name offered for a code made from a single item: its text cell without the bold marks,
// ASCII letters lowered, when the cell as stored (marks included) is shorter than 40 characters;
// otherwise empty.
QString ItemName(const QString& textCell);

}  // namespace ClusterNames
