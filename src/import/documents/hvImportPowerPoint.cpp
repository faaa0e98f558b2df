/*
 * Gathers the text of slides in a QTextDocument through one cursor and hands it to the editor as
 * RTF. PPTtoRTF converts an old file first if needed, then insertShape writes each shape, and
 * IsInteger filters the notes.
 */
#include "import/documents/hvImportPowerPoint.h"

#include "core/KMiscMessages.h"
#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficePackage.h"
#include "platform/office/OfficeReaders.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/RtfWriter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

namespace hvImportPowerPoint {

namespace {

// The colour is changed on a copy of the span's format. Each paragraph, even an empty one, ends
// with a new block in default formats, so the next shape starts on its own line.
void insertShape(QTextCursor& cursor, const kv::office::ShapeText& shape, bool black) {
    for (const kv::office::TextParagraph& paragraph : shape.paragraphs) {
        for (const kv::office::TextSpan& span : paragraph) {
            QTextCharFormat f = span.format;
            if (black) f.setForeground(QColor(Qt::black));
            cursor.insertText(span.text, f);
        }
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
}

}  // namespace

bool IsPPInstalled() {
    return true;
}

// Surrounding blanks are ignored: " 7 " is an integer, "7 items" is not. PPTtoRTF uses this to
// drop notes shapes that hold nothing but a number.
bool IsInteger(const QString& Text) {
    bool ok = false;
    const int value = Text.trimmed().toInt(&ok);
    return ok && value != -999;
}

bool PPTtoRTF(const QString& FileName, richtext::RichText& Editor, bool /*flag*/, bool IncludeNotes) {
    if (!IsPPInstalled()) return false;
    Editor.Clear();
    QString presentation = FileName;
    // Has to outlive ReadPptxSlides, since the converted file lies in it and is deleted with it.
    QTemporaryDir converted;
    if (QFileInfo(FileName).suffix().compare(QLatin1String("ppt"), Qt::CaseInsensitive) == 0) {
        kv::office::OfficeConverter converter;
        presentation = converter.convert(FileName, QStringLiteral("pptx"), converted.path());
    }
    const QVector<kv::office::Slide> slides = kv::office::ReadPptxSlides(presentation);
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QElapsedTimer sinceReport;
    sinceReport.start();
    for (int i = 0; i < slides.size(); ++i) {
        if (sinceReport.elapsed() > 500) {
            // Counts the current slide as done: the first of four reports 25.
            KMisc::SetGaugeDlg(FileName, (i + 1) * 100.0 / slides.size(), false);
            sinceReport.restart();
        }
        for (const kv::office::ShapeText& shape : slides[i].shapes) insertShape(cursor, shape, true);
        if (IncludeNotes)
            for (const kv::office::ShapeText& shape : slides[i].notes)
                if (!IsInteger(shape.plainText())) insertShape(cursor, shape, false);
        cursor.insertText(QString(QChar(0x0C)));
    }
    Editor.LoadFromBytes(richtext::writeRtf(&doc, 0, doc.characterCount()), richtext::LoadFormat::Rtf);
    return !Editor.Text().isEmpty();
}

}  // namespace hvImportPowerPoint
