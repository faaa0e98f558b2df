#pragma once

// INSERT INTO table [(columns)] VALUES (row) {, (row)} and INSERT INTO table [(columns)] SELECT ...
// Rows of VALUES are appended one by one; the rows of a SELECT are first copied aside, so that a
// table that inserts into itself reads only the rows it had before.

#include "dbengine/sql/ZORSQLProcessor.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TZORExpression;
class TZORSQLSelect;
class TZORTable;

class TZORSQLInsert : public TZORSQLCommand {
public:
    using TZORSQLCommand::TZORSQLCommand;
    ~TZORSQLInsert() override;

    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO, bool* ReadOnly,
                 bool RequestLive) override;

    QString DatabaseFileName;
    QStringList FieldNames;
    std::vector<std::vector<std::unique_ptr<TZORExpression>>> FieldValues;
    std::unique_ptr<TZORSQLSelect> InternalSelecter;

private:
    QString TableName;
    QString Password;
    void ParseTable();
    void ParseColumns();
    void ParseValues();
    void ParseSelect(bool Parenthesised);
    void InsertValues(TZORTable* Target);
    void InsertSelected(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO,
                        TZORTable* Target);
};
