/*
 * Carries out the three transaction statements by calling the database component a query runs on.
 * Parse checks the wording of a statement and raises an error when a required word is absent.
 * ExecSQL then resolves the database through DatabaseOf and starts, commits or rolls back on it.
 * The only thing that parsing hands on to running is COMMIT's FFlush flag. None of the statements
 * changes rows itself, so the affected count is reset to zero before the call.
 */
#include "dbengine/sql/ZORSQLTransaction.h"

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/expr/ZORConst.h"
#include "dbengine/sql/ZORQuery.h"

namespace {

const QString TokenExpected = QStringLiteral("Token '%s' expected, but '%s' found at line %d, column %d");

// The database component the query runs on: the one it holds, else the one its session knows by
// the query's database name.
TZORDatabase& DatabaseOf(TZORQuery* Query) {
    TZORDatabase* database = Query ? Query->Database() : nullptr;
    // A session object that is not a TZORDatabase casts to null, so it ends in the same error as a
    // null query, an unknown session or an unknown database name.
    if (!database && Query)
        if (TZORSession* session = Sessions().FindSession(Query->SessionName()))
            database = dynamic_cast<TZORDatabase*>(session->FindDatabase(Query->DatabaseName()));
    if (!database) throw EZORException(20151, QStringLiteral("Nil pointer occured"));
    return *database;
}

}  // namespace

void TZORSQLStartTransaction::Parse() {
    if (!GetCurrentToken()) throw EZORException(30457, QStringLiteral("Blank SQL command"));
    if (!IsReservedWord(Token, rwSTART))
        throw EZORException(30458, TokenExpected, {QStringLiteral("START"), Token.Text, Token.LineNum, Token.ColumnNum});
    if (!GetNextToken()) RaiseAtEnd(30459, QStringLiteral("Unexpected end of SQL command found at line %d, column %d"));
    if (!IsReservedWord(Token, rwTRANSACTION))
        throw EZORException(30460, TokenExpected,
                            {QStringLiteral("TRANSACTION"), Token.Text, Token.LineNum, Token.ColumnNum});
    // GetNextToken succeeds only when something follows TRANSACTION, and this statement, unlike
    // COMMIT and ROLLBACK, takes no trailing words.
    if (GetNextToken())
        RaiseAtToken(20260, QStringLiteral("End of SQL command expected, but '%s' found at line %d, column %d"));
}

void TZORSQLStartTransaction::ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) {
    FRowsAffected = 0;
    DatabaseOf(Query).StartTransaction();
}

void TZORSQLCommit::Parse() {
    if (!GetCurrentToken()) throw EZORException(30461, QStringLiteral("Blank SQL command"));
    if (!IsReservedWord(Token, rwCOMMIT))
        throw EZORException(30462, TokenExpected, {QStringLiteral("COMMIT"), Token.Text, Token.LineNum, Token.ColumnNum});
    // COMMIT WORK and COMMIT FLUSH are both accepted: only FLUSH means anything.
    while (GetNextToken())
        if (IsReservedWord(Token, rwFLUSH)) FFlush = true;
}

void TZORSQLCommit::ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) {
    FRowsAffected = 0;
    DatabaseOf(Query).Commit(FFlush);
}

void TZORSQLRollback::Parse() {
    if (!GetCurrentToken()) throw EZORException(30463, QStringLiteral("Blank SQL command"));
    if (!IsReservedWord(Token, rwROLLBACK))
        throw EZORException(30464, TokenExpected,
                            {QStringLiteral("ROLLBACK"), Token.Text, Token.LineNum, Token.ColumnNum});
    // Nothing after ROLLBACK is read.
    const TSQLCommand& command = LLex->Commands()[size_t(LLex->CurrentCommandNo())];
    // Moving the lexer to the command's token count makes the rest of the statement count as
    // consumed, whatever it holds.
    LLex->SetCurrentTokenNo(command.NumTokens);
}

void TZORSQLRollback::ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) {
    FRowsAffected = 0;
    DatabaseOf(Query).Rollback();
}
