#include "platform/richtext/TextImport.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cctype>

#include "platform/richtext/RichText.h"
#include "platform/runtime/CodePage.h"

namespace richtext {

namespace {

bool startsWithNoCase(const QByteArray& bytes, qsizetype at, const char* word) {
    const qsizetype n = qsizetype(qstrlen(word));
    return bytes.size() - at >= n && qstrnicmp(bytes.constData() + at, word, n) == 0;
}

}  // namespace

LoadFormat detectFormat(const QByteArray& bytes) {
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (bytes.mid(i, 5) == "{\\rtf") return LoadFormat::Rtf;
    if (i < bytes.size() && bytes[i] == '<') {
        for (const char* tag : {"<!doctype html", "<html", "<head", "<body", "<meta", "<p", "<div", "<table",
                                "<!--", "<h1", "<span", "<br"})
            if (startsWithNoCase(bytes, i, tag)) return LoadFormat::Html;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) return LoadFormat::Utf8;
    return LoadFormat::Ansi;
}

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
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    doc->setPlainText(text);
}

void importHtml(const QByteArray& bytes, QTextDocument* doc) {
    QString html;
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
        } catch (...) {
            html = kv::rt::Utf8OrAnsiToString(bytes);  // a charset nobody knows: read it as we would without
        }
    } else {
        html = kv::rt::Utf8OrAnsiToString(bytes);
    }
    doc->setHtml(html);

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
        c.setPosition(it->end);
        c.insertText(QString(QChar::ObjectReplacementCharacter), end);
        c.setPosition(it->start);
        c.insertText(QString(QChar::ObjectReplacementCharacter), start);
    }
}

}  // namespace richtext
