// The manual spell check of one document: which words are put to the user, what each answer
// does to the text and to the rest of the check, and codings around corrected words.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "document/DocNotation.h"
#include "platform/richtext/RichText.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/SpellCheckDocument.h"

namespace spell_check_document_test {

using namespace hvSpellCheckerFrm;

namespace {

// A scripted user: answers in order, recording the words asked about.
struct Script {
    std::vector<TSpellDecision> answers;
    QStringList asked;
    QList<QStringList> suggestions;
    TSpellAsk ask() {
        return [this](const TSpellQuestion& q) {
            asked << q.word;
            suggestions << q.suggestions;
            if (answers.empty()) return TSpellDecision{TSpellAnswer::IgnoreOnce, {}, q.word};
            TSpellDecision d = answers.front();
            answers.erase(answers.begin());
            return d;
        };
    }
};

class SpellCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        speller.AddWords(QStringLiteral("the\ncat\nsat\nend\non\nmat\nin\nParis\n"), true);
        speller.SetPhonetic(true);
    }
    QString check(const QString& text, Script& script, bool ignoreUpper = false, bool ignoreDigits = false,
                  bool resetAfter = true) {
        editor.Clear();
        editor.InsertText(text);
        SpellCheckDocument(speller, editor, state, resetAfter, ignoreUpper, ignoreDigits, script.ask());
        return editor.Text();
    }
    THvSpeller speller{true};
    richtext::RichText editor;
    TSpellCheckState state;
};

TSpellDecision change(const QString& to) {
    return {TSpellAnswer::Change, to, {}};
}
TSpellDecision changeAll(const QString& to) {
    return {TSpellAnswer::ChangeAll, to, {}};
}

}  // namespace

TEST(SpellCaseTest, SameCaseAndNoInitialCapFollowTheModel) {
    struct Case {
        QString word, model, result;
    };
    const std::vector<Case> cases = {
        {"the", "teh", "the"},   {"the", "Teh", "The"}, {"the", "TEH", "THE"},
        {"THE", "teh", "the"},   {"the", "tEH", "the"}, {"paris", "I", "PARIS"},
        {"Émile", "emile", "Émile"},  // only A to Z are lower-cased
    };
    for (const Case& c : cases) EXPECT_EQ(SameCase(c.word, c.model), c.result) << c.model.toStdString();
    EXPECT_EQ(NoInitialCap("Cat"), "cat");
    EXPECT_EQ(NoInitialCap("CAT"), "cAT");
    EXPECT_EQ(NoInitialCap(""), "");
}

TEST_F(SpellCheckTest, ChangeAllCarriesTheCaseOfEachLaterWordWithoutAsking) {
    Script s;
    s.answers = {changeAll("the")};
    EXPECT_EQ(check("teh cat in 2023 sat on Teh mat, TEH end", s), "the cat in 2023 sat on The mat, THE end");
    EXPECT_EQ(s.asked, QStringList{"teh"});
    // The list went with the end of the check (reset after).
    Script again;
    check("teh", again);
    EXPECT_EQ(again.asked, QStringList{"teh"});
}

TEST_F(SpellCheckTest, WhichWordsAreAsked) {
    struct Case {
        const char* name;
        QString text;
        bool ignoreUpper, ignoreDigits;
        QStringList asked;
    };
    const std::vector<Case> cases = {
        {"NumbersAreSkippedAndEndTheWord", "in 2023 the", false, false, {}},
        {"CapitalAtSentenceStartIsKnown", "The cat. Cat sat.", false, false, {}},
        {"InitialCapFormIsNotLowered", "PARIS paris", false, false, {"PARIS", "paris"}},
        {"UppercaseSkippedWhenAsked", "NASA sat", true, false, {}},
        {"UppercaseAskedOtherwise", "NASA sat", false, false, {"NASA"}},
        {"DigitWordAskedWhenDigitsAreChecked", "cat2 sat", false, false, {"cat2"}},
        {"DigitWordSkippedWhenAsked", "cat2 sat", false, true, {}},
        {"LastWordWithoutEnding", "cat dgo", false, false, {"dgo"}},
        {"ApostropheEndsAWord", "cat's", false, false, {"s"}},
    };
    for (const Case& c : cases) {
        Script s;
        check(c.text, s, c.ignoreUpper, c.ignoreDigits);
        EXPECT_EQ(s.asked, c.asked) << c.name;
    }
}

TEST_F(SpellCheckTest, AnswersChangeTheTextAndTheRestOfTheCheck) {
    {  // Ignore All holds for the rest of the check, whatever the case.
        Script s;
        s.answers = {{TSpellAnswer::IgnoreAll, {}, "foo"}};
        EXPECT_EQ(check("foo cat Foo FOO", s), "foo cat Foo FOO");
        EXPECT_EQ(s.asked, QStringList{"foo"});
    }
    {  // Ignore Once asks again.
        Script s;
        check("foo cat foo", s);
        EXPECT_EQ(s.asked, (QStringList{"foo", "foo"}));
    }
    {  // Add to Dictionary: the speller knows the word afterwards.
        Script s;
        s.answers = {{TSpellAnswer::AddToDictionary, {}, {}}};
        check("zorb cat zorb", s);
        EXPECT_EQ(s.asked, QStringList{"zorb"});
        EXPECT_TRUE(speller.WordExists("zorb"));
    }
    {  // Change All after editing maps the word as found, not the edited text.
        Script s;
        s.answers = {changeAll("mat")};
        EXPECT_EQ(check("mta cat mta", s), "mat cat mat");
        EXPECT_EQ(s.asked, QStringList{"mta"});
    }
    {  // Change puts the replacement in as it stands.
        Script s;
        s.answers = {change("ThE")};
        EXPECT_EQ(check("teh cat", s), "ThE cat");
        EXPECT_TRUE(editor.Modified());
    }
    {  // Cancel stops the walk; the words before it keep their corrections; lists are dropped.
        Script s;
        s.answers = {changeAll("the"), {TSpellAnswer::Cancel, {}, {}}};
        EXPECT_EQ(check("teh xqz teh", s, false, false, false), "the xqz teh");
        EXPECT_EQ(s.asked, (QStringList{"teh", "xqz"}));
        EXPECT_TRUE(state.CancelSpelling);
        EXPECT_TRUE(state.ChangeAllFor("teh").isNull());
    }
    {  // Without reset the Change All list lives on into the next check.
        Script s;
        s.answers = {changeAll("the")};
        check("teh", s, false, false, false);
        Script next;
        EXPECT_EQ(check("Teh cat", next, false, false, false), "The cat");
        EXPECT_TRUE(next.asked.isEmpty());
    }
}

TEST_F(SpellCheckTest, SuggestionsAreOffered) {
    Script s;
    check("teh", s);
    ASSERT_EQ(s.suggestions.size(), 1);
    EXPECT_EQ(s.suggestions[0].value(0), "the");
}

TEST_F(SpellCheckTest, ACodingAroundACorrectedWordKeepsItsExtent) {
    doctest::build(editor, QStringLiteral("a <Ateh>A cat <Bsat teh>B"));
    Script s;
    s.answers = {{TSpellAnswer::IgnoreOnce, {}, {}}, changeAll("the")};
    SpellCheckDocument(speller, editor, state, true, false, false, s.ask());
    EXPECT_EQ(s.asked, (QStringList{"a", "teh"}));
    const auto spans = editor.Bookmarks();
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(editor.TextRange(spans[0].textStart(), spans[0].endMarker - spans[0].textStart()), "the");
    EXPECT_EQ(editor.TextRange(spans[1].textStart(), spans[1].endMarker - spans[1].textStart()), "sat the");
}

}  // namespace spell_check_document_test
