/*
 * Turns a DELETE into a search followed by row deletions. Parse rewrites the command's own tokens
 * and hands them to a SELECT parser, which leaves FSelecter; ExecSQL runs that selecter and
 * removes the rows it lists, so Parse has to succeed first. Outside a transaction the deletions
 * run under table locks and inside one batch, and an exception cancels the batch before the locks
 * are released.
 */
#include "dbengine/sql/ZORSQLDelete.h"

#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORRecordBitmap.h"
#include "dbengine/expr/ZORConst.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORSQLModify.h"
#include "dbengine/sql/ZORSQLSelect.h"
#include "platform/dataset/DBTypes.h"

#include <QByteArray>

#include <vector>

TZORSQLDelete::~TZORSQLDelete() = default;

void TZORSQLDelete::Parse() {
    // The command is read as SELECT * FROM ...: the DELETE token becomes SELECT and "*" is put
    // after it, so the SELECT parser reports what is missing.
    TSQLCommand& command = *LLex->CurrentCommand();
    if (command.Tokens.size() < 2 || command.NumTokens < 2) {
        GetCurrentToken();
        RaiseAtEnd(30224, QStringLiteral("Unexpected end of SQL command found at line %d, column %d"));
    }
    TToken& first = command.Tokens[0];
    first.TokenType = tktReservedWord;
    first.ReservedWord = rwSELECT;
    first.Text = QStringLiteral("select");
    TToken star;
    star.TokenType = tktString;
    star.Text = QStringLiteral("*");
    star.LineNum = first.LineNum;
    star.ColumnNum = first.ColumnNum;
    // DELETE FROM t comes in as three tokens and goes on as four: select, *, FROM, t. The star's
    // position is copied from first before this call, because the insertion may move the tokens in
    // memory.
    command.Tokens.insert(command.Tokens.begin() + 1, star);
    ++command.NumTokens;
    // The selecter reads from the same lexer, so it has to start at the rewritten first token.
    LLex->SetCurrentTokenNo(0);
    FSelecter = TZORSQLCommand::Create<TZORSQLSelect>(LLex, LQuery);
    if (!FSelecter->FromTables().empty()) TableName = FSelecter->FromTables().front().TableName;
    FullDelete = !FSelecter->SearchCondition();
    GetCurrentToken();
}

void TZORSQLDelete::ExecSQL(TZORQuery* Query, bool, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO, bool*,
                            bool) {
    FRowsAffected = 0;
    FSelecter->ExecSQL(Query, false, ParentCursor, ParentQueryAO, nullptr, true);
    TZORTable* result = FSelecter->GetResultDataset();
    TZORCursor* cursor = result ? result->Handle() : nullptr;
    if (!cursor) throw EZORException(20221, QStringLiteral("Pointer is nil"));
    const bool throughResult = cursor->RecordBitmap() && cursor->RecordBitmap()->Active();

    std::unique_ptr<TZORTable> second;
    if (!throughResult) {
        second = std::make_unique<TZORTable>();
        second->SetSessionName(result->SessionName());
        if (result->InMemory())
            second->SetInMemory(true);
        else
            second->SetDatabaseName(result->DatabaseName());
        second->SetTableName(result->TableName());
        second->SetLockWaits(Query->LockWaits());
        second->Open();
    }
    TZORCursor* batchCursor = throughResult ? cursor : second->Handle();

    // Declared before locks, so it is let go after them. Take is told of this hold and drops it
    // during its pauses.
    const TZORSQLTableDataLock tableData(cursor);

    const bool inTransaction = ZORSQLInTransaction(cursor);
    TZORSQLTableLocks locks;
    if (!inTransaction && !locks.Take(cursor, ZORSQLWaitsOf(Query), true))
        throw EZORException(20223, QStringLiteral("Table is locked"));
    if (!inTransaction) batchCursor->BeginBatchUpdate();
    {
        const auto cleanUp = ZOROnThrow([&] {
            if (!inTransaction) {
                try {
                    batchCursor->CancelBatchUpdate();
                } catch (const std::exception&) {
                    // Clean-up only: it must not hide the outcome already on its way to the caller.
                }
            }
        });
        if (throughResult) {
            // There is no Next here: the loop counts on each deletion bringing up the following
            // row. With rows A, B and C, deleting A leaves B current, and a Next would skip it.
            for (result->First(); !result->IsEmpty() && !result->Eof();) {
                result->Delete();
                ++FRowsAffected;
            }
        } else {
            // Every row the result lists is deleted once, however the deletions move the result.
            std::vector<QByteArray> rows;
            for (result->First(); !result->Eof(); result->Next()) rows.push_back(result->GetBookmark());
            for (const QByteArray& row : rows) {
                // The bookmark was taken from the result, so second has to be open on the same
                // table for it to mean the same row.
                second->GotoBookmark(row);
                second->Delete();
                ++FRowsAffected;
            }
        }
        // Still inside the guard's scope, so a failure while ending the batch cancels it too.
        if (!inTransaction) batchCursor->EndBatchUpdate();
    }
    locks.Release();
    if (second) second->Close();
}
