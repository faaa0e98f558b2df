/*
 * Writes a small SQLite library from plain C++ values, so that a test can state its references,
 * groups and files in a single call to makeDatabase. The tables are created first, then the
 * references go in through one statement that is bound anew for each row, followed by the groups
 * and the file paths. The column constants serve as keys of Reference::values and, because
 * parameters also count from 1, directly as parameter numbers. The target must not hold these
 * tables yet, or CREATE TABLE fails.
 */
#pragma once

// A newer reference library's database, written for the tests: the reference table of 60
// columns, the groups with their member lists and the attached files.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <tuple>
#include <vector>

namespace endnote_files {

// Column n (1-based) of the reference table.
constexpr int kId = 1, kType = 4, kAuthor = 5, kYear = 6, kTitle = 7, kSecondaryTitle = 9, kSecondaryAuthor = 13,
              kAbstract = 21;

struct Reference {
    int id;
    std::map<int, QString> values;
};

inline void exec(sqlite3* db, const QString& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message), SQLITE_OK) << message;
}

inline void makeDatabase(const QString& file, const std::vector<Reference>& refs,
                  const std::vector<std::tuple<int, QString, std::vector<int>>>& groups,
                  const std::vector<std::pair<int, QString>>& files) {
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(file).absolutePath());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    QStringList columns;
    // The columns c1 to c60 have no declared type, so SQLite keeps each value in the type it was
    // bound with.
    for (int i = 1; i <= 60; ++i) columns << QStringLiteral("c%1").arg(i);
    exec(db, QStringLiteral("CREATE TABLE refs(%1)").arg(columns.join(u',')));
    exec(db, QStringLiteral("CREATE TABLE groups(group_id, spec_id, spec, members BLOB)"));
    exec(db, QStringLiteral("CREATE TABLE file_res(refs_id, file_path)"));
    sqlite3_stmt* insert = nullptr;
    QStringList marks;
    for (int i = 1; i <= 60; ++i) marks << QStringLiteral("?");
    ASSERT_EQ(sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO refs VALUES(%1)").arg(marks.join(u',')).toUtf8().constData(), -1,
                                 &insert, nullptr),
              SQLITE_OK);
    for (const Reference& r : refs) {
        sqlite3_reset(insert);
        // A reset keeps the old bindings. Without this line a column the next reference does not
        // set would repeat the value of the one before instead of being NULL.
        sqlite3_clear_bindings(insert);
        sqlite3_bind_int(insert, kId, r.id);
        for (const auto& [column, value] : r.values) {
            const QByteArray v = value.toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy; v is gone by the time the row is
            // stepped.
            sqlite3_bind_text(insert, column, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    }
    sqlite3_finalize(insert);
    for (const auto& [id, name, members] : groups) {
        // Four fixed bytes, the member count, then the member ids, four bytes each in the
        // machine's byte order: two members give 4 + 4 + 8 = 16 bytes. The length is passed
        // because the literal contains zero bytes.
        QByteArray blob = QByteArray("\x01\x00\x00\x00", 4);
        const quint32 n = quint32(members.size());
        blob += QByteArray(reinterpret_cast<const char*>(&n), 4);
        for (int m : members) blob += QByteArray(reinterpret_cast<const char*>(&m), 4);
        sqlite3_stmt* g = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO groups VALUES(?, 0, ?, ?)", -1, &g, nullptr);
        sqlite3_bind_int(g, 1, id);
        const QByteArray spec = ("<group><name>" + name + "</name></group>").toUtf8();
        sqlite3_bind_text(g, 2, spec.constData(), int(spec.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(g, 3, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(g), SQLITE_DONE);
        sqlite3_finalize(g);
    }
    for (const auto& [id, path] : files)
        exec(db, QStringLiteral("INSERT INTO file_res VALUES(%1, '%2')").arg(id).arg(path));
    sqlite3_close(db);
}

}  // namespace endnote_files
