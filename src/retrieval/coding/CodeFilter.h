#pragma once

// The code filter without its window: for each case the number of distinct codes of one
// document variable (or how many of the chosen codes it holds), kept in the case table's
// auxiliary variable "NO_CODES", and the condition on that variable joined to the case filter.

#include <QString>
#include <QStringList>

#include <functional>

namespace CodeFilteringFrm {

enum Condition { Uncoded = 0, Coded = 1, LessThan = 2, MoreThan = 3, Either = 4, All = 5, NoneOf = 6 };

inline const QString kNoCodes = QStringLiteral("NO_CODES");
inline const QString kNoCodesDefinition = QStringLiteral("INTEGER,4,NULL");

// The items of the condition list, by index.
const QStringList& ConditionTexts();
// Whether a condition counts chosen codes (either, all, none of).
bool UsesCodes(int condition);
// Whether it takes a number of codes (less than, more than).
bool UsesNumber(int condition);
// The smallest number the spin box allows: 1 for "has less than", else 0.
int MinimumNumber(int condition);

// The code part of the case filter for a condition (none: -1 or out of range, empty), with n the
// number of codes and k the number of chosen codes.
QString FilterPart(int condition, int n, int k);

// The case filter expression without its code part (the part last joined, or else the
// parenthesised "NO_CODES" condition wherever it stands, with the "AND" that joined it), trimmed.
// Whatever else the user's expression holds stays as it was.
QString CleanFilter(const QString& expression, const QString& codePart);
// "(" + rest + ") AND " + part, or the part alone when rest is empty; rest alone without a part.
QString JoinFilter(const QString& rest, const QString& part);

// What a case's document counts: its coding names reduced to the codes the user may see, codes
// of a virtual group taken under the group's name, made distinct without regard to case.
// Names without ":" are no codings.
struct CodeCounting {
    std::function<bool(const QString& codingName)> mayView;
    std::function<QString(const QString& code)> groupOf;  // the code itself when not grouped
};
QStringList DistinctCodes(const QStringList& codingNames, const CodeCounting& counting);
// How many of the chosen codes are among codes (letter case aside).
int HowManyCodes(const QStringList& chosen, const QStringList& codes);
// The value of "NO_CODES" for a case.
int NoCodesValue(int condition, const QStringList& codes, const QStringList& chosen);

}  // namespace CodeFilteringFrm
