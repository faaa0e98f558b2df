// The query expression: its grammar, its tree of set operations and the operator tree built from it.

#include "dbengine/core/ZORException.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORRelationalAlgebraUnion.h"
#include "dbengine/sql/ZORSQLSelect.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace {

const QString UnexpectedEnd = QStringLiteral("Unexpected end of SQL command found at line %d, column %d");
const QString TokenExpected = QStringLiteral("Token '%s' expected, but '%s' found at line %d, column %d");

}  // namespace

// A set operation counts as applied only when both sides are, so one SELECT with an open condition
// anywhere in the tree makes the whole answer false.
bool TZORQueryExprNode::AllConditionsApplied() const {
    if (NodeType == qetSelect) return SelectCommand->AllConditionsApplied();
    return Left->AllConditionsApplied() && Right->AllConditionsApplied();
}

// One INTO anywhere below is enough. Parse uses this to refuse INTO inside set operations, while a
// lone SELECT may keep its own.
bool TZORQueryExprNode::HasInto() const {
    if (NodeType == qetSelect) return !SelectCommand->IntoTable().isEmpty();
    return Left->HasInto() || Right->HasInto();
}

// ---- parsing ------------------------------------------------------------------------------------------

void TZORSQLUnion::Parse() {
    // Loads Token before the descent: the parsing methods below expect it to hold the first unread
    // token, and leave it on the token after what they took.
    GetCurrentToken();
    FRootNode = ParseQueryExpression();
    if (FRootNode->NodeType != qetSelect && FRootNode->HasInto())
        throw EZORException(20272, QStringLiteral("UNION subselect cannot contain INTO caluse. Use SELECT * INTO table "
                                                  "FROM (select ... union select ...) instead"));
    // An ORDER BY is still unread here when the SELECT before it did not take it, as in (SELECT
    // ...) ORDER BY x, where the parenthesis ended that SELECT first.
    if (!AtEnd() && IsReservedWord(Token, rwORDER)) {
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        if (!IsReservedWord(Token, rwBY))
            throw EZORException(30188, TokenExpected, {QStringLiteral("BY"), Token.Text, Token.LineNum, Token.ColumnNum});
        ParseOrderByClause();
    } else if (FRootNode->NodeType != qetSelect) {
        // The last SELECT's ORDER BY sorts the whole result, also where that SELECT is an operand
        // of a later INTERSECT (which binds tighter).
        TZORQueryExprNode* last = FRootNode->Right.get();
        while (last->NodeType != qetSelect) last = last->Right.get();
        // Following the right links leads to the SELECT written last: a UNION b INTERSECT c is
        // held as UNION(a, INTERSECT(b, c)), so two steps reach c. BuildAOTree later applies these
        // specs to the root.
        FOrderBySpecs = last->SelectCommand->TakeOrderBySpecs();
    }
}

// The lowest level of precedence. Each new operator takes the tree so far as its left side, so a
// UNION b EXCEPT c becomes EXCEPT(UNION(a, b), c). That grouping matters because EXCEPT gives
// another result when grouped from the right.
std::unique_ptr<TZORQueryExprNode> TZORSQLUnion::ParseQueryExpression() {
    std::unique_ptr<TZORQueryExprNode> node = ParseTerm();
    while (!AtEnd() &&
           (IsReservedWord(Token, rwUNION) || IsReservedWord(Token, rwEXCEPT) || IsReservedWord(Token, rwMINUS))) {
        auto set = std::make_unique<TZORQueryExprNode>();
        // The operator has to be read before ParseSetQuantifiers, which moves Token past it. MINUS
        // is another spelling of EXCEPT.
        set->NodeType = IsReservedWord(Token, rwUNION) ? qetUnion : qetExcept;
        ParseSetQuantifiers(*set);
        set->Left = std::move(node);
        set->Right = ParseTerm();
        node = std::move(set);
    }
    return node;
}

// INTERSECT is gathered one level below UNION and EXCEPT, which is what makes it bind tighter:
// both operands of a UNION are complete INTERSECT chains. Chains group from the left here too.
std::unique_ptr<TZORQueryExprNode> TZORSQLUnion::ParseTerm() {
    std::unique_ptr<TZORQueryExprNode> node = ParsePrimary();
    while (!AtEnd() && IsReservedWord(Token, rwINTERSECT)) {
        auto set = std::make_unique<TZORQueryExprNode>();
        set->NodeType = qetIntersect;
        ParseSetQuantifiers(*set);
        set->Left = std::move(node);
        set->Right = ParsePrimary();
        node = std::move(set);
    }
    return node;
}

std::unique_ptr<TZORQueryExprNode> TZORSQLUnion::ParsePrimary() {
    if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
    if (Token.TokenType == tktLeftParenthesis) {
        // The guard lasts until this block is left, so open parentheses add up while their
        // contents are parsed through the recursive call to ParseQueryExpression.
        TZORNestingGuard nesting(LLex, 1);
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        std::unique_ptr<TZORQueryExprNode> node = ParseQueryExpression();
        if (!AtEnd() && Token.TokenType == tktRightParenthesis) GetNextToken();
        return node;
    }
    if (!IsReservedWord(Token, rwSELECT))
        throw EZORException(30194, TokenExpected, {QStringLiteral("SELECT"), Token.Text, Token.LineNum, Token.ColumnNum});
    auto node = std::make_unique<TZORQueryExprNode>();
    // Every SELECT counts, so that subqueries nest no deeper than the stack can take, wherever
    // they are written (a condition, a select list, FROM).
    TZORNestingGuard nesting(LLex, ZORSubqueryNestingWeight);
    node->SelectCommand = TZORSQLCommand::Create<TZORSQLSelect>(LLex, LQuery);
    // The SELECT was parsed by a command object of its own on the shared lexer, so this object's
    // Token still holds the word SELECT until it is reloaded.
    GetCurrentToken();
    return node;
}

// Entered with Token on the set operator and left with it on the first token of the right operand.
// The words are taken in a fixed order: UNION ALL CORRESPONDING BY (id, name) sets All and
// Corresponding and fills the list with id and name, while a plain UNION leaves the node's
// settings untouched.
void TZORSQLUnion::ParseSetQuantifiers(TZORQueryExprNode& Node) {
    if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    if (IsReservedWord(Token, rwALL)) {
        Node.All = true;
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    }
    if (!IsReservedWord(Token, rwCORRESPONDING)) return;
    Node.Corresponding = true;
    if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    if (!IsReservedWord(Token, rwBY)) return;
    if (!GetNextToken() || Token.TokenType != tktLeftParenthesis)
        throw EZORException(30193, TokenExpected, {QStringLiteral("("), Token.Text, Token.LineNum, Token.ColumnNum});
    if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    ParseColumnList(Node.CorrespondingFields);
    // BuildAO passes the column list on only when this is set, which tells CORRESPONDING BY (...)
    // from CORRESPONDING alone.
    Node.HasCorrespondingFields = true;
    if (!AtEnd() && Token.TokenType == tktRightParenthesis) GetNextToken();
}

// ---- running ------------------------------------------------------------------------------------------

TZORSQLSelect* TZORSQLUnion::Select() const {
    // Null for a set operation and also before Parse has built the tree. The methods below use it
    // to choose between handing the work to a lone SELECT and doing it as a set operation.
    return FRootNode && FRootNode->NodeType == qetSelect ? FRootNode->SelectCommand.get() : nullptr;
}

void TZORSQLUnion::ExecSQL(TZORQuery* Query, bool IsRoot, TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO,
                           bool* ReadOnly, bool RequestLive) {
    FRowsAffected = 0;
    if (TZORSQLSelect* select = Select()) {
        // An ORDER BY after a parenthesised SELECT is that SELECT's.
        select->AddOrderBySpecs(TakeOrderBySpecs());
        // Has to be handed over before the SELECT runs, like the ORDER BY above.
        select->ResultReadThroughCursor = ResultReadThroughCursor;
        select->ExecSQL(Query, IsRoot, ParentCursor, ParentQueryAO, ReadOnly, RequestLive);
        FRowsAffected = select->RowsAffected();
        return;
    }
    TZORSQLCursorCommand::ExecSQL(Query, IsRoot, ParentCursor, ParentQueryAO, ReadOnly, RequestLive);
}

// ExecSQL lets a lone SELECT run itself, so the result is held by that SELECT and not by this
// object. GetResultDataset follows the same split.
TZORCursor* TZORSQLUnion::GetResultCursor() {
    if (TZORSQLSelect* select = Select()) return select->GetResultCursor();
    return TZORSQLCursorCommand::GetResultCursor();
}

TZORTable* TZORSQLUnion::GetResultDataset() {
    if (TZORSQLSelect* select = Select()) return select->GetResultDataset();
    return TZORSQLCursorCommand::GetResultDataset();
}

// Needs a parsed statement, as the root is used without a check.
bool TZORSQLUnion::AllConditionsApplied() { return FRootNode->AllConditionsApplied(); }

std::unique_ptr<TZORAOBase> TZORSQLUnion::BuildAOTree(TZORQuery* Query, bool RequestLive, bool AllowUnapplied,
                                                      TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO) {
    ResultDataset = Query;
    if (TZORSQLSelect* select = Select()) {
        // The ORDER BY must reach the SELECT before its operator tree is built, because
        // ApplyOrderBy below is used only for set operations.
        select->AddOrderBySpecs(TakeOrderBySpecs());
        return select->BuildAOTree(Query, RequestLive, AllowUnapplied, ParentCursor, ParentQueryAO);
    }
    std::unique_ptr<TZORAOBase> root = BuildAO(*FRootNode, Query, AllowUnapplied, ParentCursor, ParentQueryAO);
    // Sorting is applied once, to the root, so it orders the combined rows and not those of a
    // single operand.
    ApplyOrderBy(root.get());
    return root;
}

// Builds from the leaves up: both operand trees are finished first and then moved into the
// operator that joins them, which becomes their owner. Operand SELECTs are built with a live
// request whatever BuildAOTree was asked for.
std::unique_ptr<TZORAOBase> TZORSQLUnion::BuildAO(TZORQueryExprNode& Node, TZORQuery* Query, bool AllowUnapplied,
                                                  TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO) {
    if (Node.NodeType == qetSelect)
        return Node.SelectCommand->BuildAOTree(Query, true, AllowUnapplied, ParentCursor, ParentQueryAO);
    std::unique_ptr<TZORAOBase> left = BuildAO(*Node.Left, Query, AllowUnapplied, ParentCursor, ParentQueryAO);
    std::unique_ptr<TZORAOBase> right = BuildAO(*Node.Right, Query, AllowUnapplied, ParentCursor, ParentQueryAO);
    const TZORUnionType type = Node.NodeType == qetUnion ? autUnion : Node.NodeType == qetIntersect ? autIntersect
                                                                                                    : autExcept;
    // The negated All asks for duplicates to be removed: true for UNION, false for UNION ALL. The
    // column list is null unless CORRESPONDING BY gave one.
    return std::make_unique<TZORAOUnion>(std::move(left), Node.HasCorrespondingFields ? &Node.CorrespondingFields : nullptr,
                                         !Node.All, Node.Corresponding, ParentCursor, ParentQueryAO, type,
                                         std::move(right));
}
