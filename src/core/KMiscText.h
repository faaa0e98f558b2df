#pragma once

// Text and string routines shared by every subsystem: fields of tab-separated records,
// replacing and cleaning text, cutting sentences and the small text helpers of captions and
// code names. Positions are counted from 1, as the stored files and callers expect.

#include <QChar>
#include <QString>
#include <QStringList>

namespace KMisc {

// Fields filled by GetAllTokens, indexed 1 to 20 (index 0 is unused).
inline constexpr int kAllTokenCount = 20;
extern QString AllToken[kAllTokenCount + 1];

// --- Fields and tokens ---------------------------------------------------------------------

// The n-th tab-separated field; n of 1 or less gives the first, a field past the last is empty.
QString GetToken(const QString& text, int n);
QString GetTokenEx(const QString& text, int n, QChar delimiter);
// True when the n-th field begins with "T" (so "T" and "TRUE" both count).
bool GetTokenB(const QString& text, int n);
int GetTokenI(const QString& text, int n, int defaultValue);
// Fills AllToken[1..n]; the last entry keeps the rest of the record with a tab at its end.
void GetAllTokens(const QString& text, int n);
// Pieces of the text between occurrences of the delimiter, without quote handling; empty
// pieces are dropped.
void GetStrictDelimitedText(QStringList& list, const QString& text, QChar delimiter);
// Text between the first start marker and the next end marker after it.
QString GetBetween(const QString& text, const QString& startMarker, const QString& endMarker);
// True when the first occurrence of word stands with separators on both sides.
bool InList(const QString& word, const QString& text);
// Position (from 1) of the first occurrence at or after start, 0 when absent.
int WidePosEX(const QString& substring, const QString& text, int start);

// --- Replacing and cleaning ----------------------------------------------------------------

// Every occurrence of find replaced; the inserted text is never searched again.
void StrReplace(QString& text, const QString& find, const QString& replacement);
QString ReplaceTextEx(const QString& text, const QString& find, const QString& replacement,
                      bool caseSensitive, bool wholeWordsOnly);
QString NoReturn(const QString& text, QChar substitute);
QString NoReturnNoTab(const QString& text, QChar substitute);
QString WithReturn(const QString& text, QChar substitute);
// Text of a hit list or title: hyperlink spans and marks removed, control characters made
// blanks or line breaks; wordCount receives the number of words.
QString CleanText(const QString& text, int& wordCount, QChar lineBreak, bool trimFirst);
QString AsciiOnly(const QString& text);
QString PackText(const QString& text);
QString PackText2(const QString& text);
QString FSansBlanc(const QString& text);
QString NoAccel(const QString& caption);
void FixFastTokenList(QStringList& terms);
QString StripAccent(const QString& text);
QString InBold(const QString& text);
QString Bold(const QString& text);
QString NoHighlight(const QString& text);
QString StrIfTrue(const QString& text, bool flag);
QString YesNo(bool flag);

// Trim of Delphi kind: every character up to the blank is removed at both ends.
QString TrimControls(const QString& text);

// --- Sentences -----------------------------------------------------------------------------

// Cuts the first sentence off text into sentence; text keeps the rest, trimmed.
void GetNextSentence(QString& text, QString& sentence);

// --- Codes and memos -----------------------------------------------------------------------

// A coding memo laid out for display. memoTypeLabels holds the six memo-type labels;
// currentMemoType (0 to 5) names the type of a memo that has a single part.
QString FixComments(const QString& memo, bool bold, const QStringList& memoTypeLabels, int currentMemoType);
// virtualGroups: lines "code<TAB>group", as the code tree keeps them.
QString VirtualName(const QString& codeName, const QStringList& virtualGroups);
QString VirtualToCode(const QString& groupName, const QStringList& virtualGroups);
QString FixCodeNameWithNBSP(const QString& codeName, bool protect);

}  // namespace KMisc
