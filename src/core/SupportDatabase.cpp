#include "core/SupportDatabase.h"

#include <stdexcept>

SupportDatabase::~SupportDatabase() = default;

namespace Sup {

namespace {

FieldSchema field(const char* name, FieldType type, int size = 0, int zlibLevel = -1) {
    FieldSchema f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    if (zlibLevel >= 0) {
        f.compression = Compression::Zlib;
        f.level = zlibLevel;
    }
    return f;
}

std::vector<TableSchema> makeSchema() {
    using T = FieldType;
    std::vector<TableSchema> s;
    s.push_back({kOutput,
                 {field("PageId", T::AutoInc), field("PageDate", T::DateTime), field("PageInfo", T::WideMemo, 0, 2),
                  field("PageType", T::Integer), field("PageContent", T::Blob, 0, 2),
                  field("PageComment", T::Blob, 0, 2), field("PageRandomKey", T::Integer, 0, 2)},
                 {}});
    s.push_back({kLog,
                 {field("SessionNo", T::Integer), field("LogDate", T::DateTime), field("Command", T::WideFixedChar, 3),
                  field("Options", T::WideMemo, 0, 9), field("Comment", T::WideMemo, 0, 9)},
                 {}});
    s.push_back({kMM,
                 {field("MMId", T::AutoInc), field("MMInfo", T::WideMemo, 0, 9), field("MMType", T::Integer),
                  field("MMContent", T::Blob, 0, 9), field("MMRandomKey", T::Integer)},
                 {}});
    s.push_back({kMisc, {field("Type", T::Integer), field("Info", T::WideMemo), field("Content", T::WideMemo, 0, 9)}, {}});
    s.push_back({kLink,
                 {field("RecordID", T::FixedChar, 12), field("BookmarkID", T::FixedChar, 12),
                  field("Context", T::WideMemo, 0, 9)},
                 {}});
    return s;
}

}  // namespace

const std::vector<TableSchema>& Schema() {
    static const std::vector<TableSchema> schema = makeSchema();
    return schema;
}

const TableSchema& SchemaOf(const QString& tableName) {
    for (const TableSchema& t : Schema())
        if (t.name.compare(tableName, Qt::CaseInsensitive) == 0) return t;
    throw std::out_of_range("no support table " + tableName.toStdString());
}

}  // namespace Sup

QString SupFilterText(const QString& value) {
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
