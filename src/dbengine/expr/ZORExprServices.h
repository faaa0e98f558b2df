#pragma once

// What expressions need of the layers above them. Field references read the current record of a
// cursor or the current row of an SQL operator tree, and subqueries are parsed and run by the SQL
// processor; all of those live above this folder, so they are reached through the interfaces
// declared here, which the cursor, the SQL processor and the query data set implement.

#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORVariant;
class TZORLexer;
class TZORExpression;
class TZORExprNode;
enum TZORDataOperator : quint8;

// The record a field reference reads: a table's field definitions, the definitions of the fields
// it shows (each naming its physical field by FFieldNoReference), its current record buffer (null
// flags first, then the fields at their memory offsets) and the large-object values of a record.
class TZORExprCursor {
public:
    virtual ~TZORExprCursor() = default;
    virtual const TZORFieldDefs& ExprFieldDefs() const = 0;
    virtual const TZORFieldDefs& ExprVisibleFieldDefs() const = 0;
    virtual char* ExprCurrentRecordBuffer() const = 0;
    // The whole stored value of a large-object field of the record in RecordBuffer (the bytes of
    // the text for a CLOB, its UTF-16 bytes for a wide CLOB). Any cache the read fills for that
    // record is dropped again before returning, also when reading fails.
    virtual QByteArray ReadWholeBlob(qint32 FieldNo, char* RecordBuffer) = 0;
};

// A relational operator of an SQL query, as far as the expression layer uses it. Implemented by
// the SQL processor's operator trees.
class TZORAO {
public:
    virtual ~TZORAO() = default;
    // How many result columns match the field (and, when given, the table's name or alias);
    // their column numbers are appended to ColumnNumbers when it is given.
    virtual qint32 FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                               std::vector<qint32>* ColumnNumbers, bool Flag1, bool Flag2) = 0;
    virtual QString GetFieldNameByColumnNo(qint32 ColumnNo) = 0;
    virtual qint32 GetFieldNoByVisibleNumber(qint32 VisibleNo) = 0;
    // Sets Value null, then reads the column of the current row into it.
    virtual void GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool Flag1, bool Flag2) = 0;
    virtual TZORAdvancedFieldType GetFieldType(qint32 ColumnNo) = 0;
    virtual qint32 GetFieldSize(qint32 ColumnNo) = 0;
    virtual qint32 GetFieldPrecision(qint32 ColumnNo) = 0;
    // Takes ownership of Filter; ANDs it into a filter the operator already has.
    virtual void SetFilter(std::unique_ptr<TZORExpression> Filter) = 0;
};

// The rows a subquery produced, as its node reads them: positioned by First and Next, read one
// field of the current row at a time, and searched on the first field.
class TZORSubqueryResult {
public:
    virtual ~TZORSubqueryResult() = default;
    virtual qint32 FieldCount() = 0;
    // Moves to the first row; false when there is none.
    virtual bool First() = 0;
    // Moves to the following row; false past the last.
    virtual bool Next() = 0;
    // Sets Value to the field of the current row (null for a null field).
    virtual void GetFieldValue(qint32 FieldNo, TZORVariant* Value) = 0;
    // Whether some row's first field equals Value (a search without options).
    virtual bool Locate(const TZORVariant* Value) = 0;
    // Whether some row satisfies <first field> Operator <Value>, without three-valued logic.
    virtual bool IsAnyRecordMatchCondition(TZORDataOperator Operator, const TZORVariant* Value) = 0;
};

// One SELECT written inside an expression, parsed by the SQL processor, which remembers where it
// starts in the statement's lexer and runs it on demand.
class TZORSubqueryStatement {
public:
    virtual ~TZORSubqueryStatement() = default;
    // Whether it refers to the outer query's row, so that it must run again for every row.
    virtual bool IsCorrelated() = 0;
    // Runs the statement against the outer query's operator tree and cursor, reading the outer
    // row from OuterRecordBuffer while it runs (the cursor's own buffer is restored afterwards,
    // also on failure). The result stays valid until the next Execute or Release.
    virtual TZORSubqueryResult* Execute(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor,
                                        char* OuterRecordBuffer) = 0;
    // Frees what the last run compiled and produced; never raises.
    virtual void Release() = 0;
    // The advanced type and the size of the first visible result column.
    virtual TZORAdvancedFieldType FirstColumnType() = 0;
    virtual qint32 FirstColumnSize() = 0;
};

// One item of an SQL select list, as far as expressions read it: a field (or an expression) and
// the alias it is shown under. The SQL processor owns the lists.
struct TZORSelectListItem {
    QString TableName;
    QString FieldName;
    bool IsExpression = false;
    QString Pseudonym;
};

// The data set a statement runs for: what its expressions take from it (database and session
// names) and the SQL processor behind it, which parses and runs subqueries. Filters and Locate
// have no data set, so a subquery there is refused.
class TZORExprDataset {
public:
    virtual ~TZORExprDataset() = default;
    virtual QString ExprDatabaseName() const = 0;
    virtual QString ExprSessionName() const = 0;
    // The SELECT at the lexer's current token, leaving the lexer on the token after the
    // statement; nil when this data set cannot run SQL.
    virtual std::unique_ptr<TZORSubqueryStatement> ParseSubquery(TZORLexer* Lexer) = 0;
};

// A table that LASTAUTOINC reads, opened read-only for as long as its node lives.
class TZORExprAutoIncTable {
public:
    virtual ~TZORExprAutoIncTable() = default;
    // The declared type of the column (name compared ignoring case); aftUnknown when the table
    // has no such field.
    virtual TZORAdvancedFieldType ColumnType(const QString& ColumnName) = 0;
    // The table's last auto-increment value of the column.
    virtual qint64 LastAutoIncValue(const QString& ColumnName) = 0;
};

// Opens tables for expressions; the table component implements it and the expression's owner
// installs it (TZORExpression::LTableOpener).
class TZORExprTableOpener {
public:
    virtual ~TZORExprTableOpener() = default;
    // Raises the engine's error when the table cannot be opened.
    virtual std::unique_ptr<TZORExprAutoIncTable> OpenAutoIncTable(const QString& DatabaseName,
                                                                   const QString& SessionName,
                                                                   const QString& TableName, bool InMemory) = 0;
};
