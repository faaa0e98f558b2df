#pragma once

// The SQLite side of the engine benches: statements run or prepared on an open connection, any
// failure thrown with SQLite's own message so a bench stops instead of timing an error.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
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

// Steps through a query's result, reading every column as its stored type; gives the row count.
inline qint64 ReadAll(sqlite3* Db, const char* Sql) {
    sqlite3_stmt* s = Prepare(Db, Sql);
    qint64 rows = 0;
    const int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(s, i)) {
                case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(s, i)); break;
                case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(s, i)); break;
                case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(s, i)); break;
                default: break;
            }
        }
        ++rows;
    }
    sqlite3_finalize(s);
    return rows;
}

// ---- memory and temporary files of the process -------------------------------------------------------

inline qint64 StatusKB(const char* Key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray key = QByteArray(Key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Starts a new peak: the kernel resets the high-water mark to the current resident size.
inline qint64 ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
    return StatusKB("VmRSS");
}

inline double PeakGrowthMB(qint64 BaselineKB) {
    return double(std::max<qint64>(0, StatusKB("VmHWM") - BaselineKB)) / 1024.0;
}

inline qint64 FolderBytes(const QString& Folder) {
    qint64 bytes = 0;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) bytes += QFileInfo(it.next()).size();
    return bytes;
}

}  // namespace benchsqlite
