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

// The data set a statement runs for: what its expressions take from it (database and session
// names) and the SQL processor behind it, which parses and runs subqueries. Filters and Locate
// have no data set, so a subquery there is refused.
class TZORExprDataset {
public:
    virtual ~TZORExprDataset() = default;
    virtual QString ExprDatabaseName() const = 0;
    virtual QString ExprSessionName() const = 0;
    // A subquery node parsed from the SELECT at the lexer's current token, leaving the lexer on
    // the token after the statement; nil when this data set cannot run SQL.
    virtual std::unique_ptr<TZORExprNode> ParseSubquery(TZORLexer* Lexer, bool RowSubquery) = 0;
};
