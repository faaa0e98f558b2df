#pragma once

// Access databases (".mdb", ".accdb") read through libmdb: table names, each table's fields
// with their type codes and sizes, and its rows as texts.
//
// Type codes are those of Access's own field types (1 Boolean, 2 Byte, 3 Integer, 4 Long,
// 5 Currency, 6 Single, 7 Double, 8 Date/Time, 9 Binary, 10 Text, 11 OLE object, 12 Memo,
// 15 Replication ID, 20 Decimal). The file stores the same numbers except Decimal, which it
// keeps as 16; MdbTypeCode translates. Multi-valued and attachment fields (18 in the file) have
// no code of their own and are passed on as 18. Text sizes are in characters: files of the
// Access 2000 format and later store two bytes a character and give twice that.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kv::access {

class EAccessError : public std::runtime_error {
public:
    explicit EAccessError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

struct FieldInfo {
    QString name;
    int type = 0;
    int size = 0;
};

// The type code of a field from the code the file stores.
int MdbTypeCode(int storedType);
// The size in characters of a text field from its stored size.
int MdbTextSize(int storedSize, bool twoBytesACharacter);

class MdbDatabase {
public:
    // Raises EAccessError when the file is no Access database.
    explicit MdbDatabase(const QString& fileName);
    ~MdbDatabase();
    MdbDatabase(const MdbDatabase&) = delete;
    MdbDatabase& operator=(const MdbDatabase&) = delete;

    // Every table, the system tables ("MSys...") included, in the catalogue's order.
    QStringList tableNames() const;
    std::vector<FieldInfo> fields(const QString& table) const;
    // Calls row with each row's texts (dates as "yyyy-MM-dd HH:mm:ss", empty for null), up to
    // maxRows rows (all when negative); row returns false to stop.
    void readRows(const QString& table, int maxRows, const std::function<bool(const QStringList&)>& row) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace kv::access
