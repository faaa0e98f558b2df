#include "platform/office/OfficeReaders.h"

#include "platform/office/OfficePackage.h"

#include <QColor>
#include <QDir>
#include <QHash>
#include <QTextCursor>
#include <QTextDocument>
#include <QXmlStreamReader>

namespace kv::office {

namespace {

constexpr QChar kLineBreak = QChar(0x2028);
constexpr int kMaxSlides = 10000;

bool isTrue(QStringView v) {
    return v.isEmpty() || !(v == u"0" || v == u"false" || v == u"off");
}

QColor hexColor(QStringView v) {
    if (v.size() != 6) return QColor();
    bool ok = false;
    const uint rgb = v.toString().toUInt(&ok, 16);
    return ok ? QColor::fromRgb(QRgb(0xff000000u | rgb)) : QColor();
}

void checkParse(const QXmlStreamReader& xml, const QString& file, const QString& part) {
    if (xml.hasError())
        throw EOfficeError(QStringLiteral("The part %2 of %1 is damaged: %3").arg(file, part, xml.errorString()));
}

// Appends paragraphs and text to a document; the first paragraph reuses the document's empty one.
class FlowWriter {
public:
    explicit FlowWriter(QTextDocument* doc) : cursor_(doc) {
        doc->clear();
        cursor_ = QTextCursor(doc);
    }
    void paragraph() {
        if (!first_) cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
        first_ = false;
    }
    void text(const QString& t, const QTextCharFormat& f) {
        if (first_) first_ = false;
        if (!t.isEmpty()) cursor_.insertText(t, f);
    }

private:
    QTextCursor cursor_;
    bool first_ = true;
};

// ---- Office Open XML word-processing documents ----------------------------------------------

void readRunProperties(QXmlStreamReader& xml, QTextCharFormat& f) {
    while (xml.readNextStartElement()) {
        const QStringView n = xml.name();
        const QStringView val = xml.attributes().value(QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"), QStringLiteral("val"));
        if (n == u"b")
            f.setFontWeight(isTrue(val) ? QFont::Bold : QFont::Normal);
        else if (n == u"i")
            f.setFontItalic(isTrue(val));
        else if (n == u"u")
            f.setFontUnderline(!(val == u"none") && isTrue(val));
        else if (n == u"strike")
            f.setFontStrikeOut(isTrue(val));
        else if (n == u"sz") {
            const int halfPoints = val.toInt();
            if (halfPoints > 0 && halfPoints <= 3276) f.setFontPointSize(halfPoints / 2.0);
        } else if (n == u"color") {
            const QColor c = hexColor(val);
            if (c.isValid()) f.setForeground(c);
        }
        xml.skipCurrentElement();
    }
}

}  // namespace

void ReadDocx(const QString& fileName, QTextDocument* doc) {
    const auto package = OfficePackage::open(fileName);
    const QString part = QStringLiteral("word/document.xml");
    const QByteArray bytes = package->readXml(part, kMaxXmlPartBytes);
    FlowWriter out(doc);
    QXmlStreamReader xml(bytes);
    QTextCharFormat run;
    // Elements whose content is no body text: drawings and their text boxes (also in the
    // fallback copy that older readers get), embedded objects, deleted revisions, field codes.
    static const QStringList skipped = {"drawing", "pict", "object", "Fallback", "txbxContent", "del",
                                        "delText", "instrText", "pPr", "sectPr", "commentReference"};
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QStringView n = xml.name();
        if (skipped.contains(n)) {
            xml.skipCurrentElement();
        } else if (n == u"p") {
            out.paragraph();
        } else if (n == u"r") {
            run = QTextCharFormat();
        } else if (n == u"rPr") {
            readRunProperties(xml, run);
        } else if (n == u"t") {
            out.text(xml.readElementText(), run);
        } else if (n == u"tab") {
            out.text(QStringLiteral("\t"), run);
        } else if (n == u"noBreakHyphen") {
            out.text(QString(QChar(0x2011)), run);
        } else if (n == u"br" || n == u"cr") {
            if (xml.attributes().value(QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"), QStringLiteral("type")) == u"page")
                out.paragraph();
            else
                out.text(QString(kLineBreak), run);
        }
    }
    checkParse(xml, fileName, part);
}

// ---- OpenDocument text ------------------------------------------------------------------------

void ReadOdt(const QString& fileName, QTextDocument* doc) {
    const auto package = OfficePackage::open(fileName);
    const QString part = QStringLiteral("content.xml");
    const QByteArray bytes = package->readXml(part, kMaxXmlPartBytes);
    const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    const QString styleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
    const QString foNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
    const QString drawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
    const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");

    FlowWriter out(doc);
    QXmlStreamReader xml(bytes);
    QHash<QString, QTextCharFormat> styles;
    QHash<QString, QString> parents;
    QString currentStyle;
    QVector<QTextCharFormat> formats;  // the open paragraph's format, then each open span's
    int paragraphDepth = 0;
    bool lastWasSpace = true;

    auto styleFormat = [&](const QString& name) {
        QTextCharFormat f;
        QStringList chain;
        for (QString s = name; !s.isEmpty() && !chain.contains(s) && chain.size() < 32; s = parents.value(s)) chain.prepend(s);
        for (const QString& s : chain) f.merge(styles.value(s));
        return f;
    };
    auto addText = [&](QStringView raw) {
        // White space in OpenDocument text collapses as in HTML; runs of blanks are text:s.
        QString t;
        t.reserve(raw.size());
        for (QChar c : raw) {
            if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') {
                if (!lastWasSpace) t += u' ';
                lastWasSpace = true;
            } else {
                t += c;
                lastWasSpace = false;
            }
        }
        out.text(t, formats.isEmpty() ? QTextCharFormat() : formats.last());
    };

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Characters) {
            if (paragraphDepth > 0) addText(xml.text());
            continue;
        }
        const QStringView n = xml.name();
        const QStringView ns = xml.namespaceUri();
        if (token == QXmlStreamReader::EndElement) {
            if (ns == textNs && (n == u"p" || n == u"h")) {
                --paragraphDepth;
                formats.clear();
            } else if (ns == textNs && n == u"span" && formats.size() > 1) {
                formats.removeLast();
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (ns == styleNs && n == u"style") {
            currentStyle = a.value(styleNs, QStringLiteral("name")).toString();
            parents.insert(currentStyle, a.value(styleNs, QStringLiteral("parent-style-name")).toString());
        } else if (ns == styleNs && n == u"text-properties" && !currentStyle.isEmpty()) {
            QTextCharFormat f;
            if (a.hasAttribute(foNs, QStringLiteral("font-weight")))
                f.setFontWeight(a.value(foNs, QStringLiteral("font-weight")) == u"bold" ? QFont::Bold : QFont::Normal);
            if (a.hasAttribute(foNs, QStringLiteral("font-style")))
                f.setFontItalic(a.value(foNs, QStringLiteral("font-style")) == u"italic");
            if (a.hasAttribute(styleNs, QStringLiteral("text-underline-style")))
                f.setFontUnderline(a.value(styleNs, QStringLiteral("text-underline-style")) != u"none");
            const QStringView size = a.value(foNs, QStringLiteral("font-size"));
            if (size.endsWith(u"pt")) {
                const double pt = size.chopped(2).toDouble();
                if (pt > 0 && pt <= 1638) f.setFontPointSize(pt);
            }
            const QStringView color = a.value(foNs, QStringLiteral("color"));
            if (color.startsWith(u'#')) {
                const QColor c = hexColor(color.mid(1));
                if (c.isValid()) f.setForeground(c);
            }
            styles[currentStyle].merge(f);
        } else if ((ns == textNs && (n == u"note" || n == u"tracked-changes")) || (ns == drawNs && n == u"frame") ||
                   (ns == officeNs && n == u"annotation")) {
            xml.skipCurrentElement();
        } else if (ns == textNs && (n == u"p" || n == u"h")) {
            if (paragraphDepth > 0) {  // nested paragraphs belong to skipped frames only
                xml.skipCurrentElement();
                continue;
            }
            ++paragraphDepth;
            out.paragraph();
            lastWasSpace = true;
            formats = {styleFormat(a.value(textNs, QStringLiteral("style-name")).toString())};
        } else if (paragraphDepth > 0 && ns == textNs) {
            QTextCharFormat f = formats.isEmpty() ? QTextCharFormat() : formats.last();
            if (n == u"span") {
                f.merge(styleFormat(a.value(textNs, QStringLiteral("style-name")).toString()));
                formats.append(f);
            } else if (n == u"s") {
                const int c = a.hasAttribute(textNs, QStringLiteral("c")) ? a.value(textNs, QStringLiteral("c")).toInt() : 1;
                out.text(QString(std::clamp(c, 1, 10000), u' '), f);
                lastWasSpace = true;
            } else if (n == u"tab") {
                out.text(QStringLiteral("\t"), f);
                lastWasSpace = true;
            } else if (n == u"line-break") {
                out.text(QString(kLineBreak), f);
                lastWasSpace = true;
            }
        }
    }
    checkParse(xml, fileName, part);
}

// ---- Office Open XML presentations ---------------------------------------------------------------

QString ShapeText::plainText() const {
    QStringList lines;
    for (const TextParagraph& p : paragraphs) {
        QString line;
        for (const TextSpan& s : p) line += s.text;
        lines << line;
    }
    return lines.join(QStringLiteral("\r\n"));
}

namespace {

const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

struct Relationship {
    QString type;
    QString target;
};

// A target named relative to the folder of the part that refers to it, as a member name.
QString resolveTarget(const QString& fromFolder, const QString& target) {
    if (target.startsWith(QLatin1Char('/'))) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(fromFolder + QLatin1Char('/') + target);
}

QString folderOf(const QString& part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QHash<QString, Relationship> readRelationships(const OfficePackage& package, const QString& part) {
    QHash<QString, Relationship> rels;
    const QString relsPart = folderOf(part) + QStringLiteral("/_rels/") + part.mid(part.lastIndexOf(QLatin1Char('/')) + 1) +
                             QStringLiteral(".rels");
    if (!package.contains(relsPart)) return rels;
    QXmlStreamReader xml(package.readXml(relsPart, kMaxXmlPartBytes));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship") continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (a.value(QStringLiteral("TargetMode")) == u"External") continue;
        rels.insert(a.value(QStringLiteral("Id")).toString(),
                    {a.value(QStringLiteral("Type")).toString(), resolveTarget(folderOf(part), a.value(QStringLiteral("Target")).toString())});
    }
    checkParse(xml, package.fileName(), relsPart);
    return rels;
}

void readTextBody(QXmlStreamReader& xml, ShapeText& shape) {
    QTextCharFormat run;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"txBody") return;
        if (token != QXmlStreamReader::StartElement) continue;
        const QStringView n = xml.name();
        if (n == u"p") {
            shape.paragraphs.append(TextParagraph());
        } else if (n == u"r" || n == u"fld") {
            run = QTextCharFormat();
        } else if (n == u"rPr") {
            const QXmlStreamAttributes a = xml.attributes();
            if (a.hasAttribute(QStringLiteral("b"))) run.setFontWeight(isTrue(a.value(QStringLiteral("b"))) ? QFont::Bold : QFont::Normal);
            if (a.hasAttribute(QStringLiteral("i"))) run.setFontItalic(isTrue(a.value(QStringLiteral("i"))));
            if (a.hasAttribute(QStringLiteral("u"))) run.setFontUnderline(a.value(QStringLiteral("u")) != u"none");
            const int size = a.value(QStringLiteral("sz")).toInt();
            if (size > 0 && size <= 400000) run.setFontPointSize(size / 100.0);
            // The run's own fill colour, when it names one outright.
            int depth = 0;
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType t = xml.readNext();
                if (t == QXmlStreamReader::StartElement) {
                    ++depth;
                    if (xml.name() == u"srgbClr" && depth == 2) {
                        const QColor c = hexColor(xml.attributes().value(QStringLiteral("val")));
                        if (c.isValid()) run.setForeground(c);
                    }
                } else if (t == QXmlStreamReader::EndElement) {
                    if (depth == 0) break;
                    --depth;
                }
            }
        } else if (n == u"endParaRPr" || n == u"pPr" || n == u"bodyPr" || n == u"lstStyle") {
            xml.skipCurrentElement();
        } else if (n == u"t") {
            if (shape.paragraphs.isEmpty()) shape.paragraphs.append(TextParagraph());
            shape.paragraphs.last().append({xml.readElementText(), run});
        } else if (n == u"br") {
            if (shape.paragraphs.isEmpty()) shape.paragraphs.append(TextParagraph());
            shape.paragraphs.last().append({QString(kLineBreak), run});
        }
    }
}

bool hasText(const ShapeText& shape) {
    for (const TextParagraph& p : shape.paragraphs)
        for (const TextSpan& s : p)
            if (!s.text.isEmpty()) return true;
    return false;
}

// The shapes with text of a slide or notes page, in drawing order (groups looked into).
QVector<ShapeText> readShapes(const OfficePackage& package, const QString& part) {
    QVector<ShapeText> shapes;
    QXmlStreamReader xml(package.readXml(part, kMaxXmlPartBytes));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"txBody" && xml.prefix() != u"a") {
            ShapeText shape;
            readTextBody(xml, shape);
            if (hasText(shape)) shapes.append(shape);
        } else if (xml.name() == u"graphicFrame") {
            xml.skipCurrentElement();  // tables and charts have no text frame of their own
        }
    }
    checkParse(xml, package.fileName(), part);
    return shapes;
}

}  // namespace

QVector<Slide> ReadPptxSlides(const QString& fileName) {
    const auto package = OfficePackage::open(fileName);
    const QString presentation = QStringLiteral("ppt/presentation.xml");
    const QHash<QString, Relationship> rels = readRelationships(*package, presentation);
    QStringList slideParts;
    QXmlStreamReader xml(package->readXml(presentation, kMaxXmlPartBytes));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sldId") continue;
        const QString id = xml.attributes().value(kRelNs, QStringLiteral("id")).toString();
        if (rels.contains(id)) slideParts << rels.value(id).target;
        if (slideParts.size() > kMaxSlides)
            throw EOfficeError(QStringLiteral("%1 holds more than %2 slides.").arg(fileName).arg(kMaxSlides));
    }
    checkParse(xml, fileName, presentation);

    QVector<Slide> slides;
    for (const QString& part : slideParts) {
        Slide slide;
        slide.shapes = readShapes(*package, part);
        for (const Relationship& r : readRelationships(*package, part))
            if (r.type.endsWith(QLatin1String("/notesSlide")) && package->contains(r.target)) {
                slide.notes = readShapes(*package, r.target);
                break;
            }
        slides.append(slide);
    }
    return slides;
}

}  // namespace kv::office
