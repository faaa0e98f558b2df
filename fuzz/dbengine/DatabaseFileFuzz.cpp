// Opens arbitrary bytes as a database file and walks it: every page read, one page allocated and
// applied, one freed, an object id drawn. A damaged file must end in an engine error, never in a
// crash, an out-of-bounds access or an endless loop.
//
// Input that starts with the database signature is taken as the whole file. Any other input
// patches a small valid database (pairs of a 16-bit position and a byte), so that the mutations
// reach the maps and page headers instead of stopping at the signature.

#include "dbengine/core/ZORException.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "platform/runtime/Exceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

QByteArray Template(const QString& path) {
    static QByteArray bytes;
    if (!bytes.isEmpty()) return bytes;
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(path, {}, 48, 2);
        for (int i = 0; i < 40; ++i) {
            TZORPage* p = m.AddPage(0, pgtTableRecord);
            m.PutPage(p);
        }
        m.ApplyChanges(0);
        for (qint32 n : {5, 9, 17}) m.RemovePage(0, n);
        m.ApplyChanges(0);
    }
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    return bytes;
}

void Walk(const QString& path) {
    TZORDiskPageManager m;
    m.FLockRetryCount = 1;
    bool readOnly = false, repair = false, multi = false;
    m.OpenDatabase(path, {}, readOnly, repair, false, multi);
    const qint32 total = m.GetPageCount();
    for (qint32 n = 0; n < total && n < 200; ++n) {
        if (m.FreeSpaceManager()->IsMapPage(n)) continue;
        TZORPage* p = m.GetPage(0, n, ZORAnyPageType);
        m.PutPage(p);
    }
    TZORPage* added = m.AddPage(0, pgtTableBlob);
    const qint32 addedNo = added->FPageNo;
    m.PutPage(added);
    m.ApplyChanges(0);
    m.RemovePage(0, addedNo);
    m.ApplyChanges(0);
    (void)m.GetNextObjectID();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QString path = dir.filePath(QStringLiteral("input.db"));
    QByteArray file;
    if (size >= 16 && std::memcmp(data, ZORDatabaseSignature, 16) == 0) {
        file = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    } else {
        try {
            file = Template(dir.filePath(QStringLiteral("template.db")));
        } catch (...) {
            return 0;
        }
        if (file.isEmpty()) return 0;
        for (size_t i = 0; i + 3 <= size; i += 3) {
            const size_t at = (size_t(data[i]) | size_t(data[i + 1]) << 8) % size_t(file.size());
            file[qsizetype(at)] = char(data[i + 2]);
        }
    }
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(file);
    }
    try {
        Walk(path);
    } catch (const EZORException&) {
    } catch (const kv::rt::EIntOverflow&) {
    }
    return 0;
}
