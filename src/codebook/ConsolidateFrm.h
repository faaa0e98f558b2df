#pragma once

// Consolidation of codings: two codings of the same code in one document become one coding over
// the union of their passages when the passages overlap or touch, or, when a word gap is
// allowed, when no more than N words separate them. Automatic consolidation runs on the shown
// document after every new or renamed coding; the manual command runs over chosen document
// variables of every case the case filter lets through.

#include <QString>
#include <QStringList>

#include <functional>

class TAdsTable;

namespace richtext {
class RichText;
}

namespace ConsolidateFrm {

struct ConsolidateSettings {
    int wordGap = 0;            // N
    bool gapAllowed = false;    // merge across a gap of at most N words
    bool acrossCoders = false;  // merge codings of different coders
    QString code;               // only this code; empty for all
    QString rights;             // the current user's rights and name, for the access filter
    QString user;
};

// The number of words of a text (maximal runs of letters), stopping at limit + 1.
int NWords(const QString& text, int limit);

// Merges codings in one editor; returns the number of merges.
int ConsolidateThisMemo(richtext::RichText& editor, const ConsolidateSettings& settings);

// Ticked variables, word gap and the options line of the last manual run, kept for the run of
// the program.
extern QString KeptDocuments;
extern int KeptWordGap;
void ResetConsolidateFrm();

// The manual run over every case the table lists (its filter respected) for the given document
// variables: documents whose stored text holds no bookmark are not loaded, documents where
// nothing merged are not written. progress gets the percentage at most every half second and
// returns false to stop. Returns the number of merges; the table's current record is left where
// it was when it still exists.
int ConsolidateAllCases(TAdsTable& table, const QStringList& variables, const ConsolidateSettings& settings,
                        const std::function<bool(double)>& progress = {});

// The option text of the "CCO" log entry.
QString ConsolidateOptionsText(const QStringList& variables, bool gapTicked, const QString& wordsTyped);

// The choices a logged run was made with, read back from its option lines (bold marks removed).
// A line that is missing or unreadable leaves its default: no document, no gap, 5 words.
struct LoggedConsolidation {
    QStringList documents;
    bool gapAllowed = false;
    int wordGap = 5;
};
LoggedConsolidation ReadConsolidateOptions(const QStringList& lines);

}  // namespace ConsolidateFrm
