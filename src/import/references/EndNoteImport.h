#pragma once

// The working case table of a new project made from an older reference library: one case per
// reference, or one per reference and chosen group, with the chosen fields as variables, the
// reference type with its labels and, when asked, each reference's attached document from the
// library's "PDF" folder. Documents are never fetched from the addresses a library holds.

#include "import/references/EndNoteTables.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace hvEndNoteFrm {

struct EndNoteImportOptions {
    bool allReferences = true;    // else one case per reference and chosen group
    bool importDocuments = false;
    bool removeImages = true;
    int linesPerRecordFile = 20000;
};

// A record text as one line of a record file: its line breaks become U+001F, a pair of which
// then counts as one.
QString RecordLine(const QString& recordText);
// True when the text holds "HTTP", letter case aside.
bool IsLinkHttp(const QString& text);
// The part of a link after "internal-pdf://"; empty when there is none.
QString GetLinkInternal(const QString& link);
// The attached file that an internal path names inside the PDF folder; empty when the path is
// absolute or steps out of that folder, so that a library cannot bring in other files.
QString AttachedFile(const QString& pdfFolder, const QString& internalPath);

// Writes the record files ("record_list_1", ...) of the library's reference table into the
// work folder and gives their names; each field's longest length is measured on the way.
QStringList SaveRecordsToDisk(ThvEndNote& library, const QString& workFolder, int linesPerFile,
                              const std::function<void(double)>& progress);

// Writes "KVDProj.DBF" with its structure and value labels into the work folder from the
// library's chosen fields (FActive) and, in group mode, its chosen groups. The record files are
// removed whatever happens. False, with a message, when the table cannot be written.
bool WriteEndNoteTable(ThvEndNote& library, const QString& workFolder,
                       const EndNoteImportOptions& options,
                       const std::function<void(const QString&, double)>& progress, QString* error);

}  // namespace hvEndNoteFrm
