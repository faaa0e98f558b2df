// Feeds arbitrary text to the xBase expression compiler as a filter from a shared project file,
// then evaluates what compiles over the records of a small table, so that the parser, the type
// checks and the evaluator meet hostile operator chains, nesting and function arguments.

#include "platform/dbf/DbfTable.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace kv::dbf;

namespace {

DbfTable* sampleTable() {
    static QTemporaryDir dir(QFileInfo::exists(QStringLiteral("/dev/shm"))
                                 ? QStringLiteral("/dev/shm/kvfuzzXXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/kvfuzzXXXXXX"));
    static DbfTable* table = [] {
        const QString file = dir.filePath(QStringLiteral("t.dbf"));
        DbfTable::createTable(file, QStringLiteral("NAME,C,10;AGE,I,4,NULL;SCORE,B,10,2;OK,L,1;"
                                                   "BORN,D,8,NULL;SEEN,Z,8,NULL;NOTE,MEMO,10"));
        auto* t = new DbfTable;
        t->open(file);
        t->append();
        t->setString(0, "Smith");
        t->setInteger(1, 42);
        t->setFloat(2, 3.5);
        t->setBoolean(3, true);
        t->setDate(4, QDate(1980, 5, 17));
        t->setString(6, "hello world");
        t->post();
        t->append();  // NULLs and empty values
        t->post();
        return t;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DbfTable* t = sampleTable();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!t->isExprValid(text)) return 0;
    for (t->first(); !t->eof(); t->next()) {
        try {
            (void)t->evaluate(text);
        } catch (const EDbfError&) {
        }
    }
    return 0;
}
