#pragma once

// UPDATE table SET column = value {, column = value} [WHERE condition] and
// UPDATE table SET (columns) = (row subquery) [WHERE condition]. The rows are found by a live
// SELECT * over the same table clause and WHERE; each found row is changed once, through a second
// component over the same table, under the table's locks and in one batch of that component's
// cursor. A row loop that fails is undone and tried again a number of times.

#include "dbengine/sql/ZORSQLProcessor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TField;
class TZORExpression;
class TZORSQLSelect;
class TZORTable;

class TZORSQLUpdate : public TZORSQLCommand {
public:
    using TZORSQLCommand::TZORSQLCommand;
    ~TZORSQLUpdate() override;

    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO, bool* ReadOnly,
                 bool RequestLive) override;

    QString DatabaseFileName;
    QString FTablePseudonym;
    QStringList FieldNames;
    std::vector<std::unique_ptr<TZORExpression>> FieldValues;
    bool IsFieldValuesSubquery = false;
    std::unique_ptr<TZORExpression> FieldValuesSubqueryExpr;
    std::unique_ptr<TZORLexer> FSelectLexer;
    std::unique_ptr<TZORSQLSelect> InternalSelecter;

private:
    QString TableName;
    QString Password;
    QString ParseColumnName();
    void ParseAssignments();
    void ParseRowAssignment();
    void BuildInternalSelect(const TToken& Head, qint32 WhereTokenNo);
    // Changes every row of Rows through Target; raises on the first failure.
    void UpdateRows(class TZORUpdateTarget& Target, const std::vector<TField*>& Fields,
                    const std::vector<QByteArray>& Rows);
};
