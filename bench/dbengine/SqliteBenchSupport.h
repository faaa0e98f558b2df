#pragma once

// The SQLite side of the engine benches: statements run or prepared on an open connection, any
// failure thrown with SQLite's own message so a bench stops instead of timing an error.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace benchsqlite {

inline void Exec(sqlite3* Db, const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

inline sqlite3_stmt* Prepare(sqlite3* Db, const char* Sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(Db, Sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
    return s;
}

}  // namespace benchsqlite
