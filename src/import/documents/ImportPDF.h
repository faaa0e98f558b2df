#pragma once

// The full conversion of a PDF file into rich text through the PDF tool, and the settings of the
// document import that it reads. The tool works on fixed work files in the project's working
// folder: it reads "Temp.pdf", writes "Temp.rtf", and may leave "stop" to ask the import to
// end; it reports its pages through update texts whose fields are split by character 31
// (field 2 the pages done, field 3 the page count).

#include <QByteArray>
#include <QString>

#include <functional>

namespace richtext {
class RichText;
}

namespace ImportDocFrm {

// Program-wide import settings, as the import dialog sets them.
extern bool RemoveFormatting;
extern bool RemoveImages;
// Names the item being imported; the start of every progress line.
extern QString StatusBarCaption;
// The current progress line.
extern QString PDFFileInfo;

// What converts Temp.pdf into Temp.rtf.
class PdfTool {
public:
    virtual ~PdfTool();
    // Runs the conversion of pdfFile in folder, keeping pictures or not; update receives the
    // progress texts. False when the tool cannot be started.
    virtual bool Run(const QString& pdfFile, const QString& folder, bool keepPictures,
                     const std::function<void(const QByteArray&)>& update) = 0;
};

// The program's own tool: poppler in this process, writing the text with its fonts.
class PopplerPdfTool : public PdfTool {
public:
    bool Run(const QString& pdfFile, const QString& folder, bool keepPictures,
             const std::function<void(const QByteArray&)>& update) override;
};

// Converts the PDF into the editor with tool (the program's own PopplerPdfTool when none is
// given); true when the tool produced rich text and the editor loaded it. A "stop" file left by
// the tool sets KMisc::StopRequested.
bool ImportPDFEx(const QString& fileName, richtext::RichText& editor, PdfTool* tool = nullptr);

// The progress handler: shows "StatusBarCaption  (done of count pages)" at done × 100 ÷ count.
void hvAppMessenger1UpdateA(const QByteArray& text);

// Every picture of the editor placed as a character, in the text flow.
void SetImagesAsCharacters(richtext::RichText& editor);

// Puts the settings above back to their start values (tests).
void ResetImportSettings();

}  // namespace ImportDocFrm
