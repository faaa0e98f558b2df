#pragma once

// Word frequencies: counting the words of texts into frequency lists, the runs over many texts
// (cases, grid rows) that count words and write each unit's tokens for the phrase extractor, and
// the phrase extractor itself. The word frequency window shows what these leave in WordFreqList.
//
// Phrase-extractor files, all in the work folder (KMisc::TempPath):
//   "sentences.txt"  UTF-8, no byte-order mark; a line per unit: unit number, TAB, the unit's
//                    tokens (upper-cased words and "," tokens, stop words kept) joined by blanks.
//   "stop.txt"       the custom stop list, one normalised entry a line; UTF-8 with BOM.
//   "hapax.txt"      every counted word seen fewer than 5 times, one a line; UTF-8 with BOM.
//   "phrases.lst"    the extractor's result: a line per phrase, the phrase (words joined by
//                    blanks), character 31, the frequency in decimal. Read with its BOM's
//                    encoding, otherwise as the ANSI code page.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/FastStringList.h"

class QFile;

namespace WordFreqFrm {

// The counted words of the last run, each with its count as tag.
extern FastStringList WordFreqList;
// Words counted by the last run, stop words included: the base of the rate per 10,000.
extern qint64 TotalWordCount;
// 4: count character 4-grams besides the words (query by example); 0: words only.
extern int NGramMode;
// The last grid-column run read the grid view's document grid.
extern bool FromGridView;
// The word chosen with "Add to Filter Grid".
extern QString AddToGridFilter;
// The word and its 4-grams made by All4GramsPlusWords.
extern FastStringList NGramList;

// Counts the words (maximal runs of letters, upper-cased) of the text that the exclusion list
// does not hold into the list; every word adds 1 to TotalWordCount. With clear the list is
// emptied first. The list is left sorted.
void WFTextToWordFreqList(QStringView text, FastStringList& list, const FastStringList* exclusion, bool clear);
// NGramList becomes the word and every 4-character piece of "_" + word + "_", from the left.
void All4GramsPlusWords(const QString& word);
// Counts every token except "," into the list (emptied first with clear); left sorted.
void WordListToFreqList(const FastStringList& tokens, FastStringList& list, bool clear);

// Sorts a counting list by count, highest first, equal counts by text in ordinal order.
void SortByCount(FastStringList& list);
// Loads the ".stop" list of the language guessed from the sample into the custom stop list and
// normalises it; nothing when no language is found. True when a list was loaded.
bool LoadGuessedStopList(QStringView sample);

// The rate per 10,000 words of a count; 0 when no word was counted.
double RatePer10K(qint64 count, qint64 total);

// --- Phrase input and the extractor ------------------------------------------------------------

// Starts the extractor on a work folder; by default on the program's thread pool, so that the
// window keeps working while phrases are found. Tests put their own in place.
extern std::function<void(const QString& folder)> StartExtractor;

void OpenTextfile(const QString& fileName);
// Writes one unit's tokens, opening "sentences.txt" in the work folder first when needed.
void ExtractPhrases(const FastStringList& tokens, int unitNumber);
// Whether a run has written a unit since the last CloseTextFile.
bool TextFileOpen();
// Ends the run's input: closes the sentence file, guesses a stop list when none is set, writes
// "stop.txt" and "hapax.txt" and starts the extractor. False when no unit was written (nothing
// is started then).
bool CloseTextFile();

// The extractor: reads "sentences.txt", "stop.txt" and "hapax.txt" of the folder and writes
// "phrases.lst" there (written under another name and renamed, so that it appears complete).
// Returns the number of phrases written; -1 when "sentences.txt" cannot be read.
int ExtractPhraseFiles(const QString& folder);

struct TPhrase {
    QString text;
    int frequency = 0;
};
// The phrases of a "phrases.lst", in file order, skipping lines whose frequency is not an
// integer; at most maxLines lines are read.
std::vector<TPhrase> ReadPhraseFile(const QString& fileName, int maxLines);

// --- Runs --------------------------------------------------------------------------------------

// One counting run over many units: each unit is tokenised, its tokens counted in
// TotalWordCount, written to the phrase input, stripped of stop words and counted. Counting goes
// through a hash so that a run over millions of words stays linear; Finish fills WordFreqList.
class TWordFreqRun {
public:
    explicit TWordFreqRun(bool writePhrases);
    void AddUnit(QStringView text, int unitNumber);
    // Fills WordFreqList (sorted by text) and, when units were written, ends the phrase input.
    void Finish();
    int Units() const { return units_; }

private:
    void countDirectly(QStringView text);

    bool writePhrases_;
    int units_ = 0;
    QHash<QString, qint64> counts_;
};

// The counts of one text (no phrase input): empties WordFreqList and fills it sorted by count.
void CountOneText(QStringView text);

// Empties the shared state (tests).
void ResetWordFreq();

}  // namespace WordFreqFrm
