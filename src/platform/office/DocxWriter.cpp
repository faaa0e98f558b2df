/*
 * Turns a rich text into a .docx package. One Writer walks the text blocks in order and gathers
 * two things side by side: the body XML and the pictures that XML refers to. fillDocx then wraps
 * the body into the document part, derives one relationship per picture and adds the members to a
 * ZipWriter. WriteDocx and DocxBytes share that path and differ only in whether the ZipWriter is
 * given a file name.
 */
#include "platform/office/DocxWriter.h"

#include "platform/office/ZipWriter.h"
#include "platform/richtext/RichText.h"

#include <QBuffer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace kv::office {

namespace {

// Package layout: the parts every reader needs, and one media part per picture.
const char* const kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";
// Each member's content type is found through this list. "png" and "jpeg" are the two extensions
// Writer::picture gives out, so a further picture format needs its own Default entry here. The
// Override is needed because the xml default would declare the main document as plain XML.
const char* const kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";
// Declares the prefixes used by the XML that Writer emits; a new prefix in the body must be added
// here or the part is not well-formed. The body element stays open until fillDocx closes it.
const char* const kDocumentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>";
// An inch is 914400 EMU and 1440 twips, and 914400 / 1440 = 635.
constexpr qint64 kEmuPerTwip = 635;

// The character ranges XML 1.0 allows. escaped() handles surrogate pairs itself and passes single
// UTF-16 units, so the range from 0x10000 up is not reached from there.
bool xmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Text escaped for XML; characters XML cannot carry are left out.
QByteArray escaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A proper pair stands for a code point from U+10000 up, which XML allows, so both halves
        // are copied together. Looked at singly, each half would be dropped by the test below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        // One lone surrogate or control character such as U+0001 would make the whole part
        // unreadable to an XML parser.
        if (c.isSurrogate() || !xmlChar(c.unicode())) continue;
        switch (c.unicode()) {
            case u'&': out += QStringLiteral("&amp;"); break;
            case u'<': out += QStringLiteral("&lt;"); break;
            case u'>': out += QStringLiteral("&gt;"); break;
            // Needed because runProperties puts the escaped font name inside a quoted attribute.
            case u'"': out += QStringLiteral("&quot;"); break;
            default: out += c;
        }
    }
    return out.toUtf8();
}

// Six upper-case digits without a leading "#", the form w:val and w:fill take. Each channel is
// padded to two digits: red 255, green 128, blue 0 gives FF8000.
QByteArray hexColor(const QColor& c) {
    return QStringLiteral("%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper()
        .toLatin1();
}

// The schema fixes the order of the elements inside w:rPr, and the order of the tests below
// follows it. A new property must be inserted at its schema position, not appended.
QByteArray runProperties(const QTextCharFormat& f) {
    QByteArray p;
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty()) {
        const QByteArray name = escaped(families.first());
        p += "<w:rFonts w:ascii=\"" + name + "\" w:hAnsi=\"" + name + "\" w:cs=\"" + name + "\"/>";
    }
    // Bold is only on or off here: Bold and heavier weights switch it on, DemiBold does not.
    if (f.fontWeight() >= QFont::Bold) p += "<w:b/>";
    if (f.fontItalic()) p += "<w:i/>";
    if (f.fontStrikeOut()) p += "<w:strike/>";
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        p += "<w:color w:val=\"" + hexColor(f.foreground().color()) + "\"/>";
    // w:sz counts half points, so 10.5 pt is written as 21. Without a point size nothing is
    // written and the reader's default applies.
    if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
        p += "<w:sz w:val=\"" + QByteArray::number(qRound(f.fontPointSize() * 2)) + "\"/>";
    if (f.fontUnderline()) p += "<w:u w:val=\"single\"/>";
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        p += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + hexColor(f.background().color()) + "\"/>";
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) p += "<w:vertAlign w:val=\"superscript\"/>";
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) p += "<w:vertAlign w:val=\"subscript\"/>";
    return p.isEmpty() ? p : "<w:rPr>" + p + "</w:rPr>";
}

class Writer {
public:
    QByteArray body;
    struct Media {
        QString name;
        QByteArray bytes;
    };
    // Position matters: the picture numbered n in body is media[n - 1], and fillDocx rebuilds the
    // relationship ids from that.
    QVector<Media> media;

    // Writes one block as one w:p. An empty block still gives an empty paragraph, which keeps
    // blank lines.
    void paragraph(const QTextBlock& block) {
        body += "<w:p>";
        const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        const char* jc = align & Qt::AlignHCenter ? "center"
                         : align & Qt::AlignRight ? "right"
                         : align & Qt::AlignJustify ? "both"
                                                    : nullptr;
        // w:pPr has to come before the runs. Left alignment falls through to nullptr and writes
        // nothing, being the default.
        if (jc) body += QByteArray("<w:pPr><w:jc w:val=\"") + jc + "\"/></w:pPr>";
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            const QString text = fragment.text();
            if (format.objectType() == richtext::kPictureObjectType) {
                // Neighbouring characters of equal format share a fragment, so the same picture
                // placed twice in a row arrives as one fragment of length 2 and must be written
                // twice.
                for (int i = 0; i < text.size(); ++i) picture(format);
                continue;
            }
            if (format.isImageFormat() || format.objectType() != QTextFormat::NoObject) continue;
            run(text, format);
        }
        body += "</w:p>";
    }

private:
    // Cuts the text at tabs and line separators, which WordprocessingML expresses as elements. For
    // "a", tab, "b", the tab at index 1 flushes "a", adds w:tab and sets from to 2; the last flush
    // adds "b". All three pieces share one w:r and its properties.
    void run(const QString& text, const QTextCharFormat& format) {
        const QByteArray props = runProperties(format);
        QByteArray content;
        qsizetype from = 0;
        // Writes the text from "from" up to "to" and leaves moving "from" to the caller. Without
        // xml:space, spaces at the ends of a piece could be lost.
        auto flush = [&](qsizetype to) {
            if (to > from) {
                const QStringView part = QStringView(text).mid(from, to - from);
                content += "<w:t xml:space=\"preserve\">" + escaped(part) + "</w:t>";
            }
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\t' || c == QChar::LineSeparator || c == QChar::ObjectReplacementCharacter) {
                flush(i);
                from = i + 1;
                if (c == u'\t') content += "<w:tab/>";
                else if (c == QChar::LineSeparator) content += "<w:br/>";
            }
        }
        flush(text.size());
        // Text made up only of object replacement characters leaves no content, and then no run is
        // written.
        if (!content.isEmpty()) body += "<w:r>" + props + content + "</w:r>";
    }

    void picture(const QTextCharFormat& format) {
        const auto kind = static_cast<richtext::PictureKind>(format.intProperty(richtext::kPictureKindProperty));
        QByteArray bytes = format.property(richtext::kPictureDataProperty).toByteArray();
        QString extension = QStringLiteral("png");
        if (kind == richtext::PictureKind::Jpeg) {
            extension = QStringLiteral("jpeg");
        } else if (kind != richtext::PictureKind::Png) {
            // A bitmap goes in as PNG, which every reader shows.
            const QImage image = richtext::PictureImage(format);
            if (image.isNull()) return;
            // The buffer writes straight into bytes, so the stored bitmap data is cleared first
            // and the PNG takes its place.
            QBuffer buffer(&bytes);
            bytes.clear();
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        // Leaving before the append keeps the numbering dense and no relationship pointing at an
        // absent picture.
        if (bytes.isEmpty()) return;
        // Widened before multiplying, since an int would overflow above about 3.38 million twips.
        // A width of 1440 twips gives 914400 EMU.
        qint64 cx = qint64(format.intProperty(richtext::kPictureWidthProperty)) * kEmuPerTwip;
        qint64 cy = qint64(format.intProperty(richtext::kPictureHeightProperty)) * kEmuPerTwip;
        if (cx <= 0 || cy <= 0) {
            // No stored size: the picture's pixels at 96 per inch (1440 twips).
            const QImage image = richtext::PictureImage(format);
            // 1440 / 96 = 15 twips per pixel, so 96 pixels give 914400 EMU, one inch. The lower
            // bound of 1 keeps the extent positive for an image without pixels.
            cx = qint64(qMax(1, image.width())) * 15 * kEmuPerTwip;
            cy = qint64(qMax(1, image.height())) * 15 * kEmuPerTwip;
        }
        // Counted from 1 and used for the media name, the drawing ids and the relationship id
        // alike, so these cannot drift apart.
        const int n = int(media.size()) + 1;
        media.append({QStringLiteral("image%1.%2").arg(n).arg(extension), bytes});
        const QByteArray id = QByteArray::number(n);
        const QByteArray ext = "cx=\"" + QByteArray::number(cx) + "\" cy=\"" + QByteArray::number(cy) + "\"";
        body += "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " + ext +
                "/><wp:docPr id=\"" + id + "\" name=\"Picture " + id +
                "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"" + media.last().name.toLatin1() +
                "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdImage" + id +
                "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
                "<a:ext " + ext + "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
                "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    }
};

}  // namespace

namespace {

void fillDocx(const richtext::RichText& text, ZipWriter& zip) {
    Writer writer;
    const QTextDocument* doc = text.document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) writer.paragraph(block);

    QByteArray document = kDocumentStart;
    document += writer.body;
    // Section properties must be the last child of the body. Left empty, they leave page size and
    // margins to the reader.
    document += "<w:sectPr/></w:body></w:document>";
    QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // The i + 1 must match the number picture() put into r:embed. Targets are relative to the word
    // folder, hence "media/" here and "word/media/" for the member itself.
    for (int i = 0; i < writer.media.size(); ++i)
        rels += "<Relationship Id=\"rIdImage" + QByteArray::number(i + 1) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/" +
                writer.media[i].name.toLatin1() + "\"/>";
    rels += "</Relationships>";

    zip.add(QStringLiteral("[Content_Types].xml"), QByteArray(kContentTypes));
    zip.add(QStringLiteral("_rels/.rels"), QByteArray(kRootRels));
    zip.add(QStringLiteral("word/document.xml"), document);
    zip.add(QStringLiteral("word/_rels/document.xml.rels"), rels);
    for (const Writer::Media& m : writer.media) zip.add(QStringLiteral("word/media/") + m.name, m.bytes);
}

}  // namespace

void WriteDocx(const richtext::RichText& text, const QString& fileName) {
    ZipWriter zip(fileName);
    fillDocx(text, zip);
    zip.commit();
}

// The bytes are taken after commit because a zip's directory follows its members.
QByteArray DocxBytes(const richtext::RichText& text) {
    ZipWriter zip;
    fillDocx(text, zip);
    zip.commit();
    return zip.Bytes();
}

}  // namespace kv::office
