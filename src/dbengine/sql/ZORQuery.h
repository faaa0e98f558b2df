#pragma once

// The data set through which SQL reaches the engine: the SQL text with its ":name" and "?"
// parameters, the statement handle that runs it (prepared on demand), the result of a SELECT read
// as an ordinary engine data set, statements without a result run by ExecSQL, and the number of
// rows the last run affected. A master data source supplies values for parameters the caller left
// unbound, so a query can be the detail of a master-detail pair.

#include "dbengine/components/ZORDataSet.h"
#include "dbengine/engine/ZOREnvironment.h"
#include "dbengine/expr/ZORExprServices.h"
#include "dbengine/sql/ZORSQLModify.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Params.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORCursor;
class TZORLexer;
class TZORLocalSQLProcessor;
class TZORQuery;

// The link to the master data source: a change of the master's record re-opens the query.
class TZORQueryDataLink : public TDataLink {
public:
    explicit TZORQueryDataLink(TZORQuery* Query) : FQuery(Query) {}
    TDataSet* GetDetailDataSet() const;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void RecordChanged(TField* Field) override;

private:
    TZORQuery* FQuery;
};

// The engine's environment with what only the SQL layer can give: the runner through which data
// sets run their provider's statements, each in a query of its own. The program starts the
// engine with it; tests that hand statements to data sets give it to their session.
TZOREnvironment ZORStandardEnvironment();

class TZORQuery : public TZORDataSet, public TZORExprDataset {
public:
    TZORQuery();
    ~TZORQuery() override;

    // ---- the SQL text ----
    // The text as lines; changing it closes and unprepares the query and, with ParamCheck on,
    // derives the parameters anew (values of parameters whose names stay are kept).
    QStringList SQL() const { return FSQL; }
    void SetSQL(const QStringList& Lines);
    void SetSQL(const QString& Text);
    // The lines joined by line breaks.
    QString SQLText() const;
    // The text as parsed for parameters.
    QString Text() const { return FText; }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool Value) { FParamCheck = Value; }

    // ---- parameters ----
    TParams& Params() { return FParams; }
    const TParams& Params() const { return FParams; }
    qint32 ParamCount() const { return FParams.Count(); }
    // Raises the data-set error "Parameter '%s' not found" for an unknown name.
    TParam* ParamByName(const QString& Name) const { return FParams.ParamByName(Name); }
    // Copies the values of the parameters of the same name.
    void SetParamsList(const TParams& Value) { FParams.AssignValues(Value); }

    // ---- preparing and running ----
    void Prepare() { SetPrepare(true); }
    void UnPrepare() { SetPrepare(false); }
    void SetPrepare(bool Value);
    bool Prepared() const { return FPrepared; }
    // Runs every statement of the text without opening a result; the query must be closed.
    void ExecSQL();
    // The rows the last run affected (its statements' sum); -1 before any run.
    qint32 RowsAffected() const;
    qint32 GetRowsAffected() const { return RowsAffected(); }
    bool RequestLive() const { return FRequestLive; }
    void SetRequestLive(bool Value);
    TZORLocalSQLProcessor* StmtHandle() const { return FStmtHandle.get(); }
    // How long the query's statements wait for tables other users hold.
    const TZORSQLWaits& SQLWaits() const { return FSQLWaits; }
    void SetSQLWaits(const TZORSQLWaits& Value) { FSQLWaits = Value; }

    // ---- master-detail ----
    TDataSource* DataSource() const { return FDataLink->DataSource(); }
    // Raises "Circular datalinks are not allowed" for a source linked back to this query.
    void SetDataSource(TDataSource* Value);
    // The master fields named by parameters, and the query's fields of the same names.
    void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);

    // ---- what expressions and the statements take from the query ----
    QString ExprDatabaseName() const override { return DatabaseName(); }
    QString ExprSessionName() const override { return SessionName(); }
    std::unique_ptr<TZORSubqueryStatement> ParseSubquery(TZORLexer* Lexer) override;

    // ---- provider interface ----
    QString PSGetTableName() override;
    void PSSetCommandText(const QString& CommandText) override;
    void PSSetParams(TParams& AParams) override;
    void PSExecute() { ExecSQL(); }
    TParams* PSGetParams() { return &FParams; }

    void Disconnect() override;

protected:
    TZORCursor* CreateHandle() override;
    void DestroyHandle() override;
    void OpenCursor(bool InfoQuery) override;
    void InternalRefresh() override;
    TDataSource* GetDataSource() override { return DataSource(); }

private:
    TZORSQLWaits FSQLWaits;
    friend class TZORQueryDataLink;

    void SetPrepared(bool Value);
    TZORCursor* CreateCursor(bool GenHandle);
    TZORCursor* GetQueryCursor(bool GenHandle);
    void SetParamsFromCursor();
    void RefreshParams();
    void QueryChanged();

    QStringList FSQL;
    QString FText;
    TParams FParams;
    std::unique_ptr<TZORLocalSQLProcessor> FStmtHandle;
    std::unique_ptr<TZORQueryDataLink> FDataLink;
    bool FPrepared = false;
    bool FRequestLive = false;
    bool FParamCheck = true;
    qint32 FRowsAffected = -1;
    bool FCheckRowsAffected = false;
    bool FExecSQL = false;
    TZORCursor* FProjectedCursor = nullptr;  // the result's cursor while the query opens over it
};
