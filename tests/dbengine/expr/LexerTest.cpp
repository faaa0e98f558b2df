/*
 * Feeds texts to the lexer and compares its commands and tokens, flattened to strings, with
 * expected ones. Three renderers do the flattening in growing detail: Tokens gives kind and text,
 * PlacedTokens adds line and column and shows an error in place of tokens, and Dumped also shows
 * reserved words and bound parameter values. Constructing a lexer reads the whole text, so lexing
 * errors come out of the constructor and the commands are complete before the cursor is used. The
 * remaining tests cover the token cursor, the reserved word lookup, which is checked against a
 * plain search, and the binding of parameters.
 */
#include "dbengine/expr/ZORLexer.h"

#include "dbengine/EngineTestSupport.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace lexer_test {

namespace {

using enginetest::MessageOf;
using enginetest::NativeError;

// The kind is used as an index, so the names have to stand in the order of the TTokenType values;
// a kind inserted among them needs its name at the same place.
QString KindName(TTokenType t) {
    static const char* names[] = {"none", "str",  "quoted", "bracketed", "int", "float",
                                  "word", "param", "(",     ")",         ",",   "."};
    return QString::fromLatin1(names[t]);
}

// Every token of every command as kind:text, commands separated by " ; ".
QString Tokens(const QString& Text, TZORSQLParams* Params = nullptr, bool NoParams = true) {
    // With NoParams true, the default here, Params may be null: :p and ? then come out as ordinary
    // string tokens.
    TZORLexer lex(Text, Params, NoParams);
    QStringList commands;
    for (const TSQLCommand& c : lex.Commands()) {
        QStringList tokens;
        for (const TToken& t : c.Tokens) tokens << KindName(t.TokenType) + u':' + t.Text;
        commands << tokens.join(u' ');
    }
    return commands.join(QStringLiteral(" ; "));
}

// A command exists only once it holds a token: a;;b; gives two, since there is nothing between the
// two semicolons or after the last one, and a comment does not count as content. A semicolon
// inside quotes does not split.
TEST(LexerTest, CommandsAreSplitAtSemicolonsAndNeedAToken) {
    const struct {
        const char* text;
        int commands;
    } cases[] = {
        {"", 0}, {"   \t\r\n", 0}, {"-- only a comment", 0}, {"/* block */ -- line\n", 0},
        {"a;;b;", 2}, {"a", 1}, {"a; /* c */ ;", 1}, {"'x;y'", 1},
    };
    for (const auto& c : cases) {
        TZORLexer lex(QString::fromUtf8(c.text), nullptr, true);
        EXPECT_EQ(lex.NumCommands(), c.commands) << c.text;
        // Lexing selects no command; the caller has to ask for the first with GetNextCommand.
        EXPECT_EQ(lex.CurrentCommandNo(), -1);
    }
}

// Quoting decides the kind. Single and double quotes both give a quoted string, square brackets a
// bracketed one, and backquotes a plain string, which is how `select` loses its meaning as a
// keyword. The closing character is written twice to stand for itself, as in [a]]b] for a]b;
// inside backquotes a backslash before it also works. != is not an operator and splits into ! and
// =.
TEST(LexerTest, TokenKindsAndTexts) {
    const struct {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"select A", "word:select str:A"},
        {"t.f", "str:t .:. str:f"},
        {".5", "float:.5"},
        {"1.5e-3", "float:1.5e-3"},
        {"1e3", "float:1e3"},
        {"12", "int:12"},
        {"2-1", "int:2 str:- int:1"},
        {"a+b", "str:a str:+ str:b"},
        {"'it''s'", "quoted:it's"},
        {"[a]]b]", "bracketed:a]b"},
        {"\"dq\"", "quoted:dq"},
        {"`select`", "str:select"},
        {"`a\\`b`", "str:a`b"},
        {"a<>b", "str:a str:<> str:b"},
        {"a<=b", "str:a str:<= str:b"},
        {"a>=b", "str:a str:>= str:b"},
        {"a||b", "str:a str:|| str:b"},
        {"a!=b", "str:a str:! str:= str:b"},
        {"f(x, y)", "str:f (:( str:x ,:, str:y ):)"},
        // A comment separates tokens; a quote of the other kind is an ordinary character.
        {"a--x\nb", "str:a str:b"},
        {"a/*x*/b", "str:a str:b"},
        {"'say \"hi\"'", "quoted:say \"hi\""},
        {"\"it's\"", "quoted:it's"},
        {"\"a\"\"b\"", "quoted:a\"b"},
        {"a;b", "str:a ; str:b"},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(QString::fromUtf8(c.text)), QString::fromUtf8(c.tokens)) << c.text;
}

// Every token of every command as kind:text@line:column, or the error the text raises.
QString PlacedTokens(const QString& Text) {
    QString out;
    // A text that raises an error does so while lex is constructed, which leaves out empty; a code
    // of 0 means that nothing was thrown.
    const int code = NativeError([&] {
        TZORLexer lex(Text, nullptr, true);
        QStringList commands;
        for (const TSQLCommand& c : lex.Commands()) {
            QStringList tokens;
            for (const TToken& t : c.Tokens)
                tokens << QStringLiteral("%1:%2@%3:%4").arg(KindName(t.TokenType), t.Text).arg(t.LineNum).arg(t.ColumnNum);
            commands << tokens.join(u' ');
        }
        out = commands.join(QStringLiteral(" ; "));
    });
    // The text is lexed a second time, because NativeError hands back only the code. Constructing
    // the lexer is enough to raise the error again.
    if (code != 0) out = QString::number(code) + u' ' + MessageOf([&] { TZORLexer lex(Text, nullptr, true); });
    return out;
}

// Names, numbers and blanks are read in long runs: where each token starts, what it holds and
// where the next one begins must not depend on what the run is made of.
TEST(LexerTest, TokensKeepTheirTextsAndPlaces) {
    // Lines and columns count from 1, and a tab is one column wide: after SeLeCt, four blanks, x_1
    // and two tabs, FrOm starts at 6 + 4 + 3 + 2 + 1 = 16. A carriage return with a line feed ends
    // one line, and line breaks inside a block comment count too, which puts the z after such a
    // comment at 3:6.
    const struct {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"SELECT ID, A, S FROM P WHERE ID = 12",
         "word:SELECT@1:1 str:ID@1:8 ,:,@1:10 str:A@1:12 ,:,@1:13 str:S@1:15 word:FROM@1:17 str:P@1:22 "
         "word:WHERE@1:24 str:ID@1:30 str:=@1:33 int:12@1:35"},
        {"select Id,a from p", "word:select@1:1 str:Id@1:8 ,:,@1:10 str:a@1:11 word:from@1:13 str:p@1:18"},
        {"SeLeCt    x_1\t\tFrOm\r\n  t", "word:SeLeCt@1:1 str:x_1@1:11 word:FrOm@1:16 str:t@2:3"},
        {"P.ID=D.PID", "str:P@1:1 .:.@1:2 str:ID@1:3 str:=@1:5 str:D@1:6 .:.@1:7 str:PID@1:8"},
        {"a1b2 _x 9 123456789012345678901234567890", "str:a1b2@1:1 str:_x@1:6 int:9@1:9 int:123456789012345678901234567890@1:11"},
        {"12.5e+3 7e-2 .5 3.", "float:12.5e+3@1:1 float:7e-2@1:9 float:.5@1:14 float:3.@1:17"},
        {"SELECTED FROMX WHERE_ _SELECT", "str:SELECTED@1:1 str:FROMX@1:10 str:WHERE_@1:16 str:_SELECT@1:23"},
        {"x--c\n  y /* a\nb */ z", "str:x@1:1 str:y@2:3 str:z@3:6"},
        {"na\u00efve caf\u00e9 = 'd\u00e9j\u00e0 vu'", "str:na\u00efve@1:1 str:caf\u00e9@1:7 str:=@1:12 quoted:d\u00e9j\u00e0 vu@1:14"},
        {"a  ;  b   c", "str:a@1:1 ; str:b@1:7 str:c@1:11"},
        {"[my col]  `x y`   \"q  r\"", "bracketed:my col@1:1 str:x y@1:11 quoted:q  r@1:19"},
        {"a:b ?c", "str:a@1:1 str::b@1:2 str:?c@1:5"},
        {"AND and And OR", "word:AND@1:1 word:and@1:5 word:And@1:9 word:OR@1:13"},
        {"12ab", "30062 Invalid numeric symbol 'a' at line 1, column 3 - Native error: 30062"},
        {"x  \n  99z", "30062 Invalid numeric symbol 'z' at line 2, column 5 - Native error: 30062"},
    };
    // Compared as std::string, which GoogleTest prints as readable text when a row fails.
    for (const auto& c : cases) EXPECT_EQ(PlacedTokens(QString::fromUtf8(c.text)).toStdString(), std::string(c.tokens));
}

// A blank is a blank: texts that differ only in spaces against tabs give the same tokens in the
// same places, or the same error. (A tab straight after a dot starts a token of its own, as it
// always has, where a space does not: those spaces are left as they are.)
TEST(LexerTest, SpacesAndTabsAreAlike) {
    // The line comment carries its own line break, so it does not swallow the fragments after it.
    // Unpaired parentheses and a digit followed by a letter can turn up as well, so errors are
    // compared along with tokens.
    const char* fragments[] = {"SELECT", "select", "a", "B_2", "t", ".", "1", "25", "3.5", "1e4", "=", "<>", ">=",
                               "(", ")", ",", "+", "-", "*", "/", "'q'", "[b]", "--c\n", "/*c*/", "\n", "\r\n",
                               ";", "ID", "caf\u00e9", ":", "||", " ", "  ", " ", "\t"};
    // The fixed seed makes a failing round repeatable, because the standard defines the sequence
    // this generator yields. Taking remainders keeps it so; the results of the library's
    // distributions may differ between implementations.
    std::mt19937 random(20261216);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // Gives 0 to 23 fragments, so the empty text can occur too.
        const int n = int(random() % 24);
        for (int i = 0; i < n; ++i) text += QString::fromUtf8(fragments[random() % std::size(fragments)]);
        QString tabbed = text;
        // One character replaces one character, so columns stay the same. Only a blank directly
        // after a dot is kept: when two blanks follow a dot, the second still becomes a tab.
        for (qsizetype i = 0; i < tabbed.size(); ++i)
            if (tabbed[i] == u' ' && (i == 0 || tabbed[i - 1] != u'.')) tabbed[i] = u'\t';
        EXPECT_EQ(PlacedTokens(text).toStdString(), PlacedTokens(tabbed).toStdString()) << text.toStdString();
    }
}

// Words are recognised whatever their case and keep the spelling of the text, while brackets take
// the keyword meaning away. Rnd is an ordinary string even though rndup is in the table, so the
// start of a word is not enough for a match.
TEST(LexerTest, ReservedWords) {
    TZORLexer lex(QStringLiteral("select absolute [select] Rnd LastAutoInc"), nullptr, true);
    ASSERT_TRUE(lex.GetNextCommand());
    const auto& t = lex.Commands()[0].Tokens;
    // Stops the test if the count differs, since the tokens are indexed below.
    ASSERT_EQ(t.size(), 5u);
    EXPECT_TRUE(IsReservedWord(t[0], rwSELECT));
    EXPECT_EQ(t[0].Text, QStringLiteral("select"));
    EXPECT_TRUE(IsReservedWord(t[1], rwABSOLUTE));
    EXPECT_TRUE(IsReservedWord(t[1]));  // rwNone stands for any word
    EXPECT_FALSE(IsReservedWord(t[1], rwSELECT));
    EXPECT_EQ(t[2].TokenType, tktBracketedString);
    EXPECT_EQ(t[3].TokenType, tktString);
    // The constant is spelled with an underscore but its word is not: LastAutoInc is found, while
    // looking up LAST_AUTOINC gives -1.
    EXPECT_TRUE(IsReservedWord(t[4], rwLAST_AUTOINC));

    // The result is the index of the word, and 0 is a valid one, so a miss has to be tested as -1
    // and not as zero.
    EXPECT_EQ(FindReservedWord(QStringLiteral("absolute")), 0);
    // Pins a position in the word list; adding or removing a word before this one changes the
    // number.
    EXPECT_EQ(FindReservedWord(QStringLiteral("rndup")), 291);
    // The lookup knows the word with its hyphen, but the lexer breaks a text at the hyphen:
    // END-EXEC comes out as END, - and EXEC.
    EXPECT_EQ(FindReservedWord(QStringLiteral("end-exec")), int(rwEND_EXEC));
    EXPECT_EQ(FindReservedWord(QStringLiteral("LAST_AUTOINC")), -1);
    EXPECT_EQ(FindReservedWord(QStringLiteral("nosuchword")), -1);
    EXPECT_STREQ(ReservedWordText(rwEND_EXEC), "END-EXEC");
}

// Every word, in any case, and the near misses around each (one letter more or less, a changed
// last letter, an embedded zero, a letter beyond ASCII) are answered as a plain search of the
// word texts answers them.
TEST(LexerTest, EveryReservedWordAndItsNearMissesAreFound) {
    // Upper-cases the text and compares it with each word in turn. toUpper follows Unicode, so a
    // long s (U+017F) becomes S; the lexer agrees, and a row further down expects a select spelled
    // with that letter to be read as SELECT.
    auto bySearch = [](const QString& text) {
        const QString upper = text.toUpper();
        for (int i = 0; i < ZORReservedWordCount; ++i)
            if (upper == QLatin1String(ReservedWordText(TReservedWord(i)))) return i;
        return -1;
    };
    for (int i = 0; i < ZORReservedWordCount; ++i) {
        const QString word = QString::fromLatin1(ReservedWordText(TReservedWord(i)));
        QString mixed = word.toLower();
        // Capitals go to the even positions, as in SeLeCt.
        for (qsizetype k = 0; k < mixed.size(); k += 2) mixed[k] = mixed[k].toUpper();
        QString changedLast = word;
        // Q replaces the last letter unless that is Q already, so the probe is sure to differ from
        // the word: SELECT becomes SELECQ.
        changedLast.back() = changedLast.back() == u'Q' ? u'X' : u'Q';
        // The expected answer for these is computed and not assumed to be -1, because a shortened
        // or lengthened word may be another reserved word. QString carries its length, so the
        // probe with the zero character is longer than the word and must not match on the part
        // before the zero.
        const QString probes[] = {
            word,
            word.toLower(),
            mixed,
            word + u'S',
            word.left(word.size() - 1),
            changedLast,
            word + QChar(0) + u'X',
            word.left(1) + QChar(0x00E9) + word.mid(1),
            word + QString(33, u'A'),
        };
        for (const QString& probe : probes) EXPECT_EQ(FindReservedWord(probe), bySearch(probe)) << probe.toStdString();
        // Asks for the word's own index, so two entries with the same text would fail here even if
        // both searches agreed on the first.
        EXPECT_EQ(FindReservedWord(word.toLower()), i) << word.toStdString();
    }
    // The empty string, a leading underscore, runs of 32 and 33 letters and characters beyond
    // ASCII go through the same comparison.
    for (const QString& other : {QString(), QStringLiteral("_SELECT"), QString(32, u'Z'), QString(33, u'Z'),
                                 QStringLiteral("S\u00C9LECT"), QString::fromUtf8("\xC3\xA9")})
        EXPECT_EQ(FindReservedWord(other), bySearch(other)) << other.toStdString();
}

// The place named is where the offending item begins or, for a number, the first character that
// does not belong to it: 12abc fails at column 3. When a parenthesis and a quote are both left
// open, the parenthesis is reported, and of several the innermost: (('abc names column 2.
TEST(LexerTest, ErrorsNameTheirPlace) {
    const struct {
        const char* text;
        int code;
        const char* message;
    } cases[] = {
        {"12abc", 30062, "Invalid numeric symbol 'a' at line 1, column 3"},
        {"x\n  1.5x", 30062, "Invalid numeric symbol 'x' at line 2, column 6"},
        {"(a", 30059, "Missing symbol ')' at line 1, column 1"},
        {"a)", 30060, "Unexpected symbol ')' found at line 1, column 2"},
        {"'abc", 30061, "Unterminated string at line 1, column 1"},
        {"a;\n b [x", 30061, "Unterminated string at line 2, column 4"},
        {"(('abc", 30059, "Missing symbol ')' at line 1, column 2"},
    };
    for (const auto& c : cases) {
        const auto make = [&] { TZORLexer lex(QString::fromUtf8(c.text), nullptr, true); };
        EXPECT_EQ(NativeError(make), c.code) << c.text;
        EXPECT_TRUE(MessageOf(make).startsWith(QString::fromUtf8(c.message))) << MessageOf(make).toStdString();
    }
}

// Named markers look the parameter up by name, ignoring case, so :p finds P. Question marks count
// by themselves from the start of the list, whatever named markers came before: the first ? takes
// my name and the second takes P, although both were already used by name.
TEST(LexerTest, ParametersAreBoundByNameAndPosition) {
    TZORSQLParams params;
    TZORSQLParam* first = params.AddCreated();
    first->SetName(QStringLiteral("my name"));
    first->SetDataAsWideString(QStringLiteral("one"));
    TZORSQLParam* second = params.AddCreated();
    second->SetName(QStringLiteral("P"));
    second->SetDataType(bftSignedInt32);
    second->SetDataAsSignedInt32(7);

    TZORLexer lex(QStringLiteral(":\"my name\" :p ? and ?"), &params, false);
    // Refers to the lexer's own token list, so lex has to outlive t.
    const auto& t = lex.Commands()[0].Tokens;
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].TokenType, tktParameter);
    EXPECT_EQ(t[0].Text, QStringLiteral("my name"));
    EXPECT_EQ(t[0].ParamValue->GetDataAsWideString(), QStringLiteral("one"));
    EXPECT_EQ(t[1].ParamValue->GetDataAsSignedInt32(), 7);
    // An unnamed marker gets a generated name, numbered by question marks alone.
    EXPECT_EQ(t[2].Text, QStringLiteral("Param1"));
    EXPECT_EQ(t[2].ParamValue->GetDataAsWideString(), QStringLiteral("one"));
    // The word between the two question marks is token 3, so the second marker is token 4.
    EXPECT_EQ(t[4].Text, QStringLiteral("Param2"));
    EXPECT_EQ(t[4].ParamValue->GetDataAsSignedInt32(), 7);
    // The token holds its own copy.
    second->SetDataAsSignedInt32(8);
    EXPECT_EQ(t[1].ParamValue->GetDataAsSignedInt32(), 7);

    // With binding off the same markers stay string tokens, and no list is needed.
    EXPECT_EQ(Tokens(QStringLiteral(":p ? and ?"), nullptr, true), QStringLiteral("str::p str:? word:and str:?"));
}

TEST(LexerTest, MissingParameterValues) {
    // A null list with binding switched on raises the same error as a list that lacks the
    // parameter.
    const auto lexNoList = [] { TZORLexer lex(QStringLiteral("a = :p"), nullptr, false); };
    EXPECT_EQ(NativeError(lexNoList), 30358);
    EXPECT_TRUE(MessageOf(lexNoList).startsWith(QStringLiteral("Value for parameter 'p' not found")));
    TZORSQLParams one;
    one.AddCreated()->SetName(QStringLiteral("x"));
    // The single parameter serves the first ? even though no value was set on it; the second finds
    // nothing, so the error names Param2.
    const auto tooFew = [&] { TZORLexer lex(QStringLiteral("? ?"), &one, false); };
    EXPECT_EQ(NativeError(tooFew), 30358);
    EXPECT_TRUE(MessageOf(tooFew).startsWith(QStringLiteral("Value for parameter 'Param2' not found")));
}

// Walks the cursor through two commands. Each call tells by its result whether there was a token
// and hands the token over in t; token numbers start at 0 within a command.
TEST(LexerTest, TokenCursor) {
    TZORLexer lex(QStringLiteral("a b; c"), nullptr, true);
    TToken t;
    EXPECT_FALSE(lex.GetCurrentToken(t));  // no command chosen yet
    ASSERT_TRUE(lex.GetNextCommand());
    ASSERT_TRUE(lex.GetCurrentToken(t));
    EXPECT_EQ(t.Text, QStringLiteral("a"));
    // Peeks only: t receives the next token, but the cursor stays on token 0.
    EXPECT_TRUE(lex.LookNextToken(t));
    EXPECT_EQ(t.Text, QStringLiteral("b"));
    EXPECT_EQ(lex.GetCurrentTokenNo(), 0);
    EXPECT_TRUE(lex.GetNextToken(t));
    EXPECT_EQ(t.Text, QStringLiteral("b"));
    EXPECT_FALSE(lex.GetNextToken(t));  // past the end: nothing, but the cursor still moves
    // A failed call clears t instead of leaving the previous token in it, so callers that ignore
    // the result see an empty token.
    EXPECT_EQ(t.TokenType, tktNone);
    EXPECT_TRUE(t.Text.isEmpty());
    EXPECT_EQ(lex.GetCurrentTokenNo(), 2);
    EXPECT_FALSE(lex.GetCurrentToken(t));
    // The cursor can be moved back after it has run past the end, which lets a caller read tokens
    // again.
    EXPECT_TRUE(lex.SetCurrentTokenNo(0, t));
    EXPECT_EQ(t.Text, QStringLiteral("a"));
    EXPECT_FALSE(lex.SetCurrentTokenNo(5));
    // Selecting the next command also puts the cursor on its first token, wherever it stood in the
    // previous one.
    ASSERT_TRUE(lex.GetNextCommand());
    ASSERT_TRUE(lex.GetCurrentToken(t));
    EXPECT_EQ(t.Text, QStringLiteral("c"));
    EXPECT_EQ(t.LineNum, 1);
    // Columns count from the start of the line and not of the command: in a b; c the last token is
    // at 6.
    EXPECT_EQ(t.ColumnNum, 6);
    EXPECT_FALSE(lex.GetNextCommand());
}

// Tokens can also be put in by hand. The empty text yields no command, so AddCommand has to supply
// one to hold them.
TEST(LexerTest, AddedCommandsAndTokens) {
    TZORLexer lex(QString(), nullptr, true);
    lex.AddCommand();
    TToken t;
    t.TokenType = tktInt;
    t.Text = QStringLiteral("1");
    lex.AddToken(t);
    lex.AddToken(t);
    EXPECT_EQ(lex.NumCommands(), 1);
    EXPECT_EQ(lex.Commands()[0].NumTokens, 2);
    // Adding leaves the cursor on the token just added, which after two of them is number 1.
    EXPECT_EQ(lex.GetCurrentTokenNo(), 1);
}


// Every token of every command as kind:text@line:column, a reserved word followed by #WORD and a
// bound parameter by =value; commands separated by " ; ". The error a text raises, instead, as
// its code and message.
QString Dumped(const QString& Text, TZORSQLParams* Params, bool NoParams) {
    // Kept as a lambda because a failing text is lexed twice, once for the code and once for the
    // message.
    const auto lexed = [&] {
        TZORLexer lex(Text, Params, NoParams);
        QStringList commands;
        for (const TSQLCommand& c : lex.Commands()) {
            QStringList tokens;
            for (const TToken& t : c.Tokens) {
                QString one = QStringLiteral("%1:%2@%3:%4").arg(KindName(t.TokenType), t.Text).arg(t.LineNum).arg(t.ColumnNum);
                // The word's own spelling follows that of the text, so lastautoinc is shown with
                // #LASTAUTOINC and a wrongly matched word becomes visible.
                if (t.TokenType == tktReservedWord) one += u'#' + QString::fromLatin1(ReservedWordText(t.ReservedWord));
                // Tokens that are not bound parameters have no value, so the pointer is tested
                // first.
                if (t.ParamValue) one += u'=' + t.ParamValue->GetDataAsWideString();
                tokens << one;
            }
            commands << tokens.join(u' ');
        }
        return commands.join(QStringLiteral(" ; "));
    };
    QString out;
    const int code = NativeError([&] { out = lexed(); });
    if (code != 0) out = QString::number(code) + u' ' + MessageOf(lexed);
    return out;
}

// Every kind of token, quoting and escape, comment, parameter, number, name beyond ASCII and
// reserved word in any case, and texts that end inside a token, give the tokens (or the error)
// they have always given: once without parameters, once with the parameters bound (where that
// differs, the third column).
TEST(LexerTest, EveryKindOfTextGivesItsTokens) {
    // Some rules that the rows pin down: a sign belongs to a number only straight after its
    // exponent, so 1e-2-3 is 1e-2, - and 3; a dot followed by a digit starts a number, so a.5 is a
    // and .5; block comments do not nest, and one left open runs to the end of the text without an
    // error; a carriage return adds neither a line nor a column.
    const struct {
        const char* text;
        const char* plain;
        // Given where markers would be bound. For ?c the plain column has the string ?c, while the
        // bound one has a parameter in its place, counted like a bare question mark.
        const char* bound = nullptr;  // nil: as plain
    } cases[] = {
        {"SELECT ID, A, S FROM P WHERE ID = 1234",
         "word:SELECT@1:1#SELECT str:ID@1:8 ,:,@1:10 str:A@1:12 ,:,@1:13 str:S@1:15 word:FROM@1:17#FROM str:P@1:22 word:WHERE@1:24#WHERE str:ID@1:30 str:=@1:33 int:1234@1:35"},
        {"SELECT P.ID, P.S, D.V FROM P JOIN D ON P.ID = D.PID WHERE P.ID = 77",
         "word:SELECT@1:1#SELECT str:P@1:8 .:.@1:9 str:ID@1:10 ,:,@1:12 str:P@1:14 .:.@1:15 str:S@1:16 ,:,@1:17 str:D@1:19 .:.@1:20 str:V@1:21 word:FROM@1:23#FROM str:P@1:28 word:JOIN@1:30#JOIN str:D@1:35 word:ON@1:37#ON str:P@1:40 .:.@1:41 str:ID@1:42 str:=@1:45 str:D@1:47 .:.@1:48 str:PID@1:49 word:WHERE@1:53#WHERE str:P@1:59 .:.@1:60 str:ID@1:61 str:=@1:64 int:77@1:66"},
        {"select ID,a from p where id>=5 and id<25",
         "word:select@1:1#SELECT str:ID@1:8 ,:,@1:10 str:a@1:11 word:from@1:13#FROM str:p@1:18 word:where@1:20#WHERE str:id@1:26 str:>=@1:28 int:5@1:30 word:and@1:32#AND str:id@1:36 str:<@1:38 int:25@1:39"},
        {"SeLeCt sElEcT [select] `select` \"select\" 'select' SELECTx xSELECT _select select_",
         "word:SeLeCt@1:1#SELECT word:sElEcT@1:8#SELECT bracketed:select@1:15 str:select@1:24 quoted:select@1:33 quoted:select@1:42 str:SELECTx@1:51 str:xSELECT@1:59 str:_select@1:67 str:select_@1:75"},
        {"END-EXEC end-exec end_exec LastAutoInc lastautoinc BLOBCOMPRESSIONALGORITHM blobcompressionalgorithmx",
         "word:END@1:1#END str:-@1:4 word:EXEC@1:5#EXEC word:end@1:10#END str:-@1:13 word:exec@1:14#EXEC str:end_exec@1:19 word:LastAutoInc@1:28#LASTAUTOINC word:lastautoinc@1:40#LASTAUTOINC word:BLOBCOMPRESSIONALGORITHM@1:52#BLOBCOMPRESSIONALGORITHM str:blobcompressionalgorithmx@1:77"},
        {"AS as aS By in IS on OR to If go NO of AT",
         "word:AS@1:1#AS word:as@1:4#AS word:aS@1:7#AS word:By@1:10#BY word:in@1:13#IN word:IS@1:16#IS word:on@1:19#ON word:OR@1:22#OR word:to@1:25#TO word:If@1:28#IF word:go@1:31#GO word:NO@1:34#NO word:of@1:37#OF word:AT@1:40#AT"},
        {"a b c ab abc id Id iD ID I_D",
         "str:a@1:1 str:b@1:3 str:c@1:5 str:ab@1:7 str:abc@1:10 str:id@1:14 str:Id@1:17 str:iD@1:20 str:ID@1:23 str:I_D@1:26"},
        {"x.y x.*  t . f t. f t .f",
         "str:x@1:1 .:.@1:2 str:y@1:3 str:x@1:5 .:.@1:6 str:*@1:7 str:t@1:10 .:.@1:12 str:f@1:14 str:t@1:16 .:.@1:17 str:f@1:19 str:t@1:21 .:.@1:23 str:f@1:24"},
        {".5 5. 1.5 1e3 1E3 1e+3 1E-3 1.5e-3 12.5E+3 .5e2 0.0 00012 1.2.3 1e5e5",
         "float:.5@1:1 float:5.@1:4 float:1.5@1:7 float:1e3@1:11 float:1E3@1:15 float:1e+3@1:19 float:1E-3@1:24 float:1.5e-3@1:29 float:12.5E+3@1:36 float:.5e2@1:44 float:0.0@1:49 int:00012@1:53 float:1.2.3@1:59 float:1e5e5@1:65"},
        {"1+2 1-2 1--2\nx-1 -1 +1 1e-2-3 a-b a+b 3*4 8/2",
         "int:1@1:1 str:+@1:2 int:2@1:3 int:1@1:5 str:-@1:6 int:2@1:7 int:1@1:9 str:x@2:1 str:-@2:2 int:1@2:3 str:-@2:5 int:1@2:6 str:+@2:8 int:1@2:9 float:1e-2@2:11 str:-@2:15 int:3@2:16 str:a@2:18 str:-@2:19 str:b@2:20 str:a@2:22 str:+@2:23 str:b@2:24 int:3@2:26 str:*@2:27 int:4@2:28 int:8@2:30 str:/@2:31 int:2@2:32"},
        {"a.5 t.1e3 .e .. a..b . 5 .x",
         "str:a@1:1 float:.5@1:2 str:t@1:5 float:.1e3@1:6 .:.@1:11 str:e@1:12 .:.@1:14 .:.@1:15 str:a@1:17 .:.@1:18 .:.@1:19 str:b@1:20 .:.@1:22 int:5@1:24 .:.@1:26 str:x@1:27"},
        {"a<>b a<=b a>=b a<b a>b a=b a==b a!=b a||b a|b a!b !a <> >= <= || | !",
         "str:a@1:1 str:<>@1:2 str:b@1:4 str:a@1:6 str:<=@1:7 str:b@1:9 str:a@1:11 str:>=@1:12 str:b@1:14 str:a@1:16 str:<@1:17 str:b@1:18 str:a@1:20 str:>@1:21 str:b@1:22 str:a@1:24 str:=@1:25 str:b@1:26 str:a@1:28 str:=@1:29 str:=@1:30 str:b@1:31 str:a@1:33 str:!@1:34 str:=@1:35 str:b@1:36 str:a@1:38 str:||@1:39 str:b@1:41 str:a@1:43 str:|@1:44 str:b@1:45 str:a@1:47 str:!b@1:48 str:!a@1:51 str:<>@1:54 str:>=@1:57 str:<=@1:60 str:||@1:63 str:|@1:66 str:!@1:68"},
        {"f(x, y) (a) ((b)) () (,) f( g( h( 1 ) ) )",
         "str:f@1:1 (:(@1:2 str:x@1:3 ,:,@1:4 str:y@1:6 ):)@1:7 (:(@1:9 str:a@1:10 ):)@1:11 (:(@1:13 (:(@1:14 str:b@1:15 ):)@1:16 ):)@1:17 (:(@1:19 ):)@1:20 (:(@1:22 ,:,@1:23 ):)@1:24 str:f@1:26 (:(@1:27 str:g@1:29 (:(@1:30 str:h@1:32 (:(@1:33 int:1@1:35 ):)@1:37 ):)@1:39 ):)@1:41"},
        {"'it''s' 'a\"b' \"a\"\"b\" \"it's\" [a]]b] [a[b] `a\\`b` `a\\\\b` `a\\qb` `a``b` '' \"\" [] ``",
         "quoted:it's@1:1 quoted:a\"b@1:9 quoted:a\"b@1:15 quoted:it's@1:22 bracketed:a]b@1:29 bracketed:a[b@1:36 str:a`b@1:42 str:a\\b@1:49 str:aqb@1:56 str:a`b@1:63 quoted:@1:70 quoted:@1:73 bracketed:@1:76 str:@1:79"},
        {":p :\"my name\" :[br name] :'q' ? ?? :: : :1 a:b ?c x?y",
         "str::p@1:1 str::my name@1:4 str::br name@1:15 str::q@1:26 str:?@1:31 str:?@1:33 str:?@1:34 str::@1:36 str::@1:37 str::@1:39 str::1@1:41 str:a@1:44 str::b@1:45 str:?c@1:48 str:x@1:51 str:?y@1:52",
         "30358 Value for parameter '' not found - Native error: 30358"},
        {"'multi\nline' [two\nlines] after", "quoted:multi\nline@1:1 bracketed:two\nlines@2:7 str:after@3:8"},
        {"a--comment\nb -- another\nc--", "str:a@1:1 str:b@2:1 str:c@3:1"},
        {"/* block */ d /* multi\nline\nblock */ e/**/f /*a*b*/g /* /* nested */ h",
         "str:d@1:13 str:e@3:10 str:f@3:15 str:g@3:24 str:h@3:42"},
        {"x/*c*/y x/ *y x*/y",
         "str:x@1:1 str:y@1:7 str:x@1:9 str:/@1:10 str:*@1:12 str:y@1:13 str:x@1:15 str:*@1:16 str:/@1:17 str:y@1:18"},
        {"tab\tsep\tx\t y \t z", "str:tab@1:1 str:sep@1:5 str:x@1:9 str:y@1:12 str:z@1:16"},
        {"cr\rlf\r\nlf\nend", "str:cr@1:1 str:lf@1:3 str:lf@2:1 word:end@3:1#END"},
        {"na\u00efve caf\u00e9 = 'd\u00e9j\u00e0 vu' [\u00fcber] `\u00e9t\u00e9`",
         "str:na\u00efve@1:1 str:caf\u00e9@1:7 str:=@1:12 quoted:d\u00e9j\u00e0 vu@1:14 bracketed:\u00fcber@1:24 str:\u00e9t\u00e9@1:31"},
        {"\u017felect \u0131nto \u0130D stra\u00dfe \u03c3\u03b5\u03bb \u8868 a\U0001F600b \U0001F600",
         "word:\u017felect@1:1#SELECT word:\u0131nto@1:8#INTO str:\u0130D@1:13 str:stra\u00dfe@1:16 str:\u03c3\u03b5\u03bb@1:23 str:\u8868@1:27 str:a\U0001f600b@1:29 str:\U0001f600@1:34"},
        {"S\u00c9LECT fr\u00f6m wh\u00e9re", "str:S\u00c9LECT@1:1 str:fr\u00f6m@1:8 str:wh\u00e9re@1:13"},
        {"$x #tmp @v a#b a$b a@b a%b a^b a&b a~b a{b}",
         "str:$x@1:1 str:#tmp@1:4 str:@v@1:9 str:a#b@1:12 str:a$b@1:16 str:a@b@1:20 str:a%b@1:24 str:a^b@1:28 str:a&b@1:32 str:a~b@1:36 str:a{b}@1:40"},
        {"x;y;;z; ;", "str:x@1:1 ; str:y@1:3 ; str:z@1:6"},
        {"'abc", "30061 Unterminated string at line 1, column 1 - Native error: 30061"},
        {"[abc", "30061 Unterminated string at line 1, column 1 - Native error: 30061"},
        {"`abc", "30061 Unterminated string at line 1, column 1 - Native error: 30061"},
        {"\"abc", "30061 Unterminated string at line 1, column 1 - Native error: 30061"},
        {"'abc''", "30061 Unterminated string at line 1, column 1 - Native error: 30061"},
        {"`a\\", "30061 Unterminated string at line 1, column 1 - Native error: 30061"},
        {"12.", "float:12.@1:1"},
        {"1e", "float:1e@1:1"},
        {"1e+", "float:1e+@1:1"},
        {"a.", "str:a@1:1 .:.@1:2"},
        {":",
         "str::@1:1",
         "30358 Value for parameter '' not found - Native error: 30358"},
        {"?",
         "str:?@1:1",
         "param:Param1@1:1=v_p"},
        {"/*", ""},
        {"/* open", ""},
        {"--", ""},
        {"<", "str:<@1:1"},
        {"|", "str:|@1:1"},
        {"'", "30061 Unterminated string at line 1, column 1 - Native error: 30061"},
        {"(a", "30059 Missing symbol ')' at line 1, column 1 - Native error: 30059"},
        {"a)", "30060 Unexpected symbol ')' found at line 1, column 2 - Native error: 30060"},
        {"((('x", "30059 Missing symbol ')' at line 1, column 3 - Native error: 30059"},
        {"12ab", "30062 Invalid numeric symbol 'a' at line 1, column 3 - Native error: 30062"},
        {"x\n  1.5x", "30062 Invalid numeric symbol 'x' at line 2, column 6 - Native error: 30062"},
        {"a)(", "str:a@1:1 ):)@1:2 (:(@1:3"},
        {"(a))", "30060 Unexpected symbol ')' found at line 1, column 4 - Native error: 30060"},
        {"'a'b'c'", "quoted:a@1:1 str:b'c'@1:4"},
        {"1.e5 1.E 1e.5", "float:1.e5@1:1 float:1.E@1:6 float:1e.5@1:10"},
        {"a;(b", "30059 Missing symbol ')' at line 1, column 3 - Native error: 30059"},
        {"(a;b)", "30059 Missing symbol ')' at line 1, column 1 - Native error: 30059"},
        {"x\n\n  [y", "30061 Unterminated string at line 3, column 3 - Native error: 30061"},
        {"\t'z", "30061 Unterminated string at line 1, column 2 - Native error: 30061"},
        {"a /* x\n y */ 12q", "30062 Invalid numeric symbol 'q' at line 2, column 9 - Native error: 30062"},
        {".x", ".:.@1:1 str:x@1:2"},
        {"5.x", "30062 Invalid numeric symbol 'x' at line 1, column 3 - Native error: 30062"},
        {"x.5.y", "30062 Invalid numeric symbol 'y' at line 1, column 5 - Native error: 30062"},
        {"1,2", "int:1@1:1 ,:,@1:2 int:2@1:3"},
        {"a(b)c", "str:a@1:1 (:(@1:2 str:b@1:3 ):)@1:4 str:c@1:5"},
        {"SELECT * FROM t WHERE a LIKE 'x%' ESCAPE '\\' ORDER BY 1 DESC",
         "word:SELECT@1:1#SELECT str:*@1:8 word:FROM@1:10#FROM str:t@1:15 word:WHERE@1:17#WHERE str:a@1:23 word:LIKE@1:25#LIKE quoted:x%@1:30 word:ESCAPE@1:35#ESCAPE quoted:\\@1:42 word:ORDER@1:46#ORDER word:BY@1:52#BY int:1@1:55 word:DESC@1:57#DESC"},
        {":p, :\"my name\" :[br name] :'q' ? :1 ?c (:P) ? :\"P\"",
         "str::p@1:1 ,:,@1:3 str::my name@1:5 str::br name@1:16 str::q@1:27 str:?@1:32 str::1@1:34 str:?c@1:37 (:(@1:40 str::P@1:41 ):)@1:43 str:?@1:45 str::P@1:47",
         "param:p@1:1=v_p ,:,@1:3 param:my name@1:5=v_my name param:br name@1:16=v_br name param:q@1:27=v_q param:Param1@1:32=v_p param:1@1:34=v_1 param:Param2@1:37=v_my name (:(@1:40 param:P@1:41=v_p ):)@1:43 param:Param3@1:45=v_br name param:P@1:47=v_p"},
        {"a = :nosuch",
         "str:a@1:1 str:=@1:3 str::nosuch@1:5",
         "30358 Value for parameter 'nosuch' not found - Native error: 30358"},
    };
    // The order of this list matters, since question marks take entries by position: Param1 is
    // v_p, Param2 is v_my name and Param3 is v_br name.
    TZORSQLParams params;
    // The entry named 1 shows that :1 is looked up by name: it gives v_1, where the first position
    // would give v_p.
    for (const char* name : {"p", "my name", "br name", "q", "1"}) {
        TZORSQLParam* p = params.AddCreated();
        p->SetName(QString::fromUtf8(name));
        // The value repeats the name, so the dump tells which parameter was bound.
        p->SetDataAsWideString(QStringLiteral("v_") + QString::fromUtf8(name));
    }
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(Dumped(text, nullptr, true).toStdString(), std::string(c.plain)) << c.text;
        // A row without a bound column has to give the plain result with binding switched on as
        // well, errors included.
        EXPECT_EQ(Dumped(text, &params, false).toStdString(), std::string(c.bound ? c.bound : c.plain)) << c.text;
    }
}

// A command long enough to have its tokens counted before they are read gives, line by line,
// the tokens its line gives alone.
TEST(LexerTest, LongCommandsGiveTheTokensOfTheirParts) {
    // The line break ends the trailing comment, so each further copy starts on a new line at
    // column 1. There is no semicolon, so all the copies together form a single command.
    const QString line = QStringLiteral("x1 = 'q''r' AND [b c] <> 2.5e3 OR f(:p, y) -- note\n");
    const QString alone = Dumped(line, nullptr, true);
    QString text, expected;
    // Counts from 1 so that i is also the line number of the copy being added.
    for (int i = 1; i <= 300; ++i) {
        text += line;
        QString placed = alone;
        // Every token of the single line is marked @1:, so only the line number has to change: in
        // the third copy x1@1:1 becomes x1@3:1, and the columns stay as they are.
        placed.replace(QStringLiteral("@1:"), QStringLiteral("@%1:").arg(i));
        expected += (i > 1 ? QStringLiteral(" ") : QString()) + placed;
    }
    // Guards the premise of the test: with a shorter line or fewer copies the text might no longer
    // count as a long one.
    ASSERT_GT(text.size(), 4096);
    EXPECT_EQ(Dumped(text, nullptr, true).toStdString(), expected.toStdString());
}

}  // namespace

}  // namespace lexer_test
