/*
 * Holds what the SQL commands share: a token cursor over the lexer, the parsing of names, lists
 * and table references, and the opening of the table a statement names. The cursor keeps a copy of
 * the token last read and the place where it ended, so an error at the end of the text can still
 * point somewhere. The list and name parsers start on the token already current and leave the
 * cursor on the first token they did not take. At execution TZORStatementTable turns a parsed
 * reference into a table component, with a database component of its own when the statement named
 * a database file.
 */
#include "dbengine/core/ZORStreams.h"
#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORSQLProcessor.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

const QString UnexpectedEnd = QStringLiteral("Unexpected end of SQL command found at line %d, column %d");

bool IsOneOf(TTokenType Type, std::initializer_list<TTokenType> Types) {
    return std::find(Types.begin(), Types.end(), Type) != Types.end();
}

// The text a name token stands for: a parameter's value, or the token's own text.
QString NameOf(const TToken& Token) {
    // A parameter that is null gives an empty name; one with no value attached falls through to
    // the token's own text.
    if (Token.TokenType == tktParameter && Token.ParamValue)
        return Token.ParamValue->GetIsNull() ? QString() : Token.ParamValue->GetDataAsWideString();
    return Token.Text;
}

}  // namespace

// ---- the command ------------------------------------------------------------------------------------

TZORSQLCommand::TZORSQLCommand(TZORLexer* Lex, TZORQuery* Query) : LLex(Lex), LQuery(Query) {}

TZORSQLCommand::~TZORSQLCommand() = default;

bool TZORSQLCommand::GetCurrentToken() {
    // Reads without moving the lexer. At the end of the text Token keeps its former value, so a
    // caller has to look at the result or at AtEnd before it trusts Token.
    const TToken* t = LLex->CurrentToken();
    if (!t) return false;
    Took(*t);
    return true;
}

bool TZORSQLCommand::GetNextToken() {
    const TToken* t = LLex->StepToNextToken();
    if (!t) return false;
    Took(*t);
    return true;
}

void TZORSQLCommand::Took(const TToken& Read) {
    FLastLine = Read.LineNum;
    // The column just behind the token: a word of 4 characters at column 14 gives 18. RaiseAtEnd
    // reports this place.
    FLastEndColumn = Read.ColumnNum + qint32(Read.Text.size());
    Token = Read;
}

bool TZORSQLCommand::GetNextToken(std::initializer_list<TTokenType> Allowed, int ErrorCode, const QString& Message) {
    if (!GetNextToken()) {
        // An ErrorCode of -1 makes the end of the text a plain false; with another code the end is
        // raised as 30161, and ErrorCode itself is kept for a token of the wrong type. An empty
        // Allowed accepts every type.
        if (ErrorCode == -1) return false;
        RaiseAtEnd(30161, UnexpectedEnd);
    }
    if (Allowed.size() > 0 && !IsOneOf(Token.TokenType, Allowed)) RaiseAtToken(ErrorCode, Message);
    return true;
}

void TZORSQLCommand::RaiseAtToken(int Code, const QString& Message) const {
    // The message must take the text, the line and the column in that order; RaiseAtEnd fills in
    // only a line and a column.
    throw EZORException(Code, Message, {Token.Text, Token.LineNum, Token.ColumnNum});
}

void TZORSQLCommand::RaiseAtEnd(int Code, const QString& Message) const {
    throw EZORException(Code, Message, {FLastLine, FLastEndColumn});
}

bool TZORSQLCommand::AtEnd() const { return !LLex->CurrentToken(); }

void TZORSQLCommand::ParseColumnList(QStringList& List) {
    const QString fieldExpected =
        QStringLiteral("Field name expected, but expression '%s...' found at line %d, column %d");
    if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
    GetCurrentToken();
    if (!IsOneOf(Token.TokenType, {tktString, tktQuotedString, tktBracketedString}))
        RaiseAtToken(10408, fieldExpected);
    for (;;) {
        // Names are appended to what List holds already. The loop ends at the first token that is
        // no comma, and a comma must be followed by another name.
        List << Token.Text;
        if (!GetNextToken() || Token.TokenType != tktComma) return;
        if (!GetNextToken()) RaiseAtEnd(10407, UnexpectedEnd);
        if (!IsOneOf(Token.TokenType, {tktString, tktQuotedString, tktBracketedString}))
            RaiseAtToken(10406, QStringLiteral("Unexpected token '%s' found at line %d, column %d"));
    }
}

void TZORSQLCommand::ParseFieldList(TZORFields& Fields) {
    for (;;) {
        GetCurrentToken();
        TZORExpression e;
        // The expression parser reads the field, so a name qualified by its table is accepted too;
        // anything that turns out to be more than a field is refused below.
        e.ParseForValueExpression(nullptr, LLex);
        if (!e.IsField())
            RaiseAtToken(10409, QStringLiteral("Field name expected, but expression '%s...' found at line %d, column %d"));
        QString table, field;
        e.GetFieldInfo(table, field);
        Fields.Append(table, field);
        // The expression parser moved the lexer but not Token, so Token is read again before it is
        // tested for a comma.
        if (!GetCurrentToken() || Token.TokenType != tktComma) return;
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 10410,
                     QStringLiteral("Unexpected token '%s' found at line %d, column %d"));
    }
}

bool TZORSQLCommand::CheckPseudonym(QString& Pseudonym) {
    if (AtEnd()) return false;
    if (IsReservedWord(Token, rwAS)) {
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktParameter}, 30177,
                     QStringLiteral("Field pseudonym expected, but '%s' found at line %d, column %d"));
        Pseudonym = NameOf(Token);
        GetNextToken();
        return true;
    }
    // Without AS, a quoted string or a reserved word is not taken as a pseudonym. That leaves a
    // following PASSWORD clause to ParseTableNameToken.
    if (IsOneOf(Token.TokenType, {tktString, tktBracketedString, tktParameter})) {
        Pseudonym = NameOf(Token);
        GetNextToken();
        return true;
    }
    return false;
}

void TZORSQLCommand::ParseTableNameToken(QString& DatabaseFileName, QString& TableName, bool& InMemory,
                                         QString& Password, QString& Alias) {
    const QString tableExpected = QStringLiteral("Table name expected, but '%s' found at line %d, column %d");
    const std::initializer_list<TTokenType> names = {tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                                     tktParameter};
    // Reads [MEMORY] [file.]table [[AS] alias] [PASSWORD "text"] from the current token on. MEMORY
    // Orders o gives InMemory, the table Orders and the alias o. All five results are cleared
    // first, so nothing of an earlier reference stays.
    if (!IsOneOf(Token.TokenType, names)) RaiseAtToken(30230, tableExpected);
    DatabaseFileName.clear();
    TableName.clear();
    InMemory = false;
    Password.clear();
    Alias.clear();
    if (IsReservedWord(Token, rwMEMORY)) {
        InMemory = true;
        GetNextToken(names, 30231, tableExpected);
    }
    TableName = NameOf(Token);
    if (GetNextToken() && Token.TokenType == tktDot) {
        GetNextToken(names, 30231, tableExpected);
        // Only the dot shows that the first name was the database file; until then it was held as
        // the table name.
        DatabaseFileName = TableName;
        TableName = NameOf(Token);
        GetNextToken();
    }
    if (AtEnd()) return;
    CheckPseudonym(Alias);
    // Token still holds the last token read when the text has ended, hence the AtEnd test before
    // it.
    if (!AtEnd() && IsReservedWord(Token, rwPASSWORD)) {
        GetNextToken({tktQuotedString, tktParameter}, 30238,
                     QStringLiteral("Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line "
                                    "%d, column %d"));
        Password = NameOf(Token);
        GetNextToken();
    }
}

// ---- tables of other database files -------------------------------------------------------------------

QString ZORCheckStatementDatabaseFile(TZORQuery* Query, const QString& DatabaseFileName) {
    // Turns the file name into a full path and accepts it only when the file lies directly in the
    // current database's folder or in the temporary folder. With /data as the current folder,
    // sub/../b resolves to /data/b and passes, while sub/b lies in /data/sub and does not.
    QString current;
    if (TZORSession* session = Sessions().FindSession(Query->SessionName()))
        if (auto* db = dynamic_cast<TZORDatabase*>(session->FindDatabase(Query->DatabaseName())))
            current = db->DatabaseFileName();
    const QString currentFolder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    QFileInfo file(DatabaseFileName);
    // A relative name counts from the current database's folder; the process's working directory
    // serves only when no such folder is known.
    if (file.isRelative() && !currentFolder.isEmpty()) file = QFileInfo(QDir(currentFolder), DatabaseFileName);
    const QString path = QDir::cleanPath(file.absoluteFilePath());
    const QString folder = QFileInfo(path).absolutePath();
    const auto sameFolder = [&](const QString& Allowed) {
        if (Allowed.isEmpty()) return false;
        const QString a = QDir::cleanPath(QFileInfo(Allowed).absoluteFilePath());
        // Canonical paths let a folder reached through a link count as the same one. They are
        // empty for a folder that does not exist, and without the isEmpty test two missing folders
        // would compare equal.
        const QString ca = QFileInfo(a).canonicalFilePath();
        const QString cf = QFileInfo(folder).canonicalFilePath();
        return folder == a || (!ca.isEmpty() && ca == cf);
    };
    if (!sameFolder(currentFolder) && !sameFolder(ZORTempFolder()))
        throw EZORException(ZORForeignDatabaseFileCode,
                            QStringLiteral("Database file '%s' is not in the folder of the current database or in the "
                                           "temporary folder"),
                            {DatabaseFileName});
    return path;
}

TZORStatementTable::TZORStatementTable(TZORQuery* Query, const QString& DatabaseFileName, bool InMemory,
                                       const QString& Password, const QString& TableName) {
    if (!DatabaseFileName.isEmpty()) {
        const QString path = ZORCheckStatementDatabaseFile(Query, DatabaseFileName);
        FDatabase = std::make_unique<TZORDatabase>(Sessions().GetSessionByName(Query->SessionName()));
        if (TZORSession* session = Sessions().FindSession(Query->SessionName()))
            if (auto* own = dynamic_cast<TZORDatabase*>(session->FindDatabase(Query->DatabaseName()))) {
                // The extra database works under the same sharing and temporary file settings as
                // the query's own.
                FDatabase->SetMultiUser(own->MultiUser());
                FDatabase->SetDisableTempFiles(own->DisableTempFiles());
            }
        FDatabase->SetDatabaseFileName(path);
        for (;;) {
            try {
                FDatabase->SetDatabaseName(GetTemporaryName(QStringLiteral("TEMP_DB")));
                break;
            } catch (const std::exception&) {
                // Another component took the name: try a new one.
            }
        }
        if (!Password.isEmpty()) FDatabase->SetPassword(Password);
        FDatabase->SetSilentMode(true);
    }
    FTable = std::make_unique<TZORTable>();
    FTable->SetSessionName(Query->SessionName());
    // A query that is itself in memory still reaches a database file when the statement names one.
    if (InMemory || (Query->InMemory() && !FDatabase))
        FTable->SetInMemory(true);
    else
        FTable->SetDatabaseName(FDatabase ? FDatabase->GetDatabaseName() : Query->DatabaseName());
    FTable->SetTableName(TableName);
}

TZORStatementTable::~TZORStatementTable() {
    // The table works through the database, so it goes first.
    FTable.reset();
    FDatabase.reset();
}

// Ownership passes to the caller. A table from a named file still depends on the database held
// here, so its taker needs TakeDatabase as well and must keep that database for as long as the
// table.
std::unique_ptr<TZORTable> TZORStatementTable::TakeTable() { return std::move(FTable); }

std::unique_ptr<TZORDatabase> TZORStatementTable::TakeDatabase() { return std::move(FDatabase); }
