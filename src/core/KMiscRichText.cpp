/*
 * Extracts plain text from RTF, editor selections, whole documents and PDF files. The RTFtoText
 * overloads tell the format by its first characters, and RobustSelText falls back on them when the
 * editor's direct calls yield nothing. The editor is reached only through IRichTextEditor, and PDF
 * conversion is left to an external program that exchanges files in a temporary folder.
 */
#include "core/KMiscRichText.h"

#include "core/KMiscEncoding.h"
#include "core/hvRTFUtils2.h"
#include "platform/runtime/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace KMisc {

namespace {

const QString kBomAsAnsi = QStringLiteral("\u00EF\u00BB\u00BF");

}  // namespace

QString RTFtoText(const QByteArray& bytes) {
    if (bytes.startsWith("{\\rtf")) {
        QString result;
        hvRTFToText(bytes, result);
        return result;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    return kv::rt::AnsiToString(bytes);
}

QString RTFtoText(const QString& text) {
    if (text.startsWith(QStringLiteral("{\\rtf"))) {
        QString result;
        hvRTFToText(kv::rt::StringToAnsi(text), result);
        return result;
    }
    // Going back to ANSI recovers the original bytes, which are then read as the UTF-8 they were.
    if (text.startsWith(kBomAsAnsi)) return QString::fromUtf8(kv::rt::StringToAnsi(text.mid(3)));
    return text;
}

QString RTFtoString(const QString& text) {
    return RTFtoText(text);
}

QString RobustSelText(const IRichTextEditor& editor) {
    QString s = editor.SelText();
    // An empty result is believed only when the selection length is 0 as well.
    if (!s.isEmpty() || editor.SelLength() == 0) return s;
    s = editor.SelTextUnicode();
    if (!s.isEmpty()) return s;
    return RTFtoText(editor.SelTextRTF());
}

QString RobustGetUnicode(const IRichTextEditor& editor) {
    const QString s = editor.SelTextUnicode();
    const int length = editor.SelLength();
    // Up to four missing characters are tolerated: for a length of 10, six are accepted, but five
    // cause a reread character by character.
    if (s.size() >= length - 4) return s;
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) out += editor.CharAt(editor.SelStart() + i);
    return out;
}

void WPToStringList(const IRichTextEditor& editor, QStringList& list) {
    list.clear();
    for (int i = 0; i < editor.ParagraphCount(); ++i)
        list.append(editor.ParagraphIsTable(i) ? QString() : editor.ParagraphText(i));
}

QString WPToString(const IRichTextEditor& editor) {
    QStringList lines;
    WPToStringList(editor, lines);
    QString out;
    for (const QString& line : lines) out += line + QStringLiteral("\r\n");
    return out;
}

QString WPParToString(const IRichTextEditor& editor, int paragraph) {
    return editor.ParagraphText(paragraph);
}

QString GetTextBetween(const IRichTextEditor& editor, int first, int last) {
    QString out;
    for (int i = first; i <= last; ++i) {
        const QChar c = editor.CharAt(i);
        // Also drops the U+0000 returned past the end, so last may exceed the text.
        if (c.unicode() > 3) out += c;
    }
    return out;
}

QByteArray RobustUTF8(const QString& text, IRichTextEditor& scratchEditor) {
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() > 0x7F) ascii = false;
    if (ascii) return text.toLatin1();
    QByteArray bytes = text.toUtf8();
    // Replaces the scratch editor's document on each attempt. A zero byte is added after each
    // mismatch, at most six, and the bytes are returned without the byte-order mark used for the
    // test.
    for (int attempt = 0; attempt < 6; ++attempt) {
        scratchEditor.LoadFromBytes(QByteArray("\xEF\xBB\xBF") + bytes);
        if (HvSameText(scratchEditor.Text(), text)) break;
        bytes.append('\0');
    }
    return bytes;
}

QString PdfAsString(const QString& pdfFile, const QString& converterProgram, const QString& tempFolder) {
    const QString error = QStringLiteral("ERROR! Cannot import ") + pdfFile;
    const QDir temp(tempFolder);
    const QString input = temp.filePath(QStringLiteral("temp.pdf"));
    const QString output = temp.filePath(QStringLiteral("pdf.txt"));
    // QFile::copy does not overwrite, so a leftover input would make the copy fail. The fixed
    // names allow one conversion at a time per folder.
    QFile::remove(input);
    QFile::remove(output);  // an old result must not pass for this file's text
    if (!QFile::copy(pdfFile, input)) return error;
    if (!QFileInfo(converterProgram).isExecutable()) {
        QFile::remove(input);
        return error;
    }
    QProcess process;
    process.setWorkingDirectory(tempFolder);
    process.start(converterProgram, {input, output});
    // Blocks without a time limit until the converter ends; its exit code is not consulted, only
    // whether the output file opens.
    if (process.waitForStarted()) process.waitForFinished(-1);
    QFile::remove(input);
    QFile file(output);
    // Failure comes back as ordinary text, so callers must recognise it by its wording.
    if (!file.open(QIODevice::ReadOnly)) return error;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

}  // namespace KMisc
