#pragma once
// Every document that enters a project becomes rich text here first: one routine picks the
// reader by the file's name (RTF, text, e-pub, presentation, web page, Word, PDF, OpenDocument,
// transcript, other word-processing files, and anything else through LibreOffice), then drops
// the document's own bookmarks (bookmarks are the program's codings) and, when asked, its
// formatting or its pictures.
//
// The readers that are ours run on any thread, so a batch can convert several files at once.
// The routes that need an outside program or the PDF tool's fixed work files take turns through
// one lock, and on a worker thread nothing is shown to the user: what would have been a message
// is kept in the result.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace richtext {
class RichText;
}

namespace ImportDocFrm {

// Program-wide conversion settings (RemoveFormatting and RemoveImages are in ImportPDF.h).
extern bool FastPDFImport;   // PDF files read as plain text only
extern bool AppendMode;      // set by the append pass, cleared by the create pass
extern bool UseOLEForText;   // RTF and text files through the Word route first
// The program setting "Use OLE for importation of document files".
extern bool UseOLESetting;
// The options dialog's "Fast PDF Importation" tick, as the create pass and a single
// conversion outside append mode read it.
extern bool FastPDFOption;
// The window that opens a web page's pictures reads these (the page's file, and whether
// its pictures are loaded).
extern QString HTMLFilename;
extern bool LoadHTMLImages;

// The document and picture extensions, each a member when its text occurs in the list.
inline constexpr const char* kDocumentExtensions = ".DOC.DOCX.WPD.HTML.WRI.RTF.PDF.TRS.EPUB.PPT.PPTX.ODT.TXT";
inline constexpr const char* kImageExtensions = ".BMP.JPG.JPEG.WMF.GIF.PNG";

// The upper-cased extension with its dot; empty for a name without one.
QString UpperExtension(const QString& fileName);
// A picture: the upper-cased extension occurs in the picture list (so ".JP" counts too).
bool isGraphicFileExtension(const QString& fileName);
// An RTF file with a ".doc" extension: "rtf1" within its first 20 bytes.
bool FalseDoc(const QString& fileName);
// The routes of the conversion, in the order they are tried.
enum class Route { Image, Rtf, Text, Epub, PowerPoint, Html, Word, Pdf, OpenDocument, Transcript, WordProcessor, Other };
// The route a file name takes. The name is tested without its folders, so that a folder called
// "data.htm" does not send the Word files inside it down the web-page route.
Route RouteOf(const QString& fileName);

// Whether the file's conversion needs the outside converter (LibreOffice): old Word and
// PowerPoint files, and the formats no reader of ours knows.
bool NeedsOutsideConverter(const QString& fileName);

// The fast-PDF choice of a conversion: in append mode the project option OPTIONS/FastPDF, else
// the options dialog's tick.
bool ChooseFastPDF();
// Whether a stored FastPDF option reads as on: "T", "TRUE", "-1", "1" (any case).
bool FastPDFOptionIsOn(const QString& value);

// Replaces the editor's content by the converted document; true when it holds text afterwards.
// Failures of the own readers (damaged RTF, web page, e-pub) raise kv::rt::Exception.
bool ConvertDocFile(richtext::RichText& Editor, const QString& FileName, bool RemoveImages, bool RemoveFormatting);
// The same with the fast-PDF choice given, as a batch takes it once for all its files.
bool ConvertDocFileWith(richtext::RichText& Editor, const QString& FileName, bool RemoveImages,
                        bool RemoveFormatting, bool FastPdf);

// A PDF file's text into the editor: the full conversion unless fast, else (or when that gave
// nothing, unless a stop was asked) its plain text.
void ExtractFromPDF(const QString& FileName, richtext::RichText& Editor, bool FastPdf);
// A text file (ANSI or UTF-8) into the editor, every paragraph with 70 twips before and after.
bool hvWPLoadTextFile(const QString& FileName, richtext::RichText& Editor);
// Every paragraph of the editor with 70 twips of space before and after.
void SpaceParagraphs(richtext::RichText& Editor);

// One file converted for storing, as a batch stores it: the bytes for the document variable
// (rich text; UTF-8 text after a byte-order mark when the formatting is removed), or the
// reason it failed.
struct StoredDocument {
    bool ok = false;
    QByteArray bytes;
    QString error;
};
StoredDocument ConvertForStoring(const QString& FileName, bool RemoveImages, bool RemoveFormatting, bool FastPdf);

// Puts the settings of this unit back to their start values (tests).
void ResetConversionSettings();

}  // namespace ImportDocFrm
