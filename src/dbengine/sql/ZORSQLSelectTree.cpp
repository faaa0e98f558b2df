// SELECT over joins, FROM lists and FROM subqueries, and SELECT with grouping: their parsing and
// the building of their operator trees. A plain single-table SELECT is built in ZORSQLSelect.cpp.

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORRelationalAlgebraGroupBy.h"
#include "dbengine/sql/ZORRelationalAlgebraJoin.h"
#include "dbengine/sql/ZORSQLSelect.h"
#include "dbengine/sql/ZORSQLSelectParts.h"

#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace zorsqlselect;

namespace {

// Puts the parts back into Condition, ANDed.
void Restore(TZORExpression& Condition, std::vector<std::unique_ptr<TZORExprNode>>& Parts) {
    // The callers have emptied Condition with TakeRoot before this call. With no parts left it
    // stays empty, which they later read through IsEmpty() as "everything was placed".
    if (Parts.empty()) return;
    std::unique_ptr<TZORExprNode> root;
    // One part goes back as it stands. Several become children of a single flat AND: three kept
    // parts give one doAND node with three children, not two nested ones.
    if (Parts.size() == 1) {
        root = std::move(Parts.front());
    } else {
        root = std::make_unique<TZORExprNodeBoolean>(doAND);
        for (auto& p : Parts) root->AddChild(std::move(p));
    }
    auto rest = ExpressionLike(Condition, std::move(root));
    Condition.AddAndMoveNodesFromExpression(rest.get());
    // The pointers were moved out above, so the vector holds nulls by now and must not be read
    // again.
    Parts.clear();
}

// Moves every equality between a field of Left and a field of Right out of the top-level
// conjuncts of Condition into the two lists; returns how many moved. An ON condition (OnCondition)
// gives up every equality of two fields of the join, so that one naming a single side is refused.
int ExtractJoinConditions(TZORExpression* Condition, TZORAOBase* Left, TZORAOBase* Right, TZORFields& LeftFields,
                          TZORFields& RightFields, bool OnCondition = false) {
    // A join without ON and a SELECT without WHERE both arrive here as null, and count as nothing
    // moved.
    if (!Condition || Condition->IsEmpty()) return 0;
    std::vector<std::unique_ptr<TZORExprNode>> parts, kept;
    // TakeRoot leaves Condition without a tree until Restore at the end, so the parts that are not
    // moved must all reach kept or they are lost from the statement.
    Conjuncts(Condition->TakeRoot(), parts);
    int moved = 0;
    for (auto& part : parts) {
        auto* cmp = dynamic_cast<TZORExprNodeComparison*>(part.get());
        // A quantified comparison is not a plain link between two columns, so it stays in the
        // condition even when its operator is doEQ.
        if (cmp && cmp->Operator == doEQ && cmp->Quantifier() == qUNDEFINED && cmp->ChildCount() == 2) {
            auto* a = dynamic_cast<TZORExprNodeField*>(cmp->Child(0));
            auto* b = dynamic_cast<TZORExprNodeField*>(cmp->Child(1));
            // Outside an ON condition an equality moves only when one field is the right input's:
            // the right input (one item of a FROM list) is asked first, and the left one (all the
            // items before it, asked at every depth of its tree) only when that may move it.
            const bool aRight = a && b && Answers(Right, a), bRight = a && b && Answers(Right, b);
            if (a && b && (OnCondition || aRight || bRight)) {
                const bool aLeft = Answers(Left, a), bLeft = Answers(Left, b);
                TZORExprNodeField* l = nullptr;
                TZORExprNodeField* r = nullptr;
                // The strict test, one side and not the other, also sorts the operands. For WHERE
                // B.y = A.x with A on the left, a is B.y and b is A.x, so the branch below swaps
                // them and l becomes A.x.
                if (aLeft && !aRight && bRight && !bLeft) {
                    l = a;
                    r = b;
                } else if (bLeft && !bRight && aRight && !aLeft) {
                    l = b;
                    r = a;
                } else if (OnCondition && (aLeft || aRight) && (bLeft || bRight)) {
                    // Reached in an ON condition when a name is answered by both inputs or both
                    // names belong to one input. With ON x = x and a column x on each side, all
                    // four flags are true and the operands are taken in the order written.
                    l = a;
                    r = b;
                }
                // l and r are set together. The two lists are parallel: entry i of LeftFields is
                // compared with entry i of RightFields, so both must grow in the same step.
                if (l) {
                    LeftFields.Append(l->TableName(), l->FieldName());
                    RightFields.Append(r->TableName(), r->FieldName());
                    ++moved;
                    // The part stays behind in parts and is destroyed with it; just its names live
                    // on in the lists. Reaching the push below as well would test the equality a
                    // second time as a filter.
                    continue;
                }
            }
        }
        kept.push_back(std::move(part));
    }
    Restore(*Condition, kept);
    return moved;
}

// Children a condition may be pushed into: never below an outer join or into a grouping, and never
// into a FROM subquery (its TOP and DISTINCT come before an outer condition).
std::vector<TZORAOBase*> PushTargets(TZORAOBase* Node, const std::vector<TZORAOBase*>& Opaque) {
    std::vector<TZORAOBase*> out;
    // A listed node offers no children, so the descent in PushConditionsIntoTree goes no deeper
    // than it.
    if (std::find(Opaque.begin(), Opaque.end(), Node) != Opaque.end()) return out;
    if (auto* join = dynamic_cast<TZORAOJoin*>(Node)) {
        // Filtering one input before an inner or cross join gives the same rows as filtering
        // afterwards. Below an outer join it could turn a matched row into one padded with nulls,
        // so an outer join returns an empty list.
        if (join->JoinType() == ajtInner || join->JoinType() == ajtCross) {
            out.push_back(join->Left());
            out.push_back(join->Right());
        }
        return out;
    }
    if (dynamic_cast<TZORAOGroupBy*>(Node)) return out;
    if (dynamic_cast<TZORAOTableExpr*>(Node) && Node->Left()) out.push_back(Node->Left());
    return out;
}

}  // namespace

// The object itself turns into the join and its former content moves to a new left node, so the
// holder of the reference need not change. For A JOIN B JOIN C with an ON after each join, A
// becomes join(A, B) and then join(join(A, B), C).
void TZORTableReference::MakeJoin(std::unique_ptr<TZORTableReference> Right, TZORJoinType Type,
                                  std::unique_ptr<TZORExpression> On, const QStringList& Using, bool Natural) {
    auto left = std::make_unique<TZORTableReference>();
    left->TableType = TableType;
    left->DatabaseName = DatabaseName;
    left->TableName = TableName;
    left->Pseudonym = Pseudonym;
    left->Password = Password;
    left->InMemory = InMemory;
    // The owned members have to move out before the assignments further down. Otherwise setting
    // LeftTable, RightTable or SearchCondition there would destroy the join built by an earlier
    // call.
    left->LeftTable = std::move(LeftTable);
    left->RightTable = std::move(RightTable);
    left->JoinType = JoinType;
    left->NaturalJoin = NaturalJoin;
    left->UsingFields = UsingFields;
    left->SearchCondition = std::move(SearchCondition);
    left->SubQuery = std::move(SubQuery);
    TableType = attJoinedTable;
    DatabaseName.clear();
    TableName.clear();
    Pseudonym.clear();
    Password.clear();
    LeftTable = std::move(left);
    RightTable = std::move(Right);
    JoinType = Type;
    NaturalJoin = Natural;
    UsingFields = Using;
    SearchCondition = std::move(On);
}

// ---- parsing ------------------------------------------------------------------------------------------

std::unique_ptr<TZORTableReference> TZORSQLSelect::ReadParenthesisedReference(int Code) {
    TZORNestingGuard nesting(LLex, 1);
    if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
    std::unique_ptr<TZORTableReference> ref;
    // A second parenthesis is read as the start of a query expression too, since those may be
    // parenthesised themselves.
    if (IsReservedWord(Token, rwSELECT) || Token.TokenType == tktLeftParenthesis) {
        // "(" SELECT ... ")": the query expression reads up to the closing parenthesis.
        ref = std::make_unique<TZORTableReference>();
        ref->TableType = attSubQuery;
        ref->SubQuery = TZORSQLCommand::Create<TZORSQLUnion>(LLex, LQuery);
        GetCurrentToken();
    } else {
        const TTokenType t = Token.TokenType;
        if (t != tktString && t != tktQuotedString && t != tktBracketedString && t != tktReservedWord &&
            t != tktParameter)
            RaiseAtToken(Code, TableExpected);
        ref = ReadTableReference(false);
    }
    if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
    if (Token.TokenType != tktRightParenthesis)
        RaiseAtToken(30179, QStringLiteral("Field name expected, but '%s' found at line %d, column %d"));
    // The result is ignored on purpose: the closing parenthesis may be the last token of the
    // statement, and the alias check below tests AtEnd() for that.
    GetNextToken();
    QString alias;
    if (!AtEnd() && CheckPseudonym(alias)) {
        if (ref->TableType == attJoinedTable) {
            // An alias names the parenthesised join as a whole: nothing reads it.
        } else {
            ref->Pseudonym = alias;
        }
    }
    return ref;
}

// Each pass of the loop reads one join and wraps Ref in it, so a chain of joins groups from the
// left. The method returns at the end of the text or at the first token that cannot start a join,
// leaving that token current for the caller.
void TZORSQLSelect::ParseJoins(std::unique_ptr<TZORTableReference>& Ref) {
    const std::initializer_list<TTokenType> reserved = {tktReservedWord};
    for (;;) {
        if (AtEnd() || Token.TokenType != tktReservedWord) return;
        TZORJoinType type = ajtInner;
        bool natural = false;
        if (IsReservedWord(Token, rwCROSS)) {
            GetNextToken(reserved, 30168, UnexpectedToken);
            type = ajtCross;
        } else {
            if (IsReservedWord(Token, rwNATURAL)) {
                natural = true;
                GetNextToken(reserved, 30169, UnexpectedToken);
            }
            if (IsReservedWord(Token, rwINNER)) {
                GetNextToken(reserved, 30170, UnexpectedToken);
            } else if (IsReservedWord(Token, rwLEFT) || IsReservedWord(Token, rwRIGHT) || IsReservedWord(Token, rwFULL)) {
                // Both flags are taken before GetNextToken replaces Token, because the error code
                // of that call still depends on which keyword was read: 30171 for LEFT, 30172 for
                // RIGHT, 30173 for FULL.
                const bool left = IsReservedWord(Token, rwLEFT), right = IsReservedWord(Token, rwRIGHT);
                type = left ? ajtLeftOuter : right ? ajtRightOuter : ajtFullOuter;
                GetNextToken(reserved, left ? 30171 : right ? 30172 : 30173, UnexpectedToken);
                if (IsReservedWord(Token, rwOUTER)) GetNextToken(reserved, 30174, UnexpectedToken);
            } else if (!natural && !IsReservedWord(Token, rwJOIN)) {
                // A reserved word such as WHERE or ON ends the chain here. After NATURAL this exit
                // is closed, so a missing JOIN is reported below as error 30175.
                return;
            }
        }
        if (!IsReservedWord(Token, rwJOIN))
            throw EZORException(30175, TokenExpected, {QStringLiteral("JOIN"), Token.Text, Token.LineNum, Token.ColumnNum});
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter, tktLeftParenthesis},
                     30176, TableExpected);
        // A right side followed by join keywords takes those joins first.
        std::unique_ptr<TZORTableReference> right = ReadTableReference(false);
        std::unique_ptr<TZORExpression> on;
        QStringList usingFields;
        // A cross or natural join takes no condition of its own. An ON that follows one stays the
        // current token, the next pass returns on it, and it is left to an enclosing join.
        if (!AtEnd() && type != ajtCross && !natural) {
            if (IsReservedWord(Token, rwON)) {
                if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
                on = std::make_unique<TZORExpression>();
                on->SetInMemory(LQuery->InMemory());
                on->ParseForBooleanExpression(LQuery, LLex);
                // The expression parser has moved the shared lexer on, so Token is stale until it
                // is fetched again. The tests for the next clause or join depend on it.
                GetCurrentToken();
                // With a select list of named items, the condition may use their aliases, which
                // are replaced here. For an all-fields list there are no items to take aliases
                // from.
                if (!FAllFields && !FSelectList.empty()) on->ReplacePseudonyms(SelectListForPseudonyms());
            } else if (IsReservedWord(Token, rwUSING)) {
                if (!GetNextToken() || Token.TokenType != tktLeftParenthesis)
                    throw EZORException(30167, TokenExpected,
                                        {QStringLiteral("("), Token.Text, Token.LineNum, Token.ColumnNum});
                if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
                ParseColumnList(usingFields);
                if (!AtEnd() && Token.TokenType == tktRightParenthesis) GetNextToken();
            }
        }
        Ref->MakeJoin(std::move(right), type, std::move(on), usingFields, natural);
    }
}

// Both clauses are optional, and HAVING is accepted without GROUP BY; GroupByFields then stays
// empty and BuildExtendedAOTree still groups. The current token must be the one after the WHERE
// clause or whatever clause came last.
void TZORSQLSelect::ParseGroupByAndHaving() {
    if (!AtEnd() && IsReservedWord(Token, rwGROUP)) {
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        if (!IsReservedWord(Token, rwBY))
            throw EZORException(30185, TokenExpected, {QStringLiteral("BY"), Token.Text, Token.LineNum, Token.ColumnNum});
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        ParseFieldList(GroupByFields);
        GetCurrentToken();
    }
    if (!AtEnd() && IsReservedWord(Token, rwHAVING)) {
        if (!GetNextToken()) RaiseAtEnd(30161, UnexpectedEnd);
        FHavingCondition = std::make_unique<TZORExpression>();
        FHavingCondition->SetInMemory(LQuery->InMemory());
        FHavingCondition->ParseForBooleanExpression(LQuery, LLex);
        GetCurrentToken();
        if (!FAllFields && !FSelectList.empty()) FHavingCondition->ReplacePseudonyms(SelectListForPseudonyms());
    }
}

// ---- the operator tree ----------------------------------------------------------------------------------

bool TZORSQLSelect::NeedsExtendedTree() const {
    // The tests run from the cheapest to the dearest. An aggregate in the select list is enough by
    // itself: SELECT COUNT(*) FROM t has one plain table and no GROUP BY, yet needs a grouping
    // node.
    if (FFromTables.size() != 1 || FFromTables.front().TableType != attTable) return true;
    if (GroupByFields.ItemCount() > 0 || FHavingCondition) return true;
    for (const TZORSQLSelectItem& item : FSelectList)
        if (item.ValueExpr && item.ValueExpr->IsAggregated()) return true;
    return false;
}

std::unique_ptr<TZORAOBase> TZORSQLSelect::CreateAO(TZORTableReference& Ref, TZORQuery* Query, bool AllowUnapplied,
                                                    TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO) {
    switch (Ref.TableType) {
        case attJoinedTable: return CreateJoinedTableAO(Ref, Query, AllowUnapplied, ParentCursor, ParentQueryAO);
        case attSubQuery: {
            std::unique_ptr<TZORAOBase> sub =
                Ref.SubQuery->BuildAOTree(Query, true, AllowUnapplied, ParentCursor, ParentQueryAO);
            // When AllowUnapplied lets a subquery keep conditions it could not place, that is
            // noted for the whole SELECT. The flag is set here and reset at the start of
            // BuildExtendedAOTree, so several subqueries add up.
            if (!Ref.SubQuery->AllConditionsApplied()) FSubqueryHasNotAppliedConditions = true;
            // The subquery's rows are read through a node of their own, named by the alias, so
            // that outer conditions never reach below its TOP or DISTINCT.
            auto node = std::make_unique<TZORAOTableExpr>(std::move(sub));
            node->SetTableAlias(Ref.Pseudonym);
            node->SetParents(ParentQueryAO, ParentCursor);
            // The entry is the subquery's root, which the new node owns. FOpaqueNodes merely
            // borrows the pointer, so it is valid as long as the tree is, and the list is emptied
            // before each extended build.
            FOpaqueNodes.push_back(node->Left());
            return node;
        }
        case attTable:
        default: {
            TZORStatementTable opened(Query, Ref.DatabaseName, Ref.InMemory, Ref.Password, Ref.TableName);
            auto leaf = std::make_unique<TZORAOTable>(Ref.TableName, opened.TakeTable(), opened.TakeDatabase(),
                                                      Ref.Pseudonym);
            leaf->SetParents(ParentQueryAO, ParentCursor);
            return leaf;
        }
    }
}

std::unique_ptr<TZORAOBase> TZORSQLSelect::CreateJoinedTableAO(TZORTableReference& Ref, TZORQuery* Query,
                                                               bool AllowUnapplied, TZORExprCursor* ParentCursor,
                                                               TZORAO* ParentQueryAO) {
    // Both inputs are built first because the extraction below asks the finished nodes which
    // fields they have. A side that is itself a join comes back here through CreateAO.
    std::unique_ptr<TZORAOBase> left = CreateAO(*Ref.LeftTable, Query, AllowUnapplied, ParentCursor, ParentQueryAO);
    std::unique_ptr<TZORAOBase> right = CreateAO(*Ref.RightTable, Query, AllowUnapplied, ParentCursor, ParentQueryAO);
    TZORFields leftFields, rightFields;
    const bool inner = Ref.JoinType == ajtInner;
    const bool outer = !inner && Ref.JoinType != ajtCross;
    // A natural join hands over two empty lists and relies on the NaturalJoin flag passed to the
    // join node.
    if (!Ref.NaturalJoin && Ref.JoinType != ajtCross) {
        if (!Ref.UsingFields.isEmpty()) {
            // USING (id) between A with alias x and B gives x.id on the left and B.id on the
            // right. A side that is a join has no single name, so its column is listed without a
            // table.
            const auto sideName = [](const TZORTableReference& Side) {
                if (Side.TableType == attJoinedTable) return QString();
                return Side.Pseudonym.isEmpty() ? Side.TableName : Side.Pseudonym;
            };
            for (const QString& column : Ref.UsingFields) {
                leftFields.Append(sideName(*Ref.LeftTable), column);
                rightFields.Append(sideName(*Ref.RightTable), column);
            }
        } else {
            ExtractJoinConditions(Ref.SearchCondition.get(), left.get(), right.get(), leftFields, rightFields, true);
            // For an inner join, an equality in WHERE links rows as well as one in ON. With ON A.x
            // = B.x WHERE A.y = B.y the join gets two pairs and WHERE loses that part. An outer
            // join leaves WHERE alone, as the equality would then decide which rows match instead
            // of which remain.
            if (inner)
                ExtractJoinConditions(FSearchCondition.get(), left.get(), right.get(), leftFields, rightFields);
        }
    }
    std::unique_ptr<TZORExpression> residual;
    // What is left of an outer join's ON belongs to the matching. In A LEFT JOIN B ON A.id = B.id
    // AND B.n > 5, id becomes the link and B.n > 5 goes into the join node; an A row without such
    // a B must still appear, padded with nulls.
    if (outer && Ref.SearchCondition && !Ref.SearchCondition->IsEmpty()) residual = std::move(Ref.SearchCondition);
    // Mind the argument order: the right fields come before the left ones.
    auto join = std::make_unique<TZORAOJoin>(std::move(left), std::move(residual), rightFields, leftFields,
                                             Ref.NaturalJoin, Ref.JoinType, std::move(right));
    join->SetParents(ParentQueryAO, ParentCursor);
    // For an inner join the rest of ON is an ordinary filter and may sink into either input. A
    // part that finds no node, or holds an aggregate, raises 20270 whatever AllowUnapplied says.
    if (!outer && Ref.SearchCondition && !Ref.SearchCondition->IsEmpty()) {
        PushConditionsIntoTree(Ref.SearchCondition.get(), join.get(), ParentQueryAO, ParentCursor, false);
        if (!Ref.SearchCondition->IsEmpty())
            throw EZORException(20270, QStringLiteral("ON condition for JOIN is not applicable"));
    }
    return join;
}

// Builds a left-deep tree: FROM A, B, C gives join(join(A, B), C). Each new item takes the WHERE
// equalities that link it to the items before it, so FSearchCondition shrinks from item to item.
std::unique_ptr<TZORAOBase> TZORSQLSelect::BuildMultiTablesTree(TZORQuery* Query, bool AllowUnapplied,
                                                                TZORExprCursor* ParentCursor, TZORAO* ParentQueryAO) {
    std::unique_ptr<TZORAOBase> tree = CreateAO(FFromTables.front(), Query, AllowUnapplied, ParentCursor, ParentQueryAO);
    bool tablesOnly = FFromTables.front().TableType == attTable;
    // For FROM A, B, C WHERE A.x = C.x AND B.y = C.y, item B finds no link and sets crossed. Item
    // C then takes both equalities, n is 2, and linkedAfterCross is set. That flag needs a pass of
    // the loop, so tree is a join by the time it is cast below.
    bool crossed = false, linkedAfterCross = false;
    for (size_t i = 1; i < FFromTables.size(); ++i) {
        std::unique_ptr<TZORAOBase> item = CreateAO(FFromTables[i], Query, AllowUnapplied, ParentCursor, ParentQueryAO);
        TZORFields leftFields, rightFields;
        const int n = ExtractJoinConditions(FSearchCondition.get(), tree.get(), item.get(), leftFields, rightFields);
        tree = std::make_unique<TZORAOJoin>(std::move(tree), nullptr, rightFields, leftFields, false,
                                            n > 0 ? ajtInner : ajtCross, std::move(item));
        tree->SetParents(ParentQueryAO, ParentCursor);
        tablesOnly = tablesOnly && FFromTables[i].TableType == attTable;
        if (n == 0) crossed = true;
        if (n > 0 && crossed) linkedAfterCross = true;
    }
    // A cross join that a later item narrows down grows with the product of the tables before
    // the narrowing: such a list of tables is joined in the order its conditions link them.
    if (tablesOnly && linkedAfterCross) static_cast<TZORAOJoin*>(tree.get())->SetChoosesOrder(true);
    return tree;
}

// Splits Condition at its ANDs and gives each part to the deepest node that can evaluate it. On
// return Condition holds the parts no node took; callers test IsEmpty() to see whether something
// is left.
void TZORSQLSelect::PushConditionsIntoTree(TZORExpression* Condition, TZORAOBase* Root, TZORAO* ParentQueryAO,
                                           TZORExprCursor* ParentCursor, bool AllowAggregates) {
    if (!Condition || Condition->IsEmpty()) return;
    std::vector<std::unique_ptr<TZORExprNode>> parts, left;
    Conjuncts(Condition->TakeRoot(), parts);
    TPushedFilters pushed;
    for (auto& part : parts) {
        // An aggregate has no value before the rows are grouped, so such a part goes back to the
        // condition.
        if (!AllowAggregates && part->IsAggregated()) {
            left.push_back(std::move(part));
            continue;
        }
        // The part's fields are gathered once for every node asked; what the last node that
        // answers them all answers itself is kept for binding them.
        QVarLengthArray<TZORExprNodeField*, 8> fields;
        ForEachField(part.get(), [&](TZORExprNodeField* f) { fields.push_back(f); });
        QVarLengthArray<bool, 8> own(fields.size()), asked(fields.size());
        // A field also counts as answered when the outer query has it, which is what lets a
        // correlated subquery's condition be placed. asked records just what Node itself has. A
        // part without fields, such as a constant comparison, is answered by any node.
        const auto answers = [&](TZORAOBase* Node) {
            bool all = true;
            for (qsizetype i = 0; i < fields.size(); ++i) {
                TZORExprNodeField* f = fields[i];
                asked[i] = Node->FieldExists(f->FieldName(), f->TableName(), false, nullptr, true, false) > 0;
                if (asked[i]) continue;
                if (ParentQueryAO &&
                    ParentQueryAO->FieldExists(f->FieldName(), f->TableName(), false, nullptr, true, false) > 0)
                    continue;
                // The parent cursor is asked by field name alone; the table name plays no part in
                // this lookup.
                if (ParentCursor && ParentCursor->ExprFieldDefs().GetDefNumberByName(f->FieldName()) >= 0) continue;
                all = false;
            }
            // Copied after a full yes only, so a child that refuses leaves own describing the node
            // chosen so far.
            if (all) own = asked;
            return all;
        };
        if (!answers(Root)) {
            left.push_back(std::move(part));
            continue;
        }
        // As deep as a node answers every field; a subquery may read any table of the outer row,
        // which its own fields do not show, so it stays at the top.
        TZORAOBase* target = Root;
        // Over an inner join of A and B, A.x = 5 moves down to A, while A.x > B.y is answered by
        // neither input alone and stays at the join. If both inputs answer, the left one is asked
        // first and gets the part.
        for (bool deeper = !HasSubquery(part.get()); deeper;) {
            deeper = false;
            for (TZORAOBase* child : PushTargets(target, FOpaqueNodes))
                if (answers(child)) {
                    target = child;
                    deeper = true;
                    break;
                }
        }
        // References the node cannot answer read the outer query's row.
        for (qsizetype i = 0; i < fields.size(); ++i) fields[i]->SetGetFromParent(!own[i]);
        pushed.Add(target, ExpressionLike(*Condition, std::move(part)));
    }
    // The filters are handed over once the loop has chosen a target for every part, so the choices
    // are made on an unchanged tree.
    pushed.Apply();
    Restore(*Condition, left);
}

// The order of the steps is the order of evaluation: FROM, expressions named by GROUP BY, WHERE,
// grouping, result fields, HAVING, ORDER BY, and TOP last. Moving a step changes which rows or
// fields the later ones see.
std::unique_ptr<TZORAOBase> TZORSQLSelect::BuildExtendedAOTree(TZORQuery* Query, bool RequestLive,
                                                               bool AllowUnapplied, TZORExprCursor* ParentCursor,
                                                               TZORAO* ParentQueryAO) {
    // CreateAO adds to both members while the tree is built, so leftovers of an earlier build must
    // go first; its node pointers would belong to another tree.
    FSubqueryHasNotAppliedConditions = false;
    FOpaqueNodes.clear();
    std::unique_ptr<TZORAOBase> root =
        FFromTables.size() == 1 ? CreateAO(FFromTables.front(), Query, AllowUnapplied, ParentCursor, ParentQueryAO)
                               : BuildMultiTablesTree(Query, AllowUnapplied, ParentCursor, ParentQueryAO);
    bool grouping = GroupByFields.ItemCount() > 0 || FHavingCondition;
    if (!FAllFields)
        for (const TZORSQLSelectItem& item : FSelectList)
            if (item.ValueExpr && item.ValueExpr->IsAggregated()) grouping = true;

    if (grouping) {
        // An expression the GROUP BY names by its alias becomes a field of a node below the grouping.
        TZORSelectList aliased;
        std::vector<size_t> positions;
        for (size_t i = 0; i < FSelectList.size(); ++i) {
            TZORSQLSelectItem& item = FSelectList[i];
            // Plain columns need no node below, aggregates cannot be computed there, and an item
            // without an alias cannot be named by GROUP BY.
            if (!item.ValueExpr || item.ValueExpr->IsAggregated() || item.Pseudonym.isEmpty()) continue;
            bool named = false;
            // A group name written with a table, as in t.d, means a column and is not matched
            // against aliases.
            for (const TZORSQLSelectItem& g : GroupByFields.Items())
                if (g.TableName.isEmpty() && g.FieldName.compare(item.Pseudonym, Qt::CaseInsensitive) == 0) named = true;
            if (!named) continue;
            aliased.push_back(std::move(item));
            positions.push_back(i);
        }
        // In SELECT price * 2 AS d, COUNT(*) FROM t GROUP BY d, the first item is computed by this
        // extra node, so that the grouping above can find a field d. The items are lent to it and
        // then moved back to their old positions, which keeps the select list's order.
        if (!aliased.empty()) {
            root = std::make_unique<TZORAOTableExpr>(std::move(root));
            root->SetParents(ParentQueryAO, ParentCursor);
            root->SetResultFields(aliased, false);
            for (size_t k = 0; k < positions.size(); ++k) FSelectList[positions[k]] = std::move(aliased[k]);
        }
    } else if (root->IsAOTable()) {
        bool expressions = false;
        for (const TZORSQLSelectItem& item : FSelectList)
            if (item.ValueExpr) expressions = true;
        if (expressions) root = std::make_unique<TZORAOTableExpr>(std::move(root));
    }

    // WHERE has to be pushed before the grouping node exists: it filters single rows, and
    // PushTargets does not go below a grouping.
    PushConditionsIntoTree(FSearchCondition.get(), root.get(), ParentQueryAO, ParentCursor, false);

    TZORAOGroupBy* groupNode = nullptr;
    if (grouping) {
        // Without GROUP BY a null pointer is passed rather than an empty list, which is the case
        // for a lone aggregate or a lone HAVING.
        auto g = std::make_unique<TZORAOGroupBy>(std::move(root), FSelectList,
                                                 GroupByFields.ItemCount() > 0 ? &GroupByFields : nullptr);
        g->SetParents(ParentQueryAO, ParentCursor);
        // Kept because root may be wrapped in another node just below, while HAVING must still
        // reach the grouping itself.
        groupNode = g.get();
        root = std::move(g);
    }
    // A node that already has result fields gets a new one above it, so the select list is set
    // there and does not replace them.
    if (root->HasSetResultFields()) {
        root = std::make_unique<TZORAOTableExpr>(std::move(root));
        root->SetParents(ParentQueryAO, ParentCursor);
    }
    root->SetResultFields(FSelectList, Distinct);
    if (groupNode && FHavingCondition && !FHavingCondition->IsEmpty()) {
        groupNode->SetFilter(ExpressionLike(*FHavingCondition, FHavingCondition->TakeRoot()));
    } else if (FHavingCondition && !FHavingCondition->IsEmpty() && !AllowUnapplied) {
        throw EZORException(20244, QStringLiteral("'Having' condition is not applicable"));
    }
    ApplyOrderBy(root.get());
    // Second try for the parts the first pass could not place, now against the finished tree. What
    // remains is an error, unless AllowUnapplied leaves it in FSearchCondition for the caller to
    // see.
    PushConditionsIntoTree(FSearchCondition.get(), root.get(), ParentQueryAO, ParentCursor, false);
    if (FSearchCondition && !FSearchCondition->IsEmpty() && !AllowUnapplied)
        throw EZORException(30144, QStringLiteral("Search condition is not applicable"));
    // The default of -1 means no TOP, while 0 is a real limit. The node goes on top of everything
    // else so that it counts rows already filtered, grouped and sorted.
    if (TopRowCount >= 0) {
        root = std::make_unique<TZORAOSQLTopRowCount>(std::move(root));
        root->SetTopRowCount(FirstRowNo, TopRowCount);
    }
    (void)RequestLive;
    return root;
}
