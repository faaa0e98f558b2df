/*
 * Converts a document to an RTF file, choosing the route by the file's extension. Word,
 * OpenDocument and PDF sources are read into a QTextDocument and written by the RTF writer, so
 * they work without LibreOffice; the other formats go through an office converter. That converter
 * is either the shared one, kept between hvCreateWordObject and hvDestroyWordObject, or one made
 * for a single call. Both routes end in writeFile.
 */
#include "import/documents/hvComObjUtilities.h"

#include "core/UiServices.h"
#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficePackage.h"
#include "platform/office/OfficeReaders.h"
#include "platform/pdf/PdfText.h"
#include "platform/richtext/RtfWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextDocument>

#include <memory>

namespace hvComObjUtilities {

namespace {

// Owns the batch's converter; null means that no batch is open. Batches are not counted, so one
// hvDestroyWordObject ends it however often hvCreateWordObject was called.
std::unique_ptr<kv::office::OfficeConverter> batchConverter;

void show(bool showErrors, const QString& message) {
    if (showErrors) Ui().plainMessage(message);
}

// QSaveFile replaces the target only at commit, so a failed or short write leaves an existing file
// as it was.
void writeFile(const QString& target, const QByteArray& bytes) {
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw kv::office::EOfficeError(QStringLiteral("The file %1 cannot be written.").arg(target));
}

void documentToRtfFile(const QTextDocument& doc, const QString& target) {
    writeFile(target, richtext::writeRtf(&doc, 0, doc.characterCount()));
}

// The converted file through LibreOffice, moved over the target.
void convertThroughOffice(kv::office::OfficeConverter& converter, const QString& source, const QString& target) {
    QTemporaryDir out;
    if (!out.isValid()) throw kv::office::EOfficeError(QStringLiteral("No temporary folder can be made."));
    const QString made = converter.convert(source, QStringLiteral("rtf"), out.path());
    QFile file(made);
    if (!file.open(QIODevice::ReadOnly)) throw kv::office::EOfficeError(QStringLiteral("%1 cannot be read.").arg(made));
    // The bytes must be read here, since the temporary folder and the converted file in it are
    // removed when this function returns.
    writeFile(target, file.readAll());
}

}  // namespace

bool WordObjectRunning() {
    return batchConverter != nullptr;
}

bool hvCreateWordObject(bool ShowErrors) {
    if (batchConverter) return true;
    // Kept in a local until it proves available, so that a failed start does not make
    // WordObjectRunning report a batch.
    auto converter = std::make_unique<kv::office::OfficeConverter>();
    if (!converter->isAvailable()) {
        show(ShowErrors, QStringLiteral("Unable to load MS Word."));
        return false;
    }
    batchConverter = std::move(converter);
    return true;
}

void hvDestroyWordObject() {
    batchConverter.reset();
}

bool hvWordDOCToRTF(const QString& Source, const QString& Target, bool Overwrite, bool ShowErrors) {
    static const QStringList supported = {".DOC", ".DOCX", ".HTM", ".HTML", ".MHT", ".MHTML", ".ODT", ".PDF", ".RTF", ".TXT"};
    const QFileInfo info(Source);
    // "report.final.docx" gives ".DOCX"; a name without an extension gives an empty text, which is
    // not in the list and is refused.
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix().toUpper();
    if (!supported.contains(ext)) {
        show(ShowErrors, QStringLiteral("File ") + Source + QStringLiteral(" is not supported."));
        return false;
    }
    if (!info.exists()) {
        show(ShowErrors, QStringLiteral("File ") + Source + QStringLiteral(" does not exist."));
        return false;
    }
    // Only the last extension is replaced: "report.v2.doc" becomes "report.v2.rtf" in the same
    // folder. For "notes.rtf" the default target is the source itself, so the call is refused
    // unless Overwrite is set.
    const QString target = Target.isEmpty() ? info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".rtf") : Target;
    if (QFileInfo::exists(target) && !Overwrite) {
        show(ShowErrors, QStringLiteral("File ") + target + QStringLiteral(" already exists."));
        return false;
    }
    try {
        if (ext == QLatin1String(".DOCX") || ext == QLatin1String(".ODT")) {
            QTextDocument doc;
            if (ext == QLatin1String(".DOCX"))
                kv::office::ReadDocx(Source, &doc);
            else
                kv::office::ReadOdt(Source, &doc);
            documentToRtfFile(doc, target);
            return true;
        }
        if (ext == QLatin1String(".PDF")) {
            QTextDocument doc;
            kv::pdf::PdfToDocument(Source, &doc);
            documentToRtfFile(doc, target);
            return true;
        }
        // The other formats need LibreOffice: the batch's, or one for this file alone.
        std::unique_ptr<kv::office::OfficeConverter> own;
        kv::office::OfficeConverter* converter = batchConverter.get();
        if (!converter) {
            own = std::make_unique<kv::office::OfficeConverter>();
            if (!own->isAvailable()) {
                show(ShowErrors, QStringLiteral("Unable to load MS Word."));
                return false;
            }
            converter = own.get();
        }
        convertThroughOffice(*converter, Source, target);
        return true;
    } catch (const kv::rt::Exception& e) {
        show(ShowErrors, QStringLiteral("Error converting file ") + Source + QStringLiteral(".\r\n\r\n") + e.Message());
        return false;
    }
}

}  // namespace hvComObjUtilities
