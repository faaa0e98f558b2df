#pragma once

// The tokeniser of the engine's language: an SQL script, a filter or Locate condition or a
// default-value expression becomes commands (split at ";") made of typed tokens, each with the
// line and column where it starts. Query parameters (":name", "?") are bound here, so a token
// carries its parameter's value and the parsers never see the parameter list.
//
// Every tokenising error is raised by the constructor as an EZORException; a lexer that raised is
// gone, so a caller never reads half a token list.

#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORConst.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

enum TTokenType : quint8 {
    tktNone,
    tktString,  // identifiers, operators and any other unquoted text
    tktQuotedString,
    tktBracketedString,
    tktInt,
    tktFloat,
    tktReservedWord,
    tktParameter,
    tktLeftParenthesis,
    tktRightParenthesis,
    tktComma,
    tktDot
};

struct TToken {
    TTokenType TokenType = tktNone;
    TReservedWord ReservedWord = rwNone;
    // As written; quoted kinds without their quotes; a parameter's name ("Param<n>" for the n-th "?").
    QString Text;
    TZORVariant* ParamValue = nullptr;  // the bound value of a parameter; owned by the lexer
    qint32 LineNum = 0;
    qint32 ColumnNum = 0;
};

struct TSQLCommand {
    std::vector<TToken> Tokens;
    qint32 NumTokens = 0;
    qint32 CurrentTokenNo = 0;
};

class TZORSQLParam : public TZORVariant {
public:
    const QString& Name() const { return FName; }
    void SetName(const QString& Value) { FName = Value; }

private:
    QString FName;
};

class TZORSQLParams {
public:
    TZORSQLParams() = default;
    TZORSQLParams(const TZORSQLParams&) = delete;
    TZORSQLParams& operator=(const TZORSQLParams&) = delete;

    qint32 GetCount() const { return qint32(FParamList.size()); }
    // Raises the platform's list-index error outside the list.
    TZORSQLParam* GetValue(qint32 Index) const;
    // A new null parameter of unknown type at the end of the list.
    TZORSQLParam* AddCreated();
    void Clear() { FParamList.clear(); }
    // The first parameter of that name, letter case ignored; nil when there is none.
    TZORSQLParam* GetParamByName(const QString& Name) const;

private:
    std::vector<std::unique_ptr<TZORSQLParam>> FParamList;
};

class TZORLexer {
public:
    // SQLParams may be nil (then any parameter raises 30358) and is not owned. NoParams keeps ":x"
    // and "?" as plain string tokens.
    TZORLexer(const QString& SQL, TZORSQLParams* SQLParams, bool NoParams);
    ~TZORLexer();
    TZORLexer(const TZORLexer&) = delete;
    TZORLexer& operator=(const TZORLexer&) = delete;

    // Moves to the next command; call once before reading the first.
    bool GetNextCommand();
    bool GetCurrentToken(TToken& Token) const;
    bool LookNextToken(TToken& Token) const;
    // Reads the token after the current one and moves to it, even past the end.
    bool GetNextToken(TToken& Token);
    qint32 GetCurrentTokenNo() const {
        const TSQLCommand* c = CurrentCommand();
        return c ? c->CurrentTokenNo : 0;
    }
    bool SetCurrentTokenNo(qint32 TokenNo, TToken& Token);
    bool SetCurrentTokenNo(qint32 TokenNo);

    // The parsers read the tokens where they stand, for a copy of a token's text costs more than
    // most steps of the grammar. The pointers stay valid until tokens are added or inserted.
    // The token TokenNo of the current command; nil outside it.
    const TToken* TokenAt(qint32 TokenNo) const {
        const TSQLCommand* c = CurrentCommand();
        return c && TokenNo >= 0 && TokenNo < c->NumTokens ? &c->Tokens[size_t(TokenNo)] : nullptr;
    }
    // The current token; nil past the end (or before the first command).
    const TToken* CurrentToken() const {
        const TSQLCommand* c = CurrentCommand();
        return c ? TokenAt(c->CurrentTokenNo) : nullptr;
    }
    // Moves to the next token, even past the end, and returns it; nil past the end.
    const TToken* StepToNextToken() {
        TSQLCommand* c = CurrentCommand();
        if (!c) return nullptr;
        ++c->CurrentTokenNo;
        return TokenAt(c->CurrentTokenNo);
    }

    // For the SQL processor's own token lists.
    void AddCommand();
    void AddToken(const TToken& Token);
    void AddToken(TToken&& Token);

    qint32 NumCommands() const { return FNumCommands; }
    const std::vector<TSQLCommand>& Commands() const { return FCommands; }
    qint32 CurrentCommandNo() const { return FCurrentCommandNo; }
    void SetCurrentCommandNo(qint32 Value) { FCurrentCommandNo = Value; }
    // The command being read; nil before the first and after the last.
    TSQLCommand* CurrentCommand() {
        return FCurrentCommandNo >= 0 && FCurrentCommandNo < FNumCommands ? &FCommands[size_t(FCurrentCommandNo)]
                                                                          : nullptr;
    }
    const TSQLCommand* CurrentCommand() const {
        return FCurrentCommandNo >= 0 && FCurrentCommandNo < FNumCommands ? &FCommands[size_t(FCurrentCommandNo)]
                                                                          : nullptr;
    }
    // How deeply the reading of the statement is nested just now, in parentheses and subqueries,
    // over every parser that reads this lexer (TZORNestingGuard keeps it).
    qint32 NestingDepth() const { return FNestingDepth; }
    void AddNesting(qint32 Levels) { FNestingDepth += Levels; }

private:
    void Parse();

    qint32 FNumCommands = 0;
    std::vector<TSQLCommand> FCommands;
    qint32 FCurrentCommandNo = -1;
    qint32 FNestingDepth = 0;

    QString FSQL;
    TZORSQLParams* FSQLParams = nullptr;
    bool FNoParams = false;
    std::vector<std::unique_ptr<TZORVariant>> FParamValues;  // what the tokens' ParamValue point to

    friend class TZORTokeniser;
};

inline bool IsReservedWord(const TToken& Token, TReservedWord ReservedWord = rwNone) {
    return Token.TokenType == tktReservedWord && (ReservedWord == rwNone || Token.ReservedWord == ReservedWord);
}
// The ordinal of the reserved word the text spells (letter case ignored), or -1.
int FindReservedWord(const QString& Text);
