#include "import/documents/DocumentConversion.h"

#include "core/KMiscEncoding.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "import/documents/ImportPDF.h"
#include "import/documents/TranscriberTools.h"
#include "import/documents/hvComObjUtilities.h"
#include "import/documents/hvEpubImporter.h"
#include "import/documents/hvImportPowerPoint.h"
#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficeReaders.h"
#include "platform/pdf/PdfText.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/RtfWriter.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <mutex>

namespace ImportDocFrm {

bool FastPDFImport = true;
bool AppendMode = false;
bool UseOLEForText = true;
bool UseOLESetting = true;
bool FastPDFOption = false;
QString HTMLFilename;
bool LoadHTMLImages = true;

namespace {

// The outside converter and the PDF tool's fixed work files serve one conversion at a time.
std::recursive_mutex officeLock;

// Messages of a conversion on a worker thread are kept for the pass instead of shown.
thread_local QStringList* heldMessages = nullptr;

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Why the readers of the conversion under way gave up: a conversion that ends without text
// names these, so that no refusal goes without its reason.
thread_local QStringList failureReasons;

// Keeps the reason of the exception being handled (called inside a handler of std::exception).
void noteFailure() {
    QString reason;
    try {
        throw;
    } catch (const kv::rt::Exception& e) {
        reason = e.Message();
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    reason = reason.trimmed();
    if (!reason.isEmpty() && !failureReasons.contains(reason)) failureReasons.append(reason);
}

void tell(const QString& message) {
    if (heldMessages)
        heldMessages->append(message);
    else
        KMisc::hvShowMessage(message);
}

QByteArray readAll(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw kv::rt::EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    return f.readAll();
}

bool hasText(const richtext::RichText& editor) {
    return !editor.Text().isEmpty();
}

void loadDocument(richtext::RichText& editor, const QTextDocument& doc) {
    editor.LoadFromBytes(richtext::writeRtf(&doc, 0, doc.characterCount()), richtext::LoadFormat::Rtf);
}

// Plain text as Word opens it: UTF-8 with a byte-order mark or when valid, else ANSI.
void loadPlain(richtext::RichText& editor, const QByteArray& bytes) {
    const bool utf8 = bytes.startsWith("\xEF\xBB\xBF") || kv::rt::IsValidUtf8(bytes);
    editor.LoadFromBytes(bytes, utf8 ? richtext::LoadFormat::Utf8 : richtext::LoadFormat::Ansi);
}

// The file through LibreOffice into RTF, loaded; false when no converter could make it.
bool throughOffice(const QString& fileName, richtext::RichText& editor, bool known) {
    std::lock_guard<std::recursive_mutex> hold(officeLock);
    QTemporaryDir work;
    if (!work.isValid()) return false;
    const QString target = work.filePath(QStringLiteral("Temp.rtf"));
    if (known) {
        if (!hvComObjUtilities::hvWordDOCToRTF(fileName, target, true, !heldMessages)) return false;
    } else {
        kv::office::OfficeConverter converter;
        if (!converter.isAvailable()) return false;
        const QString made = converter.convert(fileName, QStringLiteral("rtf"), work.path());
        if (!QFile::rename(made, target)) return false;
    }
    if (!QFileInfo::exists(target)) return false;
    editor.LoadFromBytes(readAll(target), richtext::LoadFormat::Auto);
    return true;
}

// The Word route: what Word would open, read by our own readers where we have them and by
// LibreOffice otherwise. Any failure is silent.
bool ImportedFromOle(const QString& fileName, bool useWord, richtext::RichText& editor) {
    editor.Clear();
    if (!useWord) return false;
    try {
        const QString ext = UpperExtension(fileName);
        if (ext == QLatin1String(".DOCX") || ext == QLatin1String(".ODT")) {
            QTextDocument doc;
            if (ext == QLatin1String(".DOCX"))
                kv::office::ReadDocx(fileName, &doc);
            else
                kv::office::ReadOdt(fileName, &doc);
            loadDocument(editor, doc);
        } else if (ext == QLatin1String(".RTF") || FalseDoc(fileName)) {
            editor.LoadFromBytes(readAll(fileName), richtext::LoadFormat::Rtf);
        } else if (ext == QLatin1String(".TXT")) {
            loadPlain(editor, readAll(fileName));
        } else if (!throughOffice(fileName, editor, true)) {
            return false;
        }
    } catch (const std::exception&) {
        noteFailure();
        editor.Clear();
        return false;
    }
    return hasText(editor);
}

// An RTF file the reader refused: its text handed to the editor as it is, which takes what
// it can make of it.
void AssignRTF(const QString& fileName, richtext::RichText& editor) {
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, fileName);
    editor.LoadFromBytes(lines.join(QStringLiteral("\r\n")).toUtf8(), richtext::LoadFormat::Auto);
}

// Old Word files: there are no system text converters here, so Word's own last attempt is the
// one left, through LibreOffice.
void ImportDoc(const QString& fileName, richtext::RichText& editor) {
    try {
        throughOffice(fileName, editor, true);
    } catch (const std::exception&) {
        noteFailure();
        tell(fileName + QStringLiteral(" could not be imported!"));
    }
}

void ImportTextOnly(const QString& fileName, richtext::RichText& editor) {
    QString text = kv::pdf::PdfPlainText(fileName);
    // Pages end in form feeds; the editor shows them as page ends of the text.
    QByteArray bytes = "\xEF\xBB\xBF" + text.toUtf8();
    editor.LoadFromBytes(bytes, richtext::LoadFormat::Utf8);
}

// The full conversion off the user-interface thread: the same reading as the PDF tool, into
// the editor directly, so that no work file or progress window is shared.
bool fullPdfHere(const QString& fileName, richtext::RichText& editor) {
    QTextDocument doc;
    kv::pdf::PdfToDocument(fileName, &doc, [](int, int) { return !KMisc::StopRequested; });
    loadDocument(editor, doc);
    return hasText(editor);
}

void removeFormatting(richtext::RichText& editor) {
    const QString text = editor.Text();
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSize(10);
    editor.document()->setDefaultFont(arial);
    editor.LoadFromBytes("\xEF\xBB\xBF" + text.toUtf8(), richtext::LoadFormat::Utf8);
    editor.document()->setDefaultFont(arial);
}

}  // namespace

QString UpperExtension(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const int dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

bool isGraphicFileExtension(const QString& fileName) {
    const QString ext = UpperExtension(fileName);
    return !ext.isEmpty() && QString::fromLatin1(kImageExtensions).contains(ext);
}

bool FalseDoc(const QString& fileName) {
    if (UpperExtension(fileName) != QLatin1String(".DOC")) return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return f.read(20).contains("rtf1");
}

Route RouteOf(const QString& fileName) {
    const QString ext = UpperExtension(fileName);
    if (!ext.isEmpty() && QString::fromLatin1(kImageExtensions).contains(ext)) return Route::Image;
    const QString name = QFileInfo(fileName).fileName().toUpper();
    auto has = [&](const char* part) { return name.contains(QLatin1String(part)); };
    if (has(".RTF") || FalseDoc(fileName)) return Route::Rtf;
    if (has(".TXT")) return Route::Text;
    if (has(".EPUB")) return Route::Epub;
    if (has(".PPT")) return Route::PowerPoint;
    if (has(".HTM")) return Route::Html;
    if (ext == QLatin1String(".DOC") || ext == QLatin1String(".DOCX")) return Route::Word;
    if (has(".PDF")) return Route::Pdf;
    if (has(".ODT")) return Route::OpenDocument;
    if (has(".TRS")) return Route::Transcript;
    if (!ext.isEmpty() && QString::fromLatin1(kDocumentExtensions).contains(ext)) return Route::WordProcessor;
    return Route::Other;
}

bool NeedsOutsideConverter(const QString& fileName) {
    const QString ext = UpperExtension(fileName);
    switch (RouteOf(fileName)) {
        case Route::Word:
            return ext == QLatin1String(".DOC");
        case Route::PowerPoint:
            return !ext.startsWith(QLatin1String(".PPTX"));
        case Route::Other:
            return true;
        default:
            return false;
    }
}

bool FastPDFOptionIsOn(const QString& value) {
    const QString v = value.trimmed().toUpper();
    return v == QLatin1String("T") || v == QLatin1String("TRUE") || v == QLatin1String("-1") || v == QLatin1String("1");
}

bool ChooseFastPDF() {
    if (AppendMode) return FastPDFOptionIsOn(KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("FastPDF"), QString()));
    return FastPDFOption;
}

void SpaceParagraphs(richtext::RichText& Editor) {
    QTextDocument* doc = Editor.document();
    QTextCursor c(doc);
    c.beginEditBlock();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat f;
        f.setTopMargin(70 / 15.0);
        f.setBottomMargin(70 / 15.0);
        c.setPosition(b.position());
        c.mergeBlockFormat(f);
    }
    c.endEditBlock();
}

bool hvWPLoadTextFile(const QString& FileName, richtext::RichText& Editor) {
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, FileName);
    Editor.LoadFromBytes("\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8(), richtext::LoadFormat::Utf8);
    SpaceParagraphs(Editor);
    return true;
}

void ExtractFromPDF(const QString& FileName, richtext::RichText& Editor, bool FastPdf) {
    try {
        bool rich = false;
        if (!FastPdf) {
            if (onMainThread() && !heldMessages) {
                std::lock_guard<std::recursive_mutex> hold(officeLock);
                rich = ImportPDFEx(FileName, Editor);
            } else {
                rich = fullPdfHere(FileName, Editor);
            }
        }
        if ((FastPdf || !rich) && !KMisc::StopRequested) ImportTextOnly(FileName, Editor);
    } catch (const std::exception&) {
        noteFailure();
        try {
            ImportTextOnly(FileName, Editor);
        } catch (const std::exception&) {
            noteFailure();
            Editor.Clear();
        }
        KMisc::StopRequested = false;
    }
}

bool ConvertDocFile(richtext::RichText& Editor, const QString& FileName, bool RemoveImages, bool RemoveFormatting) {
    FastPDFImport = ChooseFastPDF();
    return ConvertDocFileWith(Editor, FileName, RemoveImages, RemoveFormatting, FastPDFImport);
}

bool ConvertDocFileWith(richtext::RichText& Editor, const QString& FileName, bool RemoveImages,
                        bool RemoveFormatting, bool FastPdf) {
    failureReasons.clear();
    Editor.Clear();
    const QString ext = UpperExtension(FileName);
    switch (RouteOf(FileName)) {
        case Route::Image:
            return false;
        case Route::Rtf:
            if (!ImportedFromOle(FileName, UseOLEForText, Editor)) {
                Editor.LoadFromBytes(readAll(FileName), richtext::LoadFormat::Rtf);
                if (!hasText(Editor)) AssignRTF(FileName, Editor);
            }
            break;
        case Route::Text:
            if (!ImportedFromOle(FileName, UseOLEForText, Editor)) hvWPLoadTextFile(FileName, Editor);
            break;
        case Route::Epub:
            hvEpubImporter::ImportEpub(FileName, Editor);
            break;
        case Route::PowerPoint:
            if (hvImportPowerPoint::IsPPInstalled()) {
                try {
                    if (ext.startsWith(QLatin1String(".PPTX"))) {
                        hvImportPowerPoint::PPTtoRTF(FileName, Editor, false, true);
                    } else {
                        std::lock_guard<std::recursive_mutex> hold(officeLock);
                        hvImportPowerPoint::PPTtoRTF(FileName, Editor, false, true);
                    }
                } catch (const std::exception&) {
                    noteFailure();
                    Editor.Clear();
                }
            } else {
                tell(QStringLiteral("PowerPoint not found!  Cannot import .PPT or PPTX files"));
            }
            break;
        case Route::Html:
            HTMLFilename = FileName;
            LoadHTMLImages = !RemoveImages;
            if (const QStringList leftOut =
                    Editor.LoadHtml(readAll(FileName), LoadHTMLImages ? QFileInfo(FileName).absolutePath() : QString());
                !leftOut.isEmpty())
                tell(QStringLiteral("Pictures left out of %1:\n%2").arg(FileName, leftOut.join(u'\n')));
            break;
        case Route::Word:
            if (ext == QLatin1String(".DOCX")) {
                if (!ImportedFromOle(FileName, UseOLESetting, Editor)) {
                    try {
                        QTextDocument doc;
                        kv::office::ReadDocx(FileName, &doc);
                        loadDocument(Editor, doc);
                    } catch (const std::exception&) {
                        noteFailure();
                        Editor.Clear();
                    }
                    if (!hasText(Editor)) ImportedFromOle(FileName, true, Editor);
                }
            } else if (!ImportedFromOle(FileName, UseOLESetting, Editor)) {
                ImportDoc(FileName, Editor);
            }
            break;
        case Route::Pdf:
            ExtractFromPDF(FileName, Editor, FastPdf);
            break;
        case Route::OpenDocument:
            ImportedFromOle(FileName, true, Editor);
            break;
        case Route::Transcript:
            TranscriberTools::LoadTranscript(Editor, FileName);
            break;
        case Route::WordProcessor:
            hvWPLoadTextFile(FileName, Editor);
            break;
        case Route::Other:
            try {
                throughOffice(FileName, Editor, false);
            } catch (const std::exception&) {
                noteFailure();
                Editor.Clear();
            }
            break;
    }

    if (!FileName.toUpper().contains(QLatin1String(".TXT"))) {
        int step = 1;
        try {
            Editor.RemoveAllBookmarks();
            if (RemoveFormatting) {
                step = 2;
                removeFormatting(Editor);
            } else if (RemoveImages) {
                step = 3;
                Editor.RemoveGraphics();
            }
        } catch (const std::exception&) {
            tell(QStringLiteral("Line: ") + QString::number(step));
        }
    }
    Editor.RemoveAllBookmarks();
    const bool text = hasText(Editor);
    // A reader that knew why it refused the file is heard, unless another route read it.
    if (!text && !failureReasons.isEmpty())
        tell(FileName + QStringLiteral(" could not be imported: ") + failureReasons.join(QStringLiteral("; ")));
    failureReasons.clear();
    return text;
}

StoredDocument ConvertForStoring(const QString& FileName, bool RemoveImages, bool RemoveFormatting, bool FastPdf) {
    StoredDocument out;
    QStringList messages;
    QStringList* before = heldMessages;
    heldMessages = &messages;
    try {
        richtext::RichText editor;
        out.ok = ConvertDocFileWith(editor, FileName, RemoveImages, RemoveFormatting, FastPdf);
        if (out.ok) {
            if (RemoveFormatting) {
                out.bytes = "\xEF\xBB\xBF" + editor.Text().toUtf8();
            } else {
                if (FileName.toLower().contains(QLatin1String(".txt"))) SpaceParagraphs(editor);
                out.bytes = editor.SaveToRtf();
            }
        }
    } catch (const kv::rt::Exception& e) {
        out.ok = false;
        messages << FileName + QStringLiteral(": ") + e.Message();
    } catch (const std::exception& e) {
        out.ok = false;
        messages << FileName + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    }
    failureReasons.clear();
    heldMessages = before;
    // Every refusal says which file and why, even when no reader said more than that.
    if (!out.ok && messages.isEmpty()) messages << FileName + QStringLiteral(": no text could be read from the file.");
    out.error = messages.join(QStringLiteral("\r\n"));
    return out;
}

void ResetConversionSettings() {
    FastPDFImport = true;
    AppendMode = false;
    UseOLEForText = true;
    UseOLESetting = true;
    FastPDFOption = false;
    HTMLFilename.clear();
    LoadHTMLImages = true;
    ResetImportSettings();
}

}  // namespace ImportDocFrm
