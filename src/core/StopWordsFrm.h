#pragma once

// Word tokenising and the project's custom stop-word list: the phrase-aware tokeniser that the
// word counts, word clouds and text retrieval feed through, the normalisation of stop entries
// (a phrase is its words joined by "_"), the removal of stop words and phrases from a token
// list, and the guess of a text's language from the ".stop" files of the dictionaries folder.
//
// Stop-list file (".stop"): UTF-8 text, a leading UTF-8 byte-order mark skipped, one entry a
// line; the file name without extension is the language name ("English.stop").

#include <QString>
#include <QStringList>
#include <QStringView>

#include "core/FastStringList.h"

namespace StopWordsFrm {

// The open project's custom stop entries. Lookups and order are locale-aware and ignore case;
// FixStopWords leaves the list sorted in that order.
extern QStringList CustomStopList;
// The entries of CustomStopList holding "_" (the stop phrases), sorted the same way.
extern QStringList CustomStopPhrases;
// The first word of every stop phrase; folds only 'a'..'z' for case.
extern FastStringList FirstWords;
// Words of the longest stop phrase (1 after a normalisation without phrases, 0 before any).
extern int StopPhraseMaxWords;

// Fills the list with the tokens of the text and returns their number: upper-cased letter runs
// (unless caseSensitive), split without a token by blanks, apostrophes and hyphens, and by one
// "," token for every other run of non-letters. The list is left unsorted.
int StringToWordList(QStringView text, FastStringList& list, bool caseSensitive);

// Normalises stop entries in place: every non-letter becomes "_", then outer underscores go and
// inner runs collapse; entries left empty are dropped. Leaves the list sorted. For
// CustomStopList itself it also rebuilds CustomStopPhrases, FirstWords and StopPhraseMaxWords.
void FixStopWords(QStringList& list);

// Removes stop words, stop phrases, comma tokens and every token "B" from a token list made by
// StringToWordList; kept tokens keep their tags.
void RemoveCustomStopWords(FastStringList& list);

// True when the sorted stop list holds the word (locale-aware, ignoring case).
bool StopListContains(const QStringList& sortedList, QStringView word);

// Reads a ".stop" file; kv::rt::EInOutError when it cannot be read.
QStringList LoadStopFile(const QString& fileName);

// The language (file name without ".stop") of the StopListFolder list that holds the most
// tokens of the text; equal counts go to the name first in ordinal order. Empty when there is no
// ".stop" list at all. A list that cannot be read raises kv::rt::EInOutError.
QString GuessLanguage(QStringView text);
// Where the stop lists are read from: the dictionary folder when it holds one (a ".stop" file),
// else the lists shipped inside the program, so that a fresh install has them. Ends with "/".
QString StopListFolder();

// Empties the lists (tests).
void ResetStopWords();

}  // namespace StopWordsFrm
