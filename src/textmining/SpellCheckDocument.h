#pragma once

// The manual spell check of one document: the text is walked from its start, word by word;
// every word the speller does not know is put to the user (through ask), who changes, ignores
// or adds it, or cancels the check. "Change All" and "Ignore All" choices hold for the rest of
// the check, and for later checks until the lists are reset.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class THvSpeller;

namespace richtext {
class RichText;
}

namespace hvSpellCheckerFrm {

// word (lower-cased, letters A to Z only) given the case pattern of model: all capitals when
// model is all capitals, an initial capital when model starts with one, else lower case.
QString SameCase(const QString& word, const QString& model);
// word with its first character lower-cased.
QString NoInitialCap(const QString& word);

enum class TSpellAnswer { Change, ChangeAll, IgnoreOnce, IgnoreAll, AddToDictionary, Cancel };

// What the dialog is shown for one unknown word.
struct TSpellQuestion {
    QString word;             // as it stands in the document
    QStringList suggestions;  // best first, each in the word's case pattern
};

// What the user chose. replacement: the text put in for Change and Change All; notFoundText:
// the text of the "Not found:" box, which Ignore All remembers.
struct TSpellDecision {
    TSpellAnswer answer = TSpellAnswer::IgnoreOnce;
    QString replacement;
    QString notFoundText;
};

// The choices kept between the words of a check.
class TSpellCheckState {
public:
    bool SkipUpperCaseWords = false;
    bool SkipWordsWithNumbers = false;
    bool CancelSpelling = false;

    bool Ignored(const QString& word) const { return ignoreAll_.contains(word.toLower()); }
    void IgnoreAll(const QString& word) { ignoreAll_.insert(word.toLower()); }
    // The lower-cased replacement remembered for a word, or a null text.
    QString ChangeAllFor(const QString& word) const { return changeAll_.value(word.toLower()); }
    void ChangeAll(const QString& word, const QString& replacement) {
        changeAll_.insert(word.toLower(), replacement.toLower());
    }
    // ResetSpellChecker: forgets every Ignore All and Change All choice.
    void Reset() {
        ignoreAll_.clear();
        changeAll_.clear();
    }

private:
    QSet<QString> ignoreAll_;
    QHash<QString, QString> changeAll_;
};

using TSpellAsk = std::function<TSpellDecision(const TSpellQuestion&)>;

// Checks the editor's whole text. Words without a letter are skipped; characters below code 9
// (the markers of codings and links) neither extend nor end a word. The word put to ask is
// selected in the editor. resetAfter (or a cancelled check) resets the state's lists at the end.
// Returns the number of words replaced.
int SpellCheckDocument(THvSpeller& speller, richtext::RichText& editor, TSpellCheckState& state, bool resetAfter,
                       bool ignoreUpper, bool ignoreDigits, const TSpellAsk& ask);

}  // namespace hvSpellCheckerFrm
