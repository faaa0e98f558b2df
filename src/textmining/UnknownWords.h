#pragma once

// The semi-automatic spelling correction without its window: counting the words of the
// project's documents, screening them against the speller, the correction table with its two
// tabs and filter, the pending actions, the user's correction file "Autocorrect.usr" and the
// replacement of corrected words in every document.
//
// Correction file: UTF-8 text with a byte-order mark; one line per corrected word: the word, a
// tab, its replacement; sorted without regard to case, each line once without regard to case.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class FastStringList;
class THvSpeller;
class TAdsTable;
class TDataSet;

namespace richtext {
class RichText;
}

namespace UnknownWords {

inline constexpr char kAutocorrectFileName[] = "Autocorrect.usr";
inline constexpr int kDefaultMinScore = 75;
// Scores below this are shown in red, whatever the filter's minimum.
inline constexpr int kRedScoreBelow = 75;

// Every maximal run of letters of the text counts once more (case-sensitive).
void CountWords(const QString& text, QHash<QString, qint64>& counts);

// Counts the words of the variables' documents in every case, whatever the table's filter;
// afterwards the table is on its case again with its filter. progress gets the share of cases
// read at most every half second.
void CountProjectWords(TAdsTable& table, const QStringList& variables, QHash<QString, qint64>& counts,
                       const std::function<void(double)>& progress = {});

// The project's word list: spelling variants that differ only in letter case merged into one
// entry (the dictionary's spelling, else the more frequent, else the later in locale order),
// then sorted by count, most frequent first; counts are the items' tags.
void BuildWordList(const QHash<QString, qint64>& counts, const THvSpeller& speller, FastStringList& words);
// How many of the most frequent words the screening compares others with.
int FrequentLimit(const FastStringList& words);
// Lower case with the first character in capitals; words of one character are left as they are.
QString InitialCap(const QString& word);
// Neither the lower-case form, the word itself nor its initial-capital form is in the speller.
bool IsUnknownWord(const THvSpeller& speller, const QString& word);

struct TUnknownRow {
    QString word;
    QString replacement;  // may be empty
    qint64 freq = 0;
    int score = 0;        // similarity of word and replacement x 100
    bool tagged = false;  // an action covers the row
};

// The action texts; an action is known by its start.
QString IgnoreAction(const QString& word);
QString AddWordAction(const QString& word);
QString ReplaceAction(const QString& word, const QString& replacement);
bool IsAddAction(const QString& action);
bool IsReplaceAction(const QString& action);
// The word a replace action replaces (empty for other actions), as the search reads it.
QString PendingWordOf(const QString& action);
// Splits "REPLACE: w -> r"; false for other actions.
bool SplitReplaceAction(const QString& action, QString& word, QString& replacement);

// The case pattern of model given to text: capitals when model is all capitals, else lower
// case; then an initial capital when model's first character is not a lower-case letter.
QString MatchCases(const QString& text, const QString& model);

// Reads and writes the correction file (see above); a missing file gives an empty list.
QStringList LoadAutocorrect(const QString& fileName);
bool SaveAutocorrect(const QString& fileName, const QStringList& lines);
// Puts word -> replacement into the sorted lines, replacing every line for the word.
void SetCorrection(QStringList& lines, const QString& word, const QString& replacement);

// Replaces every whole word of each pair (word, replacement), in order, in one document, each
// occurrence getting the replacement in its own case pattern; a correction of letter case only
// gives every occurrence the replacement's pattern. Returns the number of occurrences replaced.
int ReplaceWordsInDocument(richtext::RichText& editor, const QList<QPair<QString, QString>>& replacements);

struct TReplaceResult {
    int replacements = 0;
    int documentsChanged = 0;
    bool stopped = false;
};
// ReplaceWordsInDocument over the variables' documents of every case, whatever the filter:
// either every changed document is written or, on failure or stop, none.
TReplaceResult ReplaceWordsAllCases(TAdsTable& table, TDataSet* images, const QStringList& variables,
                                    const QList<QPair<QString, QString>>& replacements,
                                    const std::function<bool(double)>& progress = {});

// Whether prior corrections were applied in this run: the question is then not asked again.
extern bool PriorCorrectionsApplied;
void ResetUnknownWords();

enum class TTab { Best = 0, Remaining = 1 };
enum class TCases { Any = 0, Lower = 1, UpperMixed = 2 };

// The correction table: candidate rows, the words found unknown, the pending actions and the
// correction file's lines, with the filter that decides what each tab shows.
class TCorrectionTable {
public:
    std::vector<TUnknownRow> rows;
    QList<QPair<QString, qint64>> unknown;  // unknown words with their counts
    QStringList autocorrect;                // lines of the correction file
    QStringList actions;                    // pending actions, in the order made
    int minScore = kDefaultMinScore;
    TCases casesToShow = TCases::Any;

    void Clear();
    // The first row for the word (exact), -1 when none.
    int SupListNo(const QString& word) const;
    void ChangeTag(const QString& word, bool tagged);
    // The count of an unknown word from the last search, 0 when unknown.
    qint64 UnknownFreq(const QString& word) const;

    // Screening (the search's steps after reading): fills rows and unknown from the word list;
    // pendingWords are the words of pending replace actions. progress is told to the speller's
    // caller through the speller's own counter.
    void Screen(THvSpeller& speller, const FastStringList& words, const QStringList& pendingWords);
    // How many correction-file lines name words of the list (its first word left out).
    int PriorCorrections(const FastStringList& words) const;
    // Adds a replace action for every row the correction file names, tagging the rows.
    void ApplyPriorCorrections();

    bool PassesCases(const TUnknownRow& row) const;
    bool Good(const TUnknownRow& row) const;
    // Indexes of the rows the tab shows, in row order.
    std::vector<int> Shown(TTab tab) const;

    // Ignore: an action per word; on the best tab the rows are tagged.
    void Ignore(const QStringList& words, TTab tab);
    // Add to dictionary: an action per word; rows are not tagged.
    void AddToDictionary(const QStringList& words);
    // A replace action for the word, its row tagged.
    void Replace(const QString& word, const QString& replacement);
    // The replacement chosen in the dialog: the row (added when missing, with freq) gets the new
    // replacement, its score and the tag.
    void SetReplacement(const QString& word, const QString& replacement, qint64 freq);
    // Removes the actions at the given indexes, putting their rows back untagged.
    void RemoveActions(QList<int> indexes);

    // Performs every action, from the last to the first: replace actions become corrections
    // (into the correction lines and the returned list, last action first); add actions put
    // their word into addWord. The action list is empty afterwards.
    QList<QPair<QString, QString>> TakeActions(const std::function<void(const QString& word)>& addWord);
};

// Find in table: whether a cell matches the text.
bool MatchCell(const QString& cell, const QString& text, bool matchCase, bool wholeWord);
// Find in table: the first row after current (then from the first up to the one before current)
// whose word or
// replacement matches; -1 when none. cells(row) gives the two texts.
int FindInTable(int rowCount, int current, const std::function<QStringList(int row)>& cells, const QString& text,
                bool matchCase, bool wholeWord);

}  // namespace UnknownWords
