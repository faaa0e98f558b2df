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

QString KindName(TTokenType t) {
    static const char* names[] = {"none", "str",  "quoted", "bracketed", "int", "float",
                                  "word", "param", "(",     ")",         ",",   "."};
    return QString::fromLatin1(names[t]);
}

// Every token of every command as kind:text, commands separated by " ; ".
QString Tokens(const QString& Text, TZORSQLParams* Params = nullptr, bool NoParams = true) {
    TZORLexer lex(Text, Params, NoParams);
    QStringList commands;
    for (const TSQLCommand& c : lex.Commands()) {
        QStringList tokens;
        for (const TToken& t : c.Tokens) tokens << KindName(t.TokenType) + u':' + t.Text;
        commands << tokens.join(u' ');
    }
    return commands.join(QStringLiteral(" ; "));
}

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
        EXPECT_EQ(lex.CurrentCommandNo(), -1);
    }
}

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
    if (code != 0) out = QString::number(code) + u' ' + MessageOf([&] { TZORLexer lex(Text, nullptr, true); });
    return out;
}

// Names, numbers and blanks are read in long runs: where each token starts, what it holds and
// where the next one begins must not depend on what the run is made of.
TEST(LexerTest, TokensKeepTheirTextsAndPlaces) {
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
    for (const auto& c : cases) EXPECT_EQ(PlacedTokens(QString::fromUtf8(c.text)).toStdString(), std::string(c.tokens));
}

// A blank is a blank: texts that differ only in spaces against tabs give the same tokens in the
// same places, or the same error. (A tab straight after a dot starts a token of its own, as it
// always has, where a space does not: those spaces are left as they are.)
TEST(LexerTest, SpacesAndTabsAreAlike) {
    const char* fragments[] = {"SELECT", "select", "a", "B_2", "t", ".", "1", "25", "3.5", "1e4", "=", "<>", ">=",
                               "(", ")", ",", "+", "-", "*", "/", "'q'", "[b]", "--c\n", "/*c*/", "\n", "\r\n",
                               ";", "ID", "caf\u00e9", ":", "||", " ", "  ", " ", "\t"};
    std::mt19937 random(20261216);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int n = int(random() % 24);
        for (int i = 0; i < n; ++i) text += QString::fromUtf8(fragments[random() % std::size(fragments)]);
        QString tabbed = text;
        for (qsizetype i = 0; i < tabbed.size(); ++i)
            if (tabbed[i] == u' ' && (i == 0 || tabbed[i - 1] != u'.')) tabbed[i] = u'\t';
        EXPECT_EQ(PlacedTokens(text).toStdString(), PlacedTokens(tabbed).toStdString()) << text.toStdString();
    }
}

TEST(LexerTest, ReservedWords) {
    TZORLexer lex(QStringLiteral("select absolute [select] Rnd LastAutoInc"), nullptr, true);
    ASSERT_TRUE(lex.GetNextCommand());
    const auto& t = lex.Commands()[0].Tokens;
    ASSERT_EQ(t.size(), 5u);
    EXPECT_TRUE(IsReservedWord(t[0], rwSELECT));
    EXPECT_EQ(t[0].Text, QStringLiteral("select"));
    EXPECT_TRUE(IsReservedWord(t[1], rwABSOLUTE));
    EXPECT_TRUE(IsReservedWord(t[1]));  // rwNone stands for any word
    EXPECT_FALSE(IsReservedWord(t[1], rwSELECT));
    EXPECT_EQ(t[2].TokenType, tktBracketedString);
    EXPECT_EQ(t[3].TokenType, tktString);
    EXPECT_TRUE(IsReservedWord(t[4], rwLAST_AUTOINC));

    EXPECT_EQ(FindReservedWord(QStringLiteral("absolute")), 0);
    EXPECT_EQ(FindReservedWord(QStringLiteral("rndup")), 291);
    EXPECT_EQ(FindReservedWord(QStringLiteral("end-exec")), int(rwEND_EXEC));
    EXPECT_EQ(FindReservedWord(QStringLiteral("LAST_AUTOINC")), -1);
    EXPECT_EQ(FindReservedWord(QStringLiteral("nosuchword")), -1);
    EXPECT_STREQ(ReservedWordText(rwEND_EXEC), "END-EXEC");
}

// Every word, in any case, and the near misses around each (one letter more or less, a changed
// last letter, an embedded zero, a letter beyond ASCII) are answered as a plain search of the
// word texts answers them.
TEST(LexerTest, EveryReservedWordAndItsNearMissesAreFound) {
    auto bySearch = [](const QString& text) {
        const QString upper = text.toUpper();
        for (int i = 0; i < ZORReservedWordCount; ++i)
            if (upper == QLatin1String(ReservedWordText(TReservedWord(i)))) return i;
        return -1;
    };
    for (int i = 0; i < ZORReservedWordCount; ++i) {
        const QString word = QString::fromLatin1(ReservedWordText(TReservedWord(i)));
        QString mixed = word.toLower();
        for (qsizetype k = 0; k < mixed.size(); k += 2) mixed[k] = mixed[k].toUpper();
        QString changedLast = word;
        changedLast.back() = changedLast.back() == u'Q' ? u'X' : u'Q';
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
        EXPECT_EQ(FindReservedWord(word.toLower()), i) << word.toStdString();
    }
    for (const QString& other : {QString(), QStringLiteral("_SELECT"), QString(32, u'Z'), QString(33, u'Z'),
                                 QStringLiteral("S\u00C9LECT"), QString::fromUtf8("\xC3\xA9")})
        EXPECT_EQ(FindReservedWord(other), bySearch(other)) << other.toStdString();
}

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
    const auto& t = lex.Commands()[0].Tokens;
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].TokenType, tktParameter);
    EXPECT_EQ(t[0].Text, QStringLiteral("my name"));
    EXPECT_EQ(t[0].ParamValue->GetDataAsWideString(), QStringLiteral("one"));
    EXPECT_EQ(t[1].ParamValue->GetDataAsSignedInt32(), 7);
    EXPECT_EQ(t[2].Text, QStringLiteral("Param1"));
    EXPECT_EQ(t[2].ParamValue->GetDataAsWideString(), QStringLiteral("one"));
    EXPECT_EQ(t[4].Text, QStringLiteral("Param2"));
    EXPECT_EQ(t[4].ParamValue->GetDataAsSignedInt32(), 7);
    // The token holds its own copy.
    second->SetDataAsSignedInt32(8);
    EXPECT_EQ(t[1].ParamValue->GetDataAsSignedInt32(), 7);

    EXPECT_EQ(Tokens(QStringLiteral(":p ? and ?"), nullptr, true), QStringLiteral("str::p str:? word:and str:?"));
}

TEST(LexerTest, MissingParameterValues) {
    const auto lexNoList = [] { TZORLexer lex(QStringLiteral("a = :p"), nullptr, false); };
    EXPECT_EQ(NativeError(lexNoList), 30358);
    EXPECT_TRUE(MessageOf(lexNoList).startsWith(QStringLiteral("Value for parameter 'p' not found")));
    TZORSQLParams one;
    one.AddCreated()->SetName(QStringLiteral("x"));
    const auto tooFew = [&] { TZORLexer lex(QStringLiteral("? ?"), &one, false); };
    EXPECT_EQ(NativeError(tooFew), 30358);
    EXPECT_TRUE(MessageOf(tooFew).startsWith(QStringLiteral("Value for parameter 'Param2' not found")));
}

TEST(LexerTest, TokenCursor) {
    TZORLexer lex(QStringLiteral("a b; c"), nullptr, true);
    TToken t;
    EXPECT_FALSE(lex.GetCurrentToken(t));  // no command chosen yet
    ASSERT_TRUE(lex.GetNextCommand());
    ASSERT_TRUE(lex.GetCurrentToken(t));
    EXPECT_EQ(t.Text, QStringLiteral("a"));
    EXPECT_TRUE(lex.LookNextToken(t));
    EXPECT_EQ(t.Text, QStringLiteral("b"));
    EXPECT_EQ(lex.GetCurrentTokenNo(), 0);
    EXPECT_TRUE(lex.GetNextToken(t));
    EXPECT_EQ(t.Text, QStringLiteral("b"));
    EXPECT_FALSE(lex.GetNextToken(t));  // past the end: nothing, but the cursor still moves
    EXPECT_EQ(t.TokenType, tktNone);
    EXPECT_TRUE(t.Text.isEmpty());
    EXPECT_EQ(lex.GetCurrentTokenNo(), 2);
    EXPECT_FALSE(lex.GetCurrentToken(t));
    EXPECT_TRUE(lex.SetCurrentTokenNo(0, t));
    EXPECT_EQ(t.Text, QStringLiteral("a"));
    EXPECT_FALSE(lex.SetCurrentTokenNo(5));
    ASSERT_TRUE(lex.GetNextCommand());
    ASSERT_TRUE(lex.GetCurrentToken(t));
    EXPECT_EQ(t.Text, QStringLiteral("c"));
    EXPECT_EQ(t.LineNum, 1);
    EXPECT_EQ(t.ColumnNum, 6);
    EXPECT_FALSE(lex.GetNextCommand());
}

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
    EXPECT_EQ(lex.GetCurrentTokenNo(), 1);
}

}  // namespace

}  // namespace lexer_test
