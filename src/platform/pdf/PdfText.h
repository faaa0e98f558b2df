#pragma once

// PDF files read in the program's own process through poppler: the plain text in reading order
// (the fast import), and the text with its fonts as a rich-text document (the full import).
// A PDF is outside input: a file that is no PDF, is locked by a password or has more pages
// than kMaxPdfPages is refused with EPdfError before any page is read, and text beyond
// kMaxPdfTextChars ends the reading with the same error.

#include <QString>

#include <functional>

#include "platform/runtime/Exceptions.h"

class QTextDocument;

namespace kv::pdf {

class EPdfError : public kv::rt::Exception {
public:
    using kv::rt::Exception::Exception;
};

inline constexpr int kMaxPdfPages = 20000;
inline constexpr qsizetype kMaxPdfTextChars = qsizetype(256) << 20;

// Called after each page with the pages done and the page count; false asks to stop (the pages
// read so far are kept).
using PageProgress = std::function<bool(int done, int count)>;

// The number of pages; EPdfError as above.
int PdfPageCount(const QString& fileName);

// The text of every page in reading order, each page followed by a form feed, as a text
// export of the file gives it.
QString PdfPlainText(const QString& fileName, const PageProgress& progress = {});

// The text into doc (cleared first): one paragraph per text line, a blank paragraph where the
// gap between lines is wider than a line, each word run in its font's size, bold and italic
// as the font's name says, a page break as an empty paragraph.
void PdfToDocument(const QString& fileName, QTextDocument* doc, const PageProgress& progress = {});

}  // namespace kv::pdf
