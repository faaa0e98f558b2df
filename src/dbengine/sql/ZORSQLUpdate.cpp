/*
 * Carries out an SQL UPDATE as two linked jobs, finding rows and changing them. Parsing gathers
 * the column names with either one expression per column or a single row subquery, then assembles
 * the tokens of an internal SELECT from the table clause and the WHERE. Execution runs that
 * SELECT, opens a second component on the table it names, binds the value expressions to that
 * component's cursor and edits the found rows by bookmark. Names, values and fields share one
 * index, so value i goes to column i. Parse has to succeed before ExecSQL, which relies on the
 * SELECT that parsing built.
 */
#include "dbengine/sql/ZORSQLUpdate.h"

#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/expr/ZORConst.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/expr/ZORLexer.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORSQLModify.h"
#include "dbengine/sql/ZORSQLSelect.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"

#include <QByteArray>

#include <initializer_list>
#include <utility>

namespace {

const QString UnexpectedEnd = QStringLiteral("Unexpected end of SQL command found at line %d, column %d");
const QString TokenExpected = QStringLiteral("Token '%s' expected, but '%s' found at line %d, column %d");

bool IsOneOf(TTokenType Type, std::initializer_list<TTokenType> Types) {
    for (TTokenType t : Types)
        if (t == Type) return true;
    return false;
}

bool Same(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// An equals sign is matched as a tktString token with that text, so a quoted '=' does not pass for
// the operator.
bool IsEquals(const TToken& T) { return T.TokenType == tktString && T.Text == QLatin1String("="); }

// The made token takes its line and column from At, so an error raised on it still points into the
// statement the user wrote.
TToken MadeToken(TTokenType Type, const QString& Text, const TToken& At, TReservedWord Word = rwNone) {
    TToken t;
    t.TokenType = Type;
    t.ReservedWord = Word;
    t.Text = Text;
    t.LineNum = At.LineNum;
    t.ColumnNum = At.ColumnNum;
    return t;
}

}  // namespace

// The second component over the updated table: it edits the rows the live result found, and its
// current record is what the SET values are computed from.
class TZORUpdateTarget : public TZORTable {
public:
    // Returns a pointer into the active record buffer, or null when there is no active record. The
    // pointer belongs to the dataset, so UpdateRows fetches it again after each move to another
    // row.
    char* CurrentRecord() {
        QByteArray* buffer = GetActiveRecordBuffer();
        return buffer ? buffer->data() : nullptr;
    }
};

TZORSQLUpdate::~TZORSQLUpdate() {
    // The internal SELECT reads the tokens of its own lexer: it goes first.
    InternalSelecter.reset();
    FSelectLexer.reset();
}

// ---- parsing ------------------------------------------------------------------------------------------

void TZORSQLUpdate::Parse() {
    if (!GetCurrentToken()) throw EZORException(30216, QStringLiteral("Blank SQL command"));
    // Kept because Token moves on with the parse; BuildInternalSelect stamps this position on the
    // tokens it makes.
    const TToken head = Token;
    if (!GetNextToken()) throw EZORException(30216, QStringLiteral("Blank SQL command"));
    if (!IsOneOf(Token.TokenType, {tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter}))
        RaiseAtToken(30217, QStringLiteral("Table name expected, but '%s' found at line %d, column %d"));
    ParseTableNameToken(DatabaseFileName, TableName, IntoMemory, Password, FTablePseudonym);
    if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
    if (!IsReservedWord(Token, rwSET))
        throw EZORException(30220, TokenExpected, {QStringLiteral("SET"), Token.Text, Token.LineNum, Token.ColumnNum});
    if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    if (Token.TokenType == tktLeftParenthesis)
        ParseRowAssignment();
    else
        ParseAssignments();
    // Stays -1 when the statement ends after the assignments, which BuildInternalSelect reads as
    // no WHERE clause, so the SELECT then finds the whole table.
    qint32 where = -1;
    if (!AtEnd()) {
        if (!IsReservedWord(Token, rwWHERE))
            RaiseAtToken(20260, QStringLiteral("End of SQL command expected, but '%s' found at line %d, column %d"));
        where = LLex->GetCurrentTokenNo();
    }
    BuildInternalSelect(head, where);
}

// Reads a plain or table-qualified column name and leaves Token on its last token, so both callers
// must step forward before they look for what follows. Reserved words are accepted as names.
QString TZORSQLUpdate::ParseColumnName() {
    if (!IsOneOf(Token.TokenType, {tktString, tktQuotedString, tktBracketedString, tktReservedWord}))
        RaiseAtToken(10408, QStringLiteral("Field name expected, but expression '%s...' found at line %d, column %d"));
    QString name = Token.Text;
    // Looking ahead leaves the current token in place, so an unqualified name needs no step back.
    // For t.Price the lookahead sees the dot, t is checked against the table name and alias, and
    // Price is returned.
    TToken next;
    if (LLex->LookNextToken(next) && next.TokenType == tktDot) {
        // table.column, where the table is the one being updated.
        if (!Same(name, TableName) && !Same(name, FTablePseudonym))
            throw EZORException(30327,
                                QStringLiteral("Invalid table name in reference. Table name = %s, table alias = %s, "
                                               "tname = %s"),
                                {TableName, FTablePseudonym, name});
        // The first step lands on the dot, the second on the column name, which must be one of the
        // listed token types.
        GetNextToken();
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 10408,
                     QStringLiteral("Field name expected, but expression '%s...' found at line %d, column %d"));
        name = Token.Text;
    }
    return name;
}

// Parses column = expression pairs up to WHERE or the end of the command. For SET a = 1, b = 2
// WHERE c = 3 it leaves a and b in FieldNames, two expressions in FieldValues at the same indexes,
// and Token on WHERE.
void TZORSQLUpdate::ParseAssignments() {
    for (;;) {
        FieldNames << ParseColumnName();
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        if (!IsEquals(Token))
            throw EZORException(30221, TokenExpected, {QStringLiteral("="), Token.Text, Token.LineNum, Token.ColumnNum});
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        // The expression parser moves the lexer forward, so the starting token is saved for the
        // message about an empty expression.
        const TToken first = Token;
        auto value = std::make_unique<TZORExpression>();
        value->SetInMemory(LQuery->InMemory());
        value->ParseForValueExpression(LQuery, LLex);
        if (value->IsEmpty())
            throw EZORException(30160, QStringLiteral("Expression expected, but '%s' found at line %d, column %d"),
                                {first.Text, first.LineNum, first.ColumnNum});
        FieldValues.push_back(std::move(value));
        // The expression parser was given the lexer, not Token, so Token is refreshed here before
        // it is tested.
        if (!GetCurrentToken() || IsReservedWord(Token, rwWHERE)) return;
        if (Token.TokenType != tktComma)
            throw EZORException(30222, TokenExpected, {QStringLiteral(","), Token.Text, Token.LineNum, Token.ColumnNum});
        // A comma must be followed by another column, so a command that ends on a comma is
        // refused.
        if (!GetNextToken()) RaiseAtEnd(30223, UnexpectedEnd);
    }
}

// Entered with Token on the left parenthesis. Each pass steps over that parenthesis or a comma, so
// the loop reads at least one name and an empty list is an error.
void TZORSQLUpdate::ParseRowAssignment() {
    IsFieldValuesSubquery = true;
    for (;;) {
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        FieldNames << ParseColumnName();
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma)
            throw EZORException(30494, TokenExpected, {QStringLiteral(")"), Token.Text, Token.LineNum, Token.ColumnNum});
    }
    if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    if (!IsEquals(Token))
        throw EZORException(30495, TokenExpected, {QStringLiteral("="), Token.Text, Token.LineNum, Token.ColumnNum});
    if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    // One expression serves the whole column list; its result column i is later read for
    // FieldNames[i], and FieldValues stays empty.
    FieldValuesSubqueryExpr = std::make_unique<TZORExpression>();
    FieldValuesSubqueryExpr->SetInMemory(LQuery->InMemory());
    FieldValuesSubqueryExpr->ParseForRowSubqueryExpression(LQuery, LLex);
    // Brings Token up to date with the lexer after the subquery, so Parse can test for WHERE.
    GetCurrentToken();
}

// Builds the SELECT from tokens instead of text, so names and values need no quoting and no second
// scan. UPDATE t SET a = 1 WHERE a > 5 becomes select * from [t] WHERE a > 5.
void TZORSQLUpdate::BuildInternalSelect(const TToken& Head, qint32 WhereTokenNo) {
    FSelectLexer = std::make_unique<TZORLexer>(QString(), nullptr, true);
    FSelectLexer->AddCommand();
    const auto add = [&](const TToken& T) { FSelectLexer->AddToken(T); };
    add(MadeToken(tktReservedWord, QStringLiteral("select"), Head, rwSELECT));
    add(MadeToken(tktString, QStringLiteral("*"), Head));
    add(MadeToken(tktReservedWord, QStringLiteral("from"), Head, rwFROM));
    if (IntoMemory) add(MadeToken(tktReservedWord, QStringLiteral("memory"), Head, rwMEMORY));
    if (!DatabaseFileName.isEmpty()) {
        // Names go in as bracketed tokens, so one that matches a reserved word is still marked as
        // a name.
        add(MadeToken(tktBracketedString, DatabaseFileName, Head));
        add(MadeToken(tktDot, QStringLiteral("."), Head));
    }
    add(MadeToken(tktBracketedString, TableName, Head));
    // The alias has to come along because the copied WHERE clause may qualify its columns with it.
    if (!FTablePseudonym.isEmpty()) add(MadeToken(tktBracketedString, FTablePseudonym, Head));
    if (!Password.isEmpty()) {
        add(MadeToken(tktReservedWord, QStringLiteral("password"), Head, rwPASSWORD));
        add(MadeToken(tktQuotedString, Password, Head));
    }
    if (WhereTokenNo >= 0) {
        // The WHERE clause moves over with its parameter values, which the statement's lexer keeps.
        const TSQLCommand& command = LLex->Commands()[size_t(LLex->CurrentCommandNo())];
        for (qint32 i = WhereTokenNo; i < command.NumTokens; ++i) add(command.Tokens[size_t(i)]);
    }
    // Adding tokens is done, so the lexer goes back to the first one, where the SELECT starts its
    // parse.
    FSelectLexer->SetCurrentTokenNo(0);
    InternalSelecter = TZORSQLCommand::Create<TZORSQLSelect>(FSelectLexer.get(), LQuery);
    TToken left;
    // Whatever the SELECT did not consume is a leftover of the WHERE part, and its copied position
    // lets the error name the right place.
    if (FSelectLexer->GetCurrentToken(left))
        throw EZORException(20260, QStringLiteral("End of SQL command expected, but '%s' found at line %d, column %d"),
                            {left.Text, left.LineNum, left.ColumnNum});
    // The statement's own lexer is at the end of the command, as the processor expects.
    const TSQLCommand& command = LLex->Commands()[size_t(LLex->CurrentCommandNo())];
    LLex->SetCurrentTokenNo(command.NumTokens);
}

// ---- execution ----------------------------------------------------------------------------------------

void TZORSQLUpdate::UpdateRows(TZORUpdateTarget& Target, const std::vector<TField*>& Fields,
                               const std::vector<QByteArray>& Rows) {
    // One variant per column holds the new values until the whole row is computed. With a = 1 and
    // b = 2, SET a = b, b = a collects 2 and 1 first and so swaps the columns.
    std::vector<std::unique_ptr<TZORVariant>> values;
    for (qsizetype i = 0; i < FieldNames.size(); ++i) values.push_back(std::make_unique<TZORVariant>());
    for (const QByteArray& row : Rows) {
        Target.GotoBookmark(row);
        char* record = Target.CurrentRecord();
        // The values are computed from the record as it was, before any column of it changes.
        if (IsFieldValuesSubquery) {
            FieldValuesSubqueryExpr->AssignCursorBuffer(record, false);
            // The reset stands between assigning the new record and reading the values, so that a
            // subquery depending on the row is evaluated for this one.
            FieldValuesSubqueryExpr->ResetSubqueryFieldValues();
            for (size_t i = 0; i < values.size(); ++i) {
                TZORVariant* v = FieldValuesSubqueryExpr->GetSubqueryFieldValue(qint32(i));
                // A null pointer means the expression gave no value object at all, and it stops
                // the statement before the row enters edit state.
                if (!v) throw EZORException(30359, QStringLiteral("Value is Null"));
                values[i]->Assign(v, true);
            }
        } else {
            for (size_t i = 0; i < values.size(); ++i) {
                FieldValues[i]->AssignCursorBuffer(record, false);
                TZORVariant* v = FieldValues[i]->GetValue(true);
                if (!v) throw EZORException(30359, QStringLiteral("Value is Null"));
                values[i]->Assign(v, true);
            }
        }
        Target.Edit();
        {
            // If setting a field or posting throws, the edit is cancelled first, so the component
            // is out of edit state before ExecSQL cancels the batch.
            const auto cleanUp = ZOROnThrow([&] {
                try {
                    if (Target.State() == dsEdit) Target.Cancel();
                } catch (const std::exception&) {
                    // Clean-up only: it must not hide the outcome already on its way to the caller.
                }
            });
            for (size_t i = 0; i < values.size(); ++i) SetZORVariantIntoField(values[i].get(), Fields[i]);
            Target.Post();
        }
        // Counted after Post, so a row that fails is left out, while a row set to the values it
        // already had still counts.
        ++FRowsAffected;
    }
}

void TZORSQLUpdate::ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO,
                            bool*, bool) {
    // The same parsed command may be executed again, so the count starts from zero.
    FRowsAffected = 0;
    // The last argument asks for a live result: the bookmarks taken from it are used to position
    // the second component on the same table.
    InternalSelecter->ExecSQL(Query, IsRoot, ParentCursor, ParentQueryAO, nullptr, true);
    TZORTable* result = InternalSelecter->GetResultDataset();
    TZORCursor* cursor = result ? result->Handle() : nullptr;
    if (!cursor) throw EZORException(20221, QStringLiteral("Pointer is nil"));

    TZORUpdateTarget target;
    target.SetSessionName(result->SessionName());
    if (result->InMemory())
        target.SetInMemory(true);
    else
        target.SetDatabaseName(result->DatabaseName());
    target.SetTableName(result->TableName());
    target.SetLockWaits(Query->LockWaits());
    target.Open();
    TZORCursor* targetCursor = target.Handle();
    // A column the table lacks fails the statement before any row, not each attempt.
    std::vector<TField*> fields;
    for (const QString& name : FieldNames) {
        TField* field = target.FindField(name);
        if (!field) throw EZORException(10305, QStringLiteral("Cannot find field %s"), {name});
        fields.push_back(field);
    }
    // The expressions read their columns from the target's cursor, whose records UpdateRows passes
    // in, and reach an enclosing query through the parent cursor.
    for (auto& value : FieldValues) value->AssignCursor(targetCursor, ParentQueryAO, ParentCursor);
    if (FieldValuesSubqueryExpr) FieldValuesSubqueryExpr->AssignCursor(targetCursor, ParentQueryAO, ParentCursor);

    // The rows are listed before any changes, so that a row the change moves along the order the
    // result is read in is still changed once.
    const auto listRows = [&] {
        // Runs anew for each attempt, after the table locks are taken, so a retry works on the
        // rows that match at that moment.
        std::vector<QByteArray> rows;
        for (result->First(); !result->Eof(); result->Next()) rows.push_back(result->GetBookmark());
        return rows;
    };

    const TZORSQLTableDataLock tableData(cursor);

    // Inside a transaction the rows are changed once, without the batch, table locks or retries
    // used below, and a failure goes straight to the caller.
    if (ZORSQLInTransaction(cursor)) {
        UpdateRows(target, fields, listRows());
        target.Close();
        return;
    }
    const TZORSQLWaits& waits = ZORSQLWaitsOf(Query);
    // A setting of zero or less still gives one attempt.
    const qint32 attempts = std::max(waits.UpdateAttempts, 1);
    TZORSQLWait retryWait(QStringLiteral("Waiting to update rows another user holds..."));
    for (qint32 attempt = 1;; ++attempt) {
        TZORSQLTableLocks locks;
        // Failing to get the locks ends the statement here, since the call stands outside the try
        // block and does not use up attempts.
        if (!locks.Take(cursor, waits, true)) throw EZORException(20223, QStringLiteral("Table is locked"));
        targetCursor->BeginBatchUpdate();
        try {
            UpdateRows(target, fields, listRows());
            // Ending the batch belongs to the attempt: if it fails, the batch is cancelled and the
            // attempt counts as failed.
            targetCursor->EndBatchUpdate();
            break;
        } catch (...) {
            try {
                targetCursor->CancelBatchUpdate();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
            // The locks go after the cancel, so the undo still runs under them.
            locks.Release();
            // The cancelled rows must not be added to those of the next attempt.
            FRowsAffected = 0;
            // Rethrows the error of the last attempt. Any exception leads to a retry, so with
            // three attempts a lasting error is met three times, with two pauses between.
            if (attempt >= attempts) throw;
            // The data lock is given up for the pause, so that others can finish their work on the
            // table.
            cursor->UnlockTableData();
            // The second argument is the share of attempts used up, in percent: attempt 2 of 5
            // gives 40. The product is formed in 64 bits so that it cannot overflow.
            const bool go = retryWait.Pause(waits.UpdateRetryDelayMS, int(qint64(attempt) * 100 / attempts));
            // Taken back before either outcome, because tableData still covers this scope and
            // expects the lock to be held.
            cursor->LockTableData();
            // When the wait is broken off, the caller gets the error that caused it.
            if (!go) throw;
        }
    }
    target.Close();
}
