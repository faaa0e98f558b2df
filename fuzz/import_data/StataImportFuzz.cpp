// Feeds arbitrary bytes to the import that makes a new project's case table of a .dta file:
// whatever the file holds, the import either makes a table or refuses the file, and never
// crashes or reads out of bounds.

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/data/NewImport.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QString path = dir.filePath(QStringLiteral("input.dta"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    KMisc::TempPath2 = dir.path() + u'/';
    (void)NewImport::ImportStata(path, dir.filePath(QStringLiteral("KVDProj")));
    KMisc::ResetVariables();
    fastdb::ResetFastdb();
    return 0;
}
