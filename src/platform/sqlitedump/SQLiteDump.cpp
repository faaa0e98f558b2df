/*
 * Copies one table of an SQLite database into a tab-separated text file: a line of column names,
 * then a line per row, each ended by CR LF. The query is prepared before the output is opened, so
 * a table that cannot be read leaves the output file alone. Failures return false and leave their
 * text in lastError, which ErrorMessage hands out until the next export clears it.
 */
#include "platform/sqlitedump/SQLiteDump.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <sqlite3.h>

namespace hvCommon {

namespace {

QString lastError;

// Keeps a field on one line. CR LF, a lone CR and a lone LF each become the same \r, so a, CR, LF,
// b gives a\rb. A backslash is doubled, which keeps a literal \t in the text distinct from a tab.
QByteArray escaped(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

QString ErrorMessage() { return lastError; }

bool DB_SQLiteToTSV(const QString& database, const QString& outputFile, const QString& table) {
    lastError.clear();
    if (!QFile::exists(database)) {
        lastError = QStringLiteral("Cannot find the database ") + database;
        return false;
    }
    // A URI with "immutable" reads the file as it is: no lock, no journal, no change.
    const QByteArray uri = QUrl::fromLocalFile(database).toEncoded() + "?mode=ro&immutable=1";
    // SQLite can set this even when the open fails, so the message is read from it and it is
    // closed on that path too.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        lastError = QStringLiteral("Cannot open the database ") + database + QStringLiteral(": ") +
                    QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    // Declared before finalize and so destroyed after it: sqlite3_close refuses a connection that
    // still has a statement.
    struct Close {
        sqlite3* db;
        ~Close() { sqlite3_close(db); }
    } close{db};
    // The name is quoted as an identifier, its quotes doubled, so that it names a table and
    // nothing more.
    QString name = table;
    name.replace(u'"', QStringLiteral("\"\""));
    const QByteArray sql = "SELECT * FROM \"" + name.toUtf8() + '"';
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        lastError = QStringLiteral("Cannot read the table ") + table + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    struct Finalize {
        sqlite3_stmt* s;
        ~Finalize() { sqlite3_finalize(s); }
    } finalize{statement};
    QSaveFile out(outputFile);
    if (!out.open(QIODevice::WriteOnly)) {
        lastError = QStringLiteral("Cannot write ") + outputFile + QStringLiteral(": ") + out.errorString();
        return false;
    }
    const int columns = sqlite3_column_count(statement);
    QByteArray line;
    for (int c = 0; c < columns; ++c) {
        if (c) line += '\t';
        line += escaped(QByteArray(sqlite3_column_name(statement, c)));
    }
    out.write(line + "\r\n");
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            if (c) line += '\t';
            const int type = sqlite3_column_type(statement, c);
            // The tab is already written, so later fields stay in their columns; NULL looks the
            // same as an empty text.
            if (type == SQLITE_NULL) continue;
            if (type == SQLITE_BLOB) {
                const int n = sqlite3_column_bytes(statement, c);
                line += QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, c)), n);
            } else {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                // The length is taken after sqlite3_column_text, which converts numbers to text:
                // the integer 42 becomes 2 bytes.
                line += escaped(QByteArray(text, sqlite3_column_bytes(statement, c)));
            }
        }
        out.write(line + "\r\n");
    }
    // The loop also ends on an error; the rows written so far are then dropped with the temporary
    // file.
    if (step != SQLITE_DONE) {
        lastError = QStringLiteral("Cannot read the table ") + table + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
        out.cancelWriting();
        return false;
    }
    // Fails as well when an earlier write did, so the writes above need no test of their own.
    if (!out.commit()) {
        lastError = QStringLiteral("Cannot write ") + outputFile + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

}  // namespace hvCommon
