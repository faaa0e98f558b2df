#pragma once

// Our own writer of Office Open XML word-processing documents (.docx): the paragraphs of a rich
// text in document order (table cells one paragraph each), with the character formats bold,
// italic, underline, strike-out, font, size, colour, background and raised or lowered text,
// paragraph alignment, tabs and line breaks, and the document's PNG and JPEG pictures inline at
// their stored size. Bookmark and hyperlink markers are not written.

#include <QByteArray>
#include <QString>

namespace richtext {
class RichText;
}

namespace kv::office {

// Writes the document to fileName, replacing it whole; EOfficeError when it cannot be written.
void WriteDocx(const richtext::RichText& text, const QString& fileName);
// The same document as the bytes of a .docx file, for a package that holds it as a member.
QByteArray DocxBytes(const richtext::RichText& text);

}  // namespace kv::office
