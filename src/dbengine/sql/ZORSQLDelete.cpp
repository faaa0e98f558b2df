#include "dbengine/sql/ZORSQLDelete.h"

#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/expr/ZORConst.h"
#include "dbengine/sql/ZORSQLSelect.h"

TZORSQLDelete::~TZORSQLDelete() = default;

void TZORSQLDelete::Parse() {
    // The command is read as SELECT * FROM ...: the DELETE token becomes SELECT and "*" is put
    // after it, so the SELECT parser reports what is missing.
    TSQLCommand& command = LLex->Commands[size_t(LLex->CurrentCommandNo)];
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
    command.Tokens.insert(command.Tokens.begin() + 1, star);
    ++command.NumTokens;
    LLex->SetCurrentTokenNo(0);
    FSelecter = TZORSQLCommand::Create<TZORSQLSelect>(LLex, LQuery);
    GetCurrentToken();
}

void TZORSQLDelete::ExecSQL(TZORQuery* Query, bool, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO, bool*,
                            bool) {
    RowsAffected = 0;
    FSelecter->ExecSQL(Query, false, ParentCursor, ParentQueryAO, nullptr, true);
    TZORTable* result = FSelecter->GetResultDataset();
    TZORCursor* cursor = result ? result->Handle() : nullptr;
    if (!cursor) throw EZORException(20221, QStringLiteral("Pointer is nil"));
    const bool inTransaction = cursor->FSession && cursor->FSession->FInTransaction;
    cursor->LockTableData();
    bool locked = false;
    try {
        if (!inTransaction) {
            if (!cursor->LockTable(ltRW, 1125, 80, true)) throw EZORException(20223, QStringLiteral("Table is locked"));
            locked = true;
            cursor->BeginBatchUpdate();
        }
        try {
            for (result->First(); !result->IsEmpty() && !result->Eof();) {
                result->Delete();
                ++RowsAffected;
            }
            if (!inTransaction) cursor->EndBatchUpdate();
        } catch (...) {
            if (!inTransaction) cursor->CancelBatchUpdate();
            throw;
        }
    } catch (...) {
        if (locked) cursor->UnlockTable(ltRW, true);
        cursor->UnlockTableData();
        throw;
    }
    if (locked) cursor->UnlockTable(ltRW, true);
    cursor->UnlockTableData();
}
