#pragma once

// START TRANSACTION, COMMIT [FLUSH] and ROLLBACK: the transaction of the query's database, so that
// a script of data-changing statements between them runs as one.

#include "dbengine/sql/ZORSQLProcessor.h"

class TZORSQLStartTransaction : public TZORSQLCommand {
public:
    using TZORSQLCommand::TZORSQLCommand;
    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) override;
};

class TZORSQLCommit : public TZORSQLCommand {
public:
    using TZORSQLCommand::TZORSQLCommand;
    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) override;
    // The committed changes are also written through to the database file.
    bool FFlush = false;
};

class TZORSQLRollback : public TZORSQLCommand {
public:
    using TZORSQLCommand::TZORSQLCommand;
    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) override;
};
