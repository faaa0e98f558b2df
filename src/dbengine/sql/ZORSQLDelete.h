#pragma once

// DELETE FROM table [WHERE condition]: the rows a live SELECT * over the same clause finds are
// deleted, under the table's locks and in one batch. When the result holds the set of rows the
// condition found, they are deleted through the result itself; otherwise through a second
// component over the same table, which visits each row the result listed once.

#include "dbengine/sql/ZORSQLProcessor.h"

#include <memory>

class TZORSQLSelect;

class TZORSQLDelete : public TZORSQLCommand {
public:
    using TZORSQLCommand::TZORSQLCommand;
    ~TZORSQLDelete() override;

    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO, bool* ReadOnly,
                 bool RequestLive) override;

    bool FullDelete = false;

private:
    QString TableName;
    std::unique_ptr<TZORSQLSelect> FSelecter;
};
