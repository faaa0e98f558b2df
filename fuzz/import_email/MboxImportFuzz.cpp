// Any bytes as a mailbox: every message's fields into the working files of a new project.
// Nothing may crash or hang, and an import that fails says why.

#include "import/email/Mbox.h"

#include <QDir>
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
    const QString file = dir.filePath(QStringLiteral("in.mbox"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    MboxImport::TMbox mbox;
    mbox.OutputFolder = out + u'/';
    mbox.MaxMessageBytes = 1 << 20;
    if (!mbox.MboxToKVD(file, {"0", "1", "2", "3", "4", "5", "6"}) && mbox.LastError().isEmpty()) std::abort();
    return 0;
}
