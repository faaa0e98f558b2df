// Any bytes as a REFI-QDA project package: input that starts as a zip archive is the package
// itself; any other input is the project document ("project.qde") of a package made around it,
// with one text source beside it. The import must end in a project or a message, never a crash,
// a hang or a read outside the unpacked package.

#include "exchange/QdpxImport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <zip.h>

namespace {

bool writeZip(const QString& path, const QByteArray& project) {
    static const QByteArray source = "First line of the interview.\nSecond line.\n";
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    for (const auto& [name, bytes] : {std::pair{"project.qde", &project}, std::pair{"Sources/a.txt", &source}}) {
        zip_source_t* src = zip_source_buffer(z, bytes->constData(), zip_uint64_t(bytes->size()), 0);
        if (!src || zip_file_add(z, name, src, ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

}  // namespace

// Qt's platform plugin and the font database keep allocations until the process ends.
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
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString package = dir.filePath(QStringLiteral("in.qdpx"));
    if (input.startsWith("PK")) {
        QFile f(package);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(input);
    } else if (!writeZip(package, input)) {
        return 0;
    }
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const hvImportXML::QdpxImportResult r = hvImportXML::ImportQDPXfile(package, work + u'/');
    if (!r.ok && r.error.isEmpty()) std::abort();
    if (r.ok && r.cases < 0) std::abort();
    return 0;
}
