// Feeds arbitrary parts to the document readers: the input, split at lines of "=====", becomes
// the body of a .docx, the content of an .odt, the parts of a .pptx (presentation,
// relationships, first slide, its relationships, its notes) and the package document of an
// e-pub. Reading must end in text or a damage error, never a crash, a hang or a read out of
// bounds.

#include "import/documents/hvEpubImporter.h"
#include "platform/office/OfficeReaders.h"
#include "platform/runtime/Exceptions.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <zip.h>

namespace {

bool writeZip(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& members) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    for (const auto& [name, bytes] : members) {
        zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!src || zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    static QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    std::vector<QByteArray> p(6);
    int at = 0;
    for (const QByteArray& line : parts) {
        if (line == "=====") {
            if (++at >= int(p.size())) break;
            continue;
        }
        p[size_t(at)] += line + '\n';
    }
    const QString docx = dir.filePath(QStringLiteral("in.docx"));
    const QString odt = dir.filePath(QStringLiteral("in.odt"));
    const QString pptx = dir.filePath(QStringLiteral("in.pptx"));
    try {
        QTextDocument doc;
        if (writeZip(docx, {{"word/document.xml", p[0]}})) kv::office::ReadDocx(docx, &doc);
    } catch (const kv::rt::Exception&) {
    }
    try {
        QTextDocument doc;
        if (writeZip(odt, {{"content.xml", p[0]}})) kv::office::ReadOdt(odt, &doc);
    } catch (const kv::rt::Exception&) {
    }
    try {
        if (writeZip(pptx, {{"ppt/presentation.xml", p[1]},
                            {"ppt/_rels/presentation.xml.rels", p[2]},
                            {"ppt/slides/slide1.xml", p[3]},
                            {"ppt/slides/_rels/slide1.xml.rels", p[4]},
                            {"ppt/notesSlides/notesSlide1.xml", p[5]}}))
            (void)kv::office::ReadPptxSlides(pptx);
    } catch (const kv::rt::Exception&) {
    }
    QString opf = QString::fromUtf8(p[0]), section, attributes, value;
    hvEpubImporter::TEpubBook::ExtractXMLSection(opf, QStringLiteral("manifest"), section, QStringLiteral("</manifest>"));
    for (int i = 0; i < 1000; ++i) {
        hvEpubImporter::TEpubBook::ExtractXMLSectionOrTag2(section, QStringLiteral("item"), attributes);
        if (attributes.isEmpty()) break;
        hvEpubImporter::TEpubBook::ExtractXMLValue(attributes, QStringLiteral("href"), value);
    }
    hvEpubImporter::TEpubBook::ExtractXMLTag2(opf, QStringLiteral("dc:creator"), value);
    return 0;
}
