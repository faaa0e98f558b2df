#pragma once

// Our own readers of the text of word-processing and presentation files that are ZIP packages
// of XML: Office Open XML documents (.docx) and presentations (.pptx), and OpenDocument text
// (.odt). They read what a text analysis needs: paragraphs in reading order, tabs and line
// breaks, tables (nested ones down to richtext::kMaxTableNesting, deeper ones as paragraphs of
// their cell), pictures of the package, footnotes and endnotes (after the body, as a conversion
// to text keeps them), and the character formats bold, italic, underline, size and colour.
// Drawings, text boxes and comments are left out. Outside input throughout: every part and
// picture is read under a size limit, and damage raises EOfficeError.

#include <QString>
#include <QTextCharFormat>
#include <QVector>

class QTextDocument;

namespace kv::office {

// The largest XML part read from a package: far above any real document's body, far below
// what an archive bomb would inflate to.
inline constexpr qint64 kMaxXmlPartBytes = qint64(128) << 20;

// The body of a .docx into doc (cleared first).
void ReadDocx(const QString& fileName, QTextDocument* doc);
// The body of an .odt into doc (cleared first).
void ReadOdt(const QString& fileName, QTextDocument* doc);

// One stretch of text in one format.
struct TextSpan {
    QString text;
    QTextCharFormat format;
};
using TextParagraph = QVector<TextSpan>;

// The text of one shape of a slide: its paragraphs (a line break inside one is U+2028).
struct ShapeText {
    QVector<TextParagraph> paragraphs;
    QString plainText() const;  // paragraphs joined by CR LF
};

struct Slide {
    QVector<ShapeText> shapes;  // the slide's shapes with text, in drawing order
    QVector<ShapeText> notes;   // the shapes with text of its notes page
};

// The slides of a .pptx in show order.
QVector<Slide> ReadPptxSlides(const QString& fileName);

}  // namespace kv::office
