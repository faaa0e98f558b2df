// Any bytes as a file of tagged references: scanned for its fields, then imported with every
// field it has into a working table. Nothing may crash or hang, and an import that fails says why.

#include "import/references/RisImport.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui\nleak:libQt6Core\nleak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QString file = dir.filePath(QStringLiteral("refs.ris"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    ImportRISFrm::TRisReader reader;
    QString error;
    if (!reader.Scan(file, &error)) {
        if (error.isEmpty()) std::abort();
        return 0;
    }
    ImportRISFrm::RisOptions options;
    for (int n = 1; n <= ImportRISFrm::kRisFieldCount; ++n)
        if (reader.Field(n).width > 0) options.fields.push_back(n);
    options.mergePages = size % 2 == 0;
    options.yearAsDate = size % 3 == 0;
    error.clear();
    const QString table = dir.filePath(QStringLiteral("refs.dbf"));
    if (!reader.Import(file, table, options, {}, &error) && error.isEmpty()) std::abort();
    return 0;
}
