/*
 * Parses a SELECT into select items, table references and expression trees, then turns these into
 * a tree of operator nodes that yields the rows. The parsing methods share Token and the lexer:
 * each leaves Token on the first token it did not take, which the next one tests. BuildAOTree
 * starts from a table leaf and wraps further nodes around it, while PushConditions splits the
 * WHERE condition and hands each part to the lowest node that can answer its fields. ExecSQL
 * drives a run in a fixed order: build, open, lock, execute, unlock, and last the copy into an
 * INTO table.
 */
#include "dbengine/sql/ZORSQLSelect.h"

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORSQLModify.h"
#include "dbengine/sql/ZORSQLNames.h"
#include "dbengine/sql/ZORSQLSelectParts.h"

#include <QVarLengthArray>

#include <algorithm>
#include <functional>
#include <typeinfo>

namespace zorsqlselect {

// Null answers false, which Conjuncts relies on when it is given an empty root.
bool IsAnd(const TZORExprNode* N) { return N && N->Operator == doAND && dynamic_cast<const TZORExprNodeBoolean*>(N); }

bool HasSubquery(const TZORExprNode* Node) {
    if (!Node) return false;
    // Every condition pushed into a tree is asked this for each of its nodes: the usual ones are
    // of final classes, known by their type without a search of the class tree.
    const std::type_info& type = typeid(*Node);
    const bool plain = type == typeid(TZORExprNodeField) || type == typeid(TZORExprNodeComparison) ||
                       type == typeid(TZORExprNodeConst) || type == typeid(TZORExprNodeBoolean) ||
                       type == typeid(TZORExprNodeArithmetic);
    // For the plain types just the cast is skipped. Their children are still searched, since a
    // comparison can have a subquery as an operand.
    if (!plain && dynamic_cast<const TZORExprSubqueryNode*>(Node)) return true;
    for (const auto& c : Node->Children)
        if (HasSubquery(c.get())) return true;
    return false;
}

// The test is for one match or more, so a name that fits several fields of the node counts as
// answered too.
bool Answers(TZORAOBase* Node, TZORExprNodeField* F) {
    return Node->FieldExists(F->FieldName(), F->TableName(), false, nullptr, true, false) > 0;
}

// Flattens nested ANDs into Out from left to right; anything else, an OR included, stays whole.
// For example, (a = 1 AND b = 2) AND (c = 3 OR d = 4) gives three parts. A row has to satisfy
// every part, so each can be tested at a different node. The AND nodes themselves are dropped, and
// a null node adds nothing.
void Conjuncts(std::unique_ptr<TZORExprNode> Node, std::vector<std::unique_ptr<TZORExprNode>>& Out) {
    if (IsAnd(Node.get())) {
        for (auto& c : Node->Children) Conjuncts(std::move(c), Out);
        return;
    }
    if (Node) Out.push_back(std::move(Node));
}

// Groups the filters by node, in the order they come, so that Apply can give a node all of its
// filters in one SetFilters call.
void TPushedFilters::Add(TZORAOBase* Target, std::unique_ptr<TZORExpression> Filter) {
    auto it = std::find_if(FByTarget.begin(), FByTarget.end(), [&](const auto& e) { return e.first == Target; });
    if (it != FByTarget.end()) {
        it->second.push_back(std::move(Filter));
        return;
    }
    FByTarget.emplace_back(Target, std::vector<std::unique_ptr<TZORExpression>>{});
    FByTarget.back().second.push_back(std::move(Filter));
}

void TPushedFilters::Apply() {
    for (auto& [target, filters] : FByTarget) target->SetFilters(std::move(filters));
    FByTarget.clear();
}

// A new expression over Root with the settings of Model.
std::unique_ptr<TZORExpression> ExpressionLike(const TZORExpression& Model, std::unique_ptr<TZORExprNode> Root) {
    // A part split off a condition has to compare as the whole did, so settings such as letter
    // case and three-value logic go along with it.
    auto e = std::make_unique<TZORExpression>(std::move(Root));
    e->SetLDataset(Model.LDataset());
    e->SetLTableOpener(Model.LTableOpener());
    e->SetCaseInsensitive(Model.CaseInsensitive());
    e->SetPartialKey(Model.PartialKey());
    e->SetThreeValueLogic(Model.ThreeValueLogic());
    e->SetInMemory(Model.InMemory());
    e->SetDatabaseName(Model.DatabaseName());
    e->SetSessionName(Model.SessionName());
    return e;
}

}  // namespace zorsqlselect

using namespace zorsqlselect;

namespace {

bool Same(const QString& A, const QString& B) { return ZORSQLSameName(A, B); }

// Reserved words are not names here. Where the grammar accepts one as a name, the caller lists
// tktReservedWord itself.
bool IsName(const TToken& T) {
    return T.TokenType == tktString || T.TokenType == tktQuotedString || T.TokenType == tktBracketedString;
}

// A query parameter may stand where a name is expected: its value is then the name, and a null
// value gives an empty one.
QString NameOf(const TToken& Token) {
    if (Token.TokenType == tktParameter && Token.ParamValue)
        return Token.ParamValue->GetIsNull() ? QString() : Token.ParamValue->GetDataAsWideString();
    return Token.Text;
}


}  // namespace

void ZORRaiseNotSupported(const TToken& Token, const QString& What) {
    throw EZORException(ZORStatementNotSupportedCode,
                        QStringLiteral("%s is not supported by this engine (line %d, column %d)"),
                        {What, Token.LineNum, Token.ColumnNum});
}

// ---- the cursor command -------------------------------------------------------------------------------

void ZORSQLLockTablesForReading(TZORAOBase* Root, const TZORSQLWaits& Waits) {
    // The pauses run through the progress window, whose Abort gives up at once; the window is
    // gone before the statement runs.
    const qint32 tries = std::max(Waits.SelectLockTries, 1);
    TZORSQLWait wait(QStringLiteral("Waiting for a table locked by another user..."));
    // At least one attempt is made, even where SelectLockTries is 0 or negative.
    for (qint32 attempt = 0; attempt < tries; ++attempt) {
        if (Root->LockTables()) return;
        // Whatever the failed attempt did lock is released before the pause, so that the waiting
        // statement does not hold up others meanwhile.
        try {
            Root->UnlockTables();
        } catch (const std::exception&) {
            throw EZORException(20226, QStringLiteral("Cannot unlock table"));
        }
        // No pause follows the last attempt. With 3 tries there are two pauses, shown as 33 and 66
        // percent. The product is taken in 64 bits so that a large number of tries does not
        // overflow it. A pause that returns false ends the waiting with the same error as running
        // out of tries.
        if (attempt + 1 >= tries) break;
        if (!wait.Pause(Waits.SelectLockDelayMS, int(qint64(attempt + 1) * 100 / tries))) break;
    }
    throw EZORException(20225, QStringLiteral("Table is locked"));
}

TZORSQLCursorCommand::~TZORSQLCursorCommand() { FreeTree(); }

void TZORSQLCursorCommand::FreeTree() {
    RootAO.reset();
}

// Null until ExecSQL has built a tree, and also when that tree has no result data set. The cursor
// is reached through RootAO, so it must not be used once FreeTree has run.
TZORCursor* TZORSQLCursorCommand::GetResultCursor() {
    return RootAO && RootAO->ResultDataset() ? RootAO->ResultDataset()->Handle() : nullptr;
}

TZORTable* TZORSQLCursorCommand::GetResultDataset() { return RootAO ? RootAO->ResultDataset() : nullptr; }

// Entered with Token on BY. Each turn advances to the next column, and ParseSortSpecification
// leaves Token behind it, on a comma if there are more.
void TZORSQLCursorCommand::ParseOrderByClause() {
    for (;;) {
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord, tktParameter}, 30187,
                     FieldExpected);
        ParseSortSpecification();
        if (AtEnd() || Token.TokenType != tktComma) return;
        TToken next;
        // A token of another type after a comma is reported here as 30189, ahead of the 30187 the
        // top of the loop would raise. When nothing follows the comma the look-ahead fails, and
        // the loop's GetNextToken raises its error for the end of the command.
        if (LLex->LookNextToken(next) &&
            !(IsName(next) || next.TokenType == tktInt || next.TokenType == tktReservedWord)) {
            GetNextToken();
            RaiseAtToken(30189, UnexpectedToken);
        }
    }
}

void TZORSQLCursorCommand::ParseSortSpecification() {
    TZOROrderBySpec spec;
    spec.ColumnName = NameOf(Token);
    // Whether the first name was a column or a table shows only now: in t.Price the dot makes "t"
    // the table, and the column is read after it.
    if (GetNextToken() && Token.TokenType == tktDot) {
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter}, 30186,
                     UnexpectedToken);
        spec.TableName = spec.ColumnName;
        spec.ColumnName = NameOf(Token);
        GetNextToken();
    }
    // AtEnd is asked before Token is compared, because past the end no new token has been copied
    // into it.
    if (!AtEnd() && IsReservedWord(Token, rwASC)) {
        GetNextToken();
    } else if (!AtEnd() && IsReservedWord(Token, rwDESC)) {
        spec.Descending = true;
        GetNextToken();
    }
    FOrderBySpecs.push_back(spec);
}

void TZORSQLCursorCommand::ApplyOrderBy(TZORAOBase* Root) {
    QStringList fields, desc;
    for (const TZOROrderBySpec& spec : FOrderBySpecs) {
        QString name = spec.ColumnName;
        bool isNumber = false;
        const int n = name.toInt(&isNumber);
        // A bare number is a position in the result, counted from 1 in SQL and from 0 by the node:
        // ORDER BY 2 asks for visible field 1. With a table in front, as in t.2, it is looked up
        // as a name.
        if (spec.TableName.isEmpty() && isNumber) name = Root->GetFieldNameByVisibleNumber(n - 1);
        std::vector<qint32> numbers;
        if (Root->FieldExists(name, spec.TableName, false, &numbers, false, true) == 0)
            throw EZORException(30195, QStringLiteral("Column '%s' from ORDER BY clause not found"), {name});
        // The node's own name for the field is used from here on, not the statement's spelling.
        // When several fields match, the first one is taken.
        const QString field = Root->GetFieldName(numbers.front(), true);
        fields << field;
        if (spec.Descending) desc << field;
    }
    // The second list repeats those fields of the first that run downwards: ORDER BY a DESC, b
    // passes "a;b" and "a". Without an ORDER BY the node keeps the order it has.
    if (!fields.isEmpty()) Root->SetIndex(fields.join(QLatin1Char(';')), desc.join(QLatin1Char(';')), QString());
}

void TZORSQLCursorCommand::ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor,
                                   TZORAO* ParentQueryAO, bool* ReadOnly, bool RequestLive) {
    FRowsAffected = 0;
    // The tree of an earlier run is freed before the new one is built, so the two do not hold
    // their tables at the same time.
    FreeTree();
    RootAO = BuildAOTree(Query, RequestLive, false, ParentCursor, ParentQueryAO);
    // IMMEDIATE lets the tree write its rows straight into the named table instead of having them
    // copied afterwards. A statement that is a table alone makes no result table, so it is left to
    // the copy at the end.
    if (!FIntoTable.isEmpty() && !RootAO->IsAOTable() && IntoImmediate) {
        const QString database = IntoDatabase.isEmpty() && !IntoMemory ? Query->DatabaseName() : IntoDatabase;
        RootAO->SetResultTable(IntoMemory || Query->InMemory(), IntoImmediate, database, FIntoTable);
    }
    // The copy into an INTO table reads from ResultDataset, so a statement with such a table keeps
    // its data set, as does one asked for a live result.
    if (IsRoot && ResultReadThroughCursor && !RequestLive && FIntoTable.isEmpty()) RootAO->SetResultReadThroughCursor();
    // Tables are opened, then locked for reading all at once; another session holding a lock
    // makes the statement wait and try again.
    if (!RootAO->OpenTables())
        throw EZORException(20225, QStringLiteral("Table is locked"));
    ZORSQLLockTablesForReading(RootAO.get(), ZORSQLWaitsOf(Query));
    {
        // The guard acts when Execute throws. After a successful run the locks are released below
        // instead, where a failure to unlock is an error of its own.
        const auto cleanUp = ZOROnThrow([&] {
            try {
                RootAO->UnlockTables();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
        });
        RootAO->Execute(true, ParentQueryAO, ParentCursor);
    }
    try {
        RootAO->UnlockTables();
    } catch (const std::exception&) {
        throw EZORException(20227, QStringLiteral("Cannot unlock table"));
    }
    if (IsRoot) {
        // A result can be edited when a live one was asked for and it is either a table itself or
        // was written to an INTO table. A live request over computed rows without INTO still ends
        // read-only.
        const bool readOnly = !(RequestLive && (RootAO->IsAOTable() || !FIntoTable.isEmpty()));
        if (ReadOnly) *ReadOnly = readOnly;
        if (TZORCursor* cursor = GetResultCursor()) cursor->SetReadOnly(readOnly);
    }
    // The copy is for rows that no result table of the tree holds yet. A statement that is a table
    // alone is copied in any case, as its data set is the source table itself.
    if (!FIntoTable.isEmpty() && (RootAO->IsAOTable() || !RootAO->HasResultTable())) {
        auto target = std::make_unique<TZORTable>();
        target->SetSessionName(Query->SessionName());
        if (IntoMemory || Query->InMemory())
            target->SetInMemory(true);
        else
            target->SetDatabaseName(IntoDatabase.isEmpty() ? Query->DatabaseName() : IntoDatabase);
        target->SetTableName(FIntoTable);
        TZORDatabase* database = Query->Database();
        const bool silent = database ? database->SilentMode() : false;
        if (database) database->SetSilentMode(true);
        QString log;
        bool ok = false;
        try {
            TZORTable* source = RootAO->ResultDataset();
            // Emptied so that the import finds no index definitions on the source to carry over to
            // the new table.
            source->AdvIndexDefs().Clear();
            ok = target->ImportTable(source, log);
        } catch (const EZORException& e) {
            log += e.Message();
        }
        // The catch above does not pass the error on, so the silent mode is put back after a
        // failed import too, and 10403 is raised only then, with the collected log.
        if (database) database->SetSilentMode(silent);
        if (!ok)
            throw EZORException(10403, QStringLiteral("Error importing table. Cannot copy data due to error: %s\r\n"),
                                {log});
        // The import reads through the source, so the result is set back to its first record for
        // the caller.
        RootAO->ResultDataset()->First();
    }
}

// ---- SELECT: parsing ----------------------------------------------------------------------------------

qint64 TZORSQLSelect::ParseInteger(int Code) {
    // The count may be a literal or a parameter. A null parameter is refused with Code like any
    // other unsuitable token. Token is not advanced.
    if (Token.TokenType == tktInt) return Token.Text.toLongLong();
    if (Token.TokenType == tktParameter && Token.ParamValue && !Token.ParamValue->GetIsNull())
        return Token.ParamValue->GetDataAsSignedInt64();
    RaiseAtToken(Code, QStringLiteral("Integer expected, but '%s' found at line %d, column %d"));
}

// The clauses are optional apart from the select list and FROM, but their order is fixed, since
// each is looked for once. Tokens after the last clause taken are left in the lexer for whoever
// called the parser.
void TZORSQLSelect::Parse() {
    if (!GetCurrentToken() || !IsReservedWord(Token, rwSELECT))
        RaiseAtToken(30156, QStringLiteral("SQL token expected, but '%s' found at line %d, column %d"));
    if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    if (IsReservedWord(Token, rwALL)) {
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    } else if (IsReservedWord(Token, rwDISTINCT)) {
        Distinct = true;
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    }
    if (IsReservedWord(Token, rwTOP)) {
        // The empty list lets any token type through, so the code and the empty message are not
        // used here. ParseInteger makes the check, with the same code.
        GetNextToken({}, 30158, QString());
        TopRowCount = ParseInteger(30158);
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        // The second number is the first row to return: TOP 10, 21 sets TopRowCount to 10 and
        // FirstRowNo to 21.
        if (Token.TokenType == tktComma) {
            GetNextToken({}, 30159, QString());
            FirstRowNo = ParseInteger(30159);
            if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        }
    }
    ParseSelectList();
    if (!AtEnd() && IsReservedWord(Token, rwINTO)) ParseInto();
    if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
    if (!IsReservedWord(Token, rwFROM))
        throw EZORException(30184, TokenExpected, {QStringLiteral("FROM"), Token.Text, Token.LineNum, Token.ColumnNum});
    ParseFrom();
    if (!AtEnd() && IsReservedWord(Token, rwWHERE)) {
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        FSearchCondition = std::make_unique<TZORExpression>();
        FSearchCondition->SetInMemory(LQuery->InMemory());
        FSearchCondition->ParseForBooleanExpression(LQuery, LLex);
        // The expression parser moves the lexer on by itself, so Token has to be read again before
        // the next clause is tested.
        GetCurrentToken();
        // Lets WHERE use names given in the select list: after SELECT Price AS P, the condition P
        // > 5 is turned to the column Price. With a lone "*" there are no such names.
        if (!FAllFields && !FSelectList.empty()) FSearchCondition->ReplacePseudonyms(SelectListForPseudonyms());
    }
    ParseGroupByAndHaving();
    if (!AtEnd() && IsReservedWord(Token, rwORDER)) {
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        if (!IsReservedWord(Token, rwBY))
            throw EZORException(30188, TokenExpected, {QStringLiteral("BY"), Token.Text, Token.LineNum, Token.ColumnNum});
        ParseOrderByClause();
    }
}

// Copies the names alone. The expression trees stay with FSelectList, and IsExpression tells the
// items that have one.
std::vector<TZORSelectListItem> TZORSQLSelect::SelectListForPseudonyms() const {
    std::vector<TZORSelectListItem> items;
    items.reserve(FSelectList.size());
    for (const TZORSQLSelectItem& i : FSelectList) {
        TZORSelectListItem s;
        s.TableName = i.TableName;
        s.FieldName = i.FieldName;
        s.IsExpression = i.IsExpression;
        s.Pseudonym = i.Pseudonym;
        items.push_back(s);
    }
    return items;
}

void TZORSQLSelect::ParseSelectList() {
    // A lone "*" ends the list at once. In SELECT *, a the comma is then found where FROM has to
    // stand, and Parse raises 30184.
    if (Token.TokenType == tktString && Token.Text == QLatin1String("*")) {
        FAllFields = true;
        GetNextToken();
        return;
    }
    for (;;) {
        ParseSelectItem();
        if (AtEnd() || Token.TokenType != tktComma) return;
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    }
}

namespace {

// A name the expression parser can only read as a column's: letters, digits and "_", or
// bracketed. (Signs and other unquoted text come as string tokens too.)
bool IsPlainName(const TToken& T) {
    if (T.TokenType == tktBracketedString) return true;
    if (T.TokenType != tktString) return false;
    const QString& t = T.Text;
    if (t.isEmpty() || t.front().isDigit()) return false;
    for (const QChar c : t)
        if (!c.isLetterOrNumber() && c != u'_') return false;
    return true;
}

}  // namespace

// Returns how many tokens a plain column takes, or 0 when the item needs the expression parser;
// the lexer is not moved. Ahead of a comma or FROM, Price gives 1 and t.Price gives 3, while Price
// + 1 and Price AS P give 0.
qint32 TZORSQLSelect::LoneColumnTokens() const {
    if (!IsPlainName(Token)) return 0;
    const qint32 at = LLex->GetCurrentTokenNo();
    qint32 tokens = 1;
    const TToken* next = LLex->TokenAt(at + 1);
    if (next && next->TokenType == tktDot) {
        const TToken* field = LLex->TokenAt(at + 2);
        if (!field || !IsPlainName(*field)) return 0;
        tokens = 3;
        next = LLex->TokenAt(at + 3);
    }
    // Only a comma or FROM after it ends the item there: anything else may go on with it.
    if (!next || !(next->TokenType == tktComma || IsReservedWord(*next, rwFROM))) return 0;
    // A column named twice is kept as an expression under a name of its own.
    static const QString none;
    const QString& table = tokens == 3 ? Token.Text : none;
    const QString& field = tokens == 3 ? LLex->TokenAt(at + 2)->Text : Token.Text;
    for (const TZORSQLSelectItem& earlier : FSelectList)
        if (!earlier.IsExpression && !earlier.AllFields && Same(earlier.TableName, table) &&
            Same(earlier.FieldName, field))
            return 0;
    return tokens;
}

void TZORSQLSelect::ParseSelectItem() {
    // Most select lists are short: room for one at once.
    if (FSelectList.empty()) FSelectList.reserve(4);
    TZORSQLSelectItem item;
    // table.*
    if (IsName(Token)) {
        // TokenAt looks ahead without moving the lexer and gives null past the end, hence the
        // tests of both pointers.
        const qint32 at = LLex->GetCurrentTokenNo();
        const TToken* dot = LLex->TokenAt(at + 1);
        const TToken* star = LLex->TokenAt(at + 2);
        if (dot && dot->TokenType == tktDot && star && star->TokenType == tktString &&
            star->Text == QLatin1String("*")) {
            item.TableName = Token.Text;
            item.FieldName = QStringLiteral("*");
            item.AllFields = true;
            // Moves the lexer onto the star itself, so that the GetNextToken after it leaves Token
            // on what follows the item.
            LLex->SetCurrentTokenNo(at + 2);
            GetNextToken();
            FSelectList.push_back(std::move(item));
            return;
        }
    }
    if (const qint32 tokens = LoneColumnTokens()) {
        // A column named alone, or with its table, is what the expression parser would read as a
        // field and give back by its names; most select lists are only these, and no tree is
        // built for them.
        if (tokens == 3) {
            const qint32 at = LLex->GetCurrentTokenNo();
            item.TableName = Token.Text;
            item.FieldName = LLex->TokenAt(at + 2)->Text;
            LLex->SetCurrentTokenNo(at + 2);
        } else {
            item.FieldName = Token.Text;
        }
        GetNextToken();
        FSelectList.push_back(std::move(item));
        return;
    }
    // Kept for the error below, since Token no longer tells where the item began once the parser
    // has run.
    const TToken first = Token;
    auto e = std::make_unique<TZORExpression>();
    e->SetInMemory(LQuery->InMemory());
    e->ParseForValueExpression(LQuery, LLex);
    if (e->IsEmpty())
        throw EZORException(30160, QStringLiteral("Expression expected, but '%s' found at line %d, column %d"),
                            {first.Text, first.LineNum, first.ColumnNum});
    GetCurrentToken();
    if (!AtEnd()) {
        // After AS a name is required. Without it, only a name token is taken as the pseudonym, so
        // the FROM, INTO or comma that may follow an item is left for the caller.
        if (IsReservedWord(Token, rwAS)) {
            GetNextToken({tktString, tktQuotedString, tktBracketedString}, 30162,
                         QStringLiteral("Field pseudonym expected, but '%s' found at line %d, column %d"));
            item.Pseudonym = Token.Text;
            GetNextToken();
        } else if (IsName(Token)) {
            item.Pseudonym = Token.Text;
            GetNextToken();
        }
    }
    // A column that came this way, for instance because it has a pseudonym, is kept by its names
    // and its tree is dropped. BuildAOTree then sees no expression and needs no extra node for it.
    if (e->IsField()) {
        e->GetFieldInfo(item.TableName, item.FieldName);
        bool duplicated = false;
        for (const TZORSQLSelectItem& earlier : FSelectList)
            if (!earlier.IsExpression && !earlier.AllFields && Same(earlier.TableName, item.TableName) &&
                Same(earlier.FieldName, item.FieldName))
                duplicated = true;
        if (!duplicated) {
            FSelectList.push_back(std::move(item));
            return;
        }
        item.IsDuplicatedField = true;
        if (item.Pseudonym.isEmpty()) {
            // Looks for the first free name with a number appended: selecting Price three times
            // gives Price, Price_1 and Price_2. The third finds Price_1 taken by the pseudonym of
            // the second. A column really called Price_1 that is already in the list is avoided in
            // the same way.
            for (int n = 1;; ++n) {
                const QString candidate = QStringLiteral("%1_%2").arg(item.FieldName).arg(n);
                bool taken = false;
                for (const TZORSQLSelectItem& other : FSelectList)
                    if (Same(other.TableName, item.TableName) &&
                        (Same(other.FieldName, candidate) || Same(other.Pseudonym, candidate)))
                        taken = true;
                if (!taken) {
                    item.Pseudonym = candidate;
                    break;
                }
            }
        }
    }
    // Reached by computed values and by repeated columns; both keep their tree.
    item.IsExpression = true;
    item.ValueExpr = std::move(e);
    FSelectList.push_back(std::move(item));
}

void TZORSQLSelect::ParseInto() {
    const std::initializer_list<TTokenType> names = {tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                                     tktParameter};
    GetNextToken(names, 30165, TableExpected);
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        GetNextToken(names, 30165, TableExpected);
        // IMMEDIATE is a keyword only directly after MEMORY; anywhere else in this clause it is
        // read as a table name.
        if (IsReservedWord(Token, rwIMMEDIATE)) {
            IntoImmediate = true;
            GetNextToken(names, 30165, TableExpected);
        }
    }
    const QString name = NameOf(Token);
    // A dot shows that the name just read was the database, and the table comes after it.
    if (GetNextToken() && Token.TokenType == tktDot) {
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktParameter}, 30166, TableExpected);
        IntoDatabase = name;
        FIntoTable = NameOf(Token);
        GetNextToken();
    } else {
        FIntoTable = name;
    }
}

void TZORSQLSelect::ParseFrom() {
    const std::initializer_list<TTokenType> items = {tktString,      tktQuotedString, tktBracketedString,
                                                     tktReservedWord, tktParameter,   tktLeftParenthesis};
    GetNextToken(items, 30180, TableExpected);
    ParseTableReference(true);
    while (!AtEnd() && Token.TokenType == tktComma) {
        GetNextToken(items, 30181, TableExpected);
        ParseTableReference(false);
    }
}

void TZORSQLSelect::ParseTableReference(bool First) { FFromTables.push_back(std::move(*ReadTableReference(First))); }

// Expects Token on the first token of the reference and leaves it behind the reference and its
// joins. First does no more than choose the error code.
std::unique_ptr<TZORTableReference> TZORSQLSelect::ReadTableReference(bool First) {
    const int code = First ? 30183 : 30182;
    const std::initializer_list<TTokenType> names = {tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                                     tktParameter};
    // A parenthesis may hold a whole reference; joins written after the closing one then apply to
    // it as a unit.
    if (Token.TokenType == tktLeftParenthesis) {
        auto item = ReadParenthesisedReference(code);
        ParseJoins(item);
        return item;
    }
    auto item = std::make_unique<TZORTableReference>();
    TZORTableReference& ref = *item;
    if (IsReservedWord(Token, rwMEMORY)) {
        ref.InMemory = true;
        GetNextToken(names, code, TableExpected);
    }
    QString name = NameOf(Token);
    if (Token.TokenType == tktParameter && name.startsWith(QLatin1Char('"'))) {
        // "file"<one character>table: the quoted part names the database file.
        QString file;
        qsizetype i = 1;
        for (; i < name.size(); ++i) {
            if (name[i] == QLatin1Char('"')) {
                // A doubled quote inside the file name stands for one quote and does not end it.
                if (i + 1 < name.size() && name[i + 1] == QLatin1Char('"')) {
                    file += QLatin1Char('"');
                    ++i;
                    continue;
                }
                break;
            }
            file += name[i];
        }
        ref.DatabaseName = file;
        // i is on the closing quote, and 2 skips it and the separator. In "my.db".Items the
        // closing quote is at index 6, so the table name starts at 8.
        name = name.mid(i + 2);
    }
    if (GetNextToken() && Token.TokenType == tktDot) {
        GetNextToken(names, code, TableExpected);
        ref.DatabaseName = name;
        name = NameOf(Token);
        GetNextToken();
    }
    ref.TableName = name;
    if (!AtEnd()) CheckPseudonym(ref.Pseudonym);
    // The password comes after the pseudonym, so it is looked for once that has been read.
    if (!AtEnd() && IsReservedWord(Token, rwPASSWORD)) {
        GetNextToken({tktQuotedString, tktParameter}, 30178,
                     QStringLiteral("Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line "
                                    "%d, column %d"));
        ref.Password = NameOf(Token);
        GetNextToken();
    }
    ParseJoins(item);
    return item;
}

// True when no part of WHERE or HAVING is still waiting for a node. PushConditions empties the
// search condition as nodes take its parts.
bool TZORSQLSelect::AllConditionsApplied() {
    return (!FSearchCondition || FSearchCondition->IsEmpty()) && (!FHavingCondition || FHavingCondition->IsEmpty()) &&
           !FSubqueryHasNotAppliedConditions;
}

// ---- SELECT: the operator tree ------------------------------------------------------------------------

void TZORSQLSelect::PushConditions(TZORAOBase* Root, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    // May be called more than once for a statement: a later call works on the parts an earlier one
    // could not place.
    if (!FSearchCondition || FSearchCondition->IsEmpty()) return;
    std::vector<TZORAOBase*> chain;
    // Follows Left down to the leaf and then turns the list round, so that the search starts at
    // the leaf. A part tested there drops its rows before the nodes above have to handle them.
    for (TZORAOBase* n = Root; n; n = n->Left()) chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    std::vector<std::unique_ptr<TZORExprNode>> parts, left;
    // TakeRoot leaves FSearchCondition empty; the parts that find no node are put back into it at
    // the end.
    Conjuncts(FSearchCondition->TakeRoot(), parts);
    TPushedFilters pushed;
    for (auto& part : parts) {
        // The part's fields are gathered once for every node asked; what the target answers
        // itself is kept for binding them.
        QVarLengthArray<TZORExprNodeField*, 8> fields;
        ForEachField(part.get(), [&](TZORExprNodeField* f) { fields.push_back(f); });
        QVarLengthArray<bool, 8> own(fields.size());
        TZORAOBase* target = nullptr;
        for (TZORAOBase* node : chain) {
            // A part without fields, such as 1 = 0, passes at the first node asked and so goes to
            // the leaf.
            bool all = true;
            for (qsizetype i = 0; i < fields.size(); ++i) {
                TZORExprNodeField* f = fields[i];
                // The answers are overwritten for each node. The search stops at the target, so
                // afterwards they are the target's own.
                own[i] = node->FieldExists(f->FieldName(), f->TableName(), false, nullptr, true, false) > 0;
                if (own[i]) continue;
                // A field the node lacks may belong to the outer query, as in a correlated
                // subquery. The node is asked first, so an inner column hides an outer one of the
                // same name.
                if (ParentQueryAO && ParentQueryAO->FieldExists(f->FieldName(), f->TableName(), false, nullptr, true,
                                                                false) > 0)
                    continue;
                if (ParentCursor && ParentCursor->ExprFieldDefs().GetDefNumberByName(f->FieldName()) >= 0) continue;
                all = false;
            }
            if (all) {
                target = node;
                break;
            }
        }
        if (!target) {
            left.push_back(std::move(part));
            continue;
        }
        // References the node cannot answer read the outer query's row.
        for (qsizetype i = 0; i < fields.size(); ++i) fields[i]->SetGetFromParent(!own[i]);
        pushed.Add(target, ExpressionLike(*FSearchCondition, std::move(part)));
    }
    pushed.Apply();
    if (left.empty()) return;
    std::unique_ptr<TZORExprNode> root;
    // A single part goes back as it is; several are joined under one AND again, which keeps their
    // meaning.
    if (left.size() == 1) {
        root = std::move(left.front());
    } else {
        root = std::make_unique<TZORExprNodeBoolean>(doAND);
        for (auto& l : left) root->AddChild(std::move(l));
    }
    auto rest = ExpressionLike(*FSearchCondition, std::move(root));
    // What is left here is tried again by the next call, or makes BuildAOTree refuse the statement
    // unless its caller allows unapplied conditions.
    FSearchCondition->AddAndMoveNodesFromExpression(rest.get());
}

// Builds from the bottom up: the table leaf, a node for computed items if there are any, then the
// row limit or a late DISTINCT. Each new node takes ownership of the tree so far and becomes the
// root.
std::unique_ptr<TZORAOBase> TZORSQLSelect::BuildAOTree(TZORQuery* Query, bool RequestLive, bool AllowUnapplied,
                                                       TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO) {
    ResultDataset = Query;
    // Past this line only the first table of FROM is used and grouping is not looked at, so a
    // statement that needs more has to leave here.
    if (NeedsExtendedTree()) return BuildExtendedAOTree(Query, RequestLive, AllowUnapplied, ParentCursor, ParentQueryAO);
    // Building consumes the select list's expressions and the WHERE condition: a statement is
    // parsed anew for every run.
    bool expressions = false;
    for (const TZORSQLSelectItem& item : FSelectList)
        if (item.ValueExpr) expressions = true;
    // A leaf that stays the whole statement, read by the query through its cursor, needs no data
    // set of its own: no node above it reads it, and it takes no order or distinct view.
    const bool cursorOnly = ResultReadThroughCursor && !RequestLive && FIntoTable.isEmpty() && !expressions &&
                            !Distinct && TopRowCount < 0 && FOrderBySpecs.empty();
    const TZORTableReference& ref = FFromTables.front();
    TZORStatementTable opened(Query, ref.DatabaseName, ref.InMemory, ref.Password, ref.TableName);
    // The open table and its database are moved out of opened into the leaf, so they stay open
    // after this method returns.
    std::unique_ptr<TZORAOBase> root = std::make_unique<TZORAOTable>(ref.TableName, opened.TakeTable(),
                                                                     opened.TakeDatabase(), ref.Pseudonym, cursorOnly);
    root->SetParents(ParentQueryAO, ParentCursor);
    if (expressions) root = std::make_unique<TZORAOTableExpr>(std::move(root));
    PushConditions(root.get(), ParentQueryAO, ParentCursor);
    // On a plain table DISTINCT is left to a node put on top at the end. It is not put off when
    // there is a row limit: SELECT DISTINCT TOP 10 has to count ten distinct rows, so duplicates
    // must go before the limit is applied.
    const bool deferDistinct = Distinct && !RequestLive && root->IsAOTable() && TopRowCount < 0;
    root->SetResultFields(FSelectList, Distinct && !deferDistinct);
    // Comes after SetResultFields, because a number in ORDER BY counts the visible fields of the
    // result.
    ApplyOrderBy(root.get());
    // A second pass for parts the first could not place, asked again now that the result fields
    // are set. It returns at once when nothing is left.
    PushConditions(root.get(), ParentQueryAO, ParentCursor);
    // Without this check the result would hold rows the WHERE condition excludes. A caller that
    // passes AllowUnapplied gets the tree with the remaining parts still in FSearchCondition.
    if (FSearchCondition && !FSearchCondition->IsEmpty() && !AllowUnapplied)
        throw EZORException(30144, QStringLiteral("Search condition is not applicable"));
    // A negative count means no limit, so TOP 0 is a real one and gets its node. The limit goes
    // above the filters and the order, and so counts the rows they leave, in that order.
    if (TopRowCount >= 0) {
        root = std::make_unique<TZORAOSQLTopRowCount>(std::move(root));
        root->SetTopRowCount(FirstRowNo, TopRowCount);
    }
    if (deferDistinct) {
        root = std::make_unique<TZORAOTableExpr>(std::move(root));
        root->SetResultFields(FSelectList, true);
    }
    return root;
}
