/*
 * Checks boolean text searches from the typed expression to the marked-up result. An expression
 * passes through Prepare, which rewrites it with explicit operators and lists its terms or gives
 * an error message. FindTokenInstr then adds a text to the per-term counts, and Evaluate reads
 * those counts to say whether the expression holds. The counts live in the search object and add
 * up over texts, so ResetCounts has to come before the texts of a new unit. CountText and
 * HighLightKeywords are also exercised directly, and the length limit is checked through the text
 * search and the row filter as well.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include <QElapsedTimer>
#include <QHash>

#include "retrieval/text/BooleanSearch.h"
#include "retrieval/text/DragFilter.h"
#include "retrieval/text/TextSearch.h"

namespace boolean_search_test {
namespace {

using namespace TextRetrievalFrm;

// A thesaurus of the given categories (names without "@", any case).
ThesaurusLookup thesaurusOf(const QHash<QString, QStringList>& categories) {
    // The map is captured by value, so the lookup stays valid after the temporary map given by a
    // test is gone.
    return [categories](const QString& name, bool& missing) -> QString {
        // One leading "@" is dropped and the rest upper-cased, so "@fruit", "fruit" and "FRUIT"
        // all reach the key FRUIT. The keys of the map must therefore be in upper case.
        const QString key = name.mid(name.startsWith(u'@') ? 1 : 0).toUpper();
        missing = !categories.contains(key);
        if (missing) return {};
        // The parentheses keep the alternatives together as one operand beside other operators,
        // and the blanks keep them apart from neighbouring words: FRUIT gives " ( apple OR pear )
        // ".
        return QStringLiteral(" ( ") + categories.value(key).join(QStringLiteral(" OR ")) + QStringLiteral(" ) ");
    };
}

// What one Prepare call left behind, copied out so that a later call on the same search cannot
// change it.
struct Prepared {
    bool ok = false;
    QString error;
    QString prepared;
    QStringList terms;
};

// The caller owns the search and may reuse it for several expressions. The prepared text and terms
// are read after a refusal too, so check ok before relying on them.
Prepared prepare(const QString& typed, TBooleanSearch& s, TBooleanSearch::Options o = {}) {
    Prepared r;
    r.ok = s.Prepare(typed, o, r.error);
    r.prepared = s.Prepared();
    r.terms = s.Terms();
    return r;
}

// Runs one expression over one text on a fresh search, so no counts or options carry over between
// calls.
bool matches(const QString& typed, const QString& text, TBooleanSearch::Options o = {}) {
    TBooleanSearch s;
    QString error;
    if (!s.Prepare(typed, o, error)) {
        // A refused expression is recorded as a failure here, because the false returned below
        // would otherwise satisfy a case that expects no match.
        ADD_FAILURE() << typed.toStdString() << ": " << error.toStdString();
        return false;
    }
    // The order matters: counts are cleared, then filled from the text, then read by Evaluate.
    s.ResetCounts();
    s.FindTokenInstr(text);
    return s.Evaluate();
}

// Neighbouring terms get an AND between them, and so does a NOT that follows a term. A quoted
// phrase becomes one term joined by an underscore, while a quote without a partner stays part of
// its word. With the default options ET and OU are ordinary terms. The terms are listed in upper
// case although the prepared text keeps the typed case.
TEST(BooleanSearch, TypedExpressionsArePrepared) {
    const struct {
        const char* typed;
        const char* prepared;
        QStringList terms;
    } cases[] = {
        {"power conflict", "power AND conflict", {"POWER", "CONFLICT"}},
        {"war NOT peace", "war AND NOT peace", {"WAR", "PEACE"}},
        {"(a b) c", "( a AND b ) AND c", {"A", "B", "C"}},
        {"(a OR b) NOT c", "( a OR b ) AND NOT c", {"A", "B", "C"}},
        {"\"human rights\" OR freedom", "human_rights OR freedom", {"HUMAN_RIGHTS", "FREEDOM"}},
        {"paix ET (guerre OU conflit)", "paix AND ET AND ( guerre AND OU AND conflit )",
         {"PAIX", "ET", "GUERRE", "OU", "CONFLIT"}},
        {"say \"unmatched quote", "say AND \"unmatched AND quote", {"SAY", "\"UNMATCHED", "QUOTE"}},
    };
    for (const auto& c : cases) {
        TBooleanSearch s;
        const Prepared r = prepare(QString::fromUtf8(c.typed), s);
        EXPECT_TRUE(r.ok) << c.typed << " " << r.error.toStdString();
        EXPECT_EQ(r.prepared, QString::fromUtf8(c.prepared)) << c.typed;
        EXPECT_EQ(r.terms, c.terms) << c.typed;
    }
}

TEST(BooleanSearch, FrenchAndSpanishOperatorsOnlyWhenAsked) {
    TBooleanSearch s;
    TBooleanSearch::Options french;
    french.frenchOperators = true;
    Prepared r = prepare(QStringLiteral("paix ET (guerre OU conflit)"), s, french);
    ASSERT_TRUE(r.ok);
    // Runs of blanks are folded before comparing, so this checks the order of the tokens and not
    // the spacing left by the rewriting.
    EXPECT_EQ(r.prepared.simplified(), QStringLiteral("paix AND ( guerre OR conflit )"));
    EXPECT_EQ(r.terms, (QStringList{"PAIX", "GUERRE", "CONFLIT"}));
    // The same option also turns on the Spanish words: "y" becomes AND, and "no" becomes NOT with
    // the implicit AND before it.
    r = prepare(QStringLiteral("te y cafe no leche"), s, french);
    EXPECT_EQ(r.prepared.simplified(), QStringLiteral("te AND cafe AND NOT leche"));
    EXPECT_TRUE(matches(QStringLiteral("paix ET guerre"), QStringLiteral("la paix et la guerre"), french));
    EXPECT_FALSE(matches(QStringLiteral("paix ET guerre"), QStringLiteral("la paix"), french));
}

// Positions in the messages start at one: in "a ) b" the parenthesis has index 2 and is reported
// at 3. A term missing at the end is placed one past the last character, so "a AND", five
// characters long, gives 6.
TEST(BooleanSearch, ParenthesesAndThesaurusFaultsAreReported) {
    const struct {
        const char* typed;
        const char* error;
    } cases[] = {
        {"a ) b", "Missing open parenthesis at 3"},
        {"(a OR b", "Missing closing parenthesis"},
        {"@nothing", "Thesaurus entry @nothing not found!"},
        {"@fruit) OR x", "Thesaurus entry @fruit) not found!"},  // the name runs to the next blank
        {"a AND", "Search term missing at 6"},
        {"NOT NOT war", "Search term missing at 5"},  // the implicit AND makes it NOT AND NOT war
        {"OR b", "Search term missing at 1"},
        {"( )", "Search term missing at 4"},
        {"NOT", "Search term missing at 4"},
        {"a AND OR b", "Search term missing at 7"},
    };
    for (const auto& c : cases) {
        TBooleanSearch s;
        TBooleanSearch::Options o;
        o.thesaurus = thesaurusOf({{"FRUIT", {"apple", "pear"}}});
        const Prepared r = prepare(QString::fromUtf8(c.typed), s, o);
        EXPECT_FALSE(r.ok) << c.typed;
        EXPECT_EQ(r.error, QString::fromUtf8(c.error)) << c.typed;
    }
}

TEST(BooleanSearch, ThesaurusCategoriesExpand) {
    TBooleanSearch::Options o;
    // FOOD names another category and LOOP names itself, which covers nested expansion and
    // expansion that would never finish.
    o.thesaurus = thesaurusOf({{"FRUIT", {"apple", "pear"}},
                               {"FRU", {"plum"}},
                               {"FOOD", {"@fruit", "bread"}},
                               {"LOOP", {"@loop", "x"}}});
    TBooleanSearch s;
    Prepared r = prepare(QStringLiteral("@fruit"), s, o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.prepared, QStringLiteral("( apple OR pear )"));
    EXPECT_EQ(r.terms, (QStringList{"APPLE", "PEAR"}));
    // A shorter name is not replaced inside a longer one.
    r = prepare(QStringLiteral("@fru @fruit"), s, o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Replacing "@fru" as bare text would also hit the start of "@fruit" and leave "it" behind the
    // expanded category. The three terms in this order show that each name was looked up whole.
    EXPECT_EQ(r.terms, (QStringList{"PLUM", "APPLE", "PEAR"}));
    r = prepare(QStringLiteral("@food"), s, o);
    ASSERT_TRUE(r.ok);
    // The nested category is expanded where it stands, so its two terms come before BREAD.
    EXPECT_EQ(r.terms, (QStringList{"APPLE", "PEAR", "BREAD"}));
    // A category that names itself ends with a message instead of looping.
    r = prepare(QStringLiteral("@loop"), s, o);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    // Without any thesaurus every category is missing.
    r = prepare(QStringLiteral("@fruit"), s);
    // The search object is the one that had a thesaurus before; the lookup comes from the options
    // of the current call.
    EXPECT_EQ(r.error, QStringLiteral("Thesaurus entry @fruit not found!"));
}

// Terms and texts are given in upper case because CountText is called here without the preparation
// that upper-cases them. An underscore stands for exactly one blank, so two blanks do not match.
// In "POSTWAR WAR" the first occurrence fails the whole-word rule and the scan must go on to the
// second. "##" is found in "AGE 7", so a run of "#" does not demand that many digits.
TEST(BooleanSearch, TermPresenceInText) {
    const struct {
        const char* term;
        const char* text;
        bool wholeWords;
        int present;
    } cases[] = {
        {"HUMAN_RIGHTS", "ON HUMAN RIGHTS TODAY", true, 1},
        {"HUMAN_RIGHTS", "ON HUMAN  RIGHTS TODAY", true, 0},
        {"ECONOM*", "THE ECONOMY GREW", true, 1},
        {"ECONOM*", "ECONOMIC GROWTH", true, 1},
        {"ECONOM*", "MACROECONOMY", true, 0},
        {"*NOMIC", "ECONOMICS", false, 1},
        {"*NOMIC", "ECONOMICS", true, 0},
        {"19##", "IN 1984 THEY", true, 1},
        {"19##", "IN 1884 THEY", true, 0},
        {"^#TAG", "A #TAG HERE", true, 1},
        {"^#TAG", "ONLY 5TAG HERE", true, 0},
        {"WAR", "WARS AND WARFARE", true, 0},
        {"WAR", "WARS AND WARFARE", false, 1},
        {"WAR", "A WAR, AT LAST", true, 1},
        {"WAR", "POSTWAR WAR", true, 1},
        {"C?T", "THE CAT SAT", true, 1},
        {"C?T", "THE CART SAT", true, 0},
        {"##", "NO DIGITS", true, 0},
        {"##", "AGE 7", true, 1},
        {"*", "ANYTHING", true, 0},
        {"E-MAIL", "BY E-MAIL TODAY", true, 1},
    };
    for (const auto& c : cases) {
        QStringList matched;
        EXPECT_EQ(CountText(QString::fromUtf8(c.text), QString::fromUtf8(c.term), c.wholeWords, &matched), c.present)
            << c.term << " in " << c.text;
    }
    QStringList matched;
    CountText(QStringLiteral("THE ECONOMY"), QStringLiteral("ECONOM*"), true, &matched);
    // The list receives the word found in the text and not the pattern, which is what highlighting
    // needs for a term with a wildcard.
    EXPECT_EQ(matched, QStringList{QStringLiteral("ECONOMY")});
}

// The first two cases differ only in parentheses: for the text "a", "a OR (b AND c)" holds through
// a, while "(a OR b) AND c" fails for want of c.
TEST(BooleanSearch, OperatorPrecedenceAndValues) {
    const struct {
        const char* typed;
        const char* text;
        bool value;
    } cases[] = {
        {"a OR b AND c", "a", true},          // AND binds tighter than OR
        {"(a OR b) AND c", "a", false},
        {"NOT a AND b", "b", true},           // NOT binds tighter than AND
        {"NOT (a AND b)", "a b", false},
        {"(power OR conflict) AND NOT war", "power struggle", true},
        {"(power OR conflict) AND NOT war", "power and war", false},
        {"peace NOT war", "peace", true},
        {"true", "nothing here", false},      // a search word, not a value
        {"true OR false", "it is true", true},
        {"a,b", "a b", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(QString::fromUtf8(c.typed), QString::fromUtf8(c.text)), c.value) << c.typed;
}

TEST(BooleanSearch, LowerCaseOperatorsCountWithCaseSensitiveOn) {
    TBooleanSearch::Options cs;
    cs.caseSensitive = true;
    for (const char* typed : {"FALSE and TRUE", "war and peace", "war or peace", "war and not peace"}) {
        const QString lower = QString::fromLatin1(typed);
        QString upper = lower;
        // The blanks in the patterns keep letters inside words untouched. Each replacement puts
        // its blanks back, so in "war and not peace" the blank shared by the two operators is
        // still there when " not " is replaced.
        upper.replace(QStringLiteral(" and "), QStringLiteral(" AND "));
        upper.replace(QStringLiteral(" or "), QStringLiteral(" OR "));
        upper.replace(QStringLiteral(" not "), QStringLiteral(" NOT "));
        // The two spellings are compared with each other instead of with fixed values, over texts
        // holding one, both or neither of the words.
        for (const char* text : {"war", "peace", "war peace", "TRUE", "nothing"})
            EXPECT_EQ(matches(lower, QString::fromLatin1(text), cs), matches(upper, QString::fromLatin1(text), cs))
                << typed << " / " << text;
    }
    EXPECT_FALSE(matches(QStringLiteral("War"), QStringLiteral("war"), cs));
    EXPECT_TRUE(matches(QStringLiteral("War"), QStringLiteral("War"), cs));
}

TEST(BooleanSearch, PresenceCountsOncePerText) {
    TBooleanSearch s;
    QString error;
    ASSERT_TRUE(s.Prepare(QStringLiteral("war OR peace OR war"), {}, error));
    s.ResetCounts();
    // Three occurrences in one text add only 1 to a term. The term typed twice has two entries, so
    // the sum is 1 + 0 + 1 = 2.
    EXPECT_EQ(s.FindTokenInstr(QStringLiteral("war war war")), 2);  // each "war" entry once
    EXPECT_EQ(s.Counts(), (std::vector<int>{1, 0, 1}));
    // A unit of several texts counts the texts holding each term.
    EXPECT_EQ(s.FindTokenInstr(QStringLiteral("war and peace")), 5);
    // The 5 returned above is the sum 2 + 1 + 2 since the last reset, not the 3 that the second
    // text added.
    EXPECT_EQ(s.Counts(), (std::vector<int>{2, 1, 2}));
    s.ResetCounts();
    // With every count back at zero no term is present, so an OR of plain terms is false.
    EXPECT_FALSE(s.Evaluate());
}

TEST(BooleanSearch, OutsizedInputAnswersQuickly) {
    // Balanced parentheses make the depth itself the reason to refuse, not a missing partner.
    QString deep = QString(5000, u'(') + QStringLiteral("a") + QString(5000, u')');
    QStringList many;
    for (int i = 0; i < 10000; ++i) many << QStringLiteral("w%1").arg(i);
    const QString stars = QStringLiteral("a") + QString(1000, u'*') + QStringLiteral("b");
    // Processor time, not wall time: other builds on the machine must not fail the test, while a
    // quadratic or worse refusal still takes far longer than the bound.
    const auto cpuMs = [] { return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC; };
    for (const QString& typed : {deep, many.join(u' '), many.join(QStringLiteral(" OR ")), stars}) {
        const double start = cpuMs();
        TBooleanSearch s;
        QString error;
        EXPECT_FALSE(s.Prepare(typed, {}, error)) << typed.left(40).toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_LT(cpuMs() - start, 300) << typed.left(40).toStdString();
    }
    // A pattern with many stars against a long word stays quick.
    QElapsedTimer timer;
    timer.start();
    // Without a B in the text no split of the word among the stars can succeed. A matcher that
    // went back over every combination would not finish in reasonable time.
    EXPECT_EQ(CountText(QString(20000, u'A'), QStringLiteral("A*A*A*A*A*A*A*A*B"), true, nullptr), 0);
    EXPECT_LT(timer.elapsed(), 1000);
}

// The length is judged on what was typed, before quotes, thesaurus and operators rewrite it:
// blanks that the rewriting halves must not slip an oversized expression through, and a long
// run of quotes must be refused before it is worked on.
TEST(BooleanSearch, TypedLengthIsCheckedBeforeRewriting) {
    // Folding the blanks would leave just "a b", far below the limit, so a check made after
    // rewriting would accept it.
    const QString blanks = QStringLiteral("a") + QString(kMaxExpressionLength + 50000, u' ') + QStringLiteral("b");
    // Three characters repeated a million times give three million, with a quote in each group for
    // the quote handling to pair up.
    const QString quotes = QStringLiteral("\"a ").repeated(1000000);
    const auto cpuMs = [] { return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC; };
    const QString tooLong = QStringLiteral("The search expression is too long!");
    const struct {
        const char* entry;
        // The three classes report success and errors differently; this common form lets one loop
        // check them all.
        std::function<bool(const QString&, QString&)> prepare;
    } entries[] = {
        {"boolean search", [](const QString& typed, QString& error) {
             TBooleanSearch s;
             return s.Prepare(typed, {}, error);
         }},
        {"text search", [](const QString& typed, QString& error) {
             TTextSearch s;
             const bool ok = s.IsValidExpression(typed);
             // The message is left in a member of the search, so it is copied after the call and
             // before the local object goes away.
             error = s.LastError;
             return ok;
         }},
        {"row filter", [](const QString& typed, QString& error) {
             DragFilterFrm::TRowFilter f;
             // Zero from the row filter means success, hence the comparison that turns it into the
             // true of the other entries.
             return f.Prepare(typed, false, false, error) == 0;
         }},
    };
    for (const auto& e : entries) {
        for (const QString& typed : {blanks, quotes}) {
            const double start = cpuMs();
            QString error;
            EXPECT_FALSE(e.prepare(typed, error)) << e.entry;
            EXPECT_EQ(error, tooLong) << e.entry;
            EXPECT_LT(cpuMs() - start, 300) << e.entry;
        }
    }
}

// The alphabet mixes letters, blanks, wildcards, brackets, quotes and the letters of the
// operators, so both accepted and refused expressions can arise. Accepted ones are run to the end,
// and refused ones must carry a message.
TEST(BooleanSearch, GarbageNeverCrashes) {
    const QString alphabet = QStringLiteral("ab ()\"@*?#[]_^,;NOTANDOR\t");
    // A fixed start makes each run produce the same expressions, so a failure can be repeated.
    quint32 seed = 7;
    for (int n = 0; n < 2000; ++n) {
        QString typed;
        for (int k = 0; k < 12; ++k) {
            // Unsigned arithmetic wraps at 32 bits, as this generator needs. The upper half is
            // used because the low bits of such a generator repeat after short periods. From 7 the
            // first seed is 3429651764, its upper half is 52332, and modulo the 25 characters that
            // is 7, the "*".
            seed = seed * 1103515245u + 12345u;
            typed += alphabet[int((seed >> 16) % quint32(alphabet.size()))];
        }
        TBooleanSearch s;
        QString error;
        if (s.Prepare(typed, {}, error)) {
            s.ResetCounts();
            s.FindTokenInstr(QStringLiteral("ab a b #1 [a] (x)"));
            (void)s.Evaluate();
        } else {
            EXPECT_FALSE(error.isEmpty()) << typed.toStdString();
        }
    }
}

TEST(BooleanSearch, WordsAreFoundAtEveryPlaceAndInAnyAlphabet) {
    // A word at each place of texts of many lengths, alone and inside a longer word: the scan
    // looks at several places at once and must not miss the first or last ones.
    for (int length = 0; length < 40; ++length)
        for (int at = 0; at <= length; ++at) {
            // Both loops include the ends, so the word also stands before the first and after the
            // last filler character. Length 0 leaves it without any filler.
            const QString filler = QString(length, u'x');
            const QString alone = filler.left(at) + QStringLiteral(" Power ") + filler.mid(at);
            const QString inside = filler.left(at) + QStringLiteral("power") + filler.mid(at);
            EXPECT_TRUE(matches(QStringLiteral("power"), alone)) << length << " " << at;
            // Any filler touches the word on at least one side and makes it part of a longer one.
            // Only at length 0 is the text the bare word.
            EXPECT_EQ(matches(QStringLiteral("power"), inside), length == 0) << length << " " << at;
            EXPECT_TRUE(matches(QStringLiteral("econom*"), filler.left(at) + QStringLiteral(" economics ") + filler.mid(at)))
                << length << " " << at;
        }
    // Upper-casing beyond ASCII, which may change lengths, is left to Qt: what it gives is found.
    const struct {
        const char* typed;
        const char* text;
        bool value;
    } cases[] = {
        {"\u00e9t\u00e9", "un \u00c9T\u00c9 chaud", true},
        {"war AND \u00e9t\u00e9", "la war, l'\u00e9t\u00e9", true},
        {"war", "\u00e9 warfare", false},
        {"ECONOM* AND \u03c0\u03cc\u03bb\u03b7", "economy \u03a0\u03cc\u03bb\u03b7", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(QString::fromUtf8(c.typed), QString::fromUtf8(c.text)), c.value) << c.typed;
    const QString street = QString::fromUtf8("die Stra\u00dfe");
    // The expected value follows Qt's own upper-casing: if the sharp s becomes "SS", the text ends
    // in "STRASSE" and the term must be found, otherwise it must not be.
    EXPECT_EQ(matches(QStringLiteral("strasse"), street), street.toUpper().endsWith(QLatin1String("STRASSE")));
}

// A marked word is replaced by its upper-case form from the lists, so "economy" comes out as
// "ECONOMY". The wildcard term relies on the second list, which holds the words actually matched,
// as CountText collects them.
TEST(BooleanSearch, HighlightingMarksTermsAndMatchedWords) {
    EXPECT_EQ(HighLightKeywords(QStringLiteral("The economy and the war."), {QStringLiteral("WAR"), QStringLiteral("ECONOM*")},
                                {QStringLiteral("ECONOMY")}, true, false),
              QStringLiteral("The <B>ECONOMY</B> and the <B>WAR</B>."));
    // With whole words on, the "war" at the start of "warfare" stays unmarked and keeps its case.
    EXPECT_EQ(HighLightKeywords(QStringLiteral("warfare war"), {QStringLiteral("WAR")}, {}, true, false),
              QStringLiteral("warfare <B>WAR</B>"));
    // A term that is a letter of the marks never lands inside them.
    EXPECT_EQ(HighLightKeywords(QStringLiteral("b a b"), {QStringLiteral("A"), QStringLiteral("B")}, {}, true, false),
              QStringLiteral("<B>B</B> <B>A</B> <B>B</B>"));
}

}  // namespace
}  // namespace boolean_search_test
