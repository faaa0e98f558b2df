/*
 * Turns bytes of a text or HTML file into the content of a QTextDocument. detectFormat looks at
 * the start of the bytes to name a reader; importPlain decodes text by its byte-order mark or the
 * given choice and sets it as paragraphs. importHtml works in a fixed order: decode, flatten deep
 * tables, let Qt build the document, swap Qt's named images for picture objects, then set link
 * markers around the anchors. The pictures go first because they replace one character by one and
 * leave positions alone, while every marker moves the text behind it.
 */
#include "platform/richtext/TextImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cctype>

#include "platform/richtext/RichText.h"
#include "platform/runtime/CodePage.h"

namespace richtext {

namespace {

// The remaining length is compared first, so a word longer than what is left of the bytes answers
// false and nothing is read past their end.
bool startsWithNoCase(const QByteArray& bytes, qsizetype at, const char* word) {
    const qsizetype n = qsizetype(qstrlen(word));
    return bytes.size() - at >= n && qstrnicmp(bytes.constData() + at, word, n) == 0;
}

}  // namespace

// RTF and HTML are tested before the byte-order mark decides, so a page that starts with a UTF-8
// mark is still Html. Bytes with a UTF-16 mark end as Ansi; importPlain looks for those marks
// before it considers its utf8 flag.
LoadFormat detectFormat(const QByteArray& bytes) {
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (bytes.mid(i, 5) == "{\\rtf") return LoadFormat::Rtf;
    if (i < bytes.size() && bytes[i] == '<') {
        // The words are matched as prefixes without regard to what follows, so "<p" also accepts
        // "<pre>". Text that begins with some other "<" stays plain text.
        for (const char* tag : {"<!doctype html", "<html", "<head", "<body", "<meta", "<p", "<div", "<table",
                                "<!--", "<h1", "<span", "<br"})
            if (startsWithNoCase(bytes, i, tag)) return LoadFormat::Html;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) return LoadFormat::Utf8;
    return LoadFormat::Ansi;
}

// A mark at the start outweighs the utf8 flag and is cut off before decoding: three bytes for
// UTF-8, two for UTF-16.
void importPlain(const QByteArray& bytes, bool utf8, QTextDocument* doc) {
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE"))
        text = QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringConverter::Utf16BE)(bytes.mid(2));
    else if (utf8)
        text = QString::fromUtf8(bytes);
    else
        text = kv::rt::AnsiToString(bytes);
    // CR LF has to go before the single CR: "a\r\nb" becomes "a\nb", two paragraphs. In the other
    // order it would turn into "a\n\nb", with an empty paragraph between them.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    doc->setPlainText(text);
}

namespace {

// The element name of a tag starting at html[at] (just after '<', after '/' for an end tag),
// lower-cased; empty when none.
QString tagName(const QString& html, qsizetype at) {
    // Sixteen characters are enough for the names compared here, the longest being "colgroup" with
    // eight, and the limit bounds the work on a long run of letters. A start at or past the end
    // gives an empty name.
    QString name;
    for (qsizetype i = at; i < html.size() && name.size() < 16; ++i) {
        const QChar c = html[i];
        if (!c.isLetterOrNumber()) break;
        name += c.toLower();
    }
    return name;
}

}  // namespace

// Copies the page in one pass, with depth counting the tables now open. With maxDepth 1,
// "<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>" becomes
// "<table><tr><td><div><div>x</div></div></td></tr></table>": the inner table and its cell turn
// into blocks, its row vanishes.
QString flattenDeepTables(const QString& html, int maxDepth) {
    if (!html.contains(QLatin1String("<table"), Qt::CaseInsensitive)) return html;
    QString out;
    out.reserve(html.size());
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        out += QStringView(html).mid(i, lt - i);
        if (html.mid(lt, 4) == QLatin1String("<!--")) {  // a comment may hold anything
            const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 4);
            // A comment that never ends takes the rest of the page with it, unchanged.
            const qsizetype stop = end < 0 ? n : end + 3;
            out += QStringView(html).mid(lt, stop - lt);
            i = stop;
            continue;
        }
        const bool closing = lt + 1 < n && html[lt + 1] == u'/';
        const QString name = tagName(html, lt + (closing ? 2 : 1));
        qsizetype gt = html.indexOf(u'>', lt + 1);
        // A tag without ">" is taken to run to the last character, which also ends the loop.
        if (gt < 0) gt = n - 1;
        const QStringView tag = QStringView(html).mid(lt, gt + 1 - lt);
        i = gt + 1;
        static const QStringList tableParts = {"tr", "td", "th", "thead", "tbody", "tfoot", "caption", "col", "colgroup"};
        if (name == u"table") {
            // Judged before depth changes: an opening tag belongs to the level about to start, a
            // closing one to the level still open. Both ends of one table so get the same answer,
            // and the div tags stay paired.
            const bool flat = closing ? depth > maxDepth : depth + 1 > maxDepth;
            if (closing) {
                // A stray end tag must not push the count below zero, or the tables after it would
                // pass as less deep than they are.
                if (depth > 0) --depth;
            } else {
                ++depth;
            }
            if (flat) {
                out += closing ? QStringLiteral("</div>") : QStringLiteral("<div>");
                continue;
            }
        } else if (depth > maxDepth && tableParts.contains(name)) {
            // Cells become blocks of their own; rows and groups leave no trace.
            if (name == u"td" || name == u"th" || name == u"caption") out += closing ? QStringLiteral("</div>") : QStringLiteral("<div>");
            continue;
        }
        out += tag;
    }
    return out;
}

namespace {

// 64 shifted by 20 bits is 67,108,864 bytes. The message in pictureBytes spells the limit out, so
// both have to change together.
constexpr qint64 kMaxPictureBytes = qint64(64) << 20;

// The bytes a picture's address names: a data: address's own, or a file inside the folder. Where
// there are none, why goes to *why (empty where the page asks for no picture files at all).
QByteArray pictureBytes(const QString& src, const QString& folder, QString* why) {
    if (src.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = src.indexOf(u',');
        if (comma < 0) {
            *why = QStringLiteral("its data cannot be read");
            return {};
        }
        // What stands between "data:" and the comma: for "data:image/png;base64,AAAA" the comma is
        // at 21, and the 16 characters from 5 on are "image/png;base64".
        const QStringView head = QStringView(src).mid(5, comma - 5);
        const QByteArray payload = src.mid(comma + 1).toLatin1();
        if (head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
            // Decoding stops at the first wrong character instead of skipping it, so damaged data
            // is reported and not passed on as a broken picture.
            const auto decoded = QByteArray::fromBase64Encoding(payload.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) *why = QStringLiteral("its data cannot be read");
            return decoded ? *decoded : QByteArray();
        }
        return QByteArray::fromPercentEncoding(payload);
    }
    // *why stays empty here, which takePictures reads as nothing to report.
    if (folder.isEmpty()) return {};
    // Only files inside the page's own folder are read: a page must not make the program read
    // whatever file it names.
    const QString outside = QStringLiteral("it lies outside the page's folder");
    const QUrl url(src);
    if (!url.isValid() || url.path().isEmpty()) {
        *why = QStringLiteral("its address cannot be read");
        return {};
    }
    if (!url.isRelative()) {
        *why = outside;
        return {};
    }
    // Cleaning first resolves steps hidden in the middle: "a/../../b" becomes "../b", which the
    // test for a leading "../" then catches.
    const QString relative = QDir::cleanPath(url.path());
    if (QDir::isAbsolutePath(relative) || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../"))) {
        *why = outside;
        return {};
    }
    // Both paths are made canonical, with links resolved, so that the prefix test below compares
    // like with like. A canonical path is empty when the folder or file does not exist.
    const QString base = QDir(folder).canonicalPath();
    const QString file = QFileInfo(QDir(base).filePath(relative)).canonicalFilePath();
    if (base.isEmpty() || file.isEmpty()) {
        *why = QStringLiteral("the file is missing");
        return {};
    }
    // A link inside the folder may still lead out of it.
    if (!file.startsWith(base + u'/')) {
        *why = outside;
        return {};
    }
    QFile f(file);
    if (f.size() > kMaxPictureBytes) {
        *why = QStringLiteral("it is larger than 64 MB");
        return {};
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return {};
    }
    // The read is limited as well, since the file may have grown after its size was asked.
    return f.read(kMaxPictureBytes);
}

// The page's pictures, which Qt keeps as named images, as picture objects with their data; the
// pictures left out, each with why.
QStringList takePictures(QTextDocument* doc, const QString& folder) {
    QStringList leftOut;
    struct Found {
        int pos;
        QTextCharFormat format;
    };
    // The changes are gathered first and made after the walk, because setting a format can split
    // or join the very fragments the iterator goes through.
    QVector<Found> found;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            if (!cf.isImageFormat()) continue;
            const QTextImageFormat image = cf.toImageFormat();
            QString why;
            const QByteArray bytes = pictureBytes(image.name(), folder, &why);
            // 15 twips to a pixel at 96 per inch.
            const QTextCharFormat picture = PictureFormatOf(bytes, int(std::max(0.0, image.width()) * 15),
                                                            int(std::max(0.0, image.height()) * 15));
            // PictureFormatOf tells success by the object type of the format it returns; with any
            // other type the image is left as Qt made it.
            if (picture.objectType() != kPictureObjectType) {
                if (why.isEmpty() && !bytes.isEmpty()) why = QStringLiteral("it is not a picture");
                // A data address can run to megabytes, so the message shows its first 40
                // characters.
                const QString name = image.name().startsWith(QLatin1String("data:"), Qt::CaseInsensitive)
                                         ? image.name().left(40) + QStringLiteral("...")
                                         : image.name();
                if (!why.isEmpty() && !leftOut.contains(name + QStringLiteral(": ") + why))
                    leftOut << name + QStringLiteral(": ") + why;
                continue;
            }
            // Equal images side by side share one fragment, so a length of 3 stands for three
            // pictures and gives three entries.
            for (int i = 0; i < f.length(); ++i) found.append({f.position() + i, picture});
        }
    }
    QTextCursor c(doc);
    // A format is changed and no character added or removed, so the positions gathered above hold
    // to the end.
    for (const Found& f : found) {
        c.setPosition(f.pos);
        c.setPosition(f.pos + 1, QTextCursor::KeepAnchor);
        c.setCharFormat(f.format);
    }
    return leftOut;
}

}  // namespace

QStringList importHtml(const QByteArray& bytes, QTextDocument* doc, const QString& pictureFolder) {
    QString html;
    // The declaration is looked for in the first 4096 bytes, in lower case, so the names below are
    // compared in lower case too. For charset="windows-1251" the quote is skipped and reading
    // stops at the closing one.
    const QByteArray head = bytes.left(4096).toLower();
    const qsizetype at = head.indexOf("charset=");
    QByteArray charset;
    if (at >= 0) {
        qsizetype i = at + 8;
        while (i < head.size() && (head[i] == '"' || head[i] == '\'' || head[i] == ' ')) ++i;
        while (i < head.size() && (std::isalnum(static_cast<unsigned char>(head[i])) || head[i] == '-' ||
                                   head[i] == '_' || head[i] == ':' || head[i] == '.'))
            charset += head[i++];
    }
    // A byte-order mark outweighs the declared charset. encodingForHtml knows these marks, so its
    // optional result holds a value here.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(*QStringConverter::encodingForHtml(bytes));
        html = dec(bytes);
    } else if (charset.startsWith("utf-16") || charset.startsWith("utf16") || charset == "unicode" ||
               charset.startsWith("ucs-2") || charset.startsWith("utf-32")) {
        // A page without a byte-order mark that names a 16- or 32-bit encoding was written in an
        // 8-bit one, as its declaration could be read at all: browsers then take UTF-8, and so
        // does the reading of e-mail.
        html = kv::rt::Utf8OrAnsiToString(bytes);
    } else if (!charset.isEmpty()) {
        try {
            html = kv::rt::TCodePage::ForName(QString::fromLatin1(charset))->ToUnicode(bytes);
        } catch (const std::exception&) {
            html = kv::rt::Utf8OrAnsiToString(bytes);  // a charset nobody knows: read it as we would without
        }
    } else {
        html = kv::rt::Utf8OrAnsiToString(bytes);
    }
    doc->setHtml(flattenDeepTables(html, kMaxTableNesting));
    const QStringList leftOut = takePictures(doc, pictureFolder);

    // Anchors become link markers around their text, from the back so positions hold.
    struct Link {
        int start, end;
        QString href;
    };
    QVector<Link> links;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            if (!cf.isAnchor() || cf.anchorHref().isEmpty()) continue;
            // A bold word inside a link splits it into fragments: 10-14, 14-18 and 18-23 with one
            // address join into a single link 10-23. Across a paragraph end the positions differ
            // by one, so each paragraph gets its own pair of markers.
            if (!links.isEmpty() && links.last().end == f.position() && links.last().href == cf.anchorHref())
                links.last().end = f.position() + f.length();
            else
                links.append({f.position(), f.position() + f.length(), cf.anchorHref()});
        }
    }
    QTextCursor c(doc);
    for (auto it = links.crbegin(); it != links.crend(); ++it) {
        QTextCharFormat end;
        end.setObjectType(kMarkerObjectType);
        end.setProperty(kMarkerKindProperty, int(MarkerKind::HyperlinkEnd));
        QTextCharFormat start;
        start.setObjectType(kMarkerObjectType);
        start.setProperty(kMarkerKindProperty, int(MarkerKind::HyperlinkStart));
        start.setProperty(kMarkerNameProperty, it->href);
        // The end marker goes in before the start marker, as text put in at the end leaves the
        // start where it was. For links 5-9 and 20-24 the insertions fall at 24, 20, 9 and 5.
        c.setPosition(it->end);
        c.insertText(QString(QChar::ObjectReplacementCharacter), end);
        c.setPosition(it->start);
        c.insertText(QString(QChar::ObjectReplacementCharacter), start);
    }
    return leftOut;
}

}  // namespace richtext
