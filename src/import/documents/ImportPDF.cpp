/*
 * Loads a PDF into a rich text editor by way of work files in the temporary folder. ImportPDFEx
 * copies the PDF there, has a PdfTool turn it into an RTF file, loads that and deletes it. While
 * the tool runs, it sends progress messages that hvAppMessenger1UpdateA shows in the progress
 * window. The work files have fixed names and the settings are shared globals, so two imports must
 * not overlap.
 */
#include "import/documents/ImportPDF.h"

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/UiServices.h"
#include "platform/pdf/PdfText.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>

namespace ImportDocFrm {

bool RemoveFormatting = false;
bool RemoveImages = false;
// Caption put before the page count; it has to be set before ImportPDFEx is called, which copies
// it into PDFFileInfo.
QString StatusBarCaption;
QString PDFFileInfo;

namespace {

// The n-th field (from 1) of a text split by the unit separator; def when there is none.
QByteArray field(const QByteArray& text, int n) {
    // The message for page 3 of 12 splits into "PDF", "3" and "12", which are fields 1 to 3.
    const QList<QByteArray> parts = text.split(char(31));
    return n >= 1 && n <= parts.size() ? parts[n - 1] : QByteArray();
}

int numberField(const QByteArray& text, int n) {
    bool ok = false;
    const int v = field(text, n).trimmed().toInt(&ok);
    // A missing or unreadable number becomes 0, which as a page count makes the caller ignore the
    // message.
    return ok ? v : 0;
}

// A work file of the temporary folder, found without regard to the case of its name.
QString workFile(const QString& folder, const QString& name) {
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return QString();
}

}  // namespace

PdfTool::~PdfTool() = default;

// Reads the whole PDF into a document in memory, then writes it out as RTF. The picture flag has
// no effect in this tool, and failure shows only in the absence of Temp.rtf, since the result is
// true on every path.
bool PopplerPdfTool::Run(const QString& pdfFile, const QString& folder, bool /*keepPictures*/,
                         const std::function<void(const QByteArray&)>& update) {
    QTextDocument doc;
    try {
        kv::pdf::PdfToDocument(pdfFile, &doc, [&](int done, int count) {
            update(QByteArray("PDF") + char(31) + QByteArray::number(done) + char(31) + QByteArray::number(count));
            return true;
        });
    } catch (const kv::rt::Exception& e) {
        // The tool ends without a result, and the import goes on with the plain text.
        KMisc::hvShowMessage(e.Message());
        return true;
    }
    // The file appears under its name only on commit, so a short write leaves no half-written RTF
    // for ImportPDFEx to load.
    QSaveFile out(QDir(folder).filePath(QStringLiteral("Temp.rtf")));
    const QByteArray rtf = richtext::writeRtf(&doc, 0, doc.characterCount());
    if (out.open(QIODevice::WriteOnly) && out.write(rtf) == rtf.size()) out.commit();
    return true;
}

void hvAppMessenger1UpdateA(const QByteArray& text) {
    const int done = numberField(text, 2);
    const int count = numberField(text, 3);
    // Also keeps the percentage below from dividing by zero; 3 of 12 pages gives 25.
    if (count <= 0) return;
    PDFFileInfo = StatusBarCaption + QStringLiteral("  (") + QString::number(done) + QStringLiteral(" of ") +
                  QString::number(count) + QStringLiteral(" pages)");
    KMisc::SetGaugeDlg(PDFFileInfo, done * 100.0 / count, false);
}

void SetImagesAsCharacters(richtext::RichText& editor) {
    QTextDocument* doc = editor.document();
    // Each index in the raw text is also a cursor position, and the loop changes formats only, so
    // this copy stays in step with the document.
    const QString text = doc->toRawText();
    QTextCursor c(doc);
    for (int pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != QChar::ObjectReplacementCharacter) continue;
        c.setPosition(pos);
        // charFormat describes the character before the cursor, so the cursor has to end just
        // behind the picture; the selection also limits the merge to that one character.
        c.setPosition(pos + 1, QTextCursor::KeepAnchor);
        if (c.charFormat().objectType() != richtext::kPictureObjectType) continue;
        QTextCharFormat f;
        f.setProperty(richtext::kPicturePositionProperty, 0);  // in the line, as a character
        c.mergeCharFormat(f);
    }
}

bool ImportPDFEx(const QString& fileName, richtext::RichText& editor, PdfTool* tool) {
    PopplerPdfTool own;
    if (!tool) tool = &own;
    bool result = false;
    PDFFileInfo = StatusBarCaption;
    const bool keepPictures = !(RemoveImages || RemoveFormatting);
    const QString folder = KMisc::TempPath;
    if (!folder.isEmpty()) {
        const QString tempPdf = QDir(folder).filePath(QStringLiteral("Temp.pdf"));
        // QFile::copy does not overwrite, so a copy left by an earlier import would make this one
        // fail.
        QFile::remove(tempPdf);
        if (QFile::copy(fileName, tempPdf) &&
            tool->Run(tempPdf, folder, keepPictures, [](const QByteArray& t) { hvAppMessenger1UpdateA(t); })) {
            const QString rtf = workFile(folder, QStringLiteral("temp.rtf"));
            // Without an RTF file the editor is left as it was and the result stays false.
            if (!rtf.isEmpty()) {
                QFile in(rtf);
                QByteArray bytes;
                if (in.open(QIODevice::ReadOnly)) bytes = in.readAll();
                in.close();
                QFile::remove(rtf);
                QFile::remove(tempPdf);
                editor.LoadFromBytes(bytes, richtext::LoadFormat::Rtf);
                result = true;
                if (keepPictures) SetImagesAsCharacters(editor);
            }
            // A work file named "stop" turns into a stop request for the running import; it is
            // deleted so that it does not stop the next one too.
            const QString stop = workFile(folder, QStringLiteral("stop"));
            if (!stop.isEmpty()) {
                KMisc::StopRequested = true;
                QFile::remove(stop);
            }
        }
    }
    Ui().processEvents();
    return result;
}

void ResetImportSettings() {
    RemoveFormatting = false;
    RemoveImages = false;
    StatusBarCaption.clear();
    PDFFileInfo.clear();
}

}  // namespace ImportDocFrm
