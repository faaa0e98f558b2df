/*
 * Reads an INSERT into optional column names plus either rows of value expressions or an inner
 * SELECT, then stores the rows in the target table. ParseTable and ParseColumns leave Token on the
 * first token after their part, and Parse chooses the next step from it. ExecSQL opens the target
 * and picks its path by whether InternalSelecter was built. Value rows are evaluated and posted
 * singly, while selected rows pass through a temporary table and, outside a transaction, reach the
 * target under locks in one batch. On an exception the pending row is cancelled before the target
 * is closed.
 */
#include "dbengine/sql/ZORSQLInsert.h"

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORFieldAssign.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/expr/ZORConst.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORSQLModify.h"
#include "dbengine/sql/ZORSQLSelect.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"

#include <initializer_list>
#include <utility>

namespace {

const QString UnexpectedEnd = QStringLiteral("Unexpected end of SQL command found at line %d, column %d");
const QString TableExpected = QStringLiteral("Table name expected, but '%s' found at line %d, column %d");
const QString ListSymbolExpected = QStringLiteral("')' or ',' symbol expected, but '%s' found at line %d, column %d");

// Lets a query parameter stand where a table name, database name or password is expected: its
// value is taken as text, and a null value gives an empty string. Other tokens give their own
// text.
QString NameOf(const TToken& Token) {
    if (Token.TokenType == tktParameter && Token.ParamValue)
        return Token.ParamValue->GetIsNull() ? QString() : Token.ParamValue->GetDataAsWideString();
    return Token.Text;
}

bool IsOneOf(TTokenType Type, std::initializer_list<TTokenType> Types) {
    for (TTokenType t : Types)
        if (t == Type) return true;
    return false;
}

// The advanced type of a visible field of an open table, for messages.
TZORAdvancedFieldType TypeOf(TZORTable* Table, TField* Field) {
    const TZORFieldDefs& visible = Table->Handle()->VisibleFieldDefs();
    const qint32 no = visible.GetDefNumberByName(Field->FieldName());
    // A field that is not among the visible definitions gives aftUnknown, so the error message can
    // still be built.
    return no >= 0 ? visible.GetDef(no)->AdvancedFieldType() : aftUnknown;
}

// Column names are looked up only during execution, when the target is open, so an unknown name
// passes Parse and raises 10305 here.
TField* NamedField(TZORTable* Table, const QString& Name) {
    TField* field = Table->FindField(Name);
    if (!field) throw EZORException(10305, QStringLiteral("Cannot find field %s"), {Name});
    return field;
}

// Drops a half-filled row while an exception is on its way. The state is tested first, so a table
// with no row being inserted or edited is left as it is.
void Quietly(TZORTable* Table) {
    try {
        if (Table->State() == dsInsert || Table->State() == dsEdit) Table->Cancel();
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
}

}  // namespace

// Defined here because the header only forward-declares TZORSQLSelect and TZORExpression, and
// unique_ptr needs the complete types to destroy them.
TZORSQLInsert::~TZORSQLInsert() = default;

// ---- parsing ------------------------------------------------------------------------------------------

void TZORSQLInsert::Parse() {
    if (!GetCurrentToken()) throw EZORException(30204, QStringLiteral("Blank SQL command"));
    if (!GetNextToken()) RaiseAtEnd(30205, UnexpectedEnd);
    if (!IsReservedWord(Token, rwINTO))
        throw EZORException(30206, QStringLiteral("Token '%s' expected, but '%s' found at line %d, column %d"),
                            {QStringLiteral("INTO"), Token.Text, Token.LineNum, Token.ColumnNum});
    ParseTable();
    if (Token.TokenType == tktLeftParenthesis) {
        // A parenthesis after the table name opens either a column list or a query. Looking one
        // token ahead, without consuming it, tells (a, b) from (SELECT ...).
        TToken next;
        if (LLex->LookNextToken(next) && IsReservedWord(next, rwSELECT)) {
            GetNextToken();
            ParseSelect(true);
            return;
        }
        ParseColumns();
    }
    if (IsReservedWord(Token, rwVALUES)) {
        ParseValues();
    } else if (IsReservedWord(Token, rwSELECT)) {
        ParseSelect(false);
    } else if (Token.TokenType == tktLeftParenthesis) {
        TToken next;
        // Once the column list has been read, a parenthesis can only open a SELECT.
        if (!LLex->LookNextToken(next) || !IsReservedWord(next, rwSELECT)) throw EZORException(30213, UnexpectedEnd, {Token.LineNum, Token.ColumnNum});
        GetNextToken();
        ParseSelect(true);
    } else {
        throw EZORException(30213, UnexpectedEnd, {Token.LineNum, Token.ColumnNum});
    }
}

void TZORSQLInsert::ParseTable() {
    const std::initializer_list<TTokenType> names = {tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                                     tktParameter};
    GetNextToken(names, 30207, TableExpected);
    // MEMORY as a reserved word is a marker and not a name, so the real table name must come next.
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        GetNextToken(names, 30208, TableExpected);
    }
    TableName = NameOf(Token);
    if (!GetNextToken()) RaiseAtEnd(30209, UnexpectedEnd);
    // Whether the first name was a table or a database shows only now. For db.t, the name db moves
    // to DatabaseFileName and t becomes TableName; without a dot the first name stays the table.
    if (Token.TokenType == tktDot) {
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktParameter}, 30493, TableExpected);
        DatabaseFileName = TableName;
        TableName = NameOf(Token);
        // A table name alone is not a complete INSERT, so running out of tokens here is an error.
        if (!GetNextToken()) RaiseAtEnd(30209, UnexpectedEnd);
    }
    if (IsReservedWord(Token, rwPASSWORD)) {
        if (!GetNextToken()) RaiseAtEnd(30211, UnexpectedEnd);
        if (!IsOneOf(Token.TokenType, {tktQuotedString, tktParameter}))
            RaiseAtToken(30210, QStringLiteral("Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                                               "found at line %d, column %d"));
        Password = NameOf(Token);
        if (!GetNextToken()) RaiseAtEnd(30209, UnexpectedEnd);
    }
}

void TZORSQLInsert::ParseColumns() {
    // Entered with Token on the opening parenthesis. Each round reads one name and its separator,
    // so (a, b) takes two rounds, and an empty list fails because a closing parenthesis is not
    // accepted as a name.
    for (;;) {
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 2156,
                     QStringLiteral("Field name expected, but '%s' found at line %d, column %d"));
        FieldNames << Token.Text;
        GetNextToken({tktRightParenthesis, tktComma}, 30212, ListSymbolExpected);
        if (Token.TokenType == tktRightParenthesis) break;
    }
    if (!GetNextToken()) RaiseAtEnd(30213, UnexpectedEnd);
}

void TZORSQLInsert::ParseValues() {
    // One round for each row; Token is on VALUES or on the comma between two rows when a round
    // starts.
    for (;;) {
        if (!GetNextToken()) RaiseAtEnd(30203, UnexpectedEnd);
        if (Token.TokenType != tktLeftParenthesis)
            RaiseAtToken(30214, QStringLiteral("'(' symbol expected, but '%s' found at line %d, column %d"));
        std::vector<std::unique_ptr<TZORExpression>> row;
        for (;;) {
            if (!GetNextToken()) RaiseAtEnd(30203, UnexpectedEnd);
            // Kept because parsing the expression moves the lexer on, and the error below has to
            // name the token where the value began.
            const TToken first = Token;
            auto value = std::make_unique<TZORExpression>();
            value->SetInMemory(LQuery->InMemory());
            value->ParseForValueExpression(LQuery, LLex);
            if (value->IsEmpty())
                throw EZORException(30357, QStringLiteral("Error parsing parameter '%s' at line %d, column %d"),
                                    {first.Text, first.LineNum, first.ColumnNum});
            row.push_back(std::move(value));
            // The expression parser has already moved the lexer past the value, so the token is
            // read again in place; stepping forward would lose the comma or parenthesis.
            if (!GetCurrentToken()) RaiseAtEnd(30203, UnexpectedEnd);
            if (Token.TokenType == tktRightParenthesis) break;
            if (Token.TokenType != tktComma) RaiseAtToken(30212, ListSymbolExpected);
        }
        if (FieldValues.empty() && !FieldNames.isEmpty() && row.size() != size_t(FieldNames.size()))
            throw EZORException(
                20259,
                QStringLiteral("Number of field names does not equal the number of field values: %d <> %d. Found at "
                               "line %d, column %d"),
                {qint32(FieldNames.size()), qint32(row.size()), Token.LineNum, Token.ColumnNum});
        FieldValues.push_back(std::move(row));
        // The command may end only here, after a complete row. Anything else that follows has to
        // be a comma introducing another row.
        if (!GetNextToken()) return;
        if (Token.TokenType != tktComma)
            RaiseAtToken(20260, QStringLiteral("End of SQL command expected, but '%s' found at line %d, column %d"));
    }
}

void TZORSQLInsert::ParseSelect(bool Parenthesised) {
    InternalSelecter = TZORSQLCommand::Create<TZORSQLSelect>(LLex, LQuery);
    // False means the selecter used up the command. That is right for a plain SELECT, while a
    // parenthesised one still needs its closing symbol, and nothing may follow that.
    bool more = GetCurrentToken();
    if (Parenthesised) {
        if (!more) RaiseAtEnd(20256, QStringLiteral("Missing symbol ')' at line %d, column %d"));
        if (Token.TokenType != tktRightParenthesis)
            throw EZORException(20256, QStringLiteral("Missing symbol ')' at line %d, column %d"),
                                {Token.LineNum, Token.ColumnNum});
        more = GetNextToken();
    }
    if (more) RaiseAtToken(20260, QStringLiteral("End of SQL command expected, but '%s' found at line %d, column %d"));
}

// ---- execution ----------------------------------------------------------------------------------------

void TZORSQLInsert::ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO,
                            bool*, bool) {
    FRowsAffected = 0;
    TZORStatementTable opened(Query, DatabaseFileName, IntoMemory, Password, TableName);
    TZORTable* target = opened.Table();
    target->SetLockWaits(Query->LockWaits());
    target->Open();
    {
        // The row is cancelled first and the table closed after it. The guard covers both ways of
        // inserting, so neither has to close the target itself.
        const auto cleanUp = ZOROnThrow([&] {
            Quietly(target);
            try {
                target->Close();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
        });
        if (InternalSelecter)
            InsertSelected(Query, IsRoot, ParentCursor, ParentQueryAO, target);
        else
            InsertValues(target);
    }
    target->Close();
}

void TZORSQLInsert::InsertValues(TZORTable* Target) {
    for (auto& row : FieldValues) {
        // Without a column list the two sizes differ, since a parsed row has at least one value,
        // and the values go to the fields by position. A row of 2 values for a table of 5 fields
        // then sets the first two and leaves the other three unassigned.
        const bool byName = row.size() == size_t(FieldNames.size());
        if (!byName && row.size() > size_t(Target->FieldCount()))
            throw EZORException(
                20259,
                QStringLiteral("Number of field names does not equal the number of field values: %d <> %d. Found at "
                               "line %d, column %d"),
                {qint32(Target->FieldCount()), qint32(row.size()), Token.LineNum, Token.ColumnNum});
        // No batch is opened for VALUES: if the third row fails, the first two have already been
        // posted and counted.
        Target->Append();
        {
            const auto cleanUp = ZOROnThrow([&] { Quietly(Target); });
            for (size_t i = 0; i < row.size(); ++i) {
                TField* field = byName ? NamedField(Target, FieldNames[qsizetype(i)]) : Target->Fields().Fields(int(i));
                TZORVariant* value = row[i]->GetValue(true);
                // A missing value is an error, unlike a value that is null, which
                // SetZORVariantIntoField stores by clearing the field.
                if (!value)
                    throw EZORException(30356, QStringLiteral("Parameter Value undefined (FieldName='%s', Type='%s')"),
                                        {field->FieldName(), AftToStr(TypeOf(Target, field))});
                SetZORVariantIntoField(value, field);
            }
            Target->Post();
        }
        ++FRowsAffected;
    }
}

void TZORSQLInsert::InsertSelected(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor,
                                   TZORAO* ParentQueryAO, TZORTable* Target) {
    InternalSelecter->ExecSQL(Query, IsRoot, ParentCursor, ParentQueryAO, nullptr, false);
    TZORTable* selected = InternalSelecter->GetResultDataset();
    if (!selected) throw EZORException(20221, QStringLiteral("Pointer is nil"));

    // The rows are copied aside first, so that the source is complete before the target changes:
    // a table inserting into itself reads only the rows it had. Automatic values are plain there.
    TZORTable copy;
    copy.SetSessionName(Query->SessionName());
    copy.SetTemporary(true);
    copy.SetTableName(GetTemporaryName(QStringLiteral("TmpTableForInsert")));
    {
        TZORDatabase* own = Query->Database();
        // The copy stays off disk when the query works in memory or its database asks for no
        // temporary files; a query without a database object counts as not asking.
        copy.SetDisableTempFiles(Query->InMemory() || (own && own->DisableTempFiles()));
    }
    const TZORFieldDefs& visible = selected->Handle()->VisibleFieldDefs();
    for (qint32 i = 0; i < visible.GetCount(); ++i) {
        const TZORFieldDef* def = visible.GetDef(i);
        TZORAdvancedFieldType type = def->AdvancedFieldType();
        // Going to the base type and back replaces an autoincrement type with the ordinary type of
        // the same base, so the copy keeps the numbers it is given.
        if (IsAutoincFieldType(type)) type = BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(type));
        TZORAdvFieldDef* d = copy.AdvFieldDefs().AddFieldDef();
        d->SetName(def->Name());
        d->SetDataType(type);
        d->SetSize(def->FieldSize());
        // The SELECT may report a text or byte column with no size; such a column is created with
        // size 1.
        if ((IsStringFieldType(type) || IsBytesFieldType(type)) && d->Size() <= 0) d->SetSize(1);
    }
    copy.CreateTable();
    // Declared after CreateTable, so it acts only on a table that exists, and destroyed before
    // copy, so its reference stays valid. The table is closed before it is deleted, and nothing
    // may escape a destructor.
    struct TDropCopy {
        TZORTable& Table;
        ~TDropCopy() {
            try {
                Table.Close();
                Table.DeleteTable();
            } catch (...) {
                // A temporary table left behind lives in the temporary database only.
            }
        }
    } drop{copy};
    copy.Open();
    for (selected->First(); !selected->Eof(); selected->Next()) {
        copy.Append();
        for (int i = 0; i < selected->FieldCount() && i < copy.FieldCount(); ++i)
            AssignField(selected->Fields().Fields(i), copy.Fields().Fields(i));
        copy.Post();
    }

    TZORCursor* cursor = Target->Handle();
    const bool inTransaction = ZORSQLInTransaction(cursor);
    // Locks and batch start only after the copying, so the SELECT runs outside both. Take gets
    // false because no table-data lock is held here.
    TZORSQLTableLocks locks;
    if (!inTransaction) {
        if (!locks.Take(cursor, ZORSQLWaitsOf(Query), false))
            throw EZORException(20224, QStringLiteral("Table is locked"));
        cursor->BeginBatchUpdate();
    }
    {
        const auto cleanUp = ZOROnThrow([&] {
            if (!inTransaction) {
                try {
                    cursor->CancelBatchUpdate();
                } catch (const std::exception&) {
                    // Clean-up only: it must not hide the outcome already on its way to the caller.
                }
            }
        });
        // Here the presence of a column list decides, and no counts are compared.
        const bool byName = !FieldNames.isEmpty();
        for (copy.First(); !copy.Eof(); copy.Next()) {
            Target->Append();
            {
                // Nested inside the batch guard, so on a failure the pending row is cancelled
                // first, then the batch; after that the locks go and the copy is dropped.
                const auto cleanUp = ZOROnThrow([&] { Quietly(Target); });
                for (int i = 0; i < copy.FieldCount(); ++i) {
                    // The shorter side ends the row, which also keeps the indexes in range: three
                    // selected columns with the names (a, b) fill a and b only.
                    if (byName && i >= FieldNames.size()) break;
                    if (!byName && i >= Target->FieldCount()) break;
                    TField* dest = byName ? NamedField(Target, FieldNames[i]) : Target->Fields().Fields(i);
                    AssignField(copy.Fields().Fields(i), dest);
                }
                Target->Post();
            }
            ++FRowsAffected;
        }
        if (!inTransaction) cursor->EndBatchUpdate();
    }
}
