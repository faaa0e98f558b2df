#pragma once

// DELETE FROM table [WHERE condition]: the rows a live SELECT * over the same clause finds are
// deleted through that result, in one batch of the table's cursor.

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

private:
    std::unique_ptr<TZORSQLSelect> FSelecter;
};
