#pragma once
// What the Importation Options dialog offers for the chosen files: document options when
// documents are listed, picture metadata options when JPEG pictures carry those metadata. The
// extension tests are substring searches in two fixed lists, as the dialog has always made
// them, so ".doc" counts as a document through ".docx" and ".odt" does not count at all.
#include "import/documents/DocumentProject.h"

#include <QString>
#include <QStringList>

namespace ImportOptionsFrm {

inline constexpr const char* kPictureList = ".jpg.jpeg.png.bmp.gif.wmf";
inline constexpr const char* kDocumentList = ".rtf.docx.html.epub.wpd.pdf.pptx.txt.trs";

// The state computed from the chosen files.
struct FileInfo {
    bool hasImages = false;
    bool hasJpeg = false;
    bool hasDocuments = false;
    bool canRemoveFormat = false;
    bool hasGeoData = false;
    bool hasRating = false;
    ImportDocFrm::MetadataWidths widths;
};

// The inspection of the chosen files; metadata reads one key of one picture.
FileInfo CheckFileInfo(const QStringList& files, const ImportDocFrm::MetadataReader& metadata);

// Which boxes are enabled.
struct Enabling {
    bool imageGroup = false;
    bool title = false, subject = false, comment = false, tags = false, author = false;
    bool maker = false, model = false, rating = false, geodata = false, description = false;
    bool documentGroup = false;
    bool removeFormat = false;
    bool removeImage = false;
};
Enabling RefreshButtons(const FileInfo& info, bool removeFormatTicked);

}  // namespace ImportOptionsFrm
