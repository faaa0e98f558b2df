#pragma once

// What the two halves of SELECT building share: the parser's messages and the handling of a
// condition as a list of ANDed parts.

#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExpression.h"

#include <QString>

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

class TZORAOBase;

namespace zorsqlselect {

inline const QString UnexpectedEnd = QStringLiteral("Unexpected end of SQL command found at line %d, column %d");
inline const QString TableExpected = QStringLiteral("Table name expected, but '%s' found at line %d, column %d");
inline const QString FieldExpected = QStringLiteral("Field name expected, but '%s' found at line %d, column %d");
inline const QString UnexpectedToken = QStringLiteral("Unexpected token '%s' found at line %d, column %d");
inline const QString TokenExpected = QStringLiteral("Token '%s' expected, but '%s' found at line %d, column %d");

bool IsAnd(const TZORExprNode* N);
// Whether a subquery stands anywhere under Node.
bool HasSubquery(const TZORExprNode* Node);
// Whether Node has a field that F names; asking reveals nothing.
bool Answers(TZORAOBase* Node, TZORExprNodeField* F);
// The ANDed parts of Node, moved into Out (Node itself when it is no AND).
void Conjuncts(std::unique_ptr<TZORExprNode> Node, std::vector<std::unique_ptr<TZORExprNode>>& Out);
// Calls Visit with every field reference under Node, in the order a walk from the left meets
// them. Binding walks every condition this way for every node of the tree: the node's type is
// compared, as the field's class is final, rather than searched for.
template <class F>
void ForEachField(TZORExprNode* Node, F&& Visit) {
    if (!Node) return;
    if (typeid(*Node) == typeid(TZORExprNodeField)) Visit(static_cast<TZORExprNodeField*>(Node));
    for (auto& c : Node->Children) ForEachField(c.get(), Visit);
}
// A new expression over Root with the settings of Model.
std::unique_ptr<TZORExpression> ExpressionLike(const TZORExpression& Model, std::unique_ptr<TZORExprNode> Root);

// Conditions pushed down to the nodes of an operator tree, gathered per node and handed to each
// node at once: a WHERE of thousands of ANDed conditions would otherwise re-flatten the node's
// filter once per condition.
class TPushedFilters {
public:
    void Add(TZORAOBase* Target, std::unique_ptr<TZORExpression> Filter);
    void Apply();

private:
    std::vector<std::pair<TZORAOBase*, std::vector<std::unique_ptr<TZORExpression>>>> FByTarget;
};

}  // namespace zorsqlselect
