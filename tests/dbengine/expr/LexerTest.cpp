#include "dbengine/expr/ZORLexer.h"

#include "dbengine/EngineTestSupport.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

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
