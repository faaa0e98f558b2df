#include "dbengine/sql/ZORSQLSubquery.h"

std::unique_ptr<TZORSubqueryStatement> ZORParseSubquery(TZORQuery* /*Query*/, TZORLexer* /*Lexer*/) { return nullptr; }
