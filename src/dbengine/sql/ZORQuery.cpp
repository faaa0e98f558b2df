/*
 * Runs one SQL text through a local SQL processor, either as an open result set or as a statement
 * without rows. Setting the text drops the old statement and derives the parameter list anew; the
 * statement is then built on first need and kept for later runs. ExecSQL and CreateHandle meet in
 * CreateCursor, which prepares, fills unbound parameters from a master data set and lets
 * GetQueryCursor convert the values and run the statement. A data link closes and opens the query
 * again when the master's record changes, so that new master values reach the parameters.
 */
#include "dbengine/sql/ZORQuery.h"

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/sql/ZORSQLProcessor.h"
#include "dbengine/sql/ZORSQLSubquery.h"
#include "platform/dataset/DBTypes.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>

#include <exception>

namespace {

// Puts the database component of the query in silent mode while Work runs.
template <class F>
auto WithSilentDatabase(TZORDatabase* Database, F Work) {
    if (!Database) return Work();
    const bool saved = Database->SilentMode();
    Database->SetSilentMode(true);
    {
        // Covers only a throwing Work; the normal path restores the mode itself below. Work must
        // return a value, because its result is held while the mode is put back.
        const auto cleanUp = ZOROnThrow([&] { Database->SetSilentMode(saved); });
        auto result = Work();
        Database->SetSilentMode(saved);
        return result;
    }
}

// 31 December 0001 is 364 days after the base date and so gives 365.
qint32 EngineDay(const QDate& Date) {
    // Days from 1 January 0001, the first day counting as 1.
    return qint32(Date.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1);
}

// The engine value of one parameter: typed null, then the value in the type the parameter names.
void ParamToEngineValue(const TParam& Param, TZORVariant& Value) {
    const TZORAdvancedFieldType advanced = Param.DataType == ftUnknown ? aftUnknown
                                                                       : FieldTypeToZORAdvFieldType(Param.DataType);
    // The null is set before the value is looked at, so a parameter without a value still reaches
    // the statement with the base type of its declared type.
    Value.SetNull(advanced == aftUnknown ? bftUnknown : AdvancedFieldTypeToBaseFieldType(advanced));
    const QVariant v = Param.Value();
    if (v.isNull() || !v.isValid()) return;
    switch (Param.DataType) {
        case ftTime: {
            // A date-time value is accepted for a time parameter and loses its date. The engine
            // counts milliseconds from midnight: 01:00:00.500 becomes 3600500.
            const QTime t = v.typeId() == QMetaType::QTime ? v.toTime() : v.toDateTime().time();
            Value.SetDataAsZORTime(t.msecsSinceStartOfDay());
            return;
        }
        case ftDate: {
            const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
            Value.SetDataAsZORDate(EngineDay(d));
            return;
        }
        case ftDateTime:
        case ftTimeStamp: {
            const QDateTime dt = v.toDateTime();
            TZORDateTime pair;
            pair.Date = EngineDay(dt.date());
            pair.Time = dt.time().msecsSinceStartOfDay();
            Value.SetDataAsZORDateTime(pair);
            return;
        }
        case ftBlob:
        case ftGraphic: {
            const QByteArray bytes = v.toByteArray();
            Value.SetData(bytes.constData(), qint32(bytes.size()), bftBlob, true);
            return;
        }
        case ftMemo:
        case ftFmtMemo:
            Value.SetDataAsAnsiString(v.toString().toLatin1());
            return;
        case ftWideMemo:
            Value.SetDataAsWideString(v.toString());
            return;
        default:
            // Types without a case above, ftUnknown among them, hand over the variant as it is.
            Value.SetDataAsVariant(v);
    }
}

}  // namespace

// ---- the master link ------------------------------------------------------------------------------

TDataSet* TZORQueryDataLink::GetDetailDataSet() const { return FQuery; }

void TZORQueryDataLink::ActiveChanged() {
    // Also called when the master closes; RefreshParams then does nothing, and the detail keeps
    // the rows it has.
    if (FQuery->Active()) FQuery->RefreshParams();
}

void TZORQueryDataLink::CheckBrowseMode() {
    if (FQuery->Active()) FQuery->CheckBrowseMode();
}

void TZORQueryDataLink::RecordChanged(TField* Field) {
    // A null Field stands for a change of the whole record. A change to a single field does not
    // run the detail again.
    if (!Field && FQuery->Active()) FQuery->RefreshParams();
}

// ---- construction ---------------------------------------------------------------------------------

namespace {

class TQueryStatementRunner : public TZORStatementRunner {
public:
    // Works on a query of its own, so the data set named as Origin keeps its text, parameters and
    // cursor. It lends only its database, session and in-memory setting.
    qint32 ExecuteStatement(const TZORDataSet& Origin, const QString& SQL, const TParams* Params) override {
        TZORQuery query;
        query.SetDatabaseName(Origin.DatabaseName());
        query.SetSessionName(Origin.SessionName());
        query.SetInMemory(Origin.InMemory());
        query.SetSQL(SQL);
        // Assigned after the text, which derives parameters of its own: the caller's stand.
        if (Params) query.Params().Assign(*Params);
        query.ExecSQL();
        // Read while the local query is still prepared, so the count comes straight from its
        // statement.
        return query.RowsAffected();
    }
};

}  // namespace

TZOREnvironment ZORStandardEnvironment() {
    // Holds no state: one runner serves every session.
    static TQueryStatementRunner runner;
    TZOREnvironment environment;
    environment.StatementRunner = &runner;
    return environment;
}

TZORQuery::TZORQuery() : FDataLink(std::make_unique<TZORQueryDataLink>(this)) {}

TZORQuery::~TZORQuery() {
    try {
        // An exception leaving a destructor would end the program, so a failing close is swallowed
        // here.
        Disconnect();
    } catch (...) {
        // The handle and the cursor go with the query either way.
    }
    FDataLink->SetDataSource(nullptr);
}

// ---- the text -------------------------------------------------------------------------------------

QString TZORQuery::SQLText() const {
    // A text of one line is that line, shared rather than joined into a copy.
    if (FSQL.size() == 1) return FSQL.first();
    return FSQL.join(QLatin1Char('\n'));
}

void TZORQuery::SetSQL(const QString& Text) {
    // A text of one line is its own only line: the list shares it instead of a copy cut out.
    if (!Text.contains(QLatin1Char('\n'))) {
        SetSQL(QStringList{Text});
        return;
    }
    SetSQL(Text.split(QLatin1Char('\n')));
}

void TZORQuery::SetSQL(const QStringList& Lines) {
    // The same text again changes nothing: a prepared statement stays usable and an open result
    // stays open.
    if (Lines == FSQL) return;
    // Must come before the new lines are stored, since the cursor and the statement belong to the
    // old text.
    Disconnect();
    FSQL = Lines;
    QueryChanged();
}

void TZORQuery::QueryChanged() {
    // Without parameter checking the list in FParams is left to the caller, whatever the new text
    // contains.
    if (!FParamCheck) {
        FText = SQLText();
        return;
    }
    // A colon inside double quotes is a name's, not a parameter marker.
    TParams parsed;
    FText = SQLText();
    parsed.ParseSQL(FText, true);
    // Parameters used twice appear once.
    TParams unique;
    // For "a = :x or b = :x and c = :y" the parsed list holds x, x, y and the new one x, y. The
    // type stays unknown until a caller or the master's field supplies it.
    for (int i = 0; i < parsed.Count(); ++i)
        if (!unique.FindParam(parsed[i]->Name))
            unique.CreateParam(ftUnknown, parsed[i]->Name, ptInput);
    // Values already given are carried over before FParams is replaced; in the other order they
    // would be lost with the old list.
    unique.AssignValues(FParams);
    FParams.Assign(unique);
}

// ---- preparing --------------------------------------------------------------------------------------

void TZORQuery::SetRequestLive(bool Value) {
    CheckInactive();
    FRequestLive = Value;
}

void TZORQuery::SetPrepare(bool Value) {
    if (Value)
        SetPrepared(true);
    else
        SetPrepared(false);
}

void TZORQuery::SetPrepared(bool Value) {
    if (Handle()) {
        // Tested before the comparison with FPrepared, so asking an open query to prepare fails
        // even if it is prepared already.
        if (Value) throw EZORException(30141, QStringLiteral("Cannot perform this operation on an open dataset"));
        Close();
    }
    // This is what lets CreateCursor ask for preparation on every run: a statement already built
    // is reused.
    if (Value == FPrepared) return;
    if (Value) {
        FRowsAffected = -1;
        FCheckRowsAffected = true;
        // The joined lines, kept since the text was set.
        const QString text = FText;
        if (text.size() < 2) throw EZORException(30142, QStringLiteral("No SQL statement available"));
        // Held locally until PrepareStatement has succeeded. If that throws, FStmtHandle and
        // FPrepared keep their former values and the query counts as unprepared.
        auto handle = std::make_unique<TZORLocalSQLProcessor>(this);
        handle->SetRequestLive(FRequestLive);
        handle->SetInMemory(InMemory());
        handle->PrepareStatement(text);
        FStmtHandle = std::move(handle);
    } else {
        // The count lives in the statement, so it is saved before the statement goes; RowsAffected
        // answers from FRowsAffected afterwards.
        if (FCheckRowsAffected && FStmtHandle) FRowsAffected = qint32(FStmtHandle->RowsAffected());
        FStmtHandle.reset();
    }
    FPrepared = Value;
}

void TZORQuery::Disconnect() {
    Close();
    SetPrepared(false);
}

// ---- running ------------------------------------------------------------------------------------------

qint32 TZORQuery::RowsAffected() const {
    if (FPrepared && FStmtHandle) return qint32(FStmtHandle->RowsAffected());
    return FRowsAffected;
}

void TZORQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(dbfExecSQL, true);
    {
        // The flag is cleared on failure here and on success after the block, so it does not
        // outlast the run either way.
        const auto cleanUp = ZOROnThrow([&] { SetDBFlag(dbfExecSQL, false); });
        WithSilentDatabase(Database(), [&] { return CreateCursor(false); });
    }
    SetDBFlag(dbfExecSQL, false);
}

TZORCursor* TZORQuery::CreateHandle() {
    return WithSilentDatabase(Database(), [&]() -> TZORCursor* {
        if (FExternalHandle) return FExternalHandle;
        return CreateCursor(true);
    });
}

void TZORQuery::DestroyHandle() { TZORDataSet::DestroyHandle(); }

void TZORQuery::OpenCursor(bool InfoQuery) {
    // The result's visible fields are the statement's columns: opening over the cursor keeps
    // them instead of showing every field of the table again.
    struct TProjected {
        TZORQuery& Q;
        // Runs on a normal return and on a throw alike, ending the setting that GetQueryCursor
        // switched on for this opening.
        ~TProjected() {
            if (Q.FProjectedCursor) Q.FProjectedCursor->SetSettingProjection(false);
            Q.FProjectedCursor = nullptr;
        }
    } reset{*this};
    TZORDataSet::OpenCursor(InfoQuery);
}

TZORCursor* TZORQuery::CreateCursor(bool GenHandle) {
    if (FSQL.isEmpty() || (FSQL.size() == 1 && FSQL.first().isEmpty()))
        throw EZORException(20034, QStringLiteral("No SQL statement available"));
    FExecSQL = !GenHandle;
    {
        // FExecSQL is true only while the statement is being prepared for ExecSQL, and is reset
        // even if preparing fails.
        const auto cleanUp = ZORFinally([&] { FExecSQL = false; });
        SetPrepared(true);
    }
    // Has to precede GetQueryCursor, which copies the parameter values into the statement.
    if (DataSource()) SetParamsFromCursor();
    TZORCursor* cursor = GetQueryCursor(GenHandle);
    if (!cursor) FCheckRowsAffected = true;
    return cursor;
}

void TZORQuery::SetParamsFromCursor() {
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return;
    for (int i = 0; i < FParams.Count(); ++i) {
        TParam* p = FParams[i];
        // A bound parameter carries the caller's own value, which the master must not replace.
        if (p->Bound) continue;
        if (TField* field = master->FindField(p->Name)) {
            // A closed or empty master gives null, yet the parameter still takes the field's type.
            const QVariant value = master->Active() && !master->IsEmpty() ? field->Value() : QVariant();
            p->DataType = field->DataType();
            p->SetValue(value);
            // Left unbound so that the next run takes the value from the master's record of that
            // time; a bound parameter would be skipped above.
            p->Bound = false;
        }
        // A parameter that got neither type nor value goes on as an integer null instead of a null
        // of unknown type.
        if (p->IsNull() && p->DataType == ftUnknown) p->DataType = ftInteger;
    }
}

TZORCursor* TZORQuery::GetQueryCursor(bool GenHandle) {
    TZORSQLParams& target = FStmtHandle->SQLParams();
    if (FParams.Count() > 0) {
        // The statement may have run before; without this its parameters from the earlier run
        // would stay beside the new ones.
        target.Clear();
        for (int i = 0; i < FParams.Count(); ++i) {
            TZORSQLParam* p = target.AddCreated();
            p->SetName(FParams[i]->Name);
            ParamToEngineValue(*FParams[i], *p);
        }
    }
    // Passed again although SetPrepared did so, because a reused statement may have been prepared
    // under another setting.
    FStmtHandle->SetRequestLive(FRequestLive);
    FStmtHandle->SetInMemory(InMemory());
    if (!GenHandle) {
        FStmtHandle->ExecuteQuery();
        return nullptr;
    }
    TZORCursor* cursor = FStmtHandle->OpenQuery();
    if (cursor) {
        FExternalHandle = cursor;
        cursor->SetSettingProjection(true);
        FProjectedCursor = cursor;
        // Either side is enough to forbid changes: the statement's result or the database. The
        // data set and its cursor are given the same answer.
        const bool readOnly = FStmtHandle->ReadOnly() || (Database() && Database()->GetReadOnly());
        SetReadOnly(readOnly);
        cursor->SetReadOnly(readOnly);
    }
    return cursor;
}

void TZORQuery::InternalRefresh() {
    // A read-only result is brought up to date by running the statement again; any other is
    // refreshed by the base class.
    if (Active() && ReadOnly()) {
        Close();
        Open();
        return;
    }
    TZORDataSet::InternalRefresh();
}

// ---- master-detail ------------------------------------------------------------------------------------

void TZORQuery::SetDataSource(TDataSource* Value) {
    // A source over this query itself would make every re-open of the detail re-open itself.
    const bool circular = Value && (Value->DataSet() == this || Value->IsLinkedTo(this));
    // Raised before the link is touched, so the former source stays in place.
    if (circular) DatabaseError(QStringLiteral("Circular datalinks are not allowed"), Name());
    FDataLink->SetDataSource(Value);
}

void TZORQuery::RefreshParams() {
    DisableControls();
    {
        const auto cleanUp = ZORFinally([&] { EnableControls(); });
        TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
        // In dsSetKey the master's fields hold search values rather than a record, so the detail
        // is not run for them.
        if (master && master->Active() && master->State() != dsSetKey) {
            Close();
            Open();
        }
    }
}

void TZORQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return;
    for (int i = 0; i < FParams.Count(); ++i) {
        TField* m = master->FindField(FParams[i]->Name);
        // A parameter whose name the master lacks does not link the two sets and adds to neither
        // list.
        if (!m) continue;
        MasterFields.push_back(m);
        if (TField* d = FindField(FParams[i]->Name)) DetailFields.push_back(d);
    }
}

// ---- subqueries -----------------------------------------------------------------------------------------

std::unique_ptr<TZORSubqueryStatement> TZORQuery::ParseSubquery(TZORLexer* Lexer) {
    return ZORParseSubquery(this, Lexer);
}

// ---- provider interface ---------------------------------------------------------------------------------

QString TZORQuery::PSGetTableName() {
    // The first name after FROM.
    const QStringList words = SQLText().simplified().split(QLatin1Char(' '));
    // Stops one word early so that a word always follows. "select * from Orders;" gives "Orders"
    // once the closing semicolon is cut off.
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i].compare(QStringLiteral("FROM"), Qt::CaseInsensitive) == 0) {
            QString name = words[i + 1];
            if (name.endsWith(QLatin1Char(';')) || name.endsWith(QLatin1Char(','))) name.chop(1);
            return name;
        }
    return QString();
}

void TZORQuery::PSSetCommandText(const QString& CommandText) {
    if (!CommandText.isEmpty()) SetSQL(CommandText);
}

void TZORQuery::PSSetParams(TParams& AParams) {
    // An empty list leaves the present parameters alone, but the query is closed in both cases, so
    // the next opening runs with the values then set.
    if (AParams.Count() > 0) FParams.Assign(AParams);
    Close();
}
