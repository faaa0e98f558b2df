#include "core/KMiscMarkup.h"

#include "platform/runtime/Exceptions.h"

namespace KMisc {

QString HtmlEncode(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'\'', QStringLiteral("&apos;"));
    s.replace(u'"', QStringLiteral("&quot;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.unicode() <= 0x80) {
            out += c;
            continue;
        }
        // A surrogate pair is one character and gets one reference, so that XML readers
        // accept it and it decodes back.
        uint code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, s.at(i + 1));
            ++i;
        }
        out += QStringLiteral("&#") + QString::number(code) + u';';
    }
    return out;
}

namespace {

// Text of a character reference: code points that cannot stand in text become "?".
QString referenceText(const QString& digits) {
    bool ok = false;
    uint code = 0;
    if (digits.startsWith(u'x'))
        code = digits.size() > 1 ? digits.mid(1).toUInt(&ok, 16) : 0;
    else
        code = digits.toUInt(&ok, 10);
    const bool plainDigits =
        !digits.isEmpty() && !digits.contains(u'+') && !digits.contains(u'-') && !digits.contains(u' ');
    if (!ok || !plainDigits)
        throw kv::rt::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(digits));
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return QStringLiteral("?");
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
}

}  // namespace

QString HtmlDecode(const QString& text) {
    QString s = text;
    qsizetype p;
    while ((p = s.indexOf(QStringLiteral("&#"))) >= 0) {
        const qsizetype semi = s.indexOf(u';', p + 2);
        // With no ";" left, no later reference can be complete either: stop here.
        if (semi < 0) break;
        const QString digits = s.mid(p + 2, semi - p - 2);
        const QString entity = s.mid(p, semi - p + 1);
        s.replace(entity, referenceText(digits));
    }
    s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    s.replace(QStringLiteral("<br/>"), QStringLiteral("\r\n"));
    return s;
}

namespace {

template <typename Text>
void removeTags(Text& text) {
    Text out;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf('<', from);
        if (open < 0) break;
        const qsizetype close = text.indexOf('>', open + 1);
        if (close < 0) break;
        out += text.mid(from, open - from);
        from = close + 1;
    }
    if (from == 0) return;
    out += text.mid(from);
    text = out;
}

}  // namespace

void RemoveHTMLTags(QString& text) {
    removeTags(text);
}
void RemoveHTMLTags(QByteArray& text) {
    removeTags(text);
}

QString ExtractXMLSection(QString& xml, const QString& startMarker, const QString& endMarker) {
    const qsizetype s = xml.indexOf(startMarker);
    if (s < 0 || startMarker.isEmpty()) return {};
    const qsizetype e = xml.indexOf(endMarker, s + startMarker.size());
    if (e < 0 || endMarker.isEmpty()) return {};
    const qsizetype end = e + endMarker.size();
    const QString section = xml.mid(s, end - s);
    xml.remove(s, end - s);
    return section;
}

QString ExtractXMLTag(QString& xml, const QString& tag) {
    const QString open = u'<' + tag + u'>';
    const QString close = QStringLiteral("</") + tag + u'>';
    const qsizetype s = xml.indexOf(open);
    if (s < 0) return {};
    const qsizetype e = xml.indexOf(close, s + open.size());
    if (e < 0) return {};
    const QString content = HtmlDecode(xml.mid(s + open.size(), e - s - open.size()));
    xml.remove(s, e + close.size() - s);
    return content;
}

QString ExtractXMLSectionOrTag(QString& xml, const QString& tag) {
    const qsizetype withAttributes = xml.indexOf(u'<' + tag + u' ');
    const qsizetype bare = xml.indexOf(u'<' + tag + u'>');
    qsizetype start;
    if (withAttributes < 0)
        start = bare;
    else if (bare < 0)
        start = withAttributes;
    else
        start = std::min(withAttributes, bare);
    if (start < 0) return {};
    const qsizetype contentStart = start + 1 + tag.size() + 1;

    // An element is self-closed only when its own start tag ends with "/>"; a self-closed
    // child must not end its parent.
    const qsizetype startTagEnd = xml.indexOf(u'>', start);
    qsizetype contentEnd = -1, elementEnd = -1;
    if (startTagEnd > 0 && xml.at(startTagEnd - 1) == u'/') {
        contentEnd = startTagEnd - 1;
        if (contentEnd > contentStart && xml.at(contentEnd - 1) == u' ') --contentEnd;
        elementEnd = startTagEnd + 1;
    } else {
        const QString close = QStringLiteral("</") + tag + u'>';
        const qsizetype c = xml.indexOf(close, contentStart);
        if (c < 0) return {};
        contentEnd = c;
        elementEnd = c + close.size();
    }
    if (contentEnd < contentStart) contentEnd = contentStart;
    const QString result = u' ' + HtmlDecode(xml.mid(contentStart, contentEnd - contentStart));
    xml.remove(start, elementEnd - start);
    return result;
}

QString ExtractXMLValue(QString& element, const QString& attribute) {
    const QString lead = u' ' + attribute + QStringLiteral("=\"");
    const qsizetype s = element.indexOf(lead);
    if (s < 0) return {};
    const qsizetype valueStart = s + lead.size();
    const qsizetype q = element.indexOf(u'"', valueStart);
    if (q < 0) return {};
    const QString value = element.mid(valueStart, q - valueStart);
    element.remove(s + 1, q + 1 - (s + 1));
    return value;
}

}  // namespace KMisc
