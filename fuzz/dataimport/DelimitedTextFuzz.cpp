// Feeds arbitrary bytes to the delimited-text reader: the first byte chooses the separator (odd:
// tab, even: comma), the rest is the file. Reading every record, decoding and typing every
// value, and for small inputs the whole import into a case table, must neither crash nor read
// out of bounds, and a table that is written must hold exactly the records counted.

#include "platform/dataimport/DataFileImport.h"
#include "platform/dataimport/DelimitedText.h"
#include "platform/dbf/DbfTable.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char separator = (data[0] & 1) ? '\t' : ',';
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    kv::dataimport::DelimitedReader reader(bytes, separator);
    const kv::dataimport::FieldDecoder decoder = kv::dataimport::DecoderFor(bytes);
    std::vector<kv::dataimport::ColumnTyper> typers;
    qint64 lastLine = 0;
    while (reader.next() == kv::dataimport::DelimitedReader::Status::Record) {
        if (reader.recordLine() <= lastLine) std::abort();  // lines only move forward
        lastLine = reader.recordLine();
        const auto& fields = reader.fields();
        if (typers.size() < fields.size()) typers.resize(fields.size(), kv::dataimport::ColumnTyper(127));
        for (size_t i = 0; i < fields.size(); ++i) {
            (void)decoder.decode(fields[i]);
            typers[i].add(fields[i], decoder.utf8());
        }
    }
    for (const auto& t : typers) (void)t.result();

    if (bytes.size() > 4096) return 0;
    static QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QString in = dir.filePath(QStringLiteral("input.csv"));
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(bytes);
    }
    kv::dataimport::DelimitedImportOptions o;
    o.separator = separator;
    const QString table = dir.filePath(QStringLiteral("out.dbf"));
    const auto r = kv::dataimport::ImportDelimitedFile(in, table, o);
    if (r.ok) {
        kv::dbf::DbfTable t;
        t.open(table, kv::dbf::OpenMode::ReadOnly);
        if (qint64(t.recordCount(false)) != r.records) std::abort();
        for (t.first(); !t.eof(); t.next())
            for (int i = 0; i < t.fieldCount(); ++i) (void)t.asString(i);
    }
    return 0;
}
