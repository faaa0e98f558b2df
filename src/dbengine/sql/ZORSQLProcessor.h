#pragma once

// The SQL processor: splits a query's text into commands, creates for each the statement object
// its first word selects (which parses the rest of the command when it is made), runs it at once
// and adds up the rows the commands affected; the result cursor of the last command becomes the
// query's record set. Commands already run keep their effects when a later one fails: a script is
// not a transaction.
//
// TZORSQLCommand is the base of every statement with the parsing services they share.

#include "dbengine/core/ZORBaseTypes.h"
#include "dbengine/expr/ZORLexer.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>
#include <memory>

class TZORAO;
class TZORCursor;
class TZORDatabase;
class TZORExprCursor;
class TZORFields;
class TZORQuery;
class TZORTable;

// The error the statements of the language that this engine does not run yet raise.
constexpr int ZORStatementNotSupportedCode = 30155;
// The error a statement naming a database file outside the allowed folders raises.
constexpr int ZORForeignDatabaseFileCode = 30239;

class TZORSQLCommand {
public:
    // Stores the lexer and the query; the statement is parsed by Create, not here.
    TZORSQLCommand(TZORLexer* Lex, TZORQuery* Query);
    virtual ~TZORSQLCommand();
    TZORSQLCommand(const TZORSQLCommand&) = delete;
    TZORSQLCommand& operator=(const TZORSQLCommand&) = delete;

    // Makes a statement of kind T and parses it; a parse failure frees it and propagates.
    template <class T, class... A>
    static std::unique_ptr<T> Create(TZORLexer* Lex, TZORQuery* Query, A&&... Args) {
        auto command = std::make_unique<T>(Lex, Query, std::forward<A>(Args)...);
        command->Parse();
        return command;
    }

    virtual void Parse() = 0;
    // Runs the statement. ReadOnly receives whether its result can be edited.
    virtual void ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO,
                         bool* ReadOnly, bool RequestLive) = 0;
    virtual TZORCursor* GetResultCursor() { return nullptr; }
    virtual TZORTable* GetResultDataset() { return nullptr; }

    bool IntoMemory = false;
    qint64 RowsAffected() const { return FRowsAffected; }

    // ---- parsing services ----
    // Copies the lexer's current token; false past the end of the command.
    bool GetCurrentToken();
    // Advances and copies; false past the end.
    bool GetNextToken();
    // Advances; past the end raises 30161 (unless ErrorCode is -1, then false); a token whose type
    // is not in Allowed (when Allowed is not empty) raises ErrorCode with Message formatted with
    // the token's text, line and column.
    bool GetNextToken(std::initializer_list<TTokenType> Allowed, int ErrorCode, const QString& Message);
    // Whether the lexer is past the last token of the command.
    bool AtEnd() const;
    // Raises Code with Message formatted with the current token's text, line and column.
    [[noreturn]] void RaiseAtToken(int Code, const QString& Message) const;
    // Raises Code with Message formatted with the line and column after the last token.
    [[noreturn]] void RaiseAtEnd(int Code, const QString& Message) const;
    void ParseColumnList(QStringList& List);
    void ParseFieldList(TZORFields& Fields);
    // [AS] alias; false (nothing read) when there is none.
    bool CheckPseudonym(QString& Pseudonym);
    void ParseTableNameToken(QString& DatabaseFileName, QString& TableName, bool& InMemory, QString& Password,
                             QString& Alias);

    TZORLexer* LLex;
    TZORQuery* LQuery;
    TToken Token;

protected:
    qint64 FRowsAffected = 0;
    // Where the last token read ends, for the position of an unexpected end.
    qint32 FLastLine = 0;
    qint32 FLastEndColumn = 0;

private:
    // Copies the token read into Token and notes where it ends.
    void Took(const TToken& Read);
};

// Opens a table a statement names, possibly in another database file, for as long as the
// statement runs. A file is accepted only in the folder of the query's database or in the
// engine's temporary folder.
class TZORStatementTable {
public:
    TZORStatementTable(TZORQuery* Query, const QString& DatabaseFileName, bool InMemory, const QString& Password,
                       const QString& TableName);
    ~TZORStatementTable();
    TZORStatementTable(const TZORStatementTable&) = delete;
    TZORStatementTable& operator=(const TZORStatementTable&) = delete;

    TZORTable* Table() const { return FTable.get(); }
    TZORDatabase* Database() const { return FDatabase.get(); }
    std::unique_ptr<TZORTable> TakeTable();
    std::unique_ptr<TZORDatabase> TakeDatabase();

private:
    std::unique_ptr<TZORDatabase> FDatabase;
    std::unique_ptr<TZORTable> FTable;
};

// Raises 30239 unless DatabaseFileName lies in the folder of the query's database or in the
// engine's temporary folder; returns the absolute path.
QString ZORCheckStatementDatabaseFile(TZORQuery* Query, const QString& DatabaseFileName);

class TZORSQLProcessor {
public:
    explicit TZORSQLProcessor(TZORQuery* Query);
    virtual ~TZORSQLProcessor();
    TZORSQLProcessor(const TZORSQLProcessor&) = delete;
    TZORSQLProcessor& operator=(const TZORSQLProcessor&) = delete;

    // Stores the text; nothing is parsed until a run.
    void PrepareStatement(const QString& SQL);
    QString SqlText() const { return FSqlText; }
    // Runs every command; the last one's result cursor on its first record, or nil.
    TZORCursor* OpenQuery();
    // The same run without a result.
    void ExecuteQuery();
    bool ParseNextCommand(TZORLexer* Lex);
    void ClearQueries();

    // The parameter values the query copies in before each run.
    TZORSQLParams& SQLParams() { return FSQLParams; }
    TZORQuery* ZORQuery() const { return FQuery; }
    TZORSQLCommand* CurrentCommand() const { return FCommand.get(); }
    qint64 RowsAffected() const { return FRowsAffected; }
    bool ReadOnly() const { return FReadOnly; }
    void SetRequestLive(bool Value) { FRequestLive = Value; }
    void SetInMemory(bool Value) { FInMemory = Value; }

protected:
    bool FRequestLive = false;
    bool FInMemory = false;

    void AddSelectQuery();
    void AddInsertQuery();
    void AddUpdateQuery();
    void AddDeleteQuery();
    void AddTruncateTableQuery();
    void AddCreateTableQuery();
    void AddDropTableQuery();
    void AddAlterTableQuery();
    void AddRenameTableQuery();
    void AddCreateIndex();
    void AddDropIndexQuery();
    void AddStartTransaction();
    void AddCommit();
    void AddRollback();

private:
    TZORCursor* Run();
    [[noreturn]] void NotSupported(const TToken& Token, const QString& Statement);

    TZORQuery* FQuery;
    bool FReadOnly = false;
    qint64 FRowsAffected = 0;
    std::unique_ptr<TZORLexer> FLex;
    QString FSqlText;
    TZORSQLParams FSQLParams;
    std::unique_ptr<TZORSQLCommand> FCommand;  // only the current command is kept
};

class TZORLocalSQLProcessor : public TZORSQLProcessor {
public:
    using TZORSQLProcessor::TZORSQLProcessor;
};
