#pragma once

// Plain text out of rich text and out of the rich-text editors: selections, paragraphs, whole
// documents and PDF files.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace KMisc {

// What these routines need of a rich-text editor. Positions count characters from 0 as the
// editor does.
class IRichTextEditor {
public:
    virtual ~IRichTextEditor() = default;
    virtual QString SelText() const = 0;
    // The selection read through the editor's Unicode interface.
    virtual QString SelTextUnicode() const = 0;
    // The selection written as rich text.
    virtual QByteArray SelTextRTF() const = 0;
    virtual int SelStart() const = 0;
    virtual int SelLength() const = 0;
    // The character at a position; U+0000 past the end.
    virtual QChar CharAt(int position) const = 0;
    virtual int ParagraphCount() const = 0;
    virtual bool ParagraphIsTable(int index) const = 0;
    virtual QString ParagraphText(int index) const = 0;
    // Replaces the document with one read by the editor's own reader from 8-bit text.
    virtual void LoadFromBytes(const QByteArray& bytes) = 0;
    // The Unicode text of the whole document.
    virtual QString Text() const = 0;
};

// Rich text ("{\rtf" at the start) as plain text; other text unchanged, except that text
// beginning with the byte-order mark read as ANSI ("ï»¿") is decoded from UTF-8.
QString RTFtoText(const QString& text);
QString RTFtoString(const QString& text);
QString RTFtoText(const QByteArray& bytes);

QString RobustSelText(const IRichTextEditor& editor);
QString RobustGetUnicode(const IRichTextEditor& editor);
void WPToStringList(const IRichTextEditor& editor, QStringList& list);
QString WPToString(const IRichTextEditor& editor);
QString WPParToString(const IRichTextEditor& editor, int paragraph);
// Characters from first to last inclusive, without the editor's object and mark characters.
QString GetTextBetween(const IRichTextEditor& editor, int first, int last);
// The text as 8-bit bytes that the editor's reader gives back unchanged.
QByteArray RobustUTF8(const QString& text, IRichTextEditor& scratchEditor);

// The text of a PDF file through the converter program; the error text when it gives none.
// The program is started with an argument list, never through a shell.
QString PdfAsString(const QString& pdfFile, const QString& converterProgram, const QString& tempFolder);

}  // namespace KMisc
