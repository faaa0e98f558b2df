// Any bytes as the files of other tools' projects. The first byte chooses the reader: a
// HyperResearch study, a hermeneutic unit's XML export, an N6 project (the rest split at lines
// "=====" into DOCSYS, IndexSys, a document and its unit list), Ethnograph number and coding
// records, or a transcript. An import must end in a project or a message (a failure without a
// reason, or a success without a case, is a fault), never a crash or a hang.

#include "exchange/AtlasImport.h"
#include "exchange/EthnographImport.h"
#include "exchange/HyperResearchImport.h"
#include "exchange/N6Import.h"
#include "import/documents/TranscriberTools.h"
#include "platform/runtime/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void writeFile(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

void check(const ForeignImport::ImportResult& r) {
    if (!r.ok && r.error.isEmpty()) std::abort();
    if (r.ok && r.cases < 1) std::abort();
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui\nleak:libQt6Core\nleak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString root = dir.path();
    QDir(root + QStringLiteral("/p")).removeRecursively();
    QDir(root + QStringLiteral("/work")).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/work"));
    ForeignImport::ImportSettings settings;
    settings.coder = QStringLiteral("Ann");
    settings.day = QStringLiteral("46000");
    int key = 0;
    settings.newKey = [&key] { return QStringLiteral("K%1").arg(++key); };
    const QString work = root + QStringLiteral("/work/");
    try {
        switch (data[0] % 5) {
            case 0:
                writeFile(root + QStringLiteral("/p/talk.txt"), "Hello there friend. Good day to all.\r\n");
                writeFile(root + QStringLiteral("/p/s.hs2"), input);
                check(ForeignImport::ImportHS2(root + QStringLiteral("/p/s.hs2"), work, settings));
                break;
            case 1: {
                ForeignImport::HermeneuticUnit unit;
                QString error;
                if (!ForeignImport::ReadHermeneuticUnit(input, unit, error) && error.isEmpty()) std::abort();
                break;
            }
            case 2: {
                const QList<QByteArray> parts = input.split('\n');
                QByteArray files[4];
                int at = 0;
                for (const QByteArray& line : parts) {
                    if (line == "=====") {
                        if (++at >= 4) break;
                        continue;
                    }
                    files[at] += line + '\n';
                }
                writeFile(root + QStringLiteral("/p/s.stp"), "project");
                writeFile(root + QStringLiteral("/p/DATABASE/DOCSYS"), files[0]);
                writeFile(root + QStringLiteral("/p/DATABASE/IndexSys"), files[1]);
                writeFile(root + QStringLiteral("/p/DATABASE/DOCFILES/a.txt"), files[2]);
                writeFile(root + QStringLiteral("/p/DATABASE/DOCFACTS/a.txt"), files[3]);
                check(ForeignImport::ImportN6(root + QStringLiteral("/p/s.stp"), work, settings));
                break;
            }
            case 3: {
                const QStringList lines = ForeignImport::ReadNumRecords(input);
                const auto codings = ForeignImport::ReadCodRecords(input, 1);
                (void)lines;
                (void)codings;
                break;
            }
            case 4: {
                writeFile(root + QStringLiteral("/p/t.trs"), input);
                const TTranscriberFile t(root + QStringLiteral("/p/t.trs"));
                (void)t.FullTranscription();
                (void)t.FullHTMLTranscription();
                break;
            }
        }
    } catch (const kv::rt::Exception&) {
        // a reader's own message for a file it cannot read
    }
    return 0;
}
