/*
 * Runs a script one command at a time. Run sets a lexer over the stored text, and each turn of its
 * loop has ParseNextCommand replace FCommand with a newly parsed statement, which is executed
 * before the next one is parsed; a command the parser rejects is thus reported after those before
 * it have run. The statement is chosen by the command's first token, for some by a look at the
 * second as well. FLex and FCommand outlive the run, since the returned cursor hangs on them.
 */
#include "dbengine/sql/ZORSQLProcessor.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/expr/ZORConst.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORSQLDDL.h"
#include "dbengine/sql/ZORSQLDelete.h"
#include "dbengine/sql/ZORSQLInsert.h"
#include "dbengine/sql/ZORSQLSelect.h"
#include "dbengine/sql/ZORSQLTransaction.h"
#include "dbengine/sql/ZORSQLUpdate.h"

#include <limits>

namespace {

const QString UnexpectedEnd = QStringLiteral("Unexpected end of SQL command found at line %d, column %d");
const QString ObjectTypeExpected = QStringLiteral("Object type keyword expected, but '%s' found at line %d, column %d");
const QString SQLTokenExpected = QStringLiteral("SQL token expected, but '%s' found at line %d, column %d");

}  // namespace

// ---- the processor --------------------------------------------------------------------------------

TZORSQLProcessor::TZORSQLProcessor(TZORQuery* Query) : FQuery(Query) {}

TZORSQLProcessor::~TZORSQLProcessor() {
    // The command's result may still be read through the lexer's tokens: free it first.
    FCommand.reset();
    FLex.reset();
}

void TZORSQLProcessor::PrepareStatement(const QString& SQL) { FSqlText = SQL; }

void TZORSQLProcessor::ClearQueries() { FCommand.reset(); }

TZORCursor* TZORSQLProcessor::OpenQuery() { return Run(); }

void TZORSQLProcessor::ExecuteQuery() { Run(); }

TZORCursor* TZORSQLProcessor::Run() {
    FRowsAffected = 0;
    // The old command keeps a plain pointer to the old lexer, so it has to go before the lexer
    // does.
    ClearQueries();
    FLex.reset();
    FLex = std::make_unique<TZORLexer>(FSqlText, &FSQLParams, false);
    bool any = false;
    while (ParseNextCommand(FLex.get())) {
        any = true;
        // Set between parsing and running, since ExecSQL reads the flag while it builds its tree.
        // For a statement that is not a cursor command the cast gives null and nothing is set.
        if (auto* select = dynamic_cast<TZORSQLCursorCommand*>(FCommand.get())) select->ResultReadThroughCursor = true;
        FCommand->ExecSQL(FQuery, true, nullptr, nullptr, &FReadOnly, FRequestLive);
        const qint64 n = FCommand->RowsAffected();
        // Tested before adding, because signed overflow is undefined in C++. With a total of max -
        // 3 and n = 5 the bound is max - 5, which the total exceeds, so the error is raised and
        // the total stays as it was.
        if ((n > 0 && FRowsAffected > std::numeric_limits<qint64>::max() - n) ||
            (n < 0 && FRowsAffected < std::numeric_limits<qint64>::min() - n))
            ZORRaiseIntegerOverflow(30163, QStringLiteral("Rows affected"));
        FRowsAffected += n;
    }
    if (!any || !FCommand) return nullptr;
    TZORCursor* cursor = FCommand->GetResultCursor();
    if (cursor) cursor->InternalFirst();
    return cursor;
}

// Lex is read here for the dispatch, but the Add methods build their statement on FLex, so the
// caller has to pass that same lexer, as Run does.
bool TZORSQLProcessor::ParseNextCommand(TZORLexer* Lex) {
    if (Lex->NumCommands() == 0) throw EZORException(30145, QStringLiteral("Blank SQL command"));
    if (!Lex->GetNextCommand()) return false;
    // The former command is freed once another is known to follow. The false return above leaves
    // it in place, and Run takes the result cursor of the script's last command from it.
    FCommand.reset();
    TToken token;
    if (!Lex->GetCurrentToken(token)) throw EZORException(30146, QStringLiteral("Blank SQL command"));
    // Looks at the word after the first without taking it, so the statement's own parser still
    // starts on the first word. A missing word is reported just behind the first: after DROP in
    // column 1 the error names column 5.
    auto next = [&](int WrongCode, int EndCode, std::initializer_list<TReservedWord> Words) {
        TToken following;
        if (!Lex->LookNextToken(following))
            throw EZORException(EndCode, UnexpectedEnd, {token.LineNum, token.ColumnNum + token.Text.size()});
        for (TReservedWord w : Words)
            if (IsReservedWord(following, w)) return following.ReservedWord;
        throw EZORException(WrongCode, ObjectTypeExpected,
                            {following.Text, following.LineNum, following.ColumnNum});
    };
    if (token.TokenType == tktReservedWord) {
        switch (token.ReservedWord) {
            case rwSELECT:
                AddSelectQuery();
                break;
            case rwINSERT:
                AddInsertQuery();
                break;
            case rwUPDATE:
                AddUpdateQuery();
                break;
            case rwDELETE:
                AddDeleteQuery();
                break;
            case rwTRUNCATE:
                AddTruncateTableQuery();
                break;
            case rwSTART:
                AddStartTransaction();
                break;
            case rwCOMMIT:
                AddCommit();
                break;
            case rwROLLBACK:
                AddRollback();
                break;
            case rwALTER:
                // The returned word is not needed; the call is made for its check that TABLE
                // follows.
                next(30151, 30152, {rwTABLE});
                AddAlterTableQuery();
                break;
            case rwCREATE:
                // UNIQUE and INDEX both lead to the index statement; what comes after UNIQUE is
                // not looked at here.
                if (next(30147, 30148, {rwTABLE, rwUNIQUE, rwINDEX}) == rwTABLE)
                    AddCreateTableQuery();
                else
                    AddCreateIndex();
                break;
            case rwDROP:
                if (next(30149, 30150, {rwTABLE, rwINDEX}) == rwTABLE)
                    AddDropTableQuery();
                else
                    AddDropIndexQuery();
                break;
            case rwRENAME: {
                TToken following;
                if (!Lex->LookNextToken(following))
                    throw EZORException(30353, UnexpectedEnd, {token.LineNum, token.ColumnNum + token.Text.size()});
                AddRenameTableQuery();
                break;
            }
            default:
                throw EZORException(30153, SQLTokenExpected, {token.Text, token.LineNum, token.ColumnNum});
        }
    } else if (token.TokenType == tktLeftParenthesis) {
        AddSelectQuery();
    } else {
        throw EZORException(30154, SQLTokenExpected, {token.Text, token.LineNum, token.ColumnNum});
    }
    return true;
}

void TZORSQLProcessor::NotSupported(const TToken& Token, const QString& Statement) {
    ZORRaiseNotSupported(Token, Statement + QStringLiteral(" statements"));
}

void TZORSQLProcessor::AddSelectQuery() {
    FCommand = TZORSQLCommand::Create<TZORSQLUnion>(FLex.get(), FQuery);
    TToken left;
    // Parsing leaves the lexer on the first token it did not take, so a token still current here
    // is text behind a complete query.
    if (FLex->GetCurrentToken(left))
        throw EZORException(20260, QStringLiteral("End of SQL command expected, but '%s' found at line %d, column %d"),
                            {left.Text, left.LineNum, left.ColumnNum});
}

void TZORSQLProcessor::AddDeleteQuery() { FCommand = TZORSQLCommand::Create<TZORSQLDelete>(FLex.get(), FQuery); }

void TZORSQLProcessor::AddInsertQuery() { FCommand = TZORSQLCommand::Create<TZORSQLInsert>(FLex.get(), FQuery); }

void TZORSQLProcessor::AddUpdateQuery() { FCommand = TZORSQLCommand::Create<TZORSQLUpdate>(FLex.get(), FQuery); }

#define KV_ADD_COMMAND(Method, Class) \
    void TZORSQLProcessor::Method() { FCommand = TZORSQLCommand::Create<Class>(FLex.get(), FQuery); }
KV_ADD_COMMAND(AddTruncateTableQuery, TZORDDLTruncateTable)
KV_ADD_COMMAND(AddCreateTableQuery, TZORDDLCreateTable)
KV_ADD_COMMAND(AddDropTableQuery, TZORDDLDropTable)
KV_ADD_COMMAND(AddAlterTableQuery, TZORDDLAlterTable)
KV_ADD_COMMAND(AddRenameTableQuery, TZORDDLRenameTable)
KV_ADD_COMMAND(AddCreateIndex, TZORDDLCreateIndex)
KV_ADD_COMMAND(AddDropIndexQuery, TZORDDLDropIndex)
KV_ADD_COMMAND(AddStartTransaction, TZORSQLStartTransaction)
KV_ADD_COMMAND(AddCommit, TZORSQLCommit)
KV_ADD_COMMAND(AddRollback, TZORSQLRollback)
#undef KV_ADD_COMMAND
