#pragma once

// The spelling dictionaries the system keeps for every program (a ".dic" word list with its
// ".aff" affix rules, as /usr/share/hunspell holds them): read into the plain list of words the
// speller works with, where the program has no dictionary of its own.
//
// A word of the list takes every prefix and suffix its flags name, and both at once when both
// rules allow it; rules that only continue another affix, compound rules and morphological
// fields are left out, so the list holds the common forms of each word rather than all of them.

#include <QString>
#include <QStringList>

namespace KMisc {

// The words of a ".dic" file with the affixes of its ".aff" file applied; empty when the word
// list cannot be read (a missing ".aff" leaves the words as they are listed).
QStringList ExpandHunspellDictionary(const QString& dicFile, const QString& affFile);

// The ".dic" files of folder that have their ".aff" beside them, the one of language (such as
// "en_US", matched on its language part too) first, then the others by name.
QStringList HunspellDictionaries(const QString& folder, const QString& language);

// Where the system keeps them.
inline const QString kSystemHunspellFolder = QStringLiteral("/usr/share/hunspell");

}  // namespace KMisc
