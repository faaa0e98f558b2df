/*
 * Walks a rich text character by character, collects words and settles each one the speller does
 * not accept. Walk gathers a word until a separator ends it, then fixWord checks it against the
 * speller and the remembered choices, and asks the user only when neither decides. Replacements
 * change the text under the walk, so the position is handed into fixWord and taken back from it.
 * The state object outlives a single call and carries the Ignore All and Change All lists from one
 * document to the next.
 */
#include "textmining/SpellCheckDocument.h"

#include "platform/richtext/RichText.h"
#include "textmining/HvSpellcheck.h"

namespace hvSpellCheckerFrm {

namespace {

// Only A to Z change; an accented capital such as "É" stays as it is.
QString asciiLower(const QString& word) {
    QString s = word;
    for (QChar& c : s)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return s;
}

bool allUpper(const QString& word) {
    return !word.isEmpty() && word.toUpper() == word;
}

bool startsUpper(const QString& word) {
    return !word.isEmpty() && word[0].isUpper();
}

QStringList suggestionLines(const QString& text) {
    QStringList out;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (!line.isEmpty()) out << line;
    }
    return out;
}

}  // namespace

// All capitals is tested first, because such a model also starts with a capital. For the word
// "THE", the model "Teh" gives "The" and "TEH" gives "THE"; a one-letter model such as "I" counts
// as all capitals.
QString SameCase(const QString& word, const QString& model) {
    QString s = asciiLower(word);
    if (allUpper(model)) return s.toUpper();
    if (startsUpper(model) && !s.isEmpty()) s.replace(0, 1, s.left(1).toUpper());
    return s;
}

QString NoInitialCap(const QString& word) {
    if (word.isEmpty()) return word;
    return word.left(1).toLower() + word.mid(1);
}

namespace {

class Walk {
public:
    Walk(THvSpeller& speller, richtext::RichText& editor, TSpellCheckState& state, const TSpellAsk& ask)
        : speller_(speller), editor_(editor), state_(state), ask_(ask) {}

    int run() {
        int pos = 0;
        while (pos < editor_.CharCount() && !state_.CancelSpelling) {
            const QChar c = editor_.CharAt(pos);
            if (c.isLetterOrNumber()) {
                if (word_.isEmpty()) start_ = pos;
                word_ += c;
                letter_ = letter_ || c.isLetter();
                digit_ = digit_ || c.isDigit();
            } else if (c.unicode() >= 9) {
                // fixWord returns the position of the character that ended the word, which a
                // replacement may have moved. With "teh cat" and the replacement "there", the
                // caret goes from 3 to 5, and the step below passes the blank at 5. The inserted
                // text is therefore not checked again.
                pos = fixWord(pos);
            }
            ++pos;
        }
        // A word that runs up to the end of the text has no character after it to end it, so it is
        // handled here.
        if (!state_.CancelSpelling) fixWord(editor_.CharCount());
        return replaced_;
    }

private:
    void clearWord() {
        word_.clear();
        letter_ = digit_ = false;
    }

    bool accepted() const {
        // Trying the form without its initial capital lets "House" at the start of a sentence pass
        // through "house".
        return speller_.WordExists(word_) || speller_.WordExists(NoInitialCap(word_)) ||
               (state_.SkipUpperCaseWords && allUpper(word_)) || (state_.SkipWordsWithNumbers && digit_) ||
               state_.Ignored(word_);
    }

    // Puts text in place of the word that ends before caret; returns the new caret.
    int replaceWord(int caret, const QString& text) {
        // The length is taken from the positions and not from word_, since marker characters below
        // code 9 can lie inside the range without being in word_.
        if (!editor_.ReplaceText(start_, caret - start_, text)) return caret;
        ++replaced_;
        const int after = start_ + int(text.size());
        editor_.SetSelection(after, 0);
        return after;
    }

    // Handles the collected word, which ends before caret; returns the caret to go on from,
    // less one (the walk steps past the character that ended the word).
    int fixWord(int caret) {
        if (!letter_) {
            clearWord();
            return caret;
        }
        if (!accepted()) {
            // A null text means that nothing is remembered for the word. Remembered replacements
            // are lower case, so SameCase restores the pattern of this occurrence.
            const QString change = state_.ChangeAllFor(word_);
            if (!change.isNull()) {
                caret = replaceWord(caret, SameCase(change, word_));
            } else {
                editor_.SetSelection(start_, caret - start_);
                TSpellQuestion q;
                q.word = word_;
                for (const QString& s : suggestionLines(speller_.Suggestions(word_, 0.66)))
                    q.suggestions << SameCase(s, word_);
                const TSpellDecision d = ask_(q);
                switch (d.answer) {
                case TSpellAnswer::Cancel:
                    // The flag ends the loop in run, skips its final fixWord and makes the caller
                    // forget the remembered choices.
                    state_.CancelSpelling = true;
                    clearWord();
                    return caret;
                case TSpellAnswer::ChangeAll:
                    // The choice is remembered and the current word is then changed as well, with
                    // the replacement exactly as the user gave it.
                    state_.ChangeAll(word_, d.replacement);
                    [[fallthrough]];
                case TSpellAnswer::Change:
                    caret = replaceWord(caret, d.replacement);
                    break;
                case TSpellAnswer::IgnoreAll:
                    state_.IgnoreAll(d.notFoundText.isNull() ? word_ : d.notFoundText);
                    break;
                case TSpellAnswer::AddToDictionary:
                    speller_.AddToCustomDictionary(word_);
                    // The ignore list compares in lower case, so other case forms of the added
                    // word pass for the rest of the check too.
                    state_.IgnoreAll(word_);
                    break;
                case TSpellAnswer::IgnoreOnce:
                    break;
                }
            }
        }
        clearWord();
        return caret;
    }

    THvSpeller& speller_;
    richtext::RichText& editor_;
    TSpellCheckState& state_;
    const TSpellAsk& ask_;
    QString word_;
    int start_ = 0;
    bool letter_ = false;
    bool digit_ = false;
    int replaced_ = 0;
};

}  // namespace

int SpellCheckDocument(THvSpeller& speller, richtext::RichText& editor, TSpellCheckState& state, bool resetAfter,
                       bool ignoreUpper, bool ignoreDigits, const TSpellAsk& ask) {
    state.SkipUpperCaseWords = ignoreUpper;
    state.SkipWordsWithNumbers = ignoreDigits;
    state.CancelSpelling = false;
    editor.SetSelection(0, 0);
    int replaced = 0;
    // A destructor does the tidying, so that the selection is collapsed and the lists are reset
    // even when ask or the speller throws.
    struct Finally {
        richtext::RichText& editor;
        TSpellCheckState& state;
        bool resetAfter;
        ~Finally() {
            editor.SetSelection(editor.SelStart(), 0);
            if (resetAfter || state.CancelSpelling) state.Reset();
        }
    } finally{editor, state, resetAfter};
    if (editor.CharCount() > 0) editor.SaveChanging();
    replaced = Walk(speller, editor, state, ask).run();
    return replaced;
}

}  // namespace hvSpellCheckerFrm
