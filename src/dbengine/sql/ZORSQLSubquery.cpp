#include "dbengine/sql/ZORSQLSubquery.h"

#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORLexer.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORSQLSelect.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace {

bool Same(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

void ForEachField(TZORExprNode* Node, const std::function<void(TZORExprNodeField*)>& F) {
    if (!Node) return;
    if (auto* f = dynamic_cast<TZORExprNodeField*>(Node)) F(f);
    for (auto& c : Node->Children) ForEachField(c.get(), F);
}

bool Matches(TZORDataOperator Operator, TZORCompareResult Result) {
    switch (Operator) {
        case doEQ: return Result == cmprEqual;
        case doNE: return Result != cmprEqual;
        case doGT: return Result == cmprGreater;
        case doLT: return Result == cmprLower;
        case doGE: return Result == cmprGreater || Result == cmprEqual;
        case doLE: return Result == cmprLower || Result == cmprEqual;
        default: return false;
    }
}

// The rows of a subquery's result table, read through the table component. The result of a
// statement may be a live view of its table whose rows are filtered as they are read (and that
// filter may ask a subquery of its own), so the first column is read once, when it is first
// searched, and searched in memory from then on: a subquery that needs no outer row is read once
// per statement however many outer rows ask it.
class TSubqueryResult final : public TZORSubqueryResult {
public:
    explicit TSubqueryResult(TZORTable* Table) : FTable(Table) {}

    qint32 FieldCount() override { return FTable->FieldCount(); }
    bool First() override {
        FTable->First();
        return !FTable->Eof();
    }
    bool Next() override {
        FTable->Next();
        return !FTable->Eof();
    }
    void GetFieldValue(qint32 FieldNo, TZORVariant* Value) override {
        Value->SetNull();
        if (!FTable->Eof() || !FTable->IsEmpty()) FTable->GetFieldValue(Value, FieldNo, false);
    }
    // A search without options, as a Locate on the rows: two-valued, and a null finds a null.
    bool Locate(const TZORVariant* Value) override {
        if (!Value) return false;
        LoadFirstColumn();
        if (Value->GetIsNull()) return FHasNull;
        for (const auto& row : FValues)
            if (row->Compare(Value, false, false, false) == cmprEqual) return true;
        return false;
    }
    bool IsAnyRecordMatchCondition(TZORDataOperator Operator, const TZORVariant* Value) override {
        if (!Value || Value->GetIsNull()) return false;
        LoadFirstColumn();
        for (const auto& row : FValues)
            if (Matches(Operator, row->Compare(Value, false, false, false))) return true;
        return false;
    }

private:
    void LoadFirstColumn() {
        if (FLoaded) return;
        FValues.clear();
        FHasNull = false;
        TZORVariant row;
        for (FTable->First(); !FTable->Eof(); FTable->Next()) {
            FTable->GetFieldValue(&row, 0, false);
            if (row.GetIsNull()) {
                FHasNull = true;
                continue;
            }
            auto copy = std::make_unique<TZORVariant>();
            copy->Assign(&row, true);
            FValues.push_back(std::move(copy));
        }
        FLoaded = true;
    }

    TZORTable* FTable;
    bool FLoaded = false;
    bool FHasNull = false;
    std::vector<std::unique_ptr<TZORVariant>> FValues;  // the first column's values that are not null
};

class TSubqueryStatement final : public TZORSubqueryStatement {
public:
    TSubqueryStatement(TZORQuery* Query, TZORLexer* Lexer)
        : FQuery(Query), FLex(Lexer), FCommandNo(Lexer->CurrentCommandNo()), FStartTokenNo(Lexer->GetCurrentTokenNo()) {
        FCommand = TZORSQLCommand::Create<TZORSQLUnion>(FLex, FQuery);
        FCorrelated = !FCommand->Select() || RefersOutside(*FCommand->Select());
    }

    bool IsCorrelated() override { return FCorrelated; }

    TZORSubqueryResult* Execute(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor, char* OuterRecordBuffer) override {
        FResult.reset();
        if (!FCommand) Reparse();
        // Building consumes the parsed statement: the next run parses it again.
        TZORCursor* outer = dynamic_cast<TZORCursor*>(ParentCursor);
        char* saved = outer ? outer->FCurrentRecordBuffer : nullptr;
        if (outer && OuterRecordBuffer) outer->FCurrentRecordBuffer = OuterRecordBuffer;
        {
            const auto cleanUp = ZORFinally([&] { if (outer) outer->FCurrentRecordBuffer = saved; });
            FRun = std::move(FCommand);
            FRun->ExecSQL(FQuery, false, ParentCursor, ParentQueryAO, nullptr, true);
        }
        TZORTable* table = FRun->GetResultDataset();
        if (!table) throw EZORException(20246, QStringLiteral("Subquery has no result"));
        FResult = std::make_unique<TSubqueryResult>(table);
        FFirstType = table->FieldCount() > 0 ? FieldTypeOf(table, 0) : aftUnknown;
        FFirstSize = table->FieldCount() > 0 ? table->Fields()[0]->Size() : 0;
        FTyped = true;
        return FResult.get();
    }

    void Release() override {
        FResult.reset();
        try {
            FRun.reset();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }

    TZORAdvancedFieldType FirstColumnType() override {
        LearnType();
        return FFirstType;
    }
    qint32 FirstColumnSize() override {
        LearnType();
        return FFirstSize;
    }

private:
    static TZORAdvancedFieldType FieldTypeOf(TZORTable* Table, qint32 VisibleNo) {
        const TZORFieldDefs& visible = Table->Handle()->VisibleFieldDefs();
        if (VisibleNo < visible.GetCount()) return visible.GetDef(VisibleNo)->AdvancedFieldType();
        return aftUnknown;
    }

    // The type is known once the statement ran; a statement that needs no outer row runs for it.
    // One that needs the outer row cannot run before there is one: its operator tree is built,
    // which fixes the result's columns, and dropped unrun.
    void LearnType() {
        if (FTyped) return;
        if (!FCorrelated) {
            Execute(nullptr, nullptr, nullptr);
            return;
        }
        if (!FCommand) Reparse();
        std::unique_ptr<TZORSQLUnion> probe = std::move(FCommand);
        std::unique_ptr<TZORAOBase> root;
        try {
            root = probe->BuildAOTree(FQuery, true, true, nullptr, nullptr);
        } catch (const EZORException&) {
            // A select list that reads the outer row gives no type without it.
            FTyped = true;
            return;
        }
        qint32 first = -1;
        if (!root->ResultColumns().empty()) {
            first = root->ResultColumns().front();
        } else {
            for (qint32 i = 0; i < root->FieldCount() && first < 0; ++i)
                if (!root->Link(i).IsHidden) first = i;
        }
        if (first >= 0) {
            const TZORAdvancedFieldType type = root->Link(first).FieldType;
            // A result table stores automatic values as plain ones.
            FFirstType = IsAutoincFieldType(type)
                             ? BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(type))
                             : type;
            FFirstSize = root->Link(first).FieldSize;
        }
        FTyped = true;
    }

    void Reparse() {
        const qint32 command = FLex->CurrentCommandNo();
        const qint32 token = FLex->GetCurrentTokenNo();
        FLex->SetCurrentCommandNo(FCommandNo);
        FLex->SetCurrentTokenNo(FStartTokenNo);
        {
            const auto cleanUp = ZORFinally([&] {
                FLex->SetCurrentCommandNo(command);
                FLex->SetCurrentTokenNo(token);
            });
            FCommand = TZORSQLCommand::Create<TZORSQLUnion>(FLex, FQuery);
        }
    }

    // Whether some field reference names a table other than the statement's own or a field that
    // table does not have.
    bool RefersOutside(TZORSQLSelect& Select) {
        if (Select.FromTables().size() != 1) return true;
        const TZORTableReference& ref = Select.FromTables().front();
        QStringList columns;
        try {
            TZORStatementTable opened(FQuery, ref.DatabaseName, ref.InMemory, ref.Password, ref.TableName);
            TZORTable* t = opened.Table();
            t->Open();
            const TZORFieldDefs& defs = t->Handle()->FieldDefs();
            for (qint32 i = 0; i < defs.GetCount(); ++i) columns << defs.GetDef(i)->Name();
            t->Close();
        } catch (const std::exception&) {
            return true;
        }
        bool outside = false;
        const auto check = [&](TZORExprNodeField* f) {
            if (!f->TableName().isEmpty() && !Same(f->TableName(), ref.TableName) && !Same(f->TableName(), ref.Pseudonym))
                outside = true;
            if (!columns.contains(f->FieldName(), Qt::CaseInsensitive)) outside = true;
        };
        if (Select.SearchCondition()) ForEachField(Select.SearchCondition()->Root(), check);
        if (Select.HavingCondition()) ForEachField(Select.HavingCondition()->Root(), check);
        for (const TZORSQLSelectItem& item : Select.SelectList())
            if (item.ValueExpr) ForEachField(item.ValueExpr->Root(), check);
        return outside;
    }

    TZORQuery* FQuery;
    TZORLexer* FLex;
    qint32 FCommandNo;
    qint32 FStartTokenNo;
    std::unique_ptr<TZORSQLUnion> FCommand;  // parsed, not yet run
    std::unique_ptr<TZORSQLUnion> FRun;      // the last run, holding its result
    std::unique_ptr<TSubqueryResult> FResult;
    bool FCorrelated = true;
    bool FTyped = false;
    TZORAdvancedFieldType FFirstType = aftUnknown;
    qint32 FFirstSize = 0;
};

}  // namespace

std::unique_ptr<TZORSubqueryStatement> ZORParseSubquery(TZORQuery* Query, TZORLexer* Lexer) {
    if (!Query) return nullptr;
    return std::make_unique<TSubqueryStatement>(Query, Lexer);
}
