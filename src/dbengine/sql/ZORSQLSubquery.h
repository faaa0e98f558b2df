#pragma once

// The subqueries written inside expressions: parsed where the expression parser meets them, run on
// demand against the outer query's row.

#include "dbengine/expr/ZORExprServices.h"

#include <memory>

class TZORLexer;
class TZORQuery;

// The SELECT at the lexer's current token, leaving the lexer on the token after it.
std::unique_ptr<TZORSubqueryStatement> ZORParseSubquery(TZORQuery* Query, TZORLexer* Lexer);
