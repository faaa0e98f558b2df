#pragma once

// Find and replace in the shown document variable, in one document and on through the cases.
//
// Matching reads the text as the user sees it: the markers of codings and links take no room in
// the pattern, so a match may start before a coding and end inside it. A replacement keeps every
// marker: those inside the replaced text end up after the new text, so a coding that holds the
// whole match grows or shrinks with it, and one that starts or ends inside the match keeps its
// other end where it was.

#include <QString>

#include <functional>

#include "platform/richtext/RichText.h"

class TAdsTable;

namespace MainUnit {

// "^t" becomes a tab, "^p" a carriage return (a paragraph end), in any letter case.
QString FixControl(const QString& text);

struct TextMatch {
    int pos = -1;  // document position of the first matched character; -1: none
    int len = 0;   // positions from pos to just after the last one, markers inside included
    bool found() const { return pos >= 0; }
};

// Forward: the first match starting at or after from. Backward: the last match ending before
// from. Markers are passed over while matching.
TextMatch FindText(const richtext::RichText& editor, const QString& pattern, int from,
                   const richtext::FindOptions& options);

// Replaces every match of pattern in the document, from its start, and returns how many were
// replaced. The text put in is not searched again. Nothing is changed (0) when the editor
// refuses the change.
int ReplaceAllInDocument(richtext::RichText& editor, const QString& pattern, const QString& replacement,
                         const richtext::FindOptions& options);
// The same with each match's replacement made from the text matched (markers left out).
int ReplaceAllInDocument(richtext::RichText& editor, const QString& pattern,
                         const std::function<QString(const QString& found)>& replacement,
                         const richtext::FindOptions& options);

// Replace All over the cases: the variable's document of the table's current case and of every
// following case in the table's order and filter (never the cases before it) gets every match
// replaced; each changed document is written back at once. progress as for the other bulk
// passes (false stops after the current case). The table stays on the case it started on.
int ReplaceAllFromCurrentCase(TAdsTable& table, const QString& variable, const QString& pattern,
                              const QString& replacement, const richtext::FindOptions& options,
                              const std::function<bool(double)>& progress = {});

}  // namespace MainUnit

namespace MainUnit {

struct CaseMatch {
    quint32 record = 0;  // the case with the match, or the last case reached without one
    bool found = false;
};

// Find continued in the cases after (forward) or before (backward) the current one, in the
// table's order and filter: each case's document of the variable is searched from its start
// (backward: from its end). visiting is told each case's record number before it is searched
// and returns false to stop. The table is left on the case it started on.
CaseMatch FindInOtherCases(TAdsTable& table, const QString& variable, const QString& pattern,
                           const richtext::FindOptions& options,
                           const std::function<bool(quint32 record)>& visiting = {});

}  // namespace MainUnit
