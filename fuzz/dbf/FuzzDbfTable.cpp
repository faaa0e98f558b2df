// Feeds arbitrary bytes to the table reader as a table file and its memo file, then reads every
// field of every record and evaluates an expression over them, so that damaged headers, field
// lists and memo pointers are exercised along the paths the program takes.
//
// Input layout: a 2-byte little-endian length n, n bytes of table file, the rest memo file.

#include "platform/dbf/DbfTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace kv::dbf;

namespace {

void writeFile(const QString& path, const char* data, qsizetype size) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(QFileInfo::exists(QStringLiteral("/dev/shm"))
                                 ? QStringLiteral("/dev/shm/kvfuzzXXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/kvfuzzXXXXXX"));
    if (size < 2 || !dir.isValid()) return 0;
    const size_t n = qMin<size_t>(size - 2, data[0] | (data[1] << 8));
    const char* bytes = reinterpret_cast<const char*>(data) + 2;
    const QString table = dir.filePath(QStringLiteral("t.dbf"));
    writeFile(table, bytes, static_cast<qsizetype>(n));
    writeFile(dir.filePath(QStringLiteral("t.fpt")), bytes + n, static_cast<qsizetype>(size - 2 - n));
    writeFile(dir.filePath(QStringLiteral("t.dbt")), bytes + n, static_cast<qsizetype>(size - 2 - n));
    try {
        DbfTable t;
        t.open(table, OpenMode::ReadOnly);
        int records = 0;
        for (t.first(); !t.eof() && records < 64; t.next(), ++records) {
            for (int i = 0; i < t.fieldCount(); ++i) {
                try {
                    (void)t.asString(i);
                    (void)t.isNull(i);
                    (void)t.asBytes(i);
                    if (i == 0)
                        (void)t.evaluate(QStringLiteral("EMPTY(%1) OR ISNULL(%1)").arg(t.fieldName(i)));
                } catch (const EDbfError&) {
                }
            }
        }
        (void)t.recordCount(true);
    } catch (const EDbfError&) {
    }
    return 0;
}
